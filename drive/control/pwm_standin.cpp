// Stand-in until "Drive firmware: motor data and PWM": nothing is set up.
#include "drive/control/pwm.h"

namespace drv {

void init_pwm_var() {}

}  // namespace drv
