// Stand-in until "Drive firmware: motor data and PWM": no motor data are set
// up.
#include "drive/control/motor/motor_data.h"

namespace drv {

void init_motor_mod_first() {}
void init_motor_first() {}

}  // namespace drv
