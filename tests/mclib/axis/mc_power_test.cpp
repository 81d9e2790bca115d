// MC_Power on the block bench: switching on (the start-up wait, the refusals
// at the start, the drive-ready and controller time-outs), the on state and
// its faults, and switching off (taking the axis from a move, the stop with
// its locks, the wait until the controller is off), for real and virtual
// axes, and the idle instance that finds a controller on.
#include <gtest/gtest.h>

#include <cstring>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "nc_cmd_record.h"

namespace {

using fixtures::BlockBench;

// The library writes the manager's stop fields where the manager reads them.
static_assert(offsetof(NcAxisData, stop_variant) == mc::mcAXDATA_STOP_VARIANT);
static_assert(offsetof(NcAxisData, stop_param) == mc::mcAXDATA_STOP_PARAM);
static_assert(offsetof(NcAxisData, commanded_stop) == mc::mcAXDATA_STOP_BUSY);
static_assert(offsetof(NcAxisData, stop_conf_lock) == mc::mcAXDATA_STOP_LOCK);

class PowerTest : public ::testing::Test {
 protected:
  BlockBench b_;
  MC_Power_typ p_{};
  MOVIQAXIS_typ* axis_ = b_.real();
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  uint8_t* data() { return BlockBench::data(axis_); }
  void call() { MC_Power(&p_); }
  void enable(MOVIQAXIS_typ* axis) {
    axis_ = axis;
    p_.Axis = axis;
    p_.Enable = 1;
    call();
  }
  size_t count(uint16_t subject, uint16_t action) { return b_.actions(subject, action).size(); }
};

TEST_F(PowerTest, SwitchesTheControllerOnEnablesTheAxisAndShowsStandstill) {
  b_.controller_follows = false;
  obj()->modulo.act_user_pos = 2500.0f;
  obj()->cmd_vel = 12.0f;
  enable(b_.real());
  EXPECT_EQ(count(105, 258), 1u);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Status, 0);
  EXPECT_EQ(obj()->enabled, 0);
  call();  // waiting for the controller: the action is not sent again
  EXPECT_EQ(count(105, 258), 1u);
  axis_->ctrl_on = 1;
  call();
  EXPECT_EQ(p_.Status, 1);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->enabled, 1);
  EXPECT_EQ(obj()->cmd_vel, 0.0f);
  EXPECT_EQ(obj()->cmd_pos, 2500.0f);
  EXPECT_EQ(b_.actions().back().fb, mc::mcFB_POWER);
}

TEST_F(PowerTest, ARefusedSwitchOnIsSentAgainEveryCall) {
  b_.answer(105, 258, 1, 2);
  enable(b_.real());
  call();
  EXPECT_EQ(p_.Status, 0);
  EXPECT_EQ(p_.Error, 0);
  call();
  EXPECT_EQ(count(105, 258), 3u);
  EXPECT_EQ(p_.Status, 1);
}

TEST_F(PowerTest, WaitsWithBusyAloneWhileTheStartUpRunsAndReportsItsFailureWithoutTrace) {
  obj()->startup_done = 0;
  p_.ErrorID = 77;  // untouched while the start-up runs
  enable(b_.real());
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.ErrorID, 77);
  EXPECT_EQ(p_.state, 0);
  EXPECT_TRUE(b_.actions().empty());
  obj()->McInitState = 29490;
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, 29490);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.state, 255);
  EXPECT_TRUE(b_.traces().empty());
  EXPECT_TRUE(b_.actions().empty());
}

struct StartCase {
  const char* name;
  bool real;
  uint16_t axis_state;
  uint16_t error;        // 0: switched on
  uint16_t state_after;  // PLCopenAxisState once on
};

class PowerStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(PowerStart, IsRefusedWhenTheAxisIsAboveItsOffState) {
  const StartCase& c = GetParam();
  BlockBench b;
  MOVIQAXIS_typ* axis = c.real ? b.real() : b.virt();
  BlockBench::obj(axis)->PLCopenAxisState = c.axis_state;
  MC_Power_typ p{};
  p.Axis = axis;
  p.Enable = 1;
  MC_Power(&p);
  EXPECT_EQ(p.ErrorID, c.error);
  EXPECT_EQ(p.Error, c.error != 0 ? 1 : 0);
  if (c.error == 0) {
    EXPECT_EQ(p.Status, 1);
    EXPECT_EQ(BlockBench::obj(axis)->PLCopenAxisState, c.state_after);
    EXPECT_EQ(BlockBench::obj(axis)->enabled, 1);
  } else {
    EXPECT_TRUE(b.actions().empty());
    ASSERT_EQ(b.errors(axis).size(), 1u);  // traced as a block error
    EXPECT_EQ(b.errors(axis)[0], c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PowerStart,
    ::testing::Values(StartCase{"real_disabled", true, 256, 0, 512},
                      StartCase{"real_standstill", true, 512, mc::mcERR_AXIS_STATE, 0},
                      StartCase{"real_errorstop", true, 1024, mc::mcERR_AXIS_STATE, 0},
                      StartCase{"virtual_standstill", false, 512, 0, 512},
                      StartCase{"virtual_moving", false, 1536, mc::mcERR_AXIS_STATE, 0}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(PowerTest, AnInvalidAxisIsRefusedWithItsNumber) {
  MOVIQAXIS_typ garbage{};
  p_.Axis = &garbage;
  p_.Enable = 1;
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_AXIS_STRUCT);
  EXPECT_EQ(p_.Error, 1);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.ErrorID, 0);
  EXPECT_EQ(p_.state, 0);
}

struct ReadyCase {
  const char* name;
  uint32_t not_ready_us;  // how long the drive stays not ready
  bool switched_on;
};

class PowerDriveReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(PowerDriveReady, WaitsSevenSecondsForTheDriveThenErrorstopWithTheSwitchOnSentOnce) {
  const ReadyCase& c = GetParam();
  BlockBench b;
  MOVIQAXIS_typ* axis = b.real();
  axis->drive_ready = 0;
  MC_Power_typ p{};
  p.Axis = axis;
  p.Enable = 1;
  MC_Power(&p);
  constexpr uint32_t kStep = 100000;
  for (uint32_t t = 0; t < c.not_ready_us; t += kStep) {
    b.advance_us(kStep);
    MC_Power(&p);
    if (p.Error != 0) break;
  }
  if (c.switched_on) {
    EXPECT_TRUE(b.actions().empty());
    EXPECT_EQ(p.Busy, 1);
    axis->drive_ready = 1;
    MC_Power(&p);
    EXPECT_EQ(p.Status, 1);
    EXPECT_EQ(BlockBench::obj(axis)->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  } else {
    EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_NOT_READY);
    EXPECT_EQ(p.Busy, 0);
    EXPECT_EQ(BlockBench::obj(axis)->PLCopenAxisState, mc::mcSTATE_ERRORSTOP);
    for (int i = 0; i < 3; ++i) MC_Power(&p);
    EXPECT_EQ(b.actions(105, 258).size(), 1u);
    EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_NOT_READY);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PowerDriveReady,
    ::testing::Values(ReadyCase{"ready_after_6_9_s", 6900000, true},
                      ReadyCase{"exactly_7_s_still_waits", 7000000, true},
                      ReadyCase{"not_ready_beyond_7_s", 7100000, false}),
    [](const ::testing::TestParamInfo<ReadyCase>& i) { return std::string(i.param.name); });

TEST_F(PowerTest, ControllerThatNeverComesOnEndsAfterSixtySecondsWith29209) {
  b_.controller_follows = false;
  enable(b_.real());
  b_.advance_us(60000000);
  call();
  EXPECT_EQ(p_.Error, 0);  // exactly the limit: not exceeded yet
  b_.advance_us(10000);
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_DRIVE_ERROR);
  EXPECT_EQ(p_.Status, 0);
  // Enable falls: the axis is Disabled again and no longer enabled.
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
  EXPECT_EQ(obj()->enabled, 0);
}

TEST_F(PowerTest, TheDriveDroppingReadyWhileSwitchingOnIs29203) {
  b_.controller_follows = false;
  enable(b_.real());
  axis_->drive_ready = 0;
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_DRIVE_NOT_READY);
}

struct DropCase {
  const char* name;
  uint16_t axis_state;
  uint16_t error;
};

class PowerControllerDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(PowerControllerDrops, WhileOnIsAnErrorByTheAxisState) {
  const DropCase& c = GetParam();
  BlockBench b;
  MC_Power_typ p{};
  p.Axis = b.real();
  p.Enable = 1;
  MC_Power(&p);
  ASSERT_EQ(p.Status, 1);
  BlockBench::obj(b.real())->PLCopenAxisState = c.axis_state;
  b.real()->ctrl_on = 0;
  MC_Power(&p);
  EXPECT_EQ(p.ErrorID, c.error);
  EXPECT_EQ(p.Status, 0);
  EXPECT_EQ(p.Busy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PowerControllerDrops,
    ::testing::Values(DropCase{"standstill", 512, mc::mcERR_DRIVE_ERROR},
                      DropCase{"stopping", 1280, mc::mcERR_AXIS_LOST}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

TEST_F(PowerTest, EnableFallingWhileAMoveRunsTakesTheAxisStopsAndEndsDisabled) {
  enable(b_.real());
  ASSERT_EQ(p_.Status, 1);
  axis_->homed = 1;
  MC_MoveVelocity_typ mv{};
  mv.Axis = axis_;
  mv.Velocity = 100.0f;
  mv.Acceleration = mv.Deceleration = 1000.0f;
  mv.Execute = 1;
  MC_MoveVelocity(&mv);
  b_.complete_list(axis_, fixtures::ListOutcome::kDone);
  MC_MoveVelocity(&mv);
  ASSERT_EQ(obj()->owner_fb, mc::mcFB_MOVE_VELOCITY);
  BlockBench::drive_moving(axis_);
  const uint8_t counter = obj()->owner_counter;

  p_.Enable = 0;
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_STOPPING);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_POWER);
  EXPECT_EQ(obj()->owner_counter, static_cast<uint8_t>(counter + 1));
  EXPECT_EQ(obj()->cmd_counter, obj()->owner_counter);
  ASSERT_EQ(count(3, 261), 1u);
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_VARIANT], 1);  // quickstop
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_LOCK], 1);     // kept until the stop ends
  EXPECT_EQ(obj()->enabled, 0);
  EXPECT_EQ(p_.Status, 1);
  EXPECT_EQ(p_.Busy, 1);

  MC_MoveVelocity(&mv);
  EXPECT_EQ(mv.CommandAborted, 1);

  b_.finish_stop(axis_);
  axis_->move_subject = 0;
  call();
  EXPECT_EQ(p_.Busy, 1);  // the controller is still on
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STOPPING);
  axis_->ctrl_on = 0;
  call();
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Status, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_DISABLED);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(obj()->owner_counter, 0);
  EXPECT_EQ(count(3, 261), 1u);
}

TEST_F(PowerTest, AVirtualAxisStopsWithItsBasisDecelerationAndClearsItsOwnController) {
  MOVIQAXIS_typ* v = b_.virt();
  float basis_dec = 0;
  std::memcpy(&basis_dec, reinterpret_cast<uint8_t*>(v) + 772, 4);
  enable(v);
  ASSERT_EQ(p_.Status, 1);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->enabled, 1);
  BlockBench::drive_moving(v);
  p_.Enable = 0;
  call();
  ASSERT_EQ(count(3, 261), 1u);
  float param = 0;
  std::memcpy(&param, data() + mc::mcAXDATA_STOP_PARAM, 4);
  EXPECT_EQ(param, basis_dec);
  EXPECT_EQ(v->ctrl_on, 1);  // a movement is still active
  v->move_subject = 0;
  call();
  EXPECT_EQ(v->ctrl_on, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(p_.Busy, 0);
}

struct IdleCase {
  const char* name;
  uint16_t excl_status;
  uint8_t setup_active;  // byte 804
  uint16_t setup_kind;   // word 806
  bool switches_off;
};

class PowerIdleInstance : public ::testing::TestWithParam<IdleCase> {};

TEST_P(PowerIdleInstance, WithEnableFalseSwitchesOffAControllerFoundOn) {
  const IdleCase& c = GetParam();
  BlockBench b;
  MOVIQAXIS_typ* a = b.real();
  a->ctrl_on = 1;
  a->test_area.excl_status = c.excl_status;
  auto* bytes = reinterpret_cast<uint8_t*>(a);
  bytes[mc::mcAX_SETUP_ACTIVE] = c.setup_active;
  std::memcpy(bytes + mc::mcAX_SETUP_KIND, &c.setup_kind, 2);
  MC_Power_typ p{};
  p.Axis = a;
  MC_Power(&p);
  EXPECT_EQ(b.actions(3, 261).size(), c.switches_off ? 1u : 0u);
  EXPECT_EQ(p.Busy, c.switches_off ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PowerIdleInstance,
    ::testing::Values(IdleCase{"controller_on", 0, 0, 0, true},
                      IdleCase{"nc_test_exclusive", 1, 0, 0, false},
                      IdleCase{"setup_active", 0, 1, 0, false},
                      IdleCase{"setup_kind_running", 0, 0, 105, false}),
    [](const ::testing::TestParamInfo<IdleCase>& i) { return std::string(i.param.name); });

TEST_F(PowerTest, ABusyLockInTheStopRetriesWithoutTouchingTheStopConfigurationLock) {
  enable(b_.real());
  data()[mc::mcAXDATA_STOP_LOCK] = 1;  // another block's stop holds the configuration
  p_.Enable = 0;
  call();
  ASSERT_EQ(p_.state, 5);
  EXPECT_EQ(obj()->obj_lock, 0);  // released again when the second lock was busy
  data()[mc::mcAXDATA_STOP_LOCK] = 0;
  obj()->obj_lock = 1;  // a block of another task holds the object
  call();
  EXPECT_EQ(p_.state, 5);
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_LOCK], 0);
  EXPECT_EQ(count(3, 261), 0u);
  obj()->obj_lock = 0;
  call();
  EXPECT_EQ(count(3, 261), 1u);
  EXPECT_EQ(p_.state, 7);
}

TEST_F(PowerTest, AStopTheManagerRefusesLeavesBothLocksFreeAndIsSentAgain) {
  enable(b_.real());
  b_.answer(3, 261, 1);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.state, 5);
  EXPECT_EQ(data()[mc::mcAXDATA_STOP_LOCK], 0);
  EXPECT_EQ(obj()->obj_lock, 0);
  EXPECT_EQ(obj()->enabled, 1);
  call();
  EXPECT_EQ(count(3, 261), 2u);
  EXPECT_EQ(p_.state, 7);
  EXPECT_EQ(obj()->enabled, 0);
}

TEST_F(PowerTest, ALostNetworkEndsTheSwitchedOnBlockWith29265) {
  enable(b_.real());
  ASSERT_EQ(p_.Status, 1);
  axis_->net_initialised = 0;
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(p_.Status, 0);
  ASSERT_FALSE(b_.errors(axis_).empty());
  EXPECT_EQ(b_.errors(axis_).back(), mc::mcERR_NETWORK_LOST);
}

}  // namespace
