// The stops of a drive-over-I/O axis: the drive ramp without position
// control, the controller off at once for code 50, the set-position stop
// under position control and the simulated drive's ramp.
#include "kpd/kpd_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "kpd/kpd_ctrl_state.h"
#include "kpd_ctrl_fixture.h"

namespace {

using drvtest::f32le;
using kpdtest::Error;
using kpdtest::KpdCtrlState;

class KpdStop : public KpdCtrlState {
 protected:
  int16_t servo_output() { return static_cast<int16_t>(moviq::get_u16le(drv_if()->out16)); }
};

TEST_F(KpdStop, TheDriveRampNeedsAControllerThatIsNotOff) {
  start_axis();
  drv::init_emergency_ramp(20);
  drv::init_emergency_ramp(50);
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(com->out.DriveRamp, 0);
  EXPECT_EQ(axis->sgen.common.move_active, 0);
}

TEST_F(KpdStop, Code50SwitchesTheControllerOffAtOnce) {
  start_axis();
  switch_on();
  axis->pctrl.lag_error = 0.5f;
  axis->pctrl.integrator = 2.0f;
  drv::init_emergency_ramp(50);
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(enable(), 0);
  EXPECT_EQ(ctrl_status(), 0);
  EXPECT_EQ(drv_if()->armed, 0);
  EXPECT_EQ(axis->pctrl.lag_error, 0.0f);
  EXPECT_EQ(axis->pctrl.integrator, 0.0f);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  EXPECT_EQ(com->out.DriveRamp, 0);
}

// A frozen drive life sign while the servo outputs 1000 counts: 31249, the
// output ramps to 0 without position control, then the brake engages with
// ParID 44's delay and the controller is off.
TEST_F(KpdStop, AFrozenDriveRampsTheServoToStandstillThenTheBrakeEngages) {
  start_axis();
  ASSERT_EQ(cwrite(kpdtest::kBrakeMode, {77, 0}).error(), 0);
  ASSERT_EQ(cwrite(kpdtest::kBrakeEngage, f32le(0.005f)).error(), 0);
  ASSERT_EQ(cwrite(kpdtest::kBrakeRelease, f32le(0.005f)).error(), 0);
  axis->sgen.d_max_pos = 1.0e6f;  // about 327 counts per cycle
  ticks(10);
  ASSERT_EQ(command(258).error(), 0);
  ticks(10);
  ASSERT_EQ(state(), drv::kPctrlActive);
  errors();
  drv_frozen_ = true;
  tick();
  EXPECT_EQ(errors(), (std::vector<Error>{{31249, 0}}));
  EXPECT_EQ(state(), drv::kPctrlStopRamp);
  com->out.ServoOut = 1000;  // as if the loop drove the axis
  EXPECT_EQ(com->out.DriveRamp, 1);
  EXPECT_EQ(axis->sgen.common.move_active, drv::kMoveActiveWord);
  std::vector<int16_t> out;
  std::vector<uint16_t> states;
  for (unsigned i = 0; i < 20 && state() != drv::kPctrlOff; ++i) {
    tick();
    out.push_back(servo_output());
    states.push_back(state());
  }
  EXPECT_EQ(out.front(), 1000 - com->out.RampStep);
  EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend()));
  EXPECT_EQ(out.back(), 0);
  // 2 while the output ramps; 1 from the ramp's end through the brake's
  // 5 ms; 0.
  // 1000 -> 673 -> 346 -> 19 -> 0, the ramp's end in the next cycle.
  EXPECT_EQ(std::count(states.begin(), states.end(), drv::kPctrlStopRamp), 4);
  EXPECT_EQ(std::count(states.begin(), states.end(), drv::kPctrlSwitchingOff), 1 + 5);
  EXPECT_TRUE(std::is_sorted(states.rbegin(), states.rend()));
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(axis->kpd.brake.out, drv::kBrakeOutEngaged);
  EXPECT_EQ(enable(), 0);
  EXPECT_EQ(ctrl_status(), 0);
  EXPECT_EQ(axis->sgen.common.move_active, 0);
  EXPECT_EQ(com->out.DriveRamp, 0);
}

TEST_F(KpdStop, ASecondStopWhileTheDriveRampsChangesNothing) {
  start_axis();
  switch_on();
  com->out.ServoOut = 1000;
  axis->sgen.d_max_pos = 1.0e6f;
  drv::init_emergency_ramp(20);
  tick();
  const int32_t after_one = com->out.ServoOut;
  ASSERT_LT(after_one, 1000);
  drv::init_emergency_ramp(20);
  drv::init_emergency_stop(20, 1);
  tick();
  EXPECT_EQ(state(), drv::kPctrlStopRamp);
  EXPECT_EQ(com->out.ServoOut, after_one - com->out.RampStep);  // the ramp did not restart
}

// Stops under position control: the set position brakes in state 2 while
// the loop runs; with switch-off the controller is off afterwards.
struct SetPositionStop {
  const char* name;
  uint16_t parid;
  uint8_t value;
  uint16_t end_state;
};

class KpdSetPositionStop : public KpdStop, public testing::WithParamInterface<SetPositionStop> {};

TEST_P(KpdSetPositionStop, RunsUnderPositionControlAndEndsAtRest) {
  start_axis();
  switch_on();
  ASSERT_EQ(cwrite(800, f32le(0.01f)).error(), 0);  // 10 cycles at rest before the end
  cwrite(GetParam().parid, {GetParam().value, 0});
  EXPECT_EQ(state(), drv::kPctrlStopRamp);
  EXPECT_EQ(com->out.DriveRamp, 0);
  EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSetPosition);
  ticks(15);
  EXPECT_EQ(state(), GetParam().end_state);
}

INSTANTIATE_TEST_SUITE_P(Cases, KpdSetPositionStop,
                         testing::Values(SetPositionStop{"StopCommandKeepsTheControllerOn", 176, 0, drv::kPctrlActive},
                                         SetPositionStop{"ErrorReactionSwitchesOff", 1501, 3, drv::kPctrlOff}),
                         [](const testing::TestParamInfo<SetPositionStop>& i) { return i.param.name; });

// The standstill test's deceleration estimate follows the actual speed
// (ParID 92) with weight 1/11.
TEST_F(KpdStop, TheSetPositionStopFiltersTheChangeOfTheActualSpeed) {
  start_axis();
  switch_on();
  drv::init_emergency_stop(20, 1);
  ASSERT_EQ(state(), drv::kPctrlStopRamp);
  axis->pctrl.act_speed = 11.0f;
  drv::emergency_stop();
  EXPECT_NEAR(axis->stop_ramp.filtered_acc, 1.0f, 1e-5f);
  axis->pctrl.act_speed = 22.0f;
  drv::emergency_stop();
  EXPECT_NEAR(axis->stop_ramp.filtered_acc, 1.0f + 0.909091f, 1e-5f);
}

// An axis without its configuration runs simulated: code 50 and ParID 717
// leave it switching off until its set position has come to rest.
struct OffAtOnce {
  const char* name;
  std::function<void()> stop;
};

class KpdOffAtOnce : public KpdStop, public testing::WithParamInterface<OffAtOnce> {};

TEST_P(KpdOffAtOnce, AnAxisWithoutItsConfigurationRampsItsSetPositionToRest) {
  pending_.clear();
  ASSERT_EQ(start_with(nullptr), kpdSTART_OK);
  axis->svc.boot_state = drv::kBootStateOperational;
  simulated_ = true;
  ASSERT_EQ(cwrite(110, {2, 1}).error(), 0);  // 258: simulation mode on
  switch_on();
  axis->sgen.d_max_pos = 1000.0f;                // units/s²: 1 unit/s per cycle
  axis->pctrl.set_speed = 10.5f;                 // units/s
  const int32_t start = axis->sgen.spf.out_pos;
  const float start_frac = axis->sgen.spf.out_frac;
  GetParam().stop();
  EXPECT_EQ(state(), drv::kPctrlSwitchingOff);
  EXPECT_EQ(ctrl_status(), 0);
  unsigned cycles = 0;
  for (; cycles < 20 && state() != drv::kPctrlOff; ++cycles) tick();
  EXPECT_EQ(cycles, 11u);  // 9.5, 8.5, ... 0.5, then 0
  EXPECT_EQ(com->out.RampFinished, 1);
  EXPECT_EQ(axis->pctrl.set_speed, 0.0f);
  // 9.5 + 8.5 + ... + 0.5 = 50 units per s of cycles: 0.05 units.
  EXPECT_NEAR(drv::spf_pos_diff(axis->sgen.spf.out_pos, axis->sgen.spf.out_frac, start, start_frac), 0.05f, 1e-4f);
  EXPECT_EQ(axis->pctrl.lag_error, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, KpdOffAtOnce,
                         testing::Values(OffAtOnce{"Code50", [] { drv::init_emergency_ramp(50); }},
                                         OffAtOnce{"PowerOff", [] { drv::ctrl_wr_cmd_ctrl_off_brake_on(nullptr); }}),
                         [](const testing::TestParamInfo<OffAtOnce>& i) { return i.param.name; });

}  // namespace
