// The write blocks on the block bench: the settings MC_WriteParameter stores
// at once and their ranges, the lists it sends and what the axis keeps only
// once the drive accepted them, the refused and failed lists that end the
// command with the list lock free, the entries MC_WriteDigitalOutput sends
// per hardware kind, and MC_WriteBoolParameter's refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_axis_startup.h"
#include "mc_read.h"
#include "mc_write.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

using Entries = std::vector<std::pair<uint16_t, uint32_t>>;

// Takes the first four bytes of each entry whatever the width of its parameter, so callers must
// mask the upper bytes for u8 and u16 values. Float parameters come out as their bit pattern and
// are compared through bits().
Entries entries_of(const fixtures::BenchAction& a) {
  Entries v;
  for (const ParListEntry& e : a.entries) {
    uint32_t value = 0;
    std::memcpy(&value, e.value, 4);
    v.emplace_back(e.par_id, value);
  }
  return v;
}

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The offset counts bytes from the start of the axis structure; memcpy reads the float there
// without relying on alignment or breaking the aliasing rules.
float ax_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, 4);
  return v;
}

// Drives one block instance, w_, whose state lasts from call to call. A test that issues a second
// command therefore first calls the block once with Execute at 0, which ends the previous command
// and clears its outputs.
class WriteParameterTest : public ::testing::Test {
 protected:
  // BenchOptions takes the period first, so the two arguments change places here. The defaults,
  // factor 1 and no period, make user units equal drive units.
  explicit WriteParameterTest(uint32_t factor = 1, int32_t period = 0)
      : b_(fixtures::BenchOptions{period, factor}) {}
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  // Makes a single call. A setting that needs the drive is still waiting afterwards: the test has
  // to supply the outcome with complete_list() and call the block again before Done or an error
  // appears.
  void execute(int16_t number, float value, MOVIQAXIS_typ* axis = nullptr) {
    w_.Axis = axis != nullptr ? axis : axis_;
    w_.ParameterNumber = number;
    w_.Value = value;
    w_.Execute = 1;
    MC_WriteParameter(&w_);
  }
  // The record grows over the whole test and includes sends the manager turned down, so tests that
  // send repeatedly compare against an earlier count or look at the last element.
  std::vector<fixtures::BenchAction> lists() {
    return b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST);
  }
  // Reads through a fresh MC_ReadParameter instance, so the result is the value in user units as
  // an application sees it, not the raw field.
  float read_parameter(int16_t number) {
    MC_ReadParameter_typ r{};
    r.Axis = axis_;
    r.Enable = 1;
    r.ParameterNumber = number;
    MC_ReadParameter(&r);
    EXPECT_EQ(r.Valid, 1) << number;
    return r.Value;
  }
  bool locks_free() { return obj()->par_list_lock == 0 && obj()->obj_lock == 0; }

  // Must stay declared before axis_, whose initialiser calls b_.real(); members are initialised in
  // declaration order.
  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_WriteParameter_typ w_{};
};

// With factor 1000, a value left unscaled or scaled twice shows up at once: 100 in user units has
// to reach the drive as 100000.
class WriteWithFactor : public WriteParameterTest {
 protected:
  WriteWithFactor() : WriteParameterTest(1000) {}
};

TEST_F(WriteWithFactor, SpeedLimitsGoToTheDriveAndAreReadBackOnceAccepted) {
  execute(9, 100.0f);
  ASSERT_EQ(lists().size(), 1u);
  // One write of number 9 sets both directions, so the list carries two ParIDs with the same
  // scaled value, 100 x 1000.
  EXPECT_EQ(entries_of(lists()[0]), (Entries{{119, bits(100000.0f)}, {120, bits(100000.0f)}}));
  EXPECT_EQ(lists()[0].format, mc::mcPARLIST_FORMAT_SHADOW);
  EXPECT_EQ(w_.Busy, 1);
  const float before = obj()->max_vel_appl;
  MC_WriteParameter(&w_);
  EXPECT_EQ(obj()->max_vel_appl, before);  // nothing changes before the drive accepted
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteParameter(&w_);
  EXPECT_EQ(w_.Done, 1);
  EXPECT_TRUE(locks_free());
  // Number 8 was not written itself, yet it follows number 9. Both read back in user units, while
  // the axis structure and the speed_limit fields below hold drive units.
  EXPECT_EQ(read_parameter(8), 100.0f);
  EXPECT_EQ(read_parameter(9), 100.0f);
  EXPECT_EQ(ax_f32(axis_, mc::mcAX_MAX_SPEED_POS), 100000.0f);
  EXPECT_EQ(ax_f32(axis_, mc::mcAX_MAX_SPEED_NEG), 100000.0f);
  EXPECT_EQ(obj()->speed_limit_pos, 100000.0f);
  EXPECT_EQ(obj()->speed_limit_neg, 100000.0f);
  w_.Execute = 0;
  MC_WriteParameter(&w_);
  EXPECT_EQ(w_.Done, 0);
  EXPECT_EQ(w_.State, 0);
}

TEST_F(WriteWithFactor, ANegativeEndPositionRoundsAwayFromZeroAndTruncates) {
  execute(3, -0.3f);
  ASSERT_EQ(lists().size(), 1u);
  // -(0.3 + 0.5/1000) x 1000 = -300.5, truncated toward 0.
  EXPECT_EQ(entries_of(lists()[0]), (Entries{{127, static_cast<uint32_t>(-300)}}));
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteParameter(&w_);
  int32_t stored;
  std::memcpy(&stored, reinterpret_cast<uint8_t*>(axis_) + mc::mcAX_SW_END_NEG, 4);
  EXPECT_EQ(stored, -300);
  // The object keeps the user value as given; only the integer for the drive and the axis
  // structure is rounded, to -300.
  EXPECT_EQ(obj()->sw_limit_neg, -0.3f);
}

// The drive gets a time instead of the jerk itself, found by dividing the acceleration by the
// jerk. A jerk of 0 has no such quotient and is refused before a list goes out.
TEST_F(WriteParameterTest, JerkSendsTheJoltTimeAndRefusesZero) {
  execute(16, 0.0f);
  EXPECT_EQ(w_.ErrorID, mc::mcERR_PARAMETER_VALUE);
  EXPECT_TRUE(lists().empty());
  w_.Execute = 0;
  MC_WriteParameter(&w_);
  // Sets the dividend for the expected entry: 400 / 100 = 4.0.
  obj()->max_acc_appl = 400.0f;
  execute(16, 100.0f);
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(entries_of(lists()[0]), (Entries{{125, bits(4.0f)}}));
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteParameter(&w_);
  EXPECT_EQ(obj()->max_jerk, 100.0f);
}

TEST_F(WriteParameterTest, TheOverrideIsStoredAtOnceButKeptInACyclicMove) {
  execute(1000, 20000.5f);
  EXPECT_EQ(w_.ErrorID, mc::mcERR_PARAMETER_VALUE);
  w_.Execute = 0;
  MC_WriteParameter(&w_);

  // In this state the command still ends with Done, but override_a and velocity_override keep
  // their 10000. Only override_vel takes the new value, as a fraction: 5000 / 10000 = 0.5.
  obj()->PLCopenAxisState = 2053;
  axis_->override_a = 10000;
  obj()->velocity_override = 10000.0f;
  execute(1000, 5000.0f);
  EXPECT_EQ(w_.Done, 1);
  EXPECT_EQ(axis_->override_a, 10000);
  EXPECT_EQ(obj()->velocity_override, 10000.0f);
  EXPECT_EQ(obj()->override_vel, 0.5f);
  w_.Execute = 0;
  MC_WriteParameter(&w_);

  // The same write at standstill does reach override_a, which shows that the state alone held it
  // back before.
  obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
  execute(1000, 5000.0f);
  EXPECT_EQ(w_.Done, 1);
  EXPECT_EQ(axis_->override_a, 5000);
  EXPECT_EQ(read_parameter(1000), 5000.0f);
  EXPECT_TRUE(lists().empty());
  EXPECT_TRUE(locks_free());
}

// An error of 0 marks a row that must be accepted; read_back is ignored in the other rows.
struct SettingCase {
  const char* name;
  int16_t number;
  float value;
  bool virtual_axis;
  uint16_t error;
  float read_back;  // when accepted
};

class Settings : public WriteParameterTest, public ::testing::WithParamInterface<SettingCase> {};

// Done is expected after the single call in execute(), with no complete_list(), because these
// settings never wait for the drive. Accepted and refused rows alike must leave the list record
// empty.
TEST_P(Settings, AreCheckedAndStoredAtOnce) {
  const SettingCase& c = GetParam();
  MOVIQAXIS_typ* a = c.virtual_axis ? b_.virt() : axis_;
  execute(c.number, c.value, a);
  EXPECT_EQ(w_.ErrorID, c.error);
  EXPECT_TRUE(lists().empty());
  if (c.error == 0) {
    EXPECT_EQ(w_.Done, 1);
    // read_parameter() is tied to the real axis, so the rows on the virtual axis need their own
    // read here.
    MC_ReadParameter_typ r{};
    r.Axis = a;
    r.Enable = 1;
    r.ParameterNumber = c.number;
    MC_ReadParameter(&r);
    EXPECT_EQ(r.Value, c.read_back);
  }
}

// The fractional rows pin the conversion to whole numbers: 1.4 reads back as 1 and -0.5 as 0,
// while 255.5 is refused although 255 is accepted. NaN compares false with everything, so a range
// check has to be phrased to reject it. The tolerance on a virtual axis fails on its number, not
// on its value.
INSTANTIATE_TEST_SUITE_P(
    Rows, Settings,
    ::testing::Values(
        SettingCase{"movement_mode_2_6", 1012, 2.6f, false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"movement_mode_255_5", 1012, 255.5f, false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"movement_mode_1_virtual", 1012, 1.0f, true, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"movement_mode_255", 1012, 255.0f, false, 0, 255.0f},
        SettingCase{"movement_mode_1_4", 1012, 1.4f, false, 0, 1.0f},
        SettingCase{"interpolation_3_refused", 1011, 3.0f, false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"interpolation_4", 1010, 4.2f, false, 0, 4.0f},
        SettingCase{"interpolation_minus_half", 1011, -0.5f, false, 0, 0.0f},
        SettingCase{"stop_config_3_5", 1013, 3.5f, false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"stop_config_default", 1013, 255.0f, false, 0, 255.0f},
        SettingCase{"tolerance_negative", 1009, -1.0f, false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"tolerance_nan", 1009, __builtin_nanf(""), false, mc::mcERR_PARAMETER_VALUE, 0},
        SettingCase{"tolerance", 1009, 0.75f, false, 0, 0.75f},
        SettingCase{"tolerance_virtual_no_role", 1009, 0.75f, true, mc::mcERR_PARAMETER_NUMBER, 0}),
    [](const auto& row) { return std::string(row.param.name); });

class WriteWithPeriod : public WriteParameterTest {
 protected:
  WriteWithPeriod() : WriteParameterTest(1, 3600) {}
};

TEST_F(WriteWithPeriod, IgnoringEndPositionsNeedsOneOrThree) {
  execute(1014, 2.0f);
  EXPECT_EQ(w_.ErrorID, mc::mcERR_PARAMETER_VALUE);
  w_.Execute = 0;
  MC_WriteParameter(&w_);
  execute(1014, 3.0f);
  ASSERT_EQ(lists().size(), 1u);
  // This value travels as a plain integer 3, not as the bit pattern of 3.0f.
  EXPECT_EQ(entries_of(lists()[0]), (Entries{{128, 3}}));
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteParameter(&w_);
  EXPECT_EQ(w_.Done, 1);
  EXPECT_EQ(obj()->sw_ends_ignored, 3);
}

TEST_F(WriteParameterTest, NumbersNotServedAreRefusedOnceTheLocksAreHeld) {
  for (int16_t n : {1, 1007}) {
    uint8_t token = 0;
    // The test holds the list lock itself, so the block can only wait. The unserved number is
    // reported on the first call after the lock is given back with its token.
    ASSERT_EQ(mc::lockMcObjParArray(obj(), &token), 1);
    execute(n, 1.0f);
    EXPECT_EQ(w_.Busy, 1) << n;  // waits for the list lock
    EXPECT_EQ(w_.Error, 0) << n;
    mc::unlockMcObjParArray(obj(), token);
    MC_WriteParameter(&w_);
    EXPECT_EQ(w_.ErrorID, mc::mcERR_PARAMETER_NUMBER) << n;
    EXPECT_TRUE(locks_free()) << n;
    w_.Execute = 0;
    MC_WriteParameter(&w_);
  }
  EXPECT_TRUE(lists().empty());
}

TEST_F(WriteParameterTest, ARefusedOrFailedListEndsTheCommandWithTheListLockFree) {
  // Both outcomes must look the same to the application: one error ID, both locks free and the old
  // lag limit kept.
  for (ListOutcome outcome : {ListOutcome::kRefused, ListOutcome::kError}) {
    const float before = obj()->max_pos_lag;
    execute(7, 2.0f);
    // The list lock stays held from the send until the block has seen the outcome.
    ASSERT_NE(obj()->par_list_lock, 0);
    b_.complete_list(axis_, outcome);
    MC_WriteParameter(&w_);
    EXPECT_EQ(w_.Error, 1);
    EXPECT_EQ(w_.ErrorID, mc::mcERR_PARAMETER_VALUE);
    EXPECT_TRUE(locks_free());
    EXPECT_EQ(obj()->max_pos_lag, before);  // the old value stays everywhere
    w_.Execute = 0;
    MC_WriteParameter(&w_);
    EXPECT_EQ(w_.Error, 0);
  }
}

TEST_F(WriteParameterTest, ABusyManagerIsTriedAgain) {
  // The scripted answer applies to the first send only. The block gives up both locks, stays in
  // its send state and sends again on the next call, so the record holds two lists and the second
  // is the one that counts.
  b_.answer(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST, 1);
  execute(1001, 10.0f);
  EXPECT_EQ(w_.State, mc::mcWR_SEND);
  EXPECT_TRUE(locks_free());
  MC_WriteParameter(&w_);
  EXPECT_EQ(w_.State, mc::mcWR_WAIT_DRIVE);
  ASSERT_EQ(lists().size(), 2u);
  EXPECT_EQ(entries_of(lists()[1]), (Entries{{161, bits(10.0f)}}));
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteParameter(&w_);
  // An accepted value lands in three places that must agree: the object's basis_move, its shadow
  // and the axis structure.
  EXPECT_EQ(obj()->basis_move[0], 10.0f);
  EXPECT_EQ(obj()->basis_shadow[0], 10.0f);
  EXPECT_EQ(ax_f32(axis_, mc::mcAX_BASIS_MOVE), 10.0f);
}

// 1001..1006 are the axis structure's basis-move values in its order (speed
// +/-, acceleration +, deceleration +, acceleration -, deceleration -);
// each goes to its own ParID, and the accepted value lands in the shadow of
// its role, where the moves compare against it.
TEST_F(WriteParameterTest, BasisMoveValuesGoToTheirParIDAndTheShadowOfTheirRole) {
  struct Case {
    int16_t number;
    uint16_t par_id;
    uint8_t role;
  };
  // ParIDs follow the numbers in order, but the roles do not: 1004 has role 18 and 1005 has role
  // 17. An index computed straight from the number would swap these two.
  const Case cases[] = {{1001, 161, 14}, {1002, 162, 15}, {1003, 163, 16},
                        {1004, 164, 18}, {1005, 165, 17}, {1006, 166, 19}};
  // Grows with each pass, so a value left in the wrong shadow slot cannot match by chance.
  float value = 10.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    w_.Execute = 0;
    MC_WriteParameter(&w_);
    const size_t sent = lists().size();
    execute(c.number, value);
    ASSERT_EQ(lists().size(), sent + 1);
    EXPECT_EQ(entries_of(lists().back()), (Entries{{c.par_id, bits(value)}}));
    b_.complete_list(axis_, ListOutcome::kDone);
    MC_WriteParameter(&w_);
    ASSERT_EQ(w_.Done, 1);
    // Roles start at 14, so 1004 with role 18 is found at index 4.
    EXPECT_EQ(obj()->basis_shadow[c.role - 14], value);
    value += 1.0f;
  }
}

// ---- MC_WriteDigitalOutput ----

struct OutputCase {
  const char* name;
  int8_t hw_kind;
  uint8_t slot, number;
  bool value;
  Entries sent;
};

class Outputs : public WriteParameterTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Outputs, SendTheEntriesOfTheHardwareKind) {
  const OutputCase& c = GetParam();
  axis_->hw_kind = c.hw_kind;
  MC_WriteDigitalOutput_typ d{};
  d.Axis = axis_;
  d.IO = {c.slot, c.number};
  d.Value = c.value ? 1 : 0;
  d.Execute = 1;
  MC_WriteDigitalOutput(&d);
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0].format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  Entries sent = entries_of(lists()[0]);
  // entries_of() copied four bytes for each entry, so bytes beyond a narrower value are cut off
  // before comparing. Only the entry 6008 + slot is compared over all 32 bits.
  for (auto& [id, v] : sent) {
    if (id != 6008 + c.slot) v &= 0xFFFF;  // u8 and u16 values
    if (id == 97) v &= 0xFF;
  }
  EXPECT_EQ(sent, c.sent);
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_WriteDigitalOutput(&d);
  EXPECT_EQ(d.Done, 1);
  EXPECT_EQ(d.State, mc::mcWR_OUTPUT_DONE);
  EXPECT_TRUE(locks_free());
}

// Output n uses bit n - 1, sent to 5904 + slot to set it or 5912 + slot to clear it. The entry
// 6008 + slot covers both bits of the output's pair: output 5 in slot 2 gives 0x30 to 6010 and
// 0x10 to 5906. Kind 12 sends no pair entry, and kind 5 puts ParID 97 in front.
INSTANTIATE_TEST_SUITE_P(
    Rows, Outputs,
    ::testing::Values(OutputCase{"kind1_slot2_output5_set", 1, 2, 5, true, {{6010, 0x30}, {5906, 0x10}}},
                      OutputCase{"kind5_slot1_output3_clear", 5, 1, 3, false,
                                 {{97, 2}, {6009, 0xC}, {5913, 0x4}}},
                      OutputCase{"kind12_slot1_output3_clear", 12, 1, 3, false, {{5913, 0x4}}},
                      OutputCase{"kind6_output6_no_encoder_type", 6, 1, 6, true,
                                 {{6009, 0x30}, {5905, 0x20}}},
                      OutputCase{"kind1_output10", 1, 4, 10, true, {{6012, 0x300}, {5908, 0x200}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The permitted numbers depend on hw_kind: output 9 is refused for kind 9, whereas a row above has
// kind 1 accept output 10. The refusal comes in the first call, before a list is sent.
TEST_F(WriteParameterTest, AnOutputReferenceOutsideTheKindsRangeIsRefused) {
  axis_->hw_kind = 9;
  MC_WriteDigitalOutput_typ d{};
  d.Axis = axis_;
  d.IO = {1, 9};
  d.Execute = 1;
  MC_WriteDigitalOutput(&d);
  EXPECT_EQ(d.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_TRUE(lists().empty());
}

TEST_F(WriteParameterTest, ARefusedOutputListEndsWith29226AndFreesTheList) {
  axis_->hw_kind = 1;
  MC_WriteDigitalOutput_typ d{};
  d.Axis = axis_;
  d.IO = {2, 1};
  d.Value = 1;
  d.Execute = 1;
  MC_WriteDigitalOutput(&d);
  b_.complete_list(axis_, ListOutcome::kRefused);
  MC_WriteDigitalOutput(&d);
  // A refused list gives a different error here than in MC_WriteParameter, which reports
  // mcERR_PARAMETER_VALUE for the same outcome.
  EXPECT_EQ(d.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_TRUE(locks_free());
  d.Execute = 0;
  MC_WriteDigitalOutput(&d);
  EXPECT_EQ(d.Error, 0);
  EXPECT_EQ(d.State, 0);
}

// ---- MC_WriteBoolParameter ----

TEST_F(WriteParameterTest, BooleanParametersAreRefusedAndOnlyTraced) {
  // Until start-up is done the block stays Busy without an error, however often it is called; the
  // refusal comes on the first call after the flag is set.
  obj()->startup_done = 0;
  MC_WriteBoolParameter_typ p{};
  p.Axis = axis_;
  p.ParameterNumber = 4;
  p.Execute = 1;
  MC_WriteBoolParameter(&p);
  EXPECT_EQ(p.Busy, 1);
  MC_WriteBoolParameter(&p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.Error, 0);
  obj()->startup_done = 1;
  MC_WriteBoolParameter(&p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PARAMETER_NUMBER);
  EXPECT_EQ(p.Done, 0);
  // Three calls leave one trace, so the waiting calls record nothing. The refusal does not enter
  // the axis's error list either.
  ASSERT_EQ(b_.traces().size(), 1u);
  EXPECT_EQ(b_.traces()[0].fb, mc::mcFB_WRITE_BOOL_PARAMETER);
  EXPECT_EQ(b_.traces()[0].info, mc::mcERR_PARAMETER_NUMBER);
  EXPECT_TRUE(b_.errors(axis_).empty());
  p.Execute = 0;
  MC_WriteBoolParameter(&p);
  EXPECT_EQ(p.Error, 0);
  EXPECT_EQ(p.ErrorID, 0);
}

}  // namespace
