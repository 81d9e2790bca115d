// The `dynsys` drive block (type 28): a discrete linear state-space system
// of up to five states, two inputs and two outputs, run once per drive
// cycle. The system comes as discrete matrices, as continuous matrices that
// the block discretises for the drive cycle, or as the physical parameters
// of a two-mass drive train; optionally the block makes it a state observer
// (Riccati or pole-placement design, with or without a constant disturbance
// state) that takes the measured output as its last input.
//
// The matrix work runs in the axis' background slot, which the block shares
// with the identification and waits for; its memory comes through the
// axis' memory request, which the block serves from its own element in the
// system segment of the cyclic list while the calculation runs.
#pragma once

#include <cstdint>

namespace drv {

inline constexpr unsigned kFbTypeDynsys = 28;

inline constexpr uint16_t kErrDynsysListFull = 6066;  // "Index overflow while initilization of matrices"
inline constexpr uint16_t kErrDynsysInit = 6067;      // "Error during initialization of the dynamical system"

// Places the block type in the type table.
void dynsys_block_place_types();

}  // namespace drv
