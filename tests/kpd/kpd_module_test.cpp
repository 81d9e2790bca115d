// The drive-over-I/O build's frame: registration for its own record, the
// start with its tolerance check and without a background task, the axis
// records and node map, the cycle's run-time supervision and the node look-up.
#include "drive/runtime/kpd_module.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/parid_msg.h"
#include "drive/runtime/vtr_malloc.h"
#include "kpd/kpd_init.h"
#include "kpd_test_config.h"
#include "oz/rtk.h"
#include "oz/symtab.h"
#include "oz/vc.h"

namespace {

using drvtest::entries_with_text;
using drvtest::FakeManager;
using drvtest::TestKpdConfig;

// The first interface gets two low node numbers, then 255 as the highest node the map covers and
// 300 beyond it. With node 5 on the second interface that makes five nodes, the count behind the
// heap size checked further down.
const std::vector<std::vector<uint16_t>> kTwoInterfaces = {{1, 2, 255, 300}, {5}};

class KpdModule : public ::testing::Test {
 protected:
  void SetUp() override { drvtest::reset_drive_module(); }

  // Sets everything up but does not boot the controller. A test can still remove a symbol before
  // vc->boot() runs the init phases. The configuration has to come first, because the manager
  // takes a pointer to its record, and the cycle time goes both into that record's configuration
  // and into task class 1.
  void boot(const std::vector<std::vector<uint16_t>>& nodes = kTwoInterfaces, bool manager_on = true,
            uint16_t answer = 0, uint32_t cycle_us = 1000) {
    config = std::make_unique<TestKpdConfig>(nodes, cycle_us);
    oz::ControllerConfig c;
    c.task_classes[1].cycle_us = cycle_us;
    vc = std::make_unique<oz::Controller>(c);
    if (manager_on) manager = std::make_unique<FakeManager>(*vc, &config->cfg, answer);
    vc->add_module(
        "moviqkpd", [](uint32_t phase) { MOVIQKPD_init(phase); },
        [](uint32_t phase) { MOVIQKPD_exit(phase); });
  }

  // A failing ASSERT in here ends only this helper, not the test that called it. Tests that change
  // the record between the registration and the start call boot() and vc->boot() themselves.
  void start(const std::vector<std::vector<uint16_t>>& nodes = kTwoInterfaces) {
    boot(nodes);
    vc->boot();
    ASSERT_NE(cfg().start, nullptr);
    ASSERT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  }

  KpdNcCfg& cfg() { return config->cfg; }

  // Members are destroyed in reverse order: the manager goes first, then the controller it was
  // built on, and last the configuration it points into.
  std::unique_ptr<TestKpdConfig> config;
  std::unique_ptr<oz::Controller> vc;
  std::unique_ptr<FakeManager> manager;
};

TEST_F(KpdModule, RegistersForTheDriveOverIoRecordAtPhaseOneOnly) {
  boot();
  vc->boot();
  EXPECT_EQ(cfg().start, &drv::ncKpdStart);
  EXPECT_EQ(cfg().mark, kpdCFG_MARK);
  ASSERT_EQ(FakeManager::requests().size(), 1u);
  EXPECT_EQ(FakeManager::requests()[0].type, kpdCFG_ID_KPD);
  EXPECT_EQ(FakeManager::requests()[0].index, 1);
  // Any other phase asks nothing and registers nothing.
  cfg().start = nullptr;
  // Both fields are cleared by hand, so that a write by one of the other phases would show.
  cfg().mark = 0;
  for (uint32_t phase : {0u, 2u, 3u}) EXPECT_EQ(MOVIQKPD_init(phase), 0u);
  EXPECT_EQ(cfg().start, nullptr);
  EXPECT_EQ(cfg().mark, 0u);
  EXPECT_EQ(FakeManager::requests().size(), 1u);
}

// In each row the start slot stays empty; the rows differ in what reaches the logbook.
TEST_F(KpdModule, ConfigurationLookUpFailures) {
  struct Case {
    bool manager_on;
    uint16_t answer;
    bool without_ncalloc;
    const char* logged;
    // The error number the manager answered, or 0 when its access function could not be found at
    // all.
    uint32_t info;
  };
  const Case cases[] = {
      {true, 10690, false, nullptr, 0},  // no motion configuration: silent
      {true, 10600, false, "VtrKpd: Error when accessing MOVIQMAN NcConfig", 10600},
      {true, 0, true, "VtrKpd: NcConfig access function not available", 0},
  };
  for (const Case& c : cases) {
    // The loop builds a new controller for each row. The old manager goes before the old
    // controller, and both go before boot() replaces the configuration, so no manager outlives
    // what it refers to.
    drvtest::reset_drive_module();
    manager.reset();
    vc.reset();
    boot(kTwoInterfaces, c.manager_on, c.answer);
    // Removed between the set-up and the controller's boot, so the look-up during initialisation
    // finds no such symbol.
    if (c.without_ncalloc) vc->remove_symbol("ncalloc");
    vc->boot();
    EXPECT_EQ(cfg().start, nullptr);
    std::vector<oz::LogEntry> module_lines;
    // Comparing rfind at position 0 is a prefix test; entries by others in the same logbook are
    // ignored.
    for (const oz::LogEntry& e : vc->logbook())
      if (e.text.rfind("VtrKpd", 0) == 0) module_lines.push_back(e);
    if (c.logged == nullptr) {
      EXPECT_TRUE(module_lines.empty());
      continue;
    }
    ASSERT_EQ(module_lines.size(), 1u) << c.logged;
    EXPECT_EQ(module_lines[0].text, c.logged);
    EXPECT_EQ(module_lines[0].event, 10560);
    EXPECT_EQ(module_lines[0].info, c.info);
    EXPECT_EQ(module_lines[0].severity, 2);
  }
}

TEST_F(KpdModule, StartBuildsTheAxesAndNodeMapWithoutABackgroundTask) {
  start();
  EXPECT_EQ(cfg().cyclic, &drv::kpd_cyclic);
  ASSERT_EQ(drv::kpd_if_cfg.if_count, 2);
  const drv::KpdIfRec& if0 = drv::kpd_if_cfg.ifs[0];
  ASSERT_EQ(if0.node_count, 4);
  // An entry is the node's place in the interface's list counted from 1, so 0 can mean "not
  // mapped". Node 255 stands third in the list and gets 3. Node 300 has a node record, hence the
  // count of 4, but no entry.
  EXPECT_EQ(if0.node_map[1], 1);
  EXPECT_EQ(if0.node_map[2], 2);
  EXPECT_EQ(if0.node_map[255], 3);  // node 255 itself is mapped
  for (uint16_t k = 0; k < if0.node_count; ++k) {
    const drv::KpdNodeCom& com = if0.nodes[k];
    // The axis records of an interface lie one after the other in the order of its nodes.
    EXPECT_EQ(com.axis, if0.nodes[0].axis + k);
    // Without a configuration variable: simulated.
    EXPECT_EQ(com.lreg_hook, &drv::kpd_lreg_simulation_cycle);
    EXPECT_EQ(com.if_records[drv::kIfEnc1], nullptr);
    EXPECT_EQ(com.if_records[drv::kIfEnc2], nullptr);
    EXPECT_NE(com.if_records[drv::kIfDrv], nullptr);
    const drv::KpdBrakeRecord& b = com.axis->kpd.brake;
    EXPECT_EQ(b.mode, drv::kKpdBrakeModeNone);
    EXPECT_EQ(b.out, drv::kBrakeOutEngaged);
    EXPECT_FLOAT_EQ(b.engage_delay, 1.0f);
    EXPECT_FLOAT_EQ(b.release_delay, 1.0f);
    EXPECT_EQ(b.task_el.function, nullptr);
    // Two encoders of 10,000 increments; the position controller and the
    // monitors on encoder 1.
    const drv::DrvEncoders& e = com.axis->enc;
    for (unsigned i = 0; i < 2; ++i) {
      EXPECT_EQ(e.itf[i].incr, 10000);
      EXPECT_EQ(e.itf[i].number, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(e.itf[2].incr, 0);
    EXPECT_EQ(e.pos_enc, &e.itf[0]);
    EXPECT_EQ(e.motor_enc, &e.itf[0]);
    EXPECT_EQ(e.pctrl_act_parid, 91);
  }
  EXPECT_EQ(drv::kpd_if_cfg.ifs[1].node_map[5], 1);
  // A fixed part plus a share for each node of both interfaces: 25600 + 5 x 10240 = 76800 bytes.
  EXPECT_EQ(drv::segment_size, 25600u + 5u * 10240u);
  RTK_IDENT ident = 0;
  // The task must not exist under its name, and its stored ident must still be 0.
  EXPECT_NE(RtkGetIdent("VtrSimBack", &ident), RTK_OK);
  EXPECT_EQ(drv::backtaskIdent, 0u);
}

TEST_F(KpdModule, TheNodeAtIndex255GetsNoMapEntry) {
  std::vector<uint16_t> nodes;
  // The nodes run downwards: node 255 has index 0 and entry 1, node 1 has index 254 and entry 255.
  // Node 0 has index 255 and would need entry 256, so it keeps 0.
  for (uint16_t n = 0; n < 256; ++n) nodes.push_back(static_cast<uint16_t>(255 - n));
  start({nodes});
  const drv::KpdIfRec& rec = drv::kpd_if_cfg.ifs[0];
  EXPECT_EQ(rec.node_map[255], 1);
  EXPECT_EQ(rec.node_map[1], 255);
  EXPECT_EQ(rec.node_map[0], 0);  // the 256th node
}

struct StartCase {
  const char* name;
  uint8_t task_class;
  uint32_t tolerance_us;
  bool no_sys_time;
  bool no_node_descriptors;
  // The test hands n - 1 to the fault injection as the number of allocations to let through. With
  // 3, the interface records and the heap succeed and the first interface's node records fail.
  uint32_t failing_allocation;  // the nth allocation of the start fails; 0 none
  uint16_t result;
  // Null means that the start fails with its result code alone and writes no line.
  const char* logged;
  uint32_t info;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartResults : public KpdModule, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartResults, FailuresLeaveTheCyclicSlotEmpty) {
  const StartCase& c = GetParam();
  boot();
  vc->boot();
  cfg().task_class = c.task_class;
  cfg().tolerance_us = c.tolerance_us;
  if (c.no_sys_time) cfg().sys_time = nullptr;
  if (c.no_node_descriptors) config->ifs[1].nodes = nullptr;
  // The start allocates the interface records, the heap, then per interface
  // the node records and the axis records.
  if (c.failing_allocation != 0) vc->inject_fault("memory", 1, c.failing_allocation - 1);
  EXPECT_EQ(cfg().start(&cfg()), c.result);
  EXPECT_EQ(cfg().cyclic, nullptr);
  std::vector<oz::LogEntry> module_lines;
  // The start's own lines carry event 0, unlike the registration's, which carry 10560.
  for (const oz::LogEntry& e : vc->logbook())
    if (e.event == 0) module_lines.push_back(e);
  if (c.logged == nullptr) {
    EXPECT_TRUE(module_lines.empty());
    return;
  }
  ASSERT_EQ(module_lines.size(), 1u);
  EXPECT_EQ(module_lines[0].text, c.logged);
  EXPECT_EQ(module_lines[0].info, c.info);
  EXPECT_EQ(module_lines[0].severity, 1);
}

constexpr uint32_t kNoMemory = RTK_ERR_NO_MEMORY;

// The info differs by failure: the task class for the tolerance, the allocator's error code for a
// failed allocation, and a plain 1 for the heap. The names become test name suffixes, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartResults,
    ::testing::Values(
        StartCase{"Tolerance", 2, 3, false, false, 0, kpdSTART_TOLERANCE,
                  "Cyclic#2: Tolerance must be zero", 2},
        StartCase{"NoSystemTime", 1, 0, true, false, 0, kpdSTART_NO_SYS_TIME, nullptr, 0},
        StartCase{"InterfaceArray", 1, 0, false, false, 1, kpdSTART_NO_MEMORY,
                  "Error RtkAllocateMemory", kNoMemory},
        StartCase{"Heap", 1, 0, false, false, 2, kpdSTART_NO_MEMORY, "Error init AllocateMemory",
                  1},
        StartCase{"NodeRecords", 1, 0, false, false, 3, kpdSTART_AXIS_INIT,
                  "Error RtkAllocateMemory", kNoMemory},
        StartCase{"AxisRecords", 1, 0, false, false, 4, kpdSTART_AXIS_INIT,
                  "Error RtkAllocateMemory", kNoMemory},
        StartCase{"AxisInitialisation", 1, 0, false, true, 0, kpdSTART_AXIS_INIT, nullptr, 0}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(KpdModule, StartWithoutARecordAnswers11) {
  boot();
  vc->boot();
  EXPECT_EQ(drv::ncKpdStart(nullptr), kpdSTART_NO_RECORD);
}

// The time-stamp function of the scheduler, scripted: each cycle's second
// reading lies the next run time after its first.
std::deque<uint32_t> g_run_times;
uint32_t g_stamp = 0;
bool g_second = false;
// The run times 900, 1200, 800 give the pairs 0/900, 900/2100 and 2100/2900. This holds only while
// a cycle takes exactly two readings; one more would shift all later pairs. Once the queue is
// empty the run time is 0.
uint32_t scripted_time_stamp() {
  if (g_second && !g_run_times.empty()) {
    g_stamp += g_run_times.front();
    g_run_times.pop_front();
  }
  g_second = !g_second;
  return g_stamp;
}

TEST_F(KpdModule, AnOverrunOfTheCycleIsLoggedOnce) {
  boot();
  vc->boot();
  ASSERT_EQ(vc_add_symbol("_siosGetTimeStamp", reinterpret_cast<void*>(&scripted_time_stamp)),
            RTK_OK);
  ASSERT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  // Reset after the start, so that a reading taken before the first cycle cannot upset the
  // pairing.
  g_stamp = 0;
  g_second = false;
  // The cycle is 1000 µs, so only the second run is too long. The last run time then drops to 800
  // while the maximum stays at 1200.
  g_run_times = {900, 1200, 800};
  for (int i = 0; i < 3; ++i) cfg().cyclic();
  EXPECT_EQ(drv::low_prior_sw0_cycle, 800);
  EXPECT_EQ(drv::low_prior_sw0_max_cycle, 1200);
  const auto logged = entries_with_text(*vc, "Maximum cycle time exceeded - CPU load too high");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].info, 1200u);
  EXPECT_EQ(logged[0].severity, 2);
}

TEST_F(KpdModule, WithoutTheTimeStampFunctionNoOverrunIsSeen) {
  boot();
  vc->remove_symbol("_siosGetTimeStamp");
  vc->boot();
  ASSERT_EQ(cfg().start(&cfg()), kpdSTART_OK);
  // Time passes, yet the maximum stays 0: without the function nothing is measured, and the start
  // still succeeds.
  vc->run_for(5000);
  cfg().cyclic();
  EXPECT_EQ(drv::low_prior_sw0_max_cycle, 0);
  EXPECT_TRUE(entries_with_text(*vc, "Maximum cycle time exceeded - CPU load too high").empty());
}

TEST_F(KpdModule, StationToAxisNumber) {
  start();
  struct Case {
    uint16_t node;
    // Counted from 1 like the map entries; 0 comes together with an error.
    uint8_t axis;
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {2, 2, 0, 0},        {255, 3, 0, 0},
      {5, 0, 1013, 5},     // another interface's node
      {7, 0, 1013, 7},     // no such node
      {300, 0, 1002, 0},   // beyond the node map
  };
  // The look-up searches the map of the interface this node belongs to, which is why node 5 of the
  // other interface is not found.
  drv::glob_kpd_ptr = &drv::kpd_if_cfg.ifs[0].nodes[0];
  for (const Case& c : cases) {
    // Cleared for each row, because an error left by the row before would spoil the check of a
    // successful look-up.
    drv::resp_error_no = 0;
    drv::resp_error_add_info = 0;
    EXPECT_EQ(drv::station_to_axis_number(c.node), c.axis) << c.node;
    EXPECT_EQ(drv::resp_error_no, c.error) << c.node;
    EXPECT_EQ(drv::resp_error_add_info, c.info) << c.node;
  }
}

}  // namespace
