// Stand-in (not scheduled): nothing is set up; the U/f speed step does
// nothing.
#include "drive/control/uf_ctrl.h"

namespace drv {

void init_ufc_var() {}
void calc_speed_ufctrl() {}

}  // namespace drv
