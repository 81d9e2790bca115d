// The error-list blocks (see mc_zk_axis_error.h).
#include "mc_zk_axis_error.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_globals.h"
#include "mc_zk_cyclic.h"
#include "moviq/nc_msg_text.h"

namespace mc {

ncNET_GLOBAL* net_global_object() {
  if (IsGlobalPointerAvailable(12) == 0) return nullptr;
  return static_cast<ncNET_GLOBAL*>(globals().mc_list->net_global);
}

namespace {

// Upper limit for the steps run in one call, so that a chain of steps answering kNext always ends.
constexpr int kMaxPasses = 16;
constexpr uint16_t kMaxFormat = 3;
constexpr uint16_t kMainStateErrorstop = 4;
constexpr uint32_t kMessageTextIdle = 1;  // the manager's text service builds the text in its idle task

using MessageTextFn = void (*)(NcList* list, NcMsgTextRequest* request, uint32_t mode);

// Common end of a failed step for the two Enable blocks. It answers kNext, so the block's error
// step still runs in the same call.
McStep fail(uint16_t* error_id, uint8_t* error, uint16_t* state, uint16_t& event, uint16_t e) {
  *error_id = e;
  *error = 1;
  *state = 255;
  event = McTraceFbError;
  return McStep::kNext;
}

// The text-module name into the latched settings; false when it has no
// terminator within the characters a request holds (never cut).
bool latch_name(const char (&name)[16], McTextSettings* s) {
  const void* end = std::memchr(name, 0, mcTEXT_NAME_CHARS + 1);
  if (end == nullptr) return false;
  // The field is zeroed first because the copy below leaves the terminator out.
  std::memset(s->Name, 0, sizeof s->Name);
  std::memcpy(s->Name, name, static_cast<size_t>(static_cast<const char*>(end) - name));
  return true;
}

// A text request aimed at the latched buffer with its own length, so that
// the manager never writes past it.
void aim(NcMsgTextRequest* r, const McTextSettings& s) {
  // The element field may be shorter than Name, so the copy stops one byte early and the
  // terminator is set explicitly.
  r->format = s.Format;
  r->columns = s.Columns;
  static_assert(sizeof r->element <= sizeof s.Name);
  std::memcpy(r->element, s.Name, sizeof r->element - 1);
  r->element[sizeof r->element - 1] = 0;
  r->buffer_length = s.DataLength;
  r->buffer = s.DataAddress;
}

// A latched buffer is cleared with its latched length, and only once one
// was latched.
void clear_text(const McTextSettings& s) {
  // In the modes without text the latched settings stay zero, so this does nothing for them.
  if (s.DataAddress != nullptr && s.DataLength != 0) std::memset(s.DataAddress, 0, s.DataLength);
}

void show_record(McErrorView* view, const NcErrRecord& record) {
  view->par_id = record.par_id;
  view->error = record.error;
  view->info = record.info;
  view->reserved9[0] = view->reserved9[1] = view->reserved9[2] = 0;
  GetErrorType(view);
}

bool any_count(const NcErrSection& s) { return s.errors != 0 || s.warnings != 0 || s.fb_errors != 0; }

// ---- MC_ZK_ReadAxisError ----

using RAE = MC_ZK_ReadAxisError_typ;

// Drops the flags of a running block before the common failure handling sets the error, so Valid,
// Busy and RecordAvailable never show together with Error.
McStep rae_fail(RAE* p, uint16_t& event, uint16_t e) {
  p->ValidFlag = p->BusyFlag = p->RecordFlag = 0;
  return fail(&p->InternalErrorID, &p->ErrorFlag, &p->State, event, e);
}

// The mode combines two choices: 1 and 3 deliver the text, 0 and 2 only the record; 2 and 3 go on
// acknowledging after the first edge.
bool rae_text(const RAE* p) { return p->LatchedMode == 1 || p->LatchedMode == 3; }

// The block's object changed: a new value 0xFFFFFFFF is not taken as one.
bool rae_axis_changed(const RAE* p) {
  return p->Axis != p->LatchedAxis && p->Axis != mcAXIS_NET_GLOBAL;
}

// An axis is addressed by its own structure. The network-global object has none, so its action
// goes through its NC object header instead.
uint16_t rae_action(const RAE* p, uint16_t action) {
  if (p->LatchedAxis != mcAXIS_NET_GLOBAL) {
    return McNcaction(p->LatchedAxis, mcSUBJECT_ERROR, action, mcFB_ZK_READ_AXIS_ERROR);
  }
  ncNET_GLOBAL* g = net_global_object();
  NcObjRecord* header = g != nullptr ? g->head.nc_obj : nullptr;
  return McNcactionHeader(header, mcSUBJECT_ERROR, action, mcFB_ZK_READ_AXIS_ERROR);
}

void rae_counts(RAE* p) {
  const NcErrSection& s = *p->Section;
  p->FunctionBlockErrorCount = s.fb_errors;
  p->AxisErrorCount = s.errors;
  p->AxisWarningCount = s.warnings;
}

// The idle step clears the results of the last run on each pass, also while Enable is low; that is
// how the outputs fall after a stop. Once Enable is set, it checks the inputs and latches them,
// and the looking step follows in the same call.
McStep rae_idle(RAE* p, uint16_t& event) {
  p->ValidFlag = p->BusyFlag = p->ErrorFlag = p->RecordFlag = 0;
  p->InternalErrorID = 0;
  p->FunctionBlockErrorCount = p->AxisErrorCount = p->AxisWarningCount = 0;
  std::memset(&p->ErrorRecord, 0, sizeof p->ErrorRecord);
  std::memset(&p->Record, 0, sizeof p->Record);
  p->AckAll = 0;
  if (p->Enable == 0) return McStep::kWait;
  // Nothing of an earlier run stays latched: a failed start clears no buffer.
  std::memset(&p->Latched, 0, sizeof p->Latched);
  if (p->Axis == mcAXIS_NET_GLOBAL) {
    ncNET_GLOBAL* g = net_global_object();
    if (g == nullptr) return rae_fail(p, event, mcERR_GLOBAL_INIT);
    p->Section = &g->err;
  } else {
    uint16_t e = 0;
    if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) return rae_fail(p, event, e);
    // The later steps reach the error list only through Section, so they need not tell an axis
    // from the network-global object.
    p->Section = &p->Axis->err;
  }
  p->LatchedAxis = p->Axis;
  switch (p->Mode) {
    case 0:
    case 2:
      break;
    case 1:
    case 3: {
      if (p->DataAddress == nullptr) return rae_fail(p, event, mcERR_DATA_ADDRESS);
      if (p->DataLength == 0) return rae_fail(p, event, mcERR_DATA_LENGTH);
      if (p->Columns == 0 || p->Format > kMaxFormat) return rae_fail(p, event, mcERR_INVALID_INPUT);
      McTextSettings s{};
      if (!latch_name(p->DataObjectName, &s)) return rae_fail(p, event, mcERR_INVALID_INPUT);
      s.Format = p->Format;
      s.Columns = p->Columns;
      s.DataLength = p->DataLength;
      s.DataAddress = p->DataAddress;
      // The settings are gathered in a local and latched after the last check, so the error step
      // never finds a half-checked buffer to clear.
      p->Latched = s;
      break;
    }
    default:
      return rae_fail(p, event, mcERR_INVALID_INPUT);
  }
  p->LatchedMode = p->Mode;
  p->BusyFlag = 1;
  p->State = mcZRAE_LOOKING;
  event = McTraceFbExecuted;
  return McStep::kNext;
}

// Shows the counts and the displayed record for as long as Enable is set, and waits here while the
// list is empty. With an entry present, the record modes go straight on to the shown step, while
// the text modes first request the text.
McStep rae_looking(RAE* p, uint16_t& event) {
  p->ValidFlag = 1;
  rae_counts(p);
  show_record(&p->Record, p->Section->displayed);
  p->ErrorRecord = p->Record;
  if (!any_count(*p->Section)) {
    // The list is empty, so acknowledging without an edge ends here. The next entry needs a new
    // rising edge of Acknowledge.
    p->AckAll = 0;
    return McStep::kWait;
  }
  if (!rae_text(p)) {
    p->RecordFlag = 1;
    p->State = mcZRAE_SHOWN;
    return McStep::kNext;
  }
  // A buffer the application moved or resized is taken again, address and
  // length together.
  if (p->DataAddress != p->Latched.DataAddress || p->DataLength != p->Latched.DataLength) {
    p->Latched.DataAddress = p->DataAddress;
    p->Latched.DataLength = p->DataLength;
  }
  // The error section's one text request serves every block of the object:
  // it is aimed at this block's buffer with each request.
  aim(reinterpret_cast<NcMsgTextRequest*>(p->Section), p->Latched);
  const uint16_t r = rae_action(p, mcACTION_ERROR_TEXT);
  // The state is unchanged, so the next call aims the request afresh and sends it again.
  if (r == mcNC_RETRY) return McStep::kWait;
  if (r != 0) return rae_fail(p, event, mcERR_INVALID_INPUT);
  // Valid falls while the text is being built and returns together with RecordAvailable.
  p->ValidFlag = 0;
  p->State = mcZRAE_TEXT;
  return McStep::kWait;
}

// The manager answers in the error section itself. The three statuses handled here end the run
// with an error; otherwise a non-zero text_request counts as the finished text.
McStep rae_text_wait(RAE* p, uint16_t& event) {
  const NcErrSection& s = *p->Section;
  switch (s.text_status) {
    case ncMSG_NO_BUFFER:
      return rae_fail(p, event, mcERR_DATA_ADDRESS);
    case ncMSG_SHORT_BUFFER:
      return rae_fail(p, event, mcERR_DATA_LENGTH);
    case ncMSG_DIAGNOSTIC:
      return rae_fail(p, event, mcERR_NO_ERROR_TEXT);
    default:
      break;
  }
  if (s.text_request == 0) return McStep::kWait;
  p->ValidFlag = 1;
  p->RecordFlag = 1;
  p->State = mcZRAE_SHOWN;
  return McStep::kNext;
}

// Holds the shown record until it is acknowledged, by a rising edge of Acknowledge or, once AckAll
// is set, without one. Then it returns to the looking step for the next entry.
McStep rae_shown(RAE* p, uint16_t& event) {
  rae_counts(p);
  if (any_count(*p->Section)) {
    const bool edge = p->Acknowledge != 0 && p->AckLatch == 0;
    if (!edge && p->AckAll == 0) return McStep::kWait;
    const uint16_t r = rae_action(p, mcACTION_ACKNOWLEDGE);
    if (r == mcNC_RETRY) return McStep::kWait;  // the edge stays until it is served
    if (r != 0) return rae_fail(p, event, mcERR_INVALID_INPUT);
    // Latched only after the manager took the action. Acknowledge must fall before it can serve
    // another record.
    p->AckLatch = 1;
    // From the first edge on, modes 2 and 3 work through the remaining entries without further
    // edges, until the looking step finds the list empty.
    if (p->LatchedMode >= 2) p->AckAll = 1;
    p->ValidFlag = 0;
    p->RecordFlag = 0;
  }
  if (!rae_text(p)) {
    p->State = mcZRAE_LOOKING;
    return McStep::kWait;
  }
  // With text, the way back leads through the clearing step, so the old text is gone before the
  // next record is looked up.
  p->State = mcZRAE_CLEARING;
  return McStep::kNext;
}

// Idle, clearing and error look at Enable themselves and are served first. For the other states a
// fallen Enable, then a changed axis, takes precedence over the step's own work.
McStep rae_step(RAE* p, uint16_t& event) {
  switch (p->State) {
    case mcZRAE_IDLE:
      return rae_idle(p, event);
    case mcZRAE_CLEARING:
      clear_text(p->Latched);
      // With Enable still set, this is the passage from one text to the next; without it, the end
      // of the run.
      if (p->Enable != 0) {
        p->State = mcZRAE_LOOKING;
        return McStep::kWait;
      }
      p->State = mcZRAE_IDLE;
      return McStep::kNext;
    case mcZRAE_ERROR:
      // The error stays until Enable falls; the idle step then clears it in the same call.
      if (p->Enable != 0) return McStep::kWait;
      clear_text(p->Latched);
      p->State = mcZRAE_IDLE;
      return McStep::kNext;
    default:
      break;
  }
  if (p->Enable == 0) {
    p->State = mcZRAE_CLEARING;
    return McStep::kNext;
  }
  if (rae_axis_changed(p)) return rae_fail(p, event, mcERR_AXIS_CHANGED);
  switch (p->State) {
    case mcZRAE_LOOKING:
      return rae_looking(p, event);
    case mcZRAE_TEXT:
      return rae_text_wait(p, event);
    case mcZRAE_SHOWN:
      return rae_shown(p, event);
    default:
      return rae_fail(p, event, mcERR_INVALID_INPUT);
  }
}

// ---- MC_ZK_AxisErrorCollector ----

using AEC = MC_ZK_AxisErrorCollector_typ;

enum : uint16_t { kAecAxis = 10, kAecAll = 20 };

// Only ever sets flags, so the entries of several objects add up. The block function clears the
// flags before each call's collection.
void collect(AEC* p, const NcErrSection& s) {
  p->FunctionBlockError |= s.fb_errors != 0 ? 1 : 0;
  p->AxisError |= s.errors != 0 ? 1 : 0;
  p->AxisWarning |= s.warnings != 0 ? 1 : 0;
}

void collect_state(AEC* p, const McObj* obj) {
  // The high byte holds the main state: 0x0400 >> 8 is 4, the error stop.
  if ((obj->PLCopenAxisState >> 8) == kMainStateErrorstop) p->ErrorStop = 1;
}

// Every axis object of the library whose NC object the manager keeps in
// use, and the network-global object's error list.
void collect_all(AEC* p) {
  const McList* ml = globals().mc_list;
  // Each channel has two entries in mc_objs, so 3 channels give 6 objects. A missing list ends the
  // loop before its first pass.
  for (uint32_t i = 0; ml != nullptr && i < 2u * ml->channel_count; ++i) {
    const McObj* obj = &ml->mc_objs[i];
    const NcObjRecord* h = obj->nc_obj;
    // The header must be checked before its user pointer is read as an axis; objects without one,
    // or marked not usable, are left out.
    if (h == nullptr || h->user == nullptr || h->not_usable != 0) continue;
    collect(p, static_cast<const MOVIQAXIS_typ*>(h->user)->err);
    collect_state(p, obj);
  }
  if (const ncNET_GLOBAL* g = net_global_object(); g != nullptr) collect(p, g->err);
}

McStep aec_fail(AEC* p, uint16_t& event, uint16_t e) {
  p->ValidFlag = p->BusyFlag = 0;
  return fail(&p->InternalErrorID, &p->ErrorFlag, &p->State, event, e);
}

// State 0 checks the axis and chooses between one axis and all of them. The collecting step then
// runs in the same call, so the flags are already filled when Valid first shows.
McStep aec_step(AEC* p, uint16_t& event) {
  switch (p->State) {
    case 0: {
      p->ValidFlag = p->BusyFlag = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      if (p->Enable == 0) return McStep::kWait;
      if (p->Axis == mcAXIS_NET_GLOBAL) {
        if (net_global_object() == nullptr) return aec_fail(p, event, mcERR_GLOBAL_INIT);
        p->State = kAecAll;
      } else {
        uint16_t e = 0;
        if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) return aec_fail(p, event, e);
        p->State = kAecAxis;
      }
      // The latched value is what later calls compare Axis with; any change ends the run with an
      // error.
      p->LatchedAxis = p->Axis;
      p->ValidFlag = p->BusyFlag = 1;
      event = McTraceFbExecuted;
      return McStep::kNext;
    }
    case kAecAxis:
    case kAecAll:
      if (p->Enable == 0) {
        // State 0 follows in the same call and clears Valid and Busy.
        p->State = 0;
        return McStep::kNext;
      }
      // Also with all axes: the block keeps showing what it was started for.
      if (p->Axis != p->LatchedAxis) return aec_fail(p, event, mcERR_AXIS_CHANGED);
      if (p->State == kAecAll) {
        collect_all(p);
      } else {
        collect(p, p->LatchedAxis->err);
        if (const McObj* obj = mc_obj_of(p->LatchedAxis); obj != nullptr) collect_state(p, obj);
      }
      return McStep::kWait;
    default:
      if (p->Enable != 0) return McStep::kWait;
      p->State = 0;
      return McStep::kNext;
  }
}

// ---- MC_ZK_GetErrorText ----

using GET = MC_ZK_GetErrorText_typ;

enum : uint8_t { kGetIdle = 0, kGetLock = 10, kGetWait = 20, kGetDone = 30, kGetError = 255 };

// The token tells whether this block holds the shared text record. It is zeroed even when the
// record can no longer be reached, so that no stale token remains.
void release_record(GET* p) {
  if (p->RecordToken == 0) return;
  if (McList* ml = globals().mc_list; ml != nullptr && ml->msg_text != nullptr) {
    unlockMcObjMsgRecord(ml, p->RecordToken);
  }
  p->RecordToken = 0;
}

McStep get_fail(GET* p, uint16_t& event, uint16_t e) {
  // The shared record is given back on failure as well; otherwise other blocks would go on waiting
  // for it.
  release_record(p);
  p->BusyFlag = 0;
  p->InternalErrorID = e;
  p->ErrorFlag = 1;
  p->State = kGetError;
  event = McTraceFbError;
  return McStep::kNext;
}

McStep get_start(GET* p, uint16_t& event) {
  if (p->edge == 0) return McStep::kWait;
  p->edge = 0;
  p->ExecuteSeen = 1;
  p->DoneFlag = p->ErrorFlag = 0;
  p->InternalErrorID = 0;
  // Zeroed before the checks, because the end step clears whatever buffer is latched: a refused
  // start must not touch the buffer of an earlier run.
  std::memset(&p->Latched, 0, sizeof p->Latched);
  if (IsGlobalPointerAvailable(1) == 0) return get_fail(p, event, mcERR_GLOBAL_INIT);
  if (p->DataAddress == nullptr) return get_fail(p, event, mcERR_DATA_ADDRESS);
  if (p->DataLength == 0) return get_fail(p, event, mcERR_DATA_LENGTH);
  // A text-module name is required here, whereas MC_ZK_ReadAxisError also accepts an empty one.
  if (p->DataObjectName[0] == 0) return get_fail(p, event, mcERR_NO_DATA_OBJECT);
  McTextSettings s{};
  if (!latch_name(p->DataObjectName, &s)) return get_fail(p, event, mcERR_INVALID_INPUT);
  s.Format = p->Format;
  s.Columns = p->Columns;
  s.DataLength = p->DataLength;
  s.DataAddress = p->DataAddress;
  p->Latched = s;
  // The request points at this copy, so the application may change ErrorRecord while the text is
  // being built.
  p->LatchedRecord = p->ErrorRecord;
  p->BusyFlag = 1;
  p->State = kGetLock;
  return McStep::kNext;
}

McStep get_request(GET* p) {
  McList* ml = globals().mc_list;
  // The edge is left set, so get_start takes it at once and latches the inputs anew.
  if (p->edge != 0) {  // a new command before this one was handed over
    release_record(p);
    p->State = kGetIdle;
    return McStep::kNext;
  }
  if (lockMcObjMsgRecord(ml, &p->RecordToken) == 0) return McStep::kWait;
  NcMsgTextRequest* r = &ml->msg_text->request;
  aim(r, p->Latched);
  // This pointer leads into the block instance, which must therefore stay in place until the
  // answer has come. The latched view is read as an NcErrRecord, so both layouts have to agree.
  r->external = reinterpret_cast<const NcErrRecord*>(&p->LatchedRecord);
  // The call returns no result; the answer appears later in the request's status and lines. All
  // fields must therefore be set beforehand, and the record stays locked until get_wait has read
  // the answer.
  reinterpret_cast<MessageTextFn>(ml->msg_text->message_text_export)(globals().nc_list, r,
                                                                      kMessageTextIdle);
  p->State = kGetWait;
  return McStep::kNext;
}

McStep get_wait(GET* p, uint16_t& event) {
  const NcMsgTextRequest& r = globals().mc_list->msg_text->request;
  switch (r.status) {
    case ncMSG_NO_BUFFER:
      return get_fail(p, event, mcERR_DATA_ADDRESS);
    case ncMSG_SHORT_BUFFER:
      return get_fail(p, event, mcERR_DATA_LENGTH);
    case ncMSG_DIAGNOSTIC:
      return get_fail(p, event, mcERR_NO_ERROR_TEXT);
    default:
      break;
  }
  // No line yet and no failure status: the text is still being built.
  if (r.lines == 0) return McStep::kWait;
  // Released as soon as the text is complete, not when Execute falls, so a block that keeps
  // Execute set does not hold up the others.
  release_record(p);
  p->BusyFlag = 0;
  p->DoneFlag = 1;
  p->State = kGetDone;
  event = McTraceFbExecuted;
  return McStep::kWait;
}

McStep get_step(GET* p, uint16_t& event) {
  switch (p->State) {
    case kGetIdle:
      return get_start(p, event);
    case kGetLock:
      return get_request(p);
    case kGetWait:
      return get_wait(p, event);
    default:  // done or error: held until Execute falls
      release_record(p);
      if (p->Execute != 0) return McStep::kWait;
      // The text lasts only while Execute is set; the application has to use or copy it before it
      // lets Execute fall.
      clear_text(p->Latched);
      p->DoneFlag = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      p->edge = 0;
      p->State = kGetIdle;
      return McStep::kWait;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_ReadAxisError(MC_ZK_ReadAxisError_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // A disabled block returns early only once its outputs are low. Until then it still has to run,
  // so that the steps can clear the buffer and the flags.
  if (p->Enable == 0 && p->Valid == 0 && p->Busy == 0 && p->Error == 0 && p->RecordAvailable == 0) {
    return;
  }
  // Rearmed outside the steps, so a falling Acknowledge is noticed in every state.
  if (p->Acknowledge == 0) p->AckLatch = 0;
  uint16_t event = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (rae_step(p, event) == McStep::kWait) break;
  }
  // At most one trace entry per call. When a start fails later in the same call, the error
  // replaces the executed event.
  if (event != 0) {
    writeNetTraceInfo(event | (uint32_t{mcFB_ZK_READ_AXIS_ERROR} << 16), p->LatchedAxis,
                      p->InternalErrorID);
  }
  // With an error pending, the counts and the record are blanked, even if a step filled them
  // earlier in this call.
  if (p->InternalErrorID != 0) {
    p->FunctionBlockErrorCount = p->AxisErrorCount = p->AxisWarningCount = 0;
    std::memset(&p->ErrorRecord, 0, sizeof p->ErrorRecord);
  }
  // The outputs are copied after the last pass, so intermediate flags of the steps do not show.
  p->ErrorID = p->InternalErrorID;
  p->Valid = p->ValidFlag;
  p->Busy = p->BusyFlag;
  p->Error = p->ErrorFlag;
  p->RecordAvailable = p->RecordFlag;
}

extern "C" void MC_ZK_AxisErrorCollector(MC_ZK_AxisErrorCollector_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  if (p->Enable == 0 && p->Valid == 0 && p->Busy == 0 && p->Error == 0) return;
  // The flags are built anew in each call and not held: once an entry is gone from the list, its
  // flag is gone with the next call.
  p->FunctionBlockError = p->AxisError = p->AxisWarning = p->ErrorStop = 0;
  uint16_t event = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (aec_step(p, event) == McStep::kWait) break;
  }
  if (event != 0) {
    writeNetTraceInfo(event | (uint32_t{mcFB_AXIS_ERROR_COLLECTOR} << 16), p->LatchedAxis,
                      p->InternalErrorID);
  }
  // A step that fails may follow earlier collected flags, so they are blanked together with the
  // error.
  if (p->InternalErrorID != 0) {
    p->FunctionBlockError = p->AxisError = p->AxisWarning = p->ErrorStop = 0;
  }
  p->ErrorID = p->InternalErrorID;
  p->Valid = p->ValidFlag;
  p->Busy = p->BusyFlag;
  p->Error = p->ErrorFlag;
}

extern "C" void MC_ZK_GetErrorText(MC_ZK_GetErrorText_typ* p) {
  mc::run_own_states(p, mc::mcFB_GET_ERROR_TEXT, nullptr, mc::get_step);
}
