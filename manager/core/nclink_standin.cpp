// Stand-in of the NC-test service of axes (see nclink_standin.h).
#include "nclink_standin.h"

namespace man {

void exec_ax_cmd(NcTestLinkCtrl* /*ctrl*/) {}
void exec_ax_cmd_during_BasisInit(NcTestLinkCtrl* /*ctrl*/) {}

}  // namespace man
