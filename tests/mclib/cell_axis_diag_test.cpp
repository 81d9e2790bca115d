// The axis error, status and command blocks and the brake and power-stage
// checks in the virtual controller: the main job's project (the default
// cell with the library, both axes with a position period) without its
// program, and a test program in the 10 ms task class that calls the blocks
// on the first axis. A commanded warning reaches the axis's error list,
// where the collector and MC_ZK_ReadAxisError (with its text) show it until
// it is acknowledged; a commanded emergency stop stops the moving axis by
// the drive's error response; the drive status follows the controller; the
// simulated node's hardware information is copied; the brake is switched on
// the disabled axis and the power-stage mask written; one drive is
// initialised again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_axis_status.h"
#include "mc_zk_brake.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint8_t kAccessLookUp = 0x40;
constexpr uint32_t kAxActVelocity = 1108;
constexpr uint16_t kWarningByCommand = 36005;
constexpr uint16_t kErrorByCommand = 4015;
constexpr char kBuiltInTexts[] = "$$DgxEtxEn";

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  decltype(&MC_ZK_ReadAxisError) read_error = nullptr;
  decltype(&MC_ZK_AxisErrorCollector) collector = nullptr;
  decltype(&MC_ZK_ReadDriveStatus) drive_status = nullptr;
  decltype(&MC_ZK_GetHardwareInfo) hw_info = nullptr;
  decltype(&MC_ZK_CommandError) command_error = nullptr;
  decltype(&MC_ZK_NetworkInit) network_init = nullptr;
  decltype(&MC_ZK_BrakeOperation) brake_operation = nullptr;
  decltype(&MC_ZK_BrakeControl) brake_control = nullptr;
  decltype(&MC_ZK_ConfigPowerStageCheck) power_stage = nullptr;
  decltype(&MC_ZK_GetErrorText) error_text = nullptr;
  MC_Power_typ pwr{};
  MC_MoveVelocity_typ vel{};
  MC_ZK_ReadAxisError_typ err{};
  MC_ZK_AxisErrorCollector_typ col{};
  MC_ZK_ReadDriveStatus_typ sts{};
  MC_ZK_GetHardwareInfo_typ hw{};
  MC_ZK_CommandError_typ cmd{};
  MC_ZK_NetworkInit_typ net{};
  MC_ZK_BrakeOperation_typ brk{};
  MC_ZK_BrakeControl_typ bctl{};
  MC_ZK_ConfigPowerStageCheck_typ psc{};
  uint8_t status[15] = {};
  // Runs in the program's cycle before the blocks, once.
  std::function<void()> once;
  // Runs in the program's cycle after the blocks, every cycle.
  std::function<void()> each;

  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(axis->nc_obj->mc_obj); }
  uint16_t state() const { return obj()->PLCopenAxisState; }
  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    read_error = bind_block<decltype(read_error)>("MC_ZK_ReadAxisError");
    collector = bind_block<decltype(collector)>("MC_ZK_AxisErrorCollector");
    drive_status = bind_block<decltype(drive_status)>("MC_ZK_ReadDriveStatus");
    hw_info = bind_block<decltype(hw_info)>("MC_ZK_GetHardwareInfo");
    command_error = bind_block<decltype(command_error)>("MC_ZK_CommandError");
    network_init = bind_block<decltype(network_init)>("MC_ZK_NetworkInit");
    brake_operation = bind_block<decltype(brake_operation)>("MC_ZK_BrakeOperation");
    brake_control = bind_block<decltype(brake_control)>("MC_ZK_BrakeControl");
    power_stage = bind_block<decltype(power_stage)>("MC_ZK_ConfigPowerStageCheck");
    error_text = bind_block<decltype(error_text)>("MC_ZK_GetErrorText");
  }
  void cyclic() {
    if (axis == nullptr || power_stage == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = vel.Axis = err.Axis = col.Axis = sts.Axis = hw.Axis = cmd.Axis = net.Axis = axis;
    brk.Axis = bctl.Axis = psc.Axis = axis;
    sts.DataAddress = status;
    power(&pwr);
    move_velocity(&vel);
    command_error(&cmd);
    network_init(&net);
    brake_operation(&brk);
    brake_control(&bctl);
    power_stage(&psc);
    hw_info(&hw);
    drive_status(&sts);
    collector(&col);
    read_error(&err);
    if (each) each();
  }
};

class CellAxisDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::project_store_without(
        "axis_diag", FIRST_MOTION_PROJECT, "program motion 3 first_motion.so\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "AxisDiag", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.power_stage, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << app_.state() << ", McInitState " << app_.obj()->McInitState;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 2000000) {
    return controller_->run_until(done, limit_us);
  }
  void run_cycles(uint64_t n) { controller_->run_cycles(kAppTaskClass, n); }
  void power_on() {
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  }
  // Runs an Execute block's instance to its end: Done, or its error.
  template <class Instance>
  void execute(Instance& p) {
    p.Execute = 1;
    ASSERT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; })) << "busy " << int{p.Busy};
  }
  template <class Instance>
  void release(Instance& p) {
    p.Execute = 0;
    run_cycles(2);
  }
  // The drive's value of a ParID, read through the manager's ParID service.
  uint32_t drive_value(uint16_t parid) {
    return fixtures::read_drive_par_id(
        app_.axis, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

TEST_F(CellAxisDiag, ACommandedWarningIsShownWithItsTextAndAcknowledged) {
  char text[120] = {};
  app_.col.Enable = 1;
  app_.err.Mode = 1;
  app_.err.Format = 3;
  app_.err.Columns = 40;
  app_.err.DataAddress = text;
  app_.err.DataLength = sizeof text;
  std::memcpy(app_.err.DataObjectName, kBuiltInTexts, sizeof kBuiltInTexts);
  app_.err.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.err.Valid || app_.err.Error; }));
  ASSERT_EQ(app_.err.ErrorID, 0);
  EXPECT_EQ(app_.col.Valid, 1);
  EXPECT_EQ(app_.col.AxisWarning, 0);

  app_.cmd.Command = 0;  // the drive reports a warning
  ASSERT_NO_FATAL_FAILURE(execute(app_.cmd));
  EXPECT_EQ(app_.cmd.ErrorID, 0);
  ASSERT_TRUE(run_until([this] { return app_.err.RecordAvailable || app_.err.Error; }))
      << "count " << app_.axis->err.warnings;
  EXPECT_EQ(app_.err.ErrorID, 0);
  EXPECT_EQ(app_.err.ErrorRecord.error, kWarningByCommand);
  EXPECT_EQ(app_.err.ErrorRecord.type, 1);
  EXPECT_EQ(app_.err.AxisWarningCount, 1);
  EXPECT_NE(std::string(text).find("Warning triggered by command"), std::string::npos) << text;
  EXPECT_EQ(app_.col.AxisWarning, 1);
  EXPECT_EQ(app_.col.AxisError, 0);
  EXPECT_EQ(app_.state(), mc::mcSTATE_DISABLED);

  app_.err.Acknowledge = 1;
  ASSERT_TRUE(run_until([this] { return app_.err.AxisWarningCount == 0 && app_.err.Valid; }));
  EXPECT_EQ(app_.err.RecordAvailable, 0);
  EXPECT_EQ(text[0], 0);
  run_cycles(1);
  EXPECT_EQ(app_.col.AxisWarning, 0);
}

TEST_F(CellAxisDiag, ACommandedEmergencyStopStopsTheMovingAxis) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  app_.col.Enable = 1;
  app_.vel.Velocity = 20000.0f;
  app_.vel.Acceleration = app_.vel.Deceleration = 250000.0f;
  app_.vel.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.vel.InVelocity != 0 || app_.vel.Error != 0; }));
  ASSERT_EQ(app_.vel.Error, 0) << app_.vel.ErrorID;

  app_.cmd.Command = 2;  // an error with the drive's emergency stop
  ASSERT_NO_FATAL_FAILURE(execute(app_.cmd));
  EXPECT_EQ(app_.cmd.ErrorID, 0);
  ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_ERRORSTOP; })) << app_.state();
  ASSERT_TRUE(run_until([this] {
    return std::abs(axis_f32(app_.axis, kAxActVelocity)) < 0.5f && app_.axis->move_subject == 0;
  }));
  ASSERT_TRUE(run_until([this] { return app_.col.AxisError != 0; }));
  EXPECT_EQ(app_.col.ErrorStop, 1);
  EXPECT_EQ(app_.axis->err.displayed.error, kErrorByCommand);
  EXPECT_EQ(app_.vel.Error + app_.vel.CommandAborted, 1);

  // The drive holds the stopped axis with its controller: the brake cannot
  // be switched now.
  ASSERT_EQ(app_.axis->ctrl_on, 1);
  app_.brk.Command = 1;
  ASSERT_NO_FATAL_FAILURE(execute(app_.brk));
  EXPECT_EQ(app_.brk.ErrorID, mc::mcERR_BRAKE_CONTROLLER_ON);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
}

TEST_F(CellAxisDiag, TheDriveStatusFollowsTheControllerAndTheHardwareInfoIsTheNodes) {
  app_.sts.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.sts.Valid || app_.sts.Error; }));
  ASSERT_EQ(app_.sts.ErrorID, 0);
  EXPECT_EQ(app_.sts.ParametersInitialized, 1);
  EXPECT_EQ(app_.status[mcDS_NET_INITIALISED], 1);
  EXPECT_EQ(app_.status[mcDS_DRIVE_READY], 1);
  EXPECT_EQ(app_.status[mcDS_CONTROLLER_ON], 0);
  ASSERT_NO_FATAL_FAILURE(power_on());
  run_cycles(1);
  EXPECT_EQ(app_.status[mcDS_CONTROLLER_ON], 1);
  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.status[mcDS_CONTROLLER_ON] == 0; }));
  app_.sts.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.sts.Valid == 0; }));
  EXPECT_EQ(app_.status[mcDS_DRIVE_READY], 0);  // cleared with Enable

  ASSERT_NO_FATAL_FAILURE(execute(app_.hw));
  ASSERT_EQ(app_.hw.ErrorID, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app_.hw.HardwareInfo)), "VANTOR Simulation");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app_.hw.HardwareInfo + 20)), "-");
  release(app_.hw);
  EXPECT_EQ(app_.hw.HardwareInfo[0], 0);
}

TEST_F(CellAxisDiag, TheBrakeIsSwitchedOnTheDisabledAxisOnly) {
  constexpr uint32_t kReleased = 0x1;  // ParID 8: the brake is commanded released
  app_.brk.Command = 1;
  ASSERT_NO_FATAL_FAILURE(execute(app_.brk));
  ASSERT_EQ(app_.brk.ErrorID, 0);
  EXPECT_EQ(drive_value(mc::mcPAR_BRAKE_STATUS) & kReleased, kReleased);
  release(app_.brk);
  app_.brk.Command = 0;
  ASSERT_NO_FATAL_FAILURE(execute(app_.brk));
  ASSERT_EQ(app_.brk.ErrorID, 0);
  EXPECT_EQ(drive_value(mc::mcPAR_BRAKE_STATUS) & kReleased, 0u);
  release(app_.brk);

  // The drive's power-stage test mask, on the disabled axis too.
  app_.psc.Input[0] = app_.psc.Input[9] = 1;
  ASSERT_NO_FATAL_FAILURE(execute(app_.psc));
  ASSERT_EQ(app_.psc.ErrorID, 0);
  EXPECT_EQ(drive_value(mc::mcPAR_MOTOR_TEST_MODE), 0x201u);
  release(app_.psc);
  app_.psc.Input[0] = app_.psc.Input[9] = 0;
  ASSERT_NO_FATAL_FAILURE(execute(app_.psc));
  EXPECT_EQ(drive_value(mc::mcPAR_MOTOR_TEST_MODE), 0u);
  release(app_.psc);

  // The simulated drive's hardware byte keeps MC_ZK_BrakeControl out.
  EXPECT_EQ(app_.axis->hw_byte, 129);
  ASSERT_NO_FATAL_FAILURE(execute(app_.bctl));
  EXPECT_EQ(app_.bctl.ErrorID, mc::mcERR_AXIS_TYPE);
  release(app_.bctl);

  // With the controller on the axis is no longer Disabled.
  ASSERT_NO_FATAL_FAILURE(power_on());
  ASSERT_NO_FATAL_FAILURE(execute(app_.brk));
  EXPECT_EQ(app_.brk.ErrorID, mc::mcERR_AXIS_STATE);
}

TEST_F(CellAxisDiag, OneDriveIsInitialisedAgain) {
  app_.sts.Enable = 1;
  bool went_down = false;
  bool started_again = false;
  app_.net.Command = mc::mcNETINIT_START;
  app_.net.Execute = 1;
  ASSERT_TRUE(run_until([this, &went_down, &started_again] {
    went_down = went_down || app_.axis->net_initialised == 0;
    started_again = started_again || app_.obj()->McInitState < 18;
    return app_.net.Done != 0 || app_.net.Error != 0;
  }, 10000000));
  EXPECT_EQ(app_.net.ErrorID, 0);
  EXPECT_TRUE(went_down);
  release(app_.net);
  // The drive is back and the library starts its axis up again; the status
  // record shows the drive's restart.
  ASSERT_TRUE(run_until([this, &started_again] {
    started_again = started_again || app_.obj()->McInitState < 18;
    return app_.axis->net_initialised == 1 && started_again && app_.obj()->McInitState >= 18;
  }, 10000000)) << "McInitState " << app_.obj()->McInitState;
  EXPECT_EQ(app_.sts.Error, 0) << app_.sts.ErrorID;
  EXPECT_EQ(app_.status[mcDS_NET_INITIALISED], 1);
  EXPECT_EQ(app_.status[mcDS_NET_RESTART], 1);
}

// What an application may get wrong: an axis input that is no axis (a copy
// of the axis structure, the value for all axes, none), modes and commands
// out of range, a NaN, a missing buffer. Each block ends with its error;
// the axis and its drive stay as they were.
TEST_F(CellAxisDiag, BadInputsFromTheApplicationAreRefused) {
  static MOVIQAXIS_typ copy;
  copy = *app_.axis;  // some other variable with the axis's contents
  MC_ZK_ReadDriveStatus_typ rds{};
  uint8_t record[15] = {};
  rds.Axis = &copy;
  rds.DataAddress = record;
  rds.Enable = 1;
  MC_ZK_AxisErrorCollector_typ col{};
  col.Axis = &copy;
  col.Enable = 1;
  MC_ZK_CommandError_typ all{};
  all.Axis = mcAXIS_NET_GLOBAL;
  all.Execute = 1;
  MC_ZK_GetHardwareInfo_typ none{};
  none.Execute = 1;
  MC_ZK_ReadAxisError_typ mode{};
  mode.Axis = app_.axis;
  mode.Mode = 9;
  mode.Enable = 1;
  MC_ZK_NetworkInit_typ net{};
  net.Axis = app_.axis;
  net.Command = 2;  // all drives only
  net.Execute = 1;
  MC_ZK_CommandError_typ response{};
  response.Axis = app_.axis;
  response.Command = 65535;  // no response of the drive
  response.Execute = 1;
  MC_ZK_BrakeOperation_typ brake{};
  brake.Axis = app_.axis;
  brake.Command = 7;
  brake.Execute = 1;
  MC_ZK_BrakeControl_typ control{};
  control.Axis = app_.axis;
  control.Command = 2;
  control.TestDuration = std::numeric_limits<float>::quiet_NaN();
  control.Execute = 1;
  MC_ZK_GetErrorText_typ text{};
  text.DataLength = 80;
  text.Execute = 1;
  app_.each = [&] {
    app_.drive_status(&rds);
    app_.collector(&col);
    app_.command_error(&all);
    app_.hw_info(&none);
    app_.read_error(&mode);
    app_.network_init(&net);
    app_.command_error(&response);
    app_.brake_operation(&brake);
    app_.brake_control(&control);
    app_.error_text(&text);
  };
  ASSERT_TRUE(run_until([&] {
    return rds.Error && col.Error && all.Error && none.Error && mode.Error && net.Error &&
           response.Error && brake.Error && control.Error && text.Error;
  }));
  EXPECT_EQ(rds.ErrorID, mc::mcERR_AXIS_INVALID);
  EXPECT_EQ(col.ErrorID, mc::mcERR_AXIS_INVALID);
  EXPECT_EQ(all.ErrorID, mc::mcERR_AXIS_INVALID);
  EXPECT_EQ(none.ErrorID, mc::mcERR_AXIS_INVALID);
  EXPECT_EQ(mode.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(net.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(response.ErrorID, mc::mcERR_INVALID_INPUT);  // the drive refused it
  EXPECT_EQ(brake.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(control.ErrorID, mc::mcERR_AXIS_TYPE);  // the simulated drive's gate comes first
  EXPECT_EQ(text.ErrorID, mc::mcERR_DATA_ADDRESS);
  app_.each = nullptr;
  run_cycles(2);
  EXPECT_EQ(app_.state(), mc::mcSTATE_DISABLED);
  EXPECT_EQ(app_.axis->net_initialised, 1);
  EXPECT_EQ(app_.obj()->par_list_lock, 0);
  // The axis's own blocks still work.
  ASSERT_NO_FATAL_FAILURE(power_on());
}

}  // namespace
