// Stand-in for "Function-block library: position and modulo mathematics,
// and cyclic drive data processing": the cyclic drive data processing of a
// drive channel and the modulo update of an axis's position. It does the
// least its callers need: the processing functions only count their calls
// (no telegram data are copied), and ModuloInit and Modulo keep the
// position within the period for the axis start-up. The modulo functions
// are weak definitions, so that the library's real position mathematics
// takes their place wherever it is linked in.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// The task-class work: registered in the NcList, called by the manager's
// MC task-class task of class `task_class` with the McList.
void TcFunctCyclicPlkData(uint32_t task_class, uint32_t mc_list);
// The cyclic data processing of channel `channel` of a module entry.
void ProcessCyclicPlkData(uint16_t channel, McModEntry* entry);
// The monitor data of a channel into its two axis objects.
void ProcessMonitorData(uint16_t channel, McModEntry* entry, NcObjRecord* header);

// The actual period offset and position within the period from raw
// position x; the commanded ones cleared.
void ModuloInit(McModuloData* m, int32_t x);
// The per-cycle update from raw position x, at most one period per call.
void Modulo(McModuloData* m, int32_t x);

// Calls so far.
uint32_t task_class_calls();
uint32_t cyclic_data_calls();

}  // namespace mc
