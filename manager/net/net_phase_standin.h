// Stand-in until the issue "Network start-up (1 of 4): network phases,
// communication waits, boot states, synchronisation" replaces it: the
// network phase of a module, the wait in ticks, the module's NetworkInit and
// the binding of the I/O scheduler's network cycle, and the POWERLINK state
// of a module's node. Only what the start-up, the idle task and the cycle
// hook call is here, and only as much as they need.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Records the phase in the module (its network-phase byte) and traces the
// information entry 65449 with it. No drive is told anything yet.
void set_net_phase(NcModRecord* module, uint8_t phase);

// Sleeps `ticks` ticks of 10 ms.
void nc_wait_ticks(uint32_t ticks);

// The network initialisation of one module: there is no network to start
// yet, so it fails with the module's empty error record; answers 1.
uint16_t NetworkInit(NcModRecord* module, NcErrRecord* error, uint32_t start_step);

// Binds the I/O scheduler's functions for the network cycle: 0 bound, 1 not
// available. The network cycle is not built yet: always 1.
uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* list);

// The POWERLINK state of the module's node (4, 5, 7, 8: the node is up).
// No node state is read yet: 0.
uint8_t get_plState_NcMod(const NcModRecord* module);

}  // namespace man
