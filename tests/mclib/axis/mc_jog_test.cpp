// The jog moves on the block bench: the buttons (one starts or changes a
// movement, none or both halt it), a changed speed sent again without a
// halt, Enable FALSE during a jog, the limit jog at and beyond its limits,
// the target jog within the period, the Errorstop and list-error answers in
// each phase, a takeover, and bad inputs as an application gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_jog.h"
#include "mc_power.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kAcc = 200000.0f;  // the bench's basis-move ramps: equal to the shadows
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint16_t kHalt = 1009;
constexpr uint16_t kStartPos = 169;
constexpr uint16_t kStartNeg = 170;
constexpr uint16_t kStartAbsolute = 115;
constexpr uint16_t kPeriodDirection = 930;
constexpr uint16_t kStartPeriodTarget = 931;
constexpr uint16_t kAbsoluteTarget = 1417;

void set_actual_position(MOVIQAXIS_typ* a, int32_t units) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + 1104, &units, sizeof units);
}

// One of the three blocks behind one interface, so that a table can run the
// same steps on each.
struct Jog {
  uint16_t fb;
  MC_ZK_JogVelocity_typ v{};
  MC_ZK_JogLimitPosition_typ l{};
  MC_ZK_JogTargetPosition_typ t{};

  Jog(uint16_t fb_number, MOVIQAXIS_typ* axis, float velocity = 1000.0f) : fb(fb_number) {
    v.Axis = l.Axis = t.Axis = axis;
    v.Velocity = l.Velocity = t.Velocity = velocity;
    v.Acceleration = l.Acceleration = t.Acceleration = kAcc;
    v.Deceleration = l.Deceleration = t.Deceleration = kAcc;
    l.FirstPosition = -1000.0f;
    l.LastPosition = 1000.0f;
  }
  void call() {
    switch (fb) {
      case mc::mcFB_JOG_VELOCITY: MC_ZK_JogVelocity(&v); break;
      case mc::mcFB_JOG_LIMIT_POSITION: MC_ZK_JogLimitPosition(&l); break;
      default: MC_ZK_JogTargetPosition(&t); break;
    }
  }
  void enable(bool on) { v.Enable = l.Enable = t.Enable = on ? 1 : 0; }
  void buttons(bool pos, bool neg) {
    v.JogPositive = l.JogPositive = t.JogPositive = pos ? 1 : 0;
    v.JogNegative = l.JogNegative = t.JogNegative = neg ? 1 : 0;
  }
  void velocity(float x) { v.Velocity = l.Velocity = t.Velocity = x; }
  void deceleration(float x) { v.Deceleration = l.Deceleration = t.Deceleration = x; }
  void axis(MOVIQAXIS_typ* a) { v.Axis = l.Axis = t.Axis = a; }
  uint8_t step() const {
    return fb == mc::mcFB_JOG_VELOCITY ? v.step : fb == mc::mcFB_JOG_LIMIT_POSITION ? l.step : t.step;
  }
#define JOG_OUT(name) \
  uint8_t name() const { return fb == mc::mcFB_JOG_VELOCITY ? v.name : fb == mc::mcFB_JOG_LIMIT_POSITION ? l.name : t.name; }
  JOG_OUT(Ready)
  JOG_OUT(Busy)
  JOG_OUT(CommandAborted)
  JOG_OUT(Error)
  JOG_OUT(Jogging)
#undef JOG_OUT
  uint16_t ErrorID() const {
    return fb == mc::mcFB_JOG_VELOCITY ? v.ErrorID : fb == mc::mcFB_JOG_LIMIT_POSITION ? l.ErrorID : t.ErrorID;
  }
};

class JogTest : public ::testing::Test {
 protected:
  explicit JogTest(const BenchOptions& o = {}) : b_(o) {
    power_.Axis = b_.real();
    power_.Enable = 1;
    MC_Power(&power_);
    EXPECT_EQ(power_.Status, 1);
    b_.clear_actions();
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  std::vector<BenchAction> lists() { return b_.actions(567, 512); }
  BenchAction last_list() {
    const std::vector<BenchAction> l = lists();
    EXPECT_FALSE(l.empty());
    return l.empty() ? BenchAction{} : l.back();
  }
  size_t halts() {
    size_t n = 0;
    for (const BenchAction& a : lists()) n += par_ids(a) == std::vector<uint16_t>{kHalt};
    return n;
  }
  // Enables the jog, presses the positive button and lets the drive accept
  // the movement: the block jogs.
  void start_jog(Jog& j, bool positive = true) {
    j.enable(true);
    j.call();
    ASSERT_EQ(j.Ready(), 1) << j.ErrorID();
    j.buttons(positive, !positive);
    j.call();
    ASSERT_EQ(j.step(), mc::mcJOG_WAIT_LIST) << j.ErrorID();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    j.call();
    ASSERT_EQ(j.Jogging(), 1);
    BlockBench::drive_moving(b_.real());
  }
  // The halt list is done and the axis stands.
  void finish_halt(Jog& j) {
    b_.complete_list(b_.real(), ListOutcome::kDone);
    j.call();
    BlockBench::drive_at_target(b_.real());
    j.call();
  }

  BlockBench b_;
  MC_Power_typ power_{};
};

// ---- the velocity jog ----

TEST_F(JogTest, AVelocityJogMovesWhileOneButtonIsHeldAndHaltsWhenBothOrNoneAre) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  j.enable(true);
  j.call();
  EXPECT_EQ(j.Ready(), 1);
  EXPECT_EQ(j.Busy(), 1);
  j.buttons(true, true);  // both: no movement
  j.call();
  EXPECT_TRUE(lists().empty());
  j.buttons(true, false);
  j.call();
  BenchAction l = last_list();
  // The speeds differ from the shadows, the ramps do not; then the command.
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{161, 162, kStartPos}));
  EXPECT_EQ(entry_f32(l.entries.back()), 1000.0f);
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(l.fb, mc::mcFB_JOG_VELOCITY);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_CONTINUOUS);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  j.call();
  EXPECT_EQ(j.Jogging(), 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_JOG_VELOCITY);
  EXPECT_EQ(obj()->cmd_vel, 1000.0f);
  EXPECT_EQ(obj()->par_list_lock, 0);
  BlockBench::drive_moving(b_.real());
  j.call();
  EXPECT_EQ(lists().size(), 1u);  // the same command is not sent again

  // A changed speed while the button is held: sent again, no halt.
  j.velocity(2000.0f);
  j.call();
  EXPECT_EQ(par_ids(last_list()), (std::vector<uint16_t>{161, 162, kStartPos}));
  EXPECT_EQ(entry_f32(last_list().entries.back()), 2000.0f);
  EXPECT_EQ(halts(), 0u);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  j.call();

  // Both buttons halt the jog like none.
  j.buttons(true, true);
  j.call();
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{kHalt});
  EXPECT_EQ(entry_f32(last_list().entries[0]), kAcc);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  j.call();
  EXPECT_EQ(j.Jogging(), 1);  // until the axis stands
  BlockBench::drive_at_target(b_.real());
  j.call();
  EXPECT_EQ(j.Jogging(), 0);
  EXPECT_EQ(j.Ready(), 1);
  EXPECT_EQ(j.Error(), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);

  // The negative button: the other command.
  j.buttons(false, true);
  j.call();
  EXPECT_EQ(par_ids(last_list()).back(), kStartNeg);
}

TEST_F(JogTest, EnableFalseDuringAJogSendsOneHaltThenTheBlockIsIdle) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.enable(false);
  j.call();
  EXPECT_EQ(halts(), 1u);
  EXPECT_EQ(j.Ready(), 0);
  EXPECT_EQ(j.Busy(), 1);
  finish_halt(j);
  EXPECT_EQ(j.Busy(), 0);
  EXPECT_EQ(j.Jogging(), 0);
  EXPECT_EQ(j.step(), mc::mcJOG_IDLE);
  for (int i = 0; i < 3; ++i) j.call();
  EXPECT_EQ(halts(), 1u);
  EXPECT_EQ(lists().size(), 2u);
}

TEST_F(JogTest, AHaltWhileTheButtonIsPressedAgainGoesOnWithTheNewMovement) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.buttons(false, false);
  j.call();
  b_.complete_list(b_.real(), ListOutcome::kDone);
  j.call();  // the halt runs
  j.buttons(false, true);
  j.call();
  EXPECT_EQ(j.step(), mc::mcJOG_READY);
  j.call();
  EXPECT_EQ(par_ids(last_list()).back(), kStartNeg);
}

TEST_F(JogTest, AJogOutOfTorqueControlEndsItInTheDriveFirst) {
  obj()->PLCopenAxisState = mc::mcSTATE_TORQUE_CONTROL;
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  j.enable(true);
  j.buttons(true, false);
  j.call();
  const BenchAction l = last_list();
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{161, 162, 1180, 1181, 1380, 1180, 1181, kStartPos}));
  EXPECT_EQ(entry_f32(l.entries[2]), kAcc);      // the switch-over with the jog's deceleration
  EXPECT_EQ(entry_f32(l.entries[5]), 400000.0f);  // then the drive's limits back
  uint16_t command = 0;
  std::memcpy(&command, l.entries[4].value, sizeof command);
  EXPECT_EQ(command, 259);
}

// ---- the limit jog ----

TEST_F(JogTest, ALimitJogStopsAtItsLimitAndReportsIt) {
  Jog j(mc::mcFB_JOG_LIMIT_POSITION, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  BenchAction l = lists().front();
  EXPECT_EQ(par_ids(l).back(), kStartAbsolute);  // no period: the absolute target
  EXPECT_EQ(entry_i32(l.entries.back()), 1000);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISCRETE);
  EXPECT_EQ(obj()->cmd_pos, 1000.0f);
  BlockBench::drive_at_target(b_.real());
  j.call();
  EXPECT_EQ(j.l.LimitReached, 1);
  EXPECT_EQ(j.Jogging(), 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  j.buttons(false, false);  // released at the limit: no halt
  j.call();
  EXPECT_EQ(j.l.LimitReached, 0);
  EXPECT_EQ(j.Jogging(), 0);
  EXPECT_EQ(halts(), 0u);
}

TEST_F(JogTest, ALimitJogBeyondALimitAwayFromTheRangeIsRefused) {
  Jog j(mc::mcFB_JOG_LIMIT_POSITION, b_.real());
  set_actual_position(b_.real(), 1500);  // above LastPosition
  j.enable(true);
  j.call();
  j.buttons(true, false);
  j.call();
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);  // at once, nothing sent
  EXPECT_TRUE(lists().empty());
  j.enable(false);
  j.call();
  // Towards the range it goes to the lower limit.
  j.enable(true);
  j.buttons(false, true);
  j.call();
  EXPECT_EQ(entry_i32(last_list().entries.back()), -1000);
}

TEST_F(JogTest, ALimitJogThatPassesItsLimitWhileMovingIsHaltedThenRefused) {
  Jog j(mc::mcFB_JOG_LIMIT_POSITION, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  set_actual_position(b_.real(), 1200);
  j.velocity(2000.0f);  // sent again: now beyond the upper limit
  j.call();
  EXPECT_EQ(j.Error(), 0);
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{kHalt});
  finish_halt(j);
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(j.Error(), 1);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// ---- the target jog ----

class JogPeriodTest : public JogTest {
 protected:
  JogPeriodTest() : JogTest(period_options()) {}
  static BenchOptions period_options() {
    BenchOptions o;
    o.period = 3600;
    return o;
  }
};

TEST_F(JogPeriodTest, ATargetJogGoesToItsTargetInTheDirectionOfTheButtonAndReadsTheDriveTarget) {
  Jog j(mc::mcFB_JOG_TARGET_POSITION, b_.real());
  j.t.TargetPosition = 3600.0f;  // the period itself is accepted
  j.t.MoveToTarget = 1;
  j.enable(true);
  j.call();
  ASSERT_EQ(j.Ready(), 1) << j.ErrorID();
  obj()->modulo.act_period_offset = 7200;
  j.buttons(false, true);
  j.call();
  BenchAction l = last_list();
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{161, 162, kPeriodDirection, kStartPeriodTarget}));
  EXPECT_EQ(l.entries[2].value[0], 1);  // negative
  EXPECT_EQ(entry_i32(l.entries.back()), 3600);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_DISCRETE);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  j.call();
  EXPECT_EQ(j.t.MovingToTarget, 1);
  // The list lock stays held until the drive's absolute target is read.
  EXPECT_EQ(obj()->par_list_lock, 1);
  j.call();
  ASSERT_EQ(b_.actions(165, 265).size(), 1u);
  EXPECT_EQ(b_.actions(165, 265).back().requested_par_id, kAbsoluteTarget);
  b_.answer_read(b_.real(), 7200);
  j.call();
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 0);
  EXPECT_EQ(obj()->modulo.set_period_offset, 7200);
  EXPECT_EQ(obj()->cmd_pos, 0.0f);
  BlockBench::drive_at_target(b_.real());
  j.call();
  EXPECT_EQ(j.t.TargetReached, 1);
  EXPECT_EQ(j.t.MovingToTarget, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

TEST_F(JogPeriodTest, ATargetJogWithoutMoveToTargetJogsAtItsSpeed) {
  Jog j(mc::mcFB_JOG_TARGET_POSITION, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j, false));
  EXPECT_EQ(par_ids(lists().front()).back(), kStartNeg);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
}

struct TargetCase {
  int32_t period;
  float target;
  uint16_t error;
};

class JogTargetCases : public ::testing::TestWithParam<TargetCase> {};

TEST_P(JogTargetCases, TheTargetMustLieWithinThePeriod) {
  BenchOptions o;
  o.period = GetParam().period;
  BlockBench b(o);
  MC_ZK_JogTargetPosition_typ t{};
  t.Axis = b.real();
  t.Velocity = 1000.0f;
  t.Acceleration = t.Deceleration = kAcc;
  t.TargetPosition = GetParam().target;
  t.Enable = 1;
  BlockBench::obj(b.real())->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  MC_ZK_JogTargetPosition(&t);
  EXPECT_EQ(t.ErrorID, GetParam().error);
  EXPECT_EQ(t.Error, GetParam().error != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JogTargetCases,
                         ::testing::Values(TargetCase{3600, 3600.0f, 0}, TargetCase{3600, 0.0f, 0},
                                           TargetCase{3600, 3601.0f, mc::mcERR_OUTSIDE_PERIOD},
                                           TargetCase{3600, -1.0f, mc::mcERR_OUTSIDE_PERIOD},
                                           TargetCase{0, 10.0f, mc::mcERR_NO_PERIOD},
                                           TargetCase{3600, kNaN, mc::mcERR_INVALID_INPUT},
                                           TargetCase{3600, kInf, mc::mcERR_INVALID_INPUT}));

// ---- Errorstop, list errors and takeovers ----

struct PhaseCase {
  uint16_t fb;
  uint16_t starting;  // Errorstop while the movement waits to be sent
  uint16_t halting;   // while the halt waits to be sent
};

class JogErrorstop : public JogTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(JogErrorstop, ErrorstopEndsTheJogWithTheNumberOfItsPhase) {
  const PhaseCase& c = GetParam();
  if (c.fb == mc::mcFB_JOG_TARGET_POSITION) obj()->modulo.period = 3600;
  {
    Jog j(c.fb, b_.real());
    j.enable(true);
    j.call();
    obj()->par_list.transferred = 0;  // the list is not free: the movement waits
    j.buttons(true, false);
    j.call();
    EXPECT_EQ(j.step(), mc::mcJOG_MOVE);
    obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
    j.call();
    EXPECT_EQ(j.ErrorID(), c.starting);
    EXPECT_EQ(j.Busy(), 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
  }
  {
    obj()->par_list.transferred = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    Jog j(c.fb, b_.real());
    ASSERT_NO_FATAL_FAILURE(start_jog(j));
    obj()->par_list.transferred = 0;
    j.buttons(false, false);
    j.call();
    EXPECT_EQ(j.step(), mc::mcJOG_HALT);
    obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
    j.call();
    EXPECT_EQ(j.ErrorID(), c.halting);
  }
  {
    obj()->par_list.transferred = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    Jog j(c.fb, b_.real());
    ASSERT_NO_FATAL_FAILURE(start_jog(j));
    obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
    j.call();
    EXPECT_EQ(j.ErrorID(), mc::mcERR_DRIVE_ERRORSTOP);  // while jogging
    EXPECT_EQ(j.Jogging(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, JogErrorstop,
    ::testing::Values(
        PhaseCase{mc::mcFB_JOG_VELOCITY, mc::mcERR_CONTINUOUS_MOVE, mc::mcERR_CONTINUOUS_MOVE},
        PhaseCase{mc::mcFB_JOG_LIMIT_POSITION, mc::mcERR_DISCRETE_MOVE, mc::mcERR_DISCRETE_MOVE},
        PhaseCase{mc::mcFB_JOG_TARGET_POSITION, mc::mcERR_CONTINUOUS_MOVE,
                  mc::mcERR_CONTINUOUS_MOVE}));

TEST_F(JogTest, EnablingInAStateWithoutJoggingIs29238) {
  obj()->PLCopenAxisState = mc::mcSTATE_DISABLED;
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  j.enable(true);
  j.call();
  EXPECT_EQ(j.ErrorID(), mc::mcERR_AXIS_STATE);
}

TEST_F(JogTest, AFailedHaltListIs29226OnceTheAxisStands) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.buttons(false, false);
  j.call();
  b_.complete_list(b_.real(), ListOutcome::kError);
  b_.real()->move_subject = 1;  // the axis still runs out
  j.call();
  EXPECT_EQ(j.Error(), 0);
  b_.real()->move_subject = 0;
  j.call();
  EXPECT_EQ(j.ErrorID(), mc::mcERR_DRIVE_ERRORSTOP);
}

TEST_F(JogTest, AFailedMovementListWhileJoggingHaltsThenIs29217) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.velocity(3000.0f);
  j.call();
  b_.complete_list(b_.real(), ListOutcome::kError);
  j.call();
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{kHalt});
  finish_halt(j);
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);
}

TEST_F(JogTest, AJogTakenOverByAnotherBlockEndsWithCommandAborted) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  MC_MoveAbsolute_typ m{};
  m.Axis = b_.real();
  m.Position = 10.0f;
  m.Velocity = 1000.0f;
  m.Acceleration = m.Deceleration = kAcc;
  m.Execute = 1;
  MC_MoveAbsolute(&m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  ASSERT_EQ(obj()->owner_fb, mc::mcFB_MOVE_ABSOLUTE);
  j.call();
  EXPECT_EQ(j.CommandAborted(), 1);
  EXPECT_EQ(j.Jogging(), 0);
  EXPECT_EQ(j.Busy(), 0);
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
  j.enable(false);
  j.call();
  EXPECT_EQ(j.CommandAborted(), 0);
  EXPECT_EQ(halts(), 0u);
}

// ---- bad inputs ----

TEST_F(JogTest, ASpeedOfZeroIsRefusedUnlessTheAxisSubstitutesItsOwn) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real(), 0.0f);
  j.enable(true);
  j.buttons(true, false);
  j.call();
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);  // it would never move
  EXPECT_TRUE(lists().empty());
  j.enable(false);
  j.call();

  obj()->limit_subst_mode = 1;  // the axis's limit values for small inputs
  j.enable(true);
  j.call();
  BenchAction l = last_list();
  EXPECT_EQ(entry_f32(l.entries[0]), 100000.0f);
  EXPECT_EQ(entry_f32(l.entries.back()), 100000.0f);
}

struct BadInput {
  uint16_t fb;
  float velocity, acceleration, first, last;
};

class JogBadInput : public JogTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(JogBadInput, IsRefusedWith29217AndNothingIsSent) {
  const BadInput& c = GetParam();
  Jog j(c.fb, b_.real(), c.velocity);
  j.v.Acceleration = j.l.Acceleration = j.t.Acceleration = c.acceleration;
  j.l.FirstPosition = c.first;
  j.l.LastPosition = c.last;
  j.t.TargetPosition = 0.0f;
  b_.obj(b_.real())->modulo.period = 3600;  // the target jog needs one
  j.enable(true);
  j.buttons(true, false);
  j.call();
  j.call();
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(j.Busy(), 0);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(obj()->par_list_lock, 0);
  j.enable(false);
  j.call();
  EXPECT_EQ(j.Error(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JogBadInput,
    ::testing::Values(BadInput{mc::mcFB_JOG_VELOCITY, kNaN, kAcc, -1, 1},
                      BadInput{mc::mcFB_JOG_VELOCITY, kInf, kAcc, -1, 1},
                      BadInput{mc::mcFB_JOG_VELOCITY, -5.0f, kAcc, -1, 1},
                      BadInput{mc::mcFB_JOG_VELOCITY, 1000.0f, 0.0f, -1, 1},
                      BadInput{mc::mcFB_JOG_TARGET_POSITION, 1000.0f, -kInf, -1, 1},
                      BadInput{mc::mcFB_JOG_LIMIT_POSITION, 1000.0f, kAcc, kNaN, 1},
                      BadInput{mc::mcFB_JOG_LIMIT_POSITION, 1000.0f, kAcc, -1, kInf},
                      BadInput{mc::mcFB_JOG_LIMIT_POSITION, 1000.0f, kAcc, 5, 5},
                      BadInput{mc::mcFB_JOG_LIMIT_POSITION, 1000.0f, kAcc, -1e12f, 1}));

TEST_F(JogTest, ANaNSpeedWhileJoggingHaltsTheAxisThenIs29217) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.velocity(kNaN);
  j.call();
  EXPECT_EQ(j.Error(), 0);
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{kHalt});
  finish_halt(j);
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);
}

TEST_F(JogTest, ANaNDecelerationStillHaltsTheAxisWithItsOwnDeceleration) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.deceleration(kNaN);
  j.buttons(false, false);
  j.call();
  ASSERT_EQ(par_ids(last_list()), std::vector<uint16_t>{kHalt});
  EXPECT_EQ(entry_f32(last_list().entries[0]), 400000.0f);  // the axis's limit
  finish_halt(j);
  EXPECT_EQ(j.ErrorID(), mc::mcERR_INVALID_INPUT);
}

TEST_F(JogTest, BadAxisReferencesAreRefused) {
  MOVIQAXIS_typ foreign{};
  for (MOVIQAXIS_typ* a : {static_cast<MOVIQAXIS_typ*>(nullptr), &foreign}) {
    Jog j(mc::mcFB_JOG_LIMIT_POSITION, a);
    j.enable(true);
    j.buttons(true, false);
    j.call();
    EXPECT_EQ(j.Error(), 1);
    EXPECT_NE(j.ErrorID(), 0);
  }
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(JogTest, AnAxisInputChangedDuringAJogHaltsTheLatchedAxisThenIs29208) {
  Jog j(mc::mcFB_JOG_VELOCITY, b_.real());
  ASSERT_NO_FATAL_FAILURE(start_jog(j));
  j.axis(b_.virt());
  j.call();
  EXPECT_EQ(j.Error(), 0);
  BenchAction l = last_list();
  EXPECT_EQ(par_ids(l), std::vector<uint16_t>{kHalt});
  EXPECT_EQ(l.axis, b_.real());
  finish_halt(j);
  EXPECT_EQ(j.ErrorID(), mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

}  // namespace
