// Stand-in until the issue "Network start-up (4 of 4): basis initialisation,
// and the default cell at phase 90" replaces it: the basis initialisation of
// the network that the idle task runs for idle message 5.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The basis initialisation requested from state `from` (8, 9 or 10). No
// drive is brought up yet: nothing happens.
void BasisInitExecute(NcList* list, uint32_t from);
// Its epilogue: nothing yet.
void BasisInitEpilogue(NcList* list, uint32_t from);

}  // namespace man
