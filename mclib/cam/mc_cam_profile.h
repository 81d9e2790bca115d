// Cam profiles in the library: the evaluation of a CamPolyData in both
// directions (the slave position at a master position, and the master
// position from which the profile passes a slave position), the look-up of
// a named cam data object (NC data object type 27), and the periods of the
// profile that the library put into a drive cam data slot.
//
// A profile is used with a master factor (not 0) and a slave factor: the
// master position m (coupling master units) is the profile position
// m / master factor, and the slave position is slave factor x the profile's
// value there. Evaluation is single precision throughout (the search steps
// of camMasterPosition are kept in double), with no allocation.
//
// Every function returns 0 or an error number, and writes its outputs only
// when it returns 0 (camMasterPosition's two successful returns without an
// output are named at the function).
#pragma once

#include <cstdint>

#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"

namespace mc {

inline constexpr uint16_t mcERR_NO_CAM_NAME = 29221;       // "No cam name"
inline constexpr uint16_t mcERR_CAM_DOWNLOAD = 29222;      // "Error at cam download"
inline constexpr uint16_t mcERR_CAM_TABLE_ID = 29250;      // "Invalid CamTableID "
inline constexpr uint16_t mcERR_CAM_SLOT_INDEX = 29261;    // "Invalid data object index"
inline constexpr uint16_t mcERR_CAM_POLY_COUNT = 29267;    // "Invalid number of cam profile polynomials"
inline constexpr uint16_t mcERR_CAM_POLYNOMIALS = 29300;   // "Invalid number of polynomials in cam profile"
inline constexpr uint16_t mcERR_CAM_NO_VALUE = 29301;      // "Unable to calculate cam profile value"

inline constexpr uint32_t mcDATOBJ_CAM = 27;  // NC data object type of a cam profile

// The slave position at `master_position`: 29257 no profile; 29217 master
// factor 0, a position that is not a number or lies outside 0 .. the master
// period, or a last polynomial that does not end at the master period
// (within 2^-23); 29300 a polynomial count outside 1..128; 29301 a value
// that is not a finite number (a coefficient that is none, or an overflow).
// At the period itself the result is slave factor x the slave period.
uint16_t camSlavePosition(const CamPolyData* profile, float master_position,
                          uint32_t master_factor, int32_t slave_factor, float* slave_position);

// The master position, searched from `start_position` upwards in steps of
// one master unit, at which the profile passes `slave_position`: the last
// whole step before it rises above a slave position at or above its value
// at the start, or falls below one under it. The entry checks of
// camSlavePosition apply to the start; 29217 also for a slave position that
// is not a number, or slave factor 0 with a slave position other than 0
// (with 0 it returns 0 without an output, as it does for a start beyond the
// last polynomial within the tolerance when the slave position is the slave
// period); 29301 no crossing before the end of the period, or a start at or
// beyond it. The search costs one evaluation per master unit.
uint16_t camMasterPosition(const CamPolyData* profile, float start_position,
                           float slave_position, uint32_t master_factor, int32_t slave_factor,
                           float* master_position);

// The profile of the cam data object `name`: 29221 when there is no type-27
// object of that name, or its data is no whole profile.
uint16_t getCamProfileDataAddress(const char* name, const CamPolyData** profile);

// The periods of the profile in cam data slot `slot` (1..20) of the axis's
// drive channel, to the outputs that are not null: from the slot for a
// profile from memory, else from the named object as it is now. 29250 when
// the slot's object cannot be found (or the slot was never used, or the
// slot number is outside 1..20); 29200 for an axis that has no axis object.
uint16_t getCamMasterSlavePeriod(const MOVIQAXIS_typ* axis, uint16_t slot, int32_t* master_period,
                                 int32_t* slave_period);

}  // namespace mc
