// The jerk-limited discrete profile stepped directly: braking formulas,
// target moves against durations computed from the limits, limits on random
// moves, the jerk filter's length, extrapolation and the SW-end brake.
#include "drive/motion/spf_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "motion_axis.h"

namespace {

using drv::SpfProfile;
using drvtest::MotionAxis;

TEST(SpfFormulas, BrakingSpeedCoversTheDistanceOfAFallingSpeedSequence) {
  // A speed m*a that falls by a each cycle covers a*m*(m+1)/2.
  struct Case {
    float a;
    int m;
  };
  // Distances use the integer m*(m+1)/2, which is exact because one of two neighbouring integers
  // is even. For a = 0.5 and m = 10 the distance is 0.5 * 55 = 27.5 and the expected speed 5.
  for (const Case c : {Case{1.0f, 1}, Case{0.5f, 10}, Case{2.0f, 100}, Case{0.01f, 37}}) {
    const float d = c.a * static_cast<float>(c.m * (c.m + 1) / 2);
    EXPECT_NEAR(drv::spf_vta(d, c.a), c.a * static_cast<float>(c.m), 1e-5f * c.a * c.m) << c.a << " " << c.m;
    EXPECT_NEAR(drv::spf_vta(-d, -c.a), -c.a * static_cast<float>(c.m), 1e-5f * c.a * c.m);
    // Here the distance is negative and the deceleration positive, and the result is positive: its
    // sign is opposite to the distance's, unlike spf_vta above, where it follows the distance.
    EXPECT_NEAR(drv::spf_a_ta2_jolt(-d, c.a), c.a * static_cast<float>(c.m), 1e-5f * c.a * c.m);
    // The braking distance after this cycle: a*m*(m-1)/2.
    const float s = c.a * static_cast<float>(c.m * (c.m - 1) / 2);
    // For a = 0.5 and m = 10 this leaves 0.5 * 45 = 22.5. The tolerance uses s + 1 because s is 0
    // for m = 1.
    EXPECT_NEAR(drv::invspf_delta_x(c.a * static_cast<float>(c.m), c.a), s, 1e-5f * (s + 1.0f));
    EXPECT_NEAR(drv::invspf_delta_x(-c.a * static_cast<float>(c.m), c.a), -s, 1e-5f * (s + 1.0f));
  }
  EXPECT_FLOAT_EQ(drv::spf_vta(3.0f, 3.0f), 3.0f);
  EXPECT_FLOAT_EQ(drv::invspf_delta_x(3.0f, 3.0f), 0.0f);
  EXPECT_FLOAT_EQ(drv::spf_vta(0.0f, 1.0f), 0.0f);
}

TEST(SpfFormulas, DecelerationThatStopsWithinADistance) {
  EXPECT_FLOAT_EQ(drv::invspf_b_ta(5.0f, 10.0f), 10.0f);    // shorter than one cycle
  // The speeds 10, 8.75, 7.5 and so on down to 1.25 are eight cycles that add up to 45.
  EXPECT_FLOAT_EQ(drv::invspf_b_ta(45.0f, 10.0f), 1.25f);   // n = 8: (10 - 5) * 2 / 8
  EXPECT_FLOAT_EQ(drv::invspf_b_ta(-45.0f, -10.0f), 1.25f);
}

// Only finiteness is required here, not a value: a zero or NaN deceleration must not spread inf or
// NaN into the profile.
TEST(SpfFormulas, ZeroDecelerationAndZeroSpeedGiveFiniteResults) {
  EXPECT_TRUE(std::isfinite(drv::spf_vta(10.0f, 0.0f)));
  EXPECT_TRUE(std::isfinite(drv::invspf_delta_x(10.0f, 0.0f)));
  EXPECT_TRUE(std::isfinite(drv::invspf_b_ta(10.0f, 0.0f)));
  EXPECT_TRUE(std::isfinite(drv::spf_vta(10.0f, std::nanf(""))));
}

// Tests call plan() to set up a move and step() to run it. The profile keeps its output between
// moves, so a second plan() starts where the last move ended.
class SpfProfileTest : public MotionAxis {
 protected:
  struct Run {
    int cycles = -1;  // steps until the end, -1 when it did not end
    float max_speed = 0, max_acc = 0, max_jerk = 0;
  };

  // A target move from the current output with symmetric limits.
  void plan(int32_t target, float v, float a, float jolt_s) {
    SpfProfile& p = spf();
    // This comes first because it sets p.n, which the settle count and filter_active below are
    // taken from.
    ASSERT_EQ(drv::init_axlim_t_jolt(&p, jolt_s), 0);
    p.v_lim_pos = v;
    p.v_lim_neg = -v;
    p.acc_pos = p.acc_neg = p.dec_pos = p.dec_neg = p.sw_dec_pos = p.sw_dec_neg = a;
    p.sw_end_mode = 1;
    p.mode = drv::kSpfModeTarget;
    p.move_type = drv::kSpfModeTarget;
    p.target_pos = target;
    p.target_pos_frac = 0.0f;
    p.target_int = &p.target_pos;
    p.target_frac = &p.target_pos_frac;
    p.extrapolate = 0;
    drv::init_ruck_filter(&p, p.out_pos, p.out_frac, p.out_speed);
    // The output trails the profile by the filter's window, so the end is held back by n cycles;
    // with n = 1 the filter is bypassed.
    p.settle = p.n;
    p.filter_active = p.n > 1;
  }
  Run step(int limit) {
    Run r;
    SpfProfile& p = spf();
    float prev_acc = p.out_acc;
    for (int i = 1; i <= limit; ++i) {
      // The ending cycle counts in cycles, but its speed and acceleration do not enter the maxima.
      if (drv::spf_cycle(&p) != 0) {
        r.cycles = i;
        return r;
      }
      r.max_speed = std::max(r.max_speed, std::fabs(p.out_speed));
      r.max_acc = std::max(r.max_acc, std::fabs(p.out_acc));
      r.max_jerk = std::max(r.max_jerk, std::fabs(p.out_acc - prev_acc));
      prev_acc = p.out_acc;
    }
    return r;
  }
  // Cycles of the discrete trapezoid (or triangle) plus the filter's window.
  static float expected_cycles(float distance, float v, float a, int n) {
    const float d = std::fabs(distance);
    // A move reaches v only if d covers v * v / a. With v = 200 and a = 0.5 that is 80000: 100000
    // takes 500 + 400 = 900 cycles, while 1000 stays a triangle of about 89.
    const float base = d >= v * v / a ? d / v + v / a : 2.0f * std::sqrt(d / a);
    return base + static_cast<float>(n - 1);
  }
};

TEST_F(SpfProfileTest, TargetMovesLastTheTrapezoidAndEndExactly) {
  struct Case {
    int32_t target;
    float v, a, jolt_s;
  };
  const Case cases[] = {{100000, 200.0f, 0.5f, 0.0f},  {-100000, 200.0f, 0.5f, 0.0f},
                        {100000, 200.0f, 0.5f, 0.02f}, {1000, 200.0f, 0.5f, 0.0f},
                        {-1000, 200.0f, 0.5f, 0.01f},  {7, 3.0f, 0.25f, 0.003f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Targets are absolute and the cases run on from each other, so the start is read before each
    // plan(): the second case covers 200000, not 100000.
    const int32_t start = spf().out_pos;
    plan(c.target, c.v, c.a, c.jolt_s);
    const int n = spf().n;
    const Run r = step(1000000);
    const float want = expected_cycles(static_cast<float>(c.target - start), c.v, c.a, n);
    EXPECT_NEAR(static_cast<float>(r.cycles), want, 2.0f);
    EXPECT_EQ(spf().out_pos, c.target);
    EXPECT_EQ(spf().out_frac, 0.0f);
    EXPECT_EQ(spf().prof_pos, c.target);
    EXPECT_EQ(spf().out_speed, 0.0f);
  }
}

TEST_F(SpfProfileTest, RandomMovesStayWithinSpeedAccelerationAndJerk) {
  // The fixed seed repeats the same moves in each run, so a failing move can be reproduced from
  // its trace.
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<int32_t> target(-1000000, 1000000);
  std::uniform_real_distribution<float> speed(1.0f, 500.0f);
  std::uniform_real_distribution<float> acc(0.01f, 50.0f);
  const float jolts[] = {0.0f, 0.005f, 0.02f};
  for (int i = 0; i < 150; ++i) {
    const int32_t t = target(rng);
    const float v = speed(rng);
    const float a = acc(rng);
    const int32_t start = spf().out_pos;
    plan(t, v, a, jolts[i % 3]);
    const int n = spf().n;
    const float want = expected_cycles(static_cast<float>(int64_t{t} - start), v, a, n);
    // The margin of 100 cycles bounds a move that never ends; step() then returns -1 and the
    // assertion below stops the test.
    const Run r = step(static_cast<int>(want) + 100);
    SCOPED_TRACE(testing::Message() << "move " << i << " to " << t << " v " << v << " a " << a << " N " << n);
    ASSERT_GT(r.cycles, 0);
    EXPECT_NEAR(static_cast<float>(r.cycles), want, 3.0f);
    EXPECT_EQ(spf().out_pos, t);
    EXPECT_LE(r.max_speed, v * 1.0001f + 1e-4f);
    EXPECT_LE(r.max_acc, 1.01f * a * 1.0001f + 1e-4f);
    if (n > 1) {
      // Averaging over n samples changes the acceleration by at most 2a / n per cycle, when a
      // sample of +a is replaced by one of -a. The 2.02 carries the same one percent margin as the
      // acceleration limit. Without a filter the acceleration may jump, so nothing is checked.
      EXPECT_LE(r.max_jerk, 2.02f * a / static_cast<float>(n) + 1e-4f);
    }
  }
}

TEST_F(SpfProfileTest, TargetAtThePositionEndsAfterTheSettleCycles) {
  // Without filter the first step ends; with filter N steps.
  for (const float jolt : {0.0f, 0.005f, 0.1f}) {
    plan(spf().out_pos, 10.0f, 1.0f, jolt);
    const int want = drv::f32_to_i32_sat(jolt * drv::inv_tc_cycle_time) + 1;
    EXPECT_EQ(spf().n, want);
    EXPECT_EQ(spf().filter_active != 0, want > 1);
    EXPECT_EQ(step(10000).cycles, want) << jolt;
  }
}

TEST_F(SpfProfileTest, JoltTimeRangeAndFilterLength) {
  SpfProfile& p = spf();
  const float longest = 1000.0f * drv::tc_cycle_time;
  ASSERT_EQ(drv::init_axlim_t_jolt(&p, longest), 0);
  EXPECT_EQ(p.n, drv::f32_to_i32_sat(longest * drv::inv_tc_cycle_time) + 1);
  // Just above the range, just below it, and NaN, which compares false with both limits and so
  // must be refused explicitly.
  for (const float bad : {longest + 1e-5f, -1e-6f, std::nanf("")}) {
    // Cleared in each pass so that an error left by the previous value cannot satisfy the check.
    drv::resp_error_no = 0;
    EXPECT_EQ(drv::init_axlim_t_jolt(&p, bad), 1);
    EXPECT_EQ(drv::resp_error_no, drv::kErrParOutOfRange);
  }
  EXPECT_EQ(p.jolt_time, longest);
  ASSERT_EQ(drv::init_axlim_t_jolt(&p, 0.0f), 0);
  EXPECT_EQ(p.n, 1);
}

class SpfSmallHeap : public SpfProfileTest {
 protected:
  // Small enough that the buffer for a one second jolt time cannot be allocated, while the one for
  // 0.01 s still fits.
  uint32_t heap_size() const override { return 4096; }
};

TEST_F(SpfSmallHeap, AFailedBufferKeepsThePreviousFilter) {
  SpfProfile& p = spf();
  ASSERT_EQ(drv::init_axlim_t_jolt(&p, 0.01f), 0);
  const drv::SpfSample* buffer = p.f_buf;
  EXPECT_EQ(drv::init_axlim_t_jolt(&p, 1.0f), 1);
  EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{drv::kErrMemAlloc});
  // Length, buffer and time must stay together: 0.01 s is 10 cycles plus 1.
  EXPECT_EQ(p.n, 11);
  EXPECT_EQ(p.f_buf, buffer);
  EXPECT_FLOAT_EQ(p.jolt_time, 0.01f);
}

TEST_F(SpfProfileTest, ExtrapolationFollowsAConstantSpeedTargetWithoutLag) {
  SpfProfile& p = spf();
  int32_t src = 0;
  float src_frac = 0.0f;
  plan(0, 100.0f, 2.0f, 0.0f);
  // Redirected after plan(), which points the target at the profile's own fields.
  p.target_int = &src;
  p.target_frac = &src_frac;
  p.extrapolate = 1;
  p.hold = 2;
  p.move_type = drv::kSpfMoveCycPos;
  for (int i = 0; i < 300; ++i) {
    src += 7;
    drv::spf_cycle(&p);
  }
  // In steady state the profile runs at the target's speed on its position.
  EXPECT_NEAR(p.prof_speed, 7.0f, 1e-4f);
  // The source moved before the last step, so a lag of one cycle would show here as 7.
  EXPECT_NEAR(drv::spf_pos_diff(src, src_frac, p.prof_pos, p.prof_frac), 0.0f, 1e-3f);
}

TEST_F(SpfProfileTest, SpeedMoveBrakesAtTheSwEndOrRunsThroughWhenIgnored) {
  g().sw_ends = {10000, -10000};
  g().stop_ev_min_time = 0;
  struct Case {
    float speed;
    uint8_t sw_mode;
    uint16_t error;  // 0: runs through
  };
  for (const Case c : {Case{10.0f, 0, drv::kErrPosSwLimitReached}, Case{-10.0f, 0, drv::kErrNegSwLimitReached},
                       Case{10.0f, 1, 0}}) {
    SpfProfile& p = spf();
    // The cases share one axis, so position, speed, status and the error FIFO are reset; otherwise
    // the stop of one case would show in the next.
    p.out_pos = 0;
    p.out_speed = p.out_acc = 0.0f;
    p.brake_pos = p.brake_neg = 0;
    g().status = 0;
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    plan(0, 20.0f, 0.5f, 0.0f);
    // Set after plan(), which selects a target move and sw_end_mode 1. The mode is the same for
    // both directions; the sign of the speed decides which end is reached.
    p.mode = drv::kMovePositive;
    p.move_type = drv::kMovePositive;
    p.cmd_speed = p.target_speed = c.speed;
    p.sw_end_mode = c.sw_mode;
    const Run r = step(5000);
    if (c.error == 0) {
      // A speed move has no target to end at, so -1 is the expected result.
      EXPECT_EQ(r.cycles, -1);
      EXPECT_GT(p.out_pos, 10000);
      continue;
    }
    EXPECT_GT(r.cycles, 0);
    EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{c.error});
    EXPECT_NE(g().status & drv::kStatusStopEvent, 0u);
    // Braking from 10 at 0.5 per cycle takes about 0.5 * 20 * 21 / 2 = 105 units, so it must begin
    // well ahead of the end and come to rest at most one unit short, never beyond.
    EXPECT_LE(std::abs(p.out_pos), 10000);
    EXPECT_GE(std::abs(p.out_pos), 9999);
  }
}

}  // namespace
