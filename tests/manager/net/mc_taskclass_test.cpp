// The task class of a channel's cyclic PLCopen data and the MC task-class
// task of each class: the deployment attributes of the real and the virtual
// axis, the manager's own class, simulated nodes, and installing a class
// once.
#include "mc_taskclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "log_lines.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_list_fixture.h"
#include "oz/vc.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

// The manager runs in class 1 here, so an attribute of "1" asks for its own class and comes back
// as task class 0.
constexpr uint8_t kManClass = 1;

// Classes 4 to 8 get no cycle time, which InstallingEveryClassOnce turns into error 32506. The
// cycle times double from class to class, so that test can compute them by a shift.
oz::ControllerConfig controller_config() {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 1000;
  c.task_classes[2].cycle_us = 2000;
  c.task_classes[3].cycle_us = 4000;
  return c;
}

// The manager's class and the names of the MC task records, as the start-up
// gives them.
void prepare(NcList* list) {
  list->man_class = kManClass;
  // Classes count from 1 and the records from 0: class c has its record at index c - 1, so class 8
  // is the last one named.
  for (uint8_t c = 1; c <= 8; ++c) {
    std::snprintf(list->mc_task_recs[c - 1].task.name, ncTASK_NAME_SIZE, "MoviqMcCycTC%u",
                  unsigned{c});
  }
}

class McTaskClass : public ::testing::Test {
 protected:
  McTaskClass() { prepare(list()); }
  NcList* list() { return fx_.list(); }
  NcModRecord* module() { return fx_.module(0); }
  // Gives the object of `type` on `channel` the attribute `value`.
  void attribute(uint16_t type, uint16_t channel, const std::string& value) {
    NcDeplRecord* r = fx_.add_depl(fx_.object(0, type, channel), "");
    // A failed ASSERT leaves only this helper, not the calling test; it also needs the helper to
    // return void.
    ASSERT_NE(r, nullptr);
    // The deployment record takes just a pointer and a length, so the text has to outlive this
    // call. A deque leaves its earlier strings in place on push_back; a vector could move them and
    // leave the records pointing at freed memory.
    texts_.push_back(value);
    r->cyclic_class = {texts_.back().c_str(), static_cast<uint32_t>(texts_.back().size())};
  }
  // Counts over the whole log of the controller. Each test has a controller of its own, so the
  // tests can compare with absolute numbers.
  size_t activations() {
    const auto lines = fixtures::log_lines(vc_);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.text.find("PLCopen_CyclicData activated") != std::string::npos;
    }));
  }

  // Declared before the fixture, so the controller exists when the NC list is built and is
  // destroyed after it.
  oz::Controller vc_{controller_config()};
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  std::deque<std::string> texts_;
};

TEST(McTaskClassChoice, TheAttributesOfBothAxesDecideTheClass) {
  struct Case {
    const char* real;  // "" not given
    const char* virt;
    uint16_t error;
    uint32_t info;
    uint8_t task_class;
  };
  const Case cases[] = {
      {"2", "", 0, 0, 2},
      {"", "2", 0, 0, 2},
      {"2", "2", 0, 0, 2},
      {"2", "3", 32499, 2, 0},  // info: channel + 1
      {"4", "", 32498, 3, 0},
      {"-1", "", 32498, 3, 0},
      {"1", "", 0, 0, 0},  // the manager's own class
      {"", "", 0, 0, 0},   // the interface's default: the manager's class
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.real) + "/" + k.virt);
    // A new controller and list for every row; a class installed by one row would otherwise still
    // be there for the next.
    oz::Controller vc(controller_config());
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    prepare(fx.list());
    std::deque<std::string> texts{k.real, k.virt};
    const uint16_t types[] = {ncAXIS, ncV_AXIS};
    for (int a = 0; a < 2; ++a) {
      // An axis marked "" gets no record at all, so the row tests a missing attribute and not an
      // empty one.
      if (texts[a].empty()) continue;
      NcDeplRecord* r = fx.add_depl(fx.object(0, types[a], 1), "");
      r->cyclic_class = {texts[a].c_str(), static_cast<uint32_t>(texts[a].size())};
    }
    NcErrRecord e{};
    // 0xEE is no class number, so an expected 0 can only come from the call itself. On an error
    // the value is not looked at.
    uint8_t task_class = 0xEE;
    EXPECT_EQ(man::init_mc_taskclass_function(fx.module(0), 1, &e, &task_class),
              k.error != 0 ? 1 : 0);
    EXPECT_EQ(e, (NcErrRecord{0, k.error, k.info}));
    if (k.error == 0) {
      EXPECT_EQ(task_class, k.task_class);
    }
  }
}

TEST_F(McTaskClass, AClassIsInstalledAndLoggedOnce) {
  attribute(ncAXIS, 0, "2");
  attribute(ncAXIS, 1, "2");
  NcErrRecord e{};
  uint8_t task_class = 0;
  ASSERT_EQ(man::init_mc_taskclass_function(module(), 0, &e, &task_class), 0) << e;
  // Index 1 is class 2. Being a reference, rec also shows what the second call below does to the
  // record.
  const NcMcTaskRec& rec = list()->mc_task_recs[1];
  const uint32_t ident = rec.task.ident;
  EXPECT_NE(ident, 0u);
  EXPECT_EQ(rec.task.task_class, 2);
  EXPECT_EQ(list()->tc_times[2].cycle_time_us, 2000u);
  EXPECT_EQ(rec.lib_pair, &list()->tc_fn);
  EXPECT_EQ(activations(), 1u);
  // Channel 1 asks for the class that channel 0 has installed: the call still returns class 2, but
  // the ident stays and no second line is logged.
  ASSERT_EQ(man::init_mc_taskclass_function(module(), 1, &e, &task_class), 0) << e;
  EXPECT_EQ(task_class, 2);
  EXPECT_EQ(rec.task.ident, ident);
  EXPECT_EQ(activations(), 1u);
}

TEST_F(McTaskClass, TheManagersOwnClassInstallsNothing) {
  attribute(ncV_AXIS, 0, "1");
  NcErrRecord e{};
  uint8_t task_class = 0xEE;
  ASSERT_EQ(man::init_mc_taskclass_function(module(), 0, &e, &task_class), 0);
  EXPECT_EQ(task_class, 0);
  for (const NcMcTaskRec& r : list()->mc_task_recs) EXPECT_EQ(r.task.ident, 0u);
  EXPECT_EQ(activations(), 0u);
}

TEST_F(McTaskClass, ASimulatedChannelOutsideTheManagersClassIsRefused) {
  module()->if_kind = 2;
  attribute(ncAXIS, 0, "3");
  NcErrRecord e{};
  // The class output is left out here, as it is optional. The info of the error is the refused
  // class, 3.
  EXPECT_EQ(man::init_mc_taskclass_function(module(), 0, &e), 1);
  EXPECT_EQ(e, (NcErrRecord{0, 32492, 3}));
  EXPECT_EQ(list()->mc_task_recs[2].task.ident, 0u);
}

TEST_F(McTaskClass, InstallingEveryClassOnce) {
  for (uint8_t c = 1; c <= 8; ++c) {
    SCOPED_TRACE(int{c});
    NcErrRecord e{};
    const bool configured = c <= 3;
    EXPECT_EQ(man::install_mc_taskclass_function(list(), c, &e), configured ? 0 : 1);
    EXPECT_EQ(e.error, configured ? 0 : 32506);
    // tc_times is indexed by the class itself, unlike mc_task_recs. Class 3 gives 1000 << 2 = 4000
    // µs; a class without a cycle time keeps 0.
    EXPECT_EQ(list()->tc_times[c].cycle_time_us, configured ? (1000u << (c - 1)) : 0u);
    EXPECT_EQ(list()->mc_task_recs[c - 1].task.ident != 0, configured);
  }
  // Installed already: nothing changes.
  const uint32_t ident = list()->mc_task_recs[0].task.ident;
  NcErrRecord e{};
  EXPECT_EQ(man::install_mc_taskclass_function(list(), 1, &e), 0);
  EXPECT_EQ(list()->mc_task_recs[0].task.ident, ident);
  // 0 and 9 lie just outside the classes 1 to 8 and must be refused before they serve as an index.
  EXPECT_EQ(man::install_mc_taskclass_function(list(), 0, &e), 1);
  EXPECT_EQ(man::install_mc_taskclass_function(list(), 9, &e), 1);
}

}  // namespace
