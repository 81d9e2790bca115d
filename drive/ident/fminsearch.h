// Derivative-free minimisation of a cost over a parameter row vector: the
// Nelder-Mead simplex method (reflection 1, expansion 2, contraction and
// shrink 0.5) from a 5 % start simplex, with absolute tolerances of 1e-4 on
// the cost spread and the simplex size and at most 200 n iterations.
// Background calculations only (matrix.h).
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// The cost of a 1 x n point; d1 and d2 point to the minimiser's copies of
// the caller's data descriptors. It must not keep the point pointer.
using CostFct = float (*)(Matrix* point, Matrix* d1, Matrix* d2);

inline constexpr int32_t kFminDone = 0;
inline constexpr int32_t kFminNoMemory = 1;

// Minimises cost from the start point x (1 x n), which is also working
// storage. kFminDone: x holds the best point and *fval its cost, evaluated
// once more at the end (also when the iteration limit ended the search).
// kFminNoMemory: a working matrix could not be had (error 1009), x and *fval
// unchanged.
int32_t fminsearch(float* fval, Matrix x, Matrix d1, Matrix d2, CostFct cost);

}  // namespace drv
