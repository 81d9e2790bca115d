// The temperature and load models of a started drive: the motor model's
// closed forms, the thresholds and hysteresis of the loads and the motor
// model, the reports and controller error bits they raise, the simulated
// motor sensor, the bleeder's first-order model and the ParID checks.
#include "drive/control/temp_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/sim_hw.h"
#include "closed_loop_drive.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

class TempModels : public drvtest::EncoderDrive {
 protected:
  drv::TempModel& tm() { return axis->temp; }
  drv::MotorThermalModel& mm() { return axis->temp.motor; }
  float tp() { return 8.0f * drv::tc_cycle_time; }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  // The motor data the model configures from, then its configuration.
  void motor(uint16_t mode, float in, float is, float ip, float tlim, float amb, float area, float tau_m) {
    drv::parid_put_row_f32(id::motor_rated_current, in);
    drv::parid_put_row_f32(id::motor_stall_current, is);
    drv::parid_put_row_f32(id::motor_peak_current, ip);
    drv::parid_put_row_f32(id::motor_limit_temp, tlim);
    drv::parid_put_row_f32(id::motor_nominal_ambient_temp, amb);
    drv::parid_put_row_f32(id::motor_phase_cross_section, area);
    drv::parid_put_row_f32(id::motor_thermal_tc, tau_m);
    drv::parid_put_row_f32(id::motor_rated_speed, 3000.0f);
    mm().mode = mode;
    drv::load_motor_init();
  }
  // One model period with a sinusoidal current of amplitude `amp` in the
  // three phases (mean square amp²/2 each over the 64 samples).
  void motor_period(float amp) {
    for (drv::InverterPhase& p : axis->ireg.phase) p.sum_sq = 64.0f * amp * amp / 2.0f;
    drv::load_motor_model_cycle();
  }
  std::vector<uint16_t> errors() { return fifo_errors(); }
  // The controller on and through its switch-on sequence.
  void running() {
    simulated_motor();
    ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
    axis->ctrl.state = drv::kCtrlStateRunning;
  }
  bool reported(uint16_t n) {
    const std::vector<uint16_t> f = errors();
    return std::find(f.begin(), f.end(), n) != f.end();
  }
};

// ---- motor mode 1: load 50·Î²/IN², tau = A²·ΔT·135.98209/IN² ----

struct Mode1Case {
  float in, area, tlim, amp;
  int periods;
};

TEST_F(TempModels, MotorMode1FollowsItsClosedForm) {
  const Mode1Case cases[] = {
      {4.0f, 0.2f, 130.0f, 4.0f * std::sqrt(2.0f), 400},  // rated current: towards 100 %
      {4.0f, 0.2f, 130.0f, 8.0f, 200},
      {10.0f, 0.5f, 155.0f, 20.0f, 50},
      {2.0f, 0.1f, 100.0f, 1.0f, 1000},
  };
  for (const Mode1Case& c : cases) {
    motor(1, c.in, c.in, 3.0f * c.in, c.tlim, 40.0f, c.area, 0.0f);
    ASSERT_EQ(mm().active_mode, 1);
    const float dt = c.tlim - 30.0f;
    const float tau = c.area * c.area * dt * 135.98209f / (c.in * c.in);
    EXPECT_FLOAT_EQ(mm().tau, std::max(tau, tp()));
    mm().x[0] = 0.0f;
    for (int k = 0; k < c.periods; ++k) motor_period(c.amp);
    const double final_load = 50.0 * c.amp * c.amp / (c.in * c.in);
    const double e = 1.0 - tp() / mm().tau;
    const double expected = final_load * (1.0 - std::pow(e, c.periods));
    EXPECT_NEAR(mm().load, expected, 1e-3 * final_load) << c.in << " " << c.amp;
    EXPECT_NEAR(read_f32(id::motor_temp_model_temp), 30.0 + expected * dt / 100.0, 1e-3 * dt);
  }
}

TEST_F(TempModels, MotorMode1AtFullLoadShowsTheLimitTemperature) {
  motor(1, 4.0f, 4.0f, 12.0f, 130.0f, 40.0f, 0.2f, 0.0f);
  ASSERT_EQ(cwrite(id::motor_temp_model_load, f32le(100.0f)).error(), 0);
  motor_period(4.0f * std::sqrt(2.0f));
  EXPECT_NEAR(mm().load, 100.0f, 1e-3f);
  EXPECT_NEAR(mm().temp, 130.0f, 1e-3f);
}

TEST_F(TempModels, MotorModes2And3TakeTheWindingAndHousingTimeConstants) {
  for (uint16_t mode : {2, 3}) {
    motor(mode, 4.0f, 5.0f, 12.0f, 140.0f, 40.0f, 0.3f, 1800.0f);
    ASSERT_EQ(mm().active_mode, mode);
    const float tau_w = 0.3f * 0.3f * 100.0f * 128.20514f / 25.0f;
    EXPECT_FLOAT_EQ(mm().tau, tau_w);
    EXPECT_FLOAT_EQ(mm().winding_factor, tp() / tau_w);
    EXPECT_FLOAT_EQ(mm().housing_factor, tp() / 1800.0f);
    EXPECT_FLOAT_EQ(mm().k1, 25.0f / 100.0f);
  }
  // Without a cross section the rated-to-peak ratio gives tau_w.
  motor(2, 4.0f, 5.0f, 8.0f, 140.0f, 40.0f, 0.0f, 1800.0f);
  EXPECT_FLOAT_EQ(mm().tau, -2.0f / std::log(1.0f - 16.0f / 64.0f));
}

TEST_F(TempModels, MotorModelDivisionsStayFinite) {
  // The limit at the nominal ambient: no span, k1 = 0.
  motor(2, 4.0f, 5.0f, 12.0f, 40.0f, 40.0f, 0.3f, 1800.0f);
  for (int k = 0; k < 10; ++k) motor_period(6.0f);
  EXPECT_TRUE(std::isfinite(mm().load));
  EXPECT_TRUE(std::isfinite(mm().temp));
  // A housing state that would make the load's denominator negative.
  motor(3, 4.0f, 5.0f, 12.0f, 140.0f, 40.0f, 0.3f, 1800.0f);
  mm().x_h = 1e9f;
  motor_period(6.0f);
  EXPECT_TRUE(std::isfinite(mm().load));
  EXPECT_GE(mm().load, 0.0f);
}

TEST_F(TempModels, MotorDataNotValidClearSumsAndStatesOfEveryMode) {
  for (uint16_t mode : {1, 2, 3}) {
    motor(mode, 4.0f, 5.0f, 12.0f, 140.0f, 40.0f, 0.3f, 1800.0f);
    ASSERT_EQ(mm().active_mode, mode);
    for (int k = 0; k < 20; ++k) motor_period(8.0f);
    ASSERT_GT(mm().x[0], 0.0f) << mode;
    axis->motor.active.missing[1] |= 0x4u;  // one entry no longer valid
    for (drv::InverterPhase& p : axis->ireg.phase) p.sum_sq = 100.0f;
    axis->sctrl.abs_speed_sum = 5.0f;
    drv::load_motor_model_cycle();
    EXPECT_EQ(mm().x[0], 0.0f) << mode;
    EXPECT_EQ(mm().x[1], 0.0f) << mode;
    EXPECT_EQ(mm().x[2], 0.0f) << mode;
    EXPECT_EQ(mm().x_h, 0.0f) << mode;
    EXPECT_EQ(mm().i2, 0.0f) << mode;
    for (const drv::InverterPhase& p : axis->ireg.phase) EXPECT_EQ(p.sum_sq, 0.0f) << mode;
    EXPECT_EQ(axis->sctrl.abs_speed_sum, 0.0f) << mode;
    // Valid again: the model steps from its cleared states.
    axis->motor.active.missing[1] &= ~0x4u;
    motor_period(8.0f);
    EXPECT_GT(mm().x[0], 0.0f) << mode;
  }
}

TEST_F(TempModels, Mode2Or3WithoutThermalTimeConstantIsRefused) {
  drv::parid_put_row_f32(id::motor_thermal_tc, 0.0f);
  EXPECT_EQ(cwrite(id::motor_temp_model_mode_sel, u16le(2)).error(), 1002);
  EXPECT_EQ(cwrite(id::motor_temp_model_mode_sel, u16le(3)).error(), 1002);
  ASSERT_EQ(cwrite(id::motor_temp_model_mode_sel, u16le(0xFFFF)).error(), 0);
  EXPECT_EQ(mm().active_mode, 1);
  EXPECT_EQ(cwrite(id::motor_temp_model_mode_sel, u16le(5)).error(), 41);
}

// ---- thresholds and hysteresis ----

struct LevelCase {
  const char* model;
  float clear, warn, stop, off;
  uint32_t warn_bit, stop_bit, off_bit;
};

TEST_F(TempModels, EveryModelSetsItsBitsInTurnAndClearsThemOnlyBelowItsClearingLevel) {
  // Each case drives the model's value straight to a level and steps it once.
  const LevelCase cases[] = {
      {"peak", 90.0f, 95.0f, 100.0f, 115.0f, drv::kTempPeakWarn, drv::kTempPeakStop, drv::kTempPeakOff},
      {"continuous", 112.5f, 118.75f, 125.0f, 143.75f, drv::kTempContWarn, drv::kTempContStop,
       drv::kTempContOff},
      {"power", 90.0f, 95.0f, 100.0f, 115.0f, drv::kTempPowerWarn, drv::kTempPowerStop, drv::kTempPowerOff},
      {"motor", 0.9f, 0.95f, 1.0f, 1.15f, drv::kTempMotorModelWarn, drv::kTempMotorModelStop,
       drv::kTempMotorModelOff},
  };
  motor(1, 4.0f, 4.0f, 12.0f, 130.0f, 30.0f, 0.2f, 0.0f);
  for (const LevelCase& c : cases) {
    const std::string model = c.model;
    auto step_at = [&](float level) {
      if (model == "motor") {
        // Level as a share of the limit above the nominal ambient (30 °C).
        mm().x[0] = (30.0f + level * 100.0f - 30.0f) / mm().rise_factor / mm().decay;
        motor_period(0.0f);
        return;
      }
      mm().i2 = 0.0f;
      axis->ctrl.output_power_sum = 0.0f;
      const float decay = 1.0f - tp() / (model == "peak" ? 5.0f : 400.0f);
      float& v = model == "peak" ? tm().peak_load : model == "continuous" ? tm().cont_load : tm().power_load;
      v = level / decay;
      drv::temp_cycle_7();
    };
    const uint32_t all = c.warn_bit | c.stop_bit | c.off_bit;
    auto bits = [&] { return tm().status & all; };
    const float mid_warn = (c.clear + c.warn) / 2.0f;
    step_at(mid_warn);
    EXPECT_EQ(bits(), 0u) << c.model;
    step_at(c.warn * 1.001f);
    EXPECT_EQ(bits(), c.warn_bit) << c.model;
    step_at(c.stop * 1.001f);
    EXPECT_EQ(bits(), c.warn_bit | c.stop_bit) << c.model;
    step_at(c.off * 1.001f);
    EXPECT_EQ(bits(), all) << c.model;
    step_at(mid_warn);  // between clearing and warning: kept
    EXPECT_EQ(bits(), all) << c.model;
    step_at(c.clear * 0.999f);
    EXPECT_EQ(bits(), 0u) << c.model;
    step_at(mid_warn);  // rising back into the band sets nothing
    EXPECT_EQ(bits(), 0u) << c.model;
    tm().status = 0;
    drv::temp_cycle_7();
  }
}

TEST_F(TempModels, CurrentLoadsFollowTheir5sAnd400sFilters) {
  ASSERT_EQ(cwrite(id::inverter_rated_current, f32le(8.0f)).error(), 0);
  const float ir = 8.0f;
  const float i2 = 2.0f * ir * ir;  // rated rms as amplitude²
  tm().peak_load = tm().cont_load = 0.0f;
  const int n = 500;
  for (int k = 0; k < n; ++k) {
    mm().i2 = i2;
    drv::temp_cycle_7();
  }
  const double ep = 1.0 - tp() / 5.0, ec = 1.0 - tp() / 400.0;
  EXPECT_NEAR(tm().peak_load, 50.0 * i2 / (4.0 * ir * ir) * (1.0 - std::pow(ep, n)), 1e-3);
  EXPECT_NEAR(tm().cont_load, 50.0 * i2 / (ir * ir) * (1.0 - std::pow(ec, n)), 1e-3);
  EXPECT_FLOAT_EQ(read_f32(id::inverter_max_peak_current_load), tm().peak_load);
}

// ---- reports and controller error bits ----

TEST_F(TempModels, APeakLoadWarnsThenStopsThroughErrorBit1) {
  running();
  const float decay = 1.0f - tp() / 5.0f;
  mm().i2 = 0.0f;
  tm().peak_load = 96.0f / decay;
  drv::temp_cycle_7();
  EXPECT_TRUE(reported(drv::kWarnPeak));
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrTempAlarm, 0u);
  tm().peak_load = 101.0f / decay;
  drv::temp_cycle_7();
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrTempAlarm, 0u);
  EXPECT_TRUE(reported(drv::kErrPeakStop));
  // Cooled below the clearing level: the error bit goes.
  tm().peak_load = 0.0f;
  drv::temp_cycle_7();
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrTempAlarm, 0u);
}

TEST_F(TempModels, WarningsAreNotReportedWhileTheControllerIsOff) {
  ASSERT_LE(axis->ctrl.state, drv::kCtrlStateError);
  mm().i2 = 0.0f;
  tm().peak_load = 96.0f / (1.0f - tp() / 5.0f);
  drv::temp_cycle_7();
  EXPECT_NE(tm().status & drv::kTempPeakWarn, 0u);
  EXPECT_FALSE(reported(drv::kWarnPeak));
}

TEST_F(TempModels, ASwitchOffBitSetsErrorBit400000WithItsReport) {
  running();
  mm().i2 = 0.0f;
  tm().cont_load = 150.0f / (1.0f - tp() / 400.0f);
  drv::temp_cycle_7();
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrTempSwitchOff, 0u);
  const std::vector<uint16_t> f = errors();
  // Warning first, then the stop (bit 0x1), then the switch-off (0x400000).
  const auto at = [&](uint16_t n) { return std::find(f.begin(), f.end(), n) - f.begin(); };
  ASSERT_TRUE(reported(drv::kWarnCont));
  ASSERT_TRUE(reported(drv::kErrContStop));
  ASSERT_TRUE(reported(drv::kErrContOff));
  EXPECT_LT(at(drv::kWarnCont), at(drv::kErrContStop));
  EXPECT_LT(at(drv::kErrContStop), at(drv::kErrContOff));
}

// ---- the simulated motor sensor ----

TEST_F(TempModels, InSimulationTheSensorReads40ThenFollowsTheModel) {
  ASSERT_EQ(axis->ctrl.simulated, 1);
  drv::temp_motor_simu_onoff(1);
  motor(1, 4.0f, 4.0f, 12.0f, 130.0f, 40.0f, 0.2f, 0.0f);
  const int delay = static_cast<int>(1.0f / (16.0f * drv::tc_cycle_time));
  for (int k = 0; k < delay + 2; ++k) drv::temp_motor_cycle();
  EXPECT_EQ(mm().sensor_temp, 40.0f);
  // The model starts from the sensor's 40 °C.
  EXPECT_NEAR(mm().x[0], 10.0f / 1.0f, 1e-4f);
  mm().temp = 77.0f;
  for (int k = 0; k < 3; ++k) drv::temp_motor_cycle();
  EXPECT_EQ(read_f32(id::tempsens_temp), 77.0f);
  EXPECT_EQ(tm().status & (drv::kTempMotorNotConnected | drv::kTempMotorShort), 0u);
}

TEST_F(TempModels, SensorKindsConvertTheirResistance) {
  struct Case {
    float p[10];
    float r, expected;
  };
  const Case cases[] = {
      // Kind 1, rising: 100..800 ohm over 0..140 °C.
      {{100, 800, 0, 20, 40, 60, 80, 100, 120, 140}, 450.0f, 70.0f},
      // Kind 1, falling (p1 > p2): the table runs reversed.
      {{800, 100, 0, 20, 40, 60, 80, 100, 120, 140}, 450.0f, 70.0f},
      {{800, 100, 0, 20, 40, 60, 80, 100, 120, 140}, 150.0f, 130.0f},
      // Kind 2: switching at p1; the stop temperature (ParID 74 here).
      {{1500, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2000.0f, 120.0f},
      {{1500, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1000.0f, 0.0f},
      // Kind 3: the stop temperature below 1000 ohm; kind 4 above.
      {{0, 0, 110, 0, 0, 0, 0, 0, 0, 1}, 900.0f, 120.0f},
      {{0, 0, 110, 0, 0, 0, 0, 0, 0, 1}, 1100.0f, 0.0f},
      {{0, 0, 110, 0, 0, 0, 0, 0, 0, 0}, 1100.0f, 120.0f},
      {{0, 0, 110, 0, 0, 0, 0, 0, 0, 0}, 900.0f, 0.0f},
      // Kind 0: no sensor.
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 500.0f, 0.0f},
  };
  // Motor data of a newer software: the stop temperature is ParID 74.
  const uint16_t compat = 0x300;
  std::memcpy(drv::parid_var_ptr(id::motor_sw_compatibility), &compat, sizeof compat);
  drv::parid_put_row_f32(id::motor_limit_temp, 120.0f);
  for (const Case& c : cases) {
    for (unsigned i = 0; i < 10; ++i)
      drv::parid_put_row_f32(static_cast<uint16_t>(id::tempsens_par1 + i), c.p[i]);
    drv::temp_motor_init();
    EXPECT_NEAR(drv::temp_motor_resi2temp_convert(c.r), c.expected, 1e-3f) << c.p[0] << " " << c.r;
  }
  // Kind 2 outside its bounds is not valid.
  float p2[10] = {1500};
  for (unsigned i = 0; i < 10; ++i) drv::parid_put_row_f32(static_cast<uint16_t>(id::tempsens_par1 + i), p2[i]);
  drv::temp_motor_init();
  EXPECT_EQ(drv::temp_motor_resi2temp_convert(8000.0f), drv::kTempNotValid);
}

TEST_F(TempModels, ANotValidReadingRestartsTheSequenceWithoutAReport) {
  drv::ctrl_init_sim_off();
  float p[10] = {1500};
  for (unsigned i = 0; i < 10; ++i) drv::parid_put_row_f32(static_cast<uint16_t>(id::tempsens_par1 + i), p[i]);
  drv::temp_motor_init();
  mm().sensor_res = 1000000.0f;  // open: beyond the kind's upper bound
  mm().seq_state = drv::kSensConvert;
  const size_t before = errors().size();
  drv::temp_motor_cycle();  // convert
  drv::temp_motor_cycle();  // limits: not valid
  EXPECT_EQ(mm().seq_state, drv::kSensStart);
  EXPECT_EQ(errors().size(), before);
}

// ---- the bleeder ----

TEST_F(TempModels, TheBleederRelaxesToTheHeatsinkByItsFilterFactor) {
  ASSERT_EQ(cwrite(id::bleeder_selector, drvtest::Bytes{0}).error(), 0);
  EXPECT_EQ(read_f32(id::bleeder_temp_model_temp), 30.0f);
  const float f = 1.0f - 8.0f * drv::tc_cycle_time / (2.0f * 200.0f);
  const float ths = tm().heatsink_temp;
  for (int k = 1; k <= 200; ++k) {
    drv::temp_bleeder_cycle();
    if (k % 50 == 0) {
      EXPECT_NEAR(read_f32(id::bleeder_temp_model_temp), ths + (30.0f - ths) * std::pow(f, k), 1e-3f) << k;
    }
  }
  // Writing the limit or the selector restarts the model at 30 °C.
  ASSERT_EQ(cwrite(id::bleeder_temp_model_limit_temp, f32le(120.0f)).error(), 0);
  EXPECT_EQ(read_f32(id::bleeder_temp_model_temp), 30.0f);
  drv::temp_bleeder_cycle();
  ASSERT_EQ(cwrite(id::bleeder_selector, drvtest::Bytes{0}).error(), 0);
  EXPECT_EQ(read_f32(id::bleeder_temp_model_temp), 30.0f);
}

TEST_F(TempModels, AnIncompleteExternalBleederAnswers67WithTheMissingParId) {
  ASSERT_EQ(cwrite(id::bleeder_ext_resistance, f32le(40.0f)).error(), 0);
  ASSERT_EQ(cwrite(id::bleeder_ext_limit_temp, f32le(150.0f)).error(), 0);
  const drvtest::Answer a = cwrite(id::bleeder_selector, drvtest::Bytes{1});
  EXPECT_EQ(a.error(), 67);
  EXPECT_EQ(a.info(), id::bleeder_ext_thermal_resistance);
  EXPECT_EQ(read_u32(id::bleeder_selector) & 0xFF, 0u);
}

// The bleeder belongs to the module's first axis: every write on the
// second axis of the interface answers 74 and changes nothing.
class TwoAxisBleeder : public TempModels {
 protected:
  void SetUp() override { start({{1, 2}}); }
};

TEST_F(TwoAxisBleeder, WritesOnTheSecondAxisAnswer74) {
  struct Case {
    uint16_t parid;
    drvtest::Bytes value;
  };
  const Case cases[] = {
      {id::bleeder_ext_resistance, f32le(40.0f)},    {id::bleeder_ext_limit_temp, f32le(150.0f)},
      {id::bleeder_ext_thermal_resistance, f32le(1.0f)}, {id::bleeder_ext_thermal_capacity, f32le(100.0f)},
      {id::bleeder_selector, drvtest::Bytes{0}},      {id::bleeder_temp_model_temp, f32le(50.0f)},
      {id::bleeder_temp_model_max_temp, f32le(60.0f)}, {id::bleeder_temp_model_limit_temp, f32le(120.0f)},
  };
  for (const Case& c : cases) {
    const drvtest::Bytes before = cread(c.parid, 1).data;
    EXPECT_EQ(cwrite(c.parid, c.value, 1).error(), 74) << c.parid;
    EXPECT_EQ(cread(c.parid, 1).data, before) << c.parid;
    // The first axis takes the same write.
    EXPECT_EQ(cwrite(c.parid, c.value, 0).error(), 0) << c.parid;
  }
}

// ---- ParID refusals ----

using TempRefusal = drvtest::RefusalTest<TempModels>;
TEST_P(TempRefusal, IsRefused) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Bad, TempRefusal,
    ::testing::Values(drvtest::RefusalCase{"PeakLoadAbove200", id::inverter_peak_current_load, f32le(201.0f), 40},
                      drvtest::RefusalCase{"ContLoadNegative", id::inverter_cont_current_load, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"PowerLoadNaN", id::inverter_power_load, f32le(NAN), 73},
                      drvtest::RefusalCase{"HeatsinkLimitOtherThanTheStages", id::heatsink_limit_temp,
                                           f32le(90.0f), 52},
                      drvtest::RefusalCase{"MotorModelTempNegative", id::motor_temp_model_temp, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"MotorModelLoadAbove200", id::motor_temp_model_load, f32le(250.0f), 40},
                      drvtest::RefusalCase{"BleederExternalZero", id::bleeder_ext_resistance, f32le(0.0f), 52},
                      drvtest::RefusalCase{"BleederSelector2", id::bleeder_selector, drvtest::Bytes{2}, 41},
                      drvtest::RefusalCase{"BleederTempInf", id::bleeder_temp_model_temp, f32le(INFINITY), 73},
                      drvtest::RefusalCase{"BleederLimitOtherValue", id::bleeder_temp_model_limit_temp,
                                           f32le(100.0f), 52},
                      drvtest::RefusalCase{"PredictionMode2", id::temp_prediction_mode, drvtest::u32le(2), 41},
                      drvtest::RefusalCase{"PredictionTriggerNoParId", id::temp_prediction_trigger_parid,
                                           u16le(1799), 1017},
                      drvtest::RefusalCase{"PredictionTriggerFloat", id::temp_prediction_trigger_parid,
                                           u16le(id::heatsink_temp), 1017},
                      drvtest::RefusalCase{"SensorResistanceInteger", id::tempsens_parid_res,
                                           u16le(id::temp_status_word), 1017},
                      drvtest::RefusalCase{"SensorTypeLowByte5", id::tempsens_type, u16le(0x0005), 1002},
                      drvtest::RefusalCase{"SensorTypeHighByte30", id::tempsens_type, u16le(0x3001), 1002}),
    drvtest::refusal_name);

TEST_F(TempModels, RatedCurrentOnlyWithTheStagesValue) {
  // The started drive's power stage gives no rated current: any positive
  // value is taken; with a value, only that one.
  ASSERT_EQ(cwrite(id::inverter_rated_current, f32le(8.0f)).error(), 0);
  EXPECT_EQ(cwrite(id::inverter_rated_current, f32le(-1.0f)).error(), 52);
  drv::eprom_put_f32(drv::dcd, drv::kFieldRatedCurrent, 8.0f);
  EXPECT_EQ(cwrite(id::inverter_rated_current, f32le(9.0f)).error(), 40);
  EXPECT_EQ(cwrite(id::inverter_rated_current, f32le(7.0f)).error(), 52);
  EXPECT_EQ(cwrite(id::inverter_rated_current, f32le(8.0f)).error(), 0);
  drv::eprom_put_f32(drv::dcd, drv::kFieldRatedCurrent, 0.0f);
}

}  // namespace

// ---- an overload on the cell's closed loop ----

namespace {

class TempOverload : public drvtest::ClosedLoopDrive {
 protected:
  drv::MotorThermalModel& mm() { return axis->temp.motor; }
  bool reported(const std::vector<uint16_t>& seen, uint16_t n) {
    return std::find(seen.begin(), seen.end(), n) != seen.end();
  }
};

// The motor runs against a constant load torque at 1.5 x its rated current
// with a small phase cross section, so that the one-time-constant model
// heats within seconds: the warning comes first, then the stop with its
// stop response; once the load is gone and the model has cooled below its
// clearing level the error bit goes again.
TEST_F(TempOverload, AnOverloadedAxisWarnsThenStopsAndClearsOnceCooled) {
  namespace id = parid::id;
  drv::parid_put_row_f32(id::motor_phase_cross_section, 0.05f);
  drv::parid_put_row_f32(id::motor_limit_temp, 110.0f);
  // ParID 373 is written only while the controller is off: the mode as
  // that write leaves it.
  mm().mode = 1;
  drv::load_motor_init();
  ASSERT_EQ(mm().active_mode, 1);
  const float in = read_f32(id::motor_rated_current);
  const float kt = read_f32(id::motor_torque_constant);  // Nm per A rms
  ASSERT_GT(in, 0.0f);
  ASSERT_GT(kt, 0.0f);
  static float load_torque = 0.0f;
  load_torque = 1.5f * in * kt;
  axis->load_sim.add_load_frac = &load_torque;
  std::vector<uint16_t> seen;
  float prev_temp = mm().temp;
  bool rising = true;
  for (int i = 0; i < 200000 && (axis->ctrl.error_word & drv::kCtrlErrTempAlarm) == 0; ++i) {
    cycle();
    for (uint16_t e : fifo_errors()) seen.push_back(e);
    if ((i & 0xFF) == 0) {
      rising = rising && mm().temp >= prev_temp - 1e-3f;
      prev_temp = mm().temp;
    }
  }
  ASSERT_NE(axis->ctrl.error_word & drv::kCtrlErrTempAlarm, 0u);
  EXPECT_TRUE(rising);
  // The load approaches 50 x 2.25 IN² / IN² = 112.5 %.
  EXPECT_GT(mm().load, 100.0f);
  EXPECT_LT(mm().load, 112.5f * 1.05f);
  EXPECT_NEAR(read_f32(id::motor_temp_model_temp), 30.0f + mm().load * 0.8f, 1e-3f);
  for (int i = 0; i < 20; ++i) {
    cycle();
    for (uint16_t e : fifo_errors()) seen.push_back(e);
  }
  ASSERT_TRUE(reported(seen, drv::kWarnMotorModel));
  ASSERT_TRUE(reported(seen, drv::kErrMotorModelStop));
  EXPECT_LT(std::find(seen.begin(), seen.end(), drv::kWarnMotorModel) - seen.begin(),
            std::find(seen.begin(), seen.end(), drv::kErrMotorModelStop) - seen.begin());
  // The stop response: the position controller no longer runs its moves.
  EXPECT_NE(axis->pctrl.state, drv::kPctrlActive);
  // Cooling down without load.
  load_torque = 0.0f;
  for (int i = 0; i < 400000 && mm().temp >= mm().model_clear_temp; ++i) cycle();
  for (int i = 0; i < 32; ++i) cycle();
  EXPECT_LT(mm().temp, mm().model_clear_temp);
  EXPECT_EQ(axis->temp.status & (drv::kTempMotorModelWarn | drv::kTempMotorModelStop), 0u);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrTempAlarm, 0u);
  axis->load_sim.add_load_frac = nullptr;
}

// The cell's moves leave every bit of the status word clear.
TEST_F(TempOverload, TheCellsMovesLeaveEveryBitClear) {
  for (int k = 0; k < 4; ++k) {
    move_to(k % 2 == 0 ? 200000 : 0, 2.0f);
  }
  EXPECT_EQ(axis->temp.status, 0u);
  EXPECT_EQ(axis->ctrl.error_word & (drv::kCtrlErrTempAlarm | drv::kCtrlErrTempSwitchOff), 0u);
  EXPECT_GT(axis->temp.peak_load, 0.0f);
}

}  // namespace

namespace {

// Junction stages: with no current and no switching losses every path
// approaches the heatsink by e = exp(-Tp / (R C)) per period, in both
// structures; the identity code selects the structure.
struct JunctionCase {
  const char* name;
  uint32_t identity;
  uint32_t structure;
};

TEST_F(TempModels, JunctionStagesDecayByTheirThermalTimeConstants) {
  drv::TempModel& t = axis->temp;
  const uint32_t saved = drv::vantor_lst_id;
  const float p = tp();
  auto coef = [&](unsigned i) { return std::bit_cast<float>(axis->power_stage.word[20 + i]); };
  // Stage resistance and capacitance (C = tau / R).
  auto e_of = [&](unsigned r, unsigned tau) {
    const float c = coef(tau) / coef(r);
    return std::exp(-p / (coef(r) * c));
  };
  const JunctionCase cases[] = {{"below 1180000", 1179999, 4}, {"from 1180000", 1180000, 1},
                                {"the cell's stage", 16164005, 1}};
  for (const JunctionCase& c : cases) {
    drv::vantor_lst_id = c.identity;
    drv::temp_junc_pv_init();
    ASSERT_EQ(t.structure, c.structure) << c.name;
    t.ks = t.kd = t.kc = 0.0f;
    for (float& k : t.k) k = 0.0f;
    const float ths = t.heatsink_temp;
    float e = 0.0f;
    if (c.structure == 4) {
      e = e_of(3, 7);
      EXPECT_FLOAT_EQ(t.e4, e) << c.name;
      for (unsigned k = 0; k < 3; ++k) t.ta[k] = t.tb[k] = 150.0f;
    } else {
      EXPECT_FLOAT_EQ(t.e1, e_of(0, 5)) << c.name;
      EXPECT_FLOAT_EQ(t.e2, e_of(1, 6)) << c.name;
      EXPECT_FLOAT_EQ(t.e3, e_of(2, 7)) << c.name;
      // The case stage is the slowest: hold the semiconductor stages at 0
      // above it and let the case decay.
      e = t.e3;
      for (unsigned k = 0; k < 3; ++k) {
        for (float& z : t.z[k]) z = 0.0f;
        t.tcase[k][0] = t.tcase[k][1] = 150.0f;
      }
    }
    for (int n = 1; n <= 30; ++n) {
      drv::temp_cycle_0();
      drv::temp_cycle_2();
      drv::temp_cycle_4();
      drv::temp_cycle_7();
    }
    EXPECT_NEAR(t.junction_temp, ths + (150.0f - ths) * std::pow(e, 30.0f), 1e-3f) << c.name;
  }
  drv::vantor_lst_id = saved;
  drv::temp_junc_pv_init();
}

// Structure 1 in its steady state with constant switching losses only: the
// transistor at T_hs + (R3 + R1) P1, the diode at T_hs + (R3 + R2) P4.
TEST_F(TempModels, JunctionStructure1SettlesAtItsThermalResistances) {
  drv::TempModel& t = axis->temp;
  const uint32_t saved = drv::vantor_lst_id;
  drv::vantor_lst_id = 16164005;
  drv::temp_junc_pv_init();
  auto coef = [&](unsigned i) { return std::bit_cast<float>(axis->power_stage.word[20 + i]); };
  const float k3 = 0.5f, k7 = 0.2f;  // W per positive sample
  for (float& k : t.k) k = 0.0f;
  t.k[2] = k3;
  t.k[6] = k7;
  const uint32_t samples = 64;
  const float ths = t.heatsink_temp;
  for (int n = 0; n < 12000; ++n) {
    for (drv::InverterPhase& ph : axis->ireg.phase) ph.count_pos = samples;
    drv::temp_cycle_0();
    drv::temp_cycle_2();
    drv::temp_cycle_4();
    drv::temp_cycle_7();
  }
  const float p1 = samples * k3, p4 = samples * k7;
  const float tt = ths + (coef(2) + coef(0)) * p1;
  const float td = ths + (coef(2) + coef(1)) * p4;
  // Single precision: the slow case stage settles within 1e-4 of its value.
  EXPECT_NEAR(t.junction_temp, std::max(tt, td), 1e-4f * tt);
  EXPECT_NEAR(read_f32(id::junction_power_loss), 3.0f * (p1 + p4), 1e-3f);
  drv::vantor_lst_id = saved;
  drv::temp_junc_pv_init();
}

// The motor of each encoder interface has its slots: the active motor's
// model runs in its interface's, a motor no longer active keeps its states
// and only decays in its own.
TEST_F(TempModels, EachInterfacesMotorStepsInItsOwnSlots) {
  motor(1, 4.0f, 4.0f, 12.0f, 130.0f, 40.0f, 0.2f, 0.0f);
  ASSERT_EQ(mm().active_itf, 0u);
  mm().x[0] = 50.0f;
  const float e = mm().decay;
  drv::MotorData* const saved = axis->motor.selected;
  axis->motor.selected = &axis->motor.table[1];
  drv::load_motor_init();
  ASSERT_EQ(mm().active_itf, 1u);
  const drv::MotorThermalStates& old = mm().itf[0];
  ASSERT_FLOAT_EQ(old.x[0], 50.0f);
  // Slot 1 decays the motor of interface 1; slot 3 runs the active model.
  drv::temp_cycle_1();
  EXPECT_FLOAT_EQ(old.x[0], 50.0f * e);
  for (drv::InverterPhase& p : axis->ireg.phase) p.sum_sq = 64.0f * 8.0f;
  mm().x[0] = 0.0f;
  drv::temp_cycle_1();
  EXPECT_EQ(mm().x[0], 0.0f);
  drv::temp_cycle_3();
  EXPECT_GT(mm().x[0], 0.0f);
  EXPECT_FLOAT_EQ(old.x[0], 50.0f * e * e);
  axis->motor.selected = saved;
  drv::load_motor_init();
}

// ---- motor mode 4: the thermal network ----

class TempNetwork : public TempModels {
 protected:
  static constexpr float kR1 = 0.5f, kC1 = 4.0f, kR2 = 0.4f, kC2 = 10.0f, kRs = 2.0f;
  void network(uint16_t ref_source, float lin = 0.0f, float quad = 0.0f) {
    drv::parid_put_row_f32(id::motor_thermal_res1, kR1);
    drv::parid_put_row_f32(id::motor_thermal_capacity1, kC1);
    drv::parid_put_row_f32(id::motor_thermal_res2, kR2);
    drv::parid_put_row_f32(id::motor_thermal_capacity2, kC2);
    drv::parid_put_row_f32(id::motor_stator_res, kRs);
    drv::parid_put_row_f32(id::motor_power_loss_linear, lin);
    drv::parid_put_row_f32(id::motor_power_loss_quadratic, quad);
    std::memcpy(drv::parid_var_ptr(id::motor_ref_sensor_parid), &ref_source, 2);
    motor(4, 4.0f, 5.0f, 12.0f, 125.0f, 40.0f, 0.0f, 1800.0f);
  }
  float hot_res() { return (1.0f + (125.0f - 25.0f) * 0.004f) * kRs; }
};

// With a constant current the network settles at
// Tref + Rh (R2 (m_a + m_b + m_c) + R1 max m), the prediction's closed form.
TEST_F(TempNetwork, SettlesAtItsClosedFormAndThePredictionAgrees) {
  network(0);
  ASSERT_EQ(mm().active_mode, 4);
  const float tref = mm().ambient;
  EXPECT_FLOAT_EQ(mm().x_h, tref);
  EXPECT_FLOAT_EQ(mm().hot_res, hot_res());
  const float amp = 3.0f;
  const float m = amp * amp / 2.0f;
  for (int k = 0; k < 60000; ++k) motor_period(amp);
  const float expected = tref + hot_res() * (kR2 * 3.0f * m + kR1 * m);
  EXPECT_NEAR(mm().temp, expected, 1e-2f);
  for (float& f : tm().ms_avg) f = m;
  tm().speed_avg = 0.0f;
  drv::temp_motor_model_pred_fct();
  EXPECT_NEAR(read_f32(id::temp_prediction_motor_temp), expected, 1e-3f);
}

// The reference source by ParID 1210; a reference that is not valid leaves
// the states as they are (the initial step fails) and the housing then keeps
// its own temperature.
TEST_F(TempNetwork, TakesItsReferenceFromTheSourceOf1210) {
  network(1);
  EXPECT_FLOAT_EQ(mm().x_h, tm().heatsink_temp);
  EXPECT_FLOAT_EQ(read_f32(id::motor_temp_model_ref_temp_source1), tm().heatsink_temp);
  axis->enc.speed_enc->temperature = 55.0f;
  network(2);
  EXPECT_FLOAT_EQ(mm().x_h, 55.0f);
  mm().sensor_temp = 61.0f;
  network(3);
  EXPECT_FLOAT_EQ(mm().x_h, 61.0f);
  axis->enc.speed_enc->temperature = drv::kTempNotValid;
  network(2);
  EXPECT_FLOAT_EQ(mm().x_h, 61.0f);
  mm().x[0] = 61.0f;
  for (int k = 0; k < 100; ++k) motor_period(0.0f);
  EXPECT_NEAR(mm().x_h, 61.0f, 1e-3f);
  EXPECT_TRUE(std::isfinite(mm().temp));
  axis->enc.speed_enc->temperature = 40.0f;
}

// The linear speed loss: ParID 1489, or derived from the hot resistance
// and the stall-to-rated currents when it is 0.
TEST_F(TempNetwork, DerivesTheLinearSpeedLossWhenItIsNotGiven) {
  network(0, 0.0f);
  const float kl = hot_res() * 180.0f * (25.0f - 16.0f) * (kR2 + kR1 / 3.0f) / (kR2 * 3000.0f);
  EXPECT_FLOAT_EQ(mm().loss_linear, kl);
  network(0, 0.25f, 0.01f);
  EXPECT_FLOAT_EQ(mm().loss_linear, 0.25f);
  EXPECT_FLOAT_EQ(mm().net_speed_quad, tp() / kC2 * 0.01f);
}

// ---- the temperature prediction ----

class TempPrediction : public TempModels {
 protected:
  void mode(uint32_t v) { ASSERT_EQ(cwrite(id::temp_prediction_mode, drvtest::u32le(v)).error(), 0); }
  // n model periods of the motor model at amplitude `amp`.
  void periods(int n, float amp) {
    for (int k = 0; k < n; ++k) motor_period(amp);
  }
  void pred_cycles(int n) {
    for (int k = 0; k < n; ++k) drv::tpred_cycle(nullptr);
  }
};

TEST_F(TempPrediction, RunsItsFourStatesOncePerObservation) {
  ASSERT_EQ(cwrite(id::inverter_rated_current, f32le(8.0f)).error(), 0);
  motor(1, 4.0f, 4.0f, 12.0f, 130.0f, 40.0f, 0.2f, 0.0f);
  ASSERT_EQ(cwrite(id::heatsink_ambient_temp, f32le(45.0f)).error(), 0);
  mode(1);
  ASSERT_NE(tm().pred_el.function, nullptr);
  const int32_t cycle = static_cast<int32_t>(drv::tc_cycle_time_us);
  ASSERT_EQ(cwrite(id::temp_prediction_observation_period, drvtest::i32le(80 * cycle)).error(), 0);
  // Fewer than ten summed periods: the observation goes on past its period.
  tm().pred_samples = 0;
  for (float& v : tm().ms_pred_sum) v = 0.0f;
  periods(9, 4.0f);
  tm().obs_time = tm().obs_period;
  pred_cycles(1);
  EXPECT_EQ(tm().pred_state, 0);
  periods(1, 4.0f);
  const uint32_t counter = tm().pred_counter;
  pred_cycles(1);
  EXPECT_EQ(tm().pred_state, 1);
  EXPECT_EQ(tm().obs_time, 0);
  pred_cycles(3);
  EXPECT_EQ(tm().pred_state, 0);
  EXPECT_EQ(read_u32(id::temp_prediction_counter), counter + 1);
  EXPECT_EQ(tm().pred_samples, 0u);
  // Amplitude 4 A in three phases: mean square 8 A², Î² = 16 A².
  const float i2 = 16.0f;
  EXPECT_FLOAT_EQ(read_f32(id::temp_prediction_val1), 45.0f);
  EXPECT_NEAR(read_f32(id::temp_prediction_val6), 50.0f * i2 / 64.0f, 1e-4f);
  EXPECT_NEAR(read_f32(id::temp_prediction_val7), 50.0f * i2 / 256.0f, 1e-4f);
  const float load = mm().load_factor * i2;
  EXPECT_NEAR(read_f32(id::temp_prediction_motor_load), load, 1e-3f);
  EXPECT_NEAR(read_f32(id::temp_prediction_motor_temp), 30.0f + load * mm().rise_factor, 1e-3f);
  // Mode 0 takes it out of the list and clears the counter.
  mode(0);
  EXPECT_EQ(tm().pred_el.function, nullptr);
  EXPECT_EQ(read_u32(id::temp_prediction_counter), 0u);
}

// The trigger ParID's rising edge ends the observation before its period.
TEST_F(TempPrediction, ARisingTriggerEndsTheObservation) {
  mode(1);
  ASSERT_EQ(cwrite(id::temp_prediction_trigger_parid, u16le(id::temp_prediction_counter)).error(), 0);
  EXPECT_EQ(read_u32(id::temp_prediction_trigger_parid), id::temp_prediction_counter);
  periods(10, 1.0f);
  tm().obs_time = 0;
  pred_cycles(2);
  EXPECT_EQ(tm().pred_state, 0);
  tm().pred_counter = 7;  // the trigger rises
  pred_cycles(1);
  EXPECT_EQ(tm().pred_state, 1);
  pred_cycles(3);
  EXPECT_EQ(tm().pred_counter, 8u);
  // Staying non-zero is no new edge.
  periods(10, 1.0f);
  pred_cycles(5);
  EXPECT_EQ(tm().pred_state, 0);
  EXPECT_EQ(tm().pred_counter, 8u);
}

TEST_F(TempModels, TheSensorResistanceComesFromTheSourceOf1158) {
  // A table sensor: 100 ohm .. 800 ohm for 0 .. 140 °C.
  const float pts[10] = {100.0f, 800.0f, 0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f, 140.0f};
  for (unsigned i = 0; i < 10; ++i) drv::parid_put_row_f32(static_cast<uint16_t>(id::tempsens_par1 + i), pts[i]);
  drv::temp_motor_init();
  ASSERT_EQ(mm().kind, 1u);
  ASSERT_EQ(read_u32(id::tempsens_parid_res), id::tempsens_res);
  ASSERT_EQ(cwrite(id::tempsens_parid_res, u16le(id::heatsink_ambient_temp)).error(), 0);
  ASSERT_EQ(cwrite(id::heatsink_ambient_temp, f32le(450.0f)).error(), 0);
  EXPECT_NEAR(drv::temp_motor_resi2temp_convert(*mm().res_src), 70.0f, 1e-3f);
  EXPECT_FLOAT_EQ(read_f32(id::tempsens_res_copy), 450.0f);
  // An integer ParID is no resistance source: refused, the source stays.
  EXPECT_NE(cwrite(id::tempsens_parid_res, u16le(id::temp_prediction_counter)).error(), 0);
  EXPECT_EQ(read_u32(id::tempsens_parid_res), id::heatsink_ambient_temp);
  ASSERT_EQ(cwrite(id::heatsink_ambient_temp, f32le(70.0f)).error(), 0);
}

// The encoder temperature against ParID 1209: warning from 0.98, stop from
// the limit, both cleared below 0.95; a value that is not valid is a stop
// of its own.
TEST_F(TempModels, TheEncoderTemperatureWarnsStopsAndClears) {
  struct Case {
    float temp;
    uint16_t flags;
  };
  const uint16_t warn = drv::kSensFlagEncWarn, stop = drv::kSensFlagEncStop;
  const Case cases[] = {{90.0f, 0},     {98.0f, warn},   {100.0f, uint16_t(warn | stop)},
                        {96.0f, uint16_t(warn | stop)}, {94.9f, 0}, {drv::kTempNotValid, drv::kSensFlagEncInvalid},
                        {50.0f, 0}};
  const uint16_t lim = 100;
  std::memcpy(drv::parid_var_ptr(id::motor_enc_limit_temp), &lim, 2);
  for (const Case& c : cases) {
    axis->enc.speed_enc->temperature = c.temp;
    mm().seq_state = drv::kSensEncoder;
    drv::temp_motor_cycle();
    EXPECT_EQ(mm().flags & (warn | stop | drv::kSensFlagEncInvalid), c.flags) << c.temp;
  }
  // The stop reaches the status word and reports with the temperature.
  running();
  axis->enc.speed_enc->temperature = 101.0f;
  mm().seq_state = drv::kSensEncoder;
  mm().next_state = drv::kSensConvert;
  drv::temp_motor_cycle();
  drv::temp_motor_cycle();
  EXPECT_NE(tm().status & drv::kTempMotorSensorStop, 0u);
  drv::temp_cycle_7();
  EXPECT_TRUE(reported(drv::kWarnEncTemp));
  EXPECT_TRUE(reported(drv::kErrEncTempStop));
  const uint16_t none = 0;
  std::memcpy(drv::parid_var_ptr(id::motor_enc_limit_temp), &none, 2);
  axis->enc.speed_enc->temperature = 40.0f;
}

}  // namespace

namespace {

TEST_F(TempModels, ThePredictionsObservationParIds) {
  const int32_t cycle = static_cast<int32_t>(drv::tc_cycle_time_us);
  // 0 is 800000 cycle times; else 80 .. 800000 cycle times.
  ASSERT_EQ(cwrite(id::temp_prediction_observation_period, drvtest::i32le(0)).error(), 0);
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::temp_prediction_observation_period)), 800000 * cycle);
  EXPECT_EQ(cwrite(id::temp_prediction_observation_period, drvtest::i32le(79 * cycle)).error(), 54);
  EXPECT_EQ(cwrite(id::temp_prediction_observation_period, drvtest::i32le(800001 * cycle)).error(), 42);
  ASSERT_EQ(cwrite(id::temp_prediction_observation_period, drvtest::i32le(1000 * cycle)).error(), 0);
  // The observation time is ignored, without an error, until ten periods
  // are summed; then 0 is the observation period.
  axis->temp.pred_samples = 9;
  ASSERT_EQ(cwrite(id::temp_prediction_observation_time, drvtest::i32le(5000)).error(), 0);
  EXPECT_EQ(read_u32(id::temp_prediction_observation_time), 0u);
  axis->temp.pred_samples = 10;
  ASSERT_EQ(cwrite(id::temp_prediction_observation_time, drvtest::i32le(0)).error(), 0);
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::temp_prediction_observation_time)), 1000 * cycle);
  ASSERT_EQ(cwrite(id::temp_prediction_observation_time, drvtest::i32le(5000)).error(), 0);
  EXPECT_EQ(read_u32(id::temp_prediction_observation_time), 5000u);
}

}  // namespace
