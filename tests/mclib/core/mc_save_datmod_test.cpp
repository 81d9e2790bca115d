// SaveDatModFun on the block bench: the request the manager gets for a cam
// data object (type, option, BCD index, the profile's length and address,
// the name), the inputs refused before anything is asked, the answer of the
// manager (the ident, or its error record), and the request semaphore.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "block_bench.h"
#include "mc_globals.h"
#include "mc_save_datmod.h"
#include "moviq/cam_poly_data.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kSubject = 301;
constexpr uint16_t kAction = 341;
// Passed with each call. It comes back as the FB number of the action that the manager receives.
constexpr uint16_t kTraceFb = 116;

class SaveDatModBench : public ::testing::Test {
 protected:
  SaveDatModBench() { fresh(); }
  // Also called by the tests that loop over cases, so that each case starts with a new bench, a
  // valid profile and an idle record.
  void fresh() {
    // The old bench must go first. With the assignment alone the new one would be built while the
    // old one still exists.
    b_.reset();
    b_ = std::make_unique<BlockBench>();
    profile_ = CamPolyDataN<3>{};
    profile_.x_period = 3600;
    profile_.y_period = 1000;
    profile_.poly_count = 3;
    r_ = mc::SaveDatModRecord{};
    std::strcpy(r_.Name, "Cam_12");
    r_.DataAddress = &profile_;
    r_.Index = 12;
  }
  void call() { mc::SaveDatModFun(&r_, kTraceFb); }
  // The request area belongs to the current bench, so a reference obtained here must not be used
  // after fresh().
  mc::McDataObjRequest& request() {
    return *reinterpret_cast<mc::McDataObjRequest*>(b_->data_obj_request());
  }
  // Counts refused actions too, so a retry shows as a second one.
  size_t sent() const { return b_->actions(kSubject, kAction).size(); }

  std::unique_ptr<BlockBench> b_;
  CamPolyDataN<3> profile_{};
  mc::SaveDatModRecord r_{};
};

// Each decimal digit of the index takes four bits: 12 becomes 0x0012 and 9999 becomes 0x9999, the
// largest that fits. The length follows poly_count: 12 + 36 * 3 = 120 bytes for three polynomials,
// 4620 for 128.
TEST_F(SaveDatModBench, TheManagerGetsACamDataObjectRequestWithTheIndexInBcd) {
  struct Case {
    uint16_t index;
    uint16_t bcd;
    int32_t count;
  };
  const Case cases[] = {{0, 0x0000, 1}, {12, 0x0012, 3}, {9999, 0x9999, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    fresh();
    profile_.poly_count = c.count;
    r_.Index = c.index;
    r_.Execute = 1;
    call();
    ASSERT_EQ(r_.Error, 0) << r_.ErrorID;
    EXPECT_EQ(r_.Busy, 1);
    EXPECT_EQ(r_.Step, mc::mcSDM_WAIT);
    const auto actions = b_->actions(kSubject, kAction);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].fb, 116);
    const mc::McDataObjRequest& q = request();
    EXPECT_STREQ(q.name, "Cam_12");
    EXPECT_EQ(q.type, 27);
    EXPECT_EQ(q.option, 0x8000);
    EXPECT_EQ(q.index_bcd, c.bcd);
    EXPECT_EQ(r_.IndexBcd, c.bcd);
    EXPECT_EQ(q.length, 12u + 36u * static_cast<uint32_t>(c.count));
    EXPECT_EQ(q.data, &profile_);
    EXPECT_EQ(q.semaphore[0], 1);  // held until the answer
  }
}

TEST_F(SaveDatModBench, BadInputsAreRefusedAndNothingIsAsked) {
  struct Case {
    const char* what;
    // Spoils one input of an otherwise valid record, so the error can only come from that input.
    // It has to run after fresh(), which would undo it.
    void (*make)(mc::SaveDatModRecord&, CamPolyDataN<3>&);
    uint16_t error;
  };
  // The limits from outside: 10000 needs a fifth BCD digit, and 129 is one more than the largest
  // count taken. With 0x7FFFFFFF polynomials the length would not fit into 32 bits, so the count
  // has to be checked before the multiplication.
  const Case cases[] = {
      {"index 10000", [](mc::SaveDatModRecord& r, CamPolyDataN<3>&) { r.Index = 10000; }, 29217},
      {"index 65535", [](mc::SaveDatModRecord& r, CamPolyDataN<3>&) { r.Index = 65535; }, 29217},
      {"no profile", [](mc::SaveDatModRecord& r, CamPolyDataN<3>&) { r.DataAddress = nullptr; },
       29257},
      {"no polynomial", [](mc::SaveDatModRecord&, CamPolyDataN<3>& p) { p.poly_count = 0; },
       29217},
      {"a negative count", [](mc::SaveDatModRecord&, CamPolyDataN<3>& p) { p.poly_count = -1; },
       29217},
      {"129 polynomials", [](mc::SaveDatModRecord&, CamPolyDataN<3>& p) { p.poly_count = 129; },
       29217},
      {"a count that would size gigabytes",
       [](mc::SaveDatModRecord&, CamPolyDataN<3>& p) { p.poly_count = 0x7FFFFFFF; }, 29217},
      {"a name of 16 characters",
       [](mc::SaveDatModRecord& r, CamPolyDataN<3>&) { std::memcpy(r.Name, "ABCDEFGHIJKLMNOP", 16); },
       29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    c.make(r_, profile_);
    r_.Execute = 1;
    call();
    EXPECT_EQ(r_.Error, 1);
    EXPECT_EQ(r_.ErrorID, c.error);
    EXPECT_EQ(r_.Busy + r_.Done, 0);
    EXPECT_EQ(sent(), 0u);
    // The refusal leaves the semaphore free for other users of the request.
    EXPECT_EQ(request().semaphore[0], 0);
    ASSERT_EQ(b_->net_global_errors().size(), 1u);  // traced without an axis
    EXPECT_EQ(b_->net_global_errors()[0], c.error);
    call();
    EXPECT_EQ(r_.ErrorID, c.error);  // while Execute stays TRUE
    r_.Execute = 0;
    // Only a call with Execute FALSE clears the error and brings the engine back to idle.
    call();
    EXPECT_EQ(r_.Error + r_.ErrorID, 0);
    EXPECT_EQ(r_.Step, mc::mcSDM_IDLE);
  }
  // A name of 15 characters is taken whole.
  fresh();
  std::strcpy(r_.Name, "ABCDEFGHIJKLMNO");
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.Error, 0);
  EXPECT_STREQ(request().name, "ABCDEFGHIJKLMNO");
}

TEST_F(SaveDatModBench, WithoutTheDataObjectRequestTheEngineFailsAtItsStart) {
  mc::globals().mc_list->data_obj_request = nullptr;
  r_.Execute = 1;
  call();
  EXPECT_EQ(r_.ErrorID, 29490);
  EXPECT_EQ(sent(), 0u);
}

TEST_F(SaveDatModBench, TheManagersIdentIsShownWhileExecuteStaysTrue) {
  r_.Execute = 1;
  call();
  mc::McDataObjRequest& q = request();
  // The test plays the manager here: it writes the result into the request area and then sets
  // done, which the engine looks for in its next call.
  q.ident = 0x00123456;
  q.done = 1;
  call();
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(r_.Busy, 0);
  EXPECT_EQ(r_.DataObjectIdent, 0x00123456u);
  // Given back in the call that shows Done, not only when Execute falls, so another block can use
  // the request meanwhile. The ident shown afterwards is therefore the record's own copy.
  EXPECT_EQ(q.semaphore[0], 0);
  call();
  EXPECT_EQ(r_.Done, 1);
  EXPECT_EQ(r_.DataObjectIdent, 0x00123456u);
  r_.Execute = 0;
  call();
  EXPECT_EQ(r_.Done + r_.DataObjectIdent, 0u);
  EXPECT_EQ(r_.Step, mc::mcSDM_IDLE);
  EXPECT_EQ(sent(), 1u);
}

// The manager gives only a number and an info value. The type in the record is worked out from the
// number: 32412 gives 0, 29217 gives 2 and 0x8123 gives 1.
TEST_F(SaveDatModBench, TheManagersErrorRecordIsShownWithItsType) {
  struct Case {
    uint16_t number;
    uint8_t type;
  };
  const Case cases[] = {{32412, 0}, {29217, 2}, {0x8123, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    fresh();
    r_.Execute = 1;
    call();
    mc::McDataObjRequest& q = request();
    q.error = 1;
    q.error_number = c.number;
    q.error_info = 77;
    call();
    EXPECT_EQ(r_.Error, 1);
    // The same ErrorID for all of the manager's errors. Which one it was can be seen only in the
    // record.
    EXPECT_EQ(r_.ErrorID, 29295);
    EXPECT_EQ(r_.DataObjectIdent, 0u);
    EXPECT_EQ(r_.ErrorRecord.par_id, 0);
    EXPECT_EQ(r_.ErrorRecord.error, c.number);
    EXPECT_EQ(r_.ErrorRecord.info, 77u);
    EXPECT_EQ(r_.ErrorRecord.type, c.type);
    EXPECT_EQ(q.semaphore[0], 0);
    r_.Execute = 0;
    call();
    EXPECT_EQ(r_.ErrorRecord.error, 0);
  }
}

TEST_F(SaveDatModBench, ABusyRequestOrARefusalIsTriedAgainNextCall) {
  uint8_t token = 0;
  // The token is kept because the semaphore is given back with it below.
  ASSERT_EQ(mc::LockSemaphore(request().semaphore, &token), 1);  // another block's request
  r_.Execute = 1;
  call();
  call();
  EXPECT_EQ(r_.Busy, 1);
  EXPECT_EQ(r_.Step, mc::mcSDM_LOCK);
  EXPECT_EQ(sent(), 0u);
  mc::UnlockSemaphore(request().semaphore, token);
  b_->answer(kSubject, kAction, 10729);  // the manager refuses once
  call();
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(r_.Error, 0);
  EXPECT_EQ(r_.Step, mc::mcSDM_LOCK);
  // After a refusal the semaphore is released and taken again on the next try, so the engine does
  // not block others while it waits.
  EXPECT_EQ(request().semaphore[0], 0);
  call();
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(r_.Step, mc::mcSDM_WAIT);
}

}  // namespace
