// The holding brake.
#pragma once

namespace drv {

// Start values of the brake of the axis.
void init_brake_ax_first();
// The brake task (every second cycle).
void brake_task();
// Engage the holding brake (controller off or in its error state).
void brake_on();

}  // namespace drv
