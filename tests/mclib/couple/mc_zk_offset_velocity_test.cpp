// MC_ZK_OffsetVelocity on the block bench (the slave its real axis): its
// start, the claim of the slave's offset record, the exclusion of the other
// offset blocks and the inputs it refuses before anything is sent.
#include <gtest/gtest.h>

#include <limits>

#include "block_bench.h"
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
    mc::OffsetVelocityFunction(&t.v_);
    ASSERT_EQ(t.v_.State, 1);
    k.spoil(t);
    EXPECT_EQ(mc::OffsetVelocityFunction(&t.v_), k.error);
    EXPECT_EQ(t.v_.State, 255);
    EXPECT_EQ(t.obj()->offset_lock, 0);  // the record back in the error state
    EXPECT_TRUE(t.b_.actions(567, 2560).empty());
  }
}

}  // namespace
