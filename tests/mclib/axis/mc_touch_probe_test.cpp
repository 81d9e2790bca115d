// MC_TouchProbe and MC_AbortTrigger on the block bench: the latch block's
// list at the first start and at a restart, the read channel of its result,
// the latch in user units, the window (also across the period end), the
// TriggerInput checks, the trigger slot taken over by MC_AbortTrigger or by
// another probe, and bad inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_jog.h"
#include "mc_power.h"
#include "mc_touch_probe.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The parameters of the first latch block of the upper bank (slot 7).
constexpr uint16_t latch(uint8_t p) { return static_cast<uint16_t>(0x9E00 + 8 * p + 7); }
constexpr uint16_t kCreate = 777;
constexpr uint32_t kAxActPosition = 1104;

uint16_t entry_u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }

class TouchProbeTest : public ::testing::Test {
 protected:
  explicit TouchProbeTest(const BenchOptions& o = {}) : b_(o) {
    fixtures::plk_telegram_up(b_, entry_);
    // The trigger slots as the drive channel's set-up leaves them: free.
    for (auto& t : mod()->trigger_slots) t[mc::mcTRIGGER_OWNER] = mc::mcTRIGGER_FREE;
    power_.Axis = b_.real();
    power_.Enable = 1;
    MC_Power(&power_);
    EXPECT_EQ(power_.Status, 1);
    b_.clear_actions();
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  mc::McMod* mod() { return obj()->mc_mod; }
  uint8_t slot_owner(uint8_t probe) { return mod()->trigger_slots[probe - 1][mc::mcTRIGGER_OWNER]; }
  void actual_position(int32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + kAxActPosition, &v, sizeof v);
  }
  std::vector<BenchAction> latch_lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  void drive_echoes() {
    mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 16);
  }
  // The drive's latch result as the cyclic read shows it.
  void result(const MC_TouchProbe_typ& p, int32_t v) {
    std::memcpy(&mod()->read_image[p.ImageOffset], &v, sizeof v);
  }
  MC_TouchProbe_typ probe(uint8_t id = 1) {
    MC_TouchProbe_typ p{};
    p.Axis = b_.real();
    p.TriggerInput = {20, 0, 11, id};
    return p;
  }
  // Execute, the latch list and the read channel: the probe waits for a
  // latch with the preset still in the image.
  void arm(MC_TouchProbe_typ& p) {
    p.Execute = 1;
    MC_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcTP_WAIT_LIST) << p.ErrorID;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    MC_TouchProbe(&p);
    if (p.State == mc::mcCYC_STEP_READ_WAIT_LIST) {
      b_.complete_list(b_.real(), ListOutcome::kDone);  // the read layout
      MC_TouchProbe(&p);
    }
    result(p, p.LastRaw);  // the drive took the preset and sends it
    drive_echoes();
    MC_TouchProbe(&p);
    MC_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcTP_WAIT_LATCH) << p.ErrorID;
    EXPECT_EQ(p.Busy, 1);
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  MC_Power_typ power_{};
};

TEST_F(TouchProbeTest, TheFirstStartCreatesTheLatchBlockAndALatchEndsTheCommand) {
  actual_position(5000);
  MC_TouchProbe_typ p = probe(3);
  p.TriggerInput = {22, 1, 10, 3};
  arm(p);
  const std::vector<BenchAction> lists = latch_lists();
  ASSERT_EQ(lists.size(), 1u);
  const BenchAction& l = lists[0];
  EXPECT_EQ(l.fb, mc::mcFB_TOUCH_PROBE);
  EXPECT_EQ(l.format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(l.flags, mc::mcPARLIST_TAIL);
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{kCreate, latch(1), latch(2), latch(3), latch(12),
                                               latch(0)}));
  EXPECT_EQ(entry_u16(l.entries[0]), latch(0));
  EXPECT_EQ(entry_u16(l.entries[1]), 113);  // the set position
  EXPECT_EQ(entry_u16(l.entries[2]), 464);  // trigger input 2
  EXPECT_EQ(l.entries[3].value[0], 1);
  EXPECT_EQ(entry_i32(l.entries[4]), static_cast<int32_t>(5000u - 0x7FFFFFFFu));
  EXPECT_EQ(entry_u16(l.entries[5]), 4);
  // The read channel carries the latch result.
  std::vector<uint16_t> layout;
  for (const BenchAction& a : b_.actions(567, 512)) {
    for (const ParListEntry& x : a.entries) {
      if (x.par_id == 236) layout.push_back(entry_u16(x));
    }
  }
  EXPECT_EQ(layout, std::vector<uint16_t>{latch(12)});
  EXPECT_NE(p.OwnerTag, 0);
  EXPECT_EQ(slot_owner(3), p.OwnerTag);

  result(p, 777);
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_FLOAT_EQ(p.RecordedPosition, 777.0f);
  EXPECT_EQ(slot_owner(3), mc::mcTRIGGER_FREE);  // the slot is given back
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Done, 1);  // held while Execute is TRUE
  p.Execute = 0;
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.State, mc::mcTP_IDLE);
}

TEST_F(TouchProbeTest, ARestartWithTheSameTriggerInputSendsOnlyThePresetAndWaitsForFreshData) {
  MC_TouchProbe_typ p = probe();
  arm(p);
  result(p, 100);
  MC_TouchProbe(&p);
  ASSERT_EQ(p.Done, 1);
  p.Execute = 0;
  MC_TouchProbe(&p);
  b_.clear_actions();

  actual_position(-20);
  p.Execute = 1;
  MC_TouchProbe(&p);
  ASSERT_EQ(p.State, mc::mcTP_WAIT_LIST);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_TouchProbe(&p);
  const std::vector<BenchAction> lists = latch_lists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(par_ids(lists[0]), std::vector<uint16_t>{latch(12)});
  EXPECT_TRUE(b_.actions(567, 512).empty());  // the read channel is there already
  // The image still shows the old latch: no new latch until the data are fresh.
  EXPECT_EQ(p.State, mc::mcTP_FRESH);
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Done, 0);
  result(p, p.LastRaw);
  drive_echoes();
  MC_TouchProbe(&p);
  EXPECT_EQ(p.State, mc::mcTP_WAIT_LATCH);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.Busy, 1);
}

TEST_F(TouchProbeTest, BadTriggerInputsAndAChangedProbeIdAreRefused) {
  struct Row {
    McTriggerInput in;
  } rows[] = {{{20, 0, 11, 0}}, {{20, 0, 11, 9}}, {{21, 0, 11, 1}},
              {{20, 2, 11, 1}}, {{20, 0, 12, 1}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.in.TriggerSource) << "/" << int(r.in.Edge) << "/"
                                    << int(r.in.PositionSource) << "/" << int(r.in.ProbeID));
    MC_TouchProbe_typ p = probe();
    p.TriggerInput = r.in;
    p.Execute = 1;
    MC_TouchProbe(&p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, mc::mcERR_TRIGGER_INPUT);
    EXPECT_EQ(p.Busy, 0);
    p.Execute = 0;
    MC_TouchProbe(&p);
    EXPECT_EQ(p.Error, 0);
  }
  EXPECT_TRUE(latch_lists().empty());

  // Started with ProbeID 3, restarted with 4.
  MC_TouchProbe_typ p = probe(3);
  arm(p);
  result(p, 10);
  MC_TouchProbe(&p);
  ASSERT_EQ(p.Done, 1);
  p.Execute = 0;
  MC_TouchProbe(&p);
  p.TriggerInput.ProbeID = 4;
  p.Execute = 1;
  MC_TouchProbe(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_TRIGGER_INPUT);
}

TEST_F(TouchProbeTest, NonFiniteWindowBoundsAreRefusedWithOrWithoutWindow) {
  for (const uint8_t window_only : {0, 1}) {
    for (const float bad : {kNaN, kInf, -kInf}) {
      for (const bool first : {true, false}) {
        MC_TouchProbe_typ p = probe();
        p.WindowOnly = window_only;
        (first ? p.FirstPosition : p.LastPosition) = bad;
        p.Execute = 1;
        MC_TouchProbe(&p);
        EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT);
        EXPECT_EQ(slot_owner(1), mc::mcTRIGGER_FREE);
      }
    }
  }
  EXPECT_TRUE(latch_lists().empty());
}

class TouchProbeUnits : public TouchProbeTest {
 protected:
  TouchProbeUnits() : TouchProbeTest(BenchOptions{.period = 0, .factor = 1000}) {}
};

TEST_F(TouchProbeUnits, TheLatchIsReportedInUserUnits) {
  MC_TouchProbe_typ p = probe();
  arm(p);
  result(p, 12345);
  MC_TouchProbe(&p);
  ASSERT_EQ(p.Done, 1);
  EXPECT_FLOAT_EQ(p.RecordedPosition, 12.345f);
  EXPECT_EQ(p.LatchedUnits, 12345);
}

class TouchProbeWindow : public TouchProbeTest {
 protected:
  TouchProbeWindow() : TouchProbeTest(BenchOptions{.period = 360, .factor = 1}) {}
};

TEST_F(TouchProbeWindow, AWindowAcrossThePeriodEndIgnoresLatchesOutsideIt) {
  obj()->modulo.act_period_offset = 720;
  struct Row {
    std::vector<int32_t> latches;  // raw, in the period from 720
    float recorded;
  } rows[] = {{{720 + 100, 720 + 355}, 355.0f},
              {{720 + 100, 720 + 200, 720 + 5}, 5.0f},
              // Latched before the period moved on: within its period.
              {{720 + 300, 720 - 5}, 355.0f}};
  for (const Row& r : rows) {
    MC_TouchProbe_typ p = probe();
    p.FirstPosition = 350.0f;
    p.LastPosition = 10.0f;
    p.WindowOnly = 1;
    arm(p);
    for (size_t i = 0; i < r.latches.size(); ++i) {
      result(p, r.latches[i]);
      MC_TouchProbe(&p);
      EXPECT_EQ(p.Done, i + 1 == r.latches.size() ? 1 : 0) << i;
    }
    EXPECT_FLOAT_EQ(p.RecordedPosition, r.recorded);
    p.Execute = 0;
    MC_TouchProbe(&p);
  }
  // A bound outside the period is refused.
  MC_TouchProbe_typ p = probe();
  p.FirstPosition = 350.0f;
  p.LastPosition = 360.0f;
  p.WindowOnly = 1;
  p.Execute = 1;
  MC_TouchProbe(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PROBE_WINDOW);
}

TEST_F(TouchProbeTest, AbortTriggerFreesTheSlotAndTheProbeReportsCommandAborted) {
  MC_TouchProbe_typ p = probe(2);
  arm(p);
  MC_AbortTrigger_typ a{};
  a.Axis = b_.real();
  a.TriggerInput = p.TriggerInput;
  a.Execute = 1;
  MC_AbortTrigger(&a);
  EXPECT_EQ(a.Done, 1);
  EXPECT_EQ(a.Error, 0);
  EXPECT_EQ(slot_owner(2), mc::mcTRIGGER_FREE);
  MC_TouchProbe(&p);
  EXPECT_EQ(p.CommandAborted, 1);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.Error, 0);
  a.Execute = 0;
  MC_AbortTrigger(&a);
  EXPECT_EQ(a.Done, 0);

  // Once the probe has finished the slot is free: the abort fails.
  p.Execute = 0;
  MC_TouchProbe(&p);
  arm(p);
  result(p, 42);
  MC_TouchProbe(&p);
  ASSERT_EQ(p.Done, 1);
  a.Execute = 1;
  MC_AbortTrigger(&a);
  EXPECT_EQ(a.Error, 1);
  EXPECT_EQ(a.ErrorID, mc::mcERR_PROBE_NOT_ENABLED);
  a.Execute = 0;
  MC_AbortTrigger(&a);
  EXPECT_EQ(a.Error, 0);
  a.TriggerInput.ProbeID = 9;
  a.Execute = 1;
  MC_AbortTrigger(&a);
  EXPECT_EQ(a.ErrorID, mc::mcERR_TRIGGER_INPUT);
}

TEST_F(TouchProbeTest, AnotherProbeOnTheSameSlotTakesItOver) {
  MC_TouchProbe_typ first = probe(5);
  arm(first);
  MC_TouchProbe_typ second = probe(5);
  second.Execute = 1;
  MC_TouchProbe(&second);
  EXPECT_EQ(second.Busy, 1);
  MC_TouchProbe(&first);
  EXPECT_EQ(first.CommandAborted, 1);
  EXPECT_EQ(first.Busy, 0);
  // The second takes the slot's latch block over with a tag of its own and
  // configures it again.
  const std::vector<BenchAction> lists = latch_lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(par_ids(lists[1]), (std::vector<uint16_t>{latch(0), latch(1), latch(2), latch(3),
                                                      latch(12), latch(0)}));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_TouchProbe(&second);
  EXPECT_NE(second.OwnerTag, first.OwnerTag);
  EXPECT_EQ(slot_owner(5), second.OwnerTag);
}

TEST_F(TouchProbeTest, AFailedListFreesTheSlot) {
  MC_TouchProbe_typ p = probe(4);
  p.Execute = 1;
  MC_TouchProbe(&p);
  ASSERT_EQ(p.State, mc::mcTP_WAIT_LIST);
  b_.complete_list(b_.real(), ListOutcome::kError);
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(slot_owner(4), mc::mcTRIGGER_FREE);
  p.Execute = 0;
  MC_TouchProbe(&p);
  EXPECT_EQ(p.Error, 0);
  EXPECT_EQ(p.ErrorID, 0);
}

// ---- MC_ZK_TouchProbe ----

constexpr uint16_t bit(uint8_t p) { return static_cast<uint16_t>(0xAA00 + 8 * p + 7); }
constexpr uint16_t kTrigger1Status = 463;
constexpr uint16_t kActualPosition = 111;

class ZkTouchProbeTest : public TouchProbeTest {
 protected:
  ZkTouchProbeTest() { b_.describe(kActualPosition, 4, 4); }
  MC_ZK_TouchProbe_typ probe(float period = 1000.0f) {
    MC_ZK_TouchProbe_typ p{};
    p.Axis = b_.real();
    p.TriggerParID = kTrigger1Status;
    p.PositionParID = kActualPosition;
    p.Period = period;
    return p;
  }
  void word(const MC_ZK_TouchProbe_typ& p, uint8_t events, uint8_t latches) {
    const uint16_t w = static_cast<uint16_t>(events | latches << 8);
    std::memcpy(&mod()->read_image[p.ImageOffset], &w, sizeof w);
  }
  // Enable, the blocks' list, the read channel, the position read (the
  // axis at `source`) and the start list: the probe runs.
  void run(MC_ZK_TouchProbe_typ& p, int32_t source) {
    p.Enable = 1;
    MC_ZK_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcZTP_LIST_WAIT) << p.ErrorID;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    MC_ZK_TouchProbe(&p);
    if (p.State == mc::mcCYC_STEP_READ_WAIT_LIST) {
      b_.complete_list(b_.real(), ListOutcome::kDone);
      MC_ZK_TouchProbe(&p);
    }
    word(p, 0, 0);
    drive_echoes();
    MC_ZK_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcZTP_READ_WAIT) << p.ErrorID;
    b_.answer_read(b_.real(), source);
    MC_ZK_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcZTP_LIST_WAIT) << p.ErrorID;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    MC_ZK_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcZTP_RUNNING) << p.ErrorID;
    EXPECT_EQ(p.Valid, 1);
  }
  // The drive latched `value`: the counter word moves on and the block
  // reads the latched values.
  void latch_at(MC_ZK_TouchProbe_typ& p, int32_t value, uint8_t events) {
    word(p, events, static_cast<uint8_t>(p.LatchCount + 1));
    MC_ZK_TouchProbe(&p);
    ASSERT_EQ(p.State, mc::mcZTP_LIST_WAIT);
    const int32_t second = value / 2;
    b_.answer_list_read(b_.real(), latch(12), &value, 4);
    b_.answer_list_read(b_.real(), latch(13), &second, 4);
    b_.complete_list(b_.real(), ListOutcome::kDone);
    MC_ZK_TouchProbe(&p);
  }
};

TEST_F(ZkTouchProbeTest, MarksAreReportedWithinTheirPeriodAndThePeriodBaseMovesOn) {
  MC_ZK_TouchProbe_typ p = probe();
  p.ExpectedPosition = 10.0f;
  p.WindowOffset = 100.0f;
  ASSERT_NO_FATAL_FAILURE(run(p, 640));
  EXPECT_EQ(p.PeriodBase, 0);
  const std::vector<BenchAction> lists = latch_lists();
  ASSERT_EQ(lists.size(), 2u);
  // The set-up: both blocks created, the latch block off, its counters and
  // result cleared, the period window; the bit block packs the counters.
  const BenchAction& set_up = lists[0];
  EXPECT_EQ(par_ids(set_up),
            (std::vector<uint16_t>{kCreate, latch(0), latch(15), latch(18), latch(1), latch(2), latch(10),
                                   latch(3), latch(16), latch(17), latch(8), latch(9), latch(12), kCreate,
                                   bit(1), bit(2), bit(9), bit(10), bit(17), bit(18), bit(0)}));
  EXPECT_EQ(entry_i32(set_up.entries[10]), 1100);
  EXPECT_EQ(entry_i32(set_up.entries[11]), -100);
  EXPECT_EQ(entry_u16(set_up.entries[18]), latch(15));
  EXPECT_EQ(entry_u16(set_up.entries[19]), latch(18));
  EXPECT_EQ(b_.obj(b_.real())->par_list.tail_count, 1);
  // The start: the expected mark, then the command word as the list's tail.
  EXPECT_EQ(par_ids(lists[1]), (std::vector<uint16_t>{latch(7), latch(0)}));
  EXPECT_EQ(entry_i32(lists[1].entries[0]), 10);

  struct Mark {
    int32_t raw;
    float recorded;
    int32_t base;
  } marks[] = {{1010, 10.0f, 2000}, {2005, 5.0f, 3000}, {2990, 990.0f, 4000}};
  uint8_t events = 0;
  for (const Mark& m : marks) {
    ASSERT_NO_FATAL_FAILURE(latch_at(p, m.raw, ++events));
    EXPECT_FLOAT_EQ(p.RecordedPosition, m.recorded) << m.raw;
    EXPECT_EQ(p.RecordedRaw, m.raw);
    EXPECT_FLOAT_EQ(p.RecordedSecond, static_cast<float>(m.raw / 2));
    EXPECT_EQ(p.PeriodBase, m.base) << m.raw;
  }
  EXPECT_EQ(p.LatchCount, 3);
  EXPECT_EQ(p.EventCount, 3);
  // The read lists carry no tail.
  EXPECT_EQ(b_.obj(b_.real())->par_list.tail_count, 0);

  // A mark too far from the period base cannot be related to it.
  ASSERT_NO_FATAL_FAILURE(latch_at(p, 4000 + 0x40000000, ++events));
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PROBE_OUTPUT);
  p.Enable = 0;
  MC_ZK_TouchProbe(&p);
  EXPECT_EQ(p.Error, 0);
}

TEST_F(ZkTouchProbeTest, ThePeriodBaseOfANegativePositionUsesTheTruncatingRemainder) {
  MC_ZK_TouchProbe_typ p = probe();
  ASSERT_NO_FATAL_FAILURE(run(p, -1500));
  EXPECT_EQ(p.PeriodBase, -2000);
  ASSERT_NO_FATAL_FAILURE(latch_at(p, -1990, 1));
  EXPECT_FLOAT_EQ(p.RecordedPosition, 10.0f);
  EXPECT_EQ(p.PeriodBase, -1000);
}

TEST_F(ZkTouchProbeTest, ModesWidthsAndPeriodsAreChecked) {
  struct Row {
    uint8_t mode;
    float min, max, period;
    uint16_t flags;
    uint16_t error;
  } rows[] = {
      {5, 0.0f, 0.0f, 1000.0f, 0, mc::mcERR_TRIGGER_INPUT},
      {1, 2.0f, 1.0f, 1000.0f, 0, mc::mcERR_TRIGGER_INPUT},
      {5, 2.0f, 1.0f, 1000.0f, 0, mc::mcERR_TRIGGER_INPUT},
      {0, 2.0f, 1.0f, 1000.0f, 0, mc::mcERR_TRIGGER_INPUT},
      {2, 0.0f, 0.0f, 1000.0f, 0, mc::mcERR_TRIGGER_INPUT},
      {0, 0.0f, 0.0f, 0.0f, 0, mc::mcERR_NO_PERIOD},
      {0, 0.0f, 0.0f, -1000.0f, 0, mc::mcERR_INVALID_INPUT},
      {0, 0.0f, 0.0f, kNaN, 0, mc::mcERR_INVALID_INPUT},
      {0, kInf, 0.0f, 1000.0f, 0, mc::mcERR_INVALID_INPUT},
      // The axis period with a position that is not the axis's.
      {0, 0.0f, 0.0f, 1000.0f, mc::mcZTP_AXIS_PERIOD, mc::mcERR_INVALID_INPUT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.min << " " << r.max << " " << r.period);
    MC_ZK_TouchProbe_typ p = probe(r.period);
    p.Mode = r.mode;
    p.MinWidth = r.min;
    p.MaxWidth = r.max;
    p.Flags = r.flags;
    if (r.flags != 0) p.PositionParID = 584;
    p.Enable = 1;
    MC_ZK_TouchProbe(&p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, r.error);
    EXPECT_EQ(p.Busy, 0);
    p.Enable = 0;
    MC_ZK_TouchProbe(&p);
    EXPECT_EQ(p.Error, 0);
  }
  EXPECT_TRUE(latch_lists().empty());
  // Without a period window no period is needed.
  MC_ZK_TouchProbe_typ p = probe(0.0f);
  p.Flags = mc::mcZTP_NO_WINDOW;
  p.Enable = 1;
  MC_ZK_TouchProbe(&p);
  EXPECT_EQ(p.Error, 0) << p.ErrorID;
  EXPECT_EQ(p.Busy, 1);
}

TEST_F(ZkTouchProbeTest, TheEdgeCodeFollowsTheModeAndTheWidths) {
  struct Row {
    uint8_t mode;
    float min, max;
    uint8_t offset16;
    uint8_t code;
    std::vector<uint16_t> widths;  // the width parameters sent
  } rows[] = {{0, 0.0f, 0.0f, 1, 0, {}},
              {1, 0.0f, 0.0f, 0, 1, {}},
              {0, 2.6f, 0.0f, 1, 20, {latch(4)}},
              {0, 2.0f, 10.0f, 0, 2, {latch(4), latch(5)}},
              {1, 2.0f, 10.0f, 1, 19, {latch(4), latch(5)}},
              {5, 2.0f, 10.0f, 0, 5, {latch(4), latch(5)}}};
  // One instance: it finds its drive blocks again at every start.
  MC_ZK_TouchProbe_typ p = probe();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.min << " " << r.max);
    b_.clear_actions();
    p.Mode = r.mode;
    p.MinWidth = r.min;
    p.MaxWidth = r.max;
    p.CodeOffset16 = r.offset16;
    p.Enable = 1;
    MC_ZK_TouchProbe(&p);
    const std::vector<BenchAction> lists = latch_lists();
    ASSERT_EQ(lists.size(), 1u) << p.ErrorID;
    std::vector<uint16_t> widths;
    for (const ParListEntry& e : lists[0].entries) {
      if (e.par_id == latch(3)) {
        EXPECT_EQ(e.value[0], r.code);
      }
      if (e.par_id == latch(4) || e.par_id == latch(5)) widths.push_back(e.par_id);
      if (e.par_id == latch(4)) {
        EXPECT_EQ(entry_i32(e), static_cast<int32_t>(r.min + 0.5f));
      }
    }
    EXPECT_EQ(widths, r.widths);
    b_.complete_list(b_.real(), ListOutcome::kDone);
    p.Enable = 0;
    MC_ZK_TouchProbe(&p);
  }
}

}  // namespace
