// The autotuning's frequency-domain evaluations: the element models against
// H(e^(j w T)) in double precision and against the drive's own set-current
// filters, the bin ranges, the estimates and the resonance search on
// synthetic responses, and the response from a recording against a direct
// DFT.
#include "drive/ident/tune_freq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/control/isq_filter.h"
#include "drive/ident/tune_trace.h"
#include "reference.h"

namespace {

using drv::Matrix;
using drv::tune_work;
using Cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// An ordinary value, exactly representable in float, that the tested code is not expected to
// produce. An element that still compares equal to it with EXPECT_EQ has not been written.
constexpr float kUntouched = 99.0f;

// A row vector in test storage.
struct Row {
  // Members are initialised in the order of their declaration, so `v` has to stay declared before
  // `p`, which takes its address from it. A copied Row would still point at the source's storage.
  explicit Row(int32_t n, float fill = 0.0f) : v(static_cast<size_t>(n), fill), p(v.data()) {}
  // The matrix borrows `p` as its one-entry row table, so it is valid only while this Row lives
  // and `v` keeps its storage.
  Matrix m() { return {1, static_cast<int32_t>(v.size()), &p}; }
  float& operator[](size_t i) { return v[i]; }
  std::vector<float> v;
  float* p;
};

// Writes the global `tune_work`, which the evaluations read instead of taking a range as argument.
// The values outlast the test, so each test sets the ones it depends on. Most evaluations take the
// range as half-open, idx_f1 up to but not including idx_f2; calc_resonance_frequency includes
// idx_f2.
void set_bins(float deltaf, int32_t f1, int32_t f2) {
  tune_work.deltaf = deltaf;
  tune_work.idx_f1 = f1;
  tune_work.idx_f2 = f2;
}

// Reduces an angle difference to -pi..pi, so that two phases on either side of the cut compare as
// close: -3.1 - 3.1 = -6.2 becomes about 0.08.
double wrap(double a) { return std::remainder(a, 2.0 * kPi); }

// ---- element responses ----

struct ElementCase {
  const char* name;
  std::function<void(Matrix, Matrix*)> model;
  std::function<Cd(Cd)> h;  // null: no element (gain 1, phase 0)
  // Sample time for the reference's z. It has to equal the one written into the `model` lambda;
  // the plain integrator uses 0.0004 in both places.
  double t;
};

TEST(TuneElements, MatchTheirTransferFunctions) {
  const double t = 0.0002;
  // The references are written out in z from the same parameters: the 1 ms speed filter has a =
  // 0.0002 / 0.001 = 0.2, the 10 ms PI element c = 0.0002 / 0.01 + 1 = 1.02. With Tf = T the speed
  // filter's a would be 1 and the response z / z, which is why that case expects no element at
  // all.
  const auto cases = std::vector<ElementCase>{
      {"speed filter 1 ms", [](Matrix g, Matrix* p) { drv::calc_speed_filter(0.001f, 0.0002f, g, p); },
       [](Cd z) { const double a = 0.2; return a * z / (z - (1.0 - a)); }, t},
      {"speed filter Tf = T", [](Matrix g, Matrix* p) { drv::calc_speed_filter(0.0002f, 0.0002f, g, p); }, nullptr, t},
      {"speed filter off", [](Matrix g, Matrix* p) { drv::calc_speed_filter(0.0f, 0.0002f, g, p); }, nullptr, t},
      {"PI 10 ms", [](Matrix g, Matrix* p) { drv::calc_integral_part(0.01f, 0.0002f, g, p); },
       [](Cd z) { const double c = 0.0002 / 0.01 + 1.0; return (c * z - 1.0) / (z - 1.0); }, t},
      {"PI off", [](Matrix g, Matrix* p) { drv::calc_integral_part(1e-8f, 0.0002f, g, p); }, nullptr, t},
      {"integrator z form", [](Matrix g, Matrix* p) { drv::calc_integrator(0.0002f, true, g, p); },
       [](Cd z) { return 0.0002 * z / (z - 1.0); }, t},
      {"integrator plain", [](Matrix g, Matrix* p) { drv::calc_integrator(0.0004f, false, g, p); },
       [](Cd z) { return 0.0004 / (z - 1.0); }, 0.0004},
      {"low-pass 100 Hz", [](Matrix g, Matrix* p) { drv::calc_lowpass(100.0f, 0.0002f, g, p); },
       [](Cd z) { const double q = std::exp(-2.0 * kPi * 100.0 * 0.0002);
                  // Both poles lie at q, about 0.88 here. At z = 1 numerator and denominator are
                  // both (1 - q)^2, so the DC gain is 1.
                  return (1.0 - q) * (1.0 - q) * z * z / (z * z - 2.0 * q * z + q * q); }, t},
      {"low-pass off", [](Matrix g, Matrix* p) { drv::calc_lowpass(0.0f, 0.0002f, g, p); }, nullptr, t},
      {"band-stop off without bandwidth", [](Matrix g, Matrix* p) { drv::calc_notch_filter(300.0f, 0.0f, 0.0002f, g, p); },
       nullptr, t},
      {"band-stop off without frequency", [](Matrix g, Matrix* p) { drv::calc_notch_filter(0.0f, 400.0f, 0.0002f, g, p); },
       nullptr, t},
  };
  // The last evaluated bin is 199, at 1990 Hz. The rows below have 202 elements, which leaves 200
  // and 201 as guards behind the range.
  set_bins(10.0f, 0, 200);  // up to 2 kHz
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Row gain(202, kUntouched), phase(202, kUntouched);
    Matrix pm = phase.m();
    c.model(gain.m(), &pm);
    for (int32_t k = 0; k < 200; ++k) {
      SCOPED_TRACE("bin " + std::to_string(k));
      // At bin 0 z is 1 and an integrator's reference divides by zero, while the model reports
      // gain 0 and phase 0. The case is recognised by its name, so a new integrator entry needs a
      // name that starts with "integrator" to get this check.
      const bool integrator_dc = c.h != nullptr && std::string(c.name).starts_with("integrator") && k == 0;
      if (integrator_dc) {
        EXPECT_EQ(gain[0], 0.0f);
        EXPECT_EQ(phase[0], 0.0f);
        continue;
      }
      // A switched-off element must still write its bins: the rows start at 99, so leaving them
      // alone would fail here.
      if (c.h == nullptr) {
        EXPECT_FLOAT_EQ(gain[static_cast<size_t>(k)], 1.0f);
        EXPECT_NEAR(phase[static_cast<size_t>(k)], 0.0f, 1e-6);
        continue;
      }
      // The factor 10 is the bin width given to set_bins above, and the two must change together.
      // Bin 1 at T = 0.0002 gives w = 0.01257 rad.
      const double w = 2.0 * kPi * 10.0 * k * c.t;
      const Cd h = c.h(std::polar(1.0, w));
      // The PI element also has its pole at z = 1 but no special value expected at bin 0, so this
      // bound leaves that bin out. At bin 1 its gain is already below 2 and is compared.
      if (std::abs(h) > 1e4) continue;  // a pole on the unit circle, divided by the floor
      // The tolerance is absolute for gains up to 1 and relative above, since float error grows
      // with the value.
      EXPECT_NEAR(gain[static_cast<size_t>(k)], std::abs(h), 2e-4 * std::max(1.0, std::abs(h)));
      EXPECT_NEAR(wrap(phase[static_cast<size_t>(k)] - std::arg(h)), 0.0, 2e-4);
    }
    // Bins outside the range keep what they hold.
    EXPECT_EQ(gain[200], kUntouched);
    EXPECT_EQ(phase[201], kUntouched);
  }
}

TEST(TuneElements, LowPassAtDcIsUnity) {
  // The range 0..1 holds bin 0 alone, which is why one-element rows are enough.
  set_bins(10.0f, 0, 1);
  Row gain(1), phase(1);
  Matrix pm = phase.m();
  drv::calc_lowpass(100.0f, 0.0002f, gain.m(), &pm);
  EXPECT_NEAR(gain[0], 1.0f, 1e-6);
  EXPECT_EQ(phase[0], 0.0f);
}

// H(z) of a drive filter stage's working coefficients.
Cd stage_response(const drv::IsqFilterStage& s, Cd z) {
  // The leading denominator coefficient is an implied 1, so only den1 and den2 are stored.
  // Widening to double first keeps the evaluation from adding float rounding to that already in
  // the coefficients.
  const double n0 = s.num0, n1 = s.num1, n2 = s.num2, d1 = s.den1, d2 = s.den2;
  return (n0 * z * z + n1 * z + n2) / (z * z + d1 * z + d2);
}

// The band-stop model is the drive's type-2 filter with A0 = f0 and A1 = B,
// the low-pass model its type 1 with A0 = f: over the bins, underdamped and
// overdamped band-stops alike.
TEST(TuneElements, MatchTheDrivesSetCurrentFilters) {
  const float ts = 0.0002f;
  struct Notch {
    float f0, b;
  };
  // 500 bins of 5 Hz end at 2495 Hz, just below half the sampling rate of 5 kHz.
  set_bins(5.0f, 0, 500);
  // Half the bandwidth exceeds the frequency only for 50 / 400 (200 against 50), which makes it
  // the overdamped case.
  for (const Notch n : {Notch{300.0f, 400.0f}, Notch{800.0f, 100.0f}, Notch{50.0f, 400.0f}, Notch{1500.0f, 600.0f}}) {
    SCOPED_TRACE("band-stop " + std::to_string(n.f0) + " / " + std::to_string(n.b));
    drv::IsqFilterStage s{};
    // The drive's init takes half the bandwidth, calc_notch_filter below the full one. Passing the
    // same number to both would compare two different filters.
    drv::isq_filter_bandstop_init(&s, n.f0, 0.5f * n.b, false, ts);
    Row gain(500), phase(500);
    Matrix pm = phase.m();
    drv::calc_notch_filter(n.f0, n.b, ts, gain.m(), &pm);
    for (size_t k = 0; k < 500; ++k) {
      const Cd h = stage_response(s, std::polar(1.0, 2.0 * kPi * 5.0 * static_cast<double>(k) * ts));
      // ASSERT stops at the first bad bin, whose number is printed, instead of reporting up to 500
      // failures.
      ASSERT_NEAR(gain[k], std::abs(h), 1e-4 * std::max(1.0, std::abs(h))) << k;
      // The band-stop frequencies fall exactly on bins, 300 Hz on bin 60. Where the magnitude is
      // nearly zero the angle is decided by rounding, so only the gain is compared there.
      if (std::abs(h) > 1e-3) {
        ASSERT_NEAR(wrap(phase[k] - std::arg(h)), 0.0, 1e-3) << k;
      }
    }
    EXPECT_NEAR(gain[0], 1.0f, 1e-5);
  }
  drv::IsqFilterStage s{};
  // The init call receives no frequency, only the stage and the sample time, so a0 has to be set
  // before it.
  s.a0 = 250.0f;
  drv::isq_filter_lowpass_init(&s, ts);
  Row gain(500), phase(500);
  Matrix pm = phase.m();
  drv::calc_lowpass(250.0f, ts, gain.m(), &pm);
  for (size_t k = 0; k < 500; ++k) {
    const Cd h = stage_response(s, std::polar(1.0, 2.0 * kPi * 5.0 * static_cast<double>(k) * ts));
    ASSERT_NEAR(gain[k], std::abs(h), 1e-4) << k;
    ASSERT_NEAR(wrap(phase[k] - std::arg(h)), 0.0, 1e-3) << k;
  }
}

// ---- loop algebra ----

TEST(TuneLoop, ClosingAndOpeningAreInverse) {
  set_bins(1.0f, 1, 6);
  Row g(8), p(8), re(8), im(8), tg(8), tp(8), tre(8), tim(8), og(8), op(8);
  // The phases in the range run from -0.3 to -1.5 rad, which keeps the real part of the open loop
  // positive. 1 + kG then stays larger than 1 in magnitude and the closed loop is well
  // conditioned.
  for (size_t k = 0; k < 8; ++k) {
    g[k] = 3.0f / static_cast<float>(k + 1);
    p[k] = -0.3f * static_cast<float>(k);
  }
  drv::polar_to_cartesian(g.m(), p.m(), re.m(), im.m());
  drv::feedback(2.0f, re.m(), im.m(), tg.m(), tp.m());
  for (size_t k = 1; k < 6; ++k) {
    const Cd kg = 2.0 * std::polar(static_cast<double>(g[k]), static_cast<double>(p[k]));
    const Cd t = kg / (1.0 + kg);
    EXPECT_NEAR(tg[k], std::abs(t), 1e-5);
    EXPECT_NEAR(tp[k], std::arg(t), 1e-5);
  }
  // Rows start at 0, so a 0 here shows that the bin was not written. Bin 6 is idx_f2 itself and is
  // already outside.
  EXPECT_EQ(tg[0], 0.0f);  // outside the range
  EXPECT_EQ(tg[6], 0.0f);
  drv::polar_to_cartesian(tg.m(), tp.m(), tre.m(), tim.m());
  // Solves T = kG / (1 + kG) for kG. The loop gain 2 is part of what comes back, hence 2 g below
  // and not g.
  drv::closedloop2openloop(tre.m(), tim.m(), og.m(), op.m());
  for (size_t k = 1; k < 6; ++k) {
    EXPECT_NEAR(og[k], 2.0f * g[k], 1e-4);
    EXPECT_NEAR(wrap(op[k] - p[k]), 0.0, 1e-5);
  }
  // Series connection: gains multiply, phases add.
  Row sg(8), sp(8);
  drv::series_gain(g.m(), tg.m(), sg.m());
  drv::series_phase(p.m(), tp.m(), sp.m());
  EXPECT_FLOAT_EQ(sg[3], g[3] * tg[3]);
  EXPECT_FLOAT_EQ(sp[3], p[3] + tp[3]);
  EXPECT_EQ(sg[7], 0.0f);
}

TEST(TuneLoop, PeakMeasures) {
  set_bins(10.0f, 1, 4);
  Row closed(5), filter(5);
  const float c[] = {9.0f, 1.0f, 1.1f, 0.5f, 9.0f};  // bins 0 and 4 outside
  const float f[] = {1.0f, 1.0f, 0.5f, 0.0f, 1.0f};
  for (size_t k = 0; k < 5; ++k) {
    closed[k] = c[k];
    filter[k] = f[k];
  }
  // Mode 0 is the plain maximum over bins 1..3, that is of 1.0, 1.1 and 0.5. The 9.0 on either
  // side would win if the range were exceeded.
  EXPECT_FLOAT_EQ(drv::calc_tmax(0, 20.0f, closed.m(), filter.m()), 1.1f);
  // |1 + j f / fw| with fw = 20: bin 3 (30 Hz) weighs sqrt(3.25).
  EXPECT_FLOAT_EQ(drv::calc_tmax(1, 20.0f, closed.m(), filter.m()), 1.1f * std::sqrt(2.0f));
  // Divided by the filter gain, its zero floored at 2^-23.
  EXPECT_FLOAT_EQ(drv::calc_tmax(2, 20.0f, closed.m(), filter.m()), 0.5f * std::sqrt(3.25f) / 1.1920929e-7f);
  // fw 0 is floored too; an empty range has no peak.
  EXPECT_TRUE(std::isfinite(drv::calc_tmax(1, 0.0f, closed.m(), filter.m())));
  set_bins(10.0f, 3, 3);
  EXPECT_EQ(drv::calc_tmax(0, 20.0f, closed.m(), filter.m()), 0.0f);
  // A non-finite closed-loop gain is above every limit.
  set_bins(10.0f, 1, 4);
  // Comparisons with NaN are false, so a simple running maximum would pass over this bin and
  // return 1.0. EXPECT_GT also fails for a NaN result, so the function has to return a large
  // number or infinity.
  closed[2] = NAN;
  EXPECT_GT(drv::calc_tmax(0, 20.0f, closed.m(), filter.m()), 1e30f);
}

TEST(TuneLoop, OpenLoopOfTheModels) {
  // The matrices set below point into local vectors, so the global has to be put back before the
  // function returns. The checks use EXPECT for this reason too: a failing ASSERT would return
  // early and leave dangling rows in `tune_work`.
  drv::TuneWork saved = tune_work;
  std::vector<float> store(16 * 4, 0.0f);
  float* rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = &store[static_cast<size_t>(i) * 4];
  tune_work.gain = {3, 4, &rows[0]};
  tune_work.phase = {3, 4, &rows[3]};
  tune_work.gain_filter = {3, 4, &rows[6]};
  tune_work.phase_filter = {3, 4, &rows[9]};
  tune_work.gain_integral_part = {1, 4, &rows[12]};
  tune_work.phase_integral_part = {1, 4, &rows[13]};
  tune_work.gain_open_loop = {1, 4, &rows[14]};
  tune_work.phase_open_loop = {1, 4, &rows[15]};
  std::vector<float> isq(24, 0.0f);
  float* isq_rows[6] = {&isq[0], &isq[4], &isq[8], &isq[12], &isq[16], &isq[20]};
  tune_work.gain_isq = {3, 4, &isq_rows[0]};
  tune_work.phase_isq = {3, 4, &isq_rows[3]};
  set_bins(1.0f, 1, 3);
  // Distinct primes make a missing or doubled factor visible in the product. Only the first row of
  // `gain` and `gain_filter` is filled, but all three of `gain_isq`; the other rows stay 0 and
  // would turn the product into 0 if they were used.
  const float parts[6] = {2.0f, 3.0f, 5.0f, 7.0f, 11.0f, 13.0f};
  float* g[6] = {rows[0], rows[6], rows[12], isq_rows[0], isq_rows[1], isq_rows[2]};
  float* p[6] = {rows[3], rows[9], rows[13], isq_rows[3], isq_rows[4], isq_rows[5]};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) {
      g[i][k] = parts[i];
      p[i][k] = 0.1f * parts[i];
    }
  drv::calc_open_loop_gain();
  drv::calc_open_loop_phase();
  // The product is 30030.
  EXPECT_FLOAT_EQ(rows[14][1], 2.0f * 3 * 5 * 7 * 11 * 13);
  // The sum is 4.1 rad, more than pi, so the phases are added without being wrapped.
  EXPECT_FLOAT_EQ(rows[15][2], 0.1f * (2.0f + 3 + 5 + 7 + 11 + 13));
  // Bins 0 and 3 lie outside the range 1..3 and keep their initial 0.
  EXPECT_EQ(rows[14][0], 0.0f);
  EXPECT_EQ(rows[14][3], 0.0f);
  tune_work = saved;
}

// ---- bin ranges ----

TEST(TuneBins, FrequencyRanges) {
  struct Case {
    const char* name;
    float deltaf;
    int32_t a, f;
    uint32_t type, mode;
    float f1, f2;
    int32_t idx1, idx2;
  };
  // Chirps convert f1 and f2 to bins, rounding halves up (10 / 4 = 2.5 gives 3, 110 / 4 = 27.5
  // gives 28) and limiting to 1..f. Type 0 ignores both frequencies and divides f instead: by 2 in
  // mode 1, by 4 in mode 2, and by 2 once more with a = 2, so that 65 / 8 truncates to 8. Mode 3
  // keeps all of f. A bin width of 0 gives 1 for both ends.
  const Case cases[] = {
      {"trapezoid chirp", 1.0f, 1, 513, 2, 0, 10.0f, 110.0f, 10, 100},
      {"chirp", 1.0f, 1, 513, 1, 0, 10.0f, 110.0f, 10, 110},
      {"chirp rounds", 4.0f, 1, 513, 1, 0, 10.0f, 110.0f, 3, 28},
      {"chirp above the bins", 1.0f, 1, 513, 1, 0, 600.0f, 2500.0f, 513, 513},
      {"chirp from 0", 1.0f, 1, 513, 1, 0, 0.0f, 0.0f, 1, 1},
      {"PRBS", 1.0f, 1, 64, 0, 0, 0.0f, 0.0f, 1, 64},
      {"PRBS mode 1", 1.0f, 1, 64, 0, 1, 0.0f, 0.0f, 1, 32},
      {"PRBS mode 2", 1.0f, 1, 64, 0, 2, 0.0f, 0.0f, 1, 16},
      {"PRBS mode 1 position", 1.0f, 2, 64, 0, 1, 0.0f, 0.0f, 1, 16},
      {"PRBS mode 2 position", 1.0f, 2, 65, 0, 2, 0.0f, 0.0f, 1, 8},
      {"PRBS mode 3", 1.0f, 2, 64, 0, 3, 0.0f, 0.0f, 1, 64},
      {"no resolution", 0.0f, 1, 513, 1, 0, 10.0f, 110.0f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tune_work.deltaf = c.deltaf;
    drv::set_index_frequency_range(c.a, c.f, c.type, c.mode, c.f1, c.f2);
    EXPECT_EQ(tune_work.idx_f1, c.idx1);
    EXPECT_EQ(tune_work.idx_f2, c.idx2);
  }
  struct Band {
    float lo, hi;
    int32_t f, i1, i2;
  };
  // With 4 Hz bins 20 and 60 Hz become 5 and 15, while 21.9 and 22.1 Hz round apart to 5 and 6.
  // The ends are limited to 1..f - 1, a reversed band collapses onto its lower index, and NaN
  // gives 1.
  const Band bands[] = {{20.0f, 60.0f, 100, 5, 15}, {0.0f, 1e6f, 100, 1, 99}, {60.0f, 20.0f, 100, 15, 15},
                        {NAN, NAN, 100, 1, 1},      {21.9f, 22.1f, 100, 5, 6}};
  tune_work.deltaf = 4.0f;
  for (const Band& b : bands) {
    // -1 is not a possible index, so an output that is not set fails the comparison.
    int32_t i1 = -1, i2 = -1;
    drv::calc_idx_gain_approx(b.lo, b.hi, b.f, &i1, &i2);
    EXPECT_EQ(i1, b.i1) << b.lo;
    EXPECT_EQ(i2, b.i2) << b.hi;
  }
  // The bin width is the inverse of the record length in time: 1 / (128 * 0.0002 s) = 39.0625 Hz.
  // Lengths or sample times without a usable inverse give 0, which the users of deltaf have to
  // handle.
  drv::calc_deltaf(128, 0.0002f);
  EXPECT_FLOAT_EQ(tune_work.deltaf, 39.0625f);
  drv::calc_deltaf(0, 0.0002f);
  EXPECT_EQ(tune_work.deltaf, 0.0f);
  drv::calc_deltaf(128, NAN);
  EXPECT_EQ(tune_work.deltaf, 0.0f);
}

// ---- estimates ----

TEST(TuneEstimates, InertiaOfAPureInertia) {
  const float a = 2.5f * 0.70710677f, j = 0.0042f, df = 7.8125f;
  Row gain(65);
  // The gain falls with 1 / (f j), so solving any single bin for the inertia returns the same j,
  // and so does their average.
  for (size_t k = 1; k < 65; ++k) gain[k] = a / (4.0f * static_cast<float>(kPi * kPi) * static_cast<float>(k) * df * j);
  tune_work.deltaf = df;
  EXPECT_NEAR(drv::calc_inertia(gain.m(), a, 50.0f, 300.0f), j, 1e-6 * j);
  // The limits reach past both ends of the vector and are cut to bins 1..64; bin 0 has frequency 0
  // and no gain.
  EXPECT_NEAR(drv::calc_inertia(gain.m(), a, 0.0f, 1e5f), j, 1e-6 * j);
  // A bin without gain adds nothing but counts: bins 6..38, one of 33 gone.
  gain[10] = 0.0f;
  // 50 / 7.8125 = 6.4 and 300 / 7.8125 = 38.4 round to those two bins, and both ends count.
  EXPECT_NEAR(drv::calc_inertia(gain.m(), a, 50.0f, 300.0f), j * 32.0f / 33.0f, 1e-6 * j);
  // Nothing to estimate from: 0, never inf or NaN.
  tune_work.deltaf = 0.0f;
  EXPECT_EQ(drv::calc_inertia(gain.m(), a, 50.0f, 300.0f), 0.0f);
  tune_work.deltaf = df;
  EXPECT_EQ(drv::calc_inertia(gain.m(), NAN, 50.0f, 300.0f), 0.0f);
  // A vector of one element has only bin 0, which cannot give an inertia.
  Row one(1, 1.0f);
  EXPECT_EQ(drv::calc_inertia(one.m(), a, 50.0f, 300.0f), 0.0f);
}

TEST(TuneEstimates, ResonanceAndAntiresonance) {
  tune_work.deltaf = 2.0f;
  Row gain(10);
  const float g[] = {50.0f, 1.0f, 3.0f, 7.0f, 7.0f, 2.0f, 1.0f, 0.5f, 0.2f, 0.1f};
  for (size_t k = 0; k < 10; ++k) gain[k] = g[k];
  EXPECT_EQ(drv::calc_resonance(gain.m()), 6.0f);  // bin 0 never counts; the first of equal maxima
  Row short_gain(1, 5.0f);
  EXPECT_EQ(drv::calc_resonance(short_gain.m()), 0.0f);
  // k deltaf gain[k]: 2, 12, 42, 56, 20, 12, 7, 3.2, 1.8 over bins 1..9.
  set_bins(2.0f, 1, 9);
  // Weighting by frequency cancels the 1/f fall of a plant, so bin 4 with 56 wins over bin 3 with
  // 42, although their gains are equal.
  EXPECT_EQ(drv::calc_resonance_frequency(gain.m()), 8.0f);
  // Nothing above the value at idx_f1.
  set_bins(2.0f, 4, 9);
  EXPECT_EQ(drv::calc_resonance_frequency(gain.m()), 0.0f);
  // With the gain negated: the smallest k deltaf gain[k] after idx_f1.
  Row neg(10);
  for (size_t k = 0; k < 10; ++k) neg[k] = -g[k];
  // The range is still 4..9. The largest negated value is -1.8 at bin 9, hence 18 Hz.
  EXPECT_EQ(drv::calc_resonance_frequency(neg.m()), 18.0f);
  // idx_f2 is inclusive, and never past the vector's end.
  set_bins(2.0f, 5, 9);
  // Bin 9 now weighs 18 * 10 = 180 and is the peak, so the result depends on idx_f2 itself being
  // searched.
  gain[9] = 10.0f;
  EXPECT_EQ(drv::calc_resonance_frequency(gain.m()), 18.0f);
  set_bins(2.0f, 5, 20);
  EXPECT_EQ(drv::calc_resonance_frequency(gain.m()), 18.0f);
}

// ---- signal preparation ----

TEST(TuneSignals, AverageMeanAndTrend) {
  Row ch1(7), ch2(7), u(3, kUntouched), y(3, kUntouched);
  for (size_t j = 0; j < 7; ++j) {
    ch1[j] = static_cast<float>(j);
    ch2[j] = 10.0f * static_cast<float>(j);
  }
  // Two complete periods of 3; the seventh sample belongs to none.
  drv::signal_average(5, ch1.m(), ch2.m(), u.m(), y.m());
  EXPECT_EQ(u.v, (std::vector<float>{1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(y.v, (std::vector<float>{15.0f, 25.0f, 35.0f}));
  // Averaging over no period gives zeros and not a division by zero.
  drv::signal_average(0, ch1.m(), ch2.m(), u.m(), y.m());
  EXPECT_EQ(u.v, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  drv::signal_average(1, ch1.m(), ch2.m(), u.m(), y.m());
  EXPECT_EQ(y.v, (std::vector<float>{0.0f, 10.0f, 20.0f}));

  // Works on the y left by the call above, {0, 10, 20} with mean 10.
  drv::remove_mean(y.m());
  EXPECT_EQ(y.v, (std::vector<float>{-10.0f, 0.0f, 10.0f}));
  Row single(1, 4.0f);
  drv::remove_mean(single.m());
  EXPECT_EQ(single[0], 0.0f);

  // A line plus a disturbance only at the ends of the fitted range.
  Row x(8);
  for (size_t j = 0; j < 8; ++j) x[j] = 2.0f + 0.5f * static_cast<float>(j);
  x[0] = 100.0f;
  float slope = -1.0f, offset = -1.0f;
  // The range 1..8 is half-open and leaves out x[0], so the 100 neither bends the line nor is
  // changed. The offset belongs to index 0 and not to the start of the range, where the line has
  // the value 2.5.
  drv::detrend(x.m(), 1, 8, &slope, &offset);
  EXPECT_NEAR(slope, 0.5f, 1e-5);
  EXPECT_NEAR(offset, 2.0f, 1e-4);
  EXPECT_EQ(x[0], 100.0f);
  for (size_t j = 1; j < 8; ++j) EXPECT_NEAR(x[j], 0.0f, 1e-5) << j;
  drv::detrend(x.m(), 5, 5, &slope, &offset);
  EXPECT_EQ(slope, 0.0f);
  EXPECT_EQ(offset, 0.0f);
  // The half-open range 3..4 holds a single sample, and a slope needs two.
  drv::detrend(x.m(), 3, 4, &slope, &offset);  // one point: no line
  EXPECT_EQ(slope, 0.0f);
  EXPECT_EQ(offset, 0.0f);
}

// ---- on a started drive: what allocates ----

class TuneFreqResponse : public drvtest::BackgroundCalc {
 protected:
  using BackgroundCalc::run;
};

TEST_F(TuneFreqResponse, AgainstADirectDft) {
  // A power of two, a prime and another composite length, so the transform is not tested for
  // powers of two alone.
  for (const int32_t n : {64, 127, 200}) {
    SCOPED_TRACE("P = " + std::to_string(n));
    // Seeding with the length makes each run reproducible.
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> u(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (size_t j = 0; j < u.size(); ++j) u[j] = d(rng);
    // The delay of 3 samples wraps around the record, as the DFT treats it as periodic. The small
    // noise term keeps y from being an exact filtering of u.
    for (size_t j = 0; j < y.size(); ++j) y[j] = 0.7 * u[j] + 0.3 * u[(j + 3) % y.size()] + 0.05 * d(rng);
    const int32_t f = n / 2 + 1;
    std::vector<float> gain, phase, amp, amp_phase;
    int32_t r1 = -1, r2 = -1;
    ASSERT_TRUE(run([&] {
      Matrix um = drv::_matrix(1, n), ym = drv::_matrix(1, n);
      for (int32_t j = 0; j < n; ++j) {
        um.row[0][j] = static_cast<float>(u[static_cast<size_t>(j)]);
        ym.row[0][j] = static_cast<float>(y[static_cast<size_t>(j)]);
      }
      Matrix g = drv::_matrix(1, f), p = drv::_matrix(1, f);
      // The results are copied into std::vector before the matrices are freed, because the
      // comparison happens after `run`. The second call reuses `um`, so its check also fails if
      // the first one spoiled the input.
      r1 = drv::calc_f_response(um, &ym, g, p);
      gain = values(g);
      phase = values(p);
      r2 = drv::calc_f_response(um, nullptr, g, p);
      amp = values(g);
      amp_phase = values(p);
      for (Matrix* m : {&p, &g, &ym, &um}) drv::mfree(m);
    }));
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    std::vector<double> uf(u.begin(), u.end()), yf(y.begin(), y.end());
    // The drive received the samples rounded to float. Rounding them here as well gives the
    // reference the same input, so only the transform's own error is measured.
    for (size_t j = 0; j < uf.size(); ++j) {
      uf[j] = static_cast<float>(uf[j]);
      yf[j] = static_cast<float>(yf[j]);
    }
    const std::vector<reftest::Cplx> U = reftest::dft(uf), Y = reftest::dft(yf);
    // Bin 0, the mean, is reported as 0 and not as a ratio.
    EXPECT_EQ(gain[0], 0.0f);
    EXPECT_EQ(phase[0], 0.0f);
    for (int32_t k = 1; k < f; ++k) {
      const size_t i = static_cast<size_t>(k);
      const double h = std::abs(Y[i]) / std::abs(U[i]);
      EXPECT_NEAR(gain[i], h, 1e-4 * std::max(1.0, h)) << k;
      EXPECT_NEAR(wrap(phase[i] - std::arg(Y[i] / U[i])), 0.0, 1e-3) << k;
      // Without an output: the input's amplitude (2/n |U|) and phase.
      EXPECT_NEAR(amp[i], 2.0 / n * std::abs(U[i]), 1e-4) << k;
      EXPECT_NEAR(wrap(amp_phase[i] - std::arg(U[i])), 0.0, 1e-3) << k;
    }
  }
}

TEST_F(TuneFreqResponse, WithoutMemoryTheOutputsStay) {
  ASSERT_TRUE(run([&] {
    Matrix u = make({{1.0f, -1.0f, 2.0f, 0.5f}}), y = make({{0.5f, 0.0f, 1.0f, -1.0f}});
    Matrix g = drv::_matrix(1, 3), p = drv::_matrix(1, 3);
    for (int32_t k = 0; k < 3; ++k) g.row[0][k] = p.row[0][k] = kUntouched;
    const auto runs = with_each_allocation_failing([&] {
      // Refilled for each attempt, so the vectors checked afterwards show what the last attempt
      // left.
      for (int32_t k = 0; k < 3; ++k) g.row[0][k] = p.row[0][k] = kUntouched;
      return drv::calc_f_response(u, &y, g, p);
    });
    expect_clean_failures(runs, 1);
    EXPECT_EQ(values(g), (std::vector<float>{kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(values(p), (std::vector<float>{kUntouched, kUntouched, kUntouched}));
    for (Matrix* m : {&p, &g, &y, &u}) drv::mfree(m);
  }));
}

// The resonance search on `tune_work`'s plant gain with the filter gain 1.
class TuneResonances : public drvtest::BackgroundCalc {
 protected:
  struct Found {
    int32_t result;
    std::vector<float> freq;
  };
  // gain over F = 513 bins of 5 Hz, bins 1..500 evaluated.
  Found search(const std::function<float(float f)>& gain, float factor, bool keep, int32_t count = 5) {
    Found out{};
    EXPECT_TRUE(run([&] {
      // 513 is 1024 / 2 + 1, the bins of a real record of that length. An ASSERT here leaves only
      // the lambda; `out.freq` then stays empty and fails the caller's comparison.
      ASSERT_EQ(drv::alloc_data(1024, 513), 0);
      set_bins(5.0f, 1, 500);
      for (int32_t k = 0; k < 513; ++k) {
        tune_work.gain.row[0][k] = gain(5.0f * static_cast<float>(k));
        tune_work.gain_filter.row[0][k] = 1.0f;
      }
      // Starting from -1 shows whether the whole list is written: the zeros the tests expect
      // behind the last peak must come from find_resonances.
      float freq[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
      out.result = drv::find_resonances(0.0002f, factor, keep, count, freq);
      // Copied out before pop_alloc, which undoes the alloc_data above.
      out.freq.assign(freq, freq + 5);
      drv::pop_alloc();
    }));
    return out;
  }
  // A 1/f plant (flat once weighted by f) with peaks of `height` at the
  // given frequencies.
  static std::function<float(float)> peaks(std::vector<std::pair<float, float>> p) {
    // Captured by value, because the returned function outlives the parameter.
    return [p](float f) {
      if (f == 0.0f) return 0.0f;
      float g = 1.0f / f;
      // Bins are 5 Hz apart, so a distance below 1 Hz matches a single bin. For 600 Hz and height
      // 20 the weighted gain is 20 there and 1 elsewhere.
      for (const auto& [at, height] : p)
        if (std::fabs(f - at) < 1.0f) g *= height;
      return g;
    };
  }
};

TEST_F(TuneResonances, PeaksInTheOrderFound) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> p;
    std::vector<float> expected;
  };
  // The taller peak is found first whatever its frequency, so "two" lists 1500 before 600. At most
  // three are kept although five entries are offered, and unused entries are 0. A dropped peak
  // leaves no gap: 800 Hz moves to the front.
  const Case cases[] = {
      {"one", {{600.0f, 20.0f}}, {600.0f, 0, 0, 0, 0}},
      {"two", {{600.0f, 10.0f}, {1500.0f, 20.0f}}, {1500.0f, 600.0f, 0, 0, 0}},
      {"three", {{400.0f, 30.0f}, {1100.0f, 20.0f}, {2000.0f, 10.0f}}, {400.0f, 1100.0f, 2000.0f, 0, 0}},
      {"four: three kept", {{400.0f, 40.0f}, {1100.0f, 30.0f}, {1700.0f, 20.0f}, {2200.0f, 10.0f}},
       {400.0f, 1100.0f, 1700.0f, 0, 0}},
      {"equal maxima: the first", {{900.0f, 20.0f}, {1600.0f, 20.0f}}, {900.0f, 1600.0f, 0, 0, 0}},
      {"flat", {}, {0, 0, 0, 0, 0}},
      {"below 100 Hz dropped", {{50.0f, 40.0f}, {800.0f, 20.0f}}, {800.0f, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found f = search(peaks(c.p), 3.0f, false);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.freq, c.expected);
  }
  // With the keep flag the peak below 100 Hz stays.
  const Found kept = search(peaks({{50.0f, 40.0f}, {800.0f, 20.0f}}), 3.0f, true);
  // 50 Hz comes first for its height, 40 against 20, and not for being the lower frequency.
  EXPECT_EQ(kept.freq, (std::vector<float>{50.0f, 800.0f, 0, 0, 0}));
  // Flat: the peak is not above twice the mean.
  EXPECT_EQ(search(peaks({}), 2.0f, false).freq, (std::vector<float>{0, 0, 0, 0, 0}));
  // One search only.
  EXPECT_EQ(search(peaks({{600.0f, 10.0f}, {1500.0f, 20.0f}}), 3.0f, false, 1).freq,
            (std::vector<float>{1500.0f, 0, 0, 0, 0}));
}

TEST_F(TuneResonances, WithoutMemoryTheListStays) {
  ASSERT_TRUE(run([&] {
    ASSERT_EQ(drv::alloc_data(64, 33), 0);
    set_bins(5.0f, 1, 30);
    float freq[5] = {};
    const auto runs = with_each_allocation_failing([&] {
      // 7 is neither the 0 of an empty entry nor a bin frequency, so any write to the list would
      // show.
      std::fill(freq, freq + 5, 7.0f);
      return drv::find_resonances(0.0002f, 3.0f, false, 5, freq);
    });
    expect_clean_failures(runs, 1);
    EXPECT_EQ(std::vector<float>(freq, freq + 5), std::vector<float>(5, 7.0f));
    drv::pop_alloc();
  }));
}

TEST(TuneFilterResult, BandStopRecords) {
  float rec[7];
  for (float& v : rec) v = kUntouched;
  // With 0 as last argument the bandwidth is a fixed 400, with 1 it equals the frequency. The
  // record is filter type 2, frequency, bandwidth and zeros; the earlier fill with 99 shows that
  // all seven entries are written.
  drv::get_result_isq_notch(rec, 640.0f, 0);
  EXPECT_EQ(std::vector<float>(rec, rec + 7), (std::vector<float>{2.0f, 640.0f, 400.0f, 0, 0, 0, 0}));
  drv::get_result_isq_notch(rec, 640.0f, 1);
  EXPECT_EQ(std::vector<float>(rec, rec + 7), (std::vector<float>{2.0f, 640.0f, 640.0f, 0, 0, 0, 0}));
  // Without a frequency the whole record is cleared, type included, so nothing of the previous
  // band-stop remains.
  drv::get_result_isq_notch(rec, 0.0f, 1);
  EXPECT_EQ(std::vector<float>(rec, rec + 7), (std::vector<float>(7, 0.0f)));
  drv::get_result_isq_notch(rec, NAN, 0);
  EXPECT_EQ(std::vector<float>(rec, rec + 7), (std::vector<float>(7, 0.0f)));
}

}  // namespace
