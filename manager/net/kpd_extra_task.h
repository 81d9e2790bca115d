// The extra drive-over-I/O task: the drive-over-I/O interfaces of a task
// class other than the manager's run in that class's MC task-class task,
// which calls the drive module's cyclic function at the end of each cycle
// with the class's own system time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/nc_object.h"
#include "moviq/nc_task.h"

namespace man {

// The NcList's extra drive-over-I/O task record (NcList byte 5136).
struct KpdExtraTask {
  NcTaskRec task;            // 0: task_class is the class of the extra task
  uint32_t sys_time;         // 32: µs system time of the class, the module's time base
  uint32_t cycle_us;         // 36: cycle time of the class
  uint32_t max_cycle_us;     // 40: its tolerance
  NcErrRecord error;         // 44: the outcome of the installation
  uint32_t sys_time_handle;  // 52: the channel element of the system time, 0 none
  uint8_t reserved56[4];
};
static_assert(sizeof(KpdExtraTask) == sizeof(NcList::kpd_task));
static_assert(offsetof(KpdExtraTask, sys_time) == 32);
static_assert(offsetof(KpdExtraTask, cycle_us) == 36);
static_assert(offsetof(KpdExtraTask, max_cycle_us) == 40);
static_assert(offsetof(KpdExtraTask, error) == 44);
static_assert(offsetof(KpdExtraTask, sys_time_handle) == 52);

KpdExtraTask* kpd_extra_task(NcList* list);

// Installs the extra task for the class of the record: the system-time
// channel element (unless the I/O scheduler times the controller) and the
// MC task-class task, which then serves the record. The outcome goes to the
// record's error: 0, 32230 when the channel element cannot be created, or
// the error of the task installation.
void extra_KPD_task_install(NcList* list);

// Called by the MC task-class task with `hook` bit 0 at the start of its
// cycle (the record's system time is taken) and bit 1 at its end (the
// drive module's cyclic function of the record's class runs).
void extra_KPD_task_TK_begin_funct(void* kpd_extra, uint8_t hook);

}  // namespace man
