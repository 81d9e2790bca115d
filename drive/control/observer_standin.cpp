// Stand-in until "Drive firmware: position observers for encoderless
// control, and U/f control" lands: no observer is set up.
#include "drive/control/observer.h"

namespace drv {

void init_slfoc_first() {}

}  // namespace drv
