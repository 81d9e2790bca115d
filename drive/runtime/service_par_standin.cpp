// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": of the parameter
// module's start values only the error FIFO of the axis is set up (its two
// status bits, announced in the axis' error status word).
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/service_par.h"

namespace drv {

void init_pmod_first() {
  init_error_fifo(&glax->msgs.error_fifo, kErrorPendingMask, kWarningPendingMask,
                  &glax->msgs.error_status_word);
}

}  // namespace drv
