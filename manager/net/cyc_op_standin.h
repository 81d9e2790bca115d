// Stand-in until the issue "Network start-up (3 of 4): network interfaces and
// channels, MC task-class functions" replaces it: what the start of a
// module's cyclic operation asks of its network interface (the POWERLINK
// channel elements and node properties) and of the MC task-class functions
// (the function-block library's cyclic function of a simulated channel).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Creates the POWERLINK channel elements of the module: 0, or 1 with the
// error record filled. No channel is created yet: 0.
uint16_t nc_net_CECreate_NcMod(NcModRecord* module, NcErrRecord* error);
// Reads the node properties of the module: 0, or 1 with the error record
// filled. Nothing is read yet: 0.
uint16_t nc_net_properties_NcMod(NcModRecord* module, NcErrRecord* error);
// Installs the library's cyclic function for `channel` of a simulated
// module: 0, or 1 with the error record filled. Nothing is installed yet: 0.
uint16_t init_mc_taskclass_function(NcModRecord* module, uint8_t channel, NcErrRecord* error);

}  // namespace man
