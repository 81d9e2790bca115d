// Stand-in until the issue "Network start-up (3 of 4): network interfaces and
// channels, MC task-class functions" replaces it: the PDO mapping of a
// module, whether a safety module is mapped, the MC task-class task of a
// class, the cam transfer task, and the network-cycle functions and
// drive-over-I/O hooks that the cycle hook and the MC task-class tasks
// call, and the binding of the I/O scheduler's network-cycle functions, as
// far as the start-up, the idle task and those cycles call them.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Maps the module's process data: 0, or 1 with the error record filled.
// Nothing is mapped yet; every module passes.
uint16_t nc_net_Init_PDO_Mapping(NcModRecord* module, NcErrRecord* error);

// Creates the MC task-class task of `task_class`: 0, or 1 with the error
// record filled. The task-class tasks are not built yet: the record is
// named and given its class, and no task runs.
uint16_t install_mc_taskclass_function(NcList* list, uint8_t task_class, NcErrRecord* error);

// 1 when a safety module was mapped on one of the networks; no network is
// mapped yet: 0.
uint8_t safety_module_mapped(const NcList* list);

// Installs the cam transfer task: 0 or 1. Not built yet: 1.
uint16_t CamTransfer_TaskInstall(NcList* list);

// The network cycle of one module, run by the cycle hook when the module's
// network output runs in the manager's class. No network cycle yet: nothing.
void NcNetCyc_NcMod_Funct(NcList* list, NcModRecord* module);
// The network cycle of the networks whose output runs in `task_class`, run
// by that class's MC task-class task. Nothing yet.
void NcNetCyc_Global_Funct(NcList* list, uint8_t task_class);
// Hook 1 (before the pairs) or 2 (after them) of the extra drive-over-I/O
// instance in an MC task-class task. Nothing yet.
void extra_KPD_task_TK_begin_funct(void* kpd_extra, uint8_t hook);

// Binds the I/O scheduler's functions for the network cycle: 0 bound, 1 not
// available. The network cycle is not built yet: always 1.
uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* list);

}  // namespace man
