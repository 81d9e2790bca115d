// Text and number utilities.
#include "text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the text helpers mostly through tables whose rows hold one input and its expected result,
// with a loop that calls the helper and compares. Output buffers in the bounded-copy tests get one
// extra byte filled with '#', so a write past the stated size changes a byte that is then
// compared. Inputs for the helpers that take a length or an end pointer lie in arrays without a
// terminator where the test depends on it.
TEST(TextUtils, VersionToString) {
  // The digits are the four hexadecimal digits of the word, grouped one, two and one. 0x1109 gives
  // 1, 10 and 9; 0xABCD shows that a digit above 9 is written as a letter and that nothing is
  // converted to decimal.
  const struct {
    uint16_t version;
    const char* text;
  } cases[] = {{0x1109, "1.10.9"}, {0x5082, "5.08.2"}, {0x0000, "0.00.0"}, {0xABCD, "A.BC.D"}};
  for (const auto& c : cases) {
    char buffer[man::ncVERSION_TEXT_SIZE + 1];
    std::memset(buffer, '#', sizeof buffer);
    man::nc_version_to_string(c.version, buffer);
    EXPECT_STREQ(buffer, c.text) << c.version;
    EXPECT_EQ(buffer[man::ncVERSION_TEXT_SIZE], '#');  // seven bytes are enough
  }
}

TEST(TextUtils, TextToNumbers) {
  // Both conversions read the same text, and the 16-bit one keeps the low half of the 32-bit
  // result: 70000 - 65536 = 4464.
  const struct {
    const char* text;
    uint32_t ulong_value;
    uint16_t uint_value;
  } cases[] = {
      {"0x12345", 0x12345, 9029},  // cut to u16: 0x2345
      {"70000", 70000, 4464},
      {"0X1f", 31, 31},
      {" 42", 42, 42},    // leading blanks
      {"+7", 7, 7},       // sign
      {"12abc", 12, 12},  // stops at the first character that does not fit
      {"0x", 0, 0},
      {" 0x10", 0, 0},  // a hexadecimal text starts with its 0
      {"4294967295", 4294967295u, 65535},
      {"4294967296", 4294967295u, 65535},  // out of range: strtoul saturates
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    // The quotes in the failure message keep leading blanks and the empty text visible.
    EXPECT_EQ(man::nc_text_to_ulong(c.text), c.ulong_value) << '"' << c.text << '"';
    EXPECT_EQ(man::nc_text_to_UINT(c.text), c.uint_value) << '"' << c.text << '"';
  }
  EXPECT_EQ(man::nc_text_to_ulong(nullptr), 0u);
  // The REAL conversion accepts a leading blank, a sign and an exponent and stops at the first
  // character that does not fit, so " -2e3x" is -2000. A text without a number gives 0.
  EXPECT_FLOAT_EQ(man::nc_text_to_REAL("1.5"), 1.5f);
  EXPECT_FLOAT_EQ(man::nc_text_to_REAL(" -2e3x"), -2000.0f);
  EXPECT_FLOAT_EQ(man::nc_text_to_REAL("abc"), 0.0f);
}

TEST(TextUtils, CopyUntilSeparator) {
  // The result points at the separator inside the source, not into the copy. In " 12 ,5" the comma
  // has index 4 whether or not the blanks around 12 are dropped.
  const struct {
    const char* text;
    bool skip_leading;
    bool drop_trailing;
    uint32_t size;
    const char* copied;
    int separator_at;  // -1: end reached without separator
  } cases[] = {
      {" 12 ,5", true, true, 16, "12", 4},
      {" 12 ,5", false, false, 16, " 12 ", 4},
      {"12", true, true, 16, "12", -1},
      {"   ", true, true, 16, "", -1},        // all blank: at the end after skipping
      {" , 5", true, true, 16, "", 1},        // empty field
      {"abcdef,1", true, true, 4, "abc", 6},  // cut, but the separator is still found
      {"", true, true, 16, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t n = static_cast<uint32_t>(std::strlen(c.text));
    // The vector has exactly n elements, so the helper has to stop at the end pointer; no zero
    // byte follows to stop it.
    std::vector<char> text(c.text, c.text + n);  // no terminator behind the field
    std::vector<char> out(c.size + 1, '#');
    const char* begin = text.data();
    const char* r = man::string_copy_until_separator(out.data(), c.size, begin, begin + n, ',',
                                                     c.skip_leading, c.drop_trailing);
    EXPECT_STREQ(out.data(), c.copied);
    EXPECT_EQ(out[c.size], '#');
    if (c.separator_at < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      EXPECT_EQ(r, begin + c.separator_at);
    }
  }
}

TEST(TextUtils, CompareTextWithString) {
  // Equality needs both a match over length characters and the end of the string there. Length 0
  // therefore equals just the empty string.
  const struct {
    const char* text;
    uint32_t length;
    const char* string;
    bool equal;
  } cases[] = {
      {"abc", 3, "abc", true},   {"abcd", 3, "abc", true},  // only the first length characters
                                                            // count
      {"abc", 3, "abcd", false},                            // the string must end right after them
      {"abc", 3, "ab", false},   {"abc", 3, "abd", false}, {"", 0, "", true}, {"x", 0, "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(man::text_string_compare(c.text, c.string, c.length) == 0, c.equal)
        << c.text << " / " << c.string << " / " << c.length;
  }
}

TEST(TextUtils, CompareTextReferences) {
  // The references overlap no terminator: the first four characters are "Name", the last four
  // "NamX". Cut to three, both read "Nam" and compare equal although different characters follow.
  const char text[] = "NameNamX";
  const man::NcXmlTextRef a{text, 4};
  EXPECT_EQ(man::nc_xml_txt_compare(a, man::NcXmlTextRef{text + 4, 3}), 1);  // other length
  EXPECT_EQ(man::nc_xml_txt_compare(a, man::NcXmlTextRef{text + 4, 4}), 1);  // other characters
  EXPECT_EQ(man::nc_xml_txt_compare(man::NcXmlTextRef{text, 3}, man::NcXmlTextRef{text + 4, 3}), 0);
}

TEST(TextUtils, CopiesAreBoundedAndTerminated) {
  const char source[] = {'a', 'b', 'c', 'd', 'e', 'f'};  // not terminated
  // The shorter limit wins, and one byte of size is kept for the terminator: size 4 leaves "abc"
  // of six characters, size 1 leaves an empty text.
  const struct {
    uint32_t length;
    uint32_t size;
    const char* copied;
  } cases[] = {{6, 16, "abcdef"}, {6, 4, "abc"}, {3, 16, "abc"}, {6, 1, ""}, {0, 8, ""}};
  for (const auto& c : cases) {
    std::vector<char> a(c.size + 1, '#');
    std::vector<char> b(c.size + 1, '#');
    man::text_string_copy(source, a.data(), c.length, c.size);
    man::copy_nc_xml_text_to_string(man::NcXmlTextRef{source, c.length}, b.data(), c.size);
    EXPECT_STREQ(a.data(), c.copied);
    EXPECT_STREQ(b.data(), c.copied);
    EXPECT_EQ(a[c.size], '#');
    EXPECT_EQ(b[c.size], '#');
  }
}

TEST(TextUtils, AppendNumberAndString) {
  char buffer[16] = "ID";
  man::strcat_number_and_string(buffer, sizeof buffer, 4294967295u, ":x");
  EXPECT_STREQ(buffer, "ID4294967295:x");
  // "ID12345" and its terminator fill the eight bytes, so nothing of "-tail" fits.
  char small[8] = "ID";
  man::strcat_number_and_string(small, sizeof small, 12345, "-tail");
  EXPECT_STREQ(small, "ID12345");  // cut at the end of the buffer
}

TEST(TextUtils, UpperCase) {
  // '{' directly follows 'z' in ASCII, so a range test one too wide would change it.
  char text[] = "aBc_1z{";
  man::nc_strupr(text);
  EXPECT_STREQ(text, "ABC_1Z{");
  man::nc_strupr(nullptr);
}

}  // namespace
