// Simulation mode of a drive-over-I/O axis (ParID 110): the drive output
// moves encoder 1 instead of the drive, the stepper's output state is kept
// aside until the mode ends, and the encoder checks are suspended.
// ctrl_init_sim_on, ctrl_init_sim_off and ctrl_enc_chk (declared in
// drive/control/ctrl_state.h) are kpd_sim_switch.cpp's.
#pragma once

#include <cstdint>

namespace drv {

// ParID 110 with a command the caller has checked: 1 and 2 store the
// command and switch simulation mode on for good; 258 switches it on and
// 259 off unless a command 1 or 2 is stored.
void kpd_sim_command(uint16_t command);

}  // namespace drv
