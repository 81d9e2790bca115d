// MC_CamIn's input conversions, in double precision: the integer master and
// slave factors of the cam states from MasterScaling and SlaveScaling, and
// a quantity under a master ParID (ParID units, rounded to the nearest
// whole unit). Each answers false, writing nothing, for a value that is NaN,
// infinite or beyond the i32 range; the block refuses it with 29217.
#pragma once

#include <cstdint>

namespace mc {

// trunc(scaling + 0.5). A factor below 1 is refused as well: the cam
// automat divides by the master factor.
bool cam_master_factor(float scaling, int32_t* out);
// scaling rounded to the nearest integer, halves away from zero
// (1.5 -> 2, -1.5 -> -2).
bool cam_slave_factor(float scaling, int32_t* out);
// v rounded to the nearest whole ParID unit, halves away from zero.
bool par_id_quantity(float v, int32_t* out);

}  // namespace mc
