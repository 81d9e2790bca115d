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

// 32-bit integer arithmetic that wraps, as the integer parts of positions do.
inline int32_t i32_wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t i32_wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t i32_wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace drv
