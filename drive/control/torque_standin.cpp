// Stand-in until "Complete simulation: torque path and brake, the closed loop
// end to end, and the axis benchmark": no torque is limited or controlled.
#include "drive/control/torque.h"

namespace drv {

void init_tctrl_first() {}
void init_tlim_first() {}

}  // namespace drv
