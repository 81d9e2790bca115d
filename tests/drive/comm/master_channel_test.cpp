// The master channels of two simulated drives on one interface: coupling
// through the send slots, data points in the broadcast area with their
// interpolation and time-out, the configuration checks, the channel state as
// the position's error flag, and the network live sign.
#include "drive/runtime/master_channel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/vax.h"
#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/fb/fctblk.h"
#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::cat;
using drvtest::u16le;
using drvtest::u32le;

constexpr uint16_t kCfgMa1 = 593;
constexpr uint16_t kCfgMa2 = 594;
constexpr uint16_t kIplMa1 = 602;
constexpr uint16_t kPosMa1 = 542;
constexpr uint16_t kStateMa1 = 714;
constexpr uint16_t kSendMa1 = 484;
constexpr uint16_t kDpOffset = 922;
constexpr uint16_t kDpType = 923;
constexpr uint16_t kDpCycleTime = 1183;
constexpr uint16_t kUserI4 = 584;  // a writable integer position source

// The data point in the broadcast area: integer, fraction, stamp.
constexpr uint16_t kDpByte = 100;

class MasterChannel : public drvtest::FrameDrive {
 protected:
  void SetUp() override { start({{1, 2}}); }  // drive cycle 1000 us

  drv::DrvAxisRecord* axis_of(size_t n) { return drv::kpd_if_cfg.ifs[0].nodes[n].axis; }
  drv::MasterChannel& ch(size_t n, unsigned c = 0) { return axis_of(n)->netcpl.ch[c]; }

  // Writes on node n's cyclic channel: the error number (0 for success).
  uint16_t put(uint16_t parid, const Bytes& data, size_t n = 1) {
    return cwrite(parid, data, n).error();
  }
  uint16_t configure(uint16_t station, uint16_t master, size_t n = 1, uint16_t parid = kCfgMa1) {
    return put(parid, cat(u16le(station), u16le(master)), n);
  }
  // A stamped data point of `type` every `cycle_us` in the broadcast area,
  // bound to channel 1 of node 2 with interpolation `mode`.
  void bind_data_point(uint8_t mode, uint16_t type = drv::kDpTypePosSeq, uint32_t cycle_us = 4000) {
    ASSERT_EQ(put(kIplMa1, {mode}), 0);
    ASSERT_EQ(put(kDpType, u16le(type)), 0);
    ASSERT_EQ(put(kDpCycleTime, u32le(cycle_us)), 0);
    ASSERT_EQ(put(kDpOffset, u16le(kDpByte * 8)), 0);
    ASSERT_EQ(configure(0, kDpOffset), 0);
  }
  void send_value(int32_t integer, float fraction) {
    uint8_t* b = config->broadcast[0].data() + kDpByte;
    moviq::put_u32le(b, static_cast<uint32_t>(integer));
    moviq::put_u32le(b + 4, std::bit_cast<uint32_t>(fraction));
    moviq::put_u16le(b + 8, static_cast<uint16_t>(moviq::get_u16le(b + 8) + 1));
  }
  double output(size_t n = 1) { return ch(n).pos_int + static_cast<double>(ch(n).pos_frac); }
};

TEST_F(MasterChannel, ADriveFollowsAnotherDrivesSendPositionInNodeOrder) {
  // Drive 1 publishes an integer source on send slot 1, drive 2 receives it
  // on channel 1 (and drive 1 receives drive 2's on channel 1 as well).
  ASSERT_EQ(put(kSendMa1, u16le(kUserI4), 0), 0);
  ASSERT_EQ(put(kSendMa1, u16le(kUserI4), 1), 0);
  ASSERT_EQ(configure(1, kSendMa1, 1), 0);
  ASSERT_EQ(configure(2, kSendMa1, 0), 0);
  EXPECT_EQ(ch(1).state, drv::kMaStateReceiving);

  auto set_source = [&](size_t n, int32_t v) { axis_of(n)->svc.user_i4[0] = v; };
  set_source(0, 1000);
  set_source(1, -7);
  cycle();
  // Node 1 runs first: node 2 sees its value of the same cycle, node 1 sees
  // node 2's value one cycle late.
  EXPECT_EQ(ch(1).pos_int, 1000);
  EXPECT_EQ(ch(0).pos_int, 0);
  cycle();
  EXPECT_EQ(ch(0).pos_int, -7);

  const auto a = cread(kPosMa1, 1);
  EXPECT_EQ(a.parid, kPosMa1);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(a.data.data())), 1000);
  EXPECT_EQ(moviq::get_u16le(cread(591, 1).data.data()), 1);
  EXPECT_EQ(moviq::get_u16le(cread(592, 1).data.data()), kSendMa1);
}

// A node of another interface is not reachable: each simulated node of the
// manager is an interface of its own.
TEST_F(MasterChannel, ANodeOnAnotherInterfaceIsRefused) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "the drive-over-I/O build finds master nodes by node number";
  start({{1}, {2}});
  drv::KpdNodeCom* second = &drv::kpd_if_cfg.ifs[1].nodes[0];
  drv::glob_kpd_ptr = second;
  drv::glax = second->axis;
  const auto a = write(kCfgMa1, cat(u16le(1), u16le(kSendMa1)));
  EXPECT_EQ(a.error(), 1013);
  EXPECT_EQ(a.info(), 1u);
  EXPECT_EQ(second->axis->netcpl.ch[0].state, drv::kMaStateNotConfigured);
}

struct IplCase {
  const char* name;
  uint8_t mode;
  std::vector<double> outputs;  // after each cycle: 400 arrives in the first, 800 in the fifth
};

class Interpolation : public MasterChannel, public ::testing::WithParamInterface<IplCase> {};

TEST_P(Interpolation, FourDriveCyclesPerValue) {
  bind_data_point(GetParam().mode);
  ASSERT_EQ(output(), 0.0);
  std::vector<double> got;
  for (int i = 0; i < 5; ++i) {
    if (i == 0) send_value(400, 0.0f);
    if (i == 4) send_value(800, 0.0f);
    cycle();
    got.push_back(output());
  }
  EXPECT_EQ(got, GetParam().outputs);
  EXPECT_EQ(ch(1).state, drv::kMaStateReceiving);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Interpolation,
    ::testing::Values(IplCase{"None", 0, {400, 400, 400, 400, 800}},
                      IplCase{"Linear", 1, {100, 200, 300, 400, 500}},
                      IplCase{"Parabolic", 2, {25, 75, 150, 250, 359.375}},
                      IplCase{"ThirdOrder", 4, {25, 75, 150, 250, 350}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MasterChannel, WithoutFurtherValuesTheOutputMovesOnUntilTheLostLimit) {
  bind_data_point(drv::kIplLinear);
  EXPECT_EQ(ch(1).lost_limit, 12u);
  send_value(400, 0.0f);
  for (int i = 1; i <= 12; ++i) {
    cycle();
    ASSERT_EQ(output(), 100.0 * i) << i;
    ASSERT_EQ(ch(1).state, drv::kMaStateReceiving) << i;
  }
  cycle();
  EXPECT_EQ(ch(1).state, drv::kMaStateTimeOut);
  EXPECT_EQ(cread(kStateMa1, 1).data[0], drv::kMaStateTimeOut);
  // A timed-out channel keeps its last output.
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(output(), 1200.0);
}

TEST_F(MasterChannel, AValueWithinTheFloatResolutionSnapsTheOutput) {
  send_value(5, 0.0f);
  bind_data_point(drv::kIplLinear);
  ASSERT_EQ(output(), 5.0);
  send_value(5, 1.0e-7f);
  cycle();
  EXPECT_EQ(ch(1).pos_int, 5);
  EXPECT_EQ(ch(1).pos_frac, 1.0e-7f);
  EXPECT_EQ(ch(1).speed, 0.0f);
}

TEST_F(MasterChannel, ReconfiguringAnActiveChannelKeepsItsOutputAndMotion) {
  bind_data_point(drv::kIplLinear);
  send_value(400, 0.0f);
  cycle();
  cycle();
  ASSERT_EQ(output(), 200.0);
  // The configuring cycle moves on by 100, as the next one does; a fresh
  // channel would have jumped to the value received, 400.
  ASSERT_EQ(configure(0, kDpOffset), 0);
  EXPECT_EQ(output(), 300.0);
  cycle();
  EXPECT_EQ(output(), 400.0);
}

// The data point's settings are taken while the position loop is closed:
// the channel keeps reading the data point it was configured with until it
// is configured again.
TEST_F(MasterChannel, DataPointSettingsWrittenWithTheLoopClosedWaitForTheConfiguration) {
  constexpr uint16_t kNewByte = kDpByte + 20;
  bind_data_point(drv::kIplNone);
  send_value(50, 0.0f);
  cycle();
  ASSERT_EQ(output(), 50.0);
  axis_of(1)->pctrl.state = 4;
  EXPECT_EQ(put(kDpType, u16le(drv::kDpTypePos)), 0);
  EXPECT_EQ(put(kDpCycleTime, u32le(0)), 0);
  EXPECT_EQ(put(kDpOffset, u16le(kNewByte * 8)), 0);
  axis_of(1)->pctrl.state = 0;
  uint8_t* moved = config->broadcast[0].data() + kNewByte;
  moviq::put_u32le(moved, 900);
  moviq::put_u32le(moved + 4, std::bit_cast<uint32_t>(0.5f));
  send_value(60, 0.0f);
  cycle();
  EXPECT_EQ(output(), 60.0);
  ASSERT_EQ(configure(0, kDpOffset), 0);
  cycle();
  EXPECT_EQ(output(), 900.5);
}

// Every channel is configured and switched off with the position loop
// closed (a cyclic move configures a free channel of a running axis), while
// a ParID without that attribute is still refused.
TEST_F(MasterChannel, EveryChannelIsConfiguredWithTheLoopClosed) {
  constexpr uint16_t kConfig[] = {kCfgMa1, kCfgMa2, 595, 904, 905};
  constexpr uint16_t kIpl[] = {kIplMa1, 603, 604, 906, 907};
  send_value(40, 0.25f);
  ASSERT_EQ(put(kDpType, u16le(drv::kDpTypePos)), 0);
  ASSERT_EQ(put(kDpOffset, u16le(kDpByte * 8)), 0);
  axis_of(1)->pctrl.state = 4;
  EXPECT_EQ(put(kSendMa1, u16le(kUserI4)), 1003);
  for (unsigned c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(put(kIpl[c], {static_cast<uint8_t>(drv::kIplNone)}), 0);
    EXPECT_EQ(configure(0, kDpOffset, 1, kConfig[c]), 0);
    EXPECT_EQ(ch(1, c).state, drv::kMaStateReceiving);
    EXPECT_EQ(ch(1, c).pos_int, 40);
    EXPECT_EQ(ch(1, c).pos_frac, 0.25f);
    EXPECT_EQ(configure(0, 0, 1, kConfig[c]), 0);
    EXPECT_EQ(ch(1, c).state, drv::kMaStateNotConfigured);
  }
  axis_of(1)->pctrl.state = 0;
}

TEST_F(MasterChannel, TimeStampsCountOnlyOnceReached) {
  bind_data_point(drv::kIplNone, drv::kDpTypePosTime);
  uint8_t* stamp = config->broadcast[0].data() + kDpByte + 8;
  send_value(50, 0.0f);
  moviq::put_u16le(stamp, static_cast<uint16_t>(drv::network_sys_time + 30000));
  cycle();
  EXPECT_EQ(output(), 0.0);
  moviq::put_u16le(stamp, static_cast<uint16_t>(drv::network_sys_time - 5));
  cycle();
  EXPECT_EQ(output(), 50.0);
}

TEST_F(MasterChannel, NarrowDataTypesAreMaskedAndTakenEachCycle) {
  uint8_t* b = config->broadcast[0].data() + kDpByte;
  moviq::put_u32le(b, 0x12345678);
  ASSERT_EQ(put(kIplMa1, {0}), 0);
  ASSERT_EQ(put(kDpType, u16le(drv::kDpTypeU2)), 0);
  ASSERT_EQ(put(kDpOffset, u16le(kDpByte * 8)), 0);
  ASSERT_EQ(configure(0, kDpOffset), 0);
  EXPECT_EQ(ch(1).pos_int, 0x5678);
  moviq::put_u32le(b, 0xFFFF0009);
  cycle();
  EXPECT_EQ(ch(1).pos_int, 9);
  EXPECT_EQ(ch(1).pos_frac, 0.0f);
}

TEST_F(MasterChannel, AValueWithoutAFiniteFractionIsNotTaken) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Taken directly (a position pair without stamp): the output stays.
  ASSERT_EQ(put(kIplMa1, {0}), 0);
  ASSERT_EQ(put(kDpType, u16le(drv::kDpTypePos)), 0);
  ASSERT_EQ(put(kDpOffset, u16le(kDpByte * 8)), 0);
  ASSERT_EQ(configure(0, kDpOffset), 0);
  send_value(70, 0.5f);
  cycle();
  ASSERT_EQ(output(), 70.5);
  send_value(80, kNaN);
  cycle();
  EXPECT_EQ(output(), 70.5);

  // Interpolated: it counts as a lost value.
  ASSERT_EQ(configure(0, 0), 0);
  bind_data_point(drv::kIplLinear);
  const uint32_t lost = ch(1).lost_count;
  const double before = output();
  send_value(400, std::numeric_limits<float>::infinity());
  cycle();
  EXPECT_EQ(ch(1).speed, 0.0f);
  EXPECT_EQ(ch(1).lost_count, lost + 1);
  EXPECT_EQ(output(), before);
}

struct ConfigCase {
  const char* name;
  std::vector<std::pair<uint16_t, Bytes>> setup;  // written first, each accepted
  uint16_t station;
  uint16_t master;
  uint16_t error;
  uint32_t info;
};

class ConfigErrors : public MasterChannel, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigErrors, AreAnsweredAndLeaveTheChannelAsItWas) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "the drive-over-I/O build finds master nodes by node number";
  const ConfigCase& c = GetParam();
  for (const auto& [parid, data] : c.setup) ASSERT_EQ(put(parid, data), 0) << parid;
  const auto a = cwrite(kCfgMa2, cat(u16le(c.station), u16le(c.master)), 1);
  EXPECT_EQ(a.error(), c.error);
  EXPECT_EQ(a.info(), c.info);
  EXPECT_EQ(ch(1, 1).active, 0);
  EXPECT_EQ(ch(1, 1).state, drv::kMaStateNotConfigured);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigErrors,
    ::testing::Values(
        ConfigCase{"CycleTimeNeedsAStampedType", {{kDpCycleTime, u32le(2000)}, {kDpType, u16le(64)}}, 0, kDpOffset, 67, kDpCycleTime},
        ConfigCase{"InterpolationNeedsAWideType", {{kDpType, u16le(5)}}, 0, kDpOffset, 67, kDpType},
        ConfigCase{"UnknownMasterParId", {}, 1, 113, drv::kErrOutsideRange, 0},
        ConfigCase{"NodeWithoutAxis", {}, 9, kSendMa1, 1013, 9},
        ConfigCase{"DataPointPastTheFrame", {{kDpType, u16le(65)}, {kDpOffset, u16le(67 * 8)}}, 1, kDpOffset, 70, kDpOffset},
        ConfigCase{"DataPointPastTheBroadcastArea",
                   {{kDpOffset, u16le(static_cast<uint16_t>((kpdSIM_BROADCAST_SIZE - 3) * 8))}}, 0, kDpOffset, 70, kDpOffset}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MasterChannel, SettingsOutsideTheirRangeAreRefused) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "the drive-over-I/O build finds master nodes by node number";
  const std::pair<uint16_t, Bytes> refused[] = {
      {kIplMa1, {3}}, {kDpOffset, u16le(7)}, {kDpType, u16le(8)}, {kDpCycleTime, u32le(1500)}};
  for (const auto& [parid, data] : refused) EXPECT_EQ(put(parid, data), drv::kErrOutsideRange) << parid;
  EXPECT_EQ(ch(1).ipl_mode, drv::kIplLinear);
  EXPECT_EQ(axis_of(1)->netcpl.dp_data_type, drv::kDpTypeI4);
  EXPECT_EQ(put(626, u32le(0)), drv::kErrBelowMinU);
  EXPECT_EQ(put(626, u32le(10001)), drv::kErrAboveMaxU);
  EXPECT_EQ(put(626, u32le(10000)), 0);
  // The data point at the frame's very end is taken.
  ASSERT_EQ(put(kDpType, u16le(65)), 0);
  ASSERT_EQ(put(kDpOffset, u16le(66 * 8)), 0);
  EXPECT_EQ(configure(1, kDpOffset), 0);
}

TEST_F(MasterChannel, TheChannelStateIsItsPositionsErrorFlag) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "the drive-over-I/O build finds master nodes by node number";
  drv::glax = axis_of(1);
  drv::PosSourcePtrs src{};
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, kPosMa1), 0);
  EXPECT_EQ(*src.enc_error, 3);
  ASSERT_EQ(configure(1, kSendMa1), 0);
  EXPECT_EQ(*src.enc_error, 0);

  // Drive 2 publishes what it receives; master ParID 0 switches the channel
  // off, and the send slot bound to it stops with 1008.
  ASSERT_EQ(put(kSendMa1, u16le(kPosMa1)), 0);
  cycle();
  ASSERT_EQ(configure(1, 0), 0);
  EXPECT_EQ(ch(1).state, drv::kMaStateNotConfigured);
  EXPECT_EQ(ch(1).active, 0);
  EXPECT_EQ(*src.enc_error, 3);
  cycle();
  drv::glax = axis_of(1);
  EXPECT_EQ(axis_of(1)->com.send[0].parid, 0u);
  const drv::ErrorFifo& f = axis_of(1)->msgs.error_fifo;
  ASSERT_NE(f.read_index, f.write_index);
  EXPECT_EQ(f.entry[f.read_index].number, drv::kErrMasterEncoder);
  EXPECT_EQ(f.entry[f.read_index].info, 1u);
}

TEST_F(MasterChannel, TheLiveSignRunsTheNetworkErrorResponseOnAFailedNetwork) {
  drv::DrvAxisRecord* a = axis_of(1);
  // The virtual axis runs a speed move (ParIDs 404..409 its basis values).
  for (uint16_t p = 404; p <= 405; ++p) ASSERT_EQ(put(p, drvtest::f32le(100000.0f)), 0);
  for (uint16_t p = 406; p <= 409; ++p) ASSERT_EQ(put(p, drvtest::f32le(1.0e7f)), 0);
  ASSERT_EQ(put(402, drvtest::f32le(50000.0f)), 0);
  ASSERT_EQ(put(189, u32le(100)), 0);
  EXPECT_EQ(a->ctrl.error_word & drv::kCtrlErrNetwork, 0u);
  for (int i = 0; i < 20; ++i) cycle();
  ASSERT_EQ(a->vax.state, drv::kSgenActive);

  a->sgen.gen_status |= drv::kGeneralBitsNetworkFailure;
  ASSERT_EQ(put(189, u32le(100)), 0);
  EXPECT_NE(a->ctrl.error_word & drv::kCtrlErrNetwork, 0u);
  int cycles = 0;
  while (a->vax.state != drv::kSgenStopped && cycles < 1000) {
    cycle();
    ++cycles;
  }
  EXPECT_EQ(a->vax.state, drv::kSgenStopped) << "the virtual axis' movement is aborted";
  ASSERT_EQ(put(189, u32le(0)), 0);
  EXPECT_EQ(a->ctrl.error_word & drv::kCtrlErrNetwork, 0u);
  EXPECT_EQ(a->netcpl.live_sign_active, 0);
}

}  // namespace
