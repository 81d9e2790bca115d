// The speed and current loops of a started drive in complete simulation:
// step responses against a small test plant (the current loop's own motor
// model for the currents; an inertia driven by the simulated motor torque
// for the speed), limits and anti-windup, the sampling instants of the
// current loop, the switch-on and switch-off sequence of the controller
// state, the speed controller's set speed, enable and monitoring, and the
// ParID checks of both loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/pwm.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"

namespace {

using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr uint16_t kUserI4 = 584;  // a user variable: an integer source the tests set

class Loops : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::CurrentCtrlData& ir() { return axis->ireg; }
  drv::SpeedCtrlData& sc() { return axis->sctrl; }

  void SetUp() override {
    EncoderDrive::SetUp();
    // Complete simulation: the currents come from the motor model.
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
    ASSERT_EQ(c().measured_current, 0);
    drv::ireg_motor_init();
    // The DC-bus step of the drive cycle: the limiter's current band
    // (ParIDs 748/749) that the limit chain reads.
    drv::udc_ax_timint();
  }
  // Runs the drive at another cycle time: everything derived from it again.
  void set_cycle(uint32_t us) {
    drv::tc_cycle_time_us = us;
    drv::tc_cycle_time = static_cast<float>(us) * 1e-6f;
    drv::inv_tc_cycle_time = 1.0f / drv::tc_cycle_time;
    drv::ctrl_motor_init();
    drv::set_sctrl_cycle_time(0.5f * drv::tc_cycle_time);
    axis->enc.speed_enc->sample_time = 0.5f * drv::tc_cycle_time;
    // The speed-loop cycle picks its own switching frequency; these tests
    // run the current loop at the start frequency of 20 kHz.
    drv::pwm_init(20000.0f);
    drv::ireg_motor_init();
  }
  // Running in vector control, as at the end of the switch-on sequence.
  void running() {
    ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
    c().state = drv::kCtrlStateRunning;
    c().sin_rho_prev = c().sin_rho = 0.0f;
    c().cos_rho_prev = c().cos_rho = 1.0f;
  }
  void sub_cycle() {
    drv::ictrl_timint();
    ++axis->sched.sub_cycle_count;
  }
  float ts() { return drv::tc_cycle_time * 0.125f; }
  float plant_l() { return 1.0f / c().plant_inv_l; }  // H
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
};

// ---- the current loop ----

// With Tn = L'/R' the controller's zero cancels the plant pole, so the
// closed loop is first order with tau = L'/Kv, behind the model's delay of
// about 2.5 samples. Tolerance: 3 % of the step.
TEST_F(Loops, CurrentStepFollowsTheFirstOrderOfItsGains) {
  set_cycle(400);  // Ts = 50 us: the PI law
  ASSERT_EQ(ir().n, 1);
  const float tau = 40.0f * ts();
  ASSERT_EQ(err(id::cctrl_prop_amp_factor, f32le(plant_l() / tau)), 0);
  ASSERT_EQ(err(id::cctrl_int_action_time, f32le(plant_l() / c().plant_r)), 0);
  running();
  const float step = 10.0f;  // A
  c().isq = step;
  const double delay = 2.5 * ts();
  double worst = 0.0;
  for (int k = 1; k <= 800; ++k) {
    sub_cycle();
    const double t = k * double{ts()};
    const double expected = t > delay ? step * (1.0 - std::exp(-(t - delay) / tau)) : 0.0;
    worst = std::max(worst, std::fabs(ir().isq - expected));
  }
  EXPECT_LT(worst, 0.03 * step);
  EXPECT_NEAR(ir().isq, step, 1e-3f * step);
  // The d axis holds 0, and the simulated torque follows the q current
  // through the motor's torque characteristic.
  EXPECT_NEAR(ir().isd, 0.0f, 1e-6f);
  EXPECT_NEAR(ir().torque, drv::tctrans_trq(step), 1e-3f * step);
}

TEST_F(Loops, CurrentLimitsHoldAndTheIntegralDoesNotWindUp) {
  set_cycle(400);
  const float tau = 20.0f * ts();
  ASSERT_EQ(err(id::cctrl_prop_amp_factor, f32le(plant_l() / tau)), 0);
  ASSERT_EQ(err(id::cctrl_int_action_time, f32le(plant_l() / c().plant_r)), 0);
  running();
  c().isq = 1000.0f;  // far beyond what the voltage can drive
  for (int k = 0; k < 400; ++k) {
    sub_cycle();
    ASSERT_LE(std::fabs(ir().usq), ir().umax * (1.0f + 1e-6f));
  }
  // Saturated: the static current of the full voltage.
  EXPECT_NEAR(ir().isq, ir().umax / c().plant_r, 0.01f * ir().umax / c().plant_r);
  // Back to a small set value: the loop recovers at once instead of first
  // unwinding an integral of hundreds of samples.
  c().isq = 10.0f;
  int settled = -1;
  for (int k = 1; k <= 400 && settled < 0; ++k) {
    sub_cycle();
    if (std::fabs(ir().isq - 10.0f) < 0.5f) settled = k;
  }
  ASSERT_GT(settled, 0);
  EXPECT_LT(settled * ts(), 6.0f * tau);
}

TEST_F(Loops, LongCyclesUseTheQuasiStaticLaw) {
  // tc = 1 ms: Ts = 125 us above 50 us, so no PI law runs; the model gives
  // the static current one call after each sample.
  ASSERT_GT(ts(), 50e-6f);
  running();
  c().isq = 3.0f;
  c().isd = -1.0f;
  sub_cycle();
  sub_cycle();
  EXPECT_NEAR(ir().isq, 3.0f, 1e-5f);
  EXPECT_NEAR(ir().isd, -1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(ir().int_q, 0.0f);
  EXPECT_FLOAT_EQ(ir().int_d, 0.0f);
}

// Voltage set values taken from other ParIDs (845, 846) are what the
// modulator applies, and the simulated plant follows them, not the current
// loop's own voltages: at standstill the static currents u/R', with the PI
// law's model and with the quasi-static law.
TEST_F(Loops, ThePlantFollowsTheVoltagesOfOtherParIds) {
  for (const uint32_t cycle_us : {400u, 1000u}) {
    SCOPED_TRACE(cycle_us);
    set_cycle(cycle_us);
    running();
    c().isq = c().isd = 0.0f;
    ASSERT_EQ(err(id::siggen_amplitude, f32le(2.0f)), 0);
    ASSERT_EQ(err(id::siggen_offset, f32le(-3.0f)), 0);
    ASSERT_EQ(err(id::vltctrl_parid_set_val_usd, u16le(id::siggen_amplitude)), 0);
    ASSERT_EQ(err(id::vltctrl_parid_set_val_usq, u16le(id::siggen_offset)), 0);
    for (int k = 0; k < 4000; ++k) sub_cycle();
    EXPECT_NEAR(ir().isd, 2.0f / c().plant_r, 1e-3f / c().plant_r);
    EXPECT_NEAR(ir().isq, -3.0f / c().plant_r, 1e-3f / c().plant_r);
    ASSERT_EQ(err(id::vltctrl_parid_set_val_usd, u16le(221)), 0);
    ASSERT_EQ(err(id::vltctrl_parid_set_val_usq, u16le(216)), 0);
  }
}

TEST_F(Loops, OffAndErrorStatesZeroTheSimulatedMotor) {
  running();
  c().isq = 3.0f;
  for (int k = 0; k < 4; ++k) sub_cycle();
  ASSERT_NE(ir().torque, 0.0f);
  drv::ctrl_state_off();
  sub_cycle();
  EXPECT_EQ(ir().torque, 0.0f);
  EXPECT_EQ(c().torque, 0.0f);
  EXPECT_EQ(ir().isq, 0.0f);
  for (const drv::InverterPhase& p : ir().phase) EXPECT_EQ(p.current, 0.0f);
}

// Sampling instants are the calls with ((k - 5) AND (N - 1)) = 0; the first
// offset calculation (state 3) acts one call before each of them.
struct SampleCase {
  float switch_freq;  // Hz, at tc = 400 us
  int n;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << "N = " << c.n; }

class LoopSampling : public Loops, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(LoopSampling, ControlAndOffsetStepsRunAtTheirInstants) {
  set_cycle(400);
  drv::pwm_init(GetParam().switch_freq);
  const uint32_t n = static_cast<uint32_t>(GetParam().n);
  ASSERT_EQ(ir().n, GetParam().n);
  running();
  for (uint32_t k = 0; k < 24; ++k) {
    axis->sched.sub_cycle_count = k;
    const uint32_t before = ir().sample_count;
    drv::ictrl_timint();
    const bool sample = ((k - 5u) & (n - 1u)) == 0;
    EXPECT_EQ(ir().sample_count - before, sample ? 1u : 0u) << "k " << k;
    EXPECT_EQ(ir().not_sample, sample ? 0 : 1) << "k " << k;
  }
  // State 3 counts an offset sample only just before a sampling instant.
  c().state = drv::kCtrlStateOffset1;
  ir().offset_count = 0;
  for (uint32_t k = 0; k < 24; ++k) {
    axis->sched.sub_cycle_count = k;
    const uint16_t before = ir().offset_count;
    drv::ictrl_timint();
    const bool pre = ((k - 5u) & (n - 1u)) == n - 1u;
    EXPECT_EQ(ir().offset_count - before, pre ? 1 : 0) << "k " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(N, LoopSampling,
                         ::testing::Values(SampleCase{20000.0f, 1}, SampleCase{10000.0f, 2},
                                           SampleCase{5000.0f, 4}, SampleCase{2500.0f, 8}));

// ---- the switch-on and switch-off sequence, stepped by the current loop ----

class LoopSequence : public Loops {
 protected:
  static std::vector<uint16_t>* states;
  // Installed as the drive trace's state function: it runs after the
  // current loop in every sub-cycle.
  static void record() {
    const uint16_t s = drv::glax->ctrl.state;
    if (states->empty() || states->back() != s) states->push_back(s);
  }
  std::vector<uint16_t> seen;
  void SetUp() override {
    Loops::SetUp();
    states = &seen;
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters are complete
    ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
    ASSERT_EQ(axis->sched.plc_simulation, 0);
    axis->enc.pos_enc->home_valid = 1;
    axis->sched.trace_state = &record;
  }
};
std::vector<uint16_t>* LoopSequence::states = nullptr;

TEST_F(LoopSequence, SwitchOnWalksTheStatesAndSwitchOffClosesTheBrake) {
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  for (int i = 0; i < 200 && c().state != drv::kCtrlStateRunning; ++i) cycle();
  ASSERT_EQ(c().state, drv::kCtrlStateRunning);
  const std::vector<uint16_t> on = {3, 5, 6, 7, 8, 11, 13, 14, 15, 16};
  EXPECT_EQ(seen, on);
  EXPECT_EQ(read_u32(id::status_controller), drv::kStatusControllerRunning);
  // In simulation the PWM is on by its status bit only (ParID 178, 0x8).
  EXPECT_EQ(read_u32(id::status_general_bits) & 0x8u, 0x8u);
  // The offset calculations took their samples of 10 ms each.
  EXPECT_EQ(ir().offset_samples, static_cast<uint16_t>(std::lround(0.01 * ir().sample_freq)));
  EXPECT_EQ(ir().offsets_saved, 1);
  EXPECT_TRUE(fifo_errors().empty());
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(c().state, drv::kCtrlStateRunning);

  seen.clear();
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
  for (int i = 0; i < 200 && c().state != drv::kCtrlStateOff; ++i) cycle();
  const std::vector<uint16_t> off = {17, 18, 0};
  EXPECT_EQ(seen, off);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], c().pwm_off_code);
  EXPECT_EQ(c().torque, 0.0f);
}

// State 5 goes to 15 and starts the induction stop, which in simulation is
// a plain switch-off.
TEST_F(LoopSequence, ASynchronousMotorSwitchedOnOnlyToBrakeGoesFrom5To15AndStops) {
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  c().braking_only = 1;
  for (int i = 0; i < 200 && c().state != drv::kCtrlStateOff; ++i) cycle();
  const std::vector<uint16_t> on = {3, 5, 0};
  EXPECT_EQ(seen, on);
  EXPECT_EQ(c().error_word, 0u);
}

TEST_F(LoopSequence, AnInductionMotorBuildsItsFluxInState10) {
  ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
  // The type makes the parameters of an induction motor missing again.
  confirm_motor_data();
  // The flux builds up with the rotor time constant Lr/Rr: 0.105 s.
  ASSERT_EQ(err(id::motor_rotor_ind, f32le(0.005f)), 0);
  ASSERT_EQ(err(id::motor_mutual_ind, f32le(0.1f)), 0);
  ASSERT_EQ(err(id::motor_rotor_res, f32le(1.0f)), 0);
  seen.clear();
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  for (int i = 0; i < 2000 && c().state != drv::kCtrlStateRunning; ++i) cycle();
  const std::vector<uint16_t> on = {3, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16};
  EXPECT_EQ(seen, on);
}

// ---- measured currents: offsets and the motor test ----

// The drive measures its phase currents; the test is the measurement: it
// delivers a raw phase-1 current less the offset found so far.
class MeasuredLoop : public Loops {
 protected:
  void SetUp() override {
    Loops::SetUp();
    leave_simulation();
    ASSERT_EQ(c().measured_current, 1);
  }
  // `calls` current-loop calls, or fewer once the state reaches `until`.
  void run(int calls, float raw1, uint16_t until = 0xFFFF) {
    for (int k = 0; k < calls && c().state != until; ++k) {
      ir().phase[0].current = raw1 - ir().phase[0].offset;
      sub_cycle();
    }
  }
};

TEST_F(MeasuredLoop, AnOffsetAboveFivePercentOfTheRangeHoldsState3WithAWarning) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  const float range = 20.0f * 1.4142135f;  // the stage's peak current amplitude
  // The calculation's samples, then three checks: one warning each.
  run(1 + ir().offset_samples + 3, 0.06f * range);
  EXPECT_EQ(c().state, drv::kCtrlStateOffset1);
  EXPECT_NEAR(ir().phase[0].offset, 0.06f * range, 1e-3f);
  const std::vector<uint16_t> f = fifo_errors();
  EXPECT_EQ(std::count(f.begin(), f.end(), drv::kWarnCurrentOffset), 3);
}

TEST_F(MeasuredLoop, MotorTestModeBit3SuppressesTheOffsetWarning) {
  ASSERT_EQ(err(id::motor_test_mode, u32le(0x8)), 0);
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  run(1 + ir().offset_samples + 3, 0.06f * 20.0f * 1.4142135f);
  EXPECT_EQ(c().state, drv::kCtrlStateOffset1);
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(MeasuredLoop, WithoutCurrentFlowTheMotorTestEndsInTheErrorState) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  run(3 * ir().offset_samples, 0.1f, drv::kCtrlStateMotorTest);
  ASSERT_EQ(c().state, drv::kCtrlStateMotorTest);
  EXPECT_EQ(ir().offsets_saved, 1);
  // No phase carries current: each phase's pulse times out.
  for (int k = 0; k < 400 && c().state == drv::kCtrlStateMotorTest; ++k) {
    for (drv::InverterPhase& p : ir().phase) p.current = 0.0f;
    sub_cycle();
  }
  EXPECT_EQ(c().state, drv::kCtrlStateError);
  const std::vector<uint16_t> f = fifo_errors();
  EXPECT_EQ(std::count(f.begin(), f.end(), drv::kErrNoCurrentFlow), 3);
}

// Outside simulation a synchronous motor switched on only to brake goes
// from state 5 to 15 into short-circuit braking (mode 102), which the
// current loop runs on the measured currents: a still motor (no current)
// has its windings released by the modulation and the stop ends once the
// stop counter has run down.
TEST_F(MeasuredLoop, ASynchronousMotorSwitchedOnOnlyToBrakeRunsShortCircuitBrakingFromState15) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  c().braking_only = 1;
  axis->brake.released = 0;  // no brake to wait for
  std::vector<uint16_t> seen;
  int32_t mode_at_15 = 0;
  int braking_calls = 0;
  for (int k = 0; k < 200000 && !(seen.size() > 1 && c().state == drv::kCtrlStateOff); ++k) {
    for (drv::InverterPhase& p : ir().phase) p.current = 0.0f;
    sub_cycle();
    if (seen.empty() || seen.back() != c().state) {
      seen.push_back(c().state);
      if (c().state == drv::kCtrlStateReady) mode_at_15 = c().active_mode;
    }
    if (c().active_mode == drv::kCtrlModeShortCircuit && c().state >= drv::kCtrlStateReady) ++braking_calls;
  }
  const std::vector<uint16_t> expected = {3, 5, 15, 16, 0};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(mode_at_15, drv::kCtrlModeShortCircuit);
  // A still motor: the counter falls by 10 per current-loop call.
  EXPECT_NEAR(braking_calls, axis->istop.counter_start / 10, 2);
  EXPECT_EQ(c().error_word, 0u);
  EXPECT_TRUE(fifo_errors().empty());
}

// ---- the speed loop against an inertia ----

// The test plant: an inertia J (kg m²) driven by the simulated motor torque
// less a load torque, integrated at every current-loop call; the speed
// encoder is advanced by it before each speed sample.
class SpeedLoop : public Loops {
 protected:
  double j = 0.002;  // kg m²
  double load = 0.0;  // Nm
  double speed = 0.0;  // rev/s
  double pos = 0.0;    // increments, not yet delivered
  void SetUp() override {
    Loops::SetUp();
    running();
  }
  // One speed sample of the standard mode: encoder, speed, controller,
  // references, then four current-loop calls with the plant.
  void sample() {
    drv::EncoderInterface& e = *axis->enc.speed_enc;
    pos += speed * double{sc().cycle_time} * e.incr;
    const auto step = static_cast<int32_t>(std::llround(pos));
    pos -= step;
    e.pos_diff = step;
    e.raw_pos = static_cast<int32_t>(((int64_t{e.raw_pos} + step) % e.incr + e.incr) % e.incr);
    drv::get_enc_speed();
    drv::ctrl_speed();
    drv::ref_gen();
    for (int k = 0; k < 4; ++k) {
      sub_cycle();
      speed += double{ts()} * (ir().torque - load) / (kTwoPi * j);
    }
  }
  void set_speed(float rev_s) {
    sc().set_speed = sc().set_speed_prev = rev_s;
  }
};

// P action only: J dn/dt = Kt Kp (n_set - n) / 2 pi, a first-order lag with
// tau = 2 pi J / (Kt Kp); the loop's delays are small against tau.
// Tolerance: 2 % of the step.
TEST_F(SpeedLoop, PStepFollowsTheFirstOrderOfItsGain) {
  const double tau = 0.02;  // s
  const auto kp = static_cast<float>(kTwoPi * j / (c().torque_const * tau));
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(kp)), 0);
  ASSERT_EQ(err(id::sctrl_int_action_time, f32le(0.0f)), 0);
  const float step = 5.0f;  // rev/s
  set_speed(step);
  double worst = 0.0;
  for (int i = 1; i <= 400; ++i) {
    sample();
    const double t = i * double{sc().cycle_time};
    worst = std::max(worst, std::fabs(speed - step * (1.0 - std::exp(-t / tau))));
  }
  EXPECT_LT(worst, 0.02 * step);
  EXPECT_NEAR(read_f32(id::sctrl_act_speed), step, 0.01f * step);
}

TEST_F(SpeedLoop, IntegralRemovesTheErrorOfALoadTorque) {
  const double tau = 0.02;
  const auto kp = static_cast<float>(kTwoPi * j / (c().torque_const * tau));
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(kp)), 0);
  ASSERT_EQ(err(id::sctrl_int_action_time, f32le(static_cast<float>(4.0 * tau))), 0);
  EXPECT_FLOAT_EQ(read_f32(id::sctrl_int_factor), sc().cycle_time / static_cast<float>(4.0 * tau));
  set_speed(2.0f);
  load = 1.0;
  for (int i = 0; i < 4000; ++i) sample();
  EXPECT_NEAR(speed, 2.0, 0.002);
  // The integral part carries the load current.
  EXPECT_NEAR(sc().integral, load / c().torque_const, 0.01 * load / c().torque_const);
}

TEST_F(SpeedLoop, IntegralStaysInsideTheCurrentLimitLessTheProportionalPart) {
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(0.5f)), 0);
  ASSERT_EQ(err(id::sctrl_int_action_time, f32le(0.002f)), 0);
  drv::parid_put_row_f32(id::tlim_pos_current_limit, 4.0f);
  drv::parid_put_row_f32(id::tlim_neg_current_limit, 2.0f);
  set_speed(3.0f);
  load = 100.0;  // the motor cannot hold against it: the speed falls
  for (int i = 0; i < 200; ++i) {
    sample();
    const float p = sc().speed_err * sc().kp_eff;
    const float lim = sc().integral > 0.0f ? 4.0f : 2.0f;
    ASSERT_LE(std::fabs(sc().integral), std::max(lim - std::fabs(p), 0.0f) + 1e-5f) << i;
  }
  // The current set value is limited to the positive limit.
  EXPECT_NEAR(c().isq, 4.0f, 1e-5f);
}

// ---- set speed, enable, monitoring ----

TEST_F(SpeedLoop, InMode0ASetSpeedStepTakesTwoSamples) {
  ASSERT_EQ(axis->sched.cycle_time_mode, drv::kCycleTimeModeStandard);
  sc().set_speed = 4.0f;
  drv::calc_speed();
  EXPECT_FLOAT_EQ(sc().sum_set_speeds, 2.0f);
  drv::calc_speed();
  EXPECT_FLOAT_EQ(sc().sum_set_speeds, 4.0f);
  // Mode 3 takes the set speed at once; the speed limits clamp it.
  axis->sched.cycle_time_mode = drv::kCycleTimeModeSlow;
  ASSERT_EQ(err(id::sctrl_speed_limit_pos_dir, f32le(3.0f)), 0);
  drv::calc_speed();
  EXPECT_FLOAT_EQ(sc().sum_set_speeds, 3.0f);
}

TEST_F(SpeedLoop, FastModesRunThePositionControllersInterpolationFirst) {
  axis->sched.cycle_time_mode = drv::kCycleTimeModeFast4;
  axis->pctrl.loop_ran = 1;
  axis->pctrl.kv = 0.0f;
  axis->pctrl.ff_running = 0.0f;
  axis->pctrl.ff_step = 100.0f;  // units/s per call
  drv::calc_speed();
  // The interpolation wrote the set speed the controller then takes.
  EXPECT_FLOAT_EQ(axis->pctrl.ff_running, 100.0f);
  EXPECT_FLOAT_EQ(sc().sum_set_speeds, sc().set_speed);
  EXPECT_NE(sc().set_speed, 0.0f);
}

TEST_F(SpeedLoop, EnableZeroHoldsTheOutputThenStartsBumpless) {
  ASSERT_EQ(err(kUserI4, u32le(0)), 0);
  ASSERT_EQ(err(id::sctrl_parid_enable_input, u16le(kUserI4)), 0);
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(0.5f)), 0);
  set_speed(5.0f);
  for (int i = 0; i < 10; ++i) sample();
  // The first step finds the enable value 0 and clears the enabled flag.
  EXPECT_EQ(sc().enabled, 0);
  EXPECT_EQ(sc().output, 0.0f);
  EXPECT_EQ(speed, 0.0);
  // Enabled again: the set speed starts at the actual speed plus the present
  // q-current set value over the factor.
  c().isq = 1.0f;
  ASSERT_EQ(err(kUserI4, u32le(1)), 0);
  drv::ctrl_speed();
  EXPECT_EQ(sc().enabled, 1);
  EXPECT_FLOAT_EQ(sc().set_speed, sc().act_speed + 1.0f / 0.5f);
  EXPECT_EQ(sc().integral, 0.0f);
}

// The enable input reads a u8 source at its width: the command byte (ParID
// 1069) beside a non-zero to-drive counter.
TEST_F(SpeedLoop, TheEnableInputReadsANarrowSourceAtItsWidth) {
  ASSERT_EQ(err(id::sctrl_parid_enable_input, u16le(id::to_drive_command_byte)), 0);
  axis->com.command_byte = 0;
  axis->com.to_drv_counter = 0x01010101;
  set_speed(5.0f);
  drv::ctrl_speed();
  EXPECT_EQ(sc().enabled, 0);
  axis->com.command_byte = 1;
  drv::ctrl_speed();
  EXPECT_EQ(sc().enabled, 1);
}

TEST_F(SpeedLoop, InverseControllerGivesTheRampStartSpeed) {
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(0.5f)), 0);
  sc().act_speed = 2.0f;
  sc().integral = 0.25f;
  c().isq = 1.25f;
  EXPECT_FLOAT_EQ(drv::inverse_ctrl_speed(), 2.0f + (1.25f - 0.25f) / 0.5f);
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(0.0f)), 0);
  EXPECT_FLOAT_EQ(drv::inverse_ctrl_speed(), 2.0f);
}

TEST_F(SpeedLoop, LimitSpeedIsReportedOncePerSwitchOn) {
  const float limit = read_f32(id::sctrl_speed_limit_motor);
  EXPECT_FLOAT_EQ(limit, 12000.0f / 60.0f);  // the motor's maximum speed
  sc().act_speed = 1.2f * limit;
  drv::speed_lim_observer();
  drv::speed_lim_observer();
  const std::vector<uint16_t> f = fifo_errors();
  EXPECT_EQ(std::count(f.begin(), f.end(), drv::kErrSpeedLimitExceeded), 1);
}

TEST_F(SpeedLoop, SpeedErrorStopLimitIsReportedOnce) {
  ASSERT_EQ(err(id::lim_speed_err_monitoring_mode, u32le(1)), 0);
  ASSERT_EQ(err(id::lim_speed_err_stop_move, f32le(1.0f)), 0);
  sc().speed_err = 1.5f;
  drv::speed_lim_observer();
  drv::speed_lim_observer();
  const std::vector<uint16_t> f = fifo_errors();
  EXPECT_EQ(std::count(f.begin(), f.end(), drv::kErrSpeedErrorStop), 1);
}

TEST_F(SpeedLoop, AGearOf3To2AdvancesTheAngleByHalfARevolutionPerWrap) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOff), 0);
  ASSERT_EQ(err(id::phasing_mode, u16le(1)), 0);  // a gear needs a measuring phasing method
  ASSERT_EQ(err(id::sctrl_enc_gear_enc_rev, i32le(2)), 0);
  ASSERT_EQ(err(id::sctrl_enc_gear_motor_rev, i32le(3)), 0);
  EXPECT_EQ(sc().gear_active, 1);
  drv::EncoderInterface& e = *axis->enc.speed_enc;
  e.raw_pos = e.incr - 10;
  e.pos_diff = 0;
  drv::get_rho_sm();
  const float before = sc().gear_offset;
  e.raw_pos = 10;  // wrapped forward
  drv::get_rho_sm();
  const float per_wrap = 0.5f * static_cast<float>(kTwoPi) * c().pole_pairs;
  EXPECT_NEAR(std::remainder(sc().gear_offset - before, static_cast<float>(kTwoPi) * c().pole_pairs),
              std::remainder(per_wrap, static_cast<float>(kTwoPi) * c().pole_pairs), 1e-5f);
}

// ---- ParID checks ----

struct ParCase {
  const char* name;
  uint16_t parid;
  drvtest::Bytes value;
  uint16_t error;
};

void PrintTo(const ParCase& c, std::ostream* os) { *os << c.name; }

class LoopPar : public Loops, public ::testing::WithParamInterface<ParCase> {};

TEST_P(LoopPar, IsCheckedAsItsHandlerSays) {
  EXPECT_EQ(err(GetParam().parid, GetParam().value), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopPar,
    ::testing::Values(
        ParCase{"kp_negative", id::sctrl_prop_amp, f32le(-1.0f), drv::kErrOutsideRange},
        ParCase{"kp_zero", id::sctrl_prop_amp, f32le(0.0f), 0},
        ParCase{"filter_above_10ms", id::sctrl_filter_tc, f32le(0.02f), drv::kErrAboveMaxFl},
        ParCase{"filter_5ms", id::sctrl_filter_tc, f32le(0.005f), 0},
        ParCase{"gear_above_10000", id::sctrl_enc_gear_enc_rev, i32le(10001), drv::kErrAboveMaxI},
        ParCase{"gear_zero", id::sctrl_enc_gear_motor_rev, i32le(0), drv::kErrBelowMinI},
        ParCase{"monitor_mode_4", id::lim_speed_err_monitoring_mode, u32le(4), drv::kErrAboveMaxU},
        ParCase{"current_tn_below_min", id::cctrl_int_action_time, f32le(1e-4f), drv::kErrBelowMinFl},
        ParCase{"current_tn_zero", id::cctrl_int_action_time, f32le(0.0f), 0},
        ParCase{"current_mode_9", id::curr_mode, u32le(9), 0},
        ParCase{"current_mode_25", id::curr_mode, u32le(25), drv::kErrNotForHardware},
        ParCase{"current_mode_16", id::curr_mode, u32le(16), drv::kErrAboveMaxU},
        ParCase{"additive_angle_7", id::vctrl_additive_commutation_angle, f32le(7.0f), drv::kErrAboveMaxFl},
        ParCase{"additive_torque_above_peak", id::cctrl_additive_torque, f32le(16.0f), drv::kErrAboveMaxFl},
        ParCase{"autoconf_6", id::curr_automatic_config, u16le(6), drv::kErrAboveMaxU},
        ParCase{"test_mode_1024", id::motor_test_mode, u32le(1024), drv::kErrAboveMaxU},
        ParCase{"udc_set_801", id::dcbus_set_val_volt, f32le(801.0f), drv::kErrAboveMaxFl},
        ParCase{"mains_tolerance_1", id::power_mains_freq_tolerance, f32le(1.0f), drv::kErrBelowMinFl},
        ParCase{"isq_source_float", id::cctrl_parid_set_val_isq, u16le(id::sctrl_manipulated_var), 0}),
    [](const ::testing::TestParamInfo<ParCase>& p) { return std::string(p.param.name); });

TEST_F(Loops, CurrentModeIsAcceptedButNotTakenOver) {
  ASSERT_EQ(err(id::curr_mode, u32le(9)), 0);
  EXPECT_EQ(read_u32(id::curr_mode), 0u);
}

TEST_F(Loops, QCurrentSource213IsTakenAs256) {
  ASSERT_EQ(err(id::cctrl_parid_set_val_isq, u16le(213)), 0);
  EXPECT_EQ(read_u32(id::cctrl_parid_set_val_isq), 256u);
  EXPECT_EQ(c().isq_src_frac, &sc().output);
}

TEST_F(Loops, AutomaticConfigurationDesignsThePiGains) {
  set_cycle(400);
  ASSERT_EQ(err(id::curr_automatic_config, u16le(1)), 0);
  const drv::PiDesign d = drv::fkl_pt1(0.5f / c().plant_r, 0.01f / 20.0f, ts(), 0.0f, 7.0f);
  EXPECT_FLOAT_EQ(ir().kv, d.kv);
  EXPECT_FLOAT_EQ(ir().ts_tn, d.ts_tn);
  ASSERT_EQ(err(id::curr_automatic_config, u16le(0)), 0);
  ir().kv = 1.0f;
  drv::ireg_autopar();
  EXPECT_EQ(ir().kv, 1.0f);  // 0: gains as written
}

}  // namespace
