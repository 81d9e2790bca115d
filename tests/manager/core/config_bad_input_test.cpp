// Malformed and inconsistent configuration modules: each gets its error
// number, information and logger entries, and nothing of it is applied.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_config.h"
#include "nc_etx_module.h"
#include "nc_initpar.h"
#include "nc_list_fixture.h"
#include "nc_vtr_par.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;
using fixtures::CfgInterface;
using fixtures::InitParSpec;
using fixtures::NcCfgSpec;
using fixtures::TextEntry;

struct Outcome {
  Outcome() = default;
  Outcome(int32_t r, uint16_t e, uint32_t i, std::vector<std::string> texts = {})
      : result(r), error(e), info(i), log(std::move(texts)) {}
  int32_t result = 0;
  uint16_t error = 0;
  uint32_t info = 0;
  std::vector<std::string> log;  // texts of the logger entries
  bool applied = false;          // something of the input took effect
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{result " << o.result << ", error " << o.error << ", info " << o.info << ", log [";
  for (const std::string& t : o.log) os << "\"" << t << "\" ";
  return os << "], applied " << o.applied << "}";
}

std::vector<std::string> log_texts(const oz::Controller& c) {
  std::vector<std::string> out;
  for (const fixtures::LogLine& l : fixtures::log_lines(c)) out.push_back(l.text);
  return out;
}

void install(oz::Controller& c, const Bytes& image) {
  std::string error;
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(c.install_module(image, &error)) << error;
}

// --- The configuration module -----------------------------------------------

Outcome read_cfg(oz::Controller& c) {
  NcCfgSummary s{};
  EXPECT_EQ(man::InitOzFunct(&s.oz), 0);
  man::NcModProperties manager{};
  manager.version = 0x5082;
  man::NcCfgError e{};
  uint8_t* copy = nullptr;
  Outcome o;
  o.result = man::read_nc_cfg(&manager, &copy, &e, &s, nullptr);
  o.error = e.error;
  o.info = e.info;
  o.log = log_texts(c);
  o.applied = copy != nullptr || s.cfg != nullptr || s.module_count != 0;
  return o;
}

std::function<Outcome(oz::Controller&)> cfg(NcCfgSpec plan, uint16_t version = 0x5082) {
  return [plan, version](oz::Controller& c) {
    install(c, fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), version));
    return read_cfg(c);
  };
}
std::function<Outcome(oz::Controller&)> cfg_image(Bytes image) {
  return [image](oz::Controller& c) {
    if (!image.empty()) install(c, image);
    return read_cfg(c);
  };
}
std::function<Outcome(oz::Controller&)> cfg_section(Bytes section) {
  return cfg_image(fixtures::nc_cfg_image(section));
}

NcCfgSpec plk_nodes(std::vector<uint16_t> nodes) {
  NcCfgSpec s;
  s.plk = {{"IF1", std::move(nodes)}};
  return s;
}
NcCfgSpec with_header(uint16_t header) {
  NcCfgSpec s = plk_nodes({1});
  s.header = header;
  return s;
}
NcCfgSpec can(std::vector<CfgInterface> interfaces) {
  NcCfgSpec s = plk_nodes({1});
  s.can = std::move(interfaces);
  return s;
}
NcCfgSpec plk(std::vector<CfgInterface> interfaces) {
  NcCfgSpec s;
  s.plk = std::move(interfaces);
  return s;
}
NcCfgSpec kpd(uint8_t manager_class, std::vector<CfgInterface> interfaces) {
  NcCfgSpec s;
  s.manager_class = manager_class;
  s.kpd = std::move(interfaces);
  return s;
}
Bytes cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

// --- Init-parameter data entered into an axis -------------------------------

std::function<Outcome(oz::Controller&)> init_data(Bytes data, uint16_t obj_type = ncAXIS) {
  return [data, obj_type](oz::Controller&) {
    fixtures::NcListFixture nc({{0x8001, 1, 0}});
    NcObjRecord* o = nc.object(0, obj_type, 0);
    const MOVIQAXIS_typ before = *nc.axis(0, obj_type, 0);
    NcErrRecord e{};
    Outcome out;
    out.result = man::enter_initpar_dat(nc.list(), o, &e, data.data(),
                                        static_cast<uint32_t>(data.size()), "ipmod");
    out.error = e.error;
    out.info = e.info;
    out.applied = std::memcmp(&before, nc.axis(0, obj_type, 0), sizeof before) != 0;
    return out;
  };
}
InitParSpec blocks(std::vector<fixtures::InitParBlock> b, bool terminated = true) {
  InitParSpec s;
  s.blocks = std::move(b);
  s.terminated = terminated;
  return s;
}
InitParSpec version(uint16_t v) {
  InitParSpec s = blocks({{752, {1, 0}}});
  s.version = v;
  return s;
}
InitParSpec hardware(uint8_t h) {
  InitParSpec s = blocks({{752, {1, 0}}});
  s.hardware = h;
  return s;
}
InitParSpec obj_type(uint8_t t) {
  InitParSpec s = blocks({{752, {1, 0}}});
  s.obj_type = t;
  return s;
}
Bytes list_offset(uint32_t offset) {
  Bytes d = fixtures::init_par_data(blocks({{752, {1, 0}}}));
  moviq::put_u32le(d.data(), offset);
  return d;
}

// --- Error-text modules against the manager's descriptor tables ---------------

const std::vector<TextEntry> kErrors = {{1, "Invalid parameter ID", ""},
                                        {32131, "The specified NC data module does not exist", ""},
                                        {65535, "Response error", ""}};
const std::vector<TextEntry> kParams = {{1052, "System administration: Boot State", ""},
                                        {65535, "Messages: Error response", ""}};

std::function<Outcome(oz::Controller&)> etx(fixtures::TextTable errors, fixtures::TextTable params,
                                            uint16_t v = 0x5082) {
  return [errors, params, v](oz::Controller& c) {
    install(c, fixtures::error_text_image("etx_de", v, errors, params));
    fixtures::NcListFixture nc({{0x8001, 1, 0}});
    EXPECT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
    const Bytes err_desc = fixtures::descriptor_table({1, 32131, 65535});
    const Bytes par_desc = fixtures::descriptor_table({1052, 65535});
    nc.list()->err_desc = err_desc.data();
    nc.list()->par_desc = par_desc.data();
    Outcome o;
    o.result = man::read_nc_etx(nc.list());
    const NcEtxEle* e = nc.list()->etx_chain;
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return o;
    o.error = e->init_error;
    o.info = e->init_info;
    o.applied = e->err_index != nullptr || e->par_index != nullptr;
    o.log = log_texts(c);
    return o;
  };
}
fixtures::TextTable table(std::vector<TextEntry> entries) { return fixtures::text_table(entries); }
fixtures::TextTable offset_outside_pool() {
  fixtures::TextTable t = fixtures::text_table(kErrors);
  t.index[6 + 6 + 2] = 0xF0;  // text offset of the second entry
  return t;
}

// --- Drive-parameter tables in XML ------------------------------------------

std::function<Outcome(oz::Controller&)> xml(std::string text) {
  return [text](oz::Controller&) {
    man::NcVtrParTable t;
    NcErrRecord e{};
    Outcome o;
    o.result = man::init_xml_vtr_par(&t, text.data(), static_cast<uint32_t>(text.size()), &e);
    if (o.result == 0) {
      while ((o.result = man::rd_next_xml_vtr_par(&t, &e)) == 1) {
      }
    }
    o.error = e.error;
    o.info = e.info;
    return o;
  };
}
std::string nested_groups(int depth) {
  std::string x = "<VantorParameters>";
  for (int i = 0; i < depth; ++i) x += "<Group>";
  x += "<Parameter ID='1' Value='2'/>";
  for (int i = 0; i < depth; ++i) x += "</Group>";
  return x + "</VantorParameters>";
}

// --- The drive-parameter configuration --------------------------------------

std::function<Outcome(oz::Controller&)> vtr_cfg(Bytes section1) {
  return [section1](oz::Controller& c) {
    NcCfgSpec plan = plk_nodes({1, 2});
    install(c, fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), 0x5082, section1));
    fixtures::NcListFixture nc({{0x8001, 1, 0}, {0x8001, 2, 0}});
    EXPECT_EQ(man::InitOzFunct(&nc.list()->oz), 0);
    Outcome o;
    o.result = man::read_p_cfg_vtr_par(nc.list());
    o.error = nc.list()->man_error;
    o.info = nc.list()->man_error_info;
    o.applied = nc.list()->vtr_par_cfg != nullptr;
    for (size_t m = 0; m < 2; ++m) {
      for (const NcModChannelArea& a : nc.module(m)->channels)
        o.applied |= a.vtr_par_list != nullptr;
    }
    return o;
  };
}
const Bytes kList = fixtures::vtr_cfg_record(128, {1, 2, 3, 4});
Bytes entry_offset(uint32_t offset) {
  Bytes s = fixtures::vtr_cfg_section({{0, 1, 0, kList}, {0, 2, 0, kList}});
  moviq::put_u32le(s.data() + 8 + 4, offset);  // the second entry's
  return s;
}
Bytes end_marker_offset_zero() {
  Bytes s = fixtures::vtr_cfg_section({{0, 1, 0, kList}});
  moviq::put_u32le(s.data() + 8 + 4, 0);
  return s;
}

struct BadCase {
  const char* title;
  std::function<Outcome(oz::Controller&)> run;
  Outcome expected;
};

const std::vector<BadCase>& cases() {
  static const std::vector<BadCase> k = {
      // The configuration module.
      {"header word 0xFFFD", cfg(with_header(0xFFFD)), {1, 32085, 0xFFFD}},
      {"configuration of another generation", cfg(plk_nodes({1}), 0x5072), {1, 32098, 0x5072}},
      {"no configuration module", cfg_image({}), {1, 32041, 0}},
      {"configuration module of another kind",
       cfg_image(fixtures::data_module_image({"moviqcfg", 12, 128, 0x5082, {}, {{}, {1, 2}}})),
       {1, 32043, 11 * 256 + 12}},
      {"configuration section empty", cfg_image(fixtures::nc_cfg_image({})), {1, 32046, 2}},
      {"section too short for the header",
       cfg_section(cut(fixtures::nc_cfg_section(plk({})), 5)),
       {1, 32099, 2}},
      {"interface table longer than the section",
       cfg_section(cut(fixtures::nc_cfg_section(plk({{"IF1", {1}}})), 100)),
       {1, 32099, 2}},
      {"CAN node 33", cfg(can({{"C0", {1}}, {"C1", {2, 33}}})), {1, 32047, 33 + 256}},
      {"CAN node listed twice", cfg(can({{"C0", {5, 6, 5}}})), {1, 32048, 5}},
      {"POWERLINK node 254", cfg(plk({{"IF1", {254}}})), {1, 32077, 254}},
      {"POWERLINK node listed twice",
       cfg(plk({{"IF1", {1}}, {"IF2", {3, 4, 3}}})),
       {1, 32078, 3 + 256}},
      {"drive-over-I/O node 201", cfg(kpd(1, {{"K0", {201}}})), {1, 32226, 201}},
      {"drive-over-I/O node listed twice",
       cfg(kpd(1, {{"K0", {7}}, {"K1", {9, 9}}})),
       {1, 32227, 9 + 256}},
      {"drive-over-I/O class 2 with the manager in class 1",
       cfg(kpd(1, {{"K0", {1}, 2}})),
       {1, 0, 0, {"KPD IF TaskClassNumber > 1 (NcMan TaskClassNumber) not allowed"}}},
      {"two drive-over-I/O classes besides the manager's",
       cfg(kpd(4, {{"K0", {1}, 1}, {"K1", {2}, 4}, {"K2", {3}, 2}})),
       {1, 0, 0, {"Only one KPD IF TaskClassNumber different to NcMan TaskClassNumber allowed"}}},
      {"\"KPD.\" POWERLINK interface beside drive-over-I/O interfaces",
       cfg([] {
         NcCfgSpec s = kpd(1, {{"K0", {1}}});
         s.plk = {{"KPD.K1", {2}}};
         return s;
       }()),
       {1, 32231, 0, {"KPD IF also in NC configuration", "PLK IF with \"KPD.\" not allowed"}}},
      // Init-parameter data.
      {"init parameters of another manager generation",
       init_data(fixtures::init_par_data(version(0x5072))),
       {1, 32040, 0x5072}},
      {"init parameters for other hardware",
       init_data(fixtures::init_par_data(hardware(0x81))),
       {1, 32089, 0x81}},
      {"init parameters of a virtual axis into an axis",
       init_data(fixtures::init_par_data(obj_type(ncV_AXIS))),
       {1, 32090, ncV_AXIS}},
      {"init-parameter block beyond the structure",
       init_data(fixtures::init_par_data(blocks({{752, {1, 0}}, {1226, {1, 2, 3}}}))),
       {1, 32091, 16 + 6}},
      {"init-parameter block list without its end",
       init_data(fixtures::init_par_data(blocks({{752, {1, 0}}}, false))),
       {1, 32091, 16 + 6}},
      {"init-parameter block longer than the section",
       init_data(cut(fixtures::init_par_data(blocks({{752, {1, 0}}, {760, {1, 2, 3, 4}}})), 3)),
       {1, 32091, 16 + 6}},
      {"init-parameter block list behind the section",
       init_data(list_offset(1000)),
       {1, 32091, 1000}},
      {"init-parameter header cut short",
       init_data(cut(fixtures::init_par_data(blocks({})), 8)),
       {1, 32091, 0}},
      // Error-text modules.
      {"error-text keys differ from the manager's",
       etx(table({{1, "a", ""}, {32132, "b", ""}, {65535, "c", ""}}), table(kParams)),
       {0, 32106, 32132}},
      {"ParID-text keys differ from the manager's",
       etx(table(kErrors), table({{1053, "a", ""}, {65535, "b", ""}})),
       {0, 32107, 1053}},
      {"error texts without the final key",
       etx(table({{1, "a", ""}, {32131, "b", ""}}), table(kParams)),
       {0, 32108, 0}},
      {"ParID texts without the final key",
       etx(table(kErrors), table({{1052, "a", ""}})),
       {0, 32109, 0}},
      {"error texts of another manager version",
       etx(table(kErrors), table(kParams), 0x5081),
       {0, 32102, 0x5081}},
      {"error-text offset outside its pool",
       etx(offset_outside_pool(), table(kParams)),
       {0, 32105, 2}},
      // Drive-parameter tables in XML.
      {"Parameter without Value",
       xml("<VantorParameterTable><Parameter ID='1' Value='1'/><Parameter ID='2' Value='2'/>"
           "<Parameter ID='3' VersionFrom='0x10'/></VantorParameterTable>"),
       {-1, 32159, 3}},
      {"Parameter without ID",
       xml("<VantorParameters><Parameter Value='1'/></VantorParameters>"),
       {-1, 32158, 1}},
      {"groups nested 11 deep", xml(nested_groups(11)), {-1, 32155, 10}},
      {"table that is no drive-parameter table",
       xml("<NcDeployment><NcObject/></NcDeployment>"),
       {1, 32153, 0}},
      {"table without an element", xml("just text"), {1, 32152, 0}},
      {"table text ends inside an element",
       xml("<VantorParameters><Parameter ID='1' Value='2'"),
       {-1, 32151, 1}},
      // The drive-parameter configuration.
      {"parameter list behind the section", vtr_cfg(entry_offset(4000)), {1, 32248, 4000}},
      {"parameter list of a node not configured",
       vtr_cfg(fixtures::vtr_cfg_section({{0, 1, 0, kList}, {0, 5, 0, kList}})),
       {1, 32070, 5}},
      {"parameter list of channel 3",
       vtr_cfg(fixtures::vtr_cfg_section({{0, 1, 0, kList}, {1, 2, 3, kList}})),
       {1, 32070, 256 + 2}},
      {"parameter list of channel 3 on a configured node",
       vtr_cfg(fixtures::vtr_cfg_section({{0, 1, 0, kList}, {0, 2, 3, kList}})),
       {1, 32237, 3}},
      {"end marker without offset", vtr_cfg(end_marker_offset_zero()), {1, 32071, 0}},
      {"channel table running off the section",
       vtr_cfg(Bytes{0, 0, 1, 0, 16, 0, 0, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0}),
       {1, 32071, 0}},
  };
  return k;
}

class BadInput : public ::testing::TestWithParam<size_t> {};

TEST_P(BadInput, ErrorNumberAndNothingApplied) {
  const BadCase& c = cases()[GetParam()];
  oz::Controller controller;
  EXPECT_EQ(c.run(controller), c.expected);
}

std::string case_name(const ::testing::TestParamInfo<size_t>& p) {
  std::string name;
  for (const char* t = cases()[p.param].title; *t != '\0'; ++t) {
    name += std::isalnum(static_cast<unsigned char>(*t)) ? *t : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::Range<size_t>(0, cases().size()), case_name);

}  // namespace
