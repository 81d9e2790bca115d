// Checks of a computed cam profile shared by the calculation tests: the
// value, slope and curvature of a polynomial (in double), their agreement
// at the inner knots, and the drive's download checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "drive/motion/cam/cam_data.h"
#include "moviq/cam_poly_data.h"

namespace cam_checks {

// Value, slope and curvature of polynomial k at master position x (double).
struct Eval {
  double y, v, a;
};
inline Eval eval(const CamPolyData& p, int k, double x) {
  const double u = x - (k == 0 ? 0.0 : p.poly[k - 1].x_end);
  double y = 0, v = 0, a = 0;
  for (int i = 6; i >= 0; --i) {
    y = y * u + p.poly[k].a[i];
    if (i >= 1) v = v * u + i * p.poly[k].a[i];
    if (i >= 2) a = a * u + i * (i - 1) * p.poly[k].a[i];
  }
  return {y, v, a};
}
inline Eval eval_at(const CamPolyData& p, double x) {
  int k = 0;
  while (k < p.poly_count - 1 && x > p.poly[k].x_end) ++k;
  return eval(p, k, x);
}

// The drive's checks of a downloaded block: no format error, no slave
// period warning.
inline void expect_drive_accepts(const CamPolyData& p) {
  ASSERT_GE(p.x_period, 1);
  ASSERT_GE(p.poly_count, 1);
  ASSERT_LE(p.poly_count, 128);
  float prev = 0.0f;
  for (int i = 0; i < p.poly_count; ++i) {
    EXPECT_GE(p.poly[i].x_end, prev) << i;
    EXPECT_EQ(p.poly[i].reserved, 0u) << i;
    for (float a : p.poly[i].a) EXPECT_TRUE(std::isfinite(a)) << i;
    prev = p.poly[i].x_end;
  }
  EXPECT_LE(std::fabs(static_cast<float>(p.x_period) - p.poly[p.poly_count - 1].x_end), 1.1920929e-7f);
  const float dy = std::fabs(drv::polynom_xe(p.poly_count, p.poly) - p.poly[0].a[0] - static_cast<float>(p.y_period));
  EXPECT_LE(dy, 0.1f);
}

// Value, slope and curvature agree on both sides of every inner knot.
inline void expect_continuous(const CamPolyData& p, double tol_y, double tol_v, double tol_a) {
  for (int k = 0; k + 1 < p.poly_count; ++k) {
    const double x = p.poly[k].x_end;
    const Eval l = eval(p, k, x), r = eval(p, k + 1, x);
    EXPECT_NEAR(l.y, r.y, tol_y) << "knot " << k;
    EXPECT_NEAR(l.v, r.v, tol_v) << "knot " << k;
    EXPECT_NEAR(l.a, r.a, tol_a) << "knot " << k;
  }
}

}  // namespace cam_checks
