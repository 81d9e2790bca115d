// The autotuning's frequency response, estimates and element models.
#include "drive/ident/tune_freq.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "drive/ident/complexf.h"
#include "drive/ident/fft.h"
#include "drive/ident/tune_trace.h"

namespace drv {

namespace {

// Turns two recorded signals into a gain and a phase per frequency bin, estimates inertia and
// resonances from the gain, and computes the responses of filters and controller parts on the same
// bins so that they can be joined into open and closed loops. The shared tune_work holds the bin
// width and the evaluated range, which the element and loop functions read. So calc_deltaf has to
// run first, then set_index_frequency_range, then those functions; the open-loop functions also
// take their inputs from tune_work and leave their result there.
constexpr float kEps = kMathEps;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvFourPiSq = 0.025330296f;  // 1 / (4 pi^2)
constexpr float kBinMax = 16777216.0f;        // 2^24
constexpr float kResonanceBandwidth = 400.0f;  // Hz, the band-stop between searches
constexpr float kResonanceSpacing = 100.0f;    // Hz
constexpr int32_t kResonancesKept = 3;

bool has(Matrix m) { return m.row != nullptr && m.rows > 0 && m.cols > 0; }

// The evaluated bins of vectors of `cols` columns.
struct Range {
  int32_t lo;
  int32_t hi;
};
// The range is half-open, [lo, hi), and hi never falls below lo, so an inverted index pair gives
// loops that do nothing. Loops over it leave the bins outside untouched.
Range range(int32_t cols) {
  const TuneWork& w = tune_work;
  const int32_t lo = std::max(0, w.idx_f1);
  const int32_t hi = std::min(cols, w.idx_f2);
  return {lo, std::max(lo, hi)};
}
Range range(Matrix a, Matrix b) { return range(std::min(has(a) ? a.cols : 0, has(b) ? b.cols : 0)); }

// The bin of frequency f: round(f / deltaf), 0 for what is no bin.
int32_t bin_of(float f) {
  const float d = tune_work.deltaf;
  if (!(d > 0.0f)) return 0;
  // With deltaf = 2 Hz, 5 Hz gives 2.5 + 0.5 = 3, so bin 3. The negated tests also send a NaN to
  // 0, and the cap keeps the cast within int32_t.
  const float q = f / d + 0.5f;
  if (!(q >= 0.0f)) return 0;
  if (q > kBinMax) return static_cast<int32_t>(kBinMax);
  return static_cast<int32_t>(q);
}

// z = e^(j w) of bin k for the sample time t.
ComplexF z_of(int32_t k, float t) {
  const float w = kTwoPi * static_cast<float>(k) * tune_work.deltaf * t;
  return Complex(std::cos(w), std::sin(w));
}

void store(Matrix gain, Matrix* phase, int32_t k, ComplexF h) {
  gain.row[0][k] = Cabs(h);
  if (phase != nullptr && has(*phase) && k < phase->cols) phase->row[0][k] = std::atan2(h.im, h.re);
}

// Gain 1 and phase 0 on the range: the element is off.
void no_element(Matrix gain, Matrix* phase) {
  if (!has(gain)) return;
  const Range r = range(gain.cols);
  for (int32_t k = r.lo; k < r.hi; ++k) store(gain, phase, k, Complex(1.0f, 0.0f));
}

// Fills gain and phase with h(z) over the range.
template <class H>
void element(Matrix gain, Matrix* phase, float t, H h) {
  if (!has(gain)) return;
  const Range r = range(gain.cols);
  for (int32_t k = r.lo; k < r.hi; ++k) store(gain, phase, k, h(z_of(k, t)));
}

ComplexF point(const Matrix& re, const Matrix& im, int32_t k) { return Complex(re.row[0][k], im.row[0][k]); }

}  // namespace

// ---- signal preparation ----

void signal_average(uint32_t periods, Matrix ch1, Matrix ch2, Matrix u, Matrix y) {
  if (!has(u) || !has(y)) return;
  const int32_t p = std::min(u.cols, y.cols);
  zerosM(u);
  zerosM(y);
  if (!has(ch1) || !has(ch2) || p < 1) return;
  // Only whole periods count: with p = 4 and 10 recorded columns held is 2, and the last two
  // columns are ignored. u and y stay 0 when no whole period is held.
  const uint32_t held = static_cast<uint32_t>(std::min(ch1.cols, ch2.cols) / p);
  const uint32_t m = std::min(periods, held);
  if (m == 0) return;
  const float scale = 1.0f / static_cast<float>(m);
  for (int32_t j = 0; j < p; ++j) {
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (uint32_t i = 0; i < m; ++i) {
      s1 += ch1.row[0][j + static_cast<int32_t>(i) * p];
      s2 += ch2.row[0][j + static_cast<int32_t>(i) * p];
    }
    u.row[0][j] = scale * s1;
    y.row[0][j] = scale * s2;
  }
}

void remove_mean(Matrix x) {
  if (!has(x)) return;
  float s = 0.0f;
  for (int32_t j = 0; j < x.cols; ++j) s += x.row[0][j];
  const float mean = s / static_cast<float>(x.cols);
  for (int32_t j = 0; j < x.cols; ++j) x.row[0][j] -= mean;
}

// j counts from column 0, not from first, so offset is the line's value at column 0. For 1, 3, 5
// from column 0 den is 6, slope 2 and offset 1. A single column has den 0 and stays unchanged.
void detrend(Matrix x, int32_t first, int32_t end, float* slope, float* offset) {
  *slope = 0.0f;
  *offset = 0.0f;
  if (!has(x)) return;
  first = std::max(first, 0);
  end = std::min(end, x.cols);
  if (first >= end) return;
  const float n = static_cast<float>(end - first);
  float sj = 0.0f, sjj = 0.0f, sx = 0.0f, sjx = 0.0f;
  for (int32_t j = first; j < end; ++j) {
    const float fj = static_cast<float>(j);
    sj += fj;
    sjj += fj * fj;
    sx += x.row[0][j];
    sjx += fj * x.row[0][j];
  }
  const float den = n * sjj - sj * sj;
  if (std::fabs(den) > kEps) {
    *slope = (n * sjx - sj * sx) / den;
    *offset = (sjj * sx - sj * sjx) / den;
  }
  for (int32_t j = first; j < end; ++j) x.row[0][j] -= *offset + *slope * static_cast<float>(j);
}

// ---- spectrum and bin range ----

int32_t calc_f_response(Matrix u, const Matrix* y, Matrix gain, Matrix phase) {
  if (!has(u) || !has(gain) || !has(phase)) return 1;
  const bool with_y = y != nullptr && has(*y);
  const int32_t bins = u.cols / 2 + 1;
  Matrix ua = _matrix(1, bins), ub = _matrix(1, bins);
  Matrix ya{}, yb{};
  if (with_y && ua.row != nullptr && ub.row != nullptr) {
    ya = _matrix(1, bins);
    if (ya.row != nullptr) yb = _matrix(1, bins);
  }
  const auto release = [&] {
    mfree(&yb);
    mfree(&ya);
    mfree(&ub);
    mfree(&ua);
  };
  if (ua.row == nullptr || ub.row == nullptr || (with_y && (ya.row == nullptr || yb.row == nullptr)) ||
      fft(&u, &ua, &ub) != 0 || (with_y && fft(y, &ya, &yb) != 0)) {
    release();
    return 1;
  }
  const int32_t f = std::min({gain.cols, phase.cols, bins});
  gain.row[0][0] = 0.0f;
  phase.row[0][0] = 0.0f;
  for (int32_t k = 1; k < f; ++k) {
    const ComplexF uk = Complex(ua.row[0][k], ub.row[0][k]);
    const float au = std::atan2(uk.im, uk.re);
    if (!with_y) {
      gain.row[0][k] = Cabs(uk);
      phase.row[0][k] = au;
      continue;
    }
    const ComplexF yk = Complex(ya.row[0][k], yb.row[0][k]);
    // The floor on |U| keeps a bin without excitation from dividing by 0.
    gain.row[0][k] = Cabs(yk) / std::max(Cabs(uk), kEps);
    // A difference of two angles, not wrapped: it can lie anywhere between -2 pi and 2 pi.
    phase.row[0][k] = std::atan2(yk.im, yk.re) - au;
  }
  release();
  return 0;
}

void calc_deltaf(int32_t p, float ts) {
  // The bin width is the inverse of the period length: 1000 samples of 1 ms give 1 Hz. A period of
  // 0 gives infinity, which becomes 0, and bin_of then answers 0 for every frequency.
  const float d = 1.0f / (static_cast<float>(p) * ts);
  tune_work.deltaf = std::isfinite(d) && d > 0.0f ? d : 0.0f;
}

void set_index_frequency_range(int32_t a, int32_t f_points, uint32_t exc_type, uint32_t cycle_mode, float f1,
                               float f2) {
  a = std::max(a, 1);
  f_points = std::max(f_points, 0);
  int32_t low = 1;
  int32_t high = f_points;
  if (exc_type != 0) {
    // For exc_type above 1 the last tenth of the band is left out: f1 = 10 and f2 = 110 end at 100
    // Hz.
    const float fh = exc_type == 1 ? f2 : f1 + 0.9f * (f2 - f1);
    low = std::max(1, bin_of(f1));
    high = std::max(1, bin_of(fh));
  } else if (cycle_mode == 1) {
    // With a = 2 and 1000 points mode 1 ends at bin 250 and mode 2 at 125; idx_f2 is the first bin
    // that range() leaves out.
    high = f_points / (2 * a);
  } else if (cycle_mode == 2) {
    high = f_points / (4 * a);
  }
  tune_work.idx_f1 = std::min(f_points, low);
  tune_work.idx_f2 = std::min(f_points, high);
}

void calc_idx_gain_approx(float f_low, float f_high, int32_t f_points, int32_t* i1, int32_t* i2) {
  // Bin 0 is kept out, since calc_inertia divides by the bin number, and i2 is at least i1, so at
  // least one bin is averaged.
  const int32_t top = std::max(1, f_points - 1);
  *i1 = std::clamp(bin_of(f_low), 1, top);
  *i2 = std::max(std::clamp(bin_of(f_high), 1, top), *i1);
}

// ---- estimates ----

float calc_inertia(Matrix gain, float a, float f_low, float f_high) {
  if (!has(gain) || gain.cols < 2) return 0.0f;
  int32_t i1 = 0, i2 = 0;
  calc_idx_gain_approx(f_low, f_high, gain.cols, &i1, &i2);
  float sum = 0.0f;
  for (int32_t k = i1; k <= i2; ++k) {
    const float g = gain.row[0][k];
    // An inertia J has a speed gain of 1 / (4 pi^2 J f) in rev/s per Nm: with a = 1, a gain of
    // 0.02533 at 10 Hz gives 0.1 kg m^2. A bin at or below kEps adds nothing but still counts in
    // the divisor.
    if (g > kEps) sum += a * kInvFourPiSq / (static_cast<float>(k) * tune_work.deltaf * g);
  }
  const float j = sum / static_cast<float>(i2 - i1 + 1);
  return std::isfinite(j) ? j : 0.0f;
}

float calc_resonance(Matrix gain) {
  if (!has(gain) || gain.cols < 2) return 0.0f;
  int32_t best = 1;
  for (int32_t k = 2; k < gain.cols; ++k)
    if (gain.row[0][k] > gain.row[0][best]) best = k;
  return static_cast<float>(best) * tune_work.deltaf;
}

float calc_resonance_frequency(Matrix gain) {
  if (!has(gain)) return 0.0f;
  const TuneWork& w = tune_work;
  const int32_t lo = w.idx_f1;
  const int32_t hi = std::min(w.idx_f2, gain.cols - 1);
  if (lo < 0 || lo >= gain.cols) return 0.0f;
  // Weighting by frequency levels the 1 / f fall of a plain inertia, so a resonance stands out. f
  // stays 0 when no later bin exceeds the first. Unlike range(), idx_f2 itself is included here.
  const auto weighted = [&](int32_t k) { return static_cast<float>(k) * w.deltaf * gain.row[0][k]; };
  float best = weighted(lo);
  float f = 0.0f;
  for (int32_t k = lo + 1; k <= hi; ++k) {
    if (weighted(k) > best) {
      best = weighted(k);
      f = static_cast<float>(k) * w.deltaf;
    }
  }
  return f;
}

// ---- element responses ----

void calc_speed_filter(float tf, float t, Matrix gain, Matrix* phase) {
  if (!(tf > kEps)) {
    no_element(gain, phase);
    return;
  }
  // A first-order lag with its pole at 1 - alpha; the numerator alpha z gives gain 1 at z = 1.
  // With t = 0.001 and tf = 0.004 alpha is 0.25 and the pole 0.75.
  const float alpha = t / tf;
  element(gain, phase, t, [&](ComplexF z) {
    return Cdiv(RCmul(alpha, z), Csub(z, Complex(1.0f - alpha, 0.0f)));
  });
}

void calc_integral_part(float tn, float t, Matrix gain, Matrix* phase) {
  if (!(tn >= kEps)) {
    no_element(gain, phase);
    return;
  }
  // The fraction equals 1 + (t / tn) z / (z - 1), a proportional part of 1 plus the integral.
  const float c = t / tn + 1.0f;
  element(gain, phase, t, [&](ComplexF z) {
    return Cdiv(Csub(RCmul(c, z), Complex(1.0f, 0.0f)), Csub(z, Complex(1.0f, 0.0f)));
  });
}

void calc_integrator(float t, bool z_form, Matrix gain, Matrix* phase) {
  element(gain, phase, t, [&](ComplexF z) {
    // The z in the numerator advances the integral by one sample; both forms have the same gain
    // and differ in phase.
    const ComplexF num = z_form ? RCmul(t, z) : Complex(t, 0.0f);
    return Cdiv(num, Csub(z, Complex(1.0f, 0.0f)));
  });
  if (!has(gain)) return;
  // At bin 0 z is 1 and the denominator 0, so that column is set to 0 whatever the range.
  gain.row[0][0] = 0.0f;
  if (phase != nullptr && has(*phase)) phase->row[0][0] = 0.0f;
}

void calc_lowpass(float f, float t, Matrix gain, Matrix* phase) {
  if (!(f > kEps)) {
    no_element(gain, phase);
    return;
  }
  // Two equal poles at p; k = (1 - p)^2 makes the gain 1 at z = 1.
  const float p = std::exp(-kTwoPi * f * t);
  const float k = (1.0f - p) * (1.0f - p);
  element(gain, phase, t, [&](ComplexF z) {
    const ComplexF z2 = Cmul(z, z);
    const ComplexF den = Cadd(Csub(z2, RCmul(2.0f * p, z)), Complex(p * p, 0.0f));
    return Cdiv(RCmul(k, z2), den);
  });
}

void calc_notch_filter(float f0, float b, float t, Matrix gain, Matrix* phase) {
  if (!(f0 > kEps) || !(b > kEps)) {
    no_element(gain, phase);
    return;
  }
  const float theta = kTwoPi * f0 * t;
  const float fc = f0 + 0.5f * b;
  const float zeta = 0.5f * (fc / f0 - f0 / fc);
  const float damp = std::exp(-zeta * theta);
  float g = 0.0f;
  // g is minus the sum of the two poles, which are complex up to zeta 1 and real above. f0 = 100
  // and b = 400 give fc = 300 and zeta 1.33, the real case; f0 = 400 gives fc = 600 and zeta 0.42.
  if (1.0f - zeta * zeta >= 0.0f) {
    g = -2.0f * std::cos(theta * std::sqrt(1.0f - zeta * zeta)) * damp;
  } else {
    const float s = theta * std::sqrt(zeta * zeta - 1.0f);
    g = -(std::exp(s) + std::exp(-s)) * damp;
  }
  const float h = std::exp(-2.0f * zeta * theta);
  const float c = std::cos(theta);
  // The numerator is 0 at f0 itself, and k scales the gain at frequency 0 to 1.
  const float k = (1.0f + g + h) / std::max(std::fabs(2.0f - 2.0f * c), kEps);
  element(gain, phase, t, [&](ComplexF z) {
    const ComplexF z2 = Cmul(z, z);
    const ComplexF num = Cadd(Csub(z2, RCmul(2.0f * c, z)), Complex(1.0f, 0.0f));
    const ComplexF den = Cadd(Cadd(z2, RCmul(g, z)), Complex(h, 0.0f));
    return RCmul(k, Cdiv(num, den));
  });
}

// ---- loop algebra ----

void polar_to_cartesian(Matrix gain, Matrix phase, Matrix re, Matrix im) {
  const Range r = range(std::min({has(gain) ? gain.cols : 0, has(phase) ? phase.cols : 0, has(re) ? re.cols : 0,
                                  has(im) ? im.cols : 0}));
  for (int32_t k = r.lo; k < r.hi; ++k) {
    re.row[0][k] = gain.row[0][k] * std::cos(phase.row[0][k]);
    im.row[0][k] = gain.row[0][k] * std::sin(phase.row[0][k]);
  }
}

void series_gain(Matrix a, Matrix b, Matrix out) {
  const Range r = range(std::min(range(a, b).hi, has(out) ? out.cols : 0));
  for (int32_t k = r.lo; k < r.hi; ++k) out.row[0][k] = a.row[0][k] * b.row[0][k];
}

void series_phase(Matrix a, Matrix b, Matrix out) {
  const Range r = range(std::min(range(a, b).hi, has(out) ? out.cols : 0));
  for (int32_t k = r.lo; k < r.hi; ++k) out.row[0][k] = a.row[0][k] + b.row[0][k];
}

void feedback(float k, Matrix re, Matrix im, Matrix gain, Matrix phase) {
  const Range r = range(std::min(range(re, im).hi, range(gain, phase).hi));
  for (int32_t i = r.lo; i < r.hi; ++i) {
    const ComplexF kg = RCmul(k, point(re, im, i));
    // T = k G / (1 + k G) under unity feedback; closedloop2openloop inverts it with G = T / (1 -
    // T), where the factor k stays inside G.
    const ComplexF t = Cdiv(kg, Cadd(Complex(1.0f, 0.0f), kg));
    gain.row[0][i] = Cabs(t);
    phase.row[0][i] = std::atan2(t.im, t.re);
  }
}

void closedloop2openloop(Matrix re, Matrix im, Matrix gain, Matrix phase) {
  const Range r = range(std::min(range(re, im).hi, range(gain, phase).hi));
  for (int32_t i = r.lo; i < r.hi; ++i) {
    const ComplexF t = point(re, im, i);
    const ComplexF g = Cdiv(t, Csub(Complex(1.0f, 0.0f), t));
    gain.row[0][i] = Cabs(g);
    phase.row[0][i] = std::atan2(g.im, g.re);
  }
}

namespace {
// The plant (row 0 of `plant`) and the five models in series into `out`.
void open_loop(Matrix plant, Matrix filter, Matrix integral, Matrix isq, Matrix out,
               void (*series)(Matrix, Matrix, Matrix)) {
  const Matrix parts[] = {tune_row(filter, 0), integral, tune_row(isq, 0), tune_row(isq, 1), tune_row(isq, 2)};
  series(tune_row(plant, 0), parts[0], out);
  // out is both input and output here; each bin is read before it is written, so the running
  // product or sum builds up in place.
  for (size_t i = 1; i < std::size(parts); ++i) series(out, parts[i], out);
}
}  // namespace

void calc_open_loop_gain() {
  TuneWork& w = tune_work;
  open_loop(w.gain, w.gain_filter, w.gain_integral_part, w.gain_isq, w.gain_open_loop, &series_gain);
}

void calc_open_loop_phase() {
  TuneWork& w = tune_work;
  open_loop(w.phase, w.phase_filter, w.phase_integral_part, w.phase_isq, w.phase_open_loop, &series_phase);
}

float calc_tmax(uint32_t criterion, float fw, Matrix closed_gain, Matrix filter_gain) {
  const int32_t cols = criterion == 2 ? range(closed_gain, filter_gain).hi : (has(closed_gain) ? closed_gain.cols : 0);
  const Range r = range(cols);
  const float w = std::max(fw, kEps);
  float peak = 0.0f;
  for (int32_t k = r.lo; k < r.hi; ++k) {
    float v = closed_gain.row[0][k];
    if (criterion == 1 || criterion == 2) {
      // The factor is |1 + j f / fw|, so it undoes a first-order roll-off at fw: 1.414 at f = fw
      // and about 10 at ten times fw.
      const float q = static_cast<float>(k) * tune_work.deltaf / w;
      v *= std::sqrt(1.0f + q * q);
    }
    if (criterion == 2) v /= std::max(filter_gain.row[0][k], kEps);
    // A non-finite value counts as above every limit.
    if (!(v <= peak)) peak = std::isnan(v) ? INFINITY : v;
  }
  return peak;
}

// ---- resonances ----

int32_t find_resonances(float t, float factor, bool keep, int32_t count, float freq[kTuneResonanceSlots]) {
  TuneWork& w = tune_work;
  const Matrix g = tune_row(w.gain, 0);
  const Matrix gf = tune_row(w.gain_filter, 0);
  if (!has(g) || !has(gf)) return 1;
  const int32_t f = g.cols;
  Matrix weighted = _matrix(1, f);
  Matrix cut = weighted.row != nullptr ? _matrix(1, f) : Matrix{};
  if (weighted.row == nullptr || cut.row == nullptr) {
    mfree(&cut);
    mfree(&weighted);
    return 1;
  }
  for (int32_t i = 0; i < kTuneResonanceSlots; ++i) freq[i] = 0.0f;
  const Range r = range(std::min(f, gf.cols));
  float sum = 0.0f;
  for (int32_t k = r.lo; k < r.hi; ++k) {
    weighted.row[0][k] = static_cast<float>(k) * w.deltaf * g.row[0][k] * gf.row[0][k];
    sum += weighted.row[0][k];
  }
  const float mean = sum / static_cast<float>(std::max(f, 1));
  count = std::clamp(count, 0, kTuneResonanceSlots);
  for (int32_t i = 0; i < count; ++i) {
    int32_t best = 0;
    float peak = 0.0f;
    for (int32_t k = r.lo; k < r.hi; ++k) {
      if (weighted.row[0][k] > peak) {
        peak = weighted.row[0][k];
        best = k;
      }
    }
    if (!(peak > mean * factor)) break;
    const float fi = static_cast<float>(best) * w.deltaf;
    // The found peak is cut out with a 400 Hz wide notch, so the next pass finds the next highest
    // one.
    calc_notch_filter(fi, kResonanceBandwidth, t, cut, nullptr);
    for (int32_t k = r.lo; k < r.hi; ++k) weighted.row[0][k] *= cut.row[0][k];
    bool near = false;
    // With keep false a peak within 100 Hz of an earlier one becomes 0 but still uses up one of
    // the count passes: 500, 560 and 900 Hz end as 500 and 900.
    for (int32_t j = 0; j <= i && !keep; ++j) near = near || std::fabs(fi - freq[j]) < kResonanceSpacing;
    freq[i] = near ? 0.0f : fi;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < kTuneResonanceSlots; ++i)
    if (freq[i] != 0.0f && n < kResonancesKept) freq[n++] = freq[i];
  for (int32_t i = n; i < kTuneResonanceSlots; ++i) freq[i] = 0.0f;
  mfree(&cut);
  mfree(&weighted);
  return 0;
}

void get_result_isq_notch(float rec[kTuneFilterWords], float f, uint32_t options) {
  for (int32_t i = 0; i < kTuneFilterWords; ++i) rec[i] = 0.0f;
  if (!(f >= kEps)) return;
  rec[0] = 2.0f;
  rec[1] = f;
  // Option bit 0 makes the bandwidth equal to the frequency: f = 250 gives 250 with the bit and
  // 400 without. Without a usable f the whole record stays 0.
  rec[2] = (options & 0x1u) != 0 ? f : kResonanceBandwidth;
}

}  // namespace drv
