// Stand-in (not scheduled): there is no flux control and no field weakening.
// The d-current set value (ParID 222) holds the value it has (0 from
// switch-on), the flux counts as built up at once, and the rotor-flux angle
// of an induction motor turns without slip. Nothing depends on the DC-bus
// voltage, and there are no maximum-torque-per-current tables.
#include "drive/control/flux.h"

namespace drv {

void freg_init_state() {}
uint16_t wait_flux_ok() { return 0; }
float flux_slip_frequency() { return 0.0f; }
void fwctrl_sm_udc_init() {}
void mtpc_udc_init() {}

}  // namespace drv
