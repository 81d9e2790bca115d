// Stand-in until "Drive firmware: encoder interfaces and actual position": no
// position is accumulated.
#include "drive/motion/act_pos.h"

namespace drv {

void cyclic_low_prio_input() {}

}  // namespace drv
