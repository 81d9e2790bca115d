// Cam profiles: the polynomial record that the function-block library
// computes and downloads and that a drive stores in its cam data slots and
// evaluates.
//
// A profile maps a master position x (master units, 0 .. master period) to a
// slave position y (slave units). It is a sequence of polynomials, each
// valid from the previous polynomial's end x (0 for the first) to its own
// end x, with seven coefficients of u = x - its start:
//   y = a0 + a1 u + a2 u^2 + ... + a6 u^6.
// A profile of n polynomials occupies exactly 12 + 36 n bytes (n = 1..128):
// the header, then the n polynomials. Every value is 32 bits, little endian.
#pragma once

#include <cstddef>
#include <cstdint>

// One polynomial of a profile (36 bytes).
struct CamPoly {
  float a[7];         // 0: coefficients a0..a6 of (x - start x)
  float x_end;        // 28: end master position, master units
  uint32_t reserved;  // 32: 0
};
static_assert(sizeof(CamPoly) == 36);
static_assert(offsetof(CamPoly, a) == 0);
static_assert(offsetof(CamPoly, x_end) == 28);
static_assert(offsetof(CamPoly, reserved) == 32);

inline constexpr int32_t kCamPolyMin = 1;
inline constexpr int32_t kCamPolyMax = 128;
inline constexpr uint32_t kCamPolyHeaderSize = 12;

// Bytes of a profile of `count` polynomials.
constexpr uint32_t cam_poly_data_size(uint32_t count) {
  return kCamPolyHeaderSize + static_cast<uint32_t>(sizeof(CamPoly)) * count;
}

// A profile with room for N polynomials, of which the first poly_count are
// used.
template <std::size_t N>
struct CamPolyDataN {
  int32_t x_period;    // 0: master period, master units (at least 1)
  int32_t y_period;    // 4: slave period, slave units
  int32_t poly_count;  // 8: polynomials used, 1..N
  CamPoly poly[N];     // 12
};

// A profile of up to 128 polynomials. A stored or downloaded block holds only
// cam_poly_data_size(poly_count) bytes of it: only those are ever read.
using CamPolyData = CamPolyDataN<kCamPolyMax>;

static_assert(offsetof(CamPolyData, x_period) == 0);
static_assert(offsetof(CamPolyData, y_period) == 4);
static_assert(offsetof(CamPolyData, poly_count) == 8);
static_assert(offsetof(CamPolyData, poly) == kCamPolyHeaderSize);
static_assert(sizeof(CamPolyDataN<1>) == cam_poly_data_size(1));
static_assert(sizeof(CamPolyDataN<7>) == cam_poly_data_size(7));
static_assert(sizeof(CamPolyData) == cam_poly_data_size(kCamPolyMax));
static_assert(cam_poly_data_size(1) == 48 && cam_poly_data_size(kCamPolyMax) == 4620);

// A profile of smaller capacity read as a profile: the header and polynomials
// sit at the same offsets, and only its first poly_count polynomials are read.
template <std::size_t N>
const CamPolyData* as_cam_poly_data(const CamPolyDataN<N>& profile) {
  return reinterpret_cast<const CamPolyData*>(&profile);
}
