// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": nothing is set up.
#include "drive/runtime/service_par.h"

namespace drv {

void init_pmod_first() {}

}  // namespace drv
