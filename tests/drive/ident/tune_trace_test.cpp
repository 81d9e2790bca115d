// The autotuning's sampling and excitation set-up: the decimation of a
// recording by cycle-time mode and variant, the samples of a PRBS period
// and of a chirp, the sampling check against the stop frequency, the stop
// frequency and its start check, and the excitation a run starts the
// signal generator with.
#include "drive/ident/tune_trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "closed_loop_drive.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr float kTs = 0.0002f;  // speed-controller cycle of the standard cycle-time mode

drv::TraceConfig trace_config(uint32_t exc_type, uint32_t cycle_mode, uint32_t variant, float duration, uint32_t order) {
  drv::TraceConfig c{};
  c.variant = variant;
  c.exc_type = exc_type;
  c.cycle_mode = cycle_mode;
  c.ts = kTs;
  c.duration = duration;
  c.prbs_order = order;
  return c;
}

TEST(TuneTrace, CalcMultTa) {
  struct Case {
    const char* name;
    uint32_t cycle_mode;
    uint32_t variant;
    float d;
    uint32_t h;
  };
  // d / (Ts x 1024) = d x 4.8828125
  const Case cases[] = {
      {"mode 0 variant 1", 0, 1, 1.0f, 5},
      {"mode 0 variant 2: a multiple of 2", 0, 2, 1.0f, 6},
      {"mode 3 variant 1", 3, 1, 1.0f, 5},
      {"mode 2: a multiple of 4", 2, 1, 1.0f, 8},
      {"mode 2 up to 2 unchanged", 2, 1, 0.3f, 2},
      {"mode 1: a multiple of 2", 1, 1, 1.0f, 6},
      {"mode 1 up to 2 unchanged", 1, 2, 0.3f, 2},
      {"duration 0", 0, 1, 0.0f, 1},
      {"a tiny duration", 2, 1, 1e-6f, 1},
      {"a negative duration", 0, 2, -1.0f, 1},
      {"an absurd duration saturates", 0, 1, 3e38f, 16777216},
  };
  for (const Case& c : cases) {
    const drv::TraceConfig cfg = trace_config(drv::kTuneExcChirp, c.cycle_mode, c.variant, c.d, 9);
    EXPECT_EQ(drv::calc_mult_ta(cfg, c.d, kTs, 1024), c.h) << c.name;
  }
}

TEST(TuneTrace, ConfigTrace) {
  struct Case {
    const char* name;
    uint32_t exc_type;
    uint32_t cycle_mode;
    uint32_t variant;
    float duration;
    uint32_t order;
    uint32_t d;
    uint32_t p;
  };
  const Case cases[] = {
      // One period of the PRBS.
      {"PRBS 9, mode 0, variant 1", 0, 0, 1, 0.0f, 9, 1, 511},
      {"PRBS 9, mode 0, variant 2", 0, 0, 2, 0.0f, 9, 2, 511},
      {"PRBS 9, mode 2, variant 1", 0, 2, 1, 0.0f, 9, 1, 2044},
      {"PRBS 9, mode 2, variant 2", 0, 2, 2, 0.0f, 9, 1, 4088},
      {"PRBS 9, mode 1, variant 1", 0, 1, 1, 0.0f, 9, 1, 1022},
      {"PRBS 9, mode 1, variant 2", 0, 1, 2, 0.0f, 9, 1, 2044},
      {"PRBS 9, mode 3, variant 2", 0, 3, 2, 0.0f, 9, 1, 511},
      {"PRBS 7", 0, 0, 1, 0.0f, 7, 1, 127},
      {"PRBS 11", 0, 0, 1, 0.0f, 11, 1, 2047},
      {"PRBS ignores the duration", 0, 0, 1, 5.0f, 9, 1, 511},
      // Chirps without a duration: 1024 samples.
      {"chirp, no duration, mode 0, variant 2", 1, 0, 2, 0.0f, 9, 2, 1024},
      {"chirp, no duration, mode 1, variant 2", 1, 1, 2, 0.0f, 9, 1, 1024},
      {"chirp, no duration, mode 2", 2, 2, 1, 0.0f, 9, 1, 1024},
      {"chirp, no duration, mode 3, variant 2", 1, 3, 2, 0.0f, 9, 2, 1024},
      // With a duration: at most 1024 samples over it.
      {"chirp of 1 s, mode 0", 1, 0, 1, 1.0f, 9, 5, 1000},
      {"chirp of 2 s, mode 2", 2, 2, 1, 2.0f, 9, 12, 833},
      {"chirp of 0.1 s", 1, 0, 1, 0.1f, 9, 1, 500},
  };
  for (const Case& c : cases) {
    drv::TraceConfig cfg = trace_config(c.exc_type, c.cycle_mode, c.variant, c.duration, c.order);
    drv::config_trace(cfg);
    EXPECT_EQ(cfg.decimation, c.d) << c.name;
    EXPECT_EQ(cfg.samples, c.p) << c.name;
  }
  // A PRBS of order 9 at mode 0: 256 frequency points, 2555 samples over
  // five periods.
  drv::TraceConfig cfg = trace_config(0, 0, 1, 0.0f, 9);
  drv::config_trace(cfg);
  EXPECT_EQ(drv::calc_freq_points(cfg.samples), 256u);
  EXPECT_EQ(cfg.samples * 5, 2555u);
  EXPECT_EQ(drv::calc_freq_points(1024), 513u);
}

TEST(TuneTrace, StopFrequency) {
  struct Case {
    uint32_t word;
    float f;
    float stop;
  };
  const Case cases[] = {
      {0x2000, 0.0f, 1250.0f},  {0x4002, 0.0f, 1250.0f}, {0x11000, 0.0f, 200.0f}, {0x1001, 0.0f, 2500.0f},
      {0x4001, 0.0f, 2500.0f},  {0x8000, 0.0f, 2500.0f}, {0x1001, 300.0f, 300.0f}, {0x2000, 2000.0f, 2000.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(drv::init_pident_signal_f_stop(c.word, c.f), c.stop) << std::hex << c.word;
}

// A started drive (cycle 1000 us); a case that needs another drive cycle
// sets it and the fixture restores it.
class TuneTraceDrive : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    drvtest::EncoderDrive::SetUp();
    drv::glax = axis;
    cycle_us = drv::tc_cycle_time_us;
  }
  void TearDown() override {
    drv::tc_cycle_time_us = cycle_us;
    drvtest::EncoderDrive::TearDown();
  }
  uint32_t cycle_us = 0;
  drv::TuneState& tune() { return axis->tune; }
};

TEST_F(TuneTraceDrive, FrequencyCheck) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint32_t word;
    float f;
    int32_t refused;
    uint16_t error;
  };
  const Case cases[] = {
      {0x2000, 1250.0f, 0, 0},
      {0x2000, 1250.1f, 1, drv::kErrNeededTooHigh},
      {0x4002, 1300.0f, 1, drv::kErrNeededTooHigh},
      {0x1001, 2500.0f, 0, 0},
      {0x1001, 2501.0f, 1, drv::kErrNeededTooHigh},
      {0x1001, 0.0f, 0, 0},
      {0x1001, -0.5f, 1, drv::kErrNeededTooLow},
      {0x1001, kNaN, 1, drv::kErrInvalidFloat},
  };
  for (const Case& c : cases) {
    drv::resp_error_no = 0;
    EXPECT_EQ(drv::check_pident_signal_f(c.word, c.f, id::ident_exc_stop_freq), c.refused) << c.f;
    EXPECT_EQ(drv::resp_error_no, c.error) << c.f;
  }
}

// The sampling check: D x Ts must not exceed half a period of the stop
// frequency, in units of the standard 400 us cycle.
TEST_F(TuneTraceDrive, SamplingCheck) {
  struct Case {
    uint32_t cycle_us;
    float duration;
    float f_stop;
    uint32_t d;
    int32_t refused;
  };
  const Case cases[] = {
      {400, 0.1f, 2500.0f, 1, 0},   // 0.2 ms against 0.2 ms
      {400, 0.3f, 2500.0f, 2, 1},   // 0.4 ms
      {400, 1.0f, 500.0f, 5, 0},    // 1 ms against 1 ms
      {400, 1.0f, 400.0f, 5, 0},
      {400, 1.0f, 600.0f, 5, 1},
      {400, 0.0f, 2500.0f, 1, 0},
      {400, 1.0f, 0.0f, 5, 1},      // no stop frequency: refused
      {1000, 0.3f, 2500.0f, 2, 0},  // k = 2: 0.4 ms against 0.4 ms
      {1000, 1.0f, 1000.0f, 5, 0},
      {1000, 1.0f, 1100.0f, 5, 1},
  };
  for (const Case& c : cases) {
    drv::tc_cycle_time_us = c.cycle_us;
    drv::TraceConfig cfg = trace_config(drv::kTuneExcChirp, 0, 1, c.duration, 9);
    cfg.f_stop = c.f_stop;
    EXPECT_EQ(drv::set_tune_mult_ta_signal_time_not_zero(cfg), c.refused) << c.duration << " " << c.f_stop;
    EXPECT_EQ(cfg.decimation, c.d) << c.duration;
  }
}

// The configuration from the axis' ParIDs.
TEST_F(TuneTraceDrive, InitConfigTrace) {
  ASSERT_EQ(err(id::ident_exc_type, u16le(2)), 0);
  ASSERT_EQ(err(id::ident_exc_duration, f32le(1.5f)), 0);
  ASSERT_EQ(err(id::tune_order_exc_signal, u32le(11)), 0);
  tune().mode_word = 0x11000;
  drv::TraceConfig cfg{};
  cfg.samples = 77;
  drv::init_config_trace(2, cfg);
  EXPECT_EQ(cfg.variant, 2u);
  EXPECT_EQ(cfg.exc_type, 2u);
  EXPECT_EQ(cfg.cycle_mode, axis->sched.cycle_time_mode);
  EXPECT_EQ(cfg.ts, axis->ctrl.sctrl_cycle_time);
  EXPECT_EQ(cfg.duration, 1.5f);
  EXPECT_EQ(cfg.prbs_order, 11u);
  EXPECT_EQ(cfg.f_stop, 200.0f);
  EXPECT_EQ(cfg.samples, 0u);
  ASSERT_EQ(err(id::ident_exc_stop_freq, f32le(150.0f)), 0);
  drv::init_config_trace(1, cfg);
  EXPECT_EQ(cfg.f_stop, 150.0f);
}

TEST_F(TuneTraceDrive, SignalGeneratorSettings) {
  struct Case {
    const char* name;
    uint32_t cycle_us;
    uint32_t exc_type;
    uint32_t cycle_mode;
    uint32_t variant;
    float f_start;   // ParID 1121
    float f_stop;    // ParID 1122
    float duration;  // ParID 1123
    uint32_t type;
    float frequency;
    float start;
    float stop;
  };
  constexpr float kInvPeriod = 1.0f / (1024 * kTs);  // one period of 1024 samples at D = 1
  const Case cases[] = {
      {"PRBS variant 1", 400, 0, 0, 1, 0, 0, 0, drv::kSigGenPrbs, 5000.0f, 0, 0},
      {"PRBS variant 2", 400, 0, 0, 2, 0, 0, 0, drv::kSigGenPrbs, 2500.0f, 0, 0},
      {"PRBS mode 3", 400, 0, 3, 1, 0, 0, 0, drv::kSigGenPrbs, 2500.0f, 0, 0},
      {"PRBS mode 2", 400, 0, 2, 1, 0, 0, 0, drv::kSigGenPrbs, 5000.0f, 0, 0},
      {"chirp from one period", 400, 1, 0, 1, 0, 0, 0, drv::kSigGenChirp, kInvPeriod, kInvPeriod, 2500.0f},
      {"chirp with a start", 400, 1, 0, 1, 3.0f, 0, 0, drv::kSigGenChirp, kInvPeriod, 3.0f, 2500.0f},
      {"chirp with a duration", 400, 1, 0, 1, 0, 800.0f, 2.0f, drv::kSigGenChirp, 0.5f, 0.0f, 800.0f},
      {"trapezoid chirp", 400, 2, 0, 1, 3.0f, 800.0f, 2.0f, drv::kSigGenTrapezoidChirp, 0.5f, 3.0f, 800.0f},
      // At 1000 us: 2000 generator steps a second, chirps at k = 2.
      {"PRBS at 1000 us", 1000, 0, 0, 1, 0, 0, 0, drv::kSigGenPrbs, 2000.0f, 0, 0},
      {"chirp with a duration at 1000 us", 1000, 1, 0, 1, 0, 800.0f, 2.0f, drv::kSigGenChirp, 1.0f, 0.0f, 800.0f},
  };
  tune().mode_word = 0x1001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drv::tc_cycle_time_us = c.cycle_us;
    axis->pident.exc_f_start = c.f_start;
    axis->pident.exc_f_stop = c.f_stop;
    axis->pident.exc_duration = c.duration;
    tune().exc = drv::TuneExcitation{};
    drv::TraceConfig cfg = trace_config(c.exc_type, c.cycle_mode, c.variant, c.duration, 9);
    cfg.decimation = 1;
    cfg.samples = 1024;
    drv::config_signal_generator(cfg, 1.25f, -0.5f);
    const drv::TuneExcitation& e = tune().exc;
    EXPECT_EQ(e.type, c.type);
    EXPECT_FLOAT_EQ(e.frequency, c.frequency);
    EXPECT_FLOAT_EQ(e.f_start, c.start);
    EXPECT_FLOAT_EQ(e.f_stop, c.stop);
    EXPECT_EQ(e.amplitude, 1.25f);
    EXPECT_EQ(e.offset, -0.5f);
  }
}

// The feed-forward recording: the move kept within ParID 1103, the
// recording time from the acceleration and trial wait, D from it in drive
// cycles (by cycle-time mode) and P over the whole time; too short a time
// (or no usable move) gives quality 0 with information 7.
TEST_F(TuneTraceDrive, FeedForwardRecording) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t cycle_mode;
    float v, a, limit;  // limit: ParID 1103
    float v_after, distance;
    uint32_t d, p;      // 0: refused with information 7
  };
  const Case cases[] = {
      // t_a = 0.1 s, wait 0.1 s: 0.5 s one way, 0.9 s both ways
      {"one way", 0x8001, 0, 100.0f, 1000.0f, 1e6f, 100.0f, 20.0f, 2, 1000},
      {"both ways", 0x8000, 0, 100.0f, 1000.0f, 1e6f, 100.0f, 20.0f, 2, 1800},
      {"cycle-time mode 1", 0x8001, 1, 100.0f, 1000.0f, 1e6f, 100.0f, 20.0f, 4, 500},
      {"cycle-time mode 2", 0x8001, 2, 100.0f, 1000.0f, 1e6f, 100.0f, 20.0f, 8, 250},
      // 20 units wanted, 10 allowed: v = sqrt(0.5 x 1000 x 10)
      {"limited distance", 0x8002, 0, 100.0f, 1000.0f, 10.0f, 70.710678f, 10.0f, 2, 707},
      // t_a = 10 s, wait 0.5 s: 31 s = 31000 cycles
      {"long move", 0x8001, 0, 1000.0f, 100.0f, 1e9f, 1000.0f, 20000.0f, 66, 1879},
      {"too short", 0x8001, 0, 1e-4f, 1e6f, 1e6f, 1e-4f, 0.0f, 0, 0},
      {"no acceleration", 0x8001, 0, 100.0f, 0.0f, 1e6f, 100.0f, 0.0f, 0, 0},
      {"NaN speed", 0x8001, 0, kNaN, 1000.0f, 1e6f, kNaN, 0.0f, 0, 0},
  };
  drv::tc_cycle_time_us = 1000;
  axis->ctrl.sctrl_cycle_time = 0.00025f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tune().mode_word = c.word;
    tune().max_move_distance = c.limit;
    axis->sched.cycle_time_mode = c.cycle_mode;
    axis->pident.quality = 55.0f;
    axis->pident.quality_info = 0;
    tune().decimation = 0;
    tune().dec_counter = 9;
    drv::TuneFfMove m{c.v, c.a, 0.0f};
    drv::calc_trace_par_ff(m);
    if (c.d == 0) {
      EXPECT_EQ(axis->pident.quality, 0.0f);
      EXPECT_EQ(axis->pident.quality_info, drv::kTuneFfInfoTooShort);
      EXPECT_EQ(tune().decimation, 0u);
      continue;
    }
    EXPECT_FLOAT_EQ(m.v, c.v_after);
    EXPECT_FLOAT_EQ(m.distance, c.distance);
    EXPECT_EQ(tune().decimation, c.d);
    EXPECT_EQ(tune().samples, c.p);
    EXPECT_EQ(tune().n_samples, c.p);
    EXPECT_EQ(tune().dec_counter, 1u);
    EXPECT_EQ(tune().sample_index, 0u);
    EXPECT_EQ(tune().src1, &axis->pctrl.set_speed);
    EXPECT_EQ(axis->pident.quality, 55.0f);  // left to the run
  }
}

// The position-loop test's set-value hook writes the generator's output
// into the input set position's fraction, and nothing else of it.
TEST_F(TuneTraceDrive, CopySigenSgen) {
  const int32_t whole = axis->sgen.spf.out_pos;
  for (const float v : {0.25f, -0.75f, 0.0f}) {
    axis->siggen.sg_output = v;
    drv::copy_sigen_sgen();
    EXPECT_EQ(read_u32(id::pctrl_input_set_pos_fraction), std::bit_cast<uint32_t>(v));
    EXPECT_EQ(axis->sgen.spf.out_pos, whole);
  }
}

// The stationarity test: a steady signal ends it after two windows (the
// first only sets the reference), a signal of 0 only after 10 s (1 % of a
// reference of 0 never holds), one that swings from window to window at
// the 10 s as well; a position run watches the lag error instead of the
// speed.
TEST_F(TuneTraceDrive, Stationarity) {
  struct Case {
    const char* name;
    uint32_t word;
    float speed;      // actual speed, constant
    float lag;        // lag error
    bool swings;      // the lag error changes its sign with each window
    uint32_t calls;   // calls until the hook is the no-op again
  };
  constexpr uint32_t kWindow = 30 * 2;  // N = 30, D = 2
  const uint32_t ten_s = static_cast<uint32_t>(10.0f * 2.0f / drv::tc_cycle_time + 0.5f);
  const Case cases[] = {
      {"steady speed", 0x1001, 150.0f, 0.0f, false, 2 * kWindow},
      {"steady negative speed", 0x1001, -3.0f, 0.0f, false, 2 * kWindow},
      {"speed 0", 0x1001, 0.0f, 0.0f, false, ten_s},
      {"speed steady, lag error swings", 0x1001, 150.0f, 2.0f, true, 2 * kWindow},
      {"position: steady lag error", 0x2000, 0.0f, 2.0f, false, 2 * kWindow},
      {"position: a swinging lag error", 0x2000, 150.0f, 2.0f, true, ten_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tune().mode_word = c.word;
    tune().n_samples = 30;
    tune().decimation = 2;
    axis->sctrl.act_speed = c.speed;
    axis->pctrl.lag_error = c.lag;
    drv::tune_stationary_start();
    ASSERT_EQ(tune().exc_hook, &drv::calc_stationaer);
    uint32_t calls = 0;
    while (tune().exc_hook != &drv::drv_empty_fct && calls < 100000) {
      const bool odd_window = (calls / kWindow) % 2 == 1;
      axis->pctrl.lag_error = c.swings && odd_window ? -c.lag : c.lag;
      ++calls;
      tune().exc_hook();
    }
    EXPECT_EQ(calls, c.calls);
  }
  EXPECT_EQ(ten_s, 20000u);  // at the fixture's 1 ms cycle
}

}  // namespace
