// MC_ZK_CrossCutterControl on the block bench: the start, the input check
// and the drive blocks on the knife's drive.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <string>

#include "gear_bench.h"
#include "mc_cyclic_channels.h"
#include "mc_vkl.h"
#include "mc_zk_cross_cutter.h"

namespace {

using Block = MC_ZK_CrossCutterControl_typ;
using fixtures::BenchAction;
using fixtures::ListOutcome;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A drive block's parameter ParID, by the drive's block type.
uint16_t fb_par(uint16_t drive_type, uint16_t slot, uint16_t parameter) {
  return static_cast<uint16_t>(0x7800 + 512 * drive_type + 8 * parameter + slot);
}
constexpr uint16_t kBitType = 25, kVarType = 8, kCountType = 27, kDelayType = 14, kEvwrType = 9,
                   kMuxType = 22, kLogicType = 6, kArithType = 7, kLatchType = 19;

// The knife on the bench's real axis (10 drive units per unit, a period of
// 360 units), the web master its virtual axis on the same drive.
// The entries of a program list by (state, event, ParID): the state and
// event records their selectors name (-1 before any), each ParID's last
// value in that record.
using Key = std::tuple<int, int, uint16_t>;
using Values = std::map<Key, int32_t>;

struct CutterBench : fixtures::GearBench<Block, MC_ZK_CrossCutterControl> {
  CutterBench() {
    mc::McModuloData& m = slave()->modulo;
    m.period = 3600;
    m.factor = 10;
    m.inv_factor = 0.1f;
    m.half_inv_factor = 0.05f;
    g_.CamMasterLength = 100.0f;
    g_.CamSlaveLength = 60.0f;
    g_.ProductLength = 500.0f;
    g_.KnifeRadius = 50.0f;
    g_.KnifeCount = 1;
    g_.CutPosition = 180.0f;
    g_.CamTableID = 0;
    g_.Enable = 1;
  }
  // One call; a list the block waits for is then taken by the drive, a
  // read set-up's telegram turns round.
  void step(ListOutcome outcome = ListOutcome::kDone) {
    call();
    if (g_.State == 200 || g_.State == 7 || g_.State == 10) b_.complete_list(b_.real(), outcome);
    if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  // The start up to the running cutter (state 100).
  void activate() {
    for (int i = 0; i < 16 && !(g_.State == 100 && g_.Active == 1) && g_.Error == 0; ++i) step();
    ASSERT_EQ(g_.State, 100) << "error " << g_.ErrorID;
    ASSERT_EQ(g_.Active, 1);
  }
  // The drive's status word: the automat's state index, its status and
  // the compensation bit.
  void automat(uint8_t state, uint8_t status = 3, uint8_t gear = 1) {
    const uint16_t w = static_cast<uint16_t>(state << 8 | status << 6 | gear);
    std::memcpy(mod()->read_image + g_.StatusOffset, &w, sizeof w);
  }
  void latched(int32_t v) { std::memcpy(mod()->read_image + g_.LatchOffset, &v, sizeof v); }
  // The product length the block writes to the drive's var block.
  int32_t written() {
    int32_t v = 0;
    std::memcpy(&v, mc::cyclic_write_slot(slave(), g_.WriteSlotIndex)->value, sizeof v);
    return v;
  }
  Values values(const BenchAction& l) {
    Values v;
    int state = -1, event = -1;
    for (const ParListEntry& e : l.entries) {
      const int32_t x = fixtures::entry_i32(e);
      if (e.par_id == par(63)) {
        state = x & 0xFF;
        event = -1;
      } else if (e.par_id == par(64)) {
        event = x & 0xFF;
      } else {
        v[{state, event, e.par_id}] = x;
      }
    }
    return v;
  }
  // Enable FALSE until the block is idle, the lists on the way taken by
  // the drive.
  void disable() {
    g_.Enable = 0;
    for (int i = 0; i < 6 && g_.State != 0; ++i) {
      if (g_.State == 200 || g_.State == 7 || g_.State == 10) {
        b_.complete_list(b_.real(), ListOutcome::kDone);
      }
      if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
      if (g_.State == 111) fixtures::BlockBench::drive_at_target(b_.real());
      call();
    }
    ASSERT_EQ(g_.State, 0);
  }
  std::vector<BenchAction> drive_lists() {
    std::vector<BenchAction> v;
    for (const BenchAction& a : lists()) {
      if (!a.entries.empty() && a.entries[0].par_id == 777) v.push_back(a);
    }
    return v;
  }
};

class ZkCrossCutterTest : public ::testing::Test, public CutterBench {};

// Every rule of the input check refuses the start with 29217 before any
// list; the boundary values pass. A CAN slave and a slave without period
// are refused before the inputs are looked at.
TEST_F(ZkCrossCutterTest, TheInputCheckRefusesEachRuleBeforeAnyList) {
  using Change = std::function<void(Block&, ZkCrossCutterTest&)>;
  struct Case {
    std::string name;
    Change change;
    uint16_t error;  // 0: accepted
  };
  std::vector<Case> cases = {
      {"CamSlaveLength 0", [](auto& g, auto&) { g.CamSlaveLength = 0.0f; }, 29217},
      {"CamSlaveLength the period", [](auto& g, auto&) { g.CamSlaveLength = 360.0f; }, 29217},
      {"CamSlaveLength just below the period", [](auto& g, auto&) { g.CamSlaveLength = 359.9f; }, 0},
      {"CamMasterLength negative", [](auto& g, auto&) { g.CamMasterLength = -1.0f; }, 29217},
      {"ProductLength 0", [](auto& g, auto&) { g.ProductLength = 0.0f; }, 29217},
      {"ProductLength the cam's master length",
       [](auto& g, auto&) { g.ProductLength = 100.0f; }, 29217},
      {"CutVelocityOffset -50", [](auto& g, auto&) { g.CutVelocityOffset = -50; }, 0},
      {"CutVelocityOffset -51", [](auto& g, auto&) { g.CutVelocityOffset = -51; }, 29217},
      {"CamMasterLength 0 without a radius",
       [](auto& g, auto&) { g.CamMasterLength = 0.0f; g.KnifeRadius = 0.0f; }, 29217},
      {"CamMasterLength 0 without knives",
       [](auto& g, auto&) { g.CamMasterLength = 0.0f; g.KnifeCount = 0; }, 29217},
      {"CamMasterLength 0 from the knife", [](auto& g, auto&) { g.CamMasterLength = 0.0f; }, 0},
      {"CutPosition below minus the period", [](auto& g, auto&) { g.CutPosition = -360.1f; }, 29217},
      {"CutPosition above the period", [](auto& g, auto&) { g.CutPosition = 360.1f; }, 29217},
      {"CutPosition minus the period", [](auto& g, auto&) { g.CutPosition = -360.0f; }, 0},
      {"MasterInterval negative", [](auto& g, auto&) { g.MasterInterval = -0.5f; }, 29217},
      {"LeadInMasterDistance negative",
       [](auto& g, auto&) { g.LeadInMasterDistance = -0.5f; }, 29217},
      {"CamTableID 14", [](auto& g, auto&) { g.CamTableID = 14; }, 0},
      {"CamTableID 15", [](auto& g, auto&) { g.CamTableID = 15; }, 29217},
      {"CamTableID 253", [](auto& g, auto&) { g.CamTableID = 253; }, 0},
      {"CamTableID 252", [](auto& g, auto&) { g.CamTableID = 252; }, 29217},
      // Values the drive could not take: the cam's master factor below 1, a
      // product length beyond the drive units' range, a negative gap.
      {"a knife arc below one drive unit",
       [](auto& g, auto&) { g.CamMasterLength = 0.0f; g.KnifeRadius = 0.001f; }, 29217},
      {"ProductLength beyond the i32 range", [](auto& g, auto&) { g.ProductLength = 3e9f; }, 29217},
      {"a negative gap", [](auto& g, auto&) { g.CutterMode = 0x8000; g.AdditionalLength = -1.0f; },
       29217},
      {"a cycle of no length", [](auto& g, auto&) { g.AdditionalLength = -500.0f; }, 29217},
      {"CAN slave with bad inputs",
       [](auto& g, auto& t) { t.b_.real()->network_type = 0; g.CamTableID = 15; }, 29239},
      {"slave without period with bad inputs",
       [](auto& g, auto& t) { t.slave()->modulo.period = 0; g.CamTableID = 15; }, 29278},
      {"no slave", [](auto& g, auto&) { g.Slave = nullptr; }, 29200},
      {"no master, no MasterParID", [](auto& g, auto&) { g.Master = nullptr; }, 29200},
  };
  for (uint16_t mode : {0x0, 0x100, 0x111, 0x8000, 0x8100, 0x8111}) {
    cases.push_back({"CutterMode " + std::to_string(mode),
                     [mode](auto& g, auto&) { g.CutterMode = mode; }, 0});
  }
  for (uint16_t mode : {0x1, 0x101, 0x110, 0x4100, 0x8001, 0xFFFF}) {
    cases.push_back({"CutterMode " + std::to_string(mode),
                     [mode](auto& g, auto&) { g.CutterMode = mode; }, 29217});
  }
  float Block::*const reals[] = {&Block::CamMasterLength,     &Block::CamSlaveLength,
                                 &Block::ProductLength,       &Block::AdditionalLength,
                                 &Block::KnifeRadius,         &Block::CutPosition,
                                 &Block::MasterStartPosition, &Block::MasterInterval,
                                 &Block::LeadInMasterDistance, &Block::MasterMaxVelocity};
  for (size_t i = 0; i < std::size(reals); ++i) {
    for (float bad : {kNaN, kInf, -kInf}) {
      cases.push_back({"REAL " + std::to_string(i) + " = " + std::to_string(bad),
                       [f = reals[i], bad](auto& g, auto&) { g.*f = bad; }, 29217});
    }
  }
  const Block fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    mc::clearVklResources(mod());
    k.change(g_, *this);
    b_.clear_actions();
    call();
    if (k.error == 0) {
      EXPECT_EQ(g_.ErrorID, 0);
      EXPECT_EQ(g_.Busy, 1);
      EXPECT_EQ(g_.State, 200) << "the drive blocks are sent";
    } else {
      EXPECT_EQ(g_.ErrorID, k.error);
      EXPECT_EQ(g_.Error, 1);
      EXPECT_EQ(g_.State, 255);
      EXPECT_EQ(g_.Busy + g_.Active + g_.CommandAborted, 0);
      EXPECT_TRUE(lists().empty());
    }
    disable();
    EXPECT_EQ(g_.Error + g_.Busy, 0);
    b_.real()->network_type = 1;
    slave()->modulo.period = 3600;
    slave()->PLCopenAxisState = 512;
  }
}

// The check on a running cutter keeps the error until the knife is stopped.
TEST_F(ZkCrossCutterTest, AnInvalidInputWhileActiveStopsFirst) {
  g_.LatchedSlave = b_.real();
  g_.CutVelocityOffset = -51;
  g_.ActiveInternal = 1;
  EXPECT_EQ(mc::ErrorInputsValid114(&g_), 1);
  EXPECT_EQ(g_.PendingErrorID, 29217);
  EXPECT_EQ(g_.InternalErrorID, 0);
  EXPECT_EQ(g_.State, 110);
  g_.ActiveInternal = 0;
  g_.State = 30;
  EXPECT_EQ(mc::ErrorInputsValid114(&g_), 1);
  EXPECT_EQ(g_.InternalErrorID, 29217);
  EXPECT_EQ(g_.State, 255);
  g_.CutVelocityOffset = -50;
  g_.InternalErrorID = 0;
  g_.State = 30;
  EXPECT_EQ(mc::ErrorInputsValid114(&g_), 0);
  EXPECT_EQ(g_.State, 30);
}

// The slave must stand still when it is claimed.
TEST_F(ZkCrossCutterTest, AMovingSlaveIsNotClaimed) {
  slave()->PLCopenAxisState = 1536;
  call();
  EXPECT_EQ(g_.ErrorID, 29207);
  EXPECT_TRUE(lists().empty());
}

// The thirteen blocks in their order, created once on the drive: a second
// start finds them and sends no list.
TEST_F(ZkCrossCutterTest, TheDriveBlocksAreCreatedOnceInTheirOrder) {
  // Another block holds an event writer and a mux slot (slots are handed
  // out from the top: the others' slot 7, this block's 3..6 and 5..6).
  mc::McMod* m = mod();
  ASSERT_EQ(lockMcModVkl(m), 1);
  uint8_t first = 0;
  ASSERT_EQ(mc::VklAlloc(nullptr, b_.real(), 99, mc::mcVKL_EVWR, 1, &first), 0);
  ASSERT_EQ(mc::VklAlloc(nullptr, b_.real(), 99, mc::mcVKL_MUX, 1, &first), 0);
  unlockMcModVkl(m);
  const uint16_t s529 = par(80), s900 = par(78), s517 = par(79), s507 = par(63), s511 = par(72),
                 s619 = par(82);
  call();
  ASSERT_EQ(g_.State, 200);
  const auto sent = drive_lists();
  ASSERT_EQ(sent.size(), 1u);
  const BenchAction& l = sent[0];
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.fb, 114);
  EXPECT_EQ(l.flags, 0x4000);
  // {ParID, value} of every entry, in order.
  const uint16_t v0 = fb_par(kVarType, 7, 0), v1 = fb_par(kVarType, 7, 1);
  const uint16_t n = kCountType, d = kDelayType, e = kEvwrType, x = kMuxType;
  auto evwr = [&](uint16_t slot, uint16_t in, uint16_t target) {
    return std::vector<std::pair<uint16_t, int32_t>>{
        {777, fb_par(e, slot, 4)},   {fb_par(e, slot, 1), in}, {fb_par(e, slot, 3), target},
        {fb_par(e, slot, 0), fb_par(n, 7, 9)}, {fb_par(e, slot, 2), 1}, {fb_par(e, slot, 4), 2}};
  };
  auto mux = [&](uint16_t slot, std::vector<uint16_t> in) {
    std::vector<std::pair<uint16_t, int32_t>> v = {
        {777, fb_par(x, slot, 0)}, {fb_par(x, slot, 0), 0}, {fb_par(x, slot, 1), s517},
        {fb_par(x, slot, 2), 6}};
    for (uint16_t i = 0; i < 7; ++i) v.push_back({fb_par(x, slot, 7 + i), in[i]});
    v.push_back({fb_par(x, slot, 0), 1});
    return v;
  };
  std::vector<std::pair<uint16_t, int32_t>> want = {
      {777, fb_par(kBitType, 7, 0)},   {fb_par(kBitType, 7, 0), 0},
      {fb_par(kBitType, 7, 17), s529}, {fb_par(kBitType, 7, 18), s900},
      {fb_par(kBitType, 7, 19), s517}, {fb_par(kBitType, 7, 1), 1},
      {fb_par(kBitType, 7, 2), 3},     {fb_par(kBitType, 7, 3), 255},
      {fb_par(kBitType, 7, 9), 0},     {fb_par(kBitType, 7, 10), 6},
      {fb_par(kBitType, 7, 11), 8},    {fb_par(kBitType, 7, 0), 4},
      {777, fb_par(kVarType, 7, 12)},  {fb_par(kVarType, 7, 12), 2},
      {fb_par(kVarType, 7, 13), 5},
      {777, fb_par(n, 7, 0)},          {fb_par(n, 7, 2), v0},
      {fb_par(n, 7, 0), 5},
      {777, fb_par(d, 7, 0)},          {fb_par(n, 7, 1), fb_par(d, 7, 2)},
      {fb_par(d, 7, 1), 0},            {fb_par(d, 7, 0), v0},
  };
  for (const auto& part : {evwr(6, fb_par(kVarType, 7, 12), s507), evwr(5, v0, s511),
                           evwr(4, fb_par(kVarType, 7, 13), s507), evwr(3, v0, s511),
                           mux(6, {292, 310, 310, 292, 292, 310, 292}),
                           mux(5, {292, v1, v0, 292, 292, v0, 292})}) {
    want.insert(want.end(), part.begin(), part.end());
  }
  const std::vector<std::pair<uint16_t, int32_t>> tail = {
      {777, fb_par(kLogicType, 7, 0)},  {fb_par(kLogicType, 7, 1), s529},
      {fb_par(kLogicType, 7, 2), fb_par(x, 6, 3)}, {fb_par(kLogicType, 7, 0), 8},
      {777, fb_par(kArithType, 7, 0)},  {fb_par(kArithType, 7, 0), 0},
      {fb_par(kArithType, 7, 1), s619}, {fb_par(kArithType, 7, 2), fb_par(x, 5, 3)},
      {fb_par(kArithType, 7, 0), 1},
      {777, fb_par(kLatchType, 7, 0)},  {fb_par(kLatchType, 7, 0), 0},
      {fb_par(kLatchType, 7, 1), fb_par(kArithType, 7, 3)},
      {fb_par(kLatchType, 7, 2), fb_par(kLogicType, 7, 3)},
      {fb_par(kLatchType, 7, 3), 0},    {fb_par(kLatchType, 7, 0), 4},
  };
  want.insert(want.end(), tail.begin(), tail.end());
  ASSERT_EQ(l.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l.entries[i].par_id, want[i].first);
    EXPECT_EQ(fixtures::entry_i32(l.entries[i]), want[i].second);
  }
  // Not yet taken: the next start would send them again.
  EXPECT_FALSE(mc::VklCreated(b_.real(), mc::mcVKL_LATCH, 7));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 7) << "on to the read channels";
  EXPECT_TRUE(drive_lists().empty());
  for (uint16_t kind : {mc::mcVKL_BIT, mc::mcVKL_VAR, mc::mcVKL_LATCH, mc::mcVKL_ARITH}) {
    EXPECT_TRUE(mc::VklCreated(b_.real(), kind, 7)) << kind;
  }
  EXPECT_TRUE(mc::VklCreated(b_.real(), mc::mcVKL_EVWR, 6));
  EXPECT_TRUE(mc::VklCreated(b_.real(), mc::mcVKL_MUX, 5));
  disable();
  EXPECT_EQ(g_.Busy, 0);
  // The second start goes straight to the master position and the
  // channels.
  b_.clear_actions();
  g_.Enable = 1;
  call();
  EXPECT_EQ(g_.State, 7);
  EXPECT_EQ(g_.ErrorID, 0);
  EXPECT_TRUE(drive_lists().empty());
  EXPECT_EQ(lists().size(), 1u);
}

// The drive-block list's ends: a failed list is 29230, a refused one a
// takeover, exhausted resources the reservation's error; Errorstop and a
// takeover before the list send nothing.
TEST_F(ZkCrossCutterTest, TheDriveBlockListsFailuresEndTheBlock) {
  struct Case {
    const char* name;
    std::function<void(ZkCrossCutterTest&)> before;  // before the list
    ListOutcome outcome;
    uint16_t error;
    uint8_t aborted;
    uint16_t trace;
  };
  const Case cases[] = {
      {"list failed", nullptr, ListOutcome::kError, 29230, 0, 65470},
      {"list refused", nullptr, ListOutcome::kRefused, 0, 1, 65471},
      {"Errorstop", [](auto& t) { t.slave()->PLCopenAxisState = 0x400; }, ListOutcome::kDone,
       29229, 0, 65470},
      {"taken over", [](auto& t) { ++t.slave()->cmd_counter; }, ListOutcome::kDone, 0, 1, 65471},
      {"no latch free",
       [](auto& t) {
         ASSERT_EQ(lockMcModVkl(t.mod()), 1);
         uint8_t first = 0;
         ASSERT_EQ(mc::VklAlloc(nullptr, t.b_.real(), 99, mc::mcVKL_LATCH, 8, &first), 0);
         unlockMcModVkl(t.mod());
       },
       ListOutcome::kDone, 29233, 0, 65470},
  };
  const Block fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    mc::clearVklResources(mod());
    slave()->PLCopenAxisState = 512;
    b_.clear_actions();
    if (k.before != nullptr) {
      // The claim first (state 1), then the change before state 20 runs.
      uint8_t token = 0;
      ASSERT_EQ(lockMcObjParArray(slave(), &token), 1);  // keeps state 20 waiting
      call();
      ASSERT_EQ(g_.State, 20);
      unlockMcObjParArray(slave(), token);
      k.before(*this);
      call();
      EXPECT_TRUE(drive_lists().empty());
    } else {
      call();
      ASSERT_EQ(g_.State, 200);
      b_.complete_list(b_.real(), k.outcome);
      call();
    }
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.Error, k.error != 0 ? 1 : 0);
    EXPECT_EQ(g_.CommandAborted, k.aborted);
    EXPECT_EQ(g_.Busy, 0);
    ASSERT_FALSE(b_.traces().empty());
    EXPECT_EQ(b_.traces().back().event, k.trace);
    EXPECT_EQ(b_.traces().back().fb, 114);
    EXPECT_EQ(slave()->par_list_lock, 0) << "the list lock is given back";
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Error + g_.CommandAborted, 0);
  }
}

}  // namespace

namespace {

// The ParIDs of the knife's automat (the bench's real axis).
struct Roles {
  uint16_t reset, mode, lock, master, start, interval, vmax, set, clear, command, comp, cam, mf,
      sf, mc, sc, type, attr, next;
};

Roles roles_of(CutterBench& t) {
  return {t.par(95), t.par(96), t.par(76), t.par(43), t.par(47), t.par(49), t.par(54),
          t.par(61), t.par(62), t.par(77), t.par(74), t.par(69), t.par(70), t.par(71),
          t.par(72), t.par(73), t.par(65), t.par(66), t.par(68)};
}

// Enable: the first program resets the automat and sends every value that
// differs from the drive's defaults; with CutEnable FALSE the automat is
// loaded but not started. CutEnable TRUE later starts it; the status word
// then shows it running the cutter.
TEST_F(ZkCrossCutterTest, TheFirstStartLoadsTheProgramAndCutEnableStartsIt) {
  const Roles r = roles_of(*this);
  activate();
  const BenchAction l = last_list();
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.action, 2560);
  const std::vector<uint16_t> ids = par_ids(l);
  ASSERT_GE(ids.size(), 9u);
  const std::vector<uint16_t> head(ids.begin(), ids.begin() + 9);
  EXPECT_EQ(head, (std::vector<uint16_t>{r.reset, r.reset, r.reset, r.reset, r.reset, r.reset,
                                         r.reset, r.reset, r.mode}));
  EXPECT_EQ(fixtures::entry_i32(l.entries[0]) & 0xFF, 255);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(fixtures::entry_i32(l.entries[i]) & 0xFF, i - 1);
  EXPECT_EQ(fixtures::entry_i32(l.entries[8]), 2);
  const Values v = values(l);
  // Master units 1, slave units 10: cam 100 x 600, product 500, the first
  // compensation half of it, the knife from 0 to the cut at 1800.
  const uint16_t vpos = obj(b_.virt())->par_id_table[0];
  const std::vector<std::pair<Key, int32_t>> want = {
      {{-1, -1, r.master}, vpos},   {{-1, -1, r.interval}, 1},
      {{0, 0, r.type}, 12},         {{0, 0, r.next}, 1},
      {{1, -1, r.comp}, 31},        {{1, -1, r.cam}, 0xFFFF},
      {{1, -1, r.mf}, 100},         {{1, -1, r.sf}, 600},
      {{1, -1, r.mc}, 250},         {{1, -1, r.sc}, 1800},
      {{1, 0, r.type}, 94},         {{1, 0, r.attr}, 12},   {{1, 0, r.next}, 3},
      {{1, 1, r.type}, 92},         {{1, 1, r.next}, 6},
      {{1, 2, r.type}, 12},         {{1, 2, r.attr}, 12},   {{1, 2, r.next}, 2},
      {{2, -1, r.mc}, 500},         {{2, -1, r.sc}, 3600},
      {{2, 2, r.type}, 93},         {{2, 2, r.next}, 5},
      {{3, -1, r.cam}, 0xFFFE},     {{3, -1, r.mc}, 250},   {{3, -1, r.sc}, 1800},
      {{3, 0, r.next}, 1},          {{3, 1, r.next}, 4},
      {{4, -1, r.mc}, 500},
      {{5, -1, r.mc}, 500},         {{5, -1, r.sc}, 3600},
      {{6, 1, r.type}, 93},         {{6, 1, r.next}, 5},
  };
  for (const auto& [key, value] : want) {
    SCOPED_TRACE(std::get<2>(key));
    SCOPED_TRACE(std::get<1>(key));
    SCOPED_TRACE(std::get<0>(key));
    ASSERT_TRUE(v.count(key));
    EXPECT_EQ(v.at(key), value);
  }
  // The distance to the cut in state 1, for the drive's latch, last.
  EXPECT_EQ(l.entries.back().par_id, fb_par(kVarType, 7, 1));
  EXPECT_EQ(fixtures::entry_i32(l.entries.back()), 300);
  // Not started: no signal reset, no command; the state-1 gap event keeps
  // the drive's attribute.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), r.command), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), r.clear), 0);
  EXPECT_FALSE(v.count({1, 1, r.attr}));
  EXPECT_FALSE(v.count({-1, -1, r.lock}));
  EXPECT_EQ(written(), 500);
  EXPECT_EQ(slave()->PLCopenAxisState, 2050);
  EXPECT_EQ(slave()->owner_fb, 114);
  EXPECT_EQ(slave()->CamAutDataFB, 114);
  EXPECT_EQ(g_.Busy, 1);
  EXPECT_EQ(g_.InCam + g_.InCompensation + g_.AutomatInterrupted, 0);

  // CutEnable TRUE: the automat starts (every signal reset, command 260).
  b_.clear_actions();
  g_.CutEnable = 1;
  step();
  EXPECT_EQ(g_.State, 200);
  const BenchAction start = last_list();
  ASSERT_EQ(start.entries.size(), 2u);
  EXPECT_EQ(start.entries[0].par_id, r.clear);
  EXPECT_EQ(fixtures::entry_i32(start.entries[0]) & 0xFF, 15);
  EXPECT_EQ(start.entries[1].par_id, r.command);
  EXPECT_EQ(fixtures::entry_i32(start.entries[1]) & 0xFFFF, 260);
  call();
  EXPECT_EQ(g_.State, 100);
  automat(1, 3, 1);
  call();
  EXPECT_EQ(g_.InCompensation, 1);
  EXPECT_EQ(g_.InCam, 0);
  automat(1, 3, 0);
  call();
  EXPECT_EQ(g_.InCompensation, 0);
  EXPECT_EQ(g_.InCam, 1);
  EXPECT_EQ(g_.CutCount, 0u);
  // The master position the drive latched at the cut, less half the cam.
  latched(12345);
  call();
  EXPECT_EQ(g_.CutMasterPosition, 12345 - 50);
  automat(2, 3, 1);
  call();
  EXPECT_EQ(g_.CutCount, 1u);
}

}  // namespace

namespace {

// Update while the knife cuts (automat in state 2): only what changed is
// sent, under the automat's lock; the master distances of states 2 and 5
// follow the product length through the drive's var block and are never
// in the list.
TEST(ZkCrossCutterUpdate, OnlyWhatChangedReachesTheRunningAutomat) {
  struct Case {
    const char* name;
    uint16_t mode;
    std::function<void(Block&)> change;
    std::vector<std::pair<Key, int32_t>> sent;  // empty: no list at all
    int32_t signal;                             // role 61, 0 none
    int32_t written;                            // the product length channel after
  };
  const Case cases[] = {
      {"unchanged inputs", 0, [](Block&) {}, {}, 0, 500},
      {"ProductLength 600", 0, [](Block& g) { g.ProductLength = 600.0f; },
       {{{3, -1, 0}, 600 - 250}, {{4, -1, 0}, 600}}, 0, 600},
      {"CutPosition 190", 0, [](Block& g) { g.CutPosition = 190.0f; },
       {{{5, -1, 1}, 3600 + 100}}, 4, 500},
      // State 6 holds the length too, unused without a gap.
      {"one longer cycle", 0, [](Block& g) { g.AdditionalLength = 50.0f; },
       {{{6, -1, 0}, 50}}, 0, 550},
      {"one gap", 0x8000, [](Block& g) { g.AdditionalLength = 50.0f; },
       {{{6, -1, 0}, 50}}, 2, 500},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CutterBench t;
    t.g_.CutterMode = k.mode;
    t.g_.CutEnable = 1;
    t.activate();
    const Roles r = roles_of(t);
    t.automat(2, 3, 1);
    t.call();
    t.b_.clear_actions();
    k.change(t.g_);
    t.g_.Update = 1;
    t.step();
    EXPECT_EQ(t.written(), k.written);
    const auto sent = t.lists();
    if (k.sent.empty() && k.signal == 0) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(t.g_.UpdateDone, 1) << "active at once";
    } else {
      ASSERT_EQ(sent.size(), 1u);
      const BenchAction& l = sent[0];
      const Values v = t.values(l);
      EXPECT_EQ(l.entries.front().par_id, r.lock);
      EXPECT_EQ(fixtures::entry_i32(l.entries.front()) & 0xFF, 1);
      for (const auto& [key, value] : k.sent) {
        const Key full{std::get<0>(key), -1, std::get<2>(key) == 0 ? r.mc : r.sc};
        ASSERT_TRUE(v.count(full)) << std::get<0>(key);
        EXPECT_EQ(v.at(full), value);
      }
      for (int state : {2, 5}) EXPECT_FALSE(v.count({state, -1, r.mc})) << state;
      const std::vector<uint16_t> ids = par_ids(l);
      const auto unlock = std::find(ids.rbegin(), ids.rend(), r.lock);
      ASSERT_NE(unlock, ids.rend() - 1) << "the lock is opened again";
      EXPECT_EQ(fixtures::entry_i32(l.entries[ids.rend() - unlock - 1]) & 0xFF, 0);
      const bool signalled = std::count(ids.begin(), ids.end(), r.set) == 1;
      EXPECT_EQ(signalled, k.signal != 0);
      if (signalled) {
        const auto at = std::find(ids.begin(), ids.end(), r.set) - ids.begin();
        EXPECT_EQ(fixtures::entry_i32(l.entries[at]) & 0xFF, k.signal);
      }
      EXPECT_EQ(t.g_.UpdateDone, 0);
      t.call();
      EXPECT_EQ(t.g_.UpdateDone, 1);
      EXPECT_EQ(t.g_.State, 100);
    }
    t.g_.Update = 0;
    t.call();
    EXPECT_EQ(t.g_.UpdateDone, 0);
  }
}

// The longer cycle lasts until the next counted cut; then the product
// length goes back to the drive.
TEST_F(ZkCrossCutterTest, ALongerCycleEndsWithTheNextCut) {
  g_.CutEnable = 1;
  activate();
  automat(2, 3, 1);
  call();
  g_.AdditionalLength = 50.0f;
  g_.Update = 1;
  step();
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  EXPECT_EQ(written(), 550);
  automat(2, 3, 0);  // the cam of the cut in progress
  call();
  EXPECT_EQ(written(), 550);
  automat(2, 3, 1);  // the cut done
  call();
  EXPECT_EQ(g_.CutCount, 1u);
  call();
  EXPECT_EQ(written(), 500);
}

}  // namespace

namespace {

// CutEnable FALSE waits for the compensation, then parks the knife
// (state 1 brings it back by half a turn; signal 4); TRUE in the parked
// state brings it back. Cuts count when the cam ends, also on the way to
// parking.
TEST_F(ZkCrossCutterTest, ParkingWaitsForTheCompensationAndTheKnifeComesBack) {
  const Roles r = roles_of(*this);
  g_.CutPosition = 90.0f;  // the first slave distance 900
  g_.CutEnable = 1;
  activate();
  automat(2, 3, 0);  // in the cut
  call();
  b_.clear_actions();
  g_.CutEnable = 0;
  call();
  EXPECT_EQ(g_.State, 100) << "no change while the cam runs";
  EXPECT_TRUE(lists().empty());
  automat(2, 3, 1);
  step();
  EXPECT_EQ(g_.CutCount, 1u);
  ASSERT_EQ(lists().size(), 1u);
  const BenchAction park = last_list();
  const std::vector<std::pair<uint16_t, int32_t>> want = {
      {r.lock, 1}, {par(63), 1}, {r.sc, 1800}, {r.lock, 0}, {r.set, 8}};
  ASSERT_EQ(park.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(park.entries[i].par_id, want[i].first) << i;
    EXPECT_EQ(fixtures::entry_i32(park.entries[i]), want[i].second) << i;
  }
  call();
  EXPECT_EQ(g_.State, 100);
  EXPECT_EQ(g_.SignalState, 2);
  // The cut in progress ends on the way to parking.
  automat(2, 3, 0);
  call();
  automat(3, 3, 1);
  call();
  EXPECT_EQ(g_.CutCount, 2u);
  EXPECT_EQ(g_.InCam + g_.InCompensation, 0);
  // Started but not driving the knife: interrupted while parked.
  automat(4, 1, 1);
  call();
  EXPECT_EQ(g_.AutomatInterrupted, 1);
  // Back: CutEnable TRUE waits in state 3, is taken in state 4.
  automat(3, 3, 1);
  b_.clear_actions();
  g_.CutEnable = 1;
  call();
  EXPECT_EQ(g_.AutomatInterrupted, 0);
  EXPECT_TRUE(lists().empty());
  automat(4, 3, 1);
  step();
  ASSERT_EQ(lists().size(), 1u);
  const BenchAction back = last_list();
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].par_id, r.set);
  EXPECT_EQ(fixtures::entry_i32(back.entries[0]), 8);
  call();
  EXPECT_EQ(g_.SignalState, 4);
  EXPECT_EQ(g_.Active, 1);
}

// The ends of a running cutter: Enable FALSE and an invalid Update halt
// the knife before Busy falls (the error after); Errorstop halts and
// reports 29229; a takeover and a lost network end it at once.
TEST(ZkCrossCutterEnd, ARunningCutterIsHaltedBeforeItEnds) {
  struct Case {
    const char* name;
    std::function<void(CutterBench&)> change;
    bool halt;
    uint16_t error;
    uint8_t aborted;
  };
  const Case cases[] = {
      {"Enable FALSE", [](CutterBench& t) { t.g_.Enable = 0; }, true, 0, 0},
      {"an invalid Update",
       [](CutterBench& t) { t.g_.CutVelocityOffset = -51; t.g_.Update = 1; }, true, 29217, 0},
      {"Errorstop", [](CutterBench& t) { t.slave()->PLCopenAxisState = 1024; }, true, 29229, 0},
      {"a takeover", [](CutterBench& t) { t.slave()->owner_fb = 23; }, false, 0, 1},
      {"a lost network", [](CutterBench& t) { t.b_.real()->net_initialised = 0; }, false, 29265,
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CutterBench t;
    t.g_.CutEnable = 1;
    t.activate();
    t.automat(2, 3, 1);
    t.call();
    t.b_.clear_actions();
    k.change(t);
    t.call();
    if (k.halt) {
      ASSERT_EQ(t.lists().size(), 1u);
      const BenchAction halt = t.last_list();
      ASSERT_EQ(halt.entries.size(), 1u);
      EXPECT_EQ(halt.entries[0].par_id, t.par(25));
      EXPECT_GT(fixtures::entry_f32(halt.entries[0]), 0.0f);
      EXPECT_EQ(t.g_.Busy, 1);
      EXPECT_EQ(t.g_.Active, 0);
      EXPECT_EQ(t.g_.Error, 0) << "the error shows once the knife stands";
      t.b_.complete_list(t.b_.real(), ListOutcome::kDone);
      fixtures::BlockBench::drive_moving(t.b_.real());
      t.call();
      EXPECT_EQ(t.g_.State, 111);
      EXPECT_EQ(t.g_.Busy, 1);
      fixtures::BlockBench::drive_at_target(t.b_.real());
      t.call();
    } else {
      EXPECT_TRUE(t.lists().empty());
    }
    EXPECT_EQ(t.g_.Busy, 0);
    EXPECT_EQ(t.g_.Active, 0);
    EXPECT_EQ(t.g_.ErrorID, k.error);
    EXPECT_EQ(t.g_.Error, k.error != 0 ? 1 : 0);
    EXPECT_EQ(t.g_.CommandAborted, k.aborted);
    EXPECT_EQ(t.g_.State, k.error != 0 || k.aborted != 0 ? 255 : 0);
    if (k.halt && k.error != 29229) {
      EXPECT_EQ(t.slave()->PLCopenAxisState, 512);
    }
    if (k.aborted != 0 || k.error != 0) {
      ASSERT_FALSE(t.b_.traces().empty());
      EXPECT_EQ(t.b_.traces().back().event, k.aborted != 0 ? 65471 : 65470);
    }
  }
}

}  // namespace

namespace {

// The cam's master factor from CamMasterLength or from the knife's arc
// (q = cam slave length / (period x knives) in single precision, the arc
// in the master's units), shortened by CutVelocityOffset; the cam slot;
// the start event and command of each CutterMode.
TEST(ZkCrossCutterProgram, TheProgramFollowsTheKnifeTheCamAndTheMode) {
  struct Case {
    const char* name;
    float cam_master, radius;
    uint8_t knives;
    int16_t offset;
    uint32_t master_units;
    uint8_t cam_id;
    uint16_t mode;
    float start;
    int32_t factor;
    uint16_t cam_index;
    int start_type;        // state 0's event type sent, -1 none
    int32_t start_position;  // role 47, -1 not sent
    uint16_t command;
  };
  const Case cases[] = {
      {"CamMasterLength", 100.0f, 0.0f, 0, 0, 1, 0, 0, 0.0f, 100, 0xFFFF, 12, -1, 260},
      // 2 x 50 x pi x 600 / 3600 = 52.36.
      {"the knife's arc", 0.0f, 50.0f, 1, 0, 1, 0, 0, 0.0f, 52, 0xFFFF, 12, -1, 260},
      {"two knives", 0.0f, 50.0f, 2, 0, 1, 0, 0, 0.0f, 26, 0xFFFF, 12, -1, 260},
      {"the arc in master drive units", 0.0f, 50.0f, 1, 0, 10, 0, 0, 0.0f, 524, 0xFFFF, 12, -1,
       260},
      {"CutVelocityOffset -50 doubles it", 100.0f, 0.0f, 0, -50, 1, 0, 0, 0.0f, 200, 0xFFFF, 12,
       -1, 260},
      {"CutVelocityOffset 25", 100.0f, 0.0f, 0, 25, 1, 0, 0, 0.0f, 80, 0xFFFF, 12, -1, 260},
      {"CamTableID 253", 100.0f, 0.0f, 0, 0, 1, 253, 0, 0.0f, 100, 0xFFFF, 12, -1, 260},
      {"CamTableID 5", 100.0f, 0.0f, 0, 0, 1, 5, 0, 0.0f, 100, 5, 12, -1, 260},
      // The first cut at 1000: the automat starts half a product earlier.
      {"CutterMode 0x100", 100.0f, 0.0f, 0, 0, 1, 0, 0x100, 1000.0f, 100, 0xFFFF, 10, 750, 260},
      {"CutterMode 0x8100", 100.0f, 0.0f, 0, 0, 1, 0, 0x8100, 1000.0f, 100, 0xFFFF, 10, 750, 260},
      // 0x111 keeps the drive's start event.
      {"CutterMode 0x111", 100.0f, 0.0f, 0, 0, 1, 0, 0x111, 0.0f, 100, 0xFFFF, -1, -1, 273},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CutterBench t;
    mc::McModuloData& m = t.obj(t.b_.virt())->modulo;
    m.factor = k.master_units;
    m.inv_factor = 1.0f / static_cast<float>(k.master_units);
    m.half_inv_factor = 0.5f / static_cast<float>(k.master_units);
    t.g_.CamMasterLength = k.cam_master;
    t.g_.KnifeRadius = k.radius;
    t.g_.KnifeCount = k.knives;
    t.g_.CutVelocityOffset = k.offset;
    t.g_.CamTableID = k.cam_id;
    t.g_.CutterMode = k.mode;
    t.g_.MasterStartPosition = k.start;
    t.g_.ProductLength = 500.0f / static_cast<float>(k.master_units);
    t.g_.CutEnable = 1;
    t.activate();
    EXPECT_EQ(t.g_.CamMasterFactor, k.factor);
    const Roles r = roles_of(t);
    const BenchAction l = t.last_list();
    const Values v = t.values(l);
    EXPECT_EQ(v.count({1, -1, r.cam}) ? v.at({1, -1, r.cam}) : -1, k.cam_index);
    EXPECT_EQ(v.count({0, 0, r.type}) ? v.at({0, 0, r.type}) : -1, k.start_type);
    EXPECT_EQ(v.count({-1, -1, r.start}) ? v.at({-1, -1, r.start}) : -1, k.start_position);
    ASSERT_TRUE(v.count({6, 2, r.command}));
    EXPECT_EQ(v.at({6, 2, r.command}) & 0xFFFF, k.command);
  }
}

}  // namespace

namespace {

// A second start of the same program sends only the cut offset (its
// shadow is the instance's); after another block's automat program the
// automat is reset and everything sent again.
TEST_F(ZkCrossCutterTest, OnlyAProgramAfterAnotherBlocksResetsTheAutomat) {
  const Roles r = roles_of(*this);
  activate();
  const size_t first = last_list().entries.size();
  disable();
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
  b_.clear_actions();
  g_.Enable = 1;
  activate();
  const BenchAction again = last_list();
  ASSERT_EQ(again.entries.size(), 1u);
  EXPECT_EQ(again.entries[0].par_id, fb_par(kVarType, 7, 1));
  disable();
  slave()->CamAutDataFB = 64;
  b_.clear_actions();
  g_.Enable = 1;
  activate();
  const BenchAction reset = last_list();
  EXPECT_EQ(reset.entries.size(), first);
  EXPECT_EQ(reset.entries[0].par_id, r.reset);
}

// A MasterParID on the slave's drive is the automat's master position.
TEST_F(ZkCrossCutterTest, AMasterParIDIsTheAutomatsMaster) {
  const Roles r = roles_of(*this);
  g_.Master = nullptr;
  g_.MasterParID = 1000;
  activate();
  EXPECT_EQ(g_.LatchedMaster, b_.real());
  const Values v = values(last_list());
  ASSERT_TRUE(v.count({-1, -1, r.master}));
  EXPECT_EQ(v.at({-1, -1, r.master}), 1000);
  EXPECT_EQ(slave()->cam_master.MasterParID, 1000);
}

}  // namespace
