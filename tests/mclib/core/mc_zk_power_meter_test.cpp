// MC_ZK_PowerMeter on the block bench's POWERLINK channel (8 read records
// of 18 bytes, 6 slots, at most two two-byte entries each): its work on the
// read telegram, and the block from its start through the configuration
// list, the measuring and the trigger writes to the stop, the clean-up and
// its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_cyclic_slots.h"
#include "mc_list.h"
#include "mc_vkl.h"
#include "mc_zk_power_meter.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr uint16_t kWrite = 2560;

TEST(PowerMeterMode, EachModeGivesItsDriveModePeriodAndResultPath) {
  struct Case {
    uint8_t mode;
    uint16_t interval;
    uint16_t result;
    uint8_t drive_mode;
    uint32_t period;
    bool cyclic;
  };
  const Case cases[] = {
      {1, 20, 0, 1, 20000, true},         {2, 60000, 0, 2, 60000000, true},
      {4, 100, 0, 1, 100000, false},      {5, 100, 0, 2, 100000, false},
      {9, 0, 0, 1, 600000000, true},      {10, 65535, 0, 2, 600000000, true},
      {12, 7, 0, 1, 600000000, false},    {13, 19, 0, 2, 600000000, false},
      {1, 19, 29217, 0, 0, false},        {1, 60001, 29217, 0, 0, false},
      {5, 0, 29217, 0, 0, false},         {0, 100, 29217, 0, 0, false},
      {3, 100, 29217, 0, 0, false},       {6, 100, 29217, 0, 0, false},
      {11, 100, 29217, 0, 0, false},      {14, 100, 29217, 0, 0, false},
      {255, 100, 29217, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " interval " << c.interval);
    mc::McPowerMeterMode m{};
    ASSERT_EQ(mc::powerMeterMode(c.mode, c.interval, &m), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(m.drive_mode, c.drive_mode);
    EXPECT_EQ(m.period_us, c.period);
    EXPECT_EQ(m.cyclic, c.cyclic);
  }
}

class PowerMeterTelegram : public ::testing::Test {
 protected:
  PowerMeterTelegram() {
    fixtures::plk_telegram_up(b_, entry_);
    pm_.LatchedAxis = b_.real();
  }
  mc::McMod* mod() { return BlockBench::obj(b_.real())->mc_mod; }
  // The ParIDs of record r's slots in order.
  std::vector<uint16_t> record(uint32_t r) {
    std::vector<uint16_t> ids;
    for (uint32_t k = 0; k < 6 && mod()->read_slots[r * 6 + k].par_id != 0; ++k) {
      ids.push_back(mod()->read_slots[r * 6 + k].par_id);
    }
    return ids;
  }
  // Another user's entry in record r (the records fill in order).
  void foreign(uint16_t par_id, uint8_t size) {
    uint16_t offset = 0;
    uint8_t r = 0, pos = 0, confirmed = 0;
    ASSERT_EQ(mc::CyclicReadAlloc(b_.real(), par_id, size, nullptr, &offset, &r, &pos, &confirmed, 0),
              0);
  }
  template <class T>
  void put(uint16_t offset, T v) {
    std::memcpy(&mod()->read_image[offset], &v, sizeof v);
  }
  void counters(uint16_t v) {
    for (uint8_t n = 0; n < pm_.CopyCount; ++n) put(pm_.CopyOffset[n], v);
  }
  // Output-order index: 0 cycle time, 1 mean active, 2 mean reactive, 3 max,
  // 4 min, 5 consumed, 6 produced.
  void result(uint8_t i, float v) { put(pm_.ResultOffset[i], v); }

  BlockBench b_;
  mc::McModEntry entry_{};
  MC_ZK_PowerMeter_typ pm_{};
};

TEST_F(PowerMeterTelegram, ResultsGoOnlyWithACounterCopyAndEveryRecordGetsACopy) {
  ASSERT_EQ(mc::powerMeterPlace(&pm_), 0);
  // A record with a copy takes results while it holds at most two four-byte
  // entries and stays below 11 bytes: three per record.
  EXPECT_EQ(record(0), (std::vector<uint16_t>{1143, 1142, 1144, 1145}));
  EXPECT_EQ(record(1), (std::vector<uint16_t>{1143, 1146, 1147, 1148}));
  EXPECT_EQ(record(2), (std::vector<uint16_t>{1143, 1149}));
  for (uint32_t r = 3; r < 8; ++r) EXPECT_EQ(record(r), std::vector<uint16_t>{1143}) << r;
  EXPECT_EQ(pm_.CopyCount, 8);
  EXPECT_EQ(pm_.ResultsPlaced, 7);
  EXPECT_EQ(pm_.TakenOver, 0);
  EXPECT_EQ(mod()->records_in_use, 8);
  // Output order: 1142, 1144, 1147, 1146, 1145, 1148, 1149.
  EXPECT_EQ((std::vector<uint8_t>(pm_.ResultRecord, pm_.ResultRecord + 7)),
            (std::vector<uint8_t>{0, 0, 1, 1, 0, 1, 2}));
  // Every entry is listed as {234 record, 235 position, 236 ParID}.
  ASSERT_EQ(pm_.ParListCount, 15 * 3);
  const ParListEntry* l = BlockBench::obj(b_.real())->par_list.entries;
  const uint16_t expect[][3] = {{0, 0, 1143}, {0, 1, 1142}, {1, 0, 1143}, {7, 0, 1143}};
  const uint32_t at[] = {0, 1, 4, 14};
  for (uint32_t n = 0; n < 4; ++n) {
    const ParListEntry* e = &l[at[n] * 3];
    EXPECT_EQ(e[0].par_id, 234);
    EXPECT_EQ(e[1].par_id, 235);
    EXPECT_EQ(e[2].par_id, 236);
    EXPECT_EQ(e[0].value[0], expect[n][0]) << n;
    EXPECT_EQ(e[1].value[0], expect[n][1]) << n;
    EXPECT_EQ(e[2].value[0] | e[2].value[1] << 8, expect[n][2]) << n;
  }
  mc::powerMeterFree(&pm_);
  for (uint32_t r = 0; r < 8; ++r) EXPECT_TRUE(record(r).empty()) << r;
  EXPECT_EQ(mod()->records_in_use, 0);
  EXPECT_EQ(mod()->read_slots_allocated, 0);
}

TEST_F(PowerMeterTelegram, ResultsLeftOverAtTheLastRecordAreRefusedAndFreed) {
  // Two two-byte entries leave no room for a copy. Records 0..6 full: only
  // the last record has room; records 0..5 full: record 6 takes three.
  for (const uint32_t full : {7u, 6u}) {
    SCOPED_TRACE(full);
    for (uint32_t r = 0; r < 8; ++r) std::memset(&mod()->record_counts[r], 0, 4);
    std::memset(mod()->read_slots, 0, sizeof mod()->read_slots);
    mod()->records_in_use = 0;
    mod()->read_slots_allocated = 0;
    for (uint32_t r = 0; r < full; ++r) {
      foreign(static_cast<uint16_t>(600 + 2 * r), 2);
      foreign(static_cast<uint16_t>(601 + 2 * r), 2);
    }
    pm_ = MC_ZK_PowerMeter_typ{};
    pm_.LatchedAxis = b_.real();
    EXPECT_EQ(mc::powerMeterPlace(&pm_), mc::mcERR_CYC_READ_FULL);
    EXPECT_EQ(record(7), std::vector<uint16_t>{});
    mc::powerMeterFree(&pm_);
    for (uint32_t r = full; r < 8; ++r) EXPECT_TRUE(record(r).empty()) << r;
    EXPECT_EQ(mod()->records_in_use, full);
    EXPECT_EQ(record(0).size(), 2u);
  }
}

TEST_F(PowerMeterTelegram, ASetInPlaceIsTakenOverAndAnIncompleteOneRefused) {
  ASSERT_EQ(mc::powerMeterPlace(&pm_), 0);
  const MC_ZK_PowerMeter_typ placed = pm_;
  const uint8_t slots = mod()->read_slots_allocated;
  // The same instance after a regular stop, and another instance (15
  // entries, more than eight): both take the set without a list.
  MC_ZK_PowerMeter_typ other{};
  other.LatchedAxis = b_.real();
  for (MC_ZK_PowerMeter_typ* p : {&pm_, &other}) {
    ASSERT_EQ(mc::powerMeterPlace(p), 0);
    EXPECT_EQ(p->TakenOver, 1);
    EXPECT_EQ(p->ParListCount, 0);
    EXPECT_EQ(p->CopyCount, 8);
    EXPECT_EQ(0, std::memcmp(p->ResultOffset, placed.ResultOffset, sizeof placed.ResultOffset));
    EXPECT_EQ(0, std::memcmp(p->CopyOffset, placed.CopyOffset, sizeof placed.CopyOffset));
  }
  EXPECT_EQ(mod()->read_slots_allocated, slots);
  mc::powerMeterFree(&pm_);

  // One to eight entries found: refused, and nothing of them is noted, so
  // the clean-up frees none of another user's entries.
  foreign(1144, 4);
  MC_ZK_PowerMeter_typ fresh{};
  fresh.LatchedAxis = b_.real();
  EXPECT_EQ(mc::powerMeterPlace(&fresh), mc::mcERR_CYC_READ_FULL);
  mc::powerMeterFree(&fresh);
  EXPECT_EQ(record(0), std::vector<uint16_t>{1144});
}

TEST_F(PowerMeterTelegram, ASetIsTakenOnlyWhenEveryCopyShowsTheNewCounter) {
  ASSERT_EQ(mc::powerMeterPlace(&pm_), 0);
  pm_.KeptCounter = 10;
  counters(10);
  put<int32_t>(pm_.ResultOffset[0], 20999);
  const float values[] = {0, 1500.9f, -300.5f, 2000.0f, -12.7f, 55.5f, 5.25f};
  for (uint8_t i = 1; i < 7; ++i) result(i, values[i]);
  EXPECT_FALSE(mc::powerMeterTake(&pm_));  // no new period

  // The new period has reached record 0 only.
  put<uint16_t>(pm_.CopyOffset[0], 13);
  EXPECT_FALSE(mc::powerMeterTake(&pm_));
  EXPECT_EQ(pm_.KeptCounter, 10u);
  EXPECT_EQ(pm_.ValidKept, 0);

  counters(13);
  ASSERT_TRUE(mc::powerMeterTake(&pm_));
  EXPECT_EQ(pm_.KeptCounter, 13u);
  EXPECT_EQ(pm_.LostCyclesKept, 2);
  EXPECT_EQ(pm_.KeptCycleTime, 20);
  EXPECT_EQ(pm_.KeptMeanActive, 1500);
  EXPECT_EQ(pm_.KeptMeanReactive, -300);
  EXPECT_EQ(pm_.KeptMaxActive, 2000);
  EXPECT_EQ(pm_.KeptMinActive, -12);
  EXPECT_FLOAT_EQ(pm_.KeptConsumed, 55.5f);
  EXPECT_FLOAT_EQ(pm_.KeptProduced, 5.25f);
  EXPECT_FLOAT_EQ(pm_.KeptEnergy, 50.25f);
  EXPECT_EQ(pm_.ValidKept, 1);

  counters(14);  // no period missed
  ASSERT_TRUE(mc::powerMeterTake(&pm_));
  EXPECT_EQ(pm_.LostCyclesKept, 2);
  counters(1);  // the meter restarted
  ASSERT_TRUE(mc::powerMeterTake(&pm_));
  EXPECT_EQ(pm_.LostCyclesKept, 0);
}

TEST_F(PowerMeterTelegram, PowersThatAreNoNumberOrOutOfRangeShowAsLimits) {
  ASSERT_EQ(mc::powerMeterPlace(&pm_), 0);
  counters(2);
  const float inf = std::numeric_limits<float>::infinity();
  result(1, std::nanf(""));
  result(2, inf);
  result(3, -inf);
  result(4, 3.0e9f);
  ASSERT_TRUE(mc::powerMeterTake(&pm_));
  EXPECT_EQ(pm_.KeptMeanActive, 0);
  EXPECT_EQ(pm_.KeptMeanReactive, INT32_MAX);
  EXPECT_EQ(pm_.KeptMaxActive, INT32_MIN);
  EXPECT_EQ(pm_.KeptMinActive, INT32_MAX);
}

TEST_F(PowerMeterTelegram, TheRotationMustBeShorterThanTheInterval) {
  // 8 records x 2500 µs x divisor 1 = 20,000 µs.
  struct Case {
    uint8_t records;
    uint8_t divisor;
    uint16_t interval;
    uint16_t result;
  };
  const Case cases[] = {{8, 1, 20, mc::mcERR_PM_INTERVAL_SMALL},
                        {8, 1, 21, 0},
                        {8, 2, 40, mc::mcERR_PM_INTERVAL_SMALL},
                        {4, 2, 21, 0}};
  pm_.TaskCycleTime = 2500;
  for (const Case& c : cases) {
    mod()->records_in_use = c.records;
    mod()->divisor = c.divisor;
    pm_.LatchedIntervalTime = c.interval;
    EXPECT_EQ(mc::powerMeterRotationCheck(&pm_), c.result) << int{c.records} << " " << c.interval;
    EXPECT_EQ(pm_.RotationTime, 2500u * c.records * c.divisor);
  }
}

// ---- the block ----

uint32_t value_of(const ParListEntry& e) {
  uint32_t v = 0;
  std::memcpy(&v, e.value, e.length < 4 ? e.length : 4);
  return v;
}

// The ParIDs and values of a list's entries after the read telegram's.
std::vector<std::pair<uint16_t, uint32_t>> settings(const BenchAction& a) {
  std::vector<std::pair<uint16_t, uint32_t>> v;
  for (const ParListEntry& e : a.entries) {
    if (e.par_id < 234 || e.par_id > 236) v.emplace_back(e.par_id, value_of(e));
  }
  return v;
}

class PowerMeterBlock : public PowerMeterTelegram {
 protected:
  PowerMeterBlock() {
    b_.real()->hw_kind = 5;
    b_.real()->hw_byte = 1;
    pm_ = MC_ZK_PowerMeter_typ{};
    pm_.Axis = b_.real();
    pm_.Mode = 1;
    pm_.IntervalTime = 100;
  }
  // A further instance on the axis.
  static MC_ZK_PowerMeter_typ meter(MOVIQAXIS_typ* axis, uint8_t mode, uint16_t interval) {
    MC_ZK_PowerMeter_typ p{};
    p.Axis = axis;
    p.Mode = mode;
    p.IntervalTime = interval;
    return p;
  }
  void call(MC_ZK_PowerMeter_typ& p) { MC_ZK_PowerMeter(&p); }
  void call() { call(pm_); }
  std::vector<BenchAction> lists() const { return b_.actions(mc::mcSUBJECT_PAR_LIST, kWrite); }
  void done(ListOutcome o = ListOutcome::kDone) { b_.complete_list(b_.real(), o); }
  // The meter enabled, its configuration list done: measuring.
  void measuring(MC_ZK_PowerMeter_typ& p) {
    p.Enable = 1;
    call(p);
    done();
    call(p);
    ASSERT_EQ(p.ErrorID, 0);
    ASSERT_EQ(p.State, mc::mcPMS_MEASURE);
  }
  // Enable falls and the stop list is done.
  void stop(MC_ZK_PowerMeter_typ& p) {
    p.Enable = 0;
    call(p);
    done();
    call(p);
  }
  bool locks_free() {
    const mc::McObj* o = BlockBench::obj(b_.real());
    return o->par_list_lock == 0 && o->mc_mod->cycl_lock == 0;
  }
  uint16_t var(uint8_t parameter) { return mc::VklParID(mc::mcVKL_VAR, 7, parameter); }
  uint16_t cmp(uint8_t parameter) { return mc::VklParID(mc::mcVKL_CMP, 7, parameter); }
  std::vector<uint16_t> traced_errors() const {
    std::vector<uint16_t> e;
    for (const auto& t : b_.traces()) {
      if (t.event == mc::McTraceFbError && t.fb == mc::mcFB_POWER_METER) e.push_back(static_cast<uint16_t>(t.info));
    }
    return e;
  }
};

TEST_F(PowerMeterBlock, AStartConfiguresTheDriveAndShowsEachConsistentSet) {
  pm_.Enable = 1;
  call();
  const std::vector<BenchAction> sent = lists();
  ASSERT_EQ(sent.size(), 1u);
  const BenchAction& l = sent[0];
  EXPECT_EQ(l.fb, 89);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags, 0x8000);
  // The read telegram's 15 entries, the variable block created and named
  // the trigger, the period and the mode.
  EXPECT_EQ(l.entries.size(), 15u * 3 + 4);
  using E = std::pair<uint16_t, uint32_t>;
  EXPECT_EQ(settings(l), (std::vector<E>{{777, var(0)}, {1141, var(8)}, {1140, 100000}, {1139, 1}}));
  EXPECT_EQ(pm_.Busy, 1);
  EXPECT_FALSE(locks_free());  // the list and the cyclic data until the answer
  done();
  call();
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(mod()->power_meter_lock, 1);
  for (uint32_t k = 0; k < 8 * 6; ++k) {
    const mc::CyclicReadSlot& s = mod()->read_slots[k];
    if (s.par_id != 0) {
      EXPECT_EQ(s.confirmed, 1) << k;
    }
  }
  EXPECT_EQ(pm_.FirstSlot, 0);
  EXPECT_EQ(pm_.LastSlot, 7 * 6);
  EXPECT_EQ(pm_.Valid, 0);

  // A period: the outputs show it; a later one that has reached only some
  // records leaves them; once every copy agrees (10 -> 13) it is shown with
  // two more lost cycles.
  counters(1);
  call();
  EXPECT_EQ(pm_.LostCycles, 0);
  counters(10);
  put<int32_t>(pm_.ResultOffset[0], 100000);
  result(1, 750.5f);
  result(5, 12.0f);
  result(6, 2.0f);
  call();
  EXPECT_EQ(pm_.Valid, 1);
  EXPECT_EQ(pm_.LostCycles, 8);
  EXPECT_EQ(pm_.CycleCounter, 10u);
  EXPECT_EQ(pm_.CycleTime, 100);
  EXPECT_EQ(pm_.MeanActivePower, 750);
  EXPECT_FLOAT_EQ(pm_.Energy, 10.0f);
  put<uint16_t>(pm_.CopyOffset[0], 13);
  result(1, 800.0f);
  call();
  EXPECT_EQ(pm_.CycleCounter, 10u);
  EXPECT_EQ(pm_.MeanActivePower, 750);
  counters(13);
  call();
  EXPECT_EQ(pm_.CycleCounter, 13u);
  EXPECT_EQ(pm_.MeanActivePower, 800);
  EXPECT_EQ(pm_.LostCycles, 10);
  counters(1);
  call();
  EXPECT_EQ(pm_.LostCycles, 0);

  // A disabled axis on a drive without hardware byte shows no valid set.
  b_.real()->hw_byte = 0;
  counters(2);
  call();
  EXPECT_EQ(pm_.Valid, 0);
  EXPECT_EQ(lists().size(), 1u);
}

TEST_F(PowerMeterBlock, TheStopSwitchesTheMeterOffAndARestartTakesTheSetOver) {
  ASSERT_NO_FATAL_FAILURE(measuring(pm_));
  const uint8_t slots = mod()->read_slots_allocated;
  b_.clear_actions();
  pm_.Enable = 0;
  call();
  ASSERT_EQ(lists().size(), 1u);
  using E = std::pair<uint16_t, uint32_t>;
  EXPECT_EQ(settings(lists()[0]), (std::vector<E>{{1139, 0}}));
  EXPECT_EQ(mod()->power_meter_lock, 0);
  EXPECT_EQ(pm_.Busy, 1);
  done();
  call();
  EXPECT_EQ(pm_.Busy, 0);
  EXPECT_EQ(pm_.Error, 0);
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(mod()->read_slots_allocated, slots);  // the entries stay
  call();
  EXPECT_EQ(lists().size(), 1u);

  // The restart finds its own set: a list without read-telegram entries.
  b_.clear_actions();
  ASSERT_NO_FATAL_FAILURE(measuring(pm_));
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0].entries.size(), 4u);
  EXPECT_EQ(pm_.TakenOver, 1);
  EXPECT_EQ(mod()->read_slots_allocated, slots);
}

TEST_F(PowerMeterBlock, ASecondMeterOnTheChannelIsRefusedAndLeavesTheFirstMeasuring) {
  ASSERT_NO_FATAL_FAILURE(measuring(pm_));
  const uint8_t slots = mod()->read_slots_allocated;
  for (const uint8_t mode : {1, 4}) {
    SCOPED_TRACE(int{mode});
    b_.clear_actions();
    MC_ZK_PowerMeter_typ second = meter(b_.real(), mode, 100);
    second.Enable = 1;
    call(second);
    EXPECT_EQ(second.ErrorID, mc::mcERR_PM_BUSY);
    EXPECT_EQ(second.Error, 1);
    EXPECT_TRUE(lists().empty());
    EXPECT_TRUE(locks_free());
    EXPECT_EQ(mod()->read_slots_allocated, slots);  // the first meter's set stays
    EXPECT_EQ(mod()->power_meter_lock, 1);
    second.Enable = 0;
    call(second);
    EXPECT_EQ(second.Error, 0);
  }
  EXPECT_EQ(traced_errors(), (std::vector<uint16_t>{29302, 29302}));
  counters(5);
  call();
  EXPECT_EQ(pm_.CycleCounter, 5u);
}

TEST_F(PowerMeterBlock, ATriggerChangeIsWrittenOnceEachWay) {
  ASSERT_NO_FATAL_FAILURE(measuring(pm_));
  b_.clear_actions();
  using E = std::pair<uint16_t, uint32_t>;
  for (const uint8_t t : {1, 0}) {
    pm_.Trigger = t;
    call();
    call();  // the list is still outstanding
    ASSERT_EQ(lists().size(), t == 1 ? 1u : 2u);
    EXPECT_EQ(settings(lists().back()), (std::vector<E>{{var(8), t}}));
    done();
    call();
    call();
    EXPECT_EQ(lists().size(), t == 1 ? 1u : 2u);
    EXPECT_EQ(pm_.State, mc::mcPMS_MEASURE);
  }
}

TEST_F(PowerMeterBlock, ATriggerParIdIsWatchedByAComparator) {
  using E = std::pair<uint16_t, uint32_t>;
  for (const uint8_t edge : {0, 1}) {
    SCOPED_TRACE(int{edge});
    b_.clear_actions();
    MC_ZK_PowerMeter_typ p{};
    p.Axis = b_.real();
    p.Mode = 12;
    p.IntervalTime = 7;  // not used in mode 12
    p.TriggerParID = 1109;
    p.TriggerEdge = edge;
    ASSERT_NO_FATAL_FAILURE(measuring(p));
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_EQ(settings(lists()[0]),
              (std::vector<E>{{777, cmp(0)}, {cmp(4), edge == 0 ? 4u : 2u}, {cmp(0), 1109},
                              {1141, cmp(5)}, {1140, 600000000}, {1139, 1}}));
    p.Trigger = 1;  // Trigger has no say here
    call(p);
    EXPECT_EQ(lists().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(stop(p));
    EXPECT_EQ(p.Busy, 0);
  }
  EXPECT_EQ(mod()->read_slots_allocated, 0);  // no cyclic results in mode 12
}

TEST_F(PowerMeterBlock, TheRotationMustStayBelowTheIntervalInModesOneAndTwo) {
  // 8 records x 2500 µs x divisor 1 = 20,000 µs.
  b_.list()->tc_times[0].cycle_time_us = 2500;
  mod()->divisor = 1;
  struct Case {
    uint8_t mode;
    uint16_t interval;
    uint16_t result;
  };
  const Case cases[] = {{1, 20, 29303}, {2, 20, 29303}, {1, 21, 0}, {2, 21, 0}, {9, 20, 0}, {10, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.interval);
    b_.clear_actions();
    MC_ZK_PowerMeter_typ p = meter(b_.real(), c.mode, c.interval);
    p.Enable = 1;
    call(p);
    done();
    call(p);
    ASSERT_EQ(mod()->records_in_use, 8);
    if (c.result == 0) {
      EXPECT_EQ(lists().size(), 1u);
      EXPECT_EQ(p.State, mc::mcPMS_MEASURE);
      ASSERT_NO_FATAL_FAILURE(stop(p));
      ASSERT_EQ(p.Busy, 0);
      continue;
    }
    // The meter is switched off before the error shows.
    ASSERT_EQ(lists().size(), 2u);
    EXPECT_EQ(par_ids(lists()[1]), std::vector<uint16_t>{1139});
    EXPECT_EQ(p.Error, 0);
    done();
    call(p);
    EXPECT_EQ(p.ErrorID, c.result);
    EXPECT_EQ(p.RotationTime, 20000u);
    EXPECT_EQ(mod()->power_meter_lock, 0);
    p.Enable = 0;
    call(p);
    EXPECT_EQ(p.Error, 0);
  }
}

// An input that set the measurement up, or the axis, changed while Enable
// stays TRUE: the meter is switched off, then the error shows and no
// result is valid; the block is ready again once Enable falls.
TEST_F(PowerMeterBlock, AnInputChangedWhileMeasuringSwitchesTheMeterOffWithItsError) {
  struct Case {
    const char* name;
    void (*change)(MC_ZK_PowerMeter_typ&, MOVIQAXIS_typ* other);
    uint16_t error;
  };
  const Case cases[] = {
      {"Mode", [](MC_ZK_PowerMeter_typ& p, MOVIQAXIS_typ*) { p.Mode = 2; }, mc::mcERR_INPUT_CHANGED},
      {"IntervalTime", [](MC_ZK_PowerMeter_typ& p, MOVIQAXIS_typ*) { p.IntervalTime = 200; },
       mc::mcERR_INPUT_CHANGED},
      {"TriggerParID", [](MC_ZK_PowerMeter_typ& p, MOVIQAXIS_typ*) { p.TriggerParID = 584; },
       mc::mcERR_INPUT_CHANGED},
      {"Axis", [](MC_ZK_PowerMeter_typ& p, MOVIQAXIS_typ* other) { p.Axis = other; },
       mc::mcERR_AXIS_CHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b_.clear_actions();
    MC_ZK_PowerMeter_typ p = meter(b_.real(), 1, 100);
    ASSERT_NO_FATAL_FAILURE(measuring(p));
    c.change(p, b_.virt());
    call(p);
    ASSERT_EQ(lists().size(), 2u);
    EXPECT_EQ(par_ids(lists()[1]), std::vector<uint16_t>{1139});
    EXPECT_EQ(p.Valid, 0);
    done();
    call(p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(mod()->power_meter_lock, 0);
    p.Enable = 0;
    call(p);
    EXPECT_EQ(p.Error, 0);
    EXPECT_TRUE(locks_free());
  }
}

TEST_F(PowerMeterBlock, BadAxesAndInputsEndWithTheirErrorAndSendNothing) {
  struct Case {
    int8_t hw_kind;
    uint8_t mode;
    uint16_t interval;
    uint16_t result;
  };
  const Case cases[] = {
      {7, 1, 100, 29235},  {0, 1, 100, 29235},  {-127, 1, 100, 29235},  // 129: simulated
      {6, 3, 100, 29217},  {8, 1, 19, 29217},   {9, 1, 60001, 29217},
      {5, 0, 100, 29217},  {5, 14, 100, 29217}, {5, 4, 0, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.hw_kind} << " " << int{c.mode} << " " << c.interval);
    b_.clear_actions();
    b_.real()->hw_kind = c.hw_kind;
    MC_ZK_PowerMeter_typ p = meter(b_.real(), c.mode, c.interval);
    p.Enable = 1;
    call(p);
    EXPECT_EQ(p.ErrorID, c.result);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_TRUE(b_.actions().empty());
    EXPECT_EQ(mod()->read_slots_allocated, 0);
    p.Enable = 0;
    call(p);
    EXPECT_EQ(p.Error, 0);
    EXPECT_EQ(p.ErrorID, 0);
  }
  // No axis, and the virtual axis of the drive.
  for (MOVIQAXIS_typ* a : {static_cast<MOVIQAXIS_typ*>(nullptr), b_.virt()}) {
    MC_ZK_PowerMeter_typ p = meter(a, 1, 100);
    p.Enable = 1;
    call(p);
    EXPECT_NE(p.ErrorID, 0);
    EXPECT_EQ(p.Error, 1);
  }
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(PowerMeterBlock, ARefusedOrFailedConfigurationFreesWhatWasPlaced) {
  // Refused by the manager: the clean-up frees every entry, 29217.
  b_.answer(mc::mcSUBJECT_PAR_LIST, kWrite, 10721);
  pm_.Enable = 1;
  call();
  EXPECT_EQ(pm_.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(mod()->read_slots_allocated, 0);
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(mod()->power_meter_lock, 0);
  EXPECT_EQ(pm_.CycleCounter, 0u);
  pm_.Enable = 0;
  call();

  // Refused by the drive (a drive mode it does not take): 29217, the
  // locks given back.
  pm_.Mode = 2;
  pm_.Enable = 1;
  call();
  done(ListOutcome::kError);
  call();
  EXPECT_EQ(pm_.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(mod()->power_meter_lock, 0);
  EXPECT_EQ(traced_errors(), (std::vector<uint16_t>{29217, 29217}));
}

TEST_F(PowerMeterBlock, ResultsLeftOverAtTheLastRecordEndWith29242AndAreFreed) {
  // Two two-byte entries in records 0..5: record 6 takes a copy and three
  // results, the last record no results.
  for (uint32_t r = 0; r < 6; ++r) {
    foreign(static_cast<uint16_t>(600 + 2 * r), 2);
    foreign(static_cast<uint16_t>(601 + 2 * r), 2);
  }
  const uint8_t slots = mod()->read_slots_allocated;
  pm_.Enable = 1;
  call();
  EXPECT_EQ(pm_.ErrorID, mc::mcERR_CYC_READ_FULL);
  EXPECT_TRUE(b_.actions().empty());
  EXPECT_TRUE(record(6).empty());
  EXPECT_TRUE(record(7).empty());
  EXPECT_EQ(record(5), (std::vector<uint16_t>{610, 611}));
  EXPECT_EQ(mod()->read_slots_allocated, slots);
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(traced_errors(), std::vector<uint16_t>{29242});
}

TEST_F(PowerMeterBlock, AnAxisChangeWhileWaitingAndALostNetworkEndTheBlock) {
  // The list is busy: the block waits in its placement, then sees the
  // axis input changed.
  BlockBench::obj(b_.real())->par_list_lock = 1;
  pm_.Enable = 1;
  call();
  EXPECT_EQ(pm_.State, mc::mcPMS_PLACE);
  pm_.Axis = b_.virt();
  call();
  EXPECT_EQ(pm_.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(mod()->cycl_lock, 0);
  BlockBench::obj(b_.real())->par_list_lock = 0;
  pm_.Enable = 0;
  call();
  pm_.Axis = b_.real();

  ASSERT_NO_FATAL_FAILURE(measuring(pm_));
  b_.real()->net_initialised = 0;
  call();
  EXPECT_EQ(pm_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(pm_.Busy, 0);
  EXPECT_EQ(mod()->power_meter_lock, 0);
  EXPECT_EQ(pm_.CycleCounter, 0u);
}

}  // namespace
