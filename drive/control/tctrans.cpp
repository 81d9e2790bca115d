// The transformation between torque and q current, the synchronous motor's
// torque hook with its on-line flux estimate, and their ParIDs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/torque.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kSqrt2 = 1.4142135f;
constexpr uint16_t kMotorTypeInduction = 1;
constexpr uint32_t kModeMax = kTctransFluxEstimation;
// The stator resistance rises by 0.393 % per kelvin above 20 degrees C.
constexpr float kResTempCoeff = 0.00393f;
constexpr float kResRefTemp = 20.0f;
constexpr float kMinObserverOmega = 0.1f;  // rad/s
constexpr float kBlendStartPerPole = 10.0f;  // rev/s x pole pairs
constexpr float kBlendWidthPerPole = 5.0f;
constexpr float kTorqueFilterKeep = 0.9f;
// Controller states of the torque hook: up to 8 nothing is computed, from
// 15 on the flux observer runs.
constexpr uint16_t kStateNoTorque = 8;
constexpr uint16_t kStateObserver = 15;
// The temperatures that may correct the stator resistance.
constexpr uint16_t kResTempSources[] = {id::tempsens_temp, id::motor_temp_model_temp, id::motor_ambient_temp};

TorqueCurrentTransform& tt() { return glax->tctrans; }
CtrlRecord& ctrl() { return glax->ctrl; }

bool induction() { return parid_row_u16(id::motor_type) == kMotorTypeInduction; }

// 1/x, or `keep` for a zero or non-finite quotient.
float inverse(float x, float keep) {
  if (x == 0.0f) return keep;
  const float q = 1.0f / x;
  return std::isfinite(q) ? q : keep;
}

// The mode-2 flux observer of one drive cycle.
void flux_observer(TorqueCurrentTransform& t, CtrlRecord& c) {
  const CurrentCtrlData& r = glax->ireg;
  const float dt = tc_cycle_time;
  const float theta_temp = t.res_temp_ptr != nullptr ? *t.res_temp_ptr : kResRefTemp;
  const float rs = parid_row_f32(id::motor_stator_res) * (1.0f + kResTempCoeff * (theta_temp - kResRefTemp));
  const float speed = glax->sctrl.act_speed;  // rev/s
  const float omega = speed * kTwoPi * c.pole_pairs;
  const float s = c.sin_rho_prev;
  const float co = c.cos_rho_prev;
  // The alpha/beta voltages the observers use: the set voltages, or the
  // voltage observer's reconstruction while it is on.
  const ObserverCommon& obs = glax->obs.com;
  const float ua = obs.u_src_alpha != nullptr ? *obs.u_src_alpha : r.u_alpha;
  const float ub = obs.u_src_beta != nullptr ? *obs.u_src_beta : r.u_beta;
  const float uq = co * ub - s * ua;
  const float omega_c = omega < 0.0f ? std::min(omega, -kMinObserverOmega) : std::max(omega, kMinObserverOmega);
  const float gain = (100.0f * c.ls_total - 10.0f * rs) * 0.5f / omega_c;
  const float inv_ls = c.inv_ls;
  const float isq_old = t.isq_est;
  t.isq_est = isq_old + dt * (-rs * inv_ls * isq_old - 2.0f * omega * t.flux_est * inv_ls + 2.0f * uq * inv_ls -
                              omega * r.isd);
  t.flux_est += dt * gain * (r.isq - isq_old);
  const float blend = std::clamp((std::fabs(speed) - t.blend_speed) * t.blend_gain, 0.0f, 1.0f);
  t.flux_est = (1.0f - blend) * c.flux + blend * t.flux_est;
  const float i_q = co * r.i_beta - s * r.i_alpha;
  c.torque = kTorqueFilterKeep * c.torque + (1.0f - kTorqueFilterKeep) * 1.5f * c.pole_pairs * t.flux_est * i_q;
  const float kt = c.torque_const != 0.0f ? 1.5f * c.pole_pairs * t.flux_est / c.torque_const : 1.0f;
  t.kt_factor = kt;
  t.kt_factor_inv = inverse(kt, t.kt_factor_inv);
}

// ---- ParID handlers ----

void tctrans_mode_wr(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (v > kModeMax) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (induction()) {
    pmod_write_error_resp(kErrNotForMotorType, nullptr);
    return;
  }
  if (ctrl().state > kCtrlStateError) {
    pmod_write_error_resp(kErrControllerOn, nullptr);
    return;
  }
  tt().mode = v;
  tctrans_init();
}

void stator_res_temp_parid_wr(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  if (std::find(std::begin(kResTempSources), std::end(kResTempSources), parid) == std::end(kResTempSources)) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  const float* ptr = nullptr;
  if (get_r4_ptr_rd(&ptr, parid) != 0) return;
  tt().res_temp_ptr = ptr;
  tt().res_temp_parid = parid;
}

// The fan mode is one value of the module; the simulated drive has no fan.
uint8_t fan_ctrl_mode = 0;
void wr_fan_ctrl_mode(ParIdWrRec* rec) { fan_ctrl_mode = rec_u8(rec); }

#define AX(member) offsetof(DrvAxisRecord, tctrans.member)
const ParIdBinding kBindings[] = {
    {id::tctrans_mode, AX(mode), &tctrans_mode_wr},
    {id::tctrans_parid_stator_res_temp, AX(res_temp_parid), &stator_res_temp_parid_wr},
    {id::tctrans_flux_est, AX(flux_est), nullptr},
    {id::fan_ctrl_mode, reinterpret_cast<uintptr_t>(&fan_ctrl_mode), &wr_fan_ctrl_mode},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> tctrans_bindings() { return kBindings; }

void tctrans_init() {
  TorqueCurrentTransform& t = tt();
  CtrlRecord& c = ctrl();
  c.torque = 0.0f;
  t.kt_factor = t.kt_factor_inv = 1.0f;
  if (induction()) return;
  const float kt = c.torque_const;
  const float stall_t = parid_row_f32(id::motor_stall_torque);
  const float peak_t = parid_row_f32(id::motor_peak_torque);
  const float stall_i = parid_row_f32(id::motor_stall_current);
  const float peak_i = parid_row_f32(id::motor_peak_current);
  if (peak_t > stall_t && peak_i > stall_i) {
    t.sat_slope_cur = (peak_i - stall_i) * kSqrt2 / (peak_t - stall_t);
    t.sat_slope_trq = 1.0f / t.sat_slope_cur;
  } else {
    t.sat_slope_trq = kt;
    t.sat_slope_cur = inverse(kt, t.sat_slope_cur);
  }
  t.reluct_factor = static_cast<float>(parid_row_u8(id::motor_pole_pairs)) * 1.5f * c.ld_lq_diff;
  switch (t.mode) {
    case kTctransIntersection:
      // Where the line through the origin (slope kT) meets the line of the
      // saturation slope through the stall point.
      t.knee_current = kt > t.sat_slope_trq ? (stall_t - t.sat_slope_trq * c.stall_current) / (kt - t.sat_slope_trq)
                                            : peak_i;
      t.knee_torque = kt * t.knee_current;
      break;
    case kTctransStallPoint:
      t.knee_current = c.stall_current;
      t.knee_torque = stall_t;
      break;
    case kTctransFluxEstimation:
      t.knee_current = c.max_current;
      t.knee_torque = kt * c.max_current;
      t.flux_est = c.flux;
      t.isq_est = 0.0f;
      if (c.pole_pairs > 0.0f) {
        t.blend_speed = kBlendStartPerPole / c.pole_pairs;
        t.blend_gain = c.pole_pairs / kBlendWidthPerPole;
      }
      if (t.res_temp_parid == 0) {
        t.res_temp_parid = id::motor_temp_model_temp;
        t.res_temp_ptr = reinterpret_cast<const float*>(parid_var_ptr(id::motor_temp_model_temp));
      }
      break;
    default:
      break;
  }
}

float tctrans_isq(float torque) {
  const CtrlRecord& c = ctrl();
  if (induction()) return torque * c.inv_torque_const;
  const TorqueCurrentTransform& t = tt();
  const float tk = t.knee_torque;
  if (torque > tk) return t.knee_current + (torque - tk) * t.sat_slope_cur;
  if (torque < -tk) return (torque + tk) * t.sat_slope_cur - t.knee_current;
  return torque * c.inv_torque_const * t.kt_factor_inv;
}

float tctrans_trq(float isq) {
  const CtrlRecord& c = ctrl();
  if (induction()) return isq * c.torque_const;
  const TorqueCurrentTransform& t = tt();
  const float ik = t.knee_current;
  if (isq > ik) return t.knee_torque + (isq - ik) * t.sat_slope_trq;
  if (isq < -ik) return (isq + ik) * t.sat_slope_trq - t.knee_torque;
  return isq * c.torque_const * t.kt_factor;
}

void t_ctrl_sm() {
  TorqueCurrentTransform& t = tt();
  CtrlRecord& c = ctrl();
  const CurrentCtrlData& r = glax->ireg;
  if (c.state <= kStateNoTorque) {
    c.inverter_power = c.motor_power = c.torque = 0.0f;
    return;
  }
  if (t.mode != kTctransFluxEstimation) {
    // While maximum torque per current is active the d current adds its
    // reluctance torque.
    c.torque = tctrans_trq(r.isq_filt);
    if (glax->mtpc.active != 0) c.torque += r.isq_filt * r.isd * t.reluct_factor;
  } else if (c.state < kStateObserver) {
    t.isq_est = t.flux_est = c.torque = 0.0f;
  } else {
    flux_observer(t, c);
  }
  terminal_power(r.usd, r.usq, r.isd, r.isq);
}

}  // namespace drv
