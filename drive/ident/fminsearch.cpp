// The Nelder-Mead simplex minimiser (fminsearch.h).
#include "drive/ident/fminsearch.h"

#include <cmath>
#include <cstdint>

namespace drv {

namespace {

constexpr float kStartStep = 1.05f;  // start simplex: one element 5 % larger per vertex
constexpr float kTolerance = 1e-4f;  // on the cost spread and on the simplex size
constexpr int32_t kIterationsPerParameter = 200;
constexpr int32_t kWorkMatrices = 7;

// Row i of m as a 1 x cols matrix.
Matrix row_of(Matrix m, int32_t i) { return {1, m.cols, m.row + i}; }

// The first index of the largest element of a row vector.
int32_t argmax_row(Matrix v) {
  int32_t best = 0;
  for (int32_t j = 1; j < v.cols; ++j)
    if (v.row[0][j] > v.row[0][best]) best = j;
  return best;
}

// dst := c + f (c - w), element by element (row vectors).
void along(Matrix dst, Matrix c, Matrix w, float f) {
  for (int32_t j = 0; j < dst.cols; ++j) dst.row[0][j] = c.row[0][j] + f * (c.row[0][j] - w.row[0][j]);
}

}  // namespace

int32_t fminsearch(float* fval, Matrix x, Matrix d1, Matrix d2, CostFct cost) {
  const int32_t n = x.cols;
  // The simplex, its costs, and the best, worst, second-worst, centroid and
  // trial points.
  Matrix work[kWorkMatrices];
  const int32_t shapes[kWorkMatrices][2] = {{n + 1, n}, {1, n + 1}, {1, n}, {1, n}, {1, n}, {1, n}, {1, n}};
  for (int32_t i = 0; i < kWorkMatrices; ++i) {
    work[i] = _matrix(shapes[i][0], shapes[i][1]);
    if (work[i].row == nullptr) {
      while (--i >= 0) mfree(&work[i]);
      return kFminNoMemory;
    }
  }
  Matrix& s = work[0];
  Matrix& f = work[1];
  Matrix& xb = work[2];
  Matrix& xw = work[3];
  Matrix& xs = work[4];
  Matrix& xc = work[5];
  Matrix& xt = work[6];
  auto eval = [&](Matrix point) { return cost(&point, &d1, &d2); };
  float* const fv = f.row[0];

  // The start simplex: x, and per element a vertex with that element 5 % larger.
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j < n; ++j) s.row[i][j] = x.row[0][j];
    if (i > 0) s.row[i][i - 1] *= kStartStep;
  }
  for (int32_t i = 0; i <= n; ++i) fv[i] = eval(row_of(s, i));

  for (int32_t iteration = 0; n > 0 && iteration < kIterationsPerParameter * n; ++iteration) {
    // Ordering by the stored costs; ties go to the lowest index.
    int32_t best_row = 0, best = 0;
    argminM(f, &best_row, &best);
    const int32_t worst = argmax_row(f);
    const float worst_cost = fv[worst];
    fv[worst] = 0.0f;
    const int32_t second = argmax_row(f);
    fv[worst] = worst_cost;
    copyM(xb, row_of(s, best));
    copyM(xw, row_of(s, worst));
    copyM(xs, row_of(s, second));

    float spread = 0.0f;
    float size = 0.0f;
    for (int32_t i = 0; i <= n; ++i) {
      const float df = std::fabs(fv[i] - fv[best]);
      if (df > spread) spread = df;
      for (int32_t j = 0; j < n; ++j) {
        const float dx = std::fabs(s.row[i][j] - xb.row[0][j]);
        if (dx > size) size = dx;
      }
    }
    if (spread < kTolerance && size < kTolerance) break;

    // The centroid of all vertices but the worst, and the reflection.
    for (int32_t j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (int32_t i = 0; i <= n; ++i) sum += s.row[i][j];
      xc.row[0][j] = (sum - xw.row[0][j]) / static_cast<float>(n);
      xt.row[0][j] = 2.0f * xc.row[0][j] - xw.row[0][j];
    }
    const float fr = eval(xt);
    const float fb = eval(xb);
    Matrix worst_vertex = row_of(s, worst);
    bool shrink = false;
    if (fb > fr) {
      along(x, xc, xw, 2.0f);  // expansion
      const float fe = eval(x);
      copyM(worst_vertex, fr > fe ? x : xt);
      fv[worst] = fr > fe ? fe : fr;
    } else if (fr < eval(xs)) {
      copyM(worst_vertex, xt);
      fv[worst] = fr;
    } else {
      const float fw = eval(xw);
      const bool outside = fr < fw;
      along(x, xc, xw, outside ? 0.5f : -0.5f);  // contraction
      const float fc = eval(x);
      if (outside ? fr >= fc : fw > fc) {
        copyM(worst_vertex, x);
        fv[worst] = fc;
      } else {
        shrink = true;
      }
    }
    if (shrink) {
      for (int32_t i = 0; i <= n; ++i) {
        if (i == best) continue;
        for (int32_t j = 0; j < n; ++j) s.row[i][j] = (s.row[i][j] + xb.row[0][j]) * 0.5f;
        fv[i] = eval(row_of(s, i));
      }
    }
  }

  copyM(x, xb);
  *fval = eval(x);
  for (int32_t i = kWorkMatrices - 1; i >= 0; --i) mfree(&work[i]);
  return kFminDone;
}

}  // namespace drv
