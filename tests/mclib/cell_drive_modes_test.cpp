// The drive's torque control mode and its pitch compensation, run by an
// application program in the default cell in complete simulation: the
// program writes and reads the drive's ParIDs through the ParID service, as
// an IEC program does, reads the torque control status (ParID 1387) through
// a cyclic read, chooses the stop with MC_WriteParameter and stops the axis
// with MC_Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_axis_startup.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_read.h"
#include "mc_stop.h"
#include "mc_write.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr int32_t kPeriod = 8000000;   // drive units
constexpr uint8_t kAccessLookUp = 0x40;
constexpr uint16_t kSubjectParId = 165;  // the ParID service
constexpr uint16_t kActionWrite = 264;
constexpr uint16_t kActionRead = 265;
constexpr uint16_t kTypeU16 = 6;
constexpr uint16_t kTypeU32 = 7;
constexpr float kAppCycle = 0.01f;  // s

// Drive ParIDs the program uses.
constexpr uint16_t kEnc1ActPos = 91;
constexpr uint16_t kUnitsPerRev = 106;
constexpr uint16_t kPctrlActPos = 111;
constexpr uint16_t kMotorTorqueConstant = 55;  // Nm per A rms
constexpr uint16_t kSctrlGain = 253;          // A per rev/s
constexpr uint16_t kSctrlActSpeed = 251;       // rev/s
constexpr uint16_t kSetIsq = 213;              // A amplitude: the set q current
constexpr uint16_t kUserI4 = 584;
constexpr uint16_t kTctrlCmd = 1380;
constexpr uint16_t kTctrlTorque = 1382;
constexpr uint16_t kTctrlTorqueRamp = 1383;
constexpr uint16_t kTctrlLowerLimit = 1384;
constexpr uint16_t kTctrlUpperLimit = 1385;
constexpr uint16_t kTctrlLimitRamp = 1386;
constexpr uint16_t kTctrlStatus = 1387;
constexpr uint16_t kPbcMode = 1510;
constexpr uint16_t kPbcPosArrester = 1514;
constexpr uint16_t kPbcOutput = 1517;
constexpr uint16_t kPbcStatus = 1542;
constexpr uint16_t kCmdOn = 258;
constexpr uint16_t kPitch = 3;

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Stop) stop = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_WriteParameter) write_parameter = nullptr;
  decltype(&MC_ReadParameter) read_parameter = nullptr;
  decltype(&MC_ZK_CyclicRead) cyclic_read = nullptr;
  MC_Power_typ pwr{};
  MC_Stop_typ stp{};
  MC_Home_typ hm{};
  MC_WriteParameter_typ wpar{};
  MC_ReadParameter_typ rpar{};
  MC_ZK_CyclicRead_typ rd{};
  uint32_t status = 0xFFFFFFFF;  // the cyclic read's value
  std::vector<float> speeds;     // drive units/s, one a cycle while recording
  bool recording = false;
  std::function<void()> once;  // runs in the program's cycle before the blocks

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    stop = bind_block<decltype(stop)>("MC_Stop");
    home = bind_block<decltype(home)>("MC_Home");
    write_parameter = bind_block<decltype(write_parameter)>("MC_WriteParameter");
    read_parameter = bind_block<decltype(read_parameter)>("MC_ReadParameter");
    cyclic_read = bind_block<decltype(cyclic_read)>("MC_ZK_CyclicRead");
  }
  void cyclic() {
    if (axis == nullptr || cyclic_read == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = stp.Axis = hm.Axis = wpar.Axis = rpar.Axis = rd.Axis = axis;
    power(&pwr);
    stop(&stp);
    home(&hm);
    write_parameter(&wpar);
    read_parameter(&rpar);
    rd.DataAddress = &status;
    cyclic_read(&rd);
    if (recording) speeds.push_back(axis_f32(axis, mc::mcAX_MON_VELOCITY));
  }
};

class CellDriveModes : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::complete_sim_store("drive_modes", kPeriod);
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "DriveModes", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.cyclic_read, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return obj()->PLCopenAxisState == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << obj()->PLCopenAxisState << "\n" << controller_->logbook_text();
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    ASSERT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
    units_per_rev_ = static_cast<float>(read(kUnitsPerRev));
    ASSERT_GT(units_per_rev_, 0.0f);
  }
  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(app_.axis->nc_obj->mc_obj); }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 2000000) {
    return controller_->run_until(done, limit_us);
  }
  void run_for(float seconds) { controller_->run_cycles(kAppTaskClass, static_cast<uint64_t>(seconds / kAppCycle)); }
  // A ParID written or read through the ParID service, from the program.
  void service(uint16_t action, uint16_t parid) {
    app_.once = [this, action, parid] {
      app_.axis->request.par_id = parid;
      app_.axis->request.data = &value_;
      EXPECT_EQ(ncaction(app_.axis->nc_obj, kSubjectParId, action), 0);
    };
    EXPECT_TRUE(run_until([this, parid] {
      return app_.once == nullptr &&
             (app_.axis->request.status == parid || app_.axis->request.status == 0xFFFF);
    }));
    EXPECT_EQ(app_.axis->request.status, parid);
  }
  void write(uint16_t parid, uint32_t bits) {
    value_ = bits;
    service(kActionWrite, parid);
  }
  void write_f32(uint16_t parid, float v) { write(parid, std::bit_cast<uint32_t>(v)); }
  uint32_t read(uint16_t parid) {
    value_ = 0;
    service(kActionRead, parid);
    return value_;
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read(parid)); }
  // The cyclic read on `parid` (of `type`), running until it is valid.
  void watch(uint16_t parid, uint16_t type) {
    app_.rd.ParID = parid;
    app_.rd.DataType = type;
    app_.rd.Mode = 1;
    app_.rd.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.rd.Valid != 0 || app_.rd.Error != 0; }));
    ASSERT_EQ(app_.rd.ErrorID, 0);
  }
  float speed() const { return axis_f32(app_.axis, mc::mcAX_MON_VELOCITY) / units_per_rev_; }  // rev/s
  // Stops with MC_Stop and the stop the program chose with MC_WriteParameter
  // (1013: 255 the block's deceleration, 0..3 a stop configuration).
  void stop(float config, float deceleration) {
    app_.wpar.ParameterNumber = mc::mcPAR_STOP_CONFIG;
    app_.wpar.Value = config;
    app_.wpar.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.wpar.Done != 0 || app_.wpar.Error != 0; }));
    ASSERT_EQ(app_.wpar.ErrorID, 0);
    app_.wpar.Execute = 0;
    app_.rpar.ParameterNumber = mc::mcPAR_STOP_CONFIG;
    app_.rpar.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.rpar.Valid != 0 || app_.rpar.Error != 0; }));
    EXPECT_EQ(app_.rpar.Value, config);
    app_.rpar.Enable = 0;
    app_.stp.Deceleration = deceleration;
    app_.stp.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.stp.Done != 0 || app_.stp.Error != 0; }, 5000000));
    ASSERT_EQ(app_.stp.ErrorID, 0);
  }
  void release_stop() {
    app_.stp.Execute = 0;
    ASSERT_TRUE(run_until([this] { return app_.stp.Done == 0 && app_.stp.Busy == 0; }));
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
  uint32_t value_ = 0;
  float units_per_rev_ = 0.0f;
};

// From standstill with a torque T and the speed limits +-v the axis speeds
// up along the limits' ramp and settles where the speed correction cancels
// the torque: n = v + isq(T) / Kp. A stop, with a deceleration (1065) and
// with the stop configuration 0 (176), ends the mode and brings the axis to
// standstill with the controller on.
TEST_F(CellDriveModes, TorqueControlSettlesAboveTheSpeedLimitAndAStopEndsIt) {
  constexpr float kTorque = 0.2f;  // Nm
  constexpr float kLimit = 2.0f;   // rev/s
  constexpr float kRamp = 10.0f;   // rev/s^2
  ASSERT_NO_FATAL_FAILURE(watch(kTctrlStatus, kTypeU32));
  EXPECT_EQ(app_.status, 0u);
  const float kp = read_f32(kSctrlGain);
  const float isq = kTorque / (read_f32(kMotorTorqueConstant) * 0.70710677f);  // A amplitude, below the knee
  write_f32(kTctrlTorque, kTorque);
  write_f32(kTctrlTorqueRamp, 1000.0f);
  write_f32(kTctrlUpperLimit, kLimit);
  write_f32(kTctrlLowerLimit, -kLimit);
  write_f32(kTctrlLimitRamp, kRamp);
  app_.recording = true;
  write(kTctrlCmd, kCmdOn);
  ASSERT_TRUE(run_until([this] { return app_.status == 7; })) << app_.status;
  run_for(1.0f);
  app_.recording = false;
  // The correction holds the q current that the load takes (the cell's
  // load takes a little): n = v + (isq(T) - iq) / Kp, and with iq small
  // against isq(T) n = v + isq(T) / Kp.
  const float n = kLimit + isq / kp;
  const float iq = read_f32(kSetIsq);
  const float actual = read_f32(kSctrlActSpeed);
  EXPECT_NEAR(actual, kLimit + (isq - iq) / kp, 1e-3f) << "Kp " << kp << " isq " << isq << " iq " << iq;
  EXPECT_LT(std::fabs(iq), 0.2f * isq);
  EXPECT_NEAR(actual, n, 0.01f * n);
  EXPECT_NEAR(speed(), actual, 1e-3f * n);
  EXPECT_EQ(app_.status, 7u);  // active, torque reached, speed limit in force
  // Along the ramp: the speed passes half the limit after about v/2 / ramp,
  // and never runs far beyond where it settles.
  const std::vector<float>& s = app_.speeds;
  const auto half = std::find_if(s.begin(), s.end(), [this](float v) { return v / units_per_rev_ >= 0.5f * kLimit; });
  ASSERT_NE(half, s.end());
  const float t_half = static_cast<float>(half - s.begin()) * kAppCycle;
  EXPECT_NEAR(t_half, 0.5f * kLimit / kRamp, 0.05f);
  EXPECT_LT(*std::max_element(s.begin(), s.end()) / units_per_rev_, 1.05f * n);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);  // the library does not know the mode

  struct Stop {
    float config;        // 1013: 255 the block's deceleration (1065), 0 the stop configuration 0 (176)
    float deceleration;  // user units/s^2
  };
  const float dec = 100000.0f / static_cast<float>(obj()->modulo.factor);
  for (const Stop st : {Stop{mc::mcSTOP_CONFIG_BLOCK_DECEL, dec}, Stop{0.0f, 0.0f}}) {
    SCOPED_TRACE(st.config);
    if (app_.status != 7) {
      write(kTctrlCmd, kCmdOn);
      ASSERT_TRUE(run_until([this] { return app_.status == 7; })) << app_.status;
      run_for(0.5f);
    }
    ASSERT_NO_FATAL_FAILURE(stop(st.config, st.deceleration));
    run_for(0.1f);
    EXPECT_EQ(app_.status, 0u);
    EXPECT_NEAR(speed(), 0.0f, 0.01f);
    EXPECT_EQ(app_.axis->ctrl_on, 1);
    EXPECT_EQ(app_.pwr.Error, 0);
    ASSERT_NO_FATAL_FAILURE(release_stop());
    EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  }
  EXPECT_EQ(app_.axis->err.displayed.error, 0);
}

// Pitch compensation with its arrester in a user variable: the status goes
// through settling to 6, and the compensation, equal to the arrester,
// enters the position the loop controls. Mode 0 ends it and leaves the
// encoder without compensation.
TEST_F(CellDriveModes, PitchCompensationEntersThePositionTheLoopControls) {
  app_.hm.HomingMode = 1;  // direct: here
  app_.hm.Position = 0.0f;
  app_.hm.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.hm.Done != 0 || app_.hm.Error != 0; }, 3000000));
  ASSERT_EQ(app_.hm.ErrorID, 0);
  app_.hm.Execute = 0;
  ASSERT_NO_FATAL_FAILURE(watch(kPbcStatus, kTypeU16));
  EXPECT_EQ(app_.status & 0xFFFF, 0u);
  const int32_t before = axis_i32(app_.axis, mc::mcAX_MON_POSITION);
  write(kUserI4, 25);
  write(kPbcPosArrester, kUserI4);
  write(kPbcMode, kPitch);
  ASSERT_TRUE(run_until([this] { return (app_.status & 0xFFFF) == 6; })) << app_.status;
  run_for(0.1f);
  const int32_t loop = static_cast<int32_t>(read(kPctrlActPos));
  const int32_t encoder = static_cast<int32_t>(read(kEnc1ActPos));
  EXPECT_NEAR(loop - encoder, 25, 1);
  EXPECT_NEAR(axis_i32(app_.axis, mc::mcAX_MON_POSITION) - before, 25, 1);
  EXPECT_EQ(read(kPbcOutput), 0u);
  EXPECT_EQ(app_.pwr.Error, 0);

  write(kPbcMode, 0);
  ASSERT_TRUE(run_until([this] { return (app_.status & 0xFFFF) == 0; })) << app_.status;
  run_for(0.1f);
  EXPECT_NEAR(static_cast<int32_t>(read(kPctrlActPos)) - static_cast<int32_t>(read(kEnc1ActPos)), 0, 1);
  EXPECT_NEAR(axis_i32(app_.axis, mc::mcAX_MON_POSITION) - before, 0, 1);
  EXPECT_EQ(app_.axis->err.displayed.error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

}  // namespace
