// The drive function-block resources on the block bench's drive channel: one
// table of cases, each a sequence of allocations and look-ups by owner
// instances (a tag byte of their own, or none) on the channel's axis or
// virtual axis, with the drive's restart in between where a case says so.
// Every failing call must leave the channel's tables as they were. Then the
// ParIDs of held slots, checked against the drive's own block types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_channel_setup.h"
#include "mc_vkl.h"
#include "parid/catalogue.h"

namespace {

using fixtures::BlockBench;

enum class Op { kAlloc, kFind, kFindAlloc, kRestart, kTagCounter };
enum Owner : int { kNoTag = -1, kA = 0, kB = 1, kC = 2 };
enum AxisOf : uint8_t { kReal, kVirt };

struct Step {
  Op op;
  int owner = kNoTag;  // the owner's tag byte, or none
  uint16_t fb = 0;
  uint16_t kind = 0;
  uint16_t count = 0;
  uint16_t result = 0;
  uint8_t first = 0;  // also: the tag counter for kTagCounter
  AxisOf axis = kReal;
  bool tags_out = false;  // a failure because no tag is left: the counter may move
};

struct VklCase {
  const char* name;
  std::vector<Step> steps;
};

constexpr uint16_t kFbEvent = 61;
constexpr uint16_t kFbProbe = 60;
constexpr uint16_t kVar = mc::mcVKL_VAR;
constexpr uint16_t kFailed = mc::mcERR_VKL_NOT_FREE;
constexpr uint16_t kCount = mc::mcERR_VKL_COUNT;
constexpr uint16_t kKind = mc::mcERR_VKL_KIND;
constexpr uint16_t kNone = mc::mcVKL_NOT_HELD;

Step alloc(int owner, uint16_t count, uint16_t result, uint8_t first, uint16_t fb = kFbEvent,
           uint16_t kind = kVar, AxisOf axis = kReal) {
  return {Op::kAlloc, owner, fb, kind, count, result, first, axis};
}
Step find(int owner, uint16_t count, uint16_t result, uint8_t first, uint16_t fb = kFbEvent,
          uint16_t kind = kVar, AxisOf axis = kReal) {
  return {Op::kFind, owner, fb, kind, count, result, first, axis};
}
Step find_alloc(int owner, uint16_t count, uint16_t result, uint8_t first,
                uint16_t fb = kFbEvent, uint16_t kind = kVar, AxisOf axis = kReal) {
  return {Op::kFindAlloc, owner, fb, kind, count, result, first, axis};
}
// An allocation refused because no owner tag is left.
Step tags_out(int owner) {
  Step s = alloc(owner, 1, kFailed, 0);
  s.tags_out = true;
  return s;
}
Step restart() { return {Op::kRestart}; }
Step tag_counter(uint8_t value) { return {Op::kTagCounter, kNoTag, 0, 0, 0, 0, value}; }

class VklTable : public ::testing::TestWithParam<VklCase> {
 protected:
  mc::McMod* mod() { return BlockBench::obj(b_.real())->mc_mod; }
  // The drive restarted: the channel's set-up begins afresh.
  void drive_restart() {
    mc::McModEntry entry{};
    entry.nc_mod = b_.list()->first_module;
    mod()->channel_setup_state = mc::mcCHAN_IDLE;
    b_.real()->net_restart = 1;
    mc::channel_setup_step(&entry, 0, mod());
    b_.real()->net_restart = 0;
  }
  BlockBench b_;
  uint8_t tags_[3] = {};
};

TEST_P(VklTable, HandsOutAndFindsSlots) {
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.op == Op::kRestart) {
      drive_restart();
      mc::McMod zero{};
      EXPECT_EQ(std::memcmp(mod()->vkl_use, zero.vkl_use, sizeof zero.vkl_use), 0);
      EXPECT_EQ(std::memcmp(mod()->vkl_owners, zero.vkl_owners, sizeof zero.vkl_owners), 0);
      EXPECT_EQ(mod()->owner_tag_counter, 0);
      continue;
    }
    if (s.op == Op::kTagCounter) {
      mod()->owner_tag_counter = s.first;
      continue;
    }
    MOVIQAXIS_typ* axis = s.axis == kReal ? b_.real() : b_.virt();
    uint8_t* tag = s.owner == kNoTag ? nullptr : &tags_[s.owner];
    mc::McMod before = *mod();
    const uint8_t tag_before = tag != nullptr ? *tag : 0;
    uint8_t first = 0xAA;
    uint16_t r = 0;
    switch (s.op) {
      case Op::kAlloc: r = mc::VklAlloc(tag, axis, s.fb, s.kind, s.count, &first); break;
      case Op::kFind: r = mc::VklFind(tag, axis, s.fb, s.kind, s.count, &first); break;
      default: r = mc::VklFindAlloc(tag, axis, s.fb, s.kind, s.count, &first); break;
    }
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(first, s.first);
    if (r != 0) {
      // Nothing changed but, when the tags ran out, the counter.
      if (s.tags_out) before.owner_tag_counter = mod()->owner_tag_counter;
      EXPECT_EQ(std::memcmp(&before, mod(), sizeof before), 0);
      if (tag != nullptr) {
        EXPECT_EQ(*tag, tag_before);
      }
    }
  }
}

// Slots count down from 7: with n in use, slots 8 - n .. 7 are held.
INSTANTIATE_TEST_SUITE_P(
    Cases, VklTable,
    ::testing::Values(
        VklCase{"allocations_from_slot_7_down",
                {alloc(kNoTag, 1, 0, 7), alloc(kNoTag, 2, 0, 5, kFbProbe),
                 alloc(kNoTag, 6, kFailed, 0, 33), alloc(kNoTag, 5, 0, 0, 33),
                 alloc(kNoTag, 1, kFailed, 0, 34)}},
        VklCase{"the_owner_finds_its_run",
                {alloc(kNoTag, 1, 0, 7), alloc(kNoTag, 2, 0, 5, kFbProbe),
                 find(kNoTag, 2, 0, 5, kFbProbe), find(kNoTag, 1, kCount, 0, kFbProbe),
                 find(kNoTag, 1, 0, 7), find(kNoTag, 1, kNone, 0, 33),
                 find(kNoTag, 1, kNone, 0, kFbEvent, mc::mcVKL_LATCH),
                 // The virtual axis shares the channel's table, not the slots.
                 find(kNoTag, 1, kNone, 0, kFbEvent, kVar, kVirt),
                 find_alloc(kNoTag, 1, 0, 4, kFbEvent, kVar, kVirt),
                 find(kNoTag, 1, 0, 4, kFbEvent, kVar, kVirt)}},
        VklCase{"tagged_instances_get_their_own_slots",
                {find_alloc(kA, 2, 0, 6), find_alloc(kB, 2, 0, 4), find_alloc(kA, 2, 0, 6),
                 find_alloc(kB, 2, 0, 4), find(kC, 2, kNone, 0)}},
        VklCase{"untagged_instances_share_the_slots",
                {find_alloc(kNoTag, 2, 0, 6), find_alloc(kNoTag, 2, 0, 6),
                 // A tag byte still 0 matches the untagged slots.
                 find(kA, 2, 0, 6), alloc(kNoTag, 1, 0, 5), find(kNoTag, 2, kCount, 0)}},
        VklCase{"kinds_and_counts_out_of_range",
                {alloc(kNoTag, 1, kKind, 0, kFbEvent, 0), alloc(kNoTag, 1, kKind, 0, kFbEvent, 21),
                 find(kNoTag, 1, kKind, 0, kFbEvent, 21), alloc(kNoTag, 9, kCount, 0),
                 alloc(kNoTag, 0, kCount, 0), find(kNoTag, 9, kCount, 0),
                 find_alloc(kA, 9, kCount, 0), alloc(kNoTag, 8, 0, 0, kFbEvent, 20)}},
        VklCase{"no_tag_is_handed_out_twice",
                {tag_counter(253), alloc(kA, 1, 0, 7), tags_out(kB), tags_out(kC),
                 tags_out(kB), alloc(kNoTag, 1, 0, 6), alloc(kA, 1, 0, 5),
                 find(kA, 2, kCount, 0)}},
        VklCase{"too_few_slots_hand_out_no_tag",
                {alloc(kNoTag, 7, 0, 1), alloc(kA, 2, kFailed, 0), alloc(kA, 1, 0, 0),
                 find(kA, 1, 0, 0)}},
        VklCase{"a_drive_restart_frees_every_slot",
                {find_alloc(kA, 1, 0, 7), find_alloc(kB, 3, 0, 4),
                 alloc(kNoTag, 2, 0, 6, kFbProbe, mc::mcVKL_LATCH), restart(),
                 find(kA, 1, kNone, 0), find(kB, 3, kNone, 0),
                 find(kNoTag, 2, kNone, 0, kFbProbe, mc::mcVKL_LATCH), find_alloc(kA, 1, 0, 7),
                 find_alloc(kB, 3, 0, 4), find_alloc(kNoTag, 1, 0, 7, kFbProbe, mc::mcVKL_LATCH)}}),
    [](const ::testing::TestParamInfo<VklCase>& i) { return std::string(i.param.name); });

TEST(VklTableState, AllocationsRecordTheOwnerAndLeaveTheCreatedBytes) {
  BlockBench b;
  mc::McMod* mod = BlockBench::obj(b.real())->mc_mod;
  uint8_t tag = 0;
  uint8_t first = 0;
  ASSERT_EQ(mc::VklAlloc(&tag, b.real(), kFbEvent, kVar, 2, &first), 0);
  mod->vkl_owners[kVar - 1].created[6] = 1;  // the owner created its first instance
  ASSERT_EQ(mc::VklAlloc(nullptr, b.virt(), kFbProbe, kVar, 1, &first), 0);
  const mc::VklSlotUse& use = mod->vkl_use[kVar - 1];
  const mc::VklSlotOwners& owners = mod->vkl_owners[kVar - 1];
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(mod->owner_tag_counter, 1);
  EXPECT_EQ(use.in_use, 3);
  const uint8_t tags[3] = {0, 1, 1};
  const uint8_t fbs[3] = {kFbProbe, kFbEvent, kFbEvent};
  const MOVIQAXIS_typ* axes[3] = {b.virt(), b.real(), b.real()};
  for (uint32_t s = 5; s < 8; ++s) {
    EXPECT_EQ(use.tag[s], tags[s - 5]) << s;
    EXPECT_EQ(use.fb[s], fbs[s - 5]) << s;
    EXPECT_EQ(owners.axis[s], axes[s - 5]) << s;
  }
  EXPECT_EQ(owners.created[6], 1);
  EXPECT_EQ(owners.created[5], 0);
  mc::VklResourceTable t{};
  EXPECT_EQ(mc::SelectVklResource(b.virt(), kVar, &t), 0);
  EXPECT_EQ(t.use, &use);
  EXPECT_EQ(t.owners, &owners);
  EXPECT_EQ(mc::SelectVklResource(b.real(), 0, &t), kKind);
  EXPECT_EQ(t.use, nullptr);
}

// ---- ParIDs of held slots ----

struct KindType {
  uint16_t kind;
  const char* drive_type;  // the drive's name of the block type, empty for none
};

TEST(VklParID, EveryKindNamesTheDrivesBlockType) {
  const KindType kinds[] = {
      {1, ""},       {2, "arith"}, {3, "camcon"}, {4, "cmp"},    {5, "curve"},
      {6, "delay"},  {7, ""},      {8, ""},       {9, "evwr"},   {10, ""},
      {11, ""},      {12, "latch"}, {13, "logic"}, {14, "mpgen"}, {15, "mux"},
      {16, "pid"},   {17, "var"},  {18, ""},      {19, "bit"},   {20, "count"},
  };
  for (const KindType& k : kinds) {
    SCOPED_TRACE(k.kind);
    const uint16_t type = mc::VklDriveType(k.kind);
    if (k.drive_type[0] == 0) {
      EXPECT_EQ(type, 0);
      EXPECT_EQ(mc::VklParID(k.kind, 0, 0), 0);
      continue;
    }
    EXPECT_EQ(parid::fctblk_type_name(type), k.drive_type);
    // Every parameter of every slot is the drive's ParID of instance 8 + slot.
    for (uint8_t s = 0; s < mc::mcVKL_SLOTS; ++s) {
      for (uint8_t p = 0; p < parid::fctblk_parameter_count(type); ++p) {
        ASSERT_EQ(mc::VklParID(k.kind, s, p), parid::FctBlkParId(type, p, 8u + s));
      }
    }
  }
  EXPECT_EQ(mc::VklDriveType(0), 0);
  EXPECT_EQ(mc::VklDriveType(21), 0);
}

TEST(VklParID, FollowsTheUpperBankRule) {
  struct Case {
    uint16_t kind;
    uint8_t slot;
    uint8_t parameter;
    uint16_t par_id;
  };
  const Case cases[] = {
      {17, 0, 4, 0x8820},  // var: 0x7800 + 512 x 8 + 8 x 4 + 0
      {17, 7, 0, 0x8807},
      {12, 3, 2, 0x9E13},  // latch: 0x7800 + 512 x 19 + 16 + 3
      {2, 5, 63, 0x87FD},  // arith: 0x7800 + 512 x 7 + 8 x 63 + 5
      {20, 7, 10, 0xAE57},  // count
      {17, 8, 0, 0},       // no slot 8
      {17, 0, 64, 0},      // no parameter 64
      {0, 0, 0, 0},
      {21, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mc::VklParID(c.kind, c.slot, c.parameter), c.par_id)
        << c.kind << "/" << int{c.slot} << "/" << int{c.parameter};
  }
}

}  // namespace
