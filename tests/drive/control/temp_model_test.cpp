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
                                           f32le(100.0f), 52}),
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

// Junction stage: with no current and no switching losses every path
// approaches the heatsink by e = exp(-Tp / (R C)) per period.
TEST_F(TempModels, TheJunctionStageDecaysByItsThermalTimeConstant) {
  drv::TempModel& t = axis->temp;
  ASSERT_GT(t.e4, 0.0f);
  const float tau = std::bit_cast<float>(axis->power_stage.word[20 + 7]);
  EXPECT_FLOAT_EQ(t.e4, std::exp(-8.0f * drv::tc_cycle_time / tau));
  t.ks = t.kd = t.kc = 0.0f;
  for (unsigned k = 0; k < 3; ++k) t.ta[k] = t.tb[k] = 150.0f;
  const float ths = t.heatsink_temp;
  for (int n = 1; n <= 30; ++n) {
    drv::temp_cycle_2();
    drv::temp_cycle_4();
    drv::temp_cycle_7();
  }
  EXPECT_NEAR(t.junction_temp, ths + (150.0f - ths) * std::pow(t.e4, 30.0f), 1e-3f);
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
