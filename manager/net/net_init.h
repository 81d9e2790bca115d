// The network initialisation of one module: NetworkInit brings a drive
// module from any point of its start-up to net phase 90 (operational) with
// the same steps as the basis initialisation of all modules, in the same
// order, from the start step the idle message gives. Also the start of a
// module's cyclic operation and the manager-side defaults that both
// initialisations use.
//
// Runs in the idle task; the manager's cyclic task carries the cyclic
// requests meanwhile. Every wait of a step ends by its own time-out.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The steps of NetworkInit (NetInitStep, NcModRecord::ni_step_reached).
enum NcNetInitStep : uint16_t {
  ncNIS_BOOT_READ = 0,
  ncNIS_RESET = 100,
  ncNIS_IDENT = 200,
  ncNIS_OS_CHECK = 300,
  ncNIS_OS_START = 400,
  ncNIS_CYCLIC = 500,
  ncNIS_SYNC = 600,
  ncNIS_PARAMETERS = 700,
  ncNIS_HW_INFO = 750,
  ncNIS_OPERATIONAL = 800,
  ncNIS_RECHECK = 900,
};

inline constexpr uint16_t ncTRACE_MULTIPLEXED = 0xFFBA;

// From `start_step` to net phase 90: 0 reached, 1 stopped with the error in
// `error` (or already entered). A step that is not one of the table
// answers 0 at once.
uint16_t NetworkInit(NcList* list, NcModRecord* module, NcErrRecord* error, uint32_t start_step);
// The start of cyclic operation of the module: 0, or 1 with `error`.
uint16_t NetworkInit_InitCyclicPlkOperation(NcModRecord* module, NcErrRecord* error);
// The manager-side defaults of the module's axes and virtual axes.
void NetworkInit_InitNcManDefaultValues(NcModRecord* module);
// NetInitStep := `step` for every module that takes part.
void SetNetInitReachedStepAllNcMod(NcList* list, uint16_t step);

}  // namespace man
