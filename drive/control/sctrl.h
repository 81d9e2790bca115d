// The speed controller of an axis.
//
// In every speed-loop sample the speed encoder's position difference gives
// the actual speed (filtered) and, for a synchronous motor, the commutation
// angle; the PI controller turns the speed error into the q-current set
// value (ParID 256), with its integral part held inside the torque-current
// limits less the proportional part, and an additive feed-forward current.
// Speeds are in revolutions per second of the speed encoder, currents in A
// amplitude.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Drive errors of the speed monitoring.
inline constexpr uint16_t kErrSpeedLimitExceeded = 6061;  // "CTRL Speed controller: Limit speed exceeded"
inline constexpr uint16_t kErrSpeedErrorStop = 6062;      // "CTRL Speed controller: Speed error stop limit exceeded"

// Add-on flags of the speed controller: the pitch error and backlash
// compensation adds its output to the speed error (bits 0 and 1 are the
// repetitive control's, drive/control/rc_ctrl.h).
inline constexpr uint32_t kSctrlAddonPbc = 0x4;

// What the speed controller keeps per axis.
struct SpeedCtrlData {
  float cycle_time;      // s, T: the speed-loop cycle
  float inv_cycle_time;  // 1/s
  uint16_t enable_parid;  // ParID 726
  uint8_t unused10[2];
  I4Source enable;        // enable value, read at its own width; a constant 1 by default
  int32_t enabled;        // enable state of the previous step
  float set_speed;        // rev/s, ParID 250
  float set_speed_prev;   // rev/s
  float limit_pos;        // rev/s, ParID 687 (magnitude)
  float limit_neg;        // rev/s, ParID 688 (magnitude)
  uint16_t add_parid;     // ParID 288
  uint8_t unused38[2];
  const int32_t* add_int_cfg;  // the configured additive set-speed sources
  const float* add_frac_cfg;
  const int32_t* add_int;      // and the pair in use
  const float* add_frac;
  float sum_set_speeds;  // rev/s, ParID 890
  float act_speed;       // rev/s, ParID 251 (filtered)
  float raw_speed;       // rev/s
  float elec_angle_per_incr;  // rad
  float filter_tc;       // s, ParID 283
  float filt_b;          // filter factor b and 1 - b
  float filt_1mb;
  float speed_err;       // rev/s, ParID 1159
  float abs_speed;       // rev/s
  float abs_speed_sum;   // rev/s, consumed by other parts
  float output;          // A, ParID 256
  float integral;        // A, ParID 252
  float kp;              // A per rev/s, ParID 253
  float inv_kp;
  float kp_eff;          // the factor in use and its reciprocal
  float inv_kp_eff;
  float tn;              // s, ParID 255
  float ts_tn;           // T/Tn, ParID 254
  float ts_tn_used;
  uint32_t monitor_mode;  // ParID 1163
  float stop_limit;       // rev/s, ParID 1150
  uint32_t addon_flags;   // bits 0-1 repetitive control, bit 2 pitch/backlash compensation
  uint16_t add_current_parid;  // ParID 1488
  uint8_t unused146[2];
  const float* add_current;    // A
  int32_t monitor_flag;        // 6061/6062 reported since switch-on
  // Encoder gear of a synchronous motor.
  int8_t gear_active;
  uint8_t unused161[3];
  int32_t enc_revs;       // ParID 330
  float inv_enc_revs;
  int32_t motor_revs;     // ParID 331
  float gear_x;           // motor revolutions / encoder revolutions
  float inv_gear_x;
  float speed_scale;      // gear ratio / encoder sampling period, 1/s
  int32_t last_pos;       // increments
  float gear_offset;      // rad
  int32_t remainder_step;
  int32_t rev_counter;
  float speed_limit_motor;  // rev/s, ParID 307
  float flux_angle;         // rad, induction motor
};

// The angle and speed function of the motor kind.
void get_rho_sm();
void get_rho_im();

// Start values of the speed controller (module start).
void init_sctrl_first();
// Angle and speed from the speed encoder, then |actual speed| and its sum.
void get_enc_speed();
// The sum of the set speeds of this sample.
void calc_speed();
// The speed controller step (installed in the axis' speed-controller hook).
void ctrl_speed();
// The set speed at which the controller output equals the present q-current
// set value (the start of a speed ramp from the present state).
float inverse_ctrl_speed();
// Switch the speed controller on (at controller switch-on) and off.
void sctrl_on();
void sctrl_off();
// The integration factor T/Tn (0, with the integral cleared, for Tn <= eps).
void set_i_speed();
// A new speed-loop cycle time (s, above 0), and the integration factor for it.
void sctrl_set_cycle_time(float cycle_time);
// Both speed limits from the motor's maximum speed.
void init_speed_limitation();
// The speed monitoring of the low-priority controller task.
void speed_lim_observer();
// The automatic speed-error stop limit of modes 2 and 3 (ParID 1163).
void set_axlim_dv_stop_auto();
// The filter time constant: 0 accepted (the error answered otherwise).
uint16_t intern_wr_sctrl_ti_fil(float t, bool check);
// Encoder gear of a synchronous motor: 0 when motor:encoder revolutions may
// be used (error 67 answered otherwise); the gear from the two counts.
uint16_t sctrl_encgear_ok(int32_t motor_revs, int32_t enc_revs);
void sctrl_encgear_set();

std::span<const ParIdBinding> sctrl_bindings();

}  // namespace drv
