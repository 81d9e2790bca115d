// Inverse, QR, pseudo-inverse, Hessenberg form, eigenvalues and polynomial
// roots (linalg.h).
#include "drive/ident/linalg.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace drv {

namespace {

// Below this a pivot or a column is taken as zero.
constexpr float kPivotMin = 1e-15f;
// Iterations allowed per eigenvalue or pair.
constexpr int32_t kEigIterations = 40;
// Largest half difference of a 2 x 2 block's diagonal that is solved.
constexpr float kEigBlockMax = 1e19f;

void swap_rows(Matrix m, int32_t a, int32_t b, int32_t col0, int32_t col_end) {
  for (int32_t j = col0; j < col_end; ++j) std::swap(m.row[a][j], m.row[b][j]);
}

float sign_of(float p) { return p >= 0.0f ? 1.0f : -1.0f; }

}  // namespace

int32_t invM(Matrix y, Matrix x, MathStatus* status) {
  const int32_t n = x.rows;
  const int32_t w = 2 * x.cols;
  Matrix g = _matrix(n, w);
  if (g.row == nullptr) return kMatrixNotDone;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < x.cols; ++j) g.row[i][j] = x.row[i][j];
    g.row[i][x.cols + i] = 1.0f;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = i;
    float largest = std::fabs(g.row[i][i]);
    for (int32_t k = i + 1; k < n; ++k) {
      if (std::fabs(g.row[k][i]) > largest) {
        largest = std::fabs(g.row[k][i]);
        p = k;
      }
    }
    if (largest < kPivotMin) {
      *status |= kMathSingular;
      mfree(&g);
      return kMatrixNotDone;
    }
    if (p != i) swap_rows(g, i, p, i, w);
    const float pivot = g.row[i][i];
    for (int32_t j = i; j < w; ++j) g.row[i][j] /= pivot;
    for (int32_t k = 0; k < n; ++k) {
      if (k == i) continue;
      const float f = g.row[k][i];
      for (int32_t j = i; j < w; ++j) g.row[k][j] -= f * g.row[i][j];
    }
  }
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < x.cols; ++j) y.row[k][j] = g.row[k][x.cols + j];
  mfree(&g);
  return kMatrixDone;
}

namespace {

// One Householder reflection of column k of w (m rows): the scaled vector
// into column k of v, its factor into beta(0, k), the column below the
// diagonal cleared and the columns right of it reflected. false when the
// column has no element above 1e-15 from the diagonal down.
bool reflect_column(Matrix w, Matrix v, Matrix beta, int32_t k) {
  const int32_t m = w.rows;
  float scale = 0.0f;
  for (int32_t i = k; i < m; ++i)
    if (std::fabs(w.row[i][k]) > scale) scale = std::fabs(w.row[i][k]);
  if (scale <= kPivotMin) return false;
  float squares = 0.0f;
  for (int32_t i = k; i < m; ++i) {
    v.row[i][k] = w.row[i][k] / scale;
    squares += v.row[i][k] * v.row[i][k];
  }
  const float sigma = std::sqrt(squares);
  beta.row[0][k] = 1.0f / ((std::fabs(v.row[k][k]) + sigma) * sigma);
  const float s = sign_of(w.row[k][k]);
  v.row[k][k] += s * sigma;
  w.row[k][k] = -s * scale * sigma;
  for (int32_t i = k + 1; i < m; ++i) w.row[i][k] = 0.0f;
  for (int32_t j = k + 1; j < w.cols; ++j) {
    float dot = 0.0f;
    for (int32_t i = k; i < m; ++i) dot += v.row[i][k] * w.row[i][j];
    const float t = beta.row[0][k] * dot;
    for (int32_t i = k; i < m; ++i) w.row[i][j] -= t * v.row[i][k];
  }
  return true;
}

// Tall a: q := a r⁻¹.
int32_t qr_tall_q(Matrix q, Matrix r, Matrix a, MathStatus* status) {
  Matrix t = _matrix(r.rows, r.cols);
  if (t.row == nullptr) return kMatrixNotDone;
  int32_t result = invM(t, r, status);
  if (result == kMatrixDone) result = multM(q, a, t, kMultProduct);
  mfree(&t);
  return result;
}

// Square a: q := the product of the reflections I - 2 v vᵀ / (vᵀ v) of the
// columns of v but the last.
int32_t qr_square_q(Matrix q, Matrix r, Matrix v) {
  const int32_t m = v.rows;
  Matrix eye = _matrix(r.rows, r.rows);
  Matrix vc = eye.row != nullptr ? _matrix(m, 1) : Matrix{};
  Matrix vr = vc.row != nullptr ? _matrix(1, m) : Matrix{};
  Matrix p = vr.row != nullptr ? _matrix(m, m) : Matrix{};
  Matrix s = p.row != nullptr ? _matrix(1, 1) : Matrix{};
  Matrix h = s.row != nullptr ? _matrix(m, m) : Matrix{};
  int32_t result = h.row != nullptr ? kMatrixDone : kMatrixNotDone;
  if (result == kMatrixDone) {
    eyeM(eye);
    copyM(q, eye);
    for (int32_t k = 0; k < r.cols - 1 && result == kMatrixDone; ++k) {
      for (int32_t i = 0; i < m; ++i) vc.row[i][0] = vr.row[0][i] = v.row[i][k];
      multM_fast(p, vc, vr);
      multM_fast(s, vr, vc);
      multMS(p, p, 2.0f / s.row[0][0]);
      subM(h, eye, p);
      result = multM(q, q, h, kMultProduct);
    }
  }
  mfree(&h);
  mfree(&s);
  mfree(&p);
  mfree(&vr);
  mfree(&vc);
  mfree(&eye);
  return result;
}

}  // namespace

int32_t qrM(Matrix q, Matrix r, Matrix a, MathStatus* status) {
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  if (n > m) {
    *status |= kMathNotConverged;
    return kMatrixNotDone;
  }
  const bool tall = n < m;
  Matrix w = _matrix(m, n);
  Matrix v = w.row != nullptr ? _matrix(m, n) : Matrix{};
  Matrix beta = v.row != nullptr ? _matrix(1, n) : Matrix{};
  if (beta.row == nullptr) {
    mfree(&v);
    mfree(&w);
    return kMatrixNotDone;
  }
  copyM(w, a);
  const int32_t reflections = tall ? n : n - 1;
  for (int32_t k = 0; k < reflections; ++k) {
    if (!reflect_column(w, v, beta, k)) {
      *status |= kMathNotConverged;
      mfree(&beta);
      mfree(&v);
      mfree(&w);
      return kMatrixNotDone;
    }
  }
  partM(r, w, 0, 0);
  mfree(&w);
  int32_t result;
  if (tall) {
    mfree(&beta);
    mfree(&v);
    result = qr_tall_q(q, r, a, status);
  } else {
    result = qr_square_q(q, r, v);
    mfree(&beta);
    mfree(&v);
  }
  return result;
}

int32_t pinvM(Matrix p, Matrix a, MathStatus* status) {
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  Matrix q = _matrix(m, n);
  Matrix r = q.row != nullptr ? _matrix(n, n) : Matrix{};
  if (r.row == nullptr) {
    mfree(&q);
    return kMatrixNotDone;
  }
  Matrix qt{};
  int32_t result = qrM(q, r, a, status);
  if (result == kMatrixDone) {
    qt = _matrix(n, m);
    result = qt.row != nullptr ? transM(qt, q) : kMatrixNotDone;
  }
  mfree(&q);
  if (result == kMatrixDone) result = invM(r, r, status);
  if (result == kMatrixDone) result = multM(p, r, qt, kMultProduct);
  mfree(&qt);
  mfree(&r);
  return result;
}

void hesformM(Matrix h, Matrix a) {
  const int32_t n = h.cols;
  copyM(h, a);
  for (int32_t m = 1; m < n - 1; ++m) {
    float x = 0.0f;
    int32_t i = m;
    for (int32_t j = m; j < n; ++j) {
      if (std::fabs(h.row[j][m - 1]) > std::fabs(x)) {
        x = h.row[j][m - 1];
        i = j;
      }
    }
    if (i != m) {
      swap_rows(h, i, m, m - 1, n);
      for (int32_t j = 0; j < n; ++j) std::swap(h.row[j][i], h.row[j][m]);
    }
    if (x != 0.0f) {
      for (i = m + 1; i < n; ++i) {
        float y = h.row[i][m - 1];
        if (y == 0.0f) continue;
        y /= x;
        h.row[i][m - 1] = y;
        for (int32_t j = m; j < n; ++j) h.row[i][j] -= y * h.row[m][j];
        for (int32_t j = 0; j < n; ++j) h.row[j][m] += y * h.row[j][i];
      }
    }
  }
  for (int32_t i = 2; i < n; ++i)
    for (int32_t j = 0; j < i - 1; ++j) h.row[i][j] = 0.0f;
}

namespace {

// The double-shift QR iteration on the work matrix `a`, indexed from 1
// (a(1, 1) .. a(n, n)); eigenvalue k (1-based) into column k - 1 of e.
int32_t hqr(Matrix a, int32_t n, Matrix e, MathStatus* status) {
  float** h = a.row;
  float anorm = 0.0f;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i - 1 > 1 ? i - 1 : 1; j <= n; ++j) anorm += std::fabs(h[i][j]);

  float t = 0.0f;
  float p = 0.0f, q = 0.0f, r = 0.0f, s = 0.0f, w = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
  int32_t nn = n;
  while (nn >= 1) {
    int32_t its = 0;
    int32_t l;
    do {
      // A small subdiagonal element splits the active block at l.
      for (l = nn; l >= 2; --l) {
        s = std::fabs(h[l - 1][l - 1]) + std::fabs(h[l][l]);
        if (s == 0.0f) s = anorm;
        if (std::fabs(h[l][l - 1]) + s == s) break;
      }
      x = h[nn][nn];
      if (l == nn) {  // one real eigenvalue
        e.row[0][nn - 1] = x + t;
        e.row[1][nn - 1] = 0.0f;
        --nn;
        continue;
      }
      y = h[nn - 1][nn - 1];
      w = h[nn][nn - 1] * h[nn - 1][nn];
      if (l == nn - 1) {  // a 2 x 2 block: a pair
        p = 0.5f * (y - x);
        if (std::fabs(p) > kEigBlockMax) {
          *status |= kMathNotConverged;
          return kMatrixNotDone;
        }
        q = p * p + w;
        z = std::sqrt(std::fabs(q));
        x += t;
        if (q >= 0.0f) {
          z = p >= 0.0f ? p + z : p - z;
          e.row[0][nn - 2] = e.row[0][nn - 1] = x + z;
          if (z != 0.0f) e.row[0][nn - 1] = x - w / z;
          e.row[1][nn - 2] = e.row[1][nn - 1] = 0.0f;
        } else {
          e.row[0][nn - 2] = e.row[0][nn - 1] = x + p;
          e.row[1][nn - 1] = z;
          e.row[1][nn - 2] = -z;
        }
        nn -= 2;
        continue;
      }
      if (its == kEigIterations) {
        *status |= kMathNotConverged;
        return kMatrixNotDone;
      }
      if (its == 10 || its == 20) {  // exceptional shift
        t += x;
        for (int32_t i = 1; i <= nn; ++i) h[i][i] -= x;
        s = std::fabs(h[nn][nn - 1]) + std::fabs(h[nn - 1][nn - 2]);
        y = x = 0.75f * s;
        w = -0.4375f * s * s;
      }
      ++its;
      // Two consecutive small subdiagonal elements: the step starts at m.
      int32_t m;
      for (m = nn - 2; m >= l; --m) {
        z = h[m][m];
        r = x - z;
        s = y - z;
        p = (r * s - w) / h[m + 1][m] + h[m][m + 1];
        q = h[m + 1][m + 1] - z - r - s;
        r = h[m + 2][m + 1];
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const float u = std::fabs(h[m][m - 1]) * (std::fabs(q) + std::fabs(r));
        const float v = std::fabs(p) * (std::fabs(h[m - 1][m - 1]) + std::fabs(z) + std::fabs(h[m + 1][m + 1]));
        if (u + v == v) break;
      }
      for (int32_t i = m + 2; i <= nn; ++i) {
        h[i][i - 2] = 0.0f;
        if (i != m + 2) h[i][i - 3] = 0.0f;
      }
      // The Householder sweep of the double step over rows and columns l .. nn.
      for (int32_t k = m; k <= nn - 1; ++k) {
        if (k != m) {
          p = h[k][k - 1];
          q = h[k + 1][k - 1];
          r = 0.0f;
          if (k != nn - 1) r = h[k + 2][k - 1];
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x != 0.0f) {
            p /= x;
            q /= x;
            r /= x;
          }
        }
        s = sign_of(p) * std::sqrt(p * p + q * q + r * r);
        if (s == 0.0f) continue;
        if (k == m) {
          if (l != m) h[k][k - 1] = -h[k][k - 1];
        } else {
          h[k][k - 1] = -s * x;
        }
        p += s;
        x = p / s;
        y = q / s;
        z = r / s;
        q /= p;
        r /= p;
        for (int32_t j = k; j <= nn; ++j) {
          p = h[k][j] + q * h[k + 1][j];
          if (k != nn - 1) {
            p += r * h[k + 2][j];
            h[k + 2][j] -= p * z;
          }
          h[k + 1][j] -= p * y;
          h[k][j] -= p * x;
        }
        const int32_t last = nn < k + 3 ? nn : k + 3;
        for (int32_t i = l; i <= last; ++i) {
          p = x * h[i][k] + y * h[i][k + 1];
          if (k != nn - 1) {
            p += z * h[i][k + 2];
            h[i][k + 2] -= p * r;
          }
          h[i][k + 1] -= p * q;
          h[i][k] -= p;
        }
      }
    } while (l < nn - 1);
  }
  return kMatrixDone;
}

}  // namespace

int32_t eigM(Matrix e, Matrix a, MathStatus* status) {
  const int32_t n = a.rows;
  zerosM(e);
  Matrix work = _matrix(n + 1, n + 1);
  if (work.row == nullptr) return kMatrixNotDone;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) work.row[i + 1][j + 1] = a.row[i][j];
  const int32_t result = n < 1 ? kMatrixDone : hqr(work, n, e, status);
  mfree(&work);
  return result;
}

int32_t rootsP(Matrix e, Matrix p, MathStatus* status) {
  if (p.row[0][0] == 0.0f) return kMatrixNotDone;
  const int32_t n = p.cols - 1;
  Matrix m = _matrix(n, n);
  if (m.row == nullptr) return kMatrixNotDone;
  if (p.row[0][0] != 1.0f) multMS(p, p, 1.0f / p.row[0][0]);
  for (int32_t i = 0; i < n; ++i) {
    m.row[0][i] = -p.row[0][i + 1];
    if (i + 1 < n) m.row[i + 1][i] = 1.0f;
  }
  const int32_t result = eigM(e, m, status);
  mfree(&m);
  return result;
}

}  // namespace drv
