// The node interface between the motion manager and its drive modules
// (moviqsim, moviqkpd): the configuration record a drive module is handed,
// the interface and node descriptors, and the buffers in the manager's
// memory that mirror a real drive's network frames.
//
// The manager allocates all of these at start-up and never frees them. Every
// multi-byte field is little-endian; pointers are 32 bits (ILP32 on every
// target). The request and answer data of the frames are unaligned byte
// fields: read and write them byte by byte, never by a wider cast.
//
// Ownership of each buffer passes by a byte or word written after the data it
// guards: the toggle of a cyclic request and its echo, the pending and valid
// words of the mailbox halves, the counter byte of the cyclic data.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the node records are laid out for 32-bit code");

struct KpdNcCfg;
struct KpdIfDesc;

// Identifiers of the configuration records handed out by ncalloc
// (0x8000, 0xFFFF, identifier, index).
inline constexpr uint16_t kpdCFG_ID_KPD = 0xFFF0;  // drive-over-I/O records, index 1 or 2
inline constexpr uint16_t kpdCFG_ID_SIM = 0xFFF1;  // the simulation record, index 1
// The value a drive module writes into its record when it registers.
inline constexpr uint16_t kpdCFG_MARK = 0x5082;

// Results of a drive module's start function.
inline constexpr uint16_t kpdSTART_OK = 0;
inline constexpr uint16_t kpdSTART_AXIS_INIT = 9;  // an axis could not be initialised
inline constexpr uint16_t kpdSTART_NO_RECORD = 11;
inline constexpr uint16_t kpdSTART_NO_SYS_TIME = 12;
inline constexpr uint16_t kpdSTART_NO_MEMORY = 13;
inline constexpr uint16_t kpdSTART_TOLERANCE = 14;  // drive-over-I/O only: non-zero tolerance

// The start function (called once by the manager), the cyclic function
// (called once per cycle of the record's task class once it is set) and the
// logger (the arguments of ER_write_string).
using KpdStartFct = uint16_t (*)(KpdNcCfg* cfg);
using KpdCyclicFct = void (*)();
using KpdLoggerFct = uint16_t (*)(uint16_t event, uint32_t info, uint8_t severity,
                                  uint32_t reserved, const char* text);

// ---- cyclic frames ----

// The to-drive cyclic frame of a node (written by the manager). A request is
// pending while its toggle differs from the toggle echo of the from-drive
// frame; the manager writes the toggle last.
struct CycFrameToDrv {
  uint16_t par_id;  // 0: ParID of the request
  uint8_t data[6];  // 2: write value, as wide as the ParID's type
  uint8_t unused8[2];
  uint8_t command;  // 10: bit 0 write (else read), bits 6/7 drive trace sync and trigger,
                    //     the other bits the channel's command base
  uint8_t toggle;   // 11: +1 for each new request
};
static_assert(sizeof(CycFrameToDrv) == 12);
static_assert(offsetof(CycFrameToDrv, par_id) == 0);
static_assert(offsetof(CycFrameToDrv, data) == 2);
static_assert(offsetof(CycFrameToDrv, command) == 10);
static_assert(offsetof(CycFrameToDrv, toggle) == 11);

// A master send position: integer part and fraction.
struct KpdSendPosition {
  int32_t integer;  // 0
  float fraction;   // 4
};
static_assert(sizeof(KpdSendPosition) == 8);
static_assert(offsetof(KpdSendPosition, fraction) == 4);

// Capacity of the from-drive cyclic data that lie inside the from-drive frame.
inline constexpr uint16_t kpdCYC_DATA_IN_FRAME = 20;

// The from-drive cyclic frame of a node (written by the drive). The toggle
// echo is written last: equal toggles mark the answer complete.
struct CycFrameFrDrv {
  uint16_t par_id;  // 0: ParID of the answer, 0xFFFF for an error answer
  uint8_t data[6];  // 2: answer data; error answer: u16 error number, u32 information
  uint8_t unused8[2];
  uint8_t command_echo;                    // 10
  uint8_t toggle_echo;                     // 11
  uint32_t status;                         // 12: drive status word
  uint32_t monitor[4];                     // 16: monitor values 1..4
  uint8_t cyc_data[kpdCYC_DATA_IN_FRAME];  // 32: from-drive CycParData (in-frame variant)
  KpdSendPosition send_position[3];        // 52: master send positions 1..3
};
static_assert(sizeof(CycFrameFrDrv) == 76);
static_assert(offsetof(CycFrameFrDrv, par_id) == 0);
static_assert(offsetof(CycFrameFrDrv, data) == 2);
static_assert(offsetof(CycFrameFrDrv, command_echo) == 10);
static_assert(offsetof(CycFrameFrDrv, toggle_echo) == 11);
static_assert(offsetof(CycFrameFrDrv, status) == 12);
static_assert(offsetof(CycFrameFrDrv, monitor) == 16);
static_assert(offsetof(CycFrameFrDrv, cyc_data) == 32);
static_assert(offsetof(CycFrameFrDrv, send_position) == 52);

// Capacities of the cyclic data: in the frame (20 bytes each way) or, for a
// channel with extended cyclic data, in the node's 72-byte buffer.
inline constexpr uint16_t kpdCYC_DATA_EXT_TO_DRV = 32;
inline constexpr uint16_t kpdCYC_DATA_EXT_FR_DRV = 40;
inline constexpr uint16_t kpdCYC_DATA_MAX = 40;

// The cyclic ParID data of a node, one per direction: the counter and the
// packed values in the order of the drive's cyclic lists. Only the first
// `capacity` bytes (the node descriptor's capacity, counter included) exist:
// the in-frame variant is 20 bytes long. The manager changes the to-drive
// counter after the values; the drive answers by filling the from-drive
// values and then copying the to-drive counter into the from-drive counter.
struct CycParData {
  uint8_t counter;  // 0
  uint8_t unused1;
  uint8_t values[kpdCYC_DATA_MAX - 2];  // 2..capacity-1
};
static_assert(sizeof(CycParData) == kpdCYC_DATA_MAX);
static_assert(offsetof(CycParData, counter) == 0);
static_assert(offsetof(CycParData, values) == 2);

// ---- acyclic mailbox ----

inline constexpr uint32_t kpdACYC_MSG_SIZE = 256;
// Length of an ordinary acyclic answer (also of an error answer).
inline constexpr uint32_t kpdACYC_ANSWER_LENGTH = 10;

// Request half of a node's mailbox. The message: u8 sequence, u8 flags (bit 0
// write, bits 4-7 channel), u16 ParID, up to 252 data bytes.
struct AcycRequest {
  uint32_t pending;                   // 0: set by the manager, cleared by the drive when served
  uint32_t length;                    // 4: bytes
  uint8_t message[kpdACYC_MSG_SIZE];  // 8
};
static_assert(sizeof(AcycRequest) == 264);
static_assert(offsetof(AcycRequest, pending) == 0);
static_assert(offsetof(AcycRequest, length) == 4);
static_assert(offsetof(AcycRequest, message) == 8);

// Response half: sequence and flags echoed, u16 ParID or 0xFFFF, data.
struct AcycResponse {
  uint32_t valid;                     // 0: set by the drive, cleared by the manager when taken
  uint32_t length;                    // 4: bytes (10 for ordinary answers)
  uint8_t message[kpdACYC_MSG_SIZE];  // 8
};
static_assert(sizeof(AcycResponse) == 264);
static_assert(offsetof(AcycResponse, valid) == 0);
static_assert(offsetof(AcycResponse, length) == 4);
static_assert(offsetof(AcycResponse, message) == 8);

// The acyclic parameter mailbox of a node (528 bytes).
struct AcycMailbox {
  AcycRequest request;    // 0
  AcycResponse response;  // 264
};
static_assert(sizeof(AcycMailbox) == 528);
static_assert(offsetof(AcycMailbox, request) == 0);
static_assert(offsetof(AcycMailbox, response) == 264);
static_assert(offsetof(AcycMailbox, request.pending) == 0);
static_assert(offsetof(AcycMailbox, request.length) == 4);
static_assert(offsetof(AcycMailbox, request.message) == 8);
static_assert(offsetof(AcycMailbox, response.valid) == 264);
static_assert(offsetof(AcycMailbox, response.length) == 268);
static_assert(offsetof(AcycMailbox, response.message) == 272);

// ---- descriptors ----

inline constexpr uint32_t kpdNODE_NAME_SIZE = 36;  // at most 35 characters and a 0

// One node of an interface (72 bytes). Simulated nodes are numbered
// channel x 256 + network node number; drive-over-I/O nodes carry their
// configured node number.
struct KpdNodeDesc {
  // 0: drive-over-I/O node: its configuration name. Simulated node: bytes
  // 0..3 the manager's module record of the node, byte 4 the channel (0..2);
  // the drive module does not read them.
  char name[kpdNODE_NAME_SIZE];
  uint16_t node_number;  // 36
  uint8_t unused38[2];
  CycFrameToDrv* to_drv;         // 40
  CycFrameFrDrv* fr_drv;         // 44
  AcycRequest* acyc_request;     // 48
  AcycResponse* acyc_response;   // 52: request half + 264
  uint16_t to_drv_cyc_capacity;  // 56: bytes (20, or 32)
  uint8_t unused58[2];
  CycParData* to_drv_cyc;        // 60
  uint16_t fr_drv_cyc_capacity;  // 64: bytes (20, or 40)
  uint8_t unused66[2];
  CycParData* fr_drv_cyc;  // 68
};
static_assert(sizeof(KpdNodeDesc) == 72);
static_assert(offsetof(KpdNodeDesc, name) == 0);
static_assert(offsetof(KpdNodeDesc, node_number) == 36);
static_assert(offsetof(KpdNodeDesc, to_drv) == 40);
static_assert(offsetof(KpdNodeDesc, fr_drv) == 44);
static_assert(offsetof(KpdNodeDesc, acyc_request) == 48);
static_assert(offsetof(KpdNodeDesc, acyc_response) == 52);
static_assert(offsetof(KpdNodeDesc, to_drv_cyc_capacity) == 56);
static_assert(offsetof(KpdNodeDesc, to_drv_cyc) == 60);
static_assert(offsetof(KpdNodeDesc, fr_drv_cyc_capacity) == 64);
static_assert(offsetof(KpdNodeDesc, fr_drv_cyc) == 68);

inline constexpr uint16_t kpdSIM_BROADCAST_SIZE = 1488;  // broadcast area of a simulation interface

// One interface of a configuration record (32 bytes); its node descriptors
// are consecutive.
struct KpdIfDesc {
  uint8_t if_number;  // 0: index of the interface in the KpdNcCfg
  uint8_t unused1;
  uint16_t node_count;      // 2
  KpdNodeDesc* nodes;       // 4
  uint16_t broadcast_size;  // 8: bytes (1488 for a simulation interface)
  uint8_t unused10[2];
  uint8_t* broadcast;      // 12: master-axis data points, addressed by bit offset
  uint8_t reserved16[16];  // 16..31
};
static_assert(sizeof(KpdIfDesc) == 32);
static_assert(offsetof(KpdIfDesc, if_number) == 0);
static_assert(offsetof(KpdIfDesc, node_count) == 2);
static_assert(offsetof(KpdIfDesc, nodes) == 4);
static_assert(offsetof(KpdIfDesc, broadcast_size) == 8);
static_assert(offsetof(KpdIfDesc, broadcast) == 12);
static_assert(offsetof(KpdIfDesc, reserved16) == 16);

// ---- the configuration record ----

// The configuration record of a drive module (60 bytes), filled by the
// manager; the drive module writes the start function and the mark at its
// init, and its start function writes the cyclic function.
struct KpdNcCfg {
  uint8_t task_class;  // 0
  uint8_t unused1[3];
  uint32_t cycle_time_us;           // 4: cycle time of the task class, µs
  uint32_t tolerance_us;            // 8: task-class tolerance, µs
  const uint32_t* sys_time;         // 12: the µs system time the module runs with
  uint16_t if_count;                // 16: interfaces
  uint16_t node_count;              // 18: nodes of all interfaces (written by the manager)
  KpdIfDesc* ifs;                   // 20: interface descriptors
  KpdStartFct start;                // 24: written by the drive module at its init
  KpdCyclicFct cyclic;              // 28: written by the start function
  uint32_t timeout_acyc_resp_usec;  // 32: acyclic response time-out setting, 0 = default
  uint32_t timeout_cyc_resp_usec;   // 36: cyclic response time-out setting, 0 = default
  uint16_t mark;                    // 40: kpdCFG_MARK, written by the drive module
  uint8_t unused42[2];
  KpdLoggerFct logger;     // 44: 0 = the OS logger
  uint8_t reserved48[12];  // 48..59
};
static_assert(sizeof(KpdNcCfg) == 60);
static_assert(offsetof(KpdNcCfg, task_class) == 0);
static_assert(offsetof(KpdNcCfg, cycle_time_us) == 4);
static_assert(offsetof(KpdNcCfg, tolerance_us) == 8);
static_assert(offsetof(KpdNcCfg, sys_time) == 12);
static_assert(offsetof(KpdNcCfg, if_count) == 16);
static_assert(offsetof(KpdNcCfg, node_count) == 18);
static_assert(offsetof(KpdNcCfg, ifs) == 20);
static_assert(offsetof(KpdNcCfg, start) == 24);
static_assert(offsetof(KpdNcCfg, cyclic) == 28);
static_assert(offsetof(KpdNcCfg, timeout_acyc_resp_usec) == 32);
static_assert(offsetof(KpdNcCfg, timeout_cyc_resp_usec) == 36);
static_assert(offsetof(KpdNcCfg, mark) == 40);
static_assert(offsetof(KpdNcCfg, logger) == 44);
