// Flux control and field weakening of a started drive in complete
// simulation: the induction motor's build-up, magnetising-current model and
// slip, the synchronous motor's field-weakening laws with their EMF factor
// and limits, and the flux mode and parameter checks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/control/ireg.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

// Fixture whose accessors return references into the live axis record. The tests set controller
// state, currents and speed by hand, call one flux function and read the result back, so whatever
// a test leaves unset keeps its value from the set-up.
class Flux : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::FluxCtrlData& f() { return axis->flux; }
  drv::CurrentCtrlData& ir() { return axis->ireg; }
  void SetUp() override {
    EncoderDrive::SetUp();
    // A fatal failure inside a helper leaves only that helper; the wrapper makes the caller stop
    // as well, so no test goes on with a half-configured motor.
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
  }
  // An induction motor with tau_r = 0.105 s and a magnetising current of
  // 3 A rms.
  void induction_motor() {
    ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
    ASSERT_NO_FATAL_FAILURE(confirm_motor_data());
    // tau_r follows from (0.005 H + 0.1 H) / 1.0 ohm = 0.105 s. The magnetising current is written
    // as an rms value; the flux controller works with its amplitude, 3 x sqrt(2) = 4.24 A.
    for (const auto& [parid, value] : {std::pair{id::motor_stator_ind, 0.005f}, std::pair{id::motor_rotor_ind, 0.005f},
                                       std::pair{id::motor_mutual_ind, 0.1f}, std::pair{id::motor_rotor_res, 1.0f},
                                       std::pair{id::motor_magnetizing_current, 3.0f}})
      ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
    drv::ctrl_motor_init();
  }
  // The answer carries the raw bits of the float, so they are reinterpreted; a numeric conversion
  // would give a wrong value.
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
};

// ---- induction motor ----

// The build-up starts at 0.2 x I0 and ramps by 0.5 x upper x Rr x ts / Ls
// per flux step (ts the speed-loop cycle time); it ends at 99 % of the upper
// limit with the flux built.
TEST_F(Flux, InductionMotorBuildsItsFluxFromTheLowerLimitTo99Percent) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  // With i0 = 0 the limits below would all be 0 and their comparisons would pass without proving
  // anything.
  ASSERT_GT(f().i0, 0.0f);
  EXPECT_FLOAT_EQ(f().lower, 0.2f * f().i0);
  EXPECT_FLOAT_EQ(f().upper, f().i0);
  drv::freg_init_state();
  EXPECT_EQ(f().state, drv::kFluxStateBuildUp);
  EXPECT_FLOAT_EQ(f().set_imr, 0.2f * f().i0);
  c().state = drv::kCtrlStateFluxBuildUp;
  const float step = 0.5f * f().upper * f().rr * c().sctrl_cycle_time / f().ls;
  const float before = f().set_imr;
  drv::get_flux_im();
  EXPECT_NEAR(f().set_imr - before, step, 1e-6f * f().i0);
  // The step checked above is already the first call, so the count starts at 1. The upper bound on
  // the loop turns a ramp that never ends into a failed test instead of a hang.
  int calls = 1;
  while (drv::wait_flux_ok() != 0 && calls < 1000000) {
    drv::get_flux_im();
    ++calls;
  }
  EXPECT_EQ(f().state, drv::kFluxStateBuilt);
  EXPECT_GE(f().set_imr, 0.99f * f().upper);
  // One step earlier the set value was still below 99 %, so the build-up ended on the first step
  // that reached it.
  EXPECT_LT(f().set_imr - step, 0.99f * f().upper);
  // From 0.2 to 0.99 of the upper limit is 0.79, at 0.5 x Rr x ts / Ls per step: 1.58 x Ls / Rr in
  // time, about 0.166 s for 0.105 s. The small subtraction keeps rounding from adding a call when
  // the quotient is almost whole.
  EXPECT_EQ(calls, static_cast<int>(std::ceil((0.99f * f().upper - before) / step - 1e-3f)));
}

// The model follows the d current with the first order of tau_r = Lr/Rr,
// and the slip frequency is isq / (tau_r x imr).
TEST_F(Flux, MagnetisingCurrentModelHasTheRotorTimeConstant) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  const double tau_r = static_cast<double>(c().lr_total) / f().rr;
  ASSERT_GT(tau_r, 0.0);
  c().state = drv::kCtrlStateRunning;
  f().state = drv::kFluxStateOff;
  // The model starts from its floor, and the d current then steps to i0, which gives the
  // exponential a known start and end.
  f().act_imr = f().min_imr;
  const float target = f().i0;
  ir().isd = target;
  ir().isq = 0.0f;
  const double ts = c().sctrl_cycle_time;
  // About one time constant of calls, after which the current has covered some 63 % of the step.
  // The expected value uses calls x ts, not tau_r itself, so rounding the count adds no error.
  const int calls = static_cast<int>(std::lround(tau_r / ts));
  for (int k = 0; k < calls; ++k) drv::get_flux_im();
  const double expected = target - (target - f().min_imr) * std::exp(-calls * ts / tau_r);
  EXPECT_NEAR(f().act_imr, expected, 0.01 * target);
  ir().isq = 3.0f;
  drv::get_flux_im();
  // The slip uses the magnetising current after this call's update. At about 2.68 A it is 3 /
  // (0.105 x 2.68), roughly 10.7.
  EXPECT_NEAR(f().slip, 3.0 / (tau_r * f().act_imr), 1e-4 * f().slip);
  EXPECT_FLOAT_EQ(drv::flux_slip_frequency(), f().slip);
  // The factor rises as the flux falls below nominal: at 63 % of i0 it is about 1.58.
  EXPECT_NEAR(c().flux_factor, f().i0 / f().act_imr, 1e-5f);
}

// Without a magnetising current (ParID 79 = 0) the motor set-up estimates
// it from the rated point and keeps it.
TEST_F(Flux, MagnetisingCurrentIsEstimatedWhenParId79IsZero) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  ASSERT_EQ(err(id::motor_rated_volt, f32le(400.0f)), 0);
  ASSERT_EQ(err(id::motor_rated_speed, f32le(1450.0f)), 0);
  // The helper has already set 3 A; only this 0 followed by a second motor set-up leads to the
  // estimate.
  ASSERT_EQ(err(id::motor_magnetizing_current, f32le(0.0f)), 0);
  drv::ctrl_motor_init();
  const double in = read_f32(id::motor_rated_current);
  const double e = read_f32(id::motor_rated_volt) * 5.513289 /
                   (c().pole_pairs * c().ls_total * read_f32(id::motor_rated_speed));
  const double s = c().sigma;
  // The fabs keeps the root real whichever sign the difference takes.
  const double expected = std::sqrt(std::fabs(in * in - (e * e - in * in) / (s * s - 1.0)));
  EXPECT_NEAR(read_f32(id::motor_magnetizing_current), expected, 1e-4 * expected);
  EXPECT_NEAR(f().i0, expected * std::sqrt(2.0), 1e-4 * expected);
}

// The value is compared as a whole, not bit by bit: 257 contains the permitted 256 and is still
// refused. Reading 256 back after each refusal shows that the mode in force stays.
TEST_F(Flux, InductionMotorTakesOnlyModes0And256) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  EXPECT_EQ(err(id::flux_mode, u32le(256)), 0);
  for (const uint32_t bad : {1u, 5u, 32u, 257u}) {
    EXPECT_EQ(err(id::flux_mode, u32le(bad)), drv::kErrOutsideRange) << bad;
    EXPECT_EQ(read_u32(id::flux_mode), 256u) << bad;
  }
  EXPECT_EQ(err(id::flux_mode, u32le(0)), 0);
  EXPECT_EQ(f().mode, 0u);
}

TEST_F(Flux, InductionMotorTorqueIsFactorTimesQCurrentTimesFlux) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  EXPECT_EQ(c().torque_fct, &drv::t_ctrl_im);
  EXPECT_EQ(axis->sched.flux, &drv::get_flux_im);
  c().state = drv::kCtrlStateRunning;
  ir().isq_filt = 2.0f;
  f().act_imr = 1.5f;
  drv::t_ctrl_im();
  EXPECT_FLOAT_EQ(c().torque, c().im_torque_factor * 3.0f);
  // In state 8 the function writes zeros to torque and power instead of leaving the last values
  // standing.
  c().state = 8;
  drv::t_ctrl_im();
  EXPECT_EQ(c().torque, 0.0f);
  EXPECT_EQ(c().motor_power, 0.0f);
}

// ---- synchronous motor ----

TEST_F(Flux, SynchronousMotorModes) {
  struct Case {
    uint32_t mode;
    uint16_t error;
  };
  // Modes 33 to 37 are laws 1 to 5 plus the offset-voltage bit, 32. Laws 3 and 5 are accepted only
  // with that bit, so 3 and 5 fail while 35 and 37 pass. The cases share one drive: after a
  // refusal the mode of the last accepted case must still be in force.
  for (const Case k : {Case{1, 0}, Case{2, 0}, Case{4, 0}, Case{32, 0}, Case{33, 0}, Case{34, 0}, Case{35, 0},
                       Case{36, 0}, Case{37, 0}, Case{3, 1002}, Case{5, 1002}, Case{6, 1002}, Case{7, 1002},
                       Case{38, 1002}, Case{0, 0}}) {
    const uint32_t before = f().mode;
    EXPECT_EQ(err(id::flux_mode, u32le(k.mode)), k.error) << k.mode;
    EXPECT_EQ(f().mode, k.error == 0 ? k.mode : before) << k.mode;
  }
  // An accepted law installs the flux function and the q-voltage limit; 0
  // removes them again.
  ASSERT_EQ(err(id::flux_mode, u32le(1)), 0);
  EXPECT_EQ(f().fw_configured, 1);
  EXPECT_EQ(axis->sched.flux, &drv::get_flux_sm);
  // The limit is held as a pointer, so the current controller sees each new uq_limit without a
  // copy. Switching weakening off must point it back to umax, or a stale limit would stay in
  // force.
  EXPECT_EQ(ir().uq_lim_pos, &f().uq_limit);
  ASSERT_EQ(err(id::flux_mode, u32le(0)), 0);
  EXPECT_EQ(f().fw_configured, 0);
  EXPECT_EQ(axis->sched.flux, &drv::drv_empty_fct);
  EXPECT_EQ(ir().uq_lim_pos, &ir().umax);
  EXPECT_EQ(ir().emf_const, c().flux);
  EXPECT_EQ(c().q_current_limit, c().max_current);
}

struct LawCase {
  const char* name;
  uint32_t mode;
  float speed_factor;  // x the start speed
  float lower_factor;  // x the demagnetising current; 0: the set-up's limit
  float expected_id_factor;  // x the demagnetising current; NaN: computed
};
// googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const LawCase& c, std::ostream* os) { *os << c.name; }

class FluxLaw : public Flux, public ::testing::WithParamInterface<LawCase> {};

// Law 2 and law 5 (only with the offset-voltage bit, 37) by speed and lower
// limit; for each: the d current, the
// EMF factor k, the q-voltage limit and the q-current limit.
TEST_P(FluxLaw, GivesItsDCurrentAndTheLimitsThatFollow) {
  const LawCase& p = GetParam();
  ASSERT_EQ(err(id::flux_mode, u32le(p.mode)), 0);
  // The demagnetising current is negative, and the clamps below depend on that sign: the lower
  // limit is the more negative end and 0 the upper.
  ASSERT_LT(f().demag, 0.0f);
  ASSERT_GT(f().start_speed, 0.0f);
  if (p.lower_factor != 0.0f) f().lower = p.lower_factor * f().demag;
  c().state = drv::kCtrlStateRunning;
  const float speed = p.speed_factor * f().start_speed;
  axis->sctrl.act_speed = speed;
  ir().usd = 10.0f;
  c().isq = 0.0f;
  drv::get_flux_sm();
  float id = 0.0f;
  if (std::isnan(p.expected_id_factor)) {
    // Law 5.
    const double n = std::fabs(speed);
    const double psi = f().psi, l = f().inductance;
    const double u = 0.83 * ir().volt_util * axis->udc.filtered;
    // At standstill the quotient would divide by 0. Using 1 + psi x psi makes the root larger than
    // psi, so the raw current is positive and the clamp turns it into 0.
    const double F = n > 0.0 ? u * u * 0.025330296 / (c().pole_pairs * c().pole_pairs) / (n * n) : 1.0 + psi * psi;
    const double raw = F <= 1.1920929e-7 ? -2.0 / l * psi : 2.0 / l * (std::sqrt(F) - psi);
    id = static_cast<float>(std::min(std::max(raw, static_cast<double>(f().lower)), 0.0));
    EXPECT_NEAR(c().flux_output, id, 1e-3f * std::fabs(f().demag) + 1e-5f);
  } else {
    // Both values are negative, so max takes the one nearer 0: an expected 0.5 with a lower limit
    // of 0.3 gives 0.3 x the demagnetising current.
    id = std::max(p.expected_id_factor * f().demag, f().lower);
    EXPECT_NEAR(c().flux_output, id, 1e-5f * std::fabs(f().demag));
  }
  // The limits are checked against the current actually set, so the tolerance allowed above does
  // not carry into them.
  id = c().flux_output;
  // No d current gives k = 1, the full demagnetising current gives 0, and 0.3 of it gives 0.7.
  const float k = std::min(std::max(1.0f - id / f().demag, 0.0f), 1.0f);
  EXPECT_NEAR(ir().emf_const, k * c().flux, 1e-5f * c().flux);
  const float u = ir().volt_util * axis->udc.filtered;
  const float lv = (p.mode & drv::kFluxModeOffsetVolt) != 0 ? f().offset_volt + ir().emf_const * std::fabs(speed)
                                                            : 0.2f * axis->udc.filtered;
  // The q voltage is what the d voltage leaves of the reserve, 100 being the square of the 10 V
  // set above, but never less than the floor lv.
  EXPECT_NEAR(f().uq_limit, std::max(std::sqrt(u * u - 100.0f), lv), 1e-3f);
  const float q2 = c().max_current * c().max_current - id * id;
  // A d current at or above the maximum leaves no q current; the check avoids the root of a
  // negative number.
  EXPECT_NEAR(c().q_current_limit, q2 > 0.0f ? std::sqrt(q2) : 0.0f, 1e-4f);
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Law 2 expects 1 - start speed / speed: 0.5 at twice and 0.75 at four times the start speed, and
// 0 up to the start speed. The lower-limit cases cut these to 0.3 and 0.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, FluxLaw,
    ::testing::Values(LawCase{"Law2Below", 2, 0.5f, 0.0f, 0.0f}, LawCase{"Law2At", 2, 1.0f, 0.0f, 0.0f},
                      LawCase{"Law2Twice", 2, 2.0f, 0.0f, 0.5f}, LawCase{"Law2FourTimes", 2, 4.0f, 0.0f, 0.75f},
                      LawCase{"Law2TwiceLowerLimit", 2, 2.0f, 0.3f, 0.5f},
                      LawCase{"Law2FourTimesLowerLimit", 2, 4.0f, 0.6f, 0.75f},
                      LawCase{"Law5Standstill", 37, 0.0f, 0.0f, kNan}, LawCase{"Law5AtSpeed", 37, 3.0f, 0.0f, kNan},
                      LawCase{"Law5Negative", 37, -3.0f, 0.0f, kNan}),
    [](const ::testing::TestParamInfo<LawCase>& i) { return std::string(i.param.name); });

TEST_F(Flux, Law4FollowsItsSourceAndTheOffsetVoltageLimitsUq) {
  ASSERT_EQ(err(id::flux_mode, u32le(4 | drv::kFluxModeOffsetVolt)), 0);
  ASSERT_EQ(err(id::flux_set_magnetizing_current, f32le(-2.0f)), 0);
  ASSERT_EQ(err(id::fw_offset_volt_limitation, f32le(5.0f)), 0);
  c().state = drv::kCtrlStateRunning;
  axis->sctrl.act_speed = 30.0f;
  ir().usd = 0.0f;
  drv::get_flux_sm();
  EXPECT_FLOAT_EQ(c().flux_output, -2.0f);
  // The offset-voltage bound: 5 V + k x ke x |n|, here below the voltage
  // reserve, which therefore limits.
  const float u = ir().volt_util * axis->udc.filtered;
  EXPECT_NEAR(f().uq_limit, std::max(u, 5.0f + ir().emf_const * 30.0f), 1e-3f);
  EXPECT_NEAR(ir().emf_const, (1.0f + 2.0f / f().demag) * c().flux, 1e-5f * c().flux);
  EXPECT_NEAR(c().q_current_limit, std::sqrt(c().max_current * c().max_current - 4.0f), 1e-4f);
  // A second value shows that law 4 reads its source on every call.
  ASSERT_EQ(err(id::flux_set_magnetizing_current, f32le(-1.0f)), 0);
  drv::get_flux_sm();
  EXPECT_FLOAT_EQ(c().flux_output, -1.0f);
  // At or below controller state 8 nothing changes.
  c().state = 8;
  ASSERT_EQ(err(id::flux_set_magnetizing_current, f32le(-3.0f)), 0);
  drv::get_flux_sm();
  EXPECT_FLOAT_EQ(c().flux_output, -1.0f);
}

// The d current takes the encoderless d set current that the virtual
// encoder hands on; the q-current limit follows the sum.
TEST_F(Flux, AddsTheEncoderlessDCurrentTheVirtualEncoderHandsOn) {
  ASSERT_EQ(err(id::flux_mode, u32le(4)), 0);
  ASSERT_EQ(err(id::flux_set_magnetizing_current, f32le(-2.0f)), 0);
  c().state = drv::kCtrlStateRunning;
  axis->enc.venc.flux_obs_add = 1.5f;
  drv::get_flux_sm();
  EXPECT_FLOAT_EQ(c().flux_output, -0.5f);
  EXPECT_NEAR(c().q_current_limit, std::sqrt(c().max_current * c().max_current - 0.25f), 1e-4f);
  // Back at 0 the output returns to -2 A, so the sum is formed anew on each call and does not
  // accumulate.
  axis->enc.venc.flux_obs_add = 0.0f;
  drv::get_flux_sm();
  EXPECT_FLOAT_EQ(c().flux_output, -2.0f);
}

// Without a demagnetising current the EMF factor is 1 (no division by 0).
TEST_F(Flux, WithoutMotorInductanceNothingDividesByZero) {
  f().inductance = 0.0f;
  drv::fwctrl_sm_udc_init();
  EXPECT_EQ(f().inv_demag, 0.0f);
  // Law 5 is the mode chosen because its formula divides by the inductance, which is 0 here.
  ASSERT_EQ(err(id::flux_mode, u32le(37)), 0);
  c().state = drv::kCtrlStateRunning;
  axis->sctrl.act_speed = 10.0f;
  drv::get_flux_sm();
  EXPECT_TRUE(std::isfinite(c().flux_output));
  EXPECT_EQ(ir().emf_const, c().flux);
}

// ---- parameter checks ----

class FluxRefusal : public drvtest::RefusalTest<Flux> {};
TEST_P(FluxRefusal, IsRefused) { expect_refused(); }

const float kInf = std::numeric_limits<float>::infinity();
// A value that is not finite answers 73, a negative one where none is allowed 52, and one beyond
// its bound 40. Zero counts as beyond the bound for the demagnetising current, which has to be
// negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, FluxRefusal,
    ::testing::Values(drvtest::RefusalCase{"SetImrNan", id::flux_set_magnetizing_current, f32le(kNan), 73},
                      drvtest::RefusalCase{"SetImrAbovePeak", id::flux_set_magnetizing_current, f32le(1e6f), 40},
                      drvtest::RefusalCase{"KpInf", id::flux_prop_amp_factor, f32le(kInf), 73},
                      drvtest::RefusalCase{"TnNegative", id::flux_int_action_time, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"UpperAboveI0", id::flux_magnetizing_current_upper_limit, f32le(1e6f), 40},
                      drvtest::RefusalCase{"FwTnNegative", id::fw_int_action_time, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"DemagZero", id::fw_demagnetizing_current, f32le(0.0f), 40},
                      drvtest::RefusalCase{"StartSpeedNegative", id::fw_start_speed, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"FwUdcNan", id::fw_dcbus_volt, f32le(kNan), 73},
                      drvtest::RefusalCase{"ReserveAboveOne", id::fw_volt_limit_reserve, f32le(1.5f), 40},
                      drvtest::RefusalCase{"Internal1251Inf", id::fw_internal_1251, f32le(-kInf), 73},
                      drvtest::RefusalCase{"Law5ScaleNegative", id::fw_internal_1256, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"OffsetVoltNan", id::fw_offset_volt_limitation, f32le(kNan), 73}),
    drvtest::refusal_name);

TEST_F(Flux, DemagnetisingCurrentKeepsItsReciprocalAndLowerLimitIsBounded) {
  ASSERT_EQ(err(id::fw_demagnetizing_current, f32le(-4.0f)), 0);
  EXPECT_FLOAT_EQ(f().inv_demag, -0.25f);
  // The lower limit may not go below the demagnetising current: with -4 A in force, -5 A is
  // refused and -3 A accepted.
  EXPECT_NE(err(id::flux_magnetizing_current_lower_limit, f32le(-5.0f)), 0);
  ASSERT_EQ(err(id::flux_magnetizing_current_lower_limit, f32le(-3.0f)), 0);
  EXPECT_FLOAT_EQ(f().min_imr, 0.001f);
  ASSERT_EQ(err(id::fw_internal_1256, f32le(0.0f)), 0);
  // A scale of 0 stores the reciprocal as 0 instead of infinity; 4 gives 0.25.
  EXPECT_EQ(f().law5_inv_scale, 0.0f);
  ASSERT_EQ(err(id::fw_internal_1256, f32le(4.0f)), 0);
  EXPECT_FLOAT_EQ(f().law5_inv_scale, 0.25f);
}

}  // namespace
