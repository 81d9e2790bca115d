// Stand-in (not scheduled): the trace stays idle.
#include "drive/runtime/drv_trace.h"

namespace drv {

void init_trac_first() {}

}  // namespace drv
