// The estimation routines as background calculations of a started drive,
// against independent double-precision references: least squares that
// recover known ARX systems, the mirroring of unstable roots, the direct
// filter and the state-space simulation against a direct convolution, the
// optimiser's least-squares minimum, its result classes and error bits,
// and the work matrices each routine frees, also when one cannot be had.
#include "drive/ident/estim.h"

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
#include "drive/ident/linalg.h"
#include "reference.h"

namespace {

using drv::Matrix;
using drvtest::BackgroundCalc;
using V = std::vector<float>;
using D = std::vector<double>;

// A deterministic input rich enough to excite every mode: a sum of three
// sines and a pseudo-random sign.
D excitation(size_t n) {
  D u(n);
  uint32_t state = 2463534242u;
  for (size_t k = 0; k < n; ++k) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double t = static_cast<double>(k);
    u[k] = std::sin(0.3 * t) + 0.5 * std::sin(1.7 * t) + 0.25 * std::cos(2.9 * t) + ((state & 1u) != 0 ? 0.5 : -0.5);
  }
  return u;
}

// y of B(z)/A(z) (b0 at delay d), in double precision.
D arx(const D& a, const D& b, size_t d, const D& u) {
  D y(u.size(), 0.0);
  for (size_t k = 0; k < u.size(); ++k) {
    double s = 0.0;
    for (size_t i = 0; i < b.size(); ++i)
      if (k >= d + i) s += b[i] * u[k - d - i];
    for (size_t i = 1; i < a.size(); ++i)
      if (k >= i) s -= a[i] * y[k - i];
    y[k] = s;
  }
  return y;
}

V to_f32(const D& d) { return V(d.begin(), d.end()); }

class Estim : public BackgroundCalc {
 protected:
  // Runs `calc` as a background calculation; `matrix_bytes` must be the
  // same after it as before.
  void calc(const std::function<void()>& body) {
    ASSERT_TRUE(run([&] {
      const uint32_t bytes = axis->matrix_bytes;
      body();
      EXPECT_EQ(axis->matrix_bytes, bytes);
    }));
  }
  static Matrix row(const V& v) { return make(1, static_cast<int32_t>(v.size()), v); }
};

// ---- pi_rls ----

struct ArxCase {
  const char* name;
  D a;  // 1, a1 .. a_na
  D b;  // b0 .. b_nb
};

TEST_F(Estim, LeastSquaresRecoverKnownArxSystems) {
  const ArxCase cases[] = {
      {"first order", {1.0, -0.9}, {0.5}},
      {"second order", {1.0, -1.5, 0.7}, {1.0, 0.5}},
      {"third order", {1.0, -1.2, 0.5, -0.1}, {0.3, -0.2, 0.1}},
  };
  const D u = excitation(300);
  for (const ArxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t na = static_cast<int32_t>(c.a.size()) - 1;
    const int32_t nb = static_cast<int32_t>(c.b.size()) - 1;
    const D y = arx(c.a, c.b, static_cast<size_t>(na - nb), u);
    V theta;
    int32_t result = 0;
    calc([&] {
      Matrix ym = row(to_f32(y));
      Matrix um = row(to_f32(u));
      Matrix t = drv::_matrix(1, nb + 1 + na);
      result = drv::pi_rls(t, ym, um, nb, na);
      theta = values(t);
      drv::mfree(&t);
      drv::mfree(&um);
      drv::mfree(&ym);
    });
    EXPECT_EQ(result, 1);
    D expected(c.b);
    expected.insert(expected.end(), c.a.begin() + 1, c.a.end());
    ASSERT_EQ(theta.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(theta[i], expected[i], 2e-4) << i;
  }
}

TEST_F(Estim, LeastSquaresRefuseSizesTheyCannotFitAndFailCleanWithoutMemory) {
  std::vector<FailedRun> runs;
  int32_t wrong_width = -1, no_denominator = -1, nb_above_na = -1;
  calc([&] {
    Matrix y = row(to_f32(excitation(20)));
    Matrix u = row(to_f32(excitation(20)));
    Matrix t = drv::_matrix(1, 3);
    wrong_width = drv::pi_rls(t, y, u, 1, 2);  // needs 4 columns
    no_denominator = drv::pi_rls(t, y, u, 2, 0);
    nb_above_na = drv::pi_rls(t, y, u, 1, 1);
    Matrix t2 = drv::_matrix(1, 2);
    runs = with_each_allocation_failing([&] { return drv::pi_rls(t2, y, u, 0, 1); });
    drv::mfree(&t2);
    drv::mfree(&t);
    drv::mfree(&u);
    drv::mfree(&y);
  });
  EXPECT_EQ(wrong_width, 0);
  EXPECT_EQ(no_denominator, 0);
  EXPECT_EQ(nb_above_na, 1);  // nb = na: d = 0, three columns
  expect_clean_failures(runs, 0);
}

// ---- pi_stab ----

TEST_F(Estim, StabilisationMirrorsOnlyTheRootsOutsideTheUnitCircle) {
  using C = std::complex<double>;
  struct Case {
    const char* name;
    std::vector<C> roots;
  };
  const Case cases[] = {
      {"inside", {0.2, 0.3}},
      {"on the circle", {1.0, -1.0}},
      {"complex inside", {std::polar(0.9, 0.7), std::polar(0.9, -0.7)}},
      {"one real outside", {2.0, 0.5}},
      {"complex outside", {std::polar(1.25, 0.5), std::polar(1.25, -0.5)}},
      {"mixed third order", {-1.6, std::polar(0.5, 1.0), std::polar(0.5, -1.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D given = reftest::poly_from_roots(c.roots);
    std::vector<C> inside;
    bool outside = false;
    for (const C& r : c.roots) {
      outside = outside || std::norm(r) > 1.0 + 1e-9;
      inside.push_back(std::norm(r) > 1.0 + 1e-9 ? r / std::norm(r) : r);
    }
    const D expected = reftest::poly_from_roots(inside);
    V a;
    int32_t result = 0;
    calc([&] {
      Matrix m = row(to_f32(given));
      result = drv::pi_stab(m);
      a = values(m);
      drv::mfree(&m);
    });
    EXPECT_EQ(result, 1);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (outside) {
        EXPECT_NEAR(a[i], expected[i], 1e-5) << i;
      } else {
        EXPECT_EQ(a[i], static_cast<float>(given[i])) << i;  // untouched
      }
    }
  }
  std::vector<FailedRun> runs;
  calc([&] {
    Matrix m = row({1.0f, -2.5f, 1.0f});
    runs = with_each_allocation_failing([&] { return drv::pi_stab(m); });
    drv::mfree(&m);
  });
  expect_clean_failures(runs, 0);
}

// ---- dfilter and pilti ----

TEST_F(Estim, TheFilterTheStateSpaceModelAndADirectConvolutionAgree) {
  struct Case {
    const char* name;
    D b;  // b0 first (z^0)
    D a;
  };
  const Case cases[] = {
      {"plain FIR", {0.5, 0.25, -0.125}, {1.0}},
      {"second order", {0.0, 0.5, 0.25}, {1.0, -0.9, 0.2}},
      {"resonant", {0.0, 0.1, 0.05}, {1.0, -1.8, 0.95}},
  };
  const D u = excitation(200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The impulse response, then the convolution sum.
    D impulse(u.size(), 0.0);
    impulse[0] = 1.0;
    const D h = arx(c.a, c.b, 0, impulse);
    D conv(u.size(), 0.0);
    for (size_t k = 0; k < u.size(); ++k)
      for (size_t i = 0; i <= k; ++i) conv[k] += h[i] * u[k - i];
    // The observable canonical form of (b1 z^-1 + b2 z^-2) / A(z) for the
    // cases without a direct term.
    const bool state_space = c.b[0] == 0.0;
    V filtered, simulated;
    calc([&] {
      Matrix y = drv::_matrix(1, static_cast<int32_t>(u.size()));
      Matrix um = row(to_f32(u));
      Matrix bm = row(to_f32(c.b));
      Matrix am = row(to_f32(c.a));
      drv::dfilter(y, bm, am, um);
      filtered = values(y);
      if (state_space) {
        Matrix f = make({{static_cast<float>(-c.a[1]), 1.0f}, {static_cast<float>(-c.a[2]), 0.0f}});
        Matrix bs = make({{static_cast<float>(c.b[1])}, {static_cast<float>(c.b[2])}});
        Matrix cs = make({{1.0f, 0.0f}});
        Matrix x0 = drv::_matrix(2, 1);
        drv::pilti(y, f, bs, cs, um, x0);
        simulated = values(y);
        for (Matrix* m : {&x0, &cs, &bs, &f}) drv::mfree(m);
      }
      for (Matrix* m : {&am, &bm, &um, &y}) drv::mfree(m);
    });
    for (size_t k = 0; k < u.size(); ++k) {
      ASSERT_NEAR(filtered[k], conv[k], 1e-4 * (1.0 + std::fabs(conv[k]))) << k;
      if (state_space) {
        ASSERT_NEAR(simulated[k], conv[k], 1e-4 * (1.0 + std::fabs(conv[k]))) << k;
      }
    }
  }
}

TEST_F(Estim, TheStateSpaceModelStartsFromItsInitialStateAndTakesAtMostSevenStates) {
  V free_response;
  V untouched;
  calc([&] {
    Matrix f = make({{0.5f}});
    Matrix b = make({{1.0f}});
    Matrix c = make({{2.0f}});
    Matrix x0 = make({{4.0f}});
    Matrix u = make({{0.0f, 0.0f, 0.0f, 1.0f}});
    Matrix y = drv::_matrix(1, 4);
    drv::pilti(y, f, b, c, u, x0);
    free_response = values(y);
    Matrix big = drv::_matrix(8, 8);
    Matrix b8 = drv::_matrix(8, 1);
    Matrix c8 = drv::_matrix(1, 8);
    Matrix x8 = drv::_matrix(8, 1);
    y.row[0][0] = 7.0f;
    drv::pilti(y, big, b8, c8, u, x8);
    untouched = values(y);
    for (Matrix* m : {&x8, &c8, &b8, &big, &y, &u, &x0, &c, &b, &f}) drv::mfree(m);
  });
  EXPECT_EQ(free_response, (V{8.0f, 4.0f, 2.0f, 1.0f}));
  EXPECT_EQ(untouched[0], 7.0f);
}

// ---- pi_optim and pi_lsearch ----

// What the costs below see and record.
struct CostState {
  std::vector<D> a;  // the linear least-squares problem: rows of A, and y
  D y;
  double offset = 0.0;   // added to every cost
  int calls = 0;
  int trials = 0;        // calls without the gradient
  int fail_at = 0;       // this call reports a failure (0: none)
  double g = 0.0;        // the fixed gradient of `flat`
  double h = 1.0;        // and its curvature
};
CostState g_cost;

bool failing() { return ++g_cost.calls == g_cost.fail_at; }

// Q = |y - A thetaᵀ|² + offset, with H = AᵀA and g = (Aᵀ r)ᵀ: the
// Gauss-Newton step is the least-squares solution.
void linear_ls(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  if (failing()) {
    *ok = 0;
    return;
  }
  if (flag == 0) ++g_cost.trials;
  const size_t n = static_cast<size_t>(theta.cols);
  D r(g_cost.y.size());
  double sum = 0.0;
  for (size_t k = 0; k < r.size(); ++k) {
    double p = 0.0;
    for (size_t j = 0; j < n; ++j) p += g_cost.a[k][j] * theta.row[0][j];
    r[k] = g_cost.y[k] - p;
    sum += r[k] * r[k];
  }
  *q = static_cast<float>(sum + g_cost.offset);
  if (flag == 1) {
    for (size_t i = 0; i < n; ++i) {
      double gi = 0.0;
      for (size_t k = 0; k < r.size(); ++k) gi += g_cost.a[k][i] * r[k];
      g.row[0][i] = static_cast<float>(gi);
      for (size_t j = 0; j < n; ++j) {
        double hij = 0.0;
        for (size_t k = 0; k < r.size(); ++k) hij += g_cost.a[k][i] * g_cost.a[k][j];
        h.row[i][j] = static_cast<float>(hij);
      }
    }
  }
  *ok = 1;
}

// A one-parameter cost theta² + offset whose gradient proposal is fixed
// (g, h), whatever theta is.
void flat(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  if (failing()) {
    *ok = 0;
    return;
  }
  if (flag == 0) ++g_cost.trials;
  const double t = theta.row[0][0];
  *q = static_cast<float>(t * t + g_cost.offset);
  if (flag == 1) {
    g.row[0][0] = static_cast<float>(g_cost.g);
    h.row[0][0] = static_cast<float>(g_cost.h);
  }
  *ok = 1;
}

// A proposal of one percent of the way: every line search succeeds, the
// relative decrease stays near 2 %.
void slow(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  ++g_cost.calls;
  const float t = theta.row[0][0];
  *q = t * t + 1.0f;
  if (flag == 1) {
    g.row[0][0] = -t;
    h.row[0][0] = 100.0f;
  }
  *ok = 1;
}

// The cost of `flat`, but no number for every trial.
void nan_trials(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  flat(q, h, g, theta, flag, ok);
  if (flag == 0) *q = std::numeric_limits<float>::quiet_NaN();
}

// Negative beyond theta 5, 9 below it.
void negative_far(float* q, Matrix, Matrix, Matrix theta, int32_t, int32_t* ok) {
  ++g_cost.trials;
  *q = theta.row[0][0] > 5.0f ? -1.0f : 9.0f;
  *ok = 1;
}

class Optim : public Estim {
 protected:
  void SetUp() override {
    Estim::SetUp();
    g_cost = CostState{};
    drv::pident_opti_eval = 99;
    axis->pident.error_bits = 0;
    axis->pident.opti_value = -1.0f;
  }
  struct Outcome {
    int32_t result;
    uint32_t eval;
    V theta;
    float opti_value;
    uint32_t error_bits;
  };
  Outcome optimise(drv::OptiCostFct cost, const V& start, int32_t n_samples, float tol, int32_t mode) {
    Outcome o{};
    calc([&] {
      Matrix theta = row(start);
      drv::fct_get_QgH = cost;
      o.result = drv::pi_optim(theta, n_samples, tol, mode);
      o.theta = values(theta);
      drv::mfree(&theta);
    });
    o.eval = drv::pident_opti_eval;
    o.opti_value = axis->pident.opti_value;
    o.error_bits = axis->pident.error_bits;
    return o;
  }
};

TEST_F(Optim, ReachesTheLeastSquaresMinimum) {
  // y = 2 - 0.5 t + 0.1 t² plus a residual that no parameters explain.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (int k = 0; k < 40; ++k) {
    const double t = 0.1 * k;
    g_cost.a.push_back({1.0, t, t * t});
    g_cost.y.push_back(2.0 - 0.5 * t + 0.1 * t * t + noise(rng));
  }
  const reftest::Mat a = g_cost.a;
  reftest::Mat y;
  for (double v : g_cost.y) y.push_back({v});
  const reftest::Mat best = reftest::mul(reftest::pinv(a), y);
  double best_cost = 0.0;
  for (size_t k = 0; k < g_cost.y.size(); ++k) {
    const double r = g_cost.y[k] - (best[0][0] + best[1][0] * a[k][1] + best[2][0] * a[k][2]);
    best_cost += r * r;
  }
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    g_cost.calls = 0;
    const Outcome o = optimise(&linear_ls, {0.0f, 0.0f, 0.0f}, 40, 0.01f, mode);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.eval, drv::kOptiConverged);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(o.theta[i], best[i][0], 1e-3) << i;
    EXPECT_NEAR(o.opti_value, best_cost, 1e-3 * best_cost);
    EXPECT_EQ(o.error_bits, 0u);
  }
}

TEST_F(Optim, ResultClasses) {
  // No lower cost in any direction: in mode 0 the decrease is 0, converged,
  // theta unchanged.
  g_cost.offset = 1.0;
  g_cost.g = 1000.0;
  Outcome o = optimise(&flat, {0.0f}, 10, 0.1f, 0);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.eval, drv::kOptiConverged);
  EXPECT_EQ(o.theta, V{0.0f});
  EXPECT_EQ(o.opti_value, 1.0f);
  EXPECT_EQ(g_cost.trials, 5 * 17);  // five directions, the first trial and 16 halvings each
  // In mode 1 the drive's axes are simulated: the same.
  ASSERT_EQ(axis->pctrl.simulation, 1);
  o = optimise(&flat, {0.0f}, 10, 0.1f, 1);
  EXPECT_EQ(o.eval, drv::kOptiConverged);
  // Without the simulation flag the step's significance s counts: it gave
  // up.
  axis->pctrl.simulation = 0;
  o = optimise(&flat, {0.0f}, 10, 0.1f, 1);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.eval, drv::kOptiGaveUp);
  EXPECT_EQ(o.theta, V{0.0f});
  // Too few samples for s: it is 0, and nothing is a number it should not be.
  o = optimise(&flat, {0.0f}, 2, 0.1f, 1);
  EXPECT_EQ(o.eval, drv::kOptiConverged);
  axis->pctrl.simulation = 1;
  // Slow progress, a decrease near 2 % per iteration, above 100 x tol: the
  // iteration limit.
  g_cost.calls = 0;
  o = optimise(&slow, {10.0f}, 10, 0.01f, 0);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.eval, drv::kOptiIterationLimit);
  EXPECT_EQ(g_cost.calls, 2 * drv::kOptiIterations);  // a gradient and an accepted trial each
  EXPECT_NEAR(o.theta[0], 10.0f * std::pow(0.99f, 40.0f), 1e-3f);
  EXPECT_TRUE(std::isfinite(o.opti_value));
}

TEST_F(Optim, AnExactFitConvergesWithoutNoNumbers) {
  for (int k = 0; k < 5; ++k) {
    g_cost.a.push_back({1.0, static_cast<double>(k)});
    g_cost.y.push_back(1.0 + 2.0 * k);
  }
  for (const int32_t mode : {0, 1}) {
    axis->pctrl.simulation = static_cast<uint8_t>(mode == 0 ? 1 : 0);
    const Outcome o = optimise(&linear_ls, {1.0f, 2.0f}, 5, 0.01f, mode);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.eval, drv::kOptiConverged);
    EXPECT_EQ(o.opti_value, 0.0f);
    EXPECT_EQ(o.theta, (V{1.0f, 2.0f}));
  }
  axis->pctrl.simulation = 1;
}

TEST_F(Optim, ANegativeTrialCostCountsAsTheLargest) {
  V theta;
  float q = 10.0f;
  int32_t give_up = -1;
  int32_t result = 0;
  calc([&] {
    Matrix t = row({0.0f});
    Matrix h = make({{1.0f}});
    Matrix g = make({{8.0f}});
    drv::fct_get_QgH = &negative_far;
    result = drv::pi_lsearch(&q, &give_up, t, h, g);
    theta = values(t);
    for (Matrix* m : {&g, &h, &t}) drv::mfree(m);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(give_up, 0);
  EXPECT_EQ(theta, V{4.0f});  // 8 came out negative, its half was taken
  EXPECT_EQ(q, 9.0f);
  EXPECT_EQ(g_cost.trials, 2);
}

TEST_F(Optim, FailuresSetTheirErrorBits) {
  struct Case {
    const char* name;
    int fail_at;       // the failing cost call
    double h;          // the proposal's curvature
    uint32_t bits;
    drv::OptiCostFct cost = &flat;
  };
  const Case cases[] = {
      {"the gradient call", 1, 1.0, drv::kPidentErrCost},
      {"a trial", 2, 1.0, drv::kPidentErrCost | drv::kPidentErrLineSearch},
      {"a trial that is no number", 0, 1.0, drv::kPidentErrCost | drv::kPidentErrLineSearch, &nan_trials},
      {"a singular step", 0, 0.0, drv::kPidentErrLineSearch | drv::kMathSingular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_cost = CostState{};
    g_cost.offset = 1.0;
    g_cost.g = 1.0;
    g_cost.h = c.h;
    g_cost.fail_at = c.fail_at;
    axis->pident.error_bits = 0;
    const Outcome o = optimise(c.cost, {3.0f}, 10, 0.1f, 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error_bits, c.bits);
    EXPECT_EQ(o.theta, V{3.0f});
  }
}

TEST_F(Optim, WithoutAWorkMatrixItFailsClean) {
  std::vector<FailedRun> runs;
  calc([&] {
    Matrix theta = row({3.0f});
    g_cost.offset = 1.0;
    g_cost.g = -1.0;
    drv::fct_get_QgH = &flat;
    runs = with_each_allocation_failing([&] {
      theta.row[0][0] = 3.0f;
      return drv::pi_optim(theta, 10, 0.1f, 1);
    });
    drv::mfree(&theta);
  });
  expect_clean_failures(runs, 0);
}

}  // namespace
