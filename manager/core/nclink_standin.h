// Stand-in until "NC-test link: an outside test tool takes over axes and
// commands NC objects" lands: the link of an outside NC-test tool. The
// start-up initialises the link and the idle task runs its commands; there
// is no NC-test tool to link to, so both do nothing.
#pragma once

#include "moviq/nc_list.h"

namespace man {

void nclink_init(NcList* list);
void nclink_cmd_exe(NcList* list);
// The link task's poll of the link data; there are none: nothing.
void nclink_cmd_tst(NcList* list);
// 1 when the link data exist (never: nclink_init makes none).
uint8_t nclink_data_present(const NcList* list);
// The reset of all commands of a module, and the test whether any of them
// still runs, that the automatic network initialisation uses. Nothing is
// reset here, and no command counts as running: 0.
void ResetCommandNcMod(NcModRecord* module);
uint8_t TestCommandNcMod(const NcModRecord* module);

}  // namespace man
