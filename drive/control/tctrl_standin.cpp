// Stand-in (not scheduled): there is no torque control mode; its start
// values are not needed.
#include "drive/control/torque.h"

namespace drv {

void init_tctrl_first() {}

}  // namespace drv
