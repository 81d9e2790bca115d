// The holding brake of an axis and its test.
//
// The brake is driven through one output of the (simulated) power stage;
// in simulation its rated torque becomes static friction of the load
// model while it holds. The brake task (every second drive cycle) follows
// the output's feedback, delays the released and engaged states by the
// brake's own delays (ParIDs 45, 44), supervises the output against its
// feedback and runs the brake test: with the brake closed a test torque is
// ramped up, held and ramped down while the axis must not move. A position
// monitor watches the closed brake. Torques are in Nm, times in s; delay
// counters count brake-task calls.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

// Drive errors and warnings of the brake.
inline constexpr uint16_t kErrBrakeReleaseCurrent = 6026;  // "Holding brake: Stator current limit exceeded during release"
inline constexpr uint16_t kErrBrakeManual = 6027;          // "Holding brake: Manual operation not permitted"
inline constexpr uint16_t kErrBrakeOutputOff = 6029;       // "Holding brake: Control signal on and output status off "
inline constexpr uint16_t kErrBrakeNotConfigured = 6030;   // "Holding brake: Brake output is active, but no brake entered in motor data"
inline constexpr uint16_t kErrBrakeOutputOn = 6047;        // "Holding brake: Control signal off and output status on "
inline constexpr uint16_t kErrBrakeMoved = 6048;           // "Motor holding brake movement monitor: Position error too large"
inline constexpr uint16_t kErrBrakeTestActive = 6068;      // "Parameter cannot be written while a brake test is active"
inline constexpr uint16_t kWarnBrakeTestLimited = 38003;   // "Motor holding brake: Test torque was limited"
inline constexpr uint16_t kWarnBrakeTestTooLow = 38004;    // "Motor holding brake: Test torque less than load torque"

// Mode bits (ParID 90).
inline constexpr uint32_t kBrakeModeSwitch = 0x1;       // the controller switches the brake
inline constexpr uint32_t kBrakeModeManualOn = 0x2;     // manual commands while the controller is on
inline constexpr uint32_t kBrakeModeNoFeedback = 0x4;   // feedback = the commanded state
inline constexpr uint32_t kBrakeModeNoMonitor = 0x8;    // no position monitoring of the closed brake
inline constexpr uint32_t kBrakeModeTestAtOff = 0x10;   // test at every engagement before a switch-off
inline constexpr uint32_t kBrakeModeHold = 0x20;        // hold a slipping brake with the controller
inline constexpr uint32_t kBrakeModeTestAtOn = 0x80;    // test at every switch-on
inline constexpr uint32_t kBrakeModeRefused = 0x100;
inline constexpr uint32_t kBrakeModeRotating = 0x200;   // rotating test current
inline constexpr uint32_t kBrakeModeMax = 1023;

// Commands (ParID 86).
inline constexpr uint16_t kBrakeCmdTest = 1;
inline constexpr uint16_t kBrakeCmdEngage = 258;
inline constexpr uint16_t kBrakeCmdRelease = 259;

// Status bits (ParID 8).
inline constexpr uint32_t kBrakeStatusReleased = 0x1;    // commanded released
inline constexpr uint32_t kBrakeStatusCurrent = 0x2;     // current flowing
inline constexpr uint32_t kBrakeStatusDelayDone = 0x4;   // release delay elapsed
inline constexpr uint32_t kBrakeStatusTesting = 0x8;
inline constexpr uint32_t kBrakeStatusTestFailed = 0x10;

// Test steps.
inline constexpr int32_t kBrakeTestNone = 0;
inline constexpr int32_t kBrakeTestRequested = 1;
inline constexpr int32_t kBrakeTestStart = 2;
inline constexpr int32_t kBrakeTestRampUp = 3;
inline constexpr int32_t kBrakeTestHold = 4;
inline constexpr int32_t kBrakeTestRampDown = 5;
inline constexpr int32_t kBrakeTestEvaluate = 6;

// The electrical state while the brake carries current.
inline constexpr int32_t kBrakeElecCurrent = 2;

struct BrakeRecord {
  int8_t output;             // commanded output: 1 released, 0 engaged
  uint8_t released;          // kBrakeStatusDelayDone after the release delay, 0 after the engaging delay
  uint8_t result;            // test result bits: kBrakeStatusTesting, kBrakeStatusTestFailed
  uint8_t unused3;
  int32_t elec_state;        // ParID 287
  int32_t cmd_elec_state;    // what the output should show
  uint32_t status;           // ParID 8
  uint32_t mode;             // ParID 90 (u16 value)
  float test_torque;         // Nm, ParID 14 (0: the brake's rated torque)
  float pos_err_limit;       // ParID 15, in the speed encoder's revolutions
  float max_pos_err;         // ParID 323
  float slew_rate;           // Nm/s, ParID 1269
  int32_t mismatch;          // commanded output and feedback differ
  int32_t mismatch_count;
  int32_t mismatch_error;    // error bit 0x80000 entered
  int32_t engage_count;      // brake-task calls left of the engaging delay
  int32_t release_count;     // and of the release delay
  int32_t test_count;        // calls of the present test step
  int32_t test_calls;        // calls of the hold step
  int32_t test_step;         // kBrakeTest*
  float torque_sum;          // Nm: motor torque summed over the hold step
  float test_torque_used;    // Nm, ParID 1268 (signed: against the holding torque)
  float torque_set;          // Nm: the test's torque set value
  float isq_set;             // A: the test's current set values
  float isd_set;
  float filter_time;         // s, ParID 211
  int32_t filter_count;      // brake-task calls of the mismatch filter
  float test_duration;       // s, ParID 1266
  int32_t base_int;          // baseline position of the monitor (speed encoder)
  float base_frac;
  uint8_t monitor_scheduled;
  uint8_t monitor_armed;
  uint8_t error_reported;
  uint8_t unused_mon;
  int16_t base_ref_count;    // the encoder's reference-mark counter at the baseline
  int16_t ref_count;         // and at the last monitor call
  float angle_step;          // rad per hold call with the rotating test current
  float torque_at_close;     // Nm, ParID 1267
  float ramp_step;           // Nm per call, signed
  float ramp_len;            // calls of a ramp
  float angle_counter;       // hold calls of the rotating test current
};
static_assert(sizeof(BrakeRecord) == 136);

// Start values of the brake of the axis.
void init_brake_ax_first();
// The brake task (every second cycle).
void brake_task();
// Engage the holding brake (controller off or in its error state).
void brake_on();
// Release the holding brake (switch-on sequence).
void brake_off();
// The output itself, engaged and released.
void lca_brake_on();
void lca_brake_off();
// 1 while the brake is still releasing / engaging, then 0.
uint16_t wait_brake_off();
uint16_t wait_brake_on();
// Non-zero when a brake test is to run: at switch-on, and after the brake
// has engaged.
uint16_t brake_test_torque_mode_ctrl_on();
uint16_t brake_test_torque_mode();
// The brake test's current set values: 1 while the test goes on.
uint16_t brake_test_set_isdq();
// Into simulation: the brake engages and holds the simulated load.
void brake_simu_on();
// The commanded electrical state after a change of the motor data.
void brake_circuit_sim_mod();
// The output register bit from the module's output image.
void brake_output_refresh();
// The position monitor of the closed brake (while it is scheduled).
void brake_test_stop_monitor();
bool brake_monitor_scheduled();
// Arming of the monitor, and the baseline taken when mode bit 0x20 holds.
void brake_test_stop_init();
void brake_test_stop_init_autostart();
// The report of controller error bit 0x80000.
void brake_error_info();
// A brake is configured when its rated current (ParID 42) is not 0.
bool brake_is_configured();

std::span<const ParIdBinding> brake_bindings();

}  // namespace drv
