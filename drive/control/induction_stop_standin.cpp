// Stand-in (not scheduled): the simulated motor needs no electrical braking,
// so an induction stop completes at once without entering a braking mode.
#include "drive/control/induction_stop.h"

namespace drv {

void init_emergency_end(uint32_t) {}
void induction_stop_reset() {}
float induction_stop_dc_current() { return 0.0f; }
void short_circuit_brake() {}

}  // namespace drv
