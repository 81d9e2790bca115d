// DC-bus voltage control, the undervoltage limiter, the chopper test and
// the bleeder outputs that the DC-bus supervision drives.
//
// At a mains failure (or, with active voltage control, when the DC bus
// leaves its band) the drive takes over the axis' limiter current limits
// (ParIDs 748/749) so that the motor brakes into the DC bus, stops the axis
// once the motor has turned past standstill and then hands the axis back to
// its enable inputs.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// ParID 368: the low byte selects the set voltage, these bits add functions.
inline constexpr uint32_t kUvlimOvervoltLimiter = 0x100;
inline constexpr uint32_t kUvlimActiveControl = 0x200;

// The voltage controller's hand-back states.
inline constexpr uint16_t kUdcCtrlOff = 0;
inline constexpr uint16_t kUdcCtrlActive = 1;
inline constexpr uint16_t kUdcCtrlRestoreSpeed = 2;
inline constexpr uint16_t kUdcCtrlRestorePos = 3;

// The voltage controller and the limiter of one axis.
struct UdcCtrlAxis {
  float uvlim_current;    // A amplitude: 1.1 x the controller's peak current
  uint32_t lim_state;     // ParID 368 as last written; 0: limiter off
  uint32_t lim_mode;      // ParID 368
  float recovery;         // V: 1.05 x the set voltage
  float kv;               // A/V, ParID 850
  float out;              // A: the proportional part of the last step
  float integral;         // A
  float tn;               // s, ParID 873
  float int_gain;         // speed-loop cycle time / Tn
  uint16_t state;         // kUdcCtrl*
  uint8_t ovlim_on;       // bit 0x100 of ParID 368
  uint8_t unused39;
  CycFctEl ctrl_el;       // the hand-back, at the front of the cyclic list
  float set_volt;         // V
  float ramped;           // V
  float ramp_factor;      // (cycle time / 2) / rise time
  float ramp_step;        // V per controller step
  float slope, offset;    // braking current limit = offset - slope x voltage
  float brake_max;        // A: 0.8 x ParID 308
  float brake_per_speed;  // A per rev/s, ParID 855
  float rise_time;        // s, ParID 1389
  float thr_lo, thr_up;   // ParIDs 1518, 1519: fractions of the nominal voltage
  CycFctEl active_el;     // the band watch
};
static_assert(sizeof(UdcCtrlAxis) == 116);

// The voltage controller of the axis: its start values, switch-off (to the
// hand-back), its state and the controller step of sub-cycles 3 and 7 (run
// while its state is 1).
void udc_ctrl_start();
void udc_ctrl_off();
uint32_t udc_ctrl_state();
void udc_ctrl_cycle();
// The undervoltage limiter: switched on at a power failure; its current
// (A amplitude, the band of ParIDs 748/749), its state (ParID 368 as
// written) and its recovery voltage (V); re-initialised after a change of
// the nominal voltage, the motor data or the limiter parameters.
void udc_limiter_on();
void udc_limiter_init();
void udc_uvlim_init();
float udc_limiter_current();
uint32_t udc_limiter_state();
float udc_limiter_recovery_volt();
// Mains status 2, with the speed at the start of the failure.
void set_powerfail();
// The band watch of the active voltage control, each drive cycle.
void ovlim_active_cycle(void* argument);
// The chopper test of controller state 5: start (duration in s) and 1
// while it runs.
void chopper_test_start(float duration);
uint16_t chopper_test_running();
// The bleeder: external output on and off and the selector set-up (with
// its temperature model, bleeder.cpp), and the flag that the bleeder saw
// current.
void bleeder_external_on();
void bleeder_external_off();
void bleeder_selector_init();
uint8_t bleeder_current_seen();
void bleeder_clear_current_seen();

std::span<const ParIdBinding> udc_ctrl_bindings();

}  // namespace drv
