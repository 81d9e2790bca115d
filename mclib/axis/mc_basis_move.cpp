// The basis move engine and its blocks (see mc_basis_move.h).
#include "mc_basis_move.h"

#include <cmath>
#include <cstring>
#include <span>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_engine_wrapper.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_units.h"

namespace mc {

namespace {

// ---- FB classes ----

constexpr uint32_t bit(uint16_t fb) { return 1u << (fb - 18); }
// The classes overlap on purpose: an FB takes its inputs from one class and its end condition from
// another. FB 18, for example, is discrete, absolute and trigger-stop at once, and the coupling
// ends 24 and 29 are also continuous. A new FB number has to be entered in each class whose
// branches it needs.
constexpr uint32_t kDiscrete = bit(18) | bit(19) | bit(32) | bit(33);
constexpr uint32_t kAbsolute = bit(18) | bit(32);
constexpr uint32_t kAdditive = bit(19) | bit(33);
constexpr uint32_t kVelocity = bit(20) | bit(35);
constexpr uint32_t kContinuous = bit(20) | bit(24) | bit(29) | bit(35);
constexpr uint32_t kTriggerStop = bit(18) | bit(19) | bit(20);
constexpr uint32_t kCoupling = bit(24) | bit(29);

// The range test comes first because bit() shifts by fb - 18, which is defined only for 0 to 31.
// FB 24 gives bit 6; an FB below 18 or above 49 belongs to no class.
bool in(uint32_t cls, uint16_t fb) { return fb >= 18 && fb < 18 + 32 && (cls & bit(fb)) != 0; }

constexpr uint16_t kParStopAfterTrigger = 416;

constexpr uint8_t kTriggerSourceA = 20;
constexpr uint8_t kTriggerSourceB = 22;
// Values from 100 up make directed_offset() choose the period here; values below 100 leave that
// choice to the drive.
constexpr uint8_t kDirectionShortest = 103;
constexpr uint8_t kDirectionPositive = 100;
constexpr uint8_t kDirectionNegative = 101;
constexpr uint8_t kDirectionAny = 8;
constexpr uint8_t kMaxDirectionNoPeriod = 108;
constexpr uint8_t kMaxVelocityDirection = 2;
constexpr uint16_t kReadFailed = 0xFFFF;  // the answer word of a failed ParID read  // i32 or f32 and the mode member

// The velocity window is the larger of the fixed and the relative part. The factor is about four
// times the float epsilon of 1.19e-7, so that at high speeds the window stays wider than the
// rounding of the values compared. At 10,000,000 units/s it is 4.76 units/s, at 1,000,000 the
// fixed 0.5 applies.
constexpr float kWindowMin = 0.5f;        // drive units/s
constexpr float kWindowFactor = 4.76e-7f;

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// Adds in unsigned arithmetic because signed overflow is undefined, while a position that runs on
// for long may pass the end of int32: 2147483647 + 1 becomes -2147483648.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// ---- one call ----

struct Ctx {
  BasisMoveRecord& r;
  uint16_t fb;
  McBlockFrame& f;
};

McObj* obj_of(const BasisMoveRecord& r) { return mc_obj_of(r.latched); }

bool fresh_edge(const BasisMoveRecord& r) { return r.Execute != 0 && r.prev_execute == 0; }

// Failing in the idle or command state while still owning the axis tells
// the per-cycle work, through the owner-failure flag, to settle the axis
// state.
void mark_owner_failure(const Ctx& c) {
  // The counters are compared so that a block whose command was already replaced by another one
  // does not report a failure for the new owner.
  McObj* obj = obj_of(c.r);
  if (obj != nullptr && c.r.counter == obj->owner_counter) obj->owner_failure = 1;
}

// For failures in command() before the list is sent. At that point r.counter still names the
// block's previous command, which may own the axis.
McStep fail_early(Ctx& c, uint16_t error_id) {
  mark_owner_failure(c);
  return block_fail(c.f, error_id);
}

// May be called on any path: token 0 means that no list is held, and clearing it after the unlock
// keeps a second call from releasing a list someone else has reserved since.
void release_list(Ctx& c) {
  if (c.r.token == 0) return;
  if (McObj* obj = obj_of(c.r); obj != nullptr) unlockMcObjParArray(obj, c.r.token);
  c.r.token = 0;
}

// Another block took the axis, or a stop overtook the movement: the outputs
// show CommandAborted in this call already. The ends of a coupling have no
// CommandAborted output, so that they report the loss as an error instead
// of ending silently.
McStep abort_move(Ctx& c) {
  if (in(kCoupling, c.fb)) return block_fail(c.f, mcERR_AXIS_LOST);
  block_abort(c.f);
  c.r.CommandAborted = 1;
  c.r.InVelocity = 0;
  c.r.in_velocity = 0;
  return McStep::kWait;
}

// The movement ended: Done in this call, held while Execute stays TRUE.
McStep finish_move(Ctx& c) {
  block_finish(c.f);
  c.r.Done = 1;
  return McStep::kWait;
}

// The coupling ends need exactly their own coupling state, and MC_Halt has a list of admitted
// states. The other blocks work by exclusion: state 800 lies in 768..1024 and is refused, and a
// newly introduced state would be admitted to them unless it is added here.
bool admitted_state(uint16_t fb, uint16_t s) {
  switch (fb) {
    case mcFB_GEAR_OUT: return s == 2049;
    case mcFB_CAM_OUT: return s == 2050;
    case mcFB_HALT:
      switch (s) {
        case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2049:
        case 2050: case 2051: case 2053: case 2304:
          return true;
        default:
          return false;
      }
    default:
      return !(s == 0 || s == 256 || (s >= 768 && s <= 1024) || s == 1280 ||
               s == mcSTATE_VELOCITY_CONTROL);
  }
}

// ---- state 0: the start on a rising edge ----

// The velocity, acceleration and deceleration a move takes: never NaN or
// infinite; a target move needs a positive velocity and every move positive
// ramps (at 0 it would stay Busy without ever moving), unless the axis
// replaces small values with its own. MC_Halt's deceleration and the
// coupling ends' values go through the axis's deceleration limit.
uint16_t check_rates(const BasisMoveRecord& r, uint16_t fb, const McObj* obj) {
  if (in(kCoupling, fb)) return 0;
  if (fb == mcFB_HALT) return finite_input(r.Deceleration) ? 0 : uint16_t{mcERR_INVALID_INPUT};
  return check_move_inputs(obj, r.Velocity, r.Acceleration, r.Deceleration, in(kDiscrete, fb));
}

// Checks in the order axis state, trigger, rates, target, and returns the first error. On the way
// it latches target, distance, direction and trigger in the record, so that command() may run
// calls later with the values checked here. It reads the axis object at once, so r.latched must
// already point to an axis that has one.
uint16_t check_inputs(Ctx& c) {
  BasisMoveRecord& r = c.r;
  const MOVIQAXIS_typ* a = r.latched;
  const McObj* obj = obj_of(r);
  const McModuloData& m = obj->modulo;
  if (!admitted_state(c.fb, obj->PLCopenAxisState)) return mcERR_MOVE_NOT_ALLOWED;
  if (in(kTriggerStop, c.fb)) {
    if (!real_axis(a)) return mcERR_AXIS_TYPE;
    const uint8_t source = r.TriggerInput[0];
    const uint8_t edge = r.TriggerInput[1];
    if ((source != kTriggerSourceA && source != kTriggerSourceB) || edge > 1) {
      return mcERR_TRIGGER_INPUT;
    }
    // The two bytes are latched together after the check; build_list() uses this copy and not the
    // input, which the application may change meanwhile.
    std::memcpy(r.trigger, r.TriggerInput, sizeof r.trigger);
    if (!position_to_drive(r.RestDistance, m, &r.rest_distance)) return mcERR_INVALID_INPUT;
  }
  // The sign of a velocity move comes from Direction alone, so a negative Velocity is refused and
  // not taken as a reversal.
  if (in(kVelocity, c.fb) && r.Velocity < 0.0f) return mcERR_INVALID_INPUT;
  if (const uint16_t e = check_rates(r, c.fb, obj); e != 0) return e;
  if (in(kAbsolute, c.fb)) {
    if (c.fb == mcFB_MOVE_ABS_TRIGG) r.trigg_stop_mode = r.TriggStopMode;
    if (!position_to_drive(r.Position, m, &r.target)) return mcERR_INVALID_INPUT;
    // Folds both families of directions onto one range for the check: 103 becomes 3, 100 becomes
    // 0, and 8 and 108 both become 8. Then 0 to 3 and 8 pass, while 104 becomes 4 and is refused.
    const uint8_t d = r.Direction > 99 ? static_cast<uint8_t>(r.Direction - 100) : r.Direction;
    if (m.period != 0) {
      if (d > 3 && d != kDirectionAny) return mcERR_INVALID_INPUT;
      // Positions within a period run from 0 to period - 1. With a period of 3600 a target of 3599
      // passes and 3600 is refused. Directions 8 and 108 skip this test, so their target may lie
      // outside the period.
      if (d != kDirectionAny && (r.target < 0 || r.target >= m.period)) {
        return mcERR_OUTSIDE_PERIOD;
      }
    } else if (r.Direction > kMaxDirectionNoPeriod) {
      return mcERR_INVALID_INPUT;
    }
    // Keeps the value as given, not the folded d, because command_entry() and directed_offset()
    // tell the families apart by the 100.
    r.direction = r.Direction;
  } else if (in(kAdditive, c.fb)) {
    if (c.fb == mcFB_MOVE_ADD_TRIGG) r.trigg_stop_mode = r.TriggStopMode;
    if (!position_to_drive(r.Distance, m, &r.distance)) return mcERR_INVALID_INPUT;
  } else if (in(kVelocity, c.fb)) {
    if (r.Direction > kMaxVelocityDirection) return mcERR_INVALID_INPUT;
    r.direction = r.Direction;
  }
  return 0;
}

// Runs on the start edge and sends nothing itself. With an error the state is left as it was;
// without one the next step is command(), which tries again in each call until the list could be
// sent.
uint16_t start(McBlockFrame& f, void* instance) {
  Ctx& c = *static_cast<Ctx*>(instance);
  (void)f;
  c.r.CommandAborted = 0;  // a restart no longer shows the last abort
  const uint16_t error_id = check_inputs(c);
  if (error_id != 0) {
    mark_owner_failure(c);
    return error_id;
  }
  c.r.state = mcBM_COMMAND;
  return 0;
}

// ---- state 1: the command ----

// The move's values in drive units with the axis's substitutes: false when
// the inputs, which the application may have changed since the start, are
// no longer valid.
bool convert(Ctx& c, MoveRates* out) {
  BasisMoveRecord& r = c.r;
  const McObj* obj = obj_of(r);
  const McModuloData& m = obj->modulo;
  // The check goes in front of the conversions, so that they see only rates it has accepted. When
  // it returns false, *out is untouched, but some of the record's rates may already be converted.
  if (check_rates(r, c.fb, obj) != 0 || !rate_to_drive(r.Velocity, m, &r.velocity) ||
      !rate_to_drive(r.Acceleration, m, &r.acceleration) ||
      !rate_to_drive(r.Deceleration, m, &r.deceleration)) {
    return false;
  }
  *out = move_rates(obj, r.latched, r.velocity, r.acceleration, r.deceleration,
                    in(kVelocity, c.fb));
  return true;
}

// Both readings must be negative; a standstill or readings of different sign count as positive.
// command_entry() decides by the same rule, and the two must stay alike, since velocity_speeds()
// runs before the direction is resolved there.
bool negative_velocity(const McObj* obj, const MOVIQAXIS_typ* a) {
  return obj->last_act_vel < 0.0f && axis_f32(a, mcAX_ACT_VELOCITY) < 0.0f;
}

// Roles 14..19 of a velocity move: the speed of the move goes with its
// command; the speed limit of the other direction is carried where it must.
void velocity_speeds(Ctx& c, ListBuild& l, const MoveRates& k) {
  // Looks at the direction opposite to the move, because the move's own speed travels in the
  // command. The four ramps are carried in every case.
  const BasisMoveRecord& r = c.r;
  const McObj* obj = l.obj;
  const bool dir2_negative = negative_velocity(obj, r.latched);
  const bool negative = r.direction == 1 || (r.direction == 2 && dir2_negative);
  const bool positive = !negative;
  const float lim_pos = obj->speed_limit_pos;
  const float lim_neg = obj->speed_limit_neg;
  auto shadow_f32 = [&](uint8_t role) { return basis_shadow_of(obj, role); };
  // MC_MoveVelocity touches the opposite speed only when the axis limit is 0 or below what the
  // drive was last given. In a negative move with a positive limit of 500, a shadow of 800 makes
  // 500 go out, while a shadow of 400 adds no entry.
  if (c.fb == mcFB_MOVE_VELOCITY) {
    if (lim_pos == 0.0f && negative) {
      l.role_f32(mcROLE_BASIS_SPEED_POS, 0.0f);
    } else if (lim_pos < shadow_f32(mcROLE_BASIS_SPEED_POS) && negative) {
      l.role_f32(mcROLE_BASIS_SPEED_POS, lim_pos);
    } else if (lim_neg == 0.0f && positive) {
      l.role_f32(mcROLE_BASIS_SPEED_NEG, 0.0f);
    } else if (lim_neg < shadow_f32(mcROLE_BASIS_SPEED_NEG) && positive) {
      l.role_f32(mcROLE_BASIS_SPEED_NEG, lim_neg);
    }
  } else if (negative) {
    // The triggered velocity move carries the opposite speed in every case, as the smaller of its
    // own speed and the limit: a velocity of 2000 with a limit of 1500 sends 1500.
    l.role_f32(mcROLE_BASIS_SPEED_POS, r.velocity < lim_pos ? r.velocity : lim_pos);
  } else {
    l.role_f32(mcROLE_BASIS_SPEED_NEG, r.velocity < lim_neg ? r.velocity : lim_neg);
  }
  l.role_f32(mcROLE_BASIS_ACC_POS, k.a_pos);
  l.role_f32(mcROLE_BASIS_DEC_POS, k.d_pos);
  l.role_f32(mcROLE_BASIS_ACC_NEG, k.a_neg);
  l.role_f32(mcROLE_BASIS_DEC_NEG, k.d_neg);
}

// Roles 14..19 when a coupling ends: only the values the drive must not
// keep above the axis's limits.
void coupling_speeds(ListBuild& l, const MOVIQAXIS_typ* a) {
  McObj* obj = l.obj;
  MoveRates k = axis_rates(a, obj->limit_subst_mode == 1 ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES);
  // A limit of 0 blocks a direction, so it wins over whatever value the axis rates supplied.
  if (obj->speed_limit_pos == 0.0f) k.v_pos = 0.0f;
  if (obj->speed_limit_neg == 0.0f) k.v_neg = 0.0f;
  if (!real_axis(a)) return;
  // The shadow holds the two speeds, then the two accelerations, then the two decelerations,
  // positive before negative. So index 3 is the negative acceleration and index 4 the positive
  // deceleration, and the tests below do not run in index order.
  const float* sh = obj->basis_shadow;
  const MoveRates lim = axis_rates(a, mcAX_LIMIT_VALUES);
  if (obj->speed_limit_pos < sh[0]) l.role_f32(mcROLE_BASIS_SPEED_POS, k.v_pos);
  if (obj->speed_limit_neg < sh[1]) l.role_f32(mcROLE_BASIS_SPEED_NEG, k.v_neg);
  if (sh[2] > lim.a_pos) l.role_f32(mcROLE_BASIS_ACC_POS, k.a_pos);
  if (sh[4] > lim.d_pos) l.role_f32(mcROLE_BASIS_DEC_POS, k.d_pos);
  if (sh[3] > lim.a_neg) l.role_f32(mcROLE_BASIS_ACC_NEG, k.a_neg);
  if (sh[5] > lim.d_neg) l.role_f32(mcROLE_BASIS_DEC_NEG, k.d_neg);
}

// The period offset of an absolute target reached in the direction asked
// for (100..103).
int32_t directed_offset(const BasisMoveRecord& r, const McObj* obj) {
  // Returns the offset which, added to the target, gives the absolute position to command. With
  // period 3600, offset 7200, actual 3500 and target 100 the absolute position is 10700; the
  // shortest way returns 10800, so 10900 is commanded and the axis moves +200.
  const McModuloData& m = obj->modulo;
  const int32_t p = m.period;
  const int32_t actual = m.act_pos_in_period;
  const int32_t offset = m.act_period_offset;
  // Computed in 64 bits so that the difference cannot overflow. The folded value is the distance
  // the shorter way round: 100 - 3500 = -3400 folds to 3600 - 3400 = 200.
  int64_t dist = static_cast<int64_t>(r.target) - actual;
  int64_t folded = dist < 0 ? -dist : dist;
  if (folded > p / 2) folded = p - folded;
  const int32_t near = to_drive_units(obj->tolerance, m.factor, m.half_inv_factor);
  // Within the tolerance the shortest way is taken even when a direction was asked for. An axis at
  // 100 sent positively to 98 with a tolerance of 5 goes back by 2 and does not travel 3598
  // forward.
  if (folded <= near || r.direction == kDirectionShortest) {
    // At exactly half a period both signs lead to a positive move. With period 3600 a distance of
    // -1800 adds a period and gives +1800, and a distance of +1800 keeps the offset.
    if (dist <= -(p / 2)) return wrap_add(offset, p);
    if (dist > p / 2) return wrap_sub(offset, p);
    return offset;
  }
  // A period is added or taken off only when the target lies on the wrong side. Going negative
  // from 100 to 3500 takes off 3600 and moves -200; going positive between the same positions
  // keeps the offset and moves +3400. Directions 102 and 108 end in the default and stay in the
  // current period.
  switch (r.direction) {
    case kDirectionPositive: return actual > r.target ? wrap_add(offset, p) : offset;
    case kDirectionNegative: return actual < r.target ? wrap_sub(offset, p) : offset;
    default: return offset;
  }
}

// The command entry of the move; false when the axis has no ParID for it.
bool command_entry(Ctx& c, ListBuild& l) {
  // Chooses the ParID role and fills the value: the position or speed in the first four bytes, the
  // trigger mode in the fifth. It also stores in the record the target and offset that list_done()
  // publishes once the drive has accepted the list, so nothing in the axis's modulo data changes
  // yet.
  BasisMoveRecord& r = c.r;
  McObj* obj = l.obj;
  const McModuloData& m = obj->modulo;
  uint8_t value[8] = {};
  uint8_t role = 0;
  auto put_i32 = [&](int32_t v) { std::memcpy(value, &v, sizeof v); };
  if (in(kDiscrete, c.fb)) {
    if (c.fb == mcFB_MOVE_ABS_TRIGG || c.fb == mcFB_MOVE_ADD_TRIGG) {
      // The fifth byte is 1 for stop mode 0 and 2 for any other mode. It stays 0 for a move
      // without trigger, so 0 cannot be used for a mode.
      value[4] = r.trigg_stop_mode == 0 ? 1 : 2;
    }
  }
  if (in(kAbsolute, c.fb)) {
    if (m.period != 0 && r.direction < 100) {
      // Below 100 the drive resolves the direction itself: the direction goes out as an entry of
      // its own before the target within the period. The offset stored here is provisional, and
      // wait_read() later sets the final one from what the drive answers.
      l.value(l.par_id(mcROLE_PERIOD_DIRECTION), &r.direction, 1,
              reinterpret_cast<ParShadow*>(&obj->period_dir_shadow));
      r.period_offset = m.act_period_offset;
      role = mcROLE_START_PERIOD_TARGET;
      put_i32(r.target);
    } else if (m.period != 0) {
      r.period_offset = directed_offset(r, obj);
      role = mcROLE_CAM_ABSOLUTE;
      put_i32(wrap_add(r.period_offset, r.target));
    } else {
      r.period_offset = 0;
      role = r.direction >= 100 ? mcROLE_CAM_ABSOLUTE : mcROLE_START_ABSOLUTE;
      put_i32(r.target);
    }
  } else if (in(kAdditive, c.fb)) {
    // A new distance during a discrete move counts from the commanded target, otherwise from the
    // actual position. With target 1000 and the axis at 300, a distance of 500 leads to 1500
    // during the move, but to 800 from standstill.
    const bool running = obj->PLCopenAxisState == mcSTATE_DISCRETE ||
                         obj->PLCopenAxisState == mcSTATE_DISCRETE_2;
    const int32_t base_offset = running ? m.set_period_offset : m.act_period_offset;
    const int32_t base_pos = running ? m.set_pos_in_period : m.act_pos_in_period;
    const int32_t sum = wrap_add(base_pos, r.distance);
    if (m.period != 0) {
      r.target_in_period = reduce_to_period(sum, m.period);
      // Chosen so that offset plus reduced target is again the full sum, which keeps the distance
      // exact over several periods. With period 3600, offset 7200, position 3500 and distance 300
      // the target is 200, the offset 10800, and 11000 is commanded, which is 10700 + 300.
      r.period_offset = wrap_sub(wrap_add(r.distance, wrap_add(base_offset, base_pos)),
                                 r.target_in_period);
    } else {
      r.target_in_period = sum;
      r.period_offset = base_offset;
    }
    role = mcROLE_START_ABSOLUTE;
    put_i32(wrap_add(r.period_offset, r.target_in_period));
  } else if (in(kVelocity, c.fb)) {
    value[4] = c.fb == mcFB_MOVE_VEL_TRIGG ? 1 : 0;
    bool negative = r.direction == 1;
    if (r.direction == 2) {
      // Resolves "current direction" once and overwrites it with 0 or 1. A repeated send, the sign
      // of cmd_vel and the velocity window then all use the same direction, even if the axis has
      // changed its speed since.
      negative = !(obj->last_act_vel >= 0.0f || axis_f32(r.latched, mcAX_ACT_VELOCITY) >= 0.0f);
      r.direction = negative ? 1 : 0;
    }
    role = negative ? mcROLE_START_NEG : mcROLE_START_POS;
    std::memcpy(value, &r.velocity, sizeof r.velocity);
  } else if (c.fb == mcFB_HALT) {
    // MC_Halt has a ParID of its own that takes just the deceleration, four bytes, so it leaves
    // before the common eight-byte command below.
    const uint16_t id = l.par_id(mcROLE_HALT);
    if (id == 0) return false;
    l.command(id, &r.deceleration, sizeof r.deceleration);
    return true;
  } else {
    // This branch is for the coupling ends. They have no target or speed of their own, so the
    // command carries four zero bytes.
    role = mcROLE_START_CURRENT_SPEED;
  }
  const uint16_t id = l.par_id(role);
  if (id == 0) return false;
  const uint8_t length = role == mcROLE_START_CURRENT_SPEED ? 4 : mcMOVE_COMMAND_BYTES;
  l.command(id, value, length);
  return true;
}

// The movement list; false when a command cannot be carried (the list
// would overflow, or the axis has no ParID for the command).
bool build_list(Ctx& c, ListBuild& l, const MoveRates& k) {
  // The command is appended last, after the speeds, ramps and trigger it relies on. MC_Halt
  // belongs to none of the classes, so its list holds the halt command alone, preceded by the
  // torque control entries if there are any.
  BasisMoveRecord& r = c.r;
  McObj* obj = l.obj;
  const MOVIQAXIS_typ* a = r.latched;
  if (obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL) {
    // Leaving torque control first.
    leave_torque_control(l, a, r.deceleration);
  }
  if (in(kCoupling, c.fb)) {
    coupling_speeds(l, a);
  } else if (in(kVelocity, c.fb)) {
    velocity_speeds(c, l, k);
  } else if (in(kDiscrete, c.fb)) {
    move_speeds(l, k);
  }
  if (in(kTriggerStop, c.fb)) {
    uint8_t v[5];
    std::memcpy(v, &r.rest_distance, sizeof r.rest_distance);
    // Source and edge share one byte. Since the sources are 20 and 22 and the edge is 0 or 1, the
    // sums 20 to 23 are distinct; a source of 21 would make them ambiguous.
    v[4] = static_cast<uint8_t>(r.trigger[0] + r.trigger[1]);
    l.value(kParStopAfterTrigger, v, sizeof v,
            reinterpret_cast<ParShadow*>(obj->stop_trigger_shadow));
  }
  if (!command_entry(c, l)) return false;
  // The single additions above are not tested one by one, so overflow is looked at once, after the
  // last entry.
  return !l.full;
}

// Used twice: command() notes the state as pending when it sends, and list_done() enters it once
// the list is done. The two must agree, hence the one function.
uint16_t pending_state_of(uint16_t fb) {
  if (in(kContinuous, fb)) return mcSTATE_CONTINUOUS;
  return fb == mcFB_HALT ? mcSTATE_HALT : mcSTATE_DISCRETE;
}

// Everything up to the accepted send can be repeated: each wait leaves the state at mcBM_COMMAND
// with both locks free, so the next call checks the axis and converts the rates anew. Only a
// successful send moves on to mcBM_LIST_RESULT, and it leaves the list reserved.
McStep command(Ctx& c) {
  BasisMoveRecord& r = c.r;
  r.Busy = 1;
  // A second edge before the command went out returns to idle, so that the new inputs pass
  // check_inputs() and are not mixed with the latched ones.
  if (fresh_edge(r)) {
    r.state = mcBM_IDLE;
    return McStep::kNext;
  }
  McCheckSingle q{};
  q.latched = r.latched;
  q.axis = r.Axis;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP | mcCHK_CONTROLLER_ON | mcCHK_HOMED;
  switch (block_admit(c.f, q)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused:
      mark_owner_failure(c);
      return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  MOVIQAXIS_typ* a = r.latched;
  McObj* obj = obj_of(r);
  if (real_axis(a) && obj->enabled == 0) return fail_early(c, mcERR_MOVE_NOT_ALLOWED);
  const uint16_t s = obj->PLCopenAxisState;
  // The state was admitted in start(), but calls may have passed since. A stop or a switched-off
  // controller in between counts as an abort, not as a wrong start.
  if (s == mcSTATE_DISABLED || s == 768 || s == mcSTATE_STOPPING) return abort_move(c);
  if (s == mcSTATE_ERRORSTOP) return fail_early(c, errorstop_error(c.fb));
  // The coupling may have ended while the block waited for the list. For these FBs abort_move()
  // turns that into mcERR_AXIS_LOST.
  if ((c.fb == mcFB_GEAR_OUT && s != 2049) || (c.fb == mcFB_CAM_OUT && s != 2050)) {
    return abort_move(c);
  }
  MoveRates k{};
  // MC_Halt needs its deceleration alone, so convert() is skipped and k stays zero; build_list()
  // does not read k for it, nor for the coupling ends.
  if (c.fb == mcFB_HALT) {
    if (!rate_to_drive(r.Deceleration, obj->modulo, &r.deceleration)) {
      return fail_early(c, mcERR_INVALID_INPUT);
    }
    CopyDecelLimit(a, &r.deceleration);
  } else if (!in(kCoupling, c.fb) && !convert(c, &k)) {
    return fail_early(c, mcERR_INVALID_INPUT);
  }
  // The list is reserved before the object is locked, and both are given back in the reverse order
  // on each way out. Giving up and retrying in the next call, instead of blocking here, keeps the
  // cycle from being held up by another block.
  if (!par_list_free(obj)) return McStep::kWait;
  if (lockMcObjParArray(obj, &r.token) == 0) return McStep::kWait;
  if (lockMcObj(obj) == 0) {
    release_list(c);
    return McStep::kWait;
  }
  ListBuild l{obj};
  if (!build_list(c, l, k)) {
    unlockMcObj(obj);
    release_list(c);
    return fail_early(c, mcERR_INVALID_INPUT);
  }
  // The object lock stays taken from the send to the bookkeeping of the
  // accepted command, so that no other block sees the axis in between.
  const uint16_t result =
      send_par_list(a, obj, l.count, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, 0, c.fb);
  // The send was not taken, so both locks go back and the state stays. The next call builds the
  // list again, and an additive move then starts from the position valid at that time.
  if (result != 0) {
    unlockMcObj(obj);
    release_list(c);
    return McStep::kWait;
  }
  obj->pending_state = pending_state_of(c.fb);
  obj->last_cmd_fb = c.fb;
  // The counter gives each command a number of its own. owner_lost() compares it later, so that
  // two instances of the same FB on one axis can be told apart.
  ++obj->cmd_counter;
  r.counter_before = r.counter;
  r.counter = obj->cmd_counter;
  r.state = mcBM_LIST_RESULT;
  unlockMcObj(obj);
  return McStep::kWait;
}

// ---- states 2..6 ----

McAdmit axis_unchanged(Ctx& c) {
  // Asks only whether the Axis input still names the latched axis. Controller and homing, which
  // command() asks for, are not checked again once the command is out.
  McCheckSingle q{};
  q.latched = c.r.latched;
  q.axis = c.r.Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  return block_admit(c.f, q);
}

// Runs under the object lock taken in list_result(). It turns the values prepared by
// command_entry() into the axis's set position and command values, then makes this block the owner
// of the axis.
McStep list_done(Ctx& c, McObj* obj) {
  BasisMoveRecord& r = c.r;
  McModuloData& m = obj->modulo;
  const float inv = m.inv_factor;
  r.state = mcBM_MONITOR;
  if (in(kAbsolute, c.fb)) {
    if (m.period == 0) {
      release_list(c);
      m.set_period_offset = r.period_offset;
      m.set_pos_in_period = r.target;
      obj->cmd_pos = static_cast<float>(r.target) * inv;
    } else {
      // The list stays reserved through the read states; wait_read() releases it when the answer
      // is there. Ending these states in another way has to give the token back too.
      r.state = mcBM_READ_TARGET;  // the drive decides the final period offset
    }
  } else {
    release_list(c);
  }
  if (in(kAdditive, c.fb)) {
    m.set_period_offset = r.period_offset;
    m.set_pos_in_period = r.target_in_period;
    obj->cmd_pos = static_cast<float>(r.target_in_period) * inv;
  } else if (in(kVelocity, c.fb)) {
    // The drive took the speed over with the command.
    basis_shadow_of(obj, r.direction == 0 ? mcROLE_BASIS_SPEED_POS : mcROLE_BASIS_SPEED_NEG) = r.velocity;
  }
  if (c.fb == mcFB_HALT) {
    obj->cmd_vel = 0.0f;
  } else {
    const float v = r.velocity * inv;
    // r.velocity has no sign, so the direction resolved in command_entry() supplies it: 2000
    // units/s with direction 1 and an inverse factor of 0.001 shows as -2.0.
    obj->cmd_vel = in(kVelocity, c.fb) && r.direction != 0 ? -v : v;
  }
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_ERRORSTOP) return block_fail(c.f, mcERR_DRIVE_ERRORSTOP);
  // During a stop the axis state and the owner are left alone. The block still goes on to
  // monitor(), where its counter does not match the owner's and the move ends as aborted.
  if (s != mcSTATE_STOPPING) {
    obj->PLCopenAxisState = pending_state_of(c.fb);
    obj->owner_failure = 0;
    obj->owner_counter = r.counter;
    obj->owner_fb = c.fb;
  }
  // A velocity move and the end of a coupling are monitored in this call.
  return in(kContinuous, c.fb) ? McStep::kNext : McStep::kWait;
}

// A failed list ends the other blocks with an error, but MC_Halt goes on: it enters the halt
// state, takes the axis and waits in monitor() for the movement to end.
McStep list_failed(Ctx& c, McObj* obj) {
  BasisMoveRecord& r = c.r;
  release_list(c);
  if (c.fb == mcFB_HALT) {
    obj->cmd_vel = 0.0f;
    const uint16_t s = obj->PLCopenAxisState;
    // A stop or an error stop ranks above the halt, so neither the state nor the owner is
    // overwritten then.
    if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
      obj->PLCopenAxisState = mcSTATE_HALT;
      obj->owner_fb = mcFB_HALT;
      obj->owner_counter = r.counter;
    }
    r.state = mcBM_MONITOR;
    return McStep::kNext;
  }
  if (obj->owner_counter == r.counter_before) obj->owner_failure = 1;
  return block_fail(c.f, mcERR_INVALID_INPUT);
}

// While none of the three result flags is set, the block waits. Done is tested first, then error;
// a refused list means that the movement was overtaken, and it ends as CommandAborted and not as
// an error.
McStep list_result(Ctx& c) {
  BasisMoveRecord& r = c.r;
  r.Busy = 1;
  switch (axis_unchanged(c)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  McObj* obj = obj_of(r);
  if (lockMcObj(obj) == 0) return McStep::kWait;
  const ParList& list = obj->par_list;
  McStep step = McStep::kWait;
  if (list.done != 0) {
    step = list_done(c, obj);
  } else if (list.error != 0) {
    step = list_failed(c, obj);
  } else if (list.refused != 0) {
    release_list(c);
    step = abort_move(c);
  }
  unlockMcObj(obj);
  return step;
}

McStep read_target(Ctx& c) {
  BasisMoveRecord& r = c.r;
  r.Busy = 1;
  if (fresh_edge(r)) {
    // Here, unlike in watch(), the list is still reserved, so it must be released before the block
    // starts again; otherwise the new command would find the list occupied by its own block.
    release_list(c);
    r.state = mcBM_IDLE;
    return McStep::kNext;
  }
  switch (axis_unchanged(c)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  McObj* obj = obj_of(r);
  if (lockMcObj(obj) == 0) return McStep::kWait;
  const uint16_t result =
      request_par_id_read(r.latched, obj, obj->par_id_table[mcROLE_ABSOLUTE_TARGET], c.fb);
  unlockMcObj(obj);
  // The read request was not taken. The state stays, and the next call asks again.
  if (result != 0) return McStep::kWait;
  r.state = mcBM_WAIT_READ;
  return McStep::kWait;
}

McStep wait_read(Ctx& c) {
  BasisMoveRecord& r = c.r;
  r.Busy = 1;
  McObj* obj = obj_of(r);
  const MOVIQAXIS_typ* a = r.latched;
  // The axis has one read request that other readers use as well. Until it carries this block's
  // ParID, the status and the read area belong to somebody else's read.
  if (a->request.par_id != obj->par_id_table[mcROLE_ABSOLUTE_TARGET]) return McStep::kWait;
  // A read the manager answers as failed would otherwise hold the list for
  // ever.
  if (a->request.status == kReadFailed) return block_fail(c.f, mcERR_INVALID_INPUT);
  if (!par_id_read_answered(a)) return McStep::kWait;
  McModuloData& m = obj->modulo;
  int32_t absolute = 0;
  std::memcpy(&absolute, obj->read_area, sizeof absolute);
  // Splits the drive's absolute target into the position in the period and the offset. With period
  // 3600 an answer of 10900 gives 100 and 10800. The two must always add up to the answer, as
  // later additive moves start from them.
  r.target_in_period = reduce_to_period(absolute, m.period);
  m.set_pos_in_period = r.target_in_period;
  m.set_period_offset = wrap_sub(absolute, r.target_in_period);
  obj->cmd_pos = static_cast<float>(r.target_in_period) * m.inv_factor;
  release_list(c);
  r.state = mcBM_MONITOR;
  return McStep::kNext;
}

// The FB number alone would miss a second instance of the same block, and an owner_fb of 0 shows
// that the movement was already closed.
bool owner_lost(const Ctx& c, const McObj* obj) {
  return obj->owner_fb != c.fb || obj->owner_counter != c.r.counter;
}

// The actual velocity has a sign and r.velocity has none, so the window is mirrored for the
// negative direction: for 1000 it reaches from 999.5 to 1000.5, or from -1000.5 to -999.5.
bool at_velocity(const BasisMoveRecord& r, const McObj* obj) {
  const float v = r.velocity;
  const float w = v * kWindowFactor > kWindowMin ? v * kWindowFactor : kWindowMin;
  const float actual = axis_f32(r.latched, mcAX_ACT_VELOCITY);
  const bool positive = r.direction == 0 || (r.direction == 2 && obj->last_act_vel > 0.0f);
  if (positive) return actual >= v - w && actual <= v + w;
  return actual >= -(v + w) && actual <= -(v - w);
}

// Called by watch() with the object locked. Ownership is tested before anything else, because the
// axis state and the in-position signal describe the owner's movement and say nothing about this
// block once another has taken over.
McStep monitor(Ctx& c, McObj* obj) {
  BasisMoveRecord& r = c.r;
  const MOVIQAXIS_typ* a = r.latched;
  if (owner_lost(c, obj)) {
    if (in(kCoupling, c.fb)) return block_fail(c.f, mcERR_AXIS_LOST);
    return abort_move(c);
  }
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    // Setting the owner to 0 closes the movement, so that no block counts as owner any more; each
    // normal end below does the same.
    obj->owner_fb = 0;
    return block_fail(c.f, in(kContinuous, c.fb) ? mcERR_CONTINUOUS_MOVE : mcERR_DISCRETE_MOVE);
  }
  if (c.fb == mcFB_MOVE_VELOCITY) {
    if (!at_velocity(r, obj)) return McStep::kWait;
    r.InVelocity = 1;
    r.in_velocity = 1;
    // MC_MoveVelocity does not finish on reaching its speed. It changes state and goes on watching
    // for another owner or an error stop.
    r.state = mcBM_AT_VELOCITY;
    return McStep::kWait;
  }
  // The coupling end is complete as soon as the drive has taken the command. The axis keeps
  // running at its speed, so the continuous state set by list_done() stays and only the ownership
  // is given up.
  if (in(kCoupling, c.fb)) {
    obj->owner_fb = 0;
    return finish_move(c);
  }
  if (c.fb == mcFB_HALT) {
    if (a->move_subject != 0) return McStep::kWait;
    // Only a state that is still "halt" is replaced, so that a state entered meanwhile survives. A
    // real axis with its controller off ends as disabled; other axis types go to standstill
    // whatever ctrl_on says.
    if (obj->PLCopenAxisState == mcSTATE_HALT) {
      obj->PLCopenAxisState =
          a->ctrl_on != 0 || !real_axis(a) ? mcSTATE_STANDSTILL : mcSTATE_DISABLED;
    }
    // The halt had no target, so the command position is set to where the axis came to rest.
    obj->cmd_pos = obj->modulo.act_user_pos;
    obj->owner_fb = 0;
    return finish_move(c);
  }
  // Reached by the discrete moves and by the triggered velocity move, which also ends at a
  // position. The movement must be over and the axis in position; a finished movement alone is not
  // enough.
  if (a->move_subject != 0 || a->in_position != 1) return McStep::kWait;
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_DISCRETE || s == mcSTATE_DISCRETE_2 || s == mcSTATE_CONTINUOUS ||
      s == mcSTATE_CONTINUOUS_2) {
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  obj->cmd_vel = 0.0f;
  obj->owner_fb = 0;
  return finish_move(c);
}

McStep at_velocity_state(Ctx& c, McObj* obj) {
  BasisMoveRecord& r = c.r;
  if (owner_lost(c, obj)) return abort_move(c);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    obj->owner_fb = 0;
    return block_fail(c.f, mcERR_CONTINUOUS_MOVE);
  }
  // InVelocity follows Execute here: it drops when Execute is taken away, while the block stays
  // Busy and keeps watching the axis.
  r.InVelocity = r.Execute;
  r.in_velocity = r.Execute;
  return McStep::kWait;
}

// The common shell of both watching states. It takes and frees the object lock around the body, so
// a body may return at any point but must not unlock the object itself.
McStep watch(Ctx& c, McStep (*body)(Ctx&, McObj*)) {
  BasisMoveRecord& r = c.r;
  r.Busy = 1;
  switch (axis_unchanged(c)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  // BasisMove() already resets a block that begins the call in mcBM_MONITOR. This test is for
  // mcBM_AT_VELOCITY and for a monitor state entered during the call.
  if (fresh_edge(r)) {
    r.state = mcBM_IDLE;
    return McStep::kNext;
  }
  McObj* obj = obj_of(r);
  if (lockMcObj(obj) == 0) return McStep::kWait;
  const McStep s = body(c, obj);
  unlockMcObj(obj);
  return s;
}

// The usual way is command, list result, monitor. An absolute move on an axis with a period passes
// through the two read states in between, and MC_MoveVelocity goes on to mcBM_AT_VELOCITY. The
// instance is the Ctx that BasisMove() hands to the frame.
McStep step(McBlockFrame& f, void* instance) {
  Ctx& c = *static_cast<Ctx*>(instance);
  (void)f;
  switch (c.r.state) {
    case mcBM_COMMAND: return command(c);
    case mcBM_LIST_RESULT: return list_result(c);
    case mcBM_READ_TARGET: return read_target(c);
    case mcBM_WAIT_READ: return wait_read(c);
    case mcBM_MONITOR: return watch(c, monitor);
    case mcBM_AT_VELOCITY: return watch(c, at_velocity_state);
    default:
      // A state the engine never sets: the block starts again from idle.
      release_list(c);
      c.r.state = mcBM_IDLE;
      return McStep::kWait;
  }
}

constexpr McBlockOps kOps{start, step};

}  // namespace


// One call per cycle and instance. The record holds everything that lasts between calls; the frame
// and the Ctx only refer to it and live for this call. A null record is ignored.
void BasisMove(BasisMoveRecord* r, uint16_t fb) {
  if (r == nullptr) return;
  // A new command restarts a block that monitors its movement.
  if (fresh_edge(*r)) r->edge = 1;
  // Looks at the latch and not at the edge itself, so that an edge still latched from an earlier
  // call, when the list was under way, also restarts the block once it monitors.
  if (r->edge != 0 && r->state == mcBM_MONITOR) r->state = mcBM_IDLE;
  McBlockFrame f;
  f.fb_number = fb;
  f.finished_state = mcBM_FINISHED;
  f.axis = r->Axis;
  f.trigger = r->Execute;
  f.latched = &r->latched;
  f.state = &r->state;
  f.prev_trigger = &r->prev_execute;
  f.edge_latch = &r->edge;
  f.error_id = &r->ErrorID;
  f.error = &r->Error;
  f.error_id_copy = &r->error_id;
  f.error_copy = &r->error;
  const bool velocity = fb == mcFB_MOVE_VELOCITY;
  // MC_MoveVelocity has no Done output, so the frame works on InVelocity in its place, both for
  // the output and for the internal copy.
  f.done = velocity ? &r->InVelocity : &r->Done;
  f.done_copy = velocity ? &r->in_velocity : &r->done;
  f.busy = &r->Busy;
  f.aborted = &r->CommandAborted;
  f.aborted_copy = &r->aborted;
  f.par_list_token = &r->token;
  Ctx c{*r, fb, f};
  run_block_frame(f, kOps, &c);
}

}  // namespace mc

// ---- the wrappers ----

namespace {

using mc::FieldCopy;
using mc::widths_match;

#define MC_KEEP(T, name) MC_KEEP_FIELD(T, BasisMoveRecord, name)

// Tests Done and InVelocity together so that one function serves all the wrappers, whichever of
// the two outputs their block has.
bool quiet(const BasisMoveRecord& r) {
  return r.Execute == 0 && r.Done == 0 && r.InVelocity == 0 && r.Busy == 0 &&
         r.CommandAborted == 0 && r.Error == 0;
}

// The instance comes in as void*, so the compiler cannot check that it fits the map. Each caller
// has to pass the table made for its own type, together with the matching FB number.
void run_wrapper(void* instance, std::span<const FieldCopy> map, uint16_t fb) {
  mc::run_engine_wrapper<BasisMoveRecord>(instance, map, quiet, mc::BasisMove, fb);
}

using Abs = MC_MoveAbsolute_typ;
// Pairs the fields of the instance with those of the same name in the engine's record. Besides
// inputs and outputs it names the internal values that span several calls, such as state, token
// and counter; a new record field that must last needs an entry in the table of each block that
// uses it.
constexpr FieldCopy kMoveAbsolute[] = {
    MC_KEEP(Abs, Axis),         MC_KEEP(Abs, Position),     MC_KEEP(Abs, Velocity),
    MC_KEEP(Abs, Acceleration), MC_KEEP(Abs, Deceleration), MC_KEEP(Abs, Direction),
    MC_KEEP(Abs, ErrorID),      MC_KEEP(Abs, latched),      MC_KEEP(Abs, direction),
    MC_KEEP(Abs, token),        MC_KEEP(Abs, target),       MC_KEEP(Abs, velocity),
    MC_KEEP(Abs, acceleration), MC_KEEP(Abs, deceleration), MC_KEEP(Abs, state),
    MC_KEEP(Abs, period_offset), MC_KEEP(Abs, error_id),    MC_KEEP(Abs, counter),
    MC_KEEP(Abs, counter_before), MC_KEEP(Abs, Execute),    MC_KEEP(Abs, Done),
    MC_KEEP(Abs, Busy),         MC_KEEP(Abs, CommandAborted), MC_KEEP(Abs, Error),
    MC_KEEP(Abs, prev_execute), MC_KEEP(Abs, edge),         MC_KEEP(Abs, done),
    MC_KEEP(Abs, aborted),      MC_KEEP(Abs, error)};
// Stops the build when a listed field has different widths in the two types, which a copy by table
// would not notice at run time.
static_assert(widths_match(kMoveAbsolute));

using Add = MC_MoveAdditive_typ;
constexpr FieldCopy kMoveAdditive[] = {
    MC_KEEP(Add, Axis),         MC_KEEP(Add, Distance),     MC_KEEP(Add, Velocity),
    MC_KEEP(Add, Acceleration), MC_KEEP(Add, Deceleration), MC_KEEP(Add, ErrorID),
    MC_KEEP(Add, latched),      MC_KEEP(Add, distance),     MC_KEEP(Add, velocity),
    MC_KEEP(Add, acceleration), MC_KEEP(Add, deceleration), MC_KEEP(Add, target_in_period),
    MC_KEEP(Add, period_offset), MC_KEEP(Add, error_id),    MC_KEEP(Add, state),
    MC_KEEP(Add, token),        MC_KEEP(Add, counter),      MC_KEEP(Add, counter_before),
    MC_KEEP(Add, Execute),      MC_KEEP(Add, Done),         MC_KEEP(Add, Busy),
    MC_KEEP(Add, CommandAborted), MC_KEEP(Add, Error),      MC_KEEP(Add, prev_execute),
    MC_KEEP(Add, edge),         MC_KEEP(Add, done),         MC_KEEP(Add, aborted),
    MC_KEEP(Add, error)};
static_assert(widths_match(kMoveAdditive));

using Vel = MC_MoveVelocity_typ;
// Carries direction because command_entry() overwrites it with the resolved value, which
// at_velocity() needs in later calls.
constexpr FieldCopy kMoveVelocity[] = {
    MC_KEEP(Vel, Axis),         MC_KEEP(Vel, Velocity),     MC_KEEP(Vel, Acceleration),
    MC_KEEP(Vel, Deceleration), MC_KEEP(Vel, Direction),    MC_KEEP(Vel, ErrorID),
    MC_KEEP(Vel, latched),      MC_KEEP(Vel, velocity),     MC_KEEP(Vel, acceleration),
    MC_KEEP(Vel, deceleration), MC_KEEP(Vel, direction),    MC_KEEP(Vel, token),
    MC_KEEP(Vel, error_id),     MC_KEEP(Vel, state),        MC_KEEP(Vel, counter),
    MC_KEEP(Vel, Execute),      MC_KEEP(Vel, InVelocity),   MC_KEEP(Vel, Busy),
    MC_KEEP(Vel, CommandAborted), MC_KEEP(Vel, Error),      MC_KEEP(Vel, prev_execute),
    MC_KEEP(Vel, edge),         MC_KEEP(Vel, in_velocity),  MC_KEEP(Vel, aborted),
    MC_KEEP(Vel, error)};
static_assert(widths_match(kMoveVelocity));

using Halt = MC_Halt_typ;
// MC_Halt has no velocity or acceleration, in line with command(), which converts only its
// deceleration.
constexpr FieldCopy kHalt[] = {
    MC_KEEP(Halt, Axis),      MC_KEEP(Halt, Deceleration), MC_KEEP(Halt, ErrorID),
    MC_KEEP(Halt, latched),   MC_KEEP(Halt, deceleration), MC_KEEP(Halt, error_id),
    MC_KEEP(Halt, state),     MC_KEEP(Halt, counter),      MC_KEEP(Halt, token),
    MC_KEEP(Halt, Execute),   MC_KEEP(Halt, Done),         MC_KEEP(Halt, Busy),
    MC_KEEP(Halt, CommandAborted), MC_KEEP(Halt, Error),   MC_KEEP(Halt, prev_execute),
    MC_KEEP(Halt, edge),      MC_KEEP(Halt, done),         MC_KEEP(Halt, aborted),
    MC_KEEP(Halt, error)};
static_assert(widths_match(kHalt));

using AbsT = MC_ZK_MoveAbsoluteTriggStop_typ;
// The trigger, the rest distance and the stop mode are latched at the start but used when the list
// is built, possibly some calls later, so their internal copies are in the table as well as the
// inputs.
constexpr FieldCopy kMoveAbsoluteTriggStop[] = {
    MC_KEEP(AbsT, Axis),          MC_KEEP(AbsT, TriggerInput),  MC_KEEP(AbsT, Position),
    MC_KEEP(AbsT, Velocity),      MC_KEEP(AbsT, Acceleration),  MC_KEEP(AbsT, Deceleration),
    MC_KEEP(AbsT, Direction),     MC_KEEP(AbsT, RestDistance),  MC_KEEP(AbsT, ErrorID),
    MC_KEEP(AbsT, latched),       MC_KEEP(AbsT, target),        MC_KEEP(AbsT, velocity),
    MC_KEEP(AbsT, acceleration),  MC_KEEP(AbsT, deceleration),  MC_KEEP(AbsT, rest_distance),
    MC_KEEP(AbsT, trigger),       MC_KEEP(AbsT, direction),     MC_KEEP(AbsT, error_id),
    MC_KEEP(AbsT, period_offset), MC_KEEP(AbsT, state),         MC_KEEP(AbsT, token),
    MC_KEEP(AbsT, counter),       MC_KEEP(AbsT, counter_before), MC_KEEP(AbsT, Execute),
    MC_KEEP(AbsT, TriggStopMode), MC_KEEP(AbsT, Done),          MC_KEEP(AbsT, Busy),
    MC_KEEP(AbsT, CommandAborted), MC_KEEP(AbsT, Error),        MC_KEEP(AbsT, trigg_stop_mode),
    MC_KEEP(AbsT, prev_execute),  MC_KEEP(AbsT, edge),          MC_KEEP(AbsT, done),
    MC_KEEP(AbsT, aborted),       MC_KEEP(AbsT, error)};
static_assert(widths_match(kMoveAbsoluteTriggStop));

using AddT = MC_ZK_MoveAdditiveTriggStop_typ;
constexpr FieldCopy kMoveAdditiveTriggStop[] = {
    MC_KEEP(AddT, Axis),          MC_KEEP(AddT, TriggerInput),  MC_KEEP(AddT, Distance),
    MC_KEEP(AddT, Velocity),      MC_KEEP(AddT, Acceleration),  MC_KEEP(AddT, Deceleration),
    MC_KEEP(AddT, RestDistance),  MC_KEEP(AddT, ErrorID),       MC_KEEP(AddT, latched),
    MC_KEEP(AddT, distance),      MC_KEEP(AddT, velocity),      MC_KEEP(AddT, acceleration),
    MC_KEEP(AddT, deceleration),  MC_KEEP(AddT, rest_distance), MC_KEEP(AddT, trigger),
    MC_KEEP(AddT, error_id),      MC_KEEP(AddT, state),         MC_KEEP(AddT, period_offset),
    MC_KEEP(AddT, target_in_period), MC_KEEP(AddT, token),      MC_KEEP(AddT, counter),
    MC_KEEP(AddT, counter_before), MC_KEEP(AddT, Execute),      MC_KEEP(AddT, TriggStopMode),
    MC_KEEP(AddT, Done),          MC_KEEP(AddT, Busy),          MC_KEEP(AddT, CommandAborted),
    MC_KEEP(AddT, Error),         MC_KEEP(AddT, trigg_stop_mode), MC_KEEP(AddT, prev_execute),
    MC_KEEP(AddT, edge),          MC_KEEP(AddT, done),          MC_KEEP(AddT, aborted),
    MC_KEEP(AddT, error)};
static_assert(widths_match(kMoveAdditiveTriggStop));

using VelT = MC_ZK_MoveVelocityTriggStop_typ;
// Lists Done and not InVelocity, since this move ends in position like a discrete one. It has no
// stop mode: its command carries a fixed 1 in the fifth byte.
constexpr FieldCopy kMoveVelocityTriggStop[] = {
    MC_KEEP(VelT, Axis),          MC_KEEP(VelT, TriggerInput),  MC_KEEP(VelT, Velocity),
    MC_KEEP(VelT, Acceleration),  MC_KEEP(VelT, Deceleration),  MC_KEEP(VelT, Direction),
    MC_KEEP(VelT, RestDistance),  MC_KEEP(VelT, ErrorID),       MC_KEEP(VelT, latched),
    MC_KEEP(VelT, velocity),      MC_KEEP(VelT, acceleration),  MC_KEEP(VelT, deceleration),
    MC_KEEP(VelT, direction),     MC_KEEP(VelT, error_id),      MC_KEEP(VelT, trigger),
    MC_KEEP(VelT, state),         MC_KEEP(VelT, rest_distance), MC_KEEP(VelT, token),
    MC_KEEP(VelT, counter),       MC_KEEP(VelT, counter_before), MC_KEEP(VelT, Execute),
    MC_KEEP(VelT, Done),          MC_KEEP(VelT, Busy),          MC_KEEP(VelT, CommandAborted),
    MC_KEEP(VelT, Error),         MC_KEEP(VelT, prev_execute),  MC_KEEP(VelT, edge),
    MC_KEEP(VelT, done),          MC_KEEP(VelT, aborted),       MC_KEEP(VelT, error)};
static_assert(widths_match(kMoveVelocityTriggStop));

#undef MC_KEEP

}  // namespace

// These entry points have C linkage, so their names are exported unmangled and must stay exactly
// as the callers know them.
extern "C" void MC_MoveAbsolute(MC_MoveAbsolute_typ* p) {
  run_wrapper(p, kMoveAbsolute, mc::mcFB_MOVE_ABSOLUTE);
}
extern "C" void MC_MoveAdditive(MC_MoveAdditive_typ* p) {
  run_wrapper(p, kMoveAdditive, mc::mcFB_MOVE_ADDITIVE);
}
extern "C" void MC_MoveVelocity(MC_MoveVelocity_typ* p) {
  run_wrapper(p, kMoveVelocity, mc::mcFB_MOVE_VELOCITY);
}
extern "C" void MC_Halt(MC_Halt_typ* p) { run_wrapper(p, kHalt, mc::mcFB_HALT); }
extern "C" void MC_ZK_MoveAbsoluteTriggStop(MC_ZK_MoveAbsoluteTriggStop_typ* p) {
  run_wrapper(p, kMoveAbsoluteTriggStop, mc::mcFB_MOVE_ABS_TRIGG);
}
extern "C" void MC_ZK_MoveAdditiveTriggStop(MC_ZK_MoveAdditiveTriggStop_typ* p) {
  run_wrapper(p, kMoveAdditiveTriggStop, mc::mcFB_MOVE_ADD_TRIGG);
}
extern "C" void MC_ZK_MoveVelocityTriggStop(MC_ZK_MoveVelocityTriggStop_typ* p) {
  run_wrapper(p, kMoveVelocityTriggStop, mc::mcFB_MOVE_VEL_TRIGG);
}
