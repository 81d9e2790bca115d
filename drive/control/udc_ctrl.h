// DC-bus voltage control, the undervoltage limiter, the chopper test and
// the bleeder outputs that the DC-bus supervision drives.
#pragma once

#include <cstdint>

namespace drv {

// The voltage controller of the axis: its start values, switch-off and the
// cycle step of sub-cycles 3 and 7 (run while its state is 1).
void udc_ctrl_start();
void udc_ctrl_off();
uint32_t udc_ctrl_state();
void udc_ctrl_cycle();
// The undervoltage limiter: switched on at a power failure; its current
// (A amplitude, the band of ParIDs 748/749), its state (3: the voltage has
// recovered) and its recovery voltage (V); re-initialised after a change of
// the nominal voltage or the limiter parameters.
void udc_limiter_on();
void udc_limiter_init();
float udc_limiter_current();
uint32_t udc_limiter_state();
float udc_limiter_recovery_volt();
// The chopper test of controller state 5: start (duration in drive cycles)
// and 1 while it runs.
void chopper_test_start(float duration);
uint16_t chopper_test_running();
// The bleeder: external output on and off and the selector set-up (with
// its temperature model, bleeder.cpp), and the flag that the bleeder saw
// current.
void bleeder_external_on();
void bleeder_external_off();
void bleeder_selector_init();
uint8_t bleeder_current_seen();
void bleeder_clear_current_seen();

}  // namespace drv
