// The boot states of a drive: the manager reads the boot state (ParID
// 1052), resets the drive into its boot loader (ParID 1050, boot state 16)
// and starts its NC operating system (ParID 1051 with 24, boot state 32),
// for one module or for all modules of the NcList, with the time-outs and
// errors of each step. Everything runs in the idle task and blocks it in
// 10-ms ticks; the requests go over the module's acyclic channel.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncBOOT_STATE_NONE = 0;
inline constexpr uint16_t ncBOOT_STATE_LOADER = 16;  // after a SW reset
inline constexpr uint16_t ncBOOT_STATE_RESET_AGAIN = 17;  // found in 16, to be reset again
inline constexpr uint16_t ncBOOT_STATE_OPERATING = 32;    // the NC operating system runs

inline constexpr uint16_t ncPAR_SW_RESET = 1050;
inline constexpr uint16_t ncPAR_CHANGE_BOOT_STATE = 1051;
inline constexpr uint16_t ncPAR_BOOT_STATE = 1052;
inline constexpr uint16_t ncPAR_BURN_STATUS = 1054;
inline constexpr uint16_t ncPAR_CYCLE_TIME_MODE = 1583;
inline constexpr uint16_t ncBOOT_START_OS_VALUE = 24;  // ParID 1051: start the operating system
inline constexpr uint8_t ncBURN_DONE = 16;             // ParID 1054: a burn finished, no restart yet

inline constexpr uint16_t ncERR_NODE_UNKNOWN = 32225;      // node not in the OS configuration
inline constexpr uint16_t ncERR_ACYC_COMM_TIMEOUT = 32280;  // acyclic communication not enabled
inline constexpr uint16_t ncERR_BOOT_AFTER_RESET = 32072;  // wrong boot state after SW reset
inline constexpr uint16_t ncERR_BOOT_AFTER_OS = 32017;     // wrong boot state after the OS start
inline constexpr uint16_t ncERR_MANUAL_RESTART = 32399;    // power off and on after a download
inline constexpr uint16_t ncERR_CYCLE_TIME_HW = 32396;     // cycle time change not allowed
inline constexpr uint16_t ncERR_DELAY_RESET = 64002;       // informative: delay before SW reset
inline constexpr uint16_t ncERR_DELAY_OS_START = 64003;    // informative: delay before the OS start

inline constexpr uint32_t ncBOOT_TIMEOUT_TICKS = 4500;  // 45 s
inline constexpr uint32_t ncBOOT_RETRY_PAUSE_TICKS = 300;

// Which modules a boot-state read serves.
enum NcBootReadMode : uint8_t {
  ncBOOT_READ_ALL = 0,
  ncBOOT_READ_ASKED = 1,      // only modules whose boot state was asked to change
  ncBOOT_READ_NOT_ASKED = 2,  // only the others
};

// One pass of the module's boot-state read: 1 finished (boot state read,
// an error in `error`, or skipped by `mode`), 0 call again. The time-out
// counts ticks from the module's start tick.
uint16_t ReadBootStateNcMod(NcModRecord* module, NcErrRecord* error, uint32_t timeout_ticks,
                            uint8_t mode);
// The read of all modules that take part, into each one's working record.
void ReadBootStateAllNcMod(NcList* list, uint32_t timeout_ticks, uint8_t mode);
// The read of one module, polled every 5 ticks: 0 read, 1 error in `error`
// (also at once when it already holds one or the module failed).
uint16_t ReadBootState_WithLoop(NcModRecord* module, NcErrRecord* error, uint32_t timeout_ticks);
// The read as a start-up step: 0 read, 1 error (45-s time-out).
uint16_t ReadBootStateStepFunction(NcModRecord* module, NcErrRecord* error);

// Resets the drives (target 16) or starts their operating systems (32),
// from the last module to the first; `only_pending` asks only drives with
// a pending operating-system transfer, `skip` leaves out drives already in
// the target. The outcome is judged later by the boot-state tests.
void ChangeBootStateAllNcMod(NcList* list, uint16_t target, uint8_t only_pending, uint8_t skip);
// The same for one module: 0 the target was reached, 1 error in `error`.
uint16_t ChangeBootState(NcModRecord* module, NcErrRecord* error, uint16_t target,
                         uint8_t only_pending, uint8_t skip);
// Every module that takes part must be in `expected` (16 or 32), else its
// working record gets 32072 or 32017 with the boot state as information.
void TestBootStateAllNcMod(NcList* list, uint16_t expected);
// A drive in boot state 16 whose last burn finished without a restart must
// be switched off and on by hand: 1 (32399, or the failed read), else 0.
uint16_t TestVantorResetAfterNcSysDL_NcMod(NcModRecord* module, NcErrRecord* error);
// The same for every POWERLINK module, unless a SW reset after a download
// is allowed.
void TestVantorResetAfterNcSysDL_AllNcMod(NcList* list);
// The cycle-time mode of the node's POWERLINK interface applied to the
// drive: 1 fine, 0 error in `error`.
uint16_t drive_cycle_time_mode_ok(NcModRecord* module, NcErrRecord* error);

}  // namespace man
