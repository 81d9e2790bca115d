// A second code module for the module tests: notes its phases in "trace"
// (0x30 + phase) and fails phase 1 when the variable "fail" is not 0.
#include <cstdint>

#include "oz/pv.h"

// Built a second time without the entry's OS name, for the loader's error path.
#if defined(MOVIQ_TEST_NO_ENTRY)
extern "C" uint32_t other_init(uint32_t phase);
#else
extern "C" uint32_t other_init(uint32_t phase) __asm__("__ZUK__ENTRY_INIT__");
#endif
extern "C" uint32_t other_init(uint32_t phase) {
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access("trace", &address, &size, nullptr) == 0) {
    uint8_t* t = static_cast<uint8_t*>(address);
    if (t[0] + 1u < size) t[1 + t[0]++] = static_cast<uint8_t>(0x30 + phase);
  }
  void* fail = nullptr;
  if (phase == 1 && PVx_access("fail", &fail, nullptr, nullptr) == 0 &&
      *static_cast<uint8_t*>(fail) != 0) {
    return 10530;
  }
  return 0;
}
