// The load simulation of a simulated axis: a constant torque accelerates the
// single mass as its inertia says, friction brakes it and holds it, the two
// directions mirror each other, the older and the Maxwell-friction models,
// external positions are followed across revolutions, the load gear
// converts without a lost increment, and the ParIDs refuse what they must.
#include "drive/control/load_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "drive/control/encoder/encoder.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::RefusalCase;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr uint32_t kIncr = 10000;   // increments per revolution of both encoders
constexpr uint16_t kUserI4 = 584;   // a user variable: the external position the tests set
constexpr uint16_t kEnc2Pos = 423;  // Encoder2's actual position

class LoadSim : public drvtest::EncoderDrive {
 protected:
  drv::LoadSimRecord& ls() { return axis->load_sim; }
  drv::EncoderInterface& speed() { return *axis->enc.speed_enc; }

  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(axis->ctrl.simulated, 1);  // the drive starts in complete simulation
    ASSERT_EQ(err(id::enc1_increments_per_rev, u32le(kIncr)), 0);
    ASSERT_EQ(err(id::enc2_increments_per_rev, u32le(kIncr)), 0);
    drv::enc_simu_on(&speed());
  }
  // A frictionless single mass of inertia j (model `model`).
  void single_mass(float j, float static_friction = 0.0f, float viscous = 0.0f,
                   uint16_t model = drv::kLoadSimSingleMass) {
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(j)), 0);
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(static_friction)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(viscous)), 0);
    ASSERT_EQ(err(id::sim_mode_model, u16le(model)), 0);
  }
  // `n` encoder samples with the motor torque `torque` (Nm) of the
  // simulated current loop.
  void samples(int n, float torque) {
    for (int k = 0; k < n; ++k) {
      axis->ireg.torque = torque;
      drv::get_sim_pos(&speed());
    }
  }
  // The speed encoder's travel in increments.
  int64_t travel() { return int64_t{speed().rev_count} * kIncr + speed().raw_pos; }
};

// ---- single mass ----

TEST_F(LoadSim, AConstantTorqueAcceleratesTheMassAsItsInertiaSays) {
  for (const float j : {0.01f, 0.02f}) {
    single_mass(j);
    ASSERT_EQ(ls().state, drv::kLoadSimStateSingleMass);
    const int64_t start = travel();
    const int n = 2000;
    const double torque = 0.25;
    samples(n, static_cast<float>(torque));
    const double t = ls().t;
    // ω = n T τ / J, and the travel is the sum of the samples' revolutions.
    EXPECT_NEAR(ls().omega, n * t * torque / j, 1e-4 * n * t * torque / j) << j;
    const double revs = t * t * torque / (j * kTwoPi) * n * (n + 1) / 2.0;
    EXPECT_NEAR(static_cast<double>(travel() - start), revs * kIncr, 2e-3 * revs * kIncr) << j;
    EXPECT_EQ(speed().counter - static_cast<int32_t>(start), static_cast<int32_t>(travel() - start));
  }
}

TEST_F(LoadSim, TheOlderModelAcceleratesByItsCoefficientPerSample) {
  single_mass(0.01f, 0.0f, 0.0f, drv::kLoadSimSingleMassOld);
  ASSERT_EQ(ls().state, drv::kLoadSimStateOld);
  samples(100, 0.5f);
  const double t = ls().t;
  EXPECT_NEAR(ls().revs_per_sample, 100 * t * t / (kTwoPi * 0.01) * 0.5, 1e-9);
}

TEST_F(LoadSim, StaticFrictionBrakesToStandstillWithoutTurningBack) {
  single_mass(0.01f, 0.2f);
  samples(500, 1.2f);  // 1.0 Nm net
  const float v = ls().omega;
  ASSERT_GT(v, 0.0f);
  // Without torque the friction takes B F off per sample; the mass stops at
  // exactly 0 and stays.
  samples(1, 0.0f);
  EXPECT_NEAR(ls().omega, v - ls().b * 0.2f, 1e-5f * v);
  samples(100000, 0.0f);
  EXPECT_EQ(ls().omega, 0.0f);
  const int64_t stopped = travel();
  samples(1000, 0.1f);  // below the friction: it holds
  EXPECT_EQ(ls().omega, 0.0f);
  EXPECT_EQ(travel(), stopped);
}

TEST_F(LoadSim, ViscousFrictionDecaysTheSpeedExponentially) {
  const float beta = 0.5f;  // Nm per rev/s
  single_mass(0.01f, 0.0f, beta);
  samples(500, 1.0f);
  const double v0 = ls().omega;
  const int k = 1000;
  samples(k, 0.0f);
  const double t = ls().t;
  EXPECT_NEAR(ls().omega / v0, std::exp(-k * t * (beta / kTwoPi) / 0.01), 1e-4);
}

struct Direction {
  const char* name;
  float torque;           // Nm
  float static_friction;  // Nm
  float viscous;          // Nm per rev/s
  uint16_t model;
};
void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

class LoadSimDirection : public LoadSim, public ::testing::WithParamInterface<Direction> {};

TEST_P(LoadSimDirection, TheTwoDirectionsMirrorEachOther) {
  const Direction& d = GetParam();
  std::vector<int64_t> moved;
  std::vector<float> speeds;
  for (const float sign : {1.0f, -1.0f}) {
    single_mass(0.01f, d.static_friction, d.viscous, d.model);
    const int64_t start = travel();
    samples(3000, sign * d.torque);
    samples(500, 0.0f);
    moved.push_back(travel() - start);
    speeds.push_back(ls().model == drv::kLoadSimSingleMassOld ? ls().revs_per_sample : ls().omega);
  }
  EXPECT_NE(moved[0], 0);
  EXPECT_NEAR(static_cast<double>(moved[0]), -static_cast<double>(moved[1]), 1.0);
  EXPECT_EQ(speeds[0], -speeds[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSimDirection,
    ::testing::Values(Direction{"frictionless", 0.3f, 0.0f, 0.0f, drv::kLoadSimSingleMass},
                      Direction{"static", 0.3f, 0.1f, 0.0f, drv::kLoadSimSingleMass},
                      Direction{"static_and_viscous", 0.3f, 0.1f, 0.2f, drv::kLoadSimSingleMass},
                      Direction{"older_model", 0.3f, 0.1f, 0.0f, drv::kLoadSimSingleMassOld}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LoadSim, BelowTheStaticFrictionAStandingMassProducesNoIncrements) {
  for (const float torque : {0.19f, -0.19f, 0.0f}) {
    single_mass(0.01f, 0.2f);
    const int64_t start = travel();
    samples(1000, torque);
    EXPECT_EQ(ls().omega, 0.0f) << torque;
    EXPECT_EQ(travel(), start) << torque;
    EXPECT_EQ(speed().pos_diff, 0) << torque;
  }
}

TEST_F(LoadSim, DefaultModelTakesItsParametersFromTheMotorInertia) {
  drv::parid_put_row_f32(id::motor_inertia, 0.004f);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimDefault)), 0);
  EXPECT_EQ(ls().inertia1, 0.004f);
  EXPECT_FLOAT_EQ(ls().static_friction1, 9.3626755f * 0.004f);
  EXPECT_FLOAT_EQ(ls().inertia2, 0.04f);
  EXPECT_EQ(ls().state, drv::kLoadSimStateSingleMass);
}

// ---- Maxwell friction ----

TEST_F(LoadSim, MaxwellFrictionHoldsBelowItsBreakawayAndSlidesAbove) {
  ASSERT_EQ(err(id::sim_mode_inertia1, f32le(0.01f)), 0);
  ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(0.5f)), 0);
  ASSERT_EQ(err(id::sim_mode_static_friction_pos, f32le(1.0f)), 0);
  ASSERT_EQ(err(id::sim_mode_static_friction_neg, f32le(1.0f)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_gradient, f32le(0.01f)), 0);  // deflection limit 100 units
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimMaxwell)), 0);
  ASSERT_EQ(ls().state, drv::kLoadSimStateMaxwell);
  samples(20000, 0.5f);
  const float held = static_cast<float>(ls().speed_sim.acc) * speed().units_per_incr;
  EXPECT_LT(std::fabs(held), 100.0f);
  EXPECT_NEAR(ls().friction_torque, 0.5f, 0.05f);
  // Above the breakaway torque the element slides and the mass runs away.
  samples(20000, 1.5f);
  EXPECT_GT(static_cast<float>(ls().speed_sim.acc) * speed().units_per_incr, 1000.0f);
  EXPECT_NEAR(ls().friction_torque, 1.0f, 1e-3f);
}

// ---- external positions ----

TEST_F(LoadSim, ExternalPositionsAreFollowedAcrossRevolutions) {
  ASSERT_EQ(err(kUserI4, u32le(0)), 0);
  ASSERT_EQ(err(id::sim_mode_parid_motor_pos, u16le(kUserI4)), 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimExternal)), 0);
  ASSERT_EQ(ls().state, drv::kLoadSimStateExternal);
  const int64_t start = travel();
  int64_t total = 0;
  // One source update per two samples; an update without movement at the
  // end of each run puts the encoder onto the source.
  const auto run = [&](int updates, int32_t step) {
    for (int u = 0; u <= updates; ++u) {
      const int32_t d = u < updates ? step : 0;
      total += d;
      const int64_t source = ((total % kIncr) + kIncr) % kIncr;
      set_u32(kUserI4, static_cast<uint32_t>(source));
      samples(2, 0.0f);
    }
  };
  run(1000, 3001);  // about 300 revolutions forward
  EXPECT_EQ(travel() - start, total);
  EXPECT_EQ(speed().raw_pos, ((total % kIncr) + kIncr) % kIncr);
  run(1500, -2999);  // and back beyond the start
  EXPECT_EQ(travel() - start, total);
  EXPECT_EQ(speed().counter, static_cast<int32_t>(total));
}

// ---- gears ----

TEST_F(LoadSim, TheLoadGearConvertsWithoutALostIncrement) {
  ASSERT_EQ(err(id::sim_mode_gearbox_input_rev, u32le(2)), 0);
  ASSERT_EQ(err(id::sim_mode_gearbox_output_rev, u32le(3)), 0);
  ASSERT_EQ(err(id::sim_mode_gearbox_dir, u32le(255)), 0);
  ASSERT_EQ(err(id::sim_mode_parid_load_enc, u16le(kEnc2Pos)), 0);
  drv::EncoderInterface& load = axis->enc.itf[1];
  ASSERT_EQ(ls().load_enc, &load);
  ASSERT_EQ(ls().load_enc_simulated, 1);
  single_mass(0.01f, 0.0f, 0.0f, drv::kLoadSimSingleMassGear);
  ASSERT_EQ(ls().gear_ratio, -1.5f);
  int64_t motor = 0;
  int64_t load_total = 0;
  for (int k = 0; k < 3000; ++k) {
    samples(1, k < 2000 ? 0.3f : -0.7f);
    motor += speed().pos_diff;
    load_total += load.pos_diff;
  }
  ASSERT_NE(motor, 0);
  // 2 x load = -3 x motor, less what the gear remainder still holds.
  EXPECT_EQ(2 * load_total, -3 * motor - ls().lgear_rem);
  EXPECT_LT(std::abs(ls().lgear_rem), 2);
  EXPECT_EQ(int64_t{load.rev_count} * kIncr + load.raw_pos, load_total);
}

TEST_F(LoadSim, TheMotorEncoderGearConvertsWithoutALostIncrement) {
  // Three encoder revolutions per two motor revolutions (a gear needs a
  // phasing method that measures the offset).
  ASSERT_EQ(err(id::phasing_mode, u16le(1)), 0);
  ASSERT_EQ(err(id::sctrl_enc_gear_enc_rev, u32le(3)), 0);
  ASSERT_EQ(err(id::sctrl_enc_gear_motor_rev, u32le(2)), 0);
  ASSERT_EQ(axis->sctrl.gear_active, 1);
  single_mass(0.01f);
  const int32_t start = ls().speed_sim.acc;
  int64_t encoder = 0;
  for (int k = 0; k < 3000; ++k) {
    samples(1, k < 2000 ? 0.3f : -0.7f);
    encoder += speed().pos_diff;
  }
  const int64_t motor = ls().speed_sim.acc - start;
  ASSERT_NE(motor, 0);
  EXPECT_EQ(2 * encoder, 3 * motor - ls().egear_rem_speed);
  EXPECT_LE(std::abs(ls().egear_rem_speed), 2);
}

TEST_F(LoadSim, ModelsOtherThanTheGearedOnesResetTheGearToOneToOne) {
  ASSERT_EQ(err(id::sim_mode_gearbox_input_rev, u32le(2)), 0);
  ASSERT_EQ(err(id::sim_mode_gearbox_output_rev, u32le(3)), 0);
  single_mass(0.01f);
  EXPECT_EQ(ls().gear_in, 1u);
  EXPECT_EQ(ls().gear_out, 1u);
  EXPECT_EQ(ls().gear_ratio, 1.0f);
}

// ---- without a model ----

TEST_F(LoadSim, WhileATwoMassModelIsBuiltTheEncoderStandsStill) {
  single_mass(0.01f);
  samples(1000, 1.0f);
  ASSERT_NE(speed().pos_diff, 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
  EXPECT_TRUE(ls().state == drv::kLoadSimStateTwoMassRequested || ls().state == drv::kLoadSimStateTwoMassBuilding);
  EXPECT_EQ(ls().model_fct, nullptr);
  // No phantom motion from the last difference.
  const int64_t stopped = travel();
  samples(100, 1.0f);
  EXPECT_EQ(travel(), stopped);
}

// ---- ParIDs ----

class LoadSimRefusal : public drvtest::RefusalTest<LoadSim> {};

TEST_P(LoadSimRefusal, KeepsTheOldValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSimRefusal,
    ::testing::Values(RefusalCase{"gear_dir_1", id::sim_mode_gearbox_dir, u32le(1), drv::kErrOutsideRange},
                      RefusalCase{"model_5", id::sim_mode_model, u16le(5), drv::kErrAboveMaxU},
                      RefusalCase{"model_8003", id::sim_mode_model, u16le(0x8003), drv::kErrAboveMaxU},
                      RefusalCase{"load_enc_virtual", id::sim_mode_parid_load_enc, u16le(1322), drv::kErrOutsideRange},
                      RefusalCase{"load_enc_not_an_encoder", id::sim_mode_parid_load_enc, u16le(kUserI4),
                              drv::kErrOutsideRange},
                      RefusalCase{"inertia_0", id::sim_mode_inertia1, f32le(0.0f), drv::kErrBelowMinFl},
                      RefusalCase{"friction_negative", id::sim_mode_static_friction1, f32le(-0.1f), drv::kErrBelowMinFl},
                      RefusalCase{"gradient_0", id::sim_mode_friction_gradient, f32le(0.0f), drv::kErrBelowMinFl},
                      RefusalCase{"gear_in_0", id::sim_mode_gearbox_input_rev, u32le(0), drv::kErrBelowMinU},
                      RefusalCase{"state_read_only", id::sim_mode_state, u32le(7), drv::kErrReadOnly}),
    drvtest::refusal_name);

TEST_F(LoadSim, TheLoadEncoderLeavesSimulationWhenTheConstantZeroIsNamed) {
  ASSERT_EQ(err(id::sim_mode_parid_load_enc, u16le(kEnc2Pos)), 0);
  ASSERT_EQ(axis->enc.itf[1].simulated, 1);
  ASSERT_EQ(err(id::sim_mode_parid_load_enc, u16le(id::fb_constant_zero)), 0);
  EXPECT_EQ(axis->enc.itf[1].simulated, 0);
  EXPECT_EQ(ls().load_enc, nullptr);
  EXPECT_EQ(ls().load_enc_configured, 0);
}

TEST_F(LoadSim, TheSimulationSwitchTakesTheNamedLoadEncoderAlong) {
  leave_simulation();
  ASSERT_EQ(err(id::sim_mode_parid_load_enc, u16le(kEnc2Pos)), 0);
  EXPECT_EQ(axis->enc.itf[1].simulated, 0);
  drv::ctrl_init_sim_on();
  EXPECT_EQ(axis->enc.itf[1].simulated, 1);
  EXPECT_EQ(ls().load_enc_simulated, 1);
  drv::ctrl_init_sim_off();
  EXPECT_EQ(axis->enc.itf[1].simulated, 0);
  EXPECT_EQ(ls().load_enc_simulated, 0);
  EXPECT_EQ(ls().load_enc_configured, 1);
}

}  // namespace
