// The `mux` drive block (type 22): selects one of sixteen position inputs
// by an integer selector. At a switch it can keep the output where it was:
// the difference to the new input becomes an offset that stays, or that
// ramps to 0 at a given gradient or over a given time.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeMux = 22;

// Places the block type in the type table.
void mux_block_place_types();

}  // namespace drv
