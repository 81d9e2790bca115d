// The drive identification decisions (channel count, operating-system
// fit, PDO mapping) and the network initialisation of one module on a
// POWERLINK node whose drive double misbehaves: a start step outside the
// table, a drive whose boot state never changes, a module that must not be
// reset. Every wait runs in simulated time.
#include "net_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drive_hw_info.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "module_fixtures.h"
#include "nc_list.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "plk_acyc_drive.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

// Three modules in one list stand for the kinds of node. sim() is built with the same interface
// number as plk(), 0x8001, and counts as simulated only once a test sets if_kind, so that
// assignment has to come before the call under test.
class DriveIdent : public ::testing::Test {
 protected:
  // An ASSERT that fails in SetUp keeps the test body from running, so no test works on a list
  // whose operating system functions were not bound.
  void SetUp() override { ASSERT_EQ(man::InitOzFunct(&fx_.list()->oz), 0); }
  NcModRecord* plk() { return fx_.module(0); }
  NcModRecord* sim() { return fx_.module(1); }
  NcModRecord* kpd() { return fx_.module(2); }

  // Declared before the list so that it is constructed first and destroyed last; the list lives
  // entirely within the controller's lifetime.
  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0},
                     FixtureModule{0x8081, 4, 0}}};
  NcErrRecord error_{};
};

TEST_F(DriveIdent, TheChannelCountFollowsTheKindOfNode) {
  // The values sit on both sides of each change: 4 is the last id seen with one channel and 5 the
  // first with two, 11 the last with two and 12 the first with three.
  const struct {
    uint16_t vantor_id;
    uint8_t channels;
  } plk_cases[] = {{1, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 3}};
  for (const auto& c : plk_cases) {
    plk()->startup.vantor_id = c.vantor_id;
    EXPECT_EQ(man::init_ncmod_max_channel(plk(), &error_), 0);
    EXPECT_EQ(plk()->startup.max_channel, c.channels) << c.vantor_id;
  }
  man::init_ncmod_max_channel(kpd(), &error_);
  EXPECT_EQ(kpd()->startup.max_channel, 1);
  // A simulated node: the highest simulated channel decides; channels below
  // it that are not simulated are off.
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  // Marking index 1 alone gives a count of 1 + 1 = 2. Channel 0 then lies within the count but is
  // still off, which is why the enabled flags read 0, 1, 0.
  sim()->channels[1].sim_marked = 1;
  man::init_ncmod_max_channel(sim(), &error_);
  EXPECT_EQ(sim()->startup.max_channel, 2);
  EXPECT_EQ(std::vector<uint8_t>(sim()->startup.channel_enabled, sim()->startup.channel_enabled + 3),
            (std::vector<uint8_t>{0, 1, 0}));
  // The enabled flags carry over to the objects: those of channel 0 are unusable although the
  // count covers them.
  EXPECT_EQ(fx_.object(1, ncAXIS, 0)->channel_exists, 0);
  EXPECT_EQ(fx_.object(1, ncAXIS, 0)->not_usable, 1);
  EXPECT_EQ(fx_.object(1, ncV_AXIS, 1)->channel_exists, 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

TEST_F(DriveIdent, OnlyDeclaredObjectsBeyondTheChannelCountGet32178) {
  // Id 4 means one channel, so channels 1 and 2 are both beyond the count. Only channel 2 has a
  // deployment entry; channel 1 shows that an undeclared object stays without an error.
  plk()->startup.vantor_id = 4;
  fx_.add_depl(fx_.object(0, ncAXIS, 2), "");
  man::init_ncmod_max_channel(plk(), &error_);
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 2)),
            (std::vector<NcErrRecord>{{0, 32178, 1}}));
  EXPECT_TRUE(fixtures::error_list(fx_.object(0, ncAXIS, 1)).empty());
  EXPECT_TRUE(fixtures::error_list(fx_.object(0, ncAXIS, 0)).empty());
}

TEST_F(DriveIdent, TheOperatingSystemMustShareTheManagersUpper12Bits) {
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  man::NcModIdent& id = man::drive_init(sim()).ident;
  // The versions are compared without their low four bits, and 0x508 has to remain: 0x508F and
  // 0x5080 pass, 0x5092 gives 0x509 and 0x4082 gives 0x408. The absent case carries a version that
  // would fit, so the state decides before the version does, and the error then holds 0 instead of
  // the version.
  const struct {
    uint8_t state;
    uint16_t version;
    uint16_t result;
    NcErrRecord error;
  } cases[] = {
      {man::ncSYSMOD_ABSENT, 0x5082, 1, {0, 32013, 0}},
      {man::ncSYSMOD_PRESENT, 0x5092, 1, {0, 32014, 0x5092}},
      {man::ncSYSMOD_PRESENT, 0x4082, 1, {0, 32014, 0x4082}},
      {man::ncSYSMOD_PRESENT, 0x508F, 0, {0, 0, 0}},
      {man::ncSYSMOD_PRESENT, 0x5080, 0, {0, 0, 0}},
  };
  // The order of the cases matters: the checks after the loop expect the version of the last one,
  // 0x5080, in the user structures.
  for (const auto& c : cases) {
    id.nc_sys.state = c.state;
    id.nc_sys.version = c.version;
    // Cleared so that the value checked at the end of the pass was set by this call and not left
    // by the case before.
    id.ncsys_error = 0;
    error_ = {};
    EXPECT_EQ(man::ncsys_error(fx_.list(), sim(), &error_), c.result) << c.version;
    EXPECT_EQ(error_, c.error) << c.version;
    EXPECT_EQ(id.ncsys_error, c.result);
  }
  // The compatible version is in every user structure of the module.
  EXPECT_EQ(moviq::get_u16le(reinterpret_cast<uint8_t*>(fx_.axis(1, ncAXIS, 0)) + 10), 0x5080);
  EXPECT_EQ(moviq::get_u16le(static_cast<uint8_t*>(fx_.object(1, ncMODULE, 2)->user) + 10),
            0x5080);
}

TEST_F(DriveIdent, WithAnNcSystemModuleInTheStoreAMismatchIsNotServedByIt) {
  std::string message;
  // The installed module changes the error, not the outcome: absence and mismatch, otherwise 32013
  // and 32014, both end in 32398.
  ASSERT_TRUE(vc_.install_module(fixtures::plugin_image("moviqsys"), &message)) << message;
  man::NcModIdent& id = man::drive_init(sim()).ident;
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  id.nc_sys.state = man::ncSYSMOD_ABSENT;
  EXPECT_EQ(man::ncsys_error(fx_.list(), sim(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32398, 0}));
  id.nc_sys.state = man::ncSYSMOD_PRESENT;
  // Error 32398 carries the version found, so this second run is told from the first by 0x6000 in
  // place of 0.
  id.nc_sys.version = 0x6000;
  EXPECT_EQ(man::ncsys_error(fx_.list(), sim(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32398, 0x6000}));
}

// The result has the opposite sense to the neighbouring functions: 1 means the mapping is
// acceptable and 0 comes with error 32254, whose last field is the id.
TEST_F(DriveIdent, APdoMappingIsRequiredFromVantorId12OnPowerlink) {
  plk()->startup.vantor_id = 12;
  EXPECT_EQ(man::plk_PDO_Mapping_defined_ok(plk(), &error_), 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 32254, 12}));
  error_ = {};
  plk()->startup.vantor_id = 11;
  EXPECT_EQ(man::plk_PDO_Mapping_defined_ok(plk(), &error_), 1);
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  // 129 is far above the limit of 12, so only the simulated interface can make this call succeed.
  sim()->startup.vantor_id = 129;
  EXPECT_EQ(man::plk_PDO_Mapping_defined_ok(sim(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

TEST_F(DriveIdent, ASimulatedNodeTakesItsIdentityFromItsDriveModule) {
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  // The call also works out the channel count, and this mark on channel 0 is what makes it 1.
  sim()->channels[0].sim_marked = 1;
  EXPECT_EQ(man::KPD_Node_InitNcSysModDat(sim(), &error_, 0x5083, 129, 0), 0);
  const man::NcModIdent& id = man::drive_init(sim()).ident;
  EXPECT_EQ(sim()->startup.vantor_id, 129);
  for (const man::DrvSysModData* d : {&id.bsl, &id.nc_sys}) {
    EXPECT_EQ(d->version, 0x5083);
    EXPECT_EQ(d->hw_type, 129);
    EXPECT_EQ(d->state, man::ncSYSMOD_PRESENT);
  }
  EXPECT_EQ(sim()->startup.max_channel, 1);
}

TEST_F(DriveIdent, AfterTheResetOnlyDrivesInTheirBootLoaderGoOn) {
  sim()->if_kind = man::ncIF_KIND_SIMULATED;
  // 16 is the boot state accepted after the reset. 32 is refused with 32072 and the state itself
  // in the last field.
  sim()->boot_state = 16;
  kpd()->boot_state = 32;
  // The excluded module has the accepted state 16, so its boot state dropping to 0 comes from the
  // exclusion and not from a refusal.
  plk()->startup.init_excluded = 1;
  plk()->boot_state = 16;
  man::GetNcSysModDat_Acyclic_AllNcMod(fx_.list(), 0);
  EXPECT_EQ(sim()->ni_step_reached, 200);
  EXPECT_EQ(sim()->startup.boot_state_at_init, 16);
  EXPECT_EQ(sim()->net_phase, ncNET_PHASE_BOOT_OPERATING);
  EXPECT_EQ(fx_.list()->ncsys_check, 1);
  EXPECT_EQ(kpd()->startup.init_err_rec, (NcErrRecord{0, 32072, 32}));
  EXPECT_EQ(plk()->boot_state, 0);
  // Without the SW reset any boot state is taken.
  kpd()->startup.init_err_rec = {};
  fx_.list()->man_ctrl = 0x2;
  man::GetNcSysModDat_Acyclic_AllNcMod(fx_.list(), 0);
  EXPECT_EQ(kpd()->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(kpd()->ni_step_reached, 200);
}

TEST_F(DriveIdent, AVirtualNodesHardwareInformationIsItsVantorIdAlone) {
  kpd()->startup.vantor_id = man::ncVANTOR_ID_KPD;
  man::drive_init(kpd()).ident.hw_version = 3;
  man::VtrHwInfo_NcMod(kpd());
  // The pointer looks straight into the live structure, so the same bytes can be read again after
  // the deletion below. Offset 79 shows the hardware version 3 set above.
  const auto* u = reinterpret_cast<const uint8_t*>(fx_.axis(2, ncV_AXIS, 1));
  EXPECT_EQ(std::vector<uint8_t>(u + 76, u + 82), (std::vector<uint8_t>{1, 0, 128, 3, 128, 1}));
  EXPECT_EQ(moviq::get_u32le(u + 84), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kpd()->hw_info + 4)), "VANTOR KPD");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kpd()->hw_info + 24)), "-");
  // Deletion zeroes offsets 76 to 91, which is more than the six bytes compared before.
  man::delete_vtr_hw_inf_nc_mod(kpd());
  EXPECT_EQ(std::vector<uint8_t>(u + 76, u + 92), std::vector<uint8_t>(16, 0));
}

// ---- NetworkInit on POWERLINK drive doubles ----

class NetworkInitPlk : public ::testing::Test {
 protected:
  NetworkInitPlk() {
    NcModRecord* m = module();
    m->acyc.timeout = 30;
    m->startup.plk_protocol = 2;
    fx_.add_depl(fx_.object(0, ncAXIS, 0), "");
  }
  NcModRecord* module() { return fx_.module(0); }
  fixtures::PlkDrive& drive() { return drives_.drive(0); }

  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  // Must stay below fx_, because members are constructed in declaration order and this one takes
  // the list from it.
  fixtures::PlkDrives drives_{fx_.list()};
  NcErrRecord error_{};
};

TEST_F(NetworkInitPlk, AStartStepOutsideTheTableDoesNothing) {
  module()->ni_step_reached = 450;
  // One step below the middle of the range, one between two steps and one beyond the end. None is
  // rounded to a neighbouring step.
  for (const uint32_t step : {50u, 450u, 1000u}) {
    // The result is 0, not the 1 of a failed run, so a caller cannot tell from it that nothing was
    // done.
    EXPECT_EQ(man::NetworkInit(fx_.list(), module(), &error_, step), 0) << step;
  }
  EXPECT_TRUE(drive().requests.empty());
  EXPECT_EQ(module()->ni_step_reached, 450);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

TEST_F(NetworkInitPlk, ADriveWhoseBootStateNeverChangesEndsTheInitialisation) {
  // The same state before and after the reset means that the wait for the boot loader can never be
  // satisfied.
  drive().boot_state = 32;
  drive().after_reset = 32;
  // The reset itself goes unanswered.
  drive().reset_silently = true;
  // A tick is 10 ms of simulated time, so 4500 ticks are 45 s and the limit checked below is 90 s.
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::NetworkInit(fx_.list(), module(), &error_, 0), 1);
  const uint32_t ticks = man::nc_ticks_now() - start;
  EXPECT_EQ(error_, (NcErrRecord{0, 32072, 32}));
  // The time-out of the reset bounds it; nothing after the reset was asked.
  EXPECT_LT(ticks, 2 * 4500u);
  const std::vector<uint16_t> sent = drive().par_ids();
  // Parameter 1001 belongs to the module data read after the reset; its absence shows that the run
  // stopped before that.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 1001), 0);
  EXPECT_NE(module()->net_phase, ncNET_PHASE_OPERATIONAL);
}

TEST_F(NetworkInitPlk, AModuleThatMustNotBeResetOnlyReadsItsBootStateAgain) {
  drive().boot_state = 16;
  // Set before the call, since the run from step 0 takes the decision to skip the reset from this
  // field.
  man::drive_init(module()).ident.module_ctrl = man::ncMODCTRL_NO_RESET;
  // The drive reports an NC operating system of another release.
  drive().values[1010] = {0x5000, 0x6001};
  EXPECT_EQ(man::NetworkInit(fx_.list(), module(), &error_, 0), 1);
  const std::vector<uint16_t> sent = drive().par_ids();
  // 1050 is the reset request and 1052 the boot state read. The second read takes the place of the
  // reset.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 1050), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 1052), 2);
  // The module data were read one by one; the operating system does not fit.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 1001), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 1002), 1);
  EXPECT_EQ(module()->ni_step_reached, man::ncNIS_OS_CHECK);
  // 0x6001 without its low four bits is 0x600, not 0x508. It is the second value of parameter
  // 1010; the first, 0x5000, ends up as the bsl version and is not what fails the check.
  EXPECT_EQ(error_, (NcErrRecord{0, 32014, 0x6001}));
  EXPECT_EQ(man::drive_init(module()).ident.bsl.version, 0x5000);
}

}  // namespace
