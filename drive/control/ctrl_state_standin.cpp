// Stand-in until "Drive firmware: controller states, error responses and
// current references": the controller stays off; init_ctrl_var only installs
// the speed controller step.
#include "drive/control/ctrl_state.h"
#include "drive/control/sctrl.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

void init_ctrl_var() { glax->sched.speed_ctrl = &ctrl_speed; }
void ctrl_cycle_low() {}
void ctrl_task_middle() {}
void ctrl_task_low() {}
void ref_gen() {}

}  // namespace drv
