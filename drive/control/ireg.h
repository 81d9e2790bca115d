// The current controller and the current-loop sequence of an axis.
//
// The current-loop step runs after each of the eight sub-cycles of the
// drive cycle. It brings the phase currents into the rotor-oriented d/q
// frame (measured, or in complete simulation from a discrete motor model
// that also gives the motor torque), steps the controller state through the
// switch-on sequence and the brake states, and at current sampling instants
// runs the control law of the active controller mode. Currents are in A
// amplitude, voltages in V, angles in rad, times in s.
#pragma once

#include <cstdint>
#include <span>

#include "drive/control/pwm.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Drive errors and warnings of the current loop.
inline constexpr uint16_t kWarnCurrentOffset = 38006;    // "Current controller: Permissible current offset values exceeded"
inline constexpr uint16_t kErrCurrentMeasurement = 6049;  // "Inverter: Output: Current measurement faulty"
inline constexpr uint16_t kErrNoCurrentFlow = 6045;      // "Inverter: Output: No current flow"
inline constexpr uint16_t kWarnCurrentFlowAborted = 38009;  // "Inverter: Output: Current flow test aborted"
inline constexpr uint16_t kErrNotForHardware = 1027;     // "Function is not available for this hardware"

// Controller states of the switch-on sequence and the brake states.
inline constexpr uint16_t kCtrlStateOffset1 = 3;      // first current-offset calculation, PWM off
inline constexpr uint16_t kCtrlStateDcBus = 5;
inline constexpr uint16_t kCtrlStateOffset2 = 6;      // second offset calculation, PWM on
inline constexpr uint16_t kCtrlStateMotorTest = 7;
inline constexpr uint16_t kCtrlStateMotorKind = 8;
inline constexpr uint16_t kCtrlStateFluxBuildUp = 10;
inline constexpr uint16_t kCtrlStatePhasing = 11;
inline constexpr uint16_t kCtrlStateBrakeRelease = 13;
inline constexpr uint16_t kCtrlStateBrakeWait = 14;
inline constexpr uint16_t kCtrlStateReady = 15;
inline constexpr uint16_t kCtrlStateBrakeClosing = 17;
inline constexpr uint16_t kCtrlStateBrakeClosed = 18;
inline constexpr uint16_t kCtrlStateBrakeTest = 19;
inline constexpr uint16_t kCtrlStateBrakeTestOn = 20;
// ParID 465 "Status: Controller" once running.
inline constexpr uint32_t kStatusControllerRunning = 0x100;

// One phase of the inverter.
struct InverterPhase {
  float current;        // A, offset-corrected (ParIDs 209, 210, 863)
  float offset;         // A, subtracted by the measurement
  float saved_offset;
  float noise;          // A, noise level of the measurement
  float spare16;
  float upper;          // A, current thresholds of the motor test
  float lower;
  float spare28;
  float voltage_ref;    // V, output of the modulation
  float compare_a;
  float compare_b;
  uint32_t count_pos;   // loss accumulators, consumed by the junction-temperature model
  uint32_t count_neg;
  float sum_pos;
  float sum_neg;
  float sum_pos_b;      // current x compare B
  float sum_pos_a;      // current x compare A
  float sum_neg_a;
  float sum_neg_b;
  float sum_sq;
};
static_assert(sizeof(InverterPhase) == 80);

// What the current loop keeps per axis.
struct CurrentCtrlData {
  int8_t delay_off;  // 1: switch off once the brake has engaged; 2: brake control
  uint8_t unused1[3];
  float emf_voltage;  // V, ParID 217
  float emf_const;    // V per rev/s of the speed encoder
  float amp_preset;   // A, current-amplitude preset and limit
  float amp_limit;
  uint16_t add_parid;  // ParID 325
  uint8_t unused22[2];
  const int32_t* add_int;
  const float* add_frac;
  // Sampling (set by the PWM set-up).
  float sample_period;  // s
  float sample_freq;    // Hz
  int8_t not_sample;    // 1 when this call is not a sampling instant
  int8_t mask;          // N - 1
  int8_t n;             // sub-cycles per current sample
  int8_t unused43;
  float n_factor;       // f_sample x Ts
  float double_factor;  // 1 or 2
  float switch_ratio;   // switching / sampling frequency
  float switch_freq;    // Hz, ParID 347
  float kv;             // V/A, ParID 223
  float tn;             // s, ParID 225
  float ts_tn;          // Ts_sample / Tn
  uint32_t mode;        // ParID 869
  float zero_seq;
  float u_alpha, u_beta;  // V, modulation input
  float sum_current;    // A, ParID 864
  float i_alpha, i_beta;  // A
  float isd;            // A, ParID 219
  float usd;            // V, ParID 221
  float int_d;          // V, ParID 220
  float isq;            // A, ParID 214
  float usq;            // V, ParID 216
  float int_q;          // V, ParID 215
  int32_t overcurrent;
  float volt_util;      // 1/sqrt3 three-phase, 1/sqrt2 two-phase, 1 one-phase
  float umax;           // V
  const float* uq_lim_pos;  // V, positive and negative q-voltage limit
  const float* uq_lim_neg;
  // Simulated motor.
  float torque;         // Nm
  float d1, d2, q1, q2; // two-stage current pipeline of the synchronous motor
  float im_id, im_iq, im_imr;  // induction motor model
  int32_t model_valid;  // 0 requests the quasi-static solution once
  // Sources.
  uint16_t usd_parid;   // ParID 845
  uint16_t usq_parid;   // ParID 846
  const float* usd_src;
  const float* usq_src;
  uint16_t angle_parid;  // ParID 847
  uint16_t add_angle_parid;  // ParID 1293
  const float* angle_src;
  const float* add_angle_src;
  float add_angle;      // rad, ParID 1294
  uint16_t isq_parid;   // ParID 713
  uint16_t isd_parid;   // ParID 725
  const int32_t* isd_int_copy;
  const float* isd_frac_copy;
  uint16_t autoconf;    // ParID 1166
  uint8_t mode5_flag;
  uint8_t unused_ac;
  float mode5_gain;
  // Offset calculation.
  uint16_t offset_count;
  uint16_t offset_samples;  // M, the samples in 10 ms
  uint16_t offsets_saved;
  uint8_t unused_oc[2];
  float inv_offset_samples;
  float mean_speed;     // rev/s
  float udc_min;        // V; afterwards the accepted DC-bus value
  float mean_udc;       // V
  // Motor test.
  uint32_t test_mode;   // ParID 866
  uint8_t test_step;    // 1..4
  uint8_t test_phase;   // 1..3
  int16_t pulse_counter;
  uint16_t pause_counter;
  uint8_t failed;
  uint8_t unused_mt;
  float test_voltage;   // V
  float phase_voltage[3];  // V, the test voltages of the phases
  // Display filter of the q current.
  float isq_filt;
  float filt_c, filt_1mc;
  float add_torque;     // Nm, ParID 247
  float add_current;    // A
  // DC-bus and mains parameters kept here.
  float udc_set_volt;   // V, ParID 851
  float udc_set_curr;   // A, ParID 852
  uint16_t udc_volt_parid;  // ParID 853
  uint16_t udc_add_curr_parid;  // ParID 261
  const float* udc_volt_src;
  const float* udc_add_curr_src;
  float mains_freq_tol;   // %, ParID 1223
  float mains_freq_tol_frac;
  InverterPhase phase[3];
  uint32_t sample_count;  // samples since the module start (for tests and traces)
  PwmData pwm;            // the PWM constants of the switching frequency
};
static_assert(sizeof(CurrentCtrlData) % 4 == 0);

// Start values of the current loop (module start, per axis).
void init_ireg_var();
// Current-loop set-up of the axis (PWM, automatic gains, motor values).
void init_ireg_first();
// After motor data changes.
void ireg_motor_init();
// The current-loop step after every sub-cycle.
void ictrl_timint();
// Current-loop start of a switch-on.
void ireg_ctrl_init();
// The current loop's part of the once-per-cycle controller task.
void ictrl_swirq();
// Switches the controller off once the holding brake has engaged.
void ctrl_state_delay_off();
// Kv, Tn and Ts_sample/Tn by the automatic configuration (ParID 1166).
void ireg_autopar();
// The sources of vector control.
void vctrl_init();
// The display filter of the q current.
void ireg_isq_filter_init();
// Its time constant, s (0 before it is set up).
float ireg_isq_filter_tc();
// One current-offset calculation step: 1 while it goes on.
uint16_t i_offset_calc(bool second);
void motor_test_init_state();
void powerloss_igbt_on();

std::span<const ParIdBinding> ireg_bindings();

}  // namespace drv
