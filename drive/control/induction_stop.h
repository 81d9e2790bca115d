// Induction stop: braking the motor electrically (DC braking, short-circuit
// braking, braking at the current limit) when a movement has to end without
// position or speed control.
#pragma once

#include <cstdint>

namespace drv {

// Chooses and starts the braking method of `type`.
void init_emergency_end(uint32_t type);
// Resets the working values of the induction stop (at switch-on).
void induction_stop_reset();
// The DC braking current (A amplitude) of braking mode 101.
float induction_stop_dc_current();
// The current-loop step of short-circuit braking (mode 102).
void short_circuit_brake();

}  // namespace drv
