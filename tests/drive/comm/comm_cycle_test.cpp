// The communication cycle: cyclic requests with their echo, the mailbox,
// status and monitor values, master send positions and the frame layout.
#include "drive/runtime/comm_cycle.h"

#include <gtest/gtest.h>

#include <bit>

#include "drive/runtime/error_fifo.h"
#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::u16le;
using drvtest::u32le;

class CommCycle : public drvtest::FrameDrive {};

TEST_F(CommCycle, ACyclicRequestIsAnsweredOnceWithTheEchoLast) {
  const auto a = cwrite(584, u32le(0x11223344));
  EXPECT_EQ(a.parid, 584);
  EXPECT_EQ(axis->svc.user_i4[0], 0x11223344);
  EXPECT_EQ(node().fr_drv.command_echo, 1);
  EXPECT_EQ(node().fr_drv.toggle_echo, node().to_drv.toggle);

  // The same toggle again: nothing is served, however long it stays.
  node().fr_drv.par_id = 0;
  axis->svc.user_i4[0] = 5;
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(node().fr_drv.par_id, 0);
  EXPECT_EQ(axis->svc.user_i4[0], 5);

  const auto r = cread(584);
  EXPECT_EQ(r.parid, 584);
  EXPECT_EQ(moviq::get_u32le(r.data.data()), 5u);
  EXPECT_EQ(node().fr_drv.command_echo, 0);
}

TEST_F(CommCycle, AnErrorAnswerCarriesNumberAndInfoWithTheEcho) {
  const auto a = cwrite(1052, u16le(1));  // read-only
  EXPECT_EQ(a.parid, 0xFFFF);
  EXPECT_EQ(a.error(), drv::kErrReadOnly);
  EXPECT_EQ(a.info(), 0u);
  EXPECT_EQ(node().fr_drv.toggle_echo, node().to_drv.toggle);
}

TEST_F(CommCycle, AMailboxRequestWaitsUntilTheResponseIsTaken) {
  AcycMailbox& m = node().mailbox;
  m.response.valid = 1;
  put_acyc_request(7, true, 586, drvtest::f32le(2.5f));
  cycle();
  EXPECT_EQ(m.request.pending, 1u);
  EXPECT_EQ(axis->svc.user_r4[0], 0.0f);

  m.response.valid = 0;
  cycle();
  EXPECT_EQ(m.request.pending, 0u);
  EXPECT_EQ(m.response.valid, 1u);
  EXPECT_EQ(m.response.length, kpdACYC_ANSWER_LENGTH);
  EXPECT_EQ(m.response.message[0], 7);
  EXPECT_EQ(m.response.message[1], 1);
  EXPECT_EQ(moviq::get_u16le(m.response.message + 2), 586);
  EXPECT_EQ(axis->svc.user_r4[0], 2.5f);
}

struct MailboxLength {
  const char* name;
  uint32_t length;
  bool served;
};

class MailboxLengths : public CommCycle, public ::testing::WithParamInterface<MailboxLength> {};

TEST_P(MailboxLengths, LengthsBeyondTheBufferAreRefused) {
  AcycMailbox& m = node().mailbox;
  put_acyc_request(3, true, 584, u32le(42), GetParam().length);
  cycle();
  EXPECT_EQ(m.request.pending, 0u);
  EXPECT_EQ(m.response.valid, 1u);
  EXPECT_EQ(m.response.length, kpdACYC_ANSWER_LENGTH);
  const uint16_t parid = moviq::get_u16le(m.response.message + 2);
  if (GetParam().served) {
    EXPECT_EQ(parid, 584);
    EXPECT_EQ(axis->svc.user_i4[0], 42);
  } else {
    EXPECT_EQ(parid, 0xFFFF);
    EXPECT_EQ(moviq::get_u16le(m.response.message + 4), drv::kErrOutsideRange);
    EXPECT_EQ(moviq::get_u32le(m.response.message + 6), GetParam().length);
    EXPECT_EQ(axis->svc.user_i4[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailboxLengths,
                         ::testing::Values(MailboxLength{"Full252DataBytes", 256, true},
                                           MailboxLength{"OneBeyond", 257, false},
                                           MailboxLength{"Huge", 0xFFFFFFF0u, false},
                                           MailboxLength{"NoParId", 3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommCycle, StatusAndMonitorsAreWrittenEachCycle) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "only the simulation build starts its axes in PLC simulation";
  // The first two monitors are the loop's set position and set speed (ParIDs
  // 113 and 114), which in PLC simulation follow the set value generator.
  axis->sgen.spf.out_pos = 1000;
  axis->sgen.spf.out_speed = 2.0f;  // units per cycle: 2000 units/s
  set_u32(412, 3000);
  set_u32(413, 4000);
  cycle();
  const CycFrameFrDrv& f = node().fr_drv;
  EXPECT_EQ(f.status & drv::kStatusNetwork, drv::kStatusNetwork);
  EXPECT_EQ(f.monitor[0], 1000u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(f.monitor[1]), 2000.0f);
  EXPECT_EQ(f.monitor[2], 3000u);
  EXPECT_EQ(f.monitor[3], 4000u);
  axis->sgen.spf.out_pos = 1001;
  cycle();
  EXPECT_EQ(f.monitor[0], 1001u);
}

// The status word is composed at each cycle end: pending error records
// announce themselves in it until the manager has read them through 183,
// and ParID 179 reads the same word.
TEST_F(CommCycle, TheStatusWordShowsPendingRecordsUntilTheyAreRead) {
  const CycFrameFrDrv& f = node().fr_drv;
  cycle();
  EXPECT_EQ(f.status & (drv::kErrorPendingMask | drv::kWarningPendingMask), 0u);
  drv::pmod_write_error_fifo(1008, nullptr);
  drv::pmod_write_error_fifo(0x8100, nullptr);
  cycle();
  EXPECT_EQ(f.status & drv::kErrorPendingMask, drv::kErrorPendingMask);
  EXPECT_EQ(f.status & drv::kWarningPendingMask, drv::kWarningPendingMask);
  EXPECT_EQ(f.status & drv::kStatusNetwork, drv::kStatusNetwork);
  const auto status = cread(179);
  EXPECT_EQ(moviq::get_u32le(status.data.data()), f.status);
  cread(183);
  cycle();
  EXPECT_EQ(f.status & drv::kErrorPendingMask, 0u);
  EXPECT_EQ(f.status & drv::kWarningPendingMask, drv::kWarningPendingMask);
  cread(183);
  cycle();
  EXPECT_EQ(f.status & (drv::kErrorPendingMask | drv::kWarningPendingMask), 0u);
  EXPECT_EQ(f.status & drv::kStatusNetwork, drv::kStatusNetwork);
}

TEST_F(CommCycle, TheFrameLayoutIsAnnounced) {
  const std::pair<uint16_t, uint16_t> layout[] = {{1004, 0}, {1006, 96}, {1005, 0},
                                                  {1008, 96}, {1007, 256}, {947, 416}};
  for (const auto& [parid, offset] : layout) {
    const auto a = cread(parid);
    EXPECT_EQ(a.parid, parid);
    EXPECT_EQ(moviq::get_u16le(a.data.data()), offset) << parid;
  }
  EXPECT_EQ(moviq::get_u32le(var(178)) & drv::kGeneralBitsNetwork, drv::kGeneralBitsNetwork);
}

TEST_F(CommCycle, SendPositionsStopOnAnEncoderError) {
  int32_t integer = 77;
  float fraction = 0.25f;
  int32_t enc_error = 0;
  axis->com.send[1] = {&integer, &fraction, &enc_error, 91};
  cycle();
  EXPECT_EQ(node().fr_drv.send_position[1].integer, 77);
  EXPECT_EQ(node().fr_drv.send_position[1].fraction, 0.25f);

  enc_error = 1;
  integer = 78;
  cycle();
  EXPECT_EQ(node().fr_drv.send_position[1].integer, 77);
  EXPECT_EQ(axis->com.send[1].parid, 0u);
  const drv::ErrorFifo& fifo = axis->msgs.error_fifo;
  ASSERT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrMasterEncoder});
  EXPECT_EQ(fifo.entry[fifo.read_index].info, 2u);
}

TEST_F(CommCycle, TheCommandByteIsKeptForTheAxis) {
  node().to_drv.command = 0xC0;
  cycle();
  EXPECT_EQ(axis->com.command_byte, 0xC0);
}

}  // namespace
