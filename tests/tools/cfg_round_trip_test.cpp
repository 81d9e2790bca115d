// moviq-cfg round trips: per kind of project file, a small project built
// into a store, the store loaded into a virtual controller and read by the
// manager's readers, against the same modules built by hand with the
// fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_project.h"
#include "cfg_read.h"
#include "dump.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_etx.h"
#include "nc_dbl_module.h"
#include "nc_error_texts.h"
#include "nc_etx_module.h"
#include "nc_initpar.h"
#include "nc_list_fixture.h"
#include "nc_module.h"
#include "nc_vtr_par.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "oz/pv.h"
#include "oz/store.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "parid/manager_tables.h"

namespace {

using cfgtest::Files;
using cfgtest::fs::path;
using fixtures::Bytes;

// Compares what the same reader sees in two controllers, one loaded from a store that the tool
// built out of project text and one filled with modules assembled from a fixture spec. The readers
// are not handed a controller, so a test keeps one alive in a block, collects plain values that
// outlive it, and lets it go before the other is made. The later tests do without the second
// controller and hold the store's files, its listing or its loaded modules against expected
// values. The project.cfg texts written here start with this line.
const std::string kController = "taskclass 1 cycle 400us\n";

// A project of the files given (project.cfg among them), built and loaded.
std::unique_ptr<oz::Controller> load_project(const std::string& name, const Files& files,
                                             const std::string& code_folder = "") {
  // The project and the store are sibling folders in one scratch folder, so the store's output
  // never mixes with the project's input.
  const path dir = cfgtest::scratch(name);
  cfgtest::write_files(dir / "project", files);
  const std::string built = cfgtest::build(dir / "project", dir / "store", code_folder);
  EXPECT_EQ(built, "");
  // A function that returns a value cannot use ASSERT, so a failed build is recorded above and
  // null is returned. The caller's own ASSERT_NE then ends the test before a reader runs without a
  // controller.
  if (!built.empty()) return nullptr;
  std::string error;
  auto c = oz::Controller::load_store((dir / "store").string(), &error);
  EXPECT_NE(c, nullptr) << error;
  return c;
}

// A controller holding the images built by hand.
std::unique_ptr<oz::Controller> load_images(const std::vector<Bytes>& images) {
  // An image that does not install is recorded as a failure with its error, but the rest are still
  // installed and the controller is still returned. The comparison that follows then shows what
  // was lost.
  auto c = std::make_unique<oz::Controller>();
  for (const Bytes& image : images) {
    std::string error;
    EXPECT_TRUE(c->install_module(image, &error)) << error;
  }
  return c;
}

// --- NC configuration ---------------------------------------------------------

// What read_nc_cfg gives, in a form two controllers can compare.
struct ConfigSeen {
  // Starts at 0, which is also the value for a good read. The records are kept as strings so that
  // a mismatch prints as readable text and nothing points into a controller that has gone.
  uint16_t result = 0;
  Bytes copy;
  std::vector<uint32_t> numbers;
  std::vector<std::string> depl;
  bool operator==(const ConfigSeen&) const = default;
};

std::string text(const NcDeplText& t) {
  return t.text == nullptr ? "<none " + std::to_string(t.length) + ">"
                           : std::string(t.text, t.length);
}

// Needs a controller that is alive. Both sides of a comparison come through here, so both are read
// with the same simulation_target of 1 and differ only in the modules installed.
ConfigSeen read_config() {
  const fixtures::CfgRead r = fixtures::read_cfg([](NcCfgSummary& s) { s.simulation_target = 1; });
  ConfigSeen seen;
  seen.result = r.result;
  // After a failed read only the result is filled in. Two reads that failed alike would therefore
  // compare equal, which is why the tests also check that the tool's result is 0.
  if (r.result != 0) return seen;
  const NcCfgSummary& s = r.summary;
  // The bytes are copied out because the comparison happens after the controller has been
  // destroyed.
  seen.copy.assign(r.copy, r.copy + r.length);
  seen.numbers = {s.module_count,         s.object_count,         s.directory_entries,
                  s.trace_entries,        s.trace_header_size,    s.directory_and_trace_size,
                  s.interfaces.if_count,  s.interfaces.can_count, s.interfaces.plk_count,
                  s.interfaces.kpd_count, s.interfaces.kpd_nodes, s.interfaces.kpd_broadcast_bytes,
                  s.kpd_class_in_manager, s.kpd_class_other,      s.depl_count,
                  s.prio_idle_task};
  for (uint32_t k = 0; k < s.depl_count; ++k) {
    const NcDeplRecord& d = s.depl[k];
    std::ostringstream o;
    // int{} makes these fields print as numbers; a byte-wide type put straight into the stream
    // would come out as a character. The order of the fields here is the order in the expected
    // string of the deployment test.
    o << d.if_type << " " << d.if_index << " " << d.node << " " << d.obj_type << " " << d.channel
      << " " << int{d.owner} << " " << int{d.sim_given} << " " << int{d.sim_kind} << " "
      << int{d.from_map_table} << " " << text(d.name) << " " << text(d.if_name) << " "
      << text(d.init_par_module) << " " << text(d.network_init);
    seen.depl.push_back(o.str());
  }
  return seen;
}

TEST(CfgRoundTrip, NcConfigurationGivesTheFixturesSummary) {
  // Node numbers are deliberately out of order (5 before 3; 7, 2, 4) and one size is in
  // hexadecimal, so the test also covers the order of the nodes and the reading of numbers: "0x20"
  // has to equal the 32 in the plan below.
  const std::string xml = R"(<?xml version="1.0"?>
<NcConfiguration ManagerTaskClass="4" TraceEntriesPerModule="100" Area9Size="100"
                 SafetyLogbook="1" ParallelCamTransfer="1" Option21="7" BigTrace="1"
                 SwResetAfterDownload="1" BroadcastDownload="1">
  <Can><Node Number="5"/><Node Number="3"/></Can>
  <Powerlink Name="IF1" CycleTimeMode="1" NetworkCoupling="1" ExtendedBroadcast="1">
    <Node Number="7"/><Node Number="2"/><Node Number="4"/>
  </Powerlink>
  <Powerlink Name="IF2"><Node Number="1"/></Powerlink>
  <DriveOverIo Name="KPD_A" BroadcastSize="64"><Node Number="2"/><Node Number="1"/></DriveOverIo>
  <DriveOverIo Name="KPD_B" TaskClass="1" BroadcastSize="0x20"><Node Number="3"/></DriveOverIo>
</NcConfiguration>
)";
  ConfigSeen from_tool;
  {
    auto c = load_project(
        "config", {{"project.cfg", kController + "configuration nc.xml\n"}, {"nc.xml", xml}});
    ASSERT_NE(c, nullptr);
    from_tool = read_config();
  }
  // The same settings as in the XML, written as a fixture spec. The CAN interface has no name in
  // the XML and so gets an empty one here. KPD_B is given its task class 1, while KPD_A, which
  // names none, gets 0.
  fixtures::NcCfgSpec plan;
  plan.manager_class = 4;
  plan.trace_per_module = 100;
  plan.area9 = 100;
  plan.big_trace = true;
  plan.can = {{"", {5, 3}}};
  plan.plk = {{"IF1", {7, 2, 4}, 0, 0, 1, 1, 1}, {"IF2", {1}}};
  plan.kpd = {{"KPD_A", {2, 1}, 0, 64}, {"KPD_B", {3}, 1, 32}};
  // Pairs of a number and a value for the single-byte options; the pair {21, 7} carries the 7 of
  // Option21. A new byte option in the XML needs its pair here, or the byte comparison fails.
  plan.bytes = {{10, 1}, {20, 1}, {21, 7}, {22, 1}, {23, 1}};
  ConfigSeen from_fixture;
  {
    auto c = load_images({fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan))});
    from_fixture = read_config();
  }
  EXPECT_EQ(from_tool.result, 0);
  EXPECT_EQ(from_tool.numbers, from_fixture.numbers);
  EXPECT_EQ(from_tool.copy, from_fixture.copy);  // byte for byte, as the manager keeps it
}

TEST(CfgRoundTrip, DeploymentGivesTheFixturesRecords) {
  // One deployment text serves both sides: the tool reads it as map.xml and the fixture wraps it
  // in an image. A difference in the records therefore comes from the packing or from the
  // configuration module, not from the text.
  const std::string depl = fixtures::depl_xml({
      {{"Type", "ncMANAGER"}, {"Name", "gMan"}, {"PrioNcIdleTask", "30"}},
      {{"Type", "ncAXIS"},
       {"Name", "gAx1"},
       {"InterfaceType", "Powerlink"},
       {"InterfaceName", "IF1"},
       {"NodeNumber", "1"},
       {"Channel", "1"},
       {"InitParameterModule", "ipax1"}},
      {{"Type", "ncV_AXIS"},
       {"Name", "gVAx1"},
       {"InterfaceType", "Powerlink"},
       {"InterfaceName", "IF1"},
       {"NodeNumber", "1"},
       {"Channel", "3"},
       {"VantorSimulation", "COMPLETE"}},
      {{"Type", "ncAXIS"},
       {"Name", "gKpd"},
       {"InterfaceType", "KPD"},
       {"InterfaceName", "K1"},
       {"NodeNumber", "4"},
       {"Channel", "1"},
       {"NetworkInit", "BasisInitOff"}},
  });
  ConfigSeen from_tool;
  {
    auto c = load_project(
        "deployment",
        {{"project.cfg", kController + "configuration nc.xml\ndeployment MOVIQMAP map.xml\n"},
         {"nc.xml",
          "<NcConfiguration><Powerlink Name=\"IF1\"/><DriveOverIo Name=\"K1\"/></NcConfiguration>"},
         {"map.xml", depl}});
    ASSERT_NE(c, nullptr);
    from_tool = read_config();
  }
  // The interfaces have to be named as in nc.xml, since the deployment entries refer to them as
  // IF1 and K1. Neither side lists nodes for them.
  fixtures::NcCfgSpec plan;
  plan.plk = {{"IF1", {}}};
  plan.kpd = {{"K1", {}}};
  ConfigSeen from_fixture;
  {
    auto c = load_images({fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)),
                          fixtures::depl_image("MOVIQMAP", depl)});
    from_fixture = read_config();
  }
  ASSERT_EQ(from_tool.result, 0);
  // Four entries give four records, the manager's own among them. This is an ASSERT because the
  // last check indexes the list.
  ASSERT_EQ(from_tool.depl.size(), 4u);
  EXPECT_EQ(from_tool.depl, from_fixture.depl);
  EXPECT_EQ(from_tool.numbers, from_fixture.numbers);
  // Pins one record to literal values, so that an error shared by both sides is noticed too.
  // Channel "3" in the text is stored as 2, counting from zero; owner is 128; COMPLETE gives
  // sim_given 1 and sim_kind 2. The two texts the entry leaves out, its init-parameter module and
  // its network setting, show as missing.
  EXPECT_EQ(from_tool.depl[2], "1 0 1 4 2 128 1 2 1 gVAx1 IF1 <none 65535> <none 65535>");
}

// --- Init parameters ------------------------------------------------------------

// What read_initpar_mod changed in an axis structure: {offset, new byte}
// for every byte that changed (but the module's data object, which differs
// between two controllers), and the object's error list.
struct AxisSeen {
  // Offsets are kept with the new bytes only, so a byte that was rewritten with its old value does
  // not appear.
  std::vector<std::pair<uint32_t, uint8_t>> changes;
  std::vector<NcErrRecord> errors;
  bool operator==(const AxisSeen&) const = default;
};

// Expects the init-parameter module to be installed in the living controller. The list describes
// one node, number 1 on interface 0x8001, which matches the address in the module. The whole
// structure goes out through `after`, because the fixture and its axis end with this function.
AxisSeen read_axis(uint16_t type, uint16_t channel, MOVIQAXIS_typ* after) {
  fixtures::NcListFixture nc({{0x8001, 1, 0}});
  // The function table has to be filled before the reader is called with this list.
  EXPECT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
  MOVIQAXIS_typ* axis = nc.axis(0, type, channel);
  // The snapshot is taken after the fixture has set up the axis and before the reader runs, so the
  // setup's own values do not count as changes.
  const MOVIQAXIS_typ before = *axis;
  man::read_initpar_mod(nc.list());
  *after = *axis;
  AxisSeen seen;
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(&before);
  const auto* new_bytes = reinterpret_cast<const uint8_t*>(axis);
  // The offset of a field in a nested structure is the sum of the two offsets. Four bytes from
  // there are left out of the comparison.
  const uint32_t ident =
      offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, ident);
  for (uint32_t k = 0; k < sizeof(MOVIQAXIS_typ); ++k) {
    if (k >= ident && k < ident + 4) continue;
    if (old_bytes[k] != new_bytes[k]) seen.changes.emplace_back(k, new_bytes[k]);
  }
  seen.errors = fixtures::error_list(nc.object(0, type, channel));
  return seen;
}

TEST(CfgRoundTrip, InitParametersNameFieldsOfTheAxisStructure) {
  // Covers the ways to write a value: a field by name with a decimal, hexadecimal, fractional or
  // byte-list value, and a field by type and offset. Channels count from 1 here, so "channel 2" is
  // channel 1 in the plan and in read_axis.
  const std::string ipar =
      "# the second axis of node 1\n"
      "type axis\n"
      "at IF1 node 1 channel 2\n"
      "override_a = 5000\n"
      "limits = 01 02 03 04   # the first limit\n"
      "start_value1024 = 12.5\n"
      "ctrl_mode = 0x2\n"
      "i32 408 = -2     # a field by its offset\n"
      "u16 336 = 0x102\n";
  MOVIQAXIS_typ axis{};
  MOVIQAXIS_typ fixture_axis{};
  AxisSeen from_tool;
  {
    auto c =
        load_project("initpar", {{"project.cfg", kController + "configuration nc.xml\n"
                                                               "init-parameters ipax1 ax.ipar\n"},
                                 {"nc.xml",
                                  "<NcConfiguration><Powerlink Name=\"IF1\"><Node "
                                  "Number=\"1\"/></Powerlink></NcConfiguration>"},
                                 {"ax.ipar", ipar}});
    ASSERT_NE(c, nullptr);
    from_tool = read_axis(ncAXIS, 1, &axis);
  }
  const float start = 12.5f;
  // The float's bytes are copied as they lie in memory, which is the form the axis structure holds
  // them in.
  Bytes start_bytes(4);
  std::memcpy(start_bytes.data(), &start, 4);
  fixtures::InitParSpec plan;
  plan.if_code = 0x8001;
  plan.node = 1;
  plan.obj_type = ncAXIS;
  plan.channel = 1;
  // Each block is an offset and the bytes to put there, low byte first: 5000 is 0x1388 and becomes
  // 88 13, -2 as an i32 becomes FE FF FF FF, and 0x102 as a u16 becomes 02 01.
  plan.blocks = {{offsetof(MOVIQAXIS_typ, override_a), {0x88, 0x13}},
                 {offsetof(MOVIQAXIS_typ, limits), {1, 2, 3, 4}},
                 {offsetof(MOVIQAXIS_typ, start_value1024), start_bytes},
                 {offsetof(MOVIQAXIS_typ, ctrl_mode), {2}},
                 {408, {0xFE, 0xFF, 0xFF, 0xFF}},
                 {336, {0x02, 0x01}}};
  AxisSeen from_fixture;
  {
    auto c = load_images({fixtures::init_par_image("ipax1", plan)});
    from_fixture = read_axis(ncAXIS, 1, &fixture_axis);
  }
  EXPECT_EQ(from_tool, from_fixture);
  // Two readers that changed nothing would also compare equal, so this and the field checks below
  // prove that the values really arrived.
  EXPECT_FALSE(from_tool.changes.empty());
  EXPECT_EQ(axis.override_a, 5000);
  EXPECT_EQ(std::memcmp(axis.limits, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(axis.ctrl_mode, 2);
  EXPECT_EQ(axis.start_value1024, 12.5f);
  EXPECT_STREQ(axis.init_par_request.name, "ipax1");
  EXPECT_TRUE(from_tool.errors.empty());
}

// --- Drive-parameter tables --------------------------------------------------------

std::vector<std::string> read_vtr_table(const char* module) {
  // Reads section 2 of the module and turns every outcome into a line of text, errors included. A
  // table that fails to open gives "open" and the error number, and one that breaks off keeps the
  // parameters read so far with an "error" line after them.
  void* section = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(MO_read(module, 2, &section, &length), 0);
  man::NcVtrParTable table;
  NcErrRecord error{};
  std::vector<std::string> out;
  if (man::init_xml_vtr_par(&table, static_cast<const char*>(section), length, &error) != 0) {
    out.push_back("open " + std::to_string(error.error));
    return out;
  }
  int32_t r = 0;
  // The reader returns 1 for each parameter found and a negative value on an error; any other
  // value ends the loop as a normal end of the table.
  while ((r = man::rd_next_xml_vtr_par(&table, &error)) == 1) {
    out.push_back(std::to_string(table.par_id) + "=" + table.value + " from " +
                  std::to_string(table.version_from));
  }
  if (r < 0) out.push_back("error " + std::to_string(error.error));
  return out;
}

TEST(CfgRoundTrip, DriveParameterTableReadsParameterByParameter) {
  const std::vector<fixtures::VtrParam> params = {
      {120, "1000.5", "", false}, {121, "off", "0x5000", true}, {1052, "32", "0x5080", false}};
  const std::string xml = fixtures::vtr_par_xml(params, "VantorParameters");
  std::vector<std::string> from_tool;
  {
    auto c =
        load_project("vtrpar", {{"project.cfg", kController + "configuration nc.xml\n"
                                                              "drive-parameters vtr1 vtr1.xml\n"},
                                {"nc.xml", "<NcConfiguration/>"},
                                {"vtr1.xml", xml}});
    ASSERT_NE(c, nullptr);
    from_tool = read_vtr_table("vtr1");
  }
  std::vector<std::string> from_fixture;
  {
    auto c = load_images({fixtures::vtr_par_table_image("vtr1", xml)});
    from_fixture = read_vtr_table("vtr1");
  }
  // Parameter 121, the one whose last field is true, is not handed out. The empty version of 120
  // reads as 0, and 0x5080 of 1052 is 20608 in decimal.
  EXPECT_EQ(from_tool, (std::vector<std::string>{"120=1000.5 from 0", "1052=32 from 20608"}));
  EXPECT_EQ(from_tool, from_fixture);
}

// --- Error texts ---------------------------------------------------------------

struct TextsSeen {
  std::vector<std::string> lines;
  bool operator==(const TextsSeen&) const = default;
};

// Flattens the chain of text modules into lines: one for the module with its error, then its error
// texts, then its parameter texts. The strings are built before the return because the chain hangs
// on a list that ends with this function.
TextsSeen read_texts() {
  fixtures::NcListFixture nc({{0x8001, 1, 0}});
  EXPECT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
  // The keys here are the ones the text file uses, 65535 closing each table. The list keeps bare
  // pointers to these tables, so they must stay alive while it is in use.
  const Bytes err_desc = fixtures::descriptor_table({1, 32155, 65535});
  const Bytes par_desc = fixtures::descriptor_table({1052, 65535});
  nc.list()->err_desc = err_desc.data();
  nc.list()->par_desc = par_desc.data();
  EXPECT_EQ(man::read_nc_etx(nc.list()), 0);
  TextsSeen seen;
  for (const NcEtxEle* e = nc.list()->etx_chain; e != nullptr; e = e->next) {
    seen.lines.push_back(std::string(e->name) + " error " + std::to_string(e->init_error));
    for (uint32_t k = 0; k < e->err_count; ++k) {
      const char* t =
          reinterpret_cast<const char*>(e->err_pool + nc_etx_text_offset(e->err_index, k));
      std::string line = std::to_string(nc_etx_key(e->err_index, k)) + " " + t;
      // The offset of the additional text counts from the start of the main text, not from the
      // pool, and 0 means there is none. Error 32155 gives "32155 Verschachtelungstiefe
      // ueberschritten | Maximale Tiefe".
      if (nc_etx_info_offset(e->err_index, k) != 0) {
        line += " | " + std::string(t + nc_etx_info_offset(e->err_index, k));
      }
      seen.lines.push_back(line);
    }
    for (uint32_t k = 0; k < e->par_count; ++k) {
      seen.lines.push_back(
          std::to_string(nc_etx_key(e->par_index, k)) + " " +
          reinterpret_cast<const char*>(e->par_pool + nc_etx_text_offset(e->par_index, k)));
    }
  }
  return seen;
}

TEST(CfgRoundTrip, ErrorTextsPassTheKeyChecks) {
  // Keys ascend within each section, and the part after "|" is the additional text. Adding a key
  // here means adding it to the descriptor tables in read_texts and to the fixture below.
  const std::string etx =
      "# German texts\n"
      "[errors]\n"
      "1 Ungueltige Parameter-ID\n"
      "32155 Verschachtelungstiefe ueberschritten | Maximale Tiefe\n"
      "65535 Fehlerantwort\n"
      "\n"
      "[parameters]\n"
      "1052 Bootzustand\n"
      "65535 Fehlerantwort\n";
  TextsSeen from_tool;
  {
    auto c = load_project("etx", {{"project.cfg", kController + "configuration nc.xml\n"
                                                                "error-texts etx_de de.etx\n"},
                                  {"nc.xml", "<NcConfiguration/>"},
                                  {"de.etx", etx}});
    ASSERT_NE(c, nullptr);
    from_tool = read_texts();
  }
  TextsSeen from_fixture;
  {
    auto c = load_images({fixtures::error_text_image(
        "etx_de", 0x5082,
        fixtures::text_table({{1, "Ungueltige Parameter-ID", ""},
                              {32155, "Verschachtelungstiefe ueberschritten", "Maximale Tiefe"},
                              {65535, "Fehlerantwort", ""}}),
        fixtures::text_table({{1052, "Bootzustand", ""}, {65535, "Fehlerantwort", ""}}))});
    from_fixture = read_texts();
  }
  ASSERT_FALSE(from_tool.lines.empty());
  EXPECT_EQ(from_tool.lines[0], "etx_de error 0");
  EXPECT_EQ(from_tool, from_fixture);
}

// --- Data blocks -------------------------------------------------------------------

struct Request {
  uint16_t par_id;
  Bytes data;
  bool operator==(const Request&) const = default;
};
// The recorder is a plain function with no state of its own, so it leaves its requests here.
// transfer_to_node clears them before each run.
std::vector<Request> g_requests;

// Takes the place of the function that sends a request to the drive. The data is copied at once,
// so an entry stays as it was whatever is later put into the request buffer, and the 0 returned
// lets the transfer go on to its next request.
uint16_t record_request(NcModRecord* module, NcErrRecord*, uint16_t par_id, uint8_t,
                        uint16_t length, uint16_t, uint8_t, uint8_t, uint8_t) {
  const uint8_t* data = man::acyc_request_data(module);
  g_requests.push_back({par_id, Bytes(data, data + length)});
  return 0;
}

std::vector<Request> transfer_to_node(uint8_t node) {
  fixtures::NcListFixture nc({{0x8001, node, 0}});
  EXPECT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
  // No drive is connected in the test, so the flag is set by hand before the transfer starts.
  nc.list()->drive_answered = 1;
  g_requests.clear();
  NcErrRecord error{};
  EXPECT_EQ(man::transfer_dbl_mod_dat(nc.list(), nc.module(0), &error, &record_request), 0);
  return g_requests;
}

TEST(CfgRoundTrip, DataBlockIsWrittenInSegments) {
  // 300 bytes are more than one segment of 252 holds, so the transfer has to split them and sends
  // the last 48 on their own. A shorter block would not exercise the split.
  Bytes data(300);
  std::string dbl = "# a block for node 2\nnode 2\npar-id 0x1234\n";
  for (size_t k = 0; k < data.size(); ++k) {
    // Neighbouring bytes differ and values repeat only after 256 bytes, so a lost, doubled or
    // shifted byte shows up in the comparison.
    data[k] = static_cast<uint8_t>(k * 7 + 1);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", data[k]);
    // Sixteen bytes go on a "data" line. 300 is 18 full lines and 12 bytes more, so the last line
    // gets its line end after the loop.
    dbl += (k % 16 == 0 ? "data " : " ") + std::string(hex) + (k % 16 == 15 ? "\n" : "");
  }
  dbl += "\n";
  std::vector<Request> from_tool;
  {
    auto c = load_project("dbl", {{"project.cfg", kController + "configuration nc.xml\n"
                                                                "data-block dbl1 node2.dbl\n"},
                                  {"nc.xml", "<NcConfiguration/>"},
                                  {"node2.dbl", dbl}});
    ASSERT_NE(c, nullptr);
    from_tool = transfer_to_node(2);
  }
  std::vector<Request> from_fixture;
  {
    auto c = load_images({fixtures::data_block_image("dbl1", 2, 0x1234, data)});
    from_fixture = transfer_to_node(2);
  }
  ASSERT_EQ(from_tool.size(), 3u);  // the length, 252 bytes, the rest
  EXPECT_EQ(from_tool[0].par_id, 0x1234);
  EXPECT_EQ(from_tool[1].par_id, man::ncPAR_DBL_WRITE_SEGMENT);
  EXPECT_EQ(from_tool[2].par_id, man::ncPAR_DBL_WRITE_LAST);
  EXPECT_TRUE(from_tool == from_fixture);
}

// --- Drive operating-system modules --------------------------------------------

TEST(CfgRoundTrip, OsModuleHoldsItsModulesAsTheManagerReadsThem) {
  // The numbers of the date are read as hexadecimal, "21" being 0x21. The two parts cover a range
  // of drives and a single one, which are stored differently.
  const std::string osm =
      "version 0x5084\n"
      "module 1002 0x5086   # the NC operating system of drives 4..8\n"
      "date 21 22 23 24 25\nvantor 4 8\nhw 0 3\npayload sys48.bin\n"
      "module 1002 0x5087\nvantor 12\nhw 1 1\npayload sys12.bin\n";
  const std::string payload48(700, '\x5A');
  const std::string payload12 = "twelve";
  const path dir = cfgtest::scratch("osmodule");
  cfgtest::write_files(dir / "project", {{"project.cfg", kController + "configuration nc.xml\n"
                                                                       "os-module moviqsys s.osm\n"},
                                         {"nc.xml", "<NcConfiguration/>"},
                                         {"s.osm", osm},
                                         {"sys48.bin", payload48},
                                         {"sys12.bin", payload12}});
  // Built without load_project, because the test examines the image file and the listing in the
  // store folder and needs no controller.
  ASSERT_EQ(cfgtest::build(dir / "project", dir / "store"), "");
  cfgtool::OsModuleContents contents;
  contents.version = 0x5084;
  cfgtool::OsModulePart a;
  a.version = 0x5086;
  a.date = {0x21, 0x22, 0x23, 0x24, 0x25};
  // A range of drives is packed into one byte, first in the high half and last in the low half: 4
  // to 8 is 0x48. The hardware range is packed alike, 0 to 3 giving 0x03.
  a.hw_type = 0x48;
  a.hw_version = 0x03;
  a.payload.assign(payload48.begin(), payload48.end());
  cfgtool::OsModulePart b;
  b.version = 0x5087;
  // A single drive number is written as 0xFF here, with the number itself in vantor_id.
  b.hw_type = 0xFF;
  b.vantor_id = 12;
  b.hw_version = 0x11;
  b.payload.assign(payload12.begin(), payload12.end());
  contents.modules = {a, b};
  Bytes built;
  std::string error;
  ASSERT_TRUE(oz::read_regular_file((dir / "store" / "moviqsys.img").string(), 1 << 20, &built,
                                    &error))
      << error;
  EXPECT_TRUE(built == cfgtool::os_module_image("moviqsys", cfgtool::os_module_data(contents)));
  std::ostringstream out;
  ASSERT_TRUE(cfgtool::dump_store((dir / "store").string(), "", out, &error)) << error;
  const std::string listing = out.str();
  // The positions follow from the sizes: part one takes 512 bytes and its 700 of payload, 1212 in
  // all, so part two starts at 1024 + 1212 = 2236 and takes 512 + 6 = 518. A changed payload
  // changes these lines.
  for (const char* line : {
           "    'O' header at 512, version 0x5084\n",
           "    module 1: at 1024, 1212 bytes, ParID 1002, version 0x5086, date 21 22 23 24 25,"
           " VANTOR 4..8, hardware 0..3\n",
           "    module 2: at 2236, 518 bytes, ParID 1002, version 0x5087, date 00 00 00 00 00,"
           " VANTOR 12..12, hardware 1..1\n",
       }) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  }
}

// --- Deliverables and the default cell ------------------------------------------------

TEST(CfgRoundTrip, ManagerImageCarriesItsVersionAndTextModule) {
  // The controller has to live to the end of the test, since the addresses used below point into
  // its installed modules.
  auto c = load_project("deliverables", {{"project.cfg", kController + "configuration nc.xml\n"
                                                                       "deliverable moviqman\n"},
                                         {"nc.xml", "<NcConfiguration/>"}},
                         MOVIQSIM_DIR);
  ASSERT_NE(c, nullptr);
  NcOzFunctTable oz{};
  ASSERT_EQ(man::InitOzFunct(&oz), 0);
  man::NcModProperties manager;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&oz, "moviqman", &manager), 0);
  EXPECT_EQ(manager.version, 0x5082);
  EXPECT_EQ(manager.version & 0xFFF0, 0x5080);  // what the library asks of the manager
  man::NcModProperties config;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&oz, "moviqcfg", &config), 0);
  // The last hexadecimal digit is dropped, so the two modules may differ there but must agree in
  // the rest of the version.
  EXPECT_EQ(config.version >> 4, manager.version >> 4);

  // The text module in the manager's last section: the ParID descriptors of
  // the catalogue, the error-info descriptors parallel to the built-in error
  // texts, the safety error table, and the built-in English tables.
  oz::image::ModuleView outer;
  std::string error;
  // The module's own header gives its total length, high byte first, and that length bounds the
  // parsing.
  const uint32_t total = oz::image::get_u32be(manager.address + 14);
  ASSERT_TRUE(oz::image::parse(manager.address, total, &outer, &error)) << error;
  const size_t last = outer.section_start.size() - 1;
  // The last section holds a complete module of its own, parsed again with the section's length as
  // the limit. Its section offsets count from `nested`, not from the outer module.
  const uint8_t* nested = manager.address + outer.section_start[last];
  oz::image::ModuleView text;
  ASSERT_TRUE(oz::image::parse(nested, outer.section_length[last], &text, &error)) << error;
  // Sections up to number 10 are read below, so fewer than eleven must stop the test here.
  ASSERT_GE(text.section_length.size(), 11u);
  ASSERT_EQ(text.section_length[1], sizeof man::kNcParDescTable);
  EXPECT_EQ(std::memcmp(nested + text.section_start[1], &man::kNcParDescTable,
                        sizeof man::kNcParDescTable),
            0);
  const uint8_t* err_desc = nested + text.section_start[2];
  const auto errors = man::nc_error_texts();
  const uint32_t count = nc_desc_count(err_desc);
  EXPECT_GT(count, errors.size());
  // A power of two has a single bit set, so count & (count - 1) is 0: for 8 it is 8 & 7. The table
  // is also larger than the list of errors, so at least one entry is filler.
  EXPECT_EQ(count & (count - 1), 0u);
  ASSERT_EQ(text.section_length[2], ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * count);
  for (uint32_t i = 0; i < count; ++i) {
    // Entry i belongs to error text i, and the entries beyond the last text carry the key 0xFFFF.
    EXPECT_EQ(nc_desc_key(err_desc, i), i < errors.size() ? errors[i].number : 0xFFFF) << i;
  }
  EXPECT_EQ(nc_etx_count(nested + text.section_start[7]), errors.size());
  EXPECT_EQ(nc_etx_count(nested + text.section_start[9]), man::kNcParTextCount);
  EXPECT_EQ(nc_etx_pool_length(nested + text.section_start[9]), text.section_length[10]);
  EXPECT_EQ(text.section_length[3], 0u);
  EXPECT_EQ(text.section_length[4], 0u);
  EXPECT_EQ(text.section_length[6], 0u);
  // The safety error table: its count, then its rows by ascending key.
  const auto safety = man::nc_safety_error_table();
  // Four bytes of count come first, then eight for each row: a 4-byte key and a 2-byte offset
  // behind it. Row 0 has its key at 4 and its offset at 8, row 1 at 12 and 16.
  ASSERT_EQ(text.section_length[5], 4u + 8u * safety.size());
  const uint8_t* table = nested + text.section_start[5];
  EXPECT_EQ(moviq::get_u32le(table), safety.size());
  for (size_t i = 0; i < safety.size(); ++i) {
    EXPECT_EQ(moviq::get_u32le(table + 4 + 8 * i), safety[i].key) << i;
    EXPECT_EQ(moviq::get_u16le(table + 8 + 8 * i), safety[i].offset) << i;
    if (i > 0) {
      // Strictly less, so a key that occurs twice fails as well as one out of order.
      EXPECT_LT(safety[i - 1].key, safety[i].key) << i;
    }
  }
}

// A variable line of the project becomes a process variable of the store,
// as an application finds it by name.
TEST(CfgRoundTrip, VariableLineDeclaresAProcessVariable) {
  auto c = load_project("variable",
                        {{"project.cfg", kController + "configuration nc.xml\n"
                                                       "variable gValues 40 dim 2\n"},
                         {"nc.xml", "<NcConfiguration/>"}});
  ASSERT_NE(c, nullptr);
  c->boot();
  void* address = nullptr;
  uint32_t size = 0;
  uint32_t dimension = 0;
  ASSERT_EQ(PVx_access("gValues", &address, &size, &dimension), 0);
  EXPECT_NE(address, nullptr);
  // The size is the 40 written in the line; it is not multiplied by the dimension of 2.
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(dimension, 2u);
}

TEST(CfgRoundTrip, DefaultCellBootsAndListsItsAxes) {
  const path dir = cfgtest::scratch("cell");
  // The example is read from the source tree, but its store goes to the scratch folder, so the
  // test leaves the source tree unchanged.
  ASSERT_EQ(
      cfgtest::build(path(MOVIQ_SOURCE_DIR) / "examples" / "cell", dir / "store", MOVIQSIM_DIR),
      "");
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(cfgtool::dump_store((dir / "store").string(), "", out, &error)) << error;
  const std::string listing = out.str();
  // Each text is looked for anywhere in the listing, so the order of the lines is not checked. The
  // entries without a line end may be followed by more text on the same line.
  for (const char* line : {
           "  moviqman    type S  version 0x5082",
           "  moviqsim    type P  version 0x5082  sections 0:40 1:0 2:4  code moviqsim.so",
           "  modules              2\n",
           "  POWERLINK IF1: nodes 1 2\n",
           "  ncAXIS    gAxis01      interface Powerlink IF1 (index 0)  node 1  channel 0",
           "  ncV_AXIS  gVAxis01     interface Powerlink IF1 (index 0)  node 1  channel 0",
           "  ncAXIS    gAxis02      interface Powerlink IF1 (index 0)  node 2  channel 0",
           "  ncV_AXIS  gVAxis02     interface Powerlink IF1 (index 0)  node 2  channel 0",
       }) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  }
  // The store boots: the manager starts and the simulated drives' module finds it.
  auto c = oz::Controller::load_store((dir / "store").string(), &error);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(c->config().task_classes[1].cycle_us, 400u);
  c->boot();
  c->run_for(10000);
  // Checked after the boot and a stretch of running, so a failure from either would be seen here.
  EXPECT_TRUE(c->init_failures().empty());
}

}  // namespace
