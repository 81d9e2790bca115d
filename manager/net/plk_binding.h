// The POWERLINK stack's functions, bound by name at start-up into the
// NcList; every module reaches them through its NcList.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The POWERLINK functions of the NcList (byte 4804), in binding order.
enum NcPlkFunction : uint32_t {
  ncPLK_CONFIG = 0,
  ncPLK_CECREATE = 1,
  ncPLK_CEDELETE = 2,
  ncPLK_STATE = 3,
  ncPLK_ACTION = 4,
  ncPLK_ACYC_OPEN = 5,
  ncPLK_ACYC_CLOSE = 6,
  ncPLK_ACYC_READ = 7,
  ncPLK_ACYC_INVITE = 8,
  ncPLK_ACYC_WRITE = 9,
  ncPLK_GET_NODE_INFO = 10,
};

// Binds the ten POWERLINK functions plConfig .. plAcycWrite by name,
// silently: 0, or 1 when one of them is missing (the others are bound).
// "plGetNodeInfo" is bound later, in phase 1.
uint16_t nc_net_read_plk_fkt(NcList* list);

// The bound function `which` with the type of `type` (one of the stack's
// declarations, say &plAction), null when it is not bound.
template <typename F>
F* plk_function(const NcList* list, NcPlkFunction which, F* /*type*/) {
  return reinterpret_cast<F*>(list->plk_functions[which]);
}

}  // namespace man
