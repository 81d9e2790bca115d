// Cam profiles from section lists: the entry and section errors with the
// index they name, the polynomial counts per law and boundary class, each
// law against its closed form or its known characteristic values, the
// continuity of the profile at every knot, and the drive's download checks
// on the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cam_profile_checks.h"
#include "mc_cam_sections.h"

namespace {

using cam_checks::eval;
using cam_checks::eval_at;
using cam_checks::Eval;
using cam_checks::expect_continuous;
using cam_checks::expect_drive_accepts;
using mc::CamCalcResult;
using mc::CamSectionPoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = 3.14159265358979323846;

CamSectionPoint pt(float x, float y, uint16_t law, float v = 0, float a = 0, float tp = 0, uint8_t rel = 0) {
  CamSectionPoint p{};
  p.MasterPos = x;
  p.SlavePos = y;
  p.FirstDerivative = v;
  p.SecondDerivative = a;
  p.Relative = rel;
  p.Law = law;
  p.TurningPoint = tp;
  return p;
}

struct Calc {
  CamPolyData profile;
  CamCalcResult result;
};

Calc calc(std::vector<CamSectionPoint> points) {
  points.resize(std::max<size_t>(points.size(), 130));  // what follows the list is never read as a section
  Calc c{};
  std::memset(&c.profile, 0xA5, sizeof c.profile);
  c.profile.poly_count = -1;
  c.result = {0xFFFF, 0xFFFF};
  mc::CalculateCamFromSections(points.data(), &c.profile, &c.result);
  return c;
}

TEST(CamSections, StraightLineGivesOnePolynomialAndThePeriods) {
  const Calc c = calc({pt(0, 0, mc::camLAW_LINE), pt(100, 50, 0)});
  ASSERT_EQ(c.result.ErrorNumber, 0);
  EXPECT_EQ(c.result.ErrorIndex, 0);
  ASSERT_EQ(c.profile.poly_count, 1);
  EXPECT_EQ(c.profile.x_period, 100);
  EXPECT_EQ(c.profile.y_period, 50);
  const CamPoly& p = c.profile.poly[0];
  EXPECT_EQ(p.a[0], 0.0f);
  EXPECT_EQ(p.a[1], 0.5f);
  for (int i = 2; i < 7; ++i) EXPECT_EQ(p.a[i], 0.0f);
  EXPECT_EQ(p.x_end, 100.0f);
  EXPECT_EQ(p.reserved, 0u);  // whatever the buffer held
}

TEST(CamSections, SlavePeriodRoundsHalfAwayFromZeroFromTheStartValue) {
  struct Case {
    float end, period;
  } cases[] = {{30.4f, 20}, {30.5f, 21}, {-10.5f, -21}, {-10.4f, -20}};
  for (const Case& k : cases) {
    const Calc c = calc({pt(0, 10, mc::camLAW_SINE), pt(360, k.end, 0)});
    ASSERT_EQ(c.result.ErrorNumber, 0) << k.end;
    EXPECT_EQ(c.profile.y_period, k.period) << k.end;
    EXPECT_EQ(c.profile.x_period, 360);
  }
}

TEST(CamSections, ErrorsNameTheirPointOrSection) {
  using P = std::vector<CamSectionPoint>;
  struct Case {
    const char* what;
    P points;
    uint16_t error, index;
  };
  P thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back(pt(10.0f * i, 5.0f * i, mc::camLAW_MOD_TRAPEZOID));
  thirteen.push_back(pt(130, 65, 0));
  P all129;
  for (int i = 0; i < 129; ++i) all129.push_back(pt(static_cast<float>(i), static_cast<float>(i), mc::camLAW_LINE));
  all129[128].Relative = 1;  // point 128 ends the list although it carries a law
  const Case cases[] = {
      {"first master position", {pt(1, 0, 1), pt(10, 1, 0)}, 29283, 0},
      {"no section", {pt(0, 0, 0), pt(10, 1, 0)}, 29284, 0},
      {"law 9", {pt(0, 0, 1), pt(10, 1, 9), pt(20, 2, 0)}, 29285, 1},
      {"relative last point", {pt(0, 0, 1), pt(10, 1, 1), pt(10, 1, 0, 0, 0, 0, 1)}, 29286, 2},
      {"last master position 360.5", {pt(0, 0, 1), pt(360.5f, 1, 0)}, 29287, 1},
      {"last master position 2^31", {pt(0, 0, 1), pt(2147483648.0f, 1, 0)}, 29287, 1},
      {"relative end point at distance 0", {pt(0, 0, 1), pt(10, 1, 1), pt(0, 1, 0, 0, 0, 0, 1)}, 29288, 1},
      {"absolute end point behind its start", {pt(0, 0, 1), pt(10, 1, 1), pt(10, 2, 0)}, 29288, 1},
      {"harmonic at rest", {pt(0, 0, 8), pt(10, 1, 0)}, 29289, 0},
      {"parabola with a slope", {pt(0, 0, 2, 1), pt(10, 1, 0)}, 29289, 0},
      {"line with slopes other than its own", {pt(0, 0, 1, 0.5f), pt(10, 1, 0, 0.5f)}, 29289, 0},
      {"not a number", {pt(0, 0, 1), pt(10, kNaN, 1), pt(20, 2, 0)}, 29289, 0},
      {"infinite slope", {pt(0, 0, 4, kInf), pt(10, 1, 0)}, 29289, 0},
      {"infinite master position", {pt(0, 0, 1), pt(kInf, 1, 0)}, 29289, 0},
      {"slope that overflows the law", {pt(0, 0, 7, 3e38f), pt(10, 1, 0)}, 29289, 0},
      {"thirteen trapezoids", thirteen, 29290, 12},
      {"turning point at the start", {pt(0, 0, 1), pt(10, 1, 3, 0, 0, 10), pt(20, 2, 0)}, 29291, 1},
      {"turning point at the end", {pt(0, 0, 5, 0, 0, 10), pt(10, 1, 0)}, 29291, 0},
      {"relative turning point beyond", {pt(0, 0, 1), pt(10, 1, 7, 0, 0, 10, 1), pt(20, 2, 0)}, 29291, 1},
      {"turning point not a number", {pt(0, 0, 2, 0, 0, kNaN), pt(10, 1, 0)}, 29291, 0},
      {"equal slave positions", {pt(0, 0, 1), pt(10, 1, 3), pt(20, 1, 0)}, 29292, 1},
      {"129 points", all129, 29286, 128},
  };
  for (const Case& k : cases) {
    const Calc c = calc(k.points);
    EXPECT_EQ(c.result.ErrorNumber, k.error) << k.what;
    EXPECT_EQ(c.result.ErrorIndex, k.index) << k.what;
    EXPECT_EQ(c.profile.poly_count, -1) << k.what << ": header written";
  }
  CamPolyData out{};
  CamCalcResult r{};
  mc::CalculateCamFromSections(nullptr, &out, &r);
  EXPECT_EQ(r.ErrorNumber, 29257);
}

TEST(CamSections, EqualSlavePositionsOnlyForTheLineAndTheQuintic) {
  for (uint16_t law = 1; law <= 8; ++law) {
    const Calc c = calc({pt(0, 5, law), pt(10, 5, 0)});
    if (law == 1 || law == 4) {
      EXPECT_EQ(c.result.ErrorNumber, 0) << law;
      EXPECT_EQ(c.profile.y_period, 0);
      EXPECT_NEAR(eval_at(c.profile, 7).y, 5.0, 1e-6) << law;
    } else {
      EXPECT_EQ(c.result.ErrorNumber, 29292) << law;
    }
  }
}

// Each law and class that the count table allows, and some it refuses: a
// single section from (0, 0) to (100, 40) with the boundary derivatives of
// the class.
TEST(CamSections, PolynomialCountsPerLawAndBoundaryClass) {
  struct Case {
    uint16_t law;
    float s1, s2, e1, e2;
    uint16_t error, count;
  } cases[] = {
      {1, 0, 0, 0, 0, 0, 1},          {1, 0.4f, 0, 0.4f, 0, 0, 1},   {1, 0.4f, 0, 0, 0, 29289, 0},
      {2, 0, 0, 0, 0, 0, 2},          {2, 0, 0, 0, 0.01f, 29289, 0}, {3, 0, 0, 0, 0, 0, 4},
      {3, 0, 0.02f, 0, -0.02f, 0, 4}, {3, 0.1f, 0, 0, 0, 29289, 0},  {4, 0.3f, 0.01f, -0.2f, 0.02f, 0, 1},
      {5, 0, 0, 0, 0, 0, 4},          {5, 0, 0.01f, 0, 0, 29289, 0}, {6, 0, 0, 0, 0, 0, 10},
      {6, 0, 0, 0, -0.02f, 0, 8},     {6, 0, 0.02f, 0, 0, 0, 8},     {6, 0.1f, 0, 0, 0, 29289, 0},
      {7, 0, 0, 0, 0, 0, 6},          {7, 0, 0, 0.2f, 0, 0, 8},      {7, 0.2f, 0, 0, 0, 0, 8},
      {7, 0.2f, 0, 0.2f, 0, 0, 8},    {7, 0, 0.01f, 0, 0, 29289, 0}, {8, 0, 0, 0, -0.02f, 0, 6},
      {8, 0.1f, 0, 0, -0.02f, 0, 6},  {8, 0, 0.02f, 0, 0, 0, 6},     {8, 0, 0.02f, 0.1f, 0, 0, 6},
      {8, 0, 0, 0.1f, 0, 29289, 0},
  };
  for (const Case& k : cases) {
    const Calc c = calc({pt(0, 0, k.law, k.s1, k.s2), pt(100, 40, 0, k.e1, k.e2)});
    EXPECT_EQ(c.result.ErrorNumber, k.error) << "law " << k.law << " " << k.s1 << " " << k.s2 << " " << k.e1 << " " << k.e2;
    if (k.error == 0 && c.result.ErrorNumber == 0) {
      EXPECT_EQ(c.profile.poly_count, k.count) << "law " << k.law;
      expect_drive_accepts(c.profile);
      // The section's boundary values hold at both ends.
      const Eval s = eval(c.profile, 0, 0), e = eval(c.profile, c.profile.poly_count - 1, 100);
      EXPECT_NEAR(s.y, 0, 1e-5);
      EXPECT_NEAR(e.y, 40, 1e-4);
      if (k.law != 1) {
        EXPECT_NEAR(s.v, k.s1, 1e-5) << "law " << k.law;
        EXPECT_NEAR(e.v, k.e1, 1e-5) << "law " << k.law;
      }
      // The parabola's curvature jumps at its turning point by design.
      expect_continuous(c.profile, 1e-4, 1e-5, k.law == 2 ? 1.0 : 1e-5);
    }
  }
  EXPECT_EQ(mc::camSectionPolyCount(0, 6), 10);
  EXPECT_EQ(mc::camSectionPolyCount(16, 4), 0);
  EXPECT_EQ(mc::camSectionPolyCount(0, 9), 0);
}

// The laws with a closed form at turning ratio 0.5, sampled inside every
// piece (t: 0..1 over the section, Y: 0..1).
TEST(CamSections, LawsFollowTheirClosedForms) {
  struct Case {
    uint16_t law;
    double (*y)(double);
  } cases[] = {
      {2, [](double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }},
      {3, [](double t) { return (1 - std::cos(kPi * t)) / 2; }},
      {5, [](double t) { return t - std::sin(2 * kPi * t) / (2 * kPi); }},
  };
  for (const Case& k : cases) {
    const Calc c = calc({pt(0, 0, k.law), pt(200, 50, 0)});
    ASSERT_EQ(c.result.ErrorNumber, 0) << k.law;
    for (int i = 0; i <= 400; ++i) {
      const double x = 0.5 * i;
      EXPECT_NEAR(eval_at(c.profile, x).y, 50 * k.y(x / 200), 2e-3) << "law " << k.law << " at " << x;
    }
    expect_continuous(c.profile, 1e-4, 1e-6, k.law == 2 ? 1.0 : 1e-6);
  }
}

// The modified laws by their characteristic coefficients: the peak of the
// normalised velocity and acceleration, and symmetry about the middle.
TEST(CamSections, ModifiedLawsReachTheirPeakVelocityAndAcceleration) {
  struct Case {
    uint16_t law;
    double cv, ca;
  } cases[] = {{6, 2.0, 4.888123762813258}, {7, 1.7596, 5.5280}};
  for (const Case& k : cases) {
    const Calc c = calc({pt(0, 0, k.law), pt(100, 10, 0)});
    ASSERT_EQ(c.result.ErrorNumber, 0) << k.law;
    double vmax = 0, amax = 0;
    for (int i = 0; i <= 1000; ++i) {
      const Eval e = eval_at(c.profile, 0.1 * i);
      vmax = std::max(vmax, e.v * 100 / 10);
      amax = std::max(amax, e.a * 100 * 100 / 10);
      const Eval m = eval_at(c.profile, 100 - 0.1 * i);
      EXPECT_NEAR(e.y, 10 - m.y, 1e-4) << "law " << k.law << " at " << 0.1 * i;
    }
    EXPECT_NEAR(vmax, k.cv, 2e-3) << k.law;
    EXPECT_NEAR(amax, k.ca, 2e-2) << k.law;
    expect_continuous(c.profile, 1e-5, 1e-6, 1e-6);
  }
}

// A law that takes its turning ratio from a given end acceleration ends
// with that acceleration; mirrored for a given start acceleration.
TEST(CamSections, RatioFromTheBoundaryAccelerationMeetsIt) {
  struct Case {
    uint16_t law;
    float s2, e2;
  } cases[] = {{6, 0, -0.02f}, {6, 0.02f, 0}, {8, 0, -0.02f}, {8, 0.02f, 0}, {3, 0.02f, -0.006f}};
  for (const Case& k : cases) {
    const Calc c = calc({pt(0, 0, k.law, 0, k.s2), pt(100, 40, 0, 0, k.e2)});
    ASSERT_EQ(c.result.ErrorNumber, 0) << k.law;
    const Eval s = eval(c.profile, 0, 0), e = eval(c.profile, c.profile.poly_count - 1, 100);
    if (k.s2 != 0) {
      EXPECT_NEAR(s.a, k.s2, 1e-5) << k.law;
    }
    if (k.law != 3 && k.e2 != 0) {
      EXPECT_NEAR(e.a, k.e2, 1e-5) << k.law;
    }
  }
}

// Sections of every law joined where their boundary derivatives agree: the
// profile is continuous in value, slope and curvature at every knot and
// passes the drive's checks; relative points and turning points included.
TEST(CamSections, JoinedSectionsAreContinuousAndAcceptedByTheDrive) {
  const Calc c = calc({
      pt(0, 10, mc::camLAW_LINE, 0.5f),
      pt(20, 20, mc::camLAW_MOD_SINE, 0.5f),  // slope of the line before
      pt(60, 50, mc::camLAW_QUINTIC),
      pt(90, 60, mc::camLAW_MOD_TRAPEZOID, 0, 0, 105),
      pt(30, 20, mc::camLAW_SINE, 0, 0, 10, 1),  // at 120, turning at 130
      pt(30, -20, mc::camLAW_INCLINED_SINE, 0, 0, 0, 1),
      pt(180, 0, mc::camLAW_PARABOLA, 0, 0, 190),
      pt(200, 5, mc::camLAW_HARMONIC),
      pt(240, 25, mc::camLAW_HARMONIC, 0, -0.04f),
      pt(300, 10, 0),  // falls, so that its start curvature is positive in its own scale
  });
  ASSERT_EQ(c.result.ErrorNumber, 0) << c.result.ErrorIndex;
  EXPECT_EQ(c.profile.x_period, 300);
  EXPECT_EQ(c.profile.y_period, 0);
  EXPECT_EQ(c.profile.poly_count, 1 + 8 + 1 + 10 + 4 + 4 + 2 + 6 + 6);
  expect_drive_accepts(c.profile);
  // The simple sine and the parabola start and end with a curvature of
  // their own, and the parabola's jumps at its turning point: by design,
  // curvature is not continuous at those ends (120, 150, 180, 190, 200);
  // value and slope are continuous everywhere.
  const std::vector<double> curvature_steps = {120, 150, 180, 190, 200};
  for (int k = 0; k + 1 < c.profile.poly_count; ++k) {
    const double x = c.profile.poly[k].x_end;
    const Eval l = eval(c.profile, k, x), r = eval(c.profile, k + 1, x);
    EXPECT_NEAR(l.y, r.y, 2e-4) << "knot " << k << " at " << x;
    EXPECT_NEAR(l.v, r.v, 2e-5) << "knot " << k << " at " << x;
    if (std::find(curvature_steps.begin(), curvature_steps.end(), x) == curvature_steps.end()) {
      EXPECT_NEAR(l.a, r.a, 2e-5) << "knot " << k << " at " << x;
    }
  }
}

}  // namespace
