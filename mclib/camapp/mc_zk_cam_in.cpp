// MC_ZK_CamIn (see mc_zk_cam_in.h).
#include "mc_zk_cam_in.h"

#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_camapp_blocks.h"
#include "mc_camapp_frame.h"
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

// A master position or distance in master drive units: factor 1 and
// rounding to the nearest unit under a MasterParID, else the master's units.
bool master_units(const Block* b, float v, int32_t* out) {
  if (b->MasterParID != 0) return par_id_quantity(v, out);
  return position_to_drive(v, mc_obj_of(b->LatchedMaster)->modulo, out);
}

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
Next step_check(Block* b) {
  Checked v;
  const uint16_t error = check_inputs(b, &v);
  if (error != 0) return fail(b, error);
  latch(b, v);
  b->UpdateLatch = b->Update;
  b->State = kStepMasterChannel;
  return Next::kRun;
}

// States 2..5: the master position on the slave's drive, then the drive
// blocks.
Next step_master_channel(Block* b) {
  uint16_t error = 0;
  switch (camapp::master_channel_step(b, kFb, &error)) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->State = kStepDriveBlocks;
      return Next::kRun;
    case mcMSI_ABORTED:
      return taken_over(b);
    case mcMSI_FAILED:
      camapp::release_master_channel(b);
      return fail(b, error != 0 ? error : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return Next::kEnd;
  }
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
  q.axis_input = b->Slave;
  q.axis = b->LatchedSlave;
  q.ErrorID = b->InternalErrorID;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.cmd_counter = b->CommandCounter;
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
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  // Started once per Enable: a new command never restarts it.
  q.command = 1;
  q.latched_command = 1;
  q.enable = b->Enable;
  q.busy = b->BusyInternal;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, kFb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      b->State = kStepProgram;
      return Next::kRun;
    case mcCYC_RELEASED:
      b->State = kStepIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return taken_over(b);
    case mcCYC_ERROR:
      return fail(b, q.ErrorID != 0 ? q.ErrorID : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return Next::kEnd;
  }
}

// The axes check of a step; false ends the step: an axis still
// initialising waits, a failed check is the block's error (the master
// channel's locks given back first).
bool axes_fine(Block* b, Next* next) {
  const bool coupled = b->State >= kStepDriveBlocks && b->State <= kStepCoupledLast;
  McCheckMulti r = gear::check_request(b, coupled ? kChkCoupled : kChkSetUp);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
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
      // The program and the steps after it are not built yet: the block
      // waits here, Busy, until Enable falls.
      if (b->Enable == 0) b->State = kStepIdle;
      return Next::kRun;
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
