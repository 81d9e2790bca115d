// The cyclic function list of an axis: the cyclic work that drive modules
// and drive function blocks enter.
#pragma once

namespace drv {

// Runs the cyclic function list of the current axis once.
void execute_cycfctlist();

}  // namespace drv
