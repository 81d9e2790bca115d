// MC_ZK_CamTransition (see mc_zk_cam_transition.h).
#include "mc_zk_cam_transition.h"

#include <cmath>

#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_camapp_frame.h"
#include "mc_gear_steps.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_CamTransition_typ;
using camapp::master_units;

constexpr uint16_t kFb = mcFB_ZK_CAM_TRANSITION;
constexpr uint8_t kStepIdle = 0;
constexpr uint8_t kStepClaim = 1;
constexpr uint8_t kStepCheck = 13;
constexpr uint8_t kStepAborted = 14;
constexpr uint8_t kStepOnlineChange = 20;
constexpr uint8_t kStepHalt = 211;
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
constexpr uint16_t kCoupled = 2050;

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
  b->PendingErrorID = error;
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
  b->MasterVelocityLimit = v.velocity;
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
  b->State = b->UpdateRequest != 0 ? kStepOnlineChange : kStepClaim;
  return Next::kRun;
}

// State 211: the slave is stopped when it is coupled; a slave that is not
// ends here with the kept error, or returns to the start.
Next step_halt(Block* b) {
  b->ActiveInternal = 0;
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

// Stand-in of the claim and the steps after it: waits, Busy, until Enable
// falls.
Next step_claim(Block* b) {
  if (b->Enable != 0) return Next::kEnd;
  b->BusyInternal = 0;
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
    case kStepAborted:
      return step_aborted(b);
    case kStepError:
      return step_error(b);
    default:
      return fail(b, mcERR_INVALID_INPUT);
  }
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
