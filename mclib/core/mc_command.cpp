// The command path (see mc_command.h).
#include "mc_command.h"

#include <cstring>

#include "mc_frame.h"
#include "mc_globals.h"

namespace mc {

namespace {
// Carries function block requests to the manager and reports block events. The enter functions
// append to the axis object's par_list at a count the caller keeps, leaving out values that match
// their shadow; send_par_list then describes the list and hands it over, while send_read_list
// reuses the same storage for reads. Lists, single reads and info queries all put their arguments
// into axis->request and go through McNcactionHeader, where 0 means accepted. These areas are
// shared by the axis's blocks, so one user at a time must hold them until the answer.
constexpr uint8_t kHeaderBusy = 0x01;  // header flag byte: the object's command is busy
constexpr uint8_t kValueBytes = sizeof(ParListEntry::value);

// Without a shadow nothing counts as equal and the value is entered. Lengths 1, 2 and 4 are copied
// out first, so neither pointer needs alignment, and bits are compared: a float -0.0 differs from
// a shadow of 0.0 and is sent.
bool equals_shadow(const void* value, const ParShadow* shadow, uint8_t length) {
  if (shadow == nullptr) return false;
  switch (length) {
    case 1: {
      uint8_t a, b;
      std::memcpy(&a, value, 1);
      std::memcpy(&b, shadow->value, 1);
      return a == b;
    }
    case 2: {
      uint16_t a, b;
      std::memcpy(&a, value, 2);
      std::memcpy(&b, shadow->value, 2);
      return a == b;
    }
    case 4: {
      uint32_t a, b;
      std::memcpy(&a, value, 4);
      std::memcpy(&b, shadow->value, 4);
      return a == b;
    }
    default:
      return std::memcmp(value, shadow->value, length) == 0;
  }
}

uint8_t write_entry(McObj* obj, uint16_t* count, const void* value, ParShadow* shadow,
                    uint8_t length, uint16_t par_id) {
  // *count is the next free index and grows only when an entry is written, so a refused value
  // leaves the list as it stands. Value bytes beyond the length stay zero.
  if (*count >= ncPARLIST_MAX_ENTRIES || length > kValueBytes) return mcENTER_FULL;
  ParListEntry& e = obj->par_list.entries[*count];
  std::memset(&e, 0, sizeof e);
  e.par_id = par_id;
  std::memcpy(e.value, value, length);
  e.shadow = shadow;
  e.length = length;
  ++*count;
  return mcENTER_ADDED;
}
}  // namespace

uint16_t McNcaction(MOVIQAXIS_typ* axis, uint16_t subject, uint16_t action, uint16_t fb_number) {
  return McNcactionHeader(axis != nullptr ? axis->nc_obj : nullptr, subject, action, fb_number);
}

uint16_t McNcactionHeader(NcObjRecord* h, uint16_t subject, uint16_t action, uint16_t fb_number) {
  if (h == nullptr || h->self != h) return mcERR_HEADER_INVALID;
  if ((h->flags & kHeaderBusy) != 0) return mcNC_RETRY;
  if (h->module == nullptr || h->module->mc_ncaction_hw == nullptr) return mcERR_NO_ACTION_ENTRY;
  return h->module->mc_ncaction_hw(h, subject, action, fb_number);
}

uint8_t enterNewParamValueToParList(McObj* obj, uint16_t* count, const void* value,
                                    ParShadow* shadow, uint8_t length, uint16_t par_id) {
  return enterNewParamValueToParListForce(obj, count, value, shadow, length, par_id, 0);
}

uint8_t enterNewParamValueToParListForce(McObj* obj, uint16_t* count, const void* value,
                                         ParShadow* shadow, uint8_t length, uint16_t par_id,
                                         uint8_t force) {
  // Must come before the comparison: an over-long value equal to its shadow would otherwise be
  // reported as mcENTER_EQUAL instead of mcENTER_FULL.
  if (length > kValueBytes) return mcENTER_FULL;
  if (force == 0 && equals_shadow(value, shadow, length)) return mcENTER_EQUAL;
  return write_entry(obj, count, value, shadow, length, par_id);
}

uint8_t enterParListCommand(McObj* obj, uint16_t* count, const void* value, uint8_t length,
                            uint16_t par_id) {
  return write_entry(obj, count, value, nullptr, length, par_id);
}

bool par_list_idle(const McObj* obj) {
  const ParList& l = obj->par_list;
  return l.error != 0 || l.refused != 0 || l.transferred != 0;
}

bool par_list_free(const McObj* obj) { return par_list_idle(obj) && obj->setup_semaphore[0] == 0; }

uint16_t send_par_list(MOVIQAXIS_typ* axis, McObj* obj, uint16_t count, uint16_t format,
                       uint16_t flags, uint16_t tail_count, uint16_t fb_number, uint16_t action) {
  ParList& l = obj->par_list;
  l.first_entry = &l.entries[0];
  l.length = uint32_t{count} * sizeof(ParListEntry);
  l.format = format;
  l.flags = flags;
  l.tail_count = tail_count;
  // Only an address is handed over: header and entries stay in the axis object, and both must be
  // left alone until par_list_idle reports the end.
  axis->request.data = &l;
  return McNcaction(axis, mcSUBJECT_PAR_LIST, action, fb_number);
}

uint16_t send_read_list(MOVIQAXIS_typ* axis, McObj* obj, const McReadRequest* reads,
                        uint16_t count, uint16_t fb_number) {
  constexpr uint32_t kEntrySize = 8;  // {u16 ParID, 2 spare, u32 destination}
  ParList& l = obj->par_list;
  auto* area = reinterpret_cast<uint8_t*>(l.entries);
  // The read entries overlay the write entries, so a list being built there is lost. Entry i
  // starts at byte 8 * i: for i = 2 the ParID is at 16, zeros at 18 and the destination at 20. The
  // address is stored in 32 bits, so destinations must lie in a 32-bit address space. A count
  // beyond the area gives an empty list, not a shortened one.
  const uint32_t n = count <= sizeof l.entries / kEntrySize ? count : 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = area + i * kEntrySize;
    const auto destination = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reads[i].destination));
    std::memcpy(e, &reads[i].par_id, 2);
    std::memset(e + 2, 0, 2);
    std::memcpy(e + 4, &destination, 4);
  }
  l.first_entry = area;
  l.length = n * kEntrySize;
  l.format = ncPARLIST_F_ADDRESS;
  l.flags = mcPARLIST_TAIL;
  l.tail_count = 0;
  axis->request.data = &l;
  return McNcaction(axis, mcSUBJECT_PAR_LIST, mcACTION_PAR_LIST_READ_LIB, fb_number);
}

uint16_t request_par_id_read(MOVIQAXIS_typ* axis, McObj* obj, uint16_t par_id,
                             uint16_t fb_number) {
  axis->request.par_id = par_id;
  axis->request.data = obj->read_area;
  return McNcaction(axis, mcSUBJECT_READ_PARID, mcACTION_READ_PARID, fb_number);
}

bool par_id_read_answered(const MOVIQAXIS_typ* axis) {
  // Without the test for 0, a request with par_id and status both 0 would pass as answered.
  return axis->request.par_id != 0 && axis->request.status == axis->request.par_id;
}

uint16_t request_par_id_info(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t* type,
                             uint16_t* length) {
  axis->request.par_id = par_id;
  const uint16_t r = McNcaction(axis, mcSUBJECT_READ_PARID, ncACTION_INFO, 0);
  if (r == 0) {
    *type = axis->request.status;
    *length = axis->request.length;
  }
  return r;
}

bool par_id_type_matches(uint16_t expected, uint16_t type, uint16_t length) {
  // For expected 0x040A the low byte is 10, mcTYPE_BYTES, so the ParID needs type 10 and a length
  // of 4. With another low byte the length is not compared.
  return type == (expected & 0xFF) && (type != mcTYPE_BYTES || length == (expected >> 8));
}

void trace_block_event(uint16_t event, uint16_t fb, const MOVIQAXIS_typ* axis, uint16_t error_id) {
  const McObj* obj = mc_obj_of(axis);
  const uint32_t owner = obj != nullptr ? obj->owner_fb : 0;
  // Two values share each word, the first in the low 16 bits: event 65470 of FB 3 becomes 0x3FFBE.
  // writeNetTraceInfo splits them again.
  writeNetTraceInfo(event | (uint32_t{fb} << 16), axis, error_id | (owner << 16));
}

void writeNetTraceInfo(uint32_t event_fb, const MOVIQAXIS_typ* axis, uint32_t info) {
  const McGlobals& g = globals();
  if (g.NetTraceInfo_MC_FB == nullptr) return;
  const auto event = static_cast<uint16_t>(event_fb & 0xFFFF);
  const auto fb = static_cast<uint16_t>(event_fb >> 16);
  if (event != McTraceFbError && event != McTraceFbAborted && event != McTraceFbExecuted) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(axis);
  const bool usable = a != 0 && a != 0xFFFFFFFFu;
  constexpr uint8_t kKindObject = 0;
  constexpr uint8_t kKindGlobal = 2;
  const auto error_id = static_cast<uint16_t>(info & 0xFFFF);
  const auto owner = static_cast<uint16_t>(info >> 16);
  if (!usable) {
    if (event == McTraceFbError && g.EnterErrorRecord != nullptr &&
        IsGlobalPointerAvailable(12) != 0) {
      const auto* net_global = static_cast<NcObjRecord* const*>(g.mc_list->net_global);
      const NcErrRecord rec{0, error_id, fb};
      g.EnterErrorRecord(g.nc_list, net_global, &rec);
    }
    g.NetTraceInfo_MC_FB(g.nc_list, nullptr, kKindGlobal, event, fb,
                         event == McTraceFbError ? error_id : 0, 0);
    return;
  }
  NcObjRecord* const* handle = &axis->nc_obj;
  // The filter above lets three events through, so default is reached by McTraceFbError alone. The
  // argument after fb depends on the event: the owning FB for an abort, 0 for an execution, the
  // error number for an error.
  switch (event) {
    case McTraceFbAborted:
      g.NetTraceInfo_MC_FB(g.nc_list, handle, kKindObject, event, fb, owner, 0);
      break;
    case McTraceFbExecuted:
      g.NetTraceInfo_MC_FB(g.nc_list, handle, kKindObject, event, fb, 0, 0);
      break;
    default: {
      if (g.EnterErrorRecord != nullptr) {
        const NcErrRecord rec{0, error_id, fb};
        g.EnterErrorRecord(g.nc_list, handle, &rec);
      }
      g.NetTraceInfo_MC_FB(g.nc_list, handle, kKindObject, event, fb, error_id, 0);
      break;
    }
  }
}

}  // namespace mc
