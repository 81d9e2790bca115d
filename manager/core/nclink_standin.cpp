// Stand-in of the NC-test exclusive mode with copy (see nclink_standin.h).
#include "nclink_standin.h"

namespace man {

bool exec_ax_switch_with_copy(NcTestLinkCtrl* /*ctrl*/) { return false; }
void exec_ax_switch_on_with_copy_during_BasisInit(NcTestLinkCtrl* /*ctrl*/) {}

}  // namespace man
