// The shift reset on the block bench: one shift record by its mode word,
// prepared flag and profile block, both records together, the busy
// resource lock, and the reset entry in the automat control block's start;
// end to end, the shifts that MC_ZK_Offset, MC_ZK_Phasing and MC_Phasing
// leave on a gear-coupled slave at the next MC_GearIn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_gear_in.h"
#include "mc_phasing.h"
#include "mc_shift_reset.h"
#include "mc_vkl.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_shift.h"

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

// The slave (the bench's real axis) gear-coupled to the virtual axis by
// MC_GearIn; the application calls one block at a time, and the bench's
// manager takes every list when the test completes it.
class CouplingBench {
 public:
  CouplingBench() {
    MOVIQAXIS_typ* a = b.real();
    a->ctrl_on = 1;
    a->homed = 1;
    slave()->enabled = 1;
    slave()->PLCopenAxisState = 512;
    BlockBench::obj(b.virt())->PLCopenAxisState = 512;
    fixtures::plk_telegram_up(b, entry_);
    mod()->records_in_use = 2;
    gin.Master = b.virt();
    gin.Slave = a;
    gin.RatioNumerator = 1;
    gin.RatioDenominator = 1;
    gin.Acceleration = 5000.0f;
    gin.Deceleration = 5000.0f;
  }
  mc::McObj* slave() { return BlockBench::obj(b.real()); }
  mc::McMod* mod() { return slave()->mc_mod; }
  // MC_GearIn's edge up to InGear; its start list.
  BenchAction couple() {
    gin.Execute = 1;
    for (int i = 0; i < 8 && gin.State != 19 && gin.Error == 0; ++i) {
      MC_GearIn(&gin);
      if (gin.State == 7) b.complete_list(b.real(), ListOutcome::kDone);
      if (gin.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
    EXPECT_EQ(gin.State, 19) << "error " << gin.ErrorID;
    const BenchAction start = b.actions(567, 2560).back();
    b.complete_list(b.real(), ListOutcome::kDone);
    MC_GearIn(&gin);
    mod()->read_image[gin.StateSlotOffset] = 2;  // the automat's gear state, in a newer image
    mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 3);
    MC_GearIn(&gin);
    EXPECT_EQ(gin.InGear, 1) << "error " << gin.ErrorID;
    return start;
  }
  // Another block takes the slave out of the coupling.
  void end_coupling() {
    gin.Execute = 0;
    MC_GearIn(&gin);
    slave()->owner_fb = 29;
    ++slave()->owner_counter;
    slave()->PLCopenAxisState = 512;
    MC_GearIn(&gin);
    MC_GearIn(&gin);
    EXPECT_EQ(gin.State, 0);
  }
  // Calls a shift block until it is ready with its drive blocks started,
  // taking each list; the list that started the profile block.
  BenchAction ready(MC_ZK_Shift_typ& s, uint16_t fb) {
    for (int i = 0; i < 12 && !(s.State == 10 && s.BlockStarted != 0) && s.Error == 0; ++i) {
      mc::ShiftFunction(&s, fb);
      if (s.State == 150 || s.State == 7) b.complete_list(b.real(), ListOutcome::kDone);
      if (s.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
    EXPECT_EQ(s.State, 10) << "error " << s.ErrorID;
    return b.actions(567, 2560).back();
  }
  // The profile block's status and output in the cyclic image.
  void profile(const MC_ZK_Shift_typ& s, uint8_t status, int32_t output) {
    mod()->read_image[s.StatusOffset] = status;
    std::memcpy(&mod()->read_image[s.OutputOffset], &output, sizeof output);
  }
  // Calls the shift block until it rests in `state`, taking each list.
  void settle(MC_ZK_Shift_typ& s, uint16_t fb, uint8_t state) {
    for (int i = 0; i < 8 && s.State != state && s.Error == 0; ++i) {
      mc::ShiftFunction(&s, fb);
      if (s.State == 150) b.complete_list(b.real(), ListOutcome::kDone);
    }
    EXPECT_EQ(s.State, state) << "error " << s.ErrorID;
  }

  BlockBench b;
  MC_GearIn_typ gin{};

 private:
  mc::McModEntry entry_{};
};

// The value of the list's entry for `par_id`; false when there is none.
bool entry_value_of(const BenchAction& l, uint16_t par_id, int32_t* value) {
  for (const ParListEntry& e : l.entries) {
    if (e.par_id != par_id) continue;
    *value = fixtures::entry_i32(e);
    return true;
  }
  return false;
}

TEST(ShiftResetAtCoupling, TheNextGearInEndsTheShiftsThatAreNotKept) {
  enum Kind { kOffset, kPhase, kPhasing };
  struct Case {
    const char* name;
    Kind kind;
    uint16_t shift_mode;
    bool disabled;  // the block was switched off before the coupling ended
    bool removed;
  };
  const Case cases[] = {
      {"absolute offset, still enabled", kOffset, 0, false, true},
      {"kept offset, still enabled", kOffset, 2, false, false},
      {"kept offset, disabled", kOffset, 2, true, true},
      {"kept relative phase, still enabled", kPhase, 3, false, false},
      {"relative phase, disabled", kPhase, 1, true, true},
      {"MC_Phasing, done", kPhasing, 0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CouplingBench c;
    ASSERT_NO_FATAL_FAILURE(c.couple());
    const uint16_t fb = k.kind == kOffset ? mcFB_ZK_OFFSET : mcFB_ZK_PHASING;
    MC_ZK_Shift_typ s{};
    s.Slave = c.b.real();
    s.Shift = 2.0f;
    s.Velocity = 100.0f;
    s.Acceleration = 1000.0f;
    s.Mode = 1;
    s.ShiftMode = k.shift_mode;
    s.Enable = 1;
    MC_Phasing_typ p{};
    uint16_t slot = 0;
    constexpr int32_t kApplied = 2;  // drive units, at factor 1
    if (k.kind == kPhasing) {
      p.Master = c.b.virt();
      p.Slave = c.b.real();
      p.PhaseShift = 2.0f;
      p.Velocity = 100.0f;
      p.Acceleration = 1000.0f;
      p.Execute = 1;
      MC_Phasing(&p);
      ASSERT_EQ(p.State, 2) << "error " << p.ErrorID;
      c.b.complete_list(c.b.real(), ListOutcome::kDone);
      MC_Phasing(&p);
      c.mod()->read_image[p.StatusOffset] = 1;
      c.mod()->last_counter_echoed = static_cast<uint8_t>(p.ImageCounter + c.mod()->records_in_use);
      MC_Phasing(&p);
      ASSERT_TRUE(p.Done);
      p.Execute = 0;
      MC_Phasing(&p);
      slot = p.ProfileSlot;
    } else {
      c.profile(s, 0, 0);
      c.ready(s, fb);
      mc::ShiftFunction(&s, fb);
      s.StartShift = 1;
      mc::ShiftFunction(&s, fb);
      ASSERT_EQ(s.State, 150);
      c.settle(s, fb, 10);
      ASSERT_EQ(s.Target, kApplied);
      c.profile(s, 2, 1);
      mc::ShiftFunction(&s, fb);
      c.profile(s, 1, kApplied);
      mc::ShiftFunction(&s, fb);
      ASSERT_TRUE(s.ShiftDone);
      slot = s.ProfileSlot;
      if (k.disabled) {
        s.Enable = 0;
        c.settle(s, fb, 0);
      }
    }
    // The coupling ends; a still enabled block stops its profile block and
    // waits for it to rest. The image keeps the output, so that the next
    // start shows where it takes its initial target from.
    c.end_coupling();
    if (!k.disabled) c.settle(s, fb, 60);
    if (k.kind != kPhasing) c.profile(s, 0, kApplied);
    if (!k.disabled) c.settle(s, fb, 10);
    const BenchAction start = c.couple();
    int32_t target = -1;
    EXPECT_EQ(entry_value_of(start, uint16_t(0x8C08 + slot), &target), k.removed);
    if (k.removed) {
      EXPECT_EQ(target, 0);
    }
    const uint8_t reset = k.kind == kOffset ? c.slave()->offset_reset : c.slave()->phase_reset;
    EXPECT_EQ(reset, k.removed ? 1 : 0);
    if (k.kind == kPhasing) continue;
    // Coupled again, the shift block (enabled again if it was off) starts
    // its profile block from 0 after a reset, else from what it holds.
    s.Enable = 1;
    const BenchAction first = c.ready(s, fb);
    int32_t initial = -1;
    ASSERT_TRUE(entry_value_of(first, uint16_t(0x8800 + s.VarSlot), &initial));
    EXPECT_EQ(initial, k.removed ? 0 : kApplied);
    EXPECT_EQ(s.Target, initial);
  }
}

}  // namespace
