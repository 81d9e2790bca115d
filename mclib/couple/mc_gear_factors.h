// The gear factors of a gear coupling: the ratio numerator / denominator
// becomes two integer multiplication factors of the drive's cam automat
// (master factor, slave factor). Both are scaled by the same whole number e,
// so that the ratio stays exact (no reduction by a common divisor), and the
// master factor is the smallest multiple of the denominator that is at least
// twice the master distance of one network cycle of the slave's drive (and
// at least 1).
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr uint16_t mcERR_MASTER_VELOCITY = 29231;  // "The master velocity is invalid, 0 or negative"

// velocity: master speed in master drive units per second; first: the
// denominator (>= 1); second: the numerator. On success stores first x e and
// second x e and returns 0. 29231 when 2 x velocity x cycle time reaches
// 2^31 or is NaN (nothing stored), when first x e leaves the signed 32-bit
// range (nothing stored), or when second x e does (first_scaled stays
// stored). A denominator below 1 or a null output gives 29217.
uint16_t CalculateGearFactors(const MOVIQAXIS_typ* axis, float velocity, int32_t first,
                              int32_t second, int32_t* first_scaled, int32_t* second_scaled);

}  // namespace mc
