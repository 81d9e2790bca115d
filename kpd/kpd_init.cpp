// Stand-in for the per-axis steps that the later parts of the drive-over-I/O
// build fill. The interface bindings are replaced by "Drive-over-I/O drives
// (2 of 5): an axis's process-variable interfaces (encoders, drive,
// triggers, digital I/O)"; the input step by "Drive-over-I/O drives (3 of 5):
// servo and stepper output, and the drive-over-I/O ParIDs 64200..64250"; the
// position-loop start values, the controller's middle-rate task and the
// position-loop hook by "Drive-over-I/O drives (4 of 5): controller states
// and position loop, simulated I/O modules, and a servo and a stepper axis
// moving end to end". Until then an axis has no bound interface, reads no
// input and has no position loop of its own.
#include "kpd/kpd_init.h"

namespace drv {

uint16_t kpd_init_hw_pv(KpdNodeCom*, const KpdNodeDesc*) { return 0; }

void kpd_init_lreg_first() {}

void ReadInput(KpdNodeCom*) {}

void ctrl_task_middle() {}

void kpd_lreg_none(KpdNodeCom*) {}

}  // namespace drv
