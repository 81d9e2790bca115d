// Flux control and field weakening: the d-current set value of vector
// control (ParID 222) and, for an induction motor, the slip frequency of the
// rotor-flux angle.
#pragma once

#include <cstdint>

namespace drv {

// The flux state at switch-on.
void freg_init_state();
// Flux build-up of an induction motor at switch-on: 1 while it goes on,
// then 0.
uint16_t wait_flux_ok();
// The slip frequency (rad/s) of the rotor-flux angle of an induction motor.
float flux_slip_frequency();
// After a new DC-bus nominal voltage: the field weakening of a synchronous
// motor and the maximum-torque-per-current tables.
void fwctrl_sm_udc_init();
void mtpc_udc_init();

}  // namespace drv
