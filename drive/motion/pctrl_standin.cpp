// Stand-in until "Drive firmware: position controller and its parameters":
// PLC simulation mode only sets the axis' flag; no position is controlled or
// simulated.
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

void pctrl_cycle() {}
void pctrl_simulation_cycle() {}
void init_lreg_first() {}
void init_plc_simulation_mode(uint32_t mode) { glax->sched.plc_simulation = mode == 1 ? 1 : 0; }

}  // namespace drv
