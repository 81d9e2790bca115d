// The power stage's temperature and load models: the junction temperature
// from the semiconductor losses, the heatsink temperature, the peak and
// continuous current loads and the power load, the temperature status word
// with its reports and controller error bits, and the models' ParIDs.
#include "drive/control/temp_model.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

namespace id = parid::id;

// Thresholds as fractions of a limit.
constexpr float kWarnShare = 0.95f;
constexpr float kOffShare = 1.15f;
constexpr float kClearShare = 0.9f;
constexpr float kJunctionClearShare = 0.7f;
// The current loads: warning, stop and switch-off levels (%) and the level
// below which all three clear.
struct LoadLevels {
  float clear, warn, stop, off;
};
constexpr LoadLevels kPeakLevels{90.0f, 95.0f, 100.0f, 115.0f};
constexpr LoadLevels kContLevels{112.5f, 118.75f, 125.0f, 143.75f};
constexpr LoadLevels kPowerLevels{90.0f, 95.0f, 100.0f, 115.0f};
constexpr float kLoadMax = 200.0f;  // %
constexpr float kPeakTime = 5.0f;   // s
constexpr float kContTime = 400.0f; // s
constexpr float kHeatsinkAmbientStart = 70.0f;  // °C
constexpr float kMinNominalVolt = 24.0f;        // V
constexpr float kSwitchEnergyRefVolt = 600.0f;  // V
constexpr float kSqrt2Half = 0.70710677f;
constexpr float kJunctionGainFactor = 1.7677669f;
constexpr float kSmall = 1.1920929e-7f;
// The temperature prediction's observation: at least ten model periods,
// and its period in cycle times.
constexpr uint32_t kMinPredSamples = 10;
constexpr int32_t kObsCyclesMin = 80;
constexpr int32_t kObsCyclesMax = 800000;
constexpr uint32_t kObsPeriodStart = 300000000;  // µs
// Current samples per model period: one per sub-cycle, eight sub-cycles per
// drive cycle.
constexpr float kSamplesPerPeriod = 64.0f;

// Power-stage data words (DrvPowerStageData) and the junction-model
// coefficients among them: the last stage's thermal resistance (K/W) and
// time constant (s), the switching energy (Ws at 600 V, per switching and
// per ampere), the forward voltage (V) and the junction limit (°C).
constexpr unsigned kWordHeatsinkLimit = 18;
constexpr unsigned kWordJunction = 20;
constexpr unsigned kJuncR4 = 3;
constexpr unsigned kJuncTau4 = 7;
constexpr unsigned kJuncSwitchEnergy = 4;
constexpr unsigned kJuncForwardVolt = 10;
constexpr unsigned kJuncLimit = 16;
// Power-stage record field of the rated power (W).
constexpr unsigned kFieldRatedPower = 59;

TempModel& tm() { return glax->temp; }
float tp() { return 8.0f * tc_cycle_time; }
float ps_f32(unsigned word) { return std::bit_cast<float>(glax->power_stage.word[word]); }
float junc_coef(unsigned i) { return ps_f32(kWordJunction + i); }

// Warning, stop and switch-off of one model with hysteresis: all three
// bits clear below `clear`; between `clear` and `warn` nothing changes.
void set_levels(uint32_t& status, float v, float clear, float warn, float stop, float off,
                uint32_t warn_bit, uint32_t stop_bit, uint32_t off_bit) {
  if (v < clear) {
    status &= ~(warn_bit | stop_bit | off_bit);
    return;
  }
  if (v > warn) status |= warn_bit;
  if (v > stop) status |= stop_bit;
  if (v > off) status |= off_bit;
}

// ---- junction ----

void temp_junction_limiter_init() {
  TempModel& t = tm();
  // The temperature rise of one period at sqrt2 x peak current through one
  // semiconductor, the conduction and the switching losses.
  const float i = std::sqrt(2.0f) * t.peak_current;
  const float fs = glax->ireg.switch_freq;
  const float u = glax->udc.switch_on_thr;
  const float loss = i * junc_coef(kJuncForwardVolt) +
                     junc_coef(kJuncSwitchEnergy) * (1.0f + i * u / kSwitchEnergyRefVolt) * fs;
  t.junction_rise_per_period = t.r4 * (1.0f - t.e4) * loss;
}

}  // namespace

void temp_junc_pv_init() {
  TempModel& t = tm();
  const float p = tp();
  const float tau = junc_coef(kJuncTau4);
  t.r4 = junc_coef(kJuncR4);
  t.e4 = tau > kSmall ? std::exp(-p / tau) : 0.0f;
  // Switching events per current sample.
  const float f_ratio = glax->ireg.switch_freq * tc_cycle_time / 8.0f;
  // The weighted sums carry the PWM compare values in counts of the period.
  const float m = static_cast<float>(glax->ireg.pwm.period);
  t.kc = m > 0.0f ? junc_coef(kJuncForwardVolt) / (kSamplesPerPeriod * m) : 0.0f;
  t.ks = junc_coef(kJuncSwitchEnergy) * f_ratio / (p * kSwitchEnergyRefVolt);
  t.kd = t.ks;
  temp_junction_limiter_init();
}

namespace {

void temp_junc_init() {
  TempModel& t = tm();
  t.junction_gain = t.junction_limit > kSmall ? t.peak_current * kJunctionGainFactor / t.junction_limit : 0.0f;
  temp_junc_pv_init();
}

// One phase: the two semiconductor paths' losses and temperatures.
void junction_phase(unsigned k) {
  TempModel& t = tm();
  InverterPhase& p = glax->ireg.phase[k];
  const float udc = udc_voltage();
  const float ks = t.ks * udc;
  const float kd = t.kd * udc;
  const float pa = std::max(0.0f, static_cast<float>(p.count_pos) * ks +
                                      t.kc * std::fabs(p.sum_pos_b - p.sum_pos_a) + kd * p.sum_pos);
  const float pb = std::max(0.0f, 2.0f * t.kc * p.sum_neg_a + static_cast<float>(p.count_neg) * ks +
                                      kd * p.sum_neg);
  const float g = 1.0f - t.e4;
  t.ta[k] = t.r4 * g * pa + t.e4 * t.ta[k] + g * t.heatsink_temp;
  t.tb[k] = t.r4 * g * pb + t.e4 * t.tb[k] + g * t.heatsink_temp;
  p.count_pos = p.count_neg = 0;
  p.sum_pos = p.sum_neg = p.sum_pos_a = p.sum_pos_b = p.sum_neg_a = p.sum_neg_b = 0.0f;
  t.loss_acc += pa + pb;
}

void temp_junc_cycle0() {
  TempModel& t = tm();
  t.junction_loss = t.loss_acc;
  t.loss_acc = 0.0f;
}
void temp_junc_cycle1() { junction_phase(0); }
void temp_junc_cycle2() { junction_phase(1); }

// ---- loads ----

void load_current_init() {
  TempModel& t = tm();
  const float p = tp();
  const float ir = t.rated_current;
  t.peak_factor = ir > kSmall ? 50.0f / (4.0f * ir * ir) * p / kPeakTime : 0.0f;
  t.cont_factor = ir > kSmall ? 50.0f / (ir * ir) * p / kContTime : 0.0f;
  t.peak_load = t.cont_load = 0.0f;
}

void load_power_init() {
  TempModel& t = tm();
  const float nominal = std::max(glax->udc.nominal, kMinNominalVolt);
  const float ref = static_cast<float>(dcd.field[kFieldRatedPower]);
  const float k = t.rated_power > kSmall ? 100.0f * ref / (nominal * t.rated_power) : 0.0f;
  t.power_factor = k * (tp() / kContTime) / 8.0f;
  t.power_load = 0.0f;
}

void current_loads() {
  TempModel& t = tm();
  const float i2 = t.motor.i2;
  const float p = tp();
  t.peak_load = (1.0f - p / kPeakTime) * t.peak_load + t.peak_factor * i2;
  t.peak_load_max = std::max(t.peak_load_max, t.peak_load);
  set_levels(t.status, t.peak_load, kPeakLevels.clear, kPeakLevels.warn, kPeakLevels.stop, kPeakLevels.off,
             kTempPeakWarn, kTempPeakStop, kTempPeakOff);
  t.cont_load = (1.0f - p / kContTime) * t.cont_load + t.cont_factor * i2;
  t.cont_load_max = std::max(t.cont_load_max, t.cont_load);
  set_levels(t.status, t.cont_load, kContLevels.clear, kContLevels.warn, kContLevels.stop, kContLevels.off,
             kTempContWarn, kTempContStop, kTempContOff);
  const float sum = std::fabs(glax->ctrl.output_power_sum);
  glax->ctrl.output_power_sum = 0.0f;
  t.power_load = (1.0f - p / kContTime) * t.power_load + sum * t.power_factor;
  t.power_load_max = std::max(t.power_load_max, t.power_load);
  set_levels(t.status, t.power_load, kPowerLevels.clear, kPowerLevels.warn, kPowerLevels.stop, kPowerLevels.off,
             kTempPowerWarn, kTempPowerStop, kTempPowerOff);
}

// ---- reports ----

void report(uint16_t number, const void* info) { pmod_write_error_fifo(number, info); }
void report_f(uint16_t number, float info) { report(number, &info); }

void temp_reports() {
  TempModel& t = tm();
  t.new_bits = t.status & ~t.prev_status;
  t.prev_status = t.status;
  const uint32_t n = t.new_bits;
  if (n != 0) {
    if ((n & kTempBleederWarn) != 0) report_f(kWarnBleeder, bleeder_temp());
    if ((n & kTempBleederStop) != 0) report_f(kErrBleederStop, bleeder_temp());
    if ((n & kTempHeatsinkAbove) != 0) report_f(kWarnHeatsinkSensor, t.heatsink_temp);
    if (glax->ctrl.state > kCtrlStateError) {
      if ((n & kTempHeatsinkWarn) != 0) report_f(kWarnHeatsink, t.heatsink_temp);
      if ((n & kTempJunctionWarn) != 0) report_f(kWarnJunction, t.junction_temp);
      if ((n & kTempMotorSensorWarn) != 0) temp_motor_info();
      if ((n & kTempMotorModelWarn) != 0) report_f(kWarnMotorModel, t.motor.temp);
      if ((n & kTempContWarn) != 0) report_f(kWarnCont, t.cont_load);
      if ((n & kTempPeakWarn) != 0) report_f(kWarnPeak, t.peak_load);
      if ((n & kTempPowerWarn) != 0) report_f(kWarnPower, 0.0f);
    }
  }
  if ((t.status & kTempStopMask) != 0) {
    if ((n & kTempStopMask) != 0) ctrl_error_set(kCtrlErrTempAlarm);
  } else if ((glax->ctrl.error_word & kCtrlErrTempAlarm) != 0) {
    ctrl_error_clr(kCtrlErrTempAlarm);
  }
  if ((n & kTempSwitchOffMask) != 0) {
    ctrl_error_set(kCtrlErrTempSwitchOff);
  } else if ((glax->ctrl.error_word & kCtrlErrTempSwitchOff) != 0) {
    ctrl_error_clr(kCtrlErrTempSwitchOff);
  }
}

void temp_junc_cycle3() {
  TempModel& t = tm();
  junction_phase(2);
  float tj = t.ta[0];
  for (unsigned k = 0; k < 3; ++k) tj = std::max({tj, t.ta[k], t.tb[k]});
  t.junction_temp = tj;
  CtrlRecord& c = glax->ctrl;
  if ((t.status & kTempJunctionStop) != 0 || c.active_mode == kCtrlModeDcBraking)
    t.junction_current_limit = std::max((t.junction_limit - tj) * t.junction_gain, 0.0f);
  else
    t.junction_current_limit = c.max_current;
  t.junction_current_limit_neg = -t.junction_current_limit;
  t.junction_max = std::max(t.junction_max, tj);
  t.junction_rise_max = std::max(t.junction_rise_max, tj - t.heatsink_temp);
  const float lim = t.junction_limit;
  // A power stage without junction data has no junction limit to watch.
  if (!(lim > 0.0f)) return;
  set_levels(t.status, tj, kJunctionClearShare * lim, kWarnShare * lim, lim, kOffShare * lim, kTempJunctionWarn,
             kTempJunctionStop, kTempJunctionOff);
}

void temp_heatsink() {
  TempModel& t = tm();
  // The simulated power stage has no heatsink sensor: its temperature is
  // the ambient ParID 669 in and out of complete simulation.
  t.heatsink_temp = t.heatsink_ambient;
  t.status &= ~(kTempHeatsinkAbove | kTempHeatsinkBelow);
  t.heatsink_max = std::max(t.heatsink_max, t.heatsink_temp);
  const float lim = t.heatsink_limit;
  set_levels(t.status, t.heatsink_temp, kClearShare * lim, kWarnShare * lim, lim, kOffShare * lim,
             kTempHeatsinkWarn, kTempHeatsinkStop, kTempHeatsinkOff);
}

void stage_7_15() {
  temp_bleeder_cycle();
  temp_junc_cycle3();
  current_loads();
  temp_reports();
}

// ---- ParID handlers ----

// 0 when `v` is exactly the power stage's value `expected`, else the float
// range error. A power stage without that value (0) accepts any positive
// value: there is nothing to compare with.
uint16_t check_exact(float v, float expected) {
  if (!(expected > 0.0f)) return check_range_fl(v, kSmall, FLT_MAX);
  return check_range_fl(v, expected, expected);
}

void wr_rated_power(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_exact(v, static_cast<float>(dcd.field[kFieldRatedPower])) != 0) return;
  tm().rated_power = v;
  load_power_init();
}

void wr_rated_current(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_exact(v, eprom_field_f32(dcd, kFieldRatedCurrent)) != 0) return;
  tm().rated_current = v;
  load_current_init();
  ctrl_motor_init();
}

void wr_peak_current(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_exact(v, eprom_field_f32(dcd, kFieldPeakCurrent) * kSqrt2Half) != 0) return;
  tm().peak_current = v;
  ctrl_motor_init();
  temp_junc_init();
}

template <float TempModel::*Field>
void wr_load(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kLoadMax) != 0) return;
  tm().*Field = v;
}

// Maxima: any valid float.
template <float TempModel::*Field>
void wr_stored(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  tm().*Field = v;
}

void wr_heatsink_limit(ParIdWrRec* rec) {
  float v = rec_f32(rec);
  const float ps = ps_f32(kWordHeatsinkLimit);
  if (v == 0.0f) v = ps;
  if (check_exact(v, ps) != 0) return;
  tm().heatsink_limit = v;
}

void wr_junction_limit(ParIdWrRec* rec) {
  float v = rec_f32(rec);
  const float ps = junc_coef(kJuncLimit);
  if (v == 0.0f) v = ps;
  if (check_exact(v, ps) != 0) return;
  tm().junction_limit = v;
  temp_junc_init();
}

void wr_heatsink_ambient(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  tm().heatsink_ambient = v;
}

// The observation time: ignored until ten model periods are summed; 0
// makes the observation time the period (a prediction at the next cycle).
void wr_obs_time(ParIdWrRec* rec) {
  TempModel& t = tm();
  if (t.pred_samples < kMinPredSamples) return;
  const int32_t v = static_cast<int32_t>(rec_u32(rec));
  t.obs_time = v == 0 ? t.obs_period : v;
}

// The observation period (µs): 0 is 800000 cycle times, else 80 to 800000
// cycle times.
void wr_obs_period(ParIdWrRec* rec) {
  const int32_t v = static_cast<int32_t>(rec_u32(rec));
  const int32_t cycle = static_cast<int32_t>(tc_cycle_time_us);
  const int32_t longest = kObsCyclesMax * cycle;
  if (v == 0) {
    tm().obs_period = longest;
    return;
  }
  if (check_range_i4(v, kObsCyclesMin * cycle, longest) != 0) return;
  tm().obs_period = v;
}

void wr_pred_counter(ParIdWrRec* rec) { tm().pred_counter = rec_u32(rec); }

#define AX(member) offsetof(DrvAxisRecord, temp.member)
const ParIdBinding kBindings[] = {
    {id::inverter_rated_power, AX(rated_power), &wr_rated_power},
    {id::inverter_rated_current, AX(rated_current), &wr_rated_current},
    {id::inverter_peak_current, AX(peak_current), &wr_peak_current},
    {id::junction_power_loss, AX(junction_loss), nullptr},
    {id::temp_status_word, AX(status), nullptr},
    {id::inverter_cont_current_load, AX(cont_load), &wr_load<&TempModel::cont_load>},
    {id::inverter_max_cont_current_load, AX(cont_load_max), &wr_stored<&TempModel::cont_load_max>},
    {id::inverter_peak_current_load, AX(peak_load), &wr_load<&TempModel::peak_load>},
    {id::heatsink_temp, AX(heatsink_temp), nullptr},
    {id::junction_temp, AX(junction_temp), nullptr},
    {id::heatsink_max_temp, AX(heatsink_max), &wr_stored<&TempModel::heatsink_max>},
    {id::junction_max_temp, AX(junction_max), &wr_stored<&TempModel::junction_max>},
    {id::inverter_max_peak_current_load, AX(peak_load_max), &wr_stored<&TempModel::peak_load_max>},
    {id::heatsink_ambient_temp, AX(heatsink_ambient), &wr_heatsink_ambient},
    {id::inverter_power_load, AX(power_load), &wr_load<&TempModel::power_load>},
    {id::inverter_max_power_load, AX(power_load_max), &wr_stored<&TempModel::power_load_max>},
    {id::heatsink_limit_temp, AX(heatsink_limit), &wr_heatsink_limit},
    {id::junction_limit_temp, AX(junction_limit), &wr_junction_limit},
    {id::junction_temp_rise_per_period, AX(junction_rise_per_period), nullptr},
    {id::temp_prediction_observation_time, AX(obs_time), &wr_obs_time},
    {id::temp_prediction_observation_period, AX(obs_period), &wr_obs_period},
    {id::temp_prediction_counter, AX(pred_counter), &wr_pred_counter},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> temp_bindings() { return kBindings; }

float temp_junction_current_limit() { return tm().junction_current_limit; }

void init_temp_ax_first() {
  TempModel& t = tm();
  t.heatsink_limit = ps_f32(kWordHeatsinkLimit);
  t.heatsink_ambient = kHeatsinkAmbientStart;
  t.heatsink_temp = t.heatsink_ambient;
  t.rated_current = eprom_field_f32(dcd, kFieldRatedCurrent);
  t.peak_current = eprom_field_f32(dcd, kFieldPeakCurrent) * kSqrt2Half;
  t.junction_limit = junc_coef(kJuncLimit);
  for (unsigned k = 0; k < 3; ++k) t.ta[k] = t.tb[k] = t.heatsink_temp;
  temp_junc_init();
  t.junction_current_limit = glax->ctrl.max_current;
  t.junction_current_limit_neg = -t.junction_current_limit;
  load_current_init();
  t.rated_power = static_cast<float>(dcd.field[kFieldRatedPower]);
  load_power_init();
  temp_motor_init();
  load_motor_init();
  t.obs_period = static_cast<int32_t>(kObsPeriodStart);
}

void temp_inv_load_udc_init() { load_power_init(); }

void temp_alarm_info() {
  const TempModel& t = tm();
  const uint32_t s = t.status;
  if ((s & kTempHeatsinkBelow) != 0) report_f(kErrHeatsinkSensor, t.heatsink_temp);
  if ((s & kTempHeatsinkStop) != 0) report_f(kErrHeatsinkStop, t.heatsink_limit);
  if ((s & kTempJunctionStop) != 0) report_f(kErrJunctionStop, t.junction_limit);
  if ((s & kTempMotorNotConnected) != 0) report_f(kErrMotorSensorOpen, t.motor.sensor_temp);
  if ((s & kTempMotorShort) != 0) report_f(kErrMotorSensorShort, t.motor.sensor_temp);
  if ((s & kTempMotorSensorStop) != 0) temp_motor_alarm_info();
  if ((s & kTempMotorModelStop) != 0) report_f(kErrMotorModelStop, 100.0f);
  if ((s & kTempContStop) != 0) report_f(kErrContStop, kContLevels.stop);
  if ((s & kTempPeakStop) != 0) report_f(kErrPeakStop, kPeakLevels.stop);
  if ((s & kTempPowerStop) != 0) report_f(kErrPowerStop, kPowerLevels.stop);
}

void temp_gau_info() {
  const TempModel& t = tm();
  const uint32_t n = t.new_bits;
  if ((n & kTempHeatsinkOff) != 0) report_f(kErrHeatsinkOff, kOffShare * t.heatsink_limit);
  if ((n & kTempBleederOff) != 0) report_f(kErrBleederOff, bleeder_off_temp());
  if ((n & kTempJunctionOff) != 0) report_f(kErrJunctionOff, kOffShare * t.junction_limit);
  if ((n & kTempMotorSensorOff) != 0) temp_motor_gau_info();
  if ((n & kTempMotorModelOff) != 0) report_f(kErrMotorModelOff, 115.0f);
  if ((n & kTempContOff) != 0) report_f(kErrContOff, kContLevels.off);
  if ((n & kTempPeakOff) != 0) report_f(kErrPeakOff, kPeakLevels.off);
  if ((n & kTempPowerOff) != 0) report_f(kErrPowerOff, kPowerLevels.off);
}

void temp_cycle_0() { temp_junc_cycle0(); }
void temp_cycle_1() { load_motor_model_cycle(); }
void temp_cycle_2() { temp_junc_cycle1(); }
void temp_cycle_3() { temp_heatsink(); }
void temp_cycle_4() { temp_junc_cycle2(); }
void temp_cycle_5() {}
void temp_cycle_6() { temp_motor_cycle(); }
void temp_cycle_7() { stage_7_15(); }
void temp_cycle_8() { temp_junc_cycle0(); }
void temp_cycle_9() { load_motor_model_cycle(); }
void temp_cycle_10() { temp_junc_cycle1(); }
void temp_cycle_11() {}
void temp_cycle_12() { temp_junc_cycle2(); }
void temp_cycle_13() {}
void temp_cycle_14() {}
void temp_cycle_15() { stage_7_15(); }

}  // namespace drv
