// MC_Phasing on the block bench: the slave is the bench's real axis, gear
// coupled with its cyclic telegram up; the master is the bench's virtual
// axis with 10 drive units per master unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_phasing.h"
#include "mc_shift_reset.h"
#include "mc_zk_shift.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

// Runs MC_Phasing call by call against a simulated slave and compares the parameter lists it
// sends, its outputs and the slave's phase_lock. A command passes from the first call with Execute
// set, which sends the list and leaves State at 2, through complete_list and a second call to
// State 3, and on to Done once a fresh status of 1 arrives. Nothing moves between calls, so each
// expected change needs its own MC_Phasing call after the bench or an input was altered.
// phase_lock is the state shared between block instances and with MC_ZK_Shift, so tests that start
// several commands on one bench let each give it back first.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class PhasingBlock : public ::testing::Test {
 protected:
  PhasingBlock() {
    // The block refuses a slave outside a coupling: state 512 in place of 2049 ends with error
    // 29207 in the bad-input test.
    slave()->PLCopenAxisState = 2049;
    // Shift, velocity and acceleration all scale by this factor, so a velocity of 100 goes out as
    // 1000.
    BlockBench::obj(b_.virt())->units_factor = 10;
    fixtures::plk_telegram_up(b_, entry_);
    // target_reached() adds this number to the block's ImageCounter to form an echo that counts as
    // new.
    mod()->records_in_use = 2;
    p_ = phasing();
  }
  mc::McObj* slave() { return BlockBench::obj(b_.real()); }
  mc::McMod* mod() { return slave()->mc_mod; }
  MC_Phasing_typ phasing() {
    MC_Phasing_typ p{};
    p.Master = b_.virt();
    p.Slave = b_.real();
    p.PhaseShift = -1.5f;
    p.Velocity = 100.0f;
    p.Acceleration = 1000.0f;
    p.Execute = 1;
    return p;
  }
  const fixtures::BenchAction& last_list() {
    // The list is kept in a member so that the returned reference outlives the call. It holds only
    // until the next last_list(), and at least one list must have been sent, since back() needs a
    // non-empty vector.
    lists_ = b_.actions(567, 2560);
    return lists_.back();
  }
  // The command sent and accepted: the block waits for the target.
  void to_wait(MC_Phasing_typ& p) {
    MC_Phasing(&p);
    // A failed ASSERT here leaves only this helper, not the calling test, which would go on with a
    // block in the wrong state; the error number in the message tells why.
    ASSERT_EQ(p.State, 2) << "error " << p.ErrorID;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    MC_Phasing(&p);
    ASSERT_EQ(p.State, 3) << "error " << p.ErrorID;
  }
  // The drive reports the target reached in an image newer than the list.
  void target_reached(const MC_Phasing_typ& p) {
    mod()->read_image[p.StatusOffset] = 1;
    // Status and counter are both needed: a status of 1 with an old counter leaves the block Busy.
    // The cast wraps like the 8-bit counter, so 255 with two records gives 1.
    mod()->last_counter_echoed = static_cast<uint8_t>(p.ImageCounter + mod()->records_in_use);
  }
  size_t error_traces() const {
    size_t n = 0;
    for (const fixtures::BenchTrace& t : b_.traces()) n += t.event == mc::McTraceFbError;
    return n;
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  std::vector<fixtures::BenchAction> lists_;
  MC_Phasing_typ p_{};
};

TEST_F(PhasingBlock, ExecuteSendsATimeBasedProfileToTheConvertedTargetAndEndsDone) {
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Busy);
  EXPECT_EQ(slave()->phase_lock, 1);
  const fixtures::BenchAction& l = last_list();
  EXPECT_EQ(l.format, 255);
  // The block picks the slot itself, so the expected ParIDs are built from its choice; comparing
  // whole vectors checks order and length as well.
  const uint16_t s = p_.ProfileSlot;
  const std::vector<uint16_t> ids = {
      777,  uint16_t(0x8C00 + s), 234, 235, 236, slave()->par_id_table[44],
      uint16_t(0x8C40 + s), uint16_t(0x8C48 + s), uint16_t(0x8C08 + s)};
  EXPECT_EQ(fixtures::par_ids(l), ids);
  // Only the low 16 bits are compared, so the upper half of the value read does not matter.
  EXPECT_EQ(fixtures::entry_i32(l.entries[0]) & 0xFFFF, 0x8C00 + s);
  EXPECT_EQ(fixtures::entry_i32(l.entries[1]) & 0xFFFF, 1);  // time-based
  EXPECT_EQ(fixtures::entry_i32(l.entries[4]) & 0xFFFF, 0x8C28 + s);
  EXPECT_EQ(fixtures::entry_i32(l.entries[5]) & 0xFFFF, 0x8C10 + s);
  EXPECT_EQ(fixtures::entry_f32(l.entries[6]), 1000.0f);   // 100 master units/s x 10
  EXPECT_EQ(fixtures::entry_f32(l.entries[7]), 10000.0f);
  EXPECT_EQ(fixtures::entry_i32(l.entries[8]), -15);       // -1.5 x 10, away from zero

  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_Phasing(&p_);
  ASSERT_EQ(p_.State, 3);
  EXPECT_TRUE(p_.StatusStale);
  // A status of 1 read before the list was accepted gives no Done.
  mod()->read_image[p_.StatusOffset] = 1;
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Busy);
  EXPECT_FALSE(p_.Done);
  target_reached(p_);
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Done);
  EXPECT_FALSE(p_.Busy);
  EXPECT_FALSE(p_.CommandAborted);
  // Done and the phase record stay until Execute falls.
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Done);
  EXPECT_EQ(slave()->phase_lock, 1);
  p_.Execute = 0;
  MC_Phasing(&p_);
  EXPECT_FALSE(p_.Done);
  EXPECT_EQ(p_.State, 0);
  EXPECT_EQ(slave()->phase_lock, 0);
  // At rest the block does nothing.
  const size_t actions = b_.actions().size();
  MC_Phasing(&p_);
  EXPECT_EQ(b_.actions().size(), actions);
}

TEST_F(PhasingBlock, ExecuteFallingDuringTheShiftStillShowsDoneOnce) {
  to_wait(p_);
  // The falling edge does not cancel a running shift. Done then lasts for exactly one call, and
  // the phase record is given back on the call after it.
  p_.Execute = 0;
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Busy);
  target_reached(p_);
  MC_Phasing(&p_);
  EXPECT_TRUE(p_.Done);
  EXPECT_EQ(slave()->phase_lock, 1);
  MC_Phasing(&p_);
  EXPECT_FALSE(p_.Done);
  EXPECT_EQ(slave()->phase_lock, 0);
}

TEST_F(PhasingBlock, ALaterCommandFindsTheProfileBlockAndItsReadSlot) {
  to_wait(p_);
  target_reached(p_);
  MC_Phasing(&p_);
  ASSERT_TRUE(p_.Done);
  const uint16_t slot = p_.ProfileSlot;
  const uint16_t offset = p_.StatusOffset;
  p_.Execute = 0;
  MC_Phasing(&p_);

  // A fresh instance carries nothing over from the first, so an equal slot and offset must come
  // from what is stored outside the block.
  MC_Phasing_typ again = phasing();
  again.PhaseShift = 2.0f;
  MC_Phasing(&again);
  ASSERT_EQ(again.State, 2) << again.ErrorID;
  EXPECT_EQ(again.ProfileSlot, slot);
  EXPECT_EQ(again.StatusOffset, offset);
  // 234, 235 and 236 went out with the first command to set up the read slot; the slot is still
  // there, so they must not be sent again.
  for (uint16_t id : fixtures::par_ids(last_list())) {
    EXPECT_TRUE(id != 234 && id != 235 && id != 236) << id;
  }
  EXPECT_EQ(fixtures::entry_i32(last_list().entries.back()), 20);
}

TEST_F(PhasingBlock, AListTheManagerDoesNotTakeIsSentAgainWithItsReadSlotConfiguredAgain) {
  // The refusal is served once. The block stays Busy in State 1, frees the list lock and tries
  // again by itself on the next call.
  b_.answer(567, 2560, 1);
  MC_Phasing(&p_);
  EXPECT_EQ(p_.State, 1);
  EXPECT_TRUE(p_.Busy);
  EXPECT_EQ(slave()->par_list_lock, 0);
  const uint8_t allocated = mod()->read_slots_allocated;
  MC_Phasing(&p_);
  ASSERT_EQ(p_.State, 2);
  EXPECT_EQ(mod()->read_slots_allocated, allocated + 1);  // the first slot was given back
  const std::vector<uint16_t> ids = fixtures::par_ids(last_list());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 236), 1);
}

TEST_F(PhasingBlock, ANewEdgeWhileWaitingStartsTheCommandAgain) {
  to_wait(p_);
  p_.Execute = 0;
  // This call lets the block see Execute low; without it, setting Execute again would be no new
  // edge.
  MC_Phasing(&p_);
  p_.Execute = 1;
  p_.PhaseShift = 3.0f;
  const size_t lists = b_.actions(567, 2560).size();
  MC_Phasing(&p_);
  EXPECT_EQ(p_.State, 2);
  EXPECT_EQ(b_.actions(567, 2560).size(), lists + 1);
  EXPECT_EQ(fixtures::entry_i32(last_list().entries.back()), 30);
  EXPECT_EQ(slave()->phase_lock, 1);
}

TEST_F(PhasingBlock, BadInputsAndAnUncoupledSlaveAreRefusedAndGiveTheRecordBack) {
  struct Case {
    const char* what;
    float shift, velocity, acceleration;
    uint16_t axis_state;
    uint16_t error;
  };
  const Case cases[] = {
      {"standstill", -1.5f, 100.0f, 1000.0f, 512, 29207},
      {"NaN shift", kNaN, 100.0f, 1000.0f, 2049, 29217},
      {"infinite shift", kInf, 100.0f, 1000.0f, 2049, 29217},
      {"shift beyond 32 bits", 3.0e8f, 100.0f, 1000.0f, 2049, 29217},
      {"NaN velocity", 1.0f, kNaN, 1000.0f, 2049, 29217},
      {"zero velocity", 1.0f, 0.0f, 1000.0f, 2049, 29217},
      {"negative velocity", 1.0f, -5.0f, 1000.0f, 2049, 29217},
      {"infinite acceleration", 1.0f, 100.0f, -kInf, 2049, 29217},
      {"zero acceleration", 1.0f, 100.0f, 0.0f, 2049, 29217},
  };
  // All cases share one bench, so each must end with the record free and the error cleared. Out of
  // range means after scaling: 3.0e8 x 10 is 3.0e9, above the 32-bit limit of 2147483647.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slave()->PLCopenAxisState = c.axis_state;
    MC_Phasing_typ p = phasing();
    p.PhaseShift = c.shift;
    p.Velocity = c.velocity;
    p.Acceleration = c.acceleration;
    const size_t traces = error_traces();
    const size_t lists = b_.actions(567, 2560).size();
    MC_Phasing(&p);
    EXPECT_TRUE(p.Error);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_FALSE(p.Busy);
    // One error gives one trace, on the call that finds it; the later call in the error state adds
    // none.
    EXPECT_EQ(error_traces(), traces + 1);
    EXPECT_EQ(b_.actions(567, 2560).size(), lists);
    MC_Phasing(&p);  // the error state gives the record back
    EXPECT_EQ(slave()->phase_lock, 0);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(error_traces(), traces + 1);
    p.Execute = 0;
    MC_Phasing(&p);
    EXPECT_FALSE(p.Error);
    EXPECT_EQ(p.ErrorID, 0);
  }
}

TEST_F(PhasingBlock, ErrorsAfterTheListWentOut) {
  {
    SCOPED_TRACE("the drive refuses an entry");
    MC_Phasing_typ p = phasing();
    MC_Phasing(&p);
    b_.complete_list(b_.real(), ListOutcome::kError);
    MC_Phasing(&p);
    EXPECT_EQ(p.ErrorID, 29217);
    MC_Phasing(&p);
    EXPECT_EQ(slave()->phase_lock, 0);
    EXPECT_EQ(slave()->par_list_lock, 0);
    p.Execute = 0;
    MC_Phasing(&p);
  }
  {
    SCOPED_TRACE("the slave input changed while waiting");
    MC_Phasing_typ p = phasing();
    to_wait(p);
    // The release below still reaches the real axis, so the block gives back the record of the
    // slave it started with, not of the one now at its input.
    p.Slave = b_.virt();
    MC_Phasing(&p);
    EXPECT_EQ(p.ErrorID, 29208);
    MC_Phasing(&p);
    EXPECT_EQ(slave()->phase_lock, 0);
    p.Execute = 0;
    MC_Phasing(&p);
  }
  {
    SCOPED_TRACE("the network lost");
    MC_Phasing_typ p = phasing();
    to_wait(p);
    // This case comes last because the network stays down afterwards.
    b_.real()->net_initialised = 0;
    MC_Phasing(&p);
    EXPECT_EQ(p.ErrorID, 29265);
    EXPECT_TRUE(p.Error);
    EXPECT_FALSE(p.Busy);
  }
}

TEST_F(PhasingBlock, ItAndMCZKPhasingKeepEachOtherOff) {
  MC_ZK_Shift_typ zk{};
  zk.Slave = b_.real();
  zk.Shift = 1.0f;
  zk.Velocity = 100.0f;
  zk.Acceleration = 1000.0f;
  zk.Mode = 1;
  zk.Enable = 1;
  ASSERT_EQ(mc::ShiftFunction(&zk, mcFB_ZK_PHASING), 0);
  MC_Phasing(&p_);
  EXPECT_EQ(p_.ErrorID, 29276);
  // The refused block passes through its error state here, where it would normally give the record
  // back; it must not free one it never held.
  MC_Phasing(&p_);
  EXPECT_EQ(slave()->phase_lock, 1);  // the holder's record untouched
  p_.Execute = 0;
  MC_Phasing(&p_);

  zk.Enable = 0;
  // Each pass runs the block and answers its list. The limit of six ends the loop if State never
  // returns to 0, and the ASSERT below then reports the held record.
  for (int i = 0; i < 6 && zk.State != 0; ++i) {
    mc::ShiftFunction(&zk, mcFB_ZK_PHASING);
    b_.complete_list(b_.real(), ListOutcome::kDone);
  }
  ASSERT_EQ(slave()->phase_lock, 0);
  MC_Phasing_typ p = phasing();
  to_wait(p);
  // A copy with State 0 acts as a new command with the same inputs, now meeting a record held by
  // MC_Phasing.
  MC_ZK_Shift_typ later = zk;
  later.State = 0;
  later.Enable = 1;
  EXPECT_EQ(mc::ShiftFunction(&later, mcFB_ZK_PHASING), 29276);
}

TEST_F(PhasingBlock, TheShiftResetOfTheNextCouplingLeavesItsPhaseApplied) {
  to_wait(p_);
  target_reached(p_);
  MC_Phasing(&p_);
  ASSERT_TRUE(p_.Done);
  p_.Execute = 0;
  MC_Phasing(&p_);
  // Starts at zero so that any entry added by the reset would be counted.
  uint16_t count = 0;
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), 0);
  EXPECT_EQ(count, 0);  // no entry zeroes the block's target
  EXPECT_EQ(slave()->phase_reset, 0);
}

}  // namespace
