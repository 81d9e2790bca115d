// The single-record loaders of a cam automat (see mc_zk_initautrecord.h).
#include "mc_zk_initautrecord.h"

#include "mc_block_frame.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_units.h"

namespace mc {

namespace {

// "Initialization not possible, axis coupling is active"
constexpr uint16_t kErrCoupled = 29255;
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateCam = 2050;
constexpr uint16_t kStateAutControl = 2051;

// Steps of the loaders.
enum Step : uint8_t {
  kMasterChannel = 2,  // MC_ZK_InitAutPar: the master position channel
  kBuild = 10,         // MC_ZK_InitAutPar: the list is built and sent
  kWaitPar = 20,       // MC_ZK_InitAutPar: the list's end
  kDonePar = 30,
};
// MC_ZK_InitAutEvent and MC_ZK_InitAutState build in step 1 and wait in 2.
constexpr uint8_t kBuildRecord = 1;
constexpr uint8_t kWaitRecord = 2;
constexpr uint8_t kDoneEvent = 30;
constexpr uint8_t kDoneState = 200;

template <class Instance>
void bind(McBlockFrame& f, Instance* b, uint16_t fb, uint8_t finished) {
  bind_internal_fields(f, b, fb, finished, b->Slave, &b->LatchedSlave, &b->Busy);
}

template <class Instance>
void bind_two_axes(McBlockFrame& f, Instance* b, uint16_t fb, uint8_t finished) {
  bind(f, b, fb, finished);
  f.master = b->Master;
  f.latched_master = &b->LatchedMaster;
}

// An error in a working step: the list lock (and the McObj lock, when the
// caller holds it) given back, and the call ends, so that Error shows for
// at least one call even when Execute has already fallen.
template <class Instance>
McStep fail(McBlockFrame& f, Instance* b, McObj* obj, uint16_t error, bool obj_locked = false) {
  if (obj_locked) unlockMcObj(obj);
  camaut_release_list(obj, &b->ParListToken);
  block_fail(f, error);
  return McStep::kWait;
}

// A refused admission check ends the call (its error shows); the list lock
// is given back.
template <class Instance>
void release_on_error(Instance* b) {
  if (McObj* obj = mc_obj_of(b->LatchedSlave); obj != nullptr) {
    camaut_release_list(obj, &b->ParListToken);
  }
}

// The two-axis admission check: master ParID, master and slave unchanged,
// with `startup` both axes initialised.
template <class Instance>
McAdmit admit_two(McBlockFrame& f, Instance* b, bool startup) {
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  r.slave = b->Slave;
  r.latched_master = b->LatchedMaster;
  r.master = b->Master;
  r.master_par_id = b->MasterParID;
  r.latched_master_par_id = b->LatchedMasterParID;
  r.flags = mcCHK_MASTER | mcCHK_SLAVE;
  if (startup) r.flags |= mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;
  const McAdmit a = block_admit_multi(f, r);
  if (a == McAdmit::kRefused) release_on_error(b);
  return a;
}

// The master of a two-axis loader: with a master ParID the Master input
// when given (an invalid one is an error), else the slave; without one the
// Master input, which must be valid. 0 or the axisValid error.
template <class Instance>
uint16_t latch_master(Instance* b) {
  uint16_t error = 0;
  MOVIQAXIS_typ* master = b->Master;
  if (b->MasterParID != 0 && master == nullptr) {
    master = b->Slave;
  } else if (axisValid(master, b->LatchedMaster, &error) == 0) {
    return error;
  }
  b->LatchedMaster = master;
  b->LatchedMasterParID = b->MasterParID;
  return 0;
}

// The steps of a loader's one list: in `build` the admission check, the
// free list with its locks, the axis state and the entries (`fill` makes
// them for the slave's PLCopenAxisState, or answers the ErrorID that
// refuses it); in `wait` the check again and the list's end: done, or
// 29217 for a list the drive refused. `admit(building)` is the block's
// admission check.
struct ListSteps {
  uint8_t build;
  uint8_t wait;
  uint16_t fb;
  uint16_t format;
};

template <class Instance, class Admit, class Fill>
McStep list_step(McBlockFrame& f, Instance* b, McObj* obj, const ListSteps& s, Admit admit,
                 Fill fill) {
  b->Busy = 1;
  if (b->Step == s.build) {
    if (block_restart_on_edge(f)) return McStep::kNext;
    if (admit(true) != McAdmit::kAdmitted) return McStep::kWait;
    if (!camaut_take_list(obj, &b->ParListToken)) return McStep::kWait;
    uint16_t count = 0;
    CamAutList l(obj, &count, 1);
    if (const uint16_t e = fill(l, obj->PLCopenAxisState); e != 0) return fail(f, b, obj, e, true);
    if (camaut_send_list(b->LatchedSlave, obj, &b->ParListToken, count, s.format, s.fb)) {
      b->Step = s.wait;
    }
    return McStep::kWait;
  }
  if (b->Step != s.wait) return fail(f, b, obj, mcERR_INVALID_INPUT);
  if (admit(false) != McAdmit::kAdmitted) return McStep::kWait;
  switch (camaut_poll_list(obj, &b->ParListToken)) {
    case CamAutListEnd::kPending:
      return McStep::kWait;
    case CamAutListEnd::kDone:
      return block_finish(f);
    case CamAutListEnd::kRefused:
      break;
  }
  return fail(f, b, obj, mcERR_INVALID_INPUT);
}

// ---- MC_ZK_InitAutEvent ----

uint16_t event_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutEvent_typ*>(instance);
  // A record, attribute, action or next state the drive's automat does not
  // have is refused before the list: the drive would have taken the entries
  // before the one it refuses, and the event would be half changed.
  if (b->StateIndex >= mcCAMAUT_STATES || b->EventIndex >= mcCAMAUT_EVENTS ||
      !camaut_event_type_valid(b->Type, b->EventIndex) ||
      !camaut_event_valid(b->Attribute, b->Action, b->NextState)) {
    return mcERR_INVALID_INPUT;
  }
  b->LatchedStateIndex = b->StateIndex;
  b->LatchedEventIndex = b->EventIndex;
  b->LatchedType = b->Type;
  b->LatchedAttribute = b->Attribute;
  b->LatchedAction = b->Action;
  b->LatchedNextState = b->NextState;
  b->Busy = 1;
  *f.state = kBuildRecord;
  return 0;
}

McStep event_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutEvent_typ*>(instance);
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  auto admit = [&f, b](bool building) {
    const McAdmit a = block_admit(f, building ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP
                                              : uint32_t{mcCHK_AXIS_CHANGED});
    if (a == McAdmit::kRefused) release_on_error(b);
    return a;
  };
  auto fill = [b](CamAutList& l, uint16_t state) -> uint16_t {
    if (state == kStateGear || state == kStateCam || state == kStateAutControl) {
      return kErrCoupled;
    }
    l.put(mcROLE_CA_STATE_SELECT, b->LatchedStateIndex);
    l.put(mcROLE_CA_EVENT_SELECT, b->LatchedEventIndex);
    l.put(mcROLE_CA_EVENT_TYPE, b->LatchedType);
    l.put(mcROLE_CA_EVENT_ATTR, b->LatchedAttribute);
    l.put(mcROLE_CA_EVENT_ACTION, b->LatchedAction);
    l.put(mcROLE_CA_NEXT_STATE, b->LatchedNextState);
    return 0;
  };
  constexpr ListSteps kSteps{kBuildRecord, kWaitRecord, mcFB_INIT_AUT_EVENT,
                             mcPARLIST_FORMAT_NO_SHADOW};
  return list_step(f, b, obj, kSteps, admit, fill);
}

constexpr McBlockOps kEventOps{event_start, event_step};

// ---- MC_ZK_InitAutState ----

uint16_t state_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutState_typ*>(instance);
  if (const uint16_t e = latch_master(b); e != 0) return e;
  if (b->CompLimitsUsed > 1 || b->StateIndex >= mcCAMAUT_STATES) return mcERR_INVALID_INPUT;
  const McObj* master = mc_obj_of(b->LatchedMaster);
  const McObj* slave = mc_obj_of(b->LatchedSlave);
  if (master == nullptr || slave == nullptr) return mcERR_AXIS_INVALID;
  const bool unconverted = b->MasterParID != 0;
  if (!camaut_distance(b->MasterCompDistance, master, unconverted, &b->MasterComp) ||
      !camaut_distance(b->SlaveCompDistance, slave, false, &b->SlaveComp) ||
      !camaut_distance(b->MinMasterCompDistance, master, unconverted, &b->MinMasterComp) ||
      !camaut_distance(b->MinSlaveCompDistance, slave, false, &b->MinSlaveComp) ||
      !camaut_distance(b->MaxSlaveCompDistance, slave, false, &b->MaxSlaveComp) ||
      !camaut_rate(b->MinSlaveCompVelocity, slave, false, &b->MinSlaveVel) ||
      !camaut_rate(b->MaxSlaveCompVelocity, slave, false, &b->MaxSlaveVel) ||
      !camaut_rate(b->MaxSlaveCompAccel1, slave, false, &b->MaxSlaveAcc1) ||
      !camaut_rate(b->MaxSlaveCompAccel2, slave, false, &b->MaxSlaveAcc2) ||
      !finite_input(b->CompJoltTime)) {
    return mcERR_INVALID_INPUT;
  }
  b->JoltTime = b->CompJoltTime;
  // A value the drive's automat refuses is refused before the list, which
  // would otherwise leave the state half written. State 0 sends only its
  // selector.
  if (b->StateIndex != 0) {
    CamAutStateDrive v;
    v.cam_index = b->CamDataIndex;
    v.master_factor = b->MasterFactor;
    v.comp_mode = b->CompMode;
    v.limits = b->CompLimitsUsed != 0;
    v.min_master_comp = b->MinMasterComp;
    v.vmin = b->MinSlaveVel;
    v.vmax = b->MaxSlaveVel;
    v.acc1 = b->MaxSlaveAcc1;
    v.acc2 = b->MaxSlaveAcc2;
    v.jolt = b->JoltTime;
    if (!camaut_state_drive_valid(v)) return mcERR_INVALID_INPUT;
  }
  b->LatchedStateIndex = b->StateIndex;
  b->LatchedCompMode = b->CompMode;
  b->LatchedCamDataIndex = b->CamDataIndex;
  b->LatchedMasterFactor = b->MasterFactor;
  b->LatchedSlaveFactor = b->SlaveFactor;
  b->LatchedRepeatCountInit = b->RepeatCountInit;
  b->LatchedRepeatCount = b->RepeatCount;
  b->LatchedCompLimitsUsed = b->CompLimitsUsed;
  b->Busy = 1;
  *f.state = kBuildRecord;
  return 0;
}

// The entries of one state; state 0 (the base state) only its selector.
void state_entries(CamAutList& l, const MC_ZK_InitAutState_typ* b, bool running) {
  l.put(mcROLE_CA_STATE_SELECT, b->LatchedStateIndex);
  if (b->LatchedStateIndex == 0) return;
  if (!running) l.put(mcROLE_CA_STATE_MASTER_PARID, b->LatchedMasterParID);
  l.put(mcROLE_CA_REPEAT, b->LatchedRepeatCount);
  if (b->LatchedRepeatCountInit != 0) l.put(mcROLE_CA_REPEAT_INIT, b->LatchedRepeatCountInit);
  l.put(mcROLE_CA_CAM_INDEX, b->LatchedCamDataIndex);
  l.put(mcROLE_CA_MASTER_FACTOR, b->LatchedMasterFactor);
  l.put(mcROLE_CA_SLAVE_FACTOR, b->LatchedSlaveFactor);
  if (!running) l.put(mcROLE_CA_COMP_MODE, b->LatchedCompMode);
  l.put(mcROLE_CA_MASTER_COMP, b->MasterComp);
  l.put(mcROLE_CA_SLAVE_COMP, b->SlaveComp);
  l.put(mcROLE_CA_REL_ENTRY, int32_t{0});
  if (b->LatchedCompLimitsUsed == 0) return;
  l.put(mcROLE_CA_MIN_MASTER_COMP, b->MinMasterComp);
  l.put(mcROLE_CA_MIN_SLAVE_COMP, b->MinSlaveComp);
  l.put(mcROLE_CA_MAX_SLAVE_COMP, b->MaxSlaveComp);
  l.put(mcROLE_CA_MIN_VEL, b->MinSlaveVel);
  l.put(mcROLE_CA_MAX_VEL, b->MaxSlaveVel);
  l.put(mcROLE_CA_MAX_ACC1, b->MaxSlaveAcc1);
  l.put(mcROLE_CA_MAX_ACC2, b->MaxSlaveAcc2);
  l.put(mcROLE_CA_JOLT_TIME, b->JoltTime);
}

McStep state_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutState_typ*>(instance);
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  auto admit = [&f, b](bool building) { return admit_two(f, b, building); };
  auto fill = [b](CamAutList& l, uint16_t state) -> uint16_t {
    if (state == kStateGear || state == kStateCam) return kErrCoupled;
    state_entries(l, b, state == kStateAutControl);
    return 0;
  };
  constexpr ListSteps kSteps{kBuildRecord, kWaitRecord, mcFB_INIT_AUT_STATE,
                             mcPARLIST_FORMAT_NO_SHADOW};
  return list_step(f, b, obj, kSteps, admit, fill);
}

constexpr McBlockOps kStateOps{state_start, state_step};

// ---- MC_ZK_InitAutPar ----

uint16_t par_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutPar_typ*>(instance);
  McObj* slave = mc_obj_of(b->LatchedSlave);
  if (const uint16_t e = latch_master(b); e != 0) return e;
  const McObj* master = mc_obj_of(b->LatchedMaster);
  if (master == nullptr || slave == nullptr) return mcERR_AXIS_INVALID;
  // A start state the automat does not have: the drive would refuse it after
  // the start position and interval.
  if (b->StartState >= mcCAMAUT_STATES) return mcERR_INVALID_INPUT;
  const bool unconverted = b->MasterParID != 0;
  int32_t start = 0;
  if (!camaut_distance(b->StartPosition, master, unconverted, &start) ||
      !camaut_interval(b->StartInterval, master, unconverted, &b->StartIntervalDrive) ||
      !camaut_distance(b->RelStartDistance, master, unconverted, &b->RelStartDistanceDrive) ||
      !camaut_rate(b->MaxMasterVelocity, master, unconverted, &b->MaxMasterVelocityDrive)) {
    return mcERR_INVALID_INPUT;
  }
  b->StartPositionDrive = camaut_period_start(start, master, b->LatchedMaster, unconverted);
  if (b->StartIntervalDrive == 0) b->StartIntervalDrive = 1;
  if (b->MaxMasterVelocityDrive < 1.0f) b->MaxMasterVelocityDrive = 1.0f;
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return mcERR_AXIS_INVALID;
  const uint16_t state = slave->PLCopenAxisState;
  if (state == kStateGear || state == kStateCam) return kErrCoupled;
  // The master record follows the application's master ParID at once.
  slave->cam_master.MasterParID = b->MasterParID;
  slave->cam_master.MasterVmax = unconverted ? b->MaxMasterVelocity : 0.0f;
  b->LatchedAddMasterParID = b->AddMasterParID;
  b->LatchedAddSlaveParID = b->AddSlaveParID;
  b->LatchedFactorParID = b->FactorParID;
  b->LatchedEventParID = b->EventParID;
  b->LatchedLatchParID = b->LatchParID;
  b->LatchedStartState = b->StartState;
  b->MsiStep = mcMSI_STEP_SEND;
  b->SendIndex = b->ReceiveChannel = 0;
  b->MasterParListToken = b->SendLockToken = b->ReceiveLockToken = 0;
  b->Busy = 1;
  *f.state = kMasterChannel;
  return 0;
}

void par_entries(CamAutList& l, MC_ZK_InitAutPar_typ* b, McObj* slave) {
  CamAutShadowGlobal& sh = slave->cam_shadow.global;
  const uint16_t source = camaut_master_source(b->LatchedMaster, b->LatchedSlave,
                                               b->LatchedMasterParID, b->ReceiveChannel);
  slave->cam_master.MasterSource = source;
  l.put(mcROLE_CA_MASTER, source);
  l.put(mcROLE_CA_START_POS, b->StartPositionDrive);
  l.put(mcROLE_CA_START_INTERVAL, b->StartIntervalDrive);
  l.put(mcROLE_CA_START_STATE, b->LatchedStartState);
  l.put(mcROLE_CA_REL_START_DIST, b->RelStartDistanceDrive);
  l.put(mcROLE_CA_MAX_MASTER_VEL, b->MaxMasterVelocityDrive);
  camaut_additive_entry(l, mcROLE_CA_ADD_MASTER, b->LatchedAddMasterParID, &sh.add_master, true);
  camaut_additive_entry(l, mcROLE_CA_ADD_SLAVE, b->LatchedAddSlaveParID, &sh.add_slave, true);
  l.put(mcROLE_CA_FACTOR_PARID, b->LatchedFactorParID);
  l.put(mcROLE_CA_EVENT_PARID1, b->LatchedEventParID);
  for (uint8_t i = 1; i < 4; ++i) {
    l.put(static_cast<uint8_t>(mcROLE_CA_EVENT_PARID1 + i), uint16_t{0});
  }
  for (uint8_t i = 1; i <= 4; ++i) {
    l.put(mcROLE_CA_REL_START_INDEX, i);
    l.put(mcROLE_CA_REL_START_POS, int32_t{0});
  }
  l.put(mcROLE_CA_LATCH_PARID, b->LatchedLatchParID);
}

CamAutMasterChannel par_channel(MC_ZK_InitAutPar_typ* b) {
  return {&b->MsiStep,           &b->SendIndex,     &b->ReceiveChannel, &b->MasterParListToken,
          &b->ParListToken,      &b->SendLockToken, &b->ReceiveLockToken};
}

McStep par_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<MC_ZK_InitAutPar_typ*>(instance);
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  if (b->Step == kMasterChannel) {
    b->Busy = 1;
    const McAdmit a = admit_two(f, b, b->MsiStep == mcMSI_STEP_SEND);
    if (a == McAdmit::kRefused) camaut_master_release(b->LatchedMaster, b->LatchedSlave, par_channel(b));
    if (a != McAdmit::kAdmitted) return McStep::kWait;
    uint16_t error = 0;
    switch (camaut_master_channel(b->LatchedMaster, b->LatchedSlave, b->LatchedMasterParID,
                                  b->Execute, b->LatchedExecute, par_channel(b), mcFB_INIT_AUT_PAR,
                                  &error)) {
      case mcMSI_DONE:
      case mcMSI_SAME_CHANNEL:
        b->Step = kBuild;
        return McStep::kNext;
      case mcMSI_RESTART:
        camaut_master_release(b->LatchedMaster, b->LatchedSlave, par_channel(b));
        b->Step = mcFB_IDLE;
        return McStep::kNext;
      case mcMSI_FAILED:
        return fail(f, b, obj, error);
      default:
        return McStep::kWait;
    }
  }
  auto admit = [&f, b](bool) { return admit_two(f, b, false); };
  auto fill = [b, obj](CamAutList& l, uint16_t) -> uint16_t {
    par_entries(l, b, obj);
    return 0;
  };
  constexpr ListSteps kSteps{kBuild, kWaitPar, mcFB_INIT_AUT_PAR, mcPARLIST_FORMAT_SHADOW};
  const McStep r = list_step(f, b, obj, kSteps, admit, fill);
  // The master the drive's automat now follows.
  if (b->Step == kWaitPar) obj->cam_master.MasterAxis = b->LatchedMaster;
  return r;
}

constexpr McBlockOps kParOps{par_start, par_step};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitAutEvent(MC_ZK_InitAutEvent_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind(f, b, mcFB_INIT_AUT_EVENT, mc::kDoneEvent);
  mc::run_block_frame(f, mc::kEventOps, b);
}

extern "C" void MC_ZK_InitAutPar(MC_ZK_InitAutPar_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_two_axes(f, b, mcFB_INIT_AUT_PAR, mc::kDonePar);
  mc::run_block_frame(f, mc::kParOps, b);
  // A set-up that ended without the engine (the network went down) gives
  // the master channel's locks back at once.
  if (b->Step == mc::mcFB_ERROR) {
    mc::camaut_master_release(b->LatchedMaster, b->LatchedSlave, mc::par_channel(b));
  }
}

extern "C" void MC_ZK_InitAutState(MC_ZK_InitAutState_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_two_axes(f, b, mcFB_INIT_AUT_STATE, mc::kDoneState);
  mc::run_block_frame(f, mc::kStateOps, b);
}
