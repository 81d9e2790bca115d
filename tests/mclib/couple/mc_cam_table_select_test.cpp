// MC_CamTableSelect on the block bench: the test answers the slave's cam
// download request as the manager would. The slot choice over a table of
// slot contents, the input errors, a failed or broken-off download leaving
// the slot record as it was, Periodic taken as it stands at completion, a
// busy manager asked again, and Done shown once when Execute fell.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_cam_table_select.h"
#include "mc_frame.h"

namespace {

using fixtures::BlockBench;

// Drives MC_CamTableSelect through a fixture that owns one bench and one block instance, whose
// inputs the tests edit directly. Nothing runs in the background: a call with Execute raised
// offers the download, the test writes DoneFlag, ErrorFlag or TransferredLength into the shared
// request, and the next call of the block picks that answer up. Results are read from the block's
// outputs, the slave's slot table and the bench's recorded actions, traces and errors. Loops over
// cases reuse the same block, so a round ends with Execute low and one more call, which makes the
// next Execute a new start.
constexpr uint16_t kSubject = 282;
constexpr uint16_t kAction = 339;

class CamTableSelectBench : public ::testing::Test {
 protected:
  // Periodic 1 is why slots of mode 1 match in the search below; a test that needs the other mode
  // sets it before Execute rises.
  CamTableSelectBench() {
    b_.Master = bench_.virt();
    b_.Slave = bench_.real();
    std::strcpy(b_.CamTable, "camA");
    b_.Periodic = 1;
  }

 public:
  mc::CamDownloadRequest& request() { return BlockBench::obj(bench_.real())->cam_download; }
  // n counts from 1 like SlotIndex and CamTableID, so slot(1) is element 0 and n = 0 would reach
  // before the array.
  mc::CamTableSlot& slot(uint16_t n) {
    return BlockBench::obj(bench_.real())->mc_mod->cam_table_slots[n - 1];
  }
  // Counts offers since the last clear_actions, including those the manager turned down as busy.
  size_t sent() const { return bench_.actions(kSubject, kAction).size(); }
  void call() { MC_CamTableSelect(&b_); }
  void set_slot(uint16_t n, const char* name, uint8_t mode) {
    // Assigning an empty slot first drops leftovers of an earlier round, such as MasterPeriod,
    // which the copy of name and mode would leave standing.
    slot(n) = mc::CamTableSlot{};
    std::strcpy(slot(n).Name, name);
    slot(n).Mode = mode;
  }

  // Public because the case lambdas reach these members through a CamTableSelectBench reference,
  // and a derived test class has no protected access that way.
  BlockBench bench_;
  MC_CamTableSelect_typ b_{};
};

TEST_F(CamTableSelectBench, ChoosesTheFirstEmptyOrMatchingSlotAmongTheFirstFourteen) {
  struct Slot {
    uint16_t n;
    const char* name;
    uint8_t mode;
  };
  struct Case {
    const char* what;
    std::vector<Slot> slots;
    uint16_t expected;  // 0: 29222 without a download
  };
  std::vector<Slot> full;
  // These entries have the wanted mode, so the name alone rules them out.
  for (uint16_t n = 1; n <= 14; ++n) full.push_back({n, "other", 1});
  std::vector<Slot> full_but_15 = full;
  full_but_15.push_back({15, "camA", 1});
  // The lowest slot that is empty or matches in both name and mode wins. In the second case slot 1
  // fails on the name and slot 2 on the mode, so slot 3 is taken before the empty slot 4.
  const Case cases[] = {
      {"all empty", {}, 1},
      {"the same name and mode behind others", {{1, "x", 1}, {2, "camA", 0}, {3, "camA", 1}}, 3},
      {"the same name in the other mode", {{1, "camA", 0}}, 2},
      {"a slot loaded from memory", {{1, "\x01", 1}}, 2},
      {"a longer name sharing the start", {{1, "camAB", 1}}, 2},
      {"all fourteen taken", full, 0},
      {"the match in slot 15 is never chosen", full_but_15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint16_t n = 1; n <= mc::mcCAM_SLOTS; ++n) slot(n) = mc::CamTableSlot{};
    for (const Slot& s : c.slots) set_slot(s.n, s.name, s.mode);
    // A copy of the whole table, so that a refused select can be shown to change no byte of any
    // slot.
    const std::vector<mc::CamTableSlot> before(&slot(1), &slot(1) + mc::mcCAM_SLOTS);
    bench_.clear_actions();
    b_.Execute = 1;
    call();
    if (c.expected == 0) {
      EXPECT_EQ(b_.Error, 1);
      EXPECT_EQ(b_.ErrorID, 29222);
      EXPECT_EQ(sent(), 0u);
      EXPECT_EQ(request().DownloadLock[0], 0);
      EXPECT_EQ(std::memcmp(before.data(), &slot(1), sizeof(mc::CamTableSlot) * mc::mcCAM_SLOTS), 0);
    } else {
      ASSERT_EQ(b_.Busy, 1) << b_.ErrorID;
      const auto actions = bench_.actions(kSubject, kAction);
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0].fb, 25);
      // The manager is handed the request itself, not a copy, so what the test writes through
      // request() is what the block reads back.
      EXPECT_EQ(bench_.real()->request.data, &request());
      EXPECT_EQ(request().SlotIndex, c.expected);
      EXPECT_STREQ(request().ObjectName, "camA");
      EXPECT_EQ(request().DataAddress, nullptr);
      EXPECT_EQ(request().DownloadLock[0], 1);  // held until the answer
      // The slot is already chosen here, but its number is not given out before the transfer is
      // complete.
      EXPECT_EQ(b_.CamTableID, 0);
      request().TransferredLength = 48;
      request().DoneFlag = 1;
      call();
      EXPECT_EQ(b_.Done, 1);
      EXPECT_EQ(b_.CamTableID, c.expected);
      EXPECT_STREQ(slot(c.expected).Name, "camA");
      EXPECT_EQ(slot(c.expected).Mode, 1);
      EXPECT_EQ(request().DownloadLock[0], 0);
      // With slot 2 or 3 chosen, slot 1 must keep its bytes; with slot 1 chosen it is the one
      // rewritten.
      if (c.expected != 1) {
        EXPECT_EQ(std::memcmp(&before[0], &slot(1), sizeof(mc::CamTableSlot)), 0);
      }
      call();
      EXPECT_EQ(b_.Done, 1);
      EXPECT_EQ(b_.CamTableID, c.expected);
    }
    b_.Execute = 0;
    call();
    EXPECT_EQ(b_.Done + b_.Error + b_.Busy, 0);
    EXPECT_EQ(b_.CamTableID, 0);
    EXPECT_EQ(b_.ErrorID, 0);
  }
}

// Round one leaves camA with mode 1 in slot 1, so round two matches there instead of moving on to
// slot 2. It also leaves DoneFlag at 1, which the block has to clear when it starts again.
TEST_F(CamTableSelectBench, ASecondSelectOfTheSameProfileDownloadsAgainIntoItsSlot) {
  for (int round = 0; round < 2; ++round) {
    b_.Execute = 1;
    call();
    ASSERT_EQ(b_.Busy, 1) << b_.ErrorID;
    // A stale answer of the previous transfer is not this one's.
    EXPECT_EQ(request().DoneFlag, 0);
    EXPECT_EQ(request().TransferredLength, 0u);
    call();
    EXPECT_EQ(b_.Busy, 1);
    request().DoneFlag = 1;
    call();
    EXPECT_EQ(b_.CamTableID, 1);
    b_.Execute = 0;
    call();
  }
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(slot(2).Name[0], 0);
}

TEST_F(CamTableSelectBench, InputErrorsAreTracedOnceAndHeldUntilExecuteFalls) {
  struct Case {
    const char* what;
    void (*edit)(MC_CamTableSelect_typ&);
    uint16_t error;
  };
  // Each edit breaks one input. Ten characters are the most a name may have: camABCDEFGH has
  // eleven and gives 29217, as does a buffer without a terminator.
  const Case cases[] = {
      {"no name", [](MC_CamTableSelect_typ& b) { b.CamTable[0] = 0; }, 29221},
      {"a name of 11 characters",
       [](MC_CamTableSelect_typ& b) { std::strcpy(b.CamTable, "camABCDEFGH"); }, 29217},
      {"a name without its terminator",
       [](MC_CamTableSelect_typ& b) { std::memset(b.CamTable, 'x', sizeof b.CamTable); }, 29217},
      {"no slave", [](MC_CamTableSelect_typ& b) { b.Slave = nullptr; }, 29200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(b_.CamTable, "camA");
    b_.Slave = bench_.real();
    c.edit(b_);
    // Earlier rounds have left traces too, so only the difference counts: one more after the
    // failing call and none from the call that follows.
    const size_t traced = bench_.traces().size();
    b_.Execute = 1;
    call();
    EXPECT_EQ(b_.Error, 1);
    EXPECT_EQ(b_.ErrorID, c.error);
    EXPECT_EQ(b_.Busy, 0);
    EXPECT_EQ(b_.CamTableID, 0);
    EXPECT_EQ(bench_.traces().size(), traced + 1);
    call();
    EXPECT_EQ(b_.ErrorID, c.error);
    EXPECT_EQ(bench_.traces().size(), traced + 1);
    b_.Execute = 0;
    call();
    EXPECT_EQ(b_.Error, 0);
    EXPECT_EQ(b_.ErrorID, 0);
  }
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(slot(1).Name[0], 0);
}

TEST_F(CamTableSelectBench, EndsOfADownloadUnderWayLeaveTheSlotAsItWas) {
  struct Case {
    const char* what;
    void (*make)(CamTableSelectBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"the transfer failed", [](CamTableSelectBench& t) { t.request().ErrorFlag = 1; }, 29222},
      {"the transfer broke off after some bytes",
       [](CamTableSelectBench& t) {
         t.request().TransferredLength = 20;
         t.request().ErrorFlag = 1;
       },
       29222},
      {"the slave input changed", [](CamTableSelectBench& t) { t.b_.Slave = t.bench_.virt(); },
       29208},
      {"the drive network is lost",
       [](CamTableSelectBench& t) { t.bench_.real()->net_initialised = 0; }, 29265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_slot(1, "camA", 1);
    // A marker the download does not supply: if the block cleared or rewrote the record before the
    // transfer succeeded, the 5 would be gone.
    slot(1).MasterPeriod = 5;
    b_.Slave = bench_.real();
    bench_.real()->net_initialised = 1;
    b_.Execute = 1;
    call();
    ASSERT_EQ(b_.Busy, 1) << b_.ErrorID;
    ASSERT_EQ(request().SlotIndex, 1);
    c.make(*this);
    call();
    EXPECT_EQ(b_.Error, 1);
    EXPECT_EQ(b_.ErrorID, c.error);
    EXPECT_EQ(b_.Busy + b_.Done + b_.CamTableID, 0);
    EXPECT_EQ(request().DownloadLock[0], 0);
    EXPECT_STREQ(slot(1).Name, "camA");
    EXPECT_EQ(slot(1).MasterPeriod, 5);
    // The error belongs to the axis the download started on, even in the case where the Slave
    // input now points to the virtual axis.
    EXPECT_EQ(bench_.errors(bench_.real()).back(), c.error);
    call();
    EXPECT_EQ(b_.ErrorID, c.error);
    b_.Execute = 0;
    // The inputs are restored before the call with Execute low, so the next round starts from a
    // working axis.
    b_.Slave = bench_.real();
    bench_.real()->net_initialised = 1;
    call();
    EXPECT_EQ(b_.Error, 0);
  }
}

TEST_F(CamTableSelectBench, TheSlotModeIsPeriodicAsItStandsAtCompletion) {
  b_.Periodic = 0;
  b_.Execute = 1;
  call();
  b_.Periodic = 1;
  request().DoneFlag = 1;
  call();
  EXPECT_EQ(b_.CamTableID, 1);
  EXPECT_EQ(slot(1).Mode, 1);
  // The search used the latched value: a select with Periodic FALSE now
  // finds no match in slot 1.
  b_.Execute = 0;
  call();
  b_.Periodic = 0;
  b_.Execute = 1;
  call();
  EXPECT_EQ(request().SlotIndex, 2);
}

TEST_F(CamTableSelectBench, ABusyManagerOrAHeldLockKeepsTheBlockWaitingWithoutAnError) {
  uint8_t other = 0;
  // Stands in for another user of the lock; the token put into other is needed to release it
  // again.
  ASSERT_EQ(mc::LockSemaphore(request().DownloadLock, &other), 1);
  b_.Execute = 1;
  call();
  EXPECT_EQ(b_.Busy, 1);
  EXPECT_EQ(sent(), 0u);
  mc::UnlockSemaphore(request().DownloadLock, other);
  // The next two offers are answered as busy and the third is accepted, which makes sent() 3 at
  // the end.
  bench_.answer(kSubject, kAction, 1, 2);
  for (int i = 0; i < 2; ++i) {
    call();
    EXPECT_EQ(b_.Busy, 1);
    EXPECT_EQ(b_.Error, 0);
    EXPECT_EQ(request().DownloadLock[0], 0);  // not kept between the offers
  }
  call();
  EXPECT_EQ(sent(), 3u);
  EXPECT_EQ(request().DownloadLock[0], 1);
}

TEST_F(CamTableSelectBench, DoneShowsForOneCallWhenExecuteFellDuringTheTransfer) {
  b_.Execute = 1;
  call();
  // Dropping Execute does not abort the transfer: the block stays busy and still stores the
  // result, then clears its outputs one call later.
  b_.Execute = 0;
  call();
  EXPECT_EQ(b_.Busy, 1);
  request().DoneFlag = 1;
  call();
  EXPECT_EQ(b_.Done, 1);
  EXPECT_EQ(b_.CamTableID, 1);
  call();
  EXPECT_EQ(b_.Done, 0);
  EXPECT_EQ(b_.CamTableID, 0);
}

}  // namespace
