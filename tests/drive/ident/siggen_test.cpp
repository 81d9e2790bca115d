// The signal generator of a started drive at the standard 400 us cycle:
// its start values, the period a frequency gives, every waveform sample by
// sample after a restart, the refused writes, and its hook: twice per drive
// cycle at the end of sub-cycles 3 and 7, left alone when another run holds
// the hook.
#include "drive/ident/siggen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "drive/ident/pident.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr double kStepTime = 1.0 / 5000.0;  // s, two steps per 400 us cycle

class SigGen : public drvtest::FrameDrive {
 protected:
  void SetUp() override { start({{1}}, 400); }
  drv::SigGenState& g() { return axis->siggen; }

  // A write served at once, without a drive cycle: its error, 0 when taken.
  uint16_t set(uint16_t parid, const Bytes& value) { return write(parid, value).error(); }
  uint16_t set_f(uint16_t parid, float value) { return set(parid, f32le(value)); }
  uint16_t set_u8(uint16_t parid, uint8_t value) { return set(parid, Bytes{value}); }
  // Amplitude, offset and frequency, then the type (which restarts the
  // period).
  void configure(uint8_t type, float amplitude, float offset, float frequency) {
    ASSERT_EQ(set_f(id::siggen_amplitude, amplitude), 0);
    ASSERT_EQ(set_f(id::siggen_offset, offset), 0);
    ASSERT_EQ(set_f(id::siggen_freq, frequency), 0);
    ASSERT_EQ(set_u8(id::siggen_type, type), 0);
  }
  // The outputs of the next `n` steps.
  std::vector<float> steps(int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
      drv::signalgen();
      out.push_back(g().sg_output);
    }
    return out;
  }
  // Complete simulation, so that the drive cycle runs its sub-cycles.
  void complete_simulation() {
    ASSERT_EQ(cwrite(id::sim_mode_cmd, u16le(drv::kSimModeComplete)).error(), 0);
    ASSERT_EQ(axis->sched.plc_simulation, 0);
  }
};

TEST_F(SigGen, StartValues) {
  EXPECT_EQ(g().sg_type, drv::kSigGenOff);
  EXPECT_EQ(g().sg_output, 0.0f);
  EXPECT_EQ(g().sg_period, 8388608);
  EXPECT_EQ(g().sg_period_frac, 1.1920929e-7f);
  EXPECT_EQ(g().sg_step, 0);
  EXPECT_EQ(g().sg_square_sign, 1.0f);
  EXPECT_EQ(g().sg_lfsr, 7u);
  EXPECT_EQ(g().sg_chirp_c0, 0.0062831854f);
  EXPECT_EQ(g().sg_chirp_c1, 0.012566371f);
  EXPECT_EQ(g().sg_chirp_c2, 0.06283185f);
  EXPECT_EQ(g().sg_wave_fn, &drv::drv_empty_fct);
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  // No order yet: the start derivation gives no output bit.
  EXPECT_EQ(g().sg_prbs_order, 0u);
  EXPECT_EQ(g().sg_lfsr_out_bit, -1);
  EXPECT_EQ(read(id::siggen_chirp_start_freq).data, f32le(10.0f));
  EXPECT_EQ(read(id::siggen_chirp_stop_freq).data, f32le(100.0f));
  EXPECT_EQ(read(id::siggen_output).data, f32le(0.0f));
}

// The period in steps that a frequency gives: 5000 / f truncated, 2^23 for
// the lowest frequencies.
TEST_F(SigGen, TheFrequencyGivesThePeriod) {
  struct Case {
    float f;
    int32_t n;
    float frac;
  };
  for (const Case c : {Case{1000.0f, 5, 0.2f}, Case{5000.0f, 1, 1.0f}, Case{3000.0f, 1, 1.0f},
                       Case{2499.0f, 2, 0.5f}, Case{1.0f, 5000, 1.0f / 5000.0f},
                       Case{0.0f, 8388608, 1.1920929e-7f},
                       Case{0.00059604645f, 8388608, 1.1920929e-7f},
                       Case{0.001f, 5000000, 1.0f / 5000000.0f}}) {
    SCOPED_TRACE(c.f);
    ASSERT_EQ(set_u8(id::siggen_type, drv::kSigGenSine), 0);
    drv::signalgen();
    ASSERT_EQ(set_f(id::siggen_freq, c.f), 0);
    EXPECT_EQ(g().sg_period, c.n);
    EXPECT_EQ(g().sg_period_frac, c.frac);
    EXPECT_EQ(g().sg_step, 0);  // the period restarts
    EXPECT_EQ(read(id::siggen_freq).data, f32le(c.f));
  }
}

TEST_F(SigGen, SineSampleBySample) {
  constexpr float kA = 2.0f, kO = 0.5f;
  // 1000 Hz: five steps a period; the first step after the restart is
  // sample 1, sample 0 the last of each period.
  configure(drv::kSigGenSine, kA, kO, 1000.0f);
  const std::vector<float> out = steps(10);
  for (int i = 0; i < 10; ++i) {
    const int k = (i + 1) % 5;
    EXPECT_NEAR(out[i], kO + kA * std::sin(2.0 * std::numbers::pi * k / 5.0), 1e-6) << i;
  }
  EXPECT_EQ(read(id::siggen_output).data, f32le(out.back()));
  // 5000 Hz and 3000 Hz: one step a period, every step is sample 0.
  for (const float f : {5000.0f, 3000.0f}) {
    configure(drv::kSigGenSine, kA, kO, f);
    EXPECT_EQ(steps(3), std::vector<float>(3, kO)) << f;
  }
  // 0 Hz: 2^23 steps a period, the sine hardly moves from the offset.
  configure(drv::kSigGenSine, kA, kO, 0.0f);
  const std::vector<float> slow = steps(3);
  EXPECT_EQ(g().sg_step, 3);
  EXPECT_NEAR(slow[2], kO + kA * std::sin(2.0 * std::numbers::pi * 3.0 / 8388608.0), 1e-6);
}

// N = 5: the sign flips at k = 0 and k = 2 (= N / 2), so each period holds
// two samples of one sign and three of the other.
TEST_F(SigGen, SquareWaveSignPattern) {
  configure(drv::kSigGenSquare, 1.5f, 0.25f, 1000.0f);
  const float hi = 0.25f + 1.5f, lo = 0.25f - 1.5f;
  EXPECT_EQ(steps(10), (std::vector<float>{hi, lo, lo, lo, hi, hi, lo, lo, lo, hi}));
  // N = 1: every step flips.
  configure(drv::kSigGenSquare, 1.5f, 0.25f, 5000.0f);
  EXPECT_EQ(steps(4), (std::vector<float>{lo, hi, lo, hi}));
}

// Order 4 from register 7: the 15 bits of the maximal sequence, then the
// same again; one bit per period of the frequency, held in between.
TEST_F(SigGen, PrbsBitSequenceOfOrderFour) {
  const std::vector<int> kBits = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1};
  constexpr float kA = 3.0f, kO = 1.0f;
  ASSERT_EQ(set_u8(id::siggen_prbs_order, 4), 0);
  EXPECT_EQ(g().sg_lfsr_out_bit, 3);
  EXPECT_EQ(g().sg_lfsr_tap1, 2);
  configure(drv::kSigGenPrbs, kA, kO, 5000.0f);
  std::vector<float> expected;
  for (int round = 0; round < 2; ++round)
    for (const int b : kBits) expected.push_back(b != 0 ? kO + kA : kO - kA);
  EXPECT_EQ(steps(30), expected);

  // 1000 Hz: the output holds for the five steps of a period, and a new
  // order restarts the register at 7.
  ASSERT_EQ(set_u8(id::siggen_prbs_order, 4), 0);
  EXPECT_EQ(g().sg_lfsr, 7u);
  configure(drv::kSigGenPrbs, kA, kO, 1000.0f);
  const float before = g().sg_output;
  const std::vector<float> held = steps(4);  // k = 1..4: no bit yet
  EXPECT_EQ(held, std::vector<float>(4, before));
  const std::vector<float> out = steps(15 * 5);
  for (size_t i = 0; i < out.size(); ++i) {
    const int b = kBits[i / 5];
    EXPECT_EQ(out[i], b != 0 ? kO + kA : kO - kA) << i;
  }
}

TEST_F(SigGen, SawtoothRisesOverThePeriod) {
  configure(drv::kSigGenSawtooth, 1.0f, 2.0f, 1000.0f);
  EXPECT_EQ(g().sg_saw_slope, 0.2f);
  EXPECT_EQ(steps(5), (std::vector<float>{2.0f + 0.2f, 2.0f + 2.0f * 0.2f, 2.0f + 3.0f * 0.2f,
                                          2.0f + 4.0f * 0.2f, 2.0f}));
  // A new amplitude rescales the slope at the next step.
  ASSERT_EQ(set_f(id::siggen_amplitude, -5.0f), 0);
  EXPECT_EQ(g().sg_saw_slope, -1.0f);
  EXPECT_EQ(steps(2), (std::vector<float>{1.0f, 0.0f}));
}

// The chirp's instantaneous frequency runs from the start frequency to the
// stop frequency over each period: phase 2 pi f0 t + pi (f1 - f0) t^2 / T.
// The actual frequency is the identification's ParID 1342.
TEST_F(SigGen, ChirpSampleBySample) {
  constexpr double kF0 = 100.0, kF1 = 500.0, kA = 2.0, kO = -1.0;
  ASSERT_EQ(set_f(id::siggen_chirp_start_freq, static_cast<float>(kF0)), 0);
  ASSERT_EQ(set_f(id::siggen_chirp_stop_freq, static_cast<float>(kF1)), 0);
  configure(drv::kSigGenChirp, static_cast<float>(kA), static_cast<float>(kO), 10.0f);
  const int32_t n = g().sg_period;
  ASSERT_EQ(n, 500);
  const double period = n * kStepTime;
  for (int i = 1; i <= n; ++i) {
    drv::signalgen();
    const int k = i % n;
    const double t = k * kStepTime;
    const double phase = 2.0 * std::numbers::pi * kF0 * t + std::numbers::pi * (kF1 - kF0) * t * t / period;
    ASSERT_NEAR(g().sg_output, kO + kA * std::sin(phase), 1e-3) << k;
    ASSERT_NEAR(axis->pident.exc_f_actual, kF0 + (kF1 - kF0) * k / n, 1e-3) << k;
  }
  drv::signalgen();
  EXPECT_EQ(read(id::ident_exc_act_freq).data, f32le(axis->pident.exc_f_actual));
  EXPECT_NEAR(axis->pident.exc_f_actual, kF0 + (kF1 - kF0) / n, 1e-3);
}

// The trapezoid chirp's envelope rises over the first tenth of the period,
// is 1 in between and falls over the last tenth: 0.5 at k = N/20, 1 at N/2.
TEST_F(SigGen, TrapezoidChirpEnvelope) {
  constexpr double kF = 12.5;  // start and stop: a plain sine, 8 periods in 0.64 s
  constexpr double kA = 4.0, kO = 0.5;
  ASSERT_EQ(set_f(id::siggen_chirp_start_freq, static_cast<float>(kF)), 0);
  ASSERT_EQ(set_f(id::siggen_chirp_stop_freq, static_cast<float>(kF)), 0);
  configure(drv::kSigGenTrapezoidChirp, static_cast<float>(kA), static_cast<float>(kO), 5.0f);
  const int32_t n = g().sg_period;
  ASSERT_EQ(n, 1000);
  std::vector<double> envelope(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    drv::signalgen();
    const int k = i % n;
    const double s = std::sin(2.0 * std::numbers::pi * kF * k * kStepTime);
    const double r = 10.0 * k / n;
    const double env = std::clamp(r, -1.0, 1.0) * std::clamp(10.0 - r, -1.0, 1.0);
    ASSERT_NEAR(g().sg_output, kO + s * env * kA, 1e-4) << k;
    envelope[static_cast<size_t>(k)] = std::fabs(s) > 0.5 ? (g().sg_output - kO) / (kA * s) : env;
  }
  EXPECT_NEAR(envelope[static_cast<size_t>(n / 20)], 0.5, 1e-4);  // sin = 0.707 there
  EXPECT_NEAR(envelope[static_cast<size_t>(n / 2)], 1.0, 1e-4);   // sin = 1 there
  EXPECT_NEAR(envelope[static_cast<size_t>(n - n / 20)], 0.5, 1e-4);
}

// Refused writes answer the range error and leave the generator as it was.
TEST_F(SigGen, RefusedWritesChangeNothing) {
  configure(drv::kSigGenSine, 1.0f, 0.0f, 1000.0f);
  steps(2);
  struct Case {
    const char* name;
    uint16_t parid;
    Bytes value;
    uint16_t error;
    uint32_t info;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"type 7", id::siggen_type, Bytes{7}, 41, 6},
      {"order 1", id::siggen_prbs_order, Bytes{1}, 53, 2},
      {"order 17", id::siggen_prbs_order, Bytes{17}, 41, 16},
      {"frequency above 5000", id::siggen_freq, f32le(5000.5f), 40, std::bit_cast<uint32_t>(5000.0f)},
      {"negative frequency", id::siggen_freq, f32le(-1.0f), 52, 0},
      {"NaN frequency", id::siggen_freq, f32le(kNaN), 73, 0},
      {"infinite amplitude", id::siggen_amplitude, f32le(kInf), 73, 0},
      {"amplitude above the range", id::siggen_amplitude, f32le(2e38f), 40, std::bit_cast<uint32_t>(1.7014117e38f)},
      {"offset below the range", id::siggen_offset, f32le(-2e38f), 52, std::bit_cast<uint32_t>(-1.7014117e38f)},
      {"chirp start above 5000", id::siggen_chirp_start_freq, f32le(6000.0f), 40, std::bit_cast<uint32_t>(5000.0f)},
      {"chirp stop below 0", id::siggen_chirp_stop_freq, f32le(-0.5f), 52, 0},
      {"chirp stop -inf", id::siggen_chirp_stop_freq, f32le(-kInf), 73, 0},
      {"the output", id::siggen_output, f32le(1.0f), drv::kErrReadOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const drv::SigGenState before = g();
    const drvtest::Answer a = write(c.parid, c.value);
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.info(), c.info);
    EXPECT_EQ(std::memcmp(&before, &g(), sizeof before), 0);
  }
}

// A PRBS before any order was written has no output bit: the type is
// refused with 67 naming ParID 816, and nothing changes.
TEST_F(SigGen, APrbsWithoutAnOrderIsRefused) {
  configure(drv::kSigGenSine, 1.0f, 0.0f, 1000.0f);
  ASSERT_EQ(set_u8(id::siggen_type, drv::kSigGenOff), 0);
  const drv::SigGenState before = g();
  const drvtest::Answer a = write(id::siggen_type, Bytes{static_cast<uint8_t>(drv::kSigGenPrbs)});
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), id::siggen_prbs_order);
  EXPECT_EQ(std::memcmp(&before, &g(), sizeof before), 0);
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  ASSERT_EQ(set_u8(id::siggen_prbs_order, 5), 0);
  EXPECT_EQ(set_u8(id::siggen_type, drv::kSigGenPrbs), 0);
  EXPECT_EQ(g().sg_wave_fn, &drv::signalgen_psrnd);
}

// The hook of a run that steps the generator itself: the sub-cycle it was
// called in.
std::vector<uint32_t> holder_calls;
void holder_hook() {
  holder_calls.push_back(drv::glax->sched.sub_cycle_count % 8);
  drv::signalgen();
}

// Writing a type installs the generator in the sub-cycle hook, which runs
// at the end of sub-cycles 3 and 7; type 0 takes it out again and clears
// the output.
TEST_F(SigGen, ItStepsTwicePerDriveCycleInItsHook) {
  ASSERT_NO_FATAL_FAILURE(complete_simulation());
  configure(drv::kSigGenSawtooth, 1.0f, 0.0f, 100.0f);  // 50 steps a period
  EXPECT_EQ(axis->sched.ident_tune, &drv::signalgen);
  cycle();
  cycle();
  EXPECT_EQ(g().sg_step, 4);
  EXPECT_EQ(read(id::siggen_output).data, f32le(4.0f * 0.02f));
  ASSERT_EQ(set_u8(id::siggen_type, drv::kSigGenOff), 0);
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  EXPECT_EQ(g().sg_output, 0.0f);
  EXPECT_EQ(g().sg_wave_fn, &drv::signalgen_saegez);  // kept, as the step
  EXPECT_EQ(g().sg_step, 4);
  cycle();
  EXPECT_EQ(g().sg_step, 4);
  EXPECT_EQ(g().sg_output, 0.0f);
}

// While another run holds the hook, a type leaves it in place, and type 0
// only clears the output: that run goes on stepping the waveform.
TEST_F(SigGen, SwitchingItOffLeavesAnotherHoldersHook) {
  ASSERT_NO_FATAL_FAILURE(complete_simulation());
  holder_calls.clear();
  axis->sched.ident_tune = &holder_hook;
  configure(drv::kSigGenSawtooth, 1.0f, 0.0f, 100.0f);
  EXPECT_EQ(axis->sched.ident_tune, &holder_hook);
  cycle();
  EXPECT_EQ(holder_calls, (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(g().sg_step, 2);
  ASSERT_EQ(set_u8(id::siggen_type, drv::kSigGenOff), 0);
  EXPECT_EQ(axis->sched.ident_tune, &holder_hook);
  EXPECT_EQ(g().sg_output, 0.0f);
  cycle();
  EXPECT_EQ(g().sg_step, 4);
  EXPECT_EQ(g().sg_output, 4.0f * 0.02f);
  axis->sched.ident_tune = &drv::drv_empty_fct;
}

// At another drive cycle time the step rate is two steps per cycle: at
// 1000 us, 2000 steps per second, and the chirp's factors grow with the
// step time.
class SigGenSlowCycle : public SigGen {
 protected:
  void SetUp() override { start({{1}}, 1000); }
};

TEST_F(SigGenSlowCycle, TheStepRateFollowsTheCycleTime) {
  ASSERT_EQ(set_f(id::siggen_freq, 500.0f), 0);
  EXPECT_EQ(g().sg_period, 4);
  ASSERT_EQ(set_f(id::siggen_freq, 5000.0f), 0);
  EXPECT_EQ(g().sg_period, 1);  // at least one step
  ASSERT_EQ(set_f(id::siggen_freq, 0.0003f), 0);
  EXPECT_EQ(g().sg_period, 6666666);
  EXPECT_FLOAT_EQ(g().sg_chirp_c0, 10.0f * 0.00062831852f * 2.5f);
  EXPECT_FLOAT_EQ(g().sg_chirp_c2, 100.0f * 0.00062831852f * 2.5f);
}

}  // namespace
