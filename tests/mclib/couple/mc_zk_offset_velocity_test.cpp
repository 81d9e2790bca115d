// MC_ZK_OffsetVelocity on the block bench (the slave its real axis): its
// start, the claim of the slave's offset record, the exclusion of the other
// offset blocks, the inputs it refuses before anything is sent, the drive
// blocks it creates by the speed's source, its running states and the
// errors that stop the offset first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_slots.h"
#include "mc_vkl.h"
#include "mc_zk_offset_velocity.h"
#include "mc_zk_offset_zone.h"
#include "mc_zk_shift.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The slave gear-coupled with its telegram up and units factor 10; a block
// enabled at 100 units/s with 1000 units/s^2.
struct VelocityBench {
  VelocityBench() {
    obj()->PLCopenAxisState = 2049;
    obj()->units_factor = 10;
    fixtures::plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    v_.Slave = b_.real();
    v_.Velocity = 100.0f;
    v_.Acceleration = 1000.0f;
    v_.Enable = 1;
  }
  mc::McObj* obj() { return fixtures::BlockBench::obj(b_.real()); }
  mc::McMod* mod() { return obj()->mc_mod; }
  void drive_block(uint8_t status) { mod()->read_image[v_.StatusOffset] = status; }
  void done() { b_.complete_list(b_.real(), fixtures::ListOutcome::kDone); }
  // Calls the block with every list accepted and the cyclic channels set
  // up, until it runs (or fails).
  void to_running() {
    for (int i = 0; i < 16 && v_.State != 20 && v_.Error == 0; ++i) {
      mc::OffsetVelocityFunction(&v_);
      if (v_.State == 150 || v_.State == 7 || v_.State == 10) done();
      if (v_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
    ASSERT_EQ(v_.State, 20) << "error " << v_.ErrorID;
  }
  std::vector<fixtures::BenchAction> lists() { return b_.actions(567, 2560); }
  fixtures::BenchAction last_list() {
    const auto l = lists();
    return l.empty() ? fixtures::BenchAction{} : l.back();
  }
  uint16_t profile(uint8_t p) const { return par(mc::mcVKL_MPGEN, v_.ProfileSlot, p); }
  uint16_t var(uint8_t p) const { return par(mc::mcVKL_VAR, v_.VarSlot, p); }
  static uint16_t par(uint16_t kind, uint16_t slot, uint8_t p) {
    return mc::VklParID(kind, static_cast<uint8_t>(slot), p);
  }
  static std::optional<ParListEntry> entry(const fixtures::BenchAction& l, uint16_t par_id) {
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == par_id) return e;
    }
    return std::nullopt;
  }
  // The speed in the variable's write slot.
  float written() {
    float v = 0.0f;
    std::memcpy(&v, mod()->write_slots[v_.WriteSlot].value, sizeof v);
    return v;
  }

  fixtures::BlockBench b_;
  mc::McModEntry entry_{};
  MC_ZK_OffsetVelocity_typ v_{};
};

class OffsetVelocityBlock : public ::testing::Test, public VelocityBench {};

TEST_F(OffsetVelocityBlock, TheStartClaimsTheOffsetRecordWithModeWordZero) {
  for (const bool coupled : {true, false}) {
    SCOPED_TRACE(coupled ? "coupled" : "not coupled");
    VelocityBench t;
    t.obj()->PLCopenAxisState = coupled ? 2050 : 2000;
    t.obj()->offset_owner = 3;  // left by an earlier shift
    t.obj()->offset_prepared = 0;
    t.v_.VelocityParID = 0x2345;
    t.v_.PositiveParID = 0x2346;
    t.v_.NegativeParID = 0x2347;
    t.obj()->setup_semaphore[0] = 1;  // a drive set-up holds the list: the block waits in state 1
    MC_ZK_OffsetVelocity(&t.v_);
    EXPECT_EQ(t.v_.ErrorID, 0);
    EXPECT_TRUE(t.v_.Busy);
    EXPECT_FALSE(t.v_.Valid);
    EXPECT_EQ(t.obj()->offset_lock, 1);
    EXPECT_EQ(t.obj()->offset_owner, 0);  // a coupling start resets this offset
    EXPECT_EQ(t.obj()->offset_prepared, coupled ? 0 : 1);
    EXPECT_FLOAT_EQ(t.v_.SpeedUnits, 1000.0f);
    EXPECT_FLOAT_EQ(t.v_.AccelerationUnits, 10000.0f);
    EXPECT_EQ(t.v_.LatchedVelocityParID, 0x2345);
    EXPECT_EQ(t.v_.LatchedPositiveParID, 0x2346);
    EXPECT_EQ(t.v_.LatchedNegativeParID, 0x2347);
    // Enable FALSE before the drive blocks: the record goes back, nothing sent.
    t.v_.Enable = 0;
    MC_ZK_OffsetVelocity(&t.v_);
    EXPECT_FALSE(t.v_.Busy);
    EXPECT_EQ(t.obj()->offset_lock, 0);
    EXPECT_TRUE(t.b_.actions(567, 2560).empty());
    // At rest the block is not run at all.
    t.v_.State = 77;
    MC_ZK_OffsetVelocity(&t.v_);
    EXPECT_EQ(t.v_.State, 77);
  }
}

TEST_F(OffsetVelocityBlock, BadInputsAtEnableTakeNothing) {
  struct Case {
    const char* name;
    float velocity, acceleration;
  };
  const Case cases[] = {
      {"NaN Velocity", kNaN, 1000.0f},
      {"infinite Velocity", -kInf, 1000.0f},
      {"NaN Acceleration", 100.0f, kNaN},
      {"infinite Acceleration", 100.0f, kInf},
      {"negative Acceleration", 100.0f, -1.0f},
      {"Velocity beyond REAL in drive units", 3.0e38f, 1000.0f},
      {"Acceleration beyond REAL in drive units", 100.0f, 3.0e38f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VelocityBench t;
    t.v_.Velocity = k.velocity;
    t.v_.Acceleration = k.acceleration;
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), 29217);
    EXPECT_TRUE(t.v_.Error);
    EXPECT_FALSE(t.v_.Busy);
    EXPECT_EQ(t.obj()->offset_lock, 0);
    EXPECT_TRUE(t.b_.actions(567, 2560).empty());
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_EQ(t.v_.ErrorID, 29217);  // while Enable stays TRUE
    t.v_.Enable = 0;
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_FALSE(t.v_.Error);
    EXPECT_EQ(t.v_.State, 0);
  }
  // No slave: axisValid's error, nothing taken.
  v_.Slave = nullptr;
  EXPECT_NE(mc::OffsetVelocityFunction(&v_), 0);
  EXPECT_TRUE(v_.Error);
  EXPECT_EQ(obj()->offset_lock, 0);
}

TEST_F(OffsetVelocityBlock, TheOffsetRecordExcludesTheOtherOffsetBlocks) {
  for (const bool velocity_first : {true, false}) {
    SCOPED_TRACE(velocity_first ? "the velocity block first" : "the other block first");
    VelocityBench t;
    MC_ZK_Shift_typ offset{};
    offset.Slave = t.b_.real();
    offset.Velocity = 100.0f;
    offset.Acceleration = 1000.0f;
    offset.Mode = 1;
    offset.ShiftMode = 1;
    offset.Enable = 1;
    MC_ZK_OffsetZone_typ zone{};
    zone.Slave = t.b_.real();
    zone.Velocity = 100.0f;
    zone.Acceleration = 1000.0f;
    zone.MasterInterval = 36.0f;
    zone.ZoneEnd = 10.0f;
    zone.Enable = 1;
    if (velocity_first) {
      EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), 0);
      EXPECT_EQ(mc::ShiftFunction(&offset, mcFB_ZK_OFFSET), 29277);
      EXPECT_EQ(mc::OffsetZoneFunction(&zone), 29277);
    } else {
      EXPECT_EQ(mc::ShiftFunction(&offset, mcFB_ZK_OFFSET), 0);
      EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), 29277);
      EXPECT_EQ(t.obj()->offset_lock, 1);  // still MC_ZK_Offset's
      EXPECT_EQ(t.obj()->offset_owner, 1);  // its mode word untouched
    }
  }
}

TEST_F(OffsetVelocityBlock, AChangedSlaveOrVelocityParIdBeforeTheBlocksFailsAtOnce) {
  struct Case {
    const char* name;
    void (*spoil)(VelocityBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"VelocityParID changed", [](VelocityBench& t) { t.v_.VelocityParID = 0x2345; }, 29275},
      {"another slave", [](VelocityBench& t) { t.v_.Slave = t.b_.virt(); }, 29208},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VelocityBench t;
    t.obj()->setup_semaphore[0] = 1;  // the drive blocks not created yet
    mc::OffsetVelocityFunction(&t.v_);
    ASSERT_EQ(t.v_.State, 1);
    k.spoil(t);
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), k.error);
    EXPECT_EQ(t.v_.State, 255);
    EXPECT_EQ(t.obj()->offset_lock, 0);  // the record back in the error state
    EXPECT_TRUE(t.b_.actions(567, 2560).empty());
  }
}

// The lists that create the drive blocks, by the speed's source: the
// variable for Velocity, the profile block alone for VelocityParID, and
// with a trigger the network as wired below (the drive blocks' working is
// shown in the cell); the velocity mode only on a coupled slave. A second
// enable creates the network no more.
TEST(OffsetVelocityCreation, TheDriveBlocksBySpeedSource) {
  constexpr uint16_t kTrigger = 0x2346;
  constexpr uint16_t kSpeedParID = 0x2345;
  struct Case {
    const char* name;
    uint16_t velocity_par_id, positive, negative;
    bool coupled;
  };
  const Case cases[] = {
      {"Velocity", 0, 0, 0, true},
      {"VelocityParID", kSpeedParID, 0, 0, true},
      {"positive trigger, Velocity, not coupled", 0, kTrigger, 0, false},
      {"negative trigger and VelocityParID", kSpeedParID, 0, kTrigger, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VelocityBench t;
    t.obj()->PLCopenAxisState = k.coupled ? 2049 : 512;
    t.obj()->speed_limit_pos = 5000.0f;
    t.v_.VelocityParID = k.velocity_par_id;
    t.v_.PositiveParID = k.positive;
    t.v_.NegativeParID = k.negative;
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), 0);
    ASSERT_EQ(t.v_.State, 150);
    const fixtures::BenchAction l = t.last_list();
    EXPECT_EQ(l.format, 255);
    const MC_ZK_OffsetVelocity_typ& v = t.v_;
    const bool trigger = k.positive != 0 || k.negative != 0;
    const auto cmp = [&](uint16_t c, uint8_t p) { return t.par(mc::mcVKL_CMP, v.CmpSlot + c, p); };
    const auto bit = [&](uint8_t p) { return t.par(mc::mcVKL_BIT, v.BitSlot, p); };
    const auto arith = [&](uint8_t p) { return t.par(mc::mcVKL_ARITH, v.ArithSlot, p); };
    const auto mux = [&](uint8_t p) { return t.par(mc::mcVKL_MUX, v.MuxSlot, p); };
    std::vector<uint16_t> want;
    // Each 777 entry creates the block whose ParID it carries.
    if (k.velocity_par_id == 0 || trigger) want.push_back(777);
    if (trigger) {
      want.insert(want.end(), {777, cmp(0, 0), cmp(0, 4), 777, cmp(1, 0), cmp(1, 4), 777, bit(1),
                               bit(2), bit(9), bit(10), bit(17), bit(18), bit(0), 777});
      if (k.velocity_par_id == 0) want.push_back(t.var(4));
      want.insert(want.end(), {arith(1), t.var(8), arith(2), arith(0), 777, mux(1), mux(2),
                               mux(7), mux(8), mux(9), mux(10), mux(0)});
    }
    want.insert(want.end(), {777, t.profile(0), t.profile(13), t.profile(6),
                             t.profile(9), t.profile(8)});
    if (k.coupled) want.insert(want.end(), {t.obj()->par_id_table[45], t.profile(0)});
    EXPECT_EQ(fixtures::par_ids(l), want);
    const auto u16 = [&](uint16_t id) {
      return static_cast<uint16_t>(fixtures::entry_i32(*t.entry(l, id)) & 0xFFFF);
    };
    const uint16_t speed = k.velocity_par_id != 0 ? k.velocity_par_id : t.var(4);
    EXPECT_EQ(u16(t.profile(13)), trigger ? mux(4) : speed);
    EXPECT_FLOAT_EQ(fixtures::entry_f32(*t.entry(l, t.profile(9))), 10000.0f);
    EXPECT_FLOAT_EQ(fixtures::entry_f32(*t.entry(l, t.profile(8))), 5000.0f);
    if (k.coupled) {
      EXPECT_EQ(fixtures::entry_i32(l.entries.back()) & 0xFFFF, 4);
      EXPECT_EQ(u16(t.obj()->par_id_table[45]), t.profile(2));
    }
    if (trigger) {
      // Each comparator 1 while its trigger is not 0 (292: constant zero).
      EXPECT_EQ(fixtures::entry_i32(l.entries[0]) & 0xFFFF, t.var(0));
      EXPECT_EQ(fixtures::entry_i32(l.entries[1]) & 0xFFFF, cmp(0, 0));
      EXPECT_EQ(u16(cmp(0, 0)), k.positive != 0 ? k.positive : 292);
      EXPECT_EQ(u16(cmp(1, 0)), k.negative != 0 ? k.negative : 292);
      EXPECT_EQ(u16(cmp(0, 4)), 5);
      EXPECT_EQ(u16(cmp(1, 4)), 5);
      // Packed: positive alone 1, negative alone 2, both 3.
      EXPECT_EQ(fixtures::entry_i32(*t.entry(l, bit(1))), 1);
      EXPECT_EQ(fixtures::entry_i32(*t.entry(l, bit(2))), 1);
      EXPECT_EQ(fixtures::entry_i32(*t.entry(l, bit(9))), 0);
      EXPECT_EQ(fixtures::entry_i32(*t.entry(l, bit(10))), 1);
      EXPECT_EQ(u16(bit(17)), cmp(0, 5));
      EXPECT_EQ(u16(bit(18)), cmp(1, 5));
      EXPECT_EQ(u16(bit(0)), 4);  // pack, after its inputs
      // speed x -1
      EXPECT_EQ(u16(arith(1)), speed);
      EXPECT_EQ(u16(t.var(8)), 0xFFFF);
      EXPECT_EQ(u16(arith(2)), t.var(8));
      EXPECT_EQ(u16(arith(0)), 3);
      if (k.velocity_par_id == 0) {
        EXPECT_FLOAT_EQ(fixtures::entry_f32(*t.entry(l, t.var(4))), 1000.0f);
      }
      // selector 0..3 -> 0, the speed, the speed x -1, 0
      EXPECT_EQ(u16(mux(1)), bit(27));
      EXPECT_EQ(u16(mux(2)), 3);
      const std::vector<uint16_t> inputs = {u16(mux(7)), u16(mux(8)), u16(mux(9)), u16(mux(10))};
      EXPECT_EQ(inputs, (std::vector<uint16_t>{292, speed, arith(5), 292}));
      EXPECT_EQ(u16(mux(0)), 1);
    }
    // Enabled again: only the profile block is created again.
    t.done();
    t.to_running();
    t.v_.Enable = 0;
    mc::OffsetVelocityFunction(&t.v_);
    t.done();
    mc::OffsetVelocityFunction(&t.v_);
    ASSERT_EQ(t.v_.State, 0);
    t.v_.Enable = 1;
    t.b_.clear_actions();
    mc::OffsetVelocityFunction(&t.v_);
    const std::vector<uint16_t> again = fixtures::par_ids(t.last_list());
    std::vector<uint16_t> created;
    for (size_t i = 0; i + 1 < again.size(); ++i) {
      if (again[i] == 777) created.push_back(static_cast<uint16_t>(
                               fixtures::entry_i32(t.last_list().entries[i]) & 0xFFFF));
    }
    EXPECT_EQ(created, std::vector<uint16_t>{t.profile(0)});
  }
}

// The block's life on a coupled slave with Velocity as the speed: the
// speed written every cycle in drive units, AtVelocity on constant speed in
// an image newer than the last change, a new acceleration sent alone, and
// Enable FALSE stopping the offset where it is.
TEST_F(OffsetVelocityBlock, TheSpeedRunsUntilEnableFalls) {
  uint8_t other = 0, confirmed = 0;  // another block's write slot first
  ASSERT_EQ(mc::CyclicWriteAlloc(b_.real(), 11000, 4, nullptr, &other, &confirmed), 0);
  to_running();
  EXPECT_NE(v_.WriteSlot, other);
  EXPECT_EQ(obj()->offset_reset, 0);
  bool executed = false;
  for (const fixtures::BenchTrace& e : b_.traces()) {
    executed = executed || (e.event == mc::McTraceFbExecuted && e.fb == 127);
  }
  EXPECT_TRUE(executed);  // the write channel set up
  EXPECT_EQ(mod()->write_slots[v_.WriteSlot].par_id, var(4));
  drive_block(2);  // accelerating
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(v_.Valid);
  EXPECT_FALSE(v_.AtVelocity);
  EXPECT_FLOAT_EQ(written(), 1000.0f);
  // Constant speed, but the image is not newer than the speed's first write.
  drive_block(3);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FALSE(v_.AtVelocity);
  mod()->last_counter_echoed = static_cast<uint8_t>(v_.ExpectedCounter + mod()->records_in_use);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(v_.AtVelocity);
  int32_t output = 12345;
  std::memcpy(&mod()->read_image[v_.OutputOffset], &output, sizeof output);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FLOAT_EQ(v_.ActualOffset, 1234.5f);
  // Velocity changing every cycle: AtVelocity stays FALSE while each image
  // comes before the last change, though the drive shows constant speed.
  b_.clear_actions();
  for (int i = 1; i <= 4; ++i) {
    v_.Velocity = -100.0f - static_cast<float>(i);
    mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 1);
    mc::OffsetVelocityFunction(&v_);
    EXPECT_FALSE(v_.AtVelocity);
    EXPECT_FLOAT_EQ(written(), v_.Velocity * 10.0f);
  }
  mod()->last_counter_echoed = static_cast<uint8_t>(v_.ExpectedCounter + mod()->records_in_use - 1);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FALSE(v_.AtVelocity);
  mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 1);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(v_.AtVelocity);
  EXPECT_TRUE(lists().empty());  // the speed goes by the write channel only
  // An acceleration change below 2^-23 is not sent; a larger one alone.
  v_.Acceleration = 1000.0f + 1.0e-7f;  // the same REAL
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(lists().empty());
  v_.Acceleration = 2000.0f;
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(9)});
  EXPECT_FLOAT_EQ(fixtures::entry_f32(last_list().entries[0]), 20000.0f);
  done();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 20);
  // Enable FALSE: the speed to 0; once the block is down to it, mode 0
  // alone; the record goes back with its mode word 0, the offset stays.
  v_.Enable = 0;
  b_.clear_actions();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FLOAT_EQ(written(), 0.0f);
  drive_block(2);  // slowing down
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(lists().empty());
  drive_block(1);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(last_list().format, 254);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(0)});
  EXPECT_EQ(fixtures::entry_i32(last_list().entries[0]) & 0xFFFF, 0);
  EXPECT_TRUE(v_.Busy);
  done();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 0);
  EXPECT_FALSE(v_.Busy);
  EXPECT_FALSE(v_.Valid);
  EXPECT_FALSE(v_.AtVelocity);
  EXPECT_EQ(obj()->offset_lock, 0);
  EXPECT_EQ(obj()->offset_owner, 0);
  EXPECT_FLOAT_EQ(written(), 0.0f);
}

// With VelocityParID the drive's value is the speed: no write channel, and
// AtVelocity follows the drive's constant speed at once.
TEST_F(OffsetVelocityBlock, AParIdSpeedNeedsNoWriteChannel) {
  v_.VelocityParID = 0x2345;
  to_running();
  EXPECT_EQ(mod()->write_slots_in_use, 0);
  drive_block(3);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(v_.AtVelocity);
  v_.Velocity = 7.0f;  // not the speed's source
  mc::OffsetVelocityFunction(&v_);
  EXPECT_TRUE(v_.AtVelocity);
}

// The coupling's end stops the block (mode 0) and waits for its status 0;
// its return starts it again in the velocity mode. While the slave is not
// coupled the block is not started, not even by a new acceleration.
TEST_F(OffsetVelocityBlock, TheCouplingsEndStopsAndItsReturnStartsAgain) {
  to_running();
  drive_block(3);
  mc::OffsetVelocityFunction(&v_);
  ASSERT_TRUE(v_.Valid);
  obj()->PLCopenAxisState = 512;
  b_.clear_actions();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FALSE(v_.Valid);
  EXPECT_FALSE(v_.AtVelocity);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(0)});
  done();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 50);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 50);
  drive_block(0);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 20);
  EXPECT_EQ(v_.BlockStarted, 0);
  v_.Acceleration = 500.0f;
  b_.clear_actions();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(9)});
  done();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.BlockStarted, 0);
  // Coupled again: the velocity mode.
  obj()->PLCopenAxisState = 2049;
  b_.clear_actions();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{profile(9), profile(0)}));
  EXPECT_EQ(fixtures::entry_i32(last_list().entries[1]) & 0xFFFF, 4);
  done();
  drive_block(2);
  mc::OffsetVelocityFunction(&v_);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(v_.State, 20);
  EXPECT_TRUE(v_.Valid);
  EXPECT_TRUE(v_.Busy);
}

// Errors once the drive blocks exist: the block is stopped (mode 0) and
// the error shows when the stop is accepted.
TEST(OffsetVelocityErrors, ErrorsOnceRunningStopTheOffsetFirst) {
  struct Case {
    const char* name;
    void (*spoil)(VelocityBench&);
    bool refuse_next_list;
    uint16_t error;
  };
  const Case cases[] = {
      {"VelocityParID changed", [](VelocityBench& t) { t.v_.VelocityParID = 0x2345; }, false,
       29275},
      {"another slave", [](VelocityBench& t) { t.v_.Slave = t.b_.virt(); }, false, 29208},
      {"NaN Velocity", [](VelocityBench& t) { t.v_.Velocity = kNaN; }, false, 29217},
      {"infinite Velocity", [](VelocityBench& t) { t.v_.Velocity = kInf; }, false, 29217},
      {"NaN Acceleration", [](VelocityBench& t) { t.v_.Acceleration = kNaN; }, false, 29217},
      {"negative Acceleration", [](VelocityBench& t) { t.v_.Acceleration = -5.0f; }, false,
       29217},
      {"Velocity beyond REAL in drive units", [](VelocityBench& t) { t.v_.Velocity = 3.0e38f; },
       false, 29217},
      {"the acceleration's list refused", [](VelocityBench& t) { t.v_.Acceleration = 3.0f; },
       true, 29217},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VelocityBench t;
    t.to_running();
    t.drive_block(3);
    mc::OffsetVelocityFunction(&t.v_);
    ASSERT_TRUE(t.v_.Valid);
    k.spoil(t);
    t.b_.clear_actions();
    mc::OffsetVelocityFunction(&t.v_);
    if (k.refuse_next_list) {
      t.b_.complete_list(t.b_.real(), fixtures::ListOutcome::kError);
      t.b_.clear_actions();
      mc::OffsetVelocityFunction(&t.v_);
    }
    // The speed to 0 first; mode 0 once the block is down to it.
    EXPECT_FLOAT_EQ(t.written(), 0.0f);
    EXPECT_TRUE(t.lists().empty());
    t.drive_block(1);
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_FALSE(t.v_.Error);  // not before the stop is accepted
    const std::vector<fixtures::BenchAction> lists = t.lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(fixtures::par_ids(lists.front()), std::vector<uint16_t>{t.profile(0)});
    EXPECT_FLOAT_EQ(t.written(), 0.0f);
    t.done();
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), k.error);
    EXPECT_TRUE(t.v_.Error);
    EXPECT_FALSE(t.v_.Valid);
    EXPECT_FALSE(t.v_.AtVelocity);
    EXPECT_EQ(t.v_.ActualOffset, 0.0f);
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_EQ(t.v_.ErrorID, k.error);  // while Enable stays TRUE
    EXPECT_EQ(t.obj()->offset_lock, 0);
    t.v_.Enable = 0;
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_FALSE(t.v_.Error);
    EXPECT_EQ(t.v_.State, 0);
  }
}

// A refused stop shows its error at once rather than stopping again and
// again.
TEST_F(OffsetVelocityBlock, ARefusedStopShowsItsErrorAtOnce) {
  to_running();
  v_.Velocity = kNaN;
  mc::OffsetVelocityFunction(&v_);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kError);
  b_.clear_actions();
  EXPECT_EQ(mc::OffsetVelocityFunction(&v_), 29217);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(v_.State, 255);
}

// A trigger ParID the drive does not have: the creation list is refused,
// the block stopped, then 29217.
TEST_F(OffsetVelocityBlock, ARefusedCreationFailsAfterTheStop) {
  v_.PositiveParID = 0xFFFF;
  mc::OffsetVelocityFunction(&v_);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kError);
  b_.clear_actions();
  mc::OffsetVelocityFunction(&v_);
  EXPECT_FALSE(v_.Error);
  EXPECT_EQ(fixtures::par_ids(last_list()), std::vector<uint16_t>{profile(0)});
  done();
  EXPECT_EQ(mc::OffsetVelocityFunction(&v_), 29217);
  mc::OffsetVelocityFunction(&v_);
  EXPECT_EQ(obj()->offset_lock, 0);
  // Nothing was marked created: enabled again, the network is created again.
  v_.Enable = 0;
  mc::OffsetVelocityFunction(&v_);
  v_.Enable = 1;
  mc::OffsetVelocityFunction(&v_);
  const std::vector<uint16_t> ids = fixtures::par_ids(last_list());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 777), 7);  // variable, 2 cmp, bit, mux, arith, profile
}

// A full cyclic read or write telegram: its error after the stop.
TEST(OffsetVelocityErrors, AFullTelegramFailsTheSetUpAfterTheStop) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    VelocityBench t;
    uint16_t result = 0;
    for (uint16_t id = 11000; result == 0 && id < 11200; ++id) {
      uint8_t slot = 0, confirmed = 0, record = 0, position = 0;
      uint16_t offset = 0;
      result = write ? mc::CyclicWriteAlloc(t.b_.real(), id, 4, nullptr, &slot, &confirmed)
                     : mc::CyclicReadAlloc(t.b_.real(), id, 4, nullptr, &offset, &record,
                                           &position, &confirmed, 1);
    }
    ASSERT_EQ(result, write ? 29264 : 29242);
    for (int i = 0; i < 12 && t.v_.Error == 0; ++i) {
      mc::OffsetVelocityFunction(&t.v_);
      if (t.v_.State == 150 && t.last_list().format == 254) break;  // the stop
      if (t.v_.State == 150 || t.v_.State == 7 || t.v_.State == 10) t.done();
      if (t.v_.State == 8) t.mod()->last_counter_echoed = t.mod()->wait_target;
    }
    EXPECT_FALSE(t.v_.Error);
    EXPECT_EQ(t.v_.State, 150);  // the stop list sent
    EXPECT_EQ(fixtures::par_ids(t.last_list()), std::vector<uint16_t>{t.profile(0)});
    t.done();
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), write ? 29264 : 29242);
    mc::OffsetVelocityFunction(&t.v_);
    EXPECT_EQ(t.obj()->offset_lock, 0);
  }
}

}  // namespace
