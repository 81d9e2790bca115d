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
#include <utility>
#include <vector>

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
  decltype(&MC_ZK_TouchProbe) zk_probe = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveVelocity_typ mv{};
  MC_ZK_SetHardwareInputs_typ hwi{};
  MC_TouchProbe_typ tp{};
  MC_AbortTrigger_typ at{};
  MC_ZK_TouchProbe_typ zk{};
  std::function<void()> once;  // runs in the program's cycle before the blocks
  uint32_t written = 0;        // forcing writes confirmed
  // MC_ZK_TouchProbe's position and raw value at each new latch.
  std::vector<std::pair<float, int32_t>> marks;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    set_inputs = bind_block<decltype(set_inputs)>("MC_ZK_SetHardwareInputs");
    touch_probe = bind_block<decltype(touch_probe)>("MC_TouchProbe");
    abort_trigger = bind_block<decltype(abort_trigger)>("MC_AbortTrigger");
    zk_probe = bind_block<decltype(zk_probe)>("MC_ZK_TouchProbe");
  }
  void cyclic() {
    if (axis == nullptr || zk_probe == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = mv.Axis = hwi.Axis = tp.Axis = at.Axis = zk.Axis = axis;
    power(&pwr);
    home(&hm);
    move_velocity(&mv);
    set_inputs(&hwi);
    touch_probe(&tp);
    abort_trigger(&at);
    zk_probe(&zk);
    if (zk.LatchCount > static_cast<int32_t>(marks.size())) marks.emplace_back(zk.RecordedPosition, zk.RecordedRaw);
    written += hwi.Written;
  }
};

class CellTouchProbe : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("touch_probe", kPeriod), "TouchProbe",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.zk_probe, nullptr);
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

TEST_F(CellTouchProbe, TheContinuousProbeRelatesEveryMarkToItsPeriodAndCountsThem) {
  // Marks every 10 cycles of the program: 2000 units of travel apart, one
  // period. Every edge is latched (command word 4, no period window).
  constexpr float kMarkPeriod = 2000.0f;
  constexpr float kCycleTravel = kSpeed * 0.01f + 1.0f;
  MC_ZK_TouchProbe_typ& z = app_.zk;
  z.TriggerParID = 463;
  z.PositionParID = 111;
  z.Period = kMarkPeriod;
  z.Flags = 0x4;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&] { return z.Valid != 0 || z.Error != 0; }));
  ASSERT_EQ(z.Error, 0) << z.ErrorID;
  ASSERT_EQ(z.LatchCount, 0);
  for (int i = 0; i < 5; ++i) {
    app_.hwi.Trigger1 = 1;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    app_.hwi.Trigger1 = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  }
  ASSERT_TRUE(run_until([&] { return z.LatchCount >= 5 || z.Error != 0; }));
  ASSERT_EQ(z.Error, 0) << z.ErrorID;
  ASSERT_EQ(app_.marks.size(), 5u);
  const int32_t m = static_cast<int32_t>(kMarkPeriod);
  for (size_t i = 0; i < app_.marks.size(); ++i) {
    const auto [position, raw] = app_.marks[i];
    SCOPED_TRACE(i);
    // Within the period: the raw latch reduced to it.
    EXPECT_GE(position, 0.0f);
    EXPECT_LT(position, kMarkPeriod);
    EXPECT_EQ(static_cast<int32_t>(position), ((raw % m) + m) % m);
    // The marks come at the same place of every period, to within the
    // travel of one program cycle by which a forcing write may wait for
    // the axis's parameter list.
    EXPECT_NEAR(position, app_.marks[0].first, kCycleTravel);
    if (i != 0) {
      EXPECT_NEAR(raw - app_.marks[i - 1].second, m, kCycleTravel);
    }
  }
  EXPECT_EQ(z.LatchCount, 5);
  EXPECT_EQ(z.EventCount, 0);  // no window: no missed window counted
  EXPECT_EQ(z.Busy, 1);
  z.Enable = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(z.Valid, 0);
  EXPECT_EQ(z.Error, 0);
}

}  // namespace
