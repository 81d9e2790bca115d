// Stand-in of the module object's high-priority slot (see
// nc_mod_command_standin.h).
#include "nc_mod_command_standin.h"

namespace man {

uint8_t mod_command_execute(NcModRecord* /*module*/, NcObjRecord* /*module_object*/) { return 1; }

void mutrc_command_execute(NcList* /*list*/) {}
void transfer_cam_parallel_control(NcList* /*list*/) {}

}  // namespace man
