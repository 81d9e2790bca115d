// Stand-in until the issue "Network start-up (2 of 4): initialisation of one
// module, drive identification, parameter tables, hardware information"
// replaces it: the network initialisation of one module that the idle task
// runs for idle message 8.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The network initialisation of one module from `start_step`. Its steps
// are not built yet: it fails with the module's empty error record and
// answers 1.
uint16_t NetworkInit(NcModRecord* module, NcErrRecord* error, uint32_t start_step);

}  // namespace man
