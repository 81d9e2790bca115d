// The autotuning's recording and work memory: the signal-generator start
// writes the configured excitation, the generator then drives the current
// loop through ParID 325 = 815 on the closed loop of the default cell in
// complete simulation, and the sample hook records two of the drive's
// signals at the decimation, against the values the drive had at each
// call; a recording without storage is never stored into; the channels and
// the work matrices free everything when an allocation fails part-way; the
// position measurements' trace functions and the run's sub-cycle hook.
#include "drive/ident/tune_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "background_calc.h"
#include "closed_loop_drive.h"
#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/motion/pctrl.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

// The values the two sources held at each call of the sample hook.
struct HookLog {
  std::vector<float> src1;
  std::vector<float> src2;
};
HookLog* hook_log = nullptr;

void logging_hook() {
  const drv::TuneState& t = drv::glax->tune;
  hook_log->src1.push_back(*t.src1);
  hook_log->src2.push_back(*t.src2);
  drv::tune_trace();
}

// A 1 x n channel on storage of the test (the drive's channels come from
// the background memory request).
struct Channel {
  explicit Channel(uint32_t n) : values(n, -1.0f), row{values.data()} {}
  drv::Matrix matrix() { return drv::Matrix{1, static_cast<int32_t>(values.size()), row}; }
  std::vector<float> values;
  float* row[1];
};

class TuneRecording : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    drvtest::ClosedLoopDrive::SetUp();
    drv::glax = axis;
  }
  void TearDown() override { hook_log = nullptr; }
  drv::TuneState& tune() { return axis->tune; }
  // Runs the signal-generator start, one call per drive cycle: the calls
  // it took.
  uint32_t start_generator() {
    uint32_t calls = 0;
    for (;;) {
      drv::glax = axis;
      ++calls;
      if (drv::init_signal_generator() != 0) return calls;
      cycle();
    }
  }
  // Records `n` samples at decimation d with the given trace function.
  void record(Channel& c1, Channel& c2, uint32_t d, void (*fn)(uint32_t), HookLog& log) {
    drv::TuneState& t = tune();
    t.ch1 = c1.matrix();
    t.ch2 = c2.matrix();
    t.n_samples = static_cast<uint32_t>(c1.values.size());
    t.decimation = d;
    t.dec_counter = 1;
    t.sample_index = 0;
    t.trace_fn = fn;
    hook_log = &log;
    axis->sched.tune_trace = &logging_hook;
    for (int i = 0; i < 10000 && axis->sched.tune_trace != &drv::drv_empty_fct; ++i) cycle();
    ASSERT_EQ(axis->sched.tune_trace, &drv::drv_empty_fct);
  }
};

TEST_F(TuneRecording, TheGeneratorDrivesTheCurrentLoop) {
  // As the speed preparation writes it: internally, with the controller on.
  ASSERT_EQ(drv::prdwr_ui2(id::cctrl_additive_set_val_parid, 815), 0);
  // A PRBS of order 7 at one bit per generator step.
  drv::TraceConfig cfg{};
  cfg.variant = 1;
  cfg.exc_type = drv::kTuneExcPrbs;
  cfg.prbs_order = 7;
  cfg.ts = axis->ctrl.sctrl_cycle_time;
  drv::config_trace(cfg);
  ASSERT_EQ(cfg.samples, 127u);
  tune().prbs_order = 7;
  drv::config_signal_generator(cfg, 0.5f, 0.0f);
  // Seven writes, one per cycle, the type last; the end takes its call.
  EXPECT_EQ(start_generator(), 8u);
  EXPECT_EQ(tune().sub_step, 0u);
  EXPECT_EQ(axis->siggen.sg_type, drv::kSigGenPrbs);
  EXPECT_EQ(axis->siggen.sg_amplitude, 0.5f);
  EXPECT_EQ(axis->siggen.sg_prbs_order, 7u);
  EXPECT_EQ(axis->siggen.sg_frequency, tune().exc.frequency);
  EXPECT_TRUE(fifo_errors().empty());

  for (const uint32_t d : {1u, 2u, 5u}) {
    SCOPED_TRACE(d);
    Channel c1(60);
    Channel c2(60);
    tune().src1 = &axis->siggen.sg_output;
    tune().src2 = reinterpret_cast<const float*>(drv::parid_var_ptr(id::cctrl_set_isq));
    HookLog log;
    record(c1, c2, d, &drv::trace_with_par, log);
    // Sample j at call (j + 1) x d: the first at call d.
    ASSERT_EQ(log.src1.size(), 60u * d);
    for (uint32_t j = 0; j < 60; ++j) {
      EXPECT_EQ(c1.values[j], log.src1[(j + 1) * d - 1]) << j;
      EXPECT_EQ(c2.values[j], log.src2[(j + 1) * d - 1]) << j;
    }
    EXPECT_EQ(axis->pident.trace_var1, c1.values.back());
    EXPECT_EQ(axis->pident.trace_var2, c2.values.back());
    EXPECT_EQ(tune().sample_index, 0u);
    EXPECT_EQ(tune().dec_counter, 1u);
    // The excitation is the PRBS's two levels, and it shows in the set
    // current the current loop gets.
    for (const float v : c1.values) EXPECT_TRUE(v == 0.5f || v == -0.5f) << v;
    const auto [lo, hi] = std::minmax_element(c2.values.begin(), c2.values.end());
    EXPECT_GT(*hi - *lo, 0.5f);
  }
}

TEST_F(TuneRecording, WithoutTheAdditiveInputTheCurrentStaysQuiet) {
  drv::TraceConfig cfg{};
  cfg.variant = 1;
  cfg.exc_type = drv::kTuneExcPrbs;
  cfg.prbs_order = 7;
  tune().prbs_order = 7;
  drv::config_signal_generator(cfg, 0.5f, 0.0f);
  start_generator();
  Channel c1(40);
  Channel c2(40);
  tune().src1 = &axis->siggen.sg_output;
  tune().src2 = reinterpret_cast<const float*>(drv::parid_var_ptr(id::cctrl_set_isq));
  HookLog log;
  record(c1, c2, 1, &drv::trace, log);
  const auto [lo, hi] = std::minmax_element(c2.values.begin(), c2.values.end());
  EXPECT_LT(*hi - *lo, 0.05f);
}

// A recording whose set-up could not allocate it: the hook stores nothing
// and removes itself.
TEST_F(TuneRecording, AMissingRecordingIsNotStoredInto) {
  tune().ch1 = drv::Matrix{1, 50, nullptr};
  tune().ch2 = drv::Matrix{1, 50, nullptr};
  tune().n_samples = 50;
  tune().decimation = 1;
  tune().dec_counter = 1;
  tune().trace_fn = &drv::trace;
  tune().src1 = &axis->siggen.sg_output;
  tune().src2 = &axis->siggen.sg_output;
  axis->sched.tune_trace = &drv::tune_trace;
  cycle();
  EXPECT_EQ(axis->sched.tune_trace, &drv::drv_empty_fct);
  EXPECT_EQ(tune().sample_index, 0u);
}

// The position measurements' trace functions: the lag error in revolutions
// of the position encoder; the position-loop test's set position against
// its start (whole units apart as integers, across the wrap) and with a
// fast position loop the excitation at its additive input.
TEST_F(TuneRecording, PositionTraceFunctions) {
  Channel c1(2);
  Channel c2(2);
  tune().ch1 = c1.matrix();
  tune().ch2 = c2.matrix();
  float speed = 3.0f;
  float lag = 25.0f;
  tune().src1 = &speed;
  tune().src2 = &lag;
  drv::trace_with_par_remove_units(1);
  const float revs = axis->enc.pos_enc->revs_per_unit;
  ASSERT_NE(revs, 0.0f);
  EXPECT_EQ(c1.values[1], 3.0f);
  EXPECT_EQ(c2.values[1], -(25.0f * revs));
  EXPECT_EQ(axis->pident.trace_var1, 3.0f);
  EXPECT_EQ(axis->pident.trace_var2, -(25.0f * revs));

  drv::PctrlRecord& pc = axis->pctrl;
  struct Case {
    int32_t set_int;
    float set_frac;
    int32_t start_int;
    float start_frac;
    float expected;
  };
  const Case cases[] = {
      {1005, 0.25f, 1000, 0.75f, 4.5f},
      {INT32_MIN + 5, 0.5f, INT32_MAX - 5, 0.0f, 11.5f},  // across the wrap
      {-20, -0.25f, -10, 0.25f, -10.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    pc.set_int = k.set_int;
    pc.set_frac = k.set_frac;
    pc.lag_error = 0.5f;
    tune().start_int = k.start_int;
    tune().start_frac = k.start_frac;
    drv::trace_with_par_calc_act_position(0);
    EXPECT_EQ(c1.values[0], k.expected);
    EXPECT_EQ(c2.values[0], k.expected - 0.5f);
    EXPECT_EQ(axis->pident.trace_var2, k.expected - 0.5f);
  }
  // The fast position loop: its additive input, and the negated lag.
  float exc = 0.125f;
  drv::pctrl_set_fast_add_input(&exc);
  axis->sched.cycle_time_mode = drv::kCycleTimeModeFast4;
  drv::trace_with_par_calc_act_position(1);
  axis->sched.cycle_time_mode = drv::kCycleTimeModeStandard;
  drv::pctrl_set_fast_add_input(nullptr);
  EXPECT_EQ(c1.values[1], 0.125f);
  EXPECT_EQ(c2.values[1], -0.5f);
  tune().ch1 = drv::Matrix{};
  tune().ch2 = drv::Matrix{};
}

// The run's sub-cycle hook calls the excitation hook, then the set-value
// hook, twice per drive cycle.
std::vector<char>* hook_calls = nullptr;
TEST_F(TuneRecording, SubCycleHook) {
  std::vector<char> calls;
  hook_calls = &calls;
  tune().exc_hook = [] { hook_calls->push_back('e'); };
  tune().sv_hook = [] { hook_calls->push_back('s'); };
  axis->sched.ident_tune = &drv::tune_fct_200us;
  cycle();
  axis->sched.ident_tune = &drv::drv_empty_fct;
  tune().exc_hook = tune().sv_hook = &drv::drv_empty_fct;
  hook_calls = nullptr;
  EXPECT_EQ(calls, (std::vector<char>{'e', 's', 'e', 's'}));
}

class TuneMemory : public drvtest::BackgroundCalc {};

TEST_F(TuneMemory, ChannelsFreeEverythingOnFailure) {
  ASSERT_TRUE(run([this] {
    drv::Matrix c1{};
    drv::Matrix c2{};
    const auto runs = with_each_allocation_failing([&] {
      const int32_t r = drv::alloc_trc_data(&c1, &c2, 2555);
      if (r == 0) {
        EXPECT_EQ(c1.cols, 2555);
        EXPECT_EQ(c2.cols, 2555);
        EXPECT_EQ(axis->matrix_bytes, 2 * drv::matrix_block_bytes(1, 2555));
        drv::free_trc_data(&c1, &c2);
      } else {
        EXPECT_EQ(c1.row, nullptr);
        EXPECT_EQ(c2.row, nullptr);
      }
      return r;
    });
    ASSERT_EQ(runs.size(), 2u);
    expect_clean_failures(runs, 1);
  }));
}

TEST_F(TuneMemory, WorkMatricesFreeEverythingOnFailure) {
  ASSERT_TRUE(run([this] {
    const auto runs = with_each_allocation_failing([&] {
      const int32_t r = drv::alloc_data(511, 256);
      if (r == 0) {
        EXPECT_EQ(drv::tune_work.alloc_index, 16);
        EXPECT_EQ(drv::tune_work.uk.cols, 511);
        EXPECT_EQ(drv::tune_work.gain_isq.rows, 3);
        EXPECT_EQ(drv::tune_work.phase_open_loop.cols, 256);
        drv::pop_alloc();
      }
      EXPECT_EQ(drv::tune_work.alloc_index, 0);
      EXPECT_EQ(drv::tune_work.uk.row, nullptr);
      return r;
    });
    ASSERT_EQ(runs.size(), 16u);
    expect_clean_failures(runs, 1);
  }));
}

}  // namespace
