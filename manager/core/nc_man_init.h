// Start-up and shutdown of the motion manager "moviqman".
//
// The OS calls the init entry once per init phase. Phase 0 checks the OS,
// binds the OS functions, reads the configuration, builds and publishes the
// NcList with every NC object, and creates the message FIFO, the idle task
// and the critical sections. Phase 1 binds what exists only once every
// module is loaded, installs the cyclic tasks, checks the safety product,
// creates the global time channel and gives every module its first network
// phase. Everything is allocated once in phase 0; a failure after the
// NcList exists is recorded as the manager error instead of being returned.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Results of the two phases.
inline constexpr uint16_t ncINIT_FAILED = 10530;

// Errors of the start-up.
inline constexpr uint16_t ncERR_MODULE_MISSING = 10503;
inline constexpr uint16_t ncERR_CFG_ERROR = 10550;
inline constexpr uint16_t ncERR_CFG_INFO = 10551;
inline constexpr uint16_t ncERR_CFG_FLAG = 32086;
inline constexpr uint16_t ncERR_NO_PLK_NO_KPD = 32228;
inline constexpr uint16_t ncERR_SAFETY_VERSION = 32281;
inline constexpr uint16_t ncERR_FIFO_EXISTS = 32500;
inline constexpr uint16_t ncERR_FIFO_CREATE = 32501;
inline constexpr uint16_t ncERR_IDLE_TASK_EXISTS = 32504;
inline constexpr uint16_t ncERR_IDLE_TASK_CREATE = 32505;

inline constexpr const char* ncMSG_FIFO_NAME = "MoviqMsgFifo";
inline constexpr const char* ncIDLE_TASK_NAME = "MoviqNcIdleTask";

// The idle task's priority when the deployment gives none or one out of range.
inline constexpr uint16_t ncIDLE_PRIO_DEFAULT = 10;
inline constexpr uint16_t ncIDLE_PRIO_MAX = 220;

// The init entry: always 0. A failing phase is logged as (result, 128,
// severity 2 after "no axis configured", else 1, "MOVIQMAN") and the anchor
// element is cleared, so that the NC services report the manager as not
// initialised.
uint32_t nc_man_init(uint32_t phase);
// Phase 0 and phase 1: 0, or 10530 when the start-up failed before or
// without an NcList.
uint16_t nc_man_init_sys1();
uint16_t nc_man_init_sys2();
// The exit entry: deletes the manager's tasks and clears and disowns its
// anchor element (which stays in the chain); 0.
uint32_t nc_man_exit();

// 1 when the four version characters are not older than `reference`:
// characters 2..4 compare as text first; when equal, the first characters
// compare after upper-casing.
uint16_t OZ_has_min_version(const char* version, const char* reference);

// The global time channel "%ID.SYSTIME" onto the NcList's system time; when
// the OS cannot keep that time up to date, the hook keeps it itself.
void nwc_init_global_timing_conditions(NcList* list);

// The timing values of one module from its task class's cycle time and
// tolerance: the time-out is the tolerance plus two cycle times, the count
// the cycles in 100 ms plus one.
void init_tk_values(NcModRecord* module, uint32_t cycle_time_us, uint32_t max_cycle_time_us);

// The NcList of the running manager (set in both phases), or null.
NcList* nc_man_list();

}  // namespace man
