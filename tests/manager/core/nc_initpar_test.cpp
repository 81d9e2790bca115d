// Init-parameter modules entered into the objects of a small NcList.
#include "nc_initpar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_fixtures.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "nc_module.h"
#include "oz/vc.h"
#include "oz_binding.h"

namespace {

using fixtures::Bytes;
using fixtures::InitParSpec;

using Errors = std::vector<NcErrRecord>;

// The override the list build starts every axis structure with: a structure
// that no module reached still holds it.
constexpr uint16_t kStartOverride = 10000;

// Two modules: POWERLINK node 1 and drive-over-I/O node 2, both index 0.
class InitParModules : public ::testing::Test {
 protected:
  InitParModules() : nc_({{0x8001, 1, 0}, {0x8081, 2, 0}}) {}
  void SetUp() override { ASSERT_EQ(man::InitOzFunct(&nc_.list()->oz), 0); }
  void install(const std::string& name, const InitParSpec& plan) {
    std::string error;
    ASSERT_TRUE(controller_.install_module(fixtures::init_par_image(name, plan), &error)) << error;
  }
  uint32_t ident(const char* name) {
    man::NcModProperties p;
    EXPECT_EQ(man::get_ncmod_properties_by_name(&nc_.list()->oz, name, &p), 0);
    return p.data_obj_id;
  }
  oz::Controller controller_;
  fixtures::NcListFixture nc_;
};

InitParSpec direct(uint16_t if_code, uint8_t node, uint8_t type, uint8_t channel,
                   std::vector<fixtures::InitParBlock> blocks) {
  InitParSpec s;
  s.if_code = if_code;
  s.node = node;
  s.obj_type = type;
  s.channel = channel;
  s.blocks = std::move(blocks);
  return s;
}

TEST_F(InitParModules, DirectlyAddressedModuleEntersItsBlocks) {
  install("ipax1", direct(0x8001, 1, ncAXIS, 1,
                          {{376, {1, 2, 3, 4}}, {752, {0x34, 0x12}}, {1224, {9, 9, 9, 9}}}));
  man::read_initpar_mod(nc_.list());

  const MOVIQAXIS_typ* axis = nc_.axis(0, ncAXIS, 1);
  EXPECT_EQ(std::memcmp(axis->limits, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(axis->override_a, 0x1234);
  EXPECT_EQ(axis->plcopen_state, 9);  // the last four bytes of the structure
  EXPECT_STREQ(nc_.object(0, ncAXIS, 1)->init_par_name, "ipax1");
  EXPECT_STREQ(axis->init_par_request.name, "ipax1");
  EXPECT_EQ(axis->init_par_request.ident, ident("ipax1"));
  EXPECT_TRUE(fixtures::error_list(nc_.object(0, ncAXIS, 1)).empty());
  // Only that object.
  for (uint16_t type : {ncAXIS, ncV_AXIS}) {
    for (uint16_t c = 0; c < 3; ++c) {
      if (type == ncAXIS && c == 1) continue;
      EXPECT_EQ(nc_.axis(0, type, c)->override_a, kStartOverride) << type << " " << c;
      EXPECT_EQ(nc_.axis(1, type, c)->override_a, kStartOverride) << type << " " << c;
    }
  }
}

TEST_F(InitParModules, VirtualAxisMarksItsChannel) {
  install("ipvax", direct(0x8081, 2, ncV_AXIS, 2, {{752, {0x88, 0x13}}}));
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(nc_.axis(1, ncV_AXIS, 2)->override_a, 5000);
  EXPECT_EQ(nc_.module(1)->channels[2].vaxis_init_par, 2);
  EXPECT_EQ(nc_.module(1)->channels[0].vaxis_init_par, 0);
  EXPECT_EQ(nc_.module(0)->channels[2].vaxis_init_par, 0);
}

TEST_F(InitParModules, ModuleNamedByDeploymentRecords) {
  InitParSpec plan;
  plan.blocks = {{752, {0x88, 0x13}}};  // 5000
  install("ipcommon", plan);
  nc_.add_depl(nc_.object(0, ncAXIS, 0), "ipcommon");
  nc_.add_depl(nc_.object(1, ncAXIS, 2), "ipcommon");
  nc_.add_depl(nc_.object(0, ncAXIS, 2), "");  // names no module
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(nc_.axis(0, ncAXIS, 0)->override_a, 5000);
  EXPECT_EQ(nc_.axis(1, ncAXIS, 2)->override_a, 5000);
  EXPECT_EQ(nc_.axis(0, ncAXIS, 2)->override_a, kStartOverride);
  EXPECT_STREQ(nc_.axis(1, ncAXIS, 2)->init_par_request.name, "ipcommon");
  EXPECT_TRUE(fixtures::error_list(nc_.object(0, ncAXIS, 2)).empty());
}

TEST_F(InitParModules, DirectlyAddressedObjectThatIsAlsoDeployed) {
  install("ipax1", direct(0x8001, 1, ncAXIS, 0, {{752, {1, 0}}}));
  nc_.add_depl(nc_.object(0, ncAXIS, 0), "");
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(fixtures::error_list(nc_.object(0, ncAXIS, 0)), (Errors{{0, 32188, 0}}));
  EXPECT_EQ(nc_.axis(0, ncAXIS, 0)->override_a, 1);  // entered all the same
}

TEST_F(InitParModules, NamedModulesThatReachNoObject) {
  InitParSpec foreign;
  foreign.hardware = 0x81;  // not made for the manager: not read
  foreign.blocks = {{752, {1, 0}}};
  install("ipforeign", foreign);
  InitParSpec wrong_type;
  wrong_type.obj_type = ncV_AXIS;
  install("ipvaxis", wrong_type);
  nc_.add_depl(nc_.object(0, ncAXIS, 0), "ipabsent");
  nc_.add_depl(nc_.object(0, ncAXIS, 1), "ipforeign");
  nc_.add_depl(nc_.object(0, ncAXIS, 2), "ipvaxis");
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(fixtures::error_list(nc_.object(0, ncAXIS, 0)), (Errors{{0, 32088, 0}}));
  EXPECT_EQ(fixtures::error_list(nc_.object(0, ncAXIS, 1)), (Errors{{0, 32088, 0}}));
  // A module that was found but refused keeps its own error only.
  EXPECT_EQ(fixtures::error_list(nc_.object(0, ncAXIS, 2)), (Errors{{0, 32090, ncV_AXIS}}));
  EXPECT_EQ(nc_.axis(0, ncAXIS, 1)->override_a, kStartOverride);
}

TEST_F(InitParModules, FirstModuleOfEachTypeIsKeptAsTemplate) {
  install("ipfirst", direct(0x8001, 1, ncAXIS, 0, {{752, {1, 0}}}));
  install("ipsecond", direct(0x8001, 1, ncAXIS, 1, {{752, {2, 0}}}));
  install("ipvax", direct(0x8001, 1, ncV_AXIS, 0, {{752, {3, 0}}}));
  man::read_initpar_mod(nc_.list());

  const NcInitParTemplate& axes = nc_.list()->init_par_templates[ncIPAR_TPL_AXIS];
  EXPECT_EQ(axes.flags, ncIPAR_TPL_ENTERED | ncIPAR_TPL_COPY);
  man::NcModProperties first;
  ASSERT_EQ(man::get_ncmod_properties_by_name(&nc_.list()->oz, "ipfirst", &first), 0);
  void* section = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read("ipfirst", 2, &section, &length), 0);
  const auto* data = static_cast<const uint8_t*>(section);
  EXPECT_EQ(axes.section_length, length);
  EXPECT_EQ(axes.data_offset, static_cast<uint32_t>(data - first.address));
  EXPECT_EQ(axes.length, axes.data_offset + length);
  ASSERT_NE(axes.module, nullptr);
  EXPECT_EQ(std::memcmp(axes.module, first.address, axes.length), 0);

  const NcInitParTemplate& vaxes = nc_.list()->init_par_templates[ncIPAR_TPL_VAXIS];
  EXPECT_EQ(vaxes.flags, ncIPAR_TPL_ENTERED | ncIPAR_TPL_COPY);
  EXPECT_NE(vaxes.module, axes.module);
}

TEST_F(InitParModules, TemplateWithoutMemoryIsMarked) {
  install("ipfirst", direct(0x8001, 1, ncAXIS, 0, {{752, {1, 0}}}));
  controller_.inject_fault("memory");
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(nc_.axis(0, ncAXIS, 0)->override_a, 1);
  const NcInitParTemplate& axes = nc_.list()->init_par_templates[ncIPAR_TPL_AXIS];
  EXPECT_EQ(axes.flags, ncIPAR_TPL_ENTERED | ncIPAR_TPL_NO_MEMORY);
  EXPECT_EQ(axes.module, nullptr);
}

TEST_F(InitParModules, ModuleObjectsTakeBlocksWithinTheirSize) {
  InitParSpec plan = direct(0x8001, 1, ncMODULE, 2, {{420, {7, 7, 7, 7}}});
  install("ipmod", plan);
  man::read_initpar_mod(nc_.list());
  const auto* user = static_cast<const uint8_t*>(nc_.object(0, ncMODULE, 2)->user);
  EXPECT_EQ(user[423], 7);
  EXPECT_TRUE(fixtures::error_list(nc_.object(0, ncMODULE, 2)).empty());
  // Module objects keep no template.
  EXPECT_EQ(nc_.list()->init_par_templates[ncIPAR_TPL_AXIS].flags, 0);
}

TEST_F(InitParModules, AModuleForAnotherManagerGenerationLeavesTheStructure) {
  InitParSpec plan = direct(0x8001, 1, ncAXIS, 0, {{752, {1, 0}}});
  plan.version = 0x5072;
  install("ipold", plan);
  man::read_initpar_mod(nc_.list());
  EXPECT_EQ(fixtures::error_list(nc_.object(0, ncAXIS, 0)), (Errors{{0, 32040, 0x5072}}));
  EXPECT_EQ(nc_.axis(0, ncAXIS, 0)->override_a, kStartOverride);
  EXPECT_STREQ(nc_.object(0, ncAXIS, 0)->init_par_name, "ipold");  // the name is taken first
  EXPECT_EQ(nc_.axis(0, ncAXIS, 0)->init_par_request.name[0], '\0');
}

}  // namespace
