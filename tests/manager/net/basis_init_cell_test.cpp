// The basis initialisation of the default cell in the virtual controller:
// both simulated drive modules from start-up to net phase 90 and the
// manager operating; a repeated initialisation requested in the operating
// state (all modules, or with the operational ones kept); a module whose
// drive fails, which drops out with its error while the other one becomes
// operational; drive-over-I/O modules without their drive module; and the
// first boot-state read repeated while the manager waits for drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basis_init.h"
#include "boot_state.h"
#include "cell_fixture.h"
#include "drive_init_state.h"
#include "log_lines.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_init.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "trace_entries.h"

namespace {

constexpr uint16_t kActionAll = 832;  // re-initialise every module
constexpr uint16_t kNetworkSubject = 403;
constexpr uint16_t kBasisInitAborted = 64013;

// A program of the manager's task class: enables the network trace in its
// first cycle, records the net phases and boot states every module shows,
// optionally asks the network-global object for a network initialisation,
// and optionally spoils one module's drive version while its boot state is
// being read, as a drive of another release would report it.
struct CellProbe {
  NcList* list = nullptr;
  bool trace_on = false;
  uint16_t request_action = 0;  // 0: no request
  uint16_t request_answer = 0xFFFF;
  bool left_operating = false;  // the state left 'd' after the request
  uint8_t spoil_node = 0;  // 0: none
  bool spoiled = false;
  // Drives silent from the first boot-state read until `silent_until_us`
  // of simulated time, with the manager waiting for drives.
  uint64_t silent_until_us = 0;
  const oz::Controller* controller = nullptr;
  KpdCyclicFct silenced = nullptr;
  std::vector<std::vector<uint8_t>> phases;  // per module, each change
  std::vector<std::vector<uint16_t>> boot_states;

  NcModRecord* module(uint8_t node) const {
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (m->node == node) return m;
    }
    return nullptr;
  }

  void cycle() {
    if (list == nullptr) return;
    if (!trace_on && list->trace16 != nullptr) {
      list->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
      trace_on = true;
    }
    uint32_t i = 0;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next, ++i) {
      if (phases.size() <= i) {
        phases.emplace_back();
        boot_states.emplace_back();
      }
      if (phases[i].empty() || phases[i].back() != m->net_phase) phases[i].push_back(m->net_phase);
      if (boot_states[i].empty() || boot_states[i].back() != m->boot_state) {
        boot_states[i].push_back(m->boot_state);
      }
    }
    if (spoil_node != 0 && !spoiled && list->man_state == ncMAN_INIT_RUNNING) {
      NcModRecord* m = module(spoil_node);
      if (m != nullptr && m->net_phase == ncNET_PHASE_BOOT) {
        man::drive_init(m).ident.nc_sys.version = static_cast<uint16_t>(list->man_version + 0x10);
        spoiled = true;
      }
    }
    if (silent_until_us != 0) {
      if (silenced == nullptr && list->sim_cfg.cyclic != nullptr &&
          list->first_module->net_phase == ncNET_PHASE_BOOT) {
        list->wait_for_drives = 1;
        silenced = list->sim_cfg.cyclic;
        list->sim_cfg.cyclic = nullptr;
      } else if (silenced != nullptr && controller->now_us() >= silent_until_us) {
        list->sim_cfg.cyclic = silenced;
        silent_until_us = 0;
      }
    }
    if (request_answer != 0xFFFF && list->man_state != ncMAN_OPERATING) left_operating = true;
    if (request_action != 0 && request_answer == 0xFFFF && list->man_state == ncMAN_OPERATING) {
      const auto* head = static_cast<const NcUserHead*>(list->net_global);
      NcObjRecord* o = head->nc_obj;
      request_answer = o->action_table->ncaction_hw(o, kNetworkSubject, request_action);
      for (auto& p : phases) p.clear();
      for (auto& b : boot_states) b.clear();
    }
  }
};

class BasisInitCell : public ::testing::Test {
 protected:
  void boot(const std::string& name) { boot_store(cfgtest::cell_store(name), 2); }
  void boot_store(const std::string& store, uint16_t modules) {
    controller_ = cfgtest::boot_until_operating(
        store, &probe_.list,
        [this](oz::Controller& c) { c.add_program(1, "CellProbe", [this] { probe_.cycle(); }); });
    ASSERT_NE(probe_.list, nullptr);
    ASSERT_EQ(probe_.list->module_count, modules);
  }

  // Runs until the requested initialisation is over and the manager is
  // operating again.
  void run_request(uint16_t action) {
    probe_.request_action = action;
    controller_->run_until(
        [this] {
          return probe_.left_operating && probe_.list->man_state == ncMAN_OPERATING;
        },
        10000000);
    controller_->run_for(100000);
    ASSERT_EQ(probe_.request_answer, 0);
    ASSERT_EQ(probe_.list->man_state, ncMAN_OPERATING);
  }

  std::vector<NcErrRecord> errors(uint8_t node, uint32_t index) {
    return fixtures::error_list(&probe_.module(node)->first_object[index]);
  }

  // Whether the module's trace holds the manager error `error`.
  bool traced_error(uint8_t node, uint16_t error) {
    const NcModRecord* m = probe_.module(node);
    for (const fixtures::TraceEntry& t : fixtures::trace_entries(probe_.list)) {
      if (t.tag == m->trace_ids[ncTRID_MAN_ERROR] && moviq::get_u16le(t.data.data() + 2) == error) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<oz::Controller> controller_;
  CellProbe probe_;
};

TEST_F(BasisInitCell, BothSimulatedModulesReachPhase90AndTheManagerOperates) {
  boot("basis_init_default");
  for (uint8_t node : {1, 2}) {
    const NcModRecord* m = probe_.module(node);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << unsigned{node};
    EXPECT_EQ(m->startup.operational, 1) << unsigned{node};
    EXPECT_EQ(m->ni_step_reached, man::ncNIS_OPERATIONAL) << unsigned{node};
    EXPECT_EQ(m->boot_state, man::ncBOOT_STATE_OPERATING) << unsigned{node};
    EXPECT_EQ(m->startup.init_error, 0) << unsigned{node};
    // The drive was reset into its boot loader, then its system started.
    const std::vector<uint16_t>& b = probe_.boot_states[node - 1u];
    EXPECT_NE(std::find(b.begin(), b.end(), man::ncBOOT_STATE_LOADER), b.end()) << unsigned{node};
    // Through the phases of the start-up in order.
    std::vector<uint8_t> p = probe_.phases[node - 1u];
    EXPECT_TRUE(std::is_sorted(p.begin() + 1, p.end())) << unsigned{node};
    EXPECT_EQ(p.back(), ncNET_PHASE_OPERATIONAL);
    for (uint32_t i = 0; i < ncMOD_OBJECTS; ++i) {
      EXPECT_TRUE(errors(node, i).empty()) << unsigned{node} << " " << i;
    }
  }
  const auto* g = static_cast<const ncNET_GLOBAL*>(probe_.list->net_global);
  EXPECT_EQ(g->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(g->operating, 1);
  for (const fixtures::LogLine& l : fixtures::log_lines(*controller_)) {
    EXPECT_GT(l.severity, 2) << l;
  }
}

TEST_F(BasisInitCell, ARepeatedInitialisationOfAllModulesEndsInPhase90Again) {
  boot("basis_init_all");
  run_request(kActionAll);
  EXPECT_EQ(probe_.list->repeat_target, ncMAN_REPEAT_INIT_9);
  for (uint8_t node : {1, 2}) {
    const NcModRecord* m = probe_.module(node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << unsigned{node};
    EXPECT_EQ(m->prologue_state, man::ncPROLOGUE_IDLE) << unsigned{node};
    EXPECT_EQ(m->keep_operational, 0) << unsigned{node};
    // Re-initialised: stopped, booted again through the loader, operational.
    const std::vector<uint8_t>& p = probe_.phases[node - 1u];
    EXPECT_NE(std::find(p.begin(), p.end(), ncNET_PHASE_BOOT), p.end()) << unsigned{node};
    EXPECT_EQ(p.back(), ncNET_PHASE_OPERATIONAL) << unsigned{node};
    const std::vector<uint16_t>& b = probe_.boot_states[node - 1u];
    EXPECT_NE(std::find(b.begin(), b.end(), man::ncBOOT_STATE_LOADER), b.end()) << unsigned{node};
    EXPECT_EQ(m->boot_state, man::ncBOOT_STATE_OPERATING) << unsigned{node};
    EXPECT_TRUE(errors(node, 0).empty()) << unsigned{node};
  }
}

TEST_F(BasisInitCell, ARepeatedInitialisationKeepsTheOperationalModulesRunning) {
  boot("basis_init_keep");
  run_request(ncACTION_INIT);
  EXPECT_EQ(probe_.list->repeat_target, ncMAN_REPEAT_INIT_8);
  for (uint8_t node : {1, 2}) {
    const NcModRecord* m = probe_.module(node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << unsigned{node};
    EXPECT_EQ(m->keep_operational, 0) << unsigned{node};
    EXPECT_EQ(m->startup.init_excluded, 0) << unsigned{node};
    // Its commands were stopped, its drive was neither reset nor booted again.
    const std::vector<uint8_t>& p = probe_.phases[node - 1u];
    EXPECT_EQ(std::find(p.begin(), p.end(), ncNET_PHASE_BOOT), p.end()) << unsigned{node};
    const std::vector<uint16_t>& b = probe_.boot_states[node - 1u];
    EXPECT_EQ(std::find(b.begin(), b.end(), man::ncBOOT_STATE_LOADER), b.end()) << unsigned{node};
    EXPECT_EQ(p.back(), ncNET_PHASE_OPERATIONAL) << unsigned{node};
  }
}

TEST_F(BasisInitCell, AModuleWhoseDriveFailsDropsOutWithItsErrorAndTheOtherRuns) {
  probe_.spoil_node = 2;
  boot("basis_init_dropout");
  ASSERT_TRUE(probe_.spoiled);
  const NcModRecord* good = probe_.module(1);
  const NcModRecord* bad = probe_.module(2);
  EXPECT_EQ(good->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_TRUE(errors(1, 0).empty());
  EXPECT_FALSE(traced_error(1, kBasisInitAborted));
  // The failed module: down, its error in its objects, the abort traced.
  EXPECT_EQ(bad->net_phase, ncNET_PHASE_DOWN);
  EXPECT_NE(bad->ni_step_reached, man::ncNIS_OPERATIONAL);
  const uint32_t version = static_cast<uint16_t>(probe_.list->man_version + 0x10);
  const std::vector<NcErrRecord> e = errors(2, 0);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front(), (NcErrRecord{0, 32014, version}));
  EXPECT_TRUE(traced_error(2, kBasisInitAborted));
  EXPECT_EQ(bad->basis_init_error.error, 0);  // handed to the objects
}

TEST_F(BasisInitCell, DriveOverIoModulesWithoutTheirDriveModuleFailAtOnce) {
  boot_store(cfgtest::cell_store("basis_init_kpd", "nc_config.xml", "<Powerlink Name=\"IF1\"/>",
                                 "<Powerlink Name=\"IF1\"/>\n  <DriveOverIo Name=\"KPD1\" "
                                 "TaskClass=\"0\"><Node Number=\"3\"/></DriveOverIo>"),
             3);
  const NcModRecord* kpd = probe_.module(3);
  ASSERT_NE(kpd, nullptr);
  EXPECT_EQ(kpd->net_phase, ncNET_PHASE_DOWN);
  EXPECT_NE(kpd->startup.init_error, 0);
  EXPECT_TRUE(traced_error(3, man::ncERR_KPD_MODULE_MISSING));
  EXPECT_TRUE(traced_error(3, kBasisInitAborted));
  // Not waited for: the simulated modules are operational as fast as ever.
  EXPECT_EQ(probe_.module(1)->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(probe_.module(2)->net_phase, ncNET_PHASE_OPERATIONAL);
  bool logged = false;
  for (const fixtures::LogLine& l : fixtures::log_lines(*controller_)) {
    logged = logged || (l.text == "KPD object 'moviqkpd' does not exist" && l.severity == 1);
  }
  EXPECT_TRUE(logged);
}

TEST_F(BasisInitCell, WaitingForDrivesRepeatsTheBootStateReadUntilOneAnswers) {
  probe_.silent_until_us = 100000000;  // two rounds of 45 s and a 5-s pause
  std::string error;
  controller_ = oz::Controller::load_store(cfgtest::cell_store("basis_init_wait"), &error);
  ASSERT_NE(controller_, nullptr) << error;
  probe_.controller = controller_.get();
  controller_->add_program(1, "CellProbe", [this] { probe_.cycle(); });
  controller_->boot();
  probe_.list = cfgtest::published_list(*controller_);
  ASSERT_NE(probe_.list, nullptr);
  controller_->run_until([this] { return probe_.list->man_state == ncMAN_OPERATING; },
                         200000000);
  ASSERT_EQ(probe_.list->man_state, ncMAN_OPERATING);
  EXPECT_GE(controller_->now_us(), 100000000u);
  for (uint8_t node : {1, 2}) {
    const NcModRecord* m = probe_.module(node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << unsigned{node};
    EXPECT_TRUE(errors(node, 0).empty()) << unsigned{node};
    // Three rounds of the read, each entering phase 9 again.
    uint32_t rounds = 0;
    for (const fixtures::TraceEntry& t : fixtures::trace_entries(probe_.list)) {
      if (t.tag == m->trace_ids[ncTRID_INFO] &&
          moviq::get_u16le(t.data.data()) == man::ncTRACE_NET_PHASE &&
          moviq::get_u16le(t.data.data() + 2) == ncNET_PHASE_BOOT) {
        ++rounds;
      }
    }
    EXPECT_EQ(rounds, 3u) << unsigned{node};
  }
}

}  // namespace
