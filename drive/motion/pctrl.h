// The position controller and the PLC simulation mode.
#pragma once

#include <cstdint>

namespace drv {

// One cycle of the position controller of the current axis.
void pctrl_cycle();
// The position step of PLC simulation mode.
void pctrl_simulation_cycle();
// Start values of the position controller.
void init_lreg_first();
// Mode 1 puts the axis into PLC simulation mode, any other mode out of it.
void init_plc_simulation_mode(uint32_t mode);

}  // namespace drv
