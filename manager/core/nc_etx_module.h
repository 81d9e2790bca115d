// Error-text modules: NC data modules (kind 13, sub-kind 128) that bring
// error and ParID texts in another language. Each module gets a text
// element chained into the NcList; a module that does not fit the manager
// keeps its element with the reason as init error, and no tables.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// 0, or 1 when a text element could not be allocated (manager error 32100).
uint16_t read_nc_etx(NcList* nc_list);

}  // namespace man
