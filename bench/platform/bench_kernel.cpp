// Host cost of simulated time: how fast the kernel runs task-class cycles
// and task switches. Every motion scenario pays these costs per cycle.
#include <benchmark/benchmark.h>

#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

// One 1 ms class with a program; simulated seconds per host second.
void BM_TaskClassCycles(benchmark::State& state) {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 1000;
  oz::Controller vc(c);
  uint64_t n = 0;
  vc.add_program(1, "count", [&] { ++n; });
  vc.boot();
  for (auto _ : state) vc.run_for(1000000);
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TaskClassCycles)->Unit(benchmark::kMillisecond)->UseRealTime();

// A class program posts a message each cycle to a waiting task: two thread
// hand-overs per cycle.
RTK_IDENT g_fifo;
void BM_FifoHandOver(benchmark::State& state) {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 1000;
  oz::Controller vc(c);
  RtkCreateFifo("bench", 64, 0, &g_fifo);
  RTK_IDENT id = 0;
  RtkCreateTask("reader", 50, 4096, 0, 0, [](void*) {
    uint32_t v = 0;
    for (;;) RtkReadFifo(g_fifo, &v, sizeof v, RTK_NO_TIMEOUT);
  }, nullptr, &id);
  uint64_t n = 0;
  vc.add_program(1, "post", [&] {
    const uint32_t v = static_cast<uint32_t>(++n);
    RtkWriteFifo(g_fifo, &v, sizeof v);
  });
  vc.boot();
  for (auto _ : state) vc.run_for(1000000);
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FifoHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
