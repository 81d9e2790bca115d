// The drive-over-I/O block at the end of this build's axis record: what a
// drive-over-I/O axis keeps beyond the shared firmware's sub-records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kpd/kpd_brake.h"

namespace drv {

struct KpdAxisBlock {
  KpdBrakeRecord brake;
  // 1 when the axis's AX_HwPv was not found and all its interfaces run
  // simulated.
  uint8_t HwPvMissing;
  uint8_t unused41[3];
  // The variable of the control-loop ParIDs the build accepts and ignores:
  // never written, so they read 0.
  uint32_t no_loop_value;
  // ParID 64238: µs from the cycle's system time to the drive output's time
  // stamp.
  int32_t setpos_out_delay_us;
};
static_assert(sizeof(KpdAxisBlock) == 52);
static_assert(offsetof(KpdAxisBlock, HwPvMissing) == 40);
static_assert(offsetof(KpdAxisBlock, no_loop_value) == 44);
static_assert(offsetof(KpdAxisBlock, setpos_out_delay_us) == 48);

}  // namespace drv
