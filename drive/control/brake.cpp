// The holding brake: its output, the waits of the switch-on and switch-off
// sequence, the brake task with the brake test, delays and supervision, the
// position monitor of the closed brake and the brake's ParIDs.
#include "drive/control/brake.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/ireg.h"
#include "drive/control/pwm.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// In revolutions, the unit of the monitor's deviation: 0.002 is 0.72 degrees.
constexpr float kPosErrLimitDefault = 0.002f;
constexpr float kFilterTimeDefault = 0.5f;     // s
constexpr float kFilterTimeMax = 1000.0f;      // s
constexpr float kTestDurationDefault = 0.1f;   // s
constexpr float kTestDurationMax = 1000.0f;    // s
constexpr float kSlewRateDefault = 20.0f;      // Nm/s
constexpr float kSlewRateMin = 1.0f;
constexpr float kSlewRateMax = 1000.0f;
constexpr float kTestTolerance = 0.05f;        // of the test torque, or of the expected current
// A rotating test holds 32 times as long as a fixed one, and its current vector makes one full
// turn in that time.
constexpr int32_t kRotatingCallsFactor = 32;
constexpr uint32_t kOutputBit = 0x100;         // output register: the brake
constexpr uint32_t kFeedbackBit = 0x800;       // input register: current in the brake circuit
// Moves bit 11 to bit 1 (0x800 >> 10 = 2), so the masked input reads 0 or 2 and can be compared
// with kBrakeElecCurrent.
constexpr unsigned kFeedbackShift = 10;
constexpr uint32_t kGeneralBitEngaged = 0x4;   // ParID 178
constexpr uint32_t kMonitorModeBits = kBrakeModeNoMonitor | kBrakeModeTestAtOff;
constexpr uint32_t kMonitorScheduleBlock = 0x44;
constexpr int8_t kOutputEngaged = 0;
constexpr int8_t kOutputReleased = 1;
constexpr int8_t kDelayOffSwitchOff = 1;
constexpr int8_t kDelayOffBrakeTest = 2;
constexpr uint16_t kPctrlActiveState = kPctrlActive;
constexpr uint16_t kCtrlStateOn = kCtrlStateOnRequested;

// The module's brake output image, kept between refreshes.
uint32_t Brake_LCA_PIO = 0;

// Resolved through glax on each call, so everything below acts on the axis glax points to at that
// moment; it must be selected beforehand.
BrakeRecord& br() { return glax->brake; }
CtrlRecord& ctrl() { return glax->ctrl; }
int8_t& delay_off() { return glax->ireg.delay_off; }
bool simulated() { return ctrl().simulated != 0; }
bool vector_mode_requested() {
  const int32_t m = ctrl().requested_mode;
  return m == kCtrlModeVector || m == kCtrlModeVectorFf;
}

// Brake-task calls (every second cycle) of a time in s.
int32_t task_calls(float seconds) { return f32_to_i32_sat(0.5f / tc_cycle_time * seconds); }

// Read-modify-write of the status word: bits in clear go first, so a bit named in both masks ends
// up set. Without a variable behind the ParID nothing happens.
void general_bits(uint32_t clear, uint32_t set) {
  uint8_t* p = parid_var_ptr(id::status_general_bits);
  if (p != nullptr) moviq::put_u32le(p, (moviq::get_u32le(p) & ~clear) | set);
}

void report(uint16_t number) { pmod_write_error_fifo(number, nullptr); }

// The baseline of the position monitor: the speed encoder's position and
// reference-mark counter.
void take_baseline() {
  const EncoderInterface& e = *glax->enc.speed_enc;
  BrakeRecord& b = br();
  b.base_int = e.act_int;
  b.base_frac = e.act_frac;
  // Narrowed to 16 bits just as the monitor narrows its reading; both must stay the same width for
  // the comparison there to hold.
  b.base_ref_count = static_cast<int16_t>(e.mark_count);
}

// Restarts the supervision from the present position whatever the mode, and lets the monitor
// report once more. It does not arm the monitor; callers set monitor_armed themselves.
void brake_test_stop_init_uncond() {
  take_baseline();
  br().error_reported = 0;
  br().max_pos_err = 0.0f;
}

// ---- the brake test ----

void test_fail(uint16_t warning) {
  report(warning);
  // Overwrites the result, which also drops the testing bit. The failure survives the ramp down,
  // because test_evaluate only masks out that same bit.
  br().result = kBrakeStatusTestFailed;
}

// Turns the parameters into counts of brake-task calls, each two cycles apart. With a 0.5 ms
// cycle, 10 Nm at 20 Nm/s gives a step of 0.02 Nm and a ramp of 500 calls. torque_at_close must
// already hold the torque the test starts from.
void test_start(BrakeRecord& b) {
  const float tc = tc_cycle_time;
  const float torque_b = b.torque_at_close;
  b.test_count = 0;
  b.torque_set = torque_b;
  b.test_calls = task_calls(b.test_duration);
  if ((b.mode & kBrakeModeRotating) != 0) {
    b.test_calls *= kRotatingCallsFactor;
    // One turn divided by the calls of the hold. With a 0.5 ms cycle and 0.1 s, test_calls is 100
    // * 32 = 3200 and the step is 2 pi / 3200.
    b.angle_step = 2.0f * tc * kTwoPi / (b.test_duration * static_cast<float>(kRotatingCallsFactor));
    b.angle_counter = 0.0f;
  }
  // test_evaluate divides by this count, so it must not be zero.
  if (b.test_calls < 1) b.test_calls = 1;
  // A test torque of 0 selects the brake's rated torque.
  float g = b.test_torque != 0.0f ? b.test_torque : parid_row_f32(id::brake_rated_torque);
  float h = 2.0f * tc * b.slew_rate;
  // Taken before the signs are turned, so the length stays positive for both directions.
  b.ramp_len = g / h;
  // The test torque acts against the torque that held the axis when the
  // brake closed; it must exceed it.
  bool too_low = false;
  if (torque_b > 0.0f) {
    h = -h;
    g = -g;
    // With 4 Nm at closing, a test torque of 10 gives 4 - 10 = -6 and is accepted, while 3 gives 4
    // - 3 = 1, still on the holding side, and is refused. A sum of exactly 0 passes.
    too_low = torque_b + g > 0.0f;
  } else {
    too_low = torque_b + g < 0.0f;
  }
  b.ramp_step = h;
  b.test_torque_used = g;
  if (too_low) {
    test_fail(kWarnBrakeTestTooLow);
    b.test_step = kBrakeTestNone;
    return;
  }
  b.torque_sum = 0.0f;
  b.result = kBrakeStatusTesting;
  b.test_step = kBrakeTestRampUp;
}

// One ramp call: false once the ramp has its length.
bool ramp(BrakeRecord& b, float from, float step) {
  // The count is compared with an unrounded length: 2.5 gives the steps 0, 1 and 2 and ends on the
  // fourth call. The caller then sets the exact end value. Clearing the count here prepares the
  // next phase.
  if (static_cast<float>(b.test_count) >= b.ramp_len) {
    b.test_count = 0;
    return false;
  }
  // Computed from the start value each time rather than summed up, so rounding errors do not build
  // up over a long ramp.
  b.torque_set = from + static_cast<float>(b.test_count) * step;
  ++b.test_count;
  return true;
}

// Holds the full test torque. A rotating test is judged here on every call by its currents and can
// end early; a fixed one is judged afterwards by the mean of torque_sum.
void test_hold(BrakeRecord& b) {
  const CurrentCtrlData& r = glax->ireg;
  b.torque_set = b.torque_at_close + b.test_torque_used;
  if ((b.mode & kBrakeModeRotating) != 0) {
    const float expected = kTestTolerance * std::fabs(tctrans_isq(b.torque_set));
    // isd_set and isq_set still come from the previous task call, since test_currents runs after
    // this step.
    if (std::fabs(r.isd - b.isd_set) > expected || std::fabs(r.isq - b.isq_set) > expected) {
      test_fail(kWarnBrakeTestLimited);
      b.test_count = 0;
      b.test_step = kBrakeTestRampDown;
      return;
    }
  }
  b.torque_sum += ctrl().torque;
  if (++b.test_count >= b.test_calls) {
    b.test_count = 0;
    b.test_step = kBrakeTestRampDown;
  }
}

void test_evaluate(BrakeRecord& b) {
  if ((b.mode & kBrakeModeRotating) == 0) {
    b.torque_set = b.torque_at_close;
    const float mean = b.torque_sum / static_cast<float>(b.test_calls);
    // The mean must lie within 5 % of the test torque. With 2 Nm at closing and -10 Nm used, the
    // target is -8 Nm: a mean of -7.6 passes (0.4 <= 0.5), -7.4 fails.
    if (std::fabs(mean - b.torque_at_close - b.test_torque_used) > kTestTolerance * std::fabs(b.test_torque_used))
      test_fail(kWarnBrakeTestLimited);
  }
  b.result &= static_cast<uint8_t>(~kBrakeStatusTesting);
  b.test_step = kBrakeTestNone;
}

// The test's current set values for its torque set value, turned by the
// test angle while a rotating test current holds.
void test_currents(BrakeRecord& b, bool holding) {
  float s = 0.0f;
  float c = 1.0f;
  if ((b.mode & kBrakeModeRotating) != 0) {
    float angle = 0.0f;
    if (holding) {
      // The first holding call uses angle 0 and the last one stops a step short of a full turn, so
      // going back to angle 0 for the ramp down after a complete hold is just one more step.
      angle = b.angle_counter * b.angle_step;
      b.angle_counter += 1.0f;
    }
    sincos_fast(angle, &s, &c);
  }
  const float i = tctrans_isq(b.torque_set);
  b.isq_set = i * c;
  b.isd_set = i * s;
}

// One call of the test sequence: requested, start, ramp up, hold, ramp down, evaluate. A reported
// brake movement or any controller error aborts it as failed, leaving the current set values as
// they were.
void test_step(BrakeRecord& b) {
  if (b.error_reported != 0 || ctrl().error_word != 0) {
    b.result = kBrakeStatusTestFailed;
    b.test_step = kBrakeTestNone;
    return;
  }
  // Sampled before the switch changes the step: the call that enters the hold still outputs angle
  // 0, and the call that leaves it still belongs to the rotation.
  const bool holding = b.test_step == kBrakeTestHold;
  switch (b.test_step) {
    case kBrakeTestRequested:
      // Stays in this step until brake_test_torque_mode moves it on to kBrakeTestStart.
      b.result = kBrakeStatusTesting;
      break;
    case kBrakeTestStart:
      test_start(b);
      break;
    case kBrakeTestRampUp:
      if (!ramp(b, b.torque_at_close, b.ramp_step)) {
        b.torque_set = b.torque_at_close + b.test_torque_used;
        b.test_step = kBrakeTestHold;
      }
      break;
    case kBrakeTestHold:
      test_hold(b);
      break;
    case kBrakeTestRampDown:
      if (!ramp(b, b.torque_at_close + b.test_torque_used, -b.ramp_step)) {
        b.torque_set = b.torque_at_close;
        b.test_step = kBrakeTestEvaluate;
      }
      break;
    case kBrakeTestEvaluate:
      test_evaluate(b);
      break;
    default:
      b.test_step = kBrakeTestNone;
      break;
  }
  test_currents(b, holding);
}

// ---- supervision ----

void supervise(BrakeRecord& b) {
  // Dividing by kBrakeElecCurrent scales the feedback to 0 or 1, matching kOutputEngaged and
  // kOutputReleased.
  b.mismatch = b.output != b.elec_state / kBrakeElecCurrent ? 1 : 0;
  if (b.mismatch != 0) {
    // With a filter_count of 3, three mismatching calls are tolerated and the fourth raises the
    // error; a count of 0 raises it at once. mismatch_error keeps it from being raised again until
    // output and feedback have agreed.
    if (b.mismatch_count < b.filter_count) {
      ++b.mismatch_count;
    } else if (b.mismatch_error == 0) {
      if (ctrl().state < kCtrlStateOn) brake_error_info();
      ctrl_error_set(kCtrlErrBrake);
      b.mismatch_error = 1;
    }
  } else {
    b.mismatch_count = 0;
    if (b.mismatch_error != 0) {
      b.mismatch_error = 0;
      ctrl_error_clr(kCtrlErrBrake);
    }
  }
}

void unconfigured_check(const BrakeRecord& b) {
  // No rated current means no brake is expected, so current in the circuit while the axis runs
  // switches the controller off.
  if (b.elec_state == kBrakeElecCurrent && ctrl().state == kCtrlStateRunning) {
    ctrl_state_off();
    report(kErrBrakeNotConfigured);
  }
}

// Without usable feedback the commanded state stands in for the measured one, so for a configured
// brake supervise then finds agreement.
int32_t feedback(const BrakeRecord& b) {
  if ((b.mode & kBrakeModeNoFeedback) != 0 || simulated()) return b.cmd_elec_state;
  return static_cast<int32_t>((simu_fpga[kFpgaInputReg] & kFeedbackBit) >> kFeedbackShift);
}

void after_delays(BrakeRecord& b, bool configured) {
  if (configured) {
    supervise(b);
  } else {
    unconfigured_check(b);
  }
}

// ---- ParID handlers ----

uint16_t chk_brake_cmd() {
  // Manual switching is free while the controller is below the on state; above that the mode must
  // allow it.
  if ((br().mode & kBrakeModeManualOn) != 0 || ctrl().state < kCtrlStateOn) return 0;
  pmod_write_error_resp(kErrBrakeManual, nullptr);
  return 1;
}

void wr_brake_cmd(ParIdWrRec* rec) {
  switch (rec_u16(rec)) {
    case kBrakeCmdEngage:
      if (chk_brake_cmd() == 0) lca_brake_on();
      break;
    case kBrakeCmdRelease:
      if (chk_brake_cmd() == 0) lca_brake_off();
      break;
    case kBrakeCmdTest:
      if (glax->pctrl.state != kPctrlActiveState) {
        pmod_write_error_resp(kErrPctrlInactive, nullptr);
        break;
      }
      // A switch-off or another test already owns the delay; the request is dropped without an
      // error response.
      if (delay_off() != 0) break;
      br().test_step = kBrakeTestRequested;
      delay_off() = kDelayOffBrakeTest;
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

void wr_brake_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (check_range_ui4(v, 0, kBrakeModeMax) != 0) return;
  if ((v & kBrakeModeRefused) != 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  BrakeRecord& b = br();
  if (b.test_step != kBrakeTestNone) {
    pmod_write_error_resp(kErrBrakeTestActive, nullptr);
    return;
  }
  b.mode = v;
  // Disarming comes before the re-initialization below, which may arm the monitor again with a
  // fresh baseline if the new mode includes the test at switch-off.
  if ((v & kBrakeModeNoMonitor) != 0) b.monitor_armed = 0;
  if (b.output == kOutputEngaged && brake_is_configured()) brake_test_stop_init();
}

template <float BrakeRecord::*Field>
void wr_non_negative(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  br().*Field = v;
}

void wr_filter_time(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kFilterTimeMax) != 0) return;
  br().filter_time = v;
  // The count is derived from the time only here and in init_brake_ax_first; both fields must
  // change together.
  br().filter_count = task_calls(v);
}

void wr_test_duration(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // The lower limit is one brake-task call, which also keeps the divisor of angle_step above zero.
  if (check_range_fl(v, 2.0f * tc_cycle_time, kTestDurationMax) != 0) return;
  br().test_duration = v;
}

void wr_slew_rate(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // The minimum keeps the ramp step, the divisor of ramp_len, away from zero.
  if (check_range_fl(v, kSlewRateMin, kSlewRateMax) != 0) return;
  br().slew_rate = v;
}

// Offsets into the axis record, not addresses. The command has no stored value and uses 0.
#define AX(member) offsetof(DrvAxisRecord, brake.member)
const ParIdBinding kBindings[] = {
    {id::brake_status, AX(status), nullptr},
    {id::brake_electrical_state, AX(elec_state), nullptr},
    {id::brake_cmd, 0, &wr_brake_cmd},
    {id::brake_mode, AX(mode), &wr_brake_mode},
    {id::brake_test_torque, AX(test_torque), &wr_non_negative<&BrakeRecord::test_torque>},
    {id::brake_pos_err_limit, AX(pos_err_limit), &wr_non_negative<&BrakeRecord::pos_err_limit>},
    {id::brake_max_pos_err, AX(max_pos_err), nullptr},
    {id::brake_control_monitoring_filter_time, AX(filter_time), &wr_filter_time},
    {id::brake_test_duration, AX(test_duration), &wr_test_duration},
    {id::brake_test_torque_slew_rate, AX(slew_rate), &wr_slew_rate},
    {id::brake_torque_at_close, AX(torque_at_close), nullptr},
    {id::brake_test_torque_used, AX(test_torque_used), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> brake_bindings() { return kBindings; }

bool brake_is_configured() { return parid_row_f32(id::brake_rated_current) != 0.0f; }

void init_brake_ax_first() {
  BrakeRecord& b = br();
  b.mode = kBrakeModeSwitch;
  b.pos_err_limit = kPosErrLimitDefault;
  b.filter_time = kFilterTimeDefault;
  // Needs a valid tc_cycle_time, by which task_calls divides.
  b.filter_count = task_calls(kFilterTimeDefault);
  b.test_duration = kTestDurationDefault;
  b.slew_rate = kSlewRateDefault;
}

// ---- output ----

void lca_brake_on() {
  BrakeRecord& b = br();
  b.output = kOutputEngaged;
  // The image must follow the output, or the next brake_output_refresh would release the brake
  // again.
  Brake_LCA_PIO = 0;
  b.cmd_elec_state = 0;
  fpga_write_outputs(kOutputBit, 0);
  if (simulated()) glax->load_sim.brake_torque = parid_row_f32(id::brake_rated_torque);
}

void lca_brake_off() {
  BrakeRecord& b = br();
  b.output = kOutputReleased;
  // A simulated axis never energizes the real output; the image stays as it was. Engaging, in
  // contrast, writes the output in both cases.
  if (simulated()) {
    glax->load_sim.brake_torque = 0.0f;
  } else {
    Brake_LCA_PIO = kOutputBit;
    fpga_write_outputs(0, kOutputBit);
  }
  b.cmd_elec_state = brake_is_configured() ? kBrakeElecCurrent : 0;
}

void brake_on() {
  if ((br().mode & kBrakeModeSwitch) != 0) lca_brake_on();
  // Kept as the starting torque of a following brake test; outside a switch-off or test delay it
  // is 0.
  br().torque_at_close = delay_off() != 0 ? ctrl().torque : 0.0f;
}

void brake_off() {
  if ((br().mode & kBrakeModeSwitch) != 0) lca_brake_off();
}

void brake_simu_on() {
  brake_on();
  glax->load_sim.brake_torque = parid_row_f32(id::brake_rated_torque);
}

// Recomputes the commanded state from the present output and configuration without touching the
// output itself.
void brake_circuit_sim_mod() {
  BrakeRecord& b = br();
  b.cmd_elec_state = b.output == kOutputEngaged ? 0 : (brake_is_configured() ? kBrakeElecCurrent : 0);
}

void brake_output_refresh() {
  if (Brake_LCA_PIO != 0) {
    fpga_write_outputs(0, kOutputBit);
  } else {
    fpga_write_outputs(kOutputBit, 0);
  }
}

// ---- waits of the controller sequence ----

uint16_t wait_brake_off() {
  // Answers 1 while the sequence has to wait for brake_task to set released. Excess current during
  // the wait puts the controller into its error state, yet the answer remains 1.
  const BrakeRecord& b = br();
  if ((b.mode & kBrakeModeSwitch) == 0 || b.released != 0 || !brake_is_configured()) return 0;
  if (std::fabs(ctrl().isq) > ctrl().max_current) {
    ctrl_state_error();
    report(kErrBrakeReleaseCurrent);
  }
  return 1;
}

uint16_t wait_brake_on() {
  const BrakeRecord& b = br();
  // Waits until the engaging delay has run out and brake_task has cleared released.
  if (b.released == 0 || !brake_is_configured()) return 0;
  return (b.mode & kBrakeModeSwitch) != 0 ? 1 : 0;
}

// ---- the brake test's entry points ----

uint16_t brake_test_torque_mode() {
  BrakeRecord& b = br();
  const bool wanted = delay_off() == kDelayOffBrakeTest ||
                      (delay_off() == kDelayOffSwitchOff && (b.mode & kBrakeModeTestAtOff) != 0);
  if (!wanted || !vector_mode_requested()) return 0;
  brake_test_stop_init();
  b.test_step = kBrakeTestStart;
  return 1;
}

uint16_t brake_test_torque_mode_ctrl_on() {
  BrakeRecord& b = br();
  if (simulated() || (b.mode & kBrakeModeTestAtOn) == 0 || !vector_mode_requested()) return 0;
  // There is no holding torque yet at switch-on, so the test ramps from zero. The monitor is armed
  // even if the mode disables it.
  b.torque_at_close = 0.0f;
  brake_test_stop_init_uncond();
  b.monitor_armed = b.monitor_scheduled = 1;
  b.test_step = kBrakeTestStart;
  return 1;
}

uint16_t brake_test_set_isdq() {
  const BrakeRecord& b = br();
  // In the start step the test has not computed its currents yet, so the present set values stay.
  // The answer is 1 as long as a test is running.
  if (b.test_step != kBrakeTestStart) {
    ctrl().isq = b.isq_set;
    ctrl().isd = b.isd_set;
  }
  return b.test_step != kBrakeTestNone ? 1 : 0;
}

// ---- the brake task ----

void brake_task() {
  // Runs every second cycle: it advances the test, reads the feedback, runs the delays, supervises
  // and assembles the status. While one delay counts down, the other is reloaded, so an
  // interrupted change starts over with its full delay.
  BrakeRecord& b = br();
  if (b.test_step != kBrakeTestNone) test_step(b);
  b.elec_state = feedback(b);
  const bool configured = brake_is_configured();
  if (b.elec_state == kBrakeElecCurrent) {
    b.engage_count = task_calls(parid_row_f32(id::brake_engaging_delay));
    if (b.release_count > 0) --b.release_count;
    // Checked after the decrement: a count of 3 releases on the third call with current, and a
    // delay of 0 on the first.
    if (b.release_count <= 0) {
      b.released = kBrakeStatusDelayDone;
      general_bits(kGeneralBitEngaged, 0);
      b.monitor_scheduled = b.monitor_armed = 0;
    }
  } else {
    b.release_count = task_calls(parid_row_f32(id::brake_release_delay));
    if (b.engage_count > 0) {
      --b.engage_count;
    } else if (configured) {
      general_bits(0, kGeneralBitEngaged);
      // Only on the change from released to engaged; released must therefore be tested before it
      // is cleared.
      if (b.released != 0) brake_test_stop_init();
      b.released = 0;
    } else {
      // An axis without a brake counts as released, so its monitor stays off.
      b.released = kBrakeStatusDelayDone;
      general_bits(kGeneralBitEngaged, 0);
      b.monitor_scheduled = b.monitor_armed = 0;
    }
  }
  after_delays(b, configured);
  b.status = static_cast<uint32_t>(b.elec_state) | static_cast<uint32_t>(b.output) | b.result | b.released;
}

void brake_error_info() {
  report(br().elec_state == kBrakeElecCurrent ? kErrBrakeOutputOn : kErrBrakeOutputOff);
}

// ---- the position monitor ----

void brake_test_stop_init() {
  if (simulated()) return;
  BrakeRecord& b = br();
  if ((b.mode & kMonitorModeBits) != kBrakeModeNoMonitor || delay_off() == kDelayOffBrakeTest) {
    // An armed monitor keeps its baseline, so repeated calls cannot hide a slow slip by starting
    // from the new position each time.
    if (b.monitor_armed == 0) {
      brake_test_stop_init_uncond();
      b.monitor_armed = 1;
    }
    b.monitor_scheduled = 1;
  } else {
    b.monitor_scheduled = (b.mode & kMonitorScheduleBlock) == 0 ? 1 : 0;
  }
}

void brake_test_stop_init_autostart() {
  if ((br().mode & kBrakeModeHold) != 0) brake_test_stop_init_uncond();
}

bool brake_monitor_scheduled() { return br().monitor_scheduled != 0; }

void brake_test_stop_monitor() {
  BrakeRecord& b = br();
  if (b.monitor_armed == 0) return;
  const EncoderInterface& e = *glax->enc.speed_enc;
  b.ref_count = static_cast<int16_t>(e.mark_count);
  // Any change of the mark counter makes the old difference meaningless, whatever the distance
  // moved.
  if (b.ref_count != b.base_ref_count) {
    // A reference mark moved the position scale: a new baseline.
    take_baseline();
    // max_pos_err and error_reported keep their values; only the reference position is renewed.
    return;
  }
  const float deviation = std::fabs(spf_pos_diff(b.base_int, b.base_frac, e.act_int, e.act_frac) * e.revs_per_unit);
  if (deviation > b.max_pos_err) b.max_pos_err = deviation;
  // The maximum is updated beforehand, so it keeps growing after the error has been reported. A
  // deviation exactly at the limit is still accepted.
  if (deviation <= b.pos_err_limit || b.error_reported != 0) return;
  if (b.output == kOutputEngaged) lca_brake_on();
  // Uses up the filter time in advance: if output and feedback disagree at the next supervision,
  // the error comes without delay.
  b.mismatch_count = b.filter_count;
  CtrlRecord& c = ctrl();
  // In hold mode the motor takes over from the slipping brake, provided that the controller is not
  // in error and the motor data are complete.
  if ((b.mode & kBrakeModeHold) != 0 && c.state != kCtrlStateError && motor_data_complete(glax->motor.active)) {
    ctrl_state_on();
    c.braking_only = 1;
  }
  report(kErrBrakeMoved);
  // Blocks further reports until the supervision is restarted, and makes a running brake test fail
  // on its next step.
  b.error_reported = 1;
}

}  // namespace drv
