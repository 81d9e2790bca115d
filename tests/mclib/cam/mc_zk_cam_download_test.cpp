// The cam profile download blocks and the save block on the block bench:
// the test answers the axis's cam download request as the manager would.
// Input errors, the request the manager gets, the slot record after a
// confirmed download (and unchanged after a failed one), the manager busy,
// the axis changed, the drive network lost, the download lock held by
// another user, and Done held while Execute stays TRUE; the save block's
// BCD version and its manager error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "block_bench.h"
#include "mc_save_datmod.h"
#include "mc_zk_cam_download.h"
#include "moviq/cam_poly_data.h"

namespace {

using fixtures::BlockBench;

// The pair under which the bench records a download request to the manager; sent() counts these
// records.
constexpr uint16_t kSubject = 282;
constexpr uint16_t kAction = 339;

// Both download blocks are wired to the same axis and so share its one request record, but they
// write different slots, 17 and 18. The test plays the manager: it sets DoneFlag or ErrorFlag in
// the request between two calls.
class CamDownloadBench : public ::testing::Test {
 protected:
  CamDownloadBench() {
    profile_.x_period = 3600;
    // A negative slave period shows that the sign survives the way into the slot record.
    profile_.y_period = -250;
    profile_.poly_count = 3;
    data_.Axis = bench_.real();
    data_.DataAddress = &profile_;
    data_.Index = 17;
    data_.Mode = 3;
    obj_.Axis = bench_.real();
    std::strcpy(obj_.DataObjectName, "camA");
    obj_.Index = 18;
    obj_.Mode = 2;
  }

 public:
  // This part is public because the cases in EndsOfADownloadUnderWay reach it through a reference
  // to this base class, which protected access would not allow.
  mc::CamDownloadRequest& request() { return BlockBench::obj(bench_.real())->cam_download; }
  // Slots are numbered from 1 and the array from 0, so slot 17 is element 16. Passing 0 would
  // reach in front of the array.
  mc::CamTableSlot& slot(uint16_t n) {
    return BlockBench::obj(bench_.real())->mc_mod->cam_table_slots[n - 1];
  }
  size_t sent() const { return bench_.actions(kSubject, kAction).size(); }
  void call_data() { MC_ZK_DownloadCamProfileData(&data_); }
  void call_obj() { MC_ZK_DownloadCamProfileObj(&obj_); }

  BlockBench bench_;
  CamPolyDataN<3> profile_{};
  MC_ZK_DownloadCamProfileData_typ data_{};
  MC_ZK_DownloadCamProfileObj_typ obj_{};
};

TEST_F(CamDownloadBench, InputErrorsAreHeldUntilExecuteFalls) {
  struct Case {
    const char* what;
    void (*edit)(MC_ZK_DownloadCamProfileData_typ&, MC_ZK_DownloadCamProfileObj_typ&,
                 CamPolyDataN<3>&);
    bool from_memory;
    uint16_t error;
  };
  using D = MC_ZK_DownloadCamProfileData_typ;
  using O = MC_ZK_DownloadCamProfileObj_typ;
  using P = CamPolyDataN<3>;
  // Slots run from 1 to 20 and polynomial counts from 1 to 128. The block for memory drops bit 15
  // first, so 0x8000 becomes slot 0 and is refused; the block for named objects does not drop it,
  // so 0x8005 is refused although 5 would be a valid slot.
  const Case cases[] = {
      {"no profile", [](D& d, O&, P&) { d.DataAddress = nullptr; }, true, 29257},
      {"slot 0", [](D& d, O&, P&) { d.Index = 0; }, true, 29261},
      {"slot 21", [](D& d, O&, P&) { d.Index = 21; }, true, 29261},
      {"slot 0 with bit 15", [](D& d, O&, P&) { d.Index = 0x8000; }, true, 29261},
      {"no polynomial", [](D&, O&, P& p) { p.poly_count = 0; }, true, 29267},
      {"129 polynomials", [](D&, O&, P& p) { p.poly_count = 129; }, true, 29267},
      {"no name", [](D&, O& o, P&) { o.DataObjectName[0] = 0; }, false, 29221},
      {"a name of 11 characters", [](D&, O& o, P&) { std::strcpy(o.DataObjectName, "camABCDEFGH"); },
       false, 29217},
      {"a name without its terminator",
       [](D&, O& o, P&) { std::memset(o.DataObjectName, 'x', sizeof o.DataObjectName); }, false,
       29217},
      {"slot 5 with bit 15 for a named object", [](D&, O& o, P&) { o.Index = 0x8005; }, false,
       29261},
      {"slot 21 for a named object", [](D&, O& o, P&) { o.Index = 21; }, false, 29261},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both blocks get their valid inputs back before the edit, as the instances live on from case
    // to case. Otherwise an earlier fault could hide the one under test.
    data_.Index = 17;
    data_.DataAddress = &profile_;
    profile_.poly_count = 3;
    obj_.Index = 18;
    std::strcpy(obj_.DataObjectName, "camA");
    c.edit(data_, obj_, profile_);
    bench_.clear_actions();
    const size_t traced = bench_.traces().size();
    // The helpers pick the block that the case is about, so one sequence of checks serves both.
    auto run = [&] { c.from_memory ? call_data() : call_obj(); };
    auto error = [&] { return c.from_memory ? data_.Error : obj_.Error; };
    auto error_id = [&] { return c.from_memory ? data_.ErrorID : obj_.ErrorID; };
    auto busy = [&] { return c.from_memory ? data_.Busy : obj_.Busy; };
    (c.from_memory ? data_.Execute : obj_.Execute) = 1;
    run();
    EXPECT_EQ(error(), 1);
    EXPECT_EQ(error_id(), c.error);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(bench_.traces().size(), traced + 1);
    run();
    EXPECT_EQ(error_id(), c.error);  // held, traced once
    EXPECT_EQ(bench_.traces().size(), traced + 1);
    (c.from_memory ? data_.Execute : obj_.Execute) = 0;
    run();
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(error_id(), 0);
    // No request may reach the manager for a refused input, counted since clear_actions at the
    // start of the case.
    EXPECT_EQ(sent(), 0u);
  }
  // An axis that is not valid: shown while Execute is TRUE, not traced.
  data_.Axis = nullptr;
  data_.Execute = 1;
  // This error differs from those in the table: the trace count must stay as it is even at the
  // rising edge.
  const size_t traced = bench_.traces().size();
  call_data();
  EXPECT_EQ(data_.ErrorID, 29200);
  EXPECT_EQ(bench_.traces().size(), traced);
  data_.Execute = 0;
  call_data();
  EXPECT_EQ(data_.Error, 0);
}

TEST_F(CamDownloadBench, AProfileFromMemoryGoesIntoTheSlotWithTheMarkerAndBothPeriods) {
  data_.Index = 0x8011;  // bit 15 is ignored: slot 17
  data_.Execute = 1;
  call_data();
  ASSERT_EQ(data_.Error, 0) << data_.ErrorID;
  EXPECT_EQ(data_.Busy, 1);
  const auto actions = bench_.actions(kSubject, kAction);
  ASSERT_EQ(actions.size(), 1u);
  // The two blocks trace and request under their own numbers, 5 here and 6 for the named object.
  EXPECT_EQ(actions[0].fb, 5);
  mc::CamDownloadRequest& q = request();
  // The manager gets a pointer to the axis's own request record and not a copy, which is why flags
  // written through q reach the block.
  EXPECT_EQ(bench_.real()->request.data, &q);
  EXPECT_EQ(q.SlotIndex, 17);
  EXPECT_EQ(q.DataAddress, &profile_);
  // A 12 byte head and 36 bytes for each polynomial, 120 bytes for the three here.
  EXPECT_EQ(q.DataLength, 12u + 3u * 36u);
  EXPECT_EQ(q.ObjectName[0], 0);
  EXPECT_EQ(q.DownloadLock[0], 1);  // held until the answer
  call_data();
  EXPECT_EQ(data_.Busy, 1);
  EXPECT_EQ(slot(17).Name[0], 0);  // nothing before the confirmation
  // The manager's confirmation, which the block picks up in its next call. Only then does it write
  // the slot record and give the lock back.
  q.DoneFlag = 1;
  call_data();
  EXPECT_EQ(data_.Done, 1);
  EXPECT_EQ(data_.Busy, 0);
  // A profile from memory has no name, so the first character is set to 1 as a marker in its
  // place.
  EXPECT_EQ(slot(17).Name[0], 1);
  EXPECT_EQ(slot(17).Mode, 3);
  EXPECT_EQ(slot(17).MasterPeriod, 3600);
  EXPECT_EQ(slot(17).SlavePeriod, -250);
  EXPECT_EQ(q.DownloadLock[0], 0);
  EXPECT_EQ(q.TransferredLength, 1u);  // a success never reads as 0 bytes
  for (int i = 0; i < 3; ++i) {
    call_data();
    EXPECT_EQ(data_.Done, 1);  // while Execute stays TRUE
  }
  // Still one request after the three held calls: Done is a held state and starts nothing.
  EXPECT_EQ(sent(), 1u);
  data_.Execute = 0;
  call_data();
  EXPECT_EQ(data_.Done, 0);
  data_.Execute = 1;
  call_data();
  EXPECT_EQ(sent(), 2u);  // a new download needs a new rising edge
}

TEST_F(CamDownloadBench, ANamedObjectReplacesTheMarkerAndLeavesThePeriods) {
  // The slot starts out as a download from memory would leave it: marker 1 as the name, mode 7 and
  // two periods. Afterwards name and mode are the new ones, while 3600 and 1000 are still there.
  slot(18) = mc::CamTableSlot{{1}, 7, 3600, 1000};
  obj_.Execute = 1;
  call_obj();
  ASSERT_EQ(obj_.Busy, 1) << obj_.ErrorID;
  const auto actions = bench_.actions(kSubject, kAction);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].fb, 6);
  mc::CamDownloadRequest& q = request();
  EXPECT_STREQ(q.ObjectName, "camA");
  EXPECT_EQ(q.DataAddress, nullptr);
  EXPECT_EQ(q.SlotIndex, 18);
  // The manager's length stays at 48 through the confirmation; the block puts in 1 only where no
  // length was reported.
  q.TransferredLength = 48;
  q.DoneFlag = 1;
  call_obj();
  EXPECT_EQ(obj_.Done, 1);
  EXPECT_STREQ(slot(18).Name, "camA");
  EXPECT_EQ(slot(18).Mode, 2);
  EXPECT_EQ(slot(18).MasterPeriod, 3600);
  EXPECT_EQ(slot(18).SlavePeriod, 1000);
  EXPECT_EQ(q.TransferredLength, 48u);
}

// Execute fell while the transfer ran: the confirmation still shows once.
TEST_F(CamDownloadBench, DoneShowsForOneCallWhenExecuteFellDuringTheTransfer) {
  data_.Execute = 1;
  call_data();
  // A falling Execute does not cancel a transfer that is already running, so the block stays Busy
  // and keeps waiting for the answer.
  data_.Execute = 0;
  call_data();
  EXPECT_EQ(data_.Busy, 1);
  request().DoneFlag = 1;
  call_data();
  EXPECT_EQ(data_.Done, 1);
  EXPECT_EQ(slot(17).Name[0], 1);
  call_data();
  EXPECT_EQ(data_.Done, 0);
}

TEST_F(CamDownloadBench, ABusyManagerIsAskedAgainWithoutAnError) {
  // The first two offers are turned away and the third is taken, which makes three recorded
  // requests in all. The lock is kept only after the third.
  bench_.answer(kSubject, kAction, 1, 2);
  data_.Execute = 1;
  for (int i = 0; i < 2; ++i) {
    call_data();
    EXPECT_EQ(data_.Busy, 1);
    EXPECT_EQ(data_.Error, 0);
    EXPECT_EQ(request().DownloadLock[0], 0);  // not kept between the offers
  }
  call_data();
  EXPECT_EQ(sent(), 3u);
  EXPECT_EQ(request().DownloadLock[0], 1);
}

TEST_F(CamDownloadBench, ALockHeldByAnotherUserKeepsTheBlockWaiting) {
  // The lock hands out a token, and the same token is needed to release it below.
  uint8_t other = 0;
  ASSERT_EQ(mc::LockSemaphore(request().DownloadLock, &other), 1);
  data_.Execute = 1;
  // Two calls without the lock: the block neither reports an error nor sends, and it tries again
  // each time.
  call_data();
  call_data();
  EXPECT_EQ(data_.Busy, 1);
  EXPECT_EQ(sent(), 0u);
  mc::UnlockSemaphore(request().DownloadLock, other);
  call_data();
  EXPECT_EQ(sent(), 1u);
}

TEST_F(CamDownloadBench, EndsOfADownloadUnderWay) {
  struct Case {
    const char* what;
    void (*make)(CamDownloadBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"the transfer failed", [](CamDownloadBench& t) { t.request().ErrorFlag = 1; }, 29222},
      {"the axis input changed", [](CamDownloadBench& t) { t.data_.Axis = t.bench_.virt(); },
       29208},
      {"the drive network is lost", [](CamDownloadBench& t) { t.bench_.real()->net_initialised = 0; },
       29265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rest of the name is zero, so "old" is a terminated string. Any write to the record by
    // the failing download would show in it.
    slot(17) = mc::CamTableSlot{{'o', 'l', 'd'}, 1, 5, 6};
    data_.Axis = bench_.real();
    bench_.real()->net_initialised = 1;
    // The first case leaves ErrorFlag set; left standing, it could end the next case's download
    // with the wrong error.
    request().ErrorFlag = 0;
    data_.Execute = 1;
    call_data();
    ASSERT_EQ(data_.Busy, 1);
    // The disturbance comes while the transfer is under way, between the call that sent the
    // request and the one that must notice it.
    c.make(*this);
    call_data();
    EXPECT_EQ(data_.Error, 1);
    EXPECT_EQ(data_.ErrorID, c.error);
    EXPECT_EQ(data_.Busy + data_.Done, 0);
    EXPECT_EQ(request().DownloadLock[0], 0);
    EXPECT_STREQ(slot(17).Name, "old");  // the slot record as it was
    EXPECT_EQ(slot(17).MasterPeriod, 5);
    // The error is reported on the axis the download started on, even in the case where the input
    // now names the virtual axis.
    EXPECT_EQ(bench_.errors(bench_.real()).back(), c.error);
    call_data();
    EXPECT_EQ(data_.ErrorID, c.error);
    data_.Execute = 0;
    // Axis and network are put back before the call that sees Execute fall, so that call finds a
    // valid axis again.
    data_.Axis = bench_.real();
    bench_.real()->net_initialised = 1;
    call_data();
    EXPECT_EQ(data_.Error, 0);
  }
}

class SaveCamBench : public ::testing::Test {
 protected:
  SaveCamBench() {
    profile_.x_period = 100;
    profile_.y_period = 10;
    profile_.poly_count = 1;
    std::strcpy(b_.DataObjectName, "camB");
    b_.DataAddress = &profile_;
    b_.Version = 1234;
  }
  mc::McDataObjRequest& request() {
    // The bench hands out the request under another type; the cast gives the view the save block
    // fills and reads.
    return *reinterpret_cast<mc::McDataObjRequest*>(bench_.data_obj_request());
  }
  BlockBench bench_;
  CamPolyDataN<1> profile_{};
  MC_ZK_SaveCamProfileObj_typ b_{};
};

TEST_F(SaveCamBench, TheVersionGoesInBcdAndTheObjectIsReported) {
  b_.Execute = 1;
  MC_ZK_SaveCamProfileObj(&b_);
  ASSERT_EQ(b_.Busy, 1) << b_.ErrorID;
  // Each decimal digit of the version goes into four bits: 1234 becomes 0x1234, which as a plain
  // number would be 4660.
  EXPECT_EQ(b_.BcdVersion, 0x1234);
  EXPECT_EQ(request().index_bcd, 0x1234);
  EXPECT_EQ(request().type, 27);
  // The length follows from the polynomial count: 12 + 1 * 36 = 48.
  EXPECT_EQ(request().length, 48u);
  EXPECT_STREQ(request().name, "camB");
  request().ident = 99;
  request().done = 1;
  MC_ZK_SaveCamProfileObj(&b_);
  EXPECT_EQ(b_.Done, 1);
  EXPECT_EQ(b_.DataObjectIdent, 99u);
  b_.Execute = 0;
  MC_ZK_SaveCamProfileObj(&b_);
  EXPECT_EQ(b_.Done, 0);
}

// Four BCD digits reach up to 9999, so 10000 does not fit. The block must refuse it before it asks
// the manager for anything.
TEST_F(SaveCamBench, Version10000IsRefused) {
  b_.Version = 10000;
  b_.Execute = 1;
  MC_ZK_SaveCamProfileObj(&b_);
  EXPECT_EQ(b_.Error, 1);
  EXPECT_EQ(b_.ErrorID, 29217);
  EXPECT_EQ(bench_.actions(301, 341).size(), 0u);
}

TEST_F(SaveCamBench, AManagerErrorIs29295WithTheErrorRecord) {
  b_.Execute = 1;
  MC_ZK_SaveCamProfileObj(&b_);
  ASSERT_EQ(b_.Busy, 1);
  // The manager's answer has two parts: number and info describe the failure, and the error flag
  // ends the request. The block reports its own 29295 and passes the manager's 32417 and 3201 on
  // in ErrorRecord.
  request().error_number = 32417;
  request().error_info = 3201;
  request().error = 1;
  MC_ZK_SaveCamProfileObj(&b_);
  EXPECT_EQ(b_.Error, 1);
  EXPECT_EQ(b_.ErrorID, 29295);
  EXPECT_EQ(b_.ErrorRecord.par_id, 0);
  EXPECT_EQ(b_.ErrorRecord.error, 32417);
  EXPECT_EQ(b_.ErrorRecord.info, 3201u);
  EXPECT_EQ(b_.ErrorRecord.type, 0);
  EXPECT_EQ(b_.Done + b_.Busy, 0);
  EXPECT_EQ(b_.DataObjectIdent, 0u);
  b_.Execute = 0;
  MC_ZK_SaveCamProfileObj(&b_);
  EXPECT_EQ(b_.Error, 0);
}

}  // namespace
