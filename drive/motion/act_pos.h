// The actual position of an axis in units.
#pragma once

namespace drv {

// Accumulates the position-encoder inputs of the current axis.
void cyclic_low_prio_input();

}  // namespace drv
