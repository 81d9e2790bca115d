// The holding brake of a started drive: release and engagement with their
// delays (in simulation the brake holds the load model), the mode bits and
// manual commands, the supervision of the output against its feedback, the
// brake test passing and failing, and the position monitor of the closed
// brake.
#include "drive/control/brake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/control/pwm.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr float kRatedTorque = 10.0f;    // Nm
constexpr float kEngagingDelay = 0.02f;  // s
constexpr float kReleaseDelay = 0.01f;   // s
constexpr uint32_t kFeedbackBit = 0x800;  // input register: current in the brake circuit
constexpr uint32_t kGeneralBitEngaged = 0x4;

// A drive in complete simulation with a brake in its motor data.
class Brake : public drvtest::EncoderDrive {
 protected:
  drv::BrakeRecord& b() { return axis->brake; }
  drv::CtrlRecord& c() { return axis->ctrl; }
  void SetUp() override {
    EncoderDrive::SetUp();
    drv::ctrl_init_sim_on();
    ASSERT_EQ(err(id::brake_rated_current, f32le(1.0f)), 0);
    ASSERT_EQ(err(id::brake_rated_torque, f32le(kRatedTorque)), 0);
    ASSERT_EQ(err(id::brake_engaging_delay, f32le(kEngagingDelay)), 0);
    ASSERT_EQ(err(id::brake_release_delay, f32le(kReleaseDelay)), 0);
    ASSERT_TRUE(drv::brake_is_configured());
    drv::brake_simu_on();
    settle();
    drain_fifo();
  }
  // Brake-task calls of a delay: the task runs every second drive cycle.
  static int calls(float seconds) { return static_cast<int>(0.5f / drv::tc_cycle_time * seconds); }
  void settle() {
    for (int i = 0; i < 100; ++i) drv::brake_task();
  }
  // Calls of the brake task until `done` holds; -1 when it does not within
  // `limit` calls.
  template <class Done>
  int calls_until(Done done, int limit = 10000) {
    for (int i = 1; i <= limit; ++i) {
      drv::brake_task();
      if (done()) return i;
    }
    return -1;
  }
  uint32_t general_bits() { return moviq::get_u32le(var(id::status_general_bits)); }
  void drain_fifo() {
    drv::ErrorFifo& f = axis->msgs.error_fifo;
    f.read_index = f.write_index;
  }
};

// ---- release and engagement ----

TEST_F(Brake, ReleaseAndEngagementFollowTheBrakesDelays) {
  EXPECT_FLOAT_EQ(axis->load_sim.brake_torque, kRatedTorque);  // the closed brake holds the load
  EXPECT_EQ(read_u32(id::brake_status), 0u);
  EXPECT_NE(general_bits() & kGeneralBitEngaged, 0u);
  drv::brake_off();
  EXPECT_EQ(axis->load_sim.brake_torque, 0.0f);
  EXPECT_EQ(drv::wait_brake_off(), 1);
  EXPECT_EQ(calls_until([] { return drv::wait_brake_off() == 0; }), calls(kReleaseDelay));
  EXPECT_EQ(read_u32(id::brake_status), drv::kBrakeStatusReleased | drv::kBrakeStatusCurrent |
                                            drv::kBrakeStatusDelayDone);
  EXPECT_EQ(general_bits() & kGeneralBitEngaged, 0u);
  settle();
  drv::brake_on();
  EXPECT_FLOAT_EQ(axis->load_sim.brake_torque, kRatedTorque);
  const int engaged = calls_until([] { return drv::wait_brake_on() == 0; });
  EXPECT_GE(engaged, calls(kEngagingDelay));
  EXPECT_LE(engaged, calls(kEngagingDelay) + 1);
  EXPECT_NE(general_bits() & kGeneralBitEngaged, 0u);
  EXPECT_EQ(read_u32(id::brake_status), 0u);
}

// Without mode bit 0x1 the controller's calls leave the output alone.
TEST_F(Brake, ModeZeroNeverSwitchesTheBrake) {
  ASSERT_EQ(err(id::brake_mode, u16le(0)), 0);
  drv::brake_off();
  EXPECT_EQ(b().output, 0);
  EXPECT_EQ(drv::wait_brake_off(), 0);
  settle();
  EXPECT_EQ(b().released, 0);
}

TEST_F(Brake, ManualCommandsWhileOnNeedModeBit2) {
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  EXPECT_EQ(err(id::brake_cmd, u16le(drv::kBrakeCmdRelease)), drv::kErrBrakeManual);
  EXPECT_EQ(b().output, 0);
  drv::ctrl_state_off();
  ASSERT_EQ(err(id::brake_mode, u16le(drv::kBrakeModeSwitch | drv::kBrakeModeManualOn)), 0);
  ASSERT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 0);
  EXPECT_EQ(err(id::brake_cmd, u16le(drv::kBrakeCmdRelease)), 0);
  EXPECT_EQ(b().output, 1);
  EXPECT_EQ(err(id::brake_cmd, u16le(drv::kBrakeCmdEngage)), 0);
  EXPECT_EQ(b().output, 0);
  // A brake test needs the position controller running.
  EXPECT_EQ(err(id::brake_cmd, u16le(drv::kBrakeCmdTest)), drv::kErrPctrlInactive);
  EXPECT_EQ(err(id::brake_cmd, u16le(7)), drv::kErrOutsideRange);
}

TEST_F(Brake, ModeWritesAreChecked) {
  EXPECT_EQ(err(id::brake_mode, u16le(drv::kBrakeModeSwitch | drv::kBrakeModeRefused)), drv::kErrOutsideRange);
  EXPECT_EQ(err(id::brake_mode, u16le(1024)), drv::kErrAboveMaxU);
  b().test_step = drv::kBrakeTestRequested;
  EXPECT_EQ(err(id::brake_mode, u16le(3)), drv::kErrBrakeTestActive);
  EXPECT_EQ(read_u32(id::brake_mode), drv::kBrakeModeSwitch);
  EXPECT_EQ(err(id::brake_test_torque_slew_rate, f32le(0.5f)), drv::kErrBelowMinFl);
  EXPECT_EQ(err(id::brake_test_duration, f32le(drv::tc_cycle_time)), drv::kErrBelowMinFl);
}

// ---- supervision (a drive that is not simulated reads the feedback) ----

TEST_F(Brake, FeedbackThatStaysOffSetsTheBrakeErrorOnce) {
  leave_simulation();
  ASSERT_EQ(err(id::brake_control_monitoring_filter_time, f32le(0.01f)), 0);
  drain_fifo();
  drv::simu_fpga[drv::kFpgaInputReg] &= ~kFeedbackBit;
  drv::lca_brake_off();
  EXPECT_NE(drv::simu_fpga[drv::kFpgaOutputReg] & 0x100u, 0u);
  const int n = calls_until([this] { return (c().error_word & drv::kCtrlErrBrake) != 0; });
  EXPECT_EQ(n, calls(0.01f) + 1);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrBrakeOutputOff});
  // The error state engaged the brake: output and feedback agree again and
  // the bit clears itself; nothing more is reported.
  EXPECT_EQ(b().output, 0);
  drv::brake_task();
  EXPECT_EQ(c().error_word & drv::kCtrlErrBrake, 0u);
  for (int i = 0; i < 50; ++i) drv::brake_task();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrBrakeOutputOff});
}

// ---- the brake test ----

class BrakeTest : public Brake {
 protected:
  // The brake has engaged for a test requested while running (delay-off
  // flag 2), holding `holding` Nm at that moment.
  void engaged_for_test(float holding) {
    c().torque = holding;
    axis->ireg.delay_off = 2;
    drv::brake_on();
    ASSERT_EQ(drv::brake_test_torque_mode(), 1);
  }
  // Steps the test with a current loop whose motor torque is `share` of the
  // test's torque set value; the largest set value seen.
  float run(float share) {
    float largest = -1e30f;
    for (int i = 0; i < 5000 && b().test_step != drv::kBrakeTestNone; ++i) {
      drv::brake_task();
      EXPECT_EQ(drv::brake_test_set_isdq(), b().test_step != drv::kBrakeTestNone ? 1 : 0);
      EXPECT_FLOAT_EQ(c().isq, drv::tctrans_isq(b().torque_set));
      largest = std::max(largest, b().torque_set);
      c().torque = share * b().torque_set;
    }
    return largest;
  }
};

// Test torque 0 means the brake's rated torque; it is ramped up, held and
// ramped down, and the motor torque reached it.
TEST_F(BrakeTest, PassesWhenTheMotorTorqueReachesTheTestTorque) {
  engaged_for_test(0.0f);
  drv::brake_task();
  EXPECT_NE(read_u32(id::brake_status) & drv::kBrakeStatusTesting, 0u);
  EXPECT_NEAR(run(1.0f), kRatedTorque, 1e-4f);
  EXPECT_EQ(b().result, 0u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::brake_test_torque_used)), kRatedTorque);
  EXPECT_TRUE(fifo_errors().empty());
  EXPECT_EQ(b().torque_set, 0.0f);  // ramped back to the holding torque
}

TEST_F(BrakeTest, FailsWhenTheTorqueIsNotReached) {
  ASSERT_EQ(err(id::brake_test_torque, f32le(4.0f)), 0);
  engaged_for_test(0.0f);
  run(0.5f);
  EXPECT_EQ(b().result, drv::kBrakeStatusTestFailed);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kWarnBrakeTestLimited});
}

// Holding +10 Nm when the brake closed, a 5 Nm test cannot exceed it.
TEST_F(BrakeTest, FailsAtOnceWhenTheHoldingTorqueExceedsTheTestTorque) {
  ASSERT_EQ(err(id::brake_test_torque, f32le(5.0f)), 0);
  engaged_for_test(10.0f);
  drv::brake_task();
  EXPECT_EQ(b().test_step, drv::kBrakeTestNone);
  EXPECT_EQ(read_u32(id::brake_status) & drv::kBrakeStatusTestFailed, drv::kBrakeStatusTestFailed);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kWarnBrakeTestTooLow});
  // Against a holding torque of -3 Nm the test torque goes positive.
  drain_fifo();
  engaged_for_test(-3.0f);
  EXPECT_NEAR(run(1.0f), 5.0f - 3.0f, 1e-4f);
  EXPECT_EQ(b().result, 0u);
}

TEST_F(BrakeTest, AControllerErrorAbortsTheTest) {
  engaged_for_test(0.0f);
  for (int i = 0; i < 10; ++i) drv::brake_task();
  drv::ctrl_error_set(drv::kCtrlErrSupply);
  drv::brake_task();
  EXPECT_EQ(b().test_step, drv::kBrakeTestNone);
  EXPECT_EQ(b().result, drv::kBrakeStatusTestFailed);
}

// ---- the controller's sequence in complete simulation ----

// The controller states seen after each sub-cycle, in order, without
// repeats, with the drive cycles spent in each.
class BrakeSequence : public Brake {
 protected:
  struct Seen {
    uint16_t state;
    int cycles;
  };
  static std::vector<Seen>* seen;
  static void record() {
    const uint16_t s = drv::glax->ctrl.state;
    if (seen->empty() || seen->back().state != s) seen->push_back({s, 0});
  }
  std::vector<Seen> states;
  void SetUp() override {
    Brake::SetUp();
    seen = &states;
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters are complete
    ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
    ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(1e6f)), 0);
    axis->enc.pos_enc->home_valid = 1;
    axis->sched.trace_state = &record;
  }
  // Cycles until the controller state is `state` (at most `limit`).
  void run_until(uint16_t state, int limit) {
    for (int i = 0; i < limit && c().state != state; ++i) {
      cycle();
      if (!states.empty()) ++states.back().cycles;
    }
    ASSERT_EQ(c().state, state);
  }
  std::vector<uint16_t> sequence() const {
    std::vector<uint16_t> out;
    for (const Seen& s : states) out.push_back(s.state);
    return out;
  }
  int cycles_in(uint16_t state) const {
    for (const Seen& s : states)
      if (s.state == state) return s.cycles;
    return 0;
  }
};
std::vector<BrakeSequence::Seen>* BrakeSequence::seen = nullptr;

// Switch-on waits in state 14 for the release delay, switch-off in 17 for
// the engaging delay (the brake task runs every second cycle).
TEST_F(BrakeSequence, SwitchingWaitsForTheBrakesDelays) {
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  run_until(drv::kCtrlStateRunning, 400);
  EXPECT_GE(cycles_in(14), 2 * calls(kReleaseDelay) - 2);
  EXPECT_EQ(axis->load_sim.brake_torque, 0.0f);
  states.clear();
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
  run_until(drv::kCtrlStateOff, 400);
  EXPECT_EQ(sequence(), (std::vector<uint16_t>{17, 18, 0}));
  EXPECT_GE(cycles_in(17), 2 * calls(kEngagingDelay) - 2);
  EXPECT_FLOAT_EQ(axis->load_sim.brake_torque, kRatedTorque);
  EXPECT_TRUE(fifo_errors().empty());
}

// The brake test command while the position controller runs: the brake
// closes, the test torque is applied against it and the brake is released
// again.
TEST_F(BrakeSequence, BrakeTestCommandClosesTestsAndReleasesAgain) {
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  run_until(drv::kCtrlStateRunning, 400);
  for (int i = 0; i < 50 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
  ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  states.clear();
  ASSERT_EQ(err(id::brake_cmd, u16le(drv::kBrakeCmdTest)), 0);
  run_until(drv::kCtrlStateBrakeTest, 200);
  EXPECT_NE(read_u32(id::brake_status) & drv::kBrakeStatusTesting, 0u);
  run_until(drv::kCtrlStateRunning, 5000);
  EXPECT_EQ(sequence(), (std::vector<uint16_t>{17, 18, 19, 13, 14, 15, 16}));
  EXPECT_EQ(b().result, 0u);
  EXPECT_FLOAT_EQ(b().test_torque_used, kRatedTorque);
  EXPECT_TRUE(fifo_errors().empty());
}

// ---- the position monitor of the closed brake ----

TEST_F(Brake, SlippingBrakeIsReportedOnceUntilArmedAgain) {
  leave_simulation();
  drv::simu_fpga[drv::kFpgaInputReg] &= ~kFeedbackBit;
  settle();
  drv::brake_test_stop_init();
  ASSERT_TRUE(drv::brake_monitor_scheduled());
  drain_fifo();
  drv::EncoderInterface& e = *axis->enc.speed_enc;
  advance(e, e.incr / 1000);  // 0.001 rev: inside the limit
  drv::ctrl_task_low();
  EXPECT_TRUE(fifo_errors().empty());
  advance(e, e.incr / 100);
  drv::ctrl_task_low();
  drv::ctrl_task_low();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrBrakeMoved});
  EXPECT_GT(std::bit_cast<float>(read_u32(id::brake_max_pos_err)), 0.002f);
}

}  // namespace
