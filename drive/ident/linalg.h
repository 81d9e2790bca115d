// Linear algebra on the drive's matrices (matrix.h), in single precision:
// inverse, QR decomposition, pseudo-inverse, reduction to Hessenberg form,
// eigenvalues of a real matrix and roots of a polynomial.
//
// The routines with a result return kMatrixDone when they did their work and
// kMatrixNotDone when not; then their outputs are not valid. They take their
// temporaries with `_matrix` (background calculations only); a temporary that
// cannot be had (error 1009) makes a routine free what it holds and return
// kMatrixNotDone without a status bit. Outputs are matrices the caller made
// with the right dimensions.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// The caller's status word of the mathematics: the routines only set bits.
using MathStatus = uint32_t;
inline constexpr MathStatus kMathSingular = 0x10000000;     // a pivot below 1e-15
inline constexpr MathStatus kMathNotConverged = 0x20000000;  // QR or eigenvalue failure

// y = x⁻¹ (n x n) by Gauss-Jordan elimination with partial pivoting; y may
// be x. A pivot below 1e-15 in magnitude: kMathSingular.
int32_t invM(Matrix y, Matrix x, MathStatus* status);
// Householder QR of a (m x n, m >= n): r (n x n) upper triangular, its
// diagonal of the opposite sign of each reflected column's leading element.
// Square a: q (n x n) orthogonal, a = q r. Tall a: q = a r⁻¹ (m x n). A
// reflected column without an element above 1e-15, or more columns than
// rows: kMathNotConverged.
int32_t qrM(Matrix q, Matrix r, Matrix a, MathStatus* status);
// p (n x m) = r⁻¹ qᵀ from the QR of a (m x n, m >= n): the least-squares
// pseudo-inverse of a of full column rank, the inverse of a square one.
int32_t pinvM(Matrix p, Matrix a, MathStatus* status);
// h (n x n) := a reduced to upper Hessenberg form by stabilised elementary
// similarity transforms (eigenvalues kept), everything below the first
// subdiagonal 0.
void hesformM(Matrix h, Matrix a);
// Eigenvalues of an upper Hessenberg a (n x n) by the Francis double-shift
// QR iteration: e (2 x n) row 0 real parts, row 1 imaginary parts, in the
// order they split off from the last column towards the first; in a complex
// pair the lower column has the negative imaginary part. 40 iterations
// without a split, or a 2 x 2 block term above 1e19: kMathNotConverged, the
// columns not reached 0.
int32_t eigM(Matrix e, Matrix a, MathStatus* status);
// Roots of the polynomial p (1 x (n + 1), highest power first) as e (2 x n),
// the eigenvalues of its companion matrix. p is normalised in place to a
// leading coefficient of 1. A leading coefficient 0 is refused (p unchanged).
int32_t rootsP(Matrix e, Matrix p, MathStatus* status);

}  // namespace drv
