// MC_ZK_InitAutData in the default cell in complete simulation, run by an
// application program: a configuration of two states with their events
// loaded into the automat of the real axis and of its virtual axis; a
// second load with one changed factor costs one state selector and one
// entry; the automat, started by ParID, runs the loaded program as the axis
// object's shadow has it (the drive's programming ParIDs are write-only, so
// what it holds shows in the running automat's status ParIDs).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_camaut.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_initautdata.h"
#include "moviq/moviq_axis.h"
#include "oz/vc.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kLinearCam = 0xFFFF;
constexpr uint8_t kEventSignal1 = 91;
constexpr uint8_t kEventEndOfState = 12;
constexpr uint16_t kStart = 260;

// Real-axis and virtual-axis ParIDs the test reads and writes.
struct AutIds {
  uint16_t state_sel, slave_factor, command, status, actual_state, actual_cam, set_signal;
};
constexpr AutIds kRealIds{507, 520, 502, 900, 517, 633, 516};
constexpr AutIds kVirtIds{556, 569, 551, 901, 566, 634, 565};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  MOVIQAXIS_typ* vaxis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_ZK_InitAutData) init_aut = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_ZK_InitAutData_typ load{};
  MC_ZK_InitAutData_typ vload{};
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    init_aut = bind_block<decltype(init_aut)>("MC_ZK_InitAutData");
  }
  void cyclic() {
    if (axis == nullptr || init_aut == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = axis;
    power(&pwr);
    home(&hm);
    init_aut(&load);
    init_aut(&vload);
  }
};

// Two states on the built-in linear cam: state 1 goes to state 2 on
// signal 1, state 2 back to 1 at its end.
mc::CamAutConfig two_states(MOVIQAXIS_typ* master) {
  mc::CamAutConfig c{};
  c.Master = master;
  c.StartState = 1;
  c.StartInterval = 1000.0f;
  c.MaxMasterVelocity = 100000.0f;
  c.State[1].CamDataIndex = kLinearCam;
  c.State[1].MasterFactor = 1000;
  c.State[1].SlaveFactor = 1000;
  c.State[1].Event[0] = {kEventSignal1, 0, {}, 0, 2, {}};
  c.State[2].CamDataIndex = kLinearCam;
  c.State[2].MasterFactor = 1000;
  c.State[2].SlaveFactor = 2000;
  c.State[2].Event[0] = {kEventEndOfState, 0, {}, 0, 1, {}};
  return c;
}

class CellCamAutomat : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("cam_automat", kPeriod),
                                            "CamAutomat", [this] { app_.init(); },
                                            [this] { app_.cyclic(); }));
    ASSERT_NE(app_.init_aut, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(0x40, "gVAxis01", &user), 0);
    app_.vaxis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  }
  void post(std::function<void()> f) { app_.once = std::move(f); }
  uint32_t read(MOVIQAXIS_typ* a, uint16_t id) {
    return fixtures::read_drive_par_id(
        a, id, [this](std::function<void()> f) { post(std::move(f)); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  bool write(MOVIQAXIS_typ* a, uint16_t id, uint32_t v) {
    return fixtures::write_drive_par_id(
        a, id, v, [this](std::function<void()> f) { post(std::move(f)); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  void run_load(MC_ZK_InitAutData_typ& p) {
    p.Execute = 1;
    ASSERT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; }, 3000000));
    ASSERT_EQ(p.ErrorID, 0);
    p.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  }
  // The running automat is in state `s` with the cam data the shadow holds
  // for it.
  void expect_running_in(MOVIQAXIS_typ* a, const AutIds& ids, uint8_t s) {
    const mc::McObj* o = static_cast<mc::McObj*>(a->nc_obj->mc_obj);
    EXPECT_NE(read(a, ids.status) & 1, 0u);
    EXPECT_EQ(read(a, ids.actual_state) & 0xFF, s);
    EXPECT_EQ(read(a, ids.actual_cam) & 0xFFFF, o->cam_shadow.state[s].cam_data_index);
  }
  App app_;
};

TEST_F(CellCamAutomat, ALoadedProgramIsWhatTheDriveHoldsAndRunsWhenStarted) {
  for (const bool virt : {false, true}) {
    SCOPED_TRACE(virt ? "virtual axis" : "real axis");
    MOVIQAXIS_typ* slave = virt ? app_.vaxis : app_.axis;
    const AutIds& ids = virt ? kVirtIds : kRealIds;
    MC_ZK_InitAutData_typ& p = virt ? app_.vload : app_.load;
    mc::CamAutConfig cfg = two_states(virt ? app_.axis : app_.vaxis);
    p.Slave = slave;
    p.StateIndex = 255;
    p.EventIndex = 255;
    p.DataAddress = &cfg;
    ASSERT_NO_FATAL_FAILURE(run_load(p));
    const mc::McObj* o = static_cast<mc::McObj*>(slave->nc_obj->mc_obj);
    EXPECT_EQ(o->CamAutDataFB, 76);
    EXPECT_EQ(o->cam_shadow.global.master_source, virt ? 428 : 412);
    EXPECT_EQ(o->cam_shadow.global.start_state, 1);
    EXPECT_EQ(o->cam_shadow.state[1].event[0].next_state, 2);
    EXPECT_EQ(o->cam_shadow.state[2].slave_factor, 2000);

    // One changed factor: one state selector and one entry.
    cfg.State[2].SlaveFactor = 3000;
    ASSERT_NO_FATAL_FAILURE(run_load(p));
    EXPECT_EQ(o->par_list.transferred, 2u);
    EXPECT_EQ(o->par_list.entries[0].par_id, ids.state_sel);
    EXPECT_EQ(o->par_list.entries[1].par_id, ids.slave_factor);
    EXPECT_EQ(o->cam_shadow.state[2].slave_factor, 3000);

    // Started by ParID, the automat runs the start state and goes to state
    // 2 on signal 1.
    ASSERT_TRUE(write(slave, ids.command, kStart));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    expect_running_in(slave, ids, 1);
    ASSERT_TRUE(write(slave, ids.set_signal, 1));
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    expect_running_in(slave, ids, 2);
  }
}

}  // namespace
