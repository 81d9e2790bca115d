// Stand-in until the issue "Network start-up (3 of 4): network interfaces
// and channels, MC task-class functions" replaces it: the binding of the
// POWERLINK functions that the start-up asks for.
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

// Binds the POWERLINK functions by name, silently, stopping at the first
// missing one (the rest stay 0): 0 always, as no network is driven yet.
uint16_t nc_net_read_plk_fkt(NcList* list);

}  // namespace man
