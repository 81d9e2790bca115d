// MC_Reset on the block bench: one acknowledgement per call until the
// axis's error list is empty, the state the axis leaves Errorstop for, the
// wait while the drive still brakes, a lost network at completion, Done
// held while Execute stays TRUE, and the way out of a failed start-up.
#include <gtest/gtest.h>

#include <string>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_reset.h"

namespace {

using fixtures::BlockBench;

// The tests work the block through its public instance: set inputs, call, look at the outputs and
// at what the bench recorded. One call() is one pass through the block, so the number of calls in
// a test is part of what it checks.
class ResetTest : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  void call() { MC_Reset(&r_); }
  // Counts what the bench has recorded since it was built, so expectations on it are running
  // totals and not the number sent by the last call.
  size_t acks() { return b_.actions(mc::mcSUBJECT_ERROR, mc::mcACTION_ACKNOWLEDGE).size(); }
  // Calling back() on an empty vector is undefined, so a bench without traces reads as event 0.
  uint16_t last_event() { return b_.traces().empty() ? 0 : b_.traces().back().event; }

  // Must stay declared before axis_: members are initialised in declaration order, and axis_ gets
  // its value from b_.real().
  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_Reset_typ r_{};
};

struct ListCase {
  const char* name;
  uint8_t errors, warnings, fb_errors;
};

class ResetList : public ResetTest, public ::testing::WithParamInterface<ListCase> {};

// Row errors_and_warnings (2, 1, 0) gives listed = 3: the first three calls send one
// acknowledgement and stay Busy, the fourth finds zero counters, sends nothing and reports Done.
TEST_P(ResetList, AcknowledgesOneErrorPerCallAndIsDoneOnlyWhenAllCountersAreZero) {
  const ListCase& c = GetParam();
  NcErrSection& e = axis_->err;
  e.errors = c.errors;
  e.warnings = c.warnings;
  e.fb_errors = c.fb_errors;
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  r_.Axis = axis_;
  r_.Execute = 1;
  const int listed = c.errors + c.warnings + c.fb_errors;
  for (int i = 0; i < listed; ++i) {
    call();
    EXPECT_EQ(acks(), static_cast<size_t>(i + 1));
    EXPECT_EQ(r_.Busy, 1);
    EXPECT_EQ(r_.Done, 0);
    EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
    // The manager takes the acknowledged error off the list.
    uint8_t& counter = e.errors != 0 ? e.errors : e.warnings != 0 ? e.warnings : e.fb_errors;
    // The test plays the manager here, through a reference into the axis itself. For 2, 1, 0 the
    // counters go to 1, 1, 0, then 0, 1, 0, then 0, 0, 0. The loop runs as often as their sum, so
    // the decrement cannot wrap below zero.
    --counter;
  }
  // For the row "empty" the loop is skipped and this is the first call, so the rising edge and
  // Done fall into the same call.
  call();
  EXPECT_EQ(acks(), static_cast<size_t>(listed));
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(r_.Busy, 0);
  EXPECT_EQ(r_.Error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
  EXPECT_EQ(last_event(), mc::McTraceFbExecuted);
  EXPECT_EQ(b_.traces().back().fb, mc::mcFB_RESET);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResetList,
    ::testing::Values(ListCase{"empty", 0, 0, 0}, ListCase{"one_error", 1, 0, 0},
                      ListCase{"errors_and_warnings", 2, 1, 0},
                      ListCase{"block_errors", 0, 0, 3}),
    [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

TEST_F(ResetTest, ARefusedAcknowledgementIsSentAgainWhileTheListIsNotEmpty) {
  // Status 1 for the next two acknowledgements; after them the bench answers normally.
  b_.answer(mc::mcSUBJECT_ERROR, mc::mcACTION_ACKNOWLEDGE, 1, 2);
  axis_->err.errors = 1;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  call();
  call();
  // Refused sends count as well. The third one is taken, but the counter still reads 1, so the
  // block goes on waiting without an error.
  EXPECT_EQ(acks(), 3u);
  EXPECT_EQ(r_.Error, 0);
  axis_->err.errors = 0;
  call();
  EXPECT_EQ(r_.Done, 1);
}

struct ExitCase {
  const char* name;
  bool real;
  uint8_t ctrl_on;
  uint16_t axis_state;
  uint16_t pending_state;
  uint16_t state_after;
};

// Builds its own bench and not ResetTest's members, because a row also chooses between the real
// and the virtual axis.
class ResetExit : public ::testing::TestWithParam<ExitCase> {};

// The rows fix an order of precedence. Out of Errorstop, a real axis with its controller off goes
// to 256 even with a stop pending; otherwise a pending 1280 wins, and without it the axis goes to
// 512. A virtual axis ignores ctrl_on. From another state the block still reports Done but leaves
// the state alone.
TEST_P(ResetExit, LeavesErrorstopForTheStateOfTheControllerAndAPendingStop) {
  const ExitCase& c = GetParam();
  BlockBench b;
  MOVIQAXIS_typ* axis = c.real ? b.real() : b.virt();
  mc::McObj* obj = BlockBench::obj(axis);
  axis->ctrl_on = c.ctrl_on;
  obj->PLCopenAxisState = c.axis_state;
  obj->pending_state = c.pending_state;
  // A non-zero owner to start with, so that the check below can tell cleared from untouched.
  obj->owner_fb = mc::mcFB_POWER;
  MC_Reset_typ r{};
  r.Axis = axis;
  r.Execute = 1;
  MC_Reset(&r);
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(r.Busy, 0);
  EXPECT_EQ(obj->PLCopenAxisState, c.state_after);
  // Only a reset out of Errorstop clears the owner.
  EXPECT_EQ(obj->owner_fb, c.axis_state == mc::mcSTATE_ERRORSTOP ? 0 : mc::mcFB_POWER);
  ASSERT_EQ(b.traces().size(), 1u);
  EXPECT_EQ(b.traces()[0].event, mc::McTraceFbExecuted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResetExit,
    ::testing::Values(
        ExitCase{"real_controller_off", true, 0, 1024, 0, 256},
        ExitCase{"real_controller_on", true, 1, 1024, 0, 512},
        ExitCase{"real_stop_pending", true, 1, 1024, 1280, 1280},
        ExitCase{"real_off_with_stop_pending", true, 0, 1024, 1280, 256},
        ExitCase{"virtual_controller_off", false, 0, 1024, 0, 512},
        ExitCase{"virtual_stop_pending", false, 0, 1024, 1280, 1280},
        ExitCase{"not_in_errorstop_unchanged", true, 1, 1536, 0, 1536},
        ExitCase{"disabled_unchanged", true, 0, 256, 0, 256}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

// One error is listed from the start, so an acknowledgement would be due at once; that none goes
// out shows that the braking check comes first.
TEST_F(ResetTest, WaitsWhileTheDriveStillBrakesInErrorstop) {
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  axis_->move_subject = mc::mcMOVE_STOPPING;
  axis_->err.errors = 1;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  call();
  EXPECT_EQ(acks(), 0u);
  EXPECT_EQ(r_.Busy, 1);
  axis_->move_subject = 0;
  call();
  EXPECT_EQ(acks(), 1u);
}

// With nothing to acknowledge, the first call already reaches completion, so a single call both
// starts the reset and fails it.
TEST_F(ResetTest, ALostNetworkAtCompletionIs29265AndLeavesTheAxisInErrorstop) {
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  axis_->net_initialised = 0;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.Error, 1);
  EXPECT_EQ(r_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(r_.Done, 0);
  EXPECT_EQ(r_.Busy, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(last_event(), mc::McTraceFbError);
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{mc::mcERR_NETWORK_LOST}));
  r_.Execute = 0;
  call();
  EXPECT_EQ(r_.Error, 0);
  EXPECT_EQ(r_.state, mc::mcRESET_IDLE);
}

TEST_F(ResetTest, DoneIsHeldWhileExecuteStaysTrueAndANewEdgeResetsAgain) {
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;  // a new error meanwhile
  call();
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);  // not reset without an edge
  r_.Execute = 0;
  // The block has to be called with Execute FALSE in between; setting the input to 0 and back to 1
  // without a call would show it no edge.
  call();
  EXPECT_EQ(r_.Done, 0);
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
}

// A block that waited for startup_done would stay Busy here, since nothing in the test sets it.
// One call has to be enough.
TEST_F(ResetTest, AFailedStartUpIsLeftForItsOffStateWithoutWaitingForTheStartUp) {
  obj()->startup_done = 0;
  obj()->McInitState = mc::mcERR_GLOBAL_INIT;
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.Error, 0);
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
}

TEST_F(ResetTest, ABusyObjectLockWaitsBeforeLeavingErrorstop) {
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  obj()->obj_lock = 1;  // a block of a higher-priority task is inside its locked section
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.Busy, 1);
  EXPECT_EQ(r_.Done, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  // No new edge is needed after the lock is free: the block stayed Busy and finishes in its next
  // call.
  obj()->obj_lock = 0;
  call();
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
}

TEST_F(ResetTest, AnAxisChangedWhileAcknowledgingIs29208) {
  // Keeps the block busy after the first call, so that there is a second one in which it can
  // notice the other axis.
  axis_->err.errors = 1;
  r_.Axis = axis_;
  r_.Execute = 1;
  call();
  r_.Axis = b_.virt();
  call();
  EXPECT_EQ(r_.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(r_.Busy, 0);
}

}  // namespace
