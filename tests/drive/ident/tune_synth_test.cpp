// The autotuning's controller synthesis: the gain search on modelled loops
// checked against an independent double-precision peak, the filter-time and
// integral-action-time searches, the evaluations on synthetic recordings,
// and the end values the write-back takes.
#include "drive/ident/tune_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_trace.h"
#include "parid/catalogue.h"

namespace {

using drv::Matrix;
using drv::tune_work;
using Cd = std::complex<double>;
namespace id = parid::id;
constexpr double kPi = std::numbers::pi;

struct Row {
  explicit Row(int32_t n) : v(static_cast<size_t>(n), 0.0f), p(v.data()) {}
  Matrix m() { return {1, static_cast<int32_t>(v.size()), &p}; }
  std::vector<float> v;
  float* p;
};

// ---- the gain search ----

// A loop c T z^-1 / (z - 1) (an inertia with a sample of delay) over bins of
// 10 Hz up to 2.5 kHz, T = 0.2 ms, and a filter gain 1.
class ModelledLoop {
 public:
  explicit ModelledLoop(double c) : c_(c), re_(kBins), im_(kBins), gw_(kBins), pw_(kBins), gf_(kBins) {
    for (int32_t k = 0; k < kBins; ++k) {
      const Cd g = plant(k);
      re_.v[static_cast<size_t>(k)] = static_cast<float>(g.real());
      im_.v[static_cast<size_t>(k)] = static_cast<float>(g.imag());
      gf_.v[static_cast<size_t>(k)] = 1.0f;
    }
  }
  drv::GainSearch search(uint32_t word, float kv_max) {
    tune_work.deltaf = 10.0f;
    tune_work.idx_f1 = 1;
    tune_work.idx_f2 = kBins;
    drv::GainSearch gs{};
    drv::init_calc_kv(word, kv_max, 0.2f / kT, gs);
    gs.gain_filter = gf_.m();
    gs.gain_work = gw_.m();
    gs.phase_work = pw_.m();
    gs.real_work = re_.m();
    gs.imag_work = im_.m();
    return gs;
  }
  // The peak of the loop closed with k, in double precision.
  double peak(const drv::GainSearch& gs, double k) const {
    double p = 0.0;
    for (int32_t b = 1; b < kBins; ++b) {
      const Cd l = k * plant(b);
      const double t = std::abs(l / (1.0 + l));
      const double w = gs.criterion == 0 ? 1.0 : std::hypot(1.0, 10.0 * b / gs.fw);
      p = std::max(p, t * w);
    }
    return p;
  }

 private:
  static constexpr int32_t kBins = 250;
  static constexpr double kT = 0.0002;
  Cd plant(int32_t k) const {
    const Cd z = std::polar(1.0, 2.0 * kPi * 10.0 * k * kT);
    return c_ * kT / (z * (z - 1.0));
  }
  double c_;
  Row re_, im_, gw_, pw_, gf_;
};

TEST(TuneGainSearch, SettingsByModeWord) {
  struct Case {
    uint32_t word;
    uint32_t criterion;
    float coarse, fine, finest;
  };
  const Case cases[] = {{0x1001, 2, 5.0f, 0.05f, 0.0005f},
                        {0x1101, 1, 5.0f, 0.05f, 0.0005f},
                        {0x3101, 0, 5.0f, 0.05f, 0.0005f},
                        {0x2000, 0, 20.0f, 1.0f, 0.05f}};
  for (const Case& c : cases) {
    drv::GainSearch gs{};
    drv::init_calc_kv(c.word, 77.0f, 1000.0f, gs);
    EXPECT_EQ(gs.criterion, c.criterion) << c.word;
    EXPECT_EQ(gs.coarse, c.coarse) << c.word;
    EXPECT_EQ(gs.fine, c.fine) << c.word;
    EXPECT_EQ(gs.finest, c.finest) << c.word;
    EXPECT_EQ(gs.limit, 1.2f);
    EXPECT_EQ(gs.kv_max, 77.0f);
  }
}

// The found gain keeps the independently computed peak below the limit,
// and one step of the last stage more exceeds it: in the fine stage after
// the coarse one, the fine stage from 0 (the coarse 5 fails already), and
// the finest stage (0.05 fails too).
TEST(TuneGainSearch, LargestGainBelowTheLimit) {
  struct Case {
    const char* name;
    double c;
    uint32_t word;
    double step;
    double lo, hi;  // where the gain lies
  };
  const Case cases[] = {
      {"speed, fine stage", 70.0, 0x1001, 0.05, 5.0, 100.0},
      {"speed, fine stage from 0", 1000.0, 0x1001, 0.05, 0.05, 5.0},
      {"speed, finest stage", 1.0e5, 0x1001, 0.0005, 0.0, 0.05},
      {"speed, criterion 1", 70.0, 0x1101, 0.05, 5.0, 100.0},
      {"position", 50.0, 0x2000, 1.0, 20.0, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelledLoop loop(c.c);
    const drv::GainSearch gs = loop.search(c.word, 1000.0f);
    const float kv = drv::calc_kv(gs);
    EXPECT_GT(kv, c.lo);
    EXPECT_LT(kv, c.hi);
    EXPECT_NEAR(std::remainder(kv, c.step), 0.0, 1e-3 * c.step);
    EXPECT_LT(loop.peak(gs, kv), 1.2);
    EXPECT_GE(loop.peak(gs, kv + c.step), 1.2);
  }
}

TEST(TuneGainSearch, EveryGainPassing) {
  ModelledLoop none(0.0);
  for (const auto& [kv_max, kv] : {std::pair{23.0f, 20.0f}, {25.0f, 25.0f}, {4.0f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}}) {
    const drv::GainSearch gs = none.search(0x1001, kv_max);
    EXPECT_EQ(drv::calc_kv(gs), kv) << kv_max;
  }
  const drv::GainSearch pos = none.search(0x2000, 90.0f);
  EXPECT_EQ(drv::calc_kv(pos), 80.0f);
}

// ---- the filter-time and integral-action-time searches ----

struct Trials {
  std::vector<float> tf;  // filter times tried
  float (*gain)(float tf);
};
float trial(void* ctx, float tf) {
  Trials& t = *static_cast<Trials*>(ctx);
  t.tf.push_back(tf);
  return t.gain(tf);
}
int32_t steps(float tf) { return static_cast<int32_t>(std::lround(tf / 0.0004f)); }

TEST(TuneFilterTimeSearch, GrowingWhileTheGainGrows) {
  // Best at 2 ms (step 5), from 1.2 ms.
  Trials t{{}, [](float tf) { return 50.0f - std::fabs(static_cast<float>(steps(tf)) - 5.0f); }};
  drv::TuneTfResult r = drv::tune_search_tf(0x1003, 0.0012f, &trial, &t);
  EXPECT_EQ(r.kv, 50.0f);
  EXPECT_FLOAT_EQ(r.tf, 0.002f);
  ASSERT_EQ(t.tf.size(), 4u);  // 3, 4, 5, and 6 no better
  EXPECT_EQ(t.tf[0], 0.0012f);
  EXPECT_EQ(steps(t.tf[3]), 6);
  // Still growing at 25 x 0.4 ms: no gain.
  t = {{}, [](float tf) { return 10.0f + tf; }};
  r = drv::tune_search_tf(0x1007, 0.0f, &trial, &t);
  EXPECT_EQ(r.kv, 0.0f);
  EXPECT_EQ(t.tf.size(), 26u);
  EXPECT_EQ(steps(t.tf.back()), 25);
  // A start above 25 steps searches nothing; no gain at the start keeps
  // the filter time from going negative.
  t = {{}, [](float) { return 10.0f; }};
  r = drv::tune_search_tf(0x1003, 0.0104f, &trial, &t);
  EXPECT_EQ(r.kv, 0.0f);
  EXPECT_TRUE(t.tf.empty());
  t = {{}, [](float) { return 0.0f; }};
  r = drv::tune_search_tf(0x1003, 0.0f, &trial, &t);
  EXPECT_EQ(r.kv, 0.0f);
  EXPECT_EQ(r.tf, 0.0f);
}

TEST(TuneFilterTimeSearch, EveryTimeUpToTheLast) {
  // Equal maxima at steps 8 and 12: the first.
  Trials t{{}, [](float tf) { return steps(tf) == 8 || steps(tf) == 12 ? 40.0f : 20.0f; }};
  const drv::TuneTfResult r = drv::tune_search_tf(0x1101, 0.0008f, &trial, &t);
  EXPECT_EQ(r.kv, 40.0f);
  EXPECT_FLOAT_EQ(r.tf, 8 * 0.0004f);
  EXPECT_EQ(t.tf.size(), 24u);  // steps 2..25
  EXPECT_EQ(steps(t.tf.back()), 25);
}

float g_tn_limit_below = 0.0f;  // Tn below which the peak exceeds the limit
float tn_peak(void*, float tn) { return tn < g_tn_limit_below ? 2.0f : 1.0f; }

TEST(TuneIntegralTimeSearch, ShortestPassingTime) {
  struct Case {
    float exceeds_below, tn;
  };
  // None exceeding: the last trial, 0.1 ms. Exceeding at once: 0.11 s, limited.
  const Case cases[] = {{0.0f, 0.0001f}, {0.0045f, 0.005f}, {0.03f, 0.03f}, {0.00025f, 0.0003f}, {1.0f, 0.1f}};
  for (const Case& c : cases) {
    g_tn_limit_below = c.exceeds_below;
    EXPECT_FLOAT_EQ(drv::tune_search_tn(&tn_peak, nullptr, 1.2f), c.tn) << c.exceeds_below;
  }
}

// ---- the evaluations on synthetic recordings ----

// A drive axis with two recorded channels: a periodic, mean-free random
// current and the speed (rev/s) of a rigid mass J driven by it.
class TuneEvaluation : public drvtest::BackgroundCalc {
 protected:
  static constexpr int32_t kP = 256;
  static constexpr float kT = 0.0002f;
  static constexpr float kKt = 1.5f;
  static constexpr float kJ = 0.002f;

  drv::TuneEvalInputs inputs(uint32_t word, uint32_t periods = 3) {
    drv::TuneEvalInputs in{};
    in.mode_word = word;
    in.kt = kKt;
    in.periods = periods;
    in.f_low = 50.0f;
    in.f_high = 300.0f;
    in.res_factor = 3.0f;
    in.kv_max = 1000.0f;
    in.ts = kT;
    in.drive_cycle = 0.0004f;
    in.samples = kP;
    in.freq_points = kP / 2 + 1;
    in.sample_time = kT;
    return in;
  }
  // Channels of `periods` periods: y[n + 1] = y[n] + gain a T / (2 pi J) u[n].
  void record(drv::TuneEvalInputs& in, double gain = 1.0) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> u(kP);
    double mean = 0.0;
    for (double& v : u) mean += (v = d(rng)) / kP;
    for (double& v : u) v -= mean;
    const double b = gain * kKt * 0.70710677 * kT / (2.0 * kPi * kJ);
    const int32_t n = kP * static_cast<int32_t>(in.periods);
    in.ch1 = drv::_matrix(1, n);
    in.ch2 = drv::_matrix(1, n);
    double y = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      in.ch1.row[0][j] = static_cast<float>(u[static_cast<size_t>(j % kP)]);
      in.ch2.row[0][j] = static_cast<float>(y);
      y += b * u[static_cast<size_t>(j % kP)];
    }
  }
  static void release(drv::TuneEvalInputs& in) {
    drv::mfree(&in.ch2);
    drv::mfree(&in.ch1);
  }
  // The peak of the rigid mass (and the speed filter Tf) closed with k, in
  // double precision, criterion 2 over the bins 1..P/2.
  static double peak(double k, double tf = 0.0) {
    const double b = kKt * 0.70710677 * kT / (2.0 * kPi * kJ);
    const double df = 1.0 / (kP * kT);
    double p = 0.0;
    for (int32_t i = 1; i < kP / 2 + 1; ++i) {
      const Cd z = std::polar(1.0, 2.0 * kPi * i * df * kT);
      const double a = tf > 0.0 ? kT / tf : 1.0;
      const Cd filter = a * z / (z - (1.0 - a));
      const Cd l = k * b / (z - 1.0) * filter;
      p = std::max(p, std::abs(l / (1.0 + l)) * std::hypot(1.0, i * df / 1000.0) / std::abs(filter));
    }
    return p;
  }
};

TEST_F(TuneEvaluation, SpeedGainAndInertiaOfARigidMass) {
  drv::SpeedTuneResult r{};
  int32_t result = -1;
  ASSERT_TRUE(run([&] {
    drv::TuneEvalInputs in = inputs(0x1001);
    record(in);
    result = drv::calc_speed_par(in, r);
    release(in);
  }));
  ASSERT_EQ(result, 0);
  EXPECT_NEAR(r.inertia, kJ, 0.01 * kJ);
  EXPECT_GT(r.kv, 0.0f);
  EXPECT_LT(peak(r.kv), 1.2);
  EXPECT_GE(peak(r.kv + 0.05), 1.2);
  EXPECT_EQ(r.tn, 0.0f);
  EXPECT_EQ(r.tf, 0.0f);
  for (const auto& f : r.isq_filter) EXPECT_EQ(f[0], 0.0f);  // no band-stop asked
}

TEST_F(TuneEvaluation, IntegralTimeAndFineGain) {
  drv::SpeedTuneResult r{};
  int32_t result = -1;
  ASSERT_TRUE(run([&] {
    drv::TuneEvalInputs in = inputs(0x1201);
    record(in);
    result = drv::calc_speed_par(in, r);
    release(in);
  }));
  ASSERT_EQ(result, 0);
  EXPECT_GE(r.tn, 0.0001f);
  EXPECT_LE(r.tn, 0.1f);
  EXPECT_GT(r.kv, 0.0f);
  EXPECT_NEAR(std::remainder(r.kv, 0.05f), 0.0, 1e-4);
}

TEST_F(TuneEvaluation, InertiaOnlyAndTheFilterPreset) {
  drv::SpeedTuneResult r{};
  int32_t result = -1;
  ASSERT_TRUE(run([&] {
    drv::TuneEvalInputs in = inputs(0x9001);
    record(in);
    result = drv::calc_speed_par(in, r);
    release(in);
  }));
  ASSERT_EQ(result, 0);
  EXPECT_NEAR(r.inertia, kJ, 0.01 * kJ);
  EXPECT_EQ(r.kv, 0.0f);
  // Filter preset by the encoder type with bit 0x2 (0x1003 then searches
  // the filter time from there); without a gain growth the preset's step
  // before stays.
  struct Preset {
    uint32_t enc, options;
    float tf0;
  };
  for (const Preset& c : {Preset{5u, 1u, 0.0012f}, Preset{5u, 0u, 0.0008f}, Preset{1u, 0u, 0.0f}}) {
    ASSERT_TRUE(run([&] {
      drv::TuneEvalInputs in = inputs(0x1003);
      in.enc_type = c.enc;
      in.options = c.options;
      in.tf_saved = 0.005f;
      record(in);
      result = drv::calc_speed_par(in, r);
      release(in);
    }));
    ASSERT_EQ(result, 0);
    EXPECT_GE(r.tf, c.tf0 - 0.0004f - 1e-6f) << c.enc << c.options;
    EXPECT_GT(r.kv, 0.0f);
    EXPECT_LT(peak(r.kv, r.tf), 1.2);
  }
}

// A recording with a non-finite sample gives no gain and no inertia, never
// a non-finite result.
TEST_F(TuneEvaluation, NonFiniteRecording) {
  for (const float bad : {NAN, INFINITY}) {
    drv::SpeedTuneResult r{};
    drv::PosTuneResult pos{};
    ASSERT_TRUE(run([&] {
      drv::TuneEvalInputs in = inputs(0x1201);
      record(in);
      in.ch2.row[0][100] = bad;
      EXPECT_EQ(drv::calc_speed_par(in, r), 0);
      in.mode_word = 0x2000;
      EXPECT_EQ(drv::calc_position_par(in, pos), 0);
      release(in);
    }));
    EXPECT_EQ(r.kv, 0.0f) << bad;
    EXPECT_EQ(r.inertia, 0.0f) << bad;
    EXPECT_TRUE(std::isfinite(r.tn)) << bad;
    EXPECT_EQ(pos.kv, 0.0f) << bad;
  }
}

TEST_F(TuneEvaluation, WithoutMemoryNothingIsKept) {
  ASSERT_TRUE(run([&] {
    drv::TuneEvalInputs in = inputs(0x1201);
    record(in);
    const auto runs = with_each_allocation_failing([&] {
      drv::SpeedTuneResult r{};
      return drv::calc_speed_par(in, r);
    });
    expect_clean_failures(runs, 1);
    const auto pos_runs = with_each_allocation_failing([&] {
      drv::PosTuneResult r{};
      return drv::calc_position_par(in, r);
    });
    expect_clean_failures(pos_runs, 1);
    release(in);
  }));
}

TEST_F(TuneEvaluation, PositionGainWithTheIntegrator) {
  drv::PosTuneResult plain{}, integrated{};
  constexpr double kGain = 0.2;
  ASSERT_TRUE(run([&] {
    drv::TuneEvalInputs in = inputs(0x2000);
    record(in, kGain);
    EXPECT_EQ(drv::calc_position_par(in, plain), 0);
    // Measured from set speed to speed: one integration more, z form at
    // cycle-time mode 1.
    in.options = drv::kTuneOptLoadFirst;
    in.cycle_mode = 1;
    EXPECT_EQ(drv::calc_position_par(in, integrated), 0);
    release(in);
  }));
  // The peaks of both loops, criterion 0 over the bins of the position
  // range (a PRBS at mode 1: F / 4).
  const auto peak_of = [](double k, bool integrate) {
    const double b = kGain * kKt * 0.70710677 * kT / (2.0 * kPi * kJ);
    const double df = 1.0 / (kP * kT);
    double p = 0.0;
    for (int32_t i = 1; i < (integrate ? (kP / 2 + 1) / 4 : kP / 2 + 1); ++i) {
      const Cd z = std::polar(1.0, 2.0 * kPi * i * df * kT);
      Cd l = k * b / (z - 1.0);
      if (integrate) l *= static_cast<double>(kT) * z / (z - 1.0);
      p = std::max(p, std::abs(l / (1.0 + l)));
    }
    return p;
  };
  EXPECT_GT(plain.kv, 0.0f);
  EXPECT_NEAR(std::remainder(plain.kv, 1.0f), 0.0, 1e-4);
  EXPECT_LT(peak_of(plain.kv, false), 1.2);
  EXPECT_GE(peak_of(plain.kv + 1.0, false), 1.2);
  EXPECT_GT(integrated.kv, 0.0f);
  EXPECT_LT(peak_of(integrated.kv, true), 1.2);
  EXPECT_GE(peak_of(integrated.kv + 1.0, true), 1.2);
}

TEST_F(TuneEvaluation, LoopTests) {
  struct Case {
    uint32_t word;
    float y_gain;  // channel 2 = y_gain x channel 1
    float quality;
    uint16_t info;
  };
  const Case cases[] = {{0x4000, 3.0f, 100.0f, 9}, {0x4001, 1.5f, 100.0f, 9}, {0x4001, 3.0f, 0.0f, 2},
                        {0x4002, 3.0f, 0.0f, 3},   {0x4002, 1.9f, 100.0f, 9}, {0x4001, NAN, 0.0f, 2}};
  for (const Case& c : cases) {
    float quality = -1.0f;
    uint16_t info = 9;
    int32_t result = -1;
    ASSERT_TRUE(run([&] {
      drv::TuneEvalInputs in = inputs(c.word, 2);
      record(in);
      for (int32_t j = 0; j < in.ch2.cols; ++j) in.ch2.row[0][j] = c.y_gain * in.ch1.row[0][j];
      result = drv::calc_test_par(in, &quality, &info);
      release(in);
    }));
    EXPECT_EQ(result, 0) << c.word;
    EXPECT_EQ(quality, c.quality) << c.word << " " << c.y_gain;
    EXPECT_EQ(info, c.info) << c.word << " " << c.y_gain;
  }
}

// ---- the end values ----

class TuneEnd : public drvtest::BackgroundCalc {
 protected:
  void SetUp() override {
    BackgroundCalc::SetUp();
    reset();
  }
  // Saved values, an empty working copy and the run's limits.
  void reset() {
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) saved_.value[i] = 0x11u + i;
    drv::tune_set_f32(saved_, id::sctrl_prop_amp, 0.7f);
    drv::tune_set_f32(saved_, id::mb_prop_amp_speed, 0.9f);
    drv::tune_set_u32(saved_, id::ff_mode, 0);
    working_ = {};
    axis->tune.saved = &saved_;
    axis->tune.working = &working_;
    axis->tune.kv_max = 100.0f;
    axis->tune.kv_percent = 50.0f;
    axis->tune.options = 0;
    axis->pident.quality = 55.0f;
    axis->pident.quality_info = 0;
  }
  void TearDown() override {
    axis->tune.saved = axis->tune.working = nullptr;
    BackgroundCalc::TearDown();
  }
  static drv::SpeedTuneResult result(float kv, float tn = 0.01f, float tf = 0.0008f) {
    drv::SpeedTuneResult r{};
    r.kv = kv;
    r.tn = tn;
    r.tf = tf;
    r.inertia = 0.003f;
    r.isq_filter[0][0] = 2.0f;
    r.isq_filter[0][1] = 640.0f;
    r.isq_filter[0][2] = 400.0f;
    return r;
  }
  float f32(uint16_t parid) { return drv::tune_saved_f32(working_, parid); }
  uint32_t u32(uint16_t parid) { return drv::tune_saved_u32(working_, parid); }
  drv::TuneSavedParams saved_{};
  drv::TuneSavedParams working_{};
};

TEST_F(TuneEnd, ChoiceOfTheRepetition) {
  struct Case {
    const char* name;
    std::vector<float> kv;
    uint32_t options;
    int32_t chosen;  // -1: none
  };
  const Case cases[] = {
      {"closest to the mean, the first of equals", {10.0f, 12.0f, -1.0f}, 0, 0},
      {"closest to the mean", {10.0f, 30.0f, 14.0f}, 0, 2},
      {"mean at the maximum", {100.0f, 100.0f, 100.0f}, 0, -1},
      {"none positive", {0.0f, -1.0f, 0.0f}, 0, -1},
      {"no repetition", {}, 0, -1},
      {"load first: the first", {20.0f, 50.0f, 50.0f}, 1, 0},
      {"load first: the first unusable", {0.0f, 50.0f, 50.0f}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    drv::SpeedTuneResult reps[3] = {};
    for (size_t i = 0; i < c.kv.size(); ++i) {
      reps[i] = result(c.kv[i], 0.01f * static_cast<float>(i + 1));
    }
    axis->tune.mode_word = 0x1001;
    axis->tune.options = c.options;
    const int32_t r = drv::calc_end_speed(reps, static_cast<uint32_t>(c.kv.size()), working_);
    EXPECT_EQ(axis->tune.estimated_inertia, c.kv.empty() ? 0.0f : 0.003f);
    if (c.chosen < 0) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(axis->pident.quality, 0.0f);
      EXPECT_EQ(axis->pident.quality_info, 1u);
      EXPECT_EQ(0, std::memcmp(&working_, &saved_, sizeof saved_));
      continue;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(axis->pident.quality, 100.0f);
    const drv::SpeedTuneResult& ch = reps[c.chosen];
    EXPECT_FLOAT_EQ(f32(id::sctrl_prop_amp), 0.5f * ch.kv);  // x ParID 1112 = 50 %
    EXPECT_EQ(f32(id::sctrl_int_action_time), ch.tn);
    EXPECT_EQ(f32(id::sctrl_filter_tc), ch.tf);
    EXPECT_EQ(f32(id::mb_prop_amp_speed), 0.9f);
    EXPECT_EQ(u32(id::mb_feedback_mode), 0u);
    EXPECT_EQ(u32(id::isq_filter1_type), 2u);
    EXPECT_EQ(f32(id::isq_filter1_a0), 640.0f);
    EXPECT_EQ(f32(id::isq_filter1_a1), 400.0f);
    EXPECT_EQ(u32(id::isq_filter1_parid_c0), 0u);
    EXPECT_EQ(u32(id::isq_filter2_type), 0u);
  }
}

TEST_F(TuneEnd, ByModeWord) {
  drv::SpeedTuneResult reps[3] = {result(40.0f), result(40.0f), result(40.0f)};
  // Model-based: the gain and the mixing ratio into the model-based ParIDs.
  reps[0].mix_ratio = reps[1].mix_ratio = reps[2].mix_ratio = 0.25f;
  reps[0].fb_mode = reps[1].fb_mode = reps[2].fb_mode = 3;
  axis->tune.mode_word = 0x1401;
  ASSERT_EQ(drv::calc_end_speed(reps, 3, working_), 0);
  EXPECT_EQ(f32(id::mb_prop_amp_speed), 20.0f);
  EXPECT_EQ(f32(id::mb_mixing_ratio_speed), 0.25f);
  EXPECT_EQ(u32(id::mb_feedback_mode), 3u);
  EXPECT_EQ(f32(id::sctrl_prop_amp), 0.7f);

  // Filters kept (bit 0x20).
  reset();
  axis->tune.mode_word = 0x1021;
  ASSERT_EQ(drv::calc_end_speed(reps, 3, working_), 0);
  EXPECT_EQ(f32(id::sctrl_prop_amp), 20.0f);
  EXPECT_EQ(u32(id::isq_filter1_type), drv::tune_saved_u32(saved_, id::isq_filter1_type));
  EXPECT_EQ(f32(id::isq_filter1_a0), drv::tune_saved_f32(saved_, id::isq_filter1_a0));

  // Filters only: the band-stop, the controller's gain and times kept.
  reset();
  axis->tune.mode_word = 0x1004;
  reps[0].kv = 0.0f;
  ASSERT_EQ(drv::calc_end_speed(reps, 3, working_), 0);
  EXPECT_EQ(axis->pident.quality, 100.0f);
  EXPECT_EQ(u32(id::isq_filter1_type), 2u);
  EXPECT_EQ(f32(id::isq_filter1_a0), 640.0f);
  EXPECT_EQ(f32(id::sctrl_prop_amp), 0.7f);
  EXPECT_EQ(f32(id::sctrl_int_action_time), drv::tune_saved_f32(saved_, id::sctrl_int_action_time));

  // A band-stop asked and no resonance found: 10102, nothing written.
  reset();
  take_errors();
  reps[0].isq_filter[0][1] = 0.0f;
  reps[0].kv = 40.0f;
  axis->tune.mode_word = 0x1005;
  EXPECT_EQ(drv::calc_end_speed(reps, 3, working_), 1);
  EXPECT_EQ(take_errors(), std::vector<uint16_t>{drv::kErrNoResonance});
  EXPECT_EQ(0, std::memcmp(&working_, &saved_, sizeof saved_));
  EXPECT_EQ(axis->pident.quality, 55.0f);
}

// The low-pass the gain of sub-mode 1026 was tuned with is written as
// filter 1 of type 1; none found switches filter 1 off.
TEST_F(TuneEnd, TunedLowPassIsWritten) {
  for (const auto& [f, type] : {std::pair{700.0f, 1u}, {0.0f, 0u}}) {
    reset();
    drv::SpeedTuneResult reps[1] = {result(40.0f)};
    reps[0].isq_filter[0][0] = 0.0f;
    reps[0].lowpass_freq = f;
    axis->tune.mode_word = 0x1041;
    ASSERT_EQ(drv::calc_end_speed(reps, 1, working_), 0);
    EXPECT_EQ(u32(id::isq_filter1_type), type);
    EXPECT_EQ(f32(id::isq_filter1_a0), f);
    EXPECT_EQ(f32(id::isq_filter1_a1), 0.0f);
    EXPECT_EQ(f32(id::sctrl_prop_amp), 20.0f);
  }
}

// The background steps: each leaves the slot idle; the loop test leaves the
// working copy equal to the saved one.
TEST_F(TuneEnd, BackgroundSteps) {
  for (drv::SpeedTuneResult& r : axis->tune.speed_results) r = result(40.0f);
  axis->tune.repetitions = 3;
  axis->tune.mode_word = 0x1001;
  axis->background_hook = &drv::tune_end_speed;
  drv::tune_end_speed();
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(f32(id::sctrl_prop_amp), 20.0f);
  EXPECT_EQ(axis->tune.estimated_inertia, 0.003f);

  axis->tune.pos_result.kv = 30.0f;
  axis->background_hook = &drv::tune_end_pos;
  drv::tune_end_pos();
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(f32(id::pctrl_prop_amp), 15.0f);

  working_.value[3] = 0xdeadu;
  axis->tune.mode_word = 0x4000;
  axis->pident.quality = 0.0f;
  axis->pident.quality_info = 5;
  drv::tune_calc_test();
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(axis->pident.quality, 100.0f);
  EXPECT_EQ(axis->pident.quality_info, 0u);
  EXPECT_EQ(0, std::memcmp(&working_, &saved_, sizeof saved_));
}

TEST_F(TuneEnd, PositionGain) {
  struct Case {
    float kv;
    uint32_t ff_mode;
    int32_t result;
    uint32_t ctrl_mode;
  };
  const Case cases[] = {{0.0f, 0, 1, 0}, {-3.0f, 0, 1, 0}, {100.0f, 0, 1, 0}, {NAN, 0, 1, 0},
                        {60.0f, 0, 0, 1}, {60.0f, 2, 0, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kv);
    reset();
    drv::tune_set_u32(saved_, id::ff_mode, c.ff_mode);
    drv::PosTuneResult r{};
    r.kv = c.kv;
    axis->tune.kv_percent = 80.0f;
    EXPECT_EQ(drv::calc_end_pos(r, working_), c.result);
    if (c.result != 0) {
      EXPECT_EQ(axis->pident.quality, 0.0f);
      EXPECT_EQ(axis->pident.quality_info, 1u);
      EXPECT_EQ(0, std::memcmp(&working_, &saved_, sizeof saved_));
      continue;
    }
    EXPECT_EQ(axis->pident.quality, 100.0f);
    EXPECT_EQ(u32(id::ctrl_mode), c.ctrl_mode);
    EXPECT_FLOAT_EQ(f32(id::pctrl_prop_amp), 48.0f);
    EXPECT_EQ(f32(id::pctrl_int_action_time), 0.0f);
    EXPECT_EQ(f32(id::pctrl_max_prop_action), 1.0e30f);
    EXPECT_EQ(f32(id::pctrl_max_int_action), 0.0f);
  }
}

}  // namespace
