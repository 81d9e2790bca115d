// Application values into drive units (see mc_units.h).
#include "mc_units.h"

#include "mc_list.h"

namespace mc {

namespace {

constexpr float kI32Limit = 2147483648.0f;  // 2^31

// The rounded drive-unit value before the truncation to an integer.
float rounded(float value, uint32_t factor, float half_step) {
  const auto f = static_cast<float>(factor);
  // half_step is half a drive unit in user units. With factor 1000 and half_step 0.0005, 1.2346
  // gives 1235.1, which truncates to 1235; -1.2346 gives -1235.
  return value >= 0.0f ? (value + half_step) * f : (value - half_step) * f;
}

}  // namespace

int32_t f32_to_i32(float v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= kI32Limit) return INT32_MAX;
  if (v <= -kI32Limit) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t f64_to_i32(double v) {
  constexpr double kLimit = 2147483648.0;  // 2^31
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return INT32_MAX;
  if (v <= -kLimit) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t f32_to_u32(float v) {
  constexpr float kU32Limit = 4294967296.0f;  // 2^32
  // Written as a negation so that NaN ends here too.
  if (!(v > 0.0f)) return 0;
  if (v >= kU32Limit) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

bool position_to_drive(float value, const McModuloData& m, int32_t* out) {
  if (!finite_input(value)) return false;
  const float x = rounded(value, m.factor, m.half_inv_factor);
  // The upper bound is exclusive: -2^31 fits an i32, +2^31 does not.
  if (!(x >= -kI32Limit && x < kI32Limit)) return false;
  *out = f32_to_i32(x);
  return true;
}

bool rate_to_drive(float value, const McModuloData& m, float* out) {
  if (!finite_input(value)) return false;
  const float x = value * static_cast<float>(m.factor);
  // A finite input can still overflow here, for example 1e38 with factor 1000.
  if (!finite_input(x)) return false;
  *out = x;
  return true;
}

int32_t to_drive_units(float value, uint32_t factor, float half_step) {
  return f32_to_i32(rounded(value, factor, half_step));
}

}  // namespace mc
