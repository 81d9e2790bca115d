// Stand-in until "Complete simulation: torque path and brake, the closed loop
// end to end, and the axis benchmark": the brake is not modelled.
#include "drive/control/brake.h"

namespace drv {

void init_brake_ax_first() {}
void brake_task() {}
void brake_on() {}

}  // namespace drv
