// Stop ramps and emergency stops of the current axis.
#include "drive/motion/stop_ramp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/control/induction_stop.h"
#include "drive/control/ireg.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_brake.h"
#endif

namespace drv {

namespace {

// The half-width of the band around zero that counts as standstill in the ramps and the settle
// test. It is also the smallest deceleration that ParID 1065 takes as written.
constexpr float kEps = 1.1920929e-7f;
constexpr uint16_t kErrHoldingBrake = 1025;  // "Value of parameter in connection with holding brake not allowed"
constexpr uint16_t kErrByCommand = 4015;     // "Error triggered by command"
constexpr uint16_t kWarnByCommand = 36005;   // "Warning triggered by command"
constexpr uint8_t kDefaultRampCode = 20;
// The filtered acceleration starts at zero, which by itself looks like an axis that has stopped
// braking. For this many cycles the settle test therefore ignores it and judges by the speed
// alone.
constexpr int32_t kSettleCycles = 10;
constexpr uint32_t kIdentStopBit = 4;
// The first-order filter of the standstill test, weight 1/11.
constexpr float kFilterNew = 0.09090909f;
// Both weights add up to 1, so a constant acceleration passes with gain one. After 10 cycles the
// filter shows about 61 % of a step, as 1 - (10/11)^10 is 0.614.
constexpr float kFilterOld = 0.90909094f;

StopRampRecord& sr() { return glax->stop_ramp; }
SgenRecord& gen() { return glax->sgen; }
PctrlRecord& pc() { return glax->pctrl; }

bool plc_simulation() { return glax->sched.plc_simulation != 0; }

// Nothing is under control: a PLC-simulated axis that is off, or a
// controller that is off or in its error state.
bool nothing_under_control() {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // A drive-over-I/O axis has no controller state of its own: its position
  // controller is off.
  return pc().state == kPctrlOff;
#else
  if (plc_simulation()) return gen().ctrl_status == 0;
  return glax->ctrl.state <= kCtrlStateError;
#endif
}

// Clears the four bytes of the variable through a byte pointer. Without a variable behind the
// ParID nothing happens.
void clear_move_start_event() {
  if (uint8_t* p = parid_var_ptr(parid::id::basis_event_start_status)) std::memset(p, 0, sizeof(int32_t));
}

// Read, change and write back, so the other bits of the word survive. The copies by memcpy avoid
// any demand on the alignment of the byte pointer.
void set_ident_stop_bit() {
  if (uint8_t* p = parid_var_ptr(parid::id::ident_state_bits)) {
    uint32_t bits = 0;
    std::memcpy(&bits, p, sizeof bits);
    bits |= kIdentStopBit;
    std::memcpy(p, &bits, sizeof bits);
  }
}

// The acceleration has to go with the speed: init_emergency_stop starts its jerk-limited ramp from
// out_acc, so a leftover value would carry over into the next stop.
void zero_gen_speed() {
  gen().spf.out_speed = 0.0f;
  gen().spf.out_acc = 0.0f;
}

// Converts ParID 800 from seconds to cycles and drops the fraction: 1.5 ms at 1000 cycles per
// second gives 1.
int32_t min_time_cycles() {
  return static_cast<int32_t>(sr().min_time_active * inv_tc_cycle_time);
}

// The common start of a running stop: movement stopped, the drive-event bit
// unless commanded, 'movement active' while it runs.
void enter_stop(uint8_t kind) {
  SgenRecord& g = gen();
  // The flags are written after this call, so the axis is reported as moving whatever the call
  // leaves in them, until leave_stop clears them.
  stop_sgen_movement();
  if (sr().commanded == 0) init_abort_drive_event_bit(&g.common);
  g.common.move_active = kMoveActiveWord;
  g.status |= kStatusMoveActive;
  sr().kind = kind;
  pc().state = kPctrlStopRamp;
}

// While the torque control mode switches off, the stop waits in a
// speed-controller ramp (kind 2) until the position controller's enable
// input is back (pctrl_cycle); then start_pending_stop.
void wait_for_torque_mode_end(uint8_t ramp_code, uint8_t switch_off) {
  SgenRecord& g = gen();
  StopRampRecord& s = sr();
  s.pending_code = ramp_code;
  s.pending_switch_off = switch_off;
  // The callers reset 'commanded' as soon as init_emergency_stop returns, so it has to be kept
  // here for the later start. The drive-event bit is not touched yet; enter_stop decides on it
  // when the ramp really begins.
  s.pending_commanded = s.commanded;
  g.common.move_active = kMoveActiveWord;
  g.status |= kStatusMoveActive;
  s.kind = kStopKindSpeedCtrlRamp;
  pc().state = kPctrlStopRamp;
}

// The torque control mode holds the position controller in its state 3 (in
// PLC simulation that state passes at once).
bool torque_mode_holds_loop() {
  return tctrl_active() && pc().state == kPctrlWaitSpeedCtrl && !plc_simulation();
}

// Undoes the flags of enter_stop but leaves the position controller's state alone: each caller
// chooses the state that follows the stop.
void leave_stop() {
  gen().common.move_active = 0;
  gen().status &= ~kStatusMoveActive;
}

// The set position pair advances by the speed per cycle and is the output.
void advance_set_position() {
  // A fraction that reaches a whole unit moves into the integer: 10 + 0.75 with a speed of 0.5
  // becomes 11 + 0.25. The result goes straight to the output without the moving average, so
  // during a stop the jerk is limited just by the acceleration steps of emergency_stop.
  SpfProfile& p = gen().spf;
  spf_pos_add(&p.prof_pos, &p.prof_frac, p.out_speed);
  p.out_pos = p.prof_pos;
  p.out_frac = p.prof_frac;
}

// The present speed serves as both the start and the previous value, so the first difference in
// filter_emerg_a covers one cycle and does not jump. The sign of start_speed later decides which
// side of zero counts as stopped.
void init_settle_test() {
  StopRampRecord& s = sr();
  s.settle_counter = kSettleCycles;
  s.min_time = min_time_cycles();
  s.start_speed = s.prev_speed = pc().act_speed;
  s.filtered_acc = 0.0f;
  s.standstill = 0;
}

}  // namespace

void init_emergency_stop(uint32_t ramp_code, uint32_t switch_off) {
  StopRampRecord& s = sr();
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  PctrlRecord& c = pc();
  // Has to be read before tctrl_off, because the answer depends on the torque control mode still
  // being active.
  const bool torque_mode = torque_mode_holds_loop();
  tctrl_off();
  clear_move_start_event();
  set_ident_stop_bit();
  if (nothing_under_control()) {
    zero_gen_speed();
    stop_sgen_movement();
    return;
  }
  if (ramp_code == 30) {
    if (c.simulation == 0) init_emergency_end(1);
    init_emergency_ramp(ramp_code);
    return;
  }
  // These codes give up the position loop, so the states below do not matter to them. This also
  // lets code 50 through while another stop is running.
  if (ramp_code == 40 || ramp_code == 50) {
    init_emergency_ramp(ramp_code);
    return;
  }
  // A set-position ramp needs a position loop that follows it. Where the loop is off or still
  // waiting for the speed controller, the speed ramp takes over, or the stop waits for the torque
  // control mode to end.
  switch (c.state) {
    case kPctrlWaitSpeedCtrl:
      if (torque_mode) {
        wait_for_torque_mode_end(static_cast<uint8_t>(ramp_code), switch_off != 0 ? 1 : 0);
        return;
      }
      init_emergency_ramp(ramp_code);
      return;
    case kPctrlOff:
      init_emergency_ramp(ramp_code);
      return;
    case kPctrlSwitchingOff:
      return;
    // A running speed ramp is not restarted. During a set-position ramp a new request can add the
    // switch-off but not take it back, and clearing 'settled' makes the axis prove its standstill
    // before the controller goes off. Code 20 keeps its ramp; other codes are replaced by the new
    // one from the present speed. A waiting stop (kind 2) matches neither test and goes on to the
    // ramp setup.
    case kPctrlStopRamp:
      if (s.kind == kStopKindSpeedRamp) return;
      if (s.kind == kStopKindSetPosition) {
        if (switch_off != 0) {
          s.switch_off = 1;
          s.settled = 0;
        }
        if (s.code == 20) return;
      }
      break;
    case kPctrlStart:
    case kPctrlActive:
      break;
    default:
      return;
  }
  const float tc = tc_cycle_time;
  // Limits in units/s² become speed changes per cycle in per-cycle units: 1000 units/s² with a
  // cycle of 1 ms gives 0.001.
  const float tc2 = tc * tc;
  p.out_acc = std::clamp(p.out_acc, -tc2 * g.d_max_neg, tc2 * g.d_max_pos);
  const bool forward = p.out_speed >= 0.0f;
  const float half_axis_jolt = 0.5f * p.jolt_time;
  float jolt = half_axis_jolt;
  // Code 0 leaves s.dec as it is, because the handler of ParID 1065 has stored it there before the
  // call. Codes that set no jolt time of their own use half of the axis' jolt time.
  switch (ramp_code) {
    case 0:
      jolt = g.stop_jolt_time;
      break;
    case 10:
    case 11:
      s.dec = tc2 * (forward ? g.basis[3] : g.basis[5]);
      break;
    case 20:
    case 21:
      s.dec = tc2 * (forward ? g.d_max_pos : g.d_max_neg);
      break;
    case 22:
      s.dec = tc2 * (forward ? g.d_max_pos : g.d_max_neg);
      jolt = s.quickstop_jolt;
      break;
    default:
      break;
  }
  s.direction = forward ? 1 : 0;
  if (ramp_code == 10 || ramp_code == 20 || jolt < tc) {
    // Without jerk limit: the full deceleration against the motion at once.
    s.jerk = s.dec;
    p.out_acc = forward ? -s.dec : s.dec;
  } else {
    // The step by which the acceleration may change in one cycle. With a 1 ms cycle, a 9 ms jolt
    // time and an acceleration not above s.dec, it is a tenth of s.dec, so the full deceleration
    // builds up from zero in ten cycles.
    s.jerk = std::max(s.dec, p.out_acc) * tc / (jolt + tc);
  }
  s.code = static_cast<int32_t>(ramp_code);
  s.switch_off = switch_off != 0 ? 1 : 0;
  init_settle_test();
  // Without a switch-off the latch is set from the start, so the stop ends on the set speed's
  // standstill and the minimum time and does not wait for the actual speed.
  s.settled = s.switch_off == 0 ? 1 : 0;
  enter_stop(kStopKindSetPosition);
}

// Has to run once per cycle for the whole stop, ramp included, because it takes the speed
// difference of neighbouring cycles and counts down the settle cycles. Both ramps call it before
// the settle test.
void filter_emerg_a() {
  StopRampRecord& s = sr();
  const float v = pc().act_speed;
  s.filtered_acc = (v - s.prev_speed) * kFilterNew + s.filtered_acc * kFilterOld;
  s.prev_speed = v;
  if (s.settle_counter > 0) --s.settle_counter;
}

// An axis counts as at rest once its speed has reached or crossed zero as seen from the start
// direction, or once it has stopped slowing down although it still creeps. At 0.5 units/s with a
// filtered acceleration of -0.2 it is still braking; at -0.1 units/s after a forward start it is
// at rest. The finding is latched, so later speed noise does not undo it.
uint8_t check_emerg_v_a_t() {
  StopRampRecord& s = sr();
  const float v = pc().act_speed;
  bool at_rest = false;
  if (s.start_speed >= 0.0f) {
    at_rest = v < kEps || (s.settle_counter == 0 && s.filtered_acc > -kEps);
  } else {
    at_rest = v > -kEps || (s.settle_counter == 0 && s.filtered_acc < kEps);
  }
  if (at_rest) s.settled = 1;
  // Counts calls, and the ramps call this after their standstill, so the minimum time begins there
  // and not at the start of the stop. From 3, the third call is the first that can return 1; from
  // 0, the first call can.
  --s.min_time;
  return s.settled != 0 && s.min_time <= 0 ? 1 : 0;
}

void emergency_stop() {
  StopRampRecord& s = sr();
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  if ((g.status & kStatusStopEvent) == 0 && s.code != 20) cyclic_check_limit_switch();
  filter_emerg_a();
  if (s.standstill == 0) {
    const bool forward = s.direction != 0;
    // The remaining speed and the jerk step give the deceleration to aim at, so that it can fade
    // out as the speed runs down. The result is used as a magnitude: it is negated for forward
    // motion and then limited to s.dec.
    float target = spf_a_ta2_jolt(p.out_speed, s.jerk);
    if (forward) target = -target;
    target = std::clamp(target, -s.dec, s.dec);
    // The one percent of headroom lets the acceleration catch up with a target that moves by a
    // full jerk step per cycle, rather than trail it by rounding.
    const float limit = 1.01f * s.jerk;
    p.out_acc += std::clamp(target - p.out_acc, -limit, limit);
    p.out_speed += p.out_acc;
    // The ramp never reverses: the band around zero is standstill.
    if (forward ? p.out_speed <= kEps : p.out_speed >= -kEps) {
      zero_gen_speed();
      s.standstill = 1;
    }
    // Also runs in the cycle that reaches standstill, with speed zero. After that the set position
    // is left unchanged, and the settle test begins in the next cycle.
    advance_set_position();
    return;
  }
  if (check_emerg_v_a_t() == 0) return;
  leave_stop();
  // Either the controller goes off or the position controller returns to normal operation at the
  // position reached.
  if (s.switch_off != 0) {
    lreg_controller_off();
  } else {
    pc().state = kPctrlActive;
  }
}

uint8_t error_ramp_code() { return sr().err_code; }

uint8_t error_response_code() { return sr().err_response; }

#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
// The drive-over-I/O build stops by drive ramp instead (kpd/kpd_stop.cpp).
void init_emergency_ramp(uint32_t ramp_code) {
  StopRampRecord& s = sr();
  PctrlRecord& c = pc();
  tctrl_off();
  clear_move_start_event();
  if (nothing_under_control()) return;
  if (c.state == kPctrlWaitSpeedCtrl && glax->ctrl.state < kCtrlStateRefGen) {
    ctrl_state_off();
    c.state = kPctrlOff;
  }
  if (ramp_code == 40 && c.simulation == 0) init_emergency_end(0);
  // No ramp here: the controller enters its error state and the set speed is dropped. In
  // simulation 'standstill' has to be cleared, because simulation_emergency_ramp ends at once
  // while it is set.
  if (ramp_code == 50) {
    ctrl_state_error();
    c.lag_error = 0.0f;
    c.integrator = 0.0f;
    stop_sgen_movement();
    if (s.commanded == 0) init_abort_drive_event_bit(&gen().common);
    if (plc_simulation()) {
      s.standstill = 0;
      c.state = kPctrlSwitchingOff;
    } else {
      zero_gen_speed();
      c.state = kPctrlOff;
    }
    return;
  }
  // A second request would restart the ramp and its settle test, so the running one is kept. Code
  // 50 is handled above and can still interrupt it.
  if (c.state == kPctrlStopRamp && s.kind == kStopKindSpeedRamp) return;
  const EncoderInterface* e = glax->enc.speed_enc;
  // The speed controller's set speed, kept within its limits and converted from revolutions to
  // axis units, so that it can be compared with the actual speed. The negative limit is stored as
  // a magnitude, hence the sign.
  const float sctrl = std::clamp(inverse_ctrl_speed(),
                                 -parid_row_f32(parid::id::sctrl_speed_limit_neg_dir), parid_row_f32(parid::id::sctrl_speed_limit_pos_dir)) *
                      e->units_per_rev * static_cast<float>(e->dir);
  const float act = c.act_speed;
  // With equal signs the smaller magnitude wins, so the ramp does not begin with a push: 80
  // against an actual speed of 100 starts at 80, and -80 against -100 starts at -80.
  const float start = act >= 0.0f ? std::min(sctrl, act) : std::max(sctrl, act);
  // In units/s per cycle, unlike the per-cycle² value of the set-position ramp: 1000 units/s² with
  // a 1 ms cycle takes 1 unit/s off each cycle.
  s.dec = tc_cycle_time * (start > 0.0f ? gen().d_max_pos : gen().d_max_neg);
  s.code = static_cast<int32_t>(ramp_code);
  init_settle_test();
  // This ramp ends with the controller off, so it has to see the axis at rest first, whatever the
  // caller's switch-off flag was.
  s.settled = 0;
  c.lag_error = 0.0f;
  c.integrator = 0.0f;
  enter_stop(kStopKindSpeedRamp);
  s.ramp_speed = start;
  // The start value goes out at once, so the speed controller does not work with the old set speed
  // until the first ramp cycle.
  parid_put_row_f32(parid::id::sctrl_set_speed, start * e->revs_per_unit);
  parid_put_row_f32(parid::id::ff_set_stator_current, 0.0f);
  c.loop_ran = 0;
}
#endif

void emergency_ramp_cycle() {
  StopRampRecord& s = sr();
  SpfProfile& p = gen().spf;
  filter_emerg_a();
  if (s.standstill == 0) {
    // Taking the larger or smaller of zero and the next value ends the ramp exactly at zero: from
    // 0.3 with a step of 1 it goes to 0 and not to -0.7.
    if (s.ramp_speed > 0.0f) {
      s.ramp_speed = std::max(0.0f, s.ramp_speed - s.dec);
    } else {
      s.ramp_speed = std::min(0.0f, s.ramp_speed + s.dec);
    }
    if (s.ramp_speed < kEps && s.ramp_speed > -kEps) s.standstill = 1;
    const float v = pc().act_speed;
    // The ramp also ends when the axis itself has stopped or turned round before the set speed is
    // down; a set speed left above zero would drive it on again.
    if (s.start_speed >= 0.0f ? v <= 0.0f : v >= 0.0f) s.standstill = 1;
    if (s.standstill != 0) s.ramp_speed = 0.0f;
  } else {
    s.ramp_speed = 0.0f;
    zero_gen_speed();
    if (check_emerg_v_a_t() != 0) {
      leave_stop();
      init_emergency_end(0);
      ctrl_state_delay_off();
      pc().state = kPctrlOff;
    }
  }
  // Written in each cycle, at standstill too, so the set speed stays at zero while the axis
  // settles.
  parid_put_row_f32(parid::id::sctrl_set_speed, s.ramp_speed * glax->enc.speed_enc->revs_per_unit);
  parid_put_row_f32(parid::id::ff_set_stator_current, 0.0f);
  p.out_pos = p.prof_pos;
  p.out_frac = p.prof_frac;
}

void stop_ctrl_on() {
  SpfProfile& p = gen().spf;
  // Subtracted directly from the speed per cycle, so it has to be a per-cycle² value. This ramp
  // has no jerk limit, and takeover_done is set in the cycle in which the speed reaches the zero
  // band.
  const float dec = pc().takeover_dec;
  if (p.out_speed > 0.0f) {
    p.out_speed = std::max(0.0f, p.out_speed - dec);
  } else {
    p.out_speed = std::min(0.0f, p.out_speed + dec);
  }
  if (p.out_speed < kEps && p.out_speed > -kEps) {
    zero_gen_speed();
    pc().takeover_done = 1;
  }
  advance_set_position();
}

// Ends as soon as the set speed is zero, with neither the settle test nor the minimum time.
void simulation_emergency_ramp() {
  StopRampRecord& s = sr();
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  const float tc2 = tc_cycle_time * tc_cycle_time;
  if (s.standstill == 0) {
    if (p.out_speed > 0.0f) {
      p.out_speed = std::max(0.0f, p.out_speed - tc2 * g.d_max_pos);
    } else {
      p.out_speed = std::min(0.0f, p.out_speed + tc2 * g.d_max_neg);
    }
  }
  if (s.standstill != 0 || (p.out_speed < kEps && p.out_speed > -kEps)) {
    zero_gen_speed();
    s.standstill = 1;
    leave_stop();
    ctrl_state_off();
    pc().state = kPctrlOff;
  }
  advance_set_position();
}

// Restores 'commanded' for the length of the call, so enter_stop treats the drive-event bit as it
// would have done without the wait.
void start_pending_stop() {
  StopRampRecord& s = sr();
  s.commanded = s.pending_commanded;
  init_emergency_stop(s.pending_code, s.pending_switch_off);
  s.commanded = 0;
}

// 'commanded' is raised just around the call. Left set, it would keep a later stop after a drive
// error from setting the drive-event bit.
void lreg_cmd_quickstop() {
  sr().commanded = 1;
  init_emergency_stop(20, 1);
  sr().commanded = 0;
}

// The shown pair has to match the selected record, here record 0. The error response starts at 40
// although the code after a drive error is 20, which is also the pair that writing 20 to ParID 197
// gives.
void init_stop_ramp_first() {
  StopRampRecord& s = sr();
  for (StopConf& c : s.conf) c = {kDefaultRampCode, 1};
  s.conf_index = 0;
  s.cmd_index = 0;
  s.err_code = kDefaultRampCode;
  s.err_response = kErrorResponseRamp;
  s.quickstop_code = kDefaultRampCode;
  s.shown_ramp = kDefaultRampCode;
  s.shown_state = 1;
}

namespace {

// ---- ParID handlers ----

void answer_range() { pmod_write_error_resp(kErrOutsideRange, nullptr); }

// ParIDs 174 and 175 show the selected record.
void show_conf() {
  // The shown values are copies, because a binding has a fixed offset while the selected record
  // changes. Each handler that changes the index or the selected record has to call this
  // afterwards.
  StopRampRecord& s = sr();
  s.shown_ramp = s.conf[s.conf_index].ramp_code;
  s.shown_state = s.conf[s.conf_index].ctrl_state;
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// A drive-over-I/O axis has a brake when its brake mode is not 76.
bool brake_configured() { return brake_is_configured(); }
#else
bool brake_configured() { return parid_row_f32(parid::id::brake_rated_current) != 0.0f; }
#endif

// ParID 173: the stop configuration shown in 174 and 175.
void lreg_wr_stop_conf_index(ParIdWrRec* rec) {
  const uint8_t i = rec_u8(rec);
  if (i > 3) {
    answer_range();
    return;
  }
  sr().conf_index = i;
  show_conf();
}

// Codes 10 to 21 keep the stored controller state. After 30 or 40 it therefore stays 0 until ParID
// 175 is written again.
void lreg_wr_stop_conf_decel_ramp(ParIdWrRec* rec) {
  StopConf& c = sr().conf[sr().conf_index];
  const uint8_t code = rec_u8(rec);
  switch (code) {
    case 10:
    case 11:
    case 20:
    case 21:
      c.ramp_code = code;
      break;
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
    case 30:
    case 40:
      // A speed ramp always ends with the controller off.
      c.ramp_code = code;
      c.ctrl_state = 0;
      break;
#endif
    default:
      answer_range();
      return;
  }
  show_conf();
}

void lreg_wr_stop_conf_ctrl_state(ParIdWrRec* rec) {
  StopConf& c = sr().conf[sr().conf_index];
  const uint8_t state = rec_u8(rec);
  if (state > 1) {
    answer_range();
    return;
  }
  // The other half of the rule that a speed ramp ends with the controller off: the pair stays
  // consistent whichever of the two parameters is written first. The answer names the ramp code as
  // the parameter in conflict.
  if (state == 1 && (c.ramp_code == 30 || c.ramp_code == 40)) {
    const uint32_t info = parid::id::stop_dec_ramp;
    pmod_write_error_resp(kErrParMissing, &info);
    return;
  }
  c.ctrl_state = state;
  show_conf();
}

// ParID 176: a commanded stop with the record's ramp code.
void lreg_wr_cmd_movement_stop(ParIdWrRec* rec) {
  const uint8_t i = rec_u8(rec);
  if (i > 3) {
    answer_range();
    return;
  }
  StopRampRecord& s = sr();
  s.cmd_index = i;
  s.commanded = 1;
  // The record holds the state after the stop, the call wants a switch-off flag, so the value is
  // inverted: state 1 (on) passes 0.
  init_emergency_stop(s.conf[i].ramp_code, s.conf[i].ctrl_state == 0 ? 1 : 0);
  s.commanded = 0;
}

void lreg_wr_stop_err_decel_ramp(ParIdWrRec* rec) {
  StopRampRecord& s = sr();
  const uint8_t code = rec_u8(rec);
  switch (code) {
    case 20:
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
    case 40:
#endif
      // With 20 or 40 the controller's own error response is a speed ramp with code 40; just code
      // 50 is taken over into both fields.
      s.err_code = code;
      s.err_response = kErrorResponseRamp;
      break;
    case 50:
      // The error state drops the axis at once: not with a holding brake.
      if (brake_configured()) {
        pmod_write_error_resp(kErrHoldingBrake, nullptr);
        return;
      }
      s.err_code = code;
      s.err_response = code;
      break;
    default:
      answer_range();
      break;
  }
}

void lreg_wr_cmd_quickstop(ParIdWrRec*) { lreg_cmd_quickstop(); }

// ParID 1065: a commanded stop with the written deceleration (units/s²).
void lreg_wr_cmd_move_stop_a2(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const bool forward = g.spf.out_speed >= 0.0f;
  const float limit = forward ? g.d_max_pos : g.d_max_neg;
  float dec = rec_f32(rec);
  // The negated test also catches a NaN, which fails both comparisons. Zero, negative and too
  // large values end at the axis limit in the same way.
  if (!(dec >= kEps && dec <= limit)) dec = limit;
  const float tc2 = tc_cycle_time * tc_cycle_time;
  dec = check_increase_b_sw_end(dec * tc2);
  // Must come before the store: a running ramp reads s.dec in each cycle, so writing it here would
  // change that ramp's deceleration.
  if (pc().state == kPctrlStopRamp) return;
  StopRampRecord& s = sr();
  s.dec = dec;
  s.commanded = 1;
  init_emergency_stop(0, 0);
  s.commanded = 0;
}

// ParID 1501: the drive's error reaction on command; the written value is
// the information of the message.
void lreg_wr_cmd_error(ParIdWrRec* rec) {
  const uint16_t value = rec_u16(rec);
  const uint32_t info = value;
  // Value 0 leaves just a warning and 1 just the error message. The others start their stop first
  // and then write the message, with 'commanded' at 0, so these stops count as drive errors. A
  // refused value returns before any stop or message.
  switch (value) {
    case 0:
      pmod_write_error_fifo(kWarnByCommand, &info);
      return;
    case 1:
      break;
    case 2:
      init_emergency_stop(20, 0);
      break;
    case 3:
      init_emergency_stop(20, 1);
      break;
    case 4:
      init_emergency_ramp(20);
      break;
    case 5:
      if (brake_configured()) {
        pmod_write_error_resp(kErrHoldingBrake, nullptr);
        return;
      }
      init_emergency_stop(50, 1);
      break;
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
    case 6:
      init_emergency_stop(40, 1);
      break;
#endif
    default:
      answer_range();
      return;
  }
  pmod_write_error_fifo(kErrByCommand, &info);
}

void lreg_wr_quickstop_decel_ramp(ParIdWrRec* rec) {
  const uint8_t code = rec_u8(rec);
  // The drive-over-I/O build has no speed ramps (30, 40).
  const bool speed_ramp = MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD && (code == 30 || code == 40);
  if (code != 20 && code != 22 && !speed_ramp) {
    answer_range();
    return;
  }
  sr().quickstop_code = code;
}

void lreg_wr_quickstop_t_jolt(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  // The upper limit follows the axis' present jolt time: with 0.2 s, values from 0 to 0.1 s are
  // accepted. A refused value leaves the old one in place.
  if (check_range_fl(t, 0.0f, 0.5f * gen().spf.jolt_time) == 0) sr().quickstop_jolt = t;
}

void lreg_wr_axlim_t_ctrl_stop_end(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  // init_settle_test converts this time to cycles when a stop starts, so a new value takes effect
  // with the next stop.
  if (check_range_fl(t, 0.0f, 30.0f) == 0) sr().min_time_active = t;
}

void lreg_wr_axlim_t_stop_end(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  if (check_range_fl(t, 0.0f, 100.0f) == 0) sr().min_time_induction = t;
}

namespace id = parid::id;
#define AX(member) offsetof(DrvAxisRecord, member)

// The rows hold offsets into the axis record and no addresses, so the table is not tied to one
// axis. ParIDs 174 and 175 point to the shown copies and not into conf.
const ParIdBinding kBindings[] = {
    {id::stop_idx_stop_cmd, AX(stop_ramp.cmd_index), nullptr},
    {id::stop_idx_stop_config, 0, &lreg_wr_stop_conf_index},
    {id::stop_dec_ramp, AX(stop_ramp.shown_ramp), &lreg_wr_stop_conf_decel_ramp},
    {id::stop_ctrl_state_after_stop, AX(stop_ramp.shown_state), &lreg_wr_stop_conf_ctrl_state},
    {id::stop_cmd_stop_move, 0, &lreg_wr_cmd_movement_stop},
    {id::stop_dec_ramp_after_drive_err, AX(stop_ramp.err_code), &lreg_wr_stop_err_decel_ramp},
    {id::stop_cmd_quickstop, 0, &lreg_wr_cmd_quickstop},
    {id::stop_cmd_stop_move_deceleration, 0, &lreg_wr_cmd_move_stop_a2},
    {id::msg_cmd_execute_error_reaction, 0, &lreg_wr_cmd_error},
    {id::din_quickstop_dec_ramp, AX(stop_ramp.quickstop_code), &lreg_wr_quickstop_decel_ramp},
    {id::din_jolt_time_quickstop_dec_ramp, AX(stop_ramp.quickstop_jolt), &lreg_wr_quickstop_t_jolt},
    {id::lim_min_time_ctrl_active_after_stop, AX(stop_ramp.min_time_active), &lreg_wr_axlim_t_ctrl_stop_end},
    {id::lim_min_time_induction_stop, AX(stop_ramp.min_time_induction), &lreg_wr_axlim_t_stop_end},
};

#undef AX

}  // namespace

std::span<const ParIdBinding> stop_ramp_bindings() { return kBindings; }

}  // namespace drv
