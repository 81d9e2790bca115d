// MC_Stop on the block bench: taking the axis and the stop command with the
// block's deceleration or a stop configuration, Done at standstill, holding
// the axis in Stopping while Execute stays TRUE (moves refused meanwhile),
// the release when Execute falls, the refusals, the take-over by MC_Power
// and a lost network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_stop.h"

namespace {

using fixtures::BlockBench;
using fixtures::BenchOptions;

constexpr uint32_t kFactor = 10;  // drive units per user unit

BenchOptions options() {
  BenchOptions o;
  o.factor = kFactor;
  return o;
}

// An axis with its controller on, enabled by MC_Power, and a velocity move
// of another block running on it.
class StopTest : public ::testing::Test {
 protected:
  // Both counters start at 4, so taking the axis once shows as 5 and twice as 6. The velocity of
  // 300 is there to be seen cleared by the stop.
  void SetUp() override {
    axis_->ctrl_on = 1;
    obj()->enabled = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_CONTINUOUS;
    obj()->owner_fb = mc::mcFB_MOVE_VELOCITY;
    obj()->owner_counter = 4;
    obj()->cmd_counter = 4;
    obj()->cmd_vel = 300.0f;
    BlockBench::drive_moving(axis_);
    s_.Axis = axis_;
    s_.Deceleration = 2000.0f;
  }
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  uint8_t* data() { return BlockBench::data(axis_); }
  void call() { MC_Stop(&s_); }
  size_t stops() { return b_.actions(mc::mcSUBJECT_MOVE_STOP, mc::mcACTION_MOVE_STOP).size(); }
  // The axis data is a plain byte area, so the float is copied out rather than read through a cast
  // pointer, which could break alignment and aliasing rules.
  float stop_param() {
    float v;
    std::memcpy(&v, data() + mc::mcAXDATA_STOP_PARAM, sizeof v);
    return v;
  }
  // The drive brakes to standstill and the manager's stop command ends.
  void drive_stands() {
    // Standstill of the drive and the end of the manager's command are two separate things; a test
    // can end the command alone with finish_stop.
    BlockBench::drive_at_target(axis_);
    b_.finish_stop(axis_);
  }

  // Declared before axis_, which is initialised from it, and built with the factor of 10 that the
  // deceleration check relies on.
  BlockBench b_{options()};
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_Stop_typ s_{};
};

// Taking the axis raises owner_counter from 4 to 5, and the block keeps the same number in
// s_.counter. As long as the two agree, the axis is still this block's; the MC_Power test below
// makes them differ.
TEST_F(StopTest, TakesTheAxisStopsWithItsDecelerationAndIsDoneAtStandstill) {
  s_.Execute = 1;
  call();
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(b_.actions().back().fb, mc::mcFB_STOP);
  EXPECT_EQ(s_.Busy, 1);
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_STOPPING);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_STOP);
  EXPECT_EQ(obj()->last_cmd_fb, mc::mcFB_STOP);
  EXPECT_EQ(obj()->owner_counter, 5);
  EXPECT_EQ(obj()->cmd_counter, 5);
  EXPECT_EQ(s_.counter, 5);
  EXPECT_EQ(obj()->cmd_vel, 0.0f);
  // The default stop configuration index: the block's deceleration.
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_VARIANT], mc::mcSTOP_VARIANT_PARAM);
  // 2000 user units x 10 = 20000 in drive units.
  EXPECT_EQ(stop_param(), 2000.0f * kFactor);
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_LOCK], 1);  // kept until the manager's stop ends

  call();  // still braking
  EXPECT_EQ(s_.Busy, 1);
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(stops(), 1u);
  drive_stands();
  call();
  EXPECT_EQ(s_.Done, 1);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_HOLDING);
  // Done does not release the axis. It stays in Stopping until a call sees Execute FALSE.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
}

TEST_F(StopTest, HeldExecuteKeepsTheAxisInStoppingAndMovesAreRefusedUntilExecuteFalls) {
  s_.Execute = 1;
  call();
  drive_stands();
  call();
  // An arbitrary actual position that the release has to copy into cmd_pos, checked further down.
  obj()->modulo.act_user_pos = 123.5f;
  MC_MoveAbsolute_typ mv{};
  mv.Axis = axis_;
  mv.Position = 10.0f;
  mv.Velocity = 100.0f;
  mv.Execute = 1;
  // The stop is called before the move in each round, so the move meets an axis that the stop has
  // just confirmed as held.
  for (int i = 0; i < 3; ++i) {
    call();
    MC_MoveAbsolute(&mv);
    EXPECT_EQ(s_.Done, 1);
    EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
  }
  EXPECT_EQ(mv.Error, 1);
  EXPECT_EQ(mv.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  // The move is turned down before a parameter list goes out, so the drive sees nothing of it.
  EXPECT_TRUE(b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST).empty());

  s_.Execute = 0;
  call();
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_IDLE);
  // With the controller still on, the release leads to Standstill. It also zeroes the owner, the
  // last command and both counters, so the next block finds the axis unowned.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(obj()->owner_counter, 0);
  EXPECT_EQ(obj()->last_cmd_fb, 0);
  EXPECT_EQ(obj()->cmd_counter, 0);
  EXPECT_EQ(obj()->pending_state, 0);
  EXPECT_EQ(obj()->cmd_pos, 123.5f);
  call();  // quiet again
  EXPECT_EQ(s_.state, mc::mcSTOP_IDLE);
}

// Execute is already FALSE when standstill is reached. Done is still shown for one call, so that
// the program can see the stop succeed, and the axis is given back in the call after.
TEST_F(StopTest, ExecuteFallingWhileBrakingShowsDoneOnceAtStandstillAndReleasesNextCall) {
  s_.Execute = 1;
  call();
  s_.Execute = 0;
  call();
  EXPECT_EQ(s_.Busy, 1);  // the stop goes on
  // The falling edge is noted while the block is still braking, which lets a later rise count as a
  // new edge.
  EXPECT_EQ(s_.execute_seen, 0);
  drive_stands();
  call();
  EXPECT_EQ(s_.Done, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
  call();
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_IDLE);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

TEST_F(StopTest, ANewEdgeDuringTheStopStartsTheStopAgain) {
  s_.Execute = 1;
  call();
  s_.Execute = 0;
  call();
  // Ends the manager's first stop command so that the second can be sent; a configuration still
  // busy would make the block wait.
  b_.finish_stop(axis_);
  s_.Execute = 1;
  call();
  EXPECT_EQ(stops(), 2u);
  // The block takes the axis again from itself: both counters go from 5 to 6 together, so it does
  // not mistake its own restart for a take-over.
  EXPECT_EQ(obj()->owner_counter, 6);
  EXPECT_EQ(s_.counter, 6);
  EXPECT_EQ(s_.Error, 0);
}

TEST_F(StopTest, ARefusedStopActionIsNoErrorAndIsSentAgainWithTheLockReleased) {
  // The first two stop commands get status 1, the third the bench's normal answer.
  b_.answer(mc::mcSUBJECT_MOVE_STOP, mc::mcACTION_MOVE_STOP, 1, 2);
  s_.Execute = 1;
  call();
  // A refused command must not leave the lock set, since no stop is running whose end would clear
  // it.
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_LOCK], 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_COMMAND);
  call();
  call();
  // Three sends for three calls, refused ones included.
  EXPECT_EQ(stops(), 3u);
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_WAIT_STANDSTILL);
  EXPECT_EQ(obj()->owner_counter, 5);  // the axis was taken once
}

TEST_F(StopTest, ABusyStopConfigurationWaitsWithoutHoldingTheObjectLock) {
  data()[mc::mcAXDATA_STOP_BUSY] = 1;  // the manager still works an earlier stop
  s_.Execute = 1;
  call();
  EXPECT_EQ(stops(), 0u);
  // The wait may last many calls. Holding the object lock meanwhile would block the other blocks
  // of this axis.
  EXPECT_EQ(obj()->obj_lock, 0);
  EXPECT_EQ(s_.Busy, 1);
  data()[mc::mcAXDATA_STOP_BUSY] = 0;
  call();
  EXPECT_EQ(stops(), 1u);
}

// One row per behaviour of the controller: with second = 1 it stays on after the ramp, with second
// = 0 it is switched off and the block has to wait for that.
struct ConfigCase {
  const char* name;
  uint8_t index;
  uint8_t second;        // the configuration's second byte
  bool stays_enabled;
};

class StopConfiguration : public StopTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(StopConfiguration, UsesTheAxisStopConfigurationAndWaitsForTheControllerWhenItSwitchesOff) {
  const ConfigCase& c = GetParam();
  obj()->stop_config = c.index;
  axis_->start_pairs[c.index].second = c.second;
  s_.Execute = 1;
  call();
  // With a configuration chosen, the block's Deceleration of 2000 is not used: variant and
  // parameter are both 0 and the index alone selects the ramp.
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_VARIANT], 0);
  EXPECT_EQ(stop_param(), 0.0f);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(axis_)[mc::mcAX_STOP_CONFIG_INDEX], c.index);
  // For a configuration that switches off, enabled falls together with the stop command, well
  // before the controller itself reports off.
  EXPECT_EQ(obj()->enabled, c.stays_enabled ? 1 : 0);
  drive_stands();
  call();
  if (!c.stays_enabled) {
    // The movement ended but the controller is still on.
    EXPECT_EQ(s_.Done, 0);
    EXPECT_EQ(s_.Busy, 1);
    axis_->ctrl_on = 0;
    call();
  }
  EXPECT_EQ(s_.Done, 1);
  s_.Execute = 0;
  call();
  // The state after the release follows the controller: Standstill if it stayed on, Disabled if
  // the stop switched it off.
  EXPECT_EQ(obj()->PLCopenAxisState,
            c.stays_enabled ? mc::mcSTATE_STANDSTILL : mc::mcSTATE_DISABLED);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StopConfiguration,
    ::testing::Values(ConfigCase{"ramp_keeps_controller", 1, 1, true},
                      ConfigCase{"ramp_switches_controller_off", 3, 0, false}),
    [](const ::testing::TestParamInfo<ConfigCase>& i) { return std::string(i.param.name); });

// Both states matter for a refusal. In velocity_control_pending the axis is still in Continuous
// Motion, yet the pending change alone is enough to refuse the stop.
struct RefusalCase {
  const char* name;
  uint16_t axis_state;
  uint16_t pending_state;
};

class StopRefused : public StopTest, public ::testing::WithParamInterface<RefusalCase> {};

// The check comes before the axis is taken: owner and counter keep the values of the running
// velocity move, so that move is not aborted by a stop that never starts.
TEST_P(StopRefused, Is29207AndLeavesTheAxisAsItWas) {
  const RefusalCase& c = GetParam();
  obj()->PLCopenAxisState = c.axis_state;
  obj()->pending_state = c.pending_state;
  s_.Execute = 1;
  call();
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(stops(), 0u);
  EXPECT_EQ(obj()->PLCopenAxisState, c.axis_state);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_MOVE_VELOCITY);
  EXPECT_EQ(obj()->owner_counter, 4);
  // Exactly one record for the refusal.
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{mc::mcERR_MOVE_NOT_ALLOWED}));
  call();  // held while Execute stays TRUE
  EXPECT_EQ(s_.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  s_.Execute = 0;
  call();
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.ErrorID, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StopRefused,
    ::testing::Values(RefusalCase{"disabled", mc::mcSTATE_DISABLED, 0},
                      RefusalCase{"not_started", 0, 0},
                      RefusalCase{"velocity_control", mc::mcSTATE_VELOCITY_CONTROL, 0},
                      RefusalCase{"velocity_control_pending", mc::mcSTATE_CONTINUOUS,
                                  mc::mcSTATE_VELOCITY_CONTROL}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(StopTest, ASecondStopWhileTheFirstHoldsTheAxisIs29207) {
  s_.Execute = 1;
  call();
  drive_stands();
  call();
  MC_Stop_typ second{};
  second.Axis = axis_;
  second.Execute = 1;
  MC_Stop(&second);
  EXPECT_EQ(second.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  // The refused instance must not touch the counter; a changed one would make the first stop
  // believe it had lost the axis.
  EXPECT_EQ(obj()->owner_counter, s_.counter);
  call();
  EXPECT_EQ(s_.Done, 1);
  EXPECT_EQ(s_.CommandAborted, 0);
}

// The stop runs in full, but only pending_state shows it. PLCopenAxisState stays in Errorstop
// throughout, and the release clears the pending state alone.
TEST_F(StopTest, InErrorstopTheAxisStaysInErrorstopAndIsStopped) {
  obj()->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  s_.Execute = 1;
  call();
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_STOPPING);
  drive_stands();
  call();
  s_.Execute = 0;
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);  // not this block's to leave
  EXPECT_EQ(obj()->pending_state, 0);
}

TEST_F(StopTest, McPowerSwitchingOffDuringTheStopAbortsIt) {
  s_.Execute = 1;
  call();
  // MC_Power takes the axis over to switch off.
  obj()->owner_fb = mc::mcFB_POWER;
  // Now 6 against the 5 in s_.counter, which is how the stop learns that the axis has another
  // owner.
  ++obj()->owner_counter;
  call();
  EXPECT_EQ(s_.CommandAborted, 1);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(obj()->pending_state, 0);
  ASSERT_FALSE(b_.traces().empty());
  const fixtures::BenchTrace& t = b_.traces().back();
  EXPECT_EQ(t.event, mc::McTraceFbAborted);
  EXPECT_EQ(t.fb, mc::mcFB_STOP);
  // The trace's info field names the block that took over.
  EXPECT_EQ(t.info, mc::mcFB_POWER);
  call();  // held while Execute stays TRUE
  EXPECT_EQ(s_.CommandAborted, 1);
  EXPECT_EQ(s_.Done, 0);
  s_.Execute = 0;
  call();
  EXPECT_EQ(s_.CommandAborted, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_IDLE);
  // The release on a falling Execute is skipped once the axis has been lost; clearing the owner
  // here would take it away from MC_Power.
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_POWER);  // MC_Power's, not released by the stop
}

TEST_F(StopTest, ALostNetworkEndsTheStopWith29265WithoutAnErrorRecord) {
  s_.Execute = 1;
  call();
  axis_->net_initialised = 0;
  call();
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(s_.state, mc::mcSTOP_ERROR);
  // Differs from the reset, where the same error leaves one record on the axis.
  EXPECT_TRUE(b_.errors(axis_).empty());
}

TEST_F(StopTest, AZeroDecelerationStopsWithTheAxisLimit) {
  s_.Deceleration = 0.0f;
  s_.Execute = 1;
  call();
  // The axis limit is compared without the factor, as it is already in drive units; an input
  // deceleration would have been multiplied by 10.
  EXPECT_EQ(stop_param(), options().max_acc);
}

}  // namespace
