// The two-mass identification's pieces on made-up data: the fit's cost
// against the model's own response, and the refusals of recordings that
// show no inertia or no resonance, or a resonance at the band's top.
#include "drive/ident/tune_mech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "background_calc.h"
#include "drive/ident/tune_trace.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// A 1 x n matrix over a vector's storage.
struct Row {
  explicit Row(std::vector<float> values) : v(std::move(values)), p(v.data()) {}
  drv::Matrix m() { return {1, static_cast<int32_t>(v.size()), &p}; }
  std::vector<float> v;
  float* p;
};

// The cost is 0 at the parameters whose model made the gain, grows away
// from them in each parameter, and takes every s-th bin of the range.
TEST(TwoMassCost, ZeroAtTheModelsOwnResponse) {
  constexpr int32_t kBins = 513;
  drv::tune_work.deltaf = 2.0f;
  drv::tune_work.idx_f1 = 5;
  drv::tune_work.idx_f2 = 100;
  const float kt = 1.5f, j = 0.004f, e = 1.4142f, wr = kTwoPi * 56.0f, zeta = 0.05f;
  std::vector<float> gain(kBins, 0.0f);
  for (int32_t k = 1; k < kBins; ++k) {
    const float w = kTwoPi * static_cast<float>(k) * drv::tune_work.deltaf;
    const std::complex<float> s(0.0f, w);
    const std::complex<float> g = kt * 0.70710677f * (wr * wr + e * e * s * s + 2.0f * zeta * wr * s) /
                                  (kTwoPi * j * s * (wr * wr + s * s + 2.0f * zeta * wr * s));
    gain[static_cast<size_t>(k)] = std::abs(g);
  }
  Row data(gain), constants({100.0f, kt});
  drv::Matrix d = data.m(), c = constants.m();
  const auto cost = [&](std::vector<float> x) {
    Row p(std::move(x));
    drv::Matrix m = p.m();
    return drv::pi_2ms_4par(&m, &c, &d);
  };
  EXPECT_LT(cost({j, e, wr, zeta}), 1e-6f);
  // Signs do not matter but for the ratio.
  EXPECT_LT(cost({-j, e, -wr, -zeta}), 1e-6f);
  for (const std::vector<float>& off : {std::vector<float>{1.2f * j, e, wr, zeta}, {j, 1.2f * e, wr, zeta},
                                        {j, e, 1.05f * wr, zeta}, {j, e, wr, 2.0f * zeta}})
    EXPECT_GT(cost(off), 1e-3f);
  // A gain wrong in one bin off the grid of every s-th (s = 95 / 100 -> 1,
  // so every bin counts) changes the cost; with 10 points (s = 9) bin 6
  // does not count.
  gain[6] *= 2.0f;
  Row bent(gain);
  drv::Matrix b = bent.m();
  Row p({j, e, wr, zeta});
  drv::Matrix x = p.m();
  EXPECT_GT(drv::pi_2ms_4par(&x, &c, &b), 0.1f);
  Row ten({10.0f, kt});
  drv::Matrix c10 = ten.m();
  EXPECT_LT(drv::pi_2ms_4par(&x, &c10, &b), 1e-6f);
}

class TwoMassRefusals : public drvtest::BackgroundCalc {
 protected:
  // The two-mass inputs of one recorded period of current u and speed y,
  // excitation type 1 from 10 Hz to f_stop (0: the default), torque constant kt.
  static drv::TuneEvalInputs inputs(Row& u, Row& y, float sample_time, float f_stop, float kt) {
    drv::TuneEvalInputs in{};
    in.mode_word = 0x11000;
    in.kt = kt;
    in.exc_type = 1;
    in.periods = 1;
    in.f_start = 10.0f;
    in.f_stop = f_stop;
    in.ch1 = u.m();
    in.ch2 = y.m();
    in.samples = static_cast<int32_t>(u.v.size());
    in.freq_points = in.samples / 2 + 1;
    in.sample_time = sample_time;
    in.ts = sample_time;
    return in;
  }
};

// A recording without speed has no inertia (13); the speed of a rigid
// mass has no antiresonance (14). Neither leaves memory behind.
TEST_F(TwoMassRefusals, NoInertiaAndNoResonance) {
  constexpr int32_t kP = 1024;
  // A random current whose last sample makes its sum 0, so that the speed
  // it drives (an exact discrete integrator) is periodic over the record.
  std::vector<float> current(kP), rigid(kP, 0.0f), none(kP, 0.0f);
  uint32_t lfsr = 0x1F;
  float sum = 0.0f;
  for (int32_t k = 0; k + 1 < kP; ++k) {
    lfsr = (lfsr >> 1) ^ ((lfsr & 1u) != 0 ? 0x240u : 0u);
    current[static_cast<size_t>(k)] = (lfsr & 1u) != 0 ? 1.0f : -1.0f;
    sum += current[static_cast<size_t>(k)];
  }
  current[kP - 1] = -sum;
  float speed = 0.0f;
  for (int32_t k = 0; k < kP; ++k) {
    rigid[static_cast<size_t>(k)] = speed;
    speed += 1.5f * 0.70710677f / (kTwoPi * 0.004f) * current[static_cast<size_t>(k)] * 0.0004f;
  }
  struct Case {
    const char* name;
    std::vector<float>* speed;
    uint16_t info;
  };
  for (const Case& c : {Case{"no speed", &none, drv::kTuneInfoTwoMassInertia},
                        Case{"rigid mass", &rigid, drv::kTuneInfoTwoMassResonance}}) {
    SCOPED_TRACE(c.name);
    Row u(current), y(*c.speed);
    const drv::TuneEvalInputs in = inputs(u, y, 0.0004f, 200.0f, 1.5f);
    drv::TuneTwoMassResult r{};
    float quality = -1.0f;
    uint16_t info = 0;
    int32_t result = -1;
    ASSERT_TRUE(run([&] {
      result = drv::calc_phys_para(in, r, &quality, &info);
      drv::glax->background_hook = &drv::drv_empty_fct;
    }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(quality, 0.0f);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(r.j1, 0.0f);
    EXPECT_EQ(r.stiffness, 0.0f);
  }
}

// A resonance found at 200 Hz, the top of the default band, is refused
// with information 14; the same response with its resonance at 160 Hz goes
// on to the fit. The made-up response is a rigid mass's with a dip at
// 80 Hz and a peak, from a multi-sine on the bins of a 4 Hz resolution.
TEST_F(TwoMassRefusals, AResonanceAtTheBandsTop) {
  constexpr int32_t kP = 1024;
  constexpr double kT = 1.0 / 4096.0;  // s: 4 Hz per bin, 200 Hz at bin 50
  constexpr float kKt = 1.5f;
  constexpr double kJ = 0.004;
  struct Case {
    const char* name;
    int32_t peak_bin;
    bool refused;
  };
  for (const Case& c : {Case{"peak at 200 Hz", 50, true}, Case{"peak at 160 Hz", 40, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> current(kP), speed(kP);
    for (int32_t k = 0; k < kP; ++k) {
      double u = 0.0, y = 0.0;
      for (int32_t b = 1; b < kP / 2; ++b) {
        const double shape = b == 20 ? 0.3 : (b == c.peak_bin ? 4.0 : 1.0);
        const double gain = kKt * 0.70710677 / (kTwoPi * kJ * kTwoPi * b / (kP * kT)) * shape;
        const double phase = kTwoPi * (static_cast<double>(b) * k / kP) + 3.14159265 * b * b / kP;
        u += std::cos(phase);
        y += gain * std::cos(phase);
      }
      current[static_cast<size_t>(k)] = static_cast<float>(u);
      speed[static_cast<size_t>(k)] = static_cast<float>(y);
    }
    Row u(current), y(speed);
    const drv::TuneEvalInputs in = inputs(u, y, static_cast<float>(kT), 0.0f, kKt);  // the default 200 Hz
    drv::TuneTwoMassResult r{};
    float quality = -1.0f;
    uint16_t info = 0;
    ASSERT_TRUE(run([&] {
      EXPECT_EQ(drv::calc_phys_para(in, r, &quality, &info), 0);
      drv::glax->background_hook = &drv::drv_empty_fct;
    }));
    EXPECT_EQ(r.f_res, 4.0f * static_cast<float>(c.peak_bin));
    EXPECT_EQ(r.f_anti, 80.0f);
    EXPECT_NEAR(r.j_total, kJ, 0.2 * kJ);
    if (c.refused) {
      EXPECT_EQ(quality, 0.0f);
      EXPECT_EQ(info, drv::kTuneInfoTwoMassResonance);
      EXPECT_EQ(r.j1, 0.0f);
    } else {
      EXPECT_NE(info, drv::kTuneInfoTwoMassResonance);
    }
  }
}

}  // namespace
