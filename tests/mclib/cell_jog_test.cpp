// The jog moves, the forced hardware inputs and the simulation switch in
// the virtual controller: the main job's project (both axes with a
// position period, their drives in complete simulation) without its
// program, and a test program in the 10 ms task class that calls the
// blocks on the first axis. The jogs move the simulated motor: a velocity
// jog reaches its speed and halts when the button is released, a limit jog
// held to the end stands at its limit, a target jog ends at its target in
// the direction of its button. Forced inputs reach the drive's switch and
// trigger states; the simulation switch ends on the axis structure's flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_hw_inputs.h"
#include "mc_jog.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_read.h"
#include "mc_simulation.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint32_t kAxActPosition = 1104;  // i32, drive units
constexpr uint32_t kAxActVelocity = 1108;  // f32, drive units/s
constexpr uint16_t kSubjectParId = 165;
constexpr uint16_t kActionWrite = 264;
constexpr uint16_t kActionRead = 265;
constexpr float kSpeed = 20000.0f;   // units/s (one drive unit per unit)
constexpr float kRamp = 250000.0f;   // units/s^2
constexpr int8_t kHwKindSlot1 = 9;   // a drive whose digital I/O is on slot 1

// The test program: MC_Power and the blocks under test on the first axis,
// each called once per cycle while the test uses it, and what the program
// saw of the axis.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_ZK_JogVelocity) jog_velocity = nullptr;
  decltype(&MC_ZK_JogLimitPosition) jog_limit = nullptr;
  decltype(&MC_ZK_JogTargetPosition) jog_target = nullptr;
  decltype(&MC_ZK_SetHardwareInputs) set_inputs = nullptr;
  decltype(&MC_ZK_Simulation) simulation = nullptr;
  decltype(&MC_ReadDigitalInput) read_input = nullptr;
  MC_Power_typ pwr{};
  MC_ZK_JogVelocity_typ jv{};
  MC_ZK_JogLimitPosition_typ jl{};
  MC_ZK_JogTargetPosition_typ jt{};
  MC_ZK_SetHardwareInputs_typ hwi{};
  MC_ZK_Simulation_typ sim{};
  MC_ReadDigitalInput_typ din{};
  float min_velocity = 0.0f;  // drive units/s, since the last reset
  float max_velocity = 0.0f;
  uint32_t written_calls = 0;  // calls that showed Written
  // Runs in the program's cycle before the blocks, once.
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    jog_velocity = bind_block<decltype(jog_velocity)>("MC_ZK_JogVelocity");
    jog_limit = bind_block<decltype(jog_limit)>("MC_ZK_JogLimitPosition");
    jog_target = bind_block<decltype(jog_target)>("MC_ZK_JogTargetPosition");
    set_inputs = bind_block<decltype(set_inputs)>("MC_ZK_SetHardwareInputs");
    simulation = bind_block<decltype(simulation)>("MC_ZK_Simulation");
    read_input = bind_block<decltype(read_input)>("MC_ReadDigitalInput");
  }
  void cyclic() {
    if (axis == nullptr || read_input == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = jv.Axis = jl.Axis = jt.Axis = hwi.Axis = sim.Axis = din.Axis = axis;
    power(&pwr);
    jog_velocity(&jv);
    jog_limit(&jl);
    jog_target(&jt);
    set_inputs(&hwi);
    simulation(&sim);
    read_input(&din);
    written_calls += hwi.Written;
    const float v = axis_f32(axis, kAxActVelocity);
    min_velocity = std::fmin(min_velocity, v);
    max_velocity = std::fmax(max_velocity, v);
  }
};

template <class Jog>
void ramps(Jog& j) {
  j.Velocity = kSpeed;
  j.Acceleration = j.Deceleration = kRamp;
}

class CellJog : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::project_store_without(
        "jog", FIRST_MOTION_PROJECT, "program motion 3 first_motion.so\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "Jog", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.read_input, nullptr);
    uint32_t user = 0;
    constexpr uint8_t kAccessLookUp = 0x40;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << state();
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 5000000) {
    return controller_->run_until(done, limit_us);
  }
  void run_cycles(uint64_t n) { controller_->run_cycles(kAppTaskClass, n); }
  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(app_.axis->nc_obj->mc_obj); }
  uint16_t state() const { return obj()->PLCopenAxisState; }
  int32_t position() const { return axis_i32(app_.axis, kAxActPosition); }
  float velocity() const { return axis_f32(app_.axis, kAxActVelocity); }
  void power_on() {
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    ASSERT_EQ(state(), mc::mcSTATE_STANDSTILL);
  }
  // A ParID request through the manager's ParID service, as an
  // application issues it: its answer (the ParID, or 0xFFFF).
  uint16_t par_id_request(uint16_t action, uint16_t par_id, void* data) {
    app_.once = [this, action, par_id, data] {
      app_.axis->request.par_id = par_id;
      app_.axis->request.data = data;
      EXPECT_EQ(ncaction(app_.axis->nc_obj, kSubjectParId, action), 0);
    };
    const bool answered = run_until([this, par_id] {
      return app_.once == nullptr &&
             (app_.axis->request.status == par_id || app_.axis->request.status == 0xFFFF);
    });
    EXPECT_TRUE(answered);
    return app_.axis->request.status;
  }
  int32_t drive_i32(uint16_t par_id) {
    int32_t value = 0;
    EXPECT_EQ(par_id_request(kActionRead, par_id, &value), par_id);
    return value;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

// ---- the jogs on the simulated motor ----

TEST_F(CellJog, AVelocityJogReachesItsSpeedAndHaltsWhenTheButtonIsReleased) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  MC_ZK_JogVelocity_typ& j = app_.jv;
  ramps(j);
  j.Enable = 1;
  ASSERT_TRUE(run_until([&] { return j.Ready != 0 || j.Error != 0; }));
  j.JogPositive = 1;
  ASSERT_TRUE(run_until([&] { return std::fabs(velocity() - kSpeed) < 0.01f * kSpeed || j.Error; }));
  EXPECT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_EQ(j.Jogging, 1);
  EXPECT_EQ(state(), mc::mcSTATE_CONTINUOUS);
  run_cycles(20);  // held: it stays at its speed
  EXPECT_NEAR(velocity(), kSpeed, 0.01f * kSpeed);

  j.JogPositive = 0;
  ASSERT_TRUE(run_until([&] { return j.Jogging == 0 || j.Error != 0; }));
  EXPECT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);
  EXPECT_NEAR(velocity(), 0.0f, 1.0f);
  EXPECT_EQ(j.Ready, 1);
  j.Enable = 0;
  run_cycles(2);
  EXPECT_EQ(j.Busy + j.Ready + j.Error, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

TEST_F(CellJog, ALimitJogHeldToTheEndStandsAtItsLimitInDriveUnits) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  MC_ZK_JogLimitPosition_typ& j = app_.jl;
  ramps(j);
  const int32_t start = position();
  // Halves round away from zero: 12345.5 units are 12346 drive units.
  j.FirstPosition = static_cast<float>(start) - 4321.5f;
  j.LastPosition = static_cast<float>(start) + 12345.5f;
  j.Enable = 1;
  j.JogPositive = 1;
  ASSERT_TRUE(run_until([&] { return j.LimitReached != 0 || j.Error != 0; }));
  ASSERT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_EQ(j.Jogging, 0);
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(drive_i32(1417), start + 12346);  // the drive's absolute target
  EXPECT_EQ(obj()->modulo.set_period_offset + obj()->modulo.set_pos_in_period, start + 12346);
  EXPECT_NEAR(position(), start + 12346, 1);
  EXPECT_NEAR(app_.max_velocity, kSpeed, 0.01f * kSpeed);

  // Released at the limit; then to the lower one.
  j.JogPositive = 0;
  run_cycles(2);
  EXPECT_EQ(j.LimitReached, 0);
  j.JogNegative = 1;
  ASSERT_TRUE(run_until([&] { return j.LimitReached != 0 || j.Error != 0; }));
  ASSERT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_NEAR(position(), start - 4322, 1);
  EXPECT_EQ(app_.axis->err.errors, 0);
}

TEST_F(CellJog, ATargetJogEndsAtItsTargetInTheDirectionOfTheButton) {
  ASSERT_NO_FATAL_FAILURE(power_on());
  MC_ZK_JogTargetPosition_typ& j = app_.jt;
  ramps(j);
  j.TargetPosition = 30000.0f;
  j.MoveToTarget = 1;
  j.Enable = 1;
  j.JogPositive = 1;
  ASSERT_TRUE(run_until([&] { return j.TargetReached != 0 || j.Error != 0; }));
  ASSERT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_NEAR(position(), 30000, 1);
  EXPECT_EQ(obj()->modulo.set_pos_in_period, 30000);
  EXPECT_GT(app_.max_velocity, 0.9f * kSpeed);
  EXPECT_GT(app_.min_velocity, -1.0f);  // it went the positive way

  j.JogPositive = 0;
  run_cycles(2);
  EXPECT_EQ(j.TargetReached, 0);
  app_.min_velocity = app_.max_velocity = 0.0f;
  j.TargetPosition = 10000.0f;
  j.JogNegative = 1;
  ASSERT_TRUE(run_until([&] { return j.TargetReached != 0 || j.Error != 0; }));
  ASSERT_EQ(j.Error, 0) << j.ErrorID;
  EXPECT_NEAR(position(), 10000, 1);
  EXPECT_LT(app_.min_velocity, -0.9f * kSpeed);
  EXPECT_LT(app_.max_velocity, 1.0f);  // the negative way
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);
}

// ---- forced inputs ----

TEST_F(CellJog, ForcedInputsReachTheDriveOneWritePerChange) {
  // The drive forces the inputs whose force enable bit is set: the
  // reference switch and trigger 1 (trigger 2 is the quick-stop input).
  uint8_t enable_bits = 0x09;
  ASSERT_EQ(par_id_request(kActionWrite, mc::mcPARID_DIN_FORCE_ENABLE, &enable_bits),
            mc::mcPARID_DIN_FORCE_ENABLE);
  MC_ZK_SetHardwareInputs_typ& h = app_.hwi;
  h.Enable = 1;
  ASSERT_TRUE(run_until([&] { return app_.written_calls != 0 || h.Error != 0; }));
  ASSERT_EQ(h.Error, 0) << h.ErrorID;
  EXPECT_EQ(h.ForceValue, 0);
  run_cycles(10);
  EXPECT_EQ(app_.written_calls, 1u);  // once, for one call; unchanged inputs write nothing
  EXPECT_EQ(h.Valid, 1);

  h.Trigger2 = 1;
  ASSERT_TRUE(run_until([&] { return app_.written_calls == 2 || h.Error != 0; }));
  EXPECT_EQ(h.ForceValue, 16);
  run_cycles(5);
  EXPECT_EQ(app_.written_calls, 2u);
  EXPECT_EQ(drive_i32(464), 0);  // not enabled for forcing: the quick-stop input stays

  h.Trigger2 = 0;
  h.ReferenceSwitch = 1;
  h.Trigger1 = 1;
  ASSERT_TRUE(run_until([&] { return app_.written_calls == 3 || h.Error != 0; }));
  EXPECT_EQ(h.ForceValue, 9);
  EXPECT_NE(drive_i32(460), 0);  // reference switch
  EXPECT_EQ(drive_i32(461), 0);
  EXPECT_EQ(drive_i32(462), 0);
  EXPECT_NE(drive_i32(463), 0);  // trigger 1
  EXPECT_EQ(drive_i32(464), 0);

  // On a working axis too: the drive takes the force value with its
  // controller on.
  ASSERT_NO_FATAL_FAILURE(power_on());
  h.Trigger1 = 0;
  ASSERT_TRUE(run_until([&] { return app_.written_calls == 4 || h.Error != 0; }));
  EXPECT_EQ(h.Error, 0) << h.ErrorID;
  EXPECT_EQ(drive_i32(463), 0);
  EXPECT_NE(drive_i32(460), 0);
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);

  // The inputs of the drive's digital-I/O block, which MC_ReadDigitalInput
  // shows (here input 7 of slot 1, on a drive whose I/O is on slot 1), are
  // the inputs as wired: forcing does not change them.
  app_.axis->hw_kind = kHwKindSlot1;
  app_.din.IO = {1, 7};
  app_.din.Enable = 1;
  ASSERT_TRUE(run_until([&] { return app_.din.Valid != 0 || app_.din.Error != 0; }));
  EXPECT_EQ(app_.din.Error, 0) << app_.din.ErrorID;
  EXPECT_EQ(app_.din.Value, 0);

  h.Enable = 0;
  run_cycles(2);
  EXPECT_EQ(h.Valid + h.Busy + h.Error + h.Written, 0);
  EXPECT_NE(drive_i32(460), 0);  // the inputs stay forced as last written
}

// ---- the simulation switch ----

TEST_F(CellJog, TheSimulationSwitchEndsOnTheAxisStructuresFlags) {
  MC_ZK_Simulation_typ& s = app_.sim;
  auto run_mode = [&](uint16_t mode) {
    s.Execute = 0;
    run_cycles(2);
    s.Mode = mode;
    s.Execute = 1;
    EXPECT_TRUE(run_until([&] { return s.Done != 0 || s.Error != 0; })) << mode;
    return s.Error != 0 ? s.ErrorID : uint16_t{0};
  };
  EXPECT_EQ(run_mode(mc::mcSIM_OFF), 0);
  EXPECT_EQ(app_.axis->sim_on, 0);
  EXPECT_EQ(run_mode(mc::mcSIM_ON), 0);
  EXPECT_EQ(app_.axis->sim_on, 1);
  EXPECT_EQ(obj()->sim_mode, mc::mcSIM_ON);
  EXPECT_EQ(run_mode(mc::mcSIM_OFF), 0);
  EXPECT_EQ(app_.axis->sim_on, 0);
  EXPECT_EQ(run_mode(mc::mcSIM_WRITE), 0);
  EXPECT_EQ(app_.axis->sim_initialised, 1);
  EXPECT_EQ(run_mode(mc::mcSIM_WRITE_ON), 0);
  EXPECT_EQ(app_.axis->sim_on, 1);
  EXPECT_EQ(run_mode(mc::mcSIM_READ), 0);
  EXPECT_EQ(app_.axis->sim_initialised, 1);
  EXPECT_EQ(run_mode(mc::mcSIM_OFF), 0);

  // Already off: Done in the first call, without an NC action.
  s.Execute = 0;
  run_cycles(2);
  s.Mode = mc::mcSIM_OFF;
  app_.once = [&] {
    s.Execute = 1;
    app_.simulation(&s);
    EXPECT_EQ(s.Done, 1);
    EXPECT_EQ(s.State, mc::mcSIMB_DONE);
  };
  run_cycles(1);

  EXPECT_EQ(run_mode(1000), mc::mcERR_INVALID_INPUT);
  // The simulated drive's hardware-type code has bit 7 set: the block
  // refuses 1282 itself. With another code it reaches the drive, which
  // refuses ParID 110 = 1282.
  const int8_t kind = app_.axis->hw_kind;
  ASSERT_NE(static_cast<uint8_t>(kind) & 0x80, 0);
  EXPECT_EQ(run_mode(mc::mcSIM_ON_2), mc::mcERR_INVALID_INPUT);
  app_.axis->hw_kind = static_cast<int8_t>(static_cast<uint8_t>(kind) & 0x7F);
  EXPECT_EQ(run_mode(mc::mcSIM_ON_2), mc::mcERR_DRIVE_ERRORSTOP);
  app_.axis->hw_kind = kind;

  ASSERT_NO_FATAL_FAILURE(power_on());
  EXPECT_EQ(run_mode(mc::mcSIM_ON), mc::mcERR_AXIS_STATE);
  EXPECT_EQ(run_mode(mc::mcSIM_READ), 0);  // in any state
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);
}

}  // namespace
