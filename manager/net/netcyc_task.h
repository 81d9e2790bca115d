// The network-cycle task "MoviqNetCycSIOS" on the I/O scheduler: woken at
// every network cycle once the input images are valid, it copies the
// drives' answers out of the input images, runs the network cycle of the
// modules handled by the scheduler (class 0) and, once the scheduler has
// released the output, copies the requests into the output images under the
// data-type mutex.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr const char* ncSIOS_START_SEMA = "MoviqSiosStartSema";
inline constexpr const char* ncSIOS_OUTREL_SEMA = "MoviqSiosOutRelSema";
inline constexpr const char* ncSIOS_CONSUMER = "MoviqSiosImg";
inline constexpr uint32_t ncSIOS_TASK_STACK = 4096;   // bytes
inline constexpr uint32_t ncSIOS_PRIORITY_ABOVE = 4;  // above task class 1's cyclic priority

// Installs the task in the NcList's scheduler task record: 0, or 1 with a
// logbook line 10560 saying which step failed (nothing of it is left then).
// The functions of NcNetCyc_SIOS_GetOzFunct must be bound.
uint16_t NcNetCyc_SIOS_TaskInstall(NcList* list);
// The task body (argument: the NcList).
void NcNetCyc_SIOS_Task(void* nc_list);
// The scheduler's callbacks: start (inputs valid), ready (the previous
// tick's work is done), release output.
uint32_t NcNetCyc_SIOS_StartCB();
uint32_t NcNetCyc_SIOS_ReadyCB();
uint32_t NcNetCyc_SIOS_RelOutCB();
// The copies between the node images and the channels' frames.
void NcNetCyc_SIOS_CopyInput(NcList* list);
void NcNetCyc_SIOS_CopyOutput(NcList* list);

}  // namespace man
