// Drive-parameter tables in XML, read one parameter at a time, and the
// drive-parameter configuration of "moviqcfg".
#include "nc_vtr_par.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixtures.h"
#include "nc_list_fixture.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;

// The part of a parameter that the tests compare. Its equality lets whole vectors be compared at
// once, and the output operator below makes a mismatch readable.
struct Read {
  uint16_t par_id;
  std::string value;
  uint32_t version_from;
  bool operator==(const Read&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.par_id << ", \"" << r.value << "\", " << r.version_from << "}";
}

// Every parameter of a table, and how the reading ended.
struct Table {
  // Holds the parameters in the order of the table. The end is the reader's last return value, 0
  // for a regular end, or the -2 that read_all sets when the initialisation itself fails.
  std::vector<Read> params;
  int32_t end = 0;
  NcErrRecord error{};
};
// Initialises the reader once, then calls it as long as it returns 1, which means one more
// parameter was read. Any other value ends the loop and is kept.
Table read_all(const std::string& xml) {
  Table t;
  man::NcVtrParTable table;
  if (man::init_xml_vtr_par(&table, xml.data(), static_cast<uint32_t>(xml.size()), &t.error) != 0) {
    t.end = -2;
    return t;
  }
  // The limit keeps a reader that never reaches its end from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    t.end = man::rd_next_xml_vtr_par(&table, &t.error);
    if (t.end != 1) break;
    t.params.push_back({table.par_id, table.value, table.version_from});
    EXPECT_EQ(table.count, t.params.size());
  }
  return t;
}

TEST(VtrParXml, ParametersEntryByEntry) {
  // The entry 130 with the fourth field set is missing from the expected list, so the reader
  // passes over it and goes on. VersionFrom is taken as decimal or hexadecimal with either prefix:
  // "7" gives 7 and "0X10" gives 16.
  const std::string xml = fixtures::vtr_par_xml({{128, "1000", "0x5000"},
                                                 {129, "-2.5", ""},
                                                 {130, "x", "", true},
                                                 {131, "12", "7"},
                                                 {4711, "0x1F", "0X10"}});
  man::NcVtrParTable table;
  NcErrRecord error{};
  ASSERT_EQ(man::init_xml_vtr_par(&table, xml.data(), static_cast<uint32_t>(xml.size()), &error),
            0);
  ASSERT_EQ(man::rd_next_xml_vtr_par(&table, &error), 1);
  EXPECT_EQ(table.par_id, 128);
  EXPECT_STREQ(table.value, "1000");
  EXPECT_EQ(table.version_from, 0x5000u);
  EXPECT_EQ(table.count, 1u);
  // The position just behind the Value text in the table.
  ASSERT_EQ(table.value_length, 4u);
  // Going back 4 characters from the position and taking 5 yields the value and its closing quote,
  // which proves that the position is exactly behind the text.
  EXPECT_EQ(xml.substr(table.value_position - 4, 5), "1000\"");

  const Table t = read_all(xml);
  EXPECT_EQ(t.params,
            (std::vector<Read>{
                {128, "1000", 0x5000}, {129, "-2.5", 0}, {131, "12", 7}, {4711, "0x1F", 0x10}}));
  EXPECT_EQ(t.end, 0);
  EXPECT_EQ(t.error.error, 0);
}

TEST(VtrParXml, GroupsAreEnteredAndLeft) {
  std::string xml = "<VantorParameters><Motor Name='m'>";
  // Nine groups inside Motor and the root element put the first parameter eleven levels deep. They
  // are closed in reverse order, so each end tag meets its own group.
  for (int i = 0; i < 9; ++i) xml += "<G" + std::to_string(i) + ">";
  xml += "<Parameter ID='1' Value='a'/>";
  for (int i = 8; i >= 0; --i) xml += "</G" + std::to_string(i) + ">";
  xml +=
      "<Parameter ID='2' Value='b'></Parameter></Motor><Empty/>"
      "<Parameter Value='c' ID='3' Other='ignored'/></VantorParameters>"
      "<Parameter ID='9' Value='behind the table'/>";
  // The end tag of the root element ends the reading, so parameter 9 behind it is not delivered.
  // The order of the attributes does not matter, and unknown ones are skipped.
  const Table t = read_all(xml);
  EXPECT_EQ(t.params, (std::vector<Read>{{1, "a", 0}, {2, "b", 0}, {3, "c", 0}}));
  EXPECT_EQ(t.end, 0);
}

TEST(VtrParXml, LongValuesAreKeptInTheirBufferAndFoundInTheTable) {
  const std::string value(100, '7');
  const std::string xml = fixtures::vtr_par_xml({{5, value, ""}});
  man::NcVtrParTable table;
  NcErrRecord error{};
  ASSERT_EQ(man::init_xml_vtr_par(&table, xml.data(), static_cast<uint32_t>(xml.size()), &error),
            0);
  ASSERT_EQ(man::rd_next_xml_vtr_par(&table, &error), 1);
  // The buffer takes 79 characters of the 100, yet value_length still says 100. A caller that
  // needs the whole value must take it from the table through value_position.
  EXPECT_EQ(std::string(table.value), value.substr(0, 79));
  EXPECT_EQ(table.value_length, 100u);
  EXPECT_EQ(xml.substr(table.value_position - 100, 100), value);
}

TEST(VtrParXml, EmptyTable) {
  EXPECT_EQ(read_all("<VantorParameterTable/>").end, 0);
  EXPECT_EQ(read_all("<VantorParameterTable></VantorParameterTable>").end, 0);
}

// The drive-parameter configuration: two POWERLINK nodes on interface 0.
class VtrParConfig : public ::testing::Test {
 protected:
  VtrParConfig() : nc_({{0x8001, 1, 0}, {0x8001, 2, 0}}) {}
  // The list's table of system functions has to be filled before the configuration is read.
  void SetUp() override { ASSERT_EQ(man::InitOzFunct(&nc_.list()->oz), 0); }
  // Puts section1 into "moviqcfg" behind the section that describes the network; it is later read
  // as section 1.
  void install(const Bytes& section1) {
    fixtures::NcCfgSpec plan;
    plan.plk = {{"IF1", {1, 2}}};
    std::string error;
    ASSERT_TRUE(controller_.install_module(
        fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), 0x5082, section1), &error))
        << error;
  }
  // Declared before nc_, so the controller is built first and still exists when the list is taken
  // down.
  oz::Controller controller_;
  fixtures::NcListFixture nc_;
};

TEST_F(VtrParConfig, ChannelsPointToTheirLists) {
  const Bytes list_a = fixtures::vtr_cfg_record(128, {1, 2, 3, 4});
  const Bytes list_b = fixtures::vtr_cfg_record(1052, {9});
  // Each entry names interface, node, channel and its list. The lists lie one after the other from
  // byte 32, in the order of the entries.
  install(fixtures::vtr_cfg_section({{0, 1, 0, list_a}, {0, 2, 2, list_b}, {0, 1, 1, {}}}));
  ASSERT_EQ(man::read_p_cfg_vtr_par(nc_.list()), 0);
  EXPECT_EQ(nc_.list()->man_error, 0);
  void* section = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read("moviqcfg", 1, &section, &length), 0);
  const auto* data = static_cast<const uint8_t*>(section);
  EXPECT_EQ(nc_.list()->vtr_par_cfg, data);
  EXPECT_EQ(nc_.list()->vtr_par_cfg_length, length);
  // The channels point into the section itself instead of holding copies, so the section has to
  // stay in place as long as they are used.
  EXPECT_EQ(nc_.module(0)->channels[0].vtr_par_list, data + 32);
  EXPECT_EQ(nc_.module(1)->channels[2].vtr_par_list, data + 32 + list_a.size());
  EXPECT_EQ(nc_.module(0)->channels[1].vtr_par_list, nullptr);  // its list is empty
  EXPECT_EQ(nc_.module(1)->channels[0].vtr_par_list, nullptr);
}

// A section with no usable content counts as no configuration and not as an error: the call
// returns 0, man_error stays 0 and no section is kept.
TEST(VtrParConfigSection, NothingToRead) {
  const Bytes cases[] = {{}, {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 8, 0, 0, 0, 0, 0}};
  for (const Bytes& section1 : cases) {
    oz::Controller controller;
    fixtures::NcListFixture nc({{0x8001, 1, 0}});
    ASSERT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
    fixtures::NcCfgSpec plan;
    plan.plk = {{"IF1", {1}}};
    std::string error;
    ASSERT_TRUE(controller.install_module(
        fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), 0x5082, section1), &error));
    EXPECT_EQ(man::read_p_cfg_vtr_par(nc.list()), 0);
    EXPECT_EQ(nc.list()->man_error, 0);
    EXPECT_EQ(nc.list()->vtr_par_cfg, nullptr);
  }
}

TEST_F(VtrParConfig, WithoutTheModule) {
  // Here the module itself is missing, which is an error. The manager's error is set, and its info
  // carries the status of the system call.
  EXPECT_EQ(man::read_p_cfg_vtr_par(nc_.list()), 1);
  EXPECT_EQ(nc_.list()->man_error, 32069);
  EXPECT_EQ(nc_.list()->man_error_info, MO_ERR_NOT_FOUND);
}

// A record takes 6 bytes plus its length, and 2 bytes must be left before the end of the 32-byte
// section. At 0 a length of 24 ends at 30 and fits, 25 ends at 31 and does not; an empty record
// fits at 24 but not at 26. A length above the caller's limit has its own error, with the limit as
// info.
TEST(VtrParRecord, BoundsOfOneRecord) {
  uint8_t section[32] = {};
  const uint8_t* end = section + sizeof section;
  const struct {
    uint32_t at;
    uint16_t length;
    uint16_t limit;
    uint16_t valid;
    uint16_t error;
    uint32_t info;
  } cases[] = {
      {0, 24, 252, 1, 0, 0},      // ends 2 bytes before the section end
      {0, 25, 252, 0, 32249, 0},  // ends 1 byte before it
      {24, 0, 252, 1, 0, 0},     {26, 0, 252, 0, 32249, 0},
      {0, 8, 6, 0, 32250, 6},  // longer than the caller takes
      {0, 6, 6, 1, 0, 0},
  };
  for (const auto& c : cases) {
    // A new record for each case, so an error left by an earlier one cannot show up in a case that
    // expects 0.
    NcErrRecord e{};
    EXPECT_EQ(man::vtr_par_desc_valid(section + c.at, end, c.length, c.limit, &e), c.valid)
        << c.at << " " << c.length;
    EXPECT_EQ(e.error, c.error) << c.at << " " << c.length;
    EXPECT_EQ(e.info, c.info);
  }
}

}  // namespace
