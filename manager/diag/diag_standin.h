// Stand-in until the issue "Error and parameter texts, parameter values,
// ParID service command, data modules and files" replaces it: what the
// start-up and the idle task call of the diagnostics and data services.
// Each handler does nothing yet beyond what its caller then does itself
// (the idle task sets the command steps).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The web diagnostics: nothing to set up yet.
void DgxMotionInit(NcList* list);

// The data lengths of the ParIDs from the descriptor table (NcList byte
// 516): the descriptors are not read yet, every length stays 0.
void nc_list_init_pardatlen(NcList* list);

// Idle-task handlers: nothing happens yet.
void message_text(NcList* list, uint32_t request, uint32_t second_request);
void rzt_command_execute(NcList* list, uint32_t module, uint32_t object, uint32_t argument);
void rzt_hprio_command_execute(NcList* list);
void rzt_hprio_command_not_in_fifo_execute(NcList* list, uint32_t module, uint32_t object,
                                           uint32_t argument);
void rzt_cmd_load_init_par(NcList* list, NcObjRecord* object);
void rzt_cmd_save_init_par(NcList* list, NcObjRecord* object);
void rzt_cmd_setup_ini_vpt_par(NcList* list, NcObjRecord* object, uint32_t a2, uint32_t a3);
void rzt_mutrc_command_execute(NcList* list, uint32_t object, uint32_t command);
// The two trace commands and the data-module creation answer 0 (done) with
// the empty error record as result.
uint16_t rzt_cmd_save_network_trace(NcList* list, NcObjRecord* object, NcErrRecord* error);
uint16_t rzt_cmd_reset_network_trace(NcList* list, NcObjRecord* object, uint32_t request);
uint16_t rzt_cmd_create_datmo(NcList* list, uint32_t request, NcObjRecord* object,
                              NcErrRecord* error);
void rzt_read_drive_hw_info_all_ncmod(NcList* list);

// The data type code and the length of a ParID (two u16 at `answer`): the
// descriptors are not read yet, so every ParID answers as one without a
// descriptor, 0xFFFF and 0xFFFF.
void info_par_dat(NcList* list, uint16_t par_id, uint8_t* answer);

// The ParID service commands 400 and 401 of an object's command machine: no
// request is sent yet; the command ends at once (0).
uint8_t cmd_service(NcModRecord* module, NcObjRecord* object);

}  // namespace man
