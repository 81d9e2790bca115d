// The repetitive speed control of a started drive at the cell's 400 us
// cycle: the Bessel filter of its set-up, its states over the periods with
// the pause below the minimal speed and the direction hysteresis, its table
// and period set-up with their errors, and its ParIDs. On the cell's closed
// loop: a position-periodic load torque learned over one revolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/rc_ctrl.h"
#include "drive/control/sctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive_heap.h"
#include "encoder_drive.h"
#include "par_refusal.h"

namespace {

using drvtest::f32le;
using drvtest::RefusalCase;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kStart = 258;
constexpr uint16_t kStop = 259;
const drvtest::Bytes kNan = u32le(0x7FC00000);
const drvtest::Bytes kInf = u32le(0x7F800000);

class Rc : public drvtest::EncoderDrive {
 protected:
  void SetUp() override { start({{1}}, 400); }
  drv::RepetitiveControl& r() { return axis->rc; }
  // Resolution, mode and period written, started, and its set-up run.
  void set_up(uint16_t res, uint32_t mode, uint32_t par1, uint32_t par2 = 1) {
    ASSERT_EQ(err(id::rc_resolution, u16le(res)), 0);
    ASSERT_EQ(err(id::rc_mode, u32le(mode)), 0);
    ASSERT_EQ(err(id::rc_par1, u32le(par1)), 0);
    ASSERT_EQ(err(id::rc_par2, u32le(par2)), 0);
    start_rc();
  }
  void start_rc() {
    ASSERT_EQ(err(id::rc_cmd, u16le(kStart)), 0);
    for (int i = 0; i < 5; ++i) cycle();
    EXPECT_EQ(r().init_el.function, nullptr);  // the set-up left the list
  }
  // `n` steps; the state after each.
  std::vector<uint32_t> steps(int n, float x = 0.5f) {
    std::vector<uint32_t> states;
    for (int i = 0; i < n; ++i) {
      drv::rc_cyc(x);
      states.push_back(r().state);
    }
    return states;
  }
};

// Cut-off frequencies and sample times: the filter passes DC unchanged and
// delays low frequencies by a = 1.7556796 / (2 pi f_cutoff); at 10 Hz the
// short samples leave the f32 poles a little off, so the delay is looser.
TEST_F(Rc, TheBesselFilterHasDcGainOneAndTheDelayA) {
  struct Case {
    float f_cutoff;  // Hz
    float ts;        // s
    double delay_tol;  // relative
  };
  for (const Case k : {Case{100.0f, 0.0002f, 1e-4}, Case{10.0f, 0.0004f, 0.01}, Case{10.0f, 0.0001f, 0.2},
                       Case{50.0f, 0.0001f, 1e-3}, Case{500.0f, 0.0004f, 1e-4}, Case{1000.0f, 0.0004f, 1e-4},
                       Case{2500.0f, 0.0002f, 1e-4}}) {
    drv::set_sctrl_cycle_time(k.ts);
    ASSERT_EQ(err(id::rc_cutoff_freq, f32le(k.f_cutoff)), 0) << k.f_cutoff;
    ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceTime, 20));
    const double b[4] = {r().fb0, r().fb1, r().fb2, r().fb3};
    const double a[4] = {1.0, r().fa1, r().fa2, r().fa3};
    double sb = 0, sa = 0, kb = 0, ka = 0;
    for (int i = 0; i < 4; ++i) {
      sb += b[i];
      sa += a[i];
      kb += i * b[i];
      ka += i * a[i];
    }
    EXPECT_NEAR(sb / sa, 1.0, 1e-6) << k.f_cutoff << " Hz, " << k.ts << " s";
    const double expected = 1.7556796 / (2.0 * std::numbers::pi * k.f_cutoff);
    EXPECT_NEAR((kb / sb - ka / sa) * k.ts, expected, k.delay_tol * expected) << k.f_cutoff << " Hz, " << k.ts;
    EXPECT_EQ(r().fb1, 3.0f * r().fb0);
    EXPECT_EQ(r().fb3, r().fb0);
    ASSERT_EQ(err(id::rc_cmd, u16le(kStop)), 0);
  }
}

// Time mode with a period of 20 ms: 100 speed-loop samples of 200 us. The
// first period learns for 1.25 periods, the fade-in takes one more; the
// output stays 0 while learning and grows through the fade-in.
TEST_F(Rc, TheStatesRunOverOneAndAQuarterAndOnePeriod) {
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceTime, 20));
  EXPECT_EQ(r().period, 100);
  EXPECT_EQ(r().state, drv::kRcStateStart);
  EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, drv::kSctrlAddonRc);
  const std::vector<uint32_t> s = steps(300);
  EXPECT_EQ(s[0], drv::kRcStateFirstPeriod);
  const auto n2 = std::count(s.begin(), s.end(), drv::kRcStateFirstPeriod);
  const auto n3 = std::count(s.begin(), s.end(), drv::kRcStateFadeIn);
  EXPECT_GE(n2, 124);
  EXPECT_LE(n2, 127);
  EXPECT_GE(n3, 99);
  EXPECT_LE(n3, 102);
  EXPECT_EQ(s.back(), drv::kRcStateRunning);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  // Cells read ahead of the phase by the filter delay plus the prediction
  // time: (a + 0.8 ms) / 20 ms of the period.
  const double a = 1.7556796 / (2.0 * std::numbers::pi * 100.0);
  EXPECT_NEAR(r().lead, (a + 0.0008) / 0.02 * 4294967296.0, 1e3);
  EXPECT_NEAR(r().delay, a / 0.02 * 4294967296.0, 1e3);
}

TEST_F(Rc, BelowTheMinimalSpeedItPausesAndThenResumes) {
  ASSERT_EQ(err(id::rc_min_speed, f32le(1.0f)), 0);
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceTime, 20));
  axis->sctrl.act_speed = 2.0f;
  steps(150);
  ASSERT_EQ(r().state, drv::kRcStateFadeIn);
  const float output = r().output;
  const int32_t amp = r().amp;
  axis->sctrl.act_speed = -0.5f;
  const std::vector<uint32_t> s = steps(20);
  EXPECT_EQ(s.front(), drv::kRcStatePaused);
  EXPECT_EQ(s.back(), drv::kRcStatePaused);
  EXPECT_EQ(r().output, output);
  EXPECT_EQ(r().amp, amp);  // nothing learned, nothing faded in
  EXPECT_EQ(std::bit_cast<float>(read_u32(id::rc_output)), output);
  EXPECT_EQ(read_u32(id::rc_state), drv::kRcStatePaused);
  axis->sctrl.act_speed = -2.0f;
  EXPECT_EQ(steps(1).back(), drv::kRcStateFadeIn);
  steps(2);
  EXPECT_NE(r().amp, amp);
}

// On the motor encoder's increments: a move back by less than a quarter
// period changes neither the direction nor the table; further back it does.
TEST_F(Rc, TheDirectionHysteresisHoldsAQuarterPeriod) {
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceMotorEnc, 1));
  drv::EncoderInterface& e = *axis->enc.motor_enc;
  const int32_t period = e.incr;
  ASSERT_EQ(r().period, period);
  e.pos_diff = period / 64;
  steps(40, 1.0f);  // forward, learning
  const uint32_t hi = r().hyst_hi;
  const uint32_t idx = r().idx_last;
  const uint32_t pos = r().pos_last;
  e.pos_diff = -period / 8;
  steps(1, 1.0f);
  EXPECT_EQ(r().hyst_hi, hi);
  EXPECT_EQ(r().idx_last, idx);
  EXPECT_EQ(r().pos_last, pos);
  steps(1, 1.0f);  // a quarter back in all: still inside
  EXPECT_EQ(r().hyst_hi, hi);
  steps(1, 1.0f);  // three eighths back: backward
  EXPECT_EQ(r().hyst_lo + r().hyst_width, r().hyst_hi);
  EXPECT_NE(r().idx_last, idx);
  EXPECT_EQ(r().hyst_lo, r().pos_last);
}

TEST_F(Rc, ResolutionSevenGivesATableOf128CellsAndZeroRefusesTheStart) {
  const uint32_t before = drvtest::heap_used();
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceTime, 20));
  EXPECT_EQ(drvtest::heap_used() - before, 128u * 4u);
  EXPECT_EQ(r().cell, 1u << 25);
  EXPECT_EQ(r().shift, 25);
  ASSERT_EQ(err(id::rc_cmd, u16le(kStop)), 0);
  EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, 0u);
  ASSERT_EQ(err(id::rc_resolution, u16le(7)), 0);  // the same size: the table stays
  EXPECT_EQ(drvtest::heap_used() - before, 128u * 4u);
  ASSERT_EQ(err(id::rc_resolution, u16le(11)), 0);
  EXPECT_EQ(drvtest::heap_used() - before, 2048u * 4u);
  ASSERT_EQ(err(id::rc_resolution, u16le(0)), 0);
  EXPECT_EQ(drvtest::heap_used(), before);

  const drvtest::Answer a = cwrite(id::rc_cmd, u16le(kStart));
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), id::rc_resolution);
  EXPECT_EQ(r().init_el.function, nullptr);
}

TEST_F(Rc, ATableWithoutMemoryAnswers1009AndLeavesNoTable) {
  {
    drvtest::HeapExhausted full(*vc);
    EXPECT_EQ(err(id::rc_resolution, u16le(11)), drv::kErrNoMemory);
  }
  EXPECT_EQ(read_u32(id::rc_resolution), 0u);
  EXPECT_EQ(r().table, nullptr);
  const std::vector<uint16_t> errors = fifo_errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), drv::kErrNoMemory), errors.end());
}

TEST_F(Rc, TheFilterOrderWrittenAs5ReadsThreeAfterAStart) {
  ASSERT_EQ(err(id::rc_filter_order, drvtest::Bytes{5}), 0);
  EXPECT_EQ(read_u32(id::rc_filter_order), 5u);
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcSourceTime, 20));
  EXPECT_EQ(read_u32(id::rc_filter_order), 3u);
}

// A period outside its bounds at the end of the set-up: 70 or 71 in the
// error FIFO with the parameter at fault, and the controller stays off.
TEST_F(Rc, APeriodOutsideItsBoundsAnswers70Or71) {
  struct Case {
    uint32_t mode, par1, par2;
    uint16_t error;
    uint32_t info;
  };
  for (const Case k : {Case{drv::kRcSourceMotorEnc, 200, 1, drv::kErrNeededTooLow, id::rc_par1},
                       Case{drv::kRcSourceMotorEnc, 1, 100, drv::kErrNeededTooHigh, id::rc_par2},
                       Case{drv::kRcSourceTime, 4294967295u, 1, drv::kErrNeededTooHigh, id::rc_par1}}) {
    axis->msgs.error_fifo.read_index = axis->msgs.error_fifo.write_index;
    ASSERT_NO_FATAL_FAILURE(set_up(7, k.mode, k.par1, k.par2));
    const std::vector<drv::ErrorFifoEntry> errors = fifo_entries();
    ASSERT_EQ(errors.size(), 1u) << k.par1 << "/" << k.par2;
    EXPECT_EQ(errors[0].number, k.error);
    EXPECT_EQ(errors[0].info, k.info);
    EXPECT_EQ(r().state, drv::kRcStateOff);
    EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, 0u);
  }
}

// While it runs or sets up, its configuration is refused with 6064; its
// times, speed and cut-off are not.
TEST_F(Rc, ConfigurationWritesWhileItRunsAnswer6064) {
  ASSERT_EQ(err(id::rc_resolution, u16le(7)), 0);
  ASSERT_EQ(err(id::rc_cmd, u16le(kStart)), 0);
  EXPECT_EQ(err(id::rc_resolution, u16le(0)), drv::kErrRcActive);  // during the set-up
  for (int i = 0; i < 5; ++i) cycle();
  ASSERT_EQ(r().state, drv::kRcStateStart);
  for (const auto& [parid, value] :
       {std::pair{id::rc_filter_type, drvtest::Bytes{1}}, std::pair{id::rc_resolution, u16le(8)},
        std::pair{id::rc_par1, u32le(2)}, std::pair{id::rc_par2, u32le(2)}, std::pair{id::rc_mode, u32le(3)}})
    EXPECT_EQ(err(parid, value), drv::kErrRcActive) << parid;
  EXPECT_EQ(err(id::rc_prediction_time, f32le(0.001f)), 0);
  EXPECT_EQ(err(id::rc_min_speed, f32le(0.1f)), 0);
  EXPECT_EQ(err(id::rc_cutoff_freq, f32le(200.0f)), 0);
  EXPECT_EQ(err(id::rc_cmd, u16le(300)), drv::kErrOutsideRange);
  // A start while it runs sets it up again from off.
  ASSERT_EQ(err(id::rc_cmd, u16le(kStart)), 0);
  EXPECT_EQ(r().state, drv::kRcStateOff);
  EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, 0u);
  // A stop during the set-up ends it: the controller stays off.
  ASSERT_EQ(err(id::rc_cmd, u16le(kStop)), 0);
  for (int i = 0; i < 6; ++i) cycle();
  EXPECT_EQ(r().state, drv::kRcStateOff);
  EXPECT_EQ(err(id::rc_mode, u32le(0x13)), 0);
  EXPECT_EQ(err(id::rc_filter_type, drvtest::Bytes{1}), 0);
}

TEST_F(Rc, ThePositionModeUsesBit1OfTheSpeedController) {
  ASSERT_NO_FATAL_FAILURE(set_up(7, drv::kRcModePosition | drv::kRcSourcePosEnc, 1));
  EXPECT_EQ(r().pos_mode, 1);
  EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, drv::kSctrlAddonRcPos);
  ASSERT_EQ(err(id::rc_cmd, u16le(kStop)), 0);
  EXPECT_EQ(r().pos_mode, 0);
  EXPECT_EQ(axis->sctrl.addon_flags & drv::kSctrlAddonRcAny, 0u);
}

class RcRefusal : public drvtest::RefusalTest<Rc> {};

TEST_P(RcRefusal, KeepsTheOldValue) { expect_refused(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RcRefusal,
    ::testing::Values(RefusalCase{"prediction_nan", id::rc_prediction_time, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"prediction_negative", id::rc_prediction_time, f32le(-0.001f), drv::kErrBelowMinFl},
                      RefusalCase{"min_speed_inf", id::rc_min_speed, kInf, drv::kErrInvalidFloat},
                      RefusalCase{"cutoff_5", id::rc_cutoff_freq, f32le(5.0f), drv::kErrBelowMinFl},
                      // Half the speed-loop frequency at 200 us is 2500 Hz.
                      RefusalCase{"cutoff_2501", id::rc_cutoff_freq, f32le(2501.0f), drv::kErrAboveMaxFl},
                      RefusalCase{"cutoff_nan", id::rc_cutoff_freq, kNan, drv::kErrInvalidFloat},
                      RefusalCase{"order_1", id::rc_filter_order, drvtest::Bytes{1}, drv::kErrBelowMinU},
                      RefusalCase{"order_32", id::rc_filter_order, drvtest::Bytes{32}, drv::kErrAboveMaxU},
                      RefusalCase{"type_2", id::rc_filter_type, drvtest::Bytes{2}, drv::kErrAboveMaxU},
                      RefusalCase{"resolution_6", id::rc_resolution, u16le(6), drv::kErrBelowMinU},
                      RefusalCase{"resolution_12", id::rc_resolution, u16le(12), drv::kErrAboveMaxU},
                      RefusalCase{"par1_0", id::rc_par1, u32le(0), drv::kErrBelowMinU},
                      RefusalCase{"par2_0", id::rc_par2, u32le(0), drv::kErrBelowMinU},
                      RefusalCase{"mode_source_4", id::rc_mode, u32le(4), drv::kErrOutsideRange},
                      RefusalCase{"mode_high_nibble_2", id::rc_mode, u32le(0x20), drv::kErrOutsideRange},
                      RefusalCase{"mode_bit_8", id::rc_mode, u32le(0x100), drv::kErrOutsideRange},
                      RefusalCase{"mode_bit_16", id::rc_mode, u32le(0x10000), drv::kErrOutsideRange},
                      RefusalCase{"state_read_only", id::rc_state, drvtest::Bytes{1}, drv::kErrReadOnly}),
    drvtest::refusal_name);

}  // namespace

namespace {

// The cell's axis at constant speed under a load torque that repeats with
// every revolution (the load simulation's additive load, bound to a user
// variable that the test sets from the position every cycle).
class RcClosedLoop : public drvtest::ClosedLoopDrive {
 protected:
  static constexpr float kSpeed = 20000.0f;  // units/s: two revolutions per second
  float load_amplitude() { return 0.2f * read_f32(id::motor_peak_torque); }  // Nm
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    // The load's source is bound while the controller is off.
    ASSERT_EQ(err(id::ctrl_cmd, u16le(kStop)), 0);
    for (int i = 0; i < 1000 && axis->ctrl.state != drv::kCtrlStateOff; ++i) cycle();
    ASSERT_EQ(err(id::sim_mode_par_additive_load, u16le(id::fb_user_r4_variable1)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, u16le(kStart)), 0);
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
    ASSERT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(kSpeed), u16le(0))), 0);
    trace(1.0f);  // up to speed
  }
  // Runs `seconds` with the load of the present position; the speed error
  // of every cycle (rev/s).
  std::vector<float> trace(float seconds) {
    std::vector<float> err_trace;
    const float a = load_amplitude();
    const int n = static_cast<int>(seconds / drv::tc_cycle_time);
    for (int i = 0; i < n; ++i) {
      const float revs = position() / static_cast<float>(drvtest::cell::kUnitsPerRev);
      const float load = a * std::sin(2.0f * std::numbers::pi_v<float> * (revs - std::floor(revs)));
      EXPECT_EQ(err(id::fb_user_r4_variable1, f32le(load)), 0);
      err_trace.push_back(axis->sctrl.speed_err);
    }
    return err_trace;
  }
  static float rms(const std::vector<float>& v) {
    double s = 0.0;
    for (const float x : v) s += static_cast<double>(x) * x;
    return static_cast<float>(std::sqrt(s / static_cast<double>(v.size())));
  }
};

// Over one revolution (half a second) the speed controller alone leaves a
// periodic speed error; with the repetitive control over one revolution of
// the position controller's encoder, once learning and fade-in are over, a
// small part of it remains.
TEST_F(RcClosedLoop, APositionPeriodicLoadIsLearnedOverOneRevolution) {
  const std::vector<float> alone = trace(0.5f);
  ASSERT_GT(rms(alone), 0.01f);
  ASSERT_EQ(err(id::rc_resolution, u16le(9)), 0);
  ASSERT_EQ(err(id::rc_mode, u32le(drv::kRcSourcePosEnc)), 0);
  // The learned correction is filtered at 20 Hz, well below the speed
  // loop's bandwidth: at the default 100 Hz the cell's speed loop (5 A per
  // rev/s, 15 ms) would amplify what it learns from pass to pass.
  ASSERT_EQ(err(id::rc_cutoff_freq, f32le(20.0f)), 0);
  ASSERT_EQ(err(id::rc_cmd, u16le(kStart)), 0);
  // The trace revolution by revolution: while it learns (set-up and 1.25
  // revolutions) the error stays what the speed controller leaves; after
  // the fade-in (one more revolution) it falls and stays down.
  std::vector<float> per_rev;
  for (int rev = 0; rev < 11; ++rev) per_rev.push_back(rms(trace(0.5f)));
  ASSERT_EQ(axis->rc.state, drv::kRcStateRunning);
  EXPECT_GT(per_rev[0], 0.8f * rms(alone));
  for (size_t k = 4; k < per_rev.size(); ++k) EXPECT_LT(per_rev[k], 0.2f * rms(alone)) << "revolution " << k;
  const float learned = per_rev.back();
  EXPECT_LT(learned, 0.05f * rms(alone)) << learned << " against " << rms(alone);
  EXPECT_GT(std::fabs(axis->rc.output), 0.0f);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlActive);
}

}  // namespace
