// The motor-model methods of the motor identification, as background
// calculations of a started drive: their working matrices, the step they
// apply, and what a failed allocation leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "background_calc.h"
#include "drive/control/motor/motor_data.h"
#include "drive/ident/pimot.h"
#include "drive/ident/typeplate.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace {

constexpr float kGain = 10.0f;  // PWM counts per V: one count is 0.1 V

class PimotModel : public drvtest::BackgroundCalc {
 protected:
  void SetUp() override {
    BackgroundCalc::SetUp();
    drv::glax = axis;
    drv::PimotWork& w = drv::pimot_work;
    w = drv::PimotWork{};
    w.pk_inv[0] = 2.0f;
    w.pk_inv[1] = 1.5f;
    w.pk_inv[2] = -3.0f;
    axis->ireg.pwm.gain = kGain;
    axis->ctrl.magnetizing_current = 2.0f;
    axis->motor.active.stall_current = 4.0f;
    axis->pident.error_bits = 0;
    axis->pident.step = 22;
    axis->pimot.status = drv::kPimotActive | drv::kPimotMethodFailed;
  }
  // The drop of the inverter model at i plus the resistive drop.
  static float drop(float i) {
    const float* k = drv::pimot_work.pk_inv;
    return k[1] * (1.0f - std::exp(k[2] * i)) + k[0] * i;
  }
  // Sub-steps of the measurement until `sub` (the settling time before it).
  static void settle_until(uint32_t sub) {
    drv::PimotWork& w = drv::pimot_work;
    for (int32_t k = 0; k < 10 && w.sub_step[0] != sub; ++k) EXPECT_EQ(drv::pi_motor_getdat(), 0);
    ASSERT_EQ(w.sub_step[0], sub);
  }
  // Sub-step `sub` once the controller runs.
  static void once_running(uint32_t sub) {
    drv::PimotWork& w = drv::pimot_work;
    w.sub_step[0] = sub;
    w.sub_step[1] = 2;
    drv::pi_motor_getdat();
  }
  // Hook calls while the recording (sub-step 4) goes on: their number.
  static int32_t record() {
    int32_t calls = 0;
    while (drv::pimot_work.sub_step[0] == 4 && calls < 100000) {
      ++calls;
      drv::pi_fct_irq();
    }
    return calls;
  }
  struct Held {
    int32_t uk, yk, ek, pk;
  };
  static Held held() {
    const drv::PimotMatrices& m = drv::pimot_work.mat;
    auto cols = [](const drv::Matrix& x) { return x.row != nullptr ? x.cols : 0; };
    return {cols(m.uk), cols(m.yk), cols(m.ek), cols(m.pk)};
  }
};

TEST_F(PimotModel, TheStepAndItsRecording) {
  struct Case {
    bool sm;
    uint32_t tau;        // cycles
    int32_t mult_ta;     // hook calls per sample
    int32_t samples;
    float i1, i2;        // A
    uint32_t step;
  };
  const Case cases[] = {
      {false, 75, 1, 150, 1.0f, 2.0f, 23},
      {false, 2000, 5, 800, 1.0f, 2.0f, 23},
      {true, 499, 1, 998, 4.0f * 1.06066f, 4.0f * 1.767767f, 33},
      {true, 12500, 26, 961, 4.0f * 1.06066f, 4.0f * 1.767767f, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tau) + (c.sm ? " SM" : " IM"));
    drv::pimot_work.tau = c.tau;
    Held h{};
    ASSERT_TRUE(run([&] {
      c.sm ? drv::pimot_sm_d_oe_init() : drv::pimot_im_oe_init();
      h = held();
      drv::pimot_free_matrices();
    }));
    const drv::PimotWork& w = drv::pimot_work;
    EXPECT_EQ(w.mult_ta, c.mult_ta);
    EXPECT_EQ(h.uk, c.samples);
    EXPECT_EQ(h.yk, c.samples);
    EXPECT_EQ(h.ek, c.samples);
    EXPECT_EQ(h.pk, c.sm ? 2 : 4);
    EXPECT_EQ(w.rank_num, c.sm ? 0 : 1);
    EXPECT_EQ(w.rank_denum, c.sm ? 1 : 2);
    EXPECT_FLOAT_EQ(w.oe_us_01, drop(c.i1));
    EXPECT_FLOAT_EQ(w.oe_us_02, drop(c.i2));
    EXPECT_EQ(w.sub_step[0], 18u);
    EXPECT_EQ(axis->pident.step, c.step);
    EXPECT_EQ(axis->pimot.status, drv::kPimotActive);  // the last method's failure cleared
    EXPECT_EQ(axis->pident.error_bits, 0u);
  }
}

TEST_F(PimotModel, AStepTooSmallIsWidenedByACount) {
  // No inverter drop and a tiny resistance: both levels below one count.
  drv::PimotWork& w = drv::pimot_work;
  w.pk_inv[0] = 0.001f;
  w.pk_inv[1] = 0.0f;
  w.tau = 100;
  ASSERT_TRUE(run([] {
    drv::pimot_im_oe_init();
    drv::pimot_free_matrices();
  }));
  // The induction motor takes at least one count, then one more for the step.
  EXPECT_FLOAT_EQ(w.oe_us_01, 1.0f / kGain);
  EXPECT_FLOAT_EQ(w.oe_us_02, 2.0f / kGain);
  EXPECT_EQ(axis->pident.error_bits, drv::kPidentErrSmallStep);
  EXPECT_EQ(axis->pident.step, 23u);
}

TEST_F(PimotModel, AStepWithoutANumberIsNotApplied) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f};
  for (const float r : bad) {
    SCOPED_TRACE(r);
    drv::pimot_work.pk_inv[0] = r;
    drv::pimot_work.tau = 100;
    axis->pident.step = 32;
    axis->pident.error_bits = 0;
    Held h{1, 1, 1, 1};
    ASSERT_TRUE(run([&] {
      drv::pimot_sm_d_oe_init();
      h = held();
    }));
    EXPECT_EQ(h.uk + h.yk + h.ek + h.pk, 0);
    EXPECT_EQ(axis->pident.error_bits, drv::kPidentErrVoltageLimit);
    EXPECT_NE(axis->pimot.status & drv::kPimotMethodFailed, 0u);
    EXPECT_EQ(axis->pident.step, 101u);
  }
}

TEST_F(PimotModel, AFailedAllocationAbortsTheRunWithNothingHeld) {
  for (const bool sm : {false, true}) {
    SCOPED_TRACE(sm ? "SM" : "IM");
    drv::pimot_work.tau = 100;
    std::vector<FailedRun> runs;
    ASSERT_TRUE(run([&] {
      runs = with_each_allocation_failing([&] {
        axis->pimot.status = drv::kPimotActive;
        sm ? drv::pimot_sm_d_oe_init() : drv::pimot_im_oe_init();
        const int32_t aborted = (axis->pimot.status & drv::kPimotMeasureFailed) != 0 ? 1 : 0;
        drv::pimot_free_matrices();
        return aborted;
      });
    }));
    // The full run allocated all four; each failing one aborts.
    EXPECT_EQ(runs.size(), 4u);
    expect_clean_failures(runs, 1);
  }
}

TEST_F(PimotModel, TheStepIsRecordedAndReplayed) {
  // The synchronous motor's d axis with the shortest settling time: 150
  // samples, one per hook call.
  drv::PimotWork& w = drv::pimot_work;
  w.tau = 75;
  ASSERT_TRUE(run([] { drv::pimot_sm_d_oe_init(); }));
  ASSERT_EQ(w.mat.uk.cols, 150);
  float current = 1.0f, voltage = 2.0f;
  w.current = &current;
  w.voltage = &voltage;
  // Switched on: the first level for the settling time, then its sample.
  w.sub_step[0] = 20;
  w.sub_step[1] = 19;
  for (uint32_t k = 0; k < 2 * w.tau && w.sub_step[0] != 4; ++k) EXPECT_EQ(drv::pi_motor_getdat(), 0);
  ASSERT_EQ(w.sub_step[0], 4u);
  EXPECT_EQ(w.mat.yk.row[0][0], 1.0f);
  EXPECT_EQ(w.mat.uk.row[0][0], 2.0f);
  // The step's samples 1..149, then the end of the measurement.
  int32_t calls = 0;
  while (w.sub_step[0] == 4 && calls < 1000) {
    current = 1.0f + static_cast<float>(++calls);
    voltage = -current;
    drv::pi_fct_irq();
  }
  EXPECT_EQ(calls, 149);
  EXPECT_EQ(w.mat.yk.row[0][149], 150.0f);
  EXPECT_EQ(w.mat.uk.row[0][149], -150.0f);
  EXPECT_EQ(drv::pi_motor_getdat(), 1);
  drv::pi_fct_irq();  // the recording ended: nothing more is written
  EXPECT_EQ(w.mat.yk.row[0][149], 150.0f);
  // The step machine replays the samples, one a cycle, then evaluates.
  axis->pident.method_mask = 0x101;
  axis->pident.step = 33;
  axis->pimot.status = drv::kPimotActive;
  axis->background_hook = &drv::drv_empty_fct;
  std::vector<float> replayed;
  drv::pi_motor_cycle(nullptr);
  EXPECT_EQ(axis->pident.step, 34u);
  while (axis->pident.step == 34 && replayed.size() < 1000) {
    drv::pi_motor_cycle(nullptr);
    if (axis->pident.step == 34) replayed.push_back(axis->pident.trace_var1);
  }
  ASSERT_EQ(replayed.size(), 150u);
  for (int32_t k = 0; k < 150; ++k) EXPECT_EQ(replayed[k], static_cast<float>(k + 1));
  EXPECT_EQ(axis->pident.step, 35u);
  ASSERT_TRUE(run([] { drv::pimot_free_matrices(); }));
}

// The estimation of a recorded step: the recording is synthesised from a
// known circuit between the initialisation and the estimation.
class PimotOe : public PimotModel {
 protected:
  void SetUp() override {
    PimotModel::SetUp();
    drv::MotorData& m = axis->motor.active;
    m.stator_res = 3.0f;
    m.stator_ind = 0.02f;
    m.rotor_res = 7.0f;
    m.rotor_ind = 0.005f;
    m.mutual_ind = 0.4f;
    drv::pimot_work.pk_inv[1] = 0.0f;  // no inverter drop
    drv::pimot_work.tau = 500;         // two hook calls per sample
  }
  void TearDown() override {
    axis->pctrl.simulation = 1;
    PimotModel::TearDown();
  }
  // The sample time: two hook calls of half a drive cycle.
  static double dt() { return static_cast<double>(drv::tc_cycle_time) * 0.5 * 2.0; }
  // Initialises, records y[k] = response(k) of the step from u0 to u1,
  // and estimates.
  template <class F>
  void estimate(bool sm, float u0, float u1, F response) {
    ASSERT_TRUE(run([&] {
      sm ? drv::pimot_sm_d_oe_init() : drv::pimot_im_oe_init();
      drv::PimotMatrices& m = drv::pimot_work.mat;
      for (int32_t k = 0; k < m.uk.cols; ++k) {
        m.uk.row[0][k] = k == 0 ? u0 : u1;
        m.yk.row[0][k] = static_cast<float>(response(k));
      }
      drv::pimot_oe_meth();
      drv::pimot_free_matrices();
    }));
  }
  bool failed() const { return (axis->pimot.status & drv::kPimotMethodFailed) != 0; }
};

TEST_F(PimotOe, AnRlCircuitWithoutTheSimulationFlag) {
  // The synchronous motor's d axis as R-L, its response one sample behind
  // the voltage step, from the current of the first level, with a little
  // measurement noise.
  axis->pctrl.simulation = 0;
  const double r = 1.5, l = 0.012, i0 = 0.5, du = 3.0;
  const double pole = std::exp(-dt() * r / l);
  estimate(true, static_cast<float>(i0 * r), static_cast<float>(i0 * r + du), [&](int32_t k) {
    const double noise = 1e-4 * (((k * 7919) % 13) - 6) / 6.0;
    return i0 + noise + (k == 0 ? 0.0 : du / r * (1.0 - std::pow(pole, k - 1)));
  });
  EXPECT_FALSE(failed()) << axis->pident.error_bits;
  const auto& oe = drv::pimot_work.oe;
  EXPECT_NEAR(oe.rs, r, 0.01 * r);
  EXPECT_NEAR(oe.ls, l, 0.01 * l);
  // The rotor values are the motor data's.
  EXPECT_FLOAT_EQ(oe.rr, 7.0f);
  EXPECT_FLOAT_EQ(oe.lm, 0.4f);
}

TEST_F(PimotOe, TheInductionMotorsCircuitAtStandstill) {
  // The equivalent circuit, stator and rotor current, integrated finely
  // over each sample of the step from 0 to 10 V.
  axis->pctrl.simulation = 0;
  const double rs = 3.0, rr = 2.0, ls = 0.02, lr = 0.02, lm = 0.4;
  drv::pimot_work.tau = 4375;  // five time constants: 9 hook calls per sample
  const double ts = static_cast<double>(drv::tc_cycle_time) * 0.5 * 9.0;
  std::vector<double> i_s(1000, 0.0);
  double is = 0.0, ir = 0.0;
  const int32_t fine = 400;
  const double h = ts / fine;
  const double l11 = ls + lm, l22 = lr + lm, det = l11 * l22 - lm * lm;
  for (size_t k = 1; k < i_s.size(); ++k) {
    // The voltage of sample k - 1 acts over the sample before k.
    const double u = k >= 2 ? 10.0 : 0.0;
    for (int32_t j = 0; j < fine; ++j) {
      const double f1 = u - rs * is, f2 = -rr * ir;
      is += h * (l22 * f1 - lm * f2) / det;
      ir += h * (l11 * f2 - lm * f1) / det;
    }
    i_s[k] = is;
  }
  estimate(false, 0.0f, 10.0f, [&](int32_t k) { return i_s[static_cast<size_t>(k)]; });
  EXPECT_FALSE(failed()) << axis->pident.error_bits;
  const auto& oe = drv::pimot_work.oe;
  EXPECT_NEAR(oe.rs, rs, 0.01 * rs);
  EXPECT_NEAR(oe.rr, rr, 0.01 * rr);
  EXPECT_NEAR(oe.ls, ls, 0.01 * ls);
  EXPECT_EQ(oe.lr, oe.ls);
  EXPECT_NEAR(oe.lm, lm, 0.01 * lm);
}

TEST_F(PimotOe, TheSimulationFlagKeepsTheMotorData) {
  // Any usable recording: a second-order step response.
  const double p1 = 0.9, p2 = 0.5;
  auto second_order = [&](int32_t k) {
    return k == 0 ? 0.0 : 1.0 - (p1 * std::pow(p1, k - 1) - p2 * std::pow(p2, k - 1)) / (p1 - p2);
  };
  for (const bool sm : {false, true}) {
    SCOPED_TRACE(sm ? "SM" : "IM");
    axis->pimot.status = drv::kPimotActive;
    estimate(sm, 0.0f, 2.0f, second_order);
    EXPECT_FALSE(failed());
    const auto& oe = drv::pimot_work.oe;
    EXPECT_FLOAT_EQ(oe.rs, 3.0f);
    EXPECT_FLOAT_EQ(oe.lm, 0.4f);
    if (sm) {
      // Nothing changes (a doubling would compound run by run).
      EXPECT_FLOAT_EQ(oe.ls, 0.02f);
      EXPECT_FLOAT_EQ(oe.rr, 7.0f);
      EXPECT_FLOAT_EQ(oe.lr, 0.005f);
    } else {
      EXPECT_FLOAT_EQ(oe.rr, 3.0f);
      EXPECT_FLOAT_EQ(oe.ls, 0.2f);
      EXPECT_FLOAT_EQ(oe.lr, 0.2f);
    }
  }
}

TEST_F(PimotOe, ARecordingWithoutAModelFails) {
  axis->pctrl.simulation = 0;
  struct Case {
    const char* what;
    double (*response)(int32_t);
  };
  const Case cases[] = {
      {"no response", [](int32_t) { return 0.0; }},
      {"a sample without a number", [](int32_t k) { return k == 7 ? std::nan("") : 0.1 * k; }},
      // A ringing response: complex poles.
      {"ringing", [](int32_t k) { return k == 0 ? 0.0 : 1.0 - std::pow(0.9, k - 1) * std::cos(0.5 * (k - 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    axis->pimot.status = drv::kPimotActive;
    axis->pident.error_bits = 0;
    estimate(false, 0.0f, 2.0f, c.response);
    const auto& oe = drv::pimot_work.oe;
    const bool finite = std::isfinite(oe.rs) && std::isfinite(oe.rr) && std::isfinite(oe.ls) &&
                        std::isfinite(oe.lr) && std::isfinite(oe.lm);
    EXPECT_TRUE(finite);
    EXPECT_TRUE(failed() || (axis->pimot.status & drv::kPimotMeasureFailed) != 0) << axis->pident.error_bits;
    EXPECT_NE(axis->pident.error_bits & (0x2u | drv::kPidentErrModelFit | drv::kPidentErrPoles), 0u);
  }
}

// A pass of the evaluation: initialisation, a second-order recording and
// the check, as the sequence runs them.
class PimotOeCheck : public PimotOe {
 protected:
  void pass(bool sm) {
    ASSERT_TRUE(run([&] {
      sm ? drv::pimot_sm_d_oe_init() : drv::pimot_im_oe_init();
      drv::PimotMatrices& m = drv::pimot_work.mat;
      const double p1 = 0.9, p2 = 0.5;
      for (int32_t k = 0; k < m.uk.cols; ++k) {
        m.uk.row[0][k] = k == 0 ? 0.0f : 2.0f;
        m.yk.row[0][k] = k == 0 ? 0.0f
                                : static_cast<float>(1.0 - (std::pow(p1, k) - std::pow(p2, k)) / (p1 - p2));
      }
      axis->pident.step = sm ? 35 : 25;
      sm ? drv::pimot_sm_d_oe_check() : drv::pimot_im_oe_check();
    }));
  }
};

TEST_F(PimotOeCheck, ThreePassesGiveTheMotorDataTheirMeans) {
  // The simulated induction motor: R of the inverter model = Rs.
  drv::pimot_work.pk_inv[0] = 3.0f;
  axis->pident.method_mask = 0x21;
  axis->pident.iteration = 0;
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    axis->pident.step = 25;
    pass(false);
    EXPECT_FALSE(failed()) << axis->pident.error_bits;
    EXPECT_GE(axis->pident.quality, 75.0f);
    EXPECT_EQ(axis->pident.step, k < 2 ? 22u : 25u);  // again from the initialisation
  }
  const drv::MotorData& m = axis->motor.active;
  EXPECT_EQ(axis->pident.method_mask, 0x1u);
  EXPECT_EQ(axis->pident.iteration, 0u);
  EXPECT_FLOAT_EQ(m.stator_res, 3.0f);
  EXPECT_FLOAT_EQ(m.rotor_res, 3.0f);
  EXPECT_FLOAT_EQ(m.stator_ind, 0.2f);
  EXPECT_FLOAT_EQ(m.rotor_ind, 0.2f);
  EXPECT_FLOAT_EQ(m.mutual_ind, 0.4f);
  EXPECT_EQ(drv::pimot_work.passes, 0);
}

TEST_F(PimotOeCheck, AnImplausibleModelIsRetriedTwiceThenTheRunEnds) {
  struct Case {
    const char* what;
    bool sm;
    float r;  // of the inverter model
  };
  const Case cases[] = {
      {"IM Rs above 2 R", false, 1.0f},
      {"IM Rs below R / 2", false, 7.0f},
      {"SM Rs below R", true, 4.0f},
      {"SM Rs above 4 R", true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drv::pimot_work.pk_inv[0] = c.r;
    drv::pimot_work.passes = 0;
    axis->pident.method_mask = c.sm ? 0x101u : 0x21u;
    axis->pident.iteration = 0;
    for (const uint32_t next : {c.sm ? 32u : 22u, c.sm ? 32u : 22u, 101u}) {
      axis->pident.error_bits = 0;
      pass(c.sm);
      EXPECT_EQ(axis->pident.error_bits, drv::kPidentErrImplausible);
      EXPECT_EQ(axis->pident.step, next);
    }
    EXPECT_EQ(axis->pident.method_mask & 0x120u, c.sm ? 0x100u : 0x20u);
    EXPECT_FLOAT_EQ(axis->motor.active.stator_res, 3.0f);  // unchanged
  }
}

// The q-axis inductance: a 500 Hz sine on both voltage axes, the d and q
// currents recorded at every hook call, and the ratio of their amplitudes.
class PimotSmQ : public PimotModel {
 protected:
  void SetUp() override {
    PimotModel::SetUp();
    axis->motor.active.stator_ind = 0.001f;  // us_ref = 4 A x 2.2214415 x 1 mH x 500 = 4.443 V
    axis->ireg.switch_freq = 10000.0f;
    axis->pimot.d_axis_ind = 0.008f;
    axis->pident.step = 36;
    axis->pident.method_mask = 0x201;
    axis->pident.iteration = 0;
  }
  bool failed() const { return (axis->pimot.status & drv::kPimotMethodFailed) != 0; }
  // Initialises, records id = ad (sin(w t + 0.4) + 0.15) and
  // iq = aq (sin(w t - 1) - 0.05) (`bad` puts a NaN into iq), and evaluates.
  void pass(float ad, float aq, bool bad = false) {
    ASSERT_TRUE(run([&] {
      drv::pimot_sm_q_init();
      drv::PimotMatrices& m = drv::pimot_work.mat;
      const double w = 2.0 * 3.14159265358979 * 500.0, dt = static_cast<double>(drv::tc_cycle_time) * 0.5;
      for (int32_t k = 0; k < m.uk.cols; ++k) {
        m.yk.row[0][k] = static_cast<float>(ad * (std::sin(w * dt * k + 0.4) + 0.15));
        m.uk.row[0][k] = static_cast<float>(aq * (std::sin(w * dt * k - 1.0) - 0.05));
      }
      if (bad) m.uk.row[0][7] = std::numeric_limits<float>::quiet_NaN();
      axis->pident.step = 39;
      drv::pimot_sm_q_check();
    }));
  }
};

TEST_F(PimotSmQ, TheInitialisation) {
  struct Case {
    float switch_freq;  // Hz
    int32_t samples;
  };
  for (const Case c : {Case{10000.0f, 500}, Case{5000.0f, 250}, Case{16000.0f, 800}}) {
    SCOPED_TRACE(c.switch_freq);
    axis->ireg.switch_freq = c.switch_freq;
    Held h{};
    ASSERT_TRUE(run([&] {
      drv::pimot_sm_q_init();
      h = held();
      drv::pimot_free_matrices();
    }));
    const drv::PimotWork& w = drv::pimot_work;
    EXPECT_EQ(h.uk, c.samples);
    EXPECT_EQ(h.yk, c.samples);
    EXPECT_EQ(w.mult_ta, 1);
    EXPECT_FLOAT_EQ(w.us_ref, 4.0f * 2.2214415f * 0.001f * 500.0f);
    EXPECT_EQ(w.current, reinterpret_cast<const float*>(drv::parid_var_ptr(219)));
    EXPECT_EQ(w.voltage, reinterpret_cast<const float*>(drv::parid_var_ptr(214)));
    EXPECT_EQ(w.sub_step[0], 24u);
    EXPECT_EQ(axis->pident.step, 37u);
    EXPECT_FALSE(failed());
  }
}

TEST_F(PimotSmQ, AnExcitationWithoutANumberIsNotApplied) {
  struct Case {
    const char* what;
    float ls, switch_freq;
    uint32_t error;
  };
  const Case cases[] = {
      {"Ls without a number", std::numeric_limits<float>::quiet_NaN(), 10000.0f, drv::kPidentErrVoltageLimit},
      {"above the test voltage limit", 1e6f, 10000.0f, drv::kPidentErrVoltageLimit},
      {"no samples", 0.001f, 0.0f, drv::kPidentErrQFit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    axis->motor.active.stator_ind = c.ls;
    axis->ireg.switch_freq = c.switch_freq;
    axis->pident.error_bits = 0;
    axis->pident.step = 36;
    Held h{};
    ASSERT_TRUE(run([&] {
      drv::pimot_sm_q_init();
      h = held();
    }));
    EXPECT_EQ(axis->pident.error_bits, c.error);
    EXPECT_EQ(axis->pident.step, 101u);
    EXPECT_TRUE(failed());
    EXPECT_EQ(h.uk + h.yk, 0);
    EXPECT_EQ(drv::pimot_work.us_ref, 0.0f);
  }
}

TEST_F(PimotSmQ, TheSineIsRampedThenRecordedAndReplayed) {
  drv::PimotWork& w = drv::pimot_work;
  w.tau = 2;
  ASSERT_TRUE(run([] { drv::pimot_sm_q_init(); }));
  ASSERT_EQ(w.mat.uk.cols, 500);
  // The settling time, then the generator's sine at amplitude 0 and the
  // switch-on in the vector control.
  ASSERT_NO_FATAL_FAILURE(settle_until(25));
  drv::pi_motor_getdat();
  EXPECT_EQ(w.sub_step[0], 1u);
  EXPECT_EQ(drv::parid_row_u8(811), 1u);
  EXPECT_EQ(drv::parid_row_f32(814), 500.0f);
  EXPECT_EQ(drv::parid_row_f32(812), 0.0f);
  EXPECT_EQ(drv::parid_row_u8(328), 1u);
  // Running: both voltage axes follow the generator; after the settling
  // time the amplitude rises in 100 cycles.
  once_running(25);
  EXPECT_EQ(drv::parid_row_u16(845), 815u);
  EXPECT_EQ(drv::parid_row_u16(846), 815u);
  ASSERT_NO_FATAL_FAILURE(settle_until(26));
  for (int32_t k = 1; k <= 100; ++k) {
    drv::pi_motor_getdat();
    if (k == 50) {
      EXPECT_NEAR(drv::parid_row_f32(812), 0.5f * w.us_ref, 1e-5f);
    }
  }
  EXPECT_FLOAT_EQ(drv::parid_row_f32(812), w.us_ref);
  EXPECT_EQ(w.sub_step[0], 26u);
  drv::pi_motor_getdat();
  ASSERT_EQ(w.sub_step[0], 4u);
  // One sample a hook call, 500 of them, then the end.
  EXPECT_EQ(record(), 500);
  EXPECT_EQ(w.sub_step[0], 28u);
  // The step machine: the generator stops, the replay, then the evaluation.
  for (int32_t k = 0; k < 500; ++k) w.mat.yk.row[0][k] = static_cast<float>(k + 1);
  axis->pident.step = 37;
  axis->pimot.status = drv::kPimotActive;
  axis->background_hook = &drv::drv_empty_fct;
  drv::pi_motor_cycle(nullptr);
  EXPECT_EQ(axis->pident.step, 38u);
  EXPECT_EQ(drv::parid_row_u8(811), 0u);
  std::vector<float> replayed;
  while (axis->pident.step == 38 && replayed.size() < 1000) {
    drv::pi_motor_cycle(nullptr);
    if (axis->pident.step == 38) replayed.push_back(axis->pident.trace_var1);
  }
  ASSERT_EQ(replayed.size(), 500u);
  EXPECT_EQ(replayed.front(), 1.0f);
  EXPECT_EQ(replayed.back(), 500.0f);
  EXPECT_EQ(axis->pident.step, 39u);
  ASSERT_TRUE(run([] { drv::pimot_free_matrices(); }));
}

TEST_F(PimotSmQ, TheRatioOfTheAmplitudesGivesTheQAxisInductance) {
  axis->pident.quality = 87.5f;  // of the d-axis model before it
  pass(2.0f, 4.0f);
  EXPECT_FALSE(failed()) << axis->pident.error_bits;
  EXPECT_NEAR(axis->motor.active.stator_ind, 0.004f, 0.004f * 1e-4f);  // 8 mH x 2 / 4
  EXPECT_EQ(axis->pident.method_mask, 0x1u);
  EXPECT_EQ(axis->pident.iteration, 0u);
  EXPECT_EQ(axis->pident.quality, 87.5f);
  EXPECT_EQ(axis->pident.step, 39u);
  EXPECT_EQ(held().uk + held().yk, 0);
}

TEST_F(PimotSmQ, AFailedFitIsRetriedTwiceThenTheRunEnds) {
  struct Case {
    const char* what;
    float ad, aq, d_axis_ind;
    bool bad;
    uint32_t error;
  };
  const Case cases[] = {
      {"no q current", 2.0f, 0.0f, 0.008f, false, drv::kPidentErrQFit},
      {"a sample without a number", 2.0f, 4.0f, 0.008f, true, drv::kPidentErrQFit},
      {"no d current", 0.0f, 4.0f, 0.008f, false, drv::kPidentErrImplausible},
      {"no d-axis inductance", 2.0f, 4.0f, 0.0f, false, drv::kPidentErrImplausible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    axis->pimot.d_axis_ind = c.d_axis_ind;
    axis->pident.iteration = 0;
    axis->pident.method_mask = 0x201;
    for (const uint32_t next : {36u, 36u, 101u}) {
      axis->pident.error_bits = 0;
      pass(c.ad, c.aq, c.bad);
      EXPECT_EQ(axis->pident.error_bits, c.error);
      EXPECT_EQ(axis->pident.step, next);
      EXPECT_EQ(held().uk + held().yk, 0);
    }
    EXPECT_EQ(axis->pident.method_mask, 0x201u);
    EXPECT_EQ(axis->motor.active.stator_ind, 0.001f);  // unchanged
  }
}

// The mutual inductance of an induction motor: a sine d current at a low
// frequency, the measured phase's current and voltage recorded in 1000
// samples, and the inductance of their reactance. The recordings are
// synthesised from the motor's equivalent circuit at standstill (stator
// Rs + j w Ls in series with j w Lm parallel to Rr + j w Lr).
class PimotLm : public PimotModel {
 protected:
  void SetUp() override {
    PimotModel::SetUp();
    drv::MotorData& m = axis->motor.active;
    m.kind = drv::kMotorKindInduction;
    m.stator_res = 2.0f;
    m.rotor_res = 1.5f;
    m.stator_ind = m.rotor_ind = 0.01f;
    m.mutual_ind = 0.2f;
    axis->ctrl.max_current = 20.0f;
    axis->pimot.given = 0;
    axis->pimot.inverter_amp = 0.25f;
    axis->pimot.inverter_exp = 0.5f;
    axis->pident.step = 26;
    axis->pident.method_mask = 0xC1;
    axis->pident.iteration = 0;
  }
  bool failed() const { return (axis->pimot.status & drv::kPimotMethodFailed) != 0; }
  // Initialises (bit 0x40, or 0x80 with `reduced`), records the phase
  // current 2 A x sin(w t) + 0.3 A and the voltage of the circuit
  // (rs, rr, ls = lr, lm) at the excitation frequency, scaled by `scale`
  // (0: none; `bad` puts a NaN into the current), and evaluates.
  void pass(bool reduced, double rs, double rr, double ls, double lm, double scale = 1.0, bool bad = false) {
    ASSERT_TRUE(run([&] {
      reduced ? drv::pimot_im_lmu_init() : drv::pimot_im_lm_init();
      drv::PimotWork& wk = drv::pimot_work;
      drv::PimotMatrices& m = wk.mat;
      const double w = 2.0 * 3.14159265358979 * wk.freq;
      const double dt = static_cast<double>(drv::tc_cycle_time) * 0.5 * wk.mult_ta;
      // Z = rs + j w ls + (j w lm (rr + j w ls)) / (rr + j w (lm + ls)).
      const double nr = -w * lm * w * ls, ni = w * lm * rr, dr = rr, di = w * (lm + ls);
      const double den = dr * dr + di * di;
      const double zr = rs + (nr * dr + ni * di) / den, zi = w * ls + (ni * dr - nr * di) / den;
      const double amp = std::hypot(zr, zi), arg = std::atan2(zi, zr);
      for (int32_t k = 0; k < m.uk.cols; ++k) {
        const double a = w * dt * k;
        m.yk.row[0][k] = static_cast<float>(scale * (2.0 * std::sin(a) + 0.3));
        m.uk.row[0][k] = static_cast<float>(2.0 * amp * std::sin(a + arg) - 0.1);
      }
      if (bad) m.yk.row[0][11] = std::numeric_limits<float>::quiet_NaN();
      axis->pident.step = reduced ? 31 : 28;
      reduced ? drv::pimot_im_lmu_check() : drv::pimot_im_lm_check();
    }));
  }
};

TEST_F(PimotLm, TheExcitationFrequency) {
  // Expected frequencies from the formula, computed outside the code.
  struct Case {
    const char* what;
    float rr, ls, lm;
    float freq;  // Hz
    int32_t mult_ta;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"0.3446 Hz truncated", 1.5f, 0.01f, 0.2f, 0.34f, 35},
      {"101 Hz limited", 20.0f, 0.005f, 0.01f, 5.0f, 2},
      {"0.023 Hz below the least", 0.1f, 0.01f, 0.2f, 0.1f, 120},
      {"no leakage: no number", 1.5f, 0.0f, 0.2f, 0.1f, 120},
      {"Lm without a number", 1.5f, 0.01f, nan, 0.1f, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drv::MotorData& m = axis->motor.active;
    m.rotor_res = c.rr;
    m.stator_ind = c.ls;
    m.mutual_ind = c.lm;
    drv::pimot_lm_frequency();
    EXPECT_FLOAT_EQ(drv::pimot_work.freq, c.freq);
    EXPECT_EQ(drv::pimot_work.mult_ta, c.mult_ta);
  }
}

TEST_F(PimotLm, TheInitialisations) {
  struct Case {
    const char* what;
    bool reduced;
    uint32_t given;
    float share;    // ParID 972 before
    float current;  // A, the sine's amplitude
    uint32_t step;
  };
  const Case cases[] = {
      {"at the magnetising current", false, 0, 0.0f, 2.0f, 27},
      {"972 not given: 50 %", true, 0, 80.0f, 1.0f, 30},
      {"972 given", true, drv::kTpReducedCurrent, 30.0f, 0.6f, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    axis->pimot.given = c.given;
    axis->pimot.reduced_current = c.share;
    axis->pimot.phase = 2;
    Held h{};
    ASSERT_TRUE(run([&] {
      c.reduced ? drv::pimot_im_lmu_init() : drv::pimot_im_lm_init();
      h = held();
      drv::pimot_free_matrices();
    }));
    const drv::PimotWork& w = drv::pimot_work;
    EXPECT_EQ(h.uk, 1000);
    EXPECT_EQ(h.yk, 1000);
    EXPECT_EQ(w.i_ident, c.current);
    EXPECT_FLOAT_EQ(w.freq, 0.34f);
    EXPECT_EQ(w.rho, 1.0471976f);
    EXPECT_EQ(w.current, reinterpret_cast<const float*>(drv::parid_var_ptr(210)));
    EXPECT_EQ(w.voltage, reinterpret_cast<const float*>(drv::parid_var_ptr(1296)));
    EXPECT_EQ(drv::parid_row_f32(1298), 0.25f);
    EXPECT_EQ(drv::parid_row_f32(1299), 0.5f);
    EXPECT_EQ(w.sub_step[0], 21u);
    EXPECT_EQ(axis->pident.step, c.step);
    EXPECT_FALSE(failed());
  }
  // A current without a number or above the drive's peak current is not
  // applied.
  for (const float im : {std::numeric_limits<float>::quiet_NaN(), 0.0f, 25.0f}) {
    SCOPED_TRACE(im);
    axis->ctrl.magnetizing_current = im;
    axis->pident.error_bits = 0;
    Held h{};
    ASSERT_TRUE(run([&] {
      drv::pimot_im_lm_init();
      h = held();
    }));
    EXPECT_EQ(axis->pident.error_bits, drv::kPidentErrSineFit);
    EXPECT_EQ(axis->pident.step, 101u);
    EXPECT_TRUE(failed());
    EXPECT_EQ(h.uk + h.yk, 0);
  }
}

TEST_F(PimotLm, TheSineCurrentIsSetUpThenRecorded) {
  drv::PimotWork& w = drv::pimot_work;
  w.tau = 2;
  axis->pimot.phase = 1;
  ASSERT_TRUE(run([] { drv::pimot_im_lm_init(); }));
  ASSERT_EQ(w.mult_ta, 35);
  // The settling time, then the generator's sine as the d current of the
  // test current mode.
  ASSERT_NO_FATAL_FAILURE(settle_until(22));
  drv::pi_motor_getdat();
  EXPECT_EQ(w.sub_step[0], 1u);
  EXPECT_EQ(drv::parid_row_u8(811), 1u);
  EXPECT_FLOAT_EQ(drv::parid_row_f32(812), 2.0f * 1.1547005f);
  EXPECT_EQ(drv::parid_row_f32(813), 0.0f);
  EXPECT_FLOAT_EQ(drv::parid_row_f32(814), 0.34f);
  EXPECT_EQ(drv::parid_row_u8(328), 5u);
  // Running: the d current follows the generator at the phase's angle plus
  // pi/2; after the settling time the recording.
  once_running(22);
  EXPECT_EQ(drv::parid_row_u16(725), 815u);
  EXPECT_FLOAT_EQ(drv::parid_row_f32(9), -1.0471976f + 1.5707963f);
  ASSERT_NO_FATAL_FAILURE(settle_until(22));
  drv::pi_motor_getdat();
  ASSERT_EQ(w.sub_step[0], 4u);
  // A sample every 35 hook calls, 1000 of them, then the end.
  EXPECT_EQ(record(), 35 * 1000);
  EXPECT_EQ(w.sub_step[0], 28u);
  // The step machine stops the generator and goes on with the evaluation.
  axis->pident.step = 27;
  axis->pimot.status = drv::kPimotActive;
  axis->background_hook = &drv::drv_empty_fct;
  drv::pi_motor_cycle(nullptr);
  EXPECT_EQ(axis->pident.step, 28u);
  EXPECT_EQ(drv::parid_row_u8(811), 0u);
  ASSERT_TRUE(run([] { drv::pimot_free_matrices(); }));
}

TEST_F(PimotLm, ThreeResultsGiveTheMutualInductanceTheirMean) {
  // The motor data are the circuit's, so each pass recovers its Lm (and the
  // frequency stays): where the branch's reactance has two inductances, the
  // true one is the larger (0.1 Hz) or the smaller (0.34 Hz, 5 Hz).
  struct Case {
    const char* what;
    double rr, ls, lm;  // of the circuit and the motor data (Lr = Ls)
    float freq;         // Hz
  };
  const Case cases[] = {
      {"0.34 Hz", 1.5, 0.01, 0.2, 0.34f},
      {"5 Hz", 20.0, 0.005, 0.01, 5.0f},
      {"0.1 Hz", 0.1, 0.01, 0.2, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drv::MotorData& m = axis->motor.active;
    m.rotor_res = static_cast<float>(c.rr);
    m.stator_ind = m.rotor_ind = static_cast<float>(c.ls);
    m.mutual_ind = static_cast<float>(c.lm);
    axis->pident.step = 26;
    axis->pident.method_mask = 0xC1;
    for (const uint32_t next : {26u, 26u, 28u}) {
      pass(false, 2.0, c.rr, c.ls, c.lm);
      EXPECT_FALSE(failed()) << axis->pident.error_bits;
      EXPECT_EQ(axis->pident.step, next);
      EXPECT_FLOAT_EQ(drv::pimot_work.freq, c.freq);
      EXPECT_NEAR(m.mutual_ind, c.lm, 1e-4 * c.lm);
      EXPECT_EQ(held().uk + held().yk, 0);
    }
    EXPECT_EQ(axis->pident.method_mask, 0x81u);
    EXPECT_EQ(axis->pident.iteration, 0u);
  }
  // At the reduced current the circuit has 0.17 H: ParID 971 is 85 % of Lm.
  drv::MotorData& m = axis->motor.active;
  m.rotor_res = 1.5f;
  m.stator_ind = m.rotor_ind = 0.01f;
  m.mutual_ind = 0.2f;
  axis->pident.step = 29;
  for (const uint32_t next : {29u, 29u, 31u}) {
    pass(true, 2.0, 1.5, 0.01, 0.17);
    EXPECT_FALSE(failed()) << axis->pident.error_bits;
    EXPECT_EQ(axis->pident.step, next);
    EXPECT_NEAR(axis->pimot.mutual_ind_reduced, 85.0f, 0.01f);
  }
  EXPECT_EQ(axis->pident.method_mask, 0x1u);
  EXPECT_EQ(axis->motor.active.mutual_ind, 0.2f);
}

TEST_F(PimotLm, AFailedResultIsRetriedTwiceThenTheRunEnds) {
  struct Case {
    const char* what;
    bool reduced;
    double lm, scale;  // of the circuit and of the current
    bool bad;
    float motor_lm;  // H, Lm of the motor data
    uint32_t error;
  };
  const Case cases[] = {
      {"no current", false, 0.2, 0.0, false, 0.2f, drv::kPidentErrSineFit},
      {"a sample without a number", false, 0.2, 1.0, true, 0.2f, drv::kPidentErrSineFit},
      {"no reactance", false, 0.0, 1.0, false, 0.2f, drv::kPidentErrInductance},
      {"reduced: no current", true, 0.2, 0.0, false, 0.2f, drv::kPidentErrSineFit},
      {"reduced: no reactance", true, 0.0, 1.0, false, 0.2f, drv::kPidentErrInductance},
      {"reduced: no Lm to relate to", true, 0.2, 1.0, false, 0.0f, drv::kPidentErrInductance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    axis->motor.active.mutual_ind = c.motor_lm;
    axis->pimot.mutual_ind_reduced = 0.0f;
    axis->pident.iteration = 0;
    axis->pident.method_mask = 0xC1;
    const uint32_t init = c.reduced ? 29u : 26u;
    for (const uint32_t next : {init, init, 101u}) {
      axis->pident.error_bits = 0;
      // No reactance: a resistive circuit (no inductance at all).
      pass(c.reduced, 2.0, 1.5, c.lm == 0.0 ? 0.0 : 0.01, c.lm, c.scale, c.bad);
      EXPECT_EQ(axis->pident.error_bits, c.error);
      EXPECT_EQ(axis->pident.step, next);
      EXPECT_EQ(held().uk + held().yk, 0);
    }
    EXPECT_EQ(axis->pident.method_mask, 0xC1u);
    EXPECT_EQ(axis->motor.active.mutual_ind, c.motor_lm);
    EXPECT_EQ(axis->pimot.mutual_ind_reduced, 0.0f);
  }
}

}  // namespace
