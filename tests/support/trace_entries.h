// The network-trace entries of an NcList as tests read them back: time, tag,
// the 8 data bytes and bytes 16..19, in ring order.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"

namespace fixtures {

struct TraceEntry {
  uint32_t time;
  uint32_t tag;
  std::array<uint8_t, 8> data;
  std::array<uint8_t, 4> marks;  // bytes 16..19
};

inline TraceEntry decode_trace_entry(const uint8_t* e) {
  TraceEntry out{moviq::get_u32le(e), moviq::get_u32le(e + 4), {}, {}};
  std::memcpy(out.data.data(), e + 8, 8);
  std::memcpy(out.marks.data(), e + 16, 4);
  return out;
}

// The entries written so far (up to the write index, no wrap), of the ring
// in whichever control form the list has.
inline std::vector<TraceEntry> trace_entries(const NcList* list) {
  std::vector<TraceEntry> out;
  const uint8_t* entries = nullptr;
  uint32_t count = 0;
  if (list->trace32 != nullptr) {
    entries = list->trace32 + sizeof(NetTraceHeader32);
    count = moviq::get_u32le(list->trace32 + offsetof(NetTraceHeader32, wr_index));
  } else if (list->trace16 != nullptr) {
    entries = list->trace16 + sizeof(NetTraceHeader16);
    count = moviq::get_u16le(list->trace16 + offsetof(NetTraceHeader16, wr_index));
  }
  for (uint32_t i = 0; i < count; ++i) out.push_back(decode_trace_entry(entries + 20 * i));
  return out;
}

}  // namespace fixtures
