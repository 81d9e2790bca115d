// A mains failure end to end on the default cell's closed loop in complete
// simulation: the simulated power stage is given a DC-bus measurement (the
// supply at the nominal voltage of 600 V, the main relay on through the
// pre-charge), the axis moves at speed, and the measurement drops. The
// drive brakes the motor through its limiter current limits (ParIDs
// 748/749), stops the axis once it has turned past standstill (in
// simulation a plain switch-off) with the brake on, hands the enable
// inputs back, and once the supply is back a new switch-on moves the axis
// again. A drive trace triggered by the mains status records the speed and
// the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/udc_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "parid/catalogue.h"

namespace {

namespace id = parid::id;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;

constexpr float kNominal = 600.0f;  // V
constexpr uint16_t kTraceUpload = 1100;

// One trace sample: the actual speed and the two limiter current limits.
struct Sample {
  float speed, upper, lower;
};

class MainsFailure : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(drvtest::ClosedLoopDrive::SetUp());
    // The nominal voltage is written while the controller is off; the
    // supply then brings the main relay on through the pre-charge. Each
    // test switches the controller on after its own settings.
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(kNominal)), 0);
    ASSERT_NO_FATAL_FAILURE(supply(kNominal));
    EXPECT_EQ(axis->udc.nominal, kNominal);
    EXPECT_EQ(axis->udc.voltage, kNominal);
  }
  void TearDown() override { drv::udc_simu_measure(0.0f); }

  // The power stage measures `volts`; stepped until the main relay is on
  // and no power failure stands.
  void supply(float volts) {
    drv::udc_simu_measure(volts);
    const drv::UdcModule& u = drv::udc_module();
    for (int i = 0; i < 20000 && (u.state != drv::kUdcStateReady || axis->udc.mains_status != 0); ++i) cycle();
    ASSERT_EQ(u.state, drv::kUdcStateReady);
    ASSERT_EQ(axis->udc.mains_status, 0u);
    EXPECT_EQ(axis->ctrl.error_word & (drv::kCtrlErrUdc | drv::kCtrlErrUdcPowerFail), 0u);
  }
  void switch_on() {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 2000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  // A move to far away at the cell's full speed, run until it is at speed.
  void at_speed() {
    const int32_t far = 1000 * static_cast<int32_t>(drvtest::cell::kUnitsPerRev);
    ASSERT_EQ(err(id::basis_start_absolute, drvtest::cat(i32le(position() > 0 ? -far : far), u16le(0))), 0);
    run(0.3f);
    ASSERT_GT(std::fabs(speed()), 4.5f);
  }
  // The supply sags to `volts` between two supervision steps (slots 1 and
  // 9 of the schedule), as a real sag, which the filtered voltage follows
  // over several drive cycles, does; one drive cycle is run. (A sag that
  // a supervision step saw first would drop the main relay before the
  // per-cycle detection: in simulation no axis flags its PWM to the
  // supervision, which then drops the relay at the power-fail threshold.)
  void sag_to(float volts) {
    for (int i = 0; i < 16 && (axis->sched.slow_slot_count & 7u) != 2u; ++i) cycle();
    drv::udc_simu_measure(volts);
    cycle();
  }
  float speed() { return drv::parid_row_f32(id::sctrl_act_speed); }
  // The trace: speed and both limits every drive cycle over 0.1 s, 4 ms
  // of it before the mains status rises above 1.
  void arm_trace() {
    const uint16_t channels[] = {id::sctrl_act_speed, id::dcbus_limiter_upper_current_limit,
                                 id::dcbus_limiter_lower_current_limit};
    for (uint16_t k = 0; k < 3; ++k) {
      ASSERT_EQ(err(140, u16le(k)), 0);
      ASSERT_EQ(err(135, u16le(channels[k])), 0);
    }
    ASSERT_EQ(err(142, f32le(drv::tc_cycle_time)), 0);
    ASSERT_EQ(err(141, f32le(0.1f)), 0);
    ASSERT_EQ(err(143, f32le(-0.004f)), 0);
    ASSERT_EQ(err(131, u16le(id::power_mains_status)), 0);
    ASSERT_EQ(err(132, drvtest::Bytes{drv::kTraceEventRise}), 0);
    ASSERT_EQ(err(133, f32le(1.0f)), 0);
    ASSERT_EQ(err(137, u16le(drv::kTraceCmdStart)), 0);
    for (int i = 0; i < 100; ++i) cycle();  // the history fills
  }
  // States 2 and 3 last one drive cycle each, then the controller is off.
  static void expect_handed_back(const std::vector<uint16_t>& states) {
    const auto two = std::find(states.begin(), states.end(), drv::kUdcCtrlRestoreSpeed);
    ASSERT_NE(two, states.end());
    ASSERT_GE(states.end() - two, 3);
    EXPECT_EQ(two[1], drv::kUdcCtrlRestorePos);
    EXPECT_EQ(two[2], drv::kUdcCtrlOff);
    EXPECT_TRUE(std::all_of(states.begin(), two, [](uint16_t s) { return s == drv::kUdcCtrlActive; }));
  }
  std::vector<Sample> uploaded() {
    for (int i = 0; i < 5000 && axis->trace.state != drv::kTraceIdle; ++i) cycle();
    EXPECT_EQ(axis->trace.state, drv::kTraceIdle);
    const auto [error, b] = upload_block(kTraceUpload);
    EXPECT_EQ(error, 0);
    std::vector<Sample> t;
    if (error != 0 || b.size() < 4) return t;
    const uint32_t count = moviq::get_u32le(b.data());
    constexpr size_t kHeader = 15 * 4;  // count, times, stamp, size and the ten channel ParIDs
    for (uint32_t s = 0; s < count; ++s) {
      const uint8_t* p = b.data() + kHeader + 12 * s;
      if (p + 12 > b.data() + b.size()) break;
      t.push_back({std::bit_cast<float>(moviq::get_u32le(p)), std::bit_cast<float>(moviq::get_u32le(p + 4)),
                   std::bit_cast<float>(moviq::get_u32le(p + 8))});
    }
    return t;
  }
  // Runs until the response has stopped the axis.
  void until_stopped() {
    for (int i = 0; i < 20000 && axis->udc.vctrl_triggered == 0 && axis->ctrl.state >= drv::kCtrlStateRunning;
         ++i) {
      cycle();
    }
    ASSERT_LT(axis->ctrl.state, drv::kCtrlStateRunning);
  }
  // The hand-back states of the voltage controller, one per cycle until it
  // is off.
  std::vector<uint16_t> hand_back() {
    std::vector<uint16_t> states;
    for (int i = 0; i < 50 && (states.empty() || states.back() != drv::kUdcCtrlOff); ++i) {
      states.push_back(axis->udc_ctrl.state);
      cycle();
    }
    return states;
  }
  // Stopped past standstill: switched off (a stop of type 3 in
  // simulation), the brake on; the failure reported unless ParID 351 is 0.
  void expect_stopped(bool reported) {
    EXPECT_EQ(axis->udc.vctrl_triggered, 1);
    EXPECT_LT(axis->ctrl.state, drv::kCtrlStateRunning);
    EXPECT_EQ(axis->brake.output, 0);
    EXPECT_LE(std::fabs(speed()), 0.5f);
    EXPECT_EQ((axis->ctrl.error_word & drv::kCtrlErrUdcPowerFail) != 0, reported);
    const std::vector<uint16_t> errors = fifo_errors();
    EXPECT_EQ(std::find(errors.begin(), errors.end(), drv::kErrUdcVoltageDip) != errors.end(), reported);
  }
  // After the supply is back a new switch-on moves the axis again.
  void expect_moves_again() {
    ASSERT_NO_FATAL_FAILURE(supply(kNominal));
    EXPECT_EQ(axis->udc.vctrl_triggered, 0);  // the end of the failure clears it
    EXPECT_EQ(axis->sctrl.enable.value(), 1);
    EXPECT_EQ(axis->pctrl.enable_input.value(), 1);
    ASSERT_NO_FATAL_FAILURE(switch_on());
    const int32_t target =
        static_cast<int32_t>(position()) + 5 * static_cast<int32_t>(drvtest::cell::kUnitsPerRev);
    move_to(target, 2.0f);
    EXPECT_NEAR(position(), static_cast<float>(target), 1.0f);
  }
};

TEST_F(MainsFailure, TheMotorBrakesOnItsLimitsStopsPastStandstillAndMovesAgainAfterANewSwitchOn) {
  // The response takes the enable inputs of the speed and the position
  // controller while it runs (ParID 351 = 0).
  ASSERT_EQ(err(id::power_mains_err_response, u32le(0)), 0);
  ASSERT_NO_FATAL_FAILURE(switch_on());
  ASSERT_NO_FATAL_FAILURE(at_speed());
  ASSERT_NO_FATAL_FAILURE(arm_trace());
  const float before = speed();
  const float peak = drv::udc_limiter_current();

  // The supply drops below the power-fail threshold (0.779 x 600 V).
  sag_to(400.0f);
  EXPECT_EQ(axis->udc.mains_status, drv::kMainsPowerFailure);
  EXPECT_NEAR(axis->udc.speed_at_powerfail, before, 0.05f);
  EXPECT_EQ(axis->udc_ctrl.state, drv::kUdcCtrlActive);
  EXPECT_EQ(axis->sctrl.enable.value(), 0);
  EXPECT_EQ(axis->pctrl.enable_input.value(), 0);
  // Far below 90 % of the set voltage (the nominal): the braking maximum.
  EXPECT_FLOAT_EQ(drv::parid_row_f32(id::dcbus_limiter_upper_current_limit), -axis->udc_ctrl.brake_max);
  EXPECT_FLOAT_EQ(drv::parid_row_f32(id::dcbus_limiter_lower_current_limit), -peak);

  ASSERT_NO_FATAL_FAILURE(until_stopped());
  const std::vector<uint16_t> handed = hand_back();
  expect_stopped(false);
  expect_handed_back(handed);

  // The trace: the speed falls from the speed at the failure to standstill
  // while the upper limit holds the braking maximum and the lower limit
  // stays at the band's edge; in the samples before the failure the
  // limits are the band.
  const std::vector<Sample> t = uploaded();
  ASSERT_GT(t.size(), 100u);
  EXPECT_NEAR(t.front().speed, before, 0.1f);
  EXPECT_FLOAT_EQ(t.front().upper, peak);
  EXPECT_FLOAT_EQ(t.front().lower, -peak);
  size_t braking = 0;
  float slowest = std::fabs(before);
  for (const Sample& s : t) {
    if (s.upper < 0.0f) {
      ++braking;
      EXPECT_FLOAT_EQ(s.upper, -axis->udc_ctrl.brake_max);
      EXPECT_LE(std::fabs(s.speed), slowest + 0.01f);
      slowest = std::min(slowest, std::fabs(s.speed));
    }
  }
  EXPECT_GT(braking, 10u);
  EXPECT_LT(slowest, 0.5f);

  expect_moves_again();
}

// With active voltage control (ParID 368 = 0x201: the set voltage stays the
// nominal one) a sag below 0.9 x nominal that leaves the main relay on
// starts the response through the band watch: both limits carry the
// controller's braking current until the motor reverses.
TEST_F(MainsFailure, TheBandWatchBrakesWithTheVoltageControllerAndHandsBack) {
  ASSERT_EQ(err(id::dcbus_prop_amp_factor, f32le(0.2f)), 0);
  ASSERT_EQ(err(id::dcbus_int_action_time, f32le(0.01f)), 0);
  ASSERT_EQ(err(id::dcbus_limiter_mode, u32le(0x201)), 0);
  ASSERT_NO_FATAL_FAILURE(switch_on());
  ASSERT_NO_FATAL_FAILURE(at_speed());
  ASSERT_NO_FATAL_FAILURE(arm_trace());
  const float before = speed();

  sag_to(520.0f);  // above the power-fail threshold
  // The band watch runs in the cyclic list, before the per-cycle step
  // takes the new voltage: it starts the response one drive cycle later.
  EXPECT_EQ(axis->udc.mains_status, 0u);
  cycle();
  EXPECT_EQ(drv::udc_module().relay_on, 1u);
  EXPECT_EQ(axis->udc.mains_status, drv::kMainsPowerFailure);
  EXPECT_NEAR(axis->udc.speed_at_powerfail, before, 0.05f);
  EXPECT_EQ(axis->udc_ctrl.state, drv::kUdcCtrlActive);
  EXPECT_EQ(axis->udc_ctrl.ramped, kNominal);  // no rise time: at once
  const float upper = drv::parid_row_f32(id::dcbus_limiter_upper_current_limit);
  EXPECT_LT(upper, 0.0f);
  EXPECT_EQ(drv::parid_row_f32(id::dcbus_limiter_lower_current_limit), upper);

  ASSERT_NO_FATAL_FAILURE(until_stopped());
  // The supply comes back before the hand-back ends: a DC bus still out
  // of its band would start the response again.
  drv::udc_simu_measure(kNominal);
  const std::vector<uint16_t> handed = hand_back();
  expect_stopped(true);
  expect_handed_back(handed);

  const std::vector<Sample> t = uploaded();
  ASSERT_GT(t.size(), 100u);
  size_t braking = 0;
  float slowest = std::fabs(before);
  for (const Sample& s : t) {
    if (s.upper < 0.0f) {
      ++braking;
      EXPECT_EQ(s.lower, s.upper);
      EXPECT_GE(s.upper, -axis->udc_ctrl.brake_max - 1e-3f);
      slowest = std::min(slowest, std::fabs(s.speed));
    }
  }
  EXPECT_GT(braking, 10u);
  EXPECT_LT(slowest, 0.5f);
  expect_moves_again();
}

}  // namespace
