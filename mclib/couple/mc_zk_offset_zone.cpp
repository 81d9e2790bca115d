// MC_ZK_OffsetZone (see mc_zk_offset_zone.h).
#include "mc_zk_offset_zone.h"

#include <cmath>

#include "mc_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr float kTwoPow31 = 2147483648.0f;
constexpr int64_t kIntervalMax = 0x7FFFFFFE;  // the drive's largest master interval

}  // namespace

uint16_t offset_zone_of(float zone_start, float zone_end, float interval,
                        const OffsetZoneMaster& master, OffsetZone* out) {
  if (!finite_input(zone_start) || !finite_input(zone_end) || !finite_input(interval)) {
    return mcERR_INVALID_INPUT;
  }
  const float f = static_cast<float>(master.factor == 0 ? 1 : master.factor);
  int64_t length = 0;
  if (interval == 0.0f && master.period > 0) {
    length = master.period;
  } else {
    // In REAL arithmetic, as the controller does; cut towards zero.
    const float units = std::trunc((interval + master.rounding) * f);
    if (!(std::fabs(units) < kTwoPow31)) return mcERR_INVALID_INPUT;
    length = static_cast<int64_t>(units);
  }
  if (length < 1 || length > kIntervalMax) return mcERR_INVALID_INPUT;
  const float start = zone_start * f;
  float end = zone_end * f;
  const auto i = static_cast<float>(length);
  if (start < 0.0f || start > i || i < end - start) return mcERR_INVALID_INPUT;
  if (start >= end) end += i;
  // The drive takes zone positions of 0..2^31 only.
  if (end < 0.0f || end > kTwoPow31) return mcERR_INVALID_INPUT;
  out->interval = static_cast<int32_t>(length);
  out->start = start;
  out->end = end;
  return 0;
}

}  // namespace mc
