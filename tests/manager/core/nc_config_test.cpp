// Reading the NC configuration module into the configuration summary.
#include "nc_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/nc_cfg.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;
using fixtures::CfgInterface;
using fixtures::NcCfgSpec;

struct CfgRead {
  uint16_t result = 0xFFFF;
  man::NcCfgError error{0xFFFF, 0xFFFF};
  NcCfgSummary summary{};
  uint8_t* copy = nullptr;
  uint32_t length = 0;
};

// A controller with the configuration installed, read by a manager of
// version 0x5082.
class ConfigRead : public ::testing::Test {
 protected:
  void install(const Bytes& image) {
    std::string error;
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(controller_.install_module(image, &error)) << error;
  }
  CfgRead read(const NcCfgSpec& plan, uint16_t cfg_version = 0x5082) {
    install(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), cfg_version));
    return read_installed();
  }
  CfgRead read_installed() {
    CfgRead r;
    EXPECT_EQ(man::InitOzFunct(&r.summary.oz), 0);
    r.summary.library_present = 1;  // set by the start-up before
    man::NcModProperties manager{};
    manager.version = 0x5082;
    r.result = man::read_nc_cfg(&manager, &r.copy, &r.error, &r.summary, &r.length);
    return r;
  }
  oz::Controller controller_;
};

std::vector<uint16_t> nodes_of(const uint8_t* record, const NcCfgIfLayout& l) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < nc_cfg_if_node_count(record, l); ++i)
    out.push_back(nc_cfg_if_node(record, l, i));
  return out;
}

NcCfgSpec three_kinds() {
  NcCfgSpec s;
  s.manager_class = 4;
  s.trace_per_module = 100;
  s.area9 = 100;
  s.can = {{"CAN0", {5, 3}}};
  s.plk = {{"IF1", {7, 2, 4}, 0, 0, 1}, {"IF2", {1}}};
  s.kpd = {{"KPD_A", {2, 1}, 0, 64}, {"KPD_B", {3}, 1, 32}, {"KPD_C", {}, 2, 16}};
  return s;
}

TEST_F(ConfigRead, ThreeKindsOfInterfacesFillTheSummary) {
  const Bytes section = fixtures::nc_cfg_section(three_kinds());
  const CfgRead r = read(three_kinds());
  ASSERT_EQ(r.result, man::ncCFG_OK);
  EXPECT_EQ(r.error.error, 0);
  const NcCfgSummary& s = r.summary;

  // Nine modules: 2 CAN, 4 POWERLINK, 3 drive-over-I/O nodes.
  EXPECT_EQ(s.module_count, 9);
  EXPECT_EQ(s.object_count, 9 * 9 + 1);
  EXPECT_EQ(s.interfaces.if_count, 6);
  EXPECT_EQ(s.interfaces.can_count, 1);
  EXPECT_EQ(s.interfaces.plk_count, 2);
  EXPECT_EQ(s.interfaces.kpd_count, 3);
  EXPECT_EQ(s.directory_entries, 2u * (6 * 9 + 6) + 1);
  EXPECT_EQ(s.trace_entries, 900u);
  EXPECT_EQ(s.trace_header_size, 16u);
  EXPECT_EQ(s.directory_and_trace_size, 24u + 12 * s.directory_entries + 16 + 20 * 900);

  // The tables lie in the copy, one behind the other.
  ASSERT_NE(s.cfg, nullptr);
  EXPECT_EQ(s.cfg, r.copy);
  EXPECT_EQ(r.length, section.size());
  EXPECT_EQ(s.interfaces.can_table, s.cfg + 28);
  EXPECT_EQ(s.interfaces.plk_table, s.cfg + 32 + 104);
  EXPECT_EQ(s.interfaces.kpd_table, s.cfg + 36 + 104 + 2 * 544);
  EXPECT_EQ(std::memcmp(s.interfaces.plk_table + 544, "IF2", 4), 0);

  // Node lists sorted and counted in the records.
  EXPECT_EQ(nodes_of(s.interfaces.can_table, ncCFG_CAN_IF), (std::vector<uint16_t>{3, 5}));
  EXPECT_EQ(nodes_of(s.interfaces.plk_table, ncCFG_PLK_IF), (std::vector<uint16_t>{2, 4, 7}));
  EXPECT_EQ(s.interfaces.plk_table[ncCFG_PLK_CYCLE_TIME_MODE], 1);
  EXPECT_EQ(nodes_of(s.interfaces.kpd_table, ncCFG_KPD_IF), (std::vector<uint16_t>{1, 2}));

  // Drive over I/O: class 0 runs in the manager's class 4, class 1 is the
  // other class; nodes and broadcast bytes of interfaces with nodes.
  EXPECT_EQ(s.interfaces.kpd_table[ncCFG_KPD_TASK_CLASS], 4);
  EXPECT_EQ(s.interfaces.kpd_table[440 + ncCFG_KPD_TASK_CLASS], 1);
  EXPECT_EQ(s.interfaces.kpd_table[880 + ncCFG_KPD_TASK_CLASS], 2);  // no nodes: left alone
  EXPECT_EQ(s.kpd_class_in_manager, 4);
  EXPECT_EQ(s.kpd_class_other, 1);
  EXPECT_EQ(s.interfaces.kpd_nodes, 3);
  EXPECT_EQ(s.interfaces.kpd_broadcast_bytes, 96u);

  // Area 9 is at least 252; the rest of the header is copied as it is.
  EXPECT_EQ(moviq::get_u16le(s.cfg + ncCFG_AREA9_SIZE), 252);
  EXPECT_EQ(moviq::get_u16le(s.cfg + ncCFG_HEADER), 0xFFFE);
  EXPECT_EQ(s.cfg[ncCFG_MANAGER_CLASS], 4);

  // The module, the empty deployment behind the copy and its reserve, and
  // what the start-up had set.
  man::NcModProperties module;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&s.oz, "moviqcfg", &module), 0);
  EXPECT_EQ(s.cfg_module, module.address);
  EXPECT_EQ(s.depl_count, 0u);
  EXPECT_EQ(static_cast<const void*>(s.depl),
            static_cast<const void*>(s.cfg + ((section.size() + 3) & ~3u) + 440));
  EXPECT_NE(s.marked_axes, nullptr);
  EXPECT_EQ(moviq::get_u32le(s.marked_axes), 0u);
  EXPECT_EQ(s.library_present, 1);
  EXPECT_EQ(s.cnc_present, 0);
  EXPECT_TRUE(fixtures::log_lines(controller_).empty());
}

TEST_F(ConfigRead, KpdPrefixedPowerlinkInterfaceBecomesADriveOverIoInterface) {
  NcCfgSpec plan;
  plan.plk = {{"KPD.Line1", {2, 1}}, {"IF2", {3}}};
  const Bytes section = fixtures::nc_cfg_section(plan);
  const CfgRead r = read(plan);
  ASSERT_EQ(r.result, man::ncCFG_OK);
  const NcCfgSummary& s = r.summary;
  EXPECT_EQ(s.interfaces.kpd_count, 1);
  EXPECT_EQ(s.interfaces.plk_count, 2);
  EXPECT_EQ(s.interfaces.if_count, 3);
  EXPECT_EQ(r.length, section.size() + 440);
  ASSERT_EQ(s.interfaces.kpd_table, s.interfaces.plk_table + 2 * 544 + 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(s.interfaces.kpd_table), "Line1");
  EXPECT_EQ(nc_cfg_if_node_count(s.interfaces.kpd_table, ncCFG_KPD_IF), 0);
  EXPECT_EQ(s.module_count, 3);  // the POWERLINK nodes
}

TEST(ConfigSummary, NetworkTraceSizeAndLayout) {
  const struct {
    uint16_t per_module;
    bool big;
    uint32_t entries;
    uint32_t header;
  } cases[] = {
      {100, false, 1000, 16},
      {10000, false, 65535, 16},  // capped
      {10000, true, 100000, 28},  // 32-bit layout
      {6553, true, 65530, 16},
  };
  for (const auto& c : cases) {
    oz::Controller controller;
    NcCfgSpec plan;
    plan.trace_per_module = c.per_module;
    plan.big_trace = c.big;
    plan.plk = {{"IF1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    std::string error;
    ASSERT_TRUE(
        controller.install_module(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)), &error));
    NcCfgSummary s{};
    ASSERT_EQ(man::InitOzFunct(&s.oz), 0);
    man::NcModProperties manager{};
    manager.version = 0x5082;
    man::NcCfgError e{};
    ASSERT_EQ(man::read_nc_cfg(&manager, nullptr, &e, &s, nullptr), 0);
    EXPECT_EQ(s.trace_entries, c.entries) << c.per_module << " " << c.big;
    EXPECT_EQ(s.trace_header_size, c.header) << c.per_module << " " << c.big;
  }
}

TEST(ConfigSummary, CncProductPresence) {
  const struct {
    uint16_t cnc_version;  // 0: no "tronxman"
    uint16_t options;
    uint8_t present;
  } cases[] = {{0, 0, 0}, {0x1000, 0, 1}, {0x0FFF, 0, 0}, {0x1000, 1, 0}, {0x2105, 0, 1}};
  for (const auto& c : cases) {
    oz::Controller controller;
    NcCfgSpec plan;
    plan.options = c.options;
    plan.plk = {{"IF1", {1}}};
    std::string error;
    ASSERT_TRUE(
        controller.install_module(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)), &error));
    if (c.cnc_version != 0) {
      ASSERT_TRUE(controller.install_module(
          fixtures::data_module_image({"tronxman", 0, 0, c.cnc_version, {}, {{1}}}), &error));
    }
    NcCfgSummary s{};
    ASSERT_EQ(man::InitOzFunct(&s.oz), 0);
    man::NcModProperties manager{};
    manager.version = 0x5082;
    man::NcCfgError e{};
    ASSERT_EQ(man::read_nc_cfg(&manager, nullptr, &e, &s, nullptr), 0);
    EXPECT_EQ(s.cnc_present, c.present) << std::hex << c.cnc_version << " " << c.options;
  }
}

TEST_F(ConfigRead, ConfigurationOfAnEarlierRevisionOfTheGeneration) {
  NcCfgSpec plan;
  plan.plk = {{"IF1", {1}}};
  EXPECT_EQ(read(plan, 0x5081).result, man::ncCFG_OK);
}

TEST_F(ConfigRead, NoModuleAtAllIsAWarningAndLeavesTheSummary) {
  NcCfgSpec plan;
  plan.plk = {{"IF1", {}}};
  plan.kpd = {{"KPD_A", {}}};
  const CfgRead r = read(plan);
  EXPECT_EQ(r.result, man::ncCFG_NO_AXIS);
  EXPECT_EQ(r.error.error, 0);
  EXPECT_EQ(r.error.info, 0);
  EXPECT_EQ(r.summary.cfg, nullptr);
  EXPECT_EQ(r.summary.module_count, 0);
  EXPECT_EQ(r.summary.library_present, 1);
  EXPECT_EQ(fixtures::log_lines(controller_),
            (std::vector<fixtures::LogLine>{{10560, 0, 2, "MOVIQMAN: No axis configured"}}));
}

TEST_F(ConfigRead, NoMemoryForTheCopy) {
  NcCfgSpec plan;
  plan.plk = {{"IF1", {1}}};
  const Bytes section = fixtures::nc_cfg_section(plan);
  install(fixtures::nc_cfg_image(section));
  controller_.inject_fault("memory");
  const CfgRead r = read_installed();
  EXPECT_EQ(r.result, man::ncCFG_FAILED);
  EXPECT_EQ(r.error.error, 10522);
  EXPECT_EQ(r.error.info, ((section.size() + 3) & ~3u) + 440 + 4);
  EXPECT_EQ(r.summary.cfg, nullptr);
}

TEST(NodeNumbers, SortAndUse) {
  uint16_t list[] = {7, 2, 253, 1, 4};
  man::sort_node_nr(list, 5);
  EXPECT_EQ(std::vector<uint16_t>(list, list + 5), (std::vector<uint16_t>{1, 2, 4, 7, 253}));

  uint32_t bits[8] = {};
  EXPECT_EQ(man::node_nr_used(1, bits), 0);
  EXPECT_EQ(bits[0], 1u);
  EXPECT_EQ(man::node_nr_used(1, bits), 1);
  EXPECT_EQ(man::node_nr_used(33, bits), 0);
  EXPECT_EQ(bits[1], 1u);
  EXPECT_EQ(man::node_nr_used(256, bits), 0);
  EXPECT_EQ(bits[7], 0x80000000u);
  EXPECT_EQ(man::node_nr_used(256, bits), 1);
  EXPECT_EQ(man::node_nr_used(0, bits), 0);  // outside the set: never used
  EXPECT_EQ(man::node_nr_used(257, bits), 0);
}

}  // namespace
