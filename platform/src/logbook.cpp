// Named OS logbooks and the profiling events.
#include <algorithm>
#include <cstring>

#include "kernel.h"
#include "oz/logbook.h"

namespace oz {

static_assert(kLogbookEntryMax == OZ_LOG_ENTRY_MAX, "one entry size limit");

Logbook* find_logbook(Services& services, const char* name) {
  const size_t n = service_name_length(name);
  if (n == 0) return nullptr;
  for (auto& b : services.logbooks) {
    if (b->name.size() == n && std::memcmp(b->name.data(), name, n) == 0) return b.get();
  }
  return nullptr;
}

Logbook* find_logbook(Services& services, uint32_t ident) {
  if (ident == 0) return nullptr;
  for (auto& b : services.logbooks) {
    if (b->ident == ident) return b.get();
  }
  return nullptr;
}

}  // namespace oz

extern "C" {

uint16_t oz_OzLogGetInfo(const char* name, uint32_t* ident, uint32_t* current_index) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return LOG_ERR_NOT_FOUND;
  oz::KernelGuard g(k);
  const oz::Logbook* b = oz::find_logbook(k->services, name);
  if (b == nullptr) return LOG_ERR_NOT_FOUND;
  if (ident != nullptr) *ident = b->ident;
  if (current_index != nullptr) *current_index = b->current_index();
  return 0;
}

uint16_t oz_OzLogRead(uint32_t ident, uint32_t index, void* buffer, uint32_t length,
                      uint32_t flags, uint32_t* result1, uint32_t* result2, uint32_t* result3) {
  (void)flags;  // accepted, no effect here
  if (result1 != nullptr) *result1 = 0;
  if (result2 != nullptr) *result2 = 0;
  if (result3 != nullptr) *result3 = 0;
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return LOG_ERR_NOT_FOUND;
  oz::KernelGuard g(k);
  const oz::Logbook* b = oz::find_logbook(k->services, ident);
  if (b == nullptr) return LOG_ERR_NOT_FOUND;
  if (buffer == nullptr || length == 0) return LOG_ERR_PARAM;
  const std::vector<uint8_t>* e = b->entry(index);
  if (e == nullptr) return LOG_ERR_NO_ENTRY;
  const uint32_t n = std::min(length, static_cast<uint32_t>(e->size()));
  auto* out = static_cast<uint8_t*>(buffer);
  std::memcpy(out, e->data(), n);
  std::memset(out + n, 0, length - n);
  return 0;
}

uint16_t oz_OzLogWrite(uint32_t ident, const void* entry, uint32_t length) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return LOG_ERR_NOT_FOUND;
  oz::KernelGuard g(k);
  oz::Logbook* b = oz::find_logbook(k->services, ident);
  if (b == nullptr) return LOG_ERR_NOT_FOUND;
  if (entry == nullptr || length == 0 || length > oz::kLogbookEntryMax) return LOG_ERR_PARAM;
  b->append(static_cast<const uint8_t*>(entry), length);
  return 0;
}

uint16_t oz_UserLogEvent(uint32_t kind, uint32_t event, uint32_t argument1, uint32_t argument2) {
  (void)argument1;  // the record keeps time, kind and event only
  (void)argument2;
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  oz::KernelGuard g(k);
  auto& events = k->services.profiling;
  if (events.size() >= oz::kProfilingCapacity) events.pop_front();
  events.push_back(oz::ProfilingEvent{k->now(), kind, event});
  return 0;
}

}  // extern "C"
