// The records of the function-block library: the McList block that the
// library lays out at its start (header, module entries, the McMod of every
// drive channel, the two McObj axis objects of every channel, the ParID
// tables, the cam automat default image, the network records and the
// request records), and the sizes that make up the block.
//
// The McObj and the McMod keep the order of their fields; fields that later
// parts of the library fill are reserved ranges here that keep their place,
// so every offset below stays where it is. The manager reads two of these
// records: the McObj's ParList and its PLCopenAxisState.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_msg_text.h"
#include "moviq/par_list.h"
#include "mc_cam_records.h"
#include "mc_camaut_shadow.h"

namespace mc {

inline constexpr uint32_t mcPARID_ROLES = 112;
inline constexpr uint32_t mcDEFAULT_IMAGE_SIZE = 1616;  // cam automat area: 56 + 15 x 104
inline constexpr uint32_t mcCAM_STATES = 15;
inline constexpr uint32_t mcCAM_STATE_SIZE = 104;
inline constexpr uint32_t mcCAM_GLOBAL_SIZE = 56;
inline constexpr uint32_t mcEQU_SYS_SIZE = 136248;  // cam point calculation workspace
inline constexpr uint32_t mcMSG_TEXT_RECORD_SIZE = 56;
inline constexpr uint32_t mcDATA_OBJ_RECORD_SIZE = 68;
inline constexpr uint32_t mcRESERVED_AREA_SIZE = 16;
inline constexpr uint32_t mcOTHER_NET_RECORD_SIZE = 4;
inline constexpr uint32_t mcCAN_MOD_RECORD_SIZE = 16;
inline constexpr uint16_t mcIF_CAN = 0x8000;
inline constexpr uint16_t mcIF_POWERLINK = 0x8001;
inline constexpr uint16_t mcIF_DRIVE_IO = 0x8081;

// The byte layout of the cyclic drive data of one network kind (read by the
// cyclic data processing through the module entry).
using CyclicLayout = uint8_t[12];

struct McList;
struct McMod;
struct McObj;

// One module entry per NcModRecord, in NcList order (24 bytes).
struct McModEntry {
  McList* mc_list;              // 0
  NcModRecord* nc_mod;          // 4
  const uint8_t* cyc_layout;    // 8: layout of the module's network kind
  McMod* first_mc_mod;          // 12: McMod of the module's first channel
  uint16_t channel_cursor;      // 16: per-cycle channel work
  uint16_t net_index;           // 18: index among the library's modules of its network
  float drive_cycle_s;          // 20: drive cycle time, s
};
static_assert(sizeof(McModEntry) == 24);
static_assert(offsetof(McModEntry, nc_mod) == 4);
static_assert(offsetof(McModEntry, cyc_layout) == 8);
static_assert(offsetof(McModEntry, first_mc_mod) == 12);
static_assert(offsetof(McModEntry, channel_cursor) == 16);
static_assert(offsetof(McModEntry, net_index) == 18);
static_assert(offsetof(McModEntry, drive_cycle_s) == 20);

// A master position send channel {ParID, active, chosen}.
struct MasterSendChannel {
  uint16_t par_id;  // 0
  uint8_t active;   // 2
  uint8_t chosen;   // 3
};
static_assert(sizeof(MasterSendChannel) == 4);

// A master position or network data receive channel of a drive channel
// (20 bytes; five per McMod, channel numbers 1 to 5).
struct MasterReceiveChannel {
  uint16_t par_id;        // 0: master value received; 0 for network data
  uint8_t reserved2[2];
  MOVIQAXIS_typ* master;  // 4: master axis; for network data the receiving axis
  uint32_t datapoint;     // 8: send-datapoint address
  uint16_t bit_offset;    // 12: network data
  uint8_t station;        // 14: network data
  uint8_t configured;     // 15: 1 once the drive has been configured
  uint8_t chosen;         // 16: 1 when the block chose the channel number
  uint8_t mode;           // 17
  uint16_t data_type;     // 18: network data
};
static_assert(sizeof(MasterReceiveChannel) == 20);
static_assert(offsetof(MasterReceiveChannel, master) == 4);
static_assert(offsetof(MasterReceiveChannel, datapoint) == 8);
static_assert(offsetof(MasterReceiveChannel, bit_offset) == 12);
static_assert(offsetof(MasterReceiveChannel, configured) == 15);
static_assert(offsetof(MasterReceiveChannel, chosen) == 16);
static_assert(offsetof(MasterReceiveChannel, data_type) == 18);

// An f64 on a 4-byte boundary, where the axis object places it on every
// build (the i386 layout; the ARM ABI would align it to 8 and move every
// later field).
typedef double f64_a4 __attribute__((aligned(4)));
typedef int64_t i64_a4 __attribute__((aligned(4)));

// The modulo record of an axis (McModuloData): period and units factor, the
// actual and commanded positions split into a whole-period part and a
// position within the period, and the absolute-encoder range data from which
// the endless position of the axis is rebuilt after a power cycle. Positions
// are in drive units.
struct McModuloData {
  int32_t period;             // 0: drive units, 0 = none
  uint32_t factor;            // 4: drive units per user unit, at least 1
  float inv_factor;           // 8: 1 / factor
  f64_a4 inv_factor_f64;      // 12
  float half_inv_factor;      // 20: 0.5 / factor, rounds user positions half away from zero
  int32_t act_period_offset;  // 24
  int32_t act_pos_in_period;  // 28
  float act_user_pos;         // 32: act_pos_in_period in user units
  int32_t set_period_offset;  // 36
  int32_t set_pos_in_period;  // 40
  void* endless_record;       // 44: registered endless-position record, 0 none
  uint8_t endless_valid;      // 48
  uint8_t enc_range_wide;     // 49: the encoder range exceeds 0x7FFFFFFE drive units
  uint8_t modulo_overflow;    // 50
  uint8_t EndlessPosHomed;    // 51
  int32_t enc_range;          // 52: encoder counting range, integer part
  uint32_t enc_range_frac;    // 56: its fraction, numerator over red_enc_revs
  int32_t enc_range_mod_period;       // 60: the range modulo the period, integer part
  uint32_t enc_range_mod_period_frac;  // 64
  uint32_t mt_range;          // 68: multiturn range in encoder revolutions, possibly reduced
  int32_t red_units;          // 72: units per load revolution, reduced
  int32_t red_enc_revs;       // 76: encoder revolutions per load revolution, reduced
  int32_t endless_offset;     // 80: actual position minus the position within the range
  uint32_t endless_offset_frac;  // 84: numerator over red_enc_revs
  int32_t restore_ref_pos;    // 88
  int32_t words[4];           // 92: working copy of the endless-position record words
  uint16_t reinit_count;      // 108 (placed here): counts every modulo initialisation and
                              // every new period offset, so readers of sent positions
                              // know when to take the offset anew
  uint8_t reserved110[10];
};
static_assert(sizeof(McModuloData) == 120);
static_assert(offsetof(McModuloData, reinit_count) == 108);
static_assert(offsetof(McModuloData, inv_factor_f64) == 12);
static_assert(offsetof(McModuloData, half_inv_factor) == 20);
static_assert(offsetof(McModuloData, act_user_pos) == 32);
static_assert(offsetof(McModuloData, endless_record) == 44);
static_assert(offsetof(McModuloData, EndlessPosHomed) == 51);
static_assert(offsetof(McModuloData, enc_range) == 52);
static_assert(offsetof(McModuloData, red_enc_revs) == 76);
static_assert(offsetof(McModuloData, words) == 92);

// The encoder position data block as the drive returns it for ParID 999
// after ParID 1219 selected the encoder (32 bytes, little-endian). It
// belongs to the modulo record; it sits in the axis object behind the
// data-block request, where there is room for it.
struct EncPosDataBlock {
  int32_t SingleTurn;          // 0: increments within the encoder revolution
  int32_t RevCount;            // 4: revolutions of the multiturn encoder
  int32_t ActPos;              // 8: actual position at the read, drive units
  uint32_t MtRangeRevs;        // 12: multiturn range, revolutions
  int32_t EncRevsPerLoadRev;   // 16
  int32_t UnitsPerLoadRev;     // 20
  int32_t IncrPerEncRev;       // 24
  uint8_t CountDir;            // 28: 0 positive, 255 negative
  uint8_t reserved29[3];
};
static_assert(sizeof(EncPosDataBlock) == 32);
static_assert(offsetof(EncPosDataBlock, MtRangeRevs) == 12);
static_assert(offsetof(EncPosDataBlock, IncrPerEncRev) == 24);
static_assert(offsetof(EncPosDataBlock, CountDir) == 28);

// The endless position of a drive encoder kept by the library: its counting
// range, the endless position within it and the offset and fraction that
// collect the whole ranges passed (88 bytes, the i64 words 4-aligned as on
// every build of the axis records). The endless-position records of the
// drive encoders keep one per encoder.
struct EndlessPosExtEncSlot {
  uint32_t RecordAddress;   // 0: registered record, 0 none
  uint8_t Valid;            // 4
  uint8_t Active;           // 5
  uint8_t PositionRead;     // 6: 1 once ImageOffset holds the encoder position's place in the read image
  uint8_t reserved7;
  i64_a4 Range;             // 8: drive units
  uint32_t RangeRemainder;  // 16
  uint16_t ImageOffset;     // 20
  uint8_t reserved22[2];
  int32_t PreviousRaw;      // 24
  i64_a4 Position;          // 28: within the range
  uint32_t Frac;            // 36: numerator over the encoder revolutions per load revolution
  int32_t Offset;           // 40
  int32_t Spare[3];         // 44
  EncPosDataBlock EncData;  // 56
};
static_assert(sizeof(EndlessPosExtEncSlot) == 88);
static_assert(offsetof(EndlessPosExtEncSlot, Range) == 8);
static_assert(offsetof(EndlessPosExtEncSlot, Position) == 28);
static_assert(offsetof(EndlessPosExtEncSlot, Frac) == 36);
static_assert(offsetof(EndlessPosExtEncSlot, EncData) == 56);

// The shadows of the drive's torque control ParIDs (32 bytes; the
// deceleration pair 1180/1181 has its own shadows in torque_dec_shadow).
// Each holds the value the drive last accepted at the width of its ParID.
struct TorqueShadows {
  float set_value;       // 0: 1382, Nm
  float ramp;            // 4: 1383, Nm/s
  float lower_limit;     // 8: 1384, motor rev/s
  float upper_limit;     // 12: 1385, motor rev/s
  float limit_ramp;      // 16: 1386, motor rev/s^2
  uint16_t set_parid;    // 20: 1381
  uint16_t event_parid;  // 22: the event start's event ParID (role 38)
  uint16_t event_cmd;    // 24: the event start's command ParID (role 41)
  uint8_t reserved26[6];
};
static_assert(sizeof(TorqueShadows) == 32);
static_assert(offsetof(TorqueShadows, limit_ramp) == 16);
static_assert(offsetof(TorqueShadows, set_parid) == 20);
static_assert(offsetof(TorqueShadows, event_cmd) == 24);

// The data-block request's descriptor: 28 bytes, as an application lays
// them out from byte 12.
inline constexpr uint32_t mcDBL_DESCRIPTOR_FIRST = offsetof(CamDownloadRequest, DataLength);
inline constexpr uint32_t mcDBL_DESCRIPTOR_BYTES = 28;

// The axis object (5004 bytes), two per drive channel: the axis, then its
// virtual axis.
struct McObj {
  McList* mc_list;               // 0
  McModEntry* mod_entry;         // 4
  McMod* mc_mod;                 // 8
  NcObjRecord* nc_obj;           // 12: the NC object header
  const uint16_t* par_id_table;  // 16: real-axis or virtual-axis McParIDTable
  const uint8_t* default_image;  // 20: cam automat default image
  uint16_t McInitState;          // 24: start-up state; 29200 and above a failure
  uint16_t owner_fb;             // 26: FB number owning the current movement, 0 none
  uint16_t last_cmd_fb;          // 28
  uint16_t PLCopenAxisState;     // 30: read by the manager through the object data record
  uint16_t pending_state;        // 32
  uint8_t nw_up_seen;            // 34
  uint8_t obj_lock;              // 35: lockMcObj
  uint8_t request_pending;       // 36
  uint8_t owner_counter;         // 37
  uint8_t cmd_counter;           // 38
  uint8_t enabled;               // 39: set by MC_Power with the controller on
  float last_act_vel;            // 40: last non-zero actual velocity, drive units/s
  uint8_t lock_marks[6];         // 44
  uint8_t restart_copy;          // 50
  uint8_t LoadLimitUse;          // 51
  // The two shift records, phase (FB 36, 59) and offset (FB 58, 127, 128):
  // lock and token of the holder, and its shift mode word (0 while nobody
  // holds the record); their prepared and reset flags sit at 4836..4839.
  uint8_t phase_lock;            // 52
  uint8_t offset_lock;           // 53
  uint8_t phase_token;           // 54
  uint8_t offset_token;          // 55
  uint16_t phase_owner;          // 56: the phase record's shift mode word
  uint16_t offset_owner;         // 58: the offset record's shift mode word
  uint8_t owner_failure;         // 60
  uint8_t reserved61[3];
  // PLCopen parameters (user units).
  float cmd_pos;              // 64
  float sw_limit_pos;         // 68
  float sw_limit_neg;         // 72
  uint8_t enable_limit_pos;   // 76: 1 at start
  uint8_t enable_limit_neg;   // 77: 1 at start
  uint8_t enable_lag;         // 78: 1 at start
  uint8_t limit_subst_mode;   // 79: 255 at start, 1 axis limits, 2 basis-move parameters
  float max_pos_lag;          // 80
  float max_vel_sys;          // 84: units/s
  float max_vel_appl;         // 88: units/s
  float act_vel;              // 92: units/s
  float cmd_vel;              // 96: units/s
  float max_acc_sys;          // 100: units/s^2
  float max_acc_appl;         // 104
  float max_dec_sys;          // 108
  float max_dec_appl;         // 112
  float max_jerk;             // 116: units/s^3
  float half_enc_range;       // 120 (placed here): half the encoder counting range, user units
  float velocity_override;    // 124: 1/10000 (10000 = 100 %)
  float basis_move[6];        // 128: speed +/-, acc +, dec +, acc -, dec -, user units
  uint32_t units_factor;      // 152
  int32_t period;             // 156
  float tolerance;            // 160
  uint8_t param_byte2;        // 164: 2 at start
  uint8_t param_byte1;        // 165: 1 at start
  uint8_t stop_config;        // 166: 255 at start
  uint8_t sw_ends_ignored;    // 167: counts as homed
  uint32_t param_zero;        // 168
  uint32_t mod_cycle_us;      // 172: µs
  uint32_t mod_cycle_total_us;  // 176: µs, cycle time x cycle multiple
  McModuloData modulo;        // 180
  uint16_t startup_count;     // 300
  uint8_t position_pending;   // 302
  uint8_t reserved303;
  uint8_t monitor[8];         // 304
  ParList par_list;           // 312: header and 134 entries
  uint8_t par_list_lock;      // 3032
  uint8_t startup_done;       // 3033
  uint8_t par_list_token;     // 3034
  uint8_t homing_mode;        // 3035
  uint8_t homing_option;      // 3036
  uint8_t reserved3037[3];
  char axis_name[48];         // 3040
  uint8_t read_area[8];       // 3088
  float speed_limit_pos;      // 3096: drive units/s
  float speed_limit_neg;      // 3100: drive units/s
  // Shadows of the values the drive accepted (ParShadow roles).
  float basis_shadow[6];      // 3104: roles 14..19
  uint8_t stop_trigger_shadow[5];  // 3128
  uint8_t period_dir_shadow;  // 3133
  uint16_t CamAutDataFB;      // 3134 (placed here): FB number of the last block whose automat list the drive accepted
  CamAutParShadow cam_shadow;  // 3136: cam automat area
  float torque_dec_shadow[2];  // 4752: ParIDs 1180, 1181
  TorqueShadows torque_shadow;  // 4760 (placed here): the torque control ParIDs
  CamDownloadRequest cam_download;  // 4792: with its semaphore DownloadLock
  // The shift records' flags (placed here). Prepared: a shift started while
  // the axis was not coupled; reset: the shift reset zeroed the shift's
  // target, so its next first start begins from 0.
  uint8_t phase_prepared;      // 4836
  uint8_t phase_reset;         // 4837
  uint8_t offset_prepared;     // 4838
  uint8_t offset_reset;        // 4839
  uint8_t reserved4840[104];   // the network coupling request at 4928..4943
  CamAutMasterRecord cam_master;  // 4944 (placed here): the cam automat's master record
  EncPosDataBlock enc_data;    // 4956: the modulo record's encoder data
  uint32_t enc_data_answer;    // 4988: answer of the ParID 999 read (kept, not used)
  float override_vel;          // 4992: factor, 1.0 = 100 %
  float override_acc;          // 4996
  uint16_t sim_mode;           // 5000 (placed here): simulation mode last commanded by MC_ZK_Simulation
  uint8_t setup_semaphore[2];  // 5002: count and token of the setup holding the axis
};
static_assert(sizeof(McObj) == 5004);
static_assert(offsetof(McObj, nc_obj) == 12);
static_assert(offsetof(McObj, par_id_table) == 16);
static_assert(offsetof(McObj, McInitState) == 24);
static_assert(offsetof(McObj, PLCopenAxisState) == 30);
static_assert(offsetof(McObj, obj_lock) == 35);
static_assert(offsetof(McObj, last_act_vel) == 40);
static_assert(offsetof(McObj, phase_owner) == 56);
static_assert(offsetof(McObj, owner_failure) == 60);
static_assert(offsetof(McObj, cmd_pos) == 64);
static_assert(offsetof(McObj, limit_subst_mode) == 79);
static_assert(offsetof(McObj, max_jerk) == 116);
static_assert(offsetof(McObj, velocity_override) == 124);
static_assert(offsetof(McObj, basis_move) == 128);
static_assert(offsetof(McObj, sw_ends_ignored) == 167);
static_assert(offsetof(McObj, modulo) == 180);
static_assert(offsetof(McObj, par_list) == 312);
static_assert(offsetof(McObj, par_list_lock) == 3032);
static_assert(offsetof(McObj, par_list_token) == 3034);
static_assert(offsetof(McObj, axis_name) == 3040);
static_assert(offsetof(McObj, basis_shadow) == 3104);
static_assert(offsetof(McObj, CamAutDataFB) == 3134);
static_assert(offsetof(McObj, cam_shadow) == 3136);
static_assert(offsetof(McObj, torque_dec_shadow) == 4752);
static_assert(offsetof(McObj, torque_shadow) == 4760);
static_assert(offsetof(McObj, cam_download) == 4792);
static_assert(offsetof(McObj, enc_data) == 4956);
static_assert(offsetof(McObj, sim_mode) == 5000);
static_assert(offsetof(McObj, setup_semaphore) == 5002);
static_assert(offsetof(McObj, cam_master) == 4944);
static_assert(offsetof(McObj, phase_lock) == 52);
static_assert(offsetof(McObj, offset_token) == 55);
static_assert(offsetof(McObj, offset_owner) == 58);
static_assert(offsetof(McObj, phase_prepared) == 4836);
static_assert(offsetof(McObj, phase_reset) == 4837);
static_assert(offsetof(McObj, offset_prepared) == 4838);
static_assert(offsetof(McObj, offset_reset) == 4839);

// The basis-move shadow of a role 14..19 (speed +/-, acceleration +,
// acceleration -, deceleration +, deceleration -).
inline float& basis_shadow_of(McObj* obj, uint8_t role) { return obj->basis_shadow[role - 14]; }
inline float basis_shadow_of(const McObj* obj, uint8_t role) { return obj->basis_shadow[role - 14]; }

// The cyclic data of a drive channel. The read telegram is multiplexed into
// numbered read records, the drive sending the record the library asks for;
// every entry received is copied into the channel's read image. The write
// telegram is one list of entries sent every cycle.
inline constexpr uint32_t mcREAD_IMAGE_SIZE = 320;  // eight records of up to 40 bytes
inline constexpr uint32_t mcREAD_SLOTS = 96;
inline constexpr uint32_t mcREAD_RECORDS = 8;
inline constexpr uint32_t mcWRITE_SLOTS = 10;
inline constexpr uint32_t mcWRITE_POSITIONS = 31;
inline constexpr uint32_t mcREQUEST_RING_SIZE = 16;

// Fields of a CyclicLayout.
enum McCyclicLayoutField : uint8_t {
  mcLAYOUT_RECORDS = 0,
  mcLAYOUT_IMAGE_STRIDE = 2,
  mcLAYOUT_SLOTS_PER_RECORD = 3,
  mcLAYOUT_MAX_ONE_BYTE = 4,
  mcLAYOUT_MAX_TWO_BYTE = 5,
  mcLAYOUT_READ_SLOTS = 6,
  mcLAYOUT_WRITE_BYTES = 8,
  mcLAYOUT_WRITE_SLOTS = 9,
};

// One ParID of the read telegram (16 bytes).
struct CyclicReadSlot {
  uint16_t par_id;        // 0: 0 = free
  uint16_t frame_pos;     // 2: position in the record's data as the drive sends it
  uint16_t image_offset;  // 4: position in the read image
  uint8_t size;           // 6: 1, 2 or 4 bytes
  uint8_t confirmed;      // 7: the drive's telegram carries the entry
  uint8_t opened_record;  // 8: this allocation raised the records in use
  uint8_t reserved9[3];
  void* destination;      // 12: filled every time the entry arrives, 0 none
};
static_assert(sizeof(CyclicReadSlot) == 16);
static_assert(offsetof(CyclicReadSlot, frame_pos) == 2);
static_assert(offsetof(CyclicReadSlot, image_offset) == 4);
static_assert(offsetof(CyclicReadSlot, size) == 6);
static_assert(offsetof(CyclicReadSlot, confirmed) == 7);
static_assert(offsetof(CyclicReadSlot, opened_record) == 8);
static_assert(offsetof(CyclicReadSlot, destination) == 12);

// One ParID of the write telegram (16 bytes).
struct CyclicWriteSlot {
  uint16_t par_id;    // 0: 0 = free
  uint8_t confirmed;  // 2: the drive accepted the entry
  uint8_t real_value;  // 3: the ParID is REAL: a NaN or infinite source value is never sent
  uint32_t position;  // 4: byte position in the to-drive data
  void* source;       // 8: sent every cycle, 0 none
  uint8_t value[4];   // 12: sent when there is no source and the slot is confirmed
};
static_assert(sizeof(CyclicWriteSlot) == 16);
static_assert(offsetof(CyclicWriteSlot, confirmed) == 2);
static_assert(offsetof(CyclicWriteSlot, real_value) == 3);
static_assert(offsetof(CyclicWriteSlot, position) == 4);
static_assert(offsetof(CyclicWriteSlot, source) == 8);
static_assert(offsetof(CyclicWriteSlot, value) == 12);

// The entries of one read record: counts by size and bytes used.
struct CyclicRecordCount {
  uint8_t one_byte;
  uint8_t two_byte;
  uint8_t four_byte;
  uint8_t bytes_used;
};
static_assert(sizeof(CyclicRecordCount) == 4);

// The record requests still unanswered: each to-drive telegram adds
// {its counter, the record it asked for}; the drive's echo of a counter
// names the record its from-drive telegram carries (68 bytes).
struct RecordRequest {
  uint16_t counter;  // telegram counter sent
  uint8_t record;    // record requested
  uint8_t reserved3;
};
static_assert(sizeof(RecordRequest) == 4);
struct RecordRequestRing {
  uint16_t write_index;  // 0: the newest entry, 0..15
  uint16_t read_index;   // 2: the last entry consumed
  RecordRequest entries[mcREQUEST_RING_SIZE];  // 4
};
static_assert(sizeof(RecordRequestRing) == 68);
static_assert(offsetof(RecordRequestRing, entries) == 4);

// The drive function-block resources of one kind (VklResourceTable): the
// upper instance bank 8..15 of one drive block type, slot s being instance
// 8 + s, used from slot 7 downwards. The table is kept in two parts, since
// the 58 bytes of twenty kinds do not fit into one free range of the McMod:
// the counts, owner tags and FB numbers (18 bytes per kind) at byte 444, the
// owners' axes and the created bytes (40 bytes per kind) at byte 3200.
inline constexpr uint16_t mcVKL_KINDS = 20;
inline constexpr uint8_t mcVKL_SLOTS = 8;

struct VklSlotUse {
  uint16_t in_use;             // 0: slots in use, 0..8: slots 8 - in_use .. 7
  uint8_t tag[mcVKL_SLOTS];    // 2: owner tag, 0 for an owner without one
  uint8_t fb[mcVKL_SLOTS];     // 10: FB number of the owner
};
static_assert(sizeof(VklSlotUse) == 18);
static_assert(offsetof(VklSlotUse, tag) == 2);
static_assert(offsetof(VklSlotUse, fb) == 10);

// The values an axis's event moves last gave the drive's event start and
// the comparator and variable blocks it reuses (20 bytes; one per axis of
// the channel, placed in the McMod, which drops them when the drive
// restarts).
struct EventStartShadow {
  uint16_t cmp_input;     // 0: comparator parameter 0, the event ParID
  uint16_t cmp_mode;      // 2: comparator parameter 4
  uint16_t event_parid;   // 4: role 38
  uint16_t target_parid;  // 6: role 39
  uint16_t speed_parid;   // 8: role 40
  uint16_t command;       // 10: role 41
  int32_t var_integer;    // 12: variable-block parameter 0, drive units
  float var_real;         // 16: variable-block parameter 4, drive units/s
};
static_assert(sizeof(EventStartShadow) == 20);
static_assert(offsetof(EventStartShadow, var_integer) == 12);

struct VklSlotOwners {
  const MOVIQAXIS_typ* axis[mcVKL_SLOTS];  // 0: axis of the owning block
  uint8_t created[mcVKL_SLOTS];      // 32: non-zero once the drive took the owner's create request
};
static_assert(sizeof(VklSlotOwners) == 40);
static_assert(offsetof(VklSlotOwners, created) == 32);

// The drive blocks the multi-record digital cam switches of one drive
// channel share (DigitalCamSwitchShare), kept in two parts for the free
// ranges of the McMod: the bit blocks that pack and gate the tracks'
// signals, and the users (instances) with their cam controllers. Changed
// under lockMcModVkl, or by the instance that holds the user slot; zeroed
// with the channel's Vkl tables when the drive restarts.
inline constexpr uint8_t mcCAMSHARE_BIT_BLOCKS = 3;
inline constexpr uint8_t mcCAMSHARE_USERS = 8;
struct CamSwitchShareBits {
  uint8_t allocated;                            // 0: bit blocks allocated, 0..3
  uint8_t handed_out[mcCAMSHARE_BIT_BLOCKS];    // 1: per bit block the last input number given
  uint16_t slot[mcCAMSHARE_BIT_BLOCKS];         // 4: Vkl slot (kind 19) of bit blocks 0..2
  uint8_t bit_number[mcCAMSHARE_BIT_BLOCKS][mcVKL_SLOTS];  // 10: per bit block and cam-controller slot, 0 none
};
static_assert(sizeof(CamSwitchShareBits) == 34);
static_assert(offsetof(CamSwitchShareBits, slot) == 4);
static_assert(offsetof(CamSwitchShareBits, bit_number) == 10);
struct CamSwitchShareUsers {
  uint16_t camcon_slot[mcCAMSHARE_USERS];  // 0: cam-controller slot + 1 per user, 0 none
  uint8_t in_use[mcCAMSHARE_USERS];        // 16
};
static_assert(sizeof(CamSwitchShareUsers) == 24);

// The record of one drive channel (4408 bytes).
struct McMod {
  McObj* axis;                    // 0: the channel's axis object
  uint8_t vkl_lock;               // 4: drive function-block resource lock
  uint8_t cyclic_running;         // 5
  MasterSendChannel master_send[3];  // 6
  // Entries (6 bytes each) of the sequences 1..10 last downloaded into the
  // drive, 0 none; kept until the drive restarts.
  uint16_t par_sequ_table[10];    // 18
  uint8_t reserved38[2];
  CamTableSlot cam_table_slots[mcCAM_SLOTS];  // 40: slots 1..20 at 0..19
  uint8_t owner_tag_counter;      // 440: last owner tag handed out; 255 none left
  uint8_t reserved441[3];
  VklSlotUse vkl_use[mcVKL_KINDS];  // 444: VklResourceTable of kind k at k - 1, first part
  EventStartShadow event_shadow[2];  // 804 (placed here): the axis's, then the virtual axis's
  uint8_t cycl_lock;              // 844: lockCyclData
  uint8_t cycl_token;             // 845
  uint8_t request_slot;           // 846: write slot (and byte position) of the record request
  uint8_t request_slot_confirmed;  // 847
  uint8_t read_capacity;          // 848: bytes of a read record: from-drive user data - 2
  uint8_t reserved849;
  uint8_t read_image[mcREAD_IMAGE_SIZE];  // 850: record r at r x the layout's image stride
  uint8_t reserved1170[2];
  CyclicReadSlot read_slots[mcREAD_SLOTS];  // 1172: record r from r x slots per record
  CyclicRecordCount record_counts[mcREAD_RECORDS];  // 2708
  RecordRequestRing request_ring;  // 2740
  uint8_t read_slots_allocated;   // 2808
  uint8_t records_in_use;         // 2809: records requested in turn
  uint8_t record_next;            // 2810: record requested next
  uint8_t last_counter_sent;      // 2811
  uint8_t last_counter_echoed;    // 2812
  uint8_t last_record_received;   // 2813
  uint8_t wait_target;            // 2814
  uint8_t can_record_index;       // 2815
  uint8_t write_capacity;         // 2816: bytes of the to-drive data: user data - 2
  uint8_t entry_sizes[mcWRITE_POSITIONS];  // 2817: entry size by to-drive byte position, 0 none
  // The drive encoders' endless-position slots, one per encoder 0..3 (placed
  // here: the record's last field has no room for them).
  EndlessPosExtEncSlot ext_enc_slots[4];  // 2848
  VklSlotOwners vkl_owners[mcVKL_KINDS];  // 3200: VklResourceTable, second part
  uint8_t telegram_setup_done;    // 4000
  uint8_t divisor;                // 4001
  uint8_t divisor_counter;        // 4002
  uint8_t reserved4003;
  CyclicWriteSlot write_slots[mcWRITE_SLOTS];  // 4004
  uint8_t write_slots_in_use;     // 4164: index of the last allocated write slot + 1
  uint8_t reserved4165;
  CamSwitchShareBits cam_share_bits;  // 4166: DigitalCamSwitchShare, first part
  uint16_t channel_setup_state;   // 4200
  uint8_t excluded;               // 4202: 1 = not served by the library
  uint8_t reserved4203;
  uint8_t trigger_slots[8][4];    // 4204
  uint8_t vel_ctrl_restore;       // 4236: 1 = restore the velocity-control values at start-up
  uint8_t TorqueLimiterReset;     // 4237: 1 = reset the torque limiter at start-up
  uint8_t vel_ctrl_semaphore[2];  // 4238 (placed here): count and token of MC_ZK_VelocityControl
  uint32_t saved_vel_ctrl[3];     // 4240: values of ParIDs 253, 255 and 102
  uint16_t saved_vel_ctrl_230;    // 4252: value of ParID 230
  CamSwitchShareUsers cam_share_users;  // 4254: DigitalCamSwitchShare, second part
  uint8_t reserved4278[2];
  MasterReceiveChannel master_receive[5];  // 4280
  uint8_t power_meter_lock;       // 4380
  uint8_t power_meter_token;      // 4381
  uint8_t send_lock;              // 4382
  uint8_t send_token;             // 4383
  uint8_t receive_lock;           // 4384
  uint8_t receive_token;          // 4385
  uint8_t ext_enc_owner[4];       // 4386: per drive-encoder slot, the counter of the encoder homings started
  // Count and token of the check that holds the channel's drive curve block
  // for a compensation-gear calculation (one check at a time).
  uint8_t comp_check_semaphore[2];  // 4390
  // Count and token of the block that runs the channel's pitch-error and
  // backlash compensation (one at a time).
  uint8_t comp_semaphore[2];      // 4392
  uint8_t reserved4394[14];       // (the drive encoders' slots sit at 2848)
};
static_assert(sizeof(McMod) == 4408);
static_assert(offsetof(McMod, vkl_lock) == 4);
static_assert(offsetof(McMod, master_send) == 6);
static_assert(offsetof(McMod, cam_table_slots) == 40);
static_assert(offsetof(McMod, owner_tag_counter) == 440);
static_assert(offsetof(McMod, vkl_use) == 444);
static_assert(offsetof(McMod, vkl_owners) == 3200);
static_assert(offsetof(McMod, event_shadow) == 804);
static_assert(offsetof(McMod, cycl_lock) == 844);
static_assert(offsetof(McMod, read_image) == 850);
static_assert(offsetof(McMod, read_slots) == 1172);
static_assert(offsetof(McMod, record_counts) == 2708);
static_assert(offsetof(McMod, request_ring) == 2740);
static_assert(offsetof(McMod, read_slots_allocated) == 2808);
static_assert(offsetof(McMod, entry_sizes) == 2817);
static_assert(offsetof(McMod, ext_enc_slots) == 2848);
static_assert(offsetof(McMod, telegram_setup_done) == 4000);
static_assert(offsetof(McMod, divisor_counter) == 4002);
static_assert(offsetof(McMod, write_slots) == 4004);
static_assert(offsetof(McMod, write_slots_in_use) == 4164);
static_assert(offsetof(McMod, channel_setup_state) == 4200);
static_assert(offsetof(McMod, excluded) == 4202);
static_assert(offsetof(McMod, trigger_slots) == 4204);
static_assert(offsetof(McMod, vel_ctrl_restore) == 4236);
static_assert(offsetof(McMod, vel_ctrl_semaphore) == 4238);
static_assert(offsetof(McMod, saved_vel_ctrl) == 4240);
static_assert(offsetof(McMod, saved_vel_ctrl_230) == 4252);
static_assert(offsetof(McMod, master_receive) == 4280);
static_assert(offsetof(McMod, cam_share_bits) == 4166);
static_assert(offsetof(McMod, cam_share_users) == 4254);
static_assert(offsetof(McMod, ext_enc_owner) == 4386);
static_assert(offsetof(McMod, power_meter_lock) == 4380);
static_assert(offsetof(McMod, receive_token) == 4385);
static_assert(offsetof(McMod, comp_check_semaphore) == 4390);
static_assert(offsetof(McMod, comp_semaphore) == 4392);

// The record of one CAN network (172 bytes).
struct McNetIfEle {
  uint8_t* if_element;         // 0: the manager's interface element of the network
  uint8_t reserved4[2];
  uint8_t module_count;        // 6: library modules on the network
  uint8_t used_slots;          // 7: leading used slots of the element's 8 slots
  uint8_t slot_cursor;         // 8
  uint8_t request_count;       // 9
  uint8_t reserved10[2];
  uint8_t send_lock;           // 12
  uint8_t send_token;          // 13
  uint8_t receive_lock;        // 14
  uint8_t receive_token;       // 15
  uint8_t send_channels[3][8];  // 16: {u16 ParID, u8 active, u8, master axis address}
  uint8_t requests[8][16];     // 40
  uint8_t* first_can_module;   // 168
};
static_assert(sizeof(McNetIfEle) == 172);
static_assert(offsetof(McNetIfEle, module_count) == 6);
static_assert(offsetof(McNetIfEle, used_slots) == 7);
static_assert(offsetof(McNetIfEle, send_lock) == 12);
static_assert(offsetof(McNetIfEle, send_channels) == 16);
static_assert(offsetof(McNetIfEle, requests) == 40);
static_assert(offsetof(McNetIfEle, first_can_module) == 168);

// The request record of message texts (56 bytes): the manager's entry, the
// token lock that gives the request to one block at a time, and the request
// (the text of the error record at its byte 40).
struct McMsgTextRecord {
  void* message_text_export;  // 0: the manager's entry
  uint8_t lock;               // 4
  uint8_t token;              // 5
  uint8_t reserved6[2];
  NcMsgTextRequest request;   // 8
};
static_assert(sizeof(McMsgTextRecord) == mcMSG_TEXT_RECORD_SIZE);
static_assert(offsetof(McMsgTextRecord, request) == 8);

// The header of the McList block (104 bytes).
struct McList {
  uint32_t length;           // 0: bytes of the whole block
  uint16_t module_count;     // 4
  uint16_t module_cursor;    // 6
  uint16_t channel_count;    // 8
  uint8_t reserved10[2];
  McModEntry* mod_entries;   // 12
  McMod* mc_mods;            // 16
  McObj* mc_objs;            // 20: two per channel, axis first
  uint8_t can_net_count;     // 24
  uint8_t other_net_count;   // 25
  uint8_t reserved26[2];
  McNetIfEle* net_if_eles;   // 28
  uint8_t* other_net_records;  // 32
  uint8_t* can_mod_records;  // 36
  void* net_global;          // 40: ncNET_GLOBAL
  void* trace_obj;           // 44: multi-axis trace object
  uint8_t* reserved_area;    // 48
  McMsgTextRecord* msg_text;  // 52
  uint8_t* data_obj_request;  // 56
  uint8_t* equ_sys;          // 60: byte 0 lock, byte 1 token
  CyclicLayout layout_plk;   // 64
  CyclicLayout layout_io;    // 76
  CyclicLayout layout_other;  // 88
  void* plAction;            // 100: 0 when the OS lacks it
};
static_assert(sizeof(McList) == 104);
static_assert(offsetof(McList, module_count) == 4);
static_assert(offsetof(McList, channel_count) == 8);
static_assert(offsetof(McList, mod_entries) == 12);
static_assert(offsetof(McList, mc_objs) == 20);
static_assert(offsetof(McList, can_net_count) == 24);
static_assert(offsetof(McList, net_if_eles) == 28);
static_assert(offsetof(McList, net_global) == 40);
static_assert(offsetof(McList, equ_sys) == 60);
static_assert(offsetof(McList, layout_plk) == 64);
static_assert(offsetof(McList, layout_io) == 76);
static_assert(offsetof(McList, layout_other) == 88);
static_assert(offsetof(McList, plAction) == 100);

// Bytes of the McList block for the given counts.
constexpr uint32_t mc_list_size(uint32_t modules, uint32_t channels, uint32_t can_nets,
                                uint32_t other_nets, uint32_t can_modules) {
  return uint32_t{sizeof(McList)} + uint32_t{sizeof(McModEntry)} * modules +
         (uint32_t{sizeof(McMod)} + 2 * uint32_t{sizeof(McObj)}) * channels +
         2 * mcPARID_ROLES * 2 + mcDEFAULT_IMAGE_SIZE + uint32_t{sizeof(McNetIfEle)} * can_nets +
         mcOTHER_NET_RECORD_SIZE * other_nets + mcCAN_MOD_RECORD_SIZE * can_modules +
         mcRESERVED_AREA_SIZE + mcMSG_TEXT_RECORD_SIZE + mcDATA_OBJ_RECORD_SIZE + mcEQU_SYS_SIZE;
}
static_assert(mc_list_size(0, 1, 0, 0, 0) == 104 + 14416 + 448 + 1616 + 136388);

}  // namespace mc
