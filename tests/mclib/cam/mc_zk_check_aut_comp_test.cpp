// MC_ZK_CheckAutCompensation on the block bench: the curve-block list by
// mode with its values in drive units and the axis limits for small ones,
// the read-back until the drive has a result, the result in user units, the
// refusals, and the drive channel's one check at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_move_list.h"
#include "mc_vkl.h"
#include "mc_zk_check_aut_comp.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

// Drives MC_ZK_CheckAutCompensation one call at a time and plays the drive's part by hand: a test
// sets inputs in p_, calls the block, then ends the outstanding list on the bench so that the next
// call can move on. The usual path is the write of the curve block (Step 2), the read of status
// and result (Step 4), then Done or Error. A list has to be completed before the call that is
// meant to see its outcome, and a new start needs a call with Execute at 0 in between. The factor
// 10 makes scaling visible: 360 user units appear as 3600.
constexpr uint32_t kFactor = 10;

fixtures::BenchOptions options() {
  fixtures::BenchOptions o;
  o.factor = kFactor;
  return o;
}

// GoogleTest builds a new fixture for each test, so locks, recorded actions and block state do not
// pass from test to test. They do pass from case to case in the loops inside one test.
class CheckAutComp : public ::testing::Test {
 protected:
  CheckAutComp() : b_(options()) {
    fill(p_);
  }
  // Sets a complete mode 1 request that the block accepts, so a test can change one input and tie
  // the outcome to it. The values all differ, which makes swapped list entries show. Execute is
  // not touched; starting is up to the test.
  void fill(MC_ZK_CheckAutCompensation_typ& p) {
    p.Slave = b_.real();
    p.Master = b_.virt();
    p.Mode = 1;
    p.MasterMaxVelocity = 100.0f;
    p.MasterCompDistance = 360.0f;
    p.SlaveCompDistance = -20.04f;
    p.StartSlope = 1.0f;
    p.EndSlope = 0.5f;
    p.SlaveMaxVelocity = 300.0f;
    p.SlaveMinVelocity = -50.0f;
    p.SlaveMaxAccel1 = 2000.0f;
    p.SlaveMaxAccel2 = 1000.0f;
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  void call() { MC_ZK_CheckAutCompensation(&p_); }
  // The slot comes from p_ at the time of the call. It stays 0 here, as no test sets CurveSlot.
  uint16_t curve(uint8_t parameter) {
    return mc::VklParID(mc::mcVKL_CURVE, static_cast<uint8_t>(p_.CurveSlot), parameter);
  }
  BenchAction last(uint16_t action) {
    // 567 selects the parameter-list actions; the tests ask for 2560 (write) and 2313 (read). With
    // no match a default action comes back, so a list that was not sent fails a comparison instead
    // of calling back() on an empty vector.
    const auto l = b_.actions(567, action);
    return l.empty() ? BenchAction{} : l.back();
  }
  // Answers the read of status and result and ends the read list.
  void answer(MC_ZK_CheckAutCompensation_typ& p, uint8_t status, float result) {
    // The status is one byte and the result a four-byte float. Both must be in place before the
    // list is completed, because the block evaluates them on its next call.
    b_.answer_list_read(p.Slave, mc::VklParID(mc::mcVKL_CURVE, static_cast<uint8_t>(p.CurveSlot), 22),
                        &status, 1);
    b_.answer_list_read(p.Slave, mc::VklParID(mc::mcVKL_CURVE, static_cast<uint8_t>(p.CurveSlot), 23),
                        &result, 4);
    b_.complete_list(p.Slave, ListOutcome::kDone);
  }
  // Runs the check up to the read: the curve-block list sent and done.
  void to_read() {
    p_.Execute = 1;
    call();
    // An ASSERT in a helper returns from the helper only; the calling test runs on and may report
    // follow-up failures.
    ASSERT_EQ(p_.Step, 2) << p_.ErrorID;
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    ASSERT_EQ(p_.Step, 4);
  }

  BlockBench b_;
  MC_ZK_CheckAutCompensation_typ p_{};
};

TEST_F(CheckAutComp, TheCurveBlockListByMode) {
  const struct {
    uint16_t mode;
    // Tells which distances go out as inputs. Mode 2 leaves out the master distance, modes 3 and 4
    // the slave distance.
    bool master_distance, slave_distance;
  } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}, {4, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    p_.Mode = c.mode;
    p_.Execute = 1;
    call();
    ASSERT_EQ(p_.Step, 2) << p_.ErrorID;
    const BenchAction l = last(2560);
    EXPECT_EQ(l.fb, 103);
    EXPECT_EQ(l.format, 254);
    EXPECT_EQ(l.flags, 0x8000);
    EXPECT_EQ(obj()->par_list.tail_count, 1);
    // 777 comes first and carries the ParID of the curve block, the mode (parameter 12) comes
    // last. Mode 1 gives 11 entries; mode 2 gives ten: 777, 14, 15 to 21, 12.
    std::vector<uint16_t> ids{777};
    if (c.master_distance) ids.push_back(curve(13));
    if (c.slave_distance) ids.push_back(curve(14));
    for (uint8_t p = 15; p <= 21; ++p) ids.push_back(curve(p));
    ids.push_back(curve(12));
    ASSERT_EQ(fixtures::par_ids(l), ids);
    EXPECT_EQ(fixtures::entry_i32(l.entries[0]) & 0xFFFF, curve(0));
    // Moves on only past the distances the mode sends, so the checks that follow find the seven
    // values and the mode at their shifted places.
    size_t i = 1;
    if (c.master_distance) {
      EXPECT_EQ(fixtures::entry_i32(l.entries[i++]), 3600);
    }
    if (c.slave_distance) {
      EXPECT_EQ(fixtures::entry_i32(l.entries[i++]), -200);  // -200.4 rounded
    }
    // Parameters 15 to 21. The two slopes pass unscaled; speeds and accelerations take the factor
    // 10, so -50 becomes -500.
    const float values[] = {1.0f, 0.5f, 1000.0f, 3000.0f, -500.0f, 20000.0f, 10000.0f};
    for (const float v : values) EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[i++]), v);
    EXPECT_EQ(fixtures::entry_i32(l.entries[i]) & 0xFFFF, c.mode);
    b_.complete_list(p_.Slave, ListOutcome::kDone);
    call();
    answer(p_, 0, 0.0f);
    call();
    EXPECT_EQ(p_.Done, 1);
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Done, 0);
  }
}

TEST_F(CheckAutComp, SmallLimitsTakeTheAxisLimitsAndNoMasterLeavesDriveUnits) {
  // With no master there is no factor for master quantities: 359.4 is only rounded to 359 and the
  // speed stays 100. Slave values still take the factor 10.
  p_.Master = nullptr;
  p_.MasterCompDistance = 359.4f;
  p_.SlaveMaxVelocity = 0.04f;   // 0.4 once scaled
  p_.SlaveMaxAccel1 = 0.009f;    // 0.09 once scaled
  p_.SlaveMaxAccel2 = 0.0f;
  p_.Execute = 1;
  call();
  const BenchAction l = last(2560);
  // Mode 1 sends all 11 entries, so index 5 is parameter 17, index 6 is 18, and 8 and 9 are 20 and
  // 21.
  ASSERT_EQ(l.entries.size(), 11u);
  EXPECT_EQ(fixtures::entry_i32(l.entries[1]), 359);
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[5]), 100.0f);  // master speed as given
  const MOVIQAXIS_typ* a = b_.real();
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[6]), mc::axis_f32(a, mc::mcAX_LIMIT_VALUES.v_pos));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[8]), mc::axis_f32(a, mc::mcAX_LIMIT_VALUES.a_pos));
  EXPECT_FLOAT_EQ(fixtures::entry_f32(l.entries[9]), mc::axis_f32(a, mc::mcAX_LIMIT_VALUES.a_pos));
}

TEST_F(CheckAutComp, TheResultIsReadUntilValidAndGivenInUserUnits) {
  const struct {
    uint16_t mode;
    bool master;
    // The drive answers 1234 in every case. Mode 1 reports 0, mode 2 divides by the master's
    // factor if there is a master, and modes 3 and 4 divide by the slave's, so mode 4 gives 123.4
    // even without a master.
    float expected;
  } cases[] = {{1, true, 0.0f}, {2, true, 123.4f}, {2, false, 1234.0f}, {3, true, 123.4f},
               {4, false, 123.4f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + (c.master ? 1 : 0));
    p_.Mode = c.mode;
    p_.Master = c.master ? b_.virt() : nullptr;
    to_read();
    const BenchAction read = last(2313);
    const std::vector<uint16_t> ids{curve(22), curve(23)};
    EXPECT_EQ(read.read_par_ids, ids);
    EXPECT_EQ(read.fb, 103);
    answer(p_, 1, 0.0f);  // still calculating: read again
    call();
    EXPECT_EQ(p_.Busy, 1);
    call();
    // The first read plus the repeat after status 1. The count starts at zero for each case
    // because the loop clears the actions at its end.
    EXPECT_EQ(b_.actions(567, 2313).size(), 2u);
    answer(p_, 0, 1234.0f);
    call();
    EXPECT_EQ(p_.Done, 1);
    EXPECT_EQ(p_.Busy, 0);
    EXPECT_FLOAT_EQ(p_.ResultDistance, c.expected);
    // The check semaphore and the list lock are back as soon as Done shows, while Execute is still
    // 1.
    EXPECT_EQ(obj()->mc_mod->comp_check_semaphore[0], 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    call();  // Execute held: Done stays
    EXPECT_EQ(p_.Done, 1);
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Done, 0);
    EXPECT_EQ(p_.ResultDistance, 0.0f);
    b_.clear_actions();
  }
}

TEST_F(CheckAutComp, FailuresReleaseTheDriveChannel) {
  const struct {
    const char* name;
    bool list_fails;
    uint8_t status;
    uint16_t error;
  } cases[] = {{"limits cannot be met", false, 2, 29310},
               {"limits cannot be met, other status", false, 3, 29310},
               {"parameter refused by the drive", true, 0, 29226}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.Execute = 1;
    call();
    b_.complete_list(p_.Slave, c.list_fails ? ListOutcome::kError : ListOutcome::kDone);
    call();
    if (!c.list_fails) {
      // The 5.0 is there to show that a result delivered with a failure status does not reach
      // ResultDistance.
      answer(p_, c.status, 5.0f);
      call();
    }
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(p_.ResultDistance, 0.0f);
    EXPECT_EQ(obj()->mc_mod->comp_check_semaphore[0], 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_EQ(b_.traces().back().event, 65470);
    EXPECT_EQ(b_.traces().back().fb, 103);
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Error, 0);
    EXPECT_EQ(p_.ErrorID, 0);
  }
}

TEST_F(CheckAutComp, BadInputsAreRefusedBeforeAnythingIsSent) {
  using P = MC_ZK_CheckAutCompensation_typ;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The setters get NaN and infinity as arguments because only a lambda without captures converts
  // to a function pointer. The range cases count on the factor: 3e8 times 10 is 3e9, above the
  // 2147483647 of a signed 32-bit entry, and 3e38 times 10 exceeds the largest float, about
  // 3.4e38.
  const struct {
    const char* name;
    void (*set)(P&, float, float);
    uint16_t error;
  } cases[] = {
      {"mode 0", [](P& p, float, float) { p.Mode = 0; }, 29217},
      {"mode 5", [](P& p, float, float) { p.Mode = 5; }, 29217},
      {"master speed nan", [](P& p, float n, float) { p.MasterMaxVelocity = n; }, 29217},
      {"master distance inf", [](P& p, float, float i) { p.MasterCompDistance = i; }, 29217},
      {"slave distance -inf", [](P& p, float, float i) { p.SlaveCompDistance = -i; }, 29217},
      {"start slope nan", [](P& p, float n, float) { p.StartSlope = n; }, 29217},
      {"end slope inf", [](P& p, float, float i) { p.EndSlope = i; }, 29217},
      {"slave max nan", [](P& p, float n, float) { p.SlaveMaxVelocity = n; }, 29217},
      {"slave min inf", [](P& p, float, float i) { p.SlaveMinVelocity = i; }, 29217},
      {"accel 1 nan", [](P& p, float n, float) { p.SlaveMaxAccel1 = n; }, 29217},
      {"accel 2 -inf", [](P& p, float, float i) { p.SlaveMaxAccel2 = -i; }, 29217},
      {"master distance beyond drive units", [](P& p, float, float) { p.MasterCompDistance = 3e8f; },
       29217},
      {"slave distance beyond drive units", [](P& p, float, float) { p.SlaveCompDistance = -3e8f; },
       29217},
      {"accel beyond a float once scaled", [](P& p, float, float) { p.SlaveMaxAccel2 = 3e38f; },
       29217},
      {"no slave", [](P& p, float, float) { p.Slave = nullptr; }, 29200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block keeps its step in the same struct, so this resets its progress as well as the
    // inputs.
    p_ = P{};
    fill(p_);
    c.set(p_, nan, inf);
    p_.Execute = 1;
    call();
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    // The actions are not cleared in this loop, so one list sent by an earlier case would fail
    // here too.
    EXPECT_TRUE(b_.actions().empty());
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Error, 0);
  }
}

TEST_F(CheckAutComp, ASecondCheckOnTheDriveChannelWaitsForTheFirst) {
  MC_ZK_CheckAutCompensation_typ second{};
  fill(second);
  second.Slave = b_.virt();  // the same drive channel
  second.Master = nullptr;
  to_read();
  second.Execute = 1;
  MC_ZK_CheckAutCompensation(&second);
  MC_ZK_CheckAutCompensation(&second);
  EXPECT_EQ(second.Step, 1);
  EXPECT_EQ(second.Busy, 1);
  answer(p_, 0, 10.0f);
  call();
  EXPECT_EQ(p_.Done, 1);
  // The first block's Execute is still 1: reaching Done is enough to let the second one send its
  // list.
  MC_ZK_CheckAutCompensation(&second);
  EXPECT_EQ(second.Step, 2) << second.ErrorID;
  b_.complete_list(second.Slave, ListOutcome::kDone);
  MC_ZK_CheckAutCompensation(&second);
  answer(second, 0, 10.0f);
  MC_ZK_CheckAutCompensation(&second);
  EXPECT_EQ(second.Done, 1);
  EXPECT_FLOAT_EQ(second.ResultDistance, 0.0f);  // mode 1
}

TEST_F(CheckAutComp, ExecuteDroppedDuringTheCalculationStillShowsDoneOnce) {
  to_read();
  // Dropping Execute does not abort a running check. The block stays Busy until the answer, shows
  // Done for one call and then returns to Step 0.
  p_.Execute = 0;
  call();
  EXPECT_EQ(p_.Busy, 1);
  answer(p_, 0, 10.0f);
  call();
  EXPECT_EQ(p_.Done, 1);
  call();
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Step, 0);
}

TEST_F(CheckAutComp, ExecuteDroppedAndRaisedBeforeTheListStartsOver) {
  obj()->startup_done = 0;  // the check waits for the axis
  p_.Execute = 1;
  call();
  EXPECT_EQ(p_.Step, 5);
  p_.Execute = 0;
  call();
  p_.Execute = 1;
  p_.Mode = 7;  // taken again at the new start
  // The error comes although the axis is still not ready, so the inputs are checked before the
  // wait in Step 5.
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  EXPECT_TRUE(b_.actions().empty());
}

}  // namespace
