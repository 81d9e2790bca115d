// Encoder interfaces of an axis.
#pragma once

namespace drv {

// Runs the read function of the position-loop encoder's interface
// (sub-cycle 5).
void enc_pos_loop_read();

}  // namespace drv
