// The cyclic data configuration: to-drive list, from-drive records with the
// counter echo, monitors and the life-sign monitor.
#include "drive/runtime/cyc_data.h"

#include <gtest/gtest.h>

#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;

class CycData : public drvtest::FrameDrive {
 protected:
  drvtest::Answer to_drv_entry(uint8_t index, uint16_t parid) {
    EXPECT_EQ(cwrite(232, {index}).parid, 232);
    return cwrite(207, u16le(parid));
  }
  drvtest::Answer fr_drv_entry(uint8_t record, uint8_t index, uint16_t parid) {
    EXPECT_EQ(cwrite(234, {record}).parid, 234);
    EXPECT_EQ(cwrite(235, {index}).parid, 235);
    return cwrite(236, u16le(parid));
  }
};

TEST_F(CycData, ToDriveValuesAreAppliedOnANewCounterOnly) {
  ASSERT_EQ(to_drv_entry(0, 584).parid, 207);
  ASSERT_EQ(to_drv_entry(1, 586).parid, 207);
  put_to_drv_values(cat(u32le(11), f32le(1.5f)));
  // Changed twice before the drive's cycle: the data present then count.
  put_to_drv_values(cat(u32le(12), f32le(2.5f)));
  cycle();
  EXPECT_EQ(axis->svc.user_i4[0], 12);
  EXPECT_EQ(axis->svc.user_r4[0], 2.5f);
  EXPECT_EQ(cread(909).data[0], 2);

  axis->svc.user_i4[0] = 0;
  cycle();
  EXPECT_EQ(axis->svc.user_i4[0], 0);
}

TEST_F(CycData, AnEntryBehindAGapIsNotApplied) {
  ASSERT_EQ(to_drv_entry(0, 584).parid, 207);
  ASSERT_EQ(to_drv_entry(2, 585).parid, 207);
  put_to_drv_values(cat(u32le(5), u32le(6)));
  cycle();
  EXPECT_EQ(axis->svc.user_i4[0], 5);
  EXPECT_EQ(axis->svc.user_i4[1], 0);
  EXPECT_EQ(axis->cyc.to_drv_width, 4u);
}

TEST_F(CycData, AListBeyondTheFrameIsRefusedAndTheEntryRemoved) {
  // 18 value bytes behind the counter of a 20-byte buffer.
  for (uint8_t i = 0; i < 4; ++i) ASSERT_EQ(to_drv_entry(i, 584).parid, 207);
  const auto a = to_drv_entry(4, 585);
  EXPECT_EQ(a.error(), drv::kErrCycDataTooLong);
  EXPECT_EQ(axis->cyc.to_drv[4].rec.parid, 0);
  EXPECT_EQ(axis->cyc.to_drv_width, 16u);
}

struct Refusal {
  const char* name;
  uint16_t config_parid;  // 207, 236 or 788
  uint16_t value;
  uint8_t record;
  uint16_t error;
};

class CycRefusals : public CycData, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CycRefusals, AnswerTheErrorWithTheParId) {
  const Refusal& r = GetParam();
  drvtest::Answer a;
  if (r.config_parid == 207) a = to_drv_entry(0, r.value);
  if (r.config_parid == 236) a = fr_drv_entry(r.record, 0, r.value);
  if (r.config_parid == 788) a = cwrite(788, u16le(r.value));
  EXPECT_EQ(a.error(), r.error);
  EXPECT_EQ(a.info(), r.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycRefusals,
    ::testing::Values(Refusal{"ReadOnlyToDrive", 207, 179, 0, 1018},
                      Refusal{"UnknownToDrive", 207, 2, 0, 1018},
                      Refusal{"WriteOnlyFromDrive", 236, 207, 0, 1017},
                      Refusal{"SysVarOutsideRecord0", 236, 1090, 1, 1017},
                      Refusal{"TwoByteMonitor", 788, 1052, 0, 1017}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CycData, FromDriveRecordsFollowTheCounterWithItsEcho) {
  ASSERT_EQ(fr_drv_entry(0, 0, 584).parid, 236);
  ASSERT_EQ(fr_drv_entry(0, 1, 585).parid, 236);
  ASSERT_EQ(fr_drv_entry(0, 2, 1052).parid, 236);
  axis->svc.user_i4[0] = 21;
  axis->svc.user_i4[1] = 22;
  put_to_drv_values({});
  cycle();
  EXPECT_EQ(fr_drv_cyc()[0], 1);
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 2), 21u);
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 6), 22u);
  EXPECT_EQ(moviq::get_u16le(fr_drv_cyc() + 10), 16);

  // Entry 2 := 0 shortens the record to two values.
  ASSERT_EQ(fr_drv_entry(0, 2, 0).parid, 236);
  node().fr_drv.cyc_data[10] = 0xAA;
  axis->svc.user_i4[0] = 31;
  cycle();
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 2), 21u);  // no new counter
  put_to_drv_values({});
  cycle();
  EXPECT_EQ(fr_drv_cyc()[0], 2);
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 2), 31u);
  EXPECT_EQ(node().fr_drv.cyc_data[10], 0xAA);
}

TEST_F(CycData, RecordIndexInTheToDriveListSwitchesTheRecordInTheSameCycle) {
  ASSERT_EQ(fr_drv_entry(0, 0, 584).parid, 236);
  ASSERT_EQ(fr_drv_entry(3, 0, 585).parid, 236);
  ASSERT_EQ(to_drv_entry(0, 234).parid, 207);
  axis->svc.user_i4[0] = 1;
  axis->svc.user_i4[1] = 2;
  put_to_drv_values({3});
  cycle();
  EXPECT_EQ(axis->com.fr_drv_record_index, 3);
  EXPECT_EQ(moviq::get_u32le(fr_drv_cyc() + 2), 2u);
}

TEST_F(CycData, AMonitorSlotTakesAFourByteParId) {
  ASSERT_EQ(cwrite(787, {2}).parid, 787);
  ASSERT_EQ(cwrite(788, u16le(584)).parid, 788);
  axis->svc.user_i4[0] = 99;
  cycle();
  EXPECT_EQ(node().fr_drv.monitor[2], 99u);
}

struct LifeSignRange {
  int32_t value;
  uint16_t error;
};

class LifeSignTimes : public CycData, public ::testing::WithParamInterface<LifeSignRange> {};

TEST_P(LifeSignTimes, AreCheckedAgainstCycleTimeAndLimit) {
  EXPECT_EQ(cwrite(198, u32le(static_cast<uint32_t>(GetParam().value))).error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, LifeSignTimes,
                         ::testing::Values(LifeSignRange{0, 0}, LifeSignRange{999, drv::kErrBelowMinI},
                                           LifeSignRange{1000, 0}, LifeSignRange{100000, 0},
                                           LifeSignRange{100001, drv::kErrAboveMaxI}));

TEST_F(CycData, AStoppedStreamWithTheControllerOnIsReportedOnce) {
  ASSERT_EQ(cwrite(198, u32le(3000)).parid, 198);
  set_u32(465, 1);
  cycle();
  EXPECT_TRUE(fifo_errors().empty());
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrLifeSignTimeout});

  // A new counter restarts the watch.
  put_to_drv_values({});
  cycle();
  EXPECT_EQ(axis->cyc.life_sign_elapsed_us, 0u);
}

TEST_F(CycData, NoLifeSignErrorWhileTheMonitorIsOff) {
  set_u32(465, 1);
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_TRUE(fifo_errors().empty());
}

}  // namespace
