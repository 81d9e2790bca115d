// The drive blocks that compute with positions and reals: `arith` (type 7)
// adds, subtracts, multiplies, forms a weighted sum of or divides two
// position inputs; `varith` (type 18) adds two R4 vectors of up to five
// elements or forms their scalar product; `ipl` (type 17) turns a position
// that changes only every few drive cycles into a smooth position in every
// drive cycle, with linear, parabolic or third-order interpolation and a
// bounded extrapolation.
//
// A position input is a position pair, an integer ParID (fraction 0) or an
// R4 ParID (integer part 0); a position result is an I4 integer part, its
// R4 fraction and the R4 total.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeArith = 7;
inline constexpr unsigned kFbTypeIpl = 17;
inline constexpr unsigned kFbTypeVarith = 18;

// Places the three block types in the type table.
void arith_blocks_place_types();

}  // namespace drv
