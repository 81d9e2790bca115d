// The drive module's frame: how it finds the motion manager and registers
// itself, how the manager's start call builds the interface, node and axis
// records, how the manager's cyclic call runs every node, and (simulation
// build) the background task that runs slow per-axis work. What both builds
// share is in kpd_module.cpp; the simulation build's start, axis creation
// and cycle are in sim_module.cpp, the drive-over-I/O build's in kpd/.
//
// Module-wide state is one instance per loaded module: the copy of the
// module that the manager may load a second time has its own.
#pragma once

#include <cstdint>
#include <new>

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
  // Interface records, in the order encoder 1, encoder 2, drive, trigger 1,
  // trigger 2, digital I/O (drive-over-I/O build; 0 in the simulation build),
  // and their cyclic hooks (the empty function while unbound).
  void* if_records[6];
  void (*if_hooks[6])(void* if_record);
  // The node's buffers in the manager's memory, from its node descriptor.
  CycFrameToDrv* to_drv;
  CycFrameFrDrv* fr_drv;
  AcycRequest* acyc_request;
  AcycResponse* acyc_response;
  CycParData* to_drv_cyc;
  CycParData* fr_drv_cyc;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The drive-output and position-loop state (kpd/kpd_out.h).
  KpdDriveOut out;
  // The position-loop hook of the node's axis (the empty step while none
  // is bound).
  void (*lreg_hook)(KpdNodeCom* com);
#endif
  DrvAxisRecord* axis;
  KpdIfRec* if_rec;
};

// Indices of the interface records and hooks.
inline constexpr unsigned kIfEnc1 = 0;
inline constexpr unsigned kIfEnc2 = 1;
inline constexpr unsigned kIfDrv = 2;
inline constexpr unsigned kIfTrig1 = 3;
inline constexpr unsigned kIfTrig2 = 4;
inline constexpr unsigned kIfDiDo = 5;
inline constexpr unsigned kIfCount = 6;

// The drive module's record of one interface. The node map gives, for a
// node number, the 1-based index of its axis within the interface, 0 when the
// node has no axis; only the first 255 nodes enter it.
// The node map holds u8 axis indices: the nodes from index 255 on get no entry.
inline constexpr uint32_t kNodeMapAxes = 255;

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

// The module's logger lines (event 0).
inline constexpr uint16_t kKpdLogEvent = 0;
inline constexpr uint8_t kKpdLogError = 1;
inline constexpr uint8_t kKpdLogWarning = 2;
void kpd_write_log(uint32_t info, uint8_t severity, const char* text);

// Zeroed memory from the OS for the module's records; on failure logged and
// *out null. The OS status.
uint16_t kpd_alloc_glob_memory(void** out, uint32_t size);
// The same for `count` records of `size` bytes (a product beyond 32 bits
// fails as out of memory).
uint16_t kpd_alloc_glob_array(void** out, uint32_t count, uint32_t size);
// An array of `count` records of zeroed memory; on failure logged and null.
template <typename T>
uint16_t kpd_alloc_records(T** out, uint32_t count) {
  void* memory = nullptr;
  const uint16_t status = kpd_alloc_glob_array(&memory, count, sizeof(T));
  *out = nullptr;
  if (status != 0) return status;
  T* records = static_cast<T*>(memory);
  for (uint32_t i = 0; i < count; ++i) new (&records[i]) T;  // keeps the zeroed contents
  *out = records;
  return 0;
}

// The node and axis records of an interface, set up as both builds do
// (node map, communication record, empty interface hooks), each node then
// finished by the build's own `finish` with glax, glob_ax and glob_kpd_ptr
// set: 0, or the first failing status (RTK_ERR_PARAM for nodes without
// descriptors).
using KpdNodeFinish = uint16_t (*)(KpdNodeCom* com, const KpdNodeDesc* desc);
uint16_t kpd_init_if_nodes(KpdIfRec* if_rec, KpdNodeFinish finish);

// The first steps of a start, the same in both builds: the record kept, the
// logger, the interface records and the heap. kpdSTART_OK, _NO_RECORD or
// _NO_MEMORY (the heap's failure logged "Error init AllocateMemory").
uint16_t kpd_start_records(KpdNcCfg* cfg);
// The cycle times, the system time and the run-time clock of the record:
// kpdSTART_OK or _NO_SYS_TIME.
uint16_t kpd_start_time(KpdNcCfg* cfg);
// The end of a cycle that began at time stamp `t0`: its run time, the
// maximum, and the one overrun line once the maximum exceeds the cycle.
void kpd_cycle_time_check(uint32_t t0);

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
