// The `mpgen` drive block (type 10): a position that moves from its present
// value to a target along a profile limited in speed and acceleration, in
// time or as a function of a master position. Master-dependent plans run in
// master-equivalent time (master distance over the maximum master speed),
// so that the output keeps its limits while the master runs at or below its
// maximum speed. Modes: 1 minimum time in real time, 2 minimum time over
// master distance, 3 jerk-limited over a fixed master distance, 4 speed
// ramp, 5 a move confined to a zone of each master interval.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeMpgen = 10;

// Places the block type in the type table.
void mpgen_block_place_types();

}  // namespace drv
