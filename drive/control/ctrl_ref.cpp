// The current set values of every speed-loop sample and the controller
// values derived from the motor data, the cycle time and the feed-forward
// time: commutation advance, power values and the PI design of the current
// controller.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/control/hwt_refgen.h"
#include "drive/control/mtpc.h"
#include "drive/control/induction_stop.h"
#include "drive/control/isq_filter.h"
#include "drive/control/load_sim.h"
#include "drive/control/sctrl.h"
#include "drive/control/temp_model.h"
#include "drive/control/torque.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/pwm.h"
#include "drive/control/udc_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kInvSqrt2 = 0.70710677f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPhaseMarginDeg = 70.0f;
constexpr float kKvMax = 200.0f;
// The power-stage limit speed: 598 electrical revolutions per second.
constexpr float kLimitSpeedElectric = 598.0f;
// The q-current source of the speed controller's output.
constexpr uint16_t kIsqSourceSpeedCtrl = 256;
constexpr uint8_t kMotorTypeInduction = 1;
constexpr float kInverterPowerFactor = 1.5f;
constexpr uint8_t kRotDirReversed = 255;
constexpr float kDcBusGainFactor = 0.02f;
// The current plant is sampled once per sub-cycle: tc/8.
constexpr float kSubCycles = 1.0f / 8.0f;

float clamp(float value, float lower, float upper) { return std::min(std::max(value, lower), upper); }

float src_value(const int32_t* integer, const float* fraction) {
  return static_cast<float>(*integer) + *fraction;
}

// The q current of the modes before the limit chain: false when the mode
// ends the sample (DC braking).
bool isq_by_mode(CtrlRecord& c) {
  const float pos_lim = glax->tlim.pos_limit;
  const float neg_lim = glax->tlim.neg_limit;
  const bool own_source = parid_row_u16(parid::id::cctrl_parid_set_val_isq) != kIsqSourceSpeedCtrl;
  switch (c.active_mode) {
    case kCtrlModeVector:
    case kCtrlModeVectorFf:
      c.isq = src_value(c.isq_src_int, c.isq_src_frac);
      break;
    case kCtrlModeTestTorque:
      // With the speed controller's output as the source the test torque
      // reference gives the q current (and the d current it takes).
      if (own_source) {
        c.isq = src_value(c.isq_src_int, c.isq_src_frac);
      } else {
        hwt_refgen_torque(&c.flux_output, &c.isq);
      }
      break;
    case kCtrlModeTestCurrent:
      // During phasing the current follows the phasing angle.
      if (phasing_active() != 0) break;
      if (own_source) {
        c.isq = src_value(c.isq_src_int, c.isq_src_frac);
      } else {
        hwt_refgen_current(&c.rotor_flux_angle, &c.flux_output, &c.isq);
      }
      break;
    case kCtrlModeTestVoltage:
      // The current loop puts the test voltage out directly.
      if (phasing_active() == 0) hwt_refgen_voltage(&c.rotor_flux_angle, &glax->ireg.usd, &glax->ireg.usq);
      break;
    case kCtrlModeDcBraking:
      c.isq = 0.0f;
      c.isd = induction_stop_dc_current();
      return false;
    case kCtrlModeCurrentLimitBraking: {
      const float v = parid_row_f32(parid::id::sctrl_act_speed);
      if (v * c.v_prev <= 0.0f) {
        init_emergency_end(0);
        brake_on();
      } else {
        c.isq = v > 0.0f ? -neg_lim : pos_lim;
        c.v_prev = v;
      }
      break;
    }
    default:  // U/f, short-circuit braking: no change
      break;
  }
  return true;
}

// a / b, or `keep` when b is zero or the quotient is not finite.
float safe_div(float a, float b, float keep) {
  if (b == 0.0f) return keep;
  const float q = a / b;
  return std::isfinite(q) ? q : keep;
}

void motor_init_sm(CtrlRecord& c) {
  const float ls = parid_row_f32(parid::id::motor_stator_ind);
  const float r = parid_row_f32(parid::id::motor_stator_res);
  c.inv_ls = safe_div(1.0f, ls, c.inv_ls);
  c.torque_const = parid_row_f32(parid::id::motor_torque_constant) * kInvSqrt2;
  c.inv_torque_const = safe_div(1.0f, c.torque_const, c.inv_torque_const);
  const float ke = parid_row_f32(parid::id::motor_volt_constant);
  c.one_phase = 0;
  switch (parid_row_u8(parid::id::motor_num_phases)) {
    case 1:
      c.flux = ke * 0.06f;
      c.plant_r = r;
      c.plant_inv_l = c.inv_ls;
      c.one_phase = 1;
      break;
    case 2:
      c.flux = ke * 0.084852815f;
      c.plant_r = 0.5f * r;
      c.plant_inv_l = 2.0f * c.inv_ls;
      break;
    case 3:
      c.flux = ke * 0.048989795f;
      c.plant_r = 0.5f * r;
      c.plant_inv_l = 2.0f * c.inv_ls;
      break;
    default:
      break;
  }
  c.q_current_limit = c.max_current;
  c.current_limit = c.max_current;
  c.stall_current = parid_row_f32(parid::id::motor_stall_current) * kSqrt2;
  const float im = parid_row_f32(parid::id::motor_magnetizing_current);
  c.magnetizing_current = im != 0.0f ? im : 0.5f * c.stall_current;
  const float saliency = parid_row_f32(parid::id::motor_magnetic_saliency_ratio);
  c.ld = safe_div(ls, saliency + 1.0f, c.ld);
  c.lq = saliency * c.ld;
  c.ld_lq_diff = c.ld - c.lq;
  c.flux_per_amp = c.flux != 0.0f ? safe_div(c.flux * 0.15915494f, c.pole_pairs, c.flux_per_amp)
                                  : safe_div(c.torque_const * 0.47140452f, c.pole_pairs, c.flux_per_amp);
}

void motor_init_im(CtrlRecord& c) {
  const float ls = parid_row_f32(parid::id::motor_stator_ind);
  const float lr = parid_row_f32(parid::id::motor_rotor_ind);
  const float lm = parid_row_f32(parid::id::motor_mutual_ind);
  const float r = parid_row_f32(parid::id::motor_stator_res);
  const float rr = parid_row_f32(parid::id::motor_rotor_res);
  c.ls_total = ls + lm;
  c.lr_total = lr + lm;
  c.sigma = 1.0f - safe_div(lm * lm, c.ls_total * c.lr_total, 0.0f);
  c.inv_sigma = safe_div(1.0f, c.sigma, c.inv_sigma);
  c.inv_rr = safe_div(1.0f, rr, c.inv_rr);
  float im = parid_row_f32(parid::id::motor_magnetizing_current);
  // Estimated from the rated point when not set, and kept as the motor's
  // value.
  if (im == 0.0f) im = calc_i0_nom(c.ls_total, c.sigma);
  c.magnetizing_current = im * kSqrt2;
  c.q_current_limit = std::sqrt(std::max(1.1920929e-7f, c.max_current * c.max_current -
                                                             c.magnetizing_current * c.magnetizing_current));
  c.current_limit = parid_row_f32(parid::id::motor_rated_current) * 2.1213202f;
  const float base = safe_div(im * lm * lm, c.lr_total, 0.0f) * c.pole_pairs;
  switch (parid_row_u8(parid::id::motor_num_phases)) {
    case 1:
    case 2:
      c.torque_const = base * kSqrt2;
      c.flux = c.torque_const * kTwoPi;
      break;
    case 3:
      c.torque_const = base * 2.1213202f;
      c.flux = c.torque_const * 4.1887903f;
      break;
    default:
      break;
  }
  c.inv_torque_const = safe_div(1.0f, c.torque_const, c.inv_torque_const);
  parid_put_row_f32(parid::id::motor_torque_constant, c.torque_const * kSqrt2);
  const float h = tc_cycle_time / 8.0f;
  const float rr_lr = safe_div(rr, c.lr_total, 0.0f);
  const float k = c.inv_sigma * (1.0f - c.sigma);
  const float r_sls = safe_div(r, c.sigma * c.ls_total, 0.0f);
  c.im_model[0] = c.inv_sigma * safe_div(1.0f, c.ls_total, 0.0f) * h;
  c.im_model[1] = 1.0f - h * (r_sls + k * rr_lr);
  c.im_model[2] = rr_lr * k * h;
  c.im_model[3] = 1.0f - rr_lr * h;
  c.im_model[4] = 1.0f - h * r_sls;
  c.im_model[5] = -k * h;
  c.im_model[6] = rr_lr * h;
  c.im_torque_factor = 1.5f * c.pole_pairs * safe_div(lm * lm, c.lr_total, 0.0f);
  // The current plant: the stator resistance and the transient inductance.
  c.plant_r = r;
  c.plant_inv_l = safe_div(1.0f, c.sigma * c.ls_total, c.plant_inv_l);
}

}  // namespace

void ref_gen() {
  CtrlRecord& c = glax->ctrl;
  TorqueLimiter& tl = glax->tlim;
  if (c.state < kCtrlStateRefGen) {
    c.isq = 0.0f;
    c.flux_output = 0.0f;
  } else if (!isq_by_mode(c)) {
    return;
  }
  c.sin_rho_prev = c.sin_rho;
  c.cos_rho_prev = c.cos_rho;
  sincos_fast(c.rotor_flux_angle, &c.sin_rho, &c.cos_rho);

  // The limit chain: the additive set value (ParID 325: by default the
  // additive torque's current, during a tuning measurement the signal
  // generator), DC-bus limiter band and torque limiter; the limiter's
  // additive current and the set-current filters; then the current limit
  // (reduced by field weakening) and the maximum current amplitude.
  const CurrentCtrlData& ir = glax->ireg;
  float isq = clamp(c.isq + src_value(ir.add_int, ir.add_frac),
                    parid_row_f32(parid::id::dcbus_limiter_lower_current_limit),
                    parid_row_f32(parid::id::dcbus_limiter_upper_current_limit));
  isq = clamp(isq, -tl.neg_limit, tl.pos_limit);
  tl.out_current = isq;
  isq = isq_filters_run(isq + tlim_add_current());
  isq = clamp(isq, -c.current_limit, c.current_limit);
  isq = clamp(isq, -c.max_current, c.max_current);
  // Field weakening leaves the q current what the peak current allows
  // beside its d current.
  if (c.flux_fct == &get_flux_sm) isq = clamp(isq, -c.q_current_limit, c.q_current_limit);
  // The junction temperature model's limit (the peak current until its
  // junction stop).
  const float ij = temp_junction_current_limit();
  isq = clamp(isq, -ij, ij);
  c.isq = isq;

  c.isd = clamp(src_value(c.isd_src_int, c.isd_src_frac), -c.d_current_limit, c.d_current_limit);
  if (glax->mtpc.active != 0) mtpc_refset();
}

void ctrl_motor_init() {
  CtrlRecord& c = glax->ctrl;
  const uint8_t pole_pairs = parid_row_u8(parid::id::motor_pole_pairs);
  // Without pole pairs the values that depend on them stay as they are.
  if (pole_pairs != 0) {
    c.pole_pairs = static_cast<float>(pole_pairs);
    c.inv_pole_pairs = 1.0f / c.pole_pairs;
    c.speed_limit = c.limit_speed_check != 0 ? kLimitSpeedElectric / c.pole_pairs : FLT_MAX;
  }
  c.max_cont_current = std::min(parid_row_f32(parid::id::motor_rated_current),
                                parid_row_f32(parid::id::inverter_rated_current)) * kSqrt2;
  c.max_current = std::min(parid_row_f32(parid::id::motor_peak_current),
                           parid_row_f32(parid::id::inverter_peak_current)) * kSqrt2;
  // The d-current set value (flux control, field weakening) may take the
  // whole peak current; its limit was otherwise never set, and 0 kept every
  // d current out of the current loop.
  c.d_current_limit = c.max_current;
  if (parid_row_u16(parid::id::motor_type) == kMotorTypeInduction) {
    motor_init_im(c);
  } else {
    motor_init_sm(c);
  }
  tctrans_init();
  flux_motor_init();
  mtpc_init();
  const float r = parid_row_f32(parid::id::motor_stator_res);
  c.inv_r = safe_div(1.0f, r, c.inv_r);
  c.inv_flux = safe_div(1.0f, c.flux, c.inv_flux);
  const float pole = std::exp(-kSubCycles * tc_cycle_time * c.plant_r * c.plant_inv_l);
  c.plant_pole = pole;
  c.plant_gain = safe_div(1.0f - pole, c.plant_r, c.plant_gain);
  const float dir = parid_row_u8(parid::id::motor_rot_dir_current) == kRotDirReversed ? -1.0f : 1.0f;
  c.dir_sqrt3_2 = dir * 0.8660254f;
  c.dir_2_sqrt3 = dir * 1.1547005f;
  c.dir_sign = dir;
  parid_put_row_f32(parid::id::dcbus_prop_amp_factor, kDcBusGainFactor * c.q_current_limit);
  ctrl_init_tlim();
  brake_circuit_sim_mod();
  c.structure();
  set_ictrl_measure();
  init_speed_limitation();
  commut_fftime_calc(glax->enc.speed_enc);
  motor_load_init();
  udc_limiter_init();
}

void commut_fftime_calc(const EncoderInterface*) {
  CtrlRecord& c = glax->ctrl;
  // The encoders of this drive add no delay of their own.
  c.commut_advance = c.pole_pairs * kTwoPi * (c.advance_cycle_time + c.current_ff_time);
}

void set_sctrl_cycle_time(float cycle_time) {
  if (!(cycle_time > 0.0f)) return;
  CtrlRecord& c = glax->ctrl;
  c.sctrl_cycle_time = cycle_time;
  c.inv_sctrl_cycle_time = 1.0f / cycle_time;
  c.advance_cycle_time = cycle_time;
  commut_fftime_calc(glax->enc.speed_enc);
  set_ictrl_cycle_time();
  sctrl_set_cycle_time(cycle_time);
  isq_filter_cycle_time_changed();
  // The sample time enters every load model.
  motor_load_init();
}

void terminal_power(float ud, float uq, float id, float iq) {
  CtrlRecord& c = glax->ctrl;
  c.motor_power = c.torque * kTwoPi * parid_row_f32(parid::id::sctrl_act_speed);
  c.inverter_power = kInverterPowerFactor * (ud * id + uq * iq);
  c.output_power_sum += c.inverter_power;
}

PiDesign fkl_pt1(float k, float t, float ts, float phi_deg, float factor) {
  const float tn_min = glax->ctrl.sctrl_cycle_time;
  const float h0 = ts * factor / 1.2f;
  // A zero sampling period or factor has no crossover: no gain.
  if (!(h0 > 0.0f) || !(t > 0.0f)) return {0.0f, 0.0f, tn_min};
  const float g = std::exp(-ts / t);
  const float m = -ts / 2.0f;
  const float gp = ts / 2.0f * (g + 1.0f) / (1.0f - g);
  const float q = std::tan((kPhaseMarginDeg - phi_deg) * kDegToRad - kHalfPi - std::atan(m / h0) +
                           std::atan(gp / h0));
  const float h = q * h0;
  const float tn = std::max(h - m, tn_min);
  const float ts_tn = tn > 0.0f ? ts / tn : 0.0f;
  const float mh = m / h0;
  const float hh = h / h0;
  const float gh = gp / h0;
  const float mag = std::sqrt((1.0f + mh * mh) * (1.0f + hh * hh) / (1.0f + gh * gh)) * ts_tn * k;
  const float kv = mag > 0.0f ? clamp(ts / h0 / mag, 0.0f, kKvMax) : kKvMax;
  return {kv, ts_tn, tn};
}

}  // namespace drv
