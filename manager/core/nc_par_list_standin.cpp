// Stand-in of the parameter-list commands (see nc_par_list_standin.h).
#include "nc_par_list_standin.h"

namespace man {

uint8_t cmd_par_list_init(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }
uint8_t cmd_par_list_read(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }

}  // namespace man
