// The drive output of a drive-over-I/O axis: the servo value, the stepper's
// step count with its reference and its boost and standstill outputs, the
// re-based stepper output, the emergency ramps and the simulated plant. The
// output functions are called directly on one started node with a bound
// drive variable; the tests set the position loop's values the functions
// read (speed, set position, controller state).
#include "kpd/kpd_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "drive/motion/act_pos.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "kpd/kpd_brake.h"
#include "kpd_pv_fixture.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;

// Full-scale speed of the servo output. Writing 32767 here makes OutScale 1, so that speeds in the
// servo tests read directly as output counts.
constexpr uint16_t kServoMaxOutput = 64201;
// Together the three scaling parameters give the steps per unit as steps x revolutions / units.
constexpr uint16_t kStepSteps = 64232;
constexpr uint16_t kStepUnits = 64233;
constexpr uint16_t kStepRevs = 64234;
constexpr uint16_t kDriveMode = 64250;
constexpr uint16_t kRotDir = 872;
constexpr uint16_t kEnc1CountDir = 96;
constexpr uint16_t kEnc1Units = 106;
constexpr uint16_t kBrakeMode = 90;
constexpr uint32_t kStatusLagWarning = 0x40000;
constexpr uint32_t kStatusMoveActive = 0x800;

// Drive variable bytes.
constexpr unsigned kOut = 4;
// The boost byte follows the step count, so it moves from 6 to 8 when the count is 32 bits wide.
// The standstill byte comes right after the boost byte in both layouts.
constexpr unsigned kBoost16 = 6;
constexpr unsigned kBoost32 = 8;

class KpdOut : public kpdtest::KpdPv {
 protected:
  // Some tests call this several times to change the drive type or start afresh. Every call starts
  // the module again with a new drive variable, so the pointers below must be fetched again; those
  // from an earlier start may no longer be valid.
  void start_drive(uint16_t type) {
    pending_.clear();
    kpdtest::HwPv hw;
    hw.itf[drv::kIfDrv] = {type, "Drv"};
    variable("Drv", 12);
    ASSERT_EQ(start_with(&hw), kpdSTART_OK);
    drv_ = bytes("Drv");
    out_ = &com->out;
    d_ = static_cast<drv::KpdDrvIf*>(com->if_records[drv::kIfDrv]);
    enc1_ = &axis->enc.itf[0];
    // One unit is one increment of the simulated encoder 1.
    ASSERT_EQ(write(kEnc1Units, u32le(10000)).error(), 0);
  }
  // Example: 200 steps, 10 units and 1 revolution give 20 steps per unit, and one motor revolution
  // is 10 units.
  void scaling(uint32_t steps, uint32_t units, uint32_t revs) {
    ASSERT_EQ(write(kStepSteps, u32le(steps)).error(), 0);
    ASSERT_EQ(write(kStepUnits, u32le(units)).error(), 0);
    ASSERT_EQ(write(kStepRevs, u32le(revs)).error(), 0);
  }
  int16_t out16() const { return static_cast<int16_t>(moviq::get_u16le(drv_ + kOut)); }
  int32_t out32() const { return static_cast<int32_t>(moviq::get_u32le(drv_ + kOut)); }
  // The position is the sum of both parts, with the fraction counted upwards also below zero: -20
  // and 0.5 stand for -19.5.
  void set_out_pos(int32_t integer, float fraction = 0.0f) { out_->OutPos = {integer, fraction}; }

  uint8_t* drv_ = nullptr;
  drv::KpdDriveOut* out_ = nullptr;
  drv::KpdDrvIf* d_ = nullptr;
  drv::EncoderInterface* enc1_ = nullptr;
};

// ---- input ----

TEST_F(KpdOut, TheInputStepTakesPositionsLatchesAndTheSpeed) {
  start_drive(120);
  // The first call sets the previous position, so that the speed starts from 0 and not from a
  // jump.
  drv::ReadInput(com);
  EXPECT_EQ(axis->pctrl.act_speed, 0.0f);
  drv::simulate_pos(2.0f);
  drv::ReadInput(com);
  // The previous position has already caught up with the actual one; the speed comes from the
  // difference before that: 2 units in 1 ms are 2000 units/s.
  EXPECT_EQ(enc1_->act_int - axis->kpd.act_prev.integer, 0);
  EXPECT_NEAR(axis->pctrl.act_speed, 2000.0f, 0.5f);
  // A changed mark count stands for a newly latched reference mark. It is reported for one input
  // step only, and the speed is 0 because the encoder has not moved since.
  enc1_->mark_count += 1;
  drv::ReadInput(com);
  EXPECT_EQ(enc1_->ref_state, 1);
  EXPECT_EQ(axis->pctrl.act_speed, 0.0f);
  drv::ReadInput(com);
  EXPECT_EQ(enc1_->ref_state, 0);
}

TEST_F(KpdOut, ASimulatedDriveHasNoInputStep) {
  start_drive(1000);
  // A marker value: an input step would overwrite it with the speed of the simulated movement.
  axis->pctrl.act_speed = 123.0f;
  drv::simulate_pos(2.0f);
  drv::ReadInput(com);
  EXPECT_EQ(axis->pctrl.act_speed, 123.0f);
}

// ---- servo ----

struct ServoCase {
  const char* name;
  float speed;  // OutScale is 1
  uint8_t rot_dir;
  uint8_t count_dir;
  // The value before the direction is applied. The reversed rows show that ServoOut keeps its sign
  // and only the number written to the drive changes it.
  int32_t servo_out;
  int16_t output;
};
void PrintTo(const ServoCase& c, std::ostream* os) { *os << c.name; }

class ServoOutput : public KpdOut, public ::testing::WithParamInterface<ServoCase> {};

TEST_P(ServoOutput, RoundsClampsAndTakesBothDirections) {
  const ServoCase& c = GetParam();
  start_drive(120);
  ASSERT_EQ(write(kServoMaxOutput, f32le(32767.0f)).error(), 0);
  ASSERT_FLOAT_EQ(out_->OutScale, 1.0f);
  ASSERT_EQ(write(kRotDir, Bytes{c.rot_dir}).error(), 0);
  ASSERT_EQ(write(kEnc1CountDir, Bytes{c.count_dir}).error(), 0);
  EXPECT_EQ(out_->OutputFn, &drv::WriteOutputServo);
  out_->SpeedOut = c.speed;
  out_->OutputFn(com);
  EXPECT_EQ(out_->ServoOut, c.servo_out);
  EXPECT_EQ(out16(), c.output);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The lower limit is -32767, so that a reversed direction can negate any value within 16 bits. For
// 0.49999997 adding 0.5 in single precision would already give 1.0, so a plain add and truncate
// would be wrong. 1e30 lies outside every integer type here and has to be limited before the
// conversion, and a NaN must not reach it either.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServoOutput,
    ::testing::Values(ServoCase{"AboveTheRange", 40000.2f, 0, 0, 32767, 32767},
                      ServoCase{"BelowTheRangeNeverMinus32768", -40000.0f, 0, 0, -32767, -32767},
                      ServoCase{"HalfRoundsUp", 0.5f, 0, 0, 1, 1},
                      ServoCase{"MinusHalfRoundsDown", -0.5f, 0, 0, -1, -1},
                      ServoCase{"JustBelowHalf", 0.49999997f, 0, 0, 0, 0},
                      ServoCase{"Huge", 1e30f, 0, 0, 32767, 32767},
                      ServoCase{"NotANumber", kNaN, 0, 0, 0, 0},
                      ServoCase{"Reversed872", 1000.0f, 255, 0, 1000, -1000},
                      ServoCase{"ReversedCounting", 1000.0f, 0, 255, 1000, -1000},
                      ServoCase{"BothReversed", 1000.0f, 255, 255, 1000, 1000}),
    [](const ::testing::TestParamInfo<ServoCase>& i) { return std::string(i.param.name); });

TEST_F(KpdOut, ParId872TakesOnly0And255) {
  start_drive(120);
  ASSERT_EQ(write(kRotDir, Bytes{255}).error(), 0);
  // The rejected value leaves the earlier one in force: the direction stays -1 and reads back as
  // 255.
  EXPECT_EQ(write(kRotDir, Bytes{1}).error(), 1002);
  EXPECT_EQ(out_->OutDir, -1);
  EXPECT_EQ(read(kRotDir).data, Bytes{255});
}

TEST_F(KpdOut, InSimulationTheServoValueMovesEncoder1AndNothingIsWritten) {
  start_drive(120);
  ASSERT_EQ(write(kServoMaxOutput, f32le(32767.0f)).error(), 0);
  // A pattern the output of 2000 would overwrite, so that a write to the drive variable would
  // show.
  drv_[kOut] = 0x5A;
  drv_[kOut + 1] = 0x5A;
  axis->pctrl.simulation = 1;
  const int32_t counter = enc1_->counter;
  out_->SpeedOut = 2000.0f;  // 2 units per cycle of 1 ms
  for (int i = 0; i < 10; ++i) out_->OutputFn(com);
  EXPECT_EQ(out_->ServoOut, 2000);
  EXPECT_EQ(drv_[kOut], 0x5A);
  EXPECT_EQ(drv_[kOut + 1], 0x5A);
  // Ten cycles of 2 units are 20 increments; one is allowed for rounding.
  EXPECT_NEAR(enc1_->counter - counter, 20, 1);
}

// The simulated plant: the increments go into the counter and into the
// position within the revolution, whose wraps count revolutions; the actual
// position follows the distance moved.
TEST_F(KpdOut, TheSimulatedPlantCarriesRevolutionsBothWays) {
  start_drive(120);
  ASSERT_EQ(enc1_->incr, 10000);
  const int32_t revs = enc1_->rev_count;
  drv::read_act_position(enc1_);
  const int32_t start = enc1_->act_int;
  struct Step {
    float units;
    // The raw position stays within one revolution of 10,000; the revolutions and the actual
    // position are counted from the start. 6500 + 4000 gives raw 500 and one revolution more,
    // while 1500 - 4000 gives raw 7500 and one revolution less than at the start. A NaN moves
    // nothing, 0.25 gives no increment and 0.75 gives one.
    int32_t raw, revs, act;
  } steps[] = {{2500.0f, 2500, 0, 2500},   {4000.0f, 6500, 0, 6500},  {4000.0f, 500, 1, 10500},
               {-1000.0f, 9500, 0, 9500},  {-4000.0f, 5500, 0, 5500}, {-4000.0f, 1500, 0, 1500},
               {-4000.0f, 7500, -1, -2500}, {kNaN, 7500, -1, -2500},   {0.25f, 7500, -1, -2500},
               {0.75f, 7501, -1, -2499}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.units);
    drv::simulate_pos(s.units);
    // The simulation changes only the encoder's raw data; the actual position follows when it is
    // read.
    drv::read_act_position(enc1_);
    EXPECT_EQ(enc1_->raw_pos, s.raw);
    EXPECT_EQ(enc1_->rev_count - revs, s.revs);
    EXPECT_EQ(enc1_->act_int - start, s.act);
  }
}

// ---- servo position law ----

TEST_F(KpdOut, ThePositionLawLimitsItsParts) {
  start_drive(120);
  EXPECT_EQ(out_->PositionLawFn, &drv::LRegFunctionServo);
  drv::PctrlRecord& c = axis->pctrl;
  c.kv = 10.0f;
  c.p_max = 50.0f;
  c.i_max = 80.0f;
  c.tc_tn = 0.1f;
  c.integrator = 0.0f;
  c.v_ff = 5.0f;
  struct Row {
    // The integral grows by the unlimited proportional part x 0.1, so a lag of 10 adds 10 although
    // the part itself is cut to 50. The integral's limit is i_max less the size of the limited
    // proportional part, here 80 - 50 = 30. The speed is the sum with the feed forward: 50 + 30 +
    // 5 = 85 in the fourth row.
    float lag, integral, speed;
  } rows[] = {
      {2.0f, 2.0f, 27.0f},     // p 20, integral 2
      {10.0f, 12.0f, 67.0f},   // p 100 limited to 50, integral 2 + 10
      {10.0f, 22.0f, 77.0f},   // headroom 30
      {10.0f, 30.0f, 85.0f},   // limited by the headroom
      {-10.0f, 20.0f, -25.0f}, // p -50
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lag);
    c.lag_error = r.lag;
    out_->PositionLawFn(com);
    EXPECT_FLOAT_EQ(c.integrator, r.integral);
    EXPECT_FLOAT_EQ(out_->SpeedOut, r.speed);
  }
}

// ---- stepper ----

TEST_F(KpdOut, TheStepperFunctionsByDriveType) {
  struct Row {
    uint16_t type;
    drv::KpdComFct output, ramp, law;
  } rows[] = {{110, &drv::WriteOutputSm, &drv::EmergencyRampSm, &drv::kpd_com_none},
              {113, &drv::WriteOutputSm, &drv::EmergencyRampSm, &drv::LRegFunctionServo},
              {1000, &drv::kpd_com_none, &drv::kpd_com_none, &drv::kpd_com_none}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    start_drive(r.type);
    EXPECT_EQ(out_->OutputFn, r.output);
    EXPECT_EQ(out_->EmergencyRampFn, r.ramp);
    EXPECT_EQ(out_->PositionLawFn, r.law);
    // Type 113 outputs steps but runs the servo's position law, and starts with its feed forward
    // at 0.
    EXPECT_FLOAT_EQ(out_->FeedFwdFactor, r.type == 113 ? 0.0f : 1.0f);
  }
}

TEST_F(KpdOut, AStepperSetPositionOutputsTheSameStepsWhileTheReferenceFollows) {
  start_drive(111);
  scaling(200, 10, 1);
  set_out_pos(25);
  // The reference follows by one motor revolution of 10 units per cycle until less than one is
  // left. The steps of the revolutions it has passed are added to the base, so the output stays at
  // 25 x 20 = 500: first 200 + 15 x 20, then 400 + 5 x 20.
  const int32_t refs[] = {10, 20, 20, 20};
  for (int32_t ref : refs) {
    out_->OutputFn(com);
    EXPECT_EQ(out32(), 500);
    EXPECT_EQ(out_->RefPos.integer, ref);
  }
}

struct ReferenceCase {
  const char* name;
  int32_t target_int;
  float target_frac;
  std::vector<int32_t> advances;  // of the reference, per cycle
  int32_t steps;
};
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class StepReference : public KpdOut, public ::testing::WithParamInterface<ReferenceCase> {};

// 10 units per 3 revolutions: one motor revolution is 3 1/3 units, and the
// remainder makes every third advance 4.
TEST_P(StepReference, CarriesTheRemainderOfARevolution) {
  const ReferenceCase& c = GetParam();
  start_drive(111);
  scaling(300, 10, 3);
  set_out_pos(c.target_int, c.target_frac);
  int32_t before = out_->RefPos.integer;
  for (int32_t advance : c.advances) {
    out_->OutputFn(com);
    // The thirds add up: after three revolutions the reference stands on 10, not on 9.
    EXPECT_EQ(out_->RefPos.integer - before, advance);
    before = out_->RefPos.integer;
  }
  // The steps stand for the set position: 90 per unit.
  EXPECT_EQ(out32(), c.steps);
}

// Forward the reference stops after five revolutions, 1500 steps, and the remaining 2 5/6 units
// add 255. Backward it goes on to -20, six whole revolutions and half a unit past the target of
// -19.5, so the rest is positive: -1800 + 45 = -1755.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepReference,
    ::testing::Values(ReferenceCase{"Forward", 19, 0.5f, {3, 3, 4, 3, 3, 0}, 1755},
                      ReferenceCase{"Backward", -20, 0.5f, {-3, -3, -4, -3, -3, -4, 0}, -1755}),
    [](const ::testing::TestParamInfo<ReferenceCase>& i) { return std::string(i.param.name); });

TEST_F(KpdOut, TheShortStepOutputWrapsAsACounter) {
  start_drive(110);
  scaling(40000, 1, 1);
  set_out_pos(1, 0.5f);
  out_->OutputFn(com);
  // Read unsigned on purpose: 1.5 x 40000 = 60000 exceeds the signed range and would read as
  // -5536. The second call checks that moving the reference leaves the count alone.
  EXPECT_EQ(moviq::get_u16le(drv_ + kOut), 60000);
  out_->OutputFn(com);
  EXPECT_EQ(moviq::get_u16le(drv_ + kOut), 60000);
}

TEST_F(KpdOut, TheStepsFollowParId872) {
  start_drive(111);
  scaling(200, 10, 1);
  ASSERT_EQ(write(kRotDir, Bytes{255}).error(), 0);
  set_out_pos(25);
  out_->OutputFn(com);
  EXPECT_EQ(out32(), -500);
}

// A whole move: acceleration, constant speed, deceleration, standstill.
TEST_F(KpdOut, BoostAndStandstillFollowTheMove) {
  start_drive(110);
  const float v = 0.01f;  // units per cycle, far above 0.05 x 1 ms
  struct Row {
    float step;
    int16_t state;
    uint8_t boost, standstill;
  } rows[] = {{0.0f, 0, 0, 1}, {v, 8, 1, 0}, {v, 10, 1, 0}, {v, 4, 0, 0},
              {v, 4, 0, 0},    {0.0f, 8, 1, 0}, {0.0f, 10, 1, 0}, {0.0f, 0, 0, 1}};
  // A change of the step size starts a boost of two cycles, states 8 and 10. After it the state
  // becomes 4 while the axis still moves, or 0 when it stands. The standstill output is on only in
  // state 0, so it comes back after the final boost and not with the first zero step.
  for (const Row& r : rows) {
    out_->StepThisCycle = r.step;
    out_->OutputFn(com);
    EXPECT_EQ(d_->stepper_state, r.state);
    EXPECT_EQ(drv_[kBoost16], r.boost);
    EXPECT_EQ(drv_[kBoost16 + 1], r.standstill);
  }
}

TEST_F(KpdOut, AnUnknownStepperStateGoesToStandstill) {
  start_drive(111);
  d_->stepper_state = 3;
  // The boost is preset so that its clearing can be seen.
  drv_[kBoost32] = 1;
  drv_[kBoost32 + 1] = 1;
  out_->OutputFn(com);
  EXPECT_EQ(d_->stepper_state, 0);
  EXPECT_EQ(drv_[kBoost32], 0);
  EXPECT_EQ(drv_[kBoost32 + 1], 1);
}

TEST_F(KpdOut, InSimulationTheStepsMoveEncoder1AndNothingIsWritten) {
  start_drive(111);
  scaling(200, 10, 1);
  axis->pctrl.simulation = 1;
  const int32_t counter = enc1_->counter;
  set_out_pos(25);
  out_->OutputFn(com);
  // The drive variable keeps its start value of 0 although 500 steps were due.
  EXPECT_EQ(out32(), 0);
  EXPECT_EQ(enc1_->counter - counter, 25);
  set_out_pos(30);
  out_->OutputFn(com);
  // Only the difference to the last output moves the encoder: 5 more units, not another 30.
  EXPECT_EQ(enc1_->counter - counter, 30);
}

// Mode 1: the reference stands on the whole load revolutions encoder 1 has
// counted, again after every scaling change.
TEST_F(KpdOut, TheReBasedStepperFollowsTheEncoderOnEveryScalingChange) {
  start_drive(110);
  scaling(200, 10, 1);
  ASSERT_EQ(write(kDriveMode, Bytes{1}).error(), 0);
  EXPECT_EQ(out_->OutputFn, &drv::WriteOutputSmOhneOffset);
  axis->pctrl.act_int = 57;
  axis->pctrl.act_frac = 0.5f;
  // While the controller is off, this position is the one put out. It differs from the actual 57.5
  // to show that the base comes from the encoder and the output from the set position.
  axis->sgen.spf.out_pos = 57;
  axis->sgen.spf.out_frac = 0.0f;
  // 57.5 units hold five whole revolutions of 10, so the reference is 50 and the base 5 x 200 =
  // 1000. The 7 units left to the set position add 140.
  out_->OutputFn(com);
  EXPECT_EQ(out_->RefPos.integer, 50);
  EXPECT_EQ(out_->StepBase, 1000);
  EXPECT_EQ(out16(), 1140);
  // A written scaling parameter makes the next output take its base again: 5 x 400 = 2000, plus 7
  // x 40 = 280.
  ASSERT_EQ(write(kStepSteps, u32le(400)).error(), 0);
  out_->OutputFn(com);
  EXPECT_EQ(out_->StepBase, 2000);
  EXPECT_EQ(out16(), 2280);
  // Without a change the reference follows the set position as usual.
  axis->sgen.spf.out_pos = 75;
  // One ordinary step of the reference, from 50 to 60; the output is 75 x 40 = 3000.
  out_->OutputFn(com);
  EXPECT_EQ(out_->RefPos.integer, 60);
  EXPECT_EQ(out16(), 3000);
  // With the controller on, the set position is the position loop's.
  axis->pctrl.state = drv::kPctrlActive;
  // Were this position still used, the output would fall to 0.
  axis->sgen.spf.out_pos = 0;
  out_->OutputFn(com);
  EXPECT_EQ(out16(), 3000);
}

// ---- emergency ramps ----

struct ServoRampCase {
  const char* name;
  int32_t start;
  // The output after each call. The last step is cut off at zero, as in 100 - 300 = 0.
  std::vector<int32_t> values;
};
void PrintTo(const ServoRampCase& c, std::ostream* os) { *os << c.name; }

class ServoRamp : public KpdOut, public ::testing::WithParamInterface<ServoRampCase> {
 protected:
  void SetUp() override {
    start_drive(120);
    ASSERT_EQ(write(kServoMaxOutput, f32le(32767.0f)).error(), 0);
    // 300 counts per cycle in the positive direction, 200 in the negative.
    axis->sgen.d_max_pos = 300000.0f;
    axis->sgen.d_max_neg = 200000.0f;
    axis->pctrl.state = drv::kPctrlStopRamp;
    axis->sgen.common.move_active = 0x800;
    // The bits are set beforehand so that the end of the ramp has something to clear.
    axis->sgen.status |= kStatusLagWarning | kStatusMoveActive;
  }
};

TEST_P(ServoRamp, RunsToZeroAndEndsOnTheNextCall) {
  const ServoRampCase& c = GetParam();
  out_->ServoOut = c.start;
  for (int32_t v : c.values) {
    out_->EmergencyRampFn(com);
    EXPECT_EQ(out_->ServoOut, v);
    EXPECT_FLOAT_EQ(out_->SpeedOut, static_cast<float>(v));
    // The call that reaches zero does not yet leave the ramp, so the drive gets a zero output for
    // one cycle before the switch-off begins.
    EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
  }
  out_->EmergencyRampFn(com);
  EXPECT_EQ(axis->sgen.common.move_active, 0);
  EXPECT_EQ(axis->sgen.status & (kStatusLagWarning | kStatusMoveActive), 0u);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlSwitchingOff);
  // Set again at the end, so that the next ramp takes its own starting speed.
  EXPECT_EQ(out_->RampInit, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServoRamp,
    ::testing::Values(ServoRampCase{"Positive", 1000, {700, 400, 100, 0}},
                      ServoRampCase{"Negative", -1000, {-800, -600, -400, -200, 0}},
                      ServoRampCase{"AtStandstill", 0, {}}),
    [](const ::testing::TestParamInfo<ServoRampCase>& i) { return std::string(i.param.name); });

TEST_F(KpdOut, TheRampEndEngagesTheBrakeOnlyWhenTheControllerSwitchesIt) {
  // Mode 77 lets the end of the ramp engage the brake, mode 76 leaves it as it is. The brake
  // starts out released, which makes the difference visible.
  for (uint16_t mode : {77, 76}) {
    SCOPED_TRACE(mode);
    start_drive(120);
    ASSERT_EQ(write(kBrakeMode, u16le(mode)).error(), 0);
    axis->kpd.brake.out = drv::kBrakeOutReleased;
    axis->pctrl.state = drv::kPctrlStopRamp;
    out_->ServoOut = 0;
    out_->EmergencyRampFn(com);
    EXPECT_EQ(axis->kpd.brake.out, mode == 77 ? drv::kBrakeOutEngaged : drv::kBrakeOutReleased);
  }
}

TEST_F(KpdOut, ANewRampTakesTheSpeedAtItsStart) {
  start_drive(120);
  ASSERT_EQ(write(kServoMaxOutput, f32le(32767.0f)).error(), 0);
  axis->sgen.d_max_pos = 300000.0f;
  out_->ServoOut = 400;
  // 400 falls to 100 and then to 0, and the third call ends the ramp.
  for (int i = 0; i < 3; ++i) out_->EmergencyRampFn(com);
  ASSERT_EQ(out_->RampInit, 1);
  // A deceleration that gives less than one count still steps by one.
  axis->sgen.d_max_pos = 1.0f;
  out_->ServoOut = 3;
  out_->EmergencyRampFn(com);
  // The deceleration was 300 counts per cycle in the ramp before, so the step is worked out
  // afresh. A step of 0 would keep the ramp running for ever.
  EXPECT_EQ(out_->RampStep, 1);
  EXPECT_EQ(out_->ServoOut, 2);
}

TEST_F(KpdOut, AStepperRampAtStandstillEndsInItsFirstCycle) {
  start_drive(110);
  axis->pctrl.state = drv::kPctrlStopRamp;
  set_out_pos(7, 0.25f);
  // The stepper's ramp takes its starting speed from the last cycle's step. With none there is
  // nothing to brake, and the position stays where it is.
  out_->StepPrev = 0.0f;
  out_->EmergencyRampFn(com);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlSwitchingOff);
  EXPECT_EQ(out_->RampSpeed, 0.0f);
  EXPECT_EQ(out_->StepThisCycle, 0.0f);
  EXPECT_EQ(out_->OutPos.integer, 7);
  EXPECT_FLOAT_EQ(out_->OutPos.fraction, 0.25f);
}

struct StepRampCase {
  const char* name;
  // 0.01 units in 1 ms are 10 units/s, so the first forward call gives 10 - 3 = 7.
  float step_prev;          // units per cycle of 1 ms
  std::vector<float> speeds;  // units/s while the ramp runs
  // The sum of the speeds x 1 ms: (7 + 4 + 1) / 1000 = 0.012 units forward and (8 + 6 + 4 + 2) /
  // 1000 = 0.020 backward.
  float distance;
};
void PrintTo(const StepRampCase& c, std::ostream* os) { *os << c.name; }

class StepperRamp : public KpdOut, public ::testing::WithParamInterface<StepRampCase> {};

TEST_P(StepperRamp, DeceleratesFromTheSpeedAtItsStart) {
  const StepRampCase& c = GetParam();
  start_drive(110);
  // 3 units/s per cycle forward, 2 backward.
  axis->sgen.d_max_pos = 3000.0f;
  axis->sgen.d_max_neg = 2000.0f;
  axis->pctrl.state = drv::kPctrlStopRamp;
  set_out_pos(100);
  out_->StepPrev = c.step_prev;
  for (float speed : c.speeds) {
    out_->EmergencyRampFn(com);
    EXPECT_NEAR(out_->RampSpeed, speed, 1e-4);
    EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
  }
  // Unlike the servo's ramp, this one ends in the same call that brings the speed to zero or past
  // it: 1 - 3 forward, -2 + 2 backward. That call adds no distance.
  out_->EmergencyRampFn(com);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlSwitchingOff);
  EXPECT_EQ(out_->RampSpeed, 0.0f);
  // The integer parts are subtracted first, which keeps the small fraction from being rounded
  // against 100.
  const float moved = static_cast<float>(out_->OutPos.integer - 100) + out_->OutPos.fraction;
  EXPECT_NEAR(moved, c.distance, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepperRamp,
    ::testing::Values(StepRampCase{"Forward", 0.01f, {7.0f, 4.0f, 1.0f}, 0.012f},
                      StepRampCase{"Backward", -0.01f, {-8.0f, -6.0f, -4.0f, -2.0f}, -0.020f}),
    [](const ::testing::TestParamInfo<StepRampCase>& i) { return std::string(i.param.name); });

}  // namespace
