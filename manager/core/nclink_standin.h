// Stand-in until "NC-test link: an outside test tool takes over axes and
// commands NC objects" lands in full: the exclusive mode with a copy of the
// axis structure. Its switch requests are not served: the service ends
// there and the request stays. The link, its scan, the exclusive mode
// without copy and the NC actions are in nclink.h.
#pragma once

#include "nclink.h"

namespace man {

// The switch on or off with copy; false: the service ends here.
bool exec_ax_switch_with_copy(NcTestLinkCtrl* ctrl);
// The switch-on with copy before the operating state.
void exec_ax_switch_on_with_copy_during_BasisInit(NcTestLinkCtrl* ctrl);

}  // namespace man
