// U/f control: the characteristic, its automatic configuration, angle,
// torque and flux functions, slip compensation and torque limiter.
#include "drive/control/uf_ctrl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/observer.h"
#include "drive/control/sctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr uint16_t kMotorTypeInduction = 1;  // ParID 30
constexpr float kEps = 1.1920929e-7f;
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kFourPi2 = 39.478416f;
constexpr float kSqrt2_3 = 0.8164966f;  // line-to-line rms value to phase amplitude
constexpr float kSqrt3 = 1.7320508f;
// The slip angle's advance: one observer step.
constexpr float kSlipStep = 0.0002f;
// The torque limiter's output beyond which it winds back inside the limits.
constexpr float kTlimUnwind = 0.1f;
// Torque limiter status (ParID 1481) by the limit reached.
constexpr uint32_t kTlimStatusUpperPos = 1;
constexpr uint32_t kTlimStatusUpperNeg = 8;
constexpr uint32_t kTlimStatusLowerPos = 4;
constexpr uint32_t kTlimStatusLowerNeg = 2;

UfControl& uf() { return glax->uf; }
SlipCompensation& slip() { return glax->obs.slip; }
CtrlRecord& ctrl() { return glax->ctrl; }
bool induction() { return parid_row_u16(id::motor_type) == kMotorTypeInduction; }

// a / b, or 0 when |b| is (near) zero.
float div0(float a, float b) { return std::fabs(b) > kEps ? a / b : 0.0f; }
float clamp(float v, float lim) { return std::min(std::max(v, -lim), lim); }
float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The inverse and its square are kept here so that ufctrl_char needs no division. Every change of
// the rated frequency has to go through this function, or the characteristic would keep the old
// scaling.
void set_f_rated(UfControl& u, float f) {
  u.f_rated = f;
  // A rated frequency of 0 (no rated speed) leaves the boost alone.
  u.f_rated_inv = div0(1.0f, f);
  u.f_rated_inv2 = u.f_rated_inv * u.f_rated_inv;
}

// Rated speed in rev/min to electrical Hz: 1500 rev/min with 2 pole pairs gives 50 Hz.
float rated_elec_freq() { return parid_row_f32(id::motor_rated_speed) / 60.0f * ctrl().pole_pairs; }

// The result keeps the sign of the input and stays within one turn: 7.0 becomes about 0.717 and
// -7.0 about -0.717.
float reduce_turns(float a) { return a - std::trunc(a / kTwoPi) * kTwoPi; }

// ---- ParID handlers ----

void ufc_para_wr(ParIdWrRec* rec) {
  UfControl& u = uf();
  switch (rec->parid) {
    case id::uf_type: {
      const uint8_t v = rec_u8(rec);
      if (v != kUfLinear && v != kUfQuadratic && v != kUfConstCurrent && v != kUfLineLinear &&
          v != kUfLineQuadratic && v != kUfLineConstCurrent) {
        pmod_write_error_resp(kErrOutsideRange, nullptr);
        return;
      }
      u.uf_type = v;
      return;
    }
    case id::uf_automatic_config: {
      const uint8_t v = rec_u8(rec);
      if (check_range_ui4(v, 0, 1) == 0) u.auto_cfg = v;
      return;
    }
    case id::uf_rated_freq: {
      const float v = rec_f32(rec);
      // The lower bound above zero keeps the inverse that set_f_rated forms finite.
      if (check_range_fl(v, kEps, kMax) == 0) set_f_rated(u, v);
      return;
    }
    case id::uf_boost_volt:
    case id::uf_rated_volt:
    case id::uf_current_limit:
    case id::uf_min_speed_torque_estimate: {
      const float v = rec_f32(rec);
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      if (rec->parid == id::uf_boost_volt) u.u_boost = v;
      if (rec->parid == id::uf_rated_volt) u.u_rated = v;
      if (rec->parid == id::uf_current_limit) u.i_limit = v;
      if (rec->parid == id::uf_min_speed_torque_estimate) u.n_min = v;
      return;
    }
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
}

void write_ufctrl_tlim_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // Only the time is stored; uf_init_tlim derives the gain and the on flag from it.
  if (check_range_fl_err(kErrOutsideRange, v, 0.0f, kMax) == 0) uf().tl_tn = v;
}

void write_slip_factor(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kMax) == 0) slip().slip_factor = v;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {id::uf_type, AX(uf.uf_type), &ufc_para_wr},
    {id::uf_automatic_config, AX(uf.auto_cfg), &ufc_para_wr},
    {id::uf_boost_volt, AX(uf.u_boost), &ufc_para_wr},
    {id::uf_rated_volt, AX(uf.u_rated), &ufc_para_wr},
    {id::uf_rated_freq, AX(uf.f_rated), &ufc_para_wr},
    {id::uf_current_limit, AX(uf.i_limit), &ufc_para_wr},
    {id::uf_min_speed_torque_estimate, AX(uf.n_min), &ufc_para_wr},
    {id::uf_tlim_int_action_time, AX(uf.tl_tn), &write_ufctrl_tlim_tn},
    {id::uf_filtered_flux_current, AX(obs.slip.id_flt), nullptr},
    {id::uf_slip_comp_factor, AX(obs.slip.slip_factor), &write_slip_factor},
    {id::uf_slip_output, AX(obs.slip.slip_out), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> uf_bindings() { return kBindings; }

void init_ufc_var() {
  UfControl& u = uf();
  u.uf_type = kUfLinear;
  u.auto_cfg = 1;
  set_f_rated(u, 50.0f);
  u.n_min = 1.0f;
}

// ---- the characteristic ----

void ufctrl_init_char() {
  CtrlRecord& c = ctrl();
  if (c.active_mode != kCtrlModeUf) return;
  UfControl& u = uf();
  const float imag = c.magnetizing_current;
  // This is the square of 2 pi x inductance x magnetizing current, so x² x kv2 in ufctrl_char is
  // the squared voltage that drives this current at frequency x.
  u.kv2 = c.ls_total * imag * imag * c.ls_total * kFourPi2;
  // Slip compensation and torque limiter are reset before the auto_cfg test, so a manually set
  // characteristic gets them too.
  slctrl_init();
  uf_init_tlim();
  if (u.auto_cfg == 0) return;
  if (!induction()) {
    u.u_rated = u.u_boost = 0.0f;
    set_f_rated(u, rated_elec_freq());
    return;
  }
  const float rs = parid_row_f32(id::motor_stator_res);
  if ((u.uf_type & kUfLineBit) != 0) {
    // The slip term below divides by the magnetizing current; without one the characteristic keeps
    // its previous values and an error is reported.
    if (std::fabs(imag) <= kEps) {
      pmod_write_error_fifo(kErrMotorData, nullptr);
      return;
    }
    const float icont = c.max_cont_current;
    // What the continuous current leaves for torque beside the magnetizing part: 10 A and 6 A give
    // 8 A. If the magnetizing current uses it all, the result is 0 and no slip is added.
    const float iq = imag < icont ? std::sqrt(icont * icont - imag * imag) : 0.0f;
    const float rr = parid_row_f32(id::motor_rotor_res);
    // The rated frequency is raised by the slip at that current. With rr / lr_total = 5 1/s and iq
    // / imag = 8 / 6 the slip is about 1.06 Hz, so 50 Hz becomes 51.06 Hz.
    set_f_rated(u, rr / kTwoPi * div0(1.0f, c.lr_total) * iq / imag + rated_elec_freq());
    u.u_rated = parid_row_f32(id::motor_rated_volt);
    u.u_boost = rs * kSqrt3 * parid_row_f32(id::motor_magnetizing_current);
  } else {
    set_f_rated(u, rated_elec_freq());
    u.u_rated = parid_row_f32(id::motor_rated_volt);
    u.u_boost = rs * kSqrt3 * imag;
  }
}

float ufctrl_char(float x) {
  // Each call advances the slip filter by one step, so the characteristic must not be evaluated
  // more often than the filter coefficient assumes.
  slctrl_speed_compensation();
  const UfControl& u = uf();
  const float r = std::fabs(x) * u.f_rated_inv;
  const float q = x * x * u.f_rated_inv2;
  switch (u.uf_type) {
    case kUfLinear:
      return u.u_boost + (u.u_rated - u.u_boost) * kSqrt2_3 * r;
    case kUfQuadratic:
      // Below the rated frequency the square is the smaller term, above it the linear one, which
      // stops the voltage from rising quadratically: at 25 of 50 Hz 0.25 is taken, at 75 Hz 1.5
      // instead of 2.25.
      return u.u_boost + (u.u_rated - u.u_boost) * kSqrt2_3 * std::min(r, q);
    case kUfConstCurrent:
    case kUfLineConstCurrent:
      // Boost and inductive voltage add as squares, as for a resistance in series with an
      // inductance; 2/3 is the square of the line-to-amplitude factor. At x = 0 only the boost
      // remains.
      return std::sqrt(x * x * u.kv2 + u.u_boost * u.u_boost * (2.0f / 3.0f));
    case kUfLineLinear:
      // In the line variants boost and rated voltage are both line-to-line values, so the factor
      // applies to the whole sum.
      return (u.u_boost + r * (u.u_rated - u.u_boost)) * kSqrt2_3;
    case kUfLineQuadratic:
      return (u.u_boost + std::min(r, q) * (u.u_rated - u.u_boost)) * kSqrt2_3;
    default:
      return 0.0f;
  }
}

void calc_speed_ufctrl() {
  calc_speed();
  // Both corrections are speeds. get_rho_sgen integrates the corrected sum into the angle, so they
  // act by changing the output frequency.
  glax->sctrl.sum_set_speeds += slip().slip_out + uf().tl_out;
}

// ---- angle, torque and flux of the mode ----

void get_rho_sgen() {
  CtrlRecord& c = ctrl();
  SpeedCtrlData& s = glax->sctrl;
  if (c.state < kCtrlStateRefGen) {
    s.act_speed = 0.0f;
    return;
  }
  UfControl& u = uf();
  const float n = s.sum_set_speeds;
  // 25 rev/s with 2 pole pairs and a 0.0002 s cycle advance the angle by about 0.063 rad. The
  // commutation offset is added only to the copy for the controller, otherwise it would accumulate
  // with every step.
  u.angle = reduce_turns(u.angle + n * kTwoPi * c.pole_pairs * c.sctrl_cycle_time);
  c.rotor_flux_angle = reduce_turns(u.angle + glax->enc.speed_enc->commut_offset);
  // The mode takes the commanded speed as the actual speed; no measured speed enters here.
  s.act_speed = n;
}

void t_ctrl_ufctrl() {
  CtrlRecord& c = ctrl();
  const CurrentCtrlData& r = glax->ireg;
  if (c.state < kCtrlStateRefGen) {
    c.inverter_power = c.torque = c.motor_power = 0.0f;
    return;
  }
  terminal_power(r.usd, r.usq, r.isd, r.isq);
  const float ws = kTwoPi * glax->sctrl.sum_set_speeds;
  const float wmin = std::max(kTwoPi * uf().n_min, kEps);
  // Torque is the power left after the copper losses, divided by the angular speed: 1000 W less 75
  // W at 157 rad/s gives about 5.9 Nm. At low speed the quotient would blow up, so 0 is reported
  // up to the n_min threshold.
  c.torque = std::fabs(ws) > wmin
                 ? (c.inverter_power - 1.5f * c.plant_r * (r.isq * r.isq + r.isd * r.isd)) / ws
                 : 0.0f;
  c.motor_power = 0.0f;
  // The limiter compares the torque just computed, so it has to run after it; its output takes
  // effect at the next calc_speed_ufctrl.
  uf_torque_limiter();
}

void get_flux_ufctrl() {
  if (ctrl().state <= kCtrlStateRefGen - 1) return;
  FluxCtrlData& f = glax->flux;
  if (f.state != kFluxStateBuildUp) return;
  // The set value grows by a fixed step per call while the flux builds up; a zero inductance gives
  // a step of 0.
  f.set_imr += f.ramp * f.upper * f.rr * div0(ctrl().sctrl_cycle_time, f.ls);
}

// ---- slip compensation ----

void slctrl_init() {
  SlipCompensation& s = slip();
  const CtrlRecord& c = ctrl();
  const float rr = parid_row_f32(id::motor_rotor_res);
  // Motor rev/s of slip per unit of iq / id: rr / lr_total = 5 1/s and 2 pole pairs give about
  // 0.4, so a current ratio of 1.33 means about 0.53 rev/s.
  s.slip_gain = rr * div0(1.0f, c.lr_total) / kTwoPi * div0(1.0f, c.pole_pairs);
  s.slip_max = s.slip_gain * 0.9f * c.inv_sigma;
  // An eighth of the drive cycle over the rotor time constant. With 0.0002 s and 0.2 s the filter
  // moves 0.001 of the way per step.
  s.slip_a = div0(1.0f, c.lr_total) * rr * (tc_cycle_time / 8.0f);
  s.slip_1ma = 1.0f - s.slip_a;
  s.slip_nmin = 0.1f;
  s.slip_out = 0.0f;
  // Starting at the magnetizing current gives the slip division a usable divisor from the first
  // step instead of waiting for the slow filter.
  s.id_flt = c.magnetizing_current;
}

void slctrl_speed_compensation() {
  SlipCompensation& s = slip();
  // The output is cleared, not just left alone, because calc_speed_ufctrl keeps adding it to the
  // speed.
  if (s.slip_factor == 0.0f || !induction()) {
    s.slip_out = 0.0f;
    return;
  }
  const CtrlRecord& c = ctrl();
  const CurrentCtrlData& r = glax->ireg;
  const float n = glax->sctrl.sum_set_speeds;
  const float w = kTwoPi * n * c.pole_pairs;
  const float rr = parid_row_f32(id::motor_rotor_res);
  const float rs = parid_row_f32(id::motor_stator_res);
  const float kf = c.flux_factor;
  // The angle is computed with the slip of the previous step, which closes a loop through
  // slip_out.
  const float cc = s.slip_out;
  const float h = w * parid_row_f32(id::motor_stator_ind);
  const float g = parid_row_f32(id::motor_mutual_ind) * kf * w;
  const float b = n * rr;
  const float e = div0(1.0f, rs);
  const float l0 = cc * h * h;
  const float m = cc * l0 + b * b;
  const float L = e * e * e * (g * cc * (l0 + b * rs) + (h + g) * m);
  const float E = e * e * (m + cc * g * h * (cc - b * e));
  float angle = atan_fast(L, E);
  // The arctangent of a quotient covers only half a turn, so a negative E needs half a turn more:
  // L = 1 and E = -1 give -45 degrees, corrected to 135.
  if (E < 0.0f) angle += L >= 0.0f ? kPi : -kPi;
  angle -= w * kSlipStep;
  s.slip_angle = angle;
  float sn = 0.0f;
  float co = 1.0f;
  sincos_fast(angle, &sn, &co);
  s.id_rot = r.isd * co - r.isq * sn;
  s.iq_rot = r.isq * co + r.isd * sn;
  s.id_flt += s.slip_a * (s.id_rot - s.id_flt);
  float x = 0.0f;
  // At set speeds up to slip_nmin the target x stays 0, and the slip decays through the filter
  // below instead of jumping.
  if (std::fabs(glax->sctrl.set_speed) > s.slip_nmin)
    x = clamp(div0(s.iq_rot * s.slip_gain * s.slip_factor, s.id_flt * kf), s.slip_max);
  s.slip_out = s.slip_1ma * s.slip_out + s.slip_a * x;
}

// ---- the torque limiter ----

void uf_init_tlim() {
  UfControl& u = uf();
  // An action time near zero switches the limiter off and avoids the division; the outputs are
  // cleared either way.
  if (std::fabs(u.tl_tn) <= kEps) {
    u.tl_gain = 0.0f;
    u.tl_on = 0;
  } else {
    u.tl_gain = tc_cycle_time / u.tl_tn;
    u.tl_on = 1;
  }
  u.tl_integ = u.tl_out = 0.0f;
}

void uf_torque_limiter() {
  UfControl& u = uf();
  if (u.tl_on == 0) return;
  TorqueLimiter& tl = glax->tlim;
  const float t = ctrl().torque;
  const float n = glax->sctrl.sum_set_speeds;
  const float c = n * parid_row_f32(id::sctrl_prop_amp);
  // The four sources are read without a check, so they must be set whenever tl_on is 1. They are
  // used as magnitudes; the signs are applied below.
  const float t1p = *tl.src_ptr[0];
  const float t1n = *tl.src_ptr[1];
  const float t2p = *tl.src_ptr[2];
  const float t2n = *tl.src_ptr[3];
  // The rate scale: units/s^2 to rev/s per drive cycle.
  const float k = tc_cycle_time * static_cast<float>(parid_row_u32(id::motor_enc_load_scaling_enc_rev)) *
                  div0(1.0f, static_cast<float>(parid_row_u32(id::motor_enc_load_scaling_units)));
  // Driving forward, the upper limit is t1p. Turning backward it widens with speed up to t2n: with
  // t1p = 10, t2n = 15 and a gain of 2 it is 12 at -1 rev/s and 15 at -5 rev/s. The lower limit
  // mirrors this for positive speeds.
  const float tu = std::max(t1p, std::min(t1p - c, t2n));
  const float tlo = std::min(-t1n, std::max(-t1n - c, -t2p));
  const bool pos = n > 0.0f;
  float d = 0.0f;
  // Too much torque lowers the speed, which is a deceleration when turning forward and an
  // acceleration when turning backward; the matching limit bounds the change per cycle.
  if (t > tu) {
    d = clamp((tu - t) * u.tl_gain, parid_row_f32(pos ? id::lim_max_dec_pos_dir : id::lim_max_acc_neg_dir) * k);
    tl.status = pos ? kTlimStatusUpperPos : kTlimStatusUpperNeg;
  } else if (t < tlo) {
    d = clamp((tlo - t) * u.tl_gain, parid_row_f32(pos ? id::lim_max_acc_pos_dir : id::lim_max_dec_neg_dir) * k);
    tl.status = pos ? kTlimStatusLowerPos : kTlimStatusLowerNeg;
  } else {
    // Back inside the limits the correction is led to zero, at a rate set by the distance to the
    // opposite limit and bounded by the basis ramps. Within kTlimUnwind the rest is dropped at
    // once, so the output does not hunt around zero.
    if (u.tl_out > kTlimUnwind) {
      d = clamp((tlo - t) * u.tl_gain, parid_row_f32(pos ? id::basis_dec_pos_dir : id::basis_dec_neg_dir) * k);
    } else if (u.tl_out < -kTlimUnwind) {
      d = clamp((tu - t) * u.tl_gain, parid_row_f32(pos ? id::basis_acc_pos_dir : id::basis_acc_neg_dir) * k);
    } else {
      u.tl_integ = 0.0f;
    }
    tl.status = 0;
  }
  float m = d + u.tl_integ;
  u.tl_integ = m;
  const float r = glax->sctrl.set_speed;
  // The correction may not reverse the commanded motion. At a set speed of 0.5 a correction of -2
  // becomes -0.5; at 10 with n_min = 1 a correction of -12 becomes -9 and leaves 1 rev/s. The
  // integrator takes the clamped value too, so it cannot wind up behind the clamp.
  if (r <= u.n_min) {
    m = sign(m) * std::min(std::fabs(m), std::fabs(r));
    u.tl_integ = m;
  } else if (std::fabs(m) > std::fabs(r) - u.n_min) {
    m = sign(m) * (r - sign(r) * u.n_min);
    u.tl_integ = m;
  }
  u.tl_out = m;
}

}  // namespace drv
