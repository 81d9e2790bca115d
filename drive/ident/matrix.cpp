// Matrix storage through the axis' memory request, and the basic matrix
// operations (matrix.h).
#include "drive/ident/matrix.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

// Points the rows row pointers at `block` to the rows that follow them and
// zeroes the elements; the words behind the matrix.
float* lay_out(Matrix* m, void* block) {
  float** pointers = static_cast<float**>(block);
  float* elements = reinterpret_cast<float*>(pointers + m->rows);
  for (int32_t i = 0; i < m->rows; ++i) pointers[i] = elements + i * m->cols;
  const size_t count = static_cast<size_t>(m->rows) * static_cast<size_t>(m->cols);
  std::memset(elements, 0, count * sizeof(float));
  m->row = pointers;
  return elements + count;
}

bool empty(Matrix m) { return m.rows < 1 || m.cols < 1; }

}  // namespace

Matrix _matrix(int32_t rows, int32_t cols) {
  Matrix m{rows, cols, nullptr};
  const uint64_t bytes = rows >= 0 && cols >= 0 ? matrix_block_bytes(rows, cols) : 0;
  // Nothing for no bytes or for more than a request can name: the heap
  // would refuse both.
  void* block = bytes != 0 && bytes <= UINT32_MAX ? lowlevel_malloc(static_cast<uint32_t>(bytes)) : nullptr;
  if (block == nullptr) {
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    return m;
  }
  lay_out(&m, block);
  glax->matrix_bytes += static_cast<uint32_t>(bytes);
  return m;
}

void mfree(Matrix* m) {
  if (m->row == nullptr) return;
  lowlevel_free(m->row);
  glax->matrix_bytes -= static_cast<uint32_t>(matrix_block_bytes(m->rows, m->cols));
  m->row = nullptr;
}

void* matrix_space_alloc(Matrix** list, int32_t count) {
  uint64_t bytes = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Matrix& m = *list[i];
    bytes += m.rows >= 0 && m.cols >= 0 ? matrix_block_bytes(m.rows, m.cols) : UINT32_MAX + uint64_t{1};
  }
  void* block = bytes != 0 && bytes <= UINT32_MAX ? lowlevel_malloc(static_cast<uint32_t>(bytes)) : nullptr;
  if (block == nullptr) {
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    return nullptr;
  }
  void* next = block;
  for (int32_t i = 0; i < count; ++i) next = lay_out(list[i], next);
  return block;
}

void matrix_space_free(void* block) {
  if (block != nullptr) lowlevel_free(block);
}

void copyM(Matrix dst, Matrix src) {
  for (int32_t i = 0; i < dst.rows; ++i)
    for (int32_t j = 0; j < dst.cols; ++j) dst.row[i][j] = src.row[i][j];
}

void zerosM(Matrix m) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = 0.0f;
}

void eyeM(Matrix m) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = i == j ? 1.0f : 0.0f;
}

void partM(Matrix dst, Matrix src, int32_t row0, int32_t col0) {
  for (int32_t i = 0; i < dst.rows; ++i)
    for (int32_t j = 0; j < dst.cols; ++j) dst.row[i][j] = src.row[row0 + i][col0 + j];
}

void copypartM(Matrix dst, Matrix src, int32_t row0) {
  for (int32_t i = 0; i < src.rows; ++i)
    for (int32_t j = 0; j < src.cols; ++j) dst.row[row0 + i][j] = src.row[i][j];
}

void fliplrM(Matrix dst, Matrix src) {
  for (int32_t i = 0; i < src.rows; ++i)
    for (int32_t j = 0; j < src.cols; ++j) dst.row[i][j] = src.row[i][src.cols - 1 - j];
}

void transM_fast(Matrix dst, Matrix src) {
  for (int32_t i = 0; i < dst.rows; ++i)
    for (int32_t j = 0; j < dst.cols; ++j) dst.row[i][j] = src.row[j][i];
}

void addM(Matrix c, Matrix a, Matrix b) {
  for (int32_t i = 0; i < c.rows; ++i)
    for (int32_t j = 0; j < c.cols; ++j) c.row[i][j] = a.row[i][j] + b.row[i][j];
}

void subM(Matrix c, Matrix a, Matrix b) {
  for (int32_t i = 0; i < c.rows; ++i)
    for (int32_t j = 0; j < c.cols; ++j) c.row[i][j] = a.row[i][j] - b.row[i][j];
}

void multMS(Matrix c, Matrix a, float s) {
  for (int32_t i = 0; i < c.rows; ++i)
    for (int32_t j = 0; j < c.cols; ++j) c.row[i][j] = s * a.row[i][j];
}

int32_t multM(Matrix c, Matrix a, Matrix b, int32_t kind) {
  if (kind == kMultElementwise) {
    for (int32_t i = 0; i < c.rows; ++i)
      for (int32_t j = 0; j < c.cols; ++j) c.row[i][j] = a.row[i][j] * b.row[i][j];
    return kMatrixDone;
  }
  if (kind != kMultProduct) return kMatrixNotDone;
  Matrix t = _matrix(c.rows, c.cols);
  if (t.row == nullptr) return kMatrixNotDone;
  multM_fast(t, a, b);
  copyM(c, t);
  mfree(&t);
  return kMatrixDone;
}

void multM_fast(Matrix c, Matrix a, Matrix b) {
  for (int32_t i = 0; i < c.rows; ++i) {
    for (int32_t j = 0; j < c.cols; ++j) {
      float sum = 0.0f;
      for (int32_t k = 0; k < a.cols; ++k) sum += a.row[i][k] * b.row[k][j];
      c.row[i][j] = sum;
    }
  }
}

int32_t transM(Matrix dst, Matrix src) {
  Matrix t = _matrix(src.rows, src.cols);
  if (t.row == nullptr) return kMatrixNotDone;
  copyM(t, src);
  transM_fast(dst, t);
  mfree(&t);
  return kMatrixDone;
}

float traceM(Matrix m) {
  if (empty(m)) return 0.0f;
  const int32_t n = m.rows < m.cols ? m.rows : m.cols;
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += m.row[i][i];
  return sum;
}

float sumM(Matrix m) {
  float sum = 0.0f;
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) sum += m.row[i][j];
  return sum;
}

namespace {

// The element that `first_before` puts first, starting from m(0, 0); 0 when
// empty.
template <class Before>
float extreme(Matrix m, Before first_before) {
  if (empty(m)) return 0.0f;
  float v = m.row[0][0];
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j)
      if (first_before(m.row[i][j], v)) v = m.row[i][j];
  return v;
}

}  // namespace

float minM(Matrix m) {
  return extreme(m, [](float x, float v) { return x < v; });
}

float maxM(Matrix m) {
  return extreme(m, [](float x, float v) { return x > v; });
}

void argminM(Matrix m, int32_t* row, int32_t* col) {
  *row = 0;
  *col = 0;
  if (empty(m)) return;
  float v = m.row[0][0];
  for (int32_t i = 0; i < m.rows; ++i) {
    for (int32_t j = 0; j < m.cols; ++j) {
      if (m.row[i][j] < v) {
        v = m.row[i][j];
        *row = i;
        *col = j;
      }
    }
  }
}

float normV(Matrix v, int32_t p) {
  if (empty(v) || v.rows != 1 || p < 1) return 0.0f;
  float sum = 0.0f;
  for (int32_t j = 0; j < v.cols; ++j) {
    const float x = std::fabs(v.row[0][j]);
    float power = x;
    for (int32_t k = 1; k < p; ++k) power *= x;
    sum += power;
  }
  return std::pow(sum, 1.0f / static_cast<float>(p));
}

int32_t normM(Matrix a, int32_t kind, float* out) {
  *out = 0.0f;
  Matrix line = _matrix(1, a.cols);
  if (line.row == nullptr) return kMatrixNotDone;
  int32_t result = kMatrixDone;
  if (kind == kNormFrobenius) {
    Matrix at = _matrix(a.cols, a.rows);
    Matrix ata = at.row != nullptr ? _matrix(a.cols, a.cols) : Matrix{};
    if (ata.row != nullptr) {
      transM_fast(at, a);
      multM_fast(ata, at, a);
      *out = std::sqrt(traceM(ata));
    } else {
      result = kMatrixNotDone;
    }
    mfree(&ata);
    mfree(&at);
  } else if (kind == kNormMaxRowSum) {
    for (int32_t i = 0; i < a.rows; ++i) {
      for (int32_t j = 0; j < a.cols; ++j) line.row[0][j] = std::fabs(a.row[i][j]);
      const float sum = sumM(line);
      if (sum > *out) *out = sum;
    }
  }
  mfree(&line);
  return result;
}

}  // namespace drv
