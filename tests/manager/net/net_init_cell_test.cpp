// The network initialisation of one simulated module in the virtual
// controller, run by the idle task as idle message 8 against the drive
// firmware: from step 0 to net phase 90 with the project's drive-parameter
// tables applied and the drive's identity in the objects; the failures
// that end it (an operating system that does not fit the manager, a drive
// that never answers) with the error in the objects and net phase 0, all
// in simulated time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "acyc_par_channel.h"
#include "cfg_project.h"
#include "drive_init_state.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"
#include "nc_idle_task.h"
#include "nc_list_fixture.h"
#include "net_init.h"
#include "net_phase.h"
#include "oz/logger.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "trace_entries.h"
#include "cell_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kParSpeedNeg = 120;  // f32 "Maximum speed in negative direction"
constexpr uint16_t kParAccPos = 121;    // f32 "Maximum acceleration in positive direction"
constexpr uint16_t kParDecPos = 122;    // f32 "Maximum deceleration in positive direction"

// The default cell; node 1's axis names two drive-parameter tables (the
// first empty name is passed over), its virtual axis one that does not
// exist.
std::string store_with_tables() {
  const fs::path project = cfgtest::scratch("net_init_project");
  for (const auto& entry : fs::directory_iterator(fs::path(MOVIQ_SOURCE_DIR) / "examples/cell")) {
    fs::copy(entry.path(), project / entry.path().filename());
  }
  std::ofstream(project / "project.cfg", std::ios::app)
      << "drive-parameters vtrLim vtr_lim.xml\ndrive-parameters vtrAcc vtr_acc.xml\n";
  std::ofstream(project / "vtr_lim.xml")
      << "<VantorParameters>\n"
         "  <Group Name=\"limits\">\n"
         "    <Parameter ID=\"120\" Value=\"1500.5\"/>\n"
         "    <Parameter ID=\"122\" Value=\"9.0\" VersionFrom=\"0xFFFF\"/>\n"
         "  </Group>\n"
         "</VantorParameters>\n";
  std::ofstream(project / "vtr_acc.xml")
      << "<VantorParameterTable><Parameter ID=\"121\" Value=\"2500\"/></VantorParameterTable>\n";
  std::ofstream(project / "moviqmap.xml", std::ios::trunc)
      << "<?xml version=\"1.0\"?>\n<NcDeployment>\n"
         "  <NcObject Type=\"ncMANAGER\" Name=\"gMoviqMan\"/>\n"
         "  <NcObject Type=\"ncAXIS\" Name=\"gAxis01\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\" VantorSimulation=\"STANDARD\" "
         "VantorParameterModule=\",vtrLim,vtrAcc\"/>\n"
         "  <NcObject Type=\"ncV_AXIS\" Name=\"gVAxis01\" InterfaceType=\"Powerlink\" "
         "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\" VantorSimulation=\"STANDARD\" "
         "VantorParameterModule=\"vtrNone\"/>\n"
         "</NcDeployment>\n";
  const fs::path store = cfgtest::scratch("net_init_store");
  EXPECT_EQ(cfgtest::build(project, store, MOVIQSIM_DIR), "");
  return store.string();
}

// Reads back what the drive holds, after the initialisation, from a task.
struct ReadBack {
  NcModRecord* module = nullptr;
  bool done = false;
  NcErrRecord error{};
  std::vector<uint32_t> values;
};

void read_back_task(void* argument) {
  auto* r = static_cast<ReadBack*>(argument);
  for (const uint16_t par_id : {kParSpeedNeg, kParAccPos, kParDecPos}) {
    uint32_t v = 0xDEAD;
    if (man::acyc_requ_wait_resp(r->module, &r->error, par_id, 0, 0, 4, 0, 0, 0) == 0) {
      v = moviq::get_u32le(man::acyc_response_data(r->module));
    }
    r->values.push_back(v);
  }
  r->done = true;
  for (;;) RtkSleepTaskUsec(100000);
}

uint32_t f32_bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

class NetInitCell : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = cfgtest::boot_until_operating(store_with_tables(), &list_);
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(list_->man_state, ncMAN_OPERATING);
    for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      if (m->sim_channels != 0 && m->node == 1) module_ = m;
    }
    ASSERT_NE(module_, nullptr);
  }

  NcObjRecord* object(uint32_t index) {
    NcObjRecord* o = module_->first_object;
    while (o != nullptr && o->index != index) o = o->next;
    return o;
  }

  // The network phases the module entered into its trace, in order.
  std::vector<uint16_t> traced_phases() {
    std::vector<uint16_t> phases;
    for (const fixtures::TraceEntry& t : fixtures::trace_entries(list_)) {
      if (t.tag == module_->trace_ids[ncTRID_INFO] &&
          moviq::get_u16le(t.data.data()) == man::ncTRACE_NET_PHASE) {
        phases.push_back(moviq::get_u16le(t.data.data() + 2));
      }
    }
    return phases;
  }

  // Posts idle message 8 from `step` and runs until the idle task ended it.
  void run_network_init(uint64_t limit_us, uint32_t step = man::ncNIS_BOOT_READ) {
    module_->netinit_msg_state = 1;
    const NcIdleMsg message{ncIDLE_NETWORK_INIT,
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module_)), step, 0};
    ASSERT_EQ(man::nc_idle_msg_post(list_, message), 0);
    const uint64_t started = controller_->now_us();
    ASSERT_TRUE(controller_->run_until([this] { return module_->netinit_msg_state == 0; },
                                       limit_us));
    simulated_us_ = controller_->now_us() - started;
  }

  std::vector<uint32_t> read_back() {
    ReadBack r;
    r.module = module_;
    RTK_IDENT task = 0;
    EXPECT_EQ(RtkCreateTask("ReadBack", 5, 8192, 0, 0, &read_back_task, &r, &task), RTK_OK);
    EXPECT_TRUE(controller_->run_until([&r] { return r.done; }, 10000000));
    EXPECT_EQ(r.error, (NcErrRecord{0, 0, 0}));
    return r.values;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  NcModRecord* module_ = nullptr;
  uint64_t simulated_us_ = 0;
};

TEST_F(NetInitCell, ASimulatedModuleGoesFromStep0ToPhase90WithItsTablesAndIdentity) {
  run_network_init(120000000);
  EXPECT_EQ(module_->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(module_->ni_step_reached, man::ncNIS_OPERATIONAL);
  EXPECT_EQ(module_->boot_state, 32);
  // The tables of the axis reached the drive; the parameter above the
  // drive's version did not.
  const std::vector<uint32_t> values = read_back();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], f32_bits(1500.5f));
  EXPECT_EQ(values[1], f32_bits(2500.0f));
  EXPECT_NE(values[2], f32_bits(9.0f));
  // The simulated drive's identity in every user structure of the module.
  const uint16_t version = man::drive_init(module_).ident.nc_sys.version;
  EXPECT_EQ(version, list_->man_version);
  for (uint32_t i = 0; i < ncMOD_OBJECTS; ++i) {
    const auto* u = static_cast<const uint8_t*>(object(i)->user);
    EXPECT_EQ(u[76], 1) << i;
    EXPECT_EQ(u[78], 129) << i;
    EXPECT_EQ(u[80], 129) << i;  // the drive hardware byte
    EXPECT_EQ(u[81], 1) << i;
    EXPECT_EQ(moviq::get_u16le(u + 10), version) << i;
  }
  EXPECT_EQ(static_cast<const MOVIQAXIS_typ*>(object(0)->user)->hw_byte, 129);
  // The axis took no error; the virtual axis got the missing table, once
  // from the basis initialisation of the cell and once from this one.
  EXPECT_TRUE(fixtures::error_list(object(0)).empty());
  EXPECT_EQ(fixtures::error_list(object(3)),
            (std::vector<NcErrRecord>{{0, 32144, 0}, {0, 32145, 0}, {0, 32144, 0}, {0, 32145, 0}}));
  EXPECT_LT(simulated_us_, 10000000u);
}

TEST_F(NetInitCell, ARunningDriveIsOnlyCheckedAgainFromStep900) {
  run_network_init(120000000);
  ASSERT_EQ(module_->net_phase, ncNET_PHASE_OPERATIONAL);
  list_->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  run_network_init(120000000, man::ncNIS_RECHECK);
  EXPECT_EQ(module_->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(module_->ni_step_reached, man::ncNIS_OPERATIONAL);
  EXPECT_EQ(module_->boot_state, 32);
  // No reset, no operating-system start: only phase 90 again.
  EXPECT_EQ(traced_phases(), (std::vector<uint16_t>{90}));
  EXPECT_TRUE(fixtures::error_list(object(0)).empty());
}

TEST_F(NetInitCell, ADriveVersionOutsideTheManagersUpper12BitsFailsWith32014) {
  // The drive module's version as a simulated drive of another release
  // would report it.
  man::drive_init(module_).ident.nc_sys.version =
      static_cast<uint16_t>(list_->man_version + 0x0010);
  run_network_init(120000000);
  EXPECT_EQ(module_->net_phase, ncNET_PHASE_DOWN);
  EXPECT_EQ(module_->ni_step_reached, man::ncNIS_OS_CHECK);
  const uint32_t version = static_cast<uint16_t>(list_->man_version + 0x0010);
  EXPECT_EQ(fixtures::error_list(object(0)), (std::vector<NcErrRecord>{{0, 32014, version}}));
}

TEST_F(NetInitCell, ADriveThatNeverAnswersEndsTheModuleInPhase0AndTheIdleTaskGoesOn) {
  // The simulation stops serving its drives.
  list_->sim_cfg.cyclic = nullptr;
  run_network_init(600000000);
  EXPECT_EQ(module_->net_phase, ncNET_PHASE_DOWN);
  EXPECT_EQ(module_->ni_step_reached, man::ncNIS_BOOT_READ);
  const std::vector<NcErrRecord> errors = fixtures::error_list(object(0));
  ASSERT_FALSE(errors.empty());
  // The boot-state read gave up with its last failure (before it, the
  // override that the operating module sent found no drive either).
  EXPECT_EQ(errors.back().par_id, 1052);
  EXPECT_NE(errors.back().error, 0);
  // Bounded by the 45-s time-out of the read.
  EXPECT_GE(simulated_us_, 45000000u);
  EXPECT_LT(simulated_us_, 46000000u);
}

}  // namespace
