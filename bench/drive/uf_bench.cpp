// U/f control (controller mode 7) on an induction motor: the cell's axis with
// an induction motor in complete simulation, moving endlessly at 2
// revolutions per second, first in vector control (mode 1), then switched
// off and on again in mode 7; the axis's drive cycle in each mode, and the
// characteristic (run every current-loop sub-cycle in mode 7) on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "alternating_turns.h"
#include "closed_loop_drive.h"
#include "drive/control/uf_ctrl.h"
#include "drive/runtime/drv_axis.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

// A (peak) current above which mode 7 lowers its voltage: the simulated
// motor, whose model is oriented on its rotor flux, draws more than the
// power stage carries for long under the characteristic's voltage.
constexpr float kUfCurrentLimit = 6.0f;

class UfAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  // Started on the induction motor in vector control and moving.
  bool start() {
    SetUp();
    if (HasFailure()) return false;
    return switch_on(drv::kCtrlModeVector);
  }
  // Off, into `mode`, on again and moving at 2 rev/s.
  bool switch_on(int32_t mode) {
    if (err(id::stop_cmd_stop_move, drvtest::Bytes{0}) != 0) return false;
    for (int i = 0; i < 2500 && axis->sgen.common.move_active != 0; ++i) cycle();
    controller_off();
    if (HasFailure()) return false;
    if (mode == drv::kCtrlModeVector && !induction_motor()) return false;
    if (err(id::ctrl_mode, drvtest::Bytes{static_cast<uint8_t>(mode)}) != 0) return false;
    if (err(id::uf_current_limit, f32le(kUfCurrentLimit)) != 0) return false;
    if (err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)) != 0) return false;
    for (int i = 0; i < 2000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    if (axis->pctrl.state != drv::kPctrlActive) return false;
    if (err(id::basis_start_pos_dir, drvtest::cat(f32le(20000.0f), u16le(0))) != 0) return false;
    for (int i = 0; i < 2500; ++i) cycle();
    return axis->ctrl.active_mode == mode && axis->ctrl.state >= drv::kCtrlStateRefGen;
  }
  void drive_cycle() { cycle(); }
  int32_t mode() const { return axis->ctrl.active_mode; }
  bool running() const { return axis->ctrl.state >= drv::kCtrlStateRefGen && axis->sgen.common.move_active != 0; }
  void bind() { drv::glax = axis; }

 private:
  // The induction motor of the U/f tests (Ls = Lr = 0.105 H in total,
  // Rr = 1 ohm, 3 A rms magnetising current, 1450 rpm at 400 V), with lag
  // limits that U/f control, which does not follow the position, never
  // reaches.
  bool induction_motor() {
    if (err(id::motor_type, u16le(1)) != 0) return false;
    confirm_motor_data();
    for (const auto& [parid, value] :
         {std::pair{id::motor_stator_ind, 0.005f}, std::pair{id::motor_rotor_ind, 0.005f},
          std::pair{id::motor_mutual_ind, 0.1f}, std::pair{id::motor_rotor_res, 1.0f},
          std::pair{id::motor_magnetizing_current, 3.0f}, std::pair{id::motor_rated_speed, 1450.0f},
          std::pair{id::motor_rated_volt, 400.0f}, std::pair{id::motor_stator_res, 2.0f},
          std::pair{id::lim_lag_err_warning, 1e30f}, std::pair{id::lim_lag_err_stop_move, 1e30f}})
      if (err(parid, f32le(value)) != 0) return false;
    drv::ctrl_motor_init();
    return !HasFailure();
  }
};

std::unique_ptr<UfAxis> g_axis;

UfAxis* uf_axis(benchmark::State& state) {
  return benchturns::started(g_axis, state, "the induction-motor axis does not start");
}

// The drive cycle in `mode`, with the heap it took.
void cycle_in(benchmark::State& state, int32_t mode) {
  UfAxis* a = uf_axis(state);
  if (a == nullptr) return;
  if (a->mode() != mode && !a->switch_on(mode)) {
    state.SkipWithError("the controller does not switch on in the mode");
    return;
  }
  const uint32_t heap_before = drvtest::heap_used();
  for (auto _ : state) a->drive_cycle();
  if (!a->running()) state.SkipWithError("the axis stopped on the way");
  state.counters["heap_bytes"] = static_cast<double>(drvtest::heap_used()) - static_cast<double>(heap_before);
}

void BM_InductionAxisCycleVector(benchmark::State& state) { cycle_in(state, drv::kCtrlModeVector); }
BENCHMARK(BM_InductionAxisCycleVector)->MinTime(4.0);

void BM_InductionAxisCycleUf(benchmark::State& state) { cycle_in(state, drv::kCtrlModeUf); }
BENCHMARK(BM_InductionAxisCycleUf)->MinTime(4.0);

// One call of the characteristic (with its slip-compensation step) as each
// current-loop sub-cycle of mode 7 makes it, at the moving axis's frequency.
void BM_UfCharacteristic(benchmark::State& state) {
  UfAxis* a = uf_axis(state);
  if (a == nullptr) return;
  a->bind();
  float f = 4.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(drv::ufctrl_char(f));
    f = f < 5.0f ? f + 1e-4f : 4.0f;
  }
}
BENCHMARK(BM_UfCharacteristic);

}  // namespace
