// Stand-in until "Drive firmware: braking through a mains failure, the
// induction stop, and the power meter" lands: nothing is measured.
#include "drive/control/power_meter.h"

namespace drv {

void init_pmet_first() {}

}  // namespace drv
