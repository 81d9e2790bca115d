// The error-list blocks on the block bench: MC_ZK_ReadAxisError through an
// axis's and the network's error lists in its four modes, with the texts'
// outcomes and the bounds of the text buffer; MC_ZK_AxisErrorCollector over
// one axis and over all; MC_ZK_GetErrorText through the library's one text
// request record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_cyclic.h"

namespace {

using fixtures::BlockBench;

constexpr NcErrRecord kFirst{0, 6021, 7};
constexpr NcErrRecord kSecond{15, 4015, 2};
// Bit 15 marks the number as a warning: 0x8000 | 37 is 32805, which the block counts under
// AxisWarningCount and shows with type 1.
constexpr uint16_t kWarning = 0x8000 | 37;
constexpr char kTextModule[] = "$$DgxEtxEn";

// Holds one block on the bench's real axis with inputs that are valid for the text modes. Mode
// stays 0 until a test sets it, and a test raises Enable itself, so inputs can still be altered
// before the start.
class ReadAxisErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p_.Axis = axis_;
    p_.Format = 3;
    p_.Columns = 40;
    p_.DataLength = 40;
    p_.DataAddress = text_;
    std::memcpy(p_.DataObjectName, kTextModule, sizeof kTextModule);
  }
  NcErrSection& section() { return axis_->err; }
  // One call of the block, with the manager building a text it was asked for.
  void call() {
    // The block runs first and the manager's part follows, so a text asked for in this call
    // reaches the block in the next one. A text mode therefore needs two calls before a record is
    // shown.
    MC_ZK_ReadAxisError(&p_);
    // Section is the list the block itself picked, the axis's or the network's, so this helper
    // serves both. The block must have set it at its start; tests of refused starts call the block
    // directly instead.
    NcErrSection& s = *p_.Section;
    // A text is built when the number of 271 actions has grown since the last answer and the
    // section shows neither a finished text nor a failure. Counting the actions keeps one request
    // from being answered twice.
    if (b_.actions(1, 271).size() > texts_ && s.text_request == 0 && s.text_status == 0) {
      texts_ = b_.actions(1, 271).size();
      std::snprintf(s.text_buffer, s.text_length, "text of %u", unsigned{s.displayed.error});
      s.text_request = 1;
    }
  }

  BlockBench b_;
  // Initialised from b_, so it must stay declared after it: members are built in declaration
  // order.
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_ZK_ReadAxisError_typ p_{};
  char text_[40] = {};
  size_t texts_ = 0;
};

struct ModeCase {
  const char* name;
  uint16_t mode;
  bool text;
  uint32_t edges;  // Acknowledge edges that take both records
};

class ReadAxisErrorModes : public ReadAxisErrorTest,
                           public ::testing::WithParamInterface<ModeCase> {};

// Runs the same two-record list through each mode. Modes 0 and 1 need an Acknowledge edge for each
// record; modes 2 and 3 take one edge and clear the rest without further input. Modes 1 and 3 also
// fetch a text for each record.
TEST_P(ReadAxisErrorModes, ShowAndAcknowledgeTwoRecords) {
  const ModeCase& c = GetParam();
  b_.push_error(axis_->nc_obj, kFirst);
  b_.push_error(axis_->nc_obj, kSecond);
  p_.Mode = c.mode;
  p_.Enable = 1;
  std::vector<uint16_t> shown;
  uint32_t edges = 0;
  // The limit of 40 passes ends the loop if the block stops making progress; the check for an
  // empty list then fails instead of the test hanging.
  for (int i = 0; i < 40 && section().errors != 0; ++i) {
    const uint8_t before = p_.RecordAvailable;
    // Acknowledge falls at the start of each pass, which makes the next write of 1 a rising edge.
    // In modes 2 and 3 it also shows that clearing goes on after the input has dropped.
    p_.Acknowledge = 0;
    call();
    EXPECT_EQ(p_.Error, 0) << p_.ErrorID;
    if (p_.RecordAvailable != 0 && before == 0) {
      shown.push_back(p_.ErrorRecord.error);
      EXPECT_EQ(p_.AxisErrorCount, section().errors);
      if (c.text) {
        EXPECT_EQ(std::string(text_), "text of " + std::to_string(p_.ErrorRecord.error));
      }
      // A new edge only where the block needs one.
      if (edges == 0 || c.edges == 2) {
        p_.Acknowledge = 1;
        ++edges;
        call();
      }
    }
  }
  call();
  EXPECT_EQ(section().errors, 0);
  EXPECT_EQ(edges, c.edges);
  if (c.edges == 2) {
    EXPECT_EQ(shown, (std::vector<uint16_t>{kFirst.error, kSecond.error}));
  } else {
    EXPECT_EQ(shown.front(), kFirst.error);
  }
  // Acknowledging all still sends one 257 action per record, so the count is 2 in each mode. The
  // 271 actions are 2 with text and 0 without.
  EXPECT_EQ(b_.actions(1, 257).size(), 2u);
  EXPECT_EQ(b_.actions(1, 271).size(), c.text ? 2u : 0u);
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.RecordAvailable, 0);
  EXPECT_EQ(p_.AxisErrorCount, 0);
  EXPECT_EQ(text_[0], 0);  // each text is cleared once acknowledged
  p_.Enable = 0;
  call();
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(p_.Busy, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadAxisErrorModes,
                         ::testing::Values(ModeCase{"mode0", 0, false, 2},
                                           ModeCase{"mode1_text", 1, true, 2},
                                           ModeCase{"mode2_all", 2, false, 1},
                                           ModeCase{"mode3_text_all", 3, true, 1}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ReadAxisErrorTest, TheRecordShowsItsTypeAndTheCountsByKind) {
  b_.push_error(axis_->nc_obj, NcErrRecord{0, kWarning, 9});
  b_.push_error(axis_->nc_obj, NcErrRecord{0, 29217, 32});
  b_.push_error(axis_->nc_obj, kFirst);
  p_.Enable = 1;
  call();
  EXPECT_EQ(p_.RecordAvailable, 1);
  EXPECT_EQ(p_.ErrorRecord.error, kWarning);
  EXPECT_EQ(p_.ErrorRecord.info, 9u);
  EXPECT_EQ(p_.ErrorRecord.type, 1);
  EXPECT_EQ(p_.AxisWarningCount, 1);
  EXPECT_EQ(p_.FunctionBlockErrorCount, 1);
  EXPECT_EQ(p_.AxisErrorCount, 1);
  p_.Acknowledge = 1;
  // The first call takes the edge, the second shows the next record. Acknowledge stays 1
  // meanwhile, and that level must not take the second record as well.
  call();
  call();
  EXPECT_EQ(p_.ErrorRecord.error, 29217);
  EXPECT_EQ(p_.ErrorRecord.type, 2);
}

struct TextStatusCase {
  const char* name;
  int16_t status;
  uint16_t error;
};

class ReadAxisErrorTextStatus : public ReadAxisErrorTest,
                                public ::testing::WithParamInterface<TextStatusCase> {};

TEST_P(ReadAxisErrorTextStatus, EndsTheBlockAndItsBufferIsClearedWhenEnableFalls) {
  b_.push_error(axis_->nc_obj, kFirst);
  p_.Mode = 1;
  p_.Enable = 1;
  // Called directly, because call() would answer the request with a finished text before the test
  // can set a status.
  MC_ZK_ReadAxisError(&p_);
  ASSERT_EQ(b_.actions(1, 271).size(), 1u);
  EXPECT_EQ(section().text_buffer, text_);
  EXPECT_EQ(section().text_length, 40);
  // Puts content in the buffer next to the status, to show when the block clears it: not at the
  // error, but when Enable falls.
  std::strcpy(text_, "reason");
  section().text_status = GetParam().status;
  MC_ZK_ReadAxisError(&p_);
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, GetParam().error);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(p_.RecordAvailable, 0);
  EXPECT_EQ(p_.AxisErrorCount, 0);
  EXPECT_EQ(p_.ErrorRecord.error, 0);
  EXPECT_EQ(std::string(text_), "reason");  // kept while Enable stays TRUE
  p_.Enable = 0;
  MC_ZK_ReadAxisError(&p_);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(text_[0], 0);
  // Exactly one entry: the block reports its failure once although it was called again, and the
  // pushed 6021 is not part of this list.
  EXPECT_EQ(b_.errors(axis_), (std::vector<uint16_t>{GetParam().error}));
}

INSTANTIATE_TEST_SUITE_P(
    Status, ReadAxisErrorTextStatus,
    ::testing::Values(TextStatusCase{"no_buffer", 1, mc::mcERR_DATA_ADDRESS},
                      TextStatusCase{"short_buffer", 2, mc::mcERR_DATA_LENGTH},
                      TextStatusCase{"no_text", 3, mc::mcERR_NO_ERROR_TEXT}),
    [](const auto& i) { return std::string(i.param.name); });

struct StartCase {
  const char* name;
  uint16_t mode;
  bool address;
  uint16_t length;
  uint16_t columns;
  uint16_t format;
  const char* module;
  uint16_t error;
};

class ReadAxisErrorStart : public ReadAxisErrorTest,
                           public ::testing::WithParamInterface<StartCase> {};

// A refused start sends no action and leaves the buffer alone even when Enable falls, unlike a
// block that failed after it had asked for a text.
TEST_P(ReadAxisErrorStart, RefusesBadInputsAndClearsNothing) {
  const StartCase& c = GetParam();
  b_.push_error(axis_->nc_obj, kFirst);
  std::strcpy(text_, "keep");
  p_.Mode = c.mode;
  p_.DataAddress = c.address ? text_ : nullptr;
  p_.DataLength = c.length;
  p_.Columns = c.columns;
  p_.Format = c.format;
  // Filled with a non-zero byte so that no leftover zero ends a name by chance. The 12-character
  // name is copied as 13 bytes and stays terminated; the 16-character one gets no terminator and
  // has to be refused as well.
  std::memset(p_.DataObjectName, 'x', sizeof p_.DataObjectName);
  std::memcpy(p_.DataObjectName, c.module, std::strlen(c.module) + (std::strlen(c.module) < 16 ? 1 : 0));
  p_.Enable = 1;
  MC_ZK_ReadAxisError(&p_);
  EXPECT_EQ(p_.ErrorID, c.error);
  EXPECT_TRUE(b_.actions().empty());
  p_.Enable = 0;
  MC_ZK_ReadAxisError(&p_);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(std::string(text_), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadAxisErrorStart,
    ::testing::Values(
        StartCase{"mode_4", 4, true, 40, 40, 3, kTextModule, mc::mcERR_INVALID_INPUT},
        StartCase{"mode_65535", 65535, true, 40, 40, 3, kTextModule, mc::mcERR_INVALID_INPUT},
        StartCase{"no_address", 1, false, 40, 40, 3, kTextModule, mc::mcERR_DATA_ADDRESS},
        StartCase{"length_0", 3, true, 0, 40, 3, kTextModule, mc::mcERR_DATA_LENGTH},
        StartCase{"columns_0", 1, true, 40, 0, 3, kTextModule, mc::mcERR_INVALID_INPUT},
        StartCase{"format_4", 1, true, 40, 40, 4, kTextModule, mc::mcERR_INVALID_INPUT},
        StartCase{"name_of_12", 1, true, 40, 40, 3, "ABCDEFGHIJKL", mc::mcERR_INVALID_INPUT},
        StartCase{"name_unterminated", 1, true, 40, 40, 3, "ABCDEFGHIJKLMNOP",
                  mc::mcERR_INVALID_INPUT}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ReadAxisErrorTest, AnAxisThatIsNotOneIsRefused) {
  // A structure at an address of its own whose header pointer leads to a real axis. The header
  // alone must not be enough to pass as an axis, and nothing may be sent.
  MOVIQAXIS_typ made_up{};
  made_up.nc_obj = axis_->nc_obj;  // copies a real axis's header word
  p_.Axis = &made_up;
  p_.Enable = 1;
  MC_ZK_ReadAxisError(&p_);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_AXIS_INVALID);
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(ReadAxisErrorTest, TheNetworkGlobalListIsReadAndAcknowledged) {
  b_.push_error(b_.net_global_header(), kFirst);
  p_.Axis = mcAXIS_NET_GLOBAL;
  p_.Mode = 1;
  p_.Enable = 1;
  call();
  call();
  ASSERT_EQ(p_.RecordAvailable, 1);
  EXPECT_EQ(p_.ErrorRecord.error, kFirst.error);
  EXPECT_EQ(b_.net_global()->err.text_buffer, text_);
  EXPECT_EQ(std::string(text_), "text of 6021");
  p_.Acknowledge = 1;
  call();
  ASSERT_EQ(b_.actions(1, 257).size(), 1u);
  EXPECT_EQ(b_.actions(1, 257)[0].axis, nullptr);  // the network-global object's header
  EXPECT_EQ(b_.net_global()->err.errors, 0);
}

TEST_F(ReadAxisErrorTest, ANewAxisIsAChangeButTheNetworkGlobalValueIsNot) {
  b_.push_error(axis_->nc_obj, kFirst);
  p_.Enable = 1;
  call();
  ASSERT_EQ(p_.RecordAvailable, 1);
  // Switching to the network-global value while running is tolerated and the shown record stays; a
  // different axis, here the virtual one, ends the block with mcERR_AXIS_CHANGED.
  p_.Axis = mcAXIS_NET_GLOBAL;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.RecordAvailable, 1);
  p_.Axis = b_.virt();
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_AXIS_CHANGED);
}

// The text goes only to the buffer the block has latched, with the length
// given with it: a moved buffer gets the next text, and clearing never
// writes past a buffer or into one the block no longer has.
TEST_F(ReadAxisErrorTest, TheTextStaysInsideTheBufferItWasLatchedWith) {
  // Both arrays are longer than the length given to the block: 48 against 40 and 24 against 20.
  // The '#' bytes behind that length reveal a write past it.
  char first[48];
  char second[24];
  std::memset(first, '#', sizeof first);
  std::memset(second, '#', sizeof second);
  b_.push_error(axis_->nc_obj, kFirst);
  b_.push_error(axis_->nc_obj, kSecond);
  p_.DataAddress = first;
  p_.DataLength = 40;
  p_.Mode = 1;
  p_.Enable = 1;
  call();
  call();
  ASSERT_EQ(p_.RecordAvailable, 1);
  EXPECT_EQ(std::string(first), "text of 6021");
  // A second block of the axis aims the shared request elsewhere meanwhile.
  section().text_length = 200;
  // The application moves the buffer; the next text is built into it with
  // the length it gives.
  p_.DataAddress = second;
  p_.DataLength = 20;
  p_.Acknowledge = 1;
  // Acknowledging clears the text of 6021 in first, the buffer it was built in, over the latched
  // 40 bytes. Neither the 200 now in the section nor the new length of 20 may be used for it.
  call();
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[39], 0);
  EXPECT_EQ(first[40], '#');  // the latched length, no more
  p_.Acknowledge = 0;
  call();
  EXPECT_EQ(section().text_buffer, second);
  EXPECT_EQ(section().text_length, 20);
  call();
  EXPECT_EQ(std::string(second), "text of 4015");
  // Refilled so that a late clear of the abandoned buffer would show when Enable falls. Just
  // second may be cleared then, bytes 0 to 19.
  std::memset(first, '#', sizeof first);
  p_.Enable = 0;
  call();
  EXPECT_EQ(second[19], 0);
  EXPECT_EQ(second[20], '#');
  EXPECT_EQ(first[0], '#');
}

// ---- MC_ZK_AxisErrorCollector ----

class CollectorTest : public ::testing::Test {
 protected:
  BlockBench b_;
  MC_ZK_AxisErrorCollector_typ p_{};
};

TEST_F(CollectorTest, OneAxisShowsItsOwnListAndErrorstop) {
  b_.push_error(b_.real()->nc_obj, NcErrRecord{0, kWarning, 0});
  // The error sits on the other axis, so AxisError has to stay 0 while the block watches the real
  // one.
  b_.push_error(b_.virt()->nc_obj, kFirst);
  p_.Axis = b_.real();
  p_.Enable = 1;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(p_.AxisWarning, 1);
  EXPECT_EQ(p_.AxisError, 0);
  EXPECT_EQ(p_.FunctionBlockError, 0);
  EXPECT_EQ(p_.ErrorStop, 0);
  BlockBench::obj(b_.real())->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.ErrorStop, 1);
  p_.Axis = b_.virt();
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(p_.AxisWarning + p_.ErrorStop + p_.Valid, 0);
  p_.Enable = 0;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.Error, 0);
}

// The network-global value collects over the axes and the network's own list together; one object
// with the matching record or state is enough to raise a flag. A flag falls again, without a new
// start, once its object no longer counts.
TEST_F(CollectorTest, AllAxesAndTheNetwork) {
  p_.Axis = mcAXIS_NET_GLOBAL;
  p_.Enable = 1;
  b_.push_error(b_.net_global_header(), NcErrRecord{0, kWarning, 0});
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.AxisWarning, 1);  // only the network-global object has it
  EXPECT_EQ(p_.AxisError + p_.FunctionBlockError + p_.ErrorStop, 0);
  b_.push_error(b_.virt()->nc_obj, NcErrRecord{0, 29226, 110});
  BlockBench::obj(b_.virt())->PLCopenAxisState = mc::mcSTATE_ERRORSTOP;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.FunctionBlockError, 1);
  EXPECT_EQ(p_.ErrorStop, 1);
  // An object the manager marks unused does not count.
  b_.virt()->nc_obj->not_usable = 1;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.FunctionBlockError + p_.ErrorStop, 0);
  EXPECT_EQ(p_.AxisWarning, 1);
  p_.Enable = 0;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.AxisWarning + p_.Valid + p_.Busy, 0);
}

TEST_F(CollectorTest, AllAxesNeedTheNetworkGlobalObject) {
  mc::globals().mc_list->net_global = nullptr;
  p_.Axis = mcAXIS_NET_GLOBAL;
  p_.Enable = 1;
  MC_ZK_AxisErrorCollector(&p_);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_GLOBAL_INIT);
}

// ---- MC_ZK_GetErrorText ----

class GetErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two callers with the same request and different buffers, so a test can tell by the buffer
    // address whose request is in the shared record.
    for (MC_ZK_GetErrorText_typ* p : {&p_, &q_}) {
      p->Format = 1;
      p->Columns = 40;
      p->DataLength = 80;
      std::memcpy(p->DataObjectName, kTextModule, sizeof kTextModule);
      p->ErrorRecord.error = kSecond.error;
      p->ErrorRecord.par_id = kSecond.par_id;
    }
    p_.DataAddress = text_;
    q_.DataAddress = other_;
  }
  NcMsgTextRequest& request() { return b_.msg_text()->request; }

  BlockBench b_;
  MC_ZK_GetErrorText_typ p_{};
  MC_ZK_GetErrorText_typ q_{};
  char text_[80] = {};
  char other_[80] = {};
};

TEST_F(GetErrorTextTest, TheRecordsTextIsBuiltThroughTheLibrarysRequest) {
  p_.Execute = 1;
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.Busy, 1);
  ASSERT_EQ(b_.text_calls(), 1u);
  EXPECT_EQ(request().buffer, text_);
  EXPECT_EQ(request().buffer_length, 80);
  EXPECT_EQ(request().columns, 40);
  EXPECT_EQ(request().format, 1);
  EXPECT_STREQ(request().element, kTextModule);
  ASSERT_NE(request().external, nullptr);
  EXPECT_EQ(request().external->error, kSecond.error);
  EXPECT_EQ(b_.msg_text()->lock, 1);
  // A second caller waits for the record.
  q_.Execute = 1;
  MC_ZK_GetErrorText(&q_);
  EXPECT_EQ(q_.Busy, 1);
  EXPECT_EQ(b_.text_calls(), 1u);
  std::strcpy(text_, "the text");
  // A line count above 0 tells the block that the text is built. It then reports Done and frees
  // the record in the same call.
  request().lines = 1;
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(b_.msg_text()->lock, 0);
  // The waiting caller needs no new edge: with the lock free, its next call puts in its own
  // request.
  MC_ZK_GetErrorText(&q_);
  EXPECT_EQ(b_.text_calls(), 2u);
  EXPECT_EQ(request().buffer, other_);
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(std::string(text_), "the text");  // held while Execute stays TRUE
  p_.Execute = 0;
  // Falling Execute clears this block's own text_, even though the shared record now points to
  // other_.
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(text_[0], 0);
}

TEST_F(GetErrorTextTest, ANewEdgeWhileWaitingForTheRecordStartsOver) {
  p_.Execute = 1;
  MC_ZK_GetErrorText(&p_);
  q_.Execute = 1;
  MC_ZK_GetErrorText(&q_);
  q_.Execute = 0;
  // Execute falls while q_ is still waiting, so it has no request to withdraw; the lock belongs to
  // p_ and must stay taken.
  MC_ZK_GetErrorText(&q_);
  q_.Execute = 1;
  q_.DataLength = 60;
  MC_ZK_GetErrorText(&q_);
  EXPECT_EQ(q_.Busy, 1);
  EXPECT_EQ(q_.Latched.DataLength, 60);  // taken again with the new inputs
  EXPECT_EQ(b_.msg_text()->lock, 1);     // still the first caller's
  request().lines = 1;
  // p_ ends first and frees the record; the following call of q_ then sends the length of 60 taken
  // at its second edge, not the 80 of the first.
  MC_ZK_GetErrorText(&p_);
  MC_ZK_GetErrorText(&q_);
  EXPECT_EQ(request().buffer_length, 60);
}

struct GetStatusCase {
  const char* name;
  int16_t status;
  uint16_t error;
};

class GetErrorTextStatus : public GetErrorTextTest,
                           public ::testing::WithParamInterface<GetStatusCase> {};

TEST_P(GetErrorTextStatus, EndsTheBlockAndGivesTheRecordBack) {
  p_.Execute = 1;
  MC_ZK_GetErrorText(&p_);
  std::strcpy(text_, "reason");
  request().status = GetParam().status;
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.ErrorID, GetParam().error);
  EXPECT_EQ(b_.msg_text()->lock, 0);
  // The failure is reported once, in the network-global list, as no axis is involved in this
  // request.
  EXPECT_EQ(b_.net_global_errors(), (std::vector<uint16_t>{GetParam().error}));
  p_.Execute = 0;
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(text_[0], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Status, GetErrorTextStatus,
    ::testing::Values(GetStatusCase{"no_buffer", 1, mc::mcERR_DATA_ADDRESS},
                      GetStatusCase{"short_buffer", 2, mc::mcERR_DATA_LENGTH},
                      GetStatusCase{"no_text", 3, mc::mcERR_NO_ERROR_TEXT}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(GetErrorTextTest, BadInputsAreRefusedBeforeTheRecordIsTaken) {
  struct Case {
    const char* name;
    void (*set)(MC_ZK_GetErrorText_typ*);
    uint16_t error;
  };
  const Case cases[] = {
      {"no_address", [](MC_ZK_GetErrorText_typ* p) { p->DataAddress = nullptr; },
       mc::mcERR_DATA_ADDRESS},
      {"length_0", [](MC_ZK_GetErrorText_typ* p) { p->DataLength = 0; }, mc::mcERR_DATA_LENGTH},
      {"no_name", [](MC_ZK_GetErrorText_typ* p) { p->DataObjectName[0] = 0; },
       mc::mcERR_NO_DATA_OBJECT},
      {"name_of_12",
       [](MC_ZK_GetErrorText_typ* p) { std::strcpy(p->DataObjectName, "ABCDEFGHIJKL"); },
       mc::mcERR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MC_ZK_GetErrorText_typ p = p_;
    c.set(&p);
    p.Execute = 1;
    MC_ZK_GetErrorText(&p);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(b_.msg_text()->lock, 0);
  }
  EXPECT_EQ(b_.text_calls(), 0u);
  // With valid inputs but no text function the block has to end in mcERR_GLOBAL_INIT. The cases
  // above ran on copies, so this is the first Execute edge of p_.
  b_.msg_text()->message_text_export = nullptr;
  p_.Execute = 1;
  MC_ZK_GetErrorText(&p_);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_GLOBAL_INIT);
}

}  // namespace
