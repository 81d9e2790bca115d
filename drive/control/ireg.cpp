// The current loop: current acquisition (measured or from the simulated
// motor), the switch-on sequence and brake states of the controller state,
// the current offsets and the motor test, the control law of the active
// controller mode, the loss accumulation, and the current loop's ParIDs.
#include "drive/control/ireg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/flux.h"
#include "drive/control/induction_stop.h"
#include "drive/control/observer.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/pwm.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/control/uf_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/drv_math.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kSqrt2 = 1.4142135f;
// Above this sub-cycle time the quasi-static voltage law replaces the PI law.
constexpr float kQuasiStaticTs = 50e-6f;  // s
constexpr float kImrMin = 1e-4f;          // A
constexpr uint16_t kMotorTypeInduction = 1;
constexpr uint32_t kCurrModeMax = 15;
constexpr uint32_t kCurrModeHwBit = 0x8;
constexpr uint32_t kTestModeMax = 1023;
constexpr uint32_t kTestModeAtStandstillBit = 0x20;
constexpr uint32_t kTestModeNoOffsetWarning = 0x8;
constexpr uint16_t kAutoconfMax = 5;
constexpr float kTnMin = 2e-4f;            // s
constexpr float kTnOff = 3.4028233e32f;    // s: the integral part is then off
constexpr float kAngleMax = 6.2831855f;
constexpr float kUdcSetMax = 800.0f;        // V
constexpr float kMainsTolMin = 2.0f, kMainsTolMax = 20.0f;  // %
constexpr float kOffsetLimitShare = 0.05f;  // of the current measurement range
constexpr float kUdcDipShare = 0.02f;
constexpr float kUdcAccepted = 0.98f;
constexpr float kRatedSpeedTurning = 1.6666667e-5f;  // rpm to rev/s, for the "motor turns" test
constexpr float kDeadTime = 2.0e-6f;        // s, of the power stage
constexpr float kTestPulseTime = 0.004f;    // s
constexpr float kTestPauseTime = 0.001f;    // s
constexpr float kUfLimitShare = 0.15f;
constexpr float kUfCurrentLimitDefault = 1e10f;
constexpr float kIsqFilterFactor = 2500.0f;
constexpr float kMinInductionStopTime = 0.025f;  // s
constexpr uint16_t kIsqSourceDefault = 256;
constexpr uint32_t kSubCycleMask = 7;
constexpr uint32_t kLastSubCycle = 7;
constexpr uint16_t kIsqSourceAlias = 213;
constexpr uint16_t kIsdSourceDefault = 222;
constexpr uint16_t kUsdSourceDefault = 221;
constexpr uint16_t kUsqSourceDefault = 216;
constexpr uint16_t kAngleSourceDefault = 350;
constexpr uint16_t kAddAngleSourceDefault = 1294;
constexpr uint16_t kAddSourceDefault = 247;
constexpr uint16_t kParIdUfCurrentLimit = 854;
constexpr uint16_t kParIdMinInductionStopTime = 908;
constexpr uint16_t kParIdStatusController = 465;
constexpr uint8_t kMotorPhasesThree = 3;
constexpr uint8_t kMotorPhasesTwo = 2;
constexpr int32_t kCtrlModeVoltageDirect = kCtrlModeTestVoltage;
// The factor F of the automatic configuration.
constexpr float kAutoFactor = 7.0f;
constexpr float kAutoFactorMin = 6.0f;
constexpr float kAutoFactorBase3 = 3.0f;
constexpr float kAutoFactorSlope3 = 1.5e-4f;
constexpr float kMode5Gains[4] = {22.5f, 20.0f, 17.5f, 15.0f};
constexpr float kMode5Freqs[3] = {2500.0f, 5000.0f, 10000.0f};

CurrentCtrlData& ic() { return glax->ireg; }
CtrlRecord& ctrl() { return glax->ctrl; }

float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool three_phase() { return parid_row_u8(parid::id::motor_num_phases) == kMotorPhasesThree; }
bool induction_motor() { return parid_row_u16(parid::id::motor_type) == kMotorTypeInduction; }

void put_row_u32(uint16_t parid, uint32_t value) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) moviq::put_u32le(p, value);
}

// The power stage's current measurement range: its peak current amplitude.
float current_measurement_range() { return parid_row_f32(parid::id::inverter_peak_current) * kSqrt2; }

float udc_now() { return udc_voltage(); }

// ---- acquisition ----

void acquire_measured(CurrentCtrlData& r, const CtrlRecord& c) {
  r.i_alpha = r.phase[0].current;
  r.i_beta = three_phase() ? (r.phase[1].current + 0.5f * r.phase[0].current) * c.dir_2_sqrt3
                           : r.phase[1].current * c.dir_sign;
  r.isd = c.cos_rho_prev * r.i_alpha + c.sin_rho_prev * r.i_beta;
  r.isq = c.cos_rho_prev * r.i_beta - c.sin_rho_prev * r.i_alpha;
}

void clear_model(CurrentCtrlData& r) {
  r.d1 = r.d2 = r.q1 = r.q2 = 0.0f;
  r.im_id = r.im_iq = r.im_imr = 0.0f;
  r.isd = r.isq = 0.0f;
  r.usd = r.usq = 0.0f;
  r.torque = 0.0f;
  ctrl().torque = 0.0f;
  for (InverterPhase& p : r.phase) p.current = 0.0f;
}

void simulate_sm(CurrentCtrlData& r, const CtrlRecord& c) {
  // d1 and q1 hold the newest model currents, d2 and q2 the ones before. Shifting before the
  // update delays the current: a value computed in one call reaches isd or isq two calls later,
  // while the torque follows q1 one call later. Updating first would shorten this delay.
  r.isd = r.d2;
  r.d2 = r.d1;
  r.isq = r.q2;
  r.q2 = r.q1;
  r.torque = tctrans_trq(r.q1);
  r.d1 = c.plant_pole * r.d1 + c.plant_gain * *r.usd_src;
  r.q1 = c.plant_pole * r.q1 + c.plant_gain * (*r.usq_src - r.emf_voltage);
}

void simulate_im(CurrentCtrlData& r, const CtrlRecord& c) {
  // Coefficients of ctrl_motor_init for the step tc/8: [0] Ts/(sigma Ls),
  // [1] 1 - Ts (Rs/(sigma Ls) + (1 - sigma)/(sigma tau_r)), [2] Ts (1 -
  // sigma)/(sigma tau_r), [3] 1 - Ts/tau_r, [4] 1 - Ts Rs/(sigma Ls),
  // [5] -Ts (1 - sigma)/sigma, [6] Ts/tau_r.
  const float* m = c.im_model;
  const float ts = tc_cycle_time * 0.125f;
  r.isd = r.im_id;
  r.isq = r.im_iq;
  const float tau_r = c.lr_total * c.inv_rr;
  // The floor kImrMin keeps the slip finite while im_imr is still 0 after switch-on; a rotor time
  // constant of 0 gives no slip.
  const float slip = tau_r > 0.0f ? r.im_iq / (tau_r * std::max(r.im_imr, kImrMin)) : 0.0f;
  const float omega = slip + kTwoPi * c.pole_pairs * glax->sctrl.act_speed;
  const float iq = m[4] * r.im_iq + omega * (m[5] * r.im_imr - ts * r.im_id) + m[0] * *r.usq_src;
  const float id = m[1] * r.im_id + ts * omega * iq + m[2] * r.im_imr + m[0] * *r.usd_src;
  r.im_iq = iq;
  r.im_id = id;
  r.im_imr = m[3] * r.im_imr + m[6] * id;
  r.torque = c.im_torque_factor * iq * r.im_imr;
}

void phase_currents_from_dq(CurrentCtrlData& r, const CtrlRecord& c) {
  const float s = c.sin_rho_prev;
  const float co = c.cos_rho_prev;
  const float i1 = co * r.isd - s * r.isq;
  r.i_beta = s * r.isd + co * r.isq;
  const float i2 = c.dir_sqrt3_2 * r.i_beta - 0.5f * i1;
  r.i_alpha = i1;
  r.phase[0].current = i1;
  r.phase[1].current = i2;
  r.phase[2].current = -i1 - i2;
}

// The simulated plant follows the voltages the modulator applies: the
// current controller's own (ParIDs 221, 216) unless ParIDs 845/846 point the
// voltage set values elsewhere (the identification's sine on both axes).
void acquire(CurrentCtrlData& r, CtrlRecord& c, bool sample) {
  if (c.measured_current != 0) {
    // Up to Ready the currents are taken in each sub-cycle, because the first offset pass works on
    // the sub-cycle before a sample. In later states the values hold from one sample to the next.
    if (sample || c.state <= kCtrlStateReady) acquire_measured(r, c);
    return;
  }
  if (c.simulated == 0) return;
  if (c.state == kCtrlStateOff || c.state == kCtrlStateError) {
    clear_model(r);
    return;
  }
  // control_step clears model_valid after the quasi-static law. The currents then jump to their
  // settled values: 12 V on q against an EMF voltage of 10 V and 0.5 ohm give (12 - 10) / 0.5 = 4
  // A. A resistance of 0 gives 0 A.
  if (r.model_valid == 0) {
    const float inv_r = c.plant_r > 0.0f ? 1.0f / c.plant_r : 0.0f;
    r.isd = *r.usd_src * inv_r;
    r.isq = (*r.usq_src - r.emf_voltage) * inv_r;
    r.torque = tctrans_trq(r.isq);
    r.model_valid = 1;
  } else if (induction_motor()) {
    simulate_im(r, c);
  } else {
    simulate_sm(r, c);
  }
  // The synchronous motor's torque (ParID 277) comes from its torque hook.
  if (induction_motor()) c.torque = r.torque;
  phase_currents_from_dq(r, c);
}

// ---- offset calculation and motor test ----

void clear_offsets(CurrentCtrlData& r) {
  r.offset_count = 0;
  for (InverterPhase& p : r.phase) p.offset = 0.0f;
  r.mean_udc = 0.0f;
  r.mean_speed = 0.0f;
}

void set_phase_voltages(float v1, float v2, float v3) {
  CurrentCtrlData& r = ic();
  r.phase_voltage[0] = v1;
  r.phase_voltage[1] = v2;
  r.phase_voltage[2] = v3;
  for (unsigned k = 0; k < 3; ++k) r.phase[k].voltage_ref = r.phase_voltage[k];
}

void reload_test_counters(CurrentCtrlData& r) {
  const float ts = tc_cycle_time * 0.125f;
  r.pause_counter = static_cast<uint16_t>(f32_to_i32_sat(kTestPauseTime / ts * r.n_factor));
  r.pulse_counter = static_cast<int16_t>(f32_to_i32_sat(kTestPulseTime / ts * r.n_factor));
}

// One pulse of the test of phase `k` (0 or 1): 1 while the pulse goes on.
void test_phase_pulse(CurrentCtrlData& r, unsigned k) {
  // A pulse on phase k ends in one of three ways: the current passes the upper threshold and the
  // phase is good, the counter runs out and the phase's bit is set in failed, or the measurement
  // itself is found faulty. After the first two, step 4 starts the pause before the next phase.
  const unsigned other = 1 - k;
  const uint8_t bit = static_cast<uint8_t>(1u << k);
  if (r.pulse_counter < 0) {
    // Time is up without enough current in phase k, yet the other phase carries a larger return
    // current, for example 0.1 A in k and -2 A in the other. Current does flow, so the error names
    // the measurement of k and not the motor connection.
    if (r.phase[other].current < r.phase[other].lower && -r.phase[other].current > r.phase[k].current) {
      ctrl_state_error();
      const uint32_t info = k + 1;
      pmod_write_error_fifo(kErrCurrentMeasurement, &info);
      return;
    }
    r.test_step = 4;
    pwm_sc(1.0f);
    r.failed |= bit;
    return;
  }
  if (r.phase[k].current > r.phase[k].upper) {
    r.test_step = 4;
    pwm_sc(1.0f);
    return;
  }
  const float side = three_phase() ? -0.5f * r.test_voltage : 0.0f;
  if (k == 0) {
    set_phase_voltages(r.test_voltage, side, side);
  } else {
    set_phase_voltages(side, r.test_voltage, side);
  }
  --r.pulse_counter;
  pwm_cyc();
}

void test_phase3_pulse(CurrentCtrlData& r) {
  if (r.pulse_counter < 0) {
    r.test_step = 4;
    pwm_sc(1.0f);
    r.failed |= 0x4;
    return;
  }
  // Phase 3 is judged by its return current: driving it pushes phase 1 or 2 below its negative
  // threshold, and one of them is enough.
  if (r.phase[0].current < r.phase[0].lower || r.phase[1].current < r.phase[1].lower) {
    r.test_step = 4;
    pwm_sc(1.0f);
    return;
  }
  if (three_phase()) {
    set_phase_voltages(-0.5f * r.test_voltage, -0.5f * r.test_voltage, r.test_voltage);
  } else {
    set_phase_voltages(0.0f, 0.0f, 0.5f * r.test_voltage);
  }
  --r.pulse_counter;
  pwm_cyc();
}

void motor_test_end(CurrentCtrlData& r) {
  CtrlRecord& c = ctrl();
  if (r.failed == 0) {
    c.state = kCtrlStateMotorKind;
    return;
  }
  const float rated = parid_row_f32(parid::id::motor_rated_current) * kSqrt2;
  bool failed = false;
  for (uint32_t k = 1; k <= 3; ++k) {
    if ((r.failed & (1u << (k - 1))) == 0) continue;
    // The threshold comes from the noise seen in i_offset_calc. If it lies above the rated
    // amplitude, a good motor could stay below it too, so the failed phase brings a warning
    // instead of the error that blocks the switch-on. A failed value of 5 reports phases 1 and 3.
    if (!(r.phase[0].upper > rated)) {
      pmod_write_error_fifo(kErrNoCurrentFlow, &k);
      failed = true;
    } else {
      pmod_write_error_fifo(kWarnCurrentFlowAborted, &k);
    }
  }
  if (failed) {
    ctrl_state_error();
  } else {
    c.state = kCtrlStateMotorKind;
  }
}

void motor_test_step(CurrentCtrlData& r) {
  const uint8_t phases = parid_row_u8(parid::id::motor_num_phases);
  // Steps 1 to 3 pulse the phase of the same number, and step 4 is the pause that leads to the
  // next one. A phase masked in test_mode, or phase 3 of a one-phase motor, goes straight to the
  // pause and leaves its failed bit clear.
  switch (r.test_step) {
    case 1:
      if ((r.test_mode & 0x1) != 0) {
        r.test_step = 4;
      } else {
        test_phase_pulse(r, 0);
      }
      break;
    case 2:
      if ((r.test_mode & 0x2) != 0) {
        r.test_step = 4;
      } else {
        test_phase_pulse(r, 1);
      }
      break;
    case 3:
      if ((r.test_mode & 0x4) != 0 || phases < kMotorPhasesTwo) {
        r.test_step = 4;
      } else {
        test_phase3_pulse(r);
      }
      break;
    default:
      if (r.pause_counter != 0) {
        --r.pause_counter;
        break;
      }
      set_phase_voltages(0.0f, 0.0f, 0.0f);
      reload_test_counters(r);
      if (r.test_phase >= 3) {
        motor_test_end(r);
        break;
      }
      ++r.test_phase;
      r.test_step = r.test_phase;
      break;
  }
}

// ---- the state sequence ----

// The steps of one state: true when the call continues to the control step.
bool step_state(CurrentCtrlData& r, CtrlRecord& c, bool sample, bool pre_sample) {
  // One call handles one state, and a new state takes effect with the next call. Up to the
  // motor-kind decision the result is false, so that the control law does not overwrite the
  // voltages of the motor test; from the flux build-up on, it runs while the state waits.
  switch (c.state) {
    case kCtrlStateOnRequested:
      clear_offsets(r);
      c.state = kCtrlStateOffset1;
      return false;
    case kCtrlStateOffset1:
      // The first pass measures offset and noise before the power stage is switched on, so pwm_on
      // comes after it. The second pass in kCtrlStateOffset2 repeats the average with the stage
      // on.
      if (pre_sample && i_offset_calc(false) == 0) {
        pwm_on();
        c.state = kCtrlStateDcBus;
      }
      return false;
    case kCtrlStateDcBus:
      if (!pre_sample || udc_ident_wait() != 0) return false;
      // Other motors can brake at once, while an induction motor first needs flux and gets the
      // same treatment at the end of kCtrlStateFluxBuildUp. init_emergency_end judges the state it
      // finds, so Ready is stored before the call.
      if (c.braking_only != 0 && !induction_motor()) {
        c.state = kCtrlStateReady;
        init_emergency_end(0);
      } else if ((r.test_mode & kTestModeAtStandstillBit) != 0) {
        motor_test_init_state();
        c.state = kCtrlStateMotorTest;
      } else if (std::fabs(r.mean_speed) >
                 parid_row_f32(parid::id::motor_rated_speed) * kRatedSpeedTurning) {
        // A turning motor can drive currents once the stage is on, and a second offset pass would
        // average them in. Offsets saved by an earlier second pass are used if there are some. The
        // limit is 0.1 % of rated speed: 3000 rpm x 1.6667e-5 = 0.05 rev/s, or 3 rpm.
        if (r.offsets_saved != 0)
          for (InverterPhase& p : r.phase) p.offset = p.saved_offset;
        motor_test_init_state();
        c.state = kCtrlStateMotorTest;
      } else {
        clear_offsets(r);
        c.state = kCtrlStateOffset2;
      }
      return false;
    case kCtrlStateOffset2:
      if (sample && i_offset_calc(true) == 0) {
        motor_test_init_state();
        c.state = kCtrlStateMotorTest;
      }
      return false;
    case kCtrlStateMotorTest:
      if (!sample) return false;
      if (c.simulated != 0) {
        c.state = kCtrlStateMotorKind;
      } else {
        motor_test_step(r);
      }
      return false;
    case kCtrlStateMotorKind:
      if (induction_motor()) {
        c.state = kCtrlStateFluxBuildUp;
      } else {
        phasing_init();
        c.state = kCtrlStatePhasing;
      }
      return false;
    case kCtrlStateFluxBuildUp:
      // Returning true while the flux is not ready matters: the control law must run to build it.
      if (wait_flux_ok() != 0) return true;
      if (c.braking_only != 0) {
        c.state = kCtrlStateReady;
        init_emergency_end(0);
      } else {
        phasing_init();
        c.state = kCtrlStatePhasing;
      }
      return true;
    case kCtrlStatePhasing:
      if (phasing_wait_ok() != 0) return true;
      c.state = brake_test_torque_mode_ctrl_on() != 0 ? kCtrlStateBrakeTestOn : kCtrlStateBrakeRelease;
      return true;
    case kCtrlStateBrakeRelease:
      brake_off();
      c.state = kCtrlStateBrakeWait;
      return true;
    case kCtrlStateBrakeWait:
      if (wait_brake_off() == 0) c.state = kCtrlStateReady;
      return true;
    case kCtrlStateReady:
      c.state = kCtrlStateRunning;
      put_row_u32(kParIdStatusController, kStatusControllerRunning);
      return true;
    case kCtrlStateRunning:
      // A delayed switch-off keeps the control active: the brake is commanded here, the motor is
      // held through kCtrlStateBrakeClosing, and kCtrlStateBrakeClosed then completes the request.
      if (r.delay_off != 0) {
        brake_on();
        c.state = kCtrlStateBrakeClosing;
      }
      return true;
    case kCtrlStateBrakeClosing:
      if (wait_brake_on() == 0) c.state = kCtrlStateBrakeClosed;
      return true;
    case kCtrlStateBrakeClosed:
      // DC and short-circuit braking end themselves through induction_stop_finished, which also
      // waits for the brake, so this state must not start another stop.
      if (c.active_mode == kCtrlModeDcBraking || c.active_mode == kCtrlModeShortCircuit) return true;
      if (brake_test_torque_mode() != 0) {
        c.state = kCtrlStateBrakeTest;
      } else {
        // The brake has engaged: the stop ends, and a switch-off delayed
        // until now (flag 1) completes.
        init_emergency_end(0);
        if (r.delay_off == 1) {
          r.delay_off = 0;
          ctrl_state_off();
        }
      }
      return true;
    case kCtrlStateBrakeTest:
      if (brake_test_set_isdq() != 0) return true;
      if (r.delay_off == 2) {
        r.delay_off = 0;
        c.state = kCtrlStateBrakeRelease;
      } else {
        init_emergency_end(0);
      }
      return true;
    case kCtrlStateBrakeTestOn:
      if (brake_test_set_isdq() == 0) c.state = kCtrlStateBrakeRelease;
      return true;
    default:
      return false;
  }
}

// ---- the control law ----

void modulate() {
  get_phases_stator_voltage();
  pwm_cyc();
  powerloss_igbt_on();
}

void control_step(CurrentCtrlData& r, CtrlRecord& c) {
  r.isq_filt = r.isq * r.filt_c + r.filt_1mc * r.isq_filt;
  // The voltage limit follows the DC bus in each control step: 560 V x 0.57735 gives 323 V for a
  // three-phase motor. With their default pointers the q limits read this same umax.
  r.umax = udc_now() * r.volt_util;
  const float isq_ref = c.isq;
  const float isd_ref = c.isd;
  switch (c.active_mode) {
    case kCtrlModeUf: {
      const float i = std::sqrt(r.i_beta * r.i_beta + r.i_alpha * r.i_alpha);
      const float i_lim = parid_row_f32(kParIdUfCurrentLimit);
      const float sum = glax->sctrl.sum_set_speeds * c.pole_pairs;
      r.usd = std::min({ufctrl_char(sum), r.umax, 3.0f * r.kv * std::max(i_lim - i, 0.0f)});
      r.usq = 0.0f;
      const float peak = c.max_current;
      // The share given to pwm_tondel rises from 0 at the limit to 1 at 15 % of the peak current
      // above it: a limit of 10 A, a peak of 20 A and 11.5 A flowing give 1.5 / 3 = 0.5.
      pwm_tondel(peak > 0.0f ? clamp((i - i_lim) / (kUfLimitShare * peak), 0.0f, 1.0f) : 0.0f);
      break;
    }
    case kCtrlModeShortCircuit:
      short_circuit_brake();
      powerloss_igbt_on();
      return;
    case kCtrlModeVoltageDirect:
      r.usq = clamp(*r.usq_src, -r.umax, r.umax);
      modulate();
      return;
    default:
      // Taken when tc is above 400 µs. The voltage is computed from the wanted current alone, as
      // resistance times current plus the EMF on q. There is no feedback from the measured
      // current, and the integral parts stay as they are.
      if (tc_cycle_time * 0.125f > kQuasiStaticTs) {
        r.usq = clamp(r.emf_voltage + c.plant_r * isq_ref, -*r.uq_lim_neg, *r.uq_lim_pos);
        r.usd = clamp(c.plant_r * isd_ref, -r.umax, r.umax);
        r.model_valid = 0;
      } else {
        // The proportional part has priority and the integral part gets what is left of umax,
        // which stops it from winding up at the limit. With umax 300 V and pq 100 V it may reach
        // 200 V; with pq 350 V it is forced to 0. The output uses the integral from before this
        // step, and int_q carries the update to the next one.
        const float pq = r.kv * (isq_ref - r.isq);
        const float lq = std::max(r.umax - std::fabs(pq), 0.0f);
        const float iq = clamp(r.int_q, -lq, lq);
        r.usq = clamp(iq + pq + r.emf_voltage, -*r.uq_lim_neg, *r.uq_lim_pos);
        r.int_q = iq + r.ts_tn * pq;
        const float pd = r.kv * (isd_ref - r.isd);
        const float ld = std::max(r.umax - std::fabs(pd), 0.0f);
        const float id = clamp(r.int_d, -ld, ld);
        r.usd = clamp(id + pd, -r.umax, r.umax);
        r.int_d = id + r.ts_tn * pd;
      }
      break;
  }
  modulate();
}

// ---- ParID handlers ----

void ireg_wr_kv(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  ic().kv = v;
}

void ireg_wr_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  CurrentCtrlData& r = ic();
  // 0 is accepted without the range check and switches the integral part off; other values start
  // at 0.2 ms.
  if (v == 0.0f) {
    r.tn = r.ts_tn = 0.0f;
    return;
  }
  if (check_range_fl(v, kTnMin, FLT_MAX) != 0) return;
  r.tn = v;
  // ts_tn is the sample period over the integral time: 5 ms at 16 kHz gives 1 / 80 = 0.0125. A
  // sample frequency of 0 would divide by zero, so it yields 0.
  r.ts_tn = v >= kTnOff || !(r.sample_freq > 0.0f) ? 0.0f : 1.0f / (v * r.sample_freq);
}

void ireg_wr_add_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  CurrentCtrlData& r = ic();
  r.add_int = integer;
  r.add_frac = fraction;
  r.add_parid = parid;
}

void ireg_wr_isq_parid(ParIdWrRec* rec) {
  uint16_t parid = rec_u16(rec);
  if (parid == kIsqSourceAlias) parid = kIsqSourceDefault;
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  CtrlRecord& c = ctrl();
  c.isq_src_int = integer;
  c.isq_src_frac = fraction;
  ic().isq_parid = parid;
}

void ireg_wr_isd_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  CtrlRecord& c = ctrl();
  CurrentCtrlData& r = ic();
  c.isd_src_int = r.isd_int_copy = integer;
  c.isd_src_frac = r.isd_frac_copy = fraction;
  r.isd_parid = parid;
}

// The f32 sources of ParIDs 845, 846, 847, 1293, 853 and 261.
struct R4Source {
  uint16_t parid;
  size_t parid_field;
  size_t pointer_field;
};

#define IR(member) offsetof(CurrentCtrlData, member)
// A row ties a ParID to the two fields its handler writes. The first offset must name a uint16_t
// and the second a const float*, because ireg_wr_r4_source writes through casts that the compiler
// cannot check.
const R4Source kR4Sources[] = {
    {parid::id::vltctrl_parid_set_val_usd, IR(usd_parid), IR(usd_src)},
    {parid::id::vltctrl_parid_set_val_usq, IR(usq_parid), IR(usq_src)},
    {parid::id::vctrl_parid_commutation_angle, IR(angle_parid), IR(angle_src)},
    {parid::id::vctrl_parid_additive_commutation_angle, IR(add_angle_parid), IR(add_angle_src)},
    {parid::id::dcbus_parid_set_val_volt, IR(udc_volt_parid), IR(udc_volt_src)},
    {parid::id::dcbus_parid_additive_active_curr, IR(udc_add_curr_parid), IR(udc_add_curr_src)},
};
#undef IR

void ireg_wr_r4_source(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  auto* base = reinterpret_cast<uint8_t*>(&ic());
  for (const R4Source& s : kR4Sources) {
    if (s.parid != rec->parid) continue;
    *reinterpret_cast<uint16_t*>(base + s.parid_field) = parid;
    *reinterpret_cast<const float**>(base + s.pointer_field) = source;
  }
}

void ireg_wr_add_angle(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -kAngleMax, kAngleMax) != 0) return;
  ic().add_angle = v;
}

void ireg_wr_add_torque(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  const float peak = parid_row_f32(parid::id::motor_peak_torque);
  if (check_range_fl(v, -peak, peak) != 0) return;
  CurrentCtrlData& r = ic();
  r.add_torque = v;
  // The torque is converted once, here, so that the default additive source can read a ready
  // current. A later change of inv_torque_const reaches add_current with the next write.
  r.add_current = v * ctrl().inv_torque_const;
}

void ireg_wr_curr_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  // Values up to 15 pass, including those with bit 3 set. Above that, the bit selects the message:
  // 24 contains 0x8 and is answered with the hardware error, while 16 goes to the range check,
  // which reports it.
  if (v <= kCurrModeMax) return;  // accepted; the bits follow the cycle time
  if ((v & kCurrModeHwBit) != 0) {
    pmod_write_error_resp(kErrNotForHardware, nullptr);
    return;
  }
  check_range_ui4(v, 0, kCurrModeMax);
}

void ireg_wr_test_mode(ParIdWrRec* rec) {
  // Bits 0 to 2 skip the test of phases 1 to 3, bit 3 silences the offset warning, and bit 5 goes
  // to the motor test without the second offset pass.
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, kTestModeMax) != 0) return;
  ic().test_mode = v;
}

void ireg_wr_autoconf(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  if (check_range_ui4(v, 0, kAutoconfMax) != 0) return;
  ic().autoconf = v;
  ireg_autopar();
}

void ireg_wr_udc_set_volt(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kUdcSetMax) != 0) return;
  ic().udc_set_volt = v;
}

void ireg_wr_udc_set_curr(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  ic().udc_set_curr = v;
}

void ireg_wr_mains_tol(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kMainsTolMin, kMainsTolMax) != 0) return;
  ic().mains_freq_tol = v;
  ic().mains_freq_tol_frac = v / 100.0f;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {parid::id::cctrl_prop_amp_factor, AX(ireg.kv), &ireg_wr_kv},
    {parid::id::cctrl_int_action_time, AX(ireg.tn), &ireg_wr_tn},
    {parid::id::cctrl_additive_set_val_parid, AX(ireg.add_parid), &ireg_wr_add_parid},
    {parid::id::cctrl_parid_set_val_isq, AX(ireg.isq_parid), &ireg_wr_isq_parid},
    {parid::id::cctrl_parid_set_val_isd, AX(ireg.isd_parid), &ireg_wr_isd_parid},
    {parid::id::vltctrl_parid_set_val_usd, AX(ireg.usd_parid), &ireg_wr_r4_source},
    {parid::id::vltctrl_parid_set_val_usq, AX(ireg.usq_parid), &ireg_wr_r4_source},
    {parid::id::vctrl_parid_commutation_angle, AX(ireg.angle_parid), &ireg_wr_r4_source},
    {parid::id::vctrl_parid_additive_commutation_angle, AX(ireg.add_angle_parid), &ireg_wr_r4_source},
    {parid::id::vctrl_additive_commutation_angle, AX(ireg.add_angle), &ireg_wr_add_angle},
    {parid::id::cctrl_additive_torque, AX(ireg.add_torque), &ireg_wr_add_torque},
    {parid::id::curr_mode, AX(ireg.mode), &ireg_wr_curr_mode},
    {parid::id::motor_test_mode, AX(ireg.test_mode), &ireg_wr_test_mode},
    {parid::id::curr_automatic_config, AX(ireg.autoconf), &ireg_wr_autoconf},
    {parid::id::dcbus_set_val_volt, AX(ireg.udc_set_volt), &ireg_wr_udc_set_volt},
    {parid::id::dcbus_set_val_curr, AX(ireg.udc_set_curr), &ireg_wr_udc_set_curr},
    {parid::id::dcbus_parid_set_val_volt, AX(ireg.udc_volt_parid), &ireg_wr_r4_source},
    {parid::id::dcbus_parid_additive_active_curr, AX(ireg.udc_add_curr_parid), &ireg_wr_r4_source},
    {parid::id::power_mains_freq_tolerance, AX(ireg.mains_freq_tol), &ireg_wr_mains_tol},
    {parid::id::cctrl_act_isq, AX(ireg.isq), nullptr},
    {parid::id::cctrl_int_part_q, AX(ireg.int_q), nullptr},
    {parid::id::cctrl_usq, AX(ireg.usq), nullptr},
    {parid::id::cctrl_emf_ff_volt, AX(ireg.emf_voltage), nullptr},
    {parid::id::cctrl_act_isd, AX(ireg.isd), nullptr},
    {parid::id::cctrl_int_part_d, AX(ireg.int_d), nullptr},
    {parid::id::cctrl_usd, AX(ireg.usd), nullptr},
    {parid::id::cctrl_summation_current, AX(ireg.sum_current), nullptr},
    {parid::id::cctrl_phase1_current, AX(ireg.phase[0].current), nullptr},
    {parid::id::cctrl_phase2_current, AX(ireg.phase[1].current), nullptr},
    {parid::id::cctrl_phase3_current, AX(ireg.phase[2].current), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> ireg_bindings() { return kBindings; }

// ---- start-up ----

void init_ireg_var() {
  // The pointers aim into the record of the current axis, so glax has to select that axis first.
  // The default current sources are pure fractions, which is why their integer parts point at
  // dummy_zero.
  CurrentCtrlData& r = ic();
  CtrlRecord& c = ctrl();
  r.isq_parid = kIsqSourceDefault;
  c.isq_src_int = &dummy_zero;
  c.isq_src_frac = &glax->sctrl.output;
  r.add_parid = kAddSourceDefault;
  r.add_int = &dummy_zero;
  r.add_frac = &r.add_current;
  r.isd_parid = kIsdSourceDefault;
  c.isd_src_int = r.isd_int_copy = &dummy_zero;
  c.isd_src_frac = r.isd_frac_copy = &c.flux_output;
  r.usd_parid = kUsdSourceDefault;
  r.usd_src = &r.usd;
  r.usq_parid = kUsqSourceDefault;
  r.usq_src = &r.usq;
  r.angle_parid = kAngleSourceDefault;
  r.angle_src = &c.rotor_flux_angle;
  r.add_angle_parid = kAddAngleSourceDefault;
  r.add_angle_src = &r.add_angle;
  r.udc_volt_src = r.udc_add_curr_src = &dummy_r4_zero;
  r.sum_current = 0.0f;
  parid_put_row_f32(kParIdMinInductionStopTime, kMinInductionStopTime);
  r.mode = 0;
  c.measured_current = 1;
  r.zero_seq = -0.5f;
  r.autoconf = 1;
  r.filt_c = 4.0f * tc_cycle_time * 0.125f;
  r.filt_1mc = 1.0f - r.filt_c;
  r.model_valid = 1;
  r.uq_lim_pos = r.uq_lim_neg = &r.umax;
  r.volt_util = 1.0f / std::sqrt(3.0f);
  for (InverterPhase& p : r.phase) p.noise = 0.0f;
}

void init_ireg_first() {
  pwm_init(ic().switch_freq);
  ireg_autopar();
  ireg_motor_init();
}

void ireg_motor_init() {
  CurrentCtrlData& r = ic();
  CtrlRecord& c = ctrl();
  parid_put_row_f32(kParIdUfCurrentLimit, kUfCurrentLimitDefault);
  induction_stop_dc_preset();
  ksctrl_init();
  // The encoderless control's d current is the observers'.
  slfoc_init();
  // max_current is kept as a preset because start_dc_braking lowers amp_limit; ireg_ctrl_init
  // restores it from here.
  r.amp_preset = c.max_current;
  // The rotor flux term is the EMF amplitude per revolution per second.
  r.emf_const = c.flux;
  // The share of the DC bus usable as voltage amplitude is 1, 1/sqrt2 or 1/sqrt3 for one, two or
  // three phases. umax is set below so that a limit exists before the first control step.
  switch (parid_row_u8(parid::id::motor_num_phases)) {
    case 1: r.volt_util = 1.0f; break;
    case 2: r.volt_util = 0.70710677f; break;
    default: r.volt_util = 0.57735026f; break;
  }
  r.umax = udc_now() * r.volt_util;
}

void vctrl_init() {
  CurrentCtrlData& r = ic();
  CtrlRecord& c = ctrl();
  r.isq_parid = kIsqSourceDefault;
  c.isq_src_int = &dummy_zero;
  c.isq_src_frac = &glax->sctrl.output;
  r.isd_parid = kIsdSourceDefault;
  c.isd_src_int = r.isd_int_copy = &dummy_zero;
  c.isd_src_frac = r.isd_frac_copy = &c.flux_output;
  r.usq_parid = kUsqSourceDefault;
  r.usq_src = &r.usq;
  if (c.one_phase != 0) {
    r.usd_parid = r.angle_parid = 0;
    r.usd_src = r.angle_src = &dummy_r4_zero;
  } else {
    r.usd_parid = kUsdSourceDefault;
    r.usd_src = &r.usd;
    r.angle_parid = kAngleSourceDefault;
    r.angle_src = &c.rotor_flux_angle;
  }
}

void ireg_ctrl_init() {
  CurrentCtrlData& r = ic();
  r.int_d = r.int_q = 0.0f;
  r.emf_voltage = 0.0f;
  r.amp_limit = r.amp_preset;
  r.delay_off = 0;
}

// step_state picks the flag up in kCtrlStateRunning, closes the brake and switches off once it has
// engaged.
void ctrl_state_delay_off() { ic().delay_off = 1; }

void ireg_isq_filter_init() {
  CurrentCtrlData& r = ic();
  // filt_c over the sample period is 2500 per second, a time constant of 0.4 ms whatever the
  // sampling rate; at 62.5 µs the coefficient is 0.15625.
  r.filt_c = kIsqFilterFactor * r.sample_period;
  r.filt_1mc = 1.0f - r.filt_c;
}

float ireg_isq_filter_tc() {
  const CurrentCtrlData& r = ic();
  return r.filt_c > 0.0f ? r.sample_period / r.filt_c : 0.0f;
}

void ireg_autopar() {
  CurrentCtrlData& r = ic();
  const CtrlRecord& c = ctrl();
  const uint16_t v = r.autoconf;
  if (v == 0) return;
  // The winding is treated as a first-order lag with a gain from 1/R and the time constant L/R,
  // and fkl_pt1 designs the PI controller for it at the loop's sample period. The modes below vary
  // the factor f or the time constant.
  float k = c.plant_r > 0.0f ? 1.0f / c.plant_r : 0.0f;
  if (!induction_motor()) k *= 0.5f;
  const float rs = parid_row_f32(parid::id::motor_stator_res);
  float t = rs > 0.0f ? parid_row_f32(parid::id::motor_stator_ind) / rs : 0.0f;
  const float ts = tc_cycle_time * 0.125f;
  const float period = ts * static_cast<float>(r.n);
  float f = kAutoFactor;
  switch (v) {
    case 2: f = std::max(kAutoFactor - 2.0f * r.n_factor, kAutoFactorMin); break;
    case 3: f = kAutoFactorBase3 + kAutoFactorSlope3 * r.switch_freq; break;
    case 4: {
      const float peak_t = parid_row_f32(parid::id::motor_peak_torque);
      const float stall_t = parid_row_f32(parid::id::motor_stall_torque);
      const float stall_i = parid_row_f32(parid::id::motor_stall_current);
      const float peak_i = parid_row_f32(parid::id::motor_peak_current);
      const float den = stall_t * (peak_i - stall_i);
      // The time constant is scaled by how steeply the torque still rises from stall to peak. 10
      // Nm at 5 A and 30 Nm at 20 A give 20 x 5 / (10 x 15) = 0.667. Equal stall and peak currents
      // would divide by zero, so they leave t unchanged.
      if (den != 0.0f) t *= (peak_t - stall_t) * stall_i / den;
      f = std::max(kAutoFactor - 2.0f * r.n_factor, kAutoFactorMin);
      break;
    }
    case 5: {
      // The comparison is exact, so a sample frequency other than 2500, 5000 or 10000 Hz ends at
      // index 3 and takes the gain 15. The PI design for this mode keeps the default factor 7.
      unsigned i = 0;
      while (i < 3 && r.sample_freq != kMode5Freqs[i]) ++i;
      r.mode5_gain = kMode5Gains[i];
      r.mode5_flag = 0;
      break;
    }
    default: break;
  }
  const PiDesign d = fkl_pt1(k, t, period, 0.0f, f);
  r.kv = d.kv;
  r.ts_tn = d.ts_tn;
  r.tn = d.tn;
}

// ---- cyclic ----

void ictrl_timint() {
  CurrentCtrlData& r = ic();
  CtrlRecord& c = ctrl();
  // The subtraction may wrap, which does no harm to the low bits. With mask 7 the sample falls on
  // counts 5, 13, 21 and the pre-sample on 4, 12, 20; with mask 0 both are true in each call.
  const uint32_t k = glax->sched.sub_cycle_count - 5u;
  const auto mask = static_cast<uint32_t>(static_cast<uint8_t>(r.mask));
  const bool sample = (k & mask) == 0;
  const bool pre_sample = (k & mask) == mask;
  r.not_sample = sample ? 0 : 1;
  acquire(r, c, sample);
  // step_state stands first in the condition so that the state sequence also advances in
  // sub-cycles without a sample; swapped, the pre-sample steps would be skipped. It follows
  // acquire because the states judge the fresh currents.
  if (step_state(r, c, sample, pre_sample) && sample) {
    ++r.sample_count;
    control_step(r, c);
  }
  // The torque hook of the control structure, once per drive cycle.
  if ((glax->sched.sub_cycle_count & kSubCycleMask) == kLastSubCycle) c.torque_fct();
}

void ictrl_swirq() {
  CurrentCtrlData& r = ic();
  // Clearing comes before setting, so an overcurrent flagged since the last call still reaches the
  // error word. From kCtrlStateRunning on, the bit is not cleared here.
  if (ctrl().state < kCtrlStateRunning) ctrl_error_clr(kCtrlErrIregOvercurrent);
  if (r.overcurrent != 0) {
    ctrl_error_set(kCtrlErrIregOvercurrent);
    r.overcurrent = 0;
  }
}

uint16_t i_offset_calc(bool second) {
  CurrentCtrlData& r = ic();
  const uint16_t count = r.offset_count++;
  const uint16_t m = r.offset_samples;
  const float udc = udc_now();
  if (count < m) {
    for (InverterPhase& p : r.phase) {
      // The offset grows during the averaging, so it is added back before the sample enters the
      // mean. With inv_offset_samples = 0.25 and a constant raw value of 0.2 A, four calls add
      // 0.05 A each and end at 0.2 A.
      const float raw = p.current + p.offset;
      p.offset += raw * r.inv_offset_samples;
      if (!second) {
        if (count == 0) {
          p.upper = p.lower = raw;
        } else {
          p.upper = std::max(p.upper, raw);
          p.lower = std::min(p.lower, raw);
        }
      }
    }
    r.mean_udc += udc * r.inv_offset_samples;
    r.mean_speed += glax->sctrl.act_speed * r.inv_offset_samples;
    if (!second) r.udc_min = count == 0 ? udc : std::min(r.udc_min, udc);
    return 1;
  }
  r.udc_min = r.mean_udc - r.udc_min < kUdcDipShare * r.mean_udc ? kUdcAccepted * r.mean_udc : r.mean_udc;
  const float range = current_measurement_range();
  // The limit is 5 % of the measurement range: a peak current of 10 A has an amplitude of 14.1 A
  // and allows 0.71 A. A larger offset returns 1, which holds the switch-on sequence in its offset
  // state.
  if (std::max(std::fabs(r.phase[0].offset), std::fabs(r.phase[1].offset)) > kOffsetLimitShare * range) {
    if ((r.test_mode & kTestModeNoOffsetWarning) == 0) pmod_write_error_fifo(kWarnCurrentOffset, nullptr);
    return 1;
  }
  if (second) {
    r.offsets_saved = 1;
    for (InverterPhase& p : r.phase) p.saved_offset = p.offset;
    return 0;
  }
  // The spread of the first pass becomes the threshold of the motor test, at least four times the
  // noise: with noise 0.05 A, a spread of 0.2 A gives 0.4 A and one of 0.08 A gives 0.2 A.
  for (InverterPhase& p : r.phase) {
    const float pp = p.upper - p.lower;
    const float threshold = pp > 2.0f * p.noise ? 2.0f * pp : 4.0f * p.noise;
    p.upper = threshold;
    p.lower = -threshold;
  }
  return 0;
}

void motor_test_init_state() {
  CurrentCtrlData& r = ic();
  const CtrlRecord& c = ctrl();
  r.failed = 0;
  r.test_phase = 1;
  r.test_step = 1;
  r.usd = r.usq = 0.0f;
  reload_test_counters(r);
  const float rs = parid_row_f32(parid::id::motor_stator_res);
  const float ls = parid_row_f32(parid::id::motor_stator_ind);
  // The current in a winding rises as V/R x (1 - exp(-t R/L)). den is the share reached after the
  // 4 ms pulse, so dividing by it lets the current arrive at the rated amplitude: with 1 ohm and 4
  // mH it is 0.632, and 2.83 A needs 4.47 V.
  const float den = ls > 0.0f ? 1.0f - std::exp(-kTestPulseTime * rs / ls) : 0.0f;
  const float rated = parid_row_f32(parid::id::motor_rated_current) * kSqrt2;
  // The second term makes up for the voltage lost in the dead time: 2 µs x 8 kHz x 560 V = 8.96 V.
  // With a resistance or inductance of 0 it is the part that remains.
  const float v = (den > 0.0f ? c.plant_r * rated / den : 0.0f) + kDeadTime * r.switch_freq * udc_now();
  r.test_voltage = std::min(r.umax, v);
}

void powerloss_igbt_on() {
  for (InverterPhase& p : ic().phase) {
    // The two current directions are summed apart, both as positive numbers and weighted with the
    // compare values. A current of exactly 0 raises the negative count but adds nothing to the
    // sums.
    const float i = p.current;
    if (i > 0.0f) {
      ++p.count_pos;
      p.sum_pos += i;
      p.sum_pos_b += i * p.compare_b;
      p.sum_pos_a += i * p.compare_a;
    } else {
      ++p.count_neg;
      p.sum_neg += -i;
      p.sum_neg_a += -i * p.compare_a;
      p.sum_neg_b += -i * p.compare_b;
    }
    p.sum_sq += i * i;
  }
}

}  // namespace drv
