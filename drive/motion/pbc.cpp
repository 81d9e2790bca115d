// Pitch error and backlash compensation: the mode write with its checks,
// the observer gains and the filter, the step machine, the compensation
// functions of the modes and the ParIDs.
#include "drive/motion/pbc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/control/encoder/encoder.h"
#include "drive/control/sctrl.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kSettleTolerance = 0.01f;  // units
constexpr uint16_t kSettleRounds = 250;
constexpr uint16_t kSettleRoundsMin = 2;
constexpr float kSetPosStep = 0.05f;       // units
constexpr int32_t kFfLimitFactor = 5;

PbcRecord& pbc() { return glax->pbc; }

uint16_t method_of(uint16_t mode) { return mode & kPbcMethodMask; }

// The speed-loop cycle (ParID 1229) and its inverse.
float sample_time() { return glax->ctrl.sctrl_cycle_time; }
float inv_sample_time() { return glax->ctrl.inv_sctrl_cycle_time; }

// Revolutions per unit of the motor encoder, signed by its count direction.
float units_factor() { return glax->enc.motor_enc->revs_per_unit; }

float arrester(const int32_t* integer, const float* fraction) {
  return static_cast<float>(*integer) + *fraction;
}
float reference_arrester(const PbcRecord& b) { return arrester(b.ref_int, b.ref_frac); }

PosPair act_of(const EncoderInterface* enc) { return {enc->act_int, enc->act_frac}; }
PosPair loop_set_position() { return {glax->pctrl.set_int, glax->pctrl.set_frac}; }
float pair_diff(PosPair a, PosPair b) { return spf_pos_diff(a.integer, a.fraction, b.integer, b.fraction); }

bool referenced(const PbcRecord& b) { return b.enc != nullptr && b.enc->home_valid != 0; }

void empty_fct(PbcRecord&) {}

// ---- the compensation functions (speed-loop samples) ----

// The motor increment since the previous one, from the position encoder.
void take_increment(PbcRecord& b) {
  const PosPair now = act_of(b.enc);
  b.motor_incr = pair_diff(now, b.prev_pos);
  b.prev_pos = now;
}

// The backlash observer: 1 at an arrester, 0 inside the backlash. The lower
// bound is the arrester of ParID 1514, the upper one that of 1515; the
// observer follows the motor's increments with the opposite sign, at most
// at the flange-change speed.
uint16_t pbc_bl_observer(PbcRecord& b) {
  b.lower = arrester(b.pos_int, b.pos_frac);
  b.upper = arrester(b.neg_int, b.neg_frac);
  const float c = -b.motor_incr;
  b.observer += c;
  if (b.observer <= b.lower || b.observer >= b.upper) {
    const float bound = b.observer <= b.lower ? b.lower : b.upper;
    b.observer = bound;
    b.comp_value = bound;
    b.output = 0.0f;
    b.ff_count = b.ff_limit;
    return 1;
  }
  const float h = b.flange_speed * sample_time();
  if (h > 0.0f) b.observer -= c - std::clamp(c, -h, h);
  b.comp_value = b.observer;
  return 0;
}

void pbc_dc_act_pos_nctrl(PbcRecord& b) {
  take_increment(b);
  b.output = 0.0f;
  pbc_bl_observer(b);
}

// Inside the backlash, while the feed-forward counter runs, the output
// drives the motor across the backlash toward the arrester of the set
// speed's direction.
void pbc_dc_act_pos_ctrl(PbcRecord& b) {
  take_increment(b);
  if (pbc_bl_observer(b) != 0) return;
  b.output = 0.0f;
  const float band = (b.upper - b.lower) * b.noise_limit;
  if (!(b.comp_value > b.lower + band && b.comp_value < b.upper - band) || b.ff_count == 0) return;
  --b.ff_count;
  const SpeedCtrlData& s = glax->sctrl;
  const float direction = s.sum_set_speeds * sample_time() * static_cast<float>(b.enc->dir);
  if (direction == 0.0f) return;
  const float distance = (direction > 0.0f ? b.lower : b.upper) - b.comp_value;
  b.output = b.gain1 * distance - b.gain2 * s.act_speed - s.sum_set_speeds;
}

void pbc_sc(PbcRecord& b) { b.output += b.incr_per_sample; }

// Mode 5: the compensation moves from one arrester to the other, at most at
// the flange-change speed, when the set position reverses.
void pbc_dc_set_pos(PbcRecord& b) {
  const float e = b.lower;
  const float f = b.upper;
  const float d = b.m5_state - b.motor_incr;
  const float g = std::min((e - f) * b.noise_limit, -kSetPosStep);
  const float h = -g;
  if (d < g) {
    b.aimed = &b.lower;
    b.m5_step = -kSetPosStep;
  } else if (d > h) {
    b.aimed = &b.upper;
    b.m5_step = kSetPosStep;
  }
  const float rate = b.flange_speed * sample_time();
  const float r = std::clamp((*b.aimed - b.comp_value + b.m5_step) * b.one_minus_k, -rate, rate);
  b.comp_value += r;
  float to_lower = e - b.comp_value;
  float to_upper = f - b.comp_value;
  if (b.comp_value <= e) {
    b.comp_value = e;
    b.output = 0.0f;
    to_lower = 0.0f;
    to_upper = f - e;
  } else if (b.comp_value >= f) {
    b.comp_value = f;
    b.output = 0.0f;
    to_lower = e - f;
    to_upper = 0.0f;
  } else {
    b.output = -(r * units_factor()) * inv_sample_time();
  }
  b.m5_state = std::min({std::max({g, d, to_lower}), h, to_upper});
}

// ---- set-up ----

// The filter of modes 3..5 from the compensation time.
void blcomp_init_filter(PbcRecord& b) {
  if (tc_cycle_time < b.comp_time) {
    b.k = std::exp(-tc_cycle_time / b.comp_time);
    b.one_minus_k = 1.0f - b.k;
  } else {
    b.k = 0.0f;
    b.one_minus_k = 1.0f;
  }
  b.deriv_gain = -(b.one_minus_k * units_factor() * inv_tc_cycle_time);
}

// The observer gains of mode 2: false, with the gains 0, when the
// parameters give none.
bool set_observer_gains(PbcRecord& b) {
  b.gain1 = b.gain2 = 0.0f;
  const float w = sample_time();
  const float t = b.comp_time;
  const float j = b.inertia;
  const float kp = glax->sctrl.kp_eff;
  const float k = kp * glax->ctrl.torque_const * kInvTwoPi;
  // A motor without torque constant gives no gain either (J/K).
  if (j < kEps || kp < kEps || t < kEps || k < kEps) return false;
  const float o = std::exp(-w / t);
  const float v = std::exp(-w * k / j);
  const float u = 1.0f - v;
  const float jk = j / k;
  const float w1 = w - jk * u;
  const float m = u * jk * u;
  const float tv = v * w1;
  const float r = w1 + m - tv;
  // Gain 2 divides by u as gain 1 by r.
  if (std::fabs(r) < kEps || std::fabs(u) < kEps) return false;
  const float g1 = (o - 1.0f) * (o - 1.0f) / r;
  const float gain2 = (v + 2.0f * std::sqrt(g1 * (w1 + m - tv)) - g1 * w1 - 1.0f) / u;
  const float gain1 = -(units_factor() * g1);
  if (!std::isfinite(gain1) || !std::isfinite(gain2)) return false;
  b.gain1 = gain1;
  b.gain2 = gain2;
  return true;
}

void pbc_cyclic_swint(void* argument);

// Ends the compensation: the encoder and the position controller without
// it, the step machine out of the cyclic list. An error status stays.
void pbc_stop_fcnt(PbcRecord& b) {
  glax->sctrl.addon_flags &= ~kSctrlAddonPbc;
  delete_cycsysfct(&b.cyc_el);
  b.settle_acc = 0.0f;
  b.mode = 0;
  b.settle_count = 0;
  b.comp_value = 0.0f;
  b.output = 0.0f;
  b.deriv = 0.0f;
  if (b.status != kPbcStatusError) b.status = kPbcStatusOff;
  reset_pctrl_s_act_comp();
  b.function = &empty_fct;
  if (b.enc != nullptr) {
    b.enc->comp_off_int = &dummy_zero;
    b.enc->comp_off_frac = &dummy_r4_zero;
  }
  b.enc_comp_active = 0;
}

void blcomp_pbc_mode(ParIdWrRec* rec) {
  PbcRecord& b = pbc();
  const uint16_t mode = rec_u16(rec);
  const uint16_t method = method_of(mode);
  if (method == kPbcOff) {
    b.status = kPbcStatusOff;
    pbc_stop_fcnt(b);
    return;
  }
  if (method > kPbcSetPosition) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (b.status != kPbcStatusOff && b.status != kPbcStatusError) return;  // running: ignored
  if (glax->enc.pos_enc->home_valid == 0) {
    pmod_write_error_resp(kErrNotReferenced, nullptr);
    return;
  }
  if (check_wr_move_active() != 0) return;
  b.mode = mode;
  if ((mode & kPbcNegReference) != 0) {
    b.ref_int = b.neg_int;
    b.ref_frac = b.neg_frac;
  } else {
    b.ref_int = b.pos_int;
    b.ref_frac = b.pos_frac;
  }
  b.status = kPbcStatusStart;
  b.error_info = 0;
  b.comp_value = 0.0f;
  b.motor_incr = 0.0f;
  if (method >= kPbcPitch) blcomp_init_filter(b);
  if (method == kPbcObserverFf && !set_observer_gains(b)) {
    b.error_info = kPbcInfoParameters;
    b.status = kPbcStatusError;  // reported by the step machine
  }
  enter_cycsysfct_front(&b.cyc_el, &pbc_cyclic_swint, nullptr);
  glax->sctrl.addon_flags |= kSctrlAddonPbc;
}

// The compensation value is applied to the position encoder.
void apply_to_encoder(PbcRecord& b) {
  EncoderInterface* enc = glax->enc.pos_enc;
  b.enc = enc;
  enc->comp_off_int = &dummy_zero;
  enc->comp_off_frac = &b.comp_value;
  b.enc_comp_active = 1;
  enc->comp_enable = &b.enc_comp_active;
}

// Settling: the compensation value follows the reference arrester until it
// stays within 0.01 units of it (at least two rounds); 250 rounds without
// that end the compensation.
uint16_t settle_step(PbcRecord& b) {
  const float d = reference_arrester(b) - b.comp_value;
  const bool off = std::fabs(d) > kSettleTolerance;
  if (b.settle_count < (off ? kSettleRounds : kSettleRoundsMin)) {
    b.comp_value = b.settle_acc + d;
    b.settle_acc = b.comp_value;
    ++b.settle_count;
    return kPbcStatusSettle;
  }
  b.settle_acc = 0.0f;
  if (off) {
    b.error_info = kPbcInfoNotSettled;
    b.comp_value = 0.0f;
    return kPbcStatusError;
  }
  b.settle_count = 0;
  b.observer = b.comp_value;
  return kPbcStatusSelect;
}

// The position controller takes the compensated position; then the mode's
// function.
uint16_t select_step(PbcRecord& b) {
  b.prev_pos = act_of(b.enc);
  b.motor_incr = 0.0f;
  set_pctrl_s_act_comp();
  switch (method_of(b.mode)) {
    case kPbcObserver:
      b.function = &pbc_dc_act_pos_nctrl;
      return kPbcStatusBacklash;
    case kPbcObserverFf:
      b.function = &pbc_dc_act_pos_ctrl;
      return kPbcStatusBacklash;
    case kPbcPitch:
      b.function = &empty_fct;
      return kPbcStatusPitch;
    case kPbcPitchFiltered:
      b.function = &pbc_sc;
      b.filt_pos = reference_arrester(b);
      return kPbcStatusPitch;
    default:
      b.lower = arrester(b.pos_int, b.pos_frac);
      b.upper = arrester(b.neg_int, b.neg_frac);
      b.prev_set = loop_set_position();
      b.m5_state = 0.0f;
      if ((b.mode & kPbcNegReference) != 0) {
        b.aimed = &b.upper;
        b.m5_step = kSetPosStep;
      } else {
        b.aimed = &b.lower;
        b.m5_step = -kSetPosStep;
      }
      b.function = &pbc_dc_set_pos;
      return kPbcStatusBacklash;
  }
}

// The lost reference ends a running compensation.
uint16_t reference_lost(PbcRecord& b) {
  b.error_info = kPbcInfoNotReferenced;
  b.output = 0.0f;
  b.observer = 0.0f;
  return kPbcStatusError;
}

uint16_t pitch_step(PbcRecord& b) {
  if (!referenced(b)) return reference_lost(b);
  const float a = reference_arrester(b);
  b.comp_value = a;
  if (method_of(b.mode) == kPbcPitchFiltered) {
    // The output steps from the previous derivative to the new one over
    // the speed-loop samples of this cycle.
    b.output = b.deriv;
    b.deriv = (a - b.filt_pos) * b.deriv_gain;
    b.incr_per_sample = (b.deriv - b.output) * sample_time() * inv_tc_cycle_time;
    b.filt_pos = a * b.one_minus_k + b.filt_pos * b.k;
  } else {
    b.output = 0.0f;
  }
  return kPbcStatusPitch;
}

// With the controller off the speed loop does not run: the increments are
// taken here, once per cycle. With the controller on, mode 5 spreads the
// set position's step of this cycle over its speed-loop samples.
uint16_t backlash_step(PbcRecord& b) {
  if (!referenced(b)) return reference_lost(b);
  const bool set_position = method_of(b.mode) == kPbcSetPosition;
  const PosPair set = loop_set_position();
  if (glax->sgen.ctrl_status == 0) {
    if (set_position) {
      b.motor_incr = pair_diff(set, b.prev_set);
    } else {
      take_increment(b);
      pbc_bl_observer(b);
    }
  } else if (set_position) {
    b.motor_incr = pair_diff(set, b.prev_set) * sample_time() * inv_tc_cycle_time;
  }
  b.prev_set = set;
  return kPbcStatusBacklash;
}

void pbc_cyclic_swint(void*) {
  PbcRecord& b = pbc();
  b.load_pos = act_of(glax->enc.pos_enc);
  uint16_t next = b.status;
  switch (b.status) {
    case kPbcStatusStart:
      b.settle_count = 0;
      apply_to_encoder(b);
      next = kPbcStatusSettle;
      break;
    case kPbcStatusSettle:
      next = kPbcStatusSettleCheck;  // one cycle for the encoder to apply the value
      break;
    case kPbcStatusSettleCheck:
      next = settle_step(b);
      break;
    case kPbcStatusSelect:
      next = select_step(b);
      break;
    case kPbcStatusPitch:
      next = pitch_step(b);
      break;
    case kPbcStatusBacklash:
      next = backlash_step(b);
      break;
    case kPbcStatusError:
      pmod_write_error_fifo(kErrAddFunctionError, &b.error_info);
      pbc_stop_fcnt(b);
      return;
    default:
      break;
  }
  b.status = next;
}

// ---- ParID handlers ----

void pbc_wr_comp_time(ParIdWrRec* rec) {
  PbcRecord& b = pbc();
  const float v = rec_f32(rec);
  const float w = sample_time();
  if (v != 0.0f && check_range_fl_err(kErrOutsideRange, v, w, FLT_MAX) != 0) return;
  b.comp_time = v;
  const int64_t samples = w > 0.0f ? f32_to_i32_sat(v / w) : 0;
  b.ff_limit = static_cast<uint16_t>(std::min<int64_t>(kFfLimitFactor * samples, UINT16_MAX));
  if (method_of(b.mode) == kPbcSetPosition) blcomp_init_filter(b);
}

void pbc_wr_range(ParIdWrRec* rec) {
  PbcRecord& b = pbc();
  const float v = rec_f32(rec);
  const float max = rec->parid == id::pbc_noise_limit ? 1.0f : FLT_MAX;
  if (check_range_fl_err(kErrOutsideRange, v, 0.0f, max) != 0) return;
  switch (rec->parid) {
    case id::pbc_inertia_backlash: b.inertia = v; break;
    case id::pbc_noise_limit: b.noise_limit = v; break;
    default: b.flange_speed = v; break;
  }
}

void pbc_wr_arrester_parid(ParIdWrRec* rec) {
  PbcRecord& b = pbc();
  const uint16_t parid = rec_u16(rec);
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  if (rec->parid == id::pbc_parid_pos_arrester) {
    b.pos_int = integer;
    b.pos_frac = fraction;
    b.pos_parid = parid;
  } else {
    b.neg_int = integer;
    b.neg_frac = fraction;
    b.neg_parid = parid;
  }
}

#define AX(member) offsetof(DrvAxisRecord, pbc.member)
const ParIdBinding kBindings[] = {
    {id::pbc_mode, AX(mode), &blcomp_pbc_mode},
    {id::pbc_comp_time, AX(comp_time), &pbc_wr_comp_time},
    {id::pbc_inertia_backlash, AX(inertia), &pbc_wr_range},
    {id::pbc_noise_limit, AX(noise_limit), &pbc_wr_range},
    {id::pbc_parid_pos_arrester, AX(pos_parid), &pbc_wr_arrester_parid},
    {id::pbc_parid_neg_arrester, AX(neg_parid), &pbc_wr_arrester_parid},
    {id::pbc_load_pos, AX(load_pos), nullptr},
    {id::pbc_comp_output, AX(output), nullptr},
    {id::pbc_max_speed_flange_change, AX(flange_speed), &pbc_wr_range},
    {id::pbc_status, AX(status), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> pbc_bindings() { return kBindings; }

void init_pbc_var() {
  PbcRecord& b = pbc();
  b.function = &empty_fct;
  b.pos_int = b.neg_int = b.ref_int = &dummy_zero;
  b.pos_frac = b.neg_frac = b.ref_frac = &dummy_r4_zero;
  b.aimed = &b.lower;
}

float pbc_speed_ctrl_step() {
  PbcRecord& b = pbc();
  b.function(b);
  return b.output;
}

}  // namespace drv
