// MC_ZK_TorqueControl, ErrorInputsValid and SpeedLimitCalculation (see
// mc_torque.h).
#include <cmath>
#include <cstring>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_torque.h"
#include "mc_torque_values.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Instance = MC_ZK_TorqueControl_typ;
// Written to last_cmd_fb and owner_fb of the axis object. Together with the command counter it
// tells this block's command from one that came later.
constexpr uint16_t kFb = mcFB_ZK_TORQUE_CONTROL;
constexpr uint16_t kStateHoming = 768;
constexpr float kMinWindow = 1.1920929e-7f;  // 2^-23
// The bound also keeps the microsecond value in range: 3600 s times 1000000 is 3.6e9, still below
// the 4294967295 that 32 unsigned bits can hold.
constexpr float kMaxTimeLimit = 3600.0f;     // s
constexpr float kUsPerSecond = 1000000.0f;
constexpr float kSqrt2 = 1.41421356f;
constexpr uint16_t kEventArmed = 1;
constexpr uint16_t kEventOff = 0;
// Bounds the steps run in one call, so states that keep answering kNext cannot hold up the cycle.
// Whatever is left goes on in the next call.
constexpr int kMaxPasses = 16;

// The drive's BIT block packs the torque control status (bits 0..2) and
// the event start's armed word (bit 8) into one cyclic word.
enum BitBlockParameter : uint8_t {
  kBitMode = 0,
  kBitOperandA1 = 1,
  kBitOperandA2 = 2,
  kBitOperandB1 = 9,
  kBitOperandB2 = 10,
  kBitInput1 = 17,
  kBitInput2 = 18,
  kBitResultU16 = 26,
};
// With status 5 and armed word 1 the result is (5 AND 7) << 0 OR (1 AND 1) << 8 = 0x105. step()
// takes the status bits from the low byte and puts the high byte, here 1, into StatusHigh.
constexpr uint16_t kBitModePack = 4;  // (in1 AND a1) << b1 OR (in2 AND a2) << b2
constexpr uint16_t kParEventStatus = 1020;
constexpr uint32_t kStatusBits = 0x7;
constexpr uint32_t kArmedBit = 0x1;
constexpr uint32_t kArmedShift = 8;

// kNext runs the step of the state now in State within the same call; kWait ends the call and
// leaves the state for the next cycle.
enum class Pass : uint8_t { kWait, kNext };

// Lives for one call of the block. The steps only note an event here; it is traced once after the
// loop, when InternalErrorID has its final value.
struct Call {
  Instance* p;
  uint16_t event = 0;
  bool ended_now = false;  // an error or an abort arose in this call
};

McObj* obj_of(const Instance* p) { return mc_obj_of(p->LatchedAxis); }

void release_locks(Instance* p) { release_torque_locks(p->LatchedAxis, &p->ParListToken, &p->CyclicToken); }

// The block owns the axis in torque control: prepared (the drive may start
// on an event) or running.
bool owns_torque_control(const Instance* p) {
  // The owner entry alone is not enough: as soon as another command raises cmd_counter, the last
  // comparison fails and the block no longer counts as the owner, even if the axis state has not
  // changed yet.
  const McObj* obj = obj_of(p);
  return obj != nullptr && obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL && obj->owner_fb == kFb &&
         obj->owner_counter == p->OwnerCount && obj->last_cmd_fb == kFb && obj->cmd_counter == p->OwnerCount;
}

// Torque control is in force in the drive, or the block has prepared it:
// an error is then parked until torque control has been switched off.
bool in_force(const Instance* p) { return p->ActiveFlag == 1 || owns_torque_control(p); }

// Stores an error in one of two ways. With torque control in force it is parked in PendingErrorID
// and the switch-off comes first; hand_back() publishes it afterwards. Otherwise the block goes to
// the error state at once. The locks go back in both cases, because the switch-off takes the list
// lock anew.
void store_refusal(Instance* p, uint16_t error_id) {
  release_locks(p);
  if (in_force(p)) {
    // The first error is kept; a later one that arises on the way to the switch-off does not
    // replace it.
    if (p->PendingErrorID == 0) p->PendingErrorID = error_id;
    p->State = mcZTQ_SWITCH_OFF;
    return;
  }
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->BusyFlag = 0;
  p->State = mcZTQ_ERROR;
}

// After a refusal was stored: the error state is traced in this call.
Pass refused_now(Call& c) {
  // A parked error is not traced here. It gets its event from fail() once hand_back() publishes
  // it, so it appears in the trace once.
  if (c.p->State == mcZTQ_ERROR) {
    c.event = McTraceFbError;
    c.ended_now = true;
  }
  return Pass::kNext;
}

Pass refuse(Call& c, uint16_t error_id) {
  store_refusal(c.p, error_id);
  return refused_now(c);
}

// Unlike refuse(), this goes to the error state without a switch-off. It is for errors before the
// block has prepared anything, in error stop, or after the switch-off has been tried.
Pass fail(Call& c, uint16_t error_id) {
  Instance* p = c.p;
  release_locks(p);
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->BusyFlag = 0;
  p->State = mcZTQ_ERROR;
  c.event = McTraceFbError;
  c.ended_now = true;
  return Pass::kNext;
}

// The default state and mcZTQ_ABORTED are both served by ended(); the AbortedFlag, not the state,
// makes the block report an abort.
Pass aborted(Call& c, uint8_t state = mcZTQ_ERROR) {
  Instance* p = c.p;
  release_locks(p);
  p->AbortedFlag = 1;
  p->BusyFlag = 0;
  p->State = state;
  c.event = McTraceFbAborted;
  c.ended_now = true;
  return Pass::kNext;
}

// Sends nothing to the drive. Because kNext is returned, idle() runs in the same call and clears
// the flags.
Pass disabled(Call& c) {
  release_locks(c.p);
  c.p->State = mcZTQ_IDLE;
  return Pass::kNext;
}

// The handshake of a command: the block's FB number and the new command
// counter, the pending state torque control.
void start_command(Instance* p, McObj* obj) {
  // The counter is raised before it is copied, so OwnerCount names exactly this command. Any
  // command after it makes command_still_ours() false. The caller must hold back until its list
  // has been accepted or is not needed, or a retry would count twice.
  obj->pending_state = mcSTATE_TORQUE_CONTROL;
  obj->last_cmd_fb = kFb;
  ++obj->cmd_counter;
  p->OwnerCount = obj->cmd_counter;
}

bool command_still_ours(const Instance* p, const McObj* obj) {
  return obj->last_cmd_fb == kFb && obj->cmd_counter == p->OwnerCount;
}

void take_ownership(Instance* p, McObj* obj) {
  obj->PLCopenAxisState = mcSTATE_TORQUE_CONTROL;
  obj->owner_fb = kFb;
  obj->owner_counter = p->OwnerCount;
  obj->owner_failure = 0;
}

// The inputs' error, 0 when they are acceptable.
uint16_t input_error(const Instance* p) {
  const uint16_t m = p->Mode;
  const bool axis_limits = (m & mcTQ_MODE_AXIS_LIMITS) != 0;
  // Tested before the ranges, because every ordered comparison with a NaN is false and "less than
  // 0" would let one through.
  if (!finite_input(p->Torque) || !finite_input(p->TorqueRamp) || !finite_input(p->Acceleration) ||
      !finite_input(p->TimeLimit)) {
    return mcERR_INVALID_INPUT;
  }
  // With the axis's own limits the two speed inputs are not used, so their contents do not matter.
  if (!axis_limits && (!finite_input(p->SpeedLimitMax) || !finite_input(p->SpeedLimitMin))) {
    return mcERR_INVALID_INPUT;
  }
  if (p->TorqueRamp < 0.0f) return mcERR_INVALID_INPUT;
  // Written as a negated comparison so that a NaN difference is refused as well. Equal limits are
  // refused too, since their difference of 0 is below kMinWindow.
  if (!axis_limits && !(p->SpeedLimitMax - p->SpeedLimitMin >= kMinWindow)) return mcERR_INVALID_INPUT;
  if (m > mcTQ_MODE_ALL) return mcERR_INVALID_INPUT;
  if (p->TimeLimit > kMaxTimeLimit || p->TimeLimit < 0.0f) return mcERR_INVALID_INPUT;
  // Narrowing works on the latched window, and with the axis's own limits no window is latched.
  if (axis_limits && (m & mcTQ_MODE_NARROW) != 0) return mcERR_INVALID_INPUT;
  // Narrowing cannot be added by a new InitData edge: the torque constant it needs is read in
  // state 10, and a re-initialisation goes straight to the parameters step.
  if (p->InitDataSeen == 1 && (m & mcTQ_MODE_NARROW) != 0 && (p->LatchedMode & mcTQ_MODE_NARROW) == 0) {
    return mcERR_INPUT_CHANGED;
  }
  return 0;
}

// The inputs latched in motor units; 0, or the error.
uint16_t latch_inputs(Instance* p) {
  // Runs at enable and again on each InitData edge. The later steps work from the latched values,
  // so a changed input has no effect until the next edge.
  const McObj* obj = obj_of(p);
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  MotorScale s{};
  if (!motor_scale(obj, a, &s)) return mcERR_GENERAL_INTERNAL;
  // Both stay 0 with the axis's own limits; window() then takes the limits from the axis instead.
  float max = 0.0f;
  float min = 0.0f;
  if ((p->Mode & mcTQ_MODE_AXIS_LIMITS) == 0 &&
      (!to_motor(p->SpeedLimitMax, s.user, &max) || !to_motor(p->SpeedLimitMin, s.user, &min))) {
    return mcERR_INVALID_INPUT;
  }
  p->LatchedTorque = p->Torque;
  p->LatchedSpeedMax = max;
  p->LatchedSpeedMin = min;
  // With an inverse count direction the window is mirrored, so the limits change places as well as
  // sign: -100..500 becomes -500..100, and the lower limit stays below the upper one.
  if (inverse_count_direction(a)) {
    p->LatchedTorque = -p->Torque;
    p->LatchedSpeedMax = -min;
    p->LatchedSpeedMin = -max;
  }
  p->LatchedAcceleration = limit_acceleration(obj, a, s, p->Acceleration);
  p->LatchedMode = p->Mode;
  p->LatchedRamp = p->TorqueRamp == 0.0f ? mcTQ_NO_RAMP : p->TorqueRamp;
  p->LatchedTorqueParID = p->TorqueParID;
  p->TimeLimitUs = f32_to_u32(p->TimeLimit * kUsPerSecond);
  p->LatchedEventParID = p->EventParID;
  // The window is fresh again, so SpeedLimitCalculation() has to narrow it once more before it is
  // sent.
  p->Narrowed = 0;
  return 0;
}

// The deceleration the position controller takes over with: the latched
// acceleration in drive units.
float latched_deceleration(const Instance* p) {
  // An acceleration of 0, or a scale that cannot be had, falls back to the axis's own d_pos limit,
  // so a switch-off has a deceleration to send.
  MotorScale s{};
  if (p->LatchedAcceleration > 0.0f && motor_scale(obj_of(p), p->LatchedAxis, &s)) {
    return motor_to_drive(p->LatchedAcceleration, s);
  }
  return axis_f32(p->LatchedAxis, mcAX_LIMIT_VALUES.d_pos);
}

// The checks of the steps 10, 20 and 30: kNext to go on; otherwise the
// block has left the step.
Pass admitted(Call& c) {
  // On kWait the state has already been changed, so the callers return kNext to let the new state
  // run in this call.
  const McObj* obj = obj_of(c.p);
  if (c.p->LatchedAxis->obj_type == ncAXIS && obj->enabled == 0) {
    refuse(c, mcERR_MOVE_NOT_ALLOWED);
    return Pass::kWait;
  }
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_STOPPING || s == mcSTATE_DISABLED || s == kStateHoming) {
    aborted(c, mcZTQ_ABORTED);
    return Pass::kWait;
  }
  return Pass::kNext;
}

// ---- state 0 ----

Pass idle(Call& c) {
  // Clears what an earlier run left behind on each pass through idle, also while Enable is 0. Then
  // it checks axis, inputs and axis state in that order, and only latches the inputs when all of
  // them pass.
  Instance* p = c.p;
  p->EnableSeen = p->InitDataSeen = p->StartSeen = 0;
  p->InTorqueFlag = p->BusyFlag = p->ActiveFlag = p->SpeedLimitFlag = 0;
  p->InitDoneFlag = p->ReadyFlag = p->TorqueChanged = p->Narrowed = 0;
  p->ListNextState = 0;
  p->LimitStart = 0;
  p->PendingErrorID = 0;
  if (p->Enable == 0) return Pass::kWait;
  uint16_t error_id = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) return fail(c, error_id);
  p->LatchedAxis = p->Axis;
  p->BusyFlag = 1;
  McObj* obj = obj_of(p);
  if (obj == nullptr) return fail(c, mcERR_AXIS_INVALID);
  if (!torque_axis_admitted(p->LatchedAxis)) return fail(c, mcERR_AXIS_TYPE);
  invalidate_after_restart(obj, p->LatchedAxis);
  if (ErrorInputsValid(p) != 0) return refused_now(c);
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  // The homing check is dropped when the mode allows torque control without homing.
  q.flags = mcCHK_STARTUP | mcCHK_CONTROLLER_ON | ((p->Mode & mcTQ_MODE_NO_HOMING) != 0 ? 0u : uint32_t{mcCHK_HOMED});
  // The check is not finished yet. The state stays idle, so the whole sequence is run again next
  // cycle.
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result != 0) return fail(c, q.result);
  if (!torque_state_admitted(obj->PLCopenAxisState)) return fail(c, mcERR_AXIS_STATE);
  if (const uint16_t e = latch_inputs(p); e != 0) return fail(c, e);
  p->EnableSeen = 1;
  // A Start that is already set at enable counts as the edge. parameters() then puts the start
  // command into the same list as the set values, without a pass through state 90.
  p->StartSeen = p->Start != 0 ? 1 : 0;
  p->State = mcZTQ_TORQUE_CONSTANT;
  return Pass::kNext;
}

// ---- state 10 ----

Pass torque_constant(Call& c) {
  Instance* p = c.p;
  if (p->Enable == 0) return disabled(c);
  // The constant is only needed to narrow the window; without that mode the drive is not asked for
  // it.
  if ((p->LatchedMode & mcTQ_MODE_NARROW) == 0) {
    p->State = mcZTQ_BIT_BLOCK;
    return Pass::kNext;
  }
  if (admitted(c) == Pass::kWait) return Pass::kNext;
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  const McReadRequest read{mcPAR_TORQUE_CONSTANT, &p->TorqueConstant};
  const uint16_t result = send_read_list(p->LatchedAxis, obj, &read, 1, kFb);
  list_handed_over(p, obj, result, mcZTQ_TORQUE_CONSTANT, mcZTQ_BIT_BLOCK, mcZTQ_LIST);
  return Pass::kWait;
}

// ---- state 20 ----

void bit_block_list(ListBuild& l, uint8_t slot) {
  // Creates the BIT block first, then sets inputs and operands, and sets the mode last, when
  // everything the mode works on is in place.
  auto u16 = [&](uint8_t parameter, uint16_t v) { l.command(VklParID(mcVKL_BIT, slot, parameter), &v, sizeof v); };
  auto u32 = [&](uint8_t parameter, uint32_t v) { l.command(VklParID(mcVKL_BIT, slot, parameter), &v, sizeof v); };
  const uint16_t create = VklParID(mcVKL_BIT, slot, kBitMode);
  l.command(mcPARID_FB_CREATE, &create, sizeof create);
  u16(kBitInput1, mcPAR_TQ_STATUS);
  u16(kBitInput2, kParEventStatus);
  u32(kBitOperandA1, kStatusBits);
  u32(kBitOperandA2, kArmedBit);
  u32(kBitOperandB1, 0);
  u32(kBitOperandB2, kArmedShift);
  u16(kBitMode, kBitModePack);
}

// Finds or allocates a BIT block and has the drive create it when that has not been done. The
// command is counted here, on both paths, so the channel setup already has a valid OwnerCount.
Pass bit_block(Call& c) {
  Instance* p = c.p;
  if (p->Enable == 0) return disabled(c);
  if (admitted(c) == Pass::kWait) return Pass::kNext;
  McObj* obj = obj_of(p);
  MOVIQAXIS_typ* a = p->LatchedAxis;
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  // This lock is taken inside the object lock. If it is not free, the object and list locks go
  // back too, and the step starts again next cycle.
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  uint8_t slot = 0;
  const uint16_t e = VklFindAlloc(nullptr, a, kFb, mcVKL_BIT, 1, &slot);
  VklResourceTable table{};
  // Read while the resource lock is held. The slot may only be used as an index when the
  // allocation returned no error, hence the order of the conditions.
  const bool created =
      e == 0 && SelectVklResource(a, mcVKL_BIT, &table) == 0 && table.owners->created[slot] != 0;
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    unlockMcObj(obj);
    return refuse(c, e);
  }
  p->BitBlockSlot = slot;
  if (created) {
    unlockMcObj(obj);
    release_locks(p);
    start_command(p, obj);
    p->State = mcZTQ_CHANNEL;
    return Pass::kNext;
  }
  ListBuild l{obj};
  bit_block_list(l, slot);
  const uint16_t result = send_torque_list(a, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_MOVEMENT, kFb);
  // Only a list that was handed over starts the command. Otherwise this step runs again and would
  // raise the command counter a second time.
  if (!list_handed_over(p, obj, result, mcZTQ_BIT_BLOCK, mcZTQ_CHANNEL, mcZTQ_LIST)) return Pass::kWait;
  start_command(p, obj);
  return Pass::kWait;
}

// ---- states 6..8 ----

Pass channel(Call& c) {
  // Serves three consecutive states. torque_channel_setup() gets the addresses of the state, the
  // flags and the lock tokens, so it can move the block on itself; only its final results are
  // turned into a transition here.
  Instance* p = c.p;
  const auto slot = static_cast<uint8_t>(p->BitBlockSlot);
  const TorqueChannel ch{p->LatchedAxis,   VklParID(mcVKL_BIT, slot, kBitResultU16), 2,
                         &p->State,        &p->InternalErrorID,
                         &p->BusyFlag,     &p->ErrorFlag,
                         &p->AbortedFlag,  &p->CyclicToken,
                         &p->ParListToken, &p->ImageOffset,
                         &p->SlotInfo,     p->OwnerCount,
                         0,                1,
                         p->Enable};
  switch (torque_channel_setup(ch, kFb)) {
    case mcCYC_READY:
      p->State = mcZTQ_PARAMETERS;
      return Pass::kNext;
    case mcCYC_RELEASED:
      return disabled(c);
    case mcCYC_REFUSED:
      return aborted(c);
    case mcCYC_ERROR:
      return fail(c, p->InternalErrorID);
    default:
      return Pass::kWait;
  }
}

// ---- state 30 ----

// The window entries: the axis's own limits, or the latched window in the
// order that never lets the drive see a lower limit above the upper one
// (the drive ignores a write that would cross them).
void window(ListBuild& l, const Instance* p, const MotorScale& s) {
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  if ((p->LatchedMode & mcTQ_MODE_AXIS_LIMITS) != 0) {
    torque_f32(l, mcPAR_TQ_UPPER, axis_f32(a, mcAX_LIMIT_VALUES.v_pos) * s.drive);
    // v_neg is negated, so the axis limit is a magnitude while the drive expects a signed lower
    // limit.
    torque_f32(l, mcPAR_TQ_LOWER, -axis_f32(a, mcAX_LIMIT_VALUES.v_neg) * s.drive);
    return;
  }
  const TorqueShadows& sh = l.obj->torque_shadow;
  // Example with 100..500 in the drive: for 600..900 the new lower limit exceeds the old upper
  // one, so the upper limit goes first. For -300..50 neither condition holds, and the lower limit
  // goes first. If the windows overlap, either order works.
  if (p->LatchedSpeedMin > sh.upper_limit || p->LatchedSpeedMax > sh.lower_limit) {
    torque_f32(l, mcPAR_TQ_UPPER, p->LatchedSpeedMax);
    torque_f32(l, mcPAR_TQ_LOWER, p->LatchedSpeedMin);
  } else {
    torque_f32(l, mcPAR_TQ_LOWER, p->LatchedSpeedMin);
    torque_f32(l, mcPAR_TQ_UPPER, p->LatchedSpeedMax);
  }
}

// Runs for the first preparation and for each re-initialisation. The list is built from the
// latched values, and when it is done the block owns the axis in torque control.
Pass parameters(Call& c) {
  Instance* p = c.p;
  if (p->Enable == 0) return disabled(c);
  // This step can run several times while it waits for the list lock. The Narrowed flag keeps the
  // window from shrinking again on each try.
  if (SpeedLimitCalculation(p) != 0) return refused_now(c);
  if (admitted(c) == Pass::kWait) return Pass::kNext;
  McObj* obj = obj_of(p);
  MOVIQAXIS_typ* a = p->LatchedAxis;
  MotorScale s{};
  if (!motor_scale(obj, a, &s)) return refuse(c, mcERR_GENERAL_INTERNAL);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  // Torque control that runs already (another block's) is switched off first.
  const bool switch_off = obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL && p->InitDataSeen == 0 && p->StartSeen == 0;
  if (switch_off) {
    decelerations(l, latched_deceleration(p));
    torque_command(l, mcTQ_CMD_OFF);
  }
  // With a parameter given, the drive takes its set torque from that parameter. Otherwise the
  // source is set back to the fixed set value, which is then written.
  if (p->LatchedTorqueParID != 0) {
    torque_u16(l, mcPAR_TQ_SET_PARID, p->LatchedTorqueParID);
  } else {
    torque_u16(l, mcPAR_TQ_SET_PARID, mcPAR_TQ_SET_VALUE);
    // A new torque in a re-initialisation makes the reached bit in the status outdated. The flag
    // drops, and the cyclic count is noted so that in_torque_gate() can wait for an answer to the
    // new value.
    if (torque_f32(l, mcPAR_TQ_SET_VALUE, p->LatchedTorque) && p->InitDataSeen == 1) {
      p->TorqueChanged = 1;
      p->InTorqueFlag = 0;
      p->SentCount = cyclic_counter(obj);
    }
  }
  torque_f32(l, mcPAR_TQ_RAMP, p->LatchedRamp);
  window(l, p, s);
  torque_f32(l, mcPAR_TQ_LIMIT_RAMP, p->LatchedAcceleration);
  // After a switch-off the decelerations are sent back even where their
  // shadows still hold them: the list has just changed them.
  decelerations_back(l, a, switch_off ? 1 : 0);
  if (p->LatchedEventParID != 0) {
    torque_u16(l, obj->par_id_table[mcROLE_EVENT_PARID], p->LatchedEventParID);
    torque_u16(l, obj->par_id_table[mcROLE_EVENT_COMMAND], mcPAR_TQ_COMMAND);
    // Arming comes after the event's parameter and command have been entered, so the event already
    // knows what to trigger.
    l.command(obj->par_id_table[mcROLE_EVENT_MODE], &kEventArmed, sizeof kEventArmed);
  }
  // A re-initialisation of running torque control changes values only; it does not repeat the
  // start.
  if (p->ActiveFlag == 0 && p->StartSeen == 1) torque_command(l, mcTQ_CMD_ON);
  // With nothing to send there is no list to wait for, so the work that list_done() does for this
  // step is done here and the block goes on in the same call.
  if (l.count == 0) {
    take_ownership(p, obj);
    unlockMcObj(obj);
    release_locks(p);
    if (p->InitDataSeen == 1) p->InitDoneFlag = 1;
    p->State = mcZTQ_PREPARED;
    return Pass::kNext;
  }
  const uint16_t result = send_torque_list(a, l, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, kFb);
  list_handed_over(p, obj, result, mcZTQ_PARAMETERS, mcZTQ_PREPARED, mcZTQ_LIST);
  return Pass::kWait;
}

// ---- state 90 ----

Pass start(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(p);
  // Another block may have commanded the axis since the preparation; then nothing is sent and the
  // block reports an abort.
  if (!command_still_ours(p, obj)) return aborted(c);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  torque_command(l, mcTQ_CMD_ON);
  decelerations_back(l, p->LatchedAxis);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, kFb);
  list_handed_over(p, obj, result, mcZTQ_START, mcZTQ_PREPARED, mcZTQ_LIST);
  return Pass::kWait;
}

// ---- state 100 ----

void in_torque_gate(Instance* p, const McObj* obj) {
  // After a changed torque InTorque stays 0 until the response is due. Clearing TorqueChanged does
  // not set it yet: the reached bit is looked at from the next call on.
  if (p->TorqueChanged == 1) {
    p->InTorqueFlag = 0;
    if (torque_response_due(obj, p->SentCount)) p->TorqueChanged = 0;
    return;
  }
  p->SentCount = cyclic_counter(obj);
  p->InTorqueFlag = (p->StatusWord & mcTQ_STATUS_REACHED) != 0 ? 1 : 0;
}

// Running at a speed limit longer than the time limit: true when the
// limit ran out.
bool time_limit_over(Instance* p) {
  // Each cycle away from the speed limit resets the start time, so only an unbroken stay at the
  // limit counts.
  if ((p->LatchedMode & mcTQ_MODE_TIME_LIMIT) == 0 || p->SpeedLimitFlag == 0) {
    p->LimitStart = 0;
    return false;
  }
  const McGlobals& g = globals();
  const NcList* list = g.nc_list;
  if (list == nullptr) return false;
  const uint32_t now = list->os_time_word;
  if (p->LimitStart == 0) {
    p->LimitStart = now != 0 ? now : 1;  // 0 means not at the limit
    return false;
  }
  // A time base without a period never runs out.
  return list->value40 != 0 && now - p->LimitStart > p->TimeLimitUs / list->value40;
}

// The cyclic state in which the block stays while torque control is prepared or running. Each
// cycle it updates the flags from the status word, then looks for the time limit, a Start edge and
// an InitData edge, in this order.
Pass prepared(Call& c) {
  Instance* p = c.p;
  if (p->Enable == 0) {
    p->State = mcZTQ_SWITCH_OFF;
    return Pass::kNext;
  }
  const McObj* obj = obj_of(p);
  // A later command now governs the axis. The block ends without a switch-off, which would
  // interfere with that command.
  if (!command_still_ours(p, obj)) return aborted(c);
  in_torque_gate(p, obj);
  p->SpeedLimitFlag = (p->StatusWord & mcTQ_STATUS_LIMIT) != 0 ? 1 : 0;
  if (p->ActiveFlag == 1) {
    p->ReadyFlag = 0;
  } else if (p->StartSeen == 0) {
    // With an event start the block is ready once the drive reports the event as armed; without
    // one, being prepared is enough.
    p->ReadyFlag = p->LatchedEventParID != 0 ? static_cast<uint8_t>(p->StatusHigh & kArmedBit) : uint8_t{1};
  }
  if (time_limit_over(p)) {
    if (p->PendingErrorID == 0) p->PendingErrorID = mcERR_TIME_EXCEEDED;
    p->State = mcZTQ_SWITCH_OFF;
    return Pass::kNext;
  }
  if (p->Start == 0) {
    p->StartSeen = 0;
  } else if (p->StartSeen == 0) {
    // The edge is taken; it starts torque control that is not running.
    p->StartSeen = 1;
    // If InitData rises in the same call, its edge is not lost: InitDataSeen stays 0, and the edge
    // is taken when the block is back in this state, provided the input is still set.
    if (p->ActiveFlag == 0) {
      p->State = mcZTQ_START;
      return Pass::kNext;
    }
  }
  if (p->InitData == 0) {
    p->InitDataSeen = p->InitDoneFlag = 0;
  } else if (p->InitDataSeen == 0) {
    p->InitDataSeen = 1;
    // A bad input in a re-initialisation does not leave the old torque running: the error is
    // parked and the switch-off follows.
    if (ErrorInputsValid(p) != 0) return refused_now(c);
    if (const uint16_t e = latch_inputs(p); e != 0) return refuse(c, e);
    p->ReadyFlag = 0;
    p->State = mcZTQ_PARAMETERS;
    return Pass::kNext;
  }
  p->BusyFlag = 1;
  return Pass::kWait;
}

// ---- state 110 ----

Pass switch_off(Call& c) {
  // Enable is not looked at here, so a switch-off once begun is completed even if Enable returns.
  Instance* p = c.p;
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  // The deceleration has to be in the drive before the off command, because the position
  // controller takes over with it.
  decelerations(l, latched_deceleration(p));
  // Disarms the event start, so that an event arriving later cannot switch torque control on
  // again.
  l.command(obj->par_id_table[mcROLE_EVENT_MODE], &kEventOff, sizeof kEventOff);
  torque_command(l, mcTQ_CMD_OFF);
  decelerations_back(l, p->LatchedAxis, 1);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_SHADOW, mcPARLIST_TAIL, kFb);
  list_handed_over(p, obj, result, mcZTQ_SWITCH_OFF, mcZTQ_HAND_BACK, mcZTQ_LIST);
  return Pass::kWait;
}

// ---- state 111 ----

Pass hand_back(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(p);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  p->EnableSeen = p->InitDataSeen = p->StartSeen = 0;
  // Only the state torque control is replaced. Any other state that the axis has taken meanwhile
  // stays as it is.
  if (obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL) {
    obj->PLCopenAxisState = p->LatchedAxis->ctrl_on == 1 ? mcSTATE_STANDSTILL : mcSTATE_DISABLED;
    obj->owner_fb = kFb;
    obj->owner_counter = p->OwnerCount;
  }
  unlockMcObj(obj);
  // Leads back to idle only for a plain disable. If Enable is set again and no error is stored,
  // the block reports an abort further down.
  if (p->Enable == 0 && p->InternalErrorID == 0 && p->PendingErrorID == 0) {
    p->State = mcZTQ_IDLE;
    return Pass::kNext;
  }
  if (p->PendingErrorID != 0) {
    const uint16_t e = p->PendingErrorID;
    p->PendingErrorID = 0;
    return fail(c, e);
  }
  if (p->InternalErrorID == 0) return aborted(c);
  p->State = mcZTQ_ERROR;
  return Pass::kNext;
}

// ---- state 200 ----

Pass list_done(Call& c, McObj* obj) {
  Instance* p = c.p;
  // Set before the cases below, because a refusal there has to be able to overwrite the next
  // state.
  p->State = static_cast<uint8_t>(p->ListNextState);
  release_locks(p);
  switch (p->ListFromState) {
    case mcZTQ_TORQUE_CONSTANT:
      // A torque constant of 0 (or none a number) cannot narrow the window.
      if (!finite_input(p->TorqueConstant) || !(p->TorqueConstant > 0.0f)) {
        return refuse(c, mcERR_GENERAL_INTERNAL);
      }
      break;
    case mcZTQ_BIT_BLOCK: {
      VklResourceTable table{};
      // The slot is marked as created only now that the drive has carried out the list; a block
      // that gets this slot later skips the create list.
      if (SelectVklResource(p->LatchedAxis, mcVKL_BIT, &table) == 0 && p->BitBlockSlot < mcVKL_SLOTS) {
        table.owners->created[p->BitBlockSlot] = 1;
      }
      break;
    }
    case mcZTQ_PARAMETERS: {
      const uint16_t s = obj->PLCopenAxisState;
      // The drive or another block may have stopped the axis while the list was under way; torque
      // control must not overwrite those states.
      if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) take_ownership(p, obj);
      if (p->InitDataSeen == 1) p->InitDoneFlag = 1;
      break;
    }
    default:
      break;
  }
  if (p->ActiveFlag == 1) p->ReadyFlag = 0;
  return Pass::kNext;
}

// Waits for the outcome of the list sent last. ListFromState tells which step sent it,
// ListNextState where to go when it succeeded.
Pass list_pending(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(p);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& list = obj->par_list;
  Pass pass = Pass::kWait;
  const bool from_switch_off = p->ListFromState == mcZTQ_SWITCH_OFF;
  if (list.done == 1) {
    pass = list_done(c, obj);
  } else if (list.error == 1) {
    // How much of a failed list took effect is not known. The shadows are dropped so that later
    // lists do not leave out entries as unchanged.
    invalidate_torque_shadows(obj);
    // A switch-off that failed is not tried for ever.
    pass = from_switch_off ? fail(c, mcERR_PAR_LIST_TRANSFER) : refuse(c, mcERR_PAR_LIST_TRANSFER);
  } else if (list.refused == 1) {
    // A refused switch-off is not repeated and goes on to the hand-back. Any other refused list
    // leads to the switch-off when torque control is in force, and to an abort when it is not.
    if (from_switch_off) {
      release_locks(p);
      p->State = mcZTQ_HAND_BACK;
      pass = Pass::kNext;
    } else if (in_force(p)) {
      release_locks(p);
      p->State = mcZTQ_SWITCH_OFF;
      pass = Pass::kNext;
    } else {
      pass = aborted(c);
    }
  }
  unlockMcObj(obj);
  return pass;
}

// ---- states 120 and 255 ----

Pass ended(Call& c) {
  Instance* p = c.p;
  release_locks(p);
  p->LatchedTorque = p->LatchedRamp = p->LatchedSpeedMax = p->LatchedSpeedMin = p->LatchedAcceleration = 0.0f;
  p->EnableSeen = p->InitDataSeen = p->StartSeen = p->Narrowed = 0;
  p->InTorqueFlag = p->BusyFlag = p->ActiveFlag = p->SpeedLimitFlag = 0;
  p->InitDoneFlag = p->ReadyFlag = p->TorqueChanged = 0;
  p->LimitStart = 0;
  // ended_now keeps an error or abort of this very call for at least one report, even when Enable
  // is already 0. The flags are then cleared in the next call.
  if (p->Enable == 0 && !c.ended_now) {
    p->AbortedFlag = p->ErrorFlag = 0;
    p->InternalErrorID = p->PendingErrorID = 0;
    p->State = mcZTQ_IDLE;
  }
  return Pass::kWait;
}

// ---- the state loop ----

bool reads_status(const Instance* p) {
  const uint8_t s = p->State;
  // The channel is set up from the parameters step on, so the word is not read earlier. While a
  // list is pending it is read only if the block goes on to the prepared state.
  return (s >= mcZTQ_PARAMETERS && s < mcZTQ_LIST) || (s == mcZTQ_LIST && p->ListNextState == mcZTQ_PREPARED);
}

// The checks of the steps 1..100: kNext when the step may run.
Pass monitor(Call& c) {
  // On kWait either a check is still running or the block has left the step; step() tells the two
  // apart by comparing the state.
  Instance* p = c.p;
  const uint8_t s = p->State;
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  // The controller has to be on while the block is preparing or starting. In the channel states
  // and in the prepared state only a change of axis is checked.
  q.flags = s >= 10 && s <= 99 ? uint32_t{mcCHK_AXIS_CHANGED | mcCHK_CONTROLLER_ON} : uint32_t{mcCHK_AXIS_CHANGED};
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  const McObj* obj = obj_of(p);
  const bool errorstop = obj != nullptr && obj->PLCopenAxisState == mcSTATE_ERRORSTOP;
  const uint16_t e = q.result != 0 ? q.result : (errorstop ? uint16_t{mcERR_CONTINUOUS_MOVE} : uint16_t{0});
  if (e == 0) return Pass::kNext;
  // In error stop the drive has ended torque control itself.
  if (errorstop) {
    fail(c, e);
  } else {
    refuse(c, e);
  }
  return Pass::kWait;
}

// The status is refreshed before the checks, because in_force() decides from ActiveFlag whether an
// error needs a switch-off.
Pass step(Call& c) {
  Instance* p = c.p;
  const uint8_t s = p->State;
  if (reads_status(p)) {
    const McObj* obj = obj_of(p);
    p->StatusWord = obj != nullptr ? status_word(obj, p->ImageOffset) : 0;
    p->ActiveFlag = (p->StatusWord & mcTQ_STATUS_ACTIVE) != 0 ? 1 : 0;
    p->StatusHigh = static_cast<uint8_t>(p->StatusWord >> 8);
  }
  if (s >= 1 && s <= mcZTQ_PREPARED && monitor(c) == Pass::kWait) {
    return p->State != s ? Pass::kNext : Pass::kWait;
  }
  switch (s) {
    case mcZTQ_IDLE: return idle(c);
    case mcZTQ_TORQUE_CONSTANT: return torque_constant(c);
    case mcZTQ_BIT_BLOCK: return bit_block(c);
    case mcZTQ_CHANNEL:
    case mcZTQ_CHANNEL + 1:
    case mcZTQ_CHANNEL + 2: return channel(c);
    case mcZTQ_PARAMETERS: return parameters(c);
    case mcZTQ_START: return start(c);
    case mcZTQ_PREPARED: return prepared(c);
    case mcZTQ_SWITCH_OFF: return switch_off(c);
    case mcZTQ_HAND_BACK: return hand_back(c);
    case mcZTQ_LIST: return list_pending(c);
    case mcZTQ_ABORTED:
    case mcZTQ_ERROR: return ended(c);
    default:
      release_locks(p);
      p->State = mcZTQ_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

uint8_t ErrorInputsValid(MC_ZK_TorqueControl_typ* p) {
  const uint16_t e = input_error(p);
  if (e == 0) return 0;
  store_refusal(p, e);
  return 1;
}

// Narrows the latched window by delta = |torque| / (constant / sqrt(2) * gain). With torque 10,
// constant 1.41421356 and gain 2, delta is 5 and -100..100 becomes -95..95. Returns 1 after
// storing an error.
uint8_t SpeedLimitCalculation(MC_ZK_TorqueControl_typ* p) {
  if ((p->LatchedMode & mcTQ_MODE_NARROW) == 0 || p->Narrowed != 0) return 0;
  const float tc = p->TorqueConstant;
  const float kv = axis_f32(p->LatchedAxis, mcAX_SPEED_CTRL_GAIN);
  // A torque constant or a speed controller gain of 0 gives no window.
  const float denominator = tc / kSqrt2 * kv;
  const float delta = std::fabs(p->LatchedTorque) / denominator;
  // The division comes first and is judged here: a zero divisor gives an infinity or a NaN, which
  // these conditions catch.
  if (!(tc > 0.0f) || !(kv > 0.0f) || !finite_input(denominator) || !finite_input(delta)) {
    store_refusal(p, mcERR_GENERAL_INTERNAL);
    return 1;
  }
  p->LatchedSpeedMax -= delta;
  p->LatchedSpeedMin += delta;
  p->Narrowed = 1;
  // A delta of more than half the window makes the limits cross: 0..20 with a delta of 15 would
  // give 15..5.
  if (p->LatchedSpeedMax < p->LatchedSpeedMin) {
    store_refusal(p, mcERR_INVALID_INPUT);
    return 1;
  }
  return 0;
}

}  // namespace mc

extern "C" void MC_ZK_TorqueControl(MC_ZK_TorqueControl_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // With Enable 0 the block still works as long as its last outputs show something. This lets a
  // switch-off run to its end and an error or abort be cleared.
  if (p->Enable == 0 && p->Busy == 0 && p->CommandAborted == 0 && p->Error == 0) return;
  Call c{p};
  if (p->AbortedFlag == 0 &&
      checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->BusyFlag, &p->ErrorFlag, &p->InternalErrorID, &p->State,
                    &p->ActiveFlag) == 0) {
    release_locks(p);
    c.event = McTraceFbError;
    c.ended_now = true;
  }
  p->ErrorID = 0;
  // The outputs are rebuilt from the internal flags in each call. The returns for an error and an
  // abort below rely on Busy and Active being 0 already.
  p->InTorque = p->Busy = p->Active = p->CommandAborted = p->Error = p->ReadyForStart = p->InVelocityLimit = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  if (c.event != 0) trace_torque_event(c.event, kFb, p->LatchedAxis, p->InternalErrorID);
  // A parked error does not show here: InternalErrorID stays 0 and the block stays busy until the
  // switch-off is over.
  if (p->InternalErrorID != 0) {
    p->Error = 1;
    p->ErrorID = p->InternalErrorID;
    p->CommandAborted = p->AbortedFlag;
    p->DataInitialized = 0;
    return;
  }
  if (p->AbortedFlag != 0) {
    p->CommandAborted = 1;
    p->DataInitialized = 0;
    return;
  }
  // While torque control is being switched off nothing is reached or ready.
  const bool switching_off =
      p->State == mcZTQ_SWITCH_OFF || (p->State == mcZTQ_LIST && p->ListNextState == mcZTQ_HAND_BACK);
  p->Busy = p->BusyFlag;
  p->Active = p->ActiveFlag;
  p->Error = p->ErrorFlag;
  p->InTorque = switching_off ? 0 : p->InTorqueFlag;
  p->InVelocityLimit = switching_off ? 0 : p->SpeedLimitFlag;
  p->DataInitialized = switching_off ? 0 : p->InitDoneFlag;
  p->ReadyForStart = switching_off ? 0 : p->ReadyFlag;
}
