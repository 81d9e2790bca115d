// Stop ramps and emergency stops: every stop of an axis under position
// control (movement stops, quick stop, the error responses of the controller
// and of the position controller) brakes by its stop ramp code and ends at
// standstill.
//
// Codes 0 to 22 brake the set value generator's set position with a
// jerk-limited ramp while the position loop keeps following it; codes 30 and
// 40 give up the position loop and ramp the speed controller's set speed
// down; code 50 puts the controller into its error state at once. In PLC
// simulation mode the set speed simply ramps down with the axis limits.
// Every stop ends the torque control mode as it starts; while that mode
// holds the position controller, a stop of codes 0 to 22 waits until the
// loop runs again and then brakes with its own code, as configured.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

// Ramp kinds of a running stop.
inline constexpr uint8_t kStopKindSetPosition = 0;
inline constexpr uint8_t kStopKindSpeedRamp = 1;
inline constexpr uint8_t kStopKindSpeedCtrlRamp = 2;  // after the torque control mode

// A stop configuration: its ramp code and the controller state after the
// stop (0 off, 1 on).
struct StopConf {
  uint8_t ramp_code;
  uint8_t ctrl_state;
};

// Per axis: the running stop and the stop parameters.
// The ramp code of the controller's own speed-ramp error responses while
// ParID 197 is not 50.
inline constexpr uint8_t kErrorResponseRamp = 40;

struct StopRampRecord {
  int32_t code;            // stop ramp code of the running stop
  uint8_t kind;            // kStopKind*
  uint8_t direction;       // 1 when the set speed was >= 0 at the start
  uint8_t standstill;      // the ramp has reached zero speed
  uint8_t settled;         // settle latch
  float dec;               // per cycle² (speed ramp: units/s per cycle)
  float jerk;              // jerk step per cycle³
  uint8_t switch_off;      // switch the controller off once settled
  uint8_t commanded;       // the stop comes from a ParID command
  // A stop that waits for the end of the torque control mode (kind 2):
  // its ramp code and switch-off flag, and whether it was commanded.
  uint8_t pending_code;
  uint8_t pending_switch_off;
  float start_speed;       // units/s, actual speed at the start
  float prev_speed;        // units/s
  float filtered_acc;      // units/s per cycle
  int32_t settle_counter;  // cycles
  int32_t min_time;        // cycles left of ParID 800
  float ramp_speed;        // units/s, speed ramp
  // Parameters.
  StopConf conf[4];        // the stop configurations of ParID 176
  uint8_t conf_index;      // ParID 173: the record shown in 174 and 175
  uint8_t cmd_index;       // ParID 171: the record of the last stop command
  uint8_t err_code;        // ParID 197: ramp code after a drive error
  uint8_t err_response;    // ramp code of the controller's own error responses
  uint8_t quickstop_code;  // ParID 1193
  uint8_t shown_ramp;      // ParID 174: the selected record's ramp code
  uint8_t shown_state;     // ParID 175: its controller state after the stop
  uint8_t pending_commanded;
  float quickstop_jolt;    // s, ParID 1618
  float min_time_active;   // s, ParID 800
  float min_time_induction; // s, ParID 908
};
static_assert(sizeof(StopRampRecord) == 72);

// Starts a stop with `ramp_code`; a switch-off flag of 1 switches the
// controller off once the axis stands still.
void init_emergency_stop(uint32_t ramp_code, uint32_t switch_off);
// Starts a speed ramp with `ramp_code` (or the error state for code 50).
void init_emergency_ramp(uint32_t ramp_code);
// The ramp code after a drive error (ParID 197): lag errors, the
// position-controlled error response and the generator's error stops.
uint8_t error_ramp_code();
// The ramp code of the controller's own speed-ramp error responses: 40, or
// 50 while ParID 197 is 50.
uint8_t error_response_code();
// One cycle of the set-position ramp (PctrlState 2, kind 0), before the
// control law.
void emergency_stop();
// One cycle of the speed ramp (PctrlState 2, kind 1) instead of the control
// law.
void emergency_ramp_cycle();
// The standstill and settle test: 1 once the axis has settled.
uint8_t check_emerg_v_a_t();
// The acceleration filter of the standstill test.
void filter_emerg_a();
// One cycle of a stop in PLC simulation mode.
void simulation_emergency_ramp();
// One cycle of the take-over ramp after a switch-on.
void stop_ctrl_on();
// Starts the stop that waited for the end of the torque control mode, once
// the position controller runs again (code 0: with the deceleration that
// the stop with a given deceleration, ParID 1065, stored).
void start_pending_stop();
// The quick stop: code 20 with switch-off, as a commanded stop.
void lreg_cmd_quickstop();
// Start values of the stop parameters.
void init_stop_ramp_first();
// The registrations of the stop ParIDs.
std::span<const ParIdBinding> stop_ramp_bindings();

}  // namespace drv
