// The `latch` drive block (type 19): latches an integer input, usually a
// position, at the edges of an event input (a trigger of the digital inputs,
// a comparator output of an analog-I/O block, an encoder's reference pulse
// or any integer ParID). The event is evaluated by its type (rising or
// falling edge, pulse-width windows, pulse middle, travelled distance), the
// latched value is corrected for the edge's time stamp or a signal delay,
// and a latch is accepted only inside a position window that moves on by an
// interval after each latch; a window passed without a latch gives a
// substitute result and counts an error.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeLatch = 19;

// Places the block type in the type table.
void latch_block_place_types();

}  // namespace drv
