// Stand-in until "NC-test link: an outside test tool takes over axes and
// commands NC objects" lands in full: the NC-test tool's service of axes and
// virtual axes (exclusive mode and their NC actions). The link, its scan and
// the service of module and trace objects are in nclink.h; an axis's
// request is left as it is.
#pragma once

#include "nclink.h"

namespace man {

void exec_ax_cmd(NcTestLinkCtrl* ctrl);
void exec_ax_cmd_during_BasisInit(NcTestLinkCtrl* ctrl);

}  // namespace man
