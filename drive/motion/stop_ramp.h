// Stop ramps and emergency stops: the stops that the error responses of the
// controller and the position controller start, and the ramps the position
// controller steps.
#pragma once

#include <cstdint>

namespace drv {

// Starts a stop with `ramp_code`; a switch-off flag of 1 switches the
// controller off once the axis stands still.
void init_emergency_stop(uint32_t ramp_code, uint32_t switch_off);
// Starts a speed ramp with `ramp_code` (or the error state for its code).
void init_emergency_ramp(uint32_t ramp_code);
// One cycle of a stop in PLC simulation mode.
void simulation_emergency_ramp();
// One cycle of the take-over ramp after a switch-on.
void stop_ctrl_on();

// What the stand-in of the stop ramps keeps per axis (see
// stop_ramp_standin.cpp): the stops asked of it and their last arguments,
// and the standstill flag of a stop.
struct StopRampStandin {
  uint32_t stop_requests;
  uint32_t stop_code;
  uint32_t stop_switch_off;
  uint32_t ramp_requests;
  uint32_t ramp_code;
  uint8_t standstill;
  uint8_t unused21[3];
};

}  // namespace drv
