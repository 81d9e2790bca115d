// The position observers, the voltage observer, the stall detection and the
// encoderless control's parameters, with their ParIDs.
#include "drive/control/observer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/motor/motor_data.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

// Values at or below this count as zero in the guards before a division. Its reciprocal is
// 8388608, so kZoneInvOfZero carries on where 1 / zone is cut off.
constexpr float kEps = 1.1920929e-7f;
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kInvSqrt2 = 0.70710677f;
// The inverse transition zone of a zone of 0.
constexpr float kZoneInvOfZero = 8388608.0f;
// The leak of the flux integrators per step.
constexpr float kLeak = 0.9998f;
// The dead-time correction's scale: a gain in units of 1/7.5 MHz.
constexpr float kDeadTimeScale = 1.3333333e-7f;
constexpr float kDeadTimeArgMax = 5.0f;
// The weight of the new sample in the stall filters. 0.008 gives a time constant of about 125
// steps.
constexpr float kStallFilter = 0.008f;
constexpr uint16_t kMotorTypeInduction = 1;  // ParID 30: 1 and 3 induction
constexpr uint16_t kMotorTypeInductionAlt = 3;

ElcTransition& elc() { return glax->obs.elc; }
ObserverCommon& com() { return glax->obs.com; }
ObserverSlot& slot(unsigned s) { return glax->obs.slot[s]; }
CtrlRecord& ctrl() { return glax->ctrl; }

bool induction() {
  // This looks up the ParID row on each call, so it is used by the parameter writes and
  // initialisations and not by the cyclic steps.
  const uint16_t t = parid_row_u16(id::motor_type);
  return t == kMotorTypeInduction || t == kMotorTypeInductionAlt;
}

// a / b, or 0 when b is 0 or the quotient is not finite (motor data that
// are not set). Quotients of small products of motor data are valid.
float div0(float a, float b) {
  if (b == 0.0f) return 0.0f;
  const float q = a / b;
  return std::isfinite(q) ? q : 0.0f;
}
// sign0 gives 0 for a current of exactly 0, so the dead-time correction vanishes there. sign1
// counts 0 as positive, so the term it scales in the speed adaptation does not drop out at
// standstill.
float sign0(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
float sign1(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Angles brought into their range; an angle just outside (the steps move it
// by less than a turn) takes one addition, a far one the division.
float wrap_0_2pi(float a) {
  if (a >= kTwoPi) a -= kTwoPi;
  if (a < 0.0f) a += kTwoPi;
  if (a >= 0.0f && a < kTwoPi) return a;
  // NaN fails both comparisons above and ends here as 0, like infinity, so the result is always a
  // usable angle.
  if (!std::isfinite(a)) return 0.0f;
  a -= std::floor(a / kTwoPi) * kTwoPi;
  // Rounding in the subtraction can land exactly on 2pi or just below 0. Both become 0 to keep the
  // half-open range.
  return a >= kTwoPi || a < 0.0f ? 0.0f : a;
}
float wrap_pm_pi(float a) {
  if (a > kPi) a -= kTwoPi;
  if (a < -kPi) a += kTwoPi;
  if (a >= -kPi && a <= kPi) return a;
  if (!std::isfinite(a)) return 0.0f;
  return a - std::floor((a + kPi) / kTwoPi) * kTwoPi;
}

// The angle of (x, y) in 0..2pi from the fast arctangent, corrected by pi
// on the left half-plane. On the vertical axis (x exactly 0) the sign of y
// chooses pi/2 or 3pi/2.
float flux_angle(float x, float y) {
  float a;
  if (x == 0.0f) {
    // A flux of exactly (0, 0) also comes here and gives pi/2.
    a = y < 0.0f ? -kHalfPi : kHalfPi;
  } else {
    a = atan_fast(y, x);
    // For (-1, -1) the arctangent of the quotient is pi/4. Subtracting pi gives -3pi/4, which the
    // wrap turns into 5pi/4, the third quadrant.
    if (x < 0.0f) a += y < 0.0f ? -kPi : kPi;
  }
  return wrap_0_2pi(a);
}

// The active motor data (ParIDs 60, 61, 78, 76, 50), read without a ParID
// look-up in the steps.
const MotorData& motor() { return glax->motor.active; }
float rs() { return motor().stator_res; }
float ls() { return motor().stator_ind; }
float lm() { return motor().mutual_ind; }
float rr() { return motor().rotor_res; }
float current_angle_sin() { return ctrl().sin_rho; }
float current_angle_cos() { return ctrl().cos_rho; }
// Below the ready state the steps hold their states at start values instead of integrating, so no
// drift builds up before the current controller runs.
bool at_rest() { return ctrl().state < kCtrlStateReady; }

// The idle slot's step. observer_fct calls cyc_fn without a null test, so the pointer must hold a
// function from start-up on. init_b_fn may be null and is tested where it is called.
void step_none(unsigned) {}

// ---- the flux types ----

struct FluxTerms {
  float r;      // ohm
  float k;      // correction gain
  float ref_a;  // Vs, the reference flux
  float ref_b;
  float s;      // scale of the integrated voltage
  // Already multiplied by s, because it is subtracted from the integral after the voltage has been
  // scaled.
  float l;      // H
};

// The leaky integration of the stator flux and the rotor flux it gives,
// then the actual flux and its angle.
void integrate_flux(ObserverSlot& o, const FluxTerms& t) {
  const ObserverCommon& m = com();
  const CurrentCtrlData& r = glax->ireg;
  const float ua = *m.u_src_alpha;
  const float ub = *m.u_src_beta;
  const float ia = r.i_alpha;
  const float ib = r.i_beta;
  // The correction uses the rotor flux of the previous step and pulls it towards the reference. A
  // gain of 100 removes 100 * 2e-4 = 2 % of the deviation per step, about 10 ms as a time
  // constant. The leak alone limits a constant offset: 1 V settles at 2e-4 / 0.0002 = 1 Vs instead
  // of growing without end.
  o.x3 = (ua - t.r * ia - t.k * (o.x1 - t.ref_a)) * kObsStep * t.s + o.x3 * kLeak;
  o.x4 = (ub - t.r * ib - t.k * (o.x2 - t.ref_b)) * kObsStep * t.s + o.x4 * kLeak;
  o.x1 = o.x3 - t.l * ia;
  o.x2 = o.x4 - t.l * ib;
  // flux_act is shared by the slots. When both run a flux type it holds the value of slot 2, which
  // is stepped last.
  com().flux_act = std::sqrt(o.x1 * o.x1 + o.x2 * o.x2);
  o.angle = flux_angle(o.x1, o.x2);
}

// The speed from the angle's change per step, the change taken the short
// way round (the angle wraps at 2pi).
void speed_from_angle(ObserverSlot& o) {
  // From 6.2 to 0.1 rad the raw difference is -6.1, wrapped to +0.183, which gives about 916
  // rad/s. The result is unambiguous up to half a turn per step. Call this once per step and after
  // the new angle is set, since it also stores the angle for the next difference.
  o.speed = wrap_pm_pi(o.angle - o.angle_prev) * (1.0f / kObsStep);
  o.angle_prev = o.angle;
}

// The states at the reference flux on the current loop's angle.
void flux_at_reference(ObserverSlot& o, float flux) {
  // Both flux pairs start at the reference, so the correction term starts near zero when
  // integration begins.
  o.x1 = o.x3 = flux * current_angle_cos();
  o.x2 = o.x4 = flux * current_angle_sin();
}

void start_slot(unsigned s, void (*cyc)(unsigned), void (*init_b)(unsigned)) {
  ObserverSlot& o = slot(s);
  // The step function is stored before init_b runs, because init_b raises enabled and the hook
  // then calls cyc_fn. init_b stays stored so that a parameter write can repeat it.
  o.cyc_fn = cyc;
  o.init_b_fn = init_b;
  init_b(s);
}

// Type 10: synchronous motor flux observer.
void op_sm_flux_cyc(unsigned s) {
  ObserverSlot& o = slot(s);
  ObserverCommon& m = com();
  if (at_rest()) {
    o.angle = o.angle_prev = 0.0f;
    o.speed = 0.0f;
    flux_at_reference(o, m.flux_ref);
    m.flux_act = m.flux_ref;
    return;
  }
  // par_a1 scales the stator resistance, par_a2 the stator inductance, and par_a0 is the
  // correction gain. The reference flux lies on the current loop's angle.
  const FluxTerms t{o.par_a1 * rs() * 0.5f, o.par_a0, m.flux_ref * current_angle_cos(),
                    m.flux_ref * current_angle_sin(), 1.0f, ls() * o.par_a2 * 0.5f};
  integrate_flux(o, t);
  speed_from_angle(o);
}

void op_sm_flux_init_B(unsigned s) {
  ObserverSlot& o = slot(s);
  // The flux constant per revolution becomes Vs per electrical radian: 6.28 with 3 pole pairs
  // gives 0.333 Vs. It is computed only here, so the step keeps using this value until the
  // initialisation runs again. Missing pole pairs give 0.
  com().flux_ref = div0(ctrl().flux * (1.0f / kTwoPi), ctrl().pole_pairs);
  o.angle = o.angle_prev = 0.0f;
  o.enabled = 1;
}

void op_sm_flux_init_A(unsigned s) {
  ObserverSlot& o = slot(s);
  o.par_a0 = 100.0f;
  o.par_a1 = 1.0f;
  o.par_a2 = 1.0f;
  encod0_set_elc_enable_ptr(&com().elc_bits);
  start_slot(s, &op_sm_flux_cyc, &op_sm_flux_init_B);
}

// Type 19: the flux observer with its reference flux and an additive angle
// from ParIDs.
void op_llm_flux_cyc(unsigned s) {
  ObserverSlot& o = slot(s);
  ObserverCommon& m = com();
  if (at_rest()) {
    o.x1 = o.x2 = o.x3 = o.x4 = 0.0f;
    o.angle = o.angle_prev = 0.0f;
    m.flux_act = 0.0f;
    return;
  }
  // Read through the pointer in each step, so the reference may change while the observer runs.
  m.flux_ref = *o.ref_src;
  float da = current_angle_cos();
  float db = current_angle_sin();
  // Once the virtual encoder blends in the observer, the reference takes the direction of the
  // observer's own last flux instead of the current loop's angle. The correction then acts on the
  // magnitude: a flux of (0.03, 0.04) with flux_act 0.05 gives the direction (0.6, 0.8). The lower
  // limit keeps a flux of 0 from dividing by zero.
  if (glax->enc.venc.blend != 0.0f) {
    const float inv = 1.0f / std::max(m.flux_act, kEps);
    da = o.x1 * inv;
    db = o.x2 * inv;
  }
  const FluxTerms t{o.par_a1 * rs() * 0.5f, o.par_a0, m.flux_ref * da, m.flux_ref * db, 1.0f,
                    ls() * o.par_a2 * 0.5f};
  integrate_flux(o, t);
  // integrate_flux sets the angle anew from the flux in each step, so the additive angle does not
  // accumulate.
  o.angle = wrap_0_2pi(o.angle + *o.add_src);
}

void op_llm_flux_init_B(unsigned s) {
  ObserverSlot& o = slot(s);
  com().flux_ref = 0.0f;
  o.angle = o.angle_prev = 0.0f;
  o.enabled = 1;
}

// Pointer and ParID are set as a pair so that the number read back names the source in use. The
// steps dereference the pointer without a test, so it points to a constant zero rather than to
// null.
void zero_source(const float** src, uint32_t* parid) {
  *parid = id::fb_constant_zero;
  *src = &dummy_r4_zero;
}

void op_llm_flux_init_A(unsigned s) {
  ObserverSlot& o = slot(s);
  o.par_a0 = 100.0f;
  o.par_a1 = 1.0f;
  o.par_a2 = 1.0f;
  // Selecting the type puts both sources back to zero, so their ParIDs have to be written after
  // the mode.
  zero_source(&o.ref_src, &o.ref_parid);
  zero_source(&o.add_src, &o.add_parid);
  start_slot(s, &op_llm_flux_cyc, &op_llm_flux_init_B);
}

// Type 110: induction motor flux model.
void op_im_flux_cyc(unsigned s) {
  ObserverSlot& o = slot(s);
  ObserverCommon& m = com();
  const CtrlRecord& c = ctrl();
  const float l_m = lm();
  // The reference follows the magnetizing current in each step, at rest too, so the states held at
  // rest match the present flux.
  m.flux_ref = l_m * glax->flux.act_imr;
  if (at_rest()) {
    o.angle = 0.0f;
    flux_at_reference(o, m.flux_ref);
    m.flux_act = m.flux_ref;
    return;
  }
  // Lr / Lm converts stator flux into rotor flux. With Lr 0.11 H and Lm 0.10 H the voltage
  // integral is scaled by 1.1, and the leakage term below carries the same factor. Without motor
  // data the factor is 0 and the integrals decay.
  const float sc = div0(c.lr_total, l_m);
  const FluxTerms t{rs(), o.par_a0, m.flux_ref * current_angle_cos(), m.flux_ref * current_angle_sin(), sc,
                    c.ls_total * sc * c.sigma};
  integrate_flux(o, t);
  speed_from_angle(o);
}

void op_im_flux_init_B(unsigned s) {
  ObserverSlot& o = slot(s);
  o.par_a0 = 10.0f;
  o.angle = o.angle_prev = 0.0f;
  o.enabled = 1;
}

// Type 120: adaptive full-order observer of an induction motor.
void op_im_luen_cyc(unsigned s) {
  ObserverSlot& o = slot(s);
  ObserverCommon& m = com();
  const CurrentCtrlData& r = glax->ireg;
  const float ia = r.phase[0].current;
  const float ib = r.i_beta;
  if (at_rest()) {
    // The rotor flux states are kept divided by Lm, so they are in A. At zero speed their equation
    // m14 * (x1 - x3) settles at x3 = x1, which makes the measured current the matching start
    // value.
    o.x1 = o.x3 = ia;
    o.x2 = o.x4 = ib;
    o.speed = o.angle = 0.0f;
    return;
  }
  const CtrlRecord& c = ctrl();
  const float n = glax->sctrl.act_speed;
  const float ua = *m.u_src_alpha;
  const float ub = *m.u_src_beta;
  // 1. the speed adaptation
  const float ea = o.x1 - ia;
  const float eb = o.x2 - ib;
  // The speed is the integral of the cross product of current error and rotor flux. lu_gain
  // already contains the step time, so no kObsStep appears here. A result that is not finite
  // restarts the adaptation at 0.
  const float w = o.speed + m.lu_gain * (ea * o.x4 - eb * o.x3 - 0.001f * sign1(n) * ea * std::fabs(o.x2));
  o.speed = std::isfinite(w) ? w : 0.0f;
  // 2. the gains by speed
  float k = std::max(o.par_a2, 1.0f);
  const float n_rated = motor().rated_speed;
  // The factor falls linearly from par_a2 at standstill to 1 and stays there. With par_a2 1.2 and
  // a rated speed of 3000, n = 12.5 gives 1.1 and n = 25 or more gives 1.
  if (n_rated > kEps) k = std::max(o.par_a2 + (1.0f - o.par_a2) * std::fabs(n) * 120.0f / n_rated, 1.0f);
  // The strength of the error feedback: 1.2 * 1.1 - 1 = 0.32 at standstill with the default
  // parameters. At 0 the current equations run as a pure model.
  const float k1 = k * o.par_a1 - 1.0f;
  const float d = (o.m11 - o.m14) * k1;
  const float b = c.inv_sigma * div0(1.0f, c.ls_total);
  // Copies of the old states: all four equations must use values of the same step, while o.x1 to
  // o.x4 are overwritten one after the other. The errors ea and eb also belong to these old
  // values, but the speed is the one just adapted.
  const float x1 = o.x1, x2 = o.x2, x3 = o.x3, x4 = o.x4;
  const float om = o.speed;
  // 3. the stator current
  o.x1 = x1 + (o.m13 * x3 + o.m11 * x1 + om * o.m22 * x4 + b * ua + d * ea - om * k1 * eb) * kObsStep;
  o.x2 = x2 + (o.m11 * x2 - om * o.m22 * x3 + o.m13 * x4 + b * ub + om * k1 * ea + d * eb) * kObsStep;
  // 4. the rotor flux
  const float l_m = lm();
  // The division by Lm matches the flux states being in A. With Lm not set both flux gains are 0.
  const float g1 = div0((k * k * o.par_a1 * o.par_a1 - 1.0f) * (l_m * o.m14 + o.m11 * m.lu_o) - d * m.lu_o, l_m);
  const float g2 = div0(-m.lu_o * om * k1, l_m);
  o.x3 = x3 + (o.m14 * x1 - o.m14 * x3 - om * x4 + g1 * ea - g2 * eb) * kObsStep;
  o.x4 = x4 + (om * x3 + o.m14 * x2 - o.m14 * x4 + g2 * ea + g1 * eb) * kObsStep;
  // 5. the angle
  o.angle = wrap_pm_pi(o.angle + om * kObsStep);
}

void op_im_luen_init_B(unsigned s) {
  // Returns without raising enabled, so on another motor a repeated initialisation cannot start
  // this model.
  if (!induction()) return;
  ObserverSlot& o = slot(s);
  ObserverCommon& m = com();
  const CtrlRecord& c = ctrl();
  const float l_m = lm();
  const float lr = c.lr_total;
  const float lt = c.ls_total;
  m.lu_o = div0(c.sigma * lt * lr, l_m);
  // The negative sign gives the feedback its direction in the speed adaptation. Only par_a0 enters
  // the coefficients here; par_a1 and par_a2 are read in the step.
  m.lu_gain = div0(o.par_a0 * l_m * -kObsStep, m.lu_o);
  o.m22 = c.inv_sigma - 1.0f;
  o.m14 = div0(rr(), lr);
  o.m13 = o.m14 * (c.inv_sigma - 1.0f);
  o.m11 = -(o.m13 + c.inv_sigma * div0(rs(), lt));
  o.angle = o.angle_prev = 0.0f;
  o.enabled = 1;
}

void op_im_luen_init_A(unsigned s) {
  ObserverSlot& o = slot(s);
  const CtrlRecord& c = ctrl();
  const float l_m = lm();
  const float tr = div0(c.lr_total, rr());
  const float ts = div0(c.ls_total, rs());
  const float sum = tr + ts;
  // The default adaptation gain contains the square of the mean of 1/tr and 1/ts: 0.2 s and 0.1 s
  // give ((5 + 10) / 2)^2 = 56.25. If a motor value in the denominator is missing the gain is 0
  // and the speed is not adapted. A later write of par_a0 replaces the value until the mode is
  // selected again.
  o.par_a0 = div0(0.25f * sum * sum * c.lr_total * c.ls_total * c.sigma,
                  tr * tr * ts * ts * l_m * l_m * c.sigma * c.magnetizing_current);
  o.par_a1 = 1.1f;
  o.par_a2 = 1.2f;
  o.cyc_fn = &op_im_luen_cyc;
  o.init_b_fn = &op_im_luen_init_B;
  op_im_luen_init_B(s);
}

// ---- the hook ----

bool any_on() {
  // The stall detection is not counted, since it runs from the cyclic list and does not need this
  // hook.
  const ObserverArea& a = glax->obs;
  return a.slot[0].enabled != 0 || a.slot[1].enabled != 0 || a.com.vo_on != 0;
}

// The hook runs only while something is on.
void install_hook() { glax->sched.observer = any_on() ? &observer_fct : &drv_empty_fct; }

void set_voltage_sources(bool observer) {
  ObserverCommon& m = com();
  CurrentCtrlData& r = glax->ireg;
  if (observer) {
    m.u_src_u = &m.u_u;
    m.u_src_v = &m.u_v;
    m.u_src_w = &m.u_w;
    // The alpha axis lies on phase u, and the voltage observer removes the common part, so u_u
    // serves as the alpha voltage too.
    m.u_src_alpha = &m.u_u;
    m.u_src_beta = &m.u_beta;
  } else {
    m.u_src_u = &r.phase[0].voltage_ref;
    m.u_src_v = &r.phase[1].voltage_ref;
    m.u_src_w = &r.phase[2].voltage_ref;
    m.u_src_alpha = &r.u_alpha;
    m.u_src_beta = &r.u_beta;
  }
}

// ---- ParID handlers ----

uint16_t refuse(const uint32_t* info) {
  pmod_write_error_resp(kErrOutsideRange, info);
  return kErrOutsideRange;
}

// Types 10, 19 and 120 load default parameters when selected, so parameters of one's own must be
// written after the mode. The mode is stored and the hook chosen last, when enabled is final.
void write_mode(unsigned s, uint16_t v) {
  ObserverSlot& o = slot(s);
  const bool im = induction();
  switch (v) {
    case kObsOff: o.enabled = 0; break;
    case kObsSmFlux: op_sm_flux_init_A(s); break;
    case kObsSmFluxRef: op_llm_flux_init_A(s); break;
    // An induction-motor type on another motor only stores the mode (and
    // stops what the slot ran, so that nothing runs under a wrong mode).
    case kObsImFlux:
      if (im) start_slot(s, &op_im_flux_cyc, &op_im_flux_init_B);
      else o.enabled = 0;
      break;
    case kObsImLuenberger:
      if (im) op_im_luen_init_A(s);
      else o.enabled = 0;
      break;
    // An unknown type returns before the mode is stored, and the slot goes on as it was.
    default: refuse(nullptr); return;
  }
  // For slot 2 the virtual encoder is given the angle of the synchronous motor types but the speed
  // of the induction motor types. Switching slot 2 off leaves that choice unchanged.
  if (s == 0) {
    encod0_in_parid(id::pos_obs1_flux_angle, 1);
  } else if (v == kObsSmFlux || v == kObsSmFluxRef) {
    encod0_set_elc_in_parid(id::pos_obs2_flux_angle);
  } else if (v == kObsImFlux || v == kObsImLuenberger) {
    encod0_set_elc_in_parid(id::pos_obs2_speed);
  }
  com().mode[s] = v;
  install_hook();
}

void write_mode_bits(uint32_t v) {
  ObserverCommon& m = com();
  // Both checks come before the first change, so a refused write leaves all settings as they were.
  if ((v & ~(kObsBitVoltageObserver | kObsBitStallDetection)) != 0) {
    refuse(nullptr);
    return;
  }
  if ((v & kObsBitStallDetection) != 0 && induction()) {
    const uint32_t info = kInfoStallNotSynchronous;
    refuse(&info);
    return;
  }
  m.vo_on = (v & kObsBitVoltageObserver) != 0 ? 1 : 0;
  set_voltage_sources(m.vo_on != 0);
  if ((v & kObsBitStallDetection) != 0) {
    // With both filters at 0 the strict comparison in the detection is false, so no stall is
    // reported at the start.
    m.emf2_flt = m.n2_flt = 0.0f;
    // Half the stator inductance times 2 pi p, so that speed times stall_k is a reactance. 0.01 H
    // and 3 pole pairs give 0.094, and at 50 rev/s 4.7 ohm.
    m.stall_k = ls() * kPi * ctrl().pole_pairs;
    m.elc_bits &= ~kElcBitStall;
    encod0_set_elc_enable_ptr(&m.elc_bits);
    enter_cycsysfct(&m.stall_el, &obs_stall_detection_cyc, nullptr);
  } else {
    delete_cycsysfct(&m.stall_el);
  }
  m.mode_bits = v;
  install_hook();
}

void write_par(unsigned s, unsigned k, float v) {
  if (check_range_fl(v, -kMax, kMax) != 0) return;
  ObserverSlot& o = slot(s);
  (k == 0 ? o.par_a0 : k == 1 ? o.par_a1 : o.par_a2) = v;
  // Repeats the second initialisation stage so that coefficients derived from the parameter follow
  // it. This also sets the slot's angle to 0, so for type 120 a write during operation restarts
  // the integrated angle.
  if (o.init_b_fn != nullptr) o.init_b_fn(s);
}

void write_r4_source(const float** src, uint32_t* stored, uint16_t parid) {
  // The look-up works on a copy. If it fails, the source in use and its stored ParID both stay
  // valid.
  const float* p = *src;
  if (get_r4_ptr_rd(&p, parid) != 0) return;
  *src = p;
  *stored = parid;
}

// The first weight is 1 only while both the level and the zone are 0.
void level_zone_weight(ElcTransition& e) { e.weight[0] = e.level == 0.0f && e.zone == 0.0f ? 1.0f : 0.0f; }

void slfo_para_wr(ParIdWrRec* rec) {
  ElcTransition& e = elc();
  ObserverCommon& m = com();
  // Read for every ParID, but used only by the float ones; the integer ones read the record again
  // in their own type.
  const float v = rec_f32(rec);
  switch (rec->parid) {
    case id::pos_obs1_par_a0: write_par(0, 0, v); return;
    case id::pos_obs1_par_a1: write_par(0, 1, v); return;
    case id::pos_obs1_par_a2: write_par(0, 2, v); return;
    case id::pos_obs2_par_a0: write_par(1, 0, v); return;
    case id::pos_obs2_par_a1: write_par(1, 1, v); return;
    case id::pos_obs2_par_a2: write_par(1, 2, v); return;
    case id::pos_obs1_mode: write_mode(0, rec_u16(rec)); return;
    case id::pos_obs2_mode: write_mode(1, rec_u16(rec)); return;
    case id::obs_mode_bits: write_mode_bits(rec_u32(rec)); return;
    case id::pos_obs2_par_b0_parid: write_r4_source(&slot(1).ref_src, &slot(1).ref_parid, rec_u16(rec)); return;
    case id::pos_obs2_additive_angle_parid:
      write_r4_source(&slot(1).add_src, &slot(1).add_parid, rec_u16(rec));
      return;
    case id::elc_parid_set_current_direct: write_r4_source(&m.isd_elc_src, &m.isd_elc_parid, rec_u16(rec)); return;
    case id::elc_set_current_direct: {
      const float ipk = ctrl().max_current;
      if (check_range_fl(v, -ipk, ipk) == 0) m.isd_elc = v;
      return;
    }
    case id::elc_parid_transition: {
      const uint16_t parid = rec_u16(rec);
      I4Source src = m.trans_src;
      if (get_i4_ptr_rd(&src, parid) != 0) return;
      m.trans_src = src;
      m.trans_parid = parid;
      return;
    }
    case id::vobs_inverter_adjustment_amp_factor:
      if (check_range_fl(v, 0.0f, kMax) == 0) m.vo_gain = v;
      return;
    case id::vobs_inverter_adjustment_exponent:
      if (check_range_fl(v, 0.0f, kMax) == 0) m.vo_scale = v;
      return;
    case id::obs_internal_960:
      if (check_range_fl(v, -kMax, kMax) == 0) m.internal960 = v;
      return;
    case id::obs_internal_961:
      if (check_range_fl(v, -kMax, kMax) == 0) m.internal961 = v;
      return;
    case id::elc_transition_level:
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      e.level = v;
      level_zone_weight(e);
      return;
    case id::elc_transition_zone:
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      e.zone = v;
      level_zone_weight(e);
      // A zone of 0.5 gives 2. The replacement for very small zones keeps the inverse finite.
      e.zone_inv = v > kEps ? 1.0f / v : kZoneInvOfZero;
      return;
    case id::elc_transition_time:
      if (check_range_fl(v, 0.0f, 1.0f) != 0) return;
      e.time = v;
      // With no transition time the weights take their end values at once. Otherwise they start at
      // 1 and 0, and the rate is the share per half drive cycle: 0.1 s at a cycle of 1 ms gives
      // 0.005, so 200 half cycles.
      if (v < kEps) {
        e.weight[0] = 0.0f;
        e.weight[1] = 1.0f;
        e.rate = 1.0f;
      } else {
        e.weight[0] = 1.0f;
        e.weight[1] = 0.0f;
        e.rate = 0.5f * tc_cycle_time / v;
      }
      return;
    case id::elc_stall_stop_time: {
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      // The time is rounded down to whole cycles and stored that way: 10.5 ms at a cycle of 1 ms
      // becomes 10 cycles and reads back as 10 ms.
      const float cycles = tc_cycle_time > 0.0f ? std::floor(v / tc_cycle_time) : 0.0f;
      // 4294967040 is the largest float below 2^32. Converting a larger one to uint32_t would be
      // undefined, so the count saturates.
      e.stop_cycles = cycles < 4294967040.0f ? static_cast<uint32_t>(cycles) : 4294967040u;
      e.stop_time = static_cast<float>(e.stop_cycles) * tc_cycle_time;
      e.stop_count = 0;
      return;
    }
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
}

#define AX(member) offsetof(DrvAxisRecord, obs.member)
// Each row ties a ParID to its field by its offset in the axis record. Rows with a null handler
// are results of the observers and have no write function here.
const ParIdBinding kBindings[] = {
    {id::elc_transition_level, AX(elc.level), &slfo_para_wr},
    {id::elc_transition_zone, AX(elc.zone), &slfo_para_wr},
    {id::elc_transition_time, AX(elc.time), &slfo_para_wr},
    {id::elc_stall_stop_time, AX(elc.stop_time), &slfo_para_wr},
    {id::pos_obs1_mode, AX(com.mode[0]), &slfo_para_wr},
    {id::pos_obs2_mode, AX(com.mode[1]), &slfo_para_wr},
    {id::pos_obs1_flux_angle, AX(slot[0].angle), nullptr},
    {id::pos_obs2_flux_angle, AX(slot[1].angle), nullptr},
    {id::pos_obs1_speed, AX(slot[0].speed), nullptr},
    {id::pos_obs2_speed, AX(slot[1].speed), nullptr},
    {id::pos_obs1_par_a0, AX(slot[0].par_a0), &slfo_para_wr},
    {id::pos_obs1_par_a1, AX(slot[0].par_a1), &slfo_para_wr},
    {id::pos_obs1_par_a2, AX(slot[0].par_a2), &slfo_para_wr},
    {id::pos_obs2_par_a0, AX(slot[1].par_a0), &slfo_para_wr},
    {id::pos_obs2_par_a1, AX(slot[1].par_a1), &slfo_para_wr},
    {id::pos_obs2_par_a2, AX(slot[1].par_a2), &slfo_para_wr},
    {id::pos_obs2_par_b0_parid, AX(slot[1].ref_parid), &slfo_para_wr},
    {id::pos_obs2_additive_angle_parid, AX(slot[1].add_parid), &slfo_para_wr},
    {id::obs_mode_bits, AX(com.mode_bits), &slfo_para_wr},
    {id::pos_obs_ref_flux, AX(com.flux_ref), nullptr},
    {id::pos_obs_act_flux, AX(com.flux_act), nullptr},
    {id::vobs_phase_volt_u, AX(com.u_u), nullptr},
    {id::vobs_phase_volt_v, AX(com.u_v), nullptr},
    {id::vobs_phase_volt_w, AX(com.u_w), nullptr},
    {id::vobs_inverter_adjustment_amp_factor, AX(com.vo_gain), &slfo_para_wr},
    {id::vobs_inverter_adjustment_exponent, AX(com.vo_scale), &slfo_para_wr},
    {id::elc_parid_set_current_direct, AX(com.isd_elc_parid), &slfo_para_wr},
    {id::elc_set_current_direct, AX(com.isd_elc), &slfo_para_wr},
    {id::elc_parid_transition, AX(com.trans_parid), &slfo_para_wr},
    {id::obs_internal_960, AX(com.internal960), &slfo_para_wr},
    {id::obs_internal_961, AX(com.internal961), &slfo_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> observer_bindings() { return kBindings; }

void observer_fct() {
  ObserverArea& a = glax->obs;
  for (unsigned s = 0; s < kObsSlots; ++s) {
    ObserverSlot& o = a.slot[s];
    if (o.enabled == 0) continue;
    o.cyc_fn(s);
    // A state that left the floats (a diverging parameter set) starts the
    // slot again from zero rather than handing inf or NaN to the virtual
    // encoder.
    if (!std::isfinite(o.x1 + o.x2 + o.x3 + o.x4 + o.angle + o.speed)) {
      // One sum tests all six values, since an infinity or NaN in any of them makes the sum not
      // finite.
      o.x1 = o.x2 = o.x3 = o.x4 = 0.0f;
      o.angle = o.angle_prev = o.speed = 0.0f;
      a.com.flux_act = 0.0f;
    }
  }
  // Runs after the slots, so an observer fed from the voltage observer integrates the voltages of
  // the previous call.
  if (a.com.vo_on != 0) vobs_cyc();
}

// The commanded phase voltages from the compare values, less the dead-time
// correction by each phase current, without their common part.
void vobs_cyc() {
  ObserverCommon& m = com();
  const CurrentCtrlData& r = glax->ireg;
  const PwmData& p = r.pwm;
  const float k_counts = p.gain;
  // Volts per unit of vo_gain. A switching frequency of 8000 Hz and a DC bus of 560 V give about
  // 0.6 V.
  const float c = r.switch_freq * udc_voltage() * kDeadTimeScale;
  float v[3];
  for (unsigned k = 0; k < 3; ++k) {
    const InverterPhase& ph = r.phase[k];
    const float d = std::fabs(k_counts) > kEps ? (p.q - ph.compare_a) / k_counts : 0.0f;
    float delta = 0.0f;
    // A scale of 0 switches the dead-time correction off.
    if (m.vo_scale != 0.0f) {
      // The limit is needed because the polynomial bends down for larger arguments: at 10 it would
      // be about -4.4 and reverse the correction.
      const float x = std::min(std::fabs(m.vo_scale * ph.current), kDeadTimeArgMax);
      // Close to 1 - exp(-x): 0.629 at x = 1 and 0.998 at the limit of 5. The correction thus
      // rises smoothly with the current and levels off at vo_gain.
      const float poly = (((-0.003764944f * x + 0.057610285f) * x - 0.33340687f) * x + 0.89401066f) * x + 0.014995947f;
      delta = sign0(ph.current) * m.vo_gain * poly;
    }
    v[k] = d - c * delta;
    if (!std::isfinite(v[k])) v[k] = 0.0f;
  }
  // The mean of the three phases is the common part. Voltages of 300, 100 and -100 have a mean of
  // 100 and become 200, 0 and -200.
  const float f = (v[0] + v[1] + v[2]) * (1.0f / 3.0f);
  m.u_u = v[0] - f;
  m.u_v = v[1] - f;
  m.u_w = v[2] - f;
  m.u_beta = (m.u_v + 0.5f * m.u_u) * ctrl().dir_2_sqrt3;
}

// The back-EMF the set speed should give against the one the voltages
// show: the stall bit while it is below half.
void obs_stall_detection_cyc(void*) {
  ObserverCommon& m = com();
  const CurrentCtrlData& r = glax->ireg;
  const float n = glax->sctrl.set_speed;
  const float r_half = 0.5f * rs();
  // The voltage less the resistive drop and the drop across the inductance at the set speed. The
  // inductive part couples the axes, hence the other axis' current and the opposite signs in the
  // two lines.
  const float eb = *m.u_src_beta - r_half * r.i_beta - n * m.stall_k * r.i_alpha;
  const float ea = *m.u_src_alpha - r_half * r.i_alpha + n * m.stall_k * r.i_beta;
  const float emf2 = kStallFilter * (ea * ea + eb * eb) + (1.0f - kStallFilter) * m.emf2_flt;
  const float n2 = kStallFilter * n * n + (1.0f - kStallFilter) * m.n2_flt;
  m.emf2_flt = std::isfinite(emf2) ? emf2 : 0.0f;
  m.n2_flt = std::isfinite(n2) ? n2 : 0.0f;
  const float psi = ctrl().flux;
  // Comparing squares avoids a root and makes the direction of rotation irrelevant; 0.25 is one
  // half squared. With a flux constant of 0.5 and a speed of 20 the expected value is 10 V, and
  // the bit is set below 5 V. Without a flux constant the bit is cleared.
  if (psi * psi > kEps && m.emf2_flt / (psi * psi) < 0.25f * m.n2_flt) {
    m.elc_bits |= kElcBitStall;
  } else {
    m.elc_bits &= ~kElcBitStall;
  }
}

// Replaces a value written through ParID 1338. A stall current of 10 A gives 7.07 A.
void slfoc_init() { com().isd_elc = parid_row_f32(id::motor_stall_current) * kInvSqrt2; }

void init_slfoc_first() {
  ObserverArea& a = glax->obs;
  for (ObserverSlot& o : a.slot) {
    o.enabled = 0;
    o.cyc_fn = &step_none;
    o.init_b_fn = nullptr;
    zero_source(&o.ref_src, &o.ref_parid);
    zero_source(&o.add_src, &o.add_parid);
  }
  ObserverCommon& m = a.com;
  m.mode[0] = m.mode[1] = kObsOff;
  m.mode_bits = 0;
  m.vo_on = 0;
  // The sources must point somewhere before a step or the stall detection runs, since both
  // dereference them untested.
  set_voltage_sources(false);
  m.isd_elc_parid = id::elc_set_current_direct;
  // By default the source is the axis' own value, so a write of ParID 1338 takes effect without
  // choosing a source first.
  m.isd_elc_src = &m.isd_elc;
  m.trans_parid = id::fb_constant_zero;
  m.trans_src = kI4SourceZero;
  m.elc_bits = 0;
  // An empty function rather than null, as in install_hook, keeps the hook callable while nothing
  // is on.
  glax->sched.observer = &drv_empty_fct;
  ElcTransition& e = elc();
  e.level = e.zone = e.time = 0.0f;
  e.weight[0] = e.weight[1] = e.rate = 1.0f;
  e.zone_inv = 1.0f;
  e.stop_time = 0.0f;
  e.stop_cycles = e.stop_count = 0;
  glax->obs.slip.slip_factor = 0.0f;
}

}  // namespace drv
