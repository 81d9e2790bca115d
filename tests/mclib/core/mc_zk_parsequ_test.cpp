// MC_ZK_InitParTabObj, MC_ZK_DownloadParSequ and MC_ZK_InitParSequ on the
// block bench: what the manager gets in the axis object's data-block
// request, the request's semaphore held from the request to the answer,
// the sequence table after a download, and how the blocks end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_zk_parlist.h"
#include "mc_zk_parsequ.h"

namespace {

using fixtures::BlockBench;

constexpr uint16_t kErrorEvent = 65470;
constexpr uint16_t kSubjSequence = 565;
constexpr uint16_t kSubjTable = 566;
constexpr uint16_t kActDownload = 339;
constexpr uint16_t kActInit = 512;

// The three blocks driven through the same inputs.
enum class Kind { kTable, kDownload, kInit };

// Runs each test once per Kind. Axis and Execute go into all three block instances, but call()
// runs only the one for the current Kind and pick() reads that one's outputs, so a test body needs
// no branches except where the blocks really differ.
class DataBlockBench : public ::testing::TestWithParam<Kind> {
 public:
  DataBlockBench() { fresh(); }
  // Puts bench, descriptor and block instances back to their start state, so one test can run
  // several independent scenarios. The old bench is destroyed before the next is built; a plain
  // assignment would have both alive for a moment. Pointers from axis_, obj() or q() taken before
  // the call are stale afterwards.
  void fresh() {
    b_.reset();
    b_ = std::make_unique<BlockBench>();
    axis_ = b_->real();
    entries_ = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
    d_ = MC_ZK_ParSequ_typ{};
    // A non-zero pattern, so a block that did use these bytes would work with conspicuous values
    // instead of harmless zeros.
    std::memset(d_.not_read, 0xA5, sizeof d_.not_read);
    d_.length = static_cast<uint32_t>(entries_.size());
    d_.entries = entries_.data();
    d_.number = 3;
    // Deliberately not 0: the request is expected to carry Flags 0, which proves something only if
    // the descriptor's word differs.
    d_.option = 0x1234;
    d_.format = 2;
    tab_ = MC_ZK_InitParTabObj_typ{};
    dl_ = MC_ZK_DownloadParSequ_typ{};
    in_ = MC_ZK_InitParSequ_typ{};
    tab_.Axis = dl_.Axis = in_.Axis = axis_;
    std::strcpy(tab_.DataObjectName, "ax1par");
    dl_.DataAddress = in_.DataAddress = &d_;
  }
  Kind kind() const { return GetParam(); }
  uint16_t fb() const {
    switch (kind()) {
      case Kind::kTable: return mc::mcFB_INIT_PAR_TAB_OBJ;
      case Kind::kDownload: return mc::mcFB_DOWNLOAD_PAR_SEQU;
      default: return mc::mcFB_INIT_PAR_SEQU;
    }
  }
  uint16_t subject() const { return kind() == Kind::kTable ? kSubjTable : kSubjSequence; }
  uint16_t action() const { return kind() == Kind::kInit ? kActInit : kActDownload; }
  // The ErrorID each block shows when the manager reports a failed transfer; errors found before
  // sending have codes of their own.
  uint16_t failure() const {
    switch (kind()) {
      case Kind::kTable: return 29251;
      case Kind::kDownload: return 29253;
      default: return 29254;
    }
  }
  void execute(uint8_t e) { tab_.Execute = dl_.Execute = in_.Execute = e; }
  void axis(MOVIQAXIS_typ* a) { tab_.Axis = dl_.Axis = in_.Axis = a; }
  void call() {
    switch (kind()) {
      case Kind::kTable: MC_ZK_InitParTabObj(&tab_); break;
      case Kind::kDownload: MC_ZK_DownloadParSequ(&dl_); break;
      case Kind::kInit: MC_ZK_InitParSequ(&in_); break;
    }
  }
  uint8_t done() const { return pick(tab_.Done, dl_.Done, in_.Done); }
  uint8_t busy() const { return pick(tab_.Busy, dl_.Busy, in_.Busy); }
  uint8_t error() const { return pick(tab_.Error, dl_.Error, in_.Error); }
  uint16_t error_id() const { return pick(tab_.ErrorID, dl_.ErrorID, in_.ErrorID); }
  uint8_t token() const { return pick(tab_.SemaphoreToken, dl_.SemaphoreToken, in_.SemaphoreToken); }
  // One T for all three arguments, so an output must have the same type in each block or the call
  // does not compile.
  template <class T>
  T pick(T t, T d, T i) const {
    return kind() == Kind::kTable ? t : kind() == Kind::kDownload ? d : i;
  }
  // Goes through axis_, not the block's Axis input, so the real axis's request stays reachable
  // after a test has set that input to null or to another axis.
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  mc::CamDownloadRequest& q() { return obj()->cam_download; }
  uint16_t* table() { return obj()->mc_mod->par_sequ_table; }
  std::vector<fixtures::BenchAction> sent() const { return b_->actions(subject(), action()); }
  // The initialisation needs a downloaded sequence of its number.
  void known(uint16_t number, uint16_t entries) { table()[number - 1] = entries; }
  // The manager's answer.
  void manager_ends(bool done, uint32_t transferred = 12) {
    // A failure sets only ErrorFlag; length and done flags stay as they were.
    if (!done) {
      q().ErrorFlag = 1;
      return;
    }
    // The length in bytes becomes the entry count in the sequence table at 6 bytes each: the
    // default 12 gives 2 entries, 18 gives 3.
    q().TransferredLength = transferred;
    // The initialisation is answered through a flag of its own; with DoneFlag set instead, this
    // bench would not be giving it its answer.
    if (kind() == Kind::kInit) {
      q().InitDoneFlag = 1;
    } else {
      q().DoneFlag = 1;
    }
  }
  // Event, block number and error must match in the same trace entry, so an error traced under
  // another block's number does not count.
  bool traced(uint16_t error) const {
    for (const fixtures::BenchTrace& t : b_->traces()) {
      if (t.event == kErrorEvent && t.fb == fb() && t.info == error) return true;
    }
    return false;
  }

  std::unique_ptr<BlockBench> b_;
  MOVIQAXIS_typ* axis_ = nullptr;
  // d_.entries points into this vector, so resizing it after fresh() can leave the descriptor with
  // a dangling pointer.
  std::vector<uint8_t> entries_;
  MC_ZK_ParSequ_typ d_{};
  MC_ZK_InitParTabObj_typ tab_{};
  MC_ZK_DownloadParSequ_typ dl_{};
  MC_ZK_InitParSequ_typ in_{};
};

INSTANTIATE_TEST_SUITE_P(Blocks, DataBlockBench,
                         ::testing::Values(Kind::kTable, Kind::kDownload, Kind::kInit),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           switch (i.param) {
                             case Kind::kTable: return std::string("Table");
                             case Kind::kDownload: return std::string("Download");
                             default: return std::string("Init");
                           }
                         });

TEST_P(DataBlockBench, TheRequestGoesToTheManagerAndItsSemaphoreIsHeldUntilTheAnswer) {
  // 5 differs from the 3 entries that the 18 transferred bytes give, so the table check at the end
  // tells a rewritten count from an untouched one.
  known(3, 5);
  execute(1);
  call();
  ASSERT_EQ(error(), 0) << error_id();
  EXPECT_EQ(busy(), 1);
  const auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].fb, fb());
  EXPECT_EQ(axis_->request.data, &q());
  EXPECT_EQ(q().DownloadLock[0], 1);
  EXPECT_NE(token(), 0);
  if (kind() == Kind::kTable) {
    EXPECT_STREQ(q().ObjectName, "ax1par");
    EXPECT_EQ(q().DataAddress, nullptr);
  } else {
    // The descriptor's bytes 12..39, the option word as 0 and (for the
    // initialisation) the format as 0.
    EXPECT_EQ(q().DataLength, 8u);
    EXPECT_EQ(q().DataAddress, entries_.data());
    EXPECT_EQ(q().SlotIndex, 3);
    EXPECT_EQ(q().Flags, 0);
    // The descriptor says 2 for both sequence blocks; only the download passes it on.
    EXPECT_EQ(q().Format, kind() == Kind::kInit ? 0 : 2);
  }
  // Calls without an answer must neither end the block nor send the action a second time.
  for (int i = 0; i < 3; ++i) call();  // the manager works
  EXPECT_EQ(busy(), 1);
  EXPECT_EQ(sent().size(), 1u);
  manager_ends(true, 18);
  call();
  EXPECT_EQ(done(), 1);
  EXPECT_EQ(busy(), 0);
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(q().DownloadLock[0], 0);
  EXPECT_EQ(token(), 0);
  // The download makes the sequence known: its entries of 6 bytes.
  EXPECT_EQ(table()[2], kind() == Kind::kDownload ? 3 : 5);
  call();
  EXPECT_EQ(done(), 1);  // while Execute stays TRUE
  execute(0);
  call();
  EXPECT_EQ(done() + busy() + error(), 0);
}

TEST_P(DataBlockBench, ABadRequestIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    // Spoils one input of an otherwise valid set-up, so the expected error can come only from that
    // input.
    std::function<void(DataBlockBench&)> make;
    std::vector<Kind> kinds;
    uint16_t error;
  };
  const std::vector<Kind> seq = {Kind::kDownload, Kind::kInit};
  const Case cases[] = {
      {"no axis", [](DataBlockBench& t) { t.axis(nullptr); },
       {Kind::kTable, Kind::kDownload, Kind::kInit}, 29200},
      {"no descriptor", [](DataBlockBench& t) { t.dl_.DataAddress = t.in_.DataAddress = nullptr; },
       seq, 29257},
      {"no name", [](DataBlockBench& t) { t.tab_.DataObjectName[0] = 0; }, {Kind::kTable}, 29260},
      {"a name of 12 characters",
       [](DataBlockBench& t) { std::memcpy(t.tab_.DataObjectName, "abcdefghijkl", 13); },
       {Kind::kTable}, 29260},
      {"a name without terminator",
       [](DataBlockBench& t) { std::memset(t.tab_.DataObjectName, 'x', 14); }, {Kind::kTable},
       29260},
      {"sequence 0", [](DataBlockBench& t) { t.d_.number = 0; }, seq, 29261},
      {"sequence 11", [](DataBlockBench& t) { t.d_.number = 11; }, seq, 29261},
      {"sequence 0xFFFF", [](DataBlockBench& t) { t.d_.number = 0xFFFF; }, seq, 29261},
      {"a sequence never downloaded", [](DataBlockBench& t) { t.known(3, 0); }, {Kind::kInit},
       29261},
  };
  for (const Case& c : cases) {
    bool applies = false;
    for (Kind k : c.kinds) applies = applies || k == kind();
    if (!applies) continue;
    SCOPED_TRACE(c.what);
    // A new bench per case keeps traces, sent actions and block state of the previous case out of
    // the checks. known() has to come before make(), because the "never downloaded" case
    // overwrites the count with 0.
    fresh();
    known(3, 2);
    c.make(*this);
    execute(1);
    call();
    EXPECT_EQ(error(), 1);
    EXPECT_EQ(error_id(), c.error);
    EXPECT_EQ(busy(), 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(q().DownloadLock[0], 0);  // nothing held after the error
    EXPECT_TRUE(traced(c.error));
    call();
    EXPECT_EQ(error_id(), c.error);  // while Execute stays TRUE
    execute(0);
    call();
    EXPECT_EQ(error() + error_id() + busy(), 0);
  }
}

// Covers two ways to end after the request was sent: the manager's ErrorFlag, and an Axis input
// that changes while the block is busy. Both must give the semaphore back, or later users of the
// request would wait for ever.
TEST_P(DataBlockBench, AFailedTransferOrAChangedAxisEndsWithTheBlocksErrorAndFreesTheRequest) {
  known(3, 2);
  execute(1);
  call();
  ASSERT_EQ(busy(), 1);
  manager_ends(false);
  call();
  EXPECT_EQ(error_id(), failure());
  EXPECT_EQ(error(), 1);
  EXPECT_EQ(done(), 0);
  EXPECT_EQ(q().DownloadLock[0], 0);
  EXPECT_TRUE(traced(failure()));
  EXPECT_EQ(table()[2], 2);  // a failed download changes nothing

  fresh();
  known(3, 2);
  execute(1);
  call();
  ASSERT_EQ(busy(), 1);
  // The request was taken on the real axis, so it must be released there although the input now
  // names the virtual one; q() still looks at the real axis.
  axis(b_->virt());
  call();
  EXPECT_EQ(error_id(), 29208);
  EXPECT_EQ(q().DownloadLock[0], 0);
}

TEST_P(DataBlockBench, ATakenRequestKeepsTheBlockBusyWithoutError) {
  known(3, 2);
  uint8_t other = 0;
  // The token written to other identifies this holder and is handed back to UnlockSemaphore below.
  ASSERT_EQ(mc::LockSemaphore(q().DownloadLock, &other), 1);  // a cam download holds it
  execute(1);
  for (int i = 0; i < 3; ++i) call();
  EXPECT_EQ(busy(), 1);
  EXPECT_EQ(error(), 0);
  EXPECT_TRUE(sent().empty());
  mc::UnlockSemaphore(q().DownloadLock, other);
  call();
  EXPECT_EQ(busy(), 1);
  EXPECT_EQ(sent().size(), 1u);
  // A refused action gives the request back and is tried again.
  fresh();
  known(3, 2);
  // Makes the bench refuse the action once. The refused attempt is recorded too, hence two sent
  // actions after the second call.
  b_->answer(subject(), action(), 1);
  execute(1);
  call();
  EXPECT_EQ(busy(), 1);
  EXPECT_EQ(q().DownloadLock[0], 0);
  call();
  EXPECT_EQ(q().DownloadLock[0], 1);
  EXPECT_EQ(sent().size(), 2u);
}

// The table is the drive channel's: the virtual axis initialises what the
// real axis downloaded.
TEST(ParSequTable, TheVirtualAxisSeesTheSequenceTheChannelDownloaded) {
  BlockBench b;
  MC_ZK_ParSequ_typ d{};
  uint8_t entries[12] = {};
  // 12 bytes are two entries of 6, the count expected in the table after the download.
  d.length = sizeof entries;
  d.entries = entries;
  // The highest number accepted, as 11 is refused; it lands in the last place used, index 9.
  d.number = 10;
  MC_ZK_InitParSequ_typ init{};
  init.Axis = b.virt();
  init.DataAddress = &d;
  init.Execute = 1;
  MC_ZK_InitParSequ(&init);
  // Nothing has been downloaded for sequence 10 yet, so its table entry is 0 and the
  // initialisation is refused.
  EXPECT_EQ(init.ErrorID, 29261);

  MC_ZK_DownloadParSequ_typ dl{};
  dl.Axis = b.real();
  dl.DataAddress = &d;
  dl.Execute = 1;
  MC_ZK_DownloadParSequ(&dl);
  // The test plays the manager here: it fills in length and flag between the call that sends the
  // request and the call that reads the answer.
  mc::CamDownloadRequest& q = BlockBench::obj(b.real())->cam_download;
  q.TransferredLength = 12;
  q.DoneFlag = 1;
  MC_ZK_DownloadParSequ(&dl);
  ASSERT_EQ(dl.Done, 1);
  EXPECT_EQ(BlockBench::obj(b.virt())->mc_mod->par_sequ_table[9], 2);

  // The error stays while Execute is TRUE, so a call with FALSE is needed to clear it before the
  // next start.
  init.Execute = 0;
  MC_ZK_InitParSequ(&init);
  init.Execute = 1;
  MC_ZK_InitParSequ(&init);
  EXPECT_EQ(init.Error, 0) << init.ErrorID;
  EXPECT_EQ(init.Busy, 1);
  ASSERT_EQ(b.actions(kSubjSequence, kActInit).size(), 1u);
  // Only the table is shared; the action itself still goes out for the axis at the block's input.
  EXPECT_EQ(b.actions(kSubjSequence, kActInit)[0].axis, b.virt());
}

}  // namespace
