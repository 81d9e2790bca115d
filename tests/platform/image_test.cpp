// Module images: the byte layout the builder writes, what the reader
// refuses, and the ZK form of module names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oz/image.h"

namespace {

using oz::image::get_u32be;
using oz::image::put_u32be;

// An NC data module of `data_length` bytes laid out as the manager writes
// them: an empty section 1 and the data in section 2.
std::vector<uint8_t> data_module(uint32_t data_length) {
  // The first entry of the NC information is the value that the parsed view later returns as the
  // kind, here 5.
  oz::image::ModuleSpec plan;
  plan.name = "ncTable1";
  plan.type = 'F';
  plan.nc_info[0] = 5;
  std::vector<uint8_t> data(data_length);
  // The bytes step by 7 modulo 256, so neighbours differ and shifted or dropped data shows up in a
  // comparison.
  for (uint32_t i = 0; i < data_length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  plan.sections = {{}, data};
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(oz::image::build(plan, &image, &error)) << error;
  return image;
}

// Writes the checksum words as documented, independently of the library:
// per group of 127 words, minus the sum of the group.
void reseal(std::vector<uint8_t>& image, uint32_t data_end) {
  // The data end is passed in and not read from the image, because the corruption cases may have
  // damaged the header field that holds it. The buffer must have room behind the data end for one
  // word per started group.
  const uint32_t words = data_end / 4;
  for (uint32_t first = 0, g = 0; first < words; first += 127, ++g) {
    uint32_t sum = 0;
    for (uint32_t w = first; w < words && w < first + 127; ++w) sum += get_u32be(&image[4 * w]);
    // Unsigned subtraction wraps modulo 2^32, so adding the stored word to the words of its group
    // gives zero.
    put_u32be(&image[data_end + 4 * g], 0u - sum);
  }
}

// Checks raw bytes at fixed offsets first and the parsed view second, so an error shared by
// builder and reader would not go unnoticed.
TEST(Image, DataModuleLayoutAndChecksumWords) {
  const std::vector<uint8_t> image = data_module(1048);
  ASSERT_EQ(image.size(), 1148u);  // data end 1136: 284 words, 3 groups, 12 checksum bytes
  EXPECT_EQ(image[0], 0x2B);
  EXPECT_EQ(image[1], 0x97);
  EXPECT_EQ(image[2], 'F');
  EXPECT_EQ(image[3], 2);
  EXPECT_EQ(image[13], 3);
  EXPECT_EQ(get_u32be(&image[14]), 1148u);
  EXPECT_EQ(image[26], 0x40);
  // The table holds the three section starts and then the data end. The empty section 1 and
  // section 2 both start at 88, and 88 + 1048 = 1136.
  const uint32_t table[] = {48, 88, 88, 1136};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(get_u32be(&image[32 + 4 * i]), table[i]) << i;
  EXPECT_EQ(image[48 + 28], 5);  // NC module kind
  EXPECT_EQ(image[88], 1);       // first data byte
  // The last data byte: 1047 * 7 + 1 = 7330, which is 162 modulo 256.
  EXPECT_EQ(image[88 + 1047], static_cast<uint8_t>(1047 * 7 + 1));

  // Each group of words and its checksum word add up to zero.
  const uint32_t groups[][2] = {{0, 127}, {127, 254}, {254, 284}};
  for (uint32_t g = 0; g < 3; ++g) {
    // Starts from the stored checksum word and adds the group's words. The last group is short,
    // with words 254 to 283 only.
    uint32_t sum = get_u32be(&image[1136 + 4 * g]);
    for (uint32_t w = groups[g][0]; w < groups[g][1]; ++w) sum += get_u32be(&image[4 * w]);
    EXPECT_EQ(sum, 0u) << "group " << g;
  }

  oz::image::ModuleView view;
  std::string error;
  ASSERT_TRUE(oz::image::parse(image.data(), 1148, &view, &error)) << error;
  EXPECT_EQ(view.name, "ncTable1");
  EXPECT_EQ(view.data_end, 1136u);
  EXPECT_EQ(view.total_length, 1148u);
  EXPECT_EQ(view.section_start, (std::vector<uint32_t>{48, 88, 88}));
  // Each length is the distance to the next table entry: 88 - 48 = 40, 88 - 88 = 0 and 1136 - 88 =
  // 1048.
  EXPECT_EQ(view.section_length, (std::vector<uint32_t>{40, 0, 1048}));
  EXPECT_EQ(view.kind(), 5);
}

TEST(Image, ChecksumBytesPerStartedGroup) {
  // The pairs sit on both sides of the group limits. 508 bytes are 127 words and fit one group;
  // 512 bytes are 128 words, start a second group and need 8 bytes.
  const uint32_t cases[][2] = {{4, 4}, {508, 4}, {512, 8}, {1016, 8}, {1020, 12}, {1136, 12}};
  for (const auto& c : cases) EXPECT_EQ(oz::image::checksum_bytes(c[0]), c[1]) << c[0];
}

// Gives the fields distinct values, so two fields swapped on the way through builder and reader
// would be noticed. The section sizes of 3 and 6 bytes force padding at the end.
TEST(Image, BuildThenParseKeepsEveryField) {
  oz::image::ModuleSpec plan;
  plan.name = "Axis_07";
  plan.type = 'X';
  plan.version = 3;
  plan.revision = 9;
  plan.attribute = 0x1234;
  plan.date = {1, 2, 3, 4, 5};
  plan.nc_info = {20, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
  plan.sections = {{0xA1, 0xA2, 0xA3}, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}};
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(oz::image::build(plan, &image, &error)) << error;

  oz::image::ModuleView view;
  ASSERT_TRUE(oz::image::parse(image.data(), static_cast<uint32_t>(image.size()), &view, &error))
      << error;
  EXPECT_EQ(view.name, "Axis_07");
  EXPECT_EQ(view.type, 'X');
  EXPECT_EQ(view.version, 3);
  EXPECT_EQ(view.revision, 9);
  EXPECT_EQ(view.nc_info, plan.nc_info);
  EXPECT_EQ(view.kind(), 20);
  // 88 + 3 + 6 = 97, padded to a data end of 100; the last section runs to it.
  EXPECT_EQ(view.data_end, 100u);
  EXPECT_EQ(view.total_length, 104u);
  EXPECT_EQ(view.section_start, (std::vector<uint32_t>{48, 88, 91}));
  // The last length is 100 - 91 = 9 although 6 bytes were given. The image does not record the
  // padding separately, so a reader gets it as part of the last section.
  EXPECT_EQ(view.section_length, (std::vector<uint32_t>{40, 3, 9}));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 88, image.begin() + 97),
            (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
  // The combined value is zero only if all three padding bytes are zero.
  EXPECT_EQ(image[97] | image[98] | image[99], 0);
  // Header information: attribute high and low byte around the date, twice.
  const uint8_t* info = &image[48];
  EXPECT_EQ(std::vector<uint8_t>(info, info + 12),
            (std::vector<uint8_t>{0x12, 1, 2, 3, 4, 5, 0x34, 1, 2, 3, 4, 5}));
}

TEST(Image, BuildRefusesBadNames) {
  // An empty name, one of eleven characters where ten is the limit, and one with a character
  // outside the allowed set. Each must also produce an error text.
  for (const char* name : {"", "abcdefghijk", "a.b"}) {
    oz::image::ModuleSpec plan;
    plan.name = name;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(oz::image::build(plan, &image, &error)) << name;
    EXPECT_FALSE(error.empty());
  }
}

// The corruptions are applied to a data module with 100 data bytes: data end
// 188, one checksum group, total length 192.
constexpr uint32_t kSmallDataEnd = 188;
constexpr uint32_t kSmallTotal = 192;

// One damaged image: a change to the bytes, a change to the length handed over, or both. Resealing
// makes the checksums match again, so that the reader has to notice the field itself.
struct Corruption {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
  bool reseal;            // rewrite the checksum words so only the change itself is wrong
  int32_t length_change;  // added to the length given to parse
};

// The offsets follow the layout: name in bytes 4 to 11, section count at 13, total length at 14,
// table from 32 with the data end at 44. "ncTable1" fills eight of the ten name places, so 0x10 in
// byte 11 sets the tenth while the ninth stays empty. The two last entries skip resealing because
// the checksum itself has to catch them.
const Corruption kCorruptions[] = {
    {"first magic byte", [](auto& im) { im[0] = 0x2C; }, true, 0},
    {"second magic byte", [](auto& im) { im[1] = 0x00; }, true, 0},
    {"empty name", [](auto& im) { std::fill(im.begin() + 4, im.begin() + 12, 0); }, true, 0},
    {"name bits in the low nibble", [](auto& im) { im[11] |= 0x01; }, true, 0},
    {"character behind the padding", [](auto& im) { im[11] = 0x10; }, true, 0},
    {"no sections", [](auto& im) { im[13] = 0; }, true, 0},
    {"section table beyond the image", [](auto& im) { im[13] = 255; }, true, 0},
    {"total length beyond the buffer", [](auto& im) { put_u32be(&im[14], kSmallTotal + 4); },
     true, 0},
    {"total length short of the checksum words",
     [](auto& im) { put_u32be(&im[14], kSmallTotal - 4); }, true, 0},
    {"buffer shorter than the total length", [](auto&) {}, false, -1},
    {"buffer shorter than the header", [](auto&) {}, false, 20 - int32_t{kSmallTotal}},
    {"empty buffer", [](auto&) {}, false, -int32_t{kSmallTotal}},
    {"section 0 inside the table", [](auto& im) { put_u32be(&im[32], 44); }, true, 0},
    {"section starts falling", [](auto& im) { put_u32be(&im[36], 96); put_u32be(&im[40], 92); },
     true, 0},
    {"section start beyond the data end",
     [](auto& im) { put_u32be(&im[40], kSmallDataEnd + 4); }, true, 0},
    {"data end not word aligned", [](auto& im) { put_u32be(&im[44], kSmallDataEnd - 2); }, false,
     0},
    {"data end beyond the total length", [](auto& im) { put_u32be(&im[44], kSmallTotal); }, false,
     0},
    {"data byte changed", [](auto& im) { im[150] ^= 0x40; }, false, 0},
    {"checksum word changed", [](auto& im) { im[kSmallTotal - 1] ^= 0x01; }, false, 0},
};

TEST(Image, CorruptImagesAreRefused) {
  const std::vector<uint8_t> good = data_module(100);
  ASSERT_EQ(good.size(), kSmallTotal);
  {
    // Resealing an intact image must change nothing. Without this check a wrong helper could make
    // the resealed cases fail on the checksum instead of on the damaged field.
    std::vector<uint8_t> copy = good;
    reseal(copy, kSmallDataEnd);
    ASSERT_EQ(copy, good);  // the test's checksum agrees with the builder's
  }
  for (const Corruption& c : kCorruptions) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    c.change(image);
    if (c.reseal) reseal(image, kSmallDataEnd);
    // The sum is formed in signed numbers because the change can be negative: -1 gives 191 and
    // -192 gives 0.
    const uint32_t length = static_cast<uint32_t>(int32_t{kSmallTotal} + c.length_change);
    // Only `length` bytes are handed over, so a read beyond them is caught
    // by the sanitizers.
    std::vector<uint8_t> exact(image.begin(), image.begin() + length);
    oz::image::ModuleView view;
    std::string error;
    // For length 0 a null pointer is passed explicitly, since what an empty vector returns as its
    // data pointer is unspecified.
    EXPECT_FALSE(oz::image::parse(exact.empty() ? nullptr : exact.data(), length, &view, &error));
    EXPECT_FALSE(error.empty());
  }
  oz::image::ModuleView view;
  // A null buffer is refused even with a plausible length, and the error pointer may be null as
  // well.
  EXPECT_FALSE(oz::image::parse(nullptr, kSmallTotal, &view, nullptr));
}

TEST(Image, ChecksumWordsAreWrittenAndChecked) {
  std::vector<uint8_t> image = data_module(200);
  const uint32_t length = static_cast<uint32_t>(image.size());
  EXPECT_TRUE(oz::image::checksums_ok(image.data(), length));
  // Offset 100 is the thirteenth data byte, as the data starts at 88. Writing the checksums
  // afterwards accepts the changed byte as the new content.
  image[100] ^= 0xFF;
  EXPECT_FALSE(oz::image::checksums_ok(image.data(), length));
  EXPECT_TRUE(oz::image::write_checksums(image.data(), length));
  EXPECT_TRUE(oz::image::checksums_ok(image.data(), length));
  // Without a readable header nothing is written.
  image[0] = 0;
  EXPECT_FALSE(oz::image::write_checksums(image.data(), length));
  EXPECT_FALSE(oz::image::write_checksums(image.data(), 16));
}

struct ZkCase {
  const char* name;
  bool valid;
};

// Marks the limits of a valid name: one to ten characters out of letters, digits and underscore,
// where a digit may come first. The last entry is a single non-ASCII letter in UTF-8, two bytes
// that are both outside the set.
const ZkCase kZkNames[] = {
    {"a", true},           {"Z", true},           {"_", true},
    {"0", true},           {"9x", true},          {"abcdefghij", true},
    {"AbC_123xyZ", true},  {"", false},           {"abcdefghijk", false},
    {"a-b", false},        {"a b", false},        {"a.", false},
    {"\xC3\xA4", false},
};

TEST(ZkName, ValidNamesRoundTripAndOthersAreRefused) {
  for (const ZkCase& c : kZkNames) {
    SCOPED_TRACE(c.name);
    // Prefilled with a pattern whose low nibble is not zero, so the check of the last byte proves
    // that to_zk cleared those bits and did not just leave them alone.
    uint8_t zk[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(oz::image::valid_name(c.name), c.valid);
    EXPECT_EQ(oz::image::to_zk(c.name, zk), c.valid);
    if (c.valid) {
      EXPECT_EQ(zk[7] & 0x0F, 0);
      EXPECT_EQ(oz::image::from_zk(zk), c.name);
    }
  }
}

// Characters are packed as six-bit codes from the top bit down. "a" is code 1, so 000001 fills the
// upper bits of the first byte and gives 0x04; "ab" is 000001 000010, which gives 0x04 0x20. Ten
// codes take 60 of the 64 bits and leave the low nibble zero.
TEST(ZkName, SixBitCodesFromTheTopBit) {
  struct Known {
    const char* name;
    uint8_t zk[8];
  };
  const Known known[] = {
      {"a", {0x04, 0, 0, 0, 0, 0, 0, 0}},
      {"_", {0xFC, 0, 0, 0, 0, 0, 0, 0}},
      {"0", {0xD4, 0, 0, 0, 0, 0, 0, 0}},
      {"A", {0x6C, 0, 0, 0, 0, 0, 0, 0}},
      {"ab", {0x04, 0x20, 0, 0, 0, 0, 0, 0}},
      // the tenth character sits in bits 9..4
      {"aaaaaaaaa_", {0x04, 0x10, 0x41, 0x04, 0x10, 0x41, 0x07, 0xF0}},
  };
  for (const Known& k : known) {
    uint8_t zk[8] = {};
    ASSERT_TRUE(oz::image::to_zk(k.name, zk)) << k.name;
    EXPECT_EQ(std::vector<uint8_t>(zk, zk + 8), std::vector<uint8_t>(k.zk, k.zk + 8)) << k.name;
  }
  // Upper and lower case have separate codes, so names differing only in case are different names,
  // and the way back keeps the case.
  uint8_t lower[8] = {};
  uint8_t upper[8] = {};
  ASSERT_TRUE(oz::image::to_zk("axis", lower));
  ASSERT_TRUE(oz::image::to_zk("AXIS", upper));
  EXPECT_NE(std::vector<uint8_t>(lower, lower + 8), std::vector<uint8_t>(upper, upper + 8));
  EXPECT_EQ(oz::image::from_zk(upper), "AXIS");
}

// An empty result is a clear failure mark because the empty string is not a valid name. In the
// last form the first code is 0 and the second is 1, so a character follows padding.
TEST(ZkName, MalformedFormsGiveNoName) {
  const uint8_t forms[][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},           // no character
      {0x04, 0, 0, 0, 0, 0, 0, 0x01},     // low nibble set
      {0x00, 0x10, 0, 0, 0, 0, 0, 0},     // a character behind padding
  };
  for (const auto& f : forms) EXPECT_EQ(oz::image::from_zk(f), "");
}

}  // namespace
