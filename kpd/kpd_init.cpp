// Stand-in for the per-axis steps that the later parts of the drive-over-I/O
// build fill. The encoder positions and the speed of the input step are
// replaced by "Drive-over-I/O drives (3 of 5): servo and stepper output, and
// the drive-over-I/O ParIDs 64200..64250"; the position-loop start values,
// the rest of the controller's middle-rate task and the position-loop hooks
// by "Drive-over-I/O drives (4 of 5): controller states and position loop,
// simulated I/O modules, and a servo and a stepper axis moving end to end".
// Until then the input step reads the digital inputs only, the start values
// are the drive output's time-stamp delay, the middle-rate task reports the
// encoders' errors, and an axis has no position loop of its own.
#include "kpd/kpd_init.h"

#include "drive/runtime/drv_axis.h"
#include "kpd/kpd_pv.h"

namespace drv {

namespace {
// ParID 64238 at start: five cycles.
constexpr uint32_t kOutDelayCycles = 5;
}  // namespace

void kpd_init_lreg_first() {
  glax->kpd.setpos_out_delay_us = static_cast<int32_t>(kOutDelayCycles * tc_cycle_time_us);
}

void ReadInput(KpdNodeCom* com) {
  // A simulated drive has no inputs to read.
  if (com->lreg_hook == &kpd_lreg_simulation_cycle) return;
  read_dig_input(com);
}

void ctrl_task_middle() { kpd_report_encoder_errors(); }

void kpd_lreg_none(KpdNodeCom*) {}
void kpd_lreg_std_cycle(KpdNodeCom*) {}
void kpd_lreg_simulation_cycle(KpdNodeCom*) {}

}  // namespace drv
