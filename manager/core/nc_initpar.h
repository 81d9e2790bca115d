// Init-parameter modules: NC data modules (kind 12) whose blocks preset
// parts of an object's user structure at start-up, addressed either
// directly (interface, node, type, channel in their header) or by name from
// a deployment record.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint32_t ncIPAR_SECTION = 2;

// Enters every init-parameter module into the objects it addresses; errors
// go into the objects' error lists.
void read_initpar_mod(NcList* nc_list);

// Enters one module's data (its section 2, `length` bytes) into an object:
// 0, or 1 with the error record filled. The module name is first copied into
// the object record. The header and every block are checked before any byte
// is copied, so a refused module leaves the user structure unchanged.
uint16_t enter_initpar_dat(NcList* nc_list, NcObjRecord* object, NcErrRecord* error,
                           const uint8_t* data, uint32_t length, const char* module_name);

}  // namespace man
