// The curve block of a started drive, through its ParIDs: each mode as a
// sequence of inputs over the linear profile and over profiles downloaded
// into cam data slots, the compensation commands and the block's own
// profile, the binding to slots with their use counts, and the refusals.
// The input is a position pair from a feeder arith block.
#include "drive/runtime/fb/curve_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "block_drive.h"
#include "cam_download.h"
#include "drive/motion/cam/cam_data.h"
#include "drive/motion/cam/compgear.h"
#include "drive/runtime/kpd_module.h"

namespace {

using drv::kFbTypeCurve;
using drvtest::cam_block;
using drvtest::u16le;

enum : unsigned {
  kMode = 0,
  kIn = 1,
  kIndex = 2,
  kAbsI4 = 3,
  kAbsR4 = 5,
  kRelI4 = 6,
  kRelR4 = 8,
  kOffset = 9,
  kXFactor = 10,
  kYFactor = 11,
  kCmd = 12,
  kSx = 13,
  kSy = 14,
  kGradIn = 15,
  kGradOut = 16,
  kVm = 17,
  kVmax = 18,
  kVmin = 19,
  kA1 = 20,
  kA2 = 21,
  kStatus = 22,
  kResult = 23,
  kAddIn = 24,
  kAddOut = 25,
};

uint16_t curve(unsigned p, unsigned instance = 0) { return parid::FctBlkParId(kFbTypeCurve, p, instance); }

constexpr uint16_t kLinear = drv::kCamIndexLinear;
constexpr uint16_t kOwn = drv::kCamIndexCurveOwn;
// The slots the tests fill: a parabola from 0 and the same raised by 8.
constexpr uint16_t kSlotParabola = 16;
constexpr uint16_t kSlotRaised = 17;

// y = a0 + x / 4 + x^2 / 4096 over x period 1024: y(1024) - a0 = 512, the
// y period; slope 1/4 at 0 and 3/4 at the end. Every value the tests read
// is exact in R4.
drvtest::Bytes parabola(float a0) {
  return cam_block(1024, 512, {drvtest::PolyRow{{a0, 0.25f, 1.0f / 4096.0f, 0, 0, 0, 0}, 1024.0f}});
}

// What the outputs show: the relative result, and the absolute result as
// the integer base (output offset and additive output) plus a value.
struct Out {
  float rel;
  int32_t base;
  float value;
  int32_t offset;
};

class Curve : public drvtest::CamDownloads<drvtest::BlockDrive> {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    input_ = position_feeder(0);
    ASSERT_EQ(create(curve(0)), 0);
    ASSERT_EQ(put(curve(kIn), input_), 0);
    ASSERT_EQ(select(kSlotParabola), 0);
    ASSERT_EQ(download(parabola(0)).error(), 0);
    ASSERT_EQ(select(kSlotRaised), 0);
    ASSERT_EQ(download(parabola(8)).error(), 0);
  }
  // The input from the next cycle on, then that cycle.
  void run(double input) {
    const int32_t i = static_cast<int32_t>(std::floor(input));
    feed_position(0, i, static_cast<float>(input - i));
    step();
  }
  void expect(const Out& o, const std::string& where) {
    const int32_t r = static_cast<int32_t>(o.rel);
    const int32_t v = static_cast<int32_t>(o.value);
    EXPECT_EQ(get_pos(curve(kRelI4)), (drvtest::Pos{r, o.rel - static_cast<float>(r)})) << where;
    EXPECT_EQ(get_f32(curve(kRelR4)), o.rel) << where;
    EXPECT_EQ(get_pos(curve(kAbsI4)), (drvtest::Pos{o.base + v, o.value - static_cast<float>(v)})) << where;
    EXPECT_EQ(get_f32(curve(kAbsR4)), static_cast<float>(o.base) + o.value) << where;
    EXPECT_EQ(get_i32(curve(kOffset)), o.offset) << where;
  }
  // A refused write: its error and information, and nothing changed.
  void expect_refused(uint16_t parid, uint32_t value, uint16_t error, uint32_t info = 0) {
    const std::vector<uint32_t> before = snapshot(kFbTypeCurve);
    drvtest::Bytes data = drvtest::u32le(value);
    data.resize(parid::scalar_width(parid::lookup(parid)->type));
    const drvtest::Answer a = write(parid, data);
    EXPECT_EQ(a.error(), error) << "ParID " << parid << " value " << value;
    if (info != 0) {
      EXPECT_EQ(a.info(), info) << "ParID " << parid;
    }
    EXPECT_EQ(snapshot(kFbTypeCurve), before) << "ParID " << parid;
  }
  int32_t use_count(uint16_t slot) {
    for (const drv::CamDataHolder& h : axis->cam_data.holder[slot])
      if (h.profile == axis->cam_data.slot[slot]) return h.use_count;
    return -1;
  }
  uint16_t input_ = 0;
};

// ---- the modes ----

struct Step {
  double input;
  Out out;
};
struct ModeCase {
  const char* name;
  uint16_t index;
  uint16_t mode;
  int32_t x_factor, y_factor, add_in, add_out;
  std::vector<Step> steps;  // the first input is there at the mode write
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CurveModes : public Curve, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CurveModes, MapTheInputAsTheModeSays) {
  const ModeCase& c = GetParam();
  if (c.index != 0) {
    ASSERT_EQ(put(curve(kIndex), c.index), 0);
  }
  ASSERT_EQ(put_i32(curve(kXFactor), c.x_factor), 0);
  ASSERT_EQ(put_i32(curve(kYFactor), c.y_factor), 0);
  ASSERT_EQ(put_i32(curve(kAddIn), c.add_in), 0);
  ASSERT_EQ(put_i32(curve(kAddOut), c.add_out), 0);
  run(c.steps[0].input);
  ASSERT_EQ(put(curve(kMode), c.mode), 0);
  for (size_t k = 0; k < c.steps.size(); ++k) {
    run(c.steps[k].input);
    expect(c.steps[k].out, "step " + std::to_string(k) + " input " + std::to_string(c.steps[k].input));
  }
}

// Parabola: p(256) = 80, p(512) = 192, p(768) = 336, p(1024) = 512.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveModes,
    ::testing::Values(
        // Cyclic: intervals of 1024 in, 512 out.
        ModeCase{"CyclicForwardOneIntervalPerCycleAndBack", kSlotParabola, 2, 1, 1, 0, 0,
                 {{256, {80, 0, 80, 0}},
                  {1280, {80, 512, 80, 512}},
                  // Three intervals ahead: one per cycle, clipped to the interval's end.
                  {4352, {512, 1024, 512, 1024}},
                  {4352, {512, 1536, 512, 1536}},
                  {4352, {80, 2048, 80, 2048}},
                  {3328, {80, 1536, 80, 1536}},
                  // Three intervals back: one, clipped to the interval's start.
                  {256, {0, 1024, 0, 1024}},
                  {256, {0, 512, 0, 512}},
                  {256, {80, 0, 80, 0}}}},
        ModeCase{"CyclicNegativeStartIsInTheIntervalBelow0", kSlotParabola, 2, 1, 1, 0, 0,
                 {{-768, {80, -512, 80, -512}}, {-256, {336, -512, 336, -512}}, {256, {80, 0, 80, 0}}}},
        ModeCase{"CyclicWithFactorsAndAdditiveValues", kSlotParabola, 2, 2, 3, 2048, 5,
                 // u = 2048 + 512: interval 1 of 2048 in, 1536 out; p(512 / 2) x 3.
                 {{512, {240, 1541, 240, 1536}}, {-512, {1008, 5, 1008, 0}}}},
        ModeCase{"CyclicLinear", kLinear, 2, 1024, 8, 0, 0,
                 {{320, {2.5f, 0, 2.5f, 0}},
                  {1344, {2.5f, 8, 2.5f, 8}},
                  {-704, {0, 0, 0, 0}},
                  {-704, {2.5f, -8, 2.5f, -8}}}},
        // Non-cyclic: 2048 in, 1024 out (factors 2 and 2); entry slope 1/4,
        // exit slope 3/4, start value 2 x 8 over the raised parabola.
        ModeCase{"NonCyclic", kSlotParabola, 1, 2, 2, 0, 0,
                 {{1024, {384, 0, 384, 0}},
                  {-400, {0, 0, -100, 0}},
                  {2448, {1024, 0, 1324, 0}},
                  {0, {0, 0, 0, 0}}}},
        ModeCase{"NonCyclicStartValueAndAdditiveValues", kSlotRaised, 1, 2, 2, -1000, 7,
                 {{2024, {400, 7, 400, 0}}, {600, {16, 7, -84, 0}}, {3448, {1040, 7, 1340, 0}}}},
        ModeCase{"NonCyclicOdd", kSlotParabola, 3, 2, 2, 0, 0,
                 {{1024, {384, 0, 384, 0}}, {-1024, {-384, 0, -384, 0}}, {-2448, {-1024, 0, -1324, 0}}}},
        ModeCase{"NonCyclicEven", kSlotParabola, 4, 2, 2, 0, 0,
                 {{-1024, {384, 0, 384, 0}}, {-2448, {1024, 0, 1324, 0}}, {2448, {1024, 0, 1324, 0}}}},
        // The linear profile: y factor / x factor = 1/2, relative result
        // within the output interval of 2.
        ModeCase{"NonCyclicLinear", kLinear, 1, 4, 2, 0, 0,
                 {{3, {1.5f, 0, 1.5f, 0}}, {10, {2, 0, 5, 0}}, {-6, {0, 0, -3, 0}}}},
        ModeCase{"NonCyclicLinearNegativeOutputInterval", kLinear, 1, 4, -2, 0, 0,
                 {{3, {-1.5f, 0, -1.5f, 0}}, {10, {-2, 0, -5, 0}}, {-6, {0, 0, 3, 0}}}},
        ModeCase{"NonCyclicLinearOdd", kLinear, 3, 4, 2, 0, 0, {{-10, {-2, 0, -5, 0}}, {10, {2, 0, 5, 0}}}},
        ModeCase{"NonCyclicLinearEven", kLinear, 4, 4, 2, 0, 0, {{-10, {2, 0, 5, 0}}, {-3, {1.5f, 0, 1.5f, 0}}}},
        // Periodic: a jump of more than half of 1024 is a wrap of the input.
        ModeCase{"PeriodicAddsAndSubtractsOnePeriod", kSlotParabola, 5, 1, 1, 0, 0,
                 {{768, {336, 0, 336, 0}},
                  {256, {80, 0, 80, 0}},      // back by 512: no wrap
                  {768, {336, 0, 336, 0}},
                  {200, {59.765625f, 512, 59.765625f, 512}},  // back by 568: one period on
                  {256, {80, 512, 80, 512}},
                  {900, {422.75390625f, 0, 422.75390625f, 0}}}},  // forward by 644: one period back
        ModeCase{"PeriodicLinear", kLinear, 5, 128, 16, 0, 0,
                 {{100, {12.5f, 0, 12.5f, 0}}, {10, {1.25f, 16, 1.25f, 16}}, {80, {10, 0, 10, 0}}}},
        // An unassigned block gives 0 whatever the input.
        ModeCase{"UnassignedNonCyclic", 0, 1, 1, 1, 0, 0, {{12345, {0, 0, 0, 0}}, {-5, {0, 0, 0, 0}}}},
        ModeCase{"UnassignedCyclic", 0, 2, 1, 1, 0, 0, {{12345, {0, 0, 0, 0}}, {-5, {0, 0, 0, 0}}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Curve, ACyclicFactorWaitsForTheNextInterval) {
  ASSERT_EQ(put(curve(kIndex), kSlotParabola), 0);
  run(256);
  ASSERT_EQ(put(curve(kMode), 2), 0);
  ASSERT_EQ(put_i32(curve(kXFactor), 2), 0);
  ASSERT_EQ(put_i32(curve(kYFactor), 3), 0);
  run(512);
  expect({192, 0, 192, 0}, "old interval");
  // The next interval is 2048 in, 1536 out: p(256 / 2) x 3.
  run(1280);
  expect({108, 512, 108, 512}, "new interval");
  run(3328);
  expect({108, 2048, 108, 2048}, "the next");
}

// ---- compensation commands ----

class CurveComp : public Curve {
 protected:
  // Rest to rest over 1000 in and 500 out at master speed 1000/s, slave
  // speed up to 2000/s and accelerations of 4000/s^2.
  void SetUp() override {
    Curve::SetUp();
    ASSERT_EQ(put_i32(curve(kSx), 1000), 0);
    ASSERT_EQ(put_i32(curve(kSy), 500), 0);
    ASSERT_EQ(put_f32(curve(kGradIn), 0), 0);
    ASSERT_EQ(put_f32(curve(kGradOut), 0), 0);
    ASSERT_EQ(put_f32(curve(kVm), 1000), 0);
    ASSERT_EQ(put_f32(curve(kVmax), 2000), 0);
    ASSERT_EQ(put_f32(curve(kA1), 4000), 0);
    ASSERT_EQ(put_f32(curve(kA2), 4000), 0);
  }
  drv::CamAutCompData record() const { return {1000, 500, 0, 0, 1000, 2000, 0, 4000, 1.0f / 4000, 4000, 1, 0}; }
  // Runs a command to its end: the cycles it was busy.
  unsigned command(uint16_t cmd) {
    EXPECT_EQ(put(curve(kCmd), cmd), 0);
    unsigned busy = 0;
    while (get_u32(curve(kStatus)) == 1 && busy < 10) {
      step();
      ++busy;
    }
    return busy;
  }
};

TEST_F(CurveComp, CommandsGiveTheirStatusAndResult) {
  drv::CamAutCompData d = record();
  float sx_min = 0;
  float sy_pos = 0;
  float sy_neg = 0;
  ASSERT_EQ(drv::sx_min_compgear(&d, &sx_min), 0);
  ASSERT_EQ(drv::sy_pos_max_compgear(&d, &sy_pos), 0);
  ASSERT_EQ(drv::sy_neg_max_compgear(&d, &sy_neg), 0);
  struct Case {
    uint16_t cmd;
    unsigned cycles;
    float result;
  };
  for (const Case c : {Case{1, 2, 0}, Case{2, 3, std::trunc(sx_min + 1.1f)}, Case{3, 3, std::trunc(sy_pos)},
                       Case{4, 3, std::trunc(sy_neg)}}) {
    EXPECT_EQ(command(c.cmd), c.cycles) << "command " << c.cmd;
    EXPECT_EQ(get_u32(curve(kStatus)), 0u) << "command " << c.cmd;
    EXPECT_EQ(get_f32(curve(kResult)), c.result) << "command " << c.cmd;
  }
  EXPECT_EQ(get_f32(curve(kResult)), -1000.0f);  // the largest negative distance of the case
}

TEST_F(CurveComp, TheFirstCycleOnlyCountsAndTheSearchShowsInTheResult) {
  ASSERT_EQ(put(curve(kCmd), 2), 0);
  EXPECT_EQ(get_u32(curve(kStatus)), 1u);
  step();
  EXPECT_EQ(get_u32(curve(kStatus)), 1u);
  EXPECT_EQ(get_f32(curve(kResult)), 0.0f);
  step();
  drv::CamAutCompData d = record();
  float sx_min = 0;
  drv::sx_min_compgear(&d, &sx_min);
  EXPECT_EQ(get_u32(curve(kStatus)), 1u);
  EXPECT_EQ(get_f32(curve(kResult)), sx_min);
  step();
  EXPECT_EQ(get_u32(curve(kStatus)), 0u);
  EXPECT_EQ(get_f32(curve(kResult)), std::trunc(sx_min + 1.1f));
  // The command is over: the block is idle again.
  step(3);
  EXPECT_EQ(get_f32(curve(kResult)), std::trunc(sx_min + 1.1f));
}

TEST_F(CurveComp, FailuresShowInTheStatus) {
  // Twice the slave distance the limits allow over 1000 in.
  ASSERT_EQ(put_i32(curve(kSy), 2200), 0);
  command(1);
  EXPECT_EQ(get_u32(curve(kStatus)), 2u);
  // Without slave speed no master distance is long enough.
  ASSERT_EQ(put_f32(curve(kVmax), 0), 0);
  command(2);
  EXPECT_EQ(get_u32(curve(kStatus)), 2u);
  // A start speed above the slave's limit: no distance at all.
  ASSERT_EQ(put_f32(curve(kVmax), 2000), 0);
  ASSERT_EQ(put_f32(curve(kGradIn), 3), 0);
  for (const uint16_t cmd : {2, 3, 4}) {
    command(cmd);
    EXPECT_EQ(get_u32(curve(kStatus)), 2u) << "command " << cmd;
    EXPECT_EQ(get_f32(curve(kResult)), 0.0f) << "command " << cmd;
  }
  // At full speed backwards from end to end: the shortest distance is
  // found, but the profile over it, cut to whole units, fails the check.
  ASSERT_EQ(put_f32(curve(kVmax), 1000), 0);
  ASSERT_EQ(put_f32(curve(kVmin), -1000), 0);
  ASSERT_EQ(put_f32(curve(kGradIn), -1), 0);
  ASSERT_EQ(put_f32(curve(kGradOut), -1), 0);
  ASSERT_EQ(put_i32(curve(kSy), -500), 0);
  command(2);
  EXPECT_EQ(get_u32(curve(kStatus)), 3u);
  EXPECT_EQ(get_f32(curve(kResult)), 501.0f);
}

TEST_F(CurveComp, SpeedsBeyondTheR4RangeFailAndKeepTheOwnProfile) {
  command(1);
  ASSERT_EQ(get_u32(curve(kStatus)), 0u);
  ASSERT_EQ(put(curve(kIndex), kOwn), 0);
  ASSERT_EQ(put(curve(kMode), 1), 0);
  run(500);
  const float mid = get_f32(curve(kAbsR4));
  ASSERT_EQ(put(curve(kMode), 0), 0);
  // Gradient x master speed is infinite.
  ASSERT_EQ(put_f32(curve(kVm), 3e38f), 0);
  ASSERT_EQ(put_f32(curve(kGradIn), 1e10f), 0);
  command(1);
  EXPECT_EQ(get_u32(curve(kStatus)), 2u);
  ASSERT_EQ(put(curve(kMode), 1), 0);
  run(500);
  EXPECT_EQ(get_f32(curve(kAbsR4)), mid);
}

TEST_F(CurveComp, TheOwnProfileRunsThrough0xFFFCAndIsContinuousAtItsEnds) {
  command(1);
  ASSERT_EQ(get_u32(curve(kStatus)), 0u);
  ASSERT_EQ(put(curve(kIndex), kOwn), 0);
  run(0);
  ASSERT_EQ(put(curve(kMode), 2), 0);
  // Cycle by cycle across two interval ends: the output moves by no more
  // than the largest slope (1 out per in) allows, and comes to rest at
  // each end of the profile.
  float last = 0;
  for (double x = 0; x <= 2040; x += 5) {
    run(x);
    const float y = get_f32(curve(kAbsR4));
    EXPECT_NEAR(y - last, 0, 5.01) << "input " << x;
    last = y;
    for (const double end : {1000.0, 2000.0}) {
      if (std::fabs(x - end) <= 5) {
        EXPECT_NEAR(y, end / 2, 0.1) << "input " << x;
      }
    }
  }
  EXPECT_EQ(get_i32(curve(kOffset)), 1000);
  // Command 2 makes the profile as short as the limits allow: it still
  // reaches 500 at its end, now at the distance found.
  ASSERT_EQ(put(curve(kMode), 0), 0);
  command(2);
  const float sx = get_f32(curve(kResult));
  ASSERT_EQ(put(curve(kMode), 1), 0);
  run(sx - 1);
  EXPECT_NEAR(get_f32(curve(kAbsR4)), 500, 0.05);
  run(sx / 2);
  EXPECT_NEAR(get_f32(curve(kAbsR4)), 250, 0.05);
  run(1);
  EXPECT_NEAR(get_f32(curve(kAbsR4)), 0, 0.05);
}

// ---- binding and refusals ----

TEST_F(Curve, SlotUseCountsFollowTheBinding) {
  ASSERT_EQ(create(curve(0, 1)), 0);
  ASSERT_EQ(put(curve(kIndex), kSlotParabola), 0);
  ASSERT_EQ(put(curve(kIndex, 1), kSlotParabola), 0);
  EXPECT_EQ(use_count(kSlotParabola), 2);
  ASSERT_EQ(put(curve(kIndex), kSlotRaised), 0);
  EXPECT_EQ(use_count(kSlotParabola), 1);
  EXPECT_EQ(use_count(kSlotRaised), 1);
  ASSERT_EQ(put(curve(kIndex, 1), kOwn), 0);
  ASSERT_EQ(put(curve(kIndex), kLinear), 0);
  EXPECT_EQ(use_count(kSlotParabola), 0);
  EXPECT_EQ(use_count(kSlotRaised), 0);
  // A refused binding keeps the old one counted.
  ASSERT_EQ(put(curve(kIndex), kSlotRaised), 0);
  EXPECT_EQ(write(curve(kIndex), u16le(21)).error(), drv::kErrAboveMaxU);
  EXPECT_EQ(use_count(kSlotRaised), 1);
  EXPECT_EQ(get_u32(curve(kIndex)), kSlotRaised);
}

TEST_F(Curve, RefusedWritesChangeNothing) {
  // The slot errors.
  expect_refused(curve(kIndex), 0, drv::kErrBelowMinU, 1);
  expect_refused(curve(kIndex), 21, drv::kErrAboveMaxU, 20);
  expect_refused(curve(kIndex), 18, drv::kErrCamDataMissing, 18);
  expect_refused(curve(kIndex), 0xFFFE, drv::kErrAboveMaxU, 20);
  // Values outside the ranges of the table, and undefined modes and commands.
  expect_refused(curve(kMode), 6, drv::kErrOutsideRange);
  expect_refused(curve(kCmd), 0, drv::kErrOutsideRange);
  expect_refused(curve(kCmd), 5, drv::kErrOutsideRange);
  expect_refused(curve(kXFactor), 0, drv::kErrBelowMinI, 1);
  expect_refused(curve(kSx), static_cast<uint32_t>(-5), drv::kErrBelowMinI, 1);
  expect_refused(curve(kVm), 0, drv::kErrBelowMinFl);
  expect_refused(curve(kA1), std::bit_cast<uint32_t>(-1.0f), drv::kErrBelowMinFl);
  expect_refused(curve(kVmax), std::bit_cast<uint32_t>(-1.0f), drv::kErrBelowMinFl);
  const float vmax = 2147483648.0f / drv::tc_cycle_time;
  expect_refused(curve(kVmax), std::bit_cast<uint32_t>(vmax * 1.01f), drv::kErrAboveMaxFl);
  expect_refused(curve(kVmin), std::bit_cast<uint32_t>(-vmax * 1.01f), drv::kErrBelowMinFl);
  expect_r4_parameters_refuse_non_finite(kFbTypeCurve);

  // Mode 5 with additive values, or with the input at the input interval.
  ASSERT_EQ(put(curve(kIndex), kSlotParabola), 0);
  ASSERT_EQ(put_i32(curve(kAddIn), 3), 0);
  expect_refused(curve(kMode), 5, drv::kErrFbParMissing, 8384);
  ASSERT_EQ(put_i32(curve(kAddIn), 0), 0);
  ASSERT_EQ(put_i32(curve(kAddOut), -3), 0);
  expect_refused(curve(kMode), 5, drv::kErrFbParMissing, 8392);
  ASSERT_EQ(put_i32(curve(kAddOut), 0), 0);
  run(1024);
  expect_refused(curve(kMode), 5, drv::kErrNeededTooLow, 8272);
  run(1023.5);
  EXPECT_EQ(put(curve(kMode), 5), 0);

  // What waits for mode 0.
  for (const uint16_t p : {kIn, kIndex, kAddIn, kAddOut, kCmd}) {
    expect_refused(curve(p), p == kIndex ? kLinear : 1, drv::kErrFbActive);
  }
  expect_refused(curve(kXFactor), 2, drv::kErrFbActive);
  expect_refused(curve(kYFactor), 2, drv::kErrFbActive);
  // In mode 2 the y factor only with a profile that starts at 0.
  ASSERT_EQ(put(curve(kMode), 0), 0);
  ASSERT_EQ(put(curve(kIndex), kSlotRaised), 0);
  ASSERT_EQ(put(curve(kMode), 2), 0);
  expect_refused(curve(kYFactor), 2, drv::kErrFbActive);
  EXPECT_EQ(put(curve(kXFactor), 2), 0);
}

TEST_F(Curve, ModeWritesWaitForACommand) {
  ASSERT_EQ(put(curve(kCmd), 1), 0);
  for (const uint32_t mode : {0u, 1u, 2u}) expect_refused(curve(kMode), mode, drv::kErrFbActive);
  expect_refused(curve(kCmd), 2, drv::kErrFbActive);
  step(2);
  EXPECT_EQ(put(curve(kMode), 1), 0);
}

// Factors whose product with the profile's period leaves the i32 range
// would give no interval: the mode refuses them, and in mode 2 the factor
// that would take effect at the next interval.
TEST_F(Curve, IntervalsBeyondTheI32RangeAreRefused) {
  ASSERT_EQ(put(curve(kIndex), kSlotParabola), 0);
  ASSERT_EQ(put_i32(curve(kXFactor), 1 << 22), 0);  // x 1024 = 2^32
  for (const uint32_t mode : {1u, 2u, 5u}) expect_refused(curve(kMode), mode, drv::kErrNeededTooHigh, 8272);
  ASSERT_EQ(put_i32(curve(kXFactor), 1), 0);
  ASSERT_EQ(put_i32(curve(kYFactor), -(1 << 23)), 0);  // x 512 = -2^32
  expect_refused(curve(kMode), 2, drv::kErrNeededTooHigh, 8280);
  ASSERT_EQ(put_i32(curve(kYFactor), 1), 0);
  ASSERT_EQ(put(curve(kMode), 2), 0);
  expect_refused(curve(kXFactor), 1 << 21, drv::kErrAboveMaxI, 2097151);
  expect_refused(curve(kYFactor), static_cast<uint32_t>(-(1 << 22) - 1), drv::kErrBelowMinI,
                 static_cast<uint32_t>(-(1 << 22)));
  EXPECT_EQ(put_i32(curve(kXFactor), 2097151), 0);
}

}  // namespace
