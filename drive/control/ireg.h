// The current controller and the current-loop sequence.
#pragma once

namespace drv {

// Start values of the current loop.
void init_ireg_var();
// Current-loop set-up of the axis.
void init_ireg_first();
// The current-loop step after every sub-cycle.
void ictrl_timint();
// Current-loop start of a switch-on.
void ireg_ctrl_init();
// The current loop's part of the once-per-cycle controller task.
void ictrl_swirq();
// Switches the controller off once the current loop has brought the
// currents down.
void ctrl_state_delay_off();

}  // namespace drv
