// The NC configuration: the byte layout of the configuration section
// (section 2 of the module "moviqcfg", written by the engineering tool) and
// the 280-byte summary the manager builds from it at start-up.
//
// The configuration is a byte format (little-endian): its interface tables
// are reached through the offsets and accessors below, never by casting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/byte_access.h"
#include "moviq/nc_oz_funct.h"

struct NcDeplRecord;  // a deployment record (moviq/nc_depl.h)

// Header of the configuration section.
inline constexpr uint32_t ncCFG_HEADER = 0;  // u16 0xFFFE
inline constexpr uint16_t ncCFG_HEADER_WORD = 0xFFFE;
inline constexpr uint32_t ncCFG_TRACE_PER_MODULE = 2;  // u16 network-trace entries per module
inline constexpr uint32_t ncCFG_AREA9_SIZE = 4;        // u16 w, at least 252
inline constexpr uint16_t ncCFG_AREA9_MIN = 252;
inline constexpr uint32_t ncCFG_MANAGER_CLASS = 6;       // u8 task class of the manager (0: 1)
// u8 1: deployment objects named like an application variable use it as
// their user structure.
inline constexpr uint32_t ncCFG_APP_VARIABLES = 7;
inline constexpr uint32_t ncCFG_LIST_BYTE8 = 8;          // u8 copied into the NcList
inline constexpr uint32_t ncCFG_LIST_BYTE9 = 9;          // u8 copied into the NcList
inline constexpr uint32_t ncCFG_SAFETY = 10;             // u8 safety logbook requested
inline constexpr uint32_t ncCFG_NET_INIT_MODE = 12;      // u8 3: no automatic basis initialisation
inline constexpr uint32_t ncCFG_NET_INIT_DEFAULTS = 13;  // u8 x 3
inline constexpr uint32_t ncCFG_MODULE_BYTE16 = 16;      // u8 copied into every module record
inline constexpr uint32_t ncCFG_MODULE_BYTE17 = 17;      // u8 copied into every module record
inline constexpr uint32_t ncCFG_KEEP_TRACE_START = 18;   // u8
inline constexpr uint32_t ncCFG_BIG_TRACE = 19;          // u8 more than 65535 trace entries allowed
inline constexpr uint32_t ncCFG_PARALLEL_CAM = 20;       // u8 parallel cam transfer requested
inline constexpr uint32_t ncCFG_LIST_BYTE21 = 21;        // u8 copied into the NcList
// The drives' operating-system transfer (u8 each, 0 off): a SW reset of a
// drive after its download is allowed; the operating systems are downloaded
// as broadcast to the capable drives. They use the free bytes between
// byte 21 and the options word.
inline constexpr uint32_t ncCFG_SW_RESET_AFTER_DL = 22;
inline constexpr uint32_t ncCFG_NCSYS_DL_BROADCAST = 23;
inline constexpr uint32_t ncCFG_OPTIONS = 24;            // u16 bit 0: the CNC product is ignored
inline constexpr uint16_t ncCFG_OPT_IGNORE_CNC = 0x0001;
inline constexpr uint32_t ncCFG_CAN_COUNT = 27;  // u8 c, the CAN table follows at 28
static_assert(ncCFG_SW_RESET_AFTER_DL == ncCFG_LIST_BYTE21 + 1 &&
              ncCFG_NCSYS_DL_BROADCAST == ncCFG_SW_RESET_AFTER_DL + 1 &&
              ncCFG_NCSYS_DL_BROADCAST + 1 == ncCFG_OPTIONS);
// A section must be longer than this to hold the header and three empty tables.
inline constexpr uint32_t ncCFG_MIN_LENGTH = 35;

// The three interface tables follow each other: the count byte of a table
// lies 3 bytes behind the end of the previous table, the table 1 byte behind
// its count (CAN count 27 and table 28; POWERLINK count 31 + 104 c and table
// 32 + 104 c; drive-over-I/O count 35 + 104 c + 544 p and table
// 36 + 104 c + 544 p).
struct NcCfgIfLayout {
  uint16_t record_size;
  uint8_t name_size;      // bytes of the zero-terminated name from 0 (0: no name)
  uint8_t node_count_at;  // u8 node count (computed by the manager)
  uint8_t nodes_at;       // u16 node numbers, 0 ends the list
  uint16_t max_nodes;     // also the highest node number
};
inline constexpr NcCfgIfLayout ncCFG_CAN_IF{104, 0, 33, 40, 32};
inline constexpr NcCfgIfLayout ncCFG_PLK_IF{544, 34, 36, 38, 253};
inline constexpr NcCfgIfLayout ncCFG_KPD_IF{440, 32, 39, 40, 200};
// Fields of the POWERLINK and drive-over-I/O records besides name and nodes.
inline constexpr uint32_t ncCFG_PLK_CYCLE_TIME_MODE = 34;  // u8
// The POWERLINK interface's broadcast element, in the two bytes between the
// cycle-time mode, the node count and the node numbers: 1 sets up the network
// coupling through the interface's data point "MOVIQ_MC_BROADCAST", 1 gives
// that frame the extended 12-byte records (0 in both: no broadcast element).
inline constexpr uint32_t ncCFG_PLK_COUPLING = 35;      // u8
inline constexpr uint32_t ncCFG_PLK_BRC_EXTENDED = 37;  // u8
inline constexpr uint32_t ncCFG_KPD_BROADCAST_SIZE = 32;   // u16 broadcast area size in bytes
inline constexpr uint32_t ncCFG_KPD_TASK_CLASS = 35;       // u8 0: the manager's class
static_assert(ncCFG_PLK_IF.name_size <= ncCFG_PLK_CYCLE_TIME_MODE &&
              ncCFG_PLK_CYCLE_TIME_MODE < ncCFG_PLK_COUPLING &&
              ncCFG_PLK_COUPLING < ncCFG_PLK_IF.node_count_at &&
              ncCFG_PLK_IF.node_count_at < ncCFG_PLK_BRC_EXTENDED &&
              ncCFG_PLK_BRC_EXTENDED < ncCFG_PLK_IF.nodes_at);
static_assert(ncCFG_PLK_IF.nodes_at + 2u * ncCFG_PLK_IF.max_nodes <= ncCFG_PLK_IF.record_size);
// Prefix of a POWERLINK interface that stands for a drive-over-I/O interface.
inline constexpr const char* ncCFG_KPD_PREFIX = "KPD.";

inline uint16_t nc_cfg_if_node(const uint8_t* record, const NcCfgIfLayout& layout, uint32_t i) {
  return moviq::get_u16le(record + layout.nodes_at + 2 * i);
}
inline void nc_cfg_if_set_node(uint8_t* record, const NcCfgIfLayout& layout, uint32_t i,
                               uint16_t node) {
  moviq::put_u16le(record + layout.nodes_at + 2 * i, node);
}
inline uint8_t nc_cfg_if_node_count(const uint8_t* record, const NcCfgIfLayout& layout) {
  return record[layout.node_count_at];
}

// The interface summary (24 bytes), also kept in the NcList at its byte 4856.
// The tables point into the manager's copy of the configuration.
struct NcCfgIfSummary {
  uint16_t if_count;             // 0: all interfaces
  uint8_t can_count;             // 2
  uint8_t plk_count;             // 3
  uint8_t* can_table;            // 4
  uint8_t* plk_table;            // 8
  uint8_t byte12;                // 12: not used by the manager core
  uint8_t kpd_count;             // 13
  uint16_t kpd_nodes;            // 14
  uint32_t kpd_broadcast_bytes;  // 16
  uint8_t* kpd_table;            // 20
};
static_assert(sizeof(NcCfgIfSummary) == 24);
static_assert(offsetof(NcCfgIfSummary, if_count) == 0);
static_assert(offsetof(NcCfgIfSummary, can_count) == 2);
static_assert(offsetof(NcCfgIfSummary, plk_count) == 3);
static_assert(offsetof(NcCfgIfSummary, can_table) == 4);
static_assert(offsetof(NcCfgIfSummary, plk_table) == 8);
static_assert(offsetof(NcCfgIfSummary, byte12) == 12);
static_assert(offsetof(NcCfgIfSummary, kpd_count) == 13);
static_assert(offsetof(NcCfgIfSummary, kpd_nodes) == 14);
static_assert(offsetof(NcCfgIfSummary, kpd_broadcast_bytes) == 16);
static_assert(offsetof(NcCfgIfSummary, kpd_table) == 20);

// The summary of the NC configuration and deployment (280 bytes), zeroed and
// partly filled by the start-up, filled by the configuration and deployment
// readers, and read by the start-up and the list build.
struct NcCfgSummary {
  uint16_t module_count;              // 0: all nodes of all interfaces
  uint16_t object_count;              // 2: 9 per module + 1
  uint8_t* cfg;                       // 4: the manager's copy of the configuration
  uint32_t directory_entries;         // 8: 2 (6 n + k) + 1
  uint32_t trace_entries;             // 12
  uint32_t trace_header_size;         // 16: 16, or 28 above 65535 entries
  uint32_t directory_and_trace_size;  // 20: bytes of the NC object directory and the trace
  NcCfgIfSummary interfaces;          // 24
  const uint8_t* cfg_module;          // 48: address of "moviqcfg"
  uint32_t depl_count;                // 52
  NcDeplRecord* depl;                 // 56
  uint32_t app_var_axes;              // 60: axes given as application variables
  uint32_t app_var_vaxes;             // 64
  uint32_t app_var_modules;           // 68
  uint16_t prio_idle_task;            // 72: PrioNcIdleTask
  uint8_t vtr_par_cfg_disabled;       // 74: drive-parameter configuration not to be read
  uint8_t library_present;            // 75: "moviq_mc" exists
  uint8_t cnc_present;                // 76
  uint8_t reserved77[3];
  uint8_t* marked_axes;          // 80: u32 count, then the marked axis structures
  uint8_t simulation_target;     // 84
  uint8_t kpd_class_in_manager;  // 85: drive-over-I/O interfaces run in the manager's class
  uint8_t kpd_class_other;       // 86: the one other drive-over-I/O class, 0 none
  uint8_t reserved87;
  NcOzFunctTable oz;  // 88
};
static_assert(sizeof(NcCfgSummary) == 280);
static_assert(offsetof(NcCfgSummary, module_count) == 0);
static_assert(offsetof(NcCfgSummary, object_count) == 2);
static_assert(offsetof(NcCfgSummary, cfg) == 4);
static_assert(offsetof(NcCfgSummary, directory_entries) == 8);
static_assert(offsetof(NcCfgSummary, trace_entries) == 12);
static_assert(offsetof(NcCfgSummary, trace_header_size) == 16);
static_assert(offsetof(NcCfgSummary, directory_and_trace_size) == 20);
static_assert(offsetof(NcCfgSummary, interfaces) == 24);
static_assert(offsetof(NcCfgSummary, cfg_module) == 48);
static_assert(offsetof(NcCfgSummary, depl_count) == 52);
static_assert(offsetof(NcCfgSummary, depl) == 56);
static_assert(offsetof(NcCfgSummary, app_var_axes) == 60);
static_assert(offsetof(NcCfgSummary, app_var_vaxes) == 64);
static_assert(offsetof(NcCfgSummary, app_var_modules) == 68);
static_assert(offsetof(NcCfgSummary, prio_idle_task) == 72);
static_assert(offsetof(NcCfgSummary, vtr_par_cfg_disabled) == 74);
static_assert(offsetof(NcCfgSummary, library_present) == 75);
static_assert(offsetof(NcCfgSummary, cnc_present) == 76);
static_assert(offsetof(NcCfgSummary, marked_axes) == 80);
static_assert(offsetof(NcCfgSummary, simulation_target) == 84);
static_assert(offsetof(NcCfgSummary, kpd_class_in_manager) == 85);
static_assert(offsetof(NcCfgSummary, kpd_class_other) == 86);
static_assert(offsetof(NcCfgSummary, oz) == 88);

// The drive-parameter configuration (section 1 of "moviqcfg"): 8-byte
// channel entries, a node number of 0 ends the table; the entry's offset
// (u32, unaligned) leads to the channel's parameter list in the section.
inline constexpr uint32_t ncVTR_CFG_ENTRY_SIZE = 8;
inline constexpr uint32_t ncVTR_CFG_IF_INDEX = 0;  // u8
inline constexpr uint32_t ncVTR_CFG_NODE = 2;      // u8, 0 ends the table
inline constexpr uint32_t ncVTR_CFG_CHANNEL = 3;   // u8 0..2
inline constexpr uint32_t ncVTR_CFG_OFFSET = 4;    // u32 offset of the parameter list
// A parameter record of a channel's list: a 6-byte header and its data.
inline constexpr uint32_t ncVTR_PAR_HEADER_SIZE = 6;
