// Stand-in for the autotuning's runs: `pitune` until "Autotuning (3 of 4):
// tuning runs of the speed and position controllers, loop tests, load and
// inertia, and torque statistics" (no tuning run is available: every start
// of modes 30, 60 and 70 answers 7100).
#include "drive/ident/pident.h"

namespace drv {

int32_t pitune(uint32_t) {
  pident_not_supported();
  return 0;
}

}  // namespace drv
