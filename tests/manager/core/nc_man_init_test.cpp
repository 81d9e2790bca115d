// Start-up and shutdown of the manager: the failure matrix of both phases,
// what a sound start publishes and creates, and a second load after an exit.
#include "nc_man_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "log_lines.h"
#include "manager_boot.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_anchor.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "nc_services.h"
#include "oz/anchor.h"
#include "oz/rtk.h"
#include "oz/store.h"

namespace {

using fixtures::LogLine;
using fixtures::ManagerBoot;
using fixtures::ManagerSetup;

constexpr const char* kIdleTask = "MoviqNcIdleTask";

bool contains(const std::vector<LogLine>& lines, const LogLine& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string lines_text(const std::vector<LogLine>& lines) {
  std::string out;
  for (const LogLine& l : lines) {
    out += std::to_string(l.event) + " " + std::to_string(l.info) + " " +
           std::to_string(l.severity) + " " + l.text + "\n";
  }
  return out;
}

uint16_t services_answer() {
  uint32_t result = 0;
  return ncalloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result);
}

// --- The failure matrix -------------------------------------------------------------

enum class Outcome {
  kFailed,      // not published, ncalloc answers 10690
  kInactive,    // nothing created or published, nothing logged
  kManagerErr,  // published with the manager error set: services answer 10600
  kRunning,     // published, no manager error
};

struct StartCase {
  const char* name;
  std::function<void(ManagerSetup&)> setup;
  std::vector<LogLine> expected;  // each must be in the logbook
  Outcome outcome;
  uint16_t man_error = 0;
  uint16_t man_error_info = 0;
};

ManagerSetup with(const std::function<void(ManagerSetup&)>& change) {
  ManagerSetup s = fixtures::default_manager_setup();
  if (change) change(s);
  return s;
}

void os_version(ManagerSetup& s, const char* v) {
  s.controller.os_version = {v[0], v[1], v[2], v[3]};
}

std::string manager_depl(const std::string& prio) {
  return fixtures::depl_xml({{{"Type", "ncMANAGER"}, {"Name", "gMan"}, {"PrioNcIdleTask", prio}}});
}

const LogLine kInitFailed{10530, 128, 1, "MOVIQMAN"};

// A module loaded before the manager makes an OS object of the manager's
// name exist already, as a second manager would.
enum class OsObject { fifo, task, critical_section };
std::function<void(ManagerSetup&)> existing(OsObject kind, const char* name) {
  return [kind, name](ManagerSetup& s) {
    s.before = [kind, name](uint32_t phase) {
      if (phase != 0) return;
      RTK_IDENT id = 0;
      if (kind == OsObject::fifo) RtkCreateFifo(name, 16, 0, &id);
      if (kind == OsObject::task) RtkCreateTask(name, 5, 4096, 4096, 0, [](void*) {}, nullptr, &id);
      if (kind == OsObject::critical_section) RtkCreateCriticalSection(name, &id);
    };
  };
}

const std::vector<StartCase>& start_cases() {
  static const std::vector<StartCase> cases = {
      {"V281", [](ManagerSetup& s) { os_version(s, "V281"); },
       {{10560, 0, 1, "MOVIQMAN: PRX OZ < V2.82"}, kInitFailed}, Outcome::kFailed},
      {"Z281", [](ManagerSetup& s) { os_version(s, "Z281"); },
       {{10560, 0, 1, "MOVIQMAN: PRX OZ < V2.82"}, kInitFailed}, Outcome::kFailed},
      {"U282", [](ManagerSetup& s) { os_version(s, "U282"); },
       {{10560, 0, 1, "MOVIQMAN: PRX OZ < V2.82"}, kInitFailed}, Outcome::kFailed},
      {"V282", [](ManagerSetup& s) { os_version(s, "V282"); }, {}, Outcome::kRunning},
      {"W282", [](ManagerSetup& s) { os_version(s, "W282"); }, {}, Outcome::kRunning},
      {"v282", [](ManagerSetup& s) { os_version(s, "v282"); }, {}, Outcome::kRunning},
      {"A283", [](ManagerSetup& s) { os_version(s, "A283"); }, {}, Outcome::kRunning},
      {"required OS function missing",
       [](ManagerSetup& s) {
         s.before = [](uint32_t phase) {
           if (phase == 0) oz::Controller::current()->remove_symbol("_cypGetTcNo");
         };
       },
       {{10560, 0, 1, "OZ functions not available"}, kInitFailed}, Outcome::kFailed},
      {"no image of moviqman", [](ManagerSetup& s) { s.manager_image = false; },
       {{10503, 128, 1, "MOVIQMAN"}, kInitFailed}, Outcome::kFailed},
      {"QmxVtrDrv beside moviqman",
       [](ManagerSetup& s) {
         s.images.push_back(cfgtool::code_module_image("QmxVtrDrv", MO_TYPE_SYSTEM));
       },
       {{10560, 128, 1, "\"moviqman\" and \"QmxVtrDrv\" exist on target"}, kInitFailed},
       Outcome::kFailed},
      {"inactive byte set", [](ManagerSetup& s) { s.controller.manager_inactive = 1; }, {},
       Outcome::kInactive},
      {"no axis configured", [](ManagerSetup& s) { s.cfg.plk = {{"IF1", {}}}; },
       {{10560, 0, 2, "MOVIQMAN: No axis configured"}, {10530, 128, 2, "MOVIQMAN"}},
       Outcome::kFailed},
      {"only CAN interfaces",
       [](ManagerSetup& s) {
         s.cfg.plk.clear();
         s.cfg.can = {{"CAN0", {5}}};
       },
       {{10550, 32228, 1, "MOVIQMAN"}, kInitFailed}, Outcome::kFailed},
      {"a second manager's FIFO", existing(OsObject::fifo, "MoviqMsgFifo"), {},
       Outcome::kManagerErr, 32500},
      {"FIFO creation fails", [](ManagerSetup&) {}, {}, Outcome::kManagerErr, 32501,
       RTK_ERR_NO_MEMORY},
      {"an idle task of that name", existing(OsObject::task, kIdleTask), {},
       Outcome::kManagerErr, 32504},
      {"idle task creation fails", [](ManagerSetup&) {}, {}, Outcome::kManagerErr, 32505,
       RTK_ERR_NO_MEMORY},
      {"an existing MoviqCmdSema", existing(OsObject::critical_section, "MoviqCmdSema"), {},
       Outcome::kManagerErr, 32502},
      {"an existing MoviqNetTrCritS", existing(OsObject::critical_section, "MoviqNetTrCritS"),
       {}, Outcome::kManagerErr, 32509},
      {"an existing MoviqGlVarCritS", existing(OsObject::critical_section, "MoviqGlVarCritS"),
       {}, Outcome::kManagerErr, 32513},
      {"an existing MoviqNwcCritS", existing(OsObject::critical_section, "MoviqNwcCritS"), {},
       Outcome::kManagerErr, 32515},
      {"critical section creation fails", [](ManagerSetup&) {}, {}, Outcome::kManagerErr, 32503,
       RTK_ERR_NO_MEMORY},
      {"PrioNcIdleTask 0", [](ManagerSetup& s) { s.depl_xml = manager_depl("0"); }, {},
       Outcome::kRunning},
      {"PrioNcIdleTask 5", [](ManagerSetup& s) { s.depl_xml = manager_depl("5"); },
       {{10561, 0, 2, "PrioNcIdleTask < 10 => 10"}}, Outcome::kRunning},
      {"PrioNcIdleTask 221", [](ManagerSetup& s) { s.depl_xml = manager_depl("221"); },
       {{10561, 0, 2, "PrioNcIdleTask > 220 => 10"}}, Outcome::kRunning},
      {"PrioNcIdleTask 220", [](ManagerSetup& s) { s.depl_xml = manager_depl("220"); }, {},
       Outcome::kRunning},
      {"link task class not configured",
       [](ManagerSetup& s) { s.controller.task_classes[3].cycle_us = 0; },
       {{10560, 0, 1,
         "Too few cyclic objects configured or task class 'Cyclic #3' not configured"},
        {10560, 0, 1, "MoviqNcLinkTask: installation: cypCreateDynamicProg() failed"},
        kInitFailed},
       Outcome::kFailed},
      {"ncda_wr missing",
       [](ManagerSetup& s) {
         s.before = [](uint32_t phase) {
           if (phase == 1) oz::Controller::current()->remove_symbol("ncda_wr");
         };
       },
       {kInitFailed}, Outcome::kFailed},
  };
  return cases;
}

class StartFailureMatrix : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartFailureMatrix, LogsAndResults) {
  const StartCase& c = GetParam();
  ManagerBoot boot(with(c.setup));
  const std::string name = c.name;
  if (name == "FIFO creation fails") boot.controller().inject_fault("fifo-create:MoviqMsgFifo");
  if (name == "idle task creation fails") {
    boot.controller().inject_fault("task-create:MoviqNcIdleTask");
  }
  if (name == "critical section creation fails") {
    boot.controller().inject_fault("critical-section-create:MoviqCmdSema");
  }
  boot.boot();
  const std::vector<LogLine> lines = fixtures::log_lines(boot.controller());
  for (const LogLine& l : c.expected) {
    EXPECT_TRUE(contains(lines, l)) << l << "\nlogbook:\n" << lines_text(lines);
  }
  NcList* list = boot.list();
  RTK_IDENT idle = 0;
  switch (c.outcome) {
    case Outcome::kFailed:
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(services_answer(), NC_ERR_NO_MANAGER);
      break;
    case Outcome::kInactive:
      EXPECT_EQ(list, nullptr);
      EXPECT_TRUE(lines.empty()) << lines_text(lines);
      EXPECT_TRUE(boot.chain().empty());
      EXPECT_NE(RtkGetIdent(kIdleTask, &idle), 0);
      break;
    case Outcome::kManagerErr:
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->man_error, c.man_error);
      EXPECT_EQ(list->man_error_info, c.man_error_info);
      EXPECT_EQ(services_answer(), man::ncERR_MANAGER_IN_ERROR);
      // Phase 1 gave every module the error and left it at phase 0.
      for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
        EXPECT_EQ(m->cfg_error, c.man_error);
        EXPECT_EQ(m->net_phase, ncNET_PHASE_DOWN);
      }
      break;
    case Outcome::kRunning:
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->man_error, 0);
      EXPECT_EQ(services_answer(), 0);
      EXPECT_EQ(RtkGetIdent(kIdleTask, &idle), 0);
      for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
        EXPECT_EQ(m->net_phase, ncNET_PHASE_CONFIGURED);
      }
      break;
  }
  if (c.outcome == Outcome::kRunning) {
    // No error, and no priority warning beyond the expected ones.
    for (const LogLine& l : lines) {
      EXPECT_NE(l.severity, 1) << l;
      if (l.text.find("=>") != std::string::npos) {
        EXPECT_TRUE(contains(c.expected, l)) << l;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Manager, StartFailureMatrix, ::testing::ValuesIn(start_cases()),
                         [](const ::testing::TestParamInfo<StartCase>& row) {
                           std::string n = row.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// --- Version rule -------------------------------------------------------------

TEST(OzVersion, DigitsFirstThenTheUpperCasedLetter) {
  struct Row {
    const char* version;
    uint16_t expected;
  };
  for (const Row& r : {Row{"V281", 0}, Row{"W281", 0}, Row{"V282", 1}, Row{"W282", 1},
                       Row{"v282", 1}, Row{"U282", 0}, Row{"u282", 0}, Row{"A283", 1},
                       Row{"V300", 1}, Row{"V28A", 1}}) {
    EXPECT_EQ(man::OZ_has_min_version(r.version, "V282"), r.expected) << r.version;
  }
}

TEST(TaskClassTiming, TimeOutAndCyclesPer100ms) {
  NcModRecord m{};
  man::init_tk_values(&m, 400, 50);
  EXPECT_EQ(m.cycle_time_us, 400u);
  EXPECT_EQ(m.max_cycle_time_us, 50u);
  EXPECT_EQ(m.timeout_us, 850u);
  EXPECT_EQ(m.cycles_100ms, 251);
  man::init_tk_values(&m, 3000, 0);
  EXPECT_EQ(m.cycles_100ms, 34);  // 100000 / 3000 + 1, integer division
  man::init_tk_values(&m, 0, 0);  // no cycle time: the count stays
  EXPECT_EQ(m.cycles_100ms, 34);
}

// --- A sound start ------------------------------------------------------------

TEST(ManagerStart, PublishesCreatesAndInstalls) {
  ManagerBoot boot(fixtures::default_manager_setup());
  boot.boot();
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  const std::vector<const uint8_t*> chain = boot.chain();
  ASSERT_EQ(chain.size(), 1u);
  const auto* e = reinterpret_cast<const NcAnchorElement*>(chain[0]);
  EXPECT_EQ(e->revision, 2);
  EXPECT_EQ(e->owner, 0x80);
  EXPECT_EQ(moviq::get_u32le(e->test_link), reinterpret_cast<uintptr_t>(list->test_link));
  EXPECT_EQ(list->man_version, 0x5082);
  EXPECT_EQ(list->size % 4, 0u);

  // The OS objects of phase 0, the tasks of phase 1.
  EXPECT_NE(list->msg_fifo, 0u);
  for (uint32_t cs : list->crit_sections) EXPECT_NE(cs, 0u);
  EXPECT_STREQ(list->idle_task.name, "MoviqNcIdleTask");
  EXPECT_STREQ(list->hook_task.name, "MoviqCyclicTC1");
  EXPECT_STREQ(list->link_task.name, "MoviqNcLinkTask");
  EXPECT_STREQ(list->mc_task_recs[7].task.name, "MoviqMcCycTC8");
  EXPECT_EQ(list->hook_task.dyn_program, 1);
  EXPECT_EQ(list->link_task.task_class, 3);
  EXPECT_EQ(list->test_link[1], 1);
  EXPECT_EQ(list->link_init, 1);

  // The manager class's timing in every module and in the NcList.
  EXPECT_EQ(list->tc_times[0].cycle_time_us, 400u);
  EXPECT_EQ(list->tc_times[0].task_class, 1);
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    EXPECT_EQ(m->timeout_us, 800u);
    EXPECT_EQ(m->cycles_100ms, 251);
  }
  // No POWERLINK time: the hook keeps the system time, and runs.
  EXPECT_EQ(list->hook_keeps_time, 1);
  boot.controller().run_for(4000);
  EXPECT_GE(list->cycle_counter, 9u);
  EXPECT_NE(list->sys_time_us, 0u);

  // The simulation record for the simulated drives' module.
  uint32_t result = 0;
  EXPECT_EQ(ncalloc(0x8000, 0xFFFF, 0xFFF1, 1, &result), 0);
  EXPECT_EQ(result, reinterpret_cast<uintptr_t>(&list->sim_cfg));
}

TEST(ManagerStart, PowerlinkTimeLetsTheOsKeepTheSystemTime) {
  ManagerSetup s = fixtures::default_manager_setup();
  s.controller.plk_time_available = true;
  s.controller.powerlink.resize(1);
  ManagerBoot boot(s);
  boot.boot();
  ASSERT_NE(boot.list(), nullptr);
  EXPECT_EQ(boot.list()->hook_keeps_time, 0);
}

TEST(ManagerStart, NetworkInitialisationOffKeepsModulesAtPhase0) {
  ManagerSetup s = fixtures::default_manager_setup();
  s.cfg.net_init_mode = 0;  // basis initialisation off by default
  ManagerBoot boot(s);
  boot.boot();
  ASSERT_NE(boot.list(), nullptr);
  for (const NcModRecord* m = boot.list()->first_module; m != nullptr; m = m->next) {
    EXPECT_EQ(m->net_phase, ncNET_PHASE_DOWN);
    EXPECT_EQ(m->cfg_error, 0);
  }
}

TEST(ManagerStart, AModuleWithAConfigurationErrorStaysAtPhase0WithItsError) {
  // Node 1's axis and virtual axis ask for different simulation kinds.
  ManagerSetup s = fixtures::default_manager_setup();
  s.cfg.plk = {{"IF1", {}}};
  auto object = [](const char* type, const char* name, const char* node, const char* kind) {
    return fixtures::XmlAttrs{{"Type", type},          {"Name", name},
                              {"InterfaceType", "Powerlink"}, {"InterfaceName", "IF1"},
                              {"NodeNumber", node},    {"Channel", "1"},
                              {"VantorSimulation", kind}};
  };
  s.depl_xml = fixtures::depl_xml({object("ncAXIS", "gAxis01", "1", "STANDARD"),
                                   object("ncV_AXIS", "gVAxis01", "1", "COMPLETE"),
                                   object("ncAXIS", "gAxis02", "2", "STANDARD"),
                                   object("ncV_AXIS", "gVAxis02", "2", "STANDARD")});
  ManagerBoot boot(s);
  boot.boot();
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->man_error, 0);
  NcModRecord* bad = list->first_module;
  ASSERT_NE(bad, nullptr);
  NcModRecord* good = bad->next;
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(bad->cfg_error, 32495);
  EXPECT_EQ(bad->net_phase, ncNET_PHASE_DOWN);
  const std::vector<NcErrRecord> errors = fixtures::error_list(&bad->first_object[0]);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], (NcErrRecord{bad->cfg_error_par_id, 32495, 1}));
  EXPECT_EQ(good->cfg_error, 0);
  EXPECT_EQ(good->net_phase, ncNET_PHASE_CONFIGURED);
  EXPECT_TRUE(fixtures::error_list(&good->first_object[0]).empty());
}

// --- Exit and a second load ------------------------------------------------------

TEST(ManagerExit, DeletesTasksDisownsTheElementAndASecondLoadAppends) {
  ManagerBoot boot(fixtures::default_manager_setup());
  boot.boot();
  boot.controller().run_for(2000);
  ASSERT_NE(boot.list(), nullptr);

  EXPECT_EQ(man::nc_man_exit(), 0u);
  RTK_IDENT ident = 0;
  EXPECT_NE(RtkGetIdent(kIdleTask, &ident), 0);
  EXPECT_NE(RtkGetFifoIdent("MoviqMsgFifo", &ident), 0);
  ASSERT_EQ(boot.chain().size(), 1u);
  const auto* first = reinterpret_cast<const NcAnchorElement*>(boot.chain()[0]);
  EXPECT_EQ(first->owner, 0);
  EXPECT_EQ(moviq::get_u32le(first->ncalloc_hw), 0u);
  EXPECT_EQ(services_answer(), NC_ERR_NO_MANAGER);
  EXPECT_EQ(man::nc_man_exit(), 0u);  // nothing left to remove

  // The second load finds no element of its own and appends one.
  EXPECT_EQ(man::nc_man_init(0), 0u);
  EXPECT_EQ(man::nc_man_init(1), 0u);
  ASSERT_EQ(boot.chain().size(), 2u);
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->man_error, 0);
  EXPECT_EQ(services_answer(), 0);
  EXPECT_EQ(reinterpret_cast<const NcAnchorElement*>(boot.chain()[1])->owner, 0x80);
  const uint32_t cycles = list->cycle_counter;
  boot.controller().run_for(2000);
  EXPECT_GT(list->cycle_counter, cycles);
  // The only errors: the POWERLINK interface, which cannot start without a
  // stack, at each load's basis initialisation.
  for (const LogLine& l : fixtures::log_lines(boot.controller())) {
    if (l.severity != 1) continue;
    EXPECT_TRUE(l.text == "IF1" || l.text == "plAction(DEV_TO_BUS_NR) (see info)") << l;
  }
}

}  // namespace
