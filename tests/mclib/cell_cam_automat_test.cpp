// MC_ZK_InitAutData in the default cell in complete simulation, run by an
// application program: a configuration of two states with their events
// loaded into the automat of the real axis and of its virtual axis; a
// second load with one changed factor costs one state selector and one
// entry; the automat, started by ParID, runs the loaded program as the axis
// object's shadow has it (the drive's programming ParIDs are write-only, so
// what it holds shows in the running automat's status ParIDs). The same
// program loaded with the single-record loaders after a parameter reset;
// the set position read while it runs, a reset the running automat refuses,
// a value the drive refuses, and the set position of a virtual axis, which
// has no ParID for it. MC_ZK_AutControl programming, commanding and halting
// the automat of the real axis; MC_ZK_AutCommand starting a loaded program,
// following it through its drive bit block and halting it when disabled;
// MC_ZK_CheckAutCompensation answering as the drive's compensation-gear
// limit functions do; MC_ZK_MechPosDeviationComp running the drive's
// pitch-error compensation from a table and switching it off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "drive/motion/cam/compgear.h"
#include "mc_zk_autcommand.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_check_aut_comp.h"
#include "mc_zk_mech_pos_dev_comp.h"
#include "mc_zk_autreset.h"
#include "mc_zk_initautdata.h"
#include "mc_zk_initautrecord.h"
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
constexpr uint16_t kSetPosition = 771;
constexpr uint16_t kStop = 261;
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
  decltype(&MC_ZK_InitAutPar) init_par = nullptr;
  decltype(&MC_ZK_InitAutState) init_state = nullptr;
  decltype(&MC_ZK_InitAutEvent) init_event = nullptr;
  decltype(&MC_ZK_ResetAutPar) reset = nullptr;
  decltype(&MC_ZK_ReadAutPosition) read_pos = nullptr;
  MC_ZK_InitAutPar_typ par{};
  MC_ZK_InitAutState_typ state{};
  MC_ZK_InitAutEvent_typ event{};
  MC_ZK_ResetAutPar_typ rst{};
  MC_ZK_ReadAutPosition_typ pos{};
  decltype(&MC_ZK_AutControl) aut_control = nullptr;
  MC_ZK_AutControl_typ ctl{};
  decltype(&MC_ZK_AutCommand) aut_command = nullptr;
  MC_ZK_AutCommand_typ cmd{};
  decltype(&MC_ZK_CheckAutCompensation) check = nullptr;
  MC_ZK_CheckAutCompensation_typ chk{};
  decltype(&MC_ZK_MechPosDeviationComp) pbc = nullptr;
  MC_ZK_MechPosDeviationComp_typ comp{};
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    init_aut = bind_block<decltype(init_aut)>("MC_ZK_InitAutData");
    init_par = bind_block<decltype(init_par)>("MC_ZK_InitAutPar");
    init_state = bind_block<decltype(init_state)>("MC_ZK_InitAutState");
    init_event = bind_block<decltype(init_event)>("MC_ZK_InitAutEvent");
    reset = bind_block<decltype(reset)>("MC_ZK_ResetAutPar");
    read_pos = bind_block<decltype(read_pos)>("MC_ZK_ReadAutPosition");
    aut_control = bind_block<decltype(aut_control)>("MC_ZK_AutControl");
    aut_command = bind_block<decltype(aut_command)>("MC_ZK_AutCommand");
    check = bind_block<decltype(check)>("MC_ZK_CheckAutCompensation");
    pbc = bind_block<decltype(pbc)>("MC_ZK_MechPosDeviationComp");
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
    if (init_par == nullptr) return;
    init_par(&par);
    init_state(&state);
    init_event(&event);
    reset(&rst);
    read_pos(&pos);
    if (aut_control != nullptr) aut_control(&ctl);
    if (aut_command != nullptr) aut_command(&cmd);
    if (check != nullptr) check(&chk);
    if (pbc != nullptr) pbc(&comp);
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
  // Runs an Execute block to its end; its ErrorID.
  template <class T>
  uint16_t run_block(T& p) {
    p.Execute = 1;
    EXPECT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; }, 3000000));
    const uint16_t error = p.ErrorID;
    p.Execute = 0;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    return error;
  }
  void run_load(MC_ZK_InitAutData_typ& p) { ASSERT_EQ(run_block(p), 0); }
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

// MC_ZK_AutControl owns the automat of the real axis: it programs the two
// states from its instance, starts the automat, moves it on with Signal1,
// stops it, and when disabled under a running automat halts the slave and
// gives it back in Standstill.
TEST_F(CellCamAutomat, TheControlBlockProgramsStartsSignalsStopsAndHaltsWhenDisabled) {
  ASSERT_NE(app_.aut_control, nullptr);
  MC_ZK_AutControl_typ& c = app_.ctl;
  const mc::McObj* o = static_cast<mc::McObj*>(app_.axis->nc_obj->mc_obj);
  mc::CamAutConfig cfg = two_states(app_.vaxis);
  c.Slave = app_.axis;
  c.Deceleration = 200000.0f;
  c.DataAddress = &cfg;
  c.Enable = 1;
  ASSERT_TRUE(run_until([&c] { return c.Valid != 0 || c.Error != 0; }, 3000000));
  ASSERT_EQ(c.ErrorID, 0);
  c.InitData = 1;
  ASSERT_TRUE(run_until([&c] { return c.InitDone != 0 || c.Error != 0; }, 3000000));
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(o->CamAutDataFB, 3);
  EXPECT_EQ(o->cam_master.MasterSource, 412);
  EXPECT_EQ(o->cam_shadow.state[2].slave_factor, 2000);
  c.InitData = 0;

  c.Start = 1;
  ASSERT_TRUE(run_until([&c] { return (c.Busy != 0 && c.ActualStateIndex == 1) || c.Error != 0; },
                        3000000));
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(o->PLCopenAxisState, 2051);
  EXPECT_EQ(c.ActualCamType, read(app_.axis, 529) & 0xFF);
  c.Signal[0] = 1;
  ASSERT_TRUE(run_until([&c] { return c.ActualStateIndex == 2 || c.Error != 0; }, 3000000));
  EXPECT_EQ(c.ErrorID, 0);

  c.Start = 0;
  c.Stop = 1;
  ASSERT_TRUE(run_until([o, &c] { return o->PLCopenAxisState == 512 || c.Error != 0; }, 3000000));
  EXPECT_EQ(c.ErrorID, 0);
  // The halt ended the automat's movement of the slave (status bit 2); it
  // stays linked.
  EXPECT_EQ(read(app_.axis, kRealIds.status) & 2, 0u);
  EXPECT_EQ(c.Running, 0);
  c.Stop = 0;

  c.Start = 1;
  ASSERT_TRUE(run_until([o] { return o->PLCopenAxisState == 2051; }, 3000000));
  c.Enable = 0;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0; }, 3000000));
  EXPECT_EQ(c.Error, 0);
  EXPECT_EQ(o->PLCopenAxisState, 512);
  EXPECT_EQ(app_.axis->move_subject, 0);
}

TEST_F(CellCamAutomat, TheSingleRecordLoadersProgramWhatTheDriveRunsAndItsSetPositionIsRead) {
  MOVIQAXIS_typ* slave = app_.axis;
  const mc::McObj* o = static_cast<mc::McObj*>(slave->nc_obj->mc_obj);
  // All parameters back to the drive's defaults first.
  app_.rst.Axis = slave;
  app_.rst.GlobalIndex = 0;
  app_.rst.StateIndex = 255;
  ASSERT_EQ(run_block(app_.rst), 0);
  EXPECT_EQ(o->CamAutDataFB, 136);

  // The global part with the virtual axis of the drive as master.
  app_.par.Master = app_.vaxis;
  app_.par.Slave = slave;
  app_.par.StartState = 1;
  app_.par.StartInterval = 1000.0f;
  app_.par.MaxMasterVelocity = 100000.0f;
  ASSERT_EQ(run_block(app_.par), 0);
  EXPECT_EQ(o->CamAutDataFB, 9);
  EXPECT_EQ(o->cam_master.MasterSource, 412);
  EXPECT_EQ(o->cam_master.MasterAxis, app_.vaxis);

  // Two states on the linear cam, and one event each.
  app_.state.Master = app_.vaxis;
  app_.state.Slave = slave;
  app_.state.CamDataIndex = kLinearCam;
  app_.state.MasterFactor = 1000;
  for (const uint8_t s : {1, 2}) {
    app_.state.StateIndex = s;
    app_.state.SlaveFactor = 1000 * s;
    ASSERT_EQ(run_block(app_.state), 0);
  }
  EXPECT_EQ(o->CamAutDataFB, 10);
  app_.event.Slave = slave;
  app_.event.StateIndex = 1;
  app_.event.Type = kEventSignal1;
  app_.event.NextState = 2;
  ASSERT_EQ(run_block(app_.event), 0);
  app_.event.StateIndex = 2;
  app_.event.Type = kEventEndOfState;
  app_.event.NextState = 1;
  ASSERT_EQ(run_block(app_.event), 0);
  EXPECT_EQ(o->CamAutDataFB, 8);

  // A next state the drive does not have: refused before anything is sent.
  app_.event.EventIndex = 1;
  app_.event.NextState = 15;
  app_.event.Type = 0;
  EXPECT_EQ(run_block(app_.event), 29217);

  // The slave homed away from 0, so that its set position has a value.
  app_.hm.Position = 8250.0f;
  app_.hm.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.hm.Done != 0 || app_.hm.Error != 0; }, 3000000));
  ASSERT_EQ(app_.hm.ErrorID, 0);
  app_.hm.Execute = 0;

  // Started by ParID, the automat runs state 1 and goes to 2 on signal 1.
  ASSERT_TRUE(write(slave, kRealIds.command, kStart));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  EXPECT_NE(read(slave, kRealIds.status) & 1, 0u);
  EXPECT_EQ(read(slave, kRealIds.actual_state) & 0xFF, 1u);
  EXPECT_EQ(read(slave, kRealIds.actual_cam) & 0xFFFF, kLinearCam);
  ASSERT_TRUE(write(slave, kRealIds.set_signal, 1));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  EXPECT_EQ(read(slave, kRealIds.actual_state) & 0xFF, 2u);

  // The running automat refuses a reset.
  EXPECT_EQ(run_block(app_.rst), 29217);

  // The set position, with the master standing: what ParID 771 holds, in
  // user units within the axis period.
  app_.pos.Axis = slave;
  app_.pos.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.pos.Done != 0 || app_.pos.Error != 0; }, 3000000));
  ASSERT_EQ(app_.pos.ErrorID, 0);
  const auto raw = static_cast<int32_t>(read(slave, kSetPosition));
  EXPECT_EQ(raw, static_cast<int32_t>(8250 * o->modulo.factor));  // where the automat took over
  EXPECT_EQ(app_.pos.RawValue, raw);
  const mc::McModuloData& m = o->modulo;
  int64_t d = raw;
  if (m.period != 0) d = ((int64_t{raw} - m.act_period_offset) % m.period + m.period) % m.period;
  EXPECT_FLOAT_EQ(app_.pos.Position, static_cast<float>(d) * m.inv_factor);
  app_.pos.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(app_.pos.Position, 0.0f);
  ASSERT_TRUE(write(slave, kRealIds.command, kStop));

  // A virtual axis has no set position ParID: the read is refused.
  app_.pos.Axis = app_.vaxis;
  bool done_seen = false;
  app_.pos.Execute = 1;
  ASSERT_TRUE(run_until([this, &done_seen] {
    done_seen = done_seen || app_.pos.Done != 0;
    return app_.pos.Done != 0 || app_.pos.Error != 0;
  }, 3000000));
  EXPECT_FALSE(done_seen);
  EXPECT_EQ(app_.pos.ErrorID, 29226);
  EXPECT_EQ(app_.pos.Position, 0.0f);
}

}  // namespace

namespace {

TEST_F(CellCamAutomat, TheCommandBlockStartsALoadedProgramFollowsItAndHaltsItWhenDisabled) {
  ASSERT_NE(app_.aut_command, nullptr);
  const mc::McObj* o = static_cast<mc::McObj*>(app_.axis->nc_obj->mc_obj);
  mc::CamAutConfig cfg = two_states(app_.vaxis);
  app_.load.Slave = app_.axis;
  app_.load.StateIndex = 255;
  app_.load.EventIndex = 255;
  app_.load.DataAddress = &cfg;
  ASSERT_NO_FATAL_FAILURE(run_load(app_.load));
  MC_ZK_AutCommand_typ& c = app_.cmd;
  c.Slave = app_.axis;
  c.Deceleration = 20000.0f;
  c.Start = 1;  // held through the enabling: starts once valid
  c.Enable = 1;
  ASSERT_TRUE(run_until([&c] { return (c.Running != 0 && c.ActualStateIndex == 1) || c.Error != 0; },
                        3000000));
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(o->PLCopenAxisState, 2051);
  EXPECT_EQ(c.InCam, 1);
  EXPECT_EQ(c.InCompensation, 0);
  EXPECT_EQ(c.StandBy, 0);
  // The drive's bit block packs what the automat's ParIDs say.
  EXPECT_EQ(c.StatusWord & 0xFF, read(app_.axis, kRealIds.status) & 0xFF);
  EXPECT_EQ(c.ActualCamDataIndex, read(app_.axis, kRealIds.actual_cam) & 0xFFFF);
  c.SetSignal1 = 1;
  ASSERT_TRUE(run_until([&c] { return c.ActualStateIndex == 2 || c.Error != 0; }, 3000000));
  EXPECT_EQ(c.ErrorID, 0);
  EXPECT_EQ(c.ActualStateIndex, read(app_.axis, kRealIds.actual_state) & 0xFF);

  c.Enable = 0;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0; }, 3000000));
  EXPECT_EQ(c.Error, 0);
  EXPECT_EQ(o->PLCopenAxisState, 512);
  EXPECT_EQ(app_.axis->move_subject, 0);
  EXPECT_EQ(read(app_.axis, kRealIds.status) & 2, 0u);
}

TEST_F(CellCamAutomat, TheCompensationCheckAnswersAsTheDrivesLimitFunctions) {
  using namespace drv;
  ASSERT_NE(app_.check, nullptr);
  MC_ZK_CheckAutCompensation_typ& k = app_.chk;
  const mc::McObj* slave = static_cast<mc::McObj*>(app_.axis->nc_obj->mc_obj);
  const mc::McObj* master = static_cast<mc::McObj*>(app_.vaxis->nc_obj->mc_obj);
  const struct {
    uint16_t mode;
    bool master;
    float slave_distance, accel;
  } cases[] = {{1, true, 20.0f, 2000.0f},  {1, true, 20.0f, 1.0f},  {2, true, 20.0f, 2000.0f},
               {2, false, -20.0f, 2000.0f}, {3, true, 0.0f, 2000.0f}, {4, true, 0.0f, 2000.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + (c.master ? 1 : 0));
    k = MC_ZK_CheckAutCompensation_typ{};
    k.Slave = app_.axis;
    k.Master = c.master ? app_.vaxis : nullptr;
    k.Mode = c.mode;
    k.MasterMaxVelocity = 100.0f;
    k.MasterCompDistance = 90.0f;
    k.SlaveCompDistance = c.slave_distance;
    k.StartSlope = 1.0f;
    k.EndSlope = 0.0f;
    k.SlaveMaxVelocity = 400.0f;
    k.SlaveMinVelocity = -400.0f;
    k.SlaveMaxAccel1 = c.accel;
    k.SlaveMaxAccel2 = c.accel;
    k.Execute = 1;
    ASSERT_TRUE(run_until([&k] { return k.Done != 0 || k.Error != 0; }, 3000000));
    // The drive's functions on the values the block sent.
    CamAutCompData d{};
    d.sx = static_cast<float>(k.MasterDistance);
    d.sy = static_cast<float>(k.SlaveDistance);
    d.vm = k.Scaled[0];
    d.vs = k.Scaled[3] * d.vm;
    d.ve = k.Scaled[4] * d.vm;
    d.vmax = k.Scaled[5];
    d.vmin = k.Scaled[6];
    d.a1 = k.Scaled[7];
    d.a2 = k.Scaled[8];
    d.inv_a1 = 1.0f / d.a1;
    d.r = d.a1 / d.a2;
    CamPoly sections[kCompSections] = {};
    float expected = 0.0f;
    bool ok = true;
    switch (c.mode) {
      case 1:
        ok = init_compgear(&d, sections) == kCompOk;
        break;
      case 2:
        ASSERT_EQ(sx_min_compgear(&d, &expected), 0);
        expected = std::trunc(expected + 1.1f);
        d.sx = expected;
        ok = init_compgear(&d, sections) == kCompOk;
        if (c.master) expected *= master->modulo.inv_factor;
        break;
      default:
        ASSERT_EQ(c.mode == 3 ? sy_pos_max_compgear(&d, &expected) : sy_neg_max_compgear(&d, &expected), 0);
        expected = std::trunc(expected);
        d.sy = expected;
        ok = init_compgear(&d, sections) == kCompOk;
        expected *= slave->modulo.inv_factor;
        break;
    }
    if (ok) {
      EXPECT_EQ(k.ErrorID, 0);
      EXPECT_FLOAT_EQ(k.ResultDistance, expected);
    } else {
      EXPECT_EQ(k.ErrorID, 29310);
    }
    EXPECT_TRUE(c.accel > 1.0f ? ok : !ok);  // the cases cover both answers
    k.Execute = 0;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  }
}

}  // namespace

namespace {

TEST_F(CellCamAutomat, ThePitchErrorCompensationRunsFromATableAndIsSwitchedOff) {
  ASSERT_NE(app_.pbc, nullptr);
  const mc::McObj* o = static_cast<mc::McObj*>(app_.axis->nc_obj->mc_obj);
  const float f = static_cast<float>(o->modulo.factor);
  const int32_t position = o->modulo.act_pos_in_period + o->modulo.act_period_offset;
  // Five support points around the axis's position, the deviation rising.
  static float positions[5];
  static const float deviations[5] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f};
  for (int i = 0; i < 5; ++i) positions[i] = (static_cast<float>(position) + 100.0f * (i - 2)) / f;
  MC_ZK_MechPosDeviationComp_typ& c = app_.comp;
  c.Axis = app_.axis;
  c.Mode = 3;
  c.Table = {positions, deviations, 5, {}};
  c.Enable = 1;
  ASSERT_TRUE(run_until([&c] { return c.Active != 0 || c.Error != 0; }, 3000000));
  ASSERT_EQ(c.ErrorID, 0);
  const uint32_t status = read(app_.axis, 1542) & 0xFFFF;
  EXPECT_GE(status, 6u);
  EXPECT_LE(status, 8u);
  // The curve block's output over the axis position is the table's value
  // there, negated for the load position.
  // Parameter 8 of the curve block (drive type 16) of the block's slot.
  const auto output_par_id = static_cast<uint16_t>(0x7800 + 16 * 512 + 8 * 8 + c.CurveSlot);
  const uint32_t raw = read(app_.axis, output_par_id);
  float out = 0.0f;
  std::memcpy(&out, &raw, sizeof out);
  EXPECT_NEAR(out, -deviations[2] * f, 0.05f * f);
  EXPECT_STREQ(o->mc_mod->cam_table_slots[15].Name, "pbc_pos");

  c.Enable = 0;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0; }, 3000000));
  EXPECT_EQ(c.Error, 0);
  EXPECT_EQ(read(app_.axis, 1542) & 0xFFFF, 0u);
  EXPECT_EQ(read(app_.axis, 1510) & 0xFFFF, 0u);
  EXPECT_EQ(o->mc_mod->comp_semaphore[0], 0);
}

}  // namespace

namespace {

TEST_F(CellCamAutomat, AConstantBacklashRunsFromTheVariableBlock) {
  ASSERT_NE(app_.pbc, nullptr);
  const mc::McObj* o = static_cast<mc::McObj*>(app_.axis->nc_obj->mc_obj);
  MC_ZK_MechPosDeviationComp_typ& c = app_.comp;
  c.Axis = app_.axis;
  c.Mode = 2;
  c.Backlash = 5.0f;
  c.CompensationTime = 0.01f;
  c.NoiseLimit = 0.1f;
  c.BacklashInertia = 0.001f;
  c.Enable = 1;
  ASSERT_TRUE(run_until([&c] { return c.Active != 0 || c.Error != 0; }, 3000000));
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(read(app_.axis, 1542) & 0xFFFF, 7u);
  EXPECT_EQ(read(app_.axis, 1510) & 0xFFFF, 2u);
  // The arresters are the variable block's parameters 4 and 5 (drive type
  // 8): 0 and the backlash in drive units.
  const auto var = [&c](uint8_t p) { return static_cast<uint16_t>(0x7800 + 8 * 512 + 8 * p + c.VariableSlot); };
  EXPECT_EQ(read(app_.axis, 1514) & 0xFFFF, var(4));
  EXPECT_EQ(read(app_.axis, 1515) & 0xFFFF, var(5));
  const uint32_t raw = read(app_.axis, var(5));
  float upper = 0.0f;
  std::memcpy(&upper, &raw, sizeof upper);
  EXPECT_FLOAT_EQ(upper, 5.0f * static_cast<float>(o->modulo.factor));
  c.Enable = 0;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0; }, 3000000));
  EXPECT_EQ(c.Error, 0);
  EXPECT_EQ(read(app_.axis, 1542) & 0xFFFF, 0u);
}

}  // namespace
