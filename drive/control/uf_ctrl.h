// U/f control.
#pragma once

namespace drv {

// Start values of U/f control.
void init_ufc_var();
// The speed step of the U/f structure.
void calc_speed_ufctrl();

}  // namespace drv
