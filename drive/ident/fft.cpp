// The real forward FFT (fft.h): FFTPACK's factorisation, twiddle factors and
// passes. The passes index their arrays as FFTPACK does, from 1, through
// small accessors over the flat arrays.
#include "drive/ident/fft.h"

#include <cmath>
#include <cstdint>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfSqrt2 = 0.70710677f;
// Words of the factor list: n, the factor count, then the factors. The
// largest array, the twiddle factors with the list, within one heap segment
// (1 MiB) limits n to 262,129, which has at most 11 factors.
constexpr int32_t kFactorWords = 15;
constexpr int32_t kMaxFactors = kFactorWords - 2;

// A 3-dimensional Fortran array (d1, d2, d3) indexed from 1.
struct Array3 {
  float* p;
  int32_t d1, d2;
  float& operator()(int32_t i, int32_t j, int32_t k) const { return p[(i - 1) + d1 * ((j - 1) + d2 * (k - 1))]; }
};
// A 2-dimensional one (d1, d2).
struct Array2 {
  float* p;
  int32_t d1;
  float& operator()(int32_t i, int32_t j) const { return p[(i - 1) + d1 * (j - 1)]; }
};

// Factors n (trial divisors 4, 2, 3, 5, 7, 9, ...; a 2 found after other
// factors moves to the front) into ifac and computes the twiddle factors of
// the passes into wa (n words).
void rffti(int32_t n, float* wa, int32_t* ifac) {
  static constexpr int32_t kFirstTrials[4] = {4, 2, 3, 5};
  int32_t nl = n;
  int32_t nf = 0;
  int32_t trial = 0;
  for (int32_t j = 0; nl != 1 && nf < kMaxFactors; ++j) {
    trial = j < 4 ? kFirstTrials[j] : trial + 2;
    while (nl % trial == 0 && nf < kMaxFactors) {
      ++nf;
      ifac[nf + 1] = trial;
      nl /= trial;
      if (trial == 2 && nf != 1) {
        for (int32_t i = nf; i >= 2; --i) ifac[i + 1] = ifac[i];
        ifac[2] = 2;
      }
    }
  }
  ifac[0] = n;
  ifac[1] = nf;

  const float argh = kTwoPi / static_cast<float>(n);
  int32_t is = 0;
  int32_t l1 = 1;
  for (int32_t k1 = 1; k1 <= nf - 1; ++k1) {
    const int32_t ip = ifac[k1 + 1];
    int32_t ld = 0;
    const int32_t l2 = l1 * ip;
    const int32_t ido = n / l2;
    for (int32_t j = 1; j <= ip - 1; ++j) {
      ld += l1;
      int32_t i = is;
      const float argld = static_cast<float>(ld) * argh;
      float fi = 0.0f;
      for (int32_t ii = 3; ii <= ido; ii += 2) {
        i += 2;
        fi += 1.0f;
        const float arg = fi * argld;
        wa[i - 2] = std::cos(arg);
        wa[i - 1] = std::sin(arg);
      }
      is += ido;
    }
    l1 = l2;
  }
}

void radf2(int32_t ido, int32_t l1, float* cc_p, float* ch_p, const float* wa1) {
  const Array3 cc{cc_p, ido, l1};
  const Array3 ch{ch_p, ido, 2};
  for (int32_t k = 1; k <= l1; ++k) {
    ch(1, 1, k) = cc(1, k, 1) + cc(1, k, 2);
    ch(ido, 2, k) = cc(1, k, 1) - cc(1, k, 2);
  }
  if (ido < 2) return;
  if (ido > 2) {
    const int32_t idp2 = ido + 2;
    for (int32_t k = 1; k <= l1; ++k) {
      for (int32_t i = 3; i <= ido; i += 2) {
        const int32_t ic = idp2 - i;
        const float tr2 = wa1[i - 3] * cc(i - 1, k, 2) + wa1[i - 2] * cc(i, k, 2);
        const float ti2 = wa1[i - 3] * cc(i, k, 2) - wa1[i - 2] * cc(i - 1, k, 2);
        ch(i, 1, k) = cc(i, k, 1) + ti2;
        ch(ic, 2, k) = ti2 - cc(i, k, 1);
        ch(i - 1, 1, k) = cc(i - 1, k, 1) + tr2;
        ch(ic - 1, 2, k) = cc(i - 1, k, 1) - tr2;
      }
    }
    if (ido % 2 == 1) return;
  }
  for (int32_t k = 1; k <= l1; ++k) {
    ch(1, 2, k) = -cc(ido, k, 2);
    ch(ido, 1, k) = cc(ido, k, 1);
  }
}

void radf4(int32_t ido, int32_t l1, float* cc_p, float* ch_p, const float* wa1, const float* wa2,
           const float* wa3) {
  const Array3 cc{cc_p, ido, l1};
  const Array3 ch{ch_p, ido, 4};
  for (int32_t k = 1; k <= l1; ++k) {
    const float tr1 = cc(1, k, 2) + cc(1, k, 4);
    const float tr2 = cc(1, k, 1) + cc(1, k, 3);
    ch(1, 1, k) = tr1 + tr2;
    ch(ido, 4, k) = tr2 - tr1;
    ch(ido, 2, k) = cc(1, k, 1) - cc(1, k, 3);
    ch(1, 3, k) = cc(1, k, 4) - cc(1, k, 2);
  }
  if (ido < 2) return;
  if (ido > 2) {
    const int32_t idp2 = ido + 2;
    for (int32_t k = 1; k <= l1; ++k) {
      for (int32_t i = 3; i <= ido; i += 2) {
        const int32_t ic = idp2 - i;
        const float cr2 = wa1[i - 3] * cc(i - 1, k, 2) + wa1[i - 2] * cc(i, k, 2);
        const float ci2 = wa1[i - 3] * cc(i, k, 2) - wa1[i - 2] * cc(i - 1, k, 2);
        const float cr3 = wa2[i - 3] * cc(i - 1, k, 3) + wa2[i - 2] * cc(i, k, 3);
        const float ci3 = wa2[i - 3] * cc(i, k, 3) - wa2[i - 2] * cc(i - 1, k, 3);
        const float cr4 = wa3[i - 3] * cc(i - 1, k, 4) + wa3[i - 2] * cc(i, k, 4);
        const float ci4 = wa3[i - 3] * cc(i, k, 4) - wa3[i - 2] * cc(i - 1, k, 4);
        const float tr1 = cr2 + cr4;
        const float tr4 = cr4 - cr2;
        const float ti1 = ci2 + ci4;
        const float ti4 = ci2 - ci4;
        const float ti2 = cc(i, k, 1) + ci3;
        const float ti3 = cc(i, k, 1) - ci3;
        const float tr2 = cc(i - 1, k, 1) + cr3;
        const float tr3 = cc(i - 1, k, 1) - cr3;
        ch(i - 1, 1, k) = tr1 + tr2;
        ch(ic - 1, 4, k) = tr2 - tr1;
        ch(i, 1, k) = ti1 + ti2;
        ch(ic, 4, k) = ti1 - ti2;
        ch(i - 1, 3, k) = ti4 + tr3;
        ch(ic - 1, 2, k) = tr3 - ti4;
        ch(i, 3, k) = tr4 + ti3;
        ch(ic, 2, k) = tr4 - ti3;
      }
    }
    if (ido % 2 == 1) return;
  }
  for (int32_t k = 1; k <= l1; ++k) {
    const float ti1 = -kHalfSqrt2 * (cc(ido, k, 2) + cc(ido, k, 4));
    const float tr1 = kHalfSqrt2 * (cc(ido, k, 2) - cc(ido, k, 4));
    ch(ido, 1, k) = tr1 + cc(ido, k, 1);
    ch(ido, 3, k) = cc(ido, k, 1) - tr1;
    ch(1, 2, k) = ti1 - cc(ido, k, 3);
    ch(1, 4, k) = ti1 + cc(ido, k, 3);
  }
}

// The general odd-radix pass. cc (with its views c1 and c2) and ch (with
// ch2) are the two arrays of the transform; for ido > 1 the input is in cc,
// for ido = 1 in ch; the output is in cc.
void radfg(int32_t ido, int32_t ip, int32_t l1, int32_t idl1, float* c_p, float* h_p, const float* wa) {
  const Array3 cc{c_p, ido, ip};
  const Array3 c1{c_p, ido, l1};
  const Array2 c2{c_p, idl1};
  const Array3 ch{h_p, ido, l1};
  const Array2 ch2{h_p, idl1};
  const float arg = kTwoPi / static_cast<float>(ip);
  const float dcp = std::cos(arg);
  const float dsp = std::sin(arg);
  const int32_t ipph = (ip + 1) / 2;
  const int32_t ipp2 = ip + 2;
  const int32_t idp2 = ido + 2;

  if (ido == 1) {
    for (int32_t ik = 1; ik <= idl1; ++ik) c2(ik, 1) = ch2(ik, 1);
  } else {
    for (int32_t ik = 1; ik <= idl1; ++ik) ch2(ik, 1) = c2(ik, 1);
    for (int32_t j = 2; j <= ip; ++j)
      for (int32_t k = 1; k <= l1; ++k) ch(1, k, j) = c1(1, k, j);
    int32_t is = -ido;
    for (int32_t j = 2; j <= ip; ++j) {
      is += ido;
      for (int32_t k = 1; k <= l1; ++k) {
        int32_t idij = is;
        for (int32_t i = 3; i <= ido; i += 2) {
          idij += 2;
          ch(i - 1, k, j) = wa[idij - 2] * c1(i - 1, k, j) + wa[idij - 1] * c1(i, k, j);
          ch(i, k, j) = wa[idij - 2] * c1(i, k, j) - wa[idij - 1] * c1(i - 1, k, j);
        }
      }
    }
    for (int32_t j = 2; j <= ipph; ++j) {
      const int32_t jc = ipp2 - j;
      for (int32_t k = 1; k <= l1; ++k) {
        for (int32_t i = 3; i <= ido; i += 2) {
          c1(i - 1, k, j) = ch(i - 1, k, j) + ch(i - 1, k, jc);
          c1(i - 1, k, jc) = ch(i, k, j) - ch(i, k, jc);
          c1(i, k, j) = ch(i, k, j) + ch(i, k, jc);
          c1(i, k, jc) = ch(i - 1, k, jc) - ch(i - 1, k, j);
        }
      }
    }
  }
  for (int32_t j = 2; j <= ipph; ++j) {
    const int32_t jc = ipp2 - j;
    for (int32_t k = 1; k <= l1; ++k) {
      c1(1, k, j) = ch(1, k, j) + ch(1, k, jc);
      c1(1, k, jc) = ch(1, k, jc) - ch(1, k, j);
    }
  }

  float ar1 = 1.0f;
  float ai1 = 0.0f;
  for (int32_t l = 2; l <= ipph; ++l) {
    const int32_t lc = ipp2 - l;
    const float ar1h = dcp * ar1 - dsp * ai1;
    ai1 = dcp * ai1 + dsp * ar1;
    ar1 = ar1h;
    for (int32_t ik = 1; ik <= idl1; ++ik) {
      ch2(ik, l) = c2(ik, 1) + ar1 * c2(ik, 2);
      ch2(ik, lc) = ai1 * c2(ik, ip);
    }
    const float dc2 = ar1;
    const float ds2 = ai1;
    float ar2 = ar1;
    float ai2 = ai1;
    for (int32_t j = 3; j <= ipph; ++j) {
      const int32_t jc = ipp2 - j;
      const float ar2h = dc2 * ar2 - ds2 * ai2;
      ai2 = dc2 * ai2 + ds2 * ar2;
      ar2 = ar2h;
      for (int32_t ik = 1; ik <= idl1; ++ik) {
        ch2(ik, l) = ch2(ik, l) + ar2 * c2(ik, j);
        ch2(ik, lc) = ch2(ik, lc) + ai2 * c2(ik, jc);
      }
    }
  }
  for (int32_t j = 2; j <= ipph; ++j)
    for (int32_t ik = 1; ik <= idl1; ++ik) ch2(ik, 1) = ch2(ik, 1) + c2(ik, j);

  for (int32_t k = 1; k <= l1; ++k)
    for (int32_t i = 1; i <= ido; ++i) cc(i, 1, k) = ch(i, k, 1);
  for (int32_t j = 2; j <= ipph; ++j) {
    const int32_t jc = ipp2 - j;
    const int32_t j2 = j + j;
    for (int32_t k = 1; k <= l1; ++k) {
      cc(ido, j2 - 2, k) = ch(1, k, j);
      cc(1, j2 - 1, k) = ch(1, k, jc);
    }
  }
  if (ido == 1) return;
  for (int32_t j = 2; j <= ipph; ++j) {
    const int32_t jc = ipp2 - j;
    const int32_t j2 = j + j;
    for (int32_t k = 1; k <= l1; ++k) {
      for (int32_t i = 3; i <= ido; i += 2) {
        const int32_t ic = idp2 - i;
        cc(i - 1, j2 - 1, k) = ch(i - 1, k, j) + ch(i - 1, k, jc);
        cc(ic - 1, j2 - 2, k) = ch(i - 1, k, j) - ch(i - 1, k, jc);
        cc(i, j2 - 1, k) = ch(i, k, j) + ch(i, k, jc);
        cc(ic, j2 - 2, k) = ch(i, k, jc) - ch(i, k, j);
      }
    }
  }
}

// The transform of c (n words) with the scratch array ch, last factor first.
void rfftf1(int32_t n, float* c, float* ch, const float* wa, const int32_t* ifac) {
  const int32_t nf = ifac[1];
  bool in_c = true;  // where the data are before the next pass
  int32_t l2 = n;
  int32_t iw = n;  // 1-based index into wa
  for (int32_t k1 = 1; k1 <= nf; ++k1) {
    const int32_t ip = ifac[nf - k1 + 2];
    const int32_t l1 = l2 / ip;
    const int32_t ido = n / l2;
    const int32_t idl1 = ido * l1;
    iw -= (ip - 1) * ido;
    float* from = in_c ? c : ch;
    float* to = in_c ? ch : c;
    const float* w1 = wa + iw - 1;
    if (ip == 4) {
      radf4(ido, l1, from, to, w1, w1 + ido, w1 + 2 * ido);
      in_c = !in_c;
    } else if (ip == 2) {
      radf2(ido, l1, from, to, w1);
      in_c = !in_c;
    } else {
      // With ido = 1 the pass reads its second array and writes its first:
      // the data stay where they are. Otherwise it works in place.
      if (ido == 1) {
        radfg(ido, ip, l1, idl1, to, from, w1);
        in_c = !in_c;
      } else {
        radfg(ido, ip, l1, idl1, from, to, w1);
      }
    }
    l2 = l1;
  }
  if (in_c) return;
  for (int32_t i = 0; i < n; ++i) c[i] = ch[i];
}

}  // namespace

int32_t fft(const Matrix* x, Matrix* a, Matrix* b) {
  const int32_t n = x->cols;
  if (n < 1) return 1;
  // Samples, scratch array, and twiddle factors with the factor list: three
  // blocks, as none of them may be larger than one heap segment, and a
  // module of few axes has segments smaller than the three together (a
  // 4096-point transform in one block would not fit a module of one to
  // three axes).
  const uint64_t array_bytes = uint64_t{4} * static_cast<uint64_t>(n);
  const uint64_t twiddle_bytes = array_bytes + 4 * kFactorWords;
  void* blocks[3] = {nullptr, nullptr, nullptr};
  if (twiddle_bytes <= UINT32_MAX) {
    blocks[0] = lowlevel_malloc(static_cast<uint32_t>(array_bytes));
    if (blocks[0] != nullptr) blocks[1] = lowlevel_malloc(static_cast<uint32_t>(array_bytes));
    if (blocks[1] != nullptr) blocks[2] = lowlevel_malloc(static_cast<uint32_t>(twiddle_bytes));
  }
  if (blocks[2] == nullptr) {
    for (void* block : blocks)
      if (block != nullptr) lowlevel_free(block);
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    return 1;
  }
  float* r = static_cast<float*>(blocks[0]);
  float* ch = static_cast<float*>(blocks[1]);
  float* wa = static_cast<float*>(blocks[2]);
  int32_t* ifac = reinterpret_cast<int32_t*>(wa + n);
  for (int32_t j = 0; j < n; ++j) r[j] = x->row[0][j];
  if (n > 1) {
    rffti(n, wa, ifac);
    rfftf1(n, r, ch, wa, ifac);
  }

  a->row[0][0] = n < 2 ? r[0] : r[0] / static_cast<float>(n);
  b->row[0][0] = 0.0f;
  const float u = n < 2 ? 2.0f : 2.0f / static_cast<float>(n);
  int32_t h;
  if (n % 2 == 0) {
    h = n / 2;
    a->row[0][h] = u * r[n - 1];
  } else {
    h = (n + 1) / 2;
  }
  for (int32_t k = 1; k < h; ++k) {
    a->row[0][k] = u * r[2 * k - 1];
    b->row[0][k] = u * r[2 * k];
  }
  for (void* block : blocks) lowlevel_free(block);
  return 0;
}

}  // namespace drv
