// The drive trace of an axis.
#pragma once

namespace drv {

// Start values of the drive trace; its state function stays the empty hook.
void init_trac_first();

}  // namespace drv
