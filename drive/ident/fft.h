// The real forward FFT of the frequency-response and ripple evaluations:
// FFTPACK's mixed-radix transform (radix 4, 2 and a general odd pass) in
// single precision, scaled into cosine and sine amplitudes.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"

namespace drv {

// Transforms the n = x->cols samples of row 0 of x. a (cosine amplitudes)
// and b (sine amplitudes) are row vectors of at least n / 2 + 1 columns:
// a(0, 0) the mean, b(0, 0) 0; for 0 < k < n / 2, a(0, k) = 2/n Re X(k) and
// b(0, k) = 2/n Im X(k) with X(k) = sum over j of x(j) e^(-2 pi i j k / n);
// for even n, a(0, n/2) = 2/n X(n/2) and b(0, n/2) is not written.
// The work area (three blocks of 4 n, 4 n and 4 n + 60 bytes, each within
// one heap segment) comes through the memory request (background
// calculations only; not counted in `matrix_bytes`). 0, or 1 after error
// 1009 with a and b untouched and nothing kept; also 1 for no samples.
int32_t fft(const Matrix* x, Matrix* a, Matrix* b);

}  // namespace drv
