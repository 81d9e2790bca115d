// The induction stop of the current axis: DC braking of an induction motor
// (mode 101, in the speed controller's slot), short-circuit braking through
// the inverter (mode 102, each current sample) and braking at the current
// limit (mode 103, in the reference generation). The stop ends when the
// motor current shows the motor at rest and the holding brake has engaged.
#include "drive/control/induction_stop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/pwm.h"
#include "drive/control/temp_model.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;
constexpr float kSqrt2 = 1.4142135f;
constexpr uint16_t kLastErrorState = 12;  // states up to this one are not yet running
constexpr float kDcShare = 0.8f;           // of the peak current: the DC-braking current
constexpr float kRefShare = 0.85f;         // of the peak current: the largest reference
// The modulated short circuit works in a band around the reference, from 0.8925 to 1.15 times its
// value. Dividing the two coefficients by the reference and by its cube gives the pattern curve
// the same shape for large and small references.
constexpr float kThrLo = 0.8925f, kThrUp = 1.15f;
constexpr float kCubic = 74.07407f, kLinear = -5.0f;
constexpr float kDevRef = 1.05f;           // the deviation's reference share
constexpr float kReleaseTime = 0.001f;     // s: the initial release pattern

InductionStopData& st() { return glax->istop; }
CtrlRecord& ctrl() { return glax->ctrl; }

bool induction_motor() { return glax->motor.active.kind == kMotorKindInduction; }

// The sub-cycle time tc/8.
float ts() { return tc_cycle_time * 0.125f; }

float min_stop_time() { return parid_row_f32(id::lim_min_time_induction_stop); }

// sqrt2 x min(motor, inverter) of the two current ParIDs.
float amplitude(uint16_t motor, uint16_t inverter) {
  return kSqrt2 * std::min(parid_row_f32(motor), parid_row_f32(inverter));
}
float peak_amplitude() { return amplitude(id::motor_peak_current, id::inverter_peak_current); }
float rated_amplitude() { return amplitude(id::motor_rated_current, id::inverter_rated_current); }

// The negated comparison also sends NaN to 0. Values from 2147483520, the largest float below
// 2^31, saturate, because casting a float outside the int32_t range is undefined.
int32_t to_count(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}

void use_peak_reference() {
  InductionStopData& s = st();
  s.ref = s.ref_peak;
  s.thr_lo = s.thr_lo_peak;
  s.thr_up = s.thr_up_peak;
  s.g = s.g_peak;
  s.h = s.h_peak;
}

// Taken on a temperature alarm during short-circuit braking. The switch stays until
// ksctrl_init_start selects the peak set again, even if the alarm clears before the stop ends.
void use_rated_reference() {
  InductionStopData& s = st();
  s.ref = s.ref_rated;
  s.thr_lo = s.thr_lo_rated;
  s.thr_up = s.thr_up_rated;
  s.g = s.g_rated;
  s.h = s.h_rated;
}

// The DC-braking current of an induction motor for the braking torque `m`
// (Nm), at most 0.8 x the peak current, and its ramp step.
void dc_current_for(float m) {
  InductionStopData& s = st();
  const MotorData& md = glax->motor.active;
  const float lr = md.rotor_ind + md.mutual_ind;
  const float den = ctrl().pole_pairs * md.mutual_ind * md.mutual_ind;
  const float limit = kDcShare * peak_amplitude();
  const float i = den > 0.0f ? std::sqrt(4.0f / 3.0f * m * lr / den) : limit;
  s.dc_current = std::isfinite(i) ? std::min(i, limit) : limit;
  // With this step the set value needs 10 ms from 0 to the full current: at a cycle of 125 µs it
  // grows by 1.25 % per call, so 80 calls.
  s.dc_ramp_step = s.dc_current * ctrl().sctrl_cycle_time * 100.0f;
}

void terminated() {
  const uint32_t info = 0;
  ctrl_state_off();
  pmod_write_error_fifo(kErrInductionStopTerminated, &info);
}

void start_dc_braking() {
  InductionStopData& s = st();
  CtrlRecord& c = ctrl();
  s.dc_set = glax->flux.i0;
  glax->ireg.amp_limit = s.dc_current;
  // induction_stop_finished takes 10 off per quiet call. With tc = 250 µs, ts() is 31.25 µs, and a
  // minimum time of 0.025 s gives 2000, so 200 quiet calls; they last 25 ms when a call comes
  // every four sub-cycles.
  s.counter_start = s.counter = to_count(0.25f * 10.0f / ts() * min_stop_time());
  s.filt_change = 0.0f;
  c.active_mode = kCtrlModeDcBraking;
  glax->sched.speed_ctrl = &dcctrl;
}

// ParID 651: the braking torque; not while the controller is on.
void wr_ksctrl_torque_lim(ParIdWrRec* rec) {
  const float m = rec_f32(rec);
  if (check_range_fl(m, 0.0f, FLT_MAX) != 0) return;
  if (ctrl().state > kCtrlStateError) {
    pmod_write_error_resp(kErrControllerOn, nullptr);
    return;
  }
  InductionStopData& s = st();
  s.torque_lim = m;
  // The share of torque_factor is capped at 0.5, which also keeps the inner root real. A share of
  // 0.4 gives sqrt(0.25 - 0.16) = 0.3, then sqrt(0.5 - 0.3) = 0.447, so the reference is 0.447 x
  // current_factor.
  const float a = s.torque_factor > 0.0f ? std::min(m / s.torque_factor, 0.5f) : 0.5f;
  s.ref_peak = s.current_factor * std::sqrt(0.5f - std::sqrt(0.25f - a * a));
  ksctrl_init_ref(s.ref_peak);
  if (induction_motor()) dc_current_for(m);
}

#define AX(member) offsetof(DrvAxisRecord, istop.member)
const ParIdBinding kBindings[] = {
    {id::tlim_induction_stop_max_torque, AX(torque_lim), &wr_ksctrl_torque_lim},
    {id::induction_stop_short_circuit_current, AX(sc_current), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> induction_stop_bindings() { return kBindings; }

void init_emergency_end(uint32_t type) {
  CtrlRecord& c = ctrl();
  InductionStopData& s = st();
  if (c.state <= kLastErrorState) {
    ctrl_state_error();
    return;
  }
  switch (c.active_mode) {
    case kCtrlModeDcBraking:
      if (type > 2) shortcut_init();
      break;
    case kCtrlModeShortCircuit:
      break;
    case kCtrlModeTestCurrent:
    case kCtrlModeTestVoltage:
      ctrl_state_off();
      break;
    default:
      if (c.simulated != 0) {
        ctrl_state_off();
        return;
      }
      if (type == 1) {
        // A repeated request must not sample the speed again, or the braking would restart from
        // the already reduced speed.
        if (c.active_mode != kCtrlModeCurrentLimitBraking) {
          s.start_speed = parid_row_f32(id::sctrl_act_speed);
          c.v_prev = s.start_speed;
          c.active_mode = kCtrlModeCurrentLimitBraking;
        }
      } else if (!induction_motor() || type > 2) {
        shortcut_init();
      } else {
        start_dc_braking();
      }
      break;
  }
  // Placed after the switch because shortcut_init does not set sc_state; this way type 4 also
  // turns a short circuit that is already active into the unmodulated one.
  if (type == 4) s.sc_state = kScFull;
}

void shortcut_init() {
  InductionStopData& s = st();
  CurrentCtrlData& r = glax->ireg;
  ctrl().active_mode = kCtrlModeShortCircuit;
  s.counter_start = s.counter = to_count(10.0f / ts() * r.n_factor * min_stop_time());
  r.phase[0].voltage_ref = r.phase[1].voltage_ref = 0.0f;
  s.filt_change = 0.0f;
}

// The change of x is low-pass filtered, and a call counts as quiet when the old and new filter
// values have a product near zero or opposite signs. A quiet call takes 10 off the counter, a
// moving one gives back 1, up to the start value. Once the counter is used up, x is no longer
// looked at and the result depends on the holding brake alone.
int32_t induction_stop_finished(float x) {
  InductionStopData& s = st();
  if (s.counter <= 0) return wait_brake_on() == 0 ? 1 : 0;
  const float c = 20.0f * ctrl().sctrl_cycle_time;
  const float y = (x - s.last_x) * c + s.filt_change * (1.0f - c);
  if (s.filt_change * y <= kEps) {
    s.counter -= 10;
  } else {
    s.counter = std::min(s.counter + 1, s.counter_start);
  }
  s.filt_change = y;
  s.last_x = x;
  return 0;
}

void short_circuit_brake() {
  InductionStopData& s = st();
  CtrlRecord& c = ctrl();
  const CurrentCtrlData& r = glax->ireg;
  if (s.torque_lim < kEps) {
    ctrl_state_off();
    return;
  }
  const float i1 = r.phase[0].current;
  const float i = std::sqrt(r.i_beta * r.i_beta + i1 * i1);
  s.sc_current = i;
  if (induction_stop_finished(i1) == 1) {
    ctrl_state_off();
    brake_test_stop_init_autostart();
  }
  const bool temp_stop = (c.error_word & kCtrlErrTempAlarm) != 0;
  if (temp_stop) use_rated_reference();
  const uint32_t prev = s.error_word_prev;
  // A bit set in the previous cycle's word and clear now marks the end of the fault. Storing the
  // current word at once keeps later samples of the same drive cycle from seeing the same edge
  // again. One restart is allowed; the second ends the stop.
  if ((prev & kCtrlErrOvercurrent) != 0 && (c.error_word & kCtrlErrOvercurrent) == 0) {
    ++s.restarts;
    s.error_word_prev = c.error_word;
    s.sc_state = kScModulated;
    if (s.restarts > 1) {
      terminated();
    } else {
      pwm_on();
    }
    return;
  }
  if ((prev & kCtrlErrUdcOvervoltage) != 0 && (c.error_word & kCtrlErrUdcOvervoltage) == 0) {
    s.sc_state = kScAfterOvervoltage;
    s.error_word_prev = c.error_word;
    pwm_on();
    return;
  }
  if (s.release_count != 0) {
    pwm_sc(1.0f);
    --s.release_count;
    return;
  }
  if (s.sc_state == kScModulated) {
    if (i > s.thr_up) {
      pwm_sc(1.0f);
    } else if (i > s.thr_lo) {
      // The pattern grows with the current. At i = 1.05 x ref the deviation is 0 and the pattern
      // 0.5; at 1.15 x ref it is 0.5 + 0.5 - 0.074 = 0.926; at 0.9 x ref it is 0.5 - 0.75 + 0.25 =
      // 0.
      const float e = kDevRef * s.ref - i;
      s.last_dev = e;
      pwm_sc(0.5f + s.h * e + s.g * e * e * e);
    } else {
      pwm_sc(0.0f);
    }
    return;
  }
  if (i > kSqrt2 * parid_row_f32(id::motor_peak_current) || temp_stop) {
    terminated();
  } else {
    pwm_sc(0.0f);
  }
}

void dcctrl() {
  InductionStopData& s = st();
  CtrlRecord& c = ctrl();
  if (c.state < kCtrlStateRefGen) return;
  // The limit is stored back, so during the stop it can fall but not rise, even if the junction
  // cools down. The min in the ramp below pulls dc_set down with it at once.
  s.dc_current = std::min(s.dc_current, temp_junction_current_limit());
  if ((c.error_word & kCtrlErrTempAlarm) != 0) s.dc_current = std::min(s.dc_current, rated_amplitude());
  if (induction_stop_finished(glax->ireg.isq) == 1) {
    ctrl_state_off();
    brake_test_stop_init_autostart();
    return;
  }
  s.dc_set = std::min(s.dc_current, s.dc_set + s.dc_ramp_step);
}

void ksctrl_init() {
  InductionStopData& s = st();
  const CtrlRecord& c = ctrl();
  const float psi = induction_motor() ? 0.0f : c.flux;
  const float l = glax->motor.active.stator_ind;
  s.ref_min = std::max(2.0f * glax->ireg.phase[0].noise, 0.1f * parid_row_f32(id::motor_rated_current));
  if (l > 0.0f) {
    s.torque_factor = 2.0f * c.pole_pairs * psi * psi / l;
    s.current_factor = 4.0f / 3.0f * psi / l;
  } else {
    s.torque_factor = s.current_factor = 0.0f;
  }
  if (!std::isfinite(s.torque_factor) || !std::isfinite(s.current_factor)) s.torque_factor = s.current_factor = 0.0f;
  // The default is the largest torque wr_ksctrl_torque_lim can use, half of torque_factor, with
  // its current current_factor / sqrt2. For an induction motor both are 0, because its flux is
  // taken as 0 above.
  s.torque_lim = 0.5f * s.torque_factor;
  s.ref_peak = s.current_factor / kSqrt2;
  ksctrl_init_ref(s.ref_peak);
}

// Fills the peak and rated sets but not the values in use; ksctrl_init_start or a temperature
// alarm copies them. ref_min has to be set before the call, as ksctrl_init does.
void ksctrl_init_ref(float reference) {
  InductionStopData& s = st();
  const float a = std::min(reference, kRefShare * peak_amplitude());
  const float c = std::min(a, rated_amplitude());
  s.ref_peak = a;
  s.ref_rated = c;
  s.thr_lo_peak = kThrLo * a;
  s.thr_up_peak = kThrUp * a;
  s.thr_lo_rated = kThrLo * c;
  s.thr_up_rated = kThrUp * c;
  // Below the smallest usable reference the thresholds become 0, so in the modulated state a
  // current above 0 gets pwm_sc(1). The band between the thresholds is then empty, and the old
  // coefficients are not used.
  if (a < s.ref_min) {
    s.thr_lo_peak = s.thr_up_peak = s.thr_lo_rated = s.thr_up_rated = 0.0f;
    return;
  }
  s.g_peak = kCubic / (a * a * a);
  s.h_peak = kLinear / a;
  s.g_rated = c > 0.0f ? kCubic / (c * c * c) : 0.0f;
  s.h_rated = c > 0.0f ? kLinear / c : 0.0f;
}

void ksctrl_init_start() {
  InductionStopData& s = st();
  s.sc_state = kScModulated;
  s.restarts = 0;
  s.spare_arg = 0;
  use_peak_reference();
  s.sc_current = 0.0f;
  s.release_count = to_count(kReleaseTime / ts() * glax->ireg.n_factor);
}

void induction_stop_reset() { ksctrl_init_start(); }

void induction_stop_dc_preset() {
  InductionStopData& s = st();
  s.dc_current = kDcShare * peak_amplitude();
  s.dc_ramp_step = s.dc_current * ctrl().sctrl_cycle_time * 100.0f;
}

float induction_stop_dc_current() { return st().dc_set; }

void induction_stop_cycle() { st().error_word_prev = ctrl().error_word; }

}  // namespace drv
