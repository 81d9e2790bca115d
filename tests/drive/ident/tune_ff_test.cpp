// The feed-forward identification's evaluations on made-up recordings of
// one test move, run as the drive runs its background calculations: the
// least-squares fit by mode word and count direction, the offset torque,
// the friction model's refusals, and the end step's working copy and
// quality.
#include "drive/ident/tune_ff.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "background_calc.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 6.2831853f;

// The mechanics a recording is made from: y = T0 + J alpha + b u + c2 x2
// (+ c3 x3), with the fit's own regressors.
struct Mechanics {
  float t0, j, b, c2, c3;
};

class TuneFfCalc : public drvtest::BackgroundCalc {
 protected:
  drv::TuneState& tune() { return axis->tune; }
  drv::EncoderInterface& enc() { return *axis->enc.pos_enc; }
  void set_ff_mode(uint16_t mode) { moviq::put_u16le(var(id::ff_mode), mode); }

  // The set speed (units/s) of n samples, the torque the mechanics give at
  // the position encoder's present scaling; with option bit 0 the last
  // torque sample (in no row of the fit) makes the mean exactly T0.
  std::vector<float> torque_of(const std::vector<float>& v, float h, uint32_t word, const Mechanics& m) {
    const float rpu = enc().revs_per_unit;
    const size_t n = v.size();
    std::vector<float> y(n, 0.0f);
    float sum = 0.0f;
    for (size_t k = 0; k + 1 < n; ++k) {
      const float u = v[k] * rpu;
      const float alpha = kTwoPi * (v[k + 1] * rpu - u) / h;
      float x2 = 0.0f, x3 = 0.0f;
      if (word == 0x8000) {
        x2 = u > drv::kMathEps ? 1.0f : 0.0f;
        x3 = u < -drv::kMathEps ? -1.0f : 0.0f;
      } else {
        x2 = std::fabs(u) > drv::kMathEps ? 1.0f : 0.0f;
      }
      y[k] = m.t0 + m.j * alpha + m.b * u + m.c2 * x2 + m.c3 * x3;
      sum += y[k];
    }
    y[n - 1] = static_cast<float>(n) * m.t0 - sum;
    return y;
  }

  // The fit of one recording (speed v, torque y) with the mode word and
  // options; the channels freed again.
  void fit(const std::vector<float>& v, const std::vector<float>& y, float h, uint32_t word, uint32_t options) {
    ASSERT_TRUE(run([&] {
      drv::TuneState& t = tune();
      const int32_t n = static_cast<int32_t>(v.size());
      ASSERT_EQ(drv::alloc_trc_data(&t.ch1, &t.ch2, n), 0);
      for (int32_t k = 0; k < n; ++k) t.ch1.row[0][k] = v[k], t.ch2.row[0][k] = y[k];
      t.ts = h;
      t.mode_word = word;
      t.options = options;
      drv::tune_calc_ff();
      drv::free_trc_data(&t.ch1, &t.ch2);
      axis->background_hook = &drv::drv_empty_fct;
    }));
  }
};

// A move out and back (both directions) or one way: v in units/s.
std::vector<float> move(int32_t n, float v_max, int32_t way) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const float s = static_cast<float>(k) / static_cast<float>(n - 1);
    v[static_cast<size_t>(k)] = way == 0 ? v_max * std::sin(kTwoPi * s) * (1.0f + 0.4f * std::cos(kTwoPi * s))
                                         : static_cast<float>(way) * v_max * std::pow(std::sin(0.5f * kTwoPi * s), 2.0f) *
                                               (1.0f + 0.3f * s);
  }
  return v;
}

// Noise-free recordings give the mechanics back: the four regressors of a
// move in both directions (the sign regressors swapped to F+ and F- by the
// count direction), the three of a move one way (the Coulomb torque by word
// and count direction), each with and without the offset torque.
TEST_F(TuneFfCalc, LeastSquaresIsExactOnNoiseFreeMoves) {
  constexpr float kH = 0.0008f;
  struct Case {
    const char* name;
    uint32_t word;
    int32_t dir;       // count direction
    uint32_t options;  // bit 0: offset torque
    Mechanics m;
    float f_pos, f_neg;  // expected
  };
  const Case cases[] = {
      {"both ways", 0x8000, 1, 0, {0.0f, 0.004f, 0.02f, 0.3f, 0.5f}, 0.3f, 0.5f},
      {"both ways, count -1", 0x8000, -1, 0, {0.0f, 0.004f, 0.02f, 0.3f, 0.5f}, 0.5f, 0.3f},
      {"both ways, offset", 0x8000, 1, 1, {0.7f, 0.004f, 0.02f, 0.3f, 0.5f}, 0.3f, 0.5f},
      {"positive", 0x8001, 1, 0, {0.0f, 0.002f, 0.05f, 0.4f, 0.0f}, 0.4f, 0.0f},
      {"positive, count -1", 0x8001, -1, 0, {0.0f, 0.002f, 0.05f, -0.4f, 0.0f}, 0.0f, 0.4f},
      {"negative", 0x8002, 1, 0, {0.0f, 0.002f, 0.05f, -0.4f, 0.0f}, 0.0f, 0.4f},
      {"negative, count -1, offset", 0x8002, -1, 1, {-0.2f, 0.002f, 0.05f, 0.4f, 0.0f}, 0.4f, 0.0f},
  };
  const int32_t dir0 = enc().dir;
  const float rpu0 = enc().revs_per_unit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enc().dir = c.dir;
    enc().revs_per_unit = static_cast<float>(c.dir) * std::fabs(rpu0);
    const int32_t way = c.word == 0x8000 ? 0 : (c.word == 0x8001 ? 1 : -1);
    const std::vector<float> v = move(400, 5.0f / std::fabs(rpu0), way);
    set_ff_mode(0);
    axis->pident.quality = 100.0f;
    ASSERT_NO_FATAL_FAILURE(fit(v, torque_of(v, kH, c.word, c.m), kH, c.word, c.options));
    const drv::TuneFfResult& r = *drv::tune_ff_result();
    EXPECT_EQ(axis->pident.quality, 100.0f);
    EXPECT_NEAR(r.t0, c.m.t0, 1e-5f);
    EXPECT_NEAR(r.j, c.m.j, 1e-3f * c.m.j);
    EXPECT_NEAR(r.b, c.m.b, 1e-3f * c.m.b);
    EXPECT_NEAR(r.f_pos, c.f_pos, 1e-3f);
    EXPECT_NEAR(r.f_neg, c.f_neg, 1e-3f);
    EXPECT_EQ(r.c0, 0.0f);
  }
  enc().dir = dir0;
  enc().revs_per_unit = rpu0;
}

// Negative coefficients are clipped to 0; a recording with fewer rows than
// regressors, a fit without memory and one that cannot be solved (a sign
// regressor never set) fail with information 5 and leave nothing behind.
TEST_F(TuneFfCalc, ClipsAndRefusals) {
  constexpr float kH = 0.0008f;
  const std::vector<float> v = move(300, 5.0f / std::fabs(enc().revs_per_unit), 0);
  set_ff_mode(0);
  axis->pident.quality = 100.0f;
  ASSERT_NO_FATAL_FAILURE(fit(v, torque_of(v, kH, 0x8000, {0.0f, -0.004f, -0.02f, 0.3f, -0.5f}), kH, 0x8000, 0));
  const drv::TuneFfResult& r = *drv::tune_ff_result();
  EXPECT_EQ(r.j, 0.0f);
  EXPECT_EQ(r.b, 0.0f);
  EXPECT_NEAR(r.f_pos, 0.3f, 1e-3f);
  EXPECT_EQ(r.f_neg, 0.0f);

  struct Refusal {
    const char* name;
    int32_t samples;
    uint32_t word;
    uint32_t fail_at;  // allocation that fails, 0 = none
  };
  const Refusal refusals[] = {
      {"4 samples, 4 regressors", 4, 0x8000, 0},
      {"3 samples, 3 regressors", 3, 0x8001, 0},
      {"no memory for the fit", 300, 0x8000, 2},
      {"both-way word, a move one way", -300, 0x8000, 0},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    axis->pident.quality = 100.0f;
    axis->pident.quality_info = 0;
    // A negative count: that many samples of a move one way.
    const std::vector<float> s =
        c.samples > 0 ? std::vector<float>(v.begin(), v.begin() + c.samples) : move(-c.samples, 100.0f, 1);
    const int32_t n = static_cast<int32_t>(s.size());
    ASSERT_TRUE(run([&] {
      drv::TuneState& t = tune();
      ASSERT_EQ(drv::alloc_trc_data(&t.ch1, &t.ch2, n), 0);
      for (int32_t k = 0; k < n; ++k) t.ch1.row[0][k] = s[static_cast<size_t>(k)], t.ch2.row[0][k] = 0.1f;
      t.ts = kH;
      t.mode_word = c.word;
      t.options = 0;
      arm(c.fail_at);
      drv::tune_calc_ff();
      arm();
      drv::free_trc_data(&t.ch1, &t.ch2);
      axis->background_hook = &drv::drv_empty_fct;
    }));
    EXPECT_EQ(axis->pident.quality, 0.0f);
    EXPECT_EQ(axis->pident.quality_info, drv::kTuneInfoFfInertia);
    EXPECT_EQ(drv::tune_ff_result()->j, 0.0f);
  }
}

// Feed-forward mode 2 with a move whose only reversal lies in its first
// quarter leaves the friction model at 0.
TEST_F(TuneFfCalc, FrictionModelNeedsAReversal) {
  constexpr float kH = 0.0008f;
  const float v_max = 5.0f / std::fabs(enc().revs_per_unit);
  std::vector<float> v(400);
  for (int32_t k = 0; k < 400; ++k)
    v[static_cast<size_t>(k)] = k < 100 ? -v_max * std::sin(0.5f * kTwoPi * static_cast<float>(k) / 100.0f)
                                        : v_max * std::sin(0.5f * kTwoPi * static_cast<float>(k - 100) / 300.0f);
  set_ff_mode(2);
  axis->pident.quality = 100.0f;
  ASSERT_NO_FATAL_FAILURE(fit(v, torque_of(v, kH, 0x8000, {0.0f, 0.004f, 0.02f, 0.3f, 0.5f}), kH, 0x8000, 0));
  const drv::TuneFfResult& r = *drv::tune_ff_result();
  EXPECT_GT(r.j, 0.0f);
  EXPECT_EQ(r.c0, 0.0f);
  EXPECT_EQ(r.c1, 0.0f);
  EXPECT_EQ(r.c2, 0.0f);

  // With the reversal in the second half the model is fitted: C1 and C2
  // only with C0, and the model's work memory freed.
  const std::vector<float> back = move(400, v_max, 0);
  ASSERT_NO_FATAL_FAILURE(fit(back, torque_of(back, kH, 0x8000, {0.0f, 0.004f, 0.02f, 0.3f, 0.5f}), kH, 0x8000, 0));
  const drv::TuneFfResult& f = *drv::tune_ff_result();
  EXPECT_NEAR(f.j, 0.004f, 4e-6f);
  if (f.c0 > 0.0f) {
    EXPECT_EQ(f.c2, 0.002f);  // H up to 2 ms
  } else {
    EXPECT_EQ(f.c1, 0.0f);
  }
  set_ff_mode(0);
}

// The friction model's rows on a recording made from the model itself:
// the set speed reverses at once at sample 50 (an earlier reversal, before
// the first quarter, is passed over), the residual torque follows the
// model's rows (Z, -1, w) while it stays within 1.1 F- and (0, 0, w) for
// the one sample beyond, then comes back up to -F- and stays there (within
// 1.1 F- again: o is the last such sample of the fall). The rows give C0 and
// C1 back; C2 by the sample time; a C0 that comes out negative takes C1
// with it.
TEST_F(TuneFfCalc, FrictionModelFromTheRowsAfterTheReversal) {
  struct Case {
    const char* name;
    float h;      // s
    int32_t dir;  // count direction
    float f_pos, f_neg;
    float c0_share;  // C0 x the position travelled over the rows within 1.1 F-
    float c2;        // expected
  };
  const Case cases[] = {
      {"0.8 ms sample time", 0.0008f, 1, 0.3f, 0.5f, 1.0f, 0.002f},
      {"4 ms sample time, count -1", 0.004f, -1, 0.4f, 0.2f, 0.6f, 0.008f},
      {"C0 negative", 0.0008f, 1, 0.3f, 0.3f, -0.02f, 0.002f},
  };
  constexpr int32_t kN = 200;
  constexpr int32_t kRev = kN / 4;
  constexpr int32_t kLast = kRev + 6;  // o, the last row within 1.1 F-
  constexpr float kJ = 0.004f, kB = 0.02f, kT0 = 0.1f;
  const int32_t dir0 = enc().dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enc().dir = c.dir;
    const float units = static_cast<float>(enc().units);
    const float v_max = 2.0f * units;  // 2 load revolutions per second
    std::vector<float> v(kN), q(kN), z(kN), w(kN);
    for (int32_t k = 0; k < kN; ++k) v[k] = k < 10 || k >= kRev ? -v_max : v_max;
    for (int32_t k = 0; k < kN; ++k) q[k] = v[k] / units;
    for (int32_t k = 1; k + 1 < kN; ++k)
      z[k] = z[k - 1] + c.h / 6.0f * (q[k - 1] + 4.0f * q[k] + q[k + 1]) * enc().units_per_rev;
    const bool coarse = c.h > 0.002f;
    const float lambda = coarse ? 0.5f : 1.0f - c.h / 0.002f;
    const float beta = coarse ? 0.5f : c.h / 0.002f;
    for (int32_t k = kRev + 1; k <= kLast + 1; ++k)
      w[k] = beta * (z[k - 1] - z[k - 2]) / c.h + lambda * w[k - 1];
    // The model: n = C0 Z - a + C1 w up to o, n = -1 + C1 w beyond; C1
    // makes the overshoot 0.3, the constant a puts n at o to -1 (M = -F-).
    const float c1 = 0.3f / std::fabs(w[kLast + 1]);
    const float c0 = c.c0_share / (z[kRev] - z[kLast]);
    const float offset = c0 * z[kLast] + c1 * w[kLast] + 1.0f;
    const float f_sum = c.f_pos + c.f_neg;
    std::vector<float> m(kN, c.f_pos), y(kN);
    for (int32_t k = kRev; k < kN; ++k) {
      const float n = k <= kLast ? c0 * z[k] - offset + c1 * w[k] : (k == kLast + 1 ? -1.0f + c1 * w[k] : -1.0f);
      m[k] = (n + 1.0f) * f_sum / 2.0f - c.f_neg;
    }
    for (int32_t k = kRev; k <= kLast; ++k) ASSERT_GT(m[k], m[k + 1]) << k;  // the fall
    ASSERT_GE(m[kLast], -1.1f * c.f_neg);
    ASSERT_LT(m[kLast + 1], -1.1f * c.f_neg);
    for (int32_t k = 0; k + 1 < kN; ++k)
      y[k] = static_cast<float>(c.dir) * (m[k] + kTwoPi / c.h * (q[k + 1] - q[k]) * kJ + q[k] * kB + kT0);
    drv::TuneFfResult r{kT0, c.f_pos, c.f_neg, kB, kJ, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(run([&] {
      drv::tune_ff_friction_model(v.data(), y.data(), kN, c.h, r);
      axis->background_hook = &drv::drv_empty_fct;
    }));
    if (c0 > 0.0f) {
      EXPECT_NEAR(r.c0, c0, 2e-3f * c0);
      EXPECT_NEAR(r.c1, c1, 2e-3f * c1);
    } else {
      EXPECT_EQ(r.c0, 0.0f);
      EXPECT_EQ(r.c1, 0.0f);
    }
    EXPECT_EQ(r.c2, c.c2);
  }
  enc().dir = dir0;
}

// The end of a passive run (command 282) stores the parameters past their
// handlers by mode word, count direction and option bit 0: the one-way
// Coulomb torque to F+ or F- by word and count direction, the load torque
// as the last parameter (0 without option bit 0), negative values clipped;
// an inertia that is not positive or a parameter that is not finite stores
// nothing.
TEST_F(TuneFfCalc, PassiveEndStoresByWordAndCountDirection) {
  constexpr float kKept = 9.0f;
  struct Case {
    const char* name;
    uint32_t word;
    int32_t dir;
    uint32_t options;
    uint32_t n;
    float theta[5];
    float j, b, f_pos, f_neg, load;  // stored (kKept: nothing stored)
    float quality;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"both ways, load", 0x8008, 1, 1, 5, {0.004f, 0.02f, 0.3f, 0.5f, 0.1f}, 0.004f, 0.02f, 0.3f, 0.5f, 0.1f, 100.0f},
      {"both ways, clipped", 0x8008, 1, 0, 4, {0.004f, -0.02f, 0.3f, -0.5f}, 0.004f, 0.0f, 0.3f, 0.0f, 0.0f, 100.0f},
      {"positive, load", 0x8009, 1, 1, 4, {0.004f, 0.02f, 0.4f, 0.1f}, 0.004f, 0.02f, 0.4f, 0.0f, 0.1f, 100.0f},
      {"positive, count -1", 0x8009, -1, 1, 4, {0.004f, 0.02f, -0.4f, -0.1f}, 0.004f, 0.02f, 0.0f, 0.4f, 0.0f, 100.0f},
      {"negative", 0x800A, 1, 0, 3, {0.004f, 0.02f, -0.4f}, 0.004f, 0.02f, 0.0f, 0.4f, 0.0f, 100.0f},
      {"negative, count -1", 0x800A, -1, 0, 3, {0.004f, 0.02f, 0.4f}, 0.004f, 0.02f, 0.4f, 0.0f, 0.0f, 100.0f},
      {"no inertia", 0x8008, 1, 0, 4, {0.0f, 0.02f, 0.3f, 0.5f}, kKept, kKept, kKept, kKept, kKept, 0.0f},
      {"not finite", 0x8009, 1, 1, 4, {0.004f, nan, 0.4f, 0.1f}, kKept, kKept, kKept, kKept, kKept, 0.0f},
  };
  const uint16_t stored[] = {id::ff_inertia, id::ff_speed_torque_factor, id::ff_torque_pos_dir, id::ff_torque_neg_dir,
                             id::ff_load_torque};
  const auto get = [&](uint16_t p) { return std::bit_cast<float>(moviq::get_u32le(var(p))); };
  const int32_t dir0 = enc().dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enc().dir = c.dir;
    for (const uint16_t p : stored) moviq::put_u32le(var(p), std::bit_cast<uint32_t>(kKept));
    tune().mode_word = c.word;
    tune().options = c.options;
    axis->pident.quality = -1.0f;
    axis->pident.quality_info = 0;
    ASSERT_TRUE(run([&] {
      drv::TuneFfRls& rls = *drv::tune_ff_rls();
      rls.n = c.n;
      for (uint32_t i = 0; i < 5; ++i) rls.theta[i] = c.theta[i];
      drv::tune_ff_passive_end();
      axis->background_hook = &drv::drv_empty_fct;
    }));
    EXPECT_EQ(axis->pident.quality, c.quality);
    EXPECT_EQ(axis->pident.quality_info, c.quality > 0.0f ? 0 : drv::kTuneInfoFfInertia);
    EXPECT_EQ(get(id::ff_inertia), c.j);
    EXPECT_EQ(get(id::ff_speed_torque_factor), c.b);
    EXPECT_EQ(get(id::ff_torque_pos_dir), c.f_pos);
    EXPECT_EQ(get(id::ff_torque_neg_dir), c.f_neg);
    EXPECT_EQ(get(id::ff_load_torque), c.load);
  }
  enc().dir = dir0;
  tune().mode_word = 0;
  tune().options = 0;
}

// The end step: the working copy is the saved copy with the results and
// the feed-forward controller settings in place; the quality by inertia,
// the quality before and the friction model.
TEST_F(TuneFfCalc, EndWritesTheWorkingCopy) {
  drv::TuneSavedParams saved{}, working{};
  for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) saved.value[i] = 0x3F800000u + i;  // distinct values
  tune().saved = &saved;
  tune().working = &working;
  struct Case {
    const char* name;
    float j, c0, quality_before;
    uint16_t ff_mode;
    float quality;
    uint16_t info;
    uint16_t info_before = 0;
  };
  const Case cases[] = {
      {"inertia found", 0.004f, 0.0f, 100.0f, 0, 100.0f, 0},
      {"no inertia", 0.0f, 0.0f, 100.0f, 0, 0.0f, drv::kTuneInfoFfInertia},
      {"an earlier failure", 0.004f, 0.0f, 0.0f, 0, 0.0f, drv::kTuneInfoFfInertia},
      {"a move too short keeps its reason", 0.0f, 0.0f, 0.0f, 0, 0.0f, drv::kTuneFfInfoTooShort,
       drv::kTuneFfInfoTooShort},
      {"friction model with C0", 0.004f, 2.0f, 100.0f, 2, 100.0f, 0},
      {"friction model without C0", 0.004f, 0.0f, 100.0f, 2, 0.0f, drv::kTuneInfoFfFriction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_ff_mode(c.ff_mode);
    working = drv::TuneSavedParams{};
    drv::TuneFfResult& r = *drv::tune_ff_result();
    r = {0.1f, 0.2f, 0.3f, 0.04f, c.j, c.c0, 0.5f, 0.002f};
    axis->pident.quality = c.quality_before;
    axis->pident.quality_info = c.info_before;
    ASSERT_TRUE(run([] { drv::tune_end_ff(); }));
    EXPECT_EQ(axis->pident.quality, c.quality);
    EXPECT_EQ(axis->pident.quality_info, c.info);
    const struct {
      uint16_t parid;
      float v;
    } written[] = {{id::pctrl_prediction_time, 0.0004f}, {id::pctrl_total_delay_time, 0.0004f},
                   {id::ff_load_torque, 0.1f},           {id::ff_torque_pos_dir, 0.2f},
                   {id::ff_torque_neg_dir, 0.3f},        {id::ff_speed_torque_factor, 0.04f},
                   {id::ff_inertia, c.j},                {id::ff_friction_c0, c.c0},
                   {id::ff_friction_c1, 0.5f},           {id::ff_friction_c2, 0.002f}};
    EXPECT_EQ(drv::tune_saved_u32(working, id::ctrl_mode), 33u);
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) {
      const uint16_t p = drv::tune_saved_parid(i);
      if (p == id::ctrl_mode) continue;
      float expect = std::bit_cast<float>(saved.value[i]);
      for (const auto& w : written)
        if (w.parid == p) expect = w.v;
      EXPECT_EQ(std::bit_cast<float>(working.value[i]), expect) << "ParID " << p;
    }
  }
  set_ff_mode(0);
  tune().saved = nullptr;
  tune().working = nullptr;
}

}  // namespace
