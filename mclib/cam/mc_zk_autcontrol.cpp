// MC_ZK_AutControl (see mc_zk_autcontrol.h).
#include "mc_zk_autcontrol.h"

#include <cstring>

#include "mc_aut_block.h"
#include "mc_block_list.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_ZK_AutControl_typ;

constexpr uint16_t kFb = mcFB_AUT_CONTROL;
constexpr uint16_t kStateGear = 2049;
constexpr uint16_t kStateCam = 2050;
constexpr uint16_t kStateAutControl = 2051;
constexpr uint16_t kStateStopping = 1280;
constexpr uint16_t kStateTorque = 1795;
constexpr uint16_t kCmdStart = 260;
constexpr uint16_t kCmdStop = 261;
constexpr uint16_t kCmdRestart = 273;
constexpr uint8_t kAllSignals = 15;
constexpr uint8_t kMaxParLock = 2;
// The automat status byte: 1 linked but not driving the slave, above 2
// active.
constexpr uint8_t kStatusLinked = 1;
// Compared with "greater than", so status 2 itself does not count: status 3 sets Running, status 2
// leaves it 0.
constexpr uint8_t kStatusActive = 2;
constexpr uint8_t kRoleStatus = 78;
constexpr uint8_t kRoleActualState = 79;
constexpr uint8_t kRoleCamType = 80;
constexpr uint8_t kRoleSetSignals = 61;
constexpr uint8_t kRoleResetSignals = 62;
constexpr uint8_t kRoleHalt = 25;

// "Function block aborted by another function block"
constexpr uint16_t kErrAborted = 29268;
// "This movement type is currently not allowed"
constexpr uint16_t kErrNotAllowed = 29207;
// "Multiple simultaneous commands not possible"
constexpr uint16_t kErrMultiple = 29256;
// "Cam Profile Automat data not initialized"
constexpr uint16_t kErrNoData = 29272;

// The values are part of the logic. run_step compares ranges of them, and steps 2 to 8 are written
// by the master channel and cyclic read helpers through MsiStep and a pointer to Step. Renumbering
// a member or placing a new one inside 2..8 or 124..127 changes which checks run and where a
// helper's step lands.
enum Step : uint8_t {
  kIdle = 0,
  kProgram = 1,
  kMaster = 2,  // 2..5: the master channel's own steps
  kCyclic = 6,  // 6..8: the read set-up's own steps
  kReset = 100,
  kResetWait = 101,
  kGlobal = 124,
  kGlobalWait = 125,
  kState = 126,
  kStateWait = 127,
  kNextState = 128,
  kOperational = 200,
  kCommand = 201,
  kCommandWait = 202,
  kStopPath = 211,
  kStopWait = 212,
  kStandstill = 213,
  kError = 255,
};

// kRun lets the next step run within the same call, provided Step has changed; kEnd gives control
// back to the application until the next cycle. A step that has to wait or retry returns kEnd and
// leaves Step alone, so it is entered again from its top.
enum class Next { kRun, kEnd };

// True for an axis in state 2049 or 2050. A slave in one of these is spared the reset list, may
// not be programmed, and has signal and lock commands refused.
bool coupled(uint16_t state) { return state == kStateGear || state == kStateCam; }

// Gives 0 when there is no module or the offset lies outside the read image. For the status byte 0
// means neither linked nor active, so an unusable slot makes Running 0 and does not admit a
// restart by status.
uint8_t read_byte(const McObj* obj, const McAutReadSlot& s) {
  if (obj->mc_mod == nullptr || s.image_offset >= mcREAD_IMAGE_SIZE) return 0;
  return obj->mc_mod->read_image[s.image_offset];
}

// Goes straight to the error step without a halt. Use it where no motion has to be stopped here,
// for example when the axis is in ErrorStop or another block has taken it over; otherwise
// fail_pending is the route.
Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->Step = kError;
  return Next::kRun;
}

// Keeps the error in PendingError while the stop path halts an axis still in state 2051.
// ErrorNumber stays untouched until step_error copies the pending value into it, so the error
// output appears only after the stop path has run.
Next fail_pending(Block* b, uint16_t error) {
  b->PendingError = error;
  b->Step = kStopPath;
  return Next::kRun;
}

// The checks at the start of a step: the slave may not change; `flags`
// adds the step's own checks. Not ready: the call ends.
enum class Check { kReady, kWait, kFailed };
// On kFailed the step has already been redirected, to the stop path if `pending` is set and to the
// error step if not. The caller must therefore not run the step it was about to run. On kWait
// nothing has changed and the same check is repeated in the next call.
Check check_single(Block* b, uint32_t flags, bool pending) {
  McCheckSingle r{};
  r.latched = b->LatchedSlave;
  r.axis = b->Slave;
  r.flags = mcCHK_AXIS_CHANGED | flags;
  if (CheckFunctSingle(&r) == 0) return Check::kWait;
  if (r.result == 0) return Check::kReady;
  if (pending) {
    fail_pending(b, r.result);
  } else {
    fail(b, r.result);
  }
  return Check::kFailed;
}

// The deceleration of every halt in drive units, limited as the axis's
// limits say.
void scale_deceleration(Block* b, const McObj* obj) {
  float d = b->Deceleration * static_cast<float>(obj->units_factor);
  if (!finite_input(d)) d = 0.0f;  // replaced by the axis's default below
  CopyDecelLimit(b->LatchedSlave, &d);
  b->ScaledDeceleration = d;
}

// ---- steps ----

Next step_idle(Block* b) {
  b->Valid = 0;
  b->BusyInternal = 0;
  b->InitDone = 0;
  b->PendingError = 0;
  if (b->Enable == 0) return Next::kEnd;
  // The edge latches start at 0, so a command input that is already high when the block is enabled
  // counts as a rising edge in the first operational call. The same holds for the signals through
  // PrevSignal.
  b->LatchedParLock = 0;
  b->StartLatch = b->StartPending = b->StopLatch = b->StopPending = 0;
  b->RestartLatch = b->RestartPending = b->InitLatch = b->InitPending = 0;
  b->SetMask = b->ResetMask = 0;
  b->Command = 0;
  b->CyclicReady = 0;
  b->LockChanged = 0;
  b->LatchedMaster = nullptr;
  std::memset(b->PrevSignal, 0, sizeof b->PrevSignal);
  std::memset(b->Read, 0, sizeof b->Read);
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) {
    b->ErrorNumber = error;
    b->Step = kError;
    return Next::kRun;
  }
  b->LatchedSlave = b->Slave;
  b->BusyInternal = 1;
  b->Step = kReset;
  return Next::kRun;
}

Next step_reset(Block* b, McObj* obj) {
  // A slave still coupled by gear or cam is left as it is: no lock or signal reset is sent, and
  // set-up goes on with the cyclic read.
  if (coupled(obj->PLCopenAxisState)) {
    b->Step = kCyclic;
    return Next::kRun;
  }
  if (!block_list_take(obj, &b->SlaveParListToken)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(obj, &count, 1);
  l.direct(mcROLE_CA_LOCK, 0);
  l.direct(kRoleResetSignals, kAllSignals);
  // Whatever the result, the object lock is given back at once. The list token stays with the
  // block after an accepted send, because step_reset_wait needs it until the list has ended. After
  // a refused send the token goes back too, and the step is tried afresh in the next call.
  const uint16_t r = send_par_list(b->LatchedSlave, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_TAIL, 0, kFb);
  unlockMcObj(obj);
  if (r != 0) {
    block_list_release(obj, &b->SlaveParListToken);
    return Next::kEnd;
  }
  b->Step = kResetWait;
  return Next::kEnd;
}

Next step_reset_wait(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  // The token is released before the outcome is looked at, so each of the three exits below leaves
  // the list free.
  block_list_release(obj, &b->SlaveParListToken);
  if (end == BlockListEnd::kRefused) return fail(b, kErrAborted);
  if (end == BlockListEnd::kError) return fail(b, mcERR_DRIVE_ERRORSTOP);
  b->StateInProgress = 0;
  b->Step = kCyclic;
  return Next::kRun;
}

Next step_cyclic(Block* b, McObj* obj) {
  // The order fixes the meaning of the slots: Read[0] is the status, Read[1] the actual state
  // index and Read[2] the cam type. The entry function and step_command index them by number, so a
  // change here must be made there as well.
  static constexpr uint8_t kRoles[3] = {kRoleStatus, kRoleActualState, kRoleCamType};
  CyclicChannelEntry e[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    e[i].par_id = obj->par_id_table[kRoles[i]];
    e[i].size = 1;
    e[i].image_offset = &b->Read[i].image_offset;
    e[i].record = &b->Read[i].record;
    e[i].position = &b->Read[i].position;
  }
  // The helper gets the address of Step and moves through steps 6 to 8 by itself. This function is
  // therefore entered again for each of them with the same three entries, and writes Step only on
  // ready, on release or through fail.
  const BlockCyclicRead r{b->Slave,              b->LatchedSlave, &b->Step,         &b->CyclicToken,
                          &b->SlaveParListToken, b->Enable,       b->BusyInternal};
  uint16_t error = 0;
  switch (block_cyclic_read(r, e, 3, kFb, &error)) {
    case mcCYC_READY:
      b->CyclicReady = 1;
      b->Step = kOperational;
      return Next::kRun;
    case mcCYC_RELEASED:
      b->Step = kIdle;
      return Next::kRun;
    case mcCYC_ERROR:
    case mcCYC_REFUSED:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

// ---- programming from the instance ----

bool finite_all(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!finite_input(v[i])) return false;
  }
  return true;
}

// A state that the programming sends: state 0 always (its events), the
// others when they hold a cam and are not skipped.
bool programmed(const CamAutConfigState& s, uint32_t index) {
  return index == 0 || (s.CamDataIndex != 0 && s.Skip == 0);
}

// Every value the programming converts is a number, the start state names
// a state, and every state and event it sends has values the drive takes
// (a refused one would stop the programming half done).
bool config_valid(const CamAutConfig& c, const McObj* master, const McObj* slave) {
  // Checked before anything is converted or clamped. A comparison such as `x < 1.0f` is false for
  // a NaN, so the lower limits in latch_configuration would let one through.
  const float g[] = {c.StartPosition, c.StartInterval, c.RelStartDistance, c.MaxMasterVelocity};
  if (!finite_all(g, 4) || !finite_all(c.RelStartPosition, 4)) return false;
  if (c.StartState >= mcCAMAUT_STATES) return false;
  for (uint32_t i = 0; i < mcCAMAUT_STATES; ++i) {
    const CamAutConfigState& st = c.State[i];
    // A state that is left out of the programming is not checked either, so unused entries of the
    // table may hold any values.
    if (!programmed(st, i)) continue;
    const float v[] = {st.MasterCompDistance, st.SlaveCompDistance, st.RelEntryDistance};
    if (!finite_all(v, 3)) return false;
    if (st.CompLimitsUsed != 0) {
      const float l[] = {st.MinMasterCompDistance, st.MinSlaveCompDistance,
                         st.MaxSlaveCompDistance,  st.MinSlaveCompVelocity,
                         st.MaxSlaveCompVelocity,  st.MaxSlaveCompAccel1,
                         st.MaxSlaveCompAccel2,    st.CompJoltTime};
      if (!finite_all(l, 8)) return false;
    }
    // State 0 has no cam and is sent with its events only, so its cam data is not validated here.
    // Its events are checked below like those of the other states.
    if (i != 0 && !camaut_config_state_valid(st, master, slave,
                                             st.StateMasterParID != 0 || c.MasterParID != 0,
                                             true)) {
      return false;
    }
    for (uint32_t k = 0; k < mcCAMAUT_EVENTS; ++k) {
      const CamAutConfigEvent& e = st.Event[k];
      if (!camaut_event_type_valid(e.Type, k)) return false;
      // Attribute, action and next state matter only for an event with a type; state_entries
      // likewise sends just the type when it is 0.
      if (e.Type != 0 && !camaut_event_valid(e.Attribute, e.Action, e.NextState)) return false;
    }
  }
  return true;
}

// The rising edge of InitData: the application's configuration is copied
// into the instance and its master latched. 0, or the error.
uint16_t latch_configuration(Block* b) {
  // The copy frees the application to change its data while the programming runs over many calls;
  // the later steps read Config only. On a refusal Config already holds the new data, whereas
  // LatchedMaster keeps its earlier value.
  std::memcpy(&b->Config, b->DataAddress, sizeof b->Config);
  CamAutConfig& c = b->Config;
  MOVIQAXIS_typ* master = c.Master;
  uint16_t error = 0;
  // Under a master ParID the master may be left out: the slave's own drive
  // then provides the value.
  if (c.MasterParID != 0 && axisValid(c.Master, b->LatchedMaster, &error) == 0) {
    master = b->LatchedSlave;
  }
  if (axisValid(master, b->LatchedMaster, &error) == 0) return error;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return error;
  // Both axes have to be valid on their own before they are tested as a pair, and the order of the
  // tests decides which error the application sees.
  if (axesLinkable(master, b->LatchedSlave) == 0) return mcERR_AXIS_INVALID;
  const McObj* master_obj = mc_obj_of(master);
  const McObj* slave_obj = mc_obj_of(b->LatchedSlave);
  if (master_obj == nullptr || slave_obj == nullptr) return mcERR_AXIS_INVALID;
  if (!config_valid(c, master_obj, slave_obj)) return mcERR_INVALID_INPUT;
  // Applied to the instance's copy, after the values were found finite: a StartInterval of 0.25 is
  // programmed as 1.0, and the application's own data stays unchanged.
  if (c.StartInterval < 1.0f) c.StartInterval = 1.0f;
  if (c.MaxMasterVelocity < 1.0f) c.MaxMasterVelocity = 1.0f;
  b->LatchedMaster = master;
  return 0;
}

Next step_program(Block* b, McObj* obj) {
  // The lock is held just long enough to read the axis state. If it is not free, Step stays at
  // kProgram and the read is tried again in the next call.
  if (lockMcObj(obj) == 0) return Next::kEnd;
  const bool refused = coupled(obj->PLCopenAxisState);
  unlockMcObj(obj);
  if (refused) {
    b->BusyInternal = 0;
    return fail(b, kErrNotAllowed);
  }
  b->MsiStep = mcMSI_STEP_SEND;
  b->SendChannel = b->ReceiveChannel = 0;
  b->SendLockToken = b->ReceiveLockToken = 0;
  b->MasterParListToken = 0;
  // MsiStep and Step run in parallel during the channel set-up. run_step recognises steps 2 to 5
  // as the channel's, so each value of MsiStep that is copied here or in step_master has to lie in
  // that range.
  b->Step = b->MsiStep;
  return Next::kRun;
}

// Bundles pointers into the instance, so the channel code works directly on the block's step,
// channels and tokens. The same bundle serves the set-up and the release after a failed slave
// check, and must name the same fields in both.
CamAutMasterChannel master_channel(Block* b) {
  return {&b->MsiStep,           &b->SendChannel,       &b->ReceiveChannel,
          &b->MasterParListToken, &b->SlaveParListToken, &b->SendLockToken,
          &b->ReceiveLockToken};
}

// The steps 2..5 are the steps of the master channel's set-up.
Next step_master(Block* b) {
  uint16_t error = 0;
  const uint16_t r = camaut_master_channel(b->LatchedMaster, b->LatchedSlave,
                                           b->Config.MasterParID, b->InitData, b->InitLatch,
                                           master_channel(b), kFb, &error);
  // Both a finished channel and a shared one lead on to the global parameters. Any result that is
  // neither an end nor a failure is taken as still in progress, and the set-up continues from
  // MsiStep in the next call.
  switch (r) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->Step = kGlobal;
      return Next::kRun;
    case mcMSI_FAILED:
      return fail(b, error != 0 ? error : mcERR_PAR_LIST_TRANSFER);
    default:
      b->Step = b->MsiStep;
      return Next::kEnd;
  }
}

Next step_global(Block* b, McObj* obj) {
  const CamAutConfig& c = b->Config;
  // Tested, like the master object below, before the list is taken, so these exits have no lock to
  // give back. The negated form refuses whatever fails either comparison.
  if (!(c.Reserved <= mcCA_RESERVED_LIMIT && c.Reserved >= -mcCA_RESERVED_LIMIT)) {
    return fail_pending(b, mcERR_INVALID_INPUT);
  }
  const McObj* master = mc_obj_of(b->LatchedMaster);
  if (master == nullptr) return fail_pending(b, mcERR_AXIS_INVALID);
  if (!block_list_take(obj, &b->SlaveParListToken)) return Next::kEnd;
  CamAutShadowGlobal& sh = obj->cam_shadow.global;
  // With a MasterParID the master value is an arbitrary drive parameter instead of an axis
  // position, so this flag goes to each conversion of a master-side value in this list.
  const bool unconverted = c.MasterParID != 0;
  uint16_t count = 0;
  CamAutList l(obj, &count, 1);
  const uint16_t source = camaut_master_source(b->LatchedMaster, b->LatchedSlave, c.MasterParID,
                                               b->ReceiveChannel);
  obj->cam_master.MasterSource = source;
  l.value(mcROLE_CA_MASTER, source, &sh.master_source);
  int32_t pos = 0;
  camaut_start_position(c, master, b->LatchedMaster, unconverted, &pos);
  l.value(mcROLE_CA_START_POS, pos, &sh.start_pos);
  uint32_t interval = 0;
  camaut_interval(c.StartInterval, master, unconverted, &interval);
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.start_interval);
  for (uint8_t i = 1; i <= 4; ++i) {
    // The index entry selects which relative start position the following value entry is for, so
    // the two must stay together and in this order. Config counts from 0 and the shadow from 1: i
    // = 1 takes RelStartPosition[0] and rel_start_pos[1].
    l.direct(mcROLE_CA_REL_START_INDEX, i);
    int32_t rel = 0;
    camaut_distance(c.RelStartPosition[i - 1], master, unconverted, &rel);
    l.value(mcROLE_CA_REL_START_POS, rel, &sh.rel_start_pos[i]);
  }
  int32_t dist = 0;
  camaut_distance(c.RelStartDistance, master, unconverted, &dist);
  l.value(mcROLE_CA_REL_START_DIST, dist, &sh.rel_start_dist);
  float vmax = 0.0f;
  camaut_rate(c.MaxMasterVelocity, master, unconverted, &vmax);
  l.value(mcROLE_CA_MAX_MASTER_VEL, vmax, &sh.max_master_vel);
  l.value(mcROLE_CA_START_STATE, c.StartState, &sh.start_state);
  camaut_additive_entry(l, mcROLE_CA_ADD_MASTER, c.AddMasterParID, &sh.add_master, true);
  camaut_additive_entry(l, mcROLE_CA_ADD_SLAVE, c.AddSlaveParID, &sh.add_slave, true);
  l.value(mcROLE_CA_FACTOR_PARID, c.FactorParID, &sh.factor_par_id);
  for (uint8_t i = 0; i < 4; ++i) {
    l.value(static_cast<uint8_t>(mcROLE_CA_EVENT_PARID1 + i), c.EventParID[i],
            &sh.event_par_id[i]);
  }
  l.value(mcROLE_CA_LATCH_PARID, c.LatchParID, &sh.latch_par_id);
  // The start mode is left out while the automat is active. Bit 7 is masked off before sending, so
  // 0x81 goes out as 0x01.
  if (b->Running == 0) {
    const uint8_t mode = c.StartMode & 0x7F;
    l.value(mcROLE_CA_START_MODE, mode, &sh.start_mode);
  }
  if (!camaut_send_list(b->LatchedSlave, obj, &b->SlaveParListToken, count,
                        mcPARLIST_FORMAT_SHADOW, kFb)) {
    return Next::kEnd;
  }
  // Recorded only once the list has been accepted; a failed send returns above and leaves the
  // axis's master data as it was. MasterParID and MasterVmax are likewise changed only when a
  // master ParID is in use.
  obj->cam_master.MasterAxis = b->LatchedMaster;
  if (c.MasterParID != 0) {
    obj->cam_master.MasterParID = c.MasterParID;
    obj->cam_master.MasterVmax = c.MaxMasterVelocity;
  }
  b->Step = kGlobalWait;
  return Next::kEnd;
}

// The end of a programming list: done → `next`; refused (the list was taken
// over) → 29268; an error of the drive → 29217 after the stop path.
Next programming_list_end(Block* b, McObj* obj, Step next, bool end_call) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  block_list_release(obj, &b->SlaveParListToken);
  if (end == BlockListEnd::kRefused) return fail(b, kErrAborted);
  if (end == BlockListEnd::kError) return fail_pending(b, mcERR_INVALID_INPUT);
  b->Step = next;
  return end_call ? Next::kEnd : Next::kRun;
}

// One state's entries, every value forced; while the automat runs the
// drive takes no master ParID, compensation mode or event of a state.
void state_entries(Block* b, CamAutList& l, McObj* obj, uint8_t s) {
  const CamAutConfigState& cs = b->Config.State[s];
  CamAutShadowState& sh = obj->cam_shadow.state[s];
  const McObj* master = mc_obj_of(b->LatchedMaster);
  const bool running = b->Running != 0;
  // The selection has to come first, because the entries after it do not name their state. The
  // event selection below does the same for the event entries.
  l.direct(mcROLE_CA_STATE_SELECT, s);
  // State 0 gets no cam, factors or compensation values, just the selection and its events.
  if (s != 0) {
    const bool unconverted = cs.StateMasterParID != 0 || b->Config.MasterParID != 0;
    if (!running) l.value(mcROLE_CA_STATE_MASTER_PARID, cs.StateMasterParID, &sh.master_par_id);
    l.value(mcROLE_CA_CAM_INDEX, cs.CamDataIndex, &sh.cam_data_index);
    l.value(mcROLE_CA_MASTER_FACTOR, cs.MasterFactor, &sh.master_factor);
    l.value(mcROLE_CA_SLAVE_FACTOR, cs.SlaveFactor, &sh.slave_factor);
    if (!running) l.value(mcROLE_CA_COMP_MODE, cs.CompMode, &sh.comp_mode);
    int32_t v = 0;
    camaut_distance(cs.MasterCompDistance, master, unconverted, &v);
    l.value(mcROLE_CA_MASTER_COMP, v, &sh.master_comp);
    // The slave's distance is converted with the slave's own object and with the flag false, even
    // where the master's distances are flagged as unconverted.
    camaut_distance(cs.SlaveCompDistance, obj, false, &v);
    l.value(mcROLE_CA_SLAVE_COMP, v, &sh.slave_comp);
    if (cs.RepeatCountInit != 0) l.value(mcROLE_CA_REPEAT_INIT, cs.RepeatCountInit, &sh.repeat_init);
    l.value(mcROLE_CA_REPEAT, cs.RepeatCount, &sh.repeat);
    camaut_distance(cs.RelEntryDistance, master, unconverted, &v);
    l.value(mcROLE_CA_REL_ENTRY, v, &sh.rel_entry);
    // The limits were found finite when the configuration was latched.
    if (cs.CompLimitsUsed != 0) camaut_state_limits(l, master, cs, sh, unconverted);
  }
  if (running || cs.Skip != 0) return;
  for (uint8_t e = 0; e < mcCAMAUT_EVENTS; ++e) {
    const CamAutConfigEvent& ce = cs.Event[e];
    CamAutShadowEvent& es = sh.event[e];
    l.direct(mcROLE_CA_EVENT_SELECT, e);
    l.value(mcROLE_CA_EVENT_TYPE, ce.Type, &es.type);
    // An event of type 0 ends with its type entry. Sending that entry still matters, since it
    // overwrites a type left in the drive by an earlier programming.
    if (ce.Type == 0) continue;
    l.value(mcROLE_CA_EVENT_ATTR, ce.Attribute, &es.attribute);
    l.value(mcROLE_CA_EVENT_ACTION, ce.Action, &es.action);
    l.value(mcROLE_CA_NEXT_STATE, ce.NextState, &es.next_state);
  }
}

Next step_state(Block* b, McObj* obj) {
  if (!block_list_take(obj, &b->SlaveParListToken)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(obj, &count, 1);
  state_entries(b, l, obj, b->StateInProgress);
  if (!camaut_send_list(b->LatchedSlave, obj, &b->SlaveParListToken, count,
                        mcPARLIST_FORMAT_SHADOW, kFb)) {
    return Next::kEnd;
  }
  obj->cam_master.MasterAxis = b->LatchedMaster;
  b->Step = kStateWait;
  return Next::kEnd;
}

// One state is examined per call: a state without a cam, or skipped, is
// passed over in this call.
Next step_next_state(Block* b) {
  ++b->StateInProgress;
  // After the last state the index goes back to 0 and InitPending is cleared. Until then
  // step_operational would refuse a Start, Stop or Restart as simultaneous. InitDone stays set
  // while InitData is held and falls with it.
  if (b->StateInProgress >= mcCAMAUT_STATES) {
    b->StateInProgress = 0;
    b->InitPending = 0;
    b->InitDone = 1;
    b->Step = kOperational;
    return Next::kRun;
  }
  if (programmed(b->Config.State[b->StateInProgress], b->StateInProgress)) {
    b->Step = kState;
    return Next::kRun;
  }
  return Next::kEnd;
}

Next step_operational(Block* b, McObj* obj) {
  b->Valid = 1;
  b->BusyInternal = 1;
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  r.slave = b->Slave;
  r.flags = mcCHK_SLAVE;
  if (obj->CamAutDataFB == kFb && b->LatchedMaster != nullptr) {
    // The master position still reaches the slave's drive.
    r.latched_master = b->LatchedMaster;
    r.slot = b->SendChannel;
    r.flags |= mcCHK_SEND_CHANNEL;
  }
  if (CheckFunctMulti(&r) == 0) return Next::kEnd;
  if (r.result != 0) return fail_pending(b, r.result);
  // Uses fail and not fail_pending, since an axis in ErrorStop is no longer in the state in which
  // the stop path would send a halt.
  if (b->Running != 0 && obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    return fail(b, mcERR_DRIVE_ERRORSTOP);
  }
  // Placed before the edges are looked at, so a command that rises in the same call as Enable
  // falls is not carried out.
  if (b->Enable == 0) {
    b->Step = kStopPath;
    return Next::kRun;
  }
  // The edges are taken together and then served in the order stop, init, start, restart. Stop
  // with any of the others, or Start with Restart, in one call is refused as 29256. An edge that
  // loses out without an error, such as Start beside InitData, keeps its latch at 0 and is found
  // again once programming has ended.
  const bool stop_edge = b->Stop != 0 && b->StopLatch == 0;
  const bool init_edge = b->InitData != 0 && b->InitLatch == 0;
  const bool start_edge = b->Start != 0 && b->StartLatch == 0;
  const bool restart_edge = b->Restart != 0 && b->RestartLatch == 0;
  if (stop_edge) {
    b->StopLatch = 1;
    if (b->StartPending != 0 || b->RestartPending != 0 || b->InitPending != 0) {
      return fail_pending(b, kErrMultiple);
    }
    b->StopPending = 1;
    scale_deceleration(b, obj);
    b->Command = kCmdStop;
    // A start or restart in the same call finds the stop pending.
    if (start_edge || restart_edge || init_edge) return fail_pending(b, kErrMultiple);
    b->Step = kCommand;
    return Next::kRun;
  }
  if (init_edge) {
    b->InitLatch = 1;
    if (b->StartPending != 0 || b->StopPending != 0 || b->RestartPending != 0) {
      return fail_pending(b, kErrMultiple);
    }
    if (b->DataAddress == nullptr) return fail_pending(b, mcERR_DATA_ADDRESS);
    if (const uint16_t e = latch_configuration(b); e != 0) return fail_pending(b, e);
    b->InitPending = 1;
    b->Step = kProgram;
    return Next::kRun;
  }
  if (b->InitPending != 0) {
    b->Step = kProgram;
    return Next::kRun;
  }
  if (start_edge) {
    b->StartLatch = 1;
    if (b->StopPending != 0 || b->RestartPending != 0 || b->InitPending != 0) {
      return fail_pending(b, kErrMultiple);
    }
    b->StartPending = 1;
    b->Command = kCmdStart;
    if (restart_edge) return fail_pending(b, kErrMultiple);
    b->Step = kCommand;
    return Next::kRun;
  }
  if (restart_edge) {
    b->RestartLatch = 1;
    if (b->StartPending != 0 || b->StopPending != 0 || b->InitPending != 0) {
      return fail_pending(b, kErrMultiple);
    }
    if (b->LatchedSlave->obj_type != ncAXIS) return fail(b, kErrNotAllowed);
    b->RestartPending = 1;
    b->Command = kCmdRestart;
    b->Step = kCommand;
    return Next::kRun;
  }
  // The latches are re-armed only here, in an operational call that starts no command. An input
  // has to be seen low in such a call before its next rising edge counts.
  if (b->Stop == 0) b->StopLatch = 0;
  if (b->InitData == 0) {
    b->InitLatch = 0;
    b->InitDone = 0;
  }
  if (b->Start == 0) b->StartLatch = 0;
  if (b->Restart == 0) b->RestartLatch = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const auto bit = static_cast<uint8_t>(1u << i);
    // Rising signals go into the set mask and falling ones into the reset mask, with signal 1 in
    // bit 0. From {0,0,0,1} to {1,0,1,0} the set mask becomes 1 + 4 = 5 and the reset mask 8, and
    // both go out in one list.
    if (b->Signal[i] != 0 && b->PrevSignal[i] == 0) b->SetMask |= bit;
    if (b->Signal[i] == 0 && b->PrevSignal[i] != 0) b->ResetMask |= bit;
  }
  if (b->SetMask != 0 || b->ResetMask != 0) {
    std::memcpy(b->PrevSignal, b->Signal, sizeof b->PrevSignal);
    b->Step = kCommand;
    return Next::kRun;
  }
  // LatchedParLock starts at 0, which matches the lock value sent by step_reset. A ParLock of 1
  // present at enabling therefore differs and is sent in the first operational call that has
  // nothing else to do.
  if (b->ParLock != b->LatchedParLock) {
    // The drive knows the locks 0, 1 and 2 only.
    if (b->ParLock > kMaxParLock) return fail_pending(b, mcERR_INVALID_INPUT);
    b->LatchedParLock = b->ParLock;
    b->LockChanged = 1;
    b->Step = kCommand;
    return Next::kRun;
  }
  return Next::kEnd;
}

// Stop needs the axis in automat motion. Restart is admitted from standstill, or in another state
// if the drive reports the automat as linked (status 1). Command 0 stands for a list with just
// signals or the lock and is admitted here by the default case.
bool command_admitted(uint16_t command, uint16_t state, uint8_t status) {
  switch (command) {
    case kCmdStop:
      return state == kStateAutControl;
    case kCmdStart:
      return automat_start_admitted(state);
    case kCmdRestart:
      return state == mcSTATE_STANDSTILL || status == kStatusLinked;
    default:
      return true;
  }
}

// Refuses the command list: the command is dropped and both locks go back.
Next refuse_command(Block* b, McObj* obj, uint16_t error) {
  b->Command = 0;
  unlockMcObj(obj);
  block_list_release(obj, &b->SlaveParListToken);
  return fail(b, error);
}

Next step_command(Block* b, McObj* obj) {
  const uint16_t cmd = b->Command;
  const bool motion = cmd == kCmdStart || cmd == kCmdRestart;
  const uint16_t state = obj->PLCopenAxisState;
  // Made before the list is taken, so these failures need no release. A list with only signals or
  // the lock is checked for ErrorStop just while the automat is active.
  if (b->Running != 0 || motion) {
    if (state == mcSTATE_ERRORSTOP) return fail(b, mcERR_DRIVE_ERRORSTOP);
    if (motion && state == kStateStopping) return fail(b, kErrAborted);
  }
  if (!block_list_take(obj, &b->SlaveParListToken)) return Next::kEnd;
  const uint8_t status = b->CyclicReady != 0 ? read_byte(obj, b->Read[0]) : 0;
  if (!command_admitted(cmd, state, status)) return refuse_command(b, obj, kErrNotAllowed);
  // The masks are cleared before the refusal so that a refused signal is not sent along with some
  // later command.
  if ((b->LockChanged != 0 || b->SetMask != 0 || b->ResetMask != 0) && coupled(state)) {
    b->LockChanged = 0;
    b->SetMask = b->ResetMask = 0;
    return refuse_command(b, obj, mcERR_AXIS_STATE);
  }
  uint16_t count = 0;
  uint16_t flags = mcPARLIST_TAIL;
  CamAutList l(obj, &count, 1);
  if (b->LockChanged != 0) {
    l.direct(mcROLE_CA_LOCK, b->LatchedParLock);
    b->LockChanged = 0;
  }
  if (b->ResetMask != 0) l.direct(kRoleResetSignals, b->ResetMask);
  if (b->SetMask != 0) l.direct(kRoleSetSignals, b->SetMask);
  if (cmd == kCmdStop) {
    l.put(kRoleHalt, b->ScaledDeceleration);
    b->StopPending = 0;
  }
  if (motion) {
    if (!automat_data_usable(obj->CamAutDataFB)) return refuse_command(b, obj, kErrNoData);
    // A start or restart goes out as a movement list instead of being appended at the tail like
    // the other commands.
    flags = mcPARLIST_MOVEMENT;
    if (cmd == kCmdStart &&
        !enter_start_shift_reset(obj, b->LatchedSlave, &count, &b->SlaveParListToken)) {
      return Next::kEnd;
    }
    // The torque exit is written ahead of the start command, so that torque control is left first.
    // It needs its own fresh deceleration, because ScaledDeceleration may date from an earlier
    // halt.
    if (state == kStateTorque) {
      scale_deceleration(b, obj);
      enter_torque_exit(obj, b->LatchedSlave, &count, b->ScaledDeceleration);
    }
    l.put(mcROLE_CA_COMMAND, cmd);
    b->StartPending = b->RestartPending = 0;
  }
  const uint16_t r = send_par_list(b->LatchedSlave, obj, count, mcPARLIST_FORMAT_SHADOW, flags, 0,
                                   kFb, mcACTION_PAR_LIST_LIB);
  if (r != 0) {
    unlockMcObj(obj);
    block_list_release(obj, &b->SlaveParListToken);
    return Next::kEnd;
  }
  // Done only after the list was accepted and while the object lock is still held. The counter
  // marks whose motion this is: if it goes from 41 to 42, CommandCounter keeps 42, and
  // step_standstill treats the motion as this block's own until another owner raises the counter
  // again.
  if (motion) {
    // The block takes the slave's movement over.
    obj->PLCopenAxisState = kStateAutControl;
    obj->pending_state = kStateAutControl;
    obj->owner_fb = kFb;
    obj->last_cmd_fb = kFb;
    ++obj->owner_counter;
    obj->cmd_counter = obj->owner_counter;
    b->CommandCounter = obj->owner_counter;
  }
  unlockMcObj(obj);
  b->Step = kCommandWait;
  return Next::kEnd;
}

Next step_command_wait(Block* b, McObj* obj) {
  // The masks went out with the list that is being waited for. New edges are collected only in
  // step_operational, which does not run meanwhile, so nothing new is lost here.
  b->SetMask = b->ResetMask = 0;
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  block_list_release(obj, &b->SlaveParListToken);
  const bool stop = b->Command == kCmdStop;
  b->Command = 0;
  switch (end) {
    case BlockListEnd::kDone:
      if (stop) {
        b->Step = kStandstill;
      } else {
        b->StateInProgress = 0;
        b->Step = kOperational;
      }
      return Next::kRun;
    case BlockListEnd::kRefused:
      return fail(b, kErrAborted);
    default:
      b->PendingError = mcERR_DRIVE_ERRORSTOP;
      // After a failed stop list the block goes on to wait for standstill. After a failed start,
      // restart, signal or lock list the stop path runs first, so that an axis in automat motion
      // is halted.
      b->Step = stop ? kStandstill : kStopPath;
      return Next::kRun;
  }
}

Next step_stop_path(Block* b) {
  uint16_t error = 0;
  McObj* obj = mc_obj_of(b->LatchedSlave);
  // run_step calls this step without having checked the slave object, so the test is made here. If
  // the axis is invalid or not in state 2051 there is nothing to halt, and the step goes directly
  // to the error or to idle.
  if (axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0 && obj != nullptr &&
      obj->PLCopenAxisState == kStateAutControl) {
    if (!block_list_take(obj, &b->SlaveParListToken)) return Next::kEnd;
    scale_deceleration(b, obj);
    uint16_t count = 0;
    CamAutList l(obj, &count, 1);
    l.put(kRoleHalt, b->ScaledDeceleration);
    const uint16_t r = send_par_list(b->LatchedSlave, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                     mcPARLIST_MOVEMENT, 0, kFb);
    unlockMcObj(obj);
    // Step remains kStopPath, so the halt is sent again in the next call rather than being
    // skipped.
    if (r != 0) {
      block_list_release(obj, &b->SlaveParListToken);
      return Next::kEnd;
    }
    b->Step = kStopWait;
    return Next::kEnd;
  }
  if (b->PendingError != 0) {
    b->Step = kError;
    return Next::kRun;
  }
  b->BusyInternal = 0;
  b->Step = kIdle;
  return Next::kRun;
}

Next step_stop_wait(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  block_list_release(obj, &b->SlaveParListToken);
  if (end == BlockListEnd::kRefused) {
    // A refused halt means the list was taken over, so the block does not wait for a standstill
    // that is no longer its own to bring about.
    b->Step = b->PendingError != 0 ? kError : kIdle;
    return Next::kRun;
  }
  if (end == BlockListEnd::kError && b->PendingError == 0) b->PendingError = mcERR_DRIVE_ERRORSTOP;
  b->Step = kStandstill;
  return Next::kRun;
}

Next step_standstill(Block* b, McObj* obj) {
  const bool ours = obj->owner_counter == b->CommandCounter;
  // Waits while the slave still has a movement, but only as long as that movement belongs to this
  // block. Once another block has raised owner_counter, the wait ends and the axis state is left
  // to the new owner.
  if (b->LatchedSlave->move_subject != 0 && ours) return Next::kEnd;
  if (ours && obj->PLCopenAxisState == kStateAutControl) {
    obj->owner_fb = 0;
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  if (b->PendingError != 0) {
    b->Step = kError;
  } else {
    b->Step = b->Enable != 0 ? kOperational : kIdle;
  }
  return Next::kRun;
}

// Runs in each call for as long as the error stands, with the locks released and the error shown.
// Lowering Enable is the way out: the error numbers are cleared first, so the stop path can end in
// idle instead of coming back here, after halting an axis still in automat motion.
Next step_error(Block* b) {
  b->BusyInternal = 0;
  release_slave_locks(b->LatchedSlave, &b->SlaveParListToken, &b->CyclicToken);
  uint16_t error = 0;
  McObj* master = mc_obj_of(b->LatchedMaster);
  if (master != nullptr && axisValid(b->LatchedMaster, b->LatchedMaster, &error) != 0) {
    block_list_release(master, &b->MasterParListToken);
  }
  b->MasterParListToken = 0;
  b->ErrorInternal = 1;
  if (b->ErrorNumber == 0) b->ErrorNumber = b->PendingError;
  if (b->Enable == 0) {
    b->ErrorNumber = b->PendingError = 0;
    b->ErrorInternal = 0;
    b->Step = kStopPath;
    return Next::kRun;
  }
  return Next::kEnd;
}

// The steps 2..8, 100, 101, 124..127, 201 and 202 start with the slave
// check; a failure there becomes the pending error in the steps that may
// run under a started automat.
Next run_step(Block* b) {
  const uint8_t step = b->Step;
  if (step == kIdle) return step_idle(b);
  if (step == kError) return step_error(b);
  if (step == kStopPath) return step_stop_path(b);
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return fail(b, mcERR_AXIS_INVALID);
  const bool channel = step >= kMaster && step < kCyclic;
  const bool checked = channel || (step >= kCyclic && step <= kCyclic + 2) || step == kReset ||
                       step == kResetWait || (step >= kGlobal && step <= kStateWait) ||
                       step == kCommand || step == kCommandWait;
  if (checked) {
    uint32_t flags = 0;
    if (step == kReset) flags |= mcCHK_STARTUP;
    // Controller and homing are required for start, stop and restart. A list with only signals or
    // the lock has Command 0 and passes without them.
    if (step == kCommand && b->Command != 0) flags |= mcCHK_CONTROLLER_ON | mcCHK_HOMED;
    const bool pending = step == kCommand || step == kCommandWait || step == kGlobal ||
                         step == kGlobalWait;
    const Check c = check_single(b, flags, pending);
    if (c == Check::kFailed && channel) {
      // The channel set-up may already hold locks and channels on both axes, and step_error
      // releases only the list and cyclic tokens, so the rest has to be given back here.
      camaut_master_release(b->LatchedMaster, b->LatchedSlave, master_channel(b));
    }
    if (c == Check::kWait) return Next::kEnd;
    if (c == Check::kFailed) return Next::kRun;
  }
  switch (step) {
    case kProgram: return step_program(b, obj);
    case kMaster:
    case kMaster + 1:
    case kMaster + 2:
    case kMaster + 3: return step_master(b);
    case kGlobal: return step_global(b, obj);
    case kGlobalWait:
      b->StateInProgress = 0;
      return programming_list_end(b, obj, kState, false);
    case kState: return step_state(b, obj);
    case kStateWait: return programming_list_end(b, obj, kNextState, true);
    case kNextState: return step_next_state(b);
    case kReset: return step_reset(b, obj);
    case kResetWait: return step_reset_wait(b, obj);
    case kCyclic:
    case kCyclic + 1:
    case kCyclic + 2: return step_cyclic(b, obj);
    case kOperational: return step_operational(b, obj);
    case kCommand: return step_command(b, obj);
    case kCommandWait: return step_command_wait(b, obj);
    case kStopWait: return step_stop_wait(b, obj);
    case kStandstill: return step_standstill(b, obj);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_AutControl(MC_ZK_AutControl_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // A disabled block is still processed while Busy or Error is set, so that it can halt, release
  // its locks and clear the error. After that the call costs nothing and leaves the outputs as
  // they are.
  if (b->Enable == 0 && b->Busy == 0 && b->Error == 0) return;
  uint8_t state = b->Step;
  if (b->Step != kIdle &&
      checkNWStatus(b->LatchedSlave, b->LatchedSlave, &b->BusyInternal, &b->ErrorInternal,
                    &b->ErrorNumber, &state, nullptr) == 0) {
    b->Step = state;
  }
  McObj* obj = mc_obj_of(b->LatchedSlave);
  // Without a usable read slot both outputs keep their last values. Valid and Running are those of
  // the previous call here, since the loop below updates them later.
  if ((b->Valid != 0 || b->Running != 0) && obj != nullptr && b->CyclicReady != 0) {
    b->ActualStateIndex = read_byte(obj, b->Read[1]);
    b->ActualCamType = read_byte(obj, b->Read[2]);
  }
  // Kept so that an error is traced in the call in which it appears and not again in each call
  // while it stands.
  const uint16_t error_before = b->ErrorNumber;
  const uint16_t pending_before = b->PendingError;
  // Each step that changed the step byte and did not end the call is
  // followed by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; guard < 64; ++guard) {
    // Fetched anew in each pass, because step_idle may have latched a different slave in the pass
    // before. Running is refreshed with it, so every step sees the status that belongs to the
    // current slave.
    obj = mc_obj_of(b->LatchedSlave);
    b->Running = b->CyclicReady != 0 && obj != nullptr && read_byte(obj, b->Read[0]) > kStatusActive
                     ? 1
                     : 0;
    const uint8_t before = b->Step;
    if (run_step(b) == Next::kEnd || b->Step == before) break;
  }
  if ((b->ErrorNumber != 0 && b->ErrorNumber != error_before) ||
      (b->PendingError != 0 && b->PendingError != pending_before)) {
    // A pending error is traced as soon as it arises, before the halt has ended, although ErrorID
    // shows it only from the error step on.
    const uint16_t e = b->ErrorNumber != 0 ? b->ErrorNumber : b->PendingError;
    writeNetTraceInfo(McTraceFbError | (uint32_t{kFb} << 16), b->LatchedSlave, e);
  }
  // The outputs are copied once, after the last step, so the application does not see the
  // intermediate values of a call that ran several steps.
  b->ErrorID = b->ErrorNumber;
  b->Error = b->ErrorInternal;
  b->Busy = b->BusyInternal;
  if (b->Enable != 0) {
    if (b->ErrorNumber != 0) b->Valid = b->InitDone = 0;
  } else {
    b->Valid = b->InitDone = 0;
  }
}
