// The autotuning's runs started through ParID 997 on the default cell's
// closed loop in complete simulation, with the drive cycle and the
// background task running: the start checks, the speed controller's tuning
// run, its aborts, and the torque statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/load_sim.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_ff.h"
#include "drive/ident/tune_mech.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_synth.h"
#include "drive/ident/tune_trace.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/error_fifo.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

class TuneRun : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    drvtest::ClosedLoopDrive::SetUp();
    if (HasFatalFailure()) return;
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
  }
  drv::TuneState& tune() { return axis->tune; }
  // Every saved parameter's value (its bits), in the saved record's order.
  std::vector<uint32_t> saved_values() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) v.push_back(read_u32(drv::tune_saved_parid(i)));
    return v;
  }
  // Every saved parameter as in `before`, but the generator's type (a run
  // switches it off) and, with `amplitude`, its amplitude.
  void expect_saved_values(const std::vector<uint32_t>& before, bool amplitude) {
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) {
      const uint16_t p = drv::tune_saved_parid(i);
      if (p == id::siggen_type || (amplitude && p == id::siggen_amplitude)) continue;
      EXPECT_EQ(read_u32(p), before[i]) << p;
    }
  }
  // The axis referenced where it stands (direct homing, controller on).
  void reference() {
    if ((read_u32(id::status_cyclic_bits) & 0x100u) == 0) {
      ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
      run(0.1f);
    }
    ASSERT_EQ(err(id::homing_cmd_start, homing(0, 0, 0)), 0);
    run(0.01f);
    ASSERT_NE(read_u32(id::status_cyclic_bits) & 0x200u, 0u);
  }
  drvtest::Answer start(uint32_t mode, uint32_t sub) {
    EXPECT_EQ(err(id::ident_mode, Bytes{static_cast<uint8_t>(mode)}), 0);
    EXPECT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
    return cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart));
  }
  // Runs the drive until `done` holds (at most `seconds` of drive time).
  template <typename F>
  bool run_until(F done, float seconds) {
    return vc->run_until([&] {
      drv::glax = axis;
      return done();
    }, static_cast<uint64_t>(seconds * 1.0e6f));
  }
  bool run_ends(float seconds) {
    const bool ended = run_until([this] { return axis->pident.state == 0; }, seconds);
    drv::glax = axis;
    return ended;
  }
  // Both controllers on the virtual encoder in encoderless mode 20 (position
  // sources 722 and 230 = 1322), the virtual encoder taken as referenced,
  // and moves of up to 10^6 units; `encoderless_off` puts the mode, the
  // sources and the reference back and clears the option bits (1111).
  struct Encoderless {
    Bytes speed_source, pos_source;
    uint32_t referenced;
  };
  Encoderless encoderless_on() {
    Encoderless e{cread(id::vctrl_act_pos_parid).data, cread(id::pctrl_act_enc_pos_parid).data, 0};
    EXPECT_EQ(err(id::venc_mode, u32le(20)), 0);
    EXPECT_EQ(err(id::vctrl_act_pos_parid, u16le(id::venc_act_pos)), 0);
    EXPECT_EQ(err(id::pctrl_act_enc_pos_parid, u16le(id::venc_act_pos)), 0);
    EXPECT_EQ(err(id::tune_max_move_distance, f32le(1.0e6f)), 0);
    EXPECT_EQ(axis->enc.pos_enc, &axis->enc.virt);
    e.referenced = axis->enc.pos_enc->home_valid_status;
    axis->enc.pos_enc->home_valid_status = 0x200;
    return e;
  }
  void encoderless_off(const Encoderless& e) {
    EXPECT_EQ(err(id::tune_option_control_bits, u32le(0)), 0);
    axis->enc.pos_enc->home_valid_status = e.referenced;
    EXPECT_EQ(err(id::vctrl_act_pos_parid, e.speed_source), 0);
    EXPECT_EQ(err(id::pctrl_act_enc_pos_parid, e.pos_source), 0);
    EXPECT_EQ(err(id::venc_mode, u32le(0)), 0);
  }
  uint32_t count(uint16_t e) {
    const std::vector<uint16_t> f = fifo_errors();
    return static_cast<uint32_t>(std::count(f.begin(), f.end(), e));
  }
};

// Each refusal of the start with its error and information; nothing of
// the axis changes and no run begins.
TEST_F(TuneRun, StartChecks) {
  using W = std::vector<std::pair<uint16_t, Bytes>>;  // written before the start
  struct Case {
    const char* name;
    uint32_t mode, sub;
    W writes;
    uint16_t error;
    uint32_t info;
  };
  const W kFeedForward = {{id::tune_max_move_distance, f32le(100000.0f)}};
  const W kConstantSpeed = {{id::tune_option_control_bits, u32le(2)}, {id::tune_max_move_distance, f32le(100000.0f)}};
  const auto with = [](W w, uint16_t parid, Bytes v) {
    w.emplace_back(parid, std::move(v));
    return w;
  };
  const Case cases[] = {
      {"unknown sub-mode", 30, 3, {}, drv::kErrParMissing, id::ident_sub_mode},
      {"no current gain", 30, 2, {{id::cctrl_prop_amp_factor, f32le(0.0f)}}, drv::kErrNeededTooLow, id::cctrl_prop_amp_factor},
      {"option bits 0 and 1", 30, 2, {{id::tune_option_control_bits, u32le(3)}}, drv::kErrParMissing, id::tune_option_control_bits},
      {"acceleration above the limits", 30, 1, {{id::tune_acc, f32le(1.0e7f)}}, drv::kErrNeededTooHigh, id::tune_acc},
      {"stop frequency above 2500 Hz", 30, 2, {{id::ident_exc_stop_freq, f32le(2600.0f)}}, drv::kErrNeededTooHigh, id::ident_exc_stop_freq},
      {"negative start frequency", 30, 2, {{id::ident_exc_start_freq, f32le(-1.0f)}}, drv::kErrNeededTooLow, id::ident_exc_start_freq},
      {"start above the inertia band", 30, 2, {{id::ident_exc_start_freq, f32le(100.0f)}}, drv::kErrNeededTooLow, id::tune_lower_freq_inertia},
      {"stop below the inertia band", 30, 2, {{id::ident_exc_stop_freq, f32le(20.0f)}}, drv::kErrNeededTooHigh, id::tune_upper_freq_inertia},
      {"negative duration", 30, 2, {{id::ident_exc_duration, f32le(-1.0f)}}, drv::kErrNeededTooLow, id::ident_exc_duration},
      {"duration without a start frequency", 30, 2,
       {{id::ident_exc_start_freq, f32le(0.0f)}, {id::ident_exc_duration, f32le(1.0f)}}, drv::kErrNeededTooLow,
       id::ident_exc_start_freq},
      {"duration too long for the stop frequency", 30, 2,
       {{id::ident_exc_start_freq, f32le(5.0f)}, {id::ident_exc_duration, f32le(1000.0f)}}, drv::kErrNeededTooHigh,
       id::ident_exc_duration},
      {"position controller without speed gain", 30, 1, {{id::sctrl_prop_amp, f32le(0.0f)}}, drv::kErrNeededTooLow, id::sctrl_prop_amp},
      {"speed-loop test without current gain", 30, 16385, {{id::cctrl_prop_amp_factor, f32le(0.0f)}}, drv::kErrNeededTooLow,
       id::cctrl_prop_amp_factor},
      {"position-loop test without position gain", 30, 16386, {{id::pctrl_prop_amp, f32le(0.0f)}}, drv::kErrNeededTooLow,
       id::pctrl_prop_amp},
      {"constant speed without motor inertia", 30, 2, with(kConstantSpeed, id::motor_inertia, f32le(0.0f)),
       drv::kErrParMissing, id::motor_inertia},
      {"constant speed with a loop test", 30, 16385, kConstantSpeed, drv::kErrParMissing, id::tune_option_control_bits},
      {"constant speed without a speed share", 30, 2, with(kConstantSpeed, id::tune_max_percent_speed_limit, f32le(0.0f)),
       drv::kErrNeededTooLow, id::tune_max_percent_speed_limit},
      {"constant speed without a distance", 30, 2, with(kConstantSpeed, id::tune_max_move_distance, f32le(0.0f)),
       drv::kErrNeededTooLow, id::tune_max_move_distance},
      {"constant speed without position gain", 30, 1, with(kConstantSpeed, id::pctrl_prop_amp, f32le(0.0f)),
       drv::kErrNeededTooLow, id::pctrl_prop_amp},
      {"constant speed without a speed limit", 30, 2, with(kConstantSpeed, id::lim_max_speed_pos_dir, f32le(0.0f)),
       drv::kErrNeededTooLow, id::lim_max_speed_pos_dir},
      {"model-based without its model", 30, 8194, {}, drv::kErrNeededTooLow,
       id::mb_stiffness_coupling},
      {"two-mass with the stop below the start", 30, 32768,
       {{id::ident_exc_start_freq, f32le(150.0f)}, {id::ident_exc_stop_freq, f32le(100.0f)}}, drv::kErrNeededTooHigh,
       id::ident_exc_start_freq},
      {"feed forward with too short a distance", 30, 32, {}, drv::kErrNeededTooLow, id::tune_max_move_distance},
      {"feed forward below 25 % of the speed", 30, 32, with(kFeedForward, id::tune_max_percent_speed_limit, f32le(20.0f)),
       drv::kErrNeededTooLow, id::tune_max_percent_speed_limit},
      {"feed forward without position gain", 30, 33, with(kFeedForward, id::pctrl_prop_amp, f32le(0.0f)),
       drv::kErrNeededTooLow, id::pctrl_prop_amp},
      {"one-way feed forward with the friction model", 30, 34, with(kFeedForward, id::ff_mode, u16le(2)),
       drv::kErrParMissing, id::ff_mode},
      {"passive feed forward with a prediction time", 30, 36, {{id::pctrl_prediction_time, f32le(0.002f)}},
       drv::kErrParMissing, id::pctrl_prediction_time},
      {"passive feed forward without the controller", 30, 37, {}, drv::kErrPctrlInactive, 0},
      {"mode 70 sub-mode", 70, 1, {}, drv::kErrParMissing, id::ident_sub_mode},
      {"mode 70 negative duration", 70, 0, {{id::ident_tune_torque_meas_duration, f32le(-0.1f)}}, drv::kErrParMissing,
       id::ident_tune_torque_meas_duration},
  };
  ASSERT_NO_FATAL_FAILURE(controller_off());
  {
    SCOPED_TRACE("constant speed on an axis not referenced");
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(2)), 0);
    ASSERT_EQ(err(id::tune_max_move_distance, f32le(100000.0f)), 0);
    const drvtest::Answer a = start(30, 2);
    EXPECT_EQ(a.error(), drv::kErrNotReferenced);
    EXPECT_EQ(a.info(), 0u);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(0)), 0);
    SCOPED_TRACE("feed forward on an axis not referenced");
    const drvtest::Answer f = start(30, 32);
    EXPECT_EQ(f.error(), drv::kErrNotReferenced);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
    ASSERT_EQ(err(id::tune_max_move_distance, f32le(0.0f)), 0);
  }
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> before;
    for (const auto& [parid, value] : c.writes) {
      before.push_back(cread(parid).data);
      ASSERT_EQ(err(parid, value), 0) << parid;
    }
    if (c.mode == 30) {
      ASSERT_EQ(err(id::ident_exc_type, u16le(1)), 0);
    }
    const float kp = read_f32(id::sctrl_prop_amp);
    const drvtest::Answer a = start(c.mode, c.sub);
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.info(), c.info);
    EXPECT_EQ(read_u32(id::tune_step), 0u);
    if (read_u32(id::ident_state) != 0) {
      ADD_FAILURE() << "the run began";
      ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
      ASSERT_TRUE(run_ends(60.0f));
    }
    EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
    cycle();
    EXPECT_EQ(read_f32(id::sctrl_prop_amp), kp);
    EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
    for (size_t i = c.writes.size(); i-- > 0;) {
      ASSERT_EQ(err(c.writes[i].first, before[i]), 0);
    }
  }
}

}  // namespace

namespace {

// Sub-mode 2 on the default cell's rigid mass: the controller is switched
// on by the run and off again at its end; the inertia estimate (1109) is
// the simulation's within 5 %, the speed gain written lies in (0, 1119),
// and the parameters the preparation changed have their old values back.
TEST_F(TuneRun, SpeedController) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  const uint16_t add_source = drv::parid_row_u16(id::cctrl_additive_set_val_parid);
  const float kp_before = read_f32(id::sctrl_prop_amp);
  const drvtest::Answer a = start(30, 2);
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(read_u32(id::ident_state), 1u);
  bool was_on = false;
  ASSERT_TRUE(run_until([&] {
    was_on = was_on || (axis->sgen.status_cyclic & 0x100u) != 0;
    return axis->pident.state == 0;
  }, 120.0f));
  drv::glax = axis;
  EXPECT_TRUE(was_on);
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  const float j = axis->load_sim.inertia1;
  EXPECT_NEAR(read_f32(id::tune_estimated_inertia), j, 0.05f * j);
  const float kp = read_f32(id::sctrl_prop_amp);
  EXPECT_GT(kp, 0.0f);
  EXPECT_LT(kp, tune().kv_max);
  EXPECT_NE(kp, kp_before);
  EXPECT_EQ(drv::parid_row_u16(id::cctrl_additive_set_val_parid), add_source);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  EXPECT_EQ(read_u32(id::tune_step), 0u);
  EXPECT_EQ(axis->pident.iteration, 3u);
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  EXPECT_EQ(axis->matrix_bytes, 0u);
  EXPECT_EQ(tune().saved, nullptr);
}

}  // namespace

namespace {

// An abort during the speed measurement, by command 259 and by a drive
// error: the excitation off, a 0.5 s pause, the controller off, every saved
// parameter written back unchanged, and no 10100.
TEST_F(TuneRun, AbortDuringTheSpeedMeasurement) {
  // The drive error stays pending: it comes last.
  for (const bool by_error : {false, true}) {
    SCOPED_TRACE(by_error ? "drive error" : "command 259");
    if ((read_u32(id::status_cyclic_bits) & 0x100u) != 0) {
      ASSERT_NO_FATAL_FAILURE(controller_off());
    }
    std::vector<float> before;
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) before.push_back(read_f32(drv::tune_saved_parid(i)));
    const uint32_t quality_errors = count(drv::kErrIdentQuality);
    ASSERT_EQ(start(30, 2).error(), 0);
    ASSERT_TRUE(run_until([this] { return tune().step == 12; }, 60.0f));
    ASSERT_TRUE(run_until([this] { return tune().ch1.row != nullptr && tune().sample_index > 10; }, 60.0f));
    EXPECT_NE(read_f32(id::sctrl_prop_amp), before[static_cast<size_t>(drv::tune_saved_index(id::sctrl_prop_amp))]);
    if (by_error) {
      drv::glax = axis;
      drv::pmod_write_error_fifo(drv::kErrLagStop, nullptr);
    } else {
      ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
    }
    const uint64_t t0 = config->system_time_us;
    uint64_t off_at = 0;
    ASSERT_TRUE(run_until([&] {
      if (off_at == 0 && (axis->sgen.status_cyclic & 0x100u) == 0) off_at = config->system_time_us;
      return axis->pident.state == 0;
    }, 60.0f));
    drv::glax = axis;
    EXPECT_EQ(axis->siggen.sg_output, 0.0f);
    EXPECT_EQ(read_u32(id::siggen_type), 0u);
    EXPECT_GE(off_at - t0, 500000u);
    EXPECT_LT(off_at - t0, 600000u);
    EXPECT_NE(axis->pident.flags & (by_error ? drv::kPidentFlagAbortError : drv::kPidentFlagAbortCmd), 0u);
    EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) {
      const uint16_t p = drv::tune_saved_parid(i);
      if (p == id::siggen_type) continue;  // the abort switched the generator off
      EXPECT_EQ(std::bit_cast<uint32_t>(read_f32(p)), std::bit_cast<uint32_t>(before[i])) << p;
    }
    EXPECT_EQ(count(drv::kErrIdentQuality), quality_errors);
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
}

}  // namespace

namespace {

// What ParID 277 held in each cycle of mode 70, read before the step
// machine's step of the cycle.
std::vector<float>* torque_log = nullptr;
void log_torque(void*) {
  if (drv::glax->tune.step == 130) torque_log->push_back(drv::parid_row_f32(id::motor_torque));
}

// Mode 70 during a move: mean, RMS, variance, maximum, minimum and range of
// the motor torque over 1610's samples, against the same statistics
// computed from the values ParID 277 held; without samples, the empty
// statistics and quality 100.
TEST_F(TuneRun, TorqueStatistics) {
  for (const float duration : {0.2f, 0.0f}) {
    SCOPED_TRACE(duration);
    std::vector<float> x;
    torque_log = &x;
    drv::CycFctEl el{};
    drv::glax = axis;
    drv::enter_cycsysfct_front(&el, &log_torque, nullptr);
    ASSERT_EQ(err(id::ident_tune_torque_meas_duration, f32le(duration)), 0);
    ASSERT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(20000), u16le(0))), 0);
    ASSERT_EQ(start(70, 0).error(), 0);
    ASSERT_TRUE(run_ends(5.0f));
    drv::delete_cycfct_el(&el);
    torque_log = nullptr;
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
    const size_t n = static_cast<size_t>(duration / drv::tc_cycle_time);
    ASSERT_GE(x.size(), n);
    x.resize(n);
    double mean = 0, sq = 0, var = 0;
    float hi = -FLT_MAX, lo = FLT_MAX;
    for (const float v : x) {
      mean += v;
      sq += static_cast<double>(v) * v;
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
    if (n > 0) {
      mean /= static_cast<double>(n);
      sq /= static_cast<double>(n);
      for (const float v : x) var += (v - mean) * (v - mean);
      var /= static_cast<double>(n - 1);
      EXPECT_GT(hi - lo, 0.01f);  // the move shows in the torque
    }
    const float tol = 1e-3f * std::max(1.0f, std::fabs(hi));
    EXPECT_NEAR(read_f32(id::ident_tune_result1), mean, tol);
    EXPECT_NEAR(read_f32(id::ident_tune_result2), std::sqrt(sq), tol);
    EXPECT_NEAR(read_f32(id::ident_tune_result3), var, 1e-3 * std::max(1.0, var));
    EXPECT_EQ(read_f32(id::ident_tune_result4), hi);
    EXPECT_EQ(read_f32(id::ident_tune_result5), lo);
    EXPECT_EQ(read_f32(id::ident_tune_result6), n > 0 ? hi - lo : 0.0f);
    run(0.5f);
  }
}

}  // namespace

namespace {

// Sub-mode 1 on the default cell: the position gain written lies
// in (0, 1119), the speed controller's gain stays, and the generator's
// additive input of the position cycle is taken away again.
TEST_F(TuneRun, PositionController) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  const float kv_before = read_f32(id::pctrl_prop_amp);
  const float kp_before = read_f32(id::sctrl_prop_amp);
  ASSERT_EQ(start(30, 1).error(), 0);
  ASSERT_TRUE(run_ends(120.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  const float kv = read_f32(id::pctrl_prop_amp);
  EXPECT_GT(kv, 0.0f);
  EXPECT_LT(kv, tune().kv_max);
  EXPECT_NE(kv, kv_before);
  EXPECT_EQ(read_f32(id::sctrl_prop_amp), kp_before);
  EXPECT_NE(axis->pctrl.add_speed, &axis->siggen.sg_output);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

}  // namespace

namespace {

// The loop tests on the default cell's loops: quality 100 and every saved
// parameter as it was.
TEST_F(TuneRun, LoopTestsOnTheCellsLoops) {
  for (const uint32_t sub : {31u, 16385u, 16386u}) {
    SCOPED_TRACE(sub);
    ASSERT_NO_FATAL_FAILURE(controller_off());
    const std::vector<uint32_t> before = saved_values();
    ASSERT_EQ(start(30, sub).error(), 0);
    ASSERT_TRUE(run_ends(120.0f));
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
    EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
    expect_saved_values(before, true);
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
}

}  // namespace

namespace {

// A gain far too high: the test fails with information 2 (speed loop) or 3
// (position loop), and the gain written before the test is back. (Each on
// a drive of its own: the 10100 it ends with stays pending as a drive
// error, which would abort a following run.)
class TuneGainTooHigh : public TuneRun {
 protected:
  void check(uint32_t sub, uint16_t parid, float factor, uint16_t info) {
    ASSERT_NO_FATAL_FAILURE(controller_off());
    const float gain = read_f32(parid) * factor;
    ASSERT_EQ(err(parid, f32le(gain)), 0);
    ASSERT_EQ(start(30, sub).error(), 0);
    ASSERT_TRUE(run_ends(120.0f));
    EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
    EXPECT_EQ(axis->pident.quality_info, info);
    EXPECT_EQ(axis->pident.flags & drv::kPidentFlagAbortError, 0u);
    EXPECT_EQ(count(drv::kErrIdentQuality), 1u);
    EXPECT_EQ(read_f32(parid), gain);
  }
};

TEST_F(TuneGainTooHigh, SpeedLoop) { check(16385, id::sctrl_prop_amp, 30.0f, 2); }
TEST_F(TuneGainTooHigh, PositionLoop) { check(16386, id::pctrl_prop_amp, 60.0f, 3); }

}  // namespace

namespace {

// A constant load of the simulation (ParID 664 bound to a user variable)
// on a single mass without friction, ten times the motor's inertia.
class TuneLoad : public TuneRun {
 protected:
  void SetUp() override {
    TuneRun::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(0.0f)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(0.0f)), 0);
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(kInertia)), 0);
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
    ASSERT_EQ(err(id::sim_mode_par_additive_load, u16le(id::fb_user_r4_variable1)), 0);
    ASSERT_EQ(err(id::fb_user_r4_variable1, f32le(kLoad)), 0);
  }
  static constexpr float kInertia = 0.02f;  // kg m^2
  static constexpr float kLoad = 0.1f;      // Nm
};

// Sub-mode 1026: the drift without drive torque shows the load, the run-up
// with a constant torque gives the load torque and the inertia, and the
// speed controller is tuned on the plant with the load compensated. (The
// position monitor's limit leaves room for the axis, which runs free
// between the measurements.)
TEST_F(TuneLoad, LoadPathRecoversLoadTorqueAndInertia) {
  ASSERT_EQ(err(id::tune_max_lag_err, f32le(1.0e5f)), 0);
  const float kp_before = read_f32(id::sctrl_prop_amp);
  ASSERT_EQ(start(30, 1026).error(), 0);
  uint32_t states = 0;
  ASSERT_TRUE(run_until([&] {
    states |= 1u << (tune().load_state & 31u);
    return axis->pident.state == 0;
  }, 120.0f));
  drv::glax = axis;
  EXPECT_EQ(states, (1u << drv::kLoadDrift) | (1u << drv::kLoadConstantTorque) | (1u << drv::kLoadSpeedPlant));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  EXPECT_EQ(count(10103), 0u);
  EXPECT_NEAR(tune().load_torque, kLoad, 0.02f * kLoad);
  EXPECT_NEAR(read_f32(id::tune_estimated_inertia), kInertia, 0.05f * kInertia);
  const float kp = read_f32(id::sctrl_prop_amp);
  EXPECT_GT(kp, 0.0f);
  EXPECT_LT(kp, tune().kv_max);
  EXPECT_NE(kp, kp_before);
  EXPECT_EQ(tune().pos_monitor, 0u);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

// With the monitor's limit at its start value the axis, free without drive
// torque, leaves it (here between two measurements, with the controller
// off): 10103 with the deviation, the controller-side stop, and the run
// ends as after a drive error: generator off, a pause of 0.5 s, the
// controller off, every saved parameter as before and no 10100.
TEST_F(TuneLoad, LagErrorAbortsTheRun) {
  const std::vector<uint32_t> before = saved_values();
  ASSERT_EQ(err(id::tune_option_control_bits, u32le(1)), 0);
  const float limit = tune().max_lag_error;
  ASSERT_EQ(start(30, 2).error(), 0);
  uint64_t tripped_at = 0;
  bool was_on = false;
  ASSERT_TRUE(run_until([&] {
    was_on = was_on || (axis->sgen.status_cyclic & 0x100u) != 0;
    if (tripped_at == 0 && count(10103) != 0) tripped_at = config->system_time_us;
    return axis->pident.state == 0;
  }, 60.0f));
  drv::glax = axis;
  EXPECT_TRUE(was_on);
  ASSERT_EQ(count(10103), 1u);
  for (const drv::ErrorFifoEntry& e : fifo_entries())
    if (e.number == 10103) {
      EXPECT_GT(std::fabs(std::bit_cast<float>(e.info)), limit);
    }
  EXPECT_NE(axis->pident.flags & drv::kPidentFlagAbortError, 0u);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  EXPECT_GE(config->system_time_us - tripped_at, 500000u);
  EXPECT_EQ(read_u32(id::siggen_type), 0u);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x900u, 0u);
  expect_saved_values(before, false);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

}  // namespace

namespace {

// Option bit 1 on the referenced cell axis: the speed controller is
// measured during a move of ParID 1102's share of the speed limit, which
// is halted after the recording; when the move never reached that speed
// (too short a distance) the result is refused with information 4 and the
// parameters are back.
TEST_F(TuneRun, SpeedControllerDuringAConstantSpeedMove) {
  ASSERT_NO_FATAL_FAILURE(reference());
  struct Case {
    float distance;  // ParID 1103, units
    float quality;
    uint16_t info;
  };
  for (const Case c : {Case{2.0e6f, 100.0f, 0}, Case{5000.0f, 0.0f, 4}}) {
    SCOPED_TRACE(c.distance);
    ASSERT_NO_FATAL_FAILURE(controller_off());
    const std::vector<uint32_t> before = saved_values();
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(2)), 0);
    ASSERT_EQ(err(id::tune_max_move_distance, f32le(c.distance)), 0);
    const float v = 0.01f * tune().max_percent_speed * read_f32(id::lim_max_speed_pos_dir);
    const float start_pos = position();
    float fastest = 0.0f;
    bool recorded_moving = false;
    ASSERT_EQ(start(30, 2).error(), 0);
    ASSERT_TRUE(run_until([&] {
      fastest = std::max(fastest, std::fabs(axis->pctrl.set_speed));
      if (tune().step == 12 && std::fabs(axis->pctrl.set_speed - v) < 1.0f) recorded_moving = true;
      return axis->pident.state == 0;
    }, 200.0f));
    drv::glax = axis;
    EXPECT_EQ(read_f32(id::ident_quality), c.quality);
    EXPECT_EQ(axis->pident.quality_info, c.info);
    EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x900u, 0u);
    if (c.quality == 100.0f) {
      EXPECT_TRUE(recorded_moving);
      const float j = axis->load_sim.inertia1;
      EXPECT_NEAR(read_f32(id::tune_estimated_inertia), j, 0.05f * j);
      EXPECT_GT(read_f32(id::sctrl_prop_amp), 0.0f);
      EXPECT_LT(std::fabs(position() - start_pos), c.distance);
    } else {
      EXPECT_EQ(count(drv::kErrIdentQuality), 1u);
      expect_saved_values(before, true);
    }
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(0)), 0);
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
}

}  // namespace

namespace {

// The speed loop with the gains sub-mode 2 wrote, the position gain 0:
// each edge of a square wave of ±0.2 rev/s on its additive input (ParID
// 288 = 815) settles within 5 % of the step in less than 4 ms, with less
// than 5 % overshoot.
TEST_F(TuneRun, TunedSpeedLoopSettlesOnASquareWave) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  ASSERT_EQ(start(30, 2).error(), 0);
  ASSERT_TRUE(run_ends(120.0f));
  ASSERT_EQ(read_f32(id::ident_quality), 100.0f);
  ASSERT_EQ(err(id::pctrl_prop_amp, f32le(0.0f)), 0);
  ASSERT_EQ(err(id::sctrl_parid_additive_set_val, u16le(id::siggen_output)), 0);
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  run(0.1f);
  // 50 ms per level; the axis moves 0.01 revolutions per level, well
  // within the lag error limit of the open position loop.
  constexpr float kFreq = 10.0f;  // Hz
  constexpr float kAmplitude = 0.2f;  // rev/s
  ASSERT_EQ(err(id::siggen_amplitude, f32le(kAmplitude)), 0);
  ASSERT_EQ(err(id::siggen_freq, f32le(kFreq)), 0);
  ASSERT_EQ(err(id::siggen_type, Bytes{static_cast<uint8_t>(drv::kSigGenSquare)}), 0);
  std::vector<float> in, out;
  const int n = static_cast<int>(1.0f / drv::tc_cycle_time);
  for (int i = 0; i < n; ++i) {
    cycle();
    in.push_back(axis->siggen.sg_output);
    out.push_back(axis->sctrl.act_speed);
  }
  ASSERT_EQ(err(id::siggen_type, Bytes{0}), 0);
  // The edges of the input, and per level its final value (the mean of its
  // last fifth), overshoot and settling time.
  std::vector<size_t> edges;
  for (size_t i = 1; i < in.size(); ++i)
    if ((in[i] > 0.0f) != (in[i - 1] > 0.0f)) edges.push_back(i);
  ASSERT_GE(edges.size(), 6u);
  float worst_overshoot = 0.0f, worst_settling = 0.0f;
  for (size_t e = 1; e + 1 < edges.size(); ++e) {
    const auto final_of = [&](size_t from, size_t to) {
      const size_t first = to - (to - from) / 5;
      double sum = 0.0;
      for (size_t i = first; i < to; ++i) sum += out[i];
      return static_cast<float>(sum / static_cast<double>(to - first));
    };
    const float before = final_of(edges[e - 1], edges[e]);
    const float after = final_of(edges[e], edges[e + 1]);
    const float step = after - before;
    ASSERT_NEAR(std::fabs(step), 2.0f * kAmplitude, 0.05f * kAmplitude);
    float overshoot = 0.0f;
    size_t last_out = edges[e];
    for (size_t i = edges[e]; i < edges[e + 1]; ++i) {
      overshoot = std::max(overshoot, (out[i] - after) / step);
      if (std::fabs(out[i] - after) > 0.05f * std::fabs(step)) last_out = i;
    }
    worst_overshoot = std::max(worst_overshoot, overshoot);
    worst_settling = std::max(worst_settling, static_cast<float>(last_out - edges[e]) * drv::tc_cycle_time);
  }
  EXPECT_LT(worst_overshoot, 0.05f);
  EXPECT_LT(worst_settling, 0.004f);
}

}  // namespace

namespace {

// A band-stop sub-mode (130: gain with a set-current band-stop) on the
// cell's rigid mass finds no resonance: 10102 with information 1, and the
// speed controller and its filters keep their values.
TEST_F(TuneRun, BandStopOnARigidLoad) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  const std::vector<uint32_t> before = saved_values();
  ASSERT_EQ(start(30, 130).error(), 0);
  ASSERT_TRUE(run_ends(120.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  ASSERT_EQ(count(drv::kErrNoResonance), 1u);
  for (const drv::ErrorFifoEntry& e : fifo_entries()) {
    if (e.number == drv::kErrNoResonance) {
      EXPECT_EQ(e.info, 1u);
    }
  }
  expect_saved_values(before, true);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

}  // namespace

namespace {

// Both controllers on the virtual encoder in an encoderless mode (20,
// position sources 722 and 230 = 1322): the autotuning needs the
// constant-speed move, without the load identification, at a speed above
// the encoderless transition; each refusal leaves the axis as it was.
TEST_F(TuneRun, EncoderlessStartChecks) {
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  const Encoderless e = encoderless_on();
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* name;
    uint32_t options;
    float percent;  // ParID 1102
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {"without the constant-speed move", 0, 50.0f, drv::kErrParMissing, id::tune_option_control_bits},
      {"with the load identification", 1, 50.0f, drv::kErrParMissing, id::venc_mode},
      {"below the transition speed", 2, 1.0f, drv::kErrNeededTooLow, id::tune_max_percent_speed_limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(c.options)), 0);
    ASSERT_EQ(err(id::tune_max_percent_speed_limit, f32le(c.percent)), 0);
    const drvtest::Answer a = start(30, 2);
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.info(), c.info);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
    EXPECT_EQ(read_u32(id::tune_step), 0u);
  }
  encoderless_off(e);
}

// An encoderless feed-forward run (with the constant-speed move) measures
// no inertia first: its first trial takes the smallest of the acceleration
// limits (121..124), or the given acceleration (1120), which also records
// from the first move on.
TEST_F(TuneRun, EncoderlessFeedForwardTakesTheSmallestAccelerationLimit) {
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  const uint16_t limits[] = {id::lim_max_acc_pos_dir, id::lim_max_dec_pos_dir, id::lim_max_acc_neg_dir,
                             id::lim_max_dec_neg_dir};
  const float values[] = {300000.0f, 280000.0f, 250000.0f, 260000.0f};
  std::vector<Bytes> limits_before;
  for (size_t i = 0; i < 4; ++i) {
    limits_before.push_back(cread(limits[i]).data);
    ASSERT_EQ(err(limits[i], f32le(values[i])), 0);
  }
  const Encoderless e = encoderless_on();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(err(id::tune_max_percent_speed_limit, f32le(50.0f)), 0);
  ASSERT_EQ(err(id::tune_option_control_bits, u32le(2)), 0);
  struct Case {
    const char* name;
    float given;  // ParID 1120
    float first;  // the first move's acceleration
    uint8_t recording;
  };
  for (const Case& c : {Case{"no acceleration given", 0.0f, 250000.0f, 0}, Case{"given", 90000.0f, 90000.0f, 1}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(err(id::tune_acc, f32le(c.given)), 0);
    ASSERT_EQ(start(30, 32).error(), 0);
    // past the save (88, 89) and the first trial's set-up (52, 53)
    ASSERT_TRUE(run_until([this] { return tune().step >= 54 && tune().step < 80; }, 1.0f));
    EXPECT_EQ(tune().accel, c.first);
    ASSERT_NE(drv::tune_ff_trial(), nullptr);
    EXPECT_EQ(drv::tune_ff_trial()->saved_accel, c.first);
    EXPECT_EQ(drv::tune_ff_trial()->recording, c.recording);
    EXPECT_EQ(tune().estimated_inertia, std::max(read_f32(id::motor_inertia), drv::kMathEps));
    ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
    ASSERT_TRUE(run_ends(60.0f));
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
  ASSERT_EQ(err(id::tune_acc, f32le(0.0f)), 0);
  encoderless_off(e);
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(err(limits[i], limits_before[i]), 0);
}

}  // namespace

namespace {

// A single mass with Coulomb and viscous friction, four times the motor's
// inertia, on the referenced cell axis; the moves may take four motor
// revolutions.
class TuneFeedForward : public TuneRun {
 protected:
  void SetUp() override {
    TuneRun::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(reference());
    ASSERT_NO_FATAL_FAILURE(controller_off());
    inertia = 4.0f * read_f32(id::motor_inertia);
    ASSERT_EQ(err(id::sim_mode_static_friction1, f32le(kCoulomb)), 0);
    ASSERT_EQ(err(id::sim_mode_viscous_friction1, f32le(kViscous)), 0);
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(inertia)), 0);
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
    ASSERT_EQ(err(id::tune_max_move_distance, f32le(kDistance)), 0);
    for (const uint16_t p : {id::lim_max_speed_pos_dir, id::lim_max_speed_neg_dir})
      ASSERT_EQ(err(p, f32le(drvtest::cell::kMaxSpeed)), 0);
  }
  static constexpr float kCoulomb = 0.05f;   // Nm
  static constexpr float kViscous = 0.01f;   // Nm per rev/s
  static constexpr float kDistance = 40000.0f;  // units, ParID 1103
  float inertia = 0.0f;                      // kg m^2
};

// Sub-modes 32..34, each with the trials raising the acceleration and with
// a given acceleration (ParID 1120), and sub-mode 32 with the load
// identification first (option bit 0) against a constant load: the inertia
// (301), the speed torque factor (24), the Coulomb torques (87, 89; 0 for
// the direction not moved) and the friction they give at the test speed
// are the load's, the load torque (746) is the constant load (0 without
// option bit 0), the controller is in feed-forward mode (328 = 33), a run
// both ways ends where it began, and the controller is off. (The fit
// takes the set speed for the motion, which the axis follows with the
// position loop's lag: b and the Coulomb torques share the friction less
// exactly than their sum.)
TEST_F(TuneFeedForward, TestMovesFindTheLoad) {
  struct Case {
    uint32_t sub;
    float acceleration;  // ParID 1120, units/s^2
    uint32_t options;    // ParID 1111
    float load;          // Nm, the simulation's constant load
    bool pos, neg;       // the directions moved
  };
  const Case cases[] = {
      {32, 0.0f, 0, 0.0f, true, true},      {33, 0.0f, 0, 0.0f, true, false},
      {34, 0.0f, 0, 0.0f, false, true},     {32, 80000.0f, 0, 0.0f, true, true},
      {33, 80000.0f, 0, 0.0f, true, false}, {34, 80000.0f, 0, 0.0f, false, true},
      {32, 0.0f, 1, 0.1f, true, true},
  };
  const float v_rev = 0.01f * tune().max_percent_speed * drvtest::cell::kMaxSpeed / drvtest::cell::kUnitsPerRev;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-mode " << c.sub << ", acceleration " << c.acceleration << ", options "
                                    << c.options);
    ASSERT_EQ(err(id::tune_acc, f32le(c.acceleration)), 0);
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(c.options)), 0);
    if (c.load != 0.0f) {
      ASSERT_EQ(err(id::tune_max_lag_err, f32le(1.0e5f)), 0);
      ASSERT_EQ(err(id::sim_mode_par_additive_load, u16le(id::fb_user_r4_variable1)), 0);
      ASSERT_EQ(err(id::fb_user_r4_variable1, f32le(c.load)), 0);
    }
    const float start_pos = position();
    ASSERT_EQ(start(30, c.sub).error(), 0);
    uint32_t steps = 0;
    ASSERT_TRUE(run_until([&] {
      if (tune().step == 99) steps |= 1;
      if (tune().step == 2) steps |= 2;
      return axis->pident.state == 0;
    }, 300.0f));
    drv::glax = axis;
    EXPECT_EQ(steps, c.acceleration != 0.0f ? 0u : c.options != 0 ? 1u : 2u);
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
    EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
    EXPECT_NEAR(read_f32(id::ff_inertia), inertia, 0.02f * inertia);
    const float b = read_f32(id::ff_speed_torque_factor);
    EXPECT_NEAR(b, kViscous, 0.4f * kViscous);
    const float f_pos = read_f32(id::ff_torque_pos_dir);
    const float f_neg = read_f32(id::ff_torque_neg_dir);
    const float friction = kCoulomb + kViscous * v_rev;
    if (c.pos) {
      EXPECT_NEAR(f_pos, kCoulomb, 0.15f * kCoulomb);
      EXPECT_NEAR(f_pos + b * v_rev, friction, 0.05f * friction);
    } else {
      EXPECT_EQ(f_pos, 0.0f);
    }
    if (c.neg) {
      EXPECT_NEAR(f_neg, kCoulomb, 0.15f * kCoulomb);
      EXPECT_NEAR(f_neg + b * v_rev, friction, 0.05f * friction);
    } else {
      EXPECT_EQ(f_neg, 0.0f);
    }
    EXPECT_NEAR(read_f32(id::ff_load_torque), c.load, 0.05f * kCoulomb);
    EXPECT_EQ(read_u32(id::ctrl_mode) & 0xFFu, 33u);
    if (c.pos && c.neg && c.load == 0.0f) {
      EXPECT_NEAR(position(), start_pos, 2.0f);  // (a load turns the axis once the controller is off)
    }
    EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
    EXPECT_EQ(axis->matrix_bytes, 0u);
    EXPECT_EQ(tune().saved, nullptr);
  }
}

}  // namespace

namespace {

// An abort command during a test move: the move is stopped, the
// controller switched off after the pause, every saved parameter (the
// feed-forward ones with them) back as before, no 10100.
TEST_F(TuneFeedForward, AbortDuringATestMove) {
  const std::vector<uint32_t> before = saved_values();
  ASSERT_EQ(err(id::tune_acc, f32le(80000.0f)), 0);
  ASSERT_EQ(start(30, 32).error(), 0);
  ASSERT_TRUE(run_until([this] { return tune().step == 61 && (axis->sgen.status_cyclic & 0x800u) != 0; }, 60.0f));
  run(0.05f);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  ASSERT_TRUE(run_ends(60.0f));
  EXPECT_NE(axis->pident.flags & drv::kPidentFlagAbortCmd, 0u);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x900u, 0u);
  const std::vector<uint32_t> after = saved_values();
  for (size_t i = 0; i < before.size(); ++i) {
    // (the acceleration, ParID 1120, is no saved parameter)
    EXPECT_EQ(after[i], before[i]) << drv::tune_saved_parid(static_cast<uint32_t>(i));
  }
  EXPECT_EQ(axis->matrix_bytes, 0u);
  EXPECT_EQ(tune().saved, nullptr);
}

}  // namespace

namespace {

// The passive feed forward while the application moves the axis with the
// controller on: moves of 20000 units at 25000 units/s and 80000 units/s^2
// (both ways for 36, forward for 37, backward for 38), then command 282.
class TunePassive : public TuneFeedForward {
 protected:
  void SetUp() override {
    TuneFeedForward::SetUp();
    if (HasFatalFailure()) return;
    for (const uint16_t p : {id::basis_speed_pos_dir, id::basis_speed_neg_dir})
      ASSERT_EQ(err(p, f32le(25000.0f)), 0);
    for (const uint16_t p : {id::basis_acc_pos_dir, id::basis_dec_pos_dir, id::basis_acc_neg_dir,
                             id::basis_dec_neg_dir})
      ASSERT_EQ(err(p, f32le(80000.0f)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    run(0.1f);
  }
  // The application's moves: `n` relative moves of `distance`, alternating
  // in sign with `both`, each followed by 0.2 s at rest.
  void moves(int n, float distance, bool both) {
    for (int i = 0; i < n; ++i) {
      const float d = both && i % 2 != 0 ? -distance : distance;
      ASSERT_EQ(err(id::basis_start_rel, drvtest::cat(drvtest::i32le(static_cast<int32_t>(d)), Bytes{0})), 0);
      ASSERT_TRUE(run_until([this] { return (axis->sgen.status_cyclic & 0x400u) != 0; }, 5.0f));
      run(0.2f);
    }
  }
};

// The fitted inertia, speed torque factor and Coulomb torques of the
// moves; the load torque with option bit 0 against a constant load; no
// parameter saved or written back, no 10100, the controller still on.
TEST_F(TunePassive, UsersMovesThenCommand282) {
  struct Case {
    uint32_t sub;
    uint32_t options;
    float load;  // Nm
    bool pos, neg;
  };
  const Case cases[] = {
      {36, 0, 0.0f, true, true},
      {37, 0, 0.0f, true, false},
      {38, 0, 0.0f, false, true},
      {37, 1, 0.1f, true, false},
      {36, 1, 0.02f, true, true},
  };
  const float v_rev = 25000.0f / drvtest::cell::kUnitsPerRev;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-mode " << c.sub << ", options " << c.options);
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::tune_option_control_bits, u32le(c.options)), 0);
    if (c.load != 0.0f) {
      ASSERT_EQ(err(id::sim_mode_par_additive_load, u16le(id::fb_user_r4_variable1)), 0);
      ASSERT_EQ(err(id::fb_user_r4_variable1, f32le(c.load)), 0);
    }
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    run(0.5f);
    const float kp = read_f32(id::sctrl_prop_amp);
    ASSERT_EQ(start(30, c.sub).error(), 0);
    cycle();
    EXPECT_EQ(read_u32(id::tune_step), 77u);
    EXPECT_EQ(axis->pident.trace_var1, 0.0f);  // the set speed at rest
    EXPECT_EQ(tune().saved, nullptr);
    ASSERT_NO_FATAL_FAILURE(moves(6, c.neg && !c.pos ? -20000.0f : 20000.0f, c.pos && c.neg));
    ASSERT_EQ(read_u32(id::tune_step), 77u);
    ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdContinue)), 0);
    ASSERT_TRUE(run_ends(1.0f));
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
    EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
    EXPECT_EQ(axis->pident.trace_var2, 1.0f);
    EXPECT_NEAR(read_f32(id::ff_inertia), inertia, 0.02f * inertia);
    const float b = read_f32(id::ff_speed_torque_factor);
    EXPECT_NEAR(b, kViscous, 0.1f * kViscous);
    // The torque while moving: the load's friction at the speed, against
    // the constant load with option bit 0 (with it forward, against it
    // backward). At rest the friction holds up to its Coulomb torque of
    // the load: the load torque found lies in that band.
    const float t0 = read_f32(id::ff_load_torque);
    const float friction = kCoulomb + kViscous * v_rev;
    const float f_pos = read_f32(id::ff_torque_pos_dir);
    const float f_neg = read_f32(id::ff_torque_neg_dir);
    if (c.pos) {
      EXPECT_NEAR(f_pos + b * v_rev + t0, friction + c.load, 0.05f * friction);
    } else {
      EXPECT_EQ(f_pos, 0.0f);
    }
    if (c.neg) {
      EXPECT_NEAR(f_neg + b * v_rev - t0, friction - c.load, 0.05f * friction);
    } else {
      EXPECT_EQ(f_neg, 0.0f);
    }
    if (c.load == 0.0f) {
      EXPECT_EQ(t0, 0.0f);
      if (c.pos) {
        EXPECT_NEAR(f_pos, kCoulomb, 0.05f * kCoulomb);
      }
      if (c.neg) {
        EXPECT_NEAR(f_neg, kCoulomb, 0.05f * kCoulomb);
      }
    } else {
      EXPECT_GE(t0, c.load - kCoulomb);
      EXPECT_LE(t0, c.load + kCoulomb);
    }
    EXPECT_EQ(read_f32(id::sctrl_prop_amp), kp);
    EXPECT_NE(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  }
}

// An abort during the passive run ends it at once: the application's move
// goes on, nothing is written, no 10100. Then command 282 without any move
// finds no inertia: quality 0, information 5, and the parameters stay.
TEST_F(TunePassive, AbortAndNoMotion) {
  const std::vector<uint32_t> before = saved_values();
  ASSERT_EQ(start(30, 36).error(), 0);
  run(0.1f);
  ASSERT_EQ(err(id::basis_start_rel, drvtest::cat(drvtest::i32le(20000), Bytes{0})), 0);
  run(0.1f);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  cycle();
  cycle();
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::tune_step), 0u);
  EXPECT_NE(read_u32(id::status_cyclic_bits) & 0x800u, 0u);  // still moving
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  ASSERT_TRUE(run_until([this] { return (axis->sgen.status_cyclic & 0x400u) != 0; }, 5.0f));
  expect_saved_values(before, false);
  ASSERT_EQ(start(30, 36).error(), 0);
  run(0.5f);
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdContinue)), 0);
  ASSERT_TRUE(run_ends(1.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  EXPECT_EQ(axis->pident.quality_info, drv::kTuneInfoFfInertia);
  EXPECT_EQ(count(drv::kErrIdentQuality), 1u);
  expect_saved_values(before, false);
}

}  // namespace

namespace {

// An elastic two-mass load of equal inertias on the cell axis, its
// antiresonance at 40 Hz, a damping ratio of 0.05; a chirp from 10 Hz to
// the two-mass default of 200 Hz.
class TuneTwoMass : public TuneRun {
 protected:
  void SetUp() override {
    TuneRun::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(controller_off());
    j1 = axis->load_sim.inertia1;
    j2 = j1;
    const float wa = 2.0f * 3.14159265f * 40.0f;
    c = wa * wa * j2;
    d = 2.0f * 0.05f * std::sqrt(c * j1 * j2 / (j1 + j2));
    ASSERT_EQ(err(id::sim_mode_inertia2, f32le(j2)), 0);
    ASSERT_EQ(err(id::sim_mode_stiffness_coupling, f32le(c)), 0);
    ASSERT_EQ(err(id::sim_mode_damping_coupling, f32le(d)), 0);
    for (const uint16_t p : {id::sim_mode_static_friction1, id::sim_mode_viscous_friction1, id::sim_mode_static_friction2,
                             id::sim_mode_viscous_friction2})
      ASSERT_EQ(err(p, f32le(0.0f)), 0) << p;
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
    ASSERT_TRUE(run_until([this] { return axis->load_sim.model_fct == &drv::sim_load_cyc_twomass; }, 60.0f));
    ASSERT_EQ(err(id::ident_exc_type, u16le(1)), 0);
    ASSERT_EQ(err(id::ident_exc_start_freq, f32le(10.0f)), 0);
  }
  // Sub-mode 32768 to its end: the model's resonances within one bin of
  // the load's, its inertias, stiffness and damping the load's on the
  // motor side (j1, j2, c, d).
  void fit_the_load() {
    ASSERT_EQ(start(30, 32768).error(), 0);
    ASSERT_TRUE(run_ends(120.0f));
    EXPECT_GT(read_f32(id::ident_quality), 90.0f);
    EXPECT_EQ(axis->pident.quality_info, 0u);
    const drv::TuneTwoMassResult& r = *drv::tune_two_mass_result();
    const float df = drv::tune_work.deltaf;
    EXPECT_NEAR(r.f_res, std::sqrt(c * (j1 + j2) / (j1 * j2)) / 6.2831853f, df);
    EXPECT_NEAR(r.f_anti, std::sqrt(c / j2) / 6.2831853f, df);
    EXPECT_NEAR(read_f32(id::mb_inertia1), j1, 0.05f * j1);
    EXPECT_NEAR(read_f32(id::mb_inertia2), j2, 0.05f * j2);
    EXPECT_NEAR(read_f32(id::mb_stiffness_coupling), c, 0.05f * c);
    EXPECT_NEAR(read_f32(id::mb_damping_coupling), d, 0.25f * d);
  }
  float j1 = 0.0f, j2 = 0.0f, c = 0.0f, d = 0.0f;
};

// Sub-mode 32768: the model's inertias, stiffness and damping are the
// load's (referred to the motor: the cell's encoder is on it), its
// resonance and antiresonance lie within one bin of the load's, the
// results are written back (ParIDs 1600..1603), the total inertia is in
// 1109; sub-mode 8194 then tunes the model-based speed control on them.
TEST_F(TuneTwoMass, FitFindsTheLoadThenModelBasedTuning) {
  ASSERT_NO_FATAL_FAILURE(fit_the_load());
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  const drv::TuneTwoMassResult& r = *drv::tune_two_mass_result();
  EXPECT_EQ(read_f32(id::mb_viscous_friction1), 0.0f);
  EXPECT_EQ(read_f32(id::mb_viscous_friction2), 0.0f);
  EXPECT_EQ(read_f32(id::tune_estimated_inertia), r.j_total);
  EXPECT_GT(r.j_total, 0.0f);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  EXPECT_EQ(axis->matrix_bytes, 0u);
  ASSERT_EQ(err(id::ident_exc_type, u16le(0)), 0);
  const float kp = read_f32(id::mb_prop_amp_speed);
  ASSERT_EQ(start(30, 8194).error(), 0);
  ASSERT_TRUE(run_ends(120.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  EXPECT_NE(read_f32(id::mb_prop_amp_speed), kp);
  EXPECT_EQ(read_f32(id::mb_inertia1), r.j1);
}

// The same load behind a gear (2 motor revolutions per load revolution,
// ParIDs 1619/1620, i = 1/2), the speed and the position from the motor's
// encoder: the fit gives the load's values referred to the motor, J2 i^2,
// c i^2 and d i^2 (the load's own are four times those), and the
// resonances of the motor side.
TEST_F(TuneTwoMass, GearedLoadIsReferredToTheMotor) {
  constexpr float kI = 0.5f;
  ASSERT_EQ(err(id::sim_mode_gearbox_input_rev, u32le(2)), 0);
  ASSERT_EQ(err(id::sim_mode_gearbox_output_rev, u32le(1)), 0);
  ASSERT_EQ(err(id::sim_mode_inertia2, f32le(j2 / (kI * kI))), 0);
  ASSERT_EQ(err(id::sim_mode_stiffness_coupling, f32le(c / (kI * kI))), 0);
  ASSERT_EQ(err(id::sim_mode_damping_coupling, f32le(d / (kI * kI))), 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMassGear)), 0);
  ASSERT_TRUE(run_until([this] { return axis->load_sim.model_fct == &drv::sim_load_cyc_twomass; }, 60.0f));
  ASSERT_EQ(axis->load_sim.gear_ratio, kI);
  fit_the_load();
}

// On a rigid load the flat response leaves the fit no physical two-mass
// model: information 15, and the model's parameters keep their values.
TEST_F(TuneTwoMass, RigidLoadFitsNoTwoMasses) {
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
  run(0.1f);
  const std::vector<uint32_t> before = saved_values();
  ASSERT_EQ(start(30, 32768).error(), 0);
  ASSERT_TRUE(run_ends(120.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  EXPECT_EQ(axis->pident.quality_info, drv::kTuneInfoTwoMassFit);
  EXPECT_EQ(count(drv::kErrIdentQuality), 1u);
  expect_saved_values(before, true);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

}  // namespace

namespace {

// The strongest bin 1 .. n/2 of the amplitude spectrum of x (n a power of
// two), by a plain radix-2 transform.
size_t strongest_bin(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> a(x.begin(), x.end());
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * 3.14159265358979 / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  size_t best = 1;
  for (size_t k = 2; k <= n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  return best;
}

// Each complete jolt recording, copied before the step machine hands it
// to its evaluation (a cyclic function ahead of it).
std::vector<std::vector<float>>* jolt_log = nullptr;
void log_jolt(void*) {
  const drv::TuneState& t = drv::glax->tune;
  if (t.step == 123 && drv::glax->sched.tune_trace == &drv::drv_empty_fct && t.ch1.row != nullptr &&
      (jolt_log->size() == drv::glax->pident.iteration))
    jolt_log->emplace_back(t.ch1.row[0], t.ch1.row[0] + t.ch1.cols);
}

// Mode 60 on the referenced cell axis with an elastic load.
class TuneJolt : public TuneTwoMass {
 protected:
  // The run of sub-mode `sub` with `distance` (ParID 1306); the shortest
  // whole-cycle period of the recordings' strongest frequencies (0.4 s at
  // most).
  float run_jolt(uint32_t sub, int32_t distance, size_t* recordings) {
    EXPECT_EQ(err(id::ident_move_distance, drvtest::i32le(distance)), 0);
    std::vector<std::vector<float>> log;
    jolt_log = &log;
    drv::CycFctEl el{};
    drv::glax = axis;
    drv::enter_cycsysfct_front(&el, &log_jolt, nullptr);
    EXPECT_EQ(start(60, sub).error(), 0);
    EXPECT_TRUE(run_ends(300.0f));
    drv::delete_cycfct_el(&el);
    jolt_log = nullptr;
    float shortest = 0.4f;
    for (const std::vector<float>& x : log) {
      const float f = static_cast<float>(strongest_bin(x)) / (static_cast<float>(x.size()) * tune().ts);
      shortest = std::min(shortest, std::round(1.0f / (f * drv::tc_cycle_time)) * drv::tc_cycle_time);
    }
    *recordings = log.size();
    return shortest;
  }
};

// The eight moves of sub-modes 0 (both ways, back after each), 2
// (forward) and 3 (backward), the controller on at the start: ParID 125 is
// the shortest whole-cycle period of the strongest frequency of the eight
// recordings (the spectrum computed here), the controller stays on, and a
// run with the moves back ends where it began.
TEST_F(TuneJolt, ShortestPeriodOfTheLagErrorsOscillation) {
  ASSERT_NO_FATAL_FAILURE(reference());
  for (const uint32_t sub : {0u, 2u, 3u}) {
    SCOPED_TRACE(sub);
    const float start_pos = position();
    size_t n = 0;
    const float expect = run_jolt(sub, 20000, &n);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
    EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
    EXPECT_LT(expect, 0.4f);
    EXPECT_FLOAT_EQ(read_f32(id::lim_jolt_time), expect);
    EXPECT_NE(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
    if (sub == 0) {
      EXPECT_NEAR(position(), start_pos, 2.0f);
    } else {
      EXPECT_GT(std::fabs(position() - start_pos), 1000.0f);
    }
    EXPECT_EQ(axis->matrix_bytes, 0u);
  }
}

// A rigid load on a position loop so slow that the lag error only creeps
// back: no period below 0.4 s, information 8, ParID 125 as it was; the
// controller, off at the start, is off again.
TEST_F(TuneJolt, NoPeriodBelowTheLimit) {
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimSingleMass)), 0);
  ASSERT_EQ(err(id::pctrl_prop_amp, f32le(2.0f)), 0);
  const float jolt = read_f32(id::lim_jolt_time);
  size_t n = 0;
  EXPECT_EQ(run_jolt(0, 500, &n), 0.4f);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(read_f32(id::ident_quality), 0.0f);
  EXPECT_EQ(axis->pident.quality_info, drv::kTuneInfoJolt);
  EXPECT_EQ(count(drv::kErrIdentQuality), 1u);
  EXPECT_EQ(read_f32(id::lim_jolt_time), jolt);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
}

// The refusals of mode 60, each before anything changes.
TEST_F(TuneRun, JoltStartChecks) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  {
    SCOPED_TRACE("not referenced");
    ASSERT_EQ(err(id::ident_move_distance, drvtest::i32le(1000)), 0);
    const drvtest::Answer a = start(60, 0);
    EXPECT_EQ(a.error(), drv::kErrNotReferenced);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
  }
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  struct Case {
    const char* name;
    uint32_t sub;
    int32_t distance;
    uint16_t limit;  // a speed limit set to 0, or 0
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {"unknown sub-mode", 4, 1000, 0, drv::kErrParMissing, id::ident_sub_mode},
      {"no distance", 0, 0, 0, drv::kErrNeededTooLow, id::ident_move_distance},
      {"negative distance", 16, -5, 0, drv::kErrNeededTooLow, id::ident_move_distance},
      {"distance too long", 1, 0x7FFFFF81, 0, drv::kErrNeededTooHigh, id::ident_move_distance},
      {"forward without its speed limit", 2, 1000, id::lim_max_speed_pos_dir, drv::kErrNeededTooLow,
       id::lim_max_speed_pos_dir},
      {"backward without its speed limit", 19, 1000, id::lim_max_speed_neg_dir, drv::kErrNeededTooLow,
       id::lim_max_speed_neg_dir},
      {"both ways without the backward limit", 17, 1000, id::lim_max_speed_neg_dir, drv::kErrNeededTooLow,
       id::lim_max_speed_neg_dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // (ParID 1306's handler refuses such distances itself: the field is set.)
    axis->pident.move_distance = c.distance;
    Bytes limit;
    if (c.limit != 0) {
      limit = cread(c.limit).data;
      ASSERT_EQ(err(c.limit, f32le(0.0f)), 0);
    }
    const drvtest::Answer a = start(60, c.sub);
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.info(), c.info);
    EXPECT_EQ(read_u32(id::ident_state), 0u);
    EXPECT_EQ(read_u32(id::tune_step), 0u);
    if (c.limit != 0) {
      ASSERT_EQ(err(c.limit, limit), 0);
    }
  }
}

}  // namespace

namespace {

// Feed-forward mode 2 (sub-mode 32) on the load simulation's Maxwell
// friction (pre-sliding over 200 units, an overshoot): the friction model
// is fitted after the move's reversal: C0 and C1 found, C2 twice the
// recording's sample time (above 2 ms), quality 100, the inertia the
// load's. (How closely C0 and C1 follow the simulation's gradient and
// overshoot is not asserted: at this sample time the reversal lasts a few
// samples, in which the torque's lag behind the set acceleration dominates
// the residual.)
TEST_F(TuneFeedForward, FrictionModelAfterTheReversal) {
  ASSERT_EQ(err(id::sim_mode_static_friction_pos, f32le(kCoulomb)), 0);
  ASSERT_EQ(err(id::sim_mode_static_friction_neg, f32le(kCoulomb)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_gradient, f32le(1.0f / 200.0f)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_overshoot, f32le(0.0005f)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_filter_time, f32le(0.005f)), 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimMaxwell)), 0);
  ASSERT_EQ(err(id::ff_mode, u16le(2)), 0);
  ASSERT_EQ(start(30, 32).error(), 0);
  ASSERT_TRUE(run_ends(300.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(axis->pident.quality_info, 0u);
  EXPECT_EQ(count(drv::kErrIdentQuality), 0u);
  EXPECT_NEAR(read_f32(id::ff_inertia), inertia, 0.05f * inertia);
  EXPECT_GT(read_f32(id::ff_friction_c0), 1.0e-3f);
  EXPECT_GE(read_f32(id::ff_friction_c1), 0.0f);
  ASSERT_GT(tune().ts, 0.002f);
  EXPECT_FLOAT_EQ(read_f32(id::ff_friction_c2), 2.0f * tune().ts);
  EXPECT_EQ(read_u32(id::ff_mode) & 0xFFFFu, 2u);
}

}  // namespace

namespace {

// Mode 2 against the Maxwell simulation, with a move whose reversal the
// recording resolves: at 3200 units/s^2 the spring's 400 units (2 / C0)
// take 0.5 s from rest, about a dozen samples of 40.8 ms (the move's 39 s
// in 960 samples), long against the speed loop's answer to the step of
// the acceleration (the first rows after the reversal), and short against
// the 6.25 s of acceleration, so that the Coulomb torques the fit before
// takes from the move stay within ~12 % of the simulated ones. C0 and C1
// are the simulation's gradient and overshoot time within those 12 % and
// the shape error of a dozen rows (C0 15 %; C1 25 %, it rests on the few
// rows past the overshoot's start); C2 = 2H, which the simulation's filter
// time is set to.
TEST_F(TuneFeedForward, FrictionModelMatchesTheSimulatedFriction) {
  constexpr float kGradient = 0.005f;      // 1/units
  constexpr float kOvershoot = 0.0005f;    // s
  constexpr float kSampleTime = 0.0408f;   // s, H of the recorded move
  constexpr float kSpeed = 20000.0f;       // units/s
  constexpr float kAcceleration = 3200.0f; // units/s^2, ParID 1120
  ASSERT_EQ(err(id::tune_max_move_distance, f32le(300000.0f)), 0);  // the whole move, 2 v^2 / a
  ASSERT_EQ(err(id::sim_mode_static_friction_pos, f32le(kCoulomb)), 0);
  ASSERT_EQ(err(id::sim_mode_static_friction_neg, f32le(kCoulomb)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_gradient, f32le(kGradient)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_overshoot, f32le(kOvershoot)), 0);
  ASSERT_EQ(err(id::sim_mode_friction_filter_time, f32le(2.0f * kSampleTime)), 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimMaxwell)), 0);
  for (const uint16_t p : {id::lim_max_speed_pos_dir, id::lim_max_speed_neg_dir})
    ASSERT_EQ(err(p, f32le(kSpeed * 100.0f / tune().max_percent_speed)), 0);
  ASSERT_EQ(err(id::tune_acc, f32le(kAcceleration)), 0);
  ASSERT_EQ(err(id::ff_mode, u16le(2)), 0);
  ASSERT_EQ(start(30, 32).error(), 0);
  ASSERT_TRUE(run_ends(300.0f));
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(axis->pident.quality_info, 0u);
  ASSERT_FLOAT_EQ(tune().ts, kSampleTime);
  EXPECT_NEAR(read_f32(id::ff_friction_c0), kGradient, 0.15f * kGradient);
  EXPECT_NEAR(read_f32(id::ff_friction_c1), kOvershoot, 0.25f * kOvershoot);
  EXPECT_FLOAT_EQ(read_f32(id::ff_friction_c2), 2.0f * kSampleTime);
  EXPECT_EQ(axis->matrix_bytes, 0u);
}

}  // namespace
namespace {

// An encoderless run (the virtual encoder in mode 20, homed directly) to
// its end: the first trial at the smallest acceleration limit (121..124),
// the next raised by torque limit / peak, then the recorded move once the
// peak passes 95 %; the results written, the axis back at the start, the
// controller off, the memory freed. (The Coulomb torques come out the
// load's; the inertia only about half the load's on this encoder, so it
// is checked positive only.)
TEST_F(TuneFeedForward, EncoderlessTrialsToTheRecordedMove) {
  const uint16_t limits[] = {id::lim_max_acc_pos_dir, id::lim_max_dec_pos_dir, id::lim_max_acc_neg_dir,
                             id::lim_max_dec_neg_dir};
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(err(limits[i], f32le(3000.0f + 1000.0f * static_cast<float>(i))), 0);
  const Encoderless e = encoderless_on();
  ASSERT_EQ(err(id::tune_max_move_distance, f32le(kDistance)), 0);
  ASSERT_NO_FATAL_FAILURE(reference());
  ASSERT_NO_FATAL_FAILURE(controller_off());
  ASSERT_EQ(err(id::tune_max_percent_speed_limit, f32le(50.0f)), 0);
  ASSERT_EQ(err(id::tune_option_control_bits, u32le(2)), 0);
  const float start_pos = position();
  ASSERT_EQ(start(30, 32).error(), 0);
  struct Trial {
    float accel;
    uint8_t recording;
  };
  std::vector<Trial> trials;  // at each start of a move's recording set-up
  uint32_t last = 0;
  ASSERT_TRUE(run_until([&] {
    if (tune().step == 57 && last != 57) trials.push_back({tune().accel, drv::tune_ff_trial()->recording});
    last = tune().step;
    return axis->pident.state == 0;
  }, 300.0f));
  drv::glax = axis;
  ASSERT_GE(trials.size(), 3u);
  EXPECT_EQ(trials[0].accel, 3000.0f);
  EXPECT_GT(trials[1].accel, trials[0].accel);
  for (size_t i = 0; i + 1 < trials.size(); ++i) EXPECT_EQ(trials[i].recording, 0u) << i;
  EXPECT_EQ(trials.back().recording, 1u);
  EXPECT_EQ(read_f32(id::ident_quality), 100.0f);
  EXPECT_EQ(axis->pident.quality_info, 0u);
  EXPECT_GT(read_f32(id::ff_inertia), 0.0f);
  EXPECT_NEAR(read_f32(id::ff_torque_pos_dir), kCoulomb, 0.15f * kCoulomb);
  EXPECT_NEAR(read_f32(id::ff_torque_neg_dir), kCoulomb, 0.15f * kCoulomb);
  EXPECT_EQ(read_u32(id::ctrl_mode) & 0xFFu, 33u);
  EXPECT_NEAR(position(), start_pos, 2.0f);
  EXPECT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  EXPECT_EQ(axis->matrix_bytes, 0u);
  encoderless_off(e);
}

}  // namespace
