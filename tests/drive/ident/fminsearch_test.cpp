// The simplex minimiser: convergence on a paraboloid, a degenerate start
// simplex, the iteration limit, a constant cost, the data the cost sees, and
// its working matrices without memory.
#include "drive/ident/fminsearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "background_calc.h"

namespace {

using drv::Matrix;
using drvtest::BackgroundCalc;
using V = std::vector<float>;


// What the costs below record: every evaluation, and the iterations,
// counted by the reflected trial point (the first point evaluated after the
// start simplex), which the minimiser evaluates exactly once per iteration.
struct Calls {
  int evaluations = 0;
  int iterations = 0;
  float** trial = nullptr;
  int simplex = 0;           // evaluations of the start simplex
  float** caller = nullptr;  // the caller's point, evaluated at the end
  const Matrix* d1 = nullptr;
  const Matrix* d2 = nullptr;
  bool data_seen = true;
};
Calls g_calls;

void count(Matrix* point, Matrix* d1, Matrix* d2) {
  Calls& c = g_calls;
  ++c.evaluations;
  if (c.evaluations == c.simplex + 1 && point->row != c.caller) c.trial = point->row;
  if (point->row == c.trial) ++c.iterations;
  c.data_seen = c.data_seen && d1->row == c.d1->row && d2->row == c.d2->row && d1->row[0][0] == 10.0f;
}

// (p0 - d2(0, 0))² + (p1 - d2(0, 1))², the minimum given as data.
float paraboloid(Matrix* p, Matrix* d1, Matrix* d2) {
  count(p, d1, d2);
  const float a = p->row[0][0] - d2->row[0][0], b = p->row[0][1] - d2->row[0][1];
  return a * a + b * b;
}

float constant(Matrix* p, Matrix* d1, Matrix* d2) {
  count(p, d1, d2);
  return 3.0f;
}

// Costs without structure: the simplex never meets the tolerances.
float noise(Matrix* p, Matrix* d1, Matrix* d2) {
  count(p, d1, d2);
  static uint32_t state = 12345;
  state = state * 1103515245u + 12345u;
  return static_cast<float>(state >> 8) / 16777216.0f;
}

class Fminsearch : public BackgroundCalc {
 protected:
  struct Outcome {
    int32_t result;
    float fval;
    V x;
    Calls calls;
    float cost_at_x;
  };
  Outcome minimise(const V& start, drv::CostFct cost) {
    Outcome o{};
    EXPECT_TRUE(run([&] {
      Matrix x = make(1, static_cast<int32_t>(start.size()), start);
      Matrix d1 = make({{10.0f}});
      Matrix d2 = make({{1.0f, 2.0f}});
      g_calls = Calls{};
      g_calls.simplex = static_cast<int>(start.size()) + 1;
      g_calls.caller = x.row;
      g_calls.d1 = &d1;
      g_calls.d2 = &d2;
      o.fval = -1.0f;
      o.result = drv::fminsearch(&o.fval, x, d1, d2, cost);
      o.calls = g_calls;
      o.x = values(x);
      if (cost == &paraboloid) o.cost_at_x = paraboloid(&x, &d1, &d2);
      drv::mfree(&d2);
      drv::mfree(&d1);
      drv::mfree(&x);
    }));
    return o;
  }
};

TEST_F(Fminsearch, FindsTheMinimumOfAParaboloidWellWithinItsIterations) {
  const Outcome o = minimise({0.5f, 0.5f}, &paraboloid);
  EXPECT_EQ(o.result, drv::kFminDone);
  EXPECT_NEAR(o.x[0], 1.0f, 1e-4f);
  EXPECT_NEAR(o.x[1], 2.0f, 1e-4f);
  EXPECT_EQ(o.fval, o.cost_at_x);
  EXPECT_LT(o.calls.iterations, 200);
  EXPECT_TRUE(o.calls.data_seen);
}

TEST_F(Fminsearch, AZeroStartElementGivesADegenerateSimplexThatStillEnds) {
  const Outcome o = minimise({0.0f, 0.5f}, &paraboloid);
  EXPECT_EQ(o.result, drv::kFminDone);
  EXPECT_EQ(o.x[0], 0.0f);  // the simplex never leaves its plane
  EXPECT_NEAR(o.x[1], 2.0f, 1e-3f);
  EXPECT_LE(o.calls.iterations, 400);
  EXPECT_EQ(o.fval, o.cost_at_x);
}

TEST_F(Fminsearch, FourParametersAllow800Iterations) {
  const Outcome o = minimise({1.0f, 2.0f, 3.0f, 4.0f}, &noise);
  EXPECT_EQ(o.result, drv::kFminDone);
  EXPECT_EQ(o.calls.iterations, 800);
}

TEST_F(Fminsearch, AConstantCostEndsWhenTheSimplexIsSmall) {
  // Already within the tolerance: the first test ends it, one more
  // evaluation for the result.
  const Outcome small = minimise({0.001f, -0.0015f}, &constant);
  EXPECT_EQ(small.calls.iterations, 0);
  EXPECT_EQ(small.calls.evaluations, 4);
  EXPECT_EQ(small.x, (V{0.001f, -0.0015f}));
  EXPECT_EQ(small.fval, 3.0f);
  // Otherwise each step shrinks it towards the best vertex, the start: from
  // 0.05 below 1e-4 in nine.
  const Outcome large = minimise({1.0f, 1.0f}, &constant);
  EXPECT_EQ(large.calls.iterations, 9);
  EXPECT_EQ(large.x, (V{1.0f, 1.0f}));
}

TEST_F(Fminsearch, WithoutAWorkingMatrixNothingChanges) {
  std::vector<FailedRun> runs;
  V x_after;
  float fval = -1.0f;
  ASSERT_TRUE(run([&] {
    Matrix x = make({{0.5f, 0.5f}});
    Matrix d1 = make({{10.0f}});
    Matrix d2 = make({{1.0f, 2.0f}});
    g_calls = Calls{};
    g_calls.d1 = &d1;
    g_calls.d2 = &d2;
    runs = with_each_allocation_failing([&] {
      x.row[0][0] = x.row[0][1] = 0.5f;
      fval = -1.0f;
      return drv::fminsearch(&fval, x, d1, d2, &paraboloid);
    });
    x_after = values(x);
    drv::mfree(&d2);
    drv::mfree(&d1);
    drv::mfree(&x);
  }));
  EXPECT_EQ(runs.size(), 7u);
  expect_clean_failures(runs, drv::kFminNoMemory);
  EXPECT_EQ(x_after, (V{0.5f, 0.5f}));
  EXPECT_EQ(fval, -1.0f);
}

}  // namespace
