// The virtual axis of a drive; its state function is word 0 of the axis
// record.
#pragma once

namespace drv {

// Start values of the virtual axis.
void init_vax1_first();

}  // namespace drv
