// The DC bus: the module record's pre-charge and main-relay sequence, every
// axis' view of it, the per-cycle values of the current control, the
// simulation switch, the error reports, the bleeder test of the switch-on
// and the DC-bus ParIDs.
#include "drive/control/dc_bus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/control/pwm.h"
#include "drive/control/temp_model.h"
#include "drive/control/udc_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

// The module record, reached from outside through udc_module().
UdcModule udc;

// The fixed-value power stage of the simulated drive (scale f = 1).
constexpr float kMaxNominal = 800.4449f;     // V
constexpr float kOvervoltDetect = 880.4894f; // V, before a nominal voltage is known
constexpr float kChopperVolt = 770.0f;       // V, also the ParID 345 default
constexpr float kChopperBand = 20.0f;        // V
constexpr float kChopperBand2 = 40.0f;       // V
constexpr float kRatioStart = 0.779f;
constexpr float kRatioMin = 0.65f;
constexpr float kRatioMax = 0.95f;
constexpr float kLargeDipShare = 0.65f;
constexpr float kDetectLowerMin = 24.0f;     // V, ParID 300
constexpr float kSwitchOnMax = 1000.0f;      // V, ParID 345
constexpr float kPowerFailNoFeedback = 1000.0f;  // V
constexpr float kRelayDelay = 0.064f;        // s
constexpr float kFilterTime = 0.001f;        // s, ParID 299
constexpr float kPrechargeFilterTime = 0.08f;  // s
constexpr float kDipMargin = 50.0f;          // V
constexpr float kSlopeDown = -6.25f;         // x tolerance, V/s
constexpr float kSlopeUp = 62.5f;
constexpr float kChopperTestTime = 0.02f;    // s
constexpr float kSmallFloat = 1.1920929e-7f;
constexpr int32_t kStabilitySteps = 5;
constexpr int32_t kStartWaitSteps = 20;
constexpr uint32_t kPwmOnBit = 0x8;          // ParID 178
constexpr uint32_t kPlimModeMax = 2;
constexpr uint32_t kTestModeIgnoreBleeder = 0x40;   // ParID 866
constexpr uint32_t kTestModeTestInternal = 0x80;
constexpr uint16_t kRelayFeedbackStart = 310;       // "Function block: Constant one"
constexpr uint32_t kCmdOn = 258;
constexpr uint32_t kCmdOff = 259;

UdcAxis& ax() { return glax->udc; }
bool first_axis() { return glax == glob_ax; }
bool simulated() { return glax->ctrl.simulated != 0; }

// The module thresholds that follow a nominal voltage v.
void module_thresholds(float v) {
  udc.powerfail_thr = v * udc.ratio;
  udc.large_dip_thr = kLargeDipShare * v;
  udc.precharge_lower = (v + v * udc.ratio) * 0.5f;
  udc.overvolt_thr = udc.switch_on_default;
}

// The value of the relay-feedback ParID is not 0.
bool relay_feedback_on(uint32_t attr) {
  if (udc.relay_feedback == nullptr) return false;
  switch (parid::scalar_width(ParIdAttr::type(attr))) {
    case 1: return *udc.relay_feedback != 0;
    case 2: return moviq::get_u16le(udc.relay_feedback) != 0;
    default: return moviq::get_u32le(udc.relay_feedback) != 0;
  }
}
uint32_t relay_feedback_attr;

bool has_relay_feedback() { return (udc.ps_flags & kPowerStageRelayFeedback) != 0; }

void relay_on() {
  udc.status_bits &= ~kUdcStatusRelayHeld;
  bleeder_external_on();
  udc.relay_on = 1;
  udc.relay_status |= kRelayStatusOn;
  if (!simulated()) fpga_write_outputs(0, kFpgaMainRelay);
  if (udc.detect_lower > 0.0f) {
    udc.nominal = std::clamp(udc.filtered, udc.detect_lower, udc.max_nominal);
    udc.overvolt_thr = udc.switch_on_default;
    udc.powerfail_thr = udc.nominal * udc.ratio;
    udc.large_dip_thr = kLargeDipShare * udc.nominal;
    udc.precharge_lower = (udc.nominal + udc.nominal * udc.ratio) * 0.5f;
  }
  udc.state = kUdcStateRelayDelay;
}

// One filter step of the pre-charge voltage.
float precharge_step(float input) {
  const float k = 8.0f * tc_cycle_time / kPrechargeFilterTime;
  udc.precharge_filtered = (1.0f - k) * udc.precharge_filtered + k * input;
  return udc.precharge_filtered;
}

void precharge_watch() {
  udc.samples[udc.write_index] = precharge_step(udc.filtered);
  const float oldest = udc.samples[udc.read_index];
  const float newest = udc.samples[udc.write_index];
  udc.write_index = static_cast<uint8_t>((udc.write_index + 1) % kUdcSamples);
  udc.read_index = static_cast<uint8_t>((udc.read_index + 1) % kUdcSamples);
  udc.slope = (newest - oldest) / (15.0f * 8.0f * tc_cycle_time);
  udc.too_high = udc.filtered > udc.overvolt_thr ? 1 : 0;
  // No voltage at all is too low also while no lower limit is set: a bus
  // at 0 V never gets the relay on.
  udc.too_low = udc.filtered < udc.precharge_lower || udc.filtered <= kSmallFloat ? 1 : 0;
  udc.status_bits = (udc.status_bits & ~(kUdcStatusTooHigh | kUdcStatusTooLow)) |
                    (udc.too_high != 0 ? kUdcStatusTooHigh : 0) | (udc.too_low != 0 ? kUdcStatusTooLow : 0);
  const float tol = udc.slope_tolerance;
  bool stable = false;
  if (udc.start_wait > 1) {
    --udc.start_wait;
  } else {
    stable = udc.slope >= kSlopeDown * tol && udc.slope <= kSlopeUp * tol && udc.too_high == 0 && udc.too_low == 0;
  }
  if (!stable) {
    udc.stability_count = kStabilitySteps;
    udc.status_bits |= kUdcStatusRelayHeld;
    return;
  }
  if (--udc.stability_count <= 0) relay_on();
}

bool any_pwm_on() { return udc.pwm_axes != 0; }

// The state machine of the module record (first axis only).
void module_step() {
  udc.prev_ready = udc.ready;
  switch (udc.state) {
    case kUdcStateRelayOff: {
      const int16_t previous = udc.step_counter--;
      if (previous <= 1) {
        udc.relay_status &= ~kRelayStatusReady;
        udc.sample_count = 0;
        udc.state = kUdcStateFirstSamples;
      }
      break;
    }
    case kUdcStateFirstSamples:
      if (udc.sample_count == 0) {
        udc.precharge_filtered = udc.measured;
        udc.samples[0] = udc.measured;
        udc.sample_count = 1;
        break;
      }
      udc.samples[udc.sample_count] = precharge_step(udc.measured);
      if (++udc.sample_count >= kUdcSamples) {
        udc.write_index = 0;
        udc.read_index = 1;
        udc.state = kUdcStatePrecharge;
      }
      break;
    case kUdcStatePrecharge:
      precharge_watch();
      break;
    case kUdcStateRelayDelay:
      udc.step_counter = std::min<int16_t>(static_cast<int16_t>(udc.step_counter + 1), udc.relay_delay_steps);
      if (udc.step_counter >= udc.relay_delay_steps &&
          (!has_relay_feedback() || relay_feedback_on(relay_feedback_attr))) {
        udc.state = kUdcStateBecomingReady;
      }
      break;
    case kUdcStateBecomingReady:
      udc.relay_status |= kRelayStatusReady;
      udc.ready = 1;
      udc.state = kUdcStateReady;
      break;
    case kUdcStateReady: {
      bool drop = false;
      if (any_pwm_on()) {
        udc.dip_volt = relay_feedback_on(relay_feedback_attr) ? kLargeDipShare * udc.nominal : udc.filtered + kDipMargin;
        drop = udc.dip_volt > udc.filtered;
      } else {
        drop = udc.filtered < udc.powerfail_thr;
      }
      if (drop) {
        relay_off();
        udc.state = kUdcStateRelayOff;
      }
      break;
    }
    default:
      break;
  }
  udc.status = udc.status_bits | (udc.relay_on != 0 ? 0 : kUdcStatusRelayOff) | ax().mains_status;
}

void end_power_failure() {
  UdcAxis& a = ax();
  a.mains_status = kMainsNormal;
  udc_ctrl_off();
  a.vctrl_triggered = 0;
  a.prev_mains_status = kMainsNormal;
}

// The axis' own view of the module record.
void axis_step() {
  UdcAxis& a = ax();
  CtrlRecord& c = glax->ctrl;
  if (simulated()) {
    a.ready = a.prev_ready = 1;
    if (udc.nominal > kSmallFloat && udc.nominal != a.nominal) {
      a.nominal = udc.nominal;
      udc_nominal_ax_init();
    }
  } else {
    a.ready = udc.ready;
    a.prev_ready = udc.prev_ready;
    if (udc.nominal != a.nominal) {
      a.nominal = udc.nominal;
      udc_nominal_ax_init();
    } else if (a.ready != 0 && a.prev_ready == 0) {
      ctrl_error_clr(kCtrlErrUdc);
    }
  }
  // A motor limit of 0 is a motor-data value that is not set: no check.
  const float motor_max = parid_row_f32(parid::id::motor_max_dcbus_volt);
  if (motor_max > kSmallFloat && a.voltage >= motor_max &&
      (parid_row_u32(parid::id::status_general_bits) & kPwmOnBit) != 0) {
    ctrl_state_error();
    pmod_write_error_fifo(kErrMotorOvervoltage, &motor_max);
  }
  const bool lost = a.prev_ready != 0 && a.ready == 0;
  if (c.state < kCtrlStateRunning) {
    if (lost) ctrl_error_set(kCtrlErrUdc);
    if (a.filtered > a.recovery_level && udc.relay_on != 0) {
      if (a.mains_status == kMainsNormal && (c.error_word & kCtrlErrUdcPowerFail) == 0) {
        a.prev_mains_status = kMainsNormal;
      } else {
        ctrl_error_clr(kCtrlErrUdcPowerFail);
        end_power_failure();
      }
    } else {
      a.prev_mains_status = a.mains_status;
    }
    return;
  }
  if (lost) {
    pmod_write_error_fifo(kErrUdcLargeDip, &udc.dip_volt);
    ctrl_error_set(kCtrlErrUdc);
  }
  if (a.mains_status == kMainsNormal) {
    a.prev_mains_status = kMainsNormal;
    return;
  }
  if (a.vctrl_triggered != 0) {
    udc_ctrl_off();
    a.vctrl_triggered = 0;
    udc_error_info();
  }
  if (a.prev_mains_status == kMainsNormal) ctrl_error_set(kCtrlErrUdcPowerFail);
  if (a.filtered > udc_limiter_recovery_volt() && udc_limiter_state() == 3) {
    end_power_failure();
  } else {
    a.prev_mains_status = a.mains_status;
  }
}

// ---- ParID handlers ----

void udc_wr_udc_detection(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kDetectLowerMin, udc.max_nominal) != 0) return;
  set_udc_detection(v);
}

void udc_wr_udc_nominal(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, udc.max_nominal) != 0) return;
  udc.nominal = v;
  udc.detect_lower = 0.0f;
  module_thresholds(v);
}

void udc_wr_udc_bleeder_on(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, udc.nominal, kSwitchOnMax) != 0) return;
  ax().switch_on_thr = v;
  udc_limiter_init();
  fwctrl_sm_udc_init();
  mtpc_udc_init();
  if (first_axis()) udc.switch_on_default = v;
}

void udc_wr_plim_mode(ParIdWrRec* rec) {
  if (check_glax_is_not_ax0() != 0) return;
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v & 0xFF, 0, kPlimModeMax) != 0) return;
  ax().plim_mode = v;
  udc_limiter_init();
}

void udc_wr_phase_mon_ignore(ParIdWrRec* rec) {
  if (check_glax_is_not_ax0() != 0) return;
  const uint16_t v = rec_u16(rec);
  if (v == 0 || v == kCmdOn) {
    udc.ignore_phase_failure = 0;
  } else if (v == 1 || v == kCmdOff) {
    udc.ignore_phase_failure = 1;
    udc.overvolt_thr = udc.switch_on_default;
  } else {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  udc.phase_monitoring = 1u - udc.ignore_phase_failure;
}

void udc_wr_powerfail_detect_ratio(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kRatioMin, kRatioMax) != 0) return;
  UdcAxis& a = ax();
  a.ratio = v;
  if (a.nominal > kSmallFloat) {
    a.powerfail_thr = a.nominal * v;
    a.recovery_level = (a.nominal + a.powerfail_thr) * 0.5f;
  }
  if (first_axis()) {
    udc.ratio = v;
    if (udc.nominal > kSmallFloat) module_thresholds(udc.nominal);
  }
}

void udc_wr_mains_switch_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const uint8_t* p = nullptr;
  uint32_t attr = 0;
  uint16_t stored = udc.relay_feedback_parid;
  if (check_set_id_ptr_rd(ParIdDataType::f32, parid, &stored, &p, &attr) == nullptr) return;
  udc.relay_feedback_parid = stored;
  udc.relay_feedback = p;
  relay_feedback_attr = attr;
}

#define AX(member) offsetof(DrvAxisRecord, member)
#define MOD(member) reinterpret_cast<uintptr_t>(&udc.member)
const ParIdBinding kBindings[] = {
    {parid::id::power_mains_status_phase_failure, MOD(phase_failure_status), nullptr},
    {parid::id::power_limiter_mode, AX(udc.plim_mode), &udc_wr_plim_mode},
    {parid::id::power_mains_ignore_phase_failure, MOD(ignore_phase_failure), &udc_wr_phase_mon_ignore},
    {parid::id::dcbus_volt, AX(udc.voltage), nullptr},
    {parid::id::dcbus_filter_tc, AX(udc.filter_time), nullptr},
    {parid::id::dcbus_volt_detection_lower_limit, MOD(detect_lower), &udc_wr_udc_detection},
    {parid::id::dcbus_filtered_volt, AX(udc.filtered), nullptr},
    {parid::id::dcbus_limiter_switch_on_threshold, AX(udc.switch_on_thr), &udc_wr_udc_bleeder_on},
    {parid::id::dcbus_precharge_slope, MOD(slope), nullptr},
    {parid::id::power_mains_status, AX(udc.mains_status), nullptr},
    {parid::id::dcbus_nominal_volt, AX(udc.nominal), &udc_wr_udc_nominal},
    {parid::id::power_mains_status_main_relay, MOD(relay_status), nullptr},
    {parid::id::dcbus_status, MOD(status), nullptr},
    {parid::id::power_mains_parid_main_relay, MOD(relay_feedback_parid), &udc_wr_mains_switch_parid},
    {parid::id::dcbus_min_to_nominal_volt_ratio, AX(udc.ratio), &udc_wr_powerfail_detect_ratio},
};
#undef MOD
#undef AX

}  // namespace

std::span<const ParIdBinding> udc_bindings() { return kBindings; }

UdcModule& udc_module() { return udc; }

// ---- start ----

void init_udc_mod_first() {
  // Start values; the simulated power stage measures no voltage.
  udc = UdcModule{};
  udc.filtered = udc.measured;
  udc.ps_flags = kPowerStageChopper | 0x8;
  udc.scale = 1.0f;
  udc.max_nominal = kMaxNominal * udc.scale;
  udc.overvolt_thr = kOvervoltDetect * udc.scale;
  udc.chopper_band2 = kChopperBand2 * udc.scale;
  udc.chopper_band = kChopperBand * udc.scale;
  udc.inv_chopper_band = 1.0f / udc.chopper_band;
  udc.chopper_volt = kChopperVolt * udc.scale;
  udc.switch_on_default = kChopperVolt * udc.scale;
  udc.ratio = kRatioStart;
  udc.phase_monitoring = 1;
  udc.slope_tolerance = 1.0f;
  udc.relay_delay_steps = static_cast<int16_t>(f32_to_i32_sat(kRelayDelay / (8.0f * tc_cycle_time)));
  udc.relay_feedback_parid = kRelayFeedbackStart;
  // ParID 310 is the constant one (bound directly: the table may not have
  // its variable yet at the module start).
  udc.relay_feedback = reinterpret_cast<const uint8_t*>(&dummy_one);
  relay_feedback_attr = static_cast<uint32_t>(ParIdDataType::i32) << ParIdAttr::type_shift;
  bleeder_selector_init();
  set_udc_detection(0.0f);
  relay_off();
  udc.state = kUdcStateRelayOff;
}

void init_udc_ax_first() {
  ctrl_error_set(kCtrlErrUdc);
  UdcAxis& a = ax();
  a.plim_mode = 1;
  udc_ctrl_start();
  a.switch_on_thr = udc.switch_on_default;
  a.ratio = udc.ratio;
  a.filter_time = kFilterTime;
  a.voltage = a.filtered = udc.filtered;
  parid_put_row_f32(parid::id::dcbus_limiter_upper_current_limit, udc_limiter_current());
  parid_put_row_f32(parid::id::dcbus_limiter_lower_current_limit, -udc_limiter_current());
}

void set_udc_detection(float lower_limit) {
  udc.detect_lower = lower_limit;
  if (has_relay_feedback()) {
    if (udc.relay_on != 0 && lower_limit <= udc.nominal) return;
    udc.powerfail_thr = lower_limit * udc.ratio;
  } else {
    udc.powerfail_thr = kPowerFailNoFeedback;
  }
  udc.precharge_lower = (lower_limit + lower_limit * udc.ratio) * 0.5f;
  udc.overvolt_thr = udc.switch_on_default;
  udc.large_dip_thr = kLargeDipShare * lower_limit;
}

void relay_off() {
  bleeder_external_off();
  udc.relay_on = 0;
  udc.relay_status &= ~kRelayStatusOn;
  udc.stability_count = kStabilitySteps;
  udc.start_wait = kStartWaitSteps;
  udc.status_bits |= kUdcStatusRelayHeld;
  udc.ready = 0;
  fpga_write_outputs(kFpgaMainRelay, 0);
}

// ---- cycle ----

void udc_cycle() {
  if (first_axis()) module_step();
  axis_step();
}

void udc_nominal_ax_init() {
  UdcAxis& a = ax();
  a.powerfail_thr = a.nominal * a.ratio;
  a.recovery_level = (a.nominal + a.powerfail_thr) * 0.5f;
  fwctrl_sm_udc_init();
  mtpc_udc_init();
  temp_inv_load_udc_init();
  udc_limiter_init();
}

void udc_ax_timint() {
  UdcAxis& a = ax();
  // Complete simulation carries the nominal voltage unless the simulated
  // power stage is given a measurement.
  if (simulated() && udc.measured <= kSmallFloat) {
    a.voltage = a.filtered = a.nominal;
    a.voltage_inv = a.nominal > kSmallFloat ? 1.0f / a.nominal : 0.0f;
  } else {
    a.voltage = udc.measured;
    a.voltage_inv = udc.measured_inv;
    a.filtered = udc.filtered;
  }
  pwm_set_udc(a.voltage);
  if (udc.relay_on != 0 && a.filtered < a.powerfail_thr) {
    if (a.mains_status == kMainsNormal) a.speed_at_powerfail = parid_row_f32(parid::id::sctrl_act_speed);
    a.mains_status = kMainsPowerFailure;
    udc_limiter_on();
  }
  const float limit = udc_limiter_current();
  parid_put_row_f32(parid::id::dcbus_limiter_upper_current_limit, limit);
  parid_put_row_f32(parid::id::dcbus_limiter_lower_current_limit, -limit);
  if (udc_ctrl_state() == 1) udc_ctrl_cycle();
}

float udc_voltage() { return ax().voltage; }

void udc_simu_measure(float volts) {
  const bool fed = std::isfinite(volts) && volts > kSmallFloat;
  udc.measured = udc.filtered = fed ? volts : 0.0f;
  udc.measured_inv = fed ? 1.0f / volts : 0.0f;
}

// ---- simulation switch ----

void udc_simu_on() {
  UdcAxis& a = ax();
  ctrl_error_clr(kCtrlErrUdc | kCtrlErrUdcPowerFail);
  a.mains_status = kMainsNormal;
  udc_ctrl_off();
  a.vctrl_triggered = 0;
  if (a.nominal < kSmallFloat) {
    a.nominal = udc.max_nominal;
    udc_nominal_ax_init();
  }
  // Ready at once: the values the next per-cycle step would give.
  a.ready = a.prev_ready = 1;
  a.voltage = a.filtered = a.nominal;
  a.voltage_inv = a.nominal > kSmallFloat ? 1.0f / a.nominal : 0.0f;
}

void udc_simu_off() {
  if (udc.ready == 0) ctrl_error_set(kCtrlErrUdc);
}

// ---- errors ----

void udc_error_info() {
  UdcAxis& a = ax();
  if (a.mains_status != kMainsNormal) pmod_write_error_fifo(kErrUdcVoltageDip, &a.powerfail_thr);
  if (udc.too_high != 0) {
    pmod_write_error_fifo(kErrUdcDetectTooHigh, &udc.overvolt_thr);
  } else if (udc.too_low != 0) {
    pmod_write_error_fifo(udc.detect_lower > 0.0f ? kErrUdcDetectTooLow : kErrUdcPrechargeTooLow,
                          &udc.precharge_lower);
  } else if (udc.relay_on == 0) {
    const uint32_t none = 0;
    pmod_write_error_fifo(kErrUdcPrechargeUnstable, &none);
  }
}

uint16_t check_glax_is_not_ax0() {
  if (first_axis()) return 0;
  pmod_write_error_resp(kErrAxis1Only, nullptr);
  return 1;
}

// ---- bleeder test of the switch-on ----

uint16_t bleeder_test_ignore() {
  const uint32_t test_mode = parid_row_u32(parid::id::motor_test_mode);
  if ((test_mode & kTestModeIgnoreBleeder) != 0) return 1;
  if (parid_row_u8(parid::id::bleeder_selector) == 0) return (test_mode & kTestModeTestInternal) == 0 ? 1 : 0;
  return 0;
}

uint16_t udc_ident_wait() {
  switch (udc.bleeder_step) {
    case 0:
      if ((udc.ps_flags & kPowerStageChopper) == 0 || bleeder_test_ignore() != 0) return 0;
      if (chopper_test_running() == 0) chopper_test_start(kChopperTestTime);
      bleeder_clear_current_seen();
      udc.bleeder_step = 1;
      return 1;
    case 1:
      if (chopper_test_running() != 0) return 1;
      if (bleeder_current_seen() == 0 && bleeder_test_ignore() == 0) {
        const uint32_t none = 0;
        pmod_write_error_fifo(kErrBleederNoCurrent, &none);
      }
      return 0;
    default:
      return 1;
  }
}

void udc_ident_reset() { udc.bleeder_step = 0; }

}  // namespace drv
