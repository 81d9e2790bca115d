// The arithmetic, vector arithmetic and interpolation blocks of a started
// drive, through their ParIDs, against the formulas they compute. Position
// inputs come from feeder arith blocks that add a var block's I4 and R4
// variables into a position pair.
#include "drive/runtime/fb/arith_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"

namespace {

using drvtest::u16le;
using drvtest::u32le;
using drv::kFbTypeArith;
using drv::kFbTypeIpl;
using drv::kFbTypeVarith;

uint16_t arith(unsigned p, unsigned instance) { return parid::FctBlkParId(kFbTypeArith, p, instance); }
uint16_t varith(unsigned p) { return parid::FctBlkParId(kFbTypeVarith, p, 0); }
uint16_t ipl(unsigned p) { return parid::FctBlkParId(kFbTypeIpl, p, 0); }

// The feeders are arith blocks too, so the block under test uses an instance number apart from
// theirs.
constexpr unsigned kUnderTest = 5;

// A position is the sum i + f. The fraction may have the opposite sign to the integer part: {5,
// -0.25} is 4.75.
struct Pos {
  int32_t i;
  float f;
};

class ArithBlocks : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_i4(0)), 0);
    // The second var block instance supplies the second vector in VarithBlock.
    ASSERT_EQ(create(var_i4(0, 1)), 0);
  }
  uint16_t feeder(unsigned k) { return position_feeder(k); }
  void feed(unsigned k, Pos p) { feed_position(k, p.i, p.f); }
};

// ---- arith ----

struct ArithCase {
  // k1 weights in1 and k2 weights in2, in mode 4 only; the other rows leave them 0. r4 is the R4
  // result, which in modes 1 to 3 is the total of i4 and frac.
  const char* name;
  uint16_t mode;
  Pos in1, in2;
  float k1, k2;
  int32_t i4;  // for modes 4 and 5 the add's results, which they keep
  float frac;
  float r4;
};

class ArithTable : public ArithBlocks, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(ArithTable, ComputesThePositionResults) {
  const ArithCase& c = GetParam();
  const uint16_t in1 = feeder(0);
  const uint16_t in2 = feeder(1);
  ASSERT_EQ(create(arith(0, kUnderTest)), 0);
  ASSERT_EQ(put(arith(1, kUnderTest), in1), 0);
  ASSERT_EQ(put(arith(2, kUnderTest), in2), 0);
  ASSERT_EQ(put_f32(arith(6, kUnderTest), c.k1), 0);
  ASSERT_EQ(put_f32(arith(7, kUnderTest), c.k2), 0);
  feed(0, c.in1);
  feed(1, c.in2);
  // One cycle of mode 1 first puts the add's results into the integer and fraction outputs. Modes
  // 4 and 5 write only the R4 result, so without this cycle their rows would have no defined i4
  // and frac to compare.
  ASSERT_EQ(put(arith(0, kUnderTest), 1), 0);
  step();
  ASSERT_EQ(put(arith(0, kUnderTest), c.mode), 0);
  step();
  EXPECT_EQ(get_i32(arith(3, kUnderTest)), c.i4);
  EXPECT_EQ(get_f32(arith(4, kUnderTest)), c.frac);
  EXPECT_EQ(get_f32(arith(5, kUnderTest)), c.r4);
}

constexpr float kGuardDiv = 8388608.0f;  // 1 / 2^-23

// Whole parts of the fraction are carried with truncation toward zero, and the fraction is not
// forced positive. In add, 0.75 + 0.5 = 1.25 carries 1 into 10 + 5, giving 16 and 0.25; in sub,
// 0.25 - 0.5 = -0.25 carries nothing, so 4.75 stays as 5 and -0.25. The weighted sum is 3.5 * 2 +
// 2.25 * 0.5 = 8.125, while its i4 and frac are still the add's 5 and 0.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArithTable,
    ::testing::Values(
        ArithCase{"add", 1, {10, 0.75f}, {5, 0.5f}, 0, 0, 16, 0.25f, 16.25f},
        // The integer part stays exact where the R4 total cannot hold it.
        ArithCase{"add_beyond_2p24", 1, {16777217, 0.5f}, {0, 0.25f}, 0, 0, 16777217, 0.75f,
                  16777217.0f + 0.75f},
        ArithCase{"sub", 2, {10, 0.25f}, {5, 0.5f}, 0, 0, 5, -0.25f, 4.75f},
        ArithCase{"sub_wraps", 2, {INT32_MIN, 0.0f}, {1, 0.0f}, 0, 0, INT32_MAX, 0.0f,
                  static_cast<float>(INT32_MAX)},
        ArithCase{"mul", 3, {3, 0.5f}, {2, 0.25f}, 0, 0, 7, 0.875f, 7.875f},
        ArithCase{"mul_negative", 3, {-3, -0.5f}, {2, 0.25f}, 0, 0, -7, -0.875f, -7.875f},
        ArithCase{"weighted_sum", 4, {3, 0.5f}, {2, 0.25f}, 2.0f, 0.5f, 5, 0.75f, 2.25f * 0.5f + 3.5f * 2.0f},
        ArithCase{"div", 5, {3, 0.5f}, {2, 0.25f}, 0, 0, 5, 0.75f, 3.5f / 2.25f},
        ArithCase{"div_by_zero", 5, {3, 0.5f}, {0, 0.0f}, 0, 0, 3, 0.5f, 3.5f * kGuardDiv},
        ArithCase{"div_by_small_negative", 5, {3, 0.5f}, {0, -1e-8f}, 0, 0, 3, 0.5f + -1e-8f,
                  -3.5f * kGuardDiv}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ArithBlocks, AnUndefinedModeChangesNothing) {
  ASSERT_EQ(create(arith(0, kUnderTest)), 0);
  ASSERT_EQ(put(arith(0, kUnderTest), 3), 0);
  EXPECT_EQ(put(arith(0, kUnderTest), 6), drv::kErrOutsideRange);
  // The mode reads back as 3, so the refused write did not stop the block either.
  EXPECT_EQ(get_u32(arith(0, kUnderTest)), 3u);
}

// ---- varith ----

class VarithBlock : public ArithBlocks {
 protected:
  void SetUp() override {
    ArithBlocks::SetUp();
    ASSERT_EQ(create(varith(0)), 0);
    const float a[] = {1.5f, -2.0f, 4.0f};
    const float b[] = {0.25f, 3.0f, 0.5f};
    for (unsigned j = 0; j < 3; ++j) {
      // Parameters 2 onward name the sources of the first vector and 7 onward those of the second.
      // The gap of five matches the largest dimension.
      ASSERT_EQ(put(varith(2 + j), var_r4(j)), 0);
      ASSERT_EQ(put(varith(7 + j), var_r4(j, 1)), 0);
      ASSERT_EQ(put_f32(var_r4(j), a[j]), 0);
      ASSERT_EQ(put_f32(var_r4(j, 1), b[j]), 0);
    }
  }
};

TEST_F(VarithBlock, AddsAndMultipliesOverItsDimension) {
  EXPECT_EQ(get_u32(varith(1)), 1u);
  ASSERT_EQ(put(varith(1), 3), 0);
  ASSERT_EQ(put(varith(0), 1), 0);
  step();
  EXPECT_EQ(get_f32(varith(12)), 1.75f);
  EXPECT_EQ(get_f32(varith(13)), 1.0f);
  EXPECT_EQ(get_f32(varith(14)), 4.5f);
  // The fourth element lies outside dimension 3 and stays 0.
  EXPECT_EQ(get_f32(varith(15)), 0.0f);
  ASSERT_EQ(put(varith(0), 3), 0);
  step();
  // Mode 3 is the scalar product, delivered in the first result: 0.375 - 6 + 2 = -3.625. The
  // expression keeps the order of summation because the comparison is exact.
  EXPECT_EQ(get_f32(varith(12)), 0.0f + 1.5f * 0.25f + -2.0f * 3.0f + 4.0f * 0.5f);
  // The dimension may change while the block is active; with 1 only 1.5 * 0.25 remains.
  ASSERT_EQ(put(varith(1), 1), 0);
  step();
  EXPECT_EQ(get_f32(varith(12)), 0.375f);
}

TEST_F(VarithBlock, RefusesUndefinedModesAndDimensions) {
  EXPECT_EQ(put(varith(0), 2), drv::kErrOutsideRange);
  EXPECT_EQ(put(varith(0), 4), drv::kErrOutsideRange);
  EXPECT_EQ(get_u32(varith(0)), 0u);
  // The whole answer is needed here, since a range refusal also returns the limit that was broken:
  // 1 below, 5 above.
  drvtest::Answer a = write(varith(1), u16le(0));
  EXPECT_EQ(a.error(), drv::kErrBelowMinU);
  EXPECT_EQ(a.info(), 1u);
  a = write(varith(1), u16le(6));
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(a.info(), 5u);
  EXPECT_EQ(get_u32(varith(1)), 1u);
}

// ---- ipl ----

// The interpolation as its algorithm states it: a new input sets the step
// and its change, a missing one lets the block extrapolate and then stop.
struct IplModel {
  unsigned mode;
  // n is the input cycle and e the extrapolation time, both in drive cycles.
  int32_t n, e;
  // Speed weight used by mode 4 only; for n = 4 it is (3 - 0.25) / 2 = 1.375.
  float k;
  // last_ is the last input taken and o_ the output position. counter counts the cycles since that
  // input. state is 0 at rest, 1 while following, and 2 once the next input is overdue.
  int32_t last_i = 0, o_i = 0, counter = 0, state = 0;
  // v is the step of the previous cycle and c its change per cycle.
  float last_f = 0, o_f = 0, v = 0, c = 0;

  IplModel(unsigned m, int32_t n_cycles, int32_t e_cycles)
      : mode(m), n(n_cycles), e(e_cycles), k((3.0f - 1.0f / static_cast<float>(n_cycles)) * 0.5f) {}

  // The output starts on the input itself, and the same input counts as already taken, so nothing
  // moves until it changes.
  void start(int32_t i, float f) {
    last_i = i;
    last_f = f;
    o_i = i + static_cast<int32_t>(f);
    o_f = f - static_cast<float>(static_cast<int32_t>(f));
  }
  // The test compares fractions exactly, so regrouping these float operations could make the model
  // differ from the block by rounding.
  void cycle(int32_t i, float f) {
    const float nf = static_cast<float>(n);
    float step = 0.0f;
    // A new input is recognised by its value alone; a repeated value counts as a missing one.
    if (i != last_i || f != last_f) {
      float g = 0;
      if (state != 2) {
        // The step covers the input's own change plus a fifth of the gap by which the output
        // trails the previous input, so a lag is worked off gradually.
        g = (static_cast<float>(i - last_i) + f - last_f + (static_cast<float>(last_i - o_i) + last_f - o_f) * 0.2f) / nf;
      } else {
        // After an overdue input the whole distance from the output to the new input is covered
        // instead.
        g = (static_cast<float>(i - o_i) + f - o_f) / nf;
      }
      if (mode == 1) v = g;
      // Mode 2 changes the step evenly, so that v + n * c reaches g after n cycles.
      if (mode == 2) c = (g - v) / nf;
      if (mode == 4) c = ((static_cast<float>(i - o_i) + f - o_f) / nf - v * k) / nf;
      step = v + c;
      last_i = i;
      last_f = f;
      counter = 1;
      state = 1;
    } else if (state != 0) {
      // For n = 4 an input is overdue once the counter is 6. The state lasts only if extrapolation
      // is still running then, so e must be at least 3; otherwise the branch below resets it to 0
      // in the same cycle.
      if (counter >= n + n / 2) state = 2;
      if (counter < n + e) {
        ++counter;
        step = v + c;
      } else {
        // The step stays 0 in this cycle, which also zeroes v below, so the output holds its
        // position from here on.
        c = 0;
        counter = 1;
        state = 0;
      }
    } else {
      ++counter;
      step = v + c;
    }
    v = step;
    // Whole units move into o_i and the rest stays in o_f with the sign of t, so no part of a step
    // is lost.
    const float t = step + o_f;
    o_i += static_cast<int32_t>(t);
    o_f = t - static_cast<float>(static_cast<int32_t>(t));
  }
};

class IplBlock : public ArithBlocks {
 protected:
  void SetUp() override {
    ArithBlocks::SetUp();
    input = feeder(0);
    ASSERT_EQ(create(ipl(0)), 0);
    ASSERT_EQ(put(ipl(1), input), 0);
  }
  // The I4 results of `cycles` cycles.
  std::vector<int32_t> outputs(unsigned cycles) {
    std::vector<int32_t> out;
    for (unsigned k = 0; k < cycles; ++k) {
      step();
      out.push_back(get_i32(ipl(4)));
    }
    return out;
  }
  uint16_t input = 0;
};

TEST_F(IplBlock, AStepIsSpreadOverTheInputCycleAndExtrapolated) {
  EXPECT_EQ(get_u32(ipl(2)), kCellCycleUs);  // the drive cycle by default
  ASSERT_EQ(put(ipl(2), 4 * kCellCycleUs), 0);
  feed(0, {1000, 0.0f});
  step();
  // The step before lets the feeder deliver 1000. Writing the mode then places the output there at
  // once, before any further cycle.
  ASSERT_EQ(put(ipl(0), 1), 0);
  EXPECT_EQ(get_i32(ipl(4)), 1000);
  feed(0, {1400, 0.0f});
  EXPECT_EQ(outputs(6), (std::vector<int32_t>{1100, 1200, 1300, 1400, 1400, 1400}));
  // With an extrapolation time of two drive cycles it moves for six.
  ASSERT_EQ(put(ipl(0), 0), 0);
  // The times are locked while a mode is active, hence the detour through mode 0.
  ASSERT_EQ(put(ipl(3), 2 * kCellCycleUs), 0);
  ASSERT_EQ(put(ipl(0), 1), 0);
  feed(0, {1800, 0.0f});
  EXPECT_EQ(outputs(8), (std::vector<int32_t>{1500, 1600, 1700, 1800, 1900, 2000, 2000, 2000}));
}

TEST_F(IplBlock, TheCycleRatioIsRounded) {
  ASSERT_EQ(put(ipl(2), 1000), 0);  // 2.5 drive cycles: N = 3
  ASSERT_EQ(put(ipl(0), 1), 0);
  feed(0, {300, 0.0f});
  // Rounding 2.5 down would give two steps of 150 instead of three of 100.
  EXPECT_EQ(outputs(4), (std::vector<int32_t>{100, 200, 300, 300}));
}

struct IplCase {
  unsigned mode;
  uint32_t extrapolation_us;
};

class IplModes : public IplBlock, public ::testing::WithParamInterface<IplCase> {};

TEST_P(IplModes, FollowTheInterpolationFormulas) {
  constexpr int32_t kN = 4;
  const IplCase& c = GetParam();
  ASSERT_EQ(put(ipl(2), kN * kCellCycleUs), 0);
  ASSERT_EQ(put(ipl(3), c.extrapolation_us), 0);
  Pos in{-250, 0.375f};
  feed(0, in);
  step();
  ASSERT_EQ(put(ipl(0), c.mode), 0);
  IplModel model(c.mode, kN, static_cast<int32_t>(c.extrapolation_us / kCellCycleUs));
  model.start(in.i, in.f);
  // A ramp of 400 per input cycle with a varying fraction, then a stop.
  for (unsigned k = 0; k < 40; ++k) {
    // Six inputs arrive, at k = 0 to 20, and the remaining cycles cover extrapolation and rest.
    // The fraction makes the distances uneven: 399.75 first, then 400.5 and 399.5 in turn.
    if (k % kN == 0 && k < 24) {
      in = {in.i + 400, k % 8 == 0 ? 0.125f : 0.625f};
      feed(0, in);
    }
    step();
    model.cycle(in.i, in.f);
    ASSERT_EQ(get_i32(ipl(4)), model.o_i) << k;
    ASSERT_EQ(get_f32(ipl(5)), model.o_f) << k;
    ASSERT_EQ(get_f32(ipl(6)), static_cast<float>(model.o_i) + model.o_f) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IplModes,
                         ::testing::Values(IplCase{1, 0}, IplCase{2, 0}, IplCase{4, 0}, IplCase{2, 1200},
                                           IplCase{4, 1200}),
                         [](const auto& row) {
                           return "mode" + std::to_string(row.param.mode) + "_e" +
                                  std::to_string(row.param.extrapolation_us);
                         });

TEST_F(IplBlock, AnEventInputMarksTheNewInputs) {
  ASSERT_EQ(put(ipl(7), var_i4(1)), 0);
  ASSERT_EQ(put(ipl(0), 1), 0);
  feed(0, {500, 0.0f});
  // The changed input is ignored while the event variable is 0. Once it is 1 the block covers all
  // 500 in one cycle, because the input cycle defaults to one drive cycle.
  EXPECT_EQ(outputs(2), (std::vector<int32_t>{0, 0}));
  ASSERT_EQ(put_i32(var_i4(1), 1), 0);
  EXPECT_EQ(outputs(2), (std::vector<int32_t>{500, 500}));
}

TEST_F(IplBlock, ChangesModeOnlyThroughModeZero) {
  ASSERT_EQ(put(ipl(0), 3), drv::kErrOutsideRange);
  ASSERT_EQ(put(ipl(0), 1), 0);
  EXPECT_EQ(put(ipl(0), 2), drv::kErrFbActive);
  EXPECT_EQ(get_u32(ipl(0)), 1u);
  for (const unsigned p : {1u, 2u, 3u, 7u}) {
    // 800 is a valid value for both times, so their refusal can only come from the active mode.
    EXPECT_EQ(put(ipl(p), p == 1 ? 0 : 800), drv::kErrFbActive) << p;
  }
  EXPECT_EQ(get_u32(ipl(1)), input);
  EXPECT_EQ(get_u32(ipl(2)), kCellCycleUs);
  ASSERT_EQ(put(ipl(0), 0), 0);
  EXPECT_EQ(put(ipl(0), 2), 0);
}

TEST_F(IplBlock, TimesAreCheckedAgainstTheDriveCycle) {
  drvtest::Answer a = write(ipl(2), u32le(kCellCycleUs - 1));
  EXPECT_EQ(a.error(), drv::kErrBelowMinU);
  EXPECT_EQ(a.info(), kCellCycleUs);
  a = write(ipl(2), u32le(50000001));
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(a.info(), 50000000u);
  // The extrapolation time shares the upper limit, but unlike the input cycle it may be 0.
  EXPECT_EQ(put(ipl(3), 50000001), drv::kErrAboveMaxU);
  EXPECT_EQ(get_u32(ipl(2)), kCellCycleUs);
  EXPECT_EQ(get_u32(ipl(3)), 0u);
  EXPECT_EQ(put(ipl(3), 0), 0);
}

}  // namespace
