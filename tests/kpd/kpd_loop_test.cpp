// The closed position loop of a drive-over-I/O axis, one step at a time on a
// started node with a bound drive variable: the test sets the input set
// position and the actual position the step reads and looks at the delay
// line's taps, the feed forward, the lag supervision and the output
// position. The loop's ParIDs are written through the parameter channel.
#include "kpd/kpd_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "kpd_pv_fixture.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::f32le;
using kpdtest::Error;

constexpr uint16_t kLagStop = 98;
constexpr uint16_t kLagWarning = 99;
constexpr uint16_t kKv = 100;
constexpr uint16_t kTn = 101;
constexpr uint16_t kPredict = 102;
constexpr uint16_t kTotal = 103;
constexpr uint16_t kPMax = 104;
constexpr uint16_t kIMax = 105;
constexpr uint32_t kStatusLagWarning = 0x40000;
constexpr float kTc = 0.001f;

class KpdLoop : public kpdtest::KpdPv {
 protected:
  void start_drive(uint16_t type) {
    pending_.clear();
    kpdtest::HwPv hw;
    hw.itf[drv::kIfDrv] = {type, "Drv"};
    variable("Drv", 12);
    ASSERT_EQ(start_with(&hw), kpdSTART_OK);
    // Only the lag test stops on the lag.
    ASSERT_EQ(wr(kLagStop, 1.0e6f), 0);
    errors();
  }
  static double units(int32_t integer, float fraction) { return static_cast<double>(integer) + fraction; }
  drv::PctrlRecord& c() { return axis->pctrl; }
  void input(int32_t integer, float fraction = 0.0f) {
    axis->sgen.spf.out_pos = integer;
    axis->sgen.spf.out_frac = fraction;
  }
  void actual(int32_t integer, float fraction = 0.0f) {
    c().act_int = integer;
    c().act_frac = fraction;
  }
  uint16_t wr(uint16_t parid, float value) { return write(parid, f32le(value)).error(); }
  float rd(uint16_t parid) {
    const drvtest::Answer a = read(parid);
    return std::bit_cast<float>(moviq::get_u32le(a.data.data()));
  }
  void step() { drv::lreg_cycle_loop_active(com); }
};

// ---- start values ----

TEST_F(KpdLoop, ANodeStartsOffAndDriveReadyWithItsTypesFeedForward) {
  for (const auto& [type, factor] : {std::pair<uint16_t, float>{120, 1.0f}, {110, 1.0f}, {112, 0.0f}, {113, 0.0f}}) {
    SCOPED_TRACE(type);
    start_drive(type);
    EXPECT_EQ(moviq::get_u32le(read(471).data.data()), 0x80000u);
    EXPECT_EQ(moviq::get_u16le(read(1413).data.data()), drv::kPctrlOff);
    EXPECT_EQ(com->out.FeedFwdFactor, factor);
  }
}

// ---- the delay line's times ----

struct TimeCase {
  const char* name;
  float total, predict;  // written in this order
  int32_t n_total, n_predict;
  uint16_t total_answer, predict_answer;
};
void PrintTo(const TimeCase& t, std::ostream* os) { *os << t.name; }

class DelayTimes : public KpdLoop, public testing::WithParamInterface<TimeCase> {};

TEST_P(DelayTimes, RoundToWholeCyclesWithinTheLimitAndReadBackAsCycles) {
  const TimeCase& t = GetParam();
  start_drive(120);
  EXPECT_EQ(wr(kTotal, t.total), t.total_answer);
  EXPECT_EQ(wr(kPredict, t.predict), t.predict_answer);
  EXPECT_EQ(c().n_total, t.n_total);
  EXPECT_EQ(c().n_predict, t.n_predict);
  EXPECT_FLOAT_EQ(rd(kTotal), static_cast<float>(t.n_total) * kTc);
  EXPECT_FLOAT_EQ(rd(kPredict), static_cast<float>(t.n_predict) * kTc);
  EXPECT_EQ(c().ring_len, static_cast<uint32_t>(t.n_total) + 1);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayTimes,
    testing::Values(TimeCase{"Nearest", 0.0034f, 0.0016f, 3, 2, 0, 0},
                    TimeCase{"ATinyTimeIsOneCycle", 0.0001f, 0.0f, 1, 0, 0, 0},
                    TimeCase{"NegativeIsZero", -0.002f, -1.0f, 0, 0, 36001, 36001},
                    TimeCase{"LimitedTo150", 0.2f, 0.15f, 150, 150, 36001, 0},
                    TimeCase{"HugeIsTheLimit", 3.0e38f, 0.0f, 150, 0, 36001, 0},
                    TimeCase{"PredictionRaisesTheTotal", 0.003f, 0.005f, 5, 5, 0, 0},
                    TimeCase{"NotANumberIsRefused", kNaN, kInf, 0, 0, 73, 73}),
    [](const testing::TestParamInfo<TimeCase>& i) { return i.param.name; });

TEST_F(KpdLoop, ATotalTimeBelowThePredictionIsRaisedToIt) {
  start_drive(120);
  ASSERT_EQ(wr(kPredict, 0.004f), 0);
  EXPECT_EQ(wr(kTotal, 0.002f), 36002);
  EXPECT_EQ(c().n_total, 4);
  EXPECT_FLOAT_EQ(rd(kTotal), 0.004f);
}

// ---- the taps ----

struct TapCase {
  int32_t n_total, n_predict;
};
void PrintTo(const TapCase& t, std::ostream* os) { *os << t.n_total << "/" << t.n_predict; }

class DelayTaps : public KpdLoop, public testing::WithParamInterface<TapCase> {};

// A ramp of 10 units per cycle from standstill at 1000: the set position is
// the input of n_total cycles ago, the feed forward the prediction tap's
// lead over it per prediction time.
TEST_P(DelayTaps, DelayTheInputAndFeedForwardTheLead) {
  const TapCase& t = GetParam();
  start_drive(120);
  input(1000);
  c().set_int = 1000;
  c().set_speed = 0.0f;
  com->out.PredPrev = {1000, 0.0f};
  ASSERT_EQ(wr(kPredict, static_cast<float>(t.n_predict) * kTc), 0);
  ASSERT_EQ(wr(kTotal, static_cast<float>(t.n_total) * kTc), 0);
  auto in = [](int32_t k) { return 1000 + 10 * std::max(k, 0); };
  for (int32_t k = 1; k <= t.n_total + 4; ++k) {
    SCOPED_TRACE(k);
    input(in(k));
    actual(in(k - t.n_total));
    step();
    const int32_t delay = in(k - t.n_total);
    const int32_t pred = in(k - (t.n_total - t.n_predict));
    EXPECT_EQ(c().set_int, delay);
    EXPECT_FLOAT_EQ(c().set_speed, static_cast<float>(delay - in(k - 1 - t.n_total)) / kTc);
    EXPECT_FLOAT_EQ(c().lag_error, 0.0f);
    const float v_ff = t.n_predict != 0 ? static_cast<float>(pred - delay) / (static_cast<float>(t.n_predict) * kTc) : 0.0f;
    EXPECT_FLOAT_EQ(c().v_ff, v_ff);
    EXPECT_FLOAT_EQ(com->out.StepThisCycle, static_cast<float>(pred - in(k - 1 - (t.n_total - t.n_predict))));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayTaps,
                         testing::Values(TapCase{0, 0}, TapCase{3, 1}, TapCase{4, 4}, TapCase{2, 0},
                                         TapCase{150, 3}),
                         [](const testing::TestParamInfo<TapCase>& i) {
                           return "Total" + std::to_string(i.param.n_total) + "Predict" +
                                  std::to_string(i.param.n_predict);
                         });

// A reset while the set position moves at 2 units per cycle: the taps start
// from the input extrapolated back by n_total - 1 and n_total - n_predict - 1
// cycles and run on with that speed until the line has filled.
TEST_F(KpdLoop, AfterAResetTheTapsRunOnFromTheirHeldValues) {
  start_drive(120);
  ASSERT_EQ(wr(kTotal, 0.003f), 0);
  input(1000);
  c().set_int = 994;  // the delay tap of the cycle before
  c().set_speed = 2000.0f;
  ASSERT_EQ(wr(kPredict, 0.001f), 0);
  const double delays[] = {996, 998, 1000, 1002, 1004};
  const double preds[] = {998, 1000, 1002, 1004, 1006};
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    input(1002 + 2 * k);
    step();
    EXPECT_NEAR(units(c().set_int, c().set_frac), delays[k], 1e-3);
    EXPECT_NEAR(c().set_speed, 2000.0f, 0.5f);
    EXPECT_NEAR(units(com->out.PredPrev.integer, com->out.PredPrev.fraction), preds[k], 1e-3);
  }
}

TEST_F(KpdLoop, AStepperWithEncoderHasNoFeedForward) {
  start_drive(113);
  ASSERT_EQ(wr(kPredict, 0.002f), 0);
  for (int32_t k = 0; k < 5; ++k) {
    input(1000 + 10 * k);
    actual(c().set_int);
    step();
  }
  // The prediction leads the set position by two cycles' travel.
  EXPECT_EQ(com->out.PredPrev.integer - c().set_int, 20);
  EXPECT_EQ(c().v_ff, 0.0f);
}

// ---- the lag supervision ----

// The warning rows run one after another on one active loop (the bit comes
// and goes with the lag); each stop row starts from a fresh active loop, as
// the stop ends the loop's control: 4007 with the lag, and the drive ramp.
TEST_F(KpdLoop, TheLagStopsTheAxisOnlyBeyondItsLimitAndWarnsBeyondItsOwn) {
  const auto active_loop = [this] {
    start_drive(120);
    axis->pctrl.state = drv::kPctrlActive;
    ASSERT_EQ(wr(kLagStop, 10.0f), 0);
    ASSERT_EQ(wr(kLagWarning, 5.0f), 0);
  };
  struct Row {
    int32_t act;
    float act_frac;
    bool warning, stop;
  } rows[] = {
      {995, 0.0f, false, false},   // lag 5: at the warning limit
      {994, 0.5f, true, false},    // 5.5
      {990, 0.0f, true, false},    // exactly the stop limit
      {1010, 0.0f, true, false},   // -10
      {1000, 0.0f, false, false},  // the warning goes with the lag
      {989, 0.0f, true, true},     // one unit more
      {1011, 0.0f, true, true},
  };
  active_loop();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.act);
    if (r.stop) active_loop();
    input(1000);
    actual(r.act, r.act_frac);
    step();
    const float lag = 1000.0f - (static_cast<float>(r.act) + r.act_frac);
    EXPECT_EQ((axis->sgen.status & kStatusLagWarning) != 0, r.warning);
    const std::vector<Error> e = errors();
    const bool stopped = std::find(e.begin(), e.end(), Error{4007, std::bit_cast<uint32_t>(lag)}) != e.end();
    EXPECT_EQ(stopped, r.stop);
    if (r.stop) {
      EXPECT_EQ(c().state, drv::kPctrlStopRamp);
      EXPECT_EQ(com->out.DriveRamp, 1);
    } else {
      EXPECT_FLOAT_EQ(rd(112), lag);
      EXPECT_EQ(c().state, drv::kPctrlActive);
    }
  }
}

// ---- the position law's ParIDs ----

struct LawParCase {
  const char* name;
  uint16_t parid;
  float value;
  uint16_t answer;
  float stored;
};
void PrintTo(const LawParCase& t, std::ostream* os) { *os << t.name; }

class LawPars : public KpdLoop, public testing::WithParamInterface<LawParCase> {};

TEST_P(LawPars, NegativeIsZeroAndNoNumberIsRefused) {
  const LawParCase& t = GetParam();
  start_drive(120);
  ASSERT_EQ(wr(t.parid, 7.0f), 0);
  EXPECT_EQ(wr(t.parid, t.value), t.answer);
  EXPECT_EQ(rd(t.parid), t.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LawPars,
    testing::Values(LawParCase{"TnNegative", kTn, -1.0f, 36001, 0.0f}, LawParCase{"TnZero", kTn, 0.0f, 0, 0.0f},
                    LawParCase{"TnNaN", kTn, kNaN, 73, 7.0f}, LawParCase{"PMaxNegative", kPMax, -1.0f, 36001, 0.0f},
                    LawParCase{"PMaxInf", kPMax, kInf, 73, 7.0f},
                    LawParCase{"IMaxNegative", kIMax, -1.0f, 36001, 0.0f},
                    LawParCase{"IMaxNaN", kIMax, -kNaN, 73, 7.0f}),
    [](const testing::TestParamInfo<LawParCase>& i) { return i.param.name; });

// Through the loop: P limited to ParID 104 on either side, the integral
// within ParID 105 less |P|, and no integral at all with ParID 101 = 0.
TEST_F(KpdLoop, TheLawTakesItsLimitsAndIntegralTime) {
  start_drive(120);
  ASSERT_EQ(wr(kKv, 10.0f), 0);
  ASSERT_EQ(wr(kPMax, 50.0f), 0);
  ASSERT_EQ(wr(kIMax, 80.0f), 0);
  ASSERT_EQ(wr(kTn, 0.01f), 0);  // integral factor 0.1
  input(1000);
  actual(990);  // lag 10: P 100 limited to 50
  for (int i = 0; i < 10; ++i) step();
  EXPECT_FLOAT_EQ(c().integrator, 30.0f);  // 10 per cycle, held at 80 - 50
  EXPECT_FLOAT_EQ(com->out.SpeedOut, 80.0f);
  ASSERT_EQ(wr(kTn, 0.0f), 0);
  EXPECT_EQ(c().integrator, 0.0f);
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(c().integrator, 0.0f);
  EXPECT_FLOAT_EQ(com->out.SpeedOut, 50.0f);
  actual(1010);  // lag -10: P -100 limited on its own side to -50
  step();
  EXPECT_FLOAT_EQ(com->out.SpeedOut, -50.0f);
}

// ---- the output position ----

// A stepper without a position law runs its output on the prediction tap
// less the offset of the last resynchronisation.
TEST_F(KpdLoop, AStepperWithoutEncoderFollowsThePredictionOpenLoop) {
  start_drive(111);
  ASSERT_EQ(wr(kTotal, 0.002f), 0);
  ASSERT_EQ(wr(kPredict, 0.001f), 0);
  input(0);
  com->out.PosOffset = {5, 0.25f};
  com->out.SpeedOut = 0.0f;
  for (int32_t k = 1; k <= 4; ++k) {
    input(100 * k, 0.5f);
    actual(0);
    step();
  }
  // The prediction tap is the input of 1 cycle ago: 300.5.
  EXPECT_EQ(com->out.OutPos.integer, 295);
  EXPECT_FLOAT_EQ(com->out.OutPos.fraction, 0.25f);
  EXPECT_FLOAT_EQ(com->out.StepThisCycle, 100.0f);
}

// A stepper with encoder adds the integral of the law's speed, carried into
// whole units.
TEST_F(KpdLoop, AStepperWithEncoderCorrectsItsOutputByTheLaw) {
  start_drive(113);
  ASSERT_EQ(wr(kKv, 1.0f), 0);
  com->out.PosOffset = {0, 0.0f};
  input(1000);
  actual(900);  // lag 100: 100 units/s, 0.1 per cycle
  for (int i = 0; i < 15; ++i) step();
  EXPECT_EQ(com->out.LoopCorr.integer, 1);
  EXPECT_NEAR(com->out.LoopCorr.fraction, 0.5f, 1e-4f);
  EXPECT_EQ(com->out.OutPos.integer, 1001);
  EXPECT_NEAR(com->out.OutPos.fraction, 0.5f, 1e-4f);
}

}  // namespace
