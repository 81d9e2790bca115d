// controller.cfg of a store folder: what a good file configures, and where a
// bad one is reported.
#include <gtest/gtest.h>

#include <string>

#include "oz/store.h"

namespace {

using oz::parse_controller_cfg;
using oz::StoreDescription;

TEST(ControllerCfg, GoodFileConfiguresTheController) {
  const std::string text =
      "# comment line\n"
      "\n"
      "program slow 4 lib/slow.so   # class configured further down\n"
      "\ttaskclass 1 cycle 1ms\t tolerance 250us\r\n"
      "program fast_10chr 1 /abs/fast.so\n"
      "   \n"
      "taskclass 4 cycle 0.01 # bare number: seconds\n"
      "module cfg.mod\n"
      "module man.mod man.so\n"
      "module prog.mod prog.so class 1\n"
      "os-version W301\n"
      "simulation-mark 0\n"
      "variable axis1 1228\n"
      "variable pos 16 dim 2 remanent\n"
      "logbook $safety\n"
      "powerlink IF3 bus 4 cycle 400us version 2 multiplexed states 2,3,5 step 20ms\n"
      "taskclass 8 cycle 1.5s";  // no newline at the end
  StoreDescription s;
  std::string error;
  ASSERT_TRUE(parse_controller_cfg(text, "st/controller.cfg", "st", &s, &error)) << error;

  EXPECT_EQ(s.controller.task_classes[1].cycle_us, 1000u);
  EXPECT_EQ(s.controller.task_classes[1].tolerance_us, 250u);
  EXPECT_EQ(s.controller.task_classes[4].cycle_us, 10000u);
  EXPECT_EQ(s.controller.task_classes[4].tolerance_us, 0u);
  EXPECT_EQ(s.controller.task_classes[8].cycle_us, 1500000u);
  for (uint32_t n : {2u, 3u, 5u, 6u, 7u}) EXPECT_EQ(s.controller.task_classes[n].cycle_us, 0u);
  EXPECT_EQ(std::string(s.controller.os_version.data(), 4), "W301");
  EXPECT_EQ(s.controller.simulation_mark, 0u);

  // Modules and programs in the order of the lines.
  ASSERT_EQ(s.modules.size(), 5u);
  EXPECT_EQ(s.modules[0].program, "slow");
  EXPECT_EQ(s.modules[0].task_class, 4u);
  EXPECT_EQ(s.modules[0].library, "st/lib/slow.so");
  EXPECT_EQ(s.modules[0].line, 3);
  EXPECT_EQ(s.modules[1].program, "fast_10chr");
  EXPECT_EQ(s.modules[1].library, "/abs/fast.so");
  EXPECT_EQ(s.modules[2].image, "st/cfg.mod");
  EXPECT_TRUE(s.modules[2].library.empty());
  EXPECT_EQ(s.modules[3].library, "st/man.so");
  EXPECT_EQ(s.modules[3].task_class, 0u);
  EXPECT_EQ(s.modules[4].task_class, 1u);

  ASSERT_EQ(s.variables.size(), 2u);
  EXPECT_EQ(s.variables[0].size, 1228u);
  EXPECT_EQ(s.variables[0].dimension, 1u);
  EXPECT_FALSE(s.variables[0].remanent);
  EXPECT_EQ(s.variables[1].dimension, 2u);
  EXPECT_TRUE(s.variables[1].remanent);
  ASSERT_EQ(s.controller.powerlink.size(), 1u);
  const oz::PlkInterfaceConfig& plk = s.controller.powerlink[0];
  EXPECT_EQ(plk.name, "IF3");
  EXPECT_EQ(plk.bus, 4u);
  EXPECT_EQ(plk.cycle_us, 400u);
  EXPECT_EQ(plk.protocol_version, 2u);
  EXPECT_TRUE(plk.multiplexed);
  EXPECT_TRUE(plk.broadcast);
  EXPECT_EQ(plk.state_script, (std::vector<uint16_t>{2, 3, 5}));
  EXPECT_EQ(plk.script_step_us, 20000u);
  ASSERT_EQ(s.logbooks.size(), 1u);
  EXPECT_EQ(s.logbooks[0], "$safety");
}

TEST(ControllerCfg, IoModuleLinesConfigureTheirModules) {
  const std::string text =
      "taskclass 2 cycle 1ms\n"
      "io-module servo Drv class 2 full-speed 2500.5 lag 4ms\n"
      "io-module encoder32 Enc class 2 motor Drv increments 4\n"
      "io-module dido DiDo class 2\n";
  StoreDescription s;
  std::string error;
  ASSERT_TRUE(parse_controller_cfg(text, "st/controller.cfg", "st", &s, &error)) << error;
  ASSERT_EQ(s.io_modules.size(), 3u);
  const oz::IoModuleConfig& servo = s.io_modules[0].config;
  EXPECT_EQ(servo.kind, oz::IoModuleKind::servo);
  EXPECT_EQ(servo.variable, "Drv");
  EXPECT_EQ(servo.task_class, 2u);
  EXPECT_DOUBLE_EQ(servo.full_speed, 2500.5);
  EXPECT_EQ(servo.lag_us, 4000u);
  const oz::IoModuleConfig& enc = s.io_modules[1].config;
  EXPECT_EQ(enc.kind, oz::IoModuleKind::encoder32);
  EXPECT_EQ(enc.motor, "Drv");
  EXPECT_DOUBLE_EQ(enc.increments_per_unit, 4.0);
  EXPECT_EQ(s.io_modules[2].config.kind, oz::IoModuleKind::dido);
  EXPECT_EQ(s.io_modules[2].line, 4);
}

struct BadCase {
  std::string text;
  int line;             // line the message must name
  const char* message;  // part of the message
};

const BadCase kBadCases[] = {
    {"bogus 1\n", 1, "unknown keyword 'bogus'"},
    {"taskclass 1 cycle 1ms\nio-module motor Drv class 1\n", 2, "unknown I/O module kind 'motor'"},
    {"taskclass 1 cycle 1ms\nio-module servo Drv class 1 lag\n", 2, "expected 'io-module"},
    {"taskclass 1 cycle 1ms\nio-module servo Drv class 1 speed 5\n", 2, "expected 'io-module"},
    {"taskclass 1 cycle 1ms\nio-module servo Drv class 1 full-speed nan\n", 2, "bad full speed 'nan'"},
    {"taskclass 1 cycle 1ms\nio-module servo Drv class 1 full-speed 1e99\n", 2, "bad full speed"},
    {"taskclass 1 cycle 1ms\nio-module encoder16 Enc class 1 increments 2e10\n", 2, "bad increments"},
    {"io-module dido DiDo class 3\n", 1, "task class 3 is not configured"},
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
    {"taskclass 1 cycle 1ms\nprogram p 2 p.so\n", 2, "task class 2 is not configured"},
    {"program p 3 p.so\ntaskclass 2 cycle 1ms\n", 1, "task class 3 is not configured"},
    {"taskclass 1 cycle 1ms\nprogram nnnnnnnnnnn 1 p.so\n", 2, "is not a module name"},
    {"taskclass 1 cycle 1ms\nprogram a-b 1 p.so\n", 2, "is not a module name"},
    {"module\n", 1, "expected 'module <image>"},
    {"module a.mod a.so klass 1\n", 1, "expected 'module <image>"},
    {"module a.mod a.so class 3\n", 1, "task class 3 is not configured"},
    {"os-version V29\n", 1, "expected 'os-version <4 characters>'"},
    {"os-version V290\nos-version V291\n", 2, "os-version is given twice"},
    {"simulation-mark 70000\n", 1, "bad simulation mark '70000'"},
    {"variable v\n", 1, "expected 'variable"},
    {"variable v 0\n", 1, "bad variable size '0'"},
    {"variable v 4 dim\n", 1, "expected 'variable"},
    {"variable v 4 dim 0\n", 1, "bad dimension '0'"},
    {"variable v 4 remanent extra\n", 1, "expected 'variable"},
    {"variable v 4\nvariable v 8\n", 2, "variable 'v' is declared twice (first on line 1)"},
    {"logbook\n", 1, "expected 'logbook <name>'"},
    {"powerlink IF1 bus 1\n", 1, "expected 'powerlink <name>"},
    {"powerlink IF1 bus 2 cycle 1ms\ntaskclass 1 cycle 1ms\n", 1,
     "task class 2 is not configured"},
    {"powerlink IF1 bus 1 cycle 1ms colour blue\n", 1, "expected 'powerlink"},
    {"powerlink IF1 bus 1 cycle 1ms states 2,x\n", 1, "bad state 'x'"},
    {"powerlink IF1 bus 1 cycle 1ms\npowerlink IF1 bus 1 cycle 1ms\n", 2,
     "POWERLINK interface IF1 is configured twice"},
    // Names and buses as the stack takes them.
    {"powerlink KPD.x/y bus 1 cycle 1ms\n", 1,
     "POWERLINK interface name 'KPD.x/y' is not one the stack takes (1..31 characters A-Z a-z "
     "0-9 _ . not beginning with KPD.)"},
    {"powerlink KPD.IF1 bus 1 cycle 1ms\n", 1, "POWERLINK interface name 'KPD.IF1' is not"},
    {"powerlink IF-1 bus 1 cycle 1ms\n", 1, "POWERLINK interface name 'IF-1' is not"},
    {"powerlink " + std::string(32, 'I') + " bus 1 cycle 1ms\n", 1, "is not one the stack takes"},
    {"powerlink IF1 bus 1 cycle 1ms\npowerlink IF2 bus 1 cycle 2ms\n", 2,
     "bus 1 is taken by POWERLINK interface IF1"},
    // Bytes that are not printable text are shown escaped, never raw.
    {"taskclass\x01\x1b[2J 1\n", 1, "unknown keyword 'taskclass\\x01\\x1B[2J'"},
    {"taskclass 1 cycle 1ms\nprogram p 1 a.so\nprogram p 1 b.so\n", 3,
     "program 'p' is declared twice (first on line 2)"},
};

TEST(ControllerCfg, BadLineIsReportedWithFileAndLine) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.text);
    StoreDescription s;
    s.modules.push_back({});  // must stay untouched on failure
    std::string error;
    EXPECT_FALSE(parse_controller_cfg(c.text, "st/controller.cfg", "st", &s, &error));
    const std::string place = "st/controller.cfg:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(place, 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(s.modules.size(), 1u);
  }
}

}  // namespace
