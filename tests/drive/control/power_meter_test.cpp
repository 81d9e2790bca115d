// The power meter on a power stage that measures its output power: the
// results of constant power, the period's lower bound, the trigger's dead
// time, the sub-interval of a 60 Hz mains and the simulated stage on which
// the meter stays off.
#include "drive/control/power_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::i32le;
using drvtest::u16le;
namespace id = parid::id;

class PowerMeter : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    axis->power_stage.kind[0] = 0;  // a stage that measures its output power
  }
  drv::PowerMeterData& pm() { return axis->pmet; }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  void on() { ASSERT_EQ(cwrite(id::powermeter_mode, drvtest::Bytes{1}).error(), 0); }
  // Drive cycles at a constant output power until `periods` have ended.
  void run_periods(float power, unsigned periods) {
    axis->ctrl.inverter_power = power;
    const uint32_t until = pm().cycle_counter + periods;
    for (int k = 0; k < 1000000 && pm().cycle_counter < until; ++k) drv::pmet_cycle(nullptr);
    ASSERT_EQ(pm().cycle_counter, until);
  }
  int32_t tc() { return static_cast<int32_t>(drv::tc_cycle_time_us); }
};

TEST_F(PowerMeter, ConstantPowerGivesItsMeanMinimumMaximumAndEnergyOnTheSideOfItsSign) {
  struct Case {
    float power;
    int32_t period;  // µs, a multiple of the 20 ms sub-interval
  } const cases[] = {{1500.0f, 100000}, {-800.0f, 200000}, {0.0f, 40000}};
  for (const Case& c : cases) {
    ASSERT_EQ(cwrite(id::powermeter_mode, drvtest::Bytes{0}).error(), 0);
    ASSERT_EQ(cwrite(id::powermeter_observation_period, i32le(c.period)).error(), 0);
    // The drive cycles of the ParID writes sample the same power.
    axis->ctrl.inverter_power = c.power;
    on();
    EXPECT_EQ(pm().cycle_counter, 0u);
    for (unsigned n = 1; n <= 3; ++n) {
      run_periods(c.power, 1);
      EXPECT_EQ(pm().cycle_counter, n);
      EXPECT_FLOAT_EQ(pm().mean_power, c.power) << c.power << " period " << n;
      EXPECT_FLOAT_EQ(pm().min_power, c.power);
      EXPECT_FLOAT_EQ(pm().max_power, c.power);
      const float energy = std::fabs(c.power) * static_cast<float>(c.period) * 1e-6f;
      EXPECT_NEAR(pm().produced_energy, c.power > 0 ? energy : 0.0f, 1e-4f * energy);
      EXPECT_NEAR(pm().consumed_energy, c.power < 0 ? energy : 0.0f, 1e-4f * energy);
      EXPECT_GE(pm().act_cycle_time, c.period);
      EXPECT_LT(pm().act_cycle_time, c.period + tc());
    }
    // The results as their ParIDs show them.
    EXPECT_EQ(read_u32(id::powermeter_cycle_counter), 3u);
    EXPECT_FLOAT_EQ(read_f32(id::powermeter_mean_active_power), c.power);
    EXPECT_FLOAT_EQ(read_f32(id::powermeter_min_active_power), c.power);
    EXPECT_FLOAT_EQ(read_f32(id::powermeter_max_active_power), c.power);
    EXPECT_EQ(read_f32(id::powermeter_produced_energy), pm().produced_energy);
    EXPECT_EQ(read_f32(id::powermeter_consumed_energy), pm().consumed_energy);
    EXPECT_EQ(static_cast<int32_t>(read_u32(id::powermeter_act_cycle_time)), pm().act_cycle_time);
  }
}

TEST_F(PowerMeter, MinimumMaximumAndReactivePowerOfVaryingSubIntervals) {
  ASSERT_EQ(cwrite(id::powermeter_observation_period, i32le(60000)).error(), 0);
  on();
  axis->ireg.isd = 2.0f;
  axis->ireg.isq = 5.0f;
  axis->ireg.usd = -30.0f;
  axis->ireg.usq = 100.0f;
  // To the end of the first period: the next period's samples begin with
  // the following drive cycle.
  axis->ctrl.inverter_power = 0.0f;
  while (pm().stop == 0) drv::pmet_cycle(nullptr);
  // Three sub-intervals of 20 ms at 100, 400 and -200 W.
  const float powers[] = {100.0f, 400.0f, -200.0f};
  int sub = 0;
  for (int k = 0; k < 1000000 && pm().cycle_counter < 2; ++k) {
    axis->ctrl.inverter_power = powers[std::clamp(sub, 0, 2)];
    drv::pmet_cycle(nullptr);
    if (pm().state == 3) ++sub;
  }
  EXPECT_EQ(pm().cycle_counter, 2u);
  EXPECT_FLOAT_EQ(pm().min_power, -200.0f);
  EXPECT_FLOAT_EQ(pm().max_power, 400.0f);
  EXPECT_FLOAT_EQ(pm().mean_power, 100.0f);
  EXPECT_FLOAT_EQ(pm().mean_reactive, 1.5f * (-30.0f * 5.0f - 100.0f * 2.0f));
  EXPECT_NEAR(pm().consumed_energy, 200.0f * 0.02f, 1e-5f);
  EXPECT_NEAR(pm().produced_energy, 500.0f * 0.02f, 1e-5f);
}

TEST_F(PowerMeter, APeriodBelow20msIsRaisedAndTheSubIntervalFollowsTheSpeed) {
  on();  // the period still at its start value 0
  EXPECT_EQ(read_u32(id::powermeter_observation_period), 20000u);
  EXPECT_EQ(pm().sub_len, 20000);
  EXPECT_EQ(pm().grid, 50);
  ASSERT_EQ(cwrite(id::powermeter_mode, drvtest::Bytes{0}).error(), 0);
  EXPECT_EQ(pm().el.function, nullptr);
  axis->sctrl.act_speed = -56.0f;  // rev/s
  on();
  EXPECT_EQ(pm().sub_len, 16667);
  EXPECT_FLOAT_EQ(pm().sub_len_s, 0.016667f);
  EXPECT_EQ(pm().grid, 60);
}

TEST_F(PowerMeter, ATriggerEdgeEndsThePeriodOnlyAfterItsFirst20ms) {
  // The trigger: an integer ParID the test sets directly.
  const uint16_t trigger = id::enc1_dcm_distance_difference;
  ASSERT_EQ(cwrite(id::powermeter_trigger_parid, u16le(trigger)).error(), 0);
  ASSERT_EQ(cwrite(id::powermeter_observation_period, i32le(1000000)).error(), 0);
  auto set = [&](int32_t v) { moviq::put_u32le(drv::parid_var_ptr(trigger), static_cast<uint32_t>(v)); };
  set(0);
  on();
  axis->ctrl.inverter_power = 100.0f;
  drv::pmet_cycle(nullptr);
  set(1);  // a rising edge within the first 20 ms
  drv::pmet_cycle(nullptr);
  set(0);
  while (pm().elapsed <= 50000) drv::pmet_cycle(nullptr);
  EXPECT_EQ(pm().cycle_counter, 0u);
  set(1);
  for (int k = 0; k < 10; ++k) drv::pmet_cycle(nullptr);
  EXPECT_EQ(pm().cycle_counter, 1u);
  EXPECT_LT(static_cast<int32_t>(read_u32(id::powermeter_act_cycle_time)), 1000000);
  // The trigger stays 1: no further edge, the next period runs its time.
  while (pm().elapsed < 900000) drv::pmet_cycle(nullptr);
  EXPECT_EQ(pm().cycle_counter, 1u);
}

TEST_F(PowerMeter, TheSimulatedPowerStageAcceptsTheModeAndStaysInactive) {
  axis->power_stage.kind[0] = 1;
  ASSERT_EQ(cwrite(id::powermeter_mode, drvtest::Bytes{1}).error(), 0);
  EXPECT_EQ(read_u32(id::powermeter_mode) & 0xFF, 0u);
  EXPECT_EQ(pm().el.function, nullptr);
  EXPECT_EQ(pm().active, 0);
}

using PowerMeterRefusal = drvtest::RefusalTest<PowerMeter>;
TEST_P(PowerMeterRefusal, IsRefused) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Bad, PowerMeterRefusal,
    ::testing::Values(
        drvtest::RefusalCase{"ModeAbove1", id::powermeter_mode, drvtest::Bytes{2}, 41},
        drvtest::RefusalCase{"PeriodBelow20ms", id::powermeter_observation_period, i32le(19999), 54},
        drvtest::RefusalCase{"PeriodAbove600s", id::powermeter_observation_period, i32le(600000001), 42},
        drvtest::RefusalCase{"PeriodNegative", id::powermeter_observation_period, i32le(-1), 54},
        drvtest::RefusalCase{"TriggerOnAFloat", id::powermeter_trigger_parid, u16le(id::sctrl_act_speed), 1017}),
    drvtest::refusal_name);

}  // namespace
