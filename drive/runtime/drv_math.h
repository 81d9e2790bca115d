// Numeric helpers shared by the drive firmware.
#pragma once

#include <cstdint>

namespace drv {

// An f32 as i32, truncated toward zero and saturated at the i32 range; NaN
// gives 0. Every float-to-integer conversion of the firmware goes through it.
inline int32_t f32_to_i32_sat(float value) {
  if (value != value) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace drv
