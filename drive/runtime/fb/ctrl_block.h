// The `ctrl` drive block (type 26) with two controllers, chosen by its
// mode: 1 PQ2, a pressure/flow controller for a pump drive (a flow demand
// as speed set value, lowered by a pressure controller at the pressure set
// value and raised by a minimum-pressure controller, with ten parameter
// sets, a bumpless switch-over to a second pressure set value, current-limit
// aware anti-windup, a notch filter and speed ramps); 2 PROTECT, which
// derates a speed limit and a torque limit from the highest of seven load
// and temperature values, with a torque line of its own for the junction
// temperature.
//
// Both are configured through index windows: parameter 1 sets the index,
// and each write through the integer, real or input-ParID window writes
// that list's entry and moves the index on, wrapping after the last entry.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeCtrl = 26;

// Places the block type in the type table.
void ctrl_block_place_types();

}  // namespace drv
