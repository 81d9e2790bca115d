// The cost of a drive add-on on a started axis: the axis's drive cycle in
// alternating turns of `kTurn` cycles without and with the add-on, the
// average of each and the difference as benchmark counters, and the heap the
// runs took.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "drive_heap.h"

namespace benchturns {

// The axis, started once for all benchmarks of the binary; null (and the
// benchmark skipped with `failure`) when it does not start.
template <class Axis>
Axis* started(std::unique_ptr<Axis>& axis, benchmark::State& state, const char* failure) {
  if (axis == nullptr) {
    axis = std::make_unique<Axis>();
    if (!axis->start()) {
      state.SkipWithError(failure);
      return nullptr;
    }
  }
  return axis.get();
}

// Counters plain_ns, with_<name>_ns, added_ns, <name>% and heap_bytes; the
// add-on is left on.
template <class Axis, class SetOn>
void measure(benchmark::State& state, Axis* a, SetOn set_on, const std::string& name) {
  using Clock = std::chrono::steady_clock;
  const auto elapsed_ns = [](Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
  };
  constexpr unsigned kTurn = 2500;
  double ns[2] = {0.0, 0.0};
  uint64_t cycles[2] = {0, 0};
  unsigned with = 0;
  set_on(a, false);
  const uint32_t heap_before = drvtest::heap_used();
  auto t = Clock::now();
  for (auto _ : state) {
    a->drive_cycle();
    if (++cycles[with] % kTurn == 0) {
      ns[with] += elapsed_ns(t);
      with ^= 1u;
      set_on(a, with != 0);
      t = Clock::now();
    }
  }
  ns[with] += elapsed_ns(t);
  set_on(a, true);
  const double plain = ns[0] / static_cast<double>(cycles[0]);
  const double with_addon = ns[1] / static_cast<double>(cycles[1] != 0 ? cycles[1] : 1);
  state.counters["plain_ns"] = plain;
  state.counters["with_" + name + "_ns"] = with_addon;
  state.counters["added_ns"] = with_addon - plain;
  state.counters[name + "%"] = 100.0 * (with_addon - plain) / plain;
  state.counters["heap_bytes"] = static_cast<double>(drvtest::heap_used()) - static_cast<double>(heap_before);
}

}  // namespace benchturns
