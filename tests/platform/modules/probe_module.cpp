// A code module for the module tests. Its first load copies itself to
// "probe2" in phase 0, as the motion manager copies a drive module; in phase 1
// each instance finds out which one it is from the code range of "probe2",
// notes its phases in the variable "trace" and installs a cyclic program in
// task class 1 (first instance) or 2 (the copy) that counts in its own
// globals and shows the count in "count1" / "count2".
#include <cstdint>
#include <cstring>

#include "oz/modstore.h"
#include "oz/pv.h"
#include "oz/taskclass.h"

namespace {

uint32_t cycles = 0;  // one per load: the copy has its own
uint32_t instance = 0;

void append_trace(uint8_t value) {
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access("trace", &address, &size, nullptr) != 0) return;
  uint8_t* t = static_cast<uint8_t*>(address);
  if (t[0] + 1u < size) t[1 + t[0]++] = value;
}

void count(void*) {
  ++cycles;
  void* address = nullptr;
  if (PVx_access(instance == 2 ? "count2" : "count1", &address, nullptr, nullptr) == 0) {
    std::memcpy(address, &cycles, sizeof cycles);
  }
}

// Instance 2 runs in the code that MO_read gives for "probe2".
uint32_t which_instance() {
  void* start = nullptr;
  void* end = nullptr;
  uint32_t length = 0;
  if (MO_read("probe2", 1, &start, &length) != 0 || MO_read("probe2", 2, &end, &length) != 0) {
    return 1;
  }
  const uintptr_t here = reinterpret_cast<uintptr_t>(&count);
  return here >= reinterpret_cast<uintptr_t>(start) && here < reinterpret_cast<uintptr_t>(end)
             ? 2
             : 1;
}

}  // namespace

// Exported for the symbol-table test: found through the module's exports.
extern "C" uint32_t probe_exported_value() { return 4711; }

extern "C" uint32_t probe_init(uint32_t phase) __asm__("__ZUK__ENTRY_INIT__");
extern "C" uint32_t probe_init(uint32_t phase) {
  if (phase == 0) {
    void* copy = nullptr;
    uint32_t length = 0;
    // Only the first load makes the copy.
    if (MO_read("probe2", 0, &copy, &length) != 0) oz_CopyZkmModuleByName("probe", "probe2");
    append_trace(0x10);  // the copy has no phase 0
    return 0;
  }
  instance = which_instance();
  append_trace(static_cast<uint8_t>(instance * 0x10 + phase));
  oz_cypCreateDynamicProgEx(&count, nullptr, instance, 0, instance == 2 ? "probe2" : "probe");
  return 0;
}

extern "C" uint32_t probe_exit(uint32_t phase) __asm__("__ZUK__ENTRY_EXIT__");
extern "C" uint32_t probe_exit(uint32_t phase) {
  append_trace(static_cast<uint8_t>(0xE0 + instance * 2 + phase));
  return 0;
}
