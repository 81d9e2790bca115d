// Stand-in until "NC-test link: an outside test tool takes over axes and
// commands NC objects" lands in full: the service of the NC-test tool's
// requests. The link itself (nclink.h) is initialised and published; its
// scan and its commands are not served yet.
#pragma once

#include "moviq/nc_list.h"

namespace man {

// The idle task's service of an NC-test command: nothing.
void nclink_cmd_exe(NcList* list);
// The link task's scan of the objects' test areas: nothing.
void nclink_cmd_tst(NcList* list);
// The reset of all commands of a module, and the test whether any of them
// still runs, that the automatic network initialisation uses. Nothing is
// reset here, and no command counts as running: 0.
void ResetCommandNcMod(NcModRecord* module);
uint8_t TestCommandNcMod(const NcModRecord* module);

}  // namespace man
