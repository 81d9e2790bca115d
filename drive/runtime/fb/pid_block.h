// The `pid` drive block (type 15): a PID controller of a position input
// while its enable input is non-zero: a proportional part, an integral part
// limited together with it (|P| + |I| at most the maximum integral action)
// and a derivative part with a first-order delay (DT1).
#pragma once

namespace drv {

inline constexpr unsigned kFbTypePid = 15;

// Places the block type in the type table.
void pid_block_place_types();

}  // namespace drv
