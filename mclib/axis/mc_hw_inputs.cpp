// MC_ZK_SetHardwareInputs (see mc_hw_inputs.h).
#include "mc_hw_inputs.h"

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

namespace {

using HWI = MC_ZK_SetHardwareInputs_typ;

constexpr uint16_t kActionWriteParId = 264;
constexpr uint16_t kWriteFailed = 0xFFFF;  // the answer of a refused write
// Upper bound on state changes within one call, so that a chain of kNext results cannot hold up
// the caller.
constexpr int kMaxPasses = 16;

// kNext runs the state now in State within the same call; kWait ends the call and leaves the rest
// to the next one.
enum class Pass : uint8_t { kWait, kNext };

struct Call {
  HWI* p;
  uint16_t event = 0;
};

void clear_flags(HWI* p) {
  p->ValidFlag = p->BusyFlag = p->ErrorFlag = p->WrittenFlag = 0;
  p->InternalErrorID = 0;
}

// Token 0 means no list lock is held, so this may be called from any state and more than once. The
// token is cleared even if the axis has no object.
void release_list(HWI* p) {
  if (p->ParListToken == 0) return;
  if (McObj* obj = mc_obj_of(p->LatchedAxis); obj != nullptr) {
    unlockMcObjParArray(obj, p->ParListToken);
  }
  p->ParListToken = 0;
}

// Through kNext, error_state runs in the same call and gives back a list lock that is still held.
Pass fail(Call& c, uint16_t error_id) {
  c.p->InternalErrorID = error_id;
  c.p->ErrorFlag = 1;
  c.p->State = mcHWI_ERROR;
  c.event = McTraceFbError;
  return Pass::kNext;
}

// The five inputs, each TRUE for any byte other than 0.
void inputs_of(const HWI* p, uint8_t out[5]) {
  const uint8_t in[5] = {p->ReferenceSwitch, p->PositiveLimitSwitch, p->NegativeLimitSwitch,
                         p->Trigger1, p->Trigger2};
  for (int i = 0; i < 5; ++i) out[i] = in[i] != 0 ? 1 : 0;
}

Pass start(Call& c) {
  HWI* p = c.p;
  if (p->Enable == 0) {
    p->EnableSeen = 0;
    clear_flags(p);
    return Pass::kWait;
  }
  p->EnableSeen = 1;
  clear_flags(p);
  uint16_t error_id = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) return fail(c, error_id);
  // Latched only after axisValid has accepted the input; later states work on this copy, not on
  // Axis.
  p->LatchedAxis = p->Axis;
  if (p->LatchedAxis->obj_type != ncAXIS) return fail(c, mcERR_AXIS_TYPE);
  p->BusyFlag = 1;
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  q.flags = mcCHK_STARTUP;
  // 0 means the check has no result yet. State stays idle, so the whole start runs again in the
  // next call, with Busy shown meanwhile.
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result != 0) return fail(c, q.result);
  p->ValidFlag = 1;
  // Five bits give at most 31, so 255 cannot be a real value. It makes the first watch send even
  // if all inputs are 0.
  p->ForceValue = mcFORCE_NOTHING_WRITTEN;
  p->State = mcHWI_WATCH;
  return Pass::kNext;
}

Pass watch(Call& c) {
  HWI* p = c.p;
  if (p->Enable == 0) {
    p->State = mcHWI_IDLE;
    return Pass::kNext;
  }
  // Ends the one call in which Written was shown.
  p->WrittenFlag = 0;
  uint8_t inputs[5];
  inputs_of(p, inputs);
  bool same = p->ForceValue != mcFORCE_NOTHING_WRITTEN;
  for (int i = 0; i < 5; ++i) same = same && inputs[i] == p->LastInputs[i];
  if (same) return Pass::kWait;
  uint8_t value = 0;
  for (int i = 0; i < 5; ++i) {
    p->LastInputs[i] = inputs[i];
    // Input i becomes bit i: PositiveLimitSwitch (i = 1) and Trigger1 (i = 3) give 2 | 8 = 10.
    value = static_cast<uint8_t>(value | (inputs[i] << i));
  }
  p->ForceValue = value;
  p->State = mcHWI_SEND;
  return Pass::kNext;
}

Pass send(Call& c) {
  HWI* p = c.p;
  if (p->Enable == 0) {  // nothing is sent once the block is disabled
    p->State = mcHWI_IDLE;
    return Pass::kNext;
  }
  MOVIQAXIS_typ* a = p->LatchedAxis;
  McObj* obj = mc_obj_of(a);
  // The list lock is held from here until wait has the answer. If it cannot be had, the state
  // stays and the next call tries again.
  if (!par_list_free(obj) || lockMcObjParArray(obj, &p->ParListToken) == 0) return Pass::kWait;
  a->request.par_id = mcPARID_DIN_FORCE_FUNCTION;
  // The request holds the address of ForceValue, so the value must not change while the write is
  // out; only watch and start assign it.
  a->request.data = &p->ForceValue;
  a->request.status = 0;  // the answer comes as the echoed ParID
  if (McNcaction(a, mcSUBJECT_READ_PARID, kActionWriteParId, mcFB_SET_HARDWARE_INPUTS) != 0) {
    release_list(p);
    return Pass::kWait;
  }
  p->State = mcHWI_WAIT;
  return Pass::kWait;
}

// Enable is not looked at here: a write already sent is followed to its answer, and watch then
// goes to idle.
Pass wait(Call& c) {
  HWI* p = c.p;
  const uint16_t answer = p->LatchedAxis->request.status;
  if (answer == kWriteFailed) {
    release_list(p);
    return fail(c, mcERR_DRIVE_ERRORSTOP);
  }
  if (answer != mcPARID_DIN_FORCE_FUNCTION) return Pass::kWait;
  release_list(p);
  p->WrittenFlag = 1;
  p->State = mcHWI_WATCH;
  return Pass::kWait;  // Written shows in this call
}

Pass error_state(Call& c) {
  HWI* p = c.p;
  release_list(p);
  if (p->Enable != 0) return Pass::kWait;
  clear_flags(p);
  p->State = mcHWI_IDLE;
  return Pass::kNext;
}

Pass step(Call& c) {
  switch (c.p->State) {
    case mcHWI_IDLE: return start(c);
    case mcHWI_WATCH: return watch(c);
    case mcHWI_SEND: return send(c);
    case mcHWI_WAIT: return wait(c);
    case mcHWI_ERROR: return error_state(c);
    default:
      release_list(c.p);
      clear_flags(c.p);
      c.p->State = mcHWI_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_SetHardwareInputs(MC_ZK_SetHardwareInputs_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // A disabled block is skipped only once Busy and Error are 0, so a write under way or an error
  // still gets the calls it needs to end.
  if (p->Enable == 0 && p->Busy == 0 && p->Error == 0) return;
  Call c{p};
  // Read before checkNWStatus, which gets the address of State. A block already in the error state
  // does not trace the error again.
  const uint8_t before = p->State;
  if (checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->BusyFlag, &p->ErrorFlag,
                    &p->InternalErrorID, &p->State, &p->ValidFlag) == 0 &&
      before != mcHWI_ERROR) {
    c.event = McTraceFbError;
  }
  p->Valid = p->Busy = p->Error = p->Written = 0;
  p->ErrorID = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  if (p->InternalErrorID != 0) {
    p->Error = p->ErrorFlag = 1;
    p->ValidFlag = p->BusyFlag = p->WrittenFlag = 0;
    p->ErrorID = p->InternalErrorID;
  } else {
    p->Valid = p->ValidFlag;
    p->Busy = p->BusyFlag;
    p->Error = p->ErrorFlag;
    p->Written = p->WrittenFlag;
  }
  if (c.event != 0) {
    trace_block_event(c.event, mcFB_SET_HARDWARE_INPUTS, p->LatchedAxis, p->InternalErrorID);
  }
}
