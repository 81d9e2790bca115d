// The virtual encoder: its work record, the mode switch, the input,
// observer and transfer steps of its two runs per drive cycle, its actual
// position, monitors and error reports.
#include "drive/control/encoder/venc.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "drive/control/motor/motor_data.h"
#include "drive/motion/act_pos.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The smallest transition time and zone that still count as non-zero. Below it
// encod0_transfer_time_speed takes another branch instead of dividing by them.
constexpr float kEps = 1.1920929e-7f;
// The low byte of a mode word is the mode number, and the bits above it are options.
constexpr uint32_t kModeMask = 0xFF;
constexpr uint8_t kTypeVirtual = 99;
constexpr uint32_t kDefaultUnits = 1000;
constexpr uint32_t kRefIncrements = 0x80000;
constexpr float kObsTc = 0.0002f;  // s
constexpr float kTransitionTime = 0.01f;  // s
constexpr float kTransitionLevel = 10.0f;  // divided by the pole pairs
constexpr float kTransitionZone = 5.0f;
// This is 2^30 - 1. encod0_pos_ref takes a jump from above it to below its negative as a wrap of
// the 32-bit count. That holds as long as a real move between two runs stays below about 2^31.
constexpr int32_t kWrapHigh = 0x3FFFFFFF;
constexpr uint32_t kFluxModeObserver = 0x20;
constexpr uint16_t kRefParId = id::pctrl_input_set_pos;  // 428: the position controller's reference
constexpr uint16_t kObsAngle1 = id::pos_obs1_flux_angle;
constexpr uint16_t kObsAngle2 = id::pos_obs2_flux_angle;
constexpr uint16_t kObsSpeed1 = id::pos_obs1_speed;
constexpr uint16_t kObsSpeed2 = id::pos_obs2_speed;
// Target of the enable pointer when none is given, so *w->enable can be read without a null test.
constexpr uint32_t kZeroWord = 0;

VencRecord& vr() { return glax->enc.venc; }
EncoderInterface* venc_itf() { return &glax->enc.virt; }

// Stands in for a step that a mode does not need. The run functions call their steps without a
// null test, so the slots must hold a function.
void step_none(VencWork*) {}
void enc_fct_none(EncoderInterface*) {}

// A plain range test: it relies on the angle of observer 1 having the lowest and the speed of
// observer 2 the highest of the four ParIDs.
bool is_obs_parid(uint16_t parid) { return parid >= kObsAngle1 && parid <= kObsSpeed2; }
// The run functions count up before they call a step, and a mode switch sets the count to 0, so
// the first run after a switch is an odd one. Changes over two runs are taken in odd runs.
bool odd_run() { return (vr().run_count & 1u) != 0; }

// Zero pole pairs count as 1, because several steps divide by the result.
int32_t pole_pairs() {
  const uint8_t p = glax->motor.active.pole_pairs;
  return p != 0 ? p : 1;
}

constexpr float kInvTwoPi = 1.0f / kTwoPi;

// An angle into [0, 2 pi) and its whole turns (the cyclic runs reduce by
// multiples of 2 pi, without a library call).
float angle_reduced(float a, int32_t* turns = nullptr) {
  int32_t k = 0;
  float r = 0.0f;
  // A NaN or infinite angle gives angle 0 and 0 turns, so it cannot spread into the position.
  if (std::isfinite(a)) {
    k = f32_to_i32_sat(a * kInvTwoPi);
    r = a - static_cast<float>(k) * kTwoPi;
    // Brings a negative remainder into range: -1 has k = 0 and r = -1, which becomes r = 5.283
    // with k = -1. The angle stays equal to r plus k turns.
    if (r < 0.0f) {
      r += kTwoPi;
      --k;
    }
    // Needed because of rounding: a tiny negative remainder plus 2 pi can round to exactly 2 pi,
    // which lies outside the half-open range. The turn is then given back.
    if (r >= kTwoPi) {
      r -= kTwoPi;
      ++k;
    }
    // For very large angles the float product is too coarse to leave a usable remainder. The
    // result is forced to 0 so that callers can rely on the range.
    if (r < 0.0f || r >= kTwoPi) r = 0.0f;
  }
  if (turns != nullptr) *turns = k;
  return r;
}
// A difference into [-pi, pi].
float angle_wrapped(float d) {
  // Example: a difference of 6 becomes -0.283, and -4 becomes 2.283, so the shorter way round is
  // taken.
  float r = angle_reduced(d);
  if (r > kPi) r -= kTwoPi;
  return r;
}

// An increment change wrapped by one period into [-period/2, period/2].
int32_t wrapped_change(int64_t change, int64_t period) {
  if (period <= 0) return 0;
  // Two corrections in each direction are enough below two periods, so the 64-bit division is left
  // to larger changes. With a period of 524288 a change of 524000 becomes -288, a small step back
  // across the revolution limit.
  if (change >= 2 * period || change <= -2 * period) change %= period;
  const int64_t half = period / 2;
  if (change > half) change -= period;
  if (change > half) change -= period;
  if (change < -half) change += period;
  if (change < -half) change += period;
  return static_cast<int32_t>(change);
}
// The % operator keeps the sign of the dividend, so a negative remainder is moved up by one
// period: -1 with period 10 gives 9. A period of 0 or less gives 0 instead of a division by zero.
int32_t modulo(int64_t value, int64_t period) {
  if (period <= 0) return 0;
  int64_t r = value % period;
  if (r < 0) r += period;
  return static_cast<int32_t>(r);
}

// A row of the encoderless transition's parameters (the observers' rows):
// the value behind its ParID, written by the mode switch and by the user.
float* obs_par(uint16_t parid) { return reinterpret_cast<float*>(parid_var_ptr(parid)); }
// A row without a variable, or one holding NaN or infinity, reads as 0.
float obs_par_value(uint16_t parid) {
  const float* p = obs_par(parid);
  return p != nullptr && std::isfinite(*p) ? *p : 0.0f;
}
void set_obs_par(uint16_t parid, float value) {
  float* p = obs_par(parid);
  if (p != nullptr) *p = value;
}

// Sets one bit and keeps the others of the user's flux mode. The variable is reached through a
// byte pointer, hence the copies with memcpy.
void flux_mode_observer() {
  uint8_t* p = parid_var_ptr(id::flux_mode);
  if (p == nullptr) return;
  uint32_t mode = 0;
  std::memcpy(&mode, p, sizeof mode);
  mode |= kFluxModeObserver;
  std::memcpy(p, &mode, sizeof mode);
}

void home_invalid(EncoderInterface* enc) {
  enc->home_valid = 0;
  enc->home_valid_status = 0;
}

// The run function goes into read[0], read[1] and the module slots, the monitor into read[2].
// encod0_run calls read[0] and encod0_position_step calls read[2], so the two must not be
// exchanged.
void set_reads(EncoderInterface* enc, EncFct read, EncFct monitor) {
  enc->read[0] = enc->read[1] = read;
  enc->read[2] = monitor;
  for (EncFct& r : enc->module_read) r = read;
}

// The loop's set position minus its actual position, as a pair.
void lag_pair(int32_t* integer, float* fraction) {
  // Whole units that arise in the fraction are carried into the integer. Set 10 and 0.9 against
  // actual 7 and -0.3 gives a fraction of 1.2, so the pair becomes 4 and 0.2. The integers are
  // subtracted with wrap-around, so the distance stays right across the 32-bit limit.
  const PctrlRecord& c = glax->pctrl;
  const float f = c.set_frac - c.act_frac;
  const int32_t carry = f32_to_i32_sat(f);
  *integer = i32_wrap_add(i32_wrap_sub(c.set_int, c.act_int), carry);
  *fraction = f - static_cast<float>(carry);
}

void lag_into_pos_offset() {
  VencRecord& v = vr();
  const float f = v.pos_off_frac + v.lag_off_frac;
  const int32_t carry = f32_to_i32_sat(f);
  v.pos_off_int = i32_wrap_add(i32_wrap_add(v.pos_off_int, v.lag_off_int), carry);
  v.pos_off_frac = f - static_cast<float>(carry);
  // The lag is cleared once it is moved, so a second call without a new lag does not add it again.
  v.lag_off_int = 0;
  v.lag_off_frac = 0.0f;
}

// ---- input steps ----

// The reference position to increments within the encoder revolution and
// to the electrical angle.
void encod0_pos_ref(VencWork* w) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  VencInput& in = w->in[0];
  int32_t b = i32_wrap_add(i32_wrap_add(v.wrap_acc_int, *v.src_int), v.pos_off_int);
  b = i32_wrap_sub(b, enc->homing_offset);
  // The 32-bit count wrapped: the correction keeps the position within the
  // load revolution continuous.
  if (in.pos32 > kWrapHigh && b < -kWrapHigh) {
    // Example with 1000 units per load revolution and one encoder revolution: the correction is
    // 2^32 mod 1000 = 296. The count steps from 2147483647 (647 within the revolution) to
    // -2147483648, and adding 296 gives -2147483352, which is 648 within the revolution, one unit
    // further.
    v.wrap_acc_int = i32_wrap_add(v.wrap_acc_int, v.wrap_corr_int);
    v.wrap_acc_frac += v.wrap_corr_frac;
    b = i32_wrap_add(b, v.wrap_corr_int);
  } else if (in.pos32 < -kWrapHigh && b > kWrapHigh) {
    // Crossing the limit backwards takes the same correction off again, so a position that swings
    // around the limit does not collect an error.
    v.wrap_acc_int = i32_wrap_sub(v.wrap_acc_int, v.wrap_corr_int);
    v.wrap_acc_frac -= v.wrap_corr_frac;
    b = i32_wrap_sub(b, v.wrap_corr_int);
  }
  const int64_t u = enc->units;
  // Floor division in 32 bits: U is at most 2^31 - 1.
  int32_t e = b / static_cast<int32_t>(enc->units);
  // C++ division rounds toward zero, so negative positions need one revolution less: b = -1 with
  // 1000 units gives e = 0 and then -1, leaving 999 units within the revolution.
  if (int64_t{b} - e * u < 0) --e;
  const float f = v.wrap_acc_frac + *v.src_frac - enc->frac_offset - v.pos_off_frac +
                  static_cast<float>(int64_t{b} - u * e);
  const int32_t d = enc->dir;
  const EncUnitsInRev at = enc_units_in_rev(enc, f);
  const int32_t g = at.revs;
  int32_t inc = f32_to_i32_sat(at.incr);
  // Rounding in float can yield a value just outside the revolution. The clamp keeps the increment
  // within 0 to incr - 1, which the wrapped differences of the later steps build on.
  if (inc >= enc->incr) inc = enc->incr - 1;
  if (inc < 0) inc = 0;
  const int32_t p = pole_pairs();
  // The mechanical angle is multiplied by the pole pairs, then the commutation offset and the
  // additional angle are included. The sum may cover several turns; angle_reduced separates them,
  // and they enter elec_revs below.
  const float raw_angle = enc->commut_offset + static_cast<float>(inc) * enc->rad_per_incr * static_cast<float>(p) +
                          glax->ireg.add_angle;
  int32_t turns = 0;
  const float angle = angle_reduced(raw_angle, &turns);
  // The difference has to be formed before in.angle is overwritten. Wrapping it makes a step
  // across 2 pi a small change and not almost a full turn.
  in.angle_incr = angle_wrapped(angle - in.angle);
  in.angle = angle;
  // Odd runs lie two runs apart, so half of the change since the last one is the mean movement per
  // run. The value is held through the even run.
  if (odd_run()) {
    in.half_angle_incr = 0.5f * angle_wrapped(angle - in.angle_odd);
    in.angle_odd = angle;
  }
  in.incr = inc;
  in.enc_revs = g;
  in.load_revs = e;
  in.pos32 = b;
  // Revolutions are summed in 64 bits, because the load revolutions times the gear numerator can
  // leave the 32-bit range. A negative remainder f counts as one revolution less.
  const int64_t revs = int64_t{g} - (f < 0.0f ? 1 : 0) + int64_t{enc->revs} * e;
  // Example: direction 1, 4 pole pairs, 3 encoder revolutions and 2 turns from the angle give 2 +
  // 1 * 4 * 3 = 14 electrical revolutions.
  in.elec_revs = static_cast<int32_t>(turns + int64_t{d} * p * revs);
}

// The change is halved first, so the wrap is done with half a revolution as the period. With
// half_incr 262144 and quarter_incr 131072, a step from 524000 to 300 gives -261850, which is
// corrected to 294: half of the real 588 increments.
int32_t half_change(const EncoderInterface* enc, int32_t now, int32_t prev) {
  int32_t half = static_cast<int32_t>((int64_t{now} - prev) / 2);
  if (half > enc->quarter_incr) half -= enc->half_incr;
  if (half < -enc->quarter_incr) half += enc->half_incr;
  return half;
}

void encod0_pos_in_incr(VencWork* w) {
  VencInput& in = w->in[0];
  in.incr = vr().in_src.value();
  // The input is read in each run, but its change is taken over two runs. half_diff is therefore
  // the movement per run and stays valid for the even run.
  if (odd_run()) {
    in.half_diff = half_change(w->itf, in.incr, in.prev);
    in.prev = in.incr;
  }
}

// Between two samples of the input the position is advanced by half its
// last change.
void encod0_pos_in_incr_extr(VencWork* w) {
  VencInput& in = w->in[0];
  const int32_t value = vr().in_src.value();
  if (odd_run()) {
    in.half_diff = half_change(w->itf, value, in.prev);
    // The sample itself is remembered and not the advanced position, otherwise the extrapolation
    // would be counted again in the next change.
    in.prev = value;
    // Example: the input moves by 100 every two runs. The even run reads 1200 and passes it on;
    // the odd run still reads 1200, finds 100 since the last odd run and returns 1250.
    in.incr = i32_wrap_add(value, in.half_diff);
  } else {
    in.incr = value;
  }
}

// ---- observer steps ----

void encod0_pos_obs_rho(VencWork* w) {
  VencInput& in = w->in[1];
  // An unusable observer value is replaced by the last angle, so the position stands still for
  // that run.
  const float angle = std::isfinite(*w->obs_src) ? *w->obs_src : in.angle;
  float inc = angle - in.angle;
  // A jump of more than half a turn is read as a crossing of the zero angle. From 6.2 to 0.1 the
  // raw difference is -6.1; it becomes 0.183 and the revolution count rises by one. The observer
  // must therefore turn by less than half a revolution per run.
  if (inc < -kPi) {
    inc += kTwoPi;
    ++in.elec_revs;
  } else if (inc > kPi) {
    inc -= kTwoPi;
    --in.elec_revs;
  }
  in.angle_incr = inc;
  in.angle = angle;
}

void encod0_pos_obs_omega(VencWork* w) {
  VencInput& in = w->in[1];
  const float speed = std::isfinite(*w->obs_src) ? *w->obs_src : 0.0f;
  // Speed is integrated over half a drive cycle, since there are two runs per cycle. With a cycle
  // time of 0.0005 s and 400 rad/s the angle grows by 0.1 rad. The result carries no absolute
  // phase, so the transfer step for this observer blends increments and not angles.
  const float inc = 0.5f * tc_cycle_time * speed;
  float angle = in.angle + inc;
  // Keeps the angle within one turn and moves the whole turns to the revolution count, so float
  // resolution does not degrade during long travel.
  while (angle >= kTwoPi) {
    angle -= kTwoPi;
    ++in.elec_revs;
  }
  while (angle < 0.0f) {
    angle += kTwoPi;
    --in.elec_revs;
  }
  in.angle_incr = inc;
  in.angle = angle;
}

// ---- transfer steps ----

void encod0_pos_ref_ctrl_off(VencWork* w) {
  EncoderInterface* enc = w->itf;
  // Commutation and homing are lost when the loop goes off, unless the mode word carries the
  // matching keep option.
  if ((vr().mode & kVencOptKeepCommut) == 0) enc->commut_valid = 0;
  if ((vr().mode & kVencOptKeepHome) == 0) home_invalid(enc);
}

// The stall counter counts runs in which the reference moves; at its limit
// a stall is flagged when the enable word allows it.
void stall_count(VencWork* w) {
  VencRecord& v = vr();
  // A limit of 0 switches the supervision off, and a standing reference does not count.
  if (v.stall_limit == 0 || w->itf->pos_diff == 0) return;
  // The counter stops at the limit, so it cannot overflow, and the flag is raised again in later
  // moving runs as long as the enable bit is set.
  if (v.stall_count < v.stall_limit) ++v.stall_count;
  if (v.stall_count >= v.stall_limit && (*w->enable & kVencEnableStall) != 0) w->itf->status |= kVencStatusStall;
}

float flux_obs_share() {
  const VencRecord& v = vr();
  // The share is meant for the case in which the virtual encoder supplies the speed; with another
  // speed encoder it is 0. The source is reached through two pointers, so it may be exchanged or
  // null at run time.
  if (glax->enc.speed_enc != &glax->enc.virt) return 0.0f;
  const float* value = *v.obs_value;
  return value != nullptr ? *value : 0.0f;
}

// The raw position follows input 1; the odd runs take half its change.
void follow_input(VencWork* w) {
  EncoderInterface* enc = w->itf;
  VencInput& in = w->in[0];
  enc->raw_pos = in.incr;
  if (odd_run()) {
    // The change covers two runs and is halved to the movement per run. It is wrapped with the
    // increments of one revolution before halving; the other order would need a different period.
    enc->pos_diff = wrapped_change(int64_t{in.incr} - in.prev, enc->incr) / 2;
    in.prev = in.incr;
  }
}

// True while the loop is off and the scaling has not changed: no movement.
bool loop_off(VencWork* w) {
  const uint32_t changes = glax->enc.change_count;
  // A changed scaling lets one run through even while the loop is off, so that the raw position is
  // renewed in the new units. The next run sees the noted count and is off again.
  if (vr().loop_active == 0 && w->change_seen == changes) return true;
  w->change_seen = changes;
  return false;
}

void encod0_transfer_pos_ref(VencWork* w) {
  EncoderInterface* enc = w->itf;
  if (loop_off(w)) {
    enc->pos_diff = 0;
    // The loop-off step runs once per stop. Repeating it in each run would wipe out a home
    // position or commutation that becomes valid while the loop is off. The flag is rearmed as
    // soon as a run passes the loop-off test.
    if (w->ctrl_off_done == 0) encod0_pos_ref_ctrl_off(w);
    w->ctrl_off_done = 1;
    return;
  }
  w->ctrl_off_done = 0;
  follow_input(w);
  stall_count(w);
  vr().flux_obs_add = flux_obs_share();
}

// The input step has already wrapped and halved the change. Unlike the reference modes there is no
// loop-off test here, so the position follows its input while the loop is off too.
void encod0_transfer_pos_in(VencWork* w) {
  EncoderInterface* enc = w->itf;
  enc->raw_pos = w->in[0].incr;
  enc->pos_diff = w->in[0].half_diff;
}

// The blend factor b between the reference (0) and the observer (1), by
// the speed.
void encod0_transfer_time_speed(VencWork* w) {
  VencRecord& v = vr();
  const float x = (v.mode & kVencOptLoopSpeed) != 0
                      ? std::fabs(glax->pctrl.set_speed * w->itf->revs_per_unit_speed)
                      : std::fabs(glax->sctrl.sum_set_speeds);
  const float level = obs_par_value(id::elc_transition_level);
  const float zone = obs_par_value(id::elc_transition_zone);
  const float time = obs_par_value(id::elc_transition_time);
  float b = v.blend;
  // With an unusable speed the blend keeps its last value and does not jump between the two
  // sources.
  if (!std::isfinite(x)) return;
  if (time < kEps) {
    // Without a transition time the blend follows the speed directly. With level 2.5, zone 1.25
    // and speed 3.0 it is 0.4. Without a zone either, it switches from 0 to 1 at the level.
    // min_factor caps the result in this branch.
    b = zone > kEps ? (x - level) / zone : (x >= level ? 1.0f : 0.0f);
    b = std::fmin(std::fmax(b, 0.0f), 1.0f);
    b = std::fmin(b, v.min_factor);
  } else {
    // With a transition time the blend is a ramp whose direction is held between level and level +
    // zone. This hysteresis stops it from turning round at each small change of speed.
    if (x > level + zone) v.direction = 1;
    if (x < level) v.direction = -1;
    // One step per run: with a cycle time of 0.0005 s and a transition time of 0.01 s it is 0.025,
    // so a full transition takes about 40 runs. The time is read anew here, so a user's change
    // acts at once.
    v.step = 0.5f * tc_cycle_time / time;
    b += static_cast<float>(v.direction) * v.step;
    b = std::fmin(std::fmax(b, 0.0f), 1.0f);
  }
  v.blend = b;
}

// The encoderless transfers while the loop is off: no movement, no blend,
// and once the loop-off step (with `commutation` also the commutation
// offset) with the lag offset moved into the position offset. Else the
// blend factor is updated; true while off.
bool elc_loop_off(VencWork* w, bool commutation) {
  VencRecord& v = vr();
  if (v.loop_active != 0) {
    w->ctrl_off_done = 0;
    encod0_transfer_time_speed(w);
    return false;
  }
  w->itf->pos_diff = 0;
  v.blend = 0.0f;
  // Done once per stop, because the lag offset must enter the position offset a single time. The
  // variant without commutation leaves commut_valid alone and handles the home position only.
  if (w->ctrl_off_done == 0) {
    if (commutation) {
      encod0_pos_ref_ctrl_off(w);
    } else if ((v.mode & kVencOptKeepHome) == 0) {
      home_invalid(w->itf);
    }
    lag_into_pos_offset();
  }
  w->ctrl_off_done = 1;
  return true;
}

// The observer angle as seen from the reference's revolution count.
float obs_angle_continued(const VencWork* w) {
  // Example: observer at 0.1 in revolution 5 and reference at 6.2 in revolution 4 give 6.383.
  // Without the extra turn the two would seem almost a revolution apart.
  return w->in[1].angle + kTwoPi * static_cast<float>(int64_t{w->in[1].elec_revs} - w->in[0].elec_revs);
}

void align_observer(VencWork* w) {
  VencInput& ref = w->in[0];
  VencInput& obs = w->in[1];
  // The observer's own count is dropped and set to the revolution nearest the reference: reference
  // 6.2 and observer 0.1 differ by -6.1, so the observer is one revolution ahead. Blending needs
  // the two within half a turn.
  obs.elec_revs = ref.elec_revs;
  const float d = obs.angle - ref.angle;
  if (d > kPi) --obs.elec_revs;
  if (d < -kPi) ++obs.elec_revs;
}

int32_t blended_incr(const VencWork* w, float b) {
  // For the angles 6.2 and 0.1 with b = 0.5 the continued observer angle gives 6.292. The bare
  // angles would average to 3.15, on the opposite side of the turn.
  const float angle = (1.0f - b) * w->in[0].angle + b * obs_angle_continued(w);
  return f32_to_i32_sat(angle * w->incr_per_rad);
}

void rebase_on_reference(VencWork* w) {
  EncoderInterface* enc = w->itf;
  // obs_sum counts increments multiplied by the pole pairs, modulo incr_pole. Calling this in each
  // run at blend 0 keeps the sum at the raw position, so the blend starts from there.
  w->obs_sum = modulo(int64_t{enc->raw_pos} * pole_pairs(), w->incr_pole);
  w->obs_prev_incr = f32_to_i32_sat(w->in[0].angle * w->incr_per_rad);
}

void encod0_transfer_elc_pos(VencWork* w) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  if (elc_loop_off(w, true)) return;
  const float b = v.blend;
  v.flux_obs_add = flux_obs_share() * (1.0f - b);
  const int32_t p = pole_pairs();
  if (b > 0.0f) {
    // The first run with an observer share aligns the revolution counts and the previous increment
    // before a change is formed. Without that, the first change would contain the old distance
    // between the two sources.
    if (w->reentry == 0) {
      w->reentry = 1;
      align_observer(w);
      // More than a quarter of an electrical turn between reference and observer is reported: as a
      // stall when the enable word allows it, otherwise as a failed transition.
      if (std::fabs(angle_wrapped(w->in[1].angle - w->in[0].angle)) > 0.5f * kPi)
        enc->status |= (*w->enable & kVencEnableStall) != 0 ? kVencStatusStall : kVencStatusTransition;
      v.stall_count = 0;
      w->obs_prev_incr = f32_to_i32_sat(w->in[0].angle * w->incr_per_rad);
    }
    if (b >= 1.0f) {
      w->full_obs = 1;
    } else if (w->full_obs != 0) {
      // Leaving the full observer: the loop keeps its lag as an offset.
      w->full_obs = 0;
      align_observer(w);
      lag_pair(&v.lag_off_int, &v.lag_off_frac);
    }
    const int32_t inc = blended_incr(w, b);
    // The blended angle covers one electrical turn with enc->incr increments, so that is the
    // period of its change, while the sum below runs over incr_pole.
    const int32_t change = wrapped_change(int64_t{inc} - w->obs_prev_incr, enc->incr);
    w->obs_prev_incr = inc;
    // The sum keeps the remainder of the division by the pole pairs. With 4 pole pairs and a
    // change of 6 per run the raw position goes 1, 3, 4, 6; dividing each change by itself would
    // add 1 per run and lose half an increment each time.
    w->obs_sum = modulo(int64_t{w->obs_sum} + change, w->incr_pole);
    enc->raw_pos = w->obs_sum / p;
    enc->pos_diff = change / p;
    return;
  }
  w->reentry = 0;
  VencInput& in = w->in[0];
  // The raw position is advanced by the change of input 1 instead of copying it as follow_input
  // does, so a distance between the two is kept while this branch runs.
  if (odd_run()) {
    const int32_t change = wrapped_change(int64_t{in.incr} - in.prev, enc->incr);
    in.prev = in.incr;
    enc->raw_pos = modulo(int64_t{enc->raw_pos} + change, enc->incr);
    enc->pos_diff = change / 2;
  }
  // Has to come after the raw position is updated, because it derives the observer sum from it.
  rebase_on_reference(w);
  stall_count(w);
}

void encod0_transfer_elc_pos_lssm(VencWork* w) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  // The blend is either 0 or 1 here, decided in odd runs by the sign of the validity source. A
  // source without a read function counts as invalid.
  if (odd_run()) v.blend = v.obs_valid->read != nullptr && v.obs_valid->value() > 0 ? 1.0f : 0.0f;
  if (loop_off(w)) {
    enc->pos_diff = 0;
    return;
  }
  const int32_t p = pole_pairs();
  const int32_t obs_inc = f32_to_i32_sat(w->in[1].angle * w->incr_per_rad);
  const int32_t change = wrapped_change(int64_t{obs_inc} - w->obs_prev_incr, w->incr_pole);
  w->obs_prev_incr = obs_inc;
  // First-order low pass on the change per run. It is updated before the blend is tested, so it is
  // already settled when the observer takes over. With filt_k = 1 and filt_k1 = 0 the change
  // passes unfiltered.
  w->filt_incr = w->filt_k * static_cast<float>(change) + w->filt_k1 * w->filt_incr;
  if (v.blend >= 1.0f) {
    // At takeover the sum starts from the present raw position plus the wrapped angle distance
    // from reference to observer. Later runs add changes alone.
    if (w->reentry == 0) {
      w->reentry = 1;
      const float d = angle_wrapped(w->in[1].angle - w->in[0].angle);
      w->obs_sum = modulo(int64_t{enc->raw_pos} * p + f32_to_i32_sat(d * w->incr_per_rad), w->incr_pole);
    }
    w->obs_sum = modulo(int64_t{w->obs_sum} + change, w->incr_pole);
    enc->raw_pos = w->obs_sum / p;
    // The filter acts on the movement per run; the raw position above comes from the unfiltered
    // sum.
    enc->pos_diff = f32_to_i32_sat(w->filt_incr) / p;
    return;
  }
  w->reentry = 0;
  follow_input(w);
}

void encod0_transfer_elc_asm_omega(VencWork* w) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  if (elc_loop_off(w, false)) return;
  const float b = v.blend;
  if (b > 0.0f) {
    // Increments are blended instead of angles, so the two sources need no common zero and no
    // alignment of their revolutions.
    const float angle = b * w->in[1].angle_incr + (1.0f - b) * w->in[0].angle_incr;
    // An electrical angle becomes mechanical increments: 0.1 rad with 2 pole pairs and 524288
    // increments per revolution is 0.05 * 83443 = 4172 increments.
    const int32_t inc = f32_to_i32_sat(angle / static_cast<float>(pole_pairs()) * w->incr_per_rad);
    enc->raw_pos = modulo(int64_t{enc->raw_pos} + inc, enc->incr);
    enc->pos_diff = wrapped_change(inc, enc->incr);
    w->obs_was_active = 1;
    return;
  }
  // On the first run back on the reference the loop's lag is noted once. It becomes a part of the
  // position offset when the loop is next switched off.
  if (w->obs_was_active != 0) {
    lag_pair(&v.lag_off_int, &v.lag_off_frac);
    w->obs_was_active = 0;
  }
  if (odd_run()) follow_input(w);
}

// ---- the runs ----

void fct_int_encod0(EncoderInterface*) {
  VencWork* w = vr().work;
  // Counted before the steps, since they ask odd_run() for the parity of the present run.
  ++vr().run_count;
  w->input_step(w);
  w->transfer_step(w);
}

void fct_int_encod0_elc(EncoderInterface*) {
  VencWork* w = vr().work;
  ++vr().run_count;
  w->input_step(w);
  // The observer step lies between the others because the transfer step compares and blends what
  // both have written. Moving it behind would use the observer angle of the previous run.
  w->observer_step(w);
  w->transfer_step(w);
}

// ---- actual position ----

void encod0_read_act_position(EncoderInterface* enc) {
  // With an observer share the position has to come from the raw position. At blend 0 the mode's
  // own function is used, which may copy the source pair directly.
  if (vr().blend > 0.0f) {
    read_act_position(enc);
  } else {
    vr().work->pos_input(enc);
  }
}

// The actual position is the source pair; the revolution accumulators are
// set from input 1's revolutions, so that a later read from the raw position
// continues from it.
void encod0_read_act_position_in(EncoderInterface* enc) {
  const VencRecord& v = vr();
  const VencInput& in = v.work->in[0];
  const int64_t d = enc->dir;
  enc->act_int = *v.src_int;
  enc->act_frac = *v.src_frac;
  enc->rev_count = in.load_revs;
  enc->acc_rem = static_cast<int32_t>(int64_t{in.enc_revs} * enc->units_mod * d);
  // The sum is formed in 64 bits and cut to the low 32, so the accumulator wraps just as the
  // 32-bit position count does.
  enc->acc_units = static_cast<int32_t>(
      static_cast<uint64_t>(d * (int64_t{enc->units} * in.load_revs + int64_t{in.enc_revs} * enc->units_div)));
  // Without this the next read from the raw position would take the movement made in the meantime
  // as a new change.
  enc->raw_prev = enc->raw_pos;
  const bool filtered = enc->filter.active != 0;
  const PosPair f = filtered ? fremdachs_pll_32({enc->act_int, enc->act_frac}, &enc->filter)
                             : PosPair{enc->act_int, enc->act_frac};
  enc->filt_int = f.integer;
  enc->filt_frac = f.fraction;
}

// ---- monitors and error reports ----

void monitor_check(EncoderInterface* enc) {
  encod_error_check(enc);
  // Once the error is gone the report flag is cleared, so a new error is reported again.
  if (enc->err_state == 0) enc->reported[0] = 0;
}

void encod0_monitor(EncoderInterface* enc) {
  enc->status = static_cast<uint32_t>(*vr().status_ptr);
  monitor_check(enc);
}

void encod0_monitor_pos_ref(EncoderInterface* enc) {
  monitor_check(enc);
  // The flag is cleared after the check has seen it. The transfer step raises it again if the
  // stall persists.
  enc->status &= ~kVencStatusStall;
}

void encod0_monitor_elc(EncoderInterface* enc) {
  monitor_check(enc);
  enc->status &= ~(kVencStatusTransition | kVencStatusStall);
}

void encod0_error_info(EncoderInterface* enc, uint32_t, uint32_t) {
  if (enc->status_flags != 0) pmod_write_error_fifo(kErrVencErrorState, &enc->status_flags);
}

void encod0_error_info_elc(EncoderInterface* enc, uint32_t, uint32_t) {
  // The two flags have their own error numbers, so one call may report both.
  if ((enc->status_flags & kVencStatusTransition) != 0) pmod_write_error_fifo(kErrVencTransition, &enc->status_flags);
  if ((enc->status_flags & kVencStatusStall) != 0) pmod_write_error_fifo(kErrVencStall, &enc->status_flags);
}

// ---- the mode switch ----

uint16_t refuse(uint32_t info) {
  pmod_write_error_resp(kErrOutsideRange, &info);
  return kErrOutsideRange;
}
uint16_t refuse() {
  pmod_write_error_resp(kErrOutsideRange, nullptr);
  return kErrOutsideRange;
}

uint16_t bind_status(uint16_t parid) {
  const int32_t* p = nullptr;
  // Falls back to a fixed code when no response error is set, because a return of 0 would be taken
  // as success. status_ptr keeps its old target on failure.
  if (get_i4_ptr_rd(&p, parid) != 0) return resp_error_no != 0 ? resp_error_no : kErrOutsideRange;
  vr().status_ptr = p;
  return 0;
}

void install(VencWork* w, VencStep input, VencStep transfer, EncFct pos_input) {
  w->input_step = input;
  w->transfer_step = transfer;
  w->pos_input = pos_input;
}

void elc_transition_defaults(VencWork* w) {
  VencRecord& v = vr();
  const float p = static_cast<float>(pole_pairs());
  // Entering an encoderless mode overwrites the user's values in these rows, so they have to be
  // written after the mode. With 4 pole pairs the level becomes 2.5 and the zone 1.25.
  set_obs_par(id::elc_transition_time, kTransitionTime);
  set_obs_par(id::elc_transition_level, kTransitionLevel / p);
  set_obs_par(id::elc_transition_zone, kTransitionZone / p);
  v.min_factor = 1.0f;
  v.step = 0.5f * tc_cycle_time / kTransitionTime;
  v.blend = 0.0f;
  v.direction = -1;
  v.stall_count = 0;
  v.stall_limit = 0;
  w->incr_per_rad = static_cast<float>(w->itf->incr) / kTwoPi;
  // The product is formed in 64 bits and capped, since it must fit a 32-bit sum: 524288 increments
  // with 4 pole pairs give 2097152.
  w->incr_pole = static_cast<int32_t>(std::min<int64_t>(int64_t{w->itf->incr} * pole_pairs(), kEncMaxIncrements));
  w->reentry = w->full_obs = w->obs_was_active = 0;
  w->first_obs = 1;
}

void mode_off(VencWork* w) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  set_reads(enc, &enc_fct_none, &enc_fct_none);
  install(w, &step_none, &step_none, &enc_fct_none);
  w->observer_step = &step_none;
  v.flux_obs_add = 0.0f;
  v.blend = 0.0f;
  enc->commut_valid = 0;
  home_invalid(enc);
  // The error state keeps the position from being used while there is no mode, and the report flag
  // set with it marks the error as already reported.
  enc->err_state = 1;
  enc->reported[0] = 1;
  delete_cycsysfct(&enc->homing_el);
  v.obs_tc = kObsTc;
}

// Binds the reference and follows it (modes 1, 20, 21 and 50).
uint16_t follow_reference() {
  VencRecord& v = vr();
  // Cleared before encod0_out_parid, which runs encod0_pos_ref once and would otherwise include
  // corrections from an earlier mode.
  v.wrap_acc_int = 0;
  v.wrap_acc_frac = 0.0f;
  v.in_parid[0] = kRefParId;
  return encod0_out_parid(kRefParId);
}

uint16_t mode_ref(VencWork* w, uint32_t options) {
  EncoderInterface* enc = w->itf;
  if ((options & ~(kVencOptExtrapolate | kVencOptKeepHome | kVencOptKeepCommut)) != 0) return refuse();
  const uint16_t type = glax->motor.active.type;
  if (type == kMotorTypeIm || type == kMotorTypeIm + 2) return refuse(id::motor_type);
  if (const uint16_t e = bind_status(vr().status_parid); e != 0) return e;
  vr().obs_tc = -kObsTc;
  // The increments have to be set before follow_reference, which converts the reference position
  // into increments at once.
  enc_set_inc(enc, kRefIncrements);
  if (const uint16_t e = follow_reference(); e != 0) return e;
  w->act_position = &encod0_read_act_position;
  install(w, &encod0_pos_ref, &encod0_transfer_pos_ref, &encod0_read_act_position_in);
  set_reads(enc, &fct_int_encod0, &encod0_monitor_pos_ref);
  enc->error_report = &encod0_error_info_elc;
  flux_mode_observer();
  enc->commut_valid = 0;
  return 0;
}

uint16_t mode_ref_plain(VencWork* w, uint32_t value) {
  EncoderInterface* enc = w->itf;
  // The value must match exactly: the mode number with the keep-home option and nothing else.
  if (value != (kVencModeRefPlain | kVencOptKeepHome)) return refuse();
  if (const uint16_t e = bind_status(vr().status_parid); e != 0) return e;
  VencRecord& v = vr();
  v.obs_tc = -kObsTc;
  enc_set_inc(enc, kRefIncrements);
  v.in_parid[0] = kRefParId;
  v.src_int = &v.ref_int;
  v.src_frac = &v.ref_frac;
  w->act_position = &encod0_read_act_position;
  // No step runs in this mode. encod0_position_step copies the published reference pair through
  // pos_input, which is why the error state is cleared below.
  install(w, &step_none, &step_none, &encod0_read_act_position_in);
  set_reads(enc, &enc_fct_none, &enc_fct_none);
  enc->commut_valid = 0;
  enc->err_state = 0;
  return 0;
}

uint16_t mode_incr(VencWork* w, uint32_t options) {
  EncoderInterface* enc = w->itf;
  VencRecord& v = vr();
  if ((options & ~kVencOptExtrapolate) != 0) return refuse();
  if (const uint16_t e = bind_status(v.status_parid); e != 0) return e;
  I4Source src{};
  // Resolved into a local first, so a ParID that cannot be read leaves the old source bound.
  if (get_i4_ptr_rd(&src, v.in_parid[0]) != 0) return resp_error_no != 0 ? resp_error_no : kErrOutsideRange;
  v.in_src = src;
  v.obs_tc = kObsTc;
  VencInput& in = w->in[0];
  // Both values start at the present input, so the first odd run sees the movement since the
  // switch and not the whole position.
  in.incr = in.prev = src.value();
  in.half_diff = 0;
  enc->raw_pos = enc->raw_prev = in.incr;
  read_act_position(enc);
  w->act_position = &encod0_read_act_position;
  install(w, (options & kVencOptExtrapolate) != 0 ? &encod0_pos_in_incr_extr : &encod0_pos_in_incr,
          &encod0_transfer_pos_in, &read_act_position);
  set_reads(enc, &fct_int_encod0, &encod0_monitor);
  enc->error_report = &encod0_error_info;
  return 0;
}

uint16_t mode_elc_angle(VencWork* w, uint32_t value) {
  EncoderInterface* enc = w->itf;
  VencRecord& v = vr();
  const uint32_t low = value & kModeMask;
  if ((value & ~kModeMask & ~0xF00u) != 0) return refuse();
  if (is_obs_parid(v.in_parid[0])) return refuse(id::venc_parid_input_val);
  v.mode = value;  // stored at once
  // Lag collected in an earlier mode must not shift the new position.
  v.pos_off_int = 0;
  v.pos_off_frac = 0.0f;
  enc->commut_valid = 0;
  if (v.obs_parid == kObsAngle1 || v.obs_parid == kObsAngle2) {
    if (get_r4_ptr_rd(&w->obs_src, v.obs_parid) != 0) return resp_error_no;
    w->observer_step = &encod0_pos_obs_rho;
  } else if (v.obs_parid != kObsSpeed1 && v.obs_parid != kObsSpeed2) {
    w->observer_step = &step_none;
  }
  if (const uint16_t e = follow_reference(); e != 0) return e;
  if (const uint16_t e = bind_status(id::fb_constant_zero); e != 0) return e;
  w->act_position = &encod0_read_act_position;
  w->input_step = &encod0_pos_ref;
  const bool lssm = low == kVencModeElcLssm;
  v.obs_tc = lssm ? -kObsTc : kObsTc;
  // At blend 0 the first kind takes the source pair as the actual position, the second derives it
  // from the raw position.
  w->pos_input = lssm ? &encod0_read_act_position_in : &read_act_position;
  elc_transition_defaults(w);
  if (lssm) {
    w->transfer_step = &encod0_transfer_elc_pos_lssm;
  } else {
    flux_mode_observer();
    w->transfer_step = &encod0_transfer_elc_pos;
  }
  set_reads(enc, &fct_int_encod0_elc, &encod0_monitor_elc);
  enc->error_report = &encod0_error_info_elc;
  return 0;
}

uint16_t mode_elc_speed(VencWork* w, uint32_t options) {
  EncoderInterface* enc = w->itf;
  VencRecord& v = vr();
  if ((options & ~(kVencOptExtrapolate | kVencOptKeepHome)) != 0) return refuse();
  // This mode integrates a speed, so an observer angle as its source is refused. The ParID handed
  // to refuse() becomes the information of the error response.
  if (v.obs_parid == kObsAngle1 || v.obs_parid == kObsAngle2) return refuse(id::pos_obs2_mode);
  if (is_obs_parid(v.in_parid[0])) return refuse(id::venc_parid_input_val);
  VencStep observer = &step_none;
  // Source and step are kept in locals until the lookup succeeds. Without an observer speed the
  // old pointer stays but is not read, because the step is then step_none.
  const float* src = w->obs_src;
  if (v.obs_parid == kObsSpeed1 || v.obs_parid == kObsSpeed2) {
    if (get_r4_ptr_rd(&src, v.obs_parid) != 0) return resp_error_no;
    observer = &encod0_pos_obs_omega;
  }
  w->obs_src = src;
  w->observer_step = observer;
  v.obs_tc = kObsTc;
  if (const uint16_t e = follow_reference(); e != 0) return e;
  if (const uint16_t e = bind_status(id::fb_constant_zero); e != 0) return e;
  w->act_position = &encod0_read_act_position;
  install(w, &encod0_pos_ref, &encod0_transfer_elc_asm_omega, &read_act_position);
  elc_transition_defaults(w);
  set_reads(enc, &fct_int_encod0_elc, &encod0_monitor_elc);
  enc->error_report = &encod0_error_info_elc;
  return 0;
}

// The null test comes first, so the cyclic functions do nothing before the virtual encoder is
// created.
bool has_mode() { return vr().work != nullptr && vr().mode != kVencModeOff; }

// Modes are left through mode 0.
void drop_to_mode0(VencWork* w) {
  if (vr().mode != kVencModeOff) encod0_switch_mode(w, kVencModeOff);
}

}  // namespace

// ---- creation ----

uint16_t init_encod0_first() {
  VencRecord& v = vr();
  // A second call returns at once and leaves the existing record and its mode alone.
  if (v.work != nullptr) return 0;
  auto* w = static_cast<VencWork*>(vtr_malloc(sizeof(VencWork)));
  if (w == nullptr) {
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    return 1;
  }
  std::memset(w, 0, sizeof *w);
  EncoderInterface* enc = venc_itf();
  w->itf = enc;
  // The memory is zeroed, so function and source pointers get harmless targets here. The run
  // functions and steps use them without null tests.
  install(w, &step_none, &step_none, &enc_fct_none);
  w->observer_step = &step_none;
  w->act_position = &encod0_read_act_position;
  w->obs_src = &dummy_r4_zero;
  w->enable = &kZeroWord;
  w->filt_k = 1.0f;
  w->filt_k1 = 0.0f;
  v.work = w;
  v.mode = kVencModeOff;
  v.run_count = 0;
  v.status_parid = id::fb_constant_one;
  v.status_ptr = &dummy_zero;
  v.in_src = kI4SourceZero;
  v.src_int = &dummy_zero;
  v.src_frac = &dummy_r4_zero;
  for (const int32_t*& p : v.in_ptr) p = &dummy_zero;
  v.obs_valid = &glax->obs.com.trans_src;
  v.obs_value = &glax->obs.com.isd_elc_src;
  v.in_filter_time = 0.0f;
  v.obs_tc = kObsTc;
  v.min_factor = 1.0f;
  enc->type = kTypeVirtual;
  enc->count_dir = 0;
  enc->dir = 1;
  enc->units = kDefaultUnits;
  enc->revs = 1;
  enc->line_shift = 2;
  enc->abs_range_revs = 1;
  enc->error_report = &encod0_error_info;
  set_reads(enc, &enc_fct_none, &enc_fct_none);
  enc_set_inc(enc, kRefIncrements);
  return 0;
}

// Creates the virtual encoder on first use, so the operations below work in whatever order they
// are called. Null means that the memory was not available.
VencWork* encod0_work() {
  if (vr().work == nullptr && init_encod0_first() != 0) return nullptr;
  return vr().work;
}

// ---- operations ----

uint16_t encod0_mode(uint32_t value) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  if (check_range_ui4(value, 0, kVencModeMax) != 0) return resp_error_no;
  // The cycle time is tested for modes other than 0 alone, so switching off remains possible at an
  // unsuitable cycle time.
  if (value != 0 && check_ctrl_cycle_time_mode() != 0) return resp_error_no;
  // Writing the present mode again does not restart it. Code that needs a new binding has to go
  // through mode 0.
  if (value == vr().mode) return 0;
  return encod0_switch_mode(w, value);
}

uint16_t encod0_switch_mode(VencWork* w, uint32_t value) {
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  enc->err_mask = kVencErrMask;
  const uint32_t low = value & kModeMask;
  const uint32_t options = value & ~kModeMask;
  uint16_t e = 0;
  switch (low) {
    case kVencModeOff:
      if (value != kVencModeOff) return refuse();
      mode_off(w);
      break;
    case kVencModeRef: e = mode_ref(w, options); break;
    case kVencModeRefPlain: e = mode_ref_plain(w, value); break;
    case kVencModeIncr: e = mode_incr(w, options); break;
    case kVencModeElcAngle:
    case kVencModeElcLssm: e = mode_elc_angle(w, value); break;
    // These two modes are accepted without options and merely stored; the steps and read functions
    // stay as they were.
    case kVencModeNone30:
    case kVencModeNone112:
      if (options != 0) return refuse();
      break;
    case kVencModeElcSpeed: e = mode_elc_speed(w, options); break;
    default: return refuse();
  }
  // A failed mode returns before the report flag, the lead time and the run count are touched.
  if (e != 0) return e;
  // A mode's errors are reported (once each); mode 0 reports none.
  if (value != kVencModeOff) enc->reported[0] = 0;
  v.mode = value;
  const float t_ff = parid_row_f32(id::vctrl_current_ff_time);
  // Time multiplied by the electrical angle per revolution: 4 pole pairs, a filter time of 0.0003
  // s and obs_tc of 0.0002 s give 2 pi * 4 * 0.0005 = 0.01257. The modes that set obs_tc negative
  // shorten the lead instead. It uses obs_tc as the mode has just set it.
  v.angle_lead = kTwoPi * static_cast<float>(pole_pairs()) * ((std::isfinite(t_ff) ? t_ff : 0.0f) + v.obs_tc);
  v.run_count = 0;
  return 0;
}

uint16_t encod0_in_parid(uint16_t parid, unsigned input) {
  // Inputs are numbered from 1, so input 1 is in_parid[0], the one mode_incr reads. The modes that
  // follow the reference overwrite that entry.
  if (input < 1 || input > 4) return kErrOutsideRange;
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  // The mode is left first, because a running step would go on using the pointers bound for the
  // old ParID. The new one is resolved when a mode is next selected.
  drop_to_mode0(w);
  vr().in_parid[input - 1] = parid;
  return 0;
}

uint16_t encod0_status_parid(uint16_t parid) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  drop_to_mode0(w);
  vr().status_parid = parid;
  return 0;
}

uint16_t encod0_set_inc(uint32_t increments) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  // Position, differences and wrap periods are all in increments, so the resolution changes in
  // mode 0 only.
  drop_to_mode0(w);
  return enc_set_inc(w->itf, increments);
}

uint16_t encod0_set_elc_in_filter(float time) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  const float s = 0.5f * tc_cycle_time;
  vr().in_filter_time = time;
  // The sample time is half a drive cycle. With a cycle time of 0.0005 s and a filter time of
  // 0.001 s, filt_k is 0.25 and filt_k1 is 0.75. Times up to the sample time, 0 and negative ones
  // included, switch the filter off and avoid the division.
  w->filt_k = time <= s ? 1.0f : s / time;
  w->filt_k1 = 1.0f - w->filt_k;
  return 0;
}

uint16_t encod0_set_elc_in_parid(uint16_t parid) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  VencRecord& v = vr();
  v.obs_parid = parid;
  const uint32_t low = v.mode & kModeMask;
  if (low == kVencModeElcAngle || low == kVencModeElcLssm || low == kVencModeElcSpeed) {
    // The mode word is copied first, because the switch to mode 0 clears it. Going through mode 0
    // binds the new observer ParID at once; in other modes it is just stored.
    const uint32_t mode = v.mode;
    encod0_switch_mode(w, kVencModeOff);
    return encod0_switch_mode(w, mode);
  }
  return 0;
}

void encod0_set_elc_enable_ptr(const uint32_t* enable) {
  VencWork* w = encod0_work();
  // The pointer is kept and read in later runs, so the word has to outlive the virtual encoder's
  // use of it. Null disables the functions that depend on it.
  if (w != nullptr) w->enable = enable != nullptr ? enable : &kZeroWord;
}

uint16_t encod0_elc_mode(const EncoderInterface* enc) {
  if (enc != &glax->enc.virt || vr().work == nullptr) return 0;
  const uint32_t low = vr().mode & kModeMask;
  return low == kVencModeElcAngle || low == kVencModeElcLssm || low == kVencModeElcSpeed ? 1 : 0;
}

uint16_t encod0_out_parid(uint16_t parid) {
  VencWork* w = encod0_work();
  if (w == nullptr) return kErrNoMemory;
  VencRecord& v = vr();
  EncoderInterface* enc = w->itf;
  // The loop's reference is read from the pair that encod0_publish_reference writes, without a
  // ParID lookup.
  if (parid == kRefParId) {
    v.src_int = &v.ref_int;
    v.src_frac = &v.ref_frac;
  } else if (get_intflo_ptr(&v.src_int, &v.src_frac, parid) != 0) {
    return resp_error_no;
  }
  // The raw position and the revolutions of the source position: the
  // actual position becomes the source position.
  encod0_pos_ref(w);
  VencInput& in = w->in[0];
  // Raw position and its predecessor are set alike, so read_act_position below sees no movement
  // from the switch.
  enc->raw_pos = enc->raw_prev = in.incr;
  in.prev = in.incr;
  enc->rev_count = in.load_revs;
  const int64_t u = enc->units;
  const int64_t r = enc->revs;
  const int64_t d = enc->dir;
  // Units per encoder revolution are split into quotient and remainder, so no fraction is lost.
  // With 1000 units on 3 revolutions, 2 revolutions give 666 whole units and a remainder of 2,
  // which stands for 666 2/3.
  enc->acc_rem = static_cast<int32_t>(int64_t{in.enc_revs} * (u % r) * d);
  enc->acc_units = static_cast<int32_t>(static_cast<uint64_t>(d * (u * in.load_revs + int64_t{in.enc_revs} * (u / r))));
  read_act_position(enc);
  return 0;
}

void encod0_wrap_correction(EncoderInterface* enc) {
  if (enc != &glax->enc.virt) return;
  VencRecord& v = vr();
  v.wrap_acc_int = 0;
  v.wrap_acc_frac = 0.0f;
  const uint64_t u = enc->units;
  const uint64_t r = enc->revs;
  // One unit per revolution needs no correction, since 2^32 is a multiple of 1, and 0 would lead
  // to a division by zero.
  if (u <= 1 || r == 0) {
    v.wrap_corr_int = 0;
    v.wrap_corr_frac = 0.0f;
    return;
  }
  // The exact integer quotient: 2^32 / U in single precision rounds up for
  // some U (360 among them), and the correction would then be wrong.
  const uint64_t q = (uint64_t{1} << 32) / u;
  // For U = 360 the quotient is 11930464 and the remainder 256: a wrap of the count shifts the
  // place within the load revolution by 256 units.
  const uint64_t wrap = (uint64_t{1} << 32) - u * q;  // 2^32 mod U
  // Whole encoder revolutions are taken out of the correction. With U = 360 and 7 revolutions, n
  // is 4 and the correction is 256 - 360 * 4 / 7 = 50.2857, stored as 50 and 0.2857.
  const auto n = static_cast<uint64_t>(static_cast<double>(wrap) / static_cast<double>(u) * static_cast<double>(r));
  const double corr = static_cast<double>(wrap) - static_cast<double>(u) * static_cast<double>(n) / static_cast<double>(r);
  const double whole = std::trunc(corr);
  v.wrap_corr_int = static_cast<int32_t>(whole);
  v.wrap_corr_frac = static_cast<float>(corr - whole);
}

// ---- cyclic ----

void encod0_run() {
  if (!has_mode()) return;
  EncoderInterface* enc = venc_itf();
  enc->read[0](enc);
}

void encod0_position_step() {
  if (!has_mode()) return;
  VencRecord& v = vr();
  EncoderInterface* enc = venc_itf();
  // Set before the monitor and held until encod0_loop_stopped clears it. The transfer steps of the
  // following runs read it to tell whether the position should move.
  v.loop_active = 1;
  // The monitor comes first because it renews the error state that decides whether the actual
  // position is updated. In an error the last position stays.
  enc->read[2](enc);
  if (enc->err_state == 0) v.work->act_position(enc);
}

// The pair is what encod0_pos_ref reads in its next run when the reference is the source, so both
// halves should be written before that run starts.
void encod0_publish_reference(int32_t integer, float fraction) {
  VencRecord& v = vr();
  v.ref_int = integer;
  v.ref_frac = fraction;
}

void encod0_loop_stopped(int32_t integer, float fraction) {
  VencRecord& v = vr();
  // The stop position is published along with the stop, so the source pair holds it when the loop
  // starts again.
  v.ref_int = integer;
  v.ref_frac = fraction;
  v.loop_active = 0;
}

}  // namespace drv
