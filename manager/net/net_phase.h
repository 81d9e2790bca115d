// The network phase of an NC module and the small services of every
// start-up step: the phase with its effects on the module's NC objects
// (which of them take commands, what their user structures show), the wait
// in 10-ms ticks, the POWERLINK state of the module's node, the wait for
// cyclic communication and the two generic wait loops.
//
// All of it runs in the idle task (the start-up steps) or the manager's
// cyclic task (set_net_phase only); the waits block the calling task only.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_CYC_COMM_TIMEOUT = 64008;  // cyclic communication not enabled
inline constexpr uint32_t ncCYC_COMM_TIMEOUT_TICKS = 4500;  // 45 s
inline constexpr uint32_t ncCYC_COMM_TIMEOUT_INFO = 45;     // the time-out in s
inline constexpr uint16_t ncTRACE_NET_PHASE = 0xFFA9;       // information id of a phase change
inline constexpr uint16_t ncTRACE_PL_STATE = 0xFFB9;        // information id of a node state change
inline constexpr uint16_t ncPL_STATE_NONE = 0xFFFF;         // nothing traced yet
// The error number of a working record whose error was already entered
// into the module's objects: the module drops out, nothing is entered again.
inline constexpr uint16_t ncERR_ALREADY_ENTERED = 0xFFFF;
inline constexpr uint32_t ncWAIT_PRE_DELAY_TICKS = 500;     // optional delay before a wait
inline constexpr uint32_t ncWAIT_POLL_TICKS = 2;            // between two checks of a wait

// Block bits of an object record (NcObjRecord::block) that the phases set.
inline constexpr uint8_t ncBLOCK_NET = 0x02;     // the network is not ready
inline constexpr uint8_t ncBLOCK_APPVAR = 0x80;  // held open for its application variable

// The OS's 10-ms tick counter (the time word of the OS anchor block).
uint32_t nc_ticks_now();
// Sleeps `ticks` ticks of 10 ms.
void nc_wait_ticks(uint32_t ticks);
// The ticks passed since `start`, in unsigned 32-bit arithmetic.
inline uint32_t nc_ticks_since(uint32_t start) { return nc_ticks_now() - start; }

// 1 for a node whose drive the manager serves through its own buffers (a
// simulated or drive-over-I/O node), 0 for a POWERLINK node.
bool virtual_node(const NcModRecord* module);
// A module that a step over all modules leaves out: it failed its
// initialisation, has an error in its working record, or is excluded.
bool module_left_out(const NcModRecord* module);
// A node state in which acyclic traffic is possible (4, 5, 7, 8).
bool pl_state_communicating(uint16_t state);

// Applies `phase` to the module and its nine objects and enters it into the
// module's network trace.
void set_net_phase(NcModRecord* module, uint8_t phase);

// The phase of the whole network in the user structure ncNET_GLOBAL.
void set_global_phase(NcList* list, uint8_t phase);

// The POWERLINK state of the module's node: 5 for a simulated or
// drive-over-I/O node; else plState of the bound library (0 when it is not
// bound). The untraced form, and the form that enters a change (id 0xFFB9)
// into the module's network trace.
uint16_t get_plState_NcMod(const NcModRecord* module);
uint16_t get_plState_and_write_change_into_net_trace(NcModRecord* module);

// Enters {0, error, info} through the module's informative record into all
// its objects and its network trace, and resets that record.
void enter_boot_err_rec(NcModRecord* module, uint16_t error, uint32_t info);

// The wait for cyclic communication, measured from the module's start
// tick: 1 keep waiting, 0 done (also after the 45-s time-out, which it
// enters itself as 64008).
uint16_t WaitPlkCycCommEnable(NcModRecord* module);

// A wait function: 1 while the module must still be waited for, 0 done.
using NcModWaitFn = uint16_t (*)(NcModRecord* module);
// Calls `fn` every 2 ticks until it answers 0 (after 500 ticks first when
// `delay` is set).
void WaitForState_NcMod(NcModRecord* module, NcModWaitFn fn, uint8_t delay);
// The same for every module that takes part, all started in one loop.
void WaitForState_AllNcMod(NcList* list, NcModWaitFn fn, uint8_t delay);

}  // namespace man
