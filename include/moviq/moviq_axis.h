// The axis structure MOVIQAXIS_typ (1228 bytes): what the application passes
// to every function block as its axis reference. Word 0 points to the axis's
// NcObjRecord. The fields below are those placed so far; every other byte is
// reserved and keeps its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_object.h"

// The request record of a user structure (44 bytes): the ParID service area.
struct NcRequestRecord {
  void* data;       // 0: data address
  char text[32];    // 4: value as text
  uint16_t par_id;  // 36
  uint8_t reserved38[2];
  uint16_t status;  // 40: answer: the echoed ParID, 0xFFFF on error; 0xFFFE at start;
                    //     the data type after an information request
  uint16_t length;  // 42: byte length of the ParID after an information request
};
static_assert(sizeof(NcRequestRecord) == 44);
static_assert(offsetof(NcRequestRecord, data) == 0);
static_assert(offsetof(NcRequestRecord, text) == 4);
static_assert(offsetof(NcRequestRecord, par_id) == 36);
static_assert(offsetof(NcRequestRecord, status) == 40);
static_assert(offsetof(NcRequestRecord, length) == 42);

// The area through which an outside NC-test tool commands an object (16 bytes).
struct NcTestArea {
  uint16_t switch_cmd;    // 0: 0 none, 1 exclusive mode on, 2 off; 0 done, 0xFFFF failed
  uint16_t cmd_request;   // 2: not 0 asks for the NC action below
  uint16_t subject;       // 4
  uint16_t action;        // 6
  uint16_t excl_status;   // 8: 0 never switched, 1 on, 2 off, 3 switching, 10911, 10912
  uint16_t cmd_response;  // 10: the dispatcher's answer, or 10910
  void* structure;        // 12: the structure in exclusive use
};
static_assert(sizeof(NcTestArea) == 16);
static_assert(offsetof(NcTestArea, switch_cmd) == 0);
static_assert(offsetof(NcTestArea, cmd_request) == 2);
static_assert(offsetof(NcTestArea, subject) == 4);
static_assert(offsetof(NcTestArea, action) == 6);
static_assert(offsetof(NcTestArea, excl_status) == 8);
static_assert(offsetof(NcTestArea, cmd_response) == 10);
static_assert(offsetof(NcTestArea, structure) == 12);

// One of the four start pairs at bytes 660 + 4 i: axes {20, 1}, virtual axes {10, 0}.
struct NcAxisStartPair {
  uint8_t first;
  uint8_t second;
  uint8_t reserved2[2];
};
static_assert(sizeof(NcAxisStartPair) == 4);

inline constexpr uint16_t ncAXIS_STRUCT_SIZE = 1228;

struct MOVIQAXIS_typ {
  NcObjRecord* nc_obj;  // 0
  uint16_t size;        // 4: 1228 (the library refuses any other)
  uint8_t reserved6[2];
  uint16_t man_version;  // 8: manager version
  uint8_t reserved10[6];
  uint16_t network_type;  // 16: 0 CAN, 1 POWERLINK, 129 drive over I/O
  uint16_t if_index;      // 18: interface index
  uint16_t node;          // 20: node number
  uint16_t obj_type;      // 22: ncAXIS or ncV_AXIS
  uint16_t channel;       // 24
  uint8_t reserved26[2];
  char name[48];  // 28: object name from the deployment
  // Hardware information of the drive, copied in at drive start-up.
  uint8_t hw_present;  // 76
  uint8_t reserved77;
  int8_t hw_kind;      // 78: drive hardware kind; 255 (-1) when it could not be read
  uint8_t hw_value79;  // 79
  uint8_t hw_byte;     // 80: drive hardware byte; 0 when the drive reports none
  uint8_t hw_value81;  // 81
  uint8_t reserved82[2];
  uint32_t hw_word84;       // 84
  uint32_t hw_word88;       // 88
  uint8_t sim_initialised;  // 92
  uint8_t reserved93;
  uint8_t sim_on;    // 94
  uint8_t sim_kind;  // 95: simulation kind from the deployment
  uint8_t reserved96[52];
  uint8_t global_initialised;  // 148
  uint8_t reserved149[3];
  NcInitParRequest init_par_request;  // 152: init-parameter request record
  uint8_t net_initialised;            // 172
  uint8_t net_init_started;           // 173
  uint8_t net_init_status;            // 174
  uint8_t net_restart;                // 175
  uint16_t network_init_flags;        // 176: NetworkInit flags of the module
  uint16_t network_init_word;         // 178
  NcRequestRecord request;            // 180: ParID 216, answer 220
  uint8_t reserved224[100];
  uint8_t dig_in_initialised;  // 324
  uint8_t reserved325[31];
  uint8_t enc_if_initialised;  // 356
  uint8_t reserved357[15];
  uint8_t limits_initialised;  // 372
  uint8_t reserved373[3];
  uint8_t limits[52];  // 376..427: axis limits (ParIDs 119..127, 150, 99, 98)
  uint8_t reserved428[12];
  uint8_t ctrl_initialised;  // 440
  uint8_t drive_ready;       // 441: 1 at start for virtual axes
  uint8_t ctrl_on;           // 442
  uint8_t ctrl_mode;         // 443: 1 at start for axes
  uint8_t reserved444[204];
  uint16_t move_subject;          // 648: movement subject (the movement status word)
  uint16_t move_detail;           // 650
  uint8_t stop_conf_initialised;  // 652
  uint8_t reserved653[7];
  NcAxisStartPair start_pairs[4];  // 660
  uint8_t reserved676[12];
  uint8_t homing_initialised;  // 688
  uint8_t reserved689[3];
  uint8_t homed;  // 692
  uint8_t reserved693[27];
  uint8_t lib_byte720;  // 720: copied by the library
  uint8_t reserved721[3];
  uint8_t lib_byte724;  // 724: copied by the library
  uint8_t reserved725[19];
  uint8_t basis_move_initialised;  // 744
  uint8_t reserved745[3];
  uint8_t in_position;  // 748
  uint8_t reserved749[3];
  uint16_t override_a;  // 752: 10000 = 100.00 %
  uint16_t override_b;  // 754: 10000 = 100.00 %
  uint8_t reserved756[4];
  uint8_t basis_move[24];            // 760..783: basis-movement parameters
  uint8_t trigger_stop_initialised;  // 784
  uint8_t reserved785[219];
  uint16_t value1004;  // 1004: 34
  uint8_t reserved1006[18];
  float start_value1024;  // 1024: 25.0 (axes)
  float start_value1028;  // 1028: 50.0 (axes)
  uint8_t reserved1032[4];
  float start_value1036;  // 1036: 2000.0 (axes)
  uint8_t reserved1040[64];
  uint8_t monitor[8];  // 1104: monitor values, 1108 velocity
  uint8_t reserved1112[4];
  NcErrSection err;           // 1116..1163: error section (text request word 1128 starts as 1)
  uint8_t test_excl_no_copy;  // 1164: NC-test exclusive mode without structure copy
  uint8_t test_no_stop;       // 1165: no movement stop at NC-test switch-off
  uint8_t reserved1166[2];
  NcTestArea test_area;  // 1168: exclusive status at 1176
  uint8_t reserved1184[32];
  NcObjRecord* setup_handle1;  // 1216: the axis's own NcObjRecord
  void* setup_handle2;         // 1220: second setup and data-block record (CNC)
  uint8_t plcopen_state;       // 1224: high byte of the PLCopen axis state
  uint8_t reserved1225[3];
};

static_assert(sizeof(MOVIQAXIS_typ) == ncAXIS_STRUCT_SIZE);
static_assert(offsetof(MOVIQAXIS_typ, nc_obj) == 0);
static_assert(offsetof(MOVIQAXIS_typ, size) == 4);
static_assert(offsetof(MOVIQAXIS_typ, man_version) == 8);
static_assert(offsetof(MOVIQAXIS_typ, network_type) == 16);
static_assert(offsetof(MOVIQAXIS_typ, if_index) == 18);
static_assert(offsetof(MOVIQAXIS_typ, node) == 20);
static_assert(offsetof(MOVIQAXIS_typ, obj_type) == 22);
static_assert(offsetof(MOVIQAXIS_typ, channel) == 24);
static_assert(offsetof(MOVIQAXIS_typ, name) == 28);
static_assert(offsetof(MOVIQAXIS_typ, hw_present) == 76);
static_assert(offsetof(MOVIQAXIS_typ, hw_kind) == 78);
static_assert(offsetof(MOVIQAXIS_typ, hw_value79) == 79);
static_assert(offsetof(MOVIQAXIS_typ, hw_byte) == 80);
static_assert(offsetof(MOVIQAXIS_typ, hw_value81) == 81);
static_assert(offsetof(MOVIQAXIS_typ, hw_word84) == 84);
static_assert(offsetof(MOVIQAXIS_typ, hw_word88) == 88);
static_assert(offsetof(MOVIQAXIS_typ, sim_initialised) == 92);
static_assert(offsetof(MOVIQAXIS_typ, sim_on) == 94);
static_assert(offsetof(MOVIQAXIS_typ, sim_kind) == 95);
static_assert(offsetof(MOVIQAXIS_typ, global_initialised) == 148);
static_assert(offsetof(MOVIQAXIS_typ, init_par_request) == 152);
static_assert(offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, error) == 153);
static_assert(offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, ident) == 156);
static_assert(offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, name) == 160);
static_assert(offsetof(MOVIQAXIS_typ, net_initialised) == 172);
static_assert(offsetof(MOVIQAXIS_typ, net_init_started) == 173);
static_assert(offsetof(MOVIQAXIS_typ, net_init_status) == 174);
static_assert(offsetof(MOVIQAXIS_typ, net_restart) == 175);
static_assert(offsetof(MOVIQAXIS_typ, network_init_flags) == 176);
static_assert(offsetof(MOVIQAXIS_typ, network_init_word) == 178);
static_assert(offsetof(MOVIQAXIS_typ, request) == 180);
static_assert(offsetof(MOVIQAXIS_typ, request) + offsetof(NcRequestRecord, text) == 184);
static_assert(offsetof(MOVIQAXIS_typ, request) + offsetof(NcRequestRecord, par_id) == 216);
static_assert(offsetof(MOVIQAXIS_typ, request) + offsetof(NcRequestRecord, status) == 220);
static_assert(offsetof(MOVIQAXIS_typ, dig_in_initialised) == 324);
static_assert(offsetof(MOVIQAXIS_typ, enc_if_initialised) == 356);
static_assert(offsetof(MOVIQAXIS_typ, limits_initialised) == 372);
static_assert(offsetof(MOVIQAXIS_typ, limits) == 376);
static_assert(offsetof(MOVIQAXIS_typ, ctrl_initialised) == 440);
static_assert(offsetof(MOVIQAXIS_typ, drive_ready) == 441);
static_assert(offsetof(MOVIQAXIS_typ, ctrl_on) == 442);
static_assert(offsetof(MOVIQAXIS_typ, ctrl_mode) == 443);
static_assert(offsetof(MOVIQAXIS_typ, move_subject) == 648);
static_assert(offsetof(MOVIQAXIS_typ, move_detail) == 650);
static_assert(offsetof(MOVIQAXIS_typ, stop_conf_initialised) == 652);
static_assert(offsetof(MOVIQAXIS_typ, start_pairs) == 660);
static_assert(offsetof(MOVIQAXIS_typ, homing_initialised) == 688);
static_assert(offsetof(MOVIQAXIS_typ, homed) == 692);
static_assert(offsetof(MOVIQAXIS_typ, lib_byte720) == 720);
static_assert(offsetof(MOVIQAXIS_typ, lib_byte724) == 724);
static_assert(offsetof(MOVIQAXIS_typ, basis_move_initialised) == 744);
static_assert(offsetof(MOVIQAXIS_typ, in_position) == 748);
static_assert(offsetof(MOVIQAXIS_typ, override_a) == 752);
static_assert(offsetof(MOVIQAXIS_typ, override_b) == 754);
static_assert(offsetof(MOVIQAXIS_typ, basis_move) == 760);
static_assert(offsetof(MOVIQAXIS_typ, trigger_stop_initialised) == 784);
static_assert(offsetof(MOVIQAXIS_typ, value1004) == 1004);
static_assert(offsetof(MOVIQAXIS_typ, start_value1024) == 1024);
static_assert(offsetof(MOVIQAXIS_typ, start_value1028) == 1028);
static_assert(offsetof(MOVIQAXIS_typ, start_value1036) == 1036);
static_assert(offsetof(MOVIQAXIS_typ, monitor) == 1104);
static_assert(offsetof(MOVIQAXIS_typ, err) == 1116);
static_assert(offsetof(MOVIQAXIS_typ, err) + offsetof(NcErrSection, text_request) == 1128);
static_assert(offsetof(MOVIQAXIS_typ, err) + offsetof(NcErrSection, cmd_error) == 1160);
static_assert(offsetof(MOVIQAXIS_typ, err) + offsetof(NcErrSection, cmd_error_done) == 1162);
static_assert(offsetof(MOVIQAXIS_typ, err) + offsetof(NcErrSection, cmd_error_error) == 1163);
static_assert(offsetof(MOVIQAXIS_typ, test_excl_no_copy) == 1164);
static_assert(offsetof(MOVIQAXIS_typ, test_no_stop) == 1165);
static_assert(offsetof(MOVIQAXIS_typ, test_area) == 1168);
static_assert(offsetof(MOVIQAXIS_typ, test_area) + offsetof(NcTestArea, excl_status) == 1176);
static_assert(offsetof(MOVIQAXIS_typ, setup_handle1) == 1216);
static_assert(offsetof(MOVIQAXIS_typ, setup_handle2) == 1220);
static_assert(offsetof(MOVIQAXIS_typ, plcopen_state) == 1224);
