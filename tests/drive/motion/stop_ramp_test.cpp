// Stop ramps on a started drive: every stop ramp code in PLC simulation and
// with the closed loop (the test is the speed controller and the plant), the
// quick stop against a running stop, the stops after a lag error and after a
// limit switch, and the stop ParIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
namespace id = parid::id;

// Per cycle (tc = 1 ms): the move's speed, the limit, basis and commanded
// decelerations.
constexpr float kSpeed = 20000.0f;     // units/s: 20 per cycle
constexpr float kLimitDec = 400000.0f; // ParID 122: 0.4 per cycle²
constexpr float kBasisDec = 200000.0f; // ParID 164: 0.2 per cycle²
constexpr float kCmdDec = 100000.0f;   // ParID 1065: 0.1 per cycle²

class StopRamp : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
    axis->enc.pos_enc->home_valid = 1;
    ASSERT_FLOAT_EQ(drv::tc_cycle_time, 0.001f);
    ASSERT_EQ(err(id::lim_max_dec_pos_dir, f32le(kLimitDec)), 0);
    ASSERT_EQ(err(id::basis_dec_pos_dir, f32le(kBasisDec)), 0);
    ASSERT_EQ(err(id::lim_jolt_time, f32le(0.01f)), 0);
    ASSERT_EQ(err(id::din_jolt_time_quickstop_dec_ramp, f32le(0.004f)), 0);
    ASSERT_EQ(err(id::stop_jolt_time, f32le(0.004f)), 0);
  }
  drv::PctrlRecord& pc() { return axis->pctrl; }
  drv::SpfProfile& spf() { return axis->sgen.spf; }
  const drv::StopRampRecord& sr() { return axis->stop_ramp; }
  uint16_t cmd(uint16_t command) { return err(id::ctrl_cmd, u16le(command)); }

  // One cycle; with the loop the test moves the encoder by the speed
  // controller's set speed.
  void step() {
    cycle();
    if (loop_) {
      const float rev_s = drv::parid_row_f32(id::sctrl_set_speed);
      advance(axis->enc.itf[0], std::llround(double{rev_s} * drv::tc_cycle_time * axis->enc.itf[0].incr));
    }
  }
  // Switched on (with the loop: the controller state stepped to running as
  // the current loop will), then at constant speed.
  void moving(bool loop, bool negative = false) {
    loop_ = loop;
    if (loop) {
      run_schedule();
      axis->enc.pos_enc->home_valid = 1;
      ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(5000.0f)), 0);
    }
    ASSERT_EQ(cmd(drv::kCtrlCmdOn), 0);
    if (loop) axis->ctrl.state = drv::kCtrlStateRunning;
    for (int i = 0; i < 3; ++i) step();
    ASSERT_EQ(pc().state, drv::kPctrlActive);
    ASSERT_EQ(err(negative ? id::basis_start_neg_dir : id::basis_start_pos_dir,
                  drvtest::cat(f32le(kSpeed), u16le(0))),
              0);
    for (int i = 0; i < 300; ++i) step();
    ASSERT_FLOAT_EQ(spf().out_speed, negative ? -20.0f : 20.0f);
  }
  // Starts a stop with `code` as its own command does (see configure); the
  // controller stays on afterwards.
  void start_stop(int code) {
    switch (code) {
      case 0:
        ASSERT_EQ(err(id::stop_cmd_stop_move_deceleration, f32le(kCmdDec)), 0);
        break;
      case 22:
        drv::init_emergency_stop(22, 0);
        break;
      default:
        ASSERT_EQ(err(id::stop_cmd_stop_move, Bytes{0}), 0);
        break;
    }
  }
  // The stop configuration of the movement stop command (record 0) is
  // written with the controller off.
  void configure(int code) {
    if (code == 0 || code == 22) return;
    ASSERT_EQ(err(id::stop_dec_ramp, Bytes{static_cast<uint8_t>(code)}), 0);
    ASSERT_EQ(err(id::stop_ctrl_state_after_stop, Bytes{1}), 0);
  }
  // What a stop did to the set speed until it ended.
  struct Run {
    std::vector<float> dv;  // speed change of each cycle, > 0 braking
    float min_speed = 1e9f;
    int cycles = 0;
  };
  Run run_stop() {
    Run r;
    float v = spf().out_speed;
    for (; r.cycles < 3000 && pc().state == drv::kPctrlStopRamp; ++r.cycles) {
      step();
      r.dv.push_back(v - spf().out_speed);
      v = spf().out_speed;
      r.min_speed = std::min(r.min_speed, v);
    }
    return r;
  }

  bool loop_ = false;
};

// ---- every stop ramp code ----

struct Code {
  int code;
  float dec;     // per cycle² with the loop
  bool jerk;     // the acceleration ramps up with the jerk step
};
std::ostream& operator<<(std::ostream& os, const Code& c) { return os << c.code; }

class StopRampCodes : public StopRamp, public ::testing::WithParamInterface<Code> {};

TEST_P(StopRampCodes, WithTheLoopBrakesWithItsDecelerationToStandstill) {
  const Code& c = GetParam();
  configure(c.code);
  moving(true);
  start_stop(c.code);
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  EXPECT_EQ(sr().code, c.code);
  EXPECT_EQ(drv::parid_row_u32(id::status_move_active), 2048u);
  const Run r = run_stop();
  ASSERT_FALSE(r.dv.empty());
  const float dec = c.dec;
  // Full deceleration from the first cycle, or ramped up by the jerk step.
  if (c.jerk) {
    EXPECT_LT(r.dv.front(), 0.9f * dec);
  } else {
    EXPECT_NEAR(r.dv.front(), dec, 1e-4f);
    EXPECT_NEAR(r.cycles, std::ceil(20.0f / dec), 12);
  }
  EXPECT_NEAR(*std::max_element(r.dv.begin(), r.dv.end()), dec, 1e-3f);
  // Never reversed: the speed ends at exactly 0.
  EXPECT_GE(r.min_speed, 0.0f);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  EXPECT_EQ(drv::parid_row_u32(id::status_move_active), 0u);
  EXPECT_EQ(axis->sgen.status & drv::kStatusMoveActive, 0u);
  // The loop has followed the ramp to rest.
  for (int i = 0; i < 300; ++i) step();
  EXPECT_NEAR(pc().lag_error, 0.0f, 1.0f);
  EXPECT_EQ(spf().out_speed, 0.0f);
}

// PLC simulation runs a set-position ramp as the loop does: the stop's own
// deceleration, and the controller stays on when the stop does not switch
// it off.
TEST_P(StopRampCodes, InPlcSimulationBrakesWithItsDecelerationAndKeepsTheControllerOn) {
  const Code& c = GetParam();
  configure(c.code);
  moving(false);
  start_stop(c.code);
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  const Run r = run_stop();
  ASSERT_FALSE(r.dv.empty());
  if (c.jerk) {
    EXPECT_LT(r.dv.front(), 0.9f * c.dec);
  } else {
    EXPECT_NEAR(r.dv.front(), c.dec, 1e-4f);
  }
  EXPECT_NEAR(*std::max_element(r.dv.begin(), r.dv.end()), c.dec, 1e-3f);
  EXPECT_GE(r.min_speed, 0.0f);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  EXPECT_NE(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(drv::parid_row_u32(id::status_move_active), 0u);
  // The actual position is the set position, at rest.
  const int32_t at = pc().act_int;
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(pc().act_int, at);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StopRampCodes,
    ::testing::Values(Code{0, 0.1f, true}, Code{10, 0.2f, false}, Code{11, 0.2f, true},
                      Code{20, 0.4f, false}, Code{21, 0.4f, true}, Code{22, 0.4f, true}),
    [](const ::testing::TestParamInfo<Code>& i) { return "code_" + std::to_string(i.param.code); });

TEST_F(StopRamp, InPlcSimulationAStopThatSwitchesOffBrakesWithTheLimitAndEndsOff) {
  moving(false);
  drv::lreg_cmd_quickstop();
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  for (int i = 0; i < 3000 && pc().state != drv::kPctrlOff; ++i) step();
  EXPECT_EQ(pc().state, drv::kPctrlOff);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(drv::parid_row_u32(id::status_move_active), 0u);
}

TEST_F(StopRamp, InNegativeDirectionBrakesWithItsLimitAndStopsAtZero) {
  ASSERT_EQ(err(id::basis_dec_neg_dir, f32le(200000.0f)), 0);
  ASSERT_EQ(err(id::basis_acc_neg_dir, f32le(200000.0f)), 0);
  ASSERT_EQ(err(id::lim_max_dec_neg_dir, f32le(250000.0f)), 0);
  configure(21);
  moving(true, true);
  start_stop(21);
  float max_speed = -1e9f;
  float max_acc = 0.0f;
  while (pc().state == drv::kPctrlStopRamp && max_speed < 1.0f) {
    step();
    max_speed = std::max(max_speed, spf().out_speed);
    max_acc = std::max(max_acc, spf().out_acc);
  }
  EXPECT_LE(max_speed, 0.0f);
  EXPECT_NEAR(max_acc, 0.25f, 1e-3f);  // ParID 124 per cycle²
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(pc().state, drv::kPctrlActive);
}

TEST_F(StopRamp, AJoltTimeBelowOneCycleBrakesWithoutJerkLimit) {
  ASSERT_EQ(err(id::din_jolt_time_quickstop_dec_ramp, f32le(0.0005f)), 0);
  moving(true);
  drv::init_emergency_stop(22, 0);
  const Run r = run_stop();
  ASSERT_FALSE(r.dv.empty());
  EXPECT_NEAR(r.dv.front(), 0.4f, 1e-4f);
}

// ---- the quick stop against a running stop ----

class QuickStopReplaces : public StopRamp, public ::testing::WithParamInterface<int> {};

TEST_P(QuickStopReplaces, ARunningStopOfCode0_10_11) {
  configure(GetParam());
  moving(true);
  start_stop(GetParam());
  for (int i = 0; i < 5; ++i) step();
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  ASSERT_EQ(err(id::stop_cmd_quickstop, Bytes{}), 0);
  EXPECT_EQ(sr().code, 20);
  EXPECT_EQ(sr().switch_off, 1u);
  // Commanded stops are no drive event.
  EXPECT_EQ(axis->sgen.status & drv::kStatusStopEvent, 0u);
  const Run r = run_stop();
  ASSERT_FALSE(r.dv.empty());
  EXPECT_NEAR(r.dv.front(), 0.4f, 1e-4f);  // the limit deceleration at once
  EXPECT_EQ(spf().out_speed, 0.0f);
  // Switched off once settled.
  for (int i = 0; i < 5 && pc().state != drv::kPctrlOff; ++i) step();
  EXPECT_EQ(pc().state, drv::kPctrlOff);
}

INSTANTIATE_TEST_SUITE_P(Codes, QuickStopReplaces, ::testing::Values(0, 10, 11));

TEST_F(StopRamp, AQuickStopDuringCode20KeepsTheRampAndAddsTheSwitchOff) {
  configure(20);
  moving(true);
  start_stop(20);
  for (int i = 0; i < 5; ++i) step();
  ASSERT_EQ(sr().switch_off, 0u);
  const float v = spf().out_speed;
  ASSERT_EQ(err(id::stop_cmd_quickstop, Bytes{}), 0);  // its frame runs one cycle
  EXPECT_EQ(sr().switch_off, 1u);
  EXPECT_NEAR(spf().out_speed, v - 0.4f, 1e-4f);
  const Run r = run_stop();
  // The running ramp goes on to standstill ...
  const auto zero = std::find_if(r.dv.begin(), r.dv.end(), [](float dv) { return dv < 0.39f; });
  EXPECT_NEAR(static_cast<int>(zero - r.dv.begin()), (v - 0.4f) / 0.4f, 2.0);
  for (float dv : r.dv) EXPECT_LE(dv, 0.4f + 1e-4f);
  // ... and then waits for the actual speed to settle before switching off.
  EXPECT_GT(r.cycles, zero - r.dv.begin() + 1);
  for (int i = 0; i < 5 && pc().state != drv::kPctrlOff; ++i) step();
  EXPECT_EQ(pc().state, drv::kPctrlOff);
  EXPECT_EQ(spf().out_speed, 0.0f);
}

TEST_F(StopRamp, WithoutSwitchOffOnlyTheMinimumTimeDelaysTheEnd) {
  ASSERT_EQ(err(id::lim_min_time_ctrl_active_after_stop, f32le(0.2f)), 0);
  configure(20);
  moving(true);
  start_stop(20);
  int cycles = 0;
  while (cycles < 1000 && pc().state == drv::kPctrlStopRamp) {
    step();
    ++cycles;
  }
  // 200 cycles counted from the standstill after about 50 cycles of ramp.
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  EXPECT_NEAR(cycles, 250, 3);
}

TEST_F(StopRamp, AStopWithNothingUnderControlOnlyZeroesTheSpeed) {
  spf().out_speed = 3.0f;
  spf().out_acc = 0.5f;
  ASSERT_EQ(err(id::stop_cmd_quickstop, Bytes{}), 0);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(spf().out_acc, 0.0f);
  EXPECT_EQ(pc().state, drv::kPctrlOff);
}

// ---- drive errors ----

class LagErrorStop : public StopRamp, public ::testing::WithParamInterface<int> {};

TEST_P(LagErrorStop, RampsTheSpeedControllerDownWithTheErrorRampAndSwitchesOff) {
  ASSERT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{static_cast<uint8_t>(GetParam())}), 0);
  moving(true);
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(1.0f)), 0);
  for (int i = 0; i < 20 && pc().state != drv::kPctrlStopRamp; ++i) step();
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  EXPECT_EQ(sr().kind, drv::kStopKindSpeedRamp);
  EXPECT_EQ(sr().code, GetParam());
  float prev = sr().ramp_speed;
  for (int i = 0; i < 1000 && pc().state == drv::kPctrlStopRamp; ++i) {
    step();
    // 400 units/s less in each cycle.
    ASSERT_GE(prev - sr().ramp_speed, -1e-3f);
    ASSERT_LE(prev - sr().ramp_speed, 400.0f + 1e-2f);
    prev = sr().ramp_speed;
  }
  EXPECT_EQ(pc().state, drv::kPctrlOff);
  EXPECT_EQ(drv::parid_row_f32(id::sctrl_set_speed), 0.0f);
  EXPECT_EQ(drv::parid_row_u32(id::status_move_active), 0u);
}

INSTANTIATE_TEST_SUITE_P(ErrorRamps, LagErrorStop, ::testing::Values(20, 40));

TEST_F(StopRamp, ErrorRamp50PutsTheControllerIntoItsErrorStateAtOnce) {
  ASSERT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{50}), 0);
  moving(true);
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(1.0f)), 0);
  for (int i = 0; i < 20 && pc().state != drv::kPctrlOff; ++i) step();
  // No ramp: the controller has dropped out of control (its error state,
  // which it leaves for off as no error bit is set).
  EXPECT_LE(axis->ctrl.state, drv::kCtrlStateError);
  EXPECT_EQ(pc().state, drv::kPctrlOff);
  EXPECT_NE(sr().kind, drv::kStopKindSpeedRamp);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(pc().lag_error, 0.0f);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
}

TEST_F(StopRamp, ALimitSwitchStopsWithTheErrorRampAndKeepsTheControllerOn) {
  moving(true);
  axis->sgen.pos_limit_switch = 1;
  step();
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  EXPECT_EQ(sr().code, 20);
  // A stop after a drive event shows it in the status word.
  EXPECT_NE(axis->sgen.status & drv::kStatusStopEvent, 0u);
  const Run r = run_stop();
  ASSERT_FALSE(r.dv.empty());
  EXPECT_NEAR(r.dv.front(), 0.4f, 1e-4f);
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  EXPECT_EQ(spf().out_speed, 0.0f);
}

// ---- the error reaction on command ----

struct Reaction {
  uint16_t value;  // ParID 1501
  uint16_t fifo;   // the message it reports, 0 none
  uint16_t pctrl;  // PctrlState one cycle after
  uint8_t kind;    // of the stop running then
  int code;
};
std::ostream& operator<<(std::ostream& os, const Reaction& r) { return os << r.value; }

class ErrorReaction : public StopRamp, public ::testing::WithParamInterface<Reaction> {};

TEST_P(ErrorReaction, StopsAndReportsAsCommanded) {
  const Reaction& r = GetParam();
  moving(true);
  drvtest::Answer a = cwrite(id::msg_cmd_execute_error_reaction, u16le(r.value));
  ASSERT_EQ(a.error(), 0);
  const std::vector<uint16_t> reported = fifo_errors();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), r.fifo);
  const drv::ErrorFifo& f = axis->msgs.error_fifo;
  const uint16_t last = static_cast<uint16_t>((f.write_index + drv::kErrorFifoEntries - 1) % drv::kErrorFifoEntries);
  EXPECT_EQ(f.entry[last].info, r.value);
  EXPECT_EQ(pc().state, r.pctrl);
  if (r.pctrl == drv::kPctrlStopRamp) {
    EXPECT_EQ(sr().kind, r.kind);
    EXPECT_EQ(sr().code, r.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ErrorReaction,
    ::testing::Values(Reaction{0, 36005, drv::kPctrlActive, 0, 0}, Reaction{1, 4015, drv::kPctrlActive, 0, 0},
                      Reaction{2, 4015, drv::kPctrlStopRamp, drv::kStopKindSetPosition, 20},
                      Reaction{3, 4015, drv::kPctrlStopRamp, drv::kStopKindSetPosition, 20},
                      Reaction{4, 4015, drv::kPctrlStopRamp, drv::kStopKindSpeedRamp, 20},
                      Reaction{5, 4015, drv::kPctrlOff, 0, 0},
                      Reaction{6, 4015, drv::kPctrlStopRamp, drv::kStopKindSpeedRamp, 40}),
    [](const ::testing::TestParamInfo<Reaction>& i) { return "value_" + std::to_string(i.param.value); });

TEST_F(StopRamp, ErrorReaction5AndUnknownValuesAreRefused) {
  EXPECT_EQ(err(id::msg_cmd_execute_error_reaction, u16le(7)), drv::kErrOutsideRange);
  ASSERT_EQ(err(id::brake_rated_current, f32le(0.5f)), 0);
  EXPECT_EQ(err(id::msg_cmd_execute_error_reaction, u16le(5)), 1025);
  EXPECT_TRUE(fifo_errors().empty());
}

// ---- the stop ParIDs ----

TEST_F(StopRamp, StopParametersRefuseWhatTheyDoNotKnow) {
  struct Case {
    uint16_t parid;
    Bytes value;
    uint16_t error;
  };
  const Case cases[] = {
      {id::stop_idx_stop_config, Bytes{4}, drv::kErrOutsideRange},
      {id::stop_dec_ramp, Bytes{12}, drv::kErrOutsideRange},
      {id::stop_dec_ramp, Bytes{22}, drv::kErrOutsideRange},
      {id::stop_ctrl_state_after_stop, Bytes{2}, drv::kErrOutsideRange},
      {id::stop_cmd_stop_move, Bytes{4}, drv::kErrOutsideRange},
      {id::stop_dec_ramp_after_drive_err, Bytes{30}, drv::kErrOutsideRange},
      {id::din_quickstop_dec_ramp, Bytes{21}, drv::kErrOutsideRange},
      {id::din_jolt_time_quickstop_dec_ramp, f32le(0.0051f), drv::kErrAboveMaxFl},
      {id::lim_min_time_ctrl_active_after_stop, f32le(30.5f), drv::kErrAboveMaxFl},
      {id::lim_min_time_ctrl_active_after_stop, f32le(-0.1f), drv::kErrBelowMinFl},
      {id::lim_min_time_induction_stop, f32le(100.5f), drv::kErrAboveMaxFl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parid);
    EXPECT_EQ(err(c.parid, c.value), c.error);
  }
  EXPECT_EQ(drv::parid_row_u8(id::stop_dec_ramp_after_drive_err), 20u);
  EXPECT_EQ(drv::parid_row_u8(id::din_quickstop_dec_ramp), 20u);
  EXPECT_EQ(err(id::din_quickstop_dec_ramp, Bytes{22}), 0);
  EXPECT_EQ(drv::parid_row_u8(id::din_quickstop_dec_ramp), 22u);
}

TEST_F(StopRamp, StopConfigurationsAreSelectedAndASpeedRampForcesSwitchOff) {
  EXPECT_EQ(drv::parid_row_u8(id::stop_dec_ramp), 20u);
  EXPECT_EQ(drv::parid_row_u8(id::stop_ctrl_state_after_stop), 1u);
  ASSERT_EQ(err(id::stop_idx_stop_config, Bytes{2}), 0);
  ASSERT_EQ(err(id::stop_dec_ramp, Bytes{40}), 0);
  EXPECT_EQ(drv::parid_row_u8(id::stop_ctrl_state_after_stop), 0u);
  const drvtest::Answer a = cwrite(id::stop_ctrl_state_after_stop, Bytes{1});
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), id::stop_dec_ramp);
  EXPECT_EQ(sr().conf[2].ramp_code, 40u);
  EXPECT_EQ(sr().conf[2].ctrl_state, 0u);
  // The other records keep their defaults.
  ASSERT_EQ(err(id::stop_idx_stop_config, Bytes{1}), 0);
  EXPECT_EQ(drv::parid_row_u8(id::stop_dec_ramp), 20u);
  EXPECT_EQ(drv::parid_row_u8(id::stop_ctrl_state_after_stop), 1u);
}

TEST_F(StopRamp, ErrorRamp50IsRefusedWithAHoldingBrake) {
  ASSERT_EQ(err(id::brake_rated_current, f32le(0.5f)), 0);
  EXPECT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{50}), 1025);
  EXPECT_EQ(drv::parid_row_u8(id::stop_dec_ramp_after_drive_err), 20u);
  ASSERT_EQ(err(id::brake_rated_current, f32le(0.0f)), 0);
  EXPECT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{50}), 0);
  EXPECT_EQ(sr().err_response, 50u);
  EXPECT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{20}), 0);
  EXPECT_EQ(sr().err_response, 40u);
}

}  // namespace
