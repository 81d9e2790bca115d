// The simulated drive's hardware identity and support routines: what the
// axis initialisation sets up of them.
#pragma once

namespace drv {

// Simulated controller board of the axis.
void lca_init();
// Simulated power stage of the axis.
void dcd_init();

}  // namespace drv
