// The `curve` drive block (type 16): maps an input position through a cam
// profile once per drive cycle. The profile is one of the axis's cam data
// slots, the built-in linear profile or the block's own compensation
// profile; the input interval is the profile's x period times an integer x
// factor, the output interval its y period times an integer y factor. The
// result is a position pair and an R4, absolute and relative to the current
// output interval.
//
// Modes: 1 non-cyclic (straight lines continue the profile below 0 and
// above the input interval), 3 and 4 its odd and even mirror images, 2
// cyclic for an endless input (one interval per cycle, each interval adding
// one output interval), 5 periodic for a modulo input (a jump of more than
// half an input interval counts one output interval).
//
// In mode 0 the block also computes compensation gears between its two
// intervals as a background command, one step per cycle; the section found
// becomes its own profile, cam index 0xFFFC.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeCurve = 16;

// Places the block type in the type table.
void curve_block_place_types();

}  // namespace drv
