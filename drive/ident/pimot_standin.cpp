// Stand-in (Motor identification (1 of 2): the measurement sequence, stator
// resistance and time constant, voltage limit and inverter characteristic):
// the motor identification, the motor data check and the inverter
// characteristic are not available.
#include "drive/ident/pident.h"

namespace drv {

int32_t pimot_init() {
  pident_not_supported();
  return 0;
}

int32_t pimot_data_check_init() {
  pident_not_supported();
  return 0;
}

int32_t piinvcl_init() {
  pident_not_supported();
  return 0;
}

}  // namespace drv
