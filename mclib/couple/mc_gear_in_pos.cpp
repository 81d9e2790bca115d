// MC_GearInPos (see mc_gear_in_pos.h).
#include "mc_gear_in_pos.h"

#include <cmath>
#include <cstring>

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
#include "mc_power.h"
#include "mc_shift_reset.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_GearInPos_typ;
using namespace gear;

constexpr uint16_t kFb = mcFB_GEAR_IN_POS;
// This value goes into the slave's PLCopenAxisState once the drive has accepted the program. The
// later steps compare against it before they put the axis back to standstill, so a state set by
// another command is not overwritten.
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateStopping = 1280;

// Automat values of the program.
constexpr uint8_t kEventMasterStart = 10;   // the master reaches the start position
constexpr uint8_t kEventCompEnd = 12;       // the compensation is through
constexpr uint8_t kEventGearEnd = 13;
constexpr uint8_t kCompModeOnly = 30;       // compensation only
// The manager's stop variant with the stop parameter as its deceleration.
constexpr uint8_t kStopVariantDecel = 2;

// Half the position range: a master at most this far beyond a position
// counts as past it.
constexpr uint32_t kPastRange = 0x3FFFFFFF;

// run_step dispatches on these numbers. The multi-step phases own whole ranges (2..5, 6..8 and
// 200..202) that the shared gear steps walk through themselves, so a new step must not take a
// number inside them.
enum Step : uint8_t {
  kIdle = 0,
  kClaim = 1,
  kMasterChannel = 2,  // 2..5: the master send engine's own steps
  kCyclicRead = 6,     // 6..8: the read set-up's own steps
  kMasterPosition = 9,
  kReadRequest = 10,
  kReadAnswer = 11,
  kProgram = 12,
  kTransfer = 19,
  kCompensation = 21,
  kInSync = 100,
  kAborted = 120,
  kStop = 200,         // 200..202: the coupling stop's own steps
  kStopPassed = 210,
  kWaitStandstill = 211,
  kError = 255,
};

using gear::kChkCoupled;
using gear::kChkStart;
using gear::kChkUnchanged;
// From the transfer on, the send channel is checked as well, because the running automat may
// depend on it for a master on another drive.
constexpr uint32_t kChkRunning = kChkUnchanged | mcCHK_SEND_CHANNEL;

using Call = gear::CallOf<Block>;
// The shared helpers in gear use their own constants for these steps, so the two sets must stay
// equal or a helper would send the block to the wrong step.
static_assert(kIdle == kStepIdle && kMasterChannel == kStepMasterChannel &&
              kCyclicRead == kStepCyclicRead && kAborted == kStepAborted &&
              kStop == kStepCouplingStop && kError == kStepError);

int32_t actual_position(const MOVIQAXIS_typ* a) {
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + mcAX_ACT_POSITION, sizeof v);
  return v;
}

// `pos` lies at `sync` or up to half the position range beyond it.
bool at_or_past(int32_t pos, int32_t sync) {
  // The unsigned subtraction keeps the comparison right across the wrap of the 32-bit position.
  // With sync 90, pos 100 gives 10 and counts as past, while pos 80 gives 0xFFFFFFF6 and does not.
  // Equal positions give 0 and count as past.
  return static_cast<uint32_t>(pos) - static_cast<uint32_t>(sync) <= kPastRange;
}

// The takeover also ends the sync outputs.
Next aborted_in_sync(Call& c) {
  c.b->StartSyncInternal = c.b->InSyncInternal = 0;
  return aborted(c);
}

// The master's period; none for a master given as ParID.
int32_t master_period_of(const Block* b) {
  // This reads the latched ParID, so step_idle has to latch MasterParID before its first call
  // here.
  return b->LatchedMasterParID != 0 ? 0 : mc_obj_of(b->LatchedMaster)->modulo.period;
}

// The speed and acceleration limits of the compensation after the slave's
// default-limits selector; false when they are refused.
bool compensation_limits(Block* b, McObj* s) {
  const MOVIQAXIS_typ* a = b->LatchedSlave;
  // Both are references into the block, so a substituted limit is stored and later goes into the
  // automat program.
  float& v = b->SlaveVelocityLimit;
  float& acc = b->SlaveAccelerationLimit;
  // Mode 1 substitutes from the limit values and mode 2 from the basis values, for speed and
  // acceleration separately. An input above its threshold is kept.
  if (s->limit_subst_mode == 1 || s->limit_subst_mode == 2) {
    const AxisValues& src = s->limit_subst_mode == 1 ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES;
    if (v <= mcSUBST_SPEED) v = axis_f32(a, src.v_pos);
    if (acc <= mcSUBST_ACCEL) acc = axis_f32(a, src.a_pos);
    return true;
  }
  // Mode 255 substitutes nothing: both inputs must lie above the thresholds, otherwise step_idle
  // refuses the start.
  if (s->limit_subst_mode == 255) return v > mcSUBST_SPEED && acc > mcSUBST_ACCEL;
  // The drive takes no negative or zero limit of a compensation.
  return v > 0.0f && acc > 0.0f;
}

// State 0: the inputs, the gear factors, the drive-unit values and the
// checks of the sync positions against the master's present position.
Next step_idle(Call& c) {
  Block* b = c.b;
  b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = 0;
  b->Busy = 0;
  if (b->Execute == 0) return Next::kEnd;
  // Marks this Execute level as taken. MC_GearInPos clears the latch when Execute is low, so that
  // a later rise can count as a new edge.
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (!latch_master(b, &error)) return fail(b, error);
  if (b->MasterParID != 0) {
    // The ParID's values are taken as drive units.
    McModuloData unit{};
    // A factor of 1 with the matching half inverse leaves the numbers unscaled, and the zeroed
    // rest of the record means no period.
    unit.factor = 1;
    unit.half_inv_factor = 0.5f;
    if (!finite_input(b->MasterMaxVelocity) ||
        !position_to_drive(b->MasterSyncPosition, unit, &b->MasterSyncUnits) ||
        !position_to_drive(b->MasterStartDistance, unit, &b->MasterStartDistanceUnits)) {
      return fail(b, mcERR_INVALID_INPUT);
    }
  } else {
    const McObj* m = mc_obj_of(b->LatchedMaster);
    if (!rate_to_drive(b->MasterMaxVelocity, m->modulo, &b->MasterVelocityLimit) ||
        !position_to_drive(b->MasterSyncPosition, m->modulo, &b->MasterSyncUnits) ||
        !position_to_drive(b->MasterStartDistance, m->modulo, &b->MasterStartDistanceUnits)) {
      return fail(b, mcERR_INVALID_INPUT);
    }
  }
  float velocity = 0.0f;
  error = master_record(b, s, &velocity);
  if (error != 0) return fail(b, error);
  // The mode is latched because slave_distance uses it several calls later, when the input may
  // already have changed.
  b->LatchedSyncMode = b->SyncMode;
  b->MasterPassed = 0;
  b->MasterStartPosition = 0;
  b->InSyncInternal = b->StartSyncInternal = 0;
  error = gear_factors(b, velocity);
  if (error != 0) return fail(b, error);
  // Must come before master_period_of below, which decides by the latched ParID whether the master
  // has a period.
  b->LatchedMasterParID = b->MasterParID;
  if (!position_to_drive(b->SlaveSyncPosition, s->modulo, &b->SlaveSyncUnits) ||
      !rate_to_drive(b->Velocity, s->modulo, &b->SlaveVelocityLimit) ||
      !rate_to_drive(b->Acceleration, s->modulo, &b->SlaveAccelerationLimit) ||
      !compensation_limits(b, s)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  // The start position is the sync position minus this distance, so a negative distance would put
  // the start behind the sync point.
  if (b->MasterStartDistanceUnits < 0) return fail(b, mcERR_INVALID_INPUT);
  const int32_t slave_period = s->modulo.period;
  // A modulo slave needs one of the modes 3 to 6 and a sync position no greater than its period.
  // With a period of 360, a position of 360 passes and 361 is refused. A slave without a period
  // ignores SyncMode.
  if (slave_period != 0 &&
      (b->LatchedSyncMode < 3 || b->LatchedSyncMode > 6 || slave_period < b->SlaveSyncUnits)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  const int32_t master_period = master_period_of(b);
  if (b->LatchedMasterParID != 0) {
    // Its position is known only once it is read.
  } else if (master_period != 0) {
    // A modulo master comes round to the sync position again, so its present position does not
    // matter here and just the upper bound is checked.
    if (master_period < b->MasterSyncUnits) return fail(b, mcERR_INVALID_INPUT);
  } else {
    // The difference is formed in 64 bits so that it cannot overflow. With sync 1000 and distance
    // 200 the start is 800: a master at 1000 or 1200 is refused here, while one at 900 gets
    // through and is caught in step_transfer.
    const int64_t start = int64_t{b->MasterSyncUnits} - b->MasterStartDistanceUnits;
    const int32_t pos = actual_position(b->LatchedMaster);
    if (start < pos && at_or_past(pos, b->MasterSyncUnits)) {
      return fail(b, mcERR_SYNC_UNREACHABLE);
    }
  }
  b->State = kClaim;
  return Next::kRun;
}

// The state condition handed to claim_step. It holds for standstill alone, which fits the program:
// the compensation distance is worked out from the slave's position while the list is built.
bool standing(uint16_t state) { return state == mcSTATE_STANDSTILL; }

Next step_claim(Block* b, McObj* s) {
  return claim_step(b, s, kFb, standing, kPlcGear, record_master<Block>);
}

Next step_master_channel(Call& c) { return master_channel_state(c, kFb, kChkStart); }

Next step_cyclic_read(Call& c, McObj* s) {
  return cyclic_read_state(c, s, kFb, kChkUnchanged, kMasterPosition);
}

// Fixes the master start position. An axis master delivers it at once and goes straight to
// kProgram. A ParID master first needs its data type, then the read in states 10 and 11. Until the
// program is sent, a new Execute edge simply starts again from kIdle with the new inputs.
Next step_master_position(Block* b, McObj* s) {
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled, fail, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_DISCRETE_MOVE);
  if (b->LatchedMasterParID == 0) {
    // Taken once and kept: master_start builds the absolute start on it, and step_transfer uses it
    // to tell whether the start was already passed.
    b->MasterStartPosition = actual_position(b->LatchedMaster);
    b->State = kProgram;
    return Next::kRun;
  }
  McObj* m = mc_obj_of(b->LatchedMaster);
  // A busy or locked parameter list is no error. The state stays, and the next call tries again.
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  uint16_t type = 0;
  uint16_t length = 0;
  const uint16_t r = request_par_id_info(b->LatchedMaster, b->LatchedMasterParID, &type, &length);
  unlockMcObjParArray(m, b->MasterParListToken);
  b->MasterParListToken = 0;
  if (r != 0) return Next::kEnd;  // the manager is asked again
  // The manager answers at once from its ParID descriptions: type 0 is a
  // ParID without a value.
  if (type == 0) return fail(b, mcERR_INVALID_INPUT);
  // The type decides how read_value interprets the answer's bytes.
  b->ParIDDataType = type;
  b->State = kReadRequest;
  return Next::kRun;
}

// The data types of a ParID read (one byte, signed byte, INT, DINT, USINT,
// UINT, UDINT, REAL).
constexpr uint16_t kTypeFirst = 1;
constexpr uint16_t kTypeLast = 8;

// The read value as a signed 32-bit position by its data type.
int32_t read_value(const uint8_t* v, uint16_t type) {
  // The width and sign come from the type: the byte 0xFF gives 255 for type 5 but -1 for type 2.
  // Types 4 and 7 fall to the default and are taken as four raw bytes. memcpy avoids any alignment
  // demand on the buffer.
  switch (type) {
    case 1: case 5: return v[0];
    case 2: return static_cast<int8_t>(v[0]);
    case 3: { int16_t x; std::memcpy(&x, v, sizeof x); return x; }
    case 6: { uint16_t x; std::memcpy(&x, v, sizeof x); return x; }
    case 8: { float x; std::memcpy(&x, v, sizeof x); return f32_to_i32(x); }
    default: { int32_t x; std::memcpy(&x, v, sizeof x); return x; }
  }
}

// State 10: the read of the master ParID on the master's drive.
Next step_read_request(Block* b, McObj* s) {
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled, fail, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_DISCRETE_MOVE);
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  // For the paths on which no read was started. After a successful request the parameter list
  // stays locked, and step_read_answer unlocks it once the answer is there.
  const auto release = [&] {
    unlockMcObjParArray(m, b->MasterParListToken);
    b->MasterParListToken = 0;
  };
  if (lockMcObj(m) == 0) {
    release();
    return Next::kEnd;
  }
  // The type is checked before anything is requested, because read_value would take an unknown
  // type as a DINT.
  if (b->ParIDDataType < kTypeFirst || b->ParIDDataType > kTypeLast) {
    unlockMcObj(m);
    release();
    return fail(b, mcERR_INVALID_INPUT);
  }
  // Clears the bytes of an earlier read, so that the value taken later comes from this request.
  std::memset(m->read_area, 0, sizeof m->read_area);
  // step_read_answer takes a non-zero status as the sign of an answer, so the status has to be
  // zero before the request goes out.
  b->LatchedMaster->request.status = 0;
  if (request_par_id_read(b->LatchedMaster, m, b->LatchedMasterParID, kFb) == 0) {
    b->State = kReadAnswer;
  } else {
    release();
  }
  unlockMcObj(m);
  return Next::kEnd;
}

// State 11: the read's answer is the master start position.
Next step_read_answer(Block* b) {
  // The outputs are cleared on entry to the block, and this state makes no opened() call, so it
  // raises Busy itself while it waits.
  b->Busy = 1;
  const MOVIQAXIS_typ* a = b->LatchedMaster;
  if (a->request.status == 0) return Next::kEnd;
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (b->MasterParListToken != 0) unlockMcObjParArray(m, b->MasterParListToken);
  b->MasterParListToken = 0;
  // The ParID is compared too, so that an answer belonging to a different read is not taken as the
  // master's position.
  if (!par_id_read_answered(a) || a->request.par_id != b->LatchedMasterParID) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  b->MasterStartPosition = read_value(m->read_area, b->ParIDDataType);
  // The check that step_idle had to leave out for a ParID master. A value equal to the sync
  // position is already too late.
  if (at_or_past(b->MasterStartPosition, b->MasterSyncUnits)) {
    return fail(b, mcERR_SYNC_UNREACHABLE);
  }
  b->State = kProgram;
  return Next::kRun;
}

// Role 47: the master position at which the compensation begins.
int32_t master_start(Block* b, const McObj* m) {
  const int32_t start = b->MasterSyncUnits - b->MasterStartDistanceUnits;
  const int32_t period = master_period_of(b);
  // Without a period the start is an absolute position and is used as it stands.
  if (period <= 0) {
    b->MasterSyncTarget = b->MasterSyncUnits;
    return start;
  }
  // The way from the master's place in its period to the start, wrapped forward. With period 360,
  // sync 90 and distance 100 the start is -10; a master at 30 gives -40, which becomes 320. From
  // an absolute position of 1110 the compensation begins at 1430 and synchrony is at 1530, again
  // 90 in the period.
  int64_t d = int64_t{start} - m->modulo.act_pos_in_period;
  while (d < 0) d += period;
  const int32_t begin = static_cast<int32_t>(b->MasterStartPosition + d);
  b->MasterSyncTarget = begin + b->MasterStartDistanceUnits;
  return begin;
}

// Role 73: the slave's way to its sync position, by SyncMode on a modulo
// slave.
int32_t slave_distance(Block* b, const McObj* s) {
  const int32_t period = s->modulo.period;
  int64_t d = 0;
  if (period <= 0) {
    d = int64_t{b->SlaveSyncUnits} - actual_position(b->LatchedSlave);
  } else {
    // With period 360, target 10 and the slave at 350, d is -340. Mode 3 compares -340, 20 and
    // -700 and takes 20, mode 4 also gives 20, and modes 5 and 6 keep -340. In mode 3 a tie keeps
    // d itself, as the comparisons are strict.
    d = int64_t{b->SlaveSyncUnits} - s->modulo.act_pos_in_period;
    switch (b->LatchedSyncMode) {
      case 3: {
        const int64_t up = d + period;
        const int64_t down = d - period;
        int64_t best = d;
        if (std::llabs(up) < std::llabs(best)) best = up;
        if (std::llabs(down) < std::llabs(best)) best = down;
        d = best;
        break;
      }
      case 4:
        if (d < 0) d += period;
        break;
      case 5:
        if (d > 0) d -= period;
        break;
      default:
        break;
    }
  }
  const auto distance = static_cast<int32_t>(d);
  // The absolute target is kept in the block, while the returned distance is what the program
  // sends as the slave's compensation way.
  b->SlaveSyncTarget = actual_position(b->LatchedSlave) + distance;
  return distance;
}

// The automat program (states 0..2) and its start command.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  const McObj* m = mc_obj_of(b->LatchedMaster);
  CamAutParShadow& sh = s->cam_shadow;
  // When another block kind programmed the automat last, the shadows are reloaded and the global
  // part and states 0 to 2 are reset before new values go in. Otherwise the existing set-up is
  // reused, and a real axis gets a stop command ahead of the changes.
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
  // Besides supplying the start position, master_start sets MasterSyncTarget in the block.
  l.value(mcROLE_CA_START_POS, master_start(b, m), &sh.global.start_pos);
  const int32_t master_period = master_period_of(b);
  // A master without a period gets an interval of 1 rather than 0.
  const uint32_t interval = master_period > 0 ? static_cast<uint32_t>(master_period) : 1u;
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_vmax(b), &sh.global.max_master_vel);
  // State 0: waits for the master start position. Its selectors go first:
  // the drive keeps the records selected by the last list.
  {
    Selector state0(l, mcROLE_CA_STATE_SELECT, 0);
    event(l, sh.state[0], 0, kEventMasterStart, 1);
    state0.close();
  }
  // State 1: the compensation to the synchronous relation.
  {
    CamAutShadowState& st = sh.state[1];
    Selector state1(l, mcROLE_CA_STATE_SELECT, 1);
    l.value(mcROLE_CA_CAM_INDEX, kCamZero, &st.cam_data_index);
    factors(l, b, st);
    l.value(mcROLE_CA_COMP_MODE, kCompModeOnly, &st.comp_mode);
    // The compensation is a pair of ways: while the master covers this distance, the slave covers
    // the one from slave_distance, which is what brings both to their sync positions together.
    l.value(mcROLE_CA_MASTER_COMP, b->MasterStartDistanceUnits, &st.master_comp);
    l.value(mcROLE_CA_SLAVE_COMP, slave_distance(b, s), &st.slave_comp);
    l.value(mcROLE_CA_MAX_VEL, b->SlaveVelocityLimit, &st.max_slave_vel);
    l.value(mcROLE_CA_MAX_ACC1, b->SlaveAccelerationLimit, &st.max_slave_acc1);
    l.value(mcROLE_CA_MAX_ACC2, b->SlaveAccelerationLimit, &st.max_slave_acc2);
    const uint8_t attribute = kEventCompEnd;
    event(l, st, 0, kEventCompEnd, 2, &attribute);
    state1.close();
  }
  // State 2: the gear on the linear profile.
  {
    CamAutShadowState& st = sh.state[2];
    Selector state2(l, mcROLE_CA_STATE_SELECT, 2);
    l.value(mcROLE_CA_CAM_INDEX, kCamLinear, &st.cam_data_index);
    factors(l, b, st);
    // The event's target is state 2 itself, so the gear state does not lead out of the program.
    event(l, st, 0, kEventGearEnd, 2);
    state2.close();
  }
  // The start command goes last, after the values of all three states, so that the automat does
  // not start on a half-written program.
  l.put(mcROLE_CA_COMMAND, kCmdStart);
}

Next step_program(Call& c, McObj* s) {
  Block* b = c.b;
  if (b->Execute == 0) {
    // Execute fell before the program went out: the start is abandoned.
    release_list(b, s);
    b->State = kIdle;
    return Next::kRun;
  }
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled, fail, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_DISCRETE_MOVE);
  if (!ours_claimed(b, s, kFb)) return aborted_in_sync(c);
  // The list is built inside the callback from the positions at that time. When it cannot go out,
  // the block stays in kProgram and the next call tries again.
  if (!send_start_program(b, s, kFb, [&](uint16_t* count) { build_program(count, b, s); })) {
    return Next::kEnd;
  }
  b->State = kTransfer;
  return Next::kEnd;
}

// Waits for the list's outcome. Done makes this block the slave's owner and leads to the
// compensation or to the stop for a passed master, refused ends as aborted, and an error gives the
// slave back. The list is released in all three cases.
Next step_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkRunning, fail_coupled, &next)) return next;
  if (b->LatchedMasterParID == 0 && master_period_of(b) == 0) {
    const int64_t start = int64_t{b->MasterSyncUnits} - b->MasterStartDistanceUnits;
    // The sum is the master's lead over the start position, formed unsigned so that it wraps
    // cleanly. With sync 1000, distance 200 and the master at 900 it is 100, so the start was
    // missed. At exactly 800 the first comparison already fails and nothing is flagged.
    const uint32_t beyond = static_cast<uint32_t>(b->MasterStartPosition) +
                            static_cast<uint32_t>(b->MasterStartDistanceUnits) -
                            static_cast<uint32_t>(b->MasterSyncUnits);
    if (start < b->MasterStartPosition && beyond < (1u << 30)) b->MasterPassed = 1;
  }
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    release_list(b, s);
    if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_DRIVE_ERRORSTOP);
    // A stop that took hold during the transfer keeps the axis: neither the owner nor the state is
    // overwritten.
    if (s->PLCopenAxisState != kStateStopping) {
      s->owner_counter = b->CommandCounter;
      s->PLCopenAxisState = kStateGear;
      s->owner_fb = kFb;
    }
    if (b->MasterPassed != 0) {
      // The ID is set at once, but the error itself is raised by step_wait_standstill after the
      // slave has come to rest.
      b->InternalErrorID = mcERR_SYNC_UNREACHABLE;
      b->Busy = 0;
      b->State = kStopPassed;
      return Next::kRun;
    }
    b->State = kCompensation;
    return Next::kRun;
  }
  if (pl.refused != 0) {
    release_list(b, s);
    return aborted_in_sync(c);
  }
  if (pl.error != 0) {
    release_list(b, s);
    b->Busy = 0;
    s->owner_fb = 0;
    // Only this block's own gear state is turned back to standstill, so a state set by another
    // command survives.
    if (s->PLCopenAxisState == kStateGear) s->PLCopenAxisState = mcSTATE_STANDSTILL;
    s->cmd_vel = 0.0f;
    return fail(b, mcERR_INVALID_INPUT);
  }
  return Next::kEnd;
}

// The ownership and Errorstop checks of the coupled states; false ends the
// step with *next.
bool still_ours(Call& c, McObj* s, Next* next) {
  Block* b = c.b;
  // Ownership is checked before Errorstop: a slave taken by another command ends as aborted, and
  // its owner entry is left alone. The callers hold the slave's lock during this call and unlock
  // it afterwards.
  if (!ours_owned(b, s, kFb)) {
    b->Busy = 0;
    *next = aborted_in_sync(c);
    return false;
  }
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    b->StartSyncInternal = b->InSyncInternal = 0;
    s->owner_fb = 0;
    *next = fail(b, mcERR_SYNC_MOVE);
    return false;
  }
  return true;
}

Next step_compensation(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkRunning, fail_coupled, &next)) return next;
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (still_ours(c, s, &next)) {
    // The state arrives through the cyclic read. In state 0 the automat still waits for the master
    // and neither output changes. A short compensation may pass between two calls; then 2 follows
    // 0 directly and StartSync does not show.
    const uint8_t state = actual_state(s, b->StateSlotOffset);
    if (state == 1) {
      b->StartSyncInternal = 1;
    } else if (state == 2) {
      b->StartSyncInternal = 0;
      b->InSyncInternal = 1;
      b->State = kInSync;
    }
  }
  unlockMcObj(s);
  return next;
}

Next step_in_sync(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkRunning, fail_coupled, &next)) return next;
  // A new edge while coupled runs the whole start again from kIdle, including its input checks.
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (still_ours(c, s, &next)) {
    if (b->Execute != 0) {
      b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    } else {
      // The coupling runs on in the drive without the outputs.
      b->StartSyncInternal = b->InSyncInternal = b->AbortedInternal = 0;
    }
  }
  unlockMcObj(s);
  return next;
}

Next step_aborted(Block* b) {
  // The aborted state is held while Execute stays high. Its fall or a new edge clears the flags,
  // and step_idle then runs.
  if (new_edge(b) || b->Execute == 0) {
    b->StartSyncInternal = b->InSyncInternal = b->AbortedInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  return Next::kEnd;
}

Next step_stop(Block* b) {
  // This shared step moves State through 200..202 itself.
  coupling_stop_step(b, kFb);
  return Next::kEnd;
}

// 29247 after the program was accepted: the slave is stopped with the
// compensation's acceleration, within the axis's deceleration limits.
Next step_stop_passed(Block* b, McObj* s) {
  MOVIQAXIS_typ* a = b->LatchedSlave;
  if (lockMcObj(s) == 0) return Next::kEnd;
  // The stop parameter and variant lie in the axis's shared data, so they are written under this
  // lock. If it is not free, the object lock is given back first and the call ends without
  // waiting.
  if (LockStopConfig(a) == 0) {
    unlockMcObj(s);
    return Next::kEnd;
  }
  const AxisValues& lim = real_axis(a) ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES;
  const float d1 = axis_f32(a, lim.d_pos);
  const float d2 = axis_f32(a, lim.d_neg);
  const float acc = b->SlaveAccelerationLimit;
  const float decel = acc <= d1 && acc <= d2 ? acc : d1;
  auto* d = static_cast<uint8_t*>(a->nc_obj->data);
  std::memcpy(d + mcAXDATA_STOP_PARAM, &decel, sizeof decel);
  d[mcAXDATA_STOP_VARIANT] = kStopVariantDecel;
  // A refused action gives the stop configuration back and leaves State alone, so the next call
  // repeats the whole step.
  if (McNcaction(a, mcSUBJECT_MOVE_STOP, mcACTION_MOVE_STOP, kFb) != 0) {
    UnlockStopConfig(a);
  } else {
    s->cmd_vel = 0.0f;
    b->State = kWaitStandstill;
  }
  unlockMcObj(s);
  return Next::kEnd;
}

Next step_wait_standstill(Block* b, McObj* s) {
  if (lockMcObj(s) == 0) return Next::kEnd;
  // While this block owns the slave, it waits until no move is active and then gives the axis
  // back. If another command has taken the slave, there is nothing to wait for and the error is
  // reported at once.
  if (ours_owned(b, s, kFb)) {
    if (b->LatchedSlave->move_subject != 0) {
      unlockMcObj(s);
      return Next::kEnd;
    }
    s->owner_fb = 0;
    if (s->PLCopenAxisState == kStateGear) s->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  unlockMcObj(s);
  return fail(b, mcERR_SYNC_UNREACHABLE);
}

Next step_error(Block* b, bool entered) {
  b->InSync = b->InSyncInternal = b->StartSyncInternal = 0;
  return error_step(b, entered);
}

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t state = b->State;
  // Idle, error and aborted are handled before the slave's object is looked up, because a failed
  // first start can leave no slave latched.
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
    case kMasterPosition: return step_master_position(b, s);
    case kReadRequest: return step_read_request(b, s);
    case kReadAnswer: return step_read_answer(b);
    case kProgram: return step_program(c, s);
    case kTransfer: return step_transfer(c, s);
    case kCompensation: return step_compensation(c, s);
    case kInSync: return step_in_sync(c, s);
    case kStopPassed: return step_stop_passed(b, s);
    case kWaitStandstill: return step_wait_standstill(b, s);
    // A number that belongs to no step, such as 13, ends in the error state.
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_GearInPos(MC_GearInPos_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // With Execute low and none of these outputs set, there is nothing to do or to take back, so the
  // call ends early.
  if (b->Execute == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0) return;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  // The outputs are rebuilt from the internal flags on each pass, so a state that does not set one
  // leaves it at 0.
  b->StartSync = b->InSync = b->Busy = b->CommandAborted = b->Error = 0;
  b->ErrorID = 0;
  Call c{b};
  run_steps(c, run_step, step_error);
  if (b->AbortedInternal == 0) {
    // The state before the network check is kept so that the error trace is written on the change
    // into an error, not again on later calls in kError.
    const uint8_t before = b->State;
    if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->Busy, &b->ErrorInternal,
                      &b->InternalErrorID, &b->State, &b->Busy) == 0) {
      b->StartSyncInternal = b->InSyncInternal = 0;
      if (before != kError) c.trace = McTraceFbError;
    }
  }
  write_call_trace(c.trace, kFb, b->LatchedSlave, b->InternalErrorID);
  // The sync and aborted outputs show only in the states that own them.
  if (b->State == kCompensation || b->State == kInSync || b->State == kAborted) {
    b->StartSync = b->StartSyncInternal;
    b->InSync = b->InSyncInternal;
    b->CommandAborted = b->AbortedInternal;
  }
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
}
