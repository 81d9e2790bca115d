// Stand-in until "Module objects (2 of 2): the channel's parameter trace, drive-parameter tables,
// setup save, init parameters, and saving the network trace", "POWERLINK
// drives (3 of 3): type plates of drives, cards and motors, and the OS
// hardware tree", "Multi-axis trace: drive parameters of several axes
// traced together, saved as a trace data object or as chart data" and "Web
// diagnostics (1 of 2): the request path and task, the NC object list, axis
// information and basic information" land: what the start-up and the idle
// task call of the diagnostics services that are not built yet (module
// object commands, init-parameter and drive-parameter tables, the multi-axis
// trace, saving and resetting the network trace, drive hardware information,
// the web diagnostics). Each handler does nothing beyond what its caller
// then does itself (the idle task sets the command steps).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
// The ParID value services (info_par_dat for the dispatcher's ParID info).
#include "nc_parval.h"

namespace man {

// The web diagnostics' start-up: of it only the built-in English texts are
// hung into the text-element chain.
void DgxMotionInit(NcList* list);

// Idle-task handlers: nothing happens yet.
// The setup save (command 413) and the drive-parameter tables of command
// 606 (kinds 4 and 5) of the module object's high-priority queue, until
// "Module objects (2 of 2)" lands: nothing is saved or sent, no error.
void rzt_save_setup_parameters(NcList* list, NcModRecord* module, NcObjRecord* module_object);
void rzt_cmd_par_table(NcList* list, NcModRecord* module, NcObjRecord* module_object);
void rzt_cmd_load_init_par(NcList* list, NcObjRecord* object);
void rzt_cmd_save_init_par(NcList* list, NcObjRecord* object);
void rzt_cmd_setup_ini_vpt_par(NcList* list, NcObjRecord* object, uint32_t a2, uint32_t a3);
// Idle message 11 {11, trace object, its structure}: the trace commands are
// not run; command 604 enters its argument as the command's error, and
// every command ends with step 2 so that the object is free again.
void rzt_mutrc_command_execute(NcList* list, uint32_t object, uint32_t structure);

}  // namespace man
