// The override on the block bench: the words and factors MC_SetOverride
// writes for its inputs, the ranges it refuses, the cyclic movement that
// keeps the drive at 100 %, the wait for the axis start-up, the axis
// change while enabled, and the override staying in force when Enable
// falls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_override.h"

namespace {

using fixtures::BlockBench;

class OverrideTest : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  void enable(float vel, float acc) {
    o_.Axis = axis_;
    o_.VelFactor = vel;
    o_.AccFactor = acc;
    o_.Enable = 1;
    MC_SetOverride(&o_);
  }

  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_SetOverride_typ o_{};
};

struct FactorCase {
  const char* name;
  float vel, acc;
  uint16_t error;  // 0 accepted
  uint16_t vel_word, acc_word;
};

class OverrideFactors : public OverrideTest, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(OverrideFactors, WritesTheWordsAndFactorsOrRefusesAFactorOutOfRange) {
  const FactorCase& c = GetParam();
  axis_->override_a = 10000;
  axis_->override_b = 10000;
  enable(c.vel, c.acc);
  EXPECT_EQ(o_.ErrorID, c.error);
  EXPECT_EQ(o_.Error, c.error != 0 ? 1 : 0);
  EXPECT_EQ(o_.Enabled, c.error == 0 ? 1 : 0);
  EXPECT_EQ(o_.Busy, c.error == 0 ? 1 : 0);
  if (c.error == 0) {
    EXPECT_EQ(axis_->override_a, c.vel_word);
    EXPECT_EQ(axis_->override_b, c.acc_word);
    EXPECT_EQ(obj()->override_vel, c.vel);
    EXPECT_EQ(obj()->override_acc, c.acc);
    EXPECT_EQ(obj()->velocity_override, c.vel * 10000.0f);
    EXPECT_EQ(o_.applied_vel, c.vel);
    EXPECT_EQ(o_.applied_acc, c.acc);
  } else {
    EXPECT_EQ(axis_->override_a, 10000);  // the drive keeps what it had
    EXPECT_EQ(axis_->override_b, 10000);
    EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{c.error}));
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rows, OverrideFactors,
    ::testing::Values(
        FactorCase{"half_speed", 0.5f, 1.0f, 0, 5000, 10000},
        FactorCase{"both_at_maximum", 2.0f, 2.0f, 0, 20000, 20000},
        FactorCase{"speed_zero", 0.0f, 1.0f, 0, 0, 10000},
        FactorCase{"acc_at_a_ten_thousandth", 1.0f, 0.0001f, 0, 10000, 1},
        FactorCase{"rounded_to_the_nearest_word", 0.33337f, 0.66664f, 0, 3334, 6666},
        FactorCase{"acc_bound_as_float_is_below_it", 1.0f, 0.00005f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"speed_above_2", 2.0001f, 1.0f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"speed_negative", -0.01f, 1.0f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"acc_zero", 1.0f, 0.0f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"acc_a_hundred_thousandth", 1.0f, 0.00001f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"acc_above_2", 1.0f, 2.5f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"speed_nan", kNaN, 1.0f, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"acc_nan", 1.0f, kNaN, mc::mcERR_INVALID_INPUT, 0, 0},
        FactorCase{"speed_infinite", kInf, 1.0f, mc::mcERR_INVALID_INPUT, 0, 0}),
    [](const ::testing::TestParamInfo<FactorCase>& i) { return std::string(i.param.name); });

TEST_F(OverrideTest, AppliesTheInputsInEveryCallAndTracesOnlyTheEnabling) {
  enable(0.5f, 1.0f);
  ASSERT_EQ(b_.traces().size(), 1u);
  EXPECT_EQ(b_.traces()[0].event, mc::McTraceFbExecuted);
  EXPECT_EQ(b_.traces()[0].fb, mc::mcFB_SET_OVERRIDE);
  o_.VelFactor = 1.5f;
  MC_SetOverride(&o_);
  EXPECT_EQ(axis_->override_a, 15000);
  EXPECT_EQ(o_.Enabled, 1);
  EXPECT_EQ(b_.traces().size(), 1u);
}

TEST_F(OverrideTest, ACyclicMovementThatIgnoresTheOverrideKeepsTheDriveAtFullScale) {
  obj()->PLCopenAxisState = mc::mcSTATE_CYCLIC_NO_OVERRIDE;
  enable(0.25f, 0.5f);
  EXPECT_EQ(o_.Enabled, 1);
  EXPECT_EQ(axis_->override_a, 10000);
  EXPECT_EQ(axis_->override_b, 10000);
  EXPECT_EQ(o_.applied_vel, 1.0f);
  EXPECT_EQ(o_.applied_acc, 1.0f);
  // The axis object's factors follow the inputs.
  EXPECT_EQ(obj()->override_vel, 0.25f);
  EXPECT_EQ(obj()->override_acc, 0.5f);
}

TEST_F(OverrideTest, BeforeTheAxisStartUpIsDoneOnlyBusyShows) {
  obj()->startup_done = 0;
  enable(0.5f, 1.0f);
  EXPECT_EQ(o_.Busy, 1);
  EXPECT_EQ(o_.Enabled, 0);
  EXPECT_EQ(o_.Error, 0);
  EXPECT_EQ(o_.state, mc::mcOVR_IDLE);
  EXPECT_EQ(axis_->override_a, 0);
  EXPECT_TRUE(b_.traces().empty());
  obj()->startup_done = 1;
  MC_SetOverride(&o_);
  EXPECT_EQ(o_.Enabled, 1);
  EXPECT_EQ(axis_->override_a, 5000);
}

TEST_F(OverrideTest, AFailedStartUpShowsItsNumberWithoutATrace) {
  obj()->McInitState = mc::mcERR_GLOBAL_INIT;
  enable(0.5f, 1.0f);
  EXPECT_EQ(o_.Error, 1);
  EXPECT_EQ(o_.ErrorID, mc::mcERR_GLOBAL_INIT);
  EXPECT_EQ(o_.Busy, 0);
  EXPECT_EQ(o_.state, mc::mcOVR_ERROR);
  EXPECT_TRUE(b_.traces().empty());
  o_.Enable = 0;
  MC_SetOverride(&o_);
  EXPECT_EQ(o_.Error, 0);
  EXPECT_EQ(o_.ErrorID, 0);
}

TEST_F(OverrideTest, AnAxisChangedWhileEnabledIs29208) {
  enable(0.5f, 1.0f);
  o_.Axis = b_.virt();
  MC_SetOverride(&o_);
  EXPECT_EQ(o_.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(o_.Enabled, 0);
  EXPECT_EQ(o_.Busy, 0);
  EXPECT_EQ(b_.virt()->override_a, 0);
}

TEST_F(OverrideTest, TheLastOverrideStaysInForceWhenEnableFalls) {
  enable(0.5f, 0.75f);
  o_.Enable = 0;
  MC_SetOverride(&o_);
  EXPECT_EQ(o_.Enabled, 0);
  EXPECT_EQ(o_.Busy, 0);
  EXPECT_EQ(o_.state, mc::mcOVR_IDLE);
  EXPECT_EQ(axis_->override_a, 5000);
  EXPECT_EQ(axis_->override_b, 7500);
  EXPECT_EQ(obj()->override_vel, 0.5f);
}

TEST_F(OverrideTest, ALostNetworkIs29265BeforeTheInputsAreApplied) {
  enable(0.5f, 1.0f);
  axis_->net_initialised = 0;
  o_.VelFactor = 1.5f;
  MC_SetOverride(&o_);
  EXPECT_EQ(o_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(o_.Enabled, 0);
  EXPECT_EQ(axis_->override_a, 5000);
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{mc::mcERR_NETWORK_LOST}));
}

struct WordCase {
  float factor;
  uint16_t word;
};

class OverrideWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(OverrideWord, SaturatesFactorsThatDoNotFitTheWord) {
  EXPECT_EQ(mc::override_word(GetParam().factor), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Rows, OverrideWord,
                         ::testing::Values(WordCase{1.0f, 10000}, WordCase{0.0001f, 1},
                                           WordCase{6.5535f, 65535}, WordCase{100.0f, 65535},
                                           WordCase{-1.0f, 0}, WordCase{kNaN, 0},
                                           WordCase{kInf, 65535}));

}  // namespace
