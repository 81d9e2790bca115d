// MC_ZK_CamIn (see mc_zk_cam_in.h).
#include "mc_zk_cam_in.h"

#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_camapp_frame.h"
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
constexpr uint8_t kStepDriveBlocks = 10;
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
  switch (b->State) {
    case kStepCheck:
      return step_check(b);
    case kStepDriveBlocks:
      // The drive blocks and the steps after them are not built yet: the
      // block waits here, Busy, until Enable falls.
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
