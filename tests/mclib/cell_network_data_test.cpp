// Data of another station received on a drive in the default cell: the
// first drive sends its axis's set position (MC_ZK_InitSendParID), and
// MC_ZK_InitReceiveNetworkData configures a receive channel of the second
// drive for that value as a datapoint of the first drive's frame (its
// station, the bit offset of the send position, a position pair) rather
// than as a master value. A drive reads the frames of its own simulated
// interface only, so the second axis sits on channel 2 of node 1, as in the
// master-transfer cell. The program reads the set position on the first
// drive and the receive channel's position on the second through cyclic
// read channels while the first axis moves.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "cell_reads.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_receive_network_data.h"
#include "mc_zk_send_parid.h"
#include "moviq/kpd_records.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint8_t kShortestWay = 103;
constexpr uint16_t kSetPosition = 428;
constexpr uint16_t kPositionPair = 64;  // datapoint type: i32 and f32 fraction

struct Sample {
  int32_t sent;      // drive 1
  int32_t received;  // drive 2
};

struct App {
  MOVIQAXIS_typ* axis[2] = {};
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  decltype(&MC_ZK_InitSendParID) init_send = nullptr;
  decltype(&MC_ZK_InitReceiveNetworkData) init_receive = nullptr;
  MC_Power_typ pwr{};
  MC_Power_typ receiver_pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_InitSendParID_typ send{};
  MC_ZK_InitReceiveNetworkData_typ receive{};
  MC_ZK_InitCyclicRead_typ read[2]{};
  bool reading = false;
  bool recording = false;
  int32_t sent = 0;
  int32_t received = 0;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
    init_send = bind_block<decltype(init_send)>("MC_ZK_InitSendParID");
    init_receive = bind_block<decltype(init_receive)>("MC_ZK_InitReceiveNetworkData");
  }
  void cyclic() {
    if (axis[1] == nullptr || init_receive == nullptr) return;
    pwr.Axis = abs.Axis = send.Axis = axis[0];
    receive.Axis = receiver_pwr.Axis = axis[1];
    power(&pwr);
    power(&receiver_pwr);
    move_absolute(&abs);
    init_send(&send);
    init_receive(&receive);
    if (!reading) return;
    fixtures::read_i32_every_cycle(init_read, read[0], axis[0], kSetPosition, &sent);
    fixtures::read_i32_every_cycle(init_read, read[1], axis[1], receive.ReceiveParID, &received);
    if (recording) samples.push_back({sent, received});
  }
};

class CellNetworkData : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(
        cfgtest::complete_sim_store(
            "network_data", kPeriod,
            {{"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
             {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""}}),
        "NetworkData", [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.init_receive, nullptr);
    app_.axis[0] = axis_;
    app_.axis[1] = disabled_axis("gAxis02");
    ASSERT_NE(app_.axis[1], nullptr);
  }
  // The drive takes its send configuration only while its controller is
  // off, so the send channel is set up first; the receive channel is
  // configured with the receiving drive's controller on or off.
  void receive_the_send_position(bool receiver_on);

  App app_;
};

void CellNetworkData::receive_the_send_position(bool receiver_on) {
  if (receiver_on) {
    ASSERT_NO_FATAL_FAILURE(power_on(app_.receiver_pwr));
  }
  MC_ZK_InitSendParID_typ& send = app_.send;
  send.ParID = kSetPosition;
  send.Execute = 1;
  ASSERT_TRUE(run_until([&send] { return send.Done != 0 || send.Error != 0; }, 3000000));
  ASSERT_EQ(send.ErrorID, 0);
  ASSERT_GE(send.Channel, 1);

  MC_ZK_InitReceiveNetworkData_typ& r = app_.receive;
  r.Station = app_.axis[0]->node;
  r.BitOffset = static_cast<uint16_t>(
      8 * (offsetof(CycFrameFrDrv, send_position) + sizeof(KpdSendPosition) * (send.Channel - 1)));
  r.DataType = kPositionPair;
  r.InterpolationMode = 0;
  r.Execute = 1;
  ASSERT_TRUE(run_until([&r] { return r.Done != 0 || r.Error != 0; }, 3000000));
  ASSERT_EQ(r.ErrorID, 0) << app_.axis[1]->err.displayed.error << " ("
                          << app_.axis[1]->err.displayed.info << ")";
  EXPECT_EQ(r.ReceiveParID, 542);

  // The second drive's receive channel follows the sent set position while
  // the first axis moves.
  app_.reading = true;
  ASSERT_NO_FATAL_FAILURE(await_cyclic_reads(app_.read));
  ASSERT_NO_FATAL_FAILURE(power_on(app_.pwr));
  app_.recording = true;
  app_.abs.Position = 30000.0f;
  app_.abs.Velocity = 20000.0f;
  app_.abs.Acceleration = app_.abs.Deceleration = 200000.0f;
  app_.abs.Direction = kShortestWay;
  app_.abs.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 5000000));
  ASSERT_EQ(app_.abs.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  app_.recording = false;

  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 100u);
  unsigned moving = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(s[i].received, s[i].sent) << "sample " << i;
    if (i > 0 && s[i].sent != s[i - 1].sent) ++moving;
  }
  EXPECT_GT(moving, 100u);
  EXPECT_EQ(app_.pwr.Error, 0);
  EXPECT_EQ(r.Error, 0);
  EXPECT_EQ(app_.receiver_pwr.Status, receiver_on ? 1 : 0);
}

TEST_F(CellNetworkData, TheSecondDriveReceivesTheFirstDrivesSendPositionAsADatapoint) {
  receive_the_send_position(false);
}

TEST_F(CellNetworkData, TheReceiveChannelIsConfiguredWhileTheReceivingDriveIsOn) {
  receive_the_send_position(true);
}

}  // namespace
