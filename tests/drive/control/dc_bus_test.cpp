// The DC bus of a started drive: ready at once in simulation at the fixed
// stage voltage, the nominal voltage and its thresholds, outside simulation
// the refused switch-on until the pre-charge sequence has made the bus
// ready, the states it passes, a power failure, the motor overvoltage, the
// bleeder test of the switch-on and the refusals of the DC-bus ParIDs.
#include "drive/control/dc_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/control/pwm.h"
#include "drive/control/udc_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"
#include "encoder_drive.h"
#include "par_refusal.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::RefusalCase;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kStageVolt = 800.4449f;  // the fixed-value power stage
constexpr uint32_t kCmdOn = 258;

class DcBus : public drvtest::EncoderDrive {
 protected:
  drv::UdcModule& mod() { return drv::udc_module(); }
  drv::UdcAxis& ax() { return axis->udc; }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  // Out of simulation as leave_simulation() leaves the drive, but with the
  // DC bus as the power stage gives it.
  void out_of_simulation() {
    drv::ctrl_init_sim_off();
    drv::sim_data_enable();
    for (drv::EncoderInterface& e : axis->enc.itf) e.err_state = 0;
  }
  bool errors_contain(uint16_t number) {
    const std::vector<uint16_t> f = fifo_errors();
    return std::find(f.begin(), f.end(), number) != f.end();
  }
};

TEST_F(DcBus, InSimulationTheBusIsReadyAtOnceAtTheStagesVoltage) {
  ASSERT_EQ(axis->ctrl.simulated, 1);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrUdc, 0u);
  for (int i = 0; i < 16; ++i) cycle();
  EXPECT_EQ(read_f32(id::dcbus_nominal_volt), kStageVolt);
  EXPECT_EQ(read_f32(id::dcbus_volt), kStageVolt);
  EXPECT_EQ(read_f32(id::dcbus_filtered_volt), kStageVolt);
  EXPECT_EQ(read_u32(id::power_mains_status), drv::kMainsNormal);
  EXPECT_EQ(ax().ready, 1);
  EXPECT_EQ(drv::udc_voltage(), kStageVolt);
  // The module itself has no measured voltage: its relay stays off.
  EXPECT_EQ(read_u32(id::power_mains_status_main_relay) & drv::kRelayStatusOn, 0u);
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 0);
}

TEST_F(DcBus, ANominalVoltageReachesTheAxisAtItsNextSupervisionStep) {
  ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(600.0f)), 0);
  EXPECT_EQ(ax().nominal, kStageVolt);
  drv::udc_cycle();
  EXPECT_EQ(ax().nominal, 600.0f);
  EXPECT_FLOAT_EQ(ax().powerfail_thr, 467.4f);
  EXPECT_FLOAT_EQ(ax().recovery_level, (600.0f + 467.4f) / 2.0f);
  drv::udc_ax_timint();
  EXPECT_EQ(read_f32(id::dcbus_volt), 600.0f);
  // The module thresholds follow the written value.
  EXPECT_FLOAT_EQ(mod().powerfail_thr, 467.4f);
  EXPECT_FLOAT_EQ(mod().large_dip_thr, 390.0f);
}

TEST_F(DcBus, OutOfSimulationASwitchOnIsRefusedUntilTheBusIsReady) {
  out_of_simulation();
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrUdc, 0u);
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrCtrlInErrorState);
  EXPECT_TRUE(errors_contain(drv::kErrUdcPrechargeUnstable));
  // Without a measured voltage the supervision never gets the relay on.
  for (int i = 0; i < 500; ++i) drv::udc_cycle();
  EXPECT_EQ(mod().ready, 0);
  EXPECT_EQ(mod().state, drv::kUdcStatePrecharge);
  EXPECT_EQ(read_u32(id::dcbus_status), drv::kUdcStatusRelayOff | drv::kUdcStatusRelayHeld | drv::kUdcStatusTooLow);
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrUdc, 0u);
  // A supply makes the bus ready; then the switch-on is accepted.
  dc_bus_supplied(560.0f);
  EXPECT_EQ(mod().state, drv::kUdcStateReady);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrUdc, 0u);
  EXPECT_EQ(read_u32(id::power_mains_status_main_relay), drv::kRelayStatusOn | drv::kRelayStatusReady);
  EXPECT_EQ(read_u32(id::dcbus_status), 0u);
  EXPECT_NE(drv::simu_fpga[drv::kFpgaOutputReg] & drv::kFpgaMainRelay, 0u);
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 0);
}

TEST_F(DcBus, ThePrechargePassesItsStatesInOrder) {
  out_of_simulation();
  mod().measured = mod().filtered = 560.0f;
  std::vector<uint32_t> states;
  std::vector<int> steps;
  for (int i = 0; i < 200 && mod().state != drv::kUdcStateReady; ++i) {
    drv::udc_cycle();
    if (states.empty() || states.back() != mod().state) {
      states.push_back(mod().state);
      steps.push_back(1);
    } else {
      ++steps.back();
    }
  }
  EXPECT_EQ(states, (std::vector<uint32_t>{drv::kUdcStateFirstSamples, drv::kUdcStatePrecharge,
                                           drv::kUdcStateRelayDelay, drv::kUdcStateBecomingReady,
                                           drv::kUdcStateReady}));
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0], 16);      // sixteen samples
  EXPECT_EQ(steps[1], 19 + 5);  // the start wait, then five stable steps
  EXPECT_EQ(steps[3], 1);
  EXPECT_EQ(read_u32(id::dcbus_status), 0u);
  EXPECT_EQ(mod().slope, 0.0f);
}

TEST_F(DcBus, APowerFailureDropsTheRelayAndIsReportedAtTheNextSwitchOn) {
  out_of_simulation();
  ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(560.0f)), 0);
  dc_bus_supplied(560.0f);
  ASSERT_EQ(axis->ctrl.error_word, 0u);
  ASSERT_FLOAT_EQ(ax().powerfail_thr, 560.0f * 0.779f);
  mod().measured = mod().filtered = 300.0f;
  drv::udc_ax_timint();
  EXPECT_EQ(read_u32(id::power_mains_status), drv::kMainsPowerFailure);
  drv::udc_cycle();
  EXPECT_EQ(mod().state, drv::kUdcStateRelayOff);
  EXPECT_EQ(mod().ready, 0);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & drv::kFpgaMainRelay, 0u);
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrUdc, 0u);
  axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 1);
  EXPECT_EQ(fifo_errors(), (std::vector<uint16_t>{drv::kErrUdcVoltageDip, drv::kErrUdcPrechargeUnstable}));
}

TEST_F(DcBus, WithALowerLimitTheNominalVoltageIsDetectedAtThePrecharge) {
  out_of_simulation();
  ASSERT_EQ(err(id::dcbus_volt_detection_lower_limit, f32le(400.0f)), 0);
  dc_bus_supplied(560.0f);
  EXPECT_EQ(mod().nominal, 560.0f);
  EXPECT_EQ(read_f32(id::dcbus_nominal_volt), 560.0f);
  EXPECT_FLOAT_EQ(ax().powerfail_thr, 560.0f * 0.779f);
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 0);
}

TEST_F(DcBus, AVoltageBelowTheDetectionRangeIsReportedAsTooLow) {
  out_of_simulation();
  ASSERT_EQ(err(id::dcbus_volt_detection_lower_limit, f32le(700.0f)), 0);
  mod().measured = mod().filtered = 560.0f;
  for (int i = 0; i < 200; ++i) drv::udc_cycle();
  EXPECT_EQ(mod().state, drv::kUdcStatePrecharge);
  EXPECT_EQ(mod().too_low, 1u);
  axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
  EXPECT_EQ(drv::controller_switch(1, kCmdOn), 1);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrUdcDetectTooLow});
}

TEST_F(DcBus, ANominalVoltageAtTheMotorsLimitIsAnOvervoltageWhileThePwmIsOn) {
  drv::parid_put_row_f32(id::motor_max_dcbus_volt, 700.0f);
  drv::udc_cycle();
  EXPECT_FALSE(errors_contain(drv::kErrMotorOvervoltage));
  set_u32(id::status_general_bits, read_u32(id::status_general_bits) | 0x8);
  drv::udc_cycle();
  EXPECT_TRUE(errors_contain(drv::kErrMotorOvervoltage));
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateError);
}

struct BleederCase {
  const char* name;
  uint8_t selector;    // ParID 398
  uint32_t test_mode;  // ParID 866
  bool waits;          // the switch-on waits for the test
};
void PrintTo(const BleederCase& c, std::ostream* os) { *os << c.name; }

class DcBusBleeder : public DcBus, public ::testing::WithParamInterface<BleederCase> {};

TEST_P(DcBusBleeder, TheSwitchOnTestsTheBleederUnlessItIsIgnored) {
  const BleederCase& c = GetParam();
  *var(id::bleeder_selector) = c.selector;
  set_u32(id::motor_test_mode, c.test_mode);
  drv::udc_ident_reset();
  if (!c.waits) {
    EXPECT_EQ(drv::udc_ident_wait(), 0);
    EXPECT_FALSE(errors_contain(drv::kErrBleederNoCurrent));
    return;
  }
  EXPECT_EQ(drv::udc_ident_wait(), 1);
  // The switch-on waits while the chopper test runs its drive cycles.
  EXPECT_EQ(drv::udc_ident_wait(), 1);
  for (int k = 0; k < 1000 && drv::chopper_test_running() != 0; ++k) drv::execute_cycfctlist();
  // The test is over; the bleeder saw no current.
  EXPECT_EQ(drv::udc_ident_wait(), 0);
  EXPECT_TRUE(errors_contain(drv::kErrBleederNoCurrent));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DcBusBleeder,
    ::testing::Values(BleederCase{"internal", 0, 0, false}, BleederCase{"internal_tested", 0, 0x80, true},
                      BleederCase{"external", 1, 0, true}, BleederCase{"external_ignored", 1, 0x40, false}),
    [](const auto& p) { return std::string(p.param.name); });

class DcBusRefusal : public drvtest::RefusalTest<DcBus> {};

TEST_P(DcBusRefusal, KeepsTheOldValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DcBusRefusal,
    ::testing::Values(
        RefusalCase{"ratio_0_6", id::dcbus_min_to_nominal_volt_ratio, f32le(0.6f), drv::kErrBelowMinFl},
        RefusalCase{"ratio_0_96", id::dcbus_min_to_nominal_volt_ratio, f32le(0.96f), drv::kErrAboveMaxFl},
        RefusalCase{"detection_20", id::dcbus_volt_detection_lower_limit, f32le(20.0f), drv::kErrBelowMinFl},
        RefusalCase{"detection_900", id::dcbus_volt_detection_lower_limit, f32le(900.0f), drv::kErrAboveMaxFl},
        RefusalCase{"nominal_801", id::dcbus_nominal_volt, f32le(801.0f), drv::kErrAboveMaxFl},
        RefusalCase{"nominal_nan", id::dcbus_nominal_volt, u32le(0x7FC00000), drv::kErrInvalidFloat},
        RefusalCase{"switch_on_1001", id::dcbus_limiter_switch_on_threshold, f32le(1001.0f), drv::kErrAboveMaxFl},
        RefusalCase{"phase_monitoring_2", id::power_mains_ignore_phase_failure, u16le(2), drv::kErrOutsideRange},
        RefusalCase{"plim_mode_3", id::power_limiter_mode, u32le(3), drv::kErrAboveMaxU},
        RefusalCase{"relay_feedback_r4", id::power_mains_parid_main_relay, u16le(id::dcbus_volt), 1017},
        RefusalCase{"voltage_read_only", id::dcbus_volt, f32le(1.0f), drv::kErrReadOnly}),
    drvtest::refusal_name);

TEST_F(DcBus, PhaseMonitoringFollowsTheIgnoreValue) {
  ASSERT_EQ(err(id::power_mains_ignore_phase_failure, u16le(259)), 0);
  EXPECT_EQ(mod().ignore_phase_failure, 1);
  EXPECT_EQ(mod().phase_monitoring, 0u);
  ASSERT_EQ(err(id::power_mains_ignore_phase_failure, u16le(258)), 0);
  EXPECT_EQ(mod().ignore_phase_failure, 0);
  EXPECT_EQ(mod().phase_monitoring, 1u);
}

TEST_F(DcBus, TheRatioRederivesTheThresholdsOfTheAxisAndTheModule) {
  ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(600.0f)), 0);
  drv::udc_cycle();
  ASSERT_EQ(err(id::dcbus_min_to_nominal_volt_ratio, f32le(0.9f)), 0);
  EXPECT_FLOAT_EQ(ax().powerfail_thr, 540.0f);
  EXPECT_FLOAT_EQ(ax().recovery_level, 570.0f);
  EXPECT_FLOAT_EQ(mod().powerfail_thr, 540.0f);
  EXPECT_FLOAT_EQ(mod().precharge_lower, 570.0f);
}

}  // namespace
