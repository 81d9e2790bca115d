// MC_Stop, MC_Reset and the override in the virtual controller: the main
// job's project (the default cell with the library, both axes with a
// position period) without its program, and a test program in the 10 ms
// task class that calls the blocks on the first axis, its drive in PLC
// simulation. A stop holds the axis stopped until Execute falls and moves
// are refused meanwhile; a drive error leads to Errorstop and a record in
// the axis's error list, which MC_Reset acknowledges to leave Errorstop; an
// override scales a running move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_override.h"
#include "mc_power.h"
#include "mc_reset.h"
#include "mc_stop.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint8_t kAccessLookUp = 0x40;
constexpr uint16_t kSubjectParId = 165;  // the ParID service
constexpr uint16_t kActionWrite = 264;
constexpr uint16_t kParCommandError = 1501;  // the drive's error reaction on command
constexpr uint16_t kErrorWithStop = 3;  // a stop that switches the controller off, then error 4015
constexpr uint16_t kDriveErrorByCommand = 4015;
constexpr uint32_t kAxActVelocity = 1108;

// The test program: the blocks on the first axis, called once per cycle.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*stop)(MC_Stop_typ*) = nullptr;
  void (*reset)(MC_Reset_typ*) = nullptr;
  void (*set_override)(MC_SetOverride_typ*) = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_MoveVelocity_typ vel{};
  MC_Stop_typ stp{};
  MC_Reset_typ rst{};
  MC_SetOverride_typ ovr{};
  // Runs in the program's cycle before the blocks, once.
  std::function<void()> once;

  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(axis->nc_obj->mc_obj); }
  uint16_t state() const { return obj()->PLCopenAxisState; }
  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    stop = bind_block<decltype(stop)>("MC_Stop");
    reset = bind_block<decltype(reset)>("MC_Reset");
    set_override = bind_block<decltype(set_override)>("MC_SetOverride");
  }
  void cyclic() {
    if (axis == nullptr || power == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = abs.Axis = vel.Axis = stp.Axis = rst.Axis = ovr.Axis = axis;
    power(&pwr);
    set_override(&ovr);
    move_absolute(&abs);
    move_velocity(&vel);
    stop(&stp);
    reset(&rst);
  }
};

class CellStopReset : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::project_store_without(
        "stop_reset", FIRST_MOTION_PROJECT, "program motion 3 first_motion.so\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "StopReset", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.reset, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << app_.state() << ", McInitState " << app_.obj()->McInitState;
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }, 2000000));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us) {
    return controller_->run_until(done, limit_us);
  }
  void run_cycles(uint64_t n) { controller_->run_cycles(kAppTaskClass, n); }
  float velocity() const { return axis_f32(app_.axis, kAxActVelocity); }
  void move_at(float speed) {
    app_.vel.Velocity = speed;
    app_.vel.Acceleration = app_.vel.Deceleration = 250000.0f;
    app_.vel.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.vel.InVelocity != 0 || app_.vel.Error != 0; },
                          2000000));
    ASSERT_EQ(app_.vel.Error, 0) << app_.vel.ErrorID;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

TEST_F(CellStopReset, AStopHoldsTheAxisStoppedUntilExecuteFallsAndRefusesMovesMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(move_at(20000.0f));
  app_.stp.Deceleration = 200000.0f;
  app_.stp.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.stp.Done != 0 || app_.stp.Error != 0; }, 2000000));
  EXPECT_EQ(app_.stp.Error, 0) << app_.stp.ErrorID;
  EXPECT_EQ(app_.vel.CommandAborted, 1);
  EXPECT_EQ(app_.axis->move_subject, 0);
  EXPECT_NEAR(velocity(), 0.0f, 0.5f);

  // Held: the axis stays in Stopping with its controller on, and a move is
  // refused.
  app_.abs.Position = 1000.0f;
  app_.abs.Velocity = 10000.0f;
  app_.abs.Acceleration = app_.abs.Deceleration = 250000.0f;
  app_.abs.Execute = 1;
  run_cycles(20);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STOPPING);
  EXPECT_EQ(app_.stp.Done, 1);
  EXPECT_EQ(app_.axis->ctrl_on, 1);
  EXPECT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  EXPECT_EQ(app_.abs.Error, 1);
  EXPECT_EQ(app_.abs.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  EXPECT_NEAR(velocity(), 0.0f, 0.5f);

  // Released: Standstill, and the axis moves again.
  app_.stp.Execute = 0;
  app_.abs.Execute = 0;
  run_cycles(2);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(app_.stp.Done, 0);
  app_.abs.Position = app_.obj()->modulo.act_user_pos + 1000.0f;
  app_.abs.Direction = 103;  // the shortest way within the period
  app_.abs.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 2000000));
  EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
}

TEST_F(CellStopReset, ADriveErrorIsErrorstopWithItsRecordAndMcResetLeavesErrorstop) {
  // The drive stops with its error reaction and reports an error (on
  // command, written as an application does through the ParID service).
  uint16_t reaction = kErrorWithStop;
  app_.once = [this, &reaction] {
    app_.axis->request.par_id = kParCommandError;
    app_.axis->request.data = &reaction;
    EXPECT_EQ(ncaction(app_.axis->nc_obj, kSubjectParId, kActionWrite), 0);
  };
  ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_ERRORSTOP; }, 2000000))
      << app_.state();
  ASSERT_TRUE(run_until([this] { return app_.axis->err.errors != 0; }, 1000000));
  run_cycles(5);
  EXPECT_EQ(app_.state(), mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(app_.axis->ctrl_on, 0);
  // The drive's error is in the axis's error list.
  EXPECT_EQ(app_.axis->err.displayed.error, kDriveErrorByCommand);
  // MC_Power reports the controller that went off as its own error.
  EXPECT_EQ(app_.pwr.ErrorID, mc::mcERR_DRIVE_ERROR);
  // A move is refused in Errorstop.
  app_.abs.Position = 1000.0f;
  app_.abs.Velocity = 10000.0f;
  app_.abs.Execute = 1;
  run_cycles(3);
  EXPECT_EQ(app_.abs.Error, 1);
  app_.abs.Execute = 0;

  app_.rst.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.rst.Done != 0 || app_.rst.Error != 0; }, 2000000));
  EXPECT_EQ(app_.rst.Error, 0) << app_.rst.ErrorID;
  EXPECT_EQ(app_.axis->err.errors, 0);
  EXPECT_EQ(app_.axis->err.warnings, 0);
  EXPECT_EQ(app_.axis->err.fb_errors, 0);
  EXPECT_EQ(app_.state(), mc::mcSTATE_DISABLED);  // the controller is off
  app_.rst.Execute = 0;
  app_.pwr.Enable = 0;
  run_cycles(5);
  EXPECT_EQ(app_.state(), mc::mcSTATE_DISABLED);
  // Powered on again, the axis moves.
  app_.pwr.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }, 2000000));
  EXPECT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

TEST_F(CellStopReset, AnOverrideScalesARunningMove) {
  ASSERT_NO_FATAL_FAILURE(move_at(20000.0f));
  EXPECT_NEAR(velocity(), 20000.0f, 1.0f);
  app_.ovr.VelFactor = 0.5f;
  app_.ovr.AccFactor = 1.0f;
  app_.ovr.Enable = 1;
  ASSERT_TRUE(run_until([this] { return std::abs(velocity() - 10000.0f) < 1.0f; }, 2000000))
      << velocity() << ", override words " << app_.axis->override_a << "/"
      << app_.axis->override_b;
  EXPECT_EQ(app_.ovr.Enabled, 1);
  EXPECT_EQ(app_.ovr.Error, 0);
  run_cycles(10);
  EXPECT_NEAR(velocity(), 10000.0f, 1.0f);
  // Back to 100 %.
  app_.ovr.VelFactor = 1.0f;
  ASSERT_TRUE(run_until([this] { return std::abs(velocity() - 20000.0f) < 1.0f; }, 2000000))
      << velocity();
}

// MC_Reset with Execute held TRUE shows Done in every call once it is done,
// whatever the axis's state: standing, moving, disabled, and after
// Errorstop.
TEST_F(CellStopReset, McResetHoldsDoneWhileExecuteStaysTrue) {
  auto hold = [this](const char* where) {
    SCOPED_TRACE(where);
    app_.rst = MC_Reset_typ{};
    app_.rst.Axis = app_.axis;
    app_.rst.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.rst.Done != 0 || app_.rst.Error != 0; }, 2000000));
    EXPECT_EQ(app_.rst.Error, 0) << app_.rst.ErrorID;
    for (int i = 0; i < 10; ++i) {
      run_cycles(1);
      EXPECT_EQ(app_.rst.Done, 1) << "cycle " << i;
      EXPECT_EQ(app_.rst.Busy, 0);
    }
    app_.rst.Execute = 0;
    run_cycles(1);
    EXPECT_EQ(app_.rst.Done, 0);
  };
  hold("standstill");
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
  ASSERT_NO_FATAL_FAILURE(move_at(20000.0f));
  hold("continuous motion");
  EXPECT_EQ(app_.state(), 1792);
  app_.vel.Execute = 0;
  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_DISABLED; }, 2000000));
  hold("disabled");
  // Errorstop through a drive error on command.
  app_.pwr.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0; }, 2000000));
  uint16_t reaction = kErrorWithStop;
  app_.once = [this, &reaction] {
    app_.axis->request.par_id = kParCommandError;
    app_.axis->request.data = &reaction;
    EXPECT_EQ(ncaction(app_.axis->nc_obj, kSubjectParId, kActionWrite), 0);
  };
  ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_ERRORSTOP; }, 2000000));
  ASSERT_TRUE(run_until([this] { return app_.axis->err.errors != 0; }, 1000000));
  hold("errorstop");
  EXPECT_EQ(app_.axis->err.errors, 0);
  EXPECT_EQ(app_.state(), mc::mcSTATE_DISABLED);
}

}  // namespace
