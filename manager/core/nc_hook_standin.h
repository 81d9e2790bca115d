// Stand-in until the issue "Manager: cycle hook and task-class tasks"
// replaces it: the bodies of the hook in the manager's task class and of the
// link task in task class 3, which the start-up installs. They keep the
// system time and the cycle counter of the NcList and do nothing else yet.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// One cycle of the hook as a dynamic cyclic program (argument: the NcList).
void nc_appl_task_TK_begin_funct(void* nc_list);
// The hook as a task subscribed to its class: one cycle per event 1.
void nc_appl_task_TK_begin(void* nc_list);
// One cycle of the link task as a dynamic cyclic program, and as a task.
void nc_link_task_TK_begin_funct(void* nc_list);
void nc_link_task_TK_begin(void* nc_list);

}  // namespace man
