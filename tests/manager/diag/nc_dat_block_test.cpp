// Data-block transfers of command 606 seen through a recording acyclic
// request: the checks of the section and the descriptor, the frames and
// segments a block goes out in, parameter sequences on the wire, and the
// drive answers a transfer must ride over (a block access still open,
// warnings).
#include "nc_dat_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acyc_par_channel.h"
#include "moviq/byte_access.h"
#include "nc_list_fixture.h"
#include "par_desc_fixture.h"
#include "trace_entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One request as the code under test issued it. The payload is copied at the moment of the call,
// so a later request cannot change what an earlier one is seen to have carried.
struct Sent {
  uint16_t par_id;
  uint8_t kind;
  Bytes data;
};

// The recorder is handed over as a plain function pointer and has no object of its own, so its log
// and its scripted answers live in globals. The fixture constructor resets them for each test.
std::vector<Sent> g_sent;
// Keys count from 0 over the requests since g_sent was last cleared. Clearing g_sent in the middle
// of a test therefore restarts the numbering, and an entry still present here applies again.
std::map<size_t, NcErrRecord> g_answers;  // error answers by request index
uint32_t g_block_length = 0;              // what a block read answers

// Stands in for the acyclic channel: it logs the request, fills the module's response area, then
// returns 1 with a scripted error if one is set for this request, otherwise 0. The log entry is
// made first, so refused requests also show up in par_ids().
uint16_t record(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                uint16_t length, uint16_t response_length, uint8_t, uint8_t, uint8_t) {
  const uint8_t* d = man::acyc_request_data(module);
  g_sent.push_back({par_id, kind, Bytes(d, d + length)});
  // The accessor gives a read-only view, while the recorder plays the drive and has to write the
  // answer where the transfer will look for it.
  auto* answer = const_cast<uint8_t*>(man::acyc_response_data(module));
  // Clears the answer area first, so that bytes of an earlier answer cannot pass for this one. For
  // a write (kind other than 0) the answer stays all zero.
  std::memset(answer, 0, response_length);
  // A read expecting exactly four bytes is taken as the opening of a block read and answered with
  // the block length. Reads of other sizes count as segments and get the filler below.
  if (kind == 0 && response_length == 4) moviq::put_u32le(answer, g_block_length);
  for (uint16_t i = 0; kind == 0 && response_length != 4 && i < response_length; ++i) {
    // The first byte of a segment equals the 1-based number of the request that fetched it, and
    // the bytes rise from there. The third request thus answers 3, 4, 5 and so on, which lets a
    // test tell from the buffer which request filled which part.
    answer[i] = static_cast<uint8_t>(g_sent.size() + i);
  }
  // The request is already in g_sent, so its 0-based index is the size minus one.
  if (auto a = g_answers.find(g_sent.size() - 1); a != g_answers.end()) {
    *error = a->second;
    return 1;
  }
  return 0;
}

std::vector<uint16_t> par_ids() {
  std::vector<uint16_t> p;
  for (const Sent& s : g_sent) p.push_back(s.par_id);
  return p;
}

// Bytes run 3, 10, 17 and so on, and repeat after 256. That period differs from the 252-byte
// frame, so a frame sent twice or out of order does not match the expected data.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

constexpr uint16_t kU32 = 2000;
constexpr uint16_t kSix = 2001;
constexpr uint16_t kFive = 2003;
constexpr uint16_t kEight = 2002;
constexpr uint16_t kInt16 = 3000;
constexpr uint16_t kLibrarySix = 0x0C01;  // inside the function-block range
constexpr uint16_t kReserved = 0x8500;

class DataBlockTransfer : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, which makes this the place where the globals
  // shared with record() are brought back to empty.
  DataBlockTransfer() {
    g_sent.clear();
    g_answers.clear();
    g_block_length = 0;
    // Rows are ParID, type and size; the size is filled in for type 10 only (8, 5 and 6 bytes).
    // The tests depend on the types: 500, 1000 and 10256 are accepted as blocks, 501 as an index
    // ParID, and kU32 as neither. 4444 and kReserved must stay without a row, since tests use them
    // as ParIDs that have no descriptor.
    table_ = fixtures::par_desc_table({{500, 13, 0},
                                       {501, 6, 0},
                                       {544, 13, 0},
                                       {752, 6, 0},
                                       {1000, 14, 0},
                                       {kU32, 7, 0},
                                       {kEight, 10, 8},
                                       {kFive, 10, 5},
                                       {kSix, 10, 6},
                                       {kInt16, 3, 0},
                                       {kLibrarySix, 10, 6},
                                       {10256, 13, 0}},
                                      {});
    fixtures::set_par_desc(fx_.list(), table_);
  }
  // The job points at the fixture's own request and error record, so results such as final_sent
  // and error_ are read from the members after the call. Members also keep their values between
  // two transfers of one test.
  man::NcDblJob job() { return {fx_.list(), fx_.module(0), &q_, &error_, 0, &record}; }

  // A descriptor download of cam data or a parameter sequence.
  uint16_t descriptor(uint16_t block_kind, const void* data, uint32_t length, uint16_t index = 7,
                      uint16_t format = 0) {
    // Kind 1 with q_.data set takes the descriptor path. The block kind selects the opening ParID:
    // 500 goes out through 432 and 750 through 544. The options, name and done fields are left
    // alone, so a test may set them before calling.
    q_.kind = 1;
    q_.block_kind = block_kind;
    q_.data = desc_;
    moviq::put_u32le(desc_ + man::ncDBD_DATA,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    moviq::put_u32le(desc_ + man::ncDBD_DATA_LENGTH, length);
    moviq::put_u16le(desc_ + man::ncDBD_INDEX, index);
    moviq::put_u16le(desc_ + man::ncDBD_FORMAT, format);
    return man::rzt_cmd_dat_block_download(job());
  }
  // The section of a download or upload from the structure.
  void section(uint16_t block, uint16_t index1_par = 0, uint16_t index1 = 0) {
    // Setting q_.setup instead of q_.data selects the path through the structure. Name and device
    // are filled because an empty name is refused with 32322. The second index is not written and
    // stays 0, meaning no second index.
    q_.setup = structure_;
    std::strcpy(reinterpret_cast<char*>(structure_ + man::ncDBS_NAME), "blk");
    std::strcpy(reinterpret_cast<char*>(structure_ + man::ncDBS_DEVICE), "C:");
    moviq::put_u16le(structure_ + man::ncDBS_PAR_ID, block);
    moviq::put_u16le(structure_ + man::ncDBS_INDEX1_PAR, index1_par);
    moviq::put_u16le(structure_ + man::ncDBS_INDEX1, index1);
  }
  void read_into(uint8_t* buffer, uint32_t size) {
    // Kind 7 is the upload into memory, the one that needs a buffer address and length; both are
    // stored as little-endian 32-bit fields of the structure.
    q_.kind = 7;
    moviq::put_u32le(structure_ + man::ncDBS_BUF,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
    moviq::put_u32le(structure_ + man::ncDBS_BUF_LENGTH, size);
  }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  std::vector<uint8_t> table_;
  NcDataBlockRequest q_{};
  NcErrRecord error_{};
  // Zeroed, so a field a test does not touch reads as absent: no name, no options, not done.
  uint8_t desc_[40] = {};
  uint8_t structure_[424] = {};
};

// ---- frames of a block from a descriptor ----

struct FrameCase {
  const char* name;
  uint32_t length;
  // The opening frame is 432, a frame in the middle 1070 and the last one 1071. A block that fits
  // into one frame consists of 432 alone.
  std::vector<uint16_t> par_ids;
  // Leaves out the 12-byte head when the last frame is also the first. For 600 bytes the wire
  // carries 612, two frames take 504, and 108 remain.
  uint32_t last_data;  // data bytes in the last frame
};

class CamFrames : public DataBlockTransfer, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CamFrames, HeadAndDataGoInWholeFramesZeroFilledBehindTheData) {
  const FrameCase& c = GetParam();
  const Bytes cam = pattern(c.length);
  ASSERT_EQ(descriptor(500, cam.data(), c.length), 0);
  ASSERT_EQ(par_ids(), c.par_ids);
  Bytes wire;
  for (const Sent& s : g_sent) {
    // The last frame is full size too; the actual data length can be told only from the head.
    ASSERT_EQ(s.data.size(), 252u) << s.par_id;
    wire.insert(wire.end(), s.data.begin(), s.data.end());
  }
  // The head is 12 bytes: the index as u16, the data length as u32, then six zero bytes. The 7 is
  // the default index of descriptor().
  EXPECT_EQ(moviq::get_u16le(wire.data()), 7);
  EXPECT_EQ(moviq::get_u32le(wire.data() + 2), c.length);
  EXPECT_EQ(Bytes(wire.begin() + 6, wire.begin() + 12), Bytes(6, 0));
  EXPECT_EQ(Bytes(wire.begin() + 12, wire.begin() + 12 + c.length), cam);
  EXPECT_EQ(Bytes(wire.begin() + 12 + c.length, wire.end()),
            Bytes(wire.size() - 12 - c.length, 0));
  // Bytes in use in the last frame, padding excluded. With 241 data bytes this is 253 - 252 = 1.
  // With a single frame the head is still included, so the next line takes off 12: 112 - 12 = 100.
  const size_t last_frame_data = (12 + c.length) - 252 * (g_sent.size() - 1);
  EXPECT_EQ(last_frame_data - (g_sent.size() == 1 ? 12 : 0), c.last_data);
  // The transfer writes back into the caller's descriptor: the length without the head, and the
  // done flag.
  EXPECT_EQ(moviq::get_u32le(desc_ + man::ncDBD_LENGTH), c.length);
  EXPECT_EQ(desc_[man::ncDBD_DONE], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CamFrames,
    ::testing::Values(FrameCase{"OneFrame", 100, {432}, 100},
                      FrameCase{"ExactlyOneFrame", 240, {432}, 240},
                      FrameCase{"OneByteMore", 241, {432, 1071}, 1},
                      FrameCase{"TwoFull", 492, {432, 1071}, 252},
                      FrameCase{"Cam600", 600, {432, 1070, 1071}, 108}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- parameter sequences ----

TEST_F(DataBlockTransfer, SequenceValuesOfFiveAndSixBytesTakeASecondEntry) {
  // Format 2: {u16 ParID, u16 spare, 8-byte value}.
  uint8_t entries[4 * 12] = {};
  // The order mixes values that need a second wire entry with values that do not, so a wrong step
  // after a double entry would shift the ones behind it.
  const uint16_t ids[] = {kSix, kU32, kLibrarySix, kFive};
  for (int i = 0; i < 4; ++i) {
    moviq::put_u16le(entries + 12 * i, ids[i]);
    // All eight bytes of each value field are filled, also beyond the length of the ParID. Bytes
    // that should not be sent, such as 0x45 behind the five-byte value, would therefore be visible
    // on the wire.
    for (int b = 0; b < 8; ++b) entries[12 * i + 4 + b] = static_cast<uint8_t>(0x10 * (i + 1) + b);
  }
  // In this request the field holds the ParID that receives the block index once the sequence is
  // through. Left at 0, as in the next test, no such write follows and final_sent stays 0.
  q_.text_format = 752;
  ASSERT_EQ(descriptor(750, entries, sizeof entries, 9, 2), 0);
  ASSERT_EQ(par_ids(), (std::vector<uint16_t>{544, 752}));
  const Bytes& w = g_sent[0].data;
  EXPECT_EQ(moviq::get_u16le(w.data()), 9);
  EXPECT_EQ(moviq::get_u32le(w.data() + 2), 6u * 6);  // 4 entries, two of them take a second
  // A wire entry is six bytes: the ParID as u16 and four value bytes. The rest of a longer value
  // follows in an entry with ParID 0, zero filled. The library ParID has six bytes in the table as
  // well, yet only its first four go out and no second entry follows.
  const Bytes expected = {
      0xD1, 0x07, 0x10, 0x11, 0x12, 0x13, 0, 0, 0x14, 0x15, 0, 0,  // 2001: 6 bytes
      0xD0, 0x07, 0x20, 0x21, 0x22, 0x23,                          // 2000: 4 bytes
      0x01, 0x0C, 0x30, 0x31, 0x32, 0x33,                          // library ParID: 4 bytes
      0xD3, 0x07, 0x40, 0x41, 0x42, 0x43, 0, 0, 0x44, 0, 0, 0,     // 2003: 5 bytes
  };
  EXPECT_EQ(Bytes(w.begin() + 12, w.begin() + 12 + 36), expected);
  // The block index goes to the final ParID afterwards.
  EXPECT_EQ(g_sent[1].data, (Bytes{9, 0}));
  EXPECT_EQ(q_.final_sent, 1);
  EXPECT_EQ(desc_[man::ncDBD_DONE], 1);
}

TEST_F(DataBlockTransfer, SequenceOfOneSixByteValueHasTwoEntries) {
  uint8_t value[6] = {1, 2, 3, 4, 5, 6};
  uint8_t entry[8] = {};  // format 0: {u16 ParID, u16 spare, pointer}
  moviq::put_u16le(entry, kSix);
  moviq::put_u32le(entry + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
  ASSERT_EQ(descriptor(750, entry, sizeof entry), 0);
  ASSERT_EQ(par_ids(), (std::vector<uint16_t>{544}));
  // The length in the head counts wire entries, not source entries: one six-byte value makes 2 * 6
  // = 12, although the source entry has 8 bytes.
  EXPECT_EQ(moviq::get_u32le(g_sent[0].data.data() + 2), 12u);
  EXPECT_EQ(Bytes(g_sent[0].data.begin() + 12, g_sent[0].data.begin() + 24),
            (Bytes{0xD1, 0x07, 1, 2, 3, 4, 0, 0, 5, 6, 0, 0}));
  EXPECT_EQ(q_.final_sent, 0);
}

TEST_F(DataBlockTransfer, SequenceEntriesGoIntoTheNetworkTraceWhileTheModuleTracesParameters) {
  // Switching on the trace is not enough by itself; the first download leaves it empty because the
  // module's par_trace is still 0.
  reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  uint8_t entries[2 * 12] = {};  // format 2
  moviq::put_u16le(entries, kSix);
  for (int b = 0; b < 8; ++b) entries[4 + b] = static_cast<uint8_t>(0xA0 + b);
  moviq::put_u16le(entries + 12, kU32);
  for (int b = 0; b < 8; ++b) entries[16 + b] = static_cast<uint8_t>(0xB0 + b);
  ASSERT_EQ(descriptor(750, entries, sizeof entries, 4, 2), 0);
  EXPECT_TRUE(fixtures::trace_entries(fx_.list()).empty());

  fx_.module(0)->par_trace = 1;
  g_sent.clear();
  ASSERT_EQ(descriptor(750, entries, sizeof entries, 4, 2), 0);
  const auto t = fixtures::trace_entries(fx_.list());
  ASSERT_EQ(t.size(), 2u);  // one per entry, not one per wire entry
  // A trace entry holds the ParID and up to six value bytes in one piece, without the split used
  // on the wire. The four-byte value is zero filled, so its source bytes 0xB4 and 0xB5 must not
  // appear.
  const std::array<uint8_t, 8> six = {0xD1, 0x07, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  const std::array<uint8_t, 8> four = {0xD0, 0x07, 0xB0, 0xB1, 0xB2, 0xB3, 0, 0};
  EXPECT_EQ(t[0].data, six);
  EXPECT_EQ(t[1].data, four);
  // A sequence refused in its checks enters nothing.
  moviq::put_u16le(entries + 12, kEight);
  // The eight-byte ParID sits in the second entry, behind a valid one. The trace still has two
  // entries afterwards, so the whole sequence has to be checked before its first entry is traced.
  EXPECT_EQ(descriptor(750, entries, sizeof entries, 4, 2), 1);
  EXPECT_EQ(fixtures::trace_entries(fx_.list()).size(), 2u);
}

TEST_F(DataBlockTransfer, TextEntriesAreConverted) {
  uint8_t entries[2 * 12] = {};  // format 1: {u16 ParID, char[10]}
  moviq::put_u16le(entries, kInt16);
  std::strcpy(reinterpret_cast<char*>(entries + 2), "-2");
  moviq::put_u16le(entries + 12, kU32);
  std::strcpy(reinterpret_cast<char*>(entries + 14), "70000");
  ASSERT_EQ(descriptor(750, entries, sizeof entries, 3, 1), 0);
  // ParID 3000 is 0x0BB8. The text "-2" becomes the 16-bit value FE FF, and the upper two bytes
  // are zero, not sign extended. The text "70000" is 0x00011170 and fills all four bytes.
  EXPECT_EQ(Bytes(g_sent[0].data.begin() + 12, g_sent[0].data.begin() + 24),
            (Bytes{0xB8, 0x0B, 0xFE, 0xFF, 0, 0, 0xD0, 0x07, 0x70, 0x11, 0x01, 0}));
}

// ---- descriptor checks ----

struct DescCase {
  const char* name;
  // Runs after a valid descriptor with three entries has been built and changes it into the case
  // to refuse, so the expected error comes from that change alone.
  std::function<void(uint8_t* desc, uint8_t* entries)> setup;
  uint16_t block_kind;
  uint16_t format;
  // ParID, error number and a third value, compared as a whole. For errors in an entry the third
  // value is its position, counted from 0 (a null pointer in the second entry gives 1), except
  // that 32191 for a reserved ParID in the second entry gives 2.
  NcErrRecord error;
};

class DescriptorChecks : public DataBlockTransfer, public ::testing::WithParamInterface<DescCase> {};

TEST_P(DescriptorChecks, RefuseBeforeAnythingIsSent) {
  const DescCase& c = GetParam();
  // Three format-0 entries of a 4-byte ParID, or three text entries.
  static uint32_t value = 5;
  uint8_t entries[3 * 16] = {};
  for (int i = 0; i < 3; ++i) {
    // Format 0 entries are 8 bytes apart and text entries 12, matching the lengths of 24 and 36
    // set below. A setup function has to use the stride of its own format: e + 16 is the third
    // entry in format 0, e + 14 the text of the second one in format 1.
    moviq::put_u16le(entries + (c.format == 0 ? 8 : 12) * i, kU32);
    if (c.format == 0) {
      moviq::put_u32le(entries + 8 * i + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&value)));
    } else {
      std::strcpy(reinterpret_cast<char*>(entries + 12 * i + 2), "1");
    }
  }
  q_.kind = 1;
  q_.block_kind = c.block_kind;
  q_.data = desc_;
  moviq::put_u32le(desc_ + man::ncDBD_DATA,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entries)));
  moviq::put_u32le(desc_ + man::ncDBD_DATA_LENGTH, c.format == 0 ? 24 : 36);
  moviq::put_u16le(desc_ + man::ncDBD_INDEX, 1);
  moviq::put_u16le(desc_ + man::ncDBD_FORMAT, c.format);
  c.setup(desc_, entries);
  EXPECT_EQ(man::rzt_cmd_dat_block_download(job()), 1);
  EXPECT_EQ(error_, c.error);
  // Refusal has to come before the first request, so that the drive is not left with a block
  // opened and never finished.
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(desc_[man::ncDBD_DONE], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptorChecks,
    ::testing::Values(
        DescCase{"NameAndData",
                 [](uint8_t* d, uint8_t*) { d[man::ncDBD_NAME] = 'c'; }, 500, 0, {0, 32140, 0}},
        DescCase{"NamedCamMissing",
                 [](uint8_t* d, uint8_t*) {
                   // With the data pointer cleared only the name is left as a source, which leads
                   // to 32131. A name together with data is refused earlier as ambiguous with
                   // 32140.
                   d[man::ncDBD_NAME] = 'c';
                   moviq::put_u32le(d + man::ncDBD_DATA, 0);
                 },
                 500, 0, {0, 32131, 0}},
        DescCase{"NoData",
                 [](uint8_t* d, uint8_t*) { moviq::put_u32le(d + man::ncDBD_DATA, 0); }, 500, 0,
                 {0, 32138, 0}},
        DescCase{"NoLength",
                 [](uint8_t* d, uint8_t*) { moviq::put_u32le(d + man::ncDBD_DATA_LENGTH, 0); },
                 750, 0, {0, 32139, 0}},
        DescCase{"IndexZero",
                 [](uint8_t* d, uint8_t*) { moviq::put_u16le(d + man::ncDBD_INDEX, 0); }, 750, 0,
                 {0, 32171, 0}},
        DescCase{"BadFormat",
                 [](uint8_t* d, uint8_t*) { moviq::put_u16le(d + man::ncDBD_FORMAT, 4); }, 750,
                 0, {0, 32141, 0}},
        DescCase{"NullValue",
                 [](uint8_t*, uint8_t* e) { moviq::put_u32le(e + 8 + 4, 0); }, 750, 0,
                 {kU32, 32235, 1}},
        DescCase{"LongerThanSix",
                 [](uint8_t*, uint8_t* e) { moviq::put_u16le(e + 16, kEight); }, 750, 0,
                 {kEight, 32143, 2}},
        DescCase{"Reserved",
                 [](uint8_t*, uint8_t* e) { moviq::put_u16le(e + 8, kReserved); }, 750, 0,
                 {kReserved, 32191, 2}},
        DescCase{"TextNotConvertible",
                 [](uint8_t*, uint8_t* e) { std::strcpy(reinterpret_cast<char*>(e + 14), "x1"); },
                 750, 1, {kU32, 32142, 1}},
        DescCase{"TextFillsItsField",
                 [](uint8_t*, uint8_t* e) { std::memset(e + 24 + 2, '1', 10); }, 750, 1,
                 {kU32, 32176, 2}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DataBlockTransfer, DescriptorMissingAndIndexCheckOption) {
  q_.kind = 1;
  q_.block_kind = 500;
  // q_.data is still null here, which is reported as 32137, apart from 32138 for a descriptor that
  // has no data.
  EXPECT_EQ(man::rzt_cmd_dat_block_download(job()), 1);
  EXPECT_EQ(error_.error, 32137);
  // Option bit 0 lets index 0 through.
  const Bytes cam = pattern(20);
  moviq::put_u16le(desc_ + man::ncDBD_OPTIONS, 1);
  EXPECT_EQ(descriptor(500, cam.data(), 20, 0), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{432}));
}

TEST_F(DataBlockTransfer, ReservedParIdWithPermissionGoesOut) {
  // A ParID without a descriptor takes the longest value from its source.
  static uint8_t value[8] = {5};
  uint8_t entry[8] = {};
  moviq::put_u16le(entry, kReserved);
  moviq::put_u32le(entry + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
  // This flag lifts the refusal with 32191 that the Reserved case above expects for the same
  // ParID.
  q_.library = 1;
  EXPECT_EQ(descriptor(750, entry, sizeof entry), 0);
}

// ---- drive answers while a transfer runs ----

TEST_F(DataBlockTransfer, OpenBlockWriteIsAbortedAndTheOpeningRepeatedOnce) {
  const Bytes cam = pattern(300);
  // Error 9 on the opening stands for a block write still open. The transfer has to send the abort
  // 1072, open again with 432 and carry on; 300 bytes plus the head make two frames, hence 1071 at
  // the end.
  g_answers[0] = {432, 9, 0};
  ASSERT_EQ(descriptor(500, cam.data(), 300), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{432, 1072, 432, 1071}));
  g_sent.clear();
  // Index 0 is the first opening, 1 the abort and 2 the repeated opening. Refusing both openings
  // shows that there is no second retry and that the drive's error reaches the caller.
  g_answers = {{0, {432, 9, 0}}, {2, {432, 9, 0}}};
  // The transfer before has set the flag, so it is cleared by hand; otherwise the last check could
  // not tell whether the failed one set it.
  desc_[man::ncDBD_DONE] = 0;
  EXPECT_EQ(descriptor(500, cam.data(), 300), 1);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{432, 1072, 432}));
  EXPECT_EQ(error_, (NcErrRecord{432, 9, 0}));
  EXPECT_EQ(desc_[man::ncDBD_DONE], 0);
}

TEST_F(DataBlockTransfer, WarningsDoNotStopTheTransferErrorsDo) {
  const Bytes cam = pattern(600);
  // Bit 15 of the error number marks a warning. The request itself still returns 1, so the return
  // value alone must not end the transfer.
  g_answers[1] = {1070, 0x8000 | 12, 0};
  ASSERT_EQ(descriptor(500, cam.data(), 600), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{432, 1070, 1071}));
  g_sent.clear();
  // The same number without bit 15, on the same middle frame, ends the transfer: 1071 is not sent,
  // and no abort follows either.
  g_answers = {{1, {1070, 12, 4}}};
  EXPECT_EQ(descriptor(500, cam.data(), 600), 1);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{432, 1070}));
  EXPECT_EQ(error_, (NcErrRecord{1070, 12, 4}));
}

// ---- the section's checks and uploads into memory ----

struct SectionCase {
  const char* name;
  // Selects the entry point: 1 is run as a download, 6 and 7 as uploads. The buffer cases use 7,
  // the kind that reads into memory.
  uint8_t kind;
  std::function<void(uint8_t* s)> setup;
  uint16_t error;
};

class SectionChecks : public DataBlockTransfer, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(SectionChecks, RefuseBeforeAnythingIsSent) {
  const SectionCase& c = GetParam();
  static uint8_t buffer[64];
  // 10256 is a block that passes without an index, so each case starts from a structure with
  // nothing to refuse. The kind is set after read_into(), which would otherwise overwrite it with
  // 7.
  section(10256);
  read_into(buffer, sizeof buffer);
  q_.kind = c.kind;
  c.setup(structure_);
  const uint16_t r = c.kind == 1 ? man::rzt_cmd_dat_block_download(job())
                                 : man::rzt_cmd_dat_block_upload(job());
  EXPECT_EQ(r, 1);
  EXPECT_EQ(error_.error, c.error);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(structure_[man::ncDBS_DONE], 0);
}

void set16(uint8_t* s, uint32_t at, uint16_t v) { moviq::put_u16le(s + at, v); }

INSTANTIATE_TEST_SUITE_P(
    Table, SectionChecks,
    ::testing::Values(
        SectionCase{"DownloadNoName", 1, [](uint8_t* s) { s[man::ncDBS_NAME] = 0; }, 32322},
        SectionCase{"UploadNoName", 6, [](uint8_t* s) { s[man::ncDBS_NAME] = 0; }, 32322},
        SectionCase{"SourceKind", 1, [](uint8_t* s) { set16(s, man::ncDBS_KIND, 2); }, 32410},
        SectionCase{"NoBlockParId", 6, [](uint8_t* s) { set16(s, man::ncDBS_PAR_ID, kU32); },
                    32323},
        SectionCase{"UnknownParId", 7, [](uint8_t* s) { set16(s, man::ncDBS_PAR_ID, 4444); },
                    32323},
        SectionCase{"Index1Type", 1, [](uint8_t* s) { set16(s, man::ncDBS_INDEX1_PAR, kU32); },
                    32324},
        SectionCase{"Index2Type", 7, [](uint8_t* s) { set16(s, man::ncDBS_INDEX2_PAR, kU32); },
                    32325},
        SectionCase{"CamWithoutIndex", 1, [](uint8_t* s) { set16(s, man::ncDBS_PAR_ID, 500); },
                    32324},
        SectionCase{"CamWithIndex2",
                    1,
                    [](uint8_t* s) {
                      // Block 500 requires a first index and takes no second one. The second index
                      // here has the same ParID as the accepted first, so it is refused with 32325
                      // for being present, not for its type.
                      set16(s, man::ncDBS_PAR_ID, 500);
                      set16(s, man::ncDBS_INDEX1_PAR, 501);
                      set16(s, man::ncDBS_INDEX2_PAR, 501);
                    },
                    32325},
        SectionCase{"NoBuffer", 7, [](uint8_t* s) { moviq::put_u32le(s + man::ncDBS_BUF, 0); },
                    32326},
        SectionCase{"NoBufferLength", 7,
                    [](uint8_t* s) { moviq::put_u32le(s + man::ncDBS_BUF_LENGTH, 0); }, 32327}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DataBlockTransfer, UploadIntoMemoryReadsTheSegments) {
  uint8_t buffer[600] = {};
  section(500, 501, 4);
  read_into(buffer, sizeof buffer);
  // 300 bytes come as one full segment of 252 through 1060 and a last one of 48 through 1061.
  // Before that, the index is written to 501 and the read of 500 returns the length.
  g_block_length = 300;
  ASSERT_EQ(man::rzt_cmd_dat_block_upload(job()), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{501, 500, 1060, 1061}));
  EXPECT_EQ(g_sent[0].data, (Bytes{4, 0}));
  EXPECT_EQ(buffer[0], 3);      // the first segment's answer bytes
  EXPECT_EQ(buffer[252], 4);    // the last one's
  EXPECT_EQ(buffer[300], 0);    // nothing behind the block
  EXPECT_EQ(moviq::get_u32le(structure_ + man::ncDBS_LENGTH), 300u);
  EXPECT_EQ(structure_[man::ncDBS_DONE], 1);
}

TEST_F(DataBlockTransfer, UploadIntoAShortBufferFailsWith32328) {
  uint8_t buffer[100] = {};
  section(1000);
  read_into(buffer, sizeof buffer);
  // One byte more than the buffer holds. The length is known only after the drive has opened the
  // block, so the transfer must close it with the abort 1062 before it fails; the third error
  // value reports the length needed.
  g_block_length = 101;
  EXPECT_EQ(man::rzt_cmd_dat_block_upload(job()), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32328, 101}));
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1000, 1062}));
  EXPECT_EQ(structure_[man::ncDBS_DONE], 0);
}

TEST_F(DataBlockTransfer, OpenBlockReadIsAbortedAndTheReadRepeatedOnce) {
  uint8_t buffer[16] = {};
  section(1000);
  read_into(buffer, sizeof buffer);
  g_block_length = 10;
  // Error 8 is the read counterpart of error 9 on a write, and 1062 the abort that goes with it.
  // The ten bytes fit into one segment, which is fetched as the last one through 1061 without a
  // 1060 before it.
  g_answers[0] = {1000, 8, 0};
  ASSERT_EQ(man::rzt_cmd_dat_block_upload(job()), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1000, 1062, 1000, 1061}));
  g_sent.clear();
  g_answers = {{0, {1000, 8, 0}}, {2, {1000, 8, 0}}};
  EXPECT_EQ(man::rzt_cmd_dat_block_upload(job()), 1);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1000, 1062, 1000}));
  EXPECT_EQ(error_.error, 8);
}

}  // namespace
