// The controller states of a drive-over-I/O axis, switched through ParID 93
// in the node's cyclic frame (kpd_ctrl_fixture.h).
#include "kpd/kpd_ctrl_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kpd_ctrl_fixture.h"

namespace {

using drvtest::f32le;
using kpdtest::Error;
using kpdtest::kBrakeEngage;
using kpdtest::kBrakeMode;
using kpdtest::kBrakeRelease;
using kpdtest::KpdCtrlState;
using kpdtest::kPowerOff;

TEST_F(KpdCtrlState, SwitchesOnThroughTheBrakeAndOffUntilTheBrakeHasEngaged) {
  // The axis must be started first, since cwrite() sends its request in the cyclic frame and runs
  // one cycle of 1 ms to get the answer.
  start_axis();
  ASSERT_EQ(cwrite(kBrakeMode, {77, 0}).error(), 0);
  // Both delays of 0.005 s last 5 cycles, so the 10 ticks below outlast the engaging delay.
  ASSERT_EQ(cwrite(kBrakeEngage, f32le(0.005f)).error(), 0);
  ASSERT_EQ(cwrite(kBrakeRelease, f32le(0.005f)).error(), 0);
  ticks(10);  // the brake settles engaged
  ASSERT_EQ(state(), drv::kPctrlOff);

  // For ParID 93, 258 switches on and 259 switches off, whereas the brake's own command uses 259
  // to release.
  ASSERT_EQ(command(258).error(), 0);
  // The ready signals are seen in the switch-on's own cycle; the brake
  // then takes its release delay.
  EXPECT_EQ(state(), drv::kPctrlWaitSpeedCtrl);
  EXPECT_EQ(enable(), 1);
  EXPECT_EQ(drv_if()->armed, 1);
  EXPECT_EQ(com->out.SwitchOnStep, drv::kKpdStepWaitBrake);
  // The control status stays 0 until the brake has released, although the drive is already enabled
  // and armed.
  EXPECT_EQ(ctrl_status(), 0);
  // Three ticks end inside the release delay of 5 cycles; the ten after them pass its end.
  ticks(3);
  EXPECT_EQ(state(), drv::kPctrlWaitSpeedCtrl);
  ticks(10);
  EXPECT_EQ(state(), drv::kPctrlActive);
  EXPECT_EQ(ctrl_status(), drv::kKpdCtrlStatusOn);
  EXPECT_EQ(axis->kpd.brake.out, drv::kBrakeOutReleased);

  ASSERT_EQ(command(259).error(), 0);
  // Switching off reverses the order: the brake output drops in the command's own cycle, and the
  // enable follows after the engaging delay.
  EXPECT_EQ(state(), drv::kPctrlSwitchingOff);
  EXPECT_EQ(axis->kpd.brake.out, drv::kBrakeOutEngaged);
  EXPECT_EQ(enable(), 1);  // on until the brake holds
  ticks(10);
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(enable(), 0);
  EXPECT_EQ(ctrl_status(), 0);
  EXPECT_EQ(drv_if()->armed, 0);
  EXPECT_EQ(errors(), std::vector<Error>{});
}

TEST_F(KpdCtrlState, WithoutABrakeTheDriveIsActiveOnceReady) {
  start_axis();
  ASSERT_EQ(command(258).error(), 0);
  // The command's own cycle leaves the controller waiting even with no brake to release; the next
  // one makes it active.
  EXPECT_EQ(state(), drv::kPctrlWaitSpeedCtrl);
  tick();
  EXPECT_EQ(state(), drv::kPctrlActive);
  // A second switch-on while on changes nothing.
  command(258);
  EXPECT_EQ(state(), drv::kPctrlActive);
}

// The input levels held during the wait and the errors expected at its end, in the order they are
// reported.
struct MissingSignal {
  const char* name;
  uint8_t drv_ok;
  uint8_t drive_ready;
  std::vector<Error> errors;
};

class SwitchOnTimeout : public KpdCtrlState, public testing::WithParamInterface<MissingSignal> {};

TEST_P(SwitchOnTimeout, Waits3000CyclesAt1msThenGivesUp) {
  start_axis();
  // The signals are changed after the start, whose ticks run with both present, and before the
  // command, whose own cycle already looks at them.
  drv_ok_ = GetParam().drv_ok;
  drive_ready_ = GetParam().drive_ready;
  ASSERT_EQ(command(258).error(), 0);
  // The command ran the first waiting cycle, so 1 + 2998 = 2999 have passed here, and the single
  // tick below is the 3000th.
  ticks(2998);
  EXPECT_EQ(state(), drv::kPctrlWaitSpeedCtrl);  // 2,999 cycles waited
  EXPECT_EQ(errors(), std::vector<Error>{});
  EXPECT_EQ(enable(), 1);
  tick();
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(errors(), GetParam().errors);
  EXPECT_EQ(enable(), 0);
  EXPECT_EQ(drv_if()->armed, 0);
}

// With both signals missing, each is reported by its own error, DrvOK first.
INSTANTIATE_TEST_SUITE_P(Cases, SwitchOnTimeout,
                         testing::Values(MissingSignal{"DrvOk", 0, 1, {{31247, 0}}},
                                         MissingSignal{"DriveReady", 1, 0, {{31201, 0}}},
                                         MissingSignal{"Both", 0, 0, {{31247, 0}, {31201, 0}}}),
                         [](const testing::TestParamInfo<MissingSignal>& i) { return i.param.name; });

TEST_F(KpdCtrlState, ASimulatedDriveIsActiveInTheFirstCycleWithoutLag) {
  // A simulated start creates no Drv or DiDo variable, so enable() has nothing to read and is not
  // used in this test.
  start_axis(true);
  ASSERT_EQ(command(258).error(), 0);
  EXPECT_EQ(state(), drv::kPctrlActive);
  EXPECT_EQ(ctrl_status(), drv::kKpdCtrlStatusOn);
  tick();
  EXPECT_EQ(axis->pctrl.lag_error, 0.0f);
  // The actual position equals the set position, which is why the lag is exactly zero.
  EXPECT_EQ(axis->pctrl.act_int, axis->pctrl.set_int);
  ASSERT_EQ(command(259).error(), 0);
  tick();
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(ctrl_status(), 0);
}

TEST_F(KpdCtrlState, AnEncoderErrorWhileOnIsReportedAndClearsWithTheEncoder) {
  start_axis();
  ASSERT_EQ(command(258).error(), 0);
  tick();
  ASSERT_EQ(state(), drv::kPctrlActive);
  // Only the life sign stops; tick() still writes a good status and a new time stamp. Two cycles
  // are enough for the error.
  enc_frozen_ = true;
  ticks(2);
  EXPECT_EQ(axis->ctrl.error_word, drv::kCtrlErrLoadEncoder);
  EXPECT_EQ(axis->sgen.drive_ready, 0);
  EXPECT_NE(state(), drv::kPctrlActive);  // the drive ramp
  const std::vector<Error> e = errors();
  // The error is searched for rather than compared with the whole list, so others reported beside
  // it do not fail the test.
  EXPECT_NE(std::find(e.begin(), e.end(), Error{drv::kErrLoadEncoder, 0}), e.end());
  ticks(20);
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(enable(), 0);
  // While the encoder is in error a switch-on is refused with its error.
  errors();
  command(259);
  ticks(20);
  ASSERT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(command(258).error(), drv::kErrCtrlInErrorState);
  EXPECT_NE(errors(), std::vector<Error>{});

  enc_frozen_ = false;
  // The error word clears by itself once the life sign advances again; no reset command is sent.
  ticks(2);
  EXPECT_EQ(axis->ctrl.error_word, 0u);
  EXPECT_EQ(axis->sgen.drive_ready, drv::kDriveReady);
  errors();
  EXPECT_EQ(command(258).error(), 0);
}

TEST_F(KpdCtrlState, PowerOffSwitchesTheControllerOffAtOnce) {
  start_axis();
  ASSERT_EQ(cwrite(kBrakeMode, {77, 0}).error(), 0);
  ASSERT_EQ(command(258).error(), 0);
  // The release delay is not written here, so its starting value applies: 1000 cycles, with 100 to
  // spare.
  ticks(1100);  // the brake's release delay of 1 s
  ASSERT_EQ(state(), drv::kPctrlActive);
  // Unlike command 259, power off does not wait for the brake: the enable falls in the same cycle
  // in which the brake output engages.
  ASSERT_EQ(cwrite(kPowerOff, {0, 0, 0, 0}).error(), 0);
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(enable(), 0);
  EXPECT_EQ(ctrl_status(), 0);
  EXPECT_EQ(axis->kpd.brake.out, drv::kBrakeOutEngaged);
  EXPECT_EQ(drv_if()->armed, 0);
}

TEST_F(KpdCtrlState, AnAxisWithoutItsConfigurationSwitchesOnOnlyInSimulation) {
  pending_.clear();
  ASSERT_EQ(start_with(nullptr), kpdSTART_OK);
  axis->svc.boot_state = drv::kBootStateOperational;
  // This keeps tick() away from the Drv and DiDo variables, which this start does not create. It
  // must be set before the first command, because a command runs a tick.
  simulated_ = true;
  ASSERT_EQ(axis->kpd.HwPvMissing, 1);
  // Drops what the start reported, so the exact comparison below holds just the error of the
  // refused switch-on.
  errors();
  EXPECT_EQ(command(258).error(), drv::kErrCtrlInErrorState);
  EXPECT_EQ(errors(), (std::vector<Error>{{31260, 0}}));
  EXPECT_EQ(state(), drv::kPctrlOff);
  // Power off goes through switching off, which its simulated hook ends in
  // the same cycle.
  ASSERT_EQ(cwrite(kPowerOff, {0, 0, 0, 0}).error(), 0);
  EXPECT_EQ(state(), drv::kPctrlOff);
}

}  // namespace
