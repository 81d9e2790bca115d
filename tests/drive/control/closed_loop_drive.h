// A started drive that runs the default cell's closed loop: the cell's
// 400 us cycle in complete simulation, the default motor with its own
// single-mass load, the cell's encoder scaling, speeds, accelerations,
// controller gains and lag limits, the axis homed and the controller on with
// the position controller running. The figures are the ones
// examples/cell/axis.ipar sends; a change there belongs here too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "encoder_drive.h"

namespace drvtest {

namespace cell {

inline constexpr uint32_t kCycleUs = 400;
inline constexpr uint32_t kUnitsPerRev = 10000;  // the cell's encoder scaling
inline constexpr float kMaxSpeed = 50000.0f;     // units/s, the cell's maximum speed
inline constexpr float kMaxAcc = 500000.0f;      // units/s^2, the cell's maximum acceleration

// The cell's figures, as axis.ipar sends them.
struct Gain {
  uint16_t parid;
  float value;
};
inline constexpr Gain kGains[] = {
    {parid::id::pctrl_prop_amp, 100.0f},            // kv, 1/s
    {parid::id::pctrl_int_action_time, 0.0f},       // s, no integral action
    {parid::id::pctrl_prediction_time, 0.0004f},    // s, one cycle: speed feed forward
    {parid::id::pctrl_total_delay_time, 0.0004f},   // s
    {parid::id::pctrl_max_prop_action, 1.0e6f},     // units/s, not limited
    {parid::id::pctrl_max_int_action, 0.0f},        // units/s
    {parid::id::sctrl_prop_amp, 5.0f},              // A/(rev/s)
    {parid::id::sctrl_int_action_time, 0.015f},     // s
};
inline constexpr float kLagWarning = 100.0f;  // units, ParID 99
inline constexpr float kLagStop = 500.0f;     // units, ParID 98

}  // namespace cell

class ClosedLoopDrive : public EncoderDrive {
 protected:
  // The nodes of the started drive; the closed loop is set up on the first.
  virtual std::vector<std::vector<uint16_t>> node_numbers() const { return {{1}}; }
  void SetUp() override {
    namespace id = parid::id;
    start(node_numbers(), cell::kCycleUs);
    ASSERT_EQ(drv::tc_cycle_time, 0.0004f);
    drv::ctrl_init_sim_on();
    // The simulated power stage's currents, as the drive's start-up takes
    // them from its image: they bound the q current.
    ASSERT_EQ(read_f32(id::inverter_rated_current), 8.0f);
    ASSERT_FLOAT_EQ(read_f32(id::inverter_peak_current), 28.0f * 0.70710677f);  // 28 A amplitude
    ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(cell::kUnitsPerRev)), 0);
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters are complete
    ASSERT_EQ(err(id::sim_mode_cmd, u16le(drv::kSimModeComplete)), 0);
    axis->enc.pos_enc->home_valid = 1;
    for (const cell::Gain& g : cell::kGains) ASSERT_EQ(err(g.parid, f32le(g.value)), 0) << g.parid;
    ASSERT_EQ(err(id::lim_lag_err_warning, f32le(cell::kLagWarning)), 0);
    ASSERT_EQ(err(id::lim_lag_err_stop_move, f32le(cell::kLagStop)), 0);
    for (const uint16_t p : {id::basis_speed_pos_dir, id::basis_speed_neg_dir})
      ASSERT_EQ(err(p, f32le(cell::kMaxSpeed)), 0) << p;
    for (const uint16_t p : {id::basis_acc_pos_dir, id::basis_dec_pos_dir, id::basis_acc_neg_dir,
                             id::basis_dec_neg_dir})
      ASSERT_EQ(err(p, f32le(cell::kMaxAcc)), 0) << p;
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  // The controller switched off, stepped until it is off.
  void controller_off() {
    ASSERT_EQ(err(parid::id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
    for (int i = 0; i < 1000 && axis->ctrl.state != drv::kCtrlStateOff; ++i) cycle();
    ASSERT_EQ(axis->ctrl.state, drv::kCtrlStateOff);
  }
  // The position the position controller controls, in units.
  float position() const {
    return static_cast<float>(axis->pctrl.act_int) + axis->pctrl.act_frac;
  }
  void run(float seconds) {
    const int n = static_cast<int>(seconds / drv::tc_cycle_time);
    for (int i = 0; i < n; ++i) cycle();
  }
  // Moves to `target` at the cell's full speed and acceleration and runs
  // `seconds`: the largest |lag error| on the way, in units.
  float move_to(int32_t target, float seconds) {
    EXPECT_EQ(err(parid::id::basis_start_absolute, cat(i32le(target), u16le(0))), 0);
    float largest = 0.0f;
    const int n = static_cast<int>(seconds / drv::tc_cycle_time);
    for (int i = 0; i < n; ++i) {
      cycle();
      largest = std::max(largest, std::fabs(axis->pctrl.lag_error));
    }
    return largest;
  }
};

}  // namespace drvtest
