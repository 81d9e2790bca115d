// Stand-in of the interface and task-class work of the start of cyclic
// operation (see cyc_op_standin.h).
#include "cyc_op_standin.h"

namespace man {

uint16_t nc_net_CECreate_NcMod(NcModRecord* /*module*/, NcErrRecord* /*error*/) { return 0; }
uint16_t nc_net_properties_NcMod(NcModRecord* /*module*/, NcErrRecord* /*error*/) { return 0; }
uint16_t init_mc_taskclass_function(NcModRecord* /*module*/, uint8_t /*channel*/,
                                    NcErrRecord* /*error*/) {
  return 0;
}

}  // namespace man
