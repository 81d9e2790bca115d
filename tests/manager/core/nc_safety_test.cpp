// The safety action entry and the safety logbook reader on a small list.
#include "nc_safety.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_error_texts.h"
#include "nc_list_fixture.h"
#include "safety_product.h"
#include "trace_entries.h"

namespace {

using fixtures::SafetyLogEntry;

struct Block {
  uint8_t created = 0;
  uint8_t sub_kind = 0;
  uint16_t error = 0;
  uint16_t length = 0;
};

void set_blocks(NcChanSafety* a, const Block& out, const Block& in) {
  a->out_created = out.created;
  a->out_sub_kind = out.sub_kind;
  a->out_error = out.error;
  a->out_length = out.length;
  a->in_created = in.created;
  a->in_sub_kind = in.sub_kind;
  a->in_error = in.error;
  a->in_length = in.length;
}

class SkrAction : public ::testing::Test {
 protected:
  // A POWERLINK drive on node 2 and a drive over I/O.
  fixtures::NcListFixture f_{{{0x8001, 2, 0}, {0x8081, 5, 0}}};
  NcObjRecord* axis_ = f_.object(0, ncAXIS, 0);
  MOVIQAXIS_typ* user_ = f_.axis(0, ncAXIS, 0);
  NcChanSafety& area_ = f_.module(0)->safety[0];
  std::array<uint8_t, 48> answer_{};

  uint16_t call(uint32_t kind, uint32_t size) {
    return fixtures::safety_action(axis_, kind, answer_.data(), size);
  }
};

TEST_F(SkrAction, EveryKindAndItsRefusals) {
  struct Row {
    const char* what;
    uint32_t kind;
    uint32_t size;
    bool initialised;
    Block out;
    Block in;
    uint16_t answer;
  };
  const Block out3{1, 0, 0, 3};
  const Block in10{1, 0, 0, 10};
  const Row rows[] = {
      {"kind 0", 0, 4, true, out3, in10, 10723},
      {"kind 8", 8, 48, true, out3, in10, 10723},
      {"kind 2 of size 32", 2, 32, true, out3, in10, 10732},
      {"kind 7 of size 44", 7, 44, true, out3, in10, 10732},
      {"network not initialised", 2, 24, false, out3, in10, 10733},
      {"SekOUT never created, mapping 10712 (kind 2)", 2, 24, true, {0, 0, 10712, 0}, in10, 10712},
      {"SekOUT never created, mapping 10712 (kind 4)", 4, 32, true, {0, 2, 10712, 0}, in10, 10712},
      {"SekOUT never created, mapping 10712 (kind 6)", 6, 36, true, {0, 3, 10712, 0}, in10, 10712},
      {"SekOUT never created, no error", 2, 24, true, {}, in10, 10726},
      {"SekIN never created, no error", 3, 40, true, out3, {}, 10726},
      {"SekIN with an entry error", 5, 44, true, out3, {0, 2, 32215, 10}, 32215},
      {"sub-kind 0 for kind 4", 4, 32, true, out3, in10, 10736},
      {"sub-kind 2 for kind 7", 7, 48, true, out3, {1, 2, 0, 12}, 10736},
      {"4 SekOUT bytes for kind 2", 2, 24, true, {1, 0, 0, 4}, in10, 10735},
      {"12 SekIN bytes for kind 3", 3, 40, true, out3, {1, 0, 0, 12}, 10735},
      {"10 SekIN bytes for kind 7", 7, 48, true, out3, {1, 3, 0, 10}, 10735},
      {"kind 2", 2, 24, true, out3, in10, 0},
      {"kind 3 with 9 bytes", 3, 40, true, out3, {1, 0, 0, 9}, 0},
      {"kind 3 with 10 bytes", 3, 40, true, out3, in10, 0},
      {"kind 4", 4, 32, true, {1, 2, 0, 4}, in10, 0},
      {"kind 5", 5, 44, true, out3, {1, 2, 0, 10}, 0},
      {"kind 6", 6, 36, true, {1, 3, 0, 4}, in10, 0},
      {"kind 7", 7, 48, true, out3, {1, 3, 0, 12}, 0},
  };
  for (const Row& r : rows) {
    set_blocks(&area_, r.out, r.in);
    user_->net_initialised = r.initialised ? 1 : 0;
    EXPECT_EQ(call(r.kind, r.size), r.answer) << r.what;
  }
}

TEST_F(SkrAction, ObjectsThatAreNoPowerlinkAxisAreRefused) {
  EXPECT_EQ(fixtures::safety_action(axis_, 2, nullptr, 24), 10729);
  EXPECT_EQ(man::skr_action_hw(nullptr, 1, answer_.data(), 4), 10721);
  NcObjRecord copy = *axis_;  // a record whose self pointer is not itself
  EXPECT_EQ(man::skr_action_hw(&copy, 1, answer_.data(), 4), 10721);
  EXPECT_EQ(fixtures::safety_action(f_.object(0, ncV_AXIS, 0), 1, answer_.data(), 4), 10724);
  EXPECT_EQ(fixtures::safety_action(f_.object(0, ncMODULE, 0), 1, answer_.data(), 4), 10724);
  EXPECT_EQ(fixtures::safety_action(f_.object(1, ncAXIS, 0), 1, answer_.data(), 4), 10734);
  user_->setup_handle1 = nullptr;
  EXPECT_EQ(call(1, 4), 10731);
}

TEST_F(SkrAction, KindOneNamesTheAreaBeforeTheNetworkIsUpAndKindTwoWaitsForIt) {
  std::strcpy(area_.text, "IF0.ST2.SS1");
  std::memset(user_->name, 'a', sizeof user_->name);  // 48 characters without a terminator
  set_blocks(&area_, {1, 0, 0, 3}, {});
  user_->net_initialised = 0;
  ASSERT_EQ(call(1, 4), 0);
  EXPECT_EQ(moviq::get_u32le(answer_.data()),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&area_)));
  EXPECT_EQ(std::string(area_.text), std::string(47, 'a'));
  EXPECT_EQ(call(2, 24), 10733);
  user_->net_initialised = 1;
  EXPECT_EQ(call(2, 24), 0);
}

TEST_F(SkrAction, TheAnswersSpreadTheBitsAndCopyTheBytes) {
  user_->net_initialised = 1;
  const uint8_t in[12] = {0x01, 0x80, 0xA5, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x03, 0xBB, 0xCC};
  std::memcpy(area_.in_data, in, sizeof in);
  const uint8_t out[4] = {0x81, 0x02, 0xF0, 0x0F};
  std::memcpy(area_.out_data, out, sizeof out);
  auto bits_of = [this](size_t at, uint8_t byte) {
    for (size_t b = 0; b < 8; ++b) {
      if (answer_[at + b] != ((byte >> b) & 1)) return false;
    }
    return true;
  };
  // Kind 3 with 9 bytes leaves 24..31 as they were; with 10 they hold byte 9.
  set_blocks(&area_, {}, {1, 0, 0, 9});
  answer_.fill(0xEE);
  ASSERT_EQ(call(3, 40), 0);
  EXPECT_TRUE(bits_of(0, 0x01) && bits_of(8, 0x80) && bits_of(16, 0xA5));
  for (size_t i = 24; i < 32; ++i) EXPECT_EQ(answer_[i], 0xEE) << i;
  EXPECT_EQ(answer_[32], 0x33);
  EXPECT_EQ(answer_[33], 0x44);
  EXPECT_EQ(answer_[34], 0xEE);
  EXPECT_EQ(answer_[35], 0xEE);
  EXPECT_EQ(moviq::get_u32le(answer_.data() + 36), 0x88776655u);
  set_blocks(&area_, {}, {1, 0, 0, 10});
  ASSERT_EQ(call(3, 40), 0);
  EXPECT_TRUE(bits_of(24, 0x03));
  // Kind 6 fills only bytes 0..31 of its 36.
  set_blocks(&area_, {1, 3, 0, 4}, {});
  answer_.fill(0xEE);
  ASSERT_EQ(call(6, 36), 0);
  EXPECT_TRUE(bits_of(0, 0x81) && bits_of(8, 0x02) && bits_of(16, 0xF0) && bits_of(24, 0x0F));
  for (size_t i = 32; i < 36; ++i) EXPECT_EQ(answer_[i], 0xEE) << i;
  // Kinds 5 and 7: four data bytes as bits, the rest as bytes.
  set_blocks(&area_, {}, {1, 2, 0, 10});
  ASSERT_EQ(call(5, 44), 0);
  EXPECT_TRUE(bits_of(24, 0x33));
  EXPECT_EQ(std::memcmp(answer_.data() + 32, in + 4, 6), 0);
  set_blocks(&area_, {}, {1, 3, 0, 12});
  ASSERT_EQ(call(7, 48), 0);
  EXPECT_EQ(std::memcmp(answer_.data() + 32, in + 4, 8), 0);
}

// ---- the logbook ----

std::vector<std::vector<uint8_t>> g_log;
uint32_t fake_time() { return 100; }

uint16_t fake_read(uint32_t ident, uint32_t index, void* buffer, uint32_t length, uint32_t flags,
                   uint32_t* r1, uint32_t* r2, uint32_t* r3) {
  if (ident != 7 || flags != 1 || length != 1024 || r1 == nullptr || r2 == nullptr ||
      r3 == nullptr) {
    return 3303;
  }
  if (index == 0 || index > g_log.size() || g_log[index - 1].empty()) return 3302;
  const std::vector<uint8_t>& e = g_log[index - 1];
  std::memcpy(buffer, e.data(), e.size() < length ? e.size() : length);
  return 0;
}

std::vector<uint8_t> table_bytes(const std::vector<std::pair<uint32_t, uint16_t>>& rows,
                                 uint32_t count) {
  std::vector<uint8_t> b(4 + 8 * rows.size(), 0);
  moviq::put_u32le(b.data(), count);
  for (size_t i = 0; i < rows.size(); ++i) {
    moviq::put_u32le(b.data() + 4 + 8 * i, rows[i].first);
    moviq::put_u16le(b.data() + 8 + 8 * i, rows[i].second);
  }
  return b;
}

class SafetyLog : public ::testing::Test {
 protected:
  // Two POWERLINK drives on interface IF0 (nodes 2 and 3) and one on IF1.
  fixtures::NcListFixture f_{{{0x8001, 2, 0}, {0x8001, 3, 0}, {0x8001, 2, 1}}};
  std::vector<uint8_t> table_;

  void SetUp() override {
    for (size_t m = 0; m < 3; ++m) {
      for (uint16_t c = 0; c < 3; ++c) f_.add_depl(f_.object(m, ncAXIS, c), "");
    }
    // Channels 0 and 2 of node 2 carry safety blocks, channel 1 none.
    f_.module(0)->safety[0].in_length = 10;
    f_.module(0)->safety[2].out_length = 4;
    const auto rows = man::nc_safety_error_table();
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
    for (const auto& r : rows) pairs.emplace_back(r.key, r.offset);
    table_ = table_bytes(pairs, static_cast<uint32_t>(pairs.size()));
    list()->text_section5 = table_.data();
    list()->text_section5_length = static_cast<uint32_t>(table_.size());
    g_log.clear();
    list()->oz.OzLogRead = &fake_read;
    list()->safety_log_available = 1;
    list()->safety_log_ident = 7;
    list()->oz.siosGetTimeStamp = &fake_time;
    reinterpret_cast<NetTraceHeader16*>(list()->trace16)->enabled = 1;
  }
  NcList* list() { return f_.list(); }
  std::vector<NcErrRecord> errors(size_t m, uint16_t channel) {
    return fixtures::error_list(f_.object(m, ncAXIS, channel));
  }
  void log(const SafetyLogEntry& e) {
    g_log.push_back(fixtures::safety_log_bytes(e));
    list()->safety_current_index = static_cast<uint32_t>(g_log.size());
  }
};

TEST_F(SafetyLog, TheTextNamesTheModuleAndTheAxis) {
  struct Row {
    const char* text;
    uint16_t channel;  // of the entry's data
    int module;        // -1 none
    int axis_channel;  // -1 none
  };
  const Row rows[] = {
      {"IF0.ST2.SS1:", 0, 0, 0},        {"IF0.ST2.SS3:more", 0, 0, 2},
      {"IF0.ST2.SS0:", 0, 0, -1},       {"IF0.ST2.SS4:", 0, -1, -1},
      {"IF0.ST2.SS1;", 0, -1, -1},      {"IF0.ST2.SS1", 0, -1, -1},
      {"IF0.ST2.Sekuron1:", 2, 0, 1},   {"IF0.ST2.Sekuron1:", 0, 0, -1},
      {"IF0.ST3.SS2:", 0, 1, 1},        {"IF1.ST2.SS1:", 0, 2, 0},
      {"IF0.ST4.SS1:", 0, -1, -1},      {"IF0.ST002.SS001:", 0, 0, 0},
      {"IF0.ST2.SS0001:", 0, -1, -1},   {"IF0.ST.SS1:", 0, -1, -1},
      {"IF2.ST2.SS1:", 0, -1, -1},      {"IF0.SX2.SS1:", 0, -1, -1},
  };
  for (const Row& r : rows) {
    uint8_t data[21] = {};
    moviq::put_u16le(data + 15, r.channel);
    NcModRecord* m = reinterpret_cast<NcModRecord*>(1);
    NcObjRecord* o = reinterpret_cast<NcObjRecord*>(1);
    man::get_NcObjects_for_OzLogEntry(list(), r.text, std::strlen(r.text), data, &m, &o);
    EXPECT_EQ(m, r.module < 0 ? nullptr : f_.module(static_cast<size_t>(r.module))) << r.text;
    EXPECT_EQ(o, r.axis_channel < 0 || r.module < 0
                     ? nullptr
                     : f_.object(static_cast<size_t>(r.module), ncAXIS,
                                 static_cast<uint16_t>(r.axis_channel)))
        << r.text;
  }
}

TEST_F(SafetyLog, ErrorNumbersComeFromTheTableOrTheCode) {
  log({0x1C401, "IF0.ST2.SS1:", 0xC505, 0, 9});     // 256 + 5
  log({0x1C4FF, "IF0.ST2.SS1:", 0x0010, 0, 0x20001});  // key 0x100001 in the table: 17
  log({0x1C800, "IF0.ST2.SS1:", 0x0133, 0, 9});     // no such key: the low byte
  log({0x1C401, "IF0.ST2.SS1:", 0x00F1, 0, 1});     // 35241 is never entered
  log({0x1C500, "IF0.ST2.SS1:", 0x0001, 0, 1});     // another event
  log({0x1C401, "IF0.ST2.SS1:", 0x0002, 0, 1, 24, 0});  // no text
  log({0x1C401, "IF0.ST2.SS1:", 0x0003, 0, 1, 930, 12});  // text beyond the buffer
  log({0x1C401, "IF0.ST2.SS1:", 0x0004, 0, 1, 930, 0xFFFFFF00});
  list()->safety_msg_pending = 1;
  man::read_safety_logger(list());
  const std::vector<NcErrRecord> want = {{0, 35261, 9}, {0, 35017, 0x20001}, {0, 35051, 9}};
  EXPECT_EQ(errors(0, 0), want);
  EXPECT_EQ(list()->safety_last_index, 8u);
  EXPECT_EQ(list()->safety_msg_pending, 0);
  // The errors are in the module's network trace as drive error answers.
  std::vector<uint16_t> traced;
  for (const fixtures::TraceEntry& e : fixtures::trace_entries(list())) {
    if (e.tag != f_.module(0)->trace_ids[ncTRID_MAN_ERROR]) continue;
    EXPECT_EQ(moviq::get_u16le(e.data.data()), 183);
    EXPECT_EQ(e.marks[2], ncAXIS);
    EXPECT_EQ(e.marks[3], 0);
    traced.push_back(moviq::get_u16le(e.data.data() + 2));
  }
  EXPECT_EQ(traced, (std::vector<uint16_t>{35261, 35017, 35051}));
}

TEST_F(SafetyLog, AModuleEntryGoesToEveryAxisWithASafetyBlock) {
  log({0x1C401, "IF0.ST2.SS0:", 0x0007, 0, 3});
  log({0x1C401, "IF0.ST2.Sekuron1:", 0x0008, 2, 4});  // channel 2 of the data: the second axis
  man::read_safety_logger(list());
  EXPECT_EQ(errors(0, 0), (std::vector<NcErrRecord>{{0, 35007, 3}}));
  EXPECT_EQ(errors(0, 1), (std::vector<NcErrRecord>{{0, 35008, 4}}));
  EXPECT_EQ(errors(0, 2), (std::vector<NcErrRecord>{{0, 35007, 3}}));
  EXPECT_TRUE(errors(1, 0).empty());
}

TEST_F(SafetyLog, OnlyEntriesUpToTheCurrentIndexAreReadAndUnreadableOnesAreSkipped) {
  log({0x1C401, "IF0.ST2.SS1:", 0x0001, 0, 0});
  g_log.emplace_back();  // entry 2 cannot be read
  log({0x1C401, "IF0.ST2.SS1:", 0x0002, 0, 0});
  log({0x1C401, "IF0.ST2.SS1:", 0x0003, 0, 0});
  list()->safety_current_index = 3;  // entry 4 came after the hook's poll
  man::read_safety_logger(list());
  EXPECT_EQ(errors(0, 0), (std::vector<NcErrRecord>{{0, 35001, 0}, {0, 35002, 0}}));
  EXPECT_EQ(list()->safety_last_index, 3u);
  list()->safety_current_index = 4;
  man::read_safety_logger(list());
  EXPECT_EQ(errors(0, 0).size(), 3u);
  // Without the logbook nothing is read, and the pending mark is cleared.
  list()->safety_log_available = 0;
  log({0x1C401, "IF0.ST2.SS1:", 0x0004, 0, 0});
  list()->safety_msg_pending = 1;
  man::read_safety_logger(list());
  EXPECT_EQ(list()->safety_last_index, 4u);
  EXPECT_EQ(list()->safety_msg_pending, 0);
}

TEST_F(SafetyLog, TheTableIsSearchedOnlyWithinItsLength) {
  const std::vector<std::pair<uint32_t, uint16_t>> rows = {
      {0x010001, 1}, {0x050000, 7}, {0x050002, 9}, {0x0A0000, 30}, {0xFF0000, 400}};
  std::vector<uint8_t> t = table_bytes(rows, 5);
  list()->text_section5 = t.data();
  list()->text_section5_length = static_cast<uint32_t>(t.size());
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x01, 1), 1);
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x05, 2), 9);
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0xFF, 0), 400);
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x05, 1), 0xFFFF);
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x00, 0), 0xFFFF);
  // A count beyond the table's length: the entries outside are not read.
  moviq::put_u32le(t.data(), 1000);
  list()->text_section5_length = 4 + 8 * 3;
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x05, 2), 9);
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0xFF, 0), 0xFFFF);
  list()->text_section5 = nullptr;
  EXPECT_EQ(man::Sekura_error_new_from_table(list(), 0x01, 1), 0xFFFF);
}

}  // namespace
