// MC_ZK_CamTransition (see mc_zk_cam_transition.h).
#include "mc_zk_cam_transition.h"

#include <cmath>
#include <cstring>

#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_camapp_blocks.h"
#include "mc_camapp_frame.h"
#include "mc_camapp_program.h"
#include "mc_cyclic_channels.h"
#include "mc_gear_steps.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_CamTransition_typ;
using camapp::master_units;

constexpr uint16_t kFb = mcFB_ZK_CAM_TRANSITION;
constexpr uint8_t kStepIdle = 0;
constexpr uint8_t kStepClaim = 1;
constexpr uint8_t kStepMasterChannel = 2;  // 2..5: the master send engine's own steps
constexpr uint8_t kStepMasterChannelLast = 5;
constexpr uint8_t kStepCyclicReads = 6;  // 6..8: the read set-up's own steps
constexpr uint8_t kStepCyclicReadsLast = 8;
constexpr uint8_t kStepDriveBlocks = 9;
constexpr uint8_t kStepDriveBlocksWait = 10;
constexpr uint8_t kStepProgram = 11;
constexpr uint8_t kStepRunning = 12;
constexpr uint8_t kStepCheck = 13;
constexpr uint8_t kStepAborted = 14;
constexpr uint8_t kStepListWait = 15;
constexpr uint8_t kStepOnlineChange = 20;
constexpr uint8_t kStepFactorChange = 21;
constexpr uint8_t kStepSignal = 22;
constexpr uint8_t kStepSignalWait = 23;
constexpr uint8_t kStepHalt = 211;
constexpr uint8_t kStepHaltWait = 212;
constexpr uint8_t kStepStandstill = 213;
constexpr uint8_t kStepError = 255;

constexpr uint8_t kLinearProfile = 253;
constexpr uint16_t kLinearIndex = 0xFFFF;
constexpr uint8_t kLastSlot = 14;
constexpr uint16_t kLastOption = 7;
constexpr uint16_t kOptionGap = 0x1;
constexpr uint16_t kOptionLeadIn = 0x2;
constexpr uint16_t kOptionLeadOut = 0x4;
// The shortest AdaptTime in cycles of the slave's library task.
constexpr double kAdaptCycles = 5.0;
constexpr uint16_t kErrMoveNotAllowed = 29207;
constexpr uint16_t kErrNotCoupled = 29255;
constexpr uint16_t kCoupled = 2050;
constexpr uint16_t kStopping = 1280;

// The axes checks of the steps: master, MasterParID and slave unchanged;
// with the slave homed and its controller on; with both axes initialised.
constexpr uint32_t kChkUnchanged = mcCHK_MASTER | mcCHK_SLAVE;
constexpr uint32_t kChkReady = kChkUnchanged | mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;
constexpr uint32_t kChkStarted = kChkReady | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;
static_assert(kChkUnchanged == 0x30000 && kChkReady == 0x330000 && kChkStarted == 0x3F0000);
// While the program runs the master position channel must stay alive.
constexpr uint32_t kChkRunning = kChkUnchanged | mcCHK_SEND_CHANNEL;
constexpr uint32_t kChkChanging = kChkReady | mcCHK_SEND_CHANNEL;
static_assert(kChkRunning == 0x30100 && kChkChanging == 0x330100);

bool running_state(uint8_t state) { return state >= kStepRunning && state <= kStepSignalWait; }

bool in_master_channel(uint8_t state) {
  return state >= kStepMasterChannel && state <= kStepMasterChannelLast;
}
bool in_cyclic_reads(uint8_t state) {
  return state >= kStepCyclicReads && state <= kStepCyclicReadsLast;
}

// Automat roles of the drive blocks' inputs.
constexpr uint8_t kRoleActualState = 79;  // ParID 517
constexpr uint8_t kRoleCamType = 80;      // ParID 529
constexpr uint8_t kRoleCamOffset = 82;    // ParID 619
// The drive's constant sources of its function blocks.
constexpr uint16_t kConstantOne = 310;
constexpr uint16_t kConstantZero = 292;

enum class Next { kRun, kEnd };

Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepError;
  return Next::kRun;
}

// An error of the check: the slave is stopped first (state 211), the
// error shows once it stands.
Next fail_halted(Block* b, uint16_t error) {
  if (b->PendingErrorID == 0) b->PendingErrorID = error;
  b->State = kStepHalt;
  return Next::kRun;
}

void clear_status(Block* b) {
  b->ActiveInternal = b->BusyInternal = b->AbortedInternal = b->ErrorInternal = 0;
  b->InSyncInternal = b->InLeadInInternal = b->InCamInternal = 0;
  b->InCompensationInternal = b->InLeadOutInternal = 0;
  b->UpdateDone = 0;
  b->InternalErrorID = b->PendingErrorID = 0;
}

// State 0: the outputs, requests and flags are cleared; Enable starts
// with the axes and the option words.
Next step_idle(Block* b) {
  clear_status(b);
  b->UpdateRequest = b->EnterCamRequest = b->ExitCamRequest = 0;
  b->UpdateSent = b->TransitionPending = b->ReadsReady = 0;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  if (!gear::latch_master(b, &error)) {
    // A master axis that is given must be valid even with a MasterParID.
    return fail(b, b->MasterParID != 0 || b->Master == nullptr ? uint16_t{mcERR_AXIS_INVALID}
                                                               : error);
  }
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return fail(b, mcERR_AXIS_INVALID);
  if (b->TransitionOptions > kLastOption || b->AdaptMasterFactor > 1) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (mc_obj_of(b->LatchedSlave)->PLCopenAxisState == kCoupled) {
    return fail(b, kErrMoveNotAllowed);
  }
  b->LatchedMasterParID = b->MasterParID;
  b->LatchedEnterParID = b->EnterParID;
  b->LatchedExitParID = b->ExitParID;
  b->LatchedOptions = b->TransitionOptions;
  b->LatchedAdapt = b->AdaptMasterFactor;
  b->BusyInternal = 1;
  b->State = kStepCheck;
  return Next::kRun;
}

// The converted inputs of one check; nothing is latched unless all passed.
struct Checked {
  int32_t master_factor = 0, slave_factor = 0;
  uint16_t cam_index = 0;
  int32_t master_period = 1, slave_period = 1;
  float velocity = 0.0f;
  int32_t lead_in_master = 0, lead_in_slave = 0, lead_in_entry = 0;
  int32_t lead_out_master = 0, lead_out_slave = 0, exit_position = 0;
  int32_t tail = 0, master_interval = 0, slave_interval = 0, start = 0;
  int32_t master_gap = 0, slave_gap = 0;
};

bool fits_i32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// MasterFactor rounded by adding one half; at least 1.
bool master_factor_of(float v, int32_t* out) {
  if (!finite_input(v) || v + 0.5f < 1.0f || v + 0.5f >= 2147483647.0f) return false;
  *out = f32_to_i32(v + 0.5f);
  return true;
}

// The master speed of the factor adaptation in master drive units/s.
float master_speed(const Block* b) { return gear::speed_of(b->LatchedMaster); }

// The master factor the adaptation asks for: the master speed times
// AdaptTime over the cam's master period, rounded, at least 1.
int32_t adapted_factor(float speed, float adapt_time, int32_t master_period) {
  const double f = std::round(static_cast<double>(speed) * adapt_time / master_period);
  if (!(f >= 1.0)) return 1;
  return f >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(f);
}

// The gaps and the default exit position for a master factor; false when
// a value leaves the i32 range.
bool gaps(const Block* b, Checked* v) {
  const int64_t cam_master = int64_t{v->master_period} * v->master_factor;
  const int64_t master_gap = int64_t{v->master_interval} - cam_master;
  const int64_t slave_gap =
      int64_t{v->slave_interval} - int64_t{v->slave_factor} * v->slave_period;
  if (!fits_i32(cam_master) || !fits_i32(master_gap) || !fits_i32(slave_gap)) return false;
  v->master_gap = static_cast<int32_t>(master_gap);
  v->slave_gap = static_cast<int32_t>(slave_gap);
  if ((b->LatchedOptions & kOptionLeadOut) == 0) v->exit_position = static_cast<int32_t>(cam_master);
  return true;
}

// The checks of state 13 in their order; the first error found. Every
// REAL input must be finite, used by the options or not.
uint16_t check_inputs(const Block* b, Checked* v) {
  const float reals[] = {b->LeadInMasterDistance,  b->LeadInSlaveDistance, b->LeadInEntryDistance,
                         b->LeadOutMasterDistance, b->LeadOutSlaveDistance, b->ExitPosition,
                         b->SlaveTailDistance,     b->MasterInterval,       b->SlaveInterval,
                         b->MasterStartPosition,   b->MasterFactor,         b->SlaveFactor,
                         b->MasterMaxVelocity,     b->AdaptTime};
  for (float r : reals) {
    if (!finite_input(r)) return mcERR_INVALID_INPUT;
  }
  if (!master_factor_of(b->MasterFactor, &v->master_factor) ||
      !cam_slave_factor(b->SlaveFactor, &v->slave_factor)) {
    return mcERR_INVALID_INPUT;
  }
  const uint8_t id = b->CamTableID;
  if (id == 0 || (id > kLastSlot && id != kLinearProfile)) return mcERR_CAM_TABLE_ID;
  const McObj* s = mc_obj_of(b->LatchedSlave);
  if (b->LatchedAdapt != 0 &&
      static_cast<double>(b->AdaptTime) < kAdaptCycles * s->mod_cycle_us * 1e-6) {
    return mcERR_INVALID_INPUT;
  }
  if (id == kLinearProfile) {
    v->cam_index = kLinearIndex;
  } else {
    v->cam_index = id;
    const uint16_t error =
        getCamMasterSlavePeriod(b->LatchedSlave, id, &v->master_period, &v->slave_period);
    if (error != 0) return error;
    if (v->master_period < 1) return mcERR_CAM_TABLE_ID;
  }
  const McModuloData& master = mc_obj_of(b->LatchedMaster)->modulo;
  const McModuloData& slave = s->modulo;
  if (b->LatchedMasterParID != 0) {
    v->velocity = b->MasterMaxVelocity;
  } else if (!rate_to_drive(b->MasterMaxVelocity, master, &v->velocity)) {
    return mcERR_INVALID_INPUT;
  }
  const uint16_t options = b->LatchedOptions;
  bool fine = true;
  if ((options & kOptionLeadIn) != 0) {
    fine = master_units(b, b->LeadInMasterDistance, &v->lead_in_master) &&
           position_to_drive(b->LeadInSlaveDistance, slave, &v->lead_in_slave) &&
           master_units(b, b->LeadInEntryDistance, &v->lead_in_entry);
  }
  if ((options & kOptionLeadOut) != 0) {
    fine = fine && master_units(b, b->LeadOutMasterDistance, &v->lead_out_master) &&
           position_to_drive(b->LeadOutSlaveDistance, slave, &v->lead_out_slave) &&
           master_units(b, b->ExitPosition, &v->exit_position);
  }
  fine = fine && position_to_drive(b->SlaveTailDistance, slave, &v->tail) &&
         master_units(b, b->MasterInterval, &v->master_interval) &&
         position_to_drive(b->SlaveInterval, slave, &v->slave_interval) &&
         master_units(b, b->MasterStartPosition, &v->start);
  if (!fine) return mcERR_INVALID_INPUT;
  // At least the master's smallest step (one drive unit).
  const double unit = b->LatchedMasterParID != 0 ? 1.0 : master.factor;
  if (static_cast<double>(b->MasterInterval) * unit < 1.0) return mcERR_INVALID_INPUT;
  if (b->LatchedAdapt != 0) {
    // Under a MasterParID the speed comes from the pid block once the
    // cyclic reads run; until then the given factor stands.
    if (b->LatchedMasterParID == 0) {
      v->master_factor = adapted_factor(master_speed(b), b->AdaptTime, v->master_period);
    }
  }
  return gaps(b, v) ? 0 : uint16_t{mcERR_INVALID_INPUT};
}

void latch(Block* b, const Checked& v) {
  b->LatchedMasterFactor = v.master_factor;
  b->LatchedSlaveFactor = v.slave_factor;
  b->CamDataIndex = v.cam_index;
  b->CamMasterPeriod = v.master_period;
  b->CamSlavePeriod = v.slave_period;
  b->MasterVelocityLimit = b->MasterMaxVelocity;
  b->LeadInMasterDrive = v.lead_in_master;
  b->LeadInSlaveDrive = v.lead_in_slave;
  b->LeadInEntryDrive = v.lead_in_entry;
  b->LeadOutMasterDrive = v.lead_out_master;
  // Without a lead-out the working copy is 0; the input stays as given.
  b->LeadOutSlaveDrive = v.lead_out_slave;
  b->ExitPositionDrive = v.exit_position;
  b->TailDrive = v.tail;
  b->MasterIntervalDrive = v.master_interval;
  b->SlaveIntervalDrive = v.slave_interval;
  b->MasterStartDrive = v.start;
  b->MasterGap = v.master_gap;
  b->SlaveGap = v.slave_gap;
  b->LatchedAdaptTime = b->AdaptTime;
}

// The master speed limit the slave's automat record keeps for a ParID.
// Written by the claim (or an Update of the running coupling), so that a
// refused start leaves a running coupling's record alone.
void record_master(const Block* b, McObj* s) {
  s->cam_master.MasterParID = b->LatchedMasterParID;
  s->cam_master.MasterVmax =
      b->LatchedMasterParID != 0 ? std::fmax(gear::kStandstill, b->MasterVelocityLimit) : 0.0f;
}

// State 13: the inputs are checked and latched; the start claims the
// slave, an Update goes to the online change.
Next step_check(Block* b) {
  Checked v;
  const uint16_t error = check_inputs(b, &v);
  if (error != 0) {
    b->UpdateRequest = 0;
    return fail_halted(b, error);
  }
  latch(b, v);
  if (b->UpdateRequest != 0) record_master(b, mc_obj_of(b->LatchedSlave));
  b->State = b->UpdateRequest != 0 ? kStepOnlineChange : kStepClaim;
  return Next::kRun;
}

// Another block took the slave: CommandAborted, state 14.
Next taken_over(Block* b) {
  b->AbortedInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepAborted;
  return Next::kRun;
}

// The axes check of the state, with its flags; false (and the next step
// in *next) when the block must not go on.
bool axes_fine(Block* b, Next* next) {
  uint32_t flags = kChkUnchanged;
  if (in_master_channel(b->State)) flags = kChkStarted;
  if (b->State == kStepDriveBlocks || b->State == kStepProgram) flags = kChkReady;
  if (b->State == kStepRunning || b->State == kStepListWait || b->State == kStepSignalWait) {
    flags = kChkRunning;
  }
  if (b->State >= kStepOnlineChange && b->State <= kStepSignal) flags = kChkChanging;
  McCheckMulti r = gear::check_request(b, flags);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
  if (running_state(b->State)) {
    *next = fail_halted(b, r.result);
    return false;
  }
  if (in_master_channel(b->State)) camapp::release_master_channel(b);
  *next = fail(b, r.result);
  return false;
}

// State 1: the slave is claimed from Standstill under its command lock.
Next step_claim(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (s->PLCopenAxisState != mcSTATE_STANDSTILL) {
    unlockMcObj(s);
    return fail(b, kErrMoveNotAllowed);
  }
  s->pending_state = kCoupled;
  s->last_cmd_fb = kFb;
  ++s->cmd_counter;
  b->CommandCounter = s->cmd_counter;
  record_master(b, s);
  unlockMcObj(s);
  b->State = kStepMasterChannel;
  return Next::kRun;
}

constexpr camapp::StepWays<Block, Next> kWays{Next::kRun, Next::kEnd, &taken_over, &fail};

// States 2..5: the master position on the slave's drive, then the drive
// blocks.
Next step_master_channel(Block* b) {
  return camapp::master_channel_state(b, kFb, kStepDriveBlocks, kWays);
}

// ---- the drive blocks ----

bool with_pid(const Block* b) { return b->LatchedAdapt != 0 && b->LatchedMasterParID != 0; }

// The drive blocks on the slave's drive, by resource kind in the order
// they are reserved; the pid block only for the master speed of a
// MasterParID.
struct NetworkRuns {
  camapp::DriveBlockRun runs[7];
  size_t n;
};
NetworkRuns network_runs(Block* b) {
  return {{{mcVKL_ARITH, 1, &b->ArithSlot},
           {mcVKL_CMP, 3, &b->CmpSlot},
           {mcVKL_MUX, 1, &b->MuxSlot},
           {mcVKL_EVWR, 4, &b->EvwrSlot},
           {mcVKL_VAR, 1, &b->VarSlot},
           {mcVKL_LOGIC, 4, &b->LogicSlot},
           {mcVKL_PID, 1, &b->PidSlot}},
          with_pid(b) ? 7u : 6u};
}

// Block parameters by their number.
constexpr uint8_t kMode = 0;
constexpr uint8_t kArithIn1 = 1, kArithIn2 = 2, kArithInteger = 3;
constexpr uint16_t kArithSubtract = 2;
constexpr uint8_t kCmpInput = 0, kCmpThreshold = 1, kCmpMode = 4, kCmpOutput = 5;
constexpr uint16_t kCmpAtOrAbove = 6, kCmpNotZero = 4;
constexpr uint8_t kMuxSelector = 1, kMuxSelectorMax = 2, kMuxOutput = 3;
constexpr uint8_t kMuxState1 = 8, kMuxState2 = 9, kMuxState5 = 12;
constexpr uint8_t kVarArmed = 0, kVarTriggered = 1, kVarDefault = 2, kVarEnter = 8;
constexpr uint8_t kLogicIn1 = 1, kLogicIn2 = 2, kLogicOutput = 3, kLogicIn3 = 4, kLogicIn4 = 5;
// Truth tables indexed by in4 x 8 + in3 x 4 + in2 x 2 + in1.
constexpr uint16_t kIn1NotIn2 = 2;
constexpr uint16_t kArmedBeforeExit = 0x0E00;
constexpr uint16_t kArmedPastExit = 0x8880;
constexpr uint16_t kIn1OrIn2 = 14;
constexpr uint8_t kEvwrEvent = 0, kEvwrValue = 1, kEvwrTarget = 3, kEvwrMode = 4;
constexpr uint16_t kEvwrOnRise = 2;
constexpr uint8_t kPidIn = 0, kPidKp = 1, kPidTd = 4, kPidT1 = 5, kPidEnable = 7;
constexpr uint8_t kPidDerivative = 10;

uint16_t par_of(uint16_t kind, uint16_t slot, uint8_t parameter) {
  return VklParID(kind, static_cast<uint8_t>(slot), parameter);
}
uint16_t slot_plus(uint16_t first, int n) { return static_cast<uint16_t>(first + n); }

// The enter and exit logic: each block not created yet with its wiring
// (mode or truth table last), then what every start writes: the master
// position input, the pid block where it is new, the exit threshold and
// the inputs of the exit trigger and the enter logic (changed values only).
void network(Block* b, const McObj* s, camapp::DriveBlockList& l) {
  const uint16_t* role = s->par_id_table;
  const uint16_t v = b->VarSlot;
  const uint16_t a = b->ArithSlot;
  const uint16_t c0 = b->CmpSlot, c1 = slot_plus(c0, 1), c2 = slot_plus(c0, 2);
  const uint16_t m = b->MuxSlot;
  const uint16_t l0 = b->LogicSlot, l1 = slot_plus(l0, 1), l2 = slot_plus(l0, 2),
                 l3 = slot_plus(l0, 3);
  const uint16_t e0 = b->EvwrSlot, e1 = slot_plus(e0, 1), e2 = slot_plus(e0, 2),
                 e3 = slot_plus(e0, 3);
  const uint16_t armed = par_of(mcVKL_VAR, v, kVarArmed);
  const uint16_t triggered = par_of(mcVKL_VAR, v, kVarTriggered);
  const uint16_t fallback = par_of(mcVKL_VAR, v, kVarDefault);
  const uint16_t past_exit = par_of(mcVKL_CMP, c0, kCmpOutput);
  const uint16_t in_cam = par_of(mcVKL_LOGIC, l0, kLogicOutput);
  l.create(mcVKL_VAR, v, kVarArmed);
  if (l.create(mcVKL_ARITH, a, kMode)) {
    l.par_id(mcVKL_ARITH, a, kArithIn2, role[kRoleCamOffset]);
    l.u16(mcVKL_ARITH, a, kMode, kArithSubtract);
  }
  const bool new_c0 = l.create(mcVKL_CMP, c0, kCmpMode);
  if (new_c0) {
    l.par_id(mcVKL_CMP, c0, kCmpInput, par_of(mcVKL_ARITH, a, kArithInteger));
    l.u16(mcVKL_CMP, c0, kCmpMode, kCmpAtOrAbove);
  }
  if (l.create(mcVKL_MUX, m, kMode)) {
    l.par_id(mcVKL_MUX, m, kMuxSelector, role[kRoleActualState]);
    l.u32(mcVKL_MUX, m, kMuxSelectorMax, 5);
    for (uint8_t p : {kMuxState1, kMuxState2, kMuxState5}) l.par_id(mcVKL_MUX, m, p, kConstantOne);
    l.u16(mcVKL_MUX, m, kMode, 1);
  }
  if (l.create(mcVKL_LOGIC, l0, kMode)) {
    l.par_id(mcVKL_LOGIC, l0, kLogicIn1, par_of(mcVKL_MUX, m, kMuxOutput));
    l.par_id(mcVKL_LOGIC, l0, kLogicIn2, role[kRoleCamType]);
    l.u16(mcVKL_LOGIC, l0, kMode, kIn1NotIn2);
  }
  const bool new_c1 = l.create(mcVKL_CMP, c1, kCmpMode);
  if (new_c1) {
    l.f32(mcVKL_CMP, c1, kCmpThreshold, 0.0f);
    l.u16(mcVKL_CMP, c1, kCmpMode, kCmpNotZero);
  }
  if (l.create(mcVKL_EVWR, e0, kEvwrMode)) {
    l.par_id(mcVKL_EVWR, e0, kEvwrEvent, par_of(mcVKL_CMP, c1, kCmpOutput));
    l.par_id(mcVKL_EVWR, e0, kEvwrValue, kConstantOne);
    l.par_id(mcVKL_EVWR, e0, kEvwrTarget, triggered);
  }
  if (l.create(mcVKL_LOGIC, l1, kMode)) {
    l.par_id(mcVKL_LOGIC, l1, kLogicIn1, armed);
    l.par_id(mcVKL_LOGIC, l1, kLogicIn2, triggered);
    l.par_id(mcVKL_LOGIC, l1, kLogicIn3, past_exit);
    l.par_id(mcVKL_LOGIC, l1, kLogicIn4, in_cam);
    l.u16(mcVKL_LOGIC, l1, kMode, kArmedBeforeExit);
  }
  if (l.create(mcVKL_LOGIC, l2, kMode)) {
    l.par_id(mcVKL_LOGIC, l2, kLogicIn1, past_exit);
    l.par_id(mcVKL_LOGIC, l2, kLogicIn2, in_cam);
    l.par_id(mcVKL_LOGIC, l2, kLogicIn3, armed);
    l.par_id(mcVKL_LOGIC, l2, kLogicIn4, triggered);
    l.u16(mcVKL_LOGIC, l2, kMode, kArmedPastExit);
  }
  const uint16_t left = par_of(mcVKL_LOGIC, l2, kLogicOutput);
  for (auto [slot, target] : {std::pair{e1, armed}, std::pair{e2, triggered}}) {
    if (l.create(mcVKL_EVWR, slot, kEvwrMode)) {
      l.par_id(mcVKL_EVWR, slot, kEvwrEvent, left);
      l.par_id(mcVKL_EVWR, slot, kEvwrValue, kConstantZero);
      l.par_id(mcVKL_EVWR, slot, kEvwrTarget, target);
    }
  }
  const bool new_l3 = l.create(mcVKL_LOGIC, l3, kMode);
  if (new_l3) {
    l.par_id(mcVKL_LOGIC, l3, kLogicIn2, par_of(mcVKL_VAR, v, kVarEnter));
    l.u16(mcVKL_LOGIC, l3, kMode, kIn1OrIn2);
  }
  if (l.create(mcVKL_CMP, c2, kCmpMode)) {
    l.par_id(mcVKL_CMP, c2, kCmpInput, role[kRoleActualState]);
    l.f32(mcVKL_CMP, c2, kCmpThreshold, 0.0f);
    l.u16(mcVKL_CMP, c2, kCmpMode, kCmpNotZero);
  }
  if (l.create(mcVKL_EVWR, e3, kEvwrMode)) {
    l.par_id(mcVKL_EVWR, e3, kEvwrEvent, par_of(mcVKL_CMP, c2, kCmpOutput));
    l.par_id(mcVKL_EVWR, e3, kEvwrValue, kConstantZero);
    l.par_id(mcVKL_EVWR, e3, kEvwrTarget, par_of(mcVKL_VAR, v, kVarEnter));
    l.u16(mcVKL_EVWR, e3, kEvwrMode, kEvwrOnRise);
  }
  l.par_id(mcVKL_ARITH, a, kArithIn1, b->MasterSourceParID);
  if (with_pid(b) && l.create(mcVKL_PID, b->PidSlot, kPidIn)) {
    l.par_id(mcVKL_PID, b->PidSlot, kPidIn, b->MasterSourceParID);
    l.f32(mcVKL_PID, b->PidSlot, kPidKp, 1.0f);
    l.f32(mcVKL_PID, b->PidSlot, kPidT1, 0.0f);
    l.f32(mcVKL_PID, b->PidSlot, kPidTd, 1.0f);
    l.par_id(mcVKL_PID, b->PidSlot, kPidEnable, kConstantOne);
  }
  l.f32_changed(mcVKL_CMP, c0, kCmpThreshold, static_cast<float>(b->ExitPositionDrive),
                &b->ExitThresholdShadow, new_c0);
  l.par_id_changed(mcVKL_CMP, c1, kCmpInput,
                   b->LatchedExitParID != 0 ? b->LatchedExitParID : fallback,
                   &b->ExitInputShadow, new_c1);
  l.par_id_changed(mcVKL_LOGIC, l3, kLogicIn1,
                   b->LatchedEnterParID != 0 ? b->LatchedEnterParID : fallback,
                   &b->EnterInputShadow, new_l3);
}

// State 9: the drive blocks reserved, created where needed and wired in
// one list; the slave is coupled from here on and the master axis is
// recorded in its automat record.
Next step_drive_blocks(Block* b) {
  if (b->Enable == 0) {
    b->BusyInternal = 0;
    b->State = kStepIdle;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_SYNC_MOVE);
  if (!gear::ours_claimed(b, s, kFb)) return taken_over(b);
  NetworkRuns r = network_runs(b);
  uint16_t error = 0;
  const camapp::BlockListStep step =
      camapp::send_drive_blocks(b->LatchedSlave, s, kFb, &b->SlaveParListToken, r.runs, r.n,
                                &error, [b, s](camapp::DriveBlockList& l) { network(b, s, l); });
  switch (step) {
    case camapp::BlockListStep::kSent:
      s->pending_state = kCoupled;
      s->cam_master.MasterAxis = b->LatchedMaster;
      b->State = kStepDriveBlocksWait;
      return Next::kEnd;
    case camapp::BlockListStep::kFailed:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

// State 10: the end of the drive-block list; its blocks are created. A
// failed list gives the slave back.
Next step_drive_blocks_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone: {
      NetworkRuns r = network_runs(b);
      camapp::mark_drive_blocks_created(b->LatchedSlave, kFb, r.runs, r.n);
      b->State = kStepCyclicReads;
      return Next::kRun;
    }
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kCoupled) s->PLCopenAxisState = mcSTATE_STANDSTILL;
      return fail(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

// States 6..8: the slave drive sends the automat's state index and cam
// type, and the pid block's master speed, in its cyclic data.
Next step_cyclic_reads(Block* b) {
  const McObj* s = mc_obj_of(b->LatchedSlave);
  CyclicChannelRequest q{};
  q.entries[0].par_id = s->par_id_table[kRoleActualState];
  q.entries[0].size = 1;
  q.entries[0].image_offset = &b->StateSlotOffset;
  q.entries[0].record = &b->StateSlotIndex;
  q.entries[1].par_id = s->par_id_table[kRoleCamType];
  q.entries[1].size = 1;
  q.entries[1].image_offset = &b->CamTypeSlotOffset;
  q.entries[1].record = &b->CamTypeSlotIndex;
  if (with_pid(b)) {
    q.entries[2].par_id = par_of(mcVKL_PID, b->PidSlot, kPidDerivative);
    q.entries[2].size = 4;
    q.entries[2].image_offset = &b->PidSlotOffset;
    q.entries[2].record = &b->PidSlotIndex;
  }
  const Next next = camapp::cyclic_reads_state(b, q, kFb, kStepProgram, kWays);
  if (b->State == kStepProgram) b->ReadsReady = 1;
  return next;
}

// ---- the automat program ----

constexpr uint8_t kStateHold = 6;  // the lead-in's hold over one interval
constexpr uint8_t kStateFirstCam = 1;
constexpr uint8_t kStateCam = 2;
constexpr uint8_t kStateLeadOut = 3;
constexpr uint8_t kStateRest = 4;
constexpr uint8_t kStatePass = 5;  // the cam once more with the gaps before a change
constexpr uint8_t kStateTail = 7;
constexpr uint8_t kLastProgrammed = 7;
constexpr uint8_t kEventStart = 15, kEventRestart = 10, kEventIntervalEnd = 12;
constexpr uint8_t kEventInput1 = 16, kEventInput2 = 17, kEventInput3 = 18, kEventSignal1 = 91;
constexpr uint8_t kAttrIntervalEnd = 12, kAttrAnyTime = 0;
constexpr uint8_t kCompGear = 30, kCompNone = 0;
constexpr uint16_t kStandstillProfile = 0xFFFE;
constexpr uint8_t kStartOnEvent = 1;
constexpr uint16_t kCmdStart = 260;
constexpr uint16_t kCmdStop = 261;
constexpr uint8_t kRoleEnterEvent = 57, kRolePastExitEvent = 58, kRoleBeforeExitEvent = 59;
constexpr uint8_t kRoleSetSignal = 61;
constexpr uint8_t kRoleHalt = 25;
constexpr uint8_t kLockOff = 0, kLockOn = 1, kLockAtPass = 2;
constexpr uint32_t kActionOnce = 1;

bool option(const Block* b, uint16_t bit) { return (b->LatchedOptions & bit) != 0; }

// Where an exit leads: the lead-out, or without one the start state.
uint8_t exit_state(const Block* b) { return option(b, kOptionLeadOut) ? kStateLeadOut : 0; }
// Where the automat goes from its start state: the hold, or the cam.
uint8_t entry_state(const Block* b) { return option(b, kOptionLeadIn) ? kStateHold : kStateFirstCam; }

// After the lead-out: the rest of the master interval when the lead-out
// does not end on an interval boundary, else the entry again.
uint8_t after_lead_out(const Block* b) {
  const int64_t travelled = int64_t{b->LeadOutMasterDrive} + b->LeadInMasterDrive +
                            int64_t{b->LatchedMasterFactor} * b->CamMasterPeriod;
  return travelled % b->MasterIntervalDrive != 0 ? kStateRest : entry_state(b);
}

// Role 47: the start position less the lead-in, on a master with a period
// moved ahead of the master by whole intervals.
int32_t start_position(const Block* b) {
  return camapp::start_in_master_period(
      b, int64_t{b->MasterStartDrive} - b->LeadInMasterDrive, b->MasterIntervalDrive);
}

void cam_states_data(CamAutList& l, const Block* b, CamAutShadowState& st) {
  camapp::cam_data(l, st, b->CamDataIndex, b->LatchedMasterFactor, b->LatchedSlaveFactor);
}

// State 1's lead-in compensation values, in the program and its change.
void lead_in_values(CamAutList& l, const Block* b, CamAutShadowState& st) {
  if (option(b, kOptionLeadIn)) {
    l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
    l.value(mcROLE_CA_REL_ENTRY, b->LeadInEntryDrive, &st.rel_entry);
    const int32_t master = b->LeadInMasterDrive - 1;
    l.value(mcROLE_CA_MASTER_COMP, master, &st.master_comp);
    l.value(mcROLE_CA_SLAVE_COMP, b->LeadInSlaveDrive, &st.slave_comp);
  } else {
    const int32_t zero = 0;
    l.value(mcROLE_CA_REL_ENTRY, zero, &st.rel_entry);
    l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
  }
}

void gap_values(CamAutList& l, CamAutShadowState& st, int32_t master, int32_t slave) {
  l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
  l.value(mcROLE_CA_MASTER_COMP, master, &st.master_comp);
  l.value(mcROLE_CA_SLAVE_COMP, slave, &st.slave_comp);
}

// The program: the reset of the automat when another block programmed it
// last (or the stop of this block's own), the globals, then the states the
// options ask for, the start last.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  if (s->CamAutDataFB != kFb) {
    gear::reload_shadows(s, slave, kLastProgrammed);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= kLastProgrammed; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(gear::kRoleFunctionMode, gear::kFunctionMode);
  } else if (gear::real_axis(slave)) {
    l.put(mcROLE_CA_COMMAND, kCmdStop);
  }
  const uint16_t source = b->MasterSourceParID;
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  l.value(mcROLE_CA_START_POS, start_position(b), &sh.global.start_pos);
  l.value(mcROLE_CA_START_MODE, kStartOnEvent, &sh.global.start_mode);
  const uint32_t interval = static_cast<uint32_t>(b->MasterIntervalDrive);
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  l.value(mcROLE_CA_MAX_MASTER_VEL, camapp::master_speed_limit(b), &sh.global.max_master_vel);
  const uint16_t events[3] = {par_of(mcVKL_LOGIC, slot_plus(b->LogicSlot, 3), kLogicOutput),
                              par_of(mcVKL_LOGIC, slot_plus(b->LogicSlot, 2), kLogicOutput),
                              par_of(mcVKL_LOGIC, slot_plus(b->LogicSlot, 1), kLogicOutput)};
  l.value(kRoleEnterEvent, events[0], &sh.global.event_par_id[0]);
  l.value(kRolePastExitEvent, events[1], &sh.global.event_par_id[1]);
  l.value(kRoleBeforeExitEvent, events[2], &sh.global.event_par_id[2]);

  static constexpr uint8_t kAtEnd = kAttrIntervalEnd;
  static constexpr uint8_t kAny = kAttrAnyTime;
  static constexpr uint32_t kOnce = kActionOnce;
  using camapp::automat_state;
  using camapp::Event;
  const uint8_t X = exit_state(b);
  const auto none = [](CamAutShadowState&) {};
  const Event state0[] = {{kEventStart, nullptr, entry_state(b), &kOnce},
                          {kEventRestart, nullptr, 0},
                          {kEventInput1, &kAtEnd, 0}};
  automat_state(l, sh.state[0], 0, none, state0, std::size(state0));
  if (option(b, kOptionLeadIn)) {
    const Event hold[] = {{kEventIntervalEnd, &kAtEnd, kStateFirstCam}};
    automat_state(
        l, sh.state[kStateHold], kStateHold,
        [&](CamAutShadowState& st) {
          l.value(mcROLE_CA_CAM_INDEX, kLinearIndex, &st.cam_data_index);
          const int32_t zero = 0;
          l.value(mcROLE_CA_SLAVE_FACTOR, zero, &st.slave_factor);
        },
        hold, std::size(hold));
  }
  const uint8_t after_first = b->TailDrive > 0 ? kStateTail : kStateCam;
  const Event first[] = {{kEventInput3, &kAtEnd, X},
                         {kEventInput2, nullptr, X},
                         {kEventIntervalEnd, &kAtEnd, after_first}};
  automat_state(
      l, sh.state[kStateFirstCam], kStateFirstCam,
      [&](CamAutShadowState& st) {
        cam_states_data(l, b, st);
        lead_in_values(l, b, st);
      },
      first, std::size(first));
  const Event cam[] = {{kEventInput3, &kAtEnd, X},
                       {kEventInput2, nullptr, X},
                       {kEventSignal1, &kAtEnd, kStatePass, &kOnce}};
  automat_state(
      l, sh.state[kStateCam], kStateCam,
      [&](CamAutShadowState& st) {
        cam_states_data(l, b, st);
        if (option(b, kOptionGap)) {
          gap_values(l, st, b->MasterGap, b->SlaveGap);
        } else {
          l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
        }
      },
      cam, std::size(cam));
  if (option(b, kOptionLeadOut)) {
    const Event lead_out[] = {{kEventInput1, &kAtEnd, after_lead_out(b), &kOnce},
                              {kEventIntervalEnd, &kAtEnd, 0}};
    automat_state(
        l, sh.state[kStateLeadOut], kStateLeadOut,
        [&](CamAutShadowState& st) {
          const int32_t one = 1, zero = 0;
          l.value(mcROLE_CA_CAM_INDEX, kStandstillProfile, &st.cam_data_index);
          l.value(mcROLE_CA_MASTER_FACTOR, one, &st.master_factor);
          l.value(mcROLE_CA_SLAVE_FACTOR, zero, &st.slave_factor);
          gap_values(l, st, b->LeadOutMasterDrive, b->LeadOutSlaveDrive);
        },
        lead_out, std::size(lead_out));
    const Event rest[] = {{kEventRestart, &kAny, entry_state(b)}};
    automat_state(
        l, sh.state[kStateRest], kStateRest,
        [&](CamAutShadowState& st) {
          const int32_t zero = 0;
          l.value(mcROLE_CA_CAM_INDEX, kLinearIndex, &st.cam_data_index);
          l.value(mcROLE_CA_MASTER_FACTOR, b->MasterIntervalDrive, &st.master_factor);
          l.value(mcROLE_CA_SLAVE_FACTOR, zero, &st.slave_factor);
        },
        rest, std::size(rest));
  }
  if (option(b, kOptionGap)) {
    const Event pass[] = {{kEventInput3, &kAtEnd, X},
                          {kEventInput2, nullptr, X},
                          {kEventIntervalEnd, &kAtEnd, kStateCam}};
    automat_state(
        l, sh.state[kStatePass], kStatePass,
        [&](CamAutShadowState& st) {
          cam_states_data(l, b, st);
          gap_values(l, st, b->MasterGap, b->SlaveGap);
        },
        pass, std::size(pass));
  }
  if (b->TailDrive > 0) {
    // The end of the first cam with a tail: a compensation into standstill
    // over one master interval, then the start state.
    const Event tail[] = {{kEventIntervalEnd, &kAtEnd, 0}};
    automat_state(
        l, sh.state[kStateTail], kStateTail,
        [&](CamAutShadowState& st) {
          const int32_t one = 1, zero = 0;
          l.value(mcROLE_CA_CAM_INDEX, kStandstillProfile, &st.cam_data_index);
          l.value(mcROLE_CA_MASTER_FACTOR, one, &st.master_factor);
          l.value(mcROLE_CA_SLAVE_FACTOR, zero, &st.slave_factor);
          gap_values(l, st, b->MasterIntervalDrive, b->TailDrive);
        },
        tail, std::size(tail));
  }
  l.put(mcROLE_CA_COMMAND, kCmdStart);
}

// State 11: the program, sent once the slave's list is free; the slave is
// this block's and the programmer of its automat.
Next step_program(Block* b) {
  if (b->Enable == 0) {
    b->State = kStepHalt;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->cam_download.DownloadLock[0] != 0) return Next::kEnd;
  if (!gear::send_start_program(b, s, kFb,
                                [&](uint16_t* count) { build_program(count, b, s); })) {
    return Next::kEnd;
  }
  s->pending_state = kCoupled;
  b->State = kStepListWait;
  return Next::kEnd;
}

// The slave is this block's again after a list: its owner counter, its
// state and its owner. False (the state set) when it went to Errorstop.
bool own_slave(Block* b, McObj* s) {
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    fail(b, mcERR_DRIVE_ERRORSTOP);
    return false;
  }
  if (s->PLCopenAxisState == kStopping) {
    b->State = kStepRunning;
    return false;
  }
  s->owner_counter = b->CommandCounter;
  s->PLCopenAxisState = kCoupled;
  s->owner_fb = kFb;
  return true;
}

// State 15: the end of the program or of a change list.
Next step_list_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      if (!own_slave(b, s)) return Next::kRun;
      b->ActiveInternal = 1;
      b->SentMasterGap = b->MasterGap;
      b->SentSlaveGap = b->SlaveGap;
      if (b->UpdateRequest != 0 && !option(b, kOptionGap)) b->UpdateDone = 1;
      b->State = kStepRunning;
      return Next::kRun;
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      return fail(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

uint8_t image_u8(const McObj* s, uint16_t offset) { return gear::actual_state(s, offset); }

// The master speed the factor adaptation follows: the pid block's output
// under a MasterParID, else the master axis's speed.
float adapt_speed(const Block* b, const McObj* s) {
  if (b->LatchedMasterParID == 0) return master_speed(b);
  float v = 0.0f;
  if (s->mc_mod != nullptr && b->PidSlotOffset + sizeof v <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&v, &s->mc_mod->read_image[b->PidSlotOffset], sizeof v);
  }
  return finite_input(v) ? v : 0.0f;
}

// A new master factor from the master speed: the factor and the master
// gap (and without a lead-out the exit position) follow; false when the
// factor stays or its values would leave the i32 range.
bool adapt_factor(Block* b, const McObj* s) {
  const int32_t f = adapted_factor(adapt_speed(b, s), b->LatchedAdaptTime, b->CamMasterPeriod);
  if (f == b->LatchedMasterFactor) return false;
  Checked v;
  v.master_factor = f;
  v.slave_factor = b->LatchedSlaveFactor;
  v.master_period = b->CamMasterPeriod;
  v.slave_period = b->CamSlavePeriod;
  v.master_interval = b->MasterIntervalDrive;
  v.slave_interval = b->SlaveIntervalDrive;
  v.exit_position = b->ExitPositionDrive;
  if (!gaps(b, &v)) return false;
  b->LatchedMasterFactor = f;
  b->MasterGap = v.master_gap;
  b->ExitPositionDrive = v.exit_position;
  return true;
}

// State 12: the program runs. The slave must stay this block's; the rising
// edges of Update, EnterCam and ExitCam lead to their changes, a new master
// factor to its change, a pending transition to signal 1.
Next step_running(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const bool ours = gear::ours_owned(b, s, kFb);
  const bool errorstop = s->PLCopenAxisState == mcSTATE_ERRORSTOP;
  if (errorstop) s->owner_fb = 0;
  unlockMcObj(s);
  if (errorstop) return fail(b, mcERR_SYNC_MOVE);
  if (!ours) return taken_over(b);
  b->ActiveInternal = 1;
  b->ErrorInternal = 0;
  b->InternalErrorID = 0;
  if (b->Enable == 0) {
    b->UpdateDone = b->UpdateRequest = b->UpdateSent = 0;
    b->ActiveInternal = b->InSyncInternal = 0;
    b->State = kStepHalt;
    return Next::kRun;
  }
  const bool update_edge = b->Update != 0 && b->UpdateLatch == 0;
  const bool enter_edge = b->EnterCam != 0 && b->EnterCamLatch == 0;
  const bool exit_edge = b->ExitCam != 0 && b->ExitCamLatch == 0;
  b->UpdateLatch = b->Update;
  b->EnterCamLatch = b->EnterCam;
  b->ExitCamLatch = b->ExitCam;
  if (update_edge && b->UpdateRequest == 0) {
    b->UpdateRequest = 1;
    b->UpdateSent = 0;
    b->UpdateDone = 0;
    b->TargetState = kStepCheck;
  }
  if (enter_edge) b->EnterCamRequest = 1;
  if (exit_edge) b->ExitCamRequest = 1;
  if (b->UpdateRequest != 0 && b->UpdateSent == 0) {
    b->State = kStepCheck;
    return Next::kRun;
  }
  if (b->EnterCamRequest != 0 || b->ExitCamRequest != 0) {
    b->State = kStepOnlineChange;
    return Next::kRun;
  }
  const uint8_t automat = image_u8(s, b->StateSlotOffset);
  if (b->TransitionPending != 0) {
    if (automat == kStateFirstCam || automat == kStateCam || automat == kStatePass) {
      b->State = kStepSignal;
      return Next::kRun;
    }
    b->TransitionPending = 0;
  }
  if (b->UpdateRequest != 0) b->UpdateDone = 1;
  if (b->Update == 0) b->UpdateRequest = b->UpdateSent = b->UpdateDone = 0;
  if (b->LatchedAdapt != 0 && b->UpdateRequest == 0 && adapt_factor(b, s)) {
    b->State = kStepFactorChange;
    return Next::kRun;
  }
  return Next::kEnd;
}

// The C0 threshold in a change list, when the exit position changed.
void exit_threshold(McObj* s, uint16_t* count, Block* b) {
  const float v = static_cast<float>(b->ExitPositionDrive);
  enterNewParamValueToParListForce(s, count, &v, &b->ExitThresholdShadow, sizeof v,
                                   par_of(mcVKL_CMP, b->CmpSlot, kCmpThreshold), 0);
}

// The online change of an Update: the locks on, the changed values of the
// programmed states, the locks off.
void build_change(CamAutList& l, const Block* b, CamAutParShadow& sh) {
  const uint8_t lock = option(b, kOptionGap) ? kLockAtPass : kLockOn;
  l.put(mcROLE_CA_LOCK, lock);
  auto state = [&](uint8_t index, auto values) {
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, index);
    values(sh.state[index]);
    sel.close();
  };
  state(kStateFirstCam, [&](CamAutShadowState& st) {
    cam_states_data(l, b, st);
    if (option(b, kOptionLeadIn)) lead_in_values(l, b, st);
  });
  state(kStateCam, [&](CamAutShadowState& st) {
    cam_states_data(l, b, st);
    if (option(b, kOptionGap)) {
      l.value(mcROLE_CA_MASTER_COMP, b->MasterGap, &st.master_comp);
      l.value(mcROLE_CA_SLAVE_COMP, b->SlaveGap, &st.slave_comp);
    }
  });
  if (option(b, kOptionLeadOut)) {
    state(kStateLeadOut, [&](CamAutShadowState& st) {
      l.value(mcROLE_CA_MASTER_COMP, b->LeadOutMasterDrive, &st.master_comp);
      l.value(mcROLE_CA_SLAVE_COMP, b->LeadOutSlaveDrive, &st.slave_comp);
      gear::Selector ev(l, mcROLE_CA_EVENT_SELECT, 0);
      l.value(mcROLE_CA_NEXT_STATE, after_lead_out(b), &st.event[0].next_state);
      ev.close();
    });
    state(kStateRest, [&](CamAutShadowState& st) {
      l.value(mcROLE_CA_MASTER_FACTOR, b->MasterIntervalDrive, &st.master_factor);
    });
  }
  if (option(b, kOptionGap)) {
    state(kStatePass, [&](CamAutShadowState& st) {
      cam_states_data(l, b, st);
      l.value(mcROLE_CA_MASTER_COMP, b->SentMasterGap, &st.master_comp);
      l.value(mcROLE_CA_SLAVE_COMP, b->SentSlaveGap, &st.slave_comp);
    });
  }
  l.put(mcROLE_CA_LOCK, kLockOff);
}

// The master factor change: the factor of states 1 and 2 and the new
// master gap, state 5 with the gap of the last accepted list.
void build_factor_change(CamAutList& l, const Block* b, CamAutParShadow& sh) {
  const uint8_t lock = option(b, kOptionGap) ? kLockAtPass : kLockOn;
  l.put(mcROLE_CA_LOCK, lock);
  auto state = [&](uint8_t index, auto values) {
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, index);
    values(sh.state[index]);
    sel.close();
  };
  state(kStateFirstCam, [&](CamAutShadowState& st) {
    l.value(mcROLE_CA_MASTER_FACTOR, b->LatchedMasterFactor, &st.master_factor);
  });
  state(kStateCam, [&](CamAutShadowState& st) {
    l.value(mcROLE_CA_MASTER_FACTOR, b->LatchedMasterFactor, &st.master_factor);
    if (option(b, kOptionGap)) l.value(mcROLE_CA_MASTER_COMP, b->MasterGap, &st.master_comp);
  });
  if (option(b, kOptionGap)) {
    state(kStatePass, [&](CamAutShadowState& st) {
      l.value(mcROLE_CA_MASTER_FACTOR, b->LatchedMasterFactor, &st.master_factor);
      l.value(mcROLE_CA_MASTER_COMP, b->SentMasterGap, &st.master_comp);
    });
  }
  l.put(mcROLE_CA_LOCK, kLockOff);
}

// The checks of states 20 and 21 before their list: Errorstop, the claim;
// true when the list may be built (the locks then held).
bool change_allowed(Block* b, McObj* s, Next* next) {
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    s->owner_fb = 0;
    *next = fail(b, mcERR_SYNC_MOVE);
    return false;
  }
  if (!gear::ours_claimed(b, s, kFb)) {
    *next = taken_over(b);
    return false;
  }
  if (!gear::take_locks(b, s)) {
    *next = Next::kEnd;
    return false;
  }
  return true;
}

// Sends a change list that holds more than its two lock entries (true);
// otherwise nothing is sent, the locks go back and the slave is this
// block's again.
bool send_change(Block* b, McObj* s, uint16_t count, uint16_t locks_only) {
  if (count > locks_only) {
    const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                     mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
    unlockMcObj(s);
    if (r == 0) return true;
  } else {
    unlockMcObj(s);
  }
  gear::release_list(b, s);
  return false;
}

// State 20: the online change of an Update and the EnterCam and ExitCam
// requests, in one list.
Next step_online_change(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  Next next = Next::kEnd;
  if (!change_allowed(b, s, &next)) return next;
  uint16_t count = 0;
  uint16_t locks = 0;
  const bool update = b->UpdateRequest != 0 && b->UpdateSent == 0;
  {
    CamAutList l(s, &count, 0);
    if (update) {
      build_change(l, b, s->cam_shadow);
      locks = 2;
    }
  }
  exit_threshold(s, &count, b);
  const bool commands = b->EnterCamRequest != 0 || b->ExitCamRequest != 0;
  if (commands && s->PLCopenAxisState != kCoupled) {
    // Nothing of the list is sent.
    unlockMcObj(s);
    gear::release_list(b, s);
    b->EnterCamRequest = b->ExitCamRequest = 0;
    return fail(b, kErrNotCoupled);
  }
  if (b->EnterCamRequest != 0) {
    const int16_t one = 1;
    enterParListCommand(s, &count, &one, sizeof one, par_of(mcVKL_VAR, b->VarSlot, kVarEnter));
  }
  if (b->ExitCamRequest != 0) {
    const int32_t one = 1;
    enterParListCommand(s, &count, &one, sizeof one, par_of(mcVKL_VAR, b->VarSlot, kVarArmed));
  }
  const uint16_t entries = count;
  if (!send_change(b, s, entries, locks)) {
    if (entries > locks) return Next::kEnd;  // the manager was busy: next call
    b->EnterCamRequest = b->ExitCamRequest = 0;
    if (update) b->UpdateSent = 1;
    if (!own_slave(b, s)) return Next::kRun;
    b->State = kStepRunning;
    return Next::kRun;
  }
  b->EnterCamRequest = b->ExitCamRequest = 0;
  if (update) {
    b->UpdateSent = 1;
    if (option(b, kOptionGap)) b->TransitionPending = 1;
  }
  b->State = kStepListWait;
  return Next::kEnd;
}

// State 21: the change of the master factor.
Next step_factor_change(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  Next next = Next::kEnd;
  if (!change_allowed(b, s, &next)) return next;
  uint16_t count = 0;
  {
    CamAutList l(s, &count, 0);
    build_factor_change(l, b, s->cam_shadow);
  }
  exit_threshold(s, &count, b);
  const uint16_t entries = count;
  if (!send_change(b, s, entries, 2)) {
    if (entries > 2) return Next::kEnd;
    b->State = kStepRunning;
    return Next::kEnd;
  }
  if (option(b, kOptionGap)) b->TransitionPending = 1;
  b->State = kStepListWait;
  return Next::kEnd;
}

// State 22: signal 1 moves the automat once through state 5, where the
// previous gaps end before the new ones apply.
Next step_signal(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  {
    CamAutList l(s, &count, 0);
    l.direct(kRoleSetSignal, 1);
  }
  if (!send_change(b, s, count, 0)) return Next::kEnd;
  b->State = kStepSignalWait;
  return Next::kEnd;
}

// State 23: the end of the signal's list.
Next step_signal_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      b->ActiveInternal = 1;
      if (b->UpdateRequest != 0) b->UpdateDone = 1;
      b->TransitionPending = 0;
      b->State = kStepRunning;
      return Next::kEnd;
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      return fail_halted(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

bool slave_standing(const Block* b) { return gear::speed_of(b->LatchedSlave) < gear::kStandstill; }

// State 211: a coupled slave is halted and the drive's requests cleared;
// a slave that is not ends here with the kept error, or returns to the
// start.
Next step_halt(Block* b) {
  b->ActiveInternal = 0;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->PLCopenAxisState != kCoupled) {
    if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
    b->BusyInternal = 0;
    b->State = kStepIdle;
    return Next::kRun;
  }
  if (!gear::take_locks(b, s)) return Next::kEnd;
  float d = 0.0f;
  CopyDecelLimit(b->LatchedSlave, &d);
  uint16_t count = 0;
  enterParListCommand(s, &count, &d, sizeof d, s->par_id_table[kRoleHalt]);
  const int16_t no_enter = 0;
  const int32_t disarmed = 0;
  enterParListCommand(s, &count, &no_enter, sizeof no_enter,
                      par_of(mcVKL_VAR, b->VarSlot, kVarEnter));
  enterParListCommand(s, &count, &disarmed, sizeof disarmed,
                      par_of(mcVKL_VAR, b->VarSlot, kVarArmed));
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return Next::kEnd;
  }
  b->State = kStepHaltWait;
  return Next::kEnd;
}

// State 212: the end of the halt list.
Next step_halt_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      b->State = kStepStandstill;
      return Next::kRun;
    case camapp::ListEnd::kRefused:
      if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
      return taken_over(b);
    case camapp::ListEnd::kError:
      if (b->PendingErrorID == 0) b->PendingErrorID = mcERR_DRIVE_ERRORSTOP;
      b->State = kStepStandstill;
      return Next::kRun;
    default:
      return Next::kEnd;
  }
}

// State 213: the halted slave comes to a standstill and is given back.
Next step_standstill(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  const bool ours = s->owner_counter == b->CommandCounter && (s->owner_fb == kFb || s->owner_fb == 0);
  if (!ours) {
    if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
    b->BusyInternal = 0;
    b->State = kStepIdle;
    return Next::kRun;
  }
  if (!slave_standing(b)) return Next::kEnd;
  if (s->PLCopenAxisState == kCoupled) {
    s->PLCopenAxisState = mcSTATE_STANDSTILL;
    s->owner_fb = 0;
  }
  if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
  b->BusyInternal = 0;
  b->State = kStepIdle;
  return Next::kRun;
}

// State 14: another block took the slave; Enable FALSE returns to the start.
Next step_aborted(Block* b) {
  b->BusyInternal = b->ActiveInternal = b->InSyncInternal = 0;
  if (b->Enable != 0) return Next::kEnd;
  b->State = kStepIdle;
  return Next::kRun;
}

// State 255: the list and cyclic-data locks go back, the error shows;
// Enable FALSE returns to the start.
Next step_error(Block* b) {
  b->BusyInternal = b->InSyncInternal = b->AbortedInternal = 0;
  McObj* s = mc_obj_of(b->LatchedSlave);
  uint16_t error = 0;
  if (s != nullptr && axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    gear::release_list(b, s);
    if (b->CyclicLockToken != 0 && s->mc_mod != nullptr) unlockCyclData(s->mc_mod, b->CyclicLockToken);
    b->CyclicLockToken = 0;
  }
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (b->MasterParListToken != 0 && m != nullptr) unlockMcObjParArray(m, b->MasterParListToken);
  b->MasterParListToken = 0;
  b->ErrorInternal = 1;
  if (b->InternalErrorID == 0) b->InternalErrorID = b->PendingErrorID;
  if (b->Enable != 0) return Next::kEnd;
  b->State = kStepIdle;
  return Next::kRun;
}

Next run_step(Block* b) {
  switch (b->State) {
    case kStepIdle:
      return step_idle(b);
    case kStepCheck:
      return step_check(b);
    case kStepClaim:
      return step_claim(b);
    case kStepHalt:
      return step_halt(b);
    case kStepHaltWait:
      return step_halt_wait(b);
    case kStepStandstill:
      return step_standstill(b);
    case kStepAborted:
      return step_aborted(b);
    case kStepError:
      return step_error(b);
    default:
      break;
  }
  Next next = Next::kEnd;
  if (!axes_fine(b, &next)) return next;
  if (in_master_channel(b->State)) return step_master_channel(b);
  if (in_cyclic_reads(b->State)) return step_cyclic_reads(b);
  switch (b->State) {
    case kStepDriveBlocks:
      return step_drive_blocks(b);
    case kStepDriveBlocksWait:
      return step_drive_blocks_wait(b);
    case kStepProgram:
      return step_program(b);
    case kStepListWait:
      return step_list_wait(b);
    case kStepRunning:
      return step_running(b);
    case kStepOnlineChange:
      return step_online_change(b);
    case kStepFactorChange:
      return step_factor_change(b);
    case kStepSignal:
      return step_signal(b);
    case kStepSignalWait:
      return step_signal_wait(b);
    default:
      return fail(b, mcERR_INVALID_INPUT);
  }
}

// The status outputs from the automat's state index and cam type in the
// cyclic data: all FALSE until the reads run and the program is active.
void status_outputs(Block* b) {
  b->InCamInternal = b->InCompensationInternal = b->InLeadInInternal = 0;
  b->InLeadOutInternal = b->InSyncInternal = 0;
  if (b->ReadsReady == 0 || b->ActiveInternal == 0) return;
  const McObj* s = mc_obj_of(b->LatchedSlave);
  if (s == nullptr) return;
  const uint8_t state = gear::actual_state(s, b->StateSlotOffset);
  const uint8_t type = gear::actual_state(s, b->CamTypeSlotOffset);
  const bool cam_state = state == kStateFirstCam || state == kStateCam || state == kStatePass;
  const bool gap_state = state == kStateCam || state == kStatePass;
  b->InCamInternal = cam_state && type == 0;
  b->InCompensationInternal = gap_state && type == 1;
  b->InLeadInInternal = (state == kStateFirstCam && type == 1) || state == kStateHold;
  b->InLeadOutInternal = state == kStateLeadOut;
  b->InSyncInternal = b->InCamInternal | b->InCompensationInternal;
}

// The end of a call: the trace, then the working outputs to the outputs.
// A takeover clears the other status, an error every status but Error.
void finish_call(Block* b, uint16_t trace) {
  const uint16_t shown = b->InternalErrorID != 0 ? b->InternalErrorID : b->PendingErrorID;
  gear::write_call_trace(trace, kFb, b->LatchedSlave, shown);
  if (b->AbortedInternal != 0) {
    b->ActiveInternal = b->BusyInternal = b->InSyncInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
  }
  if (b->InternalErrorID != 0) {
    b->ActiveInternal = b->BusyInternal = b->InSyncInternal = b->AbortedInternal = 0;
    b->ErrorInternal = 1;
  }
  b->Active = b->ActiveInternal;
  b->Busy = b->BusyInternal;
  b->CommandAborted = b->AbortedInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
  b->InSync = b->InSyncInternal;
  b->InLeadIn = b->InLeadInInternal;
  b->InCam = b->InCamInternal;
  b->InCompensation = b->InCompensationInternal;
  b->InLeadOut = b->InLeadOutInternal;
  b->SpareOutput = 0;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_CamTransition(MC_ZK_CamTransition_typ* b) {
  using namespace mc;
  if (b == nullptr || camapp::idle(b)) return;
  uint16_t trace = 0;
  if (!camapp::network_up(b) && b->State != kStepError) trace = McTraceFbError;
  status_outputs(b);
  // Each step that changed the state and did not end the call is followed
  // by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run_step(b);
    if (b->State == kStepError && before != kStepError) trace = McTraceFbError;
    if (b->State == kStepAborted && before != kStepAborted) trace = McTraceFbAborted;
    if (next == Next::kEnd || b->State == before) break;
  }
  finish_call(b, trace);
}
