// Stand-in until "Network coupling: drives send and receive master
// positions, and broadcast data points" lands: the network-coupling commands
// 415 (coupling parameters of a drive) and 416 (broadcast data point) of the
// object command machine. Each ends at once.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

uint8_t cmd_vtr_par_nw_coupl(NcModRecord* module, NcObjRecord* object);  // 0 (ended)
uint8_t cmd_vtr_par_brc_dp(NcModRecord* module, NcObjRecord* object);    // 0 (ended)

}  // namespace man
