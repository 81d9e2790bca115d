// The event moves and their engine (see mc_event_move.h).
#include "mc_event_move.h"

#include <cstring>
#include <span>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_engine_wrapper.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

// Command ParIDs the event start runs (the same on virtual axes).
constexpr uint16_t kCmdAbsolute = 115;
// Used by the additive move unless it is a one-shot with its own distance, which target_entries
// turns into an absolute target.
constexpr uint16_t kCmdRelative = 168;
constexpr uint16_t kCmdPositive = 169;
constexpr uint16_t kCmdNegative = 170;
// Used by the absolute move on an axis with a modulo period when the block holds its own target;
// without a period, or with a ParID, kCmdAbsolute is used.
constexpr uint16_t kCmdPeriodTarget = 931;

// Parameters of the drive's comparator and variable blocks.
constexpr uint8_t kCmpInput = 0;
// Written as 0.0 when the comparator block is created.
constexpr uint8_t kCmpThreshold = 1;
constexpr uint8_t kCmpMode = 4;
constexpr uint8_t kCmpOutput = 5;
constexpr uint8_t kVarInteger = 0;
constexpr uint8_t kVarReal = 4;
constexpr uint16_t kCmpModeEdge = 10;   // EventCompare 1
constexpr uint16_t kCmpModePlain = 12;  // EventCompare 0

constexpr uint8_t kDirectionPositive = 0;
constexpr uint8_t kDirectionNegative = 1;
constexpr uint8_t kDirectionCurrent = 2;
constexpr uint8_t kDirectionAny = 8;  // a target outside the period allowed
constexpr uint8_t kLastPeriodDirection = 3;

// The InVelocity window: W = max(U x 4.76e-7, 0.5) drive units/s.
constexpr float kWindowFactor = 4.76e-7f;
// The floor applies below about 1.05 million drive units/s (0.5 / 4.76e-7). The actual speed is
// rounded to an integer first, so half a unit still reaches the nearest one.
constexpr float kWindowMin = 0.5f;

// The movement subject of a movement that the drive runs by itself.
constexpr uint16_t kDriveOwnMovement = 1;

// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 16;

// The FB numbers whose drive blocks an event move reuses, in search order.
constexpr uint16_t kSharedFbs[] = {mcFB_EVENT_MOVE_ADDITIVE, mcFB_EVENT_MOVE_VELOCITY,
                                   mcFB_EVENT_MOVE_ABSOLUTE};

// kWait ends the call and leaves the record for the next cycle; kNext runs the step now in the
// record within the same call.
enum class Pass : uint8_t { kWait, kNext };

// Lives for one call. Whatever must last until the next cycle belongs in the record r, and the
// record's field must also be named in the wrapper tables at the end.
struct Ev {
  EventMoveRecord& r;
  uint16_t fb;
  uint16_t event = 0;  // the event traced at the end of the call
};

// May be null when no axis has been latched yet, so the paths that can run before a successful
// start, fail and release_locks, test the result.
McObj* obj_of(const Ev& e) { return mc_obj_of(e.r.latched); }
bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }
bool position_block(const Ev& e) { return e.fb != mcFB_EVENT_MOVE_VELOCITY; }
// The block's target comes from a variable block (no ParID given).
bool own_target(const Ev& e) { return e.r.target_par_id == 0; }
// A one-shot position move: it ends with Done.
bool one_shot(const Ev& e) { return position_block(e) && e.r.mode == mcEV_MODE_ONCE; }

// Adds through unsigned because signed overflow is undefined in C++; 2147483647 + 1 gives
// -2147483648, which is how a position counter rolls over.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The event-start shadows of the axis: the real axis's or the virtual
// axis's half of the channel's record.
EventStartShadow& shadows_of(McObj* obj) {
  return obj->mc_mod->event_shadow[obj->mc_mod->axis == obj ? 0 : 1];
}

// A token of 0 means the lock is not held. Clearing both tokens lets error_state and other steps
// call this again without unlocking twice.
void release_locks(Ev& e) {
  EventMoveRecord& r = e.r;
  McObj* obj = obj_of(e);
  if (obj != nullptr) {
    if (r.list_token != 0) unlockMcObjParArray(obj, r.list_token);
    if (r.cycl_token != 0) unlockCyclData(obj->mc_mod, r.cycl_token);
  }
  r.list_token = 0;
  r.cycl_token = 0;
}

// Returns kNext, so error_state runs in the same call. That step releases the locks, so a caller
// does not have to do it before failing.
Pass fail(Ev& e, uint16_t error_id) {
  EventMoveRecord& r = e.r;
  // An error before the drive took the command, while the block still
  // holds the axis: the cycle-begin work recomputes the axis state.
  if (r.step == mcEV_START || r.step == mcEV_LIST) {
    if (McObj* obj = obj_of(e); obj != nullptr && obj->owner_counter == r.counter) {
      obj->owner_failure = 1;
    }
  }
  r.error_id = error_id;
  r.error = 1;
  r.busy = 0;
  r.step = mcEV_ERROR;
  e.event = McTraceFbError;
  return Pass::kNext;
}

// Ends the block as aborted without touching the axis: owner, axis state and commanded values now
// belong to the other command.
Pass taken_over(Ev& e) {
  e.r.aborted = 1;
  e.r.step = mcEV_FINISHED;
  e.event = McTraceFbAborted;
  return Pass::kNext;
}

// ---- step 0: the start ----

bool state_refused(uint16_t s) {
  // Everything not listed passes, running movements included, so an event move can be armed while
  // the axis still moves; additive_target relies on this when it builds on the running move's
  // target.
  return s == 0 || s == mcSTATE_DISABLED || (s >= 768 && s <= mcSTATE_ERRORSTOP) ||
         s == mcSTATE_STOPPING || s == mcSTATE_VELOCITY_CONTROL || s == mcSTATE_TORQUE_CONTROL;
}

// The block's inputs: 0, or why they cannot be used. Every REAL input must
// be finite, whether the block uses it or a ParID replaces it.
uint16_t check_inputs(Ev& e, const McObj* obj) {
  EventMoveRecord& r = e.r;
  const McModuloData& m = obj->modulo;
  if (!finite_input(r.Target) || !finite_input(r.Velocity) || !finite_input(r.Acceleration) ||
      !finite_input(r.Deceleration)) {
    return mcERR_INVALID_INPUT;
  }
  // Converts the user-unit rates to drive units into the lower-case fields of the record. The
  // later steps work with those, so changing the inputs while the block is armed has no effect on
  // the move.
  if (!rate_to_drive(r.Velocity, m, &r.velocity) ||
      !rate_to_drive(r.Acceleration, m, &r.acceleration) ||
      !rate_to_drive(r.Deceleration, m, &r.deceleration)) {
    return mcERR_INVALID_INPUT;
  }
  // Latched before the first own_target call below, because own_target decides by this field
  // whether the target or speed comes from the block or from a drive parameter.
  r.target_par_id = r.TargetParID;
  if (e.fb == mcFB_EVENT_MOVE_VELOCITY) {
    if (r.Direction > kDirectionCurrent) return mcERR_INVALID_INPUT;
    r.direction = r.Direction;
    if (!own_target(e)) {
      r.velocity = 0.0f;  // the drive's ParID gives the speed
    } else if (r.velocity < 0.0f) {
      // The speed is a magnitude here; the direction of travel is carried by Direction and ends up
      // in the choice between kCmdPositive and kCmdNegative.
      return mcERR_INVALID_INPUT;
    }
  } else {
    // A position move needs a positive speed unless the axis replaces a
    // small one with its own; as given it would be armed and never arrive.
    if (!substitutes(obj) && !(r.velocity > 0.0f)) return mcERR_INVALID_INPUT;
    if (own_target(e)) {
      if (!position_to_drive(r.Target, m, &r.target)) return mcERR_INVALID_INPUT;
      // Without a period the Direction input is not checked and r.direction keeps the 0 that start
      // gave it.
      if (e.fb == mcFB_EVENT_MOVE_ABSOLUTE && m.period != 0) {
        if (r.Direction > kLastPeriodDirection && r.Direction != kDirectionAny) {
          return mcERR_INVALID_INPUT;
        }
        r.direction = r.Direction;
        // With a period of 3600 the targets 0 to 3599 pass and 3600 or -1 is refused, unless
        // Direction is 8, which lets a target lie outside the period.
        if (r.direction != kDirectionAny && (r.target < 0 || r.target >= m.period)) {
          return mcERR_OUTSIDE_PERIOD;
        }
      }
    }
  }
  // No event: the drive's comparator would watch no parameter, and the move
  // stay armed on an event that never comes (0xFFFF is the ParID of the
  // drive's error answer, no parameter either).
  if (r.EventParID == 0 || r.EventParID == 0xFFFF) return mcERR_INVALID_INPUT;
  if (r.EventCompare > 1) return mcERR_INVALID_INPUT;
  // The velocity move has no once-kept mode, so that mode is refused for it.
  const bool mode_ok = r.Mode == mcEV_MODE_ONCE || r.Mode == mcEV_MODE_REARMED ||
                       (r.Mode == mcEV_MODE_ONCE_KEPT && position_block(e));
  if (!mode_ok) return mcERR_INVALID_INPUT;
  return 0;
}

// Clears the results of the previous run, then checks and numbers the new command. Until the
// counter is taken under the lock nothing of the axis object has changed, so a refused input
// leaves the running command alone.
Pass start(Ev& e) {
  EventMoveRecord& r = e.r;
  r.done = r.aborted = r.error = 0;
  r.error_id = 0;
  r.target = 0;
  r.direction = 0;
  r.mode = 0;
  r.target_par_id = 0;
  r.armed_at_start = r.not_fresh = 0;
  if (r.Execute == 0) return Pass::kWait;
  // Marks this Execute as consumed. EventMove clears it when Execute falls, so a later step that
  // finds it 0 with Execute set knows that a new rising edge has come.
  r.latched_execute = 1;
  uint16_t error_id = 0;
  if (axisValid(r.Axis, r.latched, &error_id) == 0) return fail(e, error_id);
  r.latched = r.Axis;
  McObj* obj = obj_of(e);
  if (state_refused(obj->PLCopenAxisState)) return fail(e, mcERR_MOVE_NOT_ALLOWED);
  if (const uint16_t err = check_inputs(e, obj); err != 0) return fail(e, err);
  // With the lock taken elsewhere the step stays mcEV_START, and the next call repeats every check
  // against the axis state of that cycle.
  if (lockMcObj(obj) == 0) return Pass::kWait;
  r.mode = r.Mode;
  // ParID in the low half, compare mode in the high half: ParID 0x1234 with EventCompare 1 gives
  // 0x00011234.
  r.event_word = static_cast<uint32_t>(r.EventParID) | static_cast<uint32_t>(r.EventCompare) << 16;
  r.busy = 1;
  obj->last_cmd_fb = e.fb;
  // The counter identifies this command. armed_locked compares it with the owner's to detect a
  // takeover, and wait_list uses the previous value to find out whether the command before it
  // still owns the axis. Both are taken under the lock so that two blocks cannot get the same
  // number.
  r.prev_counter = obj->cmd_counter;
  ++obj->cmd_counter;
  r.counter = obj->cmd_counter;
  unlockMcObj(obj);
  r.step = mcEV_CHANNEL;
  return Pass::kNext;
}

// ---- steps 6, 7 and 8: the status channel ----

// The speed limit role a velocity move with a speed ParID reads: the
// negative one when it moves in negative direction.
bool negative_velocity_move(const Ev& e, const McObj* obj) {
  // For the current direction both the stored and the present actual speed must be below 0. An
  // axis at exactly 0 therefore counts as not negative, and the list gets kCmdPositive.
  const uint8_t d = e.r.direction;
  if (d == kDirectionNegative) return true;
  if (d != kDirectionCurrent) return false;
  return obj->last_act_vel < 0.0f && axis_f32(e.r.latched, mcAX_ACT_VELOCITY) < 0.0f;
}

// Sets up the cyclic read of the event status, over several calls if needed. The request is
// rebuilt from the record each time, and its step, tokens and error are written back, so the
// record alone carries the progress.
Pass channel(Ev& e) {
  EventMoveRecord& r = e.r;
  McCheckSingle c{};
  c.latched = r.latched;
  c.axis = r.Axis;
  // Start-up, controller and homing are checked on entry; the following steps of the channel check
  // just that the axis input has not changed.
  c.flags = r.step == mcEV_CHANNEL
                ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP | mcCHK_CONTROLLER_ON | mcCHK_HOMED
                : mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&c) == 0) return Pass::kWait;
  if (c.result != 0) {
    release_locks(e);
    return fail(e, c.result);
  }
  McObj* obj = obj_of(e);
  CyclicChannelRequest q{};
  q.axis_input = r.Axis;
  q.axis = r.latched;
  q.ErrorID = r.error_id;
  q.step = r.step;
  q.cmd_counter = r.counter;
  q.entries[0].par_id = obj->par_id_table[mcROLE_EVENT_STATUS];
  q.entries[0].size = 4;
  // The request is given the address of the record's offset field, through which watch_status
  // later finds the status word in the read image.
  q.entries[0].image_offset = &r.status_offset;
  q.entries[0].record = &r.status_flag;
  // The speed from a ParID is not known to the block, so it is read cyclically as a second entry;
  // speed_window needs it to judge InVelocity. The direction selects which speed limit role is
  // read.
  if (e.fb == mcFB_EVENT_MOVE_VELOCITY && !own_target(e)) {
    const uint8_t role =
        negative_velocity_move(e, obj) ? mcROLE_BASIS_SPEED_NEG : mcROLE_BASIS_SPEED_POS;
    q.entries[1].par_id = obj->par_id_table[role];
    q.entries[1].size = 4;
    q.entries[1].image_offset = &r.speed_offset;
    q.entries[1].record = &r.speed_flag;
  }
  q.cycl_token = r.cycl_token;
  q.par_list_token = r.list_token;
  q.command = r.Execute;
  q.latched_command = r.latched_execute;
  q.busy = r.busy;
  q.aborted = r.aborted;
  q.error = r.error;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, e.fb);
  r.step = q.step;
  r.error_id = q.ErrorID;
  // The tokens must go back into the record whatever the answer is, since release_locks can give
  // up just the locks it finds there.
  r.cycl_token = q.cycl_token;
  r.list_token = q.par_list_token;
  r.busy = q.busy;
  switch (answer) {
    case mcCYC_READY:
      r.step = mcEV_LIST;
      return Pass::kNext;
    case mcCYC_RESTART:
      r.step = mcEV_START;
      return Pass::kNext;
    case mcCYC_REFUSED:
      return taken_over(e);
    case mcCYC_ERROR:
      return fail(e, q.ErrorID);
    default:
      return Pass::kWait;
  }
}

// ---- step 10: the configuration and command list ----

// The resource slot of a drive block for this axis: one an event move of
// the axis holds already, else a new one. 0, or the resource error.
uint16_t find_or_alloc(const Ev& e, uint16_t kind, uint16_t* slot) {
  // Looks through the blocks held under each event move's FB number before allocating, so that a
  // velocity move followed by an absolute move shares one comparator. Just "not held" continues
  // the search; another error ends it and leaves the slot untouched.
  uint8_t first = 0;
  for (const uint16_t fb : kSharedFbs) {
    const uint16_t r = VklFind(nullptr, e.r.latched, fb, kind, 1, &first);
    if (r == 0) {
      *slot = first;
      return 0;
    }
    if (r != mcVKL_NOT_HELD) return r;
  }
  const uint16_t r = VklAlloc(nullptr, e.r.latched, e.fb, kind, 1, &first);
  if (r == 0) *slot = first;
  return r;
}

// The order of the conditions matters: the table is looked at after the selection has succeeded
// and the slot has been found in range.
bool created(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  return SelectVklResource(axis, kind, &t) == 0 && slot < mcVKL_SLOTS &&
         t.owners->created[slot] != 0;
}

// Called from list_done, once the drive has taken the list. A list that fails leaves the mark
// clear, and the next attempt sends the create entries again.
void mark_created(const MOVIQAXIS_typ* axis, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  if (SelectVklResource(axis, kind, &t) == 0 && slot < mcVKL_SLOTS) t.owners->created[slot] = 1;
}

uint16_t cmp_par(const Ev& e, uint8_t p) {
  return VklParID(mcVKL_CMP, static_cast<uint8_t>(e.r.cmp_slot), p);
}
uint16_t var_par(const Ev& e, uint8_t p) {
  return VklParID(mcVKL_VAR, static_cast<uint8_t>(e.r.var_slot), p);
}

// The drive blocks of the list (under the drive-block lock): the comparator,
// and the variable block when the block holds its own target. 0, or the
// resource error.
uint16_t drive_blocks(Ev& e, ListBuild& l) {
  // The slot numbers go into the record because cmp_par and var_par derive every later ParID from
  // them, and list_done marks the same slots as created.
  EventMoveRecord& r = e.r;
  if (const uint16_t err = find_or_alloc(e, mcVKL_CMP, &r.cmp_slot); err != 0) return err;
  if (!created(r.latched, mcVKL_CMP, r.cmp_slot)) {
    // The create command takes as its value the ParID of a parameter of the block to be created,
    // here the comparator's mode.
    const uint16_t create = cmp_par(e, kCmpMode);
    const float zero = 0.0f;
    l.command(mcPARID_FB_CREATE, &create, sizeof create);
    l.command(cmp_par(e, kCmpThreshold), &zero, sizeof zero);
  }
  // A target from a ParID needs no variable block, since the event start is pointed directly at
  // that parameter.
  if (own_target(e)) {
    if (const uint16_t err = find_or_alloc(e, mcVKL_VAR, &r.var_slot); err != 0) return err;
    if (!created(r.latched, mcVKL_VAR, r.var_slot)) {
      const uint16_t create = var_par(e, kVarInteger);
      l.command(mcPARID_FB_CREATE, &create, sizeof create);
    }
  }
  return 0;
}

void u16_entry(ListBuild& l, uint16_t id, uint16_t value, uint16_t* shadow) {
  l.value(id, &value, sizeof value, reinterpret_cast<ParShadow*>(shadow));
}

// 62 in mode 1 without a distance ParID: the absolute target from where the
// axis stands (or the running move's target), split into a whole-period
// part and a position within the period.
void additive_target(Ev& e, const McObj* obj) {
  // Stores the result in target_pos and target_offset, which target_entries adds up for the drive
  // and list_done later takes over as the axis's set position.
  EventMoveRecord& r = e.r;
  const McModuloData& m = obj->modulo;
  const uint16_t s = obj->PLCopenAxisState;
  // A standing or continuously moving axis has no target position to build on, so the actual
  // position is the base. In the other states the set values are, so that a distance added during
  // a move counts from that move's target.
  const bool standing = s == mcSTATE_STANDSTILL || s == mcSTATE_HALT ||
                        s == mcSTATE_CONTINUOUS || s == mcSTATE_CONTINUOUS_2;
  const int32_t base_offset = standing ? m.act_period_offset : m.set_period_offset;
  const int32_t base_pos = standing ? m.act_pos_in_period : m.set_pos_in_period;
  // With period 3600, position 3500 and distance 200 the sum is 3700, giving position 100 and an
  // offset raised by 3600. From position 100 a distance of -300 gives -200, hence position 3400
  // and an offset lowered by 3600.
  const int32_t sum = wrap_add(base_pos, r.target);
  if (m.period != 0) {
    // The non-negative remainder, also for a move backwards across 0.
    r.target_pos = reduce_to_period(sum, m.period);
    r.target_offset = wrap_sub(wrap_add(base_offset, sum), r.target_pos);
  } else {
    r.target_pos = sum;
    r.target_offset = base_offset;
  }
}

// Points the event start at the parameter holding the target or speed, then names the command to
// run. With an own value the parameter lies in the variable block, and the value itself is written
// there too.
void target_entries(Ev& e, ListBuild& l, McObj* obj, EventStartShadow& sh) {
  EventMoveRecord& r = e.r;
  const uint16_t role39 = l.par_id(mcROLE_EVENT_TARGET_PARID);
  const uint16_t role41 = l.par_id(mcROLE_EVENT_COMMAND);
  auto var_i32 = [&](int32_t v) {
    u16_entry(l, role39, var_par(e, kVarInteger), &sh.target_parid);
    l.value(var_par(e, kVarInteger), &v, sizeof v, reinterpret_cast<ParShadow*>(&sh.var_integer));
  };
  switch (e.fb) {
    case mcFB_EVENT_MOVE_ADDITIVE: {
      if (!own_target(e)) {
        u16_entry(l, role39, r.target_par_id, &sh.target_parid);
      } else if (r.mode == mcEV_MODE_ONCE) {
        additive_target(e, obj);
        var_i32(wrap_add(r.target_offset, r.target_pos));
      } else {
        // In the other modes the event can come again, and an absolute target computed now would
        // suit one movement alone. The plain distance goes out with the relative command instead.
        var_i32(r.target);
      }
      const bool absolute = r.mode == mcEV_MODE_ONCE && own_target(e);
      u16_entry(l, role41, absolute ? kCmdAbsolute : kCmdRelative, &sh.command);
      break;
    }
    case mcFB_EVENT_MOVE_VELOCITY: {
      const uint16_t role40 = l.par_id(mcROLE_EVENT_SPEED_PARID);
      if (!own_target(e)) {
        u16_entry(l, role40, r.target_par_id, &sh.speed_parid);
      } else {
        u16_entry(l, role40, var_par(e, kVarReal), &sh.speed_parid);
        l.value(var_par(e, kVarReal), &r.velocity, sizeof r.velocity,
                reinterpret_cast<ParShadow*>(&sh.var_real));
      }
      // The speed sent is not negative, so the sign of the movement lies in the command alone.
      u16_entry(l, role41, negative_velocity_move(e, obj) ? kCmdNegative : kCmdPositive,
                &sh.command);
      break;
    }
    default: {
      if (!own_target(e)) {
        u16_entry(l, role39, r.target_par_id, &sh.target_parid);
        u16_entry(l, role41, kCmdAbsolute, &sh.command);
        break;
      }
      var_i32(r.target);
      if (obj->modulo.period != 0) {
        // Remembered for list_done, which makes it the set period offset once the drive has the
        // list.
        r.target_offset = obj->modulo.act_period_offset;
        l.value(l.par_id(mcROLE_PERIOD_DIRECTION), &r.direction, 1,
                reinterpret_cast<ParShadow*>(&obj->period_dir_shadow));
        u16_entry(l, role41, kCmdPeriodTarget, &sh.command);
      } else {
        u16_entry(l, role41, kCmdAbsolute, &sh.command);
      }
      break;
    }
  }
}

// Builds and sends the list; the McObj and ParList locks are held.
Pass send_list(Ev& e, McObj* obj) {
  // Every kWait before the step becomes mcEV_WAIT_LIST means that nothing was sent: list gives the
  // locks back and the whole list is built anew in the next call.
  EventMoveRecord& r = e.r;
  ListBuild l{obj};
  if (lockMcModVkl(obj->mc_mod) == 0) return Pass::kWait;
  const uint16_t err = drive_blocks(e, l);
  unlockMcModVkl(obj->mc_mod);
  if (err != 0) return fail(e, err);

  EventStartShadow& sh = shadows_of(obj);
  const uint16_t m = r.EventCompare != 0 ? kCmpModeEdge : kCmpModePlain;
  // A comparator changing its mode is first switched off with 0, so that it does not run in the
  // old mode while its input is exchanged. The new mode follows after the input.
  if (sh.cmp_mode != m) {
    const uint16_t off = 0;
    l.command(cmp_par(e, kCmpMode), &off, sizeof off);
  }
  u16_entry(l, cmp_par(e, kCmpInput), r.EventParID, &sh.cmp_input);
  u16_entry(l, cmp_par(e, kCmpMode), m, &sh.cmp_mode);
  // The event moves send their inputs unchanged unless the axis replaces
  // small values (the velocity move keeps its speed).
  const MoveRates k = move_rates(obj, r.latched, r.velocity, r.acceleration, r.deceleration,
                                 e.fb == mcFB_EVENT_MOVE_VELOCITY);
  move_speeds(l, k);
  u16_entry(l, l.par_id(mcROLE_EVENT_PARID), cmp_par(e, kCmpOutput), &sh.event_parid);
  target_entries(e, l, obj, sh);
  // The event mode is the last entry, behind the comparator, the target and the command, so that
  // the start is set up before it is armed.
  l.command(l.par_id(mcROLE_EVENT_MODE), &r.mode, sizeof r.mode);
  // A list that ran out of room lacks entries and must not be sent in part.
  if (l.full) return fail(e, mcERR_INVALID_INPUT);
  const uint16_t result = send_par_list(r.latched, obj, l.count, mcPARLIST_FORMAT_SHADOW,
                                        mcPARLIST_MOVEMENT, 0, e.fb, mcACTION_PAR_LIST_LIB);
  if (result != 0) return Pass::kWait;
  // A one-shot position move ends by itself and is a discrete motion; the rearmed and kept modes
  // and the velocity move go on and count as continuous.
  obj->pending_state = one_shot(e) ? mcSTATE_DISCRETE_2 : mcSTATE_CONTINUOUS_2;
  r.step = mcEV_WAIT_LIST;
  return Pass::kWait;
}

Pass list(Ev& e) {
  EventMoveRecord& r = e.r;
  McCheckSingle c{};
  c.latched = r.latched;
  c.axis = r.Axis;
  c.flags = mcCHK_AXIS_CHANGED;
  CheckFunctSingle(&c);
  if (c.result != 0) return fail(e, c.result);
  if (r.latched_execute == 0 && r.Execute != 0) {
    r.step = mcEV_START;
    return Pass::kNext;
  }
  McObj* obj = obj_of(e);
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_ERRORSTOP) return fail(e, mcERR_DISCRETE_MOVE);
  if (real_axis(r.latched) && obj->enabled == 0) return fail(e, mcERR_MOVE_NOT_ALLOWED);
  if (s == mcSTATE_STOPPING || s == mcSTATE_DISABLED || s == 768) return taken_over(e);
  // A movement already running at this point counts as seen, because armed may first look at the
  // axis after that movement has ended.
  if (r.latched->move_subject != 0) r.movement_seen = 1;
  if (!par_list_free(obj)) return Pass::kWait;
  // The parameter list is locked before the axis object. If the second lock is not free the first
  // is given back, so the block does not hold the list while it waits.
  if (lockMcObjParArray(obj, &r.list_token) == 0) return Pass::kWait;
  if (lockMcObj(obj) == 0) {
    release_locks(e);
    return Pass::kWait;
  }
  const Pass p = send_list(e, obj);
  unlockMcObj(obj);
  // Once the list is under way its lock stays held over the following calls and wait_list releases
  // it; every other outcome gives it back here.
  if (r.step != mcEV_WAIT_LIST) release_locks(e);
  return p;
}

// ---- step 20: the list's result ----

void list_done(Ev& e, McObj* obj) {
  // Takes over the axis after the drive has accepted the list. Called with the axis object locked,
  // since it changes the commanded values, the owner and the axis state together.
  EventMoveRecord& r = e.r;
  McModuloData& m = obj->modulo;
  const float inv = m.inv_factor;
  // Just in this case is the end position known in advance; with a ParID or a repeating event the
  // set position is left as it was.
  if (r.mode == mcEV_MODE_ONCE && own_target(e)) {
    if (e.fb == mcFB_EVENT_MOVE_ADDITIVE) {
      m.set_period_offset = r.target_offset;
      m.set_pos_in_period = r.target_pos;
      obj->cmd_pos = static_cast<float>(r.target_pos) * inv;
    } else if (e.fb == mcFB_EVENT_MOVE_ABSOLUTE) {
      m.set_period_offset = r.target_offset;
      m.set_pos_in_period = r.target;
      // The commanded target within the period: the non-negative remainder.
      const int32_t within = m.period != 0 ? reduce_to_period(r.target, m.period) : r.target;
      obj->cmd_pos = static_cast<float>(within) * inv;
    }
  }
  if (position_block(e)) {
    obj->cmd_vel = r.velocity * inv;
  } else if (own_target(e)) {
    const bool negative = r.direction == kDirectionNegative ||
                          (r.direction == kDirectionCurrent && !(obj->last_act_vel > 0.0f));
    obj->cmd_vel = (negative ? -r.velocity : r.velocity) * inv;
  }
  const uint16_t s = obj->PLCopenAxisState;
  // When the axis is stopping or in error the owner stays as it is, so armed_locked finds a
  // foreign counter and reports the block as aborted.
  if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
    obj->owner_counter = r.counter;
    obj->owner_fb = e.fb;
    if (one_shot(e)) {
      obj->PLCopenAxisState = mcSTATE_DISCRETE_2;
      obj->owner_failure = 0;
    } else {
      obj->PLCopenAxisState = mcSTATE_CONTINUOUS_2;
    }
  }
  mark_created(r.latched, mcVKL_CMP, r.cmp_slot);
  if (own_target(e)) mark_created(r.latched, mcVKL_VAR, r.var_slot);
  // Stands in for the drive's armed status until watch_status gets a status that is newer than
  // this list.
  r.armed_at_start = 1;
  r.not_fresh = 1;
  // The reference from which watch_status measures the age of the status word.
  r.echo_counter = obj->mc_mod->last_counter_echoed;
  r.step = mcEV_ARMED;
}

// The list lock is kept until the list reports done, error or refused; with none of them set the
// block looks again in the next call.
Pass wait_list(Ev& e) {
  EventMoveRecord& r = e.r;
  McObj* obj = obj_of(e);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& pl = obj->par_list;
  Pass p = Pass::kWait;
  if (pl.done != 0) {
    release_locks(e);
    list_done(e, obj);
    p = Pass::kNext;
  } else if (pl.error != 0) {
    release_locks(e);
    // The previous command still owns the axis although its successor failed, so the failure is
    // noted for it here. The similar step in fail covers the earlier steps and this block's own
    // counter.
    if (r.prev_counter == obj->owner_counter) obj->owner_failure = 1;
    p = fail(e, mcERR_INVALID_INPUT);
  } else if (pl.refused != 0) {
    release_locks(e);
    p = taken_over(e);
  }
  unlockMcObj(obj);
  return p;
}

// ---- step 30: armed and moving ----

int32_t image_i32(const McMod* mod, uint16_t offset) {
  // An offset whose four bytes would pass the end of the image reads as 0. The copy through memcpy
  // also allows offsets that are not aligned.
  int32_t v = 0;
  if (offset + sizeof v <= mcREAD_IMAGE_SIZE) std::memcpy(&v, &mod->read_image[offset], sizeof v);
  return v;
}

float image_f32(const McMod* mod, uint16_t offset) {
  float v = 0.0f;
  if (offset + sizeof v <= mcREAD_IMAGE_SIZE) std::memcpy(&v, &mod->read_image[offset], sizeof v);
  return v;
}

// The event start's status and Active.
void watch_status(Ev& e, const McObj* obj) {
  EventMoveRecord& r = e.r;
  const McMod* mod = obj->mc_mod;
  // The difference is taken modulo 256 and read as signed, so it survives a wrap of the counter.
  // With echo_counter 250 and 3 records in use, an echo of 250 gives -3, still old; 253 gives 0,
  // fresh; and a wrapped 2 gives 5, fresh.
  const auto age = static_cast<uint8_t>(mod->last_counter_echoed - mod->records_in_use -
                                        r.echo_counter);
  const bool fresh = static_cast<int8_t>(age) >= 0;
  if (fresh) r.not_fresh = 0;
  const bool armed = image_i32(mod, r.status_offset) == 1;
  // The condition reads as a choice by mode: the once-kept mode looks at armed_at_start alone, the
  // others also at the drive's status.
  if (r.mode == mcEV_MODE_ONCE_KEPT ? r.armed_at_start != 0 : armed || r.armed_at_start != 0) {
    r.active = 1;
  }
  if (fresh) {
    r.armed_at_start = 0;
    if (!armed) r.active = 0;
  }
  // Active has dropped, so the event has come. Counting the movement as seen here lets a move
  // finish that was too short to be observed in any cycle.
  if (r.active == 0 && r.latched_execute == 1 && r.done == 0) r.movement_seen = 1;
}

struct SpeedWindow {
  float target;   // drive units/s, signed as the move runs
  float width;
  float actual;   // brought to the nearest integer
  // The actual speed lies within [target - width, target + width]; taken
  // as a difference, which single precision keeps exact near the target.
  bool inside() const {
    const float d = actual - target;
    return (d < 0.0f ? -d : d) <= width;
  }
};

// The InVelocity window of the velocity move around its target speed, and
// the actual speed brought to the nearest integer (drive units/s).
SpeedWindow speed_window(Ev& e, const McObj* obj) {
  EventMoveRecord& r = e.r;
  // The speed behind the ParID can change while the move runs and is read again in every call; a
  // value that is not finite counts as 0.
  if (!own_target(e)) {
    const float read = image_f32(obj->mc_mod, r.speed_offset);
    r.velocity = finite_input(read) ? read : 0.0f;
  }
  const float u = r.velocity;
  const float v = axis_f32(r.latched, mcAX_ACT_VELOCITY);
  // Half a unit is added away from zero before the conversion, so 2.6 becomes 3 and -2.6 becomes
  // -3.
  const auto actual = static_cast<float>(f32_to_i32(v >= 0.0f ? v + 0.5f : v - 0.5f));
  const float scaled = u * kWindowFactor;
  // At 2,100,000 drive units/s the width is about 1.0; at 100,000 the product is about 0.05 and
  // the minimum of 0.5 applies.
  const float w = scaled > kWindowMin ? scaled : kWindowMin;
  const bool positive = r.direction == kDirectionPositive ||
                        (r.direction == kDirectionCurrent && obj->last_act_vel > 0.0f);
  return {positive ? u : -u, w, actual};
}

Pass armed_locked(Ev& e, McObj* obj) {
  EventMoveRecord& r = e.r;
  const MOVIQAXIS_typ* a = r.latched;
  // Stays all zero for a position move, for which inside() then returns true; this is why each use
  // of the window below also tests position_block.
  SpeedWindow win{};
  if (!position_block(e)) win = speed_window(e, obj);
  // Ownership is tested before any axis state is written, because after a takeover those fields
  // belong to the other command.
  if (obj->owner_fb != e.fb || obj->owner_counter != r.counter) {
    if (r.done != 0) r.movement_seen = 0;
    return taken_over(e);
  }
  const bool standing = a->move_subject == 0 && a->in_position == 1;
  // An axis waiting for its event also stands in position. Without movement_seen the block would
  // report Done before anything has moved.
  if (position_block(e) && standing && r.movement_seen != 0) {
    if (r.mode == mcEV_MODE_ONCE && r.active == 0) {
      r.done = 1;
      r.busy = 0;
      obj->owner_fb = 0;
      // Changed just when the state is still the one this move set, so that a state entered
      // meanwhile is not overwritten.
      if (obj->PLCopenAxisState == mcSTATE_DISCRETE_2) obj->PLCopenAxisState = mcSTATE_STANDSTILL;
      obj->cmd_vel = 0.0f;
      r.step = mcEV_FINISHED;
      return Pass::kNext;
    }
    // Done is reported but the step stays mcEV_ARMED; clearing movement_seen makes the next Done
    // wait for another movement.
    if (r.mode == mcEV_MODE_REARMED) {
      r.done = 1;
      r.movement_seen = 0;
      return Pass::kWait;
    }
    if (r.mode == mcEV_MODE_ONCE_KEPT) {
      r.done = 1;
      r.active = 1;
      r.movement_seen = 0;
      return Pass::kWait;
    }
  }
  const bool in_window = win.inside();
  if (!position_block(e) && in_window && r.movement_seen != 0 &&
      (r.mode == mcEV_MODE_REARMED || r.active == 0)) {
    r.done = 1;
    r.movement_seen = 0;
    return Pass::kWait;
  }
  // An axis error ends the block after Active has dropped; while the start is still armed this
  // branch is not taken.
  const bool axis_error = a->err.errors != 0 && a->move_subject == 0;
  if ((axis_error || obj->PLCopenAxisState == mcSTATE_ERRORSTOP) && r.active == 0) {
    obj->PLCopenAxisState = mcSTATE_ERRORSTOP;
    obj->owner_fb = 0;
    r.movement_seen = 0;
    return fail(e, one_shot(e) ? mcERR_DISCRETE_MOVE : mcERR_CONTINUOUS_MOVE);
  }
  if (!position_block(e)) {
    // Leaving the window takes InVelocity back and notes a movement, so that the block reports it
    // again when the speed returns.
    if (!in_window) {
      r.done = 0;
      r.movement_seen = 1;
    }
  } else if (r.mode != mcEV_MODE_ONCE && a->in_position == 0) {
    if (r.mode == mcEV_MODE_ONCE_KEPT && r.done != 0) r.active = 0;
    r.done = 0;
  }
  return Pass::kWait;
}

Pass armed(Ev& e) {
  EventMoveRecord& r = e.r;
  // A new rising edge on an armed block starts it over with the present inputs and a new command
  // counter.
  if (r.latched_execute == 0 && r.Execute != 0) {
    r.step = mcEV_START;
    return Pass::kNext;
  }
  if (r.Execute == 0) r.done = 0;
  McObj* obj = obj_of(e);
  // Catches the drive's own movement while it runs, before watch_status and armed_locked evaluate
  // movement_seen and Active in this call.
  if (position_block(e) && r.latched->move_subject == kDriveOwnMovement &&
      r.movement_seen == 0) {
    r.movement_seen = 1;
    if (r.mode == mcEV_MODE_ONCE_KEPT) r.active = 0;
  }
  watch_status(e, obj);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const Pass p = armed_locked(e, obj);
  unlockMcObj(obj);
  // Done shows only while Execute is TRUE; the block stays armed.
  if (r.Execute == 0 && r.step == mcEV_ARMED) r.done = 0;
  return p;
}

// ---- steps 50 and 255 ----

Pass finished(Ev& e) {
  EventMoveRecord& r = e.r;
  // The result stays visible while Execute is held. After it falls the outputs are cleared, and
  // the start step then waits for the next Execute.
  if (r.Execute != 0 && r.latched_execute != 0) return Pass::kWait;
  r.done = r.active = r.aborted = r.error = 0;
  r.error_id = 0;
  r.busy = 0;
  r.step = mcEV_START;
  return Pass::kNext;
}

Pass error_state(Ev& e) {
  EventMoveRecord& r = e.r;
  // Runs in every call of this step, which does no harm because released tokens are 0.
  if (obj_of(e) != nullptr) release_locks(e);
  if (r.Execute != 0) return Pass::kWait;
  r.error = 0;
  r.error_id = 0;
  r.step = mcEV_START;
  return Pass::kNext;
}

Pass step(Ev& e) {
  switch (e.r.step) {
    case mcEV_START: return start(e);
    case mcEV_CHANNEL:
    case mcEV_CHANNEL_WAIT:
    case mcEV_CHANNEL_TELEGRAM: return channel(e);
    case mcEV_LIST: return list(e);
    case mcEV_WAIT_LIST: return wait_list(e);
    case mcEV_ARMED: return armed(e);
    case mcEV_FINISHED: return finished(e);
    case mcEV_ERROR: return error_state(e);
    default:
      // A step the engine never sets: the block starts again.
      release_locks(e);
      e.r.step = mcEV_START;
      return Pass::kWait;
  }
}

}  // namespace

void EventMove(EventMoveRecord* record, uint16_t fb) {
  if (record == nullptr) return;
  Ev e{*record, fb};
  EventMoveRecord& r = *record;
  // Must precede the steps: a fall of Execute seen in one call is what makes a later rise
  // recognisable as a new command.
  if (r.Execute == 0) r.latched_execute = 0;
  // Lets a block go from start through the channel to the list in a single call when nothing makes
  // it wait.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(e) == Pass::kWait) break;
  }
  if (r.aborted == 0 && r.step != mcEV_ERROR &&
      checkNWStatus(r.latched, r.latched, &r.busy, &r.error, &r.error_id, &r.step, &r.active) ==
          0) {
    release_locks(e);
    e.event = McTraceFbError;
  }
  // Makes the outputs exclusive: an abort hides an error, and an error hides Done, Active and
  // Busy.
  if (r.aborted != 0) {
    r.done = r.active = r.busy = r.error = 0;
    r.error_id = 0;
  } else if (r.error_id != 0) {
    r.done = r.active = r.busy = r.aborted = 0;
    r.error = 1;
  }
  // The steps work on the lower-case fields and the outputs are written at this one place, so
  // intermediate states of the loop do not show.
  r.ErrorID = r.error_id;
  r.Done = r.done;
  r.Active = r.active;
  r.Busy = r.busy;
  r.CommandAborted = r.aborted;
  r.Error = r.error;
  if (e.event != 0) trace_block_event(e.event, fb, r.latched, r.error_id);
}

}  // namespace mc

// ---- the wrappers ----

namespace {

using mc::FieldCopy;
using mc::widths_match;

#define MC_KEEP(T, name) MC_KEEP_FIELD(T, EventMoveRecord, name)
#define MC_KEEP_AS(T, iname, rname) MC_KEEP_FIELD_AS(T, EventMoveRecord, iname, rname)

// The fields all three instances keep under the record's names.
#define MC_EVENT_COMMON(T)                                                                \
  MC_KEEP(T, Axis), MC_KEEP(T, EventParID), MC_KEEP(T, EventCompare), MC_KEEP(T, Velocity), \
      MC_KEEP(T, Acceleration), MC_KEEP(T, Deceleration), MC_KEEP(T, Mode),               \
      MC_KEEP(T, ErrorID), MC_KEEP(T, latched), MC_KEEP(T, event_word),                   \
      MC_KEEP(T, velocity), MC_KEEP(T, acceleration), MC_KEEP(T, deceleration),           \
      MC_KEEP(T, mode), MC_KEEP(T, target_par_id), MC_KEEP(T, error_id),                  \
      MC_KEEP(T, cmp_slot), MC_KEEP(T, var_slot), MC_KEEP(T, status_offset),              \
      MC_KEEP(T, status_flag), MC_KEEP(T, echo_counter), MC_KEEP(T, step),                \
      MC_KEEP(T, cycl_token), MC_KEEP(T, list_token), MC_KEEP(T, counter),                \
      MC_KEEP(T, Execute), MC_KEEP(T, Busy), MC_KEEP(T, CommandAborted), MC_KEEP(T, Error), \
      MC_KEEP(T, Active), MC_KEEP(T, latched_execute), MC_KEEP(T, done),                  \
      MC_KEEP(T, active), MC_KEEP(T, busy), MC_KEEP(T, aborted), MC_KEEP(T, error),       \
      MC_KEEP(T, armed_at_start), MC_KEEP(T, movement_seen), MC_KEEP(T, not_fresh)

// The block returns at once while Execute and its outputs other than
// Active are all FALSE.
bool quiet(const EventMoveRecord& r) {
  // A block that is still busy after Execute has fallen is not quiet, so an armed event move goes
  // on being served without Execute.
  return r.Execute == 0 && r.Done == 0 && r.Busy == 0 && r.CommandAborted == 0 && r.Error == 0;
}

// The working record is new in each call. A field not named in the table starts at 0 and loses
// what the engine wrote, so engine state that must last needs an entry there.
void run_wrapper(void* instance, std::span<const FieldCopy> map, uint16_t fb) {
  mc::run_engine_wrapper<EventMoveRecord>(instance, map, quiet, mc::EventMove, fb);
}

using EA = MC_ZK_EventMoveAbsolute_typ;
// Position and its ParID enter the engine under the general names Target and TargetParID, which
// lets one engine serve all three blocks.
constexpr FieldCopy kEventAbsolute[] = {
    MC_EVENT_COMMON(EA),           MC_KEEP_AS(EA, Position, Target),
    MC_KEEP(EA, Direction),        MC_KEEP_AS(EA, PositionParID, TargetParID),
    MC_KEEP(EA, target),           MC_KEEP(EA, direction),
    MC_KEEP(EA, target_offset),    MC_KEEP(EA, prev_counter),
    MC_KEEP(EA, Done)};
// A width of 0 marks an entry whose two fields differ in size. It would copy nothing at run time,
// so the build stops here instead.
static_assert(widths_match(kEventAbsolute));

using ED = MC_ZK_EventMoveAdditive_typ;
// There is no Direction in this table, so the record's stays 0. target_pos and target_offset are
// kept because list computes them and list_done uses them in a later call.
constexpr FieldCopy kEventAdditive[] = {
    MC_EVENT_COMMON(ED),           MC_KEEP_AS(ED, Distance, Target),
    MC_KEEP_AS(ED, DistanceParID, TargetParID),
    MC_KEEP(ED, target),           MC_KEEP(ED, target_offset),
    MC_KEEP(ED, target_pos),       MC_KEEP(ED, prev_counter),
    MC_KEEP(ED, Done)};
static_assert(widths_match(kEventAdditive));

using EV = MC_ZK_EventMoveVelocity_typ;
// Target is not mapped and stays 0, which passes the finite check. The engine's Done appears in
// the instance as InVelocity, and speed_offset is kept for the cyclic reading of a speed from a
// ParID.
constexpr FieldCopy kEventVelocity[] = {
    MC_EVENT_COMMON(EV),           MC_KEEP(EV, Direction),
    MC_KEEP_AS(EV, VelocityParID, TargetParID),
    MC_KEEP(EV, direction),        MC_KEEP(EV, speed_offset),
    MC_KEEP(EV, speed_flag),       MC_KEEP_AS(EV, InVelocity, Done)};
static_assert(widths_match(kEventVelocity));

#undef MC_EVENT_COMMON
#undef MC_KEEP_AS
#undef MC_KEEP

}  // namespace

// A null instance returns at once in run_engine_wrapper, before any field is copied.
extern "C" void MC_ZK_EventMoveAbsolute(MC_ZK_EventMoveAbsolute_typ* p) {
  run_wrapper(p, kEventAbsolute, mc::mcFB_EVENT_MOVE_ABSOLUTE);
}
extern "C" void MC_ZK_EventMoveAdditive(MC_ZK_EventMoveAdditive_typ* p) {
  run_wrapper(p, kEventAdditive, mc::mcFB_EVENT_MOVE_ADDITIVE);
}
extern "C" void MC_ZK_EventMoveVelocity(MC_ZK_EventMoveVelocity_typ* p) {
  run_wrapper(p, kEventVelocity, mc::mcFB_EVENT_MOVE_VELOCITY);
}
