// The drive module's frame: registration with the manager, the start call
// and the records it builds, its failures, exit, the cycle's time keeping,
// the background task and the node look-up.
#include "drive/runtime/kpd_module.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "drive/runtime/lca_schedule.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/vtr_malloc.h"
#include "kpd_test_config.h"
#include "oz/anchor.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

using drvtest::entries_with_text;
using drvtest::FakeManager;
using drvtest::TestKpdConfig;

// Two interfaces, six nodes: a channel-1 node (258) and one above the node
// map (800) on the first.
const std::vector<std::vector<uint16_t>> kTwoInterfaces = {{1, 2, 258, 800}, {5, 767}};

class DriveModule : public ::testing::Test {
 protected:
  // The module keeps its state in globals of namespace drv, which outlive a test, so each test
  // begins with a reset.
  void SetUp() override { drvtest::reset_drive_module(); }

  // A controller in which the module is loaded with its init and exit
  // entries, and a manager that hands out the record (none: no manager).
  void boot(const std::vector<std::vector<uint16_t>>& nodes, bool with_manager = true,
            uint16_t answer = 0) {
    // The order matters: the manager is given a pointer into this record and a reference to the
    // controller, so both must exist before it. Manager and module must both be in place before
    // boot(), because the module's init entry runs there and asks for the record.
    config = std::make_unique<TestKpdConfig>(nodes);
    oz::ControllerConfig c;
    // The start function later takes its cycle time from this task class: 1000 µs, or 0.001 s.
    c.task_classes[1].cycle_us = 1000;
    vc = std::make_unique<oz::Controller>(c);
    if (with_manager) manager = std::make_unique<FakeManager>(*vc, &config->cfg, answer);
    vc->add_module(
        "moviqsim", [](uint32_t phase) { MOVIQKPD_init(phase); },
        [](uint32_t phase) { MOVIQKPD_exit(phase); });
    vc->boot();
  }

  // Boots and calls the start function as the manager does.
  void start(const std::vector<std::vector<uint16_t>>& nodes = kTwoInterfaces) {
    boot(nodes);
    // Start is called through the record's slot, so this also depends on init having registered
    // it. The ASSERTs leave only this helper, not the test that called it.
    ASSERT_NE(config->cfg.start, nullptr);
    ASSERT_EQ(config->cfg.start(&config->cfg), kpdSTART_OK);
  }

  KpdNcCfg& cfg() { return config->cfg; }

  // Declared so that the manager goes before the controller, and the
  // controller (whose exit entries write into the record) before the record.
  std::unique_ptr<TestKpdConfig> config;
  std::unique_ptr<oz::Controller> vc;
  std::unique_ptr<FakeManager> manager;
};

TEST_F(DriveModule, RegistersItsStartFunctionAtPhaseOne) {
  boot(kTwoInterfaces);
  EXPECT_EQ(cfg().start, &drv::ncKpdStart);
  EXPECT_EQ(cfg().mark, kpdCFG_MARK);
  // Init fills only the start slot; the cyclic slot stays empty until a start has succeeded.
  EXPECT_EQ(cfg().cyclic, nullptr);
  // Asked once, at phase 1, for the simulation record.
  ASSERT_EQ(FakeManager::requests().size(), 1u);
  const FakeManager::Request r = FakeManager::requests()[0];
  EXPECT_EQ(r.interface_code, 0x8000);
  EXPECT_EQ(r.node, 0xFFFF);
  EXPECT_EQ(r.type, kpdCFG_ID_SIM);
  EXPECT_EQ(r.index, 1);
  EXPECT_TRUE(entries_with_text(*vc, "VtrSim: Error when accessing MOVIQMAN NcConfig").empty());
}

// A way for the record look-up at init to fail, with the one log entry it should leave, if any.
struct LookupCase {
  const char* name;
  bool with_manager;
  uint16_t answer;       // of the manager's ncalloc
  bool without_ncalloc;  // the OS lacks "ncalloc"
  const char* logged;    // nullptr: nothing logged
  uint32_t info;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConfigLookup : public DriveModule, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ConfigLookup, RegistersNothingWithoutARecord) {
  const LookupCase& c = GetParam();
  // Builds the controller step by step instead of calling boot(), because the symbol has to be
  // removed after the manager is set up and before the init entry runs.
  config = std::make_unique<TestKpdConfig>(kTwoInterfaces);
  oz::ControllerConfig cc;
  cc.task_classes[1].cycle_us = 1000;
  vc = std::make_unique<oz::Controller>(cc);
  if (c.with_manager) manager = std::make_unique<FakeManager>(*vc, &cfg(), c.answer);
  if (c.without_ncalloc) vc->remove_symbol("ncalloc");
  vc->add_module("moviqsim", [](uint32_t phase) { MOVIQKPD_init(phase); });
  vc->boot();

  EXPECT_EQ(cfg().start, nullptr);
  EXPECT_EQ(cfg().mark, 0u);
  size_t module_entries = 0;
  for (const oz::LogEntry& e : vc->logbook()) {
    // Counts only entries that begin with the module's prefix, so entries from other sources in
    // the logbook do not disturb the result.
    if (e.text.rfind("VtrSim", 0) != 0) continue;
    ++module_entries;
    // Has to be an ASSERT: the next line compares a std::string with this pointer, which must not
    // be null.
    ASSERT_NE(c.logged, nullptr) << e.text;
    EXPECT_EQ(e.text, c.logged);
    EXPECT_EQ(e.event, 10560);
    EXPECT_EQ(e.info, c.info);
    EXPECT_EQ(e.severity, 2);
  }
  EXPECT_EQ(module_entries, c.logged == nullptr ? 0u : 1u);
}

// Two of the failures are silent: no manager at all, and the answer 10690. A different manager
// error, here 10600, is logged with its number as the info value, and so is a missing access
// function while a manager is present, with info 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLookup,
    ::testing::Values(LookupCase{"NoManager", false, 0, false, nullptr, 0},
                      LookupCase{"NoMotionConfiguration", true, 10690, false, nullptr, 0},
                      LookupCase{"ManagerInError", true, 10600, false,
                                 "VtrSim: Error when accessing MOVIQMAN NcConfig", 10600},
                      LookupCase{"NoAccessFunction", true, 0, true,
                                 "VtrSim: NcConfig access function not available", 0}),
    [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST_F(DriveModule, StartBuildsTheRecordsOfEveryInterfaceAndNode) {
  start();
  EXPECT_EQ(drv::pKPD_NcCfg, &cfg());
  EXPECT_EQ(cfg().cyclic, &drv::kpd_cyclic);
  ASSERT_EQ(drv::kpd_if_cfg.if_count, 2);
  EXPECT_EQ(drv::kpd_if_cfg.sys_time, &config->system_time_us);

  // Collects the axis addresses over both interfaces. The size check after the loops then proves
  // that no two of the 4 + 2 nodes share a record.
  std::set<const drv::DrvAxisRecord*> axes;
  for (size_t i = 0; i < kTwoInterfaces.size(); ++i) {
    const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[i];
    EXPECT_EQ(rec.desc, &config->ifs[i]);
    ASSERT_EQ(rec.node_count, kTwoInterfaces[i].size());
    for (size_t k = 0; k < rec.node_count; ++k) {
      const drv::KpdNodeCom& com = rec.nodes[k];
      const KpdNodeDesc& desc = config->nodes[i][k];
      EXPECT_EQ(com.node_number, kTwoInterfaces[i][k]);
      EXPECT_EQ(com.if_rec, &rec);
      EXPECT_EQ(com.to_drv, desc.to_drv);
      EXPECT_EQ(com.fr_drv, desc.fr_drv);
      EXPECT_EQ(com.acyc_request, desc.acyc_request);
      EXPECT_EQ(com.acyc_response, desc.acyc_response);
      EXPECT_EQ(com.to_drv_cyc, desc.to_drv_cyc);
      EXPECT_EQ(com.fr_drv_cyc, desc.fr_drv_cyc);
      EXPECT_EQ(com.axis->com.to_drv_cyc_capacity, 20);
      EXPECT_EQ(com.axis->com.fr_drv_cyc_capacity, 20);
      // One axis record per node, of the interface's array; every hook
      // callable; each axis starts in PLC simulation mode.
      EXPECT_EQ(com.axis, rec.nodes[0].axis + k);
      axes.insert(com.axis);
      EXPECT_NE(com.axis->background_hook, nullptr);
      EXPECT_NE(com.axis->vax_state_fct, nullptr);
      EXPECT_EQ(com.axis->sched.plc_simulation, 1);
    }
  }
  EXPECT_EQ(axes.size(), 6u);

  // The node map: 1-based axis indices; 800 lies beyond it.
  const drv::KpdIfRec& if0 = drv::kpd_if_cfg.ifs[0];
  const drv::KpdIfRec& if1 = drv::kpd_if_cfg.ifs[1];
  EXPECT_EQ(if0.node_map[1], 1);
  EXPECT_EQ(if0.node_map[2], 2);
  EXPECT_EQ(if0.node_map[258], 3);
  EXPECT_EQ(if1.node_map[5], 1);
  EXPECT_EQ(if1.node_map[767], 2);
  // Counts the entries in use, 0 standing for no axis. The first interface has four nodes but only
  // three entries, because node 800 gets a record and no place in the map.
  auto entries = [](const drv::KpdIfRec& rec) {
    size_t n = 0;
    for (uint8_t e : rec.node_map) n += e != 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(entries(if0), 3u);
  EXPECT_EQ(entries(if1), 2u);

  // The heap: 25,600 bytes and 10,240 per node.
  EXPECT_NE(drv::heap, nullptr);
  // For six nodes this is 25,600 + 61,440 = 87,040 bytes.
  EXPECT_EQ(drv::segment_size, 25600u + 6u * 10240u);

  EXPECT_EQ(drv::tc_cycle_time_us, 1000u);
  EXPECT_FLOAT_EQ(drv::tc_cycle_time, 0.001f);
  EXPECT_FLOAT_EQ(drv::inv_tc_cycle_time, 1000.0f);

  RTK_IDENT ident = 0;
  // Looks the task up by name, to show that the stored ident belongs to a task that really exists.
  ASSERT_EQ(RtkGetIdent("VtrSimBack", &ident), RTK_OK);
  EXPECT_EQ(drv::backtaskIdent, ident);
}

TEST_F(DriveModule, OnlyTheFirst255NodesOfAnInterfaceEnterTheNodeMap) {
  std::vector<uint16_t> nodes;
  // Node numbers 0 to 256 sit at positions equal to their number, so node n would have the map
  // entry n + 1. Node 254 gets 255, the largest value a byte holds; node 255 would need 256 and
  // stays unmapped.
  for (uint16_t n = 0; n < 257; ++n) nodes.push_back(n);
  // By the usual formula 257 nodes would ask for 25,600 + 2,631,680 = 2,657,280 bytes of heap,
  // which is far above the segment limit and is cut down to it.
  start({nodes});
  const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[0];
  ASSERT_EQ(rec.node_count, 257);
  EXPECT_EQ(rec.node_map[0], 1);
  EXPECT_EQ(rec.node_map[254], 255);
  EXPECT_EQ(rec.node_map[255], 0);
  EXPECT_EQ(rec.node_map[256], 0);
  // The nodes beyond the map still have their records.
  EXPECT_EQ(rec.nodes[256].node_number, 256);
  EXPECT_EQ(rec.nodes[256].axis, rec.nodes[0].axis + 256);
  // A segment holds at most 1 MiB.
  EXPECT_EQ(drv::segment_size, 1048576u);
}

TEST_F(DriveModule, StartsWithoutInterfaces) {
  // With no nodes only the fixed part of the heap remains. The start still succeeds, and the cycle
  // has to run with nothing to do.
  start({});
  EXPECT_EQ(drv::segment_size, 25600u);
  EXPECT_EQ(cfg().cyclic, &drv::kpd_cyclic);
  EXPECT_NE(drv::backtaskIdent, 0u);
  cfg().cyclic();
  EXPECT_EQ(drv::low_prior_sw0_cycle, 0);
}

// What a start failure case spoils in the record.
enum class Damage { none, no_sys_time, no_interface_descriptors, no_node_descriptors };

// One failing start: either the nth allocation fails or the record is damaged, together with the
// result and the log entry expected.
struct StartFailure {
  const char* name;
  uint32_t failing_allocation;  // 0: none; else the nth allocation of the start fails
  Damage damage;
  uint16_t result;
  const char* logged;  // nullptr: nothing logged
  uint32_t info;       // of the logged entry
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kNoMemory = RTK_ERR_NO_MEMORY;

class StartFailures : public DriveModule, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailures, LeaveTheCyclicSlotEmpty) {
  const StartFailure& c = GetParam();
  boot(kTwoInterfaces);
  // The damage is done after boot and before the start call, so init still registers normally and
  // only the start meets the broken record.
  switch (c.damage) {
    case Damage::none:
      break;
    case Damage::no_sys_time:
      cfg().sys_time = nullptr;
      break;
    case Damage::no_interface_descriptors:
      cfg().ifs = nullptr;
      break;
    case Damage::no_node_descriptors:
      config->ifs[1].nodes = nullptr;
      break;
  }
  // The start allocates the interface records, the heap, then per interface
  // the node records and the axis records.
  if (c.failing_allocation != 0) vc->inject_fault("memory", 1, c.failing_allocation - 1);
  EXPECT_EQ(cfg().start(&cfg()), c.result);
  // An empty cyclic slot keeps the manager from calling into records that are only partly built.
  // The background task is not created either.
  EXPECT_EQ(cfg().cyclic, nullptr);
  EXPECT_EQ(drv::backtaskIdent, 0u);
  size_t module_entries = 0;
  // The start logs with event 0, unlike the look-up errors at init with 10560, so the event number
  // picks out its entries.
  for (const oz::LogEntry& e : vc->logbook()) module_entries += e.event == 0 ? 1 : 0;
  EXPECT_EQ(module_entries, c.logged == nullptr ? 0u : 1u);
  if (c.logged != nullptr) {
    const auto logged = entries_with_text(*vc, c.logged);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].event, 0);
    EXPECT_EQ(logged[0].info, c.info);
    EXPECT_EQ(logged[0].severity, 1);
  }
}

// Interface records are allocation 1, the heap 2, and the first interface's node and axis records
// 3 and 4, so 5 is the second interface's node records. The first two fail with
// kpdSTART_NO_MEMORY, the per-interface ones with kpdSTART_AXIS_INIT. A failed heap logs 1 instead
// of the system's status, and a damaged record logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailures,
    ::testing::Values(
        StartFailure{"InterfaceRecords", 1, Damage::none, kpdSTART_NO_MEMORY,
                     "Error RtkAllocateMemory", kNoMemory},
        StartFailure{"Heap", 2, Damage::none, kpdSTART_NO_MEMORY, "Error init AllocateMemory", 1},
        StartFailure{"NodeRecords", 3, Damage::none, kpdSTART_AXIS_INIT, "Error RtkAllocateMemory",
                     kNoMemory},
        StartFailure{"AxisRecords", 4, Damage::none, kpdSTART_AXIS_INIT, "Error RtkAllocateMemory",
                     kNoMemory},
        StartFailure{"SecondInterface", 5, Damage::none, kpdSTART_AXIS_INIT,
                     "Error RtkAllocateMemory", kNoMemory},
        StartFailure{"NoSystemTime", 0, Damage::no_sys_time, kpdSTART_NO_SYS_TIME, nullptr, 0},
        // A record whose counts promise descriptors it does not point to.
        StartFailure{"NoInterfaceDescriptors", 0, Damage::no_interface_descriptors,
                     kpdSTART_NO_RECORD, nullptr, 0},
        StartFailure{"NoNodeDescriptors", 0, Damage::no_node_descriptors, kpdSTART_AXIS_INIT,
                     nullptr, 0}),
    [](const ::testing::TestParamInfo<StartFailure>& i) { return std::string(i.param.name); });

TEST_F(DriveModule, StartWithoutARecordAnswers11) {
  boot(kTwoInterfaces);
  EXPECT_EQ(drv::ncKpdStart(nullptr), kpdSTART_NO_RECORD);
  EXPECT_EQ(drv::pKPD_NcCfg, nullptr);
}

TEST_F(DriveModule, AFailedBackgroundTaskIsLoggedAndTheStartSucceeds) {
  boot(kTwoInterfaces);
  // Fails the creation of this one task only. The cycle does not depend on it, so the start still
  // answers OK and fills the cyclic slot, and the ident remains 0.
  vc->inject_fault("task-create:VtrSimBack");
  EXPECT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  EXPECT_EQ(cfg().cyclic, &drv::kpd_cyclic);
  EXPECT_EQ(drv::backtaskIdent, 0u);
  const auto logged = entries_with_text(*vc, "Background Task create error(status)");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].info, uint32_t{RTK_ERR_NO_MEMORY});
}

TEST_F(DriveModule, ARecordsLoggerTakesTheModulesEntries) {
  // Static, because the logger slot takes a plain function: a lambda that captured a local vector
  // could not be assigned to it. The clear() is needed since a static keeps its contents when the
  // test is repeated in one process.
  static std::vector<std::string> texts;
  texts.clear();
  boot(kTwoInterfaces);
  cfg().logger = [](uint16_t, uint32_t, uint8_t, uint32_t, const char* text) -> uint16_t {
    texts.emplace_back(text);
    return 0;
  };
  // Lets one allocation pass and fails the next, which is the heap.
  vc->inject_fault("memory", 1, 1);
  ASSERT_EQ(cfg().start(&cfg()), kpdSTART_NO_MEMORY);
  EXPECT_EQ(texts, std::vector<std::string>{"Error init AllocateMemory"});
  // The record's logger replaces the logbook; the entry must not appear in both.
  EXPECT_TRUE(entries_with_text(*vc, "Error init AllocateMemory").empty());
}

TEST_F(DriveModule, ExitClearsBothSlotsAndEndsTheBackgroundTask) {
  start();
  MOVIQKPD_exit(1);
  EXPECT_EQ(cfg().start, nullptr);
  EXPECT_EQ(cfg().cyclic, nullptr);
  EXPECT_EQ(drv::pKPD_NcCfg, nullptr);
  EXPECT_EQ(drv::backtaskIdent, 0u);
  RTK_IDENT ident = 0;
  // The task itself must be gone, not just the stored ident.
  EXPECT_NE(RtkGetIdent("VtrSimBack", &ident), RTK_OK);
  // A new init at phase 1 registers again.
  MOVIQKPD_init(1);
  EXPECT_EQ(cfg().start, &drv::ncKpdStart);
}

TEST_F(DriveModule, ExitClearsTheStartSlotOfAModuleThatWasNeverStarted) {
  boot(kTwoInterfaces);
  ASSERT_EQ(cfg().start, &drv::ncKpdStart);
  // No start has run here, so exit has to clear the start slot without relying on anything that a
  // start would have set up.
  MOVIQKPD_exit(1);
  EXPECT_EQ(cfg().start, nullptr);
}

TEST_F(DriveModule, TheCycleCopiesTheSystemTimeAndRestoresTheCurrentAxis) {
  start();
  // A cycle can interrupt the background task in the middle of an axis, so it must hand back the
  // current-axis pointers as it found them. The test sets them to an axis outside the interfaces
  // and the node pointer to null, values that the cycle's own work would not leave behind.
  drv::DrvAxisRecord background_axis{};
  drv::glax = &background_axis;
  drv::glob_ax = &background_axis;
  drv::glob_kpd_ptr = nullptr;
  // The start stored the address of this variable, not its value, so the next cycle picks up the
  // change.
  config->system_time_us = 123456;
  cfg().cyclic();
  EXPECT_EQ(drv::sys_time, 123456u);
  EXPECT_EQ(drv::pctrl_sys_time, 123456u);
  EXPECT_EQ(drv::network_sys_time, 123456u);
  EXPECT_EQ(drv::glax, &background_axis);
  EXPECT_EQ(drv::glob_ax, &background_axis);
  EXPECT_EQ(drv::glob_kpd_ptr, nullptr);
  EXPECT_EQ(drv::kpd_cycle_active, 0);
}

// A time stamp that advances by a scripted amount between the two readings
// of each cycle.
std::deque<uint32_t> g_run_times;
uint32_t g_stamp = 0;
bool g_stamp_second = false;
// Readings come in pairs, one at the start and one at the end of a cycle. The first returns the
// clock unchanged, the second first moves it on by the next scripted run time. With the script
// empty the clock stands still and a cycle measures 0.
uint32_t scripted_time_stamp() {
  if (g_stamp_second && !g_run_times.empty()) {
    g_stamp += g_run_times.front();
    g_run_times.pop_front();
  }
  g_stamp_second = !g_stamp_second;
  return g_stamp;
}

TEST_F(DriveModule, AnOverrunIsReportedOncePerModuleLifetime) {
  start();
  // Installed after the start, which sets this pointer itself.
  drv::kpd_if_cfg.time_stamp = &scripted_time_stamp;
  // The clock stands 1024 µs before its wrap. The first run of 400 leaves 624, so the second, of
  // 1000, ends at 376, and only an unsigned 32-bit difference still yields 1000.
  g_stamp = 0xFFFFFC00u;  // the clock wraps during the run
  g_stamp_second = false;
  const std::string text = "Maximum cycle time exceeded - CPU load too high";
  // The maximum and the number of reports are running totals after the step, not values of that
  // step alone.
  struct Step {
    uint32_t run_us;
    int32_t max_us;
    size_t reports;
  };
  // The cycle time is 1000 µs: only a maximum beyond it is an over-run.
  const Step steps[] = {
      {400, 400, 0}, {1000, 1000, 0}, {1500, 1500, 1}, {900, 1500, 1}, {3000, 3000, 1}};
  // A run of exactly 1000 is no over-run. 1500 is the first and is reported, 900 leaves the
  // maximum alone, and 3000 raises it without a second report.
  for (const Step& s : steps) {
    g_run_times = {s.run_us};
    cfg().cyclic();
    EXPECT_EQ(drv::low_prior_sw0_cycle, static_cast<int32_t>(s.run_us));
    EXPECT_EQ(drv::low_prior_sw0_max_cycle, s.max_us);
    EXPECT_EQ(entries_with_text(*vc, text).size(), s.reports) << s.run_us;
  }
  const auto reported = entries_with_text(*vc, text);
  EXPECT_EQ(reported[0].info, 1500u);
  EXPECT_EQ(reported[0].event, 0);
  EXPECT_EQ(reported[0].severity, 2);

  // Nor after a new start of the same loaded module.
  MOVIQKPD_exit(1);
  MOVIQKPD_init(1);
  ASSERT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  // The new start has put the scheduler's clock back, so the scripted one is installed again. Each
  // cycle so far took two readings, so the next one is again a first reading.
  drv::kpd_if_cfg.time_stamp = &scripted_time_stamp;
  g_run_times = {5000};
  cfg().cyclic();
  EXPECT_EQ(entries_with_text(*vc, text).size(), 1u);
}

TEST_F(DriveModule, WithoutTheSchedulerTimeStampTheRunTimeIsAlwaysZero) {
  boot(kTwoInterfaces);
  // Removed after boot but before the start, which is where the symbol is looked up. The time
  // stamp pointer must still be callable afterwards and return 0.
  vc->remove_symbol("_siosGetTimeStamp");
  ASSERT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  // Moves the controller's time on, so that a working clock would no longer read 0.
  vc->run_for(5000);
  EXPECT_EQ(drv::kpd_if_cfg.time_stamp(), 0u);
  cfg().cyclic();
  EXPECT_EQ(drv::low_prior_sw0_max_cycle, 0);
  EXPECT_TRUE(entries_with_text(*vc, "Maximum cycle time exceeded - CPU load too high").empty());
}

TEST_F(DriveModule, TheTimeStampIsTheSchedulersMicrosecondClock) {
  start();
  vc->run_for(5000);
  EXPECT_EQ(drv::kpd_if_cfg.time_stamp(), RtkReadUsecCounter());
  EXPECT_NE(drv::kpd_if_cfg.time_stamp(), 0u);
}

// Background hook: notes the axis it ran for.
std::vector<const drv::DrvAxisRecord*> g_background_axes;
// The hook takes no arguments; the background task must have set drv::glax to the axis before
// calling it.
void note_background_axis() { g_background_axes.push_back(drv::glax); }

TEST_F(DriveModule, TheBackgroundTaskRunsEveryAxisHookEvery100ms) {
  start();
  // The expected order within a pass: interface by interface, and within each its nodes in record
  // order.
  std::vector<const drv::DrvAxisRecord*> order;
  for (uint16_t i = 0; i < drv::kpd_if_cfg.if_count; ++i) {
    const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[i];
    for (uint16_t n = 0; n < rec.node_count; ++n) {
      rec.nodes[n].axis->background_hook = &note_background_axis;
      order.push_back(rec.nodes[n].axis);
    }
  }
  g_background_axes.clear();
  vc->run_for(250000);  // passes at 0, 100 and 200 ms
  // Three passes over six axes give 18 calls. Comparing the whole sequence checks the order and
  // the period together.
  std::vector<const drv::DrvAxisRecord*> expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), order.begin(), order.end());
  EXPECT_EQ(g_background_axes, expected);

  // No pass while a cycle runs.
  g_background_axes.clear();
  // Raises the flag by hand, as if the cycle never ended. Passes that fall due meanwhile are
  // skipped, so no hook runs in this window.
  drv::kpd_cycle_active = 1;
  vc->run_for(250000);
  EXPECT_TRUE(g_background_axes.empty());
  drv::kpd_cycle_active = 0;
}

// A look-up and its outcome; axis numbers count from 1, so 0 means that none was found.
struct StationCase {
  uint16_t node;
  uint8_t axis;
  uint16_t error;
  uint32_t info;
};

TEST_F(DriveModule, StationToAxisNumberLooksUpTheCurrentInterface) {
  start();
  const StationCase cases[] = {
      {2, 2, 0, 0},         // a node of the interface
      {258, 3, 0, 0},       // channel 1 of node 2
      {767, 0, 1013, 767},  // another interface's node
      {3, 0, 1013, 3},      // no such node
      {800, 0, 1002, 0},    // beyond the node map (accepted at start, never mapped)
  };
  // The current node decides which interface is searched, so node 767, which exists on the second
  // interface, is not found from here.
  drv::glob_kpd_ptr = &drv::kpd_if_cfg.ifs[0].nodes[0];
  for (const StationCase& c : cases) {
    // Cleared before each look-up, so that an error left by an earlier case cannot be taken for
    // this one's. A missing node reports 1013 with its number as the additional info, a number
    // beyond the map 1002 with 0.
    drv::resp_error_no = 0;
    drv::resp_error_add_info = 0;
    EXPECT_EQ(drv::station_to_axis_number(c.node), c.axis) << c.node;
    EXPECT_EQ(drv::resp_error_no, c.error) << c.node;
    EXPECT_EQ(drv::resp_error_add_info, c.info) << c.node;
  }
}

TEST_F(DriveModule, ChannelToAxisNumberLooksUpTheChannelOfTheCurrentNetworkNode) {
  start();
  struct Case {
    uint16_t channel_type;
    uint8_t axis;
    uint16_t error;
  };
  // The current node is 258: network node 2 on channel 1.
  const Case cases[] = {{1, 2, 0}, {2, 3, 0}, {3, 0, 1002}, {0, 0, 1002}};
  // Node 258 is 256 + 2. Channel type 1 therefore leads to node 2, the second axis, and type 2 to
  // node 258 itself, the third. Types 0 and 3 are refused with 1002.
  drv::glob_kpd_ptr = &drv::kpd_if_cfg.ifs[0].nodes[2];
  for (const Case& c : cases) {
    drv::resp_error_no = 0;
    EXPECT_EQ(drv::channel_to_axis_number(c.channel_type), c.axis) << c.channel_type;
    EXPECT_EQ(drv::resp_error_no, c.error) << c.channel_type;
  }
}

TEST_F(DriveModule, AProcessVariableBindingErrorTakesFourLoggerLines) {
  boot(kTwoInterfaces);
  struct Case {
    uint16_t status;
    std::vector<std::string> texts;
    std::vector<uint32_t> infos;
  };
  // The number of lines depends on the status: 14710 adds a line that says the variable was not
  // found, while another status, here 7, gives only three. The node number is the info of the
  // first line and the status that of the last.
  const Case cases[] = {
      {14710,
       {"NodeNr of Axis NC Object", "Axis1_HW", "PV not found", "Encoder 1"},
       {3, 0, 0, 14710}},
      {7, {"NodeNr of Axis NC Object", "Axis1_HW", "Encoder 1"}, {3, 0, 7}},
  };
  for (const Case& c : cases) {
    // Booting may already have logged something, so only the entries added by the call are
    // compared.
    const size_t before = vc->logbook().size();
    drv::write_log_kpd_init_pv_error("Encoder 1", "Axis1_HW", c.status, 3);
    const std::vector<oz::LogEntry> log = vc->logbook();
    // Stops the test on a wrong count, as the loop below indexes the log by the expected number of
    // lines.
    ASSERT_EQ(log.size() - before, c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(log[before + i].text, c.texts[i]);
      EXPECT_EQ(log[before + i].info, c.infos[i]);
      EXPECT_EQ(log[before + i].event, 0);
      EXPECT_EQ(log[before + i].severity, 1);
    }
  }
}

}  // namespace
