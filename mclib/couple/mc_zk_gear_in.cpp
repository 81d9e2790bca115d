// MC_ZK_GearIn (see mc_zk_gear_in.h).
#include "mc_zk_gear_in.h"

#include <cmath>
#include <cstring>

#include "mc_axis_startup.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_gear_automat.h"
#include "mc_gear_factors.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_torque_values.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_ZK_GearIn_typ;
using namespace gear;

constexpr uint16_t kFb = mcFB_ZK_GEAR_IN;
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateStopping = 1280;
constexpr uint16_t kStateTorque = 1795;

// A start runs kIdle, kTakeInputs, kMasterChannel, kCyclicRead, kProgram, kTransfer, kInGear. An
// update leaves kInGear through kTakeInputs and kUpdateList and returns by kTransfer. A stop runs
// kStop, kStopTransfer, kStopWait and then back to kIdle, or to kError when an error is pending.
// The values live in the block's State, which the master channel engine also advances itself, so
// the gaps at 3..5 and 7..8 must stay free.
enum Step : uint8_t {
  kIdle = 0,
  kMasterChannel = 2,  // 2..5: the master send engine's own steps
  kCyclicRead = 6,     // 6..8: the read set-up's own steps
  kProgram = 10,
  kUpdateList = 11,
  kTransfer = 12,
  kInGear = 14,
  kTakeInputs = 15,
  kStop = 16,
  kStopTransfer = 17,
  kStopWait = 18,
  kAborted = 19,
  kError = 255,
};

constexpr uint8_t kEventSignal3 = 93;
constexpr uint8_t kSignal3 = 4;       // the signal bit of signal 3: into the stop state
constexpr uint8_t kStopState = 3;
constexpr uint8_t kAutomatEnded = 255;
constexpr uint8_t kOptionAtOnce = 0x1;
constexpr uint8_t kOptionRatioAtOnce = 0x2;
constexpr uint8_t kOptionStopInAutomat = 0x4;
constexpr uint8_t kOptionsAll = 0x7;
constexpr float kMaxJoltTime = 10.0f;  // s

constexpr uint32_t kChk = mcCHK_MASTER | mcCHK_SLAVE | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP |
                          mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;  // 0x3f0000

// kRun lets the same call go on with the new State, kEnd finishes the call and publishes the
// outputs, and kSilent leaves at once, without the trace and without copying the internal flags.
enum class Next { kRun, kEnd, kSilent };

struct Call {
  Block* b;
  uint16_t trace = 0;
};

float abs_speed(const MOVIQAXIS_typ* a) { return std::fabs(speed_of(a)); }

// Only a master followed by its set position can count as standing. With a MasterParID no speed is
// judged here, so the answer is false and signal 2 then depends on the coupling options alone.
bool master_stands(const Block* b) {
  return b->LatchedMasterParID == 0 && abs_speed(b->LatchedMaster) < kStandstill;
}

// An error: the block shows it from this call on.
Next fail(Call& c, uint16_t error) {
  // A nonzero InternalErrorID makes the end of MC_ZK_GearIn raise Error and clear Active, InGear
  // and Busy. The parameter list is not released here; step_error does that on the next call.
  c.b->InternalErrorID = error;
  c.b->State = kError;
  c.trace = McTraceFbError;
  return Next::kEnd;
}

// An error while the coupling may run: the block stops it first.
Next fail_coupled(Call& c, uint16_t error) {
  // The error is parked because InternalErrorID would clear Active at the end of this call while
  // the slave still follows the master. The stop steps hand it to fail() once the stop is through.
  c.b->PendingErrorID = error;
  c.b->State = kStop;
  return Next::kRun;
}

// The state holds until Execute falls. Some callers get here without a list of their own, so a
// caller that holds one releases it first.
Next aborted(Call& c) {
  c.b->AbortedInternal = 1;
  c.b->State = kAborted;
  c.trace = McTraceFbAborted;
  return Next::kEnd;
}

// Neither kStateGear (2049) nor kStateStopping (1280) is in the list, so a start on a slave in one
// of these states ends with mcERR_AXIS_STATE. kStateTorque (1795) is admitted because
// build_program leaves torque control before the start command.
bool admitted(uint16_t state) {
  switch (state) {
    case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2053:
      return true;
    default:
      return false;
  }
}

// The FB number alone would also match another instance of this block on the same slave; the
// command counter tells the instances apart.
bool ours_owned(const Block* b, const McObj* s) {
  return s->owner_fb == kFb && s->owner_counter == b->CommandCounter;
}

// State 0: the axes, the admitted PLCopen state and the claim.
Next step_idle(Call& c) {
  Block* b = c.b;
  // The flags are cleared before Execute is tested, so a call that comes back to this state with
  // Execute FALSE publishes every output as zero.
  b->ActiveInternal = b->InGearInternal = b->BusyInternal = 0;
  b->AbortedInternal = b->ErrorInternal = b->UpdateDoneInternal = 0;
  b->InternalErrorID = b->PendingErrorID = 0;
  b->WaitFreshData = 0;
  if (b->Execute == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(c, error);
  b->LatchedSlave = b->Slave;
  if (b->Master != nullptr) {
    if (axisValid(b->Master, b->LatchedMaster, &error) == 0) return fail(c, error);
    // The slave as its own master would follow its own set position.
    if (b->Master == b->LatchedSlave && b->MasterParID == 0) return fail(c, mcERR_INVALID_INPUT);
    b->LatchedMaster = b->Master;
  } else if (b->MasterParID != 0) {
    // The ParID is read on the slave's own drive.
    b->LatchedMaster = b->LatchedSlave;
  } else {
    return fail(c, mcERR_AXIS_INVALID);
  }
  b->LatchedMasterParID = b->MasterParID;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (!admitted(s->PLCopenAxisState)) return fail(c, mcERR_AXIS_STATE);
  // The claim has two stages. The raised counter and last_cmd_fb mark the newest command now,
  // while owner_fb, owner_counter and PLCopenAxisState change only when the start list is done
  // (step_transfer). The copy in CommandCounter is what later steps compare to notice a takeover.
  ++s->cmd_counter;
  s->pending_state = kStateGear;
  s->last_cmd_fb = kFb;
  b->CommandCounter = s->cmd_counter;
  b->BusyInternal = 1;
  b->State = kTakeInputs;
  return Next::kRun;
}

// The inputs of a start or an update: 0, or the error.
uint16_t take_inputs(Block* b, McObj* s) {
  if (b->RatioDenominator <= 0) return mcERR_INVALID_INPUT;
  const float units = static_cast<float>(s->units_factor);
  // NaN, infinite, negative where a magnitude is meant, or beyond the
  // drive units' range.
  if (!finite_input(b->MasterMaxVelocity) || b->MasterMaxVelocity < 0.0f ||
      !finite_input(b->Acceleration * units) || !finite_input(b->Deceleration * units)) {
    return mcERR_INVALID_INPUT;
  }
  if (b->CouplingOptions > kOptionsAll) return mcERR_INVALID_INPUT;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(b->JoltTime >= 0.0f && b->JoltTime <= kMaxJoltTime)) return mcERR_INVALID_INPUT;
  // The limit is kept as entered, including 0. The substitute below serves only the factor
  // calculation; master_vmax finds its own value for 0 when the list is built.
  b->MasterVelocityLimit = b->MasterMaxVelocity;
  float velocity = b->MasterMaxVelocity;
  if (velocity == 0.0f) {
    const MOVIQAXIS_typ* m = b->LatchedMaster;
    velocity = axis_f32(m, real_axis(m) ? mcAX_LIMIT_VALUES.v_pos : mcAX_BASIS_VALUES.v_pos);
  }
  // The results land directly in MasterFactor and SlaveFactor. They may differ from the entered
  // ratio, and step_in_gear later compares the inputs with them.
  const uint16_t error = CalculateGearFactors(b->LatchedSlave, velocity, b->RatioDenominator,
                                              b->RatioNumerator, &b->MasterFactor, &b->SlaveFactor);
  if (error != 0) return error;
  b->LatchedOptions = b->CouplingOptions;
  b->CompJoltTime = b->JoltTime != 0.0f ? b->JoltTime : axis_f32(b->LatchedSlave, mcAX_JOLT_TIME);
  b->ScaledAcceleration = b->Acceleration * units;
  b->CompDeceleration = b->Deceleration * units;
  const bool real = real_axis(b->LatchedSlave);
  const uint8_t mode = s->limit_subst_mode;
  const bool given = b->ScaledAcceleration > mcSUBST_ACCEL;
  // Mode 255 chooses the source of the substitute by the kind of axis, while 1 and 2 fix it. With
  // mode 255, a real slave and an Acceleration not above mcSUBST_ACCEL, the value comes from the
  // slave's mcAX_LIMIT_VALUES; a slave that is not real takes it from mcAX_BASIS_VALUES.
  if ((mode == 255 && real) || mode == 1) {
    b->CompAcceleration = given ? b->ScaledAcceleration
                                : axis_f32(b->LatchedSlave, mcAX_LIMIT_VALUES.a_pos);
  } else if ((mode == 255 && !real) || mode == 2) {
    b->CompAcceleration = given ? b->ScaledAcceleration
                                : axis_f32(b->LatchedSlave, mcAX_BASIS_VALUES.a_pos);
  }
  return 0;
}

// State 15: the inputs taken over, at the start or for an update.
Next step_take_inputs(Call& c, McObj* s) {
  Block* b = c.b;
  const uint16_t error = take_inputs(b, s);
  // ActiveInternal tells an update from a start. Bad inputs of an update must stop a running
  // coupling first, whereas a start has nothing to stop and fails directly.
  if (error != 0) return b->ActiveInternal != 0 ? fail_coupled(c, error) : fail(c, error);
  if (b->ActiveInternal != 0) {
    b->State = kUpdateList;
  } else {
    // An Update that is already TRUE at the start counts as used. It must go FALSE once before
    // step_in_gear sees a new rising edge.
    b->UpdateLatch = b->Update;
    b->State = kMasterChannel;
  }
  return Next::kRun;
}

CamAutMasterChannel channel_of(Block* b) {
  // The engine gets pointers into the block, so its step number, channel indices and lock tokens
  // survive from call to call although this struct is rebuilt each time.
  return CamAutMasterChannel{&b->State,          &b->SendChannelIndex,    &b->ReceiveChannelIndex,
                             &b->MasterParListToken, &b->SlaveParListToken, &b->SendLockToken,
                             &b->ReceiveLockToken, &b->CommandCounter};
}

Next step_master_channel(Call& c) {
  Block* b = c.b;
  uint16_t error = 0;
  // The block has no restart: a new Execute is not looked at here.
  const uint16_t result = camaut_master_channel(b->LatchedMaster, b->LatchedSlave,
                                                b->LatchedMasterParID, 1, 1, channel_of(b), kFb,
                                                &error);
  switch (result) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->MasterSourceParID = camaut_master_source(b->LatchedMaster, b->LatchedSlave,
                                                  b->LatchedMasterParID, b->ReceiveChannelIndex);
      b->State = kCyclicRead;
      return Next::kRun;
    case mcMSI_ABORTED:
      return aborted(c);
    case mcMSI_FAILED:
      return fail(c, error != 0 ? error : mcERR_PAR_LIST_TRANSFER);
    default:
      // Not finished yet: State stays where the engine left it, within 2..5, and run_step comes
      // back here on the next call.
      return Next::kEnd;
  }
}

Next step_cyclic_read(Call& c, McObj* s) {
  Block* b = c.b;
  uint16_t error = 0;
  // The block has no restart: only Execute FALSE ends the set-up.
  const uint16_t answer = read_automat_state(b, s, kFb, 1, 1, b->Execute, b->BusyInternal, &error);
  switch (answer) {
    case mcCYC_READY:
      b->State = kProgram;
      return Next::kRun;
    case mcCYC_RELEASED:
      // kRun lets step_idle clear the flags in this same call, so Busy does not linger for a
      // further call.
      b->State = kIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return aborted(c);
    case mcCYC_ERROR:
      return fail(c, error != 0 ? error : mcERR_PAR_LIST_TRANSFER);
    default:
      return Next::kEnd;
  }
}

// Role 54: the expected maximum master speed in drive units, at least 0.5.
float master_vmax(const Block* b) {
  float limit = b->MasterVelocityLimit;
  // Only an axis master has a units factor; the limit for a ParID source is used as entered. For
  // example, a limit of 20 with a factor of 1000 gives 20000 drive units.
  if (b->LatchedMasterParID == 0) {
    limit *= static_cast<float>(mc_obj_of(b->LatchedMaster)->units_factor);
  }
  if (limit > kStandstill) return limit;
  // Reached when the limit is 0 or too small. A master running at 30 drive units then gives 30,
  // and a standing one gives kStandstill.
  if (b->LatchedMasterParID == 0 && speed_of(b->LatchedMaster) > kStandstill) {
    return speed_of(b->LatchedMaster);
  }
  return kStandstill;
}

float stop_deceleration(Block* b) {
  // The limit works in place on CompDeceleration, so calling this also changes the block.
  // build_program relies on that: state 3 is built before leave_torque_control reads the field.
  CopyDecelLimit(b->LatchedSlave, &b->CompDeceleration);
  return b->CompDeceleration;
}

// The parameters of a compensation state on the zero profile (states 1
// and 3): the slave factor, acceleration and the state's next events.
void compensation_state(CamAutList& l, const Block* b, CamAutShadowState& st, int32_t slave_factor,
                        float acceleration) {
  // The values go through the shadow, so ones the drive already holds need no entry in the list.
  // The slave factor decides the target: SlaveFactor leads into the gear, 0 brings the slave to
  // rest while the master runs on.
  l.value(mcROLE_CA_CAM_INDEX, kCamZero, &st.cam_data_index);
  l.value(mcROLE_CA_COMP_MODE, kCompModeGear, &st.comp_mode);
  l.value(mcROLE_CA_MASTER_FACTOR, b->MasterFactor, &st.master_factor);
  l.value(mcROLE_CA_SLAVE_FACTOR, slave_factor, &st.slave_factor);
  l.value(mcROLE_CA_JOLT_TIME, b->CompJoltTime, &st.jolt_time);
  l.value(mcROLE_CA_MAX_ACC1, acceleration, &st.max_slave_acc1);
  const int32_t min_master = 0;
  l.value(mcROLE_CA_MIN_MASTER_COMP, min_master, &st.min_master_comp);
}

// An event slot whose attribute 0 is written on every program.
void event_attribute_0(CamAutList& l, CamAutShadowState& st, uint8_t slot, uint8_t type,
                       uint8_t next, const uint32_t* action = nullptr) {
  // The event selector works inside the state selector that the caller has open, and it must be
  // closed before the next slot is chosen. Without an action pointer the slot's action is not
  // written.
  Selector sel(l, mcROLE_CA_EVENT_SELECT, slot);
  CamAutShadowEvent& e = st.event[slot];
  l.value(mcROLE_CA_EVENT_TYPE, type, &e.type);
  const uint8_t zero = 0;
  l.value_forced(mcROLE_CA_EVENT_ATTR, &zero, sizeof zero, &e.attribute, true);
  if (action != nullptr) l.value(mcROLE_CA_EVENT_ACTION, *action, &e.action);
  l.value(mcROLE_CA_NEXT_STATE, next, &e.next_state);
  sel.close();
}

// The automat program (states 0..3), its start signals, the torque
// control hand-over and the start command.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  // The entries are differences against the shadow. After another block has programmed the
  // automat, that shadow would hide values that still have to be sent, so it is reloaded and the
  // global part and states 0..3 are reset. After this block's own program a stop is enough, and it
  // is sent for a real axis only.
  if (s->CamAutDataFB != kFb) {
    reload_shadows(s, slave, kStopState);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= kStopState; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(kRoleFunctionMode, kFunctionMode);
  } else if (real_axis(slave)) {
    l.put(mcROLE_CA_COMMAND, kCmdStop);
  }
  const uint16_t source = b->MasterSourceParID;
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_vmax(b), &sh.global.max_master_vel);
  // Either axis at or above kStandstill starts the automat in state 1, the compensation, with
  // distance -1; otherwise it waits in state 0 with distance 0. A master of 0.4 and a slave at
  // rest therefore start in state 0. A ParID master does not count, so only the slave's speed
  // decides then.
  const bool moving = (b->LatchedMasterParID == 0 && abs_speed(b->LatchedMaster) >= kStandstill) ||
                      abs_speed(slave) >= kStandstill;
  const int32_t distance = moving ? -1 : 0;
  const uint8_t start = moving ? 1 : 0;
  l.value(mcROLE_CA_REL_START_DIST, distance, &sh.global.rel_start_dist);
  l.value(mcROLE_CA_START_STATE, start, &sh.global.start_state);

  const uint8_t interval = kEventIntervalEnd;
  // State 0: signal 2 or the end of the master interval. Its selectors go
  // first: the drive keeps the records selected by the last list.
  {
    Selector state0(l, mcROLE_CA_STATE_SELECT, 0);
    // Signal 2 skips the compensation and goes straight to state 2; the end of the interval goes
    // through state 1.
    event(l, sh.state[0], 0, kEventSignal2, 2);
    event(l, sh.state[0], 1, kEventIntervalEnd, 1);
    state0.close();
  }
  // State 1: the compensation into the gear.
  {
    CamAutShadowState& st = sh.state[1];
    Selector state1(l, mcROLE_CA_STATE_SELECT, 1);
    compensation_state(l, b, st, b->SlaveFactor, b->CompAcceleration);
    event(l, st, 0, kEventIntervalEnd, 2, &interval);
    event(l, st, 1, kEventIntervalBack, 2);
    event_attribute_0(l, st, 2, kEventSignal2, 2, &kActionTakeValues);
    // Signal 1 re-enters this same state and takes the new values, so an update that arrives
    // during the compensation starts it again with them.
    event_attribute_0(l, st, 3, kEventSignal1, 1, &kActionTakeValues);
    event_attribute_0(l, st, 4, kEventSignal3, kStopState);
    state1.close();
  }
  // State 2: the gear on the linear profile.
  {
    CamAutShadowState& st = sh.state[2];
    Selector state2(l, mcROLE_CA_STATE_SELECT, 2);
    l.value(mcROLE_CA_CAM_INDEX, kCamLinear, &st.cam_data_index);
    factors(l, b, st);
    // Here signal 1 leads back to state 1 for a new compensation, while signal 2 stays in the gear
    // and takes the new factors at once. step_update_list picks one of the two.
    event_attribute_0(l, st, 0, kEventSignal1, 1, &kActionTakeValues);
    event_attribute_0(l, st, 1, kEventSignal2, 2, &kActionTakeValues);
    event_attribute_0(l, st, 2, kEventSignal3, kStopState);
    event(l, st, 3, kEventIntervalBack, 2);
    state2.close();
  }
  // State 3: the slave brought to a standstill, then the automat ends.
  {
    CamAutShadowState& st = sh.state[kStopState];
    Selector state3(l, mcROLE_CA_STATE_SELECT, kStopState);
    // Both exits of this state lead to kAutomatEnded, the value step_stop_wait looks for.
    compensation_state(l, b, st, 0, stop_deceleration(b));
    event(l, st, 0, kEventIntervalEnd, kAutomatEnded, &interval);
    event(l, st, 1, kEventIntervalBack, kAutomatEnded);
    state3.close();
  }
  // A signal left over from an earlier run could fire an event right after the start. The reset
  // has to come before signal 2 is set, or it would wipe that signal out.
  l.direct(kRoleResetSignal, kAllSignals);
  if ((b->LatchedOptions & kOptionAtOnce) != 0 || master_stands(b)) {
    l.direct(kRoleSetSignal, kSignal2);
  }
  if (s->PLCopenAxisState == kStateTorque) {
    // ListBuild works on its own copy of the entry count, which has to be written back so that the
    // start command is placed behind its entries.
    ListBuild t{s, *count};
    leave_torque_control(t, slave, b->CompDeceleration);
    *count = t.count;
  }
  // Goes last so that the program, its signals and the end of torque control are in place when the
  // automat starts.
  l.put(mcROLE_CA_COMMAND, kCmdStart);
}

Next step_program(Call& c, McObj* s) {
  Block* b = c.b;
  if (b->Execute == 0) {
    // Execute fell before the start list went out: the start is abandoned.
    release_list(b, s);
    b->State = kIdle;
    return Next::kRun;
  }
  if (!send_start_program(b, s, kFb, [&](uint16_t* count) { build_program(count, b, s); })) {
    // State is unchanged, so the next call builds and offers the program again.
    return Next::kEnd;
  }
  b->State = kTransfer;
  return Next::kEnd;
}

// State 11: the changed values of an update, taken together at the
// automat's next transition.
Next step_update_list(Call& c, McObj* s) {
  Block* b = c.b;
  // A newer command on the slave has raised its counter; sending the update then would change a
  // coupling this block no longer commands.
  if (s->last_cmd_fb != kFb || s->cmd_counter != b->CommandCounter) return aborted(c);
  if (!take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  CamAutParShadow& sh = s->cam_shadow;
  // The online lock opens the list and is lifted behind the last value, so the automat does not
  // run on a mix of old and new factors.
  l.direct(mcROLE_CA_LOCK, kLockOnline);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_vmax(b), &sh.global.max_master_vel);
  {
    CamAutShadowState& st = sh.state[1];
    Selector state1(l, mcROLE_CA_STATE_SELECT, 1);
    factors(l, b, st);
    l.value(mcROLE_CA_JOLT_TIME, b->CompJoltTime, &st.jolt_time);
    l.value(mcROLE_CA_MAX_ACC1, b->CompAcceleration, &st.max_slave_acc1);
    state1.close();
  }
  {
    Selector state2(l, mcROLE_CA_STATE_SELECT, 2);
    factors(l, b, sh.state[2]);
    state2.close();
  }
  {
    CamAutShadowState& st = sh.state[kStopState];
    Selector state3(l, mcROLE_CA_STATE_SELECT, kStopState);
    // The slave factor of the stop state is left out: it is 0 from the start program and no ratio
    // changes it.
    l.value(mcROLE_CA_MASTER_FACTOR, b->MasterFactor, &st.master_factor);
    l.value(mcROLE_CA_JOLT_TIME, b->CompJoltTime, &st.jolt_time);
    l.value(mcROLE_CA_MAX_ACC1, stop_deceleration(b), &st.max_slave_acc1);
    state3.close();
  }
  const bool ratio_changed = b->RatioChanged != 0;
  // A changed ratio that left every factor as it was needs no signal later.
  b->RatioChanged = 0;
  // Only the lock entry is in the list, so no value differs from what the drive holds. The list is
  // dropped unsent and the update is reported as done at once.
  if (count == 1) {
    l.drop();
    unlockMcObj(s);
    release_list(b, s);
    b->UpdateDoneInternal = 1;
    b->State = kInGear;
    return Next::kEnd;
  }
  l.direct(mcROLE_CA_LOCK, kLockOff);
  if (ratio_changed) {
    const bool at_once = (b->LatchedOptions & kOptionRatioAtOnce) != 0 || master_stands(b);
    // Signal 2 keeps the gear and changes the ratio directly; signal 1 goes through state 1, where
    // the slave is synchronised again. A standing master needs no compensation and gets signal 2.
    l.direct(kRoleSetSignal, at_once ? kSignal2 : kSignal1);
  }
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    release_list(b, s);
    return Next::kEnd;
  }
  b->State = kTransfer;
  return Next::kEnd;
}

// State 12: the programming or update list.
Next step_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  Next next = Next::kEnd;
  if (pl.done != 0) {
    // The cyclic image may still date from before the list. InGear therefore waits until
    // torque_response_due, measured from this counter, lets the automat state count.
    b->WaitFreshData = 1;
    b->FrameCounterSnapshot = cyclic_counter(s);
    // Ownership is entered once, on the start, and not over an error stop or a stop that began
    // while the list was under way.
    if (b->ActiveInternal == 0 && s->PLCopenAxisState != mcSTATE_ERRORSTOP &&
        s->PLCopenAxisState != kStateStopping) {
      s->owner_counter = b->CommandCounter;
      s->PLCopenAxisState = kStateGear;
      s->owner_fb = kFb;
    }
    // UpdateLatch is also set when Update was TRUE at the start, so that start reports UpdateDone
    // too.
    if (b->UpdateLatch != 0) b->UpdateDoneInternal = 1;
    b->ActiveInternal = 1;
    release_list(b, s);
    b->State = kInGear;
  } else if (pl.refused != 0) {
    release_list(b, s);
    next = aborted(c);
  } else if (pl.error != 0) {
    // The slave's movement decides how the error ends. With 0 the claim is withdrawn and the error
    // shows at once; with 1 the block stops the slave first and reports afterwards. Other values
    // leave the list and State as they are, and the next call looks again.
    const uint16_t moving = b->LatchedSlave->move_subject;
    if (moving == 0) {
      release_list(b, s);
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kStateGear) s->PLCopenAxisState = mcSTATE_STANDSTILL;
      s->cmd_vel = 0.0f;
      next = fail(c, mcERR_SYNC_MOVE);
    } else if (moving == 1) {
      release_list(b, s);
      b->PendingErrorID = mcERR_INVALID_INPUT;
      b->State = kStop;
      next = Next::kRun;
    }
  }
  unlockMcObj(s);
  return next;
}

// State 14: in gear; Execute, ownership, the automat's state and Update.
Next step_in_gear(Call& c, McObj* s) {
  Block* b = c.b;
  if (b->Execute == 0) {
    b->InGearInternal = 0;
    b->State = kStop;
    return Next::kRun;
  }
  if (b->WaitFreshData != 0 && torque_response_due(s, b->FrameCounterSnapshot)) {
    b->WaitFreshData = 0;
  }
  // When the lock is not free, ownership and automat state are skipped for this call only; Update
  // is still looked at below.
  if (lockMcObj(s) != 0) {
    if (!ours_owned(b, s)) {
      unlockMcObj(s);
      return aborted(c);
    }
    if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
      s->owner_fb = 0;
      unlockMcObj(s);
      return fail(c, mcERR_SYNC_MOVE);
    }
    // 2 is the gear state of the program. InGear is only set here, not withdrawn when the automat
    // leaves that state; a changed ratio or the end of the coupling clears it.
    if (actual_state(s, b->StateSlotOffset) == 2 && b->WaitFreshData == 0) b->InGearInternal = 1;
    unlockMcObj(s);
  }
  if (b->Update != 0 && b->UpdateLatch == 0) {
    b->UpdateLatch = 1;
    // Against the factors as scaled: a scaled ratio counts as changed.
    if (b->RatioDenominator != b->MasterFactor || b->RatioNumerator != b->SlaveFactor) {
      b->RatioChanged = 1;
      b->InGearInternal = 0;
    }
    b->State = kTakeInputs;
    return Next::kRun;
  }
  // UpdateDone lasts while Update is TRUE. If Update falls during the transfer, UpdateDone still
  // shows for the call that finishes the list and is cleared here on the next.
  if (b->Update == 0) b->UpdateLatch = b->UpdateDoneInternal = 0;
  return Next::kEnd;
}

// State 16: the stop, by signal 3 into the automat's stop state or a halt.
Next step_stop(Call& c, McObj* s) {
  Block* b = c.b;
  if (!take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  if ((b->LatchedOptions & kOptionStopInAutomat) != 0) {
    const uint8_t signal = kSignal3;
    enterParListCommand(s, &count, &signal, sizeof signal, s->par_id_table[kRoleSetSignal]);
  } else {
    // The command's first four bytes carry the deceleration as a float; the rest stay zero.
    uint8_t halt[mcMOVE_COMMAND_BYTES] = {};
    const float d = stop_deceleration(b);
    std::memcpy(halt, &d, sizeof d);
    enterParListCommand(s, &count, halt, sizeof halt, s->par_id_table[mcROLE_HALT]);
  }
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    release_list(b, s);
    return Next::kEnd;
  }
  b->State = kStopTransfer;
  return Next::kEnd;
}

// The pending error of a stopped coupling, or the takeover.
Next after_stop(Call& c) {
  if (c.b->PendingErrorID != 0) return fail(c, c.b->PendingErrorID);
  return aborted(c);
}

// State 17: the stop list.
Next step_stop_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  Next next = Next::kEnd;
  if (pl.done != 0) {
    // Active falls once the drive has taken the stop list; Busy stays until step_stop_wait sees
    // the end of the movement.
    b->ActiveInternal = 0;
    release_list(b, s);
    b->State = kStopWait;
  } else if (pl.refused != 0) {
    release_list(b, s);
    next = after_stop(c);
  } else if (pl.error != 0) {
    release_list(b, s);
    // A failed signal ends with the error at once. A failed halt keeps the error pending and still
    // waits for the slave to stand before showing it.
    if ((b->LatchedOptions & kOptionStopInAutomat) != 0) {
      next = fail(c, mcERR_DRIVE_ERRORSTOP);
    } else {
      b->ActiveInternal = 0;
      b->PendingErrorID = mcERR_DRIVE_ERRORSTOP;
      b->State = kStopWait;
    }
  }
  unlockMcObj(s);
  return next;
}

// State 18: until the slave stands or the automat has ended.
Next step_stop_wait(Call& c, McObj* s) {
  Block* b = c.b;
  // A slave without movement ends the wait in both modes; the automat's end value counts only when
  // the stop ran inside the automat.
  const bool ended = ((b->LatchedOptions & kOptionStopInAutomat) != 0 &&
                      actual_state(s, b->StateSlotOffset) == kAutomatEnded) ||
                     b->LatchedSlave->move_subject == 0;
  if (ended) {
    // Changed only if the slave is still in the gear state, so a state that another command has
    // set meanwhile is kept.
    if (s->PLCopenAxisState == kStateGear) s->PLCopenAxisState = mcSTATE_STANDSTILL;
    if (b->PendingErrorID != 0) return fail(c, b->PendingErrorID);
    // If Execute is TRUE again by now, step_idle starts a new coupling in this same call.
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->owner_counter != b->CommandCounter) return after_stop(c);
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    s->owner_fb = 0;
    return fail(c, mcERR_SYNC_MOVE);
  }
  return Next::kEnd;
}

Next step_error(Block* b) {
  uint16_t error = 0;
  // An error in step_idle can come before a slave was latched, so the axis is tested before its
  // object is used. The release sits here because fail() does not do it.
  if (axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    release_list(b, mc_obj_of(b->LatchedSlave));
  }
  if (b->InternalErrorID == 0) b->InternalErrorID = b->PendingErrorID;
  if (b->Execute != 0) return Next::kEnd;
  b->State = kIdle;
  return Next::kRun;
}

// The check of a step's axes: false ends the handler with *next.
bool checked(Call& c, Next* next) {
  Block* b = c.b;
  // The send channel is checked only in gear, because in the earlier steps it is still being set
  // up.
  McCheckMulti r = check_request(b, b->State == kInGear ? kChk | mcCHK_SEND_CHANNEL : kChk);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kSilent;
    return false;
  }
  if (r.result == 0) return true;
  // In gear the slave must be stopped before the error shows. In the master channel steps the
  // engine may hold channels and locks, which are given back before failing.
  if (b->State == kInGear) {
    *next = fail_coupled(c, r.result);
  } else {
    if (b->State >= kMasterChannel && b->State <= kMasterChannel + 3) {
      camaut_master_release(b->LatchedMaster, b->LatchedSlave, channel_of(b));
    }
    *next = fail(c, r.result);
  }
  return false;
}

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t state = b->State;
  // Idle, error and aborted are handled before the slave's object is fetched, since they must also
  // work when no valid slave is latched.
  if (state == kIdle) return step_idle(c);
  if (state == kError) return step_error(b);
  if (state == kAborted) {
    if (b->Execute != 0) return Next::kEnd;
    b->State = kIdle;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s == nullptr) return fail(c, mcERR_AXIS_INVALID);
  Next next = Next::kEnd;
  if (!checked(c, &next)) return next;
  if (state >= kMasterChannel && state <= kMasterChannel + 3) return step_master_channel(c);
  if (state >= kCyclicRead && state <= kCyclicRead + 2) return step_cyclic_read(c, s);
  switch (state) {
    case kProgram: return step_program(c, s);
    case kUpdateList: return step_update_list(c, s);
    case kTransfer: return step_transfer(c, s);
    case kInGear: return step_in_gear(c, s);
    case kTakeInputs: return step_take_inputs(c, s);
    case kStop: return step_stop(c, s);
    case kStopTransfer: return step_stop_transfer(c, s);
    case kStopWait: return step_stop_wait(c, s);
    default: return fail(c, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

// Call it cyclically with the same instance. The steps work on the internal flags, and the outputs
// are rewritten from them at the end of the call.
extern "C" void MC_ZK_GearIn(MC_ZK_GearIn_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // An idle block costs nothing. Busy keeps the calls working after Execute has fallen, until the
  // stop is finished, and CommandAborted or Error let one more call clear them.
  if (b->Execute == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0) return;
  Call c{b};
  bool lost = false;
  if (b->AbortedInternal == 0) {
    // The network check can change State, so the old value is kept: the trace is written only on
    // the call in which the loss first appears.
    const uint8_t before = b->State;
    if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->BusyInternal, &b->ErrorInternal,
                      &b->InternalErrorID, &b->State, &b->ActiveInternal) == 0) {
      b->InGearInternal = 0;
      // The loss shows for this call before Execute FALSE may clear it.
      lost = true;
      if (before != kError) c.trace = McTraceFbError;
    }
  }
  b->Active = b->InGear = b->Busy = b->CommandAborted = b->Error = b->UpdateDone = 0;
  b->ErrorID = 0;
  // Each step that changed the state and did not end the call is followed
  // by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; !lost && guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run_step(c);
    if (next == Next::kSilent) return;
    // A step that asks to go on but leaves State as it was would only repeat itself, so the call
    // ends.
    if (next == Next::kEnd || b->State == before) break;
  }
  if (b->State == kError && b->InternalErrorID == 0) b->InternalErrorID = b->PendingErrorID;
  if (b->InternalErrorID != 0) {
    b->ErrorInternal = 1;
    b->ActiveInternal = b->InGearInternal = b->BusyInternal = b->UpdateDoneInternal = 0;
  }
  // An abort outranks an error: it is evaluated last and clears the error flag and number, so the
  // two outputs are not shown together.
  if (b->AbortedInternal != 0) {
    b->ActiveInternal = b->InGearInternal = b->BusyInternal = b->UpdateDoneInternal = 0;
    b->ErrorInternal = 0;
    b->InternalErrorID = 0;
  }
  write_call_trace(c.trace, kFb, b->LatchedSlave, b->InternalErrorID);
  b->Active = b->ActiveInternal;
  b->InGear = b->InGearInternal;
  b->Busy = b->BusyInternal;
  b->CommandAborted = b->AbortedInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
  b->UpdateDone = b->UpdateDoneInternal;
}
