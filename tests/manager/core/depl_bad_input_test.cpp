// Faulty deployment tables: what the reader logs and answers for each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_read.h"
#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/nc_constants.h"
#include "nc_deployment.h"
#include "oz/vc.h"

namespace {

using fixtures::LogLine;
using fixtures::XmlAttrs;

LogLine err(const char* text, uint32_t info = 0) { return {10560, info, 1, text}; }
// The entries that name the failing element and its table.
std::vector<LogLine> at(uint32_t element, const char* table = "MOVIQMAP") {
  return {err("NC object number (see info)", element),
          err((std::string("NC Mapping table: ") + table).c_str())};
}
std::vector<LogLine> operator+(std::vector<LogLine> a, const std::vector<LogLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An axis on POWERLINK interface "IF1" (nodes 1 and 2 in the configuration).
XmlAttrs axis(const char* name, const char* node, XmlAttrs more = {}) {
  XmlAttrs a = {{"Name", name},
                {"Type", "ncAXIS"},
                {"InterfaceType", "Powerlink"},
                {"InterfaceName", "IF1"},
                {"NodeNumber", node}};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
XmlAttrs vaxis(const char* name, const char* node, XmlAttrs more = {}) {
  XmlAttrs a = axis(name, node, std::move(more));
  a[1].second = "ncV_AXIS";
  return a;
}
XmlAttrs manager(XmlAttrs more) {
  XmlAttrs a = {{"Name", "NcMan"}, {"Type", "ncMANAGER"}};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
std::string table(const std::vector<XmlAttrs>& objects) { return fixtures::depl_xml(objects); }

constexpr uint16_t kNotChecked = 0xFFFF;

struct BadCase {
  const char* what;
  std::string motion;  // "MOVIQMAP"
  std::string cnc;     // "TRONXMAP" (the CNC product is then present); "" none
  uint16_t result;     // of read_nc_cfg
  std::vector<LogLine> log;
  uint32_t records = 0;   // kept, when read
  uint16_t modules = 0;   // when read
  uint16_t man_error = 0; // of read_depl_nc_man_attr, when read
  uint16_t axis_network_init = kNotChecked;  // read_NetworkInit of the first axis record
};

std::vector<BadCase> cases() {
  const uint16_t ok = man::ncCFG_OK;
  const uint16_t failed = man::ncCFG_FAILED;
  return {
      {"Disabled=\"true\" drops the object silently",
       table({axis("X1", "5", {{"Disabled", "true"}}), vaxis("V1", "1")}), "", ok, {}, 1, 2},
      {"channel 3 is channel value 2", table({vaxis("V1", "1", {{"Channel", "3"}})}), "", ok, {},
       1, 2},
      {"channel 4", table({vaxis("V1", "1", {{"Channel", "4"}})}), "", failed,
       std::vector<LogLine>{err("'Channel' invalid")} + at(1)},
      {"channel 0", table({vaxis("V1", "1"), vaxis("V2", "1", {{"Channel", "0"}})}), "", failed,
       std::vector<LogLine>{err("'Channel' invalid")} + at(2)},
      {"the same name in both tables", table({axis("X1", "5")}), table({axis("X1", "6")}), failed,
       std::vector<LogLine>{err("X1"), err("AccessName multiple used")} + at(1, "TRONXMAP")},
      {"the same place twice", table({vaxis("V1", "1"), vaxis("V2", "1")}), "", failed,
       std::vector<LogLine>{err("NC object repeatedly defined")} + at(2)},
      {"an axis on an unlisted node adds the node", table({axis("X1", "7")}), "", ok, {}, 1, 3},
      {"channel 1 of an axis on a configured node", table({axis("X1", "2")}), "", failed,
       std::vector<LogLine>{err("2"), err("NodeNr also in HwCfg (see info)", 2)} + at(1)},
      {"node out of range", table({axis("X1", "254")}), "", failed,
       std::vector<LogLine>{err("254"), err("NodeNr invalid (see info)", 254)} + at(1)},
      {"node too big for a u16 does not wrap", table({axis("X1", "65537")}), "", failed,
       std::vector<LogLine>{err("65534"), err("NodeNr invalid (see info)", 65534)} + at(1)},
      {"unknown interface", table({axis("X1", "5", {{"InterfaceName", "IF9"}})}), "", failed,
       std::vector<LogLine>{err("IF9"), err("IF Type: Powerlink"),
                            err("IF not in NC configuration")} +
           at(1)},
      {"two NcManCtrl values",
       table({manager({{"NcManCtrl", "100"}}),
              manager({{"Name", "NcMan2"}, {"NcManCtrl", "0x200"}})}),
       "", ok, {}, 2, 2, 32093},
      {"the same NcManCtrl value twice",
       table({manager({{"NcManCtrl", "100"}}),
              manager({{"Name", "NcMan2"}, {"NcManCtrl", "0x100"}})}),
       "", ok, {}, 2, 2, 0},
      {"two NetworkInit texts",
       table({manager({{"NetworkInit", "BasisInitOff"}}),
              manager({{"Name", "NcMan2"}, {"NetworkInit", "BasisInitOn"}})}),
       "", ok, {}, 2, 2, 32094},
      {"unknown NetworkInit text of the manager (a prefix)",
       table({manager({{"NetworkInit", "BasisInitOf"}})}), "", ok, {}, 1, 2, 32164},
      {"unknown NetworkInit text of an axis",
       table({axis("X1", "5", {{"NetworkInit", "BasisInitOffX"}})}), "", ok, {}, 1, 3, 0, 32167},
      {"unclosed element",
       "<NcDeployment>\n  <NcObject Name=\"X1\" Type=\"ncAXIS\" InterfaceType=\"Powerlink\"", "",
       failed, std::vector<LogLine>{err("Error nc_xmlElClose")} + at(1)},
      {"first element not NcDeployment", "<NcDeploy>\n" + fixtures::depl_object(axis("X1", "5")) +
                                             "</NcDeploy>",
       "", failed, {err("First elem. not 'NcDeployment'"), err("NC Mapping table: MOVIQMAP")}},
      {"no element at all", "just text", "", failed,
       {err("Error first nc_xmlElOpenNext"), err("NC Mapping table: MOVIQMAP")}},
      {"a child that is not NcObject", "<NcDeployment><NcObj Name=\"X1\"/></NcDeployment>", "",
       failed, std::vector<LogLine>{err("NcObj"), err("Element name not 'NcObject'")} + at(1)},
      {"invalid type", table({axis("X1", "5", {{"Type", "ncAXE"}})}), "", failed,
       std::vector<LogLine>{err("ncAXE"), err("Invalid NC Object Type")} + at(1)},
      {"invalid interface type", table({axis("X1", "5", {{"InterfaceType", "EtherCAT"}})}), "",
       failed, std::vector<LogLine>{err("EtherCAT"), err("Invalid Interface Type")} + at(1)},
      {"an attribute before the Type it depends on",
       table({{{"Name", "V1"}, {"PLCopen_Disabled", "1"}, {"Type", "ncV_AXIS"}}}), "", failed,
       std::vector<LogLine>{err("PLCopen_Disabled"), err("Only for 'ncAXIS', 'ncV_AXIS'")} +
           at(1)},
      {"PLCopen_Disabled and CNC_Enabled",
       table({axis("X1", "5", {{"CNC_Enabled", "1"}, {"PLCopen_Disabled", "1"}})}), "", failed,
       std::vector<LogLine>{err("Not, if also 'CNC_Enabled' is set")} + at(1)},
      {"no name", table({{{"Type", "ncAXIS"}}}), "", failed,
       std::vector<LogLine>{err("'AccessName' not defined")} + at(1)},
      {"no node", table({{{"Name", "X1"}, {"Type", "ncAXIS"}, {"InterfaceType", "Powerlink"},
                          {"InterfaceName", "IF1"}}}),
       "", failed, std::vector<LogLine>{err("'NodeNumber' not defined")} + at(1)},
      {"task class without a number", table({manager({{"KPD_IF_TaskClass", "KPD_A"}})}), "",
       failed,
       std::vector<LogLine>{err("KPD_IF_TaskClass=\"<KPD_IF_Name>,<TaskClassNumber>\""),
                            err("Syntax error: TaskClassNumber missing")} +
           at(1)},
      {"task class 0", table({manager({{"KPD_IF_TaskClass", "KPD_A,0"}})}), "", failed,
       std::vector<LogLine>{{10561, 128, 3, "KPD_A: TaskClassNumber = 0"},
                            err("\"TaskClassNumber = 0\" is not allowed")} +
           at(1)},
      {"cycle time mode of an unknown interface",
       table({manager({{"VantorCycleTimeMode", "IF2,1"}})}), "", failed,
       std::vector<LogLine>{err("IF2"), err("IF Type: Powerlink"),
                            err("IF not in NC configuration")} +
           at(1)},
  };
}

TEST(DeploymentBadInput, LogsAndResults) {
  for (const BadCase& c : cases()) {
    SCOPED_TRACE(c.what);
    oz::Controller controller;
    fixtures::NcCfgSpec plan;
    plan.plk = {{"IF1", {1, 2}}};
    plan.kpd = {{"KPD_A", {}}};
    std::string error;
    ASSERT_TRUE(
        controller.install_module(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)), &error));
    ASSERT_TRUE(controller.install_module(fixtures::depl_image("MOVIQMAP", c.motion), &error));
    if (!c.cnc.empty()) {
      ASSERT_TRUE(controller.install_module(
          fixtures::data_module_image({"tronxman", 0, 0, 0x1000, {}, {{1}}}), &error));
      ASSERT_TRUE(controller.install_module(fixtures::depl_image("TRONXMAP", c.cnc, 144), &error));
    }
    const fixtures::CfgRead r = fixtures::read_cfg();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(fixtures::log_lines(controller), c.log);
    if (r.result != man::ncCFG_OK) {
      EXPECT_EQ(r.error.error, 0);  // the reason is in the logbook
      continue;
    }
    EXPECT_EQ(r.summary.depl_count, c.records);
    EXPECT_EQ(r.summary.module_count, c.modules);
    auto list = std::make_unique<NcList>();
    list->depl = r.summary.depl;
    list->depl_count = r.summary.depl_count;
    EXPECT_EQ(man::read_depl_nc_man_attr(list.get()), c.man_error == 0 ? 0 : 1);
    EXPECT_EQ(list->man_error, c.man_error);
    if (c.axis_network_init != kNotChecked) {
      uint32_t cursor = 0;
      NcDeplRecord* a = nullptr;
      ASSERT_EQ(man::search_next_ncobj_typ_depl_rec(list.get(), ncAXIS, &cursor, &a), 0);
      NcNetworkInitPar p{};
      EXPECT_EQ(man::read_NetworkInit(&p, a), c.axis_network_init);
    }
  }
}

}  // namespace
