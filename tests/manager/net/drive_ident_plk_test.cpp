// The identification of drives on POWERLINK nodes, against the node's own
// boot-loader and identity layer: the compact identification data (ParID
// 1438) with blocks of every length and an upload left open; the module
// data read one by one when 1438 is refused, with the oldest boot loaders,
// drives without description sections and drives without an operating
// system; the 17-entry list over the cyclic channel, and the acyclic
// fall-back when the drive does not synchronise or the node value forbids
// the cyclic read; the PDO-mapping rule. Every wait runs in simulated time.
#include "drive_ident.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boot_cyc_par.h"
#include "cyc_par_channel.h"
#include "drive/node/node_boot.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "module_fixtures.h"
#include "nc_list_fixture.h"
#include "net_if.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "plk_acyc_drive.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;
namespace node = drv::node;

// A drive of VANTOR ID 8 with a boot loader 0x0512 and an NC operating
// system 0x5085 (the manager's release), both describing hardware 8 / 3.
node::NodeBootConfig standard_drive() {
  node::NodeBootConfig c;
  c.identity.vantor_id = 8;
  c.identity.hw_version = 3;
  c.identity.bsl = {0x8000, 0x0512, {1, 2, 3, 4, 5, 6}, 8, 3};
  c.identity.nc_sys = {0x40000, 0x5085, {7, 8, 9, 10, 11, 12}, 8, 3};
  return c;
}

class PlkIdent : public ::testing::Test {
 protected:
  PlkIdent() {
    EXPECT_EQ(man::InitOzFunct(&fx_.list()->oz), 0);
    NcModRecord* m = module();
    m->acyc.timeout = 30;
    m->boot_state = 16;
    fx_.add_depl(fx_.object(0, ncAXIS, 0), "");
    fx_.add_depl(fx_.object(0, ncAXIS, 2), "");
  }
  NcModRecord* module() { return fx_.module(0); }
  fixtures::PlkDrive& drive() { return drives_.drive(0); }
  man::NcModIdent& ident() { return man::drive_init(module()).ident; }
  std::vector<uint16_t> sent() { return drive().par_ids(); }
  size_t count(uint16_t par_id) {
    const std::vector<uint16_t> s = sent();
    return static_cast<size_t>(std::count(s.begin(), s.end(), par_id));
  }

  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  fixtures::PlkDrives drives_{fx_.list()};
  NcErrRecord error_{};
};

TEST_F(PlkIdent, TheIdentificationDataNameTheDriveAndItsModules) {
  drive().boot_loader(standard_drive());
  ASSERT_EQ(man::read_vantor_ident_data(module(), 0), 0);
  EXPECT_EQ(module()->startup.vantor_id, 8);
  EXPECT_EQ(ident().hw_version, 3);
  EXPECT_EQ(ident().bsl.length, 0x8000u);
  EXPECT_EQ(ident().bsl.version, 0x0512);
  EXPECT_EQ(std::vector<uint8_t>(ident().bsl.date, ident().bsl.date + 5),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ident().nc_sys.version, 0x5085);
  EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_PRESENT);
  // VANTOR ID 8 has two channels: the declared axis of channel 2 gets 32178.
  EXPECT_EQ(module()->startup.max_channel, 2);
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 2)),
            (std::vector<NcErrRecord>{{0, 32178, 2}}));
  EXPECT_TRUE(fixtures::error_list(fx_.object(0, ncAXIS, 1)).empty());
  // A 28-byte block is one last segment.
  EXPECT_EQ(sent(), (std::vector<uint16_t>{1438, 1061}));
}

TEST_F(PlkIdent, ALongerBlockIsReadToItsEndAndOnlyItsFirst28BytesAreKept) {
  const struct {
    uint32_t extra;
    std::vector<uint16_t> segments;
  } cases[] = {
      {224, {1061}},              // 252 bytes: still one last segment
      {225, {1060, 1061}},        // 253 bytes
      {484 - 28, {1060, 1061}},   // 484 bytes
      {504 - 28 + 4, {1060, 1060, 1061}},
  };
  for (const auto& c : cases) {
    node::NodeBootConfig cfg = standard_drive();
    cfg.faults.ident_extra = c.extra;
    drive().requests.clear();
    drive().boot_loader(cfg);
    ASSERT_EQ(man::read_vantor_ident_data(module(), 1002), 0) << c.extra;
    std::vector<uint16_t> expected{1438};
    expected.insert(expected.end(), c.segments.begin(), c.segments.end());
    EXPECT_EQ(sent(), expected) << c.extra;
    // Mode 1002: the NC system's entry, whole, into the comparison record.
    EXPECT_EQ(ident().cmp.version, 0x5085) << c.extra;
    EXPECT_EQ(ident().cmp.length, 0x40000u) << c.extra;
    EXPECT_EQ(ident().bsl.version, 0) << c.extra;  // mode 1002 leaves the others
    EXPECT_EQ(drive().boot.upload, 0) << c.extra;
  }
}

TEST_F(PlkIdent, AReadThatStopsEarlyAbortsTheUpload) {
  node::NodeBootConfig cfg = standard_drive();
  cfg.faults.ident_extra = 300;
  drive().boot_loader(cfg);
  drive().refused[1061] = node::kErrReadNotOpen;
  EXPECT_EQ(man::read_vantor_ident_data(module(), 0), 1);
  EXPECT_EQ(sent(), (std::vector<uint16_t>{1438, 1060, 1061, 1062}));
  EXPECT_EQ(drive().boot.upload, 0);
  // Its errors stay its own.
  EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
}

TEST_F(PlkIdent, AnUploadLeftOpenIsAbortedAndTheDataReadAgain) {
  drive().boot_loader(standard_drive());
  drive().boot.upload = 2;  // a read of a description section was never ended
  drive().boot.upload_total = node::kDescriptionSize;
  ASSERT_EQ(man::read_vantor_ident_data(module(), 0), 0);
  EXPECT_EQ(sent(), (std::vector<uint16_t>{1438, 1062, 1438, 1061}));
  EXPECT_EQ(module()->startup.vantor_id, 8);
}

// The module data one by one (pass 0 after 1438 was refused).
TEST_F(PlkIdent, WithoutIdentificationDataTheModulesAreReadOneByOne) {
  const struct {
    const char* what;
    uint16_t bsl_version;
    bool no_section;
    uint8_t vantor_id;
    uint8_t hw_version;
    size_t section_writes;
  } cases[] = {
      {"a boot loader with a description", 0x0512, false, 8, 3, 2},
      {"an old boot loader: no further read", 0x0480, false, 1, 0, 1},
      {"the last old boot loader", 0x0484, false, 1, 0, 1},
      {"a drive without description sections", 0x0512, true, 1, 0, 2},
  };
  for (const auto& c : cases) {
    node::NodeBootConfig cfg = standard_drive();
    cfg.identity.bsl.version = c.bsl_version;
    cfg.faults.no_section = c.no_section;
    drive().requests.clear();
    drive().boot_loader(cfg);
    drive().refused[1438] = node::kErrInvalidParId;
    module()->startup.init_err_rec = {};
    module()->startup.vantor_id = 0;
    ident().hw_version = 0;
    man::GetNcSysModDat_Acyclic_AllNcMod(fx_.list(), 0);
    EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0})) << c.what;
    EXPECT_EQ(module()->startup.vantor_id, c.vantor_id) << c.what;
    EXPECT_EQ(ident().hw_version, c.hw_version) << c.what;
    EXPECT_EQ(ident().bsl.version, c.bsl_version) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(ident().nc_sys.date, ident().nc_sys.date + 5),
              (std::vector<uint8_t>{7, 8, 9, 10, 11})) << c.what;
    EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_PRESENT) << c.what;
    EXPECT_EQ(module()->ni_step_reached, 300) << c.what;
    // The old boot loader is known by its version alone; the NC system's
    // description is read whenever the drive has sections.
    EXPECT_EQ(count(1013), c.section_writes) << c.what;
    EXPECT_EQ(drive().boot.upload, 0) << c.what;
    EXPECT_EQ(drive().boot.opened, 0) << c.what;
  }
}

TEST_F(PlkIdent, ADriveWithoutOperatingSystemFailsItsCheck) {
  node::NodeBootConfig cfg = standard_drive();
  cfg.identity.nc_sys = {};
  drive().boot_loader(cfg);
  drive().refused[1438] = node::kErrInvalidParId;
  man::GetNcSysModDat_Acyclic_AllNcMod(fx_.list(), 0);
  EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_ABSENT);
  EXPECT_EQ(man::ncsys_error(fx_.list(), module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32013, 0}));
  // With an NC-system module in the store that offered none: 32398.
  std::string message;
  ASSERT_TRUE(vc_.install_module(fixtures::plugin_image("moviqsys"), &message)) << message;
  EXPECT_EQ(man::ncsys_error(fx_.list(), module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32398, 0}));
}

TEST_F(PlkIdent, AnIncompatibleOperatingSystemOrOneMoviqsysDoesNotServe) {
  drive().boot_loader(standard_drive());
  ASSERT_EQ(man::read_vantor_ident_data(module(), 0), 0);
  ident().nc_sys.version = 0x5095;
  EXPECT_EQ(man::ncsys_error(fx_.list(), module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32014, 0x5095}));
  std::string message;
  ASSERT_TRUE(vc_.install_module(fixtures::plugin_image("moviqsys"), &message)) << message;
  EXPECT_EQ(man::ncsys_error(fx_.list(), module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32398, 0x5095}));
  // A compatible drive that moviqsys does not serve: only information.
  error_ = {};
  ident().nc_sys.version = 0x5085;
  EXPECT_EQ(man::ncsys_error(fx_.list(), module(), &error_), 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 0)).back(), (NcErrRecord{0, 64012, 0}));
  // The drive's NC-system version is in byte 10 of every user structure.
  EXPECT_EQ(moviq::get_u16le(reinterpret_cast<uint8_t*>(fx_.axis(0, ncAXIS, 0)) + 10), 0x5085);
}

TEST_F(PlkIdent, VantorId12NeedsAPdoMappingOfItsNode) {
  node::NodeBootConfig cfg = standard_drive();
  cfg.identity.vantor_id = 12;
  drive().boot_loader(cfg);
  ASSERT_EQ(man::read_vantor_ident_data(module(), 0), 0);
  EXPECT_EQ(module()->startup.max_channel, 3);
  EXPECT_EQ(man::plk_PDO_Mapping_defined_ok(module(), &error_), 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 32254, 12}));
  error_ = {};
  man::net_if(module()).pdo_defined = 1;
  EXPECT_EQ(man::plk_PDO_Mapping_defined_ok(module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

// ---- the cyclic read ----

// Serves the module's cyclic parameter channel from the drive's boot
// loader: channel 0 runs synchronously unless told otherwise, and ParID 178
// reports a running drive.
class CyclicBootLoader {
 public:
  explicit CyclicBootLoader(fixtures::PlkDrive* drive) : drive_(drive) {
    server_ = {&CyclicBootLoader::serve, this};
    man::cyc_par_set_node_server(&server_);
  }
  ~CyclicBootLoader() { man::cyc_par_set_node_server(nullptr); }
  CyclicBootLoader(const CyclicBootLoader&) = delete;
  CyclicBootLoader& operator=(const CyclicBootLoader&) = delete;
  bool synchronous = true;
  std::vector<uint16_t> sent;

 private:
  static void serve(void* context, NcModRecord* m, uint8_t channel, uint8_t answer_check) {
    auto* self = static_cast<CyclicBootLoader*>(context);
    NcChanFrames& f = m->frames[channel];
    f.fr_drv.status = self->synchronous ? man::ncSTATUS_SYNCHRONOUS : 0;
    if (answer_check == 0 || f.to_drv.toggle == f.fr_drv.toggle_echo) return;
    const uint16_t par_id = f.to_drv.par_id;
    self->sent.push_back(par_id);
    uint8_t answer[2 + 6] = {};
    uint32_t n = 0;
    const bool write = (f.to_drv.command & 1) != 0;
    if (node::node_boot_serve(&self->drive_->boot, par_id, write, f.to_drv.data,
                              m->channels[channel].cyc_request.length, answer, 6,
                              &n) == node::NodeServed::firmware) {
      moviq::put_u16le(answer, par_id);
      moviq::put_u32le(answer + 2, par_id == man::ncPAR_GENERAL_STATUS ? 1 : 0);
    }
    f.fr_drv.par_id = moviq::get_u16le(answer);
    std::memcpy(f.fr_drv.data, answer + 2, sizeof f.fr_drv.data);
    f.fr_drv.command_echo = f.to_drv.command;
    f.fr_drv.toggle_echo = f.to_drv.toggle;
  }
  fixtures::PlkDrive* drive_;
  man::NcCycNodeServer server_{};
};

class PlkCyclicIdent : public PlkIdent {
 protected:
  PlkCyclicIdent() {
    module()->cycle_time_us = 400;
    module()->acyc.cyc_timeout = 20;
    ident().cyc_sys_mod_read = 1;
  }
  // Runs the cyclic read with channel 0 synchronous or not.
  void run_list(bool synchronous) {
    cyclic_.synchronous = synchronous;
    module()->frames[0].fr_drv.status = synchronous ? man::ncSTATUS_SYNCHRONOUS : 0;
    man::BootCycPar_GetNcSysModDat_AllNcMod(fx_.list());
  }
  std::vector<uint16_t> list_par_ids() const {
    std::vector<uint16_t> out = cyclic_.sent;
    out.erase(std::remove(out.begin(), out.end(), man::ncPAR_GENERAL_STATUS), out.end());
    return out;
  }
  CyclicBootLoader cyclic_{&drive()};
};

TEST_F(PlkCyclicIdent, The17EntryListReadsBothModulesAndTheHardware) {
  node::NodeBootConfig cfg = standard_drive();
  cfg.identity.bsl.hw_type = 9;
  cfg.identity.bsl.hw_version = 4;
  drive().boot_loader(cfg);
  run_list(true);
  EXPECT_EQ(list_par_ids(), (std::vector<uint16_t>{1072, 1062, 1001, 1010, 1011, 1013, 1063,
                                                   1064, 1060, 1062, 1002, 1010, 1011, 1013,
                                                   1063, 1060, 1062}));
  EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(module()->startup.vantor_id, 9);
  EXPECT_EQ(ident().hw_version, 4);
  EXPECT_EQ(ident().bsl.length, 0x8000u);
  EXPECT_EQ(ident().bsl.version, 0x0512);
  EXPECT_EQ(ident().nc_sys.version, 0x5085);
  EXPECT_EQ(ident().nc_sys.hw_type, 8);
  EXPECT_EQ(std::vector<uint8_t>(ident().nc_sys.date, ident().nc_sys.date + 5),
            (std::vector<uint8_t>{7, 8, 9, 10, 11}));
  EXPECT_EQ(ident().bsl.state, man::ncSYSMOD_PRESENT);
  EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_PRESENT);
  EXPECT_EQ(module()->ni_step_reached, 300);
  EXPECT_EQ(module()->startup.max_channel, 2);  // VANTOR ID 9
  EXPECT_EQ(ident().acyc_sys_mod_retry, 0);
}

TEST_F(PlkCyclicIdent, NoOperatingSystemEndsTheListWithTheModuleAbsent) {
  node::NodeBootConfig cfg = standard_drive();
  cfg.identity.nc_sys = {};
  drive().boot_loader(cfg);
  run_list(true);
  EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_ABSENT);
  EXPECT_EQ(ident().bsl.state, man::ncSYSMOD_PRESENT);
  EXPECT_EQ(module()->startup.vantor_id, 8);
}

TEST_F(PlkCyclicIdent, ADriveThatCannotTakeTheListIsLeftToTheAcyclicRead) {
  const struct {
    const char* what;
    bool synchronous;
    bool no_section;
  } cases[] = {
      {"no synchronisation (64006)", false, false},
      {"no description sections", true, true},
  };
  for (const auto& c : cases) {
    node::NodeBootConfig cfg = standard_drive();
    cfg.faults.no_section = c.no_section;
    drive().boot_loader(cfg);
    drive().refused[1438] = node::kErrInvalidParId;
    ident().cyc_sys_mod_read = 1;
    ident().acyc_sys_mod_retry = 0;
    module()->startup.init_err_rec = {};
    module()->startup.cyc_list = BootCycParList{};
    run_list(c.synchronous);
    EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 0, 0})) << c.what;
    EXPECT_EQ(ident().acyc_sys_mod_retry, 1) << c.what;
    // Pass 1 reads the module data over the acyclic channel.
    drive().requests.clear();
    man::GetNcSysModDat_Acyclic_AllNcMod(fx_.list(), 1);
    EXPECT_EQ(count(1001), 1u) << c.what;
    EXPECT_EQ(count(1002), 1u) << c.what;
    EXPECT_EQ(ident().acyc_sys_mod_retry, 0) << c.what;
    EXPECT_EQ(module()->startup.vantor_id, c.no_section ? 1 : 8) << c.what;
    EXPECT_EQ(ident().nc_sys.state, man::ncSYSMOD_PRESENT) << c.what;
  }
}

TEST_F(PlkCyclicIdent, TheNodeValueOrModuleCtrlForbidTheCyclicRead) {
  const struct {
    uint32_t node_value;
    uint32_t module_ctrl;
  } cases[] = {{0, 0}, {4553, 0}, {1, man::ncMODCTRL_NO_CYC_READ}};
  for (const auto& c : cases) {
    drives_.node_value = c.node_value;
    ident().module_ctrl = c.module_ctrl;
    ident().cyc_sys_mod_read = 1;
    module()->channels[0].mapped = 1;
    man::net_if(module()).chan[0].enabled = 1;
    EXPECT_EQ(man::BootCycPar_GetNcSysModDat_Enable_NcMod(module(), &error_), 0);
    EXPECT_EQ(ident().cyc_sys_mod_read, 0) << c.node_value;
    EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  }
}

}  // namespace
