// Stand-in until "Web diagnostics (1 of 2): the request path and task, the
// NC object list, axis information and basic information" lands: what the
// start-up and the idle task call of the diagnostics services that are not
// built yet. Each handler does the least its caller needs.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
// The ParID value services (info_par_dat for the dispatcher's ParID info).
#include "nc_parval.h"

namespace man {

// The web diagnostics' start-up: of it only the built-in English texts are
// hung into the text-element chain.
void DgxMotionInit(NcList* list);

// Stand-in until "Trace configuration files, and web diagnostics (2 of 2):
// error lists, the parameter trace and the network-trace save" lands: the
// trace object's configuration load and save (610, 611) are refused into
// the command's error record.
void mutrc_standin_command(NcMultiAxTraceWork* work, uint16_t command);

}  // namespace man
