// The set value generator of the real axis.
#pragma once

namespace drv {

// One cycle of the set value generator of the current axis.
void sgen_cycle();
// Start values of the set value generator.
void init_sgen_first();

}  // namespace drv
