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

#include "aut_block_bench.h"
#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_camaut.h"
#include "mc_master_send.h"
#include "mc_zk_autcontrol.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

// Scales the velocities, accelerations and decelerations that the tests expect in a list, so a
// deceleration of 100 in user units is compared as 100 * kFactor.
constexpr uint32_t kFactor = fixtures::kAutFactor;

// The block advances only through call(), and a list stays unanswered until complete_list() is
// used. The tests therefore alternate the two and can look at the state between sending and
// answering. The parameters p_ and the bench b_ come from the base class.
class AutControl : public fixtures::AutBlockBench<MC_ZK_AutControl_typ, MC_ZK_AutControl> {
 protected:
  // Enables the block: the reset list waits in step 101.
  void enable() { enable_until_valid(101); }
  // Writes the three cyclic values where the block's own read entries point, so it belongs after
  // enable(). The block sees them at the next call(): automat 3 gives Running, and the other two
  // become ActualStateIndex and ActualCamType.
  void status(uint8_t automat, uint8_t state, uint8_t cam_type) {
    obj()->mc_mod->read_image[p_.Read[0].image_offset] = automat;
    obj()->mc_mod->read_image[p_.Read[1].image_offset] = state;
    obj()->mc_mod->read_image[p_.Read[2].image_offset] = cam_type;
  }
  // Starts the automat: the command list accepted and done.
  void start() {
    // Needs an enabled block. Start is still 1 on return, so a test has to clear it before raising
    // Stop, because both together are refused with 29256. An ASSERT that fails in here ends only
    // this helper, not the calling test.
    p_.Start = 1;
    call();
    ASSERT_EQ(p_.Step, 202) << p_.ErrorID;
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    ASSERT_EQ(p_.Step, 200);
    status(3, 1, 2);
  }
};

// The reset list clears the lock with value 0 in role 76 and all four signals with one mask in
// role 62: bits 0 to 3 give 1 + 2 + 4 + 8 = 15. Valid stays 0 until the drive has answered this
// list.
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
  // Enable is already 1 here, so this carries the same enabling on from step 101 instead of
  // starting a new one.
  enable();
  status(3, 4, 2);
  call();
  EXPECT_EQ(p_.ActualStateIndex, 4);
  EXPECT_EQ(p_.ActualCamType, 2);
  EXPECT_EQ(p_.Running, 1);
  EXPECT_TRUE(lists().empty());
}

// A reset sent now would clear signals of an automat that the coupling is using. Enabling itself
// still goes on, which shows in the step reached; only the reset entries must be missing.
TEST_F(AutControl, EnablingUnderACouplingSkipsTheResetList) {
  obj()->PLCopenAxisState = 2049;
  p_.Enable = 1;
  call();
  EXPECT_EQ(p_.Step, 7);  // the read layout is on its way
  for (const BenchAction& l : lists()) {
    for (const ParListEntry& e : l.entries) EXPECT_NE(e.par_id, par(62));
  }
}

// The two outcomes are kept apart: a list that is not accepted gives 29268, one that fails in the
// drive gives 29226. Both leave a trace and give the list lock of the axis back.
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
    // Both cases run on the same instance, so the block has to be back in step 0 with its error
    // cleared before the next round raises Enable again.
    p_.Enable = 0;
    call();
    call();
    EXPECT_EQ(p_.Error, 0);
    EXPECT_EQ(p_.Busy, 0);
    EXPECT_EQ(p_.Step, 0);
  }
}

// Signal[i] stands for bit i of a mask. A rising edge goes to role 61 and a falling edge to role
// 62, so Signal[1] sends 2 and Signal[3] sends 8.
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

  // Both edges fall into one call and share one list. The reset mask comes first (2 for
  // Signal[1]), then the set mask (8 for Signal[3]).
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

  // Emptying the record first makes the next check cover this one call only. Edges are found
  // against the last inputs, so Signal[3], which is still 1, must not be sent again.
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

// The limit is checked before anything is sent: 2 is accepted in the test above, 3 ends in an
// error and the drive never sees it.
TEST_F(AutControl, ALockBeyondTwoIsRefused) {
  enable();
  p_.ParLock = 3;
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  EXPECT_TRUE(lists().empty());
}

// The axis state changes after enabling, so it is the signal that is refused and not the enabling.
// SetMask stays 0, which means that the refused edge leaves no mask behind.
TEST_F(AutControl, SignalsWhileACouplingUsesTheAutomatAreRefused) {
  enable();
  obj()->PLCopenAxisState = 2050;
  p_.Signal[0] = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29238);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(p_.SetMask, 0);
}

// Follows the ownership of the slave through a whole run: taken when the start list is sent, kept
// while the halt runs, and given back when the slave stands still.
TEST_F(AutControl, StartTakesTheSlaveOverAndStopHaltsItWithTheDeceleration) {
  enable();
  p_.Start = 1;
  call();
  BenchAction l = last_list();
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(l.format, 255);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(77));
  // The command is a 16-bit value with the low byte first: 4 | (1 << 8) = 260.
  EXPECT_EQ(l.entries[0].value[0] | (l.entries[0].value[1] << 8), 260);
  // The state and the owner are set before the drive has answered the list. The owner is the block
  // number together with the command counter, so a later command with the same block number can
  // still be told apart.
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  EXPECT_EQ(obj()->owner_fb, 3);
  EXPECT_EQ(p_.CommandCounter, obj()->owner_counter);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  status(3, 1, 2);
  BlockBench::drive_moving(p_.Slave);

  // Start has to fall in the same call in which Stop rises, otherwise the pair would be refused as
  // conflicting commands.
  p_.Start = 0;
  p_.Stop = 1;
  call();
  l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, par(25));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[0]), 100.0f * kFactor);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  // The answered list does not end the stop. State 2051 and the ownership remain until the drive
  // reports that it is at its target; only then does the axis go to 512 with owner_fb 0.
  EXPECT_EQ(p_.Step, 213);  // until the slave stands still
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
  EXPECT_EQ(obj()->owner_fb, 0);
  EXPECT_EQ(p_.Step, 200);
  EXPECT_EQ(p_.Error, 0);
}

// One refused command: the axis state and the origin of the automat data it meets, the three
// command inputs and the error expected. CamAutDataFB holds the number of the block that last
// wrote the data; programming leaves 3 there and MC_ZK_ResetAutPar leaves 136.
struct CommandCase {
  const char* name;
  uint16_t axis_state;
  uint16_t aut_data_fb;
  bool virtual_axis;
  uint8_t start, stop, restart;
  uint16_t error;
};

class AutControlCommands : public AutControl, public ::testing::WithParamInterface<CommandCase> {};

// Enabling runs in state 512 for every case, and the state and data origin of the case are put in
// afterwards. The error therefore comes from the command, not from the enabling.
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
  // Only the command entry, role 77, is ruled out, which is a looser demand than an empty record.
  for (const BenchAction& l : lists()) {
    for (const ParListEntry& e : l.entries) EXPECT_NE(e.par_id, par(77));
  }
  // A refusal must not keep either lock, or the axis would stay blocked for the next command.
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
}

// The first two cases conflict in their inputs and the next two in the origin of the data; the
// others do not fit the axis or its state. Each name becomes part of the test name, so it has to
// be unique and made of letters, digits or underscores.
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

// Dropping Enable does not simply switch the block off while its automat runs. Valid falls at
// once, but Busy stays 1 and the block must still be called until the halt list is answered and
// the slave stands still. Only then does it return to step 0.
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
  // The halt at disabling goes out with format 254, whereas the start command uses 255.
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

// The axis state and the ownership are taken when the start is sent, so a start that then fails
// must still be followed by a halt. The error waits in PendingError meanwhile and appears in
// ErrorID once the axis is back in 512.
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

// A stop must not fail because of its deceleration. NaN, infinity and a negative value each still
// lead to a halt list, with a finite and usable number in it.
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
    // Stop is lowered for one call, so that the next round raises it as a new command.
    p_.Stop = 0;
    call();
    // The finished halt has left the axis in 512, where Stop would be refused as not started.
    // Writing 2051 back lets the next value meet a running automat without another start.
    obj()->PLCopenAxisState = 2051;
  }
}

// A configuration on the slave's own drive: the virtual axis is the
// master; state 1 a cam entered through a compensation gear with limits,
// state 2 skipped, state 3 a second cam.
class AutControlProgram : public AutControl {
 protected:
  // Positions are scaled by 10 and rounded in these lists: the raised interval 1.0 becomes 10, 1.5
  // becomes 15 and -2.56 becomes -26. StartPosition would give 25, so the 40 found later proves
  // that StartPositionDrive was used.
  AutControlProgram() {
    cfg_.Master = b_.virt();
    cfg_.StartPosition = 2.5f;
    cfg_.StartInterval = 0.2f;  // raised to 1.0
    cfg_.MaxMasterVelocity = 0.0f;  // raised to 1.0
    cfg_.StartState = 1;
    cfg_.StartMode = 0x81;  // bit 7: StartPositionDrive
    cfg_.StartPositionDrive = 40;
    cfg_.State[0].Event[0] = {10, 0, {}, 0, 1, {}};
    mc::CamAutConfigState& s1 = cfg_.State[1];
    s1.CamDataIndex = 5;
    s1.MasterFactor = 1;
    s1.SlaveFactor = 1;
    s1.CompMode = 30;
    s1.MasterCompDistance = 1.5f;
    s1.RepeatCount = 3;
    s1.CompLimitsUsed = 1;
    s1.MaxSlaveCompDistance = -2.56f;  // away from zero: -26
    s1.MaxSlaveCompVelocity = 7.0f;
    s1.MaxSlaveCompAccel1 = s1.MaxSlaveCompAccel2 = 1.0f;
    s1.Event[0] = {12, 0, {}, 1, 3, {}};
    // The index is set on purpose: without Skip this state would look like a used one, so its
    // missing list can only be due to Skip.
    cfg_.State[2].CamDataIndex = 6;
    cfg_.State[2].Skip = 2;
    cfg_.State[3].CamDataIndex = 7;
    cfg_.State[3].MasterFactor = 1;
    // The block gets the address, so changes that a test makes to cfg_ before raising InitData are
    // the ones it works with.
    p_.DataAddress = &cfg_;
  }
  // Raises InitData and answers each list with `outcome` until the block is
  // done, in error or `calls` have passed; the lists sent.
  std::vector<BenchAction> program(ListOutcome outcome = ListOutcome::kDone, int calls = 40) {
    // The record is emptied first, so the result holds the lists of this programming only.
    // InitData stays 1 on return, and a caller that wants InitDone to fall has to clear it and
    // call again.
    b_.clear_actions();
    p_.InitData = 1;
    size_t answered = 0;
    for (int i = 0; i < calls && p_.InitDone == 0 && p_.Error == 0; ++i) {
      call();
      // The record grows by one when a list is sent. Comparing its size with the last one answers
      // each list once, and calls that only wait are left alone.
      if (lists().size() != answered) {
        answered = lists().size();
        b_.complete_list(p_.Slave, outcome);
      }
    }
    return lists();
  }
  // The entries of a list with this ParID.
  static std::vector<ParListEntry> with(const BenchAction& l, uint16_t par_id) {
    // Keeps the order of the entries and is empty when the role was not sent. The tests read the
    // result with at(0), which throws for a missing entry and so fails the test instead of reading
    // beyond the end.
    std::vector<ParListEntry> v;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == par_id) v.push_back(e);
    }
    return v;
  }
  static uint16_t u16(const ParListEntry& e) { return e.value[0] | (e.value[1] << 8); }

  // Starts as all zero, so states 4 and above have no cam data index and get no list of their own.
  mc::CamAutConfig cfg_{};
};

// Four lists are expected from the configuration: the global part, state 0 for its event although
// it has no cam, and states 1 and 3. State 2 has a cam index but is skipped, and the states after
// 3 are empty.
TEST_F(AutControlProgram, InitDataProgramsTheGlobalPartThenOneUsedStatePerList) {
  enable();
  const std::vector<BenchAction> l = program();
  ASSERT_EQ(p_.InitDone, 1) << p_.ErrorID;
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.Valid, 1);
  ASSERT_EQ(l.size(), 4u);  // global, states 0, 1 and 3
  for (const BenchAction& a : l) {
    EXPECT_EQ(a.format, 255);
    EXPECT_EQ(a.flags, 0x8000);
    EXPECT_EQ(a.fb, 3);
  }
  // The global part, every value forced: the master's position on the
  // same drive, the start position in drive units, the floors.
  const BenchAction& g = l[0];
  EXPECT_EQ(g.entries.size(), 23u);
  EXPECT_EQ(g.entries[0].par_id, par(43));
  // With a master axis given, the ParID is looked up in that axis's own table, and the master
  // record keeps the axis with ParID 0.
  EXPECT_EQ(u16(g.entries[0]), BlockBench::obj(b_.virt())->par_id_table[0]);
  EXPECT_EQ(fixtures::entry_i32(with(g, par(47)).at(0)), 40);
  EXPECT_EQ(fixtures::entry_i32(with(g, par(49)).at(0)), 10);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(with(g, par(54)).at(0)), 1.0f * kFactor);
  EXPECT_EQ(with(g, par(51)).size(), 4u);
  EXPECT_EQ(with(g, par(48)).at(0).value[0], 1);
  EXPECT_EQ(with(g, par(52)).at(0).value[0], 1);
  EXPECT_EQ(obj()->CamAutDataFB, 3);
  EXPECT_EQ(obj()->cam_master.MasterAxis, b_.virt());
  EXPECT_EQ(obj()->cam_master.MasterParID, 0);

  // State 0: its events only.
  EXPECT_EQ(l[1].entries[0].par_id, par(63));
  EXPECT_EQ(l[1].entries[0].value[0], 0);
  EXPECT_TRUE(with(l[1], par(69)).empty());
  EXPECT_EQ(with(l[1], par(64)).size(), 5u);
  EXPECT_EQ(with(l[1], par(68)).size(), 1u);
  // State 1 with its compensation distances and limits; no initial
  // repeat count when it is 0.
  const BenchAction& s1 = l[2];
  EXPECT_EQ(s1.entries[0].value[0], 1);
  EXPECT_EQ(u16(with(s1, par(69)).at(0)), 5);
  EXPECT_EQ(with(s1, par(74)).at(0).value[0], 30);
  EXPECT_EQ(fixtures::entry_i32(with(s1, par(72)).at(0)), 15);
  EXPECT_EQ(fixtures::entry_i32(with(s1, par(73)).at(0)), 0);
  // -2.56 * 10 = -25.6, which becomes -26. Cutting off the fraction would give -25.
  EXPECT_EQ(fixtures::entry_i32(with(s1, par(90)).at(0)), -26);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(with(s1, par(87)).at(0)), 7.0f * kFactor);
  EXPECT_EQ(with(s1, par(83)).size(), 1u);
  EXPECT_TRUE(with(s1, par(91)).empty());
  EXPECT_EQ(u16(with(s1, par(92)).at(0)), 3);
  EXPECT_EQ(with(s1, par(68)).at(0).value[0], 3);
  // State 2 is skipped, state 3 follows.
  EXPECT_EQ(l[3].entries[0].value[0], 3);
  EXPECT_EQ(u16(with(l[3], par(69)).at(0)), 7);
  EXPECT_EQ(obj()->par_list_lock, 0);

  // The programmed automat starts; InitData FALSE clears InitDone.
  p_.InitData = 0;
  call();
  EXPECT_EQ(p_.InitDone, 0);
  p_.Start = 1;
  call();
  ASSERT_EQ(p_.Step, 202) << p_.ErrorID;
  EXPECT_EQ(u16(last_list().entries.back()), 260);
}

// While the automat runs the same four lists are sent, but without the entries of roles 46, 48,
// 64, 65 and 74. Cam data such as the index 5 of state 1 is still updated, and the axis stays in
// 2051.
TEST_F(AutControlProgram, UnderARunningAutomatTheStartModeStateModeAndEventsStay) {
  enable();
  start();
  p_.Start = 0;
  const std::vector<BenchAction> l = program();
  ASSERT_EQ(p_.InitDone, 1) << p_.ErrorID;
  ASSERT_EQ(l.size(), 4u);
  EXPECT_TRUE(with(l[0], par(48)).empty());
  for (const BenchAction& a : l) {
    for (const uint8_t role : {46, 74, 64, 65}) EXPECT_TRUE(with(a, par(role)).empty()) << int{role};
  }
  EXPECT_EQ(u16(with(l[2], par(69)).at(0)), 5);
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
}

// Under a master ParID and without a master axis the slave's own drive
// provides the master: its quantities are sent unconverted and the master
// record keeps the ParID and the maximum speed.
TEST_F(AutControlProgram, AMasterParIDWithoutAMasterAxisUsesTheSlave) {
  // Without bit 7 in StartMode, StartPosition counts. Unconverted, 2.5 is rounded to 3 and the
  // distance 1.5 to 2, where the factor 10 would give 25 and 15.
  cfg_.Master = nullptr;
  cfg_.MasterParID = 1234;
  cfg_.StartMode = 1;
  cfg_.MaxMasterVelocity = 50.0f;
  enable();
  const std::vector<BenchAction> l = program();
  ASSERT_EQ(p_.InitDone, 1) << p_.ErrorID;
  EXPECT_EQ(u16(l[0].entries[0]), 1234);
  EXPECT_EQ(fixtures::entry_i32(with(l[0], par(47)).at(0)), 3);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(with(l[0], par(54)).at(0)), 50.0f);
  EXPECT_EQ(fixtures::entry_i32(with(l[2], par(72)).at(0)), 2);  // 1.5 unconverted
  EXPECT_EQ(obj()->cam_master.MasterAxis, p_.Slave);
  EXPECT_EQ(obj()->cam_master.MasterParID, 1234);
  EXPECT_FLOAT_EQ(obj()->cam_master.MasterVmax, 50.0f);
}

// A master on another drive: the master channel brings its position to the
// slave's drive (here on the second receive channel, the first receives
// another value), and the block keeps checking that its send channel is
// still there.
TEST_F(AutControlProgram, AMasterOnAnotherDriveIsReadOnItsReceiveChannelWhileItIsSent) {
  fixtures::SecondChannel other{b_};
  other.send_data_up();
  // Occupies the first receive channel with a foreign value, so the block has to take the second
  // one, whose position ParID is the 543 expected below.
  obj()->mc_mod->master_receive[0] = {1111, {}, b_.virt(), 0, 0, 0, 1, 0, 1, 0};
  cfg_.Master = other.real();
  enable();
  p_.InitData = 1;
  size_t answered = 0;
  for (int i = 0; i < 40 && p_.InitDone == 0 && p_.Error == 0; ++i) {
    call();
    // program() answers parameter lists only. The coupling requests of both drives have to be
    // confirmed as well, or the programming would not get past the master channel, hence the
    // separate loop.
    for (mc::McObj* o : {BlockBench::obj(other.real()), obj()}) mc::nw_coupling_request(o)->done = 1;
    if (lists().size() != answered) {
      answered = lists().size();
      b_.complete_list(p_.Slave, ListOutcome::kDone);
    }
  }
  ASSERT_EQ(p_.InitDone, 1) << p_.ErrorID;
  ASSERT_FALSE(lists().empty());
  EXPECT_EQ(u16(lists()[0].entries[0]), 543);
  EXPECT_EQ(obj()->cam_master.MasterAxis, other.real());
  EXPECT_EQ(b_.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).size(), 1u);

  // The supervision goes on after InitDone: a channel that is no longer active is found at the
  // next call.
  other.mod()->master_send[p_.SendChannel].active = 0;
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, 29315);
}

// The setup spoils one thing in an otherwise valid configuration, or changes the state of the
// slave. It is a plain function pointer, so only lambdas without captures fit.
struct InitErrorCase {
  const char* name;
  void (*setup)(mc::CamAutConfig& c, mc::McObj* slave);
  uint16_t error;
};

class AutControlInitErrors : public AutControlProgram,
                             public ::testing::WithParamInterface<InitErrorCase> {};

// The whole configuration is checked before the first list. An error in state 3, whose list would
// be the fourth, must therefore leave the drive untouched and not half programmed. Setup runs
// after enable(), so the error belongs to InitData.
TEST_P(AutControlInitErrors, AreReportedBeforeAnyList) {
  enable();
  GetParam().setup(cfg_, obj());
  program();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, GetParam().error);
  EXPECT_EQ(p_.InitDone, 0);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The zero acceleration is tried in state 1 because CompLimitsUsed is set there; state 3 leaves
// its accelerations at 0 and is still accepted. The NaN interval matters because a comparison with
// NaN is false, so a lower limit alone would not catch it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutControlInitErrors,
    ::testing::Values(
        InitErrorCase{"ReservedNotZero", [](mc::CamAutConfig& c, mc::McObj*) { c.Reserved = 1e-3f; },
                      29217},
        InitErrorCase{"NaNStartPosition",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.StartPosition = kNaN; }, 29217},
        InitErrorCase{"InfiniteCompensationLimit",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[1].MaxSlaveCompAccel1 = kInf; },
                      29217},
        InitErrorCase{"NaNIntervalNotRaised",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.StartInterval = -kNaN; }, 29217},
        InitErrorCase{"StartStateBeyond14",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.StartState = 15; }, 29217},
        InitErrorCase{"NextStateBeyond14",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[1].Event[0].NextState = 20; },
                      29217},
        InitErrorCase{"EventAttribute3",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[1].Event[0].Attribute = 3; },
                      29217},
        // A state value the drive refuses, in the last state programmed.
        InitErrorCase{"CamDataIndex15",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[3].CamDataIndex = 15; },
                      29217},
        InitErrorCase{"MasterFactor0",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[3].MasterFactor = 0; }, 29217},
        InitErrorCase{"CompMode2",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[3].CompMode = 2; }, 29217},
        InitErrorCase{"CompensationAcceleration0",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[1].MaxSlaveCompAccel2 = 0.0f; },
                      29217},
        InitErrorCase{"EventType14",
                      [](mc::CamAutConfig& c, mc::McObj*) { c.State[3].Event[2].Type = 14; },
                      29217},
        InitErrorCase{"NoMasterAxis", [](mc::CamAutConfig& c, mc::McObj*) { c.Master = nullptr; },
                      29200},
        InitErrorCase{"SlaveInACoupling",
                      [](mc::CamAutConfig&, mc::McObj* o) { o->PLCopenAxisState = 2050; }, 29207}),
    [](const auto& c) { return std::string(c.param.name); });

// The first list that fails ends the programming, so one list is all that is sent. An error from
// the drive gives 29217 here, not the 29226 of the reset list at enabling.
TEST_F(AutControlProgram, AProgrammingListThatFailsEndsTheProgramming) {
  const struct {
    ListOutcome outcome;
    uint16_t error;
  } cases[] = {{ListOutcome::kError, 29217}, {ListOutcome::kRefused, 29268}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    enable();
    const std::vector<BenchAction> l = program(c.outcome);
    EXPECT_EQ(l.size(), 1u);
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(p_.InitDone, 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    // Both inputs must fall before the next round, which enables the same instance again and needs
    // a new edge of InitData.
    p_.InitData = 0;
    p_.Enable = 0;
    call();
    call();
    EXPECT_EQ(p_.Step, 0);
  }
}

// The order within the single list matters: the entries that change the mode come before the start
// command, which is last. Value 259 is 3 | (1 << 8), low byte first.
TEST_F(AutControl, AStartInTorqueControlLeavesItFirst) {
  enable();
  obj()->PLCopenAxisState = 1795;
  p_.Start = 1;
  call();
  ASSERT_EQ(p_.Step, 202) << p_.ErrorID;
  const BenchAction l = last_list();
  EXPECT_EQ(l.flags, 0x4000);
  std::vector<uint16_t> ids;
  for (const ParListEntry& e : l.entries) ids.push_back(e.par_id);
  const std::vector<uint16_t> expected{1180, 1181, 1380, 1180, 1181, par(77)};
  EXPECT_EQ(ids, expected);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[0]), 100.0f * kFactor);
  EXPECT_EQ(l.entries[2].value[0] | (l.entries[2].value[1] << 8), 259);
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
}

// The missing address is found in the call that raises InitData, and the error also takes Valid
// away from a block that was enabled.
TEST_F(AutControl, InitDataWithoutAnAddressIsRefused) {
  enable();
  p_.DataAddress = nullptr;
  p_.InitData = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29257);
  EXPECT_EQ(p_.Valid, 0);
}

}  // namespace
