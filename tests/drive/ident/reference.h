// Double-precision reference mathematics for the checks of the drive's
// single-precision matrix library: plain, independent formulations (normal
// equations, Gram-Schmidt, an augmented Taylor exponential, Faddeev-LeVerrier
// polynomials, the direct DFT), and random well-conditioned test matrices.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "drive/ident/matrix.h"

namespace reftest {

using Mat = std::vector<std::vector<double>>;
using Cplx = std::complex<double>;

inline Mat zeros(size_t rows, size_t cols) { return Mat(rows, std::vector<double>(cols, 0.0)); }
inline Mat eye(size_t n) {
  Mat m = zeros(n, n);
  for (size_t i = 0; i < n; ++i) m[i][i] = 1.0;
  return m;
}
inline size_t cols_of(const Mat& m) { return m.empty() ? 0 : m[0].size(); }

inline Mat mul(const Mat& a, const Mat& b) {
  Mat c = zeros(a.size(), cols_of(b));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < cols_of(b); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}
inline Mat transpose(const Mat& a) {
  Mat t = zeros(cols_of(a), a.size());
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < cols_of(a); ++j) t[j][i] = a[i][j];
  return t;
}
inline Mat add(const Mat& a, const Mat& b, double f = 1.0) {
  Mat c = a;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < cols_of(a); ++j) c[i][j] += f * b[i][j];
  return c;
}
inline double max_abs(const Mat& a) {
  double m = 0.0;
  for (const auto& r : a)
    for (double v : r) m = std::max(m, std::fabs(v));
  return m;
}
inline double max_diff(const Mat& a, const Mat& b) { return max_abs(add(a, b, -1.0)); }

// Gauss-Jordan with partial pivoting.
inline Mat inverse(Mat a) {
  const size_t n = a.size();
  Mat x = eye(n);
  for (size_t i = 0; i < n; ++i) {
    size_t p = i;
    for (size_t k = i + 1; k < n; ++k)
      if (std::fabs(a[k][i]) > std::fabs(a[p][i])) p = k;
    std::swap(a[i], a[p]);
    std::swap(x[i], x[p]);
    const double d = a[i][i];
    for (size_t j = 0; j < n; ++j) {
      a[i][j] /= d;
      x[i][j] /= d;
    }
    for (size_t k = 0; k < n; ++k) {
      if (k == i) continue;
      const double f = a[k][i];
      for (size_t j = 0; j < n; ++j) {
        a[k][j] -= f * a[i][j];
        x[k][j] -= f * x[i][j];
      }
    }
  }
  return x;
}

// Modified Gram-Schmidt: a = q r, r with a positive diagonal.
inline void qr(const Mat& a, Mat* q, Mat* r) {
  const size_t m = a.size(), n = cols_of(a);
  *q = a;
  *r = zeros(n, n);
  for (size_t k = 0; k < n; ++k) {
    double norm = 0.0;
    for (size_t i = 0; i < m; ++i) norm += (*q)[i][k] * (*q)[i][k];
    norm = std::sqrt(norm);
    (*r)[k][k] = norm;
    for (size_t i = 0; i < m; ++i) (*q)[i][k] /= norm;
    for (size_t j = k + 1; j < n; ++j) {
      double dot = 0.0;
      for (size_t i = 0; i < m; ++i) dot += (*q)[i][k] * (*q)[i][j];
      (*r)[k][j] = dot;
      for (size_t i = 0; i < m; ++i) (*q)[i][j] -= dot * (*q)[i][k];
    }
  }
}

// The least-squares pseudo-inverse (aᵀa)⁻¹aᵀ by the normal equations.
inline Mat pinv(const Mat& a) { return mul(inverse(mul(transpose(a), a)), transpose(a)); }

// exp(m) by a 30-term Taylor series after scaling to a norm below 0.5.
inline Mat expm(const Mat& m) {
  int squarings = 0;
  double scale = 1.0;
  while (max_abs(m) * static_cast<double>(m.size()) * scale > 0.5) {
    scale *= 0.5;
    ++squarings;
  }
  Mat x = add(zeros(m.size(), m.size()), m, scale);
  Mat sum = eye(m.size());
  Mat term = eye(m.size());
  for (int k = 1; k <= 30; ++k) {
    term = mul(term, x);
    for (auto& row : term)
      for (double& v : row) v /= k;
    sum = add(sum, term);
  }
  for (int i = 0; i < squarings; ++i) sum = mul(sum, sum);
  return sum;
}

// The zero-order-hold discretisation from the exponential of the augmented
// matrix [[a, b], [0, 0]] t: ad, then bd in its upper right.
inline void zoh(const Mat& a, const Mat& b, double t, Mat* ad, Mat* bd) {
  const size_t n = a.size(), p = cols_of(b);
  Mat g = zeros(n + p, n + p);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) g[i][j] = a[i][j] * t;
    for (size_t j = 0; j < p; ++j) g[i][n + j] = b[i][j] * t;
  }
  const Mat e = expm(g);
  *ad = zeros(n, n);
  *bd = zeros(n, p);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) (*ad)[i][j] = e[i][j];
    for (size_t j = 0; j < p; ++j) (*bd)[i][j] = e[i][n + j];
  }
}

// Coefficients of the characteristic polynomial det(sI - a), highest power
// first (Faddeev-LeVerrier).
inline std::vector<double> charpoly(const Mat& a) {
  const size_t n = a.size();
  std::vector<double> c(n + 1, 0.0);
  c[0] = 1.0;
  Mat m = zeros(n, n);
  for (size_t k = 1; k <= n; ++k) {
    m = add(mul(a, m), eye(n), c[k - 1]);
    const Mat am = mul(a, m);
    double trace = 0.0;
    for (size_t i = 0; i < n; ++i) trace += am[i][i];
    c[k] = -trace / static_cast<double>(k);
  }
  return c;
}

// The polynomial with these roots, highest power first (real parts).
inline std::vector<double> poly_from_roots(const std::vector<Cplx>& roots) {
  std::vector<Cplx> c{1.0};
  for (const Cplx& r : roots) {
    c.push_back(0.0);
    for (size_t j = c.size() - 1; j >= 1; --j) c[j] -= r * c[j - 1];
  }
  std::vector<double> out;
  for (const Cplx& v : c) out.push_back(v.real());
  return out;
}

// Real forward DFT: X(k) = sum x(j) e^(-2 pi i j k / n).
inline std::vector<Cplx> dft(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<Cplx> turn(n);  // e^(-2 pi i m / n)
  for (size_t m = 0; m < n; ++m) turn[m] = std::polar(1.0, -2.0 * M_PI * static_cast<double>(m) / static_cast<double>(n));
  std::vector<Cplx> out(n);
  for (size_t k = 0; k < n; ++k) {
    Cplx sum = 0.0;
    for (size_t j = 0; j < n; ++j) sum += x[j] * turn[(j * k) % n];
    out[k] = sum;
  }
  return out;
}

// The largest distance between each expected value and its nearest unmatched
// computed one.
inline double max_match_distance(std::vector<Cplx> computed, const std::vector<Cplx>& expected) {
  double worst = 0.0;
  for (const Cplx& e : expected) {
    size_t best = 0;
    for (size_t i = 1; i < computed.size(); ++i)
      if (std::abs(computed[i] - e) < std::abs(computed[best] - e)) best = i;
    worst = std::max(worst, std::abs(computed[best] - e));
    computed.erase(computed.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return worst;
}

// Random matrices: entries uniform in [lo, hi].
inline Mat random(size_t rows, size_t cols, std::mt19937* rng, double lo = -1.0, double hi = 1.0) {
  std::uniform_real_distribution<double> d(lo, hi);
  Mat m = zeros(rows, cols);
  for (auto& r : m)
    for (double& v : r) v = d(*rng);
  return m;
}
// A well-conditioned square matrix: random entries with a dominant diagonal
// of random sign.
inline Mat well_conditioned(size_t n, std::mt19937* rng) {
  Mat m = random(n, n, rng);
  std::bernoulli_distribution sign(0.5);
  for (size_t i = 0; i < n; ++i) m[i][i] += (sign(*rng) ? 1.0 : -1.0) * (1.0 + static_cast<double>(n));
  return m;
}
// The matrix rounded to single precision, and back.
inline Mat to_f32(const Mat& m) {
  Mat r = m;
  for (auto& row : r)
    for (double& v : row) v = static_cast<double>(static_cast<float>(v));
  return r;
}

// Conversions from and to the drive's matrices.
inline Mat from(drv::Matrix m) {
  Mat r = zeros(static_cast<size_t>(m.rows), static_cast<size_t>(m.cols));
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) r[static_cast<size_t>(i)][static_cast<size_t>(j)] = m.row[i][j];
  return r;
}
inline void fill(drv::Matrix m, const Mat& v) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = static_cast<float>(v[static_cast<size_t>(i)][static_cast<size_t>(j)]);
}

}  // namespace reftest
