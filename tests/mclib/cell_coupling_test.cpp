// Network coupling between two drives of the cell, configured by the
// project: the cell's example tables examples/cell/coupling_send.xml and
// coupling_receive.xml have the first drive publish its set position (ParID
// 484 = 113) and the second receive it on master channel 1 (ParID 593 =
// {station 1, 484}). A drive reads the frames of its own simulated interface
// only, and each simulated node is an interface of its own, so the second
// axis is moved to channel 2 of node 1 (node number 257). An application
// program moves the first axis in complete simulation with MC_MoveAbsolute
// and reads the first drive's set position and the second drive's master
// position (ParID 542) through cyclic read channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint8_t kShortestWay = 103;
constexpr uint16_t kTypeU8 = 5;
constexpr uint16_t kTypeI32 = 4;

// What the program reads: drive 1's set position, drive 2's master
// position and the state of drive 2's channel.
enum Channel : unsigned { kSetPos, kMasterPos, kMasterState, kChannels };
constexpr uint16_t kChannelParIds[kChannels] = {113, 542, 714};
constexpr uint16_t kChannelTypes[kChannels] = {kTypeI32, kTypeI32, kTypeU8};

struct Sample {
  int32_t set_pos;     // drive 1, units
  int32_t master_pos;  // drive 2, units
};

struct App {
  MOVIQAXIS_typ* axis[2] = {};
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_InitCyclicRead_typ read[kChannels]{};
  int32_t set_pos = 0;
  int32_t master_pos = 0;
  uint8_t master_state = 0xFF;
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
  }
  void cyclic() {
    if (axis[1] == nullptr || init_read == nullptr) return;
    pwr.Axis = abs.Axis = axis[0];
    power(&pwr);
    move_absolute(&abs);
    void* targets[kChannels] = {&set_pos, &master_pos, &master_state};
    for (unsigned c = 0; c < kChannels; ++c) {
      MC_ZK_InitCyclicRead_typ& r = read[c];
      r.Axis = axis[c == kSetPos ? 0 : 1];
      r.ParID = kChannelParIds[c];
      r.DataAddress = targets[c];
      r.DataType = kChannelTypes[c];
      r.Mode = 1;  // every cycle
      r.Execute = 1;
      init_read(&r);
    }
    if (recording) samples.push_back({set_pos, master_pos});
  }
};

class CellCoupling : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(
        cfgtest::complete_sim_store(
            "coupling", kPeriod,
            {{"project.cfg", "init-parameters ipvax vaxis.ipar\n",
              "init-parameters ipvax vaxis.ipar\ndrive-parameters cplsend coupling_send.xml\n"
              "drive-parameters cplrecv coupling_receive.xml\n"},
             {"moviqmap.xml", "Name=\"gAxis01\"", "Name=\"gAxis01\" VantorParameterModule=\"cplsend\""},
             {"moviqmap.xml", "Name=\"gAxis02\"", "Name=\"gAxis02\" VantorParameterModule=\"cplrecv\""},
             {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
             {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""}}),
        "Coupling", [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.init_read, nullptr);
    app_.axis[0] = axis_;
    app_.axis[1] = disabled_axis("gAxis02");
    ASSERT_NE(app_.axis[1], nullptr);
    ASSERT_NO_FATAL_FAILURE(await_cyclic_reads(app_.read));
    ASSERT_NO_FATAL_FAILURE(power_on(app_.pwr));
  }

  App app_;
};

// Channel 1 of a node runs before its channel 2 in each drive cycle, so the
// second drive receives the first drive's set position of the same cycle:
// both are read from one drive cycle, and they are equal in every sample,
// also while the axis moves.
TEST_F(CellCoupling, TheSecondDriveFollowsTheFirstDrivesSetPosition) {
  EXPECT_EQ(app_.master_state, 0) << "channel 1 receiving";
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
    ASSERT_EQ(s[i].master_pos, s[i].set_pos) << "sample " << i;
    if (i > 0 && s[i].set_pos != s[i - 1].set_pos) ++moving;
  }
  EXPECT_GT(moving, 100u);
  EXPECT_EQ(s.back().master_pos, 30000);
  EXPECT_EQ(app_.master_state, 0);
  EXPECT_EQ(app_.pwr.Error, 0);
}

}  // namespace
