// The drive module's frame: how it finds the motion manager and registers
// itself, how the manager's start call builds the interface, node and axis
// records, how the manager's cyclic call runs every node, and the background
// task that runs slow per-axis work.
//
// Module-wide state is one instance per loaded module: the copy of the
// module that the manager may load a second time has its own.
#pragma once

#include <cstdint>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/node_hardware.h"
#include "moviq/kpd_records.h"
#include "oz/rtk.h"

// The OS entries of the module (the only names it exports).
extern "C" __attribute__((visibility("default"))) uint32_t MOVIQKPD_init(uint32_t phase) __asm__(
    "__ZUK__ENTRY_INIT__");
extern "C" __attribute__((visibility("default"))) uint32_t MOVIQKPD_exit(uint32_t phase) __asm__(
    "__ZUK__ENTRY_EXIT__");
// The start of a load of the module that runs one drive on a POWERLINK node
// (drive/node), on the node's own record and with its hardware (a
// drv::KpdNodeStartFct); the OS entries of such a load are not called.
extern "C" __attribute__((visibility("default"))) uint16_t MOVIQKPD_node_start(
    KpdNcCfg* cfg, const drv::KpdNodeHardware* hardware) __asm__(
    "moviq_node_start");

namespace drv {

struct KpdIfRec;

// The drive module's record of one node.
struct KpdNodeCom {
  uint16_t node_number;  // the node descriptor's node number
  uint8_t unused2[2];
  void* if_records[6];                   // interface records (drive-over-I/O build; 0 here)
  void (*if_hooks[6])(void* if_record);  // their cyclic hooks (the empty function here)
  // The node's buffers in the manager's memory, from its node descriptor.
  CycFrameToDrv* to_drv;
  CycFrameFrDrv* fr_drv;
  AcycRequest* acyc_request;
  AcycResponse* acyc_response;
  CycParData* to_drv_cyc;
  CycParData* fr_drv_cyc;
  DrvAxisRecord* axis;
  KpdIfRec* if_rec;
};

// The drive module's record of one interface. The node map gives, for a
// node number, the 1-based index of its axis within the interface, 0 when the
// node has no axis; only the first 255 nodes enter it.
struct KpdIfRec {
  uint16_t node_count;
  uint8_t unused2[2];
  KpdNodeCom* nodes;
  KpdIfDesc* desc;
  uint8_t node_map[kNodeMapSize];
};

using TimeStampFct = uint32_t (*)();  // µs, wraps

struct KpdIfCfg {
  TimeStampFct time_stamp;   // the run-time measurement's clock
  const uint32_t* sys_time;  // the manager's system time, µs
  uint16_t if_count;
  uint8_t unused10[2];
  KpdIfRec* ifs;
};

// ---- module-wide state ----

extern KpdNcCfg* pKPD_NcCfg;  // the record the module was started with; 0 before and after
extern KpdIfCfg kpd_if_cfg;
extern KpdLoggerFct logger_wr_fct;
extern uint32_t tc_cycle_time_us;
extern float tc_cycle_time;      // s
extern float inv_tc_cycle_time;  // 1/s
extern uint32_t sys_time;        // µs, copies of the manager's system time
extern uint32_t pctrl_sys_time;
extern uint32_t network_sys_time;
extern uint8_t kpd_cycle_active;         // 1 while kpd_cyclic runs
extern int32_t low_prior_sw0_cycle;      // time-stamp units: run time of the last cycle
extern int32_t low_prior_sw0_max_cycle;  // its running maximum
extern uint8_t cycle_time_error;         // latch of the over-run report
extern RTK_IDENT backtaskIdent;          // the background task, 0 when none

// ---- interfaces ----

// The configuration record for `identifier`, asked for at init `phase`, or
// null (logged, except when there is no motion configuration).
KpdNcCfg* kpdCfgPtr(uint16_t identifier, uint16_t phase);

// The start function the manager calls once with the module's record:
// kpdSTART_OK, _AXIS_INIT, _NO_RECORD, _NO_SYS_TIME or _NO_MEMORY; it runs
// on the built-in hardware.
uint16_t ncKpdStart(KpdNcCfg* cfg);

// The start function of a drive on a POWERLINK node: ncKpdStart, with the
// background task named for the node ("VtrNode<n>") and the drive's EEPROM
// images carrying the node's hardware (null: the built-in hardware);
// kpdSTART_AXIS_INIT for hardware the firmware cannot run.
uint16_t ncKpdNodeStart(KpdNcCfg* cfg, const KpdNodeHardware* hardware);

// The cyclic function: one cycle of every node in configuration order.
void kpd_cyclic();

// Zeroed memory from the OS for the module's records; on failure logged and
// *out null. The OS status.
uint16_t kpd_alloc_glob_memory(void** out, uint32_t size);

// Creates and initialises the axes of one interface; 0 or the failing status.
uint16_t kpd_init_function(KpdIfRec* if_rec);

// The axis index (1..n) of a node of the current interface, or 0 after an
// error answer to the request being served (1002 beyond the node map, 1013
// for a node without an axis).
uint8_t station_to_axis_number(uint16_t node);
// The axis index of the current node's network node in channel type
// 1, 2 or any other (channels 0, 1, 2), or 0 after error answer 1002.
uint8_t channel_to_axis_number(uint16_t channel_type);

// The logger lines of a process-variable binding error of a node.
void write_log_kpd_init_pv_error(const char* data, const char* name, uint16_t status,
                                 uint16_t node);

}  // namespace drv
