// The synchronous motor's flux observer (type 10, slot 1) on the cell's
// axis in complete simulation, moving endlessly at 2 revolutions per second:
// the axis's drive cycle in turns of one simulated second without and with
// the observer hook (two steps per drive cycle), and the hook on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "alternating_turns.h"
#include "closed_loop_drive.h"
#include "drive/control/observer.h"
#include "drive/runtime/drv_axis.h"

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
  return benchturns::started(g_axis, state, "the axis or its observer does not start");
}

void BM_AxisCycleWithObserver(benchmark::State& state) {
  ObsAxis* a = obs_axis(state);
  if (a == nullptr) return;
  benchturns::measure(state, a, [](ObsAxis* x, bool on) { x->set_observer(on); }, "observer");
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
