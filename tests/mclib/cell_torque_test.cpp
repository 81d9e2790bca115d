// The torque control blocks in the default cell in complete simulation, run
// by an application program: MC_TorqueControl from Standstill settles where
// the drive's speed correction cancels the torque, MC_Stop and a jog take
// the axis from it and end torque control in the drive;
// MC_ZK_TorqueControl is started by Start and by an event ParID, takes an
// InitData update, settles at its upper speed limit with the window
// narrowed by the torque, ends at its time limit once torque control is
// off, and leaves the axis in Standstill when disabled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_jog.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_stop.h"
#include "mc_torque.h"
#include "mc_torque_values.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::axis_f32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kAppCycle = 0.01f;    // s
constexpr uint16_t kSubjectParId = 165;
constexpr uint16_t kActionWrite = 264;
constexpr uint16_t kMotorTorqueConstant = 55;  // Nm per A rms
constexpr uint16_t kSctrlGain = 253;           // A per rev/s
constexpr uint16_t kSetIsq = 213;              // A amplitude: the set q current
constexpr uint16_t kUserI4 = 584;              // a user variable of the drive
constexpr uint16_t kTctrlStatus = 1387;
constexpr float kTorque = 0.2f;  // Nm
constexpr float kLimit = 2.0f;   // motor rev/s
constexpr float kRamp = 10.0f;   // motor rev/s^2

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Stop) stop = nullptr;
  decltype(&MC_TorqueControl) torque = nullptr;
  decltype(&MC_ZK_TorqueControl) zk_torque = nullptr;
  decltype(&MC_ZK_JogVelocity) jog = nullptr;
  MC_Power_typ pwr{};
  MC_Stop_typ stp{};
  MC_TorqueControl_typ tc{};
  MC_ZK_TorqueControl_typ zk{};
  MC_ZK_JogVelocity_typ jv{};
  // The instances as the program saw them after its calls (the blocks
  // rewrite their outputs during a call).
  MC_Power_typ pwr_seen{};
  MC_Stop_typ stp_seen{};
  MC_TorqueControl_typ tc_seen{};
  MC_ZK_TorqueControl_typ zk_seen{};
  MC_ZK_JogVelocity_typ jv_seen{};
  std::function<void()> once;  // runs in the program's cycle before the blocks

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    stop = bind_block<decltype(stop)>("MC_Stop");
    torque = bind_block<decltype(torque)>("MC_TorqueControl");
    zk_torque = bind_block<decltype(zk_torque)>("MC_ZK_TorqueControl");
    jog = bind_block<decltype(jog)>("MC_ZK_JogVelocity");
  }
  void cyclic() {
    if (axis == nullptr || jog == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = stp.Axis = tc.Axis = zk.Axis = jv.Axis = axis;
    power(&pwr);
    torque(&tc);
    zk_torque(&zk);
    jog(&jv);
    stop(&stp);
    pwr_seen = pwr;
    stp_seen = stp;
    tc_seen = tc;
    zk_seen = zk;
    jv_seen = jv;
  }
};

class CellTorque : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("torque", kPeriod), "Torque",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.jog, nullptr);
    app_.axis = axis_;
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr_seen.Status != 0 || app_.pwr_seen.Error != 0; }));
    ASSERT_EQ(app_.pwr_seen.Error, 0) << app_.pwr_seen.ErrorID;
    ASSERT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    // The load scaling: units per load revolution and motor revolutions.
    uint32_t ru = 0;
    uint32_t rm = 0;
    std::memcpy(&ru, reinterpret_cast<const uint8_t*>(axis_) + mc::mcAX_UNITS_PER_REV, sizeof ru);
    std::memcpy(&rm, reinterpret_cast<const uint8_t*>(axis_) + mc::mcAX_MOTOR_REVS, sizeof rm);
    ASSERT_GT(ru, 0u);
    ASSERT_GT(rm, 0u);
    scale_.drive = static_cast<float>(rm) / static_cast<float>(ru);
    scale_.user = static_cast<float>(obj_->modulo.factor) * scale_.drive;
  }
  void run_for(float seconds) { controller_->run_cycles(kAppTaskClass, static_cast<uint64_t>(seconds / kAppCycle)); }
  uint32_t read(uint16_t parid) {
    return fixtures::read_drive_par_id(
        axis_, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float read_f32(uint16_t parid) {
    const uint32_t bits = read(parid);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  void write(uint16_t parid, uint32_t value) {
    value_ = value;
    app_.once = [this, parid] {
      axis_->request.par_id = parid;
      axis_->request.data = &value_;
      EXPECT_EQ(ncaction(axis_->nc_obj, kSubjectParId, kActionWrite), 0);
    };
    EXPECT_TRUE(run_until([this, parid] {
      return app_.once == nullptr && (axis_->request.status == parid || axis_->request.status == 0xFFFF);
    }));
    EXPECT_EQ(axis_->request.status, parid);
  }
  // The axis's speed in motor rev/s.
  float motor_speed() const { return axis_f32(axis_, mc::mcAX_MON_VELOCITY) * scale_.drive; }
  // A motor speed in axis units/s (and accelerations alike).
  float axis_units(float motor) const { return motor / scale_.user; }
  // Where torque control settles above a speed limit: the correction
  // (limit - n) x Kp cancels the torque's q current, less what the load
  // takes.
  float settled(float limit) {
    const float kp = read_f32(kSctrlGain);
    const float isq = kTorque / (read_f32(kMotorTorqueConstant) * 0.70710677f);
    const float iq = read_f32(kSetIsq);
    return limit + (isq - iq) / kp;
  }

  App app_;
  mc::MotorScale scale_{};
  uint32_t value_ = 0;
};

TEST_F(CellTorque, TorqueControlSettlesAboveItsSpeedLimitAndAStopTakesTheAxis) {
  MC_TorqueControl_typ& tc = app_.tc;
  tc.Torque = kTorque;
  tc.TorqueRamp = 1000.0f;
  tc.Velocity = axis_units(kLimit);
  tc.Acceleration = axis_units(kRamp);
  tc.Execute = 1;
  const MC_TorqueControl_typ& seen = app_.tc_seen;
  ASSERT_TRUE(run_until([&] { return seen.InVelocityLimit != 0 || seen.Error != 0; }, 3000000))
      << int{seen.State};
  ASSERT_EQ(app_.tc_seen.ErrorID, 0);
  EXPECT_EQ(app_.tc_seen.Active, 1);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_TORQUE_CONTROL);
  run_for(1.0f);
  EXPECT_EQ(app_.tc_seen.InTorque, 1);
  EXPECT_EQ(app_.tc_seen.Busy, 1);
  const float n = settled(kLimit);
  EXPECT_NEAR(motor_speed(), n, 0.01f * n);
  EXPECT_GT(motor_speed(), kLimit + 0.5f * (n - kLimit));  // the correction shows

  app_.stp.Deceleration = axis_units(50.0f);
  app_.stp.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.stp_seen.Done != 0 || app_.stp_seen.Error != 0; }, 5000000));
  ASSERT_EQ(app_.stp_seen.ErrorID, 0);
  EXPECT_EQ(app_.tc_seen.CommandAborted, 1);
  EXPECT_EQ(read(kTctrlStatus) & 0x1, 0u);
  run_for(0.1f);
  EXPECT_NEAR(motor_speed(), 0.0f, 0.01f);
  tc.Execute = 0;
  app_.stp.Execute = 0;
  run_for(0.05f);
  EXPECT_EQ(app_.tc_seen.CommandAborted, 0);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

TEST_F(CellTorque, AJogTakesTheAxisFromTorqueControlAndJogs) {
  MC_TorqueControl_typ& tc = app_.tc;
  tc.Torque = kTorque;
  tc.Velocity = axis_units(kLimit);
  tc.Execute = 1;
  ASSERT_TRUE(run_until([&] { return app_.tc_seen.Active != 0 || app_.tc_seen.Error != 0; }, 3000000));
  ASSERT_EQ(app_.tc_seen.ErrorID, 0);
  run_for(0.3f);
  MC_ZK_JogVelocity_typ& jv = app_.jv;
  jv.Velocity = axis_units(1.0f);  // 1 motor rev/s
  jv.Acceleration = jv.Deceleration = axis_units(20.0f);
  jv.Enable = 1;
  jv.JogNegative = 1;
  ASSERT_TRUE(run_until([&] { return app_.jv_seen.Jogging != 0 || app_.jv_seen.Error != 0; }));
  ASSERT_EQ(app_.jv_seen.ErrorID, 0);
  run_for(0.5f);
  EXPECT_EQ(app_.tc_seen.CommandAborted, 1);
  EXPECT_EQ(read(kTctrlStatus) & 0x1, 0u);  // the jog's list ended torque control (1380 = 259)
  EXPECT_NEAR(motor_speed(), -1.0f, 0.02f);
  jv.JogNegative = 0;
  ASSERT_TRUE(run_until([&] { return obj_->PLCopenAxisState == mc::mcSTATE_STANDSTILL; }));
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

class CellZkTorque : public CellTorque {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CellTorque::SetUp());
    MC_ZK_TorqueControl_typ& zk = app_.zk;
    zk.Torque = kTorque;
    zk.TorqueRamp = 1000.0f;
    zk.SpeedLimitMax = axis_units(kLimit);
    zk.SpeedLimitMin = -axis_units(kLimit);
    zk.Acceleration = axis_units(kRamp);
    zk.Mode = mc::mcTQ_MODE_NO_HOMING;
  }
  void enable() {
    MC_ZK_TorqueControl_typ& zk = app_.zk;
    zk.Enable = 1;
    const MC_ZK_TorqueControl_typ& seen = app_.zk_seen;
    ASSERT_TRUE(run_until([&] { return seen.ReadyForStart != 0 || seen.Error != 0; }, 3000000))
        << int{seen.State};
    ASSERT_EQ(app_.zk_seen.ErrorID, 0);
    EXPECT_EQ(app_.zk_seen.Active, 0);
  }
  // Enabled with Start TRUE and the mode bits `mode` (homing not needed):
  // running until the speed limit holds the axis.
  void start_to_the_limit(uint16_t mode) {
    MC_ZK_TorqueControl_typ& zk = app_.zk;
    zk.Mode = static_cast<uint16_t>(mc::mcTQ_MODE_NO_HOMING | mode);
    zk.Start = 1;
    zk.Enable = 1;
    const MC_ZK_TorqueControl_typ& seen = app_.zk_seen;
    ASSERT_TRUE(run_until([&] { return seen.InVelocityLimit != 0 || seen.Error != 0; }, 3000000));
    ASSERT_EQ(seen.ErrorID, 0);
  }
  void disable() {
    MC_ZK_TorqueControl_typ& zk = app_.zk;
    zk.Enable = 0;
    ASSERT_TRUE(run_until([&] { return app_.zk_seen.Busy == 0; }));
    EXPECT_EQ(app_.zk_seen.Error, 0) << app_.zk_seen.ErrorID;
    EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    EXPECT_EQ(read(kTctrlStatus) & 0x1, 0u);
  }
};

TEST_F(CellZkTorque, StartedByStartItTakesAnInitDataUpdateAndEnableFalseLeavesStandstill) {
  MC_ZK_TorqueControl_typ& zk = app_.zk;
  ASSERT_NO_FATAL_FAILURE(enable());
  run_for(0.2f);
  EXPECT_NEAR(motor_speed(), 0.0f, 0.01f);  // prepared, not started
  zk.Start = 1;
  ASSERT_TRUE(run_until([&] { return app_.zk_seen.InVelocityLimit != 0 || app_.zk_seen.Error != 0; }, 3000000));
  ASSERT_EQ(app_.zk_seen.ErrorID, 0);
  EXPECT_EQ(app_.zk_seen.ReadyForStart, 0);
  zk.Start = 0;
  // A wider window taken over while it runs.
  zk.SpeedLimitMax = axis_units(2.0f * kLimit);
  zk.InitData = 1;
  ASSERT_TRUE(run_until([&] { return app_.zk_seen.DataInitialized != 0 || app_.zk_seen.Error != 0; }));
  ASSERT_EQ(app_.zk_seen.ErrorID, 0);
  run_for(1.0f);
  const float n = settled(2.0f * kLimit);
  EXPECT_NEAR(motor_speed(), n, 0.01f * n);
  EXPECT_EQ(app_.zk_seen.Active, 1);
  zk.InitData = 0;
  ASSERT_NO_FATAL_FAILURE(disable());
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

TEST_F(CellZkTorque, AnEventParIDStartsIt) {
  MC_ZK_TorqueControl_typ& zk = app_.zk;
  write(kUserI4, 0);
  zk.EventParID = kUserI4;
  ASSERT_NO_FATAL_FAILURE(enable());  // ready once the drive reports the event start armed
  write(kUserI4, 1);
  ASSERT_TRUE(run_until([&] { return app_.zk_seen.Active != 0 || app_.zk_seen.Error != 0; }));
  ASSERT_EQ(app_.zk_seen.ErrorID, 0);
  EXPECT_EQ(app_.zk_seen.ReadyForStart, 0);
  run_for(0.5f);
  EXPECT_GT(motor_speed(), 0.5f * kLimit);
  ASSERT_NO_FATAL_FAILURE(disable());
}

TEST_F(CellZkTorque, NarrowedByTheTorqueItSettlesAtTheUpperSpeedLimit) {
  ASSERT_NO_FATAL_FAILURE(start_to_the_limit(mc::mcTQ_MODE_NARROW));
  run_for(1.0f);
  // The narrowing takes isq(T) / Kv off the limit; the correction adds it
  // back (less what the load takes).
  const float iq = read_f32(kSetIsq);
  const float kp = read_f32(kSctrlGain);
  EXPECT_NEAR(motor_speed(), kLimit - iq / kp, 0.01f * kLimit);
  EXPECT_NEAR(motor_speed(), kLimit, 0.05f * kLimit);
  ASSERT_NO_FATAL_FAILURE(disable());
}

TEST_F(CellZkTorque, HeldAtTheSpeedLimitBeyondTheTimeLimitItEndsWith29311) {
  MC_ZK_TorqueControl_typ& zk = app_.zk;
  zk.TimeLimit = 0.5f;
  ASSERT_NO_FATAL_FAILURE(start_to_the_limit(mc::mcTQ_MODE_TIME_LIMIT));
  ASSERT_TRUE(run_until([&] { return app_.zk_seen.Error != 0; }, 2000000));
  EXPECT_EQ(app_.zk_seen.ErrorID, mc::mcERR_TIME_EXCEEDED);
  EXPECT_EQ(app_.zk_seen.Active, 0);
  EXPECT_EQ(read(kTctrlStatus) & 0x1, 0u);  // switched off before the error showed
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  zk.Enable = 0;
  zk.Start = 0;
  ASSERT_TRUE(run_until([&] { return app_.zk_seen.Error == 0 && app_.zk_seen.Busy == 0; }));
}

}  // namespace
