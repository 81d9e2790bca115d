// Controller states, error responses and current references of an axis.
//
// The controller module keeps the controller state (`CtrlState`, ParID
// 1578): it switches the controller on (state 2; the current loop steps the
// switch-on sequence up to 16) and off (0, or the error state 1 while error
// bits are pending). Every module that owns an error source enters and
// removes its bit in the controller error word (`CtrlErrorWord`, ParID 304)
// through ctrl_error_set / ctrl_error_clr; an error below state 16 puts the
// controller into its error state at once, from 16 on the bit and the active
// controller mode choose the stop response. The module also reports the
// drive ready status (ParID 471), installs the control structure of the
// controller mode (ParID 328), computes the current set values of every
// speed-loop sample and switches the controller into and out of simulation.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

struct EncoderInterface;

// `CtrlState` values.
inline constexpr uint16_t kCtrlStateOff = 0;
inline constexpr uint16_t kCtrlStateError = 1;
inline constexpr uint16_t kCtrlStateOnRequested = 2;
inline constexpr uint16_t kCtrlStateRunning = 16;
// Below this state the current references stay 0 (switch-on sequence before
// phasing is done).
inline constexpr uint16_t kCtrlStateRefGen = 9;

// `CtrlMode` values (ParID 328; bit 0x20 enables torque feed forward).
inline constexpr int32_t kCtrlModeVector = 1;
inline constexpr int32_t kCtrlModeVectorFf = 33;
inline constexpr int32_t kCtrlModeTestTorque = 4;
inline constexpr int32_t kCtrlModeTestCurrent = 5;
inline constexpr int32_t kCtrlModeTestVoltage = 6;
inline constexpr int32_t kCtrlModeUf = 7;
inline constexpr int32_t kCtrlModeDcBraking = 101;
inline constexpr int32_t kCtrlModeShortCircuit = 102;
inline constexpr int32_t kCtrlModeCurrentLimitBraking = 103;
inline constexpr uint8_t kCtrlModeFfBit = 0x20;

// Bits of the controller error word.
inline constexpr uint32_t kCtrlErrTempAlarm = 0x1;
inline constexpr uint32_t kCtrlErrUdc = 0x2;
inline constexpr uint32_t kCtrlErrUdcPowerFail = 0x4;
inline constexpr uint32_t kCtrlErrLimitSpeed = 0x8;
inline constexpr uint32_t kCtrlErrUdcOvervoltage = 0x10;
inline constexpr uint32_t kCtrlErrOvercurrent = 0x20;
inline constexpr uint32_t kCtrlErrEnableSag = 0x40;
inline constexpr uint32_t kCtrlErrSupply = 0x80;
inline constexpr uint32_t kCtrlErrNetwork = 0x100;
inline constexpr uint32_t kCtrlErrSpeedEncoder = 0x400;
inline constexpr uint32_t kCtrlErrBackPlane24V = 0x800;
inline constexpr uint32_t kCtrlErrUdcOvercurrent = 0x2000;
inline constexpr uint32_t kCtrlErrUndervoltage24V = 0x4000;
inline constexpr uint32_t kCtrlErrDriveType = kCtrlErrPowerStage;  // no supported power stage
inline constexpr uint32_t kCtrlErrLoadEncoder = 0x10000;
inline constexpr uint32_t kCtrlErrQuickstop = 0x20000;
inline constexpr uint32_t kCtrlErrBrake = 0x80000;
inline constexpr uint32_t kCtrlErrDriveInit = 0x100000;
inline constexpr uint32_t kCtrlErrSetSpeedsMissing = 0x200000;
inline constexpr uint32_t kCtrlErrTempSwitchOff = 0x400000;
inline constexpr uint32_t kCtrlErrEnableLow = 0x800000;
inline constexpr uint32_t kCtrlErrIregOvercurrent = 0x1000000;
inline constexpr uint32_t kCtrlErrNoResponse = 0x2000000;  // never starts the stop response
inline constexpr uint32_t kCtrlErrWatchdog = 0x4000000;
inline constexpr uint32_t kCtrlErrInitActive = 0x8000000;
inline constexpr uint32_t kCtrlErrUdcSite2 = 0x10000000;
// Bits that force the error state also from state 16 on.
inline constexpr uint32_t kCtrlErrorStateMask = 0x8000C2;

// Drive errors reported for the bits of the controller error word, and the
// refusal of a switch-on.
inline constexpr uint16_t kErrCtrlInErrorState = 4005;  // "Controller cannot be switched on: Drive in error state"
inline constexpr uint16_t kErrCtrlAlreadyActive = 6008; // "Controller is already active"
inline constexpr uint16_t kErrDriveTypeUnsupported = 6033;
inline constexpr uint16_t kErrEnableSag = 6023;
inline constexpr uint16_t kErrWatchdog = 6017;
inline constexpr uint16_t kErrSupply = 6018;
inline constexpr uint16_t kErrOvercurrent = 6019;
inline constexpr uint16_t kErrIregOvercurrent = 9300;
inline constexpr uint16_t kErrUdcOvervoltage = 7200;
inline constexpr uint16_t kErrLoadEncoder = 6057;
inline constexpr uint16_t kErrQuickstop = 1011;
inline constexpr uint16_t kErrDriveInit = 6014;
inline constexpr uint16_t kErrSetSpeedsMissing = 6034;
inline constexpr uint16_t kErrUdcOvercurrent = 7226;
inline constexpr uint16_t kErrBackPlane24V = 7224;
inline constexpr uint16_t kErrLimitSpeed = 6060;
inline constexpr uint16_t kErrInitActive = 6065;
inline constexpr uint16_t kErrEnableLow = 6021;
inline constexpr uint16_t kErrUndervoltage24V = 6020;
inline constexpr uint16_t kErrUdcSite2 = 7230;

// Drive ready status (ParID 471) while the controller is off without error.
inline constexpr int32_t kDriveReady = 0x80000;
// The enable status (ParID 794) while the enable input is active.
inline constexpr int32_t kEnableActive = 32;
// The axis status bit that follows the enable input.
inline constexpr uint32_t kCtrlStatusEnable = 0x20;

// Registers of the simulated power stage the controller uses.
inline constexpr unsigned kFpgaErrorAckReg = 0;
inline constexpr unsigned kFpgaPwmEnableReg = 4 / 4;
inline constexpr unsigned kFpgaErrorReg = 8 / 4;
inline constexpr uint32_t kFpgaMainRelay = 0x20;
inline constexpr uint32_t kFpgaBrake = 0x100;

using CtrlFct = void (*)();

// What the controller keeps per axis.
struct CtrlRecord {
  // Motor-derived values (ctrl_motor_init).
  float pole_pairs;
  float inv_pole_pairs;
  float torque_const;      // Nm per A amplitude
  float inv_torque_const;
  float max_cont_current;  // A amplitude
  float max_current;       // A amplitude
  float stall_current;     // A amplitude
  float magnetizing_current;  // A amplitude
  float plant_r;           // ohm: the resistance the current plant sees
  float inv_r;
  float plant_inv_l;       // 1/H: the reciprocal inductance of the current plant
  float inv_ls;            // 1/H
  float ld, lq, ld_lq_diff;  // H
  float flux;              // Vs: rotor flux amplitude
  float inv_flux;
  float flux_per_amp;      // Vs per A
  float plant_pole;        // discrete pole of the current plant per sub-cycle
  float plant_gain;        // its gain (1 - pole) / R'
  float dir_sqrt3_2, dir_2_sqrt3, dir_sign;  // by the rotational direction of current
  // Induction motor: totals, leakage factor and the discrete model of the
  // current loop (step tc/8).
  float ls_total, lr_total;  // H
  float sigma, inv_sigma;
  float inv_rr;
  float im_model[7];
  float im_torque_factor;
  float speed_limit;       // rev/s, ParID 313
  // Control structure.
  CtrlFct flux_fct;
  CtrlFct torque_fct;
  CtrlFct speed_fct_selected;
  CtrlFct speed_fct_active;
  CtrlFct structure;
  uint16_t state;        // `CtrlState`, ParID 1578
  uint8_t unused_state[2];
  int32_t active_mode;   // taken over from the requested mode at switch-on
  float current_limit;   // A amplitude
  int32_t enc_monitoring_off;
  uint32_t hw_error_mask;
  uint32_t pwm_off_code;
  uint32_t pwm_on_code;
  float commut_advance;  // rad, ParID 1307
  uint32_t init_step_word;  // information of 6065
  float isq;             // A amplitude, ParID 213
  float isd;             // A amplitude, ParID 218
  float torque;          // Nm, ParID 277
  uint32_t error_word;   // `CtrlErrorWord`, ParID 304
  float q_current_limit; // A amplitude, ParID 308
  uint8_t requested_mode;  // `CtrlMode`, ParID 328
  uint8_t unused_mode[3];
  float rotor_flux_angle;  // rad, ParID 350
  uint32_t mains_fail_response;  // ParID 351
  float test_value1;     // ParID 720
  int32_t test_value1_int;
  float test_value2;     // ParID 721
  float current_ff_time; // s, ParID 880
  float advance_cycle_time;  // s, the speed-loop cycle time of the advance
  uint32_t ignore_mask;
  uint32_t error_state_mask;
  int32_t speed_enc_latch;
  int32_t load_enc_latch;
  int32_t set_speeds_missing;
  CtrlFct led_fct;
  int32_t low_task_count;
  int32_t limit_speed_check;
  int32_t limit_speed_count;
  int32_t braking_only;  // switched on only to brake
  // Elsewhere in the controller's part of the axis record.
  float flux_factor;     // relative flux, 1.0 at nominal flux
  float flux_output;     // ParID 222
  float sctrl_cycle_time;      // s, ParID 1229
  float inv_sctrl_cycle_time;  // 1/s
  float sin_rho, cos_rho;            // commutation angle of this sample
  float sin_rho_prev, cos_rho_prev;  // and of the previous one
  float d_current_limit;   // A amplitude
  float motor_power;       // W, ParID 278
  float inverter_power;    // W, ParID 844
  float output_power_sum;  // W, consumed by the power-stage load model
  float v_prev;            // rev/s: speed of the previous sample (braking at the current limit)
  uint32_t enable_config;  // ParID 311
  uint32_t status;         // axis status bits (kCtrlStatusEnable)
  uint32_t led_blink;      // blink counter of the error LED
  int32_t simulated;       // 1 while the axis is simulated
  int32_t two_encoders;    // position and speed control on different encoders
  int32_t measured_current;  // the current loop works with measured currents
  int32_t torque_ff;       // requested mode AND 0x20
  int32_t one_phase;       // one-phase motor
  // Current set-value sources (integer and fraction words), bound by the
  // current loop (ParIDs 713 and 725): by default the speed controller's
  // output and the flux set value.
  const int32_t* isq_src_int;
  const float* isq_src_frac;
  const int32_t* isd_src_int;
  const float* isd_src_frac;
};

// ---- functions other modules call ----

void init_ctrl_var();
void ctrl_state_on();
void ctrl_state_off();
void ctrl_state_error();
void ctrl_error_set(uint32_t bits);
void ctrl_error_clr(uint32_t bits);
// 1 when the controller is in its error state (its errors have then been
// written into the error FIFO); the caller refuses a switch-on with 4005.
uint16_t ctrl_chk_error();
// Writes the errors of `bits` into the error FIFO, in the reporting order.
void ctrl_error_info(uint32_t bits);
// The stop response to an error, by the active controller mode.
void init_emergency_reaction(uint32_t ramp_code);
// The encoders' error reports, once until their report flags are cleared.
void ctrl_enc_error_check();
// Encoder monitoring after a mode change and a simulation switch.
void ctrl_enc_chk();
// Command 258 switches on in `mode` (4005 while the drive is in error), 259
// off; 0 done, 1 refused (6008 with the active mode while on in another
// mode, 1002 other commands).
uint16_t controller_switch(uint32_t mode, uint32_t command);

void ctrl_task_middle();
void ctrl_task_low();
void ctrl_cycle_low();
void drive_led_bsl();

// 0, or the error already answered (67, 1002); changes the active mode only
// at the next switch-on.
uint16_t set_controller_mode(uint32_t mode);
// The vector controller's actual position (ParID 722): 0, or the error
// answered (67 in the fast cycle-time modes, 1002 for a ParID that is not an
// encoder position).
uint16_t set_vctrl_s_act_parid(uint16_t parid, bool store);
void check_two_encoder_monitor();
// The encoder whose actual position `parid` is; null for other ParIDs.
EncoderInterface* encoder_of_pos_parid(uint16_t parid);
void set_ictrl_measure();
void ctrl_init_sim_on();
void ctrl_init_sim_off();

// ---- current references and derived parameters (ctrl_ref.cpp) ----

void ref_gen();
void ctrl_motor_init();
void commut_fftime_calc(const EncoderInterface* enc);
void set_sctrl_cycle_time(float cycle_time);
void terminal_power(float ud, float uq, float id, float iq);
// PI design for a first-order plant (gain k, time constant t) sampled with
// period ts: phase margin 70 degrees - phi at the crossover 1/h0,
// h0 = ts * factor / 1.2.
struct PiDesign {
  float kv;
  float ts_tn;
  float tn;
};
PiDesign fkl_pt1(float k, float t, float ts, float phi_deg, float factor);

std::span<const ParIdBinding> ctrl_bindings();

}  // namespace drv
