// MC_CamIn's input conversions (see mc_cam_in_values.h).
#include "mc_cam_in_values.h"

#include <cmath>

namespace mc {

namespace {

// d truncated toward zero, when that fits an i32.
bool truncated(double d, int32_t* out) {
  if (!std::isfinite(d)) return false;
  const double t = std::trunc(d);
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

bool rounded_half_away(float v, int32_t* out) {
  const double d = v;
  return truncated(d >= 0.0 ? d + 0.5 : d - 0.5, out);
}

}  // namespace

bool cam_master_factor(float scaling, int32_t* out) {
  int32_t factor = 0;
  if (!truncated(static_cast<double>(scaling) + 0.5, &factor) || factor < 1) return false;
  *out = factor;
  return true;
}

bool cam_slave_factor(float scaling, int32_t* out) { return rounded_half_away(scaling, out); }

bool par_id_quantity(float v, int32_t* out) { return rounded_half_away(v, out); }

}  // namespace mc
