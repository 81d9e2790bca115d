// MC_ZK_OffsetZone (see mc_zk_offset_zone.h).
#include "mc_zk_offset_zone.h"

#include <cmath>

#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr float kTwoPow31 = 2147483648.0f;
constexpr int64_t kIntervalMax = 0x7FFFFFFE;  // the drive's largest master interval

}  // namespace

uint16_t offset_zone_master(const McObj* slave, uint16_t source, uint16_t set_value_par_id,
                            OffsetZoneMaster* out) {
  const McObj* zone_master = slave;
  if (source == mcSHIFT_SOURCE_MASTER) {
    if (slave->cam_master.MasterParID != 0) {
      *out = OffsetZoneMaster{};
      return 0;
    }
    MOVIQAXIS_typ* m = slave->cam_master.MasterAxis;
    uint16_t error = 0;
    if (m == nullptr || axisValid(m, m, &error) == 0) return mcERR_INVALID_INPUT;
    zone_master = mc_obj_of(m);
  }
  const uint32_t f = zone_master->units_factor == 0 ? 1 : zone_master->units_factor;
  out->factor = f;
  out->rounding = 0.5f / static_cast<float>(f);
  const bool own_period = source == mcSHIFT_SOURCE_MASTER || set_value_par_id == 0;
  out->period = own_period && zone_master->period > 0 ? zone_master->period : 0;
  return 0;
}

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
