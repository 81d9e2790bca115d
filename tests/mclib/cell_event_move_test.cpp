// The event moves in the default cell in complete simulation, run by an
// application program: it arms a move on the drive's user variable ParID
// 584 and later sets the variable through the ParID service, as another
// part of an application would. The drive starts the move by itself on the
// variable's 0 -> non-0 change; the program only watches the block and the
// axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_event_move.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_stop.h"
#include "moviq/moviq_axis.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kUserI4 = 584;     // the event: a user I4 variable of the drive
constexpr uint16_t kSetPosition = 113;
constexpr uint16_t kMoveSubjectDrive = 1;  // the drive's own movement
constexpr float kSpeed = 20000.0f;         // units/s
constexpr float kRamp = 200000.0f;         // units/s^2

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_Stop) stop = nullptr;
  decltype(&MC_ZK_EventMoveAbsolute) event_absolute = nullptr;
  decltype(&MC_ZK_EventMoveAdditive) event_additive = nullptr;
  decltype(&MC_ZK_EventMoveVelocity) event_velocity = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_Stop_typ stp{};
  MC_ZK_EventMoveAbsolute_typ abs{};
  MC_ZK_EventMoveAdditive_typ add{};
  MC_ZK_EventMoveVelocity_typ vel{};
  std::function<void()> once;  // runs in the program's cycle before the blocks
  bool drive_moved = false;    // the axis reported the drive's own movement

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    stop = bind_block<decltype(stop)>("MC_Stop");
    event_absolute = bind_block<decltype(event_absolute)>("MC_ZK_EventMoveAbsolute");
    event_additive = bind_block<decltype(event_additive)>("MC_ZK_EventMoveAdditive");
    event_velocity = bind_block<decltype(event_velocity)>("MC_ZK_EventMoveVelocity");
  }
  void cyclic() {
    if (axis == nullptr || event_velocity == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = stp.Axis = abs.Axis = add.Axis = vel.Axis = axis;
    power(&pwr);
    home(&hm);
    stop(&stp);
    event_absolute(&abs);
    event_additive(&add);
    event_velocity(&vel);
    if (axis->move_subject == kMoveSubjectDrive) drive_moved = true;
  }
};

class CellEventMove : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("event_move", kPeriod), "EventMove",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.event_velocity, nullptr);
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    ASSERT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    ASSERT_EQ(static_cast<float>(obj_->modulo.factor), 1.0f) << "the tests give positions in drive units";
  }
  void post(std::function<void()> f) { app_.once = std::move(f); }
  // The program sets the event variable.
  void set_event(int32_t value) {
    ASSERT_TRUE(fixtures::write_drive_par_id(
        axis_, kUserI4, static_cast<uint32_t>(value), [this](std::function<void()> f) { post(std::move(f)); },
        [this](const std::function<bool()>& done) { return run_until(done); }));
  }
  int32_t set_position() {
    return static_cast<int32_t>(fixtures::read_drive_par_id(
        axis_, kSetPosition, [this](std::function<void()> f) { post(std::move(f)); },
        [this](const std::function<bool()>& done) { return run_until(done); }));
  }
  int32_t position() const { return axis_i32(axis_, mc::mcAX_MON_POSITION); }
  // MC_ZK_EventMoveAdditive by `distance` on the event variable, run until
  // it is armed.
  void arm_additive(int32_t distance, uint16_t mode) {
    app_.add.EventParID = kUserI4;
    app_.add.Distance = static_cast<float>(distance);
    app_.add.Velocity = kSpeed;
    app_.add.Acceleration = app_.add.Deceleration = kRamp;
    app_.add.Mode = mode;
    app_.add.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.add.Active != 0 || app_.add.Error != 0; }));
  }
  // A block armed: Active and Busy, the axis standing where it was for a
  // while, in the state of the armed move.
  template <class T>
  void expect_armed(const T& block, uint16_t state) {
    const int32_t before = position();
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
    EXPECT_EQ(block.Active, 1);
    EXPECT_EQ(block.Busy, 1);
    EXPECT_EQ(block.Error, 0) << block.ErrorID;
    EXPECT_EQ(obj_->PLCopenAxisState, state);
    EXPECT_EQ(axis_->move_subject, 0);
    EXPECT_EQ(position(), before);
    EXPECT_FALSE(app_.drive_moved);
  }
  // Runs until the drive's own movement ended with the axis in position.
  void run_until_moved_and_in_position() {
    ASSERT_TRUE(run_until([this] { return app_.drive_moved; })) << "the drive did not start the move";
    ASSERT_TRUE(run_until([this] { return axis_->move_subject == 0 && axis_->in_position != 0; }, 5000000));
    app_.drive_moved = false;
  }

  App app_;
};

// Mode 1: armed until the program sets the variable; then the drive moves by
// the distance, and the block shows Done with the axis back in Standstill.
TEST_F(CellEventMove, AnAdditiveEventMoveRunsOnceWhenTheVariableIsSet) {
  const int32_t start = set_position();
  EXPECT_EQ(position(), start);
  constexpr int32_t kDistance = 25000;
  ASSERT_NO_FATAL_FAILURE(arm_additive(kDistance, 1));
  ASSERT_NO_FATAL_FAILURE(expect_armed(app_.add, mc::mcSTATE_DISCRETE_2));
  EXPECT_EQ(app_.add.Done, 0);

  ASSERT_NO_FATAL_FAILURE(set_event(1));
  ASSERT_TRUE(run_until([this] { return app_.add.Done != 0 || app_.add.Error != 0; }, 5000000))
      << "Active " << int{app_.add.Active} << " subject " << axis_->move_subject;
  EXPECT_TRUE(app_.drive_moved);
  EXPECT_EQ(app_.add.Error, 0) << app_.add.ErrorID;
  EXPECT_EQ(app_.add.Active, 0);
  EXPECT_EQ(app_.add.Busy, 0);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(set_position(), start + kDistance);
  EXPECT_NEAR(position(), start + kDistance, 1);
  // Disarmed: a second change of the variable moves nothing.
  ASSERT_NO_FATAL_FAILURE(set_event(0));
  ASSERT_NO_FATAL_FAILURE(set_event(1));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 30));
  EXPECT_EQ(set_position(), start + kDistance);
  EXPECT_EQ(app_.add.Done, 1);
  app_.add.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(app_.add.Done, 0);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// Mode 3: every 0 -> non-0 change of the variable moves the axis by the
// distance while the block stays armed; Execute dropped keeps it armed
// (without Done), raised again starts it anew; MC_Stop takes the axis and
// ends it with CommandAborted.
TEST_F(CellEventMove, AnAdditiveEventMoveInMode3MovesOnEveryChangeAndStaysArmed) {
  const int32_t start = set_position();
  constexpr int32_t kDistance = 12000;
  ASSERT_NO_FATAL_FAILURE(arm_additive(kDistance, 3));
  ASSERT_NO_FATAL_FAILURE(expect_armed(app_.add, mc::mcSTATE_CONTINUOUS_2));

  // Each after a 0; the comparator's mode 12 fires on values above 0.
  const int32_t values[] = {1, 7, 2};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k == 2) app_.add.Execute = 0;  // dropped while armed
    ASSERT_NO_FATAL_FAILURE(set_event(values[k]));
    ASSERT_NO_FATAL_FAILURE(run_until_moved_and_in_position());
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
    EXPECT_EQ(set_position(), start + (k + 1) * kDistance);
    EXPECT_NEAR(position(), start + (k + 1) * kDistance, 1);
    EXPECT_EQ(app_.add.Done, k == 2 ? 0 : 1);
    EXPECT_EQ(app_.add.Active, 1);
    EXPECT_EQ(app_.add.Busy, 1);
    EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_CONTINUOUS_2);
    // A change between two non-0 values is no event.
    ASSERT_NO_FATAL_FAILURE(set_event(values[k] + 1));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
    EXPECT_EQ(set_position(), start + (k + 1) * kDistance);
    ASSERT_NO_FATAL_FAILURE(set_event(0));
  }
  // Execute raised again starts the block anew: armed once more.
  app_.add.Execute = 1;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  ASSERT_TRUE(run_until([this] { return app_.add.Active != 0 || app_.add.Error != 0; }));
  ASSERT_NO_FATAL_FAILURE(expect_armed(app_.add, mc::mcSTATE_CONTINUOUS_2));
  app_.stp.Deceleration = kRamp;
  app_.stp.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.stp.Done != 0 || app_.stp.Error != 0; }));
  EXPECT_EQ(app_.stp.ErrorID, 0);
  EXPECT_EQ(app_.add.CommandAborted, 1);
  EXPECT_EQ(app_.add.Active, 0);
  EXPECT_EQ(app_.add.Busy, 0);
  app_.stp.Execute = 0;
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == mc::mcSTATE_STANDSTILL; }));
  // The stop disarmed the drive's event start.
  ASSERT_NO_FATAL_FAILURE(set_event(1));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 30));
  EXPECT_EQ(set_position(), start + 3 * kDistance);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// An absolute event move to a target within the period (the target in the
// period command), forward and then back in the negative direction; the
// second event move on the axis reuses the drive blocks the first one
// created.
TEST_F(CellEventMove, AnAbsoluteEventMoveGoesToItsTargetWithinThePeriod) {
  const int32_t start = set_position();
  struct Target {
    int32_t position;   // drive units
    uint8_t direction;  // 0 positive, 1 negative
  };
  for (const Target t : {Target{start + 30000, 0}, Target{start + 10000, 1}}) {
    const int32_t target = t.position;
    SCOPED_TRACE(target);
    app_.abs.EventParID = kUserI4;
    app_.abs.Position = static_cast<float>(target);
    app_.abs.Velocity = kSpeed;
    app_.abs.Acceleration = app_.abs.Deceleration = kRamp;
    app_.abs.Direction = t.direction;
    app_.abs.Mode = 1;
    app_.abs.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.abs.Active != 0 || app_.abs.Error != 0; }));
    ASSERT_NO_FATAL_FAILURE(expect_armed(app_.abs, mc::mcSTATE_DISCRETE_2));
    ASSERT_NO_FATAL_FAILURE(set_event(1));
    ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 8000000));
    EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID;
    EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    const int32_t reached = set_position();
    EXPECT_EQ(((reached % kPeriod) + kPeriod) % kPeriod, target);
    EXPECT_NEAR(obj_->modulo.act_user_pos, static_cast<float>(target), 1.0f);
    app_.abs.Execute = 0;
    ASSERT_NO_FATAL_FAILURE(set_event(0));
    app_.drive_moved = false;
  }
  EXPECT_EQ(set_position() - start, 10000);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// An event velocity move reaches its speed (InVelocity) and keeps it; MC_Stop
// ends it with CommandAborted.
TEST_F(CellEventMove, AnEventVelocityMoveReachesInVelocity) {
  constexpr float kTarget = 15000.0f;  // units/s
  app_.vel.EventParID = kUserI4;
  app_.vel.Velocity = kTarget;
  app_.vel.Acceleration = app_.vel.Deceleration = kRamp;
  app_.vel.Direction = 0;
  app_.vel.Mode = 1;
  app_.vel.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.vel.Active != 0 || app_.vel.Error != 0; }));
  ASSERT_NO_FATAL_FAILURE(expect_armed(app_.vel, mc::mcSTATE_CONTINUOUS_2));
  EXPECT_EQ(app_.vel.InVelocity, 0);
  ASSERT_NO_FATAL_FAILURE(set_event(1));
  ASSERT_TRUE(run_until([this] { return app_.vel.InVelocity != 0 || app_.vel.Error != 0; }));
  EXPECT_EQ(app_.vel.Error, 0) << app_.vel.ErrorID;
  EXPECT_TRUE(app_.drive_moved);
  EXPECT_EQ(app_.vel.Active, 0);  // the event fired
  EXPECT_EQ(app_.vel.Busy, 1);
  // The window is 0.5 units/s around the speed brought to an integer.
  EXPECT_LE(std::fabs(std::round(axis_f32(axis_, mc::mcAX_MON_VELOCITY)) - kTarget), 0.5f);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 50));
  EXPECT_EQ(app_.vel.InVelocity, 1);
  EXPECT_NEAR(axis_f32(axis_, mc::mcAX_MON_VELOCITY), kTarget, 1.0f);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_CONTINUOUS_2);

  app_.stp.Deceleration = kRamp;
  app_.stp.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.stp.Done != 0 || app_.stp.Error != 0; }));
  EXPECT_EQ(app_.vel.CommandAborted, 1);
  EXPECT_EQ(app_.vel.InVelocity, 0);
  EXPECT_NEAR(axis_f32(axis_, mc::mcAX_MON_VELOCITY), 0.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

}  // namespace
