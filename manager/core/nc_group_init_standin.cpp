// Stand-in of the parameter-group commands (see nc_group_init_standin.h).
#include "nc_group_init_standin.h"

namespace man {

uint8_t cmd_init(NcModRecord* /*module*/, NcObjRecord* /*object*/, uint8_t /*mode*/) { return 0; }
namespace {
uint8_t list_not_sent(NcInitList* list) {
  if (list != nullptr) {
    list->step = 2;
    list->result = 0;
  }
  return 0;
}
}  // namespace

uint8_t par_init_execute(NcModRecord* /*module*/, NcObjRecord* /*object*/, NcInitList* list,
                         uint8_t /*error_mode*/) {
  return list_not_sent(list);
}
uint8_t par_read_execute(NcModRecord* /*module*/, NcObjRecord* /*object*/, NcInitList* list,
                         uint8_t /*error_mode*/) {
  return list_not_sent(list);
}
void init_setup_bewegung_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_regler_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_motor_asynchron_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_motor_synchron_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_motor_phasing_parameters(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_isq_ripple_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_bewegung_read_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_regler_read_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
void init_setup_motor_phasing_read_parameter(NcObjRecord* /*object*/, NcInitList* /*list*/) {}
uint8_t cmd_global_init(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }
uint8_t cmd_global_save(NcModRecord* /*module*/, NcObjRecord* /*object*/) { return 0; }

}  // namespace man
