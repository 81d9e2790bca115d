// Stand-in until "Complete simulation: torque path and brake, the closed loop
// end to end, and the axis benchmark": the brake is not modelled; it
// releases and engages at once and is never tested.
#include "drive/control/brake.h"

namespace drv {

void init_brake_ax_first() {}
void brake_task() {}
void brake_on() {}
void brake_off() {}
uint16_t wait_brake_off() { return 0; }
uint16_t wait_brake_on() { return 0; }
uint16_t brake_test_torque_mode_ctrl_on() { return 0; }
uint16_t brake_test_torque_mode() { return 0; }
uint16_t brake_test_set_isdq() { return 0; }

}  // namespace drv
