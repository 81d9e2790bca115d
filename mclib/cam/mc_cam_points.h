// A cam profile from a table of support points (master position, slave
// position): at most the wanted number of knots is chosen among the points
// at equal arc length, one polynomial per knot interval is built by a cubic
// spline through the knots, by quintic Hermite pieces from estimated slopes
// (and curvatures), or by least-squares polynomials blended at the knots,
// and finally the profile's end derivatives are set to the wanted ones, or
// made equal at both ends for a cyclic profile.
//
// The calculation works in one static workspace and in the library's
// linear equation system (mc_equ_sys.h): it is not re-entrant, and every
// caller holds the library's equation-system lock around the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/cam_poly_data.h"

namespace mc {

inline constexpr uint16_t mcERR_CAM_INTERPOLATION = 29306;   // "Invalid interpolation mode"
inline constexpr uint16_t mcERR_CAM_PERIOD_ZERO = 29307;     // "Master period is zero"
inline constexpr uint16_t mcERR_CAM_CALCULATION = 29308;     // "Internal calculation error"
inline constexpr uint16_t mcERR_CAM_GENERAL = 29309;         // "General internal error"

// Interpolation methods.
enum CamInterpolationMode : uint8_t {
  camIP_SPLINE = 1,          // 0 and 1: cubic spline through the knots
  camIP_SLOPE = 2,           // quintic Hermite pieces, slopes estimated, curvatures 0
  camIP_SLOPE_CURVATURE = 3, // quintic Hermite pieces, slopes and curvatures estimated
  camIP_BEST_FIT_5 = 4,      // least squares of degree 5, blended at the knots
  camIP_BEST_FIT_6 = 5,      // least squares of degree 6, blended at the knots
};

// The calculation's options (24 bytes in application memory).
struct CamPointsOptions {
  uint8_t spare;              // 0
  uint8_t InterpolationMode;  // 1: CamInterpolationMode
  uint8_t Cyclic;             // 2: 1: equal slope and curvature at both ends
  uint8_t MaxPolynomials;     // 3: 1..128, 0 means 128
  int32_t MasterPeriod;       // 4: used without a master table
  float StartSlope;           // 8
  float StartCurvature;       // 12
  float EndSlope;             // 16
  float EndCurvature;         // 20
};
static_assert(sizeof(CamPointsOptions) == 24);
static_assert(offsetof(CamPointsOptions, InterpolationMode) == 1);
static_assert(offsetof(CamPointsOptions, Cyclic) == 2);
static_assert(offsetof(CamPointsOptions, MaxPolynomials) == 3);
static_assert(offsetof(CamPointsOptions, MasterPeriod) == 4);
static_assert(offsetof(CamPointsOptions, StartSlope) == 8);
static_assert(offsetof(CamPointsOptions, EndCurvature) == 20);

// The profile of the n points into `profile` (room for 128 polynomials):
// master positions from `master` (null: n points equidistant over
// 0 .. MasterPeriod), slave positions from `slave`. Returns 0 or the error;
// on failure the profile may hold partly written polynomials and its header
// is not written. Besides the listed errors: a master position that is not
// a finite number gives 29283, 29287 or 29288 by its place, a negative
// master period 29288, a slave position or an end derivative that is not a
// finite number 29289, null options or profile 29257, a result that does not
// fit the profile (coefficients that are not numbers) 29308, a period that
// does not fit 32 bits 29287. Uses the library's equation system: the
// caller holds the equation-system lock.
uint16_t CalculateCamFromPoints(const float* master, const float* slave, uint16_t n,
                                const CamPointsOptions* options, CamPolyData* profile);

}  // namespace mc
