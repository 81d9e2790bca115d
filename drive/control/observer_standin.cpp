// Stand-in (not scheduled): no observer is set up.
#include "drive/control/observer.h"

namespace drv {

void init_slfoc_first() {}

}  // namespace drv
