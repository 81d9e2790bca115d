// Stand-in (Drive firmware: phasing of a synchronous motor): the simulated
// motor's commutation offset is known, so phasing completes at once and
// never runs; the identification's phasing run is not available.
#include "drive/control/motor/phasing.h"

#include "drive/ident/pident.h"

namespace drv {

uint32_t phasing_active() { return 0; }
void phasing_init() {}
uint16_t phasing_wait_ok() { return 0; }
uint16_t phasing_commut_offset_ok() { return 0; }

int32_t piphasing_init() {
  pident_not_supported();
  return 0;
}
void piphasing_mode_config(uint32_t) {}

}  // namespace drv
