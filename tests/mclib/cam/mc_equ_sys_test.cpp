// The library's linear equation system: the row exchange, the two ways a
// singular matrix fails, the solution read before and after a failure,
// stores outside the dimension, the lock bytes at the head of the record,
// and random systems up to 129 unknowns against an independent dense solve.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "block_bench.h"
#include "mc_equ_sys.h"
#include "mc_frame.h"

namespace {

using mc::CMmaLinearEquations;

class EquSys : public ::testing::Test {
 protected:
  EquSys() : sys_(mc::mcEquSys(mc::globals().mc_list)) {}
  // The vectors count from 0 and the library from 1, hence the + 1 on each index. The
  // initialisation has to come first, because it sets the dimension against which the stores are
  // checked.
  void load(const std::vector<std::vector<double>>& a, const std::vector<double>& b) {
    const int n = static_cast<int>(b.size());
    mc::CMmaLinearEquationsInit(sys_, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) mc::CMmaSetCoefficient(sys_, i + 1, j + 1, a[i][j]);
      mc::CMmaSetRightHandSide(sys_, i + 1, b[i]);
    }
  }
  // Declared before sys_ and so constructed before it: the initialiser of sys_ already reads the
  // library's globals.
  fixtures::BlockBench bench_;
  CMmaLinearEquations* sys_;
};

TEST_F(EquSys, TheRecordFillsTheLibraryWorkspaceWithTheLockAtItsHead) {
  ASSERT_NE(sys_, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(sys_), mc::globals().mc_list->equ_sys);
  // The lock is taken before the record is initialised and filled, so a write that strayed into
  // its head would change the lock or the token compared below.
  uint8_t token = 0;
  ASSERT_EQ(mc::lockMcEquSys(mc::globals().mc_list, &token), 1);
  // A full system written and solved leaves the lock as it is.
  mc::CMmaLinearEquationsInit(sys_, 129);
  for (int i = 1; i <= 129; ++i) {
    // Each equation is 2x = i, so the last unknown is 129 / 2 = 64.5.
    mc::CMmaSetCoefficient(sys_, i, i, 2.0);
    mc::CMmaSetRightHandSide(sys_, i, i);
  }
  ASSERT_EQ(mc::CMmaCalculate(sys_), 1);
  EXPECT_DOUBLE_EQ(mc::CMmaGetSolution(sys_, 129), 64.5);
  EXPECT_EQ(sys_->lock, 1);
  EXPECT_EQ(sys_->token, token);
  uint8_t other = 0;
  // A second request is refused while the lock is held, and the release needs the token handed out
  // with it.
  EXPECT_EQ(mc::lockMcEquSys(mc::globals().mc_list, &other), 0);
  EXPECT_EQ(mc::unlockMcEquSys(mc::globals().mc_list, token), 1);
}

TEST_F(EquSys, TwoByTwoIsSolvedThroughTheRowExchange) {
  // The first pivot is 0, so the rows must change places. The equations read x2 = 3 and 2 x1 = 4,
  // which gives 2 and 3.
  load({{0, 1}, {2, 0}}, {3, 4});
  EXPECT_EQ(mc::CMmaGetSolution(sys_, 1), 0.0);  // not solved yet
  ASSERT_EQ(mc::CMmaCalculate(sys_), 1);
  EXPECT_EQ(sys_->solved, 1);
  EXPECT_DOUBLE_EQ(mc::CMmaGetSolution(sys_, 1), 2.0);
  EXPECT_DOUBLE_EQ(mc::CMmaGetSolution(sys_, 2), 3.0);
  // Unknowns count from 1 to 2 here; an index on either side reads as 0 even after a successful
  // solve.
  EXPECT_EQ(mc::CMmaGetSolution(sys_, 0), 0.0);
  EXPECT_EQ(mc::CMmaGetSolution(sys_, 3), 0.0);
  mc::CMmaSetRightHandSide(sys_, 1, 1.0);  // any store clears solved
  EXPECT_EQ(mc::CMmaGetSolution(sys_, 1), 0.0);
}

TEST_F(EquSys, SingularMatricesFailAndGiveNoSolution) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<std::vector<double>> a;
  } cases[] = {
      {"a row of zeros", {{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}},
      {"a pivot exactly 0", {{1, 1}, {1, 1}}},
      {"dependent rows", {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}},
      {"a pivot that is not a number", {{1, nan}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.a, std::vector<double>(c.a.size(), 1.0));
    EXPECT_EQ(mc::CMmaCalculate(sys_), 0);
    EXPECT_EQ(sys_->solved, 0);
    for (int i = 1; i <= static_cast<int>(c.a.size()); ++i) EXPECT_EQ(mc::CMmaGetSolution(sys_, i), 0.0);
  }
}

TEST_F(EquSys, StoresOutsideTheDimensionAreSkipped) {
  // The dimension is limited to 1 to 129 rather than refused: 200 becomes 129 and 0 becomes 1.
  mc::CMmaLinearEquationsInit(sys_, 200);
  EXPECT_EQ(sys_->dimension, 129);
  mc::CMmaLinearEquationsInit(sys_, 0);
  EXPECT_EQ(sys_->dimension, 1);
  mc::CMmaLinearEquationsInit(sys_, 2);
  const uint8_t lock = sys_->lock;
  mc::CMmaSetCoefficient(sys_, 0, 0, 9.0);  // row 0 holds the record's own fields
  mc::CMmaSetCoefficient(sys_, 0, 1, 9.0);
  mc::CMmaSetCoefficient(sys_, 3, 1, 9.0);
  mc::CMmaSetCoefficient(sys_, 1, 3, 9.0);
  mc::CMmaSetRightHandSide(sys_, 3, 9.0);
  EXPECT_EQ(sys_->lock, lock);
  EXPECT_EQ(sys_->dimension, 2);
  // The stores to (3, 1) and (1, 3) are looked for at rows[2][1] and rows[0][3]: the row index is
  // shifted by one, the column index is not, and neither is that of rhs.
  EXPECT_EQ(sys_->rows[2][1], 0.0);
  EXPECT_EQ(sys_->rows[0][3], 0.0);
  EXPECT_EQ(sys_->rhs[3], 0.0);
}

// Gaussian elimination with full pivoting, the test's own.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const size_t n = b.size();
  std::vector<size_t> col(n);
  for (size_t i = 0; i < n; ++i) col[i] = i;
  for (size_t k = 0; k < n; ++k) {
    size_t pr = k, pc = k;
    for (size_t i = k; i < n; ++i)
      for (size_t j = k; j < n; ++j)
        if (std::fabs(a[i][j]) > std::fabs(a[pr][pc])) pr = i, pc = j;
    std::swap(a[k], a[pr]);
    std::swap(b[k], b[pr]);
    // Columns are exchanged in all rows, including those already finished, because the back
    // substitution still reads them. col records which unknown each column now stands for.
    for (auto& row : a) std::swap(row[k], row[pc]);
    std::swap(col[k], col[pc]);
    for (size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> y(n), x(n);
  // The index is unsigned, so the test comes before the decrement: n = 3 visits 2, 1, 0 and stops
  // without wrapping around.
  for (size_t i = n; i-- > 0;) {
    double v = b[i];
    for (size_t j = i + 1; j < n; ++j) v -= a[i][j] * y[j];
    y[i] = v / a[i][i];
  }
  // y is in the order of the exchanged columns; col puts each value back to its own unknown.
  for (size_t i = 0; i < n; ++i) x[col[i]] = y[i];
  return x;
}

TEST_F(EquSys, RandomWellConditionedSystemsMatchADenseSolve) {
  // A fixed seed repeats the same systems on every run, so a failure can be reproduced.
  std::mt19937 rng(80);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 3, 7, 31, 64, 128, 129}) {
    SCOPED_TRACE(n);
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] = u(rng);
      a[i][i] += (i % 2 ? -1 : 1) * (0.5 * n + 1);  // dominant diagonal, both signs
      b[i] = 100 * u(rng);
    }
    // Rows in a scrambled order so that the pivot search has work to do.
    std::shuffle(a.begin(), a.end(), rng);
    // Only the rows of a were shuffled, not b. That is another system than the one first drawn,
    // but both solvers get the same one.
    load(a, b);
    ASSERT_EQ(mc::CMmaCalculate(sys_), 1);
    const std::vector<double> x = dense_solve(a, b);
    // The tolerance is absolute near 0 and relative for large values: a solution of 99 may differ
    // by 1e-7.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(mc::CMmaGetSolution(sys_, i + 1), x[i], 1e-9 * (1 + std::fabs(x[i])));
  }
}

}  // namespace
