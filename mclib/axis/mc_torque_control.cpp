// MC_TorqueControl (see mc_torque.h).
#include <cstring>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_torque.h"
#include "mc_torque_values.h"
#include "mc_units.h"

namespace mc {

namespace {

using Instance = MC_TorqueControl_typ;
constexpr uint16_t kFb = mcFB_TORQUE_CONTROL;
constexpr uint8_t kStatusSize = 4;  // the drive's status ParID is a u32; the bits are in its low word
// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 16;

// kNext makes the loop in MC_TorqueControl run another step within the same call; kWait ends the
// call, and the next call goes on from the state then stored.
enum class Pass : uint8_t { kWait, kNext };

// One call of the block.
struct Call {
  Instance* p;
  uint16_t event = 0;  // traced at the end of the call
  bool ended_now = false;  // an error or an abort arose in this call
};

McObj* obj_of(const Call& c) { return mc_obj_of(c.p->LatchedAxis); }

void release_locks(Call& c) { release_torque_locks(c.p->LatchedAxis, &c.p->ParListToken, &c.p->CyclicToken); }

// The locks go back first, so a block that ends while a channel or list is pending does not keep
// them. State 255 still runs in the same call and clears Busy, Active and InTorque before the
// outputs are written.
Pass fail(Call& c, uint16_t error_id) {
  Instance* p = c.p;
  release_locks(c);
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->State = mcTQ_ERROR;
  c.event = McTraceFbError;
  c.ended_now = true;
  return Pass::kNext;
}

// Shares state 255 with fail(); only the flag differs, and InternalErrorID is left as it is, so
// the outputs show CommandAborted without Error when no error is stored.
Pass aborted(Call& c) {
  release_locks(c);
  c.p->AbortedFlag = 1;
  c.p->State = mcTQ_ERROR;
  c.event = McTraceFbAborted;
  c.ended_now = true;
  return Pass::kNext;
}

// MC_TorqueControl clears ExecuteSeen while Execute is FALSE, so an edge seen after the start
// means that Execute fell and rose again.
bool new_edge(const Instance* p) { return p->Execute != 0 && p->ExecuteSeen == 0; }

// ---- state 0 ----

Pass idle(Call& c) {
  Instance* p = c.p;
  p->ExecuteSeen = p->InTorqueFlag = p->AbortedFlag = p->ErrorFlag = 0;
  p->InternalErrorID = 0;
  p->ListNextState = 0;
  p->InTorqueHold = p->TorqueChanged = 0;
  if (p->Execute == 0) {
    p->BusyFlag = p->ActiveFlag = p->SpeedLimitFlag = 0;
    return Pass::kWait;
  }
  uint16_t error_id = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) return fail(c, error_id);
  // obj_of() looks the object up through LatchedAxis, so the axis has to be latched before the
  // object is fetched.
  p->LatchedAxis = p->Axis;
  McObj* obj = obj_of(c);
  if (obj == nullptr) return fail(c, mcERR_AXIS_INVALID);
  if (!torque_axis_admitted(p->LatchedAxis)) return fail(c, mcERR_AXIS_TYPE);
  invalidate_after_restart(obj, p->LatchedAxis);
  if (!torque_state_admitted(obj->PLCopenAxisState)) return fail(c, mcERR_AXIS_STATE);
  // A ramp below 0, a speed limit against the torque's direction, and
  // values that are not numbers are refused.
  if (!finite_input(p->Torque) || !finite_input(p->TorqueRamp) || !finite_input(p->Velocity) ||
      !finite_input(p->Acceleration) || p->TorqueRamp < 0.0f || p->Velocity < 0.0f) {
    return fail(c, mcERR_INVALID_INPUT);
  }
  p->LatchedTorque = p->Torque;
  p->LatchedRamp = p->TorqueRamp;
  p->LatchedSpeedLimit = p->Velocity;
  p->LatchedAcceleration = p->Acceleration;
  p->ExecuteSeen = 1;
  p->BusyFlag = 1;
  p->State = mcTQ_LATCHED;
  return Pass::kNext;
}

// ---- state 1 ----

Pass latched(Call& c) {
  Instance* p = c.p;
  // Execute fell and rose while the block was waiting: idle takes the new inputs. A fall alone
  // does not cancel the start.
  if (new_edge(p)) {
    p->State = mcTQ_IDLE;
    return Pass::kNext;
  }
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  q.flags = mcCHK_STARTUP | mcCHK_CONTROLLER_ON | mcCHK_HOMED;
  // 0 means that the check has no answer yet; the block stays in state 1 and asks again in the
  // next call. Only an answer with a non-zero result is an error.
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result != 0) return fail(c, q.result);
  McObj* obj = obj_of(c);
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  MotorScale s{};
  if (!motor_scale(obj, a, &s)) return fail(c, mcERR_GENERAL_INTERNAL);
  // The sign must turn before the speed limit takes its sign from it. This runs once per start,
  // because nothing below waits in state 1; a second pass would turn the torque back.
  if (inverse_count_direction(a)) p->LatchedTorque = -p->LatchedTorque;
  if (p->LatchedRamp == 0.0f) p->LatchedRamp = mcTQ_NO_RAMP;
  float limit = 0.0f;
  if (!to_motor(p->Velocity, s.user, &limit)) return fail(c, mcERR_INVALID_INPUT);
  // The limit carries the sign of the torque as sent: with a limit of 5 motor rev/s, a torque of
  // -2 Nm gives -5, which parameters() sends as the lower bound.
  p->LatchedSpeedLimit = p->LatchedTorque < 0.0f ? -limit : limit;
  p->LatchedAcceleration = limit_acceleration(obj, a, s, p->Acceleration);
  // Only announced here; the axis state itself changes in list_pending() once the list is done.
  // OwnerCount keeps the new command count, by which monitor() notices that another block has
  // commanded the axis.
  obj->pending_state = mcSTATE_TORQUE_CONTROL;
  obj->last_cmd_fb = kFb;
  ++obj->cmd_counter;
  p->OwnerCount = obj->cmd_counter;
  p->State = mcTQ_CHANNEL;
  return Pass::kNext;
}

// ---- states 6..8 ----

Pass channel(Call& c) {
  Instance* p = c.p;
  // The setup gets the addresses of the block's own fields, so progress through states 6..8, the
  // tokens and the error number are kept in the instance between calls.
  const TorqueChannel ch{p->LatchedAxis, mcPAR_TQ_STATUS, kStatusSize, &p->State, &p->InternalErrorID,
                         &p->BusyFlag, &p->ErrorFlag, &p->AbortedFlag, &p->CyclicToken,
                         &p->ParListToken, &p->ImageOffset, &p->SlotInfo, p->OwnerCount,
                         p->Execute, p->ExecuteSeen, 1};
  switch (torque_channel_setup(ch, kFb)) {
    case mcCYC_READY:
      p->State = mcTQ_PARAMETERS;
      return Pass::kNext;
    case mcCYC_RESTART:
      p->State = mcTQ_IDLE;
      return Pass::kNext;
    case mcCYC_REFUSED:
      return aborted(c);
    case mcCYC_ERROR:
      return fail(c, p->InternalErrorID);
    default:
      return Pass::kWait;
  }
}

// ---- state 30 ----

Pass parameters(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(c);
  MOVIQAXIS_typ* a = p->LatchedAxis;
  // Without the locks the block stays in state 30 and builds the list from scratch in the next
  // call.
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  MotorScale s{};
  motor_scale(obj, a, &s);  // checked when the values were latched
  ListBuild l{obj};
  decelerations_back(l, a);
  torque_u16(l, mcPAR_TQ_SET_PARID, mcPAR_TQ_SET_VALUE);
  torque_f32(l, mcPAR_TQ_RAMP, p->LatchedRamp);
  // The status word may still describe the previous torque, so InTorque is withdrawn. The counter
  // noted here lets running() tell when the drive's answer to the new value is due.
  if (torque_f32(l, mcPAR_TQ_SET_VALUE, p->LatchedTorque)) {
    p->InTorqueFlag = 0;
    p->TorqueChanged = 1;
    p->SentCount = cyclic_counter(obj);
  }
  // The block limits the speed in the direction of the torque, the axis's own limit the other one.
  // A torque of 3 Nm with a limit of 10 motor rev/s gives an upper bound of 10 and a lower bound
  // from v_neg.
  if (p->LatchedTorque >= 0.0f) {
    torque_f32(l, mcPAR_TQ_LOWER, -axis_f32(a, mcAX_LIMIT_VALUES.v_neg) * s.drive);
    torque_f32(l, mcPAR_TQ_UPPER, p->LatchedSpeedLimit);
  } else {
    torque_f32(l, mcPAR_TQ_UPPER, axis_f32(a, mcAX_LIMIT_VALUES.v_pos) * s.drive);
    torque_f32(l, mcPAR_TQ_LOWER, p->LatchedSpeedLimit);
  }
  torque_f32(l, mcPAR_TQ_LIMIT_RAMP, p->LatchedAcceleration);
  // The switch-on follows the values in the list, and is left out when the status word read in
  // this pass shows torque control already active, as after a new edge while running.
  if (p->ActiveFlag == 0) torque_command(l, mcTQ_CMD_ON);
  // Nothing to send, as when Execute rises again with unchanged values: no transfer is started, so
  // the locks are returned here.
  if (l.count == 0) {
    unlockMcObj(obj);
    release_locks(c);
    p->State = mcTQ_RUNNING;
    return Pass::kNext;
  }
  const uint16_t result = send_torque_list(a, l, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, kFb);
  list_handed_over(p, obj, result, mcTQ_PARAMETERS, mcTQ_RUNNING, mcTQ_LIST);
  return Pass::kWait;
}

// ---- state 200 ----

Pass list_pending(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(c);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& list = obj->par_list;
  Pass pass = Pass::kWait;
  if (list.done == 1) {
    p->State = static_cast<uint8_t>(p->ListNextState);
    release_locks(c);
    const uint16_t s = obj->PLCopenAxisState;
    // A stop or an error that arrived while the list was pending keeps its axis state; torque
    // control must not overwrite it.
    if (p->ListFromState == mcTQ_PARAMETERS && s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
      obj->PLCopenAxisState = mcSTATE_TORQUE_CONTROL;
      obj->owner_fb = kFb;
      obj->owner_counter = p->OwnerCount;
      obj->owner_failure = 0;
    }
    pass = Pass::kNext;
  } else if (list.error == 1) {
    // After a failed transfer the values held by the drive are uncertain, so the shadows must not
    // make a later start leave any of them out.
    invalidate_torque_shadows(obj);
    pass = fail(c, mcERR_PAR_LIST_TRANSFER);
  } else if (list.refused == 1) {
    pass = aborted(c);
  }
  unlockMcObj(obj);
  return pass;
}

// ---- state 100 ----

Pass running(Call& c) {
  Instance* p = c.p;
  if (new_edge(p)) {
    p->State = mcTQ_IDLE;  // the new inputs are taken; only changed values are sent
    return Pass::kNext;
  }
  const McObj* obj = obj_of(c);
  // InTorque stays FALSE until the answer to the new torque is due; then both marks are cleared
  // and the status bit decides below, in the same pass.
  if (p->TorqueChanged == 1) {
    p->InTorqueHold = 1;
    if (torque_response_due(obj, p->SentCount)) {
      p->TorqueChanged = 0;
      p->InTorqueHold = 0;
    } else {
      p->InTorqueFlag = 0;
    }
  } else {
    p->SentCount = cyclic_counter(obj);
    if (p->InTorqueHold == 1) p->InTorqueFlag = 0;
  }
  if (p->TorqueChanged == 0 && p->InTorqueHold == 0) {
    // With Execute FALSE, reaching the torque shows InTorque for one call: the hold set here
    // clears the flag in the next one, until idle resets the hold.
    const bool reached = (p->StatusWord & mcTQ_STATUS_REACHED) != 0;
    p->InTorqueFlag = reached ? 1 : 0;
    // Shown in this call, held FALSE afterwards.
    if (p->Execute == 0 && reached) p->InTorqueHold = 1;
  }
  p->BusyFlag = 1;
  p->SpeedLimitFlag = (p->StatusWord & mcTQ_STATUS_LIMIT) != 0 ? 1 : 0;
  p->ExecuteSeen = p->Execute;
  return Pass::kWait;
}

// ---- state 255 ----

Pass ended(Call& c) {
  Instance* p = c.p;
  release_locks(c);
  p->ExecuteSeen = p->InTorqueHold = 0;
  p->LatchedTorque = p->LatchedRamp = p->LatchedSpeedLimit = p->LatchedAcceleration = 0.0f;
  p->BusyFlag = p->ActiveFlag = p->SpeedLimitFlag = p->InTorqueFlag = 0;
  // An error or abort that arises with Execute already FALSE is kept for this call, so that the
  // outputs show it at least once; the next call clears it. While Execute stays TRUE, it remains
  // shown.
  if (p->Execute == 0 && !c.ended_now) {
    p->AbortedFlag = p->ErrorFlag = 0;
    p->InternalErrorID = 0;
    p->State = mcTQ_IDLE;
  }
  return Pass::kWait;
}

// ---- the state loop ----

bool reads_status(uint8_t s) { return s >= mcTQ_PARAMETERS && s <= mcTQ_LIST; }
// State 200 lies outside this range, so a lost axis or a controller switched off is noticed by
// monitor() only after the pending list has ended.
bool monitored(uint8_t s) { return s >= mcTQ_PARAMETERS && s <= mcTQ_RUNNING; }

// The checks at the top of a pass in the monitored steps: kNext when the
// step may run, kWait to end the call; an error or a lost axis has changed
// the state.
Pass monitor(Call& c) {
  Instance* p = c.p;
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  q.flags = mcCHK_CONTROLLER_ON;
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  const McObj* obj = obj_of(c);
  // Errorstop ends the block even when the check itself reports nothing; the check's own error
  // number takes precedence.
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    fail(c, q.result != 0 ? q.result : uint16_t{mcERR_CONTINUOUS_MOVE});
    return Pass::kWait;
  }
  if (q.result != 0) {
    fail(c, q.result);
    return Pass::kWait;
  }
  // For example, MC_Stop writes its own number into last_cmd_fb and a new count into cmd_counter,
  // and either difference ends this block as aborted.
  if (obj->last_cmd_fb != kFb || obj->cmd_counter != p->OwnerCount) {
    aborted(c);
    return Pass::kWait;
  }
  return Pass::kNext;
}

Pass step(Call& c) {
  Instance* p = c.p;
  const uint8_t s = p->State;
  if (reads_status(s)) {
    const McObj* obj = obj_of(c);
    p->StatusWord = obj != nullptr ? status_word(obj, p->ImageOffset) : 0;
    p->ActiveFlag = (p->StatusWord & mcTQ_STATUS_ACTIVE) != 0 ? 1 : 0;
  }
  // monitor() returns kWait for two reasons: a changed state means an error or abort that state
  // 255 must still handle in this call, an unchanged one that the check has no answer yet.
  if (monitored(s) && monitor(c) == Pass::kWait) return p->State != s ? Pass::kNext : Pass::kWait;
  switch (s) {
    case mcTQ_IDLE: return idle(c);
    case mcTQ_LATCHED: return latched(c);
    case mcTQ_CHANNEL:
    case mcTQ_CHANNEL + 1:
    case mcTQ_CHANNEL + 2: return channel(c);
    case mcTQ_PARAMETERS: return parameters(c);
    case mcTQ_LIST: return list_pending(c);
    case mcTQ_RUNNING: return running(c);
    case mcTQ_ERROR: return ended(c);
    default:
      // A state the block never sets: it starts again from idle.
      release_locks(c);
      p->State = mcTQ_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_TorqueControl(MC_TorqueControl_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // Reads the outputs of the previous call, so it must come before they are cleared. A block still
  // running with Execute FALSE has Busy set and goes on.
  if (p->Execute == 0 && p->Busy == 0 && p->CommandAborted == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->ErrorID = 0;
  p->InTorque = p->Busy = p->Active = p->CommandAborted = p->Error = p->InVelocityLimit = 0;
  Call c{p};
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  // Skipped after an abort, so that a network error found in the same call does not replace it.
  if (p->AbortedFlag == 0 &&
      checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->BusyFlag, &p->ErrorFlag, &p->InternalErrorID,
                    &p->State, &p->ActiveFlag) == 0) {
    release_locks(c);
    c.event = McTraceFbError;
  }
  if (c.event != 0) trace_torque_event(c.event, kFb, p->LatchedAxis, p->InternalErrorID);
  // With an error stored, InTorque, Busy, Active and InVelocityLimit stay at the FALSE set at the
  // top of the call.
  if (p->InternalErrorID != 0) {
    p->Error = 1;
    p->ErrorID = p->InternalErrorID;
    p->CommandAborted = p->AbortedFlag;
  } else if (p->AbortedFlag != 0) {
    p->CommandAborted = 1;
  } else {
    p->InTorque = p->InTorqueFlag;
    p->Busy = p->BusyFlag;
    p->Active = p->ActiveFlag;
    p->InVelocityLimit = p->SpeedLimitFlag;
    p->Error = p->ErrorFlag;
  }
}
