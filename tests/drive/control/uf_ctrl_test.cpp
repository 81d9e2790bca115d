// U/f control on a started drive in complete simulation: the characteristic
// of every type, its automatic configuration per motor kind, the ParID
// checks, the angle, torque estimate, slip compensation and torque limiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "drive/control/ctrl_state.h"
#include "drive/control/uf_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

drvtest::Bytes u8le(uint8_t v) { return {v}; }

constexpr float kLine = 0.8164966f;  // line rms to phase amplitude

class Uf : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::UfControl& u() { return axis->uf; }
  drv::SlipCompensation& s() { return axis->obs.slip; }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
  }
  // An induction motor: Ls = Lr = 0.105 H in total, Rr = 1 ohm, 3 A rms
  // magnetising current, 2 pole pairs, 1450 rpm at 400 V.
  void induction_motor() {
    ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
    ASSERT_NO_FATAL_FAILURE(confirm_motor_data());
    for (const auto& [parid, value] :
         {std::pair{id::motor_stator_ind, 0.005f}, std::pair{id::motor_rotor_ind, 0.005f},
          std::pair{id::motor_mutual_ind, 0.1f}, std::pair{id::motor_rotor_res, 1.0f},
          std::pair{id::motor_magnetizing_current, 3.0f}, std::pair{id::motor_rated_speed, 1450.0f},
          std::pair{id::motor_rated_volt, 400.0f}, std::pair{id::motor_stator_res, 2.0f}})
      ASSERT_EQ(err(parid, f32le(value)), 0) << parid;
    drv::ctrl_motor_init();
  }
  // The switch-on values of the characteristic in controller mode 7.
  void init_char() {
    c().active_mode = drv::kCtrlModeUf;
    drv::ufctrl_init_char();
  }
  void manual(uint8_t type) {
    ASSERT_EQ(err(id::uf_automatic_config, u8le(0)), 0);
    ASSERT_EQ(err(id::uf_type, u8le(type)), 0);
    ASSERT_EQ(err(id::uf_boost_volt, f32le(10.0f)), 0);
    ASSERT_EQ(err(id::uf_rated_volt, f32le(400.0f)), 0);
    ASSERT_EQ(err(id::uf_rated_freq, f32le(50.0f)), 0);
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
};

// ---- the characteristic ----

struct CharCase {
  const char* name;
  uint32_t type;
  float v[4];  // V at 0, f_rated/2, f_rated, 2 f_rated (boost 10 V, rated 400 V at 50 Hz)
};
void PrintTo(const CharCase& r, std::ostream* os) { *os << r.name; }

class UfChar : public Uf, public ::testing::WithParamInterface<CharCase> {};

// Types 3 and 131 with kv2 = 4 V^2/Hz^2: sqrt(4 f^2 + 100 x 2/3).
TEST_P(UfChar, GivesItsVoltageAtZeroHalfRatedRatedAndTwiceRated) {
  const CharCase& k = GetParam();
  ASSERT_NO_FATAL_FAILURE(manual(drv::kUfLinear));
  u().uf_type = k.type;
  u().kv2 = 4.0f;
  const float f[4] = {0.0f, 25.0f, 50.0f, 100.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(drv::ufctrl_char(f[i]), k.v[i], 2e-3f) << f[i] << " Hz";
    EXPECT_NEAR(drv::ufctrl_char(-f[i]), k.v[i], 2e-3f) << -f[i] << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, UfChar,
    ::testing::Values(CharCase{"Linear", 1, {10.0f, 169.2168f, 328.4337f, 646.8674f}},
                      CharCase{"QuadraticLinearAboveRated", 2, {10.0f, 89.6084f, 328.4337f, 646.8674f}},
                      CharCase{"ConstantCurrent", 3, {8.164966f, 50.66228f, 100.3328f, 200.1666f}},
                      CharCase{"LineLinearBoostScaled", 129, {8.164966f, 167.3818f, 326.5986f, 645.0323f}},
                      CharCase{"LineQuadratic", 130, {8.164966f, 87.77338f, 326.5986f, 645.0323f}},
                      CharCase{"LineConstantCurrent", 131, {8.164966f, 50.66228f, 100.3328f, 200.1666f}},
                      CharCase{"OtherValue", 7, {0.0f, 0.0f, 0.0f, 0.0f}}),
    [](const ::testing::TestParamInfo<CharCase>& i) { return std::string(i.param.name); });

TEST_F(Uf, StartsLinearWithAutomaticConfigurationAt50Hz) {
  EXPECT_EQ(u().uf_type, drv::kUfLinear);
  EXPECT_EQ(u().auto_cfg, 1u);
  EXPECT_FLOAT_EQ(read_f32(id::uf_rated_freq), 50.0f);
  EXPECT_FLOAT_EQ(u().f_rated_inv2, 1.0f / 2500.0f);
  EXPECT_FLOAT_EQ(read_f32(id::uf_min_speed_torque_estimate), 1.0f);
  EXPECT_EQ(read_f32(id::uf_slip_comp_factor), 0.0f);
}

// Automatic configuration of an induction motor: rated frequency from the
// rated speed (plus the rated slip for the line-value types), rated voltage
// from ParID 48, boost Rs sqrt(3) I_mag.
TEST_F(Uf, AutomaticConfigurationOfAnInductionMotor) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  const float p = c().pole_pairs;
  const float imag = c().magnetizing_current;
  ASSERT_GT(imag, 0.0f);
  init_char();
  EXPECT_FLOAT_EQ(u().f_rated, 1450.0f / 60.0f * p);
  EXPECT_FLOAT_EQ(u().u_rated, 400.0f);
  EXPECT_FLOAT_EQ(u().u_boost, 2.0f * 1.7320508f * imag);
  EXPECT_NEAR(u().kv2, std::pow(6.2831853f * c().ls_total * imag, 2.0f), 1e-3f * u().kv2);
  EXPECT_NEAR(drv::ufctrl_char(u().f_rated), u().u_boost + (400.0f - u().u_boost) * kLine, 1e-3f);

  ASSERT_EQ(err(id::uf_type, u8le(129)), 0);
  init_char();
  const float icont = c().max_cont_current;
  const float iq = imag < icont ? std::sqrt(icont * icont - imag * imag) : 0.0f;
  EXPECT_NEAR(u().f_rated, 1.0f / 6.2831853f / c().lr_total * iq / imag + 1450.0f / 60.0f * p, 1e-4f);
  EXPECT_FLOAT_EQ(u().u_boost, 2.0f * 1.7320508f * 3.0f);  // ParID 79, rms
  EXPECT_NEAR(drv::ufctrl_char(0.0f), kLine * u().u_boost, 1e-4f);
}

// Without a magnetising current the line-value types refuse the switch-on
// values with 6036 and keep the previous ones.
TEST_F(Uf, LineTypesWithoutMagnetizingCurrentReport6036) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  for (const uint8_t type : {129, 130, 131}) {
    ASSERT_NO_FATAL_FAILURE(manual(type));
    ASSERT_EQ(err(id::uf_automatic_config, u8le(1)), 0);
    c().magnetizing_current = 0.0f;
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    const uint16_t w = f.write_index;
    init_char();
    ASSERT_NE(f.write_index, w) << int{type};
    EXPECT_EQ(f.entry[w].number, 6036) << int{type};
    EXPECT_EQ(u().u_boost, 10.0f);
    EXPECT_EQ(u().u_rated, 400.0f);
    EXPECT_EQ(u().f_rated, 50.0f);
  }
}

// A synchronous motor gets 0 V from automatic configuration; without it the
// ParID values stand.
TEST_F(Uf, AutomaticConfigurationGivesASynchronousMotorNoVoltage) {
  ASSERT_NO_FATAL_FAILURE(manual(drv::kUfLinear));
  init_char();
  EXPECT_NEAR(drv::ufctrl_char(25.0f), 169.2168f, 2e-3f);
  ASSERT_EQ(err(id::uf_automatic_config, u8le(1)), 0);
  init_char();
  EXPECT_EQ(u().u_boost, 0.0f);
  EXPECT_EQ(u().u_rated, 0.0f);
  EXPECT_FLOAT_EQ(u().f_rated, read_f32(id::motor_rated_speed) / 60.0f * c().pole_pairs);
  for (const float f : {0.0f, 25.0f, 100.0f}) EXPECT_EQ(drv::ufctrl_char(f), 0.0f) << f;
}

// Switched on in mode 7, the drive runs the mode's functions: the set-speed
// sum from the U/f speed step, the estimate as torque hook, and the
// characteristic's voltage on the d axis (here at standstill: the boost).
TEST_F(Uf, SwitchOnInMode7RunsTheModesFunctions) {
  ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
  ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
  ASSERT_NO_FATAL_FAILURE(manual(drv::kUfLinear));
  ASSERT_EQ(err(id::ctrl_mode, drvtest::Bytes{7}), 0);
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_EQ(c().active_mode, drv::kCtrlModeUf);
  EXPECT_GE(c().state, drv::kCtrlStateRefGen);
  EXPECT_EQ(c().torque_fct, &drv::t_ctrl_ufctrl);
  EXPECT_EQ(axis->sched.speed_ctrl, &drv::calc_speed_ufctrl);
  EXPECT_EQ(read_f32(id::motor_power), 0.0f);
  EXPECT_GT(axis->ireg.usd, 0.0f);
  EXPECT_LE(axis->ireg.usd, 10.0f + 1e-4f);
  EXPECT_EQ(axis->ireg.usq, 0.0f);
}

// ---- ParIDs ----

class UfRefusal : public drvtest::RefusalTest<Uf> {};
TEST_P(UfRefusal, IsRefused) { expect_refused(); }

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Cases, UfRefusal,
    ::testing::Values(drvtest::RefusalCase{"TypeZero", id::uf_type, u8le(0), 1002},
                      drvtest::RefusalCase{"TypeFour", id::uf_type, u8le(4), 1002},
                      drvtest::RefusalCase{"Type128", id::uf_type, u8le(128), 1002},
                      drvtest::RefusalCase{"AutoConfigTwo", id::uf_automatic_config, u8le(2), 41},
                      drvtest::RefusalCase{"BoostNegative", id::uf_boost_volt, f32le(-1.0f), 52},
                      drvtest::RefusalCase{"RatedVoltNan", id::uf_rated_volt, f32le(kNan), 73},
                      drvtest::RefusalCase{"RatedFreqZero", id::uf_rated_freq, f32le(0.0f), 52},
                      drvtest::RefusalCase{"RatedFreqInf", id::uf_rated_freq, f32le(kInf), 73},
                      drvtest::RefusalCase{"CurrentLimitNegative", id::uf_current_limit, f32le(-0.5f), 52},
                      drvtest::RefusalCase{"MinSpeedNan", id::uf_min_speed_torque_estimate, f32le(kNan), 73},
                      drvtest::RefusalCase{"TlimTnNegative", id::uf_tlim_int_action_time, f32le(-1.0f), 1002},
                      drvtest::RefusalCase{"TlimTnNan", id::uf_tlim_int_action_time, f32le(kNan), 73},
                      drvtest::RefusalCase{"SlipFactorInf", id::uf_slip_comp_factor, f32le(kInf), 73},
                      drvtest::RefusalCase{"SlipFactorNegative", id::uf_slip_comp_factor, f32le(-1.0f), 52}),
    drvtest::refusal_name);

TEST_F(Uf, RatedFrequencySetsItsInverses) {
  ASSERT_EQ(err(id::uf_rated_freq, f32le(80.0f)), 0);
  EXPECT_FLOAT_EQ(u().f_rated_inv, 1.0f / 80.0f);
  EXPECT_FLOAT_EQ(u().f_rated_inv2, 1.0f / 6400.0f);
}

// ---- angle, torque, slip and limiter ----

// The angle integrates the set-speed sum at p x 2 pi per turn; the actual
// speed is the set-speed sum. Below state 9 the actual speed is 0.
TEST_F(Uf, AngleIntegratesTheSetSpeedSum) {
  c().state = drv::kCtrlStateRefGen;
  u().angle = 0.0f;
  axis->sctrl.sum_set_speeds = 5.0f;
  const float step = 5.0f * 6.2831853f * c().pole_pairs * c().sctrl_cycle_time;
  drv::get_rho_sgen();
  EXPECT_NEAR(u().angle, step, 1e-6f);
  EXPECT_EQ(axis->sctrl.act_speed, 5.0f);
  for (int i = 0; i < 10000; ++i) drv::get_rho_sgen();
  EXPECT_LT(std::fabs(u().angle), 6.2831853f);
  EXPECT_LT(std::fabs(c().rotor_flux_angle), 6.2831853f);
  c().state = drv::kCtrlStateRefGen - 1;
  drv::get_rho_sgen();
  EXPECT_EQ(axis->sctrl.act_speed, 0.0f);
}

// The torque estimate is the air-gap power over the set frequency, 0 at or
// below the minimum speed; the motor power is 0 in this mode.
TEST_F(Uf, TorqueEstimateFromTheTerminalPower) {
  c().state = drv::kCtrlStateRefGen;
  axis->ireg.usd = 100.0f;
  axis->ireg.usq = 0.0f;
  axis->ireg.isd = 2.0f;
  axis->ireg.isq = 1.0f;
  axis->sctrl.sum_set_speeds = 10.0f;
  drv::t_ctrl_ufctrl();
  const float p = c().inverter_power;
  ASSERT_GT(p, 0.0f);
  EXPECT_NEAR(read_f32(id::motor_torque), (p - 1.5f * c().plant_r * 5.0f) / (6.2831853f * 10.0f), 1e-4f);
  EXPECT_EQ(read_f32(id::motor_power), 0.0f);
  axis->sctrl.sum_set_speeds = 1.0f;  // at n_min
  drv::t_ctrl_ufctrl();
  EXPECT_EQ(read_f32(id::motor_torque), 0.0f);
  EXPECT_EQ(read_f32(id::motor_power), 0.0f);
}

// With the set speed at or below 0.1 rev/s the compensation decays with its
// filter; above it, the torque-producing current sets the frequency
// correction, never beyond its limit; factor 0 switches it off.
TEST_F(Uf, SlipCompensationFollowsTheLoadAndDecaysAtStandstill) {
  ASSERT_NO_FATAL_FAILURE(induction_motor());
  init_char();
  ASSERT_EQ(err(id::uf_slip_comp_factor, f32le(1.0f)), 0);
  axis->sctrl.sum_set_speeds = axis->sctrl.set_speed = 10.0f;
  axis->ireg.isd = c().magnetizing_current;
  axis->ireg.isq = 5.0f;
  for (int i = 0; i < 20000; ++i) drv::ufctrl_char(20.0f);
  // In steady state the filter holds the torque current's slip at the
  // filtered flux current, within its limit.
  const float raised = read_f32(id::uf_slip_output);
  ASSERT_GT(std::fabs(raised), 1e-3f);
  EXPECT_LE(std::fabs(raised), s().slip_max);
  const float slip = s().iq_rot * s().slip_gain / s().id_flt;
  EXPECT_NEAR(raised, std::clamp(slip, -s().slip_max, s().slip_max), 1e-3f * std::fabs(raised));
  axis->sctrl.set_speed = 0.05f;
  drv::ufctrl_char(0.1f);
  EXPECT_NEAR(read_f32(id::uf_slip_output), s().slip_1ma * raised, 1e-6f);
  for (int i = 0; i < 200000; ++i) drv::ufctrl_char(0.1f);
  EXPECT_LT(std::fabs(read_f32(id::uf_slip_output)), 1e-3f * std::fabs(raised));
  ASSERT_EQ(err(id::uf_slip_comp_factor, f32le(0.0f)), 0);
  drv::ufctrl_char(20.0f);
  EXPECT_EQ(read_f32(id::uf_slip_output), 0.0f);
}

// The speed function adds both frequency corrections to the set-speed sum.
TEST_F(Uf, SetSpeedSumGainsSlipAndLimiterOutputs) {
  axis->sctrl.set_speed = axis->sctrl.set_speed_prev = 3.0f;
  drv::calc_speed();
  const float plain = axis->sctrl.sum_set_speeds;
  s().slip_out = 0.25f;
  u().tl_out = -0.5f;
  drv::calc_speed_ufctrl();
  EXPECT_FLOAT_EQ(axis->sctrl.sum_set_speeds, plain - 0.25f);
}

// A torque estimate above the upper limit lowers the frequency at the
// integrator's rate, bounded by the set speed less n_min; with no limiter
// time the limiter is off.
TEST_F(Uf, TorqueLimiterLowersTheFrequencyAboveItsLimit) {
  drv::uf_init_tlim();
  EXPECT_EQ(u().tl_on, 0);
  ASSERT_EQ(err(id::uf_tlim_int_action_time, f32le(0.1f)), 0);
  drv::uf_init_tlim();
  ASSERT_EQ(u().tl_on, 1);
  EXPECT_FLOAT_EQ(u().tl_gain, drv::tc_cycle_time / 0.1f);
  const float tu = *axis->tlim.src_ptr[0];
  ASSERT_GT(tu, 0.0f);
  axis->sctrl.sum_set_speeds = 0.0f;  // no speed share of the limits
  axis->sctrl.set_speed = 20.0f;
  c().torque = tu + 1.0f;
  drv::uf_torque_limiter();
  EXPECT_LT(u().tl_out, 0.0f);
  EXPECT_EQ(axis->tlim.status, 8u);
  for (int i = 0; i < 1000000; ++i) drv::uf_torque_limiter();
  EXPECT_FLOAT_EQ(u().tl_out, -(20.0f - 1.0f));
  c().torque = 0.0f;
  drv::uf_torque_limiter();
  EXPECT_EQ(axis->tlim.status, 0u);
}

}  // namespace
