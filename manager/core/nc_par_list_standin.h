// Stand-in until the issue "Manager: NC services ncalloc and ncaccess, and
// parameter lists" replaces it: the parameter-list commands 406 (write) and
// 408 (read) of the object command machine. No list is sent yet: each
// command ends at once.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

// The header of a parameter list (the fields the dispatcher prepares): u32
// entries transferred, the done, error and refused bytes, the u16 flags.
inline constexpr uint32_t ncPARLIST_TRANSFERRED = 0;
inline constexpr uint32_t ncPARLIST_DONE = 4;
inline constexpr uint32_t ncPARLIST_ERROR = 6;
inline constexpr uint32_t ncPARLIST_REFUSED = 7;
inline constexpr uint32_t ncPARLIST_FLAGS = 34;
inline constexpr uint16_t ncPARLIST_MOVEMENT = 0x4000;  // the list starts a movement

namespace man {

uint8_t cmd_par_list_init(NcModRecord* module, NcObjRecord* object);  // 0 (ended)
uint8_t cmd_par_list_read(NcModRecord* module, NcObjRecord* object);  // 0 (ended)

}  // namespace man
