// Stand-in until "Complete simulation: torque path and brake, the closed
// loop end to end, and the axis benchmark": no feed forward; the speed part
// leaves the speed feed forward as it is, the torque part gives zero current.
#include "drive/motion/pctrl_ff.h"

#include "drive/runtime/parid_tab.h"
#include "parid/catalogue.h"

namespace drv {

void lreg_ffctrl_standard(float*, PosPair*, PosPair*) {}

void lreg_ffctrl_fric_standard() { parid_put_row_f32(parid::id::ff_set_stator_current, 0.0f); }

}  // namespace drv
