// Stand-in until "Network-cycle parameter transfer: parameter lists at the
// POWERLINK rate" lands: the installation of the network-cycle task
// "MoviqNetCycSIOS" on the I/O scheduler, which the basis initialisation
// asks for when a module's network output runs in that task. The network
// cycle itself is not built, so no such task exists.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Installs the network-cycle task: 0 installed, 1 failed. Nothing can be
// installed: always 1, which the caller reports as a failed installation.
uint16_t NcNetCyc_SIOS_TaskInstall(NcList* list);

}  // namespace man
