// The cam-transfer task "MoviqCamTrfTsk": the parallel cam downloads to
// POWERLINK drives go out here, below the manager's task class, one segment
// per channel each time the manager's cycle wakes the task through its FIFO
// "MoviqCamTrfFifo".
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr const char* ncCAM_FIFO_NAME = "MoviqCamTrfFifo";
inline constexpr uint32_t ncCAM_FIFO_SIZE = 40;     // bytes
inline constexpr uint32_t ncCAM_TASK_STACK = 4096;  // bytes
inline constexpr uint32_t ncPROF_CAM_TASK_BEGIN = 0x8015;
inline constexpr uint32_t ncPROF_CAM_TASK_END = 0x8016;

// Creates the FIFO and the task named in the NcList's cam task record, in
// the task class of configuration byte 21 (the manager's class when it is
// 0), at that class's cyclic priority - 1: 0, or 1 with a logbook line
// 10560 saying what failed.
uint16_t CamTransfer_TaskInstall(NcList* list);

// The task: waits for a message, then runs one pass of the parallel
// downloads and clears the woken mark.
void CamTransfer_Task(void* nc_list);

}  // namespace man
