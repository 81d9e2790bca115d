// The synchronous motor's flux observer on the default cell's closed loop in
// complete simulation: started from a wrong flux state, its state error
// decays at the rate its correction gain and leak give, its angle converges
// to the encoder's electrical angle and its speed to the actual speed. And
// the induction motor's full-order observer on the same loop with an
// induction motor: its model follows the motor, and its speed adaptation
// converges from a wrong start and from standstill.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <cstdint>

#include "closed_loop_drive.h"
#include "drive/control/observer.h"

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;

float wrapped(float a) { return a - kTwoPi * std::floor((a + kPi) / kTwoPi); }

class ObsLoop : public drvtest::ClosedLoopDrive, public ::testing::WithParamInterface<float> {
 protected:
  drv::ObserverSlot& slot(unsigned s) { return axis->obs.slot[s]; }
  // A write as the controller-on check would refuse it for the modes.
  void write(uint16_t parid, uint32_t raw) {
    drv::ParIdWrRec rec{};
    rec.parid = parid;
    drv::rec_put_u32(&rec, 0, raw);
    ASSERT_EQ(drv::internal_parid_wr(parid, &rec), 0) << parid;
  }
  void write_f32(uint16_t parid, float v) { write(parid, std::bit_cast<uint32_t>(v)); }
};

// Both slots run type 10 with the same gain on the same terminal values;
// slot 2 starts from a wrong flux state. Their difference decays by
// (0.9998 - a0 2e-4) per step, two steps per drive cycle; then slot 2's angle
// is the encoder's electrical angle and its speed the actual one.
TEST_P(ObsLoop, Type10ConvergesAtTheRateOfItsGainAndLeak) {
  const float a0 = GetParam();
  write(id::pos_obs1_mode, 10);
  write(id::pos_obs2_mode, 10);
  write_f32(id::pos_obs1_par_a0, a0);
  write_f32(id::pos_obs2_par_a0, a0);
  EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(400000), drvtest::u16le(0))), 0);
  run(0.3f);  // at the cell's full speed
  const float n = axis->sctrl.act_speed;
  ASSERT_GT(n, 4.0f);
  drv::ObserverSlot& ref = slot(0);
  drv::ObserverSlot& obs = slot(1);
  ASSERT_NEAR(ref.x3, obs.x3, 1e-6f);
  const float psi = axis->obs.com.flux_ref;
  ASSERT_GT(psi, 0.0f);
  // A wrong flux state: 0.4 of the flux off in alpha, -0.3 in beta.
  const float da = 0.4f * psi, db = -0.3f * psi;
  obs.x1 += da;
  obs.x3 += da;
  obs.x2 += db;
  obs.x4 += db;
  const float lambda = 0.9998f - a0 * 2e-4f;
  const int cycles = static_cast<int>(std::ceil(std::log(0.1f) / std::log(lambda) / 2.0f));
  run(static_cast<float>(cycles) * drv::tc_cycle_time + 1e-6f);
  const float expect = std::pow(lambda, 2.0f * static_cast<float>(cycles));
  EXPECT_NEAR((obs.x3 - ref.x3) / da, expect, 0.01f * expect);
  EXPECT_NEAR((obs.x4 - ref.x4) / db, expect, 0.01f * expect);
  // Converged: the encoder's electrical angle and the actual speed.
  run(static_cast<float>(20 * cycles) * drv::tc_cycle_time);
  EXPECT_NEAR(wrapped(obs.angle - axis->ctrl.rotor_flux_angle), 0.0f, 0.05f);
  const float w = kTwoPi * axis->ctrl.pole_pairs * axis->sctrl.act_speed;
  EXPECT_NEAR(obs.speed, w, 0.02f * w);
  // The ParIDs show them (read one drive cycle before the request ends).
  EXPECT_NEAR(read_f32(id::pos_obs2_speed), obs.speed, 0.01f * w);
  EXPECT_NEAR(wrapped(read_f32(id::pos_obs2_flux_angle) - obs.angle), 0.0f, 1.1f * w * drv::tc_cycle_time);
}

INSTANTIATE_TEST_SUITE_P(Gains, ObsLoop, ::testing::Values(20.0f, 100.0f, 400.0f),
                         [](const ::testing::TestParamInfo<float>& p) {
                           return "A0_" + std::to_string(static_cast<int>(p.param));
                         });

}  // namespace

namespace {

// The default cell's axis on an induction motor (Ls = Lr = 0.105 H in
// total, Rr = 1 ohm, 3 A rms magnetising current), switched on again.
class ObsImLoop : public ObsLoop {
 protected:
  void SetUp() override {
    ObsLoop::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::motor_type, drvtest::u16le(1)), 0);
    ASSERT_NO_FATAL_FAILURE(confirm_motor_data());
    for (const auto& [parid, value] :
         {std::pair{id::motor_stator_ind, 0.005f}, std::pair{id::motor_rotor_ind, 0.005f},
          std::pair{id::motor_mutual_ind, 0.1f}, std::pair{id::motor_rotor_res, 1.0f},
          std::pair{id::motor_magnetizing_current, 3.0f}})
      ASSERT_EQ(err(parid, drvtest::f32le(value)), 0) << parid;
    ASSERT_EQ(err(id::ctrl_cmd, drvtest::u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 5000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
};

// The full-order observer's model without its speed adaptation (gain 0),
// started at the simulated motor's speed, currents and magnetising current:
// its current estimate follows the motor's currents and its rotor flux
// state the motor's magnetising current on the flux angle.
TEST_F(ObsImLoop, Type120ModelFollowsTheSimulatedInductionMotor) {
  write(id::pos_obs1_mode, 120);
  ASSERT_EQ(slot(0).enabled, 1u);
  write_f32(id::pos_obs1_par_a0, 0.0f);
  EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(400000), drvtest::u16le(0))), 0);
  run(0.5f);
  const drv::CurrentCtrlData& r = axis->ireg;
  const drv::CtrlRecord& c = axis->ctrl;
  drv::ObserverSlot& o = slot(0);
  const float w = kTwoPi * c.pole_pairs * axis->sctrl.act_speed;
  ASSERT_GT(w, 80.0f);
  o.speed = w;
  o.x1 = r.i_alpha;
  o.x2 = r.i_beta;
  o.x3 = r.im_imr * c.cos_rho;
  o.x4 = r.im_imr * c.sin_rho;
  run(1.0f);
  EXPECT_EQ(o.speed, w);
  const float i_amp = std::hypot(r.i_alpha, r.i_beta);
  ASSERT_GT(i_amp, 1.0f);
  EXPECT_LT(std::hypot(o.x1 - r.i_alpha, o.x2 - r.i_beta), 0.03f * i_amp);
  EXPECT_NEAR(std::hypot(o.x3, o.x4), r.im_imr, 0.1f * r.im_imr);
  EXPECT_NEAR(wrapped(std::atan2(o.x4, o.x3) - c.rotor_flux_angle), 0.0f, 0.05f);
}

// The full-order observer with its own gains (ParIDs 1351..1353 as the mode
// sets them) on the running motor, its states restarted from the measured
// currents and its speed estimate at a wrong value: it adapts to the motor's
// electrical speed and its rotor flux state settles at the motor's
// magnetising current on the flux angle.
//
// The motor's stator resistance is an induction motor's (1 ohm, as its rotor
// resistance): with the default motor's 20 ohm against a rotor resistance
// of 1 ohm (stator time constant 5 ms against 105 ms) the speed adaptation
// runs away, as the same observer does in closed form on that motor.
class ObsImAdapt : public ObsImLoop {
 protected:
  void SetUp() override {
    ObsImLoop::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::motor_stator_res, drvtest::f32le(1.0f)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, drvtest::u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 5000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
};

TEST_P(ObsImAdapt, Type120AdaptsItsSpeedFromAWrongStart) {
  write(id::pos_obs1_mode, 120);
  EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(400000), drvtest::u16le(0))), 0);
  run(0.5f);
  const drv::CurrentCtrlData& r = axis->ireg;
  const drv::CtrlRecord& c = axis->ctrl;
  const float w = kTwoPi * c.pole_pairs * axis->sctrl.act_speed;
  ASSERT_GT(w, 80.0f);
  drv::ObserverSlot& o = slot(0);
  o.speed = GetParam() * w;
  o.x1 = o.x3 = r.i_alpha;
  o.x2 = o.x4 = r.i_beta;
  run(1.5f);
  EXPECT_NEAR(o.speed, w, 0.02f * w);
  EXPECT_NEAR(std::hypot(o.x3, o.x4), r.im_imr, 0.05f * r.im_imr);
  EXPECT_NEAR(wrapped(std::atan2(o.x4, o.x3) - c.rotor_flux_angle), 0.0f, 0.05f);
  EXPECT_NEAR(read_f32(id::pos_obs1_speed), o.speed, 0.01f * w);
}

INSTANTIATE_TEST_SUITE_P(StartSpeeds, ObsImAdapt, ::testing::Values(0.0f, 0.5f, 1.5f),
                         [](const ::testing::TestParamInfo<float>& p) {
                           return "Times" + std::to_string(static_cast<int>(10.0f * p.param)) + "Tenths";
                         });

// Started with the motor at standstill (the observer at its rest state), it
// follows the motor up to speed, and then through a reversal.
TEST_F(ObsImAdapt, Type120FollowsTheMotorFromStandstill) {
  write(id::pos_obs1_mode, 120);
  run(0.2f);
  drv::ObserverSlot& o = slot(0);
  EXPECT_NEAR(o.speed, 0.0f, 2.0f);
  const drv::CtrlRecord& c = axis->ctrl;
  for (const int32_t target : {400000, -400000}) {
    EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), drvtest::u16le(0))), 0);
    run(2.0f);
    const float w = kTwoPi * c.pole_pairs * axis->sctrl.act_speed;
    ASSERT_GT(w * static_cast<float>(target), 80.0f * 400000.0f) << target;
    EXPECT_NEAR(o.speed, w, 0.02f * std::fabs(w)) << target;
    EXPECT_NEAR(wrapped(std::atan2(o.x4, o.x3) - c.rotor_flux_angle), 0.0f, 0.05f) << target;
  }
}

}  // namespace
