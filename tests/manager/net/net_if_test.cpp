// The POWERLINK network interfaces and their channels on the stack
// stand-in: the start of an interface with its failures and waits, the
// module timing, identities and acyclic channels, the PDO mapping and the
// cyclic channels that carry each frame part.
#include "net_if.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "net_pdo.h"
#include "net_phase.h"
#include "nw_coupling_if.h"
#include "oz/plk.h"
#include "oz/vc.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint32_t kBus = 1;  // also the task class of the interface's cyclic data
// The manager is slower than class 1, and its 1000 µs are no multiple of the interface's 400 µs
// (ratio 2.5). The tests of the integral ratio and of the class limits build on both facts.
constexpr uint8_t kManClass = 3;
constexpr uint32_t kManCycle = 1000;

// Class 2 gets no cycle time; the output class test expects error 32506 for it.
oz::ControllerConfig controller_config() {
  oz::ControllerConfig c;
  c.task_classes[kBus].cycle_us = 400;  // class 1
  c.task_classes[kManClass].cycle_us = kManCycle;
  return c;
}

oz::PlkNodeConfig node(uint32_t number) {
  oz::PlkNodeConfig n;
  n.node = number;
  n.state_script = {PLK_STATE_OPERATIONAL};
  // Room for three channels of the basic layout, each with 76 bytes from the drive and 32 bytes to
  // it. The third channel then starts at 152 and 64.
  n.input_size = 3 * 76;
  n.output_size = 3 * 32;
  return n;
}

// Interface "IF0" of the fixture with nodes 2 and 3 on the stand-in.
oz::PlkInterfaceConfig interface() {
  // Returned by value, so a test can change its own copy, but it has to do so before the copy is
  // added to the stack.
  oz::PlkInterfaceConfig c;
  c.name = "IF0";
  c.bus = kBus;
  c.cycle_us = 400;
  c.state_script = {PLK_STATE_OPERATIONAL};
  c.nodes = {node(2), node(3)};
  return c;
}

// A data point of a node (of its module `module`) or of the interface.
oz::PlkDataPointConfig data_point(const std::string& module, const std::string& name,
                                 uint32_t direction, uint32_t offset, uint32_t length) {
  // The station is not set here; the tests that look at the node number set it on the returned
  // entry.
  oz::PlkDataPointConfig d;
  d.module = module;
  d.name = name;
  d.direction = direction;
  d.offset = offset;
  d.length = length;
  return d;
}

// Adds the interface to the stack, binds the stack and starts the interface
// of the fixture's configuration with index `if_index`.
uint16_t start_interface(NcList* list, const oz::PlkInterfaceConfig& c, NcErrRecord* e,
                         uint16_t if_index = 0) {
  // The order matters: the interface must be known to the stack and the library functions bound
  // into the list before the start, which reaches the stack through them. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(oz::add_plk_interface(c));
  EXPECT_EQ(man::nc_net_read_plk_fkt(list), 0);
  *e = NcErrRecord{};
  return man::nc_net_if_init(list, if_index, e);
}

// Compares the whole text of a log line, not a part of it, so an expected line has to be given in
// full.
bool contains(const std::vector<fixtures::LogLine>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const fixtures::LogLine& l) { return l.text == text; });
}

class NetIf : public ::testing::Test {
 protected:
  // Both modules run at the manager's cycle with only their first channel mapped. Tests that need
  // the second or third channel set its mapped flag before they call the PDO mapping.
  NetIf() {
    list()->man_class = kManClass;
    for (size_t i = 0; i < 2; ++i) {
      fx_.module(i)->cycle_time_us = kManCycle;
      fx_.module(i)->channels[0].mapped = 1;
    }
  }
  NcList* list() { return fx_.list(); }
  NcModRecord* module(size_t i = 0) { return fx_.module(i); }
  // Adds the interface, binds the stack and starts the interface.
  uint16_t start(const oz::PlkInterfaceConfig& c) { return start_interface(list(), c, &error_); }
  // Maps and creates the channels of every module: the first failure.
  NcErrRecord channels() {
    // The mapping comes first for every module, because the cyclic channels are created from the
    // offsets and lengths it leaves in the channel images. The first failure ends the loop, so
    // later modules stay untouched.
    for (size_t i = 0; i < 2; ++i) {
      NcErrRecord e{};
      if (man::nc_net_Init_PDO_Mapping(module(i), &e) != 0) return e;
      if (man::nc_net_CECreate_NcMod(module(i), &e) != 0) return e;
    }
    return NcErrRecord{};
  }
  // The list holds the interface records as untyped storage; the cast yields the record of the
  // interface with index 0, the one start() uses.
  const man::NcPlkIfElement& element() {
    return *reinterpret_cast<const man::NcPlkIfElement*>(list()->plk_if_records);
  }

  // The controller has to be declared before the list fixture, so that it is built first and
  // destroyed last.
  oz::Controller vc_{controller_config()};
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0}}};
  NcErrRecord error_{};
};

// ---- interface start ----

TEST_F(NetIf, StartsTheInterfaceAndGivesItsModulesBusAndTimeOuts) {
  oz::PlkInterfaceConfig c = interface();
  c.mux_prescale = 4;
  c.protocol_version = 2;
  ASSERT_EQ(start(c), 0) << error_;
  const man::NcPlkIfElement& e = element();
  EXPECT_EQ(e.valid, 1);
  EXPECT_EQ(e.bus, kBus);
  EXPECT_EQ(e.cycle_us, 400u);
  EXPECT_EQ(e.mux_prescale, 4u);
  EXPECT_EQ(e.protocol_version, 2u);
  // The expected acyclic time-out in integers: 400 / 20 = 20, 2 * 400 * 20 = 16000, divided by
  // 10000 gives 1 with the remainder dropped, plus 20 makes 21.
  for (size_t i = 0; i < 2; ++i) {
    const man::NcModNetIf& n = man::net_if(module(i));
    EXPECT_EQ(n.bus, kBus);
    EXPECT_EQ(n.if_element, &e);
    // (2 * 400 * min(400 / 20, 256)) / 10000 + 20
    EXPECT_EQ(module(i)->acyc.timeout, 21u);
    EXPECT_EQ(module(i)->startup.mux_prescale, 4u);
    EXPECT_EQ(module(i)->startup.plk_protocol, 2);
  }
}

TEST_F(NetIf, AMultiplexedStationCountsTheMultipliedCycle) {
  oz::PlkInterfaceConfig c = interface();
  c.mux_prescale = 4;
  // The prescale belongs to the interface, but only a station with this flag counts the multiplied
  // cycle. Node 3 lacks the flag and shows the plain values under the same prescale.
  c.nodes[0].station_flags = PLK_STATIONFLAG_MULTIPLEXED;
  ASSERT_EQ(start(c), 0) << error_;
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_properties_NcMod(module(0), &e), 0);
  ASSERT_EQ(man::nc_net_properties_NcMod(module(1), &e), 0);
  // c = 4 * 400 µs: answer 2c / 1000 + 1, time-out 5c / 1000 + 6.
  EXPECT_EQ(man::net_if(module(0)).multiplexed, 1);
  // With c = 1600 the integer divisions give 3200 / 1000 = 3, plus 1 is 4, and 8000 / 1000 = 8,
  // plus 6 is 14.
  EXPECT_EQ(module(0)->acyc.answer_delay, 4);
  EXPECT_EQ(module(0)->acyc.cyc_timeout, 14);
  // c = 400 µs: 10c / 1000 + 6.
  EXPECT_EQ(man::net_if(module(1)).multiplexed, 0);
  // With c = 400 the answer delay is 800 / 1000 = 0, plus 1, and the time-out 4000 / 1000 = 4,
  // plus 6. The factor of the time-out is 10 here instead of the 5 of a multiplexed station.
  EXPECT_EQ(module(1)->acyc.answer_delay, 1);
  EXPECT_EQ(module(1)->acyc.cyc_timeout, 10);
}

TEST_F(NetIf, EachFailingInterfaceRequestHasItsError) {
  struct Case {
    uint32_t withheld;
    uint16_t error;
    const char* line;
  };
  const Case cases[] = {
      {PL_ACTION_DEV_TO_BUS_NR, 32208, "plAction(DEV_TO_BUS_NR) (see info)"},
      {PL_ACTION_GET_IDENT, 32209, "plAction(GET_IDENT) (see info)"},
      {PL_ACTION_GET_IF_PARAMETERS, 32216, "plAction(GET_IF_PARAMETERS) (see info)"},
  };
  // The interface is added and bound once for all rows, while the start is repeated on the same
  // list and must fail anew each time.
  bool added = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    if (!added) {
      ASSERT_TRUE(oz::add_plk_interface(interface()));
      ASSERT_EQ(man::nc_net_read_plk_fkt(list()), 0);
      added = true;
    }
    // A withheld action is answered with "not implemented", and that status has to arrive in the
    // info of the error.
    ASSERT_TRUE(oz::set_plk_action_offered(k.withheld, false));
    NcErrRecord e{};
    EXPECT_EQ(man::nc_net_if_init(list(), 0, &e), 1);
    EXPECT_EQ(e.error, k.error);
    EXPECT_EQ(e.info, uint32_t{PLK_ERR_NOT_IMPLEMENTED});
    EXPECT_TRUE(contains(fixtures::log_lines(vc_), k.line));
    EXPECT_EQ(element().valid, 0);
    // Offered again, so that the next row meets only the failure of its own request.
    ASSERT_TRUE(oz::set_plk_action_offered(k.withheld, true));
  }
}

TEST_F(NetIf, AStackWithoutPrescaleOrProtocolTakesOne) {
  oz::PlkInterfaceConfig c = interface();
  c.mux_prescale = 0;      // plAction 17 answers "not implemented"
  c.protocol_version = 0;  // plAction 20 the same
  // Neither missing answer is an error: the start succeeds, both values fall back to 1, and the
  // log tells the user about it.
  ASSERT_EQ(start(c), 0) << error_;
  EXPECT_EQ(element().mux_prescale, 1u);
  EXPECT_EQ(element().protocol_version, 1u);
  const auto lines = fixtures::log_lines(vc_);
  EXPECT_TRUE(contains(lines, "Upgrade library if required"));
  EXPECT_TRUE(contains(lines, "'Multiplexed' not implemented"));
  EXPECT_TRUE(contains(lines, "Powerlink Library Info:"));
}

// ---- network cycle ----

// The network cycle wanted by the scheduler mode, the I/O scheduler at
// `tick` µs and the manager at 1000 µs in class 3.
// The last error entered into an object (none: an empty record).
NcErrRecord last_error(const NcObjRecord* object) {
  // An object without errors gives an empty record, so a comparison with an expected error fails
  // cleanly instead of calling back() on an empty vector.
  const std::vector<NcErrRecord> errors = fixtures::error_list(object);
  return errors.empty() ? NcErrRecord{} : errors.back();
}

// Has to be called before the interface start, which takes its decision about the network cycle
// from these values.
void want_netcyc(NcList* list, uint32_t tick) {
  list->sios_mode[0] = man::ncSIOS_MODE_NETCYC;
  list->sios_tick = tick;
  list->tc_times[0].cycle_time_us = kManCycle;
}

TEST(NetIfNetCyc, TheDecisionPicksItsTaskAndCycle) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t plk_cycle;
    uint8_t on;
    uint8_t task_class;  // NetCyc class and, when not the manager's, the output task
    uint32_t cycle;
    const char* line;
  };
  // The scheduler tick is 400 µs in all three rows; only the mode and the POWERLINK cycle change.
  // A 400 µs cycle is shorter than the manager's and goes to the scheduler's task, whereas one of
  // 1000 µs equals the manager's and stays in its cyclic task.
  const Case cases[] = {
      {"not wanted", 0, 400, 0, 0, 0, nullptr},
      {"faster than the manager", 1, 400, 1, 0, 400, "IF0: NetCyc handled by 'MoviqNetCycSIOS'"},
      {"at the manager's cycle", 1, 1000, 1, kManClass, 1000,
       "IF0: NetCyc handled by 'MoviqCyclicTC3'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    oz::Controller vc{controller_config()};
    NcListFixture fx{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0}}};
    NcList* list = fx.list();
    list->man_class = kManClass;
    want_netcyc(list, 400);
    // Replaces the mode that want_netcyc has just set, so the first row differs from the second in
    // the mode alone.
    list->sios_mode[0] = k.mode;
    oz::PlkInterfaceConfig c = interface();
    c.cycle_us = k.plk_cycle;
    NcErrRecord e{};
    ASSERT_EQ(start_interface(list, c, &e), 0) << e;
    const auto* el = reinterpret_cast<const man::NcPlkIfElement*>(list->plk_if_records);
    EXPECT_EQ(el->netcyc_cycle_us, k.cycle);
    for (size_t i = 0; i < 2; ++i) {
      const NcModRecord* m = fx.module(i);
      EXPECT_EQ(man::net_if(m).netcyc_on, k.on);
      EXPECT_EQ(man::net_if(m).netcyc_class, k.task_class);
      // A module has an output task of its own only if the network cycle is on and not run by the
      // manager. In the second row that holds with class 0, so own_output_class is what tells
      // class 0 as the output task from no such task at all.
      const uint8_t own = k.on != 0 && k.task_class != kManClass ? 1 : 0;
      EXPECT_EQ(m->own_output_class, own);
      EXPECT_EQ(m->output_class, own != 0 ? k.task_class : 0);
    }
    if (k.line != nullptr) {
      EXPECT_TRUE(contains(fixtures::log_lines(vc), k.line));
    }
  }
}

TEST_F(NetIf, ANetworkCycleOfNoIntegralRatioLeavesTheInterfaceWithout) {
  want_netcyc(list(), 1000);  // against a 400 µs POWERLINK cycle
  for (size_t i = 0; i < 2; ++i) fx_.object(i, ncAXIS, 0)->mapped = 1;
  // The missing ratio, 1000 / 400 = 2.5, does not fail the start. It switches the network cycle
  // off for both modules and enters an error into each axis, with the wanted cycle as its info.
  ASSERT_EQ(start(interface()), 0) << error_;
  EXPECT_EQ(element().netcyc_cycle_us, 0u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(man::net_if(module(i)).netcyc_on, 0);
    EXPECT_EQ(module(i)->own_output_class, 0);
    EXPECT_EQ(last_error(fx_.object(i, ncAXIS, 0)), (NcErrRecord{0, 64014, 1000}));
    // Informative: the module goes on starting.
    EXPECT_EQ(module(i)->startup.init_err_rec.error, 0);
  }
  const auto lines = fixtures::log_lines(vc_);
  EXPECT_TRUE(contains(lines, "IF0: No integral ratio between PlkCycle=400 and NetCycCycle=1000"));
  EXPECT_TRUE(contains(lines, "IF0: NetCyc is disabled for this network interface"));
}

TEST_F(NetIf, AGivenOutputCycleClassMustBeReadableAndNotAboveTheManagers) {
  struct Case {
    uint8_t output_class;
    uint16_t result;
    uint16_t error;
    const char* line;
  };
  const Case cases[] = {
      {kBus, 0, 0, "IF0: NetCyc handled by 'MoviqMcCycTC1' (output cycle task class: 'Cyclic #1')"},
      {kManClass + 1, 1, 32253,
       "IF0: Output cycle task class (Cyclic #4) > NC manager task class (Cyclic #3)"},
      {2, 1, 32506, nullptr},  // class 2 has no cycle time
  };
  want_netcyc(list(), 400);
  // Started once without an output class. The rows then put their class into the element and
  // repeat the decision alone, so each one runs on the state left by the row before.
  ASSERT_EQ(start(interface()), 0) << error_;
  auto* el = reinterpret_cast<man::NcPlkIfElement*>(list()->plk_if_records);
  for (const Case& k : cases) {
    SCOPED_TRACE(int{k.output_class});
    el->output_class = k.output_class;
    NcErrRecord e{};
    EXPECT_EQ(man::nc_net_if_init_nc_net_cyc(list(), el, "IF0", &e), k.result);
    EXPECT_EQ(e.error, k.error);
    // A refused class also has to switch the network cycle off again: the first row leaves it on,
    // and the second must bring it back to 0.
    EXPECT_EQ(man::net_if(module(0)).netcyc_on, k.result == 0 ? 1 : 0);
    if (k.line != nullptr) {
      EXPECT_TRUE(contains(fixtures::log_lines(vc_), k.line));
    }
  }
  // Class 1 above: its 400 µs cycle, its MC task runs the output.
  el->output_class = kBus;
  // The last row was refused, so the decision runs once more with class 1 before its cycle and its
  // output task are looked at.
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_if_init_nc_net_cyc(list(), el, "IF0", &e), 0);
  EXPECT_EQ(el->netcyc_cycle_us, 400u);
  EXPECT_EQ(module(1)->own_output_class, 1);
  EXPECT_EQ(module(1)->output_class, kBus);
}

TEST(NetIfNetCyc, TheModuleTimingGivesItsTimeOutAndSpacing) {
  struct Case {
    const char* name;
    uint32_t prescale;
    uint32_t tick;      // the network cycle
    uint8_t on;
    uint16_t timeout;   // network cycles
    uint16_t spacing;
  };
  // First row: 10 manager cycles of 1000 µs are 10000 µs, divided by 400 gives 25 network cycles.
  // Second row: 14000 / 400 = 35, and a multiplexed cycle of 1600 µs lets a request go out every
  // 1600 / 400 = 4 network cycles. Third row: 1200 / 800 = 1.5 has no integral ratio.
  const Case cases[] = {
      // c = 400: cyclic time-out 10 manager cycles = 25 network cycles.
      {"plain station", 1, 400, 1, 25, 1},
      // c = 1600: time-out 14 manager cycles; one request per multiplexed cycle.
      {"multiplexed by 4", 4, 400, 1, 35, 4},
      // c = 1200 against 800: no integral ratio.
      {"multiplexed by 3 against 800", 3, 800, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    oz::Controller vc{controller_config()};
    NcListFixture fx{{FixtureModule{0x8001, 2, 0}}};
    NcList* list = fx.list();
    list->man_class = kManClass;
    NcModRecord* m = fx.module(0);
    m->cycle_time_us = kManCycle;
    m->channels[0].mapped = 1;
    fx.object(0, ncAXIS, 0)->mapped = 1;
    want_netcyc(list, k.tick);
    oz::PlkInterfaceConfig c = interface();
    c.mux_prescale = k.prescale;
    c.nodes = {node(2)};
    // The prescale alone changes nothing for a station; the flag makes it multiplexed.
    if (k.prescale > 1) c.nodes[0].station_flags = PLK_STATIONFLAG_MULTIPLEXED;
    NcErrRecord e{};
    ASSERT_EQ(start_interface(list, c, &e), 0) << e;
    ASSERT_EQ(man::nc_net_Init_PDO_Mapping(m, &e), 0) << e;
    // Still on in all rows, also in the third, because the interface compares its plain 400 µs
    // cycle with the 800 µs. The multiplexed cycle of the station comes in with
    // nc_net_properties_NcMod, which then switches this one module off.
    ASSERT_EQ(man::net_if(m).netcyc_on, 1);
    ASSERT_EQ(man::nc_net_properties_NcMod(m, &e), 0) << e;
    const man::NcModNetIf& n = man::net_if(m);
    EXPECT_EQ(n.netcyc_on, k.on);
    EXPECT_EQ(m->netcyc[0].enabled, k.on);
    EXPECT_EQ(m->netcyc[1].enabled, 0);  // not mapped
    EXPECT_EQ(m->own_output_class, k.on);
    if (k.on != 0) {
      EXPECT_EQ(n.netcyc_timeout, k.timeout);
      EXPECT_EQ(n.netcyc_spacing, k.spacing);
    } else {
      // The info is the network cycle that was wanted, 800 µs, not the multiplexed cycle of the
      // station.
      EXPECT_EQ(last_error(fx.object(0, ncAXIS, 0)), (NcErrRecord{0, 64015, 800}));
      const auto lines = fixtures::log_lines(vc);
      EXPECT_TRUE(contains(
          lines, "IF0.ST2: No integral ratio between PlkMuxCycle=1200 (400*3) and NetCycCycle=800"));
      EXPECT_TRUE(contains(lines, "IF0.ST2: NetCyc is disabled for this module"));
    }
  }
}

TEST(NetIfState, DecidesTheWait) {
  struct Case {
    std::vector<uint16_t> script;
    uint32_t step_us;
    uint16_t error;  // 0: operational in the end
  };
  const Case cases[] = {
      // Starting for 30 s: no time-out, as long as it keeps reporting 2.
      {{2, 2, 2, 5}, 10000000, 0},
      {{3}, 100000, 32213},
      {{PLK_STATE_FATAL}, 100000, 32212},
      {{PLK_STATE_WRONG_IDENT}, 100000, 32210},
      {{PLK_STATE_NOT_EXISTING}, 100000, 32211},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    oz::Controller vc(controller_config());
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    oz::PlkInterfaceConfig c = interface();
    c.state_script = k.script;
    c.script_step_us = k.step_us;
    // Ticks are 10 ms: the 30 s of the first row are at least 3000 ticks, and the time-out of the
    // second row comes after more than 1000 ticks, that is 10 s.
    const uint32_t before = man::nc_ticks_now();
    NcErrRecord e{};
    EXPECT_EQ(start_interface(fx.list(), c, &e), k.error != 0 ? 1 : 0);
    EXPECT_EQ(e.error, k.error);
    if (k.error == 32213) {
      EXPECT_GT(man::nc_ticks_since(before), 1000u);
    }
    if (k.error == 0) {
      EXPECT_GE(man::nc_ticks_since(before), 3000u);
    }
  }
}

TEST(NetIfNoNodes, AnInterfaceWithoutDriveIsReported) {
  oz::Controller vc(controller_config());
  // The module of IF1 is moved to IF0: IF1 stays configured without a node.
  NcListFixture fx({FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 1}});
  fx.module(1)->if_index = 0;
  oz::PlkInterfaceConfig c = interface();
  c.name = "IF1";
  NcErrRecord e{};
  // The last argument picks the second configured interface, which the stack knows as "IF1" but
  // which has lost its only module to IF0.
  EXPECT_EQ(start_interface(fx.list(), c, &e, 1), 1);
  EXPECT_EQ(e, (NcErrRecord{0, 64009, 1}));
  EXPECT_TRUE(contains(fixtures::log_lines(vc), "No drive node defined"));
}

// ---- broadcast element ----

TEST(NetIfBroadcast, TheBroadcastDataPointGivesTheElementItsBufferAndRecords) {
  struct Case {
    const char* what;
    bool point;
    uint32_t direction;
    uint32_t if_cycle_us;  // class 1 runs at 400 µs
    const char* fault;
    uint16_t error;
  };
  // Class 1 runs at 400 µs and must be a multiple of the interface cycle: 400 / 200 = 2 is
  // accepted, 400 / 300 is not and gives 32285.
  const Case cases[] = {
      {"plain records", true, PLK_DIRECTION_OUTPUT, 400, "", 0},
      {"a cycle that divides the class's", true, PLK_DIRECTION_OUTPUT, 200, "", 0},
      {"no data point", false, PLK_DIRECTION_OUTPUT, 400, "", 32274},
      {"an input", true, PLK_DIRECTION_INPUT, 400, "", 32246},
      {"no memory", true, PLK_DIRECTION_OUTPUT, 400, "memory", 32245},
      {"cycles without integral ratio", true, PLK_DIRECTION_OUTPUT, 300, "", 32285},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    oz::Controller vc(controller_config());
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    oz::PlkInterfaceConfig c = interface();
    c.cycle_us = k.if_cycle_us;
    if (k.point) {
      c.data_points.push_back(data_point("", "MOVIQ_MC_BROADCAST", k.direction, 100, 44));
      c.data_points.back().station = 2;
    }
    NcErrRecord e{};
    // The start succeeds in every row, also without the data point. The element is set up by the
    // separate call below, so the errors of the rows belong to that call.
    ASSERT_EQ(start_interface(fx.list(), c, &e), 0);
    // Injected after the start, so that the memory runs out in the setup of the element and not
    // earlier.
    if (*k.fault != 0) vc.inject_fault(k.fault);
    EXPECT_EQ(man::nc_plk_if_init_MN_PRes(fx.list(), 0, &e), k.error != 0 ? 1 : 0);
    EXPECT_EQ(e.error, k.error);
    const auto& brc = *reinterpret_cast<const man::NcPlkBrcElement*>(fx.list()->plk_area1);
    EXPECT_EQ(brc.error, k.error);
    if (k.error == 0) {
      EXPECT_EQ(brc.offset, 100);
      EXPECT_EQ(brc.length, 44);
      ASSERT_NE(brc.buffer, nullptr);
      // The last of the 44 bytes, to see that the buffer is cleared up to its end.
      EXPECT_EQ(brc.buffer[43], 0);
      EXPECT_EQ(brc.record_size, 8);
      EXPECT_EQ(brc.code, 64);
      // Only whole records count: 44 / 8 = 5, and the remaining 4 bytes carry none.
      EXPECT_EQ(brc.copy_records, 5);  // 44 / 8
      EXPECT_NE(brc.copy_buffer, nullptr);
    }
  }
}

// The task-class information the stack answers (plAction 26); every other
// action goes to the stack.
PlActionTcInfo g_tc{};
// Any value other than 0 makes tc_action return it at once and leave the buffer as it was.
uint16_t g_tc_status = 0;
// Stands in for the bound plAction function, so it must keep that signature. Calls with another
// code are passed on unchanged; only the task-class request is answered from g_tc.
uint16_t tc_action(uint32_t device, uint32_t code, void* buffer, uint32_t length) {
  if (code != PL_ACTION_GET_TC_INFO) return plAction(device, code, buffer, length);
  if (g_tc_status != 0) return g_tc_status;
  auto* r = static_cast<PlActionTcInfo*>(buffer);
  // The buffer is both question and answer: the class asked for has to be read before g_tc
  // overwrites it, and is put back afterwards. A question for class 0 is answered as class 1.
  const uint32_t asked = r->task_class;
  *r = g_tc;
  r->task_class = asked == 0 ? 1 : asked;
  return 0;
}

// The extended format: class 1 takes it when the stack's information allows
// it, with a frame of its own and copies over several cycles when its
// outputs leave apart from the frame; the manager's other class is refused
// in its own records without failing the element.
TEST(NetIfBroadcast, TheExtendedFormatFollowsTheTaskClassInformation) {
  struct Case {
    const char* what;
    uint16_t status;  // of plAction 26
    uint32_t synchronous;
    uint32_t tolerance_us;
    int32_t output_skew_us;
    uint16_t error;        // of class 1 and the element
    uint16_t other_error;  // of the manager's class 3 (1000 µs)
    uint8_t code;
  };
  // The pairs of errors show which check wins. Missing information (32247) and a tolerance (32288)
  // are reported for both classes, so they take precedence over the limit to class 1. With the
  // skew of 400 µs class 3 still reports 32284, so there the class limit takes precedence over the
  // skew error 32287.
  const Case cases[] = {
      {"synchronous outputs", 0, 1, 0, 0, 0, 32284, 65},
      {"outputs apart from the frame", 0, 1, 0, -100, 0, 32284, 66},
      {"no information", PLK_ERR_NOT_IMPLEMENTED, 1, 0, 0, 32247, 32247, 0},
      {"a tolerance", 0, 1, 5, 0, 32288, 32288, 0},
      {"outputs a whole interface cycle apart", 0, 1, 0, 400, 32287, 32284, 0},
      {"asynchronous outputs", 0, 0, 0, 0, 32284, 32284, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    oz::Controller vc(controller_config());
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    fx.list()->man_class = kManClass;
    oz::PlkInterfaceConfig c = interface();
    c.data_points.push_back(data_point("", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 100, 48));
    NcErrRecord e{};
    ASSERT_EQ(start_interface(fx.list(), c, &e), 0);
    fx.list()->plk_functions[man::ncPLK_ACTION] = reinterpret_cast<void*>(&tc_action);
    g_tc = PlActionTcInfo{};
    g_tc.synchronous = k.synchronous;
    g_tc.tolerance_us = k.tolerance_us;
    g_tc.output_skew_us = k.output_skew_us;
    g_tc_status = k.status;
    auto& brc = *reinterpret_cast<man::NcPlkBrcElement*>(fx.list()->plk_area1);
    // The configuration of this fixture does not ask for the extended format, so the flag is set
    // by hand between the start and the setup of the element.
    brc.extended = 1;
    EXPECT_EQ(man::nc_plk_if_init_MN_PRes(fx.list(), 0, &e), k.error != 0 ? 1 : 0);
    EXPECT_EQ(e.error, k.error);
    const man::NcPlkBrcClass& one = brc.cls[0];
    EXPECT_EQ(one.task_class, 1);
    EXPECT_EQ(one.init_error, k.error);
    EXPECT_EQ(brc.copy_records, 4);  // 48 / 12
    // The manager's class (3): the extended format is for class 1 only.
    EXPECT_EQ(brc.cls[1].task_class, kManClass);
    EXPECT_EQ(brc.cls[1].init_error, k.other_error);
    EXPECT_EQ(brc.cls[1].coupling_error, k.other_error);
    // The format fields below are checked for successful rows only.
    if (k.error != 0) continue;
    EXPECT_EQ(one.code, k.code);
    EXPECT_EQ(one.record_size, 12);
    EXPECT_EQ(one.multi_cycle, k.code == 66 ? 1 : 0);
    ASSERT_NE(one.buffer, nullptr);
    // With code 66 the class has a frame separate from the element's buffer, plus records for
    // copies over several cycles. With code 65 it writes straight into the element's buffer.
    if (k.code == 66) {
      EXPECT_NE(one.buffer, brc.buffer);
      EXPECT_NE(one.copy_records, nullptr);
    } else {
      EXPECT_EQ(one.buffer, brc.buffer);
    }
  }
  g_tc_status = 0;
}

// The plain format: each class's records carry their own cycle errors, and
// only class 1's fail the element.
TEST(NetIfBroadcast, EachClassChecksItsCycleAgainstTheInterface) {
  oz::Controller vc(controller_config());
  NcListFixture fx({FixtureModule{0x8001, 2, 0}});
  fx.list()->man_class = kManClass;  // 1000 µs against the interface's 400 µs
  oz::PlkInterfaceConfig c = interface();
  c.data_points.push_back(data_point("", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 100, 48));
  NcErrRecord e{};
  ASSERT_EQ(start_interface(fx.list(), c, &e), 0);
  // Returns 0 although class 3 fails: 1000 / 400 = 2.5 is no integral ratio, which is noted in
  // that class's record alone. Class 1 runs at the interface's own 400 µs and decides the result.
  EXPECT_EQ(man::nc_plk_if_init_MN_PRes(fx.list(), 0, &e), 0);
  const auto& brc = *reinterpret_cast<const man::NcPlkBrcElement*>(fx.list()->plk_area1);
  EXPECT_EQ(brc.error, 0);
  EXPECT_EQ(brc.cls[0].code, 64);
  EXPECT_EQ(brc.cls[0].init_error, 0);
  EXPECT_EQ(brc.cls[0].cycle_us, 400u);
  EXPECT_EQ(brc.cls[1].init_error, 32285);
  EXPECT_EQ(brc.cls[1].coupling_error, 32286);
}

// The interface's configuration record decides the broadcast element: no
// coupling leaves the data point unread and the interface's records without
// a frame; with it, the data point makes the frame, in the plain or the
// extended format.
TEST(NetIfBroadcast, TheConfigurationSetsUpTheCouplingOfTheInterface) {
  struct Case {
    const char* what;
    uint8_t coupling;
    uint8_t extended;
    bool point;
    uint16_t start;  // error of the interface start
    uint16_t error;  // of the interface's record
    uint8_t code;
    uint8_t slot_size;
  };
  // Error 32274 stands in the record both without coupling and without the data point, but only
  // the second case fails the start. Where no coupling is wanted, the error just marks a record
  // without a frame.
  const Case cases[] = {
      {"no coupling", 0, 0, true, 0, 32274, 0, 0},
      {"no coupling, the extended format alone", 0, 1, true, 0, 32274, 0, 0},
      {"coupling", 1, 0, true, 0, 0, 64, 8},
      {"coupling, extended format", 1, 1, true, 0, 0, 65, 12},
      {"coupling without the data point", 1, 0, false, 32274, 32274, 0, 0},
      {"a flag byte other than 1", 2, 0, true, 0, 0, 64, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    oz::ControllerConfig cc = controller_config();
    cc.plk_time_available = true;  // the extended format asks for the class's information
    oz::Controller vc(cc);
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    fx.list()->man_class = 1;  // the interface's cycle
    fx.module(0)->cycle_time_us = 400;
    // The configuration is a plain byte table; both bytes must be written before the start reads
    // them.
    uint8_t* record = fx.list()->interfaces.plk_table;
    record[ncCFG_PLK_COUPLING] = k.coupling;
    record[ncCFG_PLK_BRC_EXTENDED] = k.extended;
    oz::PlkInterfaceConfig c = interface();
    if (k.point) {
      c.data_points.push_back(data_point("", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 100, 48));
      c.data_points.back().station = 2;
    }
    NcErrRecord e{};
    EXPECT_EQ(start_interface(fx.list(), c, &e), k.start != 0 ? 1 : 0);
    EXPECT_EQ(e.error, k.start);
    const auto& brc = *reinterpret_cast<const man::NcPlkBrcElement*>(fx.list()->plk_area1);
    // Any byte other than 0 turns the coupling on and is kept as 1, as the last row shows with a
    // 2.
    EXPECT_EQ(brc.coupling, k.coupling != 0 ? 1 : 0);
    const man::NcNwcIf* records = man::nwc_if(fx.module(0));
    ASSERT_NE(records, nullptr);
    const man::NcNwcIfRecord& r = records->rec[0];
    EXPECT_EQ(r.error.error, k.error);
    if (k.coupling == 0) {
      // The data point exists in these rows, so an empty buffer shows that the start never took it
      // up.
      EXPECT_EQ(brc.buffer, nullptr);  // the data point was not asked for
    }
    if (k.error != 0) continue;
    EXPECT_EQ(r.kind, man::ncNWC_IF_PLK);
    EXPECT_EQ(r.code, k.code);
    EXPECT_EQ(r.slot_size, k.slot_size);
    // The capacity is the number of whole slots in the 48 bytes: 6 of 8 bytes in the plain format,
    // 4 of 12 in the extended one.
    EXPECT_EQ(r.capacity, 48 / k.slot_size);
    EXPECT_EQ(r.node, 2);
    EXPECT_EQ(r.data_offset, 100);
    ASSERT_NE(r.frame, nullptr);
    // The record points at the element's buffer itself, so what is written through it goes into
    // the broadcast frame without a further copy.
    EXPECT_EQ(r.frame, brc.buffer);
  }
}

// ---- identities and acyclic channels ----

TEST_F(NetIf, ModulesTakeTheirIdentityAndShareTheBusChannels) {
  ASSERT_EQ(start(interface()), 0);
  // The identities come first: the opening of the acyclic channels leaves out a module whose
  // identity request has failed.
  man::nc_net_GetPlActionIdentAllNcMod(list());
  man::nc_net_AcycOpenAllNcMod(list());
  for (size_t i = 0; i < 2; ++i) {
    NcModRecord* m = module(i);
    EXPECT_EQ(m->startup.init_err_rec.error, 0);
    // The identity holds the bus in bits 8 to 15 and the node below them; node 2 on bus 1 gives
    // 0x504C0102.
    EXPECT_EQ(m->startup.plk_ident, 0x504C0000u | kBus << 8 | m->node);
    EXPECT_NE(m->acyc.handle, 0u);
  }
  // Each module has its own acyclic channel, while the broadcast and the error report channel
  // exist once per bus and are shared by handle. Closing one of those for a single module would
  // take it from the others.
  EXPECT_NE(module(0)->acyc.handle, module(1)->acyc.handle);
  EXPECT_NE(man::net_if(module(0)).brc_handle, 0u);
  EXPECT_EQ(man::net_if(module(1)).brc_handle, man::net_if(module(0)).brc_handle);
  EXPECT_NE(module(0)->err_report_handle, 0u);
  EXPECT_EQ(module(1)->err_report_handle, module(0)->err_report_handle);
}

TEST_F(NetIf, AnUnknownNodeAndAMissingBroadcastChannel) {
  oz::PlkInterfaceConfig c = interface();
  c.nodes.pop_back();  // node 3 is not on the network
  c.broadcast = false;
  ASSERT_EQ(start(c), 0);
  NcModRecord* unknown = module(1);
  unknown->node = 254;  // a number that has no identity
  man::nc_net_GetPlActionIdentAllNcMod(list());
  man::nc_net_AcycOpenAllNcMod(list());
  // The error of the identity request is still there after the second call, which would have
  // replaced it with 32214 had it tried to open the channel.
  EXPECT_EQ(unknown->startup.init_err_rec, (NcErrRecord{0, 32209, PLK_ERR_PARAM}));
  EXPECT_EQ(unknown->acyc.handle, 0u);  // left out after its failure
  EXPECT_EQ(module(0)->startup.init_err_rec.error, 0);
  EXPECT_NE(module(0)->acyc.handle, 0u);
  // A bus without a broadcast channel is no error for the module; it is only noted in a flag and
  // in the log.
  EXPECT_EQ(man::net_if(module(0)).no_broadcast, 1);
  EXPECT_EQ(module(0)->err_report_handle, 0u);
  EXPECT_TRUE(contains(fixtures::log_lines(vc_), "'AcycBroadcast' not implemented"));
}

TEST_F(NetIf, ANodeThatIsNotOnTheNetworkFailsItsAcyclicChannel) {
  oz::PlkInterfaceConfig c = interface();
  // Unlike the node number 254 above, 3 is a number the stack can give an identity for, so the
  // missing node is noticed only when its acyclic channel is opened.
  c.nodes.pop_back();
  ASSERT_EQ(start(c), 0);
  man::nc_net_GetPlActionIdentAllNcMod(list());
  man::nc_net_AcycOpenAllNcMod(list());
  EXPECT_EQ(module(1)->startup.init_err_rec, (NcErrRecord{0, 32214, PLK_ERR_NO_NODE}));
  EXPECT_TRUE(contains(fixtures::log_lines(vc_), "plAcycOpen Error (see info)"));
}

TEST_F(NetIf, AFailedAcyclicOpenIsEntered) {
  ASSERT_EQ(start(interface()), 0);
  man::nc_net_GetPlActionIdentAllNcMod(list());
  // The fault names bus 1 and node 3, so the first module opens its channel normally and only the
  // second takes the error.
  vc_.inject_fault("plk-acyc-open:PL1/3/253");
  man::nc_net_AcycOpenAllNcMod(list());
  EXPECT_EQ(module(0)->startup.init_err_rec.error, 0);
  EXPECT_EQ(module(1)->startup.init_err_rec, (NcErrRecord{0, 32214, PLK_ERR_NO_MEMORY}));
}

// ---- PDO mapping ----

TEST_F(NetIf, WithoutANodeMappingEveryChannelKeepsTheBasicLayout) {
  module(0)->channels[2].mapped = 1;
  oz::PlkInterfaceConfig c = interface();
  c.nodes[1].station_active = false;  // 20925; node 2 has no table: 20933
  ASSERT_EQ(start(c), 0);
  // Both modules lack a mapping, each for a different reason, and for both the call succeeds and
  // keeps the basic layout instead of reporting an error.
  for (size_t i = 0; i < 2; ++i) {
    NcErrRecord e{};
    ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(i), &e), 0);
    const man::NcChanImage& ch = man::net_if(module(i)).chan[0];
    EXPECT_EQ(ch.enabled, 1);
    EXPECT_EQ(ch.extended, 0);
    EXPECT_EQ(ch.q[man::ncQ_CYC_DATA].offset, 12);
    // The third of the 8-byte entries in the 24 bytes from offset 52: 52 + 2 * 8 = 68.
    EXPECT_EQ(ch.i[man::ncI_SEND_POS1 + 2].offset, 68);
    EXPECT_EQ(ch.master_slots[7], 0xFF);
  }
  const man::NcChanImage& third = man::net_if(module(0)).chan[2];
  EXPECT_EQ(third.enabled, 1);
  EXPECT_EQ(third.q[man::ncQ_REQUEST].offset, 64);  // 32 * 2
  EXPECT_EQ(third.i[man::ncI_ANSWER].offset, 152);  // 76 * 2
  EXPECT_EQ(man::net_if(module(0)).chan[1].enabled, 0);
}

TEST_F(NetIf, TheNodesMappingMovesTheFramePartsAndMarksThemExtended) {
  oz::PlkInterfaceConfig c = interface();
  // An entry gives the object index, the sub-index, and the offset and length in bits, hence the
  // factor 8. The channel images hold bytes: 8 * 40 must come back as offset 40.
  std::vector<oz::PlkPdoEntry>& map = c.nodes[0].pdo_mapping;
  map.push_back({0x2020, 1, 8 * 40, 8 * 12});
  map.push_back({0x2020, 2, 8 * 52, 8 * 8});  // 8 of the 20 bytes
  map.push_back({0x2030, 1, 8 * 100, 8 * 12});
  map.push_back({0x2030, 2, 8 * 112, 8 * 4});  // parts 3..7 are not mapped
  ASSERT_EQ(start(c), 0);
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 0);
  const man::NcChanImage& ch = man::net_if(module(0)).chan[0];
  EXPECT_EQ(ch.enabled, 1);
  EXPECT_EQ(ch.extended, 1);
  EXPECT_EQ(ch.q[man::ncQ_REQUEST].offset, 40);
  EXPECT_EQ(ch.q[man::ncQ_CYC_DATA].length, 8);
  EXPECT_EQ(ch.i[man::ncI_STATUS].offset, 112);
  // Once the node has a mapping, a part missing from it gets length 0 and does not fall back to
  // the basic layout.
  EXPECT_EQ(ch.i[man::ncI_MONITOR].length, 0);
  // The cyclic channels follow the mapping: the answer lies at 100.
  ASSERT_EQ(man::nc_net_CECreate_NcMod(module(0), &e), 0) << e;
  const uint8_t answer[12] = {0xA1, 0xA2, 0xA3};
  ASSERT_TRUE(oz::plk_write_input(kBus, 2, 100, answer, sizeof answer));
  // The start of the manager's cycle copies the node's inputs into the module's frames, so the
  // answer must be written before it and compared after it.
  oz::plk_task_class_cycle_start(kManClass);
  EXPECT_EQ(std::memcmp(&module(0)->frames[0].fr_drv, answer, sizeof answer), 0);
  EXPECT_EQ(ch.handles[man::ncCE_MONITOR], 0u);  // not mapped: no channel
}

TEST_F(NetIf, AChannelWithoutFromDriveDataIsDisabledAndTheOthersWork) {
  module(0)->channels[1].mapped = 1;
  fx_.object(0, ncAXIS, 0)->mapped = 1;
  oz::PlkInterfaceConfig c = interface();
  std::vector<oz::PlkPdoEntry>& map = c.nodes[0].pdo_mapping;
  // Channel 0: to-drive parts only; channel 1: sub-indices 3, 4 and 8...
  map.push_back({0x2020, 1, 0, 8 * 12});
  map.push_back({0x2020, 3, 8 * 32, 8 * 12});
  map.push_back({0x2030, 8, 8 * 76, 8 * 12});
  ASSERT_EQ(start(c), 0);
  NcErrRecord e{};
  // The call returns 0 in spite of the disabled channel: the error goes into the axis object, so
  // that the module can go on with its other channel.
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 0);
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(man::net_if(module(0)).chan[0].enabled, 0);
  EXPECT_EQ(man::net_if(module(0)).chan[1].enabled, 1);
  const std::vector<NcErrRecord> errors = fixtures::error_list(fx_.object(0, ncAXIS, 0));
  EXPECT_NE(std::find(errors.begin(), errors.end(), NcErrRecord{0, 32244, 1}), errors.end());
}

TEST_F(NetIf, AnotherPdoAnswerFailsTheModule) {
  oz::PlkInterfaceConfig c = interface();
  // The interface start is left out on purpose here, since only the mapping request is tested. Its
  // answer "not found" fails the module, unlike the two answers about a missing table or an
  // inactive station, which lead to the basic layout.
  c.name = "IF7";  // the stack does not know the module name's interface
  ASSERT_TRUE(oz::add_plk_interface(c));
  ASSERT_EQ(man::nc_net_read_plk_fkt(list()), 0);
  NcErrRecord e{};
  EXPECT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 1);
  EXPECT_EQ(e.error, 32243);
  EXPECT_EQ(e.info, uint32_t{PLK_ERR_NOT_FOUND});
  EXPECT_TRUE(contains(fixtures::log_lines(vc_), "plAction(GET_PDO_INFO) error (see info)"));
}

TEST_F(NetIf, TheCombinedSafetyModuleIsSharedOutToTheChannels) {
  // Two channels compete for the data of one safety module. The channels are served in order: the
  // single output slice of 4 bytes goes to the first, and the third finds nothing left.
  module(0)->channels[2].mapped = 1;
  oz::PlkInterfaceConfig c = interface();
  // Output: (19 - 11) / 2 = 4 bytes, one slice; input: (31 - 13) / 2 = 9 bytes from 224 bits.
  c.nodes[0].data_points = {data_point("Sekuron1", "SekOUT", PLK_DIRECTION_OUTPUT, 200, 19),
                            data_point("Sekuron1", "SekIN", PLK_DIRECTION_INPUT, 220, 31)};
  ASSERT_EQ(start(c), 0);
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 0);
  const man::NcChanImage& first = man::net_if(module(0)).chan[0];
  const man::NcChanImage& third = man::net_if(module(0)).chan[2];
  EXPECT_EQ(first.safe_out_letter, 'R');
  EXPECT_EQ(first.safe_out.offset, 200);
  EXPECT_EQ(first.safe_out.length, 4);
  EXPECT_EQ(module(0)->safety[0].in_error, man::ncSAFE_ERR_PAYLOAD);  // 9 bytes: no 10 or 12 slices
  EXPECT_EQ(third.safe_out_letter, 0);
  EXPECT_EQ(module(0)->safety[2].out_error, man::ncSAFE_ERR_NO_SLICE);  // no output bytes left
  // Counts what was really given out: the first channel's output is the only slice assigned, as
  // the input yields none.
  EXPECT_EQ(list()->safety_points, 1);
  // The channels' safety areas: the module's data point, sub-kind 2 (no
  // 12-byte slices), the second channel without an axis.
  const NcChanSafety& a = module(0)->safety[0];
  EXPECT_NE(std::strstr(a.text, ".ST"), nullptr);
  EXPECT_NE(std::strstr(a.text, ".Sekuron1"), nullptr);
  EXPECT_EQ(a.out_sub_kind, 2);
  EXPECT_EQ(a.out_length, 4);
  EXPECT_EQ(a.in_length, 0);
  EXPECT_EQ(module(0)->safety[1].out_error, 10712);
  EXPECT_EQ(module(0)->safety[1].in_error, 10712);
}

TEST_F(NetIf, TwelveByteSafetySlicesMakeSubKindThree) {
  oz::PlkInterfaceConfig c = interface();
  // Input: (37 - 13) / 2 = 12 bytes, one 12-byte slice.
  c.nodes[0].data_points = {data_point("Sekuron1", "SekIN", PLK_DIRECTION_INPUT, 220, 37)};
  ASSERT_EQ(start(c), 0);
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 0);
  const NcChanSafety& a = module(0)->safety[0];
  // Both directions take sub-kind 3, although the module has no output data point: the 12-byte
  // slice of the input decides for the pair.
  EXPECT_EQ(a.in_sub_kind, 3);
  EXPECT_EQ(a.out_sub_kind, 3);
  EXPECT_EQ(a.in_length, 12);
  EXPECT_EQ(a.out_length, 0);
  EXPECT_EQ(a.out_error, 0);  // the module has no SekOUT
  EXPECT_EQ(man::net_if(module(0)).chan[0].safe_in.length, 12);
}

TEST_F(NetIf, EachChannelsOwnSafetyModuleKeepsItsLimits) {
  oz::PlkInterfaceConfig c = interface();
  // A too short data point has no payload; a wrong direction is refused.
  c.nodes[0].data_points = {data_point("SS1", "SekOUT", PLK_DIRECTION_INPUT, 200, 19),
                            data_point("SS1", "SekIN", PLK_DIRECTION_INPUT, 220, 5)};
  c.nodes[1].data_points = {data_point("SS1", "SekIN", PLK_DIRECTION_INPUT, 220, 35)};
  ASSERT_EQ(start(c), 0);
  NcErrRecord e{};
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(0), &e), 0);
  ASSERT_EQ(man::nc_net_Init_PDO_Mapping(module(1), &e), 0);
  const man::NcChanImage& a = man::net_if(module(0)).chan[0];
  EXPECT_EQ(module(0)->safety[0].out_error, man::ncSAFE_ERR_DIRECTION);
  EXPECT_EQ(a.safe_in_letter, 'I');
  // (5 - 13) / 2 would be negative, so a data point shorter than its overhead has to end at length
  // 0 and must not wrap round to a huge unsigned length. The channel still keeps its letter.
  EXPECT_EQ(a.safe_in.length, 0);
  const man::NcChanImage& b = man::net_if(module(1)).chan[0];
  EXPECT_EQ(module(1)->safety[0].in_error, 0);
  EXPECT_EQ(b.safe_in.offset, 220);
  EXPECT_EQ(b.safe_in.length, 11);  // (35 - 13) / 2, 280 bits
  EXPECT_EQ(module(1)->safety[0].in_length, 11);
  // A safety module of the channel's own has sub-kind 0, in contrast to 2 and 3 for the combined
  // module that is shared out in slices.
  EXPECT_EQ(module(1)->safety[0].in_sub_kind, 0);
  EXPECT_NE(std::strstr(module(1)->safety[0].text, ".SS1"), nullptr);
}

// ---- cyclic channels ----

TEST_F(NetIf, TheCyclicChannelsCarryEachFramePartAndTheNetworkTime) {
  ASSERT_EQ(start(interface()), 0);
  ASSERT_EQ(channels(), NcErrRecord{});
  NcModRecord* m = module(1);  // node 3
  // From the drive: answer, status, monitors and cyclic data by the basic layout.
  std::vector<uint8_t> in(76);
  // Every byte has a value of its own and none is 0, so a part copied to the wrong offset or not
  // at all shows in the comparison.
  for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(k + 1);
  ASSERT_TRUE(oz::plk_write_input(kBus, 3, 0, in.data(), 76));
  oz::plk_task_class_cycle_start(kManClass);
  const auto* fr = reinterpret_cast<const uint8_t*>(&m->frames[0].fr_drv);
  EXPECT_EQ(std::memcmp(fr, in.data(), 76), 0);
  // To the drive: the request and the cyclic data.
  auto* to = reinterpret_cast<uint8_t*>(&m->frames[0].to_drv);
  for (uint8_t k = 0; k < 32; ++k) to[k] = static_cast<uint8_t>(0x80 + k);
  // The outputs leave at the end of the manager's cycle, so the frame has to be filled before this
  // call and the node's image read after it.
  oz::plk_task_class_cycle_end(kManClass);
  uint8_t out[32] = {};
  ASSERT_TRUE(oz::plk_read_output(kBus, 3, 0, out, sizeof out));
  EXPECT_EQ(std::memcmp(out, to, sizeof out), 0);
  // The network time moves the frame counter of the cycle hook.
  const uint32_t before = m->cyc_frames_in;
  // The counter is driven by the network time. One tick has to pass between the two cycle starts,
  // or the time could stand still and the counter with it.
  man::nc_wait_ticks(1);
  oz::plk_task_class_cycle_start(kManClass);
  EXPECT_NE(m->cyc_frames_in, before);
}

TEST(NetIfChannels, EachNameIsTheOneTheStackKnows) {
  const char* names[] = {"%QBPL1.2.0:SINT[12]", "%IBPL1.2.0:SINT[12]",
                         "%IBPL1.2.12:SINT[4]", "%QBPL1.2.12:SINT[20]",
                         "%IBPL1.2.32:SINT[20]", "%IBPL1.2.52:SINT[24]",
                         "%IBPL1.2.16:SINT[16]", "%IDPL1.2.NETTIME"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    oz::Controller vc(controller_config());
    NcListFixture fx({FixtureModule{0x8001, 2, 0}});
    fx.list()->man_class = kManClass;
    fx.module(0)->channels[0].mapped = 1;
    NcErrRecord e{};
    ASSERT_EQ(start_interface(fx.list(), interface(), &e), 0);
    ASSERT_EQ(man::nc_net_Init_PDO_Mapping(fx.module(0), &e), 0);
    // The fault strikes only when a channel with exactly this name is created. The failure
    // expected below therefore proves that the code builds the name letter for letter; with any
    // other spelling the creation would succeed.
    vc.inject_fault(std::string("plk-cecreate:") + name);
    EXPECT_EQ(man::nc_net_CECreate_NcMod(fx.module(0), &e), 1);
    EXPECT_EQ(e, (NcErrRecord{0, 32215, PLK_ERR_NO_MEMORY}));
    EXPECT_TRUE(contains(fixtures::log_lines(vc), name));
  }
}

TEST_F(NetIf, AChannelBeyondTheNodesImageIsRefused) {
  oz::PlkInterfaceConfig c = interface();
  // The cyclic data need 32 + 20 = 52 bytes of input. The answer, the status and the monitors end
  // at 32 and still fit into 40, so the refusal comes from the cyclic data.
  c.nodes[0].input_size = 40;  // too small for the cyclic data at 32
  ASSERT_EQ(start(c), 0);
  NcErrRecord e = channels();
  EXPECT_EQ(e, (NcErrRecord{0, 32215, PLK_ERR_NOT_FOUND}));
  EXPECT_TRUE(contains(fixtures::log_lines(vc_), "plCECreate Error (see info)"));
}

}  // namespace
