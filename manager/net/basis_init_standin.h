// Stand-in until the issue "Network start-up (4 of 4): basis initialisation,
// and the default cell at phase 90" replaces it: the basis initialisation of
// the network that the idle task runs for idle message 5.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The basis initialisation requested from state `from` (8, 9 or 10). No
// drive is brought up through its boot states yet: the first run completes
// the simulation interfaces (SIM_IF_Init), logs the time-out settings and
// starts the simulation module (KPD_CallStartFunction "moviqsim") and gives
// each simulated module its drive's identity (KPD_Node_InitNcSysModDat), then it
// gives the other tasks their turn once, as a running initialisation of the
// idle task does.
void BasisInitExecute(NcList* list, uint32_t from);
// Its epilogue: nothing yet.
void BasisInitEpilogue(NcList* list, uint32_t from);

// The prologue of a repeated basis initialisation for one module (target
// state 8, 9 or 10): 1 while the module still takes part and runs, else 0.
// No module is initialised yet, so none takes part: 0.
uint8_t BasisInitPrologue(NcModRecord* module, uint8_t target_state);

}  // namespace man
