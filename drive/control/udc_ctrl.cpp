// The DC-bus voltage controller of an axis with its undervoltage limiter,
// the band watch of the active voltage control, the hand-back of the
// enable inputs after a response, and the module's chopper test.
#include "drive/control/udc_ctrl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/induction_stop.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;
constexpr uint16_t kErrRange = 1002;       // "Parameter outside the valid range"
constexpr uint32_t kModeLimit = 1024;      // ParID 368 values from here on are refused
constexpr uint32_t kStateMax = 4;          // the highest set-voltage selector
constexpr float kChopperVolt = 770.0f;     // V x f
constexpr int32_t kStopType = 3;           // end of movement of the response

// The module's chopper.
constexpr uint32_t kChopperArmed = 1;
constexpr uint32_t kChopperTest = 2;

// The count and the state belong to a single instance, while the controller data comes from the
// current axis through uc() and ua().
struct Chopper {
  uint32_t state;
  int16_t count;          // drive cycles left of the test
  uint8_t current_seen;   // the bleeder conducted (not modelled on the simulated stage)
  uint8_t unused;
  CycFctEl el;            // the test's count, in the list of the axis that started it
};
Chopper chopper{};

UdcCtrlAxis& uc() { return glax->udc_ctrl; }
UdcAxis& ua() { return glax->udc; }

// The sum of both parts is the centre from which the braking limits are measured and to which they
// collapse in a stop.
float additive_current() {
  const CurrentCtrlData& r = glax->ireg;
  return static_cast<float>(*r.add_int) + *r.add_frac;
}

void put_limits(float upper, float lower) {
  parid_put_row_f32(id::dcbus_limiter_upper_current_limit, upper);
  parid_put_row_f32(id::dcbus_limiter_lower_current_limit, lower);
}

// The enable inputs of the speed and the position controller: the constant
// zero during a response, their ParIDs (or the constant one) afterwards.
I4Source enable_source(uint16_t parid) {
  // A ParID of 0 and a failed lookup both end at the constant one, so the controller comes back
  // enabled rather than staying held at zero.
  if (parid == 0) return i4_word_source(&dummy_one);
  I4Source src{};
  if (get_i4_ptr_rd(&src, parid) != 0) return i4_word_source(&dummy_one);
  return src;
}

// The motor has turned past standstill (or there is no braking direction):
// the limits go back, the axis ends its movement and the brake engages.
void stop(bool active_control) {
  // Both limits get the same value, which leaves no band between them: zero under active control,
  // otherwise the additive current alone.
  const float add = active_control ? 0.0f : additive_current();
  put_limits(add, add);
  UdcAxis& a = ua();
  // With the speed cleared, a further active-control step writes limits of 0 and does not stop
  // again, because 0 x n is never below 0.
  a.speed_at_powerfail = 0.0f;
  a.vctrl_triggered = 1;
  init_emergency_end(kStopType);
  brake_on();
}

void udcctrl_on() {
  UdcCtrlAxis& u = uc();
  // A non-null function marks the element as in use. A repeated trigger therefore neither enters
  // it twice nor throws a hand-back in progress back to the active state.
  if (u.ctrl_el.function != nullptr) return;
  u.state = kUdcCtrlActive;
  // The enable inputs are held at zero only for response 0. The hand-back does not ask for the
  // response and rebuilds both inputs from their ParIDs in either case.
  if (glax->ctrl.mains_fail_response == 0) {
    glax->sctrl.enable = kI4SourceZero;
    glax->pctrl.enable_input = kI4SourceZero;
  }
  enter_cycsysfct_front(&u.ctrl_el, [](void*) {
    UdcCtrlAxis& v = uc();
    switch (v.state) {
      case kUdcCtrlActive:
        // The response ends here once the controller status reads 0; udc_ctrl_off is the other way
        // into the hand-back. From then on one state is handled per call, so the speed controller
        // gets its enable input a call before the position controller.
        if (parid_row_u32(id::status_controller) == 0) v.state = kUdcCtrlRestoreSpeed;
        break;
      case kUdcCtrlRestoreSpeed:
        glax->sctrl.enable = enable_source(glax->sctrl.enable_parid);
        v.state = kUdcCtrlRestorePos;
        break;
      case kUdcCtrlRestorePos:
        glax->pctrl.enable_input = enable_source(glax->pctrl.enable_parid);
        v.state = kUdcCtrlOff;
        delete_cycsysfct(&v.ctrl_el);
        // Only this null lets the next udcctrl_on start a new response.
        v.ctrl_el.function = nullptr;
        break;
      default:
        break;
    }
  }, nullptr);
}

bool response_blocked_by_mode() {
  switch (glax->ctrl.active_mode) {
    case kCtrlModeTestCurrent:
    case kCtrlModeTestVoltage:
    case kCtrlModeUf:
    case kCtrlModeDcBraking:
    case kCtrlModeShortCircuit:
      return true;
    default:
      return false;
  }
}

void chopper_cycle(void*) {
  Chopper& ch = chopper;
  // The count is tested before it is decremented, so a count of 2 is seen as 2, 1 and 0, and the
  // third call ends the test. A count of 0 ends it on the first call.
  const int16_t before = ch.count;
  --ch.count;
  if (before <= 0) {
    ch.state = kChopperArmed;
    delete_cycsysfct(&ch.el);
    ch.el.function = nullptr;
  }
}

// ---- ParIDs ----

void udc_wr_uvlim_mode(ParIdWrRec* rec) {
  // The low byte must be 0 to 4 and the whole value below 1024. For example 0x203 (515) is
  // accepted as selector 3 with active control, while 0x105 is refused for its low byte 5.
  const uint32_t v = rec_u32(rec);
  // A refused value stores nothing, an induction motor's overvoltage
  // limiter included.
  if ((v & 0xFF) > kStateMax || v >= kModeLimit ||
      ((v & kUvlimOvervoltLimiter) != 0 && glax->motor.active.kind == kMotorKindInduction)) {
    pmod_write_error_resp(kErrRange, nullptr);
    return;
  }
  UdcCtrlAxis& u = uc();
  u.lim_mode = v;
  u.ovlim_on = (v & kUvlimOvervoltLimiter) != 0 ? 1 : 0;
  if ((v & kUvlimActiveControl) != 0) {
    enter_cycsysfct(&u.active_el, &ovlim_active_cycle, nullptr);
  } else {
    delete_cycsysfct(&u.active_el);
    u.active_el.function = nullptr;
  }
  // This has to be stored before udc_uvlim_init, which picks the set voltage by it. A value of 0
  // makes that call also switch a running response to its hand-back.
  u.lim_state = v;
  udc_uvlim_init();
}

void udcctrl_wr_uctrl_kv(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) != 0) return;
  uc().kv = v;
}

void wr_uctrl_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  UdcCtrlAxis& u = uc();
  u.tn = v;
  // The gain is the share of the error added per step: a cycle of 0.0002 s and Tn = 0.01 s give
  // 0.02. A Tn near zero gives 0, which switches the integral part off instead of dividing by
  // zero.
  u.int_gain = v < kEps ? 0.0f : glax->ctrl.sctrl_cycle_time / v;
}

void udc_wr_uvlim_curr_lim(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  uc().brake_per_speed = v;
}

// A negative Hi stands for no upper bound. The lower threshold is kept in 0..1 and the upper at 1
// or more, so the band cannot exclude the nominal voltage.
template <float UdcCtrlAxis::*Field, int Lo, int Hi>
void wr_threshold(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, static_cast<float>(Lo), Hi < 0 ? FLT_MAX : static_cast<float>(Hi)) != 0) return;
  uc().*Field = v;
}

void udc_wr_uctrl_t_ramp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  UdcCtrlAxis& u = uc();
  u.rise_time = v;
  // Half a drive cycle is used because the controller steps twice per cycle. A cycle of 0.0004 s
  // and a rise time of 0.1 s give 0.002, or 500 steps; without a rise time the factor 1 covers the
  // whole way in one step.
  u.ramp_factor = v <= kEps ? 1.0f : tc_cycle_time * 0.5f / v;
}

#define AX(member) offsetof(DrvAxisRecord, udc_ctrl.member)
const ParIdBinding kBindings[] = {
    {id::dcbus_limiter_mode, AX(lim_mode), &udc_wr_uvlim_mode},
    {id::dcbus_prop_amp_factor, AX(kv), &udcctrl_wr_uctrl_kv},
    {id::dcbus_int_action_time, AX(tn), &wr_uctrl_tn},
    {id::dcbus_uvlim_braking_current_per_speed, AX(brake_per_speed), &udc_wr_uvlim_curr_lim},
    {id::dcbus_ctrl_lower_enable_threshold, AX(thr_lo), &wr_threshold<&UdcCtrlAxis::thr_lo, 0, 1>},
    {id::dcbus_ctrl_upper_enable_threshold, AX(thr_up), &wr_threshold<&UdcCtrlAxis::thr_up, 1, -1>},
    {id::dcbus_set_val_rise_time, AX(rise_time), &udc_wr_uctrl_t_ramp},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> udc_ctrl_bindings() { return kBindings; }

void udc_ctrl_start() {
  UdcCtrlAxis& u = uc();
  u.lim_state = 1;
  u.lim_mode = 1;
  // The largest float takes the speed-dependent limit out of the minimum in udc_ctrl_cycle, except
  // at exactly zero speed, where the product is 0.
  u.brake_per_speed = FLT_MAX;
  u.ramp_factor = 1.0f;
  u.thr_lo = 0.9f;
  u.thr_up = 1.1f;
}

void udc_ctrl_off() {
  UdcCtrlAxis& u = uc();
  // Only an active response is moved on; a hand-back already under way keeps its place.
  if (u.state == kUdcCtrlActive) u.state = kUdcCtrlRestoreSpeed;
}

uint32_t udc_ctrl_state() { return uc().state; }

void udc_ctrl_cycle() {
  UdcCtrlAxis& u = uc();
  const UdcAxis& a = ua();
  const float n = parid_row_f32(id::sctrl_act_speed);
  const float spf = a.speed_at_powerfail;
  if ((u.lim_mode & kUvlimActiveControl) != 0) {
    // The min and max stop the ramp exactly on the set voltage, whatever the step size.
    if (u.ramped < u.set_volt) {
      u.ramped = std::min(u.ramped + std::fabs(u.ramp_step), u.set_volt);
    } else {
      u.ramped = std::max(u.ramped - std::fabs(u.ramp_step), u.set_volt);
    }
    const float e = (a.voltage - u.ramped) * u.kv;
    u.out = e;
    if (u.int_gain > 0.0f) {
      // The integral may use only what the proportional part leaves of brake_max. With brake_max =
      // 8 A and e = 5 A it stays within 3 A either way, and from |e| = 8 A on it is forced to 0.
      const float g = std::max(u.brake_max - std::fabs(e), 0.0f);
      u.integral = std::clamp(u.integral + e * u.int_gain, -g, g);
    }
    // A bus below the ramped value makes e negative. The sign change for a negative failure speed
    // keeps the current opposed to the motion, so the motor brakes and feeds the bus.
    const float lim = spf > 0.0f ? e + u.integral : spf < 0.0f ? -(e + u.integral) : 0.0f;
    put_limits(lim, lim);
    if (spf * n < 0.0f) stop(true);
    return;
  }
  // The braking current grows as the bus sags. A set voltage of 500 V and brake_max = 20 A give
  // slope 0.4 and offset 200: 0 A at 500 V, 10 A at 475 V, and 20 A from 450 V down.
  const float b = std::min({u.brake_max, u.brake_per_speed * std::fabs(n),
                            std::max(u.offset - u.slope * a.voltage, 0.0f)});
  // Only the limit on the driving side moves, to b beyond the additive current. A reversed speed
  // or a cleared failure speed matches neither branch and stops the axis.
  if (spf > 0.0f && n >= 0.0f) {
    parid_put_row_f32(id::dcbus_limiter_upper_current_limit, additive_current() - b);
  } else if (spf < 0.0f && n <= 0.0f) {
    parid_put_row_f32(id::dcbus_limiter_lower_current_limit, additive_current() + b);
  } else {
    stop(false);
  }
}

void udc_limiter_on() {
  if (uc().lim_state == 0 || response_blocked_by_mode()) return;
  udcctrl_on();
}

void udc_limiter_init() {
  uc().uvlim_current = 1.1f * glax->ctrl.max_current;
  udc_uvlim_init();
}

void udc_uvlim_init() {
  UdcCtrlAxis& u = uc();
  const UdcAxis& a = ua();
  const float f = udc_module().scale;
  switch (u.lim_state) {
    case 0:
      u.set_volt = a.nominal;
      udc_ctrl_off();
      break;
    case 1:
      u.set_volt = a.nominal;
      break;
    case 2:
      u.set_volt = std::min(a.switch_on_thr, kChopperVolt * f);
      break;
    case 3:
      u.set_volt = 0.9f * a.nominal;
      break;
    case 4:
      // The cap applies after the addition: with f = 1 a threshold of 720 V would give 780 V and
      // is held at 770 V.
      u.set_volt = std::min(a.switch_on_thr + 40.0f * f + 20.0f * f, kChopperVolt * f);
      break;
    default:
      break;
  }
  u.brake_max = 0.8f * parid_row_f32(id::cctrl_q_current_amplitude_limit);
  // The slope reaches brake_max at 90 % of the set voltage. Without a set voltage all three values
  // become 0, so the division is avoided and the braking limit is 0.
  if (u.set_volt > kEps) {
    u.recovery = 1.05f * u.set_volt;
    u.slope = u.brake_max / (0.1f * u.set_volt);
    u.offset = u.slope * u.set_volt;
  } else {
    u.recovery = u.slope = u.offset = 0.0f;
  }
}

float udc_limiter_current() { return uc().uvlim_current; }
uint32_t udc_limiter_state() { return uc().lim_state; }
float udc_limiter_recovery_volt() { return uc().recovery; }

void set_powerfail() {
  UdcAxis& a = ua();
  // Only the first call of a failure takes the speed. Later calls find a non-zero status and keep
  // it, so the braking motor cannot overwrite the direction it started with.
  if (a.mains_status == 0) a.speed_at_powerfail = parid_row_f32(id::sctrl_act_speed);
  a.mains_status = 2;
}

void ovlim_active_cycle(void*) {
  if (udc_module().relay_on == 0) return;
  UdcCtrlAxis& u = uc();
  const UdcAxis& a = ua();
  if (a.filtered >= u.thr_lo * a.nominal && a.filtered <= u.thr_up * a.nominal) return;
  // The ramp starts at the present voltage to avoid a jump in the error. This must precede
  // udc_limiter_on, which can make the state active and so end this preparation for the following
  // cycles.
  if (u.state != kUdcCtrlActive) {
    u.ramped = a.filtered;
    u.integral = 0.0f;
    u.ramp_step = (u.set_volt - a.filtered) * u.ramp_factor;
  }
  set_powerfail();
  udc_limiter_on();
}

void chopper_test_start(float duration) {
  Chopper& ch = chopper;
  ch.state = kChopperTest;
  const float cycles = duration * inv_tc_cycle_time;
  // The clamp comes before the cast because a long duration would not fit the 16-bit count; it is
  // cut to 32767 cycles.
  ch.count = static_cast<int16_t>(std::clamp(cycles, 0.0f, 32767.0f));
  enter_cycsysfct(&ch.el, &chopper_cycle, nullptr);
}

uint16_t chopper_test_running() { return chopper.state == kChopperTest ? 1 : 0; }
uint8_t bleeder_current_seen() { return chopper.current_seen; }
void bleeder_clear_current_seen() { chopper.current_seen = 0; }

}  // namespace drv
