// Stand-in until "Drive firmware: ParID table and message protocol, error
// FIFO, data-block transfer, simulated hardware identity": nothing is set up.
#include "drive/runtime/sim_hw.h"

namespace drv {

void lca_init() {}
void dcd_init() {}

}  // namespace drv
