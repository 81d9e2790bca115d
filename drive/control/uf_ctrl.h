// U/f control.
#pragma once

namespace drv {

// Start values of U/f control.
void init_ufc_var();

}  // namespace drv
