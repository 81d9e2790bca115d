// The start-up steps of one simulated module in the virtual controller,
// against the drive firmware: the network phases from 1 to 90 with the
// boot-state sequence of the drive (16 after its start, 32 once its
// operating system is started), the default values of phase 60 written
// over the cyclic channels of all three drive channels and accepted by the
// drives, and the waits, all in simulated time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acyc_par_channel.h"
#include "boot_cyc_par.h"
#include "boot_state.h"
#include "cell_fixture.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "trace_entries.h"

namespace {

// The default cell with node 1's drive simulated on all three channels.
std::string three_channel_store() {
  const std::string axis =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis01\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\" VantorSimulation=\"STANDARD\" "
      "InitParameterModule=\"ipax\"/>\n";
  std::string axes;
  for (const char* channel : {"1", "2", "3"}) {
    std::string a = axis;
    a.replace(a.find("Channel=\"1\""), 11, std::string("Channel=\"") + channel + "\"");
    a.replace(a.find("gAxis01"), 7, std::string("gAxis1") + channel);
    axes += a;
  }
  return cfgtest::cell_store("net_startup", "moviqmap.xml", axis, axes);
}

constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;

// A read of `par_id` on `channel` over the acyclic channel, as a value.
uint32_t read_value(NcModRecord* m, uint16_t par_id, uint8_t channel, NcErrRecord* e) {
  if (man::acyc_requ_wait_resp(m, e, par_id, kRead, 0, 4, 0, channel, 0) != 0) return 0xDEAD;
  const uint8_t* d = man::acyc_response_data(m);
  return par_id == man::ncPAR_BOOT_STATE ? moviq::get_u16le(d) : moviq::get_u32le(d);
}

// What the start-up task saw.
struct StartupRun {
  NcModRecord* module = nullptr;
  bool done = false;
  std::vector<uint16_t> boot_states;  // after the read and after the OS start
  uint16_t change_result = 0xFFFF;
  NcErrRecord error{};
  NcErrRecord read_error{};
  uint32_t defaults_ticks = 0;
  uint32_t waits_ticks = 0;
  // Read back from the drives, per channel.
  std::vector<uint32_t> boot_state_back, stop_time_back, trace_length_back;
  uint32_t live_sign_back = 0xFFFF;
  // After a SW reset of channel 0's drive: the boot states of all three.
  std::vector<uint32_t> after_reset;
};

void read_back(StartupRun* run, NcModRecord* m) {
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    run->boot_state_back.push_back(read_value(m, man::ncPAR_BOOT_STATE, c, &run->read_error));
    run->stop_time_back.push_back(read_value(m, man::ncPAR_STOP_EVENT_MIN_TIME, c, &run->read_error));
    run->trace_length_back.push_back(read_value(m, man::ncPAR_TRACE_MAX_LENGTH, c, &run->read_error));
  }
  run->live_sign_back = read_value(m, man::ncPAR_LIVE_SIGN_TIME, 0, &run->read_error);
}

// The start-up of the module as the initialisation steps run it.
void startup_task(void* argument) {
  auto* run = static_cast<StartupRun*>(argument);
  NcModRecord* m = run->module;
  NcErrRecord& e = run->error;
  e = m->empty_error;
  // The basis initialisation left the drive running: back into its boot
  // loader first.
  man::acyc_requ_wait_resp(m, &e, man::ncPAR_SW_RESET, kWrite, 0, 0, 0, 0, 0);
  man::set_net_phase(m, ncNET_PHASE_CONFIGURED);
  man::set_net_phase(m, ncNET_PHASE_BOOT);
  man::ReadBootState_WithLoop(m, &e, man::ncBOOT_TIMEOUT_TICKS);
  run->boot_states.push_back(m->boot_state);
  man::set_net_phase(m, ncNET_PHASE_BOOT_OPERATING);
  run->change_result = man::ChangeBootState(m, &e, man::ncBOOT_STATE_OPERATING, 0, 1);
  run->boot_states.push_back(m->boot_state);
  man::set_net_phase(m, ncNET_PHASE_CYCLIC_START);
  uint32_t start = man::nc_ticks_now();
  man::WaitForState_NcMod(m, man::WaitPlkCycCommEnable, 0);
  man::BootCycPar_InitVantorDefaultValues_NcMod(m, &e);
  run->defaults_ticks = man::nc_ticks_now() - start;
  start = man::nc_ticks_now();
  man::WaitDriveSynchron(m, start);
  man::WaitNcSysParEnable(m, &e, start);
  run->waits_ticks = man::nc_ticks_now() - start;
  read_back(run, m);
  man::set_net_phase(m, ncNET_PHASE_PAR_TRANSFER);
  man::set_net_phase(m, ncNET_PHASE_AFTER_TRANSFER);
  man::set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  // Each drive of the module keeps its own boot state.
  man::acyc_requ_wait_resp(m, &run->read_error, man::ncPAR_SW_RESET, kWrite, 0, 0, 0, 0, 0);
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    run->after_reset.push_back(read_value(m, man::ncPAR_BOOT_STATE, c, &run->read_error));
  }
  run->done = true;
  for (;;) man::nc_wait_ticks(100);
}

class NetStartupCell : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = cfgtest::boot_until_operating(three_channel_store(), &list_);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(list_->man_state, ncMAN_OPERATING);
    for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      if (m->sim_channels != 0 && m->node == 1) module_ = m;
    }
    ASSERT_NE(module_, nullptr);
    // The basis initialisation has brought the module to phase 90.
    controller_->run_for(1000000);
    // What the drive identification leaves: three channels, all present.
    module_->startup.max_channel = ncMOD_CHANNELS;
    for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) module_->startup.channel_enabled[c] = 1;
    NcObjRecord* o = module_->first_object;
    for (uint32_t i = 0; i < ncMOD_OBJECTS; ++i, o = o->next) {
      o->channel_exists = 1;
      // Not read yet: the read of ParID 144 replaces it.
      if (o->index >= 6) static_cast<NcModuleObj*>(o->user)->max_trace_length = 0xFFFFFFFF;
    }
    list_->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  }

  void run_startup() {
    run_.module = module_;
    RTK_IDENT task = 0;
    ASSERT_EQ(RtkCreateTask("NetStartup", 5, 8192, 0, 0, &startup_task, &run_, &task), RTK_OK);
    const uint64_t started = controller_->now_us();
    ASSERT_TRUE(controller_->run_until([this] { return run_.done; }, 60000000));
    simulated_us_ = controller_->now_us() - started;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  NcModRecord* module_ = nullptr;
  StartupRun run_;
  uint64_t simulated_us_ = 0;
};

TEST_F(NetStartupCell, TheDriveBootsFrom16To32AndTheModuleReachesPhase90) {
  run_startup();
  EXPECT_EQ(run_.boot_states, (std::vector<uint16_t>{16, 32}));
  EXPECT_EQ(run_.change_result, 0);
  EXPECT_EQ(run_.error, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(module_->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(module_->startup.boot_state32_reached, 1);
  std::vector<uint16_t> phases;
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(list_)) {
    if (t.tag == module_->trace_ids[ncTRID_INFO] &&
        moviq::get_u16le(t.data.data()) == man::ncTRACE_NET_PHASE) {
      phases.push_back(moviq::get_u16le(t.data.data() + 2));
    }
  }
  EXPECT_EQ(phases, (std::vector<uint16_t>{1, 9, 10, 50, 60, 70, 80, 90}));
  // The objects take commands now; their user structures show the module
  // initialised (the cycle hook copies its network-initialisation bytes),
  // with the operating system started.
  NcObjRecord* axis = module_->first_object;
  EXPECT_EQ(axis->retry_on_busy, 1);
  EXPECT_EQ(axis->cmd.semaphore & 1, 0);
  const auto* u = static_cast<const MOVIQAXIS_typ*>(axis->user);
  EXPECT_EQ(u->net_initialised, 1);
  EXPECT_EQ(u->net_init_started, 0);
  EXPECT_EQ(u->net_restart, 1);
  EXPECT_EQ(u->network_init_word, 800);
}

TEST_F(NetStartupCell, TheDefaultValuesOfPhase60AreAcceptedByEveryDrive) {
  run_startup();
  const BootCycParList& list = module_->startup.cyc_list;
  EXPECT_EQ(list.state, bcpDONE);
  std::vector<std::pair<uint8_t, uint16_t>> sent;
  for (uint16_t i = 0; i < list.count; ++i) {
    sent.emplace_back(list.entries[i].channel, list.entries[i].par_id);
  }
  // Channel by channel: the simulation (channels 1 and 2 start their
  // operating system first), the trace length of each, the live sign, the
  // stop time of each. No 626: the node is not on POWERLINK.
  const std::vector<std::pair<uint8_t, uint16_t>> expected = {
      {0, 110}, {1, 1051}, {1, 110}, {2, 1051}, {2, 110}, {0, 144}, {1, 144},
      {2, 144}, {0, 189},  {0, 1179}, {1, 1179}, {2, 1179}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(run_.read_error, (NcErrRecord{0, 0, 0}));
  const uint32_t stop_time = module_->cycle_time_us * (1u + module_->acyc.answer_delay);
  EXPECT_EQ(run_.boot_state_back, (std::vector<uint32_t>{32, 32, 32}));
  EXPECT_EQ(run_.stop_time_back, (std::vector<uint32_t>(3, stop_time)));
  EXPECT_EQ(run_.live_sign_back, 0u);
  NcObjRecord* o = module_->first_object;
  for (uint32_t i = 0; i < ncMOD_OBJECTS; ++i, o = o->next) {
    if (o->index < 6) continue;
    EXPECT_EQ(static_cast<const NcModuleObj*>(o->user)->max_trace_length,
              run_.trace_length_back[o->index - 6]);
  }
  // A SW reset of channel 0's drive leaves the other two running.
  EXPECT_EQ(run_.after_reset, (std::vector<uint32_t>{16, 32, 32}));
}

TEST_F(NetStartupCell, TheWholeStartUpRunsInSimulatedTime) {
  run_startup();
  // Waits of 45 s and 150 s stand ready; a simulated drive passes the
  // communication, synchronisation and parameter-enable waits at once.
  EXPECT_EQ(run_.waits_ticks, 0u);
  EXPECT_LT(run_.defaults_ticks, 100u);
  EXPECT_LT(simulated_us_, 5000000u);
}

}  // namespace
