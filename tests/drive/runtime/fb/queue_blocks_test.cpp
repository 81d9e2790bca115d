// The delay and FIFO blocks of a started drive, through their ParIDs: the
// dead time in whole drive cycles, and the queue of positions with its two
// full-queue modes, the entry at a distance, the output writes, a queue that
// was never given a length, and the refusals, each of which leaves the block
// as it was. Positions come from a feeder arith block.
#include "drive/runtime/fb/queue_blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive_heap.h"

namespace {

using drvtest::Pos;
using drv::kFbTypeDelay;
using drv::kFbTypeFifo;

uint16_t delay(unsigned p) { return parid::FctBlkParId(kFbTypeDelay, p, 0); }
uint16_t fifo(unsigned p) { return parid::FctBlkParId(kFbTypeFifo, p, 0); }

enum : unsigned { kDelayIn = 0, kDelayTime = 1, kDelayI4 = 2, kDelayFrac = 3, kDelayR4 = 4 };
enum : unsigned {
  kFifoMode = 0,
  kFifoMaxLength = 1,
  kFifoDistance = 2,
  kFifoIn = 3,
  kFifoInEvent = 4,
  kFifoOutEvent = 5,
  kFifoLength = 6,
  kFifoI4 = 7,
  kFifoR4 = 8,
  kFifo2I4 = 9,
  kFifo2R4 = 10,
};

// ---- delay ----

class DelayBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    const uint16_t input = position_feeder(0);
    ASSERT_EQ(create(delay(0)), 0);
    ASSERT_EQ(put(delay(kDelayIn), input), 0);
  }
  static Pos input_at(int k) { return {1000 + 7 * k, 0.25f}; }
};

struct DelayCase {
  const char* name;
  float time;  // drive cycles
  int cycles;  // the delay it gives
};

class DelayTime : public DelayBlock, public ::testing::WithParamInterface<DelayCase> {};

// The output is the input of n cycles before, the ring's zeros before that.
TEST_P(DelayTime, GivesTheInputOfWholeCyclesBefore) {
  const DelayCase& c = GetParam();
  ASSERT_EQ(put_f32(delay(kDelayTime), c.time * drv::tc_cycle_time), 0);
  EXPECT_EQ(get_f32(delay(kDelayTime)), static_cast<float>(c.cycles) * drv::tc_cycle_time);
  for (int k = 0; k < c.cycles + 4; ++k) {
    feed_position(0, input_at(k).i, input_at(k).f);
    step();
    const Pos expected = k >= c.cycles ? input_at(k - c.cycles) : Pos{0, 0.0f};
    EXPECT_EQ(get_pos(delay(kDelayI4)), expected) << "cycle " << k;
    EXPECT_EQ(get_f32(delay(kDelayR4)), static_cast<float>(expected.i) + expected.f) << "cycle " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayTime,
                         ::testing::Values(DelayCase{"none", 0.0f, 0}, DelayCase{"rounded_down", 2.4f, 2},
                                           DelayCase{"rounded_up", 2.6f, 3}, DelayCase{"longest", 150.0f, 150}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DelayBlock, ATimeOutsideTheRingIsRefused) {
  ASSERT_EQ(put_f32(delay(kDelayTime), 2.0f * drv::tc_cycle_time), 0);
  const std::vector<uint32_t> before = snapshot(kFbTypeDelay);
  drvtest::Answer a = write(delay(kDelayTime), drvtest::f32le(200.0f * drv::tc_cycle_time));
  EXPECT_EQ(a.error(), drv::kErrAboveMaxFl);
  EXPECT_EQ(a.info(), std::bit_cast<uint32_t>(150.0f * drv::tc_cycle_time));
  a = write(delay(kDelayTime), drvtest::f32le(-drv::tc_cycle_time));
  EXPECT_EQ(a.error(), drv::kErrBelowMinFl);
  EXPECT_EQ(snapshot(kFbTypeDelay), before);
  expect_r4_parameters_refuse_non_finite(kFbTypeDelay);
  for (int k = 0; k < 3; ++k) {
    feed_position(0, input_at(k).i, input_at(k).f);
    step();
  }
  EXPECT_EQ(get_i32(delay(kDelayI4)), input_at(0).i);
}

// ---- fifo ----

class FifoBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    const uint16_t input = position_feeder(0);
    ASSERT_EQ(create(fifo(0)), 0);
    ASSERT_EQ(put(fifo(kFifoIn), input), 0);
    ASSERT_EQ(put(fifo(kFifoInEvent), var_i4(1)), 0);
    ASSERT_EQ(put(fifo(kFifoOutEvent), var_i4(2)), 0);
  }
  void configure(uint16_t max_length, uint16_t distance, uint16_t mode) {
    ASSERT_EQ(put(fifo(kFifoMaxLength), max_length), 0);
    ASSERT_EQ(put(fifo(kFifoDistance), distance), 0);
    ASSERT_EQ(put(fifo(kFifoMode), mode), 0);
  }
  // A rising edge of an event input, then its fall.
  void edge(unsigned variable) {
    ASSERT_EQ(put_i32(var_i4(variable), 1), 0);
    step();
    ASSERT_EQ(put_i32(var_i4(variable), 0), 0);
    step();
  }
  void push(Pos p) {
    feed_position(0, p.i, p.f);
    edge(1);
  }
  void pop() { edge(2); }
  uint32_t length() { return get_u32(fifo(kFifoLength)); }
  Pos value() { return get_pos(fifo(kFifoI4)); }
  Pos value2() { return get_pos(fifo(kFifo2I4)); }
};

constexpr Pos kA{1, 0.5f}, kB{2, 0.25f}, kC{3, 0.75f}, kD{-4, -0.5f}, kE{5, 0.125f};

struct FullCase {
  const char* name;
  uint16_t mode;
  Pos head, second;  // after the three pushes
};

class FifoFull : public FifoBlock, public ::testing::WithParamInterface<FullCase> {};

// Three pushes into a queue of two: mode 2 keeps the first two, mode 3 the
// last two. Popping shows the next head; the last pop keeps the outputs.
TEST_P(FifoFull, KeepsTheFirstOrTheLastEntries) {
  const FullCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(configure(2, 1, c.mode));
  for (const Pos p : {kA, kB, kC}) ASSERT_NO_FATAL_FAILURE(push(p));
  EXPECT_EQ(length(), 2u);
  EXPECT_EQ(value(), c.head);
  EXPECT_EQ(value2(), c.second);
  pop();
  EXPECT_EQ(length(), 1u);
  EXPECT_EQ(value(), c.second);
  EXPECT_EQ(value2(), c.second);
  pop();
  pop();
  EXPECT_EQ(length(), 0u);
  EXPECT_EQ(value(), c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoFull,
                         ::testing::Values(FullCase{"drop_new", 2, kA, kB}, FullCase{"drop_head", 3, kB, kC}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FifoBlock, Value2IsTheEntryAtTheDistanceBehindTheHead) {
  ASSERT_NO_FATAL_FAILURE(configure(4, 2, 3));
  ASSERT_NO_FATAL_FAILURE(push(kA));
  ASSERT_NO_FATAL_FAILURE(push(kB));
  EXPECT_EQ(value2(), (Pos{0, 0.0f}));  // no entry at the distance yet
  ASSERT_NO_FATAL_FAILURE(push(kC));
  ASSERT_NO_FATAL_FAILURE(push(kD));
  EXPECT_EQ(value(), kA);
  EXPECT_EQ(value2(), kC);
  ASSERT_NO_FATAL_FAILURE(push(kE));  // full: A goes
  EXPECT_EQ(length(), 4u);
  EXPECT_EQ(value(), kB);
  EXPECT_EQ(value2(), kD);
  pop();
  EXPECT_EQ(value(), kC);
  EXPECT_EQ(value2(), kE);
  pop();
  EXPECT_EQ(value(), kD);
  EXPECT_EQ(value2(), kE);  // nothing at the distance: kept
  ASSERT_EQ(put(fifo(kFifoDistance), 1), 0);
  EXPECT_EQ(value2(), kE);
  ASSERT_EQ(put(fifo(kFifoDistance), 0), 0);
  EXPECT_EQ(value2(), kD);
  const drvtest::Answer a = write(fifo(kFifoDistance), drvtest::u16le(4));
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(a.info(), 3u);
  EXPECT_EQ(get_u32(fifo(kFifoDistance)), 0u);
}

// An output write replaces its entry in the queue; at distance 0 both
// outputs are the head.
TEST_F(FifoBlock, OutputWritesReplaceTheirEntry) {
  ASSERT_NO_FATAL_FAILURE(configure(3, 0, 2));
  ASSERT_NO_FATAL_FAILURE(push(kA));
  ASSERT_NO_FATAL_FAILURE(push(kB));
  ASSERT_EQ(put_i32(fifo(kFifoI4), 77), 0);
  ASSERT_EQ(put_f32(fifo(kFifo2R4), 0.375f), 0);
  EXPECT_EQ(value(), (Pos{77, 0.375f}));
  EXPECT_EQ(value2(), (Pos{77, 0.375f}));
  ASSERT_EQ(put(fifo(kFifoDistance), 1), 0);
  EXPECT_EQ(value2(), kB);
  ASSERT_EQ(put_i32(fifo(kFifo2I4), 55), 0);
  ASSERT_EQ(put_f32(fifo(kFifoR4), 0.625f), 0);
  EXPECT_EQ(value(), (Pos{77, 0.625f}));
  EXPECT_EQ(value2(), (Pos{55, 0.25f}));
  // The entry written at the distance comes out as the next head.
  pop();
  EXPECT_EQ(value(), (Pos{55, 0.25f}));
  ASSERT_NO_FATAL_FAILURE(push(kC));
  EXPECT_EQ(value2(), kC);
}

// A queue started without a maximum length has no buffer: every push is
// dropped, in both modes, and the outputs stay 0.
TEST_F(FifoBlock, WithoutAMaximumLengthEveryPushIsDropped) {
  for (const uint16_t mode : {3, 2}) {
    ASSERT_EQ(put(fifo(kFifoMode), mode), 0);
    for (const Pos p : {kA, kB, kC}) ASSERT_NO_FATAL_FAILURE(push(p));
    pop();
    EXPECT_EQ(length(), 0u) << mode;
    EXPECT_EQ(value(), (Pos{0, 0.0f})) << mode;
    EXPECT_EQ(value2(), (Pos{0, 0.0f})) << mode;
    ASSERT_EQ(put(fifo(kFifoMode), 0), 0);
  }
  ASSERT_NO_FATAL_FAILURE(configure(2, 0, 3));
  ASSERT_NO_FATAL_FAILURE(push(kA));
  EXPECT_EQ(value(), kA);
}

TEST_F(FifoBlock, RefusedWritesLeaveTheBlockAsItWas) {
  {
    // No memory for the buffer: 1009, and no length.
    const drvtest::HeapExhausted full(*vc);
    expect_refused(kFbTypeFifo, {{fifo(kFifoMaxLength), 4, drv::kErrNoMemoryFb, 0}});
  }
  expect_refused(kFbTypeFifo, {{fifo(kFifoMaxLength), 0, drv::kErrBelowMinU, 1},
              {fifo(kFifoMaxLength), 257, drv::kErrAboveMaxU, 256},
              {fifo(kFifoMode), 4, drv::kErrOutsideRange, 0}});
  ASSERT_EQ(put(fifo(kFifoMaxLength), 4), 0);
  const uint32_t heap = drvtest::heap_used();
  // The buffer holds four entries: the length can go down, not above them.
  ASSERT_EQ(put(fifo(kFifoMaxLength), 2), 0);
  expect_refused(kFbTypeFifo, {{fifo(kFifoMaxLength), 5, drv::kErrAboveMaxU, 4}});
  ASSERT_EQ(put(fifo(kFifoMaxLength), 4), 0);
  EXPECT_EQ(drvtest::heap_used(), heap);
  ASSERT_EQ(put(fifo(kFifoMode), 2), 0);
  expect_refused(kFbTypeFifo, {{fifo(kFifoMaxLength), 2, drv::kErrFbActive, 0}});
  for (const Pos p : {kA, kB, kC, kD, kE}) ASSERT_NO_FATAL_FAILURE(push(p));
  EXPECT_EQ(length(), 4u);
  EXPECT_EQ(value(), kA);
  expect_r4_parameters_refuse_non_finite(kFbTypeFifo);
}

}  // namespace
