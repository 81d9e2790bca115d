// The torque control mode of a started drive: its start and switch-off with
// the bindings it changes, the torque ramp and its 'reached' bit, the ramped
// speed window with its correction and the limit writes, the end switches,
// the commands it refuses or ignores, and its start by an event. On the
// cell's closed loop: the stops that end it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr uint16_t kUserI4 = 584;
constexpr uint16_t kUserR4 = 586;
constexpr float kKv = 2.0f;  // A per rev/s: the speed controller's gain in use

// The mode's cyclic function stepped with inputs the tests set: a started
// drive in PLC simulation (no loop moves the speed), its controller shown as
// on, the simulated motor's torque characteristic and a speed-controller
// gain of 2 A per rev/s. Writes are served without a drive cycle; cycle()
// runs one, and with it one step of the mode.
class TorqueMode : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
    axis->sgen.ctrl_status = 1;
    axis->sctrl.kp_eff = kKv;
  }
  drv::TorqueControl& t() { return axis->tctrl; }
  uint16_t wr(uint16_t parid, const drvtest::Bytes& value) { return write(parid, value).error(); }
  // A window of +-`limit` that the ramped limits reach in one step.
  void wide_window(float limit = 100.0f) {
    ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(limit)), 0);
    ASSERT_EQ(wr(id::tctrl_lower_speed_limit, f32le(-limit)), 0);
    ASSERT_EQ(wr(id::tctrl_speed_limit_ramp, f32le(1.0e9f)), 0);
  }
  void start() { ASSERT_EQ(wr(id::tctrl_cmd, u16le(drv::kTctrlCmdStart)), 0); }
  // One drive cycle at the actual speed `n` (rev/s).
  void step(float n = 0.0f) {
    axis->sctrl.act_speed = n;
    cycle();
  }
  void switch_off() {
    drv::tctrl_off();
    step();
    step();
    ASSERT_EQ(t().state, drv::kTctrlOff);
  }
};

// The ramp starts from the torque of the present q current and steps by
// ramp x cycle time without passing the set value; bit 1 shows that the
// ramped value already equalled the set value when the step began.
TEST_F(TorqueMode, TheTorqueRampsFromThePresentTorqueAndIsReachedOneStepLater) {
  wide_window();
  axis->ireg.isq = 2.0f;  // A, the present q current
  const float t0 = drv::tctrans_trq(2.0f);
  ASSERT_EQ(wr(id::tctrl_torque_ramp, f32le(100.0f)), 0);  // 0.1 Nm per 1 ms cycle
  ASSERT_EQ(wr(id::tctrl_torque_set_val, f32le(t0 + 0.25f)), 0);
  start();
  EXPECT_EQ(t().state, drv::kTctrlActive);
  EXPECT_FLOAT_EQ(t().trq_ramped, t0);
  EXPECT_FLOAT_EQ(t().isq_out, 2.0f);
  // The mode's q current is the set current; both controllers are held.
  EXPECT_EQ(axis->ctrl.isq_src_frac, &t().isq_out);
  EXPECT_EQ(axis->ctrl.isq_src_int, &drv::dummy_zero);
  EXPECT_EQ(axis->sctrl.enable.variable, &drv::dummy_zero);
  EXPECT_EQ(axis->pctrl.enable_input.variable, &drv::dummy_zero);
  const std::vector<float> ramped = {t0 + 0.1f, t0 + 0.2f, t0 + 0.25f, t0 + 0.25f};
  const std::vector<uint32_t> flags = {1, 1, 1, 3};
  for (size_t k = 0; k < ramped.size(); ++k) {
    step();
    EXPECT_NEAR(t().trq_ramped, ramped[k], 1e-5f) << k;
    EXPECT_FLOAT_EQ(t().isq_out, drv::tctrans_isq(t().trq_ramped)) << k;
    EXPECT_EQ(t().flags, flags[k]) << k;
  }
  EXPECT_EQ(read_u32(id::tctrl_status), 3u);
}

// Ramp 0 keeps the start torque; the bit comes only when the set value is
// exactly that torque.
TEST_F(TorqueMode, RampZeroKeepsTheStartTorque) {
  wide_window();
  axis->ireg.isq = -1.5f;
  const float t0 = drv::tctrans_trq(-1.5f);
  ASSERT_EQ(wr(id::tctrl_torque_set_val, f32le(4.0f)), 0);
  start();
  for (int k = 0; k < 20; ++k) step();
  EXPECT_EQ(t().trq_ramped, t0);
  EXPECT_EQ(t().flags, drv::kTctrlFlagActive);
  ASSERT_EQ(wr(id::tctrl_torque_set_val, f32le(t0)), 0);
  step();
  EXPECT_EQ(t().flags, drv::kTctrlFlagActive | drv::kTctrlFlagTorqueReached);
}

// Both limits ramp from the speed at the start toward their values without
// passing them; at or beyond a ramped limit the q current is corrected by
// the speed error times the speed controller's gain, and bit 2 shows it.
TEST_F(TorqueMode, TheSpeedWindowRampsWithoutOvershootAndCorrectsTheCurrent) {
  ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(1.25f)), 0);
  ASSERT_EQ(wr(id::tctrl_lower_speed_limit, f32le(-1.0f)), 0);
  ASSERT_EQ(wr(id::tctrl_speed_limit_ramp, f32le(100.0f)), 0);  // 0.1 rev/s per cycle
  axis->sctrl.act_speed = 1.0f;
  start();
  float hi = 1.0f;
  float lo = 1.0f;
  for (int k = 0; k < 25; ++k) {
    step(1.0f);
    hi = std::fmin(hi + 0.1f, 1.25f);
    lo = std::fmax(lo - 0.1f, -1.0f);
    ASSERT_NEAR(t().vmax_ramped, hi, 1e-5f) << k;
    ASSERT_NEAR(t().vmin_ramped, lo, 1e-5f) << k;
    ASSERT_LE(t().vmax_ramped, 1.25f);
    ASSERT_GE(t().vmin_ramped, -1.0f);
    ASSERT_EQ(t().flags & drv::kTctrlFlagSpeedLimit, 0u) << k;
  }
  step(1.5f);  // above the upper limit
  EXPECT_FLOAT_EQ(t().isq_out, (1.25f - 1.5f) * kKv);
  EXPECT_NE(t().flags & drv::kTctrlFlagSpeedLimit, 0u);
  step(-1.2f);  // below the lower one
  EXPECT_NEAR(t().isq_out, (-1.0f + 1.2f) * kKv, 1e-6f);
  EXPECT_NE(t().flags & drv::kTctrlFlagSpeedLimit, 0u);
  step(1.25f);  // on the limit counts as at it
  EXPECT_NE(t().flags & drv::kTctrlFlagSpeedLimit, 0u);
  step(0.0f);
  EXPECT_EQ(t().flags & drv::kTctrlFlagSpeedLimit, 0u);
  EXPECT_EQ(t().isq_out, 0.0f);
}

// A write that would cross the other limit is ignored without an answer. A
// limit lowered below the present speed jumps to that speed and ramps down
// from there; one raised while the speed is inside the window applies at
// once, but not while the speed is at the limit.
TEST_F(TorqueMode, LimitWritesAreIgnoredWhenCrossingAndJumpToThePresentSpeed) {
  ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(2.0f)), 0);
  ASSERT_EQ(wr(id::tctrl_lower_speed_limit, f32le(-2.0f)), 0);
  ASSERT_EQ(wr(id::tctrl_speed_limit_ramp, f32le(100.0f)), 0);  // 0.1 rev/s per cycle
  start();
  for (int k = 0; k < 30; ++k) step();
  ASSERT_FLOAT_EQ(t().vmax_ramped, 2.0f);
  EXPECT_EQ(wr(id::tctrl_lower_speed_limit, f32le(3.0f)), 0);
  EXPECT_EQ(wr(id::tctrl_upper_speed_limit, f32le(-3.0f)), 0);
  EXPECT_EQ(t().vlim_min, -2.0f);
  EXPECT_EQ(t().vlim_max, 2.0f);

  axis->sctrl.act_speed = 1.5f;
  ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(0.5f)), 0);
  EXPECT_EQ(t().vmax_ramped, 1.5f);
  step(1.5f);
  EXPECT_NEAR(t().vmax_ramped, 1.4f, 1e-6f);
  EXPECT_NE(t().flags & drv::kTctrlFlagSpeedLimit, 0u);

  axis->sctrl.act_speed = 1.4f;  // at the ramped limit: a raise ramps
  ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(3.0f)), 0);
  EXPECT_NEAR(t().vmax_ramped, 1.4f, 1e-6f);
  axis->sctrl.act_speed = 0.0f;  // inside the window: at once
  ASSERT_EQ(wr(id::tctrl_upper_speed_limit, f32le(3.0f)), 0);
  EXPECT_EQ(t().vmax_ramped, 3.0f);

  axis->sctrl.act_speed = -1.0f;
  ASSERT_EQ(wr(id::tctrl_lower_speed_limit, f32le(-0.5f)), 0);
  EXPECT_EQ(t().vmin_ramped, -1.0f);
}

// Switching off restores the speed controller's enable input in the cycle
// of the command and the set current and the position controller's enable
// input one cycle later; a start meanwhile, or while running, is ignored.
TEST_F(TorqueMode, SwitchingOffRestoresTheBindingsInTwoCyclesAndIgnoresAStart) {
  wide_window();
  ASSERT_EQ(wr(id::tctrl_torque_ramp, f32le(100.0f)), 0);
  ASSERT_EQ(wr(id::tctrl_torque_set_val, f32le(1.0f)), 0);
  axis->ireg.isq = 0.0f;
  start();
  for (int k = 0; k < 3; ++k) step();
  const float ramped = t().trq_ramped;
  start();  // running: ignored, the ramp goes on
  step();
  EXPECT_NEAR(t().trq_ramped, ramped + 0.1f, 1e-5f);

  for (const uint16_t other : {uint16_t{0}, uint16_t{257}, uint16_t{260}})
    EXPECT_EQ(wr(id::tctrl_cmd, u16le(other)), drv::kErrOutsideRange) << other;
  EXPECT_EQ(t().state, drv::kTctrlActive);

  ASSERT_EQ(wr(id::tctrl_cmd, u16le(drv::kTctrlCmdStop)), 0);
  EXPECT_EQ(t().state, drv::kTctrlRestoreSpeedCtrl);
  step();
  EXPECT_EQ(t().state, drv::kTctrlRestoreCurrent);
  EXPECT_EQ(axis->sctrl.enable.variable, &drv::dummy_one);  // ParID 726 is 0: a constant one
  EXPECT_EQ(axis->ctrl.isq_src_frac, &t().isq_out);
  EXPECT_EQ(axis->pctrl.enable_input.variable, &drv::dummy_zero);
  EXPECT_EQ(t().flags, drv::kTctrlFlagActive);
  start();  // switching off: ignored
  step();
  EXPECT_EQ(t().state, drv::kTctrlOff);
  EXPECT_EQ(t().flags, 0u);
  EXPECT_EQ(axis->ctrl.isq_src_frac, &axis->sctrl.output);
  EXPECT_EQ(axis->pctrl.enable_input.variable, var(id::fb_constant_one));
  EXPECT_EQ(t().cyc_el.function, nullptr);
  // Off, a stop changes nothing; a new start runs again.
  EXPECT_EQ(wr(id::tctrl_cmd, u16le(drv::kTctrlCmdStop)), 0);
  EXPECT_EQ(t().state, drv::kTctrlOff);
  start();
  EXPECT_EQ(t().state, drv::kTctrlActive);
}

// Running into an active end switch reports 4008 or 4009, sets the 'stop
// after drive event' bit and ends the mode; moving away from it, or with
// ParID 459 set, the mode runs on. The controller going off also ends it.
TEST_F(TorqueMode, AnEndSwitchInTheDirectionOfMotionEndsTheModeWithItsError) {
  struct Case {
    const char* name;
    bool positive_switch;
    float speed;  // units/s of the position controller
    uint8_t ignore;
    uint16_t error;
  };
  for (const Case c : {Case{"positive", true, 10.0f, 0, drv::kErrPosLimitSwitch},
                       Case{"negative", false, -10.0f, 0, drv::kErrNegLimitSwitch},
                       Case{"away_from_positive", true, -10.0f, 0, 0},
                       Case{"away_from_negative", false, 10.0f, 0, 0},
                       Case{"ignored", true, 10.0f, 1, 0}}) {
    SCOPED_TRACE(c.name);
    wide_window();
    axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
    axis->sgen.status &= ~drv::kStatusStopEvent;
    ASSERT_EQ(wr(id::din_ignore_limit_switch, drvtest::Bytes{c.ignore}), 0);
    start();
    axis->sgen.pos_limit_switch = c.positive_switch ? 1 : 0;
    axis->sgen.neg_limit_switch = c.positive_switch ? 0 : 1;
    axis->pctrl.act_speed = c.speed;
    drv::tctrl_cycle(nullptr);
    if (c.error != 0) {
      EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{c.error});
      EXPECT_NE(axis->sgen.status & drv::kStatusStopEvent, 0u);
      EXPECT_EQ(t().state, drv::kTctrlRestoreSpeedCtrl);
    } else {
      EXPECT_TRUE(fifo_errors().empty());
      EXPECT_EQ(t().state, drv::kTctrlActive);
    }
    axis->sgen.pos_limit_switch = axis->sgen.neg_limit_switch = 0;
    ASSERT_NO_FATAL_FAILURE(switch_off());
  }
  start();
  axis->sgen.ctrl_status = 0;
  drv::tctrl_cycle(nullptr);
  EXPECT_EQ(t().state, drv::kTctrlRestoreSpeedCtrl);
}

// The torque set value comes from the ParID in 1381: an R4 source, the
// constant zero for 0; a source of another type is refused and the one in
// force stays.
TEST_F(TorqueMode, TheSetValueFollowsItsSourceParId) {
  wide_window();
  ASSERT_EQ(read_u32(id::tctrl_parid_torque_set_val), id::tctrl_torque_set_val);
  ASSERT_EQ(wr(id::tctrl_torque_ramp, f32le(1.0e9f)), 0);
  ASSERT_EQ(wr(id::tctrl_parid_torque_set_val, u16le(kUserR4)), 0);
  ASSERT_EQ(wr(kUserR4, f32le(3.0f)), 0);
  start();
  step();
  EXPECT_EQ(t().trq_ramped, 3.0f);
  EXPECT_EQ(wr(id::tctrl_parid_torque_set_val, u16le(kUserI4)), 1017);
  EXPECT_EQ(read_u32(id::tctrl_parid_torque_set_val), kUserR4);
  ASSERT_EQ(wr(kUserR4, f32le(-2.0f)), 0);
  step();
  EXPECT_EQ(t().trq_ramped, -2.0f);
  ASSERT_EQ(wr(id::tctrl_parid_torque_set_val, u16le(0)), 0);
  step();
  EXPECT_EQ(t().trq_ramped, 0.0f);
}

// An event start with command 1380 switches the mode on through the ParID
// table when its event comes.
TEST_F(TorqueMode, AnEventStartSwitchesTheModeOn) {
  ASSERT_EQ(wr(id::basis_event_start_parid_event, u16le(kUserI4)), 0);
  ASSERT_EQ(wr(id::basis_event_start_cmd_parid, u16le(id::tctrl_cmd)), 0);
  ASSERT_EQ(wr(id::basis_event_start_mode, u16le(drv::kEvMoveOnce)), 0);
  step();
  EXPECT_EQ(t().state, drv::kTctrlOff);
  ASSERT_EQ(wr(kUserI4, i32le(1)), 0);
  step();
  EXPECT_EQ(t().state, drv::kTctrlActive);
  EXPECT_EQ(t().flags & drv::kTctrlFlagActive, drv::kTctrlFlagActive);
  EXPECT_TRUE(fifo_errors().empty());
}

class TorqueModeRefusal : public drvtest::RefusalTest<TorqueMode> {};
TEST_P(TorqueModeRefusal, LeavesTheValue) { expect_refused(); }
INSTANTIATE_TEST_SUITE_P(
    Rows, TorqueModeRefusal,
    ::testing::Values(drvtest::RefusalCase{"negative_torque_ramp", id::tctrl_torque_ramp, f32le(-1.0f),
                                           drv::kErrBelowMinFl},
                      drvtest::RefusalCase{"negative_limit_ramp", id::tctrl_speed_limit_ramp, f32le(-0.5f),
                                           drv::kErrBelowMinFl},
                      drvtest::RefusalCase{"set_value_not_a_number", id::tctrl_torque_set_val,
                                           f32le(std::nanf("")), drv::kErrInvalidFloat},
                      drvtest::RefusalCase{"source_not_r4", id::tctrl_parid_torque_set_val, u16le(kUserI4), 1017}),
    drvtest::refusal_name);

// ---- the stops on the cell's closed loop ----

// The mode runs the axis at the upper speed limit (the torque would drive
// it on), holding the position controller in its state 3.
class TorqueModeLoop : public drvtest::ClosedLoopDrive {
 protected:
  static constexpr float kLimit = 5.0f;  // rev/s
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(err(id::tctrl_torque_set_val, f32le(0.5f)), 0);
    ASSERT_EQ(err(id::tctrl_torque_ramp, f32le(100.0f)), 0);
    ASSERT_EQ(err(id::tctrl_upper_speed_limit, f32le(kLimit)), 0);
    ASSERT_EQ(err(id::tctrl_lower_speed_limit, f32le(-kLimit)), 0);
    ASSERT_EQ(err(id::tctrl_speed_limit_ramp, f32le(100.0f)), 0);
    ASSERT_EQ(err(id::tctrl_cmd, u16le(drv::kTctrlCmdStart)), 0);
    run(0.5f);
    ASSERT_EQ(axis->tctrl.state, drv::kTctrlActive);
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlWaitSpeedCtrl);
    ASSERT_GT(axis->sctrl.act_speed, kLimit);
    ASSERT_EQ(axis->tctrl.flags, drv::kTctrlFlagActive | drv::kTctrlFlagTorqueReached | drv::kTctrlFlagSpeedLimit);
  }
  // Runs until the axis stands (at most 2 s): whether it came to rest.
  bool until_standstill() {
    for (int i = 0; i < 5000; ++i) {
      cycle();
      if (axis->sgen.common.move_active == 0 && std::fabs(axis->sctrl.act_speed) < 0.01f &&
          axis->tctrl.state == drv::kTctrlOff)
        return true;
    }
    return false;
  }
};

// The stop with a deceleration ends the mode and waits in a speed-controller
// ramp until the position controller's enable input is back; the loop then
// restarts on the actual position and brakes with that deceleration, the
// controller staying on.
TEST_F(TorqueModeLoop, TheStopWithADecelerationEndsTheModeAndBrakesWithIt) {
  const float dec = 100000.0f;  // units/s^2: 10 rev/s^2
  ASSERT_EQ(err(id::stop_cmd_stop_move_deceleration, f32le(dec)), 0);
  EXPECT_EQ(axis->tctrl.state, drv::kTctrlRestoreCurrent);  // the command's cycle restored the speed controller
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
  EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSpeedCtrlRamp);
  EXPECT_EQ(axis->sgen.common.move_active, drv::kMoveActiveWord);
  EXPECT_NE(axis->sgen.status & drv::kStatusMoveActive, 0u);
  cycle();
  EXPECT_EQ(axis->tctrl.state, drv::kTctrlOff);
  cycle();
  EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSetPosition);
  const float v0 = axis->pctrl.act_speed;  // units/s
  int cycles = 0;
  while (axis->sgen.common.move_active != 0 && cycles < 5000) {
    cycle();
    ++cycles;
  }
  EXPECT_TRUE(until_standstill());
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlActive);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateRunning);
  // The ramp took about v0 / dec (with the stop jolt time 0).
  EXPECT_NEAR(static_cast<float>(cycles) * drv::tc_cycle_time, v0 / dec, 0.1f * v0 / dec);
  EXPECT_TRUE(fifo_errors().empty());
}

// The movement stop and the quick stop end the mode as they start and wait
// for the loop as the stop with a deceleration does; they then brake with
// their own ramp, the movement stop of record 0 (code 20) keeping the
// controller on, the quick stop switching it off.
TEST_F(TorqueModeLoop, TheMovementStopAndTheQuickStopEndTheModeAndBrakeAsConfigured) {
  struct Stop {
    uint16_t parid;
    drvtest::Bytes value;
    uint16_t ctrl_state_after;
  };
  for (const Stop& s : {Stop{id::stop_cmd_stop_move, drvtest::Bytes{0}, drv::kCtrlStateRunning},
                        Stop{id::stop_cmd_quickstop, {}, drv::kCtrlStateOff}}) {
    SCOPED_TRACE(s.parid);
    if (axis->tctrl.state == drv::kTctrlOff) {
      if (axis->ctrl.state != drv::kCtrlStateRunning) {
        ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
        for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
      }
      ASSERT_EQ(err(id::tctrl_cmd, u16le(drv::kTctrlCmdStart)), 0);
      run(0.5f);
      ASSERT_GT(axis->sctrl.act_speed, kLimit);
    }
    ASSERT_EQ(err(s.parid, s.value), 0);
    EXPECT_NE(axis->tctrl.state, drv::kTctrlActive);
    EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
    EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSpeedCtrlRamp);
    cycle();
    cycle();
    EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSetPosition);
    EXPECT_EQ(axis->stop_ramp.code, 20);
    EXPECT_TRUE(until_standstill());
    run(0.1f);
    EXPECT_EQ(axis->ctrl.state, s.ctrl_state_after);
    EXPECT_EQ(axis->pctrl.state, s.ctrl_state_after == drv::kCtrlStateOff ? drv::kPctrlOff : drv::kPctrlActive);
    EXPECT_EQ(axis->tctrl.flags, 0u);
    EXPECT_TRUE(fifo_errors().empty());
  }
}

// A drive error's speed ramp ends the mode too, with the controller off.
TEST_F(TorqueModeLoop, AnErrorResponseEndsTheMode) {
  drv::init_emergency_ramp(drv::error_response_code());
  EXPECT_NE(axis->tctrl.state, drv::kTctrlActive);
  EXPECT_EQ(axis->stop_ramp.kind, drv::kStopKindSpeedRamp);
  EXPECT_TRUE(until_standstill());
  run(0.1f);
  EXPECT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
}

}  // namespace
