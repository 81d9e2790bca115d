// Stand-in until "Network-cycle parameter transfer: parameter lists at the
// POWERLINK rate" lands: the network-cycle parameter transfer (and the extra
// drive-over-I/O instance's hooks in an MC task-class task), as far as the
// start-up, the cycle hook and the MC task-class tasks call them.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The network cycle of one module, run by the cycle hook when the module's
// network output runs in the manager's class. No network cycle: nothing.
void NcNetCyc_NcMod_Funct(NcList* list, NcModRecord* module);
// The network cycle of the networks whose output runs in `task_class`, run
// by that class's MC task-class task. Nothing.
void NcNetCyc_Global_Funct(NcList* list, uint8_t task_class);
// Hook 1 (before the pairs) or 2 (after them) of the extra drive-over-I/O
// instance in an MC task-class task. Nothing.
void extra_KPD_task_TK_begin_funct(void* kpd_extra, uint8_t hook);

// Binds the I/O scheduler's functions for the network cycle: 0 bound, 1 not
// available. The network cycle is not built: always 1.
uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* list);

}  // namespace man
