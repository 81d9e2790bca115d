// Stand-in for the autotuning: `pitune` until "Autotuning (3 of 4): tuning
// runs of the speed and position controllers, loop tests, load and inertia,
// and torque statistics" (no tuning run is available), `init_tune_first`
// until "Autotuning (1 of 4): tuning parameters, sub-modes, saved controller
// parameters, excitation and recording" (the tuning parameters have no
// start values of their own).
#include "drive/ident/pident.h"

namespace drv {

int32_t pitune(uint32_t) {
  pident_not_supported();
  return 0;
}

void init_tune_first() {}

}  // namespace drv
