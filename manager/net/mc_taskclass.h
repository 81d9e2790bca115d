// The MC task-class functions: which task class carries a drive channel's
// cyclic PLCopen data, and the MC task-class task "MoviqMcCycTC%u" of each
// class other than the manager's own, which calls the library's pair there.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_SIM_TC_NOT_MANAGER = 32492;  // simulated node outside the NC class
inline constexpr uint16_t ncERR_MC_TASK_CREATE = 32496;
inline constexpr uint16_t ncERR_CFG_PLCOPEN_TC = 32497;      // interface class above 3
inline constexpr uint16_t ncERR_PLCOPEN_TC_RANGE = 32498;
inline constexpr uint16_t ncERR_PLCOPEN_TC_AXES = 32499;     // real and virtual axis differ
inline constexpr uint8_t ncPLCOPEN_TC_MAX = 3;  // highest class for cyclic PLCopen data

// The attribute "PLCopen_CyclicData_TaskClass" of `object`: *found 0 when its
// deployment record has none (or an empty one); else *value is the decimal
// value (0xFFFFFFFF for a text that is no number from 0 up) traced as 0xFFB3
// and *found 1.
void get_NcObj_tc_CycDat_PLCopen(NcModRecord* module, const NcObjRecord* object, uint32_t* value,
                                 uint8_t* found);

// Decides the task class of the cyclic data of `channel` and installs that
// class's MC task the first time it is used: 0 with *class_out (0 = the
// manager's own cycle), or 1 with the error record filled.
uint16_t init_mc_taskclass_function(NcModRecord* module, uint8_t channel, NcErrRecord* error,
                                    uint8_t* class_out = nullptr);

// Installs the MC task-class task of `task_class` (1..8) once; the cycle
// time recorded in the NcList marks it installed: 0, or 1 with the error
// record filled (32506, 32496).
uint16_t install_mc_taskclass_function(NcList* list, uint8_t task_class, NcErrRecord* error);

}  // namespace man
