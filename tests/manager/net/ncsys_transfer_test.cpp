// The transfer of the drives' boot loaders and NC operating systems into
// two drives on POWERLINK nodes, against the nodes' own boot loaders: the
// download one by one and as broadcast with its pacing, the burn, the
// reset and the verification; a drive that fails at each step while the
// other goes on; errors of the OS module itself; what is never transferred;
// one drive alone. Every wait runs in simulated time.
#include "ncsys_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drive/node/node_boot.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/ncsys_module.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "net_if.h"
#include "net_init.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "plk_acyc_drive.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::PlkDrives;
namespace node = drv::node;
namespace ncsys = moviq::ncsys;

// The µs clock of the broadcast pacing: 50 µs pass with every look at it.
uint32_t g_clock_us = 0;
uint32_t fake_clock_us() { return g_clock_us += 50; }

// A drive of VANTOR ID 8, hardware 3, with boot loader 0x0512 and an older
// NC operating system 0x5081.
node::NodeBootConfig old_drive() {
  node::NodeBootConfig c;
  c.identity.vantor_id = 8;
  c.identity.hw_version = 3;
  c.identity.bsl = {0x8000, 0x0512, {1, 2, 3, 4, 5, 6}, 8, 3};
  c.identity.nc_sys = {0x40000, 0x5081, {7, 8, 9, 10, 11, 12}, 8, 3};
  return c;
}

// An NC operating system 0x5086 for VANTOR IDs 4..8 and hardware 1..3:
// 512 + 1000 bytes, so that its last segment holds exactly 252.
cfgtool::OsModulePart new_nc_system() {
  cfgtool::OsModulePart p;
  p.version = 0x5086;
  p.date = {0x21, 0x22, 0x23, 0x24, 0x25};
  p.hw_type = 0x48;
  p.hw_version = 0x13;
  p.par_id = 1002;
  p.payload.resize(1000);
  for (size_t i = 0; i < p.payload.size(); ++i) p.payload[i] = static_cast<uint8_t>(i * 3 + 1);
  return p;
}

cfgtool::OsModuleContents nc_system_contents() {
  cfgtool::OsModuleContents s;
  s.version = 0x5086;
  s.modules = {new_nc_system()};
  return s;
}

// Two drives on POWERLINK nodes 3 and 4, each with a declared axis, in a
// controller with its module store.
struct Cell {
  Cell() {
    EXPECT_EQ(man::InitOzFunct(&fx.list()->oz), 0);
    fx.list()->oz.siosGetTimeUsec = &fake_clock_us;
    fx.list()->startup.sw_reset_after_dl = 1;
    for (size_t i = 0; i < 2; ++i) {
      fx.add_depl(fx.object(i, ncAXIS, 0), "");
      drives.drive(static_cast<uint32_t>(i)).boot_loader(old_drive());
    }
  }
  oz::Controller vc;
  NcListFixture fx{{FixtureModule{0x8001, 3, 0}, FixtureModule{0x8001, 4, 0}}};
  PlkDrives drives{fx.list()};
};

class OsTransfer : public ::testing::Test {
 protected:
  NcList* list() { return cell_->fx.list(); }
  NcModRecord* module(size_t i) { return cell_->fx.module(i); }
  fixtures::PlkDrive& drive(size_t i) { return cell_->drives.drive(static_cast<uint32_t>(i)); }
  PlkDrives& drives() { return cell_->drives; }
  man::NcModIdent& ident(size_t i) { return man::drive_init(module(i)).ident; }
  const NcErrRecord& outcome(size_t i) { return man::ncsys_transfer(module(i)).error; }
  std::vector<NcErrRecord> errors(size_t i) {
    return fixtures::error_list(cell_->fx.object(i, ncAXIS, 0));
  }
  std::vector<fixtures::LogLine> log() { return fixtures::log_lines(cell_->vc); }
  size_t count(size_t i, uint16_t par_id) {
    const std::vector<uint16_t> s = drive(i).par_ids();
    return static_cast<size_t>(std::count(s.begin(), s.end(), par_id));
  }
  void fresh_cell() {
    cell_.reset();
    cell_ = std::make_unique<Cell>();
  }
  void install(const std::string& name, const cfgtool::Bytes& data) {
    std::string message;
    ASSERT_TRUE(cell_->vc.install_module(cfgtool::os_module_image(name, data), &message))
        << message;
  }
  // Both drives identified in boot state 16, as the start-up leaves them
  // before the transfer; the requests so far are forgotten.
  void identify() {
    for (size_t i = 0; i < 2; ++i) {
      NcModRecord* m = module(i);
      m->acyc.timeout = 30;
      m->boot_state = 16;
      m->net_phase = ncNET_PHASE_BOOT_OPERATING;
      ASSERT_EQ(man::read_vantor_ident_data(m, 0), 0);
      drive(i).requests.clear();
    }
  }
  void transfer_nc_system() {
    identify();
    man::transfer_ncsysmod(list(), "moviqsys", man::ncSYSMOD_KIND_NC_SYS);
  }

  std::unique_ptr<Cell> cell_ = std::make_unique<Cell>();
};

TEST_F(OsTransfer, EveryDriveThatDiffersIsDownloadedBurntResetAndVerified) {
  const cfgtool::Bytes data = cfgtool::os_module_data(nc_system_contents());
  install("moviqsys", data);
  transfer_nc_system();
  const size_t module_length = data.size() - 1024;  // behind the 'A' and list blocks
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome(i), (NcErrRecord{0, 0, 0})) << i;
    EXPECT_TRUE(errors(i).empty()) << i;
    // Installed on the drive and verified into the module data.
    EXPECT_EQ(drive(i).boot.config.identity.nc_sys.version, 0x5086) << i;
    EXPECT_EQ(drive(i).boot.config.identity.nc_sys.length, module_length) << i;
    EXPECT_EQ(ident(i).nc_sys.version, 0x5086) << i;
    EXPECT_EQ(ident(i).nc_sys.length, module_length) << i;
    EXPECT_EQ(ident(i).ncsys_offered, 1) << i;
    EXPECT_EQ(module(i)->net_phase, ncNET_PHASE_SYS_TRANSFER) << i;
    // The length, five segments of 252 and the last one with exactly 252.
    EXPECT_EQ(count(i, 1070), 5u) << i;
    EXPECT_EQ(count(i, 1071), 1u) << i;
    EXPECT_EQ(count(i, 1053), 1u) << i;
    const auto& reqs = drive(i).requests;
    const auto open = std::find_if(reqs.begin(), reqs.end(),
                                   [](const auto& r) { return r.par_id == 1002 && r.kind == 1; });
    ASSERT_NE(open, reqs.end()) << i;
    EXPECT_EQ(open->data, (std::vector<uint8_t>{0xE8, 0x05, 0, 0})) << i;  // 1512
    // The burn is not polled once it is done; then the reset.
    const auto burn = std::find_if(reqs.begin(), reqs.end(),
                                   [](const auto& r) { return r.par_id == 1053; });
    EXPECT_EQ(std::count_if(burn, reqs.end(), [](const auto& r) { return r.par_id == 1054; }),
              node::NodeBootFaults{}.burn_polls + 1)
        << i;
    EXPECT_EQ(count(i, 1050), 1u) << i;
  }
  // A second transfer finds nothing to do and leaves the phases.
  for (size_t i = 0; i < 2; ++i) {
    drive(i).requests.clear();
    module(i)->net_phase = ncNET_PHASE_BOOT_OPERATING;
  }
  man::transfer_ncsysmod(list(), "moviqsys", man::ncSYSMOD_KIND_NC_SYS);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(drive(i).requests.empty()) << i;
    EXPECT_EQ(outcome(i).error, 0) << i;
    EXPECT_EQ(module(i)->net_phase, ncNET_PHASE_BOOT_OPERATING) << i;
  }
}

TEST_F(OsTransfer, OneDriveAloneIsTransferredToAndTheTargetIsClearedAfterwards) {
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  identify();
  man::ncsys_transfer_single(list(), module(1));
  man::transfer_ncsysmod(list(), "moviqsys", man::ncSYSMOD_KIND_NC_SYS);
  EXPECT_TRUE(drive(0).requests.empty());
  EXPECT_EQ(drive(0).boot.config.identity.nc_sys.version, 0x5081);
  EXPECT_EQ(drive(1).boot.config.identity.nc_sys.version, 0x5086);
  EXPECT_EQ(man::ncsys_transfer(list()).target, nullptr);
}

// NetworkInit of one drive: the transfer goes to that drive alone; when it
// fails, the initialisation ends there with the error already entered.
TEST_F(OsTransfer, NetworkInitOfOneDriveTransfersToItAlone) {
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  for (const bool burn_fails : {false, true}) {
    for (size_t i = 0; i < 2; ++i) {
      drive(i).boot_loader(old_drive());
      drive(i).requests.clear();
      module(i)->acyc.timeout = 30;
      module(i)->startup.plk_protocol = 2;
    }
    drive(1).boot.config.faults.burn_fails = burn_fails;
    NcErrRecord e{};
    const uint16_t result = man::NetworkInit(list(), module(1), &e, 0);
    EXPECT_TRUE(drive(0).requests.empty()) << burn_fails;
    if (burn_fails) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(e.error, 0);  // entered by the transfer
      EXPECT_EQ(module(1)->ni_step_reached, man::ncNIS_OS_CHECK);
      EXPECT_EQ(outcome(1), (NcErrRecord{0, 32032, 0x81}));
      const std::vector<NcErrRecord> entered = errors(1);
      EXPECT_NE(std::find(entered.begin(), entered.end(), outcome(1)), entered.end());
      EXPECT_EQ(drive(1).boot.config.identity.nc_sys.version, 0x5081);
    } else {
      EXPECT_EQ(outcome(1).error, 0);
      EXPECT_GE(module(1)->ni_step_reached, man::ncNIS_OS_START);
      EXPECT_EQ(drive(1).boot.config.identity.nc_sys.version, 0x5086);
      EXPECT_EQ(ident(1).nc_sys.version, 0x5086);
    }
  }
}

TEST_F(OsTransfer, BroadcastSendsEachSegmentOncePacedByTheInterfaceCycle) {
  list()->startup.ncsys_dl_broadcast = 1;
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  const struct {
    uint32_t cycle_us;
    uint32_t pending_reads;
  } cases[] = {{400, 0}, {400, 30}, {800, 0}, {800, 30}};
  for (const auto& c : cases) {
    for (size_t i = 0; i < 2; ++i) {
      drive(i).boot_loader(old_drive());
      man::net_if(module(i)).brc_handle = PlkDrives::kBroadcastHandle;
      man::net_if(module(i)).plk_cycle_us = c.cycle_us;
    }
    drives().broadcasts.clear();
    drives().broadcast_pending_reads = c.pending_reads;
    transfer_nc_system();
    const std::string what = std::to_string(c.cycle_us) + "/" + std::to_string(c.pending_reads);
    // Five segments once for the interface, in sequence; the last one to
    // each drive.
    ASSERT_EQ(drives().broadcasts.size(), 5u) << what;
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(drives().broadcasts[k].sequence, k) << what;
      EXPECT_EQ(drives().broadcasts[k].par_id, 1070) << what;
    }
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(count(i, 1070), 0u) << what;
      EXPECT_EQ(count(i, 1071), 1u) << what;
      EXPECT_EQ(outcome(i).error, 0) << what;
      EXPECT_EQ(drive(i).boot.config.identity.nc_sys.version, 0x5086) << what;
    }
    // Below 800 µs two cycles lie between two requests; a frame still
    // pending holds the next one back at every cycle time.
    for (size_t k = 1; k < 5; ++k) {
      const uint32_t gap = drives().broadcasts[k].time_us - drives().broadcasts[k - 1].time_us;
      if (c.cycle_us < 800) {
        EXPECT_GE(gap, 2 * c.cycle_us) << what;
      }
      if (c.pending_reads != 0) {
        EXPECT_GE(gap, c.pending_reads * 50) << what;
      }
      if (c.cycle_us >= 800 && c.pending_reads == 0) {
        EXPECT_LT(gap, 800u) << what;
      }
    }
  }
}

TEST_F(OsTransfer, OneDriveTooOldForBroadcastSwitchesItOffForAll) {
  list()->startup.ncsys_dl_broadcast = 1;
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  node::NodeBootConfig too_old = old_drive();
  too_old.identity.nc_sys.version = 0x230F;
  drive(1).boot_loader(too_old);
  for (size_t i = 0; i < 2; ++i) {
    man::net_if(module(i)).brc_handle = PlkDrives::kBroadcastHandle;
    man::net_if(module(i)).plk_cycle_us = 400;
  }
  transfer_nc_system();
  EXPECT_TRUE(drives().broadcasts.empty());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(count(i, 1070), 5u) << i;
    EXPECT_EQ(drive(i).boot.config.identity.nc_sys.version, 0x5086) << i;
  }
}

TEST_F(OsTransfer, ADriveThatFailsDropsOutWithItsErrorWhileTheOtherGoesOn) {
  using Drive = fixtures::PlkDrive;
  const auto refuse = [](uint16_t par_id) {
    return [par_id](Drive& d) { d.refused[par_id] = 5; };
  };
  // Before the download the drive runs its operating system and is reset.
  const auto running = [](Drive& d) { d.boot.boot_state = 32; };
  const struct {
    uint16_t error;
    std::function<void(Drive&)> fault;
    std::function<void(Drive&)> after_reset;  // what the drive does after a SW reset
    uint32_t info;
  } cases[] = {
      {32020, nullptr, nullptr, 0},  // its module data were never read (below)
      {32022, refuse(1072), nullptr, 0},
      {32023, refuse(1052), nullptr, 0},
      {32025, running, [](Drive& d) { d.boot.boot_state = 32; }, 32},
      {32026, refuse(1002), nullptr, 0},
      {32027, [](Drive& d) { d.send_fails.insert(1070); }, nullptr, 0},
      {32029, refuse(1070), nullptr, 0},
      {32030, refuse(1053), nullptr, 0},
      {32031, refuse(1054), nullptr, 0},
      {32032, [](Drive& d) { d.boot.config.faults.burn_fails = true; }, nullptr, 0x81},
      {32034, running, [](Drive& d) { d.refused[1052] = 5; }, 0},
      {32035, nullptr, [](Drive& d) { d.refused[1052] = 5; }, 0},
      {32036, nullptr, [](Drive& d) { d.boot.config.identity.nc_sys.version ^= 0x10; }, 0},
      {32021, nullptr,
       [](Drive& d) {
         d.refused[1438] = 1;
         d.refused[1002] = 5;
       },
       0},
  };
  for (const auto& c : cases) {
    fresh_cell();
    install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
    Drive& bad = drive(1);
    if (c.fault) c.fault(bad);
    identify();
    // The faults act from here on, after the identification.
    if (c.error == 32020) ident(1).nc_sys.state = man::ncSYSMOD_NOT_READ;
    bad.on_reset = c.after_reset;
    man::transfer_ncsysmod(list(), "moviqsys", man::ncSYSMOD_KIND_NC_SYS);
    EXPECT_EQ(outcome(1).error, c.error) << c.error;
    EXPECT_EQ(outcome(1).info, c.info) << c.error;
    const std::vector<NcErrRecord> entered = errors(1);
    EXPECT_NE(std::find(entered.begin(), entered.end(), outcome(1)), entered.end()) << c.error;
    EXPECT_EQ(outcome(0).error, 0) << c.error;
    EXPECT_TRUE(errors(0).empty()) << c.error;
    EXPECT_EQ(drive(0).boot.config.identity.nc_sys.version, 0x5086) << c.error;
    EXPECT_EQ(ident(0).nc_sys.version, 0x5086) << c.error;
  }
}

TEST_F(OsTransfer, ABurnThatNeverEndsTimesOutAfter90sAndIsNotPolledAgain) {
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  drive(1).boot.config.faults.burn_never_ends = true;
  identify();
  const uint32_t start = man::nc_ticks_now();
  man::transfer_ncsysmod(list(), "moviqsys", man::ncSYSMOD_KIND_NC_SYS);
  EXPECT_EQ(outcome(1), (NcErrRecord{0, 32033, node::kBurnRunning}));
  EXPECT_GE(man::nc_ticks_now() - start, 9000u);
  // Polled every 50 ticks until 90 s after the common start (the other
  // drive's polls came first), then only the download is aborted.
  EXPECT_GE(count(1, 1054), 175u);
  EXPECT_LE(count(1, 1054), 182u);
  EXPECT_EQ(drive(1).requests.back().par_id, 1072);
  EXPECT_EQ(outcome(0).error, 0);
}

TEST_F(OsTransfer, WithoutPermissionForTheResetEveryDownloadedDriveFailsWith32399) {
  list()->startup.sw_reset_after_dl = 0;
  install("moviqsys", cfgtool::os_module_data(nc_system_contents()));
  transfer_nc_system();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome(i), (NcErrRecord{0, 32399, 0})) << i;
    EXPECT_EQ(count(i, 1050), 0u) << i;
    EXPECT_EQ(drive(i).boot.burn_status, node::kBurnDone) << i;
  }
}

TEST_F(OsTransfer, ErrorsOfTheOsModuleStopItForEveryDrive) {
  const auto contents_with = [](auto change) {
    cfgtool::OsModuleContents s = nc_system_contents();
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    const char* name;
    uint8_t kind;
    cfgtool::Bytes data;
    uint16_t error;
  };
  cfgtool::Bytes no_o = cfgtool::os_module_data(nc_system_contents());
  no_o[512 + ncsys::kBlockType] = 'X';
  cfgtool::Bytes outside = cfgtool::os_module_data(nc_system_contents());
  moviq::put_u32be(&outside[ncsys::kDescOffset], 479);  // the 'A' block's description
  cfgtool::Bytes outside_o = cfgtool::os_module_data(nc_system_contents());
  moviq::put_u32be(&outside_o[512 + ncsys::kDescOffset], 0xFFFFFFF0);
  cfgtool::Bytes short_data = cfgtool::os_module_data(nc_system_contents());
  // The contained module claims more bytes than the OS module holds.
  moviq::put_u32be(&short_data[1024 + ncsys::kModuleLength], 1512 + 600);
  cfgtool::Bytes bsl_short = cfgtool::os_module_data(contents_with([](cfgtool::OsModuleContents& s) {
    s.modules[0].par_id = 1001;
    s.modules[0].version = 0x0513;
  }));
  moviq::put_u32be(&bsl_short[1024 + ncsys::kModuleLength], 1512 + 600);
  const Case cases[] = {
      {"no 'O' block", "moviqbsl", man::ncSYSMOD_KIND_BSL, no_o, 32233},
      {"no 'O' block", "moviqsys", man::ncSYSMOD_KIND_NC_SYS, no_o, 32234},
      {"'A' description outside", "moviqsys", man::ncSYSMOD_KIND_NC_SYS, outside, 32234},
      {"'O' description outside", "moviqbsl", man::ncSYSMOD_KIND_BSL, outside_o, 32233},
      {"another generation", "moviqsys", man::ncSYSMOD_KIND_NC_SYS,
       cfgtool::os_module_data(
           contents_with([](cfgtool::OsModuleContents& s) { s.version = 0x5186; })),
       32397},
      {"short module", "moviqbsl", man::ncSYSMOD_KIND_BSL, bsl_short, 32430},
      {"short module", "moviqsys", man::ncSYSMOD_KIND_NC_SYS, short_data, 32431},
  };
  for (const Case& c : cases) {
    fresh_cell();
    install(c.name, c.data);
    identify();
    man::transfer_ncsysmod(list(), c.name, c.kind);
    const std::string what = std::string(c.what) + " " + c.name;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(outcome(i), (NcErrRecord{0, c.error, 0})) << what;
      EXPECT_EQ(ident(i).ncsys_error, 1) << what;
      EXPECT_EQ(drive(i).boot.config.identity.nc_sys.version, 0x5081) << what;
      EXPECT_EQ(drive(i).boot.config.identity.bsl.version, 0x0512) << what;
    }
    const std::vector<fixtures::LogLine> lines = log();
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.back(),
              (fixtures::LogLine{10560, 0, 1,
                                 std::string(c.kind == 1 ? "NCBSL" : "NCSYS") + " '" + c.name +
                                     "': Error occured"}))
        << what;
  }
}

TEST_F(OsTransfer, WhatIsNeverTransferred) {
  // A missing OS module: nothing happens, no error.
  transfer_nc_system();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(drive(i).requests.empty());
    EXPECT_EQ(outcome(i).error, 0);
  }
  // A contained header that cannot be read: nobody receives anything.
  cfgtool::OsModuleContents two = nc_system_contents();
  two.modules.push_back(new_nc_system());
  cfgtool::Bytes data = cfgtool::os_module_data(two);
  moviq::put_u32be(&data[1024 + 1512 + ncsys::kDescOffset], 600);
  install("moviqsys", data);
  transfer_nc_system();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(drive(i).requests.empty()) << i;
    EXPECT_EQ(outcome(i).error, 0) << i;
    EXPECT_TRUE(errors(i).empty()) << i;
  }
  // A newer boot loader of even version is not downgraded; three lines
  // per drive.
  cfgtool::OsModuleContents bsl = nc_system_contents();
  bsl.modules[0].par_id = 1001;
  bsl.modules[0].version = 0x0510;
  install("moviqbsl", cfgtool::os_module_data(bsl));
  identify();
  const size_t before = log().size();
  man::transfer_ncsysmod(list(), "moviqbsl", man::ncSYSMOD_KIND_BSL);
  const std::vector<fixtures::LogLine> lines = log();
  ASSERT_EQ(lines.size(), before + 6);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(drive(i).requests.empty()) << i;
    EXPECT_EQ(outcome(i).error, 0) << i;
    const uint32_t node = module(i)->node;
    EXPECT_EQ(std::vector<fixtures::LogLine>(lines.begin() + before + 3 * i,
                                             lines.begin() + before + 3 * i + 3),
              (std::vector<fixtures::LogLine>{
                  {10561, node, 2, "VANTOR NodeNr (see Bin.Data)"},
                  {10561, node, 2, "NCBSL version is too low"},
                  {10561, node, 2, "Transfer will not be executed"}}))
        << i;
  }
  // An odd (test) boot loader is replaced by an older one.
  node::NodeBootConfig odd = old_drive();
  odd.identity.bsl.version = 0x0513;
  drive(0).boot_loader(odd);
  identify();
  man::transfer_ncsysmod(list(), "moviqbsl", man::ncSYSMOD_KIND_BSL);
  EXPECT_EQ(drive(0).boot.config.identity.bsl.version, 0x0510);
  EXPECT_EQ(outcome(0).error, 0);
}

}  // namespace
