// Error texts: what message_text_export makes of the error records of a
// drive, of the manager and of a function block with the built-in English
// set of a booted manager (parameter line, error text, info line), the short
// form before the set is installed, the line grid (formats 0 to 3, a buffer
// too small), the request's refusals, the idle-task path, and a built-in
// table that does not pass the checks.
#include "nc_msg_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager_boot.h"
#include "nc_parval.h"
#include "parid/catalogue.h"

namespace {

using fixtures::ManagerBoot;

// A request for `record` into a buffer of `length` bytes.
struct Request {
  explicit Request(const NcErrRecord& record, uint16_t columns = 80, uint16_t format = 1,
                   uint16_t length = 400)
      : buffer(length, '\x55') {
    std::memset(&r, 0, sizeof r);
    r.record = record;
    r.columns = columns;
    r.format = format;
    r.buffer_length = length;
    r.buffer = buffer.data();
  }
  // The lines of the grid, terminated lines up to their terminator.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (uint32_t at = 0; at < r.lines * uint32_t{r.columns} && at < buffer.size();
         at += r.columns) {
      const uint32_t width = std::min<uint32_t>(r.columns, buffer.size() - at);
      std::string line(buffer.data() + at, width);
      if ((r.format & 1) != 0) line = line.substr(0, line.find('\0'));
      out.push_back(line);
    }
    return out;
  }
  std::string text() const { return std::string(buffer.data()); }

  NcMsgTextRequest r;
  std::vector<char> buffer;
};

class ErrorText : public ::testing::Test {
 protected:
  ErrorText() : boot_(fixtures::default_manager_setup()) { boot_.boot(); }
  NcList* list() { return boot_.list(); }

  ManagerBoot boot_;
};

std::string par_text(uint16_t par_id) { return std::string(parid::find(par_id)->text); }

TEST_F(ErrorText, TheBuiltInSetHangsAtTheEndOfTheChain) {
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->builtin_texts_installed, 1);
  const NcEtxEle* e = man::ptr_etx_ele(list(), "$$DgxEtxEn");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->init_error, 0);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_GT(e->err_count, 400);
  EXPECT_GT(e->par_count, 1000);
}

struct RecordCase {
  const char* name;
  NcErrRecord record;
  std::vector<std::string> lines;
};

class RecordLines : public ErrorText, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordLines, GiveTheParameterErrorAndInfoLines) {
  ASSERT_NE(list(), nullptr);
  Request q(GetParam().record);
  man::message_text_export(list(), &q.r, man::ncMSG_MODE_NOW);
  EXPECT_EQ(q.r.status, 0) << q.text();
  EXPECT_EQ(q.lines(), GetParam().lines);
}

const RecordCase kRecords[] = {
    // A drive error names the parameter it concerns.
    {"drive_error",
     {93, 1002, 7},
     {par_text(93), "Parameter outside the valid range", "Info: 7"}},
    {"manager_error",
     {0, 32155, 3},
     {"Nesting depth for VANTOR parameter groups exceeded", "Maximum nesting depth: 3"}},
    // A function-block error shows the block's name for its number.
    {"function_block_error",
     {0, 29217, 32},
     {"Invalid input parameter", "Function block: FB_MC_MoveAbsolute"}},
    {"function_block_without_name", {0, 29217, 200}, {"Invalid input parameter",
                                                       "Function block: 200"}},
    // A ParID of a drive function-block instance is named by its number.
    {"library_par_id", {0x8409, 1002, 1}, {"Request-Parameter: 33801",
                                           "Parameter outside the valid range", "Info: 1"}},
    {"unknown_par_id",
     {1799, 1002, 1},
     {"Request-Parameter: 1799 (parameter id not found)", "Parameter outside the valid range",
      "Info: 1"}},
};

INSTANTIATE_TEST_SUITE_P(BuiltIn, RecordLines, ::testing::ValuesIn(kRecords),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ErrorText, BeforeTheBuiltInSetOnlyTheShortFormIsGiven) {
  ASSERT_NE(list(), nullptr);
  list()->builtin_texts_installed = 0;
  Request fb({0, 29217, 32});
  man::message_text(list(), &fb.r);
  EXPECT_EQ(fb.r.status, 0);
  EXPECT_EQ(fb.lines(), std::vector<std::string>{"Info: 32"});  // the number, not the name
}

TEST_F(ErrorText, DiagnosticsStandAloneInTheBuffer) {
  ASSERT_NE(list(), nullptr);
  struct Case {
    NcErrRecord record;
    uint16_t columns;
    uint16_t format;
    uint16_t length;
    const char* element;
    const char* text;
  };
  const Case cases[] = {
      {{0, 1002, 0}, 80, 4, 100, "", "format is invalid"},
      {{0, 1002, 0}, 3, 1, 100, "", "columns < 4"},
      {{0, 1002, 0}, 120, 1, 100, "", "data_len < columns"},
      {{0, 12345, 0}, 80, 1, 100, "", "Message number 12345 not found"},
      {{0, 1002, 0}, 80, 1, 100, "etx_xx", "The Error Text table does not exist"},
      // One 40-byte line holds the error text but not the info line as well.
      {{0, 32155, 3}, 40, 1, 40, "", "Data buffer too small"},
  };
  for (const Case& c : cases) {
    Request q(c.record, c.columns, c.format, c.length);
    std::memcpy(q.r.element, c.element, std::strlen(c.element));
    man::message_text(list(), &q.r);
    EXPECT_EQ(q.r.status, 3) << c.text;
    EXPECT_EQ(q.text(), c.text);
  }
}

TEST_F(ErrorText, LinesArePaddedOrTerminatedAndWrappedAtBlanks) {
  ASSERT_NE(list(), nullptr);
  const NcErrRecord record{0, 32155, 3};
  // Format 0: blank-padded lines without terminators, filled completely.
  Request padded(record, 20, 0, 100);
  man::message_text(list(), &padded.r);
  EXPECT_EQ(padded.r.status, 0);
  EXPECT_EQ(padded.lines(),
            (std::vector<std::string>{"Nesting depth for VA", "NTOR parameter group",
                                      "s exceeded          ", "Maximum nesting dept",
                                      "h: 3                "}));
  // Format 3: terminated lines cut at blanks.
  Request wrapped(record, 20, 3, 120);
  man::message_text(list(), &wrapped.r);
  EXPECT_EQ(wrapped.r.status, 0);
  EXPECT_EQ(wrapped.lines(), (std::vector<std::string>{"Nesting depth for", "VANTOR parameter",
                                                       "groups exceeded", "Maximum nesting",
                                                       "depth: 3"}));
  // Format 2: padded lines wrapped at blanks.
  Request padded_wrap(record, 20, 2, 120);
  man::message_text(list(), &padded_wrap.r);
  EXPECT_EQ(padded_wrap.lines()[0], "Nesting depth for   ");
}

TEST_F(ErrorText, ExportRefusesMissingAndShortBuffersAndUnknownModes) {
  ASSERT_NE(list(), nullptr);
  Request none({0, 1002, 0});
  none.r.buffer = nullptr;
  man::message_text_export(list(), &none.r, 0);
  EXPECT_EQ(none.r.status, 1);
  Request short_buffer({0, 1002, 0}, 20, 1, 39);
  man::message_text_export(list(), &short_buffer.r, 0);
  EXPECT_EQ(short_buffer.r.status, 2);
  EXPECT_EQ(short_buffer.buffer[0], '\x55');  // untouched
  Request mode({0, 1002, 0});
  man::message_text_export(list(), &mode.r, 2);
  EXPECT_EQ(mode.r.status, 3);
  EXPECT_EQ(mode.text(), "Invalid mode: 2");
}

TEST_F(ErrorText, TheIdleTaskServesAPostedRequest) {
  ASSERT_NE(list(), nullptr);
  Request q({0, 32155, 3});
  man::message_text_export(list(), &q.r, man::ncMSG_MODE_IDLE);
  EXPECT_EQ(q.r.lines, 0);
  EXPECT_EQ(q.r.status, 0);
  boot_.controller().run_for(20000);
  EXPECT_EQ(q.r.status, 0);
  EXPECT_EQ(q.lines(), (std::vector<std::string>{
                           "Nesting depth for VANTOR parameter groups exceeded",
                           "Maximum nesting depth: 3"}));

  list()->msg_fifo = 0;
  Request lost({0, 32155, 3});
  man::message_text_export(list(), &lost.r, man::ncMSG_MODE_IDLE);
  EXPECT_EQ(lost.r.status, 3);
  EXPECT_EQ(lost.text(), "NcIdleTask ID zero: Text not possible");
}

TEST_F(ErrorText, ABuiltInPoolShorterThanItsIndexSaysIsRefused) {
  ASSERT_NE(list(), nullptr);
  NcList* l = list();
  l->etx_chain = nullptr;
  l->builtin_err_pool_length -= 10;
  ASSERT_EQ(man::nc_etx_install_builtin(l), 0);
  const NcEtxEle* e = man::ptr_etx_ele(l, "$$DgxEtxEn");
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->init_error, 0);
  EXPECT_EQ(e->err_index, nullptr);
  Request q({0, 1002, 0});
  man::message_text(l, &q.r);
  EXPECT_EQ(q.r.status, 3);
  EXPECT_EQ(q.text().rfind("Error Text init error: ", 0), 0u) << q.text();
}

}  // namespace
