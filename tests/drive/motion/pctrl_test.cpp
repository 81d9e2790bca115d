// The position controller on a started drive: a move in PLC simulation, the
// closed loop on a test encoder with the test as speed controller and plant,
// the lag-error stop, the enable input, switching, and the parameter ParIDs
// with their ranges and their effect on the loop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kUserI4 = 584;

struct PosPairAt {
  int32_t set_int;
  float set_frac;
  int32_t act_int;
  float act_frac;
};  // a user variable: an integer source the tests set

class Pctrl : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    // The manager's boot command: init parameters are complete.
    ASSERT_EQ(err(1051, u16le(32)), 0);
    axis->enc.pos_enc->home_valid = 1;
  }
  drv::PctrlRecord& pc() { return axis->pctrl; }
  uint16_t state() { return static_cast<uint16_t>(read_u32(id::pctrl_state)); }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  Answer w(uint16_t parid, const Bytes& data) { return cwrite(parid, data); }
  Bytes move(int32_t target) { return drvtest::cat(i32le(target), u16le(0)); }
  uint16_t cmd(uint16_t command) { return err(id::ctrl_cmd, u16le(command)); }
};

// ---- PLC simulation ----

TEST_F(Pctrl, PlcSimulationMovesTheActualPositionWithTheSetPosition) {
  ASSERT_EQ(axis->sched.plc_simulation, 1);  // every axis starts in PLC simulation
  ASSERT_EQ(cmd(drv::kCtrlCmdOn), 0);
  EXPECT_EQ(state(), drv::kPctrlActive);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateRunning);
  EXPECT_EQ(read_u32(id::status_controller), static_cast<uint32_t>(drv::kCtrlStatusPlcSimOn));
  ASSERT_EQ(err(id::basis_start_absolute, move(20000)), 0);
  bool moved = false;
  for (int i = 0; i < 5000 && axis->sgen.state != drv::kSgenStopped; ++i) {
    cycle();
    // No lag: the actual position is the set position in every cycle.
    ASSERT_EQ(pc().act_int, axis->sgen.spf.out_pos);
    ASSERT_EQ(pc().set_int, axis->sgen.spf.out_pos);
    ASSERT_EQ(axis->enc.itf[0].act_int, axis->sgen.spf.out_pos);
    ASSERT_EQ(pc().lag_error, 0.0f);
    moved = moved || pc().act_speed > 0.0f;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::pctrl_act_pos)), 20000);
  EXPECT_EQ(read_u32(id::status_target_pos_reached), 1024u);
  // Switching off at standstill: 1, then off.
  ASSERT_EQ(cmd(drv::kCtrlCmdOff), 0);
  cycle();
  EXPECT_EQ(state(), drv::kPctrlOff);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(read_u32(id::status_controller), 0u);
}

TEST_F(Pctrl, SimulationModeCommands) {
  ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeStatusOn)), 0);
  EXPECT_NE(axis->sgen.status & drv::kStatusSimulation, 0u);
  EXPECT_NE(read_u32(id::status_general_bits) & drv::kGeneralBitSimulation, 0u);
  ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeStatusOff)), 0);
  EXPECT_EQ(axis->sgen.status & drv::kStatusSimulation, 0u);
  EXPECT_EQ(read_u32(id::status_general_bits) & drv::kGeneralBitSimulation, 0u);
  EXPECT_EQ(err(id::sim_mode_cmd, u16le(3)), drv::kErrOutsideRange);
  ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
  EXPECT_EQ(axis->sched.plc_simulation, 0);
  EXPECT_EQ(axis->ctrl.simulated, 1);
  ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModePlc)), 0);
  EXPECT_EQ(axis->sched.plc_simulation, 1);
  EXPECT_EQ(drv::check_plc_simulation_mode(), 1);
}

// ---- the closed loop ----

// The normal loop on Encoder1; the test is the speed controller and the
// plant: the encoder moves by the speed controller's set speed (ParID 250,
// rev/s) in each cycle.
class PctrlLoop : public Pctrl {
 protected:
  void SetUp() override {
    Pctrl::SetUp();
    run_schedule();
    axis->enc.pos_enc->home_valid = 1;
  }
  // One drive cycle, then the plant.
  void loop_cycle() {
    cycle();
    const float rev_s = drv::parid_row_f32(id::sctrl_set_speed);
    advance(axis->enc.itf[0], std::llround(double{rev_s} * drv::tc_cycle_time * axis->enc.itf[0].incr));
  }
  // Switched on; the controller state is stepped to running as the current
  // loop will.
  void switch_on() {
    ASSERT_EQ(cmd(drv::kCtrlCmdOn), 0);
    // The current loop has begun the switch-on sequence in the same cycle.
    ASSERT_GE(axis->ctrl.state, drv::kCtrlStateOnRequested);
    ASSERT_LT(axis->ctrl.state, drv::kCtrlStateRunning);
    ASSERT_EQ(pc().state, drv::kPctrlWaitSpeedCtrl);
    axis->ctrl.state = drv::kCtrlStateRunning;
    for (int i = 0; i < 3; ++i) loop_cycle();
    ASSERT_EQ(pc().state, drv::kPctrlActive);
  }
  // Runs a move to `target`: the largest |lag error| seen.
  float run_move(int32_t target) {
    EXPECT_EQ(err(id::basis_start_absolute, move(target)), 0);
    float worst = 0.0f;
    for (int i = 0; i < 5000 && axis->sgen.state != drv::kSgenStopped; ++i) {
      loop_cycle();
      worst = std::max(worst, std::fabs(pc().lag_error));
    }
    for (int i = 0; i < 500; ++i) loop_cycle();
    return worst;
  }
};

TEST_F(PctrlLoop, FollowsAMoveWithinItsLagLimit) {
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  switch_on();
  const float worst = run_move(5000);
  // A P loop lags by v / kv: at most 50000 units/s / 50 per s.
  EXPECT_GT(worst, 100.0f);
  EXPECT_LT(worst, 1100.0f);
  EXPECT_TRUE(fifo_errors().empty());
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  EXPECT_NEAR(axis->enc.itf[0].act_int + axis->enc.itf[0].act_frac, 5000.0, 1.0);
  EXPECT_EQ(read_u32(id::status_target_pos_reached), 1024u);
}

TEST_F(PctrlLoop, HigherGainSmallerLag) {
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  ASSERT_EQ(err(id::pctrl_prop_amp, f32le(200.0f)), 0);
  switch_on();
  EXPECT_LT(run_move(5000), 300.0f);
}

TEST_F(PctrlLoop, PredictionFeedsTheSpeedForwardAndShrinksTheLag) {
  // With the set position delayed by the prediction the plant gets the
  // speed ahead of the lag error: only the plant's own cycle of delay stays.
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  ASSERT_EQ(err(id::pctrl_prediction_time, f32le(0.001f)), 0);
  switch_on();
  EXPECT_LT(run_move(5000), 100.0f);
}

// With its own set position as actual position (ParID 230 = 113) the loop
// follows the set position of the same cycle: no lag error, the speed is
// fed forward alone, and the encoder is not looked at.
TEST_F(PctrlLoop, WithItsOwnSetPositionAsActualPositionTheLoopHasNoLag) {
  ASSERT_EQ(err(id::pctrl_prediction_time, f32le(0.001f)), 0);
  switch_on();
  ASSERT_EQ(err(id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos)), 0);
  ASSERT_EQ(err(id::basis_start_absolute, move(50000)), 0);
  bool moved = false;
  for (int i = 0; i < 5000 && axis->sgen.state != drv::kSgenStopped; ++i) {
    loop_cycle();
    ASSERT_EQ(pc().lag_error, 0.0f) << i;
    ASSERT_EQ(pc().act_int, pc().set_int);
    moved = moved || pc().set_speed > 0.0f;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(pc().set_int, 50000);
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(PctrlLoop, LagBeyondTheLimitStartsTheLagErrorStop) {
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(100.0f)), 0);
  ASSERT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{40}), 0);
  switch_on();
  ASSERT_EQ(err(id::basis_start_absolute, move(5000)), 0);
  for (int i = 0; i < 1000 && pc().state != drv::kPctrlStopRamp; ++i) loop_cycle();
  // The configured ramp after a drive error: the speed ramp of code 40.
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSpeedRamp);
  EXPECT_EQ(axis->stop_ramp.code, 40);
  const drv::ErrorFifo& f = axis->msgs.error_fifo;
  ASSERT_FALSE(fifo_errors().empty());
  EXPECT_EQ(fifo_errors().front(), drv::kErrLagStop);
  // The lag error itself is the information: just above the limit.
  const float info = std::bit_cast<float>(f.entry[f.read_index].info);
  EXPECT_GT(info, 100.0f);
  EXPECT_LT(info, 110.0f);
}

TEST_F(PctrlLoop, LagWarningAndStopNeedTheLagStrictlyAbove) {
  ASSERT_EQ(err(id::lim_lag_err_warning, f32le(50.0f)), 0);
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  switch_on();
  ASSERT_EQ(err(id::basis_start_absolute, move(5000)), 0);
  bool warned = false;
  for (int i = 0; i < 5000 && axis->sgen.state != drv::kSgenStopped; ++i) {
    loop_cycle();
    const bool bit = (axis->sgen.status & drv::kStatusLagWarning) != 0;
    ASSERT_EQ(bit, std::fabs(pc().lag_error) > 50.0f);
    warned = warned || bit;
  }
  EXPECT_TRUE(warned);
}

TEST_F(PctrlLoop, DefaultStopLimitStopsOnAnyLagError) {
  switch_on();
  ASSERT_EQ(err(id::basis_start_absolute, move(5000)), 0);
  bool stopped = false;
  for (int i = 0; i < 5; ++i) {
    loop_cycle();
    stopped = stopped || pc().state == drv::kPctrlStopRamp;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fifo_errors().front(), drv::kErrLagStop);
}

TEST_F(PctrlLoop, WithoutTheEnableInputTheLoopWaits) {
  ASSERT_EQ(err(kUserI4, u32le(1)), 0);
  ASSERT_EQ(err(id::pctrl_parid_enable_input, u16le(kUserI4)), 0);
  switch_on();
  // Losing the enable input in state 5 leads to 3; its return re-takes the
  // actual position.
  ASSERT_EQ(err(kUserI4, u32le(0)), 0);
  EXPECT_EQ(pc().state, drv::kPctrlWaitSpeedCtrl);
  EXPECT_EQ(pc().switch_on, drv::kSwitchOnEnableBack);
  for (int i = 0; i < 5; ++i) loop_cycle();
  EXPECT_EQ(pc().state, drv::kPctrlWaitSpeedCtrl);
  EXPECT_EQ(pc().set_int, pc().act_int);
  ASSERT_EQ(err(kUserI4, u32le(1)), 0);
  for (int i = 0; i < 3; ++i) loop_cycle();
  EXPECT_EQ(pc().state, drv::kPctrlActive);
  // ParID 231 = 0 binds a constant zero: the loop stays in 3.
  ASSERT_EQ(err(id::pctrl_parid_enable_input, u16le(0)), 0);
  for (int i = 0; i < 5; ++i) loop_cycle();
  EXPECT_EQ(pc().state, drv::kPctrlWaitSpeedCtrl);
  // Movements start only in 4 and 5.
  EXPECT_EQ(err(id::basis_start_absolute, move(100)), drv::kErrPctrlInactive);
}

// The enable input reads a u8 source at its width: the frame's command byte
// (ParID 1069, 1 after a write request, 0 after a read) beside the non-zero
// to-drive counter.
TEST_F(PctrlLoop, TheEnableInputReadsANarrowSourceAtItsWidth) {
  ASSERT_EQ(err(id::pctrl_parid_enable_input, u16le(id::to_drive_command_byte)), 0);
  switch_on();
  put_to_drv_values({});  // the frame's counter 1: the byte behind the command byte
  cread(id::pctrl_parid_enable_input);
  ASSERT_EQ(axis->com.command_byte, 0);
  ASSERT_EQ(axis->com.to_drv_counter, 1u);
  for (int i = 0; i < 3; ++i) loop_cycle();
  EXPECT_EQ(pc().state, drv::kPctrlWaitSpeedCtrl);
}

TEST_F(PctrlLoop, SwitchingOnTakesTheActualPositionBumplessly) {
  advance(axis->enc.itf[0], 123456789);
  switch_on();
  const float act = static_cast<float>(axis->enc.itf[0].act_int) + axis->enc.itf[0].act_frac;
  EXPECT_NEAR(static_cast<float>(pc().set_int) + pc().set_frac, act, 1.0f);
  EXPECT_EQ(axis->sgen.spf.out_pos, pc().set_int);
  EXPECT_NEAR(pc().lag_error, 0.0f, 1e-3f);
}

TEST_F(PctrlLoop, SwitchingOffAndItsRefusals) {
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  switch_on();
  ASSERT_EQ(err(id::basis_start_absolute, move(5000)), 0);
  EXPECT_EQ(cmd(drv::kCtrlCmdOff), drv::kErrSwitchOffMoving);
  EXPECT_EQ(cmd(drv::kCtrlCmdTakeActPos), drv::kErrMoveActive);
  run_move(5000);
  ASSERT_EQ(cmd(drv::kCtrlCmdTakeActPos), 0);
  EXPECT_EQ(pc().set_int, pc().act_int);
  ASSERT_EQ(cmd(drv::kCtrlCmdOff), 0);
  cycle();
  EXPECT_EQ(pc().state, drv::kPctrlOff);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  EXPECT_EQ(cmd(drv::kCtrlCmdTakeActPos), drv::kErrPctrlInactive);
}

TEST_F(PctrlLoop, SwitchingOnAMovingAxisContinuesWithItsSpeedUnlessModeBitZero) {
  struct Case {
    uint32_t mode_bits;
    bool from_zero;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.mode_bits);
    ASSERT_EQ(err(id::pctrl_mode_bits, u32le(c.mode_bits)), 0);
    ASSERT_EQ(cmd(drv::kCtrlCmdOn), 0);
    // The axis turns at 0.1 rev/s (1000 units/s) while the current loop
    // brings the controller up.
    const int64_t step = axis->enc.itf[0].incr / 10000;
    for (int i = 0; i < 3; ++i) {
      advance(axis->enc.itf[0], step);
      cycle();
    }
    axis->ctrl.state = drv::kCtrlStateRunning;
    advance(axis->enc.itf[0], step);
    cycle();
    ASSERT_EQ(pc().state, drv::kPctrlStart);
    if (c.from_zero) {
      EXPECT_EQ(pc().increment, 0.0f);
    } else {
      EXPECT_NEAR(pc().increment, 1.0f, 0.01f);  // units per cycle
    }
    ASSERT_EQ(cmd(drv::kCtrlCmdOff), 0);
    cycle();
    ASSERT_EQ(pc().state, drv::kPctrlOff);
  }
}

TEST_F(PctrlLoop, ForcedLagErrorReadsZeroUntilReleased) {
  ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(2000.0f)), 0);
  ASSERT_EQ(err(id::pctrl_prediction_time, f32le(0.002f)), 0);
  switch_on();
  ASSERT_EQ(drv::force_lag_error(), 0);
  advance(axis->enc.itf[0], axis->enc.itf[0].incr / 100);  // 100 units away
  for (int i = 0; i < 3; ++i) {
    cycle();
    EXPECT_EQ(std::bit_cast<uint32_t>(pc().lag_error), 0u);
  }
  drv::release_lag_error();
  EXPECT_EQ(pc().lag_mask, ~0u);
  cycle();
  EXPECT_NEAR(pc().lag_error, 0.0f, 1.0f);  // the chain restarted on the actual position
}

TEST_F(PctrlLoop, FastModeInterpolatesInEachSpeedLoopCall) {
  drv::tc_cycle_time_us = 400;
  ASSERT_EQ(err(id::ctrl_cascade_cycle_time_mode, Bytes{1}), 0);
  EXPECT_FLOAT_EQ(pc().ts, 0.25f * drv::tc_cycle_time);
  EXPECT_FLOAT_EQ(pc().k2, 0.00035f);
  switch_on();
  ASSERT_NE(pc().loop_ran, 0);
  const PosPairAt before{pc().set_int, pc().set_frac, pc().act_int, pc().act_frac};
  // The encoder moved by 1000 increments within one speed-loop sample.
  drv::EncoderInterface& e = *axis->enc.pos_enc;
  e.pos_diff = 1000;
  drv::pos_ctrl_timint();
  const float moved = 1000.0f * e.units_per_incr;
  EXPECT_NEAR(pc().act_int + pc().act_frac - (before.act_int + before.act_frac), moved, 1e-3f);
  EXPECT_NEAR(pc().lag_error, (before.set_int + before.set_frac) - (before.act_int + before.act_frac) - moved, 1e-3f);
  EXPECT_FLOAT_EQ(pc().act_speed, moved / pc().ts);
  EXPECT_NEAR(drv::parid_row_f32(id::sctrl_set_speed), pc().lag_error * pc().kv * e.revs_per_unit, 1e-6f);
  // Without a loop cycle before it the call does nothing.
  pc().loop_ran = 0;
  const float lag = pc().lag_error;
  drv::pos_ctrl_timint();
  EXPECT_EQ(pc().lag_error, lag);
  e.pos_diff = 0;
  drv::tc_cycle_time_us = 1000;
}

// ---- switching refusals ----

TEST_F(Pctrl, SwitchOnIsRefusedBeforeTheInitParametersAndWithBothLimitSwitches) {
  axis->svc.boot_state = 16;
  const Answer a = w(id::ctrl_cmd, u16le(drv::kCtrlCmdOn));
  EXPECT_EQ(a.error(), drv::kErrSwitchOnInit);
  EXPECT_EQ(a.info(), 1051u);
  axis->svc.boot_state = drv::kBootStateOperational;
  axis->sgen.pos_limit_switch = axis->sgen.neg_limit_switch = 1;
  EXPECT_EQ(cmd(drv::kCtrlCmdOn), drv::kErrSwitchOnLimits);
  axis->sgen.ignore_limit_switch = 1;
  EXPECT_EQ(cmd(drv::kCtrlCmdOn), 0);
  EXPECT_EQ(cmd(300), drv::kErrOutsideRange);
}

// ---- parameters ----

struct ParCase {
  const char* name;
  uint16_t parid;
  Bytes value;
  uint16_t error;
  uint32_t info;
};
void PrintTo(const ParCase& c, std::ostream* os) { *os << c.name; }

class PctrlParRange : public Pctrl, public ::testing::WithParamInterface<ParCase> {};

TEST_P(PctrlParRange, OutOfRangeIsRefusedWithItsNumber) {
  const ParCase& c = GetParam();
  const Answer a = w(c.parid, c.value);
  EXPECT_EQ(a.error(), c.error);
  if (c.info != 0) {
    EXPECT_EQ(a.info(), c.info);
  }
}

const float kMin = 1.1920929e-7f;
INSTANTIATE_TEST_SUITE_P(
    Cases, PctrlParRange,
    ::testing::Values(
        ParCase{"lag_stop_zero", id::lim_lag_err_stop_move, f32le(0.0f), drv::kErrBelowMinFl,
                std::bit_cast<uint32_t>(kMin)},
        ParCase{"lag_stop_nan", id::lim_lag_err_stop_move, f32le(std::nanf("")), drv::kErrInvalidFloat, 0},
        ParCase{"lag_warning_negative", id::lim_lag_err_warning, f32le(-1.0f), drv::kErrBelowMinFl, 0},
        ParCase{"kv_nan", id::pctrl_prop_amp, f32le(std::nanf("")), drv::kErrInvalidFloat, 0},
        ParCase{"enable_dec_zero", id::pctrl_dec_pos_dir_enable_input, f32le(0.0f), drv::kErrBelowMinFl, 0},
        ParCase{"enable_dec_neg_zero", id::pctrl_dec_neg_dir_enable_input, f32le(0.0f), drv::kErrBelowMinFl, 0},
        ParCase{"mode_bits_2", id::pctrl_mode_bits, u32le(2), drv::kErrAboveMaxU, 1},
        ParCase{"pos_data_index_4", id::enc_idx_pos_data_block, u16le(4), drv::kErrAboveMaxU, 3},
        ParCase{"two_encoder_difference_not_zero", id::two_enc_pos_difference, f32le(1.0f),
                drv::kErrOutsideRange, 0},
        ParCase{"two_encoder_limit_negative", id::two_enc_pos_difference_limit, f32le(-1.0f),
                drv::kErrBelowMinFl, 0},
        ParCase{"enable_input_f32", id::pctrl_parid_enable_input, u16le(id::ctrl_test_value1), 1017,
                id::ctrl_test_value1},
        ParCase{"act_parid_not_a_position", id::pctrl_act_enc_pos_parid, u16le(id::pctrl_act_speed),
                drv::kErrOutsideRange, 0},
        ParCase{"cycle_time_mode_4", id::ctrl_cascade_cycle_time_mode, Bytes{4}, drv::kErrOutsideRange, 0},
        ParCase{"fast_mode_on_1ms", id::ctrl_cascade_cycle_time_mode, Bytes{1}, drv::kErrCycleTimeInvalid, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A stored value with a warning: the value is applied, then 36001.
TEST_F(Pctrl, NegativeGainsAndLimitsBecomeZeroWithAWarning) {
  EXPECT_EQ(err(id::pctrl_prop_amp, f32le(-1.0f)), drv::kWarnLimited);
  EXPECT_EQ(read_f32(id::pctrl_prop_amp), 0.0f);
  EXPECT_EQ(pc().inv_kv, 0.0f);
  EXPECT_EQ(err(id::pctrl_prop_amp, f32le(0.0f)), 0);
  EXPECT_EQ(pc().kv, 0.0f);
  EXPECT_EQ(err(id::pctrl_prop_amp, f32le(25.0f)), 0);
  EXPECT_FLOAT_EQ(pc().inv_kv, 0.04f);
  EXPECT_EQ(err(id::pctrl_int_action_time, f32le(-1.0f)), drv::kWarnLimited);
  EXPECT_EQ(pc().tn, 0.0f);
  EXPECT_EQ(err(id::pctrl_int_action_time, f32le(0.01f)), 0);
  EXPECT_FLOAT_EQ(pc().tc_tn, 0.1f);
  EXPECT_EQ(err(id::pctrl_max_prop_action, f32le(-5.0f)), drv::kWarnLimited);
  EXPECT_EQ(pc().p_max, 0.0f);
  EXPECT_EQ(err(id::pctrl_max_int_action, f32le(-5.0f)), drv::kWarnLimited);
  EXPECT_EQ(pc().i_max, 0.0f);
  EXPECT_EQ(read_u32(id::enc1_scaling_motor_rev), 1u);
}

struct TimeCase {
  float predict;  // s, written first
  float total;    // s
  uint16_t warning;
  float total_read;
  int32_t n_total;
};

TEST_F(Pctrl, TotalDelayAndPredictionAreWholeCycles) {
  const TimeCase cases[] = {
      {0.0f, 0.0026f, 0, 0.003f, 3},           // to the nearest cycle
      {0.0f, 0.0024f, 0, 0.002f, 2},
      {0.0f, 0.0004f, 0, 0.001f, 1},           // a small time is one cycle
      {0.0f, 1.0f, drv::kWarnLimited, 0.15f, 150},
      {0.0f, -1.0f, drv::kWarnLimited, 0.0f, 0},
      {0.005f, 0.002f, drv::kWarnTotalTimeLimited, 0.005f, 5},
      {0.004f, 0.010f, 0, 0.010f, 10},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.total);
    ASSERT_EQ(err(id::pctrl_prediction_time, f32le(0.0f)), 0);
    ASSERT_EQ(err(id::pctrl_total_delay_time, f32le(0.0f)), 0);
    ASSERT_EQ(err(id::pctrl_prediction_time, f32le(c.predict)), 0);
    EXPECT_EQ(err(id::pctrl_total_delay_time, f32le(c.total)), c.warning);
    EXPECT_FLOAT_EQ(read_f32(id::pctrl_total_delay_time), c.total_read);
    EXPECT_EQ(pc().n_total, c.n_total);
    EXPECT_EQ(pc().ring_len, static_cast<uint32_t>(c.n_total) + 1);
  }
}

TEST_F(Pctrl, PredictionOfTwoCyclesIsRefusedWithTorqueFeedForward) {
  ASSERT_EQ(drv::set_controller_mode(drv::kCtrlModeVectorFf), 0);
  EXPECT_EQ(err(id::pctrl_prediction_time, f32le(0.001f)), 0);
  const Answer a = w(id::pctrl_prediction_time, f32le(0.002f));
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), static_cast<uint32_t>(id::ctrl_mode));
  EXPECT_EQ(pc().n_predict, 1);
}

TEST_F(Pctrl, FastCycleTimeModeNeedsA400usDriveAndAPureUnlimitedPLoop) {
  drv::tc_cycle_time_us = 400;
  ASSERT_EQ(err(id::pctrl_int_action_time, f32le(0.01f)), 0);
  ASSERT_EQ(err(id::pctrl_max_prop_action, f32le(1000.0f)), 0);
  // The last failing condition names the information.
  Answer a = w(id::ctrl_cascade_cycle_time_mode, Bytes{1});
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), static_cast<uint32_t>(id::pctrl_max_prop_action));
  ASSERT_EQ(err(id::pctrl_max_prop_action, f32le(1.0e30f)), 0);
  a = w(id::ctrl_cascade_cycle_time_mode, Bytes{1});
  EXPECT_EQ(a.info(), static_cast<uint32_t>(id::pctrl_int_action_time));
  ASSERT_EQ(err(id::pctrl_int_action_time, f32le(0.0f)), 0);
  EXPECT_EQ(err(id::ctrl_cascade_cycle_time_mode, Bytes{1}), 0);
  EXPECT_EQ(axis->sched.cycle_time_mode, drv::kCycleTimeModeFast4);
  // In the fast modes the loop takes no integral action and no limit.
  a = w(id::pctrl_int_action_time, f32le(0.01f));
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), 145u);
  EXPECT_EQ(err(id::pctrl_max_prop_action, f32le(1000.0f)), drv::kErrParMissing);
  EXPECT_EQ(err(id::ctrl_cascade_cycle_time_mode, Bytes{0}), 0);
  drv::tc_cycle_time_us = 1000;
}

TEST_F(Pctrl, ActualPositionSourceFollowsItsParId) {
  ASSERT_EQ(err(id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos)), 0);
  EXPECT_EQ(axis->enc.pctrl_act_parid, id::pctrl_set_pos);
  EXPECT_EQ(axis->enc.pctrl_act_parid_saved, id::pctrl_set_pos);
  ASSERT_EQ(err(id::pctrl_act_enc_pos_parid, u16le(id::enc2_act_pos)), 0);
  EXPECT_EQ(axis->enc.pos_enc, &axis->enc.itf[1]);
  EXPECT_EQ(read_u32(id::pctrl_act_enc_pos_parid), id::enc2_act_pos);
}

TEST_F(Pctrl, PositionDataBlockOfTheSelectedEncoder) {
  drv::EncoderInterface& e = axis->enc.itf[1];
  e.raw_pos = 4321;
  e.rev_count = -3;
  e.act_int = 777;
  ASSERT_EQ(err(id::enc_idx_pos_data_block, u16le(2)), 0);
  const Answer a = StartedDrive::read(id::enc_pos_data_block);
  ASSERT_EQ(a.data, u32le(32));
  // Eight words in the order of the block.
  EXPECT_EQ(axis->pctrl.pos_data[0], 4321u);
  EXPECT_EQ(axis->pctrl.pos_data[1], static_cast<uint32_t>(-3));
  EXPECT_EQ(axis->pctrl.pos_data[2], 777u);
  EXPECT_EQ(axis->pctrl.pos_data[4], e.revs);
  EXPECT_EQ(axis->pctrl.pos_data[5], e.units);
  EXPECT_EQ(axis->pctrl.pos_data[6], e.incr_written);
  EXPECT_EQ(axis->pctrl.pos_data[7], e.count_dir);
  // The loop's own set position as actual position has no encoder data.
  ASSERT_EQ(err(id::blk_abort_read_access, {}), 0);  // the upload closed
  ASSERT_EQ(err(id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos)), 0);
  ASSERT_EQ(err(id::enc_idx_pos_data_block, u16le(0)), 0);
  const Answer refused = StartedDrive::read(id::enc_pos_data_block);
  EXPECT_EQ(refused.error(), drv::kErrParMissing);
  EXPECT_EQ(refused.info(), static_cast<uint32_t>(id::pctrl_act_enc_pos_parid));
}

}  // namespace
