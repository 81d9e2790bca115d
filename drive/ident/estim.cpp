// Estimation routines of the motor identification (estim.h).
#include "drive/ident/estim.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "drive/ident/complexf.h"
#include "drive/ident/linalg.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

// Called through trial_cost with a 0 as its fifth argument for the cost alone, and from pi_optim
// with a 1 to get h and g as well. It must be set before pi_lsearch runs, which calls it without a
// null test; pi_optim tests it.
OptiCostFct fct_get_QgH = nullptr;
// Back at kOptiRunning when pi_optim starts and left there when it returns kMatrixNotDone, so a
// verdict stands here only after kMatrixDone.
uint32_t pident_opti_eval = kOptiRunning;

namespace {

// Large against the 1 in the gain's denominator, so the zero start parameters carry almost no
// weight: for a regressor of length 1 the first gain is 1e8 / (1 + 1e8), nearly 1.
constexpr float kRlsStartCovariance = 1e8f;
constexpr int32_t kSearchDirections = 5;
constexpr int32_t kHalvings = 16;

// The work matrices of one call, freed together when it returns.
class WorkMatrices {
 public:
  WorkMatrices() = default;
  // A copy would free the same matrices a second time.
  WorkMatrices(const WorkMatrices&) = delete;
  WorkMatrices& operator=(const WorkMatrices&) = delete;
  ~WorkMatrices() {
    for (int32_t i = count_ - 1; i >= 0; --i) mfree(&held_[i]);
  }
  // A zeroed matrix; all_made() tells whether every one could be had.
  Matrix make(int32_t rows, int32_t cols) {
    Matrix m = _matrix(rows, cols);
    if (m.row == nullptr) {
      // The failure is remembered, so a caller can make all its matrices and test all_made() once
      // before using any of them.
      failed_ = true;
    } else if (count_ < kMax) {
      held_[count_++] = m;
    }
    return m;
  }
  bool all_made() const { return !failed_; }

 private:
  // The most matrices one object may make, since the destructor frees only what is held here.
  static constexpr int32_t kMax = 10;
  Matrix held_[kMax]{};
  int32_t count_ = 0;
  bool failed_ = false;
};

PidentState& pi() { return glax->pident; }

float& at(Matrix v, int32_t k) { return v.row[0][k]; }

}  // namespace

// Recursive least squares for y(k) = -a1 y(k-1) - ... + b0 u(k-d) + ..., with d = na - nb so that
// inputs and outputs reach back equally far. With na = 2 and nb = 1, phi is [-y(k-1), -y(k-2),
// u(k-1), u(k-2)] and the result is [b0, b1, a1, a2]. With na samples or fewer no update runs and
// the result is all zeros.
int32_t pi_rls(Matrix theta_out, Matrix y, Matrix u, int32_t nb, int32_t na) {
  const int32_t n = nb + 1 + na;
  const int32_t d = na - nb;
  const int32_t samples = u.cols;
  if (na < 1 || nb < 0 || d < 0 || theta_out.cols != n || y.cols < samples) return kMatrixNotDone;
  WorkMatrices w;
  Matrix theta = w.make(1, n);
  Matrix p = w.make(n, n);
  Matrix phi = w.make(1, n);
  Matrix p_phi = w.make(n, 1);    // P phi'
  Matrix phi_p = w.make(1, n);    // phi P
  if (!w.all_made()) return kMatrixNotDone;
  for (int32_t i = 0; i < n; ++i) p.row[i][i] = kRlsStartCovariance;
  // The oldest values read are y(k - na) and u(k - d - nb), which is also k - na, so k = na is the
  // first index with a full history.
  for (int32_t k = na; k < samples; ++k) {
    for (int32_t i = 0; i < na; ++i) at(phi, i) = -at(y, k - 1 - i);
    for (int32_t i = 0; i <= nb; ++i) at(phi, na + i) = at(u, k - d - i);
    float denominator = 1.0f;
    float prediction = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      float s = 0.0f;
      for (int32_t j = 0; j < n; ++j) s += p.row[i][j] * at(phi, j);
      p_phi.row[i][0] = s;
      denominator += at(phi, i) * s;
      prediction += at(phi, i) * at(theta, i);
    }
    // Formed before the update, because the loop below overwrites P row by row while still needing
    // phi times the old P.
    for (int32_t j = 0; j < n; ++j) {
      float s = 0.0f;
      for (int32_t i = 0; i < n; ++i) s += at(phi, i) * p.row[i][j];
      at(phi_p, j) = s;
    }
    const float e = at(y, k) - prediction;
    // K = P phi' / (1 + phi P phi'); theta += (K e)'; P = (I - K phi) P.
    for (int32_t i = 0; i < n; ++i) {
      const float gain = p_phi.row[i][0] / denominator;
      at(theta, i) += gain * e;
      for (int32_t j = 0; j < n; ++j) p.row[i][j] -= gain * at(phi_p, j);
    }
  }
  // [u coefficients, y coefficients].
  for (int32_t i = 0; i <= nb; ++i) at(theta_out, i) = at(theta, na + i);
  for (int32_t i = 0; i < na; ++i) at(theta_out, nb + 1 + i) = at(theta, i);
  return kMatrixDone;
}

// Mirrors roots outside the unit circle to 1 / conj(r), which keeps their angle. For [1, -2.5, 1]
// the roots 2 and 0.5 become 0.5 and 0.5, giving [1, -1, 0.25]. If no root lies outside, a stays
// untouched; otherwise it is rewritten with a leading 1.
int32_t pi_stab(Matrix a) {
  const int32_t na = a.cols - 1;
  if (na < 1) return kMatrixDone;
  WorkMatrices w;
  Matrix p = w.make(1, na + 1);
  Matrix roots = w.make(2, na);
  Matrix poly = w.make(2, na + 1);  // rows: real and imaginary parts
  if (!w.all_made()) return kMatrixNotDone;
  copyM(p, a);
  if (rootsP(roots, p, &pi().error_bits) != kMatrixDone) return kMatrixNotDone;
  bool mirrored = false;
  for (int32_t k = 0; k < na; ++k) {
    const float re = roots.row[0][k];
    const float im = roots.row[1][k];
    const float sq = re * re + im * im;
    if (sq > 1.0f) {
      roots.row[0][k] = re / sq;
      roots.row[1][k] = im / sq;
      mirrored = true;
    }
  }
  if (!mirrored) return kMatrixDone;
  // The monic polynomial of the roots: c(z) (z - r) for each root in turn.
  poly.row[0][0] = 1.0f;
  for (int32_t k = 0; k < na; ++k) {
    const ComplexF r = Complex(roots.row[0][k], roots.row[1][k]);
    // Downwards, so that poly[j - 1] is still the coefficient from before this root.
    for (int32_t j = k + 1; j >= 1; --j) {
      const ComplexF c = Csub(Complex(poly.row[0][j], poly.row[1][j]),
                              Cmul(r, Complex(poly.row[0][j - 1], poly.row[1][j - 1])));
      poly.row[0][j] = c.re;
      poly.row[1][j] = c.im;
    }
  }
  // Mirroring keeps conjugate pairs conjugate, so the imaginary parts left out here are only
  // rounding.
  for (int32_t j = 0; j <= na; ++j) at(a, j) = poly.row[0][j];
  return kMatrixDone;
}

// Difference equation from rest: samples before index 0 count as zero. a[0] is taken as 1 and not
// read. With b = [1], a = [1, -0.5] and u = 1, 1, 1, y is 1, 1.5, 1.75. y must not share storage
// with u when b has several coefficients, as older inputs are read again.
void dfilter(Matrix y, Matrix b, Matrix a, Matrix u) {
  const int32_t samples = y.cols;
  for (int32_t i = 0; i < samples; ++i) {
    float s = 0.0f;
    for (int32_t k = 0; k < b.cols && k <= i; ++k) s += at(b, k) * at(u, i - k);
    for (int32_t l = 1; l < a.cols && l <= i; ++l) s -= at(a, l) * at(y, i - l);
    at(y, i) = s;
  }
}

// Simulates x(k+1) = f x(k) + b u(k), y(k) = c x(k). The output is taken before the state moves
// on, so y(0) is c x0 and an input first shows one sample later. A state count outside 1 ..
// kPiltiStates leaves y unwritten.
void pilti(Matrix y, Matrix f, Matrix b, Matrix c, Matrix u, Matrix x0) {
  const int32_t n = f.rows;
  if (n < 1 || n > kPiltiStates) return;
  float x[kPiltiStates];
  float next[kPiltiStates];
  for (int32_t i = 0; i < n; ++i) x[i] = x0.row[i][0];
  for (int32_t k = 0; k < u.cols; ++k) {
    float out = 0.0f;
    for (int32_t i = 0; i < n; ++i) out += c.row[0][i] * x[i];
    at(y, k) = out;
    for (int32_t i = 0; i < n; ++i) {
      // Each row needs the whole old state, hence the separate next.
      float s = 0.0f;
      for (int32_t j = 0; j < n; ++j) s += f.row[i][j] * x[j];
      next[i] = s + b.row[i][0] * at(u, k);
    }
    std::copy(next, next + n, x);
  }
}

namespace {

// The cost of theta without the gradient; false after error bit 0x4000000
// (a failure, or a cost that is not a finite number).
bool trial_cost(float* q, Matrix h, Matrix g, Matrix theta) {
  // Starts at 0, so a cost function that does not report success counts as failed.
  int32_t ok = 0;
  fct_get_QgH(q, h, g, theta, 0, &ok);
  if (ok == 0 || !std::isfinite(*q)) {
    pi().error_bits |= kPidentErrCost;
    return false;
  }
  // A negative cost counts as the largest cost.
  if (*q < 0.0f) *q = FLT_MAX;
  return true;
}

// delta = g mᵀ for direction 1, 2 and 4 (m the pseudo-inverse or the
// inverse of h), g h s for 3 and 5. False when the matrix step fails.
bool direction(int32_t which, Matrix delta, Matrix h, Matrix g, Matrix m) {
  const int32_t n = h.cols;
  MathStatus& status = pi().error_bits;
  switch (which) {
    case 1:
    case 4:
      if (pinvM(m, h, &status) != kMatrixDone) return false;
      break;
    case 2:
      if (invM(m, h, &status) != kMatrixDone) return false;
      break;
    default: {
      float norm = 0.0f;
      if (normM(h, kNormFrobenius, &norm) != kMatrixDone || !(norm > 0.0f)) return false;
      // Dividing by the norm makes the step independent of the scale of h: doubling h leaves delta
      // the same. Direction 5 is direction 3 reversed, as 4 is 1 reversed.
      const float s = (which == 3 ? 1.0f : -1.0f) * static_cast<float>(n) / norm;
      multM_fast(delta, g, h);
      multMS(delta, delta, s);
      return true;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    float s = 0.0f;
    for (int32_t k = 0; k < n; ++k) s += at(g, k) * m.row[j][k];
    at(delta, j) = which == 4 ? -s : s;
  }
  return true;
}

// s = |g h pinv(hᵀh) hᵀ gᵀ| x 100 / ((N - n - 1) cost): 0 when there are
// not more samples than parameters or the fit is exact. False when the
// matrix step fails or s is no number.
bool significance(float* s, Matrix h, Matrix g, int32_t n_samples, float cost) {
  const int32_t n = h.cols;
  const int32_t dof = n_samples - n - 1;
  *s = 0.0f;
  // Keeps the division below away from zero; 100 samples and 4 parameters leave 95 degrees of
  // freedom.
  if (dof <= 0 || cost == 0.0f) return true;
  WorkMatrices w;
  Matrix ht = w.make(n, n);
  Matrix hth = w.make(n, n);
  Matrix p = w.make(n, n);
  Matrix gh = w.make(1, n);
  Matrix row = w.make(1, n);
  Matrix row2 = w.make(1, n);
  if (!w.all_made()) return false;
  transM_fast(ht, h);
  multM_fast(hth, ht, h);
  if (pinvM(p, hth, &pi().error_bits) != kMatrixDone) return false;
  multM_fast(gh, g, h);
  multM_fast(row, gh, p);
  multM_fast(row2, row, ht);
  float v = 0.0f;
  for (int32_t j = 0; j < n; ++j) v += at(row2, j) * at(g, j);
  *s = std::fabs(v) * 100.0f / (static_cast<float>(dof) * cost);
  return std::isfinite(*s);
}

}  // namespace

// Tries the directions in turn until one gives a cost no higher than *q, then updates theta and *q
// together. If none does, both stay as they were and the result is still kMatrixDone with *give_up
// at 1. *give_up means nothing after kMatrixNotDone. Later directions reuse h and g, so the
// cost-only calls must leave them unchanged.
int32_t pi_lsearch(float* q, int32_t* give_up, Matrix theta, Matrix h, Matrix g) {
  const int32_t n = theta.cols;
  *give_up = 1;
  WorkMatrices w;
  Matrix m = w.make(n, n);
  Matrix delta = w.make(1, n);
  Matrix trial = w.make(1, n);
  if (!w.all_made()) return kMatrixNotDone;
  for (int32_t which = 1; which <= kSearchDirections && *give_up == 1; ++which) {
    if (!direction(which, delta, h, g, m)) return kMatrixNotDone;
    *give_up = 0;
    // Full step first, then halves: the compared steps run from 1 down to 2^-15 of delta, and the
    // 17th evaluation ends the direction.
    for (int32_t halvings = 0;; ++halvings) {
      addM(trial, theta, delta);
      float qt = 0.0f;
      if (!trial_cost(&qt, h, g, trial)) return kMatrixNotDone;
      if (halvings == kHalvings) {
        // Evaluated, not compared: this direction gives nothing.
        *give_up = 1;
        break;
      }
      // An equal cost is accepted too; pi_optim then sees a decrease of 0.
      if (qt <= *q) {
        copyM(theta, trial);
        *q = qt;
        break;
      }
      multMS(delta, delta, 0.5f);
    }
  }
  return kMatrixDone;
}

// Each pass evaluates cost, g and h at theta, then lets pi_lsearch move theta. tol is in percent
// of the cost.
int32_t pi_optim(Matrix theta, int32_t n_samples, float tol, int32_t mode) {
  PidentState& p = pi();
  pident_opti_eval = kOptiRunning;
  const int32_t n = theta.cols;
  WorkMatrices w;
  Matrix h = w.make(n, n);
  Matrix g = w.make(1, n);
  if (!w.all_made() || fct_get_QgH == nullptr) return kMatrixNotDone;
  int32_t give_up = 0;
  // Above tol, so that the first pass runs.
  float measure = tol + 1.0f;
  int32_t iterations = 0;
  bool exact = false;
  while (measure > tol && iterations < kOptiIterations && give_up == 0) {
    int32_t ok = 0;
    fct_get_QgH(&p.opti_value, h, g, theta, 1, &ok);
    if (ok == 0 || !std::isfinite(p.opti_value)) {
      p.error_bits |= kPidentErrCost;
      return kMatrixNotDone;
    }
    if (p.opti_value == 0.0f) {
      // An exact fit: nothing is left to decrease.
      exact = true;
      break;
    }
    float s = 0.0f;
    if (mode == 1 && !significance(&s, h, g, n_samples, p.opti_value)) {
      p.error_bits |= kPidentErrCost;
      return kMatrixNotDone;
    }
    float q = p.opti_value;
    if (pi_lsearch(&q, &give_up, theta, h, g) != kMatrixDone) {
      p.error_bits |= kPidentErrLineSearch;
      return kMatrixNotDone;
    }
    // Relative decrease in percent: from 2.0 to 1.9 gives 5. The cost is not zero here, as an
    // exact fit has left the loop.
    measure = (p.opti_value - q) * 100.0f / p.opti_value;
    // In mode 1 outside simulation, the significance must also fall to tol before the loop ends.
    if (mode == 1 && glax->pctrl.simulation == 0) measure = std::max(s, measure);
    p.opti_value = q;
    ++iterations;
  }
  // Looser than the loop's own test: with tol = 0.01 a last measure below 1 counts as converged,
  // even at the iteration limit. A search that gave up has a decrease of 0, so for a positive tol
  // it gets past this test only when the significance holds the measure up.
  if (exact || measure < 100.0f * tol) {
    pident_opti_eval = kOptiConverged;
  } else if (iterations >= kOptiIterations - 1) {
    pident_opti_eval = kOptiIterationLimit;
  } else {
    pident_opti_eval = kOptiGaveUp;
  }
  return kMatrixDone;
}

}  // namespace drv
