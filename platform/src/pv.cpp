// Process variables: found by name, remanent ones carried through power cycles.
#include <cstring>

#include "kernel.h"
#include "oz/pv.h"

namespace oz {

size_t service_name_length(const char* name) {
  if (name == nullptr) return 0;
  const size_t n = strnlen(name, kServiceNameMax + 1);
  return n <= kServiceNameMax ? n : 0;
}

ProcessVariable* find_variable(Services& services, const char* name) {
  const size_t n = service_name_length(name);
  if (n == 0) return nullptr;
  for (auto& v : services.variables) {
    if (v->name.size() == n && std::memcmp(v->name.data(), name, n) == 0) return v.get();
  }
  return nullptr;
}

std::map<std::string, std::vector<uint8_t>> remanent_bytes(const Services& services) {
  std::map<std::string, std::vector<uint8_t>> saved;
  for (const auto& v : services.variables) {
    if (v->remanent) saved[v->name] = v->bytes;
  }
  return saved;
}

void restore_remanent(Services& services,
                      const std::map<std::string, std::vector<uint8_t>>& saved) {
  for (auto& v : services.variables) {
    if (!v->remanent) continue;
    auto it = saved.find(v->name);
    if (it == saved.end() || it->second.size() != v->bytes.size()) continue;
    // Copy into the existing memory: its address stays valid.
    std::memcpy(v->bytes.data(), it->second.data(), v->bytes.size());
  }
}

}  // namespace oz

extern "C" {

uint16_t PVx_access(const char* name, void** address, uint32_t* size, uint32_t* dimension) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return PV_ERR_NOT_FOUND;
  oz::KernelGuard g(k);
  oz::ProcessVariable* v = oz::find_variable(k->services, name);
  if (v == nullptr) return PV_ERR_NOT_FOUND;
  if (address != nullptr) *address = v->bytes.data();
  if (size != nullptr) *size = static_cast<uint32_t>(v->bytes.size());
  if (dimension != nullptr) *dimension = v->dimension;
  return 0;
}

}  // extern "C"
