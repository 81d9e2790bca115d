// The comparator, counter and min-max blocks of a started drive, through
// their ParIDs: the window with its hysteresis and the frozen output, the
// counted comparisons and edges with set, wrap and enable, the selections
// in both kinds, and the refusals, each of which leaves the block as it was.
#include "drive/runtime/fb/compare_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/fctblk.h"

namespace {

using drv::kFbTypeCmp;
using drv::kFbTypeCount;
using drv::kFbTypeMinmax;

uint16_t cmp(unsigned p) { return parid::FctBlkParId(kFbTypeCmp, p, 0); }
uint16_t count(unsigned p) { return parid::FctBlkParId(kFbTypeCount, p, 0); }
uint16_t minmax(unsigned p) { return parid::FctBlkParId(kFbTypeMinmax, p, 0); }

enum : unsigned { kCmpIn = 0, kCmpT = 1, kCmpW = 2, kCmpH = 3, kCmpMode = 4, kCmpOut = 5 };
enum : unsigned {
  kCountMode = 0,
  kCountEv1 = 1,
  kCountEv2 = 2,
  kCountSetTrigger = 3,
  kCountSetValue = 4,
  kCountMax = 5,
  kCountCmpValue = 6,
  kCountResult = 7,
  kCountCmpStatus = 8,
  kCountEventStatus = 9,
  kCountEnable = 10,
};
enum : unsigned { kMinmaxMode = 0, kMinmaxI4 = 1, kMinmaxR4 = 2, kMinmaxIn1 = 3 };

class CompareBlocks : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_i4(0)), 0);
  }
};

// ---- cmp ----

class CmpBlock : public CompareBlocks {
 protected:
  void SetUp() override {
    CompareBlocks::SetUp();
    ASSERT_EQ(create(cmp(0)), 0);
    ASSERT_EQ(put(cmp(kCmpIn), var_r4(0)), 0);
    ASSERT_EQ(put_f32(cmp(kCmpT), 10.0f), 0);
    ASSERT_EQ(put_f32(cmp(kCmpW), 2.0f), 0);
    ASSERT_EQ(put_f32(cmp(kCmpH), 1.0f), 0);
  }
  // The output after a cycle with input x.
  uint32_t out_at(float x) {
    EXPECT_EQ(put_f32(var_r4(0), x), 0);
    step();
    return get_u32(cmp(kCmpOut));
  }
  void expect_outputs(const std::vector<float>& xs, const std::vector<uint32_t>& outs) {
    for (size_t k = 0; k < xs.size(); ++k) EXPECT_EQ(out_at(xs[k]), outs[k]) << "x = " << xs[k];
  }
};

struct WindowCase {
  const char* name;
  uint16_t mode;
  std::vector<float> xs;
  std::vector<uint32_t> outs;
};

class CmpWindow : public CmpBlock, public ::testing::WithParamInterface<WindowCase> {};

// T = 10, W = 2, H = 1: the window 8 .. 12; while the output is 1 its edges
// move by H away from the side that gives 1.
TEST_P(CmpWindow, SwitchesAtThePlainEdgesAndBackAtTheHysteresisEdges) {
  ASSERT_EQ(put(cmp(kCmpMode), GetParam().mode), 0);
  expect_outputs(GetParam().xs, GetParam().outs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmpWindow,
    ::testing::Values(WindowCase{"inside", 2, {11, 12.5f, 13.5f, 12.5f, 8.5f, 7.5f, 6.5f, 7.5f},
                                 {1, 1, 0, 0, 1, 1, 0, 0}},
                      WindowCase{"below", 1, {7.5f, 8.5f, 9.5f, 8.5f, 7.5f}, {1, 1, 0, 0, 1}},
                      WindowCase{"above", 4, {12.5f, 11.5f, 10.5f, 11.5f, 12.5f}, {1, 1, 0, 0, 1}},
                      WindowCase{"outside", 5, {7.5f, 8.5f, 9.5f, 12.5f, 11.5f, 10.5f}, {1, 1, 0, 1, 1, 0}},
                      WindowCase{"never", 0, {7.5f, 10, 12.5f}, {0, 0, 0}},
                      WindowCase{"always", 7, {7.5f, 10, 12.5f}, {1, 1, 1}}),
    [](const auto& row) { return std::string(row.param.name); });

// With bit 3 the output keeps its value until the plain comparison differs
// from the one of the first cycle; from then on the block compares as usual.
TEST_F(CmpBlock, TheFreezeBitHoldsTheOutputUntilTheComparisonChanges) {
  ASSERT_EQ(put(cmp(kCmpMode), 2), 0);
  EXPECT_EQ(out_at(11), 1u);
  ASSERT_EQ(put_f32(var_r4(0), 20), 0);
  ASSERT_EQ(put(cmp(kCmpMode), 2 | 8), 0);  // first cycle: above, 0
  // Above and below both compare as 0: the output stays 1.
  expect_outputs({20, 30, 5}, {1, 1, 1});
  // Inside is another comparison: the block runs again.
  expect_outputs({11, 12.5f, 20}, {1, 1, 0});

  // Frozen at 0 while the first comparison (inside) holds; leaving the
  // window releases it.
  ASSERT_EQ(put_f32(var_r4(0), 11), 0);
  ASSERT_EQ(put(cmp(kCmpMode), 2 | 8), 0);
  expect_outputs({11, 9, 5, 11}, {0, 0, 0, 1});
}

// The input is read at its source's width and kind: signed, unsigned or R4.
TEST_F(CmpBlock, TheReaderFollowsTheSourceType) {
  ASSERT_EQ(put(cmp(kCmpMode), 2), 0);
  // An I2 variable of -3 in the window -4 .. 0.
  ASSERT_EQ(put_f32(cmp(kCmpT), -2.0f), 0);
  ASSERT_EQ(put(cmp(kCmpIn), var_i2(0)), 0);
  ASSERT_EQ(put(var_i2(0), 0xFFFD), 0);
  step();
  EXPECT_EQ(get_u32(cmp(kCmpOut)), 1u);
  // A UI1 variable of 250 (a signed byte would be -6).
  ASSERT_EQ(put_f32(cmp(kCmpT), 250.0f), 0);
  ASSERT_EQ(put(cmp(kCmpIn), var_ui1(0)), 0);
  ASSERT_EQ(put(var_ui1(0), 250), 0);
  step();
  EXPECT_EQ(get_u32(cmp(kCmpOut)), 1u);
  // A UI4 counter result of 0xFFFFFFF0 is about 4.29e9, not -16.
  ASSERT_EQ(create(count(0)), 0);
  ASSERT_EQ(put(count(kCountResult), 0xFFFFFFF0u), 0);
  ASSERT_EQ(put_f32(cmp(kCmpT), 4.0e9f), 0);
  ASSERT_EQ(put_f32(cmp(kCmpW), 1.0e9f), 0);
  ASSERT_EQ(put(cmp(kCmpIn), count(kCountResult)), 0);
  step();
  EXPECT_EQ(get_u32(cmp(kCmpOut)), 1u);
  // An I4 variable of -16 is outside that window.
  ASSERT_EQ(put(cmp(kCmpIn), var_i4(1)), 0);
  ASSERT_EQ(put_i32(var_i4(1), -16), 0);
  step();
  EXPECT_EQ(get_u32(cmp(kCmpOut)), 0u);
}

TEST_F(CmpBlock, RefusedWritesLeaveTheBlockAsItWas) {
  ASSERT_EQ(put(cmp(kCmpMode), 2), 0);
  EXPECT_EQ(out_at(11), 1u);
  const std::vector<uint32_t> before = snapshot(kFbTypeCmp);
  EXPECT_EQ(put(cmp(kCmpMode), 16), drv::kErrOutsideRange);
  drvtest::Answer a = write(cmp(kCmpW), drvtest::f32le(-1.0f));
  EXPECT_EQ(a.error(), drv::kErrBelowMinFl);
  EXPECT_EQ(a.info(), 0u);
  a = write(cmp(kCmpIn), drvtest::u16le(146));  // write-only
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), 146u);
  EXPECT_EQ(snapshot(kFbTypeCmp), before);
  expect_outputs({12.5f, 13.5f}, {1, 0});  // still with the hysteresis of mode 2
  expect_r4_parameters_refuse_non_finite(kFbTypeCmp);
}

// ---- count ----

class CountBlock : public CompareBlocks {
 protected:
  void SetUp() override {
    CompareBlocks::SetUp();
    ASSERT_EQ(create(count(0)), 0);
    ASSERT_EQ(put(count(kCountEv1), var_i4(0)), 0);
    ASSERT_EQ(put(count(kCountEv2), var_i4(1)), 0);
  }
  // The result after a cycle with event input 1 at e1.
  uint32_t result_at(int32_t e1) {
    EXPECT_EQ(put_i32(var_i4(0), e1), 0);
    step();
    return get_u32(count(kCountResult));
  }
  std::vector<uint32_t> results(const std::vector<int32_t>& e1s) {
    std::vector<uint32_t> out;
    for (const int32_t e1 : e1s) out.push_back(result_at(e1));
    return out;
  }
};

struct CountCase {
  const char* name;
  uint16_t mode;
  std::vector<uint32_t> counts;
};

class CountEdges : public CountBlock, public ::testing::WithParamInterface<CountCase> {};

// e2 = 1, e1 from -1 (at the mode write) over -1, 1, 2, 1, -1: signed
// comparisons, counted every cycle they hold or on their edges.
TEST_P(CountEdges, CountsTheComparisonAsTheModeSays) {
  ASSERT_EQ(put_i32(var_i4(1), 1), 0);
  ASSERT_EQ(put_i32(var_i4(0), -1), 0);
  ASSERT_EQ(put(count(kCountMode), GetParam().mode), 0);
  EXPECT_EQ(results({-1, 1, 2, 1, -1}), GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountEdges,
                         ::testing::Values(CountCase{"less_every_cycle", 0x01, {1, 1, 1, 1, 2}},
                                           CountCase{"less_rising", 0x11, {0, 0, 0, 0, 1}},
                                           CountCase{"less_falling", 0x21, {0, 1, 1, 1, 1}},
                                           CountCase{"less_both", 0x31, {0, 1, 1, 1, 2}},
                                           CountCase{"equal_rising", 0x12, {0, 1, 1, 2, 2}},
                                           CountCase{"less_or_equal", 0x03, {1, 2, 2, 3, 4}},
                                           CountCase{"greater_both", 0x34, {0, 0, 1, 2, 2}},
                                           CountCase{"unequal_falling", 0x25, {0, 1, 1, 2, 2}},
                                           CountCase{"greater_or_equal", 0x06, {0, 1, 2, 3, 3}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CountBlock, CountsUpAndDownWrappingAtTheMaximum) {
  ASSERT_EQ(put(count(kCountMax), 3), 0);
  ASSERT_EQ(put(count(kCountMode), 0x02), 0);  // e1 = e2 (0 = 0) every cycle
  EXPECT_EQ(results({0, 0, 0, 0, 0}), (std::vector<uint32_t>{1, 2, 3, 0, 1}));
  ASSERT_EQ(put(count(kCountResult), 0), 0);
  ASSERT_EQ(put(count(kCountMode), 0x102), 0);  // down: from 0 to the maximum
  EXPECT_EQ(results({0, 0, 0, 0, 0}), (std::vector<uint32_t>{3, 2, 1, 0, 3}));
  // 0x12 counts once per coincidence.
  ASSERT_EQ(put(count(kCountResult), 0), 0);
  ASSERT_EQ(put(count(kCountMode), 0x12), 0);
  EXPECT_EQ(results({0, 0, 5, 0, 0}), (std::vector<uint32_t>{0, 0, 0, 1, 1}));
}

TEST_F(CountBlock, TheSetTriggerAndTheStatusOutputs) {
  ASSERT_EQ(put(count(kCountSetTrigger), var_i4(2)), 0);
  ASSERT_EQ(put(count(kCountSetValue), 100), 0);
  ASSERT_EQ(put(count(kCountCmpValue), 101), 0);
  ASSERT_EQ(put_i32(var_i4(0), 5), 0);
  ASSERT_EQ(put(count(kCountMode), 0x12), 0);
  ASSERT_EQ(put_i32(var_i4(2), 1), 0);
  EXPECT_EQ(result_at(5), 100u);
  ASSERT_EQ(put_i32(var_i4(2), 0), 0);
  EXPECT_EQ(result_at(5), 100u);
  EXPECT_EQ(get_u32(count(kCountCmpStatus)), 0u);
  EXPECT_EQ(result_at(0), 101u);  // the coincidence of 0 and 0
  EXPECT_EQ(get_u32(count(kCountEventStatus)), 1u);
  EXPECT_EQ(get_u32(count(kCountCmpStatus)), 1u);
  EXPECT_EQ(result_at(0), 101u);
  EXPECT_EQ(get_u32(count(kCountEventStatus)), 0u);
  EXPECT_EQ(get_u32(count(kCountCmpStatus)), 1u);
  // The trigger sets the value before the cycle's event is counted.
  ASSERT_EQ(put_i32(var_i4(2), 1), 0);
  EXPECT_EQ(result_at(5), 100u);
  EXPECT_EQ(result_at(0), 101u);
}

// The enable input is the constant one until it is bound; enabling sees no
// edge, and a disabled block counts nothing.
TEST_F(CountBlock, EnablingSeesNoEdge) {
  EXPECT_EQ(get_u32(count(kCountEnable)), 310u);
  ASSERT_EQ(put_i32(var_i4(0), 5), 0);
  ASSERT_EQ(put(count(kCountMode), 0x12), 0);
  EXPECT_EQ(result_at(0), 1u);
  ASSERT_EQ(put(count(kCountEnable), var_i4(2)), 0);  // 0: disabled
  EXPECT_EQ(results({5, 0, 5}), (std::vector<uint32_t>{1, 1, 1}));
  ASSERT_EQ(put_i32(var_i4(0), 0), 0);
  step();
  ASSERT_EQ(put_i32(var_i4(2), 7), 0);  // enabled while e1 = e2
  EXPECT_EQ(results({0, 0, 5, 0}), (std::vector<uint32_t>{1, 1, 1, 2}));
}

TEST_F(CountBlock, RefusedWritesLeaveTheBlockAsItWas) {
  ASSERT_EQ(put(count(kCountMax), 3), 0);
  ASSERT_EQ(put(count(kCountMode), 0x02), 0);
  EXPECT_EQ(result_at(0), 1u);
  const std::vector<uint32_t> before = snapshot(kFbTypeCount);
  // Undefined bits (3, 6, 7, 9..15) and comparisons 0 and 7.
  for (const uint32_t mode : {0x0Au, 0x42u, 0x82u, 0x202u, 0x8002u, 0x10u, 0x100u, 0x07u, 0x37u}) {
    EXPECT_EQ(put(count(kCountMode), mode), drv::kErrOutsideRange) << mode;
  }
  const drvtest::Answer a = write(count(kCountEv1), drvtest::u16le(var_r4(0)));
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), var_r4(0));
  EXPECT_EQ(snapshot(kFbTypeCount), before);
  EXPECT_EQ(results({0, 0}), (std::vector<uint32_t>{2, 3}));
}

// ---- minmax ----

class MinmaxBlock : public CompareBlocks {
 protected:
  void SetUp() override {
    CompareBlocks::SetUp();
    ASSERT_EQ(create(minmax(0)), 0);
  }
  // Inputs 1..3 on three variables of the kind, set to 5, -7 and 3; the I4
  // kind takes -7 from an I2 variable, read at its width.
  void bind_inputs(bool r4) {
    const uint16_t sources[] = {r4 ? var_r4(0) : var_i4(0), r4 ? var_r4(1) : var_i2(0), r4 ? var_r4(2) : var_i4(2)};
    const float values[] = {5, -7, 3};
    for (unsigned k = 0; k < 3; ++k) {
      ASSERT_EQ(put(minmax(kMinmaxIn1 + k), sources[k]), 0);
      if (r4) {
        ASSERT_EQ(put_f32(sources[k], values[k]), 0);
      } else {
        ASSERT_EQ(put_i32(sources[k], static_cast<int32_t>(values[k])), 0);
      }
    }
  }
};

struct MinmaxCase {
  const char* name;
  bool r4;
  uint16_t mode;
  float result;
};

class MinmaxSelect : public MinmaxBlock, public ::testing::WithParamInterface<MinmaxCase> {};

TEST_P(MinmaxSelect, SelectsOverTheBoundInputs) {
  const MinmaxCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(bind_inputs(c.r4));
  ASSERT_EQ(put_i32(minmax(kMinmaxI4), 99), 0);
  ASSERT_EQ(put_f32(minmax(kMinmaxR4), 99.0f), 0);
  ASSERT_EQ(put(minmax(kMinmaxMode), c.mode), 0);
  step();
  if (c.r4) {
    EXPECT_EQ(get_f32(minmax(kMinmaxR4)), c.result);
    EXPECT_EQ(get_i32(minmax(kMinmaxI4)), 99);
  } else {
    EXPECT_EQ(get_i32(minmax(kMinmaxI4)), static_cast<int32_t>(c.result));
    EXPECT_EQ(get_f32(minmax(kMinmaxR4)), 99.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MinmaxSelect,
                         ::testing::Values(MinmaxCase{"min_r4", true, 1, -7}, MinmaxCase{"max_r4", true, 2, 5},
                                           MinmaxCase{"largest_r4", true, 4, 7}, MinmaxCase{"min_i4", false, 1, -7},
                                           MinmaxCase{"max_i4", false, 2, 5},
                                           MinmaxCase{"largest_i4", false, 4, 7}),
                         [](const auto& row) { return std::string(row.param.name); });

// The inputs end at the first unbound one; the largest magnitude of -2^31
// is the largest I4.
TEST_F(MinmaxBlock, TheInputsEndAtTheFirstUnboundOne) {
  ASSERT_NO_FATAL_FAILURE(bind_inputs(false));
  ASSERT_EQ(put(minmax(kMinmaxIn1 + 3), var_i4(3)), 0);
  ASSERT_EQ(put_i32(var_i4(3), -100), 0);
  ASSERT_EQ(put(minmax(kMinmaxIn1 + 1), 0), 0);  // input 2 unbound
  ASSERT_EQ(put(minmax(kMinmaxMode), 1), 0);
  step();
  EXPECT_EQ(get_i32(minmax(kMinmaxI4)), 5);
  ASSERT_EQ(put_i32(var_i4(0), INT32_MIN), 0);
  ASSERT_EQ(put(minmax(kMinmaxMode), 4), 0);
  step();
  EXPECT_EQ(get_i32(minmax(kMinmaxI4)), INT32_MAX);
}

TEST_F(MinmaxBlock, RefusedWritesLeaveTheBlockAsItWas) {
  // Input 1 unbound: no mode but 0, and no R4 input.
  expect_refused(kFbTypeMinmax, {{minmax(kMinmaxMode), 1, drv::kErrFbParMissing, 12312},
                                 {minmax(kMinmaxMode), 3, drv::kErrOutsideRange, 0},
                                 {minmax(kMinmaxIn1 + 1), var_r4(0), drv::kErrCycRdParId, var_r4(0)},
                                 {minmax(kMinmaxIn1), var_ui1(0), drv::kErrCycRdParId, var_ui1(0)}});

  // I4 inputs: no R4 beside them, and input 1 keeps its kind while they are
  // bound; nothing is rebound while the block runs.
  ASSERT_NO_FATAL_FAILURE(bind_inputs(false));
  ASSERT_EQ(put(minmax(kMinmaxMode), 2), 0);
  expect_refused(kFbTypeMinmax, {{minmax(kMinmaxIn1 + 3), var_i4(3), drv::kErrFbActive, 0},
                                 {minmax(kMinmaxMode), 5, drv::kErrOutsideRange, 0}});
  ASSERT_EQ(put(minmax(kMinmaxMode), 0), 0);
  expect_refused(kFbTypeMinmax, {{minmax(kMinmaxIn1 + 3), var_r4(3), drv::kErrCycRdParId, var_r4(3)},
                                 {minmax(kMinmaxIn1), var_r4(0), drv::kErrCycRdParId, var_r4(0)}});
  ASSERT_EQ(put(minmax(kMinmaxMode), 2), 0);
  step();
  EXPECT_EQ(get_i32(minmax(kMinmaxI4)), 5);
  expect_r4_parameters_refuse_non_finite(kFbTypeMinmax);
}

}  // namespace
