// Parameter values: binary to text and back for every data type, groups,
// function-block instances, ParIDs without descriptor, lengths and copies,
// and the packed date.
#include "nc_parval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "nc_list_fixture.h"
#include "par_desc_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::ParDesc;

// Entry indices of the table below, for the groups.
constexpr uint16_t kIdxI32 = 4;
constexpr uint16_t kIdxF32 = 8;
constexpr uint16_t kIdxDate = 9;

// Each row is ParID, data type and a third number that depends on the type: a byte count for types
// 10 and 11, the group number for type 12, otherwise 0. Groups name their members by row position,
// so inserting a row near the top means moving the kIdx constants too.
const std::vector<ParDesc> kDescs = {
    {100, 0, 0},   // 0 command
    {101, 1, 0},   // 1 byte
    {102, 2, 0},   // 2 signed byte
    {103, 3, 0},   // 3 i16
    {104, 4, 0},   // 4 i32
    {105, 5, 0},   // 5 u8
    {106, 6, 0},   // 6 u16
    {107, 7, 0},   // 7 u32
    {108, 8, 0},   // 8 f32
    {109, 9, 0},   // 9 date and time
    {110, 10, 4},  // 10 four fixed bytes
    {111, 11, 6},  // 11 six-byte segment
    {112, 10, 12},  // 12 twelve fixed bytes
    {113, 12, 0},  // 13 group 0: i32, f32
    {114, 13, 0},  // 14 data-block length
    {115, 14, 0},  // 15 data-block length
    {116, 15, 0},  // 16 not convertible
    {117, 17, 0},  // 17 eight bytes
    {118, 12, 1},  // 18 group 1: i32, date
    {3080, 6, 0},  // 19 a drive function-block parameter, instance 0
};

class ParValues : public ::testing::Test {
 protected:
  ParValues() {
    // A group has four member slots holding row indices, with 0 in the unused ones. Row 13 selects
    // the first group (i32, f32), row 18 the second (i32, date).
    table_ = fixtures::par_desc_table(kDescs, {{kIdxI32, kIdxF32, 0, 0}, {kIdxI32, kIdxDate, 0, 0}});
    fixtures::set_par_desc(list(), table_);
  }
  NcList* list() { return fx_.list(); }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  Bytes table_;
};

Bytes f32_bytes(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

struct ValueCase {
  const char* name;
  uint16_t par_id;
  // Its size is also the expected length in the three length checks, so it must hold exactly the
  // bytes of the type, without padding.
  Bytes value;
  const char* text;
};

// Multi-byte values are little-endian: 18 FC is 0xFC18, as a signed 16-bit number 64536 - 65536 =
// -1000. 0.1f is really about 0.10000000149, so eight significant digits print 0.1 where nine
// would show 0.100000001. 0x8409 and 3081 have no row in kDescs and must be converted through the
// two-byte row of 3080.
const ValueCase kValues[] = {
    {"command", 100, {}, ""},
    {"byte", 101, {0xFE}, "254"},
    {"signed_byte", 102, {0xFE}, "-2"},
    {"i16", 103, {0x18, 0xFC}, "-1000"},
    {"i32", 104, {0x60, 0x79, 0xFE, 0xFF}, "-100000"},
    {"u8", 105, {200}, "200"},
    {"u16", 106, {0x34, 0x12}, "4660"},
    {"u32", 107, {0x00, 0x28, 0x6B, 0xEE}, "4000000000"},
    {"f32", 108, f32_bytes(1.5f), "1.5"},
    {"f32_eight_digits", 108, f32_bytes(0.1f), "0.1"},
    {"fixed_bytes", 110, {'a', 'b', 'c', 'd'}, "abcd"},
    {"segment", 111, {'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},
    {"group_i32_f32", 113, {5, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F}, "5 1.5"},
    {"block_length", 114, {0x70, 0x11, 0x01, 0x00}, "70000"},
    {"block_length_14", 115, {0x10, 0, 0, 0}, "16"},
    {"fb_instance_9", 0x8409, {7, 0}, "7"},
    {"fb_instance_1_of_parameter", 3081, {8, 0}, "8"},
};

class ValueToText : public ParValues, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueToText, AndBackGivesTheSameBytes) {
  const ValueCase& c = GetParam();
  Bytes data = c.value;
  // The converter is given no data length, so each value is padded to eight bytes; this also gives
  // the empty command value a real buffer.
  data.resize(8, 0);
  char text[32];
  uint16_t used = 0xAAAA;
  ASSERT_EQ(man::convert_rd_dat_to_text(list(), c.par_id, data.data(), text, sizeof text, &used),
            0);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(used, c.value.size());

  Bytes back(8, 0xEE);
  uint16_t length = 0xAAAA;
  // 64 is the size of the text field, not the length of the string; the shorter text ends at its
  // terminator.
  ASSERT_EQ(man::convert_text_to_wr_dat(list(), c.par_id, c.text, 64, back.data(), back.size(),
                                        &length),
            0);
  ASSERT_EQ(length, c.value.size());
  EXPECT_EQ(Bytes(back.begin(), back.begin() + length), c.value);
  EXPECT_EQ(man::len_par_dat(list(), c.par_id), c.value.size());
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ValueToText, ::testing::ValuesIn(kValues),
                         [](const auto& p) { return std::string(p.param.name); });

struct ParseCase {
  uint16_t par_id;
  const char* text;
  Bytes value;
};

// 70000 is 0x11170 and keeps its low 16 bits, 0x1170, stored as 70 11; -0x10 is -16, or
// 0xFFFFFFF0. Excess high bits are dropped without an error, unlike a text without a number, which
// is refused.
TEST_F(ParValues, TextsParseHexadecimalSignsAndTruncateToTheType) {
  const ParseCase cases[] = {
      {106, "0x10", {16, 0}},
      {106, "0X1f", {31, 0}},
      {106, "70000", {0x70, 0x11}},  // truncated to 16 bits
      {103, "+12", {12, 0}},
      {104, "-0x10", {0xF0, 0xFF, 0xFF, 0xFF}},
      {101, "0x1FF", {0xFF}},
      // A group skips exactly one separator character between its members.
      {113, "5,1.5", {5, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F}},
  };
  for (const ParseCase& c : cases) {
    Bytes out(8, 0);
    uint16_t length = 0;
    ASSERT_EQ(man::convert_text_to_wr_dat(list(), c.par_id, c.text, 64, out.data(), out.size(),
                                          &length),
              0)
        << c.text;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.value) << c.text;
  }
}

// A text field filled to its end has no terminator: the text ends with the
// field, nothing behind it is read.
TEST_F(ParValues, ATextEndsWithItsField) {
  const char field[] = {'1', '2', '3', '4', '5'};
  Bytes out(8, 0);
  uint16_t length = 0;
  ASSERT_EQ(man::convert_text_to_wr_dat(list(), 106, field, 3, out.data(), out.size(), &length), 0);
  // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + length), (Bytes{123, 0}));
  // A text longer than any value's text is refused, not cut.
  const std::string long_text(100, '1');
  EXPECT_EQ(man::convert_text_to_wr_dat(list(), 106, long_text.c_str(), 100, out.data(), out.size(),
                                        &length),
            man::ncERR_TEXT_TO_BIN);
}

struct RefusalCase {
  uint16_t par_id;
  const char* text;
  uint16_t to_text;    // error of binary to text
  uint16_t from_text;  // error of text to binary
};

// Each row is tried in both directions with its own expected result: ParID 106 with an empty text
// prints its zero bytes without error but cannot be parsed. An unknown ParID has an error of its
// own, distinct from that of a known type that cannot be converted.
TEST_F(ParValues, UnconvertibleTypesAndUnknownParIdsAreRefused) {
  const RefusalCase cases[] = {
      {109, "2024/03/05,13:07:09.42", 0, man::ncERR_TEXT_TO_BIN},  // date: text only one way
      {112, "0123456789ab", man::ncERR_BIN_TO_TEXT, man::ncERR_TEXT_TO_BIN},  // above 6 bytes
      {116, "1", man::ncERR_BIN_TO_TEXT, man::ncERR_TEXT_TO_BIN},
      {117, "1", man::ncERR_BIN_TO_TEXT, man::ncERR_TEXT_TO_BIN},
      {118, "1 2", man::ncERR_BIN_TO_TEXT, man::ncERR_TEXT_TO_BIN},  // group with a date
      {999, "1", man::ncERR_TEXT_PAR_ID, man::ncERR_TEXT_PAR_ID},
      {106, "", 0, man::ncERR_TEXT_TO_BIN},      // no number
      {106, "abc", 0, man::ncERR_TEXT_TO_BIN},
      {113, "5", 0, man::ncERR_TEXT_TO_BIN},     // group member missing
  };
  for (const RefusalCase& c : cases) {
    const Bytes data(8, 0);
    char text[32];
    uint16_t used = 0;
    EXPECT_EQ(man::convert_rd_dat_to_text(list(), c.par_id, data.data(), text, sizeof text, &used),
              c.to_text)
        << c.par_id;
    Bytes out(8, 0);
    EXPECT_EQ(man::convert_text_to_wr_dat(list(), c.par_id, c.text, 64, out.data(), out.size(), &used),
              c.from_text)
        << c.par_id << " " << c.text;
  }
}

TEST_F(ParValues, ATextIsCutToItsBuffer) {
  const Bytes data = {0x00, 0x28, 0x6B, 0xEE};
  char text[4] = {'x', 'x', 'x', 'x'};
  uint16_t used = 0;
  // The full text is 4000000000; three characters and the terminator fit. The return value stays
  // 0, so a caller cannot learn of the cut from it.
  ASSERT_EQ(man::convert_rd_dat_to_text(list(), 107, data.data(), text, sizeof text, &used), 0);
  EXPECT_STREQ(text, "400");
}

TEST_F(ParValues, LengthsCopiesAndInfo) {
  EXPECT_EQ(man::len_par_dat(list(), 109), 5);
  EXPECT_EQ(man::len_par_dat(list(), 112), 12);
  EXPECT_EQ(man::len_par_dat(list(), 116), 0);
  EXPECT_EQ(man::len_par_dat(list(), 118), 9);  // i32 and date
  EXPECT_EQ(man::len_par_dat(list(), 999), 0xFFFF);

  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Copy {
    uint16_t par_id;
    uint16_t length;  // result
    size_t copied;
  };
  // 112 reports its 12 bytes but copies none, 999 falls back to six bytes, and 116 leaves the
  // length at its preset. The source bytes are nonzero and the target starts at zero, so a byte
  // copied too far shows up.
  for (const Copy& c : {Copy{106, 2, 2}, Copy{113, 8, 8}, Copy{112, 12, 0}, Copy{999, 6, 6},
                        Copy{116, 0x5555, 0}}) {
    Bytes out(8, 0);
    uint16_t length = 0x5555;
    man::copy_service_par_dat(list(), c.par_id, source.data(), out.data(), &length);
    EXPECT_EQ(length, c.length) << c.par_id;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], i < c.copied ? source[i] : 0) << c.par_id << " byte " << i;
    }
  }

  uint8_t answer[4] = {0x55, 0x55, 0x55, 0x55};
  // The answer is two words, type and length. The three calls share one buffer and their order
  // matters: type 15 writes just the first word, so the second still holds the 8 of ParID 113.
  man::info_par_dat(list(), 113, answer);
  EXPECT_EQ(moviq::get_u16le(answer), 12);
  EXPECT_EQ(moviq::get_u16le(answer + 2), 8);
  man::info_par_dat(list(), 116, answer);
  EXPECT_EQ(moviq::get_u16le(answer), 15);
  EXPECT_EQ(moviq::get_u16le(answer + 2), 8);  // left as it was
  man::info_par_dat(list(), 999, answer);
  EXPECT_EQ(moviq::get_u16le(answer), 0xFFFF);
  EXPECT_EQ(moviq::get_u16le(answer + 2), 0xFFFF);

  EXPECT_TRUE(man::parid_ok_for_NoNetTrace(list(), 108));
  EXPECT_TRUE(man::parid_ok_for_NoNetTrace(list(), 117));
  EXPECT_FALSE(man::parid_ok_for_NoNetTrace(list(), 109));
  EXPECT_FALSE(man::parid_ok_for_NoNetTrace(list(), 999));
}

TEST_F(ParValues, AGroupOutsideTheDescriptorSectionHasNoMembers) {
  // A group takes eight bytes, four 16-bit indices, so the section now ends after group 0. ParID
  // 118 then has length 0 instead of 9 and cannot be converted, while 113 is unaffected.
  list()->par_desc_length = static_cast<uint32_t>(table_.size() - 8);  // group 1 cut off
  EXPECT_EQ(man::len_par_dat(list(), 113), 8);
  EXPECT_EQ(man::len_par_dat(list(), 118), 0);
  const Bytes data(9, 0);
  char text[32];
  uint16_t used = 0;
  EXPECT_EQ(man::convert_rd_dat_to_text(list(), 118, data.data(), text, sizeof text, &used),
            man::ncERR_BIN_TO_TEXT);
}

TEST(PackedDate, RoundTripsForTheYears1990To2089) {
  // The stored year has seven bits, at most 127. A plain offset from 1900 would reach 189 in 2089,
  // so the loop checks that each year of the hundred still decodes to itself.
  for (uint16_t year = 1990; year <= 2089; ++year) {
    const man::NcDateTime in{year, 12, 31, 23, 59, 58, 99};
    uint8_t packed[5];
    man::nc_pack_date_time_t5(&in, packed);
    man::NcDateTime out{};
    man::unpack_date_time_t5(packed, &out);
    EXPECT_EQ(out.year, year);
    // Compares the six one-byte fields from the month to the hundredths in one go, which relies on
    // them lying next to each other in NcDateTime.
    EXPECT_EQ(std::memcmp(&in.month, &out.month, 6), 0) << year;
  }
  const man::NcDateTime d{2024, 3, 5, 13, 7, 9, 42};
  uint8_t packed[5];
  man::nc_pack_date_time_t5(&d, packed);
  EXPECT_EQ(packed[0] >> 1, 124);  // 2024 is stored as 124
  // Month 3 is 0011 in four bits: its top bit is bit 0 of the first byte, the other three are the
  // top bits of the second.
  EXPECT_EQ((packed[0] & 1) << 3 | packed[1] >> 5, 3);  // the month behind it
  EXPECT_EQ(packed[4] & 0x7F, 42);
}

TEST_F(ParValues, APackedDateReadsAsText) {
  const man::NcDateTime d{2024, 3, 5, 13, 7, 9, 42};
  uint8_t packed[8] = {};
  man::nc_pack_date_time_t5(&d, packed);
  char text[32];
  uint16_t used = 0;
  ASSERT_EQ(man::convert_rd_dat_to_text(list(), 109, packed, text, sizeof text, &used), 0);
  EXPECT_STREQ(text, "2024/03/05,13:07:09.42");
  EXPECT_EQ(used, 5);
  char stamp[24];
  man::nc_file_date_time_string(stamp, sizeof stamp, &d);
  EXPECT_STREQ(stamp, "_20240305_13070942");
}

}  // namespace
