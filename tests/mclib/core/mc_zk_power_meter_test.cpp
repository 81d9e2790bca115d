// MC_ZK_PowerMeter's work on the read telegram, on the block bench's
// POWERLINK channel: 8 read records of 18 bytes, 6 slots, at most two
// two-byte entries each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_cyclic_slots.h"
#include "mc_list.h"
#include "mc_zk_power_meter.h"

namespace {

using fixtures::BlockBench;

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

}  // namespace
