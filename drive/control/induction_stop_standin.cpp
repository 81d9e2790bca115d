// Stand-in until "Drive firmware: braking through a mains failure, the
// induction stop, and the power meter" lands: the simulated motor needs no
// electrical braking, so an induction stop completes at once without
// entering a braking mode.
#include "drive/control/induction_stop.h"

namespace drv {

void init_emergency_end(uint32_t) {}
void induction_stop_reset() {}
float induction_stop_dc_current() { return 0.0f; }
void short_circuit_brake() {}

}  // namespace drv
