// Stand-in until "Drive firmware: speed and current control": no current is
// controlled; a delayed switch-off switches the controller off at once.
#include "drive/control/ireg.h"

#include "drive/control/ctrl_state.h"

namespace drv {

void init_ireg_var() {}
void init_ireg_first() {}
void ictrl_timint() {}
void ireg_ctrl_init() {}
void ictrl_swirq() {}
void ctrl_state_delay_off() { ctrl_state_off(); }

}  // namespace drv
