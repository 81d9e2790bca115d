// The start-up work on the drives' cyclic parameter channels: lists of
// ParID requests that many drives work through side by side
// (BootCycParList, one per module), the waits until a drive runs
// synchronously with the network master and until it accepts parameters
// (ParID 178 "Status: General bits"), the default values written once
// cyclic operation has started, and the test of the cyclic channel.
//
// The lists are executed by the idle task; the manager's cyclic task
// carries the requests in the channels' parameter slots, which the idle
// task owns below network phase 90. BootCycParTransfer and
// BootCycPar_WaitDriveSynchron never block.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncPAR_GENERAL_STATUS = 178;
inline constexpr uint16_t ncPAR_SIM_MODE_CMD = 110;
inline constexpr uint16_t ncPAR_TRACE_MAX_LENGTH = 144;
inline constexpr uint16_t ncPAR_MUX_PRESCALE = 626;
inline constexpr uint16_t ncPAR_LIVE_SIGN_TIME = 189;
inline constexpr uint16_t ncPAR_STOP_EVENT_MIN_TIME = 1179;

inline constexpr uint32_t ncSTATUS_SYNCHRONOUS = 0x100000;  // channel 0's status word
inline constexpr uint32_t ncGENERAL_RUNNING = 0x01;         // ParID 178 bit 0
inline constexpr uint32_t ncGENERAL_NOT_SYNC = 0x10;        // ParID 178 bit 4
inline constexpr uint32_t ncGENERAL_PAR_LOCKED = 0x30;      // ParID 178 bits 4 and 5

inline constexpr uint16_t ncERR_PAR_ENABLE_TIMEOUT = 64005;  // parameter enable after the OS start
inline constexpr uint16_t ncERR_NOT_SYNCHRONOUS = 64006;     // not synchronous with the master
inline constexpr uint32_t ncNOT_SYNCHRONOUS_INFO = 10;
inline constexpr uint32_t ncSYNC_TIMEOUT_TICKS = 1000;        // list form
inline constexpr uint32_t ncSYNC_WAIT_TICKS = 999;            // blocking form
inline constexpr uint32_t ncPAR_ENABLE_TIMEOUT_TICKS = 15000;  // 150 s
inline constexpr uint32_t ncSTOP_EVENT_MAX_US = 200000;

inline constexpr uint8_t ncOBJ_TYPE_CHANNEL = 3;  // traced with channel-related entries

// A write of `value` (little endian, `length` bytes) and a read into
// `target` (null: the entry's own value field) on `channel`.
BootCycParEntry boot_cyc_par_write_entry(uint16_t par_id, uint32_t value, uint8_t length,
                                         uint8_t channel, uint8_t obj_type);
BootCycParEntry boot_cyc_par_read_entry(uint16_t par_id, uint8_t* target, uint8_t length,
                                        uint8_t channel, uint8_t obj_type);

// Clears the list, and appends an entry: false when the list is full.
void boot_cyc_par_clear(BootCycParList* list);
bool boot_cyc_par_add(BootCycParList* list, const BootCycParEntry& entry);

// Works through the list: 1 call again, 0 stopped (state 20, or an error
// state with `error` telling why).
uint16_t BootCycParTransfer(NcModRecord* module, BootCycParList* list, NcErrRecord* error);

// The wait for synchronisation in a list's step: 1 call again, 0 done or
// 64006 in `error` after 1000 ticks from the module's start tick.
uint16_t BootCycPar_WaitDriveSynchron(NcModRecord* module, BootCycParList* list,
                                      NcErrRecord* error);

// The blocking wait for synchronisation from `start_tick`: always 0 (a
// time-out is entered as 64006 by itself).
uint16_t WaitDriveSynchron(NcModRecord* module, uint32_t start_tick);
void WaitDriveSynchronAllNcMod(NcList* list);

// The wait for parameter enable: 1 read error in `error`, else 0 (a
// time-out is entered as 64005 by itself).
uint16_t WaitNcSysParEnable(NcModRecord* module, NcErrRecord* error, uint32_t start_tick);
void WaitNcSysParEnableAllNcMod(NcList* list);

// The default values after the start of cyclic operation: building the
// module's list, one step of executing it (1 call again, 0 done), both for
// one module, and for all modules side by side.
void BootCycPar_InitVantorDefaultValues_NcMod_Init(NcModRecord* module);
uint16_t BootCycPar_InitVantorDefaultValues_NcMod_Execute(NcModRecord* module,
                                                          NcErrRecord* error);
void BootCycPar_InitVantorDefaultValues_NcMod(NcModRecord* module, NcErrRecord* error);
void BootCycPar_InitVantorDefaultValues_AllNcMod(NcList* list);

// Reads ParID 144 on every enabled channel: the record's error number.
uint16_t BootCycPar_ReadParTestCycComm(NcModRecord* module, NcErrRecord* error);

}  // namespace man
