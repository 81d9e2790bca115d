// Motor data of an axis.
#pragma once

namespace drv {

// Module-wide motor data defaults.
void init_motor_mod_first();
// Motor data defaults of the axis.
void init_motor_first();

}  // namespace drv
