// Stand-in, not scheduled: reading the safety product's logbook into the
// axes' error lists, which the idle task runs for message 251. There is no
// safety product in the virtual controller: nothing is read.
#pragma once

#include "moviq/nc_list.h"

namespace man {

void read_safety_logger(NcList* list);

}  // namespace man
