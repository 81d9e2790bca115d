// Stand-in for "Function-block library: position and modulo mathematics,
// and cyclic drive data processing": see mc_cyclic_data_standin.h.
#include "mc_cyclic_data_standin.h"

#include "mc_globals.h"

namespace mc {
namespace {
// Counts the cyclic calls without touching telegram data, and folds an axis's raw position into
// its modulo period. ModuloInit sets the starting offset, which Modulo then moves by one period
// whenever the position crosses a boundary.
uint32_t g_tc_calls = 0;
uint32_t g_data_calls = 0;
}  // namespace

void TcFunctCyclicPlkData(uint32_t /*task_class*/, uint32_t /*mc_list*/) {
  if (globals().failed != 0) return;
  ++g_tc_calls;
}

void ProcessCyclicPlkData(uint16_t /*channel*/, McModEntry* /*entry*/) { ++g_data_calls; }

void ProcessMonitorData(uint16_t /*channel*/, McModEntry* /*entry*/, NcObjRecord* /*header*/) {}

__attribute__((weak)) void ModuloInit(McModuloData* m, int32_t x) {
  m->act_period_offset = 0;
  m->set_period_offset = 0;
  m->set_pos_in_period = 0;
  if (m->period <= 0) return;
  // The remainder of a negative position is negative in C++, so it is lifted by one period: with
  // period 360, -30 gives position 330 and offset -360.
  int32_t r = x % m->period;
  if (r < 0) r += m->period;
  m->act_pos_in_period = r;
  m->act_period_offset = x - r;
}

__attribute__((weak)) void Modulo(McModuloData* m, int32_t x) {
  if (m->period <= 0) {
    m->act_pos_in_period = x;
    return;
  }
  const int32_t p = x - m->act_period_offset;
  if (p >= m->period) {
    m->act_pos_in_period = p - m->period;
    m->act_period_offset += m->period;
  } else if (p < 0) {
    m->act_pos_in_period = p + m->period;
    m->act_period_offset -= m->period;
  } else {
    m->act_pos_in_period = p;
  }
}

uint32_t task_class_calls() { return g_tc_calls; }
uint32_t cyclic_data_calls() { return g_data_calls; }

}  // namespace mc
