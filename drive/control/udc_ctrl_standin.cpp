// Stand-in until "Drive firmware: braking through a mains failure, the
// induction stop, and the power meter" lands: there is no DC-bus voltage
// controller, no undervoltage limiter and no chopper test. The controller
// stays off, the limiter leaves the q current free and never triggers, the
// chopper test is over at once and the bleeder has seen no current. The
// bleeder's temperature model and selection are in bleeder.cpp.
#include "drive/control/udc_ctrl.h"

#include <cfloat>

namespace drv {

void udc_ctrl_start() {}
void udc_ctrl_off() {}
uint32_t udc_ctrl_state() { return 0; }
void udc_ctrl_cycle() {}
void udc_limiter_on() {}
void udc_limiter_init() {}
float udc_limiter_current() { return FLT_MAX; }
uint32_t udc_limiter_state() { return 0; }
float udc_limiter_recovery_volt() { return FLT_MAX; }
void chopper_test_start(float) {}
uint16_t chopper_test_running() { return 0; }
uint8_t bleeder_current_seen() { return 0; }
void bleeder_clear_current_seen() {}

}  // namespace drv
