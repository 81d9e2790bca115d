// Saving and resetting the network-trace ring (see nc_net_trace_save.h).
#include "nc_net_trace_save.h"

#include <cstddef>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/net_trace.h"
#include "nc_crit_section.h"
#include "nc_datmod.h"
#include "oz/modstore.h"
#include "oz/rtk.h"
#include "trace_bin_dat.h"

namespace man {

namespace {

constexpr uint16_t kFormatPlain = 0;
static_assert(offsetof(NetTraceHeader16, enabled) == offsetof(NetTraceHeader32, enabled));
constexpr uint32_t kEnabledAt = offsetof(NetTraceHeader16, enabled);

uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  *error = NcErrRecord{0, number, info};
  return 1;
}

// The ring's control (in the form the list build laid out) and its entries.
struct RingView {
  uint8_t* header = nullptr;
  bool wide = false;
  uint8_t* entries() const {
    return header + (wide ? sizeof(NetTraceHeader32) : sizeof(NetTraceHeader16));
  }
};

RingView ring_of(const NcList* list) {
  if (list->trace32 != nullptr) return {list->trace32, true};
  return {list->trace16, false};
}

uint32_t ring_bytes(const NcList* list) { return list->trace_entries * sizeof(NetTraceEntry); }


uint32_t now_us(const NcList* list) {
  return list->oz.siosGetTimeStamp != nullptr ? list->oz.siosGetTimeStamp() : RtkReadUsecCounter();
}

// Pauses the ring's recording for the copy and restores it from the
// object's enable setting at the end.
class RecordingPause {
 public:
  RecordingPause(NcList* list, const ncNET_GLOBAL* global) : list_(list), global_(global) {
    set(0);
  }
  ~RecordingPause() { set(global_->trace_state != 0 ? 1 : 0); }
  RecordingPause(const RecordingPause&) = delete;
  RecordingPause& operator=(const RecordingPause&) = delete;

 private:
  void set(uint8_t on) {
    const RingView ring = ring_of(list_);
    if (ring.header == nullptr) return;
    NcCritGuard guard(list_, ncCRIT_NET_TRACE);  // no writer is inside an entry
    ring.header[kEnabledAt] = on;
  }
  NcList* list_;
  const ncNET_GLOBAL* global_;
};

uint16_t save_into_module(NcList* list, const char* name, const TraceBinDat& header,
                          const uint8_t* ring, uint32_t bytes, NcErrRecord* error) {
  if (ncdatmod_replace_ok(list, name, ncMOD_KIND_NET_TRACE, error) != 0) return 1;
  uint8_t info[ncDATMOD_INFO_SIZE];
  ncdatmod_manager_info(info, ncMOD_KIND_NET_TRACE, list->man_version);
  uint8_t* data = nullptr;
  uint32_t ident = 0;
  return ncdatmod_create(list, info, name, sizeof header, &header, bytes, ring, &data, &ident,
                         error, ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE);
}

}  // namespace

bool nc_field_text(const char* field, size_t size, char* out) {
  const size_t n = strnlen(field, size);
  if (n == size) return false;
  std::memcpy(out, field, n);
  out[n] = 0;
  return true;
}

TraceBinDat trace_bin_header(uint16_t man_version, uint16_t kind, uint16_t names) {
  TraceBinDat h{};
  std::memcpy(h.magic, ncTRACE_BIN_MAGIC, sizeof ncTRACE_BIN_MAGIC);
  h.mark = ncTRACE_BIN_MARK;
  h.data_offset = static_cast<uint16_t>(sizeof h + ncTRACE_BIN_NAME_SIZE * names);
  h.man_version = man_version;
  h.kind = kind;
  h.blocks = kind == ncTRACE_BIN_NETWORK ? 1 : names;
  return h;
}

uint16_t rzt_cmd_save_network_trace(NcList* list, NcObjRecord* object, NcErrRecord* error) {
  if (list == nullptr || error == nullptr) return 1;
  *error = list->empty_error;
  if (object == nullptr || object->user == nullptr) return fail(error, ncERR_DATOBJ_REQUEST, 0);
  auto* g = static_cast<ncNET_GLOBAL*>(object->user);
  if (g->save_kind > ncNTSAVE_FILE_TIME_STAMP) return fail(error, ncERR_DATOBJ_KIND, g->save_kind);
  if (g->save_format != kFormatPlain) return fail(error, ncERR_DATOBJ_FORMAT, g->save_format);
  if (g->save_name[0] == 0) return fail(error, ncERR_FILE_NO_NAME, 0);
  char name[sizeof g->save_name];
  char device[sizeof g->save_device];
  if (!nc_field_text(g->save_name, sizeof g->save_name, name) ||
      !nc_field_text(g->save_device, sizeof g->save_device, device)) {
    return fail(error, ncERR_DATOBJ_NAME, 0);
  }
  const RingView ring = ring_of(list);
  const uint8_t* entries = ring.header != nullptr ? ring.entries() : nullptr;
  const uint32_t bytes = entries != nullptr ? ring_bytes(list) : 0;
  const TraceBinDat header = trace_bin_header(list->man_version, ncTRACE_BIN_NETWORK, 0);

  RecordingPause pause(list, g);
  if (g->save_kind == ncNTSAVE_MODULE) {
    return save_into_module(list, name, header, entries, bytes, error);
  }
  const uint8_t stamp = g->save_kind == ncNTSAVE_FILE_TIME_STAMP ? 1 : 0;
  return nc_file_create(list, name, device, ".bin", stamp, sizeof header, &header, bytes, entries,
                        error);
}

uint16_t rzt_cmd_reset_network_trace(NcList* list, NcModRecord* /*module*/, ncNET_GLOBAL* global) {
  if (list == nullptr) return 0;
  const RingView ring = ring_of(list);
  {
    NcCritGuard guard(list, ncCRIT_NET_TRACE);
    if (ring.header != nullptr) {
      if (ring.wide) {
        moviq::put_u32le(ring.header + offsetof(NetTraceHeader32, wr_index), 0);
      } else {
        moviq::put_u16le(ring.header + offsetof(NetTraceHeader16, wr_index), 0);
      }
      std::memset(ring.entries(), 0, ring_bytes(list));
    }
    list->trace_wrapped = 0;
    list->trace_marked = nullptr;
    list->trace_remember_next = 0;
    list->trace_age_reported = 0;
    list->trace_reset_time = now_us(list);
    if (global != nullptr && ring.header != nullptr) {
      ring.header[kEnabledAt] = global->trace_state != 0 ? 1 : 0;
    }
  }
  if (global != nullptr) {
    global->save_done = 0;
    global->save_error = 0;
    global->trace_reset_requested = 0;
  }
  return 0;
}

}  // namespace man
