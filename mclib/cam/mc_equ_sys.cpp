// The library's linear equation system (see mc_equ_sys.h).
#include "mc_equ_sys.h"

#include <cmath>
#include <cstring>

namespace mc {

namespace {

// The row index counts from 1 but the storage starts at row 1, so at(s, 1, 1) is rows[0][1].
// Column 0 exists only to keep the column index unshifted.
inline f64_a4& at(CMmaLinearEquations* s, int32_t i, int32_t j) { return s->rows[i - 1][j]; }

bool in_range(const CMmaLinearEquations* s, int32_t i) { return i >= 1 && i <= s->dimension; }

// Crout's decomposition with implicit partial pivoting; the row exchanges
// into perm. False for a singular matrix.
bool decompose(CMmaLinearEquations* s, int32_t* perm) {
  const int32_t n = s->dimension;
  double scale[kEquSysMax + 1];
  for (int32_t i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int32_t j = 1; j <= n; ++j) big = std::fmax(big, std::fabs(at(s, i, j)));
    // A row of zeros makes the matrix singular, and this return also keeps the next line from
    // dividing by zero.
    if (big == 0.0) return false;
    // Weighs each pivot candidate against the largest coefficient of its own row. Row (2, 1000)
    // gets merit 0.002 and row (1, 1) merit 1, so the second is the pivot although 2 is greater
    // than 1.
    scale[i] = 1.0 / big;
  }
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i < j; ++i) {
      double sum = at(s, i, j);
      for (int32_t k = 1; k < i; ++k) sum -= at(s, i, k) * at(s, k, j);
      at(s, i, j) = sum;
    }
    double big = 0.0;
    int32_t pivot = j;
    for (int32_t i = j; i <= n; ++i) {
      double sum = at(s, i, j);
      for (int32_t k = 1; k < j; ++k) sum -= at(s, i, k) * at(s, k, j);
      at(s, i, j) = sum;
      const double merit = scale[i] * std::fabs(sum);
      if (merit >= big) {  // on equal merit the later row
        big = merit;
        pivot = i;
      }
    }
    if (pivot != j) {
      // Whole rows are exchanged, including the multipliers already stored left of column j, so
      // substitute can apply the exchanges in the order of perm while it eliminates.
      for (int32_t k = 1; k <= n; ++k) {
        const double t = at(s, pivot, k);
        at(s, pivot, k) = at(s, j, k);
        at(s, j, k) = t;
      }
      // Only this entry needs the update, because scale[j] is not read again for later columns.
      scale[pivot] = scale[j];
    }
    perm[j] = pivot;
    const double d = at(s, j, j);
    if (d == 0.0 || !std::isfinite(d)) return false;  // no substitute for a zero pivot
    if (j < n) {
      for (int32_t i = j + 1; i <= n; ++i) at(s, i, j) = at(s, i, j) / d;
    }
  }
  return true;
}

// Forward elimination takes the diagonal of the lower factor as 1, since decompose divided the
// multipliers by the pivot. first marks the first non-zero right-hand value, so leading zeros cost
// no inner loop.
void substitute(CMmaLinearEquations* s, const int32_t* perm) {
  const int32_t n = s->dimension;
  f64_a4* b = s->rhs;
  int32_t first = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t p = perm[i];
    double v = b[p];
    b[p] = b[i];
    if (first != 0) {
      for (int32_t k = first; k < i; ++k) v -= at(s, i, k) * b[k];
    } else if (v != 0.0) {
      first = i;
    }
    b[i] = v;
  }
  for (int32_t i = n; i >= 1; --i) {
    double v = b[i];
    for (int32_t k = i + 1; k <= n; ++k) v -= at(s, i, k) * b[k];
    b[i] = v / at(s, i, i);
  }
}

}  // namespace

CMmaLinearEquations* mcEquSys(McList* list) {
  if (list == nullptr || list->equ_sys == nullptr) return nullptr;
  return reinterpret_cast<CMmaLinearEquations*>(list->equ_sys);
}

void CMmaLinearEquationsInit(CMmaLinearEquations* s, int32_t n) {
  s->solved = 0;
  s->dimension = n < 1 ? 1 : (n > kEquSysMax ? kEquSysMax : n);
  // Only the first n x n coefficients are ever read for a system of n.
  for (int32_t i = 1; i <= s->dimension; ++i) {
    for (int32_t j = 0; j <= s->dimension; ++j) at(s, i, j) = 0.0;
  }
  for (auto& v : s->rhs) v = 0.0;
}

void CMmaSetCoefficient(CMmaLinearEquations* s, int32_t i, int32_t j, double value) {
  if (!in_range(s, i) || !in_range(s, j)) return;
  at(s, i, j) = value;
  // The right-hand side may hold an earlier solution, which no longer fits the changed matrix.
  s->solved = 0;
}

void CMmaSetRightHandSide(CMmaLinearEquations* s, int32_t i, double value) {
  if (!in_range(s, i)) return;
  s->rhs[i] = value;
  s->solved = 0;
}

// The factors replace the coefficients and the solution replaces the right-hand side. Before
// another solve the caller must store both again, also after a failure, which leaves the matrix
// partly decomposed.
uint8_t CMmaCalculate(CMmaLinearEquations* s) {
  s->solved = 0;
  if (s->dimension < 1 || s->dimension > kEquSysMax) return 0;
  int32_t perm[kEquSysMax + 1];
  for (int32_t i = 0; i <= kEquSysMax; ++i) perm[i] = i;
  if (!decompose(s, perm)) return 0;
  substitute(s, perm);
  s->solved = 1;
  return 1;
}

double CMmaGetSolution(const CMmaLinearEquations* s, int32_t i) {
  if (s->solved == 0 || !in_range(s, i)) return 0.0;
  return s->rhs[i];
}

}  // namespace mc
