// The basis move engine and its blocks on the block bench: the input checks
// and the admission by axis state, the movement lists by block (only the
// values the drive lacks, then the command entry), the manager's answers
// (done, failed, refused, retried), the monitoring until the drive reports
// the end, the loss of the axis to another block, and the restarts on a new
// edge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

// These match the values the bench axis already holds in its shadows, so a move built with them
// sends its command entry alone. A test that wants speed entries in the list has to pass another
// speed, such as 1000.
constexpr float kBasisSpeed = 50000.0f;
constexpr float kBasisAcc = 200000.0f;

// Switches the axis on with an MC_Power instance that is not called again.
void switch_on(MOVIQAXIS_typ* axis) {
  MC_Power_typ p{};
  p.Axis = axis;
  p.Enable = 1;
  MC_Power(&p);
  // A failed ASSERT_EQ leaves this helper but not the test that called it, so the test runs on
  // with an axis that is not switched on.
  ASSERT_EQ(p.Status, 1);
}

// A bench whose axes are switched on by MC_Power and homed.
class MoveTest : public ::testing::Test {
 protected:
  // The power calls sit in a void helper because ASSERT macros cannot be used in a constructor.
  // Clearing the log afterwards lets lists() and last_list() see just what the test itself causes.
  explicit MoveTest(const BenchOptions& o = {}) : b_(o) {
    power(b_.real());
    power(b_.virt());
    b_.clear_actions();
  }
  void power(MOVIQAXIS_typ* axis) {
    // Each axis keeps its own MC_Power instance as a member, so that a test can call the same
    // instance again later, for instance with Enable = 0 to take the axis out of operation.
    MC_Power_typ& p = axis == b_.real() ? power_real_ : power_virt_;
    p.Axis = axis;
    p.Enable = 1;
    MC_Power(&p);
    ASSERT_EQ(p.Status, 1);
  }
  mc::McObj* obj(MOVIQAXIS_typ* a = nullptr) { return BlockBench::obj(a ? a : b_.real()); }
  // The last parameter list sent.
  BenchAction last_list() {
    std::vector<BenchAction> l = b_.actions(567, 512);
    // A missing list is recorded as a non-fatal failure and answered with an empty action, because
    // back() on an empty vector is undefined.
    EXPECT_FALSE(l.empty());
    return l.empty() ? BenchAction{} : l.back();
  }
  size_t lists() { return b_.actions(567, 512).size(); }

  // Declared before the power instances, which keep pointers to its axes, so it is destroyed after
  // them.
  BlockBench b_;
  MC_Power_typ power_real_{};
  MC_Power_typ power_virt_{};
};

// Returns a fresh instance with Execute already 1 and every field not set here at zero, Direction
// included. The first call therefore sees a rising edge and starts the move without a preparing
// call.
MC_MoveAbsolute_typ absolute(MOVIQAXIS_typ* axis, float position, float velocity = kBasisSpeed) {
  MC_MoveAbsolute_typ m{};
  m.Axis = axis;
  m.Position = position;
  m.Velocity = velocity;
  m.Acceleration = kBasisAcc;
  m.Deceleration = kBasisAcc;
  m.Execute = 1;
  return m;
}

// Direction 0 asks for positive, 1 for negative and 2 for the direction the axis is moving in; the
// velocity itself stays non-negative, since a negative one is refused at the start.
MC_MoveVelocity_typ velocity_move(MOVIQAXIS_typ* axis, float velocity, uint8_t direction = 0) {
  MC_MoveVelocity_typ m{};
  m.Axis = axis;
  m.Velocity = velocity;
  m.Acceleration = kBasisAcc;
  m.Deceleration = kBasisAcc;
  m.Direction = direction;
  m.Execute = 1;
  return m;
}

// ---- the main paths ----

TEST_F(MoveTest, MoveAbsoluteSendsOnlyWhatChangedOwnsTheAxisAndIsDoneAtTheTarget) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 1234.0f, 1000.0f);
  // One call is enough to check the inputs, build the list and send it, which is why the state is
  // already past the command step.
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Busy, 1);
  EXPECT_EQ(m.state, mc::mcBM_LIST_RESULT);
  BenchAction l = last_list();
  // Speeds changed; accelerations equal their shadows; then the command.
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{161, 162, 115}));
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(l.fb, mc::mcFB_MOVE_ABSOLUTE);
  EXPECT_EQ(entry_f32(l.entries[0]), 1000.0f);
  EXPECT_EQ(entry_i32(l.entries[2]), 1234);
  EXPECT_EQ(l.entries[2].value[4], 0);  // the mode member
  // With no shadow to compare against, the command entry is never dropped as unchanged. The
  // repeated move at the end of this test relies on that: every other value matches, yet the axis
  // still has to be told to move.
  EXPECT_EQ(l.entries[2].shadow, nullptr);
  // Until the manager reports the list as done, the new axis state is just noted as pending;
  // PLCopenAxisState follows in the call that picks up the answer.
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_DISCRETE);
  EXPECT_EQ(obj()->last_cmd_fb, mc::mcFB_MOVE_ABSOLUTE);
  // The block number alone cannot tell two MC_MoveAbsolute instances apart. The counter can, and
  // it becomes owner_counter once the move has the axis.
  EXPECT_EQ(m.counter, obj()->cmd_counter);
  // Taken when the list goes out and held until its answer has been handled, so no other block can
  // overwrite entries that are still being worked on.
  EXPECT_EQ(obj()->par_list_lock, 1);
  MC_MoveAbsolute(&m);  // the manager still works the list
  EXPECT_EQ(m.Busy, 1);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  // This call picks up the manager's answer: it takes ownership, frees the list lock and stores
  // the commanded position and speed. Done stays 0, because an accepted command is not yet a
  // finished movement.
  MC_MoveAbsolute(&m);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISCRETE);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_MOVE_ABSOLUTE);
  EXPECT_EQ(obj()->owner_counter, m.counter);
  EXPECT_EQ(obj()->par_list_lock, 0);
  // The bench has no period here, so the position in the period is the whole target.
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 1234);
  EXPECT_EQ(obj()->cmd_pos, 1234.0f);
  EXPECT_EQ(obj()->cmd_vel, 1000.0f);
  EXPECT_EQ(m.Done, 0);
  BlockBench::drive_moving(b_.real());
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Busy, 1);
  BlockBench::drive_at_target(b_.real());
  // On arrival the block hands the axis back itself: state to standstill, owner to 0 and commanded
  // speed to 0. A leftover owner would make an idle axis look taken.
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 1);
  EXPECT_EQ(m.Busy, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(obj()->cmd_vel, 0.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 1);  // held while Execute stays TRUE
  m.Execute = 0;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 0);
  EXPECT_EQ(m.state, mc::mcBM_IDLE);

  // The same move again: the shadows hold every value, only the command goes.
  MC_MoveAbsolute_typ again = absolute(b_.real(), 1234.0f, 1000.0f);
  MC_MoveAbsolute(&again);
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{115});
}

TEST_F(MoveTest, AnExecutePulseShowsDoneForOneCall) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  // Dropping Execute does not cancel a running move. It just means the result is shown for a
  // single call instead of being held.
  m.Execute = 0;
  MC_MoveAbsolute(&m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  BlockBench::drive_at_target(b_.real());
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 1);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 0);
  EXPECT_EQ(m.Busy, 0);
  EXPECT_EQ(m.state, mc::mcBM_IDLE);
  // The byte comparison covers the internal fields as well as the outputs, so an idle block must
  // not even count or latch anything.
  const MC_MoveAbsolute_typ quiet = m;
  MC_MoveAbsolute(&m);  // quiet: nothing changes
  EXPECT_EQ(std::memcmp(&quiet, &m, sizeof m), 0);
}

TEST_F(MoveTest, ARefusedActionIsNoErrorTheListIsBuiltAndSentAgain) {
  // Two sending actions are refused. Calls one and two are turned down and go back to the command
  // state, call three gets through, hence three logged lists.
  b_.answer(567, 512, 1, 2);
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f, 1000.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.state, mc::mcBM_COMMAND);
  EXPECT_EQ(obj()->par_list_lock, 0);  // released while waiting
  MC_MoveAbsolute(&m);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Error, 0);
  EXPECT_EQ(lists(), 3u);
  // The speeds are in the list again because a refused list leaves the shadows alone. Had they
  // been updated on sending, the retry would carry just 115 and the drive would move at its old
  // speed.
  EXPECT_EQ(par_ids(last_list()), (std::vector<uint16_t>{161, 162, 115}));
  EXPECT_EQ(m.state, mc::mcBM_LIST_RESULT);
  // Retries must leave the instance's counter equal to the axis's latest command number, or the
  // block could not claim the axis when the list is done.
  EXPECT_EQ(obj()->cmd_counter, m.counter);
}

TEST_F(MoveTest, ABusyListOrObjectLockWaits) {
  obj()->par_list.transferred = 0;  // the manager is not through with the last list
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.state, mc::mcBM_COMMAND);
  obj()->par_list.transferred = 1;
  // The second gate: the list is free again, but the object itself is locked. Either condition
  // alone keeps the block in its command state with nothing sent.
  obj()->obj_lock = 1;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.state, mc::mcBM_COMMAND);
  // While it waits for the object the block does not sit on the list lock, which leaves the list
  // usable for others.
  EXPECT_EQ(obj()->par_list_lock, 0);
  obj()->obj_lock = 0;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.state, mc::mcBM_LIST_RESULT);
  EXPECT_EQ(lists(), 1u);
}

TEST_F(MoveTest, AFailedListIs29217AndMarksTheOwnerFailureOfTheOwner) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  BlockBench::drive_moving(b_.real());
  // A new edge while monitoring: the block restarts with its new target.
  m.Execute = 0;
  // The call with Execute = 0 is needed for the block to see a new rising edge; setting it from 1
  // to 1 with another position would change nothing.
  MC_MoveAbsolute(&m);
  m.Execute = 1;
  m.Position = 20.0f;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(entry_i32(last_list().entries.back()), 20);
  // This failure hits the second list, at a time when the block still owns the axis from the first
  // one. That is the case in which the error is also noted on the axis as an owner failure.
  b_.complete_list(b_.real(), ListOutcome::kError);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(m.Error, 1);
  EXPECT_EQ(obj()->owner_failure, 1);  // it still owned the axis
  EXPECT_EQ(obj()->par_list_lock, 0);
  ASSERT_FALSE(b_.errors(b_.real()).empty());
  EXPECT_EQ(b_.errors(b_.real()).back(), mc::mcERR_INVALID_INPUT);
}

TEST_F(MoveTest, ARefusedListAbortsTheBlock) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  // Here the list was sent and the manager turned it down afterwards, which is final and shows as
  // CommandAborted without an error. A refused sending action, by contrast, is simply tried again.
  b_.complete_list(b_.real(), ListOutcome::kRefused);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.CommandAborted, 1);
  EXPECT_EQ(m.Busy, 0);
  EXPECT_EQ(m.Error, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
  ASSERT_FALSE(b_.traces().empty());
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
}

TEST_F(MoveTest, ErrorstopWhenTheListIsDoneIs29226) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  // The axis drops into errorstop while the manager still works the list. Even though the list
  // then ends well, the block must not take ownership or overwrite the error state, so the owner
  // stays 0.
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(obj()->owner_fb, 0);
}

TEST_F(MoveTest, AMoveTakenOverByAnotherEndsWithCommandAbortedAndLeavesTheNewOwner) {
  MC_MoveAbsolute_typ first = absolute(b_.real(), 5000.0f);
  MC_MoveAbsolute(&first);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&first);
  BlockBench::drive_moving(b_.real());
  MC_MoveVelocity_typ second = velocity_move(b_.real(), 2000.0f);
  // Sending the second command does not yet take the axis away. Ownership changes in the later
  // call that sees the list done, and the first block finds out in its own next call.
  MC_MoveVelocity(&second);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_CONTINUOUS);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  // Half of the 2000 asked for, so the second block owns the axis but is not yet in velocity.
  BlockBench::drive_velocity(b_.real(), 1000.0f);
  MC_MoveVelocity(&second);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_MOVE_VELOCITY);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  EXPECT_EQ(second.InVelocity, 0);
  // The first block compares the axis's owner with itself. It has to report the abort without
  // clearing owner or state, as it does at a normal end, because both now belong to the velocity
  // move.
  MC_MoveAbsolute(&first);
  EXPECT_EQ(first.CommandAborted, 1);
  EXPECT_EQ(first.Busy, 0);
  EXPECT_EQ(first.Done, 0);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_MOVE_VELOCITY);  // left to the new owner
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbAborted);
  EXPECT_EQ(b_.traces().back().fb, mc::mcFB_MOVE_ABSOLUTE);
  MC_MoveAbsolute(&first);
  EXPECT_EQ(first.CommandAborted, 1);  // held while Execute stays TRUE
  BlockBench::drive_velocity(b_.real(), 2000.0f);
  MC_MoveVelocity(&second);
  EXPECT_EQ(second.InVelocity, 1);
  EXPECT_EQ(second.Busy, 1);
  EXPECT_EQ(obj()->cmd_vel, 2000.0f);
  EXPECT_EQ(obj()->basis_shadow[0], 2000.0f);  // the drive took the speed over
  // A velocity move has no end of its own: a falling Execute clears InVelocity, while Busy stays 1
  // as long as the block keeps the axis.
  second.Execute = 0;
  MC_MoveVelocity(&second);
  EXPECT_EQ(second.InVelocity, 0);
  EXPECT_EQ(second.Busy, 1);  // the movement goes on
}

TEST_F(MoveTest, AShortPulseWhileTheListRunsIsExecutedOnceTheMoveIsMonitored) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 100.0f);
  MC_MoveAbsolute(&m);
  m.Execute = 0;
  MC_MoveAbsolute(&m);
  m.Execute = 1;
  // The position is changed together with the pulse, so the value sent at the restart shows which
  // target was used: 300, not the 100 of the list under way.
  m.Position = 300.0f;
  MC_MoveAbsolute(&m);  // in state 2: the pulse is latched
  m.Execute = 0;
  MC_MoveAbsolute(&m);
  // The pulse must not send a second list while the first is unanswered; it waits until the move
  // is being monitored.
  EXPECT_EQ(lists(), 1u);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);  // reaches the monitor state
  MC_MoveAbsolute(&m);  // the latched edge restarts it with the new target
  EXPECT_EQ(lists(), 2u);
  EXPECT_EQ(entry_i32(last_list().entries.back()), 300);
}

TEST_F(MoveTest, HaltInDiscreteMotionKeeps1537UntilTheMovementEnds) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 5000.0f);
  MC_MoveAbsolute(&m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  BlockBench::drive_moving(b_.real());
  MC_Halt_typ h{};
  h.Axis = b_.real();
  h.Deceleration = 1000.0f;
  h.Execute = 1;
  // A halt during a discrete move needs a single entry that carries the deceleration; no speed or
  // target goes with it.
  MC_Halt(&h);
  BenchAction l = last_list();
  ASSERT_EQ(par_ids(l), std::vector<uint16_t>{1009});
  EXPECT_EQ(entry_f32(l.entries[0]), 1000.0f);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_HALT);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_Halt(&h);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_HALT);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_HALT);
  EXPECT_EQ(obj()->cmd_vel, 0.0f);
  // The movement is still running, so the halt state has to persist. Going to standstill here
  // would admit new moves as if the axis were at rest.
  BlockBench::drive_moving(b_.real());
  MC_Halt(&h);
  EXPECT_EQ(h.Done, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_HALT);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.CommandAborted, 1);
  // Set before the finishing call, because the halt takes the actual position over as the
  // commanded one when it ends: the old target of 5000 was never reached, and 4321 is where the
  // axis stands.
  obj()->modulo.act_user_pos = 4321.0f;
  // With move_subject at 0 the halt regards the movement as over; until then Done stays 0.
  b_.real()->move_subject = 0;
  MC_Halt(&h);
  EXPECT_EQ(h.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->cmd_pos, 4321.0f);
  EXPECT_EQ(obj()->owner_fb, 0);
}

TEST_F(MoveTest, HaltInStandstillWhoseListFailsStillEndsDone) {
  MC_Halt_typ h{};
  h.Axis = b_.real();
  h.Execute = 1;  // deceleration 0: the axis's own
  MC_Halt(&h);
  float limit_dec = 0;
  // The axis's own deceleration is read as raw bytes at offset 388 of the structure. memcpy avoids
  // reading a float through a pointer of another type, and a change of the structure layout would
  // break this line.
  std::memcpy(&limit_dec, reinterpret_cast<uint8_t*>(b_.real()) + 388, 4);
  EXPECT_EQ(entry_f32(last_list().entries[0]), limit_dec);
  // On an axis that already stands, a failed halt list has nothing left to stop, so the block
  // reports Done rather than the error other moves give for a failed list.
  b_.complete_list(b_.real(), ListOutcome::kError);
  MC_Halt(&h);
  EXPECT_EQ(h.Error, 0);
  EXPECT_EQ(h.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

TEST_F(MoveTest, AMoveOnARealAxisThatMcPowerHasNotEnabledIs29207) {
  power_real_.Enable = 0;
  MC_Power(&power_real_);
  b_.finish_stop(b_.real());
  b_.real()->ctrl_on = 1;  // the controller is still on; the axis is not enabled
  // Forced back to standstill so that the check of the axis state lets the move through. What
  // remains to refuse it is the missing enable by MC_Power.
  obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  EXPECT_EQ(lists(), 0u);
}

// ---- the checks at the start ----

struct StartCase {
  const char* name;
  uint16_t fb;
  uint16_t axis_state;
  float position;     // or distance, or velocity
  uint8_t direction;
  uint16_t error;     // 0: a list is sent
};

class MoveStart : public ::testing::TestWithParam<StartCase> {};

// Calls the chosen block twice on the same instance. The second call shows that an error is
// entered once and that a list still being worked on is not sent again. Halt ignores the value and
// the direction.
void run_block(uint16_t fb, MOVIQAXIS_typ* axis, float value, uint8_t direction) {
  switch (fb) {
    case mc::mcFB_MOVE_ABSOLUTE: {
      MC_MoveAbsolute_typ m = absolute(axis, value);
      m.Direction = direction;
      MC_MoveAbsolute(&m);
      MC_MoveAbsolute(&m);
      break;
    }
    case mc::mcFB_MOVE_VELOCITY: {
      MC_MoveVelocity_typ m = velocity_move(axis, value, direction);
      MC_MoveVelocity(&m);
      MC_MoveVelocity(&m);
      break;
    }
    case mc::mcFB_HALT: {
      MC_Halt_typ m{};
      m.Axis = axis;
      m.Execute = 1;
      MC_Halt(&m);
      MC_Halt(&m);
      break;
    }
    default:
      FAIL() << fb;
  }
}

TEST_P(MoveStart, ChecksTheInputsAndTheAxisState) {
  const StartCase& c = GetParam();
  BenchOptions o;
  // A period is needed for the rows that test targets against it: with 3600 the valid range for
  // direction 0 runs from 0 up to, but not including, 3600.
  o.period = 3600;
  BlockBench b(o);
  switch_on(b.real());
  b.clear_actions();
  // Written directly after switching on, so states that would take a whole movement or coupling to
  // reach can be tested in isolation.
  BlockBench::obj(b.real())->PLCopenAxisState = c.axis_state;
  run_block(c.fb, b.real(), c.position, c.direction);
  const std::vector<uint16_t> errors = b.errors(b.real());
  if (c.error == 0) {
    // The streamed errors.front() is evaluated just when the check fails, so it is not reached
    // with an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(b.actions(567, 512).size(), 1u);
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
    EXPECT_TRUE(b.actions(567, 512).empty());
  }
}

constexpr uint16_t kAbs = mc::mcFB_MOVE_ABSOLUTE;
constexpr uint16_t kVel = mc::mcFB_MOVE_VELOCITY;
constexpr uint16_t kHalt = mc::mcFB_HALT;

// Directions 8 and 108 accept targets outside one period, such as 7200 with a period of 3600,
// while 0 does not. By state, an absolute move is admitted from 512, 1536 and 1792; a halt is also
// admitted from 1795 and 2049, but neither from 256, 1280 or 1794.
INSTANTIATE_TEST_SUITE_P(
    Rows, MoveStart,
    ::testing::Values(
        StartCase{"target_at_the_period", kAbs, 512, 3600.0f, 0, mc::mcERR_OUTSIDE_PERIOD},
        StartCase{"target_negative", kAbs, 512, -1.0f, 0, mc::mcERR_OUTSIDE_PERIOD},
        StartCase{"direction_8_any_target", kAbs, 512, 3600.0f, 8, 0},
        StartCase{"direction_4", kAbs, 512, 10.0f, 4, mc::mcERR_INVALID_INPUT},
        StartCase{"direction_103", kAbs, 512, 10.0f, 103, 0},
        StartCase{"direction_108", kAbs, 512, 7200.0f, 108, 0},
        StartCase{"direction_109", kAbs, 512, 10.0f, 109, mc::mcERR_INVALID_INPUT},
        StartCase{"disabled", kAbs, 256, 10.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"state_768", kAbs, 768, 10.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"errorstop", kAbs, 1024, 10.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"stopping", kAbs, 1280, 10.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"velocity_control", kAbs, 1794, 10.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"discrete_motion", kAbs, 1536, 10.0f, 0, 0},
        StartCase{"continuous_motion", kAbs, 1792, 10.0f, 0, 0},
        StartCase{"velocity_negative", kVel, 512, -1.0f, 0, mc::mcERR_INVALID_INPUT},
        StartCase{"velocity_direction_3", kVel, 512, 1.0f, 3, mc::mcERR_INVALID_INPUT},
        StartCase{"velocity_zero", kVel, 512, 0.0f, 0, 0},
        StartCase{"halt_standstill", kHalt, 512, 0.0f, 0, 0},
        StartCase{"halt_torque_control", kHalt, 1795, 0.0f, 0, 0},
        StartCase{"halt_synchronized", kHalt, 2049, 0.0f, 0, 0},
        StartCase{"halt_disabled", kHalt, 256, 0.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"halt_stopping", kHalt, 1280, 0.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED},
        StartCase{"halt_velocity_control", kHalt, 1794, 0.0f, 0, mc::mcERR_MOVE_NOT_ALLOWED}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST(MoveStartNoPeriod, Direction109Is29217AndDirection100SendsThePlainTargetAsCamCommand) {
  BlockBench b;
  switch_on(b.real());
  MC_MoveAbsolute_typ m = absolute(b.real(), 77.0f);
  m.Direction = 109;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_INVALID_INPUT);
  MC_MoveAbsolute_typ d = absolute(b.real(), 77.0f);
  // With no period there is no offset to add, so 77 goes out unchanged. The direction still
  // selects parameter 623 instead of the usual 115.
  d.Direction = 100;
  MC_MoveAbsolute(&d);
  ASSERT_FALSE(b.actions(567, 512).empty());
  const ParListEntry cmd = b.actions(567, 512).back().entries.back();
  EXPECT_EQ(cmd.par_id, 623);
  EXPECT_EQ(entry_i32(cmd), 77);
}

TEST(MoveStartVirtual, TheCamCommandAVirtualAxisLacksIsRefusedBeforeSending) {
  BlockBench b;
  switch_on(b.virt());
  MC_MoveAbsolute_typ d = absolute(b.virt(), 77.0f);
  d.Direction = 100;
  MC_MoveAbsolute(&d);
  EXPECT_EQ(d.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_TRUE(b.actions(567, 512).empty());
  // The early end must not leave the list locked, or later blocks on this axis could not send.
  EXPECT_EQ(BlockBench::obj(b.virt())->par_list_lock, 0);
}

struct ErrorstopCase {
  const char* name;
  uint16_t fb;
  uint16_t error;
};

class ErrorstopInCommand : public ::testing::TestWithParam<ErrorstopCase> {};

TEST_P(ErrorstopInCommand, AnswersByTheMoveKind) {
  const ErrorstopCase& c = GetParam();
  BlockBench b;
  switch_on(b.real());
  mc::McObj* obj = BlockBench::obj(b.real());
  obj->par_list.transferred = 0;  // the block waits in its command state
  // The shared record is driven through BasisMove directly, so one test body covers several kinds
  // of move, including one that has its own instance type.
  BasisMoveRecord r{};
  r.Axis = b.real();
  r.Velocity = 1.0f;
  r.Acceleration = r.Deceleration = 1000.0f;
  // Needed by the trigger row, whose start check accepts input 20; without it that row would fail
  // before reaching the command state. The other rows have no use for it.
  r.TriggerInput[0] = 20;
  r.Execute = 1;
  mc::BasisMove(&r, c.fb);
  ASSERT_EQ(r.state, mc::mcBM_COMMAND);
  // The axis was fine when the move was admitted and fails while the block waits. This gives a
  // different error from a start in errorstop, which is answered with mcERR_MOVE_NOT_ALLOWED.
  obj->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  mc::BasisMove(&r, c.fb);
  EXPECT_EQ(r.ErrorID, c.error);
  EXPECT_EQ(r.state, mc::mcBM_ERROR);
}

// The error follows the kind of movement: both velocity moves report the continuous one, the
// absolute move and the halt the discrete one.
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorstopInCommand,
    ::testing::Values(ErrorstopCase{"absolute", kAbs, mc::mcERR_DISCRETE_MOVE},
                      ErrorstopCase{"velocity", kVel, mc::mcERR_CONTINUOUS_MOVE},
                      ErrorstopCase{"velocity_trigger_stop", mc::mcFB_MOVE_VEL_TRIGG,
                                    mc::mcERR_CONTINUOUS_MOVE},
                      ErrorstopCase{"halt", kHalt, mc::mcERR_DISCRETE_MOVE}),
    [](const ::testing::TestParamInfo<ErrorstopCase>& i) { return std::string(i.param.name); });

TEST_F(MoveTest, AnAxisNotHomedIs29205) {
  // Everything else is in order, since the fixture has powered the axis; clearing this one flag is
  // what makes the move fail.
  b_.real()->homed = 0;
  MC_MoveAbsolute_typ m = absolute(b_.real(), 10.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_NOT_HOMED);
}

struct TriggerCase {
  const char* name;
  bool real;
  uint8_t source;
  uint8_t edge;
  uint16_t error;
};

class TriggerStart : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerStart, ChecksTheAxisKindAndTheTriggerInput) {
  const TriggerCase& c = GetParam();
  BlockBench b;
  MOVIQAXIS_typ* axis = c.real ? b.real() : b.virt();
  switch_on(axis);
  MC_ZK_MoveAdditiveTriggStop_typ m{};
  m.Axis = axis;
  m.TriggerInput[0] = c.source;
  m.TriggerInput[1] = c.edge;
  m.Distance = 100.0f;
  m.RestDistance = 25.0f;
  m.Velocity = kBasisSpeed;
  m.Acceleration = kBasisAcc;
  m.Deceleration = kBasisAcc;
  m.TriggStopMode = 1;
  m.Execute = 1;
  MC_ZK_MoveAdditiveTriggStop(&m);
  EXPECT_EQ(m.ErrorID, c.error);
  // The remaining checks look at a sent list, which a refused start does not have.
  if (c.error != 0) return;
  const BenchAction l = b.actions(567, 512).back();
  ASSERT_EQ(par_ids(l), (std::vector<uint16_t>{416, 115}));
  // Five bytes: the rest distance as a 32-bit integer in bytes 0 to 3, then one byte that combines
  // input and edge.
  EXPECT_EQ(l.entries[0].length, 5);
  EXPECT_EQ(entry_i32(l.entries[0]), 25);
  // Input and edge are added into one number: 20 rising gives 20, 22 falling gives 23. Input 21 is
  // refused; with a rising edge it would give 21, the same byte as input 20 falling.
  EXPECT_EQ(l.entries[0].value[4], c.source + c.edge);
  EXPECT_EQ(l.entries[1].value[4], 2);  // stop-after-trigger mode 1
  EXPECT_EQ(entry_i32(l.entries[1]), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TriggerStart,
    ::testing::Values(TriggerCase{"input_20_rising", true, 20, 0, 0},
                      TriggerCase{"input_22_falling", true, 22, 1, 0},
                      TriggerCase{"input_21", true, 21, 0, mc::mcERR_TRIGGER_INPUT},
                      TriggerCase{"edge_2", true, 20, 2, mc::mcERR_TRIGGER_INPUT},
                      TriggerCase{"virtual_axis", false, 20, 0, mc::mcERR_AXIS_TYPE}),
    [](const ::testing::TestParamInfo<TriggerCase>& i) { return std::string(i.param.name); });

// ---- what the lists carry ----

struct PeriodCase {
  const char* name;
  int32_t actual;    // position within the period
  float target;
  uint8_t direction;
  int32_t sent;      // period offset + target sent with the cam command
};

class PeriodDirection : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodDirection, ChoosesThePeriodOffsetOfTheTarget) {
  const PeriodCase& c = GetParam();
  BenchOptions o;
  o.period = 3600;
  BlockBench b(o);
  switch_on(b.real());
  mc::McObj* obj = BlockBench::obj(b.real());
  // Ten whole periods of 3600, so the offset sent shows clearly whether the target was placed in
  // the current period, the one before or the one after.
  obj->modulo.act_period_offset = 36000;
  obj->modulo.act_pos_in_period = c.actual;
  // Within this distance of the target a fixed direction is dropped in favour of the shortest way.
  // Otherwise an axis 5 units past its target would travel nearly a full period to get back to it.
  obj->tolerance = 10.0f;
  MC_MoveAbsolute_typ m = absolute(b.real(), c.target);
  m.Direction = c.direction;
  MC_MoveAbsolute(&m);
  ASSERT_EQ(m.Error, 0);
  const ParListEntry cmd = b.actions(567, 512).back().entries.back();
  EXPECT_EQ(cmd.par_id, 623);
  EXPECT_EQ(entry_i32(cmd), c.sent);
}

// Positive from 300 to 200 has to go through zero: 36000 + 3600 + 200 = 39800. Negative from 100
// to 200 goes back one period: 36000 - 3600 + 200 = 32600. The shortest way from 3500 to 100 is
// 200 up, giving 39700, and from 100 to 3500 it is 200 down, giving 35900. Direction 102 stays in
// the current period even if that way is longer.
INSTANTIATE_TEST_SUITE_P(
    Rows, PeriodDirection,
    ::testing::Values(PeriodCase{"positive_ahead", 100, 200.0f, 100, 36200},
                      PeriodCase{"positive_behind", 300, 200.0f, 100, 39800},
                      PeriodCase{"negative_ahead", 100, 200.0f, 101, 32600},
                      PeriodCase{"negative_behind", 300, 200.0f, 101, 36200},
                      PeriodCase{"near_goes_shortest", 205, 200.0f, 100, 36200},
                      PeriodCase{"shortest_over_zero_up", 3500, 100.0f, 103, 39700},
                      PeriodCase{"shortest_over_zero_down", 100, 3500.0f, 103, 35900},
                      PeriodCase{"current_period", 3500, 100.0f, 102, 36100}),
    [](const ::testing::TestParamInfo<PeriodCase>& i) { return std::string(i.param.name); });

class PeriodMoveTest : public MoveTest {
 protected:
  // Static because it runs as an argument to the base constructor, before any part of this object
  // exists.
  static BenchOptions period_options() {
    BenchOptions o;
    o.period = 3600;
    return o;
  }
  PeriodMoveTest() : MoveTest(period_options()) {}
};

TEST_F(PeriodMoveTest, ATargetInThePeriodSendsItsDirectionAndReadsTheDrivesTargetBack) {
  obj()->modulo.act_period_offset = 7200;
  MC_MoveAbsolute_typ m = absolute(b_.real(), 100.0f);
  m.Direction = 1;
  MC_MoveAbsolute(&m);
  BenchAction l = last_list();
  // The target goes out as 100, without the offset of 7200: the direction entry and the drive
  // settle which period is meant. This is why the block has to read the resulting target back
  // afterwards.
  ASSERT_EQ(par_ids(l), (std::vector<uint16_t>{930, 931}));
  EXPECT_EQ(l.entries[0].length, 1);
  EXPECT_EQ(l.entries[0].value[0], 1);
  EXPECT_EQ(entry_i32(l.entries[1]), 100);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);  // accepted: the read follows in the next call
  EXPECT_TRUE(b_.actions(165, 265).empty());
  MC_MoveAbsolute(&m);
  EXPECT_EQ(obj()->par_list_lock, 1);  // held until the read is in
  ASSERT_EQ(b_.actions(165, 265).size(), 1u);
  EXPECT_EQ(b_.actions(165, 265)[0].requested_par_id, 1417);
  // The read is still unanswered, and waiting must not start another one.
  MC_MoveAbsolute(&m);
  EXPECT_EQ(b_.actions(165, 265).size(), 1u);
  // Rounding goes towards minus infinity: -3500 = -1 * 3600 + 100, so the offset is -3600 and the
  // position 100. Plain integer division would give offset 0 and a negative position in the
  // period.
  b_.answer_read(b_.real(), -3500);  // one period below zero, 100 into it
  MC_MoveAbsolute(&m);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 100);
  EXPECT_EQ(obj()->modulo.set_period_offset, -3600);
  EXPECT_EQ(obj()->cmd_pos, 100.0f);
  BlockBench::drive_at_target(b_.real());
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Done, 1);
  // The direction is in the drive now: the next move sends the command alone.
  MC_MoveAbsolute_typ n = absolute(b_.real(), 200.0f);
  n.Direction = 1;
  MC_MoveAbsolute(&n);
  EXPECT_EQ(par_ids(last_list()), std::vector<uint16_t>{931});
}

TEST_F(PeriodMoveTest, AFailedTargetReadEndsTheBlockAndReleasesTheList) {
  MC_MoveAbsolute_typ m = absolute(b_.real(), 100.0f);
  MC_MoveAbsolute(&m);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_MoveAbsolute(&m);
  MC_MoveAbsolute(&m);
  ASSERT_EQ(b_.actions(165, 265).size(), 1u);
  // Makes the read fail after the drive has already accepted the command. The block ends with an
  // error, and the lock that was kept across the read has to be freed on this path too.
  b_.real()->request.status = 0xFFFF;
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

struct AdditiveCase {
  const char* name;
  uint16_t axis_state;
  int32_t distance;
  int32_t target_in_period;
  int32_t period_offset;
};

class AdditiveBase : public ::testing::TestWithParam<AdditiveCase> {};

TEST_P(AdditiveBase, AddsToTheSetTargetWhileADiscreteMoveRunsElseToTheActualPosition) {
  const AdditiveCase& c = GetParam();
  BenchOptions o;
  o.period = 3600;
  BlockBench b(o);
  switch_on(b.real());
  mc::McObj* obj = BlockBench::obj(b.real());
  obj->PLCopenAxisState = c.axis_state;
  // Actual and set position differ in both offset and position (3600 + 1000 against 7200 + 3000),
  // so every row shows which of the two the distance was added to.
  obj->modulo.act_period_offset = 3600;
  obj->modulo.act_pos_in_period = 1000;
  obj->modulo.set_period_offset = 7200;
  obj->modulo.set_pos_in_period = 3000;
  MC_MoveAdditive_typ m{};
  m.Axis = b.real();
  m.Distance = static_cast<float>(c.distance);
  m.Velocity = kBasisSpeed;
  m.Acceleration = kBasisAcc;
  m.Deceleration = kBasisAcc;
  m.Execute = 1;
  MC_MoveAdditive(&m);
  ASSERT_EQ(m.Error, 0);
  const ParListEntry cmd = b.actions(567, 512).back().entries.back();
  EXPECT_EQ(cmd.par_id, 115);
  // The drive receives the full sum, while the instance keeps offset and position apart to store
  // them on the axis later.
  EXPECT_EQ(entry_i32(cmd), c.period_offset + c.target_in_period);
  EXPECT_EQ(m.target_in_period, c.target_in_period);
  EXPECT_EQ(m.period_offset, c.period_offset);
  b.complete_list(b.real(), ListOutcome::kDone);
  // The axis's set values change when the list is done, not when it is sent. A list that fails
  // therefore cannot shift the base of the next additive move.
  MC_MoveAdditive(&m);
  EXPECT_EQ(obj->modulo.set_pos_in_period, c.target_in_period);
  EXPECT_EQ(obj->modulo.set_period_offset, c.period_offset);
}

// A discrete move at 3000 plus 1000 makes 4000, which wraps to 400 in the next period, at 7200 +
// 3600 = 10800. From standstill, 1000 - 1500 = -500 wraps to 3100 one period lower, at 3600 - 3600
// = 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdditiveBase,
    ::testing::Values(AdditiveCase{"standstill_forward", 512, 500, 1500, 3600},
                      AdditiveCase{"discrete_forward", 1536, 500, 3500, 7200},
                      AdditiveCase{"discrete_over_the_period", 1536, 1000, 400, 10800},
                      AdditiveCase{"standstill_backward_below_zero", 512, -1500, 3100, 0},
                      AdditiveCase{"continuous_uses_actual", 1792, 100, 1100, 3600}),
    [](const ::testing::TestParamInfo<AdditiveCase>& i) { return std::string(i.param.name); });

TEST(AdditiveTriggStop, KeepsALargeSetPositionExactly) {
  BlockBench b;
  switch_on(b.real());
  // A float holds whole numbers exactly just up to 16777216; this one would round to 100000000.
  // With a distance of 0 the target must equal the start, so a sum done in float shows up as an
  // error of 1.
  BlockBench::obj(b.real())->modulo.act_pos_in_period = 100000001;  // beyond 2^24
  MC_ZK_MoveAdditiveTriggStop_typ m{};
  m.Axis = b.real();
  m.TriggerInput[0] = 20;
  m.Distance = 0.0f;
  m.Velocity = 1.0f;
  m.Acceleration = m.Deceleration = 1000.0f;
  m.Execute = 1;
  MC_ZK_MoveAdditiveTriggStop(&m);
  EXPECT_EQ(m.target_in_period, 100000001);
  b.complete_list(b.real(), fixtures::ListOutcome::kDone);
  MC_ZK_MoveAdditiveTriggStop(&m);
  EXPECT_EQ(BlockBench::obj(b.real())->modulo.set_pos_in_period, 100000001);
}

struct VelocityCase {
  const char* name;
  uint8_t direction;
  float last_velocity;
  float actual_velocity;
  uint16_t command;
  uint8_t direction_in_use;
};

class VelocityDirection : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityDirection, StartsInTheDirectionAskedOrTheOneTheAxisMoves) {
  const VelocityCase& c = GetParam();
  BlockBench b;
  switch_on(b.real());
  BlockBench::obj(b.real())->last_act_vel = c.last_velocity;
  // The actual velocity is written as raw bytes at offset 1108 of the axis structure, so this line
  // depends on its layout.
  std::memcpy(reinterpret_cast<uint8_t*>(b.real()) + 1108, &c.actual_velocity, 4);
  MC_MoveVelocity_typ m = velocity_move(b.real(), 500.0f, c.direction);
  MC_MoveVelocity(&m);
  const BenchAction l = b.actions(567, 512).back();
  const ParListEntry& cmd = l.entries.back();
  EXPECT_EQ(cmd.par_id, c.command);
  // The speed is sent without a sign even for negative movement; the choice between 169 and 170
  // carries the direction.
  EXPECT_EQ(entry_f32(cmd), 500.0f);
  EXPECT_EQ(cmd.value[4], 0);
  // The lower-case field holds the direction resolved at the start, 0 or 1, while the input
  // Direction may still say 2.
  EXPECT_EQ(m.direction, c.direction_in_use);
  // The speed goes with the command only.
  EXPECT_EQ(par_ids(l), std::vector<uint16_t>{c.command});
}

// Direction 2 continues a negative movement just while the axis really moves: last and actual at
// -300 give 170, but a last velocity of -300 with the axis now at 0 gives 169.
INSTANTIATE_TEST_SUITE_P(
    Rows, VelocityDirection,
    ::testing::Values(VelocityCase{"positive", 0, 0.0f, 0.0f, 169, 0},
                      VelocityCase{"negative", 1, 0.0f, 0.0f, 170, 1},
                      VelocityCase{"current_standing_after_positive", 2, 300.0f, 0.0f, 169, 0},
                      VelocityCase{"current_moving_negative", 2, -300.0f, -300.0f, 170, 1},
                      VelocityCase{"current_stopped_after_negative", 2, -300.0f, 0.0f, 169, 0}),
    [](const ::testing::TestParamInfo<VelocityCase>& i) { return std::string(i.param.name); });

struct WindowCase {
  const char* name;
  float velocity;
  float actual;
  bool in_velocity;
};

class VelocityWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(VelocityWindow, InVelocityWithinHalfAUnitOrTheRelativeWindow) {
  const WindowCase& c = GetParam();
  BlockBench b;
  switch_on(b.real());
  MC_MoveVelocity_typ m = velocity_move(b.real(), c.velocity);
  MC_MoveVelocity(&m);
  b.complete_list(b.real(), fixtures::ListOutcome::kDone);
  // Set before the second call, because that call both picks up the list answer and compares the
  // velocity.
  BlockBench::drive_velocity(b.real(), c.actual);
  MC_MoveVelocity(&m);
  EXPECT_EQ(m.InVelocity, c.in_velocity ? 1 : 0);
  EXPECT_EQ(m.Busy, 1);
}

// At 1000 the limit is half a unit: 1000.5 still counts, 1000.5625 does not. At 4000000 a
// deviation of 1.5 is accepted and 2.5 is not, so the window grows with the speed. The values are
// exact in float, so rounding does not blur the borders.
INSTANTIATE_TEST_SUITE_P(
    Rows, VelocityWindow,
    ::testing::Values(WindowCase{"within_half_unit", 1000.0f, 1000.5f, true},
                      WindowCase{"beyond_half_unit", 1000.0f, 1000.5625f, false},
                      WindowCase{"below_half_unit", 1000.0f, 999.4375f, false},
                      WindowCase{"relative_window", 4000000.0f, 4000001.5f, true},
                      WindowCase{"beyond_relative_window", 4000000.0f, 4000002.5f, false}),
    [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

struct SubstCase {
  const char* name;
  uint8_t mode;
  float velocity;  // user units, factor 1
  float sent_speed;
};

class LimitSubstitution : public ::testing::TestWithParam<SubstCase> {};

TEST_P(LimitSubstitution, ReplacesAZeroSpeedByTheAxisLimitOrBasisMoveValue) {
  const SubstCase& c = GetParam();
  BlockBench b;
  switch_on(b.real());
  BlockBench::obj(b.real())->limit_subst_mode = c.mode;
  MC_MoveAbsolute_typ m = absolute(b.real(), 10.0f, c.velocity);
  MC_MoveAbsolute(&m);
  const BenchAction l = b.actions(567, 512).back();
  ASSERT_FALSE(l.entries.empty());
  // A substituted speed equal to the shadow produces no speed entry at all, so this case is
  // recognised by the command standing alone.
  if (c.sent_speed == kBasisSpeed) {
    EXPECT_EQ(par_ids(l), std::vector<uint16_t>{115});  // the shadows already hold it
  } else {
    EXPECT_EQ(l.entries[0].par_id, 161);
    EXPECT_EQ(entry_f32(l.entries[0]), c.sent_speed);
  }
}

// Mode 1 replaces 0 by the axis limit of 100000 but keeps 0.75. Mode 2 puts in the basis-move
// speed, and its row shows that a speed need not be exactly 0 to be replaced: 0.5 becomes 50000.
INSTANTIATE_TEST_SUITE_P(
    Rows, LimitSubstitution,
    ::testing::Values(SubstCase{"limits", 1, 0.0f, 100000.0f},
                      SubstCase{"limits_keep_a_real_speed", 1, 0.75f, 0.75f},
                      SubstCase{"basis_move", 2, 0.5f, kBasisSpeed}),
    [](const ::testing::TestParamInfo<SubstCase>& i) { return std::string(i.param.name); });

TEST(LimitSubstitutionNone, AZeroSpeedIsRefusedAndNothingSent) {
  BlockBench b;
  switch_on(b.real());
  // The substitution mode is left as the bench sets it, so the zero speed stays zero and the start
  // check refuses it.
  MC_MoveAbsolute_typ m = absolute(b.real(), 10.0f, 0.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Error, 1);
  EXPECT_EQ(m.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_TRUE(b.actions(567, 512).empty());
}

TEST_F(MoveTest, LeavingTorqueControlPrefixesTheSwitchOverAndRestoresTheLimits) {
  obj()->PLCopenAxisState = mc::mcSTATE_TORQUE_CONTROL;
  MC_Halt_typ h{};
  h.Axis = b_.real();
  h.Deceleration = 1000.0f;
  h.Execute = 1;
  MC_Halt(&h);
  const BenchAction l = last_list();
  // Order matters here: 1180 and 1181 first take the halt's deceleration, 1380 then switches over,
  // the same two parameters are set back to the axis's maximum, and the halt command comes last.
  // Restoring before the switch-over would let it run with the full limit.
  ASSERT_EQ(par_ids(l), (std::vector<uint16_t>{1180, 1181, 1380, 1180, 1181, 1009}));
  EXPECT_EQ(entry_f32(l.entries[0]), 1000.0f);
  uint16_t cmd = 0;
  std::memcpy(&cmd, l.entries[2].value, 2);
  EXPECT_EQ(cmd, 259);
  EXPECT_EQ(l.entries[2].shadow, nullptr);
  EXPECT_EQ(entry_f32(l.entries[3]), 400000.0f);  // the axis's maximum deceleration
  // Both entries name the same shadow, and the restoring one comes later, so the value to be
  // remembered is the maximum and not the temporary 1000.
  EXPECT_EQ(l.entries[3].shadow, l.entries[0].shadow);
}

TEST_F(MoveTest, VirtualAxisMovesWithoutBeingHomedOrEnabledByTheController) {
  MC_MoveAbsolute_typ m = absolute(b_.virt(), 10.0f);
  MC_MoveAbsolute(&m);
  EXPECT_EQ(m.Error, 0);
  const BenchAction l = last_list();
  // The virtual axis gets its absolute move through parameter 400, where a real axis gets 115.
  EXPECT_EQ(l.entries.back().par_id, 400);
}

// ---- the end of a coupling ----

TEST_F(MoveTest, TheEndOfACouplingIsAdmittedOnlyWhenCoupledAndFailsWhenTheAxisIsTaken) {
  BasisMoveRecord r{};
  r.Axis = b_.real();
  r.Execute = 1;
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  EXPECT_EQ(r.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  // Starts over with a blank record, so the next call sees a fresh rising edge instead of the held
  // error.
  r = {};
  r.Axis = b_.real();
  r.Execute = 1;
  obj()->PLCopenAxisState = 2049;
  // Speed, acceleration and deceleration are left at 0 in the record, as this move does not ask
  // for them. The shadow above the limit is what brings a speed entry into the list ahead of the
  // command.
  obj()->basis_shadow[0] = 200000.0f;  // above the axis's speed limit
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  const BenchAction l = last_list();
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{161, 1028}));
  EXPECT_EQ(entry_f32(l.entries[0]), kBasisSpeed);  // the basis-move speed
  b_.complete_list(b_.real(), ListOutcome::kDone);
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  EXPECT_EQ(r.Done, 1);  // monitored in the same call
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
  EXPECT_EQ(obj()->owner_fb, 0);
  // Taken by another block before it is monitored: 29268.
  r.Execute = 0;
  // Lets the block see Execute fall, so that the same record can be started a second time.
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  obj()->PLCopenAxisState = 2049;
  r.Execute = 1;
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  obj()->owner_fb = mc::mcFB_MOVE_VELOCITY;
  b_.complete_list(b_.real(), ListOutcome::kDone);
  // The stopping state keeps the block from claiming the axis when its list is done. The foreign
  // owner set above therefore stays in place, and the monitoring in the same call finds the axis
  // lost. For this move that is an error, not CommandAborted.
  obj()->PLCopenAxisState = mc::mcSTATE_STOPPING;  // no ownership taken
  mc::BasisMove(&r, mc::mcFB_GEAR_OUT);
  EXPECT_EQ(r.ErrorID, mc::mcERR_AXIS_LOST);
}

}  // namespace
