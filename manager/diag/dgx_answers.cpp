// The web diagnostics' NC object list and its answers (see dgx_answers.h).
#include "dgx_answers.h"

#include <cstring>

#include "dgx_xml.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "nc_action.h"
#include "nc_crit_section.h"
#include "nc_list.h"
#include "oz/memory.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr uint32_t kSmKind = 1;

// Bytes of the axis structure the axis information shows: the drive status
// bits 0..5 (reference switch, positive and negative end switch, trigger 1,
// trigger 2, enable), and the error the hook keeps pending.
constexpr uint32_t kAxRefSwitch = 328;
constexpr uint32_t kAxPosHwLimit = 329;
constexpr uint32_t kAxNegHwLimit = 330;
constexpr uint32_t kAxTrigger1 = 331;
constexpr uint32_t kAxTrigger2 = 332;
constexpr uint32_t kAxEnable = 333;
constexpr uint32_t kAxPosition = 1104;  // i32 monitored position, drive units
constexpr uint32_t kAxSpeed = 1108;     // f32 monitored speed
constexpr uint32_t kAxErrorPending = 1112;

// The drive's hardware name: the order text of its hardware information.
constexpr uint32_t kHwName = 4;
constexpr uint32_t kDriveNameMax = 19;

uint32_t answer_size(uint32_t length) { return (length + 4) & ~3u; }

// Measures the answer `compose` writes, then composes it into new memory of
// that size in `slot` (which holds none): 0, 32756 or 32755. The values
// shown are those of other tasks: when one changed the answer's length
// between measuring and composing, the answer is made again; the last try
// keeps the measured length (a shorter text padded with blanks behind its
// end, a longer one cut), so that the memory is freed by its own size.
template <class F>
uint16_t compose_answer(DgxAnswerSlot* slot, const F& compose) {
  constexpr int kTries = 3;
  for (int t = 0;; ++t) {
    DgxXml measure;
    compose(measure);
    const uint32_t length = measure.length();
    const uint32_t size = answer_size(length);
    void* memory = nullptr;
    if (SM_malloc(kSmKind, size, &memory) != 0 || memory == nullptr) return ncDGX_ERR_MEM_ALLOC;
    std::memset(memory, 0, size);
    DgxXml out(static_cast<char*>(memory), size);
    compose(out);
    *slot = DgxAnswerSlot{static_cast<char*>(memory), length};
    if (out.length() == length) return 0;
    if (t + 1 == kTries) {
      char* text = slot->text;
      for (uint32_t i = out.length(); i < length; ++i) text[i] = ' ';
      text[length] = 0;
      return 0;
    }
    const uint16_t e = dgx_free_answer(slot);
    if (e != 0) return e;
  }
}

bool axis_type(uint16_t type) { return type == ncAXIS || type == ncV_AXIS; }

// The deployment text as (text, length); empty when not given.
void depl_attr(DgxXml& x, const char* name, const NcDeplText& t) {
  if (nc_depl_text_given(t)) {
    x.attr(name, t.text, t.length);
  } else {
    x.attr(name, "");
  }
}

// A value's name from a table, else "(UINT)%u".
struct NamedValue {
  uint16_t value;
  const char* name;
};
template <size_t N>
void named_attr(DgxXml& x, const char* attribute, const NamedValue (&names)[N], uint16_t value) {
  for (const NamedValue& n : names) {
    if (n.value == value) return x.attr(attribute, n.name);
  }
  x.attr_f(attribute, "(UINT)%u", unsigned{value});
}

constexpr NamedValue kInterfaceTypes[] = {{ncIF_POWERLINK, "POWERLINK"}, {ncIF_CAN, "CAN"},
                                          {ncIF_KPD, "KPD"}};
constexpr NamedValue kObjectTypes[] = {
    {ncAXIS, "ncAXIS"}, {2, "ncCNCSYS"}, {ncMODULE, "ncMODULE"}, {ncV_AXIS, "ncV_AXIS"}};
constexpr NamedValue kSoftwareIds[] = {{ncOWNER_MOTION, "MOVIQ"}, {144, "TRONX"}};

// The drive name of an object: its simulated or drive-over-I/O drive, else
// the hardware name of its module ("-" when there is none).
void drive_name(const NcObjRecord* o, char (&name)[kDriveNameMax + 1]) {
  std::strcpy(name, "-");
  if (o == nullptr || o->module == nullptr) return;
  const NcModRecord* m = o->module;
  if (m->if_kind == ncIF_KIND_SIMULATED) {
    std::strcpy(name, "VANTOR Simulation");
  } else if (m->if_code == ncIF_CODE_BASE + ncIF_KPD) {
    std::strcpy(name, "VANTOR KPD");
  } else if (m->hw_info[0] != 0) {
    const char* hw = reinterpret_cast<const char*>(m->hw_info + kHwName);
    size_t n = 0;
    while (n < kDriveNameMax && hw[n] != 0) ++n;
    if (n != 0) {
      std::memcpy(name, hw, n);
      name[n] = 0;
    }
  }
}

const MOVIQAXIS_typ* axis_of(const DgxNcObjEntry& e) {
  if (e.depl == nullptr || !axis_type(e.depl->obj_type) || e.depl->object == nullptr) return nullptr;
  return static_cast<const MOVIQAXIS_typ*>(e.depl->object->user);
}

uint8_t axis_byte(const MOVIQAXIS_typ* a, uint32_t at) {
  return reinterpret_cast<const uint8_t*>(a)[at];
}

void nc_object(DgxXml& x, const DgxNcObjEntry& e) {
  const NcDeplRecord& d = *e.depl;
  char drive[kDriveNameMax + 1];
  drive_name(d.object, drive);
  x.raw("<NcObject");
  depl_attr(x, "Name", d.name);
  depl_attr(x, "InterfaceName", d.if_name);
  named_attr(x, "InterfaceType", kInterfaceTypes, d.if_type);
  named_attr(x, "Type", kObjectTypes, d.obj_type);
  x.attr_f("NodeNumber", "%u", unsigned{d.node});
  x.attr_f("Channel", "%u", unsigned{d.channel} + 1u);
  named_attr(x, "NcSwId", kSoftwareIds, d.owner);
  x.attr_f("Ident", "0x%08lX", static_cast<unsigned long>(moviq::address_word(&e)));
  x.attr("HwNameDrive", drive);
  x.raw(" />");
}

void axis_info(DgxXml& x, const DgxNcObjEntry& e) {
  const MOVIQAXIS_typ* a = axis_of(e);
  char drive[kDriveNameMax + 1];
  drive_name(e.depl->object, drive);
  const auto* bytes = reinterpret_cast<const uint8_t*>(a);
  float speed = 0;
  std::memcpy(&speed, bytes + kAxSpeed, sizeof speed);
  x.raw("<DGX_Motion_AxisInfo");
  x.attr("Name", a->name, sizeof a->name);
  x.attr("Drive", drive);
  x.raw("> <Status");
  x.attr_f("HomingOK", "%u", unsigned{a->homed});
  x.attr_f("ControllerON", "%u", unsigned{a->ctrl_on});
  x.attr_f("SimulationON", "%u", unsigned{a->sim_on});
  x.attr_f("MovementActive", "%u", a->move_subject != 0 ? 1u : 0u);
  x.attr_f("Position", "%ld",
           static_cast<long>(static_cast<int32_t>(moviq::get_u32le(bytes + kAxPosition))));
  x.attr_f("Speed", "%.8g", static_cast<double>(speed));
  x.attr_f("DigInEnable", "%u", unsigned{axis_byte(a, kAxEnable)});
  x.attr_f("DigInTrigger1", "%u", unsigned{axis_byte(a, kAxTrigger1)});
  x.attr_f("DigInTrigger2", "%u", unsigned{axis_byte(a, kAxTrigger2)});
  x.attr_f("DigInPosHwLimit", "%u", unsigned{axis_byte(a, kAxPosHwLimit)});
  x.attr_f("DigInNegHwLimit", "%u", unsigned{axis_byte(a, kAxNegHwLimit)});
  x.attr_f("DigInRefSwitch", "%u", unsigned{axis_byte(a, kAxRefSwitch)});
  x.attr_f("Alarm", "%u", axis_byte(a, kAxErrorPending) != 0 ? 1u : 0u);
  x.raw(" /> </DGX_Motion_AxisInfo>");
}

// Frees the answers of the list's entries and the entries: 0 or 32755 (the
// first failure; everything is let go all the same).
uint16_t free_entries(DgxNcObjList* l) {
  uint16_t result = 0;
  auto keep_first = [&result](uint16_t r) {
    if (result == 0) result = r;
  };
  for (uint32_t i = 0; i < l->count && l->entries != nullptr; ++i) {
    keep_first(dgx_free_answer(&l->entries[i].axis_info));
    keep_first(dgx_free_answer(&l->entries[i].error_list));
  }
  if (l->entries != nullptr && SM_free(kSmKind, l->entries, l->entries_size) != 0) {
    keep_first(ncDGX_ERR_MEM_FREE);
  }
  l->entries = nullptr;
  l->entries_size = 0;
  l->count = 0;
  return result;
}

// Builds the list anew from the deployment: the new entries are allocated
// before the old ones are freed, so that no ident of the old list can name
// an entry of the new one.
uint16_t DgxMotion_CreateNcConfig(NcList* list, DgxMotionState& s) {
  uint32_t count = 0;
  for (uint32_t i = 0; list->depl != nullptr && i < list->depl_count; ++i) {
    if (DgxMotion_Axis(list->depl[i])) ++count;
  }
  DgxNcObjEntry* entries = nullptr;
  const uint32_t size = count * static_cast<uint32_t>(sizeof(DgxNcObjEntry));
  if (count != 0) {
    void* memory = nullptr;
    if (SM_malloc(kSmKind, size, &memory) != 0 || memory == nullptr) return ncDGX_ERR_MEM_ALLOC;
    std::memset(memory, 0, size);
    entries = static_cast<DgxNcObjEntry*>(memory);
  }
  const uint16_t freed = free_entries(&s.objects);
  uint32_t k = 0;
  for (uint32_t i = 0; list->depl != nullptr && i < list->depl_count; ++i) {
    if (DgxMotion_Axis(list->depl[i])) entries[k++].depl = &list->depl[i];
  }
  s.objects.entries = entries;
  s.objects.entries_size = size;
  s.objects.count = count;
  return freed;
}

bool list_exists(const DgxMotionState& s) { return s.objects.entries != nullptr; }

// The error FIFO is read only in the form the list build gives it, so that a
// damaged header can never move a read outside the object record.
bool err_fifo_sound(const NcFifo& h) {
  constexpr uint16_t kHeader = sizeof(NcFifo);
  return h.entry_size == sizeof(NcErrFifoEntry) && h.end_offset == sizeof(NcErrFifo) &&
         h.wr_offset >= kHeader && h.wr_offset < h.end_offset &&
         (h.wr_offset - kHeader) % h.entry_size == 0;
}

// The records of the object's error list, newest first, into the state's
// scratch: the error section and FIFO are copied under the list's critical
// section, then the copy is walked backwards from the write position
// (wrapping) until an empty record or a full round. The first n records
// taken (n = the three counters) are pending, the rest acknowledged; a
// record without a text line is left out.
void collect_error_list(NcList* list, DgxMotionState& s, const NcObjRecord* o) {
  s.error_record_count = 0;
  if (o == nullptr || o->err_section == nullptr) return;
  NcErrFifo fifo;
  uint32_t pending = 0;
  {
    NcCritGuard guard(list, ncCRIT_GLVAR);
    const NcErrSection& section = *o->err_section;
    pending = uint32_t{section.errors} + section.warnings + section.fb_errors;
    fifo = o->err_fifo;
  }
  if (!err_fifo_sound(fifo.header)) return;
  uint32_t at = (fifo.header.wr_offset - sizeof(NcFifo)) / sizeof(NcErrFifoEntry);
  for (uint32_t taken = 0; taken < ncERR_FIFO_ENTRIES; ++taken) {
    at = at == 0 ? ncERR_FIFO_ENTRIES - 1 : at - 1;
    const NcErrFifoEntry& e = fifo.entries[at];
    if (e.record.error == 0) break;
    DgxErrorListRecord& r = s.error_records[s.error_record_count];
    r = DgxErrorListRecord{};
    r.entry = e;
    if (!DgxMotion_CreateErrorText(list, e.record, r.texts)) continue;
    r.acknowledged = taken < pending ? 0 : 1;
    if (e.seconds != 0 || e.nanoseconds != 0) {
      DgxMotion_TimeText(list, e.seconds, e.nanoseconds, r.time);
    }
    ++s.error_record_count;
  }
}

void error_record(DgxXml& x, const DgxErrorListRecord& r, const char* acknowledged) {
  x.raw("<ErrorRecord");
  x.attr_f("ParID", "%u", unsigned{r.entry.record.par_id});
  x.attr_f("Number", "%u", unsigned{r.entry.record.error});
  x.attr("Text_ParID", r.texts[0]);
  x.attr("Text_Number", r.texts[1]);
  x.attr("Text_Info", r.texts[2]);
  x.attr("Acknowledged", acknowledged);
  x.attr("Time", r.time);
  x.raw(" />");
}

void error_list(NcList* list, DgxMotionState& s, DgxXml& x, const DgxNcObjEntry& entry) {
  collect_error_list(list, s, entry.depl->object);
  x.raw("<DGX_Motion_ErrorList");
  depl_attr(x, "Name", entry.depl->name);
  x.raw(">");
  if (s.error_record_count == 0) x.raw(" ");
  for (uint32_t i = 0; i < s.error_record_count; ++i) {
    const DgxErrorListRecord& r = s.error_records[i];
    error_record(x, r, r.acknowledged != 0 ? "1" : "0");
  }
  x.raw("</DGX_Motion_ErrorList>");
}

// An answer of one axis (`ident` of its entry, into its `one` slot) or of
// all axes of type 1 or 4 concatenated in entry order (into the list's
// `all` slot), each composed by `element`.
template <class F>
uint16_t per_axis_answer(DgxMotionState& s, uint32_t ident, bool release, DgxAnswerSlot** answer,
                         DgxAnswerSlot DgxNcObjList::*all, DgxAnswerSlot DgxNcObjEntry::*one,
                         const F& element) {
  if (!list_exists(s)) return ncDGX_ERR_NO_LIST;
  DgxAnswerSlot* slot = &(s.objects.*all);
  DgxNcObjEntry* entry = nullptr;
  if (ident != 0) {
    entry = DgxMotion_NcObjIdent_of_Axis(s, ident);
    if (entry == nullptr) return ncDGX_ERR_IDENT;
    if (axis_of(*entry) == nullptr) return ncDGX_ERR_OBJ_TYPE;
    slot = &(entry->*one);
  }
  const uint16_t e = dgx_free_answer(slot);
  if (e != 0 || release) return e;
  const DgxNcObjList& l = s.objects;
  const uint16_t c = compose_answer(slot, [&](DgxXml& x) {
    if (entry != nullptr) return element(x, *entry);
    for (uint32_t i = 0; i < l.count; ++i) {
      if (axis_of(l.entries[i]) != nullptr) element(x, l.entries[i]);
    }
  });
  if (c == 0) *answer = slot;
  return c;
}

}  // namespace

uint16_t dgx_free_answer(DgxAnswerSlot* slot) {
  if (slot->text == nullptr) return 0;
  const uint16_t status = SM_free(kSmKind, slot->text, answer_size(slot->length));
  *slot = DgxAnswerSlot{nullptr, 0};
  return status != 0 ? ncDGX_ERR_MEM_FREE : 0;
}

bool DgxMotion_Axis(const NcDeplRecord& record) {
  return axis_type(record.obj_type) && record.owner == ncOWNER_MOTION;
}

DgxNcObjEntry* DgxMotion_NcObjIdent_of_Axis(DgxMotionState& s, uint32_t ident) {
  for (uint32_t i = 0; s.objects.entries != nullptr && i < s.objects.count; ++i) {
    if (moviq::address_word(&s.objects.entries[i]) == ident) return &s.objects.entries[i];
  }
  return nullptr;
}

uint16_t DgxMotionAction_CreateNcObjList(NcList* list, DgxMotionState& s, uint32_t ident,
                                         bool rebuild, bool release, DgxAnswerSlot** answer) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return dgx_free_answer(&s.objects.obj_list);
  if (!rebuild && !list_exists(s)) return ncDGX_ERR_NO_LIST;
  uint16_t e = dgx_free_answer(&s.objects.obj_list);
  if (e != 0) return e;
  if (rebuild) {
    e = DgxMotion_CreateNcConfig(list, s);
    if (e != 0) return e;
  }
  char version[ncVERSION_TEXT_SIZE];
  nc_version_to_string(list->man_version, version);
  const DgxNcObjList& l = s.objects;
  e = compose_answer(&s.objects.obj_list, [&](DgxXml& x) {
    x.raw("<DGX_Motion_NcObjList");
    x.attr("NcSwId", "MOVIQ");
    x.attr("NcSwVersionString", version);
    x.attr_f("NcObjNum", "%ld", static_cast<long>(l.count));
    x.attr_f("NcObjErrorListLen", "%u", unsigned{ncDGX_ERROR_LIST_LEN});
    if (l.count == 0) {
      x.raw(" />");
      return;
    }
    x.raw(">");
    for (uint32_t i = 0; i < l.count; ++i) nc_object(x, l.entries[i]);
    x.raw("</DGX_Motion_NcObjList>");
  });
  if (e == 0) *answer = &s.objects.obj_list;
  return e;
}

uint16_t DgxMotionAction_CreateAxisInfo(NcList*, DgxMotionState& s, uint32_t ident, bool release,
                                        DgxAnswerSlot** answer) {
  return per_axis_answer(s, ident, release, answer, &DgxNcObjList::axis_info_all,
                         &DgxNcObjEntry::axis_info,
                         [](DgxXml& x, const DgxNcObjEntry& e) { axis_info(x, e); });
}

uint16_t DgxMotionAction_CreateErrorInfo(NcList* list, DgxMotionState& s, uint32_t ident,
                                         bool release, DgxAnswerSlot** answer) {
  return per_axis_answer(s, ident, release, answer, &DgxNcObjList::error_list_all,
                         &DgxNcObjEntry::error_list,
                         [&](DgxXml& x, const DgxNcObjEntry& e) { error_list(list, s, x, e); });
}

uint8_t dgx_trace_status(const NcList* list) {
  if (list->mtrace_owner == 0) return 0;
  if (list->mtrace_stop != 0) return 3;
  const NcObjRecord* own = nullptr;
  if (list->trace_user2 != nullptr) {
    own = static_cast<const NcUserHead*>(list->trace_user2)->nc_obj;
  }
  return own != nullptr && list->mtrace_owner == own->channel + 1 ? 1 : 2;
}

uint16_t DgxMotionAction_GetParTraceInfo(NcList* list, DgxMotionState& s, uint32_t ident,
                                         bool release, DgxAnswerSlot** answer) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  const uint16_t e = dgx_free_answer(&s.objects.trace_info);
  if (e != 0 || release) return e;
  // The displayed error of the trace object, acknowledged one after the
  // other (which brings up the next), taken before the answer is composed.
  s.error_record_count = 0;
  auto* trace = static_cast<NcMultiAxTraceObj*>(list->trace_user2);
  NcObjRecord* record = trace != nullptr ? trace->head.nc_obj : nullptr;
  while (record != nullptr && s.error_record_count < ncERR_FIFO_ENTRIES) {
    NcErrRecord shown{};
    {
      NcCritGuard guard(list, ncCRIT_GLVAR);
      shown = trace->err.displayed;
    }
    if (shown.error == 0) break;
    DgxErrorListRecord& r = s.error_records[s.error_record_count++];
    r = DgxErrorListRecord{};
    r.entry.record = shown;
    DgxMotion_CreateErrorText(list, shown, r.texts);
    if (DgxMotion_ncaction_hw(record, ncSUBJECT_MESSAGE, ncACKNOWLEDGE) != 0) break;
  }
  const uint8_t status = dgx_trace_status(list);
  const uint16_t c = compose_answer(&s.objects.trace_info, [&](DgxXml& x) {
    x.raw("<DGX_Motion_ParTraceInfo");
    x.attr("ZkModName", s.trace_module[0] != 0 ? s.trace_module : "-");
    x.attr_f("TraceStatus", "%u", unsigned{status});
    x.attr_f("TraceError", "%u", s.error_record_count != 0 ? 1u : 0u);
    if (s.error_record_count == 0) {
      x.raw(" />");
      return;
    }
    x.raw(">");
    for (uint32_t i = 0; i < s.error_record_count; ++i) error_record(x, s.error_records[i], "");
    x.raw("</DGX_Motion_ParTraceInfo>");
  });
  if (c == 0) *answer = &s.objects.trace_info;
  return c;
}

uint16_t DgxMotionAction_GetBasicInfo(NcList* list, DgxMotionState& s, uint32_t ident,
                                      bool release, DgxAnswerSlot** answer) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return dgx_free_answer(&s.objects.basic_info);
  if (!list_exists(s)) return ncDGX_ERR_NO_LIST;
  const uint16_t e = dgx_free_answer(&s.objects.basic_info);
  if (e != 0) return e;
  uint32_t in_error = 0;
  for (uint32_t i = 0; i < s.objects.count; ++i) {
    const MOVIQAXIS_typ* a = axis_of(s.objects.entries[i]);
    if (a != nullptr && axis_byte(a, kAxErrorPending) != 0) ++in_error;
  }
  const uint8_t status = dgx_trace_status(list);
  const uint32_t count = s.objects.count;
  const uint16_t c = compose_answer(&s.objects.basic_info, [&](DgxXml& x) {
    x.raw("<DGX_Motion_BasicInfo");
    x.attr_f("ParTraceStatus", "%u", unsigned{status});
    x.attr("ParTraceZkModName", s.trace_module[0] != 0 ? s.trace_module : "-");
    x.attr_f("AxesConfigured", "%ld", static_cast<long>(count));
    x.attr_f("AxesInError", "%lu", static_cast<unsigned long>(in_error));
    x.raw(" />");
  });
  if (c == 0) *answer = &s.objects.basic_info;
  return c;
}

}  // namespace man
