// Stand-in for the per-axis steps that the later parts of the drive-over-I/O
// build fill: the controller-state start values, the rest of the
// controller's middle-rate task are replaced by
// "Drive-over-I/O drives (4 of 5): controller states and position loop,
// simulated I/O modules, and a servo and a stepper axis moving end to end".
// Until then the start values are the drive output's, the middle-rate task
// reports the encoders' errors (the position-loop hooks are kpd_ctrl_state.cpp's).
#include "kpd/kpd_init.h"

#include "drive/runtime/drv_axis.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"

namespace drv {

void kpd_init_lreg_first(KpdNodeCom* com) { kpd_init_drive_out(com); }

void ctrl_task_middle() { kpd_report_encoder_errors(); }

void kpd_lreg_none(KpdNodeCom*) {}

}  // namespace drv
