// The repetitive speed control on the cell's axis in complete simulation,
// moving endlessly at 2 revolutions per second: the axis's drive cycle in
// turns of one simulated second without and with the controller in the
// speed loop (it learns over one revolution of the position encoder, 512
// cells, and runs at every speed-loop sample, two per drive cycle), and its
// step on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "alternating_turns.h"
#include "closed_loop_drive.h"
#include "drive/control/rc_ctrl.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

class RcAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  // Started, moving, and the repetitive control learned and running.
  bool start() {
    SetUp();
    if (HasFailure()) return false;
    if (err(id::basis_start_pos_dir, drvtest::cat(f32le(20000.0f), u16le(0))) != 0) return false;
    for (const auto& [parid, value] : {std::pair{id::rc_resolution, u16le(9)}, std::pair{id::rc_mode, u32le(1)},
                                       std::pair{id::rc_cutoff_freq, f32le(20.0f)},
                                       std::pair{id::rc_cmd, u16le(258)}}) {
      if (err(parid, value) != 0) return false;
    }
    for (int i = 0; i < 10000; ++i) cycle();
    return axis->rc.state == drv::kRcStateRunning;
  }
  void drive_cycle() { cycle(); }
  // The controller in the speed loop or not: its add-on flag.
  void set_rc(bool on) {
    if (on) {
      axis->sctrl.addon_flags |= drv::kSctrlAddonRc;
    } else {
      axis->sctrl.addon_flags &= ~drv::kSctrlAddonRc;
    }
  }
  void bind() { drv::glax = axis; }
};

std::unique_ptr<RcAxis> g_axis;

RcAxis* rc_axis(benchmark::State& state) {
  return benchturns::started(g_axis, state, "the axis or its repetitive control does not start");
}

void BM_AxisCycleWithRc(benchmark::State& state) {
  RcAxis* a = rc_axis(state);
  if (a == nullptr) return;
  benchturns::measure(state, a, [](RcAxis* x, bool on) { x->set_rc(on); }, "rc");
}
BENCHMARK(BM_AxisCycleWithRc)->MinTime(4.0);

// One step as the speed controller calls it, at the phase the axis moves.
void BM_RcStep(benchmark::State& state) {
  RcAxis* a = rc_axis(state);
  if (a == nullptr) return;
  a->bind();
  float x = 0.1f;
  for (auto _ : state) {
    x = -x;
    benchmark::DoNotOptimize(drv::rc_cyc(x));
  }
}
BENCHMARK(BM_RcStep);

}  // namespace
