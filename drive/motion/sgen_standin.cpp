// Stand-in until "Drive firmware: jerk-limited profile and set value
// generator state machine": no movement is ever active.
#include "drive/motion/sgen.h"

namespace drv {

void sgen_cycle() {}
void init_sgen_first() {}

}  // namespace drv
