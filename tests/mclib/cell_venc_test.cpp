// The virtual encoder of the first axis in the default cell in complete
// simulation, set up by an application program: MC_ZK_WriteParID gives it
// 360 units per revolution (a scaling that does not divide 2^32) and mode 1,
// two MC_ZK_InitCyclicRead channels read its actual position (ParID 1322)
// and the position controller's input set position (ParID 428), the
// reference it follows; the axis is homed and moved with MC_MoveAbsolute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint8_t kShortestWay = 103;
constexpr uint16_t kTypeI32 = 4;
constexpr uint16_t kTypeU32 = 7;
constexpr uint16_t kVencActPos = 1322;
constexpr uint16_t kPctrlInputSetPos = 428;
constexpr uint16_t kVencMode = 1320;
constexpr uint16_t kVencUnits = 1323;
constexpr float kStepMax = 20.0f * 1.25f;  // units: one drive cycle at the move's speed, with margin

struct Sample {
  int32_t venc;  // ParID 1322
  int32_t ref;   // ParID 428
};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_InitCyclicRead_typ read[2]{};
  Sample now{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
  }
  void cyclic() {
    if (axis == nullptr || init_read == nullptr || write == nullptr) return;
    pwr.Axis = hm.Axis = abs.Axis = wr.Axis = axis;
    power(&pwr);
    home(&hm);
    move_absolute(&abs);
    write(&wr);
    const uint16_t parids[2] = {kVencActPos, kPctrlInputSetPos};
    int32_t* targets[2] = {&now.venc, &now.ref};
    for (unsigned c = 0; c < 2; ++c) {
      MC_ZK_InitCyclicRead_typ& r = read[c];
      r.Axis = axis;
      r.ParID = parids[c];
      r.DataAddress = targets[c];
      r.DataType = kTypeI32;
      r.Mode = 1;  // every cycle
      init_read(&r);
    }
    if (recording) samples.push_back(now);
  }
};

class CellVirtualEncoder : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("venc", kPeriod), "VirtualEncoder",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.write, nullptr);
    app_.axis = axis_;
  }
  uint16_t write(uint16_t parid, uint32_t value) {
    static uint32_t variable;
    variable = value;
    app_.wr.ParID = parid;
    app_.wr.DataAddress = &variable;
    app_.wr.DataType = kTypeU32;
    app_.wr.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.wr.Done || app_.wr.Error; }));
    const uint16_t result = app_.wr.Error ? app_.wr.ErrorID : 0;
    app_.wr.Execute = 0;
    EXPECT_TRUE(run_until([this] { return !app_.wr.Done && !app_.wr.Error && !app_.wr.Busy; }));
    return result;
  }
  void start_reading() {
    for (MC_ZK_InitCyclicRead_typ& r : app_.read) r.Execute = 1;
    ASSERT_TRUE(run_until([this] {
      return std::all_of(std::begin(app_.read), std::end(app_.read),
                         [](const MC_ZK_InitCyclicRead_typ& r) { return r.Done != 0 || r.Error != 0; });
    }));
    for (const MC_ZK_InitCyclicRead_typ& r : app_.read) ASSERT_EQ(r.ErrorID, 0) << r.ParID;
  }
  void power_and_home(float position) {
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    app_.hm.HomingMode = 1;  // direct
    app_.hm.Position = position;
    app_.hm.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.hm.Done != 0 || app_.hm.Error != 0; }, 3000000));
    ASSERT_EQ(app_.hm.ErrorID, 0);
    app_.hm.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  }
  void move_to(float target) {
    app_.abs.Position = target;
    app_.abs.Velocity = 20000.0f;
    app_.abs.Acceleration = app_.abs.Deceleration = 200000.0f;
    app_.abs.Direction = kShortestWay;
    app_.abs.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 5000000));
    ASSERT_EQ(app_.abs.ErrorID, 0);
    app_.abs.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  }

  App app_;
};

// Over a move the virtual encoder's position is the reference of the
// position controller, one drive cycle behind it, and at rest exactly it.
TEST_F(CellVirtualEncoder, ItsPositionFollowsTheReferenceOverAMove) {
  ASSERT_EQ(write(kVencUnits, 360), 0);
  ASSERT_EQ(write(kVencMode, 1), 0);
  ASSERT_NO_FATAL_FAILURE(start_reading());
  ASSERT_NO_FATAL_FAILURE(power_and_home(1000.0f));
  ASSERT_NO_FATAL_FAILURE(controller_->run_cycles(kAppTaskClass, 3));
  EXPECT_EQ(app_.now.venc, app_.now.ref);
  app_.recording = true;
  ASSERT_NO_FATAL_FAILURE(move_to(21000.0f));
  app_.recording = false;
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 50u);
  float largest_gap = 0.0f;
  for (size_t k = 1; k < s.size(); ++k) {
    largest_gap = std::max(largest_gap, std::fabs(static_cast<float>(s[k].ref - s[k].venc)));
    EXPECT_GE(s[k].venc, s[k - 1].venc) << k;  // a forward move: no jump back
  }
  EXPECT_LE(largest_gap, kStepMax);
  EXPECT_GT(s.back().venc, 20000);
  EXPECT_EQ(s.back().venc, s.back().ref);
}

// Mode 2 exists only with option 0x200, and option 0x800 belongs to the
// encoderless modes: the refusals reach the program.
TEST_F(CellVirtualEncoder, RefusedModesReachTheProgram) {
  EXPECT_NE(write(kVencMode, 2), 0);
  EXPECT_EQ(write(kVencMode, 0x202), 0);
  EXPECT_NE(write(kVencMode, 0x801), 0);
}

}  // namespace
