// The basis initialisation: brings every drive module of the manager from
// "configured" to operational (net phase 90), or leaves it failed (net
// phase 0) with its error. The first run after start-up also starts the
// network interfaces, the tasks that serve them and the simulation and
// drive-over-I/O modules; a repeated run (requested from the operating
// manager) re-initialises the modules that take part.
//
// Every step over the drives is applied to all modules still in the run; a
// module that fails keeps its error in its working record and drops out of
// all later steps. BasisInitExecute and BasisInitEpilogue run in the idle
// task and block it while the cyclic task carries the drives' requests;
// BasisInitPrologue runs in the manager's cyclic task.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_KPD_MODULE_MISSING = 32229;  // "moviqkpd" does not exist
inline constexpr uint16_t ncERR_SIM_MODULE_MISSING = 32232;  // "moviqsim" does not exist

// PrologueState of a module.
inline constexpr uint8_t ncPROLOGUE_IDLE = 0;
inline constexpr uint8_t ncPROLOGUE_TAKES_PART = 1;
inline constexpr uint8_t ncPROLOGUE_OUT = 128;

// The basis initialisation requested from manager state `mode`: 10 the
// first after start-up, 9 repeated for every module, 8 repeated with the
// operational modules kept operational. The outcome is in each module's
// net phase and working error record.
void BasisInitExecute(NcList* list, uint32_t mode);
// Its end, with the same mode: releases the modules switched off by the NC
// action and, after a repeated run, the modules that were kept operational.
void BasisInitEpilogue(NcList* list, uint32_t mode);
// The prologue of a repeated basis initialisation for one module, called
// every manager cycle until every module answers 0: 1 while the module's
// commands are still being stopped, 0 when it is ready (or takes no part).
uint8_t BasisInitPrologue(NcModRecord* module, uint8_t target_state);

// Decides Tc1OutputSynchron: whether task class 1 releases its outputs in
// time for the I/O scheduler's tick. Nothing is set when any value is
// unavailable.
void nwc_init_tc1_output_synchron(NcList* list);

}  // namespace man
