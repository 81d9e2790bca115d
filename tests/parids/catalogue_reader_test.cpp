// The catalogue reader refuses unsound lines with "file:line: message", which
// stops the build.
#include "catalogue_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using parid::gen::Catalogue;
using parid::gen::read_catalogue;

// A sound catalogue: lines 1..6.
const std::string kSound =
    "# ParIDs for the reader tests\n"
    "fbtype 6 logic 2 \"FB LOGIC:\"\n"
    "  1 drv first     0 0 -w------ -     drive/runtime \"First\"\n"
    " 10 drv target   4 4 r----a-- -     drive/motion  \"Target\"\n"
    " 11 drv mode     6 2 r----a-- -     drive/motion  \"Mode\"\n"
    " 12 drv start   12 6 -woc---- 10,11 drive/motion  \"Start\"\n"
    "3072 fb logic_mode 6 2 rwoc---- - drive/runtime \"FB LOGIC: Mode\"\n"
    "3080 fb logic_in1  6 2 rwoc---- - drive/runtime \"FB LOGIC: Parameter ID of input1\"\n";

// Only the six ParID lines become entries, in file order; the # line and the fbtype line do not,
// so entries[3] is ParID 12. The fbtype line lands in fctblk_types instead.
TEST(CatalogueReader, ReadsASoundCatalogue) {
  Catalogue cat;
  const auto messages = read_catalogue("t.txt", kSound, cat);
  // front() on an empty vector would be undefined, but gtest evaluates the streamed operand only
  // when the expectation fails, that is, when there is a message.
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(cat.entries.size(), 6u);
  EXPECT_EQ(cat.entries[3].number, 12);
  EXPECT_EQ(cat.entries[3].members, (std::vector<std::uint16_t>{10, 11}));
  // The group's length is the sum of its members: 4 bytes for ParID 10 plus 2 for ParID 11.
  EXPECT_EQ(cat.entries[3].length, 6);
  ASSERT_EQ(cat.fctblk_types.size(), 1u);
  EXPECT_EQ(cat.fctblk_types[0].parameters, 2u);
}

struct BadLine {
  const char* line;      // appended to the sound catalogue as line 9
  const char* message;   // expected message
};

// The fb rows follow from number = type x 512 + parameter x 8 + instance: 3073 leaves a remainder
// of 1, so it is not instance 0; 3088 = 3072 + 16 is parameter 2, while "logic 2" allows only 0
// and 1; 3584 = 7 x 512 is type 7. The second 3584 row uses the undeclared type too but expects
// the attribute message alone, so the missing o and c have to be found first and end the checks of
// that line.
const BadLine kBad[] = {
    {"10 drv again 6 2 r------- - drive/motion \"Again\"", "t.txt:9: duplicate ParID 10 (first on line 4)"},
    {"13 drv target 6 2 r------- - drive/motion \"Twin\"", "t.txt:9: duplicate name 'target' (first on line 4)"},
    {"13 drv odd 18 4 r------- - drive/motion \"Odd\"", "t.txt:9: ParID 13: unknown data type '18' (0..17)"},
    {"13 drv wide 6 4 r------- - drive/motion \"Wide\"",
     "t.txt:9: ParID 13: bad length 4 for data type 6 (its values are 2 bytes)"},
    {"13 drv text 10 64 r------- - drive/motion \"Text\"",
     "t.txt:9: ParID 13: bad length 64 for data type 10 (a fixed length of 1..63 bytes)"},
    {"13 drv grp 12 6 -w------ 10,99 drive/motion \"Grp\"", "t.txt:9: ParID 13: group member 99 does not exist"},
    {"13 drv grp 12 8 -w------ 10,11 drive/motion \"Grp\"",
     "t.txt:9: ParID 13: bad length 8 for the group (its members add up to 6 bytes)"},
    {"13 drv nested 12 6 -w------ 12 drive/motion \"Nested\"", "t.txt:9: ParID 13: group member 12 is a group itself"},
    {"13 drv loose 12 0 -w------ - drive/motion \"Loose\"", "t.txt:9: ParID 13: a group (data type 12) lists its members"},
    {"13 drv byfirst 12 0 -w------ 1 drive/motion \"Byfirst\"",
     "t.txt:9: ParID 13: member 1 is the first ParID of the catalogue and cannot be named by the manager's group table"},
    {"2000 drv high 6 2 r------- - drive/motion \"High\"",
     "t.txt:9: ParID 2000 is not below 1800: ParIDs from 1800 up are function-block parameters (kind fb) or "
     "drive-over-I/O parameters (kind kpd)"},
    {"3073 fb logic_x 6 2 rwoc---- - drive/runtime \"X\"",
     "t.txt:9: ParID 3073 is no function-block parameter of instance 0 (type 6..29 x 512 + parameter x 8)"},
    {"3088 fb logic_x 6 2 rwoc---- - drive/runtime \"X\"",
     "t.txt:9: ParID 3088: parameter 2 is beyond the 2 parameters of type logic"},
    {"3584 fb arith_x 6 2 rwoc---- - drive/runtime \"X\"",
     "t.txt:9: ParID 3584: function-block type 7 is not declared by an fbtype line"},
    {"3584 fb arith_x 6 2 rw------ - drive/runtime \"X\"",
     "t.txt:9: ParID 3584: every function-block parameter is writable while on and cyclically (o, c)"},
    {"64260 kpd far 6 2 rw------ - kpd \"Far\"", "t.txt:9: ParID 64260: a drive-over-I/O ParID lies in 64200..64250"},
    {"13 drv flags 6 2 rw-z---- - drive/motion \"Flags\"", "t.txt:9: ParID 13: attr position 4 is 'c' or '-', not 'z'"},
    {"13 drv pair 8 4 r---p--- - drive/motion \"Pair\"",
     "t.txt:9: ParID 13: a position pair (p) begins with its i32 whole part (data type 4)"},
    {"13 drv Mixed 6 2 r------- - drive/motion \"Mixed\"", "t.txt:9: ParID 13: name 'Mixed' is not a lower_snake_case identifier"},
    {"13 drv int 6 2 r------- - drive/motion \"Keyword\"", "t.txt:9: ParID 13: name 'int' is not a lower_snake_case identifier"},
    {"13 drv noquote 6 2 r------- - drive/motion", "t.txt:9: the text is missing: it ends the line in double quotes"},
    {"13 drv short 6 2 r------- drive/motion \"Short\"",
     "t.txt:9: a ParID line has the columns: number kind name type length attr members owner \"text\""},
    {"13 sys odd 6 2 r------- - drive/motion \"Kind\"", "t.txt:9: ParID 13: unknown kind 'sys' (drv, fb, kpd or net)"},
};

TEST(CatalogueReader, RefusesUnsoundLinesWithFileAndLine) {
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.line);
    // A new Catalogue for each row, so nothing read for one bad line can count as a duplicate for
    // the next.
    Catalogue cat;
    const auto messages = read_catalogue("t.txt", kSound + bad.line + "\n", cat);
    // ASSERT leaves the whole test at the first row with another number of messages; it also
    // guards messages[0] below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bad.message);
  }
}

TEST(CatalogueReader, ReportsAMissingBlockParameter) {
  Catalogue cat;
  std::string text = kSound;
  // The first match is in the fbtype line, and no newline is added or removed, so the line numbers
  // stay put.
  text.replace(text.find("logic 2"), 7, "logic 3");
  const auto messages = read_catalogue("t.txt", text, cat);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "t.txt:2: function-block type logic: parameter 2 (ParID 3088) has no line");
}

}  // namespace
