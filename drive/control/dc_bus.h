// The DC bus: its records, its supervision and its per-cycle values.
//
// The DC bus of a drive module is supervised once for all its axes: the
// module record `udc` steps the pre-charge and main-relay sequence
// (`UdcState`) on the module's first axis every eighth drive cycle; every
// axis then takes its own view of it (ready, nominal voltage, mains status)
// and turns changes into the bits 0x2 (DC bus not ready) and 0x4 (power
// failure) of its controller error word and into drive errors. In complete
// simulation the DC bus of an axis is ready at once and carries its nominal
// voltage. The measured voltage is a power-stage input that the simulated
// power stage leaves at 0, so an axis outside complete simulation keeps
// error bit 0x2 until something supplies a measurement. A measurement fed
// to the simulated power stage (`udc_simu_measure`) runs the pre-charge
// unchanged and is the voltage that every axis sees, also in complete
// simulation: that is how a mains failure is played there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

// `UdcState` values.
inline constexpr uint32_t kUdcStateRelayOff = 200;     // main relay off, waiting
inline constexpr uint32_t kUdcStateFirstSamples = 209;  // first voltage samples
inline constexpr uint32_t kUdcStatePrecharge = 210;    // pre-charge watch
inline constexpr uint32_t kUdcStateRelayDelay = 220;   // relay delay
inline constexpr uint32_t kUdcStateBecomingReady = 230;
inline constexpr uint32_t kUdcStateReady = 240;        // ready, watching for power failure

// Mains status of an axis (ParID 367).
inline constexpr uint32_t kMainsNormal = 0;
inline constexpr uint32_t kMainsPowerFailure = 2;

// Drive errors of the DC bus.
inline constexpr uint16_t kErrUdcPrechargeUnstable = 7210;  // "DC bus: Pre-charging: Voltage unstable "
inline constexpr uint16_t kErrUdcVoltageDip = 7211;         // "DC bus: Voltage dip"
inline constexpr uint16_t kErrUdcLargeDip = 7212;           // "DC bus: Large voltage dip"
inline constexpr uint16_t kErrUdcDetectTooHigh = 7217;      // "DC bus: Nominal voltage detection: Voltage too high"
inline constexpr uint16_t kErrUdcDetectTooLow = 7218;       // "DC bus: Nominal voltage detection: Voltage too low"
inline constexpr uint16_t kErrUdcPrechargeTooLow = 7219;    // "DC bus: Pre-charging: Voltage too low"
inline constexpr uint16_t kErrMotorOvervoltage = 7231;      // "Motor: Overvoltage"
inline constexpr uint16_t kErrBleederNoCurrent = 38008;     // "Bleeder: No current flow"
inline constexpr uint16_t kErrAxis1Only = 74;  // "Parameter can only be written via channel 1 (Axis 1)"

// Power-stage flags.
inline constexpr uint32_t kPowerStageChopper = 0x1;          // braking resistor and chopper present
inline constexpr uint32_t kPowerStageRelayFeedback = 0x18;   // nominal detection with external relay feedback

// Status bits of the module record (ParID 397).
inline constexpr uint32_t kUdcStatusRelayOff = 0x1;
inline constexpr uint32_t kUdcStatusRelayHeld = 0x4;
inline constexpr uint32_t kUdcStatusTooHigh = 0x20;
inline constexpr uint32_t kUdcStatusTooLow = 0x40;
// Relay status bits (ParID 395).
inline constexpr uint32_t kRelayStatusOn = 0x1;
inline constexpr uint32_t kRelayStatusReady = 0x2;

inline constexpr unsigned kUdcSamples = 16;

// The module record, one for all axes of the module.
struct UdcModule {
  uint8_t ready;       // DC bus ready (state 230 .. relay_off)
  uint8_t prev_ready;  // ready at the start of the current step
  uint8_t unused2[2];
  uint32_t state;         // `UdcState`
  uint32_t status;        // ParID 397
  uint32_t pwm_axes;      // bit n: PWM of axis n on outside simulation
  uint32_t relay_status;  // ParID 395
  float measured;         // V: power-stage input
  float measured_inv;     // 1/V: power-stage input
  float filtered;         // V
  float nominal;          // V, ParID 390 (module part)
  float detect_lower;     // V, ParID 300
  float powerfail_thr;    // V
  float ratio;            // minimum-to-nominal ratio
  float precharge_lower;  // V
  float large_dip_thr;    // V
  float dip_volt;         // V: compared at the last relay drop
  float chopper_volt;     // V
  float switch_on_default;  // V: ParID 345 default
  float chopper_band;       // V
  float inv_chopper_band;   // 1/V
  float chopper_band2;      // V
  uint32_t relay_on;
  int16_t step_counter;      // relay delay counter
  int16_t relay_delay_steps;
  float max_nominal;         // V
  float overvolt_thr;        // V: overvoltage detection threshold
  float slope;               // V/s, ParID 364
  float precharge_filtered;  // V
  float samples[kUdcSamples];
  uint8_t write_index, read_index, sample_count;
  uint8_t unused_ring;
  uint32_t status_bits;
  uint32_t too_low, too_high;
  int32_t stability_count;
  float slope_tolerance;
  int32_t start_wait;
  int16_t bleeder_step;
  uint16_t ignore_phase_failure;  // ParID 80
  uint32_t phase_monitoring;      // 1 = on
  uint32_t phase_failure_status;  // ParID 20
  uint16_t relay_feedback_parid;  // ParID 867
  uint8_t unused_fb[2];
  const uint8_t* relay_feedback;  // value of that ParID
  // Power-stage constants taken at the module start.
  uint32_t ps_flags;
  float scale;  // f: 1 for the fixed-value power stage
};
static_assert(offsetof(UdcModule, state) == 4);
static_assert(sizeof(UdcModule) % 4 == 0);
// The module record (`udc`).
UdcModule& udc_module();

// The per-axis DC-bus values.
struct UdcAxis {
  uint32_t mains_status;  // ParID 367
  float nominal;          // V, ParID 390
  float filter_time;      // s, ParID 299
  float filtered;         // V, ParID 302
  float voltage;          // V, ParID 298
  uint8_t ready, prev_ready;
  uint8_t unused22[2];
  float switch_on_thr;         // V, ParID 345
  float ratio;                 // ParID 1169
  uint32_t plim_mode;          // ParID 25
  uint32_t prev_mains_status;
  float voltage_inv;           // 1/V
  float recovery_level;        // V
  float powerfail_thr;         // V
  float speed_at_powerfail;    // rev/s
  uint8_t vctrl_triggered;     // set by the DC-bus voltage controller
  uint8_t unused57[3];
};
static_assert(sizeof(UdcAxis) == 60);

// Module and axis start, in this order for each axis.
void init_udc_mod_first();
void init_udc_ax_first();
// The supervision step of slow slots 1 and 9.
void udc_cycle();
// The per-cycle values of sub-cycles 3 and 7.
void udc_ax_timint();
// The simulation switch of the axis.
void udc_simu_on();
void udc_simu_off();
// The DC-bus errors of the axis, reported for controller error bits 0x2 and
// 0x4.
void udc_error_info();
// Controller state 5: 1 while the switch-on must wait for the bleeder test,
// then 0. `udc_ident_reset` restarts the test at a switch-on.
uint16_t udc_ident_wait();
void udc_ident_reset();
void relay_off();
void set_udc_detection(float lower_limit);
void udc_nominal_ax_init();
uint16_t bleeder_test_ignore();
// 0 on the module's first axis; 1 after error answer 74 on any other.
uint16_t check_glax_is_not_ax0();
// The axis' DC-bus voltage (V, ParID 298).
float udc_voltage();
// A test hook of the simulated power stage: its measured (and filtered)
// DC-bus voltage, V; 0 takes the measurement away again.
void udc_simu_measure(float volts);

std::span<const ParIdBinding> udc_bindings();

}  // namespace drv
