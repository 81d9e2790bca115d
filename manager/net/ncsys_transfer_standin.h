// Stand-in until "POWERLINK drives (2 of 3): boot-loader and
// operating-system transfer into the drives" lands: the transfer of the
// drive operating-system modules "moviqbsl" and "moviqsys" into POWERLINK
// drives. Only simulated and drive-over-I/O nodes are served, whose
// operating system is the drive module itself, so no drive is ever
// downloaded.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint8_t ncSYSMOD_KIND_BSL = 1;
inline constexpr uint8_t ncSYSMOD_KIND_NC_SYS = 2;

// Transfers the OS module `name` of `kind` to `target` (the single module
// of a NetworkInit): 0, or 1 with the error in `error`. Nothing is
// transferred: 0.
uint16_t transfer_ncsysmod(NcList* list, NcModRecord* target, const char* name, uint8_t kind,
                           NcErrRecord* error);

}  // namespace man
