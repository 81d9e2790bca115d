// The power meter.
#pragma once

namespace drv {

// Start values of the power meter.
void init_pmet_first();

}  // namespace drv
