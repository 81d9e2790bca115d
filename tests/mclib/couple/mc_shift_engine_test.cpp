// The shift blocks' groundwork on the block bench: the conversion to drive
// units, the profile mode, the claim of the shift record and the list that
// creates and wires the drive blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_shift_engine.h"

namespace {

using fixtures::BlockBench;

// Calls the helper functions behind the shift blocks directly, without running a whole block, and
// checks their results, the axis object's shift records and the entries written to its par_list.
// The helpers cover the steps of a shift in turn: convert and check the inputs, claim the offset
// or phase record, create and wire the drive blocks, send starts and new targets, then stop. FB
// number 58 works on the offset record and 59 on the phase record. Lists are read from the object
// itself, so only the first count entries belong to the call under test.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ShiftEngine, UserAmountsBecomeDriveUnitsRoundedHalfAwayFromZero) {
  struct Case {
    float x;
    uint32_t factor;
    uint16_t result;
    int32_t units;
  };
  const Case cases[] = {
      {2.5f, 1, 0, 3},          {-2.5f, 1, 0, -3},   {-1.5f, 10, 0, -15},
      {0.0f, 1000, 0, 0},       {0.0004f, 1000, 0, 0}, {-0.0006f, 1000, 0, -1},
      {1.2346f, 1000, 0, 1235}, {3.0e9f, 1, 29217, 77}, {-3.0e6f, 1000, 29217, 77},
      {kNaN, 1, 29217, 77},     {kInf, 1, 29217, 77},  {-kInf, 10, 29217, 77},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << " at " << k.factor);
    // 77 marks an untouched output: a refused amount must leave it alone. Both 3.0e9 at factor 1
    // and -3.0e6 at factor 1000 fall outside the signed 32-bit range.
    int32_t units = 77;
    // The third argument is half a drive unit expressed in user units, such as 0.05 at factor 10.
    // With it -0.0006 at 1000, or -0.6 units, becomes -1, while 0.0004 gives 0.
    EXPECT_EQ(mc::shift_drive_units(k.x, k.factor, 0.5f / static_cast<float>(k.factor), &units),
              k.result);
    EXPECT_EQ(units, k.units);
  }
}

TEST(ShiftEngine, ModeSplitsIntoProfileAndMasterSourceByKind) {
  struct Case {
    uint16_t fb;
    uint16_t mode;
    uint16_t result;
    uint8_t profile;
    uint16_t source;
  };
  const Case cases[] = {
      {58, 1, 0, 1, 0},     {58, 4, 0, 4, 0},     {58, 258, 0, 2, 256}, {58, 259, 0, 3, 256},
      {59, 2, 0, 2, 256},   {59, 4, 0, 4, 256},   {58, 0, 29217, 9, 9}, {58, 5, 29217, 9, 9},
      {58, 257, 29217, 9, 9}, {58, 260, 29217, 9, 9}, {59, 258, 29217, 9, 9},
      {59, 0xFFFF, 29217, 9, 9},
  };
  // For FB 58 the 256 in Mode selects the master source, so 258 splits into profile 2 and source
  // 256; it is accepted with profiles 2 and 3 but not with 1 or 4. FB 59 reports source 256 from a
  // plain 2 and refuses 258. The 9s show that a refusal writes neither output.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "FB " << k.fb << " Mode " << k.mode);
    uint8_t profile = 9;
    uint16_t source = 9;
    EXPECT_EQ(mc::shift_profile_of(k.fb, k.mode, &profile, &source), k.result);
    EXPECT_EQ(profile, k.profile);
    EXPECT_EQ(source, k.source);
  }
}

TEST(ShiftEngine, TheClaimSetsTheModeWordAndThePreparedFlagOfItsOwnRecord) {
  struct Case {
    const char* name;
    uint16_t fb;
    uint16_t shift_mode;
    uint16_t set_value;
    uint16_t mode;
    uint16_t axis_state;
    uint16_t word;
    uint8_t prepared;
  };
  const Case cases[] = {
      {"absolute offset, coupled", 58, 0, 0, 1, 2049, 0, 0},
      {"relative kept offset, cam coupled", 58, 3, 0, 259, 2051, 3, 0},
      {"set-value ParID keeps the shift", 58, 1, 1067, 2, 2050, 2, 0},
      {"set-value speed in the velocity mode", 58, 1, 1067, 4, 2049, 1, 0},
      {"phase before the coupling", 59, 1, 0, 1, 512, 1, 1},
      {"phase while disabled", 59, 2, 0, 3, 256, 2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new bench for each case keeps a claim or mode word from leaking into the next one.
    BlockBench b;
    mc::McObj* o = BlockBench::obj(b.real());
    o->PLCopenAxisState = k.axis_state;
    uint8_t token = 0;
    // The stored word is normally the shift mode itself. With a set-value ParID, shift mode 1
    // becomes 2 in mode 2 but stays 1 in the velocity mode 4. The prepared flag is set for a phase
    // claimed at 512 or 256, before any coupling.
    ASSERT_EQ(mc::shift_claim(o, k.fb, k.shift_mode, k.set_value, k.mode, &token), 0);
    const bool phase = k.fb == 59;
    EXPECT_EQ(phase ? o->phase_owner : o->offset_owner, k.word);
    EXPECT_EQ(phase ? o->phase_prepared : o->offset_prepared, k.prepared);
    EXPECT_EQ(phase ? o->offset_lock : o->phase_lock, 0);  // the other record untouched
    EXPECT_EQ(phase ? o->offset_prepared : o->phase_prepared, 0);
    // The release clears the mode word and frees the record for the next block.
    mc::unlockShiftFB(o, k.fb, token);
    EXPECT_EQ(phase ? o->phase_owner : o->offset_owner, 0);
    EXPECT_EQ(mc::shift_claim(o, k.fb, 0, 0, 1, &token), 0);
  }
}

TEST(ShiftEngine, AHeldRecordOrABadShiftModeIsRefusedWithoutTouchingTheRecord) {
  BlockBench b;
  mc::McObj* o = BlockBench::obj(b.real());
  o->PLCopenAxisState = 2049;
  uint8_t token = 0;
  // Shift modes 0 to 3 are accepted in these tests; 4 is the first value beyond them.
  EXPECT_EQ(mc::shift_claim(o, 58, 4, 0, 1, &token), 29217);
  EXPECT_EQ(mc::shift_claim(o, 58, 0xFFFF, 0, 1, &token), 29217);
  EXPECT_EQ(o->offset_lock, 0);
  ASSERT_EQ(mc::shift_claim(o, 58, 3, 0, 1, &token), 0);
  ASSERT_EQ(mc::shift_claim(o, 59, 1, 0, 1, &token), 0);
  // At standstill a successful phase claim would set phase_prepared, so the flags staying 0 below
  // prove that the refused claims wrote nothing. They also ask for shift mode 0, which would show
  // if it replaced the held words 3 and 1.
  o->PLCopenAxisState = 512;
  uint8_t other = 0;
  // Every offset block kind shares the offset record; MC_Phasing shares the phase one.
  EXPECT_EQ(mc::shift_claim(o, 127, 0, 0, 1, &other), 29277);
  EXPECT_EQ(mc::shift_claim(o, 36, 0, 0, 1, &other), 29276);
  EXPECT_EQ(o->offset_owner, 3);
  EXPECT_EQ(o->phase_owner, 1);
  EXPECT_EQ(o->offset_prepared, 0);
  EXPECT_EQ(o->phase_prepared, 0);
}

// Reads back the list built by shift_create_entries as pairs, so that order, ParIDs and values are
// compared in one step. Every entry of this list must be 2 bytes long, which entries() checks as
// it goes.
class ShiftCreateList : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  // The entries as {ParID, 2-byte value}.
  std::vector<std::pair<uint16_t, uint16_t>> entries(uint16_t count) {
    std::vector<std::pair<uint16_t, uint16_t>> r;
    for (uint16_t i = 0; i < count; ++i) {
      const ParListEntry& e = obj()->par_list.entries[i];
      EXPECT_EQ(e.length, 2);
      uint16_t v = 0;
      // Copying the bytes avoids assuming that the value buffer is aligned for a 16-bit read.
      std::memcpy(&v, e.value, sizeof v);
      r.emplace_back(e.par_id, v);
    }
    return r;
  }
  BlockBench b_;
};

using Entries = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(ShiftCreateList, WithoutASetValueTheVariableBlockCarriesTargetAndSpeed) {
  uint16_t count = 0;
  // Profile block 3 and variable block 5 show up as offsets in the ParIDs: 0x8C00 + 3 gives
  // 0x8C03, 0x8C58 + 3 gives 0x8C5B and 0x8800 + 5 gives 0x8805. The zero after the block numbers
  // means no set-value ParID.
  mc::shift_create_entries(obj(), 58, 3, 5, 0, 1, &count);
  const Entries want = {{777, 0x8C03},    {0x8C03, 0},      {777, 0x8805},
                        {0x8C5B, 0x8805}, {0x8C6B, 0x8825}, {581, 0x8C13}};
  EXPECT_EQ(entries(count), want);
  // The additive input already wired: a second list leaves it out.
  obj()->cam_shadow.global.add_slave = 0x8C13;
  count = 0;
  mc::shift_create_entries(obj(), 58, 3, 5, 0, 1, &count);
  EXPECT_EQ(count, 5);
}

TEST_F(ShiftCreateList, ASetValueParIdFeedsTheTargetOrInTheVelocityModeTheSpeed) {
  uint16_t count = 0;
  // With a set-value ParID no variable block is created, so no 0x88xx entry appears; 1200 is wired
  // straight to the profile block.
  mc::shift_create_entries(obj(), 59, 1, 0, 1200, 2, &count);
  Entries want = {{777, 0x8C01}, {0x8C01, 0}, {0x8C59, 1200}, {579, 0x8C11}};
  EXPECT_EQ(entries(count), want);
  count = 0;
  mc::shift_create_entries(obj(), 59, 1, 0, 1200, 4, &count);
  // Only the destination differs: 0x8C68 + 1 in the velocity mode in place of 0x8C58 + 1. The
  // wiring entry 579 appears again because the shadow was not changed in between.
  want[2] = {0x8C69, 1200};
  EXPECT_EQ(entries(count), want);
}

}  // namespace

namespace {

// Gives the send and stop tests typed access to single entries and a common starting command,
// time_based(), of which each test changes only the fields it is about.
class ShiftSendList : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  std::vector<uint16_t> par_ids(uint16_t count) {
    std::vector<uint16_t> r;
    for (uint16_t i = 0; i < count; ++i) r.push_back(obj()->par_list.entries[i].par_id);
    return r;
  }
  template <typename T>
  T value(uint16_t i) {
    // The length check cannot tell a float from an int32_t, as both take 4 bytes, so the caller
    // must name the type the entry really holds.
    EXPECT_EQ(obj()->par_list.entries[i].length, sizeof(T));
    T v{};
    std::memcpy(&v, obj()->par_list.entries[i].value, sizeof v);
    return v;
  }
  // A time-based offset shift of profile block 2 with variable block 6.
  static mc::ShiftSend time_based() {
    mc::ShiftSend s;
    s.slot = 2;
    s.var_slot = 6;
    s.profile = 1;
    // Negative on purpose, to show that the limit is sent as its magnitude.
    s.max_speed = -4000.0f;
    s.max_acc = 20000.0f;
    s.output = 1234;
    return s;
  }
  BlockBench b_;
};

TEST_F(ShiftSendList, TheFirstStartBeginsAtTheOutputOrAtZeroAfterAReset) {
  for (const uint8_t reset_flag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "reset flag " << int{reset_flag});
    // The add_slave shadow is cleared so that the list has to carry the wiring entry 581.
    obj()->cam_shadow.global.add_slave = 0;
    mc::ShiftSend s = time_based();
    s.first_start = true;
    // 99 differs from both possible starting values, 0 and 1234, so a target left unwritten would
    // be noticed.
    int32_t target = 99;
    uint8_t started = 0;
    uint8_t reset = reset_flag;
    uint16_t count = 0;
    mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
    const std::vector<uint16_t> want = {0x8C4A, 0x8C42, 581, 0x8806, 0x8C32, 0x8C02};
    ASSERT_EQ(par_ids(count), want);
    EXPECT_EQ(value<float>(0), 20000.0f);
    EXPECT_EQ(value<float>(1), 4000.0f);  // the speed limit's magnitude
    const int32_t initial = reset_flag != 0 ? 0 : 1234;
    EXPECT_EQ(value<int32_t>(3), initial);
    EXPECT_EQ(target, initial);
    EXPECT_EQ(value<uint16_t>(4), 0);  // no master ParID in the time-based mode
    EXPECT_EQ(value<uint16_t>(5), 1);  // the mode last
    EXPECT_EQ(started, 1);
    // The first start uses up the reset flag, so it cannot zero a later target.
    EXPECT_EQ(reset, 0);
  }
}

TEST_F(ShiftSendList, AStartedBlockGetsItsNewTargetOrSpeedInTheVariableBlock) {
  obj()->cam_shadow.global.add_slave = 0x8C12;  // wired by the first list
  mc::ShiftSend s = time_based();
  // With started already 1, the latch sends just the limits and the new target; started moves on
  // to 2, and the mode and the wiring are not repeated.
  s.start_latch = true;
  int32_t target = -2500;
  uint8_t started = 1;
  uint8_t reset = 1;  // belongs to a first start only
  uint16_t count = 0;
  mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
  ASSERT_EQ(par_ids(count), (std::vector<uint16_t>{0x8C4A, 0x8C42, 0x8806}));
  EXPECT_EQ(value<int32_t>(2), -2500);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(reset, 1);
  // A velocity shift sends its speed with its sign.
  s = time_based();
  s.profile = 4;
  s.velocity_latch = true;
  // Unlike the limit max_speed, this speed keeps its sign, since it also gives the direction.
  s.speed = -750.0f;
  count = 0;
  mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
  ASSERT_EQ(par_ids(count), (std::vector<uint16_t>{0x8C4A, 0x8C42, 0x8826}));
  EXPECT_EQ(value<float>(2), -750.0f);
  // Nothing started yet: the first start of the velocity mode sets no target.
  started = 0;
  s.velocity_latch = false;
  s.first_start = true;
  count = 0;
  mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
  ASSERT_EQ(par_ids(count), (std::vector<uint16_t>{0x8C4A, 0x8C42, 0x8C32, 0x8C02}));
  EXPECT_EQ(value<uint16_t>(3), 4);
  EXPECT_EQ(target, -2500);
}

TEST_F(ShiftSendList, MasterModesSendTheMasterSpeedDistanceAndParId) {
  mc::ShiftSend s = time_based();
  s.profile = 3;
  s.master_speed = 12000.0f;
  s.master_distance = 50000;
  s.master_par_id = 1067;
  s.first_start = true;
  int32_t target = 0;
  uint8_t started = 0;
  uint8_t reset = 0;
  uint16_t count = 0;
  // Matches profile block 2 (0x8C10 + 2), so no wiring entry shifts the indexes read below.
  obj()->cam_shadow.global.add_slave = 0x8C12;
  mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
  // No edge yet: the distance waits for the start.
  ASSERT_EQ(par_ids(count), (std::vector<uint16_t>{0x8C3A, 0x8C4A, 0x8C42, 0x8806, 0x8C32, 0x8C02}));
  EXPECT_EQ(value<float>(0), 12000.0f);
  EXPECT_EQ(value<uint16_t>(4), 1067);
  // With first_start off, the mode and the master ParID are not sent again; the start latch adds
  // the distance as 0x8C52, just ahead of the target.
  s.first_start = false;
  s.start_latch = true;
  target = 700;
  count = 0;
  mc::shift_send_entries(obj(), 58, s, &target, &started, &reset, &count);
  ASSERT_EQ(par_ids(count), (std::vector<uint16_t>{0x8C3A, 0x8C4A, 0x8C42, 0x8C52, 0x8806}));
  EXPECT_EQ(value<int32_t>(3), 50000);
}

}  // namespace

namespace {

// Stopping writes 0 to the mode first in every case. A velocity shift also gets speed 0, whether
// removed or not, and keeps its target. Removing a time-based or master-distance shift zeroes the
// targets in the profile and variable blocks and the caller's copy. With a set-value ParID only
// the mode entry is sent, even on removal.
TEST_F(ShiftSendList, AStopKeepsTheShiftAndTheEndOfACouplingRemovesItUnlessKept) {
  struct Case {
    const char* name;
    uint8_t profile;
    uint16_t set_value;
    bool remove;
    std::vector<uint16_t> par_ids;
    int32_t target;
  };
  const Case cases[] = {
      {"stopped time-based shift", 1, 0, false, {0x8C02}, 800},
      {"stopped velocity shift", 4, 0, false, {0x8C02, 0x8826}, 800},
      {"removed time-based shift", 1, 0, true, {0x8C02, 0x8C0A, 0x8806}, 0},
      {"removed master-distance shift", 3, 0, true, {0x8C02, 0x8C0A, 0x8806}, 0},
      {"removed velocity shift", 4, 0, true, {0x8C02, 0x8826}, 800},
      {"set-value ParID", 2, 1067, true, {0x8C02}, 800},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mc::ShiftSend s = time_based();
    s.profile = k.profile;
    s.set_value_par_id = k.set_value;
    // A non-zero start makes it visible which cases clear the caller's target and which leave it
    // at 800.
    int32_t target = 800;
    uint16_t count = 0;
    mc::shift_stop_entries(obj(), s, k.remove, &target, &count);
    ASSERT_EQ(par_ids(count), k.par_ids);
    EXPECT_EQ(value<uint16_t>(0), 0);
    if (count > 1 && k.profile == 4) {
      EXPECT_EQ(value<float>(1), 0.0f);
    }
    // Only the two removed position shifts have three entries; there both targets, 0x8C0A and
    // 0x8806, must be 0.
    if (count > 2) {
      EXPECT_EQ(value<int32_t>(1), 0);
      EXPECT_EQ(value<int32_t>(2), 0);
    }
    EXPECT_EQ(target, k.target);
  }
}

}  // namespace
