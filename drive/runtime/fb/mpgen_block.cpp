// The master position generator block (see mpgen_block.h).
//
// Plans are f32 polynomials of plan time x: the three-phase minimum-time
// plan (accelerate, constant speed, decelerate) of modes 1, 2 and 5, the
// seven-phase jerk-limited plan of mode 3. Mode 1's plan time is the drive's
// time, the master-dependent modes' the master's travel times the
// reciprocal of the maximum master speed. The output is the plan's base
// position plus the plan value, its integer part kept as an integer.
#include "drive/runtime/fb/mpgen_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

inline constexpr unsigned kMpgenParameters = 19;

enum MpgenPar : unsigned {
  kMpMode = 0,
  kMpTarget = 1,
  kMpOutI4 = 2,
  kMpOutFrac = 3,
  kMpOutR4 = 4,
  kMpStatus = 5,
  kMpMasterParId = 6,
  kMpMasterSpeedMax = 7,  // units/s of the master
  kMpSpeedMax = 8,        // units/s
  kMpAccMax = 9,          // units/s^2
  kMpMasterDistance = 10,
  kMpTargetParId = 11,
  kMpTargetSpeed = 12,
  kMpTargetSpeedParId = 13,
  kMpErrorCount = 14,
  kMpMasterStart = 15,
  kMpInterval = 16,
  kMpZoneStart = 17,  // s1, master units within the interval
  kMpZoneEnd = 18,    // s2
};

enum MpgenMode : uint32_t {
  kMpOff = 0,
  kMpTime = 1,
  kMpMasterMinTime = 2,
  kMpMasterJerk = 3,
  kMpSpeed = 4,
  kMpZone = 5,
};

enum MpgenStatus : uint32_t {
  kMpStOff = 0,
  kMpStAtTarget = 1,  // speed mode: standing
  kMpStMoving = 2,
  kMpStConstSpeed = 3,
  kMpStPending = 4,  // zone mode: a distance waits for a zone
};

constexpr float kEps = 1.1920929e-7f;
constexpr float kR4Max = std::numeric_limits<float>::max();
constexpr float kZoneMax = 2147483648.0f;
constexpr int32_t kDistanceMax = 2147483646;
constexpr int32_t kDefaultInterval = 0x3FFFFFFF;

// One phase of the three-phase plan: y = c0 + (c1 + c2 t) t, t from the
// phase's start.
struct Poly2 {
  float c0, c1, c2;
};
static_assert(sizeof(Poly2) == 12);

// One phase of the seven-phase plan: y = c0 + t (c1 + t (c2 + c3 t)), t from
// the phase's start, and the plan time at which the phase ends.
struct Poly3 {
  float c0, c1, c2, c3;
  float end;
};
static_assert(sizeof(Poly3) == 20);

struct MpgenBlock {
  uint32_t par[kMpgenParameters];
  CycFctEl el;
  float inv_master_speed;
  float inv_speed;
  float inv_acc;
  float time_factor;  // master-time factor of the running plan
  float v_cycle;      // speed mode: speed per cycle, units
  float v_inc;        // its increment per cycle
  uint32_t counter;   // cycles of the running plan or ramp
  uint32_t limited;   // zone mode: the plan covers part of the distance
  float ramp_time;    // speed mode: s
  int32_t base_int;   // the position the plan starts from
  float base_frac;
  int32_t ref_int;  // master reference
  float ref_frac;
  IntFloSource master;
  I4Source target;
  const float* target_speed;
  Poly2 p2[3];
  float p2_b1;  // end of phase 1 of the three-phase plan
  float p2_b2;  // end of phase 2
  float end_time;
  Poly3 p3[7];
  float zone_dist;    // distance of the running zone plan
  float zone_start;   // master position (within the interval) it started at
  float last_master;  // master position within the interval, last cycle
  int32_t plan_target;
};
static_assert(offsetof(MpgenBlock, el) == 4 * kMpgenParameters);
static_assert(sizeof(MpgenBlock) <= 0x7FF);

MpgenBlock* mp_of(ParIdWrRec* rec) { return static_cast<MpgenBlock*>(rec->fb_instance); }
float par_f32(const MpgenBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
void put_f32(MpgenBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }
int32_t par_i32(const MpgenBlock* b, unsigned p) { return static_cast<int32_t>(b->par[p]); }
uint32_t status(const MpgenBlock* b) { return b->par[kMpStatus]; }
void set_status(MpgenBlock* b, uint32_t s) { b->par[kMpStatus] = s; }

// The largest speed that one drive cycle can carry in a position's integer
// part: 2^31 / TC.
float speed_limit() { return kZoneMax * inv_tc_cycle_time; }

int32_t out_int(const MpgenBlock* b) { return par_i32(b, kMpOutI4); }
float out_frac(const MpgenBlock* b) { return par_f32(b, kMpOutFrac); }

// The output as integer part `i` plus `s` (any size): whole units of `s`
// move into the integer part.
void put_output(MpgenBlock* b, int32_t i, float s) {
  const int32_t whole = f32_to_i32_sat(s);
  const int32_t oi = i32_wrap_add(i, whole);
  b->par[kMpOutI4] = static_cast<uint32_t>(oi);
  put_f32(b, kMpOutFrac, s - static_cast<float>(whole));
  put_f32(b, kMpOutR4, static_cast<float>(i) + s);
}

// Output and base at a whole position.
void set_at(MpgenBlock* b, int32_t position) {
  b->base_int = position;
  b->base_frac = 0.0f;
  put_output(b, position, 0.0f);
}

void base_from_output(MpgenBlock* b) {
  b->base_int = out_int(b);
  b->base_frac = out_frac(b);
}

// The distance from the output to `target`.
float distance_to(const MpgenBlock* b, int32_t target) {
  return static_cast<float>(i32_wrap_sub(target, out_int(b))) - out_frac(b);
}

// The master's travel since the reference.
float master_travel(const MpgenBlock* b) {
  return static_cast<float>(i32_wrap_sub(b->master.integer.value(), b->ref_int)) +
         (*b->master.fraction - b->ref_frac);
}

void count_error(MpgenBlock* b) {
  if (b->par[kMpErrorCount] < 0xFF) ++b->par[kMpErrorCount];
}

// ---- plans ----

// The three-phase minimum-time plan over distance d.
void calc_yt_poly3(MpgenBlock* b, float d) {
  const float ad = std::fabs(d);
  const float amax = par_f32(b, kMpAccMax);
  const float vmax = par_f32(b, kMpSpeedMax);
  const float vp = std::sqrt(ad * amax);
  float v = vp;
  float t1 = 0.0f;
  float tc = 0.0f;
  if (vp > vmax) {
    v = vmax;
    t1 = vmax * b->inv_acc;
    tc = ad * b->inv_speed - t1;
    if (tc < 0.0f) tc = 0.0f;
  } else {
    t1 = v * b->inv_acc;
  }
  const float a = std::copysign(amax, d);
  const float vs = std::copysign(v, d);
  const float y1 = a * t1 * t1 * 0.5f;
  const float y2 = y1 + vs * tc;
  b->p2[0] = {0.0f, 0.0f, a * 0.5f};
  b->p2[1] = {y1, vs, 0.0f};
  b->p2[2] = {y2, vs, -a * 0.5f};
  b->p2_b1 = t1;
  b->p2_b2 = t1 + tc;
  b->end_time = 2.0f * t1 + tc;
}

float yx_poly3(const MpgenBlock* b, float x) {
  const Poly2* p = &b->p2[2];
  float t = x - b->p2_b2;
  if (x < b->p2_b1) {
    p = &b->p2[0];
    t = x;
  } else if (x < b->p2_b2) {
    p = &b->p2[1];
    t = x - b->p2_b1;
  }
  return p->c0 + (p->c1 + p->c2 * t) * t;
}

// The seven-phase jerk-limited plan over distance d in plan time T.
void calc_yt_poly7(MpgenBlock* b, float d, float T) {
  const float vmax = par_f32(b, kMpSpeedMax);
  const float amax = par_f32(b, kMpAccMax);
  const float vT = vmax * T;
  const float ad = std::fabs(d);
  float s = 0.0f;
  float tv = 0.0f;
  if (std::fabs(2.0f * d) <= vT) {
    s = 2.0f * d;  // the speed rises and falls without a constant part
    tv = T * 0.5f;
  } else if (ad < vT - kEps) {
    s = std::copysign(vT, d);  // reaches the maximum speed
    tv = T - ad * b->inv_speed;
  } else {
    count_error(b);  // too far for the maximum speed within T
    s = 1.5f * d;
    tv = T / 3.0f;
  }
  const float A = s / (T * tv);
  float tj = 0.0f;
  float ta = 0.0f;
  float peak = 0.0f;
  if (std::fabs(A) > amax) {
    count_error(b);
    ta = tv;
    peak = A;
  } else if (amax > std::fabs(2.0f * A)) {
    tj = tv * 0.5f;
    peak = 2.0f * A;
  } else {
    peak = std::copysign(amax, A);
    tj = tv * (1.0f - std::fabs(A) * b->inv_acc);
    ta = tv - 2.0f * tj;
  }
  const float J = tj < kEps ? 0.0f : peak / tj;
  const float duration[7] = {tj, ta, tj, std::fmax(T - 2.0f * tv, 0.0f), tj, ta, tj};
  const float jerk[7] = {J, 0.0f, -J, 0.0f, -J, 0.0f, J};
  const float acc[7] = {0.0f, peak, peak, 0.0f, 0.0f, -peak, -peak};
  float y = 0.0f;
  float v = 0.0f;
  float t_end = 0.0f;
  for (unsigned k = 0; k < 7; ++k) {
    const float t = duration[k];
    const float c2 = acc[k] * 0.5f;
    const float c3 = jerk[k] / 6.0f;
    t_end += t;
    b->p3[k] = {y, v, c2, c3, t_end};
    y += t * (v + t * (c2 + c3 * t));
    v += t * (acc[k] + 0.5f * jerk[k] * t);
  }
  b->end_time = T;
}

float yx_poly7(const MpgenBlock* b, float x) {
  float start = 0.0f;
  unsigned k = 0;
  while (k < 6 && x >= b->p3[k].end) start = b->p3[k++].end;
  const Poly3& p = b->p3[k];
  const float t = x - start;
  return p.c0 + t * (p.c1 + t * (p.c2 + p.c3 * t));
}

float plan_value(const MpgenBlock* b, float x) {
  return b->par[kMpMode] == kMpMasterJerk ? yx_poly7(b, x) : yx_poly3(b, x);
}

// A plan of modes 1..3 from the output toward parameter 1; nothing starts
// when the output is there.
void start_poly_comp(MpgenBlock* b) {
  const int32_t target = par_i32(b, kMpTarget);
  const float d = distance_to(b, target);
  if (d == 0.0f) return;
  base_from_output(b);
  if (b->par[kMpMode] == kMpMasterJerk) {
    calc_yt_poly7(b, d, static_cast<float>(par_i32(b, kMpMasterDistance)) * b->inv_master_speed);
  } else {
    calc_yt_poly3(b, d);
  }
  b->counter = 0;
  b->ref_int = b->master.integer.value();
  b->ref_frac = *b->master.fraction;
  b->time_factor = b->inv_master_speed;
  b->plan_target = target;
  set_status(b, kMpStMoving);
}

// One cycle of a running plan of modes 1..3 at plan time x: the output on
// the plan, or at its end the target exactly and the next plan if
// parameter 1 changed meanwhile.
void follow_plan(MpgenBlock* b, float x) {
  if (x < b->end_time) {
    put_output(b, b->base_int, b->base_frac + plan_value(b, x));
    return;
  }
  set_at(b, b->plan_target);
  set_status(b, kMpStAtTarget);
  if (b->plan_target != par_i32(b, kMpTarget)) start_poly_comp(b);
}

// Not moving: a bound target source is followed.
void follow_target_source(MpgenBlock* b) {
  if (b->par[kMpTargetParId] == 0) return;
  const int32_t t = b->target.value();
  b->par[kMpTarget] = static_cast<uint32_t>(t);
  if (t != out_int(b)) start_poly_comp(b);
}

void mpgen_cycl_fct_time(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  if (status(b) != kMpStMoving) {
    follow_target_source(b);
    return;
  }
  ++b->counter;
  follow_plan(b, static_cast<float>(b->counter) * tc_cycle_time);
}

// Modes 2 and 3: the master's travel either way advances the plan.
void mpgen_cycl_fct_gear(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  if (status(b) != kMpStMoving) {
    follow_target_source(b);
    return;
  }
  follow_plan(b, std::fabs(master_travel(b)) * b->time_factor);
}

// ---- speed mode ----

float clip_speed(const MpgenBlock* b, float w) {
  const float vmax = par_f32(b, kMpSpeedMax);
  return w > vmax ? vmax : (w < -vmax ? -vmax : w);
}

// A ramp from the present speed to w, clipped to the maximum speed.
void start_v_comp(MpgenBlock* b, float w) {
  w = clip_speed(b, w);
  put_f32(b, kMpTargetSpeed, w);
  const float e = w - b->v_cycle * inv_tc_cycle_time;
  b->v_inc = std::copysign(par_f32(b, kMpAccMax) * tc_cycle_time * tc_cycle_time, e);
  b->ramp_time = std::fabs(e) * b->inv_acc;
  b->counter = 0;
  set_status(b, kMpStMoving);
}

void mpgen_cycl_fct_v(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  if (b->par[kMpTargetSpeedParId] != 0) {
    // A value that is not a number keeps the speed the block has.
    const float w = *b->target_speed;
    if (std::isfinite(w) && clip_speed(b, w) != par_f32(b, kMpTargetSpeed)) start_v_comp(b, w);
  }
  if (status(b) == kMpStMoving) {
    b->v_cycle += b->v_inc;
    ++b->counter;
    if (b->ramp_time <= static_cast<float>(b->counter) * tc_cycle_time) {
      b->v_cycle = tc_cycle_time * par_f32(b, kMpTargetSpeed);
      set_status(b, b->v_cycle == 0.0f ? kMpStAtTarget : kMpStConstSpeed);
    }
  }
  put_output(b, out_int(b), out_frac(b) + b->v_cycle);
}

// ---- zone mode ----

void mpgen_cycl_fct_gear_zone_inside(void* argument);
void mpgen_cycl_fct_gear_zone_outside(void* argument);
void mpgen_cycl_fct_gear_zone_comp_pos(void* argument);
void mpgen_cycl_fct_gear_zone_comp_neg(void* argument);

float zone_s1(const MpgenBlock* b) { return par_f32(b, kMpZoneStart); }
float zone_s2(const MpgenBlock* b) { return par_f32(b, kMpZoneEnd); }
float interval(const MpgenBlock* b) { return static_cast<float>(par_i32(b, kMpInterval)); }

void move_reference(MpgenBlock* b, int32_t intervals) {
  b->ref_int = i32_wrap_add(b->ref_int, i32_wrap_mul(intervals, par_i32(b, kMpInterval)));
}

// A changed target source value becomes the target that the zones carry.
void zone_target(MpgenBlock* b) {
  const int32_t t = b->target.value();
  if (t == b->plan_target) return;
  b->par[kMpTarget] = static_cast<uint32_t>(t);
  b->plan_target = t;
  set_status(b, distance_to(b, t) == 0.0f ? kMpStAtTarget : kMpStPending);
}

// The plan of a pending distance within the rest of the zone the master
// runs through at r: as much of it as the limits allow there.
void check_calc_poly_zone(MpgenBlock* b, float r) {
  if (status(b) == kMpStAtTarget) return;
  const bool forward = r >= b->last_master;
  float z = r;
  float rest = 0.0f;
  if (forward) {
    if (b->last_master < zone_s1(b)) z = zone_s1(b);
    rest = std::fmax(zone_s2(b) - z, 0.0f);
  } else {
    if (b->last_master > zone_s2(b)) z = zone_s2(b);
    rest = std::fmax(z - zone_s1(b), 0.0f);
  }
  const float t = rest * b->inv_master_speed;
  const float vmax = par_f32(b, kMpSpeedMax);
  const float h = par_f32(b, kMpAccMax) * t * 0.5f;
  const float reach = h > vmax ? vmax * (t - vmax * b->inv_acc) : h * t * 0.5f;
  const float x = distance_to(b, b->plan_target);
  b->limited = std::fabs(x) > reach ? 1u : 0u;
  b->zone_dist = b->limited != 0 ? std::copysign(reach, x) : x;
  base_from_output(b);
  calc_yt_poly3(b, b->zone_dist);
  b->zone_start = z;
  b->time_factor = b->inv_master_speed;
  set_status(b, kMpStMoving);
  b->el.function = forward ? &mpgen_cycl_fct_gear_zone_comp_pos : &mpgen_cycl_fct_gear_zone_comp_neg;
}

void mpgen_cycl_fct_gear_zone_outside(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  float r = master_travel(b);
  zone_target(b);
  if (r >= zone_s1(b)) {
    b->el.function = &mpgen_cycl_fct_gear_zone_inside;
    check_calc_poly_zone(b, r);
  } else if (r < zone_s2(b) - interval(b)) {
    // The master went back into the previous interval's zone.
    move_reference(b, -1);
    r += interval(b);
    b->last_master += interval(b);
    b->el.function = &mpgen_cycl_fct_gear_zone_inside;
    check_calc_poly_zone(b, r);
  }
  b->last_master = r;
}

void mpgen_cycl_fct_gear_zone_inside(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  float r = master_travel(b);
  if (r >= zone_s2(b)) {
    move_reference(b, 1);
    r -= interval(b);
    b->el.function = &mpgen_cycl_fct_gear_zone_outside;
  } else if (r < zone_s1(b)) {
    b->el.function = &mpgen_cycl_fct_gear_zone_outside;
  } else {
    zone_target(b);
    check_calc_poly_zone(b, r);
  }
  b->last_master = r;
}

// A zone plan at master distance x from its start. A master that went back
// behind the start leaves the distance pending, the output where the plan
// starts.
void zone_comp(MpgenBlock* b, float x) {
  if (x < 0.0f) {
    put_output(b, b->base_int, b->base_frac);
    set_status(b, kMpStPending);
    b->el.function = &mpgen_cycl_fct_gear_zone_inside;
    return;
  }
  const float px = x * b->time_factor;
  if (px < b->end_time) {
    put_output(b, b->base_int, b->base_frac + yx_poly3(b, px));
    return;
  }
  if (b->limited != 0) {
    put_output(b, b->base_int, b->base_frac + b->zone_dist);
    base_from_output(b);
    set_status(b, kMpStPending);
  } else {
    set_at(b, b->plan_target);
    set_status(b, kMpStAtTarget);
  }
  b->el.function = &mpgen_cycl_fct_gear_zone_inside;
}

void mpgen_cycl_fct_gear_zone_comp_pos(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  zone_comp(b, master_travel(b) - b->zone_start);
}

void mpgen_cycl_fct_gear_zone_comp_neg(void* argument) {
  auto* b = static_cast<MpgenBlock*>(argument);
  zone_comp(b, b->zone_start - master_travel(b));
}

// Entering zone mode: the interval the master is in, and whether it is
// within the zone.
void enter_zone_mode(MpgenBlock* b) {
  const int32_t m_int = i32_wrap_sub(b->master.integer.value(), par_i32(b, kMpMasterStart));
  const float m_frac = *b->master.fraction;
  // floor(m) as an integer (an R4 source brings its whole value as the
  // fraction), then the interval index by floor division.
  const int64_t fl = int64_t{m_int} + f32_to_i32_sat(std::floor(m_frac));
  const int64_t len = par_i32(b, kMpInterval);
  int64_t n = fl / len;
  if (fl % len != 0 && fl < 0) --n;
  b->ref_int = i32_wrap_add(par_i32(b, kMpMasterStart), static_cast<int32_t>(static_cast<uint32_t>(n * len)));
  b->ref_frac = 0.0f;
  float r = master_travel(b);
  if (zone_s1(b) <= r && r < zone_s2(b)) {
    b->el.function = &mpgen_cycl_fct_gear_zone_inside;
  } else if (r < zone_s2(b) - interval(b)) {
    move_reference(b, -1);
    r += interval(b);
    b->el.function = &mpgen_cycl_fct_gear_zone_inside;
  } else {
    b->el.function = &mpgen_cycl_fct_gear_zone_outside;
  }
  b->last_master = r;
  b->plan_target = out_int(b);
}

// ---- parameter writes ----

bool moving(const MpgenBlock* b) { return status(b) == kMpStMoving; }

// 0, or 1 after 1021 while a plan or ramp runs.
uint16_t refuse_while_moving(const MpgenBlock* b) {
  if (!moving(b)) return 0;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return 1;
}

void mpgen_wr_mode(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  const uint32_t mode = rec_u16(rec);
  if (mode != kMpOff && (moving(b) || b->par[kMpMode] == kMpSpeed)) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  switch (mode) {
    case kMpOff:
      set_status(b, kMpStOff);
      base_from_output(b);
      b->v_cycle = 0.0f;
      b->el.function = &dummy_fct;
      break;
    case kMpTime:
      set_status(b, kMpStAtTarget);
      b->el.function = &mpgen_cycl_fct_time;
      break;
    case kMpMasterMinTime:
    case kMpMasterJerk:
      if (mode == kMpMasterJerk) b->par[kMpErrorCount] = 0;
      set_status(b, kMpStAtTarget);
      b->el.function = &mpgen_cycl_fct_gear;
      break;
    case kMpSpeed:
      set_status(b, kMpStAtTarget);
      b->v_cycle = 0.0f;
      b->el.function = &mpgen_cycl_fct_v;
      b->par[kMpMode] = mode;
      if (par_f32(b, kMpTargetSpeed) != 0.0f) start_v_comp(b, par_f32(b, kMpTargetSpeed));
      return;
    case kMpZone:
      set_status(b, kMpStAtTarget);
      enter_zone_mode(b);
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
  b->par[kMpMode] = mode;
}

void mpgen_wr_set_value(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  const uint32_t mode = b->par[kMpMode];
  if (mode == kMpSpeed) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  const int32_t target = rec_i32(rec);
  b->par[kMpTarget] = static_cast<uint32_t>(target);
  if (mode == kMpOff) {
    set_at(b, target);
    b->plan_target = target;
  } else if (mode != kMpZone && !moving(b)) {
    start_poly_comp(b);
  }
}

void mpgen_wr_v_set_value(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  const float w = rec_f32(rec);
  if (check_range_fl(w, -kR4Max, kR4Max) != 0) return;
  const uint32_t mode = b->par[kMpMode];
  if (mode == kMpSpeed) {
    start_v_comp(b, w);
  } else if (mode == kMpOff) {
    put_f32(b, kMpTargetSpeed, w);
  } else {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
  }
}

void mpgen_wr_master_parid(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  if (refuse_while_moving(b) == 0) fctblk_wr_pos_input(rec, &b->master);
}

// ParID 0 takes the target from parameter 1.
void mpgen_wr_target_parid(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  if (refuse_while_moving(b) != 0) return;
  if (rec_u16(rec) == 0) {
    b->target = i4_word_source(reinterpret_cast<const int32_t*>(&b->par[kMpTarget]));
    b->par[kMpTargetParId] = 0;
    return;
  }
  fctblk_wr_i4_input(rec, &b->target);
}

void mpgen_wr_target_speed_parid(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  b->target_speed = source;
  b->par[kMpTargetSpeedParId] = parid;
}

void mpgen_wr_master_speed(ParIdWrRec* rec) {
  float v = rec_f32(rec);
  if (check_range_fl(v, kEps, kR4Max) != 0) return;
  if (v > speed_limit()) v = speed_limit();
  MpgenBlock* b = mp_of(rec);
  put_f32(b, kMpMasterSpeedMax, v);
  b->inv_master_speed = 1.0f / v;
}

void mpgen_wr_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, speed_limit()) != 0) return;
  MpgenBlock* b = mp_of(rec);
  put_f32(b, kMpSpeedMax, v);
  b->inv_speed = 1.0f / v;
}

void mpgen_wr_acc(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, kR4Max) != 0) return;
  MpgenBlock* b = mp_of(rec);
  put_f32(b, kMpAccMax, v);
  b->inv_acc = 1.0f / v;
}

// The master compensation distance and the master interval.
void mpgen_wr_distance(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 1, kDistanceMax) == 0) mp_of(rec)->par[rec->fb_par_index] = static_cast<uint32_t>(v);
}

void mpgen_wr_error_count(ParIdWrRec* rec) { mp_of(rec)->par[kMpErrorCount] = rec_u8(rec); }

void mpgen_wr_master_start(ParIdWrRec* rec) {
  MpgenBlock* b = mp_of(rec);
  if (b->par[kMpMode] != kMpOff) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  b->par[kMpMasterStart] = static_cast<uint32_t>(rec_i32(rec));
}

// The zone's start and end: the other one follows so that s1 <= s2.
void mpgen_wr_zone(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kZoneMax) != 0) return;
  MpgenBlock* b = mp_of(rec);
  put_f32(b, rec->fb_par_index, v);
  if (rec->fb_par_index == kMpZoneStart && v > zone_s2(b)) put_f32(b, kMpZoneEnd, v);
  if (rec->fb_par_index == kMpZoneEnd && v < zone_s1(b)) put_f32(b, kMpZoneStart, v);
}

void mpgen_init_fct(void* instance) {
  auto* b = static_cast<MpgenBlock*>(instance);
  for (const unsigned p : {kMpMasterSpeedMax, kMpSpeedMax, kMpAccMax}) put_f32(b, p, 1.0f);
  b->inv_master_speed = 1.0f;
  b->inv_speed = 1.0f;
  b->inv_acc = 1.0f;
  b->time_factor = 1.0f;
  b->par[kMpMasterDistance] = 1;
  b->par[kMpInterval] = kDefaultInterval;
  b->master = {kI4SourceZero, &dummy_r4_zero};
  b->target = i4_word_source(reinterpret_cast<const int32_t*>(&b->par[kMpTarget]));
  b->target_speed = &dummy_r4_zero;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler mpgen_handler(unsigned p) {
  switch (p) {
    case kMpMode: return &mpgen_wr_mode;
    case kMpTarget: return &mpgen_wr_set_value;
    case kMpMasterParId: return &mpgen_wr_master_parid;
    case kMpMasterSpeedMax: return &mpgen_wr_master_speed;
    case kMpSpeedMax: return &mpgen_wr_speed;
    case kMpAccMax: return &mpgen_wr_acc;
    case kMpMasterDistance:
    case kMpInterval: return &mpgen_wr_distance;
    case kMpTargetParId: return &mpgen_wr_target_parid;
    case kMpTargetSpeed: return &mpgen_wr_v_set_value;
    case kMpTargetSpeedParId: return &mpgen_wr_target_speed_parid;
    case kMpErrorCount: return &mpgen_wr_error_count;
    case kMpMasterStart: return &mpgen_wr_master_start;
    case kMpZoneStart:
    case kMpZoneEnd: return &mpgen_wr_zone;
    default: return nullptr;
  }
}

FctBlkParInfo mpgen_parinfo[kMpgenParameters];

constexpr FctBlkInfo kMpgenInfo{mpgen_parinfo, &mpgen_init_fct,
                                fctblk_type_attr(kMpgenParameters, sizeof(MpgenBlock))};

}  // namespace

void mpgen_block_place_types() {
  fctblk_fill_parinfo(mpgen_parinfo, kMpgenParameters, kFbTypeMpgen, &mpgen_handler);
  fctblk_info_tab[kFbTypeMpgen] = &kMpgenInfo;
}

}  // namespace drv
