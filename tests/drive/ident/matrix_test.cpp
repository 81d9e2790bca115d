// The drive's matrices: their blocks and the byte count, matrix spaces, the
// copying, arithmetic and reductions, and the routines with temporaries when
// memory runs out, all run as background calculations of a started drive.
#include "drive/ident/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/runtime/kpd_module.h"
#include "oz/rtk.h"

namespace {

using drv::Matrix;
using drvtest::BackgroundCalc;
using V = std::vector<float>;


using MatrixLib = BackgroundCalc;

// The matrix descriptors are declared outside the calculation, so the fields that freeing and
// failed requests leave in them can be checked after it has ended.
TEST_F(MatrixLib, AMatrixIsOneZeroedBlockCountedInMatrixBytes) {
  Matrix m{}, tall{}, empty_rows{}, no_cols{}, huge{};
  uint32_t bytes_made = 0, bytes_freed = 0, bytes_failed = 0;
  std::vector<uint16_t> errors;
  V elements;
  ASSERT_TRUE(run([&] {
    m = drv::_matrix(2, 3);
    bytes_made = axis->matrix_bytes;
    elements = values(m);
    // The elements start right behind the two row pointers of the same block. Row 1 follows row 0
    // after three floats, without padding.
    EXPECT_EQ(reinterpret_cast<void*>(m.row[0]), reinterpret_cast<void*>(m.row + 2));
    EXPECT_EQ(m.row[1], m.row[0] + 3);
    // No columns: the row pointers all point to the empty element area.
    no_cols = drv::_matrix(3, 0);
    EXPECT_NE(no_cols.row, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reinterpret_cast<void*>(no_cols.row[i]), reinterpret_cast<void*>(no_cols.row + 3));
    // Even without elements the block has a size: three row pointers of 4 bytes each add 12 to the
    // count.
    EXPECT_EQ(axis->matrix_bytes, bytes_made + 12);
    drv::mfree(&no_cols);
    // No rows, and more than one heap segment, cannot be had.
    take_errors();
    // The error list was emptied just before, so the one taken below holds only what these two
    // requests raise, one entry each.
    empty_rows = drv::_matrix(0, 3);
    // One column and segment_size / 4 rows: the row pointers alone take up a segment, and the
    // elements need as much again.
    huge = drv::_matrix(static_cast<int32_t>(drv::segment_size / 4), 1);
    // This copy keeps the descriptor as the failed request returned it, since huge itself is
    // passed to mfree below.
    tall = huge;
    errors = take_errors();
    bytes_failed = axis->matrix_bytes;
    drv::mfree(&huge);  // a descriptor without storage counts nothing
    EXPECT_EQ(axis->matrix_bytes, bytes_failed);
    drv::mfree(&m);
    bytes_freed = axis->matrix_bytes;
  }));
  // Two rows, each with one pointer and three floats, make 2 * 4 words of 4 bytes, 32 bytes in
  // all.
  EXPECT_EQ(bytes_made, 2u * 4u * 4u);
  EXPECT_EQ(elements, V(6, 0.0f));
  EXPECT_EQ(m.row, nullptr);
  EXPECT_EQ(bytes_freed, 0u);
  // The 12 bytes of the matrix without columns were given back, and neither failed request left
  // anything in the count.
  EXPECT_EQ(bytes_failed, bytes_made);
  EXPECT_EQ((std::vector<uint16_t>{drv::kErrNoMemory, drv::kErrNoMemory}), errors);
  // A failed request still returns the dimensions asked for. Only a null row pointer tells that
  // there is no storage, so callers have to test row and not rows or cols.
  EXPECT_EQ(empty_rows.rows, 0);
  EXPECT_EQ(empty_rows.cols, 3);
  EXPECT_EQ(empty_rows.row, nullptr);
  EXPECT_EQ(tall.rows, static_cast<int32_t>(drv::segment_size / 4));
  EXPECT_EQ(tall.row, nullptr);
}

// The expected layout in 4-byte words: a takes 2 pointers and 4 floats (words 0 to 5), b takes 1
// pointer and 3 floats (words 6 to 9), and c takes 3 pointers from word 10 on.
TEST_F(MatrixLib, AMatrixSpaceHoldsItsMatricesInListOrderUncounted) {
  bool laid_out = false, failed_cleanly = false;
  ASSERT_TRUE(run([&] {
    // The caller sets the dimensions beforehand. The allocation reads them through the list and
    // fills in the row pointers.
    Matrix a{2, 2, nullptr}, b{1, 3, nullptr}, c{3, 0, nullptr};
    Matrix* list[] = {&a, &b, &c};
    void* block = drv::matrix_space_alloc(list, 3);
    float** words = static_cast<float**>(block);
    // a's row pointers and rows, then b's, then c's.
    laid_out = block != nullptr && a.row == words && a.row[0] == reinterpret_cast<float*>(words + 2) &&
               a.row[1] == a.row[0] + 2 && reinterpret_cast<void*>(b.row) == a.row[1] + 2 &&
               b.row[0] == reinterpret_cast<float*>(b.row + 1) && reinterpret_cast<void*>(c.row) == b.row[0] + 3 &&
               values(a) == V(4, 0.0f) && values(b) == V(3, 0.0f) && axis->matrix_bytes == 0;
    // The space is freed as a whole through its block pointer. The row pointers of a, b and c lead
    // into that block and must not be followed afterwards.
    drv::matrix_space_free(block);
    // The armed failure meets the next allocation, the one for d, which must leave the descriptor
    // without storage and raise a single error.
    arm(1);
    Matrix d{2, 2, nullptr};
    Matrix* one[] = {&d};
    failed_cleanly = drv::matrix_space_alloc(one, 1) == nullptr && d.row == nullptr &&
                     take_errors() == std::vector<uint16_t>{drv::kErrNoMemory};
    arm();
  }));
  EXPECT_TRUE(laid_out);
  EXPECT_TRUE(failed_cleanly);
}

// The request is served by the next drive cycle: creating or freeing a
// matrix lets up to one cycle pass.
TEST_F(MatrixLib, EachBlockWaitsForTheNextDriveCycle) {
  uint32_t made_us = 0, freed_us = 0;
  bool outside_the_cycle = false;
  ASSERT_TRUE(run([&] {
    // Waiting for a cycle only makes sense outside of one, so the timings below depend on this
    // condition.
    outside_the_cycle = drv::kpd_cycle_active == 0;
    const uint32_t t0 = RtkReadUsecCounter();
    Matrix m = drv::_matrix(2, 2);
    // One reading ends the first interval and starts the second. The unsigned differences stay
    // right even if the counter wraps between two readings.
    const uint32_t t1 = RtkReadUsecCounter();
    drv::mfree(&m);
    made_us = t1 - t0;
    freed_us = RtkReadUsecCounter() - t1;
  }));
  EXPECT_TRUE(outside_the_cycle);
  EXPECT_GT(made_us, 0u);
  EXPECT_LE(made_us, config->cfg.cycle_time_us);
  EXPECT_GT(freed_us, 0u);
  EXPECT_LE(freed_us, config->cfg.cycle_time_us);
}

struct OpCase {
  const char* name;
  // The descriptors are passed by value but share their storage with the caller's, so what an
  // operation writes through c is seen in the test's own matrix.
  std::function<void(Matrix c, Matrix a, Matrix b)> op;  // a 2 x 2, b 2 x 2, c 2 x 2 (c = b before)
  V expected;                                            // c after
};

class MatrixOps : public BackgroundCalc, public ::testing::WithParamInterface<OpCase> {};

TEST_P(MatrixOps, GiveTheirResultAlsoInPlace) {
  V out;
  ASSERT_TRUE(run([&] {
    Matrix a = make({{1, 2}, {3, 4}});
    Matrix b = make({{5, 6}, {7, 8}});
    // c gets the values of b in storage of its own. An operation can thus overwrite c as an
    // operand while b stays as it was.
    Matrix c = make({{5, 6}, {7, 8}});
    GetParam().op(c, a, b);
    out = values(c);
    drv::mfree(&c);
    drv::mfree(&b);
    drv::mfree(&a);
  }));
  // Exact comparison is possible because the operands and results are small whole numbers or
  // halves, which a float holds without rounding.
  EXPECT_EQ(out, GetParam().expected);
}

// ProductIntoAnOperand shows why the product needs a temporary: its first element is 1*5 + 2*7 =
// 19, and if that went straight into c, the element below would become 3*19 + 4*7 = 85 instead of
// 3*5 + 4*7 = 43. ProductFast gets its operands swapped, so it expects b a, starting with 5*1 +
// 6*3 = 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixOps,
    ::testing::Values(
        OpCase{"Copy", [](Matrix c, Matrix a, Matrix) { drv::copyM(c, a); }, {1, 2, 3, 4}},
        OpCase{"Zeros", [](Matrix c, Matrix, Matrix) { drv::zerosM(c); }, {0, 0, 0, 0}},
        OpCase{"Eye", [](Matrix c, Matrix, Matrix) { drv::eyeM(c); }, {1, 0, 0, 1}},
        OpCase{"FlipLeftRight", [](Matrix c, Matrix a, Matrix) { drv::fliplrM(c, a); }, {2, 1, 4, 3}},
        OpCase{"TransposeFast", [](Matrix c, Matrix a, Matrix) { drv::transM_fast(c, a); }, {1, 3, 2, 4}},
        OpCase{"TransposeInPlace", [](Matrix c, Matrix, Matrix) { EXPECT_EQ(drv::transM(c, c), 1); }, {5, 7, 6, 8}},
        OpCase{"AddIntoAnOperand", [](Matrix c, Matrix a, Matrix) { drv::addM(c, a, c); }, {6, 8, 10, 12}},
        OpCase{"SubtractIntoAnOperand", [](Matrix c, Matrix a, Matrix) { drv::subM(c, c, a); }, {4, 4, 4, 4}},
        OpCase{"ScaleInPlace", [](Matrix c, Matrix, Matrix) { drv::multMS(c, c, -0.5f); }, {-2.5f, -3, -3.5f, -4}},
        OpCase{"ElementWise", [](Matrix c, Matrix a, Matrix b) { EXPECT_EQ(drv::multM(c, a, b, 1), 1); },
               {5, 12, 21, 32}},
        // c = b: the true product a b although c is an operand.
        OpCase{"ProductIntoAnOperand", [](Matrix c, Matrix a, Matrix) { EXPECT_EQ(drv::multM(c, a, c, 2), 1); },
               {19, 22, 43, 50}},
        OpCase{"ProductOfItself", [](Matrix c, Matrix, Matrix) { EXPECT_EQ(drv::multM(c, c, c, 2), 1); },
               {67, 78, 91, 106}},
        OpCase{"OtherKindLeavesTheResult", [](Matrix c, Matrix a, Matrix b) { EXPECT_EQ(drv::multM(c, a, b, 3), 0); },
               {5, 6, 7, 8}},
        OpCase{"ProductFast", [](Matrix c, Matrix a, Matrix b) { drv::multM_fast(c, b, a); }, {23, 34, 31, 46}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MatrixLib, PartsAndNonSquareShapes) {
  V eye23, part, placed, flipped;
  ASSERT_TRUE(run([&] {
    Matrix e = drv::_matrix(2, 3);
    drv::eyeM(e);
    eye23 = values(e);
    Matrix src = make({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    Matrix p = drv::_matrix(2, 2);
    // The offsets 1, 1 pick the first row and column. The size of the part comes from p, which
    // gives 5, 6, 8, 9.
    drv::partM(p, src, 1, 1);
    part = values(p);
    drv::copypartM(src, p, 1);  // rows 1 and 2, columns 0 and 1
    placed = values(src);
    Matrix rows = make({{1, 2, 3}, {4, 5, 6}});
    drv::fliplrM(e, rows);
    flipped = values(e);
    drv::mfree(&rows);
    drv::mfree(&p);
    drv::mfree(&src);
    drv::mfree(&e);
  }));
  EXPECT_EQ(eye23, (V{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(part, (V{5, 6, 8, 9}));
  // Column 2 lies outside the copied part and keeps 3, 6 and 9.
  EXPECT_EQ(placed, (V{1, 2, 3, 5, 6, 6, 8, 9, 9}));
  EXPECT_EQ(flipped, (V{3, 2, 1, 6, 5, 4}));
}

struct Reduction {
  const char* name;
  int32_t rows, cols;
  V elements;
  std::function<float(Matrix)> reduce;
  float expected;
};

class Reductions : public BackgroundCalc, public ::testing::WithParamInterface<Reduction> {};

TEST_P(Reductions, OfTable) {
  const Reduction& c = GetParam();
  // None of the table's expected values is -1, so a result that was never set cannot pass.
  float out = -1.0f;
  ASSERT_TRUE(run([&] {
    // A shape without elements has no values to fill in and is created directly.
    Matrix m = c.rows * c.cols > 0 ? make(c.rows, c.cols, c.elements) : drv::_matrix(c.rows, c.cols);
    out = c.reduce(m);
    drv::mfree(&m);
  }));
  // Roots are rounded, so the comparison allows a few units in the last place.
  EXPECT_FLOAT_EQ(out, c.expected);
}

float norm1(Matrix m) {
  float out = -1.0f;
  EXPECT_EQ(drv::normM(m, drv::kNormFrobenius, &out), 1);
  return out;
}
// The row sums use absolute values: for {1, -2} and {3, 4} they are 3 and 7, and the norm is 7.
float norm2(Matrix m) {
  float out = -1.0f;
  EXPECT_EQ(drv::normM(m, drv::kNormMaxRowSum, &out), 1);
  return out;
}
// A kind that normM does not know still returns 1 and sets the result to 0, whereas multM returns
// 0 for such a kind and leaves its result alone.
float norm3(Matrix m) {
  float out = -1.0f;
  EXPECT_EQ(drv::normM(m, 3, &out), 1);
  return out;
}

// NormVCubes takes absolute values before the power: 1 + 8 = 9, then the cube root. A matrix of
// two rows or a p of 0 gives 0 from normV, as do the other reductions here when there are no
// columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reductions,
    ::testing::Values(
        Reduction{"TraceOfANonSquareMatrix", 2, 3, {1, 9, 9, 9, 2, 9}, drv::traceM, 3.0f},
        Reduction{"TraceOfNoColumns", 3, 0, {}, drv::traceM, 0.0f},
        Reduction{"Sum", 2, 2, {1, -2, 3, 0.5f}, drv::sumM, 2.5f},
        Reduction{"SumOfNoColumns", 3, 0, {}, drv::sumM, 0.0f},
        Reduction{"Min", 2, 2, {1, -2, 3, -2}, drv::minM, -2.0f},
        Reduction{"Max", 2, 2, {-1, -2, -3, -0.5f}, drv::maxM, -0.5f},
        Reduction{"MinOfNoColumns", 3, 0, {}, drv::minM, 0.0f},
        Reduction{"NormVOfThreeFour", 1, 2, {3, -4}, [](Matrix m) { return drv::normV(m, 2); }, 5.0f},
        Reduction{"NormVCubes", 1, 2, {1, -2}, [](Matrix m) { return drv::normV(m, 3); }, std::cbrt(9.0f)},
        Reduction{"NormVOfTwoRows", 2, 3, {1, 2, 3, 4, 5, 6}, [](Matrix m) { return drv::normV(m, 2); }, 0.0f},
        Reduction{"NormVWithPZero", 1, 2, {3, -4}, [](Matrix m) { return drv::normV(m, 0); }, 0.0f},
        Reduction{"NormFrobenius", 2, 2, {1, -2, 3, 4}, norm1, std::sqrt(30.0f)},
        Reduction{"NormMaxRowSum", 2, 2, {1, -2, 3, 4}, norm2, 7.0f},
        Reduction{"NormOtherKind", 2, 2, {1, -2, 3, 4}, norm3, 0.0f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MatrixLib, ArgminReportsTheFirstSmallestInRowOrder) {
  int32_t row = -1, col = -1, empty_row = -1, empty_col = -1;
  ASSERT_TRUE(run([&] {
    // The smallest value 1 stands at (0, 1), (1, 0) and (1, 2). A search down the columns would
    // find (1, 0) first, so this matrix tells the two orders apart.
    Matrix m = make({{3, 1, 2}, {1, 5, 1}});
    drv::argminM(m, &row, &col);
    Matrix e = drv::_matrix(2, 0);
    // Without elements both indices are set to 0, although no element exists there. A caller has
    // to check for an empty matrix itself.
    drv::argminM(e, &empty_row, &empty_col);
    drv::mfree(&e);
    drv::mfree(&m);
  }));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(empty_row, 0);
  EXPECT_EQ(empty_col, 0);
}

struct TempCase {
  const char* name;
  std::function<int32_t(Matrix c, Matrix a)> routine;  // a and c 2 x 2
};

class TemporariesWithoutMemory : public BackgroundCalc, public ::testing::WithParamInterface<TempCase> {};

// Each temporary that cannot be had: result 0, one 1009, nothing kept.
TEST_P(TemporariesWithoutMemory, FailCleanly) {
  std::vector<FailedRun> runs;
  ASSERT_TRUE(run([&] {
    // Both matrices are made before any allocation is set to fail, so the failures meet only the
    // routine's own temporaries.
    Matrix a = make({{1, 2}, {3, 4}});
    Matrix c = drv::_matrix(2, 2);
    runs = with_each_allocation_failing([&] { return GetParam().routine(c, a); });
    drv::mfree(&c);
    drv::mfree(&a);
  }));
  expect_clean_failures(runs, 0);
}

// Transpose is listed with a separate destination, so transM needs its temporary even when it does
// not work in place. The norms only read their matrix but can fail as well, so their return value
// has to be checked before the result is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemporariesWithoutMemory,
    ::testing::Values(TempCase{"Product", [](Matrix c, Matrix a) { return drv::multM(c, a, a, 2); }},
                      TempCase{"Transpose", [](Matrix c, Matrix a) { return drv::transM(c, a); }},
                      TempCase{"Frobenius",
                               [](Matrix, Matrix a) {
                                 float out = 0;
                                 return drv::normM(a, drv::kNormFrobenius, &out);
                               }},
                      TempCase{"MaxRowSum",
                               [](Matrix, Matrix a) {
                                 float out = 0;
                                 return drv::normM(a, drv::kNormMaxRowSum, &out);
                               }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
