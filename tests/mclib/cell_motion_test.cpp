// First motion in the virtual controller: the default cell with the
// function-block library, its drives simulated, and an application program
// that powers an axis and moves it with the blocks. The commands cross the
// library, the manager and the network to the simulated drive and back; the
// program sees the PLCopen states Disabled, Standstill, Discrete motion and
// Continuous motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr int32_t kPeriod = 8000000;   // drive units

// The default cell with the library, and its first axis with a position
// period: the axis start-up then has the drive ignore its software end
// positions, so that the axis moves without having been homed (homing comes
// with its own block).
std::string motion_store() {
  namespace fs = std::filesystem;
  const fs::path project = cfgtest::scratch("motion_project");
  for (const auto& entry : fs::directory_iterator(fs::path(MOVIQ_SOURCE_DIR) / "examples/cell")) {
    fs::copy(entry.path(), project / entry.path().filename());
  }
  auto edit = [&](const char* file, const std::string& old_text, const std::string& new_text) {
    std::ifstream in(project / file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find(old_text);
    if (at == std::string::npos) return false;
    text.replace(at, old_text.size(), new_text);
    std::ofstream(project / file, std::ios::trunc) << text;
    return true;
  };
  const std::string axis = "Name=\"gAxis01\"";
  if (!edit("project.cfg", "deliverable moviqman\n",
            "deliverable moviqman\ndeliverable moviq_mc\n") ||
      !edit("moviqmap.xml", axis,
            axis + " PLCopen_ModPos=\"" + std::to_string(kPeriod) + ",1\"")) {
    return "";
  }
  const fs::path store = cfgtest::scratch("motion_store");
  EXPECT_EQ(cfgtest::build(project, store, MOVIQSIM_DIR), "");
  return store.string();
}

using fixtures::axis_f32;
using fixtures::axis_i32;

// The application: one axis, the four blocks called once per cycle, and
// the axis states it saw.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*halt)(MC_Halt_typ*) = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_MoveVelocity_typ vel{};
  MC_Halt_typ hlt{};
  std::vector<uint16_t> states;
  uint32_t cycles = 0;

  const mc::McObj* obj() const {
    return axis != nullptr ? static_cast<const mc::McObj*>(axis->nc_obj->mc_obj) : nullptr;
  }
  void init() {
    power = fixtures::bind_block<decltype(power)>("MC_Power");
    move_absolute = fixtures::bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    move_velocity = fixtures::bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    halt = fixtures::bind_block<decltype(halt)>("MC_Halt");
  }
  void cyclic() {
    ++cycles;
    if (axis == nullptr || power == nullptr) return;
    pwr.Axis = abs.Axis = vel.Axis = hlt.Axis = axis;
    power(&pwr);
    move_absolute(&abs);
    move_velocity(&vel);
    halt(&hlt);
    const uint16_t s = obj()->PLCopenAxisState;
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  // The states seen from the first Disabled on.
  std::vector<uint16_t> from_disabled() const {
    auto it = std::find(states.begin(), states.end(), mc::mcSTATE_DISABLED);
    return {it, states.end()};
  }
};

class CellMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = motion_store();
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "Motion", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.power, nullptr);
    app_.axis = find_axis("gAxis01");
    ASSERT_NE(app_.axis, nullptr);
    // The axis start-up brings the axis up once its drive is at phase 90.
    ASSERT_TRUE(run_until([this] { return app_.obj()->PLCopenAxisState == mc::mcSTATE_DISABLED; },
                          5000000))
        << "PLCopenAxisState " << app_.obj()->PLCopenAxisState << ", McInitState "
        << app_.obj()->McInitState << ", axis error " << app_.axis->err.displayed.error << " ParID "
        << app_.axis->err.displayed.par_id << " info " << app_.axis->err.displayed.info << "\n"
        << controller_->logbook_text();
  }

  MOVIQAXIS_typ* find_axis(const char* name) { return fixtures::find_axis(list_, name); }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us) {
    return controller_->run_until(done, limit_us);
  }
  void power_on() {
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }, 2000000));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    ASSERT_EQ(app_.obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  }
  // A velocity move at `speed` (units/s) with half the axis's acceleration,
  // run until it is at its speed.
  void run_at_velocity(float speed) {
    app_.vel.Velocity = speed;
    app_.vel.Acceleration = 0.5f * max_acc() / factor();
    app_.vel.Deceleration = 0.5f * max_acc() / factor();
    app_.vel.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.vel.InVelocity != 0 || app_.vel.Error != 0; },
                          3000000));
    ASSERT_EQ(app_.vel.Error, 0) << app_.vel.ErrorID;
  }
  float max_speed() const { return axis_f32(app_.axis, 376); }
  float max_acc() const { return axis_f32(app_.axis, 384); }
  float factor() const { return static_cast<float>(app_.obj()->modulo.factor); }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

TEST_F(CellMotion, PowerOnAndOffSwitchesTheDriveControllerBetweenDisabledAndStandstill) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  EXPECT_EQ(app_.axis->ctrl_on, 1);
  EXPECT_EQ(app_.obj()->enabled, 1);
  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.pwr.Busy == 0 && app_.pwr.Status == 0; }, 2000000));
  EXPECT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  EXPECT_EQ(app_.axis->ctrl_on, 0);
  EXPECT_EQ(app_.obj()->enabled, 0);
  EXPECT_EQ(app_.from_disabled(), (std::vector<uint16_t>{256, 512, 256}));
}

TEST_F(CellMotion, AMoveToATargetIsDoneWhenTheDriveReportsTheEndOfTheMovement) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  const float target = 0.25f * max_speed() / factor();  // a quarter second at full speed
  app_.abs.Position = target;
  app_.abs.Velocity = 0.5f * max_speed() / factor();
  app_.abs.Acceleration = 0.5f * max_acc() / factor();
  app_.abs.Deceleration = 0.5f * max_acc() / factor();
  app_.abs.Execute = 1;
  bool moving_seen = false;
  ASSERT_TRUE(run_until(
      [&] {
        if (app_.axis->move_subject != 0) moving_seen = true;
        return app_.abs.Done != 0 || app_.abs.Error != 0;
      },
      3000000));
  ASSERT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
  EXPECT_TRUE(moving_seen);
  EXPECT_EQ(app_.axis->move_subject, 0);
  EXPECT_EQ(app_.axis->in_position, 1);
  EXPECT_EQ(app_.from_disabled(), (std::vector<uint16_t>{256, 512, 1536, 512}));
  const float reached = static_cast<float>(axis_i32(app_.axis, 1104)) / factor();
  EXPECT_NEAR(reached, target, 1.0f / factor() + 1e-3f * target);
  app_.abs.Execute = 0;
  ASSERT_TRUE(run_until([this] { return app_.abs.Done == 0; }, 100000));
}

// The way to a target within the period follows the Direction input; the
// drive takes the direction while its controller is on, with each move.
TEST_F(CellMotion, MovesWithinThePeriodTakeTheWayTheirDirectionAsks) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  const float step = 0.25f * max_speed() / factor();  // a quarter second at full speed
  struct Move {
    uint8_t direction;
    float target;
  };
  const Move moves[] = {
      {0, 2.0f * step},  // positive
      {1, step},         // negative: back to the nearer target
      {3, 2.0f * step},  // shortest way forwards
      {3, step},         // shortest way back
      {100, 2.0f * step},
      {103, step},
  };
  app_.abs.Velocity = 0.5f * max_speed() / factor();
  app_.abs.Acceleration = app_.abs.Deceleration = 0.5f * max_acc() / factor();
  for (const Move& m : moves) {
    SCOPED_TRACE(testing::Message() << "Direction " << unsigned{m.direction} << " to "
                                    << m.target);
    app_.abs.Execute = 0;
    ASSERT_TRUE(run_until([this] { return app_.abs.Done == 0 && app_.abs.Busy == 0; }, 100000));
    app_.abs.Direction = m.direction;
    app_.abs.Position = m.target;
    app_.abs.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 3000000));
    ASSERT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
    const float reached = static_cast<float>(axis_i32(app_.axis, 1104)) / factor();
    EXPECT_NEAR(reached, m.target, 1.0f / factor() + 1e-3f * m.target);
  }
}

TEST_F(CellMotion, AVelocityMoveReachesItsSpeedAndIsAbortedByAMoveToATarget) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  const float speed = 0.25f * max_speed() / factor();
  ASSERT_NO_FATAL_FAILURE(run_at_velocity(speed));
  EXPECT_EQ(app_.obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  EXPECT_NEAR(axis_f32(app_.axis, 1108), speed * factor(), 0.5f);

  // A move to a target takes the axis over.
  const int32_t now = axis_i32(app_.axis, 1104);
  app_.abs.Position = (static_cast<float>(now) + 0.5f * speed * factor()) / factor();
  app_.abs.Velocity = speed;
  app_.abs.Acceleration = app_.vel.Acceleration;
  app_.abs.Deceleration = app_.vel.Deceleration;
  app_.abs.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.vel.CommandAborted != 0 || app_.vel.Error != 0; },
                        1000000));
  EXPECT_EQ(app_.vel.Error, 0) << app_.vel.ErrorID;
  EXPECT_EQ(app_.vel.InVelocity, 0);
  EXPECT_EQ(app_.vel.Busy, 0);
  ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 3000000));
  EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
  EXPECT_EQ(app_.from_disabled(), (std::vector<uint16_t>{256, 512, 1792, 1536, 512}));
}

TEST_F(CellMotion, HaltStopsAVelocityMoveAndLeavesTheAxisInStandstill) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  ASSERT_NO_FATAL_FAILURE(run_at_velocity(0.25f * max_speed() / factor()));
  app_.hlt.Deceleration = app_.vel.Deceleration;
  app_.hlt.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.hlt.Done != 0 || app_.hlt.Error != 0; }, 3000000));
  EXPECT_EQ(app_.hlt.Error, 0) << app_.hlt.ErrorID;
  EXPECT_EQ(app_.vel.CommandAborted, 1);
  EXPECT_EQ(app_.from_disabled(), (std::vector<uint16_t>{256, 512, 1792, 1537, 512}));
  EXPECT_EQ(app_.axis->move_subject, 0);
  EXPECT_NEAR(axis_f32(app_.axis, 1108), 0.0f, 0.5f);
}

TEST_F(CellMotion, PowerOffWhileMovingStopsTheAxisWithAQuickstopAndEndsDisabled) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  ASSERT_NO_FATAL_FAILURE(run_at_velocity(0.25f * max_speed() / factor()));
  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.pwr.Busy == 0 || app_.pwr.Error != 0; }, 3000000));
  EXPECT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  EXPECT_EQ(app_.vel.CommandAborted, 1);
  EXPECT_EQ(app_.axis->ctrl_on, 0);
  EXPECT_EQ(app_.axis->move_subject, 0);
  EXPECT_EQ(app_.from_disabled(), (std::vector<uint16_t>{256, 512, 1792, 1280, 256}));
}

}  // namespace
