// The autotuning's controller synthesis.
#include "drive/ident/tune_synth.h"

#include <algorithm>
#include <cmath>

#include "drive/control/encoder/encoder.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = kMathEps;
constexpr float kSqrtHalf = 0.70710677f;
// Up to 2^24 a float holds each whole number exactly, so the trial counters of the gain search
// convert to float and back without loss.
constexpr float kCountMax = 16777216.0f;  // 2^24
// The speed filter times the search tries: multiples of 0.4 ms up to 25.
constexpr float kTfStep = 0.0004f;
constexpr int32_t kTfSteps = 25;
constexpr float kTfEncoder5Load = 0.0012f;
constexpr float kTfEncoder5 = 0.0008f;
constexpr uint32_t kEncTypeFiltered = 5;
// The low-pass frequencies of word 0x1041.
constexpr float kLowpassStep = 100.0f;
constexpr int32_t kLowpassSteps = 25;  // up to 2500 Hz
// The integral action time search.
constexpr float kTnGainShare = 0.85f;
// Each decade is walked from 10 steps down to 1, so the three steps cover 0.1 to 0.01, 0.01 to
// 0.001 and 0.001 to 0.0001 s, with the joint values tried twice.
constexpr float kTnSteps[] = {0.01f, 0.001f, 0.0001f};
constexpr float kTnMin = 0.0001f;
constexpr float kTnMax = 0.1f;
constexpr float kLoopTestLimit = 2.0f;
constexpr uint32_t kStandardCycleUs = 400;

// Mode-word bits of the speed evaluation.
constexpr uint32_t kWordFilterPreset = 0x102;
constexpr uint32_t kWordCriterion1 = 0x100;
constexpr uint32_t kWordKeepTn = 0x80;
constexpr uint32_t kWordTnSearch = 0x200;
constexpr uint32_t kWordNotchBits[] = {0x4, 0x8, 0x10};

// The whole word is compared, not single bits: the three words ask for notch 1, notches 1 and 2,
// or all three, and one further bit makes the run an ordinary gain tuning.
bool filters_only(uint32_t word) { return word == 0x1004 || word == 0x100C || word == 0x101C; }

// Truncation of a non-negative value to a count, 0 for NaN or below 0.
int32_t count_of(float v) {
  // The negated comparison is what catches NaN. Together with the upper clamp it keeps the cast in
  // the range of int32_t, outside of which the conversion is undefined.
  if (!(v >= 0.0f)) return 0;
  if (v >= kCountMax) return static_cast<int32_t>(kCountMax);
  return static_cast<int32_t>(v);
}

void fill(Matrix m, float v) {
  if (m.row == nullptr) return;
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = v;
}

// The averaged, mean-free response from channel 1 to channel 2 into gain
// and phase row 0, deltaf and the bin range of divider a: false when the
// response fails.
bool response(const TuneEvalInputs& in, int32_t a) {
  // Works in the buffers of tune_work, so it may run only between alloc_data and pop_alloc; on
  // false the caller still has to give the buffers back.
  TuneWork& w = tune_work;
  signal_average(in.periods, in.ch1, in.ch2, w.uk, w.yk);
  remove_mean(w.uk);
  remove_mean(w.yk);
  if (calc_f_response(w.uk, &w.yk, tune_row(w.gain, 0), tune_row(w.phase, 0)) != 0) return false;
  calc_deltaf(in.samples, in.sample_time);
  set_index_frequency_range(a, in.freq_points, in.exc_type, in.cycle_mode, in.f_start, in.f_stop);
  return true;
}

// The open loop of the present models, as real and imaginary part, then the
// gain search on it.
float search(const GainSearch& gs) {
  // Uses whatever filter and PI models stand in tune_work at the moment, so a caller writes the
  // model it wants to try first. The result lands in real_work and imag_work, which the GainSearch
  // refers to as well.
  TuneWork& w = tune_work;
  calc_open_loop_gain();
  calc_open_loop_phase();
  polar_to_cartesian(w.gain_open_loop, w.phase_open_loop, w.real_work, w.imag_work);
  return calc_kv(gs);
}

void speed_filter_model(float tf, float ts) {
  Matrix phase = tune_row(tune_work.phase_filter, 0);
  calc_speed_filter(tf, ts, tune_row(tune_work.gain_filter, 0), &phase);
}

void pi_model(float tn, float ts) { calc_integral_part(tn, ts, tune_work.gain_integral_part, &tune_work.phase_integral_part); }

// One stage of the gain search: the trial gains c s from c0 on while they
// pass; `ran_out` when every one up to the maximum passed.
float stage(const GainSearch& gs, float s, int32_t c0, bool* ran_out) {
  // With kv_max 50 and s 5, n is 10 and the gains 0 to 45 are tried. A peak that is NaN fails the
  // comparison and ends the stage like one that is too high.
  const int32_t n = count_of(gs.kv_max / s);
  int32_t c = c0;
  float k = static_cast<float>(c) * s;
  *ran_out = false;
  while (c < n) {
    const float peak = tune_peak(gs, k);
    k = static_cast<float>(c + 1) * s;
    if (peak < gs.limit) {
      ++c;
      continue;
    }
    // Steps back to the last gain that passed: a failure at c = 4 with s = 5 gives 15. A failure
    // at 0 or at the first step gives 0, which calc_kv takes as the sign to try a finer grid.
    return c < 2 ? 0.0f : static_cast<float>(c - 1) * s;
  }
  *ran_out = true;
  // Here k is n s, one step past the last gain tried. When kv_max is a multiple of s this is
  // kv_max itself, which the end-value checks refuse because they want a gain strictly below it.
  return k;
}

}  // namespace

// ---- gain search ----

void init_calc_kv(uint32_t mode_word, float kv_max, float fw, GainSearch& gs) {
  // Call it after alloc_data: the matrices copied into gs refer to the elements of tune_work, so
  // later refills of the work arrays are seen without another call.
  TuneWork& w = tune_work;
  gs.kv_max = kv_max;
  gs.fw = fw;
  gs.limit = 1.2f;
  if ((mode_word & kTuneWordSpeedGroup) != 0) {
    gs.coarse = 5.0f;
    gs.fine = 0.05f;
    gs.finest = 0.0005f;
    // Within the speed group, bit 0x100 clear gives criterion 2; with it set, the position bit
    // decides between 0 and 1.
    gs.criterion = (mode_word & kWordCriterion1) == 0 ? 2 : (mode_word & kTuneWordPosition) != 0 ? 0 : 1;
  } else {
    gs.coarse = 20.0f;
    gs.fine = 1.0f;
    gs.finest = 0.05f;
    gs.criterion = 0;
  }
  gs.gain_filter = tune_row(w.gain_filter, 0);
  gs.gain_work = w.gain_work;
  gs.phase_work = w.phase_work;
  gs.real_work = w.real_work;
  gs.imag_work = w.imag_work;
}

// Closes the loop with gain k and overwrites gain_work and phase_work on each call; real_work and
// imag_work stay as the open loop, so many gains can be tried on one polar_to_cartesian.
float tune_peak(const GainSearch& gs, float k) {
  feedback(k, gs.real_work, gs.imag_work, gs.gain_work, gs.phase_work);
  return calc_tmax(gs.criterion, gs.fw, gs.gain_work, gs.gain_filter);
}

// With the speed grid and a true limit of 12.34, the coarse stage fails at 15 and gives 10, and
// the fine stage goes on from there to about 12.30. The finest stage runs only when the fine one
// gives 0: a limit of 0.0212 fails at 0.05 and ends near 0.021.
float calc_kv(const GainSearch& gs) {
  bool ran_out = false;
  const float coarse = stage(gs, gs.coarse, 0, &ran_out);
  if (ran_out) return coarse;
  const float fine = stage(gs, gs.fine, count_of(coarse / gs.fine), &ran_out);
  if (ran_out || fine != 0.0f) return fine;
  return stage(gs, gs.finest, 0, &ran_out);
}

TuneTfResult tune_search_tf(uint32_t word, float tf, float (*gain_at)(void*, float tf), void* ctx) {
  int32_t j = count_of(tf / kTfStep);
  if (word == 0x1003 || word == 0x1007) {
    // The filter time grows while the gain it allows grows.
    if (j > kTfSteps) return {0.0f, tf};
    float best = 0.0f;
    float present = tf;
    for (;;) {
      const float g = gain_at(ctx, present);
      // An equal gain, a smaller one or NaN ends the search, and the step before is the answer:
      // from tf = 0 with gains 10, 14 and 12 at 0, 0.4 and 0.8 ms the result is 14 at 0.4 ms.
      if (!(g > best)) return {best, static_cast<float>(std::max(j - 1, 0)) * kTfStep};
      ++j;
      present = static_cast<float>(j) * kTfStep;
      best = g;
      // A gain still growing at step 25 (10 ms) has no maximum in the range; it is returned as 0,
      // which choose() does not accept as a result.
      if (j > kTfSteps) return {0.0f, present};
    }
  }
  // Every filter time up to the last; the first largest gain wins.
  float best = -1.0f;
  int32_t j_best = j;
  float present = tf;
  for (; j <= kTfSteps; ++j) {
    const float g = gain_at(ctx, present);
    if (g > best) {
      best = g;
      j_best = j;
    }
    present = static_cast<float>(j + 1) * kTfStep;
  }
  // The start value -1 survives when tf already lies beyond the last step and the loop has tried
  // nothing; the caller then gets gain 0 and its own filter time back.
  if (best < 0.0f) return {0.0f, tf};
  return {best, static_cast<float>(j_best) * kTfStep};
}

// Goes from long to short times, since a shorter integral time adds more phase lag and raises the
// peak. The first time over the limit gives the one a step longer: a failure at 0.03 s returns
// 0.04 s. A failure at 0.1 s would give 0.11 s and is clamped to 0.1 s.
float tune_search_tn(float (*peak_at)(void*, float tn), void* ctx, float limit) {
  float tn = 0.0f;
  for (float step : kTnSteps) {
    for (int32_t n = 10; n >= 1; --n) {
      tn = static_cast<float>(n) * step;
      if (peak_at(ctx, tn) > limit) return std::clamp(static_cast<float>(n + 1) * step, kTnMin, kTnMax);
    }
  }
  return std::clamp(tn, kTnMin, kTnMax);
}

// ---- evaluations ----

int32_t calc_speed_par(const TuneEvalInputs& in, SpeedTuneResult& r) {
  // When the allocation fails, r is left untouched and there is nothing to give back. From here on
  // each exit has to go through done(), which pairs alloc_data with pop_alloc.
  TuneWork& w = tune_work;
  if (alloc_data(in.samples, in.freq_points) != 0) return 1;
  r = SpeedTuneResult{};
  float freq[kTuneResonanceSlots] = {};
  GainSearch gs{};
  init_calc_kv(in.mode_word, in.kv_max, 0.2f / in.ts, gs);
  const uint32_t word = in.mode_word;
  const auto done = [](int32_t result) {
    pop_alloc();
    return result;
  };
  if (!response(in, 1)) return done(1);
  r.inertia = calc_inertia(tune_row(w.gain, 0), in.kt * kSqrtHalf, in.f_low, in.f_high);
  // A feed-forward run wants the inertia alone; calc_end_speed also stops after taking it over, so
  // the gain fields stay at their reset values.
  if ((word & kTuneWordFeedForward) != 0) return done(0);

  // Speed filter, and the other models off until they are chosen.
  if ((word & kWordFilterPreset) != 0) {
    // Other encoder types keep the filter time of the freshly reset result.
    if (in.enc_type == kEncTypeFiltered) r.tf = (in.options & kTuneOptLoadFirst) != 0 ? kTfEncoder5Load : kTfEncoder5;
  } else {
    r.tf = in.tf_saved;
  }
  speed_filter_model(r.tf, in.ts);
  // Gain 1 and phase 0 are neutral in a series connection, so rows that no later step fills drop
  // out of the open loop.
  fill(w.gain_isq, 1.0f);
  fill(w.phase_isq, 0.0f);
  fill(w.gain_integral_part, 1.0f);
  fill(w.phase_integral_part, 0.0f);

  if (find_resonances(in.ts, in.res_factor, filters_only(word), kTuneResonanceSlots, freq) != 0) return done(1);
  // No gain is searched for these words, so r.kv keeps its reset value; choose() therefore accepts
  // them before it looks at a gain.
  if (filters_only(word)) {
    for (int32_t i = 0; i < 3; ++i)
      if ((word & kWordNotchBits[i]) != 0) get_result_isq_notch(r.isq_filter[i], freq[i], in.options);
    return done(0);
  }
  // Only the lowest notch the word marks is taken and modelled, hence the break; the rows of the
  // others stay neutral.
  for (int32_t i = 0; i < 3; ++i) {
    if ((word & kWordNotchBits[i]) == 0) continue;
    float* rec = r.isq_filter[i];
    get_result_isq_notch(rec, freq[i], in.options);
    Matrix phase = tune_row(w.phase_isq, i);
    calc_notch_filter(rec[1], rec[2], in.ts, tune_row(w.gain_isq, i), &phase);
    break;
  }
  // Only noted here: the gain search below still runs without an integral part, and the PI model
  // of this time enters in the last pass.
  if ((word & kWordKeepTn) != 0) r.tn = in.tn_saved;

  // Gain, and the filter time with it.
  struct Ctx {
    const GainSearch& gs;
    float ts;
  } ctx{gs, in.ts};
  // Captures nothing, so that it converts to the plain function pointer tune_search_tf takes; the
  // gain search and cycle time travel through the void pointer.
  const auto gain_at = [](void* c, float tf) {
    const Ctx& x = *static_cast<const Ctx*>(c);
    speed_filter_model(tf, x.ts);
    return search(x.gs);
  };
  if (word == 0x1003 || word == 0x1007 || word == 0x1101 || word == 0x1105) {
    const TuneTfResult found = tune_search_tf(word, r.tf, gain_at, &ctx);
    r.kv = found.kv;
    r.tf = found.tf;
    // The search leaves the model of the last time it tried, not of the best one. The
    // integral-time search and the final gain pass read this row, so it is set again.
    speed_filter_model(r.tf, in.ts);
  } else if (word == 0x1041) {
    float best = -1.0f;
    // Word 0x1041 has none of the notch bits, so row 0 is still neutral and free for the low-pass.
    Matrix phase = tune_row(w.phase_isq, 0);
    for (int32_t n = 0; n <= kLowpassSteps; ++n) {
      const float f = static_cast<float>(n) * kLowpassStep;
      calc_lowpass(f, in.ts, tune_row(w.gain_isq, 0), &phase);
      const float g = search(gs);
      // The strict comparison lets the lowest frequency win among equal gains, including 0, which
      // calc_end_speed turns into an all-zero filter record.
      if (g > best) {
        best = g;
        r.lowpass_freq = f;
      }
    }
    r.kv = best;
    calc_lowpass(r.lowpass_freq, in.ts, tune_row(w.gain_isq, 0), &phase);
  } else {
    r.kv = search(gs);
  }

  // Integral action time.
  if ((word & kWordTnSearch) != 0) {
    // The time is searched at 85 % of the gain found, for example 17 for a gain of 20: at the full
    // gain the peak already lies close to the limit and leaves no room for the lag of the integral
    // part.
    struct TnCtx {
      const GainSearch& gs;
      float ts;
      float k;
    } tn_ctx{gs, in.ts, kTnGainShare * r.kv};
    r.tn = tune_search_tn(
        [](void* c, float tn) {
          const TnCtx& x = *static_cast<const TnCtx*>(c);
          TuneWork& tw = tune_work;
          pi_model(tn, x.ts);
          calc_open_loop_gain();
          calc_open_loop_phase();
          polar_to_cartesian(tw.gain_open_loop, tw.phase_open_loop, tw.real_work, tw.imag_work);
          return tune_peak(x.gs, x.k);
        },
        &tn_ctx, gs.limit);
    pi_model(r.tn, in.ts);
  }
  // The gain again on the fine grid with the PI part of the result.
  if ((word & (kWordKeepTn | kWordTnSearch)) != 0) {
    pi_model(r.tn, in.ts);
    calc_open_loop_gain();
    calc_open_loop_phase();
    polar_to_cartesian(w.gain_open_loop, w.phase_open_loop, w.real_work, w.imag_work);
    // The half step rounds to the nearest count; a quotient of 245.99 from float division would
    // otherwise lose a step.
    const int32_t n = count_of(r.kv / gs.fine + 0.5f);
    // Does not stop at the first failure, so the highest passing gain up to the earlier result
    // wins even if a lower one fails. n is fixed beforehand because r.kv changes in the loop.
    for (int32_t j = 0; j <= n; ++j) {
      const float k = static_cast<float>(j) * gs.fine;
      if (tune_peak(gs, k) < gs.limit) r.kv = k;
    }
  }
  if ((word & kTuneWordModelBased) != 0) {
    r.mix_ratio = in.mix_ratio;
    // The same feedback value the speed preparation sets for model-based control.
    r.fb_mode = 3;
  }
  return done(0);
}

int32_t calc_position_par(const TuneEvalInputs& in, PosTuneResult& r) {
  TuneWork& w = tune_work;
  if (alloc_data(in.samples, in.freq_points) != 0) return 1;
  r = PosTuneResult{};
  GainSearch gs{};
  init_calc_kv(in.mode_word, in.kv_max, 0.2f / in.ts, gs);
  if (!response(in, 2)) {
    pop_alloc();
    return 1;
  }
  const Matrix gain = tune_row(w.gain, 0);
  const Matrix phase = tune_row(w.phase, 0);
  if ((in.options & kTuneOptLoadFirst) != 0) {
    // Measured from set speed to speed: the position is its integral.
    const bool z_form = in.cycle_mode != 0;
    // gain_work and phase_work serve as scratch for the integrator here. It has to be multiplied
    // into the response before calc_kv, whose trials overwrite both.
    calc_integrator(z_form ? in.ts : in.drive_cycle, z_form, w.gain_work, &w.phase_work);
    series_gain(gain, w.gain_work, gain);
    series_phase(phase, w.phase_work, phase);
  }
  // The measured response is itself the open loop here; unlike the speed evaluation, no filter or
  // PI model is put in series.
  polar_to_cartesian(gain, phase, w.real_work, w.imag_work);
  r.kv = calc_kv(gs);
  pop_alloc();
  return 0;
}

int32_t calc_test_par(const TuneEvalInputs& in, float* quality, uint16_t* info) {
  if (in.mode_word == kTuneWordTestCurrent) {
    *quality = 100.0f;
    return 0;
  }
  const bool position = in.mode_word == kTuneWordTestPosition;
  if (alloc_data(in.samples, in.freq_points) != 0) return 1;
  if (!response(in, position ? 2 : 1)) {
    pop_alloc();
    return 1;
  }
  const TuneWork& w = tune_work;
  const Matrix gain = tune_row(w.gain, 0);
  bool above = false;
  // The bin range is cut to the columns that exist, and the negated comparison counts a NaN gain
  // as above the limit.
  for (int32_t k = std::max(w.idx_f1, 0); k < std::min(w.idx_f2, gain.cols); ++k)
    above = above || !(gain.row[0][k] <= kLoopTestLimit);
  *quality = above ? 0.0f : 100.0f;
  if (above) *info = position ? kTuneInfoPositionLoop : kTuneInfoSpeedLoop;
  pop_alloc();
  return 0;
}

// ---- end values ----

namespace {

void fail_end() {
  glax->pident.quality = 0.0f;
  glax->pident.quality_info = kTuneInfoNoGain;
}

// The chosen repetition, or -1.
int32_t choose(const SpeedTuneResult* results, uint32_t n, uint32_t word, uint32_t options, float kv_max) {
  // The run keeps at most three results, so a larger repetition count must not index past them.
  n = std::min(n, 3u);
  if (n == 0) return -1;
  if (filters_only(word)) return 0;
  // A gain equal to kv_max means that the search ran out of range without finding the stability
  // limit, so it does not count as a result.
  const auto usable = [&](float kv) { return kv > 0.0f && kv < kv_max; };
  if ((options & kTuneOptLoadFirst) != 0) return usable(results[0].kv) ? 0 : -1;
  float sum = 0.0f;
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (results[i].kv > 0.0f) {
      sum += results[i].kv;
      ++count;
    }
  }
  if (count == 0) return -1;
  const float mean = sum / static_cast<float>(count);
  if (!usable(mean)) return -1;
  int32_t best = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (!(results[i].kv > 0.0f)) continue;
    // Picks a measured result instead of the mean, so gain, filter time and integral time belong
    // together. Gains 10, 12 and 17 have the mean 13 and give index 1; on a tie the earlier one
    // stays.
    if (best < 0 || std::fabs(results[i].kv - mean) < std::fabs(results[best].kv - mean))
      best = static_cast<int32_t>(i);
  }
  return best;
}

struct FilterIds {
  uint16_t type, a0, a1, b0, b1, b2, c0, c1;
};
constexpr FilterIds kFilterIds[3] = {
    {id::isq_filter1_type, id::isq_filter1_a0, id::isq_filter1_a1, id::isq_filter1_b0, id::isq_filter1_b1,
     id::isq_filter1_b2, id::isq_filter1_parid_c0, id::isq_filter1_parid_c1},
    {id::isq_filter2_type, id::isq_filter2_a0, id::isq_filter2_a1, id::isq_filter2_b0, id::isq_filter2_b1,
     id::isq_filter2_b2, id::isq_filter2_parid_c0, id::isq_filter2_parid_c1},
    {id::isq_filter3_type, id::isq_filter3_a0, id::isq_filter3_a1, id::isq_filter3_b0, id::isq_filter3_b1,
     id::isq_filter3_b2, id::isq_filter3_parid_c0, id::isq_filter3_parid_c1},
};

// Writes the working copy, not the drive; the values take effect with the write-back. Word 3 of
// the record is not taken over, and type 0 is what the preparation also writes to switch a filter
// off.
void set_filter(TuneSavedParams& p, int32_t i, const float rec[kTuneFilterWords]) {
  const FilterIds& f = kFilterIds[i];
  tune_set_u32(p, f.type, static_cast<uint32_t>(count_of(rec[0])));
  tune_set_f32(p, f.a0, rec[1]);
  tune_set_f32(p, f.a1, rec[2]);
  tune_set_f32(p, f.b0, rec[4]);
  tune_set_f32(p, f.b1, rec[5]);
  tune_set_f32(p, f.b2, rec[6]);
  tune_set_u32(p, f.c0, 0);
  tune_set_u32(p, f.c1, 0);
}

}  // namespace

int32_t calc_end_speed(const SpeedTuneResult* results, uint32_t repetitions, TuneSavedParams& working) {
  TuneState& t = glax->tune;
  // Starting from the saved values makes every early return below leave a working copy that brings
  // back the state before the run, and keeps parameters this run does not tune.
  if (t.saved != nullptr) working = *t.saved;
  const uint32_t word = t.mode_word;
  if ((word & 0x4u) != 0 && !(results[0].isq_filter[0][1] > kEps)) {
    const uint32_t info = kTuneInfoNoGain;
    pmod_write_error_fifo(kErrNoResonance, &info);
    return 1;
  }
  // Set before a repetition is chosen, so the inertia is available even when no gain proves
  // usable.
  t.estimated_inertia = results[0].inertia;
  if ((word & kTuneWordFeedForward) != 0) {
    glax->pident.quality = 100.0f;
    return 0;
  }
  const int32_t c = choose(results, repetitions, word, t.options, t.kv_max);
  if (c < 0) {
    fail_end();
    return 1;
  }
  const SpeedTuneResult& r = results[c];
  glax->pident.quality = 100.0f;
  // A filters-only run keeps the controller's gains and times.
  if (!filters_only(word)) {
    // The user share in percent: a gain of 20 with 80 % becomes 16.
    const float kv = r.kv * t.kv_percent * 0.01f;
    if ((word & kTuneWordModelBased) != 0) {
      tune_set_f32(working, id::mb_prop_amp_speed, kv);
      tune_set_f32(working, id::mb_mixing_ratio_speed, r.mix_ratio);
    } else {
      tune_set_f32(working, id::sctrl_prop_amp, kv);
    }
    tune_set_u32(working, id::mb_feedback_mode, r.fb_mode);
    tune_set_f32(working, id::sctrl_int_action_time, r.tn);
    tune_set_f32(working, id::sctrl_filter_tc, r.tf);
  }
  if ((word & kTuneWordKeepFilters) == 0) {
    // All three filters are replaced, also those this run did not tune, because the gain was found
    // without the earlier ones.
    for (int32_t i = 0; i < 3; ++i) set_filter(working, i, r.isq_filter[i]);
    // The low-pass the gain was tuned with is filter 1.
    if (word == 0x1041) {
      float lp[kTuneFilterWords] = {};
      if (r.lowpass_freq >= kEps) {
        lp[0] = 1.0f;
        lp[1] = r.lowpass_freq;
      }
      // Has to follow the loop above, which has just written slot 0 from the notch record.
      set_filter(working, 0, lp);
    }
  }
  return 0;
}

int32_t calc_end_pos(const PosTuneResult& r, TuneSavedParams& working) {
  TuneState& t = glax->tune;
  if (t.saved != nullptr) working = *t.saved;
  // Refuses zero, negative and NaN gains as well as a search that reached kv_max.
  if (!(r.kv > 0.0f) || !(r.kv < t.kv_max)) {
    fail_end();
    return 1;
  }
  glax->pident.quality = 100.0f;
  // Read from the saved copy because the position preparation has set the present ff_mode to 0.
  // The control mode follows it: 33 with feed forward, 1 without.
  const uint32_t ff = t.saved != nullptr ? tune_saved_u32(*t.saved, id::ff_mode) : 0;
  tune_set_u32(working, id::ctrl_mode, ff != 0 ? 33 : 1);
  tune_set_f32(working, id::pctrl_prop_amp, r.kv * t.kv_percent * 0.01f);
  // The same pure P structure the preparation sets up for the measurement, so the tuned gain meets
  // the controller it was found for.
  tune_set_f32(working, id::pctrl_int_action_time, 0.0f);
  tune_set_f32(working, id::pctrl_max_prop_action, 1.0e30f);
  tune_set_f32(working, id::pctrl_max_int_action, 0.0f);
  return 0;
}

// ---- background steps ----

TuneEvalInputs tune_eval_inputs() {
  DrvAxisRecord& ax = *glax;
  const TuneState& t = ax.tune;
  TuneEvalInputs in{};
  in.options = t.options;
  in.cycle_mode = ax.sched.cycle_time_mode;
  in.enc_type = ax.enc.pos_enc != nullptr ? ax.enc.pos_enc->type : 0;
  in.kt = parid_row_f32(id::motor_torque_constant);
  in.exc_type = ax.pident.exc_type;
  in.periods = t.num_exc_periods;
  in.f_low = t.inertia_f_low;
  in.f_high = t.inertia_f_high;
  in.f_start = t.exc.f_start;
  in.f_stop = t.exc.f_stop;
  in.res_factor = t.resonance_factor;
  in.kv_max = t.kv_max;
  // Saved values are preferred because the speed preparation has overwritten the present ones, the
  // integral time with 0 and the filter time with its preset.
  in.tn_saved = t.saved != nullptr ? tune_saved_f32(*t.saved, id::sctrl_int_action_time)
                                   : parid_row_f32(id::sctrl_int_action_time);
  in.tf_saved = t.saved != nullptr ? tune_saved_f32(*t.saved, id::sctrl_filter_tc) : parid_row_f32(id::sctrl_filter_tc);
  // The present value on purpose: the preparation wrote the ratio the measurement ran with.
  in.mix_ratio = parid_row_f32(id::mb_mixing_ratio_speed);
  in.ch1 = t.ch1;
  in.ch2 = t.ch2;
  in.mode_word = t.mode_word;
  in.ts = ax.ctrl.sctrl_cycle_time;
  // Microseconds to seconds; a cycle time of 0 counts as the standard 400 us, that is 0.0004 s.
  in.drive_cycle = 1e-6f * static_cast<float>(tc_cycle_time_us != 0 ? tc_cycle_time_us : kStandardCycleUs);
  in.samples = static_cast<int32_t>(t.samples);
  in.freq_points = static_cast<int32_t>(t.freq_points);
  in.sample_time = t.ts;
  return in;
}

namespace {
// Takes the step out of the background hook so that it runs once. It comes last in each step,
// after the results are stored, and also after a failure.
void finish() { glax->background_hook = &drv_empty_fct; }
}  // namespace

void tune_calc_speed() {
  TuneState& t = glax->tune;
  const uint32_t i = glax->pident.iteration;
  SpeedTuneResult r{};
  // The index is tested first, so a fourth repetition is neither evaluated nor stored. The
  // evaluation fills a local result, and a failed one leaves the slot as it was.
  if (i < 3 && calc_speed_par(tune_eval_inputs(), r) == 0) {
    t.speed_results[i] = r;
    t.estimated_inertia = r.inertia;
  }
  finish();
}

void tune_calc_pos() {
  PosTuneResult r{};
  if (calc_position_par(tune_eval_inputs(), r) == 0) glax->tune.pos_result = r;
  finish();
}

void tune_calc_test() {
  TuneState& t = glax->tune;
  float quality = glax->pident.quality;
  uint16_t info = glax->pident.quality_info;
  // A test that could not be evaluated has not passed.
  if (calc_test_par(tune_eval_inputs(), &quality, &info) != 0) {
    quality = 0.0f;
    info = kTuneInfoNoGain;
  }
  glax->pident.quality = quality;
  // The information explains a failed test; with any other quality it is cleared, whatever it held
  // before.
  glax->pident.quality_info = quality == 0.0f ? info : 0;
  // A loop test tunes nothing, so the write-back has to undo everything its preparation changed.
  if (t.saved != nullptr && t.working != nullptr) *t.working = *t.saved;
  finish();
}

void tune_end_speed() {
  TuneState& t = glax->tune;
  // The return value is not needed here: calc_end_speed reports a failure itself, through the
  // quality or the error FIFO.
  if (t.working != nullptr) calc_end_speed(t.speed_results, t.repetitions, *t.working);
  finish();
}

void tune_end_pos() {
  TuneState& t = glax->tune;
  if (t.working != nullptr) calc_end_pos(t.pos_result, *t.working);
  finish();
}

}  // namespace drv
