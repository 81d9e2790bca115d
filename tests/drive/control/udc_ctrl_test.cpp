// The DC-bus voltage controller of a started drive: the set voltage and
// braking-current line of every limiter state, the checks of ParID 368 and
// the controller's ParIDs, the rise-time ramp and integral clamp of the
// active voltage control, the braking of a mains failure and its stop once
// the motor has reversed, and the hand-back of the enable inputs.
#include "drive/control/udc_ctrl.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kNominal = 600.0f;    // V
constexpr float kSwitchOn = 700.0f;   // V, ParID 345
constexpr float kQLimit = 10.0f;      // A, ParID 308: braking maximum 8 A

class UdcCtrl : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    axis->udc.nominal = kNominal;
    axis->udc.switch_on_thr = kSwitchOn;
    axis->motor.active.kind = drv::kMotorKindSynchronous;
    drv::parid_put_row_f32(id::cctrl_q_current_amplitude_limit, kQLimit);
    axis->ctrl.mains_fail_response = 0;  // the response takes the enables
    drv::udc_uvlim_init();
  }
  drv::UdcCtrlAxis& uc() { return axis->udc_ctrl; }
  float upper() { return drv::parid_row_f32(id::dcbus_limiter_upper_current_limit); }
  float lower() { return drv::parid_row_f32(id::dcbus_limiter_lower_current_limit); }
  uint16_t mode(uint32_t v) { return cwrite(id::dcbus_limiter_mode, u32le(v)).error(); }
  // The response as the mains failure starts it, at this speed (rev/s).
  void power_failure(float speed) {
    drv::parid_put_row_f32(id::sctrl_act_speed, speed);
    axis->udc.mains_status = 0;
    drv::set_powerfail();
    drv::udc_limiter_on();
    ASSERT_EQ(uc().state, drv::kUdcCtrlActive);
  }
  void step_at(float volts, float speed) {
    axis->udc.voltage = volts;
    drv::parid_put_row_f32(id::sctrl_act_speed, speed);
    drv::udc_ctrl_cycle();
  }
};

TEST_F(UdcCtrl, EveryLimiterStateGivesItsSetVoltageAndBrakingLine) {
  struct Case {
    uint32_t value;
    float set;  // V
  } const cases[] = {
      {1, kNominal},
      {2, kSwitchOn},                 // min(345, 770)
      {3, 0.9f * kNominal},           // 540 V, recovery 567 V
      {4, 760.0f},                    // min(345 + 60, 770)
      {0x203, 760.0f},                // not in the table: the previous set voltage
      {0, kNominal},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mode(c.value), 0) << c.value;
    EXPECT_EQ(drv::udc_limiter_state(), c.value);
    EXPECT_FLOAT_EQ(uc().set_volt, c.set) << c.value;
    EXPECT_FLOAT_EQ(drv::udc_limiter_recovery_volt(), 1.05f * c.set) << c.value;
    // The braking current falls from 8 A at 90 % of the set voltage to 0.
    EXPECT_FLOAT_EQ(uc().brake_max, 0.8f * kQLimit);
    EXPECT_NEAR(uc().offset - uc().slope * 0.9f * c.set, 0.8f * kQLimit, 1e-3f) << c.value;
    EXPECT_NEAR(uc().offset - uc().slope * c.set, 0.0f, 1e-3f) << c.value;
  }
  // 0x203 entered the band watch; 0 removed it again.
  EXPECT_EQ(uc().active_el.function, nullptr);
  ASSERT_EQ(mode(0x203), 0);
  EXPECT_NE(uc().active_el.function, nullptr);
  // A state 4 above the chopper voltage stops at 770 V.
  axis->udc.switch_on_thr = 750.0f;
  ASSERT_EQ(mode(4), 0);
  EXPECT_FLOAT_EQ(uc().set_volt, 770.0f);
  // Without a set voltage there is no line.
  axis->udc.nominal = 0.0f;
  ASSERT_EQ(mode(1), 0);
  EXPECT_EQ(uc().recovery, 0.0f);
  EXPECT_EQ(uc().slope, 0.0f);
}

TEST_F(UdcCtrl, LimiterModeChecks) {
  ASSERT_EQ(mode(2), 0);
  EXPECT_EQ(mode(0x105), 1002);
  EXPECT_EQ(mode(0x400), 1002);
  EXPECT_EQ(read_u32(id::dcbus_limiter_mode), 2u);
  EXPECT_EQ(mode(0x300), 0);  // a synchronous motor
  EXPECT_EQ(uc().ovlim_on, 1);
  EXPECT_NE(uc().active_el.function, nullptr);
  // An induction motor refuses the overvoltage limiter and keeps everything.
  axis->motor.active.kind = drv::kMotorKindInduction;
  EXPECT_EQ(mode(0x101), 1002);
  EXPECT_EQ(read_u32(id::dcbus_limiter_mode), 0x300u);
  EXPECT_EQ(drv::udc_limiter_state(), 0x300u);
  EXPECT_EQ(mode(0x201), 0);
  EXPECT_EQ(uc().ovlim_on, 0);
}

using UdcCtrlRefusal = drvtest::RefusalTest<UdcCtrl>;
TEST_P(UdcCtrlRefusal, IsRefused) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Bad, UdcCtrlRefusal,
    ::testing::Values(
        drvtest::RefusalCase{"GainZero", id::dcbus_prop_amp_factor, f32le(0.0f), 52},
        drvtest::RefusalCase{"GainNaN", id::dcbus_prop_amp_factor, f32le(NAN), 73},
        drvtest::RefusalCase{"IntegralTimeNegative", id::dcbus_int_action_time, f32le(-1.0f), 52},
        drvtest::RefusalCase{"IntegralTimeInfinite", id::dcbus_int_action_time, f32le(INFINITY), 73},
        drvtest::RefusalCase{"CurrentPerSpeedNegative", id::dcbus_uvlim_braking_current_per_speed, f32le(-0.1f), 52},
        drvtest::RefusalCase{"LowerThresholdAbove1", id::dcbus_ctrl_lower_enable_threshold, f32le(1.5f), 40},
        drvtest::RefusalCase{"UpperThresholdBelow1", id::dcbus_ctrl_upper_enable_threshold, f32le(0.5f), 52},
        drvtest::RefusalCase{"RiseTimeNegative", id::dcbus_set_val_rise_time, f32le(-1.0f), 52},
        drvtest::RefusalCase{"RiseTimeNaN", id::dcbus_set_val_rise_time, f32le(NAN), 73}),
    drvtest::refusal_name);

TEST_F(UdcCtrl, TheBandWatchRampsTheSetVoltageOverTheRiseTime) {
  ASSERT_EQ(cwrite(id::dcbus_set_val_rise_time, f32le(0.1f)).error(), 0);
  ASSERT_EQ(cwrite(id::dcbus_prop_amp_factor, f32le(0.5f)).error(), 0);
  ASSERT_EQ(mode(0x201), 0);
  drv::udc_module().relay_on = 1;
  axis->udc.filtered = 700.0f;  // above 1.1 x 600 V
  drv::parid_put_row_f32(id::sctrl_act_speed, 20.0f);
  drv::ovlim_active_cycle(nullptr);
  ASSERT_EQ(uc().state, drv::kUdcCtrlActive);
  EXPECT_EQ(axis->udc.mains_status, 2u);
  EXPECT_FLOAT_EQ(axis->udc.speed_at_powerfail, 20.0f);
  // 100 V down to the set voltage in 0.1 s: two steps per drive cycle.
  const int steps = static_cast<int>(std::lround(0.1f / (drv::tc_cycle_time * 0.5f)));
  for (int k = 1; k <= steps + 5; ++k) {
    step_at(700.0f, 20.0f);
    const float expected = std::max(700.0f - 100.0f * static_cast<float>(k) / static_cast<float>(steps), kNominal);
    ASSERT_NEAR(uc().ramped, expected, 0.05f) << k;
    EXPECT_FLOAT_EQ(upper(), uc().out + uc().integral);
    EXPECT_FLOAT_EQ(lower(), upper());
  }
  EXPECT_FLOAT_EQ(uc().out, (700.0f - kNominal) * 0.5f);
}

TEST_F(UdcCtrl, TheIntegralStaysWithinTheBrakingMaximumLessTheProportionalPart) {
  ASSERT_EQ(cwrite(id::dcbus_prop_amp_factor, f32le(0.1f)).error(), 0);
  ASSERT_EQ(cwrite(id::dcbus_int_action_time, f32le(axis->ctrl.sctrl_cycle_time)).error(), 0);  // gain 1
  ASSERT_EQ(mode(0x201), 0);
  uc().ramped = kNominal;
  power_failure(-30.0f);
  for (const float volts : {620.0f, 650.0f, 680.0f, 560.0f, 500.0f}) {
    for (int k = 0; k < 50; ++k) step_at(volts, -30.0f);
    const float e = (volts - kNominal) * 0.1f;
    const float g = std::max(8.0f - std::fabs(e), 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(uc().integral), g) << volts;
    EXPECT_FLOAT_EQ(upper(), -(e + uc().integral)) << volts;
  }
}

TEST_F(UdcCtrl, AMainsFailureBrakesOnItsLineAndStopsOnceTheMotorReverses) {
  ASSERT_EQ(mode(1), 0);
  ASSERT_EQ(cwrite(id::dcbus_uvlim_braking_current_per_speed, f32le(0.5f)).error(), 0);
  power_failure(40.0f);
  EXPECT_EQ(axis->sctrl.enable.value(), 0);
  EXPECT_EQ(axis->pctrl.enable_input.value(), 0);
  drv::parid_put_row_f32(id::dcbus_limiter_lower_current_limit, -11.0f);
  struct Case {
    float volts, speed, braking;
  } const cases[] = {
      {500.0f, 40.0f, 8.0f},   // below 90 %: the maximum
      {570.0f, 40.0f, 4.0f},   // on the line
      {600.0f, 40.0f, 0.0f},   // at the set voltage
      {500.0f, 6.0f, 3.0f},    // slow: 0.5 A per rev/s
      {500.0f, 0.0f, 0.0f},    // at standstill
  };
  for (const Case& c : cases) {
    step_at(c.volts, c.speed);
    EXPECT_NEAR(upper(), -c.braking, 1e-4f) << c.volts << " " << c.speed;
    EXPECT_EQ(lower(), -11.0f);
    EXPECT_EQ(axis->udc.vctrl_triggered, 0);
  }
  // Past standstill: the limits go back to the additive current, the axis
  // ends its movement and the brake engages.
  step_at(500.0f, -0.5f);
  EXPECT_EQ(upper(), 0.0f);
  EXPECT_EQ(lower(), 0.0f);
  EXPECT_EQ(axis->udc.speed_at_powerfail, 0.0f);
  EXPECT_EQ(axis->udc.vctrl_triggered, 1);
}

TEST_F(UdcCtrl, TheEnablesAreHandedBackOnceTheControllerIsOff) {
  ASSERT_EQ(cwrite(id::sctrl_parid_enable_input, drvtest::u16le(0)).error(), 0);
  power_failure(10.0f);
  ASSERT_NE(uc().ctrl_el.function, nullptr);
  const uint16_t seq[] = {drv::kUdcCtrlActive, drv::kUdcCtrlRestoreSpeed, drv::kUdcCtrlRestorePos,
                          drv::kUdcCtrlOff};
  // While the controller runs the response keeps the enables at 0.
  uint8_t* status = drv::parid_var_ptr(id::status_controller);
  moviq::put_u32le(status, 1);
  uc().ctrl_el.function(nullptr);
  EXPECT_EQ(uc().state, seq[0]);
  moviq::put_u32le(status, 0);
  for (unsigned k = 1; k < 4; ++k) {
    uc().ctrl_el.function(nullptr);
    EXPECT_EQ(uc().state, seq[k]) << k;
  }
  EXPECT_EQ(uc().ctrl_el.function, nullptr);
  EXPECT_EQ(axis->sctrl.enable.value(), 1);
  EXPECT_EQ(axis->pctrl.enable_input.value(), 1);
  // Switched off, a response starts again; udc_ctrl_off hands back at once.
  power_failure(10.0f);
  drv::udc_ctrl_off();
  EXPECT_EQ(uc().state, drv::kUdcCtrlRestoreSpeed);
}

TEST_F(UdcCtrl, NoResponseWithTheLimiterOffOrInATestMode) {
  ASSERT_EQ(mode(0), 0);
  drv::udc_limiter_on();
  EXPECT_EQ(uc().state, drv::kUdcCtrlOff);
  ASSERT_EQ(mode(1), 0);
  for (const int32_t m : {drv::kCtrlModeTestCurrent, drv::kCtrlModeTestVoltage, drv::kCtrlModeUf,
                          drv::kCtrlModeDcBraking, drv::kCtrlModeShortCircuit}) {
    axis->ctrl.active_mode = m;
    drv::udc_limiter_on();
    EXPECT_EQ(uc().state, drv::kUdcCtrlOff) << m;
  }
}

TEST_F(UdcCtrl, TheChopperTestRunsItsCountOfDriveCycles) {
  const int count = static_cast<int>(0.02f / drv::tc_cycle_time);
  drv::chopper_test_start(0.02f);
  int cycles = 0;
  while (drv::chopper_test_running() != 0 && cycles < 10 * count + 10) {
    drv::execute_cycfctlist();
    ++cycles;
  }
  // The cycle in which the count was 0 ends the test.
  EXPECT_EQ(cycles, count + 1);
}

}  // namespace
