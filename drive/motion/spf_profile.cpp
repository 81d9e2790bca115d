// The jerk-limited discrete profile: braking formulas, profile step, jerk
// filter and SW-end brake.
#include "drive/motion/spf_profile.h"

#include <cmath>

#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

// An integer as f32 for the formulas (truncated, saturated).
float trunc_f(float value) { return static_cast<float>(f32_to_i32_sat(value)); }

// A deceleration used as a divisor: at least eps in magnitude, with its sign.
float guarded_dec(float a) {
  // The negated comparison also catches NaN, which becomes +eps.
  if (!(std::fabs(a) >= kSpfEps)) return a < 0.0f ? -kSpfEps : kSpfEps;
  return a;
}

void sw_end_stop(SpfProfile* p, uint16_t error) {
  pmod_write_error_fifo(error, nullptr);
  // The error is reported in either case; the event bits are touched only when the profile has a
  // common record attached.
  if (p->common != nullptr) init_abort_drive_event_bit(p->common);
}

// One step of the moving average with the profile position as new sample.
void ruck_filter_step(SpfProfile* p) {
  SpfSample leaving;
  // Until the window has filled once, the buffer holds no samples of this start. The leaving
  // sample then comes from an imagined past at constant speed, so the average starts without a
  // jump.
  if (p->f_warmup != 0) {
    leaving = p->f_virtual;
    spf_pos_add(&p->f_virtual.integer, &p->f_virtual.fraction, p->f_warm_speed);
  } else {
    leaving = *p->f_cur;
  }
  // The new sample takes the slot of the oldest one, which therefore had to be copied out first.
  p->f_cur->integer = p->prof_pos;
  p->f_cur->fraction = p->prof_frac;
  ++p->f_cur;
  if (p->f_cur >= p->f_end) {
    p->f_cur = p->f_buf;
    p->f_warmup = 0;
  }
  const int64_t step = int64_t{p->prof_pos} - leaving.integer;
  // The average changes by (new - leaving) / N, so no sum over the window is needed: with N = 4, a
  // new sample of 108 and a leaving one of 100 move the output by 2.
  p->f_residual += (static_cast<double>(step) + static_cast<double>(p->prof_frac) -
                    static_cast<double>(leaving.fraction)) *
                   p->f_inv_n;
  const double whole = std::trunc(p->f_residual);
  p->f_out_pos = static_cast<int32_t>(int64_t{p->f_out_pos} + static_cast<int64_t>(whole));
  // The part below one unit stays in double precision for the next cycle, so rounding does not add
  // up to a position drift.
  p->f_residual -= whole;
  p->f_out_frac = static_cast<float>(p->f_residual);
}

}  // namespace

// The carry truncates toward zero, so the fraction can be negative: 5 and 0.75 plus 0.5 gives 6
// and 0.25, while 0 and 0.25 minus 0.5 gives 0 and -0.25.
void spf_pos_add(int32_t* integer, float* fraction, float delta) {
  const float sum = *fraction + delta;
  const int32_t whole = f32_to_i32_sat(sum);
  *integer = static_cast<int32_t>(int64_t{*integer} + whole);
  *fraction = sum - static_cast<float>(whole);
}

float spf_pos_diff(int32_t a_int, float a_frac, int32_t b_int, float b_frac) {
  // The integers are subtracted in 64 bits before the conversion, so nearby positions keep their
  // precision even at large values.
  return static_cast<float>(int64_t{a_int} - b_int) + (a_frac - b_frac);
}

// Gives the speed from which steps shrinking by a cover exactly d. For d = 10 and a = 2, n is 2
// and the result 5.333: the steps 5.333, 3.333 and 1.333 add up to 10. d and a must have the same
// sign, or the root turns invalid.
float spf_vta(float d, float a) {
  if (d == 0.0f) return 0.0f;
  a = guarded_dec(a);
  const float n = trunc_f(std::sqrt(2.0f * d / a + 0.25f) - 0.5f);
  return d / (n + 1.0f) + n * 0.5f * a;
}

float spf_a_ta2_jolt(float d, float a) { return spf_vta(std::fabs(d), a); }

// Counterpart of spf_vta: the signed distance still covered when braking begins with the next
// step. For v = 5.333 and a = 2 that is 3.333 + 1.333 = 4.667.
float invspf_delta_x(float v, float a) {
  a = std::fabs(guarded_dec(a));
  float c;
  if (v >= 0.0f) {
    c = v - a;
    if (c < 0.0f) c = 0.0f;
  } else {
    c = v + a;
    if (c > 0.0f) c = 0.0f;
  }
  const float e = std::fabs(c / a);
  const float k = trunc_f(e);
  const float s = (k + 1.0f) * a * (e - 0.5f * k);
  return c < 0.0f ? -s : s;
}

// Finds the deceleration that stops from v within d, as a magnitude. d = 10 and v = 5.333 give n =
// 2 and a deceleration of 2. When no room for a ramp is left, it returns the full speed, a stop in
// one step.
float invspf_b_ta(float d, float v) {
  float w = std::fabs(v);
  if (!(w >= kSpfEps)) w = kSpfEps;
  const float ad = std::fabs(d);
  if (ad < w) return w;
  const float n = trunc_f(2.0f * ad / w - 1.0f);
  if (!(n >= 1.0f)) return w;
  return (w - ad / (n + 1.0f)) * 2.0f / n;
}

void inv_ruck_filter_x(int32_t x, float x_frac, float v, int16_t n, int32_t* out, float* out_frac) {
  *out = x;
  *out_frac = x_frac;
  // At constant speed the average lags its newest sample by half a window, so the input must lead
  // by that much: v = 4 and n = 5 give 8 units.
  spf_pos_add(out, out_frac, v * 0.5f * static_cast<float>(n - 1));
}

void init_ruck_filter(SpfProfile* p, int32_t x, float x_frac, float v) {
  const int16_t n = p->f_n > 0 ? p->f_n : 1;
  p->f_warmup = 1;
  p->f_cur = p->f_buf;
  p->f_end = p->f_buf + n;
  p->f_out_pos = x;
  p->f_out_frac = x_frac;
  p->f_residual = static_cast<double>(x_frac);
  p->f_warm_speed = v;
  const float half_window = v * 0.5f * static_cast<float>(n - 1);
  p->f_virtual.integer = x;
  p->f_virtual.fraction = x_frac;
  // The imagined oldest sample lies half a window behind the output and the profile half a window
  // ahead. The first step then moves the output by exactly v.
  spf_pos_add(&p->f_virtual.integer, &p->f_virtual.fraction, -half_window);
  inv_ruck_filter_x(x, x_frac, v, n, &p->prof_pos, &p->prof_frac);
  p->prof_speed = v;
}

uint16_t init_axlim_t_jolt(SpfProfile* p, float jolt_time) {
  // Written as a negation so that NaN is refused too. The limit is 1000 cycles.
  if (!(jolt_time >= 0.0f && jolt_time <= 1000.0f * tc_cycle_time + kSpfEps)) {
    pmod_write_error_resp(kErrParOutOfRange, nullptr);
    return 1;
  }
  // A time of 0 gives one sample, which means no smoothing; 4 cycles give 5 samples.
  int32_t n = f32_to_i32_sat(jolt_time * inv_tc_cycle_time) + 1;
  if (n > kSpfMaxFilterLength) n = kSpfMaxFilterLength;  // a cycle time of 0 s would give any length
  // With an unchanged length the buffer and its samples stay, and the filter is not restarted.
  if (n == p->n && p->f_buf != nullptr) {
    p->jolt_time = jolt_time;
    return 0;
  }
  auto* buffer = static_cast<SpfSample*>(vtr_malloc(static_cast<uint32_t>(n) * sizeof(SpfSample)));
  if (buffer == nullptr) {
    pmod_write_error_fifo(kErrMemAlloc, nullptr);
    return 1;
  }
  // The old buffer is released only after the new one was obtained, so a failed allocation leaves
  // the filter usable.
  vtr_free(p->f_buf);
  p->f_buf = buffer;
  p->jolt_time = jolt_time;
  p->n = static_cast<int16_t>(n);
  p->f_n = p->n;
  p->f_inv_n = 1.0 / static_cast<double>(n);
  init_ruck_filter(p, p->out_pos, p->out_frac, p->out_speed);
  // init_ruck_filter has placed the profile half a window ahead; here it is put back onto the
  // output position.
  p->prof_pos = p->out_pos;
  p->prof_frac = p->out_frac;
  p->prof_speed = p->out_speed;
  return 0;
}

uint16_t spf_cycle(SpfProfile* p) {
  float vd;
  float up;
  float dn;
  // 1. Desired speed and the limits of its change.
  if (p->mode == kSpfModeTarget) {
    // Measured to the target stored in the previous cycle; the new source value is taken over
    // further down. With extrapolation the target's own step m is added to make up for it.
    const float t = spf_pos_diff(p->target_pos, p->target_pos_frac, p->prof_pos, p->prof_frac);
    const bool positive = p->prof_speed > 0.0f || (p->prof_speed == 0.0f && t >= 0.0f);
    const int32_t new_int = *p->target_int;
    const float new_frac = *p->target_frac;
    if (p->extrapolate == 0) {
      p->target_pos = new_int;
      p->target_pos_frac = new_frac;
      float a;
      if (positive) {
        up = p->acc_pos;
        // One percent above the deceleration in the braking formula, so the clamp in step 4 does
        // not hold the profile back on its braking curve.
        dn = 1.01f * p->dec_pos;
        a = p->dec_pos;
      } else {
        up = 1.01f * p->dec_neg;
        dn = p->acc_neg;
        a = p->dec_neg;
      }
      vd = spf_vta(t, t < 0.0f ? -a : a);
    } else {
      float b;
      if (positive) {
        up = p->acc_pos;
        dn = p->dec_pos;
        b = p->dec_pos;
      } else {
        up = p->dec_neg;
        dn = p->acc_neg;
        b = p->dec_neg;
      }
      const float m = spf_pos_diff(new_int, new_frac, p->target_pos, p->target_pos_frac);
      float target_acc;
      // While hold counts down, the change of target speed is ignored. After a start target_speed
      // is not yet a measured value, and the first difference would look like a large
      // acceleration.
      if (p->hold != 0) {
        --p->hold;
        target_acc = 0.0f;
      } else {
        target_acc = m - p->target_speed;
      }
      p->target_speed = m;
      p->target_pos = new_int;
      p->target_pos_frac = new_frac;
      float a;
      if (t >= 0.0f) {
        // Braking happens relative to the moving target, so its acceleration adds to the available
        // deceleration. The bound keeps the sign equal to that of t, as spf_vta requires.
        a = target_acc + b;
        if (!(a >= kSpfEps)) a = kSpfEps;
      } else {
        a = target_acc - b;
        if (!(a <= -kSpfEps)) a = -kSpfEps;
      }
      vd = spf_vta(t, a) + m;
    }
  } else {
    vd = p->mode == kSpfModeCycSpeed ? *p->speed_source * p->cmd_speed : p->cmd_speed;
    if (vd != vd) vd = 0.0f;  // an invalid source value holds the speed at 0
    if (p->prof_speed > 0.0f || (p->prof_speed == 0.0f && vd >= 0.0f)) {
      up = p->acc_pos;
      dn = p->dec_pos;
    } else {
      // In negative motion a rising speed means braking, so the upward limit is the deceleration
      // and the downward one the acceleration.
      up = p->dec_neg;
      dn = p->acc_neg;
    }
  }
  // 2. Speed limits.
  if (vd > p->v_lim_pos) vd = p->v_lim_pos;
  if (vd < p->v_lim_neg) vd = p->v_lim_neg;
  // 3. Braking curves of the SW ends.
  float o = kSpfFltMax;
  if ((p->sw_end_mode & 1u) == 0) {
    const SpfSwEnds& ends = spf_sw_ends();
    if (vd >= 0.0f) {
      const float d = spf_pos_diff(ends.positive, 0.0f, p->prof_pos, p->prof_frac);
      // At or beyond the end no speed toward it is allowed.
      o = d > 0.0f ? spf_vta(d, p->sw_dec_pos) : 0.0f;
      if (vd > o) {
        vd = o;
        // The limit is raised when the SW-end deceleration is the stronger one; otherwise step 4
        // would cut the braking and the curve could not be followed.
        if (p->sw_dec_pos > dn) dn = p->sw_dec_pos;
        p->brake_pos = 1;
      }
    } else {
      const float d = spf_pos_diff(p->prof_pos, p->prof_frac, ends.negative, 0.0f);
      o = d > 0.0f ? spf_vta(d, p->sw_dec_neg) : 0.0f;
      if (vd < -o) {
        vd = -o;
        if (p->sw_dec_neg > up) up = p->sw_dec_neg;
        p->brake_neg = 1;
      }
    }
  }
  // 4. Speed change and integration.
  float dv = vd - p->prof_speed;
  if (dv > up) dv = up;
  if (dv < -dn) dv = -dn;
  p->prof_speed += dv;
  // The position moves with the already changed speed, matching spf_vta, whose first step runs at
  // the speed it returns.
  spf_pos_add(&p->prof_pos, &p->prof_frac, p->prof_speed);
  // 5. Output.
  if (p->filter_active == 0) {
    p->out_pos = p->prof_pos;
    p->out_frac = p->prof_frac;
    p->out_acc = dv;
    p->out_speed = p->prof_speed;
  } else {
    ruck_filter_step(p);
    // Speed and acceleration are derived from the filtered positions, so they agree with the path
    // that is put out.
    const float speed = spf_pos_diff(p->f_out_pos, p->f_out_frac, p->out_pos, p->out_frac);
    p->out_pos = p->f_out_pos;
    p->out_frac = p->f_out_frac;
    p->out_acc = speed - p->out_speed;
    p->out_speed = speed;
  }
  // 6. End test, on the unfiltered speed.
  const float rest = 0.1f * tc_cycle_time;
  if (std::fabs(p->prof_speed) >= rest) return 0;
  if (p->move_type == kSpfMoveCycPos) {
    // A cyclic target may stand still at any time, so standstill counts only when an active SW end
    // leaves no speed.
    if (p->sw_end_mode != 0 || o >= rest) return 0;
  } else if (p->mode == kSpfModeTarget) {
    if (std::fabs(spf_pos_diff(p->target_pos, p->target_pos_frac, p->prof_pos, p->prof_frac)) >= 0.1f) {
      return 0;
    }
    // Gives the filter time to run out: settle = 3 ends the movement on the third cycle that gets
    // here. The remaining error of less than 0.1 unit is then removed by setting the target
    // exactly.
    if (--p->settle > 0) return 0;
    p->prof_pos = p->target_pos;
    p->prof_frac = p->target_pos_frac;
    p->out_pos = p->target_pos;
    p->out_frac = p->target_pos_frac;
    p->out_speed = 0.0f;
    p->out_acc = 0.0f;
    return 1;
  } else if (std::fabs(p->target_speed) > kSpfEps) {
    // With a target speed other than 0, standstill is an end only if an SW end caused it.
    if (p->sw_end_mode != 0 || (p->brake_pos == 0 && p->brake_neg == 0)) return 0;
  }
  if (--p->settle > 0) return 0;
  p->out_speed = 0.0f;
  p->out_acc = 0.0f;
  if (p->brake_pos != 0) {
    sw_end_stop(p, kErrPosSwLimitReached);
    return 1;
  }
  if (p->brake_neg != 0) {
    sw_end_stop(p, kErrNegSwLimitReached);
    return 1;
  }
  // A cyclic position movement does not report an end here, except through the SW-end stops above.
  return p->move_type == kSpfMoveCycPos ? 0 : 1;
}

// Limits the output speed itself to the braking curve of the SW end ahead: with d = 10 and b = 2,
// a speed of 6 is cut to 5.333 and the output set to one such step from the profile position.
// Returns 1 once the allowed speed has dropped to standstill, after reporting the error.
uint16_t spf_sw_end(SpfProfile* p) {
  const SpfSwEnds& ends = spf_sw_ends();
  const float u = p->out_speed;
  float d;
  float b;
  if (u >= 0.0f) {
    d = spf_pos_diff(ends.positive, 0.0f, p->prof_pos, p->prof_frac);
    b = p->dec_pos;
  } else {
    d = spf_pos_diff(p->prof_pos, p->prof_frac, ends.negative, 0.0f);
    b = p->dec_neg;
  }
  const float e = d > 0.0f ? spf_vta(d, b) : 0.0f;
  const float rest = 0.1f * tc_cycle_time;
  if (u > e) {
    p->out_speed = e;
    p->out_pos = p->prof_pos;
    p->out_frac = p->prof_frac;
    spf_pos_add(&p->out_pos, &p->out_frac, e);
    if (e < rest) {
      sw_end_stop(p, kErrPosSwLimitReached);
      return 1;
    }
  } else if (u < -e) {
    p->out_speed = -e;
    p->out_pos = p->prof_pos;
    p->out_frac = p->prof_frac;
    spf_pos_add(&p->out_pos, &p->out_frac, -e);
    if (e < rest) {
      sw_end_stop(p, kErrNegSwLimitReached);
      return 1;
    }
  }
  return 0;
}

}  // namespace drv
