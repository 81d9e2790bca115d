// One entry of a module's network trace, written by every part of the
// manager and by the function-block library.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetTraceEntry {
  uint32_t time_us;  // 0: time stamp in µs
  uint32_t id;       // 4: data identifier (NC object directory)
  uint8_t data[8];   // 8
  uint8_t marks[4];  // 16: kind and object or channel bytes, as the writer gives them
};
static_assert(sizeof(NetTraceEntry) == 20);
static_assert(offsetof(NetTraceEntry, time_us) == 0);
static_assert(offsetof(NetTraceEntry, id) == 4);
static_assert(offsetof(NetTraceEntry, data) == 8);
static_assert(offsetof(NetTraceEntry, marks) == 16);
