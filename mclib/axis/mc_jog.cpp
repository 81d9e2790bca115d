// The jog moves and their engine (see mc_jog.h).
#include "mc_jog.h"

#include <cstring>
#include <span>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_engine_wrapper.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint8_t kDirectionPositive = 0;
constexpr uint8_t kDirectionNegative = 1;
constexpr uint8_t kDirectionAny = 8;  // the limit jog with a period
constexpr uint16_t kReadFailed = 0xFFFF;
// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 16;

// kNext runs the step now in the record within the same call; kWait ends the call.
enum class Pass : uint8_t { kWait, kNext };

// One call of the engine.
struct Jog {
  // A reference, so whatever a step changes stays in the record for the next call. Only event
  // belongs to this call.
  JogMoveRecord& r;
  uint16_t fb;
  uint16_t event = 0;  // the event traced at the end of the call
};

McObj* obj_of(const Jog& j) { return mc_obj_of(j.r.latched); }
bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }
bool pressed(uint8_t button) { return button != 0; }

// Unsigned arithmetic gives a defined wrap where signed overflow would be undefined: 2147483647 +
// 1 becomes -2147483648. Drive positions and period offsets are added and subtracted this way.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A jog to a position: the limit jog, and the target jog with MoveToTarget.
bool position_jog(const Jog& j) {
  return j.fb == mcFB_JOG_LIMIT_POSITION ||
         (j.fb == mcFB_JOG_TARGET_POSITION && j.r.latched_to_target != 0);
}

// The axis has ended its movement where it was sent.
bool standing(const MOVIQAXIS_typ* a) { return a->move_subject == 0 && a->in_position == 1; }

// Token 0 means no list lock is held, so a second call does nothing. The other steps rely on this
// when they release on every way out.
void release_list(Jog& j) {
  if (j.r.token == 0) return;
  if (McObj* obj = obj_of(j); obj != nullptr) unlockMcObjParArray(obj, j.r.token);
  j.r.token = 0;
}

// Shows the error at once and sends no halt. A caller whose jog may still be moving the axis goes
// through refuse or halt_then_fail instead. The next pass runs stopped, which gives back a list
// lock still held.
Pass fail(Jog& j, uint16_t error_id) {
  j.r.error_id = error_id;
  j.r.error = 1;
  j.r.busy = 0;
  j.r.step = mcJOG_ERROR;
  j.event = McTraceFbError;
  return Pass::kNext;
}

// No halt is sent here, because the axis now follows another command and a halt would break into
// it.
Pass taken_over(Jog& j) {
  j.r.aborted = 1;
  j.r.step = mcJOG_TAKEN_OVER;
  j.event = McTraceFbAborted;
  return Pass::kNext;
}

// An error found while a jog runs: the axis is halted first, and the error
// is shown once the halt has ended.
void keep_for_after_halt(Jog& j, uint16_t error_id) {
  // The first error wins. axis_unchanged reports its error again in each call of the halt, and
  // later findings must not replace the cause.
  if (j.r.halt_error == 0) j.r.halt_error = error_id;
}

Pass halt_then_fail(Jog& j, uint16_t error_id) {
  keep_for_after_halt(j, error_id);
  j.r.step = mcJOG_HALT;
  return Pass::kNext;
}

// An input that cannot be used ends an idle block, and halts a jog first.
Pass refuse(Jog& j, uint16_t error_id) {
  return j.r.commanded != 0 ? halt_then_fail(j, error_id) : fail(j, error_id);
}

// Another block took the axis, or the jog's own command (a stop overtook it).
bool halt_taken_over(const Jog& j, const McObj* obj) {
  // The counter may match either the owner's or the latest command's. With counter 7, owner 7 and
  // latest 8 still counts as this jog's, since the newer command has not taken the axis; owner 8
  // and latest 8 means it has been taken.
  return obj->owner_fb != j.fb ||
         (j.r.counter != obj->owner_counter && j.r.counter != obj->cmd_counter);
}

// The buttons, MoveToTarget and the speed, acceleration and deceleration
// of the movement commanded last.
void latch_command(JogMoveRecord& r) {
  r.latched_pos = pressed(r.JogPositive) ? 1 : 0;
  r.latched_neg = pressed(r.JogNegative) ? 1 : 0;
  r.latched_to_target = r.MoveToTarget != 0 ? 1 : 0;
  r.last_velocity = r.Velocity;
  r.last_acceleration = r.Acceleration;
  r.last_deceleration = r.Deceleration;
}

// TargetPosition is not compared, so a new target alone does not restart a running jog; it is read
// at the next movement. A NaN rate never equals itself and so leads back to move, where the rates
// are checked again.
bool same_command(const Jog& j) {
  const JogMoveRecord& r = j.r;
  return r.latched_pos == (pressed(r.JogPositive) ? 1 : 0) &&
         r.latched_neg == (pressed(r.JogNegative) ? 1 : 0) && r.last_velocity == r.Velocity &&
         r.last_acceleration == r.Acceleration && r.last_deceleration == r.Deceleration &&
         (j.fb != mcFB_JOG_TARGET_POSITION || r.latched_to_target == (r.MoveToTarget != 0 ? 1 : 0));
}

// ---- step 0: idle ----

// The block's own inputs at the enable.
uint16_t check_enable(Jog& j, McObj* obj) {
  JogMoveRecord& r = j.r;
  const McModuloData& m = obj->modulo;
  if (j.fb == mcFB_JOG_TARGET_POSITION) {
    if (m.period == 0) return mcERR_NO_PERIOD;
    if (!position_to_drive(r.TargetPosition, m, &r.target_input)) return mcERR_INVALID_INPUT;
    // Both ends are allowed: with a period of 3600 the targets 0 and 3600 pass, 3601 does not.
    if (r.target_input < 0 || r.target_input > m.period) return mcERR_OUTSIDE_PERIOD;
  } else if (j.fb == mcFB_JOG_LIMIT_POSITION) {
    // Written as a negated less-than, so equal limits are refused as well as swapped ones.
    if (!finite_input(r.FirstPosition) || !finite_input(r.LastPosition) ||
        !(r.FirstPosition < r.LastPosition)) {
      return mcERR_INVALID_INPUT;
    }
    if (!position_to_drive(r.FirstPosition, m, &r.lower) ||
        !position_to_drive(r.LastPosition, m, &r.upper)) {
      return mcERR_INVALID_INPUT;
    }
    if (m.period != 0) {
      r.direction = kDirectionAny;
      // The limits refer to the period the axis is in now. The offset is kept because the axis may
      // be in another period when a button is pressed.
      r.enable_offset = m.act_period_offset;
    }
  }
  return 0;
}

// Everything shown or remembered from the last run is cleared before Enable is looked at, so a
// disabled block ends with all outputs 0 and a new enable starts without an old error, halt reason
// or offset.
Pass idle(Jog& j) {
  JogMoveRecord& r = j.r;
  r.ready = r.busy = r.aborted = r.error = 0;
  r.error_id = 0;
  r.jogging = r.limit_reached = r.moving_to_target = r.target_reached = 0;
  r.commanded = 0;
  r.enable_offset = r.target_offset = 0;
  r.halt_error = 0;
  if (r.Enable == 0) return Pass::kWait;
  uint16_t error_id = 0;
  if (axisValid(r.Axis, r.latched, &error_id) == 0) return fail(j, error_id);
  // Latched only after axisValid has accepted the input; all later steps work on this axis, and
  // axis_unchanged compares the input with it.
  r.latched = r.Axis;
  const uint16_t init = initDone(r.latched);
  // initDone gives three kinds of answer: codes from mcERR_FB_FIRST up are errors, 0 means not
  // ready yet and is asked again in the next call, and other values let the block go on.
  if (init >= mcERR_FB_FIRST) return fail(j, init);
  if (init == 0) {
    r.busy = 1;
    return Pass::kWait;
  }
  if (const uint16_t e = check_enable(j, obj_of(j)); e != 0) return fail(j, e);
  r.busy = 1;
  r.step = mcJOG_READY;
  j.event = McTraceFbExecuted;
  return Pass::kNext;
}

// ---- step 1: watching the buttons ----

Pass ready_idle(Jog& j, const McObj* obj) {
  JogMoveRecord& r = j.r;
  if (r.Enable == 0) {
    r.step = mcJOG_IDLE;
    return Pass::kNext;
  }
  const uint16_t s = obj->PLCopenAxisState;
  if (s == 0 || s == mcSTATE_DISABLED || (s >= 768 && s <= mcSTATE_ERRORSTOP) ||
      s == mcSTATE_VELOCITY_CONTROL) {
    return fail(j, mcERR_AXIS_STATE);
  }
  // While the axis is stopping the block stays busy and only takes Ready away, so it comes back by
  // itself after the stop.
  r.ready = s != mcSTATE_STOPPING ? 1 : 0;
  // No button and both buttons mean the same: no movement is wanted.
  if (pressed(r.JogPositive) == pressed(r.JogNegative)) return Pass::kWait;
  latch_command(r);
  // Pressing a button during a stop is an error, unlike just waiting for the stop to end.
  if (s == mcSTATE_STOPPING) return fail(j, mcERR_MOVE_NOT_ALLOWED);
  r.step = mcJOG_MOVE;
  return Pass::kNext;
}

// Runs with the object lock taken by ready, since it reads the owner and may write the axis state.
// The checks go from strongest to weakest: drive error, loss of the axis, disable, arrival, then
// the buttons.
Pass ready_jogging(Jog& j, McObj* obj) {
  JogMoveRecord& r = j.r;
  const MOVIQAXIS_typ* a = r.latched;
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(j, mcERR_DRIVE_ERRORSTOP);
  // The function number alone is not enough: another instance of the same block has the same
  // number but a different counter.
  if (obj->owner_fb != j.fb || obj->owner_counter != r.counter) return taken_over(j);
  if (r.Enable == 0) {
    // With both latches 0, a button pressed after a new enable during the halt differs from them
    // and starts a movement.
    r.latched_pos = r.latched_neg = 0;
    r.ready = 0;
    r.step = mcJOG_HALT;
    return Pass::kNext;
  }
  const bool still = standing(a);
  if (j.fb == mcFB_JOG_LIMIT_POSITION && still) {
    r.jogging = 0;
    r.limit_reached = 1;
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  if (j.fb == mcFB_JOG_TARGET_POSITION && r.latched_to_target != 0) {
    if (still) {
      r.target_reached = 1;
      r.moving_to_target = 0;
      r.jogging = 0;
      obj->PLCopenAxisState = mcSTATE_STANDSTILL;
    }
    // Dropping MoveToTarget clears both outputs. If a button is still held, same_command then sees
    // the difference and a velocity jog is sent.
    if (r.MoveToTarget == 0) r.target_reached = r.moving_to_target = 0;
  }
  const bool pos = pressed(r.JogPositive);
  if (pos == pressed(r.JogNegative)) {
    // A position jog that has arrived needs no halt. Clearing commanded hands the next call to
    // ready_idle, which waits for a new button.
    if (still && position_jog(j)) {
      r.commanded = 0;
      r.target_reached = r.limit_reached = 0;
      return Pass::kWait;
    }
    // pos equals the other button here, so both latches get the same value. A single button
    // pressed later always differs from such a pair, which is how the jog starts again after the
    // halt.
    r.latched_pos = r.latched_neg = pos ? 1 : 0;
    r.step = mcJOG_HALT;
    return Pass::kNext;
  }
  if (same_command(j)) return Pass::kWait;
  latch_command(r);
  r.step = mcJOG_MOVE;
  return Pass::kNext;
}

Pass ready(Jog& j) {
  McObj* obj = obj_of(j);
  if (j.r.commanded == 0) return ready_idle(j, obj);
  // Without the lock nothing is judged; the step stays and the next call looks again.
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const Pass p = ready_jogging(j, obj);
  unlockMcObj(obj);
  return p;
}

// ---- step 2: the movement list ----

// The direction code and the target of the movement; 0, or why the jog
// cannot go.
uint16_t direction_and_target(Jog& j, const McObj* obj) {
  JogMoveRecord& r = j.r;
  const McModuloData& m = obj->modulo;
  if (j.fb == mcFB_JOG_LIMIT_POSITION) {
    int32_t actual = 0;
    std::memcpy(&actual, reinterpret_cast<const uint8_t*>(r.latched) + mcAX_ACT_POSITION,
                sizeof actual);
    // The position is measured from the period of the enable. With offset 3600 and actual 6000, d
    // is 2400, so an upper limit of 3000 still allows a positive jog.
    const int32_t d = wrap_sub(actual, r.enable_offset);
    if ((r.latched_neg != 0 && d < r.lower) || (r.latched_pos != 0 && d > r.upper)) {
      return mcERR_INVALID_INPUT;  // beyond a limit and moving further away
    }
    // Turns a limit from the enable's period into the one the axis is in now. Lower limit 500,
    // enable offset 3600 and present offset 7200 give 500 + 3600 - 7200 = -3100, a target before
    // the present period.
    r.target = wrap_sub(wrap_add(r.latched_pos != 0 ? r.upper : r.lower, r.enable_offset),
                        m.act_period_offset);
    r.direction = kDirectionAny;
    return 0;
  }
  r.direction = r.latched_pos != 0 ? kDirectionPositive : kDirectionNegative;
  if (position_jog(j)) {
    // The target input as it is now, within the period as at the enable.
    if (!position_to_drive(r.TargetPosition, m, &r.target_input)) return mcERR_INVALID_INPUT;
    if (r.target_input < 0 || r.target_input > m.period) return mcERR_OUTSIDE_PERIOD;
    r.target = r.target_input;
  }
  return 0;
}

// The command entry; false when the axis has no ParID for it.
bool command_entry(Jog& j, ListBuild& l, const MoveRates& k) {
  JogMoveRecord& r = j.r;
  McObj* obj = l.obj;
  // Zeroed so that the bytes behind the four-byte speed or position are defined; the whole buffer
  // is sent.
  uint8_t value[mcMOVE_COMMAND_BYTES] = {};
  uint8_t role = 0;
  if (!position_jog(j)) {
    const bool positive = r.direction == kDirectionPositive;
    role = positive ? mcROLE_START_POS : mcROLE_START_NEG;
    const float speed = positive ? k.v_pos : k.v_neg;
    std::memcpy(value, &speed, sizeof speed);
  } else {
    if (obj->modulo.period != 0) {
      r.target_offset = obj->modulo.act_period_offset;
      // Entered ahead of the start command, which comes last in the list after the speeds and the
      // direction it needs.
      l.value(l.par_id(mcROLE_PERIOD_DIRECTION), &r.direction, 1,
              reinterpret_cast<ParShadow*>(&obj->period_dir_shadow));
      role = mcROLE_START_PERIOD_TARGET;
    } else {
      role = mcROLE_START_ABSOLUTE;
    }
    std::memcpy(value, &r.target, sizeof r.target);
  }
  const uint16_t id = l.par_id(role);
  if (id == 0) return false;
  l.command(id, value, sizeof value);
  return true;
}

// mcSTATE_ERRORSTOP is left out because move answers it earlier with its own error code.
bool not_movable(uint16_t s) {
  return s == 0 || s == mcSTATE_DISABLED || (s >= 768 && s < mcSTATE_ERRORSTOP) ||
         s == mcSTATE_VELOCITY_CONTROL;
}

Pass send_move(Jog& j, McObj* obj, const MoveRates& k) {
  JogMoveRecord& r = j.r;
  // The state is checked again because move read it before it had the object lock, and it may have
  // changed since.
  if (not_movable(obj->PLCopenAxisState)) return fail(j, mcERR_MOVE_NOT_ALLOWED);
  ListBuild l{obj};
  move_speeds(l, k);
  if (obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL) {
    leave_torque_control(l, r.latched, r.deceleration);
  }
  // A missing ParID or a full list must stop the sending, as a part of the list would start a
  // movement with wrong settings or none at all.
  if (!command_entry(j, l, k) || l.full) return refuse(j, mcERR_INVALID_INPUT);
  const uint16_t result = send_par_list(r.latched, obj, l.count, mcPARLIST_FORMAT_SHADOW,
                                        mcPARLIST_MOVEMENT, 0, j.fb);
  // The list was not taken. The step stays at mcJOG_MOVE, which tells move to give back the list
  // lock, and the next call builds the list anew.
  if (result != 0) return Pass::kWait;
  obj->pending_state = position_jog(j) ? mcSTATE_DISCRETE : mcSTATE_CONTINUOUS;
  obj->last_cmd_fb = j.fb;
  // Counted only once the list is sent. The copy in the record identifies this command in the
  // ownership checks of ready_jogging and halt_taken_over.
  ++obj->cmd_counter;
  r.counter = obj->cmd_counter;
  r.list_kind = mcJOG_LIST_MOVE;
  r.step = mcJOG_WAIT_LIST;
  return Pass::kWait;
}

// Checks the axis and the inputs first, then takes the list lock and after it the object lock, so
// a bad input never occupies the list. Each wait keeps the step, and the next call repeats all
// checks.
Pass move(Jog& j) {
  JogMoveRecord& r = j.r;
  McCheckSingle q{};
  q.latched = r.latched;
  q.axis = r.Axis;
  q.flags = mcCHK_STARTUP | mcCHK_CONTROLLER_ON | mcCHK_HOMED;
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result != 0) return fail(j, q.result);
  McObj* obj = obj_of(j);
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_ERRORSTOP) return fail(j, errorstop_error(j.fb));
  if (real_axis(r.latched) && obj->enabled == 0) return fail(j, mcERR_MOVE_NOT_ALLOWED);
  // A stop or a disable that came between the button and this step counts as a takeover, not as an
  // error.
  if (s == mcSTATE_STOPPING || s == mcSTATE_DISABLED || s == 768) return taken_over(j);
  // With an earlier movement still running, refuse halts the axis before the error shows;
  // otherwise the error shows at once.
  if (const uint16_t e = direction_and_target(j, obj); e != 0) return refuse(j, e);
  const McModuloData& m = obj->modulo;
  if (check_move_inputs(obj, r.Velocity, r.Acceleration, r.Deceleration, true) != 0 ||
      !rate_to_drive(r.Velocity, m, &r.velocity) ||
      !rate_to_drive(r.Acceleration, m, &r.acceleration) ||
      !rate_to_drive(r.Deceleration, m, &r.deceleration)) {
    return refuse(j, mcERR_INVALID_INPUT);
  }
  const MoveRates k =
      move_rates(obj, r.latched, r.velocity, r.acceleration, r.deceleration, false);
  if (!par_list_free(obj)) return Pass::kWait;
  if (lockMcObjParArray(obj, &r.token) == 0) return Pass::kWait;
  if (lockMcObj(obj) == 0) {
    // The list lock is not kept while waiting for the object lock, so two blocks cannot block each
    // other.
    release_list(j);
    return Pass::kWait;
  }
  const Pass p = send_move(j, obj, k);
  unlockMcObj(obj);
  // Only a list on its way keeps its lock, which wait_list or the target read gives back. A
  // failure, a refusal or a retry gives it back here.
  if (r.step != mcJOG_WAIT_LIST) release_list(j);
  return p;
}

// ---- step 3: the halt list ----

// The halt's deceleration (drive units/s^2): the deceleration input within
// the axis's limit. A deceleration that is NaN or infinite is refused, but
// the axis is still halted, with its own deceleration.
float halt_deceleration(Jog& j, const McObj* obj) {
  float d = 0.0f;
  if (!rate_to_drive(j.r.Deceleration, obj->modulo, &d)) {
    // Drops whatever the failed conversion left in d before the limit is applied.
    d = 0.0f;
    keep_for_after_halt(j, mcERR_INVALID_INPUT);
  }
  CopyDecelLimit(j.r.latched, &d);
  return d;
}

// Sends the axis's halt command with the deceleration as its value. The command counter is not
// advanced here, so halt_taken_over still recognises the jog's own movement afterwards.
Pass halt(Jog& j) {
  JogMoveRecord& r = j.r;
  McObj* obj = obj_of(j);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(j, errorstop_error(j.fb));
  const float d = halt_deceleration(j, obj);
  // Checked before anything is sent, since a halt now would stop the movement of the block that
  // took the axis.
  if (halt_taken_over(j, obj)) return taken_over(j);
  const uint16_t id = obj->par_id_table[mcROLE_HALT];
  if (!par_list_free(obj)) return Pass::kWait;
  if (lockMcObjParArray(obj, &r.token) == 0) return Pass::kWait;
  if (lockMcObj(obj) == 0) {
    release_list(j);
    return Pass::kWait;
  }
  uint16_t count = 0;
  enterParListCommand(obj, &count, &d, sizeof d, id);
  const uint16_t result = send_par_list(r.latched, obj, count, mcPARLIST_FORMAT_SHADOW,
                                        mcPARLIST_MOVEMENT, 0, j.fb);
  unlockMcObj(obj);
  // The step stays at mcJOG_HALT, so the halt is tried again in each call until the list is taken.
  if (result != 0) {
    release_list(j);
    return Pass::kWait;
  }
  // Tells list_result and halting which of the two lists is on its way, as both wait in the same
  // step.
  r.list_kind = mcJOG_LIST_HALT;
  r.step = mcJOG_WAIT_LIST;
  return Pass::kWait;
}

// ---- step 4: the list's result ----

Pass movement_done(Jog& j, McObj* obj) {
  JogMoveRecord& r = j.r;
  McModuloData& m = obj->modulo;
  // The normal next step; only a position jog with a period replaces it below.
  r.step = mcJOG_READY;
  if (!position_jog(j)) {
    release_list(j);
    // The drive value goes back to user units; the inverse factor undoes the scaling of the input.
    obj->cmd_vel = r.velocity * m.inv_factor;
  } else if (m.period != 0) {
    r.step = mcJOG_READ_TARGET;  // the list lock stays held until the drive's target is read
  } else {
    release_list(j);
    obj->cmd_pos = static_cast<float>(r.target) * m.inv_factor;
  }
  // From here the axis counts as moved by this block: ready now runs ready_jogging, and errors
  // halt the axis first.
  r.commanded = 1;
  r.jogging = 1;
  // A new movement leaves the limit or the target it stood at.
  r.limit_reached = r.target_reached = 0;
  if (j.fb == mcFB_JOG_TARGET_POSITION && r.latched_to_target != 0) r.moving_to_target = 1;
  const uint16_t s = obj->PLCopenAxisState;
  // A stop or drive error that came meanwhile keeps its state and its owner. ready_jogging then
  // finds the error or the foreign owner and ends the jog.
  if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
    obj->owner_counter = r.counter;
    obj->owner_fb = j.fb;
    obj->owner_failure = 0;
    obj->PLCopenAxisState = position_jog(j) ? mcSTATE_DISCRETE : mcSTATE_CONTINUOUS;
  }
  return Pass::kWait;
}

// Called with the object lock held. If none of the three flags is set, the drive has not answered
// and the step stays.
Pass list_result(Jog& j, McObj* obj) {
  JogMoveRecord& r = j.r;
  const ParList& list = obj->par_list;
  const bool after_halt = r.list_kind == mcJOG_LIST_HALT;
  if (list.done != 0) {
    if (!after_halt) return movement_done(j, obj);
    release_list(j);
    r.step = mcJOG_AFTER_HALT;
    return Pass::kNext;
  }
  if (list.error != 0) {
    release_list(j);
    if (after_halt) {
      // A failed halt still goes on to after_halt, so the error shows only once the axis is found
      // at rest or in its error state.
      keep_for_after_halt(j, mcERR_DRIVE_ERRORSTOP);
      r.step = mcJOG_AFTER_HALT;
      return Pass::kNext;
    }
    // The new movement failed, but an earlier one of this jog may still run; refuse then halts it.
    return refuse(j, mcERR_INVALID_INPUT);
  }
  if (list.refused != 0) {
    release_list(j);
    return taken_over(j);
  }
  return Pass::kWait;
}

Pass wait_list(Jog& j) {
  McObj* obj = obj_of(j);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const Pass p = list_result(j, obj);
  unlockMcObj(obj);
  return p;
}

// ---- steps 5 and 6: the target after a position jog with a period ----

Pass read_target(Jog& j) {
  McObj* obj = obj_of(j);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const uint16_t result = request_par_id_read(j.r.latched, obj,
                                              obj->par_id_table[mcROLE_ABSOLUTE_TARGET], j.fb);
  unlockMcObj(obj);
  // The read was not taken. The step stays and the list lock is still held, so the next call asks
  // again.
  if (result != 0) return Pass::kWait;
  j.r.step = mcJOG_WAIT_READ;
  return Pass::kWait;
}

Pass wait_read(Jog& j) {
  McObj* obj = obj_of(j);
  const MOVIQAXIS_typ* a = j.r.latched;
  // The request belongs to the axis, not to this block; while it carries another ParID, its status
  // says nothing about this read.
  if (a->request.par_id != obj->par_id_table[mcROLE_ABSOLUTE_TARGET]) return Pass::kWait;
  if (a->request.status == kReadFailed) {
    // The target of the jog is not known: the jog is halted.
    release_list(j);
    return halt_then_fail(j, mcERR_INVALID_INPUT);
  }
  if (!par_id_read_answered(a)) return Pass::kWait;
  McModuloData& m = obj->modulo;
  int32_t absolute = 0;
  std::memcpy(&absolute, obj->read_area, sizeof absolute);
  // Splits the absolute target into a position within the period and the offset of that period.
  // With period 3600, an absolute 7500 reduced to 300 leaves the offset 7200.
  m.set_pos_in_period = reduce_to_period(absolute, m.period);
  m.set_period_offset = wrap_sub(absolute, m.set_pos_in_period);
  obj->cmd_pos = static_cast<float>(m.set_pos_in_period) * m.inv_factor;
  // Ends the list lock that move took for the movement list.
  release_list(j);
  j.r.step = mcJOG_READY;
  return Pass::kWait;
}

// ---- step 7: after the halt ----

Pass after_halt(Jog& j) {
  // Either hands a still wanted jog straight back to ready or waits for the axis to come to rest
  // and closes the movement.
  JogMoveRecord& r = j.r;
  McObj* obj = obj_of(j);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(j, mcERR_DRIVE_ERRORSTOP);
  if (halt_taken_over(j, obj)) return taken_over(j);
  const bool one_button = pressed(r.JogPositive) != pressed(r.JogNegative);
  // commanded stays 1 here, so ready_jogging compares the button with the equal latches and sends
  // a new movement without waiting for standstill. A kept error or a missing Enable rules this
  // out.
  if (one_button && r.Enable != 0 && r.halt_error == 0) {
    r.ready = 1;
    r.step = mcJOG_READY;  // the next call sends the new movement
    return Pass::kWait;
  }
  // The halt list was accepted, but the axis may still be slowing down; the state must not become
  // standstill before the movement has ended.
  if (r.latched->move_subject != 0) return Pass::kWait;
  if (lockMcObj(obj) == 0) return Pass::kWait;
  r.commanded = r.jogging = r.moving_to_target = 0;
  obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  // The halt ends short of any target, so the commanded position is set to where the axis really
  // is.
  obj->cmd_pos = obj->modulo.act_user_pos;
  unlockMcObj(obj);
  r.step = mcJOG_READY;
  // Now that the axis stands, the error kept during the halt may show; fail replaces the step set
  // above.
  if (r.halt_error != 0) return fail(j, r.halt_error);
  return Pass::kNext;
}

// ---- steps 200 and 255 ----

Pass stopped(Jog& j) {
  // Keeps the result standing until Enable goes FALSE, and gives back a list lock left over from
  // the step that ended the jog.
  JogMoveRecord& r = j.r;
  if (r.token != 0 && mc_obj_of(r.latched) != nullptr) release_list(j);
  r.token = 0;
  if (r.Enable != 0) return Pass::kWait;
  r.step = mcJOG_IDLE;
  return Pass::kNext;
}

// ---- the state loop ----

bool halting(const JogMoveRecord& r) {
  // Covers the halt from its sending to its end, so that axis_unchanged does not start it a second
  // time.
  return r.step == mcJOG_HALT || r.step == mcJOG_AFTER_HALT ||
         (r.step == mcJOG_WAIT_LIST && r.list_kind == mcJOG_LIST_HALT);
}

// The latched axis must still be the axis input. A jog whose axis input
// changed is halted on the latched axis before the error shows.
bool axis_unchanged(Jog& j) {
  // Returns false only if the error was shown at once. Otherwise step goes on with the current
  // step, which may just have become the halt.
  JogMoveRecord& r = j.r;
  McCheckSingle q{};
  q.latched = r.latched;
  q.axis = r.Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  CheckFunctSingle(&q);
  if (q.result == 0) return true;
  // A list on its way is followed to its result first.
  const bool list_out = r.step == mcJOG_WAIT_LIST;
  // Nothing of this block moves the axis and no list is out, so there is nothing to halt.
  if (r.commanded == 0 && !list_out) {
    fail(j, q.result);
    return false;
  }
  keep_for_after_halt(j, q.result);
  if (!halting(r) && !list_out) {
    // These two steps still hold the movement's list lock. halt takes the list for itself, so the
    // lock is given back first.
    if (r.step == mcJOG_READ_TARGET || r.step == mcJOG_WAIT_READ) release_list(j);
    r.step = mcJOG_HALT;
  }
  return true;
}

Pass step(Jog& j) {
  JogMoveRecord& r = j.r;
  // The range relies on the numeric order of the step codes: idle, taken over and error are left
  // out, as they have no running jog whose axis could change. After a false result the next pass
  // runs stopped.
  if (r.step >= mcJOG_READY && r.step < mcJOG_TAKEN_OVER && !axis_unchanged(j)) return Pass::kNext;
  switch (r.step) {
    case mcJOG_IDLE: return idle(j);
    case mcJOG_READY: return ready(j);
    case mcJOG_MOVE: return move(j);
    case mcJOG_HALT: return halt(j);
    case mcJOG_WAIT_LIST: return wait_list(j);
    case mcJOG_READ_TARGET: return read_target(j);
    case mcJOG_WAIT_READ: return wait_read(j);
    case mcJOG_AFTER_HALT: return after_halt(j);
    case mcJOG_TAKEN_OVER:
    case mcJOG_ERROR: return stopped(j);
    default:
      // A step the engine never sets: the block starts again from idle.
      release_list(j);
      r.step = mcJOG_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

// The engine behind all three jogs: fb selects the kind, and the record carries the state from
// call to call. Steps work on the lower-case fields, which are copied to the capitalised outputs
// once, at the end, so the caller never sees values from between two passes.
void JogMove(JogMoveRecord* record, uint16_t fb) {
  if (record == nullptr) return;
  Jog j{*record, fb};
  JogMoveRecord& r = *record;
  // An abort or error already shown is left as it is; the network check would otherwise overwrite
  // its cause.
  if (r.aborted == 0 && r.step != mcJOG_ERROR &&
      checkNWStatus(r.latched, r.latched, &r.busy, &r.error, &r.error_id, &r.step, &r.ready) == 0) {
    j.event = McTraceFbError;
  }
  r.ErrorID = 0;
  r.Ready = r.Busy = r.CommandAborted = r.Error = 0;
  r.Jogging = r.LimitReached = r.MovingToTarget = r.TargetReached = 0;
  // Several steps can run in one call: an enable with a button already held can go through idle,
  // ready and move, and then waits for the list.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(j) == Pass::kWait) break;
  }
  if (r.error_id != 0) {
    r.error = 1;
    r.ready = r.busy = r.aborted = 0;
    r.jogging = r.limit_reached = r.moving_to_target = r.target_reached = 0;
  }
  // Comes after the error block, so an abort wins: error and code are cleared, and the trace below
  // carries 0.
  if (r.aborted != 0) {
    r.error = 0;
    r.error_id = 0;
    r.ready = r.busy = 0;
    r.jogging = r.limit_reached = r.moving_to_target = r.target_reached = 0;
  }
  r.ErrorID = r.error_id;
  r.Ready = r.ready;
  r.Busy = r.busy;
  r.CommandAborted = r.aborted;
  r.Error = r.error;
  r.Jogging = r.jogging;
  r.LimitReached = r.limit_reached;
  r.MovingToTarget = r.moving_to_target;
  r.TargetReached = r.target_reached;
  if (j.event != 0) trace_block_event(j.event, fb, r.latched, r.error_id);
}

}  // namespace mc

// ---- the wrappers ----

namespace {

using mc::FieldCopy;
using mc::widths_match;

// Pairs a field of the block with the field of the same name in the engine's record, so the name
// must exist in both.
#define MC_KEEP(T, name) MC_KEEP_FIELD(T, JogMoveRecord, name)

// A block just disabled is not quiet while an output still stands; the engine has to run once more
// to clear it.
bool quiet(const JogMoveRecord& r) {
  return r.Enable == 0 && r.Ready == 0 && r.Busy == 0 && r.CommandAborted == 0 && r.Error == 0 &&
         r.Jogging == 0 && r.LimitReached == 0 && r.MovingToTarget == 0 && r.TargetReached == 0;
}

// The instance type is lost here, so the map must be the one built for that type. The three entry
// points at the end keep instance, map and function number together.
void run_wrapper(void* instance, std::span<const FieldCopy> map, uint16_t fb) {
  mc::run_engine_wrapper<JogMoveRecord>(instance, map, quiet, mc::JogMove, fb);
}

using JV = MC_ZK_JogVelocity_typ;
// No limits, targets or offsets are listed: position_jog is false for this block, so the steps
// that need them are not reached.
constexpr FieldCopy kJogVelocity[] = {
    MC_KEEP(JV, Axis),          MC_KEEP(JV, Velocity),         MC_KEEP(JV, Acceleration),
    MC_KEEP(JV, Deceleration),  MC_KEEP(JV, ErrorID),          MC_KEEP(JV, latched),
    MC_KEEP(JV, velocity),      MC_KEEP(JV, acceleration),     MC_KEEP(JV, deceleration),
    MC_KEEP(JV, latched_pos),   MC_KEEP(JV, latched_neg),      MC_KEEP(JV, ready),
    MC_KEEP(JV, busy),          MC_KEEP(JV, aborted),          MC_KEEP(JV, error),
    MC_KEEP(JV, jogging),       MC_KEEP(JV, error_id),         MC_KEEP(JV, direction),
    MC_KEEP(JV, step),          MC_KEEP(JV, list_kind),        MC_KEEP(JV, commanded),
    MC_KEEP(JV, counter),       MC_KEEP(JV, token),            MC_KEEP(JV, halt_error),
    MC_KEEP(JV, last_velocity), MC_KEEP(JV, last_acceleration), MC_KEEP(JV, last_deceleration),
    MC_KEEP(JV, Enable),        MC_KEEP(JV, JogPositive),      MC_KEEP(JV, JogNegative),
    MC_KEEP(JV, Ready),         MC_KEEP(JV, Busy),             MC_KEEP(JV, CommandAborted),
    MC_KEEP(JV, Error),         MC_KEEP(JV, Jogging)};
// Stops the build if a field has another width in the block than in the record.
static_assert(widths_match(kJogVelocity));

using JL = MC_ZK_JogLimitPosition_typ;
// lower, upper and enable_offset are worked out at the enable and used by movements in later
// calls, so they need a place in the block.
constexpr FieldCopy kJogLimitPosition[] = {
    MC_KEEP(JL, Axis),          MC_KEEP(JL, Velocity),         MC_KEEP(JL, Acceleration),
    MC_KEEP(JL, Deceleration),  MC_KEEP(JL, FirstPosition),    MC_KEEP(JL, LastPosition),
    MC_KEEP(JL, ErrorID),       MC_KEEP(JL, latched),          MC_KEEP(JL, velocity),
    MC_KEEP(JL, acceleration),  MC_KEEP(JL, deceleration),     MC_KEEP(JL, lower),
    MC_KEEP(JL, upper),         MC_KEEP(JL, latched_pos),      MC_KEEP(JL, latched_neg),
    MC_KEEP(JL, ready),         MC_KEEP(JL, busy),             MC_KEEP(JL, aborted),
    MC_KEEP(JL, error),         MC_KEEP(JL, jogging),          MC_KEEP(JL, error_id),
    MC_KEEP(JL, limit_reached), MC_KEEP(JL, direction),        MC_KEEP(JL, step),
    MC_KEEP(JL, list_kind),     MC_KEEP(JL, counter),          MC_KEEP(JL, token),
    MC_KEEP(JL, last_velocity), MC_KEEP(JL, last_acceleration), MC_KEEP(JL, last_deceleration),
    MC_KEEP(JL, target),        MC_KEEP(JL, enable_offset),    MC_KEEP(JL, target_offset),
    MC_KEEP(JL, halt_error),    MC_KEEP(JL, commanded),        MC_KEEP(JL, Enable),
    MC_KEEP(JL, JogPositive),   MC_KEEP(JL, JogNegative),      MC_KEEP(JL, Ready),
    MC_KEEP(JL, Busy),          MC_KEEP(JL, CommandAborted),   MC_KEEP(JL, Error),
    MC_KEEP(JL, Jogging),       MC_KEEP(JL, LimitReached)};
static_assert(widths_match(kJogLimitPosition));

using JT = MC_ZK_JogTargetPosition_typ;
// target is set when the movement is sent and latched_to_target is read again when its result
// comes, in a later call, so both are kept in the block.
constexpr FieldCopy kJogTargetPosition[] = {
    MC_KEEP(JT, Axis),             MC_KEEP(JT, Velocity),          MC_KEEP(JT, Acceleration),
    MC_KEEP(JT, Deceleration),     MC_KEEP(JT, TargetPosition),    MC_KEEP(JT, ErrorID),
    MC_KEEP(JT, latched),          MC_KEEP(JT, velocity),          MC_KEEP(JT, acceleration),
    MC_KEEP(JT, deceleration),     MC_KEEP(JT, target_input),      MC_KEEP(JT, latched_to_target),
    MC_KEEP(JT, latched_pos),      MC_KEEP(JT, latched_neg),       MC_KEEP(JT, ready),
    MC_KEEP(JT, busy),             MC_KEEP(JT, aborted),           MC_KEEP(JT, error),
    MC_KEEP(JT, error_id),         MC_KEEP(JT, jogging),           MC_KEEP(JT, moving_to_target),
    MC_KEEP(JT, target_reached),   MC_KEEP(JT, step),              MC_KEEP(JT, list_kind),
    MC_KEEP(JT, direction),        MC_KEEP(JT, counter),           MC_KEEP(JT, token),
    MC_KEEP(JT, commanded),        MC_KEEP(JT, last_velocity),     MC_KEEP(JT, last_acceleration),
    MC_KEEP(JT, last_deceleration), MC_KEEP(JT, enable_offset),    MC_KEEP(JT, target_offset),
    MC_KEEP(JT, target),           MC_KEEP(JT, halt_error),        MC_KEEP(JT, Enable),
    MC_KEEP(JT, MoveToTarget),     MC_KEEP(JT, JogPositive),       MC_KEEP(JT, JogNegative),
    MC_KEEP(JT, Ready),            MC_KEEP(JT, Busy),              MC_KEEP(JT, CommandAborted),
    MC_KEEP(JT, Error),            MC_KEEP(JT, Jogging),           MC_KEEP(JT, MovingToTarget),
    MC_KEEP(JT, TargetReached)};
static_assert(widths_match(kJogTargetPosition));

#undef MC_KEEP

}  // namespace

// The function number decides how the shared engine behaves and is also the owner number written
// to the axis, so each block needs its own.
extern "C" void MC_ZK_JogVelocity(MC_ZK_JogVelocity_typ* p) {
  run_wrapper(p, kJogVelocity, mc::mcFB_JOG_VELOCITY);
}
extern "C" void MC_ZK_JogLimitPosition(MC_ZK_JogLimitPosition_typ* p) {
  run_wrapper(p, kJogLimitPosition, mc::mcFB_JOG_LIMIT_POSITION);
}
extern "C" void MC_ZK_JogTargetPosition(MC_ZK_JogTargetPosition_typ* p) {
  run_wrapper(p, kJogTargetPosition, mc::mcFB_JOG_TARGET_POSITION);
}
