// The multiplexer block of a started drive, through its ParIDs: the plain
// selection, the switch that keeps the output where it was with an offset
// that stays or ramps to exactly 0 (at a gradient or over a time), the
// selector read as an unsigned value within its maximum, and the refusals.
// The inputs are position pairs from feeder arith blocks.
#include "drive/runtime/fb/mux_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace {

using drvtest::Pos;
using drv::kFbTypeMux;

uint16_t mux(unsigned p) { return parid::FctBlkParId(kFbTypeMux, p, 0); }

enum : unsigned {
  kMode = 0,
  kSelector = 1,
  kSelectorMax = 2,
  kOutI4 = 3,
  kOutFrac = 4,
  kOffsetI4 = 5,
  kOffsetFrac = 6,
  kIn0 = 7,
  kGradient = 23,
  kRampTime = 24,
};

class MuxBlock : public drvtest::BlockDrive {
 protected:
  // Inputs 0..2 from feeders 0..2; the selector an I2 variable.
  void SetUp() override {
    BlockDrive::SetUp();
    std::vector<uint16_t> inputs;
    for (unsigned k = 0; k < 3; ++k) inputs.push_back(position_feeder(k));
    ASSERT_EQ(create(mux(0)), 0);
    for (unsigned k = 0; k < 3; ++k) ASSERT_EQ(put(mux(kIn0 + k), inputs[k]), 0);
    ASSERT_EQ(put(mux(kSelector), var_i2(0)), 0);
    ASSERT_EQ(put(mux(kSelectorMax), 15), 0);
  }
  void select(int16_t s) { ASSERT_EQ(put(var_i2(0), static_cast<uint16_t>(s)), 0); }
  Pos output() { return get_pos(mux(kOutI4)); }
  Pos offset() { return get_pos(mux(kOffsetI4)); }
};

struct SwitchCase {
  const char* name;
  uint16_t mode;
  float step_per_cycle;  // mode 3: gradient x tc, units
  uint32_t ramp_cycles;  // mode 4: ramp time in drive cycles
  Pos from, to;          // inputs 0 and 1
  std::vector<Pos> offsets;  // from the cycle of the switch on
};

class MuxSwitch : public MuxBlock, public ::testing::WithParamInterface<SwitchCase> {};

// Switching from input 0 to input 1 keeps the output at input 0; the offset
// that does it stays (mode 2) or ramps down, its first step in the cycle of
// the switch, its last leaving exactly 0.
TEST_P(MuxSwitch, KeepsTheOutputWithAnOffset) {
  const SwitchCase& c = GetParam();
  feed_position(0, c.from.i, c.from.f);
  feed_position(1, c.to.i, c.to.f);
  ASSERT_EQ(put_f32(mux(kGradient), c.step_per_cycle / drv::tc_cycle_time), 0);
  ASSERT_EQ(put(mux(kRampTime), c.ramp_cycles * drv::tc_cycle_time_us), 0);
  select(0);
  ASSERT_EQ(put(mux(kMode), c.mode), 0);
  step();
  EXPECT_EQ(output(), c.from);
  EXPECT_EQ(offset(), (Pos{0, 0.0f}));
  select(1);
  for (size_t k = 0; k < c.offsets.size(); ++k) {
    step();
    const Pos& o = c.offsets[k];
    EXPECT_EQ(offset(), o) << "cycle " << k;
    EXPECT_EQ(output(), (Pos{c.to.i + o.i, c.to.f + o.f})) << "cycle " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MuxSwitch,
    ::testing::Values(
        // 100.25 to 40.5: offset 60 and -0.25.
        SwitchCase{"offset_stays", 2, 1.0f, 0, {100, 0.25f}, {40, 0.5f}, {{60, -0.25f}, {60, -0.25f}, {60, -0.25f}}},
        // 59.75 at 20 units a cycle: trunc(2.99 + 0.5) + 1 = 4 cycles.
        SwitchCase{"gradient_ramp", 3, 20.0f, 0, {100, 0.25f}, {40, 0.5f},
                   {{45, -0.1875f}, {30, -0.125f}, {15, -0.0625f}, {0, 0.0f}, {0, 0.0f}}},
        // 10 units over trunc(3 + 0.5) + 1 = 4 cycles: 2.5 a cycle, whole
        // units carried into the integer part as they build up.
        SwitchCase{"time_ramp", 4, 1.0f, 3, {50, 0.5f}, {40, 0.5f}, {{8, -0.5f}, {5, 0.0f}, {3, -0.5f}, {0, 0.0f}}},
        SwitchCase{"time_ramp_none", 4, 1.0f, 0, {50, 0.5f}, {40, 0.5f}, {{0, 0.0f}, {0, 0.0f}}},
        SwitchCase{"plain", 1, 1.0f, 0, {100, 0.25f}, {40, 0.5f}, {{0, 0.0f}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Mode 1 gives the selected input's integer part and fraction as the
// source has them: an R4 source is integer 0 with the whole value as its
// fraction, and comes out whole in the R4 output; nothing is carried
// between the two.
TEST_F(MuxBlock, PlainSelectionKeepsTheInputsParts) {
  ASSERT_EQ(put(mux(kIn0 + 3), var_r4(3)), 0);
  ASSERT_EQ(put(mux(kIn0 + 4), var_i2(1)), 0);
  ASSERT_EQ(put_f32(var_r4(3), 1234.5f), 0);
  ASSERT_EQ(put(var_i2(1), static_cast<uint16_t>(-5)), 0);
  feed_position(0, 100, 0.25f);
  ASSERT_EQ(put(mux(kMode), 1), 0);
  const struct {
    const char* source;
    int16_t input;
    Pos out;
  } rows[] = {
      {"R4 variable", 3, {0, 1234.5f}},
      {"position pair", 0, {100, 0.25f}},
      {"I2 variable", 4, {-5, 0.0f}},
  };
  for (const auto& r : rows) {
    select(r.input);
    step();
    EXPECT_EQ(output(), r.out) << r.source;
    EXPECT_EQ(offset(), (Pos{0, 0.0f})) << r.source;
  }
}

// After a switch the output follows its new input with the offset.
TEST_F(MuxBlock, TheOffsetMovesWithTheInput) {
  feed_position(0, 100, 0.25f);
  feed_position(1, 40, 0.5f);
  select(0);
  ASSERT_EQ(put(mux(kMode), 2), 0);
  step();
  select(1);
  step();
  feed_position(1, 41, 0.875f);
  step();
  EXPECT_EQ(output(), (Pos{101, 0.625f}));
  // Back to input 0: the offset becomes the new difference.
  select(0);
  step();
  EXPECT_EQ(output(), (Pos{101, 0.625f}));
  EXPECT_EQ(offset(), (Pos{1, 0.375f}));
}

// The selector is taken as an unsigned value at most the maximum: a
// negative one selects the maximum.
TEST_F(MuxBlock, ANegativeSelectorSelectsTheMaximum) {
  for (unsigned k = 0; k < 3; ++k) feed_position(k, 10 * static_cast<int32_t>(k + 1), 0.0f);
  ASSERT_EQ(put(mux(kSelectorMax), 2), 0);
  ASSERT_EQ(put(mux(kMode), 1), 0);
  for (const int16_t s : {0, 1, 2, 3, 15, -1, -32768}) {
    select(s);
    step();
    EXPECT_EQ(output().i, s >= 0 && s < 2 ? 10 * (s + 1) : 30) << s;
  }
}

TEST_F(MuxBlock, RefusedWritesLeaveTheBlockAsItWas) {
  ASSERT_EQ(put(mux(kMode), 1), 0);
  expect_refused(kFbTypeMux, {{mux(kMode), 5, drv::kErrOutsideRange, 0},
                              {mux(kSelectorMax), 16, drv::kErrAboveMaxU, 15},
                              {mux(kGradient), std::bit_cast<uint32_t>(0.0f), drv::kErrBelowMinFl,
                               std::bit_cast<uint32_t>(1.1920929e-7f)},
                              {mux(kRampTime), 0x80000000u, drv::kErrAboveMaxU, 0x7FFFFFFF},
                              {mux(kSelector), var_r4(0), drv::kErrCycRdParId, var_r4(0)},
                              {mux(kIn0), 146, drv::kErrCycRdParId, 146}});
  expect_r4_parameters_refuse_non_finite(kFbTypeMux);
}

}  // namespace
