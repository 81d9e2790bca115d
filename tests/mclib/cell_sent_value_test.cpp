// The value a drive sends, read on the controller in the default cell: the
// application has the first drive send its axis's set position with
// MC_ZK_InitSendParID and reads it as a position within the axis's period
// with MC_ZK_ReceiveParIDOnPLC (mode 1) and MC_ZK_ReadCyclicPosition while
// the modulo axis moves over several periods forward and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_power.h"
#include "mc_zk_send_parid.h"
#include "mc_zk_sent_value.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 20000;  // drive units
constexpr uint16_t kSetPosition = 428;

struct Sample {
  int32_t on_plc;    // MC_ZK_ReceiveParIDOnPLC
  int32_t position;  // MC_ZK_ReadCyclicPosition
};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAdditive) move = nullptr;
  decltype(&MC_ZK_InitSendParID) init_send = nullptr;
  decltype(&MC_ZK_ReceiveParIDOnPLC) on_plc = nullptr;
  decltype(&MC_ZK_ReadCyclicPosition) read_pos = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveAdditive_typ add{};
  MC_ZK_InitSendParID_typ send{};
  MC_ZK_ReceiveParIDOnPLC_typ recv{};
  MC_ZK_ReadCyclicPosition_typ pos{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move = bind_block<decltype(move)>("MC_MoveAdditive");
    init_send = bind_block<decltype(init_send)>("MC_ZK_InitSendParID");
    on_plc = bind_block<decltype(on_plc)>("MC_ZK_ReceiveParIDOnPLC");
    read_pos = bind_block<decltype(read_pos)>("MC_ZK_ReadCyclicPosition");
  }
  void cyclic() {
    if (axis == nullptr || read_pos == nullptr) return;
    pwr.Axis = hm.Axis = add.Axis = send.Axis = recv.Axis = pos.Axis = axis;
    power(&pwr);
    home(&hm);
    move(&add);
    init_send(&send);
    on_plc(&recv);
    read_pos(&pos);
    if (recording && recv.Valid != 0 && pos.Valid != 0) {
      samples.push_back({recv.Value, pos.Position});
    }
  }
};

class CellSentValue : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("sent_value", kPeriod),
                                            "SentValue", [this] { app_.init(); },
                                            [this] { app_.cyclic(); }));
    ASSERT_NE(app_.read_pos, nullptr);
    app_.axis = axis_;
  }
  // Moves the axis by `distance` and records both blocks' values meanwhile;
  // the number of times the values wrapped (forward, back).
  std::pair<int, int> move_by(float distance) {
    app_.samples.clear();
    app_.recording = true;
    app_.add.Distance = distance;
    app_.add.Velocity = 40000.0f;
    app_.add.Acceleration = app_.add.Deceleration = 400000.0f;
    app_.add.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.add.Done != 0 || app_.add.Error != 0; }, 10000000));
    EXPECT_EQ(app_.add.ErrorID, 0);
    app_.add.Execute = 0;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    app_.recording = false;
    int forward = 0, back = 0;
    const std::vector<Sample>& s = app_.samples;
    EXPECT_GT(s.size(), 100u);
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_GE(s[i].on_plc, 0) << "sample " << i;
      EXPECT_LT(s[i].on_plc, kPeriod) << "sample " << i;
      EXPECT_EQ(s[i].position, s[i].on_plc) << "sample " << i;
      if (i == 0) continue;
      const int32_t d = s[i].on_plc - s[i - 1].on_plc;
      if (d < -kPeriod / 2) {
        ++forward;
      } else if (d > kPeriod / 2) {
        ++back;
      } else {
        // At 40000 units/s the set position moves 400 units per 10 ms.
        EXPECT_LE(d < 0 ? -d : d, 400) << "sample " << i;
      }
    }
    return {forward, back};
  }

  App app_;
};

// The drive takes its send configuration only while its controller is off,
// so the send channel is set up first.
TEST_F(CellSentValue, BothBlocksFollowTheMovingModuloAxisWithinItsPeriod) {
  app_.send.ParID = kSetPosition;
  app_.send.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.send.Done != 0 || app_.send.Error != 0; }, 3000000));
  ASSERT_EQ(app_.send.ErrorID, 0);
  const uint8_t channel = app_.send.Channel;
  EXPECT_GE(channel, 1);

  app_.recv.ParID = kSetPosition;
  app_.recv.Mode = 1;
  app_.recv.Enable = 1;
  app_.pos.Enable = 1;  // the set position by default: the same channel
  ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  ASSERT_TRUE(run_until([this] { return app_.recv.Valid != 0 && app_.pos.Valid != 0; }, 3000000))
      << app_.recv.ErrorID << " " << app_.pos.ErrorID;
  EXPECT_EQ(app_.recv.SendIndex + 1, channel);
  EXPECT_EQ(app_.pos.SendIndex + 1, channel);

  const auto [forward, none] = move_by(3.5f * kPeriod);
  EXPECT_GE(forward, 3);
  EXPECT_EQ(none, 0);
  const auto [no_wrap, back] = move_by(-3.5f * kPeriod);
  EXPECT_EQ(no_wrap, 0);
  EXPECT_GE(back, 3);
  EXPECT_EQ(app_.recv.Error, 0);
  EXPECT_EQ(app_.pos.Error, 0);
  EXPECT_EQ(app_.pwr.Error, 0);
}

}  // namespace
