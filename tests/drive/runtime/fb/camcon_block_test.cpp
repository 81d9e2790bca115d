// The cam switch block of a started drive, through its ParIDs: where the
// output switches on a position moving through the intervals (forward,
// backward with the hysteresis, with the switch delays, forward only), the
// starts at once, at the boundary and per event, the record selections, a
// cam reaching past the interval end, and the refusals, each of which
// leaves the block as it was. The input is a position pair from a feeder
// arith block.
#include "drive/runtime/fb/camcon_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive_heap.h"

namespace {

using drv::kFbTypeCamcon;

uint16_t camcon(unsigned p) { return parid::FctBlkParId(kFbTypeCamcon, p, 0); }

enum : unsigned {
  kMode = 0,
  kIn = 1,
  kStartPos = 2,
  kInterval = 3,
  kDelayOn = 4,
  kDelayOff = 5,
  kT1 = 6,
  kHysteresis = 7,
  kMaxCams = 8,
  kCamIndex = 9,
  kCamStart = 10,
  kCamEnd = 11,
  kOutput = 12,
  kSpeed = 13,
  kEvent = 14,
  kEditRecord = 15,
  kSelectRecord = 16,
  kSelectMode = 17,
  kActiveRecord = 18,
};

struct Cam {
  float on, off;
};

// A leg of a movement: from the position reached to `to` in steps.
struct Leg {
  double to;
  double step;
};

// A change of the output: the position where it happened and the new value.
struct Switch {
  double at;
  uint32_t out;
};

class CamconBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    const uint16_t input = position_feeder(0);
    ASSERT_EQ(create(camcon(0)), 0);
    ASSERT_EQ(put(camcon(kIn), input), 0);
    ASSERT_EQ(put_i32(camcon(kInterval), 1000), 0);
  }
  // The cams of a record, in ascending order.
  void define(unsigned record, const std::vector<Cam>& cams) {
    ASSERT_EQ(put(camcon(kEditRecord), record), 0);
    ASSERT_EQ(put(camcon(kMaxCams), static_cast<uint32_t>(cams.size())), 0);
    for (size_t j = 0; j < cams.size(); ++j) {
      ASSERT_EQ(put(camcon(kCamIndex), static_cast<uint32_t>(j + 1)), 0);
      ASSERT_EQ(put_f32(camcon(kCamStart), cams[j].on), 0);
      ASSERT_EQ(put_f32(camcon(kCamEnd), cams[j].off), 0);
    }
  }
  // The position from the next cycle on, and one cycle.
  void go(double p) {
    const auto i = static_cast<int32_t>(std::floor(p));
    feed_position(0, i, static_cast<float>(p - i));
    step();
    position_ = p;
  }
  uint32_t output() { return get_u32(camcon(kOutput)); }
  // Moves along the legs: every change of the output.
  std::vector<Switch> move(const std::vector<Leg>& legs) {
    std::vector<Switch> out;
    uint32_t last = output();
    for (const Leg& leg : legs) {
      const auto n = std::lround(std::fabs(leg.to - position_) / std::fabs(leg.step));
      const double from = position_;
      for (long k = 1; k <= n; ++k) {
        go(from + static_cast<double>(k) * leg.step);
        const uint32_t o = output();
        if (o != last) out.push_back({position_, o});
        last = o;
      }
    }
    return out;
  }
  void expect_switches(const std::vector<Switch>& got, const std::vector<Switch>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(got[k].at, want[k].at, tolerance) << "switch " << k;
      EXPECT_EQ(got[k].out, want[k].out) << "switch " << k;
    }
  }
  double position_ = 0.0;
};

struct SwitchCase {
  const char* name;
  uint16_t mode;
  std::vector<Cam> cams;
  float hysteresis;
  float delay_on;
  double start;
  uint32_t preset;  // the output written before the start
  uint32_t out_at_start;
  std::vector<Leg> legs;
  std::vector<Switch> switches;
};

class CamconSwitches : public CamconBlock, public ::testing::WithParamInterface<SwitchCase> {};

// Interval 1000 from start position 0; steps of 1 unit per 400 µs cycle
// (2500 units/s) unless a leg says otherwise.
TEST_P(CamconSwitches, SwitchAtTheCasesPositions) {
  const SwitchCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(define(0, c.cams));
  ASSERT_EQ(put_f32(camcon(kHysteresis), c.hysteresis), 0);
  ASSERT_EQ(put_f32(camcon(kDelayOn), c.delay_on), 0);
  go(c.start);
  ASSERT_EQ(put(camcon(kOutput), c.preset), 0);
  ASSERT_EQ(put(camcon(kMode), c.mode), 0);
  step();
  EXPECT_EQ(output(), c.out_at_start);
  const double tolerance = std::fabs(c.legs.front().step) * 1.01;
  expect_switches(move(c.legs), c.switches, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CamconSwitches,
    ::testing::Values(
        SwitchCase{"forward", 2, {{200, 300}}, 0, 0, 0, 0, 0, {{1400, 1}}, {{200, 1}, {300, 0}, {1200, 1}, {1300, 0}}},
        // 0.01 s at 1000 units/s: 10 units early; the switch-off has no delay.
        SwitchCase{"delay_on", 2, {{200, 300}}, 0, 0.01f, 150, 0, 0, {{350, 0.4}}, {{190, 1}, {300, 0}}},
        // The hysteresis lies in the direction of travel.
        SwitchCase{"hysteresis", 2, {{200, 300}}, 5, 0, 100, 0, 0, {{400, 1}, {100, -1}},
                   {{205, 1}, {305, 0}, {294, 1}, {194, 0}}},
        SwitchCase{"backward", 2, {{200, 300}}, 0, 0, 250, 0, 1, {{100, -1}, {350, 1}},
                   {{199, 0}, {200, 1}, {300, 0}}},
        // Forward only: moving back changes nothing.
        SwitchCase{"forward_only", 18, {{200, 300}}, 0, 0, 100, 0, 0, {{250, 1}, {100, -1}, {350, 1}},
                   {{200, 1}, {300, 0}}},
        // Mode 1 leaves the output until the first switch point is passed.
        SwitchCase{"mode1_keeps_output", 1, {{200, 300}}, 0, 0, 150, 1, 1, {{350, 1}}, {{300, 0}}},
        SwitchCase{"mode2_sets_output", 2, {{200, 300}}, 0, 0, 150, 1, 0, {{350, 1}}, {{200, 1}, {300, 0}}},
        SwitchCase{"mode2_inside", 2, {{200, 300}}, 0, 0, 250, 0, 1, {{350, 1}}, {{300, 0}}},
        // Backward through the start of an interval into the previous one.
        SwitchCase{"previous_interval", 2, {{200, 300}, {600, 700}}, 0, 0, 1100, 0, 0, {{-500, -1}},
                   {{699, 1}, {599, 0}, {299, 1}, {199, 0}, {-301, 1}, {-401, 0}}},
        // A cam past the interval end: started inside it in the next
        // interval, the output is on until its end.
        SwitchCase{"past_the_end", 2, {{900, 1100}}, 0, 0, 1050, 0, 1, {{2200, 1}},
                   {{1100, 0}, {1900, 1}, {2100, 0}}},
        // Started at the boundary: the first interval begins at 1000.
        SwitchCase{"at_boundary", 4, {{200, 300}}, 0, 0, 250, 0, 0, {{1400, 1}}, {{1200, 1}, {1300, 0}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The start position shifts the interval grid; the speed is the filtered
// change of the input in units/s.
TEST_F(CamconBlock, TheStartPositionShiftsTheGridAndTheSpeedIsFiltered) {
  ASSERT_NO_FATAL_FAILURE(define(0, {{200, 300}}));
  ASSERT_EQ(put_i32(camcon(kStartPos), 50), 0);
  ASSERT_EQ(put_f32(camcon(kT1), 0.0004f), 0);  // one cycle: a = b x tc = 1/2
  go(0);
  ASSERT_EQ(put(camcon(kMode), 2), 0);
  go(1);
  EXPECT_FLOAT_EQ(get_f32(camcon(kSpeed)), 1250.0f);  // 1 / 800 µs
  go(2);
  EXPECT_FLOAT_EQ(get_f32(camcon(kSpeed)), 1875.0f);
  expect_switches(move({{400, 1}}), {{250, 1}, {350, 0}}, 1.01);
}

// Mode 5: nothing switches before the first event; after it one interval
// from the event's position, then the block waits for the next event.
TEST_F(CamconBlock, TheEventModeSwitchesOneIntervalPerEvent) {
  ASSERT_NO_FATAL_FAILURE(define(0, {{200, 300}}));
  ASSERT_EQ(put(camcon(kEvent), var_i4(1)), 0);
  go(4000);
  ASSERT_EQ(put(camcon(kMode), 5), 0);
  EXPECT_TRUE(move({{5000, 1}}).empty());
  ASSERT_EQ(put_i32(var_i4(1), 1), 0);
  expect_switches(move({{6500, 1}}), {{5200, 1}, {5300, 0}}, 1.01);
  ASSERT_EQ(put_i32(var_i4(1), 0), 0);
  EXPECT_TRUE(move({{7000, 1}}).empty());
  ASSERT_EQ(put_i32(var_i4(1), 1), 0);
  expect_switches(move({{8500, 1}}), {{7200, 1}, {7300, 0}}, 1.01);
  EXPECT_GT(get_f32(camcon(kSpeed)), 2000.0f);  // the speed stays current while waiting
}

// Selection mode 4 takes the record over at the next interval boundary;
// modes 1 and 2 at once, the running block on its new switch point.
TEST_F(CamconBlock, RecordsAreSelectedAtOnceOrAtTheBoundary) {
  ASSERT_NO_FATAL_FAILURE(define(0, {{200, 300}}));
  ASSERT_NO_FATAL_FAILURE(define(1, {{500, 600}}));
  go(0);
  ASSERT_EQ(put(camcon(kMode), 2), 0);
  move({{100, 1}});
  ASSERT_EQ(put(camcon(kSelectMode), 4), 0);
  ASSERT_EQ(put(camcon(kSelectRecord), 1), 0);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 0u);
  expect_switches(move({{999, 1}}), {{200, 1}, {300, 0}}, 1.01);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 0u);
  go(1000);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 1u);
  expect_switches(move({{1700, 1}}), {{1500, 1}, {1600, 0}}, 1.01);

  // At 2250 record 0's cam is under way: selected with mode 1, the block
  // finds its switch point there (behind the switch-on, so the output does
  // not switch on) and leaves the output as it is.
  move({{2250, 1}});
  EXPECT_EQ(output(), 0u);
  ASSERT_EQ(put(camcon(kSelectMode), 1), 0);
  ASSERT_EQ(put(camcon(kSelectRecord), 0), 0);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 0u);
  EXPECT_EQ(output(), 0u);
  EXPECT_TRUE(move({{2550, 1}}).empty());
  // Inside record 1's cam, mode 2 sets the output at once.
  ASSERT_EQ(put(camcon(kSelectMode), 2), 0);
  ASSERT_EQ(put(camcon(kSelectRecord), 1), 0);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 1u);
  EXPECT_EQ(output(), 1u);

  // Mode 0 holds the selection.
  ASSERT_EQ(put(camcon(kSelectMode), 0), 0);
  ASSERT_EQ(put(camcon(kSelectRecord), 0), 0);
  move({{3999, 1}});
  go(4000);
  EXPECT_EQ(get_u32(camcon(kActiveRecord)), 1u);
}

// Counts above the first allocation, undefined modes, writes while active,
// records without cams, an end below its start, values out of range and an
// exhausted heap: each is refused and the block is as it was.
TEST_F(CamconBlock, RefusedWritesLeaveTheBlockAsItWas) {
  const uint32_t f11 = std::bit_cast<uint32_t>(11.0f);
  const uint32_t fneg = std::bit_cast<uint32_t>(-1.0f);
  // No record has cams yet: neither a start nor a selection.
  expect_refused(kFbTypeCamcon,
                 {{camcon(kMode), 2, drv::kErrCamconPositions, 0},
                  {camcon(kSelectRecord), 0, drv::kErrCamconPositions, 0}});
  {
    const drvtest::HeapExhausted full(*vc);
    expect_refused(kFbTypeCamcon, {{camcon(kMaxCams), 4, drv::kErrNoMemoryFb, 0}});
  }
  ASSERT_NO_FATAL_FAILURE(define(0, {{200, 300}}));
  ASSERT_EQ(put(camcon(kEditRecord), 1), 0);
  ASSERT_EQ(put(camcon(kMaxCams), 3), 0);  // allocated, no cam defined yet
  expect_refused(kFbTypeCamcon,
                 {{camcon(kMode), 3, drv::kErrOutsideRange, 0},
                  {camcon(kMode), 19, drv::kErrOutsideRange, 0},
                  {camcon(kMode), 22, drv::kErrOutsideRange, 0},
                  {camcon(kSelectMode), 3, drv::kErrOutsideRange, 0},
                  {camcon(kSelectMode), 5, drv::kErrOutsideRange, 0},
                  {camcon(kSelectRecord), 1, drv::kErrCamconPositions, 0},
                  {camcon(kSelectRecord), 5, drv::kErrAboveMaxU, 4},
                  {camcon(kEditRecord), 5, drv::kErrAboveMaxU, 4},
                  {camcon(kMaxCams), 4, drv::kErrAboveMaxU, 3},
                  {camcon(kMaxCams), 65, drv::kErrAboveMaxU, 64},
                  {camcon(kMaxCams), 0, drv::kErrBelowMinU, 1},
                  {camcon(kCamIndex), 4, drv::kErrAboveMaxU, 3},
                  {camcon(kCamIndex), 0, drv::kErrBelowMinU, 1},
                  {camcon(kInterval), 0, drv::kErrBelowMinI, 1},
                  {camcon(kInterval), 0x7FFFFFFF, drv::kErrAboveMaxI, 0x7FFFFFFE},
                  {camcon(kDelayOn), f11, drv::kErrAboveMaxFl, std::bit_cast<uint32_t>(10.0f)},
                  {camcon(kT1), fneg, drv::kErrBelowMinFl, 0},
                  {camcon(kHysteresis), fneg, drv::kErrBelowMinFl, 0},
                  {camcon(kCamStart), fneg, drv::kErrBelowMinFl, 0},
                  {camcon(kOutput), 2, drv::kErrAboveMaxU, 1},
                  {camcon(kEvent), var_r4(0), drv::kErrCycRdParId, var_r4(0)}});
  // An end below its start stores nothing.
  ASSERT_EQ(put(camcon(kCamIndex), 2), 0);
  ASSERT_EQ(put_f32(camcon(kCamStart), 500.0f), 0);
  expect_refused(kFbTypeCamcon,
                 {{camcon(kCamEnd), std::bit_cast<uint32_t>(400.0f), drv::kErrCamconPositions, 0}});
  expect_refused(kFbTypeCamcon, {{camcon(kSelectRecord), 1, drv::kErrCamconPositions, 0}});
  expect_r4_parameters_refuse_non_finite(kFbTypeCamcon);

  go(0);
  ASSERT_EQ(put(camcon(kMode), 2), 0);
  expect_refused(kFbTypeCamcon,
                 {{camcon(kMode), 1, drv::kErrFbActive, 0},
                  {camcon(kIn), var_i4(3), drv::kErrFbActive, 0},
                  {camcon(kStartPos), 10, drv::kErrFbActive, 0}});
  expect_switches(move({{400, 1}}), {{200, 1}, {300, 0}}, 1.01);
  // Stopped, the output stays as it is; the block can be started again.
  move({{250, -1}});
  ASSERT_EQ(put(camcon(kMode), 0), 0);
  move({{350, 1}});
  EXPECT_EQ(output(), 1u);
  ASSERT_EQ(put(camcon(kMode), 2), 0);
  step();
  EXPECT_EQ(output(), 0u);
}

// The output can be written; the interval may change while the block runs.
TEST_F(CamconBlock, TheOutputAndTheIntervalCanBeWrittenWhileRunning) {
  ASSERT_NO_FATAL_FAILURE(define(0, {{200, 300}}));
  go(0);
  ASSERT_EQ(put(camcon(kMode), 2), 0);
  move({{100, 1}});
  ASSERT_EQ(put(camcon(kOutput), 1), 0);
  EXPECT_EQ(output(), 1u);
  ASSERT_EQ(put(camcon(kOutput), 0), 0);
  ASSERT_EQ(put_i32(camcon(kInterval), 500), 0);
  expect_switches(move({{1400, 1}}), {{200, 1}, {300, 0}, {700, 1}, {800, 0}, {1200, 1}, {1300, 0}}, 1.01);
}

}  // namespace
