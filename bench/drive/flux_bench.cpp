// Cost of field weakening by law 1 (ParID 870 = 1) on one simulated axis:
// the cell's axis as the closed-loop tests start it (400 us cycle, complete
// simulation with the default motor and load, the cell's gains), law 1
// configured while the controller is off, then on and moving forth and back
// by two revolutions at full speed.
//
// Printed:
// - BM_FluxAxisCycle: one drive cycle of that axis (axis_cycle_ns);
// - BM_FluxStepLaw1: the flux steps of one drive cycle (one per speed-loop
//   cycle, steps_per_cycle of them) on the axis's state: per_axis_cycle_ns,
//   and of_axis_cycle% that as a share of the drive cycle; heap_bytes what
//   the process heap grew by (it must be 0).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "closed_loop_drive.h"
#include "drive/control/flux.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;

constexpr int32_t kDistance = 20000;    // units: two revolutions
constexpr unsigned kMoveCycles = 2000;  // a new move every 0.8 s

class FluxAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  // The started axis with law 1 configured and the controller on again.
  bool start() {
    SetUp();
    if (HasFailure()) return false;
    namespace id = parid::id;
    if (err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)) != 0) return false;
    for (int i = 0; i < 100 && axis->ctrl.state != drv::kCtrlStateOff; ++i) cycle();
    if (err(id::flux_mode, u32le(1)) != 0 || err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)) != 0) return false;
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    return axis->pctrl.state == drv::kPctrlActive && axis->sched.flux == &drv::get_flux_sm;
  }
  // One drive cycle; every kMoveCycles cycles it carries the next move.
  void drive_cycle() {
    if (++cycles_ % kMoveCycles == 0) {
      target_ = target_ == 0 ? kDistance : 0;
      err(parid::id::basis_start_absolute, drvtest::cat(i32le(target_), u16le(0)));
      return;
    }
    cycle();
  }
  drv::DrvAxisRecord* record() const { return axis; }

 private:
  uint64_t cycles_ = 0;
  int32_t target_ = 0;
};

std::unique_ptr<FluxAxis> g_axis;
double g_axis_cycle_ns = 0.0;

FluxAxis* flux_axis(benchmark::State& state) {
  if (g_axis == nullptr) {
    g_axis = std::make_unique<FluxAxis>();
    if (!g_axis->start()) {
      state.SkipWithError("the axis does not start with law 1");
      return nullptr;
    }
    for (unsigned k = 0; k < 2 * kMoveCycles; ++k) g_axis->drive_cycle();
  }
  return g_axis.get();
}

using Clock = std::chrono::steady_clock;
double elapsed_ns(Clock::time_point since) {
  return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

void BM_FluxAxisCycle(benchmark::State& state) {
  FluxAxis* a = flux_axis(state);
  if (a == nullptr) return;
  const auto t0 = Clock::now();
  for (auto _ : state) a->drive_cycle();
  g_axis_cycle_ns = elapsed_ns(t0) / static_cast<double>(state.iterations());
  state.counters["axis_cycle_ns"] = g_axis_cycle_ns;
}
BENCHMARK(BM_FluxAxisCycle)->MinTime(2.0);

void BM_FluxStepLaw1(benchmark::State& state) {
  FluxAxis* a = flux_axis(state);
  if (a == nullptr) return;
  drv::DrvAxisRecord* axis = a->record();
  drv::glax = axis;
  const int steps = static_cast<int>(drv::tc_cycle_time / axis->ctrl.sctrl_cycle_time + 0.5f);
  const size_t heap_before = mallinfo2().uordblks;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    for (int k = 0; k < steps; ++k) axis->sched.flux();
    benchmark::DoNotOptimize(axis->ctrl.flux_output);
  }
  const double per_cycle = elapsed_ns(t0) / static_cast<double>(state.iterations());
  state.counters["heap_bytes"] = static_cast<double>(mallinfo2().uordblks - heap_before);
  state.counters["steps_per_cycle"] = steps;
  state.counters["per_axis_cycle_ns"] = per_cycle;
  if (g_axis_cycle_ns > 0.0) state.counters["of_axis_cycle%"] = 100.0 * per_cycle / g_axis_cycle_ns;
}
BENCHMARK(BM_FluxStepLaw1)->MinTime(1.0);

}  // namespace
