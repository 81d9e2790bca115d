// Master channels and network receive interpolation of an axis.
#pragma once

namespace drv {

// Start values of the master channels of the axis.
void init_target_first();

}  // namespace drv
