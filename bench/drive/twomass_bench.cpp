// The two-mass load model's step on the cell's axis in complete simulation,
// against the single-mass model's step it replaces: each runs once per
// speed-encoder sample. The axis is started as the closed-loop tests start
// it, the two-mass matrices built in the drive's background task.
#include <benchmark/benchmark.h>

#include <memory>

#include "alternating_turns.h"
#include "closed_loop_drive.h"
#include "drive/control/load_sim.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

class TwoMassAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  // Started with the two-mass load of model `model` built.
  bool start() {
    SetUp();
    if (HasFailure()) return false;
    controller_off();
    const float j1 = axis->load_sim.inertia1;
    const std::pair<uint16_t, float> par[] = {{id::sim_mode_inertia2, 0.5f * j1}, {id::sim_mode_stiffness_coupling, 2000.0f},
                                              {id::sim_mode_damping_coupling, 0.05f},
                                              {id::sim_mode_static_friction2, 0.01f},
                                              {id::sim_mode_viscous_friction2, 0.01f}};
    for (const auto& [parid, value] : par)
      if (err(parid, f32le(value)) != 0) return false;
    if (err(id::sim_mode_model, u16le(drv::kLoadSimTwoMassBacklash)) != 0) return false;
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
    if (!vc->run_until([this] { return axis->load_sim.model_fct == &drv::sim_load_cyc_twomass; }, 60000000)) return false;
    bind();
    return !HasFailure();
  }
  void bind() { drv::glax = axis; }
};

std::unique_ptr<TwoMassAxis> g_axis;

TwoMassAxis* two_mass_axis(benchmark::State& state) {
  return benchturns::started(g_axis, state, "the axis or its two-mass load does not start");
}

// One step of a model with the motor torque changing sign every 100 samples,
// so that the masses keep moving, sticking and crossing the backlash gap.
template <void (*Step)()>
void run_steps(benchmark::State& state) {
  TwoMassAxis* a = two_mass_axis(state);
  if (a == nullptr) return;
  a->bind();
  drv::DrvAxisRecord& ax = *drv::glax;
  unsigned k = 0;
  for (auto _ : state) {
    ax.ireg.torque = (k++ / 100) % 2 == 0 ? 0.5f : -0.5f;
    Step();
  }
}

void BM_TwoMassStep(benchmark::State& state) { run_steps<&drv::sim_load_cyc_twomass>(state); }
BENCHMARK(BM_TwoMassStep);

void BM_SingleMassStep(benchmark::State& state) {
  TwoMassAxis* a = two_mass_axis(state);
  if (a == nullptr) return;
  a->bind();
  drv::load_sim_sm_initialize();
  run_steps<&drv::sim_load_cyc_singlemass>(state);
}
BENCHMARK(BM_SingleMassStep);

}  // namespace
