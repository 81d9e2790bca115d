// The shift reset on the block bench: one shift record by its mode word,
// prepared flag and profile block, both records together, the busy
// resource lock, and the reset entry in the automat control block's start.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_shift_reset.h"
#include "mc_vkl.h"
#include "mc_zk_autcontrol.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

constexpr uint16_t kTargetParId = 0x8C08;

class ShiftResetTest : public ::testing::Test {
 protected:
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  // A profile block held by `fb` on the bench's axis: its slot.
  uint8_t hold(uint16_t fb) {
    uint8_t slot = 0;
    EXPECT_EQ(mc::VklAlloc(nullptr, b_.real(), fb, mc::mcVKL_MPGEN, 1, &slot), 0);
    return slot;
  }
  int32_t entry_value(uint16_t i) {
    int32_t v = -1;
    std::memcpy(&v, obj()->par_list.entries[i].value, sizeof v);
    return v;
  }

  BlockBench b_;
};

TEST(ShiftResetRecord, AShiftIsZeroedUnlessItsHolderKeepsItOnACoupledAxis) {
  struct Case {
    const char* name;
    bool held;
    uint16_t mode_word;
    uint8_t prepared;
    uint16_t result;
    bool entry;
  };
  const Case cases[] = {
      {"nobody holds the record", true, 0, 0, 0, true},
      {"absolute shift, not kept", true, 1, 0, 0, true},
      {"kept shift", true, 2, 0, 0, false},
      {"kept relative shift", true, 3, 0, 0, false},
      {"kept shift prepared while not coupled", true, 2, 1, 0, true},
      {"prepared flag of another value", true, 3, 2, 0, false},
      {"no profile block", false, 0, 1, 0xFFFF, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BlockBench b;
    MOVIQAXIS_typ* a = b.real();
    uint8_t slot = 0;
    if (k.held) {
      ASSERT_EQ(mc::VklAlloc(nullptr, a, 59, mc::mcVKL_MPGEN, 1, &slot), 0);
    }
    uint8_t prepared = k.prepared;
    uint8_t reset = 7;
    uint16_t count = 3;
    EXPECT_EQ(mc::ResetShift(a, 59, k.mode_word, &prepared, &reset, &count), k.result);
    EXPECT_EQ(count, k.entry ? 4 : 3);
    EXPECT_EQ(reset, k.entry ? 1 : 0);
    EXPECT_EQ(prepared, k.entry ? 0 : k.prepared);
    if (k.entry) {
      const ParListEntry& e = BlockBench::obj(a)->par_list.entries[3];
      EXPECT_EQ(e.par_id, kTargetParId + slot);
      EXPECT_EQ(e.length, 4);
      EXPECT_EQ(e.shadow, nullptr);
      int32_t v = -1;
      std::memcpy(&v, e.value, sizeof v);
      EXPECT_EQ(v, 0);
    }
  }
}

TEST_F(ShiftResetTest, BothRecordsPhaseFirstAndOnlyTheirOwnHolders) {
  // Nothing was ever shifted: no entry.
  uint16_t count = 0;
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), 0);
  EXPECT_EQ(count, 0);
  // The offset block is held under 58 by every offset block kind; the
  // profile block of MC_Phasing (36) is never reset.
  const uint8_t offset = hold(58);
  hold(36);
  const uint8_t phase = hold(59);
  obj()->offset_owner = 0;
  obj()->phase_owner = 1;
  obj()->phase_reset = obj()->offset_reset = 0;
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(obj()->par_list.entries[0].par_id, kTargetParId + phase);
  EXPECT_EQ(obj()->par_list.entries[1].par_id, kTargetParId + offset);
  EXPECT_EQ(entry_value(1), 0);
  EXPECT_EQ(obj()->phase_reset, 1);
  EXPECT_EQ(obj()->offset_reset, 1);
  EXPECT_EQ(obj()->mc_mod->vkl_lock, 0);
  // A kept phase shift stays while the offset goes again.
  obj()->phase_owner = 2;
  count = 0;
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(obj()->par_list.entries[0].par_id, kTargetParId + offset);
  EXPECT_EQ(obj()->phase_reset, 0);
}

TEST_F(ShiftResetTest, AHeldResourceLockAppendsNothingAndAsksForTheNextCall) {
  hold(58);
  obj()->offset_reset = 0;
  ASSERT_EQ(mc::lockMcModVkl(obj()->mc_mod), 1);
  uint16_t count = 5;
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), mc::mcSHIFT_BUSY);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(obj()->offset_reset, 0);
  EXPECT_EQ(obj()->mc_mod->vkl_lock, 1);
  mc::unlockMcModVkl(obj()->mc_mod);
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(b_.real(), &count), 0);
  EXPECT_EQ(count, 6);
  // An axis the library does not serve has no shift to end.
  MOVIQAXIS_typ stranger{};
  EXPECT_EQ(mc::ResetPhaseAndOffsetShift(&stranger, &count), 0);
  EXPECT_EQ(count, 6);
}

TEST_F(ShiftResetTest, TheAutomatStartEndsALeftOverOffsetAndWaitsForTheResourceLock) {
  MOVIQAXIS_typ* a = b_.real();
  a->ctrl_on = 1;
  a->homed = 1;
  obj()->enabled = 1;
  obj()->PLCopenAxisState = 512;
  mc::McModEntry entry{};
  fixtures::plk_telegram_up(b_, entry);
  obj()->mc_mod->records_in_use = 2;
  MC_ZK_AutControl_typ p{};
  p.Slave = a;
  p.Deceleration = 100.0f;
  p.Enable = 1;
  for (int i = 0; i < 8 && p.Valid == 0; ++i) {
    MC_ZK_AutControl(&p);
    if (p.Step == 101 || p.Step == 7) b_.complete_list(a, ListOutcome::kDone);
    if (p.Step == 8) obj()->mc_mod->last_counter_echoed = obj()->mc_mod->wait_target;
  }
  ASSERT_EQ(p.Valid, 1);
  const uint8_t slot = hold(58);
  b_.clear_actions();
  ASSERT_EQ(mc::lockMcModVkl(obj()->mc_mod), 1);
  p.Start = 1;
  MC_ZK_AutControl(&p);
  EXPECT_TRUE(b_.actions(567, 2560).empty());
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
  mc::unlockMcModVkl(obj()->mc_mod);
  MC_ZK_AutControl(&p);
  const std::vector<BenchAction> lists = b_.actions(567, 2560);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].entries.size(), 2u);
  EXPECT_EQ(lists[0].entries[0].par_id, kTargetParId + slot);
  EXPECT_EQ(lists[0].entries[1].par_id, obj()->par_id_table[77]);
}

}  // namespace
