// What the cam automat tests share: a profile with its closed form, and a
// ParID's value read from an answer.
#pragma once

#include <cstdint>

#include "drive/runtime/parid_tab.h"
#include "moviq/cam_poly_data.h"
#include "started_drive.h"

namespace drvtest {

// Master period 1000, slave period 500: two parabolas that meet with slope
// 1 at x = 500.
inline const CamPolyDataN<2> kParabolas = {
    1000, 500, 2,
    {CamPoly{{0, 0, 0.001f, 0, 0, 0, 0}, 500, 0}, CamPoly{{250, 1, -0.001f, 0, 0, 0, 0}, 1000, 0}}};
inline double parabolas(double x) {
  if (x < 500) return 0.001 * x * x;
  const double u = x - 500;
  return 250 + u - 0.001 * u * u;
}

// The value of `parid` in a read answer: its row's width, little endian.
inline uint32_t answer_value(const Answer& a, uint16_t parid) {
  EXPECT_EQ(a.parid, parid);
  const unsigned width = parid::scalar_width(drv::ParIdAttr::type(drv::parid_tab[parid].attr));
  uint32_t v = 0;
  for (unsigned k = 0; k < a.data.size() && k < width && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
  return v;
}

}  // namespace drvtest
