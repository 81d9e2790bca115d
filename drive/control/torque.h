// The torque limiter and torque control.
#pragma once

namespace drv {

// Start values of torque control.
void init_tctrl_first();
// Start values of the torque limiter.
void init_tlim_first();
// The motor torque (Nm) of a q current (A amplitude).
float tctrans_trq(float isq);

}  // namespace drv
