// The drive blocks that compare and select: `cmp` (type 13) is a window
// comparator with hysteresis on one input; `count` (type 27) counts the
// events of a comparison of two integer inputs, up or down with a wrap at
// its maximum, and compares its count with a value; `minmax` (type 24)
// gives the minimum, the maximum or the largest magnitude of up to four
// inputs of one kind (integer or R4).
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeCmp = 13;
inline constexpr unsigned kFbTypeMinmax = 24;
inline constexpr unsigned kFbTypeCount = 27;

// Places the three block types in the type table.
void compare_blocks_place_types();

}  // namespace drv
