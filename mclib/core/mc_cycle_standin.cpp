// Stand-in for "Function-block library: per-cycle begin work and axis start-up"
// and for "Function-block library: position and modulo mathematics, and cyclic
// drive data processing": see mc_cycle_standin.h.
#include "mc_cycle_standin.h"

#include "mc_globals.h"

namespace mc {
namespace {
uint32_t g_begin_calls = 0;
uint32_t g_tc_calls = 0;
}  // namespace

void cyclicBeginFunction(uint32_t /*mc_list*/) {
  if (globals().failed != 0) return;
  ++g_begin_calls;
}

void TcFunctCyclicPlkData(uint32_t /*task_class*/, uint32_t /*mc_list*/) {
  if (globals().failed != 0) return;
  ++g_tc_calls;
}

uint32_t cycle_begin_calls() { return g_begin_calls; }
uint32_t task_class_calls() { return g_tc_calls; }

}  // namespace mc
