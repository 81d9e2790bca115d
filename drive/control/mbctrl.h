// The model-based feed forward and feedback of the position and speed
// loops: what the position controller's feed forward uses of it.
#pragma once

#include <cstdint>

#include "drive/motion/pctrl.h"

namespace drv {

// 0 when the model-based parameters ParIDs 1602, 1600 and 1601 are each at
// least the smallest float; otherwise 1 after error 71 with the first that
// is not (checked in that order).
uint16_t check_mbctrl_par();
// The coefficients from the parameters, and the two delay factors of a
// cycle-time mode.
void mbctrl_ff_init();
void set_delay_ffctrl_mbctrl(uint32_t cycle_time_mode);
// The speed part of feed-forward mode 3.
void lreg_ffctrl_mbctrl(float* v_ff, PosPair* p2, PosPair* p1);

}  // namespace drv
