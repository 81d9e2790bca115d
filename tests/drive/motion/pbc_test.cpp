// The pitch error and backlash compensation of a started drive: the checks
// of its mode write and parameters, the settling of the compensation with
// the position controller switched to the compensated position, its end by
// mode 0 and by its errors (settling, reference, parameters), the observer
// gains of mode 2, the backlash observer of mode 1 and the filter of mode
// 4; on the cell's closed loop, mode 5 following the set position's
// reversals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/sctrl.h"
#include "drive/motion/pbc.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kArresterPos = 584;  // user I4 variables: the arresters the tests set
constexpr uint16_t kArresterNeg = 585;
constexpr uint32_t kUnits = 10000;      // units per revolution of Encoder1

// A started drive running its whole schedule with the controller off, on
// Encoder1 (10000 units per revolution), whose position the tests move.
class Pbc : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    run_schedule();
    ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(kUnits)), 0);
    enc().home_valid = 1;
  }
  drv::PbcRecord& b() { return axis->pbc; }
  uint16_t status() { return b().status; }
  void arresters(int32_t positive, int32_t negative) {
    ASSERT_EQ(err(kArresterPos, i32le(positive)), 0);
    ASSERT_EQ(err(kArresterNeg, i32le(negative)), 0);
    ASSERT_EQ(err(id::pbc_parid_pos_arrester, u16le(kArresterPos)), 0);
    ASSERT_EQ(err(id::pbc_parid_neg_arrester, u16le(kArresterNeg)), 0);
  }
  // The mode written, run until it runs (status 6 or 7).
  void run_mode(uint16_t mode) {
    ASSERT_EQ(err(id::pbc_mode, u16le(mode)), 0);
    for (int i = 0; i < 20 && status() < drv::kPbcStatusPitch; ++i) cycle();
    ASSERT_TRUE(status() == drv::kPbcStatusPitch || status() == drv::kPbcStatusBacklash) << status();
  }
  // Moves Encoder1 by `units` and runs a cycle.
  void move(float units) {
    advance(enc(), std::llround(units * enc().incr_per_unit));
    cycle();
  }
  float act() { return static_cast<float>(enc().act_int) + enc().act_frac; }
  float loop_act() { return static_cast<float>(axis->pctrl.act_int) + axis->pctrl.act_frac; }
  std::vector<uint32_t> fifo_infos() {
    std::vector<uint32_t> out;
    for (const drv::ErrorFifoEntry& e : fifo_entries()) out.push_back(e.info);
    return out;
  }
  // The encoder and the position controller as without compensation.
  void expect_no_compensation() {
    EXPECT_EQ(*enc().comp_enable, 0);
    EXPECT_EQ(enc().comp_off_int, &drv::dummy_zero);
    EXPECT_EQ(enc().comp_off_frac, &drv::dummy_r4_zero);
    EXPECT_EQ(axis->pctrl.act_src_int, &enc().act_int);
    EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonPbc, 0u);
    EXPECT_EQ(b().cyc_el.function, nullptr);
    EXPECT_EQ(b().comp_value, 0.0f);
  }
};

class PbcRefusal : public drvtest::RefusalTest<Pbc> {};
TEST_P(PbcRefusal, LeavesTheValue) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Rows, PbcRefusal,
    ::testing::Values(
        drvtest::RefusalCase{"mode_6", id::pbc_mode, u16le(6), drv::kErrOutsideRange},
        drvtest::RefusalCase{"mode_6_with_negative_reference", id::pbc_mode, u16le(0x86), drv::kErrOutsideRange},
        drvtest::RefusalCase{"mode_63", id::pbc_mode, u16le(63), drv::kErrOutsideRange},
        drvtest::RefusalCase{"time_below_the_speed_loop_cycle", id::pbc_comp_time, f32le(0.0002f),
                             drv::kErrOutsideRange},
        drvtest::RefusalCase{"time_not_a_number", id::pbc_comp_time, f32le(std::nanf("")), drv::kErrInvalidFloat},
        drvtest::RefusalCase{"negative_inertia", id::pbc_inertia_backlash, f32le(-1.0f), drv::kErrOutsideRange},
        drvtest::RefusalCase{"noise_limit_above_1", id::pbc_noise_limit, f32le(1.5f), drv::kErrOutsideRange},
        drvtest::RefusalCase{"negative_flange_speed", id::pbc_max_speed_flange_change, f32le(-1.0f),
                             drv::kErrOutsideRange},
        drvtest::RefusalCase{"arrester_not_readable", id::pbc_parid_pos_arrester, u16le(id::tctrl_cmd), 1017}),
    drvtest::refusal_name);

// The compensation time: 0 clears it; from the speed-loop cycle (0.5 ms at
// the 1 ms cycle) on it sets the feed-forward limit of five times its
// speed-loop samples.
TEST_F(Pbc, TheCompensationTimeSetsTheFeedForwardLimit) {
  ASSERT_EQ(axis->ctrl.sctrl_cycle_time, 0.0005f);
  EXPECT_EQ(err(id::pbc_comp_time, f32le(0.0005f)), 0);
  EXPECT_EQ(b().ff_limit, 5);
  EXPECT_EQ(err(id::pbc_comp_time, f32le(0.0051f)), 0);
  EXPECT_EQ(b().ff_limit, 50);
  EXPECT_EQ(err(id::pbc_comp_time, f32le(1.0e30f)), 0);
  EXPECT_EQ(b().ff_limit, 0xFFFF);
  EXPECT_EQ(err(id::pbc_comp_time, f32le(0.0f)), 0);
  EXPECT_EQ(b().comp_time, 0.0f);
  EXPECT_EQ(b().ff_limit, 0);
}

// A mode is refused on an axis that is not referenced and during a
// movement; while one runs another is ignored.
TEST_F(Pbc, AModeNeedsAReferencedAxisAtRestAndIsIgnoredWhileOneRuns) {
  enc().home_valid = 0;
  EXPECT_EQ(err(id::pbc_mode, u16le(drv::kPbcPitch)), drv::kErrNotReferenced);
  EXPECT_EQ(status(), drv::kPbcStatusOff);
  enc().home_valid = 1;
  axis->sgen.state = drv::kSgenActive;  // a movement runs
  EXPECT_EQ(err(id::pbc_mode, u16le(drv::kPbcPitch)), drv::kErrMoveActive);
  EXPECT_EQ(status(), drv::kPbcStatusOff);
  axis->sgen.state = drv::kSgenStopped;
  ASSERT_NO_FATAL_FAILURE(arresters(0, 0));
  ASSERT_NO_FATAL_FAILURE(run_mode(drv::kPbcObserver));
  EXPECT_EQ(err(id::pbc_mode, u16le(drv::kPbcObserverFf)), 0);
  EXPECT_EQ(read_u32(id::pbc_mode), drv::kPbcObserver);
  EXPECT_EQ(status(), drv::kPbcStatusBacklash);
}

// Mode 3: the compensation is applied to the encoder and settles on the
// reference arrester (the positive one, 25 units) in rounds of two cycles,
// at least two of them; then the position controller controls the
// compensated position. Mode 0 ends it.
TEST_F(Pbc, PitchCompensationSettlesAndEntersThePositionTheLoopControls) {
  ASSERT_NO_FATAL_FAILURE(arresters(25, -40));
  move(1234.5f);
  ASSERT_EQ(err(id::pbc_mode, u16le(drv::kPbcPitch)), 0);
  std::vector<uint16_t> seen = {status()};
  for (int i = 0; i < 7; ++i) {
    cycle();
    seen.push_back(status());
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{2, 3, 2, 3, 2, 3, 4, 6}));
  EXPECT_EQ(read_u32(id::pbc_status), drv::kPbcStatusPitch);
  EXPECT_EQ(b().comp_value, 25.0f);
  EXPECT_EQ(read_u32(id::pbc_comp_output), 0u);
  move(10.0f);
  EXPECT_NEAR(act(), 1244.5f, 1e-3f);
  EXPECT_NEAR(static_cast<float>(enc().comp_int) + enc().comp_frac, act() + 25.0f, 1e-3f);
  EXPECT_NEAR(loop_act(), act() + 25.0f, 1e-3f);
  EXPECT_EQ(get_i32(id::pbc_load_pos), enc().act_int);
  // The arrester moves: so does the compensation.
  ASSERT_EQ(err(kArresterPos, i32le(30)), 0);
  cycle();
  EXPECT_NEAR(loop_act(), act() + 30.0f, 1e-3f);

  ASSERT_EQ(err(id::pbc_mode, u16le(drv::kPbcOff)), 0);
  EXPECT_EQ(status(), drv::kPbcStatusOff);
  EXPECT_EQ(read_u32(id::pbc_mode), 0u);
  cycle();
  expect_no_compensation();
  EXPECT_NEAR(loop_act(), act(), 1e-3f);
  EXPECT_TRUE(fifo_errors().empty());
}

// A reference arrester that never stays: after 250 rounds without settling
// the compensation ends with 6073, information 0, and leaves the encoder
// without compensation; the error status stays until the next mode write.
TEST_F(Pbc, NoSettlingIn250RoundsEndsWith6073) {
  ASSERT_NO_FATAL_FAILURE(arresters(0, 0));
  ASSERT_EQ(err(id::pbc_mode, u16le(drv::kPbcPitch)), 0);
  int32_t a = 0;
  for (int i = 1; i <= 501; ++i) {
    ASSERT_EQ(err(kArresterPos, i32le(++a)), 0);  // a cycle with the arrester moved
    ASSERT_TRUE(status() == drv::kPbcStatusSettle || status() == drv::kPbcStatusSettleCheck) << i;
  }
  ASSERT_EQ(err(kArresterPos, i32le(++a)), 0);
  EXPECT_EQ(status(), drv::kPbcStatusError);
  cycle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrAddFunctionError});
  EXPECT_EQ(fifo_infos(), std::vector<uint32_t>{drv::kPbcInfoNotSettled});
  EXPECT_EQ(status(), drv::kPbcStatusError);
  expect_no_compensation();
  ASSERT_EQ(err(kArresterPos, i32le(5)), 0);
  ASSERT_NO_FATAL_FAILURE(run_mode(drv::kPbcPitch));
}

// A running compensation whose axis loses its reference ends with 6073,
// information 1.
TEST_F(Pbc, ALostReferenceEndsTheCompensationWith6073) {
  for (const uint16_t mode : {drv::kPbcPitch, drv::kPbcObserver}) {
    SCOPED_TRACE(mode);
    axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
    ASSERT_NO_FATAL_FAILURE(arresters(-5, 5));
    ASSERT_NO_FATAL_FAILURE(run_mode(mode));
    enc().home_valid = 0;
    cycle();
    EXPECT_EQ(status(), drv::kPbcStatusError);
    EXPECT_EQ(b().observer, 0.0f);
    cycle();
    EXPECT_EQ(fifo_infos(), std::vector<uint32_t>{drv::kPbcInfoNotReferenced});
    expect_no_compensation();
    enc().home_valid = 1;
  }
}

// Mode 2's observer gains, from the speed-loop cycle w, the compensation
// time T, the inertia J and K = gain x torque constant / 2 pi.
TEST_F(Pbc, ModeTwoGainsFollowTheirFormulas) {
  ASSERT_NO_FATAL_FAILURE(arresters(-5, 5));
  ASSERT_EQ(err(id::sctrl_prop_amp, f32le(5.0f)), 0);
  ASSERT_EQ(err(id::pbc_comp_time, f32le(0.01f)), 0);
  ASSERT_EQ(err(id::pbc_inertia_backlash, f32le(2.0e-4f)), 0);
  ASSERT_NO_FATAL_FAILURE(run_mode(drv::kPbcObserverFf));
  const double w = axis->ctrl.sctrl_cycle_time;
  const double t = 0.01;
  const double j = 2.0e-4;
  const double k = 5.0 * axis->ctrl.torque_const * 0.15915494;
  ASSERT_GT(k, 0.0);
  const double o = std::exp(-w / t);
  const double v = std::exp(-w * k / j);
  const double u = 1.0 - v;
  const double w1 = w - j / k * u;
  const double m = u * (j / k) * u;
  const double r = w1 + m - v * w1;
  const double g1 = (o - 1.0) * (o - 1.0) / r;
  const double gain2 = (v + 2.0 * std::sqrt(g1 * r) - g1 * w1 - 1.0) / u;
  const double gain1 = -(enc().revs_per_unit * g1);
  EXPECT_NEAR(b().gain1, gain1, 1e-4 * std::fabs(gain1));
  EXPECT_NEAR(b().gain2, gain2, 1e-4 * std::fabs(gain2));
  EXPECT_NE(b().gain2, 0.0f);
}

// Parameters that give no gains end mode 2 with 6073, information 2, in
// the cycle of the write (which itself is accepted).
TEST_F(Pbc, UnusableModeTwoParametersEndWith6073) {
  struct Case {
    const char* name;
    float kp;
    float time;
    float inertia;
  };
  ASSERT_NO_FATAL_FAILURE(arresters(-5, 5));
  for (const Case c : {Case{"no_inertia", 5.0f, 0.01f, 0.0f}, Case{"no_time", 5.0f, 0.0f, 2.0e-4f},
                       Case{"no_gain", 0.0f, 0.01f, 2.0e-4f}}) {
    SCOPED_TRACE(c.name);
    axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
    ASSERT_EQ(err(id::sctrl_prop_amp, f32le(c.kp)), 0);
    ASSERT_EQ(err(id::pbc_comp_time, f32le(c.time)), 0);
    ASSERT_EQ(err(id::pbc_inertia_backlash, f32le(c.inertia)), 0);
    EXPECT_EQ(err(id::pbc_mode, u16le(drv::kPbcObserverFf)), 0);
    EXPECT_EQ(fifo_infos(), std::vector<uint32_t>{drv::kPbcInfoParameters});
    EXPECT_EQ(status(), drv::kPbcStatusError);
    EXPECT_EQ(b().gain1, 0.0f);
    expect_no_compensation();
  }
}

// Mode 1 with the controller off: the observer takes the encoder's
// increments of each cycle with the opposite sign inside the backlash and
// stops at its bounds, the arresters of 1514 (lower) and 1515 (upper); the
// flange-change speed limits its step.
TEST_F(Pbc, TheBacklashObserverCrossesTheBacklashBetweenTheArresters) {
  ASSERT_NO_FATAL_FAILURE(arresters(-20, 20));
  ASSERT_NO_FATAL_FAILURE(run_mode(drv::kPbcObserver));
  ASSERT_EQ(b().comp_value, -20.0f);  // settled on the reference arrester
  struct Step {
    float move;
    float comp;
  };
  for (const Step s : {Step{-10.0f, -10.0f}, Step{-15.0f, 5.0f}, Step{-25.0f, 20.0f}, Step{-5.0f, 20.0f},
                       Step{5.0f, 15.0f}, Step{50.0f, -20.0f}}) {
    move(s.move);
    EXPECT_NEAR(b().comp_value, s.comp, 2e-3f) << s.move;
    cycle();  // the encoder applies the value of the cycle before
    EXPECT_NEAR(loop_act(), act() + b().comp_value, 2e-3f) << s.move;
  }
  // 2 units per speed-loop cycle at most.
  ASSERT_EQ(err(id::pbc_max_speed_flange_change, f32le(2.0f / axis->ctrl.sctrl_cycle_time)), 0);
  move(-30.0f);
  EXPECT_NEAR(b().comp_value, -18.0f, 2e-3f);
  move(-30.0f);
  EXPECT_NEAR(b().comp_value, -16.0f, 2e-3f);
}

// Mode 4: the compensation is the reference arrester, and the output steps
// toward the filtered arrester's derivative over the speed-loop samples.
TEST_F(Pbc, ModeFourFiltersTheArresterIntoItsOutput) {
  ASSERT_NO_FATAL_FAILURE(arresters(10, 0));
  ASSERT_EQ(err(id::pbc_comp_time, f32le(0.004f)), 0);
  ASSERT_NO_FATAL_FAILURE(run_mode(drv::kPbcPitchFiltered));
  const float k = std::exp(-0.001f / 0.004f);
  EXPECT_NEAR(b().k, k, 1e-6f);
  const float gain = -(1.0f - k) * enc().revs_per_unit * 1000.0f;
  EXPECT_NEAR(b().deriv_gain, gain, 1e-6f);
  ASSERT_EQ(err(kArresterPos, i32le(14)), 0);
  EXPECT_EQ(b().comp_value, 14.0f);
  EXPECT_NEAR(b().deriv, 4.0f * gain, 1e-6f);
  EXPECT_NEAR(b().incr_per_sample, 4.0f * gain * 0.5f, 1e-6f);
  EXPECT_NEAR(b().filt_pos, 14.0f * (1.0f - k) + 10.0f * k, 1e-4f);
}

// Mode 5 on the cell's closed loop: the compensation moves to the lower
// arrester (1514) while the set position goes forward and to the upper one
// (1515) when it reverses, each time at the flange-change speed, and stays
// there.
class PbcLoop : public drvtest::ClosedLoopDrive {};

TEST_F(PbcLoop, ModeFiveFollowsTheSetPositionsReversalsAtTheFlangeChangeSpeed) {
  constexpr float kFlangeSpeed = 5000.0f;  // units/s: 2 units per 400 us cycle
  ASSERT_EQ(err(kArresterPos, i32le(-20)), 0);
  ASSERT_EQ(err(kArresterNeg, i32le(20)), 0);
  ASSERT_EQ(err(id::pbc_parid_pos_arrester, u16le(kArresterPos)), 0);
  ASSERT_EQ(err(id::pbc_parid_neg_arrester, u16le(kArresterNeg)), 0);
  ASSERT_EQ(err(id::pbc_max_speed_flange_change, f32le(kFlangeSpeed)), 0);
  ASSERT_EQ(err(id::pbc_mode, u16le(drv::kPbcSetPosition)), 0);
  for (int i = 0; i < 10; ++i) cycle();
  ASSERT_EQ(read_u32(id::pbc_status), drv::kPbcStatusBacklash);
  const float step_max = kFlangeSpeed * drv::tc_cycle_time * 1.0001f;
  // Runs to a target: the largest step of the compensation on the way.
  const auto run_to = [&](int32_t target) {
    EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(i32le(target), u16le(0))), 0);
    float largest = 0.0f;
    for (int i = 0; i < 2500; ++i) {
      const float before = axis->pbc.comp_value;
      cycle();
      largest = std::max(largest, std::fabs(axis->pbc.comp_value - before));
    }
    return largest;
  };
  EXPECT_LE(run_to(5000), step_max);
  EXPECT_EQ(axis->pbc.comp_value, -20.0f);
  EXPECT_EQ(axis->pbc.output, 0.0f);
  EXPECT_LE(run_to(0), step_max);
  EXPECT_EQ(axis->pbc.comp_value, 20.0f);
  EXPECT_LE(run_to(3000), step_max);
  EXPECT_EQ(axis->pbc.comp_value, -20.0f);
  EXPECT_NEAR(position() - 3000.0f, 0.0f, 1.0f);
  EXPECT_TRUE(fifo_errors().empty());
}

}  // namespace
