// Stand-in (not scheduled): nothing is measured.
#include "drive/control/power_meter.h"

namespace drv {

void init_pmet_first() {}

}  // namespace drv
