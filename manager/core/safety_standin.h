// Stand-in until "Safety product: safety data of POWERLINK axes and the
// safety logbook" lands: reading the safety product's logbook into the axes'
// error lists, which the idle task runs for message 251. There is no safety
// product in the virtual controller: nothing is read, and the read ends at
// once (it clears the pending mark of the cycle hook's poll).
#pragma once

#include "moviq/nc_list.h"

namespace man {

void read_safety_logger(NcList* list);

}  // namespace man
