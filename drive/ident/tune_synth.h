// The autotuning's controller synthesis: from a recorded frequency response
// the speed-controller gain, integral action time and filter time, the
// set-current band-stops and the position-controller gain, the loop tests'
// verdict, and the values the write-back takes from the repetitions.
//
// The design searches the largest gain whose closed loop (the measured
// plant in series with the models of the filters and the PI part, closed
// with that gain) keeps its peak below a limit. Background calculations
// only; they work on the module-wide work matrices (`tune_work`).
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"

namespace drv {

inline constexpr uint16_t kErrNoResonance = 10102;  // "No resonance-frequency for ISQ-filter (band-stop) found"
// Information of a failed end step (10100).
inline constexpr uint16_t kTuneInfoNoGain = 1;
// Information of a failed loop test.
inline constexpr uint16_t kTuneInfoSpeedLoop = 2;
inline constexpr uint16_t kTuneInfoPositionLoop = 3;

// The setting of one gain search, and the work vectors it closes the loop
// in: real_work + j imag_work is the open loop, gain_filter the speed
// filter's gain (criterion 2).
struct GainSearch {
  float kv_max;
  float limit;
  uint32_t criterion;
  float fw;  // Hz, weighting frequency of criteria 1 and 2
  float coarse, fine, finest;
  Matrix gain_filter, gain_work, phase_work, real_work, imag_work;
};

void init_calc_kv(uint32_t mode_word, float kv_max, float fw, GainSearch& gs);
// The largest gain that keeps the peak below the limit, on the grid of the
// coarse, then the fine (then, for 0, the finest) step.
float calc_kv(const GainSearch& gs);
// The peak of the open loop closed with k.
float tune_peak(const GainSearch& gs, float k);

// The filter-time searches of the words 0x1003/0x1007 (the time grows
// while the gain it allows grows; still growing at 25 x 0.4 ms: no gain)
// and 0x1101/0x1105 (every time from tf to 25 x 0.4 ms, the first largest
// gain). gain_at(ctx, tf) models the filter time tf and searches the gain.
struct TuneTfResult {
  float kv;
  float tf;  // s
};
TuneTfResult tune_search_tf(uint32_t word, float tf, float (*gain_at)(void* ctx, float tf), void* ctx);
// The integral action time: n x 10, 1 and 0.1 ms for n = 10 down to 1, until
// peak_at(ctx, Tn) exceeds the limit; then the trial before, within 0.1 ms
// .. 0.1 s.
float tune_search_tn(float (*peak_at)(void* ctx, float tn), void* ctx, float limit);

// What an evaluation takes from the run.
struct TuneEvalInputs {
  uint32_t options;       // ParID 1111
  uint32_t cycle_mode;    // ParID 145
  uint32_t enc_type;      // the position encoder's type
  float kt;               // ParID 55
  uint32_t exc_type;      // ParID 1124
  uint32_t periods;       // ParID 1106
  float f_low, f_high;    // ParIDs 1114, 1115
  float f_start, f_stop;  // Hz, of the excitation
  float res_factor;       // ParID 1113
  float kv_max;           // ParID 1119
  float tn_saved;         // ParID 255 before the run
  float tf_saved;         // ParID 283 before the run
  float mix_ratio;        // ParID 1628
  Matrix ch1, ch2;        // the recording
  uint32_t mode_word;
  float ts;               // s, speed-controller cycle time (ParID 1229)
  float drive_cycle;      // s
  int32_t samples;        // P
  int32_t freq_points;    // F
  float sample_time;      // s, of the recording
};

// 0 with the result, or 1 without work memory or frequency response.
int32_t calc_speed_par(const TuneEvalInputs& in, SpeedTuneResult& r);
int32_t calc_position_par(const TuneEvalInputs& in, PosTuneResult& r);
// The loop tests: 0 with quality 100, or 0 with information 2 (speed) or
// 3 (position) and quality 0 when a gain in the range exceeds 2; 1 without
// work memory or frequency response.
int32_t calc_test_par(const TuneEvalInputs& in, float* quality, uint16_t* info);

// The end values into `working` (first made equal to the saved copy) from
// the current axis' mode word, options and limits: 0 with quality 100, 1
// with quality 0 and information 1 (the speed path: also 1, with 10102 in
// the error FIFO and nothing written, when a band-stop was asked and no
// resonance found).
int32_t calc_end_speed(const SpeedTuneResult* results, uint32_t repetitions, TuneSavedParams& working);
int32_t calc_end_pos(const PosTuneResult& r, TuneSavedParams& working);

// The evaluations' inputs from the current axis.
TuneEvalInputs tune_eval_inputs();

// Background steps, each ending with the background slot idle.
void tune_calc_speed();  // result of repetition `iteration`, inertia into 1109
void tune_calc_pos();
void tune_calc_test();  // quality and information; working := saved
void tune_end_speed();
void tune_end_pos();

}  // namespace drv
