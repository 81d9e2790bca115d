// Single-precision complex values of the frequency-response calculations.
#pragma once

#include <cmath>

#include "drive/ident/matrix.h"

namespace drv {

struct ComplexF {
  float re;
  float im;
};
static_assert(sizeof(ComplexF) == 8);

inline ComplexF Complex(float re, float im) { return {re, im}; }
inline ComplexF Cadd(ComplexF a, ComplexF b) { return {a.re + b.re, a.im + b.im}; }
inline ComplexF Csub(ComplexF a, ComplexF b) { return {a.re - b.re, a.im - b.im}; }
inline ComplexF Cmul(ComplexF a, ComplexF b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// a / b; a divisor whose squared magnitude is below 2^-23 counts as having
// exactly that squared magnitude, so the result stays finite.
inline ComplexF Cdiv(ComplexF a, ComplexF b) {
  float d = b.im * b.im + b.re * b.re;
  if (d < kMathEps) d = kMathEps;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
inline float Cabs(ComplexF a) { return std::sqrt(a.im * a.im + a.re * a.re); }
inline ComplexF RCmul(float x, ComplexF a) { return {x * a.re, x * a.im}; }

}  // namespace drv
