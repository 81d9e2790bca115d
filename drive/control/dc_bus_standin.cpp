// Stand-in until "Drive firmware: load simulation and DC bus": the DC bus is
// not modelled.
#include "drive/control/dc_bus.h"

namespace drv {

void init_udc_mod_first() {}
void init_udc_ax_first() {}
void udc_cycle() {}
void udc_ax_timint() {}

}  // namespace drv
