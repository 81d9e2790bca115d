// The induction stop of a started drive: the choice of the braking method
// by controller state, active mode, type and simulation, the stop detection
// from the motor current, the modulation of short-circuit braking with
// scripted phase currents, its overcurrent restart and termination, DC
// braking in the speed controller's slot, and the braking torque's ParID.
#include "drive/control/induction_stop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/pwm.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/sim_hw.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
namespace id = parid::id;

constexpr uint16_t kOff = drv::kCtrlStateOff;
constexpr uint16_t kErr = drv::kCtrlStateError;
constexpr uint16_t kRun = drv::kCtrlStateRunning;
constexpr int kIm = drv::kMotorKindInduction;
constexpr int kSm = drv::kMotorKindSynchronous;

class InductionStop : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    power_stage(8.0f, 20.0f);
    axis->brake.released = 0;  // no brake to wait for
  }
  drv::InductionStopData& st() { return axis->istop; }
  drv::CtrlRecord& c() { return axis->ctrl; }
  void at(uint16_t state, int32_t mode, int32_t sim, int kind) {
    c().state = state;
    c().active_mode = mode;
    c().simulated = sim;
    c().error_word = 0;
    axis->motor.active.kind = kind;
  }
  // The turn-on delay that `pwm_sc`(x) puts out.
  uint32_t delay_of(float x) {
    drv::pwm_sc(x);
    return drv::simu_fpga[drv::kFpgaTurnOnDelayReg];
  }
  uint32_t delay_now() { return drv::simu_fpga[drv::kFpgaTurnOnDelayReg]; }
  bool fifo_has(uint16_t number) {
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    for (uint32_t k = f.read_index; k != f.write_index; k = (k + 1) % drv::kErrorFifoEntries)
      if (f.entry[k].number == number) return true;
    return false;
  }
  // Short-circuit braking running with the phase-1 current `i` (the other
  // component 0), far from the end of the stop.
  void sc_step(float i) {
    axis->ireg.phase[0].current = i;
    axis->ireg.i_beta = 0.0f;
    drv::short_circuit_brake();
  }
  void short_circuit_running(float ref) {
    at(kRun, drv::kCtrlModeShortCircuit, 0, kSm);
    st().torque_lim = 1.0f;
    st().ref_min = 0.0f;
    drv::ksctrl_init_ref(ref);
    drv::ksctrl_init_start();
    st().release_count = 0;
    st().counter = st().counter_start = 1000000;
  }
};

TEST_F(InductionStop, InitEmergencyEndByStateModeTypeAndSimulation) {
  struct Case {
    uint16_t state;
    int32_t mode;
    uint32_t type;
    int32_t sim;
    int kind;
    uint16_t state_after;
    int32_t mode_after;
  } const cases[] = {
      // Below state 13 always the error state.
      {12, 1, 0, 0, kIm, kErr, 1},
      {5, 101, 3, 1, kSm, kErr, 101},
      // DC braking running: types up to 2 keep it, higher switch over.
      {kRun, 101, 0, 0, kIm, kRun, 101},
      {kRun, 101, 2, 0, kIm, kRun, 101},
      {kRun, 101, 3, 0, kIm, kRun, 102},
      {kRun, 101, 3, 1, kIm, kRun, 102},  // continues in simulation too
      // Short-circuit braking running: nothing.
      {kRun, 102, 0, 0, kSm, kRun, 102},
      {kRun, 102, 1, 1, kSm, kRun, 102},
      // Test current or voltage: switch-off.
      {kRun, 5, 0, 0, kSm, kOff, 5},
      {kRun, 6, 3, 0, kSm, kOff, 6},
      // In simulation every other stop is a plain switch-off.
      {kRun, 1, 0, 1, kIm, kOff, 1},
      {kRun, 1, 1, 1, kSm, kOff, 1},
      {kRun, 7, 3, 1, kSm, kOff, 7},
      // Outside simulation the method.
      {kRun, 1, 1, 0, kIm, kRun, 103},
      {kRun, 1, 0, 0, kIm, kRun, 101},
      {kRun, 1, 0, 0, kSm, kRun, 102},
      {kRun, 1, 3, 0, kIm, kRun, 102},
      {kRun, 103, 0, 0, kIm, kRun, 101},  // the end of braking at the current limit
      {kRun, 1, 4, 0, kSm, kRun, 102},
  };
  for (const Case& k : cases) {
    at(k.state, k.mode, k.sim, k.kind);
    drv::init_emergency_end(k.type);
    EXPECT_EQ(c().state, k.state_after) << k.state << " " << k.mode << " " << k.type << " " << k.sim;
    EXPECT_EQ(c().active_mode, k.mode_after) << k.state << " " << k.mode << " " << k.type << " " << k.sim;
  }
  // Type 4 asks for the full short circuit wherever braking runs or starts.
  at(kRun, 101, 0, kIm);
  st().sc_state = drv::kScModulated;
  drv::init_emergency_end(4);
  EXPECT_EQ(c().active_mode, drv::kCtrlModeShortCircuit);
  EXPECT_EQ(st().sc_state, drv::kScFull);
  at(kRun, 1, 1, kSm);
  st().sc_state = drv::kScModulated;
  drv::init_emergency_end(4);
  EXPECT_EQ(st().sc_state, drv::kScModulated);
}

TEST_F(InductionStop, BrakingAtTheCurrentLimitStoresItsStartSpeedOnce) {
  at(kRun, 1, 0, kIm);
  drv::parid_put_row_f32(id::sctrl_act_speed, 12.0f);
  drv::init_emergency_end(1);
  drv::parid_put_row_f32(id::sctrl_act_speed, 5.0f);
  drv::init_emergency_end(1);
  EXPECT_EQ(c().active_mode, drv::kCtrlModeCurrentLimitBraking);
  EXPECT_FLOAT_EQ(st().start_speed, 12.0f);
  EXPECT_FLOAT_EQ(c().v_prev, 12.0f);
}

TEST_F(InductionStop, TheStopCounterStaysAtItsStartAndAStillMotorFinishesAfterATenth) {
  at(kRun, drv::kCtrlModeShortCircuit, 0, kSm);
  drv::shortcut_init();
  const int32_t start = st().counter_start;
  // 10 x the current samples of the minimum stop time.
  EXPECT_EQ(start, static_cast<int32_t>(10.0f / (drv::tc_cycle_time * 0.125f) * axis->ireg.n_factor *
                                        drv::parid_row_f32(id::lim_min_time_induction_stop)));
  ASSERT_GT(start, 10);
  // A turning motor: the filtered change keeps its sign, the counter its start.
  for (int k = 1; k <= 50; ++k) {
    EXPECT_EQ(drv::induction_stop_finished(static_cast<float>(k)), 0);
    EXPECT_LE(st().counter, start);
  }
  EXPECT_EQ(st().counter, start);
  // A still motor: nothing changes, the counter falls by 10 per call.
  st().filt_change = 0.0f;
  const int calls = (start + 9) / 10;
  for (int k = 0; k < calls; ++k) EXPECT_EQ(drv::induction_stop_finished(50.0f), 0) << k;
  EXPECT_LE(st().counter, 0);
  // Then the holding brake: released, it must engage first.
  drv::parid_put_row_f32(id::brake_rated_current, 1.0f);
  axis->brake.released = 1;
  axis->brake.mode |= drv::kBrakeModeSwitch;
  EXPECT_EQ(drv::induction_stop_finished(50.0f), 0);
  EXPECT_EQ(drv::induction_stop_finished(50.0f), 0);
  axis->brake.released = 0;  // engaged
  EXPECT_EQ(drv::induction_stop_finished(50.0f), 1);
}

TEST_F(InductionStop, ShortCircuitModulationBetweenTheThresholds) {
  constexpr float kRef = 10.0f;
  short_circuit_running(kRef);
  const float lo = 0.8925f * kRef, up = 1.15f * kRef;
  EXPECT_FLOAT_EQ(st().thr_lo, lo);
  EXPECT_FLOAT_EQ(st().thr_up, up);
  const float g = 74.07407f / (kRef * kRef * kRef), h = -5.0f / kRef;
  struct Case {
    float i;
    float x;
  } const cases[] = {
      {up + 0.5f, 1.0f},  // above the upper threshold: the release pattern
      {-(up + 0.5f), 1.0f},
      {lo - 0.5f, 0.0f},  // below the lower: full short circuit
      {0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    const uint32_t want = delay_of(k.x);
    delay_of(0.5f);
    sc_step(k.i);
    EXPECT_EQ(delay_now(), want) << k.i;
  }
  for (const float i : {lo + 0.1f, kRef, 1.05f * kRef, up - 0.1f}) {
    const float e = 1.05f * kRef - i;
    const float x = 0.5f + h * e + g * e * e * e;
    const uint32_t want = delay_of(x);
    delay_of(0.0f);
    sc_step(i);
    EXPECT_EQ(delay_now(), want) << i;
    EXPECT_FLOAT_EQ(st().last_dev, e);
    EXPECT_FLOAT_EQ(st().sc_current, i);
  }
  // The initial release pattern comes first, for its count of samples.
  st().release_count = 2;
  const uint32_t release = delay_of(1.0f);
  for (int k = 0; k < 2; ++k) {
    delay_of(0.0f);
    sc_step(0.0f);
    EXPECT_EQ(delay_now(), release);
  }
  sc_step(0.0f);
  EXPECT_EQ(delay_now(), delay_of(0.0f));
}

TEST_F(InductionStop, OneOvercurrentRestartThenTheStopIsTerminated) {
  short_circuit_running(10.0f);
  st().sc_state = drv::kScFull;
  st().error_word_prev = drv::kCtrlErrOvercurrent;
  sc_step(1.0f);
  EXPECT_EQ(st().restarts, 1);
  EXPECT_EQ(st().sc_state, drv::kScModulated);
  EXPECT_EQ(c().state, kRun);
  EXPECT_FALSE(fifo_has(drv::kErrInductionStopTerminated));
  sc_step(1.0f);  // no edge: braking goes on
  EXPECT_EQ(c().state, kRun);
  st().error_word_prev = drv::kCtrlErrOvercurrent;
  sc_step(1.0f);
  EXPECT_EQ(st().restarts, 2);
  EXPECT_EQ(c().state, kOff);
  EXPECT_TRUE(fifo_has(drv::kErrInductionStopTerminated));
}

TEST_F(InductionStop, FullShortCircuitEndsOnOverPeakCurrentOrTemperatureStop) {
  short_circuit_running(10.0f);
  // A cleared overvoltage: full short circuit under supervision.
  st().error_word_prev = drv::kCtrlErrUdcOvervoltage;
  sc_step(1.0f);
  EXPECT_EQ(st().sc_state, drv::kScAfterOvervoltage);
  sc_step(1.0f);
  EXPECT_EQ(delay_now(), delay_of(0.0f));
  EXPECT_EQ(c().state, kRun);
  const float peak = drv::parid_row_f32(id::motor_peak_current) * 1.4142135f;
  sc_step(peak * 1.01f);
  EXPECT_EQ(c().state, kOff);
  EXPECT_TRUE(fifo_has(drv::kErrInductionStopTerminated));
  // No braking torque configured: switch-off at once.
  short_circuit_running(10.0f);
  st().torque_lim = 0.0f;
  sc_step(1.0f);
  EXPECT_EQ(c().state, kOff);
}

TEST_F(InductionStop, DcBrakingRampsToItsCurrentAndEndsWhenTheMotorIsStill) {
  at(kRun, 1, 0, kIm);
  drv::induction_stop_dc_preset();
  const float dc = st().dc_current;
  EXPECT_FLOAT_EQ(dc, 0.8f * 1.4142135f * std::min(drv::parid_row_f32(id::motor_peak_current),
                                                   drv::parid_row_f32(id::inverter_peak_current)));
  EXPECT_FLOAT_EQ(st().dc_ramp_step, dc * c().sctrl_cycle_time * 100.0f);
  axis->flux.i0 = 0.1f * dc;
  drv::init_emergency_end(0);
  ASSERT_EQ(c().active_mode, drv::kCtrlModeDcBraking);
  EXPECT_EQ(axis->sched.speed_ctrl, &drv::dcctrl);
  EXPECT_FLOAT_EQ(axis->ireg.amp_limit, dc);
  EXPECT_FLOAT_EQ(drv::induction_stop_dc_current(), 0.1f * dc);
  // The set value ramps up to the current, which the inverter's present
  // limit lowers.
  axis->temp.junction_current_limit = 0.5f * dc;
  axis->ireg.isq = 0.0f;
  float prev = drv::induction_stop_dc_current();
  for (int k = 0; k < 2000 && c().state == kRun; ++k) {
    drv::dcctrl();
    EXPECT_GE(drv::induction_stop_dc_current(), prev);
    EXPECT_LE(drv::induction_stop_dc_current(), 0.5f * dc);
    prev = drv::induction_stop_dc_current();
  }
  EXPECT_FLOAT_EQ(prev, 0.5f * dc);
  EXPECT_EQ(c().state, kOff);  // the q current stood still
  // Below state 9 nothing happens.
  at(8, drv::kCtrlModeDcBraking, 0, kIm);
  st().counter = 0;
  drv::dcctrl();
  EXPECT_EQ(c().state, 8);
}

TEST_F(InductionStop, TheBrakingTorqueGivesTheReferenceAndTheDcBrakingCurrent) {
  drv::MotorData& m = axis->motor.active;
  // A synchronous motor: reference from K_I and K_M.
  m.kind = kSm;
  drv::ksctrl_init();
  const float km = st().torque_factor, ki = st().current_factor;
  ASSERT_GT(km, 0.0f);
  EXPECT_FLOAT_EQ(st().torque_lim, 0.5f * km);
  const float ipk = 1.4142135f * std::min(drv::parid_row_f32(id::motor_peak_current),
                                          drv::parid_row_f32(id::inverter_peak_current));
  for (const float torque : {0.01f * km, 0.2f * km, 10.0f * km}) {
    ASSERT_EQ(err(id::tlim_induction_stop_max_torque, f32le(torque)), 0);
    const float a = std::min(torque / km, 0.5f);
    const float ref = std::min(ki * std::sqrt(0.5f - std::sqrt(0.25f - a * a)), 0.85f * ipk);
    EXPECT_NEAR(st().ref_peak, ref, 1e-4f * ref) << torque;
    EXPECT_FLOAT_EQ(drv::parid_row_f32(id::tlim_induction_stop_max_torque), torque);
  }
  // An induction motor: the DC-braking current for the torque, at most
  // 0.8 x the peak current.
  m.kind = kIm;
  m.rotor_ind = 0.01f;
  m.mutual_ind = 0.2f;
  const float p = c().pole_pairs;
  const float lr = m.rotor_ind + m.mutual_ind;
  for (const float torque : {0.5f, 5.0f, 1e6f}) {
    ASSERT_EQ(err(id::tlim_induction_stop_max_torque, f32le(torque)), 0);
    const float want = std::min(std::sqrt(4.0f / 3.0f * torque * lr / (p * m.mutual_ind * m.mutual_ind)), 0.8f * ipk);
    EXPECT_NEAR(st().dc_current, want, 1e-4f * want) << torque;
    EXPECT_FLOAT_EQ(st().dc_ramp_step, st().dc_current * c().sctrl_cycle_time * 100.0f);
  }
  // Not while the controller is on.
  c().state = kRun;
  EXPECT_EQ(err(id::tlim_induction_stop_max_torque, f32le(1.0f)), drv::kErrControllerOn);
  EXPECT_FLOAT_EQ(drv::parid_row_f32(id::tlim_induction_stop_max_torque), 1e6f);
}

using InductionStopRefusal = drvtest::RefusalTest<InductionStop>;
TEST_P(InductionStopRefusal, IsRefused) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Bad, InductionStopRefusal,
    ::testing::Values(drvtest::RefusalCase{"TorqueNegative", id::tlim_induction_stop_max_torque, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"TorqueNaN", id::tlim_induction_stop_max_torque, f32le(NAN), 73},
                      drvtest::RefusalCase{"TorqueInfinite", id::tlim_induction_stop_max_torque, f32le(INFINITY), 73}),
    drvtest::refusal_name);

}  // namespace
