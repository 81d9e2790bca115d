// Discretisation, Riccati gain and pole placement (ctrl_design.h).
#include "drive/ident/ctrl_design.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "drive/runtime/drv_math.h"

namespace drv {

namespace {

// Squarings of the discretisation: at least 1, at most 10.
constexpr int32_t kMinSquarings = 1;
constexpr int32_t kMaxSquarings = 10;
constexpr int32_t kRiccatiSteps = 100;
constexpr float kRiccatiSettled = 1e-10f;

bool has_elements(Matrix m) { return m.rows >= 1 && m.cols >= 1; }

// The number of squarings s of the series for the step t and the Frobenius
// norm f of a: about log2 t + 0.8 log2 f + 4.22, truncated, as a 16-bit
// number, within 1 .. 10. A step of 0 or below gives 1.
int32_t squarings(float t, float f) {
  const float estimate = 4.2186217f + 1.442695f * std::log(t) + 1.1541561f * std::log(f > kMathEps ? f : kMathEps);
  const int32_t s = static_cast<int16_t>(f32_to_i32_sat(estimate));
  if (s > 9) return kMaxSquarings;
  if (s < kMinSquarings) return kMinSquarings;
  return s;
}

}  // namespace

int32_t discretize_system(Matrix ad, Matrix bd, Matrix a, Matrix b, float t) {
  float norm = 0.0f;
  if (normM(a, kNormFrobenius, &norm) != kMatrixDone) return kDiscretizeNotDone;
  const int32_t s = squarings(t, norm);
  const float h = std::ldexp(t, -s);

  const int32_t n = ad.rows;
  Matrix eye{n, n, nullptr}, e1{n, n, nullptr}, e2{n, n, nullptr}, e3{n, n, nullptr};
  Matrix* list[] = {&eye, &e1, &e2, &e3};
  void* block = matrix_space_alloc(list, 4);
  if (block == nullptr) return kDiscretizeNotDone;
  eyeM(eye);
  eyeM(e1);
  eyeM(e2);
  // e1 := I + ah/2 + (ah)²/6 + (ah)³/24 + (ah)⁴/120.
  for (int32_t i = 2; i <= 5; ++i) {
    multM_fast(e3, e2, a);
    multMS(e2, e3, h / static_cast<float>(i));
    addM(e1, e1, e2);
  }
  // e1 := the integral of exp(a tau) over one step, ad := exp(a h).
  multMS(e1, e1, h);
  multM_fast(ad, a, e1);
  addM(ad, ad, eye);
  // Each squaring doubles the interval: its integral is (I + exp(a h)) times
  // the integral over one step.
  for (int32_t i = 0; i < s; ++i) {
    addM(e2, ad, eye);
    multM_fast(e3, e2, e1);
    copyM(e1, e3);
    if (multM(ad, ad, ad, kMultProduct) != kMatrixDone) {
      matrix_space_free(block);
      return kDiscretizeNotDone;
    }
  }
  multM_fast(bd, e1, b);
  matrix_space_free(block);
  return kDiscretizeDone;
}

namespace {

// The working matrices of the Riccati iteration, in one block.
struct RiccatiWork {
  // n x n
  Matrix ak, gk, hk, ak1, gk1, hk1, w, eye, t1, t2;
  // n x m
  Matrix ct, l0, l1;
  // m x m
  Matrix rinv, s;
  // m x n
  Matrix rc;
};

// l := a h cᵀ (c h cᵀ + r)⁻¹; false when the inverse or a product fails.
bool estimator_gain(RiccatiWork& x, Matrix l, Matrix h, Matrix a, Matrix c, Matrix r, MathStatus* status) {
  multM_fast(x.t1, a, h);
  multM_fast(l, x.t1, x.ct);
  multM_fast(x.rc, c, h);
  multM_fast(x.s, x.rc, x.ct);
  addM(x.s, x.s, r);
  if (invM(x.s, x.s, status) != kMatrixDone) return false;
  return multM(l, l, x.s, kMultProduct) == kMatrixDone;
}

}  // namespace

int32_t riccati(Matrix k, Matrix a, Matrix c, Matrix q, Matrix r, MathStatus* status) {
  if (!has_elements(k) || !has_elements(a) || !has_elements(c) || !has_elements(q) || !has_elements(r) ||
      a.rows != a.cols || q.rows != q.cols || c.cols != a.cols || k.rows != a.cols || r.rows != r.cols ||
      r.rows != c.rows || r.cols != k.cols) {
    return kMatrixNotDone;
  }
  const int32_t n = a.rows;
  const int32_t m = r.rows;
  RiccatiWork x{};
  Matrix* list[] = {&x.ak, &x.gk, &x.hk, &x.ak1, &x.gk1, &x.hk1, &x.w, &x.eye, &x.t1, &x.t2,
                    &x.ct, &x.l0, &x.l1, &x.rinv, &x.s, &x.rc};
  for (int32_t i = 0; i < 10; ++i) *list[i] = Matrix{n, n, nullptr};
  for (int32_t i = 10; i < 13; ++i) *list[i] = Matrix{n, m, nullptr};
  x.rinv = x.s = Matrix{m, m, nullptr};
  x.rc = Matrix{m, n, nullptr};
  void* block = matrix_space_alloc(list, 16);
  if (block == nullptr) return kMatrixNotDone;

  int32_t result = kMatrixNotDone;
  bool failed = false;
  if (m == 1) {
    if (std::fabs(r.row[0][0]) > kMathEps) {
      x.rinv.row[0][0] = 1.0f / r.row[0][0];
    } else {
      failed = true;
    }
  } else {
    failed = invM(x.rinv, r, status) != kMatrixDone;
  }
  if (!failed) {
    eyeM(x.eye);
    transM_fast(x.ak, a);
    transM_fast(x.ct, c);
    multM_fast(x.rc, x.rinv, c);
    multM_fast(x.gk, x.ct, x.rc);
    copyM(x.hk, q);
    // The gain of the old H in each step is the new one of the step before.
    failed = !estimator_gain(x, x.l0, x.hk, a, c, r, status);
  }
  for (int32_t step = 1; step <= kRiccatiSteps && !failed; ++step) {
    // w := (I + Gk Hk)⁻¹
    multM_fast(x.t1, x.gk, x.hk);
    addM(x.t1, x.eye, x.t1);
    if (invM(x.w, x.t1, status) != kMatrixDone) {
      failed = true;
      break;
    }
    // Ak+1 := Ak w Ak; Gk+1 := Gk + Ak w Gk Akᵀ; Hk+1 := Hk + Akᵀ Hk w Ak.
    multM_fast(x.t1, x.ak, x.w);
    multM_fast(x.ak1, x.t1, x.ak);
    multM_fast(x.t2, x.t1, x.gk);
    transM_fast(x.hk1, x.ak);
    multM_fast(x.gk1, x.t2, x.hk1);
    addM(x.gk1, x.gk, x.gk1);
    multM_fast(x.t1, x.hk1, x.hk);
    multM_fast(x.t2, x.t1, x.w);
    multM_fast(x.hk1, x.t2, x.ak);
    addM(x.hk1, x.hk, x.hk1);
    if (!estimator_gain(x, x.l1, x.hk1, a, c, r, status)) {
      failed = true;
      break;
    }
    // The largest change of the gain.
    subM(x.l0, x.l1, x.l0);
    const float largest = maxM(x.l0);
    const float smallest = minM(x.l0);
    const float delta = largest > -smallest ? largest : -smallest;
    std::swap(x.ak, x.ak1);
    std::swap(x.gk, x.gk1);
    std::swap(x.hk, x.hk1);
    std::swap(x.l0, x.l1);
    if (delta <= kRiccatiSettled || step == kRiccatiSteps) {
      copyM(k, x.l0);
      result = delta <= kRiccatiSettled && step < kRiccatiSteps ? kMatrixDone : kMatrixNotDone;
      break;
    }
  }
  matrix_space_free(block);
  return result;
}

int32_t acker(Matrix k, Matrix a, Matrix b, Matrix pre, Matrix pim, MathStatus* status) {
  const int32_t n = a.rows;
  if (!has_elements(k) || !has_elements(a) || !has_elements(b) || !has_elements(pre) || !has_elements(pim) ||
      a.cols != n || pre.rows != 1 || pre.cols != n || pim.rows != 1 || pim.cols != n || b.rows != k.cols ||
      b.cols != k.rows || !((b.rows == 1 && b.cols == n) || (b.rows == n && b.cols == 1))) {
    return kMatrixNotDone;
  }
  const bool observer = b.rows == 1;
  Matrix at{n, n, nullptr}, bt{1, n, nullptr}, mo{n, n, nullptr}, mc{n, n, nullptr}, minv{n, n, nullptr},
      qv{n, 1, nullptr}, poly{2, n + 1, nullptr}, phi{n, n, nullptr}, p{n, n, nullptr}, pn{n, n, nullptr},
      v{n, 1, nullptr};
  Matrix* list[] = {&at, &bt, &mo, &mc, &minv, &qv, &poly, &phi, &p, &pn, &v};
  void* block = matrix_space_alloc(list, 11);
  if (block == nullptr) return kMatrixNotDone;

  if (observer) {
    copyM(at, a);
    copyM(bt, b);
  } else {
    transM_fast(at, a);
    transM_fast(bt, b);
  }
  // Row i of mo is bt Atⁱ.
  for (int32_t j = 0; j < n; ++j) mo.row[0][j] = bt.row[0][j];
  for (int32_t i = 1; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (int32_t l = 0; l < n; ++l) sum += mo.row[i - 1][l] * at.row[l][j];
      mo.row[i][j] = sum;
    }
  }
  // Its rank by elimination on a copy.
  copyM(mc, mo);
  int32_t rank = n;
  for (int32_t l = 0; l < rank;) {
    if (std::fabs(mc.row[l][l]) > kMathEps) {
      for (int32_t i = 0; i < n; ++i) {
        if (i == l) continue;
        const float f = mc.row[i][l] / mc.row[l][l];
        for (int32_t j = 0; j < rank; ++j) mc.row[i][j] -= f * mc.row[l][j];
      }
      ++l;
      continue;
    }
    int32_t below = l + 1;
    while (below < n && !(std::fabs(mc.row[below][l]) > kMathEps)) ++below;
    if (below < n) {
      for (int32_t j = 0; j < rank; ++j) std::swap(mc.row[l][j], mc.row[below][j]);
    } else {
      --rank;
      for (int32_t i = 0; i < n; ++i) mc.row[i][l] = mc.row[i][rank];
    }
  }
  int32_t result = kMatrixNotDone;
  if (rank == n && invM(minv, mo, status) == kMatrixDone) {
    for (int32_t i = 0; i < n; ++i) qv.row[i][0] = minv.row[i][n - 1];
    // The desired characteristic polynomial, lowest power first: each
    // factor (s - pole) multiplied in by a complex convolution.
    float* re = poly.row[0];
    float* im = poly.row[1];
    re[0] = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
      const float pr = pre.row[0][i];
      const float pi = pim.row[0][i];
      re[i + 1] = re[i];
      im[i + 1] = im[i];
      for (int32_t j = i; j >= 1; --j) {
        const float new_re = re[j - 1] - (pr * re[j] - pi * im[j]);
        const float new_im = im[j - 1] - (pr * im[j] + pi * re[j]);
        re[j] = new_re;
        im[j] = new_im;
      }
      const float new_re = -(pr * re[0] - pi * im[0]);
      im[0] = -(pr * im[0] + pi * re[0]);
      re[0] = new_re;
    }
    // phi := c0 I + c1 At + ... + cn Atⁿ.
    eyeM(p);
    multMS(phi, p, re[0]);
    for (int32_t i = 1; i <= n; ++i) {
      multM_fast(pn, p, at);
      std::swap(p, pn);
      for (int32_t r = 0; r < n; ++r)
        for (int32_t j = 0; j < n; ++j) phi.row[r][j] += re[i] * p.row[r][j];
    }
    multM_fast(v, phi, qv);
    if (observer) {
      copyM(k, v);
    } else {
      transM_fast(k, v);
    }
    result = kMatrixDone;
  }
  matrix_space_free(block);
  return result;
}

}  // namespace drv
