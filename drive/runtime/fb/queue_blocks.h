// The drive blocks that hold positions back: `delay` (type 14) gives its
// position input as it was up to 150 drive cycles before (a dead time);
// `fifo` (type 23) queues positions, pushing its input on the rising edge of
// one event input and popping its head on that of another, and shows the
// head and the entry at a given distance behind it.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeDelay = 14;
inline constexpr unsigned kFbTypeFifo = 23;

// Places the two block types in the type table.
void queue_blocks_place_types();

}  // namespace drv
