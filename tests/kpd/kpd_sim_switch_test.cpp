// Simulation mode of a drive-over-I/O axis through ParID 110: the flag and
// its status bits, the stepper state kept aside, the encoder checks
// suspended.
#include "kpd/kpd_sim_switch.h"

#include <gtest/gtest.h>

#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "kpd_ctrl_fixture.h"

namespace {

using kpdtest::Error;
using kpdtest::KpdCtrlState;

// ParID of the simulation command. The values used here are 258 for on, 259 for off, and 1 and 2,
// which store the mode so that a later 259 does not end it.
constexpr uint16_t kSimCmd = 110;

class KpdSimSwitch : public KpdCtrlState {
 protected:
  // Sends the value low byte first, so 258 goes out as {2, 1}, and returns the answer's error
  // code, 0 when the command was accepted.
  uint16_t sim(uint16_t value) {
    return cwrite(kSimCmd, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}).error();
  }
  // The flag, both status words and the suspended encoder monitoring have to change together, so
  // each test checks all four at once.
  void expect_simulation(bool on) {
    EXPECT_EQ(axis->pctrl.simulation, on ? 1 : 0);
    EXPECT_EQ((axis->sgen.gen_status & drv::kGeneralBitSimulation) != 0, on);  // ParID 178
    EXPECT_EQ((axis->sgen.status & drv::kStatusSimulation) != 0, on);          // ParID 179
    EXPECT_EQ(axis->ctrl.enc_monitoring_off, on ? 1 : 0);
  }
};

struct Sequence {
  const char* name;
  std::vector<uint16_t> commands;
  bool on;
};

class KpdSimSequence : public KpdSimSwitch, public testing::WithParamInterface<Sequence> {};

// Each command must be accepted, even one that has no effect; only the state after the last one is
// compared.
TEST_P(KpdSimSequence, TheFlagAndItsStatusBitsFollowTheCommands) {
  start_axis();
  for (uint16_t c : GetParam().commands) ASSERT_EQ(sim(c), 0) << c;
  expect_simulation(GetParam().on);
}

// In StoredCommandHoldsIt the 259 is answered with 0 and the mode still stays on. In the last case
// the 2 arrives while the mode is on, so neither of the two later 259s ends it.
INSTANTIATE_TEST_SUITE_P(Cases, KpdSimSequence,
                         testing::Values(Sequence{"On", {258}, true}, Sequence{"OnThenOff", {258, 259}, false},
                                         Sequence{"OffWhileOff", {259}, false},
                                         Sequence{"StoredCommandHoldsIt", {1, 259}, true},
                                         Sequence{"StoredAfterStatusOn", {258, 2, 259, 258, 259}, true}),
                         [](const testing::TestParamInfo<Sequence>& i) { return i.param.name; });

TEST_F(KpdSimSwitch, OtherCommandsAndAControllerThatIsOnAreRefused) {
  start_axis();
  // 3, 257 and 260 lie right beside accepted values, so a range check instead of exact values
  // would fail here.
  for (uint16_t c : {0, 3, 257, 260, 0xFFFF}) EXPECT_EQ(sim(c), 1002) << c;
  expect_simulation(false);
  // The same number means different things: command(258) switches the controller on, sim(258) the
  // simulation. A controller that is on gives 1003, not the 1002 of an unknown value.
  ASSERT_EQ(command(258).error(), 0);
  ticks(2);
  ASSERT_EQ(state(), drv::kPctrlActive);
  EXPECT_EQ(sim(258), 1003);
  expect_simulation(false);
}

TEST_F(KpdSimSwitch, AStepperGetsItsOutputStateBackWhenTheModeEnds) {
  start_axis(false, 110);
  drv::KpdDriveOut& o = com->out;
  // Within one motor revolution of the reference: the output cycles keep
  // it.
  const drv::KpdStepSave real{{1230, 0.5f}, {1230, 0.0f}, 24600, 0};
  // These four fields are what the switch to simulation has to keep aside.
  o.OutPos = real.out_pos;
  o.RefPos = real.ref_pos;
  o.StepBase = real.step_base;
  o.RefRemainder = real.ref_remainder;
  ASSERT_EQ(sim(258), 0);
  EXPECT_EQ(axis->enc.itf[0].simulated, 1);
  EXPECT_EQ(axis->enc.itf[0].act_int, 0);
  // The simulated plant moves the stepper's state; a second 258 keeps the
  // first saving.
  o.OutPos = {7, 0.0f};
  o.RefPos = {5, 0.0f};
  o.StepBase = 100;
  o.RefRemainder = 0;
  // Were the state saved again here, the 259 below would hand back 7, 5 and 100 instead of 1230,
  // 1230 and 24600.
  ASSERT_EQ(sim(258), 0);
  ASSERT_EQ(sim(259), 0);
  EXPECT_EQ(o.OutPos.integer, real.out_pos.integer);
  EXPECT_EQ(o.OutPos.fraction, real.out_pos.fraction);
  EXPECT_EQ(o.RefPos.integer, real.ref_pos.integer);
  EXPECT_EQ(o.RefPos.fraction, real.ref_pos.fraction);
  EXPECT_EQ(o.StepBase, real.step_base);
  EXPECT_EQ(o.RefRemainder, real.ref_remainder);
  EXPECT_EQ(axis->enc.itf[0].simulated, 0);
}

TEST_F(KpdSimSwitch, SwitchingOnClearsTheEncoderErrorsAndSuspendsTheirChecks) {
  start_axis();
  // Two encoder errors and one foreign error are pending; only the encoder bits and the latch may
  // go.
  axis->ctrl.error_word = drv::kCtrlErrLoadEncoder | drv::kCtrlErrSpeedEncoder | drv::kCtrlErrQuickstop;
  axis->ctrl.load_enc_latch = 1;
  axis->sgen.drive_ready = 0;
  ASSERT_EQ(sim(258), 0);
  EXPECT_EQ(axis->ctrl.error_word, drv::kCtrlErrQuickstop);
  EXPECT_EQ(axis->ctrl.load_enc_latch, 0);
  EXPECT_EQ(axis->sgen.drive_ready, 0);  // the quickstop is still pending
  // With an encoder error alone nothing is left after the clearing, so the drive becomes ready.
  // The mode is left first to make the next 258 a fresh switch-on.
  axis->ctrl.error_word = drv::kCtrlErrLoadEncoder;
  ASSERT_EQ(sim(259), 0);
  ASSERT_EQ(sim(258), 0);
  EXPECT_EQ(axis->ctrl.error_word, 0u);
  EXPECT_EQ(axis->sgen.drive_ready, drv::kDriveReady);
  // A frozen encoder is not watched: the axis switches on and stays on.
  enc_frozen_ = true;
  // Drops the errors reported so far, so that the last check sees only those of the 20 cycles.
  errors();
  ASSERT_EQ(command(258).error(), 0);
  ticks(20);
  EXPECT_EQ(state(), drv::kPctrlActive);
  EXPECT_EQ(axis->ctrl.error_word, 0u);
  EXPECT_EQ(errors(), std::vector<Error>{});
}

TEST_F(KpdSimSwitch, AnAxisWithoutItsConfigurationRunsInSimulationAndLeavesItWithoutEncoderError) {
  pending_.clear();
  ASSERT_EQ(start_with(nullptr), kpdSTART_OK);
  axis->svc.boot_state = drv::kBootStateOperational;
  simulated_ = true;
  ASSERT_EQ(sim(258), 0);
  // The controller is active without further cycles, unlike the configured axis above, which is
  // given two.
  ASSERT_EQ(command(258).error(), 0);
  EXPECT_EQ(state(), drv::kPctrlActive);
  ASSERT_EQ(command(259).error(), 0);
  ASSERT_EQ(state(), drv::kPctrlOff);
  ASSERT_EQ(sim(259), 0);
  // Leaving the mode ends the suspension of the encoder checks, which must not leave an error
  // behind on an axis that was never configured.
  EXPECT_EQ(axis->enc.itf[0].err_state, 0);
  expect_simulation(false);
}

}  // namespace
