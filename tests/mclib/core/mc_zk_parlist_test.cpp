// MC_ZK_InitParList and MC_ZK_ReadParList on the block bench: what an
// application's list must be for the block to hand it over, what the
// manager gets (the list's header bytes in the axis object's header, the
// write or read action), the list lock held until the manager is through,
// what keeps the block waiting without an error, and how a list ends.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_parlist.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kParList = 567;
constexpr uint16_t kWrite = 512;
constexpr uint16_t kRead = 265;

// The two blocks differ in the action they send and in the error for a failed list; these two
// helpers let each test run unchanged for both.
uint16_t action_of(uint16_t fb) { return fb == mc::mcFB_READ_PAR_LIST ? kRead : kWrite; }
uint16_t list_error_of(uint16_t fb) { return fb == mc::mcFB_READ_PAR_LIST ? 29217 : 29252; }

// The cases of the tests below change the fixture through a reference to
// it, so its members are public.
class ParListBench : public ::testing::TestWithParam<uint16_t> {
 public:
  ParListBench() { fresh(); }
  // A fresh bench, list and block (one bench at a time: the old one goes
  // first).
  void fresh() {
    b_.reset();
    b_ = std::make_unique<BlockBench>();
    axis_ = b_->real();
    entries_[0] = {161, {}, &values_[0]};
    entries_[1] = {162, {}, &values_[1]};
    entries_[2] = {32, {}, &values_[2]};
    list_ = MC_ZK_ParList_typ{};
    list_.length = sizeof entries_;
    list_.first_entry = entries_;
    list_.flags = 0x8000;
    // One of the three entries counts as trailing. The count may not exceed the number of entries,
    // which a case below breaks with 4.
    list_.tail_count = 1;
    list_.format = 0;
    std::memset(list_.not_read, 0xA5, sizeof list_.not_read);
    p_ = MC_ZK_InitParList_typ{};
    p_.Axis = axis_;
    p_.DataAddress = &list_;
  }
  uint16_t fb() const { return GetParam(); }
  // Both blocks work on the same instance type, so one p_ serves either of them and the test
  // parameter picks the function.
  void call() {
    if (fb() == mc::mcFB_READ_PAR_LIST) {
      MC_ZK_ReadParList(&p_);
    } else {
      MC_ZK_InitParList(&p_);
    }
  }
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  // Includes attempts the manager turned down; a test that cares has to look at result.
  std::vector<fixtures::BenchAction> lists() const { return b_->actions(kParList, action_of(fb())); }
  // The manager is through with the list: its entries done, or failed.
  void manager_ends(bool done) {
    // Plays the manager's part by writing its result into the axis object's header, where the
    // block looks on its next call. A failure sets the error flag alone and leaves done as it was.
    ParList& l = obj()->par_list;
    if (done) {
      l.transferred = 3;
      l.done = 1;
    } else {
      l.error = 1;
    }
  }
  // Looks for an error event from this block, with this error, on the axis the list was first
  // given to, even if the block's Axis input has changed since.
  bool traced(uint16_t error) const {
    for (const fixtures::BenchTrace& t : b_->traces()) {
      if (t.event == kErrorEvent && t.fb == fb() && t.info == error && t.axis == axis_) return true;
    }
    return false;
  }

  std::unique_ptr<BlockBench> b_;
  // Points into the bench, which fresh() replaces, so it is fetched again there.
  MOVIQAXIS_typ* axis_ = nullptr;
  float values_[3] = {1500.0f, 1600.0f, 0.0f};
  MC_ZK_ParListAddressEntry_typ entries_[3];
  alignas(4) uint8_t area_[134 * 20] = {};  // room for the longest list
  MC_ZK_ParList_typ list_{};
  MC_ZK_InitParList_typ p_{};
};

INSTANTIATE_TEST_SUITE_P(Blocks, ParListBench,
                         ::testing::Values(mc::mcFB_INIT_PAR_LIST, mc::mcFB_READ_PAR_LIST),
                         [](const ::testing::TestParamInfo<uint16_t>& i) {
                           return i.param == mc::mcFB_READ_PAR_LIST ? std::string("Read")
                                                                    : std::string("Init");
                         });

// Follows one list through its whole life: handed over once, waiting under the lock, done, and
// back to idle when Execute falls.
TEST_P(ParListBench, TheListsHeaderGoesToTheManagerAndTheLockIsHeldUntilTheListIsDone) {
  p_.Execute = 1;
  call();
  ASSERT_EQ(p_.Error, 0) << p_.ErrorID;
  EXPECT_EQ(p_.Busy, 1);
  const auto sent = lists();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fb, fb());
  EXPECT_EQ(sent[0].axis, axis_);
  // The axis object's header carries the application's bytes 12..39; the
  // entries stay in the application's memory.
  ParList& l = obj()->par_list;
  EXPECT_EQ(axis_->request.data, &l);
  EXPECT_EQ(l.length, sizeof entries_);
  EXPECT_EQ(l.first_entry, entries_);
  EXPECT_EQ(l.format, 0);
  EXPECT_EQ(l.flags, 0x8000);
  EXPECT_EQ(l.tail_count, 1);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&l) + 12, reinterpret_cast<uint8_t*>(&list_) + 12,
                        28),
            0);
  EXPECT_EQ(obj()->par_list_lock, 1);

  // Further calls while the manager works must neither send the list again nor let go of the lock.
  for (int i = 0; i < 3; ++i) call();  // the manager works
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(lists().size(), 1u);
  EXPECT_EQ(obj()->par_list_lock, 1);

  manager_ends(true);
  call();
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Error, 0);
  // The lock is released in the same call that reports Done, so another block can use the list
  // from then on.
  EXPECT_EQ(obj()->par_list_lock, 0);
  call();
  EXPECT_EQ(p_.Done, 1);  // while Execute stays TRUE
  p_.Execute = 0;
  call();
  EXPECT_EQ(p_.Done + p_.Busy + p_.Error, 0);
  EXPECT_EQ(p_.Step, mc::mcPTL_IDLE);
  EXPECT_EQ(lists().size(), 1u);
}

TEST_P(ParListBench, ABadListOrAxisIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::function<void(ParListBench&)> make;
    uint16_t error;
  };
  // The limit is 134 entries, and the entry size follows from the format: 8 bytes for format 0 and
  // 20 for format 255. 135 entries are thus one too many, at 1080 and 2700 bytes.
  const Case cases[] = {
      {"no list", [](ParListBench& t) { t.p_.DataAddress = nullptr; }, 29257},
      {"no axis", [](ParListBench& t) { t.p_.Axis = nullptr; }, 29200},
      {"not an axis structure", [](ParListBench& t) { t.p_.Axis = reinterpret_cast<MOVIQAXIS_typ*>(&t.list_); },
       29200},
      {"135 entries of 8 bytes",
       [](ParListBench& t) { t.list_.length = 135 * 8; }, 29217},
      {"135 entries of 20 bytes",
       [](ParListBench& t) {
         t.list_.format = 255;
         t.list_.length = 135 * 20;
       },
       29217},
      {"more trailing entries than entries",
       [](ParListBench& t) {
         t.list_.flags = 0x8000;
         t.list_.tail_count = 4;
       },
       29217},
      {"a length beyond any list",
       [](ParListBench& t) {
         // Taken as a signed number this length would be -16 and would slip under an upper limit,
         // so the check must treat it as unsigned.
         t.list_.format = 2;
         t.list_.length = 0xFFFFFFF0u;
       },
       29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    ParListBench& t = *this;
    c.make(t);
    t.p_.Execute = 1;
    t.call();
    EXPECT_EQ(t.p_.Error, 1);
    EXPECT_EQ(t.p_.ErrorID, c.error);
    EXPECT_EQ(t.p_.Busy, 0);
    EXPECT_TRUE(t.lists().empty());
    // obj() goes through axis_ and not through the block's Axis input, so it also works in the
    // cases that spoil that input.
    EXPECT_EQ(t.obj()->par_list_lock, 0);
    EXPECT_EQ(t.obj()->par_list.first_entry, nullptr);  // the axis object's header untouched
    t.p_.Execute = 0;
    t.call();
    EXPECT_EQ(t.p_.Error + t.p_.ErrorID, 0);
  }
}

TEST_P(ParListBench, ListsOfUpTo134EntriesAndFormatsTheManagerJudgesAreHandedOver) {
  struct Case {
    uint16_t format;
    uint32_t length;
  };
  // 134 entries (a 16-byte format with a partial entry behind them), and a
  // format only the manager refuses (32184 in the axis's error list).
  const Case cases[] = {{0, 134 * 8}, {3, 134 * 16 + 15}, {255, 134 * 20}, {7, 1000000}};
  // 134 * 16 + 15 = 2159 bytes still count as 134 entries, because the division drops the
  // remainder. Format 7 has no known entry size here, so even 1000000 bytes pass the block and the
  // manager has to fail the list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    fresh();
    list_.format = c.format;
    list_.length = c.length;
    // entries_ has room for three entries only, so the long lists point to the larger area.
    list_.first_entry = area_;
    p_.Execute = 1;
    call();
    EXPECT_EQ(p_.Error, 0) << p_.ErrorID;
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_EQ(obj()->par_list.length, c.length);
    manager_ends(c.format != 7);
    call();
    EXPECT_EQ(p_.Done, c.format != 7 ? 1 : 0);
    EXPECT_EQ(p_.ErrorID, c.format != 7 ? 0 : list_error_of(fb()));
    EXPECT_EQ(obj()->par_list_lock, 0);
  }
}

// The manager can end a list through either of two flags, error or refused. Both must lead to the
// same error, a released lock and a cleared token.
TEST_P(ParListBench, AFailedOrRefusedListEndsTheBlockWithItsListErrorTraced) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "failed");
    fresh();
    p_.Execute = 1;
    call();
    ASSERT_EQ(p_.Busy, 1);
    if (refused) {
      obj()->par_list.refused = 1;  // a stop overtook a list with the movement flag
    } else {
      manager_ends(false);
    }
    call();
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, list_error_of(fb()));
    EXPECT_EQ(p_.Busy + p_.Done, 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_EQ(p_.ParListToken, 0);
    EXPECT_TRUE(traced(list_error_of(fb())));
    call();
    EXPECT_EQ(p_.ErrorID, list_error_of(fb()));  // while Execute stays TRUE
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Error + p_.ErrorID, 0);
  }
}

// Each case holds one thing the block needs before it can hand the list over. It has to wait in
// its start step and go ahead on the first call after the obstacle is gone.
TEST_P(ParListBench, ABusyAxisKeepsTheBlockBusyWithoutAnError) {
  struct Case {
    const char* what;
    std::function<void(ParListBench&)> hold;
    std::function<void(ParListBench&)> free;
  };
  // Lives outside the table because the lambda that takes the lock stores the token here and the
  // one that frees it needs it again.
  uint8_t other_token = 0;
  const Case cases[] = {
      {"another block holds the list lock",
       [&other_token](ParListBench& t) { mc::lockMcObjParArray(t.obj(), &other_token); },
       [&other_token](ParListBench& t) { mc::unlockMcObjParArray(t.obj(), other_token); }},
      {"the manager is not through with the last list",
       [](ParListBench& t) { t.obj()->par_list.transferred = 0; },
       [](ParListBench& t) { t.obj()->par_list.transferred = 1; }},
      {"a drive setup holds the axis", [](ParListBench& t) { t.obj()->setup_semaphore[0] = 1; },
       [](ParListBench& t) { t.obj()->setup_semaphore[0] = 0; }},
      {"the object lock is taken", [](ParListBench& t) { t.obj()->obj_lock = 1; },
       [](ParListBench& t) { t.obj()->obj_lock = 0; }},
      {"the manager asks to try again",
       [](ParListBench& t) { t.b_->answer(kParList, action_of(t.fb()), 1, 3); }, [](ParListBench&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    c.hold(*this);
    p_.Execute = 1;
    // Three calls match the three refusals queued in the last case, which is why that case needs
    // nothing to free it: the fourth call is accepted.
    for (int i = 0; i < 3; ++i) {
      call();
      EXPECT_EQ(p_.Busy, 1);
      EXPECT_EQ(p_.Error, 0);
      EXPECT_EQ(p_.Step, mc::mcPTL_START);
    }
    // The list may have been offered in the meantime, but no attempt may have been accepted.
    for (const auto& a : lists()) EXPECT_NE(a.result, 0);
    c.free(*this);
    call();
    ASSERT_FALSE(lists().empty());
    EXPECT_EQ(lists().back().result, 0);
    EXPECT_EQ(p_.Step, mc::mcPTL_WAIT);
    EXPECT_EQ(obj()->par_list_lock, 1);
    // The object lock is needed for the handover only and is free again afterwards, while the list
    // lock stays until the manager is through.
    EXPECT_EQ(obj()->obj_lock, 0);
    manager_ends(true);
    call();
    EXPECT_EQ(p_.Done, 1);
  }
}

// The manager has not finished when the axis is changed or the network goes. The block must still
// give up and release the lock on the axis that got the list, not on the one now at its input.
TEST_P(ParListBench, AChangedAxisOrALostNetworkEndsAWaitingBlockAndFreesTheList) {
  struct Case {
    const char* what;
    std::function<void(ParListBench&)> make;
    uint16_t error;
  };
  const Case cases[] = {
      {"Axis changed", [](ParListBench& t) { t.p_.Axis = t.b_->virt(); }, 29208},
      {"network lost", [](ParListBench& t) { t.axis_->net_initialised = 0; }, 29265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    p_.Execute = 1;
    call();
    ASSERT_EQ(p_.Step, mc::mcPTL_WAIT);
    c.make(*this);
    call();
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, c.error);
    EXPECT_EQ(p_.Busy, 0);
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_TRUE(traced(c.error));
  }
}

}  // namespace
