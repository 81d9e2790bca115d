// The master position generator block of a started drive, through its
// ParIDs: the minimum-time plan in time against its formulas, the
// master-dependent plans with a master the test steps, the jerk-limited
// plan and its limit violations, the speed ramps, the zone mode over
// several master intervals, and the refusals. The master is a position
// pair from a feeder arith block.
#include "drive/runtime/fb/mpgen_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace {

using drvtest::Pos;
using drv::kFbTypeMpgen;

uint16_t mp(unsigned p) { return parid::FctBlkParId(kFbTypeMpgen, p, 0); }

enum : unsigned {
  kMode = 0,
  kTarget = 1,
  kOutI4 = 2,
  kOutR4 = 4,
  kStatus = 5,
  kMasterParId = 6,
  kMasterSpeed = 7,
  kSpeed = 8,
  kAcc = 9,
  kMasterDistance = 10,
  kTargetParId = 11,
  kTargetSpeed = 12,
  kTargetSpeedParId = 13,
  kErrors = 14,
  kMasterStart = 15,
  kInterval = 16,
  kZoneStart = 17,
  kZoneEnd = 18,
};

enum : uint32_t { kStOff = 0, kStAt = 1, kStMoving = 2, kStConst = 3, kStPending = 4 };

// The three-phase minimum-time plan's value at plan time x, in double.
double plan3(double d, double vmax, double amax, double x) {
  const double ad = std::fabs(d);
  const double sg = d < 0 ? -1.0 : 1.0;
  double v = std::sqrt(ad * amax);
  double t1 = v / amax;
  double tc = 0.0;
  if (v > vmax) {
    v = vmax;
    t1 = vmax / amax;
    tc = ad / vmax - t1;
  }
  if (x < t1) return sg * amax * x * x / 2;
  const double y1 = amax * t1 * t1 / 2;
  if (x < t1 + tc) return sg * (y1 + v * (x - t1));
  const double t = x - t1 - tc;
  return sg * (y1 + v * tc + v * t - amax * t * t / 2);
}

double plan3_end(double d, double vmax, double amax) {
  const double vp = std::sqrt(std::fabs(d) * amax);
  return vp > vmax ? std::fabs(d) / vmax + vmax / amax : 2 * vp / amax;
}

class Mpgen : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    master_ = position_feeder(0);
    ASSERT_EQ(create(mp(0)), 0);
    ASSERT_EQ(put(mp(kMasterParId), master_), 0);
  }
  void limits(float master_speed, float speed, float acc) {
    ASSERT_EQ(put_f32(mp(kMasterSpeed), master_speed), 0);
    ASSERT_EQ(put_f32(mp(kSpeed), speed), 0);
    ASSERT_EQ(put_f32(mp(kAcc), acc), 0);
  }
  // The master from the next cycle on.
  void master(int32_t m) { feed_position(0, m, 0.0f); }
  Pos output() { return get_pos(mp(kOutI4)); }
  double out() {
    const Pos p = output();
    return p.i + static_cast<double>(p.f);
  }
  uint32_t status() { return get_u32(mp(kStatus)); }
  // Steps the master by `delta` per cycle until it is at `to`.
  void run_master(int32_t& m, int32_t to, int32_t delta) {
    while (m != to) {
      m += delta;
      master(m);
      step();
    }
  }
  uint16_t master_ = 0;
};

struct TimePlanCase {
  const char* name;
  int32_t target;
  float speed, acc;
};

class MpgenTimePlan : public Mpgen, public ::testing::WithParamInterface<TimePlanCase> {};

// Mode 1 follows the plan cycle by cycle, crosses the phase boundaries on
// the formulas and ends exactly at the target at the plan's end time.
TEST_P(MpgenTimePlan, FollowsTheMinimumTimePlanAndEndsAtTheTarget) {
  const TimePlanCase& c = GetParam();
  limits(1.0f, c.speed, c.acc);
  ASSERT_EQ(put(mp(kMode), 1), 0);
  ASSERT_EQ(put_i32(mp(kTarget), c.target), 0);
  EXPECT_EQ(status(), kStMoving);
  const double tc = drv::tc_cycle_time;
  const double end = plan3_end(c.target, c.speed, c.acc);
  const auto end_cycles = static_cast<unsigned>(std::ceil(end / tc - 1e-3));
  for (unsigned n = 1; n < end_cycles; ++n) {
    step();
    ASSERT_NEAR(out(), plan3(c.target, c.speed, c.acc, n * tc), 2e-3 * std::fabs(c.target)) << "cycle " << n;
    ASSERT_EQ(status(), kStMoving) << "cycle " << n;
  }
  step();
  EXPECT_EQ(output(), (Pos{c.target, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpgenTimePlan,
    ::testing::Values(TimePlanCase{"PeakSpeed", 100, 20000.0f, 1e6f},      // 2 x 25 cycles
                      TimePlanCase{"SpeedLimited", 1000, 20000.0f, 1e6f},  // 50 + 75 + 50 cycles
                      TimePlanCase{"Backwards", -1000, 20000.0f, 1e6f},
                      TimePlanCase{"Short", 3, 20000.0f, 1e6f}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Mpgen, ATargetAtTheOutputStartsNothingAndANewTargetFollowsTheRunningPlan) {
  limits(1.0f, 20000.0f, 1e6f);
  ASSERT_EQ(put(mp(kMode), 1), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 0), 0);
  EXPECT_EQ(status(), kStAt);
  step();
  EXPECT_EQ(status(), kStAt);
  // A target written while a plan runs is taken at its end.
  ASSERT_EQ(put_i32(mp(kTarget), 100), 0);
  step(10);
  ASSERT_EQ(put_i32(mp(kTarget), 200), 0);
  step(40);  // the first plan ends at 50 cycles
  EXPECT_EQ(output(), (Pos{100, 0.0f}));
  EXPECT_EQ(status(), kStMoving);
  step(50);
  EXPECT_EQ(output(), (Pos{200, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

TEST_F(Mpgen, ATargetSourceIsFollowedWhileTheGeneratorStands) {
  limits(1.0f, 20000.0f, 1e6f);
  ASSERT_EQ(put(mp(kTargetParId), var_i4(1)), 0);
  ASSERT_EQ(put(mp(kMode), 1), 0);
  ASSERT_EQ(put_i32(var_i4(1), 100), 0);
  step();
  EXPECT_EQ(get_i32(mp(kTarget)), 100);
  EXPECT_EQ(status(), kStMoving);
  step(50);
  EXPECT_EQ(output(), (Pos{100, 0.0f}));
  // ParID 0 takes the target from parameter 1 again.
  ASSERT_EQ(put(mp(kTargetParId), 0), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 0), 0);
  step(51);
  EXPECT_EQ(output(), (Pos{0, 0.0f}));
}

// Mode 2: plan time is the master's travel over its maximum speed; a
// standing master holds the output, a master running back advances it.
TEST_F(Mpgen, TheMasterMinimumTimePlanFollowsTheMastersTravelEitherWay) {
  limits(1.0f, 10.0f, 1.0f);  // d 64: peak speed 8, end at master travel 16
  master(1000);
  step();
  ASSERT_EQ(put(mp(kMode), 2), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 64), 0);
  int32_t m = 1000;
  step(5);
  EXPECT_EQ(output(), (Pos{0, 0.0f}));
  run_master(m, 1004, 1);
  EXPECT_NEAR(out(), plan3(64, 10, 1, 4), 1e-4);
  step(5);
  EXPECT_NEAR(out(), plan3(64, 10, 1, 4), 1e-4);
  run_master(m, 990, -1);  // back past the reference: travel 10
  EXPECT_NEAR(out(), plan3(64, 10, 1, 10), 1e-4);
  EXPECT_EQ(status(), kStMoving);
  run_master(m, 984, -1);
  EXPECT_EQ(output(), (Pos{64, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

// Mode 3 without a constant-acceleration phase: the acceleration rises
// and falls linearly, jerk 2A / (T/4) with the mean acceleration A.
TEST_F(Mpgen, TheJerkLimitedPlanWithinItsLimitsIsAPureJerkProfile) {
  limits(1.0f, 10.0f, 1.0f);
  ASSERT_EQ(put_i32(mp(kMasterDistance), 100), 0);  // T = 100
  ASSERT_EQ(put(mp(kErrors), 7), 0);
  ASSERT_EQ(put(mp(kMode), 3), 0);
  EXPECT_EQ(get_u32(mp(kErrors)), 0u);
  ASSERT_EQ(put_i32(mp(kTarget), 100), 0);
  // The S-curve over d = 100 in T = 100: mean acceleration A = 2d / (T T/2),
  // peak 2A after T/4, jerk 2A / (T/4); symmetric about its midpoint.
  const double A = 2.0 * 100 / (100.0 * 50.0);
  const double J = 2.0 * A / 25.0;
  const double P = 2.0 * A;
  auto half = [&](double x) {
    if (x <= 25) return J * x * x * x / 6;
    const double u = x - 25;
    const double v1 = J * 25 * 25 / 2;
    return J * 25 * 25 * 25 / 6 + v1 * u + P * u * u / 2 - J * u * u * u / 6;
  };
  auto y = [&](double x) { return x <= 50 ? half(x) : 100 - half(100 - x); };
  int32_t m = 0;
  for (const int32_t at : {10, 25, 40, 50, 60, 75, 90}) {
    run_master(m, at, 1);
    EXPECT_NEAR(out(), y(at), 2e-3) << "master " << at;
  }
  run_master(m, 100, 1);
  EXPECT_EQ(output(), (Pos{100, 0.0f}));
  EXPECT_EQ(get_u32(mp(kErrors)), 0u);
}

struct JerkLimitCase {
  const char* name;
  float speed, acc;
  uint32_t errors;
};

class MpgenJerkLimits : public Mpgen, public ::testing::WithParamInterface<JerkLimitCase> {};

// A distance the limits cannot take within T is still covered in T; the
// violations count.
TEST_P(MpgenJerkLimits, CountsTheViolatedLimitsAndStillEndsAtTheTargetInTime) {
  const JerkLimitCase& c = GetParam();
  limits(1.0f, c.speed, c.acc);
  ASSERT_EQ(put_i32(mp(kMasterDistance), 100), 0);
  ASSERT_EQ(put(mp(kMode), 3), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 100), 0);
  int32_t m = 0;
  run_master(m, 99, 1);
  EXPECT_EQ(status(), kStMoving);
  EXPECT_NE(output(), (Pos{100, 0.0f}));
  run_master(m, 100, 1);
  EXPECT_EQ(output(), (Pos{100, 0.0f}));
  EXPECT_EQ(status(), kStAt);
  EXPECT_EQ(get_u32(mp(kErrors)), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpgenJerkLimits,
    ::testing::Values(JerkLimitCase{"WithinLimits", 10.0f, 1.0f, 0},
                      JerkLimitCase{"BeyondTheSpeed", 1.0f, 1.0f, 1},          // |d| = vmax T
                      JerkLimitCase{"BeyondTheAcceleration", 10.0f, 0.01f, 1},  // A = 0.04
                      JerkLimitCase{"BeyondBoth", 1.0f, 0.01f, 2},
                      JerkLimitCase{"TrapezoidAcceleration", 10.0f, 0.06f, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Mode 4 ramps at the maximum acceleration to a target speed, clipped to
// the maximum speed, and the position follows the speed.
TEST_F(Mpgen, TheSpeedModeRampsUpDownAndToStandstill) {
  limits(1.0f, 100.0f, 1000.0f);
  ASSERT_EQ(put(mp(kMode), 4), 0);
  EXPECT_EQ(status(), kStAt);
  ASSERT_EQ(put_f32(mp(kTargetSpeed), 500.0f), 0);
  EXPECT_EQ(get_f32(mp(kTargetSpeed)), 100.0f);
  EXPECT_EQ(status(), kStMoving);
  // 0.1 s of ramp: 250 cycles, give or take the last one's rounding.
  step(249);
  EXPECT_EQ(status(), kStMoving);
  step(2);
  EXPECT_EQ(status(), kStConst);
  const double at = out();
  EXPECT_NEAR(at, 100.0 * 0.1 / 2, 0.1);  // the ramp area, a cycle either way
  step(100);
  EXPECT_NEAR(out() - at, 100.0 * 100 * drv::tc_cycle_time, 1e-3);
  ASSERT_EQ(put_f32(mp(kTargetSpeed), -50.0f), 0);
  step(376);  // 150 units/s at 1000 units/s^2
  EXPECT_EQ(status(), kStConst);
  const double back = out();
  step(10);
  EXPECT_NEAR(out() - back, -50.0 * 10 * drv::tc_cycle_time, 1e-3);
  ASSERT_EQ(put_f32(mp(kTargetSpeed), 0.0f), 0);
  step(126);
  EXPECT_EQ(status(), kStAt);
  const Pos stand = output();
  step(10);
  EXPECT_EQ(output(), stand);
  // Mode 0 keeps the output where it is.
  ASSERT_EQ(put(mp(kMode), 0), 0);
  step();
  EXPECT_EQ(output(), stand);
  EXPECT_EQ(status(), kStOff);
}

TEST_F(Mpgen, TheSpeedModeFollowsATargetSpeedSource) {
  limits(1.0f, 100.0f, 1000.0f);
  ASSERT_EQ(put(mp(kTargetSpeedParId), var_r4(1)), 0);
  ASSERT_EQ(put(mp(kMode), 4), 0);
  ASSERT_EQ(put_f32(var_r4(1), 1000.0f), 0);
  step();
  EXPECT_EQ(get_f32(mp(kTargetSpeed)), 100.0f);
  step(251);
  EXPECT_EQ(status(), kStConst);
}

class MpgenZone : public Mpgen {
 protected:
  // Zone [200, 600) of intervals of 1000 from master 0; master time is
  // master distance (maximum master speed 1), speed 10, acceleration 1: a
  // whole zone carries 10 x (400 - 10) = 3900 units.
  void SetUp() override {
    Mpgen::SetUp();
    limits(1.0f, 10.0f, 1.0f);
    ASSERT_EQ(put_i32(mp(kInterval), 1000), 0);
    ASSERT_EQ(put_f32(mp(kZoneStart), 200.0f), 0);
    ASSERT_EQ(put_f32(mp(kZoneEnd), 600.0f), 0);
  }
  int32_t m_ = 0;
};

// A target written while the master is outside the zone waits; a distance
// longer than a zone carries is split over the zones of several intervals.
TEST_F(MpgenZone, ALongDistanceWaitsForTheZoneAndIsSplitOverSeveralIntervals) {
  master(m_);
  step();
  ASSERT_EQ(put(mp(kMode), 5), 0);
  EXPECT_EQ(status(), kStAt);
  ASSERT_EQ(put_i32(mp(kTarget), 10000), 0);
  run_master(m_, 100, 20);
  EXPECT_EQ(status(), kStPending);
  EXPECT_EQ(output(), (Pos{0, 0.0f}));
  run_master(m_, 400, 20);
  EXPECT_EQ(status(), kStMoving);
  EXPECT_NEAR(out(), plan3(3900, 10, 1, 200), 0.05);
  run_master(m_, 600, 20);
  EXPECT_NEAR(out(), 3900.0, 0.05);
  EXPECT_EQ(status(), kStPending);
  run_master(m_, 1180, 20);
  EXPECT_NEAR(out(), 3900.0, 0.05);
  run_master(m_, 1620, 20);
  EXPECT_NEAR(out(), 7800.0, 0.05);
  EXPECT_EQ(status(), kStPending);
  run_master(m_, 2620, 20);
  EXPECT_EQ(output(), (Pos{10000, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

// A master running back across an interval's start re-enters the previous
// interval's zone from its end: the reference moves back by one interval
// and the plan follows the master backwards.
TEST_F(MpgenZone, AMasterRunningBackAcrossTheIntervalStartUsesThePreviousZone) {
  m_ = 1100;
  master(m_);
  step();
  ASSERT_EQ(put(mp(kMode), 5), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 1000), 0);
  run_master(m_, 700, -20);
  EXPECT_EQ(status(), kStPending);
  run_master(m_, 500, -20);  // back in the zone at 580
  EXPECT_EQ(status(), kStMoving);
  EXPECT_NEAR(out(), plan3(1000, 10, 1, 80), 0.05);
  run_master(m_, 200, -20);
  EXPECT_EQ(output(), (Pos{1000, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

TEST_F(MpgenZone, EnteringTheModeWithinTheZoneOfANegativeInterval) {
  m_ = -700;  // interval -1000..0, 300 into it: within the zone
  master(m_);
  step();
  ASSERT_EQ(put(mp(kMode), 5), 0);
  ASSERT_EQ(put_i32(mp(kTarget), 50), 0);
  run_master(m_, -400, 20);
  EXPECT_EQ(output(), (Pos{50, 0.0f}));
  EXPECT_EQ(status(), kStAt);
}

TEST_F(Mpgen, RefusedWritesChangeNothing) {
  limits(1.0f, 20000.0f, 1e6f);
  struct Write {
    uint16_t parid;
    uint32_t value;
    uint16_t error;
  };
  // Standing in mode 1.
  ASSERT_EQ(put(mp(kMode), 1), 0);
  for (const Write& r : {Write{mp(kMode), 6, drv::kErrOutsideRange},
                           Write{mp(kTargetSpeed), 0x3F800000u, drv::kErrOutsideRange},
                           Write{mp(kMasterStart), 5, drv::kErrFbActive},
                           Write{mp(kInterval), 0, drv::kErrBelowMinI},
                           Write{mp(kMasterDistance), 2147483647u, drv::kErrAboveMaxI},
                           Write{mp(kSpeed), 0x7F000000u, drv::kErrAboveMaxFl},
                           Write{mp(kAcc), 0, drv::kErrBelowMinFl}}) {
    const auto before = snapshot(kFbTypeMpgen);
    EXPECT_EQ(put(r.parid, r.value), r.error) << r.parid;
    EXPECT_EQ(snapshot(kFbTypeMpgen), before) << r.parid;
  }
  expect_r4_parameters_refuse_non_finite(kFbTypeMpgen);
  // Moving: only mode 0, and no new sources.
  ASSERT_EQ(put_i32(mp(kTarget), 1000), 0);
  for (const Write& r : {Write{mp(kMode), 2, drv::kErrFbActive}, Write{mp(kMasterParId), 0, drv::kErrFbActive},
                           Write{mp(kTargetParId), 0, drv::kErrFbActive}}) {
    EXPECT_EQ(put(r.parid, r.value), r.error) << r.parid;
  }
  EXPECT_EQ(get_u32(mp(kMasterParId)), master_);
  // Speed mode: no target position, no other mode.
  ASSERT_EQ(put(mp(kMode), 0), 0);
  ASSERT_EQ(put(mp(kMode), 4), 0);
  EXPECT_EQ(put_i32(mp(kTarget), 5), drv::kErrOutsideRange);
  EXPECT_EQ(put(mp(kMode), 1), drv::kErrFbActive);
  EXPECT_EQ(put(mp(kMode), 0), 0);
}

TEST_F(Mpgen, LimitsAndZoneBordersAreKeptConsistent) {
  const float limit = 2147483648.0f * drv::inv_tc_cycle_time;
  ASSERT_EQ(put_f32(mp(kMasterSpeed), 1e30f), 0);
  EXPECT_EQ(get_f32(mp(kMasterSpeed)), limit);
  EXPECT_EQ(put_f32(mp(kSpeed), limit), 0);
  ASSERT_EQ(put_f32(mp(kZoneStart), 300.0f), 0);
  EXPECT_EQ(get_f32(mp(kZoneEnd)), 300.0f);
  ASSERT_EQ(put_f32(mp(kZoneEnd), 100.0f), 0);
  EXPECT_EQ(get_f32(mp(kZoneStart)), 100.0f);
  EXPECT_EQ(put_f32(mp(kZoneEnd), 2147483648.0f * 2), drv::kErrAboveMaxFl);
  // Mode 0: a target moves the output there at once.
  ASSERT_EQ(put_i32(mp(kTarget), -42), 0);
  EXPECT_EQ(output(), (Pos{-42, 0.0f}));
  EXPECT_EQ(get_f32(mp(kOutR4)), -42.0f);
}

}  // namespace
