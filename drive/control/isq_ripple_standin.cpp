// Stand-in (Drive firmware: torque-ripple identification and compensation):
// the ripple measurement is not available.
#include "drive/control/isq_ripple.h"

#include "drive/ident/pident.h"

namespace drv {

int32_t picc_init() {
  pident_not_supported();
  return 0;
}

}  // namespace drv
