// Cyclic data configuration: the to-drive and from-drive cyclic ParID lists
// and the monitors of an axis.
#pragma once

namespace drv {

// Default lists and monitors of the axis.
void init_msg_first();

}  // namespace drv
