// Complex arithmetic and the real forward FFT: the edge cases of the
// scaling, agreement with a direct DFT for every length up to 64 and for the
// longest recordings, and the transform without memory.
#include "drive/ident/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/ident/complexf.h"
#include "reference.h"

namespace {

using drv::ComplexF;
using drv::Matrix;
using drvtest::BackgroundCalc;
using V = std::vector<float>;

constexpr float kUntouched = 99.0f;  // spectrum columns the transform must not write

TEST(ComplexF, ArithmeticAndTheGuardedDivision) {
  const ComplexF a = drv::Complex(1.0f, 2.0f), b = drv::Complex(3.0f, -1.0f);
  const ComplexF sum = drv::Cadd(a, b), diff = drv::Csub(a, b), prod = drv::Cmul(a, b), scaled = drv::RCmul(2.0f, a);
  EXPECT_EQ(sum.re, 4.0f);
  EXPECT_EQ(sum.im, 1.0f);
  EXPECT_EQ(diff.re, -2.0f);
  EXPECT_EQ(diff.im, 3.0f);
  EXPECT_EQ(prod.re, 5.0f);
  EXPECT_EQ(prod.im, 5.0f);
  EXPECT_EQ(scaled.re, 2.0f);
  EXPECT_EQ(scaled.im, 4.0f);
  const ComplexF q = drv::Cdiv(prod, b);
  EXPECT_FLOAT_EQ(q.re, 1.0f);
  EXPECT_FLOAT_EQ(q.im, 2.0f);
  EXPECT_EQ(drv::Cabs({3.0f, 4.0f}), 5.0f);
  // Division by zero stays finite; a tiny divisor counts as |b|² = 2^-23.
  const ComplexF by_zero = drv::Cdiv({1.0f, 0.0f}, {0.0f, 0.0f});
  EXPECT_EQ(by_zero.re, 0.0f);
  EXPECT_EQ(by_zero.im, 0.0f);
  const ComplexF by_tiny = drv::Cdiv({1.0f, 0.0f}, {0.0001f, 0.0f});
  EXPECT_EQ(by_tiny.re, 0.0001f / 1.1920929e-7f);
  EXPECT_NEAR(by_tiny.re, 838.9f, 0.1f);
}

class Fft : public BackgroundCalc {
 public:
  // The spectra (n / 2 + 2 columns, the last as a guard) of x.
  struct Spectra {
    int32_t result;
    V a, b;
  };
  static Spectra transform(const V& x) {
    const int32_t n = static_cast<int32_t>(x.size());
    Matrix in = make(1, n, x);
    Matrix a = drv::_matrix(1, n / 2 + 2);
    Matrix b = drv::_matrix(1, n / 2 + 2);
    for (int32_t k = 0; k < a.cols; ++k) a.row[0][k] = b.row[0][k] = kUntouched;
    Spectra s{drv::fft(&in, &a, &b), values(a), values(b)};
    drv::mfree(&b);
    drv::mfree(&a);
    drv::mfree(&in);
    return s;
  }

 protected:
  using BackgroundCalc::run;
};

struct Edge {
  const char* name;
  V x;
  V a, b;  // expected, kUntouched where nothing may be written
  float tolerance;
};

class FftEdges : public Fft, public ::testing::WithParamInterface<Edge> {};

TEST_P(FftEdges, OfTable) {
  const Edge& c = GetParam();
  Spectra s{};
  ASSERT_TRUE(run([&] { s = transform(c.x); }));
  EXPECT_EQ(s.result, 0);
  ASSERT_EQ(s.a.size(), c.a.size());
  for (size_t k = 0; k < c.a.size(); ++k) {
    EXPECT_NEAR(s.a[k], c.a[k], c.tolerance) << "a " << k;
    EXPECT_NEAR(s.b[k], c.b[k], c.tolerance) << "b " << k;
  }
}

const float U = kUntouched;
const float kS = std::sin(2.0f * static_cast<float>(M_PI) / 8.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, FftEdges,
    ::testing::Values(
        Edge{"OneSample", {0.75f}, {0.75f, U}, {0.0f, U}, 0.0f},
        Edge{"Constant", {1, 1, 1, 1}, {1, 0, 0, U}, {0, 0, U, U}, 0.0f},
        // The term at half the sampling frequency is scaled by 2/n.
        Edge{"Alternating", {1, -1, 1, -1}, {0, 0, 2, U}, {0, 0, U, U}, 0.0f},
        // A sine: b carries its amplitude with the sign of Im X(k).
        Edge{"Sine", {0, kS, 1, kS, 0, -kS, -1, -kS}, {0, 0, 0, 0, 0, U}, {0, -1, 0, 0, U, U}, 1e-6f},
        Edge{"CosineOfSix", {1, 0.5f, -0.5f, -1, -0.5f, 0.5f}, {0, 1, 0, 0, U}, {0, 0, 0, U, U}, 1e-6f},
        Edge{"OffsetOfSeven", {2, 2, 2, 2, 2, 2, 2}, {2, 0, 0, 0, U}, {0, 0, 0, 0, U}, 1e-6f}),
    [](const auto& p) { return std::string(p.param.name); });

size_t largest_prime_factor(size_t n) {
  size_t p = 1;
  for (size_t f = 2; f * f <= n; ++f)
    for (; n % f == 0; n /= f) p = f;
  return n > 1 ? n : p;
}

// The scaled spectra a transform must give, from a direct DFT in double,
// within the rounding of sums of n terms in single precision, which the
// general odd pass raises with its radix.
void expect_dft(const V& x, const Fft::Spectra& s) {
  const size_t n = x.size();
  const std::vector<double> xd(x.begin(), x.end());
  const std::vector<reftest::Cplx> X = reftest::dft(xd);
  const size_t h = n % 2 == 0 ? n / 2 : (n + 1) / 2;
  double magnitude = 0.0;
  for (float v : x) magnitude += std::fabs(v);
  const double tolerance =
      1.1920929e-7 * static_cast<double>(8 + largest_prime_factor(n)) * 2.0 * magnitude / static_cast<double>(n);
  EXPECT_NEAR(s.a[0], X[0].real() / static_cast<double>(n), tolerance) << "n " << n;
  EXPECT_EQ(s.b[0], 0.0f);
  for (size_t k = 1; k < h; ++k) {
    EXPECT_NEAR(s.a[k], 2.0 * X[k].real() / static_cast<double>(n), tolerance) << "n " << n << " k " << k;
    EXPECT_NEAR(s.b[k], 2.0 * X[k].imag() / static_cast<double>(n), tolerance) << "n " << n << " k " << k;
  }
  if (n % 2 == 0 && n > 1) {
    EXPECT_NEAR(s.a[h], 2.0 * X[h].real() / static_cast<double>(n), tolerance) << "n " << n;
    EXPECT_EQ(s.b[h], kUntouched);
  }
  EXPECT_EQ(s.a[n / 2 + 1], kUntouched);
}

V random_samples(size_t n, std::mt19937* rng) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  V x(n);
  for (float& v : x) v = d(*rng);
  return x;
}

TEST_F(Fft, AgreesWithADirectDftForEveryLengthUpTo64) {
  std::mt19937 rng(29);
  std::vector<V> inputs;
  std::vector<Spectra> outputs;
  for (size_t n = 1; n <= 64; ++n) inputs.push_back(random_samples(n, &rng));
  ASSERT_TRUE(run([&] {
    for (const V& x : inputs) outputs.push_back(transform(x));
  }));
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(outputs[i].result, 0);
    expect_dft(inputs[i], outputs[i]);
  }
}

// On a drive of one axis, whose heap segments are the smallest (smaller
// than the whole work area of the longest transform the drive makes, the
// isq-ripple recording of 4096 samples).
TEST_F(Fft, AgreesWithADirectDftForTheLongestRecordingsOnTheSmallestHeap) {
  std::mt19937 rng(31);
  std::vector<V> inputs;
  std::vector<Spectra> outputs;
  for (size_t n : {1000u, 1024u, 4095u, 4096u}) inputs.push_back(random_samples(n, &rng));
  ASSERT_TRUE(run([&] {
    for (const V& x : inputs) outputs.push_back(transform(x));
  }));
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(outputs[i].result, 0);
    expect_dft(inputs[i], outputs[i]);
  }
}

TEST_F(Fft, WithoutItsWorkAreaTheSpectraStayUntouched) {
  std::vector<FailedRun> runs;
  V a, b;
  uint32_t bytes_change = 1;
  ASSERT_TRUE(run([&] {
    Matrix in = make({{1, 2, 3, 4, 5, 6}});
    Matrix sa = drv::_matrix(1, 4);
    Matrix sb = drv::_matrix(1, 4);
    for (int32_t k = 0; k < 4; ++k) sa.row[0][k] = sb.row[0][k] = kUntouched;
    const uint32_t bytes = axis->matrix_bytes;
    runs = with_each_allocation_failing([&] {
      for (int32_t k = 0; k < 4; ++k) sa.row[0][k] = sb.row[0][k] = kUntouched;
      return drv::fft(&in, &sa, &sb);
    });
    a = values(sa);
    b = values(sb);
    bytes_change = axis->matrix_bytes - bytes;  // the work area is not counted
    drv::mfree(&sb);
    drv::mfree(&sa);
    drv::mfree(&in);
  }));
  EXPECT_EQ(runs.size(), 3u);  // samples, scratch, twiddle factors
  expect_clean_failures(runs, 1);
  EXPECT_EQ(a, V(4, kUntouched));
  EXPECT_EQ(b, V(4, kUntouched));
  EXPECT_EQ(bytes_change, 0u);
}

}  // namespace
