// The feed-forward functions that the position controller calls while torque
// feed forward is enabled (controller mode bit 0x20).
#pragma once

#include "drive/motion/pctrl.h"

namespace drv {

// The standard functions that the position controller's start-up installs.
void lreg_ffctrl_standard(float* v_ff, PosPair* p2, PosPair* p1);
void lreg_ffctrl_fric_standard();

}  // namespace drv
