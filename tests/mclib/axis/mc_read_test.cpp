// The read blocks on the block bench: the quiet instance, the wait for the
// axis start-up, the values of the axis object, the torque and digital I/O
// values through a cyclic channel (with the hardware kinds' I/O references),
// the numeric and boolean parameters with the one drive read of 1015, the
// PLCopen state flags, and the axis error list with its texts and
// acknowledgements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_axis_startup.h"
#include "mc_read.h"
#include "mc_zk_cyclic.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

// Events that count_events looks for in the bench's traces. The error event serves one check,
// which proves that a block left no such trace.
constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kExecutedEvent = 65495;

// Walks the traces the bench has gathered so far and counts those where both the event and the
// function block id match. The count covers the whole test, so it tells a trace written once from
// one repeated on each call.
uint32_t count_events(const BlockBench& b, uint16_t event, uint16_t fb) {
  uint32_t n = 0;
  for (const auto& t : b.traces()) n += t.event == event && t.fb == fb ? 1 : 0;
  return n;
}

// Gives each test a bench of its own. b_ must stay declared before axis_, because members are
// initialised in that order and axis_ is taken from b_.real().
class ReadTest : public ::testing::Test {
 protected:
  // Looks the object up again on each use, from the real axis. It keeps showing that axis even
  // after a test has pointed a block at the virtual one.
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
};

// ---- position and velocity ----

TEST_F(ReadTest, AQuietInstanceIsLeftUntouched) {
  // Enable is 0 in the zeroed instance, while Position and State hold values the block would
  // overwrite if it did any work. Their survival shows that the call returned without running or
  // resetting anything.
  MC_ReadActualPosition_typ p{};
  p.Axis = axis_;
  p.Position = 1.5f;
  p.State = 3;
  MC_ReadActualPosition(&p);
  EXPECT_EQ(p.Position, 1.5f);
  EXPECT_EQ(p.State, 3);
  EXPECT_TRUE(b_.traces().empty());
}

TEST_F(ReadTest, PositionWaitsForTheStartUpAndIsNotValidWhilePending) {
  // The first of three stages. Without the start-up the block is Busy and stays in State 0; with
  // it done but the position pending, the value is shown without Valid; once the position is no
  // longer pending, Valid follows.
  obj()->startup_done = 0;
  obj()->modulo.act_user_pos = 12.5f;
  MC_ReadActualPosition_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  MC_ReadActualPosition(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.State, 0);
  obj()->startup_done = 1;
  obj()->position_pending = 1;
  MC_ReadActualPosition(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.Position, 12.5f);
  obj()->position_pending = 0;
  MC_ReadActualPosition(&p);
  EXPECT_EQ(p.Valid, 1);
  // Three enabled calls have been made by now, yet the executed trace was written a single time,
  // so it marks the start of the block and not each cycle.
  EXPECT_EQ(count_events(b_, kExecutedEvent, mc::mcFB_READ_POSITION), 1u);
  p.Enable = 0;
  MC_ReadActualPosition(&p);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.State, 0);
}

TEST_F(ReadTest, AFailedStartUpIsShownWithoutATrace) {
  // The start-up error held in the axis object becomes the block's own ErrorID. Dropping Enable
  // clears Error and ErrorID although McInitState still holds the failure.
  obj()->McInitState = mc::mcERR_GLOBAL_INIT;
  MC_ReadActualVelocity_typ v{};
  v.Axis = axis_;
  v.Enable = 1;
  MC_ReadActualVelocity(&v);
  EXPECT_EQ(v.Error, 1);
  EXPECT_EQ(v.ErrorID, mc::mcERR_GLOBAL_INIT);
  EXPECT_EQ(v.Busy, 0);
  EXPECT_TRUE(b_.traces().empty());
  v.Enable = 0;
  MC_ReadActualVelocity(&v);
  EXPECT_EQ(v.Error, 0);
  EXPECT_EQ(v.ErrorID, 0);
}

TEST_F(ReadTest, VelocityFollowsTheAxisObjectAndAnAxisChangeFails) {
  MC_ReadActualVelocity_typ v{};
  v.Axis = axis_;
  v.Enable = 1;
  obj()->act_vel = -3.25f;
  MC_ReadActualVelocity(&v);
  EXPECT_EQ(v.Valid, 1);
  EXPECT_EQ(v.Velocity, -3.25f);
  // The instance remembers the axis it started on, so a different Axis under a held Enable is an
  // error and not a new start. The error is listed under the original axis, and the velocity falls
  // back to zero so that no old value stays visible.
  v.Axis = b_.virt();
  MC_ReadActualVelocity(&v);
  EXPECT_EQ(v.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(v.Valid, 0);
  EXPECT_EQ(v.Velocity, 0.0f);
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{mc::mcERR_AXIS_CHANGED}));
}

// ---- torque and digital I/O through a cyclic channel ----

// The bench's channel with a POWERLINK telegram set up, as the axis start-up
// leaves it.
class ChannelReadTest : public ReadTest {
 protected:
  // Runs after ReadTest has built the bench and after entry_ has been initialised. entry_ is a
  // member and not a local, so it is still there while the test body runs.
  ChannelReadTest() {
    fixtures::plk_telegram_up(b_, entry_);
  }
  mc::McMod* mod() { return obj()->mc_mod; }
  // The drive took the layout list and has answered a whole rotation.
  void drive_confirms() {
    b_.complete_list(axis_, ListOutcome::kDone);
  }
  // Copies the wait target as it stands at this moment, so the tests call it after the block call
  // that follows drive_confirms. A target set later would not be met by this echo.
  void drive_echoes() { mod()->last_counter_echoed = mod()->wait_target; }
  // Checks the parameter list lock, the object lock and the cyclic channel lock together. One lock
  // left held would block other users of the axis or its module.
  bool locks_free() {
    return obj()->par_list_lock == 0 && obj()->obj_lock == 0 && mod()->cycl_lock == 0;
  }
  // Gathers the ParIDs the layout lists ask the drive to send cyclically, over all parameter list
  // actions so far. The value is stored low byte first: 277 is 0x0115, so value[0] is 0x15 and
  // value[1] is 0x01, giving 21 + 256.
  std::vector<uint16_t> layout_par_ids() {
    std::vector<uint16_t> v;
    for (const auto& a : b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST)) {
      for (const ParListEntry& e : a.entries) {
        if (e.par_id == mc::mcPARID_READ_PARID) v.push_back(static_cast<uint16_t>(e.value[0] | e.value[1] << 8));
      }
    }
    return v;
  }

  mc::McModEntry entry_{};
};

// Follows a set-up in order: the first call sends the layout list, the drive accepts it, a further
// call goes on to wait for the echoed counter, and the echo releases the value. Until then Torque
// stays 0.
TEST_F(ChannelReadTest, TorqueIsZeroUntilTheChannelCarriesIt) {
  MC_ReadActualTorque_typ t{};
  t.Axis = axis_;
  t.Enable = 1;
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.Busy, 1);
  EXPECT_EQ(t.Valid, 0);
  EXPECT_EQ(layout_par_ids(), (std::vector<uint16_t>{277}));
  drive_confirms();
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.Torque, 0.0f);
  EXPECT_EQ(t.Valid, 0);
  const float torque = 1.75f;
  // ImageOffset is the place the block got for its value during set-up, so it can be used only
  // after the calls above. The float is copied as four raw bytes, and it lies in the image before
  // the echo to show that the block holds it back.
  std::memcpy(&mod()->read_image[t.ImageOffset], &torque, 4);
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.Torque, 0.0f);  // not yet confirmed
  drive_echoes();
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.Valid, 1);
  EXPECT_EQ(t.Torque, 1.75f);
  EXPECT_TRUE(locks_free());
  // Traced when the block started and when its channel was ready.
  EXPECT_EQ(count_events(b_, kExecutedEvent, mc::mcFB_READ_TORQUE), 2u);
}

// The axis type is checked before any lists are sent, so the bench must have recorded no action at
// all.
TEST_F(ChannelReadTest, TorqueOnAVirtualAxisIsRefused) {
  MC_ReadActualTorque_typ t{};
  t.Axis = b_.virt();
  t.Enable = 1;
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.ErrorID, mc::mcERR_AXIS_TYPE);
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(ChannelReadTest, TheErrorStateGivesBackTheLocksOfASetUp) {
  MC_ReadActualTorque_typ t{};
  t.Axis = axis_;
  t.Enable = 1;
  MC_ReadActualTorque(&t);
  ASSERT_FALSE(locks_free());  // the layout list is out
  t.Axis = b_.virt();           // the application changed the axis
  MC_ReadActualTorque(&t);
  // The locks belong to the axis the set-up began on, while t.Axis already names another one.
  // obj() and mod() still look at the first axis, so these checks show that the block released the
  // locks there and cleared its tokens.
  EXPECT_EQ(t.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(t.ParListToken, 0);
  EXPECT_EQ(t.CyclicToken, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(mod()->cycl_lock, 0);
}

TEST_F(ChannelReadTest, ARefusedLayoutListEndsTheBlockWithItsLocksFree) {
  MC_ReadActualTorque_typ t{};
  t.Axis = axis_;
  t.Enable = 1;
  MC_ReadActualTorque(&t);
  // The refusal arrives while the block holds its locks and waits for the list. The next call must
  // report the transfer error and also give back all three locks, or later set-ups on the axis
  // could not proceed.
  b_.complete_list(axis_, ListOutcome::kRefused);
  MC_ReadActualTorque(&t);
  EXPECT_EQ(t.Error, 1);
  EXPECT_EQ(t.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_TRUE(locks_free());
}

// One I/O reference tried on one hardware kind. The kind is signed because -1 stands for a kind
// that has not been read yet.
struct IoCase {
  const char* name;
  int8_t hw_kind;
  uint8_t slot, number;
  bool output;
  uint16_t error;  // 0 accepted
};

// Each row runs on a newly built fixture, so the check for an empty action list cannot be
// disturbed by a row that ran earlier.
class IoReferences : public ChannelReadTest, public ::testing::WithParamInterface<IoCase> {};

TEST_P(IoReferences, AreAdmittedByTheDrivesHardwareKind) {
  const IoCase& c = GetParam();
  // The kind must be set before the first call, because that call already accepts or refuses the
  // reference.
  axis_->hw_kind = c.hw_kind;
  // Both blocks take this instance type, so the conditional below can choose between two functions
  // of the same signature.
  MC_ReadDigitalInput_typ d{};
  d.Axis = axis_;
  d.IO = {c.slot, c.number};
  d.Enable = 1;
  (c.output ? MC_ReadDigitalOutput : MC_ReadDigitalInput)(&d);
  EXPECT_EQ(d.ErrorID, c.error);
  if (c.error == 0) {
    // The ParID depends on the slot and the direction, not on the number: slot 2 output 10 asks
    // for 5640 + 2 = 5642, and slot 4 input 8 for 5632 + 4 = 5636. The number matters for the bit
    // picked out of the word later.
    const uint16_t base = c.output ? 5640 : 5632;
    EXPECT_EQ(layout_par_ids(), (std::vector<uint16_t>{static_cast<uint16_t>(base + c.slot)}));
  } else {
    EXPECT_TRUE(b_.actions().empty());
  }
}

// The rows pair accepted references with refused neighbours. On kind 5, input 7 passes and input 6
// does not; on kind 1, number 10 in slot 2 passes as an output but not as an input. The unread
// kind accepts slot 4, and number 0 is refused because numbers start at 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, IoReferences,
    ::testing::Values(IoCase{"kind5_input6_refused", 5, 1, 6, false, mc::mcERR_INVALID_INPUT},
                      IoCase{"kind5_input7", 5, 1, 7, false, 0},
                      IoCase{"kind9_output8", 9, 1, 8, true, 0},
                      IoCase{"kind6_output9_refused", 6, 1, 9, true, mc::mcERR_INVALID_INPUT},
                      IoCase{"kind12_input10", 12, 1, 10, false, 0},
                      IoCase{"kind12_slot2_refused", 12, 2, 1, true, mc::mcERR_INVALID_INPUT},
                      IoCase{"kind1_output10_slot2", 1, 2, 10, true, 0},
                      IoCase{"kind1_input10_refused", 1, 2, 10, false, mc::mcERR_INVALID_INPUT},
                      IoCase{"kind1_slot1_refused", 1, 1, 1, false, mc::mcERR_INVALID_INPUT},
                      IoCase{"kind1_slot5_refused", 1, 5, 1, true, mc::mcERR_INVALID_INPUT},
                      IoCase{"unread_kind_slot4", -1, 4, 8, false, 0},
                      IoCase{"number0_refused", 1, 2, 0, true, mc::mcERR_INVALID_INPUT}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ChannelReadTest, ADigitalInputShowsItsBitOnceTheAxisIsInitialised) {
  axis_->hw_kind = 5;
  MC_ReadDigitalInput_typ d{};
  d.Axis = axis_;
  d.IO = {1, 7};
  d.Enable = 1;
  MC_ReadDigitalInput(&d);
  drive_confirms();
  MC_ReadDigitalInput(&d);
  drive_echoes();
  // Input n sits in bit n - 1, so input 7 gives 1 << 6 = 0x0040, the same value expected in
  // BitMask below.
  const uint16_t word = 0x0040;  // input 7
  std::memcpy(&mod()->read_image[d.ImageOffset], &word, 2);
  // The channel is confirmed and the bit is set, so the axis state is the sole reason left for the
  // block to stay Busy without Valid.
  obj()->PLCopenAxisState = 0;
  MC_ReadDigitalInput(&d);
  EXPECT_EQ(d.Busy, 1);
  EXPECT_EQ(d.Valid, 0);
  obj()->PLCopenAxisState = mc::mcSTATE_DISABLED;
  MC_ReadDigitalInput(&d);
  EXPECT_EQ(d.Valid, 1);
  EXPECT_EQ(d.Value, 1);
  EXPECT_EQ(d.BitMask, 0x0040);
  EXPECT_EQ(d.RawValue, 0x0040);
  // This is the bit of input 8. The masked result is 0, so Value drops while Valid stays: a
  // neighbouring input must not leak into the one asked for.
  const uint16_t other = 0x0080;
  std::memcpy(&mod()->read_image[d.ImageOffset], &other, 2);
  MC_ReadDigitalInput(&d);
  EXPECT_EQ(d.Value, 0);
  EXPECT_EQ(d.Valid, 1);
}

// ---- boolean and numeric parameters ----

TEST_F(ReadTest, BooleanParametersAreThoseOfARealAxis) {
  MC_ReadBoolParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  // One instance stays enabled through all numbers, so a changed ParameterNumber must take effect
  // on the very next call without a new edge of Enable.
  for (int16_t n : {4, 5, 6}) {
    p.ParameterNumber = n;
    MC_ReadBoolParameter(&p);
    EXPECT_EQ(p.Valid, 1) << n;
    EXPECT_EQ(p.Value, 1) << n;
  }
  p.ParameterNumber = 7;
  MC_ReadBoolParameter(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PARAMETER_NUMBER);
  EXPECT_EQ(p.Value, 0);

  // Number 4 is valid on the real axis above, so the refusal here comes from the axis being
  // virtual. A new instance keeps the error of p out of the result.
  MC_ReadBoolParameter_typ v{};
  v.Axis = b_.virt();
  v.Enable = 1;
  v.ParameterNumber = 4;
  MC_ReadBoolParameter(&v);
  EXPECT_EQ(v.ErrorID, mc::mcERR_PARAMETER_NUMBER);
}

struct ParCase {
  const char* name;
  int16_t number;
  float value;     // expected, when no error
  uint16_t error;  // 0 valid
};

// The constructor gives the axis object values that differ from each other, so a parameter number
// wired to the wrong field shows up as a wrong result. Numbers without a value set here are
// expected to show what the bench starts with.
class Parameters : public ReadTest, public ::testing::WithParamInterface<ParCase> {
 protected:
  Parameters() {
    obj()->cmd_pos = 7.5f;
    obj()->sw_limit_pos = 1000.0f;
    obj()->cmd_vel = 40.0f;
    // Parameter 1000 shows this raw value, while parameter 11 applies it to the commanded
    // velocity: 40 * 5000 / 10000 = 20, so 10000 means the full velocity.
    obj()->velocity_override = 5000.0f;
    obj()->max_jerk = 9.0f;
    obj()->basis_move[4] = 33.0f;
    obj()->tolerance = 0.25f;
    obj()->mod_cycle_us = 2000;
    obj()->mod_cycle_total_us = 4000;
  }
};

TEST_P(Parameters, ShowTheAxisObjectsValue) {
  const ParCase& c = GetParam();
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = c.number;
  MC_ReadParameter(&p);
  EXPECT_EQ(p.ErrorID, c.error);
  EXPECT_EQ(p.Valid, c.error == 0 ? 1 : 0);
  // The value of a refused row is a filler and is not compared; for such rows Valid must be 0 and
  // the error must match.
  if (c.error == 0) {
    EXPECT_EQ(p.Value, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Parameters,
    ::testing::Values(ParCase{"commanded_position", 1, 7.5f, 0},
                      ParCase{"sw_limit_pos", 2, 1000.0f, 0},
                      ParCase{"bool_refused", 5, 0.0f, mc::mcERR_PARAMETER_NUMBER},
                      ParCase{"commanded_velocity_with_override", 11, 20.0f, 0},
                      ParCase{"jerk", 16, 9.0f, 0},
                      ParCase{"override", 1000, 5000.0f, 0},
                      ParCase{"basis_acc_negative", 1005, 33.0f, 0},
                      ParCase{"units_factor", 1007, 1.0f, 0},
                      ParCase{"tolerance", 1009, 0.25f, 0},
                      ParCase{"interpolation_zk_default", 1010, 2.0f, 0},
                      ParCase{"interpolation_default", 1011, 1.0f, 0},
                      ParCase{"movement_mode_default", 1012, 255.0f, 0},
                      ParCase{"stop_config_default", 1013, 255.0f, 0},
                      ParCase{"ignore_sw_ends_default", 1014, 0.0f, 0},
                      ParCase{"real_setting", 1016, 0.0f, 0},
                      ParCase{"module_cycle", 1017, 2000.0f, 0},
                      ParCase{"module_cycle_total", 1018, 4000.0f, 0},
                      ParCase{"auxiliary_record", 1019, 0.0f, mc::mcERR_PARAMETER_NUMBER},
                      ParCase{"unknown", 17, 0.0f, mc::mcERR_PARAMETER_NUMBER}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReadTest, ParametersOfARoleTheVirtualAxisLacksAndTimingOnCanAreRefused) {
  MC_ReadParameter_typ p{};
  p.Axis = b_.virt();
  p.Enable = 1;
  p.ParameterNumber = 2;  // role 2 has no ParID on a virtual axis
  MC_ReadParameter(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PARAMETER_NUMBER);

  // The module cycle is a matter of the network, so the same number 1017 that works in the table
  // above is refused on the real axis once its network type is 0.
  axis_->network_type = 0;
  MC_ReadParameter_typ q{};
  q.Axis = axis_;
  q.Enable = 1;
  q.ParameterNumber = 1017;
  MC_ReadParameter(&q);
  EXPECT_EQ(q.ErrorID, mc::mcERR_PARAMETER_NUMBER);
}

TEST_F(ReadTest, TimingIsShownButNotValidWhileTheNetworkIsNotInitialised) {
  obj()->mod_cycle_us = 2000;
  axis_->net_initialised = 0;
  obj()->PLCopenAxisState = 0;  // no network check before the axis is known
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = 1017;
  MC_ReadParameter(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.Valid, 0);
  // The value is already passed through, so a reader must go by Valid and not by a value other
  // than zero.
  EXPECT_EQ(p.Value, 2000.0f);
}

// The first call takes the list lock and sends one read request, and the answer ends the request
// and frees the lock. Later calls show the value again without a second request, which the
// unchanged action count proves.
TEST_F(ReadTest, Parameter1015IsReadFromTheDriveOnce) {
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = 1015;
  MC_ReadParameter(&p);
  ASSERT_EQ(b_.actions(165, 265).size(), 1u);
  EXPECT_EQ(b_.actions(165, 265)[0].requested_par_id, 248);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_NE(obj()->par_list_lock, 0);
  float answer = 12.5f;
  int32_t bits;
  // The answer travels as a 32-bit integer that holds the bit pattern of the float. For 12.5 that
  // is 0x41480000; a plain conversion would give the integer 12 and a wrong result.
  std::memcpy(&bits, &answer, 4);
  b_.answer_read(axis_, bits);
  MC_ReadParameter(&p);
  EXPECT_EQ(p.Valid, 1);
  EXPECT_EQ(p.Value, 12.5f);
  EXPECT_EQ(obj()->par_list_lock, 0);
  MC_ReadParameter(&p);
  EXPECT_EQ(p.Value, 12.5f);
  EXPECT_EQ(b_.actions(165, 265).size(), 1u);
  // Another number is shown from the next call on.
  obj()->sw_limit_pos = 50.0f;
  p.ParameterNumber = 2;
  MC_ReadParameter(&p);
  EXPECT_EQ(p.Valid, 1);
  EXPECT_EQ(p.Value, 50.0f);
}

TEST_F(ReadTest, AFailedDriveReadGives29226AndFreesTheList) {
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = 1015;
  MC_ReadParameter(&p);
  // Writes a failure status into the axis's request while the block waits for it. The block must
  // turn it into its error and release the list lock in the same call.
  axis_->request.status = 0xFFFF;
  MC_ReadParameter(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// Enable falling while the drive read is out must not leave the list lock
// held, or every list-sending block of the axis would wait for ever.
TEST_F(ReadTest, ADriveReadIsFollowedToItsAnswerWhenEnableFalls) {
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = 1015;
  MC_ReadParameter(&p);
  p.Enable = 0;
  MC_ReadParameter(&p);
  EXPECT_NE(obj()->par_list_lock, 0);
  EXPECT_EQ(p.Busy, 1);
  // The answer ends the request, and with it the lock, but the value is no longer wanted: the
  // instance returns to State 0 with neither Busy nor Valid set.
  b_.answer_read(axis_, 0);
  MC_ReadParameter(&p);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(p.State, 0);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.Valid, 0);
}

TEST_F(ReadTest, ABusyListLockIsWaitedFor) {
  uint8_t token = 0;
  // The test takes the lock as another block would. The token returned here is the one needed to
  // release it again further down.
  ASSERT_EQ(mc::lockMcObjParArray(obj(), &token), 1);
  MC_ReadParameter_typ p{};
  p.Axis = axis_;
  p.Enable = 1;
  p.ParameterNumber = 1015;
  MC_ReadParameter(&p);
  // With the lock held elsewhere the block neither sends its request nor reports an error. It
  // stays Busy and tries again on each call, so the first call after the release sends the
  // request.
  EXPECT_TRUE(b_.actions(165, 265).empty());
  EXPECT_EQ(p.Busy, 1);
  mc::unlockMcObjParArray(obj(), token);
  MC_ReadParameter(&p);
  EXPECT_EQ(b_.actions(165, 265).size(), 1u);
}

// ---- status ----

struct StatusCase {
  uint16_t state;
  // A pointer to a member, so that a row can name the one output it expects and the test can read
  // it from any instance.
  uint8_t MC_ReadStatus_typ::*flag;  // null: Valid without a flag
};

class StatusFlags : public ReadTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusFlags, OneFlagPerMainState) {
  const StatusCase& c = GetParam();
  obj()->PLCopenAxisState = c.state;
  MC_ReadStatus_typ s{};
  s.Axis = axis_;
  s.Enable = 1;
  MC_ReadStatus(&s);
  EXPECT_EQ(s.Valid, 1);
  uint32_t set = 0;
  // Sums the bytes from ErrorStop to Homing, so a second flag set by mistake raises the total
  // above 1. This relies on the flags being adjacent uint8_t members, with ErrorStop first and
  // Homing last; a flag placed outside that range would not be counted.
  for (uint8_t* f = &s.ErrorStop; f <= &s.Homing; ++f) set += *f;
  EXPECT_EQ(set, c.flag != nullptr ? 1u : 0u);
  if (c.flag != nullptr) {
    EXPECT_EQ(s.*c.flag, 1);
  }
}

// The main state is the high byte: 1537 is 6 * 256 + 1 and 2053 is 8 * 256 + 5, so these two rows
// show that the low byte does not change the flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusFlags,
    ::testing::Values(StatusCase{0, nullptr}, StatusCase{256, &MC_ReadStatus_typ::Disabled},
                      StatusCase{512, &MC_ReadStatus_typ::StandStill},
                      StatusCase{768, &MC_ReadStatus_typ::Homing},
                      StatusCase{1024, &MC_ReadStatus_typ::ErrorStop},
                      StatusCase{1280, &MC_ReadStatus_typ::Stopping},
                      StatusCase{1537, &MC_ReadStatus_typ::DiscreteMotion},
                      StatusCase{1792, &MC_ReadStatus_typ::ContinuousMotion},
                      StatusCase{2053, &MC_ReadStatus_typ::SynchronizedMotion}));

TEST_F(ReadTest, AnUnknownStateIsAnErrorForOneCallOnly) {
  MC_ReadStatus_typ s{};
  s.Axis = axis_;
  s.Enable = 1;
  // 2304 is 9 * 256, which has no flag of its own. The error is not latched: with 512 the next
  // call shows StandStill although Enable was never dropped, and no error event is traced.
  obj()->PLCopenAxisState = 2304;  // main state 9: a drive movement
  MC_ReadStatus(&s);
  EXPECT_EQ(s.Error, 1);
  EXPECT_EQ(s.ErrorID, mc::mcERR_UNKNOWN_STATE);
  EXPECT_EQ(s.Valid, 0);
  obj()->PLCopenAxisState = 512;
  MC_ReadStatus(&s);
  EXPECT_EQ(s.Error, 0);
  EXPECT_EQ(s.ErrorID, 0);
  EXPECT_EQ(s.StandStill, 1);
  EXPECT_EQ(count_events(b_, kErrorEvent, mc::mcFB_READ_STATUS), 0u);
}

// ---- the axis error list ----

class AxisErrorTest : public ReadTest {
 protected:
  // Sets up the axis error section as the error manager would: the number of records waiting and
  // the number of the one on display. pending(0, 0) stands for an empty list.
  void pending(uint8_t errors, uint16_t displayed) {
    axis_->err.errors = errors;
    axis_->err.displayed.error = displayed;
  }
  void call() { MC_ReadAxisError(&e_); }
  // An enabled instance on the axis that asks for texts into `buffer`.
  void enable_with_text(MC_ReadAxisError_typ& e, char* buffer, uint16_t length,
                        const char* name) {
    e.Axis = axis_;
    e.Enable = 1;
    e.DataAddress = buffer;
    e.DataLength = length;
    // Copies the terminating zero as well, so the name and its zero must fit into DataObjectName.
    std::strcpy(e.DataObjectName, name);
  }
  MC_ReadAxisError_typ e_{};
  char text_[80] = {};
};

TEST_F(AxisErrorTest, WithoutTextShowsTheRecordAndCount) {
  pending(2, 4015);
  axis_->err.fb_errors = 1;
  e_.Axis = axis_;
  e_.Enable = 1;
  call();
  EXPECT_EQ(e_.Valid, 1);
  EXPECT_EQ(e_.Busy, 1);
  EXPECT_EQ(e_.AxisErrorID, 4015);
  // The count adds both kinds of records, 2 axis errors and 1 function block error.
  EXPECT_EQ(e_.AxisErrorCount, 3);
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(AxisErrorTest, HoldingAcknowledgeAcknowledgesOneRecord) {
  pending(2, 4015);
  e_.Axis = axis_;
  e_.Enable = 1;
  call();
  e_.Acknowledge = 1;
  // Acknowledge works on its rising edge, so five calls with the input held remove one record.
  // Without that, a held input would wipe records nobody has seen.
  for (int i = 0; i < 5; ++i) call();
  EXPECT_EQ(b_.actions(1, 257).size(), 1u);
  e_.Acknowledge = 0;
  call();
  e_.Acknowledge = 1;
  call();
  call();
  EXPECT_EQ(b_.actions(1, 257).size(), 2u);
}

TEST_F(AxisErrorTest, ABusyManagerDropsTheAcknowledgement) {
  pending(1, 4015);
  e_.Axis = axis_;
  e_.Enable = 1;
  call();
  // The manager's answer is prepared before the edge, since the acknowledgement is sent within the
  // call that sees it.
  b_.answer(1, 257, 1);
  e_.Acknowledge = 1;
  call();
  call();
  EXPECT_EQ(b_.actions(1, 257).size(), 1u);  // not repeated without a new edge
}

// Takes one text through its whole course: the request with buffer, length and name, the answer,
// the acknowledgement, and the emptied list. Valid must wait for the text, so that the error
// number and its text appear together.
TEST_F(AxisErrorTest, TheTextIsRequestedIntoTheBuffer) {
  pending(1, 29217);
  e_.Axis = axis_;
  e_.Enable = 1;
  e_.DataAddress = text_;
  e_.DataLength = sizeof text_;
  std::strcpy(e_.DataObjectName, "mcErrTxt");
  call();
  ASSERT_EQ(b_.actions(1, 271).size(), 1u);
  EXPECT_EQ(axis_->err.text_buffer, text_);
  EXPECT_EQ(axis_->err.text_length, sizeof text_);
  // The object name starts at element 4 of the options, behind the elements that precede it.
  EXPECT_STREQ(reinterpret_cast<const char*>(axis_->err.text_options + 4), "mcErrTxt");
  EXPECT_EQ(e_.Valid, 0);
  // The manager has written the text.
  std::strcpy(text_, "Invalid input parameter");
  axis_->err.text_request = 1;
  call();
  EXPECT_EQ(e_.Valid, 1);
  EXPECT_EQ(e_.AxisErrorID, 29217);
  // Acknowledged: the next record's text is asked for at once. The list
  // then empties, and once that text has come the buffer is cleared.
  e_.Acknowledge = 1;
  // A single call both acknowledges the record and requests the next text, which is why both
  // counts are checked after it.
  call();
  EXPECT_EQ(b_.actions(1, 257).size(), 1u);
  EXPECT_EQ(b_.actions(1, 271).size(), 2u);
  pending(0, 0);
  call();
  call();
  EXPECT_EQ(text_[0], 0);
  EXPECT_EQ(e_.AxisErrorID, 0);
  EXPECT_EQ(e_.AxisErrorCount, 0);
}

// The text request sits in the axis's error section, which every
// MC_ReadAxisError of the axis shares: each request must carry the length
// and name of the buffer it points at, not those another instance set.
TEST_F(AxisErrorTest, EachTextRequestCarriesTheLengthAndNameOfItsOwnBuffer) {
  char small[40] = {};
  enable_with_text(e_, small, sizeof small, "mcErrTxt");
  MC_ReadAxisError_typ other{};
  enable_with_text(other, text_, sizeof text_, "otherTxt");
  call();
  MC_ReadAxisError(&other);
  // Both instances are enabled but no record is waiting, so neither has asked for a text. The
  // second was enabled last; had its length and name been stored in the shared section then, the
  // request of e_ below would carry 80 and otherTxt.
  ASSERT_TRUE(b_.actions(1, 271).empty());
  pending(1, 29217);
  call();
  ASSERT_EQ(b_.actions(1, 271).size(), 1u);
  EXPECT_EQ(axis_->err.text_buffer, small);
  EXPECT_EQ(axis_->err.text_length, sizeof small);
  EXPECT_STREQ(reinterpret_cast<const char*>(axis_->err.text_options + 4), "mcErrTxt");
  // The application moves the text to another, smaller buffer while enabled.
  char smaller[40] = {};
  other.DataAddress = smaller;
  other.DataLength = sizeof smaller;
  // The section still holds the values of e_, and the instance itself was enabled with 80 bytes.
  // The request must carry the new length of 40, or the manager could write past the end of the
  // smaller buffer.
  MC_ReadAxisError(&other);
  ASSERT_EQ(b_.actions(1, 271).size(), 2u);
  EXPECT_EQ(axis_->err.text_buffer, smaller);
  EXPECT_EQ(axis_->err.text_length, sizeof smaller);
  EXPECT_STREQ(reinterpret_cast<const char*>(axis_->err.text_options + 4), "otherTxt");
}

// One way a text request can fail. Rows with text_status 0 fail on the block's own inputs; the
// others fail on what the manager answers.
struct TextCase {
  const char* name;
  bool buffer;
  uint16_t length;
  const char* object;
  uint16_t text_status;  // the manager's answer, 0 none
  uint16_t error;
};

class TextRequests : public AxisErrorTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextRequests, AreRefusedWithTheirError) {
  const TextCase& c = GetParam();
  pending(1, 4015);
  e_.Axis = axis_;
  e_.Enable = 1;
  e_.DataAddress = c.buffer ? text_ : nullptr;
  e_.DataLength = c.length;
  // Copies the name without its terminating zero and at most 14 characters. Shorter names still
  // end properly because e_ starts zeroed, while the row with 14 characters leaves no zero behind
  // them.
  std::memcpy(e_.DataObjectName, c.object, std::min<size_t>(std::strlen(c.object), 14));
  call();
  if (c.text_status != 0) {
    // Set after the first call, because the answer belongs to the request which that call sends.
    // The second call then turns it into the block's error.
    axis_->err.text_status = c.text_status;
    call();
  }
  EXPECT_EQ(e_.ErrorID, c.error);
  EXPECT_EQ(e_.Error, 1);
  EXPECT_EQ(e_.Valid, 0);
  EXPECT_EQ(e_.AxisErrorCount, 0);
  // The list must hold exactly one entry, so the error is reported once and without a different
  // one beside it.
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{c.error}));
}

// Without a buffer the error depends on what else is given: a name leads to the data address
// error, a length to invalid input. A name of 12 characters is already too long even though it is
// terminated. The manager's answers 1, 2 and 3 map to the address, length and missing text errors.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextRequests,
    ::testing::Values(
        TextCase{"name_without_buffer", false, 0, "mcErrTxt", 0, mc::mcERR_DATA_ADDRESS},
        TextCase{"length_without_buffer", false, 40, "", 0, mc::mcERR_INVALID_INPUT},
        TextCase{"buffer_without_length", true, 0, "", 0, mc::mcERR_INVALID_INPUT},
        TextCase{"no_name", true, 80, "", 0, mc::mcERR_NO_DATA_OBJECT},
        TextCase{"name_too_long", true, 80, "abcdefghijkl", 0, mc::mcERR_INVALID_INPUT},
        TextCase{"name_unterminated", true, 80, "abcdefghijklmn", 0, mc::mcERR_INVALID_INPUT},
        TextCase{"manager_no_buffer", true, 80, "mcErrTxt", 1, mc::mcERR_DATA_ADDRESS},
        TextCase{"buffer_of_20", true, 20, "mcErrTxt", 2, mc::mcERR_DATA_LENGTH},
        TextCase{"no_text", true, 80, "mcErrTxt", 3, mc::mcERR_NO_ERROR_TEXT}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
