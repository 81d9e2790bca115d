// The set value generator of the real axis: common start with its checks,
// state functions, stop, limit-switch watch and the stop-event bit.
#include "drive/motion/sgen.h"

#include <cmath>

#include "drive/motion/cam/cam_data.h"
#include "drive/motion/homing.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen_internal.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/par_sequ.h"

namespace drv {

// Produces the real axis' set position cycle by cycle as a state machine: sgen_cycle runs the cam
// hook and then whatever state_fct points to. A start through init_nachlauffunktion_f makes its
// checks, loads the profile record and selects the active state; when spf_cycle reports the end, a
// waiting state counts down and leads to the stopped state. Stops put the generator to rest first
// and then hand over to a stop ramp. The functions share the record behind gen(), with speeds and
// accelerations per cycle in the profile. init_sgen_first has to run before the first cycle,
// because it sets the function pointers called there.
uint8_t v_z_mode_req = 0;
// Nonzero makes a cyclic speed start force following mode through force_lag_error; zero makes the
// next accepted start release it again.
uint8_t cyc_v_move_vctrl_req = 0;

namespace {

// Set position minus a position pair.
float set_pos_minus(int32_t integer, float fraction) {
  const SpfProfile& p = gen().spf;
  return spf_pos_diff(p.out_pos, p.out_frac, integer, fraction);
}

// The movement has ended in the profile: wait for 'target position reached'.
void enter_wait_inpos(SgenRecord& g) {
  g.state = kSgenWaitInPos;
  g.state_fct = state_wait_inpos_fct;
  // The waiting state takes one off per cycle and ends the movement in the call that finds zero: 4
  // + 10 gives 14 counting calls, and the 15th finishes.
  g.inpos_counter = static_cast<uint32_t>(glax->pctrl.n_total) + g.inpos_delay;
}

// A movement stop with the error ramp (ParID 197), the controller staying on.
void stop_with_error_ramp() {
  // The generator must rest before the ramp starts, otherwise sgen_cycle would go on calling the
  // old state function beside it.
  stop_sgen_movement();
  init_emergency_stop(error_ramp_code(), 0);
}

// The cam automat's output asks for more than the acceleration stop limit
// (ParID 635): 5036 with the acceleration in units/s², and a stop with the
// error ramp that switches the controller off at its end.
void cam_acc_stop(float acc_per_cycle2) {
  // Undoes the scaling with tc2(): with a cycle of 0.001 s, 0.5 units per cycle² is reported as
  // 500000 units/s².
  const float acc = acc_per_cycle2 * inv_tc_cycle_time * inv_tc_cycle_time;
  pmod_write_error_fifo(kErrAccStopLimit, &acc);
  stop_sgen_movement();
  init_emergency_stop(error_ramp_code(), 1);
}

// Keeps the stop-event bit set until its minimum time has run out and no movement is active, then
// clears it and removes itself from the cyclic functions. With 2500 µs left and a 1000 µs cycle,
// the calls leave 1500, 500 and 0, and the third one may already clear the bit.
void stop_ev_bit_cyc_fct(void* argument) {
  auto* c = static_cast<SgenCommonRecord*>(argument);
  if (c->stop_ev_remaining > 0) {
    const int64_t left = int64_t{c->stop_ev_remaining} - tc_cycle_time_us;
    c->stop_ev_remaining = left > 0 ? static_cast<int32_t>(left) : 0;
    if (c->stop_ev_remaining > 0) return;
  }
  if (c->move_active != 0) return;
  if (c->stop_ev_status != nullptr) *c->stop_ev_status &= ~c->stop_ev_mask;
  delete_cycsysfct(&c->stop_ev_el);
}

// 'Stop after trigger': a latched trigger moves the target.
void check_trigger(SgenRecord& g) {
  // The latch pointer is null when no trigger is awaited; a trigger shows only as a change against
  // the value noted at the start.
  if (g.trig_latch == nullptr || *g.trig_latch == g.trig_latch_start) return;
  const uint32_t latched = *g.trig_latch;
  // Cleared before the decisions below, so a trigger acts at most once per start, even when its
  // target is ignored or refused.
  g.trig_latch = nullptr;
  // The sum is formed in 64 bits and limited to the int32_t range, so a latch position near the
  // end of the range cannot wrap to the opposite side.
  int64_t target = int64_t{get_trig_latch_pos(latched)} + g.trig_rest_copy;
  if (target > INT32_MAX) target = INT32_MAX;
  if (target < INT32_MIN) target = INT32_MIN;
  const auto new_target = static_cast<int32_t>(target);
  SpfProfile& p = g.spf;
  const bool position_move = g.move_type == kMoveAbsolute || g.move_type == kMoveRelative;
  // Mode 2 and movements without a fixed target take the trigger target in any case. In mode 1 a
  // positioning move takes it only if it does not lie beyond the present target: moving forward to
  // 1000, 800 replaces it and 1200 does not.
  bool replace = g.trig_mode == 2 || !position_move;
  if (!replace) {
    const bool forward = spf_pos_diff(p.target_pos, p.target_pos_frac, p.out_pos, p.out_frac) >= 0.0f;
    replace = forward ? new_target <= p.target_pos : new_target >= p.target_pos;
  }
  if (!replace) return;
  const int32_t old_target = g.abs_target;
  const float old_frac = g.abs_target_frac;
  // The check below reads its target from abs_target, so the new one is entered on trial and the
  // old pair put back if it is refused.
  g.abs_target = new_target;
  g.abs_target_frac = 0.0f;
  // The check answers no request here; its error goes into the FIFO.
  const uint16_t saved_error = resp_error_no;
  const uint32_t saved_info = resp_error_add_info;
  const uint16_t refused = check_sw_hw_end_x_z();
  resp_error_no = saved_error;
  resp_error_add_info = saved_info;
  if (refused != 0) {
    g.abs_target = old_target;
    g.abs_target_frac = old_frac;
    pmod_write_error_fifo(kErrTriggerIgnored, nullptr);
    return;
  }
  // Has to be formed before target_pos is overwritten: old target 1000 and new target 800 give
  // 200.
  g.trig_diff = static_cast<int32_t>(int64_t{p.target_pos} - new_target);
  p.target_pos = new_target;
  p.target_pos_frac = 0.0f;
  // The profile reads its target through these pointers. After a cyclic position start they point
  // to the external source, which would otherwise keep overriding the trigger target.
  p.target_int = &p.target_pos;
  p.target_frac = &p.target_pos_frac;
  p.settle = p.n;
  g.move_type = kMoveAbsolute;
  p.mode = kMoveAbsolute;
  p.move_type = kMoveAbsolute;
  p.extrapolate = 0;
}

}  // namespace

void sgen_set_status_moving(SgenRecord& g) {
  g.target_reached = 0;
  g.status &= ~(kStatusTargetReached | kStatusMoveActive);
  g.status |= kStatusMoveActive;
  g.common.move_active = kMoveActiveWord;
  g.common.ev.armed = 0;
}

const SpfSwEnds& spf_sw_ends() { return glax->sgen.sw_ends; }

// Stands in the hook while no automat runs, so sgen_cycle can call it without testing for null.
void camaut_dummy_fct(void* /*automat*/) {}

void sgen_cycle() {
  SgenRecord& g = gen();
  // Runs before the state function, because state_active_cam_fct reads the automat's set value and
  // status afterwards.
  g.cam_hook(&glax->camaut[kCamAutReal]);
  g.state_fct();
}

// Fills the parameter records in units per cycle: with 0.001 s, 200000 units/s becomes 200 and
// 500000 units/s² becomes 0.5. Records up to the basis record get the axis maxima of the positive
// direction for both directions; the rest get zero speed and kSpfEps instead of a zero
// acceleration.
void init_sgen_move_conf() {
  SgenRecord& g = gen();
  const float v = g.v_max_pos * tc_cycle_time;
  const float a = g.a_max_pos * tc2();
  for (unsigned r = 0; r < kSgenParRecords; ++r) {
    const bool axis = r <= kSgenParBasis;
    g.par[r] = axis ? SgenParRecord{v, v, a, a, a, a}
                    : SgenParRecord{0.0f, 0.0f, kSpfEps, kSpfEps, kSpfEps, kSpfEps};
  }
}

void init_sgen_first() {
  SgenRecord& g = gen();
  g.state = kSgenStopped;
  g.v_max_pos = g.v_max_neg = 200000.0f;
  g.basis[0] = g.basis[1] = 200000.0f;
  g.a_max_pos = g.d_max_pos = g.a_max_neg = g.d_max_neg = 500000.0f;
  for (unsigned i = 2; i < 6; ++i) g.basis[i] = 500000.0f;
  g.sw_end_dec_pos = g.sw_end_dec_neg = 500000.0f;
  g.a_stop_max = 1.0e30f;
  g.conf_write_index = 2;
  g.move.acc_pos = g.move.acc_neg = g.move.dec_pos = g.move.dec_neg = kSpfEps;
  g.move.sw_dec_pos = g.move.sw_dec_neg = kSpfEps;
  // The cyclic sources point to constant zeros until real ones are set, so they can be read at any
  // time without a null test.
  g.cyc_target_int = &dummy_zero;
  g.cyc_target_frac = &dummy_r4_zero;
  g.cyc_pctrl_int = &dummy_zero;
  g.cyc_pctrl_frac = &dummy_r4_zero;
  g.cyc_speed = &dummy_r4_zero;
  init_evmove_record(&g.common.ev);
  g.common.stop_ev_mask = kStatusStopEvent;
  g.common.stop_ev_status = &g.status;
  g.common.write_error = pmod_write_error_fifo;
  g.state_fct = state_stopped_fct;
  g.cam_hook = camaut_dummy_fct;
  // Needs v_max_pos and a_max_pos from above, since the records are derived from them.
  init_sgen_move_conf();
  g.conf_basis_index = kSgenParBasis;
  g.common.period = 0x3FFFFFFF;
  g.common.watched_pos = &g.spf.out_pos;
  g.spf.common = &g.common;
  // An override of 10000 corresponds to the factor 1.0; value and factor must be changed together.
  g.v_override = g.a_override = 10000;
  g.v_override_factor = g.a_override_factor = 1.0f;
  g.sw_ends = {2000000000, -2000000000};
  g.spf.target_int = &dummy_zero;
  g.spf.target_frac = &dummy_r4_zero;
  g.spf.speed_source = &dummy_r4_zero;
  init_axlim_t_jolt(&g.spf, 0.0f);
  init_camaut_download();
  CamAutomat& a = glax->camaut[kCamAutReal];
  a.abort = sgen_cam_abortfct;
  init_camaut_first(&a);
  init_camaut_axlim(&a, g.v_max_pos, g.a_max_pos);
  init_parseq_first();
}

// A start needs controller state 4 or 5; state 2 gets an error of its own. A reference is demanded
// only while the software ends are evaluated (sw_end_mode 0), and an axis without a position
// encoder counts as not referenced.
uint16_t check_start_state() {
  const SgenRecord& g = gen();
  const uint16_t ps = glax->pctrl.state;
  if (ps != 4 && ps != 5) return refuse(ps == 2 ? kErrStopRampActive : kErrPctrlInactive);
  if ((g.gen_status & kStatusHomingActive) != 0) return refuse(kErrHomingActive);
  const EncoderInterface* pos_enc = glax->enc.pos_enc;
  const bool referenced = pos_enc != nullptr && pos_enc->home_valid != 0;
  if (!referenced && g.sw_end_mode == 0) return refuse(kErrNotReferenced);
  return 0;
}

// Checks a parameter record before it is used; the index is tested first because it addresses
// g.par. Only the basis record is compared with the limits, and with the override included: 0.4 at
// factor 1.5 is 0.6 and is refused against a limit of 0.5.
uint16_t check_move_para(unsigned record, bool check_limits) {
  SgenRecord& g = gen();
  if (record >= kSgenParRecords) return refuse(kErrParOutOfRange);
  const SgenParRecord& r = g.par[record];
  const SgenParRecord& lim = g.par[kSgenParLimits];
  const float af = g.a_override_factor;
  const float vf = g.v_override_factor;
  float sw_pos = r.dec_pos;
  float sw_neg = r.dec_neg;
  if (record == kSgenParBasis) {
    if (check_limits) {
      if (r.acc_pos * af > lim.acc_pos || r.dec_pos * af > lim.dec_pos ||
          r.acc_neg * af > lim.acc_neg || r.dec_neg * af > lim.dec_neg) {
        return refuse(kErrAccLimit);
      }
      if (r.v_pos * vf > lim.v_pos || r.v_neg * vf > lim.v_neg) return refuse(kErrSpeedLimit);
    }
    sw_pos = g.sw_end_dec_pos * tc2();
    sw_neg = g.sw_end_dec_neg * tc2();
  }
  // A profile that is already moving must still be able to stop before the software end with the
  // new deceleration. At standstill there is nothing to brake.
  if (g.state == kSgenActive && !is_special_move(g.move_type) && g.sw_end_mode == 0) {
    return check_b_sw_end(sw_pos * af, sw_neg * af);
  }
  return 0;
}

// Refuses a lower deceleration if the braking distance no longer fits, that is if v² > 2·dec·d. At
// 100 units per cycle and 0.5 per cycle², 10000 exceeds 8000 for a distance of 8000, so it is
// refused; a distance of 12000 is accepted. A deceleration not below the present one passes
// without this test.
uint16_t check_b_sw_end(float dec_pos, float dec_neg) {
  const SgenRecord& g = gen();
  const SpfProfile& p = g.spf;
  const float v = p.prof_speed;
  const float rest = 0.1f * tc_cycle_time;
  if (v > rest && dec_pos < p.sw_dec_pos - kSpfEps) {
    float d = spf_pos_diff(g.sw_ends.positive, 0.0f, p.prof_pos, p.prof_frac);
    // Beyond the end the distance counts as zero, so that a moving axis is refused whatever the
    // deceleration.
    if (d < 0.0f) d = 0.0f;
    if (v * v > 2.0f * dec_pos * d) return refuse(kErrBrakePosSw);
  } else if (v < -rest && dec_neg < p.sw_dec_neg - kSpfEps) {
    float d = spf_pos_diff(p.prof_pos, p.prof_frac, g.sw_ends.negative, 0.0f);
    if (d < 0.0f) d = 0.0f;
    if (v * v > 2.0f * dec_neg * d) return refuse(kErrBrakeNegSw);
  }
  return 0;
}

// Only the switch in the direction of travel blocks, so the axis can still be moved off a closed
// switch. Direction 0 passes.
uint16_t check_limit_switch(int32_t direction) {
  const SgenRecord& g = gen();
  if (g.ignore_limit_switch == 1) return 0;
  if (direction > 0 && g.pos_limit_switch != 0) return refuse(kErrPosSwitchClosed);
  if (direction < 0 && g.neg_limit_switch != 0) return refuse(kErrNegSwitchClosed);
  return 0;
}

uint16_t check_sw_hw_end_x_z() {
  const SgenRecord& g = gen();
  const SpfProfile& p = g.spf;
  // set_pos_minus gives position minus target, so the sign is turned to get the direction of
  // travel.
  const float dir = -set_pos_minus(g.abs_target, g.abs_target_frac);
  const int32_t direction = dir > 0.0f ? 1 : (dir < 0.0f ? -1 : 0);
  if (check_limit_switch(direction) != 0) return 1;
  if (g.sw_end_mode != 0) return 0;
  const int32_t pos_end = g.sw_ends.positive;
  const int32_t neg_end = g.sw_ends.negative;
  // Only the end ahead is tested, for the position as well as the target. With the positive end at
  // 1000, an axis at 1200 may move back to 500, and a target of exactly 1000 is accepted.
  if (direction > 0 && (p.out_pos > pos_end || (p.out_pos == pos_end && p.out_frac > 0.0f) ||
                        g.abs_target > pos_end ||
                        (g.abs_target == pos_end && g.abs_target_frac > 0.0f))) {
    return refuse(kErrTargetPosSw);
  }
  if (direction < 0 && (p.out_pos < neg_end || (p.out_pos == neg_end && p.out_frac < 0.0f) ||
                        g.abs_target < neg_end ||
                        (g.abs_target == neg_end && g.abs_target_frac < 0.0f))) {
    return refuse(kErrTargetNegSw);
  }
  return 0;
}

uint16_t check_sw_hw_end_v(int32_t direction) {
  const SgenRecord& g = gen();
  if (check_limit_switch(direction) != 0) return 1;
  if (g.sw_end_mode != 0) return 0;
  // A movement without a target is refused already when standing exactly on the end, since any
  // step in this direction would cross it.
  if (direction > 0 && set_pos_minus(g.sw_ends.positive, 0.0f) >= 0.0f) return refuse(kErrTargetPosSw);
  if (direction < 0 && set_pos_minus(g.sw_ends.negative, 0.0f) <= 0.0f) return refuse(kErrTargetNegSw);
  return 0;
}

namespace {

// The limits of parameter record `index`: its speeds and accelerations; the
// SW-end decelerations are ParIDs 600/601 for the basis record, the record's
// decelerations for the others.
SgenMoveParams move_params_of(unsigned index) {
  const SgenRecord& g = gen();
  const SgenParRecord& r = g.par[index < kSgenParRecords ? index : kSgenParBasis];
  // Records hold the negative speed as a magnitude, the profile needs it as a signed lower limit.
  SgenMoveParams m{r.acc_pos, r.acc_neg, r.dec_pos, r.dec_neg, r.dec_pos, r.dec_neg, r.v_pos, -r.v_neg};
  if (index == kSgenParBasis) {
    m.sw_dec_pos = g.sw_end_dec_pos * tc2();
    m.sw_dec_neg = g.sw_end_dec_neg * tc2();
  }
  return m;
}


}  // namespace

void load_profile_limits(SpfProfile& p, const SgenMoveParams& m, float vf, float af) {
  p.v_lim_pos = m.v_pos * vf;
  p.v_lim_neg = m.v_neg * vf;
  p.acc_pos = m.acc_pos * af;
  p.acc_neg = m.acc_neg * af;
  p.dec_pos = m.dec_pos * af;
  p.dec_neg = m.dec_neg * af;
  p.sw_dec_pos = m.sw_dec_pos * af;
  p.sw_dec_neg = m.sw_dec_neg * af;
}

// Prepares the profile for a start from the present output. A running filter is kept, so a start
// during a movement continues without a jump; otherwise it is initialised with the output's
// position and speed. Without the filter, the unfiltered profile values are set equal to the
// output. A filter length of 1 counts as inactive.
void start_jerk_filter(SpfProfile& p, bool running, bool use_filter) {
  if (use_filter) {
    if (!running || p.filter_active == 0) init_ruck_filter(&p, p.out_pos, p.out_frac, p.out_speed);
    p.settle = p.n;
    p.filter_active = static_cast<int8_t>(p.n > 1);
  } else {
    p.prof_pos = p.out_pos;
    p.prof_frac = p.out_frac;
    p.prof_speed = p.out_speed;
    p.filter_active = 0;
    p.settle = 0;
  }
}

void override_profile_speeds(SpfProfile& p, const SgenMoveParams& m, float f) {
  p.v_lim_pos = f * m.v_pos;
  p.v_lim_neg = f * m.v_neg;
  // Derived from the speed without override, so repeated changes do not add up: 200 becomes 100 at
  // 0.5 and 200 again at 1.0.
  p.cmd_speed = p.target_speed * f;
}

void override_profile_accelerations(SpfProfile& p, const SgenMoveParams& m, float f) {
  p.acc_pos = f * m.acc_pos;
  p.acc_neg = f * m.acc_neg;
  p.dec_pos = f * m.dec_pos;
  p.dec_neg = f * m.dec_neg;
  p.sw_dec_pos = f * m.sw_dec_pos;
  p.sw_dec_neg = f * m.sw_dec_neg;
}

void set_move_para_basis() {
  SgenRecord& g = gen();
  // g.move keeps the limits without override; only the profile receives the scaled values.
  g.move = move_params_of(g.conf_basis_index);
  load_profile_limits(g.spf, g.move, g.v_override_factor, g.a_override_factor);
}

void set_move_para_cam() {
  SgenRecord& g = gen();
  // The fixed factors keep speed and acceleration override from acting on the cam's limits.
  load_profile_limits(g.spf, move_params_of(g.conf_cam_index), 1.0f, 1.0f);
}

uint16_t init_nachlauffunktion_f(uint16_t move_type, bool use_filter, bool check_limits) {
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  // Checks first: a refusal leaves everything, a running movement included,
  // as it was.
  if (check_start_state() != 0) return 1;
  if (check_move_para(g.conf_basis_index, check_limits) != 0) return 1;
  // The latch pointer stays local until the start is accepted, so a refusal does not disturb the
  // trigger of a running movement.
  const uint32_t* latch = nullptr;
  if (g.trig_mode == 1 || g.trig_mode == 2) {
    if (set_trig_ts_ptr(&latch, g.trig_event) != 0) return 1;
  } else if (g.trig_mode != 0) {
    return refuse(kErrParOutOfRange);
  }
  int32_t abs_target = g.abs_target;
  float abs_frac = g.abs_target_frac;
  switch (move_type) {
    case kMoveAbsolute:
    case kMoveRelative:
      if (check_sw_hw_end_x_z() != 0) return 1;
      break;
    case kMovePositive:
      if (check_sw_hw_end_v(1) != 0) return 1;
      break;
    case kMoveNegative:
      if (check_sw_hw_end_v(-1) != 0) return 1;
      break;
    case kMoveCycSpeed: {
      const float source = *g.cyc_speed;
      if (check_sw_hw_end_v(source > 0.0f ? 1 : (source < 0.0f ? -1 : 0)) != 0) return 1;
      // The last check: following mode is entered here or the start refused.
      if (cyc_v_move_vctrl_req != 0 && force_lag_error() != 0) return 1;
      break;
    }
    case kMoveCycPos: {
      // The end check reads abs_target, so the first cyclic value is copied there and the former
      // target restored on refusal.
      g.abs_target = *g.cyc_target_int;
      g.abs_target_frac = *g.cyc_target_frac;
      if (check_sw_hw_end_x_z() != 0) {
        g.abs_target = abs_target;
        g.abs_target_frac = abs_frac;
        return 1;
      }
      abs_target = g.abs_target;
      abs_frac = g.abs_target_frac;
      break;
    }
    case kMoveHaltDec:
      break;
    default:
      return refuse(kErrParOutOfRange);
  }
  // The start is accepted.
  g.trig_latch = latch;
  if (latch != nullptr) {
    g.trig_rest_copy = g.trig_rest;
    // The value at the start is the reference for check_trigger; a trigger latched earlier
    // therefore has no effect.
    g.trig_latch_start = *latch;
    g.trig_diff = 0;
  }
  const uint8_t sw_byte = static_cast<uint8_t>(g.sw_end_mode);
  float cmd = 0.0f;
  p.extrapolate = 0;
  switch (move_type) {
    case kMoveAbsolute:
    case kMoveRelative:
      p.target_pos = g.abs_target;
      p.target_pos_frac = g.abs_target_frac;
      p.target_int = &p.target_pos;
      p.target_frac = &p.target_pos_frac;
      p.mode = kSpfModeTarget;
      // The target has already been checked against the software ends, so mode 0 is passed to the
      // profile as 1.
      p.sw_end_mode = g.sw_end_mode == 0 ? 1 : sw_byte;
      break;
    case kMovePositive:
      cmd = g.par[kSgenParBasis].v_pos;
      p.mode = kMovePositive;
      p.sw_end_mode = sw_byte;
      break;
    case kMoveNegative:
      cmd = -g.par[kSgenParBasis].v_neg;
      p.mode = kMoveNegative;
      p.sw_end_mode = sw_byte;
      break;
    case kMoveCycSpeed:
      if (cyc_v_move_vctrl_req != 0) g.forced_following = 1;
      // The command holds the cycle time here and not a speed; the speed itself is read through
      // speed_source.
      cmd = tc_cycle_time;
      p.speed_source = g.cyc_speed;
      p.mode = kSpfModeCycSpeed;
      p.sw_end_mode = sw_byte;
      break;
    case kMoveCycPos:
      p.target_pos = abs_target;
      p.target_pos_frac = abs_frac;
      p.target_int = g.cyc_target_int;
      p.target_frac = g.cyc_target_frac;
      p.mode = kSpfModeTarget;
      p.extrapolate = static_cast<int8_t>(v_z_mode_req != 0);
      p.hold = 2;
      p.sw_end_mode = sw_byte;
      break;
    default:  // halt with given deceleration
      // cmd is still 0, so the movement goes to zero speed with the loaded decelerations.
      p.mode = kMovePositive;
      p.sw_end_mode = sw_byte;
      break;
  }
  if (g.forced_following != 0 && cyc_v_move_vctrl_req == 0) {
    release_lag_error();
    g.forced_following = 0;
  }
  // Must come before g.state is set to active below, because the old state tells whether a
  // movement, and with it the filter, is already running.
  start_jerk_filter(p, g.state == kSgenActive, use_filter);
  set_move_para_basis();
  g.limit_check = check_limits ? 1 : 0;
  g.move_type = move_type;
  p.move_type = move_type;
  p.target_speed = cmd;
  p.cmd_speed = cmd * g.v_override_factor;
  p.brake_pos = 0;
  p.brake_neg = 0;
  sgen_set_status_moving(g);
  g.state = kSgenActive;
  g.state_fct = state_active_spf_fct;
  glax->camaut[kCamAutReal].status &= ~kCamAutDrives;
  return 0;
}

void state_stopped_fct() {}

void state_active_spf_fct() {
  SgenRecord& g = gen();
  // If a limit switch stopped the movement, state_fct has already been changed and the profile
  // must not be advanced any more.
  if (cyclic_check_limit_switch() != 0) return;
  // Placed before spf_cycle so that a trigger target takes effect in the same cycle.
  check_trigger(g);
  if (spf_cycle(&g.spf) != 0) enter_wait_inpos(g);
}

// Leaves out the limit-switch stop and the trigger of the normal active state, so a closed switch
// does not end a homing movement here.
void state_active_homing_fct() {
  SgenRecord& g = gen();
  if (spf_cycle(&g.spf) != 0) enter_wait_inpos(g);
}

void state_pctrl_cyc_set_fct() {
  SpfProfile& p = gen().spf;
  const int32_t pos = *gen().cyc_pctrl_int;
  const float frac = *gen().cyc_pctrl_frac;
  // Speed and acceleration are differences per cycle and need the old output, which is overwritten
  // only afterwards. From 100 to 130 at a former speed of 20 gives speed 30 and acceleration 10.
  const float speed = spf_pos_diff(pos, frac, p.out_pos, p.out_frac);
  p.out_acc = speed - p.out_speed;
  p.out_speed = speed;
  p.out_pos = pos;
  p.out_frac = frac;
}

void state_wait_inpos_fct() {
  SgenRecord& g = gen();
  if (g.inpos_counter != 0) {
    --g.inpos_counter;
    return;
  }
  g.common.move_active = 0;
  g.state = kSgenStopped;
  g.status &= ~kStatusMoveActive;
  g.state_fct = state_stopped_fct;
  // Only positioning moves report the target as reached; speed, halt and cyclic movements just
  // become inactive.
  if (g.move_type == kMoveAbsolute || g.move_type == kMoveRelative) {
    g.target_reached = kTargetReachedWord;
    g.status |= kStatusTargetReached;
  }
  // Called last, because a movement requested from there would otherwise be overwritten by the
  // stopped state.
  if ((g.gen_status & kStatusHomingActive) != 0) exec_v_move_ack();
}

// Ends any movement at once without a ramp and without reporting the target as reached. It also
// gives back a forced following mode, takes the drive from the cam automat and stops homing;
// callers that need braking start a stop ramp afterwards.
void stop_sgen_movement() {
  SgenRecord& g = gen();
  if (g.forced_following != 0) {
    release_lag_error();
    g.forced_following = 0;
  }
  g.target_reached = 0;
  g.common.move_active = 0;
  g.status &= ~(kStatusTargetReached | kStatusMoveActive);
  g.common.ev.armed = 0;
  g.state = kSgenStopped;
  g.state_fct = state_stopped_fct;
  glax->camaut[kCamAutReal].status &= ~kCamAutDrives;
  stop_refp();
}

uint16_t check_wr_move_active() {
  // Waiting for the position still counts as moving; writing is free only in the stopped state.
  return gen().state != kSgenStopped ? refuse(kErrMoveActive) : 0;
}

uint16_t sgen_check_controller_cmd_on() {
  return (gen().gen_status & kStatusHomingActive) != 0 ? refuse(kErrHomingActiveWr) : 0;
}

void update_status_cyclic_bits() {
  SgenRecord& g = gen();
  // The pending bits of the error FIFO and the position encoder's
  // referenced bit belong to the word as well: the manager learns from it
  // that there are error records to read and that the axis is referenced.
  const EncoderInterface* pos_enc = glax->enc.pos_enc;
  const uint32_t referenced = pos_enc != nullptr ? pos_enc->home_valid_status : 0;
  // Built anew from its sources on each call, so bits owned by others never stay behind in
  // g.status.
  g.status_cyclic = g.status | static_cast<uint32_t>(g.ctrl_status) |
                    static_cast<uint32_t>(g.drive_ready) | glax->msgs.error_status_word |
                    referenced | trace_status_bits();
}

uint16_t cyclic_check_limit_switch() {
  const SgenRecord& g = gen();
  if (g.ignore_limit_switch == 1) return 0;
  // Tested by speed and not by target, so an axis standing on a switch or leaving it is not
  // stopped.
  const float v = g.spf.out_speed;
  if (g.pos_limit_switch != 0 && v > kSpfEps) {
    pmod_write_error_fifo(kErrPosLimitSwitch, nullptr);
    stop_with_error_ramp();
    return 1;
  }
  if (g.neg_limit_switch != 0 && v < -kSpfEps) {
    pmod_write_error_fifo(kErrNegLimitSwitch, nullptr);
    stop_with_error_ramp();
    return 1;
  }
  return 0;
}

// Raises a stop deceleration that would carry the axis past the software end to v²/(2·d), but not
// above the limit record. At speed 100 and distance 4000 this is 1.25: a request of 0.5 gives
// 1.25, or 1.0 if the limit is 1.0. On or beyond the end the limit itself is the required value.
float check_increase_b_sw_end(float dec) {
  const SgenRecord& g = gen();
  if (g.sw_end_mode != 0) return dec;
  const SpfProfile& p = g.spf;
  // With a jolt time shorter than one cycle the output values are used, otherwise those of the
  // profile ahead of the filter.
  const bool unfiltered = g.stop_jolt_time < tc_cycle_time;
  const int32_t pos = unfiltered ? p.out_pos : p.prof_pos;
  const float frac = unfiltered ? p.out_frac : p.prof_frac;
  const float v = unfiltered ? p.out_speed : p.prof_speed;
  const float rest = 0.1f * tc_cycle_time;
  if (v > rest && dec < p.sw_dec_pos - kSpfEps) {
    const float d = spf_pos_diff(g.sw_ends.positive, 0.0f, pos, frac);
    const float max_dec = g.par[kSgenParLimits].dec_pos;
    const float need = d <= kSpfEps ? max_dec : v * v / (2.0f * d);
    if (dec < need) {
      pmod_write_error_resp(kWarnDecIncreasedPos, nullptr);
      return need < max_dec ? need : max_dec;
    }
  } else if (v < -rest && dec < p.sw_dec_neg - kSpfEps) {
    const float d = spf_pos_diff(pos, frac, g.sw_ends.negative, 0.0f);
    const float max_dec = g.par[kSgenParLimits].dec_neg;
    const float need = d <= kSpfEps ? max_dec : v * v / (2.0f * d);
    if (dec < need) {
      pmod_write_error_resp(kWarnDecIncreasedNeg, nullptr);
      return need < max_dec ? need : max_dec;
    }
  }
  return dec;
}

void init_abort_drive_event_bit(SgenCommonRecord* common) {
  if (common->stop_ev_status != nullptr) *common->stop_ev_status |= common->stop_ev_mask;
  // The time is loaded before the cyclic function is entered, which would otherwise see an old
  // value and could clear the bit too early.
  common->stop_ev_remaining = gen().stop_ev_min_time;
  enter_cycsysfct(&common->stop_ev_el, stop_ev_bit_cyc_fct, common);
}

void refp_v_move_rqst(int32_t direction, float speed, float acc) {
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  const float cmd = static_cast<float>(direction) * speed * tc_cycle_time;
  if (g.state != kSgenActive || p.filter_active == 0) init_ruck_filter(&p, p.out_pos, p.out_frac, p.out_speed);
  g.move_type = kMoveHomingSpeed;
  p.move_type = kMoveHomingSpeed;
  p.mode = kMoveHomingSpeed;
  p.target_speed = cmd;
  p.cmd_speed = cmd;
  p.v_lim_pos = speed * tc_cycle_time;
  p.v_lim_neg = -p.v_lim_pos;
  const float a = acc * tc2();
  p.acc_pos = p.acc_neg = p.dec_pos = p.dec_neg = p.sw_dec_pos = p.sw_dec_neg = a;
  g.trig_latch = nullptr;
  p.sw_end_mode = 1;
  p.brake_pos = 0;
  p.brake_neg = 0;
  p.settle = p.n;
  p.filter_active = static_cast<int8_t>(p.n > 1);
  sgen_set_status_moving(g);
  g.state = kSgenActive;
  g.state_fct = state_active_homing_fct;
  glax->camaut[kCamAutReal].status &= ~kCamAutDrives;
}

void state_active_cam_fct() {
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  const CamAutomat& a = glax->camaut[kCamAutReal];
  if (cyclic_check_limit_switch() != 0) return;
  const float a_limit = g.a_stop_max * tc2();
  if (g.sw_end_mode > 1) {
    // Step of the automat's output since the last target, minus the last target speed, gives the
    // acceleration asked for per cycle².
    const float acc = spf_pos_diff(a.set.integer, a.set.fraction, p.target_pos, p.target_pos_frac) - p.target_speed;
    if (std::fabs(acc) > a_limit) {
      cam_acc_stop(acc);
      return;
    }
    // The profile follows the output as a cyclic target; the movement
    // ends through the automat's abort, not through the profile.
    spf_cycle(&p);
    return;
  }
  const int32_t prev_pos = p.out_pos;
  const float prev_frac = p.out_frac;
  // The output is written before the checks because spf_sw_end works on the profile record; the
  // previous pair is kept for the speed and for a step back.
  p.out_pos = a.set.integer;
  p.out_frac = a.set.fraction;
  if (g.sw_end_mode == 0 && spf_sw_end(&p) != 0) {
    enter_wait_inpos(g);
    glax->camaut[kCamAutReal].status &= ~kCamAutDrives;
    return;
  }
  float speed = spf_pos_diff(p.out_pos, p.out_frac, prev_pos, prev_frac);
  float acc = speed - p.out_speed;
  if (std::fabs(acc) > a_limit) {
    // Back to the last accepted position, so the refused step is not output and the stop starts
    // from there; out_speed still holds the matching speed.
    p.out_pos = prev_pos;
    p.out_frac = prev_frac;
    cam_acc_stop(acc);
    return;
  }
  // An automat with status 0 has finished: the last position is still taken over, with speed and
  // acceleration set to zero.
  if (a.status == 0) {
    enter_wait_inpos(g);
    speed = acc = 0.0f;
  }
  p.out_speed = speed;
  p.out_acc = acc;
  p.prof_pos = p.out_pos;
  p.prof_frac = p.out_frac;
}

// Takes the automat out of the cycle and, if it was moving the axis, stops according to the
// reason. For an ordinary end with sw_end_mode below 2 no ramp is needed: the status cleared here
// makes state_active_cam_fct finish in its next call.
void sgen_cam_abortfct(uint16_t reason) {
  SgenRecord& g = gen();
  CamAutomat& a = glax->camaut[kCamAutReal];
  g.cam_hook = camaut_dummy_fct;
  a.status = 0;
  a.act_state = kCamAutIdle;
  const bool cam_moving = g.state == kSgenActive && g.move_type == kMoveCamAutomat;
  if (!cam_moving) return;
  if (reason == kAbortEnd && g.sw_end_mode >= 2) {
    camaut_movement_stop();
  } else if (reason == kAbortError) {
    stop_with_error_ramp();
  }
}

void camaut_movement_stop() {
  StopRampRecord& s = glax->stop_ramp;
  const uint8_t commanded = s.commanded;
  s.commanded = 1;  // no stop-event bit
  init_emergency_stop(static_cast<uint32_t>(StopRampCode::kLimitDec), 0);
  s.commanded = commanded;
}

// Moves output and targets by the same amount, so the distance still to go does not change.
void sgen_shift_position(int32_t delta_int, float delta_frac) {
  SpfProfile& p = gen().spf;
  const auto shift = [&](int32_t& integer, float& fraction) {
    // Added as unsigned values because a signed overflow would be undefined; the position wraps
    // from 2147483647 to -2147483648 instead.
    integer = static_cast<int32_t>(static_cast<uint32_t>(integer) + static_cast<uint32_t>(delta_int));
    spf_pos_add(&integer, &fraction, delta_frac);
  };
  shift(p.out_pos, p.out_frac);
  shift(p.target_pos, p.target_pos_frac);
  shift(gen().abs_target, gen().abs_target_frac);
  // The filter restarts on the shifted output, which keeps its speed.
  init_ruck_filter(&p, p.out_pos, p.out_frac, p.out_speed);
}

}  // namespace drv
