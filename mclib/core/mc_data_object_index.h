// The error of a data-object index outside its range, shared by the blocks
// that address the drive's numbered objects (parameter sequences, the load
// limiter's cam data).
#pragma once

#include <cstdint>

namespace mc {

inline constexpr uint16_t mcERR_DATA_OBJECT_INDEX = 29261;  // "Invalid data object index"

}  // namespace mc
