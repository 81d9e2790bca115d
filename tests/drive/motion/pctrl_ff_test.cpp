// The position controller's feed forward on a started drive: the inertia
// torque of a known set-value profile, the acceleration filter, the speed
// feed forward filter and the shift of the delayed set position, friction
// and the Maxwell friction model, the external torque, and the mode and
// parameter checks.
#include "drive/motion/pctrl_ff.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A drive in vector control with torque feed forward (controller mode 33).
class Ff : public drvtest::EncoderDrive {
 protected:
  drv::PctrlFfRecord& f() { return axis->pctrl_ff; }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(id::ctrl_mode, Bytes{33}), 0);
  }
  float rpu() { return axis->enc.speed_enc->revs_per_unit; }
  float tc() { return drv::tc_cycle_time; }
  float torque_ff() { return std::bit_cast<float>(read_u32(id::ff_set_stator_current)); }
  // One cycle of the feed forward with the raw speed feed forward v
  // (units/s): speed part, then torque part, as the position controller
  // calls them.
  float step(float v) {
    drv::PosPair p2{0, 0.0f};
    drv::PosPair p1{0, 0.0f};
    float v_ff = v;
    axis->pctrl.ff_speed(&v_ff, &p2, &p1);
    axis->pctrl.ff_torque(v);
    return f().torque_ff;
  }
};

// A constant acceleration a gives the inertia torque 2 pi J a (in the
// speed encoder's revolutions); a changing inertia adds 2 pi dJ/dt v / 2.
TEST_F(Ff, InertiaTorqueOfAConstantAcceleration) {
  const float j = 0.01f;  // kg m²
  ASSERT_EQ(err(id::ff_inertia, f32le(j)), 0);
  const float a = 2000.0f;  // units/s²
  float t = 0.0f;
  for (int k = 1; k <= 20; ++k) t = step(a * tc() * static_cast<float>(k));
  const double expected = kTwoPi * j * a * rpu();
  EXPECT_NEAR(t, expected, 1e-3 * expected);
  // At constant speed no inertia torque; the inertia changing by dJ per
  // cycle gives 2 pi 0.5 dJ v / tc.
  const float v = 20.0f * a * tc();
  EXPECT_NEAR(step(v), 0.0f, 1e-6f);
  const float dj = 0.001f;
  axis->pctrl_ff.inertia = j + dj;
  const double change = kTwoPi * 0.5 * dj * v / tc() * rpu();
  EXPECT_NEAR(step(v), change, 1e-3 * change);
}

// The acceleration filter: two equal lags with tc / (T x 1.553774) each;
// at or below tc none.
TEST_F(Ff, AccelerationFilterTimeAtOrBelowTcDoesNotFilter) {
  ASSERT_EQ(err(id::ff_inertia, f32le(0.01f)), 0);
  for (const float time : {0.0f, drv::tc_cycle_time}) {
    ASSERT_EQ(err(id::ff_acc_filter_tc, f32le(time)), 0);
    EXPECT_EQ(f().alpha_a, 1.0f) << time;
  }
  ASSERT_EQ(err(id::ff_acc_filter_tc, f32le(10.0f * tc())), 0);
  const float alpha = 1.0f / (10.0f * 1.553774f);
  EXPECT_FLOAT_EQ(f().alpha_a, alpha);
  step(0.0f);
  const float v = 2.0f;
  const float m = static_cast<float>(kTwoPi) * 0.01f * v / tc();
  EXPECT_NEAR(step(v), alpha * alpha * m * rpu(), 1e-4f * m * rpu());
}

// Standard cycle-time mode: the filtered speed feed forward, and p1 moved
// back by half a cycle of the previous speed.
TEST_F(Ff, SpeedPartFiltersTheFeedForwardAndMovesP1) {
  ASSERT_EQ(axis->sched.cycle_time_mode, drv::kCycleTimeModeStandard);
  ASSERT_EQ(axis->sctrl.filt_b, 1.0f);  // no speed filter
  drv::PosPair p2{0, 0.0f};
  drv::PosPair p1{1000, 0.0f};
  float v = 100.0f;
  drv::lreg_ffctrl_standard(&v, &p2, &p1);
  EXPECT_FLOAT_EQ(v, 100.0f - 100.0f / 4.0f);  // the previous speed was 0
  EXPECT_EQ(p1.integer, 1000);
  v = 100.0f;
  drv::lreg_ffctrl_standard(&v, &p2, &p1);
  EXPECT_FLOAT_EQ(v, 100.0f);
  const float shift = 0.5f * tc() * 100.0f;
  EXPECT_NEAR(static_cast<float>(p1.integer - 1000) + p1.fraction, -shift, 1e-5f);
}

struct FrictionCase {
  const char* name;
  float v;         // units/s
  float expected;  // Nm
};
void PrintTo(const FrictionCase& c, std::ostream* os) { *os << c.name; }

class Friction : public Ff, public ::testing::WithParamInterface<FrictionCase> {};

// C0 = 100 units/s, T+ = 2 Nm, T- = 3 Nm: a speed of exactly C0 already
// adds T+.
TEST_P(Friction, TorqueOfTheDirectionFromC0On) {
  ASSERT_EQ(err(id::ff_friction_c0, f32le(100.0f)), 0);
  ASSERT_EQ(err(id::ff_torque_pos_dir, f32le(2.0f)), 0);
  ASSERT_EQ(err(id::ff_torque_neg_dir, f32le(3.0f)), 0);
  EXPECT_FLOAT_EQ(step(GetParam().v), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, Friction,
                         ::testing::Values(FrictionCase{"at_c0", 100.0f, 2.0f}, FrictionCase{"below_c0", 99.9f, 0.0f},
                                           FrictionCase{"at_minus_c0", -100.0f, -3.0f},
                                           FrictionCase{"standstill", 0.0f, 0.0f}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Ff, SpeedTorqueFactorAddsInModeZero) {
  ASSERT_EQ(err(id::ff_speed_torque_factor, f32le(0.5f)), 0);
  step(40.0f);
  EXPECT_NEAR(step(40.0f), 40.0f * 0.5f * rpu(), 1e-6f);
}

// Maxwell friction (C0 = 10 per unit, T+ = T- = 1 Nm, no damping): within
// 1/C0 of the reference the spring's share, beyond it the reference is
// dragged at 1/C0 and the torque is T+ (or -T-).
TEST_F(Ff, MaxwellReferenceFollowsAtItsRangeWithFullFriction) {
  ASSERT_EQ(err(id::ff_friction_c0, f32le(10.0f)), 0);
  ASSERT_EQ(err(id::ff_torque_pos_dir, f32le(1.0f)), 0);
  ASSERT_EQ(err(id::ff_torque_neg_dir, f32le(1.0f)), 0);
  ASSERT_EQ(err(id::ff_mode, u16le(drv::kFfModeMaxwell)), 0);
  drv::PctrlRecord& p = axis->pctrl;
  drv::ffctrl_set_reference({0, 0.0f});
  p.set_int = 0;
  p.set_frac = 0.05f;
  EXPECT_NEAR(step(0.0f), 0.5f * 2.0f * 0.5f + 0.5f * 2.0f - 1.0f, 1e-5f);  // z = 0.5
  p.set_int = 5;
  p.set_frac = 0.0f;
  EXPECT_NEAR(step(0.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(static_cast<float>(f().ref_int - 5) + f().ref_frac, -0.1f, 1e-5f);
  p.set_int = -5;
  EXPECT_NEAR(step(0.0f), -1.0f, 1e-5f);
}

// Mode 1: the external (load) torque of two cycles ago.
TEST_F(Ff, ExternalTorqueIsTheValueOfTwoCyclesAgo) {
  ASSERT_EQ(err(id::ff_mode, u16le(drv::kFfModeExtTorque)), 0);
  const float load[] = {1.0f, 2.0f, 3.0f, 4.0f};
  float out[4] = {};
  for (int k = 0; k < 4; ++k) {
    f().load_torque = load[k];
    out[k] = step(0.0f);
  }
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  EXPECT_FLOAT_EQ(out[3], 2.0f);
}

TEST_F(Ff, ModesNeedTorqueFeedForwardAndAnInvalidModeChangesNothing) {
  const drv::PctrlFfSpeedFct speed = axis->pctrl.ff_speed;
  const drvtest::Answer a = cwrite(id::ff_mode, u16le(4));
  EXPECT_EQ(a.error(), drv::kErrOutsideRange);
  EXPECT_EQ(axis->pctrl.ff_speed, speed);
  EXPECT_EQ(read_u32(id::ff_mode), 0u);
  // The model-based mode checks its parameters.
  EXPECT_EQ(err(id::ff_mode, u16le(drv::kFfModeModelBased)), drv::kErrNeededTooLow);
  ASSERT_EQ(err(id::ctrl_mode, Bytes{1}), 0);
  for (const uint16_t mode : {drv::kFfModeExtTorque, drv::kFfModeModelBased}) {
    const drvtest::Answer b = cwrite(id::ff_mode, u16le(mode));
    EXPECT_EQ(b.error(), drv::kErrParMissing);
    EXPECT_EQ(b.info(), id::ctrl_mode);
  }
  EXPECT_EQ(err(id::ff_mode, u16le(drv::kFfModeMaxwell)), 0);
}

class FfRefusal : public drvtest::RefusalTest<Ff> {};
TEST_P(FfRefusal, LeavesTheValue) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Rows, FfRefusal,
    ::testing::Values(drvtest::RefusalCase{"negative_speed_torque_factor", id::ff_speed_torque_factor, f32le(-1.0f),
                                           drv::kErrOutsideRange},
                      drvtest::RefusalCase{"negative_torque", id::ff_torque_pos_dir, f32le(-1.0f),
                                           drv::kErrBelowMinFl},
                      drvtest::RefusalCase{"negative_inertia", id::ff_inertia, f32le(-0.1f), drv::kErrBelowMinFl},
                      drvtest::RefusalCase{"load_torque_not_a_number", id::ff_load_torque, f32le(std::nanf("")),
                                           drv::kErrInvalidFloat},
                      drvtest::RefusalCase{"inertia_source_not_r4", id::ff_parid_inertia, u16le(id::ff_mode), 1017}),
    drvtest::refusal_name);

TEST_F(Ff, FrictionC0IsAtLeastTheSmallestFloat) {
  ASSERT_EQ(err(id::ff_friction_c0, f32le(0.0f)), 0);
  EXPECT_EQ(f().c0, 1.1920929e-7f);
}

}  // namespace
