// The autotuning's sampling and excitation set-up.
#include "drive/ident/tune_trace.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

constexpr float kFStopPosition = 1250.0f;  // Hz
constexpr float kFStopTwoMass = 200.0f;
constexpr float kFStopOther = 2500.0f;
// Slack in seconds for comparing sample times, so that rounding in the float products does not
// reject a sample time that equals the limit.
constexpr float kEps = 1.1920929e-7f;      // 2^-23
constexpr uint32_t kStandardCycleUs = 400;
// PRBS bit rates at the standard cycle: one bit per generator step, or one
// per two steps.
constexpr float kPrbsRateFast = 5000.0f;
constexpr float kPrbsRateSlow = 2500.0f;
// The largest decimation or period a computation yields; a larger one
// could never be recorded anyway.
constexpr float kCountMax = 16777216.0f;
// The trial wait of a feed-forward move, at most, in s.
constexpr float kFfTrialWaitMax = 0.5f;
// Drive cycles of a feed-forward recording per unit of its decimation.
constexpr float kFfSamplesPerDecimation = 960.0f;
// The stationarity test's longest wait, s, and its tolerance.
constexpr float kStationaryWait = 10.0f;
constexpr float kStationaryTolerance = 0.01f;

// Compares whole words, so a word that merely has further bits set beside a position word does not
// count as one.
bool position_word(uint32_t word) { return word == kTuneWordPosition || word == kTuneWordTestPosition; }

uint32_t to_count(float v) { return tune_count(v); }
uint32_t ceil_count(float v) { return to_count(std::ceil(v)); }

// The drive cycle in units of the standard cycle (integer division, at
// least 1).
uint32_t cycle_units() {
  // A cycle of 1000 us gives 2, and one below 400 us gives 0, which is raised to 1 because callers
  // use the result as a factor.
  const uint32_t k = tc_cycle_time_us / kStandardCycleUs;
  return k != 0 ? k : 1;
}

// Generator steps per second against the standard cycle's 5000.
float step_rate_scale() {
  return tc_cycle_time_us != 0 ? static_cast<float>(kStandardCycleUs) / static_cast<float>(tc_cycle_time_us) : 1.0f;
}

}  // namespace

// Truncates toward zero. The negated comparison also sends NaN to 0, and the cap keeps infinity
// and huge quotients within what the conversion to uint32_t can represent.
uint32_t tune_count(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<uint32_t>(v < kCountMax ? v : kCountMax);
}

// A frequency of 0 means "not set" and selects the default. The position words are tested before
// the two-mass bit and so take precedence over it.
float init_pident_signal_f_stop(uint32_t mode_word, float f) {
  if (f != 0.0f) return f;
  if (position_word(mode_word)) return kFStopPosition;
  if ((mode_word & kTuneWordTwoMass) != 0) return kFStopTwoMass;
  return kFStopOther;
}

// The two-mass default of 200 Hz is no limit here: a speed word with that bit may still ask for up
// to 2500 Hz.
int32_t check_pident_signal_f(uint32_t mode_word, float f, uint16_t parid) {
  const float max = position_word(mode_word) ? kFStopPosition : kFStopOther;
  return check_range_fl_par(parid, f, 0.0f, max) != 0 ? 1 : 0;
}

// Finds the decimation at which n samples span at least the duration d, rounded up to the step the
// cycle mode needs. With d = 0.9 s, ts = 0.2 ms and n = 1000 the span is 0.2 s and h = 5; Fast4
// makes it 2 * ceil(2.25) = 6, Fast8 4 * ceil(1.125) = 8.
uint32_t calc_mult_ta(const TraceConfig& cfg, float d, float ts, uint32_t n) {
  const float span = ts * static_cast<float>(n);
  uint32_t h = ceil_count(d / span);
  if (cfg.cycle_mode == kCycleTimeModeFast8) {
    if (h > 2) h = 4 * ceil_count(d / (4.0f * span));
  } else if (cfg.cycle_mode == kCycleTimeModeFast4) {
    if (h > 2) h = 2 * ceil_count(d / (2.0f * span));
  } else {
    // The variant is a divisor below, so 0 is taken as 1.
    const uint32_t v = cfg.variant != 0 ? cfg.variant : 1;
    h = v * ceil_count(d / (static_cast<float>(v) * span));
  }
  // A zero duration gives a count of 0; the decimation must be at least 1 because config_trace
  // divides by it.
  return h > 1 ? h : 1;
}

void config_trace(TraceConfig& cfg) {
  const bool fast = cfg.cycle_mode == kCycleTimeModeFast4 || cfg.cycle_mode == kCycleTimeModeFast8;
  if (cfg.exc_type != kTuneExcPrbs) {
    if (cfg.duration != 0.0f) {
      cfg.decimation = calc_mult_ta(cfg, cfg.duration, cfg.ts, kTuneChirpSamples);
      // Rounding the decimation up leaves fewer samples than the nominal number, so the count is
      // recomputed to the nearest whole sample: 0.9 s at decimation 6 and 0.2 ms gives 750.
      cfg.samples = to_count(cfg.duration / (static_cast<float>(cfg.decimation) * cfg.ts) + 0.5f);
    } else {
      cfg.decimation = fast ? 1 : cfg.variant;
      cfg.samples = kTuneChirpSamples;
    }
    return;
  }
  // One period of the sequence, 2^n - 1 bits, at the bit rate the cycle
  // mode gives per speed-controller step.
  const uint32_t bits = (uint32_t{1} << cfg.prbs_order) - 1;
  switch (cfg.cycle_mode) {
    case kCycleTimeModeFast8:
      cfg.decimation = 1;
      // With the decimation fixed at 1, the variant lengthens the recording instead: order 9 has
      // 511 bits, so variant 2 takes 2 * 4 * 511 = 4088 samples.
      cfg.samples = cfg.variant * 4 * bits;
      break;
    case kCycleTimeModeFast4:
      cfg.decimation = 1;
      cfg.samples = cfg.variant * 2 * bits;
      break;
    // The variant has no influence here, matching config_signal_generator, which uses the slow bit
    // rate in this mode whatever the variant.
    case kCycleTimeModeSlow:
      cfg.decimation = 1;
      cfg.samples = bits;
      break;
    default:
      // Variant 2 doubles the decimation while config_signal_generator halves the bit rate, so the
      // samples per bit are the same as for variant 1.
      cfg.decimation = cfg.variant;
      cfg.samples = bits;
      break;
  }
}

int32_t set_tune_mult_ta_signal_time_not_zero(TraceConfig& cfg) {
  cfg.decimation = calc_mult_ta(cfg, cfg.duration, cfg.ts, kTuneChirpSamples);
  if (!(cfg.f_stop > 0.0f)) return 1;
  const float half_period = 0.5f * static_cast<float>(cycle_units()) / cfg.f_stop;
  return static_cast<float>(cfg.decimation) * cfg.ts - half_period > kEps ? 1 : 0;
}

// Gathers the inputs only. The decimation and sample count are computed from them afterwards, by
// config_trace.
void init_config_trace(uint32_t variant, TraceConfig& cfg) {
  const DrvAxisRecord& ax = *glax;
  cfg = TraceConfig{};
  cfg.variant = variant;
  cfg.exc_type = ax.pident.exc_type;
  cfg.cycle_mode = ax.sched.cycle_time_mode;
  cfg.ts = ax.ctrl.sctrl_cycle_time;
  cfg.duration = ax.pident.exc_duration;
  cfg.prbs_order = ax.tune.prbs_order;
  cfg.f_stop = init_pident_signal_f_stop(ax.tune.mode_word, ax.pident.exc_f_stop);
}

// For the chirp types cfg must already have passed through config_trace, since the period is
// computed from its samples and decimation. For PRBS the start and stop frequencies in the
// excitation record keep their former values.
void config_signal_generator(const TraceConfig& cfg, float amplitude, float offset) {
  DrvAxisRecord& ax = *glax;
  TuneExcitation& e = ax.tune.exc;
  e.amplitude = amplitude;
  e.offset = offset;
  if (cfg.exc_type == kTuneExcPrbs) {
    e.type = kSigGenPrbs;
    const bool fast = cfg.cycle_mode != kCycleTimeModeSlow && cfg.variant == 1;
    e.frequency = (fast ? kPrbsRateFast : kPrbsRateSlow) * step_rate_scale();
    return;
  }
  e.type = cfg.exc_type == kTuneExcChirp ? kSigGenChirp : kSigGenTrapezoidChirp;
  e.f_stop = init_pident_signal_f_stop(ax.tune.mode_word, ax.pident.exc_f_stop);
  // The length of one recorded period.
  const float period = static_cast<float>(cfg.samples) * static_cast<float>(cfg.decimation) * cfg.ts;
  const float inv_period = period > 0.0f ? 1.0f / period : 0.0f;
  const float f_start = ax.pident.exc_f_start;
  const float duration = ax.pident.exc_duration;
  // One full period within the recording is the lowest start frequency used by default. It applies
  // only if the duration is unset too; with a duration given, a start of 0 Hz stays 0.
  e.f_start = (f_start == 0.0f && duration == 0.0f) ? inv_period : f_start;
  e.frequency = (duration != 0.0f ? 1.0f / duration : inv_period) * static_cast<float>(cycle_units());
}

// ---- the recording ----

void tune_trace() {
  // Runs once per call of the scheduler hook and takes a sample on each call whose number is a
  // multiple of the decimation, provided the counter starts at 1. With decimation 4, calls 1 to 3
  // only count up and call 4 records.
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  if (t.ch1.row == nullptr || t.trace_fn == nullptr) {
    // No recording to fill (its set-up could not allocate it).
    ax.sched.tune_trace = &drv_empty_fct;
    return;
  }
  // The test is for equality, so the decimation must not be lowered below the running counter
  // during a recording.
  if (t.dec_counter == t.decimation) {
    t.dec_counter = 0;
    t.trace_fn(t.sample_index);
    if (++t.sample_index >= t.n_samples) {
      // Complete; a next recording starts from the same counter.
      t.sample_index = 0;
      // This path returns before the increment at the end, so the counter is set to 1 directly.
      t.dec_counter = 1;
      ax.sched.tune_trace = &drv_empty_fct;
      return;
    }
  }
  ++t.dec_counter;
}

// Relies on tune_trace having checked the first channel; the second is optional. The source
// pointers must be set before the recording starts.
void trace(uint32_t i) {
  TuneState& t = glax->tune;
  t.ch1.row[0][i] = *t.src1;
  if (t.ch2.row != nullptr) t.ch2.row[0][i] = *t.src2;
}

void trace_with_par(uint32_t i) {
  trace(i);
  TuneState& t = glax->tune;
  // Copied from the recording rather than read again from the source, so the displayed value is
  // exactly the stored one.
  glax->pident.trace_var1 = t.ch1.row[0][i];
  if (t.ch2.row != nullptr) glax->pident.trace_var2 = t.ch2.row[0][i];
}

void trace_with_par_1_var(uint32_t i) {
  TuneState& t = glax->tune;
  t.ch1.row[0][i] = *t.src1;
  glax->pident.trace_var1 = t.ch1.row[0][i];
}

void trace_with_par_remove_units(uint32_t i) {
  TuneState& t = glax->tune;
  t.ch1.row[0][i] = *t.src1;
  glax->pident.trace_var1 = t.ch1.row[0][i];
  if (t.ch2.row == nullptr) return;
  // Scales the source by the encoder's revolutions per unit and reverses its sign before storing.
  t.ch2.row[0][i] = -(*t.src2 * glax->enc.pos_enc->revs_per_unit);
  glax->pident.trace_var2 = t.ch2.row[0][i];
}

void trace_with_par_calc_act_position(uint32_t i) {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  const PctrlRecord& c = ax.pctrl;
  float x = 0.0f;
  float y = 0.0f;
  if (ax.sched.cycle_time_mode != kCycleTimeModeStandard) {
    // Outside the standard mode the second channel holds only the negated lag, without the first
    // channel added as in the branch below.
    x = *c.add_lag;
    y = -c.lag_error;
  } else {
    // Whole units apart as integers (they may wrap), the fractions apart.
    const int32_t whole = static_cast<int32_t>(static_cast<uint32_t>(c.set_int) - static_cast<uint32_t>(t.start_int));
    // Subtracting the start first keeps the float small and its fraction precise: from 5.75 to
    // 7.25 gives 2 + (0.25 - 0.75) = 1.5.
    x = static_cast<float>(whole) + (c.set_frac - t.start_frac);
    y = x - c.lag_error;
  }
  t.ch1.row[0][i] = x;
  ax.pident.trace_var1 = x;
  if (t.ch2.row == nullptr) return;
  t.ch2.row[0][i] = y;
  ax.pident.trace_var2 = y;
}

// Both hooks are called without a test, so an idle one must hold drv_empty_fct, not null. The
// excitation hook runs first.
void tune_fct_200us() {
  TuneState& t = glax->tune;
  t.exc_hook();
  t.sv_hook();
}

// Leaves either both channels allocated or neither: if the second fails, the first is given back
// before returning 1.
int32_t alloc_trc_data(Matrix* ch1, Matrix* ch2, int32_t n) {
  *ch1 = _matrix(1, n);
  if (ch1->row == nullptr) return 1;
  *ch2 = _matrix(1, n);
  if (ch2->row == nullptr) {
    mfree(ch1);
    return 1;
  }
  return 0;
}

void free_trc_data(Matrix* ch1, Matrix* ch2) {
  mfree(ch2);
  mfree(ch1);
}

// ---- the work matrices ----

TuneWork tune_work{};

// Allocates the work matrices for p samples and f frequency points and registers each in
// alloc_array, which serves as a stack for pop_alloc. A caller that gets 0 must call pop_alloc
// when done; after 1 everything registered has already been released.
int32_t alloc_data(int32_t p, int32_t f) {
  TuneWork& w = tune_work;
  struct Entry {
    Matrix* m;
    int32_t rows;
    int32_t cols;
  };
  const Entry entries[] = {
      {&w.uk, 1, p},           {&w.yk, 1, p},
      {&w.gain, 3, f},         {&w.phase, 3, f},
      {&w.gain_filter, 3, f},  {&w.phase_filter, 3, f},
      {&w.gain_isq, 3, f},     {&w.phase_isq, 3, f},
      {&w.gain_work, 1, f},    {&w.phase_work, 1, f},
      {&w.real_work, 1, f},    {&w.imag_work, 1, f},
      {&w.gain_integral_part, 1, f}, {&w.phase_integral_part, 1, f},
      {&w.gain_open_loop, 1, f},     {&w.phase_open_loop, 1, f},
  };
  for (const Entry& e : entries) {
    *e.m = _matrix(e.rows, e.cols);
    if (e.m->row == nullptr || w.alloc_index >= kTuneAllocMax) {
      // The current matrix is not registered yet, so pop_alloc would miss it and it is freed
      // separately. A full register counts as a failure too.
      mfree(e.m);
      pop_alloc();
      return 1;
    }
    w.alloc_array[w.alloc_index++] = e.m;
  }
  return 0;
}

// Empties the whole register in reverse order of allocation; with nothing registered it does
// nothing.
void pop_alloc() {
  TuneWork& w = tune_work;
  while (w.alloc_index > 0) {
    Matrix* m = w.alloc_array[--w.alloc_index];
    mfree(m);
    w.alloc_array[w.alloc_index] = nullptr;
  }
}

// ---- the feed-forward recording ----

void calc_trace_par_ff(TuneFfMove& m) {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  // Emptied first, so that the early return also leaves the background slot idle.
  ax.background_hook = &drv_empty_fct;
  const float limit = t.max_move_distance;
  const bool usable = std::isfinite(m.v) && m.a > 0.0f && std::isfinite(m.a);
  float ta = usable ? m.v / m.a : 0.0f;
  if (usable) {
    // This is the path of accelerating, moving at constant speed and braking for v / a each. With
    // v = 10 and a = 20 it is 10; a limit of 2.5 reduces v to sqrt(0.5 * 20 * 2.5) = 5, whose
    // distance is again 2.5.
    m.distance = 2.0f * m.v * m.v / m.a;
    if (m.distance > limit) {
      m.v = std::sqrt(0.5f * m.a * limit);
      m.distance = limit;
      ta = m.v / m.a;
    }
  }
  const float wait = std::min(ta, kFfTrialWaitMax);
  // Total time to record, with the wait capped at 0.5 s. For ta = 0.25 s the feed-forward word
  // gives 1.5 + 0.75 = 2.25 s.
  const float g = t.mode_word == kTuneWordFeedForward ? 6.0f * ta + 3.0f * wait : 3.0f * ta + 2.0f * wait;
  const float cycles_per_s =
      tc_cycle_time_us != 0 ? 1e6f / static_cast<float>(tc_cycle_time_us) : 1e6f / static_cast<float>(kStandardCycleUs);
  const uint32_t h = to_count(g * cycles_per_s);
  // A speed of 0 gives no time and so a count of 0. The recording's settings are left as they were
  // on this path.
  if (!usable || h < 1) {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneFfInfoTooShort;
    return;
  }
  uint32_t factor = 2;
  if (ax.sched.cycle_time_mode == kCycleTimeModeFast4) factor = 4;
  if (ax.sched.cycle_time_mode == kCycleTimeModeFast8) factor = 8;
  // 2.25 s at a 400 us cycle are 5625 drive cycles; 5625 / 960 rounds up to 6, giving decimation
  // 12 with factor 2.
  t.decimation = factor * ceil_count(static_cast<float>(h) / kFfSamplesPerDecimation);
  const float ts = ax.ctrl.sctrl_cycle_time;
  t.samples = to_count(g / (static_cast<float>(t.decimation) * ts) + 0.5f);
  t.n_samples = t.samples;
  t.ts = static_cast<float>(t.decimation) * ts;
  t.src1 = reinterpret_cast<const float*>(parid_var_ptr(parid::id::pctrl_set_speed));
  t.src2 = reinterpret_cast<const float*>(parid_var_ptr(parid::id::motor_torque));
  t.sample_index = 0;
  t.dec_counter = 1;
}

void tune_free_ident_load() {
  TuneState& t = glax->tune;
  free_trc_data(&t.ch1, &t.ch2);
  glax->background_hook = &drv_empty_fct;
}

void copy_sigen_sgen() {
  // The copy is skipped if the parameter has no variable.
  float* frac = reinterpret_cast<float*>(parid_var_ptr(parid::id::pctrl_input_set_pos_fraction));
  if (frac != nullptr) *frac = glax->siggen.sg_output;
}

// ---- the stationarity test ----

void tune_stationary_start() {
  TuneState& t = glax->tune;
  // Two calls are counted per drive cycle: with 2500 cycles per second the 10 s make 50000 calls.
  const float calls = kStationaryWait * 2.0f * inv_tc_cycle_time;
  t.stat_wait = to_count(calls + 0.5f);
  t.stat_count = 0;
  t.stat_sum = 0.0f;
  t.stat_ref = 0.0f;
  t.exc_hook = &calc_stationaer;
}

// Sums the signal over windows as long as one recording and ends when two successive sums differ
// by less than 1 %, or when the wait runs out. Both endings empty the hook; stat_wait is 0 only
// after a timeout. n_samples and decimation must be set beforehand.
void calc_stationaer() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  if (t.stat_wait <= 1) {
    t.stat_wait = 0;
    t.exc_hook = &drv_empty_fct;
    return;
  }
  --t.stat_wait;
  t.stat_sum += (t.mode_word & kTuneWordPosition) != 0 ? ax.pctrl.lag_error : ax.sctrl.act_speed;
  if (++t.stat_count < t.n_samples * t.decimation) return;
  // The strict comparison cannot hold against a reference of 0, so the first window never ends the
  // test. Later, a reference of 100 accepts 100.5 but not 98.
  if (std::fabs(t.stat_sum - t.stat_ref) < kStationaryTolerance * std::fabs(t.stat_ref)) {
    t.exc_hook = &drv_empty_fct;
    return;
  }
  t.stat_ref = t.stat_sum;
  t.stat_sum = 0.0f;
  t.stat_count = 0;
}

// ---- the signal-generator start ----

int32_t init_signal_generator() {
  // Writes one parameter per call and returns 0 until the eighth call, which returns 1 and resets
  // sub_step for the next start. The sequence must begin with sub_step at 0.
  TuneState& t = glax->tune;
  const TuneExcitation& e = t.exc;
  t.seq_running = 1;
  switch (t.sub_step) {
    case 0: tune_write_r4(parid::id::siggen_amplitude, e.amplitude); break;
    case 1: tune_write_r4(parid::id::siggen_freq, e.frequency); break;
    case 2: tune_write_r4(parid::id::siggen_offset, e.offset); break;
    case 3: tune_write_ui1(parid::id::siggen_prbs_order, static_cast<uint8_t>(t.prbs_order)); break;
    case 4: tune_write_r4(parid::id::siggen_chirp_start_freq, e.f_start); break;
    case 5: tune_write_r4(parid::id::siggen_chirp_stop_freq, e.f_stop); break;
    // The type is written last, once the parameters it works with have been issued.
    case 6: tune_write_ui1(parid::id::siggen_type, static_cast<uint8_t>(e.type)); break;
    default:
      t.sub_step = 0;
      return 1;
  }
  ++t.sub_step;
  return 0;
}

}  // namespace drv
