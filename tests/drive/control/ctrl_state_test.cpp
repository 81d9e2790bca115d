// The controller of a started drive: switching on and off, the error state
// and the drive ready status, the reporting order of the controller error
// word, the stop response of each error class, encoder errors, the enable
// input and the hardware error register, the limit speed check, the
// controller mode and the current references.
#include "drive/control/ctrl_state.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "drive/control/pwm.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "encoder_drive.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint32_t kCmdOn = 258;
constexpr uint8_t kRampCode = 20;  // ParID 197, the error ramp code

class Ctrl : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  uint32_t drive_ready() { return read_u32(id::status_drive_ready); }
  uint32_t state() { return read_u32(id::ctrl_state); }
  void drain_fifo() {
    drv::ErrorFifo& f = axis->msgs.error_fifo;
    f.read_index = f.write_index;
  }
  // Switched on in `mode` and stepped to running, as the current loop will.
  void running(uint32_t mode = 1) {
    ASSERT_EQ(drv::controller_switch(mode, kCmdOn), 0);
    ASSERT_EQ(c().state, drv::kCtrlStateOnRequested);
    c().state = drv::kCtrlStateRunning;
  }
  // Both enable inputs of the position and speed controller bound to a
  // non-zero integer source (the user variable of ParID 584).
  void enables_on() {
    ASSERT_EQ(err(584, u32le(1)), 0);
    ASSERT_EQ(err(id::sctrl_parid_enable_input, u16le(584)), 0);
    ASSERT_EQ(err(id::pctrl_parid_enable_input, u16le(584)), 0);
  }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{kRampCode}), 0);
  }
};

// ---- states and drive ready ----

TEST_F(Ctrl, StartsOffAndReadyInMode1) {
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
  EXPECT_EQ(read_u32(id::ctrl_error_word), 0u);
  EXPECT_EQ(read_u32(id::ctrl_mode), 1u);
  EXPECT_EQ(read_u32(id::power_mains_err_response), 1u);
  EXPECT_EQ(c().error_state_mask, 0x8000C2u);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], c().pwm_off_code);
  EXPECT_EQ(c().hw_error_mask, 0xB0u);
}

TEST_F(Ctrl, SwitchOnGivesState2AndPowerOffState0) {
  ASSERT_EQ(drv::controller_switch(1, kCmdOn), 0);
  EXPECT_EQ(state(), 2u);
  EXPECT_EQ(c().active_mode, 1);
  // ParID 717 switches off: no bits pending, so off and ready.
  c().state = drv::kCtrlStateRunning;
  EXPECT_EQ(cwrite(id::ctrl_power_off).error(), 0);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], c().pwm_off_code);
}

TEST_F(Ctrl, SwitchOffWithPendingBitsGivesTheErrorState) {
  running();
  drv::ctrl_error_set(drv::kCtrlErrQuickstop);  // no stop response of its own
  EXPECT_EQ(state(), 16u);
  EXPECT_EQ(drive_ready(), 0u);
  drv::ctrl_state_off();
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(drive_ready(), 0u);
  // The source clears its bit: the error state ends by itself.
  drv::ctrl_error_clr(drv::kCtrlErrQuickstop);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
}

TEST_F(Ctrl, ErrorWhileOffIsStoredSilentlyAndRefusesTheSwitchOnWith4005) {
  drv::ctrl_error_set(drv::kCtrlErrSupply);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(drive_ready(), 0u);
  EXPECT_TRUE(fifo_errors().empty());

  drv::resp_error_no = 0;
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrCtrlInErrorState);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrSupply});

  // ParID 340 writes the pending errors into the FIFO again.
  drain_fifo();
  EXPECT_EQ(cwrite(id::msg_cmd_write_error_state).error(), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrSupply});
}

TEST_F(Ctrl, OnlyClearingTheLastBitEndsTheErrorState) {
  drv::ctrl_error_set(drv::kCtrlErrSupply | drv::kCtrlErrWatchdog);
  drv::ctrl_error_clr(drv::kCtrlErrSupply);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(drive_ready(), 0u);
  // Acknowledging the FIFO does not clear the word.
  drain_fifo();
  EXPECT_EQ(state(), 1u);
  drv::ctrl_error_clr(drv::kCtrlErrWatchdog);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
}

TEST_F(Ctrl, ErrorDuringTheSwitchOnSequenceGivesTheErrorStateAtOnce) {
  ASSERT_EQ(drv::controller_switch(1, kCmdOn), 0);
  c().state = 7;  // motor and phase test
  drv::ctrl_error_set(drv::kCtrlErrBackPlane24V);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrBackPlane24V});
}

TEST_F(Ctrl, SwitchOnInAnotherModeWhileOnAnswers6008) {
  running(1);
  drv::resp_error_no = 0;
  EXPECT_EQ(drv::controller_switch(5, kCmdOn), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrCtrlAlreadyActive);
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 0);
  EXPECT_EQ(drv::controller_switch(1, 300), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrOutsideRange);
  // The requested mode is kept; only the active one came from the command.
  EXPECT_EQ(read_u32(id::ctrl_mode), 1u);
}

TEST_F(Ctrl, AnErrorEnteredBeforeTheControllerStartsKeepsItInTheErrorState) {
  // The power-stage identity check runs before the controller's start values.
  c().error_word = 0;
  c().state = 0;
  drv::ctrl_error_set(drv::kCtrlErrDriveType);
  drv::init_ctrl_var();
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(drive_ready(), 0u);
  EXPECT_EQ(c().error_word, drv::kCtrlErrDriveType);
}

// ---- the error word: reporting order ----

TEST_F(Ctrl, BitsAreReportedInTheirOrderWithTheirNumbers) {
  struct Row {
    uint32_t bit;
    uint16_t number;
  };
  // The reporting order; bits reported by other modules are left out.
  const Row order[] = {
      {0x8000, 6033},   {0x40, 6023},     {0x4000000, 6017}, {0x80, 6018},     {0x20, 6019},
      {0x1000000, 9300}, {0x10, 7200},    {0x10000, 6057},   {0x20000, 1011},  {0x100000, 6014},
      {0x200000, 6034}, {0x2000, 7226},   {0x800, 7224},     {0x8, 6060},      {0x8000000, 6065},
      {0x800000, 6021}, {0x4000, 6020},   {0x100, 0},        {0x10000000, 7230},
  };
  // Two halves, so that the 16-entry FIFO does not overflow; the bits are
  // handed over all at once.
  for (size_t first : {size_t{0}, size_t{10}}) {
    drain_fifo();
    uint32_t bits = 0;
    std::vector<uint16_t> expected;
    for (size_t i = first; i < first + 10 && i < std::size(order); ++i) {
      bits |= order[i].bit;
      if (order[i].number != 0) expected.push_back(order[i].number);
    }
    drv::ctrl_error_info(bits);
    EXPECT_EQ(fifo_errors(), expected) << "from row " << first;
  }
}

TEST_F(Ctrl, ReportsCarryTheirInformation) {
  c().speed_limit = 12.5f;
  c().init_step_word = 0x55;
  drv::ctrl_error_info(drv::kCtrlErrLimitSpeed | drv::kCtrlErrInitActive);
  const drv::ErrorFifo& f = axis->msgs.error_fifo;
  EXPECT_EQ(f.entry[f.read_index].info, std::bit_cast<uint32_t>(12.5f));
  EXPECT_EQ(f.entry[(f.read_index + 1) % drv::kErrorFifoEntries].info, 0x55u);
}

// ---- the error word: stop responses in state 16 ----

// The stop running after a response on an axis under position control: a
// speed ramp holds off a later position-controlled stop. The controller's
// own speed-ramp responses brake with the error-response code (40 while
// ParID 197 is not 50), the mode's response with ParID 197's code.
enum class Outcome { kNone, kSpeedRamp, kResponseRamp, kPositionStop };

struct Response {
  const char* name;
  uint32_t mode;       // active controller mode
  bool enables;        // both controller enable inputs bound to a set source
  uint32_t pending;    // bits already in the word
  uint32_t bits;
  Outcome outcome;     // the stop that runs afterwards
  uint16_t end_state;
  bool pwm_off;
};
std::ostream& operator<<(std::ostream& os, const Response& r) { return os << r.name; }

class CtrlResponse : public Ctrl, public ::testing::WithParamInterface<Response> {};

TEST_P(CtrlResponse, EachErrorClassGetsItsStopResponse) {
  const Response& r = GetParam();
  if (r.enables) enables_on();
  running(r.mode);
  // The position controller is on (PLC simulation: controller status on).
  axis->pctrl.state = drv::kPctrlActive;
  axis->sgen.ctrl_status = drv::kCtrlStatusPlcSimOn;
  if (r.pending != 0) {
    c().error_word = r.pending;
  }
  drv::simu_fpga[drv::kFpgaPwmEnableReg] = c().pwm_on_code;
  drain_fifo();
  drv::ctrl_error_set(r.bits);
  const drv::StopRampRecord& s = axis->stop_ramp;
  switch (r.outcome) {
    case Outcome::kNone:
      EXPECT_NE(axis->pctrl.state, drv::kPctrlStopRamp);
      break;
    case Outcome::kSpeedRamp:
    case Outcome::kResponseRamp:
      EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
      EXPECT_EQ(s.kind, drv::kStopKindSpeedRamp);
      EXPECT_EQ(s.code, r.outcome == Outcome::kSpeedRamp ? kRampCode : drv::kErrorResponseRamp);
      break;
    case Outcome::kPositionStop:
      EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
      EXPECT_EQ(s.kind, drv::kStopKindSetPosition);
      EXPECT_EQ(s.code, kRampCode);
      EXPECT_EQ(s.switch_off, 1u);
      break;
  }
  EXPECT_EQ(c().state, r.end_state);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg] == c().pwm_off_code, r.pwm_off);
  EXPECT_EQ(c().error_word, r.pending | r.bits);
  EXPECT_EQ(drive_ready(), 0u);
  // The speed encoder reports its own error.
  EXPECT_EQ(fifo_errors().size(), r.bits == drv::kCtrlErrSpeedEncoder ? 0u : 1u);

  // The same bit again is not new: no second report.
  drain_fifo();
  drv::ctrl_error_set(r.bits);
  EXPECT_TRUE(fifo_errors().empty()) << ::testing::PrintToString(fifo_errors());
}

// With ParID 197 at 50 the controller's own speed-ramp responses become the
// error state at once.
TEST_F(Ctrl, ErrorRamp50TurnsTheSpeedRampResponseIntoTheErrorState) {
  ASSERT_EQ(err(id::stop_dec_ramp_after_drive_err, Bytes{50}), 0);
  EXPECT_EQ(axis->stop_ramp.err_response, 50u);
  running(1);
  axis->pctrl.state = drv::kPctrlActive;
  axis->sgen.ctrl_status = drv::kCtrlStatusPlcSimOn;
  drv::ctrl_error_set(drv::kCtrlErrSpeedEncoder);
  EXPECT_EQ(c().state, drv::kCtrlStateError);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, CtrlResponse,
    ::testing::Values(
        // Overcurrent: induction stop, speed ramp and PWM off, then the
        // mode's response (no speed enable: the error-response ramp again);
        // in simulation the induction stop switches off: the error state.
        Response{"overcurrent", 1, false, 0, drv::kCtrlErrOvercurrent, Outcome::kResponseRamp, 1, true},
        Response{"dc_bus_overvoltage_with_enables", 1, true, 0, drv::kCtrlErrUdcOvervoltage,
                 Outcome::kResponseRamp, 1, true},
        // Speed encoder error: the speed ramp, then the mode's response.
        Response{"speed_encoder", 1, true, 0, drv::kCtrlErrSpeedEncoder, Outcome::kResponseRamp, 16, false},
        // The quickstop input has no response of its own here.
        Response{"quickstop", 1, true, 0, drv::kCtrlErrQuickstop, Outcome::kNone, 16, false},
        // Any other bit with both enables: the position-controlled stop.
        Response{"limit_speed", 1, true, 0, drv::kCtrlErrLimitSpeed, Outcome::kPositionStop, 16, false},
        // With a load encoder error pending the speed ramp instead.
        Response{"limit_speed_load_encoder_pending", 1, true, drv::kCtrlErrLoadEncoder,
                 drv::kCtrlErrLimitSpeed, Outcome::kSpeedRamp, 16, false},
        // No speed enable: the speed ramp with the error-response code.
        Response{"limit_speed_mode_33_no_enables", 33, false, 0, drv::kCtrlErrLimitSpeed,
                 Outcome::kResponseRamp, 16, false},
        // The error-state mask forces the error state from 16 on.
        Response{"enable_sag", 1, true, 0, drv::kCtrlErrEnableSag, Outcome::kPositionStop, 1, true},
        // Test torque mode: the error-response ramp; test current mode: error state.
        Response{"mode_4", 4, true, 0, drv::kCtrlErrLimitSpeed, Outcome::kResponseRamp, 16, false},
        Response{"mode_5", 5, true, 0, drv::kCtrlErrLimitSpeed, Outcome::kNone, 1, true}),
    [](const ::testing::TestParamInfo<Response>& i) { return std::string(i.param.name); });

TEST_F(Ctrl, MainsFailResponse0IgnoresThePowerFailBit) {
  ASSERT_EQ(err(id::power_mains_err_response, u32le(0)), 0);
  drv::ctrl_error_set(drv::kCtrlErrUdcPowerFail);
  EXPECT_EQ(c().error_word, 0u);
  EXPECT_EQ(state(), 0u);
  ASSERT_EQ(err(id::power_mains_err_response, u32le(1)), 0);
  drv::ctrl_error_set(drv::kCtrlErrUdcPowerFail);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(err(id::power_mains_err_response, u32le(2)), drv::kErrAboveMaxU);
}

TEST_F(Ctrl, MissingSetSpeedsFire6034OnceAsAPulse) {
  running();
  c().set_speeds_missing = 1;
  drv::ctrl_cycle_low();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrSetSpeedsMissing});
  EXPECT_EQ(c().error_word, 0u);
  EXPECT_EQ(c().set_speeds_missing, 0);
  drv::ctrl_cycle_low();
  EXPECT_EQ(fifo_errors().size(), 1u);
}

// ---- encoders ----

TEST_F(Ctrl, EncoderErrorsAreReportedOnceWithTheirNumbers) {
  // Encoder2 (not used by the loops) has an error that was not reported yet.
  enc(1).err_state = 1;
  enc(1).reported[0] = 0;
  drv::ctrl_task_middle();
  drv::ctrl_task_middle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrEncIfIdInvalid});
  const drv::ErrorFifo& f = axis->msgs.error_fifo;
  EXPECT_EQ(f.entry[f.read_index].info, 2u);
  EXPECT_EQ(state(), 0u);
}

TEST_F(Ctrl, TheDriveCycleReportsAnEncoderErrorToTheManager) {
  // Encoder3's module marks an error bit; the controller task reports it.
  run_schedule();
  enc(2).err_mask = 0x10;
  enc(2).status = 0x10;
  enc(2).reported[0] = 0;
  for (int i = 0; i < 4; ++i) cycle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrEncIfIdInvalid});
  const drvtest::Answer a = cread(id::msg_error_record);
  EXPECT_EQ(a.data, drvtest::cat(u16le(drv::kErrEncIfIdInvalid), u32le(3)));
}

TEST_F(Ctrl, SpeedAndLoadEncoderErrorsSetTheirBitsAndFollowTheEncoder) {
  leave_simulation();
  enc(0).err_state = 1;
  enc(0).reported[0] = 0;
  drv::ctrl_task_middle();
  EXPECT_EQ(c().error_word, drv::kCtrlErrSpeedEncoder | drv::kCtrlErrLoadEncoder);
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrEncIfIdInvalid});

  // A switch-on attempt reports the speed and position encoders again.
  drain_fifo();
  EXPECT_EQ(drv::ctrl_chk_error(), 1);
  EXPECT_EQ(fifo_errors(), (std::vector<uint16_t>{drv::kErrEncIfIdInvalid, drv::kErrLoadEncoder}));

  enc(0).err_state = 0;
  drv::ctrl_task_middle();
  EXPECT_EQ(c().error_word, 0u);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
}

TEST_F(Ctrl, SimulationTurnsEncoderMonitoringOff) {
  drv::ctrl_init_sim_on();
  EXPECT_EQ(c().enc_monitoring_off, 1);
  EXPECT_EQ(axis->enc.speed_enc->simulated, 1);
  enc(0).err_state = 1;
  drv::ctrl_task_middle();
  EXPECT_EQ(c().error_word, 0u);
  enc(0).err_state = 0;
  drv::ctrl_init_sim_off();
  EXPECT_EQ(c().enc_monitoring_off, 0);
  EXPECT_EQ(axis->enc.speed_enc->simulated, 0);
}

// ---- enable input, hardware errors, LEDs, limit speed ----

TEST_F(Ctrl, EnableInputLowIsAnErrorStateAndClearsItselfWhenHigh) {
  drv::ctrl_task_middle();
  EXPECT_EQ(read_u32(id::din_status_enable), 32u);
  EXPECT_EQ(c().status & drv::kCtrlStatusEnable, drv::kCtrlStatusEnable);
  drv::simu_fpga[drv::kFpgaInputReg] &= ~drv::kFpgaCtrlEnableInput;
  drv::ctrl_task_middle();
  EXPECT_EQ(state(), 1u);
  EXPECT_EQ(read_u32(id::din_status_enable), 0u);
  EXPECT_EQ(c().status & drv::kCtrlStatusEnable, 0u);
  drv::simu_fpga[drv::kFpgaInputReg] |= drv::kFpgaCtrlEnableInput;
  drv::ctrl_task_middle();
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(drive_ready(), 0x80000u);
}

TEST_F(Ctrl, HardwareErrorBitsFollowTheRegisterAndAreAcknowledged) {
  drv::simu_fpga[drv::kFpgaErrorAckReg] = 0;
  drv::simu_fpga[drv::kFpgaErrorReg] = 0x20 | 0x1;  // 0x1 is outside the mask
  drv::ctrl_task_middle();
  EXPECT_EQ(c().error_word, drv::kCtrlErrOvercurrent);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaErrorAckReg], 1u);
  drv::simu_fpga[drv::kFpgaErrorReg] = 0;
  drv::ctrl_task_middle();
  EXPECT_EQ(c().error_word, 0u);
  EXPECT_EQ(state(), 0u);
}

TEST_F(Ctrl, LedsShowReadyAndErrors) {
  drv::drive_led_bsl();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & (drv::kFpgaReadyLed | drv::kFpgaErrorLed), drv::kFpgaReadyLed);
  drv::ctrl_error_set(drv::kCtrlErrOvercurrent);
  drv::drive_led_bsl();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & (drv::kFpgaReadyLed | drv::kFpgaErrorLed), drv::kFpgaErrorLed);
}

TEST_F(Ctrl, LimitSpeedErrorAfter19ChecksAndClearedAfter19Below) {
  running();
  c().speed_limit = 10.0f;
  moviq::put_u32le(var(id::sctrl_act_speed), std::bit_cast<uint32_t>(-10.0f));
  // Every eighth low-task call checks; the 19th check in a row sets 0x8.
  for (int i = 0; i < 8 * 18; ++i) drv::ctrl_task_low();
  EXPECT_EQ(c().error_word & drv::kCtrlErrLimitSpeed, 0u);
  for (int i = 0; i < 8; ++i) drv::ctrl_task_low();
  EXPECT_EQ(c().error_word & drv::kCtrlErrLimitSpeed, drv::kCtrlErrLimitSpeed);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrLimitSpeed});
  // A long overspeed still clears after as many checks below the limit.
  for (int i = 0; i < 8 * 30; ++i) drv::ctrl_task_low();
  moviq::put_u32le(var(id::sctrl_act_speed), std::bit_cast<uint32_t>(9.0f));
  for (int i = 0; i < 8 * 18; ++i) drv::ctrl_task_low();
  EXPECT_EQ(c().error_word & drv::kCtrlErrLimitSpeed, drv::kCtrlErrLimitSpeed);
  for (int i = 0; i < 8; ++i) drv::ctrl_task_low();
  EXPECT_EQ(c().error_word & drv::kCtrlErrLimitSpeed, 0u);
}

// ---- controller mode ----

TEST_F(Ctrl, ModeWithoutFeedForwardBitIsRefusedWhileFeedForwardIsOn) {
  // Feed-forward mode 1 needs torque feed forward.
  ASSERT_EQ(err(id::ctrl_mode, Bytes{33}), 0);
  ASSERT_EQ(err(id::ff_mode, u16le(1)), 0);
  const drvtest::Answer a = cwrite(id::ctrl_mode, Bytes{1});
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), id::ff_mode);
  EXPECT_EQ(err(id::ctrl_mode, Bytes{33}), 0);
  EXPECT_EQ(c().torque_ff, 0x20);
  EXPECT_EQ(read_u32(id::ctrl_mode), 33u);
}

TEST_F(Ctrl, UnknownModesAreRefusedAndChangeNothing) {
  for (uint8_t mode : {0, 2, 3, 8, 101}) {
    EXPECT_EQ(err(id::ctrl_mode, Bytes{mode}), drv::kErrOutsideRange) << int{mode};
    EXPECT_EQ(read_u32(id::ctrl_mode), 1u);
  }
}

TEST_F(Ctrl, ModeChangesTheActiveModeOnlyAtTheNextSwitchOn) {
  running(1);
  // While on, the mode is changed by the firmware (the ParID itself is not
  // writable with the controller on).
  EXPECT_EQ(err(id::ctrl_mode, Bytes{7}), drv::kErrControllerOn);
  ASSERT_EQ(drv::set_controller_mode(7), 0);
  EXPECT_EQ(c().active_mode, 1);
  // The encoder bindings switch at once.
  EXPECT_EQ(axis->enc.vctrl_act_parid, id::venc_act_pos);
  EXPECT_EQ(axis->enc.pctrl_act_parid, id::venc_act_pos);
  drv::ctrl_state_off();
  ASSERT_EQ(drv::controller_switch(7, kCmdOn), 0);
  EXPECT_EQ(c().active_mode, 7);
  // Back to mode 1: the saved actual positions return.
  drv::ctrl_state_off();
  ASSERT_EQ(err(id::ctrl_mode, Bytes{1}), 0);
  EXPECT_EQ(axis->enc.vctrl_act_parid, id::enc1_act_pos);
}

TEST_F(Ctrl, VectorControllerActualPositionMustBeAnEncoderPosition) {
  EXPECT_EQ(err(id::vctrl_act_pos_parid, u16le(id::enc2_act_pos)), 0);
  EXPECT_EQ(axis->enc.speed_enc, &enc(1));
  EXPECT_EQ(axis->enc.vctrl_act_parid_saved, id::enc2_act_pos);
  EXPECT_EQ(err(id::vctrl_act_pos_parid, u16le(id::motor_torque)), drv::kErrOutsideRange);
  EXPECT_EQ(axis->enc.vctrl_act_parid, id::enc2_act_pos);
  axis->sched.cycle_time_mode = drv::kCycleTimeModeFast8;
  const drvtest::Answer a = cwrite(id::vctrl_act_pos_parid, u16le(id::enc1_act_pos));
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), 145u);
}

// ---- motor-derived values ----

TEST_F(Ctrl, MotorDataGiveCurrentAmplitudesSpeedLimitAndAdvance) {
  ASSERT_EQ(err(id::motor_pole_pairs, Bytes{3}), 0);
  ASSERT_EQ(err(id::motor_rated_current, f32le(2.0f)), 0);
  ASSERT_EQ(err(id::motor_peak_current, f32le(5.0f)), 0);
  power_stage(3.0f, 4.0f);
  drv::ctrl_motor_init();
  EXPECT_FLOAT_EQ(c().max_cont_current, 2.0f * 1.4142135f);
  EXPECT_FLOAT_EQ(c().max_current, 4.0f * 1.4142135f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::cctrl_q_current_amplitude_limit)), 4.0f * 1.4142135f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::sctrl_monitoring_speed_limit)), 598.0f / 3.0f);
  // Advance = pole pairs x 2 pi x (speed-loop cycle time tc/2 + feed-forward time).
  ASSERT_EQ(err(id::vctrl_current_ff_time, f32le(0.0002f)), 0);
  const float expected = 3.0f * 2.0f * 3.14159265f * (0.0005f + 0.0002f);
  EXPECT_NEAR(std::bit_cast<float>(read_u32(id::vctrl_commutation_advance)), expected, 1e-5f);
  EXPECT_EQ(err(id::vctrl_current_ff_time, u32le(0x7F800000)), drv::kErrInvalidFloat);
}

TEST_F(Ctrl, SynchronousMotorPlantFromItsData) {
  for (const auto& [parid, value] : {std::pair{id::motor_volt_constant, 100.0f},
                                     std::pair{id::motor_stator_res, 2.0f},
                                     std::pair{id::motor_stator_ind, 0.01f},
                                     std::pair{id::motor_magnetic_saliency_ratio, 0.5f},
                                     std::pair{id::motor_peak_current, 10.0f}})
    ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
  power_stage(8.0f, 10.0f);
  ASSERT_EQ(err(id::motor_pole_pairs, Bytes{2}), 0);
  ASSERT_EQ(err(id::motor_num_phases, Bytes{3}), 0);
  ASSERT_EQ(err(id::motor_rot_dir_current, Bytes{255}), 0);
  drv::ctrl_motor_init();
  EXPECT_FLOAT_EQ(c().flux, 100.0f * 0.048989795f);
  // Three phases: half the stator resistance and 2/Ls; tc = 1 ms.
  EXPECT_FLOAT_EQ(c().plant_r, 1.0f);
  EXPECT_FLOAT_EQ(c().plant_inv_l, 200.0f);
  EXPECT_FLOAT_EQ(c().plant_pole, std::exp(-0.001f / 8.0f * 1.0f * 200.0f));
  EXPECT_FLOAT_EQ(c().plant_gain, 1.0f - c().plant_pole);
  EXPECT_FLOAT_EQ(c().ld, 0.01f / 1.5f);
  EXPECT_FLOAT_EQ(c().lq, 0.5f * (0.01f / 1.5f));
  EXPECT_FLOAT_EQ(c().dir_sign, -1.0f);
  EXPECT_FLOAT_EQ(c().flux_per_amp, c().flux * 0.15915494f / 2.0f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::dcbus_prop_amp_factor)), 0.02f * 10.0f * 1.4142135f);
}

TEST_F(Ctrl, InductionMotorModelFromItsData) {
  // The type first: writing it presets the rotor values.
  ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
  for (const auto& [parid, value] : {std::pair{id::motor_stator_ind, 0.01f},
                                     std::pair{id::motor_rotor_ind, 0.01f},
                                     std::pair{id::motor_mutual_ind, 0.1f},
                                     std::pair{id::motor_stator_res, 1.0f},
                                     std::pair{id::motor_rotor_res, 0.5f},
                                     std::pair{id::motor_rated_current, 10.0f},
                                     std::pair{id::motor_peak_current, 20.0f},
                                     std::pair{id::motor_magnetizing_current, 4.0f}})
    ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
  power_stage(8.0f, 20.0f);
  ASSERT_EQ(err(id::motor_pole_pairs, Bytes{2}), 0);
  ASSERT_EQ(err(id::motor_num_phases, Bytes{3}), 0);
  drv::ctrl_motor_init();
  EXPECT_FLOAT_EQ(c().sigma, 1.0f - 0.01f / (0.11f * 0.11f));
  const float mag = 4.0f * 1.4142135f;
  const float max = 20.0f * 1.4142135f;
  EXPECT_FLOAT_EQ(c().q_current_limit, std::sqrt(max * max - mag * mag));
  EXPECT_FLOAT_EQ(c().current_limit, 10.0f * 2.1213202f);
  const float kt = 4.0f * 0.01f / 0.11f * 2.0f * 2.1213202f;
  EXPECT_FLOAT_EQ(c().torque_const, kt);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::motor_torque_constant)), kt * 1.4142135f);
  EXPECT_FLOAT_EQ(c().im_model[3], 1.0f - 0.5f / 0.11f * 0.001f / 8.0f);
  // Without a magnetising current it is estimated from the rated point and
  // kept.
  ASSERT_EQ(err(id::motor_magnetizing_current, f32le(0.0f)), 0);
  ASSERT_EQ(err(id::motor_rated_volt, f32le(400.0f)), 0);
  ASSERT_EQ(err(id::motor_rated_speed, f32le(25.0f)), 0);
  drv::ctrl_motor_init();
  const float estimated = std::bit_cast<float>(read_u32(id::motor_magnetizing_current));
  EXPECT_TRUE(std::isfinite(estimated));
  EXPECT_GT(estimated, 0.0f);
}

// ---- current references ----

class CtrlRef : public Ctrl {
 protected:
  int32_t src_int = 0;
  float src_frac = 0.0f;
  void SetUp() override {
    Ctrl::SetUp();
    c().isq_src_int = &src_int;
    c().isq_src_frac = &src_frac;
    c().max_current = 20.0f;
    moviq::put_u32le(var(id::dcbus_limiter_upper_current_limit), std::bit_cast<uint32_t>(50.0f));
    moviq::put_u32le(var(id::dcbus_limiter_lower_current_limit), std::bit_cast<uint32_t>(-50.0f));
    // The torque limiter holds fixed limits (mode 0), which the tests set.
    ASSERT_EQ(err(id::tlim_mode, u16le(0)), 0);
  }
  void limits(float pos, float neg) {
    moviq::put_u32le(var(id::tlim_pos_current_limit), std::bit_cast<uint32_t>(pos));
    moviq::put_u32le(var(id::tlim_neg_current_limit), std::bit_cast<uint32_t>(neg));
  }
  float isq(float source) {
    src_int = static_cast<int32_t>(source);
    src_frac = source - static_cast<float>(src_int);
    drv::ref_gen();
    return c().isq;
  }
};

TEST_F(CtrlRef, NoCurrentBeforeTheSequenceReachesPhasing) {
  running();
  limits(15.0f, 15.0f);
  c().current_limit = 20.0f;
  c().state = 8;
  EXPECT_EQ(isq(5.0f), 0.0f);
  c().state = drv::kCtrlStateRunning;
  EXPECT_FLOAT_EQ(isq(5.5f), 5.5f);
  EXPECT_EQ(read_u32(id::cctrl_set_isq), std::bit_cast<uint32_t>(5.5f));
}

TEST_F(CtrlRef, TheLimitChainBoundsTheQCurrent) {
  running();
  c().state = drv::kCtrlStateRunning;
  c().current_limit = 12.0f;
  limits(15.0f, 4.0f);
  EXPECT_FLOAT_EQ(isq(30.0f), 12.0f);   // current limit
  EXPECT_FLOAT_EQ(isq(-30.0f), -4.0f);  // torque limiter, negative side
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::tlim_output_current)), -4.0f);
  c().current_limit = 100.0f;
  EXPECT_FLOAT_EQ(isq(30.0f), 15.0f);
  limits(100.0f, 100.0f);
  EXPECT_FLOAT_EQ(isq(30.0f), 20.0f);  // maximum current amplitude
}

TEST_F(CtrlRef, BrakingAtTheCurrentLimitEndsWhenTheSpeedChangesSign) {
  running();
  c().state = drv::kCtrlStateRunning;
  c().current_limit = 100.0f;
  limits(8.0f, 6.0f);
  c().active_mode = drv::kCtrlModeCurrentLimitBraking;
  c().v_prev = 2.0f;
  moviq::put_u32le(var(id::sctrl_act_speed), std::bit_cast<uint32_t>(1.0f));
  drv::ref_gen();
  EXPECT_FLOAT_EQ(c().isq, -6.0f);  // against the motion
  EXPECT_FLOAT_EQ(c().v_prev, 1.0f);
  moviq::put_u32le(var(id::sctrl_act_speed), std::bit_cast<uint32_t>(-0.5f));
  drv::ref_gen();
  EXPECT_FLOAT_EQ(c().v_prev, 1.0f);  // ended: no further braking step
}

TEST_F(Ctrl, PiDesignKeepsItsBoundsAndPhaseMargin) {
  // A plant of 1 ms sampled at 62.5 µs.
  const float ts = 62.5e-6f;
  const float t = 1e-3f;
  const drv::PiDesign d = drv::fkl_pt1(2.0f, t, ts, 0.0f, 4.0f);
  EXPECT_GT(d.kv, 0.0f);
  EXPECT_LE(d.kv, 200.0f);
  EXPECT_FLOAT_EQ(d.ts_tn, ts / d.tn);
  // The phase relation the design solves: atan((Tn + m) / h0) equals the
  // phase budget at the crossover 1/h0.
  const float h0 = ts * 4.0f / 1.2f;
  const float m = -ts / 2.0f;
  const float g = std::exp(-ts / t);
  const float gp = ts / 2.0f * (g + 1.0f) / (1.0f - g);
  const float budget = 70.0f * 0.017453292f - 1.5707964f - std::atan(m / h0) + std::atan(gp / h0);
  EXPECT_NEAR(std::atan((d.tn + m) / h0), budget, 1e-4f);
  // A zero period has no crossover: no gain.
  EXPECT_EQ(drv::fkl_pt1(2.0f, t, 0.0f, 0.0f, 4.0f).kv, 0.0f);
}

}  // namespace
