// MC_ZK_AutControl on the block bench: the reset list at enabling (skipped
// while a coupling uses the automat), the cyclic reads and Valid, the
// signal and lock lists, the start, stop and restart commands with their
// admissions and conflicts, and the halt when the block is disabled under
// a running automat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_camaut.h"
#include "mc_zk_autcontrol.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

constexpr uint16_t kParList = 567;
constexpr uint32_t kFactor = 10;

fixtures::BenchOptions options() {
  fixtures::BenchOptions o;
  o.factor = kFactor;
  return o;
}

class AutControl : public ::testing::Test {
 protected:
  AutControl() : b_(options()) {
    MOVIQAXIS_typ* a = b_.real();
    p_.Slave = a;
    a->ctrl_on = 1;
    a->homed = 1;
    obj()->enabled = 1;
    obj()->PLCopenAxisState = 512;
    fixtures::plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    p_.Deceleration = 100.0f;
  }
  mc::McObj* obj() { return BlockBench::obj(p_.Slave); }
  void call() { MC_ZK_AutControl(&p_); }
  uint16_t par(uint8_t role) { return obj()->par_id_table[role]; }
  // The lists of the block's slave (every action of subject 567).
  std::vector<BenchAction> lists() {
    std::vector<BenchAction> v;
    for (const BenchAction& a : b_.actions()) {
      if (a.subject == kParList && a.axis == p_.Slave) v.push_back(a);
    }
    return v;
  }
  BenchAction last_list() {
    const auto l = lists();
    return l.empty() ? BenchAction{} : l.back();
  }
  // Enables the block and answers its lists until it is valid.
  void enable() {
    p_.Enable = 1;
    for (int i = 0; i < 8 && p_.Valid == 0; ++i) {
      call();
      if (p_.Step == 101 || p_.Step == 7) b_.complete_list(p_.Slave, ListOutcome::kDone);
      if (p_.Step == 8) obj()->mc_mod->last_counter_echoed = obj()->mc_mod->wait_target;
    }
    ASSERT_EQ(p_.Valid, 1) << "step " << int{p_.Step} << " error " << p_.ErrorID;
    b_.clear_actions();
  }
  void status(uint8_t automat, uint8_t state, uint8_t cam_type) {
    obj()->mc_mod->read_image[p_.Read[0].image_offset] = automat;
    obj()->mc_mod->read_image[p_.Read[1].image_offset] = state;
    obj()->mc_mod->read_image[p_.Read[2].image_offset] = cam_type;
  }
  // Starts the automat: the command list accepted and done.
  void start() {
    p_.Start = 1;
    call();
    ASSERT_EQ(p_.Step, 202) << p_.ErrorID;
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    ASSERT_EQ(p_.Step, 200);
    status(3, 1, 2);
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  MC_ZK_AutControl_typ p_{};
};

TEST_F(AutControl, EnablingResetsSignalsAndLockThenReadsTheAutomatCyclically) {
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 101);
  const BenchAction reset = last_list();
  EXPECT_EQ(reset.fb, 3);
  EXPECT_EQ(reset.format, 254);
  EXPECT_EQ(reset.flags, 0x8000);
  ASSERT_EQ(reset.entries.size(), 2u);
  EXPECT_EQ(reset.entries[0].par_id, par(76));
  EXPECT_EQ(reset.entries[0].value[0], 0);
  EXPECT_EQ(reset.entries[1].par_id, par(62));
  EXPECT_EQ(reset.entries[1].value[0], 15);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(p_.Busy, 1);
  enable();
  status(3, 4, 2);
  call();
  EXPECT_EQ(p_.ActualStateIndex, 4);
  EXPECT_EQ(p_.ActualCamType, 2);
  EXPECT_EQ(p_.Running, 1);
  EXPECT_TRUE(lists().empty());
}

TEST_F(AutControl, EnablingUnderACouplingSkipsTheResetList) {
  obj()->PLCopenAxisState = 2049;
  p_.Enable = 1;
  call();
  EXPECT_EQ(p_.Step, 7);  // the read layout is on its way
  for (const BenchAction& l : lists()) {
    for (const ParListEntry& e : l.entries) EXPECT_NE(e.par_id, par(62));
  }
}

TEST_F(AutControl, RefusedOrFailedResetList) {
  const struct {
    ListOutcome outcome;
    uint16_t error;
  } cases[] = {{ListOutcome::kRefused, 29268}, {ListOutcome::kError, 29226}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    p_.Enable = 1;
    call();
    b_.complete_list(p_.Slave, c.outcome);
    call();
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(p_.Valid, 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_EQ(b_.traces().back().event, 65470);
    EXPECT_EQ(b_.traces().back().fb, 3);
    p_.Enable = 0;
    call();
    call();
    EXPECT_EQ(p_.Error, 0);
    EXPECT_EQ(p_.Busy, 0);
    EXPECT_EQ(p_.Step, 0);
  }
}

TEST_F(AutControl, SignalEdgesAndLockChangesSendTheirMasks) {
  enable();
  p_.Signal[1] = 1;
  call();
  BenchAction l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(61));
  EXPECT_EQ(l.entries[0].value[0], 2);
  EXPECT_EQ(l.flags, 0x8000);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Step, 200);

  p_.Signal[1] = 0;
  p_.Signal[3] = 1;
  call();
  l = last_list();
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].par_id, par(62));
  EXPECT_EQ(l.entries[0].value[0], 2);
  EXPECT_EQ(l.entries[1].par_id, par(61));
  EXPECT_EQ(l.entries[1].value[0], 8);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();

  b_.clear_actions();
  call();  // unchanged inputs: nothing
  EXPECT_TRUE(lists().empty());
  p_.ParLock = 2;
  call();
  l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(76));
  EXPECT_EQ(l.entries[0].value[0], 2);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Error, 0);
}

TEST_F(AutControl, ALockBeyondTwoIsRefused) {
  enable();
  p_.ParLock = 3;
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  EXPECT_TRUE(lists().empty());
}

TEST_F(AutControl, SignalsWhileACouplingUsesTheAutomatAreRefused) {
  enable();
  obj()->PLCopenAxisState = 2050;
  p_.Signal[0] = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29238);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(p_.SetMask, 0);
}

TEST_F(AutControl, StartTakesTheSlaveOverAndStopHaltsItWithTheDeceleration) {
  enable();
  p_.Start = 1;
  call();
  BenchAction l = last_list();
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(l.format, 255);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(77));
  EXPECT_EQ(l.entries[0].value[0] | (l.entries[0].value[1] << 8), 260);
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  EXPECT_EQ(obj()->owner_fb, 3);
  EXPECT_EQ(p_.CommandCounter, obj()->owner_counter);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  status(3, 1, 2);
  BlockBench::drive_moving(p_.Slave);

  p_.Start = 0;
  p_.Stop = 1;
  call();
  l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(25));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[0]), 100.0f * kFactor);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Step, 213);  // until the slave stands still
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(p_.Step, 200);
  EXPECT_EQ(p_.Error, 0);
}

struct CommandCase {
  const char* name;
  uint16_t axis_state;
  uint16_t aut_data_fb;
  bool virtual_axis;
  uint8_t start, stop, restart;
  uint16_t error;
};

class AutControlCommands : public AutControl, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(AutControlCommands, AreRefused) {
  const CommandCase& c = GetParam();
  if (c.virtual_axis) p_.Slave = b_.virt();
  obj()->PLCopenAxisState = 512;
  enable();
  obj()->PLCopenAxisState = c.axis_state;
  obj()->CamAutDataFB = c.aut_data_fb;
  p_.Start = c.start;
  p_.Stop = c.stop;
  p_.Restart = c.restart;
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, c.error);
  for (const BenchAction& l : lists()) {
    for (const ParListEntry& e : l.entries) EXPECT_NE(e.par_id, par(77));
  }
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutControlCommands,
    ::testing::Values(CommandCase{"StartAndStopTogether", 512, 0, false, 1, 1, 0, 29256},
                      CommandCase{"StartAndRestartTogether", 512, 0, false, 1, 0, 1, 29256},
                      CommandCase{"StartAfterReset", 512, 136, false, 1, 0, 0, 29272},
                      CommandCase{"StartOfAnotherBlocksData", 512, 23, false, 1, 0, 0, 29272},
                      CommandCase{"RestartOnVirtualAxis", 512, 0, true, 0, 0, 1, 29207},
                      CommandCase{"StopWhenNotStarted", 512, 0, false, 0, 1, 0, 29207},
                      CommandCase{"StartWhileStopping", 1280, 0, false, 1, 0, 0, 29268},
                      CommandCase{"StartInErrorstop", 1024, 0, false, 1, 0, 0, 29226},
                      CommandCase{"RestartInDisabled", 256, 0, false, 0, 0, 1, 29207}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(AutControl, DisablingUnderARunningAutomatHaltsTheSlave) {
  enable();
  start();
  BlockBench::drive_moving(p_.Slave);
  p_.Start = 0;
  p_.Enable = 0;
  call();
  BenchAction l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(25));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[0]), 100.0f * kFactor);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(p_.Busy, 1);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Busy, 1);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.Step, 0);
}

TEST_F(AutControl, AFailedStartIsHeldUntilTheHaltHasEnded) {
  enable();
  p_.Start = 1;
  call();
  BlockBench::drive_moving(p_.Slave);
  b_.complete_list(p_.Slave, ListOutcome::kError);
  BlockBench::drive_moving(p_.Slave);
  call();
  EXPECT_EQ(p_.Error, 0);  // pending while the halt runs
  EXPECT_EQ(p_.PendingError, 29226);
  EXPECT_EQ(last_list().entries[0].par_id, par(25));
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, 29226);
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
}

TEST_F(AutControl, ABadDecelerationHaltsWithTheAxisDefault) {
  enable();
  start();
  p_.Start = 0;
  for (const float d : {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), -5.0f}) {
    SCOPED_TRACE(d);
    p_.Deceleration = d;
    p_.Stop = 1;
    call();
    const float sent = fixtures::entry_f32(last_list().entries[0]);
    EXPECT_TRUE(std::isfinite(sent));
    EXPECT_GT(sent, 0.1f);  // the axis's default replaces it
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    BlockBench::drive_at_target(p_.Slave);
    call();
    p_.Stop = 0;
    call();
    obj()->PLCopenAxisState = 2051;
  }
}

TEST_F(AutControl, InitDataWithoutAnAddressIsRefused) {
  enable();
  p_.DataAddress = nullptr;
  p_.InitData = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29257);
  EXPECT_EQ(p_.Valid, 0);
}

}  // namespace
