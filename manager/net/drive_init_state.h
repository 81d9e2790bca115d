// The part of a module record that the initialisation of one drive keeps
// for itself: what the identification found on the drive (its boot loader
// and NC operating system, hardware type and version), the state of the
// drive-parameter transfer of each of the three channels, and the state of
// the hardware-information collection. The record's bytes are
// NcModRecord::drive_init; this header lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_vtr_par.h"

namespace man {

// States of a DrvSysModData record.
enum DrvSysModState : uint8_t {
  ncSYSMOD_NOT_READ = 0,
  ncSYSMOD_ABSENT = 1,   // the module is not on the drive
  ncSYSMOD_PRESENT = 2,
};

// One system module of a drive (the boot loader or the NC operating
// system) as the identification read it (32 bytes).
struct DrvSysModData {
  uint32_t length;     // 0: bytes of the installed module
  uint16_t version;    // 4: high byte version, low byte revision
  uint8_t date[5];     // 6: date and time of the module
  uint8_t hw_type;     // 11: NC hardware type (byte 29 of the module's description)
  uint8_t hw_version;  // 12: NC hardware version (byte 32 of the description)
  uint8_t reserved13[3];
  NcErrRecord error;   // 16: the read that failed
  uint8_t state;       // 24: DrvSysModState
  uint8_t reserved25[7];
};
static_assert(sizeof(DrvSysModData) == 32);
static_assert(offsetof(DrvSysModData, version) == 4);
static_assert(offsetof(DrvSysModData, date) == 6);
static_assert(offsetof(DrvSysModData, hw_type) == 11);
static_assert(offsetof(DrvSysModData, hw_version) == 12);
static_assert(offsetof(DrvSysModData, error) == 16);
static_assert(offsetof(DrvSysModData, state) == 24);

// The identification of the module's drive (112 bytes).
struct NcModIdent {
  DrvSysModData bsl;     // 0: DrvBslData, the boot loader
  DrvSysModData nc_sys;  // 32: DrvNcSysData, the NC operating system
  DrvSysModData cmp;     // 64: DrvSysModCmp, the copy the OS transfer compares with
  uint8_t hw_version;          // 96: HwVersion
  uint8_t cyc_sys_mod_read;    // 97: CycSysModRead
  uint8_t acyc_sys_mod_retry;  // 98: AcycSysModRetry
  uint8_t ncsys_offered;       // 99: NcSysOffered: "moviqsys" offered an operating system
  uint8_t ncsys_error;         // 100: NcSysError
  uint8_t reserved101[3];
  uint32_t module_ctrl;        // 104: ModuleCtrl
  uint8_t reserved108[4];
};
static_assert(sizeof(NcModIdent) == 112);
static_assert(offsetof(NcModIdent, nc_sys) == 32);
static_assert(offsetof(NcModIdent, cmp) == 64);
static_assert(offsetof(NcModIdent, hw_version) == 96);
static_assert(offsetof(NcModIdent, module_ctrl) == 104);

// ModuleCtrl bits.
inline constexpr uint32_t ncMODCTRL_NO_RESET = 0x2;     // NetworkInit only reads the boot state
inline constexpr uint32_t ncMODCTRL_NO_CYC_READ = 0x8;  // no module data over the cyclic channel

// Long values (data blocks) of a drive-parameter table are converted into
// this many bytes at most.
inline constexpr uint32_t ncVTR_LONG_VALUE_MAX = 80;
// Table names: up to 15 characters (module names have at most 10).
inline constexpr uint32_t ncVTR_TABLE_NAME_SIZE = 16;

// The drive-parameter transfer of one channel.
struct VtrParChanState {
  uint8_t transfer_state;  // 0: VtrParTransferState
  uint8_t source;          // 1: 0 configuration, 1 tables, 2 done
  uint8_t source_state;    // 2
  uint8_t read;            // 3: the request is a read
  const uint8_t* cfg_next;  // 4: next descriptor of the configuration
  uint32_t long_remaining;  // 8: bytes of a long value still to send
  const uint8_t* long_next;  // 12: the next of them
  uint16_t par_id;           // 16: ParID to send
  uint8_t length;            // 18: bytes of the request
  uint8_t table_counter;     // 19: 0 for the first table of an object's list
  uint8_t value[8];          // 20
  NcObjRecord* table_obj;    // 28: the object that owns the current table
  NcObjRecord* error_obj;    // 32: the object that receives the errors
  uint16_t obj_index;        // 36
  uint8_t reserved38[2];
  const char* list_next;     // 40: into the object's table-name list
  const char* list_end;      // 44
  uint32_t table_tick;       // 48: when the table was opened
  NcErrRecord error;         // 52: the channel's own record
  char table_name[ncVTR_TABLE_NAME_SIZE];  // 60
  uint8_t long_value[ncVTR_LONG_VALUE_MAX];  // 76: the converted long value
  NcVtrParTable table;                       // 156: the XML reader of the table
};
static_assert(offsetof(VtrParChanState, cfg_next) == 4);
static_assert(offsetof(VtrParChanState, value) == 20);
static_assert(offsetof(VtrParChanState, error) == 52);
static_assert(offsetof(VtrParChanState, table) == 156);

// The hardware-information state of a module.
struct VtrHwInfoState {
  uint8_t step;         // 0: 0 build the requests, 1 transfer, 2 treat data, 3 next component
  uint8_t kind;         // 1: 0 drive, 1 plug-in card, 2 motor
  uint8_t done;         // 2
  uint8_t slot_count;   // 3
  uint8_t slot_index;   // 4
  uint8_t motor_count;  // 5
  uint8_t motor_index;  // 6
  uint8_t tree_state;   // 7: 0 not yet, 1 ready, 2 failed
  uint32_t product_type;   // 8: for a virtual node its VANTOR ID
  uint32_t product_code;   // 12
  uint32_t serial_number;  // 16
  uint32_t status;         // 20: 3 the texts are valid
  uint32_t end_date;       // 24: end of mission time, decimal YYYYMMDD
  char revision[4];        // 28: two characters, terminated (the raw u32 until treated)
  char order[37];          // 32: order and serial text hold a motor's raw data
  char serial[21];         // 69  block (48 bytes) until it is treated
  uint8_t suppress;        // 90: no "DgxType" for plug-in cards
  uint8_t type_only;       // 91: only the drive's product type is read
};
static_assert(sizeof(VtrHwInfoState) == 92);
static_assert(offsetof(VtrHwInfoState, product_type) == 8);
static_assert(offsetof(VtrHwInfoState, revision) == 28);
static_assert(offsetof(VtrHwInfoState, order) == 32);
static_assert(offsetof(VtrHwInfoState, serial) == 69);
static_assert(offsetof(VtrHwInfoState, suppress) == 90);
inline constexpr uint32_t ncHW_MOTOR_BLOCK = 48;
static_assert(offsetof(VtrHwInfoState, serial) - offsetof(VtrHwInfoState, order) +
                  sizeof(VtrHwInfoState::serial) >= ncHW_MOTOR_BLOCK);

// Where a motor's data block lands: the order and serial texts.
inline uint8_t* hw_motor_block(VtrHwInfoState& h) {
  return reinterpret_cast<uint8_t*>(&h) + offsetof(VtrHwInfoState, order);
}

// One cyclic-data descriptor of a channel (12 bytes): a stretch of the
// node's frames that the function-block library's cyclic channels of
// simulated and drive-over-I/O nodes read or write.
struct NcCycDataDesc {
  uint8_t valid;       // 0
  uint8_t reserved1[3];
  uint8_t* address;    // 4
  uint8_t task_class;  // 8: 0 the manager's
  uint8_t length;      // 9: bytes
  uint8_t reserved10[2];
};
static_assert(sizeof(NcCycDataDesc) == 12);
static_assert(offsetof(NcCycDataDesc, address) == 4);
static_assert(offsetof(NcCycDataDesc, task_class) == 8);
static_assert(offsetof(NcCycDataDesc, length) == 9);

inline constexpr uint32_t ncCYC_DATA_DESCS = 4;

// The cyclic operation of a module (160 bytes).
struct NcModCycOperation {
  uint32_t net_cycle_time_us;  // 0: the module's network cycle time, µs
  uint32_t multiplex;          // 4: multiplex factor
  uint8_t own_output_task;     // 8: the network output runs in a separate task
  uint8_t reserved9[3];
  NcCycDataDesc desc[ncMOD_CHANNELS][ncCYC_DATA_DESCS];  // 12
  uint8_t reserved156[4];
};
static_assert(sizeof(NcModCycOperation) == 160);
static_assert(offsetof(NcModCycOperation, desc) == 12);

// The manager-side command values of an axis or virtual axis that the start
// of cyclic operation presets (12 bytes).
struct NcManCmdDefaults {
  uint16_t value[4];  // 0: 10000, 10000, 0, 0
  uint8_t flag;       // 8: 1 for axes, untouched for virtual axes
  uint8_t reserved9[3];
};
static_assert(sizeof(NcManCmdDefaults) == 12);

struct NcModDriveInit {
  NcModIdent ident;                             // 0
  VtrHwInfoState hw;                            // 112
  NcModCycOperation cyc_op;                     // 204
  NcManCmdDefaults cmd_defaults[2 * ncMOD_CHANNELS];  // 364: axes 0..2, virtual axes 3..5
  VtrParChanState par[ncMOD_CHANNELS];          // 436
  uint32_t hw_tree_handle;                      // 1276: the node in the OS hardware tree
};
static_assert(offsetof(NcModDriveInit, hw) == 112);
static_assert(offsetof(NcModDriveInit, cyc_op) == 204);
static_assert(offsetof(NcModDriveInit, cmd_defaults) == 364);
static_assert(offsetof(NcModDriveInit, par) == 436);
static_assert(offsetof(NcModDriveInit, hw_tree_handle) == 1276);
static_assert(sizeof(NcModDriveInit) <= sizeof(NcModRecord::drive_init));
static_assert(alignof(NcModDriveInit) <= 4);
static_assert(offsetof(NcModRecord, drive_init) % 4 == 0);

inline NcModDriveInit& drive_init(NcModRecord* module) {
  return *reinterpret_cast<NcModDriveInit*>(module->drive_init);
}
inline const NcModDriveInit& drive_init(const NcModRecord* module) {
  return *reinterpret_cast<const NcModDriveInit*>(module->drive_init);
}

}  // namespace man
