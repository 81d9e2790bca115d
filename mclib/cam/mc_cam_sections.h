// A cam profile computed from a list of sections: each section runs between
// two points of the list with a motion law, and is represented by one or
// more polynomials of the profile (a quintic between two knots of the law,
// matching position, slope and curvature at both). The calculation reads the
// list, writes the profile and a result record, and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/cam_poly_data.h"

namespace mc {

inline constexpr uint16_t mcERR_CAM_FIRST_POINT = 29283;    // "Master or slave position of the first cam profile point not equal to 0"
inline constexpr uint16_t mcERR_CAM_FEW_POINTS = 29284;     // "Too few curve points"
inline constexpr uint16_t mcERR_CAM_SECTION_LAW = 29285;    // "Invalid type for cam profile section"
inline constexpr uint16_t mcERR_CAM_LAST_MODE = 29286;      // "Invalid mode for the last cam profile point"
inline constexpr uint16_t mcERR_CAM_LAST_POSITION = 29287;  // "Invalid master or slave position for last cam profile point"
inline constexpr uint16_t mcERR_CAM_NOT_MONOTONIC = 29288;  // "Master positions are not strictly monotonic increasing"
inline constexpr uint16_t mcERR_CAM_BOUNDARY = 29289;       // "Invalid boundary parameters"
inline constexpr uint16_t mcERR_CAM_TOO_MANY_POLYS = 29290; // "Too many cam profile polynomials"
inline constexpr uint16_t mcERR_CAM_TURNING_POINT = 29291;  // "Turning point outside of cam profile section"
inline constexpr uint16_t mcERR_CAM_EQUAL_SLAVE = 29292;    // "Identical slave boundary positions not permitted"

// Motion laws of a section.
enum CamMotionLaw : uint16_t {
  camLAW_END = 0,              // ends the list
  camLAW_LINE = 1,             // straight line
  camLAW_PARABOLA = 2,         // quadratic parabola
  camLAW_SINE = 3,             // simple sine
  camLAW_QUINTIC = 4,          // 5th-order polynomial
  camLAW_INCLINED_SINE = 5,    // inclined sine (cycloid)
  camLAW_MOD_TRAPEZOID = 6,    // modified acceleration trapezoid
  camLAW_MOD_SINE = 7,         // modified sine
  camLAW_HARMONIC = 8,         // harmonic combination
};

// One point of the list (24 bytes in application memory).
struct CamSectionPoint {
  float MasterPos;         // 0
  float SlavePos;          // 4
  float FirstDerivative;   // 8: dy/dx at the point
  float SecondDerivative;  // 12: d2y/dx2 at the point
  uint8_t Relative;        // 16: not 0: positions (and the turning point of the
                           // section that starts here) are distances
  uint8_t spare;           // 17
  uint16_t Law;            // 18: CamMotionLaw of the section to the next point
  float TurningPoint;      // 20: 0 = middle of the section
};
static_assert(sizeof(CamSectionPoint) == 24);
static_assert(offsetof(CamSectionPoint, Relative) == 16);
static_assert(offsetof(CamSectionPoint, Law) == 18);
static_assert(offsetof(CamSectionPoint, TurningPoint) == 20);

inline constexpr int32_t kCamSectionsMax = 128;  // sections read; point 128 is always the last

// The outcome of a calculation: the error number (0 = success) and the point
// or section it refers to (0 on success).
struct CamCalcResult {
  uint16_t ErrorNumber;
  uint16_t ErrorIndex;
};
static_assert(sizeof(CamCalcResult) == 4);

// A profile coefficient as stored: 0 below the smallest normal f32, else
// clamped to the f32 range and rounded to f32.
float camCoefficient(double c);

// Polynomials of a section of `law` (1..8) in boundary class `boundary_class`
// (0..15), 0 when the combination is refused.
uint16_t camSectionPolyCount(uint16_t boundary_class, uint16_t law);

// The profile of the section list `points` into `profile` (room for 128
// polynomials), the outcome into `result`. On failure the polynomials written
// before the error stay and the header is not written. Besides the listed
// errors, a point whose values are not finite numbers is refused: 29289 for
// a section's end point, 29287 for the last point (also a last point whose
// slave period does not fit 32 bits).
void CalculateCamFromSections(const CamSectionPoint* points, CamPolyData* profile,
                              CamCalcResult* result);

}  // namespace mc
