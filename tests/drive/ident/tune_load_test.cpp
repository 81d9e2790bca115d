// The load identification's evaluations on made-up recordings, run as the
// drive runs its background calculations: the run-up with a constant
// torque against the drift, the torque at standstill, and the inertia of a
// closed speed loop.
#include "drive/ident/tune_load.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "background_calc.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/parid_tab.h"

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 6.2831853f;
constexpr float kSqrtHalf = 0.70710677f;

class TuneLoadCalc : public drvtest::BackgroundCalc {
 protected:
  drv::TuneState& tune() { return axis->tune; }
  // One channel pair of n samples at sample time h, filled by `fill`, then
  // the evaluation of `state`; the channels freed again.
  template <typename F>
  void evaluate(uint32_t state, int32_t n, float h, F fill) {
    ASSERT_TRUE(run([&] {
      drv::TuneState& t = tune();
      ASSERT_EQ(drv::alloc_trc_data(&t.ch1, &t.ch2, n), 0);
      t.samples = static_cast<uint32_t>(n);
      t.freq_points = drv::calc_freq_points(t.samples);
      t.num_exc_periods = 1;
      t.ts = h;
      t.load_state = state;
      fill(t.ch1.row[0], t.ch2.row[0]);
      drv::tune_calc_ident_load();
      drv::free_trc_data(&t.ch1, &t.ch2);
      axis->background_hook = &drv::drv_empty_fct;
    }));
  }
  float kt() { return drv::parid_row_f32(id::motor_torque_constant) * kSqrtHalf; }
};

// Drift, then a run-up with the constant current I1: the inertia
// T1 / (a1 - a0) and the load torque T1 - J a1; with equal accelerations
// the inertia is 0 and the load torque T1. A recording stopped early is
// evaluated over the samples it holds.
TEST_F(TuneLoadCalc, DriftAndConstantTorque) {
  constexpr float kH = 0.0004f;
  struct Case {
    const char* name;
    float a0, a1;  // rad/s^2 without and with the torque
    float current;  // A, the offset
    uint32_t stopped_at;  // samples recorded, 0 = all
  };
  const Case cases[] = {
      {"load against a positive torque", -50.0f, 450.0f, 2.0f, 0},
      {"negative torque", 30.0f, -170.0f, -1.0f, 0},
      {"stopped early", -50.0f, 450.0f, 2.0f, 100},
      {"equal accelerations", 20.0f, 20.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ramp = [](float a, uint32_t stop) {
      return [a, stop](float* ch1, float*) {
        for (int32_t j = 0; j < 512; ++j) {
          // rev/s; what follows the early stop is not the run-up.
          const bool after = stop != 0 && j >= static_cast<int32_t>(stop);
          ch1[j] = after ? 1.0e3f : 0.3f + a * static_cast<float>(j) * kH / kTwoPi;
        }
      };
    };
    tune().samples_recorded = 0;
    ASSERT_NO_FATAL_FAILURE(evaluate(drv::kLoadDrift, 512, kH, ramp(c.a0, 0)));
    EXPECT_NEAR(tune().load_accel, -c.a0, 1e-3f * std::fabs(c.a0) + 1e-3f);
    tune().exc.offset = c.current;
    tune().samples_recorded = c.stopped_at;
    ASSERT_NO_FATAL_FAILURE(evaluate(drv::kLoadConstantTorque, 512, kH, ramp(c.a1, c.stopped_at)));
    const float t1 = c.current * kt();
    if (c.a0 == c.a1) {
      EXPECT_EQ(tune().estimated_inertia, 0.0f);
      EXPECT_EQ(tune().load_torque, t1);
    } else {
      const float j = t1 / (c.a1 - c.a0);
      EXPECT_NEAR(tune().estimated_inertia, j, 1e-3f * std::fabs(j));
      EXPECT_NEAR(tune().load_torque, t1 - j * c.a1, 1e-3f * std::fabs(t1));
    }
  }
  tune().samples_recorded = 0;
}

// At standstill the load torque is the mean torque; not below the rated
// torque the result is refused with information 6.
TEST_F(TuneLoadCalc, TorqueAtStandstill) {
  const float rated = drv::parid_row_f32(id::motor_rated_torque);
  for (const float share : {0.3f, -0.3f, 1.0f, -1.5f}) {
    SCOPED_TRACE(share);
    axis->pident.quality = 50.0f;
    axis->pident.quality_info = 0;
    ASSERT_NO_FATAL_FAILURE(evaluate(drv::kLoadStandstill, 256, 0.0008f, [&](float* ch1, float*) {
      for (int32_t j = 0; j < 256; ++j) ch1[j] = share * rated + ((j & 1) != 0 ? 0.01f : -0.01f);
    }));
    EXPECT_NEAR(tune().load_torque, share * rated, 1e-4f * rated);
    const bool below = std::fabs(share) < 1.0f;
    EXPECT_EQ(axis->pident.quality, below ? 100.0f : 0.0f);
    EXPECT_EQ(axis->pident.quality_info, below ? 0u : drv::kTuneInfoStandstillTorque);
  }
}

// A speed loop closed with the P gain kv around an inertia J: the response
// from the set speed to the actual speed, opened and divided by kv, gives
// J, at the recording's own sample time (a decimated recording).
TEST_F(TuneLoadCalc, InertiaOfTheClosedSpeedLoop) {
  constexpr float kJ = 0.004f;      // kg m^2
  constexpr float kKv = 2.0f;       // A per rev/s
  constexpr int32_t kN = 1024;
  constexpr float kH = 0.0008f;     // s: every second 0.4 ms step
  set_u32(id::sctrl_prop_amp, std::bit_cast<uint32_t>(kKv));
  tune().inertia_f_low = 10.0f;
  tune().inertia_f_high = 40.0f;
  const float c = kH * kt() * kKv / (kTwoPi * kJ);
  ASSERT_NO_FATAL_FAILURE(evaluate(drv::kLoadSpeedInertia, kN, kH, [&](float* u, float* y) {
    uint32_t lfsr = 0xACE1u;
    float n = 0.0f;
    for (int32_t j = 0; j < kN; ++j) {
      lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
      u[j] = (lfsr & 1u) != 0 ? 1.0f : -1.0f;
      y[j] = n;
      n += c * (u[j] - n);
    }
  }));
  EXPECT_NEAR(tune().estimated_inertia, kJ, 0.05f * kJ);
}

}  // namespace
