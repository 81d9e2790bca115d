// Stand-in (not scheduled): no temperature is modelled.
#include "drive/control/temp_model.h"

namespace drv {

// The functions here have empty bodies: a call returns at once and changes no state, and
// temp_motor_simu_onoff ignores its argument, so callers need no special case.
void init_temp_ax_first() {}
void temp_inv_load_udc_init() {}
void temp_motor_simu_onoff(uint32_t) {}
void temp_cycle_0() {}
void temp_cycle_1() {}
void temp_cycle_2() {}
void temp_cycle_3() {}
void temp_cycle_4() {}
void temp_cycle_5() {}
void temp_cycle_6() {}
void temp_cycle_7() {}
void temp_cycle_8() {}
void temp_cycle_9() {}
void temp_cycle_10() {}
void temp_cycle_11() {}
void temp_cycle_12() {}
void temp_cycle_13() {}
void temp_cycle_14() {}
void temp_cycle_15() {}

}  // namespace drv
