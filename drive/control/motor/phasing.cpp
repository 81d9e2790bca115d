// Phasing of a synchronous motor (see phasing.h).
#include "drive/control/motor/phasing.h"

#include <algorithm>
#include <cmath>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/sctrl.h"
#include "drive/ident/pident.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

// Finds the commutation offset of a synchronous motor, by moving the rotor, by test pulses, or by
// taking over the stored value. A command checks the request, clears the encoder's commut_valid
// flag and registers a cyclic monitor, while phasing_wait_ok advances the measurement one step per
// call after phasing_init has armed it. Both sides share the axis' phasing record and meet in
// commut_valid: the measurement sets it once the offset is written, and the monitor then switches
// the controller off and cleans up. Failures park the step machine in its failed step and put the
// controller into its error state.
const uint32_t rph_ctrl_seq_rm[kPhasingSeqLength] = {1, 10, 0, 2, 17, 4, 2, 17, 0, 1, 10, 4};
// An entry in either table packs three fields: bits 0-1 select level and length, bits 3-4 the slot
// that receives the reading, and bit 2 marks an evaluation, made on entering the entry. So 10 is
// level 2 with slot 8, and 22 is level 2 with slot 16 plus the mark. Both tables carry two marks,
// so one pass yields two evaluations.
const uint32_t rph_ctrl_seq_fr[kPhasingSeqLength] = {9, 18, 9, 18, 9, 22, 9, 18, 9, 18, 9, 22};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kEps = 1.1920929e-7f;
constexpr float kEvalAngle = 0.12566371f;      // 2 pi / 50
constexpr float kRegressionOffset = 32.98672f; // the movement method's angle constant
constexpr float kSpeedLimitPerRpm = 0.00083333335f;  // 5 % of the rated speed, rev/s per rpm
constexpr uint8_t kRotDirReversed = 255;
constexpr uint8_t kEncTypeIncremental = 2;
// Sent as the error information: the ParID of the commutation offset.
constexpr uint32_t kInfoCommutOffset = 63;
constexpr uint16_t kSubCyclesPerCycle = 8;
constexpr float kQuality = 100.0f;

PhasingData& ph() { return glax->phasing; }
CtrlRecord& ctrl() { return glax->ctrl; }
MotorRecord& mot() { return glax->motor; }
EncoderInterface* speed_enc() { return glax->enc.speed_enc; }

bool simulated() { return ctrl().simulated != 0; }
bool synchronous() {
  const uint16_t t = mot().active.type;
  return t == 2 || t == 4;
}
bool induction() {
  const uint16_t t = mot().active.type;
  return t == 1 || t == 3;
}

// Answers the request with an error and leaves controller and step machine as they are; fail() is
// for errors during a running measurement.
void refuse(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }
// The controller into its error state with `error` in the error FIFO.
void fail(uint16_t error, uint32_t info) {
  // The failed step makes phasing_wait_ok restore the saved controller mode and keep returning 1,
  // so the switch-on cannot proceed until phasing_init is called again.
  ph().step = kPhasingStepFailed;
  ctrl_state_error();
  pmod_write_error_fifo(error, &info);
}

// The ParIDs hold rms values while phasing works with amplitudes: 4 A rms becomes 5.66 A.
float rated_amp() { return kSqrt2 * parid_row_f32(parid::id::motor_rated_current); }
float peak_amp() { return kSqrt2 * parid_row_f32(parid::id::motor_peak_current); }

// The speed encoder's angle within its revolution, rad.
float mech_angle() {
  const EncoderInterface* e = speed_enc();
  return static_cast<float>(e->raw_pos) * e->rad_per_incr;
}
// The encoder's electrical angle as the commutation takes it: through the
// encoder gear, with the gear's revolution offset while the gear is active.
float elec_angle() {
  const SpeedCtrlData& s = glax->sctrl;
  const float angle = mech_angle() * ctrl().pole_pairs * s.gear_x;
  return s.gear_active != 0 ? angle + s.gear_offset : angle;
}

// 1 (with 6051 and the error state) when the rotor turns faster than 5 %
// of the rated speed.
bool speed_to_high() {
  // For a rated speed of 3000 rpm the limit is 2.5 rev/s. The error information carries the limit,
  // not the measured speed.
  const float limit = parid_row_f32(parid::id::motor_rated_speed) * kSpeedLimitPerRpm;
  if (std::fabs(glax->sctrl.act_speed) <= limit) return false;
  ph().step = kPhasingStepFailed;
  ctrl_state_error();
  pmod_write_error_fifo(kErrPhasingSpeed, &limit);
  return true;
}

// The state is set before the function is registered, so the monitor's first call already finds a
// running phase.
void mon_enter() {
  PhasingData& p = ph();
  p.monitor = kPhasingMonRunning;
  enter_cycsysfct(&p.mon_el, &phasing_mon, nullptr);
}

// ---- mode 1: the rotating current vector ----

void movement_start() {
  PhasingData& p = ph();
  p.sample = p.cycle = p.revolutions = p.dir_cycles = 0;
  p.half = 0;
  p.sum_x = p.sum_xx = p.sum_c = p.sum_xc = 0.0f;
  p.commanded = p.ramp = p.mech_diff = 0.0f;
  p.direction = 1;
  // The first angle also seeds mech_prev; otherwise the first difference in movement_step could
  // look like a revolution wrap.
  p.mech_start = p.mech_prev = mech_angle();
  p.mech_unwrapped = 0.0f;
  p.rho = 0.0f;
  ctrl().active_mode = kCtrlModeTestCurrent;
  // The brake must be open before the vector turns, so the run waits in the brake step until
  // wait_brake_off reports 0.
  brake_off();
  p.step = kPhasingStepBrake;
}

// Result in (-pi, pi]. phasing_reduce leaves less than one turn of either sign, so a single
// correction is enough: 4.0 becomes -2.283.
float wrap_pi(float a) {
  a = phasing_reduce(a);
  if (a > kPi) a -= kTwoPi;
  if (a <= -kPi) a += kTwoPi;
  return a;
}

// The end of a regression: the pole pairs and the offset, or an error.
void movement_evaluate() {
  PhasingData& p = ph();
  const float n = static_cast<float>(kPhasingRegressionCycles);
  // Least-squares line of commanded electrical angle over measured mechanical angle. The
  // denominator vanishes when all x are equal, and the tolerance scales with the sums because x
  // can be large.
  const float den = n * p.sum_xx - p.sum_x * p.sum_x;
  if (std::fabs(den) <= kEps * std::max(1.0f, n * p.sum_xx)) {
    // The rotor did not move: no slope to take.
    fail(kErrPhasingDirection, 0);
    return;
  }
  // The slope is electrical per mechanical angle, hence the pole pairs: a rotor advancing 2.094
  // rad per commanded 6.283 rad gives 3. The negated range test below also catches NaN.
  const float pp = std::round((n * p.sum_xc - p.sum_x * p.sum_c) / den);
  if (!(pp >= 1.0f && pp <= 255.0f)) {
    // The information is the detected value, kept within what an i32 holds.
    const float shown = std::isfinite(pp) ? std::clamp(pp, -1.0e9f, 1.0e9f) : 0.0f;
    fail(kErrPhasingDirection, static_cast<uint32_t>(static_cast<int32_t>(shown)));
    return;
  }
  p.pole_pairs = static_cast<int16_t>(pp);
  // Without the monitor a deviating count is an error. In a monitored run it is accepted here, and
  // phasing_mon writes it into the motor data at the end.
  if (p.pole_pairs != mot().active.pole_pairs && p.monitor == kPhasingMonIdle) {
    fail(kErrPhasingPolePairs, static_cast<uint32_t>(p.pole_pairs));
    return;
  }
  const float offset = (p.sum_xx * p.sum_c - p.sum_x * p.sum_xc) / den + kRegressionOffset;
  phasing_write_motor_commut_offset(phasing_reduce(offset));
  p.step = kPhasingStepEvaluate;
}

void movement_step() {
  PhasingData& p = ph();
  CtrlRecord& c = ctrl();
  // The configured time covers both halves of a cycle, hence the factor 0.5. At least one sample
  // remains, which also keeps the divisions below defined.
  const float half_samples =
      std::max(1.0f, std::floor(0.5f * p.time * kSubCyclesPerCycle / tc_cycle_time));
  const auto n = static_cast<int32_t>(half_samples);
  // The mechanical angle, unwrapped over revolutions.
  const float m = mech_angle();
  // A jump of more than pi between two samples is read as a wrap: from 0.1 to 6.2 the rotor went
  // backwards through zero, so revolutions drops by one and the unwrapped angle is -0.08. This
  // holds only while the rotor moves less than half a turn per sample.
  p.mech_diff = m - p.mech_prev;
  if (p.mech_diff > kPi) --p.revolutions;
  if (p.mech_diff < -kPi) ++p.revolutions;
  p.mech_prev = m;
  // Absolute, so that the regression's intercept holds the offset.
  p.mech_unwrapped = static_cast<float>(p.revolutions) * kTwoPi + m;
  // First half: one electrical revolution; second half: a decaying wobble.
  const float a = kTwoPi * static_cast<float>(p.sample + 1) / half_samples;
  p.rho = wrap_pi(p.half == 0 ? static_cast<float>(p.direction) * a
                              : 0.01f * std::sin(5.0f * a) * (kTwoPi - a));
  // The ramp needs two halves to reach full current, which is the whole of cycle 0. That cycle is
  // therefore left out of the regression.
  p.ramp += 0.5f * p.current / half_samples;
  c.isq = std::min(p.current, p.ramp);
  c.rotor_flux_angle = p.rho;
  if (++p.sample < n) return;
  p.sample = 0;
  if (p.half == 0) {
    p.half = 1;
    return;
  }
  p.half = 0;
  // Readings are taken at the end of the wobble, when the vector is back at angle 0 and the rotor
  // has had time to settle on it.
  if (p.cycle >= 1 && p.cycle <= kPhasingRegressionCycles) {
    p.commanded += static_cast<float>(p.direction) * kTwoPi;
    const float x = p.mech_unwrapped;
    p.sum_x += x;
    p.sum_xx += x * x;
    p.sum_c += p.commanded;
    p.sum_xc += x * p.commanded;
  }
  if (p.cycle == kPhasingRegressionCycles + 1) {
    movement_evaluate();
    return;
  }
  ++p.cycle;
  // Reverses after as many electrical turns as the motor data has pole pairs. With 3, the rotor
  // makes about one mechanical revolution each way instead of running on.
  if (++p.dir_cycles >= static_cast<int32_t>(mot().active.pole_pairs)) {
    p.direction = -p.direction;
    p.dir_cycles = 0;
  }
}

// ---- modes 0 and 2: pulse sequences ----

void pulses_setup_saturation() {
  PhasingData& p = ph();
  CurrentCtrlData& r = glax->ireg;
  const float res = parid_row_f32(parid::id::motor_stator_res);
  const float ind = parid_row_f32(parid::id::motor_stator_ind);
  // The axis' nominal DC-bus voltage, else the module's.
  const float udc = glax->udc.nominal > 0.0f ? glax->udc.nominal : udc_module().nominal;
  const float fs = r.sample_freq;
  // Share of the available voltage that the resistive drop at the test current needs. Near 1 the
  // logarithm below would diverge, so from 0.95 on, or without a known bus voltage, the pulse
  // lasts about one time constant.
  const float g = udc > 0.0f ? res * 0.8660254f * p.current / udc : 1.0f;
  const float tau = res > 0.0f ? ind / res : 0.0f;
  // Samples the current needs to rise to the test value. With 20 ohm, 0.01 H, 5 A, 560 V and 16
  // kHz, g is 0.155, the rise takes 84 us and the pulse gets 2 samples.
  const float pulse = g < 0.95f ? std::floor(-tau * std::log(1.0f - g) * fs) + 1.0f
                                : std::floor(tau * fs) + 1.0f;
  p.length[0] = static_cast<uint32_t>(std::floor(fs * 0.0008f));
  p.length[1] = p.length[2] = static_cast<uint32_t>(pulse);
  const float decay = 1.0f - std::exp(-(tau > 0.0f ? 1.0f / tau : 0.0f) * pulse / fs);
  // Voltage that brings the current to half the test value by the end of a pulse; in the same
  // example 50 V / 0.221 = 226 V. A zero resistance gives amplitude 0 instead of a division by
  // zero.
  const float amp = decay > 0.0f ? res * p.current * 0.5f / decay : 0.0f;
  p.level[0] = 0.0f;
  p.level[1] = amp;
  p.level[2] = -amp;
  p.seq = rph_ctrl_seq_rm;
  p.output = &r.usq;
}

void pulses_setup_current() {
  PhasingData& p = ph();
  // The time counts in steps of 0.02, each worth 200 calls: 0.02 gives 200, 0.035 rounds to 400
  // and 0.1 gives 1000. Length 0 stays unused because this sequence contains only outputs 1 and 2.
  const auto len = static_cast<uint32_t>(200.0f * std::round(50.0f * p.time));
  p.length[0] = 0;
  p.length[1] = p.length[2] = len;
  p.level[0] = 0.0f;
  p.level[1] = p.current;
  p.level[2] = -p.current;
  p.seq = rph_ctrl_seq_fr;
  p.output = &ctrl().isq;
}

// Must follow one of the setup functions, since it reads the first entry of the sequence they
// select.
void pulses_start() {
  PhasingData& p = ph();
  p.s_aa = p.s_ab = p.s_bb = p.s_ay = p.s_by = 0.0f;
  p.rho = 0.0f;
  p.seq_idx = p.count = p.evaluations = p.first = 0;
  p.out_idx = static_cast<uint16_t>(p.seq[0] & 3u);
  p.slot = static_cast<uint16_t>(p.seq[0] & 0x18u);
  p.base = p.diff1 = p.diff2 = 0.0f;
  // Reference for the whole run: pulses_step subtracts it to follow the rotor, and the finish step
  // needs it to turn the result into an encoder offset.
  p.rho_start = elec_angle();
  p.step = kPhasingStepRun;
}

void pulses_step() {
  PhasingData& p = ph();
  const bool saturation = p.mode == kPhasingSaturation;
  // The test direction advances by one evaluation angle per evaluation and is corrected by the
  // rotor's movement since the start, so it stays fixed relative to the rotor.
  p.rho = wrap_pi(elec_angle() - p.rho_start + static_cast<float>(p.evaluations) * kEvalAngle);
  ctrl().rotor_flux_angle = p.rho;
  *p.output = p.level[p.out_idx];
  // One reading per entry, taken on the call after its first counted step. It therefore shows
  // mainly what the preceding entry has caused.
  if (p.first == 1) {
    const float v = saturation ? glax->ireg.isq : glax->sctrl.act_speed;
    const float old = p.base;
    // Saturation compares both pulses with the current stored by slot 0. Current pulses compare
    // successive speeds with opposite signs, so a steady drift cancels in the sum: readings 1.0,
    // 0.8, 1.1 give 0.2 + 0.3, but 1.0, 1.1, 1.2 give 0.
    switch (p.slot) {
      case 0: p.base = v; break;
      case 8:
        if (saturation) { p.diff1 = v - p.base; } else { p.base = v; p.diff1 = old - v; }
        break;
      default:
        if (saturation) { p.diff2 = v - p.base; } else { p.base = v; p.diff2 = v - old; }
        break;
    }
    p.first = 2;
  }
  // In saturation mode the pulse length is counted in current-controller samples, so calls without
  // a new sample do not advance it.
  if (saturation && glax->ireg.not_sample != 0) return;
  ++p.count;
  if (p.first == 0) p.first = 1;
  if (p.count < p.length[p.out_idx]) return;
  p.seq_idx = static_cast<uint16_t>((p.seq_idx + 1) % kPhasingSeqLength);
  const uint32_t e = p.seq[p.seq_idx];
  p.out_idx = static_cast<uint16_t>(e & 3u);
  p.slot = static_cast<uint16_t>(e & 0x18u);
  p.count = 0;
  p.first = 0;
  if ((e & 4u) == 0) return;
  float a = 0.0f;
  float b = 0.0f;
  sincos_fast(static_cast<float>(p.evaluations) * kEvalAngle, &a, &b);
  const float y = p.diff1 + p.diff2;
  // Sums for a least-squares fit of the response y to the two components of the test angle; the
  // evaluate step solves it.
  p.s_aa += a * a;
  p.s_ab += a * b;
  p.s_bb += b * b;
  p.s_ay += a * y;
  p.s_by += b * y;
  if (++p.evaluations >= kPhasingEvaluations) {
    p.step = kPhasingStepEvaluate;
    *p.output = 0.0f;
  }
}

uint16_t from_motor_data() {
  phasing_read_motor_commut_offset_ok();
  return 0;
}

}  // namespace

// Truncation keeps the sign, so the result lies between -2 pi and 2 pi: 7 becomes 0.717 and -7
// becomes -0.717. Callers needing a one-sided range correct it themselves.
float phasing_reduce(float x) { return x - std::trunc(x / kTwoPi) * kTwoPi; }

void init_phasing_curr() {
  PhasingData& p = ph();
  switch (p.mode) {
    // For motor currents of 4 A rated and 18 A peak (rms) this is min(8.49, 19.09) = 8.49 A
    // amplitude.
    case kPhasingSaturation: p.current = std::min(1.5f * rated_amp(), 0.75f * peak_amp()); break;
    case kPhasingMovement:
      p.current = std::min(0.8f * rated_amp(), kSqrt2 * parid_row_f32(parid::id::inverter_rated_current));
      break;
    case kPhasingCurrentPulses: p.current = std::min(0.1f * rated_amp(), 0.1f * peak_amp()); break;
    case kPhasingFromEncoder:
    case kPhasingFromMotorData: p.current = 0.0f; break;
    default: break;
  }
}

void init_phasing_time() {
  PhasingData& p = ph();
  switch (p.mode) {
    case kPhasingMovement: p.time = 4.0f; break;
    case kPhasingCurrentPulses: p.time = 0.02f; break;
    case kPhasingSaturation:
    case kPhasingFromEncoder:
    case kPhasingFromMotorData: p.time = 0.0f; break;
    default: break;
  }
}

void phasing_ax_init() {
  PhasingData& p = ph();
  p = PhasingData{};
  p.mode = kPhasingFromEncoder;
  p.direction = 1;
}

uint16_t set_phasing_mode(uint32_t mode) {
  if (synchronous()) {
    if (check_range_ui4(mode, kPhasingSaturation, kPhasingFromMotorData) != 0) return 1;
    // The modes above the current pulses take over a stored offset instead of measuring one, and
    // are refused while the encoder gear is active.
    if (mode > kPhasingCurrentPulses && glax->sctrl.gear_active != 0) {
      refuse(kErrEncoderGear, mode);
      return 1;
    }
  } else if (induction() && (mode == kPhasingSaturation || mode == kPhasingCurrentPulses)) {
    refuse(kErrOutsideRange, mode);
    return 1;
  }
  PhasingData& p = ph();
  // Defaults are loaded only on a real change, so writing the same mode again keeps a current or
  // time set by the user.
  if (p.mode != mode) {
    p.mode = mode;
    init_phasing_curr();
    init_phasing_time();
  }
  return 0;
}

uint32_t phasing_active() { return ph().step == kPhasingStepRun ? 1 : 0; }
float phasing_rho() { return ph().rho; }

void phasing_init() { ph().step = kPhasingStepStart; }

// Returns 1 while the caller has to wait and 0 when phasing is finished or not needed. A failure
// also returns 1, on every further call.
uint16_t phasing_wait_ok() {
  if (simulated()) return 0;
  PhasingData& p = ph();
  CtrlRecord& c = ctrl();
  switch (p.step) {
    case kPhasingStepStart: {
      const bool pulse_mode = p.mode <= kPhasingCurrentPulses;
      // Measuring is skipped when the offset is already valid or a test mode was requested.
      // phasing_cmd_ok clears the flag to force a new measurement.
      if (pulse_mode && (speed_enc()->commut_valid != 0 || c.requested_mode == kCtrlModeTestCurrent ||
                         c.requested_mode == kCtrlModeTestVoltage))
        return 0;
      // Saved before the speed check, because the failed step restores this mode even when the
      // check stops the run.
      p.saved_mode = c.active_mode;
      switch (p.mode) {
        case kPhasingMovement:
          if (speed_to_high()) return 1;
          movement_start();
          return 1;
        case kPhasingCurrentPulses:
          if (speed_to_high()) return 1;
          c.active_mode = kCtrlModeTestCurrent;
          pulses_setup_current();
          pulses_start();
          return 1;
        case kPhasingSaturation:
          if (speed_to_high()) return 1;
          c.active_mode = kCtrlModeTestVoltage;
          pulses_setup_saturation();
          pulses_start();
          return 1;
        case kPhasingFromEncoder:
          // The flag byte behind the interface's offset-valid byte is never
          // set in this drive, so only the incremental type counts.
          if (synchronous() && speed_enc()->type == kEncTypeIncremental && c.enc_monitoring_off == 0) {
            // An incremental encoder does not know its angle after power-on, so a stored offset
            // has no fixed reference.
            fail(kErrPhasingMode, p.mode);
            return 1;
          }
          return from_motor_data();
        case kPhasingFromMotorData: return from_motor_data();
        default: return 0;
      }
    }
    case kPhasingStepBrake:
      if (wait_brake_off() == 0) p.step = kPhasingStepRun;
      return 1;
    case kPhasingStepRun:
      if (p.mode == kPhasingMovement) {
        movement_step();
      } else {
        pulses_step();
      }
      return 1;
    case kPhasingStepEvaluate: {
      c.active_mode = p.saved_mode;
      // movement_evaluate has already written the offset; only the pulse modes have a fit to
      // solve.
      if (p.mode == kPhasingMovement) return 0;
      const float d = p.s_aa * p.s_ay - p.s_ab * p.s_by;
      if (std::fabs(d) <= kEps) {
        fail(kErrPhasingNoMovement, 0);
        return 1;
      }
      p.ratio = (p.s_bb * p.s_by - p.s_ab * p.s_ay) / d;
      // The arctangent of the ratio cannot tell opposite directions apart, so the sign of d is
      // kept here as 0 or pi. The field is only intermediate storage until the finish step;
      // commut_valid is still 0.
      speed_enc()->commut_offset = d < 0.0f ? kPi : 0.0f;
      p.step = kPhasingStepFinish;
      return 1;
    }
    case kPhasingStepFinish: {
      float x = speed_enc()->commut_offset + std::atan(p.ratio);
      if (p.mode == kPhasingCurrentPulses) x += 0.5f * kPi;
      // Converts the fitted direction into an offset in 0 to 2 pi. With direction 0, ratio 1 and a
      // start angle of 0.5, saturation gives 3.142 - 0.785 - 0.5 = 1.856, and current pulses, a
      // quarter turn further, 0.285.
      x = phasing_reduce(kPi - x - p.rho_start);
      if (x < 0.0f) x += kTwoPi;
      phasing_write_motor_commut_offset(x);
      return 0;
    }
    case kPhasingStepFailed:
      c.active_mode = p.saved_mode;
      return 1;
    default: return 0;
  }
}

uint16_t phasing_commut_offset_ok() {
  const PhasingData& p = ph();
  if (simulated() || !synchronous()) return 0;
  if (p.mode != kPhasingFromEncoder && p.mode != kPhasingFromMotorData) return 0;
  const float x = mot().active.commutation_offset;
  // The value for an undetermined offset, 1000000, falls outside this range, and the negated form
  // rejects NaN as well.
  if (!(x >= -kTwoPi && x <= kTwoPi)) {
    refuse(kErrPhasingOffsetMissing, kInfoCommutOffset);
    return 1;
  }
  return 0;
}

// Inverse of phasing_write_motor_commut_offset. The value is taken unchecked, so phasing_cmd_ok
// calls phasing_commut_offset_ok first.
void phasing_read_motor_commut_offset_ok() {
  EncoderInterface* e = speed_enc();
  const float x = mot().active.commutation_offset;
  e->commut_offset =
      parid_row_u8(parid::id::motor_rot_dir_current) == kRotDirReversed ? phasing_reduce(x - kPi) : x;
  e->commut_valid = 1;
}

void phasing_write_motor_commut_offset(float encoder_offset) {
  EncoderInterface* e = speed_enc();
  e->commut_offset = encoder_offset;
  float x = encoder_offset;
  // With reversed current direction, motor data and encoder offset differ by half a turn: encoder
  // offset 1.0 is stored as 4.142 and read back as 1.0.
  if (parid_row_u8(parid::id::motor_rot_dir_current) == kRotDirReversed) x += kPi;
  x = phasing_reduce(x);
  MotorRecord& m = mot();
  m.active.commutation_offset = x;
  // The selected table gets the value too; otherwise the next set_motor from that table would
  // overwrite the new offset.
  if (m.selected != nullptr) m.selected->commutation_offset = x;
  e->commut_valid = 1;
}

uint16_t phasing_cmd_ok(uint16_t command) {
  PhasingData& p = ph();
  if (p.monitor != kPhasingMonIdle) {
    refuse(kErrPhasingActive, command);
    return 1;
  }
  if (simulated()) return 0;
  speed_enc()->commut_valid = 0;
  // Preset with the motor's own count, so that modes which detect no pole pairs leave the motor
  // data unchanged in the monitor.
  p.pole_pairs = static_cast<int16_t>(mot().active.pole_pairs);
  switch (p.mode) {
    case kPhasingSaturation:
    case kPhasingMovement:
    case kPhasingCurrentPulses:
      if (controller_switch(static_cast<uint32_t>(kCtrlModeTestCurrent), command) != 0) return 1;
      break;
    case kPhasingFromEncoder: refuse(kErrPhasingMode, p.mode); return 1;
    case kPhasingFromMotorData:
      if (phasing_commut_offset_ok() != 0) return 1;
      // This sets commut_valid before the monitor is registered, so the monitor reports success on
      // its first call.
      phasing_read_motor_commut_offset_ok();
      break;
    default: break;
  }
  mon_enter();
  return 0;
}

void phasing_mon(void*) {
  PhasingData& p = ph();
  switch (p.monitor) {
    case kPhasingMonRunning: {
      // A run started as an identification function follows that function's abort; otherwise the
      // run ends when the controller drops below its switch-on state. Success is tested first and
      // wins over an abort in the same call.
      const bool abort = p.ident != 0 ? pi_check_abort() != 0 : ctrl().state < kCtrlStateOnRequested;
      if (speed_enc()->commut_valid == 1 || simulated()) {
        ctrl_state_off();
        glax->pident.quality = kQuality;
        p.monitor = kPhasingMonDone;
      } else if (abort) {
        ctrl_state_error();
        glax->pident.quality = 0.0f;
        p.monitor = kPhasingMonFailed;
      }
      break;
    }
    case kPhasingMonDone: {
      MotorRecord& m = mot();
      // Only the movement mode can bring a different count. The range test protects the cast to
      // eight bits, and the controller values are derived again because they depend on the pole
      // pairs.
      if (p.pole_pairs != m.active.pole_pairs && p.pole_pairs >= 1 && p.pole_pairs <= 255) {
        const auto pp = static_cast<uint8_t>(p.pole_pairs);
        m.active.pole_pairs = pp;
        if (m.selected != nullptr) m.selected->pole_pairs = pp;
        ctrl_motor_init();
      }
      // The failed state doubles as the common exit: after success or failure it ends the
      // identification and removes the monitor.
      p.monitor = kPhasingMonFailed;
      break;
    }
    case kPhasingMonFailed:
      if (p.ident != 0) {
        pi_end_fct();
        p.ident = 0;
      }
      delete_cycsysfct(&p.mon_el);
      p.monitor = kPhasingMonIdle;
      break;
    default: break;
  }
}

// Returns 1 when started and 0 when refused, the reverse of phasing_cmd_ok.
int32_t piphasing_init() {
  PhasingData& p = ph();
  if (p.monitor != kPhasingMonIdle) {
    refuse(kErrPhasingActive, kPidentCmdStart);
    return 0;
  }
  if (simulated()) {
    // Nothing to phase: the monitor ends the run with full quality.
    p.ident = 1;
    // phasing_cmd_ok returns early in simulation without registering the monitor, so it is
    // registered here.
    mon_enter();
    return 1;
  }
  if (phasing_cmd_ok(kPidentCmdStart) != 0) return 0;
  p.ident = 1;
  return 1;
}

void piphasing_mode_config(uint32_t mode) { set_phasing_mode(mode); }

namespace {

void wr_mode(ParIdWrRec* rec) { set_phasing_mode(rec_u16(rec)); }

void wr_current(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // Writing 0 restores the mode's default current; other values may reach 75 % of the peak
  // amplitude, 19.1 A for 18 A rms.
  if (v == 0.0f) {
    init_phasing_curr();
    return;
  }
  if (check_range_fl(v, 0.0f, 0.75f * peak_amp()) != 0) return;
  ph().current = v;
}

void wr_time(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  PhasingData& p = ph();
  if (v == 0.0f) {
    init_phasing_time();
    return;
  }
  // Reached with motors that are not synchronous, for which set_phasing_mode has no upper limit;
  // the write is then ignored without an error.
  if (p.mode > kPhasingFromMotorData) return;
  if (p.mode != kPhasingMovement && p.mode != kPhasingCurrentPulses) {
    refuse(kErrOutsideRange, p.mode);
    return;
  }
  const bool movement = p.mode == kPhasingMovement;
  // Movement accepts 0.2 to 100, current pulses 0.02 to 0.1. The lower pulse limit is one length
  // step of pulses_setup_current.
  if (check_range_fl(v, movement ? 0.2f : 0.02f, movement ? 100.0f : 0.1f) != 0) return;
  p.time = v;
}

void wr_command(ParIdWrRec* rec) { phasing_cmd_ok(rec_u16(rec)); }

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {parid::id::phasing_current, AX(phasing.current), &wr_current},
    {parid::id::phasing_mode, AX(phasing.mode), &wr_mode},
    {parid::id::phasing_cmd, 0, &wr_command},
    {parid::id::phasing_time, AX(phasing.time), &wr_time},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> phasing_bindings() { return kBindings; }

}  // namespace drv
