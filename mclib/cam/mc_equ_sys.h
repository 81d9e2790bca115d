// The library's dense linear equation system: one record in the library
// block's equation-system workspace (McList byte 60), shared by every caller
// in every task, used only while the caller holds the equation-system lock
// whose two bytes open the record. Coefficients and the right-hand side are
// counted from 1; row 0 of the coefficient matrix is never used, so the
// lock, the solved flag and the dimension sit there. The solve is an LU
// decomposition with implicit partial pivoting (Crout), in double precision,
// in place, without allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr int32_t kEquSysMax = 129;  // unknowns
inline constexpr int32_t kEquSysCols = 130;

struct CMmaLinearEquations {
  uint8_t lock;     // 0: the library's equation-system lock
  uint8_t token;    // 1: token of its holder
  uint8_t solved;   // 2: 1 after a successful solve, cleared by every store
  uint8_t spare3;
  int32_t dimension;  // 4: unknowns, 1..129
  uint8_t row0_rest[kEquSysCols * 8 - 8];
  f64_a4 rows[kEquSysMax][kEquSysCols];  // 1040: rows 1..129, columns 0..129 (0 unused)
  f64_a4 rhs[kEquSysMax + 2];             // 135200: b(1..129); the solution after a solve
};
static_assert(sizeof(CMmaLinearEquations) == mcEQU_SYS_SIZE);
static_assert(offsetof(CMmaLinearEquations, token) == 1);
static_assert(offsetof(CMmaLinearEquations, solved) == 2);
static_assert(offsetof(CMmaLinearEquations, dimension) == 4);
static_assert(offsetof(CMmaLinearEquations, rows) == kEquSysCols * 8);
static_assert(offsetof(CMmaLinearEquations, rhs) == kEquSysCols * kEquSysCols * 8);

// The record in the library block's workspace; null without one.
CMmaLinearEquations* mcEquSys(McList* list);

// Clears the solved flag, the first n x n coefficients and the right-hand
// side; the dimension becomes n, at least 1 and at most 129.
void CMmaLinearEquationsInit(CMmaLinearEquations* sys, int32_t n);
// Stores A(i, j) or b(i); an index outside 1..dimension is not written.
void CMmaSetCoefficient(CMmaLinearEquations* sys, int32_t i, int32_t j, double value);
void CMmaSetRightHandSide(CMmaLinearEquations* sys, int32_t i, double value);
// Decomposes and solves in place: 1 and solved on success, 0 for a singular
// matrix (a row of zeros, or a pivot exactly 0).
uint8_t CMmaCalculate(CMmaLinearEquations* sys);
// x(i) after a successful solve and for 1 <= i <= dimension, else 0.
double CMmaGetSolution(const CMmaLinearEquations* sys, int32_t i);

}  // namespace mc
