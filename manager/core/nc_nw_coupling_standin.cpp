// Stand-in of the network-coupling commands (see nc_nw_coupling_standin.h).
#include "nc_nw_coupling_standin.h"

namespace man {

uint8_t cmd_vtr_par_nw_coupl(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }
uint8_t cmd_vtr_par_brc_dp(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }

}  // namespace man
