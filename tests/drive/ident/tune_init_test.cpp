// The set-ups of the autotuning's measurements, run as background steps of
// a started drive: by mode word and load state the excitation, the
// recorded sources and trace function, the sampling and the settling; the
// jolt measurement's recording and acceleration; and a set-up that cannot
// have its recording ends without quality 100, with no channel sources
// and nothing kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "background_calc.h"
#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace {

namespace id = parid::id;

constexpr uint16_t kRaw = 0;  // the raw speed of the rotor-angle computation
constexpr uint16_t kNoSource = 1;

class TuneInit : public drvtest::BackgroundCalc {
 protected:
  void SetUp() override {
    drvtest::BackgroundCalc::SetUp();
    tune().prbs_order = 7;
    tune().variant = 1;
    axis->pident.exc_type = drv::kTuneExcPrbs;
    // A speed and a position gain to divide by.
    ASSERT_EQ(drv::prdwr_r4(id::sctrl_prop_amp, 2.0f), 0);
    ASSERT_EQ(drv::prdwr_r4(id::pctrl_prop_amp, 40.0f), 0);
  }
  drv::TuneState& tune() { return axis->tune; }
  const float* source(uint16_t s) {
    if (s == kRaw) return &axis->sctrl.raw_speed;
    if (s == kNoSource) return nullptr;
    return reinterpret_cast<const float*>(drv::parid_var_ptr(s));
  }
  void step(drv::StepFct f) { ASSERT_TRUE(run([f] { f(); })); }
  void release() { ASSERT_TRUE(run([] { drv::tune_free_ident_load(); })); }
};

TEST_F(TuneInit, ByModeWordAndLoadState) {
  struct Case {
    const char* name;
    drv::StepFct init;
    uint32_t word;
    uint32_t load_state;
    uint32_t variant;  // of the sub-mode table
    // Expected.
    float amplitude;
    float offset;
    uint16_t src1, src2;
    void (*fn)(uint32_t);
    uint32_t decimation;
  };
  drv::glax = axis;
  const float i_max = drv::tune_i_max();
  const float i_u = drv::tune_i_u();
  const float kv = drv::tune_kv_speed();
  const float kt = drv::parid_row_f32(id::motor_torque_constant) * 0.70710677f;
  const float i_low = std::min(i_max, i_u);
  const float units = axis->enc.pos_enc->units_per_rev;
  const Case cases[] = {
      {"speed", &drv::tune_init_speed, 0x1001, 0, 1, i_low, 0, id::tlim_output_current, kRaw, &drv::trace_with_par, 1},
      {"speed, two-mass", &drv::tune_init_speed, 0x11000, 0, 1, i_max, 0, id::cctrl_act_isq, kRaw, &drv::trace_with_par, 1},
      {"speed, feed forward", &drv::tune_init_speed, 0x8000, 0, 1, i_low, 0, id::tlim_output_current, kRaw, &drv::trace, 1},
      {"position", &drv::tune_init_pos, 0x2000, 0, 2, i_low / kv, 0, id::sctrl_set_speed, id::pctrl_lag_err,
       &drv::trace_with_par_remove_units, 2},
      {"current-loop test", &drv::tune_init_test, 0x4000, 0, 1, i_max, 0, id::cctrl_set_isq, id::sctrl_act_speed,
       &drv::trace_with_par, 1},
      {"speed-loop test", &drv::tune_init_test, 0x4001, 0, 1, i_low / kv, 0, id::sctrl_sum_set_speeds, kRaw,
       &drv::trace_with_par, 1},
      {"position-loop test", &drv::tune_init_test, 0x4002, 0, 2, i_low / (kv * 40.0f) * units, 0, kNoSource, kNoSource,
       &drv::trace_with_par_calc_act_position, 2},
      {"load: drift", &drv::tune_init_ident_load, 0x1001, 0, 1, 0, 0, kRaw, id::sctrl_act_speed, &drv::trace, 1},
      {"load: speed plant", &drv::tune_init_ident_load, 0x1001, 1, 1, i_low, 0.3f / kt, id::tlim_output_current, kRaw,
       &drv::trace_with_par, 1},
      {"load: position loop", &drv::tune_init_ident_load, 0x2000, 3, 2, i_low / kv, 0, id::sctrl_set_speed, kRaw,
       &drv::trace_with_par, 2},
      {"load: standstill", &drv::tune_init_ident_load, 0x8000, 6, 1, 0, 0, id::motor_torque, id::pctrl_lag_err,
       &drv::trace, 2},
      {"load: inertia", &drv::tune_init_ident_load, 0x8000, 7, 2, i_low / kv, 0, id::sctrl_sum_set_speeds,
       id::sctrl_act_speed, &drv::trace, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tune().mode_word = c.word;
    tune().variant = c.variant;
    tune().load_state = c.load_state;
    axis->pident.quality = 0.0f;
    axis->pident.iteration = 5;
    tune().load_torque = 0.3f;
    step(c.init);
    EXPECT_EQ(axis->pident.quality, 100.0f);
    EXPECT_FLOAT_EQ(tune().exc.amplitude, c.amplitude);
    EXPECT_FLOAT_EQ(tune().exc.offset, c.offset);
    EXPECT_EQ(tune().exc.type, drv::kSigGenPrbs);
    EXPECT_EQ(tune().src1, source(c.src1));
    EXPECT_EQ(tune().src2, source(c.src2));
    EXPECT_EQ(tune().trace_fn, c.fn);
    EXPECT_EQ(tune().decimation, c.decimation);
    EXPECT_EQ(tune().samples, 127u);
    EXPECT_EQ(tune().n_samples, 127u);
    EXPECT_EQ(tune().ch1.cols, 127);
    EXPECT_EQ(tune().ch2.cols, 127);
    EXPECT_EQ(tune().sample_index, 0u);
    EXPECT_EQ(tune().dec_counter, 1u);
    // Half a recording of settling: of speed-loop steps, or of samples
    // in the loop tests.
    const bool test = (c.word & 0x4000) != 0 && c.init == &drv::tune_init_test;
    EXPECT_EQ(tune().settle_delay, test ? 127u / 2 : 127u * c.decimation / 2);
    // The drift measurement starts without a load torque.
    const bool drift = c.init == &drv::tune_init_ident_load && c.load_state == 0;
    EXPECT_EQ(tune().load_torque, drift ? 0.0f : 0.3f);
    if (c.load_state == 3 || c.load_state == 7) {
      EXPECT_EQ(axis->pident.iteration, 0u);
    }
    if (test) {
      EXPECT_EQ(tune().watch_mean, 0.0f);
      EXPECT_EQ(tune().watch_count, 1u);
    }
    release();
  }
}

// The speed measurement's repetitions and settling: a PRBS is evaluated
// three times unless the run moves at constant speed, a chirp once and
// without settling; ParID 1116 gives the settling time.
TEST_F(TuneInit, RepetitionsAndSettling) {
  tune().mode_word = 0x1001;
  step(&drv::tune_init_speed);
  EXPECT_EQ(tune().repetitions, 3u);
  release();
  tune().options = drv::kTuneOptConstantSpeed;
  tune().transient_delay = 0.01f;  // s
  step(&drv::tune_init_speed);
  EXPECT_EQ(tune().repetitions, 1u);
  EXPECT_EQ(tune().settle_delay, static_cast<uint32_t>(0.01f * drv::inv_tc_cycle_time));
  release();
  tune().options = 0;
  axis->pident.exc_type = drv::kTuneExcChirp;
  step(&drv::tune_init_speed);
  EXPECT_EQ(tune().repetitions, 1u);
  EXPECT_EQ(tune().settle_delay, 0u);
  EXPECT_EQ(tune().exc.type, drv::kSigGenChirp);
  EXPECT_EQ(tune().samples, drv::kTuneChirpSamples);
  release();
}

// The constant-torque measurement pushes against the load's own
// acceleration with a quarter of the rated torque.
TEST_F(TuneInit, ConstantTorqueDirection) {
  drv::glax = axis;
  const float i = 0.25f * drv::parid_row_f32(id::motor_rated_torque) /
                  (drv::parid_row_f32(id::motor_torque_constant) * 0.70710677f);
  ASSERT_GT(i, 0.0f);
  tune().load_state = drv::kLoadConstantTorque;
  for (const float acc : {2.0f, -2.0f, 0.0f}) {
    SCOPED_TRACE(acc);
    tune().load_accel = acc;
    step(&drv::tune_init_ident_load);
    EXPECT_EQ(tune().exc.amplitude, 0.0f);
    EXPECT_FLOAT_EQ(tune().exc.offset, acc > 0.0f ? i : -i);
    EXPECT_EQ(tune().src1, &axis->sctrl.raw_speed);
    release();
  }
}

TEST_F(TuneInit, Jolt) {
  struct Case {
    uint32_t cycle_mode;
    float v, a;
    int32_t d;
    float a_after;
  };
  const float c = 0.2968077f;
  const float c2 = 0.088094816f;
  const Case cases[] = {
      {0, 1000.0f, 1e6f, 1000, 2.0f * 1000.0f / c},     // the speed limits the acceleration
      {0, 1000.0f, 1e6f, 100, 4.0f * 100.0f / c2},      // and then the distance
      {1, 1e5f, 1e5f, 1000, 4.0f * 1000.0f / c2},       // the distance alone
      {2, 1e5f, 1e5f, 5000, 1e5f},                      // neither
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    axis->sched.cycle_time_mode = k.cycle_mode;
    tune().speed = k.v;
    tune().accel = k.a;
    axis->pident.move_distance = k.d;
    axis->pident.quality = 0.0f;
    axis->pident.trace_var1 = 9.0f;
    step(&drv::tune_init_jolt);
    EXPECT_FLOAT_EQ(tune().accel, k.a_after);
    EXPECT_EQ(tune().decimation, k.cycle_mode == 2 ? 8u : k.cycle_mode == 1 ? 4u : 2u);
    EXPECT_EQ(tune().samples, 8192u);
    EXPECT_EQ(tune().freq_points, 4097u);
    EXPECT_EQ(tune().ch1.cols, 8192);
    EXPECT_EQ(tune().ch2.row, nullptr);
    EXPECT_EQ(tune().src1, source(id::pctrl_lag_err));
    EXPECT_EQ(tune().trace_fn, &drv::trace_with_par_1_var);
    EXPECT_EQ(tune().jolt_result, 0.4f);
    EXPECT_EQ(tune().repetitions, 8u);
    EXPECT_EQ(axis->pident.trace_var1, 0.0f);
    EXPECT_EQ(axis->pident.quality, 0.0f);  // the jolt set-up sets no quality
    release();
  }
  axis->sched.cycle_time_mode = 0;
}

// Without memory for its recording a set-up keeps no channel and no
// source, and leaves the quality at 0: the sample hook then stores nothing
// and the run ends with quality 0.
TEST_F(TuneInit, WithoutMemory) {
  tune().mode_word = 0x1001;
  ASSERT_TRUE(run([this] {
    const auto runs = with_each_allocation_failing([&] {
      axis->pident.quality = 0.0f;
      drv::tune_init_speed();
      const int32_t r = axis->pident.quality == 100.0f ? 0 : 1;
      if (r != 0) {
        EXPECT_EQ(tune().src1, nullptr);
        EXPECT_EQ(tune().src2, nullptr);
        EXPECT_EQ(tune().ch1.row, nullptr);
        EXPECT_EQ(tune().ch2.row, nullptr);
      }
      drv::free_trc_data(&tune().ch1, &tune().ch2);
      return r;
    });
    ASSERT_EQ(runs.size(), 2u);
    expect_clean_failures(runs, 1);
  }));
}

}  // namespace

namespace {

// The peak current of a measurement is ParID 1101 percent of the smaller
// rated current as a peak value; the speed gain is the model-based one
// with the observer feedback; without a speed gain an excitation through
// the speed loop has no amplitude (never an infinite one).
TEST_F(TuneInit, CurrentsAndSpeedGain) {
  drv::glax = axis;
  const float rated = std::min(drv::parid_row_f32(id::inverter_rated_current), drv::parid_row_f32(id::motor_rated_current));
  ASSERT_GT(rated, 0.0f);
  tune().max_percent_current = 50.0f;
  EXPECT_FLOAT_EQ(drv::tune_i_max(), 50.0f * 0.014142135f * rated);
  const float kp = drv::parid_row_f32(id::cctrl_prop_amp_factor);
  ASSERT_GT(kp, 0.0f);
  EXPECT_FLOAT_EQ(drv::tune_i_u(), drv::parid_row_f32(id::dcbus_nominal_volt) * 0.28867513f / kp);
  EXPECT_EQ(drv::tune_kv_speed(), 2.0f);
  ASSERT_EQ(drv::prdwr_r4(id::mb_prop_amp_speed, 3.0f), 0);
  // Under model-based feedback the model's gain (the mode set directly: its
  // write would start the observer set-up).
  axis->mbctrl.fb_mode = 3;
  EXPECT_EQ(drv::tune_kv_speed(), 3.0f);
  axis->mbctrl.fb_mode = 0;
  ASSERT_EQ(drv::prdwr_r4(id::sctrl_prop_amp, 0.0f), 0);
  tune().mode_word = 0x2000;
  step(&drv::tune_init_pos);
  EXPECT_EQ(tune().exc.amplitude, 0.0f);
  release();
}

}  // namespace
