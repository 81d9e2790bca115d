// Finding OS modules by name and by kind, through the newer and the older
// module-store interface of the virtual controller.
#include "nc_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_fixtures.h"
#include "oz/image.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;

// Every TEST_P below runs once per value, so one body holds for both interfaces.
enum class Interface { newer, older };

std::string interface_name(const ::testing::TestParamInfo<Interface>& p) {
  return p.param == Interface::newer ? "Newer" : "Older";
}

// A controller whose OS offers one of the two interfaces, and the bound table.
class ModuleStore : public ::testing::TestWithParam<Interface> {
 protected:
  // InitOzFunct picks the interface by the symbols it finds, so _moReadS has to go before the
  // table is bound. The last check proves that the choice took effect; without it the older run
  // could pass on the newer path.
  void SetUp() override {
    if (GetParam() == Interface::older) controller_.remove_symbol("_moReadS");
    ASSERT_EQ(man::InitOzFunct(&table_), 0);
    ASSERT_EQ(table_.older_mo_interface, GetParam() == Interface::older ? 1 : 0);
  }
  // A failed ASSERT leaves this helper and not the calling test, which then runs on without the
  // module and fails at its own checks.
  void install(const Bytes& image) {
    std::string error;
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(controller_.install_module(image, &error)) << error;
  }
  oz::Controller controller_;
  NcOzFunctTable table_{};
};

TEST_P(ModuleStore, PropertiesByName) {
  install(fixtures::data_module_image({"initax1", 12, 128, 0x5183, {}, {{1, 2, 3}, {4, 5}}}));
  man::NcModProperties p;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&table_, "initax1", &p), 0);
  EXPECT_STREQ(p.name, "initax1");
  EXPECT_EQ(p.version, 0x5183);
  EXPECT_EQ(p.type, 'F');
  EXPECT_EQ(p.mem_type, MO_MEMTYPE_MODULE);
  EXPECT_NE(p.data_obj_id, 0u);
  ASSERT_NE(p.address, nullptr);
  EXPECT_EQ(p.address[0], 0x2B);  // the image itself
  EXPECT_EQ(p.address[1], 0x97);
  // The older interface yields no handle here, so the field is 0 there and non-zero with the newer
  // one.
  EXPECT_EQ(p.handle != 0, GetParam() == Interface::newer);

  // The record is filled with a pattern first, so the empty address and name below prove that a
  // failed search clears them.
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_NE(man::get_ncmod_properties_by_name(&table_, "missing", &p), 0);
  EXPECT_EQ(p.address, nullptr);
  EXPECT_EQ(p.name[0], '\0');
}

TEST(ModuleProperties, BothInterfacesDescribeAModuleAlike) {
  oz::Controller controller;
  std::string error;
  ASSERT_TRUE(controller.install_module(
      fixtures::data_module_image({"initax1", 12, 128, 0x5082, {}, {{1}}}), &error));
  // The search is for the second module, so a lookup that just took the first entry would be
  // noticed.
  ASSERT_TRUE(controller.install_module(
      fixtures::data_module_image({"other", 13, 128, 0x0102, {}, {{1}}}), &error));
  NcOzFunctTable newer{};
  ASSERT_EQ(man::InitOzFunct(&newer), 0);
  // The copy keeps the bound functions, and InitOzFunct_DatObj_Old then rebinds the module calls.
  // Both tables work on one controller with the same modules, which is why even addresses and
  // object ids can be compared.
  NcOzFunctTable older = newer;
  older.older_mo_interface = 1;
  ASSERT_EQ(man::InitOzFunct_DatObj_Old(&older, nullptr), 0);
  man::NcModProperties a;
  man::NcModProperties b;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&newer, "other", &a), 0);
  ASSERT_EQ(man::get_ncmod_properties_by_name(&older, "other", &b), 0);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.data_obj_id, b.data_obj_id);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.mem_type, b.mem_type);
  EXPECT_STREQ(a.name, b.name);
  EXPECT_EQ(b.handle, 0u);
}

TEST(ModuleProperties, OlderHandlesMustBeTableEntries) {
  oz::Controller controller;
  controller.remove_symbol("_moReadS");
  NcOzFunctTable table{};
  ASSERT_EQ(man::InitOzFunct(&table), 0);
  ASSERT_EQ(table.older_mo_interface, 1);
  std::string error;
  ASSERT_TRUE(controller.install_module(
      fixtures::data_module_image({"initax1", 12, 128, 0x5082, {}, {{1}}}), &error));
  uint32_t handle = 0;
  ASSERT_EQ(table.MO_modul_search("initax1", &handle), 0);
  void* start = nullptr;
  uint32_t count = 0;
  uint32_t size = 0;
  ASSERT_EQ(table.SS_get_tab(SS_MODULE_TABLE, &start, &count, &size), 0);
  // Through the older interface a handle is the 32-bit address of a module table entry, so bad
  // handles can be computed from the table's start, count and entry size.
  const auto first = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start));
  man::NcModProperties p;
  EXPECT_EQ(man::get_ncmod_properties_by_handle(&table, handle, &p), 0);
  EXPECT_NE(man::get_ncmod_properties_by_handle(&table, handle + 1, &p), 0);    // inside an entry
  EXPECT_NE(man::get_ncmod_properties_by_handle(&table, first - size, &p), 0);  // before the table
  EXPECT_NE(man::get_ncmod_properties_by_handle(&table, first + count * size, &p), 0);  // behind it
  // This address is inside the table and on an entry boundary, so nothing but the entry's content
  // can refuse it.
  EXPECT_NE(man::get_ncmod_properties_by_handle(&table, first + (count - 1) * size, &p),
            0);  // free slot
}

// The expected result is the return value, while reason and detail are the error and info of the
// error record.
struct SearchCase {
  const char* title;
  const char* name;
  uint8_t kind;
  uint32_t section;
  uint16_t result;
  uint16_t reason;
  uint32_t detail;
};

TEST_P(ModuleStore, SearchNcModReasons) {
  // Sections count from 1: section 1 is empty, section 2 holds 7, 8, 9, and section 5 does not
  // exist.
  install(fixtures::data_module_image({"initax1", 12, 128, 0x5082, {}, {{}, {7, 8, 9}}}));
  oz::image::ModuleSpec code;
  code.name = "codemod";
  code.type = 'S';
  code.sections = {{1}, {2}};
  Bytes image;
  std::string error;
  ASSERT_TRUE(oz::image::build(code, &image, &error)) << error;
  install(image);

  // For a wrong kind the detail packs the wanted kind above the found one: 11 * 256 + 12 = 2828.
  const SearchCase cases[] = {
      {"found", "initax1", 12, 2, 0, 0, 0},
      {"not found", "nosuch", 12, 2, 1, man::ncSEARCH_NOT_FOUND, 0},
      {"not an NC data module", "codemod", 12, 2, 1, man::ncSEARCH_NOT_NC_DATA, 0},
      {"other kind", "initax1", 11, 2, 1, man::ncSEARCH_KIND, 11 * 256 + 12},
      {"no such section", "initax1", 12, 5, 1, man::ncSEARCH_SECTION, MO_ERR_SECTION},
      {"empty section", "initax1", 12, 1, 1, man::ncSEARCH_SECTION_EMPTY, 1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The outputs start with non-zero values, so the checks show that a refused search resets them
    // too.
    NcErrRecord e{1, 1, 1};
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t length = 1;
    man::NcModProperties p;
    EXPECT_EQ(man::search_nc_mod(&table_, c.name, c.kind, &e, c.section, &data, &length, &p),
              c.result);
    EXPECT_EQ(e.par_id, 0);
    EXPECT_EQ(e.error, c.reason);
    EXPECT_EQ(e.info, c.detail);
    if (c.result == 0) {
      // The length must be certain before data[2] is read, hence the fatal check.
      ASSERT_EQ(length, 3u);
      EXPECT_EQ(data[0], 7);
      EXPECT_EQ(data[2], 9);
      EXPECT_STREQ(p.name, c.name);
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(length, 0u);
    }
  }
}

TEST_P(ModuleStore, SearchNextWalksTheStoreByKindAndSubKind) {
  install(fixtures::data_module_image({"ipar_a", 12, 128, 0x5082, {}, {{1}}}));
  install(fixtures::data_module_image({"texts", 13, 128, 0x5082, {}, {{1}}}));
  install(fixtures::data_module_image({"ipar_cnc", 12, 144, 0x5082, {}, {{1}}}));
  oz::image::ModuleSpec code;
  code.name = "notdata";
  code.type = 'L';
  code.nc_info[0] = 12;  // looks like kind 12, but is no NC data module
  code.sections = {{1}};
  Bytes image;
  std::string error;
  ASSERT_TRUE(oz::image::build(code, &image, &error)) << error;
  install(image);
  install(fixtures::data_module_image({"ipar_b", 12, 128, 0x5082, {}, {{1}}}));

  // Sub-kind 0 matches every sub-kind: 12/0 also finds ipar_cnc with its 144, which 12/128 leaves
  // out. The names are expected in the order of installation.
  const struct {
    uint8_t kind;
    uint8_t sub_kind;
    std::vector<std::string> found;
  } cases[] = {
      {12, 0, {"ipar_a", "ipar_cnc", "ipar_b"}},
      {12, 128, {"ipar_a", "ipar_b"}},
      {13, 128, {"texts"}},
      {15, 0, {}},
  };
  for (const auto& c : cases) {
    // Both cursors start at 0 and carry the position from call to call, so they must not be
    // touched within a walk.
    uint32_t cursor = 0;
    MO_HANDLE handle_cursor = 0;
    man::NcModProperties p;
    std::vector<std::string> found;
    while (man::search_next_nc_mod(&table_, c.kind, c.sub_kind, &cursor, &handle_cursor, &p) == 0) {
      found.emplace_back(p.name);
    }
    EXPECT_EQ(found, c.found) << int{c.kind} << "/" << int{c.sub_kind};
    // At the end it stays at the end.
    EXPECT_EQ(man::search_next_nc_mod(&table_, c.kind, c.sub_kind, &cursor, &handle_cursor, &p), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ModuleStore,
                         ::testing::Values(Interface::newer, Interface::older), interface_name);

}  // namespace
