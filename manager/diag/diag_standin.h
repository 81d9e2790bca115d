// Stand-in until "Multi-axis trace: drive parameters of several axes traced
// together, saved as a trace data object or as chart data" and "Web
// diagnostics (1 of 2): the request path and task, the NC object list, axis
// information and basic information" land: what the start-up and the idle
// task call of the diagnostics services that are not built yet (the
// multi-axis trace, the web diagnostics). Each handler does nothing beyond
// what its caller then does itself (the idle task sets the command steps).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
// The ParID value services (info_par_dat for the dispatcher's ParID info).
#include "nc_parval.h"

namespace man {

// The web diagnostics' start-up: of it only the built-in English texts are
// hung into the text-element chain.
void DgxMotionInit(NcList* list);

// Idle message 11 {11, trace object, its structure}: the trace commands are
// not run; command 604 enters its argument as the command's error, and
// every command ends with step 2 so that the object is free again.
void rzt_mutrc_command_execute(NcList* list, uint32_t object, uint32_t structure);

}  // namespace man
