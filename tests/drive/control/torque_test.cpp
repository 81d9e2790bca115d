// The torque path of a started drive in complete simulation: the torque
// characteristic of the synchronous motor with its knee, the torque hook,
// the torque limiter's q-current limits with speed, overrides, sources and
// refusals, and the responses and checks of the set-current filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/control/ireg.h"
#include "drive/control/isq_filter.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kSqrt2 = 1.4142135f;

// The simulated motor of a started drive (synchronous, kT 1 Nm/A rms, stall
// 5 Nm at 5 A, peak 15 Nm at 18 A) on a 20 A power stage.
class Torque : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::TorqueCurrentTransform& tt() { return axis->tctrans; }
  drv::TorqueLimiter& tl() { return axis->tlim; }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
  }
  void motor(uint16_t parid, float value) {
    ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
    drv::ctrl_motor_init();
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  float kt() { return c().torque_const; }
  void drain_fifo() {
    drv::ErrorFifo& f = axis->msgs.error_fifo;
    f.read_index = f.write_index;
  }
};

// ---- torque and current ----

// Mode 0: the knee lies where the line of kT meets the saturation line
// through the stall and the peak point, so the two transformations are
// inverses on both sides of it; a torque exactly at the knee is linear.
TEST_F(Torque, IntersectionKneeIsInvertibleAndReachesThePeakPoint) {
  ASSERT_EQ(tt().mode, drv::kTctransIntersection);
  EXPECT_NEAR(tt().knee_current, 5.0f * kSqrt2, 1e-4f);
  EXPECT_NEAR(tt().knee_torque, 5.0f, 1e-4f);
  EXPECT_FLOAT_EQ(drv::tctrans_isq(tt().knee_torque), tt().knee_torque * c().inv_torque_const);
  for (const float t : {-15.0f, -7.5f, -5.0f, -1.0f, 0.0f, 2.5f, 5.0f, 5.01f, 11.0f, 15.0f})
    EXPECT_NEAR(drv::tctrans_trq(drv::tctrans_isq(t)), t, 1e-4f) << t;
  // Above the knee the slope is the saturation slope: the peak torque takes
  // the peak current.
  EXPECT_NEAR(drv::tctrans_isq(15.0f), 18.0f * kSqrt2, 1e-3f);
  EXPECT_NEAR(drv::tctrans_isq(-15.0f), -18.0f * kSqrt2, 1e-3f);
  EXPECT_NEAR(drv::tctrans_trq(5.0f), 5.0f * kt(), 1e-5f);  // below the knee
}

TEST_F(Torque, PeakTorqueAtStallTorqueGivesOneStraightLine) {
  motor(id::motor_peak_torque, 5.0f);
  EXPECT_FLOAT_EQ(tt().sat_slope_trq, kt());
  EXPECT_FLOAT_EQ(tt().knee_current, 18.0f);  // the peak current as stored
  for (const float i : {-40.0f, -18.0f, 3.0f, 18.0f, 40.0f}) EXPECT_NEAR(drv::tctrans_trq(i), i * kt(), 1e-4f) << i;
}

// Mode 1 puts the knee on the stall point, which need not lie on the line.
TEST_F(Torque, StallPointKneeJumpsWhereTheStallPointIsOffTheLine) {
  motor(id::motor_stall_torque, 6.0f);
  ASSERT_EQ(err(id::tctrans_mode, u16le(1)), 0);
  const float ik = 5.0f * kSqrt2;
  EXPECT_FLOAT_EQ(tt().knee_current, ik);
  EXPECT_FLOAT_EQ(tt().knee_torque, 6.0f);
  EXPECT_NEAR(drv::tctrans_trq(ik), ik * kt(), 1e-5f);
  EXPECT_NEAR(drv::tctrans_trq(ik + 1e-3f), 6.0f, 1e-2f);
}

class TorqueRefusal : public drvtest::RefusalTest<Torque> {};
TEST_P(TorqueRefusal, LeavesTheValue) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Rows, TorqueRefusal,
    ::testing::Values(drvtest::RefusalCase{"mode_above_2", id::tctrans_mode, u16le(3), drv::kErrOutsideRange},
                      drvtest::RefusalCase{"temperature_source_not_a_temperature", id::tctrans_parid_stator_res_temp,
                                           u16le(id::motor_torque), drv::kErrOutsideRange},
                      drvtest::RefusalCase{"override_above_200", id::tlim_override_t1_pos, Bytes{201},
                                           drv::kErrAboveMaxU},
                      drvtest::RefusalCase{"negative_torque", id::tlim_max_acc_torque_pos_dir, f32le(-1.0f),
                                           drv::kErrBelowMinFl},
                      drvtest::RefusalCase{"torque_above_peak", id::tlim_max_dec_torque_neg_dir, f32le(15.5f),
                                           drv::kErrTorqueAbovePeak},
                      drvtest::RefusalCase{"torque_not_a_number", id::tlim_max_acc_torque_neg_dir,
                                           f32le(std::nanf("")), drv::kErrInvalidFloat},
                      drvtest::RefusalCase{"limiter_mode_above_2", id::tlim_mode, u16le(3), drv::kErrAboveMaxU},
                      drvtest::RefusalCase{"limit_source_not_r4", id::tlim_parid_lim_t1_pos, u16le(id::ctrl_state),
                                           1017}),
    drvtest::refusal_name);

TEST_F(Torque, ModeIsRefusedForAnInductionMotorAndWhileOn) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  EXPECT_EQ(err(id::tctrans_mode, u16le(2)), drv::kErrControllerOn);
  drv::ctrl_state_off();
  ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
  EXPECT_EQ(err(id::tctrans_mode, u16le(2)), drv::kErrNotForMotorType);
  EXPECT_EQ(tt().mode, drv::kTctransIntersection);
}

// ---- the torque hook ----

TEST_F(Torque, HookShowsNoTorqueOrPowerUpToState8) {
  c().state = 8;
  c().torque = c().motor_power = c().inverter_power = 1.0f;
  drv::t_ctrl_sm();
  EXPECT_EQ(read_f32(id::motor_torque), 0.0f);
  EXPECT_EQ(read_f32(id::motor_power), 0.0f);
  EXPECT_EQ(read_f32(id::inverter_output_power), 0.0f);
  c().state = drv::kCtrlStateRunning;
  axis->ireg.isq_filt = 9.0f;  // above the knee
  drv::t_ctrl_sm();
  EXPECT_FLOAT_EQ(read_f32(id::motor_torque), drv::tctrans_trq(9.0f));
}

// Mode 2 at standstill: the rated flux is used (the estimate takes over
// only above 10 / pole pairs rev/s) and the characteristic follows it.
TEST_F(Torque, FluxEstimationKeepsTheRatedFluxAtStandstill) {
  ASSERT_EQ(err(id::tctrans_mode, u16le(2)), 0);
  EXPECT_EQ(read_u32(id::tctrans_parid_stator_res_temp), id::motor_temp_model_temp);
  EXPECT_FLOAT_EQ(tt().blend_speed, 10.0f / 3.0f);
  EXPECT_FLOAT_EQ(tt().knee_current, c().max_current);
  c().state = drv::kCtrlStateRunning;
  axis->sctrl.act_speed = 0.0f;
  axis->ireg.isq = 4.0f;
  for (int i = 0; i < 50; ++i) drv::t_ctrl_sm();
  EXPECT_FLOAT_EQ(read_f32(id::tctrans_flux_est), c().flux);
  EXPECT_TRUE(std::isfinite(tt().isq_est));
  EXPECT_NEAR(tt().kt_factor, 1.5f * c().pole_pairs * c().flux / kt(), 1e-5f);
  // States 9 to 14 hold the observer at zero.
  c().state = 12;
  drv::t_ctrl_sm();
  EXPECT_EQ(tt().flux_est, 0.0f);
}

// ---- the torque limiter ----

struct SpeedLimitCase {
  const char* name;
  float speed;      // rev/s, with the speed controller's gain 1 A per rev/s
  float pos_torque; // the torque of the expected positive current limit
  float pos_add;    // A added to it
  float neg_torque;
  float neg_add;
};
void PrintTo(const SpeedLimitCase& s, std::ostream* os) { *os << s.name; }

class TlimSpeed : public Torque, public ::testing::WithParamInterface<SpeedLimitCase> {};

// T1 = 3 Nm both ways, T2 = 6 Nm both ways: at standstill the acceleration
// limits; braking the motion lets the current grow with the speed up to the
// deceleration limit.
TEST_P(TlimSpeed, CurrentLimitsFollowTheSpeed) {
  const SpeedLimitCase& s = GetParam();
  ASSERT_EQ(err(id::tlim_max_acc_torque_pos_dir, f32le(3.0f)), 0);
  ASSERT_EQ(err(id::tlim_max_acc_torque_neg_dir, f32le(3.0f)), 0);
  ASSERT_EQ(err(id::tlim_max_dec_torque_pos_dir, f32le(6.0f)), 0);
  ASSERT_EQ(err(id::tlim_max_dec_torque_neg_dir, f32le(6.0f)), 0);
  axis->sctrl.act_speed = s.speed;
  axis->sctrl.kp_eff = 1.0f;
  drv::execute_cycfctlist();  // the limiter is in the axis' cyclic list
  EXPECT_NEAR(read_f32(id::tlim_pos_current_limit), drv::tctrans_isq(s.pos_torque) + s.pos_add, 1e-4f);
  EXPECT_NEAR(read_f32(id::tlim_neg_current_limit), drv::tctrans_isq(s.neg_torque) + s.neg_add, 1e-4f);
}
INSTANTIATE_TEST_SUITE_P(Cases, TlimSpeed,
                         ::testing::Values(SpeedLimitCase{"standstill", 0.0f, 3.0f, 0.0f, 3.0f, 0.0f},
                                           SpeedLimitCase{"forward", 1.0f, 3.0f, 0.0f, 3.0f, 1.0f},
                                           SpeedLimitCase{"backward", -2.0f, 3.0f, 2.0f, 3.0f, 0.0f},
                                           SpeedLimitCase{"fast_forward", 50.0f, 3.0f, 0.0f, 6.0f, 0.0f}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Torque, StandstillLimitsAreCappedByTheOppositeDecelerationLimit) {
  ASSERT_EQ(err(id::tlim_max_acc_torque_pos_dir, f32le(4.0f)), 0);
  ASSERT_EQ(err(id::tlim_max_dec_torque_neg_dir, f32le(2.0f)), 0);
  axis->sctrl.act_speed = 0.0f;
  drv::tlim_cycle_1();
  EXPECT_NEAR(tl().pos_limit, drv::tctrans_isq(2.0f), 1e-5f);
}

TEST_F(Torque, OverridesScaleTheLimitOfTheirQuadrant) {
  ASSERT_EQ(err(id::tlim_max_acc_torque_pos_dir, f32le(3.0f)), 0);
  ASSERT_EQ(err(id::tlim_override_t1_pos, Bytes{0}), 0);
  axis->sctrl.act_speed = 0.0f;
  drv::tlim_cycle_1();
  EXPECT_EQ(tl().pos_limit, 0.0f);  // no torque in that quadrant
  ASSERT_EQ(err(id::tlim_override_t1_pos, Bytes{200}), 0);
  EXPECT_FLOAT_EQ(tl().limits[drv::kTlimT1Pos].eff_torque, 6.0f);
  EXPECT_FLOAT_EQ(tl().limits[drv::kTlimT1Pos].isq_limit, drv::tctrans_isq(6.0f));
}

// On a 10 A stage the peak current amplitude is 14.1 A: a limit below the
// motor's peak torque whose current is above it is accepted at the peak
// current with warning 38001.
TEST_F(Torque, LimitAboveThePeakCurrentIsCappedWithAWarning) {
  power_stage(8.0f, 10.0f);
  drv::ctrl_motor_init();
  drain_fifo();
  ASSERT_EQ(err(id::tlim_max_acc_torque_pos_dir, f32le(10.0f)), 0);
  EXPECT_FLOAT_EQ(tl().limits[drv::kTlimT1Pos].isq_limit, c().max_current);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kWarnTlimAboveMax});
}

TEST_F(Torque, OverrideGroupChangesAllFourOrNone) {
  const Bytes refused{100, 50, 201, 100};
  EXPECT_EQ(err(id::tlim_override, refused), drv::kErrAboveMaxU);
  for (const drv::TorqueLimitEntry& e : tl().limits) EXPECT_EQ(e.override_pct, 100u);
  ASSERT_EQ(err(id::tlim_override, Bytes{10, 20, 30, 40}), 0);
  EXPECT_EQ(read_u32(id::tlim_override_t1_pos), 10u);
  EXPECT_EQ(read_u32(id::tlim_override_t1_neg), 20u);
  EXPECT_EQ(read_u32(id::tlim_override_t2_pos), 30u);
  EXPECT_EQ(read_u32(id::tlim_override_t2_neg), 40u);
}

// Mode 2 takes the limits from R4 sources, without override or peak check
// (the current limits of the reference generator still cap the set
// current), and shows in its status where the limited current sat.
TEST_F(Torque, SourceModeFollowsItsSourcesAndShowsTheLimitReached) {
  for (uint16_t p = id::tlim_parid_lim_t1_pos; p <= id::tlim_parid_lim_t2_neg; ++p)
    ASSERT_EQ(err(p, u16le(id::brake_test_torque)), 0);  // an R4 variable the test sets
  ASSERT_EQ(err(id::brake_test_torque, f32le(20.0f)), 0);
  ASSERT_EQ(err(id::tlim_mode, u16le(2)), 0);
  axis->sctrl.act_speed = 0.0f;
  drv::tlim_cycle_2();
  EXPECT_FLOAT_EQ(tl().pos_limit, drv::tctrans_isq(20.0f));
  tl().out_current = -tl().pos_limit;  // at -T1_NEG
  drv::tlim_cycle_2();
  EXPECT_EQ(read_u32(id::tlim_status), 0x6u);  // -T1_NEG and -T2_POS are the same current
}

TEST_F(Torque, ModeZeroFixesTheLimitsAtTheQCurrentLimit) {
  ASSERT_EQ(err(id::tlim_mode, u16le(0)), 0);
  EXPECT_FLOAT_EQ(tl().pos_limit, c().q_current_limit);
  tl().pos_limit = 1.0f;
  drv::execute_cycfctlist();
  EXPECT_FLOAT_EQ(tl().pos_limit, 1.0f);  // no cyclic function
}

// The limits reach the reference generator: the set current is clipped at
// the positive and negative q-current limit.
TEST_F(Torque, ReferenceGeneratorClipsTheQCurrentAtTheLimits) {
  ASSERT_EQ(err(id::tlim_max_acc_torque_pos_dir, f32le(2.0f)), 0);
  ASSERT_EQ(err(id::tlim_max_acc_torque_neg_dir, f32le(4.0f)), 0);
  set_u32(id::dcbus_limiter_upper_current_limit, std::bit_cast<uint32_t>(50.0f));
  set_u32(id::dcbus_limiter_lower_current_limit, std::bit_cast<uint32_t>(-50.0f));
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  c().state = drv::kCtrlStateRunning;
  axis->sctrl.act_speed = 0.0f;
  drv::tlim_cycle_1();
  for (const float set : {30.0f, -30.0f, 1.0f}) {
    axis->sctrl.output = set;
    drv::ref_gen();
    const float expected = set > 0.0f ? std::min(set, drv::tctrans_isq(2.0f)) : -drv::tctrans_isq(4.0f);
    EXPECT_FLOAT_EQ(c().isq, expected) << set;
    EXPECT_FLOAT_EQ(read_f32(id::tlim_output_current), expected);
  }
}

// ---- the closed loop ----

// A move of ten revolutions in complete simulation: the set current passes
// the limiter, the filters and the torque characteristic to the simulated
// motor and load.
class ClosedLoop : public Torque {
 protected:
  void SetUp() override {
    Torque::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters are complete
    ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
    axis->enc.pos_enc->home_valid = 1;
    ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(1e9f)), 0);
    // Gains for the motor's own load (2e-3 kg m²): the speed loop's time
    // constant 2 pi J / (kT Kp) is 3.6 ms, the position loop's 1/kv 10 ms.
    ASSERT_EQ(err(id::pctrl_prop_amp, f32le(100.0f)), 0);
    ASSERT_EQ(err(id::sctrl_prop_amp, f32le(5.0f)), 0);
    ASSERT_EQ(err(id::sctrl_int_action_time, f32le(0.015f)), 0);
  }
  // Moves ten revolutions and runs 5 s: the largest |q current set value|.
  float move() {
    EXPECT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 400 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    EXPECT_EQ(axis->pctrl.state, drv::kPctrlActive);
    target = 10 * static_cast<int32_t>(axis->enc.pos_enc->units);
    EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), u16le(0))), 0);
    float largest = 0.0f;
    for (int i = 0; i < 5000; ++i) {
      cycle();
      largest = std::max(largest, std::fabs(c().isq));
    }
    return largest;
  }
  int32_t target = 0;
};

TEST_F(ClosedLoop, MoveEndsAtItsTarget) {
  EXPECT_GT(move(), 0.0f);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  EXPECT_NEAR(static_cast<float>(axis->pctrl.act_int - target) + axis->pctrl.act_frac, 0.0f, 1.0f);
  EXPECT_TRUE(fifo_errors().empty());
}

// Limited to half the torque the acceleration needs (0.63 Nm), the q
// current reaches the limit and never leaves it.
TEST_F(ClosedLoop, LimiterClipsTheQCurrentOfTheMove) {
  const float limit = 0.3f;
  for (const uint16_t p : {id::tlim_max_acc_torque_pos_dir, id::tlim_max_acc_torque_neg_dir,
                           id::tlim_max_dec_torque_pos_dir, id::tlim_max_dec_torque_neg_dir}) {
    ASSERT_EQ(err(p, f32le(limit)), 0);
  }
  EXPECT_FLOAT_EQ(move(), drv::tctrans_isq(limit));
  EXPECT_TRUE(fifo_errors().empty());
}

// ---- the set-current filters ----

class Filters : public Torque {
 protected:
  void SetUp() override {
    Torque::SetUp();
    ASSERT_EQ(c().sctrl_cycle_time, 0.5f * drv::tc_cycle_time);
  }
  float ts() { return c().sctrl_cycle_time; }
  uint16_t coefficient(uint16_t first, unsigned stage, float value) {
    return err(static_cast<uint16_t>(first + stage), f32le(value));
  }
  uint16_t type(unsigned stage, uint16_t t) { return err(static_cast<uint16_t>(id::isq_filter1_type + stage), u16le(t)); }
  // Steady-state amplitude of the stages' response to a sine of f Hz.
  double gain_at(double f) {
    drv::isq_filter_init_all();
    double peak = 0.0;
    const int n = static_cast<int>(40.0 / (f * ts())) + 2000;
    for (int k = 0; k < n; ++k) {
      const float x = static_cast<float>(std::sin(kTwoPi * f * k * ts()));
      const float y = drv::isq_filters_run(x);
      if (k > n / 2) peak = std::max(peak, std::fabs(double{y}));
    }
    return peak;
  }
  double dc_gain() {
    drv::isq_filter_init_all();
    float y = 0.0f;
    for (int k = 0; k < 20000; ++k) y = drv::isq_filters_run(1.0f);
    return y;
  }
};

// Two equal real poles at A0: DC gain 1 and a gain near 1/2 at A0.
TEST_F(Filters, LowPassHasUnityDcGainAndHalfGainAtItsFrequency) {
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 100.0f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterLowpass), 0);
  EXPECT_NEAR(dc_gain(), 1.0, 1e-4);
  EXPECT_NEAR(gain_at(100.0), 0.5, 0.03);
  EXPECT_LT(gain_at(400.0), 0.1);
}

TEST_F(Filters, NotchRemovesItsCentreFrequencyOnly) {
  ASSERT_EQ(coefficient(id::isq_filter2_a0, 0, 200.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter2_a1, 0, 100.0f), 0);
  ASSERT_EQ(type(1, drv::kIsqFilterNotch), 0);
  EXPECT_NEAR(dc_gain(), 1.0, 1e-4);
  EXPECT_LT(gain_at(200.0), 0.01);
  EXPECT_GT(gain_at(20.0), 0.95);
}

// The pole-zero biquad with the zeros' damping a tenth of the poles': DC
// gain 1 and a notch of depth 0.1 at the common frequency.
TEST_F(Filters, BiquadNotchDepthIsTheRatioOfItsDampings) {
  ASSERT_EQ(coefficient(id::isq_filter3_a0, 0, 100.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter3_a1, 0, 0.05f), 0);
  ASSERT_EQ(coefficient(id::isq_filter3_b0, 0, 100.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter3_b1, 0, 0.5f), 0);
  ASSERT_EQ(type(2, drv::kIsqFilterBiquad), 0);
  EXPECT_NEAR(dc_gain(), 1.0, 1e-3);
  EXPECT_NEAR(gain_at(100.0), 0.1, 0.015);
}

// The older interface: a stage-1 notch from ParIDs 226/227; the type
// interface is then refused, except type 0, which changes nothing.
TEST_F(Filters, NotchOfTheOlderInterfaceLocksTheTypeInterface) {
  ASSERT_EQ(err(id::sctrl_notch_bandwidth, f32le(25.0f)), 0);
  ASSERT_EQ(err(id::sctrl_notch_freq, f32le(150.0f)), 0);
  EXPECT_LT(gain_at(150.0), 0.01);
  EXPECT_EQ(type(0, drv::kIsqFilterOff), 0);
  EXPECT_EQ(axis->isq_filters.stage[0].enabled, 1u);
  EXPECT_EQ(type(1, drv::kIsqFilterLowpass), drv::kErrFilterIfActive);
}

TEST_F(Filters, TypeInterfaceLocksTheOlderNotch) {
  ASSERT_EQ(type(2, drv::kIsqFilterOff), 0);
  EXPECT_EQ(err(id::sctrl_notch_freq, f32le(150.0f)), drv::kErrFilterIfActive);
}

// Free coefficients: H(z) = (B2 z² + B1 z + B0) / (z² + A1 z + A0); a later
// coefficient write acts only at the next type write.
TEST_F(Filters, FreeCoefficientsTakeEffectAtTheTypeWrite) {
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, -0.5f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_b2, 0, 0.5f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterFree), 0);
  drv::isq_filter_init_all();
  EXPECT_FLOAT_EQ(drv::isq_filters_run(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(1.0f), 0.75f);
  ASSERT_EQ(coefficient(id::isq_filter1_b1, 0, 1.0f), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(1.0f), 0.875f);
  ASSERT_EQ(type(0, drv::kIsqFilterFree), 0);  // B1 acts now, from rest
  EXPECT_FLOAT_EQ(drv::isq_filters_run(1.0f), 0.5f);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(1.0f), 1.75f);
}

// The overload limiter follows at once up to L = A1 Ipk, beyond it rises by
// R = (1 - A1) Ipk / A0 x Ts per sample, and falls back at once. B0 and B1
// show L and R.
TEST_F(Filters, OverloadLimiterRampsTheExcessAndDropsAtOnce) {
  const float ipk = c().max_current;
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 0.01f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, 0.5f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterOverload), 0);
  const float l = 0.5f * ipk;
  const float r = 0.5f * ipk / 0.01f * ts();
  EXPECT_FLOAT_EQ(read_f32(id::isq_filter1_b0), l);
  EXPECT_FLOAT_EQ(read_f32(id::isq_filter1_b1), r);
  drv::isq_filter_init_all();
  EXPECT_FLOAT_EQ(drv::isq_filters_run(ipk), l + r);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(ipk), l + 2.0f * r);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(0.2f * ipk), 0.2f * ipk);
  // Configured again (as after a cycle-time change): L and R in B0/B1 are
  // its own, not written values.
  EXPECT_EQ(type(0, drv::kIsqFilterOverload), 0);
  // A1 = 1: a pure clamp at Ipk.
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, 1.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_b0, 0, 0.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_b1, 0, 0.0f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterOverload), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(2.0f * ipk), ipk);
}

// The limiter's bounds come live from its own A0 / A1 by default; a bound
// that is not positive is 0.
TEST_F(Filters, LimiterBoundsFollowTheirSourcesAtOnce) {
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 3.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, 2.0f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterLimiter), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(10.0f), 3.0f);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(-10.0f), -2.0f);
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, -1.0f), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(10.0f), 0.0f);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(-1.0f), -1.0f);
}

TEST_F(Filters, SpeedDependentLimiterClosesAtItsSourceLimit) {
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 2.0f), 0);
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, 1.5f), 0);
  ASSERT_EQ(err(id::isq_filter1_parid_c0, u16le(id::brake_test_torque)), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterSpeedLimiter), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(10.0f), 3.0f);
  ASSERT_EQ(err(id::brake_test_torque, f32le(2.0f)), 0);  // |C0| = A0
  EXPECT_FLOAT_EQ(drv::isq_filters_run(10.0f), 0.0f);
}

TEST_F(Filters, TorqueAdditiveLimiterAddsAndLimitsInCurrent) {
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 1.0f), 0);   // Nm added
  ASSERT_EQ(coefficient(id::isq_filter1_a1, 0, 3.0f), 0);   // Nm limit
  ASSERT_EQ(type(0, drv::kIsqFilterTorqueAdd), 0);
  EXPECT_FLOAT_EQ(drv::isq_filters_run(0.5f), 0.5f + drv::tctrans_isq(1.0f));
  EXPECT_FLOAT_EQ(drv::isq_filters_run(20.0f), drv::tctrans_isq(3.0f));
}

struct FilterRefusal {
  const char* name;
  uint16_t type;
  uint16_t parid;  // coefficient written first
  float value;
  uint16_t error;
  uint32_t info;
};
void PrintTo(const FilterRefusal& f, std::ostream* os) { *os << f.name; }

class FilterChecks : public Filters, public ::testing::WithParamInterface<FilterRefusal> {};

// A refused configuration answers its error and leaves the stage as it was
// (here a running low-pass).
TEST_P(FilterChecks, RefusedConfigurationLeavesTheStage) {
  const FilterRefusal& f = GetParam();
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 100.0f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterLowpass), 0);
  const drv::IsqFilterStage before = axis->isq_filters.stage[0];
  if (f.parid != 0) {
    ASSERT_EQ(err(f.parid, f32le(f.value)), 0);
  }
  const drvtest::Answer a = cwrite(id::isq_filter1_type, u16le(f.type));
  EXPECT_EQ(a.error(), f.error);
  EXPECT_EQ(a.info(), f.info);
  EXPECT_EQ(axis->isq_filters.stage[0].type, before.type);
  EXPECT_EQ(axis->isq_filters.stage[0].den1, before.den1);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterChecks,
    ::testing::Values(FilterRefusal{"type_above_9", 10, 0, 0.0f, drv::kErrOutsideRange, 0},
                      FilterRefusal{"lowpass_below_10_hz", 1, id::isq_filter1_a0, 5.0f, drv::kErrNeededTooLow,
                                    id::isq_filter1_a0},
                      FilterRefusal{"lowpass_above_2500_hz", 1, id::isq_filter1_a0, 3000.0f, drv::kErrNeededTooHigh,
                                    id::isq_filter1_a0},
                      FilterRefusal{"biquad_without_pole_frequency", 9, 0, 0.0f, drv::kErrNeededTooLow,
                                    id::isq_filter1_b0},
                      FilterRefusal{"overload_ramp_time_zero", 4, id::isq_filter1_a0, 0.0f, drv::kErrNeededTooLow,
                                    id::isq_filter1_a0},
                      FilterRefusal{"torque_limit_negative", 8, id::isq_filter1_a1, -1.0f, drv::kErrNeededTooLow,
                                    id::isq_filter1_a1},
                      FilterRefusal{"multiply_add_without_sources", 6, 0, 0.0f, drv::kErrParMissing,
                                    id::isq_filter1_parid_c0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Filters, CoefficientThatIsNotAFloatIsRefused) {
  EXPECT_EQ(coefficient(id::isq_filter1_b0, 0, std::nanf("")), drv::kErrInvalidFloat);
}

// A new speed-loop cycle time designs the stage again; switching on clears
// the state.
TEST_F(Filters, CycleTimeChangeRedesignsAndSwitchOnClearsTheState) {
  ASSERT_EQ(coefficient(id::isq_filter1_a0, 0, 100.0f), 0);
  ASSERT_EQ(type(0, drv::kIsqFilterLowpass), 0);
  const float den1 = axis->isq_filters.stage[0].den1;
  drv::set_sctrl_cycle_time(0.25f * drv::tc_cycle_time);
  const float b = std::exp(-static_cast<float>(kTwoPi) * 100.0f * 0.25f * drv::tc_cycle_time);
  EXPECT_NE(axis->isq_filters.stage[0].den1, den1);
  EXPECT_FLOAT_EQ(axis->isq_filters.stage[0].den1, -2.0f * b);
  drv::isq_filters_run(5.0f);
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  EXPECT_EQ(axis->isq_filters.stage[0].y1, 0.0f);
  EXPECT_EQ(axis->isq_filters.stage[0].x1, 0.0f);
}

}  // namespace
