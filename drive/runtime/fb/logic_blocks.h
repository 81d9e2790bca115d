// The drive blocks that combine and move plain values: `logic` (type 6), a
// truth table over four inputs; `bit` (type 25), 32-bit word operations
// (AND, OR, XOR, pack, invert, mask-and-shift, unpack) over up to eight
// inputs; `var` (type 8), sixteen free variables that other blocks and the
// controller program read and write; and `evwr` (type 9), which writes an
// input value into a cyclically writable parameter when its event input
// meets a condition.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeLogic = 6;
inline constexpr unsigned kFbTypeVar = 8;
inline constexpr unsigned kFbTypeEvwr = 9;
inline constexpr unsigned kFbTypeBit = 25;

// Places the four block types in the type table.
void logic_blocks_place_types();

}  // namespace drv
