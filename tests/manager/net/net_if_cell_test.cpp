// The default cell's POWERLINK interface, whose drives are all simulated:
// its start only traces its class of cyclic PLCopen data and its coupling
// flag; its channels take the basic layout and create no POWERLINK channel;
// and a simulated channel configured for another task class than the
// manager's is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cell_fixture.h"
#include "mc_taskclass.h"
#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_if.h"
#include "net_pdo.h"
#include "oz/vc.h"
#include "trace_entries.h"

namespace {

// The (id, value) information entries of the module's node.
std::vector<std::pair<uint16_t, uint16_t>> infos(const NcList* list, const NcModRecord* m) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(list)) {
    if (t.tag != m->trace_ids[ncTRID_INFO]) continue;
    out.emplace_back(moviq::get_u16le(t.data.data()), moviq::get_u16le(t.data.data() + 2));
  }
  return out;
}

TEST(NetIfCell, TheSimulatedInterfaceOnlyTracesItsClassAndCoupling) {
  NcList* list = nullptr;
  auto controller = cfgtest::boot_until_operating(cfgtest::cell_store("net_if_cell"), &list);
  ASSERT_NE(list, nullptr);
  NcModRecord* first = list->first_module;
  if (list->trace16 != nullptr) reinterpret_cast<NetTraceHeader16*>(list->trace16)->enabled = 1;
  if (list->trace32 != nullptr) reinterpret_cast<NetTraceHeader32*>(list->trace32)->enabled = 1;
  const size_t before = infos(list, first).size();
  NcErrRecord e{};
  EXPECT_EQ(man::nc_net_if_init(list, 0, &e), 0);
  EXPECT_EQ(e.error, 0);
  const auto after = infos(list, first);
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[before], (std::pair<uint16_t, uint16_t>{ntiTASK_CLASS, 0}));
  EXPECT_EQ(after[before + 1], (std::pair<uint16_t, uint16_t>{ntiCOUPLING_FLAG, 0}));
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    const man::NcModNetIf& n = man::net_if(m);
    EXPECT_EQ(n.if_element, nullptr);  // no POWERLINK device behind it
    EXPECT_EQ(n.chan[0].enabled, 1);
    EXPECT_EQ(n.chan[0].i[man::ncI_ANSWER].length, 12);
    EXPECT_EQ(man::nc_net_CECreate_NcMod(m, &e), 0);
    for (uint32_t h : n.chan[0].handles) EXPECT_EQ(h, 0u);
  }
  EXPECT_EQ(list->safety_points, 0);
}

TEST(NetIfCell, ASimulatedChannelInAnotherClassIsRefused) {
  const std::string store = cfgtest::cell_store(
      "net_if_cell_tc", "moviqmap.xml",
      "Name=\"gAxis02\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"2\" "
      "Channel=\"1\"",
      "Name=\"gAxis02\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"2\" "
      "Channel=\"1\" PLCopen_CyclicData_TaskClass=\"3\"");
  ASSERT_FALSE(store.empty());
  NcList* list = nullptr;
  auto controller = cfgtest::boot_until_operating(store, &list);
  ASSERT_NE(list, nullptr);
  NcModRecord* node1 = list->first_module;
  NcModRecord* node2 = node1->next;
  ASSERT_NE(node2, nullptr);
  ASSERT_EQ(node2->node, 2);
  NcErrRecord e{};
  uint8_t task_class = 0xEE;
  EXPECT_EQ(man::init_mc_taskclass_function(node1, 0, &e, &task_class), 0);
  EXPECT_EQ(task_class, 0);
  EXPECT_EQ(man::init_mc_taskclass_function(node2, 0, &e), 1);
  EXPECT_EQ(e, (NcErrRecord{0, 32492, 3}));
  EXPECT_EQ(list->mc_task_recs[2].lib_pair, nullptr);
}

}  // namespace
