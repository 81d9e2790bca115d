// Stand-in (not scheduled): nothing is identified or tuned.
#include "drive/ident/ident.h"

namespace drv {

void init_signalgen() {}
void init_pident_first() {}

}  // namespace drv
