// The load-limit blocks on the block bench: two MC_LimitLoad directions
// sharing the variable block, the 29302 admissions, count direction 255,
// Load on its write slot and a negative Load while active; MC_ZK_LimitLoad
// with ParID sources, its updates and Mode 1; MC_ZK_LimitLoadCam's curve
// entries and a bad cam data index; Enable falling and the axis changed
// during the status channel's set-up; the loss of communication.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_load_limit.h"
#include "mc_torque_values.h"
#include "mc_velocity_control.h"
#include "mc_vkl.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using Ids = std::vector<uint16_t>;

uint16_t u16_of(const BenchAction& list, uint16_t id) {
  for (const ParListEntry& e : list.entries) {
    if (e.par_id == id) return static_cast<uint16_t>(e.value[0] | e.value[1] << 8);
  }
  return 0;
}
int32_t i32_of(const BenchAction& list, uint16_t id) {
  for (const ParListEntry& e : list.entries) {
    if (e.par_id == id) return fixtures::entry_i32(e);
  }
  return 0;
}
float f32_of(const BenchAction& list, uint16_t id) {
  for (const ParListEntry& e : list.entries) {
    if (e.par_id == id) return entry_f32(e);
  }
  return kNaN;
}

// Variable k of the variable block in a slot; parameter p of a curve block.
constexpr uint16_t var(uint16_t slot, uint16_t k) { return static_cast<uint16_t>(0x8820 + 8 * k + slot); }
constexpr uint16_t curve(uint16_t slot, uint8_t p) { return static_cast<uint16_t>(0x9800 + 8 * p + slot); }

// A real drive on a channel with a POWERLINK telegram set up.
class LoadLimitBench : public ::testing::Test {
 protected:
  LoadLimitBench() {
    a_->hw_byte = 1;
    a_->ctrl_on = 1;
    obj()->enabled = 1;
    obj()->PLCopenAxisState = mc::mcSTATE_STANDSTILL;
    fixtures::plk_telegram_up(b_, entry_);
    mod()->records_in_use = 2;
  }
  mc::McObj* obj() { return BlockBench::obj(a_); }
  mc::McMod* mod() { return obj()->mc_mod; }
  std::vector<BenchAction> lists() { return b_.actions(mc::mcSUBJECT_PAR_LIST, mc::mcACTION_PAR_LIST_LIB); }
  BenchAction last_list() {
    const auto l = lists();
    return l.empty() ? BenchAction{} : l.back();
  }
  // Calls the block, completing each list it sends and answering the
  // status channel's rotation, until it reaches `state` (at most 12 calls).
  template <class Block>
  void run_to(Block& blk, void (*fn)(Block*), uint8_t state) {
    for (int i = 0; i < 12; ++i) {
      const size_t before = b_.actions().size();
      fn(&blk);
      if (blk.State == state) return;
      if (b_.actions().size() != before) b_.complete_list(a_, ListOutcome::kDone);
      if (blk.State == mc::mcCYC_STEP_READ_WAIT_TELEGRAM) mod()->last_counter_echoed = mod()->wait_target;
    }
    FAIL() << "state " << int{blk.State} << " error " << blk.ErrorID;
  }
  void status(uint16_t offset, uint16_t word) { std::memcpy(&mod()->read_image[offset], &word, sizeof word); }
  void inverse() { reinterpret_cast<uint8_t*>(a_)[mc::mcAX_COUNT_DIR] = mc::mcCOUNT_DIR_INVERSE; }
  bool locks_free() { return obj()->par_list_lock == 0 && obj()->obj_lock == 0 && mod()->cycl_lock == 0; }

  BlockBench b_;
  MOVIQAXIS_typ* a_ = b_.real();
  mc::McModEntry entry_{};
};

// ---- MC_LimitLoad ----

class LimitLoadTest : public LoadLimitBench {
 protected:
  MC_LimitLoad_typ make(uint8_t direction, float load = 2.5f) {
    MC_LimitLoad_typ p{};
    p.Axis = a_;
    p.Load = load;
    p.Direction = direction;
    p.Enable = 1;
    return p;
  }
  void activate(MC_LimitLoad_typ& p) { run_to(p, MC_LimitLoad, mc::mcLL_ACTIVE); }
  // Enable FALSE and the switch-off list done: the list as sent.
  BenchAction end(MC_LimitLoad_typ& p) {
    p.Enable = 0;
    MC_LimitLoad(&p);
    const BenchAction off = last_list();
    b_.complete_list(a_, ListOutcome::kDone);
    MC_LimitLoad(&p);
    EXPECT_EQ(p.State, mc::mcLL_IDLE);
    return off;
  }
  float slot_value(const MC_LimitLoad_typ& p) {
    float v = 0;
    std::memcpy(&v, mc::cyclic_write_slot(obj(), p.WriteSlot)->value, sizeof v);
    return v;
  }
};

// Two directions share the variable block (created once) with a variable
// each; only the last one to end switches the limiter off.
TEST_F(LimitLoadTest, TwoDirectionsShareTheVariableBlockAndTheLastEndsTheLimiter) {
  MC_LimitLoad_typ pos = make(0);
  MC_LimitLoad_typ neg = make(1, 4.0f);
  activate(pos);
  EXPECT_EQ(obj()->LoadLimitUse, 0x13);
  const auto first = lists();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(par_ids(first.front()), (Ids{mc::mcPARID_FB_CREATE}));
  EXPECT_EQ(u16_of(first.front(), mc::mcPARID_FB_CREATE), var(pos.VarSlot, 0));
  EXPECT_EQ(par_ids(first.back()), (Ids{1484, 1480}));
  EXPECT_EQ(u16_of(first.back(), 1484), var(pos.VarSlot, 0));
  EXPECT_EQ(u16_of(first.back(), 1480), 2);
  EXPECT_EQ(first.back().format, mc::mcPARLIST_FORMAT_NO_SHADOW);
  EXPECT_EQ(first.back().flags, mc::mcPARLIST_TAIL);
  EXPECT_EQ(first.back().fb, mc::mcFB_LIMIT_LOAD);
  EXPECT_FLOAT_EQ(slot_value(pos), 2.5f);

  b_.clear_actions();
  activate(neg);
  EXPECT_EQ(obj()->LoadLimitUse, 0x3F);
  for (const BenchAction& l : lists()) EXPECT_EQ(u16_of(l, mc::mcPARID_FB_CREATE), 0) << "created again";
  EXPECT_EQ(par_ids(last_list()), (Ids{1485, 1480}));
  EXPECT_EQ(neg.VarSlot, pos.VarSlot);
  EXPECT_EQ(u16_of(last_list(), 1485), var(neg.VarSlot, 1));
  EXPECT_FLOAT_EQ(slot_value(neg), 4.0f);
  EXPECT_NE(pos.WriteSlot, neg.WriteSlot);

  // A new Load goes to the write slot without a list.
  b_.clear_actions();
  pos.Load = 1.25f;
  MC_LimitLoad(&pos);
  EXPECT_TRUE(pos.Active);
  EXPECT_TRUE(pos.Busy);
  EXPECT_TRUE(lists().empty());
  EXPECT_FLOAT_EQ(slot_value(pos), 1.25f);

  const BenchAction first_off = end(pos);
  EXPECT_EQ(par_ids(first_off), (Ids{1484}));
  EXPECT_EQ(u16_of(first_off, 1484), 248);
  EXPECT_EQ(obj()->LoadLimitUse, 0x2C);
  const BenchAction last_off = end(neg);
  EXPECT_EQ(par_ids(last_off), (Ids{1485, 1480}));
  EXPECT_EQ(u16_of(last_off, 1480), 1);
  EXPECT_EQ(obj()->LoadLimitUse, 0);
  EXPECT_TRUE(locks_free());
}

// Who may start: a direction already taken, or any extended block while a
// MC_LimitLoad runs and the reverse, is refused with 29302.
TEST_F(LimitLoadTest, ATakenDirectionIsRefused) {
  MC_LimitLoad_typ pos = make(0);
  activate(pos);
  for (uint8_t d : {0, 2}) {
    MC_LimitLoad_typ other = make(d);
    MC_LimitLoad(&other);
    EXPECT_EQ(other.ErrorID, mc::mcERR_INSTANCE_ACTIVE) << int{d};
  }
  MC_ZK_LimitLoad_typ zk{};
  zk.Axis = a_;
  zk.Enable = 1;
  MC_ZK_LimitLoad(&zk);
  EXPECT_EQ(zk.ErrorID, mc::mcERR_INSTANCE_ACTIVE);
  MC_ZK_LimitLoadCam_typ cam{};
  cam.Axis = a_;
  cam.Enable = 1;
  MC_ZK_LimitLoadCam(&cam);
  EXPECT_EQ(cam.ErrorID, mc::mcERR_INSTANCE_ACTIVE);
  end(pos);

  MC_ZK_LimitLoad_typ running{};
  running.Axis = a_;
  running.Enable = 1;
  run_to(running, MC_ZK_LimitLoad, 15);
  MC_LimitLoad_typ neg = make(1);
  MC_LimitLoad(&neg);
  EXPECT_EQ(neg.ErrorID, mc::mcERR_INSTANCE_ACTIVE);
  EXPECT_EQ(obj()->LoadLimitUse, 0xF);
}

// The inputs checked at the start: the axis kind, the direction and Load.
TEST_F(LimitLoadTest, BadInputsAreRefusedAtTheStart) {
  struct Case {
    uint8_t direction;
    float load;
    uint8_t hw;
    uint16_t error;
  };
  const Case cases[] = {
      {3, 1.0f, 1, mc::mcERR_INVALID_INPUT},     {0, -1.0f, 1, mc::mcERR_INVALID_INPUT},
      {0, kNaN, 1, mc::mcERR_INVALID_INPUT},     {0, std::numeric_limits<float>::infinity(), 1, 29217},
      {0, 1.0f, 2, mc::mcERR_AXIS_TYPE},         {2, 1.0f, 129, 0},
  };
  for (const Case& c : cases) {
    a_->hw_byte = c.hw;
    MC_LimitLoad_typ p = make(c.direction, c.load);
    MC_LimitLoad(&p);
    EXPECT_EQ(p.ErrorID, c.error) << int{c.direction} << " " << c.load << " " << int{c.hw};
    EXPECT_EQ(obj()->LoadLimitUse & 0x30, 0);
    p.Enable = 0;
    MC_LimitLoad(&p);
    if (c.error == 0) {
      b_.complete_list(a_, ListOutcome::kDone);
      MC_LimitLoad(&p);
    }
  }
  EXPECT_TRUE(locks_free());
}

// Count direction 255: the positive direction's limit goes to 1485, its
// status bits are 0xA, and 1485 gets its default back.
TEST_F(LimitLoadTest, InverseCountDirectionSwapsTheLimiterParIDs) {
  inverse();
  MC_LimitLoad_typ p = make(0);
  activate(p);
  EXPECT_EQ(par_ids(last_list()), (Ids{1485, 1480}));
  status(p.ImageOffset, 0x1);
  MC_LimitLoad(&p);
  EXPECT_FALSE(p.TorqueLimited);
  status(p.ImageOffset, 0x2);
  MC_LimitLoad(&p);
  EXPECT_TRUE(p.TorqueLimited);
  const BenchAction off = end(p);
  EXPECT_EQ(par_ids(off), (Ids{1485, 1480}));
  EXPECT_EQ(u16_of(off, 1485), 249);
}

// Load made negative or no number while active: the limit is switched off
// first, then the error shows.
TEST_F(LimitLoadTest, ABadLoadWhileActiveSwitchesOffFirst) {
  for (float bad : {-0.5f, kNaN}) {
    MC_LimitLoad_typ p = make(2);
    activate(p);
    EXPECT_EQ(obj()->LoadLimitUse, 0x1F);
    const float before = slot_value(p);
    p.Load = bad;
    MC_LimitLoad(&p);
    EXPECT_FALSE(p.Error);
    EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1485, 1480}));
    EXPECT_FLOAT_EQ(slot_value(p), before);
    b_.complete_list(a_, ListOutcome::kDone);
    MC_LimitLoad(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_INVALID_INPUT);
    EXPECT_EQ(obj()->LoadLimitUse, 0);
    p.Enable = 0;
    MC_LimitLoad(&p);
    EXPECT_FALSE(p.Error);
    EXPECT_TRUE(locks_free());
  }
}

// A block that ends before its limiter list gives its variable back: a
// later extended block is not refused.
TEST_F(LimitLoadTest, AnEarlyEndGivesTheVariableBack) {
  MC_LimitLoad_typ p = make(0);
  run_to(p, MC_LimitLoad, mc::mcCYC_STEP_READ_WAIT_LIST);
  EXPECT_EQ(obj()->LoadLimitUse, mc::mcLLU_VARIABLE0);
  p.Enable = 0;
  b_.complete_list(a_, ListOutcome::kDone);
  for (int i = 0; i < 3 && p.State != mc::mcLL_IDLE; ++i) MC_LimitLoad(&p);
  EXPECT_EQ(p.State, mc::mcLL_IDLE);
  EXPECT_EQ(obj()->LoadLimitUse, 0);
  EXPECT_TRUE(locks_free());
}

// The axis changed while active, or while the limiter list is pending:
// switched off, then 29208.
TEST_F(LimitLoadTest, AChangedAxisSwitchesOffThenFails) {
  for (uint8_t state : {mc::mcLL_ACTIVE, mc::mcLL_SWITCH_ON_WAIT}) {
    SCOPED_TRACE(int{state});
    MC_LimitLoad_typ p = make(0);
    run_to(p, MC_LimitLoad, state);
    if (state == mc::mcLL_SWITCH_ON_WAIT) b_.complete_list(a_, ListOutcome::kDone);
    p.Axis = b_.virt();
    MC_LimitLoad(&p);
    EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1480}));
    EXPECT_EQ(u16_of(last_list(), 1484), 248);
    EXPECT_EQ(u16_of(last_list(), 1480), 1);
    b_.complete_list(a_, ListOutcome::kDone);
    MC_LimitLoad(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_AXIS_CHANGED);
    EXPECT_EQ(obj()->LoadLimitUse, 0);
    p.Enable = 0;
    MC_LimitLoad(&p);
    EXPECT_TRUE(locks_free());
  }
}

// ---- MC_ZK_LimitLoad ----

class ZkLimitLoadTest : public LoadLimitBench {
 protected:
  ZkLimitLoadTest() {
    zk_.Axis = a_;
    zk_.LoadPosAccel = 1.0f;
    zk_.LoadPosDecel = 2.0f;
    zk_.LoadNegAccel = 3.0f;
    zk_.LoadNegDecel = 4.0f;
    zk_.Enable = 1;
  }
  void call() { MC_ZK_LimitLoad(&zk_); }
  void activate() { run_to(zk_, MC_ZK_LimitLoad, 15); }
  void through_channel_then(bool axis_changed);
  MC_ZK_LimitLoad_typ zk_{};
};

// The first list: the variable block, the four values, the four sources
// and the limiter on; with Mode 1 the feed-forward current goes through the
// limiter and comes back at the end.
TEST_F(ZkLimitLoadTest, FirstListAndSwitchOffWithMode1) {
  zk_.Mode = 1;
  activate();
  const BenchAction first = lists().front();
  EXPECT_EQ(par_ids(first), (Ids{777, 1488, 1483, var(zk_.VarSlot, 0), var(zk_.VarSlot, 1), var(zk_.VarSlot, 2), var(zk_.VarSlot, 3), 1484, 1486, 1485, 1487, 1480}));
  EXPECT_EQ(u16_of(first, 777), var(zk_.VarSlot, 0));
  EXPECT_EQ(u16_of(first, 1483), 281);
  EXPECT_FLOAT_EQ(f32_of(first, var(zk_.VarSlot, 3)), 4.0f);
  EXPECT_EQ(u16_of(first, 1485), var(zk_.VarSlot, 2));
  EXPECT_EQ(u16_of(first, 1480), 2);
  EXPECT_EQ(first.fb, mc::mcFB_ZK_LIMIT_LOAD);
  EXPECT_EQ(obj()->LoadLimitUse, 0xF);
  call();
  EXPECT_TRUE(zk_.Active);
  EXPECT_TRUE(zk_.Busy);
  status(zk_.ImageOffset, 0x8);
  call();
  EXPECT_TRUE(zk_.TorqueLimited);

  zk_.Enable = 0;
  call();
  const BenchAction off = last_list();
  EXPECT_EQ(par_ids(off), (Ids{1488, 1483, 1484, 1486, 1485, 1487, 1480}));
  EXPECT_EQ(u16_of(off, 1488), 281);
  EXPECT_EQ(u16_of(off, 1483), 0);
  EXPECT_EQ(u16_of(off, 1487), 349);
  EXPECT_EQ(u16_of(off, 1480), 1);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_EQ(zk_.State, 0);
  EXPECT_FALSE(zk_.Busy);
  EXPECT_EQ(obj()->LoadLimitUse, 0);
  EXPECT_TRUE(locks_free());
}

// All four limits from ParIDs: no value is written; with count direction
// 255 the positive acceleration's source goes to 1485.
TEST_F(ZkLimitLoadTest, ParIDSourcesAndInverseCountDirection) {
  inverse();
  zk_.LoadPosAccelParID = 1001;
  zk_.LoadPosDecelParID = 1002;
  zk_.LoadNegAccelParID = 1003;
  zk_.LoadNegDecelParID = 1004;
  activate();
  const BenchAction first = lists().front();
  EXPECT_EQ(par_ids(first), (Ids{777, 1484, 1486, 1485, 1487, 1480}));
  EXPECT_EQ(u16_of(first, 1485), 1001);
  EXPECT_EQ(u16_of(first, 1487), 1002);
  EXPECT_EQ(u16_of(first, 1484), 1003);
  EXPECT_EQ(u16_of(first, 1486), 1004);
}

// Updates send only what changed: a ParID source set sends only its
// limiter entry, cleared again the value and the variable as source; an
// edge without change shows UpdateDone at once; a negative value switches
// off and then fails.
TEST_F(ZkLimitLoadTest, UpdatesSendOnlyTheChanges) {
  activate();
  call();
  b_.clear_actions();
  struct Step {
    uint16_t par_id;
    float value;
    Ids sent;
  };
  const Step steps[] = {
      {777, 1.0f, {1484}},
      {0, 1.0f, {var(zk_.VarSlot, 0), 1484}},
      {0, 1.0f, {}},
      {0, 7.5f, {var(zk_.VarSlot, 0)}},
  };
  for (const Step& s : steps) {
    zk_.LoadPosAccelParID = s.par_id;
    zk_.LoadPosAccel = s.value;
    zk_.Update = 1;
    const size_t before = lists().size();
    call();
    if (s.sent.empty()) {
      EXPECT_EQ(lists().size(), before);
      EXPECT_TRUE(zk_.UpdateDone);
    } else {
      ASSERT_EQ(lists().size(), before + 1);
      EXPECT_EQ(par_ids(last_list()), s.sent);
      EXPECT_FALSE(zk_.UpdateDone);
      if (s.par_id != 0) {
        EXPECT_EQ(u16_of(last_list(), 1484), s.par_id);
      }
      b_.complete_list(a_, ListOutcome::kDone);
      call();
      EXPECT_TRUE(zk_.UpdateDone);
      call();
      EXPECT_TRUE(zk_.UpdateDone) << "stays while Update is TRUE";
    }
    zk_.Update = 0;
    call();
    EXPECT_FALSE(zk_.UpdateDone);
  }
  EXPECT_FLOAT_EQ(f32_of(last_list(), var(zk_.VarSlot, 0)), 7.5f);

  zk_.LoadNegDecel = -1.0f;
  zk_.Update = 1;
  call();
  EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1486, 1485, 1487, 1480}));
  EXPECT_FALSE(zk_.Error);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(obj()->LoadLimitUse, 0);
}

// Update TRUE at Enable: UpdateDone once the first list is done.
TEST_F(ZkLimitLoadTest, UpdateAlreadyTrueAtEnable) {
  zk_.Update = 1;
  call();
  EXPECT_FALSE(zk_.UpdateDone);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_TRUE(zk_.UpdateDone);
  b_.complete_list(a_, ListOutcome::kDone);
  run_to(zk_, MC_ZK_LimitLoad, 15);
  call();
  EXPECT_TRUE(zk_.UpdateDone);
  EXPECT_EQ(lists().size(), 1u);
}

// Enable falling during the status channel's set-up: the set-up ends, the
// block reaches its active state and switches off. The axis changed during
// the set-up: switched off, then 29208.
void ZkLimitLoadTest::through_channel_then(bool axis_changed) {
  run_to(zk_, MC_ZK_LimitLoad, mc::mcCYC_STEP_READ_WAIT_LIST);
  if (axis_changed) {
    zk_.Axis = b_.virt();
  } else {
    zk_.Enable = 0;
  }
  b_.complete_list(a_, ListOutcome::kDone);
  for (int i = 0; i < 4 && zk_.State != 2; ++i) {
    call();
    if (zk_.State == mc::mcCYC_STEP_READ_WAIT_TELEGRAM) mod()->last_counter_echoed = mod()->wait_target;
  }
  EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1486, 1485, 1487, 1480}));
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_EQ(zk_.ErrorID, axis_changed ? mc::mcERR_AXIS_CHANGED : 0);
  EXPECT_EQ(obj()->LoadLimitUse, 0);
  zk_.Enable = 0;
  call();
  EXPECT_EQ(zk_.State, 0);
  EXPECT_TRUE(locks_free());
}

TEST_F(ZkLimitLoadTest, EnableFallingDuringTheChannel) { through_channel_then(false); }
TEST_F(ZkLimitLoadTest, AxisChangedDuringTheChannel) { through_channel_then(true); }

// A failing switch-off list is sent again until the drive takes it.
TEST_F(ZkLimitLoadTest, AFailingSwitchOffIsSentAgain) {
  activate();
  zk_.Enable = 0;
  call();
  const size_t sent = lists().size();
  b_.complete_list(a_, ListOutcome::kError);
  call();
  EXPECT_EQ(lists().size(), sent + 1);
  EXPECT_EQ(par_ids(last_list()).back(), 1480);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
}

// The loss of communication: 29265 once, and the limiter reset at the
// channel's next start-up.
TEST_F(ZkLimitLoadTest, LossOfCommunicationRequestsTheLimiterReset) {
  activate();
  a_->net_initialised = 0;
  call();
  EXPECT_EQ(zk_.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_EQ(mod()->TorqueLimiterReset, 1);
  call();
  EXPECT_EQ(b_.errors(a_), (std::vector<uint16_t>{mc::mcERR_NETWORK_LOST}));
  EXPECT_TRUE(locks_free());
}

TEST_F(LimitLoadTest, LossOfCommunicationRequestsTheLimiterReset) {
  MC_LimitLoad_typ p = make(0);
  activate(p);
  a_->net_initialised = 0;
  MC_LimitLoad(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_NETWORK_LOST);
  EXPECT_FALSE(p.Active);
  EXPECT_EQ(mod()->TorqueLimiterReset, 1);
}

// ---- MC_ZK_LimitLoadCam ----

class ZkLimitLoadCamTest : public LoadLimitBench {
 protected:
  ZkLimitLoadCamTest() {
    cam_.Axis = a_;
    cam_.PosCamDataIndex = 3;
    cam_.PosInputFactor = 100;
    cam_.PosOutputFactor = 5;
    cam_.Enable = 1;
  }
  void call() { MC_ZK_LimitLoadCam(&cam_); }
  MC_ZK_LimitLoadCam_typ cam_{};
};

// The first list: both curve blocks, the positive curve on the actual
// position (mode 2 on an axis with a period) and 1484 on its output; an
// update that adds the negative curve sends only that curve and both
// sources; one that clears the positive index gives 1484 its default.
TEST_F(ZkLimitLoadCamTest, CurvesFeedTheLimiter) {
  obj()->modulo.period = 36000;
  run_to(cam_, MC_ZK_LimitLoadCam, 15);
  const uint16_t c0 = cam_.CurveSlot;
  const BenchAction first = lists().front();
  EXPECT_EQ(par_ids(first), (Ids{777, 777, curve(c0, 0), curve(c0, 1), curve(c0, 2), curve(c0, 10), curve(c0, 11),
                                 curve(c0, 0), 1484, 1480}));
  EXPECT_EQ(u16_of(first, curve(c0, 1)), 111);
  EXPECT_EQ(u16_of(first, curve(c0, 2)), 3);
  EXPECT_EQ(i32_of(first, curve(c0, 10)), 100);
  EXPECT_EQ(first.entries[7].value[0], 2);
  EXPECT_EQ(u16_of(first, 1484), curve(c0, 8));
  EXPECT_EQ(first.fb, mc::mcFB_ZK_LIMIT_LOAD_CAM);

  cam_.NegCamDataIndex = 4;
  cam_.Update = 1;
  call();
  EXPECT_EQ(par_ids(last_list()), (Ids{curve(c0 + 1, 0), curve(c0 + 1, 1), curve(c0 + 1, 2), curve(c0 + 1, 0), 1484, 1485}));
  EXPECT_EQ(u16_of(last_list(), 1485), curve(c0 + 1, 8));
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  EXPECT_TRUE(cam_.UpdateDone);
  cam_.Update = 0;
  call();

  cam_.PosCamDataIndex = 0;
  cam_.Update = 1;
  call();
  EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1485}));
  EXPECT_EQ(u16_of(last_list(), 1484), 248);
  b_.complete_list(a_, ListOutcome::kDone);
  call();
  cam_.Enable = 0;
  call();
  EXPECT_EQ(par_ids(last_list()), (Ids{1484, 1485, 1480}));
}

// Without a cam data index now or before an update changes nothing: done
// at once without a list.
TEST_F(ZkLimitLoadCamTest, AnUpdateWithoutCurvesIsDoneWithoutAList) {
  cam_.PosCamDataIndex = 0;
  run_to(cam_, MC_ZK_LimitLoadCam, 15);
  EXPECT_EQ(par_ids(lists().front()), (Ids{777, 777, 1480}));
  const size_t sent = lists().size();
  cam_.Update = 1;
  call();
  EXPECT_TRUE(cam_.UpdateDone);
  EXPECT_FALSE(cam_.Error);
  EXPECT_EQ(lists().size(), sent);
}

// A cam data index beyond 20 or a negative input factor, even before
// anything was switched on: the switch-off list, then the error.
TEST_F(ZkLimitLoadCamTest, BadInputsSwitchOffThenFail) {
  struct Case {
    uint16_t index;
    int32_t input;
    uint16_t error;
  };
  for (const Case& c : {Case{21, 0, mc::mcERR_DATA_OBJECT_INDEX}, Case{1, -1, mc::mcERR_INVALID_INPUT}}) {
    MC_ZK_LimitLoadCam_typ p = cam_;
    p.NegCamDataIndex = c.index;
    p.NegInputFactor = c.input;
    MC_ZK_LimitLoadCam(&p);
    EXPECT_FALSE(p.Error);
    EXPECT_EQ(par_ids(last_list()), (Ids{1480}));
    b_.complete_list(a_, ListOutcome::kDone);
    MC_ZK_LimitLoadCam(&p);
    EXPECT_EQ(p.ErrorID, c.error);
    p.Enable = 0;
    MC_ZK_LimitLoadCam(&p);
    EXPECT_EQ(p.State, 0);
  }
  EXPECT_EQ(obj()->LoadLimitUse, 0);
  EXPECT_TRUE(locks_free());
}

}  // namespace
