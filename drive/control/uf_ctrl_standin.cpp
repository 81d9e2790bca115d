// Stand-in (not scheduled): nothing is set up.
#include "drive/control/uf_ctrl.h"

namespace drv {

void init_ufc_var() {}

}  // namespace drv
