// The per-axis steps of the drive-over-I/O build that its later parts fill:
// the interface bindings, the input step, the position-loop start values,
// the controller's middle-rate task and the position-loop hook. Each is a
// stand-in that does the least its caller needs, named for what replaces it.
#pragma once

#include <cstdint>

#include "drive/runtime/kpd_module.h"
#include "moviq/kpd_records.h"

namespace drv {

// The axis's AX_HwPv look-up and its six interface bindings: 0, or the
// error of the first failing binding (logged by the binding).
uint16_t kpd_init_hw_pv(KpdNodeCom* com, const KpdNodeDesc* desc);
// Start values of the drive-over-I/O position loop.
void kpd_init_lreg_first();
// Reads the digital inputs and encoder positions and derives the speed.
void ReadInput(KpdNodeCom* com);
// The controller's middle-rate task, once per cycle.
void ctrl_task_middle();
// The position-loop hook of a node that has none bound.
void kpd_lreg_none(KpdNodeCom* com);

}  // namespace drv
