// The phasing of a synchronous motor: its mode, current and time ParIDs by
// motor kind and mode, the command and its monitor, the identification's
// phasing run, and the movement method on a synthetic plant (a motor with
// a known commutation offset and pole pairs whose rotor follows the current
// vector and moves the speed encoder).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/motor/phasing.h"
#include "drive/ident/pident.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_msg.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

// The switch-on value; the tests write it both to ctrl_cmd, for a normal switch-on, and to
// phasing_cmd, for a phasing run by command.
constexpr uint16_t kOn = 258;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

// The distance of two angles on the circle.
float angle_error(float a, float b) { return std::fabs(std::remainder(a - b, 2.0f * kPi)); }

// The fixture leaves the controller off before each test body, because the mode, current and time
// writes are refused with kErrControllerOn once it is on. The accessors return references into the
// live axis, so a test can set states directly that no ParID write would produce.
class Phasing : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    // A fatal assertion inside a helper returns from the helper alone; the wrapper carries the
    // abort into SetUp, so that no test body runs with the controller still on.
    ASSERT_NO_FATAL_FAILURE(controller_off());
  }
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::PhasingData& ph() { return axis->phasing; }
  drv::EncoderInterface& speed_enc() { return *axis->enc.speed_enc; }
  uint16_t mode(uint32_t m) { return err(id::phasing_mode, u16le(static_cast<uint16_t>(m))); }
  // The rated current times sqrt(2), the scale in which the defaults and limits of phasing_current
  // are expressed below; ipk() does the same for the peak current.
  float ir() { return kSqrt2 * read_f32(id::motor_rated_current); }
  float ipk() { return kSqrt2 * read_f32(id::motor_peak_current); }
  void out_of_simulation() {
    leave_simulation();
    // The drv:: functions called directly take no axis argument and work on glax. Several tests
    // set it again after their ParID writes for the same reason.
    drv::glax = axis;
  }
};

// ---- ParIDs ----

struct ModeCase {
  const char* name;
  uint16_t motor_type;
  int8_t gear;
  uint32_t mode;
  uint16_t error;
};
// gtest finds this overload by argument-dependent lookup and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class PhasingMode : public Phasing, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PhasingMode, IsCheckedByMotorKindAndEncoderGear) {
  const ModeCase& m = GetParam();
  // Mode 3 is written while the fixture's own motor is still active, so that a refused write has a
  // known value to leave behind. Type and gear are then set in the axis directly. Example: Im0
  // sets type 1, writes 0, gets kErrOutsideRange and must still read 3.
  ASSERT_EQ(mode(3), 0);
  axis->motor.active.type = m.motor_type;
  axis->sctrl.gear_active = m.gear;
  EXPECT_EQ(mode(m.mode), m.error);
  EXPECT_EQ(read_u32(id::phasing_mode), m.error == 0 ? m.mode : 3u);
}

// Types 2 and 4 form the Sm cases, types 1 and 3 the Im cases. With gear 0, Sm takes modes 0 to 4
// and 5 is above the maximum; with gear 1 it loses 3 and 4 but keeps 2. Im refuses 0 and 2
// whatever the gear entry would allow. The names become test names, so they must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, PhasingMode,
    ::testing::Values(ModeCase{"Sm0", 2, 0, 0, 0}, ModeCase{"Sm1", 2, 0, 1, 0}, ModeCase{"Sm2", 2, 0, 2, 0},
                      ModeCase{"Sm3", 2, 0, 3, 0}, ModeCase{"Sm4", 4, 0, 4, 0},
                      ModeCase{"Sm5", 2, 0, 5, drv::kErrAboveMaxU},
                      ModeCase{"SmGear2", 2, 1, 2, 0}, ModeCase{"SmGear3", 2, 1, 3, drv::kErrEncoderGear},
                      ModeCase{"SmGear4", 4, 1, 4, drv::kErrEncoderGear},
                      ModeCase{"Im0", 1, 0, 0, drv::kErrOutsideRange}, ModeCase{"Im1", 1, 0, 1, 0},
                      ModeCase{"Im2", 3, 0, 2, drv::kErrOutsideRange}, ModeCase{"Im3", 1, 0, 3, 0},
                      ModeCase{"Im4", 3, 0, 4, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST_F(Phasing, EachModeBringsItsCurrentAndTimeDefaultsAndZeroRestoresThem) {
  const float inv = kSqrt2 * read_f32(id::inverter_rated_current);
  struct Default {
    uint32_t mode;
    float current;
    float time;
  };
  // In modes 0 to 2 the smaller of two products wins, so the expected value follows the motor and
  // inverter data of the fixture. Modes 3 and 4 use neither value and default to zero.
  const Default defaults[] = {
      {0, std::min(1.5f * ir(), 0.75f * ipk()), 0.0f},
      {1, std::min(0.8f * ir(), inv), 4.0f},
      {2, std::min(0.1f * ir(), 0.1f * ipk()), 0.02f},
      {3, 0.0f, 0.0f},
      {4, 0.0f, 0.0f},
  };
  EXPECT_EQ(read_u32(id::phasing_mode), 3u);  // the axis starts in mode 3
  for (const Default& d : defaults) {
    // Writing the mode that is already set keeps the old values, as the end of this test shows, so
    // each round first passes through a different mode: 1 before mode 0, and 0 before the others.
    ASSERT_EQ(mode(d.mode == 0 ? 1 : 0), 0);  // a change brings the defaults
    ASSERT_EQ(mode(d.mode), 0);
    EXPECT_FLOAT_EQ(read_f32(id::phasing_current), d.current) << d.mode;
    EXPECT_FLOAT_EQ(read_f32(id::phasing_time), d.time) << d.mode;
    ASSERT_EQ(err(id::phasing_current, f32le(0.5f)), 0);
    EXPECT_EQ(read_f32(id::phasing_current), 0.5f);
    // Writing zero is not stored as a zero current: it brings back the default of the mode. In
    // mode 1, for example, 0.5 is replaced by the smaller of 0.8 ir() and inv.
    ASSERT_EQ(err(id::phasing_current, f32le(0.0f)), 0);
    EXPECT_FLOAT_EQ(read_f32(id::phasing_current), d.current) << d.mode;
  }
  ASSERT_EQ(mode(1), 0);
  ASSERT_EQ(err(id::phasing_time, f32le(10.0f)), 0);
  ASSERT_EQ(mode(1), 0);  // the same mode keeps what was written
  EXPECT_EQ(read_f32(id::phasing_time), 10.0f);
  ASSERT_EQ(err(id::phasing_time, f32le(0.0f)), 0);
  EXPECT_EQ(read_f32(id::phasing_time), 4.0f);
}

TEST_F(Phasing, CurrentAndTimeRangesByModeAndNothingWhileTheControllerIsOn) {
  // The bit pattern of a quiet NaN. Comparisons with NaN are false, so a check written as "below
  // minimum or above maximum" would let it through.
  const drvtest::Bytes nan = u32le(0x7FC00000);
  struct Range {
    uint32_t mode;
    uint16_t parid;
    drvtest::Bytes value;
    uint16_t error;
  };
  const Range ranges[] = {
      {1, id::phasing_time, f32le(0.2f), 0},
      {1, id::phasing_time, f32le(100.0f), 0},
      {1, id::phasing_time, f32le(0.19f), drv::kErrBelowMinFl},
      {1, id::phasing_time, f32le(100.5f), drv::kErrAboveMaxFl},
      {2, id::phasing_time, f32le(0.02f), 0},
      {2, id::phasing_time, f32le(0.1f), 0},
      {2, id::phasing_time, f32le(0.011f), drv::kErrBelowMinFl},
      {2, id::phasing_time, f32le(0.2f), drv::kErrAboveMaxFl},
      {0, id::phasing_time, f32le(0.05f), drv::kErrOutsideRange},
      {3, id::phasing_time, f32le(1.0f), drv::kErrOutsideRange},
      {4, id::phasing_time, f32le(1.0f), drv::kErrOutsideRange},
      {1, id::phasing_current, f32le(-0.1f), drv::kErrBelowMinFl},
      {1, id::phasing_current, f32le(0.76f * ipk()), drv::kErrAboveMaxFl},
  };
  for (const Range& r : ranges) {
    // The detour through another mode restores the defaults, so a value accepted in an earlier row
    // cannot influence this one.
    ASSERT_EQ(mode(r.mode == 1 ? 2 : 1), 0);
    ASSERT_EQ(mode(r.mode), 0);
    const uint32_t before = read_u32(r.parid);
    EXPECT_EQ(err(r.parid, r.value), r.error) << r.mode << " " << r.parid;
    if (r.error != 0) {
      EXPECT_EQ(read_u32(r.parid), before);
    }
  }
  // The last row of the table leaves mode 1, in which both ParIDs accept writes, so it is the NaN
  // that is refused and not the mode. The test leaves open which error is answered.
  for (const uint16_t p : {id::phasing_time, id::phasing_current}) EXPECT_NE(err(p, nan), 0) << p;
  ASSERT_EQ(err(id::ctrl_cmd, u16le(kOn)), 0);
  // The state needs some cycles to follow the command; the assertion after it makes sure that the
  // refusals below are tested with the controller really on.
  run(0.05f);
  ASSERT_GE(c().state, drv::kCtrlStateOnRequested);
  EXPECT_EQ(mode(1), drv::kErrControllerOn);
  EXPECT_EQ(err(id::phasing_current, f32le(1.0f)), drv::kErrControllerOn);
  EXPECT_EQ(err(id::phasing_time, f32le(1.0f)), drv::kErrControllerOn);
}

// ---- the command ----

TEST_F(Phasing, InSimulationTheCommandIsAcceptedAndDoesNothing) {
  ASSERT_EQ(mode(1), 0);
  // Taken before the command and compared exactly afterwards, because an accepted command in
  // simulation must not even rewrite the offset with a rounded value.
  const float offset = axis->motor.active.commutation_offset;
  EXPECT_EQ(err(id::phasing_cmd, u16le(kOn)), 0);
  run(0.05f);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonIdle);
  EXPECT_EQ(c().state, drv::kCtrlStateOff);
  EXPECT_EQ(axis->motor.active.commutation_offset, offset);
}

TEST_F(Phasing, OnCommandMode3Answers6043AndMode4WithoutAValidOffset67) {
  out_of_simulation();
  ASSERT_EQ(mode(3), 0);
  const drvtest::Answer m3 = cwrite(id::phasing_cmd, u16le(kOn));
  EXPECT_EQ(m3.error(), drv::kErrPhasingMode);
  // The additional information names the mode that cannot be run by command, here 3.
  EXPECT_EQ(m3.info(), 3u);
  ASSERT_EQ(mode(4), 0);
  // 2 pi is about 6.2832, so 6.3 and -6.3 lie just outside one turn on either side, while 1000000
  // is far outside. Each must be refused before the monitor leaves idle.
  for (const float bad : {1000000.0f, 6.3f, -6.3f}) {
    axis->motor.active.commutation_offset = bad;
    const drvtest::Answer m4 = cwrite(id::phasing_cmd, u16le(kOn));
    EXPECT_EQ(m4.error(), drv::kErrPhasingOffsetMissing) << bad;
    EXPECT_EQ(m4.info(), 63u) << bad;
    EXPECT_EQ(ph().monitor, drv::kPhasingMonIdle);
  }
}

TEST_F(Phasing, ACommandWhilePhasingRunsAnswers6070) {
  out_of_simulation();
  ASSERT_EQ(mode(1), 0);
  // Marks the encoder as not phased yet, so that the command has a run to do.
  speed_enc().commut_valid = 0;
  ASSERT_EQ(err(id::phasing_cmd, u16le(kOn)), 0);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonRunning);
  EXPECT_EQ(c().active_mode, drv::kCtrlModeTestCurrent);  // switched on in test-current mode
  // The second command must be refused without disturbing the first, hence the monitor is checked
  // again after it.
  EXPECT_EQ(err(id::phasing_cmd, u16le(kOn)), drv::kErrPhasingActive);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonRunning);
}

TEST_F(Phasing, Mode4OnCommandTakesTheMotorOffsetAndItsMonitorRunsThrough1230) {
  out_of_simulation();
  ASSERT_EQ(mode(4), 0);
  axis->motor.active.commutation_offset = 1.25f;
  speed_enc().commut_valid = 0;
  speed_enc().commut_offset = 0.0f;
  // Calling the handler directly allows the first monitor value to be recorded before cycle()
  // advances it.
  ASSERT_EQ(drv::phasing_cmd_ok(kOn), 0);
  std::vector<uint8_t> states{ph().monitor};
  for (int i = 0; i < 5; ++i) {
    cycle();
    // Only changes are recorded, so a monitor value that lasts several cycles appears once and the
    // expected list does not depend on how long each phase takes.
    if (states.back() != ph().monitor) states.push_back(ph().monitor);
  }
  EXPECT_EQ(states, (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ(speed_enc().commut_offset, 1.25f);
  EXPECT_EQ(speed_enc().commut_valid, 1);
  EXPECT_EQ(axis->pident.quality, 100.0f);
}

TEST_F(Phasing, OffsetsAreReducedAndDirection255TurnsThemByPi) {
  out_of_simulation();
  drv::MotorData& a = axis->motor.active;
  // Reduction removes a full turn and keeps the sign: 7.0 becomes about 0.717 and -7.0 becomes
  // about -0.717. The write must reach both the active and the selected motor data.
  drv::phasing_write_motor_commut_offset(7.0f);
  EXPECT_FLOAT_EQ(a.commutation_offset, 7.0f - 2.0f * kPi);
  EXPECT_EQ(axis->motor.selected->commutation_offset, a.commutation_offset);
  EXPECT_FLOAT_EQ(drv::phasing_reduce(-7.0f), -7.0f + 2.0f * kPi);
  ASSERT_EQ(err(id::motor_rot_dir_current, drvtest::Bytes{255}), 0);
  drv::glax = axis;
  a.commutation_offset = 1.0f;
  // With direction 255 the motor offset 1.0 arrives at the encoder as 1 - pi, about -2.142.
  // Writing that value back turns it by pi again and gives 1.0, so reading and writing must remain
  // inverse to each other.
  drv::phasing_read_motor_commut_offset_ok();
  EXPECT_FLOAT_EQ(speed_enc().commut_offset, 1.0f - kPi);
  drv::phasing_write_motor_commut_offset(speed_enc().commut_offset);
  EXPECT_FLOAT_EQ(a.commutation_offset, 1.0f);
}

// ---- the identification ----

TEST_F(Phasing, TheIdentificationsPhasingRunEndsWithQuality100) {
  // Sub-mode 31 selects phasing mode 1 and 34 selects mode 4, which is the sub - 30 checked below.
  for (const uint32_t sub : {31u, 34u}) {
    ASSERT_EQ(err(id::ident_mode, drvtest::Bytes{10}), 0);
    ASSERT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
    EXPECT_EQ(read_u32(id::phasing_mode), sub - 30);
    ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdStart)), 0);
    // The axis is still in simulation here, so even mode 1, whose default time is 4 s, is finished
    // within 0.01 s.
    run(0.01f);
    EXPECT_EQ(ph().monitor, drv::kPhasingMonIdle) << sub;
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f) << sub;
    EXPECT_EQ(axis->pident.flags & drv::kPidentFlagActive, 0u) << sub;
    EXPECT_EQ(ph().ident, 0);
  }
}

TEST_F(Phasing, AnIdentificationPhasingRunAbortedByCommand259EndsWithQuality0) {
  out_of_simulation();
  ASSERT_EQ(err(id::ident_mode, drvtest::Bytes{10}), 0);
  ASSERT_EQ(err(id::ident_sub_mode, u32le(31)), 0);
  speed_enc().commut_valid = 0;
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdStart)), 0);
  // Outside simulation the run stays in progress after the start, with the controller on in
  // test-current mode. That gives the abort below something to stop; it must clear the active flag
  // and ph().ident and leave quality 0.
  EXPECT_EQ(ph().ident, 1);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonRunning);
  EXPECT_GE(c().state, drv::kCtrlStateOnRequested);
  EXPECT_EQ(c().active_mode, drv::kCtrlModeTestCurrent);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  run(0.01f);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonIdle);
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  EXPECT_EQ(axis->pident.flags & drv::kPidentFlagActive, 0u);
  EXPECT_EQ(ph().ident, 0);
}

// ---- the switch-on sequence in the default cell ----

TEST_F(Phasing, InSimulationTheSwitchOnPassesThePhasingStateAtOnce) {
  ASSERT_EQ(mode(1), 0);
  ASSERT_EQ(err(id::ctrl_cmd, u16le(kOn)), 0);
  int phasing_cycles = 0;
  // The loop ends at the running state or after 1000 cycles, so a switch-on that hangs fails the
  // state check instead of blocking the test. Cycles spent in state 11 are counted, and none may
  // occur.
  for (int i = 0; i < 1000 && c().state != drv::kCtrlStateRunning; ++i) {
    cycle();
    if (c().state == 11) ++phasing_cycles;
  }
  EXPECT_EQ(c().state, drv::kCtrlStateRunning);
  EXPECT_EQ(phasing_cycles, 0);
  EXPECT_EQ(drv::phasing_active(), 0u);
}

// ---- the movement method on a synthetic plant ----

// A motor with `pole_pairs` and commutation offset `offset` whose rotor
// aligns its d axis with the current vector: p x + offset = rho + pi/2,
// the rotor following the commanded angle turn by turn.
struct SyntheticMotor {
  int pole_pairs;
  float offset;
  // The unwrapping starts from angle 0 and start() does not reset it, so each phasing run needs a
  // new SyntheticMotor.
  double rho_prev = 0.0;
  double turned = 0.0;  // rad: the commanded angle, unwrapped
  double x0 = 0.0;      // rad: the rotor's mechanical angle at the start
  void start(double x_start) {
    // Aligned at the start with the vector at angle 0.
    const double pp = pole_pairs;
    // Solves p x + offset = pi/2 for x, then adds whole electrical turns until x reaches x_start.
    // Example with 4 pole pairs and offset 5.5: x is first -0.982, and one step of pi/2 gives
    // 0.589; 4 x 0.589 + 5.5 is pi/2 plus a full turn.
    x0 = (std::numbers::pi / 2.0 - offset) / pp;
    while (x0 < x_start) x0 += 2.0 * std::numbers::pi / pp;
  }
  double mech(double rho) {
    // The angle wraps, so the shorter way round is taken, which holds while rho moves less than pi
    // between calls. From 6.2 to 0.1 the raw difference is -6.1 and becomes +0.183; with 4 pole
    // pairs the rotor then advances 0.046 rad.
    double d = rho - rho_prev;
    if (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
    if (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
    rho_prev = rho;
    turned += d;
    return x0 + turned / pole_pairs;
  }
};

class MovementPhasing : public Phasing {
 protected:
  void SetUp() override {
    Phasing::SetUp();
    out_of_simulation();
    ASSERT_EQ(mode(1), 0);
    // 0.2 s is the shortest time the range test shows as accepted in mode 1, which keeps the
    // number of simulated calls low.
    ASSERT_EQ(err(id::phasing_time, f32le(0.2f)), 0);
    drv::glax = axis;
    axis->sctrl.act_speed = 0.0f;
  }
  void put_mech(double x) {
    drv::EncoderInterface& e = speed_enc();
    // fmod keeps the sign of its argument, so a negative angle is moved up by one turn to get a
    // non-negative position.
    double r = std::fmod(x, 2.0 * std::numbers::pi);
    if (r < 0.0) r += 2.0 * std::numbers::pi;
    // An angle just below a full turn can round up to incr itself, which is one past the last
    // position; the modulo turns it into 0.
    e.raw_pos = static_cast<int32_t>(std::lround(r / e.rad_per_incr)) % e.incr;
  }
  // Runs the phasing in the switch-on sequence: 0 when it completed.
  uint16_t run_phasing(SyntheticMotor& m, bool moves = true) {
    m.start(0.3);
    put_mech(m.x0);
    speed_enc().commut_valid = 0;  // not phased yet
    drv::phasing_init();
    // Each call sets the angle, then the rotor follows it, so the next call sees the moved
    // encoder. The result is 1 when the phasing reports failure and 2 when it has neither finished
    // nor failed after 200000 calls.
    for (int i = 0; i < 200000; ++i) {
      if (drv::phasing_wait_ok() == 0) return 0;
      if (ph().step == drv::kPhasingStepFailed) return 1;
      if (moves) put_mech(m.mech(ph().rho));
    }
    return 2;
  }
};

TEST_F(MovementPhasing, FindsTheOffsetForATableOfOffsetsAndPolePairs) {
  struct Case {
    int pole_pairs;
    float offset;
  };
  for (const Case k : {Case{1, 0.3f}, Case{3, 2.0f}, Case{4, 5.5f}, Case{4, 0.0f}, Case{8, 4.0f}}) {
    axis->motor.active.pole_pairs = static_cast<uint8_t>(k.pole_pairs);
    // The pole pairs were changed directly in the motor data, so the controller's motor
    // initialisation is run again before phasing starts.
    drv::ctrl_motor_init();
    SyntheticMotor m{k.pole_pairs, k.offset};
    ASSERT_EQ(run_phasing(m), 0) << k.pole_pairs << " " << k.offset;
    EXPECT_EQ(ph().pole_pairs, k.pole_pairs);
    // Within an encoder increment per pole pair and the float sums.
    EXPECT_LT(angle_error(axis->motor.active.commutation_offset, k.offset), 0.01f)
        << k.pole_pairs << " " << k.offset;
    EXPECT_EQ(axis->motor.selected->commutation_offset, axis->motor.active.commutation_offset);
    EXPECT_EQ(speed_enc().commut_valid, 1);
    // The run switches to a mode of its own and must put back the one it saved.
    EXPECT_EQ(c().active_mode, ph().saved_mode);
  }
}

TEST_F(MovementPhasing, AFourPolePairMotorEnteredAsThreeAnswers6071AtSwitchOnAndTakes4UnderTheCommand) {
  axis->motor.active.pole_pairs = 3;
  drv::ctrl_motor_init();
  SyntheticMotor m{4, 1.0f};
  // The data says 3 pole pairs but the rotor turns like one with 4: a commanded turn of 2 pi moves
  // it by pi/2 instead of 2 pi/3. At switch-on this is an error and the entered 3 stays.
  EXPECT_EQ(run_phasing(m), 1);
  ASSERT_FALSE(fifo_errors().empty());
  EXPECT_EQ(fifo_errors().back(), drv::kErrPhasingPolePairs);
  EXPECT_EQ(axis->motor.active.pole_pairs, 3);
  // Under the command the detected pole pairs go into the motor data.
  c().state = drv::kCtrlStateOff;
  // State off and a running monitor, set by hand, put the axis in the situation of a phasing
  // command without going through the ParID.
  ph().monitor = drv::kPhasingMonRunning;
  SyntheticMotor m2{4, 1.0f};
  ASSERT_EQ(run_phasing(m2), 0);
  EXPECT_EQ(ph().pole_pairs, 4);
  EXPECT_LT(angle_error(axis->motor.active.commutation_offset, 1.0f), 0.01f);
  c().state = drv::kCtrlStateRunning;
  // Three calls take the monitor from 1 through 2 and 3 back to 0, the sequence seen in the mode 4
  // test. Afterwards the detected 4 must be in the active data, the selected data and the
  // controller's copy.
  for (int i = 0; i < 3; ++i) drv::phasing_mon(nullptr);
  EXPECT_EQ(ph().monitor, drv::kPhasingMonIdle);
  EXPECT_EQ(axis->motor.active.pole_pairs, 4);
  EXPECT_EQ(axis->motor.selected->pole_pairs, 4);
  EXPECT_EQ(c().pole_pairs, 4.0f);
}

TEST_F(MovementPhasing, ARotorThatDoesNotMoveAnswers6044AndAFastOne6051) {
  axis->motor.active.pole_pairs = 3;
  SyntheticMotor m{3, 1.0f};
  // The encoder stays at its start position while the angle turns, so no direction of movement can
  // be found.
  EXPECT_EQ(run_phasing(m, false), 1);
  ASSERT_FALSE(fifo_errors().empty());
  EXPECT_EQ(fifo_errors().back(), drv::kErrPhasingDirection);
  // The limit is the rated speed divided by 1200: a rated value of 3000 would give 2.5, and the
  // speed set below, 2.525, lies 1 % above it. The very first call must then report the error and
  // leave phasing inactive.
  const float limit = read_f32(id::motor_rated_speed) * 0.00083333335f;
  axis->sctrl.act_speed = 1.01f * limit;
  drv::phasing_init();
  EXPECT_EQ(drv::phasing_wait_ok(), 1);
  ASSERT_FALSE(fifo_errors().empty());
  EXPECT_EQ(fifo_errors().back(), drv::kErrPhasingSpeed);
  EXPECT_EQ(drv::phasing_active(), 0u);
}

// ---- the saturation method's pulses ----

TEST_F(Phasing, TheSaturationPulseLengthFollowsTheRiseToTheCurrentOrLOverRAboveG095) {
  out_of_simulation();
  ASSERT_EQ(mode(0), 0);
  ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(560.0f)), 0);
  drv::glax = axis;
  const float u = read_f32(id::dcbus_nominal_volt);
  const float i = ph().current;
  ASSERT_GT(i, 0.0f);
  for (const float g_wanted : {0.5f, 1.2f}) {
    // Solves g = r x 0.866 x i / u for r, so the stator resistance puts g at the wanted value on
    // either side of 0.95.
    const float r = g_wanted * u / (0.8660254f * i);
    drv::MotorData& a = axis->motor.active;
    a.stator_res = r;
    const float l = a.stator_ind;
    const float fs = axis->ireg.sample_freq;
    const float g = r * 0.8660254f * i / u;
    ASSERT_GT(u, 0.0f);
    ASSERT_GT(l, 0.0f);
    speed_enc().commut_valid = 0;
    axis->sctrl.act_speed = 0.0f;
    drv::phasing_init();
    EXPECT_EQ(drv::phasing_wait_ok(), 1);
    EXPECT_EQ(ph().step, drv::kPhasingStepRun);
    EXPECT_EQ(c().active_mode, drv::kCtrlModeTestVoltage);
    // A current rising through L and R reaches the fraction g of its final value after -(L/R) ln(1
    // - g). For g = 0.5 that is 0.693 L/R. From g = 1 on the logarithm has no finite value, so
    // from 0.95 on the length is one L/R. Both are converted to samples, rounded down and
    // increased by one.
    const float expected = g < 0.95f ? std::floor(-(l / r) * std::log(1.0f - g) * fs) + 1.0f
                                     : std::floor((l / r) * fs) + 1.0f;
    EXPECT_EQ(ph().length[1], static_cast<uint32_t>(expected)) << r << " g " << g;
    EXPECT_EQ(ph().length[2], ph().length[1]);
    EXPECT_EQ(ph().length[0], static_cast<uint32_t>(std::floor(fs * 0.0008f)));
    // Guards the test itself: if rounding moved g across 0.95, both cases could check the same
    // branch.
    EXPECT_EQ(g_wanted > 1.0f, g >= 0.95f);  // one case on each side
  }
}

// ---- the current-pulse method on a synthetic plant ----

// The q-current pulses at the phasing angle accelerate a rotor that does not
// turn noticeably: the speed changes by gain x current x cos(rho - theta)
// per sample, theta the rotor's electrical angle (pole pairs x mechanical
// angle + commutation offset).
TEST_F(Phasing, TheCurrentPulseMethodRecoversTheOffsetByLeastSquares) {
  out_of_simulation();
  ASSERT_EQ(mode(2), 0);
  drv::glax = axis;
  axis->motor.active.pole_pairs = 3;
  drv::ctrl_motor_init();
  drv::EncoderInterface& e = speed_enc();
  for (const float offset : {0.5f, 2.5f, 4.0f, 5.8f}) {
    e.raw_pos = e.incr / 7;
    // The position is fixed at a seventh of a turn, about 0.898 rad, so with offset 0.5 theta is
    // about 3.19. The method has to separate the offset from this contribution of the position.
    const float theta = 3.0f * static_cast<float>(e.raw_pos) * e.rad_per_incr + offset;
    e.commut_valid = 0;
    axis->sctrl.act_speed = 0.0f;
    drv::phasing_init();
    uint16_t running = 1;
    for (int i = 0; i < 200000 && running != 0; ++i) {
      running = drv::phasing_wait_ok();
      // The speed is updated after the call, from the current and angle it has just set, so the
      // phasing sees the effect one call later. The position is deliberately left unchanged.
      axis->sctrl.act_speed += 1.0e-4f * c().isq * std::cos(ph().rho - theta);
    }
    ASSERT_EQ(running, 0) << offset;
    EXPECT_EQ(ph().evaluations, drv::kPhasingEvaluations);
    EXPECT_LT(angle_error(axis->motor.active.commutation_offset, offset), 0.02f) << offset;
    EXPECT_EQ(e.commut_valid, 1);
    EXPECT_EQ(c().active_mode, ph().saved_mode);
  }
}

// The saturation method on a stator whose inductance is lower where a
// voltage pulse drives the current along the magnet's axis: the current
// rises faster on the rotor's d axis than against it.
TEST_F(Phasing, TheSaturationMethodRecoversTheOffsetByLeastSquares) {
  out_of_simulation();
  ASSERT_EQ(err(id::dcbus_nominal_volt, f32le(560.0f)), 0);
  ASSERT_EQ(mode(0), 0);
  drv::glax = axis;
  axis->motor.active.pole_pairs = 4;
  drv::ctrl_motor_init();
  drv::EncoderInterface& e = speed_enc();
  const float r = axis->motor.active.stator_res;
  const float l0 = axis->motor.active.stator_ind;
  // One call of phasing_wait_ok stands for one current sample, so the plant is integrated with the
  // sample period.
  const float dt = 1.0f / axis->ireg.sample_freq;
  ASSERT_GT(r, 0.0f);
  ASSERT_GT(l0, 0.0f);
  for (const float offset : {0.3f, 1.9f, 3.5f, 5.2f}) {
    e.raw_pos = e.incr / 5;
    const float theta = 4.0f * static_cast<float>(e.raw_pos) * e.rad_per_incr + offset;
    e.commut_valid = 0;
    axis->sctrl.act_speed = 0.0f;
    axis->ireg.not_sample = 0;
    float i = 0.0f;
    drv::phasing_init();
    uint16_t running = 1;
    for (int k = 0; k < 400000 && running != 0; ++k) {
      // The order matters: the measured current goes in before the call, and the voltage the call
      // puts out drives the plant up to the next sample.
      axis->ireg.isq = i;
      running = drv::phasing_wait_ok();
      const float u = axis->ireg.usq;
      const float alpha = ph().rho + 0.5f * kPi - theta;  // the pulse against the d axis
      // With a positive pulse along the d axis alpha is 0 and the inductance is 0.9 l0; against
      // it, it is 1.1 l0. A negative voltage swaps the two. This difference in the rise of the
      // current is what carries the rotor angle.
      const float l = l0 * (1.0f - 0.1f * (u >= 0.0f ? 1.0f : -1.0f) * std::cos(alpha));
      i += dt * (u - r * i) / l;
    }
    ASSERT_EQ(running, 0) << offset;
    EXPECT_EQ(ph().evaluations, drv::kPhasingEvaluations);
    EXPECT_LT(angle_error(axis->motor.active.commutation_offset, offset), 0.05f) << offset;
    EXPECT_EQ(axis->ireg.usq, 0.0f);  // the output is off afterwards
  }
}

TEST_F(Phasing, APulseMethodWhoseRotorDoesNotMoveAnswers6046) {
  out_of_simulation();
  ASSERT_EQ(mode(2), 0);
  drv::glax = axis;
  speed_enc().commut_valid = 0;
  axis->sctrl.act_speed = 0.0f;
  drv::phasing_init();
  uint16_t running = 1;
  // act_speed stays 0 throughout, so the pulses show no acceleration. The step is tested in the
  // loop condition too, so that it stops at the failure and not at the call limit.
  for (int i = 0; i < 200000 && running != 0 && ph().step != drv::kPhasingStepFailed; ++i)
    running = drv::phasing_wait_ok();
  EXPECT_EQ(ph().step, drv::kPhasingStepFailed);
  ASSERT_FALSE(fifo_errors().empty());
  EXPECT_EQ(fifo_errors().back(), drv::kErrPhasingNoMovement);
}

TEST(PhasingTables, TheSequencesOfThePulseMethods) {
  // Pins the exact order of the entries. In the first table the second half exchanges the pairs 1,
  // 10 and 2, 17 of the first half; in the second table both halves are equal.
  EXPECT_EQ(std::vector<uint32_t>(std::begin(drv::rph_ctrl_seq_rm), std::end(drv::rph_ctrl_seq_rm)),
            (std::vector<uint32_t>{1, 10, 0, 2, 17, 4, 2, 17, 0, 1, 10, 4}));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(drv::rph_ctrl_seq_fr), std::end(drv::rph_ctrl_seq_fr)),
            (std::vector<uint32_t>{9, 18, 9, 18, 9, 22, 9, 18, 9, 18, 9, 22}));
}

}  // namespace
