// Stand-in (Drive firmware: flux control and field weakening, and maximum
// torque per current): maximum torque per current is not built yet. It is
// never active, so field-weakening mode 6 is refused and the reference
// generator leaves its set currents as they are; a DC-bus change starts no
// table computation.
#include "drive/control/flux.h"

namespace drv {

bool mtpc_active() { return false; }
void mtpc_udc_init() {}

}  // namespace drv
