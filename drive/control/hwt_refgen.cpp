// The test reference generator of the controller's test modes (torque,
// current and voltage test) with its pulse generator and speed fade, the
// switch-on commands of the three modes, and the handlers of the encoder 1
// compensation parameters.
#include "drive/control/hwt_refgen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint16_t kMotorTypeInduction = 1;
constexpr float kTwoPi = 2.0f * kPi;
constexpr uint16_t kCmdOn = 258;
constexpr uint16_t kCmdOff = 259;
constexpr float kPulseTimeDefault = 0.5f;  // s
// The angle step of 50 us at the speed-monitoring limit, per pole pair and
// revolution per second.
constexpr float kRhoDeltaPerSpeed = 0.00031415926f;
// The test currents may reach the peak current amplitude, with a margin
// for its rounding; the identification current 90 % of it.
constexpr float kTestCurrentShare = 1.001f;
constexpr float kIdentCurrentShare = 0.9f;
// The angle advances by one increment per current-loop quarter, four per
// speed-loop sample.
constexpr float kQuartersPerCall = 4.0f;

HwTestRefGen& hw() { return glax->hwt; }

// ---- ParID handlers ----

void wr_hwt_refgen_tctrl_cmd(ParIdWrRec* rec) { controller_switch(kCtrlModeTestTorque, rec_u16(rec)); }
void wr_hwt_refgen_ictrl_cmd(ParIdWrRec* rec) { controller_switch(kCtrlModeTestCurrent, rec_u16(rec)); }
void wr_hwt_refgen_uctrl_cmd(ParIdWrRec* rec) { controller_switch(kCtrlModeTestVoltage, rec_u16(rec)); }

void wr_hwt_refgen_cmd(ParIdWrRec* rec) {
  switch (rec_u16(rec)) {
    case kCmdOn:
      hw().pulse_req = 1;
      break;
    case kCmdOff:
      hw().pulse_req = 0;
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

void wr_hwt_refgen_rho(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kPi, kPi) == 0) hw().rho = v;
}

void wr_hwt_refgen_rho_delta(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  const CtrlRecord& c = glax->ctrl;
  const float limit = c.speed_limit * kRhoDeltaPerSpeed * c.pole_pairs;
  if (check_range_fl(v, -limit, limit) == 0) hw().rho_delta = v;
}

// Values without a range of their own: anything but an invalid float.
void wr_hwt_refgen_free_value(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  HwTestRefGen& h = hw();
  switch (rec->parid) {
    case id::hwt_set_usq:
      h.usq = v;
      break;
    case id::hwt_pulse_amplitude:
      h.isq_amp = v;
      break;
    default:
      h.isq_off = v;
      break;
  }
}

void wr_hwt_refgen_current(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  const float limit = kTestCurrentShare * glax->ctrl.max_current;
  if (check_range_fl(v, -limit, limit) != 0) return;
  if (rec->parid == id::hwt_set_isq) {
    hw().isq = v;
  } else {
    hw().isd = v;
  }
}

// A time below the shortest one becomes the shortest one.
void wr_hwt_refgen_pulse_time(ParIdWrRec* rec) {
  float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  v = std::max(v, kHwtPulseTimeMin);
  if (rec->parid == id::hwt_pulse_high_time) {
    hw().t_on = v;
  } else {
    hw().t_off = v;
  }
}

void enccomp_wr_encod_comp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  glax->enc.itf[0].comp_par[rec->parid - id::enc1_comp_par1] = v;
}

void enccomp_wr_encod_comp_id_curr_max(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kIdentCurrentShare * glax->ctrl.max_current) == 0)
    glax->enc.itf[0].comp_id_current_max = v;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {id::hwt_cmd_torque_test, 0, &wr_hwt_refgen_tctrl_cmd},
    {id::hwt_cmd_current_test, 0, &wr_hwt_refgen_ictrl_cmd},
    {id::hwt_cmd_voltage_test, 0, &wr_hwt_refgen_uctrl_cmd},
    {id::hwt_cmd_pulse_generator, 0, &wr_hwt_refgen_cmd},
    {id::hwt_electrical_angle, AX(hwt.rho), &wr_hwt_refgen_rho},
    {id::hwt_angle_increment, AX(hwt.rho_delta), &wr_hwt_refgen_rho_delta},
    {id::hwt_set_usq, AX(hwt.usq), &wr_hwt_refgen_free_value},
    {id::hwt_set_isq, AX(hwt.isq), &wr_hwt_refgen_current},
    {id::hwt_set_isd, AX(hwt.isd), &wr_hwt_refgen_current},
    {id::hwt_pulse_amplitude, AX(hwt.isq_amp), &wr_hwt_refgen_free_value},
    {id::hwt_pulse_offset, AX(hwt.isq_off), &wr_hwt_refgen_free_value},
    {id::hwt_pulse_high_time, AX(hwt.t_on), &wr_hwt_refgen_pulse_time},
    {id::hwt_pulse_low_time, AX(hwt.t_off), &wr_hwt_refgen_pulse_time},
    {id::enc1_comp_par1, AX(enc.itf[0].comp_par[0]), &enccomp_wr_encod_comp},
    {id::enc1_comp_par2, AX(enc.itf[0].comp_par[1]), &enccomp_wr_encod_comp},
    {id::enc1_comp_par3, AX(enc.itf[0].comp_par[2]), &enccomp_wr_encod_comp},
    {id::enc1_comp_par4, AX(enc.itf[0].comp_par[3]), &enccomp_wr_encod_comp},
    {id::enc1_comp_max_current_ident, AX(enc.itf[0].comp_id_current_max), &enccomp_wr_encod_comp_id_curr_max},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> hwt_refgen_bindings() { return kBindings; }

void hwt_refgen_init_first() {
  HwTestRefGen& h = hw();
  h.pulse_req = 0;
  h.t_on = h.t_off = kPulseTimeDefault;
}

void hwt_refgen_on() {
  HwTestRefGen& h = hw();
  h.pulse_on = h.pulse_req;
  h.isq_amp = h.isq_off = 0.0f;
  h.rho = h.isq = h.isd = h.rho_delta = h.usq = 0.0f;
}

void hwt_refgen_speed_lim(float nlim, float r) {
  const float span = (1.0f - r) * nlim;
  // Without a fade range the fade stays as it was.
  if (!(span > 0.0f)) return;
  HwTestRefGen& h = hw();
  h.fade_b = 1.0f / span;
  h.fade_a = nlim * h.fade_b;
}

float hwt_refgen_rhogen() {
  HwTestRefGen& h = hw();
  h.rho += kQuartersPerCall * h.rho_delta;
  if (h.rho > kPi) h.rho -= kTwoPi;
  if (h.rho < -kPi) h.rho += kTwoPi;
  return h.rho;
}

float hwt_refgen_pulsgen(float offset, float amplitude) {
  HwTestRefGen& h = hw();
  ++h.count;
  const int32_t high_end = f32_to_i32_sat(h.t_on * kHwtPulseCallsPerSecond);
  const int32_t end = f32_to_i32_sat((h.t_on + h.t_off) * kHwtPulseCallsPerSecond);
  if (h.count < high_end) return offset + amplitude;
  if (h.count < end) return offset - amplitude;
  h.count = 0;
  return offset + amplitude;
}

void hwt_refgen_torque(float* isd, float* isq) {
  HwTestRefGen& h = hw();
  const float v = std::fabs(glax->sctrl.act_speed);
  const float fade = std::clamp(h.fade_a - v * h.fade_b, 0.0f, 1.0f);
  if (h.pulse_on != 0) {
    *isq = fade * hwt_refgen_pulsgen(h.isq_off, h.isq_amp);
    return;
  }
  *isq = fade * h.isq;
  // A synchronous motor without field weakening takes the d current too;
  // otherwise the flux control owns it.
  const CtrlRecord& c = glax->ctrl;
  if (parid_row_u16(id::motor_type) != kMotorTypeInduction && c.flux_fct != &get_flux_sm) *isd = fade * h.isd;
}

void hwt_refgen_current(float* rho, float* isd, float* isq) {
  HwTestRefGen& h = hw();
  *isq = h.pulse_on != 0 ? hwt_refgen_pulsgen(h.isq_off, h.isq_amp) : h.isq;
  *isd = h.isd;
  *rho = hwt_refgen_rhogen();
}

void hwt_refgen_voltage(float* rho, float* usd, float* usq) {
  *usd = 0.0f;
  *usq = hw().usq;
  *rho = hwt_refgen_rhogen();
}

}  // namespace drv
