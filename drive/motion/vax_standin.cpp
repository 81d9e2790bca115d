// Stand-in until "Drive firmware: virtual axis": the state function stays the
// empty hook.
#include "drive/motion/vax.h"

namespace drv {

void init_vax1_first() {}

}  // namespace drv
