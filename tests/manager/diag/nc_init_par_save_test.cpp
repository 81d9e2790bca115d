// Init parameters saved into and loaded from init-parameter modules, the
// setup save by its mode, and a setup table's parameters as initial ParID
// writes: in a module store, with the templates the start-up keeps and the
// drive seen through a recording acyclic request.
#include "nc_init_par_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acyc_par_channel.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_cmd_record.h"
#include "nc_initpar.h"
#include "nc_list_fixture.h"
#include "nc_module.h"
#include "nc_par_table.h"
#include "oz/modstore.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "par_desc_fixture.h"

namespace {

using fixtures::InitParSpec;

// Runs the save and load commands against modules in a test controller and checks the bytes of the
// resulting modules, the error left in the object and the ParIDs asked of the drive. InitParSave
// supplies the store, the list and the templates; SetupSave derives from it and adds a module
// object linked to its axis. The drive is played by answer_all, which is passed as a plain
// function pointer and so records into this global. SetUp empties it, so its content covers one
// test from its start.
std::vector<uint16_t> g_sent;

// Plays a drive that accepts everything. A request of kind 0 is a read and is answered with 4321,
// so a saved table shows this number wherever the value came from the drive and not from the table
// used as its pattern.
uint16_t answer_all(NcModRecord* module, NcErrRecord*, uint16_t par_id, uint8_t kind, uint16_t,
                    uint16_t, uint8_t, uint8_t, uint8_t) {
  g_sent.push_back(par_id);
  auto* a = const_cast<uint8_t*>(man::acyc_response_data(module));
  // The answer area is cleared first, so nothing from the previous request can be taken for part
  // of this answer.
  std::memset(a, 0, 252);
  if (kind == 0) moviq::put_u32le(a, 4321);
  return 0;
}

// Describes an init-parameter module bound to one object by interface, node, type and channel. A
// block is the offset in the object's user data followed by the bytes for it.
InitParSpec direct(uint8_t type, uint8_t channel, std::vector<fixtures::InitParBlock> blocks) {
  InitParSpec s;
  s.if_code = 0x8001;
  s.node = 1;
  s.obj_type = type;
  s.channel = channel;
  s.blocks = std::move(blocks);
  return s;
}

class InitParSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list's OS functions have to be entered before a command can search or install modules
    // through them.
    ASSERT_EQ(man::InitOzFunct(&nc_.list()->oz), 0);
    g_sent.clear();
    // The table is kept in a member because the list goes on using the parameter descriptions
    // after SetUp has returned.
    table_ = fixtures::par_desc_table({{584, 4, 0}, {586, 8, 0}, {2001, 10, 6}}, {});
    fixtures::set_par_desc(nc_.list(), table_);
  }
  void install(const std::string& name, const InitParSpec& plan) {
    std::string error;
    // A fatal assertion leaves only this helper, not the test that called it. Callers that must
    // not go on wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(controller_.install_module(fixtures::init_par_image(name, plan), &error)) << error;
  }
  void install_table(const std::string& name, const std::string& xml) {
    std::string error;
    ASSERT_TRUE(controller_.install_module(fixtures::vtr_par_table_image(name, xml), &error)) << error;
  }
  // The start-up's templates: a module entered into axis 1 and one into
  // virtual axis 1, with blocks over the setup ranges.
  void templates() {
    // The blocks cover the offsets 376 to 379, 398 to 405 and 440 to 647. A save can only fill
    // blocks its template has, so the tests write their values inside these ranges.
    install("ipax", direct(ncAXIS, 1, {{376, {1, 2, 3, 4}}, {398, std::vector<uint8_t>(8, 0)},
                                       {440, std::vector<uint8_t>(208, 0)}}));
    install("ipvax", direct(ncV_AXIS, 1, {{376, {5, 6, 7, 8}}}));
    // Reading comes last, since it picks up the modules already installed. Until it has run there
    // is no template, a state the refusal test relies on.
    man::read_initpar_mod(nc_.list());
  }
  NcObjRecord* obj(uint16_t type, uint16_t channel) { return nc_.object(0, type, channel); }
  uint8_t* user(NcObjRecord* o) { return static_cast<uint8_t*>(o->user); }
  NcInitParRequest* request(NcObjRecord* o) { return static_cast<NcInitParRequest*>(o->init_par_request); }
  std::vector<uint8_t> section2(const char* name) {
    void* data = nullptr;
    uint32_t length = 0;
    if (MO_read(name, man::ncIPAR_SECTION, &data, &length) != 0) return {};
    const auto* d = static_cast<const uint8_t*>(data);
    // Returns a copy, so a result already taken does not change when a later save replaces the
    // module. A failed read gives an empty vector.
    return std::vector<uint8_t>(d, d + length);
  }
  // The data of the first block at `offset` in a module's section 2.
  static std::vector<uint8_t> block_at(const std::vector<uint8_t>& s, uint16_t offset) {
    // The section starts with a 32-bit length that places the first block behind the fixed header.
    // A block is a 16-bit data length, a 16-bit offset and the data; a length of 0 ends the list.
    uint32_t at = ncIPAR_HEADER + moviq::get_u32le(s.data());
    while (at + 4 <= s.size()) {
      const uint16_t n = moviq::get_u16le(s.data() + at);
      if (n == 0) break;
      // Only the start of a block is compared. A byte at offset 400 inside the block at 398 is
      // reached by asking for 398 and taking index 2.
      if (moviq::get_u16le(s.data() + at + 2) == offset) {
        return std::vector<uint8_t>(s.begin() + at + 4, s.begin() + at + 4 + n);
      }
      // Steps over the 4 bytes of length and offset and the data: the block for 376 with 4 data
      // bytes takes 8 bytes in all.
      at += 4 + n;
    }
    return {};
  }

  oz::Controller controller_;
  fixtures::NcListFixture nc_{{fixtures::FixtureModule{}}};
  std::vector<uint8_t> table_;
};

TEST(IparCopyShift, TheOverlapOfARecordWithTheRange) {
  struct Case {
    uint32_t record, length, from, to;
    man::NcIparCopy expected;
  };
  // The upper end is not part of the range. A record at 100 with 8 bytes covers 100 to 107; a
  // range from 104 leaves 4 bytes at 104, which begin 4 bytes into the record, and a range up to
  // 104 leaves 100 to 103.
  const Case cases[] = {
      {100, 8, 104, 200, {104, 4, 4}},  // the range starts inside the record
      {100, 8, 90, 104, {100, 4, 0}},   // ends inside
      {100, 8, 0, 1000, {100, 8, 0}},   // covers it
      {100, 8, 108, 200, {108, 0, 0}},  // behind it
      {100, 8, 0, 100, {100, 0, 0}},    // in front of it
  };
  for (const Case& c : cases) {
    const man::NcIparCopy r = man::get_ipar_copy_shift(c.record, c.length, c.from, c.to);
    EXPECT_EQ(r.length, c.expected.length) << c.record << " " << c.from;
    // Without an overlap only the length has a meaning, so start and shift are left unchecked.
    if (c.expected.length != 0) {
      EXPECT_EQ(r.start, c.expected.start);
      EXPECT_EQ(r.shift, c.expected.shift);
    }
  }
}

// No module of the name exists at first, so the save takes the template of the object's type,
// fills its blocks from the object's user data and installs the result under the requested name.
TEST_F(InitParSave, AnAxisAndAVirtualAxisAreSavedFromTheirTemplatesAndLoadedBack) {
  ASSERT_NO_FATAL_FAILURE(templates());
  for (uint16_t type : {ncAXIS, ncV_AXIS}) {
    NcObjRecord* o = obj(type, 0);
    const char* name = type == ncAXIS ? "saveax" : "savevax";
    // These bytes differ from both templates, 1 to 4 and 5 to 8, so finding them in the saved
    // module shows they were taken from the object.
    std::memcpy(user(o) + 376, "\x11\x22\x33\x44", 4);
    std::strcpy(request(o)->name, name);
    man::rzt_cmd_save_init_par(nc_.list(), o);
    ASSERT_EQ(o->idle_error.error, 0) << type << " " << o->idle_error.info;
    EXPECT_NE(request(o)->ident, 0u);
    const std::vector<uint8_t> s = section2(name);
    ASSERT_GE(s.size(), ncIPAR_HEADER_END);
    // The template was bound to interface 0x8001, node 1 and channel 1. The saved module carries
    // neutral values instead, which is why the object of another channel can load it below.
    EXPECT_EQ(s[ncIPAR_HARDWARE], 0x80);
    EXPECT_EQ(s[ncIPAR_OBJ_TYPE], type);
    EXPECT_EQ(s[ncIPAR_IF_INDEX], 0xFF);
    EXPECT_EQ(s[ncIPAR_CHANNEL], 0xFF);
    EXPECT_EQ(s[ncIPAR_NODE], 0);
    EXPECT_EQ(block_at(s, 376), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // Loaded into the object of channel 2.
    NcObjRecord* other = obj(type, 2);
    std::strcpy(request(other)->name, name);
    man::rzt_cmd_load_init_par(nc_.list(), other);
    ASSERT_EQ(other->idle_error.error, 0);
    EXPECT_EQ(std::memcmp(user(other) + 376, "\x11\x22\x33\x44", 4), 0);
    // Loading reports the identifier of the same module that the save reported.
    EXPECT_EQ(request(other)->ident, request(o)->ident);
  }
  // Saved again: the existing module is the template now.
  NcObjRecord* o = obj(ncAXIS, 0);
  std::memcpy(user(o) + 376, "\x55\x66\x77\x88", 4);
  man::rzt_cmd_save_init_par(nc_.list(), o);
  ASSERT_EQ(o->idle_error.error, 0);
  EXPECT_EQ(block_at(section2("saveax"), 376), (std::vector<uint8_t>{0x55, 0x66, 0x77, 0x88}));
}

// An existing module of the requested name serves as the pattern and must fit the object. Only
// when there is none does the save look for a template, so the first three rows fail on the module
// and the last two on the template.
TEST_F(InitParSave, SavesThatCannotBeMadeAreRefused) {
  install("ipother", []() {
    InitParSpec s = direct(ncAXIS, 0, {{376, {0, 0, 0, 0}}});
    s.node = 0;
    // The value differs from the 0x80 of a module saved here, and the refusal returns it as its
    // info.
    s.hardware = 0x90;
    return s;
  }());
  install("ipvtype", []() {
    InitParSpec s = direct(ncV_AXIS, 0, {{376, {0, 0, 0, 0}}});
    s.node = 0;
    return s;
  }());
  install_table("vtrtab", "<VantorParameterTable/>");
  struct Case {
    const char* what;
    uint16_t type;
    const char* name;
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {"another hardware", ncAXIS, "ipother", 32089, 0x90},
      {"another object type", ncAXIS, "ipvtype", 32090, ncV_AXIS},
      {"not an init-parameter module", ncAXIS, "vtrtab", 32192, 0},
      {"no template for the axes yet", ncAXIS, "newax", 32193, ncAXIS},
      {"no template for module objects", ncMODULE, "newmod", 32194, ncMODULE},
  };
  for (const Case& c : cases) {
    NcObjRecord* o = obj(c.type, 0);
    // The error is collected in a separate record because this call returns it through its
    // argument, unlike the command, which enters it into the object.
    o->idle_error = {};
    uint32_t ident = 0;
    NcErrRecord error{};
    EXPECT_EQ(man::rzt_cmd_save_init_par_range(nc_.list(), o, c.name, user(o), 0, o->user_size, false,
                                               &ident, &error),
              1)
        << c.what;
    EXPECT_EQ(error.error, c.error) << c.what;
    // Rows with 0 have no info to compare; it stands for unchecked, not for an expected zero.
    if (c.info != 0) {
      EXPECT_EQ(error.info, c.info) << c.what;
    }
  }
  // A module required but missing; a load of a missing module.
  uint32_t ident = 0;
  NcErrRecord error{};
  // With the flag set to true a missing module is an error of its own, 32131, instead of a reason
  // to look for a template.
  EXPECT_EQ(man::rzt_cmd_save_init_par_range(nc_.list(), obj(ncAXIS, 0), "none", user(obj(ncAXIS, 0)),
                                             0, 10, true, &ident, &error),
            1);
  EXPECT_EQ(error.error, 32131);
  std::strcpy(request(obj(ncAXIS, 1))->name, "none");
  man::rzt_cmd_load_init_par(nc_.list(), obj(ncAXIS, 1));
  EXPECT_EQ(obj(ncAXIS, 1)->idle_error.error, 32131);
}

// ---- the setup save ----

class SetupSave : public InitParSave {
 protected:
  void SetUp() override {
    // The base comes first: it binds the OS functions and the parameter descriptions that the save
    // needs.
    InitParSave::SetUp();
    M_ = obj(ncMODULE, 0);
    axis_ = obj(ncAXIS, 0);
    // The save is called with the module object but reads the setup of the axis linked here.
    // Without the link it would have no setup section to work on.
    static_cast<NcModuleObj*>(M_->user)->nc_obj368 = axis_;
  }
  // Saves with `mode`; the module object's error, 0 on success.
  uint16_t save(uint16_t mode, const char* name) {
    uint8_t* s = man::nc_setup_section(axis_);
    // The whole name field is cleared before the copy, which brings no terminator of its own; the
    // zeros left behind the name end it, and nothing of a longer earlier name remains.
    std::memset(s + man::ncSETUP_TABLE_NAME, 0, man::ncSETUP_TABLE_NAME_SIZE);
    std::memcpy(s + man::ncSETUP_TABLE_NAME, name, std::strlen(name));
    // Done flag and error are reset before the call, so what is found afterwards was set by this
    // save.
    s[ncSETUP_DONE1] = 0;
    man::axis_data(axis_)->setup_kind = mode;
    auto* u = static_cast<NcModuleObj*>(M_->user);
    u->hprio_error = {};
    man::rzt_save_setup_parameters(nc_.list(), nc_.module(0), M_, &answer_all);
    return u->hprio_error.error;
  }
  std::string table_text(const char* name) {
    void* data = nullptr;
    uint32_t length = 0;
    if (MO_read(name, 2, &data, &length) != 0) return {};
    // Built from pointer and length because the section is raw text whose end is given by the
    // length.
    return std::string(static_cast<const char*>(data), length);
  }
  NcObjRecord* M_ = nullptr;
  NcObjRecord* axis_ = nullptr;
};

TEST_F(SetupSave, ModesSaveTablesOrInitParameters) {
  ASSERT_NO_FATAL_FAILURE(templates());
  uint8_t* s = man::nc_setup_section(axis_);
  // Modes 3 and 105: the basis-movement and the controller bytes.
  std::memcpy(s + 400, "\x01\x02\x03\x04", 4);
  // The first and the last byte of the block at 440: 440 + 207 = 647. Together they show that the
  // whole block is copied.
  s[440] = 0x77;
  s[647] = 0x99;
  ASSERT_EQ(save(3, "setb"), 0);
  EXPECT_EQ(s[ncSETUP_DONE1], 1);
  EXPECT_NE(moviq::get_u32le(s + man::ncSETUP_SAVE_RESULT), 0u);
  // Only 400..403 of the 398 block are taken from the setup.
  EXPECT_EQ(block_at(section2("setb"), 398), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 0, 0}));
  // Mode 3 must leave the controller block as the template has it, although the setup holds 0x77
  // at this place.
  EXPECT_EQ(block_at(section2("setb"), 440)[0], 0);
  ASSERT_EQ(save(105, "setc"), 0);
  const std::vector<uint8_t> c = block_at(section2("setc"), 440);
  ASSERT_EQ(c.size(), 208u);
  EXPECT_EQ(c[0], 0x77);
  EXPECT_EQ(c[207], 0x99);

  // Mode 141 without a table of the name: the built-in table of the mode.
  static const char builtin[] =
      "<VantorParameterTable><Parameter ID=\"584\" Value=\"0\"/></VantorParameterTable>";
  nc_.list()->text_section3 = reinterpret_cast<const uint8_t*>(builtin);
  // The length leaves out the terminating zero, so the parser sees the text alone.
  nc_.list()->text_section3_length = sizeof builtin - 1;
  ASSERT_EQ(save(141, "setasync"), 0);
  // The vector was last emptied in SetUp, so this also shows that modes 3 and 105 asked the drive
  // for nothing.
  EXPECT_EQ(g_sent, (std::vector<uint16_t>{584}));
  // The built-in table gives the value 0. The saved table has the drive's answer in its place, so
  // the table only names the parameters to read.
  EXPECT_NE(table_text("setasync").find("Value=\"4321\""), std::string::npos) << table_text("setasync");
  EXPECT_EQ(s[ncSETUP_DONE1], 1);

  // Modes that need an existing table, empty tables, no name.
  EXPECT_EQ(save(1, "nosuch"), 32145);
  EXPECT_EQ(save(143, "nosuch"), 32145);
  EXPECT_EQ(save(142, "nosuch"), 32145);  // no built-in table of that mode
  install_table("vtrempty", "<VantorParameterTable/>");
  EXPECT_EQ(save(1, "vtrempty"), 32154);
  EXPECT_EQ(save(1, ""), 32401);
  // Other modes save nothing.
  s[ncSETUP_DONE1] = 0;
  EXPECT_EQ(save(0, "x"), 0);
  // Success is reported, yet the done flag stays 0: an unknown mode is passed over, not carried
  // out.
  EXPECT_EQ(s[ncSETUP_DONE1], 0);
}

// ---- the setup's initial parameters ----

std::string table_of(uint32_t count, uint16_t par_id, const char* value) {
  // Repeats one parameter as often as asked, which is enough to reach the limit on the number of
  // entries with a single described ParID.
  std::string x = "<VantorParameterTable>";
  for (uint32_t i = 0; i < count; ++i) {
    x += "<Parameter ID=\"" + std::to_string(par_id) + "\" Value=\"" + value + "\"/>";
  }
  return x + "</VantorParameterTable>";
}

TEST_F(InitParSave, SetupTablesBecomeInitialWritesOfAtMost49AndFourBytes) {
  install_table("set49", table_of(49, 584, "-5"));
  install_table("set50", table_of(50, 584, "-5"));
  install_table("setlong", table_of(1, 2001, "0x010203040506"));
  install_table("setres", table_of(1, 0x8500, "1"));
  NcObjRecord* o = obj(ncAXIS, 0);
  // The command gets the section by address, so a local one works as well as the axis's own; here
  // it holds nothing but the table name.
  uint8_t section[1228] = {};
  struct Case {
    const char* name;
    uint16_t error;
    uint32_t info;
    uint16_t entries;
  };
  // The 50th entry is refused, but the 49 before it stay in the list. A value of six bytes exceeds
  // the four an entry can carry, so it is refused with its ParID as info and enters nothing.
  const Case cases[] = {
      {"set49", 0, 0, 49},
      {"set50", 32329, 49, 49},
      {"setlong", 32330, 2001, 0},
      {"setres", 32191, 3, 0},
      {"nosuch", 32145, 0, 0},
      {"", 32401, 0, 0},
  };
  for (const Case& c : cases) {
    std::memset(section + man::ncSETUP_TABLE_NAME, 0, man::ncSETUP_TABLE_NAME_SIZE);
    std::memcpy(section + man::ncSETUP_TABLE_NAME, c.name, std::strlen(c.name));
    // A new list for each row, so the count shows what this one call entered.
    NcInitList list{};
    o->idle_error = {};
    man::rzt_cmd_setup_ini_vpt_par(nc_.list(), o, moviq::address_word(section),
                                   moviq::address_word(&list));
    EXPECT_EQ(o->idle_error.error, c.error) << c.name;
    if (c.info != 0) {
      EXPECT_EQ(o->idle_error.info, c.info) << c.name;
    }
    EXPECT_EQ(list.count, c.entries) << c.name;
    if (c.entries != 0) {
      EXPECT_EQ(list.entries[0].par_id, 584);
      EXPECT_EQ(list.entries[0].length, 4);
      // The decimal text -5 is stored as a little-endian 32-bit number, so it is read back
      // unsigned and cast to compare the sign.
      EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(list.entries[0].value)), -5);
    }
  }
}

// A store whose names may be longer than the platform's: its lookup knows
// the 12-character name kCutName (it is the module "set49") and records the
// names it is asked for.
constexpr char kCutName[] = "settable1234";
std::vector<std::string> g_asked;
// Takes its type from the platform's own function, so it fits the list's entry. It has to be set
// before find_long_names is entered into the list, which calls through it.
decltype(&oz_moFindByName) g_find = nullptr;
uint16_t find_long_names(const char* name, MO_HANDLE* handle) {
  g_asked.emplace_back(name);
  return g_find(std::strcmp(name, kCutName) == 0 ? "set49" : name, handle);
}

// The setup's table name is read whole, up to 19 characters: a longer name
// whose first 12 characters name a module is not found, neither for the
// setup's initial parameters nor for its save.
TEST_F(SetupSave, ALongTableNameIsLookedUpWholeNeverCut) {
  install_table("set49", table_of(49, 584, "-5"));
  g_find = nc_.list()->oz.moFindByName;
  nc_.list()->oz.moFindByName = &find_long_names;
  MO_HANDLE handle = 0;
  // Shows that the shortened name would be found. Without this the 32145 below could also come
  // from a lookup that knows neither form.
  ASSERT_EQ(find_long_names(kCutName, &handle), 0);
  uint8_t* s = man::nc_setup_section(axis_);
  // The names have 13 and 19 characters, one more than the known name and the longest the field is
  // read for. Both begin with the 12 characters of kCutName.
  for (const char* name : {"settable12345", "settable12345678901"}) {
    // Drops the name recorded by the direct call above or by the previous round.
    g_asked.clear();
    std::memset(s + man::ncSETUP_TABLE_NAME, 0, man::ncSETUP_TABLE_NAME_SIZE);
    std::memcpy(s + man::ncSETUP_TABLE_NAME, name, std::strlen(name));
    NcInitList list{};
    axis_->idle_error = {};
    man::rzt_cmd_setup_ini_vpt_par(nc_.list(), axis_, moviq::address_word(s),
                                   moviq::address_word(&list));
    EXPECT_EQ(axis_->idle_error.error, 32145) << name;
    EXPECT_EQ(list.count, 0) << name;
    EXPECT_EQ(save(1, name), 32145) << name;
    // One lookup comes from the initial parameters and one from the save, both with the full name.
    // A shortened one would appear here as "settable1234".
    EXPECT_EQ(g_asked, (std::vector<std::string>{name, name}));
  }
  nc_.list()->oz.moFindByName = g_find;
}

}  // namespace
