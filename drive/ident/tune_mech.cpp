// The autotuning's two-mass identification and jolt time.
#include "drive/ident/tune_mech.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "drive/ident/fminsearch.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_places.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

// Turns a run's recordings into mechanical values with two pairs of background steps.
// tune_calc_mech_sys_par leaves its result in the axis' place and its verdict in pident.quality;
// pi_end_mech_sys_par reads both to fill the working parameters, so it has to run second. The jolt
// pair hands over through tune.jolt_result in the same way. The fit's cost function takes bin
// width and range from tune_work, which calc_phys_para must have prepared.
constexpr float kEps = 1.1920929e-7f;  // 2^-23
constexpr float kTwoPi = 6.28318531f;
constexpr double kTwoPiD = 6.283185307179586;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kFitPoints = 100.0f;   // bins the cost takes at most
constexpr float kStartDamping = 0.1f;  // damping ratio the fit starts from
constexpr float kFStopTwoMass = 200.0f;  // Hz, the excitation's default stop
constexpr float kJoltMax = 0.4f;         // s, the jolt result at most

TunePlaces<TuneTwoMassResult> places;

// Every s-th bin of the evaluated range, s = max(1, span / points).
int32_t bin_step(float points) {
  const TuneWork& w = tune_work;
  // A point count below 1, infinite or NaN counts as 1. With 100 points a span of 512 bins gives
  // step 5; a span of 60 gives 0, raised to 1 so that the loops advance.
  const int32_t n = points >= 1.0f && std::isfinite(points) ? static_cast<int32_t>(points) : 1;
  return std::max(1, (w.idx_f2 - w.idx_f1) / n);
}

void finish() { glax->background_hook = &drv_empty_fct; }

}  // namespace

TuneTwoMassResult* tune_two_mass_result() { return places.current(); }

// The search may try negative values, so the signs of inertia, resonance and damping are dropped
// here, and the frequency ratio enters squared. A point and its mirror image cost the same, which
// is why calc_phys_para takes magnitudes after the fit.
float pi_2ms_4par(Matrix* x, Matrix* constants, Matrix* data) {
  const TuneWork& w = tune_work;
  const float* p = x->row[0];
  const float j = std::fabs(p[0]);
  const float e = p[1];
  const float wr = std::fabs(p[2]);
  const float zeta = std::fabs(p[3]);
  const float m = constants->row[0][1] * kSqrtHalf;
  const float* gain = data->row[0];
  const int32_t hi = std::min(w.idx_f2, data->cols - 1);
  const int32_t s = bin_step(constants->row[0][0]);
  float cost = 0.0f;
  for (int32_t k = std::max(w.idx_f1, 0); k <= hi; k += s) {
    if (!(gain[k] > 0.0f)) continue;
    const float om = kTwoPi * static_cast<float>(k) * w.deltaf;
    // m (wr^2 - e^2 om^2 + j 2 zeta wr om) / (2 pi J j om (wr^2 - om^2 + j 2 zeta wr om))
    const float nr = wr * wr - e * e * om * om;
    const float ni = 2.0f * zeta * wr * om;
    const float dr = wr * wr - om * om;
    const float di = 2.0f * zeta * wr * om;
    // At bin 0 om is 0, and an undamped model has no finite gain at its resonance; the floor keeps
    // both divisions finite.
    const float den = std::max(kTwoPi * j * om * kTwoPi * j * om * (dr * dr + di * di), kEps);
    const float model = m * std::sqrt((nr * nr + ni * ni) / den);
    // Logarithms compare ratios: a model at twice or at half the measured gain costs ln(2)^2 =
    // 0.48 either way, so the antiresonance dip counts like the resonance peak.
    const float d = std::log(gain[k]) - std::log(std::max(model, kEps));
    cost += d * d;
  }
  return cost;
}

int32_t calc_phys_para(const TuneEvalInputs& in, TuneTwoMassResult& r, float* quality, uint16_t* info) {
  TuneWork& w = tune_work;
  r = TuneTwoMassResult{};
  *quality = 0.0f;
  *info = 0;
  if (alloc_data(in.samples, in.freq_points) != 0) return 1;
  // The work memory is held from here on, so the later returns go through done to release it.
  const auto done = [](int32_t result) {
    pop_alloc();
    return result;
  };
  signal_average(in.periods, in.ch1, in.ch2, w.uk, w.yk);
  remove_mean(w.uk);
  remove_mean(w.yk);
  Matrix gain = tune_row(w.gain, 0);
  if (calc_f_response(w.uk, &w.yk, gain, tune_row(w.phase, 0)) != 0) return done(1);
  calc_deltaf(in.samples, in.sample_time);
  const float f_stop = in.f_stop != 0.0f ? in.f_stop : kFStopTwoMass;
  set_index_frequency_range(1, in.freq_points, in.exc_type, in.cycle_mode, in.f_start, f_stop);
  const float m = in.kt * kSqrtHalf;
  r.j_total = calc_inertia(gain, m, in.f_start, f_stop);
  if (!(r.j_total >= kEps)) {
    r.j_total = 0.0f;
    *info = kTuneInfoTwoMassInertia;
    return done(0);
  }
  // Negated, the deepest dip is the highest peak (5, 1, 5 becomes -5, -1, -5), so the same search
  // finds the antiresonance.
  for (int32_t k = 0; k < gain.cols; ++k) w.gain_work.row[0][k] = -gain.row[0][k];
  r.f_res = calc_resonance_frequency(gain);
  r.f_anti = calc_resonance_frequency(w.gain_work);
  // The start ratio divides by f_anti, and equal frequencies would give a ratio of 1, which leaves
  // no load inertia.
  if (r.f_res < kEps || r.f_anti < kEps || std::fabs(r.f_res - r.f_anti) < kEps ||
      std::fabs(r.f_res - kFStopTwoMass) < kEps || std::fabs(r.f_anti - kFStopTwoMass) < kEps) {
    *info = kTuneInfoTwoMassResonance;
    return done(0);
  }
  Matrix x = _matrix(1, 4);
  Matrix constants = _matrix(1, 2);
  if (x.row == nullptr || constants.row == nullptr) {
    mfree(&constants);
    mfree(&x);
    return done(1);
  }
  x.row[0][0] = r.j_total;
  x.row[0][1] = r.f_res / r.f_anti;
  x.row[0][2] = kTwoPi * r.f_res;
  x.row[0][3] = kStartDamping;
  constants.row[0][0] = kFitPoints;
  constants.row[0][1] = in.kt;
  float cost = 0.0f;
  // fminsearch passes the data before the constants, while the cost function expects the constants
  // first; the lambda swaps them.
  const int32_t fit = fminsearch(&cost, x, gain, constants, [](Matrix* p, Matrix* d1, Matrix* d2) {
    return pi_2ms_4par(p, d2, d1);
  });
  float p[4] = {};
  for (int32_t i = 0; i < 4; ++i) p[i] = std::fabs(x.row[0][i]);
  mfree(&constants);
  mfree(&x);
  if (fit != kFminDone) return done(1);
  float s2 = 0.0f;
  const int32_t hi = std::min(w.idx_f2, gain.cols - 1);
  // These must be the same bins that the cost sums, or the quality would relate the error to
  // another range. With s2 = 400 and a cost of 4 the quality is (1 - 2 / 20) x 100 = 90.
  for (int32_t k = std::max(w.idx_f1, 0); k <= hi; k += bin_step(kFitPoints))
    if (gain.row[0][k] > 0.0f) s2 += std::log(gain.row[0][k]) * std::log(gain.row[0][k]);
  const float s = std::max(std::sqrt(s2), kEps);
  // A ratio below 1 would make the load inertia negative. Magnitudes cannot cancel, so one
  // infinite or NaN parameter shows in the sum.
  if (p[0] < kEps || p[1] * p[1] < kEps || p[1] < 1.0f || p[2] < kEps || p[3] < kEps || !std::isfinite(cost) ||
      !std::isfinite(p[0] + p[1] + p[2] + p[3])) {
    *info = kTuneInfoTwoMassFit;
    return done(0);
  }
  *quality = (1.0f - std::sqrt(cost) / s) * 100.0f;
  // The squared ratio is total over motor inertia: a ratio of 1.5 splits 0.009 kg m^2 into 0.004
  // for the motor and 0.005 for the load.
  const float e2 = p[1] * p[1];
  r.j1 = p[0] / e2;
  r.j2 = p[0] - r.j1;
  const float f = p[2] * kInvTwoPi / p[1];
  const float wa = kTwoPi * f;
  // Load inertia times the squared antiresonance: a 60 Hz resonance over 1.5 is 40 Hz or 251.3
  // rad/s, and 0.005 x 251.3^2 is about 316 Nm/rad.
  r.stiffness = (1.0f - 1.0f / e2) * p[0] * wa * wa;
  // The inertia term equals j1 j2 / (j1 + j2), here 0.00222; a damping ratio of 0.1 then gives
  // about 0.17 Nm s/rad.
  r.damping = 2.0f * p[3] * std::sqrt(std::max(r.stiffness * (1.0f / e2) * (1.0f - 1.0f / e2) * p[0], 0.0f));
  return done(0);
}

void tune_calc_mech_sys_par() {
  DrvAxisRecord& ax = *glax;
  TuneTwoMassResult* res = tune_two_mass_result();
  TuneTwoMassResult r{};
  float quality = 0.0f;
  uint16_t info = kTuneInfoTwoMassInertia;
  if (res == nullptr || calc_phys_para(tune_eval_inputs(), r, &quality, &info) != 0) {
    r = TuneTwoMassResult{};
    quality = 0.0f;
    info = kTuneInfoTwoMassInertia;
  }
  if (res != nullptr) *res = r;
  // A fit so poor that its quality is not positive is no result.
  if (!(quality > 0.0f)) {
    quality = 0.0f;
    if (info == 0) info = kTuneInfoTwoMassFit;
  }
  ax.pident.quality = quality;
  ax.pident.quality_info = info;
  ax.tune.estimated_inertia = r.j_total;
  finish();
}

void pi_end_mech_sys_par() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  const TuneTwoMassResult* res = tune_two_mass_result();
  if (t.saved != nullptr && t.working != nullptr) {
    TuneSavedParams& w = *t.working;
    w = *t.saved;
    // The place is filled after a rejected fit too, so the quality decides, not the pointer alone.
    // The viscous frictions replace the saved ones with 0.
    if (res != nullptr && ax.pident.quality > 0.0f) {
      tune_set_f32(w, id::mb_inertia1, res->j1);
      tune_set_f32(w, id::mb_inertia2, res->j2);
      tune_set_f32(w, id::mb_stiffness_coupling, res->stiffness);
      tune_set_f32(w, id::mb_damping_coupling, res->damping);
      tune_set_f32(w, id::mb_viscous_friction1, res->viscous1);
      tune_set_f32(w, id::mb_viscous_friction2, res->viscous2);
    }
  }
  finish();
}

namespace {

// The strongest bin 1 .. n/2 of the amplitude spectrum of the n real
// samples x (n a power of two, at least 4), found in place: x is taken as
// n/2 complex samples, transformed (radix 2), and each bin of the real
// signal formed from the two halves of that transform as it is compared.
// x is overwritten. 0 when n does not fit.
int32_t strongest_bin_in_place(float* x, int32_t n) {
  if (n < 4 || (n & (n - 1)) != 0) return 0;
  const int32_t m = n / 2;  // complex points
  // j counts with its bits reversed: for m = 8, i = 1 meets j = 4 and i = 3 meets j = 6. Swapping
  // only for i < j keeps a pair from being swapped back.
  for (int32_t i = 1, j = 0; i < m; ++i) {
    int32_t bit = m >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(x[2 * i], x[2 * j]);
      std::swap(x[2 * i + 1], x[2 * j + 1]);
    }
  }
  for (int32_t len = 2; len <= m; len <<= 1) {
    const double step = -kTwoPiD / static_cast<double>(len);
    for (int32_t k = 0; k < len / 2; ++k) {
      const float wr = static_cast<float>(std::cos(step * k));
      const float wi = static_cast<float>(std::sin(step * k));
      for (int32_t i = k; i < m; i += len) {
        float* a = &x[2 * i];
        float* b = &x[2 * (i + len / 2)];
        const float br = b[0] * wr - b[1] * wi;
        const float bi = b[0] * wi + b[1] * wr;
        b[0] = a[0] - br;
        b[1] = a[1] - bi;
        a[0] += br;
        a[1] += bi;
      }
    }
  }
  // X[k] = (Z[k] + conj Z[m-k]) / 2 - j e^(-j 2 pi k / n) (Z[k] - conj Z[m-k]) / 2.
  int32_t best = 0;
  float best_mag = -1.0f;
  // Bin 0 is left out, so a constant offset in the recording cannot win. At k = m both indices
  // wrap to Z[0], from which the highest bin is formed.
  for (int32_t k = 1; k <= m; ++k) {
    const int32_t i = k % m;
    const int32_t l = (m - k) % m;
    const float zr = x[2 * i], zi = x[2 * i + 1];
    const float cr = x[2 * l], ci = -x[2 * l + 1];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const float or_ = 0.5f * (zr - cr), oi = 0.5f * (zi - ci);
    const double ang = -kTwoPiD * k / static_cast<double>(n);
    const float tr = static_cast<float>(std::cos(ang)), ti = static_cast<float>(std::sin(ang));
    // -j (t o)
    const float pr = tr * or_ - ti * oi, pi = tr * oi + ti * or_;
    const float xr = er + pi, xi = ei - pr;
    const float mag = xr * xr + xi * xi;
    if (mag > best_mag) {
      best_mag = mag;
      best = k;
    }
  }
  return best;
}

}  // namespace

// Runs once per move and keeps the shortest period found. jolt_result therefore needs a large
// start value before the first move: from the 0 that init_tune_first leaves, the minimum would
// stay 0.
void tune_calc_jolt() {
  // The recording is taken apart in place: the drive's heap holds the
  // 8192 samples but no second array of their size.
  TuneState& t = glax->tune;
  const Matrix& x = t.ch1;
  if (x.row != nullptr && t.ts > 0.0f) {
    bool finite = true;
    for (int32_t i = 0; i < x.cols && finite; ++i) finite = std::isfinite(x.row[0][i]);
    // A NaN would spread through the whole transform; bin 0 gives f = 0 instead, and the jolt
    // result stays as it was.
    const int32_t k = finite ? strongest_bin_in_place(x.row[0], x.cols) : 0;
    tune_work.deltaf = 1.0f / (static_cast<float>(x.cols) * t.ts);
    const float f = static_cast<float>(k) * tune_work.deltaf;
    if (f > kEps && std::isfinite(f)) {
      // One period of it in whole drive cycles.
      const float cycles = std::trunc(1.0f / (f * tc_cycle_time) + 0.5f);
      // With 8192 samples at 0.25 ms a bin is 0.488 Hz wide, so bin 41 is 20.02 Hz. At a drive
      // cycle of 0.4 ms its period is 124.9 cycles, rounded to 125 or 0.05 s.
      t.jolt_result = std::min(t.jolt_result, cycles * tc_cycle_time);
    }
  }
  finish();
}

void tune_end_jolt() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  const float jolt = t.jolt_result;
  // Both limits are excluded, so a result still at a start value of 0.4 s or more counts as not
  // found, and the working copy keeps the saved jolt time.
  const bool found = jolt > 0.0f && jolt < kJoltMax;
  if (t.saved != nullptr && t.working != nullptr) {
    *t.working = *t.saved;
    if (found) tune_set_f32(*t.working, id::lim_jolt_time, jolt);
  }
  if (found) {
    ax.pident.quality = 100.0f;
  } else {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneInfoJolt;
  }
  finish();
}

}  // namespace drv
