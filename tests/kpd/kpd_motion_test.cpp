// A drive-over-I/O axis moving end to end through its variables: the test
// plays the encoder, drive and digital-I/O modules and the motor between
// the cycles (a servo's motor runs at output / 32767 x ParID 64201, a
// stepper's follows its step count, the encoder counts the motor), switches
// the controller on through ParID 93 and starts absolute moves through
// ParID 115.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "kpd_pv_fixture.h"
#include "moviq/byte_access.h"

namespace {

using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
using kpdtest::Error;

class KpdMotion : public kpdtest::KpdPv {
 protected:
  // An axis with a 16-bit encoder on its motor, the drive `type` and a
  // digital-I/O module; one unit is one increment.
  void start_axis(uint16_t drive_type) {
    pending_.clear();
    kpdtest::HwPv hw;
    hw.itf[drv::kIfEnc1] = {100, "Enc1"};
    hw.itf[drv::kIfDrv] = {drive_type, "Drv"};
    hw.itf[drv::kIfDiDo] = {140, "DiDo"};
    for (const char* name : {"Enc1", "Drv", "DiDo"}) variable(name, 12);
    ASSERT_EQ(start_with(&hw), kpdSTART_OK);
    axis->svc.boot_state = drv::kBootStateOperational;
    servo_ = drive_type == drv::kDrvTypeServo;
    ASSERT_EQ(write(106, u32le(10000)).error(), 0);  // units per encoder revolution
    ASSERT_EQ(write(98, f32le(kLagLimit)).error(), 0);
    ASSERT_EQ(write(128, {1}).error(), 0);  // not homed: software end positions ignored
    // Within the servo's 100,000 units/s at full output.
    ASSERT_EQ(write(161, f32le(20000.0f)).error(), 0);
    ASSERT_EQ(write(162, f32le(20000.0f)).error(), 0);
    ticks(3);
  }
  void tick() {
    now_ += 1000;
    uint8_t* drv = bytes("Drv");
    if (servo_) {
      const auto out = static_cast<int16_t>(moviq::get_u16le(drv + 4));
      motor_ += out / 32767.0 * kFullSpeed * 0.001;
    } else {
      const auto steps = static_cast<uint16_t>(moviq::get_u16le(drv + 4));
      motor_ += static_cast<int16_t>(static_cast<uint16_t>(steps - steps_prev_));
      steps_prev_ = steps;
    }
    uint8_t* enc = bytes("Enc1");
    ++enc[0];
    enc[1] = 1;
    moviq::put_u16le(enc + 2, static_cast<uint16_t>(now_));
    moviq::put_u16le(enc + 4, static_cast<uint16_t>(static_cast<int32_t>(std::lround(motor_))));
    ++drv[0];
    drv[1] = 1;
    moviq::put_u16le(drv + 2, static_cast<uint16_t>(now_));
    uint8_t* dido = bytes("DiDo");
    for (unsigned i = 0; i < 5; ++i) ++dido[i];
    dido[5] = 1;
    cycle(now_);
    max_lag_ = std::fmax(max_lag_, std::fabs(axis->pctrl.lag_error));
  }
  void ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i) tick();
  }
  // A request in the node's cyclic frame, answered in the next cycle.
  uint16_t cwrite(uint16_t parid, const Bytes& data) {
    cyclic_request(true, parid, data);
    tick();
    return cyclic_answer().error();
  }
  // Moves to `target` and waits for the end of the movement and the
  // loop's settling.
  void move_to(int32_t target) {
    ASSERT_EQ(cwrite(115, cat(i32le(target), u16le(0))), 0);
    for (unsigned i = 0; i < 20000 && axis->sgen.state != drv::kSgenStopped; ++i) tick();
    ASSERT_EQ(axis->sgen.state, drv::kSgenStopped);
    ticks(500);
  }
  double actual() const { return axis->pctrl.act_int + static_cast<double>(axis->pctrl.act_frac); }

  static constexpr float kLagLimit = 200.0f;  // units
  static constexpr double kFullSpeed = 100000.0;  // ParID 64201 at its start value
  bool servo_ = true;
  double motor_ = 0.0;
  uint16_t steps_prev_ = 0;
  double max_lag_ = 0.0;
  uint32_t now_ = 0;
};

TEST_F(KpdMotion, AServoAxisReachesItsTargetsWithinItsLagLimit) {
  start_axis(drv::kDrvTypeServo);
  ASSERT_EQ(write(102, f32le(0.002f)).error(), 0);
  ASSERT_EQ(cwrite(93, u16le(258)), 0);
  ticks(2);
  ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  max_lag_ = 0.0;
  move_to(30000);
  EXPECT_NEAR(actual(), 30000.0, 2.0);
  move_to(5000);
  EXPECT_NEAR(actual(), 5000.0, 2.0);
  // With the feed forward of a 2-cycle prediction the lag stays a few
  // units (without it, 20,000 units/s / ParID 100 = 50/s would be 400).
  EXPECT_LT(max_lag_, 10.0);
  EXPECT_GT(max_lag_, 0.0);
  EXPECT_EQ(errors(), std::vector<Error>{});
  ASSERT_EQ(cwrite(93, u16le(259)), 0);
  ticks(2);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlOff);
}

TEST_F(KpdMotion, AStepperAxisFollowsItsMovesStepForStep) {
  start_axis(drv::kDrvTypeStepper16);
  ASSERT_EQ(cwrite(93, u16le(258)), 0);
  ticks(2);
  ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  max_lag_ = 0.0;
  move_to(-12000);
  EXPECT_NEAR(actual(), -12000.0, 1.0);
  move_to(40000);  // beyond the 16-bit step count's range from the start
  EXPECT_NEAR(actual(), 40000.0, 1.0);
  EXPECT_LT(max_lag_, 25.0);  // the encoder sees the steps one cycle later
  EXPECT_EQ(errors(), std::vector<Error>{});
}

// The quickstop input on the reference switch of the digital-I/O module:
// the moving axis stops by its quickstop ramp and reports 1011 while the
// input is active.
TEST_F(KpdMotion, AQuickstopInputStopsAMovingAxisAndReports1011) {
  start_axis(drv::kDrvTypeServo);
  ASSERT_EQ(write(102, f32le(0.002f)).error(), 0);
  ASSERT_EQ(write(583, {static_cast<uint8_t>(drv::kDinRefSwitch)}).error(), 0);
  ASSERT_EQ(cwrite(93, u16le(258)), 0);
  ticks(2);
  ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  ASSERT_EQ(cwrite(115, cat(i32le(1000000), u16le(0))), 0);
  ticks(500);
  ASSERT_NE(axis->sgen.state, drv::kSgenStopped);
  const double at_input = actual();
  bytes("DiDo")[8] = 1;
  for (unsigned i = 0; i < 5000 && axis->sgen.state != drv::kSgenStopped; ++i) tick();
  ASSERT_EQ(axis->sgen.state, drv::kSgenStopped);
  ticks(200);
  const double stopped = actual();
  // 10,000 units/s braked at 20,000 units/s²: about 2,500 units.
  EXPECT_GT(stopped, at_input);
  EXPECT_LT(stopped, at_input + 5000.0);
  ticks(200);
  EXPECT_NEAR(actual(), stopped, 2.0);
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
  EXPECT_EQ(errors(), (std::vector<Error>{{1011, 0}}));
  bytes("DiDo")[8] = 0;
  ticks(2);
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
  EXPECT_EQ(errors(), std::vector<Error>{});
}

}  // namespace
