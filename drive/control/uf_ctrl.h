// U/f control.
#pragma once

namespace drv {

// Start values of U/f control.
void init_ufc_var();
// The speed step of the U/f structure.
void calc_speed_ufctrl();
// The U/f characteristic voltage (V amplitude) at an electrical frequency.
float ufctrl_char(float f);

}  // namespace drv
