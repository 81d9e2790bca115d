// Stand-in (not scheduled): the simulated motor's commutation offset is known,
// so phasing completes at once and never runs.
#include "drive/control/motor/phasing.h"

namespace drv {

uint32_t phasing_active() { return 0; }
void phasing_init() {}
uint16_t phasing_wait_ok() { return 0; }
uint16_t phasing_commut_offset_ok() { return 0; }

}  // namespace drv
