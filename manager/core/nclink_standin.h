// Stand-in until "NC-test link: an outside test tool takes over axes and
// commands NC objects" lands in full: the service of the NC-test tool's
// requests. The link itself (nclink.h) is initialised and published; its
// scan and its commands are not served yet; the command reset and test of a
// module are in nclink.h.
#pragma once

#include "moviq/nc_list.h"

namespace man {

// The idle task's service of an NC-test command: nothing.
void nclink_cmd_exe(NcList* list);
// The link task's scan of the objects' test areas: nothing.
void nclink_cmd_tst(NcList* list);

}  // namespace man
