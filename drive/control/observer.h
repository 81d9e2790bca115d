// Position and flux observers for encoderless control.
#pragma once

namespace drv {

// Start values of the observers; their step stays the empty hook.
void init_slfoc_first();

}  // namespace drv
