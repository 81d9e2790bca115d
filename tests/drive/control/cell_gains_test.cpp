// The controller gains and lag limits of the default cell, checked on the
// plant they were found on: a started drive at the cell's 400 us cycle in
// complete simulation, the default motor with its own single-mass load, and
// the cell's encoder scaling, speeds and accelerations. The figures are the
// ones examples/cell/axis.ipar sends; a change there belongs here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "drive/control/ctrl_state.h"
#include "drive/control/ireg.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint32_t kCellCycleUs = 400;
constexpr uint32_t kUnitsPerRev = 10000;  // the cell's encoder scaling
constexpr float kMaxSpeed = 50000.0f;     // units/s, the cell's maximum speed
constexpr float kMaxAcc = 500000.0f;      // units/s^2, the cell's maximum acceleration

// The cell's figures, as axis.ipar sends them.
struct Gain {
  uint16_t parid;
  float value;
};
constexpr Gain kCellGains[] = {
    {id::pctrl_prop_amp, 100.0f},            // kv, 1/s
    {id::pctrl_int_action_time, 0.0f},       // s, no integral action
    {id::pctrl_prediction_time, 0.0004f},    // s, one cycle: speed feed forward
    {id::pctrl_total_delay_time, 0.0004f},   // s
    {id::pctrl_max_prop_action, 1.0e6f},     // units/s, not limited
    {id::pctrl_max_int_action, 0.0f},        // units/s
    {id::sctrl_prop_amp, 5.0f},              // A/(rev/s)
    {id::sctrl_int_action_time, 0.015f},     // s
};
constexpr float kLagWarning = 100.0f;  // units, ParID 99
constexpr float kLagStop = 500.0f;     // units, ParID 98

class CellGains : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    start({{1}}, kCellCycleUs);
    ASSERT_EQ(drv::tc_cycle_time, 0.0004f);
    drv::ctrl_init_sim_on();
    // The simulated power stage's currents, as the drive's start-up takes
    // them from its image: they bound the q current.
    ASSERT_EQ(read_f32(id::inverter_rated_current), 8.0f);
    ASSERT_FLOAT_EQ(read_f32(id::inverter_peak_current), 28.0f * 0.70710677f);  // 28 A amplitude
    ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(kUnitsPerRev)), 0);
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters are complete
    ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
    axis->enc.pos_enc->home_valid = 1;
    for (const Gain& g : kCellGains) ASSERT_EQ(err(g.parid, f32le(g.value)), 0) << g.parid;
    ASSERT_EQ(err(id::lim_lag_err_warning, f32le(kLagWarning)), 0);
    ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(kLagStop)), 0);
    for (const uint16_t p : {id::basis_speed_pos_dir, id::basis_speed_neg_dir})
      ASSERT_EQ(err(p, f32le(kMaxSpeed)), 0) << p;
    for (const uint16_t p : {id::basis_acc_pos_dir, id::basis_dec_pos_dir, id::basis_acc_neg_dir,
                             id::basis_dec_neg_dir})
      ASSERT_EQ(err(p, f32le(kMaxAcc)), 0) << p;
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  float position() const {
    return static_cast<float>(axis->pctrl.act_int) + axis->pctrl.act_frac;
  }
  // Moves to `target` at the cell's full speed and acceleration and runs
  // `seconds`: the largest |lag error| on the way, in units.
  float move_to(int32_t target, float seconds) {
    EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), u16le(0))), 0);
    float largest = 0.0f;
    const int n = static_cast<int>(seconds / drv::tc_cycle_time);
    for (int i = 0; i < n; ++i) {
      cycle();
      largest = std::max(largest, std::fabs(axis->pctrl.lag_error));
    }
    return largest;
  }
};

// Moves at full speed and acceleration, forwards and back, short and long:
// each ends at its target without a lag error stop, the lag error on the way
// stays below the warning limit (it is about 20 units at most: the speed
// feed forward leaves the loop only the acceleration), and the drive reports
// no error.
TEST_F(CellGains, MovesAtFullSpeedEndAtTheirTargetsWithTheLagErrorWithinItsLimits) {
  const int32_t rev = static_cast<int32_t>(kUnitsPerRev);
  for (const int32_t target : {10 * rev, 0, -3 * rev, -3 * rev + rev / 4, 20 * rev}) {
    const float lag = move_to(target, 6.0f);
    EXPECT_EQ(axis->sgen.state, drv::kSgenStopped) << target;
    EXPECT_NEAR(position() - static_cast<float>(target), 0.0f, 1.0f) << target;
    EXPECT_LT(lag, kLagWarning) << target;
    EXPECT_TRUE(fifo_errors().empty()) << target;
  }
}

// A full-speed move needs a q current below the drive's q-current limit:
// the gains leave the limiter room.
TEST_F(CellGains, MoveStaysWithinThePeakCurrent) {
  float peak = 0.0f;
  const int32_t target = 10 * static_cast<int32_t>(kUnitsPerRev);
  EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), u16le(0))), 0);
  for (int i = 0; i < 5000; ++i) {
    cycle();
    peak = std::max(peak, std::fabs(axis->ctrl.isq));
  }
  EXPECT_LT(peak, axis->ctrl.q_current_limit);
  EXPECT_GT(peak, 0.0f);
}

}  // namespace
