// The per-axis steps of the drive-over-I/O build: the position-loop start
// values, the controller's middle-rate task and the position-loop hooks.
#pragma once

#include <cstdint>

#include "drive/runtime/kpd_module.h"
#include "moviq/kpd_records.h"

namespace drv {

// Start values of the drive-over-I/O position loop and drive output of a
// node (its drive already bound).
void kpd_init_lreg_first(KpdNodeCom* com);
// The controller's middle-rate task, once per cycle.
void ctrl_task_middle();
// The position-loop hook of a node before its drive is bound.
void kpd_lreg_none(KpdNodeCom* com);
// The position-loop hooks of a drive with a variable and of a simulated one.
void kpd_lreg_std_cycle(KpdNodeCom* com);
void kpd_lreg_simulation_cycle(KpdNodeCom* com);

}  // namespace drv
