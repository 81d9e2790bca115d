// The harness face of process variables, logbooks and profiling events.
#include "kernel.h"
#include "oz/logbook.h"

namespace oz {

namespace {

// Logbook identifiers: a tag in the high byte, the logbook's number below.
constexpr uint32_t kLogbookIdentTag = 0x4C000000u;
constexpr uint32_t kLogbookNumberMax = 0x00FFFFFFu;

}  // namespace

// Returns the address of zeroed storage owned by the new variable, or null on any refusal, a name
// already taken included. The call is recorded before the guard is taken and before the checks, so
// a refused call is recorded too.
void* Controller::add_variable(const std::string& name, uint32_t size, uint32_t dimension,
                               bool remanent) {
  record(false, [name, size, dimension, remanent](Controller& c) {
    c.add_variable(name, size, dimension, remanent);
  });
  Kernel* k = kernel_.get();
  KernelGuard g(k);
  Services& s = k->services;
  // A name holding a NUL could never be found by PVx_access.
  if (name.empty() || name.size() > kServiceNameMax || name.find('\0') != std::string::npos ||
      size == 0 || dimension == 0) {
    return nullptr;
  }
  if (find_variable(s, name.c_str()) != nullptr) return nullptr;
  // Variables share the controller's memory budget.
  uint64_t used = 0;
  for (const auto& v : s.variables) used += v->bytes.size();
  // The sum is 64-bit, so a size near UINT32_MAX cannot wrap past the limit; dimension does not
  // count towards it.
  if (used + size > k->config().memory_limit) return nullptr;
  auto v = std::make_unique<ProcessVariable>();
  v->name = name;
  v->bytes.assign(size, 0);
  v->dimension = dimension;
  v->remanent = remanent;
  // Stays valid after the move below, which moves the pointer to the variable and not its bytes.
  // Resizing bytes later could leave callers with a dangling address.
  void* address = v->bytes.data();
  s.variables.push_back(std::move(v));
  return address;
}

// A known name yields its existing ident, where add_variable refuses a duplicate; 0 means failure.
uint32_t Controller::add_logbook(const std::string& name) {
  record(false, [name](Controller& c) { c.add_logbook(name); });
  Kernel* k = kernel_.get();
  KernelGuard g(k);
  Services& s = k->services;
  if (name.empty() || name.size() > kServiceNameMax || name.find('\0') != std::string::npos) {
    return 0;
  }
  if (Logbook* b = find_logbook(s, name.c_str())) return b->ident;
  if (s.logbooks.size() >= kLogbookNumberMax) return 0;
  auto b = std::make_unique<Logbook>();
  // Numbers start at 1, so the first logbook gets 0x4C000001. The limit above keeps the number out
  // of the tag byte.
  b->ident = kLogbookIdentTag | static_cast<uint32_t>(s.logbooks.size() + 1);
  b->name = name;
  const uint32_t ident = b->ident;
  s.logbooks.push_back(std::move(b));
  return ident;
}

bool Controller::write_logbook(const std::string& name, const std::vector<uint8_t>& entry) {
  Kernel* k = kernel_.get();
  KernelGuard g(k);
  // c_str() would end at the NUL, and the entry could land in a logbook with the shorter name.
  if (name.find('\0') != std::string::npos) return false;
  Logbook* b = find_logbook(k->services, name.c_str());
  if (b == nullptr || entry.empty() || entry.size() > kLogbookEntryMax) return false;
  b->append(entry.data(), static_cast<uint32_t>(entry.size()));
  return true;
}

std::vector<ProfilingEventRecord> Controller::profiling_events() const {
  Kernel* k = kernel_.get();
  KernelGuard g(k);
  std::vector<ProfilingEventRecord> out;
  out.reserve(k->services.profiling.size());
  for (const ProfilingEvent& e : k->services.profiling) {
    out.push_back(ProfilingEventRecord{e.time_us, e.kind, e.event});
  }
  return out;
}

}  // namespace oz
