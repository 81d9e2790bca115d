// The parameter groups of an axis and a virtual axis: the seven group lists
// (limits, controller, encoder interface, digital inputs, basis movements,
// stop configuration, homing) built from the axis structure and sent to the
// drive entry by entry, the global initialisation (402) and save (407) of
// the init parameters, and the lists of the drive setups (412) with those
// that read their results back (414).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Group codes: the object's parameter-group bits.
inline constexpr uint16_t ncGROUP_LIMITS = 0x01;
inline constexpr uint16_t ncGROUP_CONTROLLER = 0x02;
inline constexpr uint16_t ncGROUP_ENCODER_IF = 0x04;
inline constexpr uint16_t ncGROUP_DIG_IN = 0x08;
inline constexpr uint16_t ncGROUP_STOP_CONF = 0x10;
inline constexpr uint16_t ncGROUP_HOMING = 0x20;
inline constexpr uint16_t ncGROUP_BASIS_MOVE = 0x40;
inline constexpr uint16_t ncGROUPS_AXIS = 0x7F;   // all seven: the axis is initialised
inline constexpr uint16_t ncGROUPS_VAXIS = 0x51;  // limits, stop configuration, basis movements

// Axis-structure bytes of the groups.
inline constexpr uint16_t ncAX_GLOBAL_INITIALISED = 148;
inline constexpr uint16_t ncAX_HW_KIND = 78;  // 128: no model and torque-limit parameters

// Error modes of a list: 0 an error is entered and the list goes on; bit 0
// (sub-command) or bit 1 (PLCopen mode) stop the list at the first error.
inline constexpr uint8_t ncLIST_GO_ON = 0;
inline constexpr uint8_t ncLIST_STOP_SUB = 1;
inline constexpr uint8_t ncLIST_STOP_PLCOPEN = 3;

// Building a list: an entry appended (cleared, or null when the list is
// full; the length is at most the 4 value bytes); an entry whose value is
// copied from `source`, which is also where a read-back stores the answer;
// an entry with a fixed value (little-endian, `length` bytes of it).
NcInitListEntry* nc_init_list_append(NcInitList* list, uint16_t par_id, uint8_t length);
void nc_init_list_add(NcInitList* list, uint16_t par_id, uint8_t length, uint8_t* source);
void nc_init_list_value(NcInitList* list, uint16_t par_id, uint8_t length, uint32_t value);

// Group 1..7 by the object's command number; mode 0 as a command, 1 as a
// sub-command. 1 continue, 0 ended.
uint8_t cmd_init(NcModRecord* module, NcObjRecord* object, uint8_t mode);

// The group list builders: they fill the list's group code, result byte and
// entries (the header is cleared by the caller).
void axlim_par_init(NcObjRecord* object, NcInitList* list);
void controller_par_init(NcObjRecord* object, NcInitList* list);
void controller2_par_init(NcObjRecord* object, NcInitList* list);
void isq_filter_par_init(NcObjRecord* object, NcInitList* list, uint8_t filter);
void encoder_if_par_init(NcObjRecord* object, NcInitList* list);
void dig_in_par_init(NcObjRecord* object, NcInitList* list);
void basis_move_par_init(NcObjRecord* object, NcInitList* list);
void stop_conf_par_init(NcObjRecord* object, NcInitList* list);
void homing_par_init(NcObjRecord* object, NcInitList* list);

// Sends (par_init_execute) or reads back (par_read_execute) the list one
// entry per call: 1 continue, 0 ended with the list's result byte (1 good).
uint8_t par_init_execute(NcModRecord* module, NcObjRecord* object, NcInitList* list,
                         uint8_t error_mode);
uint8_t par_read_execute(NcModRecord* module, NcObjRecord* object, NcInitList* list,
                         uint8_t error_mode);

// The setup lists of command 412 (995 mode first, 997 = 260 last) and the
// read-back lists of command 414; they append to the list.
void init_setup_bewegung_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_regler_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_asynchron_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_synchron_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_phasing_parameters(NcObjRecord* object, NcInitList* list);
void init_setup_isq_ripple_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_bewegung_read_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_regler_read_parameter(NcObjRecord* object, NcInitList* list);
void init_setup_motor_phasing_read_parameter(NcObjRecord* object, NcInitList* list);
// The pieces of the controller-setup read-back (into the axis-structure
// fields the controller group sends from).
void init_read_controller_position(NcObjRecord* object, NcInitList* list);
void init_read_controller_ff(NcObjRecord* object, NcInitList* list);
void init_read_controller_speed(NcObjRecord* object, NcInitList* list);
void init_read_controller_model(NcObjRecord* object, NcInitList* list);
void init_read_controller_isq_filter(NcObjRecord* object, NcInitList* list, uint8_t filter);

// Command 402 (arguments 512, 276, 788) and command 407: 1 continue, 0 ended.
uint8_t cmd_global_init(NcModRecord* module, NcObjRecord* object);
uint8_t cmd_global_save(NcModRecord* module, NcObjRecord* object);

}  // namespace man
