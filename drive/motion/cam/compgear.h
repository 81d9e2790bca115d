// Compensation gears: the short profile that bridges two cams. While the
// master moves a master distance, the slave moves a slave distance, leaving
// with the old cam's speed and arriving with the new cam's, under the slave's
// speed and acceleration limits. The result is a profile section of
// polynomials in the cam profile layout (end x relative to the section
// start, coefficients of x - start x), which the ordinary profile evaluation
// runs.
//
// Each polynomial is one phase of constant jerk: with u = x - start x and the
// slave's position y0, speed w0 and acceleration c0 at the phase start,
// a0 = y0, a1 = w0 / vm, a2 = c0 / (2 vm^2), a3 = jerk / (6 vm^3). Every
// calculation is closed form, so that a compensation can be planned within
// one position-control cycle.
#pragma once

#include <cstdint>

#include "moviq/cam_poly_data.h"

namespace drv {

// What a compensation is planned from (`CamAutCompData`).
struct CamAutCompData {
  float sx;      // master distance of the section, master units
  float sy;      // slave distance of the section, slave units
  float vs;      // slave speed at the start, slave units/s
  float ve;      // slave speed at the end, slave units/s
  float vm;      // master speed, master units/s (at least 0.1)
  float vmax;    // maximum slave speed, slave units/s
  float vmin;    // minimum slave speed, slave units/s
  float a1;      // maximum acceleration of phase 1, slave units/s²
  float inv_a1;  // 1 / a1
  float a2;      // maximum acceleration of phase 2, slave units/s²
  float r;       // a1 / a2
  float tj;      // jolt time, s
};
static_assert(sizeof(CamAutCompData) == 48);

// Sections of a compensation profile: seven for the gear with a speed
// plateau, three (and the totals behind them) for a speed change.
inline constexpr unsigned kCompSections = 7;
inline constexpr unsigned kCompSectionsV = 3;

// Result codes of a compensation: 0 within all limits, else the last limit
// that the planned profile violates.
inline constexpr uint16_t kCompOk = 0;
inline constexpr uint16_t kCompStartSpeed = 1;    // |vs| above vmax
inline constexpr uint16_t kCompEndSpeed = 2;      // |ve| above vmax and |vs|
inline constexpr uint16_t kCompAboveSpeed = 3;    // the slave distance needs more than the upper speed bound
inline constexpr uint16_t kCompBelowSpeed = 4;    // it needs less than the lower speed bound
inline constexpr uint16_t kCompAcceleration = 5;  // a1 exceeded
inline constexpr uint16_t kCompNoDistance = 6;    // a speed change that cannot cover the slave distance

// Types of the speed-change variant.
inline constexpr uint16_t kCompVAcceleration = 1;  // at the acceleration limits, distances computed
inline constexpr uint16_t kCompVMasterDist = 2;    // over the master distance sx
inline constexpr uint16_t kCompVSlaveDist = 3;     // over the slave distance sy

// The gear with a speed plateau, seven sections into `sections`; the result
// code.
uint16_t init_compgear(const CamAutCompData* d, CamPoly* sections);
// The speed change from vs to ve of `type` (kCompV*): three sections into
// `sections`, whose third end x is the total master distance; the fourth
// section's a0 receives the total slave distance. The result code.
uint16_t init_compgear_v(const CamAutCompData* d, uint16_t type, CamPoly* sections);

// The limits of what a compensation can do (for the curve block): 0 with the
// value, or 1 when no compensation can (the value then 0).
// The shortest master distance for sy.
uint16_t sx_min_compgear(const CamAutCompData* d, float* sx_min);
// The largest positive and negative slave distance over sx.
uint16_t sy_pos_max_compgear(const CamAutCompData* d, float* sy_max);
uint16_t sy_neg_max_compgear(const CamAutCompData* d, float* sy_min);

}  // namespace drv
