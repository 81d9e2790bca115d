// A measurement of the autotuning run the way the run does it, on the
// default cell's closed loop in complete simulation with the drive cycle
// and the background task running: the parameters saved, the set-up in the
// background (excitation, sampling, the recording from the drive's memory),
// the preparation sequence one write per cycle, the signal generator
// started and stepped through the run's sub-cycle hook, and the recording
// of two of the drive's signals; then the recording freed and the
// parameters written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_seq.h"
#include "drive/ident/tune_trace.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_synth.h"
#include "drive/control/load_sim.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/lca_schedule.h"

namespace {

using drvtest::f32le;
namespace id = parid::id;

// What the two sources held at each call of the sample hook.
std::vector<float>* log1 = nullptr;
std::vector<float>* log2 = nullptr;
void logging_hook() {
  const drv::TuneState& t = drv::glax->tune;
  if (t.src1 != nullptr) log1->push_back(*t.src1);
  if (t.src2 != nullptr) log2->push_back(*t.src2);
  drv::tune_trace();
}

class TuneMeasurement : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    drvtest::ClosedLoopDrive::SetUp();
    if (HasFatalFailure()) return;
    // From here on the virtual controller runs the drive cycle, and the
    // cyclic list serves the background memory request, as the run's step
    // machine does.
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
    drv::glax = axis;
    drv::enter_cycfct_el(&server_, [](void*) { drv::execute_memory_cycle(); }, nullptr);
  }
  void TearDown() override {
    log1 = log2 = nullptr;
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
  drv::TuneState& tune() { return axis->tune; }
  // A run of `sub_mode` with a PRBS of `order`, the run's sub-cycle hook in
  // place before anything starts.
  void begin(uint32_t sub_mode, uint32_t order) {
    uint32_t word = 0, start = 0, variant = 0;
    ASSERT_EQ(drv::get_tune_mode_config(sub_mode, &word, &start, &variant), 0);
    tune().mode_word = word;
    tune().variant = variant;
    tune().prbs_order = order;
    axis->pident.exc_type = drv::kTuneExcPrbs;
    axis->sched.ident_tune = &drv::tune_fct_200us;
  }
  // A background step, run by the drive's background task until it ends.
  void background(drv::StepFct step) {
    axis->background_hook = step;
    ASSERT_TRUE(vc->run_until([this] { return axis->background_hook == &drv::drv_empty_fct; }, 10000000));
    drv::glax = axis;
  }
  // A cyclic sequence, one call per drive cycle: the calls it took.
  uint32_t sequence(int32_t (*seq)()) {
    uint32_t calls = 0;
    while (calls < 200) {
      drv::glax = axis;
      ++calls;
      if (seq() != 0) break;
      cycle();
    }
    return calls;
  }
  void run_cycles(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) cycle();
  }
  // The settling, then the recording until it is complete, with what the
  // sources held at each call of the sample hook.
  void record(std::vector<float>& s1, std::vector<float>& s2) {
    run_cycles(tune().settle_delay);
    log1 = &s1;
    log2 = &s2;
    axis->sched.tune_trace = &logging_hook;
    for (int i = 0; i < 1000 && axis->sched.tune_trace != &drv::drv_empty_fct; ++i) cycle();
    ASSERT_EQ(axis->sched.tune_trace, &drv::drv_empty_fct);
  }
  // Excitation off, the recording freed, the parameters written back and
  // their block given back.
  void end_measurement() {
    tune().exc_hook = &drv::drv_empty_fct;
    ASSERT_EQ(drv::prdwr_r4(id::siggen_amplitude, 0.0f), 0);
    background(&drv::tune_restore_data);
    EXPECT_EQ(tune().ch1.row, nullptr);
    EXPECT_EQ(sequence(&drv::tune_restore_data2), drv::kTuneSavedCount + 1);
  }
  drv::CycFctEl server_{};
};

// The speed controller's measurement of sub-mode 2 with a PRBS of order 7:
// the generator drives the current loop through 325 = 815, the recording
// holds the torque limiter's output current and the raw speed at every
// speed-controller step after half a recording of settling.
TEST_F(TuneMeasurement, SpeedControllerPrbs) {
  uint32_t word = 0, start = 0, variant = 0;
  ASSERT_EQ(drv::get_tune_mode_config(2, &word, &start, &variant), 0);
  tune().mode_word = word;
  tune().variant = variant;
  tune().prbs_order = 7;
  axis->pident.exc_type = drv::kTuneExcPrbs;
  const float kp_before = read_f32(id::sctrl_prop_amp);
  // The run's sub-cycle hook is in place before anything starts.
  axis->sched.ident_tune = &drv::tune_fct_200us;

  background(&drv::tune_save_data);
  ASSERT_EQ(tune().data_saved, 1u);
  background(&drv::tune_init_speed);
  EXPECT_EQ(axis->pident.quality, 100.0f);
  EXPECT_EQ(tune().decimation, 1u);
  EXPECT_EQ(tune().samples, 127u);
  EXPECT_EQ(tune().n_samples, 127u);
  EXPECT_EQ(tune().freq_points, 64u);
  EXPECT_EQ(tune().repetitions, 3u);
  EXPECT_EQ(tune().settle_delay, 63u);
  ASSERT_NE(tune().ch1.row, nullptr);
  ASSERT_NE(tune().ch2.row, nullptr);
  EXPECT_EQ(tune().ch1.cols, 127);
  EXPECT_EQ(tune().src1, reinterpret_cast<const float*>(drv::parid_var_ptr(id::tlim_output_current)));
  EXPECT_EQ(tune().src2, &axis->sctrl.raw_speed);
  EXPECT_EQ(tune().trace_fn, &drv::trace_with_par);
  EXPECT_EQ(tune().exc.type, drv::kSigGenPrbs);
  EXPECT_EQ(tune().exc.frequency, 5000.0f);
  EXPECT_EQ(tune().exc.amplitude, std::min(drv::tune_i_u(), drv::tune_i_max()));

  EXPECT_EQ(sequence(&drv::tune_prep_speed), 28u);
  EXPECT_EQ(drv::parid_row_u16(id::cctrl_additive_set_val_parid), id::siggen_output);
  EXPECT_EQ(read_f32(id::sctrl_prop_amp), drv::tune_speed_gain_preset(0.0f));
  EXPECT_EQ(read_f32(id::sctrl_int_action_time), 0.0f);
  EXPECT_EQ(tune().seq_running, 1u);
  EXPECT_EQ(sequence(&drv::init_signal_generator), 8u);
  EXPECT_EQ(axis->sched.ident_tune, &drv::tune_fct_200us);
  tune().exc_hook = &drv::signalgen;

  std::vector<float> s1, s2;
  record(s1, s2);
  ASSERT_EQ(s1.size(), 127u);
  const float* c1 = tune().ch1.row[0];
  const float* c2 = tune().ch2.row[0];
  for (uint32_t j = 0; j < 127; ++j) {
    EXPECT_EQ(c1[j], s1[j]) << j;
    EXPECT_EQ(c2[j], s2[j]) << j;
  }
  // The PRBS shows in the current and moves the motor.
  const auto [ilo, ihi] = std::minmax_element(c1, c1 + 127);
  EXPECT_GT(*ihi - *ilo, tune().exc.amplitude);
  const auto [vlo, vhi] = std::minmax_element(c2, c2 + 127);
  EXPECT_GT(*vhi - *vlo, 0.0f);
  EXPECT_EQ(axis->pident.trace_var1, c1[126]);

  end_measurement();
  EXPECT_EQ(read_f32(id::sctrl_prop_amp), kp_before);
  EXPECT_EQ(drv::parid_row_u16(id::cctrl_additive_set_val_parid), drv::tune_saved_u32(*tune().saved, id::cctrl_additive_set_val_parid));
  background(&drv::tune_free);
  axis->sched.ident_tune = &drv::drv_empty_fct;
  EXPECT_TRUE(fifo_errors().empty());
}

// The position controller's measurement of sub-mode 1 (variant 2: every
// second speed-controller step): the generator adds to the set speed
// through the position cycle's additive input, the recording holds the
// set speed and the lag error in revolutions.
TEST_F(TuneMeasurement, PositionController) {
  begin(1, 7);
  ASSERT_FALSE(HasFatalFailure());
  background(&drv::tune_save_data);
  background(&drv::tune_init_pos);
  EXPECT_EQ(axis->pident.quality, 100.0f);
  EXPECT_EQ(tune().decimation, 2u);
  EXPECT_EQ(tune().exc.frequency, 2500.0f);  // one bit per two generator steps
  EXPECT_EQ(sequence(&drv::tune_prep_pos), 18u);
  EXPECT_EQ(axis->pctrl.add_speed, &axis->siggen.sg_output);
  EXPECT_EQ(read_f32(id::pctrl_prop_amp), 50.0f);
  EXPECT_EQ(sequence(&drv::init_signal_generator), 8u);
  tune().exc_hook = &drv::signalgen;
  std::vector<float> s1, s2;
  record(s1, s2);
  ASSERT_EQ(s1.size(), 2u * 127u);
  const float revs = axis->enc.pos_enc->revs_per_unit;
  const float* c1 = tune().ch1.row[0];
  const float* c2 = tune().ch2.row[0];
  for (uint32_t j = 0; j < 127; ++j) {
    EXPECT_EQ(c1[j], s1[2 * j + 1]) << j;
    EXPECT_EQ(c2[j], -(s2[2 * j + 1] * revs)) << j;
  }
  // The excitation is in the set speed the position controller hands on.
  const auto [lo, hi] = std::minmax_element(c1, c1 + 127);
  EXPECT_GT(*hi - *lo, tune().exc.amplitude);
  const auto [elo, ehi] = std::minmax_element(c2, c2 + 127);
  EXPECT_GT(*ehi - *elo, 0.0f);

  drv::pctrl_set_add_input(nullptr);
  EXPECT_EQ(*axis->pctrl.add_speed, 0.0f);
  end_measurement();
  EXPECT_EQ(read_f32(id::pctrl_prop_amp), 100.0f);
  background(&drv::tune_free);
  axis->sched.ident_tune = &drv::drv_empty_fct;
  EXPECT_TRUE(fifo_errors().empty());
}

// The response of the measurement's rigid mass: the response per bin of a
// PRBS recording, computed in the background from the drive's recording.
std::vector<float> rigid_gain, rigid_phase;
float rigid_deltaf = 0.0f;
void rigid_response() {
  drv::TuneState& t = drv::glax->tune;
  drv::TuneWork& w = drv::tune_work;
  rigid_gain.clear();
  if (drv::alloc_data(static_cast<int32_t>(t.samples), static_cast<int32_t>(t.freq_points)) == 0) {
    drv::signal_average(t.num_exc_periods, t.ch1, t.ch2, w.uk, w.yk);
    drv::remove_mean(w.uk);
    drv::remove_mean(w.yk);
    if (drv::calc_f_response(w.uk, &w.yk, drv::tune_row(w.gain, 0), drv::tune_row(w.phase, 0)) == 0) {
      rigid_gain.assign(w.gain.row[0], w.gain.row[0] + w.gain.cols);
      rigid_phase.assign(w.phase.row[0], w.phase.row[0] + w.phase.cols);
    }
    drv::calc_deltaf(static_cast<int32_t>(t.samples), t.ts);
    rigid_deltaf = w.deltaf;
    drv::pop_alloc();
  }
  drv::glax->background_hook = &drv::drv_empty_fct;
}

// Sub-mode 2's PRBS on the default cell's rigid mass: the response from the
// set current to the speed (rev/s) is kT'/(2 pi J j w) with the loop's
// delays, and the speed evaluation's inertia estimate is the simulation's.
TEST_F(TuneMeasurement, RigidMassResponse) {
  begin(2, 9);
  ASSERT_FALSE(HasFatalFailure());
  background(&drv::tune_save_data);
  background(&drv::tune_init_speed);
  sequence(&drv::tune_prep_speed);
  sequence(&drv::init_signal_generator);
  tune().exc_hook = &drv::signalgen;
  run_cycles(tune().settle_delay);
  axis->sched.tune_trace = &drv::tune_trace;
  for (int i = 0; i < 20000 && axis->sched.tune_trace != &drv::drv_empty_fct; ++i) cycle();
  ASSERT_EQ(axis->sched.tune_trace, &drv::drv_empty_fct);
  background(&rigid_response);
  ASSERT_FALSE(rigid_gain.empty());
  axis->pident.iteration = 0;
  background(&drv::tune_calc_speed);

  const double kt = read_f32(id::motor_torque_constant) * 0.70710677;
  const double j = axis->load_sim.inertia1;
  // Over 40..250 Hz, where the mechanics dominate (above, the current
  // loop's own response lifts the gain), the gain within 8 % and the phase
  // within 0.08 rad of -pi/2 - w tau with tau = 250 us: the set current
  // reaches the torque and the speed shows it a cycle and a quarter later.
  constexpr double kPi = 3.14159265358979;
  constexpr double kTau = 250e-6;
  size_t checked = 0;
  for (size_t k = 1; k < rigid_gain.size(); ++k) {
    const double f = static_cast<double>(k) * rigid_deltaf;
    if (f < 40.0 || f > 250.0) continue;
    ++checked;
    const double model = kt / (2.0 * kPi * j * 2.0 * kPi * f);
    EXPECT_NEAR(rigid_gain[k] / model, 1.0, 0.08) << f << " Hz";
    EXPECT_NEAR(std::remainder(rigid_phase[k] - (-kPi / 2.0 - 2.0 * kPi * f * kTau), 2.0 * kPi), 0.0, 0.08) << f << " Hz";
  }
  EXPECT_GT(checked, 20u);
  // The evaluation's inertia (ParID 1109) and a usable gain.
  EXPECT_NEAR(tune().estimated_inertia, j, 0.05 * j);
  EXPECT_EQ(tune().speed_results[0].inertia, tune().estimated_inertia);
  EXPECT_GT(tune().speed_results[0].kv, 0.0f);
  EXPECT_LT(tune().speed_results[0].kv, tune().kv_max);
  end_measurement();
  background(&drv::tune_free);
  axis->sched.ident_tune = &drv::drv_empty_fct;
}

}  // namespace
