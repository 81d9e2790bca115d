// Actual positions of the encoder interfaces on a started drive: exact
// revolution counting for non-integer scalings over many revolutions,
// across the 32-bit wrap and backwards; the accumulators rebuilt from a
// revolution count; the scaling ParIDs and their refusals; the tracking
// filter; encoder homing.
#include <gtest/gtest.h>

#include <cstdint>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "encoder_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u32le;
namespace id = parid::id;

class ActPos : public drvtest::EncoderDrive {
 protected:
  // Scales Encoder1 through its ParIDs.
  void scale(uint32_t units, uint32_t revs, uint32_t increments, uint8_t count_dir = 0) {
    ASSERT_EQ(err(id::enc1_increments_per_rev, u32le(increments)), 0);
    ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(units)), 0);
    ASSERT_EQ(err(id::enc1_load_scaling_enc_rev, u32le(revs)), 0);
    ASSERT_EQ(err(id::enc1_load_scaling_count_dir, Bytes{count_dir}), 0);
  }
  // The exact position after n revolutions from 0: n U / R units, the whole
  // part wrapped to 32 bits, the rest as a fraction of the same sign.
  void expect_revolutions(const drv::EncoderInterface& e, int64_t n, int dir) {
    const int64_t v = n * int64_t{e.units} * dir;
    const int64_t whole = v / e.revs;
    const double frac = static_cast<double>(v % e.revs) / e.revs;
    EXPECT_EQ(e.act_int, static_cast<int32_t>(static_cast<uint32_t>(whole))) << "after " << n;
    EXPECT_NEAR(e.act_frac, frac, 1e-6) << "after " << n;
  }
};

struct ScaleCase {
  const char* name;
  uint32_t units;
  uint32_t revs;
  uint32_t increments;
  int64_t revolutions;
  uint8_t count_dir;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class ActPosScaling : public ActPos, public ::testing::WithParamInterface<ScaleCase> {};

// Forward n revolutions, back 2n, forward n: every stop is exact, and the
// end is exactly the start.
TEST_P(ActPosScaling, ManyRevolutionsStayExactForwardAndBack) {
  const ScaleCase& c = GetParam();
  scale(c.units, c.revs, c.increments, c.count_dir);
  drv::EncoderInterface& e = enc(0);
  const int dir = c.count_dir == 0 ? 1 : -1;
  expect_revolutions(e, 0, dir);
  revolutions(e, c.revolutions);
  expect_revolutions(e, c.revolutions, dir);
  revolutions(e, -2 * c.revolutions);
  expect_revolutions(e, -c.revolutions, dir);
  revolutions(e, c.revolutions);
  EXPECT_EQ(e.act_int, 0);
  EXPECT_EQ(e.acc_units, 0);
  EXPECT_EQ(e.acc_rem, 0);
  EXPECT_FLOAT_EQ(e.act_frac, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Scalings, ActPosScaling,
    ::testing::Values(ScaleCase{"third_of_a_revolution", 10000, 3, 4096, 300000, 0},
                      ScaleCase{"past_the_32_bit_wrap", 1000000, 7, 1024, 20000, 0},
                      ScaleCase{"largest_units_many_wraps", 2147483647, 65536, 4096, 100000, 0},
                      ScaleCase{"reversed_count_direction", 10000, 3, 4096, 100000, 255},
                      ScaleCase{"reversed_past_the_wrap", 1000000, 7, 1024, 20000, 255}),
    [](const ::testing::TestParamInfo<ScaleCase>& i) { return std::string(i.param.name); });

TEST_F(ActPos, ThirdsOfARevolutionAccumulateExactly) {
  scale(10000, 3, 4096);
  drv::EncoderInterface& e = enc(0);
  revolutions(e, 1);
  EXPECT_EQ(e.acc_units, 3333);
  EXPECT_EQ(e.acc_rem, 1);
  revolutions(e, 2);
  EXPECT_EQ(e.acc_units, 10000);
  EXPECT_EQ(e.acc_rem, 0);
  EXPECT_EQ(e.act_int, 10000);
  // Within the revolution the raw position adds its share.
  advance(e, 1024);
  EXPECT_EQ(e.act_int, 10833);
  EXPECT_NEAR(e.act_frac, 1.0 / 3.0, 1e-4);
}

TEST_F(ActPos, CountDirection255DecreasesWhileRawIncreases) {
  scale(10000, 1, 4096, 255);
  drv::EncoderInterface& e = enc(0);
  advance(e, 1024);
  EXPECT_EQ(e.act_int, -2500);
  revolutions(e, 1);
  EXPECT_EQ(e.act_int, -12500);
}

TEST_F(ActPos, AJumpOfExactlyHalfARevolutionIsNoWrap) {
  scale(10000, 1, 4096);
  drv::EncoderInterface& e = enc(0);
  e.raw_pos = 2048;
  drv::read_act_position(&e);
  EXPECT_EQ(e.acc_units, 0);
  e.raw_pos = 0;
  drv::read_act_position(&e);
  EXPECT_EQ(e.acc_units, 0);
  EXPECT_EQ(e.act_int, 0);
  // One increment more than half a revolution is a wrap backwards.
  e.raw_pos = 2049;
  drv::read_act_position(&e);
  EXPECT_EQ(e.acc_units, -10000);
}

// The accumulators rebuilt from a revolution count equal those counted
// revolution by revolution, also where n x (U mod R) needs 64 bits.
TEST_F(ActPos, AccumulatorsFromARevolutionCountEqualTheCountedOnes) {
  for (const int64_t n : {int64_t{100000}, int64_t{-100000}, int64_t{-1}, int64_t{1}}) {
    scale(2147483647, 65536, 4096);
    drv::EncoderInterface& e = enc(0);
    revolutions(e, n);
    const int32_t counted_units = e.acc_units;
    const int32_t counted_rem = e.acc_rem;
    e.rev_count = static_cast<int32_t>(n);
    drv::get_pos_revo_sum(&e);
    EXPECT_EQ(e.acc_units, counted_units) << n;
    EXPECT_EQ(e.acc_rem, counted_rem) << n;
    EXPECT_EQ(e.acc_rem, static_cast<int32_t>((n * 65535) % 65536)) << n;
  }
}

TEST_F(ActPos, ScalingChangeRestartsFromTheRevolutionCountAndClearsHoming) {
  scale(10000, 1, 4096);
  drv::EncoderInterface& e = enc(0);
  e.rev_count = 5;
  e.raw_pos = 1024;
  e.homing_offset = 77;
  e.home_valid = 1;
  ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(20000)), 0);
  EXPECT_EQ(e.homing_offset, 0);
  EXPECT_EQ(e.home_valid, 0u);
  EXPECT_EQ(e.acc_units, 100000);
  drv::read_act_position(&e);
  EXPECT_EQ(e.act_int, 105000);
}

TEST_F(ActPos, ScalingWritesAreCheckedAndRefusedWhileTheLoopIsActive) {
  EXPECT_EQ(err(id::enc1_load_scaling_units, u32le(0)), drv::kErrBelowMinU);
  EXPECT_EQ(err(id::enc2_load_scaling_enc_rev, u32le(0x80000000u)), drv::kErrAboveMaxU);
  EXPECT_EQ(err(id::enc3_load_scaling_count_dir, Bytes{1}), drv::kErrOutsideRange);
  EXPECT_EQ(err(id::enc1_pos_filter_tc, f32le(1001.0f)), drv::kErrAboveMaxFl);
  EXPECT_EQ(err(id::enc2_pos_filter_extrapolation_time, f32le(-0.1f)), drv::kErrBelowMinFl);
  EXPECT_EQ(enc(2).count_dir, 0);

  // Controller on: the speed and position encoder (Encoder1) refuses, the
  // others accept.
  set_u32(id::ctrl_state, 16);
  EXPECT_EQ(err(id::enc1_load_scaling_units, u32le(5000)), drv::kErrControllerOn);
  EXPECT_EQ(err(id::enc1_pos_filter_tc, f32le(0.1f)), drv::kErrControllerOn);
  EXPECT_EQ(enc(0).units, 10000u);
  EXPECT_EQ(err(id::enc2_load_scaling_units, u32le(5000)), 0);
  EXPECT_EQ(enc(1).units, 5000u);
}

TEST_F(ActPos, MotorEncoderScalingActsOnTheSpeedEncoder) {
  ASSERT_EQ(err(id::motor_enc_load_scaling_units, u32le(360)), 0);
  ASSERT_EQ(err(id::motor_enc_load_scaling_enc_rev, u32le(2)), 0);
  ASSERT_EQ(err(id::motor_enc_load_scaling_count_dir, Bytes{255}), 0);
  EXPECT_EQ(enc(0).units, 360u);
  EXPECT_EQ(enc(0).revs, 2u);
  EXPECT_EQ(enc(0).dir, -1);
  EXPECT_EQ(read_u32(id::motor_enc_load_scaling_units), 360u);
}

// ---- tracking filter ----

TEST_F(ActPos, FilterOffFollowsTheActualPosition) {
  drv::EncoderInterface& e = enc(0);
  ASSERT_EQ(err(id::enc1_pos_filter_tc, f32le(0.005f)), 0);  // below 7 cycles
  ASSERT_EQ(err(id::enc1_pos_filter_extrapolation_time, f32le(0.0f)), 0);
  EXPECT_EQ(e.filter.active, 0);
  EXPECT_EQ(e.filter.t10, 0.0f);
  advance(e, 1000000);
  EXPECT_EQ(e.filt_int, e.act_int);
  EXPECT_EQ(e.filt_frac, e.act_frac);
}

TEST_F(ActPos, ShortTimeConstantLeavesAOneStepExtrapolation) {
  drv::EncoderInterface& e = enc(0);
  ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(67108864)), 0);  // one unit per increment
  ASSERT_EQ(err(id::enc1_pos_filter_extrapolation_time, f32le(0.01f)), 0);
  EXPECT_EQ(e.filter.active, 1);
  EXPECT_EQ(e.filter.k4, 1.0f);
  // A constant speed of 100 units per cycle: the speed estimate settles at
  // the motion of one extrapolation time, by which the output runs ahead.
  for (int i = 0; i < 200; ++i) advance(e, 100);
  const drv::EncPosFilter& f = e.filter;
  const float ahead = 100.0f * f.k2 / ((1.0f - f.k1) * (1.0f - f.k1));
  EXPECT_NEAR(ahead, 100.0f * 0.01f / 0.001f, 10.0f);
  EXPECT_NEAR(static_cast<float>(e.filt_int - e.act_int) + (e.filt_frac - e.act_frac), ahead, 0.5f);
}

TEST_F(ActPos, TrackingFilterSettlesOnAStandingPosition) {
  drv::EncoderInterface& e = enc(0);
  ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(67108864)), 0);
  ASSERT_EQ(err(id::enc1_pos_filter_tc, f32le(0.02f)), 0);
  EXPECT_EQ(e.filter.active, 1);
  advance(e, 5000);
  for (int i = 0; i < 2000; ++i) drv::read_act_position(&e);
  EXPECT_EQ(e.act_int, 5000);
  EXPECT_NEAR(static_cast<float>(e.filt_int - e.act_int) + e.filt_frac, 0.0f, 0.5f);
}

// ---- homing of an interface ----

TEST_F(ActPos, DirectHomingAddsTheAbsolutePositionOfRevolutionsAndRaw) {
  drv::EncoderInterface& e = enc(1);
  ASSERT_EQ(err(id::enc2_load_scaling_enc_rev, u32le(3)), 0);
  e.rev_count = 2;
  e.raw_pos = e.incr / 2;
  ASSERT_EQ(err(id::enc2_cmd_start_homing, homing(500, drv::kEncHomingModeDirect, 0)), 0);
  // 2.5 encoder revolutions of 10000/3 units: 8333.33
  EXPECT_EQ(e.act_int, 500 + 8333);
  EXPECT_NEAR(e.act_frac, 1.0 / 3.0, 1e-4);
  EXPECT_EQ(e.home_valid, 1u);
  EXPECT_EQ(e.home_valid_status, drv::kHomeValidStatus);
  EXPECT_EQ(read_u32(id::enc2_home_pos_valid), 1u);
}

TEST_F(ActPos, HomingAtOnceSetsTheHomingPositionAndKeepsIt) {
  drv::EncoderInterface& e = enc(2);
  advance(e, 12345678);
  ASSERT_EQ(err(id::enc3_cmd_start_homing, homing(-700, drv::kEncHomingModeRef, 0)), 0);
  EXPECT_EQ(e.act_int, -700);
  EXPECT_EQ(e.home_valid, 1u);
  // Later reads keep the new position and move from it.
  drv::read_act_position(&e);
  EXPECT_EQ(e.act_int, -700);
  advance(e, e.incr);
  EXPECT_EQ(e.act_int, -700 + 10000);
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::enc3_act_pos)), -700 + 10000);
}

TEST_F(ActPos, HomingWithBit3WaitsForAReferencePulse) {
  run_schedule();
  drv::EncoderInterface& e = enc(1);
  ASSERT_EQ(err(id::enc2_cmd_start_homing, homing(1000, drv::kEncHomingModeRef, drv::kEncHomingWaitRef)), 0);
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(e.home_valid, 0u);
  // A mark at raw 0; the encoder now stands a quarter revolution past it.
  e.raw_pos = e.incr / 4;
  e.mark_raw = 0;
  ++e.mark_count;
  cycle();
  EXPECT_EQ(e.home_valid, 1u);
  EXPECT_EQ(e.act_int, 1000 + 2500);
  // The waiting element has left the list: a further mark changes nothing.
  e.homing.position = 0;
  ++e.mark_count;
  cycle();
  EXPECT_EQ(e.act_int, 1000 + 2500);
}

TEST_F(ActPos, HomingRefusals) {
  EXPECT_EQ(err(id::enc2_cmd_start_homing, homing(0, 0, 0x01)), drv::kErrOutsideRange);
  EXPECT_EQ(err(id::enc2_cmd_start_homing, homing(0, 3, 0)), drv::kErrOutsideRange);
  // Encoder1 is the position encoder.
  const drvtest::Answer a = cwrite(id::enc1_cmd_start_homing, homing(0, 5, 0));
  EXPECT_EQ(a.error(), drv::kErrIsPosEncoder);
  EXPECT_EQ(a.info(), id::pctrl_act_enc_pos_parid);
  // An interface in its error state reports it and refuses.
  enc(2).err_state = 1;
  EXPECT_EQ(err(id::enc3_cmd_start_homing, homing(0, 5, 0)), drv::kErrHomingEncoderError);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrEncIfIdInvalid});
  EXPECT_EQ(enc(2).home_valid, 0u);
}

TEST_F(ActPos, PositionEncoderShiftKeepsTheActualPositionMoving) {
  drv::EncoderInterface& e = enc(0);
  advance(e, 3000000);
  const int32_t before = e.act_int;
  drv::set_pos_revo_sum({250, 0.0f});
  drv::read_act_position(&e);
  EXPECT_EQ(e.act_int, before + 250);
}

TEST_F(ActPos, IncrementsToUnits) {
  ASSERT_EQ(err(id::enc1_load_scaling_enc_rev, u32le(3)), 0);
  const drv::PosPair p = drv::pos_inc2unit(&enc(0), -4, enc(0).incr / 2);
  // -4 + 0.5 revolutions of 10000/3 units: -11666.67
  EXPECT_NEAR(static_cast<double>(p.integer) + p.fraction, -3.5 * 10000.0 / 3.0, 1e-3);
}

}  // namespace
