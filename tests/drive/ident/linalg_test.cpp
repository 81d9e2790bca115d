// Inverse, QR, pseudo-inverse, Hessenberg form, eigenvalues and polynomial
// roots: their edge cases and status bits, their agreement with double-
// precision references on random well-conditioned matrices of the sizes the
// identification uses, and their failures without memory.
#include "drive/ident/linalg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "background_calc.h"
#include "reference.h"

namespace {

using drv::Matrix;
using drvtest::BackgroundCalc;
using reftest::Cplx;
using reftest::Mat;
using V = std::vector<float>;

constexpr drv::MathStatus kOtherBit = 0x1;  // a bit the caller had set before

using LinAlg = BackgroundCalc;

TEST_F(LinAlg, InverseEdgeCases) {
  V swapped, in_place, pivot_ok;
  int32_t singular = -1, below = -1;
  drv::MathStatus singular_status = kOtherBit, below_status = 0, good_status = kOtherBit;
  ASSERT_TRUE(run([&] {
    Matrix a = make({{0, 1}, {1, 0}});
    Matrix y = drv::_matrix(2, 2);
    EXPECT_EQ(drv::invM(y, a, &good_status), 1);
    swapped = values(y);
    Matrix b = make({{1, 2}, {2, 4}});
    singular = drv::invM(y, b, &singular_status);
    Matrix c = make({{2, 1}, {1, 1}});
    EXPECT_EQ(drv::invM(c, c, &good_status), 1);
    in_place = values(c);
    // A pivot of exactly 1e-15 is taken, one just below is not.
    Matrix p = make({{1e-15f}});
    EXPECT_EQ(drv::invM(p, p, &good_status), 1);
    pivot_ok = values(p);
    Matrix q = make({{std::nextafter(1e-15f, 0.0f)}});
    below = drv::invM(q, q, &below_status);
    drv::mfree(&q);
    drv::mfree(&p);
    drv::mfree(&c);
    drv::mfree(&b);
    drv::mfree(&y);
    drv::mfree(&a);
  }));
  EXPECT_EQ(swapped, (V{0, 1, 1, 0}));
  EXPECT_EQ(singular, 0);
  EXPECT_EQ(singular_status, kOtherBit | drv::kMathSingular);
  EXPECT_EQ(in_place, (V{1, -1, -1, 2}));
  EXPECT_EQ(pivot_ok, V{1.0f / 1e-15f});
  EXPECT_EQ(below, 0);
  EXPECT_EQ(below_status, drv::kMathSingular);
  EXPECT_EQ(good_status, kOtherBit);
}

// Random well-conditioned matrices up to beyond the largest order the
// identification and control design invert.
TEST_F(LinAlg, InverseAgreesWithTheReference) {
  std::mt19937 rng(11);
  std::vector<std::pair<Mat, Mat>> results;  // input (as f32), inverse
  ASSERT_TRUE(run([&] {
    for (size_t n = 1; n <= 8; ++n) {
      for (int rep = 0; rep < 3; ++rep) {
        const Mat in = reftest::to_f32(reftest::well_conditioned(n, &rng));
        Matrix x = drv::_matrix(static_cast<int32_t>(n), static_cast<int32_t>(n));
        reftest::fill(x, in);
        drv::MathStatus status = 0;
        EXPECT_EQ(drv::invM(x, x, &status), 1);
        EXPECT_EQ(status, 0u);
        results.emplace_back(in, reftest::from(x));
        drv::mfree(&x);
      }
    }
  }));
  for (const auto& [in, out] : results) {
    const Mat expected = reftest::inverse(in);
    EXPECT_LE(reftest::max_diff(out, expected), 2e-6 * static_cast<double>(in.size()) * reftest::max_abs(expected))
        << "order " << in.size();
  }
}

// a = q r with r upper triangular, its diagonal of the opposite sign of the
// leading element of the column it reflects (the last column of a square
// matrix is not reflected).
void expect_qr_of(const Mat& a, const Mat& q, const Mat& r, double tolerance) {
  EXPECT_LE(reftest::max_diff(reftest::mul(q, r), a), tolerance * reftest::max_abs(a));
  const Mat qtq = reftest::mul(reftest::transpose(q), q);
  EXPECT_LE(reftest::max_diff(qtq, reftest::eye(qtq.size())), tolerance);
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_EQ(r[i][j], 0.0) << i << "," << j;
}

TEST_F(LinAlg, QrPathsAndFlags) {
  Mat tall_a, tall_q, tall_r, sq_a, sq_q, sq_r, last_r;
  int32_t zero_first = -1, wide = -1, last_zero = -1, equal_columns = -1;
  drv::MathStatus zero_status = 0, wide_status = 0, last_status = 0, tall_status = 0, equal_status = 0;
  ASSERT_TRUE(run([&] {
    // Tall: q = a r⁻¹.
    Matrix a = make({{1, 2}, {3, 4}, {5, 7}});
    Matrix q = drv::_matrix(3, 2);
    Matrix r = drv::_matrix(2, 2);
    EXPECT_EQ(drv::qrM(q, r, a, &tall_status), 1);
    tall_a = reftest::from(a), tall_q = reftest::from(q), tall_r = reftest::from(r);
    // Square: one reflection.
    Matrix s = make({{3, 1}, {4, 2}});
    Matrix sq = drv::_matrix(2, 2);
    EXPECT_EQ(drv::qrM(sq, r, s, &tall_status), 1);
    sq_a = reftest::from(s), sq_q = reftest::from(sq), sq_r = reftest::from(r);
    Matrix z = make({{0, 1}, {0, 2}});
    zero_first = drv::qrM(sq, r, z, &zero_status);
    Matrix l = make({{1, 0}, {2, 0}});
    last_zero = drv::qrM(sq, r, l, &last_status);
    last_r = reftest::from(r);
    Matrix w = make({{1, 2, 3}, {4, 5, 6}});
    Matrix wq = drv::_matrix(2, 3);
    Matrix wr = drv::_matrix(3, 3);
    wide = drv::qrM(wq, wr, w, &wide_status);
    // Equal columns: the second has nothing left below the diagonal.
    Matrix e = make({{1, 1}, {0, 0}, {0, 0}});
    equal_columns = drv::qrM(q, r, e, &equal_status);
    for (Matrix* m : {&e, &wr, &wq, &w, &l, &z, &sq, &s, &r, &q, &a}) drv::mfree(m);
  }));
  EXPECT_EQ(tall_status, 0u);
  expect_qr_of(tall_a, tall_q, tall_r, 1e-6);
  EXPECT_LT(tall_r[0][0], 0.0);  // the column leads with 1 > 0
  expect_qr_of(sq_a, sq_q, sq_r, 1e-6);
  EXPECT_LT(sq_r[0][0], 0.0);
  EXPECT_EQ(zero_first, 0);
  EXPECT_EQ(zero_status, drv::kMathNotConverged);
  EXPECT_EQ(last_zero, 1);
  EXPECT_EQ(last_status, 0u);
  EXPECT_EQ(last_r[1][1], 0.0);
  EXPECT_EQ(wide, 0);
  EXPECT_EQ(wide_status, drv::kMathNotConverged);
  EXPECT_EQ(equal_columns, 0);
  EXPECT_EQ(equal_status, drv::kMathNotConverged);
}

// The shapes the identification decomposes: square systems, and the tall
// regressors of the least-squares fits (samples x parameters).
const std::vector<std::pair<size_t, size_t>> kShapes = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 6},  {3, 2},
                                                        {8, 3}, {40, 4}, {200, 5}, {1022, 5}, {1023, 4}};

// A random matrix of full column rank: a tall one of independent columns,
// a square one well conditioned.
Mat random_full_rank(size_t m, size_t n, std::mt19937* rng) {
  Mat a = reftest::random(m, n, rng);
  for (size_t j = 0; j < n; ++j) a[j][j] += (a[j][j] >= 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>(n));
  return reftest::to_f32(a);
}

TEST_F(LinAlg, QrAndPseudoInverseAgreeWithTheReference) {
  std::mt19937 rng(5);
  struct Result {
    Mat a, q, r, p;
  };
  std::vector<Result> results;
  ASSERT_TRUE(run([&] {
    for (const auto& [m, n] : kShapes) {
      const Mat in = random_full_rank(m, n, &rng);
      const int32_t rows = static_cast<int32_t>(m), cols = static_cast<int32_t>(n);
      Matrix a = drv::_matrix(rows, cols);
      reftest::fill(a, in);
      Matrix q = drv::_matrix(rows, cols);
      Matrix r = drv::_matrix(cols, cols);
      Matrix p = drv::_matrix(cols, rows);
      drv::MathStatus status = 0;
      EXPECT_EQ(drv::qrM(q, r, a, &status), 1);
      EXPECT_EQ(drv::pinvM(p, a, &status), 1);
      EXPECT_EQ(status, 0u);
      results.push_back({in, reftest::from(q), reftest::from(r), reftest::from(p)});
      for (Matrix* x : {&p, &r, &q, &a}) drv::mfree(x);
    }
  }));
  for (const Result& res : results) {
    SCOPED_TRACE(std::to_string(res.a.size()) + " x " + std::to_string(res.a[0].size()));
    // Against Gram-Schmidt, with the signs of the diagonal taken over.
    Mat q_ref, r_ref;
    reftest::qr(res.a, &q_ref, &r_ref);
    const size_t m = res.a.size(), n = res.a[0].size();
    const double scale = reftest::max_abs(r_ref);
    for (size_t k = 0; k < n; ++k) {
      const double sign = res.r[k][k] < 0 ? -1.0 : 1.0;
      for (size_t j = k; j < n; ++j) EXPECT_NEAR(res.r[k][j], sign * r_ref[k][j], 4e-6 * scale) << k << "," << j;
      for (size_t i = 0; i < m; ++i) EXPECT_NEAR(res.q[i][k], sign * q_ref[i][k], 4e-6) << i << "," << k;
    }
    const Mat p_ref = reftest::pinv(res.a);
    EXPECT_LE(reftest::max_diff(res.p, p_ref), 4e-6 * reftest::max_abs(p_ref));
  }
}

TEST_F(LinAlg, HessenbergFormKeepsOnlyTheFirstSubdiagonal) {
  Mat in, out;
  ASSERT_TRUE(run([&] {
    std::mt19937 rng(3);
    in = reftest::to_f32(reftest::random(6, 6, &rng));
    Matrix a = drv::_matrix(6, 6);
    reftest::fill(a, in);
    Matrix h = drv::_matrix(6, 6);
    drv::hesformM(h, a);
    out = reftest::from(h);
    drv::mfree(&h);
    drv::mfree(&a);
  }));
  for (size_t i = 2; i < 6; ++i)
    for (size_t j = 0; j + 1 < i; ++j) EXPECT_EQ(out[i][j], 0.0);
  // A similarity transform: the characteristic polynomial stays.
  const std::vector<double> before = reftest::charpoly(in), after = reftest::charpoly(out);
  for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-4 * (1.0 + std::fabs(before[k])));
}

struct EigCase {
  const char* name;
  int32_t n;
  V a;            // n x n, upper Hessenberg
  int32_t result;
  drv::MathStatus status;
  V e;            // 2 x n
};

class Eigenvalues : public BackgroundCalc, public ::testing::WithParamInterface<EigCase> {};

TEST_P(Eigenvalues, OfTable) {
  const EigCase& c = GetParam();
  int32_t result = -1;
  drv::MathStatus status = 0;
  V e;
  ASSERT_TRUE(run([&] {
    Matrix a = make(c.n, c.n, c.a);
    Matrix out = drv::_matrix(2, c.n);
    drv::multMS(out, out, 0.0f);
    result = drv::eigM(out, a, &status);
    e = values(out);
    drv::mfree(&out);
    drv::mfree(&a);
  }));
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(status, c.status);
  ASSERT_EQ(e.size(), c.e.size());
  for (size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(e[i], c.e[i], 1e-6f) << i;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, Eigenvalues,
    ::testing::Values(
        // A complex pair: the lower column gets the negative imaginary part.
        EigCase{"RotationPair", 2, {0, -1, 1, 0}, 1, 0, {0, 0, -1, 1}},
        EigCase{"OneByOne", 1, {2.5f}, 1, 0, {2.5f, 0}},
        // Split off from the last column towards the first.
        EigCase{"TriangularInSplitOrder", 3, {1, 5, 6, 0, 2, 7, 0, 0, 3}, 1, 0, {1, 2, 3, 0, 0, 0}},
        EigCase{"RealPair", 2, {3, -2, 1, 0}, 1, 0, {2, 1, 0, 0}},
        EigCase{"BlockTermTooLarge", 2, {2.1e19f, 1e19f, 1e19f, -2.1e19f}, 0, drv::kMathNotConverged, {0, 0, 0, 0}},
        // A block that never splits: the eigenvalue found first is kept.
        EigCase{"NoConvergence", 4, {1, 2, 3, 4, 1, kNaN, 2, 5, 0, 1, 1, 6, 0, 0, 0, 7}, 0, drv::kMathNotConverged,
                {0, 0, 0, 7, 0, 0, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// Known eigenvalues or roots, and those computed (columns of a 2 x n output).
struct KnownValues {
  std::vector<Cplx> expected, computed;
  KnownValues(std::vector<Cplx> e, Matrix out) : expected(std::move(e)) {
    for (int32_t j = 0; j < out.cols; ++j) computed.emplace_back(out.row[0][j], out.row[1][j]);
  }
};

// Eigenvalues of random matrices with known eigenvalues: a = v d v⁻¹ with a
// block-diagonal d of real values and of 2 x 2 blocks of complex pairs.
TEST_F(LinAlg, EigenvaluesAgreeWithTheConstruction) {
  std::mt19937 rng(17);
  std::vector<KnownValues> results;
  ASSERT_TRUE(run([&] {
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (size_t n = 1; n <= 7; ++n) {
      for (int rep = 0; rep < 4; ++rep) {
        Mat d = reftest::zeros(n, n);
        std::vector<Cplx> expected;
        for (size_t i = 0; i < n; ++i) {
          const bool pair = i + 1 < n && (rep + static_cast<int>(i)) % 2 == 0;
          const double re = value(rng) + static_cast<double>(i), im = 0.5 + std::fabs(value(rng));
          if (pair) {
            d[i][i] = d[i + 1][i + 1] = re;
            d[i][i + 1] = im;
            d[i + 1][i] = -im;
            expected.insert(expected.end(), {Cplx(re, im), Cplx(re, -im)});
            ++i;
          } else {
            d[i][i] = re;
            expected.emplace_back(re, 0.0);
          }
        }
        Mat v = reftest::add(reftest::eye(n), reftest::random(n, n, &rng), 0.3);
        const Mat a = reftest::to_f32(reftest::mul(reftest::mul(v, d), reftest::inverse(v)));
        const int32_t k = static_cast<int32_t>(n);
        Matrix m = drv::_matrix(k, k);
        reftest::fill(m, a);
        Matrix h = drv::_matrix(k, k);
        Matrix e = drv::_matrix(2, k);
        drv::hesformM(h, m);
        drv::MathStatus status = 0;
        EXPECT_EQ(drv::eigM(e, h, &status), 1);
        EXPECT_EQ(status, 0u);
        results.emplace_back(expected, e);
        for (Matrix* x : {&e, &h, &m}) drv::mfree(x);
      }
    }
  }));
  for (const KnownValues& r : results) {
    double scale = 1.0;
    for (const Cplx& c : r.expected) scale = std::max(scale, std::abs(c));
    EXPECT_LE(reftest::max_match_distance(r.computed, r.expected), 2e-4 * scale) << "order " << r.expected.size();
  }
}

TEST_F(LinAlg, RootsNormaliseTheCallersPolynomial) {
  V roots, coefficients, untouched;
  int32_t zero_lead = -1;
  ASSERT_TRUE(run([&] {
    Matrix p = make({{2, -6, 4}});
    Matrix e = drv::_matrix(2, 2);
    drv::MathStatus status = 0;
    EXPECT_EQ(drv::rootsP(e, p, &status), 1);
    roots = values(e);
    coefficients = values(p);
    // A leading coefficient 0 has no companion matrix: refused, p unchanged.
    Matrix z = make({{0, 1, 2}});
    zero_lead = drv::rootsP(e, z, &status);
    untouched = values(z);
    EXPECT_EQ(status, 0u);
    for (Matrix* x : {&z, &e, &p}) drv::mfree(x);
  }));
  EXPECT_EQ(roots, (V{2, 1, 0, 0}));
  EXPECT_EQ(coefficients, (V{1, -3, 2}));
  EXPECT_EQ(zero_lead, 0);
  EXPECT_EQ(untouched, (V{0, 1, 2}));
}

// Polynomials of the orders the identification solves and above, built from
// chosen real and complex-conjugate roots.
TEST_F(LinAlg, RootsAgreeWithTheConstruction) {
  std::mt19937 rng(23);
  std::vector<KnownValues> results;
  ASSERT_TRUE(run([&] {
    // Separated roots (clustered ones are ill-conditioned in any precision).
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    for (size_t n = 1; n <= 6; ++n) {
      for (int rep = 0; rep < 4; ++rep) {
        std::vector<Cplx> roots;
        while (roots.size() < n) {
          const double re = -2.0 + 0.8 * static_cast<double>(roots.size()) + jitter(rng);
          if (roots.size() + 2 <= n && rep % 2 == 1) {
            const double im = 0.6 + jitter(rng);
            roots.insert(roots.end(), {Cplx(re, im), Cplx(re, -im)});
          } else {
            roots.emplace_back(re, 0.0);
          }
        }
        const std::vector<double> c = reftest::poly_from_roots(roots);
        const double lead = 0.5 + static_cast<double>(rep);
        const int32_t k = static_cast<int32_t>(n);
        Matrix p = drv::_matrix(1, k + 1);
        for (int32_t j = 0; j <= k; ++j) p.row[0][j] = static_cast<float>(lead * c[static_cast<size_t>(j)]);
        Matrix e = drv::_matrix(2, k);
        drv::MathStatus status = 0;
        EXPECT_EQ(drv::rootsP(e, p, &status), 1);
        EXPECT_EQ(status, 0u);
        results.emplace_back(roots, e);
        drv::mfree(&e);
        drv::mfree(&p);
      }
    }
  }));
  for (const KnownValues& r : results) EXPECT_LE(reftest::max_match_distance(r.computed, r.expected), 1e-3) << r.expected.size();
}

struct Shaped {
  int32_t rows, cols;
  V values;  // empty: an output
};

struct FailCase {
  const char* name;
  std::vector<Shaped> matrices;
  std::function<int32_t(const std::vector<Matrix>& m, drv::MathStatus* status)> routine;
};

class LinAlgWithoutMemory : public BackgroundCalc, public ::testing::WithParamInterface<FailCase> {};

// Each allocation that fails: result 0, one 1009, no status bit, nothing kept.
TEST_P(LinAlgWithoutMemory, FailCleanly) {
  std::vector<FailedRun> runs;
  drv::MathStatus status = 0;
  ASSERT_TRUE(run([&] {
    std::vector<Matrix> m;
    for (const Shaped& s : GetParam().matrices)
      m.push_back(s.values.empty() ? drv::_matrix(s.rows, s.cols) : make(s.rows, s.cols, s.values));
    runs = with_each_allocation_failing([&] { return GetParam().routine(m, &status); });
    for (auto it = m.rbegin(); it != m.rend(); ++it) drv::mfree(&*it);
  }));
  expect_clean_failures(runs, 0);
  EXPECT_EQ(status, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinAlgWithoutMemory,
    ::testing::Values(
        FailCase{"Inverse", {{2, 2, {2, 1, 1, 1}}, {2, 2, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::invM(m[1], m[0], s); }},
        FailCase{"QrTall", {{3, 2, {1, 2, 3, 4, 5, 7}}, {3, 2, {}}, {2, 2, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::qrM(m[1], m[2], m[0], s); }},
        FailCase{"QrSquare", {{3, 3, {3, 1, 0, 4, 2, 1, 0, 1, 5}}, {3, 3, {}}, {3, 3, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::qrM(m[1], m[2], m[0], s); }},
        FailCase{"PseudoInverse", {{3, 2, {1, 2, 3, 4, 5, 7}}, {2, 3, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::pinvM(m[1], m[0], s); }},
        FailCase{"Eigenvalues", {{2, 2, {0, -1, 1, 0}}, {2, 2, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::eigM(m[1], m[0], s); }},
        FailCase{"Roots", {{1, 3, {2, -6, 4}}, {2, 2, {}}},
                 [](const auto& m, drv::MathStatus* s) { return drv::rootsP(m[1], m[0], s); }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
