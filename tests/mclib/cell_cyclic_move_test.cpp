// The cyclic set-value moves in the default cell in complete simulation,
// run by an application program: the axis follows a drive ParID as its set
// position (its virtual axis's position on the same drive, moved by
// MC_MoveAbsolute), with an offset added by the drive's arithmetic block;
// Enable falling halts it (or stops it with the movement stop), and another
// block taking the axis aborts the move until Enable falls. The velocity
// move runs at the speed a drive variable holds.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_cyclic_move.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/moviq_axis.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;     // drive units
constexpr uint16_t kVirtualPosition = 412;
constexpr uint16_t kUserI4 = 584;        // a user I4 variable of the drive: the offset
constexpr uint16_t kUserR4 = 586;        // a user R4 variable of the drive: the speed
constexpr float kSpeed = 20000.0f;       // units/s
constexpr float kRamp = 200000.0f;       // units/s^2

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  MOVIQAXIS_typ* vaxis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_MoveCyclicPosition) cyclic = nullptr;
  decltype(&MC_ZK_MoveCyclicPositionExt) cyclic_ext = nullptr;
  decltype(&MC_ZK_MoveCyclicVelocity) cyclic_velocity = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_Home_typ vhm{};
  MC_MoveAbsolute_typ vabs{};  // the virtual axis
  MC_MoveAbsolute_typ abs{};   // the axis: a takeover
  MC_ZK_MoveCyclicPosition_typ cyc{};
  MC_ZK_MoveCyclicPositionExt_typ cycx{};
  MC_ZK_MoveCyclicVelocity_typ cycv{};
  // The program's own set values: a ramp of the set position by `step`
  // per cycle up to `target`.
  int32_t step = 0;
  int32_t target = 0;
  std::function<void()> once;  // runs in the program's cycle before the blocks

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    cyclic = bind_block<decltype(cyclic)>("MC_ZK_MoveCyclicPosition");
    cyclic_ext = bind_block<decltype(cyclic_ext)>("MC_ZK_MoveCyclicPositionExt");
    cyclic_velocity = bind_block<decltype(cyclic_velocity)>("MC_ZK_MoveCyclicVelocity");
  }
  void run() {
    if (axis == nullptr || vaxis == nullptr || cyclic_velocity == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    if (step != 0 && cyc.CyclicPositionInt != target) {
      const int32_t left = target - cyc.CyclicPositionInt;
      cyc.CyclicPositionInt += (left > 0 ? 1 : -1) * (std::abs(left) < step ? std::abs(left) : step);
    }
    pwr.Axis = hm.Axis = abs.Axis = cyc.Axis = cycx.Axis = cycv.Axis = axis;
    vhm.Axis = vabs.Axis = vaxis;
    power(&pwr);
    home(&hm);
    home(&vhm);
    move_absolute(&vabs);
    cyclic(&cyc);
    cyclic_ext(&cycx);
    cyclic_velocity(&cycv);
    move_absolute(&abs);
  }
};

class CellCyclicMove : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("cyclic_move", kPeriod),
                                            "CyclicMove", [this] { app_.init(); },
                                            [this] { app_.run(); }));
    ASSERT_NE(app_.cyclic_ext, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(0x40, "gVAxis01", &user), 0);
    app_.vaxis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
    app_.vhm.HomingMode = 1;
    app_.vhm.Position = 0.0f;
    app_.vhm.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.vhm.Done != 0 || app_.vhm.Error != 0; }, 3000000));
    ASSERT_EQ(app_.vhm.ErrorID, 0);
    app_.vhm.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    ASSERT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    ASSERT_EQ(obj_->modulo.factor, 1u) << "the tests give positions in drive units";
  }
  void post(std::function<void()> f) { app_.once = std::move(f); }
  void write_user_variable(uint16_t par_id, uint32_t value) {
    ASSERT_TRUE(fixtures::write_drive_par_id(
        axis_, par_id, value, [this](std::function<void()> f) { post(std::move(f)); },
        [this](const std::function<bool()>& done) { return run_until(done); }));
  }
  int32_t position(MOVIQAXIS_typ* a) const { return axis_i32(a, mc::mcAX_MON_POSITION); }
  // The virtual axis moves to `target` with MC_MoveAbsolute.
  void move_virtual_to(int32_t target) {
    app_.vabs.Position = static_cast<float>(target);
    app_.vabs.Velocity = kSpeed;
    app_.vabs.Acceleration = app_.vabs.Deceleration = kRamp;
    ASSERT_EQ(run_block(app_.vabs), 0);
  }
  // Runs until the axis stands at `at` (drive units).
  void expect_axis_at(int32_t at) {
    EXPECT_TRUE(run_until([this, at] { return position(axis_) == at; }, 3000000))
        << "axis at " << position(axis_) << ", expected " << at;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
    EXPECT_EQ(position(axis_), at);
  }

  App app_;
};

// The axis follows its virtual axis's position through ParID 412 and ends
// exactly where the virtual axis went; Enable falling halts it.
TEST_F(CellCyclicMove, TheAxisFollowsItsVirtualAxisAndEndsAtItsTarget) {
  app_.cyc.SetValueParID = kVirtualPosition;
  app_.cyc.Velocity = 4.0f * kSpeed;
  app_.cyc.Acceleration = app_.cyc.Deceleration = 4.0f * kRamp;
  app_.cyc.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cyc.Active != 0 || app_.cyc.Error != 0; }));
  ASSERT_EQ(app_.cyc.Error, 0) << app_.cyc.ErrorID;
  EXPECT_EQ(app_.cyc.CyclicParID, kVirtualPosition);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);

  constexpr int32_t kTarget = 24000;
  ASSERT_NO_FATAL_FAILURE(move_virtual_to(kTarget));
  EXPECT_EQ(position(app_.vaxis), kTarget);
  ASSERT_NO_FATAL_FAILURE(expect_axis_at(kTarget));
  EXPECT_EQ(app_.cyc.Active, 1);
  EXPECT_EQ(app_.cyc.Busy, 1);

  app_.cyc.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.cyc.Busy == 0; }));
  EXPECT_EQ(app_.cyc.Error, 0) << app_.cyc.ErrorID;
  EXPECT_EQ(app_.cyc.Active, 0);
  EXPECT_EQ(app_.cyc.CyclicParID, 0);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  // Halted: the virtual axis moving again no longer moves the axis.
  ASSERT_NO_FATAL_FAILURE(move_virtual_to(kTarget + 20000));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  EXPECT_EQ(position(axis_), kTarget);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// The Ext variant with AddParID: the drive's arithmetic block adds the
// user variable to the virtual axis's position. StopMode ends it with the
// movement stop; a later MC_MoveAbsolute of the axis takes it over, and
// the block shows CommandAborted until Enable falls.
TEST_F(CellCyclicMove, AnOffsetIsAddedByTheDriveAndATakeoverAbortsTheMove) {
  constexpr int32_t kOffset = 1500;
  ASSERT_NO_FATAL_FAILURE(write_user_variable(kUserI4, static_cast<uint32_t>(kOffset)));
  app_.cycx.SetValueParID = kVirtualPosition;
  app_.cycx.AddParID = kUserI4;
  app_.cycx.StopMode = 1;
  app_.cycx.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cycx.Active != 0 || app_.cycx.Error != 0; }));
  ASSERT_EQ(app_.cycx.Error, 0) << app_.cycx.ErrorID;
  ASSERT_NO_FATAL_FAILURE(expect_axis_at(kOffset));
  ASSERT_NO_FATAL_FAILURE(move_virtual_to(30000));
  ASSERT_NO_FATAL_FAILURE(expect_axis_at(30000 + kOffset));

  // Another block takes the axis.
  app_.abs.Position = 45000.0f;
  app_.abs.Velocity = kSpeed;
  app_.abs.Acceleration = app_.abs.Deceleration = kRamp;
  app_.abs.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.cycx.CommandAborted != 0 || app_.cycx.Error != 0; }));
  EXPECT_EQ(app_.cycx.Error, 0) << app_.cycx.ErrorID;
  EXPECT_EQ(app_.cycx.Active, 0);
  EXPECT_EQ(app_.cycx.Busy, 0);
  ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 3000000))
      << "axis at " << position(axis_) << " state " << obj_->PLCopenAxisState << " busy "
      << int{app_.abs.Busy} << " subject " << axis_->move_subject;
  EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
  EXPECT_EQ(position(axis_), 45000);
  EXPECT_EQ(app_.cycx.CommandAborted, 1);
  app_.abs.Execute = 0;
  app_.cycx.Enable = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(app_.cycx.CommandAborted, 0);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);

  // Again, ended by Enable with the movement stop.
  app_.cycx.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cycx.Active != 0 || app_.cycx.Error != 0; }));
  ASSERT_EQ(app_.cycx.Error, 0) << app_.cycx.ErrorID;
  ASSERT_NO_FATAL_FAILURE(expect_axis_at(30000 + kOffset));
  app_.cycx.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.cycx.Busy == 0; }));
  EXPECT_EQ(app_.cycx.Error, 0) << app_.cycx.ErrorID;
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}


// The velocity move takes its speed from a drive variable through the
// arithmetic block: the axis runs at that speed, follows a change of it in
// either direction, and halts when Enable falls.
TEST_F(CellCyclicMove, AVelocityMoveRunsAtTheSpeedItsParIdHolds) {
  app_.cycv.SetValueParID = kUserR4;
  app_.cycv.Acceleration = app_.cycv.Deceleration = kRamp;
  app_.cycv.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cycv.Active != 0 || app_.cycv.Error != 0; }));
  ASSERT_EQ(app_.cycv.Error, 0) << app_.cycv.ErrorID;
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  for (const float speed : {8000.0f, -4000.0f}) {
    ASSERT_NO_FATAL_FAILURE(write_user_variable(kUserR4, std::bit_cast<uint32_t>(speed)));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 50));
    const int32_t before = position(axis_);
    EXPECT_NEAR(axis_f32(axis_, mc::mcAX_MON_VELOCITY), speed, 1.0f);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
    EXPECT_EQ(position(axis_) > before, speed > 0) << speed;
    EXPECT_EQ(app_.cycv.Active, 1);
  }
  app_.cycv.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.cycv.Busy == 0; }));
  EXPECT_EQ(app_.cycv.Error, 0) << app_.cycv.ErrorID;
  EXPECT_EQ(app_.cycv.Active, 0);
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == mc::mcSTATE_STANDSTILL; }, 3000000));
  const int32_t stopped = position(axis_);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  EXPECT_EQ(position(axis_), stopped);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}


// The block's own set values through the broadcast datapoint: the program
// ramps the set position, the datapoint holds what it sent and the axis
// ends exactly there; then a velocity move at the program's speed, whose
// datapoint holds {0, the speed}, halted when Enable falls.
TEST_F(CellCyclicMove, TheAxisFollowsTheProgramsOwnSetValuesThroughTheDatapoint) {
  app_.cyc.Velocity = 4.0f * kSpeed;
  app_.cyc.Acceleration = app_.cyc.Deceleration = 4.0f * kRamp;
  app_.cyc.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cyc.Active != 0 || app_.cyc.Error != 0; }))
      << "step " << int{app_.cyc.step};
  ASSERT_EQ(app_.cyc.Error, 0) << app_.cyc.ErrorID << ", drive error " << axis_->err.displayed.error
                               << " ParID " << axis_->err.displayed.par_id;
  const uint16_t channel = app_.cyc.channel;
  EXPECT_EQ(app_.cyc.CyclicParID, mc::kCyclicPositionParIDs[channel]);
  const mc::MasterReceiveChannel& ch = obj_->mc_mod->master_receive[channel];
  ASSERT_NE(ch.datapoint, 0u);
  const auto* dp = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ch.datapoint));

  constexpr int32_t kTarget = 15000;
  app_.target = kTarget;
  app_.step = 100;
  ASSERT_TRUE(run_until([this] { return app_.cyc.CyclicPositionInt == kTarget; }, 3000000));
  ASSERT_NO_FATAL_FAILURE(expect_axis_at(kTarget));
  int32_t sent = 0;
  float fraction = 1.0f;
  std::memcpy(&sent, dp, 4);
  std::memcpy(&fraction, dp + 4, 4);
  EXPECT_EQ(sent, kTarget);
  EXPECT_EQ(fraction, 0.0f);
  app_.step = 0;
  app_.cyc.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.cyc.Busy == 0; }));
  EXPECT_EQ(app_.cyc.Error, 0) << app_.cyc.ErrorID;
  EXPECT_EQ(position(axis_), kTarget);

  // The velocity move reuses the channel.
  constexpr float kSetSpeed = 8000.0f;
  app_.cycv.CyclicVelocity = kSetSpeed;
  app_.cycv.Acceleration = app_.cycv.Deceleration = kRamp;
  app_.cycv.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.cycv.Active != 0 || app_.cycv.Error != 0; }));
  ASSERT_EQ(app_.cycv.Error, 0) << app_.cycv.ErrorID;
  EXPECT_EQ(app_.cycv.channel, channel);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 50));
  std::memcpy(&sent, dp, 4);
  std::memcpy(&fraction, dp + 4, 4);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(fraction, kSetSpeed);
  EXPECT_NEAR(axis_f32(axis_, mc::mcAX_MON_VELOCITY), kSetSpeed, 1.0f);
  EXPECT_GT(position(axis_), kTarget);
  app_.cycv.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.cycv.Busy == 0; }));
  EXPECT_EQ(app_.cycv.Error, 0) << app_.cycv.ErrorID;
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

}  // namespace
