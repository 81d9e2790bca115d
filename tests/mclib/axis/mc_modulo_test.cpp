// The position arithmetic of the axes on records in memory: the split of a
// position into period offset and position within the period over many
// periods and across the 32-bit wrap in both directions, the encoder range
// set-up with its refusals, the carrying of whole encoder ranges, the
// drive-encoder overflow, and the guards against zero divisors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "mc_modulo.h"

namespace {

using mc::McModuloData;
using mc::McObj;

int64_t euclid(int64_t x, int64_t p) {
  const int64_t r = x % p;
  return r < 0 ? r + p : r;
}

std::unique_ptr<McObj> make_obj(int32_t period, uint32_t factor = 1) {
  auto obj = std::make_unique<McObj>();
  McModuloData& m = obj->modulo;
  m.period = period;
  m.factor = factor;
  m.inv_factor = 1.0f / static_cast<float>(factor);
  return obj;
}

// ModuloInit with P = 1000.
struct InitCase {
  int32_t x, offset, pos;
};
class ModuloInitRows : public ::testing::TestWithParam<InitCase> {};
TEST_P(ModuloInitRows, SplitsIntoOffsetAndNonNegativePosition) {
  const InitCase& c = GetParam();
  McModuloData m{};
  m.period = 1000;
  m.set_period_offset = 77;
  m.set_pos_in_period = 77;
  mc::ModuloInit(&m, c.x);
  EXPECT_EQ(m.act_period_offset, c.offset);
  EXPECT_EQ(m.act_pos_in_period, c.pos);
  EXPECT_EQ(m.set_period_offset, 0);
  EXPECT_EQ(m.set_pos_in_period, 0);
}
INSTANTIATE_TEST_SUITE_P(
    P1000, ModuloInitRows,
    ::testing::Values(InitCase{2500, 2000, 500}, InitCase{-2500, -3000, 500},
                      InitCase{-2000, -2000, 0}, InitCase{0, 0, 0}, InitCase{999, 0, 999},
                      InitCase{-1, -1000, 999},
                      // 2147483647 = 2147483 x 1000 + 647
                      InitCase{INT32_MAX, 2147483000, 647},
                      // -2147483648 = -2147484 x 1000 + 352
                      InitCase{INT32_MIN, static_cast<int32_t>(-2147484000LL + 4294967296LL),
                               352}));

TEST(ModuloInit, WithoutPeriodClearsTheOffsetsAndKeepsThePosition) {
  McModuloData m{};
  m.act_pos_in_period = 5;
  m.act_period_offset = 9;
  mc::ModuloInit(&m, 1234);
  EXPECT_EQ(m.act_period_offset, 0);
  EXPECT_EQ(m.act_pos_in_period, 5);
}

TEST(Modulo, CatchesUpAJumpOfMoreThanOnePeriodOnePeriodPerCall) {
  McModuloData m{};
  m.period = 1000;
  m.factor = 4;
  mc::Modulo(&m, 1500);
  EXPECT_EQ(m.act_pos_in_period, 500);
  EXPECT_EQ(m.act_period_offset, 1000);
  EXPECT_EQ(m.act_user_pos, 125.0f);
  mc::Modulo(&m, 3500);
  EXPECT_EQ(m.act_pos_in_period, 1500);  // outside the period for one call
  EXPECT_EQ(m.act_period_offset, 2000);
  mc::Modulo(&m, 3500);
  EXPECT_EQ(m.act_pos_in_period, 500);
  EXPECT_EQ(m.act_period_offset, 3000);
}

TEST(Modulo, WithoutPeriodFollowsTheRawPositionAndAZeroFactorCountsAsOne) {
  McModuloData m{};
  m.factor = 0;
  mc::Modulo(&m, -42);
  EXPECT_EQ(m.act_pos_in_period, -42);
  EXPECT_EQ(m.act_user_pos, -42.0f);
}

// A raw position that runs for many periods, through the 32-bit wrap, in
// either direction: the position within the period is always the Euclidean
// remainder of the endless position, and the offset the rest of it.
struct RunCase {
  const char* name;
  int32_t period;
  int32_t start;
  int32_t step;  // drive units per cycle, below one period
  int cycles;
};
class ModuloRuns : public ::testing::TestWithParam<RunCase> {};
TEST_P(ModuloRuns, StaysWithinThePeriodAcrossTheWrap) {
  const RunCase& c = GetParam();
  McModuloData m{};
  m.period = c.period;
  m.factor = 1;
  mc::ModuloInit(&m, c.start);
  const int64_t base = int64_t{c.start} - euclid(c.start, c.period);
  int64_t endless = c.start;
  bool wrapped = false;
  for (int i = 0; i < c.cycles; ++i) {
    endless += c.step;
    const auto raw = static_cast<int32_t>(static_cast<uint32_t>(endless));
    wrapped = wrapped || int64_t{raw} != endless;
    mc::Modulo(&m, raw);
    const int64_t rel = endless - base;
    ASSERT_EQ(m.act_pos_in_period, euclid(rel, c.period)) << "cycle " << i;
    ASSERT_EQ(m.act_period_offset,
              static_cast<int32_t>(static_cast<uint32_t>(base + rel - euclid(rel, c.period))))
        << "cycle " << i;
  }
  EXPECT_TRUE(wrapped);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, ModuloRuns,
    ::testing::Values(RunCase{"up_through_max", 36000, INT32_MAX - 50'000'000, 35999, 3000},
                      RunCase{"down_through_min", 36000, INT32_MIN + 50'000'000, -35999, 3000},
                      RunCase{"up_odd_period", 999983, INT32_MAX - 300'000'000, 777777, 1000},
                      RunCase{"down_odd_period", 999983, INT32_MIN + 300'000'000, -777777, 1000}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

TEST(ModuloSetOffset, SetsBothOffsetsAndBothPositions) {
  McModuloData m{};
  mc::ModuloSetOffset(&m, 1000, 200);
  EXPECT_EQ(m.act_period_offset, 800);
  EXPECT_EQ(m.set_period_offset, 800);
  EXPECT_EQ(m.act_pos_in_period, 200);
  EXPECT_EQ(m.set_pos_in_period, 200);
}

TEST(InitCommandedOffsetAndPosition, GivesTheCommandedPositionWithinThePeriod) {
  auto obj = make_obj(1000, 2);
  mc::InitCommandedOffsetAndPosition(obj.get(), 2500);
  EXPECT_EQ(obj->modulo.set_period_offset, 2000);
  EXPECT_EQ(obj->cmd_pos, 250.0f);
  mc::InitCommandedOffsetAndPosition(obj.get(), -2500);
  EXPECT_EQ(obj->modulo.set_period_offset, -3000);
  EXPECT_EQ(obj->cmd_pos, 250.0f);  // never a negative position within the period
  auto none = make_obj(0, 2);
  mc::InitCommandedOffsetAndPosition(none.get(), -2500);
  EXPECT_EQ(none->modulo.set_period_offset, 0);
  EXPECT_EQ(none->cmd_pos, -1250.0f);
}

TEST(IntegerHelpers, GcdPowersOfTwoAndNextDivisor) {
  EXPECT_EQ(mc::GCD(12, 18), 6);
  EXPECT_EQ(mc::GCD(7, 0), 7);
  EXPECT_EQ(mc::GCD(0, 5), 5);
  EXPECT_EQ(mc::GCD(36000LL * 36000, 36000LL * 3), 108000);
  for (auto [x, r] : {std::pair{0, 0}, {1, 1}, {4096, 1}, {4095, 0}, {-4096, 0}, {INT32_MIN, 0}}) {
    EXPECT_EQ(mc::InputIsTwoPowN(x), r) << x;
  }
  for (auto [k, d] : {std::pair{-5, 2}, {1, 2}, {2, 2}, {3, 4}, {8, 8}, {31, 32}, {1 << 30, 1 << 30}}) {
    EXPECT_EQ(mc::NextDivisor(k), d) << k;
  }
}

mc::EncPosDataBlock enc(int32_t n, int32_t d1, int32_t d2, uint32_t mt, int32_t st = 0,
                        int32_t rc = 0, uint8_t dir = 0) {
  mc::EncPosDataBlock e{};
  e.UnitsPerLoadRev = n;
  e.EncRevsPerLoadRev = d1;
  e.IncrPerEncRev = d2;
  e.MtRangeRevs = mt;
  e.SingleTurn = st;
  e.RevCount = rc;
  e.CountDir = dir;
  return e;
}

// The encoder range set-up from the drive's encoder data.
struct RangeCase {
  const char* name;
  int32_t period, n, d1, d2;
  uint32_t mt;
  uint16_t result;
  int32_t red_units, red_revs, range;
  uint32_t frac;
  int32_t mod_period;
  uint32_t mt_after;
  uint8_t wide;
};
class EncoderRange : public ::testing::TestWithParam<RangeCase> {};
TEST_P(EncoderRange, FillsTheRangeOrRefusesTheData) {
  const RangeCase& c = GetParam();
  auto obj = make_obj(c.period);
  obj->enc_data = enc(c.n, c.d1, c.d2, c.mt);
  obj->modulo.mt_range = c.mt;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), 0, 0, 0), c.result);
  if (c.result != 0) return;
  const McModuloData& m = obj->modulo;
  EXPECT_EQ(m.red_units, c.red_units);
  EXPECT_EQ(m.red_enc_revs, c.red_revs);
  EXPECT_EQ(m.enc_range, c.range);
  EXPECT_EQ(m.enc_range_frac, c.frac);
  EXPECT_EQ(m.enc_range_mod_period, c.mod_period);
  EXPECT_EQ(m.mt_range, c.mt_after);
  EXPECT_EQ(m.enc_range_wide, c.wide);
}
constexpr uint16_t kRefused = mc::mcERR_HOMING_NOT_POSSIBLE;
INSTANTIATE_TEST_SUITE_P(
    Rows, EncoderRange,
    ::testing::Values(
        RangeCase{"no_period", 0, 10000, 1, 4096, 4096, 0, 10000, 1, 40960000, 0, 0, 4096, 0},
        RangeCase{"no_period_fraction", 0, 1000, 3, 4096, 4096, 0, 1000, 3, 1365333, 1, 0, 4096,
                  0},
        RangeCase{"no_period_wide", 0, 1000000, 1, 4096, 65536, 0, 1000000, 1,
                  static_cast<int32_t>(65536000000LL & 0xFFFFFFFF), 0, 0, 65536, 1},
        RangeCase{"period", 36000, 36000, 3, 4096, 4096, 0, 12000, 1, 49152000, 0, 12000, 4096,
                  0},
        RangeCase{"period_wide_reduced", 360000, 1000000, 1, 4096, 65536, 0, 1000000, 1,
                  2048000000, 0, 2048000000 % 360000, 2048, 1},
        RangeCase{"period_wide_not_power_of_two", 360000, 1000000, 1, 4096, 60000, kRefused, 0, 0, 0, 0, 0, 0, 0},
        RangeCase{"zero_load_revolutions", 36000, 36000, 0, 4096, 4096, kRefused, 0, 0, 0, 0, 0, 0, 0},
        RangeCase{"zero_increments", 0, 36000, 1, 0, 4096, kRefused, 0, 0, 0, 0, 0, 0, 0},
        RangeCase{"zero_multiturn_range", 36000, 36000, 1, 4096, 0, kRefused, 0, 0, 0, 0, 0, 0, 0},
        RangeCase{"negative_period", -36000, 36000, 1, 4096, 4096, kRefused, 0, 0, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

TEST(EncoderRange, WithPeriodSetsTheEndlessOffsetFromTheMultiturnPhase) {
  auto obj = make_obj(36000);
  // 2.5 revolutions of 4096 increments, 12000 units per revolution.
  obj->enc_data = enc(36000, 3, 4096, 4096, 2048, 7);
  obj->enc_data.ActPos = 50;
  obj->modulo.mt_range = 4096;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), -1000, 0, 0), 0);
  const McModuloData& m = obj->modulo;
  const int32_t phase = (2048 * 36000 / 4096 + 7 * 36000) / 3;  // 90000
  EXPECT_EQ(mc::RecoverMTPhase(*obj), phase);
  EXPECT_EQ(m.endless_offset, -1000 - phase);
  EXPECT_EQ(m.words[0], phase);
  EXPECT_EQ(m.words[3], (phase - 50) % 36000);
  EXPECT_EQ(m.act_period_offset, -36000);
  // A restore leaves the working words as they are.
  obj->modulo.words[0] = 5;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), -1000, 0, 1), 0);
  EXPECT_EQ(obj->modulo.words[0], 5);
}

TEST(EncoderPosition, FromTheDataBlockInBothDirections) {
  const mc::EncPosDataBlock up = enc(10000, 2, 4096, 4096, 1024, 3);
  // ((1024 x 10000) / 4096) / 2 + (3 x 10000) / 2
  EXPECT_EQ(mc::CalculateAbsoluteEncoderPositionLL(up), 1250 + 15000);
  mc::EncPosDataBlock down = up;
  down.CountDir = mc::mcCOUNT_DIR_NEGATIVE;
  EXPECT_EQ(mc::CalculateAbsoluteEncoderPosition(down), -16250);
  EXPECT_EQ(mc::CalculateAbsoluteEncoderPositionLL(enc(10000, 0, 4096, 4096, 1, 1)), 0);
  EXPECT_EQ(mc::CalculateAbsoluteEncoderPositionLL(enc(10000, 1, 0, 4096, 1, 1)), 0);
}

// An axis with its encoder range set up; the actual position runs for many
// encoder ranges. Word 0 is the position within the range, and the whole
// ranges passed collect exactly (fraction included) in the endless offset,
// word 3, or the period phase of words 1 and 2.
class EncoderOverflow : public ::testing::TestWithParam<int32_t> {};
TEST_P(EncoderOverflow, CarriesWholeRangesWithoutPeriodBothWays) {
  const int32_t step = GetParam();
  auto obj = make_obj(0);
  obj->enc_data = enc(1000, 3, 4096, 4096);  // range 4096000 / 3 units
  obj->modulo.mt_range = 4096;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), 0, 0, 0), 0);
  McModuloData& m = obj->modulo;
  ASSERT_EQ(m.enc_range, 1365333);
  ASSERT_EQ(m.enc_range_frac, 1u);
  int64_t passed = 0;  // ranges carried forward minus back
  for (int i = 0; i < 1000; ++i) {
    m.words[0] += step;
    const int32_t before = m.words[0];
    mc::HandleEncoderOverflow(obj.get());
    if (m.words[0] != before) passed += before >= m.enc_range ? 1 : -1;
    ASSERT_GE(m.words[0], 0);
    ASSERT_LT(m.words[0], m.enc_range);
    // Word 3 holds whole units of the ranges passed, word 2 the thirds.
    const int64_t thirds = passed * 4096000;
    ASSERT_EQ(int64_t{m.words[3]} * 3 + m.words[2], thirds) << i;
  }
  EXPECT_NE(passed, 0);
}
INSTANTIATE_TEST_SUITE_P(Steps, EncoderOverflow, ::testing::Values(9001, -9001, 700001, -700001));

TEST(EncoderOverflow, ModuloAxisKeepsThePeriodPhaseOfThePassedRanges) {
  // Period 36000, 36000 units per 7 encoder revolutions: a range of
  // 36000 x 4096 / 7 units, not a whole number of periods.
  auto obj = make_obj(36000);
  obj->enc_data = enc(36000, 7, 4096, 4096);
  obj->modulo.mt_range = 4096;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), 0, 0, 0), 0);
  McModuloData& m = obj->modulo;
  ASSERT_EQ(m.red_enc_revs, 7);
  const int64_t exact = int64_t{36000} * 4096;  // in sevenths
  for (int32_t dir : {1, -1}) {
    int64_t passed = 0;
    m.words[0] = m.words[1] = m.words[2] = 0;
    m.endless_offset = 0;
    m.endless_offset_frac = 0;
    for (int i = 0; i < 60; ++i) {
      m.words[0] = dir > 0 ? m.enc_range : -1;
      mc::ModuloMT(obj.get());
      passed += dir;
      ASSERT_GE(m.words[0], 0);
      ASSERT_LT(m.words[0], m.enc_range);
      ASSERT_EQ(int64_t{m.endless_offset} * 7 + m.endless_offset_frac, passed * exact);
      // Words 1 and 2: the ranges passed modulo the period, in sevenths.
      const int64_t phase = euclid(passed * exact, int64_t{36000} * 7);
      ASSERT_EQ(int64_t{m.words[1]} * 7 + m.words[2], phase) << i;
    }
  }
}

// The per-cycle refresh of a modulo axis, word 0 := actual position minus
// endless offset and then ModuloMT, while the actual position runs through
// the 32-bit wrap: word 0 stays within the range, the endless offset
// collects the ranges passed exactly (its fraction included, the i32 part
// wrapping with the position), and words 1 and 2 keep their period phase.
class EncoderOverflowWrap : public ::testing::TestWithParam<int32_t> {};
TEST_P(EncoderOverflowWrap, ModuloAxisAcrossThe32BitWrap) {
  const int32_t step = GetParam();
  auto obj = make_obj(36000);
  obj->enc_data = enc(36000, 7, 4096, 4096);
  obj->modulo.mt_range = 4096;
  const int32_t start = step > 0 ? INT32_MAX - 400'000'000 : INT32_MIN + 400'000'000;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), start, 0, 0), 0);
  McModuloData& m = obj->modulo;
  const int64_t exact = int64_t{36000} * 4096;  // the range in sevenths
  const int64_t offset0 = int64_t{m.endless_offset} * 7 + m.endless_offset_frac;
  int64_t passed = 0;
  int32_t act = start;
  for (int i = 0; i < 1000; ++i) {
    act = static_cast<int32_t>(static_cast<uint32_t>(act) + static_cast<uint32_t>(step));
    m.words[0] = static_cast<int32_t>(static_cast<uint32_t>(act) -
                                      static_cast<uint32_t>(m.endless_offset));
    const int32_t before = m.words[0];
    mc::ModuloMT(obj.get());
    if (m.words[0] != before) passed += before >= m.enc_range ? 1 : -1;
    ASSERT_GE(m.words[0], 0) << i;
    ASSERT_LT(m.words[0], m.enc_range) << i;
    const int64_t carried =
        int64_t{m.endless_offset} * 7 + m.endless_offset_frac - offset0 - passed * exact;
    ASSERT_EQ(euclid(carried, int64_t{7} << 32), 0) << i;
    const int64_t phase = euclid(passed * exact, int64_t{36000} * 7);
    ASSERT_EQ(int64_t{m.words[1]} * 7 + m.words[2], phase) << i;
  }
  EXPECT_GT(passed * step, 0);
}
INSTANTIATE_TEST_SUITE_P(Steps, EncoderOverflowWrap, ::testing::Values(1'000'001, -1'000'001));

TEST(EncoderOverflow, WithoutRangeDataNothingChanges) {
  auto obj = make_obj(36000);
  obj->modulo.words[0] = 123;
  obj->modulo.endless_offset = 9;
  const McModuloData before = obj->modulo;
  mc::ModuloMT(obj.get());
  mc::HandleEncoderOverflow(obj.get());
  EXPECT_EQ(std::memcmp(&obj->modulo, &before, sizeof before), 0);
}

// A drive encoder's endless position, range R = 1000 with remainder 1 over
// a divisor of 3.
struct ExtCase {
  const char* name;
  uint8_t dir;
  int64_t position;
  int64_t position_after;
  int32_t offset_after;
  uint32_t frac_after;
};
class ExtEncoder : public ::testing::TestWithParam<ExtCase> {};
TEST_P(ExtEncoder, KeepsThePositionWithinTheRange) {
  const ExtCase& c = GetParam();
  mc::EndlessPosExtEncSlot s{};
  s.Range = 1000;
  s.RangeRemainder = 1;
  s.EncData = enc(1000, 3, 4096, 3, 0, 0, c.dir);
  s.Position = c.position;
  s.Frac = 2;
  mc::HandleEncoderOverflowExtEncoder(&s);
  EXPECT_EQ(int64_t{s.Position}, c.position_after);
  EXPECT_EQ(s.Offset, c.offset_after);
  EXPECT_EQ(s.Frac, c.frac_after);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, ExtEncoder,
    ::testing::Values(ExtCase{"neg_at_minus_range_stays", 255, -1000, -1000, 0, 2},
                      // -1001 + 1000 = -1; the fraction 2 - 1 stays positive.
                      ExtCase{"neg_below_range", 255, -1001, -1, -1000, 1},
                      ExtCase{"neg_above_zero", 255, 1, -1000, 1001, 0},  // the fraction carries a unit
                      ExtCase{"pos_at_range_stays", 0, 1000, 1000, 0, 2},
                      ExtCase{"pos_above_range", 0, 1001, 0, 1001, 0},
                      ExtCase{"pos_below_zero", 0, -1, 999, -1000, 1},
                      ExtCase{"other_direction", 7, 5000, 5000, 0, 2}),
    [](const ::testing::TestParamInfo<ExtCase>& i) { return std::string(i.param.name); });

TEST(ExtEncoder, AZeroDivisorOrRangeCarriesNothing) {
  mc::EndlessPosExtEncSlot s{};
  s.Range = 1000;
  s.Position = 5000;
  mc::HandleEncoderOverflowExtEncoder(&s);  // fraction divisor 0
  EXPECT_EQ(int64_t{s.Position}, 5000);
  s.Range = 0;
  s.EncData.EncRevsPerLoadRev = 3;
  mc::HandleEncoderOverflowExtEncoder(&s);
  EXPECT_EQ(int64_t{s.Position}, 5000);
  EXPECT_EQ(s.Offset, 0);
}

TEST(Restore, AnAxisWithoutPeriodTakesTheRangeTheEncoderWrappedBy) {
  auto obj = make_obj(0);
  obj->enc_data = enc(10000, 1, 4096, 4096);  // range 40960000
  obj->modulo.mt_range = 4096;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), 0, 0, 0), 0);
  McModuloData& m = obj->modulo;
  // Saved near the top of the range; the encoder now reads near its bottom:
  // the axis went one range further.
  m.words[0] = 40950000;
  m.words[3] = 500;
  obj->enc_data.RevCount = 1;
  mc::CorrectRefOffset(obj.get());
  EXPECT_EQ(m.words[3], 500 + 40960000);
  // Back the other way.
  m.words[0] = 100;
  m.words[3] = 500;
  obj->enc_data.RevCount = 4095;
  mc::CorrectRefOffset(obj.get());
  EXPECT_EQ(m.words[3], 500 - 40960000);
  // Within half a range: unchanged.
  m.words[0] = 10000;
  m.words[3] = 500;
  obj->enc_data.RevCount = 2;
  mc::CorrectRefOffset(obj.get());
  EXPECT_EQ(m.words[3], 500);
}

TEST(Restore, AWideAxisWithoutPeriodComparesRevolutions) {
  auto obj = make_obj(0);
  obj->enc_data = enc(1000000, 1, 4096, 65536, 0, 10);
  obj->modulo.red_units = 1000000;
  obj->modulo.red_enc_revs = 1;
  const int32_t span = static_cast<int32_t>(65536000000LL & 0xFFFFFFFF);
  EXPECT_EQ(mc::GetRefOffsetGTDINT(*obj, 65000, 7), 7 + span);
  EXPECT_EQ(mc::GetRefOffsetGTDINT(*obj, 12, 7), 7);
  obj->enc_data.RevCount = 65000;
  EXPECT_EQ(mc::GetRefOffsetGTDINT(*obj, 10, 7), 7 - span);
}

TEST(Restore, AModuloAxisShiftsItsPeriodPhaseByOneRange) {
  auto obj = make_obj(36000);
  obj->enc_data = enc(36000, 3, 4096, 4096, 0, 1);  // phase 12000
  obj->modulo.mt_range = 4096;
  ASSERT_EQ(mc::EncoderRangeSetup(obj.get(), 0, 0, 0), 0);
  McModuloData& m = obj->modulo;
  ASSERT_EQ(m.enc_range_mod_period, 12000);
  m.words[1] = 30000;
  m.words[2] = 0;
  // Saved at the top of the range, the encoder now at 12000: one range on.
  mc::CorrectMTDiff(obj.get(), m.enc_range - 10);
  EXPECT_EQ(m.words[1], (30000 + 12000) % 36000);
  m.words[1] = 5000;
  obj->enc_data.RevCount = 4095;  // phase near the top; saved near the bottom
  mc::CorrectMTDiff(obj.get(), 10);
  EXPECT_EQ(m.words[1], 5000 - 12000 + 36000);
}

}  // namespace
