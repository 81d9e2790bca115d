// The default cell in the virtual controller: the manager state that the
// cycle hook and the idle task step through from the start-up to the
// operating state, a repeated network initialisation requested in the
// operating state, and network-initialisation mode 3, which leaves the
// state at 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

// The cell's project with its network-initialisation mode replaced by `mode`.
std::string cell_store(const std::string& name, const std::string& mode) {
  return cfgtest::cell_store(name, "nc_config.xml", "NetworkInitMode=\"1\"",
                             "NetworkInitMode=\"" + mode + "\"");
}

// The manager state at every task switch of the controller, kept once per
// change; a program of the manager's task class asks the network-global
// object for a network initialisation (403/512) in its `request_at`-th cycle
// in the operating state.
struct StateProbe {
  const NcList* list = nullptr;
  std::vector<uint8_t> states;
  uint32_t cycles = 0;
  uint32_t operating_cycles = 0;
  uint32_t request_at = 0;
  uint16_t request_answer = 0xFFFF;

  void sample() {
    if (list == nullptr) return;
    const uint8_t s = list->man_state;
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  void cycle() {
    ++cycles;
    if (list == nullptr) return;
    if (list->man_state == ncMAN_OPERATING) ++operating_cycles;
    if (request_at == 0 || operating_cycles != request_at || request_answer != 0xFFFF) return;
    const auto* head = static_cast<const NcUserHead*>(list->net_global);
    NcObjRecord* o = head->nc_obj;
    request_answer = o->action_table->ncaction_hw(o, 403, ncACTION_INIT);
  }
  void run(oz::Controller& controller, uint64_t us) {
    sample();
    controller.run_until(
        [this] {
          sample();
          return false;
        },
        us);
  }
};

std::unique_ptr<oz::Controller> boot_with_probe(const std::string& store, StateProbe* probe) {
  std::string error;
  std::unique_ptr<oz::Controller> controller = oz::Controller::load_store(store, &error);
  EXPECT_NE(controller, nullptr) << error;
  if (controller == nullptr) return nullptr;
  controller->add_program(1, "StateProbe", [probe] { probe->cycle(); });
  controller->boot();
  EXPECT_TRUE(controller->init_failures().empty());
  probe->list = cfgtest::published_list(*controller);
  EXPECT_NE(probe->list, nullptr);
  return controller;
}

// The states from index `from` on.
std::vector<uint8_t> seen(const std::vector<uint8_t>& states, size_t from = 0) {
  if (from > states.size()) return {};
  return std::vector<uint8_t>(states.begin() + static_cast<std::ptrdiff_t>(from), states.end());
}

TEST(CellCycle, ManagerStateRunsFromRequestedToOperating) {
  StateProbe probe;
  auto controller = boot_with_probe(cell_store("states", "1"), &probe);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(probe.list, nullptr);
  probe.run(*controller, 1500000);
  EXPECT_EQ(seen(probe.states),
            (std::vector<uint8_t>{ncMAN_INIT_REQUESTED, ncMAN_INIT_POSTED, ncMAN_INIT_RUNNING,
                                  ncMAN_INIT_DONE, ncMAN_CHECKS, ncMAN_OPERATING}));
  EXPECT_EQ(probe.list->man_state, ncMAN_OPERATING);
}

TEST(CellCycle, NetworkInitialisationFromOperatingRepeatsAndReturns) {
  StateProbe probe;
  probe.request_at = 100;
  auto controller = boot_with_probe(cell_store("repeat", "1"), &probe);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(probe.list, nullptr);
  probe.run(*controller, 3000000);
  EXPECT_EQ(probe.request_answer, 0);
  // After the first run to 'd': the prologue, the target state 8, the post,
  // the initialisation, and back through '<' and 'b' to 'd'.
  EXPECT_EQ(seen(probe.states, 5),
            (std::vector<uint8_t>{ncMAN_OPERATING, ncMAN_REPEAT_PROLOGUE, ncMAN_REPEAT_INIT_8,
                                  ncMAN_INIT_POSTED, ncMAN_INIT_RUNNING, ncMAN_INIT_DONE,
                                  ncMAN_CHECKS, ncMAN_OPERATING}));
  // Both modules were operational and stayed so.
  for (const NcModRecord* m = probe.list->first_module; m != nullptr; m = m->next) {
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << unsigned{m->node};
  }
}

TEST(CellCycle, NetworkInitialisationMode3StaysAtZero) {
  StateProbe probe;
  auto controller = boot_with_probe(cell_store("mode3", "3"), &probe);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(probe.list, nullptr);
  probe.run(*controller, 200000);
  EXPECT_EQ(probe.states, (std::vector<uint8_t>{ncMAN_NO_AUTO_INIT}));
  EXPECT_GT(probe.cycles, 100u);
}

}  // namespace
