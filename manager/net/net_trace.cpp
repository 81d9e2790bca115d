// The network-trace ring and its writers (see net_trace.h).
#include "net_trace.h"

#include <cstddef>

#include "anchor_element.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_crit_section.h"
#include "oz/plk.h"
#include "oz/rtk.h"

namespace man {

namespace {

// Packs manager events into 8 data bytes and appends them to a ring whose index is 16 or 32 bits
// wide. The information writers pick a tag from the module's trace ids and go through info_entry;
// error records are filtered first. Both paths end in wr_net_trace, the one place that touches the
// ring, under the critical section. An error record may also leave as an acyclic frame. The
// handed-out functions check an object handle, then choose between the object's module and the
// global module record.
constexpr uint32_t kEntrySize = sizeof(NetTraceEntry);
constexpr uint32_t kDataSize = 8;

// Manager error numbers that the trace takes.
constexpr uint16_t kManErrFirst = 32000;
constexpr uint16_t kManErrLast = 32767;
constexpr uint16_t kNetErrFirst = 64000;
constexpr uint16_t kNetErrLast = 64499;

// Slot of plAcycWrite among the bound POWERLINK functions of the NcList.
constexpr uint32_t kPlAcycWriteSlot = 9;
constexpr uint32_t kErrFrameSize = 12;
constexpr uint16_t kErrAnswerMark = 0xFFFF;

// The ring's control, in whichever form the list build laid out; all
// fields are read and written as bytes.
struct Ring {
  uint8_t* header = nullptr;
  bool wide = false;  // 28-byte form, u32 write index
  uint8_t* entries() const { return header + (wide ? sizeof(NetTraceHeader32) : sizeof(NetTraceHeader16)); }
  bool enabled() const {
    return header[wide ? offsetof(NetTraceHeader32, enabled) : offsetof(NetTraceHeader16, enabled)] != 0;
  }
  uint32_t index() const {
    return wide ? moviq::get_u32le(header + offsetof(NetTraceHeader32, wr_index))
                : moviq::get_u16le(header + offsetof(NetTraceHeader16, wr_index));
  }
  void set_index(uint32_t i) const {
    if (wide) {
      moviq::put_u32le(header + offsetof(NetTraceHeader32, wr_index), i);
    } else {
      moviq::put_u16le(header + offsetof(NetTraceHeader16, wr_index), static_cast<uint16_t>(i));
    }
  }
};

// The 32-bit form wins when both pointers are set. With neither set the header is null, which
// wr_net_trace tests before it uses another member of the ring.
Ring ring_of(NcList* list) {
  if (list->trace32 != nullptr) return Ring{list->trace32, true};
  return Ring{list->trace16, false};
}

// The kept start index, or 0 when it does not lie inside the ring.
uint32_t kept_start(const NcList* list, uint32_t size) {
  // A kept start of 20 preserves entries 0 to 19, since writing resumes behind them. A value equal
  // to the ring size or above would point outside the ring.
  return list->trace_kept_start < size ? list->trace_kept_start : 0;
}

uint32_t info_tag(const NcModRecord* module, uint8_t kind) {
  switch (kind) {
    case ntKIND_INTERFACE:
      return module->trace_ids[ncTRID_IF_INFO];
    case ntKIND_GLOBAL:
      return module->trace_ids[ncTRID_MANAGER];
    default:
      return module->trace_ids[ncTRID_INFO];
  }
}

// An information entry {id, up to 6 value bytes, rest 0}.
void info_entry(NcModRecord* module, uint32_t tag, uint16_t id, const uint8_t* value,
                uint32_t length, uint8_t obj_type, uint8_t channel) {
  uint8_t data[kDataSize] = {};
  moviq::put_u16le(data, id);
  // The id takes two of the eight bytes, so length may be at most 6. A null value leaves the value
  // bytes zero, and a length of 1 leaves the last five zero.
  for (uint32_t i = 0; value != nullptr && i < length; ++i) data[2 + i] = value[i];
  wr_net_trace(module, tag, data, 0, 0, obj_type, channel);
}

void three_values(uint8_t* out, uint16_t value1, uint16_t value2, uint16_t value3) {
  moviq::put_u16le(out, value1);
  moviq::put_u16le(out + 2, value2);
  moviq::put_u16le(out + 4, value3);
}

bool traced_error(uint16_t error) {
  return (error >= kManErrFirst && error <= kManErrLast) ||
         (error >= kNetErrFirst && error <= kNetErrLast);
}

// The object behind a handle word, when the handle is one of the manager's.
NcObjRecord* valid_object(NcObjRecord* const* handle) {
  if (handle == nullptr) return nullptr;
  NcObjRecord* o = *handle;
  // A record counts as valid only when self holds its own address and it has a module, so callers
  // can use o->module without another test.
  if (o == nullptr || o->self != o || o->module == nullptr) return nullptr;
  return o;
}

}  // namespace

void wr_net_trace(NcModRecord* module, uint32_t tag, const uint8_t* data, uint8_t byte16,
                  uint8_t byte17, uint8_t byte18, uint8_t byte19) {
  if (module == nullptr || module->nc_list == nullptr) return;
  NcList* list = module->nc_list;
  // Taken before the index is read and held until the new one is stored, so two writers cannot
  // fill the same slot.
  NcCritGuard guard(list, ncCRIT_NET_TRACE);
  const Ring ring = ring_of(list);
  const uint32_t size = list->trace_entries;
  if (ring.header == nullptr || size == 0 || !ring.enabled()) return;
  uint32_t index = ring.index();
  if (index >= size) index = kept_start(list, size);  // never write outside the ring

  uint8_t* e = ring.entries() + kEntrySize * index;
  // A one-shot request: the first entry written after the flag was set clears it, and the address
  // of that entry is kept. A disabled trace returns earlier and leaves the request pending.
  if (list->trace_remember_next != 0) {
    list->trace_remember_next = 0;
    list->trace_marked = e;
  }
  const uint32_t time_us =
      list->oz.siosGetTimeStamp != nullptr ? list->oz.siosGetTimeStamp() : RtkReadUsecCounter();
  moviq::put_u32le(e + offsetof(NetTraceEntry, time_us), time_us);
  moviq::put_u32le(e + offsetof(NetTraceEntry, id), tag);
  uint8_t* d = e + offsetof(NetTraceEntry, data);
  for (uint32_t i = 0; i < kDataSize; ++i) d[i] = data != nullptr ? data[i] : 0;
  uint8_t* marks = e + offsetof(NetTraceEntry, marks);
  marks[0] = byte16;
  marks[1] = byte17;
  marks[2] = byte18;
  marks[3] = byte19;
  list->trace_last_time = time_us;

  ++index;
  // With 100 entries and a kept start of 20, filling slot 99 raises the index to 100, so 20 is
  // stored and the ring is marked as wrapped. The stored index names the slot to be written next.
  if (index >= size) {
    index = kept_start(list, size);
    list->trace_wrapped = 1;
  }
  ring.set_index(index);
}

void write_info_net_trace(NcModRecord* module, uint8_t obj_type, uint8_t channel, uint16_t id,
                          uint16_t value1, uint16_t value2, uint16_t value3) {
  if (module == nullptr) return;
  uint8_t values[6];
  three_values(values, value1, value2, value3);
  info_entry(module, module->trace_ids[ncTRID_INFO], id, values, sizeof values, obj_type, channel);
}

void write_info_net_trace_pardat1B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, uint8_t value) {
  if (module == nullptr) return;
  info_entry(module, info_tag(module, kind), id, &value, 1, obj_type, channel);
}

void write_info_net_trace_pardat4B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, const uint8_t* value) {
  if (module == nullptr) return;
  info_entry(module, info_tag(module, kind), id, value, 4, obj_type, channel);
}

void write_info_net_trace_pardat6B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, const uint8_t* value) {
  if (module == nullptr) return;
  info_entry(module, info_tag(module, kind), id, value, 6, obj_type, channel);
}

void write_status4B_net_trace(NcModRecord* module, uint8_t obj_type, uint8_t channel, uint16_t id,
                              const uint8_t* value) {
  if (module == nullptr) return;
  info_entry(module, module->trace_ids[ncTRID_NODE], id, value, 4, obj_type, channel);
}

void write_global_info_net_trace(NcList* list, NcModRecord* module, uint8_t kind, uint16_t id,
                                 uint16_t value1, uint16_t value2, uint16_t value3) {
  if (module == nullptr) {
    if (list == nullptr) return;
    // The global record goes through the same writer, so its nc_list must be set, or wr_net_trace
    // drops the entry.
    module = &list->global_module;
  }
  // info_tag would give kind 0 the node's own tag, so all kinds but the global one are turned into
  // the interface kind first.
  const uint32_t tag = info_tag(module, kind == ntKIND_GLOBAL ? ntKIND_GLOBAL : ntKIND_INTERFACE);
  uint8_t values[6];
  three_values(values, value1, value2, value3);
  info_entry(module, tag, id, values, sizeof values, 0, 0);
}

void write_global_info_net_trace_1B(NcList* list, uint16_t id, uint8_t value) {
  if (list == nullptr) return;
  write_info_net_trace_pardat1B(&list->global_module, ntKIND_GLOBAL, 0, 0, id, value);
}

void write_global_info_net_trace_4B(NcList* list, uint16_t id, uint32_t value) {
  if (list == nullptr) return;
  uint8_t bytes[4];
  moviq::put_u32le(bytes, value);
  write_info_net_trace_pardat4B(&list->global_module, ntKIND_GLOBAL, 0, 0, id, bytes);
}

void write_ncman_err_net_trace(NcModRecord* module, const NcErrRecord* record, uint8_t obj_type,
                               uint8_t channel) {
  if (module == nullptr || record == nullptr) return;
  // Either flag silences the trace entry and the acyclic frame together, as does an error number
  // outside the two ranges: 32767 passes, 32768 does not.
  if (module->err_trace_inhibit != 0 || module->err_distributing != 0) return;
  if (!traced_error(record->error)) return;
  uint8_t data[kDataSize];
  moviq::put_u16le(data, ntERR_PAR_ID);
  moviq::put_u16le(data + 2, record->error);
  moviq::put_u32le(data + 4, record->info);
  wr_net_trace(module, module->trace_ids[ncTRID_MAN_ERROR], data, 0, 0, obj_type, channel);

  const NcList* list = module->nc_list;
  // wr_net_trace reports nothing back, so the frame goes out even when the ring is missing or
  // switched off. It needs a handle other than 0 and the bound function.
  if (module->err_report_handle == 0 || list == nullptr ||
      list->plk_functions[kPlAcycWriteSlot] == nullptr) {
    return;
  }
  uint8_t frame[kErrFrameSize];
  // Cut to a byte, so a counter of 0 gives 255.
  frame[0] = static_cast<uint8_t>(module->acyc_sequence - 1);
  frame[1] = 0;
  moviq::put_u16le(frame + 2, kErrAnswerMark);
  moviq::put_u16le(frame + 4, record->error);
  moviq::put_u32le(frame + 6, record->info);
  frame[10] = module->node;
  frame[11] = channel;
  // The table entry is cast to the signature of plAcycWrite, so the slot number and the function
  // bound there must match. The result of the call is dropped, and a failed send is not repeated.
  const auto send = reinterpret_cast<decltype(&plAcycWrite)>(list->plk_functions[kPlAcycWriteSlot]);
  uint32_t written = 0;
  send(module->err_report_handle, frame, sizeof frame, &written);
}

void write_global_ncman_err_net_trace(NcList* list, const NcErrRecord* record) {
  if (list == nullptr) return;
  write_ncman_err_net_trace(&list->global_module, record, 0, 0);
}

void NetTraceInfo_pardat6B(NcObjRecord* const* handle, uint8_t kind, uint8_t obj_type,
                           uint8_t channel, uint16_t id, const uint8_t* value) {
  NcObjRecord* o = valid_object(handle);
  // Only an object owned by motion is traced on its own module. Kind 2, or an object with another
  // owner, goes to the global record but still carries the object's type and channel in place of
  // the given ones.
  if (o != nullptr && o->owner == ncOWNER_MOTION && kind != ntKIND_GLOBAL) {
    write_info_net_trace_pardat6B(o->module, kind, static_cast<uint8_t>(o->type),
                                  static_cast<uint8_t>(o->channel), id, value);
    return;
  }
  NcList* list = nullptr;
  if (o != nullptr) {
    list = o->module->nc_list;
    obj_type = static_cast<uint8_t>(o->type);
    channel = static_cast<uint8_t>(o->channel);
  } else if (get_p_nc_list(&list) != 0) {
    return;
  }
  if (list == nullptr) return;
  write_info_net_trace_pardat6B(&list->global_module, ntKIND_GLOBAL, obj_type, channel, id, value);
}

void NetTraceInfo_MC_FB(NcList* list, NcObjRecord* const* handle, uint8_t kind, uint16_t event,
                        uint16_t fb_number, uint32_t info, uint32_t /*reserved*/) {
  if (list == nullptr || list->fb_trace == 0) return;
  // The 32-bit information travels as two words, the low one first: 0x00012345 becomes 0x2345 and
  // 0x0001.
  const auto info_low = static_cast<uint16_t>(info);
  const auto info_high = static_cast<uint16_t>(info >> 16);
  if (kind == ntKIND_GLOBAL) {
    write_global_info_net_trace(list, &list->global_module, ntKIND_GLOBAL, event, fb_number,
                                info_low, info_high);
    return;
  }
  NcObjRecord* o = valid_object(handle);
  if (o == nullptr) return;
  if (kind == ntKIND_NODE) {
    write_info_net_trace(o->module, static_cast<uint8_t>(o->type), static_cast<uint8_t>(o->channel),
                         event, fb_number, info_low, info_high);
  } else if (kind == ntKIND_INTERFACE) {
    write_global_info_net_trace(list, o->module, ntKIND_INTERFACE, event, fb_number, info_low,
                                info_high);
  }
}

}  // namespace man
