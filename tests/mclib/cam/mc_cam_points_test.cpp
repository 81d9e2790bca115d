// Cam profiles from support points: the spline's knot slopes against the
// equations solved here independently, the knots chosen at equal arc
// length among many points, the end conditions and the cyclic ends, the
// continuity of every method at the inner knots, the entry errors, the
// periods, and the drive's download checks on the results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "cam_profile_checks.h"
#include "mc_cam_points.h"

namespace {

using cam_checks::eval;
using cam_checks::Eval;
using cam_checks::expect_continuous;
using cam_checks::expect_drive_accepts;
using mc::CamPointsOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

CamPointsOptions options(uint8_t mode, float s0 = 0, float c0 = 0, float s1 = 0, float c1 = 0) {
  CamPointsOptions o{};
  o.InterpolationMode = mode;
  o.StartSlope = s0;
  o.StartCurvature = c0;
  o.EndSlope = s1;
  o.EndCurvature = c1;
  return o;
}

class CamPoints : public ::testing::Test {
 protected:
  uint16_t calc(const std::vector<float>& x, const std::vector<float>& y, const CamPointsOptions& o) {
    std::memset(&profile_, 0xA5, sizeof profile_);
    profile_.poly_count = -1;
    return mc::CalculateCamFromPoints(x.empty() ? nullptr : x.data(), y.data(), static_cast<uint16_t>(y.size()),
                                      &o, &profile_);
  }
  // Value, slope and curvature at the profile's start and end.
  Eval start() const { return eval(profile_, 0, 0.0); }
  Eval end() const { return eval(profile_, profile_.poly_count - 1, profile_.poly[profile_.poly_count - 1].x_end); }

  fixtures::BlockBench bench_;
  CamPolyData profile_{};
};

// A smooth, not symmetric curve sampled at n uneven master positions over
// 0..period, from 0 to 25.
void curve(int n, float period, std::vector<float>* x, std::vector<float>* y) {
  x->resize(n);
  y->resize(n);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    const double s = t + 0.05 * std::sin(6.283185307179586 * t);  // uneven spacing, strictly rising
    (*x)[i] = i == n - 1 ? period : static_cast<float>(period * s);
    (*y)[i] = i == n - 1 ? 25.0f : static_cast<float>(40 * std::sin(9.42477796076938 * s) + 25 * s * s);
  }
}

TEST_F(CamPoints, SplineKnotSlopesSolveItsEquations) {
  const std::vector<float> x = {0, 10, 25, 31, 50, 72, 80, 100};
  const std::vector<float> y = {0, 4, -3, 8, 12, 5, 9, 20};
  ASSERT_EQ(calc(x, y, options(mc::camIP_SPLINE)), 0);
  ASSERT_EQ(profile_.poly_count, 7);
  // The slopes by the tridiagonal rows solved here (the end rows the
  // secants).
  const int k = 8;
  std::vector<double> lo(k), di(k), up(k), r(k);
  di[0] = 1;
  r[0] = (y[1] - y[0]) / (x[1] - x[0]);
  di[k - 1] = 1;
  r[k - 1] = (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]);
  for (int i = 1; i < k - 1; ++i) {
    const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i];
    lo[i] = 1 / h1;
    di[i] = 2 * (1 / h1 + 1 / h2);
    up[i] = 1 / h2;
    r[i] = 3 * ((y[i] - y[i - 1]) / (h1 * h1) + (y[i + 1] - y[i]) / (h2 * h2));
  }
  for (int i = 1; i < k; ++i) {
    const double m = lo[i] / di[i - 1];
    di[i] -= m * up[i - 1];
    r[i] -= m * r[i - 1];
  }
  std::vector<double> s(k);
  s[k - 1] = r[k - 1] / di[k - 1];
  for (int i = k - 2; i >= 0; --i) s[i] = (r[i] - up[i] * s[i + 1]) / di[i];
  // The inner polynomials start with those slopes (the end conditions
  // change only the first and the last).
  for (int j = 1; j < k - 2; ++j) {
    EXPECT_NEAR(profile_.poly[j].a[0], y[j], 1e-5) << j;
    EXPECT_NEAR(profile_.poly[j].a[1], s[j], 1e-5) << j;
  }
  expect_continuous(profile_, 1e-4, 1e-5, 1e-5);
  EXPECT_EQ(start().v, 0.0);
  EXPECT_NEAR(end().v, 0.0, 1e-6);
  expect_drive_accepts(profile_);
}

TEST_F(CamPoints, ManyPointsGiveKnotsAtEqualArcLengthEndingAtTheLastPoint) {
  std::vector<float> x, y;
  curve(1000, 360, &x, &y);
  ASSERT_EQ(calc(x, y, options(mc::camIP_SLOPE_CURVATURE)), 0);
  ASSERT_LE(profile_.poly_count, 128);
  ASSERT_GE(profile_.poly_count, 120);
  // Every knot is a point, the last the last point.
  std::vector<int> at;
  size_t p = 0;
  for (int j = 0; j < profile_.poly_count; ++j) {
    while (p < x.size() && x[p] < profile_.poly[j].x_end) ++p;
    ASSERT_LT(p, x.size());
    ASSERT_EQ(x[p], profile_.poly[j].x_end) << j;
    at.push_back(static_cast<int>(p));
  }
  EXPECT_EQ(at.back(), 999);
  // Between knots the same arc length, to within the longest step between
  // neighbouring points.
  double total = 0, longest = 0;
  std::vector<double> arc(x.size());
  for (size_t i = 1; i < x.size(); ++i) {
    const double d = std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
    total += d;
    longest = std::max(longest, d);
    arc[i] = total;
  }
  const double step = total / 128;
  for (size_t j = 0; j + 1 < at.size(); ++j) EXPECT_NEAR(arc[at[j]], (j + 1) * step, longest) << j;
  expect_drive_accepts(profile_);
}

TEST_F(CamPoints, EveryMethodHoldsTheFourEndConditionsAndIsContinuous) {
  std::vector<float> x, y;
  curve(400, 360, &x, &y);
  for (uint8_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_EQ(calc(x, y, options(mode, 0.5f, -0.01f, 0.25f, 0.02f)), 0);
    EXPECT_EQ(profile_.x_period, 360);
    EXPECT_EQ(profile_.poly[0].a[0], y[0]);
    EXPECT_NEAR(start().v, 0.5, 1e-6);
    EXPECT_NEAR(start().a, -0.01, 1e-7);
    EXPECT_NEAR(end().v, 0.25, 1e-5);
    EXPECT_NEAR(end().a, 0.02, 1e-5);
    // Value, slope and curvature meet at every inner knot, the knots next
    // to the ends included.
    expect_continuous(profile_, 2e-4, 2e-5, 2e-5);
    // And the profile stays near its points.
    for (size_t i = 0; i < x.size(); i += 7) EXPECT_NEAR(cam_checks::eval_at(profile_, x[i]).y, y[i], 0.05) << i;
    expect_drive_accepts(profile_);
  }
}

TEST_F(CamPoints, ACyclicProfileEndsWithTheMeanDerivativesAtBothEnds) {
  // The slope method with every point a knot: before the adjustment the
  // start and end slopes are the first and last secants, the curvatures 0.
  const std::vector<float> x = {0, 30, 70, 120, 180};
  const std::vector<float> y = {0, 12, 20, 45, 90};
  CamPointsOptions o = options(mc::camIP_SLOPE, kNaN, kInf, kNaN, kInf);  // not used when cyclic
  o.Cyclic = 1;
  ASSERT_EQ(calc(x, y, o), 0);
  const double mean = (12.0 / 30 + 45.0 / 60) / 2;
  EXPECT_NEAR(start().v, mean, 1e-6);
  EXPECT_NEAR(end().v, mean, 1e-6);
  EXPECT_NEAR(start().a, 0.0, 1e-7);
  EXPECT_NEAR(end().a, 0.0, 1e-7);
  expect_continuous(profile_, 1e-4, 1e-6, 1e-6);
  expect_drive_accepts(profile_);
}

TEST_F(CamPoints, TwoPointsNeedTheHermiteMethod) {
  const std::vector<float> x = {0, 360}, y = {0, 100};
  EXPECT_EQ(calc(x, y, options(mc::camIP_SPLINE)), 29284);
  ASSERT_EQ(calc(x, y, options(mc::camIP_SLOPE, 0.1f, 0.001f, 0.2f, -0.002f)), 0);
  ASSERT_EQ(profile_.poly_count, 1);
  EXPECT_EQ(profile_.poly[0].x_end, 360.0f);
  EXPECT_NEAR(start().y, 0, 1e-6);
  EXPECT_NEAR(end().y, 100, 1e-3);
  EXPECT_NEAR(start().v, 0.1, 1e-6);
  EXPECT_NEAR(start().a, 0.001, 1e-8);
  EXPECT_NEAR(end().v, 0.2, 1e-5);
  EXPECT_NEAR(end().a, -0.002, 1e-6);
  EXPECT_EQ(profile_.y_period, 100);
  expect_drive_accepts(profile_);
  // A first master within 2^-23 of 0 keeps the period at the last one.
  ASSERT_EQ(calc({1e-8f, 360}, y, options(mc::camIP_SLOPE)), 0);
  EXPECT_EQ(profile_.x_period, 360);
}

TEST_F(CamPoints, WithoutMasterTableThePointsAreEquidistantAndTheBufferIsOverwritten) {
  const std::vector<float> y = {0, 10, 15, 40, 99.5f};
  CamPointsOptions o = options(mc::camIP_BEST_FIT_6);
  o.MasterPeriod = 360;
  ASSERT_EQ(calc({}, y, o), 0);  // the buffer held 0xA5 everywhere
  ASSERT_EQ(profile_.poly_count, 4);
  const float ends[] = {90, 180, 270, 360};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(profile_.poly[j].x_end, ends[j]);
    EXPECT_EQ(profile_.poly[j].reserved, 0u);
  }
  EXPECT_EQ(profile_.x_period, 360);
  EXPECT_EQ(profile_.y_period, 100);  // 99.5 rounded away from zero
  const std::vector<float> down = {0, -10, -15, -40, -99.5f};
  ASSERT_EQ(calc({}, down, o), 0);
  EXPECT_EQ(profile_.y_period, -100);
}

TEST_F(CamPoints, EntryErrorsLeaveTheHeaderUnwritten) {
  const std::vector<float> x = {0, 90, 180, 270, 360}, y = {0, 5, 10, 20, 30};
  struct Case {
    const char* what;
    std::vector<float> x, y;
    CamPointsOptions o;
    uint16_t error;
  };
  auto with = [](uint8_t mode, void (*edit)(CamPointsOptions&)) {
    CamPointsOptions o = options(mode);
    edit(o);
    return o;
  };
  const CamPointsOptions spline = options(mc::camIP_SPLINE);
  const Case cases[] = {
      {"one point", {0}, {0}, spline, 29284},
      {"no table, period 0", {}, y, spline, 29307},
      {"no table, negative period", {}, y, with(1, [](CamPointsOptions& o) { o.MasterPeriod = -360; }), 29288},
      {"first master 0.5", {0.5f, 90, 180, 270, 360}, y, spline, 29283},
      {"first master NaN", {kNaN, 90, 180, 270, 360}, y, spline, 29283},
      {"last master 360.5", {0, 90, 180, 270, 360.5f}, y, spline, 29287},
      {"last master inf", {0, 90, 180, 270, kInf}, y, spline, 29287},
      {"last master beyond 32 bits", {0, 90, 180, 270, 3e9f}, y, spline, 29287},
      {"a repeated master", {0, 90, 90, 270, 360}, y, spline, 29288},
      {"masters not sorted", {0, 180, 90, 270, 360}, y, spline, 29288},
      {"a NaN master", {0, 90, kNaN, 270, 360}, y, spline, 29288},
      {"mode 6", x, y, options(6), 29306},
      {"128 polynomials at most", x, y, with(1, [](CamPointsOptions& o) { o.MaxPolynomials = 129; }), 29290},
      {"a spline of one interval", x, y, with(1, [](CamPointsOptions& o) { o.MaxPolynomials = 1; }), 29284},
      {"a NaN slave", x, {0, 5, kNaN, 20, 30}, spline, 29289},
      {"an infinite slave", x, {0, 5, 10, 20, kInf}, spline, 29289},
      {"an infinite end slope", x, y, options(1, 0, 0, kInf, 0), 29289},
      {"a NaN start curvature", x, y, options(4, 0, kNaN, 0, 0), 29289},
      {"a slave period beyond 32 bits", x, {0, 1e9f, 2e9f, 3e9f, 4e9f}, options(2), 29287},
      {"no table, a period beyond f32's integers", {},
       y, with(2, [](CamPointsOptions& o) { o.MasterPeriod = 2147483647; }), 29287},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(calc(c.x, c.y, c.o), c.error);
    EXPECT_EQ(profile_.poly_count, -1);
  }
  // Null tables, options or profile.
  EXPECT_EQ(mc::CalculateCamFromPoints(x.data(), nullptr, 5, &spline, &profile_), 29257);
  EXPECT_EQ(mc::CalculateCamFromPoints(x.data(), y.data(), 5, nullptr, &profile_), 29257);
  EXPECT_EQ(mc::CalculateCamFromPoints(x.data(), y.data(), 5, &spline, nullptr), 29257);
}

TEST_F(CamPoints, FewPointsAndOneIntervalWork) {
  std::vector<float> x, y;
  curve(40, 100, &x, &y);
  for (uint8_t mode : {2, 4, 5}) {
    SCOPED_TRACE(static_cast<int>(mode));
    CamPointsOptions o = options(mode);
    o.MaxPolynomials = 1;
    ASSERT_EQ(calc(x, y, o), 0);
    ASSERT_EQ(profile_.poly_count, 1);
    EXPECT_EQ(profile_.poly[0].x_end, 100.0f);
    // Within the f32 rounding of coefficients up to u^6 at u = 100.
    EXPECT_NEAR(end().v, 0.0, 5e-4);
    EXPECT_NEAR(end().a, 0.0, 5e-5);
    EXPECT_NEAR(start().a, 0.0, 1e-9);
  }
  // Three points: the best fit's degree falls to what the points carry.
  ASSERT_EQ(calc({0, 50, 100}, {0, 20, 30}, options(5)), 0);
  EXPECT_EQ(profile_.poly_count, 2);
  expect_continuous(profile_, 1e-4, 1e-6, 1e-6);
}

}  // namespace
