// Discretisation, Riccati gain and pole placement: their edge cases, the
// discretisation against the matrix exponential, the Riccati gain against a
// double-precision solution and the residual of the discrete algebraic
// Riccati equation, the placed poles against the characteristic polynomial
// of the closed loop, and their refusals and failures.
#include "drive/ident/ctrl_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "background_calc.h"
#include "reference.h"

namespace {

using drv::Matrix;
using drvtest::BackgroundCalc;
using reftest::Cplx;
using reftest::Mat;
using V = std::vector<float>;

constexpr float kUnwritten = 99.0f;

using CtrlDesign = BackgroundCalc;

// Matrices made from double values (as f32), and freed together.
struct Made {
  std::vector<Matrix> m;
  Matrix add(const Mat& v) {
    m.push_back(drv::_matrix(static_cast<int32_t>(v.size()), static_cast<int32_t>(reftest::cols_of(v))));
    reftest::fill(m.back(), v);
    return m.back();
  }
  // An output filled with kUnwritten.
  Matrix out(size_t rows, size_t cols) { return add(Mat(rows, std::vector<double>(cols, kUnwritten))); }
  ~Made() {
    for (auto it = m.rbegin(); it != m.rend(); ++it) drv::mfree(&*it);
  }
};

// ---- discretisation ----

struct Discretised {
  int32_t result;
  Mat ad, bd;
};

Discretised discretize(const Mat& a, const Mat& b, float t) {
  Made m;
  const Matrix ad = m.out(a.size(), a.size()), bd = m.out(b.size(), reftest::cols_of(b));
  const int32_t result = drv::discretize_system(ad, bd, m.add(a), m.add(b), t);
  return {result, reftest::from(ad), reftest::from(bd)};
}

TEST_F(CtrlDesign, DiscretisationEdgeCases) {
  std::mt19937 rng(41);
  std::vector<Mat> bs;
  for (size_t n = 1; n <= 3; ++n) bs.push_back(reftest::to_f32(reftest::random(n, 2, &rng)));
  std::vector<Discretised> zero_a;
  Discretised scalar{}, zero_t{}, negative_t{};
  ASSERT_TRUE(run([&] {
    for (size_t n = 1; n <= 3; ++n) zero_a.push_back(discretize(reftest::zeros(n, n), bs[n - 1], 0.25f));
    scalar = discretize({{-1.0}}, {{1.0}}, 0.001f);
    zero_t = discretize({{-1.0, 0.5}, {0.0, -2.0}}, {{1.0}, {1.0}}, 0.0f);
    negative_t = discretize({{-1.0}}, {{1.0}}, -0.001f);
  }));
  for (size_t n = 1; n <= 3; ++n) {
    // a = 0: exactly I and t b.
    EXPECT_EQ(zero_a[n - 1].result, drv::kDiscretizeDone);
    EXPECT_EQ(zero_a[n - 1].ad, reftest::eye(n));
    EXPECT_EQ(zero_a[n - 1].bd, reftest::to_f32(reftest::add(reftest::zeros(n, 2), bs[n - 1], 0.25)));
  }
  EXPECT_EQ(scalar.result, drv::kDiscretizeDone);
  // To single precision: within two units of the last place.
  EXPECT_NEAR(scalar.ad[0][0], std::exp(-0.001), 1.2e-7);
  EXPECT_NEAR(scalar.bd[0][0], 1.0 - std::exp(-0.001), 1e-10);
  // No step: the series at 0, squared once.
  EXPECT_EQ(zero_t.result, drv::kDiscretizeDone);
  EXPECT_EQ(zero_t.ad, reftest::eye(2));
  EXPECT_EQ(zero_t.bd, reftest::zeros(2, 1));
  // A negative step: the series at t / 2, squared once.
  EXPECT_EQ(negative_t.result, drv::kDiscretizeDone);
  EXPECT_NEAR(negative_t.ad[0][0], std::exp(0.001), 2.4e-7);
  EXPECT_NEAR(negative_t.bd[0][0], 1.0 - std::exp(0.001), 1e-10);
}

// The two-mass model of the dynamic-system block (twist, speed 1, speed 2)
// from stiffness c, damping d, inertias j1, j2 and frictions f1, f2.
Mat two_mass(double c, double d, double j1, double j2, double f1, double f2) {
  return {{0, -1, 1}, {c / j1, -(d + f1) / j1, d / j1}, {-c / j2, d / j2, -(d + f2) / j2}};
}

TEST_F(CtrlDesign, DiscretisationAgreesWithTheMatrixExponential) {
  std::mt19937 rng(43);
  struct Case {
    Mat a, b;
    float t;
    double tolerance;  // relative to the largest element
    Discretised d;
  };
  std::vector<Case> cases;
  // Random systems of the orders of the dynamic-system block, stable and not,
  // over sample steps from a drive cycle to a second.
  for (size_t n = 1; n <= 5; ++n)
    for (float t : {0.0004f, 0.001f, 0.1f, 1.0f})
      cases.push_back({reftest::to_f32(reftest::random(n, n, &rng, -2.0, 2.0)),
                       reftest::to_f32(reftest::random(n, 2, &rng)), t, 3e-6, {}});
  // Two-mass models at the drive cycle: elements over six decades, and the
  // stiff ones take all ten squarings.
  cases.push_back(
      {reftest::to_f32(two_mass(2000.0, 0.5, 0.002, 0.004, 0.01, 0.02)), {{0}, {0}, {250}}, 0.001f, 3e-5, {}});
  cases.push_back({reftest::to_f32(two_mass(50.0, 0.01, 0.0005, 0.0002, 0.0, 0.001)), {{0, 0}, {0, -2000}, {5000, 0}},
                   0.0004f, 3e-5, {}});
  ASSERT_TRUE(run([&] {
    for (Case& c : cases) c.d = discretize(c.a, c.b, c.t);
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.a.size()) + " t " + std::to_string(c.t));
    Mat ad, bd;
    reftest::zoh(c.a, c.b, c.t, &ad, &bd);
    EXPECT_EQ(c.d.result, drv::kDiscretizeDone);
    EXPECT_LE(reftest::max_diff(c.d.ad, ad), c.tolerance * (1.0 + reftest::max_abs(ad)));
    EXPECT_LE(reftest::max_diff(c.d.bd, bd), c.tolerance * (1.0 + reftest::max_abs(bd)));
  }
}

// ---- Riccati gain ----

// What a design routine gave: its result, status word, the gain, and the
// memory requests it made.
struct Gain {
  int32_t result;
  drv::MathStatus status;
  Mat k;
  uint32_t allocations;
};

using DesignFct = int32_t (*)(Matrix k, Matrix m1, Matrix m2, Matrix m3, Matrix m4, drv::MathStatus* status);

// The gain of `design` on four inputs, into a k_rows x k_cols output.
Gain design_of(BackgroundCalc* calc, DesignFct design, const Mat& m1, const Mat& m2, const Mat& m3, const Mat& m4,
               size_t k_rows, size_t k_cols) {
  Made m;
  const Matrix k = m.out(k_rows, k_cols);
  const Matrix a = m.add(m1), b = m.add(m2), c = m.add(m3), d = m.add(m4);
  Gain g{0, 0, {}, 0};
  const uint32_t before = calc->allocations();
  g.result = design(k, a, b, c, d, &g.status);
  g.allocations = calc->allocations() - before;
  g.k = reftest::from(k);
  return g;
}

Gain riccati_of(BackgroundCalc* calc, const Mat& a, const Mat& c, const Mat& q, const Mat& r, size_t k_rows,
                size_t k_cols) {
  return design_of(calc, &drv::riccati, a, c, q, r, k_rows, k_cols);
}

TEST_F(CtrlDesign, RiccatiEdgeCases) {
  Gain scalar{}, tiny_r{}, singular{}, unsettled{};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(run([&] {
    scalar = riccati_of(this, {{0.5}}, {{1}}, {{1}}, {{1}}, 1, 1);
    tiny_r = riccati_of(this, {{0.5}}, {{1}}, {{1}}, {{1e-8}}, 1, 1);
    singular = riccati_of(this, {{0.5, 0}, {0, 0.2}}, {{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}, {{1, 1}, {1, 1}}, 2, 2);
    // A gain that never settles: after 100 steps the last one is kept.
    unsettled = riccati_of(this, {{0.5}}, {{1}}, {{nan}}, {{1}}, 1, 1);
  }));
  // P = 0.25 P - 0.25 P² / (P + 1) + 1, k = 0.5 P / (P + 1).
  const double p = (0.25 + std::sqrt(0.0625 + 4.0)) / 2.0;
  EXPECT_EQ(scalar.result, 1);
  EXPECT_NEAR(scalar.k[0][0], 0.5 * p / (p + 1.0), 1e-7);
  EXPECT_EQ(tiny_r.result, 0);
  EXPECT_EQ(tiny_r.k[0][0], kUnwritten);
  EXPECT_EQ(tiny_r.allocations, 1u);  // only the working block
  EXPECT_EQ(singular.result, 0);
  EXPECT_EQ(singular.status, drv::kMathSingular);
  EXPECT_EQ(singular.k, (Mat{{kUnwritten, kUnwritten}, {kUnwritten, kUnwritten}}));
  EXPECT_EQ(unsettled.result, 0);
  EXPECT_NE(unsettled.k[0][0], kUnwritten);
  EXPECT_EQ(unsettled.status, 0u);
}

struct Refusal {
  const char* name;
  Mat a, c, q, r;
  size_t k_rows, k_cols;
};

class RiccatiRefusals : public BackgroundCalc, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RiccatiRefusals, BeforeTakingMemory) {
  const Refusal& c = GetParam();
  Gain g{};
  ASSERT_TRUE(run([&] { g = riccati_of(this, c.a, c.c, c.q, c.r, c.k_rows, c.k_cols); }));
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.allocations, 0u);
  EXPECT_EQ(g.k, Mat(c.k_rows, std::vector<double>(c.k_cols, kUnwritten)));
}

const Mat kA2 = {{0.5, 0.1}, {0, 0.2}};
const Mat kC2 = {{1, 0}};
const Mat kQ2 = {{1, 0}, {0, 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RiccatiRefusals,
    ::testing::Values(Refusal{"ANotSquare", {{0.5, 0.1}}, kC2, kQ2, {{1}}, 2, 1},
                      Refusal{"QNotSquare", kA2, kC2, {{1, 0}}, {{1}}, 2, 1},
                      Refusal{"CColumns", kA2, {{1, 0, 0}}, kQ2, {{1}}, 2, 1},
                      Refusal{"KRows", kA2, kC2, kQ2, {{1}}, 3, 1},
                      Refusal{"RNotSquare", kA2, kC2, kQ2, {{1, 0}}, 2, 1},
                      Refusal{"RRows", kA2, kC2, kQ2, {{1, 0}, {0, 1}}, 2, 2},
                      Refusal{"KColumns", kA2, kC2, kQ2, {{1}}, 2, 2}),
    [](const auto& p) { return std::string(p.param.name); });

// The double-precision solution of the filter Riccati equation by its
// difference equation from q.
Mat dare_solution(const Mat& a, const Mat& c, const Mat& q, const Mat& r) {
  Mat p = q;
  for (int i = 0; i < 200000; ++i) {
    const Mat pct = reftest::mul(p, reftest::transpose(c));
    const Mat s = reftest::add(reftest::mul(c, pct), r);
    const Mat apct = reftest::mul(a, pct);
    const Mat next = reftest::add(
        reftest::add(reftest::mul(reftest::mul(a, p), reftest::transpose(a)), q),
        reftest::mul(reftest::mul(apct, reftest::inverse(s)), reftest::transpose(apct)), -1.0);
    const double change = reftest::max_diff(next, p);
    p = next;
    if (change <= 1e-15 * reftest::max_abs(p)) break;
  }
  return p;
}

// k = a P cᵀ (c P cᵀ + r)⁻¹.
Mat gain_of(const Mat& a, const Mat& c, const Mat& r, const Mat& p) {
  const Mat pct = reftest::mul(p, reftest::transpose(c));
  return reftest::mul(reftest::mul(a, pct), reftest::inverse(reftest::add(reftest::mul(c, pct), r)));
}

// The covariance P that a gain k gives: P = (a - k c) P (a - k c)ᵀ + q + k r kᵀ.
Mat covariance_of(const Mat& a, const Mat& c, const Mat& q, const Mat& r, const Mat& k) {
  const Mat f = reftest::add(a, reftest::mul(k, c), -1.0);
  const Mat w = reftest::add(q, reftest::mul(reftest::mul(k, r), reftest::transpose(k)));
  Mat p = w;
  for (int i = 0; i < 200000; ++i) {
    const Mat next = reftest::add(reftest::mul(reftest::mul(f, p), reftest::transpose(f)), w);
    const double change = reftest::max_diff(next, p);
    p = next;
    if (change <= 1e-15 * reftest::max_abs(p)) break;
  }
  return p;
}

// A symmetric positive definite m x m matrix.
Mat positive_definite(size_t m, std::mt19937* rng, double floor) {
  const Mat l = reftest::random(m, m, rng);
  return reftest::to_f32(reftest::add(reftest::mul(l, reftest::transpose(l)), reftest::eye(m), floor));
}

TEST_F(CtrlDesign, RiccatiGainSolvesTheRiccatiEquation) {
  std::mt19937 rng(47);
  struct Case {
    Mat a, c, q, r;
    Gain g;
  };
  std::vector<Case> cases;
  // The observers of the dynamic-system block (one measured output, up to
  // five states with the disturbance state) and two outputs.
  for (size_t n = 1; n <= 5; ++n) {
    for (size_t m = 1; m <= 2; ++m) {
      Mat a = reftest::random(n, n, &rng, -0.6, 0.6);
      a[0][0] += 0.5;  // one slow (or unstable) mode
      cases.push_back({reftest::to_f32(a), reftest::to_f32(reftest::random(m, n, &rng)),
                       positive_definite(n, &rng, 0.1), positive_definite(m, &rng, 0.5), {}});
    }
  }
  ASSERT_TRUE(run([&] {
    for (Case& c : cases) c.g = riccati_of(this, c.a, c.c, c.q, c.r, c.a.size(), c.r.size());
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.a.size()) + " m " + std::to_string(c.r.size()));
    ASSERT_EQ(c.g.result, 1);
    EXPECT_EQ(c.g.status, 0u);
    const Mat p = dare_solution(c.a, c.c, c.q, c.r);
    const Mat k_ref = gain_of(c.a, c.c, c.r, p);
    EXPECT_LE(reftest::max_diff(c.g.k, k_ref), 2e-5 * (1.0 + reftest::max_abs(k_ref)));
    // The residual of the equation at the covariance the gain gives.
    const Mat pk = covariance_of(c.a, c.c, c.q, c.r, c.g.k);
    const Mat pct = reftest::mul(pk, reftest::transpose(c.c));
    const Mat apct = reftest::mul(c.a, pct);
    const Mat residual = reftest::add(
        reftest::add(reftest::add(reftest::mul(reftest::mul(c.a, pk), reftest::transpose(c.a)), c.q), pk, -1.0),
        reftest::mul(reftest::mul(apct, reftest::inverse(reftest::add(reftest::mul(c.c, pct), c.r))),
                     reftest::transpose(apct)),
        -1.0);
    EXPECT_LE(reftest::max_abs(residual), 1e-6 * reftest::max_abs(pk));
  }
}

// ---- pole placement ----

Gain acker_of(BackgroundCalc* calc, const Mat& a, const Mat& b, const Mat& pre, const Mat& pim, size_t k_rows,
              size_t k_cols) {
  return design_of(calc, &drv::acker, a, b, pre, pim, k_rows, k_cols);
}

TEST_F(CtrlDesign, AckermannEdgeCases) {
  Gain feedback{}, observer{}, uncontrollable{}, refused{};
  const Mat a = {{0, 1}, {0, 0}};
  ASSERT_TRUE(run([&] {
    feedback = acker_of(this, a, {{0}, {1}}, {{-1, -2}}, {{0, 0}}, 1, 2);
    observer = acker_of(this, a, {{1, 0}}, {{-1, -2}}, {{0, 0}}, 2, 1);
    uncontrollable = acker_of(this, a, {{1}, {0}}, {{-1, -2}}, {{0, 0}}, 1, 2);
    refused = acker_of(this, a, {{0}, {1}}, {{-1}}, {{0}}, 1, 2);
  }));
  EXPECT_EQ(feedback.result, 1);
  EXPECT_EQ(feedback.k, (Mat{{2, 3}}));
  // a - k c with c = (1, 0) has s² + k1 s + k2.
  EXPECT_EQ(observer.result, 1);
  EXPECT_EQ(observer.k, (Mat{{3}, {2}}));
  EXPECT_EQ(uncontrollable.result, 0);
  EXPECT_EQ(uncontrollable.status, 0u);
  EXPECT_EQ(uncontrollable.k, (Mat{{kUnwritten, kUnwritten}}));
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.allocations, 0u);
}

TEST_F(CtrlDesign, AckermannPlacesThePoles) {
  std::mt19937 rng(53);
  struct Case {
    Mat a, b;
    std::vector<Cplx> poles;
    bool observer;
    Gain p;
  };
  std::vector<Case> cases;
  std::uniform_real_distribution<double> radius(0.2, 0.9), angle(0.1, 1.2);
  for (size_t n = 1; n <= 5; ++n) {
    for (bool observer : {false, true}) {
      // Discrete poles inside the unit circle, complex ones in pairs.
      std::vector<Cplx> poles;
      while (poles.size() < n) {
        if (poles.size() + 2 <= n && poles.size() % 3 == 0) {
          const Cplx z = std::polar(radius(rng), angle(rng));
          poles.insert(poles.end(), {z, std::conj(z)});
        } else {
          poles.emplace_back(radius(rng) * (poles.size() % 2 == 0 ? 1.0 : -1.0), 0.0);
        }
      }
      const Mat b = observer ? reftest::random(1, n, &rng) : reftest::random(n, 1, &rng);
      cases.push_back({reftest::to_f32(reftest::random(n, n, &rng)), reftest::to_f32(b), poles, observer, {}});
    }
  }
  ASSERT_TRUE(run([&] {
    for (Case& c : cases) {
      Mat pre(1), pim(1);
      for (const Cplx& z : c.poles) {
        pre[0].push_back(z.real());
        pim[0].push_back(z.imag());
      }
      const size_t n = c.a.size();
      c.p = acker_of(this, c.a, c.b, pre, pim, c.observer ? n : 1, c.observer ? 1 : n);
    }
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.a.size()) + (c.observer ? " observer" : " feedback"));
    ASSERT_EQ(c.p.result, 1);
    EXPECT_EQ(c.p.status, 0u);
    const Mat closed = reftest::add(c.a, c.observer ? reftest::mul(c.p.k, c.b) : reftest::mul(c.b, c.p.k), -1.0);
    const std::vector<double> got = reftest::charpoly(closed), wanted = reftest::poly_from_roots(c.poles);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], wanted[i], 2e-4) << "coefficient " << i;
  }
}

class AckermannRefusals : public BackgroundCalc, public ::testing::WithParamInterface<Refusal> {};

// Here a, c, q and r stand for a, b, the real and the imaginary parts.
TEST_P(AckermannRefusals, BeforeTakingMemory) {
  const Refusal& c = GetParam();
  Gain p{};
  ASSERT_TRUE(run([&] { p = acker_of(this, c.a, c.c, c.q, c.r, c.k_rows, c.k_cols); }));
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AckermannRefusals,
                         ::testing::Values(Refusal{"ANotSquare", {{0, 1}}, {{1}}, {{-1, -2}}, {{0, 0}}, 1, 2},
                                           Refusal{"TooFewPoles", kA2, {{0}, {1}}, {{-1}}, {{0}}, 1, 2},
                                           Refusal{"ImaginaryParts", kA2, {{0}, {1}}, {{-1, -2}}, {{0}}, 1, 2},
                                           Refusal{"BNeitherRowNorColumn", kA2, {{0, 1}, {1, 0}}, {{-1, -2}},
                                                   {{0, 0}}, 2, 2},
                                           Refusal{"KShape", kA2, {{0}, {1}}, {{-1, -2}}, {{0, 0}}, 2, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- without memory ----

struct FailCase {
  const char* name;
  // Makes the inputs and outputs, and gives the call of the routine.
  std::function<std::function<int32_t()>(Made& m)> prepare;
  int32_t failed;  // the routine's failure result
};

class ControlDesignWithoutMemory : public BackgroundCalc, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ControlDesignWithoutMemory, FailCleanly) {
  std::vector<FailedRun> runs;
  ASSERT_TRUE(run([&] {
    Made m;
    runs = with_each_allocation_failing(GetParam().prepare(m));
  }));
  expect_clean_failures(runs, GetParam().failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlDesignWithoutMemory,
    ::testing::Values(
        FailCase{"Discretisation",
                 [](Made& m) -> std::function<int32_t()> {
                   const Matrix ad = m.out(3, 3), bd = m.out(3, 1);
                   const Matrix a = m.add(two_mass(2000.0, 0.5, 0.002, 0.004, 0.01, 0.02)), b = m.add({{0}, {0}, {250}});
                   return [=] { return drv::discretize_system(ad, bd, a, b, 0.001f); };
                 },
                 drv::kDiscretizeNotDone},
        FailCase{"Riccati",
                 [](Made& m) -> std::function<int32_t()> {
                   const Matrix k = m.out(2, 2), a = m.add(kA2), c = m.add({{1, 0}, {0, 1}}), q = m.add(kQ2),
                                r = m.add({{2, 0.5}, {0.5, 1}});
                   return [=] {
                     drv::MathStatus status = 0;
                     return drv::riccati(k, a, c, q, r, &status);
                   };
                 },
                 0},
        FailCase{"Ackermann",
                 [](Made& m) -> std::function<int32_t()> {
                   const Matrix k = m.out(1, 2), a = m.add({{0, 1}, {0, 0}}), b = m.add({{0}, {1}}),
                                pre = m.add({{-1, -2}}), pim = m.add({{0, 0}});
                   return [=] {
                     drv::MathStatus status = 0;
                     return drv::acker(k, a, b, pre, pim, &status);
                   };
                 },
                 0}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
