// The data record of an axis or virtual axis (228 bytes, NcObjRecord byte
// 36) as the object commands see it: the fields the list build sets, and the
// command record behind them, the manager's own bookkeeping of the object's
// commands. Fields of the command record are placed in the record's unused
// ranges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/nc_object.h"
#include "nc_list.h"

// A data-block request of an axis or virtual axis (28 bytes, in its command
// record): carried out by the channel's module object with its command 606.
// Its parameter-sequence record is the command record's `par_sequ`.
struct NcDataBlockRequest {
  uint8_t kind;  // 0: 0 none, 1 download, 4 parameter download, 5 parameter upload, 6 upload, 7 read
  uint8_t final_sent;    // 1: the block index was written to the final ParID
  uint16_t block_kind;   // 2: 500 cam data, 750 parameter sequence, else 0
  uint16_t text_format;  // 4
  uint8_t parallel;      // 6: the cam data go in parallel to the drive (answered at once)
  uint8_t library;       // 7: a request of the library: reserved ParIDs allowed
  uint32_t remaining;    // 8: bytes still to send
  const uint8_t* next;   // 12: the next data byte to send
  uint8_t* data;         // 16: the caller's data record, or 0
  uint8_t* setup;        // 20: the structure holding the setup section, or 0
  uint8_t state;         // 24: transfer state
  uint8_t counted;       // 25: the transfer is counted
  uint8_t reserved26[2];
};
static_assert(sizeof(NcDataBlockRequest) == 28);
static_assert(offsetof(NcDataBlockRequest, block_kind) == 2);
static_assert(offsetof(NcDataBlockRequest, text_format) == 4);
static_assert(offsetof(NcDataBlockRequest, parallel) == 6);
static_assert(offsetof(NcDataBlockRequest, library) == 7);
static_assert(offsetof(NcDataBlockRequest, remaining) == 8);
static_assert(offsetof(NcDataBlockRequest, next) == 12);
static_assert(offsetof(NcDataBlockRequest, data) == 16);
static_assert(offsetof(NcDataBlockRequest, setup) == 20);
static_assert(offsetof(NcDataBlockRequest, state) == 24);
static_assert(offsetof(NcDataBlockRequest, counted) == 25);

// The module object's high-priority commands and the kinds of a data-block
// request (NcDataBlockRequest::kind).
inline constexpr uint16_t ncMODCMD_SETUP_SAVE = 413;
inline constexpr uint16_t ncMODCMD_DATA_BLOCK = 606;
enum NcDblRequestKind : uint8_t {
  ncDBLK_DOWNLOAD = 1,
  ncDBLK_PAR_DOWNLOAD = 4,
  ncDBLK_PAR_UPLOAD = 5,
  ncDBLK_UPLOAD = 6,
  ncDBLK_READ = 7,
};

// The caller's data record of a data-block request (bytes used here).
inline constexpr uint32_t ncDBL_RESULT = 0;  // u16 result word
inline constexpr uint32_t ncDBL_WORD2 = 2;   // u16 second word
inline constexpr uint32_t ncDBL_RESULT_BYTES = 4;  // u8 x 3: 4, done 5, error 6
inline constexpr uint32_t ncDBL_NAME = 20;   // data-module name, empty for a parallel transfer

struct NcAxisData {
  uint32_t period;  // 0: from the units text
  uint32_t factor;  // 4: from the units text
  uint8_t reserved8;
  // 9, 10: the stop-configuration lock pair: the commanded-stop byte, set
  // while a stop command of the axis is queued or running, and the
  // library's lock byte, which it takes before it commands a stop and which
  // the end of the stop command clears.
  uint8_t commanded_stop;  // 9
  uint8_t stop_conf_lock;  // 10
  // 11..16 (placed here): the cycle hook's automatic commands and its
  // trigger-stop watch
  uint8_t override_delay;  // 11: cycles before a changed override is sent (103)
  uint8_t pident_request;  // 12: read the identification state (414)
  uint8_t pident_delay;    // 13: cycles before 414 is entered
  uint8_t trg_watch;       // 14: the trigger-stop watch runs
  uint8_t trg_delay;       // 15: cycles left before the watch looks at the status bit
  uint8_t trg_armed;       // 16: the trigger stop is armed
  uint8_t reserved17[3];
  void* plcopen_state;  // 20: the library's PLCopenAxisState
  uint8_t* trg_record;  // 24 (placed here): record whose byte 4 reports the trigger stop
  uint8_t reserved28[7];
  uint8_t byte35;  // 35: 1
  uint8_t reserved36[4];
  uint8_t no_auto_error_read;    // 40: automatic drive-error reading disabled
  uint8_t no_auto_override;      // 41: automatic override off
  uint8_t reserved42[2];
  NcRequestRecord request_copy;  // 44: latched request record
  // The command record (placed here).
  uint16_t saved_move_subject;  // 88: restored when a movement command fails
  uint16_t saved_move_detail;   // 90
  uint8_t stop_variant;         // 92: 0 stop, bit 0 quickstop, else the stop parameter
  uint8_t reserved93[2];
  uint8_t homing_status;        // 95: 0 idle, 20 waiting for homing done, 1 results, 2 reading
  uint8_t stop_param[4];        // 96: stop parameter of the other stop variants
  int32_t override_copy;        // 100: last override sent
  uint8_t* par_sequ;            // 104: parameter-sequence record, or 0
  uint8_t sequ_busy;            // 108
  uint8_t sequ_waiting;         // 109: waiting for the drive's sequence-done bit
  uint8_t sequ_countdown;       // 110
  uint8_t init_error;           // 111: an initialisation failed in PLCopen mode
  uint8_t sim_done;             // 112: simulation command done in PLCopen mode
  uint8_t setup_save;           // 113: a setup is being saved
  uint8_t setup_running;        // 114: a drive setup runs
  uint8_t sequ_done;            // 115: the parameter sequence was processed
  uint16_t setup_kind;          // 116: kind of the running setup
  uint16_t setup_argument;      // 118: argument of the setup command
  uint8_t* setup_section;       // 120: structure holding the setup section, or 0 (the axis's own)
  uint16_t setup_result;        // 124: result word of the running setup
  uint16_t drive_cycles;        // 126: the module's drive-cycle count at the setup start
  uint16_t poll_countdown;      // 128: cycles to the next poll of the identification state
  uint8_t setup_flags;          // 130: bit 1 after a controller setup with override copy -1
  uint8_t setup_stop;           // 131 (placed here): a setup stop was requested
  uint16_t drive_cycles2;       // 132 (placed here): second copy of the drive-cycle count
  uint8_t ctrl_mode_accepted;   // 134 (placed here): controller mode the drive last accepted (328)
  uint8_t ctrl_mode_known;      // 135 (placed here): 1 once the drive accepted a controller mode
  uint32_t word136;             // 136: 0xFFFFFFFF
  uint32_t pident_state;        // 140: identification state bits, last value
  int32_t pident_traced;        // 144: state bits last entered in the trace, -1 none
  NcDataBlockRequest dbl;       // 148 (placed here): the data-block request
  NcErrSection text_copy;       // 176 (placed here): copy of the error-text request
  uint32_t general_bits_last;   // 224 (placed here): last general status bits (178), 0xFFFF none
};
static_assert(sizeof(NcAxisData) == man::ncAXIS_DATA_SIZE);
static_assert(offsetof(NcAxisData, factor) == 4);
static_assert(offsetof(NcAxisData, commanded_stop) == 9);
static_assert(offsetof(NcAxisData, stop_conf_lock) == 10);
static_assert(offsetof(NcAxisData, plcopen_state) == 20);
static_assert(offsetof(NcAxisData, override_delay) == 11);
static_assert(offsetof(NcAxisData, pident_request) == 12);
static_assert(offsetof(NcAxisData, pident_delay) == 13);
static_assert(offsetof(NcAxisData, trg_watch) == 14);
static_assert(offsetof(NcAxisData, trg_delay) == 15);
static_assert(offsetof(NcAxisData, trg_armed) == 16);
static_assert(offsetof(NcAxisData, trg_record) == 24);
static_assert(offsetof(NcAxisData, byte35) == 35);
static_assert(offsetof(NcAxisData, no_auto_error_read) == 40);
static_assert(offsetof(NcAxisData, no_auto_override) == 41);
static_assert(offsetof(NcAxisData, request_copy) == 44);
static_assert(offsetof(NcAxisData, saved_move_subject) == 88);
static_assert(offsetof(NcAxisData, saved_move_detail) == 90);
static_assert(offsetof(NcAxisData, stop_variant) == 92);
static_assert(offsetof(NcAxisData, homing_status) == 95);
static_assert(offsetof(NcAxisData, stop_param) == 96);
static_assert(offsetof(NcAxisData, override_copy) == 100);
static_assert(offsetof(NcAxisData, par_sequ) == 104);
static_assert(offsetof(NcAxisData, sequ_busy) == 108);
static_assert(offsetof(NcAxisData, sequ_waiting) == 109);
static_assert(offsetof(NcAxisData, sequ_countdown) == 110);
static_assert(offsetof(NcAxisData, init_error) == 111);
static_assert(offsetof(NcAxisData, sim_done) == 112);
static_assert(offsetof(NcAxisData, setup_save) == 113);
static_assert(offsetof(NcAxisData, setup_running) == 114);
static_assert(offsetof(NcAxisData, sequ_done) == 115);
static_assert(offsetof(NcAxisData, setup_kind) == 116);
static_assert(offsetof(NcAxisData, setup_argument) == 118);
static_assert(offsetof(NcAxisData, setup_section) == 120);
static_assert(offsetof(NcAxisData, setup_result) == 124);
static_assert(offsetof(NcAxisData, drive_cycles) == 126);
static_assert(offsetof(NcAxisData, poll_countdown) == 128);
static_assert(offsetof(NcAxisData, setup_flags) == 130);
static_assert(offsetof(NcAxisData, word136) == 136);
static_assert(offsetof(NcAxisData, pident_state) == 140);
static_assert(offsetof(NcAxisData, pident_traced) == 144);
static_assert(offsetof(NcAxisData, setup_stop) == 131);
static_assert(offsetof(NcAxisData, drive_cycles2) == 132);
static_assert(offsetof(NcAxisData, ctrl_mode_accepted) == 134);
static_assert(offsetof(NcAxisData, ctrl_mode_known) == 135);
static_assert(offsetof(NcAxisData, dbl) == 148);
static_assert(offsetof(NcAxisData, general_bits_last) == 224);
static_assert(offsetof(NcAxisData, text_copy) == 176);

// The parameter-sequence record an application hands over (bytes used here):
// the library's data-block request, whose byte 5 is the download's done.
inline constexpr uint32_t ncSEQU_DONE = 4;    // u8 the sequence was processed
inline constexpr uint32_t ncSEQU_ERROR = 6;   // u8 error
inline constexpr uint32_t ncSEQU_INDEX = 32;  // u16 index of the sequence

// Common fields of the setup section (offsets in the structure behind the
// setup handle).
inline constexpr uint32_t ncSETUP_CMD_ACTIVE = 804;  // u8
inline constexpr uint32_t ncSETUP_SAVED = 805;       // u8
inline constexpr uint32_t ncSETUP_KIND = 806;        // u16
inline constexpr uint32_t ncSETUP_DONE1 = 812;       // u8 done of kind 1
inline constexpr uint32_t ncSETUP_ERROR1 = 813;      // u8 error of kind 1
inline constexpr uint32_t ncSETUP_CTRL_OPTION = 1023;  // u8 controller setup: override option

// The per-kind fields of the setup section: result word, done byte, error
// byte, mode word and the u32 result the setup block shows (0: the kind has
// none). The motor identifications and the ripple identification give no
// value of their own: their u32 result is cleared at the start and 0 at the
// end, so that no stale value shows. Phasing reads its result back (996).
struct NcSetupKind {
  uint16_t kind;
  uint16_t result;
  uint16_t done;
  uint16_t error;
  uint16_t mode;
  uint16_t result32;
};
inline constexpr NcSetupKind ncSETUP_KINDS[] = {
    {1, 0, ncSETUP_DONE1, ncSETUP_ERROR1, 0, 0},  // the drive's own setup
    {3, 1092, 1094, 1095, 1096, 0},               // basis movement
    {105, 1016, 1018, 1019, 1020, 0},             // controller
    {141, 828, 830, 831, 836, 832},               // asynchronous motor
    {142, 916, 918, 919, 924, 920},               // synchronous motor
    {143, 992, 994, 995, 1004, 0},                // motor phasing
    {144, 1072, 1074, 1075, 1080, 1076},          // isq ripple
};

// The fields of a setup kind, or 0 for a kind that has none.
inline const NcSetupKind* nc_setup_kind(uint16_t kind) {
  for (const NcSetupKind& k : ncSETUP_KINDS) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Request bits of a module object: a data-block request of the channel's
// axis or virtual axis waits, save the setup parameters.
inline constexpr uint16_t ncMODOBJ_REQ_DBL_AXIS = 0x0100;
inline constexpr uint16_t ncMODOBJ_REQ_DBL_VAXIS = 0x0200;
inline constexpr uint16_t ncMODOBJ_REQ_SETUP_SAVE = 0x1000;

namespace man {

inline NcAxisData* axis_data(NcObjRecord* object) {
  return static_cast<NcAxisData*>(object->data);
}

// The structure holding the setup section of the running or requested
// setup: the one the setup request named, else the axis structure itself.
inline uint8_t* nc_setup_section(NcObjRecord* object) {
  uint8_t* section = axis_data(object)->setup_section;
  return section != nullptr ? section : static_cast<uint8_t*>(object->user);
}

}  // namespace man
