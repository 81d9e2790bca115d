// The holding brake.
#pragma once

#include <cstdint>

namespace drv {

// Start values of the brake of the axis.
void init_brake_ax_first();
// The brake task (every second cycle).
void brake_task();
// Engage the holding brake (controller off or in its error state).
void brake_on();
// Release the holding brake (switch-on sequence).
void brake_off();
// 1 while the brake is still releasing / engaging, then 0.
uint16_t wait_brake_off();
uint16_t wait_brake_on();
// Non-zero when a brake test is to run: at switch-on, and after the brake
// has engaged.
uint16_t brake_test_torque_mode_ctrl_on();
uint16_t brake_test_torque_mode();
// The brake test's current set values: 1 while the test goes on.
uint16_t brake_test_set_isdq();

}  // namespace drv
