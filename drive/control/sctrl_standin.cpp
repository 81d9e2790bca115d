// Stand-in until "Drive firmware: speed and current control": no speed is
// computed or controlled.
#include "drive/control/sctrl.h"

namespace drv {

void init_sctrl_first() {}
void get_enc_speed() {}
void ctrl_speed() {}
void sctrl_on() {}
void sctrl_off() {}

}  // namespace drv
