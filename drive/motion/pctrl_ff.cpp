// The position controller's feed forward: the speed parts (filtered speed
// feed forward with the inertia torque, or an external torque), the torque
// parts (speed-proportional torque and friction, or the Maxwell friction
// model) and the feed-forward ParIDs.
#include "drive/motion/pctrl_ff.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/mbctrl.h"
#include "drive/control/sctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kEps = 1.1920929e-7f;
// Two equal first-order lags in series of time T/1.553774 each give the
// acceleration filter time T.
constexpr float kTwoLagFactor = 1.553774f;

// The record of the current axis: glax is read at each call, so a handler or a cycle function
// works on whichever axis is selected then.
PctrlFfRecord& ff() { return glax->pctrl_ff; }
const EncoderInterface& speed_enc() { return *glax->enc.speed_enc; }
float revs_per_unit() { return speed_enc().revs_per_unit; }
float count_dir() { return static_cast<float>(speed_enc().dir); }
float load_torque(const PctrlFfRecord& f) { return static_cast<float>(*f.load_int) + *f.load_frac; }
bool fast_mode() {
  const uint32_t m = glax->sched.cycle_time_mode;
  return m == kCycleTimeModeFast4 || m == kCycleTimeModeFast8;
}

// Works on a copy, so the ring pair passed in changes only where the caller assigns the result.
PosPair moved(PosPair p, float delta) {
  spf_pos_add(&p.integer, &p.fraction, delta);
  return p;
}

// Steps 1 and 2 of both speed parts: the filtered speed feed forward and the
// delayed set position p1 moved to meet it.
void filter_speed_ff(PctrlFfRecord& f, float v, const PosPair* p2, PosPair* p1) {
  // The callers replace v_prev only after this call, since both branches need the speed of the
  // previous cycle.
  const float vp = f.v_prev;
  if (fast_mode()) {
    const float k1 = glax->pctrl.k1;
    // Takes the speed back by k1 seconds along its last change. With k1 a quarter of the cycle, vp
    // = 6 and v = 10, the result is 9. In this branch p1 is rebuilt from p2 instead of being
    // shifted from its own value.
    f.v_filt = v - k1 * (v - vp) * inv_tc_cycle_time;
    *p1 = moved(*p2, -k1 * v);
  } else {
    const SpeedCtrlData& s = glax->sctrl;
    // The filter input is 0.75 v + 0.25 vp, for example 9 for vp = 6 and v = 10. The old v_filt is
    // part of the result, so it has to survive from cycle to cycle.
    f.v_filt = s.filt_b * (v - (v - vp) * 0.25f) + s.filt_1mb * f.v_filt;
    *p1 = moved(*p1, -0.5f * tc_cycle_time * vp);
  }
}

// torque_ff is also the running sum of the cycle: the speed part writes it, then the torque part
// reads it back, adds its share and publishes again. The speed part therefore has to run first.
void publish(PctrlFfRecord& f, float torque) {
  f.torque_ff = torque;
}

// ---- ParID handlers ----

bool valid_value(float v, float lo) { return check_range_fl(v, lo, FLT_MAX) == 0; }

void lreg_wr_ffctrl_mode(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  PctrlFfRecord& f = ff();
  PctrlRecord& p = glax->pctrl;
  // Writing 0 while mode 0 is already set passes even during a movement; every other write is
  // subject to the movement check.
  if (!(v == 0 && v == f.mode) && check_wr_move_active() != 0) return;
  // Modes 1 and 3 are refused while torque feed forward is off in the controller mode, and the
  // answer names that ParID.
  if ((v == kFfModeExtTorque || v == kFfModeModelBased) && glax->ctrl.torque_ff == 0) {
    const uint32_t info = id::ctrl_mode;
    pmod_write_error_resp(kErrParMissing, &info);
    return;
  }
  // Each accepted case sets both function pointers as a pair. A refused write returns before any
  // pointer changes, so the old mode and its functions stay together.
  switch (v) {
    case kFfModeStandard:
      p.ff_speed = &lreg_ffctrl_standard;
      p.ff_torque = &lreg_ffctrl_fric_standard;
      break;
    case kFfModeExtTorque:
      // c1 = 2 tc (1/tc) - 1: the input of two cycles ago.
      f.ext_c1 = 2.0f * tc_cycle_time * inv_tc_cycle_time - 1.0f;
      // c1 comes out as 1 and c0 as 0 apart from rounding, so the input of one cycle ago has
      // practically no weight.
      f.ext_c0 = 1.0f - f.ext_c1;
      // Inputs left from an earlier use of this mode would otherwise be put out in the first two
      // cycles.
      f.x1 = f.x2 = 0.0f;
      p.ff_speed = &lreg_ffctrl_ext_torque;
      p.ff_torque = &lreg_ffctrl_no_torque;
      break;
    case kFfModeMaxwell:
      p.ff_speed = &lreg_ffctrl_standard;
      p.ff_torque = &lreg_ffctrl_fric_maxwell;
      set_params_ffctrl_fric_maxwell();
      break;
    case kFfModeModelBased:
      if (check_mbctrl_par() != 0) return;
      mbctrl_ff_init();
      set_delay_ffctrl_mbctrl(glax->sched.cycle_time_mode);
      p.ff_speed = &lreg_ffctrl_mbctrl;
      p.ff_torque = &lreg_ffctrl_fric_standard;
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
  // Reached only after a case has succeeded, so the ParID shows the mode whose functions are in
  // place.
  f.mode = v;
}

void lreg_wr_ffctrl_kv_torque(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (!valid_float(v)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  if (v < 0.0f) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  ff().kv_t = v;
}

template <float PctrlFfRecord::*Field>
void wr_non_negative(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (valid_value(v, 0.0f)) ff().*Field = v;
}

// The friction coefficients: not while a movement is active; C0 at least
// the smallest float (its reciprocal is the spring's range).
template <float PctrlFfRecord::*Field, bool Positive>
void wr_friction(ParIdWrRec* rec) {
  if (check_wr_move_active() != 0) return;
  const float v = rec_f32(rec);
  if (!valid_value(v, 0.0f)) return;
  // A C0 of 0 is stored as about 1.19e-7, which gives a spring range of about 8.4 million units
  // instead of a division by zero.
  ff().*Field = Positive && v < kEps ? kEps : v;
  // In the other modes the derived values may lag behind C0, C1 and C2; choosing mode 2 computes
  // them again.
  if (ff().mode == kFfModeMaxwell) set_params_ffctrl_fric_maxwell();
}

void lreg_wr_ffctrl_inertia_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* src = nullptr;
  // The pointer is dereferenced in every cycle of the standard speed part, so it and its ParID are
  // replaced together and only after a successful lookup.
  if (get_r4_ptr_rd(&src, parid) != 0) return;
  ff().inertia_src = src;
  ff().inertia_parid = parid;
}

void lreg_wr_ffctrl_torque_load(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (!valid_float(v)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  ff().load_torque = v;
}

void lreg_wr_ffctrl_t_filter_a(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (!valid_value(v, 0.0f)) return;
  PctrlFfRecord& f = ff();
  f.acc_filter_time = v;
  // Up to one cycle the filter is off. Above that the factor stays below 1/1.553774, about 0.64: T
  // = 4 ms with a 0.4 ms cycle gives 0.064, and 0.936 is kept.
  f.alpha_a = v <= tc_cycle_time ? 1.0f : tc_cycle_time / (v * kTwoLagFactor);
  f.alpha_a_keep = 1.0f - f.alpha_a;
}

void lreg_wr_ffctrl_torq_load_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  ff().load_int = integer;
  ff().load_frac = fraction;
  ff().load_parid = parid;
}

#define AX(member) offsetof(DrvAxisRecord, pctrl_ff.member)
const ParIdBinding kBindings[] = {
    {id::ff_mode, AX(mode), &lreg_wr_ffctrl_mode},
    {id::ff_speed_torque_factor, AX(kv_t), &lreg_wr_ffctrl_kv_torque},
    {id::ff_torque_pos_dir, AX(torque_pos), &wr_non_negative<&PctrlFfRecord::torque_pos>},
    {id::ff_torque_neg_dir, AX(torque_neg), &wr_non_negative<&PctrlFfRecord::torque_neg>},
    {id::ff_friction_c0, AX(c0), &wr_friction<&PctrlFfRecord::c0, true>},
    {id::ff_friction_c1, AX(c1), &wr_friction<&PctrlFfRecord::c1, false>},
    {id::ff_friction_c2, AX(c2), &wr_friction<&PctrlFfRecord::c2, false>},
    {id::ff_inertia, AX(inertia), &wr_non_negative<&PctrlFfRecord::inertia>},
    {id::ff_parid_inertia, AX(inertia_parid), &lreg_wr_ffctrl_inertia_parid},
    {id::ff_load_torque, AX(load_torque), &lreg_wr_ffctrl_torque_load},
    {id::ff_acc_filter_tc, AX(acc_filter_time), &lreg_wr_ffctrl_t_filter_a},
    {id::ff_parid_load_torque, AX(load_parid), &lreg_wr_ffctrl_torq_load_parid},
    {id::ff_set_stator_current, AX(torque_ff), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> pctrl_ff_bindings() { return kBindings; }

void init_ffctrl_first() {
  // The record must be reset before the rest, because the sources set below point into it and the
  // cycle functions read through them without a null check.
  PctrlFfRecord& f = ff();
  f = PctrlFfRecord{};
  f.c0 = kEps;
  f.inertia_parid = id::ff_inertia;
  f.inertia_src = &f.inertia;
  f.load_parid = id::ff_load_torque;
  // The load torque is read as integer plus fraction. For the plain f32 parameter the integer part
  // is the constant zero and the fraction is the parameter itself.
  f.load_int = &dummy_zero;
  f.load_frac = &f.load_torque;
  f.alpha_a = 1.0f;
  f.alpha_a_keep = 0.0f;
  f.mode = kFfModeStandard;
  set_params_ffctrl_fric_maxwell();
  ffctrl_speed_filter(glax->sctrl.filter_tc);
  init_mbctrl_first();
}

void ffctrl_speed_filter(float t) {
  PctrlFfRecord& f = ff();
  // A filter time of four cycles gives 0.25 for the new value and 0.75 for the old output; one
  // cycle or less passes the input through.
  if (t <= tc_cycle_time) {
    f.spd_k1 = 1.0f;
    f.spd_k2 = 0.0f;
  } else {
    f.spd_k1 = tc_cycle_time / t;
    f.spd_k2 = 1.0f - f.spd_k1;
  }
}

// pctrl.v_ff must already hold the feed forward the loop starts with, as v_prev, v_filt and the
// model-based restart all take it from there.
void ffctrl_clear_states() {
  PctrlFfRecord& f = ff();
  // The loop starts at its present feed forward: no inertia torque from a
  // step of the speed that was not one.
  f.v_prev = f.v_filt = glax->pctrl.v_ff;
  f.j_prev = *f.inertia_src;
  f.s1 = f.s2 = 0.0f;
  f.rate = 0.0f;
  f.e_prev = 0.0f;
  f.x1 = f.x2 = 0.0f;
  if (f.mode == kFfModeModelBased) mbctrl_init_after_stop(f.v_prev);
}

// With the reference on the loop's set position the deflection is zero. Without this a jump of the
// set position would count as travel and stretch the spring.
void ffctrl_set_reference(PosPair p) {
  ff().ref_int = p.integer;
  ff().ref_frac = p.fraction;
}

void lreg_ffctrl_standard(float* v_ff, PosPair* p2, PosPair* p1) {
  PctrlFfRecord& f = ff();
  const float v = *v_ff;
  filter_speed_ff(f, v, p2, p1);
  *v_ff = f.v_filt;
  // The inertia torque of the speed change since the previous cycle (with
  // the previous speed, before it is replaced).
  const float j = *f.inertia_src;
  // Speeds are still in units/s here; the factor to revolutions follows at publish. With J = 0.001
  // constant, v rising from 10 to 10.4 in 0.4 ms and one revolution per unit, the torque is 2 pi *
  // 0.001 * 0.4 / 0.0004 = 6.28 Nm.
  const float m = kTwoPi * (j * (v - f.v_prev) + 0.5f * (j - f.j_prev) * v) * inv_tc_cycle_time;
  f.v_prev = v;
  f.j_prev = j;
  f.s1 = f.alpha_a * m + f.alpha_a_keep * f.s1;
  // Uses the s1 of this cycle, so with alpha_a = 1 the torque passes both stages without delay.
  f.s2 = f.alpha_a * f.s1 + f.alpha_a_keep * f.s2;
  // The load torque is added behind the filter and acts at once.
  publish(f, f.s2 * revs_per_unit() + load_torque(f));
}

void lreg_ffctrl_ext_torque(float* v_ff, PosPair* p2, PosPair* p1) {
  PctrlFfRecord& f = ff();
  const float v = *v_ff;
  filter_speed_ff(f, v, p2, p1);
  *v_ff = f.v_filt;
  f.v_prev = v;
  const float x = load_torque(f);
  // Published before the history shifts: inputs 1, 2, 3 give outputs 0, 0, 1 in positive count
  // direction.
  publish(f, count_dir() * (f.ext_c1 * f.x2 + f.ext_c0 * f.x1));
  f.x2 = f.x1;
  f.x1 = x;
}

void lreg_ffctrl_fric_standard(float v) {
  PctrlFfRecord& f = ff();
  float t = f.torque_ff;
  // Mode 3 shares this function but leaves out the speed-proportional torque.
  if (f.mode == kFfModeStandard) t += v * f.kv_t * revs_per_unit();
  const float s = count_dir() * v;
  // In this model C0 is a speed threshold in units/s. Between -C0 and C0 no friction is added, so
  // the torque does not flip at standstill; as C0 is positive, only one of the two conditions can
  // hold.
  if (s >= f.c0) t += f.torque_pos;
  if (s <= -f.c0) t -= f.torque_neg;
  publish(f, t);
}

void lreg_ffctrl_fric_maxwell(float v) {
  PctrlFfRecord& f = ff();
  const PctrlRecord& p = glax->pctrl;
  float t = f.torque_ff + v * f.kv_t * revs_per_unit();
  float e = spf_pos_diff(p.set_int, p.set_frac, f.ref_int, f.ref_frac);
  float z = 0.0f;
  // Here C0 is the reciprocal of the spring's range. With C0 = 50 the range is 0.02 units: a
  // deflection of 0.01 gives z = 0.5, while 0.03 gives z = 1 and puts the reference 0.02 behind
  // the set position. After a reversal the friction thus changes over a distance, not in a step.
  if (std::fabs(e) < f.fric_inv_c0) {
    z = e * f.fric_c0;
  } else {
    // The spring is stretched to its range: the reference is dragged along.
    z = e >= 0.0f ? 1.0f : -1.0f;
    f.ref_int = p.set_int;
    f.ref_frac = p.set_frac;
    spf_pos_add(&f.ref_int, &f.ref_frac, -z * f.fric_inv_c0);
    e = z * f.fric_inv_c0;
  }
  f.rate = (e - f.e_prev) * f.rate_f * inv_tc_cycle_time + f.rate_keep * f.rate;
  f.e_prev = e;
  // Added after z was limited, so a fast deflection can take z beyond 1 or -1.
  z += f.fric_c1 * f.rate;
  // Maps z = 1 to torque_pos and z = -1 to -torque_neg. With 0.3 and 0.2 Nm, z = 0 gives 0.25 -
  // 0.2 = 0.05 Nm, the middle of the two.
  t += count_dir() * ((0.5f + 0.5f * z) * (f.torque_pos + f.torque_neg) - f.torque_neg);
  publish(f, t);
}

// Leaves the external torque as the speed part published it.
void lreg_ffctrl_no_torque(float) {}

void set_params_ffctrl_fric_maxwell() {
  PctrlFfRecord& f = ff();
  f.fric_c0 = f.c0;
  f.fric_inv_c0 = f.c0 > 0.0f ? 1.0f / f.c0 : 1.0f / kEps;
  f.fric_c1 = f.c1;
  f.rate_time = std::fmax(f.c2, tc_cycle_time);
  // With C2 = 1.6 ms and a 0.4 ms cycle a new rate counts 0.25 and the old one 0.75; a C2 of one
  // cycle or less means no filter.
  f.rate_f = f.c2 > tc_cycle_time ? tc_cycle_time / f.c2 : 1.0f;
  f.rate_keep = 1.0f - f.rate_f;
}

}  // namespace drv
