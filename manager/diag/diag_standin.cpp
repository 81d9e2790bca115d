// Stand-in of the diagnostics and data services (see diag_standin.h).
#include "diag_standin.h"

#include "moviq/byte_access.h"

namespace man {

void DgxMotionInit(NcList* /*list*/) {}

void info_par_dat(NcList* /*list*/, uint16_t /*par_id*/, uint8_t* answer) {
  moviq::put_u16le(answer, 0xFFFF);
  moviq::put_u16le(answer + 2, 0xFFFF);
}
void nc_list_init_pardatlen(NcList* /*list*/) {}
void message_text(NcList* /*list*/, uint32_t /*request*/, uint32_t /*second_request*/) {}
void rzt_command_execute(NcList* /*list*/, uint32_t /*module*/, uint32_t /*object*/,
                         uint32_t /*argument*/) {}
void rzt_hprio_command_execute(NcList* /*list*/) {}
void rzt_hprio_command_not_in_fifo_execute(NcList* /*list*/, uint32_t /*module*/,
                                           uint32_t /*object*/, uint32_t /*argument*/) {}
void rzt_cmd_load_init_par(NcList* /*list*/, NcObjRecord* /*object*/) {}
void rzt_cmd_save_init_par(NcList* /*list*/, NcObjRecord* /*object*/) {}
void rzt_cmd_setup_ini_vpt_par(NcList* /*list*/, NcObjRecord* /*object*/, uint32_t /*a2*/,
                               uint32_t /*a3*/) {}
void rzt_mutrc_command_execute(NcList* /*list*/, uint32_t /*object*/, uint32_t /*command*/) {}

uint16_t rzt_cmd_save_network_trace(NcList* list, NcObjRecord* /*object*/, NcErrRecord* error) {
  if (error != nullptr) *error = list->empty_error;
  return 0;
}

uint16_t rzt_cmd_reset_network_trace(NcList* /*list*/, NcObjRecord* /*object*/,
                                     uint32_t /*request*/) {
  return 0;
}

uint16_t rzt_cmd_create_datmo(NcList* list, uint32_t /*request*/, NcObjRecord* /*object*/,
                              NcErrRecord* error) {
  if (error != nullptr) *error = list->empty_error;
  return 0;
}

void rzt_read_drive_hw_info_all_ncmod(NcList* /*list*/) {}

uint8_t cmd_service(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }

}  // namespace man
