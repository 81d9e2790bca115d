// The manager's idle task "MoviqNcIdleTask" and the installation of the
// manager's tasks and dynamic cyclic programs in task classes.
//
// Work that may block or take long never runs in a cyclic context: the
// manager's cyclic code, its dispatcher and its command machine post a
// 16-byte NcIdleMsg into "MoviqMsgFifo", and the idle task runs the
// messages one after the other.
#pragma once

#include <cstdint>

#include "moviq/nc_idle_msg.h"
#include "moviq/nc_list.h"
#include "moviq/nc_task.h"

namespace man {

inline constexpr uint16_t ncERR_TC_INVALID = 32059;
inline constexpr uint16_t ncERR_TC_CYCLE_TIME = 32506;
inline constexpr uint16_t ncERR_TC_MAX_CYCLE_TIME = 32507;

// The request of idle message 16: install a {function, argument} pair in a
// task class. The poster waits for the status.
struct NcPairRequest {
  uint16_t status;     // 0: 0 done, 1 failed (0xFFFF while pending)
  uint8_t task_class;  // 2: 1..8
  uint8_t reserved3;
  const void* function;  // 4
  uint32_t argument;     // 8
};
static_assert(sizeof(NcPairRequest) == 12);
static_assert(offsetof(NcPairRequest, task_class) == 2);
static_assert(offsetof(NcPairRequest, function) == 4);
static_assert(offsetof(NcPairRequest, argument) == 8);

// The idle task's entry (argument: the NcList it was created for); never
// returns. It waits 10 s at a time until the manager is active and
// published, then serves the FIFO.
void nc_man(void* argument);

// Runs one message (the handler of its code; other codes are dropped).
void nc_idle_msg_execute(NcList* list, const NcIdleMsg& message);

// Posts a message into "MoviqMsgFifo": 0, or the FIFO's status (full, or no
// FIFO).
uint16_t nc_idle_msg_post(const NcList* list, const NcIdleMsg& message);

// Installs `function`(argument) as a task subscribed to event 1 of the class
// and raised to the class's priority: 0, or 1 (logged).
uint16_t nc_task_install(uint8_t task_class, NcTaskRec* record, void (*function)(void*),
                         void* argument);
// Installs `function`(argument) as a dynamic cyclic program of the class: 0,
// or 1 (logged).
uint16_t nc_task_function_install_cyp(const NcList* list, uint8_t task_class, NcTaskRec* record,
                                      void (*function)(void*), void* argument, uint8_t option);
// Deletes the program or task of the record and clears its handles.
void nc_task_delete(const NcList* list, NcTaskRec* record);

// The cycle time and the tolerance of a class 1..4: 0, 32059 (class above 4),
// 32506 or 32507 (logged).
uint16_t nc_get_taskclass_info(uint8_t task_class, uint32_t* cycle_time_us,
                               uint32_t* max_cycle_time_us);

}  // namespace man
