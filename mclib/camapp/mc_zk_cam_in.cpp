// MC_ZK_CamIn (see mc_zk_cam_in.h).
#include "mc_zk_cam_in.h"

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

using Block = MC_ZK_CamIn_typ;
using camapp::kStepAborted;
using camapp::kStepError;
using camapp::kStepIdle;

constexpr uint16_t kFb = mcFB_ZK_CAM_IN;
constexpr uint8_t kStepMasterChannel = 2;  // 2..5: the master send engine's own steps
constexpr uint8_t kStepMasterChannelLast = 5;
constexpr uint8_t kStepCheck = 9;
constexpr uint8_t kStepCyclicReads = 6;  // 6..8: the read set-up's own steps
constexpr uint8_t kStepCyclicReadsLast = 8;
constexpr uint8_t kStepDriveBlocks = 10;
constexpr uint8_t kStepDriveBlocksWait = 11;
constexpr uint8_t kStepProgram = 12;
constexpr uint8_t kStepProgramWait = 13;
constexpr uint8_t kStepLoaded = 14;
constexpr uint8_t kStepMasterRead = 15;  // 15..17: the master position for EnterCam
constexpr uint8_t kStepCommand = 18;
constexpr uint8_t kStepCommandWait = 19;
constexpr uint8_t kStepStarted = 20;
constexpr uint8_t kStepStop = 22;
constexpr uint8_t kStepStopWait = 23;
constexpr uint8_t kStepStandstill = 24;
constexpr uint8_t kStepCoupledLast = 21;

constexpr uint8_t kLinearProfile = 253;
constexpr uint16_t kLinearIndex = 0xFFFF;
constexpr uint8_t kLastSlot = 14;
// PLCopenAxisState bit of the synchronized motions.
constexpr uint16_t kSynchronized = 0x800;

// The axes check of the steps before the program runs: both axes
// initialised, the slave's controller on, the slave homed and unchanged.
constexpr uint32_t kChkSetUp = mcCHK_SLAVE | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP |
                               mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;
static_assert(kChkSetUp == 0x3E0000);
// From the drive blocks on, the master and the MasterParID must stay too.
constexpr uint32_t kChkCoupled = kChkSetUp | mcCHK_MASTER;
static_assert(kChkCoupled == 0x3F0000);

bool in_master_channel(uint8_t state) {
  return state >= kStepMasterChannel && state <= kStepMasterChannelLast;
}
bool in_cyclic_reads(uint8_t state) {
  return state >= kStepCyclicReads && state <= kStepCyclicReadsLast;
}

// Automat roles the exit detector and the status word read.
constexpr uint8_t kRoleSetSignal = 61;
constexpr uint8_t kRoleStatus = 78;
constexpr uint8_t kRoleActualState = 79;
constexpr uint8_t kRoleCamType = 80;
constexpr uint8_t kRoleCamData = 81;
constexpr uint8_t kRoleCamOffset = 82;
// The drive's constant sources of its function blocks.
constexpr uint16_t kConstantOne = 310;
constexpr uint16_t kConstantZero = 292;

enum class Next { kRun, kEnd };

bool mode_known(uint16_t mode) {
  switch (mode) {
    case 0: case 2: case 4: case 6: case 7: case 11:
      return true;
    default:
      return false;
  }
}

// A lead-in or lead-out cam: 0 (none), a slot or the built-in profile.
bool side_cam_known(uint8_t id) { return id <= kLastSlot || id == kLinearProfile; }
uint16_t cam_index(uint8_t id) { return id == kLinearProfile ? kLinearIndex : id; }

Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepError;
  return Next::kRun;
}

// Another block took the slave: CommandAborted, state 25.
Next taken_over(Block* b) {
  b->AbortedInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepAborted;
  return Next::kRun;
}

// State 0: the outputs, requests and memories are cleared; Enable starts
// with the axes.
Next step_idle(Block* b) {
  b->ActiveInternal = b->BusyInternal = b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = b->PendingErrorID = 0;
  b->UpdateDoneInternal = b->InSyncInternal = b->SlaveLimitedInternal = 0;
  b->InLeadInInternal = b->InCamInternal = b->InLeadOutInternal = b->EndOfProfileInternal = 0;
  b->EnterCamRequest = b->ExitCamRequest = b->RestartRequest = b->UpdateRequest = 0;
  b->EnterCamRunning = b->ExitCamRunning = b->RestartRunning = 0;
  b->InSyncMemory = b->CamOffsetRecorded = 0;
  b->CamTypeBit = b->AutomatStatus = b->ActualState = 0;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  if (!gear::latch_master(b, &error)) {
    return fail(b, b->Master == nullptr ? uint16_t{mcERR_AXIS_INVALID} : error);
  }
  if ((mc_obj_of(b->LatchedSlave)->PLCopenAxisState & kSynchronized) != 0) {
    return fail(b, mcERR_AXIS_STATE);
  }
  b->LatchedMasterParID = b->MasterParID;
  b->BusyInternal = 1;
  if (b->Update != 0) b->UpdateRequest = 1;
  b->State = kStepCheck;
  return Next::kRun;
}

using camapp::master_units;

// The converted inputs of one check; nothing is latched unless all passed.
struct Checked {
  int32_t start = 0;
  int32_t interval = 0;
  int32_t rest = 0;
  int32_t lead_in_entry = 0;
  int32_t exit_position = 0;
  int32_t lead_in_master = 0;
  int32_t lead_in_slave = 0;
  int32_t lead_out_master = 0;
  int32_t lead_out_slave = 0;
};

// The distances into drive units; 29217 for a value that is NaN, infinite
// or beyond the i32 range of drive units.
uint16_t convert_distances(const Block* b, Checked* v) {
  const McModuloData& slave = mc_obj_of(b->LatchedSlave)->modulo;
  float speed = 0.0f;
  const bool fine =
      master_units(b, b->MasterStartPosition, &v->start) &&
      master_units(b, b->LeadInEntryDistance, &v->lead_in_entry) &&
      master_units(b, b->ExitPosition, &v->exit_position) &&
      master_units(b, b->LeadInMasterDistance, &v->lead_in_master) &&
      master_units(b, b->LeadOutMasterDistance, &v->lead_out_master) &&
      position_to_drive(b->LeadInSlaveDistance, slave, &v->lead_in_slave) &&
      position_to_drive(b->LeadOutSlaveDistance, slave, &v->lead_out_slave) &&
      (b->MasterParID != 0
           ? finite_input(b->MasterMaxVelocity)
           : rate_to_drive(b->MasterMaxVelocity, mc_obj_of(b->LatchedMaster)->modulo, &speed));
  return fine ? 0 : uint16_t{mcERR_INVALID_INPUT};
}

// The main cam's master interval (the cam's master period x MasterFactor,
// or MasterFactor alone for the built-in profile) and the rest after the
// start position; 29217 when either leaves the i32 range.
uint16_t main_interval(const Block* b, Checked* v) {
  int64_t period = 1;
  if (b->CamTableID != kLinearProfile) {
    int32_t master_period = 0;
    const uint16_t error =
        getCamMasterSlavePeriod(b->LatchedSlave, b->CamTableID, &master_period, nullptr);
    if (error != 0) return error;
    period = master_period;
  }
  const int64_t interval = period * b->MasterFactor;
  const int64_t rest = interval - v->start;
  if (interval > INT32_MAX || interval < INT32_MIN || rest > INT32_MAX || rest < INT32_MIN) {
    return mcERR_INVALID_INPUT;
  }
  v->interval = static_cast<int32_t>(interval);
  v->rest = static_cast<int32_t>(rest);
  return 0;
}

// The checks of state 9 in their order; the first error found.
uint16_t check_inputs(const Block* b, Checked* v) {
  if (!mode_known(b->CouplingMode)) return mcERR_INVALID_INPUT;
  const uint8_t id = b->CamTableID;
  if (id == 0 || (id > kLastSlot && id != kLinearProfile)) return mcERR_CAM_TABLE_ID;
  if (!side_cam_known(b->LeadInCamTableID) || !side_cam_known(b->LeadOutCamTableID)) {
    return mcERR_CAM_TABLE_ID;
  }
  // The automat divides by the master factor of each cam it runs.
  if (b->MasterFactor < 1 || (b->LeadInCamTableID != 0 && b->LeadInMasterFactor < 1) ||
      (b->LeadOutCamTableID != 0 && b->LeadOutMasterFactor < 1)) {
    return mcERR_INVALID_INPUT;
  }
  const uint16_t error = convert_distances(b, v);
  if (error != 0) return error;
  return main_interval(b, v);
}

void latch(Block* b, const Checked& v) {
  b->CamDataIndex = cam_index(b->CamTableID);
  b->MasterStartDrive = v.start;
  b->MasterInterval = v.interval;
  b->IntervalRest = v.rest;
  b->LatchedMasterFactor = b->MasterFactor;
  b->LatchedSlaveFactor = b->SlaveFactor;
  b->LatchedCouplingMode = b->CouplingMode;
  b->LeadInEntryDrive = v.lead_in_entry;
  b->ExitPositionDrive = v.exit_position;
  b->LeadInMasterDrive = v.lead_in_master;
  b->LeadInSlaveDrive = v.lead_in_slave;
  b->LeadOutMasterDrive = v.lead_out_master;
  b->LeadOutSlaveDrive = v.lead_out_slave;
  // The lead-in and lead-out cams name the built-in profile as the main
  // cam does.
  b->LeadInCamIndex = cam_index(b->LeadInCamTableID);
  b->LeadOutCamIndex = cam_index(b->LeadOutCamTableID);
  b->LatchedLeadInMasterFactor = b->LeadInMasterFactor;
  b->LatchedLeadInSlaveFactor = b->LeadInSlaveFactor;
  b->LatchedLeadOutMasterFactor = b->LeadOutMasterFactor;
  b->LatchedLeadOutSlaveFactor = b->LeadOutSlaveFactor;
  b->LatchedMasterParID = b->MasterParID;
  b->MasterVelocityLimit = b->MasterMaxVelocity;
}

// State 9: the input check; every input is latched only when all passed.
bool coupled(const Block* b);
Next fail_coupled(Block* b, uint16_t error);
constexpr uint8_t kStepOnlineChange = 21;

// After an Update while the program is loaded the accepted inputs change
// it online; a refused one stops a running coupling first.
Next step_check(Block* b) {
  Checked v;
  const uint16_t error = check_inputs(b, &v);
  if (error != 0) {
    b->UpdateRequest = 0;
    if (b->ActiveInternal != 0 && coupled(b)) return fail_coupled(b, error);
    return fail(b, error);
  }
  latch(b, v);
  if (b->ActiveInternal != 0) {
    b->State = kStepOnlineChange;
    return Next::kRun;
  }
  b->UpdateLatch = b->Update;
  b->State = kStepMasterChannel;
  return Next::kRun;
}

constexpr camapp::StepWays<Block, Next> kWays{Next::kRun, Next::kEnd, &taken_over, &fail};

// States 2..5: the master position on the slave's drive, then the drive
// blocks.
Next step_master_channel(Block* b) {
  return camapp::master_channel_state(b, kFb, kStepDriveBlocks, kWays);
}

// The exit detector and the status packer on the slave's drive, by
// resource kind in the order they are reserved.
struct ExitNetworkRuns {
  camapp::DriveBlockRun runs[7];
};
ExitNetworkRuns exit_network_runs(Block* b) {
  return {{{mcVKL_BIT, 1, &b->BitSlot},
           {mcVKL_ARITH, 2, &b->ArithSlot},
           {mcVKL_CMP, 1, &b->CmpSlot},
           {mcVKL_MUX, 1, &b->MuxSlot},
           {mcVKL_EVWR, 2, &b->EvwrSlot},
           {mcVKL_VAR, 1, &b->VarSlot},
           {mcVKL_LOGIC, 1, &b->LogicSlot}}};
}

// Block parameters by their number.
constexpr uint8_t kMode = 0;
constexpr uint8_t kArithIn1 = 1, kArithIn2 = 2, kArithInteger = 3, kArithReal = 5;
constexpr uint8_t kArithK1 = 6, kArithK2 = 7;
constexpr uint16_t kArithSubtract = 2, kArithMultiplyAdd = 4;
constexpr uint8_t kCmpInput = 0, kCmpThreshold = 1, kCmpMode = 4, kCmpOutput = 5;
constexpr uint16_t kCmpPassed = 6;
constexpr uint8_t kMuxSelector = 1, kMuxSelectorMax = 2, kMuxOutput = 3;
constexpr uint8_t kMuxState1 = 8, kMuxState2 = 9;
constexpr uint8_t kVarArmed = 0, kVarSignalMask = 12;
constexpr uint8_t kSignal3Mask = 4;
constexpr uint8_t kLogicIn1 = 1, kLogicIn2 = 2, kLogicOutput = 3, kLogicIn3 = 4, kLogicIn4 = 5;
constexpr uint16_t kLogicAnd = 0x8000;
constexpr uint8_t kEvwrEvent = 0, kEvwrValue = 1, kEvwrTarget = 3, kEvwrMode = 4;
constexpr uint8_t kBitIn = 17, kBitMask = 1, kBitShift = 9, kBitStatusWord = 26;
constexpr uint16_t kBitPack = 4;

uint16_t par_of(uint16_t kind, uint16_t slot, uint8_t parameter) {
  return VklParID(kind, static_cast<uint8_t>(slot), parameter);
}

// The list of the exit detector and the status packer: each block not
// created yet with its wiring (mode or truth table last), then what every
// start writes: the master position input, the exit threshold and the
// lead-in term (changed values only), the signal mask, and the exit
// disarmed, so that an arming left over from an earlier coupling never
// starts a lead-out.
void exit_network(const Block* b, Block* shadows, const McObj* s, camapp::DriveBlockList& l) {
  const uint16_t a0 = b->ArithSlot;
  const uint16_t a1 = static_cast<uint16_t>(b->ArithSlot + 1);
  const uint16_t e0 = b->EvwrSlot;
  const uint16_t e1 = static_cast<uint16_t>(b->EvwrSlot + 1);
  const uint16_t* role = s->par_id_table;
  const float lead_in_term = static_cast<float>(-static_cast<int64_t>(b->LeadInMasterDrive));
  if (l.create(mcVKL_BIT, b->BitSlot, kMode)) {
    const uint16_t inputs[3] = {role[kRoleCamType], role[kRoleStatus], role[kRoleActualState]};
    const uint32_t masks[3] = {1, 3, 255};
    const uint32_t shifts[3] = {0, 6, 8};
    for (uint8_t i = 0; i < 3; ++i) l.par_id(mcVKL_BIT, b->BitSlot, kBitIn + i, inputs[i]);
    for (uint8_t i = 0; i < 3; ++i) l.u32(mcVKL_BIT, b->BitSlot, kBitMask + i, masks[i]);
    for (uint8_t i = 0; i < 3; ++i) l.u32(mcVKL_BIT, b->BitSlot, kBitShift + i, shifts[i]);
    l.u16(mcVKL_BIT, b->BitSlot, kMode, kBitPack);
  }
  l.create(mcVKL_VAR, b->VarSlot, kVarArmed);
  if (l.create(mcVKL_ARITH, a0, kMode)) {
    l.par_id(mcVKL_ARITH, a0, kArithIn2, role[kRoleCamOffset]);
    l.u16(mcVKL_ARITH, a0, kMode, kArithSubtract);
  }
  const bool new_a1 = l.create(mcVKL_ARITH, a1, kMode);
  if (new_a1) {
    l.par_id(mcVKL_ARITH, a1, kArithIn1, par_of(mcVKL_ARITH, a0, kArithInteger));
    l.f32(mcVKL_ARITH, a1, kArithK1, 1.0f);
    l.par_id(mcVKL_ARITH, a1, kArithIn2, role[kRoleCamType]);
    l.f32_changed(mcVKL_ARITH, a1, kArithK2, lead_in_term, &shadows->LeadInTermShadow, true);
    l.u16(mcVKL_ARITH, a1, kMode, kArithMultiplyAdd);
  }
  const bool new_cmp = l.create(mcVKL_CMP, b->CmpSlot, kCmpMode);
  if (new_cmp) {
    l.par_id(mcVKL_CMP, b->CmpSlot, kCmpInput, par_of(mcVKL_ARITH, a1, kArithReal));
    l.u16(mcVKL_CMP, b->CmpSlot, kCmpMode, kCmpPassed);
  }
  if (l.create(mcVKL_MUX, b->MuxSlot, kMode)) {
    l.par_id(mcVKL_MUX, b->MuxSlot, kMuxSelector, role[kRoleActualState]);
    l.u32(mcVKL_MUX, b->MuxSlot, kMuxSelectorMax, 2);
    l.par_id(mcVKL_MUX, b->MuxSlot, kMuxState1, kConstantOne);
    l.par_id(mcVKL_MUX, b->MuxSlot, kMuxState2, kConstantOne);
    l.u16(mcVKL_MUX, b->MuxSlot, kMode, 1);
  }
  const uint16_t armed = par_of(mcVKL_VAR, b->VarSlot, kVarArmed);
  const uint16_t fired = par_of(mcVKL_LOGIC, b->LogicSlot, kLogicOutput);
  if (l.create(mcVKL_LOGIC, b->LogicSlot, kMode)) {
    l.par_id(mcVKL_LOGIC, b->LogicSlot, kLogicIn1, par_of(mcVKL_CMP, b->CmpSlot, kCmpOutput));
    l.par_id(mcVKL_LOGIC, b->LogicSlot, kLogicIn2, par_of(mcVKL_MUX, b->MuxSlot, kMuxOutput));
    l.par_id(mcVKL_LOGIC, b->LogicSlot, kLogicIn3, armed);
    l.par_id(mcVKL_LOGIC, b->LogicSlot, kLogicIn4, kConstantOne);
    l.u16(mcVKL_LOGIC, b->LogicSlot, kMode, kLogicAnd);
  }
  if (l.create(mcVKL_EVWR, e0, kEvwrMode)) {
    l.par_id(mcVKL_EVWR, e0, kEvwrEvent, fired);
    l.par_id(mcVKL_EVWR, e0, kEvwrValue, par_of(mcVKL_VAR, b->VarSlot, kVarSignalMask));
    l.par_id(mcVKL_EVWR, e0, kEvwrTarget, role[kRoleSetSignal]);
    l.u16(mcVKL_EVWR, e0, kEvwrMode, 1);
  }
  if (l.create(mcVKL_EVWR, e1, kEvwrMode)) {
    l.par_id(mcVKL_EVWR, e1, kEvwrEvent, fired);
    l.par_id(mcVKL_EVWR, e1, kEvwrValue, kConstantZero);
    l.par_id(mcVKL_EVWR, e1, kEvwrTarget, armed);
    l.u16(mcVKL_EVWR, e1, kEvwrMode, 1);
  }
  l.par_id(mcVKL_ARITH, a0, kArithIn1, b->MasterSourceParID);
  l.f32_changed(mcVKL_CMP, b->CmpSlot, kCmpThreshold, static_cast<float>(b->ExitPositionDrive),
                &shadows->ExitThresholdShadow, new_cmp);
  if (!new_a1) {
    l.f32_changed(mcVKL_ARITH, a1, kArithK2, lead_in_term, &shadows->LeadInTermShadow, false);
  }
  l.u8(mcVKL_VAR, b->VarSlot, kVarSignalMask, kSignal3Mask);
  l.i32(mcVKL_VAR, b->VarSlot, kVarArmed, 0);
}

// State 10: the drive blocks reserved, created where needed and wired in
// one list; the master axis is recorded in the slave's automat record.
Next step_drive_blocks(Block* b) {
  if (b->Enable == 0) {
    b->State = kStepIdle;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  ExitNetworkRuns r = exit_network_runs(b);
  uint16_t error = 0;
  const camapp::BlockListStep step = camapp::send_drive_blocks(
      b->LatchedSlave, s, kFb, &b->SlaveParListToken, r.runs, std::size(r.runs), &error,
      [b, s](camapp::DriveBlockList& l) { exit_network(b, b, s, l); });
  switch (step) {
    case camapp::BlockListStep::kSent:
      s->cam_master.MasterAxis = b->LatchedMaster;
      b->State = kStepDriveBlocksWait;
      return Next::kEnd;
    case camapp::BlockListStep::kFailed:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

// State 11: the end of the drive-block list; its blocks are created.
Next step_drive_blocks_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone: {
      ExitNetworkRuns r = exit_network_runs(b);
      camapp::mark_drive_blocks_created(b->LatchedSlave, kFb, r.runs, std::size(r.runs));
      b->State = kStepCyclicReads;
      return Next::kRun;
    }
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      return fail(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

// States 6..8: the slave drive sends the status word, the master's cam
// offset and the actual cam data index in its cyclic data.
Next step_cyclic_reads(Block* b) {
  const McObj* s = mc_obj_of(b->LatchedSlave);
  CyclicChannelRequest q{};
  q.entries[0].par_id = par_of(mcVKL_BIT, b->BitSlot, kBitStatusWord);
  q.entries[0].size = 2;
  q.entries[0].image_offset = &b->StatusSlotOffset;
  q.entries[0].record = &b->StatusSlotIndex;
  q.entries[1].par_id = s->par_id_table[kRoleCamOffset];
  q.entries[1].size = 4;
  q.entries[1].image_offset = &b->CamOffsetSlotOffset;
  q.entries[1].record = &b->CamOffsetSlotIndex;
  q.entries[2].par_id = s->par_id_table[kRoleCamData];
  q.entries[2].size = 2;
  q.entries[2].image_offset = &b->CamDataSlotOffset;
  q.entries[2].record = &b->CamDataSlotIndex;
  return camapp::cyclic_reads_state(b, q, kFb, kStepProgram, kWays);
}

// ---- the automat program ----

// Automat values of the program.
constexpr uint8_t kRoleHalt = 25;
constexpr uint8_t kRoleResetSignal = 62;
constexpr uint8_t kEndAutomat = 255;
constexpr uint8_t kLeadOutState = 3;
constexpr uint8_t kEventStart = 15;
constexpr uint8_t kEventSignal1 = 91, kEventSignal2 = 92, kEventSignal3 = 93, kEventSignal4 = 94;
constexpr uint8_t kEventIntervalEnd = 12, kEventIntervalBack = 13, kEventRestart = 10;
constexpr uint8_t kAttrIntervalEnd = 12, kAttrAnyTime = 0;
constexpr uint8_t kCompGear = 30, kCompNone = 0;
constexpr uint16_t kStandstillProfile = 0xFFFE;
constexpr uint8_t kAllSignals = 15;
constexpr uint8_t kStartInCam = 2;
constexpr uint16_t kCmdStart = 260;
constexpr uint16_t kCmdRestart = 273;
constexpr uint8_t kStatusRunning = 3;
constexpr uint8_t kStatusLimited = 1;
constexpr uint8_t kNoState = 255;
constexpr uint16_t kStateSynchronized = 2050;
constexpr uint16_t kStateStopping = 1280;
// "Another block has programmed the cam automat"
constexpr uint16_t kErrForeignProgram = 29272;
// "EnterCam or ExitCam together with Restart"
constexpr uint16_t kErrCommandClash = 29256;
constexpr uint16_t kErrErrorstop = 29229;

bool starts_in_cam(uint16_t mode) { return mode == 7 || mode == 11; }
bool with_lead_in_state(uint16_t mode) { return mode == 2 || mode == 6; }
bool with_lead_out_state(uint16_t mode) { return mode == 4 || mode == 6 || mode == 11; }
// The state after the cam: the lead-out, or the end of the automat.
uint8_t after_cam(const Block* b) {
  return with_lead_out_state(b->LatchedCouplingMode) ? kLeadOutState : kEndAutomat;
}

bool slave_standing(const Block* b) { return gear::speed_of(b->LatchedSlave) < gear::kStandstill; }

int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t actual_position(const MOVIQAXIS_typ* a) {
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + mcAX_ACT_POSITION, sizeof v);
  return v;
}

// Role 47: the master start position in drive units, less the lead-in in
// modes 2 and 6; on a master with a period (and no MasterParID) moved into
// the master's actual period and on by whole intervals until it is no
// longer behind the master. 0, or the cam profile's error.
uint16_t start_position(const Block* b, int32_t* out) {
  int64_t start = b->MasterStartDrive;
  if (with_lead_in_state(b->LatchedCouplingMode)) {
    if (b->LeadInCamIndex != 0) {
      int64_t period = 1;
      if (b->LeadInCamIndex != kLinearIndex) {
        int32_t p = 0;
        const uint16_t error = getCamMasterSlavePeriod(b->LatchedSlave, b->LeadInCamIndex, &p, nullptr);
        if (error != 0) return error;
        period = p;
      }
      start -= period * b->LatchedLeadInMasterFactor;
    } else {
      start -= b->LeadInMasterDrive;
    }
  }
  *out = camapp::start_in_master_period(b, start, b->MasterInterval);
  return 0;
}

using camapp::automat_state;
using camapp::cam_data;
using camapp::Event;
using camapp::master_speed_limit;

// The program: the globals, then states 0 to 3, the signals reset.
void build_program(uint16_t* count, Block* b, McObj* s, int32_t start) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  if (s->CamAutDataFB != kFb) {
    gear::reload_shadows(s, slave, kLeadOutState);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= kLeadOutState; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(gear::kRoleFunctionMode, gear::kFunctionMode);
  }
  const uint16_t source = b->MasterSourceParID;
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_speed_limit(b), &sh.global.max_master_vel);
  const uint16_t mode = b->LatchedCouplingMode;
  const uint8_t start_state = starts_in_cam(mode) ? kStartInCam : 0;
  l.value(mcROLE_CA_START_STATE, start_state, &sh.global.start_state);
  if (!starts_in_cam(mode)) {
    l.value(mcROLE_CA_START_POS, start, &sh.global.start_pos);
    const uint32_t interval = static_cast<uint32_t>(b->MasterInterval);
    l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  }
  const uint8_t L = after_cam(b);
  static constexpr uint8_t kAtEnd = kAttrIntervalEnd;
  static constexpr uint8_t kAny = kAttrAnyTime;
  const Event state0[] = {{kEventStart, nullptr, static_cast<uint8_t>(with_lead_in_state(mode) ? 1 : 2)},
                          {kEventSignal1, &kAtEnd, 0},
                          {kEventRestart, nullptr, 0},
                          {kEventSignal2, nullptr, kEndAutomat}};
  automat_state(l, sh.state[0], 0, [](CamAutShadowState&) {}, state0, std::size(state0));
  const Event state1[] = {{kEventSignal2, &kAtEnd, L},
                          {kEventIntervalBack, &kAny, 2},
                          {kEventIntervalEnd, &kAtEnd, 2},
                          {kEventSignal3, nullptr, kLeadOutState},
                          {kEventSignal4, nullptr, kEndAutomat}};
  automat_state(
      l, sh.state[1], 1,
      [&](CamAutShadowState& st) {
        if (b->LeadInCamIndex != 0) {
          cam_data(l, st, b->LeadInCamIndex, b->LatchedLeadInMasterFactor,
                   b->LatchedLeadInSlaveFactor);
          l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
          const int32_t zero = 0;
          l.value(mcROLE_CA_REL_ENTRY, zero, &st.rel_entry);
        } else {
          cam_data(l, st, b->CamDataIndex, b->LatchedMasterFactor, b->LatchedSlaveFactor);
          l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
          l.value(mcROLE_CA_MASTER_COMP, b->LeadInMasterDrive, &st.master_comp);
          l.value(mcROLE_CA_SLAVE_COMP, b->LeadInSlaveDrive, &st.slave_comp);
          l.value(mcROLE_CA_REL_ENTRY, b->LeadInEntryDrive, &st.rel_entry);
        }
      },
      state1, std::size(state1));
  const Event state2[] = {{kEventStart, nullptr, L},
                          {kEventSignal2, &kAtEnd, L},
                          {kEventIntervalBack, nullptr, 2},
                          {kEventSignal3, nullptr, kLeadOutState},
                          {kEventSignal4, nullptr, kEndAutomat}};
  automat_state(
      l, sh.state[2], 2,
      [&](CamAutShadowState& st) {
        cam_data(l, st, b->CamDataIndex, b->LatchedMasterFactor, b->LatchedSlaveFactor);
      },
      state2, std::size(state2));
  const Event state3[] = {{kEventSignal1, &kAtEnd, 1},
                          {kEventIntervalEnd, &kAtEnd, kEndAutomat},
                          {kEventSignal4, &kAtEnd, kEndAutomat},
                          {kEventIntervalBack, nullptr, kEndAutomat}};
  automat_state(
      l, sh.state[3], kLeadOutState,
      [&](CamAutShadowState& st) {
        if (b->LeadOutCamIndex != 0) {
          cam_data(l, st, b->LeadOutCamIndex, b->LatchedLeadOutMasterFactor,
                   b->LatchedLeadOutSlaveFactor);
          l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
        } else {
          cam_data(l, st, kStandstillProfile, b->LatchedMasterFactor, 0);
          l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
          l.value(mcROLE_CA_MASTER_COMP, b->LeadOutMasterDrive, &st.master_comp);
          l.value(mcROLE_CA_SLAVE_COMP, b->LeadOutSlaveDrive, &st.slave_comp);
        }
      },
      state3, std::size(state3));
  l.direct(kRoleResetSignal, kAllSignals);
}

// State 12: the program, sent once the slave's list is free; the
// programmer of the slave's automat is then this block.
Next step_program(Block* b) {
  if (b->Enable == 0) {
    // Nothing is programmed for a block no longer enabled.
    b->State = b->ActiveInternal != 0 ? kStepStop : kStepIdle;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  int32_t start = 0;
  const uint16_t error = start_position(b, &start);
  if (error != 0) return fail(b, error);
  if (s->cam_download.DownloadLock[0] != 0) return Next::kEnd;
  if (!gear::send_start_program(b, s, kFb,
                                [&](uint16_t* count) { build_program(count, b, s, start); })) {
    return Next::kEnd;
  }
  b->State = kStepProgramWait;
  return Next::kEnd;
}

// The automat runs under this block's program.
bool coupled(const Block* b) {
  return b->AutomatStatus == kStatusRunning && mc_obj_of(b->LatchedSlave)->owner_fb == kFb;
}

// An error while the coupling may run: the slave is halted first, the error
// shows once it stands.
Next fail_coupled(Block* b, uint16_t error) {
  if (b->PendingErrorID == 0) b->PendingErrorID = error;
  b->State = kStepStop;
  return Next::kRun;
}

// State 13: the end of the program (or online change) list.
Next step_program_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      if (b->UpdateRequest != 0 && b->ActiveInternal != 0) {
        b->UpdateDoneInternal = 1;
        b->UpdateRequest = 0;
      }
      b->ActiveInternal = 1;
      b->State = kStepLoaded;
      return Next::kRun;
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      if (coupled(b)) return fail_coupled(b, mcERR_INVALID_INPUT);
      return fail(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

// State 14: the program is loaded; the requests lead on (see the call),
// Enable FALSE halts the slave.
Next step_loaded(Block* b) {
  if (b->Enable == 0) {
    b->State = kStepStop;
    return Next::kRun;
  }
  return Next::kEnd;
}

// States 15..17: the master position EnterCam starts from in modes 7 and
// 11: the master axis's actual position, or the value of the MasterParID
// read from the master's drive (its data type first).
constexpr uint8_t kStepMasterValue = 16;
constexpr uint8_t kStepMasterAnswer = 17;

void release_master_list(Block* b) {
  if (b->MasterParListToken != 0) {
    unlockMcObjParArray(mc_obj_of(b->LatchedMaster), b->MasterParListToken);
  }
  b->MasterParListToken = 0;
}

// A failed read: the coupling is stopped first when it runs.
Next master_read_failed(Block* b) {
  release_master_list(b);
  b->EnterCamRequest = 0;
  return coupled(b) ? fail_coupled(b, mcERR_INVALID_INPUT) : fail(b, mcERR_INVALID_INPUT);
}

Next step_master_read(Block* b) {
  if (b->LatchedMasterParID == 0) {
    b->MasterPosition = actual_position(b->LatchedMaster);
    b->State = kStepCommand;
    return Next::kRun;
  }
  MOVIQAXIS_typ* m = b->LatchedMaster;
  McObj* mo = mc_obj_of(m);
  if (b->MasterParListToken == 0 && lockMcObjParArray(mo, &b->MasterParListToken) == 0) {
    return Next::kEnd;
  }
  uint16_t type = 0, length = 0;
  if (request_par_id_info(m, b->LatchedMasterParID, &type, &length) != 0 || type == 0) {
    return Next::kEnd;
  }
  b->MasterParIDType = type;
  b->State = kStepMasterValue;
  return Next::kRun;
}

Next step_master_value(Block* b) {
  if (b->MasterParIDType < 1 || b->MasterParIDType > 8) return master_read_failed(b);
  MOVIQAXIS_typ* m = b->LatchedMaster;
  McObj* mo = mc_obj_of(m);
  if (lockMcObj(mo) == 0) return Next::kEnd;
  m->request.status = 0;
  const uint16_t r = request_par_id_read(m, mo, b->LatchedMasterParID, kFb);
  unlockMcObj(mo);
  if (r != 0) return Next::kEnd;
  b->State = kStepMasterAnswer;
  return Next::kEnd;
}

// The read value as a 32-bit master position, by its data type (a REAL
// truncated by the saturating conversion).
void master_value(const Block* b, const uint8_t* v, int32_t* out) {
  switch (b->MasterParIDType) {
    case 1:
    case 5: *out = v[0]; return;
    case 2: *out = static_cast<int8_t>(v[0]); return;
    case 3: { int16_t x; std::memcpy(&x, v, 2); *out = x; return; }
    case 6: { uint16_t x; std::memcpy(&x, v, 2); *out = x; return; }
    case 4:
    case 7: { uint32_t x; std::memcpy(&x, v, 4); *out = static_cast<int32_t>(x); return; }
    default: {
      float f;
      std::memcpy(&f, v, 4);
      *out = f32_to_i32(f);
      return;
    }
  }
}

Next step_master_answer(Block* b) {
  const MOVIQAXIS_typ* m = b->LatchedMaster;
  const uint16_t echo = m->request.status;
  if (echo == 0) return Next::kEnd;
  if (echo != b->LatchedMasterParID) return master_read_failed(b);
  master_value(b, mc_obj_of(m)->read_area, &b->MasterPosition);
  release_master_list(b);
  b->State = kStepCommand;
  return Next::kRun;
}

void clear_commands(Block* b) {
  b->EnterCamRequest = b->ExitCamRequest = b->RestartRequest = 0;
}

// The command list's entries of an accepted command.
void command_entries(CamAutList& l, uint16_t* count, Block* b, McObj* s) {
  const uint16_t mode = b->LatchedCouplingMode;
  const bool exit_network = b->ExitPositionDrive > 0 && b->LeadOutCamIndex == 0;
  const uint16_t armed = par_of(mcVKL_VAR, b->VarSlot, kVarArmed);
  if (b->ExitCamRunning != 0) {
    if (mode == 7) {
      l.direct(kRoleResetSignal, 7);
      l.direct(kRoleSetSignal, 8);
    } else if (exit_network && with_lead_out_state(mode)) {
      // Armed only: the drive starts the lead-out when the master passes
      // the exit position.
      const int32_t on = 1;
      enterParListCommand(s, count, &on, sizeof on, armed);
    } else {
      l.direct(kRoleResetSignal, 13);
      l.direct(kRoleSetSignal, 2);
    }
    s->pending_state = mcSTATE_STANDSTILL;
    return;
  }
  if (b->EnterCamRunning != 0) {
    if (!starts_in_cam(mode)) {
      l.direct(kRoleResetSignal, 14);
      l.direct(kRoleSetSignal, 1);
    }
    int64_t d = int64_t{b->MasterPosition} - b->MasterStartDrive;
    if (b->MasterInterval > 0) {
      d %= b->MasterInterval;
      if (d < 0) d += b->MasterInterval;
    }
    l.put(mcROLE_CA_REL_START_DIST, clamp_i32(d));
    if (exit_network) {
      const int32_t off = 0;
      enterParListCommand(s, count, &off, sizeof off, armed);
    }
    if (s->PLCopenAxisState != kStateSynchronized) l.put(mcROLE_CA_COMMAND, kCmdStart);
  } else {
    l.put(mcROLE_CA_COMMAND, kCmdRestart);
  }
  s->pending_state = kStateSynchronized;
  s->last_cmd_fb = kFb;
}

// State 18: the requested commands, checked together, then one list.
Next step_command(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  const uint16_t axis_state = s->PLCopenAxisState;
  const bool ours = s->CamAutDataFB == kFb;
  const bool enter = b->EnterCamRequest != 0, exit = b->ExitCamRequest != 0;
  const bool restart = b->RestartRequest != 0;
  if (b->EnterCamRunning + b->ExitCamRunning + b->RestartRunning == 0) {
    if ((enter || exit) && restart) {
      clear_commands(b);
      return fail_coupled(b, kErrCommandClash);
    }
    if (exit) {
      if (axis_state != kStateSynchronized) {
        clear_commands(b);
        return fail(b, mcERR_AXIS_STATE);
      }
      b->ExitCamRunning = 1;
    } else if (restart) {
      if (axis_state != mcSTATE_STANDSTILL || !ours) {
        clear_commands(b);
        if (axis_state == mcSTATE_STANDSTILL) return fail(b, kErrForeignProgram);
        if (axis_state == kStateSynchronized && s->owner_fb == kFb) {
          return fail_coupled(b, mcERR_AXIS_STATE);
        }
        return fail(b, mcERR_AXIS_STATE);
      }
      b->RestartRunning = 1;
    } else if (enter) {
      const bool admitted = axis_state == kStateSynchronized || axis_state == mcSTATE_STANDSTILL;
      if (!admitted || !ours) {
        clear_commands(b);
        return fail(b, admitted ? kErrForeignProgram : uint16_t{mcERR_AXIS_STATE});
      }
      b->EnterCamRunning = 1;
    } else {
      b->State = kStepLoaded;
      return Next::kRun;
    }
  }
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  command_entries(l, &count, b, s);
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return Next::kEnd;
  }
  s->cmd_counter = static_cast<uint8_t>(s->cmd_counter + 1);
  b->CommandCounter = s->cmd_counter;
  b->State = kStepCommandWait;
  return Next::kEnd;
}

bool stopping_or_errorstop(uint16_t axis_state) {
  return axis_state == mcSTATE_ERRORSTOP || axis_state == kStateStopping;
}

uint16_t status_word(const Block* b) {
  const McMod* mod = mc_obj_of(b->LatchedSlave)->mc_mod;
  if (mod == nullptr || b->StatusSlotOffset + 1u >= mcREAD_IMAGE_SIZE) return 0xFFFF;
  return static_cast<uint16_t>(mod->read_image[b->StatusSlotOffset] |
                               (mod->read_image[b->StatusSlotOffset + 1] << 8));
}

int32_t image_i32(const Block* b, uint16_t offset) {
  const McMod* mod = mc_obj_of(b->LatchedSlave)->mc_mod;
  int32_t v = 0;
  if (mod != nullptr && offset + 4u <= mcREAD_IMAGE_SIZE) std::memcpy(&v, &mod->read_image[offset], 4);
  return v;
}

uint16_t image_u16(const Block* b, uint16_t offset) {
  const McMod* mod = mc_obj_of(b->LatchedSlave)->mc_mod;
  uint16_t v = 0;
  if (mod != nullptr && offset + 2u <= mcREAD_IMAGE_SIZE) std::memcpy(&v, &mod->read_image[offset], 2);
  return v;
}

// State 19: the end of the command list.
Next step_command_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      b->ActiveInternal = 1;
      if (b->ExitCamRunning != 0) {
        b->ExitCamRequest = b->ExitCamRunning = 0;
        if (!stopping_or_errorstop(s->PLCopenAxisState)) s->owner_counter = b->CommandCounter;
        b->State = kStepLoaded;
        return Next::kRun;
      }
      b->CamOffsetRecorded = 0;
      b->State = kStepStarted;
      return Next::kRun;
    case camapp::ListEnd::kRefused:
      return taken_over(b);
    case camapp::ListEnd::kError:
      b->EnterCamRunning = b->ExitCamRunning = b->RestartRunning = 0;
      clear_commands(b);
      if (!slave_standing(b)) return fail_coupled(b, mcERR_INVALID_INPUT);
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kStateSynchronized) s->PLCopenAxisState = mcSTATE_STANDSTILL;
      return fail(b, kErrErrorstop);
    default:
      return Next::kEnd;
  }
}

// State 20: the started automat has left state 255; the slave is then in
// synchronized motion under this block.
Next step_started(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if ((status_word(b) >> 8) == kNoState) return Next::kEnd;
  if (b->EnterCamRunning != 0) {
    b->EnterCamRequest = 0;
    b->LastCamOffset = image_i32(b, b->CamOffsetSlotOffset);
  } else {
    b->RestartRequest = 0;
  }
  b->EnterCamRunning = b->RestartRunning = 0;
  if (!stopping_or_errorstop(s->PLCopenAxisState)) {
    s->owner_counter = b->CommandCounter;
    s->PLCopenAxisState = kStateSynchronized;
    s->owner_fb = kFb;
  }
  b->ActiveInternal = 1;
  b->State = kStepLoaded;
  return Next::kRun;
}

// State 22: the slave halted with its own deceleration (one entry, sent
// once the slave's list is free).
Next step_stop(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  float d = 0.0f;
  CopyDecelLimit(b->LatchedSlave, &d);
  uint16_t count = 0;
  enterParListCommand(s, &count, &d, sizeof d, s->par_id_table[kRoleHalt]);
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return Next::kEnd;
  }
  b->State = kStepStopWait;
  return Next::kEnd;
}

// State 23: the end of the Halt list.
Next step_stop_wait(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  switch (camapp::poll_list(s, &b->SlaveParListToken)) {
    case camapp::ListEnd::kDone:
      b->ActiveInternal = 0;
      b->InSyncInternal = b->InLeadInInternal = b->InCamInternal = b->InLeadOutInternal = 0;
      b->State = kStepStandstill;
      return Next::kRun;
    case camapp::ListEnd::kRefused:
      if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
      return taken_over(b);
    case camapp::ListEnd::kError:
      return fail(b, mcERR_DRIVE_ERRORSTOP);
    default:
      return Next::kEnd;
  }
}

// State 24: the halted slave comes to a standstill.
Next step_standstill(Block* b) {
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    s->owner_fb = 0;
    return fail(b, kErrErrorstop);
  }
  if ((s->owner_fb != 0 && s->owner_fb != kFb) ||
      (s->owner_fb == kFb && s->owner_counter != b->CommandCounter)) {
    if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
    return taken_over(b);
  }
  if (!slave_standing(b)) return Next::kEnd;
  if (s->PLCopenAxisState == kStateSynchronized) s->PLCopenAxisState = mcSTATE_STANDSTILL;
  if (b->PendingErrorID != 0) return fail(b, b->PendingErrorID);
  b->State = kStepIdle;
  return Next::kRun;
}

// State 21: the online change of the loaded program; the drive takes it at
// the automat's next state change. Only values that differ from what the
// drive has are sent; with none the change is done at once.
void build_change(uint16_t* count, Block* b, McObj* s, int32_t start) {
  CamAutList l(s, count, 0);
  CamAutParShadow& sh = s->cam_shadow;
  const uint16_t mode = b->LatchedCouplingMode;
  const uint8_t lock_on = 1, lock_off = 0;
  l.put(mcROLE_CA_LOCK, lock_on);
  l.value(mcROLE_CA_MAX_MASTER_VEL, master_speed_limit(b), &sh.global.max_master_vel);
  const uint8_t start_state = starts_in_cam(mode) ? kStartInCam : 0;
  l.value(mcROLE_CA_START_STATE, start_state, &sh.global.start_state);
  if (!starts_in_cam(mode)) {
    l.value(mcROLE_CA_START_POS, start, &sh.global.start_pos);
    const uint32_t interval = static_cast<uint32_t>(b->MasterInterval);
    l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  }
  const uint8_t L = after_cam(b);
  const bool idle_automat = b->AutomatStatus == 0;
  auto next_state = [&](CamAutShadowState& st, uint8_t slot, uint8_t next) {
    gear::Selector sel(l, mcROLE_CA_EVENT_SELECT, slot);
    l.value(mcROLE_CA_NEXT_STATE, next, &st.event[slot].next_state);
    sel.close();
  };
  {
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 0);
    next_state(sh.state[0], 0, static_cast<uint8_t>(with_lead_in_state(mode) ? 1 : 2));
    sel.close();
  }
  {
    CamAutShadowState& st = sh.state[1];
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 1);
    const bool comp_mode = idle_automat || with_lead_in_state(mode);
    if (b->LeadInCamIndex != 0) {
      cam_data(l, st, b->LeadInCamIndex, b->LatchedLeadInMasterFactor, b->LatchedLeadInSlaveFactor);
      if (comp_mode) l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
    } else {
      cam_data(l, st, b->CamDataIndex, b->LatchedMasterFactor, b->LatchedSlaveFactor);
      if (comp_mode) l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
      l.value(mcROLE_CA_MASTER_COMP, b->LeadInMasterDrive, &st.master_comp);
      l.value(mcROLE_CA_SLAVE_COMP, b->LeadInSlaveDrive, &st.slave_comp);
      l.value(mcROLE_CA_REL_ENTRY, b->LeadInEntryDrive, &st.rel_entry);
    }
    next_state(st, 0, L);
    sel.close();
  }
  {
    CamAutShadowState& st = sh.state[2];
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 2);
    cam_data(l, st, b->CamDataIndex, b->LatchedMasterFactor, b->LatchedSlaveFactor);
    next_state(st, 0, L);
    next_state(st, 1, L);
    sel.close();
  }
  {
    CamAutShadowState& st = sh.state[kLeadOutState];
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, kLeadOutState);
    const bool comp_mode = idle_automat || with_lead_out_state(mode);
    if (b->LeadOutCamIndex != 0) {
      cam_data(l, st, b->LeadOutCamIndex, b->LatchedLeadOutMasterFactor,
               b->LatchedLeadOutSlaveFactor);
      if (comp_mode) l.value(mcROLE_CA_COMP_MODE, kCompNone, &st.comp_mode);
    } else {
      cam_data(l, st, kStandstillProfile, b->LatchedMasterFactor, 0);
      if (comp_mode) l.value(mcROLE_CA_COMP_MODE, kCompGear, &st.comp_mode);
      l.value(mcROLE_CA_MASTER_COMP, b->LeadOutMasterDrive, &st.master_comp);
      l.value(mcROLE_CA_SLAVE_COMP, b->LeadOutSlaveDrive, &st.slave_comp);
    }
    sel.close();
  }
  // The exit detector follows the new lengths.
  if (with_lead_out_state(mode) && b->LeadOutCamIndex == 0) {
    const float term = static_cast<float>(-static_cast<int64_t>(b->LeadInMasterDrive));
    enterNewParamValueToParList(s, count, &term, &b->LeadInTermShadow, sizeof term,
                                par_of(mcVKL_ARITH, static_cast<uint16_t>(b->ArithSlot + 1), kArithK2));
  }
  const float threshold = static_cast<float>(b->ExitPositionDrive);
  enterNewParamValueToParList(s, count, &threshold, &b->ExitThresholdShadow, sizeof threshold,
                              par_of(mcVKL_CMP, b->CmpSlot, kCmpThreshold));
  l.put(mcROLE_CA_LOCK, lock_off);
}

Next step_online_change(Block* b) {
  if (b->Enable == 0) {
    b->UpdateRequest = 0;
    b->State = kStepStop;
    return Next::kRun;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  int32_t start = 0;
  const uint16_t error = start_position(b, &start);
  if (error != 0) {
    b->UpdateRequest = 0;
    return coupled(b) ? fail_coupled(b, error) : fail(b, error);
  }
  if (s->cam_download.DownloadLock[0] != 0 || !gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  build_change(&count, b, s, start);
  constexpr uint16_t kLockEntries = 2;
  if (count <= kLockEntries) {
    // Nothing changed: nothing is sent.
    unlockMcObj(s);
    gear::release_list(b, s);
    b->UpdateDoneInternal = 1;
    b->UpdateRequest = 0;
    b->State = kStepLoaded;
    return Next::kRun;
  }
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return Next::kEnd;
  }
  s->CamAutDataFB = kFb;
  b->State = kStepProgramWait;
  return Next::kEnd;
}

// ---- the per-call steps before the state machine ----

// Rising edges of the commands while Active; in state 14 a pending request
// leads on.
void take_requests(Block* b) {
  if (b->ActiveInternal == 0) return;
  if (b->EnterCam != 0 && b->EnterCamLatch == 0) b->EnterCamRequest = 1;
  if (b->ExitCam != 0 && b->ExitCamLatch == 0) b->ExitCamRequest = 1;
  if (b->Restart != 0 && b->RestartLatch == 0) b->RestartRequest = 1;
  if (b->Update != 0 && b->UpdateLatch == 0) b->UpdateRequest = 1;
  if (b->State != kStepLoaded) return;
  if (b->EnterCamRequest != 0 && starts_in_cam(b->LatchedCouplingMode)) {
    b->State = kStepMasterRead;
  } else if (b->UpdateRequest != 0) {
    b->State = kStepCheck;
  } else if (b->EnterCamRequest + b->ExitCamRequest + b->RestartRequest != 0) {
    b->State = kStepCommand;
  }
}

// While the automat runs the slave stays this block's: Errorstop is an
// error, another owner a takeover. The trace code of a change, or 0.
uint16_t check_ownership(Block* b) {
  if (b->AutomatStatus != kStatusRunning || b->State == kStepIdle || b->State == kStepError ||
      b->State == kStepAborted) {
    return 0;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    s->owner_fb = 0;
    fail(b, kErrErrorstop);
    gear::release_list(b, s);
    return McTraceFbError;
  }
  if ((s->owner_fb == kFb && s->owner_counter == b->CommandCounter) ||
      b->State == kStepCommandWait || b->State == kStepStarted) {
    return 0;
  }
  taken_over(b);
  return McTraceFbAborted;
}

// The status outputs from the status word, the master's cam offset and the
// cam data index in the slave drive's cyclic data.
void status_outputs(Block* b) {
  b->EndOfProfileInternal = 0;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (b->ActiveInternal == 0 || s->owner_fb != kFb) return;
  const uint16_t w = status_word(b);
  b->CamTypeBit = static_cast<uint8_t>(w & 1);
  b->AutomatStatus = static_cast<uint8_t>((w >> 6) & 3);
  b->ActualState = static_cast<uint8_t>(w >> 8);
  const bool running = b->AutomatStatus == kStatusRunning;
  const uint8_t state = b->ActualState;
  const bool cam_type = b->CamTypeBit != 0;
  b->SlaveLimitedInternal = b->AutomatStatus == kStatusLimited;
  if (b->LeadInCamIndex == 0) {
    b->InLeadInInternal = running && state == 1 && cam_type;
    b->InCamInternal = running && (state == 1 || state == 2) && !cam_type;
  } else {
    b->InLeadInInternal = running && state == 1 && !cam_type;
    b->InCamInternal = running && state == 2 && !cam_type;
  }
  b->InLeadOutInternal = running && state == kLeadOutState;
  b->InSyncInternal = b->InLeadInInternal | b->InCamInternal | b->InLeadOutInternal;
  const int32_t offset = image_i32(b, b->CamOffsetSlotOffset);
  if (running && b->CamOffsetRecorded == 0 &&
      (state == 2 || (b->LeadInCamIndex == 0 && state == 1 && !cam_type))) {
    b->LastCamOffset = offset;
    b->CamOffsetRecorded = 1;
  } else if (offset != b->LastCamOffset && running && (state == 2 || state == kLeadOutState) &&
             b->CamOffsetRecorded != 0 && b->LastCamDataIndex == b->CamDataIndex &&
             b->LastCamType == 0 && s->PLCopenAxisState == kStateSynchronized) {
    b->EndOfProfileInternal = 1;
    b->LastCamOffset = offset;
  }
  b->LastCamDataIndex = image_u16(b, b->CamDataSlotOffset);
  b->LastCamType = b->CamTypeBit;
  // The coupling ended by itself: the slave stands under this block.
  if ((b->InSyncMemory != 0 && b->InSyncInternal == 0) ||
      (state == kNoState && s->PLCopenAxisState == kStateSynchronized)) {
    s->owner_counter = b->CommandCounter;
    s->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  b->InSyncMemory = b->InSyncInternal;
}

// The axes check of a step; false ends the step: an axis still
// initialising waits, a failed check is the block's error (the master
// channel's locks given back first).
bool axes_fine(Block* b, Next* next) {
  const bool set_up = b->State >= kStepDriveBlocks && b->State <= kStepCoupledLast;
  uint32_t flags = set_up ? kChkCoupled : kChkSetUp;
  // The master position channel must stay alive while the program waits.
  if (b->State == kStepLoaded) flags |= mcCHK_SEND_CHANNEL;
  McCheckMulti r = gear::check_request(b, flags);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
  if (b->State == kStepLoaded) {
    *next = fail_coupled(b, r.result);
    return false;
  }
  if (in_master_channel(b->State)) camapp::release_master_channel(b);
  *next = fail(b, r.result);
  return false;
}

Next run_step(Block* b) {
  Next next = Next::kEnd;
  switch (b->State) {
    case kStepIdle:
      return step_idle(b);
    case kStepError:
    case kStepAborted:
      release_master_list(b);
      camapp::ended(b);
      return Next::kRun;
    default:
      break;
  }
  if (!axes_fine(b, &next)) return next;
  if (in_master_channel(b->State)) return step_master_channel(b);
  if (in_cyclic_reads(b->State)) return step_cyclic_reads(b);
  switch (b->State) {
    case kStepCheck:
      return step_check(b);
    case kStepDriveBlocks:
      return step_drive_blocks(b);
    case kStepDriveBlocksWait:
      return step_drive_blocks_wait(b);
    case kStepProgram:
      return step_program(b);
    case kStepProgramWait:
      return step_program_wait(b);
    case kStepLoaded:
      return step_loaded(b);
    case kStepMasterRead:
      return step_master_read(b);
    case kStepMasterValue:
      return step_master_value(b);
    case kStepMasterAnswer:
      return step_master_answer(b);
    case kStepCommand:
      return step_command(b);
    case kStepCommandWait:
      return step_command_wait(b);
    case kStepStarted:
      return step_started(b);
    case kStepOnlineChange:
      return step_online_change(b);
    case kStepStop:
      return step_stop(b);
    case kStepStopWait:
      return step_stop_wait(b);
    case kStepStandstill:
      return step_standstill(b);
    default:
      return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_CamIn(MC_ZK_CamIn_typ* b) {
  using namespace mc;
  if (b == nullptr || camapp::idle(b)) return;
  uint16_t trace = 0;
  const uint8_t first = b->State;
  if (!camapp::network_up(b) && first != kStepError) trace = McTraceFbError;
  take_requests(b);
  if (const uint16_t t = check_ownership(b); t != 0) trace = t;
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
  camapp::keep_edges(b);
  camapp::finish_call(b, trace, kFb);
}
