// Stand-in until the issue "Manager: parameter-group initialisation and
// setup parameters" replaces it: the parameter-group commands that the object
// command machine runs as commands 1..7, 402 and 407 and as sub-commands of
// its movement and controller commands. No group list is sent yet: each
// command ends at once and every group keeps its initialised byte as it is;
// a list handed to par_init_execute or par_read_execute ends at once as not
// sent (result 0).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Group 1..7 by the object's command number; mode 0 as a command, 1 as a
// sub-command. 0 (ended).
uint8_t cmd_init(NcModRecord* module, NcObjRecord* object, uint8_t mode);
// Sends (par_init_execute) or reads back (par_read_execute) the list: 1
// continue, 0 ended with the list's result byte. Not sent yet: step 2,
// result 0, 0.
uint8_t par_init_execute(NcModRecord* module, NcObjRecord* object, NcInitList* list,
                         uint8_t error_mode);
uint8_t par_read_execute(NcModRecord* module, NcObjRecord* object, NcInitList* list,
                         uint8_t error_mode);
// The list builders of the drive setups (appending the kind's parameters)
// and of their read-back lists: nothing is appended yet.
void init_setup_bewegung_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_regler_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_asynchron_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_synchron_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_phasing_parameters(NcObjRecord* object, NcInitList* list);
void init_setup_isq_ripple_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_bewegung_read_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_regler_read_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_phasing_read_parameter(NcObjRecord* object, NcInitList* list);
// Command 402: 0 (ended).
uint8_t cmd_global_init(NcModRecord* module, NcObjRecord* object);
// Command 407: 0 (ended).
uint8_t cmd_global_save(NcModRecord* module, NcObjRecord* object);

}  // namespace man
