// PWM, modulation and the simulated power-stage registers.
#pragma once

namespace drv {

// Start values of the PWM.
void init_pwm_var();

}  // namespace drv
