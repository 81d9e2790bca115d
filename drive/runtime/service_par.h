// The drive's service ParIDs and background memory requests: what the axis
// initialisation sets up of them.
#pragma once

namespace drv {

// Start values of the parameter module of the axis.
void init_pmod_first();

}  // namespace drv
