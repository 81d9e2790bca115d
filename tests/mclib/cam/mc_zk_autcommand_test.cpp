// MC_ZK_AutCommand on the block bench: the packing status block and the
// outputs made of its word, the command lists with their conflicts and
// state checks, edges held through the enabling, the start from torque
// control, the halts of Stop, EndAutomat and disabling, and the take-over
// by another block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aut_block_bench.h"
#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_vkl.h"
#include "mc_zk_autcommand.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

constexpr uint32_t kFactor = fixtures::kAutFactor;
// The deceleration in drive units that the halt lists and parameter 1181 have to carry.
constexpr float kScaledDec = 100.0f * kFactor;

// The low byte comes first: the bytes 4 and 1 give 4 + 256 = 260.
uint16_t u16(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }

class AutCommand : public fixtures::AutBlockBench<MC_ZK_AutCommand_typ, MC_ZK_AutCommand> {
 protected:
  AutCommand() {
    // The virtual axis, a slave of some cases, is powered too.
    MOVIQAXIS_typ* v = b_.virt();
    v->ctrl_on = 1;
    v->homed = 1;
    BlockBench::obj(v)->enabled = 1;
    BlockBench::obj(v)->PLCopenAxisState = 512;
  }
  // Searches all lists still recorded, not only the last one, so the result depends on when the
  // actions were last cleared.
  bool sent(uint16_t par_id) {
    for (const BenchAction& l : lists()) {
      for (const ParListEntry& e : l.entries) {
        if (e.par_id == par_id) return true;
      }
    }
    return false;
  }
  // Enables the block: the bit block's list waits in step 2.
  void enable() { enable_until_valid(2); }
  // The drive's packed status word and actual cam data index.
  void status(uint8_t automat, uint8_t state, uint8_t cam_type, uint16_t cam_data = 0) {
    const uint32_t w = automat | uint32_t{state} << 8 | uint32_t{cam_type} << 16;
    std::memcpy(&obj()->mc_mod->read_image[p_.StatusOffset], &w, sizeof w);
    std::memcpy(&obj()->mc_mod->read_image[p_.CamDataOffset], &cam_data, sizeof cam_data);
  }
  // Starts the automat: the command list accepted and done, the slave moving.
  void start() {
    p_.Start = 1;
    call();
    ASSERT_EQ(p_.Step, 12) << p_.ErrorID;
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    ASSERT_EQ(obj()->PLCopenAxisState, 2051);
    status(3, 1, 0);
    BlockBench::drive_moving(p_.Slave);
    p_.Start = 0;
    call();
    b_.clear_actions();
  }
  // The halt list last sent: role 25 with the scaled deceleration first.
  void expect_halt(const BenchAction& l) {
    ASSERT_FALSE(l.entries.empty());
    EXPECT_EQ(l.entries[0].par_id, par(25));
    EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[0]), kScaledDec);
    EXPECT_EQ(l.format, 254);
    EXPECT_EQ(l.flags, 0x4000);
  }
};

TEST_F(AutCommand, EnablingCreatesThePackingBitBlockAndReadsItsWord) {
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.Step, 2);
  const BenchAction l = last_list();
  EXPECT_EQ(l.fb, 99);
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags, 0x8000);
  // The slot is known only once the block has been called, so the expected parameter numbers are
  // computed from it.
  const auto s = static_cast<uint8_t>(p_.BitSlot);
  auto bit = [&](uint8_t p) { return mc::VklParID(mc::mcVKL_BIT, s, p); };
  const std::vector<uint16_t> ids{777,     bit(17), bit(18), bit(19), bit(1), bit(9),
                                  bit(2),  bit(10), bit(3),  bit(11), bit(0)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(u16(l.entries[0]), bit(0));
  EXPECT_EQ(u16(l.entries[1]), par(78));
  EXPECT_EQ(u16(l.entries[2]), par(79));
  EXPECT_EQ(u16(l.entries[3]), par(80));
  // Pairs of mask and shift, one for each of the three sources: each gives its low byte, moved by
  // 0, 8 or 16 bits. This is the layout that status() imitates.
  const int32_t masks_shifts[] = {255, 0, 255, 8, 255, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fixtures::entry_i32(l.entries[4 + i]), masks_shifts[i]);
  EXPECT_EQ(u16(l.entries[10]), 4);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Valid, 0);
  enable();
  // Busy stays set after Valid has come; it belongs to the enabled block and not just to the
  // creation of the bit block.
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Error, 0);
}

TEST_F(AutCommand, ACreateListThatFailsIsAnInvalidInput) {
  p_.Enable = 1;
  call();
  b_.complete_list(p_.Slave, ListOutcome::kError);
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  // The failed list must also give its lock back, or no later list could be sent to this axis.
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(b_.traces().back().event, 65470);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.Step, 0);
}

TEST_F(AutCommand, TheStatusWordBecomesTheStatusOutputs) {
  enable();
  struct Case {
    uint8_t automat, state, cam_type;
    uint16_t aut_data_fb;
    bool running, standby, in_cam, in_comp;
    uint8_t state_out;
    uint16_t cam_data_out;
  } const cases[] = {
      {3, 4, 0, 0, true, false, true, false, 4, 7},   // driving, in a cam
      {3, 5, 1, 3, true, false, false, true, 5, 7},   // driving, in a compensation
      {1, 2, 0, 8, false, true, true, false, 2, 7},   // active, another movement has the slave
      {1, 2, 1, 76, false, true, false, true, 2, 7},
      {0, 9, 1, 0, false, false, false, false, 0, 0},  // not active: all cleared
      {3, 6, 0, 23, false, false, false, false, 0, 0},  // a coupling's data: not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.automat} * 100 + c.cam_type);
    // Each case starts from a call with an empty status and no cam data, so an output left over
    // from the case before cannot pass as a result.
    status(0, 0, 0);
    obj()->CamAutDataFB = 0;
    call();
    obj()->CamAutDataFB = c.aut_data_fb;
    status(c.automat, c.state, c.cam_type, 7);
    call();
    EXPECT_EQ(p_.Running, c.running ? 1 : 0);
    EXPECT_EQ(p_.StandBy, c.standby ? 1 : 0);
    EXPECT_EQ(p_.InCam, c.in_cam ? 1 : 0);
    EXPECT_EQ(p_.InCompensation, c.in_comp ? 1 : 0);
    EXPECT_EQ(p_.ActualStateIndex, c.state_out);
    EXPECT_EQ(p_.ActualCamDataIndex, c.cam_data_out);
  }
  // Another status value leaves Running and StandBy as they were.
  obj()->CamAutDataFB = 0;
  // Automat value 3 sets Running; the following 2 is neither 3, 1 nor 0 and must not clear it.
  status(3, 1, 0);
  call();
  status(2, 1, 0);
  call();
  EXPECT_EQ(p_.Running, 1);
  EXPECT_TRUE(lists().empty());
}

struct RefusedCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must differ from
  // the other names.
  const char* name;
  uint16_t axis_state;
  uint16_t aut_data_fb;
  // Inputs of the block, raised together in one call; lock is SetParLock, and lock_value the
  // ParLock that goes with it.
  uint8_t start, stop, restart, end, set1, reset1, lock;
  uint8_t lock_value;
  uint16_t error;
};

class AutCommandRefused : public AutCommand, public ::testing::WithParamInterface<RefusedCase> {};

// Outside automat motion a refused command sends nothing at all.
TEST_P(AutCommandRefused, SendNothing) {
  const RefusedCase& c = GetParam();
  enable();
  // Set only after the enabling, so that the refusal comes from the command itself and not from an
  // axis that could not be enabled.
  obj()->PLCopenAxisState = c.axis_state;
  obj()->CamAutDataFB = c.aut_data_fb;
  p_.Start = c.start;
  p_.Stop = c.stop;
  p_.Restart = c.restart;
  p_.EndAutomat = c.end;
  p_.SetSignal1 = c.set1;
  p_.ResetSignal1 = c.reset1;
  p_.SetParLock = c.lock;
  p_.ParLock = c.lock_value;
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, c.error);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_TRUE(lists().empty());
  // The refusal must leave both locks free, or the axis would stay blocked for other commands.
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
  EXPECT_EQ(b_.traces().back().event, 65470);
  EXPECT_EQ(b_.traces().back().fb, 99);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.Step, 0);
}

// The errors fall into four groups: 29256 for inputs that contradict each other, 29238 for the
// wrong axis state, 29272 for unsuitable cam data and 29217 for a bad lock value. Where two apply,
// the order counts: Start with Stop in state 512 reports the conflict, but Stop with EndAutomat
// there reports the state. In the last case a valid signal is held back because the lock value
// beside it is bad.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutCommandRefused,
    ::testing::Values(
        RefusedCase{"StartWithStop", 512, 0, 1, 1, 0, 0, 0, 0, 0, 0, 29256},
        RefusedCase{"StartWithEnd", 512, 0, 1, 0, 0, 1, 0, 0, 0, 0, 29256},
        RefusedCase{"StartWithRestart", 512, 0, 1, 0, 1, 0, 0, 0, 0, 0, 29256},
        RefusedCase{"RestartWithEnd", 512, 0, 0, 0, 1, 1, 0, 0, 0, 0, 29256},
        RefusedCase{"RestartWithStop", 512, 0, 0, 1, 1, 0, 0, 0, 0, 0, 29256},
        RefusedCase{"SetAndResetOfOneSignal", 512, 0, 0, 0, 0, 0, 1, 1, 0, 0, 29256},
        RefusedCase{"StartWhenDisabled", 256, 0, 1, 0, 0, 0, 0, 0, 0, 0, 29238},
        RefusedCase{"StartInErrorstop", 1024, 0, 1, 0, 0, 0, 0, 0, 0, 0, 29238},
        RefusedCase{"RestartWhileMoving", 1536, 0, 0, 0, 1, 0, 0, 0, 0, 0, 29238},
        RefusedCase{"SignalUnderACamCoupling", 2050, 0, 0, 0, 0, 0, 1, 0, 0, 0, 29238},
        RefusedCase{"StopOutsideAutomatMotion", 512, 0, 0, 1, 0, 0, 0, 0, 0, 0, 29238},
        RefusedCase{"StopWithEndOutsideAutomatMotion", 512, 0, 0, 1, 0, 1, 0, 0, 0, 0, 29238},
        RefusedCase{"EndUnderAGearCoupling", 2049, 0, 0, 0, 0, 1, 0, 0, 0, 0, 29238},
        RefusedCase{"StartOfACouplingsData", 512, 23, 1, 0, 0, 0, 0, 0, 0, 0, 29272},
        RefusedCase{"RestartAfterTheReset", 512, 136, 0, 0, 1, 0, 0, 0, 0, 0, 29272},
        RefusedCase{"LockAboveTwo", 512, 0, 0, 0, 0, 0, 0, 0, 1, 3, 29217},
        RefusedCase{"LockOf255WithASignal", 512, 0, 0, 0, 0, 0, 1, 0, 1, 255, 29217}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(AutCommand, BadDecelerationsAndAxesAreRefusedAtEnabling) {
  const struct {
    float deceleration;
    bool axis;
    uint16_t error;
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), true, 29217},
               {std::numeric_limits<float>::infinity(), true, 29217},
               {-std::numeric_limits<float>::infinity(), true, 29217},
               {3.0e38f, true, 29217},  // beyond a float once scaled
               {100.0f, false, 29200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deceleration);
    // The axis is set anew for each case, as the last one takes it away. The deceleration of that
    // case is valid, so 29200 can only come from the missing axis.
    p_.Slave = c.axis ? b_.real() : nullptr;
    p_.Deceleration = c.deceleration;
    p_.Enable = 1;
    call();
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_TRUE(b_.actions().empty());
    p_.Enable = 0;
    call();
    EXPECT_EQ(p_.Error, 0);
  }
}

TEST_F(AutCommand, SignalsAndTheLockGoInOneListAndTheLockIsConfirmed) {
  enable();
  // Signal n is bit n - 1 of its mask: setting 2 and 4 gives 2 + 8 = 10, resetting 1 gives 1. The
  // lock value goes ahead of both masks in the list.
  p_.SetSignal2 = p_.SetSignal4 = 1;
  p_.ResetSignal1 = 1;
  p_.ParLock = 1;
  p_.SetParLock = 1;
  call();
  BenchAction l = last_list();
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x8000);
  const std::vector<uint16_t> ids{par(76), par(61), par(62)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(l.entries[0].value[0], 1);
  EXPECT_EQ(l.entries[1].value[0], 10);
  EXPECT_EQ(l.entries[2].value[0], 1);
  // Sending the lock is not enough; ParLockDone waits until the list is reported as done.
  EXPECT_EQ(p_.ParLockDone, 0);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.ParLockDone, 1);
  EXPECT_EQ(p_.Step, 10);
  b_.clear_actions();
  call();  // inputs held: no new edge
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(p_.ParLockDone, 1);
  // Taking the input away clears the confirmation, within two calls, and sends nothing back to the
  // drive.
  p_.SetParLock = 0;
  call();
  call();
  EXPECT_EQ(p_.ParLockDone, 0);
  EXPECT_EQ(p_.Error, 0);
}

TEST_F(AutCommand, AnInputHeldThroughTheEnablingCountsOnceWhenValid) {
  // Two inputs rise before the block is valid. SetSignal3 is still set when it becomes valid and
  // gives one edge, bit 2 and so the value 4; ResetSignal2 has fallen by then and leaves no trace
  // in the list.
  p_.SetSignal3 = 1;
  p_.ResetSignal2 = 1;
  p_.Enable = 1;
  call();  // rises while not valid, is lost when it falls before
  p_.ResetSignal2 = 0;
  enable();
  EXPECT_EQ(p_.Step, 10);
  call();
  BenchAction l = last_list();
  const std::vector<uint16_t> ids{par(61)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(l.entries[0].value[0], 4);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  b_.clear_actions();
  call();
  call();
  EXPECT_TRUE(lists().empty());
}

TEST_F(AutCommand, StartTakesTheSlaveAndStopHaltsIt) {
  enable();
  p_.Start = 1;
  call();
  BenchAction l = last_list();
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  const std::vector<uint16_t> ids{par(77)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(u16(l.entries[0]), 260);
  // The new state is only pending while the list is under way; it becomes the axis state when the
  // list is done.
  EXPECT_EQ(obj()->pending_state, 2051);
  // The block remembers the counter of its own command. As long as the owner counter of the axis
  // equals it, the motion belongs to this block.
  EXPECT_EQ(p_.CommandCounter, obj()->cmd_counter);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  EXPECT_EQ(obj()->owner_counter, p_.CommandCounter);
  EXPECT_EQ(obj()->owner_fb, 99);
  status(3, 1, 0);
  BlockBench::drive_moving(p_.Slave);
  // The falling edge of Start has no effect on the motion; the automat runs on until it is
  // stopped, ended or taken over.
  p_.Start = 0;
  call();
  EXPECT_EQ(p_.Running, 1);
  b_.clear_actions();

  p_.Stop = 1;
  call();
  l = last_list();
  expect_halt(l);
  // Stop sends the deceleration alone, without the end command 261 that EndAutomat adds on a real
  // axis.
  EXPECT_EQ(l.entries.size(), 1u);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  call();
  // A halt list that is done means only that the drive has accepted it. The block stays in step 22
  // and the axis in 2051 until the standstill, as the slave is still moving.
  EXPECT_EQ(p_.Step, 22);  // until the slave stands still
  EXPECT_EQ(obj()->PLCopenAxisState, 2051);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
  // Ownership is given back with the standstill, while the block itself stays valid and can take
  // the next command.
  EXPECT_EQ(obj()->owner_fb, 0);
  call();
  EXPECT_EQ(p_.Step, 10);
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.Error, 0);
}

// Here the slave is moving, so a conflict must not simply end in an error as it does at
// standstill. The halt goes out first, and the error appears only once the slave has stopped.
TEST_F(AutCommand, ConflictsDuringAutomatMotionHaltFirstThenReport) {
  const struct {
    const char* name;
    uint8_t start, stop, restart, end;
    uint16_t error;
    bool end_command;
  } cases[] = {
      {"restart while running", 0, 0, 1, 0, 29238, false},
      {"stop with end", 0, 1, 0, 1, 29256, true},
      {"start with stop", 1, 1, 0, 0, 29256, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enable();
    start();
    p_.Start = c.start;
    p_.Stop = c.stop;
    p_.Restart = c.restart;
    p_.EndAutomat = c.end;
    call();
    const BenchAction l = last_list();
    expect_halt(l);
    ASSERT_EQ(l.entries.size(), c.end_command ? 2u : 1u);
    // Only the case with EndAutomat carries the end command, behind the deceleration in the same
    // list. The other two must not send parameter role 77 at all, neither as a start nor as a
    // restart.
    if (c.end_command) {
      EXPECT_EQ(u16(l.entries[1]), 261);
    } else {
      EXPECT_FALSE(sent(par(77)));
    }
    EXPECT_EQ(p_.Error, 0);  // held until the halt has ended
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    call();
    EXPECT_EQ(p_.Error, 0);
    BlockBench::drive_at_target(p_.Slave);
    call();
    call();
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(obj()->PLCopenAxisState, 512);
    // The inputs are cleared before the next round so that the block sees fresh edges after it is
    // enabled again.
    p_.Start = p_.Stop = p_.Restart = p_.EndAutomat = 0;
    p_.Enable = 0;
    call();
    EXPECT_EQ(p_.Step, 0);
    b_.clear_actions();
  }
}

TEST_F(AutCommand, EndAutomatOutsideAutomatMotion) {
  // A real axis sends the end command alone; the virtual axis nothing.
  enable();
  p_.EndAutomat = 1;
  call();
  const BenchAction l = last_list();
  const std::vector<uint16_t> ids{par(77)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_EQ(u16(l.entries[0]), 261);
  EXPECT_EQ(l.flags, 0x4000);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  // There is no motion to halt, so the block is ready again as soon as the list is done, without
  // waiting for a standstill.
  EXPECT_EQ(p_.Step, 10);
  EXPECT_EQ(p_.Error, 0);
  p_.EndAutomat = 0;
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Step, 0);

  p_.Slave = b_.virt();
  obj()->mc_mod->records_in_use = 2;
  enable();
  p_.EndAutomat = 1;
  call();
  call();
  // On the virtual axis the request is accepted without a list and without an error.
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.Error, 0);
}

TEST_F(AutCommand, EndAutomatOnTheVirtualAxisInAutomatMotionHalts) {
  p_.Slave = b_.virt();
  enable();
  start();
  p_.EndAutomat = 1;
  call();
  const BenchAction l = last_list();
  expect_halt(l);
  // The halt has the deceleration only: the end command is left out for the virtual axis even
  // during its automat motion.
  EXPECT_EQ(l.entries.size(), 1u);
  // expect_halt takes its number from par() as well. This line ties it to the number that the
  // virtual axis must use.
  EXPECT_EQ(par(25), 1027);
}

TEST_F(AutCommand, AStartFromTorqueControlLeavesItInOneList) {
  // A phase shift to reset, and a 1181 shadow that already holds the
  // deceleration: 1181 is left out before the switch-over, sent after it.
  uint8_t phase = 0;
  ASSERT_EQ(mc::VklAlloc(nullptr, p_.Slave, 59, mc::mcVKL_MPGEN, 1, &phase), 0);
  obj()->phase_owner = 1;
  enable();
  obj()->PLCopenAxisState = 1795;
  obj()->torque_dec_shadow[1] = kScaledDec;
  p_.Start = 1;
  call();
  ASSERT_EQ(p_.Step, 12) << p_.ErrorID;
  const BenchAction l = last_list();
  EXPECT_EQ(l.flags, 0x4000);
  // The order matters: the phase reset comes first, then 1180 with the block's deceleration, the
  // switch-over by 1380, the configured limit in 1180 again, 1181, and the start command last.
  // Parameter 1180 therefore appears twice with different values.
  const std::vector<uint16_t> ids{static_cast<uint16_t>(0x8C08 + phase), 1180, 1380, 1180, 1181,
                                  par(77)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[1]), kScaledDec);
  EXPECT_EQ(u16(l.entries[2]), 259);
  EXPECT_NE(fixtures::entry_f32(l.entries[3]), kScaledDec);  // the configured limit
  EXPECT_EQ(u16(l.entries[5]), 260);
  // Each deceleration's shadow takes its own value, nothing beside it.
  const mc::TorqueShadows others = obj()->torque_shadow;
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  // Of the two values sent for 1180 the shadow must keep the later one, the configured limit,
  // because that is what the drive holds in the end.
  EXPECT_EQ(obj()->torque_dec_shadow[0], fixtures::entry_f32(l.entries[3]));
  EXPECT_EQ(obj()->torque_dec_shadow[1], fixtures::entry_f32(l.entries[4]));
  EXPECT_EQ(std::memcmp(&others, &obj()->torque_shadow, sizeof others), 0);
}

TEST_F(AutCommand, AnotherBlockTakingTheAxisAbortsUntilDisabled) {
  enable();
  start();
  // The owner counter no longer equals the CommandCounter of this block, which is how it learns
  // that the axis has been taken.
  ++obj()->owner_counter;  // another block's command
  obj()->PLCopenAxisState = 1536;
  call();
  EXPECT_EQ(p_.CommandAborted, 1);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(b_.traces().back().event, 65471);
  // No halt is sent: the motion now belongs to the other block and must not be braked by this one.
  EXPECT_TRUE(lists().empty());
  call();
  EXPECT_EQ(p_.CommandAborted, 1);
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.CommandAborted, 0);
  EXPECT_EQ(p_.Step, 0);
  EXPECT_TRUE(lists().empty());
}

TEST_F(AutCommand, FailuresOfTheStartAndOfTheRunningMotion) {
  const struct {
    const char* name;
    bool started;           // the start was taken before the failure
    ListOutcome outcome;    // of the start list otherwise
    uint16_t state;         // the axis state then, 0 unchanged
    bool lost;              // the drive's network is lost
    uint16_t error;
    bool aborted;
  } cases[] = {
      {"start list refused", false, ListOutcome::kRefused, 0, false, 0, true},
      {"start list failed", false, ListOutcome::kError, 0, false, 29226, false},
      {"errorstop during its motion", true, ListOutcome::kDone, 1024, false, 29226, false},
      {"network lost during its motion", true, ListOutcome::kDone, 0, true, 29265, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enable();
    if (c.started) {
      start();
    } else {
      p_.Start = 1;
      call();
      b_.complete_list(p_.Slave, c.outcome);
    }
    if (c.state != 0) obj()->PLCopenAxisState = c.state;
    if (c.lost) p_.Slave->net_initialised = 0;
    call();
    call();
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(p_.Error, c.error != 0 ? 1 : 0);
    EXPECT_EQ(p_.CommandAborted, c.aborted ? 1 : 0);
    EXPECT_EQ(p_.Valid, 0);
    EXPECT_EQ(b_.traces().back().event, c.aborted ? 65471 : 65470);
    EXPECT_EQ(obj()->par_list_lock, 0);
    // The network is restored before the disabling, which has to bring the block back to step 0,
    // and for the case that follows.
    p_.Slave->net_initialised = 1;
    p_.Start = 0;
    p_.Enable = 0;
    call();
    call();
    EXPECT_EQ(p_.Step, 0);
    EXPECT_EQ(p_.Error + p_.CommandAborted + p_.Busy, 0);
    // The axis state and the drive are put back by hand, because an errorstop or a running motion
    // would otherwise reach into the next case.
    obj()->PLCopenAxisState = 512;
    BlockBench::drive_at_target(p_.Slave);
    b_.clear_actions();
  }
}

TEST_F(AutCommand, DisablingDuringItsAutomatMotionHaltsAndReturnsToStandstill) {
  enable();
  start();
  p_.Enable = 0;
  call();
  expect_halt(last_list());
  EXPECT_EQ(p_.Valid, 0);
  // The block has to be called on after Enable has fallen. Busy stays set until the halt has
  // ended, and a caller that stopped earlier would leave the axis in automat motion.
  EXPECT_EQ(p_.Busy, 1);
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  call();
  call();
  EXPECT_EQ(p_.Busy, 1);
  BlockBench::drive_at_target(p_.Slave);
  call();
  EXPECT_EQ(obj()->PLCopenAxisState, 512);
  call();
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.Step, 0);
}

TEST_F(AutCommand, DisablingUnderAnotherBlocksAutomatMotionSendsNoHalt) {
  enable();
  // The state alone looks like the motion of this block, but it has given no start command and so
  // does not own it. Disabling then ends in a single call.
  obj()->PLCopenAxisState = 2051;  // started by another block
  BlockBench::drive_moving(p_.Slave);
  p_.Enable = 0;
  call();
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(p_.Step, 0);
  EXPECT_EQ(p_.Busy, 0);
}

TEST_F(AutCommand, AChangedSlaveGoesThroughTheStopPath) {
  enable();
  start();
  // Swapping the axis during the motion halts the old one first. Error 29208 is reported only
  // after that axis has come to rest.
  p_.Slave = b_.virt();
  call();
  p_.Slave = b_.real();  // the halt is of the latched axis
  expect_halt(last_list());
  b_.complete_list(p_.Slave, ListOutcome::kDone);
  BlockBench::drive_at_target(p_.Slave);
  call();
  call();
  call();
  EXPECT_EQ(p_.ErrorID, 29208);
}

}  // namespace
