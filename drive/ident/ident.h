// Parameter identification, autotuning and the signal generator.
#pragma once

namespace drv {

// Start values of the signal generator.
void init_signalgen();
// Start values of the identification.
void init_pident_first();

}  // namespace drv
