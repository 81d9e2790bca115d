// The ParID blocks on the block bench: how each block kind starts its
// request (the address and type checks, the NC action it sends, the ParID of
// MC_ZK_ReadAutPosition's engine path), what keeps a request from starting
// without an error, how a request ends, the one call in which Done or Error
// shows when Execute has fallen, the text blocks' texts, and
// MC_ZK_GetParIDInfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_parid_service.h"
#include "mc_zk_parid.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kExecutedEvent = 65495;
constexpr uint16_t kService = 165;
// The type information goes out on the same subject as the reads and writes, so requests() has to
// leave this action out to count only real requests.
constexpr uint16_t kInfo = 268;
constexpr uint16_t kWrite = 264;
constexpr uint16_t kRead = 265;
// The read action with bit 15 set: 265 + 32768 = 33033. A read with DataType 0xFFFE sends it,
// while a write with 0xFFFE still sends the plain write action.
constexpr uint16_t kReadUntraced = 33033;
constexpr uint16_t kWriteText = 1288;
constexpr uint16_t kReadText = 1289;

constexpr uint16_t kParF32 = 161;      // described as f32
constexpr uint16_t kParBytes16 = 41;   // 16 fixed bytes
constexpr uint16_t kParBytes32 = 40;   // 32 fixed bytes
constexpr uint16_t kParUnknown = 4444;  // not described
constexpr uint16_t kAutSetPosition = 771;  // role 94 of a real axis
constexpr uint16_t kTypeF32 = 8;
constexpr uint16_t kTypeU32 = 7;

// Any of the ParID blocks, or for FB 75 the engine itself (its block comes
// with the cam automat blocks), driven through the same inputs.
class AnyBlock {
 public:
  // The FB number is fixed for the life of the object and decides which parameter structure call()
  // passes on and which one the getters read.
  explicit AnyBlock(uint16_t fb) : fb_(fb) {}
  // Sets all four structures alike, so a test need not know which one is in use. The text blocks
  // have no data address or type, so those two go only to the value blocks and the engine. Calling
  // it again while a request runs changes the inputs under the block, which is how the axis change
  // is tested.
  void inputs(MOVIQAXIS_typ* axis, uint16_t par_id, void* data, uint16_t type) {
    value_.Axis = rtext_.Axis = wtext_.Axis = engine_.Axis = axis;
    value_.ParID = rtext_.ParID = wtext_.ParID = engine_.ParID = par_id;
    value_.DataAddress = engine_.DataAddress = data;
    value_.DataType = engine_.DataType = type;
  }
  // Only the input changes here. The block sees the edge in the next call().
  void execute(uint8_t e) { value_.Execute = rtext_.Execute = wtext_.Execute = engine_.Execute = e; }
  // Reading and writing a value share value_. The engine gets the FB number as an argument,
  // because its own structure does not tell it which block it works for.
  void call() {
    switch (fb_) {
      case mc::mcFB_READ_PARID: MC_ZK_ReadParID(&value_); break;
      case mc::mcFB_WRITE_PARID: MC_ZK_WriteParID(&value_); break;
      case mc::mcFB_READ_PARID_TEXT: MC_ZK_ReadParIDText(&rtext_); break;
      case mc::mcFB_WRITE_PARID_TEXT: MC_ZK_WriteParIDText(&wtext_); break;
      default: mc::ReadWriteParID(&engine_, fb_); break;
    }
  }
  uint8_t done() const { return pick(value_.Done, rtext_.Done, wtext_.Done, engine_.Done); }
  uint8_t busy() const { return pick(value_.Busy, rtext_.Busy, wtext_.Busy, engine_.Busy); }
  uint8_t error() const { return pick(value_.Error, rtext_.Error, wtext_.Error, engine_.Error); }
  uint16_t error_id() const {
    return pick(value_.ErrorID, rtext_.ErrorID, wtext_.ErrorID, engine_.ErrorID);
  }
  // The token the block keeps for the parameter list lock. It must be back at 0 once the request
  // has ended.
  uint8_t token() const {
    return pick(value_.ParListToken, rtext_.ParListToken, wtext_.ParListToken,
                engine_.ParListToken);
  }
  MC_ZK_ReadParIDText_typ& rtext() { return rtext_; }
  MC_ZK_WriteParIDText_typ& wtext() { return wtext_; }

 private:
  // T is deduced from all four arguments, so an output must have the same type in all four
  // structures or this does not compile. The FB numbers must be split up as in call(), or a test
  // would read a structure that no block has written.
  template <class T>
  T pick(T value, T rtext, T wtext, T engine) const {
    switch (fb_) {
      case mc::mcFB_READ_PARID:
      case mc::mcFB_WRITE_PARID: return value;
      case mc::mcFB_READ_PARID_TEXT: return rtext;
      case mc::mcFB_WRITE_PARID_TEXT: return wtext;
      default: return engine;
    }
  }
  uint16_t fb_;
  MC_ZK_ReadParID_typ value_{};
  MC_ZK_ReadParIDText_typ rtext_{};
  MC_ZK_WriteParIDText_typ wtext_{};
  mc::ParIDRequest engine_{};
};

// Each test gets a new fixture, so locks, scripted answers and recorded actions do not carry over
// from one case to the next.
class ParIdBench : public ::testing::Test {
 protected:
  ParIdBench() {
    // The type checks compare against these descriptions. kParUnknown is left out on purpose, so
    // that the manager has no description for it.
    b_.describe(kParF32, kTypeF32, 4);
    b_.describe(kParBytes16, mc::mcTYPE_BYTES, 16);
    b_.describe(kParBytes32, mc::mcTYPE_BYTES, 32);
  }
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  // An MC_ZK_ReadParID of the f32 ParID into data_, its type not checked,
  // with Execute TRUE.
  MC_ZK_ReadParID_typ read_of_any_type() {
    MC_ZK_ReadParID_typ p{};
    p.Axis = axis_;
    p.ParID = kParF32;
    p.DataAddress = data_;
    p.DataType = 0xFFFF;
    p.Execute = 1;
    return p;
  }
  // The service requests (subject 165 but the type information) sent so far.
  std::vector<fixtures::BenchAction> requests() const {
    // An action that the manager answered with a result other than 0 is left out: a block told to
    // try again has not started a request yet.
    std::vector<fixtures::BenchAction> out;
    for (const auto& a : b_.actions()) {
      if (a.subject == kService && a.action != kInfo && a.result == 0) out.push_back(a);
    }
    return out;
  }
  // Counts by event and FB number together, so an entry traced under another block's number does
  // not satisfy a test.
  uint32_t traced(uint16_t event, uint16_t fb) const {
    uint32_t n = 0;
    for (const auto& t : b_.traces()) n += t.event == event && t.fb == fb ? 1 : 0;
    return n;
  }
  BlockBench b_;
  // Must stay declared after b_: members are initialised in the order of their declaration, and
  // this one asks the bench for its axis.
  MOVIQAXIS_typ* axis_ = b_.real();
  // Larger than the longest ParID described above (32 bytes), which leaves room for a test to pass
  // an address inside it.
  uint8_t data_[64] = {};
};

// ---- the start of a request ----

struct StartCase {
  const char* name;
  uint16_t fb;
  uint16_t par_id;
  bool address;
  // The DataType input. 0xFFFF and 0xFFFE accept whatever type the ParID has. A byte block carries
  // its length in the high byte: 16 * 256 + 10 is type 10 with 16 bytes.
  uint16_t data_type;
  uint16_t error;         // ErrorID of the first call, 0 none
  uint16_t action;        // the request sent, 0 none
  // Differs from par_id only for FB 75, which ignores the ParID input (161 in its case) and asks
  // for 771, the ParID of its role on this axis.
  uint16_t sent_par_id;   // the ParID it asks for
  uint32_t infos;         // type information requests before it
};

class RequestStart : public ParIdBench, public ::testing::WithParamInterface<StartCase> {};

// One call must do all the checks and send the request. The refused cases end in the first branch,
// the others go on to the drive's answer and the end of the request.
TEST_P(RequestStart, ChecksAndSendsInTheFirstCall) {
  const StartCase& c = GetParam();
  AnyBlock blk(c.fb);
  blk.inputs(axis_, c.par_id, c.address ? data_ : nullptr, c.data_type);
  blk.execute(1);
  blk.call();
  // A missing address is refused before the manager is asked for the type, hence 0. A wrong type
  // can only be found by asking, hence 1 although no request follows.
  EXPECT_EQ(b_.actions(kService, kInfo).size(), c.infos);
  EXPECT_EQ(blk.error_id(), c.error);
  EXPECT_EQ(blk.error(), c.error != 0 ? 1 : 0);
  if (c.error != 0) {
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(blk.busy(), 0);
    // A refused request must not leave the list lock taken, or the other blocks of this axis would
    // wait for it forever.
    EXPECT_EQ(obj()->par_list_lock, 0);
    EXPECT_EQ(traced(kErrorEvent, c.fb), 1u);
    // The error is entered once in the list of the axis, and that entry is the only one there.
    EXPECT_EQ(b_.errors(axis_), std::vector<uint16_t>{c.error});
    blk.call();  // the error stays while Execute does, untraced
    EXPECT_EQ(blk.error_id(), c.error);
    EXPECT_EQ(traced(kErrorEvent, c.fb), 1u);
    return;
  }
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].action, c.action);
  EXPECT_EQ(requests()[0].fb, c.fb);
  EXPECT_EQ(requests()[0].requested_par_id, c.sent_par_id);
  // The text blocks are given no address in these cases, so there is nothing to compare for them.
  if (c.address) {
    EXPECT_EQ(axis_->request.data, data_);
  }
  EXPECT_EQ(blk.busy(), 1);
  // The lock is held from the sending until the answer, over several calls, because the request
  // area of the axis serves one request at a time.
  EXPECT_EQ(obj()->par_list_lock, 1);
  // The drive echoes the ParID: Done, and the list lock is free again.
  b_.answer_service(axis_, c.sent_par_id);
  blk.call();
  EXPECT_EQ(blk.done(), 1);
  EXPECT_EQ(blk.busy(), 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(blk.token(), 0);
  blk.call();  // Done stays while Execute does
  EXPECT_EQ(blk.done(), 1);
  // Execute that stays TRUE does not start the request again after Done.
  EXPECT_EQ(requests().size(), 1u);
}

// The wrong length case: ParID 40 is described with 32 bytes, the input 16 * 256 + 10 says 16, so
// 29241. An undescribed ParID passes with 0xFFFF, although its type is still asked for once, but
// fails with a definite type. The names become part of the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestStart,
    ::testing::Values(
        StartCase{"read_without_address", 21, kParF32, false, kTypeF32, 29257, 0, 0, 0},
        StartCase{"write_without_address", 22, kParF32, false, kTypeF32, 29257, 0, 0, 0},
        StartCase{"aut_position_without_address", 75, 0, false, 0, 29257, 0, 0, 0},
        StartCase{"text_read_needs_no_address", 90, kParF32, false, 0, 0, kReadText, kParF32, 0},
        StartCase{"text_write_needs_no_address", 91, kParF32, false, 0, 0, kWriteText, kParF32,
                  0},
        StartCase{"read_of_the_right_type", 21, kParF32, true, kTypeF32, 0, kRead, kParF32, 1},
        StartCase{"write_of_the_right_type", 22, kParF32, true, kTypeF32, 0, kWrite, kParF32, 1},
        StartCase{"read_of_a_wrong_type", 21, kParF32, true, kTypeU32, 29241, 0, 0, 1},
        StartCase{"write_of_a_wrong_type", 22, kParF32, true, kTypeU32, 29241, 0, 0, 1},
        StartCase{"read_of_any_type", 21, kParF32, true, 0xFFFF, 0, kRead, kParF32, 1},
        StartCase{"read_of_any_type_untraced", 21, kParF32, true, 0xFFFE, 0, kReadUntraced,
                  kParF32, 1},
        StartCase{"write_of_any_type", 22, kParF32, true, 0xFFFE, 0, kWrite, kParF32, 1},
        StartCase{"bytes_of_the_right_length", 21, kParBytes16, true, 16 * 256 + 10, 0, kRead,
                  kParBytes16, 1},
        StartCase{"bytes_of_a_wrong_length", 21, kParBytes32, true, 16 * 256 + 10, 29241, 0, 0,
                  1},
        StartCase{"bytes_without_length", 22, kParBytes16, true, 10, 29241, 0, 0, 1},
        StartCase{"unknown_parid_of_any_type", 21, kParUnknown, true, 0xFFFF, 0, kRead,
                  kParUnknown, 1},
        StartCase{"unknown_parid_of_a_type", 21, kParUnknown, true, kTypeU32, 29241, 0, 0, 1},
        StartCase{"aut_position_reads_its_role", 75, kParF32, true, kTypeU32, 0, kRead,
                  kAutSetPosition, 0}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// ---- what keeps a request from starting ----

enum class Hold { kParListLock, kSetup, kListBusy, kStartUp, kChannel, kActionBusy, kInfoBusy };

struct WaitCase {
  const char* name;
  uint16_t fb;
  Hold hold;
  // False where the hold does not concern the block: the request then has to go out in spite of
  // it.
  bool waits;
};

class RequestWait : public ParIdBench, public ::testing::WithParamInterface<WaitCase> {
 protected:
  // Puts one obstacle in the way, or takes it away again. Three of the flags say that something is
  // ready, so they are cleared to hold a request back, while the lock and the semaphore are set.
  void hold(Hold h, bool on) {
    mc::McObj* o = obj();
    switch (h) {
      case Hold::kParListLock: o->par_list_lock = on ? 1 : 0; break;
      case Hold::kSetup: o->setup_semaphore[0] = on ? 1 : 0; break;
      case Hold::kListBusy: o->par_list.transferred = on ? 0 : 1; break;
      case Hold::kStartUp: o->startup_done = on ? 0 : 1; break;
      case Hold::kChannel: o->mc_mod->cyclic_running = on ? 0 : 1; break;
      case Hold::kActionBusy:
        // The manager answers this action with 1 for two calls, as many as the test makes while
        // holding. The script then runs out by itself, so there is nothing to undo when on is
        // false.
        if (on) b_.answer(kService, action_of(GetParam().fb), 1, 2);
        break;
      case Hold::kInfoBusy:
        if (on) b_.answer(kService, kInfo, 1, 2);
        break;
    }
  }
  // The default covers both FB 21 and FB 75, since the engine path for the automat position is a
  // plain read as well.
  static uint16_t action_of(uint16_t fb) {
    switch (fb) {
      case 22: return kWrite;
      case 90: return kReadText;
      case 91: return kWriteText;
      default: return kRead;
    }
  }
};

// An obstacle that can pass is no error: the block shows Busy and tries again in each call, with
// no new edge of Execute needed.
TEST_P(RequestWait, StaysBusyWithoutErrorUntilItMayStart) {
  const WaitCase& c = GetParam();
  AnyBlock blk(c.fb);
  // With a valid address and any type accepted, the obstacle is the only thing left that could
  // keep the request back.
  blk.inputs(axis_, kParF32, data_, 0xFFFF);
  hold(c.hold, true);
  blk.execute(1);
  // Two calls, so that a block which gives up or reports an error only on its second try is caught
  // too.
  for (int i = 0; i < 2; ++i) {
    blk.call();
    EXPECT_EQ(blk.busy(), 1);
    EXPECT_EQ(blk.error(), 0);
    EXPECT_EQ(blk.error_id(), 0);
  }
  // The request went out in the first call, and the second one only waited for the answer, so
  // there is exactly one.
  if (!c.waits) {
    ASSERT_EQ(requests().size(), 1u);
    return;
  }
  EXPECT_TRUE(requests().empty());
  // Whatever took the list lock for this call gave it back.
  EXPECT_EQ(obj()->par_list_lock, c.hold == Hold::kParListLock ? 1 : 0);
  hold(c.hold, false);
  blk.call();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].action, action_of(c.fb));
  EXPECT_EQ(obj()->par_list_lock, 1);
  // Echoes the ParID that was really asked for: FB 75 sends 771, and an echo of its input 161
  // would not end the request.
  b_.answer_service(axis_, requests()[0].requested_par_id);
  blk.call();
  EXPECT_EQ(blk.done(), 1);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// A setup that holds the axis stops what writes, and FB 75 although its action is a read. The
// value read and the text read (21 and 90) go ahead, so their waits is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestWait,
    ::testing::Values(WaitCase{"read_list_lock_taken", 21, Hold::kParListLock, true},
                      WaitCase{"text_write_list_lock_taken", 91, Hold::kParListLock, true},
                      WaitCase{"write_while_a_setup_holds_the_axis", 22, Hold::kSetup, true},
                      WaitCase{"text_write_while_a_setup_holds_the_axis", 91, Hold::kSetup, true},
                      WaitCase{"aut_position_while_a_setup_holds_the_axis", 75, Hold::kSetup,
                               true},
                      WaitCase{"read_while_a_setup_holds_the_axis", 21, Hold::kSetup, false},
                      WaitCase{"text_read_while_a_setup_holds_the_axis", 90, Hold::kSetup, false},
                      WaitCase{"write_while_the_list_is_sent", 22, Hold::kListBusy, true},
                      WaitCase{"read_during_the_axis_start_up", 21, Hold::kStartUp, true},
                      WaitCase{"read_before_the_telegram_runs", 90, Hold::kChannel, true},
                      WaitCase{"read_the_manager_answers_busy", 21, Hold::kActionBusy, true},
                      WaitCase{"text_write_the_manager_answers_busy", 91, Hold::kActionBusy, true},
                      WaitCase{"type_information_answered_busy", 22, Hold::kInfoBusy, true}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

// Unlike a start-up that is still running, which only makes the block wait, a failed one ends the
// request at once, with the code in McInitState as the ErrorID.
TEST_F(ParIdBench, AFailedStartUpIsReported) {
  obj()->McInitState = mc::mcERR_GLOBAL_INIT;
  MC_ZK_ReadParID_typ p = read_of_any_type();
  MC_ZK_ReadParID(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_GLOBAL_INIT);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// ---- the end of a request ----

enum class End { kAxisChanged, kAxisChangedWaiting, kFailed, kNetworkLost, kOtherAnswer };

struct EndCase {
  const char* name;
  uint16_t fb;
  // What happens between the first and the second call. kAxisChangedWaiting differs from
  // kAxisChanged in that the request has not been sent yet when the axis changes.
  End end;
  uint16_t error;  // 0: still waiting
};

class RequestEnd : public ParIdBench, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RequestEnd, EndsWithItsError) {
  const EndCase& c = GetParam();
  AnyBlock blk(c.fb);
  blk.inputs(axis_, kParF32, data_, 0xFFFF);
  blk.execute(1);
  // Somebody else holds the lock, so the first call leaves the block waiting without a request of
  // its own.
  if (c.end == End::kAxisChangedWaiting) obj()->par_list_lock = 1;
  blk.call();
  switch (c.end) {
    case End::kAxisChanged:
    // The other axis is a valid one. It is the change during the request that is refused, not the
    // axis itself.
    case End::kAxisChangedWaiting: blk.inputs(b_.virt(), kParF32, data_, 0xFFFF); break;
    // An echo of 0xFFFF in place of the ParID is how the manager tells that the request failed.
    case End::kFailed: b_.answer_service(axis_, 0xFFFF); break;
    case End::kNetworkLost: axis_->net_initialised = 0; break;
    // Echoes 162 while 161 was asked for. This answer is not the block's own, so it must neither
    // end the request nor give an error.
    case End::kOtherAnswer: b_.answer_service(axis_, kParF32 + 1); break;
  }
  blk.call();
  EXPECT_EQ(blk.error_id(), c.error);
  EXPECT_EQ(blk.done(), 0);
  if (c.error == 0) {
    EXPECT_EQ(blk.busy(), 1);
    return;
  }
  EXPECT_EQ(blk.error(), 1);
  EXPECT_EQ(blk.busy(), 0);
  EXPECT_EQ(blk.token(), 0);
  // The block frees the lock only if it had taken it. In the waiting case the lock belongs to
  // somebody else and must still be 1.
  EXPECT_EQ(obj()->par_list_lock, c.end == End::kAxisChangedWaiting ? 1 : 0);
  EXPECT_EQ(traced(kErrorEvent, c.fb), 1u);
  // The error is entered at the axis the request began with, even when the Axis input points to
  // another one by now.
  EXPECT_EQ(b_.errors(axis_), std::vector<uint16_t>{c.error});
  // Execute falls: the error shows no more and the block is idle again.
  blk.execute(0);
  blk.call();
  EXPECT_EQ(blk.error(), 0);
  EXPECT_EQ(blk.error_id(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestEnd,
    ::testing::Values(EndCase{"axis_changed", 21, End::kAxisChanged, 29208},
                      EndCase{"axis_changed_before_the_start", 22, End::kAxisChangedWaiting,
                              29208},
                      EndCase{"manager_failed_read", 21, End::kFailed, 29226},
                      EndCase{"manager_failed_text_write", 91, End::kFailed, 29226},
                      EndCase{"manager_failed_aut_position", 75, End::kFailed, 29226},
                      EndCase{"network_lost", 90, End::kNetworkLost, 29265},
                      EndCase{"another_parid_answered", 22, End::kOtherAnswer, 0}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// ---- Execute falls during the request ----

struct DropCase {
  const char* name;
  uint16_t fb;
  uint16_t answer;  // the ParID echoed, or 0xFFFF
  bool lock_busy;   // the request starts only after Execute fell
};

class ExecuteDropped : public ParIdBench, public ::testing::WithParamInterface<DropCase> {};

// A request that has begun is carried to its end although Execute has fallen. Otherwise the list
// lock would stay taken and a late answer could reach the next user.
TEST_P(ExecuteDropped, TheRequestEndsAndShowsForOneCall) {
  const DropCase& c = GetParam();
  AnyBlock blk(c.fb);
  blk.inputs(axis_, kParF32, data_, 0xFFFF);
  if (c.lock_busy) obj()->par_list_lock = 1;
  blk.execute(1);
  blk.call();
  blk.execute(0);
  blk.call();
  EXPECT_EQ(blk.busy(), 1);
  // The lock comes free only now, with Execute already FALSE. The call below still has to send the
  // request that was waiting.
  if (c.lock_busy) {
    obj()->par_list_lock = 0;
    blk.call();
    EXPECT_EQ(blk.busy(), 1);
  }
  ASSERT_EQ(requests().size(), 1u);
  // One more call without an answer: the block keeps waiting and does not send a second request.
  blk.call();
  EXPECT_EQ(blk.busy(), 1);
  b_.answer_service(axis_, c.answer);
  blk.call();
  const bool failed = c.answer == 0xFFFF;
  // Execute is FALSE already, so this is the one call in which the program can see how the request
  // ended. The next call clears it all.
  EXPECT_EQ(blk.done(), failed ? 0 : 1);
  EXPECT_EQ(blk.error(), failed ? 1 : 0);
  EXPECT_EQ(blk.error_id(), failed ? 29226 : 0);
  EXPECT_EQ(blk.busy(), 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
  blk.call();
  EXPECT_EQ(blk.done(), 0);
  EXPECT_EQ(blk.error(), 0);
  EXPECT_EQ(blk.error_id(), 0);
  EXPECT_EQ(blk.busy(), 0);
  // Quiet now; a new edge starts a new request.
  blk.call();
  EXPECT_EQ(requests().size(), 1u);
  blk.execute(1);
  blk.call();
  EXPECT_EQ(requests().size(), 2u);
}

// Both outcomes, each for a value block and a text block. Only the text write also has to wait for
// the lock, so it starts after Execute has fallen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecuteDropped,
    ::testing::Values(DropCase{"read_done", 21, kParF32, false},
                      DropCase{"write_failed", 22, 0xFFFF, false},
                      DropCase{"text_write_done_after_a_wait", 91, kParF32, true},
                      DropCase{"text_read_failed", 90, 0xFFFF, false}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

// Nothing has been sent when the second edge comes, so the first ParID and address are dropped and
// a single request goes out with the new ones.
TEST_F(ParIdBench, ANewEdgeBeforeTheStartTakesTheNewInputs) {
  obj()->par_list_lock = 1;
  MC_ZK_ReadParID_typ p = read_of_any_type();
  MC_ZK_ReadParID(&p);
  p.Execute = 0;
  // The block must be called once with Execute FALSE, or it would not see the next TRUE as a new
  // edge.
  MC_ZK_ReadParID(&p);
  p.Execute = 1;
  p.ParID = kParBytes16;
  p.DataAddress = data_ + 8;
  // Freed without a call in between, so the next call meets the new edge and the free lock
  // together.
  obj()->par_list_lock = 0;
  MC_ZK_ReadParID(&p);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].requested_par_id, kParBytes16);
  EXPECT_EQ(axis_->request.data, data_ + 8);
  EXPECT_EQ(p.Busy, 1);
}

// ---- the text blocks ----

TEST_F(ParIdBench, TheReadTextIsKeptUntilExecuteFalls) {
  MC_ZK_ReadParIDText_typ p{};
  p.Axis = axis_;
  p.ParID = kParF32;
  p.Execute = 1;
  MC_ZK_ReadParIDText(&p);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(p.DataText[0], 0);
  // Filled up first, so that the characters after the short text are not zero. The five bytes
  // copied next include the terminator that ends the text.
  std::memset(axis_->request.text, 'x', sizeof axis_->request.text);  // a full field
  std::memcpy(axis_->request.text, "12.5", 5);
  b_.answer_service(axis_, kParF32);
  MC_ZK_ReadParIDText(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_STREQ(p.DataText, "12.5");
  // The block must show its own copy. If it read the shared area again in each call, the text
  // would be gone here.
  std::memset(axis_->request.text, 0, sizeof axis_->request.text);  // the next user's
  for (int i = 0; i < 3; ++i) {
    MC_ZK_ReadParIDText(&p);
    EXPECT_EQ(p.Done, 1);
    EXPECT_STREQ(p.DataText, "12.5");
  }
  p.Execute = 0;
  MC_ZK_ReadParIDText(&p);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(p.DataText[0], 0);
  // A text of all 32 characters comes terminated.
  p.Execute = 1;
  MC_ZK_ReadParIDText(&p);
  // No terminator in the whole field, so the block has to add one behind the 32nd character, or
  // the string built below would run on.
  std::memset(axis_->request.text, '7', sizeof axis_->request.text);
  b_.answer_service(axis_, kParF32);
  MC_ZK_ReadParIDText(&p);
  EXPECT_EQ(std::string(p.DataText), std::string(32, '7'));
}

TEST_F(ParIdBench, TheWriteTextGoesIntoTheServiceArea) {
  MC_ZK_WriteParIDText_typ p{};
  p.Axis = axis_;
  p.ParID = kParF32;
  std::memcpy(p.DataText, "-3.25", 6);
  // Old content that must not remain behind a shorter text. The five characters of the text and
  // the terminator take bytes 0 to 5, and the loop checks from byte 6 on that the rest was zeroed.
  std::memset(axis_->request.text, 'x', sizeof axis_->request.text);
  p.Execute = 1;
  MC_ZK_WriteParIDText(&p);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_STREQ(axis_->request.text, "-3.25");
  for (uint32_t i = 6; i < sizeof axis_->request.text; ++i) EXPECT_EQ(axis_->request.text[i], 0);
  // An unterminated input: its first 32 characters.
  MC_ZK_WriteParIDText_typ q{};
  q.Axis = axis_;
  q.ParID = kParF32;
  std::memset(q.DataText, '5', sizeof q.DataText);
  q.Execute = 1;
  // The first block has to see its answer and give the list lock back before the second one is
  // called. In the other order the second would only wait.
  b_.answer_service(axis_, kParF32);
  MC_ZK_WriteParIDText(&p);
  MC_ZK_WriteParIDText(&q);
  ASSERT_EQ(requests().size(), 2u);
  // Compared by length, because 32 characters fill the area and leave no room for a terminator.
  EXPECT_EQ(std::string(axis_->request.text, sizeof axis_->request.text), std::string(32, '5'));
  EXPECT_EQ(q.DataText[32], '5');  // the input is not written
}

// ---- MC_ZK_GetParIDInfo ----

struct InfoCase {
  const char* name;
  uint16_t par_id;
  uint16_t error;
  uint16_t data_type;
  uint16_t length;
};

class ParIdInfo : public ParIdBench, public ::testing::WithParamInterface<InfoCase> {};

// This block only looks up the description, with no axis and no drive involved, so it is done or
// has failed in its first call and Busy does not show.
TEST_P(ParIdInfo, AnswersInTheFirstCall) {
  const InfoCase& c = GetParam();
  MC_ZK_GetParIDInfo_typ p{};
  p.ParID = c.par_id;
  p.Execute = 1;
  MC_ZK_GetParIDInfo(&p);
  EXPECT_EQ(p.ErrorID, c.error);
  EXPECT_EQ(p.Error, c.error != 0 ? 1 : 0);
  EXPECT_EQ(p.Done, c.error == 0 ? 1 : 0);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.DataType, c.data_type);
  EXPECT_EQ(p.DataLength, c.length);
  // The manager is asked without an FB number (no trace of its own); ParID
  // 0 is refused before it is asked.
  using Info = std::vector<std::pair<uint16_t, uint16_t>>;
  // The pairs are the ParID and the FB number passed on. 0 as the FB number leaves the block's own
  // entry, checked below, as the only trace.
  const Info asked = c.par_id == 0 ? Info{} : Info{{c.par_id, 0}};
  EXPECT_EQ(b_.info_requests(), asked);
  const uint16_t event = c.error != 0 ? kErrorEvent : kExecutedEvent;
  ASSERT_EQ(b_.traces().size(), 1u);
  EXPECT_EQ(b_.traces()[0].event, event);
  EXPECT_EQ(b_.traces()[0].fb, mc::mcFB_GET_PARID_INFO);
  EXPECT_EQ(b_.traces()[0].axis, nullptr);
  MC_ZK_GetParIDInfo(&p);  // held while Execute is
  EXPECT_EQ(p.ErrorID, c.error);
  EXPECT_EQ(p.DataType, c.data_type);
  EXPECT_EQ(p.DataLength, c.length);
  // The results are held, not looked up again, so there is no second trace entry.
  EXPECT_EQ(b_.traces().size(), 1u);
  p.Execute = 0;
  MC_ZK_GetParIDInfo(&p);
  EXPECT_EQ(p.Done + p.Busy + p.Error, 0);
  EXPECT_EQ(p.ErrorID, 0);
  EXPECT_EQ(p.DataType, 0);
  EXPECT_EQ(p.DataLength, 0);
}

// For 16 fixed bytes the length shows twice: in the high byte of the type, 16 * 256 + 10 = 4106,
// and in DataLength. Both failing cases give the same ErrorID, but only the unknown ParID reaches
// the manager.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParIdInfo,
    ::testing::Values(InfoCase{"scalar", kParF32, 0, kTypeF32, 4},
                      InfoCase{"fixed_bytes", kParBytes16, 0, 16 * 256 + 10, 16},
                      InfoCase{"unknown_parid", kParUnknown, 29217, 0, 0},
                      InfoCase{"parid_zero", 0, 29217, 0, 0}),
    [](const ::testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// Two ways in which the library is not usable: its start has failed, or the pointer is missing.
// Either must give the error before the manager is asked.
TEST_F(ParIdBench, GetParIDInfoNeedsTheBoundLibrary) {
  for (int unbound = 0; unbound < 2; ++unbound) {
    mc::McGlobals saved = mc::globals();
    if (unbound == 0) mc::globals().failed = 1;
    if (unbound == 1) mc::globals().McNcaction_pParStruct = nullptr;
    MC_ZK_GetParIDInfo_typ p{};
    p.ParID = kParF32;
    p.Execute = 1;
    MC_ZK_GetParIDInfo(&p);
    EXPECT_EQ(p.ErrorID, mc::mcERR_GLOBAL_INIT);
    EXPECT_EQ(p.Error, 1);
    EXPECT_TRUE(b_.info_requests().empty());
    // The globals outlive this pass, so they are put back. Otherwise the second pass would still
    // see the failed flag and not test the null pointer.
    mc::globals() = saved;
  }
}

}  // namespace
