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
// The same coefficients as structure 1 reads them: the transistor stage
// (R1, tau1), the diode stage (R2, tau2) and the case stage (R3, tau3) with
// C = tau/R, the threshold voltages and slope resistances of transistor and
// diode, and the switching energy (coefficient 4) for both semiconductors,
// per switching and per ampere at 600 V. The simulated stages have no
// direct resistances (R' = 0).
constexpr unsigned kJuncR1 = 0;
constexpr unsigned kJuncR2 = 1;
constexpr unsigned kJuncR3 = 2;
constexpr unsigned kJuncTau1 = 5;
constexpr unsigned kJuncTau2 = 6;
constexpr unsigned kJuncTau3 = 7;
constexpr unsigned kJuncU0t = 10;
constexpr unsigned kJuncU0d = 11;
constexpr unsigned kJuncRt = 13;
constexpr unsigned kJuncRd = 14;
// Power stages from this identity code up use structure 1.
constexpr uint32_t kStruct1Identity = 1180000;
// The rise per period of a structure without a rise estimate (ParID 1550).
constexpr float kNoRiseEstimate = 1000.0f;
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

// The temperature rise of one period at sqrt2 x peak current through one
// semiconductor: threshold voltage u0, slope resistance r, switching energy
// e per switching and per ampere at 600 V, thermal capacitance c, direct
// resistance rd.
float rise_per_period(float c, float rd, float r, float u0, float e) {
  TempModel& t = tm();
  const float i = std::sqrt(2.0f) * t.peak_current;
  const float fs = glax->ireg.switch_freq;
  const float u = glax->udc.switch_on_thr;
  const float loss = i * i * r + i * u0 + (e + u / kSwitchEnergyRefVolt * e * i) * fs;
  return (c > kSmall ? tp() / c : 0.0f) * loss + rd * loss;
}

void temp_junction_limiter_init() {
  TempModel& t = tm();
  if (t.structure == 1) {
    const float e = junc_coef(kJuncSwitchEnergy);
    const float r1 = junc_coef(kJuncR1);
    const float r2 = junc_coef(kJuncR2);
    const float c1 = r1 > kSmall ? junc_coef(kJuncTau1) / r1 : 0.0f;
    const float c2 = r2 > kSmall ? junc_coef(kJuncTau2) / r2 : 0.0f;
    t.junction_rise_per_period =
        std::max(rise_per_period(c1, t.r1d, junc_coef(kJuncRt), junc_coef(kJuncU0t), e),
                 rise_per_period(c2, t.r2d, junc_coef(kJuncRd), junc_coef(kJuncU0d), e));
  } else if (t.structure == 4) {
    // The single stage: Cth = tau4 / R4.
    const float r4 = t.r4;
    const float c4 = r4 > kSmall ? junc_coef(kJuncTau4) / r4 : 0.0f;
    t.junction_rise_per_period = rise_per_period(c4, 0.0f, 0.0f, junc_coef(kJuncForwardVolt),
                                                 junc_coef(kJuncSwitchEnergy));
  } else {
    t.junction_rise_per_period = kNoRiseEstimate;
  }
}

// exp(-Tp / tau), 0 for a stage without a time constant.
float stage_decay(float tau) { return tau > kSmall ? std::exp(-tp() / tau) : 0.0f; }

}  // namespace

void temp_junc_pv_init() {
  TempModel& t = tm();
  const float p = tp();
  t.structure = vantor_lst_id >= kStruct1Identity ? 1 : 4;
  const float tau = junc_coef(kJuncTau4);
  t.r4 = junc_coef(kJuncR4);
  t.e4 = stage_decay(tau);
  // Switching events per current sample.
  const float f_ratio = glax->ireg.switch_freq * tc_cycle_time / 8.0f;
  // The weighted sums carry the PWM compare values in counts of the period.
  const float m = static_cast<float>(glax->ireg.pwm.period);
  const float nm = kSamplesPerPeriod * m;
  t.kc = m > 0.0f ? junc_coef(kJuncForwardVolt) / nm : 0.0f;
  t.ks = junc_coef(kJuncSwitchEnergy) * f_ratio / (p * kSwitchEnergyRefVolt);
  t.kd = t.ks;
  // Structure 1: K1..K4 for the transistor, K5..K8 for the diode.
  const float e = junc_coef(kJuncSwitchEnergy);
  const float u0[2] = {junc_coef(kJuncU0t), junc_coef(kJuncU0d)};
  const float r[2] = {junc_coef(kJuncRt), junc_coef(kJuncRd)};
  for (unsigned s = 0; s < 2; ++s) {
    float* k = &t.k[4 * s];
    k[0] = m > 0.0f ? u0[s] / nm : 0.0f;
    k[1] = m > 0.0f ? r[s] / (kSamplesPerPeriod * nm) : 0.0f;
    k[2] = e * f_ratio / p;
    k[3] = e * f_ratio / (p * kSwitchEnergyRefVolt);
  }
  const float r1 = junc_coef(kJuncR1);
  const float r2 = junc_coef(kJuncR2);
  const float r3 = junc_coef(kJuncR3);
  t.e1 = stage_decay(junc_coef(kJuncTau1));
  t.e2 = stage_decay(junc_coef(kJuncTau2));
  t.e3 = stage_decay(junc_coef(kJuncTau3));
  // Without direct resistances the stages take R + R' = R.
  t.r1d = t.r2d = 0.0f;
  t.g1 = (1.0f - t.e1) * r1;
  t.g2 = (1.0f - t.e2) * r2;
  t.r3g = r3 * (1.0f - t.e3);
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

// Structure 1: the four semiconductor losses of one phase.
void losses_struct1(unsigned k) {
  TempModel& t = tm();
  InverterPhase& p = glax->ireg.phase[k];
  const float udc = udc_voltage();
  const float* c = t.k;
  const float cp = static_cast<float>(p.count_pos);
  const float cn = static_cast<float>(p.count_neg);
  const float a21 = std::fabs(p.sum_pos_b - p.sum_pos_a);
  const float b21 = std::fabs(p.sum_neg_b - p.sum_neg_a);
  float* l = t.loss[k];
  l[0] = cp * c[2] + (c[0] + p.sum_pos * c[1]) * a21 + p.sum_pos * c[3] * udc;
  l[1] = 2.0f * (c[0] + p.sum_neg * c[1]) * p.sum_neg_a + cn * c[2] + p.sum_neg * c[3] * udc;
  l[2] = cn * c[6] + (c[4] + p.sum_neg * c[5]) * b21 + p.sum_neg * c[7] * udc;
  l[3] = 2.0f * (c[4] + p.sum_pos * c[5]) * p.sum_pos_a + cp * c[6] + p.sum_pos * c[7] * udc;
  for (unsigned i = 0; i < 4; ++i) l[i] = std::max(l[i], 0.0f);
  p.count_pos = p.count_neg = 0;
  p.sum_pos = p.sum_neg = p.sum_pos_a = p.sum_pos_b = p.sum_neg_a = p.sum_neg_b = 0.0f;
}

// Structure 1: the case temperatures of the two half-bridge sides (the
// heatsink without case data) and the junction power loss.
void case_struct1() {
  TempModel& t = tm();
  const float ths = t.heatsink_temp;
  const float g = 1.0f - t.e3;
  float sum = 0.0f;
  for (unsigned k = 0; k < 3; ++k) {
    const float* l = t.loss[k];
    if (t.r3g > 0.0f) {
      t.tcase[k][0] = t.e3 * t.tcase[k][0] + t.r3g * (l[0] + l[2]) + g * ths;
      t.tcase[k][1] = t.e3 * t.tcase[k][1] + t.r3g * (l[1] + l[3]) + g * ths;
    } else {
      t.tcase[k][0] = t.tcase[k][1] = ths;
    }
    sum += l[0] + l[1] + l[2] + l[3];
  }
  t.junction_loss = sum;
}

// Structure 1: the stage states and the junction temperature, the largest
// of the twelve semiconductors.
void junction_struct1() {
  TempModel& t = tm();
  float tj = -FLT_MAX;
  for (unsigned k = 0; k < 3; ++k) {
    const float* l = t.loss[k];
    float* z = t.z[k];
    z[0] = t.e1 * z[0] + t.g1 * l[0];
    z[1] = t.e1 * z[1] + t.g1 * l[1];
    z[2] = t.e2 * z[2] + t.g2 * l[2];
    z[3] = t.e2 * z[3] + t.g2 * l[3];
    tj = std::max({tj, z[0] + t.r1d * l[0] + t.tcase[k][0], z[1] + t.r1d * l[1] + t.tcase[k][1],
                   z[2] + t.r2d * l[2] + t.tcase[k][0], z[3] + t.r2d * l[3] + t.tcase[k][1]});
  }
  t.junction_temp = tj;
}

void temp_junc_cycle0() {
  TempModel& t = tm();
  if (t.structure == 1) {
    losses_struct1(0);
    losses_struct1(1);
    return;
  }
  t.junction_loss = t.loss_acc;
  t.loss_acc = 0.0f;
}
void temp_junc_cycle1() {
  if (tm().structure == 1) {
    losses_struct1(2);
    case_struct1();
    return;
  }
  junction_phase(0);
}
void temp_junc_cycle2() {
  if (tm().structure == 1) {
    junction_struct1();
    return;
  }
  junction_phase(1);
}

// ---- loads ----

void load_current_init() {
  TempModel& t = tm();
  const float p = tp();
  const float ir = t.rated_current;
  t.peak_factor = ir > kSmall ? 50.0f / (4.0f * ir * ir) * p / kPeakTime : 0.0f;
  t.cont_factor = ir > kSmall ? 50.0f / (ir * ir) * p / kContTime : 0.0f;
  t.peak_load = t.cont_load = 0.0f;
}

// The power load per watt (%/W).
float power_k() {
  const TempModel& t = tm();
  const float nominal = std::max(glax->udc.nominal, kMinNominalVolt);
  const float ref = static_cast<float>(dcd.field[kFieldRatedPower]);
  return t.rated_power > kSmall ? 100.0f * ref / (nominal * t.rated_power) : 0.0f;
}

void load_power_init() {
  TempModel& t = tm();
  const float k = power_k();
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
  t.power_pred_sum += sum / 8.0f;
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
  if (t.structure != 1) {
    junction_phase(2);
    float tj = t.ta[0];
    for (unsigned k = 0; k < 3; ++k) tj = std::max({tj, t.ta[k], t.tb[k]});
    t.junction_temp = tj;
  }
  const float tj = t.junction_temp;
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
  t.loss_pred_sum += t.junction_loss;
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
  tm().bleeder_pred_sum += bleeder_period_power();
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

void clear_pred_sums() {
  TempModel& t = tm();
  t.pred_samples = 0;
  for (float& v : t.ms_pred_sum) v = 0.0f;
  t.motor.speed_pred_sum = t.power_pred_sum = t.loss_pred_sum = t.bleeder_pred_sum = 0.0f;
}

// The prediction's mode: 0 takes it out of the cyclic list, 1 starts an
// observation (once; a second 1 leaves the running one as it is).
void wr_pred_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v & 0xFFu, 0, 1) != 0) return;
  TempModel& t = tm();
  t.pred_mode = v;
  if ((v & 0xFFu) == 0) {
    delete_cycsysfct(&t.pred_el);
    t.pred_counter = 0;
    return;
  }
  if (t.pred_el.function != nullptr) return;
  t.obs_time = 0;
  t.pred_state = 0;
  clear_pred_sums();
  enter_cycsysfct(&t.pred_el, &tpred_cycle, nullptr);
}

// The trigger: a readable integer ParID whose rising edge (from 0) ends an
// observation early.
void wr_pred_trigger(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  TempModel& t = tm();
  I4Source src = t.trigger;
  if (get_i4_ptr_rd(&src, v) != 0) return;
  t.trigger = src;
  t.trigger_parid = v;
  t.trigger_prev = src.value();
}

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
    {id::temp_prediction_mode, AX(pred_mode), &wr_pred_mode},
    {id::temp_prediction_trigger_parid, AX(trigger_parid), &wr_pred_trigger},
    {id::temp_prediction_val1, AX(pred_heatsink), nullptr},
    {id::temp_prediction_val2, AX(pred_junction), nullptr},
    {id::temp_prediction_motor_load, AX(pred_motor_load), nullptr},
    {id::temp_prediction_motor_temp, AX(pred_motor_temp), nullptr},
    {id::temp_prediction_val6, AX(pred_cont_load), nullptr},
    {id::temp_prediction_val7, AX(pred_peak_load), nullptr},
    {id::temp_prediction_val8, AX(pred_power_load), nullptr},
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
  for (unsigned k = 0; k < 3; ++k) {
    t.ta[k] = t.tb[k] = t.heatsink_temp;
    t.tcase[k][0] = t.tcase[k][1] = t.heatsink_temp;
  }
  t.junction_temp = t.heatsink_temp;
  temp_junc_init();
  t.junction_current_limit = glax->ctrl.max_current;
  t.junction_current_limit_neg = -t.junction_current_limit;
  load_current_init();
  t.rated_power = static_cast<float>(dcd.field[kFieldRatedPower]);
  load_power_init();
  temp_motor_init();
  load_motor_init();
  t.obs_period = static_cast<int32_t>(kObsPeriodStart);
  t.trigger_parid = id::temp_prediction_observation_time;
  t.trigger = kI4SourceZero;
  t.trigger_prev = 0;
}

void tpred_cycle(void*) {
  TempModel& t = tm();
  t.obs_time += static_cast<int32_t>(tc_cycle_time_us);
  const int32_t trig = t.trigger.value();
  const bool edge = trig != 0 && t.trigger_prev == 0;
  t.trigger_prev = trig;
  switch (t.pred_state) {
    case 0:
      if (t.pred_samples >= kMinPredSamples && (t.obs_time >= t.obs_period || edge)) {
        t.obs_time = 0;
        t.pred_state = 1;
      }
      break;
    case 1: {
      const float inv = 1.0f / static_cast<float>(t.pred_samples);
      for (unsigned k = 0; k < 3; ++k) t.ms_avg[k] = t.ms_pred_sum[k] * inv;
      t.speed_avg = t.motor.speed_pred_sum * inv;
      t.power_avg = t.power_pred_sum * inv;
      t.loss_avg = t.loss_pred_sum * inv;
      t.bleeder_avg = t.bleeder_pred_sum * inv;
      clear_pred_sums();
      t.pred_state = 2;
      break;
    }
    case 2: {
      const float amb = t.heatsink_ambient;
      t.pred_heatsink = amb;
      t.pred_junction = amb + t.junction_rise_max;
      t.junction_rise_max = 0.0f;
      const float i2 = 2.0f / 3.0f * (t.ms_avg[0] + t.ms_avg[1] + t.ms_avg[2]);
      const float ir2 = t.rated_current * t.rated_current;
      t.pred_peak_load = ir2 > kSmall ? 50.0f * i2 / (4.0f * ir2) : 0.0f;
      t.pred_cont_load = ir2 > kSmall ? 50.0f * i2 / ir2 : 0.0f;
      bleeder_predict(amb, t.bleeder_avg);
      t.pred_power_load = power_k() * t.power_avg;
      t.pred_state = 3;
      break;
    }
    default:
      temp_motor_model_pred_fct();
      ++t.pred_counter;
      t.pred_state = 0;
      break;
  }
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
void temp_cycle_1() { load_motor_model_cycle(0); }
void temp_cycle_2() { temp_junc_cycle1(); }
void temp_cycle_3() {
  load_motor_model_cycle(1);
  temp_heatsink();
}
void temp_cycle_4() { temp_junc_cycle2(); }
void temp_cycle_5() { load_motor_model_cycle(2); }
void temp_cycle_6() { temp_motor_cycle(); }
void temp_cycle_7() { stage_7_15(); }
void temp_cycle_8() { temp_junc_cycle0(); }
void temp_cycle_9() { load_motor_model_cycle(0); }
void temp_cycle_10() { temp_junc_cycle1(); }
void temp_cycle_11() { load_motor_model_cycle(1); }
void temp_cycle_12() { temp_junc_cycle2(); }
void temp_cycle_13() { load_motor_model_cycle(2); }
void temp_cycle_14() {}
void temp_cycle_15() { stage_7_15(); }

}  // namespace drv
