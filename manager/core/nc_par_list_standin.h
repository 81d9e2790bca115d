// Stand-in until the issue "Manager: NC services ncalloc and ncaccess, and
// parameter lists" replaces it: the parameter-list commands 406 (write) and
// 408 (read) of the object command machine. No list is sent yet: each
// command ends at once.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

uint8_t cmd_par_list_init(NcModRecord* module, NcObjRecord* object);  // 0 (ended)
uint8_t cmd_par_list_read(NcModRecord* module, NcObjRecord* object);  // 0 (ended)

}  // namespace man
