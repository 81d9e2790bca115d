// Error-text modules chained as text elements into the NcList.
#include "nc_etx_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixtures.h"
#include "nc_list_fixture.h"
#include "oz/image.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;
using fixtures::TextEntry;
using fixtures::TextTable;

// The keys are the ones the constructor puts into the error descriptor table (1, 32131, 65535), in
// the same order and closed by 65535. Changing a key here without changing the descriptors makes
// the two tables disagree.
const std::vector<TextEntry> kErrors = {{1, "Ungueltige Parameter-ID", ""},
                                        {32131, "Das NC-Datenmodul existiert nicht", "Modul"},
                                        {65535, "Fehlerantwort", ""}};
const std::vector<TextEntry> kParams = {{1052, "Bootzustand", ""}, {65535, "Fehlerantwort", ""}};

class ErrorTextModules : public ::testing::Test {
 protected:
  ErrorTextModules()
      : nc_({{0x8001, 1, 0}}),
        err_desc_(fixtures::descriptor_table({1, 32131, 65535})),
        par_desc_(fixtures::descriptor_table({1052, 65535})) {}
  void SetUp() override {
    ASSERT_EQ(man::InitOzFunct(&nc_.list()->oz), 0);
    // The list gets raw pointers into the two byte vectors, so these must not be resized or
    // assigned again while a test runs.
    nc_.list()->err_desc = err_desc_.data();
    nc_.list()->par_desc = par_desc_.data();
  }
  // A failed ASSERT leaves just this helper, not the test that called it, so the checks after a
  // failed installation still run.
  void install(const Bytes& image) {
    std::string error;
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(controller_.install_module(image, &error)) << error;
  }
  std::vector<const NcEtxEle*> chain() {
    std::vector<const NcEtxEle*> out;
    for (const NcEtxEle* e = nc_.list()->etx_chain; e != nullptr; e = e->next) out.push_back(e);
    return out;
  }
  oz::Controller controller_;
  fixtures::NcListFixture nc_;
  Bytes err_desc_;
  Bytes par_desc_;
};

// The offset found in the index counts from the start of the pool, and the text must end in a zero
// byte because the string is built from a plain char pointer.
std::string text_at(const uint8_t* index, const uint8_t* pool, uint32_t i) {
  return reinterpret_cast<const char*>(pool + nc_etx_text_offset(index, i));
}

TEST_F(ErrorTextModules, AcceptedModuleGivesItsTables) {
  install(fixtures::error_text_image("etx_de", 0x5082, fixtures::text_table(kErrors),
                                     fixtures::text_table(kParams)));
  ASSERT_EQ(man::read_nc_etx(nc_.list()), 0);
  const std::vector<const NcEtxEle*> c = chain();
  ASSERT_EQ(c.size(), 1u);
  const NcEtxEle& e = *c[0];
  EXPECT_STREQ(e.name, "etx_de");
  EXPECT_EQ(e.init_error, 0);
  ASSERT_EQ(e.err_count, 3);
  ASSERT_EQ(e.par_count, 2);
  void* section = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read("etx_de", 1, &section, &length), 0);
  // Comparing addresses shows that the element points into the module's own section, 6 bytes past
  // its start, and not at a copy.
  EXPECT_EQ(e.err_index, static_cast<const uint8_t*>(section) + 6);
  EXPECT_EQ(nc_etx_key(e.err_index, 1), 32131);
  EXPECT_EQ(text_at(e.err_index, e.err_pool, 1), "Das NC-Datenmodul existiert nicht");
  // The info offset counts from the entry's text and not from the pool, so both offsets have to be
  // added.
  const uint8_t* info =
      e.err_pool + nc_etx_text_offset(e.err_index, 1) + nc_etx_info_offset(e.err_index, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(info), "Modul");
  EXPECT_EQ(text_at(e.par_index, e.par_pool, 0), "Bootzustand");
}

TEST_F(ErrorTextModules, EveryModuleGetsAnElementInStoreOrder) {
  install(fixtures::error_text_image("etx_de", 0x5082, fixtures::text_table(kErrors),
                                     fixtures::text_table(kParams)));
  install(fixtures::error_text_image("etx_old", 0x5081, fixtures::text_table(kErrors),
                                     fixtures::text_table(kParams)));
  // Four modules are installed but three elements are expected: this one is passed over without an
  // element, while etx_old gets one that carries an error.
  install(fixtures::data_module_image(
      {"etx_cnc", 13, 144, 0x5082, {}, {{1}}}));  // not the motion package's
  install(fixtures::error_text_image("etx_fr", 0x5082, fixtures::text_table(kErrors),
                                     fixtures::text_table(kParams)));
  ASSERT_EQ(man::read_nc_etx(nc_.list()), 0);
  const std::vector<const NcEtxEle*> c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_STREQ(c[0]->name, "etx_de");
  EXPECT_STREQ(c[1]->name, "etx_old");
  EXPECT_EQ(c[1]->init_error, 32102);  // a version of its own, not just the generation
  EXPECT_EQ(c[1]->init_info, 0x5081);
  // A refused module keeps its place in the chain with a null index and a count of zero, so
  // whoever walks the chain must look at init_error before using the tables.
  EXPECT_EQ(c[1]->err_index, nullptr);
  EXPECT_EQ(c[1]->err_count, 0);
  EXPECT_STREQ(c[2]->name, "etx_fr");
  EXPECT_EQ(c[2]->init_error, 0);
}

TEST_F(ErrorTextModules, OlderModulesCarryTheVersionInTheHeaderWords) {
  const TextTable errors = fixtures::text_table(kErrors);
  const TextTable params = fixtures::text_table(kParams);
  oz::image::ModuleSpec plan;
  plan.name = "etx_v1";
  plan.nc_info[0] = 13;
  plan.nc_info[1] = 128;
  plan.attribute = 0x5082;  // section 0 bytes 0 and 6
  // The order is fixed: error index, error pool, parameter index, parameter pool.
  plan.sections = {errors.index, errors.pool, params.index, params.pool};
  Bytes image;
  std::string error;
  ASSERT_TRUE(oz::image::build(plan, &image, &error)) << error;
  install(image);
  ASSERT_EQ(man::read_nc_etx(nc_.list()), 0);
  ASSERT_EQ(chain().size(), 1u);
  EXPECT_EQ(chain()[0]->init_error, 0);
}

TEST_F(ErrorTextModules, WithoutDescriptorTablesOnlyTheEndKeysAreChecked) {
  // SetUp has already set both pointers, so they are taken away again before the modules are read.
  nc_.list()->err_desc = nullptr;
  nc_.list()->par_desc = nullptr;
  // Key 7 is not in the descriptor table 1, 32131, 65535. It passes here because there is no table
  // to compare it with, and the closing 65535 is present.
  install(fixtures::error_text_image("etx_de", 0x5082,
                                     fixtures::text_table({{7, "Sieben", ""}, {65535, "Ende", ""}}),
                                     fixtures::text_table(kParams)));
  ASSERT_EQ(man::read_nc_etx(nc_.list()), 0);
  ASSERT_EQ(chain().size(), 1u);
  EXPECT_EQ(chain()[0]->init_error, 0);
}

TEST_F(ErrorTextModules, NoMemoryForAnElementIsAManagerError) {
  install(fixtures::error_text_image("etx_de", 0x5082, fixtures::text_table(kErrors),
                                     fixtures::text_table(kParams)));
  // The fault is set after the installation, which must still succeed. Unlike a bad module, which
  // leaves the return value 0 and marks its own element, missing memory gives 1, sets man_error
  // and leaves the chain empty.
  controller_.inject_fault("memory");
  EXPECT_EQ(man::read_nc_etx(nc_.list()), 1);
  EXPECT_EQ(nc_.list()->man_error, 32100);
  EXPECT_TRUE(chain().empty());
}

}  // namespace
