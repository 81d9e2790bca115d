// Phasing: the commutation offset of a synchronous motor.
#pragma once

#include <cstdint>

namespace drv {

// 1 while phasing runs; the current references then follow its angle.
uint32_t phasing_active();
// Start phasing at switch-on, and wait for it: 1 while it runs, then 0.
void phasing_init();
uint16_t phasing_wait_ok();
// The commutation-offset check before a switch-on: 0 when it passes, else
// the error has been answered.
uint16_t phasing_commut_offset_ok();

// The identification's phasing run (mode 10, sub-modes 30..34): 1 when it
// is under way, 0 when refused after the error answer.
int32_t piphasing_init();
// The phasing mode (0..4) of the next phasing run.
void piphasing_mode_config(uint32_t mode);

}  // namespace drv
