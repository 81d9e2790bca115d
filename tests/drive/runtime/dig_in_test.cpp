// The digital inputs of a started drive: forced and source-driven inputs in
// the input status ParIDs and the axis status word, the edge time stamps,
// the switch functions in the cyclic list, a limit switch that stops a
// move, the quick-stop input and the trigger-event codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr uint16_t kStatus[] = {id::din_status_reference_switch, id::din_status_pos_end_switch,
                                id::din_status_neg_end_switch, id::din_status_trigger1, id::din_status_trigger2};
// Drive variables the tests wire the switches to.
constexpr uint16_t kSourceA = 1097;
constexpr uint16_t kSourceB = 1098;

class DigIn : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
    // The source variables are the module's: they keep values between tests.
    set_u32(kSourceA, 0);
    set_u32(kSourceB, 0);
  }
  uint32_t status_word() { return read_u32(id::status_cyclic_bits); }
  // The manager's system time moves on by `us`.
  void tick(uint32_t us = 1000) { config->system_time_us += us; }
  bool listed(const drv::CycFctEl& el) const { return el.function != nullptr; }
  void force(uint8_t enable, uint8_t function) {
    ASSERT_EQ(err(id::din_force_function, Bytes{function}), 0);
    ASSERT_EQ(err(id::din_force_enable_bits, Bytes{enable}), 0);
  }
};

// ---- forcing: every input into its status ParID and status-word bit ----

TEST_F(DigIn, ForcedInputsReachTheirStatusAndTheStatusWord) {
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    force(0x1F, bit);
    for (unsigned k = 0; k < 5; ++k) {
      EXPECT_EQ(read_u32(kStatus[k]), k == i ? bit : 0u) << k;
    }
    EXPECT_EQ(status_word() & drv::kDinAllInputs, bit);
  }
  force(0x1F, 0);
  EXPECT_EQ(status_word() & drv::kDinAllInputs, 0u);
}

TEST_F(DigIn, TriggerEdgesAreTimeStamped) {
  tick(50000);
  force(0x08, 0x08);
  const uint32_t rising = read_u32(id::din_time_rising_edge_trigger1);
  EXPECT_EQ(read_u32(id::din_status_trigger1), 8u);
  EXPECT_EQ(rising, 50000u);  // the drive time of the cycle that forced it
  tick();
  force(0x08, 0x00);
  const uint32_t falling = read_u32(id::din_time_falling_edge_trigger1);
  EXPECT_EQ(read_u32(id::din_status_trigger1), 0u);
  EXPECT_GT(falling, rising);  // drive time, a few cycles later
  EXPECT_EQ(read_u32(id::din_time_rising_edge_trigger1), rising);
  EXPECT_EQ(falling, 51000u);
  // Trigger 2 has its own stamps.
  tick();
  force(0x10, 0x10);
  EXPECT_GT(read_u32(id::din_time_rising_edge_trigger2), falling);
  EXPECT_EQ(read_u32(id::din_time_falling_edge_trigger2), 0u);
}

TEST_F(DigIn, TwoEdgesInOneMicrosecondGetDifferentStamps) {
  tick(7000);
  cycle();
  drv::DigInRecord& d = axis->din;
  d.force_enable = drv::kDinRefSwitch;
  const uint32_t t = drv::pctrl_sys_time;
  ASSERT_EQ(t, 7000u);
  for (const uint8_t level : {1, 0, 1}) {
    d.force_function = level;
    drv::update_forced_dig_input();
  }
  EXPECT_EQ(d.edge_time[drv::kEdgeRefFalling], t);
  EXPECT_EQ(d.edge_time[drv::kEdgeRefRising], t + 1);
}

TEST_F(DigIn, OnlyForcedInputsChange) {
  force(0x08, 0x18);  // trigger 2's level without its force bit
  EXPECT_EQ(read_u32(id::din_status_trigger1), 8u);
  EXPECT_EQ(read_u32(id::din_status_trigger2), 0u);
}

// ---- switches from a source ParID ----

TEST_F(DigIn, ASwitchFollowsItsSourceWithItsActiveLevel) {
  ASSERT_EQ(err(id::din_parid_reference_switch, u16le(kSourceA)), 0);
  set_u32(kSourceA, 5);
  cycle();
  EXPECT_EQ(read_u32(id::din_status_reference_switch), 1u);
  EXPECT_EQ(status_word() & drv::kDinRefSwitch, drv::kDinRefSwitch);
  const uint32_t rising = axis->din.edge_time[drv::kEdgeRefRising];
  EXPECT_NE(rising, 0u);
  // Active level bit 0 cleared: active while the source is 0.
  ASSERT_EQ(err(id::din_active_level_bits, Bytes{0x1E}), 0);
  EXPECT_EQ(read_u32(id::din_status_reference_switch), 0u);
  set_u32(kSourceA, 0);
  cycle();
  EXPECT_EQ(read_u32(id::din_status_reference_switch), 1u);
  // Unbound, the switch keeps its state.
  ASSERT_EQ(err(id::din_parid_reference_switch, u16le(0)), 0);
  EXPECT_FALSE(listed(axis->din.sw[0].el));
  set_u32(kSourceA, 7);
  cycle();
  EXPECT_EQ(read_u32(id::din_status_reference_switch), 1u);
}

TEST_F(DigIn, EndSwitchesFollowByteAndWordSources) {
  // A one-byte and a four-byte source.
  ASSERT_EQ(err(id::din_parid_pos_end_switch, u16le(id::din_force_enable_bits)), 0);
  ASSERT_EQ(err(id::din_parid_neg_end_switch, u16le(kSourceB)), 0);
  set_u32(kSourceB, 0x10000);  // only an upper byte set
  cycle();
  EXPECT_EQ(read_u32(id::din_status_pos_end_switch), 0u);
  EXPECT_EQ(read_u32(id::din_status_neg_end_switch), 4u);
  EXPECT_EQ(status_word() & 0x6u, 0x4u);
}

TEST_F(DigIn, ForcingASwitchTakesItsSourceFunctionOutOfTheList) {
  ASSERT_EQ(err(id::din_parid_pos_end_switch, u16le(kSourceA)), 0);
  EXPECT_TRUE(listed(axis->din.sw[1].el));
  force(drv::kDinPosEndSwitch, 0);
  EXPECT_FALSE(listed(axis->din.sw[1].el));
  set_u32(kSourceA, 1);
  cycle();
  EXPECT_EQ(read_u32(id::din_status_pos_end_switch), 0u);  // forced open
  force(0, 0);
  EXPECT_TRUE(listed(axis->din.sw[1].el));
  cycle();
  EXPECT_EQ(read_u32(id::din_status_pos_end_switch), 2u);
}

// ---- write refusals ----

class DigInRefusals : public drvtest::RefusalTest<DigIn> {};

TEST_P(DigInRefusals, LeaveTheValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    All, DigInRefusals,
    ::testing::Values(
        drvtest::RefusalCase{"ForceEnable32", id::din_force_enable_bits, Bytes{32}, drv::kErrOutsideRange},
        drvtest::RefusalCase{"ActiveLevel32", id::din_active_level_bits, Bytes{32}, drv::kErrOutsideRange},
        drvtest::RefusalCase{"QuickstopTwoInputs", id::din_quickstop_enable_bits, Bytes{3}, drv::kErrOutsideRange},
        drvtest::RefusalCase{"QuickstopBit5", id::din_quickstop_enable_bits, Bytes{32}, drv::kErrOutsideRange},
        drvtest::RefusalCase{"QuickstopTriggers", id::din_quickstop_enable_bits, Bytes{24}, drv::kErrOutsideRange},
        drvtest::RefusalCase{"SwitchFromR4", id::din_parid_reference_switch, u16le(id::pctrl_act_speed),
                             drv::kErrCycRdParId},
        drvtest::RefusalCase{"SwitchFromWriteOnly", id::din_parid_pos_end_switch, u16le(id::din_force_function),
                             drv::kErrCycRdParId},
        drvtest::RefusalCase{"SwitchFromNothing", id::din_parid_neg_end_switch, u16le(1799), drv::kErrCycRdParId},
        drvtest::RefusalCase{"TriggerParId", id::din_parid_trigger1, u16le(5682), drv::kErrOutsideRange},
        drvtest::RefusalCase{"TriggerParIdDio2", id::din_parid_trigger2, u16le(5681 + 512), drv::kErrOutsideRange}),
    drvtest::refusal_name);

TEST_F(DigIn, ForceFunction32IsRefused) {
  // Write-only: refused without a change of the forced inputs.
  force(0x08, 0x08);
  EXPECT_EQ(err(id::din_force_function, Bytes{32}), drv::kErrOutsideRange);
  EXPECT_EQ(axis->din.force_function, 0x08);
}

TEST_F(DigIn, TriggerParIdsSelectTheirInput) {
  struct Case {
    uint16_t parid;
    uint8_t index;
  };
  for (const Case c : {Case{0, 0}, Case{5681, 0}, Case{5689, 1}, Case{5697, 2}, Case{5705, 3}}) {
    ASSERT_EQ(err(id::din_parid_trigger2, u16le(c.parid)), 0) << c.parid;
    EXPECT_EQ(read_u32(id::din_parid_trigger2), c.parid);
    EXPECT_EQ(axis->din.trigger_index[1], c.index);
  }
}

TEST_F(DigIn, StartValues) {
  EXPECT_EQ(read_u32(id::din_active_level_bits), 31u);
  EXPECT_EQ(read_u32(id::din_quickstop_enable_bits), 16u);
  EXPECT_TRUE(listed(axis->din.quickstop_el));
  for (const drv::DinSwitch& s : axis->din.sw) EXPECT_FALSE(listed(s.el));
}

// ---- trigger-event codes ----

TEST_F(DigIn, TriggerCodesNameTheirStampWords) {
  struct Case {
    int32_t code;
    const uint32_t* word;
  };
  const drv::DigInRecord& d = axis->din;
  for (const Case c : {Case{0, nullptr}, Case{20, &d.edge_time[drv::kEdgeTrig1Rising]},
                       Case{21, &d.edge_time[drv::kEdgeTrig1Falling]}, Case{22, &d.edge_time[drv::kEdgeTrig2Rising]},
                       Case{23, &d.edge_time[drv::kEdgeTrig2Falling]}, Case{106, &d.edge_time[drv::kEdgeRefRising]},
                       Case{107, &d.edge_time[drv::kEdgeRefFalling]}}) {
    const uint32_t* out = reinterpret_cast<const uint32_t*>(&d);
    drv::resp_error_no = 0;
    EXPECT_EQ(drv::set_trig_ts_ptr(&out, c.code), 0) << c.code;
    EXPECT_EQ(out, c.word) << c.code;
    EXPECT_EQ(drv::resp_error_no, 0) << c.code;
  }
  // The ParIDs of the trigger stamps are those words.
  EXPECT_EQ(drv::parid_var_ptr(id::din_time_falling_edge_trigger2),
            reinterpret_cast<const uint8_t*>(&d.edge_time[drv::kEdgeTrig2Falling]));
  for (const int32_t code : {24, 1, 19, 105, 108, -20}) {
    const uint32_t* out = nullptr;
    EXPECT_EQ(drv::set_trig_ts_ptr(&out, code), 1) << code;
    EXPECT_EQ(drv::resp_error_no, drv::kErrTriggerEvent) << code;
  }
}

TEST_F(DigIn, TheLatchPositionIsExtrapolatedToTheStamp) {
  axis->pctrl.act_int = 1000;
  axis->pctrl.act_frac = 0.5f;
  axis->pctrl.act_speed = 2000.0f;  // units/s
  const uint32_t now = drv::pctrl_sys_time;
  EXPECT_EQ(drv::get_trig_latch_pos(now), 1000);
  EXPECT_EQ(drv::get_trig_latch_pos(now - 1000), 999);  // 1 ms earlier: 0.5 - 2 units, truncated
  EXPECT_EQ(drv::get_trig_latch_pos(now + 250), 1001);
}

// ---- on a moving axis: limit switch and quick stop ----

class DigInMoving : public DigIn {
 protected:
  void SetUp() override {
    DigIn::SetUp();
    ASSERT_EQ(err(id::din_parid_pos_end_switch, u16le(kSourceA)), 0);
    ASSERT_EQ(err(id::din_parid_reference_switch, u16le(kSourceB)), 0);
    ASSERT_EQ(err(id::din_quickstop_enable_bits, Bytes{1}), 0);  // the reference switch
    ASSERT_EQ(err(id::lim_max_dec_pos_dir, f32le(400000.0f)), 0);  // 0.4 per cycle²
    ASSERT_EQ(err(id::basis_dec_pos_dir, f32le(400000.0f)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 3; ++i) cycle();
    axis->enc.pos_enc->home_valid = 1;
    ASSERT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(20000.0f), u16le(0))), 0);
    for (int i = 0; i < 100; ++i) cycle();
    ASSERT_FLOAT_EQ(axis->sgen.spf.out_speed, 20.0f);
  }
  // Cycles until the set speed is zero: their count, or -1.
  int cycles_to_standstill() {
    for (int i = 0; i < 2000; ++i) {
      if (axis->sgen.spf.out_speed == 0.0f) return i;
      cycle();
    }
    return -1;
  }
};

TEST_F(DigInMoving, ALimitSwitchStopsTheMove) {
  set_u32(kSourceA, 1);
  cycle();
  cycle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrPosLimitSwitch});
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  const int n = cycles_to_standstill();
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 60);  // 20 per cycle at 0.4 per cycle²: 50 cycles
  for (int i = 0; i < 200 && axis->pctrl.state == drv::kPctrlStopRamp; ++i) cycle();
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlActive);  // the error ramp keeps the controller on
  // Towards the closed switch no move starts.
  EXPECT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(20000.0f), u16le(0))), drv::kErrPosSwitchClosed);
}

TEST_F(DigInMoving, TheQuickStopInputStopsTheAxisWithItsRampAndSwitchesItOff) {
  set_u32(kSourceB, 1);
  cycle();
  cycle();
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
  // A PLC-simulated axis that was on reports the input once.
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrQuickstopInput});
  const int n = cycles_to_standstill();
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 60);  // the limit deceleration of ramp 20
  for (int i = 0; i < 200 && axis->pctrl.state != drv::kPctrlOff; ++i) cycle();
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlOff);  // switched off after the stop
  // Releasing the input clears the bit.
  set_u32(kSourceB, 0);
  cycle();
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
}

TEST_F(DigIn, TheDefaultQuickStopIsTrigger2) {
  force(drv::kDinTrigger2, drv::kDinTrigger2);
  cycle();
  EXPECT_NE(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
  force(drv::kDinTrigger2, 0);
  cycle();
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
  // Quick stop off: trigger 2 no longer stops.
  ASSERT_EQ(err(id::din_quickstop_enable_bits, Bytes{0}), 0);
  EXPECT_FALSE(listed(axis->din.quickstop_el));
  force(drv::kDinTrigger2, drv::kDinTrigger2);
  cycle();
  EXPECT_EQ(axis->ctrl.error_word & drv::kCtrlErrQuickstop, 0u);
}

}  // namespace
