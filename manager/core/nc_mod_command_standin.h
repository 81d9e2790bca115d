// Stand-in until "Module objects (1 of 2): the module-object command
// machine, drive data blocks and the parallel cam download" lands: the
// high-priority slot of a module object's command machine
// (`mod_command_execute`), which carries out the data-block requests of its
// channel (command 606) and the saving of a drive setup (command 413). The
// dispatcher hands a data-block request to the module object and calls it
// when its caller runs in the manager's task class; this stand-in leaves the
// command pending and untouched, so the request stays recorded in the module
// object.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// 1: the command is still pending (nothing is carried out here).
uint8_t mod_command_execute(NcModRecord* module, NcObjRecord* module_object);

// Also stand-ins: the multi-axis trace commands, until "Multi-axis trace:
// drive parameters of several axes traced together, saved as a trace data
// object or as chart data" lands, and the control of the parallel cam
// transfer, part of the capability above; the cycle hook runs both every
// cycle. Both do nothing.
void mutrc_command_execute(NcList* list);
void transfer_cam_parallel_control(NcList* list);

}  // namespace man
