// The `camcon` drive block (type 21): a position cam switch. A position
// input runs through repeating intervals; the block's output is 1 while the
// position lies inside one of up to 64 cams (switch-on / switch-off pairs
// within the interval) of its active parameter record. The switching
// instants are advanced by a switch-on and a switch-off delay with the
// filtered input speed, a hysteresis lies in the direction of travel, and
// five parameter records can be prepared and switched at once or at the
// next interval boundary. The block starts at once, at the next interval
// boundary or on an event.
#pragma once

#include <cstdint>

namespace drv {

inline constexpr unsigned kFbTypeCamcon = 21;

inline constexpr uint16_t kErrCamconPositions = 5202;  // "Cam Control: Switch positions not in ascending order"

// Places the block type in the type table.
void camcon_block_place_types();

}  // namespace drv
