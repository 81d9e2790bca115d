// Stand-in until "Complete simulation: torque path and brake, the closed loop
// end to end, and the axis benchmark": no torque is limited or controlled;
// the motor torque is linear in the q current.
#include "drive/control/torque.h"

#include "drive/runtime/drv_axis.h"

namespace drv {

void init_tctrl_first() {}
void init_tlim_first() {}
float tctrans_trq(float isq) { return isq * glax->ctrl.torque_const; }

}  // namespace drv
