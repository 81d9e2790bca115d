// Stand-in for the controller-state start values of the drive-over-I/O
// position loop, replaced by "Drive-over-I/O drives (4 of 5): controller
// states and position loop, simulated I/O modules, and a servo and a stepper
// axis moving end to end". Until then the start values are the drive
// output's. (The position-loop hooks are kpd_ctrl_state.cpp's, the
// middle-rate task kpd_ctrl_error.cpp's.)
#include "kpd/kpd_init.h"

#include "drive/runtime/drv_axis.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"

namespace drv {

void kpd_init_lreg_first(KpdNodeCom* com) { kpd_init_drive_out(com); }

void kpd_lreg_none(KpdNodeCom*) {}

}  // namespace drv
