// The library's work at the beginning of every cycle of the manager's task
// class, called by the manager's hook with the McList: the start-up and
// upkeep of every axis object, then the set-up and cyclic work of the drive
// channels from the channel cursor on, then the CAN networks.
#pragma once

#include <cstdint>

namespace mc {

void cyclicBeginFunction(uint32_t mc_list);

}  // namespace mc
