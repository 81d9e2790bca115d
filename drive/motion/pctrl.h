// The position controller of an axis and the PLC simulation mode.
//
// Once per cycle the controller takes the set value generator's set position,
// delays it through a ring of past set positions (so that it meets the actual
// position after the delay of the speed and current loops), derives a speed
// feed forward from the same ring, closes a P or PI loop on the lag error and
// hands a set speed to the speed controller. It steps its own state
// (`PctrlState`), watches the lag error and, with two encoders, the
// difference between them. In PLC simulation mode (no current or speed loop)
// the actual position simply follows the set position.
//
// Positions are pairs {i32 whole units, f32 fraction}; speeds inside the
// loop are in units/s, the speed handed on in revolutions per second of the
// speed encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/motion/act_pos.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

// `PctrlState` values (ParID 1413). Movements start only in 4 and 5.
inline constexpr uint16_t kPctrlOff = 0;
inline constexpr uint16_t kPctrlSwitchingOff = 1;
inline constexpr uint16_t kPctrlStopRamp = 2;
inline constexpr uint16_t kPctrlWaitSpeedCtrl = 3;
inline constexpr uint16_t kPctrlStart = 4;
inline constexpr uint16_t kPctrlActive = 5;

// `SimModeCommand`: the values of ParID 110.
inline constexpr uint16_t kSimModePlc = 1;
inline constexpr uint16_t kSimModeComplete = 2;
inline constexpr uint16_t kSimModeStatusOn = 258;
inline constexpr uint16_t kSimModeStatusOff = 259;

// Commands of ParID 93.
inline constexpr uint16_t kCtrlCmdOn = 258;
inline constexpr uint16_t kCtrlCmdOff = 259;
inline constexpr uint16_t kCtrlCmdTakeActPos = 279;

// Switch-on flag values.
inline constexpr uint8_t kSwitchOnNone = 0;
inline constexpr uint8_t kSwitchOnCommand = 1;
inline constexpr uint8_t kSwitchOnEnableBack = 2;

// Status bits of the position controller: in the status word (ParID 179)
// the lag warning and the simulation status, in the general bits (ParID 178)
// the simulation status.
inline constexpr uint32_t kStatusLagWarning = 0x40000;
inline constexpr uint32_t kStatusSimulation = 0x2000000;
inline constexpr uint32_t kGeneralBitSimulation = 0x2;
// The controller status (ParID 465) while a PLC-simulated axis is on.
inline constexpr int32_t kCtrlStatusPlcSimOn = 256;

// The ring holds 150 cycles of delay plus one entry.
inline constexpr int32_t kPctrlDelayMax = 150;
inline constexpr unsigned kPctrlRingSize = kPctrlDelayMax + 1;

// Drive errors of the position controller.
inline constexpr uint16_t kErrLagStop = 4007;            // "Lag error stop limit exceeded"
inline constexpr uint16_t kErrSwitchOnLimits = 4010;     // "Controller cannot be switched on: Both limit switches are closed"
inline constexpr uint16_t kErrSwitchOffMoving = 4011;    // "Controller cannot be switched off: Movement active"
inline constexpr uint16_t kErrSwitchOnInit = 4012;       // "Controller cannot be switched on: Init parameters missing or not valid"
inline constexpr uint16_t kErrTwoEncoderStop = 4014;     // "Two encoder control: Stop limit of positions difference exceeded"
inline constexpr uint16_t kErrCycleTimeInvalid = 4016;   // "Taskclass cycle time invalid"
inline constexpr uint16_t kErrStopRampActiveWr = 1029;   // "Parameter cannot be written: Stop ramp active"
inline constexpr uint16_t kErrPlcSimulation = 1030;      // "Function is available with VANTOR simulation only in mode 'Complete'"
inline constexpr uint16_t kErrEncoderFunction = 5039;    // "Function not possible: Encoder error"
inline constexpr uint16_t kWarnTotalTimeLimited = 36002; // "Total time for the position loop controller limited to prediction time"

// The feed-forward functions called while torque feed forward is enabled:
// the speed part may shift p1 and filters the speed feed forward v_ff
// (units/s); the torque part adds its share to the stator current feed
// forward (ParID 281), with the raw speed feed forward.
using PctrlFfSpeedFct = void (*)(float* v_ff, PosPair* p2, PosPair* p1);
using PctrlFfTorqueFct = void (*)(float v_ff);

// A reader of the set-position ring: its entry, its filling flag and the
// pair it extrapolates while filling.
struct PctrlReader {
  uint32_t index;
  uint8_t filling;
  uint8_t unused5[3];
  PosPair extrapolation;
};

struct PctrlRecord {
  uint16_t state;          // `PctrlState`, ParID 1413
  uint8_t switch_on;       // kSwitchOn*
  uint8_t takeover_done;   // the take-over ramp has finished
  uint8_t loop_ran;        // the control law ran this cycle
  uint8_t simulation;      // the axis is simulated
  uint8_t unused6[2];
  int32_t set_int;         // loop set position, ParID 113
  float set_frac;
  int32_t act_int;         // actual position, ParIDs 111 and 130
  float act_frac;
  float lag_error;         // units, ParID 112
  float set_speed;         // units/s, ParID 114
  float act_speed;         // units/s, ParID 92
  float integrator;        // units/s, ParID 692
  // The actual-position source. Its ParID (230) and the user's choice are
  // the encoders' pctrl_act_parid and pctrl_act_parid_saved.
  const int32_t* act_src_int;
  const float* act_src_frac;
  uint16_t enable_parid;   // ParID 231
  uint16_t pos_data_index; // ParID 1219
  I4Source enable_input;
  // The additive set value of the position cycle, in revolutions per second
  // of the speed encoder (added to the set speed the loop hands on).
  const float* add_speed;
  // Parameters.
  float lag_stop;          // units, ParID 98
  float lag_warning;       // units, ParID 99
  float kv;                // 1/s, ParID 100
  float inv_kv;
  float tn;                // s, ParID 101
  float tc_tn;             // tc/tn
  float t_predict;         // s, ParID 102
  float t_total;           // s, ParID 103
  float p_max;             // units/s, ParID 104
  float i_max;             // units/s, ParID 105
  int32_t n_total;         // cycles of total delay
  int32_t n_predict;       // cycles of prediction
  float inv_t_predict;     // 1/(n_p tc), 0 without prediction
  uint32_t motor_revs;     // ParID 108, always 1
  int32_t homing_offset;   // ParID 172
  float dec_enable_pos;    // units/s², ParID 1180
  float dec_enable_neg;    // units/s², ParID 1181
  uint32_t mode_bits;      // ParID 1196
  float lag2_error;        // units, ParID 228
  float lag2_limit;        // units, ParID 229
  int32_t enc_offset_int;  // position against speed encoder, taken at switch-on
  float enc_offset_frac;
  uint32_t lag_mask;       // all ones; 0 while the lag error is forced to zero
  float v_ff;              // speed feed forward, units/s
  float v_ff_prev;
  float takeover_dec;      // take-over deceleration, units/cycle²
  float increment;         // set position increment per cycle while filling
  uint32_t pos_data[8];    // the position data block of ParID 999
  PctrlFfSpeedFct ff_speed;
  PctrlFfTorqueFct ff_torque;
  uint16_t bound_parid;    // the actual-position ParID the source pointers belong to
  uint8_t unused_bound[2];
  // The set-position ring: the writer, the first reader (set position of
  // n_t cycles ago), the second (n_t - n_p cycles ago); n_t + 1 entries.
  uint32_t writer;
  uint32_t ring_len;
  PctrlReader reader1;
  PctrlReader reader2;
  // Cycle-time modes 1 and 2: a third reader min(n_p, 2) entries ahead of
  // the first, and the interpolation of each speed-loop call.
  PctrlReader reader3;
  PosPair p3_prev;
  PosPair base;            // previous base pair
  float target_speed;      // previous target speed, units/s
  float speed_step;        // per speed-loop call, units/s
  float ff_running;        // running feed forward, units/s
  float ff_step;           // per speed-loop call, units/s
  float ts;                // s, speed-loop cycle time
  float inv_ts;
  float ts_tc;             // ts/tc
  float half_tc_ts;        // (tc - ts)/2, s
  float k1;                // s, feed-forward filter constant
  float k2;                // s, p3 shift
  const float* add_lag;    // additive lag of the fast position loop, units
  // The counting-range window of absolute homing with range correction.
  int32_t count_low;       // units
  int32_t count_high;      // units
  uint32_t count_range;    // units: the encoder's counting range
  PosPair ring[kPctrlRingSize];
};
static_assert(sizeof(PosPair) == 8);
static_assert(offsetof(PctrlRecord, set_frac) == offsetof(PctrlRecord, set_int) + 4);
static_assert(offsetof(PctrlRecord, act_frac) == offsetof(PctrlRecord, act_int) + 4);
static_assert(offsetof(PctrlRecord, ring) % 4 == 0);

// One cycle of the position controller of the current axis.
void pctrl_cycle();
// The position step of PLC simulation mode.
void pctrl_simulation_cycle();
// Start values of the position controller.
void init_lreg_first();
// Mode 1 puts the axis into PLC simulation mode, any other mode into the
// simulation with control loops.
void init_plc_simulation_mode(uint32_t mode);
// In PLC simulation mode 1 after error 1030, else 0.
uint16_t check_plc_simulation_mode();

// Switching (ParID 93): the checks answer and give 1 to refuse.
uint16_t check_controller_cmd_on();
uint16_t check_controller_cmd_off();
void lreg_controller_on();
void lreg_controller_off();

// Command 279 of ParID 93: the running loop takes the actual position over
// (0, or 1 after the error answer).
uint16_t pctrl_take_act_pos();
// ParID 110: 0, or 1 after the error answer.
uint16_t pctrl_sim_command(uint16_t command);

// The encoder offset taken at switch-on: the homing offset of the position
// encoder (ParID 172) and, with two-encoder control, the position against
// the speed encoder.
void lreg_motor_encod_delta();
// One speed-loop call of the interpolating part (cycle-time modes 1 and 2),
// called by the speed controller.
void pos_ctrl_timint();
// The interpolation constants of cycle-time mode `mode` with speed-loop
// cycle time `ts`.
void pctrl_set_timint_mode(uint32_t mode, float ts);

// The chain (set position, generator, ring readers and interpolation
// bases) moves by `delta`; the actual position is read again from its
// source.
void init_delta_pos(PosPair delta);
// Takes the actual position over as set position.
void init_lreg_ctrl_on();
// Makes the set position equal to the actual one.
void copy_act2set();
// Following mode of movements that run the axis in speed control: the lag
// error is forced to zero (0, or 1 after the error answer) and released.
uint16_t force_lag_error();
void release_lag_error();
// Chooses the actual-position source: 0, or 1 after the error answer.
uint16_t set_pctrl_s_act_parid(uint16_t parid, bool from_parid_write);
// The pitch error and backlash compensation switches the actual-position
// source to the position encoder's compensated pair and back; each restarts
// the loop on the new actual position. Switching back does nothing while
// the source is not the compensated pair.
void set_pctrl_s_act_comp();
void reset_pctrl_s_act_comp();
// The two additive set-value inputs: the position cycle's (a speed, rev/s
// of the speed encoder) and the fast position loop's (a lag, units, added
// in cycle-time modes 1 and 2). Each is added every cycle; null switches
// it back to the constant zero.
void pctrl_set_add_input(const float* src);
void pctrl_set_fast_add_input(const float* src);
// ParID 102 or 103 with a time in seconds.
void set_t_total_t_predict(uint16_t parid, float time);
// 1 after error 67 (info ParID 145) in cycle-time modes 1 and 2, else 0.
uint16_t check_ctrl_cycle_time_mode();

// The ParID rows of the position controller.
std::span<const ParIdBinding> pctrl_bindings();

}  // namespace drv
