// The controller's test modes on the cell's closed loop, switched off
// first: the torque test that accelerates the motor and fades out toward
// the speed limit, the pulse generator's square wave, the turning angle of
// the current and voltage tests, the switch-on commands and their errors,
// and the ranges of the test set values and of the encoder 1 compensation
// parameters.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/hwt_refgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::RefusalCase;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kOn = 258;
constexpr uint16_t kOff = 259;
constexpr float kPi = std::numbers::pi_v<float>;
const drvtest::Bytes kNan = u32le(0x7FC00000);
const drvtest::Bytes kInf = u32le(0x7F800000);

class TestModes : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(controller_off());
  }
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::HwTestRefGen& h() { return axis->hwt; }
  float ipk() { return c().max_current; }
  // Switched on by a test command and stepped until the controller runs.
  void switch_on(uint16_t command) {
    ASSERT_EQ(err(command, u16le(kOn)), 0);
    for (int i = 0; i < 1000 && c().state != drv::kCtrlStateRunning; ++i) cycle();
    ASSERT_EQ(c().state, drv::kCtrlStateRunning);
  }
};

TEST_F(TestModes, TheTorqueTestSwitchesOnAndItsQCurrentAcceleratesTheMotor) {
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_torque_test));
  EXPECT_EQ(c().active_mode, drv::kCtrlModeTestTorque);
  EXPECT_EQ(read_u32(id::ctrl_mode), 1u);  // the requested mode is kept
  run(0.05f);
  EXPECT_NEAR(axis->sctrl.act_speed, 0.0f, 0.01f);  // the set values start at 0

  ASSERT_EQ(err(id::hwt_set_isq, f32le(2.0f)), 0);
  run(0.01f);
  EXPECT_FLOAT_EQ(c().isq, 2.0f);
  const float v1 = axis->sctrl.act_speed;
  run(0.1f);
  const float v2 = axis->sctrl.act_speed;
  EXPECT_GT(v1, 0.0f);
  EXPECT_GT(v2, 5.0f * v1);  // constant torque: the speed grows with time

  // With another q-current source than the speed controller's output the
  // source is the set value.
  ASSERT_EQ(err(id::cctrl_parid_set_val_isq, u16le(id::fb_user_r4_variable1)), 0);
  ASSERT_EQ(err(id::fb_user_r4_variable1, f32le(-1.0f)), 0);
  run(0.01f);
  EXPECT_FLOAT_EQ(c().isq, -1.0f);
}

// Full set values below 0.9 x the speed limit, none from the limit on, in
// both directions; a synchronous motor without field weakening takes its
// d current with the same fade.
TEST_F(TestModes, TheTestTorqueFadesOutTowardTheSpeedLimit) {
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_torque_test));
  ASSERT_EQ(err(id::hwt_set_isq, f32le(3.0f)), 0);
  ASSERT_EQ(err(id::hwt_set_isd, f32le(-1.0f)), 0);
  const float nlim = axis->sctrl.speed_limit_motor;
  ASSERT_GT(nlim, 0.0f);
  ASSERT_LT(nlim, FLT_MAX);
  struct Case {
    float ratio;
    float fade;
  };
  for (const Case k : {Case{0.0f, 1.0f}, Case{0.5f, 1.0f}, Case{0.899f, 1.0f}, Case{0.95f, 0.5f},
                       Case{-0.95f, 0.5f}, Case{1.0f, 0.0f}, Case{1.5f, 0.0f}}) {
    axis->sctrl.act_speed = k.ratio * nlim;
    float isd = 7.0f;
    float isq = 7.0f;
    drv::hwt_refgen_torque(&isd, &isq);
    EXPECT_NEAR(isq, 3.0f * k.fade, 1e-4f) << k.ratio;
    EXPECT_NEAR(isd, -1.0f * k.fade, 1e-4f) << k.ratio;
  }
}

// The square wave counts calls at 5000 per second: high for t_on x 5000
// calls, low for t_off x 5000; a time below 1 ms reads back as 1 ms.
TEST_F(TestModes, ThePulseGeneratorGivesItsHighAndLowTimes) {
  struct Case {
    float t_on, t_off;       // written, s
    float t_on_read;         // s
    int high_calls, low_calls;
  };
  for (const Case k : {Case{0.0f, 0.0f, 0.001f, 5, 5}, Case{0.001f, 0.002f, 0.001f, 5, 10},
                       Case{-1.0f, 0.01f, 0.001f, 5, 50}, Case{0.004f, 0.0005f, 0.004f, 20, 5}}) {
    ASSERT_EQ(err(id::hwt_pulse_high_time, f32le(k.t_on)), 0);
    ASSERT_EQ(err(id::hwt_pulse_low_time, f32le(k.t_off)), 0);
    EXPECT_EQ(std::bit_cast<float>(read_u32(id::hwt_pulse_high_time)), k.t_on_read);
    h().count = 0;
    std::vector<float> out;
    for (int i = 0; i < 3 * (k.high_calls + k.low_calls) + 1; ++i) out.push_back(drv::hwt_refgen_pulsgen(0.5f, 1.5f));
    // The runs after the first transition.
    std::vector<int> runs;
    size_t i = 1;
    while (i < out.size() && out[i] == out[0]) ++i;
    for (size_t start = i; i < out.size(); start = i) {
      while (i < out.size() && out[i] == out[start]) ++i;
      if (i < out.size()) runs.push_back(static_cast<int>(i - start));
    }
    ASSERT_GE(runs.size(), 3u) << k.t_on;
    EXPECT_EQ(out[1], 2.0f);  // offset + amplitude
    EXPECT_EQ(runs[0], k.low_calls) << k.t_on;
    EXPECT_EQ(runs[1], k.high_calls) << k.t_on;
    EXPECT_EQ(runs[2], k.low_calls) << k.t_on;
  }
}

// The pulse request takes effect at a switch-on; the current test then
// puts the square wave out as its q current.
TEST_F(TestModes, APulseRequestTakesEffectAtTheNextSwitchOn) {
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_current_test));
  ASSERT_EQ(err(id::hwt_cmd_pulse_generator, u16le(kOn)), 0);
  EXPECT_EQ(h().pulse_on, 0);
  ASSERT_EQ(err(id::hwt_set_isq, f32le(1.0f)), 0);
  run(0.004f);
  EXPECT_FLOAT_EQ(c().isq, 1.0f);

  ASSERT_EQ(err(id::hwt_cmd_current_test, u16le(kOff)), 0);
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_current_test));
  EXPECT_EQ(h().pulse_on, 1);
  ASSERT_EQ(err(id::hwt_pulse_amplitude, f32le(1.5f)), 0);
  ASSERT_EQ(err(id::hwt_pulse_offset, f32le(0.5f)), 0);
  std::vector<float> seen;
  for (int i = 0; i < 2000; ++i) {
    cycle();
    if (seen.empty() || seen.back() != c().isq) seen.push_back(c().isq);
  }
  // 0.5 s high, 0.5 s low: 2.0, -1.0, 2.0, -1.0 ... over 0.8 s.
  ASSERT_GE(seen.size(), 2u);
  for (const float v : seen) EXPECT_TRUE(v == 2.0f || v == -1.0f || v == 0.0f) << v;
  EXPECT_EQ(seen.back(), -1.0f);
  ASSERT_EQ(err(id::hwt_cmd_pulse_generator, u16le(kOff)), 0);
  EXPECT_EQ(h().pulse_req, 0);
}

// The current test turns its angle by 4 x the increment per speed-loop
// sample (two per drive cycle), inside -pi..pi, and the commutation follows
// it; the voltage test does the same with its q voltage.
TEST_F(TestModes, TheCurrentAndVoltageTestsTurnTheAngle) {
  for (const uint16_t command : {id::hwt_cmd_current_test, id::hwt_cmd_voltage_test}) {
    ASSERT_NO_FATAL_FAILURE(switch_on(command));
    ASSERT_EQ(err(id::hwt_angle_increment, f32le(0.05f)), 0);
    ASSERT_EQ(err(id::hwt_set_usq, f32le(4.0f)), 0);
    float last = std::bit_cast<float>(read_u32(id::hwt_electrical_angle));
    for (int i = 0; i < 100; ++i) {
      cycle();
      const float rho = std::bit_cast<float>(read_u32(id::hwt_electrical_angle));
      float step = rho - last;
      if (step < 0.0f) step += 2.0f * kPi;
      EXPECT_NEAR(step, 2.0f * (8.0f * 0.05f), 1e-4f) << i;  // two cycles: the read is a cycle too
      EXPECT_LE(std::fabs(rho), kPi);
      EXPECT_FLOAT_EQ(c().rotor_flux_angle, h().rho);
      last = rho;
    }
    if (command == id::hwt_cmd_voltage_test) {
      EXPECT_FLOAT_EQ(axis->ireg.usq, 4.0f);
      EXPECT_EQ(axis->ireg.usd, 0.0f);
    }
    ASSERT_EQ(err(command, u16le(kOff)), 0);
    for (int i = 0; i < 1000 && c().state != drv::kCtrlStateOff; ++i) cycle();
  }
}

TEST_F(TestModes, TheCommandsAnswer6008WithTheActiveMode4005InErrorAnd1002Otherwise) {
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_torque_test));
  const drvtest::Answer a = cwrite(id::hwt_cmd_current_test, u16le(kOn));
  EXPECT_EQ(a.error(), drv::kErrCtrlAlreadyActive);
  EXPECT_EQ(a.info(), 4u);
  EXPECT_EQ(err(id::hwt_cmd_torque_test, u16le(kOn)), 0);  // the same mode
  for (const uint16_t command : {id::hwt_cmd_torque_test, id::hwt_cmd_current_test, id::hwt_cmd_voltage_test,
                                 id::hwt_cmd_pulse_generator})
    EXPECT_EQ(err(command, u16le(300)), drv::kErrOutsideRange) << command;
  EXPECT_EQ(err(id::hwt_cmd_voltage_test, u16le(kOff)), 0);
  EXPECT_EQ(c().state, drv::kCtrlStateOff);

  drv::ctrl_error_set(drv::kCtrlErrSupply);
  EXPECT_EQ(err(id::hwt_cmd_voltage_test, u16le(kOn)), drv::kErrCtrlInErrorState);
  EXPECT_EQ(c().state, drv::kCtrlStateError);
}

// The bounds themselves are accepted, the next float beyond refused: the
// angle within -pi..pi, the increment within the 50 us angle step at the
// speed-monitoring limit, the test currents within 1.001 x the peak current
// amplitude, the identification current 0..0.9 x it.
TEST_F(TestModes, TheSetValuesAreRangeCheckedAtTheirBounds) {
  const float rho_delta_max = c().speed_limit * 0.00031415926f * c().pole_pairs;
  struct Case {
    uint16_t parid;
    float low, high;
  };
  for (const Case k : {Case{id::hwt_electrical_angle, -kPi, kPi},
                       Case{id::hwt_angle_increment, -rho_delta_max, rho_delta_max},
                       Case{id::hwt_set_isq, -1.001f * ipk(), 1.001f * ipk()},
                       Case{id::hwt_set_isd, -1.001f * ipk(), 1.001f * ipk()},
                       Case{id::enc1_comp_max_current_ident, 0.0f, 0.9f * ipk()}}) {
    for (const float v : {k.low, k.high}) {
      EXPECT_EQ(err(k.parid, f32le(v)), 0) << k.parid << " " << v;
      EXPECT_EQ(std::bit_cast<float>(read_u32(k.parid)), v);
    }
    EXPECT_EQ(err(k.parid, f32le(std::nextafter(k.high, FLT_MAX))), drv::kErrAboveMaxFl) << k.parid;
    // Below 0 the next float would be a denormal, which is invalid in itself.
    const float below = k.low == 0.0f ? -FLT_MIN : std::nextafter(k.low, -FLT_MAX);
    EXPECT_EQ(err(k.parid, f32le(below)), drv::kErrBelowMinFl) << k.parid;
    EXPECT_EQ(std::bit_cast<float>(read_u32(k.parid)), k.high);
  }
}

// The compensation parameters take any valid float while the controller is
// off and none while it is on; the test set values are written while on.
TEST_F(TestModes, TheCompensationParametersAreRefusedWhileTheControllerIsOn) {
  for (uint16_t p = id::enc1_comp_par1; p <= id::enc1_comp_par4; ++p) {
    ASSERT_EQ(err(p, f32le(-FLT_MAX)), 0);
    EXPECT_EQ(std::bit_cast<float>(read_u32(p)), -FLT_MAX);
    EXPECT_EQ(axis->enc.itf[0].comp_par[p - id::enc1_comp_par1], -FLT_MAX);
  }
  ASSERT_NO_FATAL_FAILURE(switch_on(id::hwt_cmd_torque_test));
  for (uint16_t p = id::enc1_comp_par1; p <= id::enc1_comp_max_current_ident; ++p)
    EXPECT_EQ(err(p, f32le(0.0f)), drv::kErrControllerOn) << p;
  EXPECT_EQ(err(id::hwt_set_isq, f32le(0.5f)), 0);
}

class TestModeRefusal : public drvtest::RefusalTest<TestModes> {};

TEST_P(TestModeRefusal, KeepsTheOldValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TestModeRefusal,
    ::testing::Values(RefusalCase{"angle_nan", id::hwt_electrical_angle, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"angle_inf", id::hwt_electrical_angle, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"increment_nan", id::hwt_angle_increment, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"isq_inf", id::hwt_set_isq, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"isq_1000", id::hwt_set_isq, f32le(1000.0f), drv::kErrAboveMaxFl},
                      RefusalCase{"isd_minus_1000", id::hwt_set_isd, f32le(-1000.0f), drv::kErrBelowMinFl},
                      RefusalCase{"usq_inf", id::hwt_set_usq, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"amplitude_nan", id::hwt_pulse_amplitude, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"offset_inf", id::hwt_pulse_offset, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"high_time_nan", id::hwt_pulse_high_time, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"low_time_inf", id::hwt_pulse_low_time, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"comp_par1_nan", id::enc1_comp_par1, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"comp_par4_inf", id::enc1_comp_par4, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"ident_current_negative", id::enc1_comp_max_current_ident, f32le(-0.1f),
                                  drv::kErrBelowMinFl},
                      RefusalCase{"ident_current_1000", id::enc1_comp_max_current_ident, f32le(1000.0f),
                                  drv::kErrAboveMaxFl}),
    drvtest::refusal_name);

}  // namespace
