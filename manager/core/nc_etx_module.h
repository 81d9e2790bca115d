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

// The four tables of a text element: 0 when each index fits its section and
// its pool, every text starts inside the pool, the pools end terminated, the
// keys match the NcList's descriptor tables entry by entry and both tables
// end with key 65535; else the error the module reader gives for it, with its
// information in `info`.
uint16_t check_etx_tables(const NcList& list, const uint8_t* err_index, uint32_t err_index_length,
                          const uint8_t* err_pool, uint32_t err_pool_length,
                          const uint8_t* par_index, uint32_t par_index_length,
                          const uint8_t* par_pool, uint32_t par_pool_length, uint16_t* info);

// Hangs `element` at the end of the NcList's chain of text elements.
void nc_etx_append(NcList* list, NcEtxEle* element);

}  // namespace man
