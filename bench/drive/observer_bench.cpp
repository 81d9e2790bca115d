// The synchronous motor's flux observer (type 10, slot 1) on the cell's
// axis in complete simulation, moving endlessly at 2 revolutions per second:
// the axis's drive cycle in turns of one simulated second without and with
// the observer hook (two steps per drive cycle), and the hook on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "closed_loop_drive.h"
#include "drive/control/observer.h"
#include "drive/runtime/drv_axis.h"
#include "drive_heap.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

class ObsAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  // Started and moving, with the observer running in slot 1.
  bool start() {
    SetUp();
    if (HasFailure()) return false;
    if (err(id::basis_start_pos_dir, drvtest::cat(f32le(20000.0f), u16le(0))) != 0) return false;
    drv::ParIdWrRec rec{};
    rec.parid = id::pos_obs1_mode;
    drv::rec_put_u32(&rec, 0, drv::kObsSmFlux);
    if (drv::internal_parid_wr(id::pos_obs1_mode, &rec) != 0) return false;
    for (int i = 0; i < 2500; ++i) cycle();
    return axis->sched.observer == &drv::observer_fct;
  }
  void drive_cycle() { cycle(); }
  void set_observer(bool on) { axis->sched.observer = on ? &drv::observer_fct : &drv::drv_empty_fct; }
  void bind() { drv::glax = axis; }
};

std::unique_ptr<ObsAxis> g_axis;

ObsAxis* obs_axis(benchmark::State& state) {
  if (g_axis == nullptr) {
    g_axis = std::make_unique<ObsAxis>();
    if (!g_axis->start()) {
      state.SkipWithError("the axis or its observer does not start");
      return nullptr;
    }
  }
  return g_axis.get();
}

using Clock = std::chrono::steady_clock;
double elapsed_ns(Clock::time_point since) {
  return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

void BM_AxisCycleWithObserver(benchmark::State& state) {
  ObsAxis* a = obs_axis(state);
  if (a == nullptr) return;
  constexpr unsigned kTurn = 2500;
  double ns[2] = {0.0, 0.0};
  uint64_t cycles[2] = {0, 0};
  unsigned with = 0;
  a->set_observer(false);
  const uint32_t heap_before = drvtest::heap_used();
  auto t = Clock::now();
  for (auto _ : state) {
    a->drive_cycle();
    if (++cycles[with] % kTurn == 0) {
      ns[with] += elapsed_ns(t);
      with ^= 1u;
      a->set_observer(with != 0);
      t = Clock::now();
    }
  }
  ns[with] += elapsed_ns(t);
  a->set_observer(true);
  const double plain = ns[0] / static_cast<double>(cycles[0]);
  const double with_obs = ns[1] / static_cast<double>(cycles[1] != 0 ? cycles[1] : 1);
  state.counters["plain_ns"] = plain;
  state.counters["with_observer_ns"] = with_obs;
  state.counters["added_ns"] = with_obs - plain;
  state.counters["observer%"] = 100.0 * (with_obs - plain) / plain;
  state.counters["heap_bytes"] = static_cast<double>(drvtest::heap_used()) - static_cast<double>(heap_before);
}
BENCHMARK(BM_AxisCycleWithObserver)->MinTime(4.0);

// One call of the hook as the current loop's sub-cycles 0 and 4 make it.
void BM_ObserverHook(benchmark::State& state) {
  ObsAxis* a = obs_axis(state);
  if (a == nullptr) return;
  a->bind();
  for (auto _ : state) {
    drv::observer_fct();
    benchmark::DoNotOptimize(drv::glax->obs.slot[0].angle);
  }
}
BENCHMARK(BM_ObserverHook);

}  // namespace
