// MC_ZK_VelocityControl in the default cell in complete simulation, run by
// an application program: the drive's speed controller follows the
// program's set speed plus its additive speed, the additive torque enters
// the set current, and the drive parameters the block changed are written
// back when it ends, by Enable FALSE or by MC_Power taking the axis. The
// program reads the drive's values through the ParID service and its
// currents through cyclic read channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_stop.h"
#include "mc_velocity_control.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kTypeR4 = 8;
constexpr float kAppCycle = 0.01f;  // s
constexpr float kRamp = 200000.0f;  // units/s^2

// Drive ParIDs the program reads.
constexpr uint16_t kMotorTorqueConstant = 55;  // Nm per A rms
constexpr uint16_t kPredictionTime = 102;
constexpr uint16_t kUnitsPerRev = 106;
constexpr uint16_t kActEncPosParId = 230;
constexpr uint16_t kSpeedGain = 253;
constexpr uint16_t kSpeedIntegralTime = 255;
constexpr uint16_t kSetIsq = 213;       // A amplitude: the set q current after the filters
constexpr uint16_t kLimiterIsq = 1482;  // A amplitude: the q current before the filters
constexpr uint16_t kMoveSubjectStop = 261;

enum Current : unsigned { kSet, kBeforeFilters, kCurrents };
constexpr uint16_t kCurrentParIds[kCurrents] = {kSetIsq, kLimiterIsq};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_Stop) stop = nullptr;
  decltype(&MC_ZK_VelocityControl) velocity_control = nullptr;
  decltype(&MC_ZK_CyclicRead) cyclic_read = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_Stop_typ stp{};
  MC_ZK_VelocityControl_typ vc{};
  MC_ZK_CyclicRead_typ rd[kCurrents]{};
  float current[kCurrents]{};  // A amplitude
  float largest_set = 0.0f;    // the largest |set current| while recording
  bool recording = false;
  unsigned stops = 0;          // movement stops the axis reported
  uint16_t last_subject = 0;
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    stop = bind_block<decltype(stop)>("MC_Stop");
    velocity_control = bind_block<decltype(velocity_control)>("MC_ZK_VelocityControl");
    cyclic_read = bind_block<decltype(cyclic_read)>("MC_ZK_CyclicRead");
  }
  void cyclic() {
    if (axis == nullptr || cyclic_read == nullptr) return;
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    pwr.Axis = hm.Axis = stp.Axis = vc.Axis = axis;
    power(&pwr);
    home(&hm);
    stop(&stp);
    velocity_control(&vc);
    for (unsigned c = 0; c < kCurrents; ++c) {
      rd[c].Axis = axis;
      rd[c].ParID = kCurrentParIds[c];
      rd[c].DataAddress = &current[c];
      rd[c].DataType = kTypeR4;
      rd[c].Mode = 1;
      rd[c].Enable = 1;
      cyclic_read(&rd[c]);
    }
    if (recording) largest_set = std::max(largest_set, std::fabs(current[kSet]));
    if (axis->move_subject == kMoveSubjectStop && last_subject != kMoveSubjectStop) ++stops;
    last_subject = axis->move_subject;
  }
};

// The drive values the block changes and writes back.
struct DriveValues {
  uint32_t act_enc_pos_parid, gain, integral_time, prediction_time;
  bool operator==(const DriveValues&) const = default;
};

class CellVelocityControl : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("velocity_control", kPeriod),
                                            "VelocityControl", [this] { app_.init(); },
                                            [this] { app_.cyclic(); }));
    ASSERT_NE(app_.cyclic_read, nullptr);
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
    ASSERT_TRUE(run_until([this] { return app_.rd[kSet].Valid != 0 && app_.rd[kBeforeFilters].Valid != 0; }));
    ASSERT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    ASSERT_EQ(static_cast<float>(obj_->modulo.factor), 1.0f) << "the tests give speeds in drive units";
    units_per_rev_ = static_cast<float>(read(kUnitsPerRev));
    ASSERT_GT(units_per_rev_, 0.0f);
    before_ = drive_values();
  }
  uint32_t read(uint16_t parid) {
    return fixtures::read_drive_par_id(
        axis_, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read(parid)); }
  uint32_t read_u16(uint16_t parid) { return read(parid) & 0xFFFF; }
  DriveValues drive_values() {
    return {read_u16(kActEncPosParId), read(kSpeedGain), read(kSpeedIntegralTime), read(kPredictionTime)};
  }
  void run_for(float seconds) {
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, static_cast<uint64_t>(seconds / kAppCycle)));
  }
  float speed() const { return axis_f32(axis_, mc::mcAX_MON_VELOCITY); }  // units/s
  // The q current the additive torque T gives (below the motor's knee).
  float isq_of(float torque) { return torque / (read_f32(kMotorTorqueConstant) * 0.70710677f); }
  void enable(float cyclic, float additive, float torque, uint8_t torque_mode) {
    app_.vc.CyclicVelocity = cyclic;
    app_.vc.AdditiveVelocity = additive;
    app_.vc.AdditiveTorque = torque;
    app_.vc.TorqueMode = torque_mode;
    app_.vc.Acceleration = app_.vc.Deceleration = kRamp;
    app_.vc.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.vc.Active != 0 || app_.vc.Error != 0; }))
        << "step " << app_.vc.step;
    ASSERT_EQ(app_.vc.Error, 0) << app_.vc.ErrorID;
    EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_VELOCITY_CONTROL);
  }
  // Enable FALSE: one movement stop, the drive's values back, Standstill.
  void disable() {
    const unsigned stops = app_.stops;
    app_.vc.Enable = 0;
    ASSERT_TRUE(run_until([this] { return app_.vc.Busy == 0; }, 3000000)) << "step " << app_.vc.step;
    EXPECT_EQ(app_.stops - stops, 1u);
    EXPECT_EQ(app_.vc.Error, 0) << app_.vc.ErrorID;
    EXPECT_EQ(app_.vc.CommandAborted, 0);
    EXPECT_EQ(app_.vc.Active, 0);
    EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    EXPECT_NEAR(speed(), 0.0f, 1.0f);
    EXPECT_EQ(drive_values(), before_);
  }

  App app_;
  float units_per_rev_ = 0.0f;
  DriveValues before_{};
};

// The actual speed follows the cyclic set speed plus the additive speed, as
// both change, and monitor value 1 shows it in axis units (the drive's own
// actual speed in rev/s times the units per revolution).
TEST_F(CellVelocityControl, TheSpeedFollowsTheCyclicAndTheAdditiveSpeed) {
  constexpr uint16_t kSctrlActSpeed = 251;  // rev/s
  ASSERT_NO_FATAL_FAILURE(enable(20000.0f, 5000.0f, 0.0f, mc::mcVC_TORQUE_PEAK_SCALED));
  struct Set {
    float cyclic, additive;  // units/s
  };
  for (const Set s : {Set{20000.0f, 5000.0f}, Set{10000.0f, 5000.0f}, Set{10000.0f, -2500.0f}}) {
    SCOPED_TRACE(s.cyclic + s.additive);
    app_.vc.CyclicVelocity = s.cyclic;
    app_.vc.AdditiveVelocity = s.additive;
    ASSERT_NO_FATAL_FAILURE(run_for(1.0f));
    const float expected = s.cyclic + s.additive;
    EXPECT_NEAR(speed(), expected, 0.01f * expected);
    EXPECT_NEAR(speed(), read_f32(kSctrlActSpeed) * units_per_rev_, 0.01f * expected);
    EXPECT_EQ(app_.vc.Active, 1);
  }
  EXPECT_EQ(read_u16(kActEncPosParId), 113u) << "the position controller follows its set position";
  ASSERT_NO_FATAL_FAILURE(disable());
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// TorqueMode 32: the additive torque is added to the speed controller's set
// current. TorqueMode 40: it limits the set current (the speed controller
// cannot take more to speed the axis up).
TEST_F(CellVelocityControl, TheAdditiveTorqueReachesTheSetCurrentInBothTorqueModes) {
  constexpr float kTorque = 0.05f;  // Nm
  const float isq = isq_of(kTorque);
  ASSERT_NO_FATAL_FAILURE(enable(10000.0f, 0.0f, kTorque, mc::mcVC_TORQUE_PEAK_SCALED));
  ASSERT_NO_FATAL_FAILURE(run_for(1.0f));
  EXPECT_NEAR(app_.current[kSet] - app_.current[kBeforeFilters], isq, 0.01f * isq);
  EXPECT_NEAR(speed(), 10000.0f, 100.0f) << "the speed controller takes the torque up";
  app_.vc.AdditiveTorque = -kTorque;
  ASSERT_NO_FATAL_FAILURE(run_for(1.0f));
  EXPECT_NEAR(app_.current[kSet] - app_.current[kBeforeFilters], -isq, 0.01f * isq);
  ASSERT_NO_FATAL_FAILURE(disable());

  app_.recording = true;
  ASSERT_NO_FATAL_FAILURE(enable(0.0f, 0.0f, kTorque, mc::mcVC_TORQUE_DIRECT));
  app_.vc.CyclicVelocity = 40000.0f;
  ASSERT_NO_FATAL_FAILURE(run_for(1.0f));
  app_.recording = false;
  EXPECT_LE(app_.largest_set, isq * 1.001f);
  EXPECT_GE(app_.largest_set, isq * 0.99f) << "the speed controller asked for more";
  ASSERT_NO_FATAL_FAILURE(disable());
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// MC_Stop is refused while speed control runs (29207), which runs on.
// MC_Power switching the axis off takes it: the block writes the drive's
// values back and shows CommandAborted until Enable falls; speed control
// runs again once the axis is on.
TEST_F(CellVelocityControl, MCPowerTakingTheAxisEndsItWithCommandAborted) {
  ASSERT_NO_FATAL_FAILURE(enable(20000.0f, 0.0f, 0.0f, mc::mcVC_TORQUE_PEAK_SCALED));
  ASSERT_NO_FATAL_FAILURE(run_for(0.5f));
  EXPECT_NEAR(speed(), 20000.0f, 200.0f);
  app_.stp.Deceleration = kRamp;
  app_.stp.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.stp.Done != 0 || app_.stp.Error != 0; }));
  EXPECT_EQ(app_.stp.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
  app_.stp.Execute = 0;
  ASSERT_NO_FATAL_FAILURE(run_for(0.1f));
  EXPECT_EQ(app_.vc.Active, 1);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_VELOCITY_CONTROL);
  EXPECT_NEAR(speed(), 20000.0f, 200.0f);

  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return app_.vc.CommandAborted != 0 || app_.vc.Error != 0; }, 3000000))
      << "step " << app_.vc.step;
  EXPECT_EQ(app_.vc.Error, 0) << app_.vc.ErrorID;
  EXPECT_EQ(app_.vc.Active, 0);
  EXPECT_EQ(app_.vc.Busy, 0);
  EXPECT_EQ(obj_->PLCopenAxisState, mc::mcSTATE_DISABLED);
  EXPECT_EQ(drive_values(), before_);
  ASSERT_NO_FATAL_FAILURE(run_for(0.1f));
  EXPECT_EQ(app_.vc.CommandAborted, 1);
  app_.vc.Enable = 0;
  ASSERT_NO_FATAL_FAILURE(run_for(0.05f));
  EXPECT_EQ(app_.vc.CommandAborted, 0);

  app_.pwr.Enable = 1;
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == mc::mcSTATE_STANDSTILL; }));
  ASSERT_NO_FATAL_FAILURE(enable(5000.0f, 0.0f, 0.0f, mc::mcVC_TORQUE_PEAK_SCALED));
  ASSERT_NO_FATAL_FAILURE(run_for(0.5f));
  EXPECT_NEAR(speed(), 5000.0f, 50.0f);
  ASSERT_NO_FATAL_FAILURE(disable());
  EXPECT_EQ(axis_->err.displayed.error, mc::mcERR_MOVE_NOT_ALLOWED) << "only MC_Stop's refusal";
}

}  // namespace
