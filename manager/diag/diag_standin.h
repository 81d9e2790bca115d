// Stand-in until "Trace configuration files, and web diagnostics (2 of 2):
// error lists, the parameter trace and the network-trace save" lands: what
// the idle task calls of the diagnostics services that are not built yet.
// Each handler does the least its caller needs.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
// The ParID value services (info_par_dat for the dispatcher's ParID info).
#include "nc_parval.h"

namespace man {

// The trace object's configuration load and save (610, 611) are refused
// into the command's error record.
void mutrc_standin_command(NcMultiAxTraceWork* work, uint16_t command);

}  // namespace man
