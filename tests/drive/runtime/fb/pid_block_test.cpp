// The PID block of a started drive, through its ParIDs: the P, I and DT1
// parts cycle by cycle against the controller's equations, the integral
// limited together with the P part, the DT1 part's first-order delay and
// its plain differentiation, the enable input, and the refusals. The input
// is a position pair from a feeder arith block.
#include "drive/runtime/fb/pid_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace {

using drv::kFbTypePid;

uint16_t pid(unsigned p) { return parid::FctBlkParId(kFbTypePid, p, 0); }

enum : unsigned {
  kIn = 0,
  kKp = 1,
  kTi = 2,
  kIMax = 3,
  kTd = 4,
  kT1 = 5,
  kResult = 6,
  kEnable = 7,
  kP = 8,
  kI = 9,
  kDt1 = 10,
};

class PidBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    const uint16_t input = position_feeder(0);
    ASSERT_EQ(create(pid(0)), 0);
    ASSERT_EQ(put(pid(kIn), input), 0);
    ASSERT_EQ(put(pid(kEnable), var_i4(1)), 0);
  }
  void feed(float x, int32_t enable) {
    const auto i = static_cast<int32_t>(x);
    feed_position(0, i, x - static_cast<float>(i));
    ASSERT_EQ(put_i32(var_i4(1), enable), 0);
  }
};

struct PidStep {
  float x;
  int32_t enable;
  float p, i, dt1;
};

struct PidCase {
  const char* name;
  float kp, ti, i_max, td, t1;  // times in drive cycles
  std::vector<PidStep> steps;
};

class PidCycles : public PidBlock, public ::testing::WithParamInterface<PidCase> {};

// result = DT1 + (P + I) while enabled; all 0 while disabled.
TEST_P(PidCycles, ComputesItsPartsEachCycle) {
  const PidCase& c = GetParam();
  const float tc = drv::tc_cycle_time;
  ASSERT_EQ(put_f32(pid(kKp), c.kp), 0);
  ASSERT_EQ(put_f32(pid(kTi), c.ti * tc), 0);
  ASSERT_EQ(put_f32(pid(kIMax), c.i_max), 0);
  ASSERT_EQ(put_f32(pid(kTd), c.td * tc), 0);
  ASSERT_EQ(put_f32(pid(kT1), c.t1 * tc), 0);
  for (size_t k = 0; k < c.steps.size(); ++k) {
    const PidStep& s = c.steps[k];
    ASSERT_NO_FATAL_FAILURE(feed(s.x, s.enable));
    step();
    SCOPED_TRACE(testing::Message() << "cycle " << k << " x " << s.x);
    EXPECT_FLOAT_EQ(get_f32(pid(kP)), s.p);
    EXPECT_FLOAT_EQ(get_f32(pid(kI)), s.i);
    EXPECT_FLOAT_EQ(get_f32(pid(kDt1)), s.dt1);
    EXPECT_FLOAT_EQ(get_f32(pid(kResult)), s.dt1 + (s.p + s.i));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PidCycles,
    ::testing::Values(
        PidCase{"p_only", 2, 0, 0, 0, 0, {{10.5f, 1, 21, 0, 0}, {-3.25f, 1, -6.5f, 0, 0}, {10.5f, 0, 0, 0, 0}}},
        // tc / Ti = 1: the integral adds P each cycle within +-(25 - |P|).
        PidCase{"clamped_integral", 1, 1, 25, 0, 0,
                {{10, 1, 10, 10, 0},
                 {10, 1, 10, 15, 0},
                 {10, 1, 10, 15, 0},
                 {-10, 1, -10, 5, 0},
                 {-10, 1, -10, -5, 0},
                 {-10, 1, -10, -15, 0},
                 {-10, 1, -10, -15, 0},
                 {-10, 0, 0, 0, 0},
                 {-10, 1, -10, -10, 0}}},
        // A P part larger than the limit leaves no room for the integral.
        PidCase{"p_above_the_limit", 1, 1, 5, 0, 0, {{10, 1, 10, 0, 0}, {-10, 1, -10, 0, 0}}},
        // Kp Td/tc tc/T1 dx = 1 x 2 x 0.25 x 8, then decaying by 1 - tc/T1.
        PidCase{"dt1", 1, 0, 0, 2, 4, {{0, 1, 0, 0, 0}, {8, 1, 8, 0, 4}, {8, 1, 8, 0, 3}, {8, 1, 8, 0, 2.25f}}},
        // T1 of at most one cycle differentiates plainly.
        PidCase{"t1_below_a_cycle", 1, 0, 0, 2, 0.5f, {{0, 1, 0, 0, 0}, {8, 1, 8, 0, 16}, {8, 1, 8, 0, 0}}},
        PidCase{"t1_zero", 1, 0, 0, 2, 0, {{0, 1, 0, 0, 0}, {8, 1, 8, 0, 16}, {8, 1, 8, 0, 0}}},
        // While disabled the block follows its input: enabling gives no kick.
        PidCase{"enabled_later", 1, 0, 0, 2, 0, {{0, 0, 0, 0, 0}, {8, 0, 0, 0, 0}, {8, 1, 8, 0, 0}, {9, 1, 9, 0, 2}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PidBlock, WritingTheIPartPresetsTheIntegral) {
  ASSERT_EQ(put_f32(pid(kKp), 1), 0);
  ASSERT_EQ(put_f32(pid(kTi), drv::tc_cycle_time), 0);
  ASSERT_EQ(put_f32(pid(kIMax), 100), 0);
  ASSERT_NO_FATAL_FAILURE(feed(1, 1));
  step();
  EXPECT_EQ(get_f32(pid(kI)), 1.0f);
  ASSERT_EQ(put_f32(pid(kI), 50), 0);
  step();
  EXPECT_EQ(get_f32(pid(kI)), 51.0f);
  EXPECT_EQ(get_f32(pid(kResult)), 52.0f);
}

// A negative limit is applied as 0 and answered with 36001: the integral
// then stays 0.
TEST_F(PidBlock, ANegativeIntegralLimitBecomesZero) {
  ASSERT_EQ(put_f32(pid(kKp), 1), 0);
  ASSERT_EQ(put_f32(pid(kTi), drv::tc_cycle_time), 0);
  ASSERT_EQ(put_f32(pid(kIMax), 100), 0);
  EXPECT_EQ(put_f32(pid(kIMax), -5), drv::kWarnLimited);
  EXPECT_EQ(get_f32(pid(kIMax)), 0.0f);
  ASSERT_NO_FATAL_FAILURE(feed(3, 1));
  step(3);
  EXPECT_EQ(get_f32(pid(kI)), 0.0f);
  EXPECT_EQ(get_f32(pid(kResult)), 3.0f);
}

TEST_F(PidBlock, RefusedWritesLeaveTheBlockAsItWas) {
  ASSERT_EQ(put_f32(pid(kT1), 4 * drv::tc_cycle_time), 0);
  const std::vector<uint32_t> before = snapshot(kFbTypePid);
  drvtest::Answer a = write(pid(kT1), drvtest::f32le(-1.0f));
  EXPECT_EQ(a.error(), drv::kErrBelowMinFl);
  a = write(pid(kEnable), drvtest::u16le(var_r4(0)));
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), var_r4(0));
  a = write(pid(kIn), drvtest::u16le(146));
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(snapshot(kFbTypePid), before);
  expect_r4_parameters_refuse_non_finite(kFbTypePid);
}

}  // namespace
