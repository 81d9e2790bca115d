// The estimation routines the motor identification fits its models with: a
// recursive least-squares estimator of a discrete transfer function, the
// stability correction of its denominator, a direct-form filter and a
// state-space simulation that produce model outputs, and an iterative
// optimiser with a line search that refines a parameter vector against a
// cost function the method supplies.
//
// A transfer function B(z)/A(z) is the row vector theta = [b0 .. b_nb, a1 ..
// a_na], numerator first, A(z) = 1 + a1 z^-1 + .. + a_na z^-na and B(z) =
// b0 z^-d + .. with d = na - nb. Signals are row vectors (1 x N).
//
// Single precision throughout; the routines are background calculations
// (matrix.h): their work matrices come through the axis' memory request and
// are freed before they return, and one that cannot be had makes the
// routine report failure.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// The cost function of `pi_optim`: writes the cost of theta into *q and,
// when `flag` is 1, also h (n x n) and g (1 x n) such that g (h^-1)ᵀ is its
// proposed step; *ok = 1 when it could, 0 on a failure (memory or a maths
// routine).
using OptiCostFct = void (*)(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok);

// The cost function `pi_optim` works with; set by the caller.
extern OptiCostFct fct_get_QgH;

// Result classes of the last `pi_optim` (`pident_opti_eval`).
inline constexpr uint32_t kOptiRunning = 0;
inline constexpr uint32_t kOptiConverged = 1;
inline constexpr uint32_t kOptiIterationLimit = 2;
inline constexpr uint32_t kOptiGaveUp = 3;
extern uint32_t pident_opti_eval;

// Error bits of the optimiser (ParID 965).
inline constexpr uint32_t kPidentErrCost = 0x4000000;     // the cost function failed
inline constexpr uint32_t kPidentErrLineSearch = 0x8000000;  // the line search failed

inline constexpr int32_t kOptiIterations = 40;

// Recursive least squares without forgetting: theta_out (1 x (nb + 1 + na))
// from the output y and the input u (1 x N each, N the columns of u),
// 0 < na, 0 <= nb <= na. 1 done, 0 failed (no memory, wrong sizes).
int32_t pi_rls(Matrix theta_out, Matrix y, Matrix u, int32_t nb, int32_t na);
// Replaces every root of the denominator a (1 x (na + 1), highest power
// first) outside the unit circle by its mirror image r / |r|^2 and, when one
// was replaced, writes the monic polynomial of the roots back into a.
// 1 done, 0 failed (the roots could not be found: status bits in ParID 965).
int32_t pi_stab(Matrix a);
// y (1 x N) = u filtered by b / a in direct form, a[0] taken as 1.
void dfilter(Matrix y, Matrix b, Matrix a, Matrix u);
// y[k] = c x, then x = f x + b u[k], from x = x0: f (n x n), b and x0
// (n x 1), c (1 x n), n at most kPiltiStates; a larger system leaves y as
// it is.
inline constexpr int32_t kPiltiStates = 7;
void pilti(Matrix y, Matrix f, Matrix b, Matrix c, Matrix u, Matrix x0);
// At most 40 iterations of the cost function's step and a line search on
// theta (improved in place) from N samples, down to a relative decrease of
// tol percent; mode 1 also measures the step's significance. 1 finished
// (the class in `pident_opti_eval`), 0 failed (error bit 0x4000000 or
// 0x8000000, or no memory).
int32_t pi_optim(Matrix theta, int32_t n_samples, float tol, int32_t mode);
// Looks for a lower cost than *q along five step directions, halving each
// up to 16 times: theta and *q take the first trial that is not worse;
// *give_up = 1 when none was. 1 finished, 0 failed.
int32_t pi_lsearch(float* q, int32_t* give_up, Matrix theta, Matrix h, Matrix g);

}  // namespace drv
