// The network phases of a module and their effects on its nine objects:
// which objects take commands (semaphores, retry answer, block bits), what
// their user structures show, the slots that phase 1 starts afresh, the
// trace entries; and the waits for cyclic communication and node states,
// each in simulated time with its time-out.
#include "net_phase.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "moviq/net_trace.h"
#include "nc_action.h"
#include "nc_list_fixture.h"
#include "oz/plk.h"
#include "oz/vc.h"
#include "plk_binding.h"
#include "trace_entries.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint8_t kSemaTaken = 0x01;

// The node state that the POWERLINK library reports, per call.
std::vector<uint16_t> g_states;
uint32_t g_state_calls = 0;
uint16_t fake_pl_state(uint32_t /*ident*/) {
  const uint32_t i = g_state_calls++;
  if (g_states.empty()) return PLK_STATE_NOT_EXISTING;
  return g_states[i < g_states.size() ? i : g_states.size() - 1];
}

class NetPhase : public ::testing::Test {
 protected:
  NetPhase() {
    g_states.clear();
    g_state_calls = 0;
    fx_.list()->plk_functions[man::ncPLK_STATE] = reinterpret_cast<void*>(&fake_pl_state);
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
    module()->cycles_100ms = 11;
  }
  NcModRecord* module(size_t i = 0) { return fx_.module(i); }
  NcObjRecord* obj(uint16_t type, uint16_t channel, size_t m = 0) {
    return fx_.object(m, type, channel);
  }
  MOVIQAXIS_typ* user(uint16_t type, uint16_t channel) { return fx_.axis(0, type, channel); }
  NcModuleObj* module_obj(uint16_t channel) {
    return static_cast<NcModuleObj*>(obj(ncMODULE, channel)->user);
  }
  std::vector<NcObjRecord*> objects() {
    std::vector<NcObjRecord*> out;
    for (uint16_t type : {ncAXIS, ncV_AXIS, ncMODULE}) {
      for (uint16_t c = 0; c < ncMOD_CHANNELS; ++c) out.push_back(obj(type, c));
    }
    return out;
  }
  // The (id, value) pairs of the module's information entries.
  std::vector<std::array<uint16_t, 2>> infos() {
    std::vector<std::array<uint16_t, 2>> out;
    for (const fixtures::TraceEntry& t : fixtures::trace_entries(fx_.list())) {
      if (t.tag != module()->trace_ids[ncTRID_INFO]) continue;
      out.push_back({moviq::get_u16le(t.data.data()), moviq::get_u16le(t.data.data() + 2)});
    }
    return out;
  }
  static bool takes_commands(const NcObjRecord* o) {
    return (o->cmd.semaphore & kSemaTaken) == 0 && (o->hprio.semaphore & kSemaTaken) == 0;
  }
  // After phase 0: `held` alone takes commands (it answers busy, marked as
  // held open); every other object refuses them.
  void expect_open_only(const NcObjRecord* held) {
    for (NcObjRecord* o : objects()) {
      SCOPED_TRACE(o->index);
      const bool open = o == held;
      EXPECT_EQ(takes_commands(o), open);
      EXPECT_EQ(o->retry_on_busy, open ? 1 : 0);
      EXPECT_EQ(o->block, open ? man::ncBLOCK_NET | man::ncBLOCK_APPVAR : man::ncBLOCK_NET);
    }
  }

  oz::Controller vc_;  // the simulated clock of the waits
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0},
                     FixtureModule{0x8001, 4, 0}}};
};

TEST_F(NetPhase, Phase1BlocksEveryObjectAndStartsEachSlotWithABootStateRead) {
  NcModRecord* m = module();
  for (NcObjRecord* o : objects()) o->retry_on_busy = 1;
  for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) {
    m->channels[c].cyc_request.outstanding = 1;
    m->channels[c].cyc_request.wait_cycles = 7;
    m->frames[c].to_drv.toggle = 5;
    m->frames[c].to_drv.command = 1;
    m->status[c].trace_entry[6] = 9;
  }
  m->acyc.transfer_trace = 1;
  man::set_net_phase(m, ncNET_PHASE_CONFIGURED);
  for (NcObjRecord* o : objects()) {
    EXPECT_EQ(o->retry_on_busy, 0);
    EXPECT_EQ(o->block & man::ncBLOCK_NET, man::ncBLOCK_NET);
    EXPECT_FALSE(takes_commands(o));
  }
  for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) {
    const NcCycParRequest& r = m->channels[c].cyc_request;
    EXPECT_EQ(r.par_id, 1052);
    EXPECT_EQ(r.outstanding, 0);
    EXPECT_EQ(r.wait_cycles, 0);
    EXPECT_EQ(m->frames[c].to_drv.par_id, 1052);
    EXPECT_EQ(m->frames[c].to_drv.toggle, 0);
    EXPECT_EQ(m->frames[c].to_drv.command, 0);
    EXPECT_EQ(m->status[c].trace_entry[6], 0);
  }
  EXPECT_EQ(m->net_phase, 1);
  EXPECT_EQ(m->startup.init_request_phase, 1);
  EXPECT_EQ(m->startup.service_ready, 0);
  EXPECT_EQ(m->startup.cmd_sema, 1);
  EXPECT_EQ(m->startup.operational, 0);
  EXPECT_EQ(m->acyc.transfer_trace, 0);
}

TEST_F(NetPhase, Phase90FreesTheObjectsOfTheChannelsTheDriveHas) {
  NcModRecord* m = module();
  for (NcObjRecord* o : objects()) o->channel_exists = o->channel < 2 ? 1 : 0;
  man::set_net_phase(m, ncNET_PHASE_CONFIGURED);
  m->ni_step = 400;
  m->ni_restart = 2;
  man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  for (NcObjRecord* o : objects()) {
    SCOPED_TRACE(o->index);
    const bool open = o->channel < 2;
    EXPECT_EQ(takes_commands(o), open);
    EXPECT_EQ(o->retry_on_busy, open ? 1 : 0);
    EXPECT_EQ((o->block & man::ncBLOCK_NET) == 0, open);
  }
  EXPECT_EQ(m->startup.operational, 1);
  EXPECT_EQ(m->startup.operational_copy, 1);
  EXPECT_EQ(m->startup.init_request_phase, 90);
  EXPECT_EQ(m->startup.service_ready, 1);
  EXPECT_EQ(m->startup.cmd_sema, 0);
  EXPECT_EQ(m->ni_step_reached, 800);
  EXPECT_EQ(m->ni_step, 0);
  EXPECT_EQ(m->ni_restart, 0);
  EXPECT_EQ(m->ni_wait, 5u * 11u);
  EXPECT_EQ(m->acyc.transfer_trace, 1);
}

// The dispatcher's answer to a command for a busy object: the retry result
// once the module is operational, the refusal while it is at phase 1.
TEST_F(NetPhase, ABusyObjectAnswersRetryAt90AndRefusesAt1) {
  NcModRecord* m = module();
  NcObjRecord* o = obj(ncAXIS, 0);
  o->channel_exists = 1;
  m->channels[0].mapped = 1;
  man::set_net_phase(m, ncNET_PHASE_CONFIGURED);
  EXPECT_EQ(man::ncaction_hw_execute(o, 2, 512, 0), man::ncERR_ACT_SEMA_BUSY);
  man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  o->cmd.semaphore = 1;  // a command of the object runs
  EXPECT_EQ(man::ncaction_hw_execute(o, 2, 512, 0), man::ncACT_BUSY);
}

TEST_F(NetPhase, Phase0KeepsOnlyTheObjectsOfAnApplicationVariableOpen) {
  NcModRecord* m = module();
  uint8_t variable[8] = {};
  NcObjRecord* held = obj(ncAXIS, 1);
  fx_.add_depl(held, "")->app_variable = variable;
  fx_.add_depl(obj(ncAXIS, 0), "");  // mapped, but no application variable
  man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  m->startup.last_pl_state = 5;
  m->ni_last_traced = 300;
  man::set_net_phase(m, ncNET_PHASE_DOWN);
  expect_open_only(held);
  EXPECT_EQ(m->startup.init_request_phase, 0);
  EXPECT_EQ(m->startup.service_ready, 0);
  EXPECT_EQ(m->startup.cmd_sema, 0);
  EXPECT_EQ(m->startup.last_pl_state, 0xFFFF);
  EXPECT_EQ(m->ni_last_traced, 0xFFFF);
}

// An axis that the NC-test tool holds with a copy of its structure keeps
// taking the tool's commands at phase 0; phase 1 blocks it like any other.
TEST_F(NetPhase, Phase0AlsoKeepsAnAxisInExclusiveModeWithCopyOpen) {
  NcModRecord* m = module();
  NcObjRecord* held = obj(ncV_AXIS, 2);
  held->flags = 0x01;
  man::set_net_phase(m, ncNET_PHASE_DOWN);
  expect_open_only(held);
  man::set_net_phase(m, ncNET_PHASE_CONFIGURED);
  EXPECT_FALSE(takes_commands(held));
  EXPECT_EQ(held->retry_on_busy, 0);
}

// Bytes 172..178 of the axis structures and 92/93 of the module objects,
// phase after phase: channel 0 present, channel 1 not.
TEST_F(NetPhase, UserStructuresShowThePhaseUntilTheModuleIsOperational) {
  NcModRecord* m = module();
  for (NcObjRecord* o : objects()) o->channel_exists = o->channel == 0 ? 1 : 0;
  m->network_init.flags = 0x41;
  m->own_output_class = 3;
  MOVIQAXIS_typ* axis = user(ncAXIS, 0);
  MOVIQAXIS_typ* vaxis = user(ncV_AXIS, 0);
  MOVIQAXIS_typ* absent = user(ncAXIS, 1);
  absent->net_initialised = absent->net_init_started = absent->net_init_status = 7;
  absent->net_restart = 7;
  module_obj(1)->net_phase = 7;
  struct Step {
    uint8_t phase;
    uint8_t boot32;
    uint8_t shown;  // byte 173 afterwards
  };
  const Step steps[] = {{1, 0, 1},   {9, 0, 9},   {10, 0, 10}, {50, 1, 50},
                        {60, 1, 60}, {70, 1, 70}, {80, 1, 80}, {90, 1, 80}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.phase));
    m->startup.boot_state32_reached = s.boot32;
    axis->net_initialised = 1;  // cleared by every phase but 90
    man::set_net_phase(m, s.phase);
    EXPECT_EQ(axis->net_init_started, s.shown);
    EXPECT_EQ(axis->net_initialised, s.phase == 90 ? 1 : 0);
    EXPECT_EQ(axis->net_init_status, 0);  // service ready is kept from phase 80
    EXPECT_EQ(axis->net_restart, s.boot32);
    EXPECT_EQ(axis->network_init_flags, 0x41);
    // Initialised: the flag of the separate network-output task, else the step.
    EXPECT_EQ(axis->network_init_word, s.phase == 90 ? 3 : 0);
    EXPECT_EQ(vaxis->net_init_started, s.shown);
    EXPECT_EQ(vaxis->net_restart, s.boot32);
    EXPECT_EQ(module_obj(0)->net_phase, s.shown);
    EXPECT_EQ(module_obj(0)->net_init, 0);
    EXPECT_EQ((std::array<uint8_t, 4>{absent->net_initialised, absent->net_init_started,
                                      absent->net_init_status, absent->net_restart}),
              (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(module_obj(1)->net_phase, 0);
  }
  // Phase 0 leaves the flags word as it was.
  m->network_init.flags = 0x80;
  man::set_net_phase(m, ncNET_PHASE_DOWN);
  EXPECT_EQ(axis->network_init_flags, 0x41);
  EXPECT_EQ(axis->net_init_started, 0);
}

TEST_F(NetPhase, EveryPhaseIsTracedAndPhase0TracesTheNodeStateAgain) {
  NcModRecord* m = module();
  g_states = {4};
  man::set_net_phase(m, ncNET_PHASE_DOWN);
  EXPECT_EQ(man::get_plState_and_write_change_into_net_trace(m), 4);
  EXPECT_EQ(man::get_plState_and_write_change_into_net_trace(m), 4);  // unchanged: not traced
  man::set_net_phase(m, ncNET_PHASE_DOWN);
  EXPECT_EQ(man::get_plState_and_write_change_into_net_trace(m), 4);
  EXPECT_EQ(infos(), (std::vector<std::array<uint16_t, 2>>{
                         {0xFFA9, 0}, {0xFFB9, 4}, {0xFFA9, 0}, {0xFFB9, 4}}));
}

TEST_F(NetPhase, ASimulatedNodeIsAlwaysInCyclicCommunication) {
  NcModRecord* m = module();
  m->acyc.virtual_if = 1;
  EXPECT_EQ(man::get_plState_NcMod(m), PLK_STATE_OPERATIONAL);
  EXPECT_EQ(g_state_calls, 0u);  // the library is not asked
  // Without the library a POWERLINK node does not exist.
  NcModRecord* p = module(1);
  fx_.list()->plk_functions[man::ncPLK_STATE] = nullptr;
  EXPECT_EQ(man::get_plState_NcMod(p), PLK_STATE_NOT_EXISTING);
}

// ---- the waits ----

struct CycCommCase {
  const char* name;
  bool simulated;
  std::vector<uint16_t> states;
  uint32_t ticks;   // until the wait is done
  uint16_t error;   // entered into the objects
};

TEST_F(NetPhase, TheWaitForCyclicCommunicationEndsAtState5OrAfter45Seconds) {
  const CycCommCase cases[] = {
      {"simulated node", true, {}, 0, 0},
      {"cyclic at once", false, {5}, 0, 0},
      {"cyclic after three polls", false, {3, 4, 4, 5}, 3 * 2, 0},
      {"never cyclic", false, {4}, 4502, 64008},
  };
  for (const CycCommCase& c : cases) {
    SCOPED_TRACE(c.name);
    NcListFixture fx{{FixtureModule{0x8001, 2, 0}}};
    NcModRecord* m = fx.module(0);
    fx.list()->plk_functions[man::ncPLK_STATE] = reinterpret_cast<void*>(&fake_pl_state);
    m->acyc.virtual_if = c.simulated ? 1 : 0;
    NcObjRecord* axis = fx.object(0, ncAXIS, 0);
    fx.add_depl(axis, "");
    g_states = c.states;
    g_state_calls = 0;
    const uint32_t start = man::nc_ticks_now();
    man::WaitForState_NcMod(m, man::WaitPlkCycCommEnable, 0);
    EXPECT_EQ(man::nc_ticks_now() - start, c.ticks);
    EXPECT_EQ(m->startup.wait_active, 0);
    const std::vector<NcErrRecord> errors = fixtures::error_list(axis);
    if (c.error != 0) {
      EXPECT_EQ(errors, (std::vector<NcErrRecord>{{0, 64008, 45}}));
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(m->startup.boot_err_rec, (NcErrRecord{0, 0, 0}));
  }
}

// A wait function that wants to be called three times per module.
uint32_t g_calls[3];
NcModRecord* g_modules[3];
uint16_t three_calls(NcModRecord* m) {
  for (int i = 0; i < 3; ++i) {
    if (g_modules[i] == m) return ++g_calls[i] < 3 ? 1 : 0;
  }
  return 0;
}

TEST_F(NetPhase, TheWaitOverAllModulesLeavesOutModulesInErrorAndPollsEvery2Ticks) {
  for (int i = 0; i < 3; ++i) {
    g_modules[i] = module(i);
    g_calls[i] = 0;
  }
  module(0)->startup.init_err_rec = {0, 32072, 16};
  module(2)->startup.init_excluded = 1;
  const uint32_t start = man::nc_ticks_now();
  man::WaitForState_AllNcMod(fx_.list(), &three_calls, 1);
  // 5 s before the first poll, then two pauses of 2 ticks.
  EXPECT_EQ(man::nc_ticks_now() - start, 500u + 2 * 2);
  EXPECT_EQ((std::array<uint32_t, 3>{g_calls[0], g_calls[1], g_calls[2]}),
            (std::array<uint32_t, 3>{0, 3, 0}));
  EXPECT_EQ(module(1)->startup.last_pl_state, 0xFFFF);
  EXPECT_EQ(module(1)->startup.step_start_tick, start + 500);
}

}  // namespace
