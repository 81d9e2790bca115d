#include "mc_gear_factors.h"

#include <cmath>
#include <limits>

#include "mc_frame.h"

namespace mc {

namespace {

constexpr float kTwoPow31 = 2147483648.0f;

bool fits_i32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The network cycle time of the axis's drive in seconds; 0 without a module.
float cycle_time_s(const MOVIQAXIS_typ* axis) {
  const McObj* obj = mc_obj_of(axis);
  return obj != nullptr && obj->mod_entry != nullptr ? obj->mod_entry->drive_cycle_s : 0.0f;
}

}  // namespace

uint16_t CalculateGearFactors(const MOVIQAXIS_typ* axis, float velocity, int32_t first,
                              int32_t second, int32_t* first_scaled, int32_t* second_scaled) {
  if (first < 1 || first_scaled == nullptr || second_scaled == nullptr) {
    return mcERR_INVALID_INPUT;
  }
  // Single precision throughout, as the drive's factors were always scaled.
  float c = 2.0f * velocity * cycle_time_s(axis);
  if (std::isnan(c)) return mcERR_MASTER_VELOCITY;
  if (c < 1.0f) {
    c = 1.0f;
  } else if (c >= kTwoPow31) {
    return mcERR_MASTER_VELOCITY;
  }
  // c < 2^31 and first >= 1: the quotient's ceiling fits a 32-bit integer.
  const auto e = static_cast<int64_t>(static_cast<int32_t>(std::ceil(c / static_cast<float>(first))));
  const int64_t m = int64_t{first} * e;
  if (!fits_i32(m)) return mcERR_MASTER_VELOCITY;
  *first_scaled = static_cast<int32_t>(m);
  const int64_t s = int64_t{second} * e;
  if (!fits_i32(s)) return mcERR_MASTER_VELOCITY;
  *second_scaled = static_cast<int32_t>(s);
  return 0;
}

}  // namespace mc
