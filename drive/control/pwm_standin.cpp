// Stand-in until "Drive firmware: motor data and PWM": nothing is set up;
// switching on and off only writes the axis' PWM code into the enable
// register of the simulated power stage.
#include "drive/control/pwm.h"

#include "drive/control/ctrl_state.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

void init_pwm_var() {}
void pwm_on() { simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_on_code; }
void pwm_off() { simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_off_code; }

}  // namespace drv
