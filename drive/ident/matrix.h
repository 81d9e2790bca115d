// Small dense single-precision matrices of the drive's background
// calculations (identification, autotuning, the dynamic-system block and the
// load model), with their storage and the basic operations.
//
// A `Matrix` is a view of three words, passed by value: copying it copies
// the descriptor, not the elements. Element (i, j) is element j of row
// pointer i. A matrix made by `_matrix` is one heap block: the rows row
// pointers, then rows x cols elements row after row, all 0 after creation.
// Exactly one holder frees it, through `mfree` on its descriptor.
//
// Storage comes from the drive heap only through the axis' memory request
// (`lowlevel_malloc`, `lowlevel_free`), which the cyclic side serves once per
// drive cycle: creating and freeing matrices is for background calculations
// only (in the cyclic context the request would wait for ever), and every
// creation or release costs up to one drive cycle. Every routine works on the
// current axis (`glax`).
//
// No operation checks dimensions: the caller passes matrices of the sizes an
// operation needs. Elements stay f32; nothing widens to double.
#pragma once

#include <cstdint>

namespace drv {

struct Matrix {
  int32_t rows;
  int32_t cols;
  float** row;  // rows row pointers; null when the matrix has no storage
};
static_assert(sizeof(Matrix) == 12);

// Results of the routines that either did their work or did not.
inline constexpr int32_t kMatrixDone = 1;
inline constexpr int32_t kMatrixNotDone = 0;

// Kinds of `multM`.
inline constexpr int32_t kMultElementwise = 1;
inline constexpr int32_t kMultProduct = 2;
// Kinds of `normM`.
inline constexpr int32_t kNormFrobenius = 1;
inline constexpr int32_t kNormMaxRowSum = 2;

// The smallest magnitude the mathematics divide by (2^-23).
inline constexpr float kMathEps = 1.1920929e-7f;

// Heap bytes of a rows x cols matrix: its row pointers and elements.
inline constexpr uint64_t matrix_block_bytes(int32_t rows, int32_t cols) {
  return uint64_t{4} * static_cast<uint64_t>(rows) * (static_cast<uint64_t>(cols) + 1);
}

// ---- creation and release (background calculations only) ----

// A zeroed rows x cols matrix, its size added to `matrix_bytes`. When the
// block cannot be had (also for 0 rows, or for more than one heap segment):
// error 1009 into the axis' error FIFO, and rows and cols as asked with null
// row pointers; `matrix_bytes` unchanged.
Matrix _matrix(int32_t rows, int32_t cols);
// Frees the block of m, subtracts its size from `matrix_bytes` and clears
// m's row pointers. A descriptor without storage frees and counts nothing.
void mfree(Matrix* m);
// One zeroed block for `count` matrices whose rows and cols are set: fills
// their row pointers (each its row pointers followed by its rows, in list
// order). Null after error 1009. Not counted in `matrix_bytes`; never passed
// to `mfree`.
void* matrix_space_alloc(Matrix** list, int32_t count);
void matrix_space_free(void* block);

// ---- copying and filling ----

void copyM(Matrix dst, Matrix src);  // over dst
void zerosM(Matrix m);
void eyeM(Matrix m);  // 1 where i = j, also when m is not square
void partM(Matrix dst, Matrix src, int32_t row0, int32_t col0);  // dst(i, j) = src(row0 + i, col0 + j)
void copypartM(Matrix dst, Matrix src, int32_t row0);            // dst(row0 + i, j) = src(i, j), over src
void fliplrM(Matrix dst, Matrix src);                            // columns reversed, over src
// dst = srcᵀ over dst; dst must not share storage with src.
void transM_fast(Matrix dst, Matrix src);

// ---- arithmetic and products ----

void addM(Matrix c, Matrix a, Matrix b);  // over c; c may be a or b
void subM(Matrix c, Matrix a, Matrix b);  // over c; c may be a or b
void multMS(Matrix c, Matrix a, float s);  // c = s a over c; c may be a
// Kind 1: element-wise product over c. Kind 2: c = a b, formed in a temporary
// of c's size and copied into c, so c may be a or b (0 when the temporary
// cannot be had). Other kinds: nothing, 0.
int32_t multM(Matrix c, Matrix a, Matrix b, int32_t kind);
// c = a b written directly: each element 0, then a(i, k) b(k, j) added for
// k = 0 .. a.cols - 1 in order. c must not share storage with a or b.
void multM_fast(Matrix c, Matrix a, Matrix b);
// dst = srcᵀ through a temporary copy of src, so dst may be src; 0 when the
// temporary cannot be had.
int32_t transM(Matrix dst, Matrix src);

// ---- reductions ----

float traceM(Matrix m);  // 0 when rows or cols < 1
float sumM(Matrix m);    // row order; 0 when empty
float minM(Matrix m);    // 0 when rows or cols < 1
float maxM(Matrix m);
// Position of the first smallest element in row order (0, 0 when empty).
void argminM(Matrix m, int32_t* row, int32_t* col);
// p-norm of a row vector for p >= 1; 0 for an empty matrix, more than one
// row, or p < 1.
float normV(Matrix v, int32_t p);
// *out := 0, then kind 1 the Frobenius norm (sqrt of the trace of aᵀa), kind
// 2 the largest row sum of absolute values; other kinds leave 0. 1, or 0
// when a temporary cannot be had.
int32_t normM(Matrix a, int32_t kind, float* out);

}  // namespace drv
