// MC_ZK_InitAutData (see mc_zk_initautdata.h).
#include "mc_zk_initautdata.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint16_t kFb = mcFB_INIT_AUT_DATA;
// "Initialization not possible, axis coupling is active"
constexpr uint16_t kErrCoupled = 29255;
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateCam = 2050;
constexpr uint16_t kStateAutControl = 2051;
constexpr uint16_t kFbAutControl = 3;
constexpr uint8_t kAll = 255;
constexpr uint8_t kGlobalSkip = 253;
constexpr uint8_t kNoEvents = 253;
constexpr uint8_t kEventsOnly = 254;
constexpr uint8_t kPendingReset = 10;
// The entry counts at which the list is sent before a block of entries
// (the global part always starts a list: its at most 24 entries fit).
constexpr uint16_t kStateRoom = 111;
constexpr uint16_t kEventRoom = 124;

enum Step : uint8_t {
  kIdle = 0,
  kMaster = 2,
  kWaitList = 10,
  kGlobal = 15,
  kStateParams = 20,
  kEvents = 25,
  kTransfer = 30,
  kWait = 35,
  kDone = 50,
  kError = 255,
};

// What a step leaves for the call: run the next step now, or end the call.
enum class Next { kRun, kEnd };

struct Ctx {
  MC_ZK_InitAutData_typ* b;
  McObj* slave;
  const McObj* master;
  bool in_aut_control;  // the automat runs under MC_ZK_AutControl
};

Next fail(MC_ZK_InitAutData_typ* b, uint16_t error) {
  b->ErrorNumber = error;
  b->ErrorInternal = 1;
  b->Step = kError;
  return Next::kEnd;  // the error shows for at least one call
}

bool finite_all(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!finite_input(v[i])) return false;
  }
  return true;
}

// Every REAL that the load will use is a number, the start state is one of
// the automat's, and every event it sends has values the drive takes.
bool config_loadable(const MC_ZK_InitAutData_typ* b) {
  const CamAutConfig& c = b->Config;
  if (b->LatchedGlobalIndex == 0) {
    const float g[] = {c.StartPosition, c.StartInterval, c.Reserved, c.RelStartDistance,
                       c.MaxMasterVelocity};
    if (!finite_all(g, 5) || !finite_all(c.RelStartPosition, 4)) return false;
    // A start state the automat does not have: refused by the drive after
    // the other global values.
    if (c.StartState >= mcCAMAUT_STATES) return false;
  }
  for (uint32_t s = 0; s < mcCAMAUT_STATES; ++s) {
    if (b->LatchedStateIndex != kAll && s != b->LatchedStateIndex) continue;
    const CamAutConfigState& st = c.State[s];
    const float v[] = {st.MasterCompDistance,   st.SlaveCompDistance,    st.RelEntryDistance,
                       st.MinMasterCompDistance, st.MinSlaveCompDistance, st.MaxSlaveCompDistance,
                       st.MinSlaveCompVelocity,  st.MaxSlaveCompVelocity, st.MaxSlaveCompAccel1,
                       st.MaxSlaveCompAccel2,    st.CompJoltTime};
    if (!finite_all(v, sizeof v / sizeof v[0])) return false;
    if (b->LatchedEventIndex == kNoEvents) continue;
    for (uint32_t e = 0; e < mcCAMAUT_EVENTS; ++e) {
      if (b->LatchedEventIndex < mcCAMAUT_EVENTS && e != b->LatchedEventIndex) continue;
      const CamAutConfigEvent& ev = st.Event[e];
      if (!camaut_event_type_valid(ev.Type, e)) return false;
      if (ev.Type != 0 && !camaut_event_valid(ev.Attribute, ev.Action, ev.NextState)) return false;
    }
  }
  return true;
}

// Every state the load sends has values the drive's automat takes: a
// refused one would stop the load after the entries before it, states
// already changed.
bool states_loadable(const MC_ZK_InitAutData_typ* b, const McObj* master, const McObj* slave) {
  for (uint32_t s = 1; s < mcCAMAUT_STATES; ++s) {
    if (b->LatchedStateIndex != kAll && s != b->LatchedStateIndex) continue;
    const CamAutConfigState& st = b->Config.State[s];
    if (st.Skip == 1 || (st.CamDataIndex == 0 && slave->cam_shadow.state[s].cam_data_index == 0)) {
      continue;
    }
    if (!camaut_config_state_valid(st, master, slave, st.StateMasterParID != 0,
                                   st.CompMode != 0)) {
      return false;
    }
  }
  return true;
}

bool inputs_valid(const MC_ZK_InitAutData_typ* b) {
  if (b->GlobalIndex != 0 && b->GlobalIndex != kGlobalSkip) return false;
  if (b->StateIndex >= mcCAMAUT_STATES && b->StateIndex != kAll) return false;
  if (b->EventIndex >= mcCAMAUT_EVENTS && b->EventIndex < kNoEvents) return false;
  if (b->StateIndex == kAll && (b->EventIndex < mcCAMAUT_EVENTS || b->EventIndex == kEventsOnly)) {
    return false;
  }
  return b->LockMode <= 2 && b->StatesPerCall <= 14;
}

Next step_idle(MC_ZK_InitAutData_typ* b) {
  b->DoneInternal = b->BusyInternal = b->ErrorInternal = 0;
  b->ErrorNumber = 0;
  b->StateInProgress = b->EventInProgress = b->EntriesMade = 0;
  b->StateSelectorWritten = b->ShadowResetPending = b->LockSent = 0;
  b->ResetFirst = b->StatesCounter = 0;
  b->EntryIndex = 0;
  if (b->Execute == 0) return Next::kEnd;
  b->LatchedExecute = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  McObj* slave = mc_obj_of(b->Slave);
  const uint16_t state = slave->PLCopenAxisState;
  if (state == kStateGear || state == kStateCam) return fail(b, kErrCoupled);
  if (slave->CamAutDataFB != kFbAutControl && slave->CamAutDataFB != kFb) {
    if (state == kStateAutControl) return fail(b, kErrCoupled);
    b->ResetFirst = 1;
  }
  if (!inputs_valid(b)) return fail(b, mcERR_INVALID_INPUT);
  b->LatchedGlobalIndex = b->GlobalIndex;
  b->LatchedStateIndex = b->StateIndex;
  b->LatchedEventIndex = b->EventIndex;
  b->LatchedStatesPerCall = b->StatesPerCall;
  b->LatchedLockMode = b->LockMode;
  b->LatchedForce = b->Force;
  if (b->DataAddress == nullptr) return fail(b, mcERR_DATA_ADDRESS);
  std::memcpy(&b->Config, b->DataAddress, sizeof b->Config);
  CamAutConfig& c = b->Config;

  MOVIQAXIS_typ* master = c.Master;
  uint16_t master_error = 0;
  if (b->GlobalIndex == kGlobalSkip) {
    if (axisValid(c.Master, b->LatchedMaster, &master_error) == 0) master = b->Slave;
  } else {
    if (c.MasterParID != 0) {
      if (c.Master == nullptr) {
        master = b->Slave;
      } else if (axisValid(c.Master, b->LatchedMaster, &master_error) == 0) {
        return fail(b, master_error);
      }
    }
    if (axisValid(master, b->LatchedMaster, &master_error) == 0) return fail(b, master_error);
    if (axesLinkable(master, b->Slave) == 0) return fail(b, mcERR_AXIS_INVALID);
    if (!(c.Reserved <= mcCA_RESERVED_LIMIT && c.Reserved >= -mcCA_RESERVED_LIMIT)) {
      return fail(b, mcERR_INVALID_INPUT);
    }
  }
  if (!config_loadable(b)) return fail(b, mcERR_INVALID_INPUT);
  const McObj* master_obj = mc_obj_of(master);
  if (master_obj == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (!states_loadable(b, master_obj, slave)) return fail(b, mcERR_INVALID_INPUT);
  // The master record only once every check passed: a refused load leaves
  // the running automat's record alone.
  if (b->GlobalIndex == 0) {
    slave->cam_master.MasterParID = c.MasterParID;
    slave->cam_master.MasterVmax = c.MasterParID != 0 ? c.MaxMasterVelocity : 0.0f;
  }
  b->LatchedMaster = master;
  if (c.StartInterval < 1.0f) c.StartInterval = 1.0f;
  b->BusyInternal = 1;
  b->MsiStep = mcMSI_STEP_SEND;
  b->SendIndex = b->ReceiveChannel = 0;
  b->SendLockToken = b->ReceiveLockToken = 0;
  b->Step = b->GlobalIndex == kGlobalSkip ? kWaitList : kMaster;
  return Next::kRun;
}

// The axis checks while the block works: 29208 / 29266 for a changed
// slave or master, and in step 2 the start-up of both axes.
enum class Check { kReady, kWait, kFailed };
Check check_axes(MC_ZK_InitAutData_typ* b, bool startup) {
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  r.slave = b->Slave;
  r.latched_master = b->LatchedMaster;
  r.master = b->LatchedMaster == b->LatchedSlave ? nullptr : b->LatchedMaster;
  r.master_par_id = r.latched_master_par_id = b->Config.MasterParID;
  r.flags = mcCHK_MASTER | mcCHK_SLAVE;
  if (startup) r.flags |= mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;
  if (CheckFunctMulti(&r) == 0) return Check::kWait;
  if (r.result != 0) {
    fail(b, r.result);
    return Check::kFailed;
  }
  return Check::kReady;
}

CamAutMasterChannel master_channel(MC_ZK_InitAutData_typ* b) {
  return {&b->MsiStep,           &b->SendIndex,         &b->ReceiveChannel,
          &b->MasterParListToken, &b->SlaveParListToken, &b->SendLockToken,
          &b->ReceiveLockToken};
}

Next step_master(MC_ZK_InitAutData_typ* b) {
  const Check c = check_axes(b, b->MsiStep == mcMSI_STEP_SEND);
  if (c == Check::kFailed) camaut_master_release(b->LatchedMaster, b->LatchedSlave, master_channel(b));
  if (c != Check::kReady) return Next::kEnd;
  uint16_t error = 0;
  switch (camaut_master_channel(b->LatchedMaster, b->LatchedSlave, b->Config.MasterParID, b->Execute,
                                b->LatchedExecute, master_channel(b), mcFB_INIT_AUT_DATA, &error)) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->Step = kWaitList;
      return Next::kRun;
    case mcMSI_RESTART:
      camaut_master_release(b->LatchedMaster, b->LatchedSlave, master_channel(b));
      b->Step = kIdle;
      return Next::kRun;
    case mcMSI_FAILED:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

bool take_obj_lock(MC_ZK_InitAutData_typ* b, McObj* obj) {
  if (b->ObjLockHeld != 0) return true;
  if (lockMcObj(obj) == 0) return false;
  b->ObjLockHeld = 1;
  return true;
}

void release_obj_lock(MC_ZK_InitAutData_typ* b, McObj* obj) {
  if (b->ObjLockHeld != 0) unlockMcObj(obj);
  b->ObjLockHeld = 0;
}

Next step_wait_list(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  const Check c = check_axes(b, false);
  if (c != Check::kReady) return Next::kEnd;
  if (b->Execute != 0 && b->LatchedExecute == 0) {
    b->Step = kIdle;
    return Next::kRun;
  }
  if (!par_list_free(x.slave)) return Next::kEnd;
  if (lockMcObjParArray(x.slave, &b->SlaveParListToken) == 0) return Next::kEnd;
  if (lockMcObj(x.slave) == 0) {
    unlockMcObjParArray(x.slave, b->SlaveParListToken);
    b->SlaveParListToken = 0;
    return Next::kEnd;
  }
  b->ObjLockHeld = 1;
  b->EntryIndex = 0;
  if (b->ResetFirst != 0) {
    CamAutList l(x.slave, &b->EntryIndex, 1);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t s = 0; s < mcCAMAUT_STATES; ++s) l.direct(mcROLE_CA_RESET, s);
    b->ShadowResetPending = kPendingReset;
    b->StateAfterTransfer = kGlobal;
    b->Step = kTransfer;
  } else {
    b->Step = kGlobal;
  }
  return Next::kRun;
}

Next last_transfer(MC_ZK_InitAutData_typ* b) {
  b->StateAfterTransfer = kDone;
  b->Step = kTransfer;
  return Next::kRun;
}

// The list is sent before the next block of entries; the step continues
// after it.
Next send_first(MC_ZK_InitAutData_typ* b, Step again) {
  b->StateAfterTransfer = again;
  b->Step = kTransfer;
  return Next::kRun;
}

Next step_global(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  if (!take_obj_lock(b, x.slave)) return Next::kEnd;
  b->EntryIndex = 0;
  CamAutList l(x.slave, &b->EntryIndex, b->LatchedForce);
  if (b->LatchedLockMode != 0) l.direct(mcROLE_CA_LOCK, b->LatchedLockMode);
  const CamAutConfig& c = b->Config;
  if (b->LatchedGlobalIndex == 0) {
    CamAutShadowGlobal& sh = x.slave->cam_shadow.global;
    const bool can = b->LatchedSlave->network_type == 0;
    const bool force = b->LatchedForce != 0;
    const bool unconverted = c.MasterParID != 0 || c.State[0].StateMasterParID != 0;
    const uint16_t source = camaut_master_source(b->LatchedMaster, b->LatchedSlave, c.MasterParID,
                                                 b->ReceiveChannel);
    x.slave->cam_master.MasterSource = source;
    l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.master_source, force || can);
    int32_t pos = 0;
    camaut_start_position(c, x.master, b->LatchedMaster, unconverted, &pos);
    l.value(mcROLE_CA_START_POS, pos, &sh.start_pos);
    if (!x.in_aut_control) {
      const uint8_t mode = c.StartMode & 0x7F;
      l.value(mcROLE_CA_START_MODE, mode, &sh.start_mode);
    }
    uint32_t interval = 0;
    camaut_interval(c.StartInterval, x.master, unconverted, &interval);
    l.value(mcROLE_CA_START_INTERVAL, interval, &sh.start_interval);
    for (uint8_t i = 1; i <= 4; ++i) {
      l.direct(mcROLE_CA_REL_START_INDEX, i);
      int32_t rel = 0;
      camaut_distance(c.RelStartPosition[i - 1], x.master, unconverted, &rel);
      if (!l.value(mcROLE_CA_REL_START_POS, rel, &sh.rel_start_pos[i])) l.drop();
    }
    l.value(mcROLE_CA_START_STATE, c.StartState, &sh.start_state);
    int32_t dist = 0;
    camaut_distance(c.RelStartDistance, x.master, unconverted, &dist);
    l.value(mcROLE_CA_REL_START_DIST, dist, &sh.rel_start_dist);
    float vmax = 0.0f;
    camaut_rate(c.MaxMasterVelocity, x.master, unconverted, &vmax);
    l.value(mcROLE_CA_MAX_MASTER_VEL, vmax, &sh.max_master_vel);
    camaut_additive_entry(l, mcROLE_CA_ADD_MASTER, c.AddMasterParID, &sh.add_master, force || can);
    camaut_additive_entry(l, mcROLE_CA_ADD_SLAVE, c.AddSlaveParID, &sh.add_slave, force || can);
    l.value(mcROLE_CA_FACTOR_PARID, c.FactorParID, &sh.factor_par_id);
    for (uint8_t i = 0; i < 4; ++i) {
      l.value(static_cast<uint8_t>(mcROLE_CA_EVENT_PARID1 + i), c.EventParID[i],
              &sh.event_par_id[i]);
    }
    l.value(mcROLE_CA_LATCH_PARID, c.LatchParID, &sh.latch_par_id);
  }
  b->StateInProgress = b->LatchedStateIndex < mcCAMAUT_STATES ? b->LatchedStateIndex : 0;
  b->StateSelectorWritten = b->EntriesMade = 0;
  b->EventInProgress = 0;
  const uint8_t e = b->LatchedEventIndex;
  b->Step = e < mcCAMAUT_EVENTS || e == kEventsOnly ? kEvents : kStateParams;
  return Next::kRun;
}

// The state selector of the state in progress is the last entry of this
// list and nothing followed it: it is taken back.
void drop_unused_selector(CamAutList& l, MC_ZK_InitAutData_typ* b) {
  const uint16_t n = l.count();
  if (b->EntriesMade != 0 || n == 0) return;
  const ParListEntry& last = l.obj()->par_list.entries[n - 1];
  if (last.par_id == l.obj()->par_id_table[mcROLE_CA_STATE_SELECT] && last.shadow == nullptr &&
      last.value[0] == b->StateInProgress) {
    l.drop();
  }
}

// The state in progress is finished: the next state with all states, else
// the last transfer.
Next next_state(MC_ZK_InitAutData_typ* b) {
  if (b->LatchedStateIndex == kAll && b->StateInProgress < mcCAMAUT_STATES - 1) {
    ++b->StateInProgress;
    b->StateSelectorWritten = b->EntriesMade = 0;
    b->EventInProgress = 0;
    b->Step = kStateParams;
    return Next::kRun;
  }
  return last_transfer(b);
}

Next step_state(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  if (!take_obj_lock(b, x.slave)) return Next::kEnd;
  const uint8_t s = b->StateInProgress;
  const CamAutConfigState& cs = b->Config.State[s];
  CamAutShadowState& sh = x.slave->cam_shadow.state[s];
  const bool used = (cs.CamDataIndex != 0 || sh.cam_data_index != 0) && cs.Skip != 1;
  if (!used) {
    if (s != 0 || cs.Skip == 1) return next_state(b);
    b->EventInProgress = 0;
    b->Step = kEvents;
    return Next::kRun;
  }
  if (b->StateSelectorWritten == 0) {
    ++b->StatesCounter;
    if (b->LatchedStateIndex == kAll && b->LatchedStatesPerCall != 0 &&
        b->StatesCounter > b->LatchedStatesPerCall) {
      b->StatesCounter = 0;
      release_obj_lock(b, x.slave);
      return Next::kEnd;
    }
    if (b->EntryIndex >= kStateRoom) return send_first(b, kStateParams);
  }
  CamAutList l(x.slave, &b->EntryIndex, b->LatchedForce);
  l.direct(mcROLE_CA_STATE_SELECT, s);
  b->StateSelectorWritten = 1;
  b->EntriesMade = 0;
  if (s != 0) {
    const uint16_t before = l.count();
    if (!x.in_aut_control) l.value(mcROLE_CA_STATE_MASTER_PARID, cs.StateMasterParID, &sh.master_par_id);
    l.value(mcROLE_CA_CAM_INDEX, cs.CamDataIndex, &sh.cam_data_index);
    l.value(mcROLE_CA_MASTER_FACTOR, cs.MasterFactor, &sh.master_factor);
    l.value(mcROLE_CA_SLAVE_FACTOR, cs.SlaveFactor, &sh.slave_factor);
    // 0 is no initial count (the drive takes 1..65535), as in the other
    // loaders.
    if (cs.RepeatCountInit != 0) l.value(mcROLE_CA_REPEAT_INIT, cs.RepeatCountInit, &sh.repeat_init);
    l.value(mcROLE_CA_REPEAT, cs.RepeatCount, &sh.repeat);
    if (!x.in_aut_control && (cs.CompMode != 0 || sh.comp_mode != 0)) {
      l.value(mcROLE_CA_COMP_MODE, cs.CompMode, &sh.comp_mode);
    }
    if (cs.CompMode != 0) {
      const bool unconverted = cs.StateMasterParID != 0;
      int32_t v = 0;
      camaut_distance(cs.MasterCompDistance, x.master, unconverted, &v);
      l.value(mcROLE_CA_MASTER_COMP, v, &sh.master_comp);
      camaut_distance(cs.SlaveCompDistance, x.slave, false, &v);
      l.value(mcROLE_CA_SLAVE_COMP, v, &sh.slave_comp);
      camaut_distance(cs.RelEntryDistance, x.master, unconverted, &v);
      l.value(mcROLE_CA_REL_ENTRY, v, &sh.rel_entry);
      const uint16_t e = camaut_comp_limits(l, x.master, b->LatchedSlave, cs, sh);
      if (e != 0) return fail(b, e);
    }
    if (l.count() != before) b->EntriesMade = 1;
  }
  if (b->LatchedEventIndex == kNoEvents) {
    if (s != 0) drop_unused_selector(l, b);
    return next_state(b);
  }
  b->EventInProgress = 0;
  b->Step = kEvents;
  return Next::kRun;
}

Next step_events(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  if (!take_obj_lock(b, x.slave)) return Next::kEnd;
  const bool single_event = b->LatchedEventIndex < mcCAMAUT_EVENTS;
  if (single_event) b->EventInProgress = b->LatchedEventIndex;
  if (b->EntryIndex >= kEventRoom) return send_first(b, kEvents);
  const uint8_t s = b->StateInProgress;
  const uint8_t e = b->EventInProgress;
  CamAutList l(x.slave, &b->EntryIndex, b->LatchedForce);
  if (b->StateSelectorWritten == 0) {
    l.direct(mcROLE_CA_STATE_SELECT, s);
    b->StateSelectorWritten = 1;
    b->EntriesMade = 0;
  }
  const CamAutConfigEvent& ce = b->Config.State[s].Event[e];
  CamAutShadowEvent& sh = x.slave->cam_shadow.state[s].event[e];
  l.direct(mcROLE_CA_EVENT_SELECT, e);
  const uint16_t before = l.count();
  if (!x.in_aut_control && (ce.Type != 0 || sh.type != 0)) {
    l.value(mcROLE_CA_EVENT_TYPE, ce.Type, &sh.type);
  }
  if (ce.Type != 0) {
    if (!x.in_aut_control) l.value(mcROLE_CA_EVENT_ATTR, ce.Attribute, &sh.attribute);
    l.value(mcROLE_CA_EVENT_ACTION, ce.Action, &sh.action);
    l.value(mcROLE_CA_NEXT_STATE, ce.NextState, &sh.next_state);
  }
  if (l.count() == before) {
    l.drop();
  } else {
    b->EntriesMade = 1;
  }
  if (single_event) {
    drop_unused_selector(l, b);
    return last_transfer(b);
  }
  if (e < mcCAMAUT_EVENTS - 1) {
    ++b->EventInProgress;
    return Next::kRun;
  }
  drop_unused_selector(l, b);
  return next_state(b);
}

// The list holds only the lock entry of the global step.
bool only_lock_entry(const MC_ZK_InitAutData_typ* b, const McObj* obj) {
  return b->LatchedLockMode != 0 && b->EntryIndex == 1 &&
         obj->par_list.entries[0].par_id == obj->par_id_table[mcROLE_CA_LOCK] &&
         obj->par_list.entries[0].value[0] == b->LatchedLockMode;
}

void finish(MC_ZK_InitAutData_typ* b, McObj* obj) {
  unlockMcObjParArray(obj, b->SlaveParListToken);
  b->SlaveParListToken = 0;
  b->DoneInternal = 1;
  b->BusyInternal = 0;
}

Next step_transfer(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  if (!take_obj_lock(b, x.slave)) return Next::kEnd;
  const bool last = b->StateAfterTransfer == kDone;
  // A lock set by an earlier list is still released by the last one.
  const bool release_lock = last && b->LatchedLockMode != 0 && b->LockSent != 0;
  if (!release_lock && (b->EntryIndex == 0 || only_lock_entry(b, x.slave))) {
    release_obj_lock(b, x.slave);
    b->Step = b->StateAfterTransfer;
    if (b->Step == kDone) {
      writeNetTraceInfo(McTraceFbExecuted | (uint32_t{kFb} << 16), b->LatchedSlave, 0);
      finish(b, x.slave);
    }
    return Next::kRun;
  }
  CamAutList l(x.slave, &b->EntryIndex, 1);
  const bool appended = last && b->LatchedLockMode != 0;
  if (appended) l.direct(mcROLE_CA_LOCK, 0);
  const uint16_t r = send_par_list(b->LatchedSlave, x.slave, b->EntryIndex, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_TAIL, 0, kFb);
  if (r == 0) {
    x.slave->cam_master.MasterAxis = b->LatchedMaster;
    x.slave->CamAutDataFB = kFb;
    if (b->LatchedLockMode != 0 && b->ShadowResetPending == 0) b->LockSent = 1;
    b->Step = kWait;
  } else if (appended) {
    l.drop();
  }
  release_obj_lock(b, x.slave);
  return Next::kEnd;
}

Next step_wait(Ctx& x) {
  MC_ZK_InitAutData_typ* b = x.b;
  const Check c = check_axes(b, false);
  if (c != Check::kReady) return Next::kEnd;
  if (!take_obj_lock(b, x.slave)) return Next::kEnd;
  const ParList& pl = x.slave->par_list;
  Next next = Next::kEnd;
  if (pl.done != 0) {
    b->EntryIndex = 0;
    b->StatesCounter = 0;
    b->Step = b->StateAfterTransfer;
    if (b->ShadowResetPending != 0) {
      reset_cam_shadows(x.slave, b->LatchedSlave);
      b->ShadowResetPending = 0;
    }
    if (b->Step == kDone) finish(b, x.slave);
    next = Next::kRun;
  } else if (pl.error != 0 || pl.refused != 0) {
    if (b->ShadowResetPending != 0) {
      std::memset(&x.slave->cam_shadow, 0xFF, sizeof x.slave->cam_shadow);
      b->ShadowResetPending = 0;
    }
    unlockMcObjParArray(x.slave, b->SlaveParListToken);
    b->SlaveParListToken = 0;
    fail(b, mcERR_INVALID_INPUT);
  }
  release_obj_lock(b, x.slave);
  return next;
}

Next step_end(MC_ZK_InitAutData_typ* b, bool error) {
  if (error) {
    camaut_master_release(b->LatchedMaster, b->LatchedSlave, master_channel(b));
    McObj* slave = mc_obj_of(b->LatchedSlave);
    if (slave != nullptr) {
      release_obj_lock(b, slave);
      if (b->SlaveParListToken != 0) unlockMcObjParArray(slave, b->SlaveParListToken);
    }
    b->ObjLockHeld = 0;
    b->SlaveParListToken = 0;
    b->MasterParListToken = 0;
  }
  if (b->Execute == 0 || b->LatchedExecute == 0) {
    b->DoneInternal = b->ErrorInternal = 0;
    b->ErrorNumber = 0;
    b->Step = kIdle;
    return b->Execute != 0 ? Next::kRun : Next::kEnd;
  }
  return Next::kEnd;
}

Next run_step(MC_ZK_InitAutData_typ* b) {
  if (b->Step == kIdle) return step_idle(b);
  if (b->Step == kError) return step_end(b, true);
  if (b->Step == kDone) return step_end(b, false);
  McObj* slave = mc_obj_of(b->LatchedSlave);
  const McObj* master = mc_obj_of(b->LatchedMaster);
  if (slave == nullptr || master == nullptr) return fail(b, mcERR_AXIS_INVALID);
  Ctx x{b, slave, master, slave->PLCopenAxisState == kStateAutControl};
  switch (b->Step) {
    case kMaster: return step_master(b);
    case kWaitList: return step_wait_list(x);
    case kGlobal: return step_global(x);
    case kStateParams: return step_state(x);
    case kEvents: return step_events(x);
    case kTransfer: return step_transfer(x);
    case kWait: return step_wait(x);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitAutData(MC_ZK_InitAutData_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  if (b->Execute == 0) {
    b->LatchedExecute = 0;
    b->Done = b->Busy = 0;
  }
  const uint8_t start = b->Step;
  // Each step that changed the step byte and did not end the call is
  // followed by the next in the same call; a bound keeps a fault from
  // looping for ever (a whole load of 15 states and 75 events needs far
  // fewer steps).
  for (int guard = 0; guard < 1000; ++guard) {
    const uint8_t before = b->Step;
    const uint8_t event_before = b->EventInProgress;
    const uint8_t state_before = b->StateInProgress;
    if (run_step(b) == Next::kEnd) break;
    if (b->Step == before && b->EventInProgress == event_before &&
        b->StateInProgress == state_before) {
      break;
    }
  }
  uint8_t busy = b->BusyInternal;
  uint8_t state = b->Step;
  if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &busy, &b->ErrorInternal, &b->ErrorNumber,
                    &state, nullptr) == 0) {
    b->BusyInternal = 0;
    b->Step = kError;
  }
  if (b->Step == kError && start != kError) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{mcFB_INIT_AUT_DATA} << 16), b->LatchedSlave,
                      b->ErrorNumber);
  }
  if (b->ErrorNumber != 0) {
    b->Done = b->Busy = 0;
    b->Error = 1;
    b->ErrorID = b->ErrorNumber;
  } else {
    b->Done = b->DoneInternal;
    b->Busy = b->DoneInternal != 0 ? 0 : b->BusyInternal;
    b->Error = 0;
    b->ErrorID = 0;
  }
}
