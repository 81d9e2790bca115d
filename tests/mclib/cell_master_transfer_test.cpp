// A master value sent from one drive to another, set up by the application
// with MC_ZK_InitMasterParIDTransfer: the first axis's set position goes
// from the first drive's send channel to a receive channel of the second
// drive. A drive reads the frames of its own simulated interface only, and
// each simulated node is an interface of its own, so the second axis is
// moved to channel 2 of node 1. The program moves the first axis in
// complete simulation and reads the first drive's sent value and the
// second drive's received one (ParID 542) through cyclic read channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "cell_reads.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_camaut.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_initautdata.h"
#include "mc_zk_master_transfer.h"
#include "mc_zk_transfer_info.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint8_t kShortestWay = 103;
constexpr uint16_t kSetPositionInput = 428;  // what a real axis sends by default

struct Sample {
  int32_t sent;      // drive 1, units
  int32_t received;  // drive 2, units
};

struct App {
  MOVIQAXIS_typ* axis[2] = {};
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  decltype(&MC_ZK_InitMasterParIDTransfer) transfer = nullptr;
  decltype(&MC_ZK_GetParIDTransferInfo) info = nullptr;
  decltype(&MC_ZK_InitAutData) init_aut = nullptr;
  MC_ZK_InitAutData_typ load{};
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_InitMasterParIDTransfer_typ link[2]{};
  MC_ZK_GetParIDTransferInfo_typ listing[2]{};
  MC_ZK_InitCyclicRead_typ read[2]{};
  bool reading = false;
  int32_t sent = 0;
  int32_t received = 0;
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
    transfer = bind_block<decltype(transfer)>("MC_ZK_InitMasterParIDTransfer");
    info = bind_block<decltype(info)>("MC_ZK_GetParIDTransferInfo");
    init_aut = bind_block<decltype(init_aut)>("MC_ZK_InitAutData");
  }
  void cyclic() {
    if (axis[1] == nullptr || transfer == nullptr || info == nullptr) return;
    pwr.Axis = abs.Axis = axis[0];
    power(&pwr);
    move_absolute(&abs);
    for (MC_ZK_InitMasterParIDTransfer_typ& l : link) {
      l.Master = axis[0];
      l.Slave = axis[1];
      transfer(&l);
    }
    for (int i = 0; i < 2; ++i) {
      listing[i].Axis = axis[i];
      info(&listing[i]);
    }
    load.Slave = axis[1];
    init_aut(&load);
    if (!reading) return;
    fixtures::read_i32_every_cycle(init_read, read[0], axis[0], kSetPositionInput, &sent);
    fixtures::read_i32_every_cycle(init_read, read[1], axis[1], link[0].SlaveParID, &received);
    if (recording) samples.push_back({sent, received});
  }
};

class CellMasterTransfer : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(
        cfgtest::complete_sim_store(
            "master_transfer", kPeriod,
            {{"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
             {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""}}),
        "MasterTransfer", [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.transfer, nullptr);
    ASSERT_NE(app_.info, nullptr);
    ASSERT_NE(app_.init_aut, nullptr);
    app_.axis[0] = axis_;
    app_.axis[1] = disabled_axis("gAxis02");
    ASSERT_NE(app_.axis[1], nullptr);
  }

  App app_;
};

// The drive takes its send configuration only while its controller is off
// (it refuses ParID 484 otherwise), so the transfer is set up first.
TEST_F(CellMasterTransfer, TheSecondDriveReceivesTheFirstAxisSetPosition) {
  MC_ZK_InitMasterParIDTransfer_typ& first = app_.link[0];
  first.Execute = 1;
  ASSERT_TRUE(run_until([&first] { return first.Done != 0 || first.Error != 0; }, 3000000));
  ASSERT_EQ(first.ErrorID, 0) << "master " << app_.axis[0]->err.displayed.error << " ("
                              << app_.axis[0]->err.displayed.info << "), slave "
                              << app_.axis[1]->err.displayed.error << " ("
                              << app_.axis[1]->err.displayed.info << ")";
  EXPECT_EQ(first.SlaveParID, 542);

  // A second block for the same value finds both channels set up.
  MC_ZK_InitMasterParIDTransfer_typ& second = app_.link[1];
  second.Execute = 1;
  ASSERT_TRUE(run_until([&second] { return second.Done != 0 || second.Error != 0; }, 1000000));
  ASSERT_EQ(second.ErrorID, 0);
  EXPECT_EQ(second.SlaveParID, 542);

  // The listing of both drives.
  for (MC_ZK_GetParIDTransferInfo_typ& l : app_.listing) l.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.listing[0].Done != 0 && app_.listing[1].Done != 0; }));
  const MC_ZK_GetParIDTransferInfo_typ& sender = app_.listing[0];
  EXPECT_EQ(sender.FreeSendChannels, 2);
  EXPECT_EQ(sender.SendChannels[0].used, 1);
  EXPECT_EQ(sender.SendChannels[0].ParID, kSetPositionInput);
  const MC_ZK_GetParIDTransferInfo_typ& receiver = app_.listing[1];
  EXPECT_EQ(receiver.FreeReceiveChannels, 4);
  EXPECT_EQ(receiver.ReceiveChannels[0].used, 1);
  EXPECT_EQ(receiver.ReceiveChannels[0].ParID, kSetPositionInput);
  EXPECT_EQ(receiver.ReceiveChannels[0].Master, app_.axis[0]);
  EXPECT_EQ(std::string(receiver.ReceiveChannels[0].MasterName), "gAxis01");

  // The second drive's ParID 542 follows the sent set position while the
  // first axis moves.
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
  EXPECT_EQ(s.back().received, s.back().sent);
  EXPECT_EQ(app_.pwr.Error, 0);
}

// The cam automat of the second axis with the first axis as its master:
// the automat block sets up the same channels and the automat reads its
// master on the receive channel's ParID.
TEST_F(CellMasterTransfer, TheCamAutomatReadsAMasterOfTheOtherDriveOnItsReceiveChannel) {
  mc::CamAutConfig cfg{};
  cfg.Master = app_.axis[0];
  cfg.StartState = 1;
  cfg.StartInterval = 1000.0f;
  cfg.MaxMasterVelocity = 100000.0f;
  cfg.State[1].CamDataIndex = 0xFFFF;  // the built-in linear cam
  cfg.State[1].MasterFactor = 1000;
  cfg.State[1].SlaveFactor = 1000;
  MC_ZK_InitAutData_typ& p = app_.load;
  p.StateIndex = 255;
  p.EventIndex = 255;
  p.DataAddress = &cfg;
  p.Execute = 1;
  ASSERT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; }, 3000000));
  ASSERT_EQ(p.ErrorID, 0);
  const auto* slave = static_cast<const mc::McObj*>(app_.axis[1]->nc_obj->mc_obj);
  EXPECT_EQ(slave->cam_shadow.global.master_source, 542);
  EXPECT_EQ(slave->cam_master.MasterAxis, app_.axis[0]);

  MC_ZK_GetParIDTransferInfo_typ& receiver = app_.listing[1];
  receiver.Execute = 1;
  ASSERT_TRUE(run_until([&receiver] { return receiver.Done != 0; }));
  EXPECT_EQ(receiver.ReceiveChannels[0].used, 1);
  EXPECT_EQ(receiver.ReceiveChannels[0].Master, app_.axis[0]);
  EXPECT_EQ(receiver.ReceiveChannels[0].ParID, kSetPositionInput);
}

}  // namespace
