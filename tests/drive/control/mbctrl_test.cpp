// The model-based feed forward and feedback: the model's parameters and
// their refusals, the closed forms of the feed forward (the rigid torque of
// a constant acceleration whatever the stiffness, the elastic lead of the
// set position, a continuation without a jump after a stop), the delays of
// the cascade cycle-time modes; the observer set-up in the background, a
// second start refused with 6065, a failed design reported with 6067 and
// status bit 0x200, and the speed controller's gain by controller state.
#include "drive/control/mbctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kStiffMax = 5000000.0f;

struct Model {
  float j1, j2, stiff, damp;
  float visc1 = 0.0f, visc2 = 0.0f;
};

// A drive in vector control with torque feed forward (controller mode 33).
class MbFf : public drvtest::EncoderDrive {
 protected:
  drv::ModelBasedControl& mb() { return axis->mbctrl; }
  drv::PctrlFfRecord& f() { return axis->pctrl_ff; }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(id::ctrl_mode, Bytes{33}), 0);
  }
  void model(const Model& m) {
    ASSERT_EQ(err(id::mb_inertia1, f32le(m.j1)), 0);
    ASSERT_EQ(err(id::mb_inertia2, f32le(m.j2)), 0);
    ASSERT_EQ(err(id::mb_stiffness_coupling, f32le(m.stiff)), 0);
    ASSERT_EQ(err(id::mb_damping_coupling, f32le(m.damp)), 0);
    ASSERT_EQ(err(id::mb_viscous_friction1, f32le(m.visc1)), 0);
    ASSERT_EQ(err(id::mb_viscous_friction2, f32le(m.visc2)), 0);
    ASSERT_EQ(err(id::ff_mode, u16le(drv::kFfModeModelBased)), 0);
    ASSERT_EQ(axis->pctrl.ff_speed, &drv::lreg_ffctrl_mbctrl);
    drv::mbctrl_init_after_stop(0.0f);
  }
  float rpu() { return axis->enc.speed_enc->revs_per_unit; }
  float tc() { return drv::tc_cycle_time; }
  struct Out {
    float torque;  // Nm
    float v_ff;    // units/s
    double p1;     // the loop's set position against the incoming one, units
  };
  // One cycle with set speed v at the set position p (units).
  Out step(float v, double p) {
    const auto whole = static_cast<int32_t>(std::floor(p));
    drv::PosPair p1{whole, static_cast<float>(p - whole)};
    drv::PosPair p2{};
    float v_ff = v;
    axis->pctrl.ff_speed(&v_ff, &p2, &p1);
    axis->pctrl.ff_torque(v);
    return {f().torque_ff, v_ff, static_cast<double>(p1.integer) + p1.fraction - p};
  }
  // A constant acceleration a (units/s²) from rest over n cycles.
  Out ramp(float a, int n) {
    Out o{};
    double p = 0.0;
    for (int k = 1; k <= n; ++k) {
      const float v = a * tc() * static_cast<float>(k);
      p += v * tc();
      o = step(v, p);
    }
    return o;
  }
};

TEST_F(MbFf, TheModeNeedsStiffnessAndBothInertiasInThatOrder) {
  struct Case {
    float stiff, j1, j2;
    uint16_t missing;
  };
  for (const Case c : {Case{0.0f, 0.0f, 0.0f, id::mb_stiffness_coupling}, Case{100.0f, 0.0f, 0.0f, id::mb_inertia1},
                       Case{100.0f, 0.01f, 0.0f, id::mb_inertia2}}) {
    SCOPED_TRACE(c.missing);
    mb().stiff = c.stiff;
    mb().j1 = c.j1;
    mb().j2 = c.j2;
    const Answer a = cwrite(id::ff_mode, u16le(drv::kFfModeModelBased));
    EXPECT_EQ(a.error(), drv::kErrNeededTooLow);
    EXPECT_EQ(a.info(), c.missing);
    EXPECT_NE(axis->pctrl.ff_speed, &drv::lreg_ffctrl_mbctrl);
  }
}

// The torque of a constant acceleration is the rigid body's, whatever the
// coupling: 2π (J1 + J2) a, plus the viscous frictions of the speed one
// cycle back and their share through the coupling.
TEST_F(MbFf, AConstantAccelerationNeedsTheRigidTorqueWhateverTheStiffness) {
  for (const Model m : {Model{0.01f, 0.02f, 100.0f, 0.0f}, Model{0.01f, 0.02f, 5000.0f, 1.0f},
                        Model{0.002f, 0.05f, kStiffMax, 0.0f}, Model{0.01f, 0.02f, 2000.0f, 0.5f, 0.3f, 0.6f}}) {
    SCOPED_TRACE(m.stiff);
    ASSERT_NO_FATAL_FAILURE(model(m));
    const float a = 2000.0f;
    const int n = 40;
    const Out o = ramp(a, n);
    const double g = m.visc1 / kTwoPi, b = m.visc2 / kTwoPi;
    const double v = a * tc() * n;
    const double speed = 0.5 * (v - a * tc()) + 0.25 * (v - 2 * a * tc() + v);  // the smoothed speed
    const double expected = kTwoPi * rpu() *
                            ((g + b) * (speed - a * tc()) + a * (m.j1 + m.j2 + m.damp / m.stiff * (g + b) + g * b / m.stiff));
    EXPECT_NEAR(o.torque, expected, 1e-3 * std::fabs(expected));
  }
}

// The set position leads by the coupling's deflection J2 a / c; with the
// largest stiffness only the model's rigid shift is left, which no longer
// depends on the stiffness.
TEST_F(MbFf, TheSetPositionLeadsByTheElasticDeflection) {
  const float a = 2000.0f;
  const int n = 40;
  std::vector<double> shifts;
  for (const float c : {kStiffMax, 0.5f * kStiffMax, 200.0f, 50.0f}) {
    ASSERT_NO_FATAL_FAILURE(model({0.01f, 0.02f, c, 0.0f}));
    shifts.push_back(ramp(a, n).p1);
  }
  const double rigid = shifts[0];
  EXPECT_NEAR(shifts[1], rigid, 1e-3);
  // The rigid shift: half a cycle of the last speed and one cycle of the
  // smoothed speed one cycle back.
  const double v = a * tc() * n;
  const double x1 = v - a * tc();
  EXPECT_NEAR(rigid, -0.5 * x1 * tc() - tc() * (x1 - a * tc()), 1e-3);
  EXPECT_NEAR(shifts[2] - rigid, 0.02 * a / 200.0, 1e-3 * 0.02 * a / 200.0 + 1e-4);
  EXPECT_NEAR(shifts[3] - rigid, 0.02 * a / 50.0, 1e-3 * 0.02 * a / 50.0 + 1e-4);
}

TEST_F(MbFf, AfterAStopTheFeedForwardContinuesWithoutAJump) {
  ASSERT_NO_FATAL_FAILURE(model({0.01f, 0.02f, 500.0f, 0.2f}));
  const float v = 300.0f;  // units/s
  // Without the stop's hand-over the first cycle at speed sees a step.
  const Out jump = step(v, 0.0);
  EXPECT_GT(std::fabs(jump.torque), 1.0f);
  drv::mbctrl_init_after_stop(v);
  double p = 0.0;
  for (int k = 0; k < 5; ++k) {
    p += v * tc();
    const Out o = step(v, p);
    EXPECT_NEAR(o.torque, 0.0f, 1e-4f) << k;
    EXPECT_NEAR(o.v_ff, v, 1e-3f * v) << k;
  }
}

TEST_F(MbFf, TheDelaysFollowTheCascadeCycleTimeMode) {
  struct Case {
    uint32_t mode;
    float d_pos, d_spd;  // s
  };
  for (const Case c : {Case{0, 2e-4f, 3e-4f}, Case{1, -1e-4f, 5e-4f}, Case{2, -1.5e-4f, 4.5e-4f}, Case{3, 2e-4f, 3e-4f}}) {
    SCOPED_TRACE(c.mode);
    drv::set_delay_ffctrl_mbctrl(c.mode);
    EXPECT_FLOAT_EQ(mb().d_pos, c.d_pos / tc());
    EXPECT_FLOAT_EQ(mb().d_spd, c.d_spd / tc());
    drv::set_delay_ffctrl_mbctrl(4);  // modes above 3 keep them
    EXPECT_FLOAT_EQ(mb().d_pos, c.d_pos / tc());
    EXPECT_FLOAT_EQ(mb().d_spd, c.d_spd / tc());
  }
}

class MbRefusal : public drvtest::RefusalTest<MbFf> {};
TEST_P(MbRefusal, LeavesTheValue) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Rows, MbRefusal,
    ::testing::Values(
        drvtest::RefusalCase{"gain_negative", id::mb_prop_amp_speed, f32le(-1.0f), drv::kErrOutsideRange},
        drvtest::RefusalCase{"gain_nan", id::mb_prop_amp_speed, f32le(std::nanf("")), drv::kErrInvalidFloat},
        drvtest::RefusalCase{"inertia1_zero", id::mb_inertia1, f32le(0.0f), drv::kErrBelowMinFl},
        drvtest::RefusalCase{"inertia2_too_high", id::mb_inertia2, f32le(1001.0f), drv::kErrAboveMaxFl},
        drvtest::RefusalCase{"stiffness_inf", id::mb_stiffness_coupling, f32le(INFINITY), drv::kErrInvalidFloat},
        drvtest::RefusalCase{"stiffness_too_high", id::mb_stiffness_coupling, f32le(6e6f), drv::kErrAboveMaxFl},
        drvtest::RefusalCase{"damping_negative", id::mb_damping_coupling, f32le(-0.1f), drv::kErrBelowMinFl},
        drvtest::RefusalCase{"viscous_too_high", id::mb_viscous_friction2, f32le(1e4f), drv::kErrAboveMaxFl},
        drvtest::RefusalCase{"mix_above_one", id::mb_mixing_ratio_speed, f32le(1.5f), drv::kErrAboveMaxFl},
        drvtest::RefusalCase{"p1629_below", id::mb_internal_1629, f32le(-2.5f), drv::kErrBelowMinFl},
        drvtest::RefusalCase{"feedback_1", id::mb_feedback_mode, u16le(1), drv::kErrOutsideRange},
        drvtest::RefusalCase{"feedback_2", id::mb_feedback_mode, u16le(2), drv::kErrOutsideRange},
        drvtest::RefusalCase{"feedback_4", id::mb_feedback_mode, u16le(4), drv::kErrAboveMaxU},
        drvtest::RefusalCase{"feedback_without_model", id::mb_feedback_mode, u16le(3), drv::kErrNeededTooLow}),
    drvtest::refusal_name);

// ---- feedback ----

class MbFeedback : public drvtest::BackgroundCalc {
 protected:
  drv::ModelBasedControl& mb() { return axis->mbctrl; }
  uint16_t err(uint16_t parid, const Bytes& data) { return cwrite(parid, data).error(); }
  uint32_t general_bits() { return drv::parid_row_u32(id::status_general_bits); }
  void model() {
    ASSERT_EQ(err(id::mb_inertia1, f32le(0.001f)), 0);
    ASSERT_EQ(err(id::mb_inertia2, f32le(0.003f)), 0);
    ASSERT_EQ(err(id::mb_stiffness_coupling, f32le(2000.0f)), 0);
    ASSERT_EQ(err(id::mb_damping_coupling, f32le(0.2f)), 0);
    ASSERT_EQ(err(id::mb_viscous_friction1, f32le(0.01f)), 0);
    ASSERT_EQ(err(id::mb_viscous_friction2, f32le(0.02f)), 0);
    ASSERT_EQ(err(id::mb_mixing_ratio_speed, f32le(0.5f)), 0);
    ASSERT_EQ(err(id::mb_prop_amp_speed, f32le(0.7f)), 0);
  }
  bool set_up_ended() { return (general_bits() & drv::kGeneralBitMbInit) == 0; }
  void run_set_up() {
    ASSERT_TRUE(vc->run_until([this] { return set_up_ended(); }, 60000000));
    drv::glax = axis;
  }
};

TEST_F(MbFeedback, TheSetUpReachesItsObserverAndRefusesASecondStart) {
  ASSERT_NO_FATAL_FAILURE(model());
  ASSERT_EQ(err(id::mb_feedback_mode, u16le(3)), 0);
  EXPECT_NE(general_bits() & drv::kGeneralBitMbInit, 0u);
  EXPECT_EQ(err(id::mb_feedback_mode, u16le(3)), drv::kErrInitActive);
  ASSERT_NO_FATAL_FAILURE(run_set_up());
  EXPECT_EQ(mb().fb_on, 1u);
  EXPECT_EQ(mb().fb_hook, &drv::mbctrl_fb_cyc);
  EXPECT_EQ(mb().obs.result, drv::kObsDesignDone);
  EXPECT_EQ(general_bits() & drv::kGeneralBitMbFailed, 0u);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  // The observer tracks a constant measured speed without a correction that
  // grows: its output settles.
  axis->ctrl.state = drv::kCtrlStateOff;
  axis->sctrl.raw_speed = 10.0f;
  float last = 0.0f;
  for (int k = 0; k < 20000; ++k) {
    drv::mbctrl_fb_cyc();
    last = mb().n_corr;
  }
  EXPECT_TRUE(std::isfinite(last));
  drv::mbctrl_fb_cyc();
  EXPECT_NEAR(mb().n_corr, last, 1e-3f);
  const std::vector<uint16_t> errors = take_errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), drv::kErrDynsysDesign), 0);
}

TEST_F(MbFeedback, AFailedDesignGives6067AndStatusBit0x200) {
  ASSERT_NO_FATAL_FAILURE(model());
  arm(1);  // the design's matrices cannot be had
  ASSERT_EQ(err(id::mb_feedback_mode, u16le(3)), 0);
  ASSERT_NO_FATAL_FAILURE(run_set_up());
  arm();
  EXPECT_EQ(mb().fb_on, 0u);
  EXPECT_EQ(mb().obs.result, drv::kObsDesignFailed);
  EXPECT_NE(general_bits() & drv::kGeneralBitMbFailed, 0u);
  const std::vector<uint16_t> errors = take_errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), drv::kErrDynsysDesign), 1);
  // The bit stays until the next write of ParID 1630.
  ASSERT_EQ(err(id::mb_feedback_mode, u16le(0)), 0);
  EXPECT_EQ(general_bits() & drv::kGeneralBitMbFailed, 0u);
}

TEST_F(MbFeedback, TheSpeedControllerRunsOnTheModelGainOnlyInState16) {
  ASSERT_NO_FATAL_FAILURE(model());
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(0.3f)), 0);
  ASSERT_EQ(err(id::mb_feedback_mode, u16le(3)), 0);
  ASSERT_NO_FATAL_FAILURE(run_set_up());
  drv::SpeedCtrlData& s = axis->sctrl;
  EXPECT_FLOAT_EQ(s.kp_eff, 0.3f);
  axis->ctrl.state = drv::kCtrlStateRunning;
  drv::mbctrl_fb_cyc();
  EXPECT_FLOAT_EQ(s.kp_eff, 0.7f);
  EXPECT_FLOAT_EQ(s.inv_kp_eff, 1.0f / 0.7f);
  EXPECT_EQ(mb().isq_src, &axis->ireg.isq);
  // A new model gain applies at once while it runs.
  ASSERT_EQ(err(id::mb_prop_amp_speed, f32le(0.8f)), 0);
  EXPECT_FLOAT_EQ(s.kp_eff, 0.8f);
  axis->ctrl.state = drv::kCtrlStateOff;
  drv::mbctrl_fb_cyc();
  EXPECT_FLOAT_EQ(s.kp_eff, 0.3f);
  EXPECT_FLOAT_EQ(s.inv_kp_eff, 1.0f / 0.3f);
  EXPECT_NE(mb().isq_src, &axis->ireg.isq);
}

}  // namespace
