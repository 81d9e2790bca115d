// Application values into drive units, in one place for every block.
//
// An application's REAL inputs are user units; the drive works in drive
// units = user units x the axis's units factor. Positions and distances are
// rounded to the nearest drive unit (halves away from zero) into an i32;
// velocities, accelerations and decelerations are scaled, not rounded.
// A value that is NaN or infinite, or that would not fit its drive-unit
// form, is never converted: the checked conversions answer false, and the
// block refuses the input with its range error (a NaN target must not
// become position 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mc {

struct McModuloData;

// A REAL input a block may use: neither NaN nor infinite.
inline bool finite_input(float v) { return std::isfinite(v); }

// The REAL at an address (an application variable, at any alignment) is
// neither NaN nor infinite.
inline bool finite_real_at(const void* address) {
  float v;
  std::memcpy(&v, address, sizeof v);
  return finite_input(v);
}

// The one saturating float-to-i32 conversion of the library: truncated
// toward zero, NaN gives 0, values beyond the i32 range give its limits.
int32_t f32_to_i32(float v);
// The same for a double.
int32_t f64_to_i32(double v);
// The same for a u32: NaN and negative values give 0, values beyond the
// u32 range its maximum.
uint32_t f32_to_u32(float v);

// A position or distance in user units as drive units: false (nothing
// written) when it is NaN, infinite or beyond the i32 range of drive units.
bool position_to_drive(float value, const McModuloData& m, int32_t* out);

// A velocity, acceleration or deceleration in user units as drive units:
// false (nothing written) when it is NaN or infinite, or its drive-unit
// value overflows.
bool rate_to_drive(float value, const McModuloData& m, float* out);

// A value the library already holds (a setting it checked when it was
// written) as drive units, rounded as a position; saturating.
int32_t to_drive_units(float value, uint32_t factor, float half_step);

}  // namespace mc
