// The start-up and per-cycle upkeep of an axis object (see mc_axis_startup.h).
#include "mc_axis_startup.h"

#include <cstring>

#include "mc_command.h"
#include "mc_endless_pos.h"
#include "mc_modulo.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "moviq/byte_access.h"

namespace mc {
namespace {

// NC actions of the start-up, all sent with the library's own FB number.
constexpr uint16_t kFbInit = 1;  // MC_InitFunction
constexpr uint16_t kSubjRestart = 33171;
constexpr uint16_t kActAcknowledge = 257;
constexpr uint16_t kSubjGlobal = 4;
constexpr uint16_t kActGlobalInit = 512;
constexpr uint16_t kSubjService = 165;
constexpr uint16_t kActWriteParId = 264;

// Roles of the McParIDTable that the start-up writes.
constexpr uint32_t kRoleIgnoreSwEnds = 1;
constexpr uint32_t kRolePeriod = 28;
constexpr uint32_t kRoleMsgModeBits = 97;
constexpr uint32_t kMsgModeBitsValue = 2;

constexpr uint16_t kDetailErrorStop = 136;  // the drive stops because of an error
constexpr uint16_t kMoveNone = 0;
constexpr uint16_t kMoveStop = 261;
constexpr uint16_t kMoveBasis = 130;
constexpr uint16_t kMoveHoming = 106;
constexpr uint16_t kMoveDrive = 1;
constexpr uint16_t kSetupController = 105;
// Both bits must be set for a controller setup to count as finished. A result of 0x24 passes,
// while 0x04 or 0x20 alone still reads as setup in setAxisState.
constexpr uint32_t kCtrlSetupDoneBits = 0x24;

// FB numbers the state derivation looks at.
constexpr uint16_t kFbMoveVelTriggStop = 20;
constexpr uint16_t kFbCamIn = 23;
constexpr uint16_t kFbGearInPos = 28;
constexpr uint16_t kFbHome = 31;
constexpr uint16_t kFbPower = 37;
constexpr uint16_t kFbStop = 49;
constexpr uint16_t kFbEventFirst = 61;
constexpr uint16_t kFbEventLast = 63;

constexpr float kVirtualSpeedLimit = 4294967296.0f;  // 2^32 drive units/s

// The offset is in bytes from the start of the axis object. The four bytes are read as a
// little-endian word and copied into the float, which avoids a type-punned pointer access.
float ax_f32(const MOVIQAXIS_typ* axis, uint32_t offset) {
  const uint32_t w = moviq::get_u32le(reinterpret_cast<const uint8_t*>(axis) + offset);
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

int32_t raw_position(const MOVIQAXIS_typ* axis) {
  return static_cast<int32_t>(
      moviq::get_u32le(reinterpret_cast<const uint8_t*>(axis) + mcAX_MON_POSITION));
}

bool is_virtual(const McObj* obj) { return obj->nc_obj->type == ncV_AXIS; }

// Drops the ownership of the axis: the owner sees, through its counters,
// that it lost the axis.
void drop_owner(McObj* obj) {
  // The counters move only when there was an owner, so repeated calls on a free axis do not signal
  // a loss again.
  if (obj->owner_fb != 0) {
    ++obj->owner_counter;
    ++obj->cmd_counter;
  }
  obj->owner_fb = 0;
  obj->last_cmd_fb = 0;
}

// Network loss, tested first in the states that need the drive: the axis
// goes to Errorstop (unless the start-up never got through) and the
// start-up begins again. True when the network is gone.
bool network_lost(McObj* obj, const MOVIQAXIS_typ* axis) {
  // A caller must return at once on true, because McInitState has already been changed here and a
  // later assignment would overwrite it.
  if (axis->net_initialised != 0) return false;
  obj->enabled = 0;
  obj->cmd_vel = 0.0f;
  if (obj->PLCopenAxisState != mcAXSTATE_NONE) obj->PLCopenAxisState = mcAXSTATE_ERRORSTOP;
  obj->McInitState = mcINIT_WAIT_NETWORK;
  // start_write refuses to send while a request is pending. Without this reset, a write cut off by
  // the network loss would block the next start-up.
  obj->request_pending = 0;
  return true;
}

// Ends the start-up with an error state. startup_done is set here too, so it tells that the
// start-up has ended, not that it succeeded.
void fail(McObj* obj, uint16_t state) {
  obj->startup_done = 1;
  obj->McInitState = state;
}

// Releases every lock an interrupted block may have left on the object and
// its channel, and the manager's stop fields of the object.
void release_locks(McObj* obj) {
  obj->obj_lock = 0;
  obj->par_list_lock = 0;
  obj->phase_lock = 0;
  obj->offset_lock = 0;
  obj->phase_owner = 0;
  obj->offset_owner = 0;
  obj->phase_prepared = obj->phase_reset = 0;
  obj->offset_prepared = obj->offset_reset = 0;
  std::memset(obj->lock_marks, 0, sizeof obj->lock_marks);
  obj->mc_mod->vkl_lock = 0;
  obj->mc_mod->cycl_lock = 0;
  if (auto* data = static_cast<uint8_t*>(obj->nc_obj->data); data != nullptr) {
    data[mcAXDATA_STOP_BUSY] = 0;
    data[mcAXDATA_STOP_LOCK] = 0;
    data[mcAXDATA_STOP_VARIANT_BYTE] = 0;
    moviq::put_u32le(data + mcAXDATA_STOP_PARAM_WORD, 0);
  }
}

}  // namespace

// After a drive restart (and after a parameter reset of the automat): the
// cam automat shadows back to the default image,
// and in each state the three values the drive fills from the axis's limits
// (or, for a virtual axis, its basis-move values): the maximum compensation
// speed (role 87) and the two compensation accelerations (roles 84, 85).
void cam_axis_limits(const McObj* obj, const MOVIQAXIS_typ* axis, float* speed, float* acc) {
  // A virtual axis takes the first and third float of its basis-move block, a real one its
  // positive limits. The single acceleration returned serves both compensation directions in
  // reset_cam_shadows.
  const bool virt = is_virtual(obj);
  *speed = ax_f32(axis, virt ? mcAX_BASIS_MOVE : mcAX_MAX_SPEED_POS);
  *acc = ax_f32(axis, virt ? mcAX_BASIS_MOVE + 8 : mcAX_MAX_ACC_POS);
}

void reset_cam_shadows(McObj* obj, const MOVIQAXIS_typ* axis) {
  // The image must be copied before the loop below, as it would otherwise overwrite the three axis
  // values in each state. Without an image the rest of the shadow keeps its contents.
  if (obj->default_image != nullptr) {
    std::memcpy(&obj->cam_shadow, obj->default_image, sizeof obj->cam_shadow);
  }
  float speed = 0.0f;
  float acc = 0.0f;
  cam_axis_limits(obj, axis, &speed, &acc);
  for (CamAutShadowState& st : obj->cam_shadow.state) {
    st.max_slave_vel = speed;
    st.max_slave_acc1 = acc;
    st.max_slave_acc2 = acc;
  }
}

namespace {

// The speed limits (drive units) and the maximum jerk (user units) from the
// axis's limit values.
void init_speed_limits_and_jerk(McObj* obj, const MOVIQAXIS_typ* axis) {
  const bool virt = is_virtual(obj);
  obj->speed_limit_pos = virt ? kVirtualSpeedLimit : ax_f32(axis, mcAX_MAX_SPEED_POS);
  obj->speed_limit_neg = virt ? kVirtualSpeedLimit : ax_f32(axis, mcAX_MAX_SPEED_NEG);
  const float jolt = ax_f32(axis, mcAX_JOLT_TIME);
  const float cycle = obj->mod_entry != nullptr ? obj->mod_entry->drive_cycle_s : 0.0f;
  // The larger of jolt time and drive cycle is the time to build up full acceleration, so a jolt
  // time of 0 does not divide by zero. With 10000 drive units/s², a jolt time of 0.05 s and an
  // inv_factor of 0.001, the jerk is 10000 / 0.05 * 0.001 = 200 user units/s³. If both times are
  // 0, max_jerk keeps its value.
  const float t = jolt > cycle ? jolt : cycle;
  if (t > 0.0f) obj->max_jerk = ax_f32(axis, mcAX_MAX_ACC_POS) / t * obj->modulo.inv_factor;
}

// The limits, speed limits, basis-move shadows, maximum jerk and modulo
// data once the drive is globally initialised.
void init_limits_and_shadows(McObj* obj, const MOVIQAXIS_typ* axis) {
  setPLCopenParameters(obj, axis);
  init_speed_limits_and_jerk(obj, axis);
  init_basis_shadows(obj, axis);
  ModuloInit(&obj->modulo, raw_position(axis));
}

// A drive restarted: the shadows that the library keeps of the drive's
// values go back to what a restarted drive holds (the cam automat area was
// reset when the start-up began).
void reset_restart_shadows(McObj* obj) {
  std::memset(obj->stop_trigger_shadow, 0, sizeof obj->stop_trigger_shadow);
  obj->period_dir_shadow = 0;
  for (float& s : obj->torque_dec_shadow) s = 0.0f;
  obj->torque_shadow = TorqueShadows{};
}

// Sends a ParID write from the read area: the answer is awaited in the
// next state.
void start_write(McObj* obj, MOVIQAXIS_typ* axis, uint32_t role, uint32_t value, uint8_t length,
                 uint16_t next) {
  // One request at a time: the request fields and read_area are shared by the start-up writes. The
  // state is left alone, so the write is tried again on the next call.
  if (obj->request_pending != 0) return;
  obj->request_pending = 1;
  axis->request.par_id = obj->par_id_table != nullptr ? obj->par_id_table[role] : 0;
  // The whole area is cleared first, so a one-byte value is followed by zeros and not by remains
  // of an earlier request.
  std::memset(obj->read_area, 0, sizeof obj->read_area);
  if (length == 1) {
    obj->read_area[0] = static_cast<uint8_t>(value);
  } else {
    moviq::put_u32le(obj->read_area, value);
  }
  // The request points into the object, not at a local variable, so the data still exists after
  // this function returns. It should stay unchanged until write_answer has seen the answer.
  axis->request.data = obj->read_area;
  if (McNcaction(axis, kSubjService, kActWriteParId, kFbInit) == 0) {
    obj->McInitState = next;
  } else {
    // The action was not accepted, so no answer will come. Clearing the mark while keeping
    // McInitState makes the next call send the write again.
    obj->request_pending = 0;
  }
}

// The answer of a ParID write: 0 waiting, 1 written, 2 answered with
// another ParID.
uint8_t write_answer(McObj* obj, const MOVIQAXIS_typ* axis) {
  // A status of 0 keeps the request pending. After any other status the request is closed, whether
  // or not the ParID matches, so the caller must act on the result in the same call.
  if (axis->request.status == 0) return 0;
  obj->request_pending = 0;
  return axis->request.status == axis->request.par_id ? 1 : 2;
}

void state_wait_network(McObj* obj, MOVIQAXIS_typ* axis) {
  obj->startup_done = 0;
  // The restart mark is sampled before the acknowledgement, because mcINIT_WAIT_RESTART waits for
  // net_restart to fall to 0. state_global_wait still needs to know afterwards that the drive
  // restarted.
  obj->restart_copy = axis->net_restart;
  if (axis->net_initialised != 1 || axis->err.errors != 0 ||
      obj->mc_mod->channel_setup_state != 9) {
    return;
  }
  if (const NcModRecord* m = obj->mod_entry->nc_mod; m != nullptr) {
    obj->mod_cycle_us = m->lib_cycle_us;
    // The total is the library cycle times its multiple: 400 us with a multiple of 5 gives 2000
    // us.
    obj->mod_cycle_total_us = m->lib_cycle_us * m->lib_cycle_multiple;
  }
  release_locks(obj);
  if (obj->restart_copy == 1) reset_cam_shadows(obj, axis);
  ModuloInit(&obj->modulo, raw_position(axis));
  obj->par_list.transferred = 1;
  obj->McInitState = mcINIT_ACK_RESTART;
}

void state_global_start(McObj* obj, MOVIQAXIS_typ* axis) {
  // The axis holds the overrides in steps of 1/10000, so 10000 becomes 1.0 and 5000 becomes 0.5.
  obj->override_vel = static_cast<float>(axis->override_a) / 10000.0f;
  obj->override_acc = static_cast<float>(axis->override_b) / 10000.0f;
  if (axis->sim_kind != 0 && obj->mc_list != nullptr) {
    obj->mod_entry->cyc_layout = obj->mc_list->layout_io;
  }
  if (axis->global_initialised != 0) {
    // The drive is still homed, so state_done may complete without a new homing, even for an axis
    // with an endless record.
    if (axis->homed == 1) obj->modulo.EndlessPosHomed = 1;
    // The drive kept its initialisation: the limits and shadows are set all
    // the same, as after a global initialisation.
    init_limits_and_shadows(obj, axis);
    obj->McInitState = mcINIT_MSG_MODE_WRITE;
    return;
  }
  // If the action is not accepted, the state stays and the next call sends it again.
  if (McNcaction(axis, kSubjGlobal, kActGlobalInit, kFbInit) == 0) {
    obj->McInitState = mcINIT_GLOBAL_WAIT;
  }
}

void state_global_wait(McObj* obj, MOVIQAXIS_typ* axis) {
  // Success is tested before the error, so an axis error does not fail a global initialisation
  // that has finished.
  if (axis->global_initialised == 1) {
    init_limits_and_shadows(obj, axis);
    if (obj->restart_copy != 0) reset_restart_shadows(obj);
    obj->McInitState = mcINIT_MSG_MODE_WRITE;
  } else if (axis->err.errors != 0) {
    fail(obj, mcINIT_ERR_GLOBAL);
  }
}

// Steps 2 to 4 of the upkeep: actual velocity, controller and drive error.
void upkeep(McObj* obj, const MOVIQAXIS_typ* axis) {
  obj->act_vel = ax_f32(axis, mcAX_MON_VELOCITY) * obj->modulo.inv_factor;
  // enabled still set while the controller is off means that it dropped out, which is treated as
  // an error. Clearing enabled makes this a single transition, not one repeated in every cycle.
  if (obj->enabled != 0 && axis->ctrl_on == 0) {
    obj->enabled = 0;
    obj->cmd_vel = 0.0f;
    obj->PLCopenAxisState = mcAXSTATE_ERRORSTOP;
  }
  if (axis->move_detail == kDetailErrorStop) {
    obj->cmd_vel = 0.0f;
    obj->PLCopenAxisState = mcAXSTATE_ERRORSTOP;
  }
}

// The last step of the upkeep: the last non-zero velocity and the state.
void settle_state(McObj* obj, MOVIQAXIS_typ* axis) {
  const float v = ax_f32(axis, mcAX_MON_VELOCITY);
  // Kept in drive units, unlike act_vel, and left alone at zero, so the last speed and its sign
  // remain readable after the axis stops.
  if (v != 0.0f) obj->last_act_vel = v;
  const auto* b = reinterpret_cast<const uint8_t*>(axis);
  // The state is derived only on request, and before the owner failure is handled, so
  // setAxisStateAfterUpdateError works on the state of this cycle.
  if (moviq::get_u16le(b + mcAX_STATE_REQUEST) == 1) setAxisState(axis);
  if (obj->owner_failure == 1) setAxisStateAfterUpdateError(axis);
}

void state_done(McObj* obj, MOVIQAXIS_typ* axis) {
  obj->startup_done = 1;
  if (network_lost(obj, axis)) return;
  upkeep(obj, axis);
  // An axis that has never had a state gets its first one here: Standstill if virtual, Disabled if
  // real.
  if (obj->PLCopenAxisState == mcAXSTATE_NONE) obj->PLCopenAxisState = off_state(obj);
  McModuloData& m = obj->modulo;
  const int32_t x = raw_position(axis);
  if (obj->PLCopenAxisState == mcAXSTATE_HOMING) {
    // While homing runs the modulo position is not advanced, since the raw position may jump. The
    // mark holds it back until the position is complete or the homing ends in Errorstop or
    // Stopping.
    obj->position_pending = 1;
  } else if (obj->position_pending == 0) {
    Modulo(&m, x);
  } else if (obj->PLCopenAxisState == mcAXSTATE_ERRORSTOP ||
             obj->PLCopenAxisState == mcAXSTATE_STOPPING) {
    obj->position_pending = 0;
  }
  const bool simulated = axis->sim_on == 1 || axis->sim_kind != 0;
  bool complete = false;
  if (m.EndlessPosHomed != 0) {
    // A real axis with an endless record continues from its stored modulo data. A virtual or
    // simulated axis, or one without a record, starts afresh from the present raw position.
    if (!is_virtual(obj) && m.endless_record != nullptr && !simulated) {
      Modulo(&m, x);
    } else {
      ModuloInit(&m, x);
      Modulo(&m, x);
    }
    complete = true;
  } else if (axis->homed == 1 && obj->PLCopenAxisState != mcAXSTATE_HOMING &&
             m.endless_record == nullptr) {
    ModuloInit(&m, x);
    Modulo(&m, x);
    complete = true;
  }
  if (complete) {
    // The mark is used up here, so an axis with an endless record needs it set again before it can
    // complete after its next homing.
    m.EndlessPosHomed = 0;
    obj->position_pending = 0;
    // Counts each entry into mcINIT_RUNNING, so it also rises after a later homing and not only
    // after a network start.
    ++obj->startup_count;
    obj->McInitState = mcINIT_RUNNING;
  }
  settle_state(obj, axis);
}

void state_running(McObj* obj, MOVIQAXIS_typ* axis) {
  if (network_lost(obj, axis)) return;
  upkeep(obj, axis);
  settle_state(obj, axis);
  // Tested after settle_state, so a homing recognised in this cycle already stops the modulo
  // tracking. state_done takes over until the position is valid again.
  if (axis->homed == 0 || obj->PLCopenAxisState == mcAXSTATE_HOMING) {
    obj->position_pending = 1;
    obj->McInitState = mcINIT_DONE;
    return;
  }
  Modulo(&obj->modulo, raw_position(axis));
  refresh_endless_position(obj, axis);
}

}  // namespace

uint16_t off_state(const McObj* obj) {
  return is_virtual(obj) ? mcAXSTATE_STANDSTILL : mcAXSTATE_DISABLED;
}

// Refreshes the limits alone: unlike init_limits_and_shadows, it leaves the basis-move shadows and
// the modulo data as they are.
void init_limit_copies(McObj* obj, const MOVIQAXIS_typ* axis) {
  setPLCopenLimits(obj, axis);
  init_speed_limits_and_jerk(obj, axis);
}

void init_basis_shadows(McObj* obj, const MOVIQAXIS_typ* axis) {
  for (uint32_t i = 0; i < 6; ++i) {
    // The role table must be in the order of the six consecutive floats in the axis. Index 2, for
    // example, reads byte offset 8, the acceleration that cam_axis_limits uses for a virtual axis.
    basis_shadow_of(obj, mcAX_BASIS_MOVE_ROLES[i]) = ax_f32(axis, mcAX_BASIS_MOVE + 4 * i);
  }
}

void axis_startup_step(McObj* obj, MOVIQAXIS_typ* axis) {
  McMod* mod = obj->mc_mod;
  // A failed start-up begins again once the axis state has been brought back to its off state. The
  // error cases below set Errorstop on each call, so that change has to come between two calls.
  if (obj->McInitState > mcINIT_FAILED_ABOVE && obj->PLCopenAxisState == off_state(obj)) {
    obj->McInitState = mcINIT_WAIT_NETWORK;
    // state_wait_network goes on only at channel state 9, so an unfinished channel setup is
    // started over as well.
    if (mod->channel_setup_state != 9) mod->channel_setup_state = 0;
  }
  // These states share one network check ahead of their own work. mcINIT_DONE and mcINIT_RUNNING
  // make the same check themselves, and a new state that needs the drive belongs in this list.
  switch (obj->McInitState) {
    case mcINIT_ACK_RESTART: case mcINIT_WAIT_RESTART: case mcINIT_GLOBAL_START:
    case mcINIT_GLOBAL_WAIT: case mcINIT_MSG_MODE_WRITE: case mcINIT_MSG_MODE_WAIT:
    case mcINIT_PERIOD_WRITE: case mcINIT_PERIOD_WAIT: case mcINIT_SW_ENDS_WRITE:
    case mcINIT_SW_ENDS_WAIT:
      if (network_lost(obj, axis)) return;
      break;
    default:
      break;
  }
  switch (obj->McInitState) {
    case mcINIT_NOT_STARTED:
      obj->PLCopenAxisState = mcAXSTATE_NONE;
      obj->McInitState = mcINIT_WAIT_NETWORK;
      state_wait_network(obj, axis);
      break;
    case mcINIT_WAIT_NETWORK:
      state_wait_network(obj, axis);
      break;
    case mcINIT_ACK_RESTART:
      // Without a pending restart there is nothing to acknowledge and the waiting state is
      // skipped.
      if (axis->net_restart != 1) {
        obj->McInitState = mcINIT_GLOBAL_START;
        break;
      }
      switch (McNcaction(axis, kSubjRestart, kActAcknowledge, kFbInit)) {
        case 0: obj->McInitState = mcINIT_WAIT_RESTART; break;
        case mcNC_RETRY: break;
        default: obj->McInitState = mcINIT_ACK_FAILED; break;
      }
      break;
    case mcINIT_WAIT_RESTART:
      if (axis->net_restart == 0) obj->McInitState = mcINIT_GLOBAL_START;
      break;
    case mcINIT_GLOBAL_START:
      state_global_start(obj, axis);
      break;
    case mcINIT_GLOBAL_WAIT:
      state_global_wait(obj, axis);
      break;
    case mcINIT_MSG_MODE_WRITE:
      start_write(obj, axis, kRoleMsgModeBits, kMsgModeBitsValue, 4, mcINIT_MSG_MODE_WAIT);
      break;
    case mcINIT_PERIOD_WRITE:
      // A period of 0 means there is no modulo range to write. A real axis then goes straight to
      // mcINIT_DONE, while a virtual one still writes the software limit setting.
      if (obj->modulo.period == 0) {
        obj->McInitState = mcINIT_SW_ENDS_WRITE;
        break;
      }
      start_write(obj, axis, kRolePeriod, static_cast<uint32_t>(obj->modulo.period), 4,
                  mcINIT_PERIOD_WAIT);
      break;
    case mcINIT_MSG_MODE_WAIT:
    case mcINIT_PERIOD_WAIT:
      if (const uint8_t a = write_answer(obj, axis); a == 1) {
        obj->McInitState = obj->McInitState == mcINIT_MSG_MODE_WAIT ? mcINIT_PERIOD_WRITE
                                                                    : mcINIT_SW_ENDS_WRITE;
      } else if (a == 2) {
        fail(obj, mcINIT_ERR_GLOBAL);
      }
      break;
    case mcINIT_SW_ENDS_WRITE:
      if (obj->modulo.period == 0 && !is_virtual(obj)) {
        obj->McInitState = mcINIT_DONE;
        break;
      }
      start_write(obj, axis, kRoleIgnoreSwEnds, 1, 1, mcINIT_SW_ENDS_WAIT);
      break;
    case mcINIT_SW_ENDS_WAIT:
      if (const uint8_t a = write_answer(obj, axis); a == 1) {
        // Set only after the drive has confirmed the write, so the mark does not run ahead of the
        // drive.
        obj->sw_ends_ignored = 1;
        obj->McInitState = mcINIT_DONE;
      } else if (a == 2) {
        fail(obj, mcINIT_ERR_SW_LIMITS);
      }
      break;
    case mcINIT_DONE:
      state_done(obj, axis);
      break;
    case mcINIT_RUNNING:
      state_running(obj, axis);
      break;
    case mcINIT_ERR_GLOBAL:
    case mcINIT_ERR_SW_LIMITS:
      obj->PLCopenAxisState = mcAXSTATE_ERRORSTOP;
      break;
    default:
      break;
  }
}

// The tests run in order of precedence: setup, controller off, stop, then the kind of movement.
// The first three return, so a movement is looked at only if none of them applies.
void setAxisState(MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return;
  const auto* b = reinterpret_cast<const uint8_t*>(axis);
  const uint16_t kind = moviq::get_u16le(b + mcAX_SETUP_KIND_RUNNING);
  const uint32_t result = moviq::get_u32le(b + mcAX_CTRL_SETUP_RESULT);
  uint16_t& state = obj->PLCopenAxisState;
  if ((kind == kSetupController && (result & kCtrlSetupDoneBits) != kCtrlSetupDoneBits) ||
      (kind >= 141 && kind <= 144)) {
    state = mcAXSTATE_SETUP;
    return;
  }
  if (axis->ctrl_on == 0 && !is_virtual(obj)) {
    // Homing and Errorstop survive a controller that is off, so an error is not hidden behind
    // Disabled.
    if (state != mcAXSTATE_HOMING && state != mcAXSTATE_ERRORSTOP) state = mcAXSTATE_DISABLED;
    return;
  }
  const uint16_t subject = axis->move_subject;
  const uint16_t detail = axis->move_detail;
  if (subject == kMoveStop && detail == kMoveStop) {
    // A stop by one of these three owners leaves state and ownership alone. Any other stop takes
    // the axis from its owner, who sees this through the counters.
    if (obj->owner_fb != kFbStop && obj->owner_fb != kFbGearInPos && obj->owner_fb != kFbPower) {
      state = mcAXSTATE_STOPPING;
      drop_owner(obj);
    }
    return;
  }
  switch (subject) {
    case kMoveNone:
      // With an owner, a pause without movement is not taken as Standstill. Errorstop is not left
      // here either.
      if (obj->owner_fb == 0 && state != mcAXSTATE_ERRORSTOP) {
        state = mcAXSTATE_STANDSTILL;
        obj->cmd_vel = 0.0f;
      }
      break;
    case kMoveBasis:
      switch (detail) {
        // The details are 131 to 134, some of them also with 8192 or 12288 added: 131 + 8192 =
        // 8323 and 131 + 12288 = 12419.
        case 131: case 132: case 8323: case 8324: case 12419: case 12420:
          state = mcAXSTATE_DISCRETE;
          break;
        case 133: case 134: case 8325: case 8326:
          state = mcAXSTATE_CONTINUOUS;
          break;
        case 219:
          state = mcAXSTATE_HALT;
          break;
        default:
          break;
      }
      // Ownership is dropped for any basis move, also for a detail not listed above, which leaves
      // the state unchanged.
      drop_owner(obj);
      break;
    case kMoveHoming:
      if (obj->owner_fb != kFbHome) state = mcAXSTATE_HOMING;
      break;
    case kMoveDrive:
      // An axis without an owner has owner_fb 0, which is below the range, so it becomes
      // mcAXSTATE_DRIVE_MOVE too.
      if (obj->owner_fb < kFbEventFirst || obj->owner_fb > kFbEventLast) {
        state = mcAXSTATE_DRIVE_MOVE;
      }
      break;
    default:
      break;
  }
}

void setAxisStateAfterUpdateError(MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return;
  uint16_t& state = obj->PLCopenAxisState;
  uint8_t& flag = obj->owner_failure;
  const uint16_t owner = obj->owner_fb;
  // While the flag stays 1, settle_state calls this again in each cycle. At rest, an
  // event-controlled discrete move keeps both state and flag, because its movement may still
  // begin.
  if (axis->move_subject == kMoveNone) {
    if (state == mcAXSTATE_DISCRETE || state == mcAXSTATE_CAM) {
      state = mcAXSTATE_STANDSTILL;
      flag = 0;
    } else if (state == mcAXSTATE_EVENT_DISCRETE) {
    } else if (state != mcAXSTATE_CONTINUOUS || owner != kFbMoveVelTriggStop) {
      flag = 0;
    }
    return;
  }
  switch (state) {
    // The flag stays set on purpose of the next call: once movement begins the state becomes
    // Discrete, and when the axis is at rest again the branch above turns it into Standstill and
    // clears the flag.
    case mcAXSTATE_EVENT_DISCRETE: state = mcAXSTATE_DISCRETE; break;
    case mcAXSTATE_DISCRETE: break;
    case mcAXSTATE_CONTINUOUS: if (owner != kFbMoveVelTriggStop) flag = 0; break;
    case mcAXSTATE_CAM: if (owner != kFbCamIn) flag = 0; break;
    default: flag = 0; break;
  }
}

}  // namespace mc
