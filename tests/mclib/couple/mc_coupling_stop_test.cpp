// The coupling stop on the block bench: the list by caller and axis kind
// (signal reset and halt, or the halt alone), a busy list or manager, the
// list's end (done, failed, taken over), and the wait for standstill with a
// takeover, Errorstop and the synchronized state left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_coupling_stop.h"
#include "mc_frame.h"

namespace {

using fixtures::BenchAction;
using fixtures::BenchOptions;
using fixtures::BlockBench;
using fixtures::ListOutcome;
using fixtures::par_ids;
using mc::CouplingStopRequest;
using mc::StopCoupling;

constexpr float kLimitDec = 300000.0f;
constexpr float kBasisDec = 120000.0f;

BenchOptions options() {
  BenchOptions o;
  o.max_acc = kLimitDec;
  o.basis_acc = kBasisDec;
  return o;
}

class StopCouplingTest : public ::testing::Test {
 protected:
  StopCouplingTest() : b_(options()) {}
  mc::McObj* obj(MOVIQAXIS_typ* a) { return BlockBench::obj(a); }
  std::vector<BenchAction> lists() { return b_.actions(567, 512); }
  // One call as a caller makes it: ErrorID and Busy cleared first.
  uint16_t call(CouplingStopRequest& r, uint16_t fb) {
    r.ErrorID = 0;
    r.Busy = 0;
    return StopCoupling(&r, fb);
  }
  CouplingStopRequest request(MOVIQAXIS_typ* a) {
    CouplingStopRequest r{};
    r.Axis = a;
    r.Step = mc::mcSTOP_SEND;
    r.CommandCounter = obj(a)->owner_counter;
    return r;
  }

  BlockBench b_;
};

float halt_value(const BenchAction& l) {
  float d = 0.0f;
  std::memcpy(&d, l.entries.back().value, sizeof d);
  return d;
}

TEST_F(StopCouplingTest, TheListResetsTheSignalsOfCamAndGearCouplingsAndHaltsWithTheStopDeceleration) {
  struct Case {
    const char* name;
    uint16_t fb;
    bool real;
    std::vector<uint16_t> par_ids;
    float deceleration;
  };
  const Case cases[] = {
      {"gear coupling, real slave", 27, true, {518, 1009}, kLimitDec},
      {"cam coupling, virtual slave", 23, false, {567, 1027}, kBasisDec},
      {"gear coupling at a position, real slave", 28, true, {1009}, kLimitDec},
      {"gear coupling at a position, virtual slave", 28, false, {1027}, kBasisDec},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    b_.clear_actions();
    MOVIQAXIS_typ* a = k.real ? b_.real() : b_.virt();
    CouplingStopRequest r = request(a);
    EXPECT_EQ(call(r, k.fb), mc::mcSTOP_BUSY);
    EXPECT_EQ(r.Step, mc::mcSTOP_WAIT_LIST);
    EXPECT_EQ(r.Busy, 1);
    ASSERT_EQ(lists().size(), 1u);
    const BenchAction l = lists().back();
    EXPECT_EQ(par_ids(l), k.par_ids);
    EXPECT_EQ(obj(a)->par_list.length, 20u * k.par_ids.size());
    EXPECT_EQ(l.format, 254);
    EXPECT_EQ(l.flags, 0x4000);
    EXPECT_EQ(l.fb, k.fb);
    if (k.par_ids.size() == 2) {
      EXPECT_EQ(l.entries[0].value[0], 15);
      EXPECT_EQ(l.entries[0].length, 1);
    }
    EXPECT_EQ(halt_value(l), k.deceleration);
    EXPECT_EQ(l.entries.back().value[4], 0);
    for (const auto& e : l.entries) EXPECT_EQ(e.shadow, nullptr);
    b_.complete_list(a, ListOutcome::kDone);
    EXPECT_EQ(call(r, k.fb), mc::mcSTOP_BUSY);
    EXPECT_EQ(r.Step, mc::mcSTOP_WAIT_STANDSTILL);
    a->move_subject = 0;
    EXPECT_EQ(call(r, k.fb), 0);
  }
}

TEST_F(StopCouplingTest, ABusyListOrManagerRetriesTheSendNextCycle) {
  CouplingStopRequest r = request(b_.real());
  // The manager is busy: nothing is sent and the list stays free.
  b_.answer(567, 512, 1);
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(r.Step, mc::mcSTOP_SEND);
  EXPECT_EQ(r.Busy, 1);
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(r.Step, mc::mcSTOP_WAIT_LIST);
  // A second stop finds the list unfinished and sends nothing.
  CouplingStopRequest other = request(b_.real());
  const size_t sent = b_.actions().size();
  EXPECT_EQ(call(other, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(other.Step, mc::mcSTOP_SEND);
  EXPECT_EQ(b_.actions().size(), sent);
  // The list's end frees the list for it.
  b_.complete_list(b_.real(), ListOutcome::kDone);
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(call(other, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(other.Step, mc::mcSTOP_WAIT_LIST);
}

TEST_F(StopCouplingTest, AFailedListIsAnErrorAndATakenOverListEndsTheStop) {
  CouplingStopRequest r = request(b_.real());
  call(r, 27);
  b_.complete_list(b_.real(), ListOutcome::kError);
  EXPECT_EQ(call(r, 27), mc::mcSTOP_FAILED);
  EXPECT_EQ(r.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  CouplingStopRequest s = request(b_.real());  // the lock was released
  call(s, 27);
  EXPECT_EQ(s.Step, mc::mcSTOP_WAIT_LIST);
  b_.complete_list(b_.real(), ListOutcome::kRefused);
  EXPECT_EQ(call(s, 27), 0);
  EXPECT_EQ(s.Busy, 1);
  EXPECT_EQ(s.ErrorID, 0);
}

TEST_F(StopCouplingTest, TheWaitForStandstillEndsOnATakeoverOrErrorstopAndLeavesStandstill) {
  mc::McObj* o = obj(b_.real());
  CouplingStopRequest r = request(b_.real());
  r.Step = mc::mcSTOP_WAIT_STANDSTILL;
  b_.real()->move_subject = 0x4000;
  o->PLCopenAxisState = 2049;
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  // Another command owns the slave: done at once, its state left to it.
  ++o->owner_counter;
  EXPECT_EQ(call(r, 27), 0);
  EXPECT_EQ(r.Busy, 0);
  EXPECT_EQ(o->PLCopenAxisState, 2049);
  --o->owner_counter;
  o->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  EXPECT_EQ(call(r, 27), 0);
  // At standstill a synchronized state becomes Standstill, others stay.
  b_.real()->move_subject = 0;
  struct Case {
    uint16_t before, after;
  };
  for (const Case k : {Case{2050, 512}, Case{2049, 512}, Case{2303, 512}, Case{2048, 512},
                       Case{1024, 1024}, Case{2304, 2304}, Case{1792, 1792}}) {
    SCOPED_TRACE(k.before);
    o->PLCopenAxisState = k.before;
    EXPECT_EQ(call(r, 27), 0);
    EXPECT_EQ(r.Busy, 0);
    EXPECT_EQ(o->PLCopenAxisState, k.after);
  }
}

TEST_F(StopCouplingTest, AStepOutsideTheEngineOrABadRequestChangesNothing) {
  for (uint8_t step : {0, 1, 199, 203, 255}) {
    SCOPED_TRACE(step);
    CouplingStopRequest r = request(b_.real());
    r.Step = step;
    EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
    EXPECT_EQ(r.Step, step);
    EXPECT_EQ(r.Busy, 0);
  }
  EXPECT_EQ(StopCoupling(nullptr, 27), mc::mcSTOP_BUSY);
  MOVIQAXIS_typ stranger{};
  CouplingStopRequest r = request(b_.real());
  r.Axis = &stranger;
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  EXPECT_EQ(r.Step, mc::mcSTOP_SEND);
  r.Axis = nullptr;
  EXPECT_EQ(call(r, 27), mc::mcSTOP_BUSY);
  EXPECT_TRUE(lists().empty());
}

}  // namespace
