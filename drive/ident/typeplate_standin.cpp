// Stand-in (Drive firmware: estimation routines, motor data from type-plate
// values, and the encoder correction table): the motor data are not
// calculated from the type plate, and its values keep no given-bits.
#include "drive/ident/pident.h"

namespace drv {

int32_t pimot_calc_init() {
  pident_not_supported();
  return 0;
}

void pimot_typeplate_clear_given() {}

}  // namespace drv
