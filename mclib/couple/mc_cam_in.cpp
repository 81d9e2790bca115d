// MC_CamIn (see mc_cam_in.h).
#include "mc_cam_in.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_cam_table_select.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_coupling_stop.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_gear_automat.h"
#include "mc_gear_steps.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_CamIn_typ;
using namespace gear;

constexpr uint16_t kFb = mcFB_CAM_IN;
constexpr uint16_t kStateCam = 2050;
constexpr uint16_t kStateCamCommanded = 2052;

// Automat roles read cyclically besides the actual state (79).
constexpr uint8_t kRoleActualCamData = 81;
constexpr uint8_t kRoleMasterCamOffset = 82;

constexpr uint16_t kStateErrorstop = 1024;
// "Synchronized movement not possible"
constexpr uint16_t kErrNoSync = 29229;

// The data types of a master ParID.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeSignedByte = 2;
constexpr uint16_t kTypeInt = 3;
constexpr uint16_t kTypeDint = 4;
constexpr uint16_t kTypeUint = 6;
constexpr uint16_t kTypeUdint = 7;
constexpr uint16_t kTypeReal = 8;

constexpr uint16_t kStateStopping = 1280;
constexpr uint16_t kStateTorque = 1795;

// The automat program: event types, the attribute "with the profile end in
// positive direction", the signals and the function mode.
constexpr uint8_t kEventStart = 10;
constexpr uint8_t kEventProfileEnd = 12;
constexpr uint8_t kEventStartBack = 13;
constexpr uint8_t kEventBoth = 15;
constexpr uint8_t kEventSignal3 = 93;
constexpr uint8_t kAttrProfileEnd = 12;
constexpr uint8_t kNoAttr = 0;
constexpr uint8_t kEndAutomat = 255;
constexpr uint8_t kSignal3 = 4;
// The online change sets signal 2 for a periodic profile (the automat stays
// in or returns to state 1) and signal 1 for a single one (into state 2 at
// the profile end), and resets the other signals.
constexpr uint8_t kResetAllBut2 = 13;
constexpr uint8_t kResetAllBut1 = 14;
constexpr uint32_t kCamFunctionMode = 1;

// The torque control hand-over of the automat list.
constexpr uint16_t kParTorqueDecPos = 1180;
constexpr uint16_t kParTorqueDecNeg = 1181;
constexpr uint16_t kParTorqueCommand = 1380;
constexpr uint16_t kTorqueCommandOff = 259;

constexpr uint8_t kStartAbsolute = 0;
constexpr uint8_t kStartRelative = 1;
constexpr uint8_t kStartDirect = 7;
constexpr uint8_t kSingleLinear = 254;
constexpr uint8_t kPeriodicLinear = 255;
constexpr uint8_t kSlotPeriodic = 1;

// The steps of the block.
enum Step : uint8_t {
  kIdle = 0,
  kClaim = 1,
  kMasterChannel = 2,  // 2..5: the master send engine's own steps
  kCyclicRead = 6,     // 6..8: the read set-up's own steps
  kPosition = 10,
  kPositionTransfer = 20,
  kPositionWait = 30,
  kMasterValue = 40,
  kMasterRead = 50,
  kMasterAnswer = 60,
  kProgram = 70,
  kOnlineChange = 90,
  kTransfer = 100,
  kWaitCamState = 110,
  kWaitSync = 120,
  kInSyncSingle = 130,
  kInSyncPeriodic = 150,
  kAborted = 160,
  kStop = 200,  // 200..202: the coupling stop's own steps
  kError = 255,
};

using gear::kChkCoupled;
using gear::kChkStart;
using gear::kChkUnchanged;

// The call frame is the coupling blocks' one with this block's aborted step.
using Call = gear::CallOf<Block>;
static_assert(kIdle == kStepIdle && kMasterChannel == kStepMasterChannel &&
              kCyclicRead == kStepCyclicRead && kStop == kStepCouplingStop &&
              kError == kStepError);

// The start values of a command, converted before anything is changed.
struct Start {
  int32_t master_offset = 0;
  int32_t slave_offset = 0;
  int32_t master_factor = 0;
  int32_t slave_factor = 0;
};

// The master side of the start checks: the master, MasterOffset and
// MasterScaling. 0 or the error number.
uint16_t check_master(Block* b, Start* v) {
  uint16_t error = 0;
  // With a master ParID a master input that is no valid axis is an invalid
  // axis, whatever the axis check found.
  if (!latch_master(b, &error)) {
    return b->MasterParID != 0 ? static_cast<uint16_t>(mcERR_AXIS_INVALID) : error;
  }
  if (b->MasterParID != 0) {
    if (!par_id_quantity(b->MasterOffset, &v->master_offset)) return mcERR_INVALID_INPUT;
    if (!(b->MasterScaling >= 1.0f)) return mcERR_INVALID_INPUT;
  } else {
    const McObj* m = mc_obj_of(b->LatchedMaster);
    if (!position_to_drive(b->MasterOffset, m->modulo, &v->master_offset)) {
      return mcERR_INVALID_INPUT;
    }
    if (!(static_cast<double>(b->MasterScaling) * m->modulo.factor >= 1.0)) {
      return mcERR_INVALID_INPUT;
    }
  }
  // The automat divides by the master factor: one that rounds to 0 (a
  // scaling below 0.5 on a fine master) is refused as well.
  if (!cam_master_factor(b->MasterScaling, &v->master_factor)) return mcERR_INVALID_INPUT;
  return 0;
}

// The slave's automat master record of the command: its master ParID and,
// for a ParID, the least master speed.
void record_cam_master(const Block* b, McObj* s) {
  s->cam_master.MasterParID = b->LatchedMasterParID;
  s->cam_master.MasterVmax = b->LatchedMasterParID != 0 ? kStandstill : 0.0f;
}

// State 0: the start checks; a new command claims the slave, a new edge on
// a coupling this block kind runs to the same master changes it online.
// Nothing of the slave is written before every check has passed, and a new
// command writes the master record only with its claim: a refused start
// leaves a running coupling's record alone.
Next step_idle(Block* b) {
  b->AbortedInternal = b->ErrorInternal = b->EndOfProfileInternal = 0;
  b->InternalErrorID = 0;
  if (b->Execute == 0) return Next::kEnd;
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  McObj* s = mc_obj_of(b->LatchedSlave);
  Start v;
  error = check_master(b, &v);
  if (error != 0) return fail(b, error);
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return fail(b, mcERR_AXIS_INVALID);
  const uint8_t id = b->CamTableID;
  const bool slot = id >= 1 && id <= mcCAM_TABLE_SELECT_SLOTS;
  if (!slot && id != kSingleLinear && id != kPeriodicLinear) return fail(b, mcERR_CAM_TABLE_ID);
  if (b->StartMode != kStartAbsolute && b->StartMode != kStartRelative &&
      b->StartMode != kStartDirect) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (!position_to_drive(b->SlaveOffset, s->modulo, &v.slave_offset) ||
      !cam_slave_factor(b->SlaveScaling, &v.slave_factor)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (slot && s->mc_mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  // A slot that holds no profile (never downloaded, or its object is gone):
  // refused before the positioning moves the slave, not by the drive's
  // answer to the automat program once the slave stands at its start.
  if (slot && getCamMasterSlavePeriod(b->LatchedSlave, id, nullptr, nullptr) != 0) {
    return fail(b, mcERR_CAM_TABLE_ID);
  }
  if (s->owner_fb == kFb && s->PLCopenAxisState == kStateCam) {
    if (s->cam_master.MasterAxis != b->LatchedMaster || b->LatchedSlave->move_subject == 0 ||
        b->MasterParID != b->LatchedMasterParID) {
      return fail(b, kErrMoveNotAllowed);
    }
    b->State = kOnlineChange;
  } else if (s->PLCopenAxisState == kStateCam) {
    return fail(b, kErrMoveNotAllowed);
  } else {
    b->State = kClaim;
  }
  if (b->State == kOnlineChange) record_cam_master(b, s);
  b->MasterOffsetDrive = v.master_offset;
  b->SlaveOffsetDrive = v.slave_offset;
  b->MasterFactor = v.master_factor;
  b->SlaveFactor = v.slave_factor;
  b->LatchedStartMode = b->StartMode;
  b->LatchedMasterParID = b->MasterParID;
  b->MasterParIDValue = 0;
  if (slot) {
    b->CamDataIndex = id;
    b->PeriodicProfile = s->mc_mod->cam_table_slots[id - 1].Mode == kSlotPeriodic ? 1 : 0;
  } else {
    b->CamDataIndex = kCamLinear;
    b->PeriodicProfile = id == kPeriodicLinear ? 1 : 0;
  }
  return Next::kRun;
}

bool admitted_for_claim(uint16_t state) {
  switch (state) {
    case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2050:
    case 2052: case 2053:
      return true;
    default:
      return false;
  }
}

Next step_claim(Block* b, McObj* s) {
  return claim_step(b, s, kFb, admitted_for_claim, kStateCamCommanded, record_cam_master);
}

Next step_master_channel(Call& c) { return master_channel_state(c, kFb, kChkStart); }

// The cyclic reads of the automat's actual state, its cam data index and
// the master's cam offset; then a direct start reads the master ParID (or
// programs the automat), the others move the slave to its start position.
Next step_cyclic_read(Call& c, McObj* s) {
  Block* b = c.b;
  const AutomatRead more[] = {
      {kRoleActualCamData, 2, &b->CamDataSlotOffset, &b->CamDataSlotIndex},
      {kRoleMasterCamOffset, 4, &b->CamOffsetSlotOffset, &b->CamOffsetSlotIndex}};
  const uint8_t ready = b->LatchedStartMode == kStartDirect ? kMasterValue : kPosition;
  return cyclic_read_state(c, s, kFb, kChkUnchanged, ready, more, 2);
}

// The opening of states 10, 40, 50 and 70: Busy, the axes check, a new
// edge, the slave in Errorstop (29229) and (not in 50) another block's
// command.
bool opened_commanded(Call& c, McObj* s, bool claim_check, Next* next) {
  Block* b = c.b;
  if (!opened(b, kChkCoupled, fail, next)) return false;
  if (new_edge(b)) {
    b->State = kIdle;
    *next = Next::kRun;
    return false;
  }
  if (s->PLCopenAxisState == kStateErrorstop) {
    *next = fail(b, kErrNoSync);
    return false;
  }
  if (claim_check && !ours_claimed(b, s, kFb)) {
    *next = aborted(c);
    return false;
  }
  return true;
}

void release_master_list(Block* b, McObj* m) {
  if (b->MasterParListToken != 0) unlockMcObjParArray(m, b->MasterParListToken);
  b->MasterParListToken = 0;
}

// State 40: the data type of the master ParID, asked of the manager; a
// busy manager is asked again next call. The manager answers at once from
// its ParID descriptions: a type 0 is a ParID without a value, refused
// (asking again would keep the block busy for good). Without a master ParID
// the automat is programmed at once.
Next step_master_type(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_commanded(c, s, true, &next)) return next;
  if (b->LatchedMasterParID == 0) {
    b->State = kProgram;
    return Next::kRun;
  }
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  b->LatchedMaster->request.status = 0;
  uint16_t type = 0;
  uint16_t length = 0;
  if (request_par_id_info(b->LatchedMaster, b->LatchedMasterParID, &type, &length) == 0) {
    if (type == 0) {
      release_master_list(b, m);
      return fail(b, mcERR_INVALID_INPUT);
    }
    b->MasterParIDType = type;
    b->State = kMasterRead;
  }
  release_master_list(b, m);
  return Next::kEnd;
}

// State 50: the read of the master ParID's value.
Next step_master_read(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_commanded(c, s, false, &next)) return next;
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  if (lockMcObj(m) == 0) {
    release_master_list(b, m);
    return Next::kEnd;
  }
  if (b->MasterParIDType < kTypeByte || b->MasterParIDType > kTypeReal) {
    unlockMcObj(m);
    release_master_list(b, m);
    return fail(b, mcERR_INVALID_INPUT);
  }
  std::memset(m->read_area, 0, sizeof m->read_area);
  b->LatchedMaster->request.status = 0;
  if (request_par_id_read(b->LatchedMaster, m, b->LatchedMasterParID, kFb) == 0) {
    b->State = kMasterAnswer;
  }
  unlockMcObj(m);
  release_master_list(b, m);
  return Next::kEnd;
}

// The master ParID's value as a DINT by its data type.
int32_t master_value(const uint8_t* v, uint16_t type) {
  switch (type) {
    case kTypeSignedByte: return static_cast<int8_t>(v[0]);
    case kTypeInt: {
      int16_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeUint: {
      uint16_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeDint:
    case kTypeUdint: {
      int32_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeReal: {
      float x;
      std::memcpy(&x, v, sizeof x);
      return f32_to_i32(x);
    }
    default: return v[0];  // one byte, USINT
  }
}

// State 60: the read's answer.
Next step_master_answer(Block* b) {
  b->Busy = 1;
  const MOVIQAXIS_typ* master = b->LatchedMaster;
  if (master->request.status == 0) return Next::kEnd;
  if (master->request.status != master->request.par_id) return fail(b, mcERR_INVALID_INPUT);
  b->MasterParIDValue = master_value(mc_obj_of(b->LatchedMaster)->read_area, b->MasterParIDType);
  b->State = kProgram;
  return Next::kRun;
}

int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The master position at which the profile starts (master drive units).
int32_t master_start(const Block* b) {
  const McObj* m = mc_obj_of(b->LatchedMaster);
  const McModuloData& mod = m->modulo;
  const int64_t base = mod.act_period_offset;
  const int64_t actual = base + mod.act_pos_in_period;
  switch (b->LatchedStartMode) {
    case kStartAbsolute: {
      if (b->LatchedMasterParID != 0 || mod.period <= 0) return b->MasterOffsetDrive;
      // The first start at or after the master's actual position.
      int64_t start = base + b->MasterOffsetDrive;
      if (start < actual) start += (actual - start + mod.period - 1) / mod.period * mod.period;
      return clamp_i32(start);
    }
    case kStartRelative:
      if (b->LatchedMasterParID != 0) {
        return clamp_i32(int64_t{b->MasterParIDValue} + b->MasterOffsetDrive);
      }
      return clamp_i32(actual + b->MasterOffsetDrive);
    default:
      return b->MasterOffsetDrive;
  }
}

// A slave in torque control: the drive's deceleration limits from the
// axis limits (ParIDs 122 and 124), then the end of torque control.
void torque_hand_over(ListBuild& l, const MOVIQAXIS_typ* slave) {
  const MoveRates lim = axis_rates(slave, mcAX_LIMIT_VALUES);
  // Each ParID's shadow is its own 4-byte value of the pair.
  ParShadow* sh[2] = {reinterpret_cast<ParShadow*>(&l.obj->torque_dec_shadow[0]),
                      reinterpret_cast<ParShadow*>(&l.obj->torque_dec_shadow[1])};
  l.value(kParTorqueDecPos, &lim.d_pos, sizeof lim.d_pos, sh[0]);
  l.value(kParTorqueDecNeg, &lim.d_neg, sizeof lim.d_neg, sh[1]);
  l.command(kParTorqueCommand, &kTorqueCommandOff, sizeof kTorqueCommandOff);
}

// The slave's start position (slave drive units): its whole-period base,
// for a relative start with its position in the period, plus the offset.
int32_t slave_start(const Block* b, const McObj* s) {
  int64_t t = int64_t{s->modulo.act_period_offset} + b->SlaveOffsetDrive;
  if (b->LatchedStartMode == kStartRelative) t += s->modulo.act_pos_in_period;
  return clamp_i32(t);
}

// State 10: the positioning move to the slave's start position with the
// slave's own basis-move parameters; the list lock stays taken until the
// transfer has ended.
Next step_position(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_commanded(c, s, true, &next)) return next;
  if (!take_locks(b, s)) return Next::kEnd;
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  ListBuild l{s};
  move_speeds(l, axis_rates(slave, mcAX_BASIS_VALUES));
  if (s->PLCopenAxisState == kStateTorque) torque_hand_over(l, slave);
  uint8_t target[mcMOVE_COMMAND_BYTES] = {};
  const int32_t t = slave_start(b, s);
  std::memcpy(target, &t, sizeof t);
  l.command(l.par_id(mcROLE_START_ABSOLUTE), target, sizeof target);
  const uint16_t r = send_par_list(slave, s, l.count, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT,
                                   0, kFb, mcACTION_PAR_LIST);
  unlockMcObj(s);
  if (r != 0) {
    release_list(b, s);
    return Next::kEnd;
  }
  b->State = kPositionTransfer;
  return Next::kEnd;
}

// State 20: the end of the positioning list's transfer; the slave is taken
// for the move (2052).
Next step_position_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged, fail, &next)) return next;
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  const uint16_t moving = b->LatchedSlave->move_subject;
  if (pl.done != 0) {
    release_list(b, s);
    if (s->PLCopenAxisState == kStateErrorstop) {
      s->cmd_vel = 0.0f;
      next = fail(b, mcERR_DRIVE_ERRORSTOP);
    } else {
      // In Stopping the slave is left to the stop: the wait sees the takeover.
      if (s->PLCopenAxisState != kStateStopping) {
        s->owner_counter = b->CommandCounter;
        s->PLCopenAxisState = kStateCamCommanded;
        s->owner_fb = kFb;
      }
      b->State = kPositionWait;
      next = Next::kRun;
    }
  } else if (pl.refused != 0) {
    release_list(b, s);
    next = aborted(c);
  } else if (pl.error != 0 && moving == 0) {
    // The slave stands: it is handed back.
    release_list(b, s);
    s->owner_fb = 0;
    if (s->PLCopenAxisState == kStateCam) s->PLCopenAxisState = mcSTATE_STANDSTILL;
    s->cmd_vel = 0.0f;
    next = fail(b, kErrNoSync);
  } else if (pl.error != 0 && moving == 1) {
    release_list(b, s);
    next = fail(b, mcERR_INVALID_INPUT);
  }
  unlockMcObj(s);
  return next;
}

// State 30: the slave at its start position: the master's value for a
// relative start, else the automat program.
Next step_position_wait(Call& c, McObj* s) {
  Block* b = c.b;
  b->Busy = 1;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  Next next = Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    const MOVIQAXIS_typ* a = b->LatchedSlave;
    if (a->move_subject == 0 && a->in_position == 1) {
      s->cmd_vel = 0.0f;
      b->State = b->LatchedStartMode == kStartRelative ? kMasterValue : kProgram;
      next = Next::kRun;
    } else if (s->PLCopenAxisState == kStateErrorstop) {
      s->owner_fb = 0;
      next = fail(b, kErrNoSync);
    }
  } else {
    next = aborted(c);
  }
  unlockMcObj(s);
  b->Busy = b->ErrorInternal != 0 || b->CommandAborted != 0 ? 0 : 1;
  return next;
}

struct CamEvent {
  uint8_t type, attribute, next;
};

// One cam state of the program: the profile with the factors, and its
// events in slot order.
template <size_t N>
void cam_state(CamAutList& l, const Block* b, CamAutShadowState& st, uint8_t index,
               const CamEvent (&events)[N]) {
  Selector sel(l, mcROLE_CA_STATE_SELECT, index);
  l.value(mcROLE_CA_CAM_INDEX, b->CamDataIndex, &st.cam_data_index);
  factors(l, b, st);
  for (uint8_t slot = 0; slot < N; ++slot) {
    const CamEvent& e = events[slot];
    event(l, st, slot, e.type, e.next, e.attribute != kNoAttr ? &e.attribute : nullptr);
  }
  sel.close();
}

// The automat program of the cam coupling: the start state 0 and the cam
// states 1..3, the signals, the torque control hand-over and the start.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  if (s->CamAutDataFB != kFb) {
    reload_shadows(s, slave, 3);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= 3; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(kRoleFunctionMode, kCamFunctionMode);
  } else if (real_axis(slave)) {
    l.put(mcROLE_CA_COMMAND, kCmdStop);
  }
  const uint16_t source = camaut_master_source(b->LatchedMaster, slave, b->LatchedMasterParID,
                                               b->ReceiveChannelIndex);
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  const McObj* m = mc_obj_of(b->LatchedMaster);
  const int32_t start = master_start(b);
  const bool direct = b->LatchedStartMode == kStartDirect;
  const uint32_t interval = b->LatchedMasterParID != 0 || m->modulo.period <= 0
                                ? 1u
                                : static_cast<uint32_t>(m->modulo.period);
  const uint8_t start_state = direct ? 1 : 0;
  const int32_t distance = direct ? start : 0;
  l.value(mcROLE_CA_START_POS, start, &sh.global.start_pos);
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  l.value(mcROLE_CA_START_STATE, start_state, &sh.global.start_state);
  l.value(mcROLE_CA_REL_START_DIST, distance, &sh.global.rel_start_dist);
  // State 0, event 0, without selectors: after the reset the drive's
  // selectors stand there; after an earlier program of this block kind the
  // shadows hold these values and nothing is sent.
  l.value(mcROLE_CA_EVENT_TYPE, kEventStart, &sh.state[0].event[0].type);
  const uint8_t first = 1;
  l.value(mcROLE_CA_NEXT_STATE, first, &sh.state[0].event[0].next_state);
  // State 1 repeats the profile (or ends after the first pass with signal
  // 3); state 2 ends at the profile end, state 3 when the master passes the
  // profile start backwards.
  const CamEvent state1[] = {{kEventSignal1, kAttrProfileEnd, 2},
                             {kEventBoth, kNoAttr, 3},
                             {kEventSignal3, kAttrProfileEnd, kEndAutomat},
                             {kEventStartBack, kNoAttr, 1}};
  const CamEvent state2[] = {{kEventSignal1, kAttrProfileEnd, 2},
                             {kEventBoth, kNoAttr, 1},
                             {kEventSignal2, kAttrProfileEnd, 1},
                             {kEventStartBack, kNoAttr, 3},
                             {kEventProfileEnd, kAttrProfileEnd, kEndAutomat}};
  const CamEvent state3[] = {{kEventSignal2, kAttrProfileEnd, 1},
                             {kEventSignal1, kAttrProfileEnd, 2},
                             {kEventProfileEnd, kAttrProfileEnd, 2},
                             {kEventStartBack, kNoAttr, kEndAutomat}};
  cam_state(l, b, sh.state[1], 1, state1);
  cam_state(l, b, sh.state[2], 2, state2);
  cam_state(l, b, sh.state[3], 3, state3);
  l.direct(kRoleResetSignal, kAllSignals);
  if (b->PeriodicProfile == 0) l.direct(kRoleSetSignal, kSignal3);
  if (s->PLCopenAxisState == kStateTorque) {
    ListBuild t{s, *count};
    torque_hand_over(t, slave);
    *count = t.count;
  }
  l.put(mcROLE_CA_COMMAND, kCmdStart);
}

// State 70: the automat program, sent; the list lock stays taken until the
// transfer has ended.
Next step_program(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_commanded(c, s, true, &next)) return next;
  if (!send_start_program(b, s, kFb, [&](uint16_t* count) { build_program(count, b, s); })) {
    return Next::kEnd;
  }
  s->pending_state = kStateCam;
  b->State = kTransfer;
  return Next::kEnd;
}

// State 90: a new command on the running coupling: the factors and the cam
// data index of the target states (state 1 of a periodic profile, states 2
// and 3 of a single one) where they changed, and the signal that leads the
// automat there.
Next step_online_change(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkCoupled, fail, &next)) return next;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (!ours_claimed(b, s, kFb)) return aborted(c);
  if (!take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  CamAutParShadow& sh = s->cam_shadow;
  const bool periodic = b->PeriodicProfile != 0;
  for (uint8_t state = periodic ? 1 : 2; state <= (periodic ? 1 : 3); ++state) {
    Selector sel(l, mcROLE_CA_STATE_SELECT, state);
    factors(l, b, sh.state[state]);
    l.value(mcROLE_CA_CAM_INDEX, b->CamDataIndex, &sh.state[state].cam_data_index);
    sel.close();
  }
  l.direct(kRoleSetSignal, periodic ? kSignal2 : kSignal1);
  l.direct(kRoleResetSignal, periodic ? kResetAllBut2 : kResetAllBut1);
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST);
  if (r != 0) {
    unlockMcObj(s);
    release_list(b, s);
    return Next::kEnd;
  }
  s->cam_master.MasterAxis = b->LatchedMaster;
  b->OnlineChangeCounter = b->CommandCounter;
  b->State = kTransfer;
  unlockMcObj(s);
  return Next::kEnd;
}

// State 100: the end of the automat list's transfer; the slave is taken.
Next step_transfer(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged, fail, &next)) return next;
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    release_list(b, s);
    if (lockMcObj(s) == 0) return Next::kEnd;
    if (s->PLCopenAxisState == kStateErrorstop) {
      s->cmd_vel = 0.0f;
      fail(b, mcERR_INVALID_INPUT);
    } else {
      // In Stopping the slave is left to the stop: the wait sees the takeover.
      if (s->PLCopenAxisState != kStateStopping) {
        s->owner_counter = b->CommandCounter;
        s->PLCopenAxisState = kStateCam;
        s->owner_fb = kFb;
        s->owner_failure = 0;
      }
      b->State = kWaitCamState;
    }
    unlockMcObj(s);
    return Next::kEnd;
  }
  if (pl.refused != 0) {
    release_list(b, s);
    return aborted(c);
  }
  if (pl.error != 0) {
    if (lockMcObj(s) == 0) return Next::kEnd;
    release_list(b, s);
    if (b->OnlineChangeCounter == s->owner_counter) s->owner_failure = 1;
    s->cmd_vel = 0.0f;
    // A new command that holds the slave from its positioning (2052) and
    // stands hands it back, as a failed positioning does: the slave is not
    // left commanded to a coupling that never started.
    if (s->PLCopenAxisState == kStateCamCommanded && ours_owned(b, s, kFb) &&
        b->LatchedSlave->move_subject == 0) {
      s->owner_fb = 0;
      s->PLCopenAxisState = mcSTATE_STANDSTILL;
    }
    unlockMcObj(s);
    return fail(b, mcERR_INVALID_INPUT);
  }
  return Next::kEnd;
}

// The automat's values in the slave drive's cyclic read image: the actual
// state A, the cam data index D of that state and the master's cam offset O.
struct Automat {
  uint8_t state;
  uint16_t cam_data;
  int32_t cam_offset;
};
Automat automat_of(const Block* b, const McObj* s) {
  Automat a{0, 0, 0};
  const McMod* mod = s->mc_mod;
  if (mod == nullptr) return a;
  if (b->StateSlotOffset < mcREAD_IMAGE_SIZE) a.state = mod->read_image[b->StateSlotOffset];
  if (b->CamDataSlotOffset + sizeof a.cam_data <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&a.cam_data, mod->read_image + b->CamDataSlotOffset, sizeof a.cam_data);
  }
  if (b->CamOffsetSlotOffset + sizeof a.cam_offset <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&a.cam_offset, mod->read_image + b->CamOffsetSlotOffset, sizeof a.cam_offset);
  }
  return a;
}

bool cam_state_runs(uint8_t a) { return a >= 1 && a <= 3; }

// State 110: the automat has entered a cam state.
Next step_wait_cam_state(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  if (s->PLCopenAxisState == kStateErrorstop) return fail(b, kErrNoSync);
  if (!ours_owned(b, s, kFb)) return aborted(c);
  const Automat a = automat_of(b, s);
  if (cam_state_runs(a.state)) {
    b->LastCamOffset = a.cam_offset;
    b->State = kWaitSync;
    return Next::kRun;
  }
  return Next::kEnd;
}

// A new pass through the profile (the master's cam offset changed) shows
// EndOfProfile for this one call. True: the handler ends the call after its
// work.
bool end_of_profile(Block* b, const McObj* s) {
  const Automat a = automat_of(b, s);
  if (a.cam_offset != b->LastCamOffset && b->AbortedInternal == 0 && b->ErrorInternal == 0 &&
      s->PLCopenAxisState == kStateCam && s->owner_counter == b->CommandCounter) {
    b->EndOfProfile = b->EndOfProfileInternal = 1;
    b->LastCamOffset = a.cam_offset;
    unlockCamInSync(&b->SyncLock);
    return true;
  }
  b->EndOfProfile = b->EndOfProfileInternal = 0;
  return false;
}

// The slave in Errorstop while coupled.
Next errorstop(Block* b, McObj* s) {
  b->Busy = b->InSync = b->InSyncInternal = 0;
  s->owner_fb = 0;
  return fail(b, kErrNoSync);
}

// State 120: synchronism is the automat in a cam state with this command's
// cam data index, or a single pass already over.
Next step_wait_sync(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  const bool pulse = end_of_profile(b, s);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    const Automat a = automat_of(b, s);
    const bool sync = (cam_state_runs(a.state) && a.cam_data == b->CamDataIndex) ||
                      (b->PeriodicProfile == 0 && a.state == kEndAutomat);
    if (sync && lockCamInSync(&b->SyncLock) != 0) {
      b->InSync = b->InSyncInternal = 1;
      b->State = kInSyncSingle;
    } else if (s->PLCopenAxisState == kStateErrorstop) {
      next = errorstop(b, s);
    } else {
      b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    }
  } else {
    next = aborted(c);
  }
  unlockMcObj(s);
  if (b->State == kInSyncSingle) return Next::kEnd;
  return pulse ? Next::kEnd : next;
}

// State 130: in sync with a single profile: it ends with the automat ended
// and the slave at standstill.
Next step_in_sync_single(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  // InSync only once the axes check has passed: a failed one stops the
  // coupling, which is not in sync.
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  b->InSync = b->InSyncInternal = 1;
  if (b->PeriodicProfile != 0) {
    b->State = kInSyncPeriodic;
    return Next::kRun;
  }
  const bool pulse = end_of_profile(b, s);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    if (automat_of(b, s).state == kEndAutomat && b->LatchedSlave->move_subject == 0) {
      b->InSync = b->InSyncInternal = b->Busy = 0;
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kStateCam) s->PLCopenAxisState = mcSTATE_STANDSTILL;
      s->cmd_vel = 0.0f;
      b->State = kAborted;
    } else if (new_edge(b)) {
      b->InSync = b->InSyncInternal = 0;
      b->State = kIdle;
      next = pulse ? Next::kEnd : Next::kRun;
    } else if (b->Execute == 0) {
      b->InSync = b->InSyncInternal = b->AbortedInternal = b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    }
  } else {
    b->InSync = b->InSyncInternal = 0;
    next = aborted(c);
  }
  unlockMcObj(s);
  return next;
}

// State 150: in sync with a periodic profile; with Execute FALSE the
// coupling runs on without InSync.
Next step_in_sync_periodic(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged | mcCHK_SEND_CHANNEL, fail_coupled, &next)) return next;
  const bool pulse = end_of_profile(b, s);
  if (new_edge(b)) {
    b->State = kIdle;
    return pulse ? Next::kEnd : Next::kRun;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (ours_owned(b, s, kFb)) {
    if (s->PLCopenAxisState == kStateErrorstop) {
      next = errorstop(b, s);
    } else {
      const uint8_t shown = b->Execute != 0 ? 1 : 0;
      b->InSync = b->InSyncInternal = shown;
      if (shown == 0) b->AbortedInternal = 0;
      b->ErrorInternal = 0;
      b->InternalErrorID = 0;
    }
  } else {
    b->InSync = b->InSyncInternal = 0;
    next = aborted(c);
  }
  unlockMcObj(s);
  return next;
}

Next step_stop(Block* b) {
  coupling_stop_step(b, kFb);
  return Next::kEnd;
}

Next step_aborted(Block* b) {
  unlockCamInSync(&b->SyncLock);
  if (new_edge(b) || b->Execute == 0) {
    b->InSyncInternal = b->AbortedInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  b->InSync = b->InSyncInternal;
  b->CommandAborted = b->AbortedInternal;
  return Next::kEnd;
}

// The error: every lock the block may hold goes back; the error stays
// until Execute falls or rises again (not in the call that entered it).
Next step_error(Block* b, bool entered) {
  b->InSync = 0;
  unlockCamInSync(&b->SyncLock);
  return error_step(b, entered);
}

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t state = b->State;
  if (state == kIdle) return step_idle(b);
  if (state == kError) return step_error(b, false);
  if (state == kAborted) return step_aborted(b);
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (state >= kMasterChannel && state <= kMasterChannel + 3) return step_master_channel(c);
  if (state >= kCyclicRead && state <= kCyclicRead + 2) return step_cyclic_read(c, s);
  if (state == kClaim) return step_claim(b, s);
  if (state == kMasterValue) return step_master_type(c, s);
  if (state == kMasterRead) return step_master_read(c, s);
  if (state == kMasterAnswer) return step_master_answer(b);
  if (state >= kStop && state <= kStop + 2) return step_stop(b);
  switch (state) {
    case kPosition: return step_position(c, s);
    case kPositionTransfer: return step_position_transfer(c, s);
    case kPositionWait: return step_position_wait(c, s);
    case kProgram: return step_program(c, s);
    case kOnlineChange: return step_online_change(c, s);
    case kTransfer: return step_transfer(c, s);
    case kWaitCamState: return step_wait_cam_state(c, s);
    case kWaitSync: return step_wait_sync(c, s);
    case kInSyncSingle: return step_in_sync_single(c, s);
    case kInSyncPeriodic: return step_in_sync_periodic(c, s);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

// A failure in the start checks, the online change or the automat list's
// transfer while this block's command owns the slave: the library's cycle
// settles the slave's PLCopenAxisState.
void mark_update_error(const Block* b, uint8_t entry_state) {
  if (entry_state != kIdle && entry_state != kOnlineChange && entry_state != 100) return;
  uint16_t error = 0;
  if (b->LatchedSlave == nullptr || axisValid(b->LatchedSlave, b->LatchedSlave, &error) == 0) {
    return;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s != nullptr && s->owner_counter == b->CommandCounter) s->owner_failure = 1;
}

}  // namespace

}  // namespace mc

extern "C" void MC_CamIn(MC_CamIn_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0 &&
      b->State == kIdle) {
    return;
  }
  b->InSync = b->EndOfProfile = 0;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->Busy = b->CommandAborted = b->Error = 0;
  b->ErrorID = 0;
  Call c{b, 0, kAborted};
  run_steps(c, run_step, step_error, mark_update_error);
  if (b->AbortedInternal == 0) {
    const uint8_t before = b->State;
    if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->Busy, &b->ErrorInternal,
                      &b->InternalErrorID, &b->State, &b->Busy) == 0) {
      b->InSync = b->InSyncInternal = 0;
      if (before != kError) c.trace = McTraceFbError;
    }
  }
  write_call_trace(c.trace, kFb, b->LatchedSlave, b->InternalErrorID);
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
}
