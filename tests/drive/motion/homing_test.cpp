// The homing procedure on a started drive, commanded by ParID 167: every
// homing mode with the switches, the encoder's reference marks and a
// mechanical block played by test stand-ins, the start refusals, the
// errors during the procedure and the homing ParIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/homing.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "homing_standins.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
namespace id = parid::id;

// Per cycle (tc = 1 ms): search 20, trigger 2 units, acceleration 0.4.
constexpr float kSearchSpeed = 20000.0f;  // units/s
constexpr float kTriggerSpeed = 2000.0f;  // units/s
constexpr float kAcc = 400000.0f;         // units/s²
constexpr int32_t kRefPos = 152000;
constexpr double kInf = std::numeric_limits<double>::infinity();

class Homing : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
    ASSERT_EQ(err(id::homing_speed_search_ref_switch, f32le(kSearchSpeed)), 0);
    ASSERT_EQ(err(id::homing_trigger_speed, f32le(kTriggerSpeed)), 0);
    ASSERT_EQ(err(id::homing_acc, f32le(kAcc)), 0);
    // The switches are wired to three drive variables that the track sets
    // (the module's variables: they keep values between tests).
    wire(0.0);
    ASSERT_EQ(err(id::din_parid_reference_switch, u16le(kRefSource)), 0);
    ASSERT_EQ(err(id::din_parid_pos_end_switch, u16le(kPosSource)), 0);
    ASSERT_EQ(err(id::din_parid_neg_end_switch, u16le(kNegSource)), 0);
  }
  static constexpr uint16_t kRefSource = 1097;
  static constexpr uint16_t kPosSource = 1098;
  static constexpr uint16_t kNegSource = 1099;
  // The switch levels of the track at `x` onto their source variables.
  void wire(double x) {
    const uint8_t levels = track.levels(x);
    set_u32(kRefSource, levels & 0x1);
    set_u32(kPosSource, levels & 0x2);
    set_u32(kNegSource, levels & 0x4);
  }
  drv::HomingRecord& rp() { return axis->refp; }
  drv::PctrlRecord& pc() { return axis->pctrl; }
  // The generator's set position: the position control follows it.
  double set_pos() const { return static_cast<double>(axis->sgen.spf.out_pos) + axis->sgen.spf.out_frac; }
  double drive_pos() const { return static_cast<double>(axis->pctrl.act_int) + axis->pctrl.act_frac; }
  virtual double world() const { return set_pos() - shift_; }
  bool homing_active() const { return (axis->sgen.gen_status & drv::kStatusHomingActive) != 0; }

  void switch_on() {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 3; ++i) step();
    ASSERT_EQ(pc().state, drv::kPctrlActive);
  }

  // One cycle: the switches of the track at the present position, then the
  // marks the axis passed; a jump of the drive position at rest is the
  // position that homing set.
  virtual void step() {
    const double before = set_pos();
    const double from = world();
    wire(from);
    cycle();
    const double moved = set_pos() - before;
    const double commanded = axis->sgen.spf.out_speed;
    if (std::fabs(moved - commanded) > 0.5) shift_ += moved - commanded;
    marks.passed(enc(), from, world());
  }
  // Starts homing and runs until it ends: the cycles it took, or -1.
  int home(uint8_t mode, uint8_t bits, int max_cycles = 6000) {
    const double before = set_pos();
    const uint16_t e = err(id::homing_cmd_start, homing(kRefPos, mode, bits));
    const double moved = set_pos() - before;
    if (std::fabs(moved - axis->sgen.spf.out_speed) > 0.5) shift_ += moved - axis->sgen.spf.out_speed;
    EXPECT_EQ(e, 0);
    if (e != 0) return -1;
    for (int i = 0; i < max_cycles; ++i) {
      if (!homing_active()) return i;
      step();
    }
    return -1;
  }
  // Where the drive puts the world position `x` after homing.
  virtual double homed(double x) const { return x + shift_; }
  // The position encoder's absolute position, without a homing offset.
  int32_t absolute_position() {
    drv::EncoderInterface probe = enc();
    probe.homing_offset = 0;
    probe.frac_offset = 0.0f;
    drv::read_act_position(&probe);
    return probe.act_int;
  }

  drvtest::SwitchTrack track;
  drvtest::EncoderMarksStandin marks;
  double shift_ = 0.0;
};

// ---- the switch modes: the reference point gets the reference position ----

struct SwitchCase {
  const char* name;
  uint8_t mode;
  uint8_t bits;
  drvtest::SwitchTrack track;
  double reference;  // world position of the reference point
  double tolerance;  // one cycle at the approach speed
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class HomingSwitchModes : public Homing, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(HomingSwitchModes, GiveTheReferencePointTheReferencePosition) {
  const SwitchCase& c = GetParam();
  track = c.track;
  switch_on();
  ASSERT_GT(home(c.mode, c.bits), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{});
  // Within one cycle's travel at the speed of the last approach.
  EXPECT_NEAR(homed(c.reference), kRefPos, c.tolerance);
  EXPECT_EQ(enc().home_valid, 1u);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & drv::kHomeValidStatus, drv::kHomeValidStatus);
  EXPECT_EQ(read_u32(id::status_general_bits) & drv::kStatusHomingActive, 0u);
  // The axis stands and may move again as a referenced axis.
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  EXPECT_EQ(drv::check_start_state(), 0);
}

// The last approach runs at the trigger speed (2 per cycle) after two
// reversals; a procedure that starts in its second phase meets the
// reference edge after one reversal, still at the search speed (20).
constexpr double kAtTrigger = 2.5;
constexpr double kAtSearch = 20.5;
const SwitchCase kSwitchCases[] = {
    // Mode 2: towards the switch, back off it, and onto its edge again.
    {"RefSwitch", 2, 0, {5000, kInf, kInf, -kInf}, 5000, kAtTrigger},
    // Trigger direction negative: the edge is taken leaving the switch.
    {"RefSwitchTriggerNegative", 2, 0x04, {5000, kInf, kInf, -kInf}, 5000, kAtSearch},
    // Started on the switch: first off it.
    {"RefSwitchStartedOnIt", 2, 0, {-3000, kInf, kInf, -kInf}, -3000, kAtSearch},
    // Mode 1: only edges of the gate polarity count.
    {"GateRising", 1, 0, {5000, 6000, kInf, -kInf}, 5000, kAtTrigger},
    {"GateNegativeEdge", 1, 0x03, {-6000, -5000, kInf, -kInf}, -5000, kAtSearch},
    // Mode 1 reversed by the positive end switch, then the gate's far edge.
    {"GateReversedAtLimit", 1, 0, {-6000, -5000, 3000, -kInf}, -6000, kAtTrigger},
    // Mode 4: an end switch is the reference switch.
    {"PositiveLimitSwitch", 4, 0, {kInf, kInf, 4000, -kInf}, 4000, kAtTrigger},
    {"NegativeLimitSwitch", 4, 0x01, {kInf, kInf, kInf, -4000}, -4000, kAtSearch},
    // A reference switch on the way does not count in mode 4.
    {"LimitSwitchPastARefSwitch", 4, 0, {1000, 1500, 4000, -kInf}, 4000, kAtTrigger},
};
INSTANTIATE_TEST_SUITE_P(All, HomingSwitchModes, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- direct and absolute modes: no movement ----

TEST_F(Homing, DirectModeSetsTheSetPositionWithoutMoving) {
  switch_on();
  for (int i = 0; i < 2; ++i) step();
  const double at = world();
  EXPECT_EQ(home(0, 0), 0);  // set in the cycle of the command
  EXPECT_NEAR(homed(at), kRefPos, 1e-3);
  EXPECT_EQ(pc().act_int, kRefPos);
  EXPECT_EQ(axis->sgen.spf.out_pos, kRefPos);
}

TEST_F(Homing, DirectModeWithTheControllerOff) {
  // Position controller off: the position is set all the same.
  EXPECT_EQ(home(0, 0), 0);
  EXPECT_EQ(pc().act_int, kRefPos);
  EXPECT_EQ(enc().home_valid, 1u);
}

TEST_F(Homing, AbsoluteModeTakesTheEncoderPositionWithTheReferenceAsOffset) {
  EXPECT_EQ(home(5, 0), 0);
  EXPECT_EQ(enc().homing_offset, kRefPos);
  EXPECT_EQ(pc().act_int, kRefPos + absolute_position());
  EXPECT_EQ(axis->sgen.spf.out_pos, pc().act_int);
}

// A position beyond the float's exact integers: the set position still
// lands exactly on the actual one (no lag error from the jump).
TEST_F(Homing, AbsoluteModeWithALargeReferenceKeepsSetAndActualPositionTogether) {
  switch_on();
  constexpr int32_t kFar = 100000001;
  ASSERT_EQ(err(id::homing_cmd_start, homing(kFar, 5, 0)), 0);
  EXPECT_EQ(pc().act_int, kFar + absolute_position());
  EXPECT_EQ(axis->sgen.spf.out_pos, pc().act_int);
  step();
  EXPECT_NEAR(pc().lag_error, 0.0f, 0.5f);
}

TEST_F(Homing, RangeCorrectionFoldsThePositionIntoTheWindowAroundTheSwEnds) {
  // One encoder revolution is the counting range: 10000 units around the
  // SW ends 0..8000 gives the window -1000..9000.
  ASSERT_EQ(err(id::lim_pos_sw_end_pos, i32le(8000)), 0);
  ASSERT_EQ(err(id::lim_neg_sw_end_pos, i32le(0)), 0);
  const int32_t abs = absolute_position();
  struct Case {
    int32_t ref;
    int32_t want;
  };
  for (const Case c : {Case{4000, 4000}, Case{9500, 9500 - 10000}, Case{-1500, -1500 + 10000}}) {
    SCOPED_TRACE(c.ref);
    ASSERT_EQ(err(id::homing_cmd_start, homing(c.ref - abs, 133, 0)), 0);
    EXPECT_EQ(pc().act_int, c.want);
    EXPECT_EQ(pc().count_low, -1000);
    EXPECT_EQ(pc().count_high, 9000);
  }
}

// ---- the encoder's reference pulse and distance-coded marks ----

struct PulseCase {
  const char* name;
  uint8_t mode;
  uint8_t bits;
  drvtest::SwitchTrack track;
  double mark;  // world position of the mark that counts
};
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

class HomingPulseModes : public Homing, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(HomingPulseModes, TheReferencePulseGetsTheReferencePosition) {
  const PulseCase& c = GetParam();
  track = c.track;
  // A mark before the switch edge does not count; the one after it does.
  marks.marks = {c.mark - 8000.0, c.mark};
  switch_on();
  ASSERT_GT(home(c.mode, c.bits), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{});
  EXPECT_NEAR(homed(c.mark), kRefPos, 0.01);
}

const PulseCase kPulseCases[] = {
    {"DirectPulse", 0, 0x08, {}, 2000},
    {"DirectPulseNegative", 0, 0x0C, {}, -2000},
    {"RefSwitchThenPulse", 2, 0x08, {3000, kInf, kInf, -kInf}, 3500},
    {"GateThenPulse", 1, 0x08, {3000, 4000, kInf, -kInf}, 3500},
    {"LimitSwitchThenPulse", 4, 0x0C, {kInf, kInf, 3000, -kInf}, 2500},
};
INSTANTIATE_TEST_SUITE_P(All, HomingPulseModes, ::testing::ValuesIn(kPulseCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Homing, APulseInsideTheBlockingDistanceIsIgnored) {
  ASSERT_EQ(err(id::homing_distance_blocking_ref_pulse, f32le(1500.0f)), 0);
  marks.marks = {1000, 2500};
  switch_on();
  ASSERT_GT(home(0, 0x08), 0);
  EXPECT_NEAR(homed(2500), kRefPos, 0.01);
  // The pulse distance: travel beyond the blocking distance, in lines.
  const float lines_per_unit = static_cast<float>(enc().lines) * std::fabs(enc().revs_per_unit);
  EXPECT_NEAR(drv::parid_row_f32(id::homing_ref_pulse_distance), (2500.0f - 1500.0f) * lines_per_unit, 1.0f);
}

class HomingMarks : public Homing, public ::testing::WithParamInterface<uint8_t> {
 protected:
  // Marks of a distance-coded scale one basic distance apart (mode 1 of
  // the marks: every pair at the basic distance).
  void dcm_scale(uint16_t dcm_mode) {
    enc().dcm.mode = dcm_mode;
    enc().dcm.basic_distance = 1000;  // lines
  }
  double units_per_line() { return 4.0 * static_cast<double>(enc().units_per_incr); }
  // Homes on two marks one basic distance apart, the first at kFirstMark,
  // with the SW ends given (they set the counting-range window of 135):
  // the position the marks give the first mark.
  double home_on_two_marks(int32_t sw_neg, int32_t sw_pos) {
    EXPECT_EQ(err(id::lim_pos_sw_end_pos, i32le(sw_pos)), 0);
    EXPECT_EQ(err(id::lim_neg_sw_end_pos, i32le(sw_neg)), 0);
    dcm_scale(1);
    marks.marks = {kFirstMark, kFirstMark + 1000 * units_per_line()};
    switch_on();
    EXPECT_GT(home(GetParam(), 0x08), 0);
    EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{});
    const drv::EncRevInc abs = drv::encod_dcm_abs_pos(&enc());
    const drv::PosPair a = drv::pos_inc2unit(&enc(), abs.revs, abs.incr);
    return kRefPos + a.integer + a.fraction;
  }
  static constexpr double kFirstMark = 700.0;
};

TEST_P(HomingMarks, TwoMarksGiveTheAbsolutePosition) {
  // SW ends whose counting-range window (135) holds the homed position.
  const double want = home_on_two_marks(kRefPos - 4000, kRefPos + 4000);
  EXPECT_NEAR(homed(kFirstMark), want, 0.05);
}
INSTANTIATE_TEST_SUITE_P(Modes, HomingMarks, ::testing::Values(uint8_t{7}, uint8_t{135}));

TEST_P(HomingMarks, WithoutTwoMarksTheSearchEndsWith5035) {
  dcm_scale(0);
  marks.marks = {700.0};
  switch_on();
  ASSERT_GT(home(GetParam(), 0x08), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrRefpMarks});
  EXPECT_EQ(enc().home_valid, 0u);
  // It gave up after 1.5 basic distances of travel.
  EXPECT_NEAR(world(), 1.5 * 1000 * units_per_line(), 200.0);
}

// With counting-range correction (135) the position the marks give is
// folded into the window around the SW ends, once, as in mode 133; mode 7
// keeps it.
TEST_P(HomingMarks, RangeCorrectionFoldsTheMarksPositionIntoTheWindow) {
  // Counting range 10000 around the SW ends 0..8000: window -1000..9000,
  // below the position the marks give.
  const double want = home_on_two_marks(0, 8000);
  const double fold = GetParam() == drv::kHomingDcmCorr ? -10000.0 : 0.0;
  EXPECT_NEAR(homed(kFirstMark), want + fold, 0.05);
}

// ---- block homing ----

// Block homing runs with the closed loop: the test is the speed controller
// and the plant, and the block holds the load.
class HomingBlock : public Homing, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    Homing::SetUp();
    run_schedule();
    ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(5000.0f)), 0);
    // The loop follows with a lag of about 400 at the search speed.
    ASSERT_EQ(err(id::homing_lag_err_stop_move, f32le(4000.0f)), 0);
    ASSERT_EQ(err(id::homing_torque_limit, f32le(0.5f)), 0);
    ASSERT_EQ(err(id::homing_lag_err_block_detection, f32le(600.0f)), 0);
    ASSERT_EQ(err(id::homing_distance_blocking_ref_pulse, f32le(1000.0f)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    axis->ctrl.state = drv::kCtrlStateRunning;
    world_ = drive_pos();
    loop_ = true;
    for (int i = 0; i < 5; ++i) step();
    ASSERT_EQ(pc().state, drv::kPctrlActive);
  }
  double world() const override { return world_; }
  double homed(double x) const override { return x + drive_pos() - world_; }
  // One cycle, then the plant: the encoder follows the speed controller's
  // set speed until the block holds it, and the motor presses against the
  // block with its torque.
  void step() override {
    wire(world_);
    cycle();
    if (!loop_) return;
    const float rev_s = drv::parid_row_f32(id::sctrl_set_speed);
    const double wanted = static_cast<double>(rev_s) * drv::tc_cycle_time / std::fabs(enc().revs_per_unit);
    const double next = block.clamp(world_ + wanted);
    const int64_t incr = std::llround((next - world_) * std::fabs(static_cast<double>(enc().incr_per_unit)));
    advance(enc(), incr);
    world_ += static_cast<double>(incr) / std::fabs(static_cast<double>(enc().incr_per_unit));
    drv::parid_put_row_f32(id::motor_torque, block.blocks(world_ + wanted) ? block.torque : 0.0f);
  }
  int home_loop(uint8_t mode, uint8_t bits) {
    const uint16_t e = err(id::homing_cmd_start, homing(kRefPos, mode, bits));
    EXPECT_EQ(e, 0);
    if (e != 0) return -1;
    for (int i = 0; i < 8000; ++i) {
      if (!homing_active()) return i;
      step();
    }
    return -1;
  }

  double world_ = 0.0;
  drvtest::MechanicalBlock block;
  bool loop_ = false;
};

TEST_P(HomingBlock, TheBlockGetsTheReferencePosition) {
  block = {-3000.0, -1, 1.0f};  // start negative, trigger direction positive
  const drv::TorqueLimitEntry saved = axis->tlim.limits[drv::kTlimT1Pos];
  const uint32_t saved_mode = axis->tlim.mode;
  const float saved_lag_stop = pc().lag_stop;
  ASSERT_GT(home_loop(GetParam(), 0x02), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{});
  EXPECT_NEAR(homed(-3000.0), kRefPos, 30.0);
  // Block homing gives back the limits it changed.
  EXPECT_EQ(axis->tlim.limits[drv::kTlimT1Pos].torque, saved.torque);
  EXPECT_EQ(axis->tlim.mode, saved_mode);
  EXPECT_EQ(pc().lag_stop, saved_lag_stop);
  // Away from the block by the blocking distance.
  EXPECT_GE(world(), -3000.0 + 1000.0);
}
INSTANTIATE_TEST_SUITE_P(Modes, HomingBlock, ::testing::Values(uint8_t{9}, uint8_t{10}));

// ---- refusals at the start ----

struct StartRefusal {
  const char* name;
  uint8_t mode;
  uint8_t bits;
  uint16_t error;
  uint32_t info;
};
void PrintTo(const StartRefusal& r, std::ostream* os) { *os << r.name; }

class HomingStartRefusals : public Homing, public ::testing::WithParamInterface<StartRefusal> {};

TEST_P(HomingStartRefusals, AnswerTheCommandAndStartNothing) {
  const StartRefusal& r = GetParam();
  switch_on();
  const drvtest::Answer a = cwrite(id::homing_cmd_start, homing(kRefPos, r.mode, r.bits));
  EXPECT_EQ(a.error(), r.error);
  EXPECT_EQ(a.info(), r.info);
  EXPECT_FALSE(homing_active());
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
}

const StartRefusal kStartRefusals[] = {
    {"Mode3", 3, 0, drv::kErrRefpParameter, 156},
    {"Mode8", 8, 0, drv::kErrRefpParameter, 156},
    {"Mode6", 6, 0, drv::kErrRefpParameter, 156},
    {"Mode11", 11, 0, drv::kErrRefpParameter, 156},
    {"Mode132", 132, 0, drv::kErrRefpParameter, 156},
    {"Mode134", 134, 0, drv::kErrRefpParameter, 156},
    {"Mode255", 255, 0, drv::kErrRefpParameter, 156},
    {"Bits32", 2, 32, drv::kErrRefpParameter, 157},
    {"GateNoReversalNeedsOneDirection", 1, 0x12, drv::kErrRefpDirection, 0},
    {"LimitPulseNeedsOneOfBits0And2", 4, 0x08, drv::kErrRefpParameter, 157},
    {"MarksNeedBit3", 7, 0, drv::kErrRefpParameter, 157},
    {"MarksNeedABasicDistance", 7, 0x08, drv::kErrRefpParameter, 739},
    {"BlockNoReversal", 9, 0x12, drv::kErrRefpDirection, 0},
    {"BlockNeedsDifferentDirections", 9, 0x06, drv::kErrRefpParameter, 157},
    {"BlockNeedsLagErrorForStop", 9, 0x02, drv::kErrRefpParameter, 1182},
    {"RefSwitchNoReversalWrongDirection", 2, 0x14, drv::kErrRefpDirection, 0},
};
INSTANTIATE_TEST_SUITE_P(All, HomingStartRefusals, ::testing::ValuesIn(kStartRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Homing, EveryOtherModeIsRefusedWith5019) {
  switch_on();
  const std::vector<int> valid = {0, 1, 2, 4, 5, 7, 9, 10, 133, 135};
  for (int mode = 0; mode < 256; ++mode) {
    if (std::find(valid.begin(), valid.end(), mode) != valid.end()) continue;
    const drvtest::Answer a = cwrite(id::homing_cmd_start, homing(kRefPos, static_cast<uint8_t>(mode), 0));
    EXPECT_EQ(a.error(), drv::kErrRefpParameter) << mode;
    EXPECT_EQ(a.info(), 156u) << mode;
  }
  EXPECT_FALSE(homing_active());
}

TEST_F(Homing, BlockHomingThatCannotSetItsLimitsRestoresThemAndAnswersTheError) {
  ASSERT_EQ(err(id::homing_lag_err_stop_move, f32le(100.0f)), 0);
  ASSERT_EQ(err(id::homing_torque_limit, f32le(1.0e6f)), 0);  // above the motor's peak torque
  ASSERT_EQ(err(id::tlim_mode, u16le(drv::kTlimOff)), 0);  // block homing writes mode 1
  switch_on();
  const uint32_t mode = axis->tlim.mode;
  const drv::TorqueLimitEntry limits[4] = {axis->tlim.limits[0], axis->tlim.limits[1], axis->tlim.limits[2],
                                           axis->tlim.limits[3]};
  const float lag_stop = pc().lag_stop;
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 9, 0x02)).error(), drv::kErrTorqueAbovePeak);
  EXPECT_FALSE(homing_active());
  EXPECT_EQ(axis->tlim.mode, mode);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(axis->tlim.limits[i].torque, limits[i].torque) << i;
  EXPECT_EQ(pc().lag_stop, lag_stop);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
}

TEST_F(Homing, SpeedsAreCheckedAgainstTheLimits) {
  // The homing parameters are written with the controller off.
  ASSERT_EQ(err(id::homing_speed_search_ref_switch, f32le(0.0f)), 0);
  switch_on();
  drvtest::Answer a = cwrite(id::homing_cmd_start, homing(kRefPos, 2, 0));
  EXPECT_EQ(a.error(), drv::kErrRefpParameter);
  EXPECT_EQ(a.info(), 153u);
  // Mode 0 without the pulse needs no speeds.
  EXPECT_EQ(home(0, 0), 0);
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
  for (int i = 0; i < 20 && pc().state != drv::kPctrlOff; ++i) step();
  ASSERT_EQ(err(id::homing_acc, f32le(1.0e9f)), 0);  // above the axis accelerations
  a = cwrite(id::homing_cmd_start, homing(kRefPos, 0, 0x08));
  EXPECT_EQ(a.error(), drv::kErrRefpParameter);
  EXPECT_EQ(a.info(), 155u);
}

TEST_F(Homing, StateRefusals) {
  // The position controller off: modes that move refuse with 5017.
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 2, 0)).error(), drv::kErrRefpPctrlInactive);
  switch_on();
  // Both limit switches closed.
  track = {kInf, kInf, -kInf, kInf};
  step();
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 1, 0)).error(), drv::kErrRefpBothLimits);
  // Mode 2 towards a closed limit switch.
  track = {kInf, kInf, -kInf, -kInf};
  step();
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 2, 0)).error(), drv::kErrRefpLimitNoReversal);
  // A movement runs.
  track = {};
  step();
  ASSERT_GE(home(0, 0), 0);  // referenced
  ASSERT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(1000.0f), u16le(0))), 0);
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 0, 0)).error(), drv::kErrRefpMoveActive);
}

TEST_F(Homing, DirectModeInAStopRampIsRefused) {
  switch_on();
  drv::init_emergency_stop(20, 0);
  ASSERT_EQ(pc().state, drv::kPctrlStopRamp);
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 0, 0)).error(), drv::kErrRefpMoveActive);
}

TEST_F(Homing, ARunningProcedureRefusesAStartAndItsParameters) {
  // With the controller off the pulse search waits for a pulse without
  // moving; its parameters, writable while the controller is off, are
  // refused while it runs.
  ASSERT_EQ(err(id::homing_cmd_start, homing(kRefPos, 0, 0x08)), 0);
  step();
  EXPECT_EQ(read_u32(id::status_general_bits) & drv::kStatusHomingActive, drv::kStatusHomingActive);
  EXPECT_EQ(cwrite(id::homing_cmd_start, homing(kRefPos, 2, 0)).error(), drv::kErrHomingActiveWr);
  for (const uint16_t p : {id::homing_speed_search_ref_switch, id::homing_trigger_speed, id::homing_acc,
                           id::homing_distance_blocking_ref_pulse, id::homing_lag_err_block_detection,
                           id::homing_lag_err_stop_move, id::homing_torque_limit}) {
    EXPECT_EQ(err(p, f32le(1.0f)), drv::kErrHomingActiveWr) << p;
  }
  // The controller cannot be switched on either.
  EXPECT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), drv::kErrHomingActiveWr);
  // A pulse ends it: the axis stands, its position at the pulse is set.
  marks.marks = {world()};
  marks.passed(enc(), world() - 1.0, world());
  step();  // found
  step();  // set
  EXPECT_FALSE(homing_active());
  EXPECT_EQ(enc().home_valid, 1u);
}

TEST_F(Homing, AMovementStartIsRefusedWhileHoming) {
  track = {5000, kInf, kInf, -kInf};
  switch_on();
  ASSERT_EQ(err(id::homing_cmd_start, homing(kRefPos, 2, 0)), 0);
  step();
  EXPECT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(1000.0f), u16le(0))), drv::kErrHomingActive);
}

// ---- errors during the procedure ----

TEST_F(Homing, AStopOfTheMovementEndsTheProcedure) {
  track = {5000, kInf, kInf, -kInf};
  switch_on();
  ASSERT_EQ(err(id::homing_cmd_start, homing(kRefPos, 2, 0)), 0);
  for (int i = 0; i < 10; ++i) step();
  ASSERT_TRUE(homing_active());
  drv::init_emergency_stop(20, 0);
  EXPECT_FALSE(homing_active());
  EXPECT_EQ(enc().home_valid, 0u);
}

struct RunError {
  const char* name;
  uint8_t mode;
  uint8_t bits;
  drvtest::SwitchTrack track;
  uint16_t error;
};
void PrintTo(const RunError& r, std::ostream* os) { *os << r.name; }

class HomingRunErrors : public Homing, public ::testing::WithParamInterface<RunError> {};

TEST_P(HomingRunErrors, StopTheAxisAndGoIntoTheFifo) {
  const RunError& r = GetParam();
  track = r.track;
  switch_on();
  ASSERT_GT(home(r.mode, r.bits), 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{r.error});
  EXPECT_EQ(enc().home_valid, 0u);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
}

const RunError kRunErrors[] = {
    // No reference switch between the end switches.
    {"SecondLimitSwitch", 1, 0, {kInf, kInf, 2000, -2000}, drv::kErrRefpSecondLimit},
    // The switch edge is only met behind an end switch, without reversal.
    {"LimitWithoutReversal", 1, 0x10, {kInf, kInf, 2000, -kInf}, drv::kErrRefpLimitNoReversal},
    // Mode 2 does not reverse at an end switch.
    {"RefSwitchModeAtLimit", 2, 0, {kInf, kInf, 2000, -kInf}, drv::kErrRefpLimitNoReversal},
};
INSTANTIATE_TEST_SUITE_P(All, HomingRunErrors, ::testing::ValuesIn(kRunErrors),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the homing ParIDs ----

class HomingParRefusals : public drvtest::RefusalTest<Homing> {};

TEST_P(HomingParRefusals, LeaveTheValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    All, HomingParRefusals,
    ::testing::Values(
        drvtest::RefusalCase{"SearchSpeedNegative", 153, f32le(-1.0f), drv::kErrRefpParameter},
        drvtest::RefusalCase{"TriggerSpeedNegative", 154, f32le(-1.0f), drv::kErrRefpParameter},
        drvtest::RefusalCase{"AccNegative", 155, f32le(-1.0f), drv::kErrRefpParameter},
        drvtest::RefusalCase{"BlockingDistanceNegative", 158, f32le(-0.5f), drv::kErrRefpParameter},
        drvtest::RefusalCase{"SearchSpeedNaN", 153, f32le(std::nanf("")), drv::kErrInvalidFloat},
        drvtest::RefusalCase{"LagBlockAboveLagStop", 1188, f32le(1.0e9f), drv::kErrOutsideRange},
        drvtest::RefusalCase{"LagBlockNegative", 1188, f32le(-1.0f), drv::kErrOutsideRange},
        drvtest::RefusalCase{"LagStopNegative", 1182, f32le(-1.0f), drv::kErrBelowMinFl},
        drvtest::RefusalCase{"TorqueLimitNegative", 1189, f32le(-1.0f), drv::kErrBelowMinFl}),
    drvtest::refusal_name);

TEST_F(Homing, ANegativeParameterNamesItselfAsInformation) {
  EXPECT_EQ(cwrite(id::homing_trigger_speed, f32le(-2.0f)).info(), 154u);
}

}  // namespace
