// Stand-in until "Drive firmware: position observers for encoderless
// control, and U/f control" lands: nothing is set up and the characteristic
// gives no voltage.
#include "drive/control/uf_ctrl.h"

namespace drv {

void init_ufc_var() {}
float ufctrl_char(float) { return 0.0f; }

}  // namespace drv
