// MC_TouchProbe and MC_AbortTrigger in the default cell in complete
// simulation, run by an application program: the axis turns at a constant
// speed and the program forces trigger input 1 with MC_ZK_SetHardwareInputs,
// as a sensor would switch it. The drive's latch block latches the position
// at the edge's time stamp (ParID 789, taken when the drive applies the
// forcing write).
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
#include "mc_home.h"
#include "mc_hw_inputs.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_touch_probe.h"
#include "moviq/moviq_axis.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kSpeed = 20000.0f;    // units/s
constexpr float kRamp = 200000.0f;    // units/s^2
constexpr uint16_t kTimeRisingTrigger1 = 789;  // µs
constexpr uint32_t kForceTrigger1 = 0x08;

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveVelocity) move_velocity = nullptr;
  decltype(&MC_ZK_SetHardwareInputs) set_inputs = nullptr;
  decltype(&MC_TouchProbe) touch_probe = nullptr;
  decltype(&MC_AbortTrigger) abort_trigger = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveVelocity_typ mv{};
  MC_ZK_SetHardwareInputs_typ hwi{};
  MC_TouchProbe_typ tp{};
  MC_AbortTrigger_typ at{};
  std::function<void()> once;  // runs in the program's cycle before the blocks
  uint32_t written = 0;        // forcing writes confirmed

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    set_inputs = bind_block<decltype(set_inputs)>("MC_ZK_SetHardwareInputs");
    touch_probe = bind_block<decltype(touch_probe)>("MC_TouchProbe");
    abort_trigger = bind_block<decltype(abort_trigger)>("MC_AbortTrigger");
  }
  void cyclic() {
    if (axis == nullptr || abort_trigger == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = mv.Axis = hwi.Axis = tp.Axis = at.Axis = axis;
    power(&pwr);
    home(&hm);
    move_velocity(&mv);
    set_inputs(&hwi);
    touch_probe(&tp);
    abort_trigger(&at);
    written += hwi.Written;
  }
};

class CellTouchProbe : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("touch_probe", kPeriod), "TouchProbe",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.abort_trigger, nullptr);
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
    ASSERT_EQ(static_cast<float>(obj_->modulo.factor), 1.0f) << "the tests give positions in drive units";
    // Trigger 1 follows the forcing.
    ASSERT_TRUE(fixtures::write_drive_par_id(axis_, mc::mcPARID_DIN_FORCE_ENABLE, kForceTrigger1, post_fn(),
                                             run_fn()));
    app_.hwi.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.written != 0 || app_.hwi.Error != 0; }));
    ASSERT_EQ(app_.hwi.Error, 0) << app_.hwi.ErrorID;
    // The axis turns at a constant speed.
    app_.mv.Velocity = kSpeed;
    app_.mv.Acceleration = app_.mv.Deceleration = kRamp;
    app_.mv.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.mv.InVelocity != 0 || app_.mv.Error != 0; }));
    ASSERT_EQ(app_.mv.Error, 0) << app_.mv.ErrorID;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  }
  std::function<void(std::function<void()>)> post_fn() {
    return [this](std::function<void()> f) { app_.once = std::move(f); };
  }
  std::function<bool(const std::function<bool()>&)> run_fn() {
    return [this](const std::function<bool()>& done) { return run_until(done); };
  }
  // The program switches trigger 1 and waits until the drive took it.
  void trigger(bool on) {
    const uint32_t before = app_.written;
    app_.hwi.Trigger1 = on ? 1 : 0;
    ASSERT_TRUE(run_until([&] { return app_.written != before || app_.hwi.Error != 0; }));
    ASSERT_EQ(app_.hwi.Error, 0) << app_.hwi.ErrorID;
  }
  uint32_t edge_time() {
    return fixtures::read_drive_par_id(axis_, kTimeRisingTrigger1, post_fn(), run_fn());
  }
  int32_t position() const { return axis_i32(axis_, mc::mcAX_MON_POSITION); }
  // A probe on trigger 1, started and waiting for the latch.
  void start_probe(bool window_only = false, float first = 0.0f, float last = 0.0f) {
    MC_TouchProbe_typ& p = app_.tp;
    p.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    p.TriggerInput = {20, 0, 11, 1};
    p.WindowOnly = window_only ? 1 : 0;
    p.FirstPosition = first;
    p.LastPosition = last;
    p.Execute = 1;
    ASSERT_TRUE(run_until([&] { return p.State == mc::mcTP_WAIT_LATCH || p.Error != 0; }));
    ASSERT_EQ(p.Error, 0) << p.ErrorID;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
    ASSERT_EQ(p.Busy, 1);
    ASSERT_EQ(p.Done, 0);
  }

  App app_;
};

TEST_F(CellTouchProbe, TheRecordedPositionIsTheAxisPositionAtTheEdgesTimeStamp) {
  float recorded[2] = {};
  uint32_t stamp[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    const int32_t before = position();
    ASSERT_NO_FATAL_FAILURE(trigger(true));
    ASSERT_TRUE(run_until([this] { return app_.tp.Done != 0 || app_.tp.Error != 0; }));
    ASSERT_EQ(app_.tp.Error, 0) << app_.tp.ErrorID;
    const int32_t after = position();
    recorded[i] = app_.tp.RecordedPosition;
    stamp[i] = edge_time();
    // Between the positions the program saw around the write.
    EXPECT_GE(recorded[i], static_cast<float>(before)) << i;
    EXPECT_LE(recorded[i], static_cast<float>(after)) << i;
    ASSERT_NO_FATAL_FAILURE(trigger(false));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 7 + 3 * i));
  }
  // At a constant speed the two latches lie as far apart as the speed
  // carries the axis between the two time stamps, to the increment.
  const double travelled = static_cast<double>(kSpeed) * static_cast<double>(stamp[1] - stamp[0]) / 1e6;
  EXPECT_NEAR(static_cast<double>(recorded[1] - recorded[0]), travelled, 1.0);
}

TEST_F(CellTouchProbe, WithAWindowTheProbeWaitsThroughEdgesOutsideIt) {
  // A window ahead of the axis: 0.3 s to 0.5 s of travel from here.
  const auto here = static_cast<float>(position() % kPeriod);
  const float first = here + 0.3f * kSpeed;
  const float last = here + 0.5f * kSpeed;
  ASSERT_LT(last, static_cast<float>(kPeriod));
  ASSERT_NO_FATAL_FAILURE(start_probe(true, first, last));
  ASSERT_NO_FATAL_FAILURE(trigger(true));
  ASSERT_NO_FATAL_FAILURE(trigger(false));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  EXPECT_EQ(app_.tp.Done, 0);
  EXPECT_EQ(app_.tp.Busy, 1);
  ASSERT_TRUE(run_until([&] { return static_cast<float>(position() % kPeriod) > first + 0.05f * kSpeed; }));
  ASSERT_NO_FATAL_FAILURE(trigger(true));
  ASSERT_TRUE(run_until([this] { return app_.tp.Done != 0 || app_.tp.Error != 0; }));
  EXPECT_EQ(app_.tp.Error, 0) << app_.tp.ErrorID;
  EXPECT_GE(app_.tp.RecordedPosition, first);
  EXPECT_LE(app_.tp.RecordedPosition, last);
}

TEST_F(CellTouchProbe, AbortTriggerMakesTheRunningProbeShowCommandAborted) {
  ASSERT_NO_FATAL_FAILURE(start_probe());
  app_.at.TriggerInput = app_.tp.TriggerInput;
  app_.at.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.at.Done != 0 || app_.at.Error != 0; }));
  EXPECT_EQ(app_.at.Error, 0) << app_.at.ErrorID;
  ASSERT_TRUE(run_until([this] { return app_.tp.CommandAborted != 0 || app_.tp.Done != 0; }));
  EXPECT_EQ(app_.tp.CommandAborted, 1);
  EXPECT_EQ(app_.tp.Busy, 0);
  // An edge now latches nothing for the aborted probe.
  ASSERT_NO_FATAL_FAILURE(trigger(true));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  EXPECT_EQ(app_.tp.Done, 0);
  EXPECT_EQ(app_.tp.CommandAborted, 1);
}

}  // namespace
