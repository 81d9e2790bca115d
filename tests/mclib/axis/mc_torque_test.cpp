// The torque control blocks on the block bench: the values in motor units
// (ramp, count direction, acceleration), the order of the speed window,
// the InTorque gate, Execute falling while InTorque, a second instance
// taking the axis, a repeated command that sends nothing, the admitted axes
// and states, list errors with the shadows invalidated; MC_ZK_TorqueControl
// with its input checks, the torque constant read, the BIT block, the start
// by Start and by event, InitData, the time limit and the switch-off that
// shows a parked error afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_torque.h"
#include "mc_torque_values.h"
#include "mc_vkl.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kFactor = 10;       // drive units per unit
constexpr uint32_t kUnitsPerRev = 1000;  // Ru, drive units
constexpr uint32_t kMotorRevs = 2;     // Rm
// 10 x 2 / 1000 = 0.02, so a velocity of 50 units/s becomes 1 in motor units.
constexpr float kUser = 10.0f * 2.0f / 1000.0f;  // units -> motor units: F x Rm / Ru
// 2 / 1000 = 0.002 for values that are in drive units already: the speed limit of 100000 becomes
// 200.
constexpr float kDrive = 2.0f / 1000.0f;         // drive units -> motor units
constexpr float kMaxSpeed = 100000.0f;  // the bench's limits, drive units
constexpr float kMaxAcc = 400000.0f;
constexpr float kKv = 0.5f;             // A per rev/s

// These axis values are reached by byte offset, so they are copied bytewise and need no aligned
// address.
void put_u32(MOVIQAXIS_typ* a, uint32_t offset, uint32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}
void put_f32(MOVIQAXIS_typ* a, uint32_t offset, float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

// The value of the first entry of `id` in a list (NaN when it has none).
float value_of(const BenchAction& list, uint16_t id) {
  for (const ParListEntry& e : list.entries) {
    if (e.par_id == id) return entry_f32(e);
  }
  // NaN compares unequal to everything, itself included, so a list without the entry fails the
  // check whatever value was expected.
  return kNaN;
}
uint16_t u16_of(const BenchAction& list, uint16_t id) {
  for (const ParListEntry& e : list.entries) {
    // Low byte first: 1382 is stored as 0x66, 0x05. A missing entry reads as 0, so an expected 0
    // says little unless the ids are checked too.
    if (e.par_id == id) return static_cast<uint16_t>(e.value[0] | e.value[1] << 8);
  }
  return 0;
}
// An id that is not in the list gives the list's size, a position behind all entries.
std::ptrdiff_t position(const std::vector<uint16_t>& ids, uint16_t id) {
  return std::find(ids.begin(), ids.end(), id) - ids.begin();
}

// The bench's axis as a real drive with its load scaling, homed, powered,
// in Standstill, with a POWERLINK telegram set up on its channel.
class TorqueBench : public ::testing::Test {
 protected:
  // The members below are already initialised when this body runs, so the axis pointer and the
  // channel entry can be used here.
  TorqueBench() : b_(options()) {
    a_->hw_byte = 1;
    a_->ctrl_on = 1;
    put_u32(a_, mc::mcAX_UNITS_PER_REV, kUnitsPerRev);
    put_u32(a_, mc::mcAX_MOTOR_REVS, kMotorRevs);
    put_f32(a_, mc::mcAX_SPEED_CTRL_GAIN, kKv);
    obj()->enabled = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    fixtures::plk_telegram_up(b_, entry_);
    // Set after the telegram is up. It is also the response delay that InTorque waits for: an
    // answer counts as new once the echoed counter is this many steps on.
    mod()->records_in_use = 2;
  }
  static BenchOptions options() {
    BenchOptions o;
    o.factor = kFactor;
    return o;
  }
  mc::McObj* obj() { return BlockBench::obj(a_); }
  mc::McMod* mod() { return obj()->mc_mod; }
  // The lists of the blocks (the channel's layout lists go with 512).
  std::vector<BenchAction> lists() { return b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_LIB); }
  BenchAction last_list() {
    // An empty action instead of back() on an empty vector, so that a missing list shows up as a
    // failed check.
    const auto l = lists();
    return l.empty() ? BenchAction{} : l.back();
  }
  // The channel's layout list taken and a whole rotation answered.
  template <class Block, class Call>
  void through_channel(Block& blk, Call call) {
    call(blk);  // the layout list goes out
    b_.complete_list(a_, ListOutcome::kDone);
    call(blk);
    // Sets the echoed counter to the value the channel waits for, as if the drive had answered a
    // whole rotation of the telegram.
    mod()->last_counter_echoed = mod()->wait_target;
    call(blk);  // ready: the parameter list goes out
  }
  // Writes the drive's status word where the block reads it. The tests use bit 0 for Active, bit 1
  // for torque reached, bit 2 for the speed limit and 0x100 for an armed event start. ImageOffset
  // is taken from the block, so this works after the channel is ready.
  void status(uint16_t offset, uint16_t word) { std::memcpy(&mod()->read_image[offset], &word, sizeof word); }
  // Checked after errors and endings: a lock left set would keep other blocks off the axis or the
  // channel.
  bool locks_free() { return obj()->par_list_lock == 0 && obj()->obj_lock == 0 && mod()->cycl_lock == 0; }

  BlockBench b_;
  MOVIQAXIS_typ* a_ = b_.real();
  mc::McModEntry entry_{};
};

// ---- MC_TorqueControl ----

class TorqueControlTest : public TorqueBench {
 protected:
  TorqueControlTest() {
    tc_.Axis = a_;
    tc_.Torque = 1.5f;
    tc_.TorqueRamp = 20.0f;
    tc_.Velocity = 50.0f;
    tc_.Acceleration = 1000.0f;
  }
  static void call(MC_TorqueControl_typ& t) { MC_TorqueControl(&t); }
  // Executes until the parameter list has gone out.
  void start(MC_TorqueControl_typ& t) {
    // On a fresh channel the first call sends the layout list, the second takes its result and
    // waits for the rotation, the third sends the parameter list. With the channel already set up,
    // the first call gets there directly.
    t.Execute = 1;
    for (int i = 0; i < 4; ++i) {
      call(t);
      if (t.State == mc::mcTQ_LIST) return;
      if (t.State == mc::mcTQ_CHANNEL + 1) b_.complete_list(a_, ListOutcome::kDone);
      if (t.State == mc::mcTQ_CHANNEL + 2) mod()->last_counter_echoed = mod()->wait_target;
    }
    // FAIL leaves only this helper and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    FAIL() << "state " << int{t.State} << " error " << t.ErrorID;
  }
  // The drive took the list: the block runs.
  void accept(MC_TorqueControl_typ& t) {
    b_.complete_list(a_, ListOutcome::kDone);
    call(t);
    ASSERT_EQ(t.State, mc::mcTQ_RUNNING);
  }
  MC_TorqueControl_typ tc_{};
};

TEST_F(TorqueControlTest, TheListCarriesTheValuesInMotorUnitsAndTheAxisGoesToTorqueControl) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  const BenchAction l = last_list();
  EXPECT_EQ(l.fb, mc::mcFB_TORQUE_CONTROL);
  EXPECT_EQ(l.format, mc::mcPARLIST_FORMAT_SHADOW);
  EXPECT_EQ(l.flags, mc::mcPARLIST_MOVEMENT);
  // The command 1380 stands last, so torque, ramp and speed window are in the drive before it is
  // told to switch on.
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{1180, 1181, 1381, 1383, 1382, 1384, 1385, 1386, 1380}));
  // 1180 stays in drive units, unlike the acceleration in 1386, which is converted: 1000 x 0.02 =
  // 20.
  EXPECT_EQ(value_of(l, 1180), kMaxAcc);
  EXPECT_EQ(u16_of(l, 1381), 1382);
  EXPECT_EQ(value_of(l, 1383), 20.0f);
  EXPECT_EQ(value_of(l, 1382), 1.5f);
  // For a positive torque Velocity bounds the upper side, 50 x 0.02 = 1, and the lower side opens
  // to the axis limit, -100000 x 0.002 = -200.
  EXPECT_FLOAT_EQ(value_of(l, 1384), -kMaxSpeed * kDrive);
  EXPECT_FLOAT_EQ(value_of(l, 1385), 50.0f * kUser);
  EXPECT_FLOAT_EQ(value_of(l, 1386), 1000.0f * kUser);
  EXPECT_EQ(u16_of(l, 1380), mc::mcTQ_CMD_ON);
  // While the list is on its way only the pending state shows torque control; PLCopenAxisState
  // follows once the drive has taken the list.
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_TORQUE_CONTROL);
  EXPECT_EQ(tc_.Busy, 1);
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_TORQUE_CONTROL);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_TORQUE_CONTROL);
  status(tc_.ImageOffset, 0x5);
  call(tc_);
  EXPECT_EQ(tc_.Active, 1);
  EXPECT_EQ(tc_.InVelocityLimit, 1);
  EXPECT_TRUE(obj()->par_list_lock == 0 && obj()->obj_lock == 0);
}

TEST_F(TorqueControlTest, ARampOf0IsNoRampAndANegativeRampIsRefusedInTheFirstCall) {
  tc_.TorqueRamp = 0.0f;
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  // The ramp is a rate, so "no ramp" is sent as a very large number. A 0 passed on as it is would
  // mean a torque that does not change.
  EXPECT_EQ(value_of(last_list(), 1383), 1e37f);

  MC_TorqueControl_typ bad{};
  bad.Axis = a_;
  bad.TorqueRamp = -1.0f;
  bad.Execute = 1;
  call(bad);
  EXPECT_EQ(bad.Error, 1);
  EXPECT_EQ(bad.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(bad.Busy, 0);
}

TEST_F(TorqueControlTest, AnInverseCountDirectionNegatesTheTorqueAndPutsTheLimitBelow) {
  reinterpret_cast<uint8_t*>(a_)[mc::mcAX_COUNT_DIR] = mc::mcCOUNT_DIR_INVERSE;
  tc_.Torque = 2.0f;
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  const BenchAction l = last_list();
  EXPECT_EQ(value_of(l, 1382), -2.0f);
  EXPECT_FLOAT_EQ(value_of(l, 1385), kMaxSpeed * kDrive);
  // Both sides swap with the sign: the given 50 units/s become the lower limit of -1, and the
  // upper one opens to 200.
  EXPECT_FLOAT_EQ(value_of(l, 1384), -50.0f * kUser);
  // The upper limit goes first: the lower one never passes it.
  const auto ids = par_ids(l);
  EXPECT_LT(position(ids, 1385), position(ids, 1384));
}

TEST_F(TorqueControlTest, AnAccelerationOf0OrAboveTheAxisMaximumIsTheMaximum) {
  struct Row {
    float acceleration;  // units/s^2
    float sent;          // motor units
  };
  for (const Row r : {Row{0.0f, kMaxAcc * kDrive}, Row{-5.0f, kMaxAcc * kDrive},
                      Row{1e6f, kMaxAcc * kDrive}, Row{100.0f, 100.0f * kUser}}) {
    SCOPED_TRACE(r.acceleration);
    // Without this the second row would send no 1386: its value equals that of the first row, the
    // shadow would match and value_of would return NaN.
    BlockBench::obj(a_)->torque_shadow = mc::TorqueShadows{};
    MC_TorqueControl_typ t{};
    t.Axis = a_;
    t.Acceleration = r.acceleration;
    // 1e6 units/s^2 are 1e7 drive units, above the axis's 400000, so 400000 x 0.002 = 800 is sent.
    // 100 units/s^2 are within the limit and become 2.
    ASSERT_NO_FATAL_FAILURE(start(t));
    EXPECT_FLOAT_EQ(value_of(last_list(), 1386), r.sent);
    b_.complete_list(a_, ListOutcome::kDone);
    t.Execute = 0;
    // Lets this instance take the list's result before it goes out of scope.
    call(t);
  }
}

TEST_F(TorqueControlTest, InTorqueWaitsForTheResponseDelayAfterANewTorque) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  const uint8_t sent = tc_.SentCount;
  EXPECT_EQ(sent, mod()->last_counter_echoed);
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  status(tc_.ImageOffset, 0x3);  // active, torque reached (still the old value's)
  // One step after the send is too early with two records in use: the status word may still belong
  // to the old torque. At sent + 2 it counts. The cast keeps the sum in the counter's eight bits,
  // where it wraps after 255.
  mod()->last_counter_echoed = static_cast<uint8_t>(sent + 1);
  call(tc_);
  EXPECT_EQ(tc_.InTorque, 0);
  EXPECT_EQ(tc_.Active, 1);
  mod()->last_counter_echoed = static_cast<uint8_t>(sent + mod()->records_in_use);
  call(tc_);
  EXPECT_EQ(tc_.InTorque, 1);
}

TEST_F(TorqueControlTest, ExecuteFallingWhileInTorqueShowsItOnceAndStaysBusyAndActive) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  status(tc_.ImageOffset, 0x3);
  // Well past the delay of two steps, so the torque bit alone decides.
  mod()->last_counter_echoed = static_cast<uint8_t>(tc_.SentCount + 8);
  call(tc_);
  ASSERT_EQ(tc_.InTorque, 1);
  tc_.Execute = 0;
  // The call that sees Execute fall shows InTorque once more. Afterwards it stays FALSE although
  // the status word still reports the torque as reached; Busy and Active stay because the drive
  // goes on controlling torque.
  call(tc_);
  EXPECT_EQ(tc_.InTorque, 1);
  for (int i = 0; i < 3; ++i) {
    call(tc_);
    EXPECT_EQ(tc_.InTorque, 0);
    EXPECT_EQ(tc_.Busy, 1);
    EXPECT_EQ(tc_.Active, 1);
  }
}

TEST_F(TorqueControlTest, ASecondInstanceTakesTheAxisAndTheFirstShowsCommandAbortedOnce) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  // Set but not yet called: the first instance sees its falling Execute and the loss of the axis
  // in the same call.
  tc_.Execute = 0;
  MC_TorqueControl_typ second{};
  second.Axis = a_;
  second.Torque = -1.0f;
  second.Execute = 1;
  call(second);  // the channel is set up already
  EXPECT_EQ(second.State, mc::mcTQ_LIST);
  call(tc_);
  EXPECT_EQ(tc_.CommandAborted, 1);
  EXPECT_EQ(tc_.Busy, 0);
  EXPECT_EQ(tc_.Error, 0);
  call(tc_);  // shown for one call once Execute is FALSE
  EXPECT_EQ(tc_.CommandAborted, 0);
  EXPECT_EQ(tc_.State, mc::mcTQ_IDLE);
  ASSERT_NO_FATAL_FAILURE(accept(second));
  // Ownership goes by the counter: both instances are the same kind of block, so owner_fb could
  // not tell them apart.
  EXPECT_EQ(obj()->owner_counter, second.OwnerCount);
}

TEST_F(TorqueControlTest, ARepeatedCommandWithTheSameInputsSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  // The drive reports torque control as active, so the switch-on command is not repeated in the
  // lists that follow.
  status(tc_.ImageOffset, 0x1);
  call(tc_);
  const size_t sent = lists().size();
  tc_.Execute = 0;
  call(tc_);
  tc_.Execute = 1;
  call(tc_);
  // With nothing to send the block skips the list state and goes straight to running.
  EXPECT_EQ(tc_.State, mc::mcTQ_RUNNING);
  EXPECT_EQ(lists().size(), sent);
  // A changed torque sends that value alone.
  tc_.Torque = 3.0f;
  tc_.Execute = 0;
  call(tc_);
  tc_.Execute = 1;
  call(tc_);
  // The other values still match their shadows and are left out.
  EXPECT_EQ(par_ids(last_list()), (std::vector<uint16_t>{1382}));
}

// Two filters are checked together. By type, 1/0 and 129/2 pass, while 129/1 and 0/2 are refused.
// By state, Stopping, Errorstop, Velocity Control and 768 are refused.
TEST_F(TorqueControlTest, OnlyARealDriveOrACompleteSimulationAndTheListedStatesAreAdmitted) {
  struct Row {
    uint8_t hw_byte;
    uint8_t sim_kind;
    uint16_t state;
    uint16_t error;
  };
  for (const Row r : {Row{1, 0, mc::mcSTATE_STANDSTILL, 0}, Row{129, 2, mc::mcSTATE_DISABLED, 0},
                      Row{129, 1, mc::mcSTATE_STANDSTILL, mc::mcERR_AXIS_TYPE},
                      Row{0, 2, mc::mcSTATE_STANDSTILL, mc::mcERR_AXIS_TYPE},
                      Row{1, 0, mc::mcSTATE_TORQUE_CONTROL, 0}, Row{1, 0, mc::mcSTATE_DISCRETE, 0},
                      Row{1, 0, 2304, 0}, Row{1, 0, mc::mcSTATE_STOPPING, mc::mcERR_AXIS_STATE},
                      Row{1, 0, mc::mcSTATE_ERRORSTOP, mc::mcERR_AXIS_STATE},
                      Row{1, 0, 768, mc::mcERR_AXIS_STATE},
                      Row{1, 0, mc::mcSTATE_VELOCITY_CONTROL, mc::mcERR_AXIS_STATE}}) {
    SCOPED_TRACE(testing::Message() << int{r.hw_byte} << "/" << int{r.sim_kind} << " " << r.state);
    a_->hw_byte = r.hw_byte;
    a_->sim_kind = r.sim_kind;
    obj()->PLCopenAxisState = r.state;
    MC_TorqueControl_typ t{};
    t.Axis = a_;
    t.Execute = 1;
    call(t);
    EXPECT_EQ(t.ErrorID, r.error);
    if (r.error == 0) {
      // Admitted: the channel's layout list is out; refused, it ends the block.
      EXPECT_EQ(t.State, mc::mcTQ_CHANNEL + 1);
      // Refusing the layout list also keeps the channel from being set up, so the next admitted
      // row starts from the same point.
      b_.complete_list(a_, ListOutcome::kRefused);
      call(t);
      EXPECT_EQ(t.CommandAborted, 1);
    }
    t.Execute = 0;
    // Two calls, because CommandAborted is still shown for one call after Execute has fallen.
    call(t);
    call(t);
    EXPECT_EQ(t.Busy, 0);
    EXPECT_EQ(t.State, mc::mcTQ_IDLE);
    EXPECT_TRUE(locks_free());
  }
  MC_TorqueControl_typ v{};
  v.Axis = b_.virt();
  v.Execute = 1;
  call(v);
  EXPECT_EQ(v.ErrorID, mc::mcERR_AXIS_TYPE);
}

TEST_F(TorqueControlTest, AFailedListInvalidatesTheShadowsAndTheBlockEndsIdle) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  b_.complete_list(a_, ListOutcome::kError);
  call(tc_);
  EXPECT_EQ(tc_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  // After a failed list nobody knows which values the drive took. The shadows get values that
  // differ from the usual inputs, 2^32 and 0xFFFE, so the next command sends its values again.
  EXPECT_EQ(obj()->torque_shadow.set_value, 4294967296.0f);
  EXPECT_EQ(obj()->torque_shadow.set_parid, 0xFFFE);
  EXPECT_EQ(obj()->torque_dec_shadow[1], 4294967296.0f);
  EXPECT_TRUE(locks_free());
  tc_.Execute = 0;
  call(tc_);
  EXPECT_EQ(tc_.Error, 0);
  EXPECT_EQ(tc_.Busy, 0);
  EXPECT_EQ(tc_.State, mc::mcTQ_IDLE);
  // Quiet from now on: all outputs FALSE.
  tc_.State = 77;
  call(tc_);
  // The planted state survives the call, which shows that the block returns before its state
  // machine when Execute is FALSE and no output is set.
  EXPECT_EQ(tc_.State, 77);
}

TEST_F(TorqueControlTest, AfterADriveRestartEveryValueIsSentAgain) {
  ASSERT_NO_FATAL_FAILURE(start(tc_));
  ASSERT_NO_FATAL_FAILURE(accept(tc_));
  status(tc_.ImageOffset, 0x1);
  tc_.Execute = 0;
  call(tc_);
  // Makes the axis look as if the drive had restarted. The inputs are unchanged, so without this
  // the next edge would send nothing.
  obj()->restart_copy = 1;
  tc_.Execute = 1;
  call(tc_);
  // 1380 is absent because the status word still reports torque control as active.
  EXPECT_EQ(par_ids(last_list()), (std::vector<uint16_t>{1180, 1181, 1381, 1383, 1382, 1384, 1385, 1386}));
}

// ---- MC_ZK_TorqueControl ----

class ZkTorqueTest : public TorqueBench {
 protected:
  ZkTorqueTest() {
    zk_.Axis = a_;
    zk_.Torque = 1.0f;
    zk_.TorqueRamp = 10.0f;
    zk_.SpeedLimitMax = 100.0f;
    zk_.SpeedLimitMin = -100.0f;
    zk_.Acceleration = 500.0f;
  }
  static void call(MC_ZK_TorqueControl_typ& t) { MC_ZK_TorqueControl(&t); }
  // Enable, through the lists that come before the parameter list (the BIT
  // block and the channel's layout), until the parameter list has gone out.
  void enable() {
    // The usual path is the BIT block list, the layout list, the rotation and then the parameter
    // list; steps already done in an earlier enable drop out. ListFromState tells which step sent
    // the list now under way, since they share the state mcZTQ_LIST.
    zk_.Enable = 1;
    for (int i = 0; i < 8; ++i) {
      call(zk_);
      if (zk_.State == mc::mcZTQ_LIST && zk_.ListFromState == mc::mcZTQ_PARAMETERS) return;
      // Kept aside because the later lists would hide it from last_list().
      if (zk_.State == mc::mcZTQ_LIST && zk_.ListFromState == mc::mcZTQ_BIT_BLOCK) bit_list_ = last_list();
      if (zk_.State == mc::mcZTQ_LIST || zk_.State == mc::mcZTQ_CHANNEL + 1) {
        b_.complete_list(a_, ListOutcome::kDone);
      }
      if (zk_.State == mc::mcZTQ_CHANNEL + 2) mod()->last_counter_echoed = mod()->wait_target;
    }
    FAIL() << "state " << int{zk_.State} << " error " << zk_.ErrorID;
  }
  // The drive took the last list.
  void accept() {
    b_.complete_list(a_, ListOutcome::kDone);
    call(zk_);
  }
  // Goes through the two stages of this block: prepared with its values in the drive, then
  // switched on by Start with a list that carries the command alone. Active follows the status
  // word, not the accepted list.
  void running() {
    ASSERT_NO_FATAL_FAILURE(enable());
    accept();
    ASSERT_EQ(zk_.State, mc::mcZTQ_PREPARED);
    zk_.Start = 1;
    call(zk_);
    ASSERT_EQ(par_ids(last_list()), (std::vector<uint16_t>{1380}));
    accept();
    status(zk_.ImageOffset, 0x1);
    call(zk_);
    ASSERT_EQ(zk_.Active, 1);
  }
  MC_ZK_TorqueControl_typ zk_{};
  BenchAction bit_list_;
};

TEST_F(ZkTorqueTest, TheBitBlockPacksTheStatusAndTheEventWordIntoOneCyclicWord) {
  ASSERT_NO_FATAL_FAILURE(enable());
  const auto slot = static_cast<uint8_t>(zk_.BitBlockSlot);
  EXPECT_EQ(slot, 7);
  EXPECT_EQ(bit_list_.format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  // Builds the parameter ids from the slot the block was given, so the expected list follows the
  // slot.
  auto id = [slot](uint8_t parameter) { return mc::VklParID(mc::mcVKL_BIT, slot, parameter); };
  EXPECT_EQ(par_ids(bit_list_),
            (std::vector<uint16_t>{mc::mcPARID_FB_CREATE, id(17), id(18), id(1), id(2), id(9), id(10), id(0)}));
  EXPECT_EQ(u16_of(bit_list_, mc::mcPARID_FB_CREATE), id(0));
  EXPECT_EQ(u16_of(bit_list_, id(17)), 1387);
  EXPECT_EQ(u16_of(bit_list_, id(18)), 1020);
  EXPECT_EQ(u16_of(bit_list_, id(10)), 8);
  EXPECT_EQ(u16_of(bit_list_, id(0)), 4);
  // The parameter list: no start yet (Start FALSE, no event).
  const BenchAction l = last_list();
  // The order differs from MC_TorqueControl's and there is no 1380: enabling loads the values but
  // does not switch torque control on.
  EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{1381, 1382, 1383, 1385, 1384, 1386, 1180, 1181}));
  accept();
  EXPECT_EQ(zk_.ReadyForStart, 1);
  EXPECT_EQ(zk_.Active, 0);
  // The axis is already in Torque Control when prepared, before the drive controls any torque, so
  // other blocks see it as taken.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_TORQUE_CONTROL);
  // A second enable finds the block created and, with the same inputs,
  // sends nothing at all.
  zk_.Enable = 0;
  call(zk_);
  EXPECT_EQ(zk_.State, mc::mcZTQ_LIST);  // switching off first
  accept();
  EXPECT_EQ(zk_.State, mc::mcZTQ_IDLE);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  const size_t before = lists().size();
  zk_.Enable = 1;
  call(zk_);
  EXPECT_EQ(zk_.State, mc::mcZTQ_PREPARED);
  // The BIT block exists, the channel is set up and the values match the shadows, so the block is
  // prepared within one call.
  EXPECT_EQ(lists().size(), before);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_TORQUE_CONTROL);
}

TEST_F(ZkTorqueTest, StartSwitchesOnAndEnableFalseSwitchesOffToStandstill) {
  ASSERT_NO_FATAL_FAILURE(running());
  EXPECT_EQ(zk_.ReadyForStart, 0);
  zk_.Enable = 0;
  call(zk_);
  const BenchAction off = last_list();
  // 1180 and 1181 appear twice. The drive gets the latched acceleration for the switch-off, then
  // the event start is cleared and torque control switched off, and the axis's own limits are put
  // back at the end.
  EXPECT_EQ(par_ids(off), (std::vector<uint16_t>{1180, 1181, 1015, 1380, 1180, 1181}));
  EXPECT_EQ(off.flags, mc::mcPARLIST_TAIL);
  // value_of finds the first 1180: 500 x 10 = 5000 drive units. The restored 400000 has to be read
  // by its index, 4.
  EXPECT_FLOAT_EQ(value_of(off, 1180), 500.0f * kFactor);  // the latched acceleration in drive units
  EXPECT_EQ(u16_of(off, 1015), 0);
  EXPECT_EQ(u16_of(off, 1380), mc::mcTQ_CMD_OFF);
  EXPECT_EQ(entry_f32(off.entries[4]), kMaxAcc);
  EXPECT_EQ(zk_.InTorque, 0);
  accept();
  EXPECT_EQ(zk_.State, mc::mcZTQ_IDLE);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(zk_.Busy, 0);
  EXPECT_EQ(zk_.Error, 0);
  EXPECT_TRUE(locks_free());
}

TEST_F(ZkTorqueTest, AnEventStartArmsTheDriveAndReadyFollowsTheArmedBit) {
  zk_.EventParID = 584;
  ASSERT_NO_FATAL_FAILURE(enable());
  const BenchAction l = last_list();
  const auto ids = par_ids(l);
  // The arming flag 1015 stands behind the event parameter and its target, so the drive is not
  // armed with half a setup.
  EXPECT_EQ(std::vector<uint16_t>(ids.end() - 3, ids.end()), (std::vector<uint16_t>{1016, 1019, 1015}));
  EXPECT_EQ(u16_of(l, 1016), 584);
  EXPECT_EQ(u16_of(l, 1019), 1380);
  EXPECT_EQ(u16_of(l, 1015), 1);
  accept();
  // Taking the list is not enough with an event: ready waits until the drive itself reports the
  // armed bit. Without an event the block is ready as soon as the list is accepted.
  EXPECT_EQ(zk_.ReadyForStart, 0);
  status(zk_.ImageOffset, 0x100);  // armed
  call(zk_);
  EXPECT_EQ(zk_.ReadyForStart, 1);
  status(zk_.ImageOffset, 0x1);  // the event started torque control
  call(zk_);
  EXPECT_EQ(zk_.ReadyForStart, 0);
  EXPECT_EQ(zk_.Active, 1);
}

// Moving from -10..-5 to 5..10, the new lower limit lies above the old upper one, so the upper
// limit 1385 must go first. Moving back, the new upper limit lies below the old lower one, so 1384
// goes first. The wrong order would put the lower limit above the upper for a moment.
TEST_F(ZkTorqueTest, TheWindowNeverCrossesInTheDrive) {
  struct Row {
    float from_min, from_max, to_min, to_max;
    uint16_t first;
  };
  for (const Row r : {Row{-10.0f, -5.0f, 5.0f, 10.0f, 1385}, Row{5.0f, 10.0f, -10.0f, -5.0f, 1384}}) {
    SCOPED_TRACE(r.first);
    obj()->torque_shadow = mc::TorqueShadows{};
    MC_ZK_TorqueControl_typ t{};
    t.Axis = a_;
    t.SpeedLimitMin = r.from_min;
    t.SpeedLimitMax = r.from_max;
    // enable() and accept() work on the member, so the row's fresh instance is copied into it,
    // which also resets the block's state.
    zk_ = t;
    ASSERT_NO_FATAL_FAILURE(enable());
    accept();
    ASSERT_EQ(zk_.State, mc::mcZTQ_PREPARED);
    zk_.SpeedLimitMin = r.to_min;
    zk_.SpeedLimitMax = r.to_max;
    zk_.InitData = 1;
    call(zk_);
    const BenchAction l = last_list();
    // InitData sends what changed, here the two limits.
    EXPECT_EQ(par_ids(l), (std::vector<uint16_t>{r.first, static_cast<uint16_t>(r.first == 1385 ? 1384 : 1385)}));
    EXPECT_FLOAT_EQ(value_of(l, 1385), r.to_max * kUser);
    accept();
    EXPECT_EQ(zk_.DataInitialized, 1);
    zk_.Enable = 0;
    call(zk_);
    accept();
    ASSERT_EQ(zk_.State, mc::mcZTQ_IDLE);
    b_.clear_actions();
  }
}

// The window needs min below max: 1..1 is refused just like 2..1. The time limit is refused below
// 0 and, in the row tried here, at 3601.
TEST_F(ZkTorqueTest, BadModesTimeLimitsAndWindowsAreRefused) {
  struct Row {
    uint16_t mode;
    float time_limit;
    float min, max;
  };
  for (const Row r : {Row{6, 0.0f, -1.0f, 1.0f}, Row{16, 0.0f, -1.0f, 1.0f}, Row{8, 3601.0f, -1.0f, 1.0f},
                      Row{8, -0.1f, -1.0f, 1.0f}, Row{0, 0.0f, 1.0f, 1.0f}, Row{0, 0.0f, 2.0f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.time_limit << " " << r.min << ".." << r.max);
    MC_ZK_TorqueControl_typ t{};
    t.Axis = a_;
    t.Mode = r.mode;
    t.TimeLimit = r.time_limit;
    t.SpeedLimitMin = r.min;
    t.SpeedLimitMax = r.max;
    t.Enable = 1;
    call(t);
    EXPECT_EQ(t.ErrorID, mc::mcERR_INVALID_INPUT);
    EXPECT_EQ(t.Busy, 0);
    t.Enable = 0;
    call(t);
    EXPECT_EQ(t.Error, 0);
  }
  // Checked once after the rows: the inputs are judged before a list goes out.
  EXPECT_TRUE(lists().empty());
}

TEST_F(ZkTorqueTest, ATorqueConstantOf0IsRefusedAfterTheRead) {
  zk_.Mode = mc::mcTQ_MODE_NARROW;
  zk_.Enable = 1;
  call(zk_);
  const auto reads = b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_READ_LIB);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].read_par_ids, (std::vector<uint16_t>{55}));
  const float zero = 0.0f;
  // The answer has to be in place before the list completes, because the block fetches the value
  // when it sees the read done.
  b_.answer_list_read(a_, 55, &zero, 4);
  b_.complete_list(a_, ListOutcome::kDone);
  call(zk_);
  // The constant ends up in a divisor when the window is narrowed, so 0 cannot be used.
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_GENERAL_INTERNAL);
  EXPECT_TRUE(locks_free());
}

TEST_F(ZkTorqueTest, TheTorqueNarrowsTheWindowOnceAndAGainOf0IsRefused) {
  zk_.Mode = mc::mcTQ_MODE_NARROW;
  zk_.SpeedLimitMax = 1000.0f;
  zk_.SpeedLimitMin = -1000.0f;
  zk_.Enable = 1;
  call(zk_);
  const float tc = 0.8f;
  b_.answer_list_read(a_, 55, &tc, 4);
  b_.complete_list(a_, ListOutcome::kDone);
  call(zk_);  // the BIT block list
  b_.complete_list(a_, ListOutcome::kDone);
  // The manager takes the parameter list only at the second try: the
  // window is narrowed once all the same.
  b_.answer(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_LIB, 1);
  through_channel(zk_, call);
  // The refused list leaves the block in this state, and the next call tries again from here. Were
  // the window narrowed in that call too, it would lose delta twice.
  ASSERT_EQ(zk_.State, mc::mcZTQ_PARAMETERS) << zk_.ErrorID;
  call(zk_);
  ASSERT_EQ(zk_.State, mc::mcZTQ_LIST);
  // 1 / (0.8 / 1.41421356 x 0.5) is about 3.54 motor units. The window of -20..20 shrinks on both
  // sides to about -16.46..16.46.
  const float delta = 1.0f / (tc / 1.41421356f * kKv);
  EXPECT_FLOAT_EQ(value_of(last_list(), 1385), 1000.0f * kUser - delta);
  EXPECT_FLOAT_EQ(value_of(last_list(), 1384), -1000.0f * kUser + delta);

  MC_ZK_TorqueControl_typ t{};
  t.Axis = a_;
  t.Mode = mc::mcTQ_MODE_NARROW;
  t.TorqueConstant = tc;
  t.SpeedLimitMax = 1.0f;
  b_.complete_list(a_, ListOutcome::kDone);
  put_f32(a_, mc::mcAX_SPEED_CTRL_GAIN, 0.0f);
  // The calculation is called directly, without the block before it, so the test fills the latched
  // inputs itself.
  t.LatchedAxis = a_;
  t.LatchedMode = mc::mcTQ_MODE_NARROW;
  // A gain of 0 would make the divisor of delta 0; the function returns 1 and leaves the error in
  // InternalErrorID instead.
  EXPECT_EQ(mc::SpeedLimitCalculation(&t), 1);
  EXPECT_EQ(t.InternalErrorID, mc::mcERR_GENERAL_INTERNAL);
}

TEST_F(ZkTorqueTest, RunningAtTheSpeedLimitBeyondTheTimeLimitEndsWith29311AfterTheSwitchOff) {
  zk_.Mode = mc::mcTQ_MODE_TIME_LIMIT;
  zk_.TimeLimit = 0.5f;
  ASSERT_NO_FATAL_FAILURE(running());
  status(zk_.ImageOffset, 0x5);
  // The time at the limit counts from this call. 0.4 s later the block goes on; another 0.2 s make
  // 0.6 s, over the limit of 0.5 s.
  call(zk_);
  EXPECT_EQ(zk_.InVelocityLimit, 1);
  b_.advance_us(400000);
  call(zk_);
  EXPECT_EQ(zk_.State, mc::mcZTQ_PREPARED);
  b_.advance_us(200000);
  call(zk_);
  // The error is held back until the drive has taken the switch-off list, so the program does not
  // see it while torque is still being controlled.
  EXPECT_EQ(zk_.Error, 0);
  EXPECT_EQ(u16_of(last_list(), 1380), mc::mcTQ_CMD_OFF);
  accept();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_TIME_EXCEEDED);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  zk_.Enable = 0;
  call(zk_);
  EXPECT_EQ(zk_.Error, 0);
  EXPECT_EQ(zk_.State, mc::mcZTQ_IDLE);
}

TEST_F(ZkTorqueTest, AnErrorWhileTorqueControlRunsIsShownAfterTheSwitchOff) {
  ASSERT_NO_FATAL_FAILURE(running());
  // The narrowing needs data that was settled when the block was enabled, so switching the mode on
  // later counts as a changed input.
  zk_.Mode = mc::mcTQ_MODE_NARROW;  // switched on by InitData
  zk_.InitData = 1;
  call(zk_);
  EXPECT_EQ(zk_.Error, 0);
  EXPECT_EQ(u16_of(last_list(), 1380), mc::mcTQ_CMD_OFF);
  accept();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_INPUT_CHANGED);
  EXPECT_EQ(b_.errors(a_), (std::vector<uint16_t>{mc::mcERR_INPUT_CHANGED}));
}

TEST_F(ZkTorqueTest, AnErrorWhilePreparedGivesTheAxisBackFirst) {
  zk_.EventParID = 584;
  ASSERT_NO_FATAL_FAILURE(enable());
  accept();
  ASSERT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_TORQUE_CONTROL);
  // A NaN passes simple range comparisons, since each of them is false for it; the input check has
  // to catch it.
  zk_.TorqueRamp = kNaN;
  zk_.InitData = 1;
  call(zk_);
  EXPECT_EQ(u16_of(last_list(), 1015), 0);  // the event start disarmed
  accept();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_INVALID_INPUT);
  // Torque control was prepared but not active, and the axis still has to go back to Standstill
  // before the error is shown.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

TEST_F(ZkTorqueTest, AFailedSwitchOffEndsWithTheListErrorOnce) {
  ASSERT_NO_FATAL_FAILURE(running());
  zk_.Enable = 0;
  call(zk_);
  const size_t sent = lists().size();
  b_.complete_list(a_, ListOutcome::kError);
  call(zk_);
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  // The failed switch-off is not tried again, so the block cannot get stuck in its own ending.
  EXPECT_EQ(lists().size(), sent);
  EXPECT_TRUE(locks_free());
  // Enable is already FALSE, so the error is shown for one call and the block is idle in the next.
  call(zk_);
  EXPECT_EQ(zk_.Error, 0);
  EXPECT_EQ(zk_.State, mc::mcZTQ_IDLE);
}

TEST_F(ZkTorqueTest, EnablingWhileMcTorqueControlRunsSwitchesItOffFirstAndSendsTheDecelerationsBack) {
  // Puts the axis into the state MC_TorqueControl leaves it in while running, without calling that
  // block.
  obj()->PLCopenAxisState = mc::mcSTATE_TORQUE_CONTROL;
  ASSERT_NO_FATAL_FAILURE(enable());
  const BenchAction l = last_list();
  const auto ids = par_ids(l);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin(), ids.begin() + 3), (std::vector<uint16_t>{1180, 1181, 1380}));
  EXPECT_EQ(u16_of(l, 1380), mc::mcTQ_CMD_OFF);
  // 1180 and 1181 twice: the latched deceleration, then the axis's own again.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1180), 2);
  // The second entry from the end is the repeated 1180, which value_of would miss because it stops
  // at the first.
  EXPECT_EQ(entry_f32(l.entries[ids.size() - 2]), kMaxAcc);
}

}  // namespace
