// The speed controller.
#pragma once

namespace drv {

// Start values of the speed controller.
void init_sctrl_first();
// Angle and speed from the speed encoder.
void get_enc_speed();
// The speed controller step (installed in the axis' speed-controller hook).
void ctrl_speed();
// Switch the speed controller on (at controller switch-on) and off.
void sctrl_on();
void sctrl_off();

}  // namespace drv
