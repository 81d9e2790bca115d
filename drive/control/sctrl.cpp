// The speed controller: actual speed and commutation angle from the speed
// encoder, the set speed of the cascade mode, the PI step with its
// anti-windup, the speed monitoring, the encoder gear and the controller's
// ParIDs.
#include "drive/control/sctrl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/flux.h"
#include "drive/control/hwt_refgen.h"
#include "drive/control/ireg.h"
#include "drive/control/rc_ctrl.h"
#include "drive/motion/pbc.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/motion/sgen.h"

namespace drv {

namespace {

// The same value as FLT_EPSILON, 2^-23. Gains, times and constants below it count as zero before
// they are divided by.
constexpr float kEps = 1.1920929e-7f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
// The reciprocal of a proportional factor of (almost) zero.
constexpr float kInvKpZero = 8388608.0f;
constexpr float kFilterTcMax = 0.01f;  // s
constexpr int32_t kGearRevsMax = 10000;
constexpr float kLimitSpeedFactor = 1.1f;
constexpr float kRpmToRevS = 1.0f / 60.0f;
constexpr float kStopLimitUdcShare = 0.8f;
constexpr float kStopLimitCurrentFactor = 2.0f;
constexpr int32_t kCtrlStateSpeedCtrl = 12;   // up to this state no speed error
constexpr int32_t kCtrlModeBrakingFirst = 100;  // above: braking modes
constexpr uint16_t kCtrlStateMonitor = 14;    // the monitoring runs above this state
constexpr uint32_t kMonitorModeAutoBoth = 2;
constexpr uint32_t kMonitorModeAutoUdc = 3;
constexpr uint16_t kParIdPhasingMode = 276;
constexpr uint16_t kParIdCtrlMode = 328;
constexpr uint8_t kPhasingModeGearMax = 2;
constexpr uint16_t kMotorTypeInduction = 1;
constexpr uint16_t kCtrlStateAngle = 9;  // the induction motor's angle advances from here
constexpr uint16_t kParIdDefaultAddCurrent = 281;

SpeedCtrlData& sc() { return glax->sctrl; }

// Applies the upper bound last, so `hi` wins if the bounds ever cross.
float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Raw speed from the position difference of one sample.
float raw_speed(const EncoderInterface& e) {
  // speed_scale already holds the encoder gear and the sample time, so the result is the motor's
  // speed in rev/s, not the encoder's.
  return static_cast<float>(e.pos_diff) * e.inv_incr * sc().speed_scale;
}

// The model-based observer's speed correction, while it runs.
void model_based_correction(SpeedCtrlData& s) {
  // Has to run between raw_speed and filter_speed, so that the filter sees the corrected speed.
  // The hook goes first, so a correction it sets counts in the same sample.
  ModelBasedControl& m = glax->mbctrl;
  if (m.fb_on == 0) return;
  m.fb_hook();
  s.raw_speed -= m.n_corr;
}

// First-order low pass. The two weights add up to 1, which keeps the steady-state speed unchanged;
// with 1 and 0 the raw speed passes straight through.
void filter_speed(SpeedCtrlData& s) { s.act_speed = s.filt_b * s.raw_speed + s.filt_1mb * s.act_speed; }

float add_current_value() { return *sc().add_current; }

// ---- ParID handlers ----

void set_kp(float kp) {
  SpeedCtrlData& s = sc();
  s.kp = kp;
  // The substitute is 2^23, the reciprocal of kEps, so inv_kp has no jump where the division gives
  // way to it.
  s.inv_kp = kp <= kEps ? kInvKpZero : 1.0f / kp;
  // While the model-based feedback holds the effective pair, it keeps it.
  if (glax->mbctrl.fb_first != 0) return;
  s.kp_eff = s.kp;
  s.inv_kp_eff = s.inv_kp;
}

void sctrl_wr_kp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl_err(kErrOutsideRange, v, 0.0f, FLT_MAX) != 0) return;
  set_kp(v);
}

void sctrl_wr_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  // Stored first because set_i_speed reads it. Zero is accepted and switches the integral part
  // off.
  sc().tn = v;
  set_i_speed();
}

void sctrl_wr_filter_tc(ParIdWrRec* rec) { intern_wr_sctrl_ti_fil(rec_f32(rec), true); }

void sctrl_wr_limit(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  SpeedCtrlData& s = sc();
  // A value above the motor's limit is cut down without an error: with a motor limit of 50 rev/s,
  // writing 80 stores 50. Both directions are kept as positive magnitudes; calc_speed negates
  // limit_neg itself.
  const float limited = std::min(v, s.speed_limit_motor);
  if (rec->parid == parid::id::sctrl_speed_limit_pos_dir) {
    s.limit_pos = limited;
  } else {
    s.limit_neg = limited;
  }
}

void sctrl_wr_add_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // The lookup fills local pointers, so a ParID that fails it leaves the old source working.
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  SpeedCtrlData& s = sc();
  // The new source acts at once through the active pointers. The cfg pair is what sctrl_on copies
  // back, so both must be set.
  s.add_int_cfg = s.add_int = integer;
  s.add_frac_cfg = s.add_frac = fraction;
  s.add_parid = parid;
}

void sctrl_wr_enable_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  I4Source input{};
  if (get_i4_ptr_rd(&input, parid) != 0) return;
  sc().enable = input;
  sc().enable_parid = parid;
}

void sctrl_wr_add_current_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  sc().add_current = source;
  sc().add_current_parid = parid;
}

void sctrl_wr_gear(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 1, kGearRevsMax) != 0) return;
  SpeedCtrlData& s = sc();
  const bool enc = rec->parid == parid::id::sctrl_enc_gear_enc_rev;
  // The new value is checked together with the stored other half of the ratio before anything is
  // changed.
  if (sctrl_encgear_ok(enc ? s.motor_revs : v, enc ? v : s.enc_revs) != 0) return;
  if (enc) {
    s.enc_revs = v;
    // get_rho_sm scales the revolution counter with this reciprocal, so it has to follow every
    // change of enc_revs.
    s.inv_enc_revs = 1.0f / static_cast<float>(v);
  } else {
    s.motor_revs = v;
  }
  sctrl_encgear_set();
}

void sctrl_wr_stop_limit(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  // In the two automatic modes this value lasts only until the next set_axlim_dv_stop_auto, for
  // example at sctrl_on.
  sc().stop_limit = v;
}

void sctrl_wr_monitor_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, kMonitorModeAutoUdc) != 0) return;
  sc().monitor_mode = v;
  set_axlim_dv_stop_auto();
}

#define AX(member) offsetof(DrvAxisRecord, member)
// Ties each ParID to its place in the axis record and to its write handler; the measured and
// derived values at the end have none. The handlers for limit and gear serve two ParIDs each and
// tell them apart by rec->parid.
const ParIdBinding kBindings[] = {
    {parid::id::sctrl_prop_amp, AX(sctrl.kp), &sctrl_wr_kp},
    {parid::id::sctrl_int_action_time, AX(sctrl.tn), &sctrl_wr_tn},
    {parid::id::sctrl_filter_tc, AX(sctrl.filter_tc), &sctrl_wr_filter_tc},
    {parid::id::sctrl_speed_limit_pos_dir, AX(sctrl.limit_pos), &sctrl_wr_limit},
    {parid::id::sctrl_speed_limit_neg_dir, AX(sctrl.limit_neg), &sctrl_wr_limit},
    {parid::id::sctrl_parid_additive_set_val, AX(sctrl.add_parid), &sctrl_wr_add_parid},
    {parid::id::sctrl_parid_enable_input, AX(sctrl.enable_parid), &sctrl_wr_enable_parid},
    {parid::id::sctrl_parid_additive_current, AX(sctrl.add_current_parid), &sctrl_wr_add_current_parid},
    {parid::id::sctrl_enc_gear_enc_rev, AX(sctrl.enc_revs), &sctrl_wr_gear},
    {parid::id::sctrl_enc_gear_motor_rev, AX(sctrl.motor_revs), &sctrl_wr_gear},
    {parid::id::lim_speed_err_stop_move, AX(sctrl.stop_limit), &sctrl_wr_stop_limit},
    {parid::id::lim_speed_err_monitoring_mode, AX(sctrl.monitor_mode), &sctrl_wr_monitor_mode},
    {parid::id::sctrl_set_speed, AX(sctrl.set_speed), nullptr},
    {parid::id::sctrl_act_speed, AX(sctrl.act_speed), nullptr},
    {parid::id::sctrl_int_part, AX(sctrl.integral), nullptr},
    {parid::id::sctrl_int_factor, AX(sctrl.ts_tn), nullptr},
    {parid::id::sctrl_manipulated_var, AX(sctrl.output), nullptr},
    {parid::id::sctrl_speed_limit_motor, AX(sctrl.speed_limit_motor), nullptr},
    {parid::id::sctrl_sum_set_speeds, AX(sctrl.sum_set_speeds), nullptr},
    {parid::id::sctrl_speed_err, AX(sctrl.speed_err), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> sctrl_bindings() { return kBindings; }

void init_sctrl_first() {
  SpeedCtrlData& s = sc();
  // Works out as half of tc_cycle_time: 250 µs gives 125 µs.
  s.cycle_time = tc_cycle_time * 0.125f * 4.0f;
  s.inv_cycle_time = s.cycle_time > 0.0f ? 1.0f / s.cycle_time : 0.0f;
  s.filt_b = 1.0f;
  s.filt_1mb = 0.0f;
  // The sources start on dummies because calc_speed and add_current_value dereference them without
  // a null test.
  s.add_int_cfg = s.add_int = &dummy_zero;
  s.add_frac_cfg = s.add_frac = &dummy_r4_zero;
  s.enable = i4_word_source(&dummy_one);
  s.add_current_parid = kParIdDefaultAddCurrent;
  s.add_current = reinterpret_cast<const float*>(parid_var_ptr(kParIdDefaultAddCurrent));
  if (s.add_current == nullptr) s.add_current = &dummy_r4_zero;
  s.enc_revs = s.motor_revs = 1;
  s.inv_enc_revs = s.gear_x = s.inv_gear_x = 1.0f;
  s.speed_scale = s.inv_cycle_time;
  s.speed_limit_motor = FLT_MAX;
  s.limit_pos = s.limit_neg = FLT_MAX;
  set_kp(0.0f);
}

void sctrl_on() {
  SpeedCtrlData& s = sc();
  s.set_speed = s.set_speed_prev = 0.0f;
  s.output = 0.0f;
  s.monitor_flag = 0;
  s.integral = 0.0f;
  set_axlim_dv_stop_auto();
  // Returns to the configured source, whatever the active pointers were set to meanwhile.
  s.add_int = s.add_int_cfg;
  s.add_frac = s.add_frac_cfg;
  s.ts_tn_used = s.ts_tn;
  // Starts enabled, so ctrl_speed goes straight to the PI step unless the enable input is zero.
  s.enabled = 1;
  const EncoderInterface* e = glax->enc.speed_enc;
  s.elec_angle_per_incr = e->rad_per_incr * glax->ctrl.pole_pairs * s.gear_x;
  // Prefers the encoder's own sample time, since pos_diff spans that interval; without one, the
  // control cycle stands in.
  s.speed_scale = e->sample_time > 0.0f ? s.gear_x / e->sample_time : s.gear_x * s.inv_cycle_time;
}

// Clears the error so that no old value is left for the speed error monitoring. The other
// controller values stay until sctrl_on resets them.
void sctrl_off() { sc().speed_err = 0.0f; }

void get_rho_sm() {
  SpeedCtrlData& s = sc();
  CtrlRecord& c = glax->ctrl;
  const EncoderInterface& e = *glax->enc.speed_enc;
  s.raw_speed = raw_speed(e);
  model_based_correction(s);
  filter_speed(s);
  glax->ireg.emf_voltage = s.act_speed * glax->ireg.emf_const;
  // The last two terms lead the measured angle: one grows with the filtered speed, the other comes
  // from a selectable source. The filter must therefore have run before this line.
  float angle = e.commut_offset + static_cast<float>(e.raw_pos) * s.elec_angle_per_incr +
                s.act_speed * c.commut_advance + *glax->ireg.add_angle_src;
  if (s.gear_active != 0) {
    // Subtracts as unsigned, so an overflow of the position wraps in a defined way instead of
    // being undefined.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(e.raw_pos) - static_cast<uint32_t>(s.last_pos));
    s.last_pos = e.raw_pos;
    // A jump of more than half a revolution means the position wrapped; a large positive one is a
    // backward wrap. Each wrap moves the counter by the part of the gear ratio that raw_pos loses.
    // With 5 motor to 3 encoder revolutions the step is 2, so forward wraps give 2, then 4 reduced
    // to 1, then 3. A count of enc_revs is as good as 0, because the offset is then whole turns.
    if (d > e.half_incr) s.rev_counter -= s.remainder_step;
    if (d < -e.half_incr) s.rev_counter += s.remainder_step;
    if (s.rev_counter < 0) s.rev_counter += s.enc_revs;
    if (s.rev_counter > s.enc_revs) s.rev_counter -= s.enc_revs;
    s.gear_offset = static_cast<float>(s.rev_counter) * s.inv_enc_revs * kTwoPi * c.pole_pairs;
    angle += s.gear_offset;
  }
  // Removes whole turns but keeps the sign, so the result lies between -2π and 2π: 7.0 becomes
  // about 0.717, and -7.0 about -0.717.
  c.rotor_flux_angle = angle - std::trunc(angle / kTwoPi) * kTwoPi;
}

void get_rho_im() {
  SpeedCtrlData& s = sc();
  CtrlRecord& c = glax->ctrl;
  const EncoderInterface& e = *glax->enc.speed_enc;
  // Slip plus the rotor's electrical frequency in rad/s. It uses the unfiltered position
  // difference, so the filter time does not delay the flux angle.
  const float freq = flux_slip_frequency() +
                     static_cast<float>(e.pos_diff) * e.rad_per_incr * s.speed_scale * c.pole_pairs;
  glax->flux.flux_freq = freq;
  s.raw_speed = raw_speed(e);
  model_based_correction(s);
  filter_speed(s);
  // Below this state the speed is still updated, but the flux angle stands still.
  if (c.state < kCtrlStateAngle) return;
  s.flux_angle += s.cycle_time * freq;
  // One correction per call keeps the angle in -π..π, provided it moves by less than a full turn
  // per cycle.
  if (s.flux_angle > kPi) s.flux_angle -= kTwoPi;
  if (s.flux_angle <= -kPi) s.flux_angle += kTwoPi;
  // The lead terms go into the output only; added to flux_angle they would build up from cycle to
  // cycle.
  c.rotor_flux_angle = s.flux_angle + s.act_speed * c.commut_advance + *glax->ireg.add_angle_src;
}

void get_enc_speed() {
  if (glax->ctrl.active_mode == kCtrlModeUf) {
    get_rho_sgen();
  } else if (parid_row_u16(parid::id::motor_type) == kMotorTypeInduction) {
    get_rho_im();
  } else {
    get_rho_sm();
  }
  SpeedCtrlData& s = sc();
  s.abs_speed = std::fabs(s.act_speed);
  s.abs_speed_sum += s.abs_speed;
}

void calc_speed() {
  SpeedCtrlData& s = sc();
  float v = 0.0f;
  switch (glax->sched.cycle_time_mode) {
    case kCycleTimeModeStandard:
      // The mean of two samples halves a step of the set speed: from 10 to 12 rev/s it passes 11
      // first, then 12.
      v = (s.set_speed + s.set_speed_prev) * 0.5f;
      s.set_speed_prev = s.set_speed;
      break;
    case kCycleTimeModeFast4:
    case kCycleTimeModeFast8:
      // Called before set_speed is read, so a value it writes is used in this same sample.
      pos_ctrl_timint();
      v = s.set_speed;
      break;
    default:
      v = s.set_speed;
      break;
  }
  // Limits the cascade's set speed only; the additive sources are added afterwards.
  v = clamp(v, -s.limit_neg, s.limit_pos);
  s.sum_set_speeds = static_cast<float>(*s.add_int) + v + *s.add_frac;
}

void ctrl_speed() {
  SpeedCtrlData& s = sc();
  const CtrlRecord& c = glax->ctrl;
  if (c.state <= kCtrlStateSpeedCtrl || c.active_mode > kCtrlModeBrakingFirst) {
    // Lets the reported set speed follow the actual one while the controller is not in charge.
    s.sum_set_speeds = s.act_speed;
    return;
  }
  if (s.enabled == 0) {
    if (s.enable.value() == 0) return;
    s.enabled = 1;
    // Picks the set speed whose proportional part equals the present current, so that enabling
    // causes no jump. At 10 rev/s, 2 A and a gain of 0.5 it is 14 rev/s, and the error of 4 gives
    // 2 A again. The previous set speed is preset too, or the averaging in calc_speed would pull
    // the value off.
    const float start = s.kp_eff < kEps ? 0.0f : s.act_speed + c.isq / s.kp_eff;
    s.set_speed = s.set_speed_prev = start;
    s.integral = 0.0f;
    return;
  }
  if (s.enable.value() == 0) {
    s.enabled = 0;
    return;
  }
  calc_speed();
  s.speed_err = s.sum_set_speeds - s.act_speed;
  float p = s.speed_err * s.kp_eff;
  // The pitch error and backlash compensation adds its speed, the
  // repetitive control its learned correction of the proportional output
  // (or of the position error's share of it).
  if ((s.addon_flags & kSctrlAddonPbc) != 0) p += pbc_speed_ctrl_step() * s.kp_eff;
  if ((s.addon_flags & kSctrlAddonRcAny) != 0) {
    float x = p;
    if ((s.addon_flags & kSctrlAddonRcPos) != 0)
      x = glax->pctrl.lag_error * glax->enc.pos_enc->revs_per_unit * glax->pctrl.kv * s.kp_eff;
    // Added before the integral step, so the correction is integrated and also uses up part of the
    // current limit.
    p += rc_cyc(x);
  }
  // The integral is a current. With p at 4 A, a 125 µs cycle and an action time of 10 ms, it grows
  // by 0.05 A per sample.
  float i = s.integral + p * s.ts_tn_used;
  const float lim = i > 0.0f ? parid_row_f32(parid::id::tlim_pos_current_limit)
                             : parid_row_f32(parid::id::tlim_neg_current_limit);
  // Anti-windup: the integral may take only what the proportional part leaves of the limit. With
  // 10 A and p at 4 A it is held within 6 A; from 10 A upward it becomes zero. Both limits are
  // expected as positive magnitudes.
  const float reserve = std::max(lim - std::fabs(p), 0.0f);
  i = clamp(i, -reserve, reserve);
  s.integral = i;
  s.output = p + i + add_current_value();
}

float inverse_ctrl_speed() {
  const SpeedCtrlData& s = sc();
  const CtrlRecord& c = glax->ctrl;
  if (c.requested_mode == kCtrlModeUf) return s.set_speed;
  if (s.kp_eff < kEps) return s.act_speed;
  // Solves the PI equation for the set speed that gives the present current with the present
  // integral: 10 rev/s, 3 A, an integral of 1 A and a gain of 0.5 give 14 rev/s.
  return s.act_speed + (c.isq - s.integral) / s.kp_eff;
}

void set_i_speed() {
  SpeedCtrlData& s = sc();
  if (s.tn <= kEps) {
    s.ts_tn = s.ts_tn_used = 0.0f;
    // With a factor of zero the old integral would otherwise stay in the output as a constant
    // current.
    s.integral = 0.0f;
    return;
  }
  s.ts_tn = s.ts_tn_used = s.cycle_time / s.tn;
}

void sctrl_set_cycle_time(float cycle_time) {
  SpeedCtrlData& s = sc();
  s.cycle_time = cycle_time;
  // Needs a cycle time above zero. set_i_speed follows because its factor is cycle time over
  // action time.
  s.inv_cycle_time = 1.0f / cycle_time;
  set_i_speed();
}

void init_speed_limitation() {
  SpeedCtrlData& s = sc();
  float limit = parid_row_f32(parid::id::motor_max_speed) * kRpmToRevS;
  // Written as a negation so that NaN, as well as zero and negative values, means no limit.
  if (!(limit > 0.0f)) limit = FLT_MAX;
  s.speed_limit_motor = limit;
  // Overwrites limits written earlier through the ParIDs.
  s.limit_pos = s.limit_neg = limit;
  // The test torque fades out over the last tenth below the limit.
  hwt_refgen_speed_lim(limit, kHwtFadeStartRatio);
}

void speed_lim_observer() {
  SpeedCtrlData& s = sc();
  if (glax->ctrl.state <= kCtrlStateMonitor) return;
  if (s.monitor_mode != 0) {
    // monitor_flag latches the first event, so the error is reported and the ramp started once
    // until sctrl_on clears it.
    if (std::fabs(s.speed_err) > s.stop_limit && s.monitor_flag == 0) {
      pmod_write_error_fifo(kErrSpeedErrorStop, &s.stop_limit);
      init_emergency_ramp(error_ramp_code());
      s.monitor_flag = 1;
    }
    return;
  }
  // A limit of 50 rev/s trips above 55. With FLT_MAX as the limit the product overflows to
  // infinity, and the check cannot trip.
  if (std::fabs(s.act_speed) > kLimitSpeedFactor * s.speed_limit_motor) {
    if (s.monitor_flag == 0) {
      init_emergency_ramp(error_response_code());
      pmod_write_error_fifo(kErrSpeedLimitExceeded, &s.speed_limit_motor);
    }
    s.monitor_flag = 1;
  }
}

void set_axlim_dv_stop_auto() {
  SpeedCtrlData& s = sc();
  if (s.monitor_mode != kMonitorModeAutoBoth && s.monitor_mode != kMonitorModeAutoUdc) return;
  const float ke = glax->ireg.emf_const;
  const float udc = udc_voltage();
  // The speed at which the motor's EMF reaches 80 % of the usable bus voltage: 560 V, volt_util
  // 0.9 and 8 V per rev/s give 50.4 rev/s. Without an EMF constant there is no bound from the
  // voltage.
  const float voltage = ke < kEps ? FLT_MAX : kStopLimitUdcShare * udc * glax->ireg.volt_util / ke;
  if (s.monitor_mode == kMonitorModeAutoUdc) {
    s.stop_limit = voltage;
  } else {
    // The second bound is the error at which the proportional part alone asks for twice the
    // maximum current: 10 A and an inverse gain of 2 give 40 rev/s. The smaller bound counts.
    s.stop_limit = std::min(voltage, kStopLimitCurrentFactor * glax->ctrl.max_current * s.inv_kp_eff);
  }
}

uint16_t intern_wr_sctrl_ti_fil(float t, bool check) {
  if (check_range_fl(t, 0.0f, kFilterTcMax) != 0) return resp_error_no;
  SpeedCtrlData& s = sc();
  // The position controller's speed feed-forward filter has the same time.
  ffctrl_speed_filter(t);
  // A time of up to one cycle turns the filter off, which also keeps filt_b from exceeding 1. At
  // 125 µs per cycle, 500 µs gives weights of 0.25 and 0.75.
  if (t <= s.cycle_time) {
    s.filt_b = 1.0f;
    s.filt_1mb = 0.0f;
  } else {
    if (check && check_ctrl_cycle_time_mode() != 0) return resp_error_no;
    s.filt_b = s.cycle_time / t;
    s.filt_1mb = 1.0f - s.filt_b;
  }
  s.filter_tc = t;
  return 0;
}

uint16_t sctrl_encgear_ok(int32_t motor_revs, int32_t enc_revs) {
  // The induction motor's angle is integrated from frequency and does not use the revolution
  // counter, so any ratio will do.
  if (parid_row_u16(parid::id::motor_type) == kMotorTypeInduction) return 0;
  uint32_t info = 0;
  // Refused even for a 1:1 gear, whereas the U/f mode below objects only to unequal revolutions.
  // `info` carries the ParID that stands in the way.
  if (parid_row_u16(kParIdPhasingMode) > kPhasingModeGearMax) {
    info = kParIdPhasingMode;
  } else if (motor_revs != enc_revs && glax->ctrl.requested_mode == kCtrlModeUf) {
    // U/f mode turns a set-speed angle, not the encoder's.
    info = kParIdCtrlMode;
  }
  if (info == 0) return 0;
  pmod_write_error_resp(kErrParMissing, &info);
  return kErrParMissing;
}

void sctrl_encgear_set() {
  SpeedCtrlData& s = sc();
  EncoderInterface* e = glax->enc.speed_enc;
  const float x = static_cast<float>(s.motor_revs) / static_cast<float>(s.enc_revs);
  // The exact comparison is sound: equal integers divide to exactly 1, and unequal ones in the
  // permitted range cannot round to it.
  if (x != 1.0f) {
    if (s.gear_active == 0 && x != s.gear_x) {
      e->home_valid = 0;
      s.rev_counter = 0;
      // Starting from the present position keeps the first difference in get_rho_sm from looking
      // like a wrap.
      s.last_pos = e->raw_pos;
    }
    s.gear_active = 1;
  } else {
    if (s.gear_active != 0) e->home_valid = 0;
    s.gear_active = 0;
  }
  s.gear_x = x;
  s.inv_gear_x = 1.0f / x;
  // Whole motor turns per encoder turn do not change the angle, so only the remainder counts: 7 to
  // 2 gives 1, and 4 to 1 gives 0, which leaves the counter still.
  s.remainder_step = s.motor_revs % s.enc_revs;
}

}  // namespace drv
