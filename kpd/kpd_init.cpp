// The start values of a drive-over-I/O node's position loop and drive
// output. (The position-loop hooks are kpd_ctrl_state.cpp's, the
// middle-rate task kpd_ctrl_error.cpp's.)
#include "kpd/kpd_init.h"

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"

namespace drv {

void kpd_init_lreg_first(KpdNodeCom* com) {
  glax->pctrl.state = kPctrlOff;
  kpd_init_drive_out(com);
  // The limit and reference switches and the drive's input as they are
  // now, and the drive ready until an error says otherwise.
  read_dig_input(com);
  glax->sgen.drive_ready = kDriveReady;
}

void kpd_lreg_none(KpdNodeCom*) {}

}  // namespace drv
