// Stand-in for "Function-block library: per-cycle begin work and axis start-up"
// (cyclicBeginFunction) and for "Function-block library: position and modulo
// mathematics, and cyclic drive data processing" (TcFunctCyclicPlkData).
// They only count their calls, so that the registration can be seen working;
// they do none of the per-cycle work.
#pragma once

#include <cstdint>

namespace mc {

void cyclicBeginFunction(uint32_t mc_list);
void TcFunctCyclicPlkData(uint32_t task_class, uint32_t mc_list);

// Calls so far (the stand-ins' only effect).
uint32_t cycle_begin_calls();
uint32_t task_class_calls();

}  // namespace mc
