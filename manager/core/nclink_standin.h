// Stand-in, not scheduled: the link of an outside NC-test tool. The start-up
// initialises the link and the idle task runs its commands; there is no
// NC-test tool to link to, so both do nothing.
#pragma once

#include "moviq/nc_list.h"

namespace man {

void nclink_init(NcList* list);
void nclink_cmd_exe(NcList* list);

}  // namespace man
