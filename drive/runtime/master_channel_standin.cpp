// Stand-in (not scheduled): no master channel is set up.
#include "drive/runtime/master_channel.h"

namespace drv {

void init_target_first() {}

}  // namespace drv
