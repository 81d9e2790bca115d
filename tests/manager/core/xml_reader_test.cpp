// The XML reader's lenient rules, as one table of texts and the answers of
// successive reader calls. Every text lies in a heap block of exactly its
// length (no terminator), so that a read outside it is caught by the
// sanitizer build.
#include "xml_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using man::NcXmlState;

// Runs the XML reader through small scripts: a table row holds a text and the calls to make on it,
// and one parameterised test executes them in a switch. The reader state is opened once for a row
// and carried from step to step, so a step's expected answer depends on the position and depth the
// earlier steps left. The row's index is the test parameter, and its title becomes the test name.
// A separate test covers the size check and the initial state when the reader is opened.
enum class Op {
  open,       // nc_xmlElOpenNext: result, name
  get_name,   // nc_xmlElOpenNext_GetName into `size` bytes: result, name copied
  close,      // nc_xmlElClose: result
  attr_name,  // nc_xmlAttrNext: result, name
  attr_text,  // nc_xmlAttrText: result, value
  get_data,   // nc_xmlAttrNext_GetData into `size`-byte buffers: result, "name=value", value length
  after_tag,  // nc_xmlElAct_PtrAfterLineEnd: the text behind it, or null
  rest,       // the text from the current position to the end
};

// Rows fill these members by position, so their order is part of the table's format: {get_data, 0,
// "x=1", 64, 1} sets result, text, size and value length. A null text skips the comparison for
// most operations, but after_tag takes it as the expected null pointer, and rest needs a real
// text.
struct Step {
  Op op;
  int32_t result = 0;
  const char* text = nullptr;  // expected name, value or rest; null: not checked
  // For get_data this one size applies to the name buffer and the value buffer alike.
  uint32_t size = 64;          // buffer size of get_name / get_data
  int32_t value_length = 0;    // get_data
};

struct Case {
  const char* title;
  std::string xml;
  std::vector<Step> steps;
};

// Turns a null pointer into a printable text, so a failed comparison shows "<null>" instead of
// reading through it. With a non-null pointer, n must not be negative, because it is converted to
// an unsigned length.
std::string slice(const char* p, int32_t n) { return p == nullptr ? "<null>" : std::string(p, n); }

const std::vector<Case>& cases() {
  // The static is built at the first call, so the row count and the names asked for at
  // registration find a complete table. As an example, in the nested row close starts inside a,
  // counts b up and down again at its slash, and stops behind the slash of the end tag, leaving
  // "a>X". The next close finds nothing open and gives -1.
  static const std::vector<Case> k = {
      {"one-letter empty element closes at its slash",
       "<a/>",
       {{Op::open, 1, "a"}, {Op::attr_name, 0}, {Op::open, 0}, {Op::close, 0}, {Op::rest, 0, ">"}}},
      {"nested empty element with an attribute counts up and down",
       "<a><b c=\"1\"/></a>X",
       {{Op::open, 1, "a"}, {Op::close, 0}, {Op::rest, 0, "a>X"}, {Op::close, -1}}},
      {"siblings, then the end tag of the parent",
       "<r><a/><b x='1'/></r>",
       {{Op::open, 1, "r"},
        {Op::open, 1, "a"},
        {Op::close, 0},
        {Op::open, 1, "b"},
        {Op::get_data, 0, "x=1", 64, 1},
        {Op::get_data, 1},
        {Op::close, 0},
        {Op::open, 0},
        {Op::rest, 0, "></r>"},
        {Op::close, 0},
        {Op::rest, 0, "r>"}}},
      {"name beginning with a backquote, colon or underscore",
       "<`x><:y><_z>",
       {{Op::open, 2, "`x"}, {Op::rest, 0, "><:y><_z>"}, {Op::open, 2, ":y"}, {Op::open, 2, "_z"}}},
      {"comments, processing instructions and digits are skipped as text",
       "<!-- c --><?pi?><1a><b>",
       {{Op::open, 1, "b"}}},
      {"quotes of the other kind inside a value",
       "<a x='say \"hi\"' y=\"it's\">",
       {{Op::open, 1, "a"},
        {Op::get_data, 0, "x=say \"hi\"", 64, 8},
        {Op::get_data, 0, "y=it's", 64, 4},
        {Op::get_data, 1},
        {Op::after_tag, 0, ""}}},
      {"missing closing quote",
       "<a x=\"abc>",
       {{Op::open, 1, "a"}, {Op::attr_name, 1, "x"}, {Op::attr_text, -5}}},
      {"missing closing quote gives an empty value",
       "<a x=\"abc>",
       {{Op::open, 1, "a"}, {Op::get_data, 0, "x=", 64, 0}}},
      {"blanks around '='",
       "<a x \t=\n \"v\"/>",
       {{Op::open, 1, "a"}, {Op::get_data, 0, "x=v", 64, 1}}},
      {"unquoted value",
       "<a x=v>",
       {{Op::open, 1, "a"}, {Op::attr_name, 1, "x"}, {Op::attr_text, -4}}},
      {"no '=' behind the name",
       "<a x y=\"1\">",
       {{Op::open, 1, "a"}, {Op::attr_name, 1, "x"}, {Op::attr_text, -2}}},
      {"text ends before '='",
       "<a x ",
       {{Op::open, 1, "a"}, {Op::attr_name, 1, "x"}, {Op::attr_text, -1}}},
      {"text ends behind '='",
       "<a x= ",
       {{Op::open, 1, "a"}, {Op::attr_name, 1, "x"}, {Op::attr_text, -3}}},
      {"empty value", "<a x=''>", {{Op::open, 1, "a"}, {Op::get_data, 0, "x=", 64, 0}}},
      {"name starting with '=' ends the attributes",
       "<a =\"v\">",
       {{Op::open, 1, "a"}, {Op::attr_name, 0}, {Op::get_data, 1}}},
      {"text ends before an attribute", "<a  ", {{Op::open, 1, "a"}, {Op::attr_name, -1}}},
      {"text ends inside an attribute name", "<a xy", {{Op::open, 1, "a"}, {Op::attr_name, -2}}},
      {"text ends inside an element name", "<abc", {{Op::open, -1}}},
      {"text without elements", "plain / text", {{Op::open, 0}, {Op::rest, 0, "plain / text"}}},
      {"an end tag first", "</a><b>", {{Op::open, 0}}},
      {"close without an open element", "<a/>", {{Op::close, -1}}},
      {"text ends inside an element", "<a><b>", {{Op::open, 1, "a"}, {Op::close, -2}}},
      {"value ends at the end of the text",
       "<a x='1'",
       {{Op::open, 1, "a"},
        {Op::get_data, 0, "x=1", 64, 1},
        {Op::attr_name, -1},
        {Op::after_tag, 0, nullptr}}},
      {"a '<' as the last character is not an element begin",
       "<a><",
       {{Op::open, 1, "a"}, {Op::open, 0}}},
      {"a '/' as the first and the last character", "/a>b/", {{Op::open, 0}}},
      {"names and values cut to their buffers",
       "<abcdef xyz='12345'>",
       {{Op::get_name, 0, "abc", 4}, {Op::get_data, 0, "x=1", 2, 5}}},
      {"a buffer of one byte gets an empty name", "<abc>", {{Op::get_name, 0, "", 1}}},
      {"no element left for a name", "<a/>", {{Op::get_name, 0, "a"}, {Op::get_name, 1, nullptr}}},
  };
  return k;
}

// The parameter is an index into cases(), so GetParam() copies a number and the row itself stays
// in the static table.
class XmlReaderTable : public ::testing::TestWithParam<size_t> {};

TEST_P(XmlReaderTable, Steps) {
  const Case& c = cases()[GetParam()];
  SCOPED_TRACE(c.title);
  // Exactly the text, no terminator behind it.
  std::unique_ptr<char[]> text(new char[c.xml.size()]);
  // The std::string keeps a terminator behind its last character; copying size() bytes into a
  // block of that size leaves it out.
  std::memcpy(text.get(), c.xml.data(), c.xml.size());
  NcXmlState state{};
  ASSERT_EQ(
      man::nc_xmlMemOpen(text.get(), static_cast<uint32_t>(c.xml.size()), &state, sizeof state),
      &state);
  // Steps continue after a failed expectation, so one wrong position can produce further failures
  // in the same row. The first step reported is the one to look at.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (s.op) {
      // A positive result is the length of the name, which is not terminated in the source. Zero
      // means no further element was found, and -1 that the text ended inside a name.
      case Op::open: {
        const char* name = nullptr;
        const int32_t r = man::nc_xmlElOpenNext(&state, &name);
        EXPECT_EQ(r, s.result);
        if (s.text != nullptr) {
          EXPECT_EQ(slice(name, r), s.text);
        }
        if (r <= 0) {
          EXPECT_EQ(name, nullptr);
        }
        break;
      }
      // Here 0 means a name was copied and 1 that no element was left. A name longer than the
      // buffer is cut without an error: "abcdef" in four bytes becomes "abc".
      case Op::get_name: {
        std::vector<char> buffer(s.size + 1, '#');
        EXPECT_EQ(man::nc_xmlElOpenNext_GetName(&state, buffer.data(), s.size), s.result);
        if (s.text != nullptr) {
          EXPECT_STREQ(buffer.data(), s.text);
        }
        EXPECT_EQ(buffer[s.size], '#');  // nothing written behind the buffer
        break;
      }
      // Close gives 0 when it reaches the end of the current element, -1 when none is open and -2
      // when the text ends first.
      case Op::close:
        EXPECT_EQ(man::nc_xmlElClose(&state), s.result);
        break;
      // Zero marks the end of the attributes, -1 a text that ends before a name and -2 one that
      // ends inside it.
      case Op::attr_name: {
        const char* name = nullptr;
        const int32_t r = man::nc_xmlAttrNext(&state, &name);
        EXPECT_EQ(r, s.result);
        if (s.text != nullptr) {
          EXPECT_EQ(slice(name, r), s.text);
        }
        break;
      }
      case Op::attr_text: {
        // The pointer starts with a value that is neither null nor valid, so the null check after
        // a negative result proves that the reader wrote it. The negative results tell the faults
        // apart: -1 and -3 for a text ending before or behind '=', -2 for a missing '=', -4 for a
        // missing opening quote, -5 for a missing closing one.
        const char* value = reinterpret_cast<const char*>(1);
        const int32_t r = man::nc_xmlAttrText(&state, &value);
        EXPECT_EQ(r, s.result);
        if (r < 0) {
          EXPECT_EQ(value, nullptr);
        }
        if (s.text != nullptr) {
          EXPECT_EQ(slice(value, r), s.text);
        }
        break;
      }
      case Op::get_data: {
        std::vector<char> name(s.size + 1, '#');
        std::vector<char> value(s.size + 1, '#');
        // No row expects -99, so a length that the reader leaves unwritten shows up.
        int32_t length = -99;
        const char* where = nullptr;
        const int r = man::nc_xmlAttrNext_GetData(&state, name.data(), s.size, value.data(), s.size,
                                                  &length, &where);
        EXPECT_EQ(r, s.result);
        if (r == 0) {
          if (s.text != nullptr) {
            EXPECT_EQ(std::string(name.data()) + "=" + value.data(), s.text);
          }
          EXPECT_EQ(length, s.value_length);
          // The length is that of the whole value in the source, even when the copy is cut:
          // '12345' with two-byte buffers reports 5 and copies "1". The source is compared up to
          // size - 1 characters for that reason, and not at all for an empty value.
          if (length > 0) {
            EXPECT_EQ(std::string(where, length).substr(0, s.size - 1), value.data());
          }
          EXPECT_EQ(name[s.size], '#');
          EXPECT_EQ(value[s.size], '#');
        }
        break;
      }
      case Op::after_tag: {
        const char* p = man::nc_xmlElAct_PtrAfterLineEnd(&state);
        if (s.text == nullptr) {
          EXPECT_EQ(p, nullptr);
        } else {
          // The assertion stops the test before a string is built from a null pointer.
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(std::string(p, state.end), s.text);
        }
        break;
      }
      case Op::rest:
        EXPECT_EQ(std::string(state.pos, state.end), s.text);
        break;
    }
  }
}

// Test names may hold letters, digits and underscores and must differ within the suite. "blanks
// around '='" becomes "blanks_around____", so two titles that differ just in punctuation would
// collide.
std::string case_name(const ::testing::TestParamInfo<size_t>& p) {
  std::string name = cases()[p.param].title;
  for (char& c : name) {
    // The cast keeps the argument in the range isalnum accepts when char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The end of Range is exclusive, so the indices run from 0 to the last row.
INSTANTIATE_TEST_SUITE_P(Cases, XmlReaderTable, ::testing::Range<size_t>(0, cases().size()),
                         case_name);

TEST(XmlReader, MemOpenRefusesASmallStateRecord) {
  const char text[] = "<a/>";
  NcXmlState state{};
  // Sixteen is the smallest record size accepted; one byte less gives null.
  EXPECT_EQ(man::nc_xmlMemOpen(text, 4, &state, 15), nullptr);
  NcXmlState* s = man::nc_xmlMemOpen(text, 4, &state, 16);
  ASSERT_EQ(s, &state);
  EXPECT_EQ(s->start, text);
  EXPECT_EQ(s->pos, text);
  // The length of 4 leaves out the array's terminator, and end points one past the last character.
  EXPECT_EQ(s->end, text + 4);
  EXPECT_EQ(s->depth, 0);
}

}  // namespace
