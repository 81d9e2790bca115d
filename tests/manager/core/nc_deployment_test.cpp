// Reading the deployment tables into deployment records, and the manager's
// own attributes into the summary and the NcList.
#include "nc_deployment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_read.h"
#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "oz/vc.h"

namespace {

using fixtures::Bytes;
using fixtures::CfgInterface;
using fixtures::LogLine;
using fixtures::NcCfgSpec;
using fixtures::XmlAttrs;

std::string str(const NcDeplText& t) {
  if (t.length == ncDEPL_TEXT_NOT_GIVEN) return "<not given>";
  if (t.length == ncDEPL_TEXT_EMPTY) return "<empty>";
  return std::string(t.text, t.length);
}

std::vector<uint16_t> nodes_of(const uint8_t* record, const NcCfgIfLayout& l) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < nc_cfg_if_node_count(record, l); ++i)
    out.push_back(nc_cfg_if_node(record, l, i));
  return out;
}

class Deployment : public ::testing::Test {
 protected:
  void install(const Bytes& image) {
    std::string error;
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(controller_.install_module(image, &error)) << error;
  }
  // A POWERLINK interface "IF1" with nodes 1 and 2 and a drive-over-I/O
  // interface "KPD_A" with node 1; configuration byte 7 binds application
  // variables.
  void install_cfg() {
    NcCfgSpec plan;
    plan.plk = {{"IF1", {2, 1}}};
    plan.kpd = {{"KPD_A", {1}}};
    plan.bytes = {{ncCFG_APP_VARIABLES, 1}};
    install(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)));
  }
  oz::Controller controller_;
};

const std::vector<XmlAttrs> kMotionTable = {
    {{"Name", "NcMan"},
     {"Type", "ncMANAGER"},
     {"NcManCtrl", "C3431300"},
     {"NetworkInit", "BasisInitOff,AutomaticInitOn"},
     {"PrioNcIdleTask", "30"},
     {"VantorCycleTimeMode", "IF1,2"},
     {"KPD_IF_TaskClass", "KPD_A,1"},
     {"NetBasisInitNr", "4"}},
    // On node 5, which the configuration does not list: one more module.
    {{"Type", "ncAXIS"},
     {"InterfaceType", "Powerlink"},
     {"Name", "X1"},
     {"InterfaceName", "IF1"},
     {"NodeNumber", "5"},
     {"Channel", "1"},
     {"InitParameterModule", "ipX1"},
     {"VantorParameterModule", "vtrX1"},
     {"PLCopen_ModPos", "3600,10"},
     {"NetworkInit", "BasisInitOn"},
     {"PLCopen_Disabled", "0"},
     {"CNC_Enabled", "1"},
     {"PLCopen_CyclicData_TaskClass", "2"},
     {"VantorSimulation", "complete"}},
    // Channel 1 of a virtual axis and channel 2 of an axis may sit on the
    // configuration's own nodes.
    {{"AccessName", "V1"},
     {"Type", "ncV_ACHSE"},
     {"InterfaceType", "Powerlink"},
     {"InterfaceName", "IF1"},
     {"NodeNumber", "1"}},
    {{"Name", "X2"},
     {"Type", "ncACHSE"},
     {"InterfaceType", "Powerlink"},
     {"InterfaceName", "IF1"},
     {"NodeNumber", "2"},
     {"Channel", "2"}},
    {{"Name", "M1"},
     {"Type", "ncMODUL"},
     {"InterfaceType", "Powerlink"},
     {"InterfaceName", "IF1"},
     {"NodeNumber", "2"},
     {"Channel", "3"}},
    {{"Name", "Old"}, {"Type", "ncAXIS"}, {"Disabled", "true"}},
    // An axis at the drive-over-I/O interface, given as application variable.
    {{"Name", "K1"},
     {"Type", "ncAXIS"},
     {"InterfaceType", "KPD"},
     {"InterfaceName", "KPD_A"},
     {"NodeNumber", "3"},
     {"KPD_AX_HwPv", "hwK1"}},
};

TEST_F(Deployment, FillsTheRecordsAndTheManagersAttributes) {
  install_cfg();
  install(fixtures::depl_image("moviqmap", fixtures::depl_xml(kMotionTable)));
  void* k1 = controller_.add_variable("K1", sizeof(MOVIQAXIS_typ));
  controller_.add_variable("X2", sizeof(MOVIQAXIS_typ), 2);  // two elements: not used
  const fixtures::CfgRead r =
      fixtures::read_cfg([](NcCfgSummary& s) { s.simulation_target = 1; });
  ASSERT_EQ(r.result, man::ncCFG_OK) << ::testing::PrintToString(fixtures::log_lines(controller_));
  const NcCfgSummary& s = r.summary;

  // Six records: the disabled object is dropped; nodes 5 and 3 are added.
  ASSERT_EQ(s.depl_count, 6u);
  EXPECT_EQ(s.module_count, 5);
  EXPECT_EQ(s.object_count, 9 * 5 + 1);
  EXPECT_EQ(nodes_of(s.interfaces.plk_table, ncCFG_PLK_IF), (std::vector<uint16_t>{1, 2, 5}));
  EXPECT_EQ(nodes_of(s.interfaces.kpd_table, ncCFG_KPD_IF), (std::vector<uint16_t>{1, 3}));

  const NcDeplRecord* d = s.depl;
  struct Expect {
    const char* name;
    uint16_t if_type, if_index, node, obj_type, channel;
    uint8_t cnc_enabled, sim_given, sim_kind;
  } expect[] = {
      {"NcMan", ncIF_NOT_GIVEN, 0, 0xFFFF, ncMANAGER, 0, 0, 0, 0},
      {"X1", ncIF_POWERLINK, 0, 5, ncAXIS, 0, 1, ncDEPL_SIM_BY_ATTRIBUTE, ncSIM_COMPLETE},
      {"V1", ncIF_POWERLINK, 0, 1, ncV_AXIS, 0, 0, ncDEPL_SIM_BY_TARGET, ncSIM_STANDARD},
      {"X2", ncIF_POWERLINK, 0, 2, ncAXIS, 1, 0, ncDEPL_SIM_BY_TARGET, ncSIM_STANDARD},
      {"M1", ncIF_POWERLINK, 0, 2, ncMODULE, 2, 0, 0, 0},
      {"K1", ncIF_KPD, 0, 3, ncAXIS, 0, 0, ncDEPL_SIM_BY_TARGET, ncSIM_STANDARD},
  };
  for (uint32_t i = 0; i < 6; ++i) {
    const Expect& e = expect[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(str(d[i].name), e.name);
    EXPECT_EQ(d[i].if_type, e.if_type);
    EXPECT_EQ(d[i].if_index, e.if_index);
    EXPECT_EQ(d[i].node, e.node);
    EXPECT_EQ(d[i].obj_type, e.obj_type);
    EXPECT_EQ(d[i].channel, e.channel);
    EXPECT_EQ(d[i].owner, 128);
    EXPECT_EQ(d[i].cnc_enabled, e.cnc_enabled);
    EXPECT_EQ(d[i].sim_given, e.sim_given);
    EXPECT_EQ(d[i].sim_kind, e.sim_kind);
    EXPECT_EQ(d[i].from_map_table, 1);  // "moviqmap" upper-cased
    EXPECT_EQ(d[i].object, nullptr);
  }
  // The texts refer into the table.
  EXPECT_EQ(str(d[0].mod_pos), "C3431300");
  EXPECT_EQ(str(d[0].network_init), "BasisInitOff,AutomaticInitOn");
  EXPECT_EQ(str(d[0].disabled), "4");  // NetBasisInitNr
  EXPECT_EQ(str(d[0].if_name), "<not given>");
  EXPECT_EQ(str(d[1].if_name), "IF1");
  EXPECT_EQ(str(d[1].init_par_module), "ipX1");
  EXPECT_EQ(str(d[1].vtr_par_module), "vtrX1");
  EXPECT_EQ(str(d[1].mod_pos), "3600,10");
  EXPECT_EQ(str(d[1].network_init), "BasisInitOn");
  EXPECT_EQ(str(d[1].disabled), "0");
  EXPECT_EQ(str(d[1].cyclic_class), "2");
  EXPECT_EQ(str(d[2].network_init), "<not given>");
  EXPECT_EQ(str(d[5].kpd_hw_pv), "hwK1");
  EXPECT_EQ(str(d[5].if_name), "KPD_A");
  // The application variable of one element and 1228 bytes.
  EXPECT_EQ(d[5].app_variable, k1);
  EXPECT_EQ(d[3].app_variable, nullptr);
  EXPECT_EQ(s.app_var_axes, 1u);
  EXPECT_EQ(s.app_var_vaxes, 0u);

  // The manager's attributes that go to the summary and the configuration.
  EXPECT_EQ(s.prio_idle_task, 30);
  EXPECT_EQ(s.interfaces.plk_table[ncCFG_PLK_CYCLE_TIME_MODE], 2);
  EXPECT_EQ(s.interfaces.kpd_table[ncCFG_KPD_TASK_CLASS], 1);
  const std::vector<LogLine> info = {{10561, 128, 2, "PrioNcIdleTask: 30"},
                                     {10561, 128, 3, "IF1: VantorCycleTimeMode = 2"},
                                     {10561, 128, 3, "KPD_A: TaskClassNumber = 1"}};
  EXPECT_EQ(fixtures::log_lines(controller_), info);

  // At the list build: the control word and the modules' NetworkInit defaults.
  auto list = std::make_unique<NcList>();
  list->depl = s.depl;
  list->depl_count = s.depl_count;
  ASSERT_EQ(man::read_depl_nc_man_attr(list.get()), 0);
  EXPECT_EQ(list->man_error, 0);
  const uint32_t ctrl = list->man_ctrl;
  EXPECT_EQ(ctrl, 0xC3431300u);
  for (uint32_t bit : {ncMANCTRL_SIOS_NET_CYCLE, ncMANCTRL_NO_SIOS_BINDING, ncMANCTRL_PROFILING,
                       ncMANCTRL_TEST_NO_COPY, ncMANCTRL_TEST_NO_STOP, ncMANCTRL_NO_AUTO_OVERRIDE,
                       ncMANCTRL_NO_AUTO_ERROR_READ, ncMANCTRL_NO_CYCLIC_TIMEOUT}) {
    EXPECT_NE(ctrl & bit, 0u) << std::hex << bit;
  }
  EXPECT_EQ((ctrl & ncMANCTRL_SIOS_IMAGE_COUNT) >> ncMANCTRL_SIOS_IMAGE_SHIFT, 3u);
  const NcNetworkInitPar& n = list->network_init;
  EXPECT_EQ(n.basis_off, 1);
  EXPECT_EQ(n.automatic_off, 0);
  EXPECT_EQ(n.mode2, 0);
  EXPECT_EQ(n.flags, ncNETINIT_GLOBAL);

  // The axis's own NetworkInit, kept by its module.
  NcNetworkInitPar own{};
  EXPECT_EQ(man::read_NetworkInit(&own, &d[1]), 0);
  EXPECT_EQ(own.basis_off, 0);
  EXPECT_EQ(own.automatic_off, 1);

  // The manager records and the axes, one type at a time.
  uint32_t cursor = 0;
  NcDeplRecord* found = nullptr;
  std::vector<std::string> axes;
  while (man::search_next_ncobj_typ_depl_rec(list.get(), ncAXIS, &cursor, &found) == 0)
    axes.push_back(str(found->name));
  EXPECT_EQ(axes, (std::vector<std::string>{"X1", "X2", "K1"}));
  EXPECT_EQ(found, nullptr);
}

TEST(DeploymentSimulation, TargetSimulatesAxesWithoutTheirOwnSetting) {
  const struct {
    uint8_t target;
    const char* simulation;  // "" leaves the attribute out
    uint8_t given, kind;
  } cases[] = {{0, "", 0, ncSIM_OFF},
               {1, "", ncDEPL_SIM_BY_TARGET, ncSIM_STANDARD},
               {1, "Off", ncDEPL_SIM_BY_ATTRIBUTE, ncSIM_OFF},
               {0, "STANDARD", ncDEPL_SIM_BY_ATTRIBUTE, ncSIM_STANDARD}};
  for (const auto& c : cases) {
    oz::Controller controller;
    NcCfgSpec plan;
    plan.plk = {{"IF1", {1}}};
    XmlAttrs vaxis = {{"Name", "V1"},
                      {"Type", "ncV_AXIS"},
                      {"InterfaceType", "Powerlink"},
                      {"InterfaceName", "IF1"},
                      {"NodeNumber", "1"}};
    if (*c.simulation != '\0') vaxis.emplace_back("VantorSimulation", c.simulation);
    XmlAttrs module = {{"Name", "M1"},
                       {"Type", "ncMODULE"},
                       {"InterfaceType", "Powerlink"},
                       {"InterfaceName", "IF1"},
                       {"NodeNumber", "1"}};
    std::string error;
    ASSERT_TRUE(
        controller.install_module(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)), &error));
    ASSERT_TRUE(controller.install_module(
        fixtures::depl_image("MOVIQMAP", fixtures::depl_xml({vaxis, module})), &error));
    const fixtures::CfgRead r =
        fixtures::read_cfg([&](NcCfgSummary& s) { s.simulation_target = c.target; });
    ASSERT_EQ(r.result, man::ncCFG_OK);
    ASSERT_EQ(r.summary.depl_count, 2u);
    SCOPED_TRACE(::testing::Message() << int{c.target} << " " << c.simulation);
    EXPECT_EQ(r.summary.depl[0].sim_given, c.given);
    EXPECT_EQ(r.summary.depl[0].sim_kind, c.kind);
    EXPECT_EQ(r.summary.depl[1].sim_given, 0);  // module objects are never simulated so
  }
}

TEST_F(Deployment, CncTableTakesAxesOnlyAndDropsTheRest) {
  install_cfg();
  install(fixtures::data_module_image({"tronxman", 0, 0, 0x1000, {}, {{1}}}));
  const std::vector<XmlAttrs> cnc = {
      {{"Name", "C1"},
       {"Type", "ncAXIS"},
       {"InterfaceType", "Powerlink"},
       {"InterfaceName", "IF1"},
       {"NodeNumber", "6"},
       {"InitParameterModule", "ignored"}},
      // "Virtual" interfaces are drive-over-I/O ones named with "KPD:".
      {{"Name", "C2"},
       {"Type", "ncACHSE"},
       {"InterfaceType", "Virtual"},
       {"InterfaceName", "KPD:KPD_A"},
       {"NodeNumber", "4"}},
      {{"Name", "C3"},
       {"Type", "ncAXIS"},
       {"InterfaceType", "Virtual"},
       {"InterfaceName", "KPD_A"},
       {"NodeNumber", "5"}},
      {{"Name", "C4"}, {"Type", "ncV_AXIS"}},
      {{"Name", "C5"}, {"Type", "ncAXIS"}, {"InterfaceType", "KPD"}},
  };
  install(fixtures::depl_image("TRONXMAP", fixtures::depl_xml(cnc), 144));
  const fixtures::CfgRead r = fixtures::read_cfg();
  ASSERT_EQ(r.result, man::ncCFG_OK) << ::testing::PrintToString(fixtures::log_lines(controller_));
  ASSERT_EQ(r.summary.depl_count, 2u);
  const NcDeplRecord* d = r.summary.depl;
  EXPECT_EQ(str(d[0].name), "C1");
  EXPECT_EQ(d[0].owner, 144);
  EXPECT_EQ(d[0].from_map_table, 1);
  EXPECT_EQ(str(d[0].init_par_module), "<not given>");  // a motion-table attribute
  EXPECT_EQ(str(d[1].name), "C2");
  EXPECT_EQ(d[1].if_type, ncIF_KPD);
  EXPECT_EQ(str(d[1].if_name), "KPD_A");
  EXPECT_TRUE(fixtures::log_lines(controller_).empty());
}

TEST(NetworkInitText, KnownTextsOnlyAndExactly) {
  const struct {
    const char* text;
    uint16_t result_manager, result_axis;
    uint8_t basis_off, automatic_off;
  } cases[] = {
      {"BasisInitOff", 0, 0, 1, 1},
      {"BasisInitOn", 0, 0, 0, 1},
      {"AutomaticInitOff", 0, 0, 0, 1},
      {"AutomaticInitOn", 0, 0, 0, 0},
      {"BasisInitOff,AutomaticInitOff", 0, 0, 1, 1},
      {"BasisInitOff,AutomaticInitOn", 0, 0, 1, 0},
      {"BasisInitOn,AutomaticInitOff", 0, 0, 0, 1},
      {"BasisInitOn,AutomaticInitOn", 0, 0, 0, 0},
      // A prefix, a longer text, other case: the defaults and the error.
      {"BasisInit", 32164, 32167, 0, 1},
      {"BasisInitOffX", 32164, 32167, 0, 1},
      {"basisinitoff", 32164, 32167, 0, 1},
      {"BasisInitOff, AutomaticInitOn", 32164, 32167, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (uint16_t type : {uint16_t{ncMANAGER}, uint16_t{ncAXIS}}) {
      NcDeplRecord r{};
      r.obj_type = type;
      r.network_init = {c.text, static_cast<uint32_t>(std::string(c.text).size())};
      NcNetworkInitPar p{};
      p.mode2 = 7;  // the defaults replace everything
      p.flags = 0x80;
      const uint16_t expected = type == ncMANAGER ? c.result_manager : c.result_axis;
      EXPECT_EQ(man::read_NetworkInit(&p, &r), expected);
      EXPECT_EQ(p.basis_off, c.basis_off);
      EXPECT_EQ(p.automatic_off, c.automatic_off);
      EXPECT_EQ(p.mode2, 0);
      EXPECT_EQ(p.flags, 0);
    }
  }
}

}  // namespace
