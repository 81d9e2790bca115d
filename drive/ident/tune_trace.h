// The autotuning's sampling and excitation set-up: from the excitation type
// and timing of the identification ParIDs (1121..1124), the PRBS order
// (ParID 1110) and the controller cascade's cycle-time mode (ParID 145),
// how often a recording samples (decimation D: every D-th speed-controller
// step), how many samples one period holds (P), and what the signal
// generator is started with.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// Excitation types (ParID 1124).
inline constexpr uint32_t kTuneExcPrbs = 0;
inline constexpr uint32_t kTuneExcChirp = 1;
inline constexpr uint32_t kTuneExcTrapezoidChirp = 2;

// Samples per period of a chirp recording.
inline constexpr uint32_t kTuneChirpSamples = 1024;

struct TraceConfig {
  uint32_t variant;     // 1 or 2, from the sub-mode table
  uint32_t exc_type;    // ParID 1124
  uint32_t cycle_mode;  // ParID 145
  float ts;             // s, speed-controller cycle time (ParID 1229)
  float duration;       // s, ParID 1123
  uint32_t prbs_order;  // ParID 1110
  float f_stop;         // Hz
  uint32_t decimation;  // result: D
  uint32_t samples;     // result: P
};
static_assert(sizeof(TraceConfig) == 36);

// The stop frequency of a run: f when f is not 0, else 1250 Hz for the
// position words 0x2000 and 0x4002, 200 Hz for a two-mass word, else
// 2500 Hz.
float init_pident_signal_f_stop(uint32_t mode_word, float f);
// The start checks' test of a frequency ParID: 71 (below 0) or 70 (above
// 1250 Hz for the position words, else 2500 Hz) with `parid` as
// information, 73 for an invalid float; 1 when refused, else 0.
int32_t check_pident_signal_f(uint32_t mode_word, float f, uint16_t parid);

// The decimation that keeps a recording of duration d at most n samples,
// a multiple of what the cycle-time mode needs; at least 1.
uint32_t calc_mult_ta(const TraceConfig& cfg, float d, float ts, uint32_t n);
// D and P of `cfg`.
void config_trace(TraceConfig& cfg);
// Stores D for a chirp of cfg's duration into cfg; 1 when the sample time
// is too long for the stop frequency (the start is refused), else 0.
int32_t set_tune_mult_ta_signal_time_not_zero(TraceConfig& cfg);
// Frequency points of a period of p samples.
inline uint32_t calc_freq_points(uint32_t p) { return p / 2 + 1; }

// `cfg` from the current axis' ParIDs, with the variant given.
void init_config_trace(uint32_t variant, TraceConfig& cfg);
// The current axis' excitation (`TuneState::exc`) for a recording of cfg.
void config_signal_generator(const TraceConfig& cfg, float amplitude, float offset);

}  // namespace drv

namespace drv {

// ---- the recording (sample hook of a measurement) ----

// The sample hook (`fast_hook`, after every speed-controller step): one
// sample at every D-th call, the first at call D; after N samples the
// recording is complete and the hook removed. A recording without storage
// is never stored into: the hook only removes itself.
void tune_trace();
// What one sample stores at index i.
void trace(uint32_t i);                  // both sources
void trace_with_par(uint32_t i);         // both, also into ParIDs 1343, 1344
void trace_with_par_1_var(uint32_t i);   // channel 1 only, also into 1343
// Channel 2 the negated source 2 (a lag in position units) in revolutions
// of the position encoder; both also into 1343, 1344.
void trace_with_par_remove_units(uint32_t i);
// The position-loop test, from its own sources: with a fast position loop
// the excitation at its additive input and the negated lag error; else the
// set position against the start position and that minus the lag error.
// Both also into 1343, 1344.
void trace_with_par_calc_act_position(uint32_t i);

// The sub-cycle hook of a tuning run (twice per drive cycle): the
// excitation hook, then the set-value hook.
void tune_fct_200us();

// Two 1 x n channels: 0, or 1 with neither allocated (background only).
int32_t alloc_trc_data(Matrix* ch1, Matrix* ch2, int32_t n);
// Channel 2, then channel 1, each where allocated.
void free_trc_data(Matrix* ch1, Matrix* ch2);

// ---- the evaluations' work matrices (one set for the drive module) ----

inline constexpr int32_t kTuneAllocMax = 20;

struct TuneWork {
  Matrix uk, yk;  // 1 x P: input and output averaged over the periods
  Matrix gain, phase, gain_filter, phase_filter, gain_isq, phase_isq;  // 3 x F
  Matrix gain_work, phase_work, real_work, imag_work, gain_integral_part, phase_integral_part, gain_open_loop,
      phase_open_loop;  // 1 x F
  Matrix* alloc_array[kTuneAllocMax];
  int32_t alloc_index;
  float deltaf;   // Hz, frequency resolution
  int32_t idx_f1;  // evaluated bin range
  int32_t idx_f2;
};
extern TuneWork tune_work;

// All work matrices for P samples and F frequency points, each pushed onto
// the allocation stack: 0; at the first failure everything on the stack
// freed, 1 (background only).
int32_t alloc_data(int32_t p, int32_t f);
// Frees the stack in reverse order and empties it.
void pop_alloc();

// ---- the feed-forward recording ----

// The move of a feed-forward measurement: its speed and acceleration, and
// the distance it covers.
struct TuneFfMove {
  float v;         // units/s
  float a;         // units/s^2
  float distance;  // units
};
// Background step before each recorded feed-forward move: the move kept
// within ParID 1103 and a recording of one period over it, channel 1 the
// position controller's set speed (ParID 114), channel 2 the motor torque
// (ParID 277). A recording time below one drive cycle (or a move without
// a finite speed and a positive acceleration): quality 0, information 7.
void calc_trace_par_ff(TuneFfMove& m);
inline constexpr uint16_t kTuneFfInfoTooShort = 7;

// Background step: the load identification's channels freed, 2 then 1.
void tune_free_ident_load();

// Set-value hook of the position-loop test at the standard cycle-time
// mode: the generator's output into the fractional part of the position
// controller's input set position (ParID 1049).
void copy_sigen_sgen();

// The stationarity test (excitation hook, twice per cycle): the lag error
// of a position run, else the actual speed, summed over windows of N x D
// calls; it ends (the hook back to the no-op) when a window's sum is within
// 1 % of the previous one's, at the latest after 10 s.
void calc_stationaer();
// Starts it: a first window and the 10 s.
void tune_stationary_start();

// ---- the measurements' set-up (background steps) ----

// The excitation, sampling and the two channels of each measurement,
// allocated; each but the jolt's sets the quality (ParID 998) to 100 when
// the recording could be allocated. Without its recording a set-up leaves
// the quality as it is and no channel sources, so that the run ends with
// quality 0 and the sample hook stores nothing.
void tune_init_speed();
void tune_init_pos();
void tune_init_test();       // by the loop test's mode word
void tune_init_ident_load();  // by the load state
void tune_init_jolt();

// The peak current a measurement may use, A (ParID 1101 of the smaller
// rated current), the current the DC bus can drive through the current
// loop, A, and the speed gain in use (ParID 1585 with model-based
// feedback, else 253).
float tune_i_max();
float tune_i_u();
float tune_kv_speed();

// A count from a float: 0 for NaN or below 0, at most 2^24.
uint32_t tune_count(float v);

// ---- the signal-generator start ----

// Cyclic: the configured excitation written to the generator, one ParID
// per call, its type last (which starts it); 0 while it runs, 1 at the end.
int32_t init_signal_generator();

}  // namespace drv
