// Stand-in (not scheduled): the extra drive-over-I/O instance (a second load
// of the drive-over-I/O module running in an MC task class) and its hooks,
// as far as the MC task-class tasks call them.
#pragma once

#include <cstdint>

namespace man {

// Hook 1 (before the pairs) or 2 (after them) of the extra drive-over-I/O
// instance in an MC task-class task. Nothing.
void extra_KPD_task_TK_begin_funct(void* kpd_extra, uint8_t hook);

}  // namespace man
