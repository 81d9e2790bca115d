// The latch block of a started drive, through its ParIDs: the event types
// on one pulse train, the window borders, the window grid with and without
// following the latches, missed windows, the first-position window, the
// status and its counter, the delay correction in 64 bits, time-stamped
// trigger edges, the reference-pulse correction with its u8 event read at
// its width, and the refusals, each of which leaves the block as it was.
#include "drive/runtime/fb/latch_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/control/encoder/encoder.h"
#include "drive/motion/act_pos.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/fb/fctblk.h"

namespace {

using drv::kFbTypeLatch;

uint16_t latch(unsigned p) { return parid::FctBlkParId(kFbTypeLatch, p, 0); }

enum : unsigned {
  kMode = 0,
  kIn = 1,
  kEvent = 2,
  kEventType = 3,
  kMinWidth = 4,
  kMaxWidth = 5,
  kWindow = 6,
  kWindowPos = 7,
  kInterval = 8,
  kElongation = 9,
  kDelay = 10,
  kSignalWidth = 11,
  kResult = 12,
  kDifference = 13,
  kStatus = 14,
  kErrorCounter = 15,
  kWindow1 = 16,
  kWindow2 = 17,
  kStatusCounter = 18,
};

class LatchBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_i4(0)), 0);
    ASSERT_EQ(create(latch(0)), 0);
    ASSERT_EQ(put(latch(kIn), var_i4(0)), 0);
    ASSERT_EQ(put(latch(kEvent), var_i4(1)), 0);
  }
  // Input and event for the next cycle.
  void set(int32_t x, int32_t ev) {
    ASSERT_EQ(put_i32(var_i4(0), x), 0);
    ASSERT_EQ(put_i32(var_i4(1), ev), 0);
  }
  // One cycle with input x and event ev: the status.
  uint32_t at(int32_t x, int32_t ev) {
    set(x, ev);
    step();
    return get_u32(latch(kStatus));
  }
  // A rising edge at x (the event low first, at the same input).
  uint32_t latch_at(int32_t x) {
    at(x, 0);
    return at(x, 1);
  }
  void on(uint32_t mode) { ASSERT_EQ(put(latch(kMode), mode), 0); }
  int32_t result() { return get_i32(latch(kResult)); }
};

// ---- event types ----

struct TypeCase {
  const char* name;
  uint8_t type;
  std::map<size_t, int32_t> results;  // cycle -> result
};

class LatchEventTypes : public LatchBlock, public ::testing::WithParamInterface<TypeCase> {};

// The input rises by 10 per cycle from 0; the event is active at the
// switch-on (input -10) and then: low at 10, high 30..40, low 50, high 70,
// low 80, high from 100 on. Widths 15..25; no window.
TEST_P(LatchEventTypes, LatchAtTheEdgesTheTypeSays) {
  const std::vector<int32_t> events = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1};
  ASSERT_EQ(put(latch(kEventType), GetParam().type), 0);
  ASSERT_EQ(put_i32(latch(kMinWidth), 15), 0);
  ASSERT_EQ(put_i32(latch(kMaxWidth), 25), 0);
  set(-10, 1);
  step();
  on(4);
  std::map<size_t, int32_t> got;
  for (size_t k = 0; k < events.size(); ++k) {
    if (at(static_cast<int32_t>(10 * k), events[k]) != 0) got[k] = result();
  }
  EXPECT_EQ(got, GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatchEventTypes,
    ::testing::Values(TypeCase{"rising", 0, {{3, 30}, {7, 70}, {10, 100}}},
                      TypeCase{"falling", 1, {{1, 10}, {5, 50}, {8, 80}}},
                      TypeCase{"rising_in_width", 2, {{1, -10}, {5, 30}}},
                      TypeCase{"falling_in_width", 3, {{1, 10}, {5, 50}}},
                      TypeCase{"rising_after_distance", 4, {{5, 30}, {12, 100}}},
                      TypeCase{"middle_in_width", 5, {{1, 0}, {5, 40}}},
                      // 16 added: the falling edge before the first rising
                      // one does not count.
                      TypeCase{"rising_in_width_after_rising", 18, {{5, 30}}},
                      TypeCase{"falling_in_width_after_rising", 19, {{5, 50}}},
                      // Active at the switch-on: the distance counts from there.
                      TypeCase{"rising_after_distance_after_rising", 20, {{1, -10}, {5, 30}, {12, 100}}},
                      TypeCase{"middle_in_width_after_rising", 21, {{5, 40}}}),
    [](const auto& row) { return std::string(row.param.name); });

// An odd width is halved toward the rising-edge value, in both directions.
TEST_F(LatchBlock, TheMiddleIsHalvedTowardTheRisingEdge) {
  ASSERT_EQ(put(latch(kEventType), 5), 0);
  ASSERT_EQ(put_i32(latch(kMaxWidth), 100), 0);
  set(0, 0);
  step();
  on(4);
  latch_at(30);
  EXPECT_EQ(at(51, 0), 1u);
  EXPECT_EQ(result(), 40);
  EXPECT_EQ(get_i32(latch(kSignalWidth)), 21);
  latch_at(30);
  EXPECT_EQ(at(9, 0), 1u);
  EXPECT_EQ(result(), 20);
  EXPECT_EQ(get_i32(latch(kSignalWidth)), 21);
}

// ---- windows ----

struct BorderCase {
  int32_t v;
  bool accepted;
};

class LatchWindowBorders : public LatchBlock, public ::testing::WithParamInterface<BorderCase> {};

// Window position 1000, 50 before it and 30 after it: both borders belong
// to the window.
TEST_P(LatchWindowBorders, TheBordersAreInside) {
  ASSERT_EQ(put_i32(latch(kWindowPos), 1000), 0);
  ASSERT_EQ(put_i32(latch(kWindow1), 50), 0);
  ASSERT_EQ(put_i32(latch(kWindow2), 30), 0);
  set(0, 0);
  step();
  on(2);
  latch_at(GetParam().v);
  const bool latched = result() == GetParam().v && get_u32(latch(kErrorCounter)) == 0;
  EXPECT_EQ(latched, GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(get_i32(latch(kDifference)), 1000 - GetParam().v);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LatchWindowBorders,
                         ::testing::Values(BorderCase{950, true}, BorderCase{949, false}, BorderCase{1030, true},
                                           BorderCase{1031, false}));

struct GridCase {
  const char* name;
  uint16_t mode;
  std::vector<int32_t> positions;    // window position after each latch
  std::vector<int32_t> differences;  // window position minus result
};

class LatchGrid : public LatchBlock, public ::testing::WithParamInterface<GridCase> {};

// Window 20 at 1000, interval 100, elongation 5, latches at 1003, 1108
// and 1212: with bit 0 the next window lies one step behind the latch,
// with bit 1 one step behind the last window.
TEST_P(LatchGrid, TheWindowMovesAsTheModeSays) {
  ASSERT_EQ(put_i32(latch(kWindowPos), 1000), 0);
  ASSERT_EQ(put_i32(latch(kWindow), 20), 0);
  EXPECT_EQ(get_i32(latch(kWindow1)), 20);
  EXPECT_EQ(get_i32(latch(kWindow2)), 20);
  ASSERT_EQ(put_i32(latch(kInterval), 100), 0);
  ASSERT_EQ(put_i32(latch(kElongation), 5), 0);
  set(990, 0);
  step();
  on(GetParam().mode);
  const std::vector<int32_t> latches = {1003, 1108, 1212};
  for (size_t k = 0; k < latches.size(); ++k) {
    EXPECT_EQ(latch_at(latches[k]), 1u) << k;
    EXPECT_EQ(result(), latches[k]);
    EXPECT_EQ(get_i32(latch(kWindowPos)), GetParam().positions[k]) << k;
    EXPECT_EQ(get_i32(latch(kDifference)), GetParam().differences[k]) << k;
  }
  EXPECT_EQ(get_u32(latch(kErrorCounter)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LatchGrid,
                         ::testing::Values(GridCase{"follows_latches", 1, {1108, 1213, 1317}, {-3, 0, 1}},
                                           GridCase{"fixed_grid", 2, {1105, 1210, 1315}, {-3, -3, -2}}),
                         [](const auto& row) { return std::string(row.param.name); });

struct MissCase {
  const char* name;
  uint16_t mode;
  int32_t result;  // after the miss, with 77 preset
  uint32_t status;
  uint32_t status_counter;
};

class LatchMissedWindow : public LatchBlock, public ::testing::WithParamInterface<MissCase> {};

// Window 20 at 1000, interval 100, elongation 5: the input passes 1020
// without a latch. The window moves by the interval only; a latch then
// adds the elongation.
TEST_P(LatchMissedWindow, MovesTheWindowByTheIntervalOnly) {
  ASSERT_EQ(put_i32(latch(kWindowPos), 1000), 0);
  ASSERT_EQ(put_i32(latch(kWindow), 20), 0);
  ASSERT_EQ(put_i32(latch(kInterval), 100), 0);
  ASSERT_EQ(put_i32(latch(kElongation), 5), 0);
  ASSERT_EQ(put_i32(latch(kResult), 77), 0);
  set(1000, 0);
  step();
  on(GetParam().mode);
  EXPECT_EQ(at(1020, 0), 0u);
  EXPECT_EQ(at(1021, 0), GetParam().status);
  EXPECT_EQ(result(), GetParam().result);
  EXPECT_EQ(get_i32(latch(kWindowPos)), 1100);
  EXPECT_EQ(get_i32(latch(kDifference)), 0);
  EXPECT_EQ(get_u32(latch(kErrorCounter)), 1u);
  EXPECT_EQ(get_u32(latch(kStatusCounter)), GetParam().status_counter);
  EXPECT_EQ(latch_at(1103), 1u);
  EXPECT_EQ(get_i32(latch(kWindowPos)), 1205);
}

INSTANTIATE_TEST_SUITE_P(Cases, LatchMissedWindow,
                         ::testing::Values(MissCase{"substitute", 2, 1000, 1, 1},
                                           MissCase{"keeps_result", 0x12, 77, 1, 1},
                                           MissCase{"no_status", 0x22, 1000, 0, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// Bit 6: the first latch needs no window and places it; the window is
// inactive until then. With bit 2 every later latch is taken.
TEST_F(LatchBlock, TheFirstLatchPlacesTheWindow) {
  ASSERT_EQ(put_i32(latch(kWindow), 20), 0);
  ASSERT_EQ(put_i32(latch(kInterval), 100), 0);
  set(0, 0);
  step();
  on(0x41);
  EXPECT_EQ(at(3000, 0), 0u);  // no window to miss yet
  EXPECT_EQ(latch_at(5000), 1u);
  EXPECT_EQ(get_i32(latch(kDifference)), 0);
  EXPECT_EQ(get_i32(latch(kWindowPos)), 5100);
  // Passing 5120 misses the window at 5100; the latch at 5150 lies before
  // the next one and is ignored.
  EXPECT_EQ(latch_at(5150), 0u);
  EXPECT_EQ(get_u32(latch(kErrorCounter)), 1u);
  EXPECT_EQ(get_i32(latch(kWindowPos)), 5200);

  ASSERT_EQ(put(latch(kMode), 0), 0);
  on(0x44);
  EXPECT_EQ(latch_at(7000), 1u);
  EXPECT_EQ(get_i32(latch(kWindowPos)), 7000);
  EXPECT_EQ(latch_at(-5), 1u);
  EXPECT_EQ(result(), -5);
  EXPECT_EQ(get_i32(latch(kDifference)), 7005);
}

// The status is 1 in the cycle of a result only; the counter wraps.
TEST_F(LatchBlock, TheStatusLastsOneCycleAndTheCounterWraps) {
  set(0, 0);
  step();
  on(4);
  ASSERT_EQ(put(latch(kStatusCounter), 254), 0);
  EXPECT_EQ(latch_at(10), 1u);
  EXPECT_EQ(at(10, 1), 0u);
  EXPECT_EQ(get_u32(latch(kStatusCounter)), 255u);
  EXPECT_EQ(latch_at(20), 1u);
  EXPECT_EQ(get_u32(latch(kStatusCounter)), 0u);
  EXPECT_EQ(at(20, 1), 0u);
  // Off, the status is 0 at once.
  EXPECT_EQ(latch_at(30), 1u);
  ASSERT_EQ(put(latch(kMode), 0), 0);
  EXPECT_EQ(get_u32(latch(kStatus)), 0u);
}

// ---- the edge value ----

struct DelayCase {
  const char* name;
  int32_t prev, x;
  int32_t delay;  // µs
  int32_t value;
};

class LatchDelay : public LatchBlock, public ::testing::WithParamInterface<DelayCase> {};

// The edge value x + trunc(t_d x (x - x') / 400 µs), the product in 64 bits
// and the sum wrapping.
TEST_P(LatchDelay, CorrectsTheEdgeValue) {
  ASSERT_EQ(put_i32(latch(kDelay), GetParam().delay), 0);
  set(GetParam().prev, 0);
  step();
  on(4);
  EXPECT_EQ(at(GetParam().x, 1), 1u);
  EXPECT_EQ(result(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatchDelay,
    ::testing::Values(DelayCase{"ahead", 90, 100, 800, 120}, DelayCase{"behind", 90, 100, -20000, -400},
                      DelayCase{"truncated", 0, 7, 100, 8},  // 7 + 1.75
                      DelayCase{"truncated_negative", 0, -7, 100, -8},
                      DelayCase{"wide_product", 0, 1000000, 20000, 51000000},
                      DelayCase{"wraps", 2147483000, 2147483647, 20000, -2147451299}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- time stamps ----

// Trigger 1 forced between two cycles: the edges carry the time of the
// cycle before, and the latch goes back to the input at that time.
TEST_F(LatchBlock, TriggerEdgesAreLatchedAtTheirTimeStamps) {
  namespace id = parid::id;
  ASSERT_EQ(put(latch(kEvent), id::din_status_trigger1), 0);
  ASSERT_EQ(put(latch(kEventType), 1), 0);
  ASSERT_EQ(put(id::din_force_enable_bits, drv::kDinTrigger1), 0);
  auto run = [this](int32_t x) {
    config->system_time_us += 400;
    set(x, 0);
    step();
  };
  run(0);
  on(4);
  run(400);
  run(800);
  // A pulse between the cycles at 1200 µs (input 800) and 1600 µs (input
  // 1200): both edges carry the stamp 1200, the rising one is taken first.
  ASSERT_EQ(put(id::din_force_function, drv::kDinTrigger1), 0);
  ASSERT_EQ(put(id::din_force_function, 0), 0);
  run(1200);
  EXPECT_EQ(get_u32(latch(kStatus)), 1u);
  EXPECT_EQ(result(), 800);
  EXPECT_EQ(get_i32(latch(kSignalWidth)), 0);
  // Type 0: the rising edge's stamp.
  ASSERT_EQ(put(latch(kMode), 0), 0);
  ASSERT_EQ(put(latch(kEventType), 0), 0);
  on(4);
  run(1600);
  ASSERT_EQ(put(id::din_force_function, drv::kDinTrigger1), 0);
  run(2000);
  EXPECT_EQ(result(), 1600);
}

// ---- reference pulse ----

// Event 369 with input 91: the latch takes the position of the mark. The
// state is a byte, read as a byte whatever its neighbours hold.
TEST_F(LatchBlock, TheReferencePulseGivesThePositionOfTheMark) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "only the simulation build starts its axes in PLC simulation";
  namespace id = parid::id;
  drv::EncoderInterface* enc = nullptr;
  ASSERT_EQ(drv::get_encoder_ptr(&enc, id::enc1_act_pos), 1);
  enc->unused_ref[0] = 0xFF;
  ASSERT_EQ(put(latch(kIn), id::enc1_act_pos), 0);
  ASSERT_EQ(put(latch(kEvent), id::enc1_inc_ref_pulse_state), 0);
  step();
  on(4);
  step(3);
  EXPECT_EQ(get_u32(latch(kStatusCounter)), 0u);
  // The drive runs PLC-simulated, without the encoder's input step: the
  // test gives the mark as that step would.
  ASSERT_NE(axis->sched.plc_simulation, 0);
  enc->mark_raw = enc->raw_prev - 1000000;
  enc->ref_state = 1;
  step();
  EXPECT_EQ(get_u32(latch(kStatus)), 1u);
  const int32_t mark = drv::i32_wrap_sub(enc->act_int, drv::encod_ref_delta_pos(enc).integer);
  EXPECT_NE(mark, enc->act_int);
  EXPECT_EQ(result(), mark);
}

// ---- refusals ----

TEST_F(LatchBlock, RefusedWritesLeaveTheBlockAsItWas) {
  expect_refused(kFbTypeLatch,
                 {{latch(kMode), 3, drv::kErrOutsideRange, 0},
                  {latch(kMode), 8 | 1, drv::kErrOutsideRange, 0},
                  {latch(kMode), 0x80 | 1, drv::kErrOutsideRange, 0},
                  {latch(kMode), 0x14, drv::kErrOutsideRange, 0},
                  {latch(kMode), 0x24, drv::kErrOutsideRange, 0},
                  {latch(kEventType), 6, drv::kErrOutsideRange, 0},
                  {latch(kEventType), 16, drv::kErrOutsideRange, 0},
                  {latch(kEventType), 17, drv::kErrOutsideRange, 0},
                  {latch(kEventType), 22, drv::kErrOutsideRange, 0},
                  {latch(kMinWidth), 0xFFFFFFFFu, drv::kErrBelowMinI, 0},
                  {latch(kWindow), 0xFFFFFFFFu, drv::kErrBelowMinI, 0},
                  {latch(kWindow2), 0x80000000u, drv::kErrBelowMinI, 0},
                  {latch(kDelay), 20001, drv::kErrAboveMaxI, 20000},
                  {latch(kDelay), static_cast<uint32_t>(-20001), drv::kErrBelowMinI, static_cast<uint32_t>(-20000)},
                  {latch(kIn), var_r4(0), drv::kErrCycRdParId, var_r4(0)},
                  {latch(kEvent), var_r4(0), drv::kErrCycRdParId, var_r4(0)}});
  set(0, 0);
  step();
  on(4);
  expect_refused(kFbTypeLatch,
                 {{latch(kMode), 2, drv::kErrFbActive, 0},
                  {latch(kIn), var_i4(2), drv::kErrFbActive, 0},
                  {latch(kEvent), var_i4(2), drv::kErrFbActive, 0}});
  EXPECT_EQ(latch_at(10), 1u);
  EXPECT_EQ(result(), 10);
}

}  // namespace
