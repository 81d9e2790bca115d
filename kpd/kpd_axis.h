// The drive-over-I/O block at the end of this build's axis record: what a
// drive-over-I/O axis keeps beyond the shared firmware's sub-records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kpd/kpd_brake.h"
#include "kpd/kpd_out.h"

namespace drv {

struct KpdAxisBlock {
  KpdBrakeRecord brake;
  // 1 when the axis's AX_HwPv was not found and all its interfaces run
  // simulated.
  uint8_t HwPvMissing;
  // ParID 872: 0, or 255 for a reversed output direction.
  uint8_t rot_dir;
  // ParID 64250: 0, or 1 for the stepper output re-based on encoder 1.
  uint8_t drive_mode;
  // 1 once the input step has taken its first actual position.
  uint8_t act_prev_set;
  // The variable of the control-loop ParIDs the build accepts and ignores:
  // never written, so they read 0.
  uint32_t no_loop_value;
  // ParID 64238: µs from the cycle's system time to the drive output's time
  // stamp.
  int32_t setpos_out_delay_us;
  // ParID 64201: velocity at the largest servo output, units/s.
  float servo_max_output;
  // ParIDs 64225 and 64237: the counter ranges written (0 = 2^32, or not
  // written).
  uint32_t enc_range[2];
  // ParIDs 64232, 64233, 64234: steps per motor revolution, units per
  // motor revolutions, motor revolutions.
  uint32_t step_steps;
  uint32_t step_units;
  uint32_t step_revs;
  // Simulation: encoder 1's increments not yet counted, and the step output
  // of this and of the previous cycle.
  float sim_incr_frac;
  int32_t step_out;
  int32_t step_out_prev;
  // The position controller's actual position of the previous input step.
  KpdPos act_prev;
};
static_assert(sizeof(KpdAxisBlock) == 96);
static_assert(offsetof(KpdAxisBlock, HwPvMissing) == 40);
static_assert(offsetof(KpdAxisBlock, no_loop_value) == 44);
static_assert(offsetof(KpdAxisBlock, setpos_out_delay_us) == 48);
static_assert(offsetof(KpdAxisBlock, servo_max_output) == 52);
static_assert(offsetof(KpdAxisBlock, step_steps) == 64);
static_assert(offsetof(KpdAxisBlock, act_prev) == 88);

}  // namespace drv
