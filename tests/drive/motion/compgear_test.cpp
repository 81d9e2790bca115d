// Compensation gears against closed forms computed here in double
// precision: the profile arrives where it must with the slopes it must, is
// smooth at every join, keeps its limits unless its result says otherwise,
// equals the textbook jerk-limited motion from rest to rest, and the limit
// functions mark exactly where the acceleration limit is reached.
#include "drive/motion/cam/compgear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace {

using drv::CamAutCompData;

// A compensation request; r and 1/a1 follow from a1 and a2.
CamAutCompData gear(float sx, float sy, float vs, float ve, float vm, float vmax, float a1, float a2,
                    float vmin = 0.0f, float tj = 0.0f) {
  return {sx, sy, vs, ve, vm, vmax, vmin, a1, 1.0f / a1, a2, a1 / a2, tj};
}

// ---- the profile, evaluated in double ----

double length(const CamPoly* s, int k) { return s[k].x_end - (k == 0 ? 0.0 : s[k - 1].x_end); }
double value(const CamPoly& p, double u) {
  double y = 0;
  for (int k = 6; k >= 0; --k) y = y * u + p.a[k];
  return y;
}
double slope(const CamPoly& p, double u) {
  double y = 0;
  for (int k = 6; k >= 1; --k) y = y * u + k * static_cast<double>(p.a[k]);
  return y;
}
double curvature(const CamPoly& p, double u) {
  double y = 0;
  for (int k = 6; k >= 2; --k) y = y * u + k * (k - 1) * static_cast<double>(p.a[k]);
  return y;
}
// The profile at master distance x: the section whose end lies above x, the
// last one beyond its end.
double at(const CamPoly* s, int n, double x) {
  int k = 0;
  while (k < n - 1 && !(x < s[k].x_end)) ++k;
  return value(s[k], x - (k == 0 ? 0.0 : s[k - 1].x_end));
}

// The largest slave acceleration of section k (slave units/s²). The jerk is
// constant in a section, so the largest acceleration is at one of its ends:
// its start, or the start of the next section (every gear ends at zero
// acceleration). A section's own end is not used: an f32 end x rounds the
// length of a very short section with a steep jerk.
double section_acceleration(const CamPoly* s, int n, int k, double vm) {
  const double end = k + 1 < n ? curvature(s[k + 1], 0.0) : 0.0;
  return std::max(std::fabs(curvature(s[k], 0.0)), std::fabs(end)) * vm * vm;
}

// ---- one table of gears ----

enum class Kind { plateau, speed_change_a, speed_change_x, speed_change_y };
enum class Shape { any, line, triangle, trapezoid, rectangle };

struct GearCase {
  const char* name;
  Kind kind;
  CamAutCompData d;
  uint16_t result;
  Shape shape;
};
void PrintTo(const GearCase& c, std::ostream* os) { *os << c.name; }

// Duration (s) of a speed change at the limits: full acceleration a over
// |dv|/a, its ramps in jerk time tj (shorter when the change is small).
double speed_change_time(const CamAutCompData& d) {
  const double ta = std::fabs(static_cast<double>(d.ve) - d.vs) / d.a1;
  return ta < d.tj ? 2.0 * std::sqrt(ta * d.tj) : ta + d.tj;
}

// The master distance and slave distance a gear must end at.
void expected_end(const GearCase& c, double* x_end, double* y_end) {
  const CamAutCompData& d = c.d;
  const double mean_speed = (static_cast<double>(d.vs) + d.ve) / 2.0;
  double T = 0.0;
  switch (c.kind) {
    case Kind::plateau:
      *x_end = d.sx;
      *y_end = d.sy;
      return;
    case Kind::speed_change_a: T = speed_change_time(d); break;
    case Kind::speed_change_x: T = static_cast<double>(d.sx) / d.vm; break;
    case Kind::speed_change_y:
      T = std::fabs(mean_speed) < 1e-7 ? speed_change_time(d) : std::fabs(d.sy / mean_speed);
      break;
  }
  *x_end = d.vm * T;
  *y_end = mean_speed * T;  // the acceleration is symmetric in time
}

// The shape of the acceleration, from the sections' lengths (the jerk and
// constant sections of both phases of a gear).
Shape shape_of(const CamPoly* s, int n, double scale) {
  const double eps = 1e-6 * scale;
  const double jerk = std::max(length(s, 0), n == 7 ? length(s, 4) : 0.0);
  const double constant = std::max(length(s, 1), n == 7 ? length(s, 5) : 0.0);
  if (n == 7 && jerk <= eps && constant <= eps && length(s, 4) <= eps && length(s, 5) <= eps) return Shape::line;
  if (jerk > eps && constant <= eps) return Shape::triangle;
  if (jerk > eps && constant > eps) return Shape::trapezoid;
  if (jerk <= eps && constant > eps) return Shape::rectangle;
  return Shape::any;
}

class CompGear : public ::testing::TestWithParam<GearCase> {};

TEST_P(CompGear, EndsWhereItMustSmoothAndWithinItsLimits) {
  const GearCase& c = GetParam();
  const CamAutCompData& d = c.d;
  std::array<CamPoly, drv::kCompSections> s{};
  const bool plateau = c.kind == Kind::plateau;
  const int n = plateau ? 7 : 3;
  uint16_t result = 0;
  switch (c.kind) {
    case Kind::plateau: result = drv::init_compgear(&d, s.data()); break;
    case Kind::speed_change_a: result = drv::init_compgear_v(&d, drv::kCompVAcceleration, s.data()); break;
    case Kind::speed_change_x: result = drv::init_compgear_v(&d, drv::kCompVMasterDist, s.data()); break;
    case Kind::speed_change_y: result = drv::init_compgear_v(&d, drv::kCompVSlaveDist, s.data()); break;
  }
  EXPECT_EQ(result, c.result);

  double x_end = 0;
  double y_end = 0;
  expected_end(c, &x_end, &y_end);
  const double vm = d.vm;
  const double y_scale = std::max({1.0, std::fabs(y_end), std::fabs(d.vs * x_end / vm), std::fabs(d.ve * x_end / vm)});
  const double tol = 2e-5 * y_scale;
  EXPECT_NEAR(s[n - 1].x_end, x_end, 1e-5 * std::max(1.0, x_end));
  EXPECT_NEAR(at(s.data(), n, x_end), y_end, tol);
  if (!plateau) {
    EXPECT_NEAR(s[3].a[0], y_end, tol);  // the total the automat reads back
  }
  const double slope_tol = 2e-5 * std::max({1.0, std::fabs(d.vs / vm), std::fabs(d.ve / vm)});
  EXPECT_NEAR(slope(s[0], 0.0), d.vs / vm, slope_tol);
  EXPECT_NEAR(slope(s[n - 1], length(s.data(), n - 1)), d.ve / vm, slope_tol);
  EXPECT_EQ(s[0].a[0], 0.0f);
  EXPECT_EQ(s[0].a[2], 0.0f);

  // Joins: position and slope always, curvature unless the acceleration
  // jumps (no jerk phases).
  const Shape shape = shape_of(s.data(), n, x_end);
  if (c.shape != Shape::any) {
    EXPECT_EQ(shape, c.shape);
  }
  const double curv_tol = 2e-5 * std::max(1.0, d.a1 / (vm * vm));
  for (int k = 1; k < n; ++k) {
    SCOPED_TRACE(k);
    const double u = length(s.data(), k - 1);
    EXPECT_NEAR(value(s[k - 1], u), value(s[k], 0.0), tol);
    EXPECT_NEAR(slope(s[k - 1], u), slope(s[k], 0.0), slope_tol);
    if (shape != Shape::rectangle) {
      EXPECT_NEAR(curvature(s[k - 1], u), curvature(s[k], 0.0), curv_tol);
    }
  }

  // Peak acceleration (per phase; the gear's phase 2 decelerates) and speed.
  double acc1 = 0;
  double acc2 = 0;
  double speed = 0;
  for (int k = 0; k < n; ++k) {
    double& acc = plateau && k >= 4 ? acc2 : acc1;
    acc = std::max(acc, section_acceleration(s.data(), n, k, vm));
    for (int i = 0; i <= 20; ++i)
      speed = std::max(speed, std::fabs(slope(s[k], length(s.data(), k) * i / 20.0)) * vm);
  }
  if (result != drv::kCompAcceleration) {
    EXPECT_LE(acc1, d.a1 * (1 + 1e-5));
    EXPECT_LE(acc2, (plateau ? d.a2 : d.a1) * (1 + 1e-5));
  } else {
    EXPECT_GT(acc1, d.a1);
  }
  if (result == drv::kCompOk || result == drv::kCompAcceleration) {
    EXPECT_LE(speed, d.vmax * (1 + 1e-5));
  }
}

using K = Kind;
using S = Shape;
INSTANTIATE_TEST_SUITE_P(
    Table, CompGear,
    ::testing::Values(
        // From rest to rest over 1 s, 1 unit: the mean acceleration K is 4.
        GearCase{"TriangleBelowHalfA1", K::plateau, gear(1, 1, 0, 0, 1, 100, 8.1f, 8.1f), 0, S::triangle},
        GearCase{"TrapezoidAboveHalfA1", K::plateau, gear(1, 1, 0, 0, 1, 100, 7.9f, 7.9f), 0, S::trapezoid},
        GearCase{"FullA1", K::plateau, gear(1, 1, 0, 0, 1, 100, 4, 4), 0, S::rectangle},
        GearCase{"RectangleBeyondA1", K::plateau, gear(1, 1, 0, 0, 1, 100, 3.9f, 3.9f), 5, S::rectangle},
        GearCase{"MeanSpeedIsALine", K::plateau, gear(1, 1, 1, 1, 1, 100, 10, 10), 0, S::line},
        GearCase{"SpeedPlateau", K::plateau, gear(1, 1, 0, 0, 1, 1.5f, 8, 8), 0, S::trapezoid},
        GearCase{"PhasesOfTwoLimits", K::plateau, gear(2, 30, 20, -10, 1, 100, 100, 50), 0, S::any},
        GearCase{"NegativeDistance", K::plateau, gear(1, -5, 0, 0, 1, 100, 30, 30), 0, S::trapezoid},
        GearCase{"MasterSpeedScales", K::plateau, gear(500, 100, 10, 60, 250, 200, 200, 200), 0, S::any},
        GearCase{"StartAboveVmax", K::plateau, gear(1, 50, 150, 0, 1, 100, 1e4f, 1e4f), 1, S::triangle},
        GearCase{"EndAboveVmax", K::plateau, gear(1, 50, 0, 150, 1, 100, 1e4f, 1e4f), 2, S::triangle},
        GearCase{"DistanceAboveVmax", K::plateau, gear(1, 20, 0, 0, 1, 10, 1e4f, 1e4f), 3, S::triangle},
        GearCase{"DistanceBelowVmin", K::plateau, gear(1, 10, 100, 100, 1, 200, 1e4f, 1e4f, 50), 4, S::triangle},
        // Speed changes from 10 to 50 units/s at 100 units/s² (0.4 s).
        GearCase{"SpeedChangeTrapezoid", K::speed_change_a, gear(0, 0, 10, 50, 2, 100, 100, 100, 0, 0.1f), 0,
                 S::trapezoid},
        GearCase{"SpeedChangeTriangle", K::speed_change_a, gear(0, 0, 10, 50, 2, 100, 100, 100, 0, 1), 0,
                 S::triangle},
        GearCase{"SpeedChangeEndAboveVmax", K::speed_change_a, gear(0, 0, 10, 150, 2, 100, 100, 100, 0, 0.1f), 2,
                 S::trapezoid},
        GearCase{"SpeedChangeStartAboveVmax", K::speed_change_a, gear(0, 0, 150, 50, 2, 100, 100, 100, 0, 0.1f), 1,
                 S::trapezoid},
        GearCase{"OverMasterDistanceTriangle", K::speed_change_x, gear(2, 0, 10, 50, 2, 100, 100, 100), 0, S::triangle},
        GearCase{"OverMasterDistanceTrapezoid", K::speed_change_x, gear(1.2f, 0, 10, 50, 2, 100, 100, 100), 0,
                 S::trapezoid},
        GearCase{"OverMasterDistanceTooShort", K::speed_change_x, gear(0.6f, 0, 10, 50, 2, 100, 100, 100), 5,
                 S::rectangle},
        GearCase{"OverSlaveDistance", K::speed_change_y, gear(0, 30, 10, 50, 2, 100, 100, 100), 0, S::triangle},
        GearCase{"OppositeSpeedsCoverNoDistance", K::speed_change_y, gear(0, 5, 20, -20, 2, 100, 100, 100, 0, 0.1f),
                 6, S::trapezoid}),
    [](const ::testing::TestParamInfo<GearCase>& i) { return std::string(i.param.name); });

// ---- from rest to rest: the textbook S-curve ----

// Position at time t of the jerk-limited motion from rest to rest that
// covers s in T under the speed limit vmax and the acceleration limit a: the
// speed rises to its peak (2 s / T, or vmax) in the first ramp time, the
// acceleration in ramps of jerk time tj, a triangle of twice the mean when
// that stays below a.
double s_curve(double t, double T, double s, double vmax, double a) {
  double vp = 2.0 * s / T;
  double ta = T / 2.0;
  if (vp > vmax) {
    vp = vmax;
    ta = T - s / vmax;
  }
  const double mean = vp / ta;
  const double tj = mean < a / 2.0 ? ta / 2.0 : ta * (1.0 - mean / a);
  const double peak = mean < a / 2.0 ? 2.0 * mean : a;
  const double j = peak / tj;
  const std::array<std::array<double, 2>, 7> phases = {{{tj, j}, {ta - 2 * tj, 0}, {tj, -j}, {T - 2 * ta, 0},
                                                        {tj, -j}, {ta - 2 * tj, 0}, {tj, j}}};
  double y = 0;
  double v = 0;
  double acc = 0;
  for (const auto& [dt, jerk] : phases) {
    const double h = std::min(dt, t);
    y += v * h + acc * h * h / 2 + jerk * h * h * h / 6;
    v += acc * h + jerk * h * h / 2;
    acc += jerk * h;
    t -= h;
    if (t <= 0) break;
  }
  return y;
}

TEST(CompGearRestToRest, EqualsTheJerkLimitedSCurve) {
  struct Case {
    float T, s, vmax, a, vm;
  };
  for (const Case& c : {Case{1, 1, 100, 8.1f, 1}, Case{1, 1, 100, 5, 1}, Case{2, 30, 20, 60, 1},
                        Case{2, 30, 20, 400, 1}, Case{0.5f, 12, 100, 500, 300}}) {
    SCOPED_TRACE(testing::Message() << "T " << c.T << " s " << c.s << " vmax " << c.vmax << " a " << c.a);
    const CamAutCompData d = gear(c.T * c.vm, c.s, 0, 0, c.vm, c.vmax, c.a, c.a);
    std::array<CamPoly, drv::kCompSections> s{};
    ASSERT_EQ(drv::init_compgear(&d, s.data()), 0);
    for (int i = 0; i <= 64; ++i) {
      const double t = c.T * i / 64.0;
      EXPECT_NEAR(at(s.data(), 7, c.vm * t), s_curve(t, c.T, c.s, c.vmax, c.a), 2e-5 * c.s) << "t " << t;
    }
  }
}

// ---- the limits of a compensation ----

// The largest acceleration of a planned gear, over both phases.
double peak_acceleration(const CamAutCompData& d, uint16_t* result) {
  std::array<CamPoly, drv::kCompSections> s{};
  *result = drv::init_compgear(&d, s.data());
  double peak = 0;
  for (int k = 0; k < 7; ++k) peak = std::max(peak, section_acceleration(s.data(), 7, k, d.vm));
  return peak;
}

struct LimitCase {
  float vs, ve, vm, vmax, a1, a2;
};
// With and without a speed plateau, start and end speeds, unequal phases.
constexpr std::array<LimitCase, 4> kLimitCases = {{{0, 0, 1, 100, 1, 1},
                                                   {0, 0, 1, 0.5f, 1, 1},
                                                   {5, -2, 10, 20, 40, 40},
                                                   {2, 1, 2, 8, 16, 4}}};

TEST(CompGearLimits, PlannedAtTheShortestMasterDistanceAGearNeedsExactlyA1) {
  for (const LimitCase& c : kLimitCases) {
    for (const float sy : {1.0f, 6.0f, -3.0f}) {
      SCOPED_TRACE(testing::Message() << "vs " << c.vs << " vmax " << c.vmax << " sy " << sy);
      CamAutCompData d = gear(0, sy, c.vs, c.ve, c.vm, c.vmax, c.a1, c.a2);
      float sx_min = 0;
      ASSERT_EQ(drv::sx_min_compgear(&d, &sx_min), 0);
      uint16_t result = 0;
      d.sx = sx_min;
      EXPECT_NEAR(peak_acceleration(d, &result), c.a1, 1e-4 * c.a1);
      // At the limit itself the f32 rounding of the acceleration decides
      // between 0 and 5; a little longer stays within, shorter exceeds.
      d.sx = sx_min * 1.01f;
      EXPECT_LE(peak_acceleration(d, &result), c.a1 * (1 + 1e-6));
      EXPECT_EQ(result, 0);
      d.sx = sx_min * 0.99f;
      EXPECT_GT(peak_acceleration(d, &result), c.a1);
      EXPECT_EQ(result, drv::kCompAcceleration);
    }
  }
}

TEST(CompGearLimits, PlannedAtTheLargestSlaveDistancesAGearNeedsExactlyA1) {
  for (const LimitCase& c : kLimitCases) {
    for (const float sx : {3.0f, 12.0f}) {
      SCOPED_TRACE(testing::Message() << "vs " << c.vs << " vmax " << c.vmax << " sx " << sx);
      CamAutCompData d = gear(sx, 0, c.vs, c.ve, c.vm, c.vmax, c.a1, c.a2);
      float sy_max = 0;
      float sy_min = 0;
      ASSERT_EQ(drv::sy_pos_max_compgear(&d, &sy_max), 0);
      ASSERT_EQ(drv::sy_neg_max_compgear(&d, &sy_min), 0);
      for (const float sy : {sy_max, sy_min}) {
        uint16_t result = 0;
        d.sy = sy;
        EXPECT_NEAR(peak_acceleration(d, &result), c.a1, 1e-4 * c.a1) << sy;
        d.sy = sy * 0.99f;
        EXPECT_LE(peak_acceleration(d, &result), c.a1 * (1 + 1e-6)) << sy;
        EXPECT_EQ(result, 0);
        d.sy = sy * 1.01f;
        EXPECT_GT(peak_acceleration(d, &result), c.a1) << sy;
        EXPECT_EQ(result, drv::kCompAcceleration);
      }
    }
  }
}

TEST(CompGearLimits, ImpossibleCompensations) {
  float v = -1;
  // No speed at all.
  CamAutCompData d = gear(1, 1, 0, 0, 1, 0, 1, 1);
  EXPECT_EQ(drv::sx_min_compgear(&d, &v), 1);
  EXPECT_EQ(v, 0.0f);
  // A start or end speed above the maximum.
  for (const auto [vs, ve] : {std::array<float, 2>{11, 0}, std::array<float, 2>{0, -11}}) {
    d = gear(1, 1, vs, ve, 1, 10, 1, 1);
    EXPECT_EQ(drv::sx_min_compgear(&d, &v), 1);
    EXPECT_EQ(drv::sy_pos_max_compgear(&d, &v), 1);
    EXPECT_EQ(drv::sy_neg_max_compgear(&d, &v), 1);
  }
  // A master distance too short to brake from +5 below standstill: no
  // negative slave distance.
  d = gear(0.1f, 0, 5, 5, 1, 10, 1, 1);
  EXPECT_EQ(drv::sy_neg_max_compgear(&d, &v), 1);
  EXPECT_EQ(v, 0.0f);
}

}  // namespace
