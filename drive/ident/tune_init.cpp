// The set-up of each measurement of an autotuning run: how strongly the
// axis is excited, which two signals are recorded at which sampling, and
// the recording's storage (background steps).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "drive/ident/pident.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;      // 2^-23
constexpr float kPeakPercent = 0.014142135f;  // % of an rms current as a peak value
constexpr float kDcToPhase = 0.28867513f;     // 1 / (2 sqrt 3)
constexpr float kSqrtHalf = 0.70710677f;
constexpr uint16_t kMbFeedbackObserver = 3;
constexpr uint32_t kRepetitionsPrbs = 3;
constexpr float kStandstillTorqueShare = 0.25f;  // of the rated torque
// The jolt recording.
constexpr uint32_t kJoltSamples = 8192;
constexpr uint32_t kJoltRepetitions = 8;
constexpr float kJoltResultStart = 0.4f;  // s
constexpr float kJoltC = 0.2968077f;
constexpr float kJoltC2 = 0.088094816f;   // kJoltC squared

DrvAxisRecord& ax() { return *glax; }
TuneState& tune() { return glax->tune; }

const float* var(uint16_t parid) { return reinterpret_cast<const float*>(parid_var_ptr(parid)); }
const float* raw_speed() { return &glax->sctrl.raw_speed; }

// The recording of one measurement: sampling and excitation from the
// identification ParIDs, the two channels (or channel 1 only) allocated;
// false, with no channel sources, when they could not be had.
bool set_up(uint32_t variant, float amplitude, float offset, const float* s1, const float* s2, void (*fn)(uint32_t)) {
  TuneState& t = tune();
  TraceConfig cfg{};
  init_config_trace(variant, cfg);
  config_trace(cfg);
  t.decimation = cfg.decimation;
  t.samples = cfg.samples;
  t.freq_points = calc_freq_points(cfg.samples);
  t.n_samples = cfg.samples * t.num_exc_periods;
  t.ts = static_cast<float>(cfg.decimation) * cfg.ts;
  config_signal_generator(cfg, amplitude, offset);
  t.sample_index = 0;
  t.dec_counter = 1;
  t.trace_fn = fn;
  t.src1 = nullptr;
  t.src2 = nullptr;
  free_trc_data(&t.ch1, &t.ch2);
  if (t.n_samples == 0 || alloc_trc_data(&t.ch1, &t.ch2, static_cast<int32_t>(t.n_samples)) != 0) return false;
  t.src1 = s1;
  t.src2 = s2;
  return true;
}

// Cycles of excitation before the recording: none for a chirp; for a PRBS
// `half` (half the recording) unless ParID 1116 gives the time.
uint32_t settle_delay(uint32_t half) {
  const TuneState& t = tune();
  if (ax().pident.exc_type != kTuneExcPrbs) return 0;
  if (t.transient_delay == 0.0f) return half;
  return tune_count(t.transient_delay * inv_tc_cycle_time);
}

// The end of a set-up: quality 100 when the recording is there.
void finish(bool recorded) {
  if (recorded) ax().pident.quality = 100.0f;
  glax->background_hook = &drv_empty_fct;
}

// A speed from a current: / kv_s (0 without a speed gain).
float per_speed_gain(float current) {
  const float kv = tune_kv_speed();
  return std::fabs(kv) > kEps ? current / kv : 0.0f;
}

bool two_mass() { return (tune().mode_word & kTuneWordTwoMass) != 0; }
// The current the plant measurements excite with.
float plant_current() { return two_mass() ? tune_i_max() : std::min(tune_i_u(), tune_i_max()); }
// What they record as the current.
const float* plant_current_source() { return var(two_mass() ? id::cctrl_act_isq : id::tlim_output_current); }
float kt_peak() { return parid_row_f32(id::motor_torque_constant) * kSqrtHalf; }

}  // namespace

float tune_i_max() {
  const float rated = std::min(parid_row_f32(id::inverter_rated_current), parid_row_f32(id::motor_rated_current));
  return tune().max_percent_current * kPeakPercent * rated;
}

float tune_i_u() {
  const float kp = parid_row_f32(id::cctrl_prop_amp_factor);
  return kp > kEps ? parid_row_f32(id::dcbus_nominal_volt) * kDcToPhase / kp : FLT_MAX;
}

float tune_kv_speed() {
  return parid_row_u16(id::mb_feedback_mode) == kMbFeedbackObserver ? parid_row_f32(id::mb_prop_amp_speed)
                                                                     : parid_row_f32(id::sctrl_prop_amp);
}

void tune_init_speed() {
  TuneState& t = tune();
  const bool ok = set_up(t.variant, plant_current(), 0.0f, plant_current_source(), raw_speed(),
                         (t.mode_word & kTuneWordFeedForward) != 0 ? &trace : &trace_with_par);
  if (ax().pident.exc_type != kTuneExcPrbs)
    t.repetitions = 1;
  else
    t.repetitions = (t.options & kTuneOptConstantSpeed) != 0 ? 1 : kRepetitionsPrbs;
  t.settle_delay = settle_delay(t.n_samples * t.decimation / 2);
  finish(ok);
}

void tune_init_pos() {
  TuneState& t = tune();
  const float amp = per_speed_gain(std::min(tune_i_u(), tune_i_max()));
  const bool ok = set_up(t.variant, amp, 0.0f, var(id::sctrl_set_speed), var(id::pctrl_lag_err),
                         &trace_with_par_remove_units);
  t.settle_delay = settle_delay(t.n_samples * t.decimation / 2);
  finish(ok);
}

void tune_init_test() {
  TuneState& t = tune();
  const float i0 = tune_i_max();
  const float i = std::min(i0, tune_i_u());
  bool ok = false;
  switch (t.mode_word) {
    case kTuneWordTestCurrent:
      ok = set_up(t.variant, i0, 0.0f, var(id::cctrl_set_isq), var(id::sctrl_act_speed), &trace_with_par);
      break;
    case kTuneWordTestSpeed:
      ok = set_up(t.variant, per_speed_gain(i), 0.0f, var(id::sctrl_sum_set_speeds), raw_speed(), &trace_with_par);
      break;
    case kTuneWordTestPosition: {
      // A lag in position units: the current through both gains.
      const float kv = parid_row_f32(id::pctrl_prop_amp);
      const float amp = std::fabs(kv) > kEps ? per_speed_gain(i) / kv * ax().enc.pos_enc->units_per_rev : 0.0f;
      ok = set_up(t.variant, amp, 0.0f, nullptr, nullptr, &trace_with_par_calc_act_position);
      // The set position is recorded against where the test starts.
      t.start_int = ax().pctrl.act_int;
      t.start_frac = ax().pctrl.act_frac;
      break;
    }
    default: break;
  }
  t.settle_delay = settle_delay(t.n_samples / 2);
  t.watch_mean = 0.0f;
  t.watch_count = 1;
  finish(ok);
}

void tune_init_ident_load() {
  TuneState& t = tune();
  PidentState& p = ax().pident;
  bool ok = false;
  switch (t.load_state) {
    case kLoadDrift:
      t.load_torque = 0.0f;
      ok = set_up(t.variant, 0.0f, 0.0f, raw_speed(), var(id::sctrl_act_speed), &trace);
      break;
    case kLoadSpeedPlant: {
      const float kt = kt_peak();
      const float offset = std::fabs(kt) > kEps ? t.load_torque / kt : 0.0f;
      ok = set_up(t.variant, plant_current(), offset, plant_current_source(), raw_speed(), &trace_with_par);
      break;
    }
    case kLoadPositionLoop:
      p.iteration = 0;
      ok = set_up(t.variant, per_speed_gain(std::min(tune_i_u(), tune_i_max())), 0.0f, var(id::sctrl_set_speed),
                  raw_speed(), &trace_with_par);
      break;
    case kLoadStandstill:
      ok = set_up(2, 0.0f, 0.0f, var(id::motor_torque), var(id::pctrl_lag_err), &trace);
      break;
    case kLoadSpeedInertia:
      p.iteration = 0;
      ok = set_up(1, per_speed_gain(std::min(tune_i_u(), tune_i_max())), 0.0f, var(id::sctrl_sum_set_speeds),
                  var(id::sctrl_act_speed), &trace);
      break;
    case kLoadConstantTorque: {
      const float kt = kt_peak();
      float offset = std::fabs(kt) > kEps ? kStandstillTorqueShare * parid_row_f32(id::motor_rated_torque) / kt : 0.0f;
      if (!(t.load_accel > 0.0f)) offset = -offset;
      ok = set_up(t.variant, 0.0f, offset, raw_speed(), var(id::sctrl_act_speed), &trace);
      break;
    }
    default: break;
  }
  t.samples_recorded = 0;
  t.settle_delay = settle_delay(t.n_samples * t.decimation / 2);
  finish(ok);
}

void tune_init_jolt() {
  DrvAxisRecord& a = ax();
  TuneState& t = a.tune;
  // One sample per drive cycle, whatever the speed loop's rate.
  switch (a.sched.cycle_time_mode) {
    case kCycleTimeModeFast8: t.decimation = 8; break;
    case kCycleTimeModeFast4: t.decimation = 4; break;
    default: t.decimation = 2; break;
  }
  t.samples = kJoltSamples;
  t.n_samples = kJoltSamples;
  t.freq_points = calc_freq_points(kJoltSamples);
  t.ts = static_cast<float>(t.decimation) * a.ctrl.sctrl_cycle_time;
  t.sample_index = 0;
  t.dec_counter = 1;
  t.trace_fn = &trace_with_par_1_var;
  free_trc_data(&t.ch1, &t.ch2);
  t.ch1 = _matrix(1, static_cast<int32_t>(kJoltSamples));
  t.src1 = t.ch1.row != nullptr ? var(id::pctrl_lag_err) : nullptr;
  t.src2 = nullptr;
  // The acceleration that the jolt step's move distance allows.
  const float v = std::fabs(t.speed);
  const float d = static_cast<float>(a.pident.move_distance);
  if (v < 0.5f * kJoltC * t.accel) {
    t.accel = 2.0f * v / kJoltC;
    if (t.accel > 0.0f && v * v / t.accel > d) t.accel = 4.0f * d / kJoltC2;
  } else if (d < 0.25f * kJoltC2 * t.accel) {
    t.accel = 4.0f * d / kJoltC2;
  }
  t.jolt_result = kJoltResultStart;
  a.pident.trace_var1 = 0.0f;
  a.pident.iteration = 0;
  t.repetitions = kJoltRepetitions;
  glax->background_hook = &drv_empty_fct;
}

}  // namespace drv
