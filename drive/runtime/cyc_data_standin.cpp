// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": the lists stay
// empty.
#include "drive/runtime/cyc_data.h"

namespace drv {

void init_msg_first() {}

}  // namespace drv
