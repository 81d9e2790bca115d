// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": the list is empty,
// so nothing runs.
#include "drive/runtime/fb/cycfct_list.h"

namespace drv {

void execute_cycfctlist() {}

}  // namespace drv
