// controller.cfg parsing: what a good file configures, and where a bad one
// is reported.
#include <gtest/gtest.h>

#include <string>

#include "store_folder.h"

namespace {

using moviq_vc::parse_controller_cfg;
using moviq_vc::StoreFolder;

// One text mixes forms the parser must accept: comments, blank lines, tabs, a carriage return
// before a newline, a program listed before its task class, and a last line that ends without a
// newline.
TEST(ControllerCfg, GoodFileConfiguresClassesAndPrograms) {
  // 31 characters is the longest program name accepted; the table of bad cases holds a longer one
  // that is refused.
  const std::string name31(31, 'n');
  const std::string text =
      "# comment line\n"
      "\n"
      "program slow 4 lib/slow.so   # class configured further down\n"
      "\ttaskclass 1 cycle 1ms\t tolerance 250us\r\n"
      "program " + name31 + " 1 /abs/fast.so\n"
      "   \n"
      "taskclass 4 cycle 0.01 # bare number: seconds\n"
      "taskclass 8 cycle 1.5s";  // no newline at the end
  StoreFolder s;
  std::string error;
  ASSERT_TRUE(parse_controller_cfg(text, "st/controller.cfg", "st", &s, &error)) << error;

  // Times are kept in whole microseconds whatever unit the text uses: 1ms gives 1000, the bare
  // 0.01 is taken as seconds and gives 10000, and 1.5s gives 1500000.
  EXPECT_EQ(s.controller.task_classes[1].cycle_us, 1000u);
  EXPECT_EQ(s.controller.task_classes[1].tolerance_us, 250u);
  EXPECT_EQ(s.controller.task_classes[4].cycle_us, 10000u);
  EXPECT_EQ(s.controller.task_classes[4].tolerance_us, 0u);
  EXPECT_EQ(s.controller.task_classes[8].cycle_us, 1500000u);
  // Classes the text does not mention keep a cycle time of 0.
  for (uint32_t n : {2u, 3u, 5u, 6u, 7u}) EXPECT_EQ(s.controller.task_classes[n].cycle_us, 0u);

  ASSERT_EQ(s.programs.size(), 2u);
  EXPECT_EQ(s.programs[0].name, "slow");
  EXPECT_EQ(s.programs[0].task_class, 4u);
  // A relative path is joined to the store folder passed as "st", while the absolute path of the
  // second program is kept as written.
  EXPECT_EQ(s.programs[0].path, "st/lib/slow.so");
  EXPECT_EQ(s.programs[0].line, 3);
  EXPECT_EQ(s.programs[1].name, name31);
  EXPECT_EQ(s.programs[1].task_class, 1u);
  EXPECT_EQ(s.programs[1].path, "/abs/fast.so");
  EXPECT_EQ(s.programs[1].line, 5);
}

struct BadCase {
  const char* text;
  int line;             // line the message must name
  const char* message;  // part of the message
};

// A repeated class or program is reported on its second line, with the first named in the message.
// A program whose class is missing is reported on the program's own line, even when other classes
// follow it. 5000s is 5,000,000,000 us, more than 32 bits can count.
const BadCase kBadCases[] = {
    {"bogus 1\n", 1, "unknown keyword 'bogus'"},
    {"taskclass 1 cycle 1ms # ok\n\n   # x\nTaskclass 2 cycle 1ms\n", 4,
     "unknown keyword 'Taskclass'"},
    {"taskclass x cycle 1ms\n", 1, "bad number 'x'"},
    {"taskclass -1 cycle 1ms\n", 1, "bad number '-1'"},
    {"taskclass 0 cycle 1ms\n", 1, "task class 0 is out of range 1..8"},
    {"taskclass 9 cycle 1ms\n", 1, "task class 9 is out of range 1..8"},
    {"taskclass 99999999999 cycle 1ms\n", 1, "bad number"},
    {"taskclass 1 cycle 1ms\ntaskclass 1 cycle 2ms\n", 2,
     "task class 1 is configured twice (first on line 1)"},
    {"taskclass 1 period 1ms\n", 1, "expected 'taskclass <n> cycle <TIME>"},
    {"taskclass 1 cycle\n", 1, "expected 'taskclass <n> cycle <TIME>"},
    {"taskclass 1 cycle 1ms tolerance\n", 1, "expected 'taskclass"},
    {"taskclass 1 cycle 1ms slack 1ms\n", 1, "expected 'taskclass"},
    {"taskclass 1 cycle fast\n", 1, "bad cycle time 'fast'"},
    {"taskclass 1 cycle 10mins\n", 1, "bad cycle time '10mins'"},
    {"taskclass 1 cycle 0ms\n", 1, "the cycle time of task class 1 is 0"},
    {"taskclass 1 cycle 5000s\n", 1, "cycle time '5000s' is too long"},
    {"taskclass 1 cycle 1ms tolerance -1ms\n", 1, "bad tolerance '-1ms'"},
    {"program p 1\n", 1, "expected 'program <name> <taskclass> <file.so>'"},
    {"program p 1 p.so extra\n", 1, "expected 'program"},
    {"taskclass 1 cycle 1ms\nprogram p one p.so\n", 2, "bad number 'one'"},
    {"taskclass 1 cycle 1ms\nprogram p 9 p.so\n", 2, "task class 9 is out of range"},
    {"taskclass 1 cycle 1ms\nprogram p 2 p.so\n", 2,
     "program 'p' is in task class 2, which is not configured"},
    {"program p 3 p.so\ntaskclass 2 cycle 1ms\n", 1, "task class 3, which is not configured"},
    {"taskclass 1 cycle 1ms\nprogram nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn 1 p.so\n", 2,
     "is longer than 31 characters"},
    {"taskclass 1 cycle 1ms\nprogram p 1 a.so\nprogram p 1 b.so\n", 3,
     "program 'p' is declared twice (first on line 2)"},
};

TEST(ControllerCfg, BadLineIsReportedWithFileAndLine) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.text);
    StoreFolder s;
    // This entry stands for contents the caller already had.
    s.programs.push_back({});  // must stay untouched on failure
    std::string error;
    EXPECT_FALSE(parse_controller_cfg(c.text, "st/controller.cfg", "st", &s, &error));
    const std::string place = "st/controller.cfg:" + std::to_string(c.line) + ": ";
    // rfind with position 0 matches at the very start, so the message has to begin with the file
    // and line.
    EXPECT_EQ(error.rfind(place, 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Some cases hold a valid program line before the bad one, so programs may reach the caller's
    // list after the whole text has passed, not while it is being read.
    EXPECT_EQ(s.programs.size(), 1u);
  }
}

}  // namespace
