// The autotuning's frequency-domain evaluations: the recording averaged
// over its periods and freed of its mean, the spectra and the response per
// frequency bin, the bins that are evaluated, inertia and resonance
// estimates, and the responses of the discrete controller and filter
// elements that the controller synthesis multiplies into an open loop.
//
// Vectors are row 0 of a `Matrix` (for a matrix of several rows, pass a
// view of one row, `tune_row`). A response is a gain and a phase (rad) per
// bin, bin k standing for k x `tune_work.deltaf` Hz. Unless a function says
// otherwise it works on the bins idx_f1 <= k < idx_f2 of `tune_work` (and
// never past a vector's end); bins outside keep what they hold. Element
// responses evaluate H(z) at z = e^(j 2 pi k deltaf T) in single precision;
// a complex division by a squared magnitude below 2^-23 takes 2^-23.
// Background calculations only.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// Row i of m as a 1 x cols matrix sharing m's storage.
inline Matrix tune_row(Matrix m, int32_t i) { return {1, m.cols, m.row != nullptr ? &m.row[i] : nullptr}; }

// ---- signal preparation ----

// u[j] := the mean over `periods` of ch1[j + i P], y likewise from ch2,
// j = 0..P-1 with P = u.cols (u and y cleared first). Only periods that the
// channels hold completely are averaged; none: u and y stay 0.
void signal_average(uint32_t periods, Matrix ch1, Matrix ch2, Matrix u, Matrix y);
// Subtracts the mean of all elements.
void remove_mean(Matrix x);
// Least-squares line x_j ~ offset + slope j over first <= j < end (absolute
// j), subtracted from x there; both 0 when the range is empty or degenerate.
void detrend(Matrix x, int32_t first, int32_t end, float* slope, float* offset);

// ---- spectrum and bin range ----

// The response from u to y over the bins 1..F-1 (F = gain.cols, at most
// P / 2 + 1): gain |Y|/max(|U|, 2^-23), phase arg Y - arg U; bin 0 gets 0.
// Without y: the amplitude spectrum and phase of u. 0, or 1 (outputs
// unchanged) when a spectrum buffer cannot be had or a transform fails.
int32_t calc_f_response(Matrix u, const Matrix* y, Matrix gain, Matrix phase);
// deltaf := 1 / (P Ts); 0 when that is not a finite positive frequency.
void calc_deltaf(int32_t p, float ts);
// Bin range of an evaluation (divider a: 1 speed, 2 position; F frequency
// points; excitation type ParID 1124; cycle-time mode ParID 145; start and
// stop frequency of a chirp).
void set_index_frequency_range(int32_t a, int32_t f_points, uint32_t exc_type, uint32_t cycle_mode, float f1,
                               float f2);
// Bins of the band f_low..f_high, each within 1..F-1, i2 >= i1.
void calc_idx_gain_approx(float f_low, float f_high, int32_t f_points, int32_t* i1, int32_t* i2);

// ---- estimates ----

// The inertia of a pure-inertia plant seen in the band f_low..f_high, from
// the gain from current to speed (rev/s) and a = torque per current: the
// mean over the band's bins of a / (4 pi^2 k deltaf gain[k]), bins with a
// gain at or below 2^-23 adding nothing; 0 when no finite value results.
float calc_inertia(Matrix gain, float a, float f_low, float f_high);
// Frequency of the first largest gain over the bins 1..F-1; 0 for F < 2.
float calc_resonance(Matrix gain);
// Frequency k deltaf that maximises k deltaf gain[k] over idx_f1 < k <=
// idx_f2, against the value at idx_f1; 0 when none exceeds it.
float calc_resonance_frequency(Matrix gain);

// ---- element responses (phase may be null: gain only) ----

// alpha z / (z - (1 - alpha)), alpha = T / Tf; Tf not above 2^-23: none.
void calc_speed_filter(float tf, float t, Matrix gain, Matrix* phase);
// (c z - 1) / (z - 1), c = T / Tn + 1; Tn below 2^-23: none.
void calc_integral_part(float tn, float t, Matrix gain, Matrix* phase);
// T z / (z - 1) with z_form, else T / (z - 1); bin 0 then 0.
void calc_integrator(float t, bool z_form, Matrix gain, Matrix* phase);
// (1 - p)^2 z^2 / (z^2 - 2 p z + p^2), p = e^(-2 pi f T); f not above
// 2^-23: none. The set-current filter of type 1 with A0 = f.
void calc_lowpass(float f, float t, Matrix gain, Matrix* phase);
// The band-stop at f0 of bandwidth b, unity gain at z = 1; f0 or b not
// above 2^-23: none. The set-current filter of type 2 with A0 = f0 and
// A1 = b.
void calc_notch_filter(float f0, float b, float t, Matrix gain, Matrix* phase);

// ---- loop algebra ----

void polar_to_cartesian(Matrix gain, Matrix phase, Matrix re, Matrix im);
void series_gain(Matrix a, Matrix b, Matrix out);   // out = a b
void series_phase(Matrix a, Matrix b, Matrix out);  // out = a + b
// The loop G = re + j im closed with the gain k: k G / (1 + k G).
void feedback(float k, Matrix re, Matrix im, Matrix gain, Matrix phase);
// The open loop T / (1 - T) of the closed loop T = re + j im.
void closedloop2openloop(Matrix re, Matrix im, Matrix gain, Matrix phase);
// The open loop of `tune_work`: the plant (gain row 0), the speed filter,
// the PI part and the three set-current filters in series.
void calc_open_loop_gain();
void calc_open_loop_phase();

// Largest over the bins of criterion 0 the closed-loop gain, 1 that times
// |1 + j f / fw|, 2 that divided by max(filter gain, 2^-23); 0 when the
// range is empty.
float calc_tmax(uint32_t criterion, float fw, Matrix closed_gain, Matrix filter_gain);

// ---- resonances ----

inline constexpr int32_t kTuneResonanceSlots = 5;
// Up to `count` (at most 5) peaks of the frequency-weighted open response
// (`tune_work` gain row 0 x gain_filter row 0) above mean x factor, each
// found one cut away by a 400 Hz band-stop (sample time t) before the next
// search. A peak within 100 Hz of one already listed counts as none unless
// `keep`; as the list starts empty, that drops every peak below 100 Hz
// too. Then the first three found are moved to the front, the other
// entries 0. 0, or 1 (freq unchanged) without work memory.
int32_t find_resonances(float t, float factor, bool keep, int32_t count, float freq[kTuneResonanceSlots]);

// One set-current filter's result (type, A0, A1, A2, B0, B1, B2): off for
// f below 2^-23, else a band-stop at f of bandwidth f with option bit 0
// (ParID 1111), else 400 Hz.
inline constexpr int32_t kTuneFilterWords = 7;
void get_result_isq_notch(float rec[kTuneFilterWords], float f, uint32_t options);

}  // namespace drv
