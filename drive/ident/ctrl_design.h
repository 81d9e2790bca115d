// Control design on the drive's matrices (matrix.h): the zero-order-hold
// discretisation of a continuous system, the steady-state gain of a linear
// estimator from the discrete algebraic Riccati equation, and pole placement
// by Ackermann's formula. Background calculations only.
#pragma once

#include <cstdint>

#include "drive/ident/linalg.h"
#include "drive/ident/matrix.h"

namespace drv {

// Results of `discretize_system`.
inline constexpr int32_t kDiscretizeDone = 0;
inline constexpr int32_t kDiscretizeNotDone = 1;

// ad (n x n) = exp(a t), bd (n x p) = (integral of exp(a tau) from 0 to t) b,
// by a fifth-order series with scaling and squaring. kDiscretizeNotDone only
// when memory could not be had.
int32_t discretize_system(Matrix ad, Matrix bd, Matrix a, Matrix b, float t);
// k (n x m) = a P cᵀ (c P cᵀ + r)⁻¹, the gain of the one-step predictor,
// with P the solution of P = a P aᵀ - a P cᵀ (c P cᵀ + r)⁻¹ c P aᵀ + q, by
// the doubling iteration (at most 100 steps). kMatrixDone when the gain
// settled within 99 steps; kMatrixNotDone for dimensions that do not fit, a
// singular r or inverse, memory, or no convergence (k then holds the last
// gain).
int32_t riccati(Matrix k, Matrix a, Matrix c, Matrix q, Matrix r, MathStatus* status);
// Pole placement with the poles pre + j pim (1 x n each). b a column (n x 1):
// k (1 x n) places the eigenvalues of a - b k; b a row (1 x n): k (n x 1)
// places those of a - k b. kMatrixNotDone for dimensions that do not fit, an
// uncontrollable (unobservable) pair (no status bit), a singular matrix or
// memory; k is then not written.
int32_t acker(Matrix k, Matrix a, Matrix b, Matrix pre, Matrix pim, MathStatus* status);

}  // namespace drv
