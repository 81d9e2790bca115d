// MC_GearIn (see mc_gear_in.h).
#include "mc_gear_in.h"

#include <cmath>

#include "mc_axis_startup.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_coupling_stop.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_gear_automat.h"
#include "mc_gear_factors.h"
#include "mc_gear_steps.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_torque_values.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_GearIn_typ;
using namespace gear;

constexpr uint16_t kFb = mcFB_GEAR_IN;
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateStopping = 1280;
constexpr uint16_t kStateTorque = 1795;
// "This movement type is currently not allowed"
constexpr uint16_t kErrNotAllowed = 29207;
// The least compensation acceleration the drive's automat takes.
constexpr float kLeastDriveRate = 1.1920929e-7f;

// The steps of the block.
enum Step : uint8_t {
  // The numbers are part of the contract with the shared helpers: State itself is handed to the
  // read set-up, the master channel engine and the coupling stop, which count on inside it. The
  // ranges 2..5, 6..8 and 200..202 must therefore stay free of other steps.
  kIdle = 0,
  kClaim = 1,
  kMasterChannel = 2,  // 2..5: the master send engine's own steps
  kCyclicRead = 6,     // 6..8: the read set-up's own steps
  kProgram = 12,
  kOnlineChange = 18,
  kTransfer = 19,
  kWaitInGear = 20,
  kInGear = 100,
  kAborted = 120,
  kStop = 200,  // 200..202: the coupling stop's own steps
  kError = 255,
};

using gear::kChkCoupled;
using gear::kChkStart;
using gear::kChkUnchanged;

using Call = gear::CallOf<Block>;
// The shared steps write these numbers straight into State, as coupling_stop_step does with 255. A
// renumbering on one side only would send run_step to the wrong step, so it stops the build
// instead.
static_assert(kIdle == kStepIdle && kMasterChannel == kStepMasterChannel &&
              kCyclicRead == kStepCyclicRead && kAborted == kStepAborted &&
              kStop == kStepCouplingStop && kError == kStepError);

// State 0: the start checks, the gear factors from the master's speed, the
// slave's automat master record, and a new coupling or an online change of
// the running one.
Next step_idle(Call& c) {
  Block* b = c.b;
  b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = 0;
  b->WaitFreshData = 0;
  if (b->Execute == 0) return Next::kEnd;
  // Set before the checks, so that a refused start has used up its edge as well.
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  // Latched only once axisValid has accepted the input. The later steps work on the latched axis,
  // not on the input, which the caller may change at any time.
  b->LatchedSlave = b->Slave;
  McObj* s = mc_obj_of(b->LatchedSlave);
  // NaN, infinite, or beyond the drive units' range.
  const float factor = static_cast<float>(s->units_factor);
  if (!finite_input(b->MasterMaxVelocity) || !finite_input(b->Acceleration * factor) ||
      !finite_input(b->Deceleration * factor)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (!latch_master(b, &error)) return fail(b, error);
  // The speed limit is scaled with the master's units factor, the accelerations above with the
  // slave's. The product is checked again because a finite input can still leave the range once it
  // is multiplied.
  if (b->MasterParID == 0) {
    const McObj* m = mc_obj_of(b->LatchedMaster);
    b->MasterVelocityLimit = b->MasterMaxVelocity * static_cast<float>(m->units_factor);
    if (!finite_input(b->MasterVelocityLimit)) return fail(b, mcERR_INVALID_INPUT);
  }
  // The master speed found by master_record sets how far the ratio is scaled up. For example
  // 100000 units/s, a cycle of 0.001 s and a ratio of 2/3 give c = 200 and e = ceil(200 / 3) = 67,
  // hence master factor 201 and slave factor 134.
  float velocity = 0.0f;
  error = master_record(b, s, &velocity);
  if (error == 0) error = gear_factors(b, velocity);
  if (error != 0) return fail(b, error);
  // A coupling of this block kind runs: only a change of its ratio.
  const bool online = s->owner_fb == kFb && s->PLCopenAxisState == kStateGear;
  // An online change keeps the master it runs on. LatchedMasterParID still holds the value of the
  // previous start here, so this comparison has to come before the assignment further down.
  if (online && (s->cam_master.MasterAxis != b->LatchedMaster ||
                 b->LatchedSlave->move_subject == 0 ||
                 b->MasterParID != b->LatchedMasterParID)) {
    return fail(b, kErrNotAllowed);
  }
  // The slave is in the gear state, but under another kind of block: its coupling is not taken
  // over.
  if (!online && s->PLCopenAxisState == kStateGear) return fail(b, kErrNotAllowed);
  b->CompAcceleration = b->Acceleration * factor;
  // Mode 1 substitutes the limit value of the slave, mode 2 its basis value; any other mode keeps
  // the input. An Acceleration of 0 then stays 0 and is refused below. That test is written
  // negated so that a NaN fails it too.
  if (b->CompAcceleration <= mcSUBST_ACCEL) {
    if (s->limit_subst_mode == 1) {
      b->CompAcceleration = axis_f32(b->LatchedSlave, mcAX_LIMIT_VALUES.a_pos);
    } else if (s->limit_subst_mode == 2) {
      b->CompAcceleration = axis_f32(b->LatchedSlave, mcAX_BASIS_VALUES.a_pos);
    }
  }
  // An acceleration of 0 or below that no limit replaced: the drive would
  // refuse it in the middle of the program, after part of it was taken.
  if (!(b->CompAcceleration >= kLeastDriveRate)) return fail(b, mcERR_INVALID_INPUT);
  b->LatchedMasterParID = b->MasterParID;
  if (online) {
    // The new number marks this command as the latest one on the slave. An online change goes
    // straight to its list, without the claim, the channel set-up and the read set-up.
    ++s->cmd_counter;
    b->CommandCounter = s->cmd_counter;
    record_master(b, s);
    b->State = kOnlineChange;
  } else {
    b->State = kClaim;
  }
  // Only the torque control hand-over in build_program uses this value; the compensation record
  // gets CompAcceleration alone.
  b->CompDeceleration = b->Deceleration * factor;
  CopyDecelLimit(b->LatchedSlave, &b->CompDeceleration);
  return Next::kRun;
}

// The axis states from which claim_step may take the slave. Stopping (1280) is not among them;
// torque control (1795) is, which is why build_program can meet a slave that still has to leave
// it.
bool admitted_for_claim(uint16_t state) {
  switch (state) {
    case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2049:
    case 2053:
      return true;
    default:
      return false;
  }
}

Next step_claim(Block* b, McObj* s) {
  return claim_step(b, s, kFb, admitted_for_claim, kPlcGear, record_master<Block>);
}

Next step_master_channel(Call& c) { return master_channel_state(c, kFb, kChkStart); }

Next step_cyclic_read(Call& c, McObj* s) {
  return cyclic_read_state(c, s, kFb, kChkUnchanged, kProgram);
}

// The compensation limits of state 1 that follow the inputs.
void compensation_limits(CamAutList& l, const Block* b, CamAutShadowState& st) {
  const float jolt = axis_f32(b->LatchedSlave, mcAX_JOLT_TIME);
  l.value(mcROLE_CA_JOLT_TIME, jolt, &st.jolt_time);
  l.value(mcROLE_CA_MAX_ACC1, b->CompAcceleration, &st.max_slave_acc1);
}


// The automat program of the gear coupling (states 0..2), its start
// signals, the torque control hand-over and the start command.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  // Values are added only where they differ from the shadow, so the shadows must match the drive
  // first. After another block's program both sides go back to the defaults, for the global values
  // and the same states 0..2. Otherwise the shadows still hold and a real axis only gets a stop
  // command.
  if (s->CamAutDataFB != kFb) {
    reload_shadows(s, slave, 2);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= 2; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(kRoleFunctionMode, kFunctionMode);
  } else if (real_axis(slave)) {
    l.put(mcROLE_CA_COMMAND, kCmdStop);
  }
  const uint16_t source = camaut_master_source(b->LatchedMaster, slave, b->LatchedMasterParID,
                                               b->ReceiveChannelIndex);
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_vmax(b), &sh.global.max_master_vel);
  // Three ways into the gear: with an axis moving, the automat starts in state 1 and compensates
  // first. With both standing, it starts in state 0 and signal 2 below takes it directly to state
  // 2. A parameter master has no readable speed: with the slave at rest it starts in state 0
  // without the signal, and the interval end leads on to state 1.
  const bool moving = master_moves(b) || slave_moves(b);
  const int32_t distance = moving ? -1 : 0;
  const uint8_t start = moving ? 1 : 0;
  l.value(mcROLE_CA_REL_START_DIST, distance, &sh.global.rel_start_dist);
  l.value(mcROLE_CA_START_STATE, start, &sh.global.start_state);

  // State 0: waits for signal 2 or the end of the master interval. The
  // selectors of state 0 and event 0 go first: the drive keeps the records
  // selected by the last list, which need not be these.
  {
    Selector state0(l, mcROLE_CA_STATE_SELECT, 0);
    event(l, sh.state[0], 0, kEventSignal2, 2);
    event(l, sh.state[0], 1, kEventIntervalEnd, 1);
    state0.close();
  }
  // State 1: the compensation on the zero profile.
  {
    CamAutShadowState& st = sh.state[1];
    Selector state1(l, mcROLE_CA_STATE_SELECT, 1);
    l.value(mcROLE_CA_CAM_INDEX, kCamZero, &st.cam_data_index);
    factors(l, b, st);
    l.value(mcROLE_CA_COMP_MODE, kCompModeGear, &st.comp_mode);
    compensation_limits(l, b, st);
    const int32_t min_master = 0;
    l.value(mcROLE_CA_MIN_MASTER_COMP, min_master, &st.min_master_comp);
    const uint8_t attribute = kEventIntervalEnd;
    event(l, st, 0, kEventIntervalEnd, 2, &attribute);
    state1.close();
  }
  // State 2: the gear on the linear profile.
  {
    CamAutShadowState& st = sh.state[2];
    Selector state2(l, mcROLE_CA_STATE_SELECT, 2);
    l.value(mcROLE_CA_CAM_INDEX, kCamLinear, &st.cam_data_index);
    factors(l, b, st);
    // Signals 1 and 2 are the ones step_online_change raises. Both take over the new values:
    // signal 1 goes back through the compensation of state 1, signal 2 stays in the gear.
    event(l, st, 0, kEventSignal1, 1, nullptr, &kActionTakeValues);
    event(l, st, 1, kEventIntervalBack, 2);
    event(l, st, 2, kEventSignal2, 2, nullptr, &kActionTakeValues);
    state2.close();
  }
  // Cleared before signal 2 may be set, since a signal still standing from an earlier change could
  // move the new program on too early.
  l.direct(kRoleResetSignal, kAllSignals);
  const bool master_stands =
      b->LatchedMasterParID == 0 && std::fabs(speed_of(b->LatchedMaster)) < kStandstill;
  if (master_stands && std::fabs(speed_of(slave)) < kStandstill) l.direct(kRoleSetSignal, kSignal2);
  if (s->PLCopenAxisState == kStateTorque) {
    // The hand-over counts in its own ListBuild, starting after the entries so far. Its count must
    // be copied back before the start command is added, or that command would overwrite the
    // hand-over.
    ListBuild t{s, *count};
    leave_torque_control(t, slave, b->CompDeceleration);
    *count = t.count;
  }
  // Last in the list, so that the automat starts on a complete program.
  l.put(mcROLE_CA_COMMAND, kCmdStart);
}
Next step_program(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled, fail, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_SYNC_MOVE);
  if (!ours_claimed(b, s, kFb)) return aborted(c);
  // On failure State stays at kProgram and the list is built anew next cycle. On success the
  // slave's list stays locked under SlaveParListToken until step_transfer releases it.
  if (!send_start_program(b, s, kFb, [&](uint16_t* count) { build_program(count, b, s); })) {
    return Next::kEnd;
  }
  b->State = kTransfer;
  return Next::kEnd;
}

Next step_online_change(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_SYNC_MOVE);
  if (!ours_claimed(b, s, kFb)) return aborted(c);
  // Checked for an axis master only, as a parameter master has no speed to read.
  if (b->LatchedMasterParID == 0 && master_reverses(b->LatchedMaster)) {
    return fail(b, mcERR_MASTER_VELOCITY);
  }
  if (!take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  CamAutParShadow& sh = s->cam_shadow;
  // The new values are taken together at the automat's next transition.
  l.direct(mcROLE_CA_LOCK, kLockOnline);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_vmax(b), &sh.global.max_master_vel);
  {
    Selector state1(l, mcROLE_CA_STATE_SELECT, 1);
    factors(l, b, sh.state[1]);
    compensation_limits(l, b, sh.state[1]);
    state1.close();
  }
  {
    Selector state2(l, mcROLE_CA_STATE_SELECT, 2);
    factors(l, b, sh.state[2]);
    state2.close();
  }
  // The one entry left is the online lock. Each selector raises the count to 2 and close() takes
  // it back to 1 when its record added nothing; the drop then leaves an empty list, and nothing is
  // sent.
  if (count == 1) {
    // Nothing changed: the running coupling is taken over as it is.
    l.drop();
    // Ownership is taken only if no newer command has raised the counter and the slave is neither
    // stopping nor in error stop. Otherwise the wait step finds the slave not owned and aborts.
    if (s->cmd_counter == b->CommandCounter && s->PLCopenAxisState != mcSTATE_ERRORSTOP &&
        s->PLCopenAxisState != kStateStopping) {
      s->owner_counter = b->CommandCounter;
      s->PLCopenAxisState = kStateGear;
      s->owner_fb = kFb;
    }
    unlockMcObj(s);
    release_list(b, s);
    b->State = kWaitInGear;
    return Next::kRun;
  }
  l.direct(mcROLE_CA_LOCK, kLockOff);
  // With anything moving, or a parameter master whose speed is unknown, the new ratio goes through
  // the compensation. With both axes standing there is nothing to catch up and signal 2 applies it
  // directly.
  const bool resync = b->LatchedMasterParID != 0 || master_moves(b) || slave_moves(b);
  l.direct(kRoleSetSignal, resync ? kSignal1 : kSignal2);
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST);
  if (r != 0) {
    unlockMcObj(s);
    release_list(b, s);
    return Next::kEnd;
  }
  s->cam_master.MasterAxis = b->LatchedMaster;
  unlockMcObj(s);
  b->State = kTransfer;
  return Next::kEnd;
}

// Follows the sent list until the manager reports it done, refused or failed; with none of these
// it looks again next cycle. A new Execute edge is not examined while the list is under way.
Next step_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged, fail, &next)) return next;
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    // The read image may still show the automat from before this list. After an online change that
    // would be the old state 2, and InGear would come at once, so the wait step first lets fresh
    // data arrive.
    b->WaitFreshData = 1;
    b->FrameCounterSnapshot = cyclic_counter(s);
    release_list(b, s);
    if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
      fail(b, mcERR_SYNC_MOVE);
    } else {
      // In Stopping the slave is left to the stop: the wait sees the takeover.
      if (s->PLCopenAxisState != kStateStopping) {
        s->owner_counter = b->CommandCounter;
        s->PLCopenAxisState = kStateGear;
        s->owner_fb = kFb;
      }
      b->State = kWaitInGear;
    }
  } else if (pl.refused != 0) {
    release_list(b, s);
    unlockMcObj(s);
    return aborted(c);
  } else if (pl.error != 0) {
    const uint16_t moving = b->LatchedSlave->move_subject;
    // With move_subject 0 no movement is left, so ownership, axis state and commanded speed are
    // cleared. With 1 the movement goes on and these stay as they are; only the block fails. Any
    // other value keeps the list locked and the step waiting.
    if (moving == 0) {
      release_list(b, s);
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kStateGear) s->PLCopenAxisState = mcSTATE_STANDSTILL;
      s->cmd_vel = 0.0f;
      fail(b, mcERR_SYNC_MOVE);
    } else if (moving == 1) {
      release_list(b, s);
      fail(b, mcERR_INVALID_INPUT);
    }
  }
  unlockMcObj(s);
  return next;
}

Next step_wait_in_gear(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_SYNC_MOVE);
  if (b->WaitFreshData != 0 && torque_response_due(s, b->FrameCounterSnapshot)) {
    b->WaitFreshData = 0;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    // States 0 and 1 are waiting and compensating, so only a value above 1 means the gear runs.
    // actual_state answers 0 without a module or with an offset outside the image, which keeps the
    // block waiting.
    if (actual_state(s, b->StateSlotOffset) > 1 && b->WaitFreshData == 0) {
      b->InGear = b->InGearInternal = 1;
      b->State = kInGear;
    } else {
      b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    }
  } else {
    next = aborted(c);
  }
  unlockMcObj(s);
  return next;
}

Next step_in_gear(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  // Back to the start checks with the current inputs; if the coupling still runs there, they turn
  // it into an online change.
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  // The automat state is not read again here: from now on InGear rests on ownership and the axis
  // state.
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
      b->InGear = b->InGearInternal = 0;
      s->owner_fb = 0;
      next = fail(b, mcERR_SYNC_MOVE);
    } else {
      // With Execute FALSE the coupling runs on without InGear.
      const uint8_t shown = b->Execute != 0 ? 1 : 0;
      b->InGear = b->InGearInternal = shown;
      if (shown == 0) b->AbortedInternal = 0;
      b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    }
  } else {
    b->InGear = b->InGearInternal = 0;
    next = aborted(c);
  }
  unlockMcObj(s);
  return next;
}

Next step_aborted(Block* b) {
  // The abort is shown until Execute falls or rises anew. Until then the outputs are written again
  // on each call, because MC_GearIn clears them first.
  if (new_edge(b) || b->Execute == 0) {
    b->InGear = b->InGearInternal = b->AbortedInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  b->InGear = b->InGearInternal;
  b->CommandAborted = b->AbortedInternal;
  return Next::kEnd;
}

Next step_stop(Block* b) {
  // The answer is not needed: when the stop ends, State is already 255 and ErrorInternal is set,
  // and until then State holds the stop's next step.
  coupling_stop_step(b, kFb);
  return Next::kEnd;
}

Next step_error(Block* b, bool entered) {
  b->InGear = 0;
  return error_step(b, entered);
}

// A new coupling passes 0, 1, 2..5, 6..8, 12, 19, 20 and 100; an online change goes 0, 18, 19, 20,
// 100, or from 18 to 20 when nothing changed. Idle, error and aborted come before the lookup of
// the slave's object, so a block that never latched a valid slave can still show its error and
// start again.
Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t state = b->State;
  if (state == kIdle) return step_idle(c);
  if (state == kError) return step_error(b, false);
  if (state == kAborted) return step_aborted(b);
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (state >= kStop && state <= kStop + 2) return step_stop(b);
  if (state >= kMasterChannel && state <= kMasterChannel + 3) return step_master_channel(c);
  if (state >= kCyclicRead && state <= kCyclicRead + 2) return step_cyclic_read(c, s);
  switch (state) {
    case kClaim: return step_claim(b, s);
    case kProgram: return step_program(c, s);
    case kOnlineChange: return step_online_change(c, s);
    case kTransfer: return step_transfer(c, s);
    case kWaitInGear: return step_wait_in_gear(c, s);
    case kInGear: return step_in_gear(c, s);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_GearIn(MC_GearIn_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // Idle calls end here. After Execute falls, a Busy, CommandAborted or Error still showing lets
  // the call through once more, so that it gets cleared.
  if (b->Execute == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0) return;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->InGear = b->Busy = b->CommandAborted = b->Error = 0;
  b->ErrorID = 0;
  Call c{b};
  run_steps(c, run_step, step_error);
  // An aborted block no longer answers for the axes, so a network fault is not reported through
  // it.
  if (b->AbortedInternal == 0) {
    const uint8_t before = b->State;
    if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->Busy, &b->ErrorInternal,
                      &b->InternalErrorID, &b->State, &b->Busy) == 0) {
      b->InGear = b->InGearInternal = 0;
      // Traced only when the fault is new; a block already in its error state would otherwise
      // write an entry on every call.
      if (before != kError) c.trace = McTraceFbError;
    }
  }
  write_call_trace(c.trace, kFb, b->LatchedSlave, b->InternalErrorID);
  // Copied after the network check, so that its error appears in the same call.
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
}
