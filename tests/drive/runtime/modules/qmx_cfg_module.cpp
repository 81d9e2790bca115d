// A code module that offers "qmxGetKpdCfgPtr", the configuration access of
// another NC product, for the drive module's look-up tests. It answers the
// u16 in the variable "qmx_answer" and, on 0, hands out the record whose
// address is in "qmx_record"; it notes the identifier and index it was asked
// for in "qmx_asked" (identifier << 16 | index).
#include <cstdint>
#include <cstring>

#include "oz/pv.h"

namespace {

template <typename T>
T read_variable(const char* name) {
  T value{};
  void* address = nullptr;
  if (PVx_access(name, &address, nullptr, nullptr) == 0) std::memcpy(&value, address, sizeof value);
  return value;
}

}  // namespace

extern "C" uint16_t qmxGetKpdCfgPtr(uint16_t identifier, uint16_t index, uint32_t* record) {
  void* asked = nullptr;
  if (PVx_access("qmx_asked", &asked, nullptr, nullptr) == 0) {
    const uint32_t value = uint32_t{identifier} << 16 | index;
    std::memcpy(asked, &value, sizeof value);
  }
  const uint16_t answer = read_variable<uint16_t>("qmx_answer");
  if (answer == 0) *record = read_variable<uint32_t>("qmx_record");
  return answer;
}

extern "C" uint32_t qmx_cfg_init(uint32_t phase) __asm__("__ZUK__ENTRY_INIT__");
extern "C" uint32_t qmx_cfg_init(uint32_t) { return 0; }
