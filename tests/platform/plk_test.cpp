// The POWERLINK stack stand-in: interfaces, identities, plAction answers,
// cyclic entries and acyclic channels (nodes: plk_nodes_test.cpp).
#include "oz/plk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "oz/rtk.h"
#include "oz/taskclass.h"
#include "oz/vc.h"
#include "plk_support.h"

namespace {

using plk_test::config_with;
using plk_test::get_ident;
using plk_test::ident_of;
using plk_test::interface;
using plk_test::node_config;

// ---- interfaces and their states ----

TEST(PlkInterface, ComesUpThroughItsScriptedStatesInSimulatedTime) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.state_script = {PLK_STATE_STARTING, PLK_STATE_OPERATIONAL};
  // Each scripted state lasts one step, so STARTING covers 0 to 19999 µs and OPERATIONAL begins at
  // 20000. The run of 40000 µs below therefore crosses the change halfway.
  c.script_step_us = 20000;
  ASSERT_TRUE(oz::add_plk_interface(c));
  const uint32_t ident = ident_of("PL1");

  // The state as the cyclic program of class 1 sees it, with the time.
  std::vector<std::pair<uint32_t, uint16_t>> seen;
  vc.add_program(1, "watch", [&] { seen.emplace_back(RtkReadUsecCounter(), plState(ident)); });
  vc.boot();
  vc.run_for(40000);

  ASSERT_FALSE(seen.empty());
  // The comparison in the loop would also pass if all samples came from one side of the change.
  // These two flags prove that the program ran in both states.
  bool starting = false;
  bool operational = false;
  for (auto [t, state] : seen) {
    EXPECT_EQ(state, t < 20000 ? PLK_STATE_STARTING : PLK_STATE_OPERATIONAL) << "at " << t;
    starting |= state == PLK_STATE_STARTING;
    operational |= state == PLK_STATE_OPERATIONAL;
  }
  EXPECT_TRUE(starting);
  EXPECT_TRUE(operational);
}

TEST(PlkInterface, LongerScriptsHoldTheirLastState) {
  oz::Controller vc(config_with({{2, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF1", 2, 1000);
  // With 5000 µs per step the second state starts at 5000 and the third at 10000. The script has
  // no fourth entry, so the sample at 1000000 must still show the third.
  c.state_script = {PLK_STATE_STARTING, 3, PLK_STATE_FATAL};
  c.script_step_us = 5000;
  ASSERT_TRUE(oz::add_plk_interface(c));
  const uint32_t ident = ident_of("PL2");
  vc.boot();
  const std::pair<uint64_t, uint16_t> table[] = {{0, 2},    {4999, 2},   {5000, 3},
                                                 {9999, 3}, {10000, 15}, {1000000, 15}};
  for (auto [at, state] : table) {
    // run_for takes a duration, so the absolute time is turned into the distance from now. The
    // table has to stay in ascending order, since the unsigned difference would wrap for a time
    // already passed.
    vc.run_for(at - vc.now_us());
    EXPECT_EQ(plState(ident), state) << "at " << at;
  }
}

TEST(PlkInterface, BadOrClashingInterfacesAreRefused) {
  // Both calls act on the live controller, so they return false as long as none has been
  // constructed.
  EXPECT_FALSE(oz::add_plk_interface(interface("IF3", 1, 400)));  // no controller
  EXPECT_FALSE(oz::set_plk_time_available(true));

  oz::Controller vc(config_with({{1, 1000}, {2, 2000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  // Name, bus and cycle are acceptable here, which leaves the empty state script as the reason for
  // the refusal.
  oz::PlkInterfaceConfig no_script = interface("IF4", 2, 400);
  no_script.state_script.clear();
  // Bus 1 and the name IF3 are already in use, so the rows use IF4 and bus 2 except where the
  // clash or the bus number is the point. Buses 0 and 9 lie outside the range, and bus 3 fails
  // because a bus needs the task class of the same number.
  const oz::PlkInterfaceConfig refused[] = {
      interface("", 2, 400),        interface(std::string(32, 'I'), 2, 400),
      interface("KPD.IF1", 2, 400), interface("IF 4", 2, 400),
      interface("IF/4", 2, 400),    interface("IF4", 0, 400),
      interface("IF4", 9, 400),     interface("IF4", 3, 400),  // class 3 is not configured
      interface("IF4", 2, 0),       no_script,
      interface("IF3", 2, 400),  // name taken
      interface("IF4", 1, 400),  // bus taken
  };
  for (const auto& c : refused) EXPECT_FALSE(oz::add_plk_interface(c)) << c.name << " " << c.bus;
  // 31 characters still fit, while the 32 in the table do not. Success on bus 2 also shows that
  // the refused attempts did not occupy that bus.
  EXPECT_TRUE(oz::add_plk_interface(interface(std::string(31, 'I'), 2, 400)));
}

TEST(PlkInterface, EachControllerStartsWithoutInterfacesOrEntries) {
  // Declared outside the inner block because the first controller's entry keeps writing to this
  // address for as long as it exists.
  uint32_t word = 0;
  {
    oz::Controller vc(config_with({{1, 1000}}));
    ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
    uint32_t handle = 0;
    ASSERT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_OK);
  }
  oz::ControllerConfig config = config_with({{1, 1000}});
  // A start value other than zero tells a write by the second controller apart from a word that
  // was never touched.
  config.usec_counter_start = 777;
  oz::Controller vc(config);
  uint32_t ident = 0;
  EXPECT_EQ(get_ident("PL1", &ident), PLK_ERR_NOT_FOUND);
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  // The cycle start is called by hand, without booting. No simulated time passes, so the entry
  // created below reads exactly the start value 777.
  oz::plk_task_class_cycle_start(1);
  EXPECT_EQ(word, 0u);  // the first controller's entry is gone
  uint32_t handle = 0;
  EXPECT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_OK);
  oz::plk_task_class_cycle_start(1);
  EXPECT_EQ(word, 777u);
}

TEST(PlkInterface, APowerCycleEndsTheCyclicEntries) {
  oz::Controller vc(config_with({{1, 1000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  vc.boot();
  uint32_t word = 0;
  uint32_t handle = 0;
  ASSERT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_OK);
  // No time has been run since the entry was created, so the word is still 0 here. Any later value
  // other than 0 would come from an entry that outlived the power cycle.
  vc.power_cycle();
  vc.run_for(5000);
  // Called directly as well, so that the check does not depend on the class having been scheduled
  // during the run above.
  oz::plk_task_class_cycle_start(1);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(plCEDelete(handle), PLK_ERR_HANDLE);
}

// ---- identities ----

TEST(PlkIdentity, NamesGiveIdentsForPlState) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.state_script = {PLK_STATE_OPERATIONAL};
  ASSERT_TRUE(oz::add_plk_interface(c));

  const uint32_t interface_ident = ident_of("PL1");
  const uint32_t node_ident = ident_of("PL1/7");
  // Interface and node idents must differ, because plState takes nothing but the ident and has to
  // tell the two apart.
  EXPECT_NE(interface_ident, node_ident);
  EXPECT_NE(ident_of("PL1/253"), node_ident);
  EXPECT_EQ(plState(interface_ident), PLK_STATE_OPERATIONAL);
  EXPECT_EQ(plState(node_ident), PLK_STATE_NOT_EXISTING);  // no nodes configured
  // The ident of bus 2, where no interface is: not existing.
  EXPECT_EQ(plState(interface_ident + 0x100), PLK_STATE_NOT_EXISTING);
  // Idents of neighbouring buses are 0x100 apart. The derived values step just outside the valid
  // set: 254 is one past the last node number 253, subtracting 0x100 leads to bus 0, and the last
  // one changes a bit in the top byte.
  for (uint32_t wrong : {0u, 1u, 0x12345678u, interface_ident + 254, interface_ident - 0x100,
                         interface_ident ^ 0x01000000u}) {
    EXPECT_EQ(plState(wrong), PLK_STATE_WRONG_IDENT) << wrong;
  }

  // The status tells how far a name got. A malformed name gives PARAM, a well-formed one without
  // its interface gives NOT_FOUND, and a known interface without that node gives NO_NODE. Numbers
  // take no leading zero, and letters are case-sensitive.
  const std::pair<const char*, uint16_t> refused[] = {
      {"PL2", PLK_ERR_NOT_FOUND},     {"PL2/7", PLK_ERR_NOT_FOUND}, {"IF3.ST1", PLK_ERR_NO_NODE},
      {"IF9.ST1", PLK_ERR_NOT_FOUND}, {"PL01", PLK_ERR_PARAM},      {"PL", PLK_ERR_PARAM},
      {"PL0", PLK_ERR_PARAM},         {"PL1/0", PLK_ERR_PARAM},     {"PL1/254", PLK_ERR_PARAM},
      {"PL1/", PLK_ERR_PARAM},        {"PL1/7/253", PLK_ERR_PARAM}, {"pl1", PLK_ERR_PARAM},
      {"PL1x", PLK_ERR_PARAM},        {"", PLK_ERR_PARAM},          {"IF3.ST0", PLK_ERR_PARAM},
      {"IF3.ST", PLK_ERR_PARAM},      {nullptr, PLK_ERR_PARAM},
  };
  for (auto [name, status] : refused) {
    // The marker goes into the request record and comes back through get_ident, so finding it
    // unchanged means that plAction wrote no ident on refusal.
    uint32_t ident = 0xCAFE;
    EXPECT_EQ(get_ident(name, &ident), status) << (name ? name : "(null)");
    EXPECT_EQ(ident, 0xCAFEu);
  }
}

TEST(PlkIdentity, NodeInformationOfNodesThatAreNotConfigured) {
  oz::Controller vc(config_with({{1, 1000}}));
  // The interface name itself contains a dot. The node suffix must therefore be split off at the
  // end, and the rest has to match the whole name, which is why IF3.ST1 finds nothing below.
  ASSERT_TRUE(oz::add_plk_interface(interface("SL1.IF3", 1, 400)));
  const std::pair<const char*, uint16_t> table[] = {
      {"SL1.IF3.ST1", PLK_ERR_NO_NODE}, {"SL1.IF3.ST253", PLK_ERR_NO_NODE},
      {"IF3.ST1", PLK_ERR_NOT_FOUND},   {"SL1.IF3.ST0", PLK_ERR_PARAM},
      {"SL1.IF3.ST254", PLK_ERR_PARAM}, {"SL1.IF3.ST01", PLK_ERR_PARAM},
      {"SL1.IF3", PLK_ERR_PARAM},       {".ST1", PLK_ERR_PARAM},
      {nullptr, PLK_ERR_PARAM},
  };
  for (auto [name, status] : table) {
    PlNodeInfo info{};
    EXPECT_EQ(plGetNodeInfo(name, &info), status) << (name ? name : "(null)");
  }
  // The name alone would give NO_NODE, as in the table, so the missing record is checked before
  // the node is looked up.
  EXPECT_EQ(plGetNodeInfo("SL1.IF3.ST1", nullptr), PLK_ERR_PARAM);
  EXPECT_EQ(plConfig("SL1.IF3", nullptr, 0), PLK_ERR_NOT_IMPLEMENTED);
}

// ---- plAction ----

TEST(PlkAction, InterfaceValuesAndFallbacks) {
  oz::Controller vc(config_with({{1, 400}, {2, 2000}}));
  // The first interface sets every optional value and the second leaves them at zero or default,
  // so the one loop below covers both the reported values and the fallbacks.
  oz::PlkInterfaceConfig a = interface("IF3", 1, 400);
  a.mux_prescale = 4;
  a.protocol_version = 2;
  a.multiplexed = true;
  a.cycle_time_mode = 1;
  oz::PlkInterfaceConfig b = interface("IF1", 2, 2000);
  b.mux_prescale = 0;  // the stack reports no prescale and no protocol version
  b.protocol_version = 0;
  ASSERT_TRUE(oz::add_plk_interface(a));
  ASSERT_TRUE(oz::add_plk_interface(b));

  // Each optional value is paired with its status. Where the status is NOT_IMPLEMENTED, the
  // expected value is the marker 0xEE that the test put in, which means the record was left alone.
  struct Expected {
    const char* name;
    uint32_t cycle_us;
    uint32_t mode;
    uint32_t multiplexed;
    uint32_t flags;
    uint16_t prescale_status;
    uint32_t prescale;
    uint16_t version_status;
    uint32_t version;
  };
  const Expected table[] = {
      {"IF3", 400, 1, 1, PLK_STATIONFLAG_MULTIPLEXED, PLK_OK, 4, PLK_OK, 2},
      {"IF1", 2000, 0, 0, 0, PLK_ERR_NOT_IMPLEMENTED, 0xEE, PLK_ERR_NOT_IMPLEMENTED, 0xEE},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    // The bus starts at 0 and is filled in from the name. All later calls in this loop use it as
    // their device number, hence the ASSERT on the lookup.
    PlActionDevToBus dev{e.name, 0, {}};
    ASSERT_EQ(plAction(0, PL_ACTION_DEV_TO_BUS_NR, &dev, sizeof dev), PLK_OK);
    const uint32_t bus = dev.bus;
    // The bus number is the task class of the interface's cyclic data.
    uint32_t class_cycle = 0;
    ASSERT_EQ(GetTaskclassCycleTime(bus, &class_cycle), RTK_OK);
    EXPECT_EQ(class_cycle, e.cycle_us);

    PlActionIfParameters p{};
    ASSERT_EQ(plAction(bus, PL_ACTION_GET_IF_PARAMETERS, &p, sizeof p), PLK_OK);
    EXPECT_EQ(p.cycle_us, e.cycle_us);
    EXPECT_EQ(p.task_class, bus);
    EXPECT_EQ(p.cycle_time_mode, e.mode);
    EXPECT_EQ(p.node_count, 0u);
    EXPECT_EQ(p.multiplexed, e.multiplexed);

    // The first and the last valid node number. No node is configured, so the flag has to come
    // from the interface's multiplexed setting.
    for (uint32_t node : {1u, 253u}) {
      PlActionStationFlag f{node, 0xEE};
      ASSERT_EQ(plAction(bus, PL_ACTION_GET_STATIONFLAG, &f, sizeof f), PLK_OK);
      EXPECT_EQ(f.flags, e.flags);
    }
    PlActionValue v{0xEE};
    EXPECT_EQ(plAction(bus, PL_ACTION_GET_IF_MUXPRESCALE, &v, sizeof v), e.prescale_status);
    EXPECT_EQ(v.value, e.prescale);
    // The marker is set again because the prescale call has overwritten it with 4 for IF3. Without
    // this, an untouched version could not be recognised.
    v.value = 0xEE;
    EXPECT_EQ(plAction(bus, PL_ACTION_GET_PROTOCOL_VERSION, &v, sizeof v), e.version_status);
    EXPECT_EQ(v.value, e.version);
  }

  // A device without an interface, a name without one, and the station
  // flag of a number that is no node.
  for (uint32_t code : {9u, 12u, 17u, 20u}) {
    // The buffer is present and its first byte is not zero, so the refusal comes from the device
    // number: there is no interface on bus 5, and 0 is no bus.
    uint8_t buffer[24] = {1};
    EXPECT_EQ(plAction(5, code, buffer, sizeof buffer), PLK_ERR_NOT_FOUND) << code;
    EXPECT_EQ(plAction(0, code, buffer, sizeof buffer), PLK_ERR_NOT_FOUND) << code;
  }
  PlActionDevToBus dev{"IF2", 0x77, {}};
  EXPECT_EQ(plAction(0, PL_ACTION_DEV_TO_BUS_NR, &dev, sizeof dev), PLK_ERR_NOT_FOUND);
  EXPECT_EQ(dev.bus, 0x77);
  dev.name = nullptr;
  EXPECT_EQ(plAction(0, PL_ACTION_DEV_TO_BUS_NR, &dev, sizeof dev), PLK_ERR_PARAM);
  // The numbers just outside the valid range of 1 to 253, and 255. Bus 1 exists, so only the node
  // number can be at fault.
  for (uint32_t node : {0u, 254u, 255u}) {
    PlActionStationFlag f{node, 0xEE};
    EXPECT_EQ(plAction(1, PL_ACTION_GET_STATIONFLAG, &f, sizeof f), PLK_ERR_PARAM) << node;
    EXPECT_EQ(f.flags, 0xEEu);
  }
}

TEST(PlkAction, OtherCodesAreNotImplemented) {
  oz::Controller vc(config_with({{1, 1000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  for (uint32_t code :
       {0u, 1u, 3u, 4u, 5u, 8u, 10u, 11u, 14u, 15u, 16u, 18u, 19u, 24u, 27u, 0xFFFFFFFFu}) {
    uint8_t buffer[40];
    // A known pattern in every byte makes a write at any position visible. The call with a null
    // buffer gets the same status, which shows that the code is judged before the buffer.
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(plAction(1, code, buffer, sizeof buffer), PLK_ERR_NOT_IMPLEMENTED) << code;
    EXPECT_EQ(plAction(1, code, nullptr, 0), PLK_ERR_NOT_IMPLEMENTED) << code;
    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0x5A) << code;
  }
}

TEST(PlkAction, WithheldCodesAnswerNotImplementedAsAnOlderStackWould) {
  oz::ControllerConfig config = config_with({{1, 1000}});
  // Needed for the last loop: without POWERLINK time the task class information would answer
  // NOT_IMPLEMENTED even when its code is offered.
  config.plk_time_available = true;
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  // One node with a single mapped object of 96 bits gives the PDO query something to find.
  c.nodes.push_back(node_config(1, 16, 16));
  c.nodes[0].pdo_mapping = {{0x2020, 1, 0, 96}};
  // Being part of the controller's configuration, the interface must still be there for the calls
  // after the power cycle.
  config.powerlink.push_back(c);
  oz::Controller vc(config);
  vc.boot();

  // The codes whose callers fall back on "not implemented".
  PlActionStationFlag flag{1, 0xEE};
  // Object 0x2020 and subindex 1 match the mapping above, so the request is valid whenever its
  // code is offered. The two 0xEE are markers for fields the call fills in.
  PlActionPdoInfo pdo{"IF3.ST1", 0x2020, 1, 0, 0xEE, 0xEE};
  PlActionValue prescale{0xEE};
  PlActionValue version{0xEE};
  PlActionTcInfo tc{};
  // The cases point at the records above instead of copying them. The same requests can thus be
  // sent again after the power cycle, and their results read from the named variables.
  struct Case {
    uint32_t code;
    void* record;
    uint32_t size;
  };
  const Case table[] = {
      {PL_ACTION_GET_STATIONFLAG, &flag, sizeof flag},
      {PL_ACTION_GET_PDO_INFO, &pdo, sizeof pdo},
      {PL_ACTION_GET_IF_MUXPRESCALE, &prescale, sizeof prescale},
      {PL_ACTION_GET_PROTOCOL_VERSION, &version, sizeof version},
      {PL_ACTION_GET_TC_INFO, &tc, sizeof tc},
  };
  for (const Case& t : table) {
    ASSERT_TRUE(oz::set_plk_action_offered(t.code, false)) << t.code;
    // A byte copy taken before the call lets one comparison cover records of different types.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(t.record),
                                      static_cast<uint8_t*>(t.record) + t.size);
    EXPECT_EQ(plAction(1, t.code, t.record, t.size), PLK_ERR_NOT_IMPLEMENTED) << t.code;
    EXPECT_EQ(plAction(1, t.code, nullptr, 0), PLK_ERR_NOT_IMPLEMENTED) << t.code;
    EXPECT_EQ(std::memcmp(before.data(), t.record, t.size), 0) << t.code;
  }
  PlActionIfParameters parameters{};
  EXPECT_EQ(plAction(1, PL_ACTION_GET_IF_PARAMETERS, &parameters, sizeof parameters),
            PLK_OK);  // not withheld
  ASSERT_TRUE(oz::set_plk_action_offered(PL_ACTION_GET_PDO_INFO, true));
  // The PDO query names its node in the record, so it succeeds with device 0. The bits change from
  // the marker to the mapped 96.
  EXPECT_EQ(plAction(0, PL_ACTION_GET_PDO_INFO, &pdo, sizeof pdo), PLK_OK);
  EXPECT_EQ(pdo.bits, 96u);
  EXPECT_FALSE(oz::set_plk_action_offered(3, false));  // the stand-in has no code 3

  vc.power_cycle();  // a new start offers every code again
  for (const Case& t : table) {
    EXPECT_EQ(plAction(1, t.code, t.record, t.size), PLK_OK) << t.code;
  }
  // Both values were 0xEE until now, so the calls after the power cycle wrote them. The interface
  // is not multiplexed, which gives flags 0, and the prescale of 1 is the default, as the test
  // sets none.
  EXPECT_EQ(flag.flags, 0u);
  EXPECT_EQ(prescale.value, 1u);
}

TEST(PlkAction, TaskClassInformationOnlyWithPowerlinkTime) {
  oz::ControllerConfig config = config_with({{1, 2000}, {2, 1000}});
  config.task_classes[1].tolerance_us = 300;
  config.task_classes[1].output_displacement_us = 150;
  // The counter wraps 4096 µs after the start. After the run of 5000 µs it stands at 904, so the
  // system time is compared beyond the wrap.
  config.usec_counter_start = 0xFFFFF000u;
  oz::Controller vc(config);
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  vc.boot();
  vc.run_for(5000);

  PlActionTcInfo info{};
  // The request is valid and refused only because POWERLINK time is off. The loop below sends it
  // again with the time switched on.
  ASSERT_EQ(plAction(0, PL_ACTION_GET_TC_INFO, &info, sizeof info), PLK_ERR_NOT_IMPLEMENTED);
  ASSERT_TRUE(oz::set_plk_time_available(true));

  struct Case {
    uint32_t asked;
    uint32_t task_class;
    uint32_t cycle_us;
    uint32_t tolerance_us;
    uint32_t output_time_us;
    uint32_t synchronous;
    uint32_t plk_cycle_us;
  };
  // A class counts as synchronous if its cycle is a whole multiple of the interface's: 2000 / 400
  // is 5, while 1000 / 400 is 2.5. A class that is not synchronous reports a POWERLINK cycle of 0.
  const Case table[] = {
      {0, 1, 2000, 300, 150, 1, 400},  // 0 asks for class 1
      {1, 1, 2000, 300, 150, 1, 400},
      {2, 2, 1000, 0, 0, 0, 0},  // 1000 µs is no multiple of the 400 µs cycle
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.asked);
    // The fill makes sure that fields expected to be 0 were written by the call. The class asked
    // for must be set afterwards, or the fill would overwrite it.
    std::memset(&info, 0xA5, sizeof info);
    info.task_class = c.asked;
    ASSERT_EQ(plAction(0, PL_ACTION_GET_TC_INFO, &info, sizeof info), PLK_OK);
    EXPECT_EQ(info.task_class, c.task_class);
    EXPECT_EQ(info.cycle_us, c.cycle_us);
    EXPECT_EQ(info.tolerance_us, c.tolerance_us);
    EXPECT_EQ(info.output_time_us, c.output_time_us);
    EXPECT_EQ(info.synchronous, c.synchronous);
    EXPECT_EQ(info.plk_cycle_us, c.plk_cycle_us);
    EXPECT_EQ(info.input_skew_us, 0);
    EXPECT_EQ(info.output_skew_us, 0);
    // No simulated time passes between the call and this read, so both must give the same count.
    EXPECT_EQ(info.system_time_us, RtkReadUsecCounter());
    EXPECT_EQ(info.reserved, 0u);
  }
  info = PlActionTcInfo{};
  EXPECT_EQ(plAction(1, PL_ACTION_GET_TC_INFO, &info, sizeof info), PLK_OK);  // the bus as device
  info.task_class = 3;                                                        // not configured
  EXPECT_EQ(plAction(0, PL_ACTION_GET_TC_INFO, &info, sizeof info), PLK_ERR_TASK_CLASS);
  // Back to a valid class, so that the next refusal is due to device 4, which has no interface.
  info.task_class = 0;
  EXPECT_EQ(plAction(4, PL_ACTION_GET_TC_INFO, &info, sizeof info), PLK_ERR_NOT_FOUND);
}

TEST(PlkAction, NullAndShortBuffersAreRefused) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(1, 16, 16));
  ASSERT_TRUE(oz::add_plk_interface(c));
  // Without POWERLINK time, the last code would answer NOT_IMPLEMENTED and never get to the buffer
  // check.
  ASSERT_TRUE(oz::set_plk_time_available(true));
  // Each code with the smallest record size it accepts, in bytes. A new code with a record belongs
  // in this list.
  const std::pair<uint32_t, uint32_t> codes[] = {
      {PL_ACTION_GET_IDENT, 8},          {PL_ACTION_GET_IF_VALUE, 4},
      {PL_ACTION_DEV_TO_BUS_NR, 8},      {PL_ACTION_GET_IF_PARAMETERS, 24},
      {PL_ACTION_GET_STATIONFLAG, 8},    {PL_ACTION_GET_NODE_VALUE, 8},
      {PL_ACTION_GET_IF_MUXPRESCALE, 4}, {PL_ACTION_GET_PROTOCOL_VERSION, 4},
      {PL_ACTION_GET_DATAPOINT, 36},     {PL_ACTION_GET_PDO_INFO, 16},
      {PL_ACTION_PNP_PLUGGED, 20},       {PL_ACTION_PREPARE_TREE_NODE, 8},
      {PL_ACTION_GET_TC_INFO, 40},
  };
  for (auto [code, size] : codes) {
    SCOPED_TRACE(code);
    // The size is right here, so the null pointer alone causes the refusal.
    EXPECT_EQ(plAction(1, code, nullptr, size), PLK_ERR_PARAM);
    // A buffer one byte short, holding a valid request: refused, untouched.
    std::vector<uint8_t> buffer(size - 1, 0);
    const char* name = code == PL_ACTION_GET_IDENT ? "PL1" : "IF3";
    // Requests by name start with a pointer to it. Records of 4 bytes leave a buffer of 3, too
    // small for a pointer, and are skipped.
    if (buffer.size() >= sizeof name) std::memcpy(buffer.data(), &name, sizeof name);
    if (code == PL_ACTION_GET_STATIONFLAG || code == PL_ACTION_GET_NODE_VALUE) buffer[0] = 1;
    const std::vector<uint8_t> before = buffer;
    EXPECT_EQ(plAction(1, code, buffer.data(), size - 1), PLK_ERR_PARAM);
    EXPECT_EQ(buffer, before);
  }
}

// ---- cyclic entries ----

TEST(PlkCyclic, SystemTimeIsWrittenAtEachCycleStartOfItsClass) {
  oz::ControllerConfig config = config_with({{1, 1000}, {3, 4000}});
  config.usec_counter_start = 0xFFFFF000u;  // the counter wraps after 4096 µs
  oz::Controller vc(config);
  uint32_t word = 0;
  uint32_t handle = 0;
  // No interface has been added: the system time entry needs only a controller and a configured
  // task class.
  ASSERT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_OK);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(word, 0u);  // written at cycle starts only

  // A program of class 1 sees the time of its own cycle start: the cycle
  // start refreshes the entry before the programs run, which begin one
  // quantum later.
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // program start, word
  vc.add_program(1, "reader", [&] { seen.emplace_back(RtkReadUsecCounter(), word); });
  vc.boot();
  vc.run_for(6000);
  // Six cycles of 1000 µs fit into the run. Asking for at least five leaves room at the edges and
  // still gets past the wrap at 4096 µs.
  ASSERT_GE(seen.size(), 5u);
  // One quantum is 1 µs, hence the difference of 1. Unsigned subtraction keeps this right across
  // the wrap.
  for (auto [start, value] : seen) EXPECT_EQ(value, start - 1);
  // Values before the wrap are 0xFFFFF000 or more, so a small one proves that the counter has
  // started again from 0.
  EXPECT_LT(seen.back().second, 0x1000u);  // wrapped

  // Another class's cycle starts and cycle ends leave it alone.
  const uint32_t kept = word;
  oz::plk_task_class_cycle_start(3);
  oz::plk_task_class_cycle_end(1);
  EXPECT_EQ(word, kept);
  // Deleted, it is not written any more, and the name is free again.
  ASSERT_EQ(plCEDelete(handle), PLK_OK);
  // Long enough for further cycle starts of class 1, which would have changed the word if the
  // entry were still active.
  vc.run_for(2000);
  EXPECT_EQ(word, kept);
  uint32_t again = 0;
  EXPECT_EQ(plCECreate("%ID.SYSTIME", &word, 3, &again), PLK_OK);
  // The name can be used again but the handle is not, so an old handle cannot reach the new entry.
  EXPECT_NE(again, handle);
  oz::plk_task_class_cycle_start(3);
  EXPECT_EQ(word, RtkReadUsecCounter());
}

TEST(PlkCyclic, RefusedNamesAndClasses) {
  oz::Controller vc(config_with({{1, 1000}, {2, 2000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  uint8_t buffer[64] = {};
  uint32_t first = 0;
  // This entry stays open through the whole table, because the first row relies on the name being
  // taken.
  ASSERT_EQ(plCECreate("%ID.SYSTIME", buffer, 1, &first), PLK_OK);

  struct Case {
    const char* name;
    uint32_t task_class;
    uint16_t status;
  };
  // The rows also fix the order of the checks. An unconfigured class is reported before a taken
  // name or a missing node. An entry must end within 1490 bytes: offset 1486 with length 4 just
  // fits, 1487 with 4 does not.
  const Case table[] = {
      {"%ID.SYSTIME", 2, PLK_ERR_EXISTS},  // one entry per name
      {"%ID.SYSTIME", 3, PLK_ERR_TASK_CLASS},
      {"%ID.SYSTIME", 0, PLK_ERR_TASK_CLASS},
      {"%ID.SYSTIME", 9, PLK_ERR_TASK_CLASS},
      // Well-formed node entries: no node is configured yet.
      {"%QBPL1.3.0:SINT[12]", 1, PLK_ERR_NO_NODE},
      {"%IBPL1.3.12:SINT[4]", 1, PLK_ERR_NO_NODE},
      {"%RBPL1.3.0:SINT[4]", 1, PLK_ERR_NO_NODE},
      {"%IDPL1.3.NETTIME", 2, PLK_ERR_NO_NODE},
      {"%QBPL1.253.1486:SINT[4]", 1, PLK_ERR_NO_NODE},
      {"%IBPL1.1.0:SINT[1490]", 1, PLK_ERR_NO_NODE},
      {"%QBPL2.3.0:SINT[12]", 1, PLK_ERR_NOT_FOUND},  // no interface on bus 2
      {"%IDPL2.3.NETTIME", 1, PLK_ERR_NOT_FOUND},
      {"%QBPL1.3.0:SINT[12]", 3, PLK_ERR_TASK_CLASS},
      // Malformed names.
      {"%QBPL1.3.1487:SINT[4]", 1, PLK_ERR_PARAM},  // beyond the image
      {"%IBPL1.1.0:SINT[1491]", 1, PLK_ERR_PARAM},
      {"%QBPL1.3.0:SINT[0]", 1, PLK_ERR_PARAM},
      {"%QBPL1.0.0:SINT[4]", 1, PLK_ERR_PARAM},
      {"%QBPL1.254.0:SINT[4]", 1, PLK_ERR_PARAM},
      {"%QBPL01.3.0:SINT[12]", 1, PLK_ERR_PARAM},
      {"%QBPL1.3.0:SINT[12", 1, PLK_ERR_PARAM},
      {"%QBPL1.3.0:SINT[12]x", 1, PLK_ERR_PARAM},
      {"%QBPL1.3:SINT[12]", 1, PLK_ERR_PARAM},
      {"%XBPL1.3.0:SINT[12]", 1, PLK_ERR_PARAM},
      {"%QDPL1.3.0:SINT[12]", 1, PLK_ERR_PARAM},
      {"%IDPL1.3.NETTIMe", 1, PLK_ERR_PARAM},
      {"%IDPL1.0.NETTIME", 1, PLK_ERR_PARAM},
      {"%ID.SYSTIMEX", 1, PLK_ERR_PARAM},
      {"%id.systime", 1, PLK_ERR_PARAM},
      {"", 1, PLK_ERR_PARAM},
  };
  for (const Case& c : table) {
    uint32_t handle = 0xCAFE;
    EXPECT_EQ(plCECreate(c.name, buffer, c.task_class, &handle), c.status)
        << c.name << " in " << c.task_class;
    EXPECT_EQ(handle, 0xCAFEu);
  }
  // The front part is a well-formed name that gives NO_NODE in the table. With the 60 blanks it
  // has 79 characters and is refused as malformed.
  const std::string long_name = "%QBPL1.3.0:SINT[12]" + std::string(60, ' ');
  uint32_t handle = 0;
  EXPECT_EQ(plCECreate(long_name.c_str(), buffer, 1, &handle), PLK_ERR_PARAM);
  EXPECT_EQ(plCECreate(nullptr, buffer, 1, &handle), PLK_ERR_PARAM);
  // The name is already taken, yet the answer is PARAM and not EXISTS, so null pointers are
  // checked first.
  EXPECT_EQ(plCECreate("%ID.SYSTIME", nullptr, 1, &handle), PLK_ERR_PARAM);
  EXPECT_EQ(plCECreate("%ID.SYSTIME", buffer, 1, nullptr), PLK_ERR_PARAM);
  // Zero is never handed out, and first + 1 was not issued either, since every create after the
  // first has been refused.
  for (uint32_t unknown : {0u, first + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(plCEDelete(unknown), PLK_ERR_HANDLE) << unknown;
  }
  EXPECT_EQ(plCEDelete(first), PLK_OK);
  EXPECT_EQ(plCEDelete(first), PLK_ERR_HANDLE);
}

// ---- acyclic channels ----

TEST(PlkAcyclic, ChannelsOfAnInterface) {
  oz::Controller vc(config_with({{1, 1000}, {2, 1000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  oz::PlkInterfaceConfig without_broadcast = interface("IF1", 2, 400);
  without_broadcast.broadcast = false;
  ASSERT_TRUE(oz::add_plk_interface(without_broadcast));

  struct Case {
    const char* name;
    uint32_t mode;
    uint16_t status;
  };
  // The rows depend on their order, because opened channels stay open. The second row fails on the
  // name alone, although its mode differs from the first. A mode that does not suit the channel
  // gives PARAM even before a missing node or missing broadcast is reported.
  const Case table[] = {
      {"PL1/255/253", 1, PLK_OK},
      {"PL1/255/253", 17, PLK_ERR_EXISTS},
      {"PL1/255/252", 1, PLK_OK},
      {"PL1/252/252", 1, PLK_OK},
      {"PL2/255/253", 17, PLK_ERR_NOT_IMPLEMENTED},  // the bus has no broadcast
      {"PL2/252/252", 1, PLK_OK},
      {"PL3/255/253", 1, PLK_ERR_NOT_FOUND},
      {"PL1/3/253", 2, PLK_ERR_NO_NODE},
      {"PL1/3/253", 66, PLK_ERR_NO_NODE},
      {"PL1/3/253", 1, PLK_ERR_PARAM},
      {"PL2/255/253", 2, PLK_ERR_PARAM},
      {"PL1/252/252", 17, PLK_ERR_PARAM},
      {"PL1/255/251", 1, PLK_ERR_PARAM},
      {"PL1/254/253", 1, PLK_ERR_PARAM},
      {"PL1/0/253", 2, PLK_ERR_PARAM},
      {"PL1/3/252", 1, PLK_ERR_PARAM},
      {"PL1/255", 1, PLK_ERR_PARAM},
      {"PL1/255/253/", 1, PLK_ERR_PARAM},
      {"IF3/255/253", 1, PLK_ERR_PARAM},
      {"", 1, PLK_ERR_PARAM},
      {nullptr, 1, PLK_ERR_PARAM},
  };
  std::vector<uint32_t> open;
  for (const Case& c : table) {
    uint32_t handle = 0xCAFE;
    EXPECT_EQ(plAcycOpen(c.name, c.mode, &handle), c.status)
        << (c.name ? c.name : "(null)") << " mode " << c.mode;
    if (c.status == PLK_OK) {
      EXPECT_NE(handle, 0u);
      open.push_back(handle);
    } else {
      EXPECT_EQ(handle, 0xCAFEu);
    }
  }
  EXPECT_EQ(plAcycOpen("PL1/255/253", 1, nullptr), PLK_ERR_PARAM);
  // An ASSERT, because the next step indexes into the list. The four handles belong to the rows
  // with status OK, in table order.
  ASSERT_EQ(open.size(), 4u);

  const uint32_t h = open[1];  // the error-report channel of bus 1
  // One byte larger than the longest frame, so the oversized write below still refers to memory
  // that exists.
  uint8_t frame[PLK_ACYC_FRAME_MAX + 1] = {0xFF, 0xFF, 1, 2};
  uint32_t written = 0;
  EXPECT_EQ(plAcycWrite(h, frame, 12, &written), PLK_OK);
  EXPECT_EQ(written, 12u);
  EXPECT_EQ(plAcycWrite(h, frame, PLK_ACYC_FRAME_MAX, &written), PLK_OK);
  EXPECT_EQ(written, PLK_ACYC_FRAME_MAX);
  // Cleared once here and checked after the four refused writes, so none of them may report a
  // length.
  written = 0;
  EXPECT_EQ(plAcycWrite(h, frame, 0, &written), PLK_ERR_PARAM);
  EXPECT_EQ(plAcycWrite(h, frame, PLK_ACYC_FRAME_MAX + 1, &written), PLK_ERR_PARAM);
  EXPECT_EQ(plAcycWrite(h, nullptr, 12, &written), PLK_ERR_PARAM);
  EXPECT_EQ(plAcycWrite(h, frame, 12, nullptr), PLK_ERR_PARAM);
  EXPECT_EQ(written, 0u);

  uint8_t answer[PLK_ACYC_FRAME_MAX];
  // Nothing has answered on this channel, so the read finds no data and must leave the length
  // alone.
  uint32_t read = 0xCAFE;
  EXPECT_EQ(plAcycRead(h, answer, sizeof answer, &read), PLK_ERR_NO_DATA);
  EXPECT_EQ(read, 0xCAFEu);
  EXPECT_EQ(plAcycRead(h, nullptr, sizeof answer, &read), PLK_ERR_PARAM);
  EXPECT_EQ(plAcycRead(h, answer, sizeof answer, nullptr), PLK_ERR_PARAM);
  EXPECT_EQ(plAcycInvite(h), PLK_OK);

  // Closed, the handle is unknown to every call; the name can be opened again.
  EXPECT_EQ(plAcycClose(h), PLK_OK);
  EXPECT_EQ(plAcycClose(h), PLK_ERR_HANDLE);
  EXPECT_EQ(plAcycWrite(h, frame, 12, &written), PLK_ERR_HANDLE);
  EXPECT_EQ(plAcycRead(h, answer, sizeof answer, &read), PLK_ERR_HANDLE);
  EXPECT_EQ(plAcycInvite(h), PLK_ERR_HANDLE);
  uint32_t reopened = 0;
  EXPECT_EQ(plAcycOpen("PL1/255/252", 1, &reopened), PLK_OK);
  // The list still contains the closed handle, so this also shows that reopening a name does not
  // bring its old handle back.
  for (uint32_t other : open) EXPECT_NE(reopened, other);
  EXPECT_EQ(plAcycInvite(0), PLK_ERR_HANDLE);
}

// ---- faults on purpose ----

TEST(PlkFaults, CreateAndOpenFailWhenAsked) {
  oz::Controller vc(config_with({{1, 1000}}));
  ASSERT_TRUE(oz::add_plk_interface(interface("IF3", 1, 400)));
  uint32_t word = 0;
  uint32_t handle = 0xCAFE;
  // Without further arguments the fault strikes once: the first create fails and leaves the handle
  // alone, and the same call then succeeds.
  vc.inject_fault("plk-cecreate");
  EXPECT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_ERR_NO_MEMORY);
  EXPECT_EQ(handle, 0xCAFEu);
  EXPECT_EQ(plCECreate("%ID.SYSTIME", &word, 1, &handle), PLK_OK);

  // A named point fails only that channel.
  vc.inject_fault("plk-acyc-open:PL1/255/253");
  EXPECT_EQ(plAcycOpen("PL1/255/253", 1, &handle), PLK_ERR_NO_MEMORY);
  EXPECT_EQ(plAcycOpen("PL1/255/252", 1, &handle), PLK_OK);
  EXPECT_EQ(plAcycOpen("PL1/255/253", 1, &handle), PLK_OK);
  vc.inject_fault("plk-acyc-open", 1, 1);  // the second open fails
  EXPECT_EQ(plAcycOpen("PL1/252/252", 1, &handle), PLK_OK);
  // The channel has to be closed before the second open, which would otherwise fail with EXISTS
  // instead of the injected error.
  EXPECT_EQ(plAcycClose(handle), PLK_OK);
  EXPECT_EQ(plAcycOpen("PL1/252/252", 1, &handle), PLK_ERR_NO_MEMORY);
}

}  // namespace
