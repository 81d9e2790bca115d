// Stand-in until "Drive firmware: speed and current control": no current is
// controlled.
#include "drive/control/ireg.h"

namespace drv {

void init_ireg_var() {}
void init_ireg_first() {}
void ictrl_timint() {}
void ireg_ctrl_init() {}
void ictrl_swirq() {}

}  // namespace drv
