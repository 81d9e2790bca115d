// The load simulation: model selection, the single-mass, older single-mass,
// Maxwell-friction and external-position models, the conversion of
// revolutions into encoder increments with the motor-encoder and load
// gears, the simulated encoder read and the load-simulation ParIDs.
#include "drive/control/load_sim.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Doubles as the standstill threshold of the models, where speeds within ± this value count as
// zero, and as the smallest value accepted for parameters that must be positive.
constexpr float kSmallFloat = 1.1920929e-7f;
constexpr float kMinOutputSampleTime = 0.0002f;  // s: below this the sample's revolutions stay
constexpr float kInertiaPerPeakTorque = 0.00013333333f;  // 1/7500
constexpr float kInertiaFallback = 0.002f;    // kg m²
constexpr float kViscousPerInertia = 0.93626755f;
constexpr float kStaticPerInertia = 9.3626755f;
constexpr float kInertia2PerInertia = 10.0f;
// Reduced inertia of the two default masses: J1 J2 / (J1 + J2) with J2 = 10 J1 gives 10/11 J1.
// Changing kInertia2PerInertia therefore means changing this factor too.
constexpr float kCouplingShare = 0.90909094f;  // 10/11
constexpr float kDampingPerInertia = 628.31854f;   // 200 π
constexpr float kStiffnessPerInertia = 1579136.8f; // (400 π)²
// Equals 1 / kSmallFloat, so the deflection limit meets the 1 / gradient rule at the smallest
// gradient.
constexpr float kFrictionLimitMax = 8388608.0f;
constexpr float kInertiaMin = 1e-8f;
constexpr uint32_t kGearReverse = 255;
constexpr uint16_t kNoLoadEncoder = 292;  // "Function block: Constant zero"
constexpr uint16_t kVirtualEncPos = 1322;
constexpr uint16_t kVirtualEncFiltPos = 1379;

// The record of the axis that glax points to at the moment of the call; the helpers below take it
// from here instead of as a parameter.
LoadSimRecord& ls() { return glax->load_sim; }
EncoderInterface& speed_enc() { return *glax->enc.speed_enc; }

// An integer-plus-fraction source; unbound sources read 0.
float source_value(const int32_t* integer, const float* fraction) {
  float v = 0.0f;
  if (integer != nullptr) v += static_cast<float>(*integer);
  if (fraction != nullptr) v += *fraction;
  return v;
}
float additive_load() { return source_value(ls().add_load_int, ls().add_load_frac); }

// Quotient and remainder truncated toward zero.
int32_t div0(int32_t a, int32_t b) { return b != 0 ? a / b : 0; }
// With a zero divisor the quotient is 0 and the whole dividend is the remainder, so no division by
// zero takes place.
int32_t mod0(int32_t a, int32_t b) { return b != 0 ? a % b : a; }

// ---- increments ----

// The increments that n revolutions of this sample give the encoder.
int32_t get_inc_d_pos(LoadSimEncSim& s, const EncoderInterface& enc, float n) {
  // The fraction that does not fill an increment is carried into the next sample, so slow motion
  // is not lost to truncation. With 4096 increments, n = 0.001 gives 4.096: 4 increments go out
  // and 0.096 stays in carry.
  float x = n * static_cast<float>(enc.incr);
  s.incr_per_sample = x;
  x += s.carry;
  // Increments beyond the i32 range cannot be reached in one sample.
  const float k = std::trunc(std::fmax(std::fmin(x, 2147483520.0f), -2147483520.0f));
  // The accumulator is added to and subtracted from as unsigned, because a long travel may wrap it
  // past the i32 range and signed overflow would be undefined. The difference stays right across
  // the wrap.
  s.acc = static_cast<int32_t>(static_cast<uint32_t>(s.acc) + static_cast<uint32_t>(static_cast<int32_t>(k)));
  s.carry = s.carry_copy = x - k;
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(s.acc) - static_cast<uint32_t>(s.acc_prev));
  s.acc_prev = s.acc;
  return d;
}

// Δ through the motor-encoder gear of the speed controller (ParIDs 330/331).
int32_t motor_enc_gear(int32_t d, int32_t& remainder) {
  // Scales d by encoder revolutions over motor revolutions in integers, keeping the division's
  // rest in the caller's remainder. With 3 encoder to 2 motor revolutions the ratios are 1 and 1:
  // d = 5 gives out = 5 and remainder 5, which adds 2 more and leaves 1, so 7 of the exact 7.5 go
  // out now.
  LoadSimRecord& r = ls();
  if (glax->sctrl.gear_active == 0) return d;
  int32_t out = d * r.egear_int_ratio;
  remainder += d * r.egear_rem_ratio;
  const int32_t m = r.egear_motor_revs;
  if (m > 0 && (remainder > m || remainder < -m)) {
    out += remainder / m;
    remainder %= m;
  }
  return out;
}

// The speed and load encoders keep separate gear remainders, as sharing one would let either side
// use up the other's fractions.
void get_inc_d_pos_mgear(float n) {
  LoadSimRecord& r = ls();
  EncoderInterface& enc = speed_enc();
  enc.pos_diff = motor_enc_gear(get_inc_d_pos(r.speed_sim, enc, n), r.egear_rem_speed);
}

// The load side passes the motor-encoder gear first, then the direction, then the load gear out /
// in. With gear_in = 3 and gear_out = 1 the ratios are 0 and 1: d = 7 leaves lgear_rem at 7, which
// yields 2 increments and keeps 1 for the next sample.
void get_inc_d_pos_lgear(float n) {
  LoadSimRecord& r = ls();
  EncoderInterface& enc = *r.load_enc;
  int32_t d = motor_enc_gear(get_inc_d_pos(r.load_sim, enc, n), r.egear_rem_load);
  if (r.gear_dir != 0) d = -d;
  int32_t out = d * r.lgear_int_ratio;
  r.lgear_rem += d * r.lgear_rem_ratio;
  const auto in = static_cast<int32_t>(r.gear_in);
  if (r.lgear_rem >= in || r.lgear_rem <= -in) {
    out += r.lgear_rem / in;
    r.lgear_rem %= in;
  }
  enc.pos_diff = out;
}

void increments(float n) { load_sim_increments(n, n); }

// The revolutions of the sample: n = Y ω' once the sample is long enough.
float output_revs(float n_old, float omega) {
  // A long sample moves by the speed reached at its end, a short one by the speed it began with,
  // which the caller passes as n_old.
  LoadSimRecord& r = ls();
  return r.t > kMinOutputSampleTime ? r.y * omega : n_old;
}

// Moves the raw position by the sample's difference and counts the wraps.
void advance_raw(EncoderInterface& enc) {
  // The sum is formed in 64 bits so that it cannot overflow before the wraps are taken out. With
  // 4096 increments, raw 4000 and a difference of 200 give 4200, hence raw 104 and one revolution
  // more. The counter is not reduced and runs on modulo 2^32.
  int64_t raw = int64_t{*enc.raw_ptr} + enc.pos_diff;
  while (raw >= enc.incr) {
    raw -= enc.incr;
    ++enc.rev_count;
  }
  while (raw < 0) {
    raw += enc.incr;
    --enc.rev_count;
  }
  *enc.raw_ptr = static_cast<int32_t>(raw);
  enc.counter = static_cast<int32_t>(static_cast<uint32_t>(enc.counter) + static_cast<uint32_t>(enc.pos_diff));
}

// Sets the raw position to `raw` (external model), counting a crossing of
// the revolution boundary as a wrap so that the revolution count follows.
void resync_raw(EncoderInterface& enc, int32_t position) {
  if (enc.incr <= 0) return;
  // The remainder of a negative position is negative in C++, so one revolution is added to bring
  // raw into 0..incr - 1.
  int32_t raw = position % enc.incr;
  if (raw < 0) raw += enc.incr;
  int32_t step = raw - *enc.raw_ptr;
  // A jump of more than half a revolution is read as a boundary crossing. With 4096 increments and
  // half_incr 2048, going from raw 4000 to 104 is a step of -3896: the revolution count goes up
  // and the counter moves by +200.
  if (step < -enc.half_incr) {
    ++enc.rev_count;
    step += enc.incr;
  } else if (step > enc.half_incr) {
    --enc.rev_count;
    step -= enc.incr;
  }
  *enc.raw_ptr = raw;
  enc.counter = static_cast<int32_t>(static_cast<uint32_t>(enc.counter) + static_cast<uint32_t>(step));
}

// Model speeds are in rad/s while the viscous friction parameter is per revolution/s, hence the
// division by 2π. load_sim_sm_initialize builds its coefficients from eff_viscous, so this has to
// run before it.
void set_effective_friction() {
  LoadSimRecord& r = ls();
  r.eff_static = r.static_friction1;
  r.eff_viscous = r.viscous_friction1 / kTwoPi;
}

// Overwrites the mass, friction and coupling parameters with values scaled from one inertia, so
// earlier writes to those ParIDs do not survive a start of the default model.
void default_parameters() {
  LoadSimRecord& r = ls();
  float j = parid_row_f32(parid::id::motor_inertia);
  // The negated comparison also catches a NaN. The inertia is then estimated from the peak torque,
  // for example 30 gives 0.004 kg m², and if that is not positive either, the fixed fallback
  // applies.
  if (!(j >= kSmallFloat)) j = parid_row_f32(parid::id::motor_peak_torque) * kInertiaPerPeakTorque;
  if (!(j > 0.0f)) j = kInertiaFallback;
  r.inertia1 = j;
  r.viscous_friction1 = kViscousPerInertia * j;
  r.static_friction1 = r.eff_static = kStaticPerInertia * j;
  r.eff_viscous = kViscousPerInertia * j / kTwoPi;
  r.inertia2 = kInertia2PerInertia * j;
  r.static_friction2 = 0.0f;
  // Ten times the first mass's viscous friction, matching the tenfold inertia, so both masses have
  // the same ratio of friction to inertia.
  r.viscous_friction2 = kStaticPerInertia * j;
  r.damping = kCouplingShare * kDampingPerInertia * j;
  r.stiffness = kCouplingShare * kStiffnessPerInertia * j;
  // Revolutions per sample gained per unit of torque: the torque changes the speed by T / J, and
  // that speed covers T / 2π revolutions in a sample.
  r.old_coef = r.t * r.t / (kTwoPi * j);
}

void friction_filter_coefficients() {
  LoadSimRecord& r = ls();
  // First-order low-pass weights that add up to 1. A sample of 0.25 ms and a filter time of 1 ms
  // give 0.25 for the new value and 0.75 for the old. A filter time up to one sample, including 0,
  // switches the filter off and avoids dividing by zero.
  if (r.friction_filter_time <= r.t) {
    r.fric_k_filt = 1.0f;
    r.fric_k_keep = 0.0f;
  } else {
    r.fric_k_filt = r.t / r.friction_filter_time;
    r.fric_k_keep = 1.0f - r.fric_k_filt;
  }
}

// ---- ParID handlers ----

template <float LoadSimRecord::*Field>
void wr_float_min(ParIdWrRec* rec, float min) {
  // A value that the range check refuses leaves the field as it was. The wrappers below differ in
  // the lower bound: 0 for frictions, kSmallFloat where zero is not allowed.
  const float v = rec_f32(rec);
  if (check_range_fl(v, min, FLT_MAX) != 0) return;
  ls().*Field = v;
}
template <float LoadSimRecord::*Field>
void wr_non_negative(ParIdWrRec* rec) { wr_float_min<Field>(rec, 0.0f); }
template <float LoadSimRecord::*Field>
void wr_positive(ParIdWrRec* rec) { wr_float_min<Field>(rec, kSmallFloat); }

void load_wr_sim_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (v != kLoadSimExternal) {
    // Bit 15 selects between two separate number ranges, each with its own bounds; the external
    // model is accepted ahead of this check.
    const bool extended = (v & 0x8000) != 0;
    if (check_range_ui4(v, extended ? kLoadSimTwoMassBacklash : 0, extended ? kLoadSimMaxwell : kLoadSimTwoMassGear) != 0)
      return;
  }
  ls().model = static_cast<uint16_t>(v);
  // An accepted write restarts the simulation from standstill, even when the model number has not
  // changed.
  motor_load_init();
}

void load_wr_sim_inertia1(ParIdWrRec* rec) { wr_float_min<&LoadSimRecord::inertia1>(rec, kInertiaMin); }

void load_wr_sim_friction_gradient(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kSmallFloat, FLT_MAX) != 0) return;
  LoadSimRecord& r = ls();
  r.friction_gradient = v;
  // The limit is the deflection at which deflection times gradient reaches 1, so the elastic and
  // sliding branches of the Maxwell model meet without a step. A gradient of 0.01 gives a limit of
  // 100 units.
  r.friction_limit = v > kSmallFloat ? 1.0f / v : kFrictionLimitMax;
}

void load_wr_sim_friction_t_filt(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  ls().friction_filter_time = v;
  friction_filter_coefficients();
}

// A source ParID: the pair of addresses bound, then the ParID stored.
void wr_source(ParIdWrRec* rec, const int32_t** integer, const float** fraction, uint16_t* stored) {
  // The addresses are looked up into locals first, so a ParID that cannot be resolved leaves the
  // previous source bound and its number stored.
  const uint16_t parid = rec_u16(rec);
  const int32_t* i = nullptr;
  const float* f = nullptr;
  if (get_intflo_ptr(&i, &f, parid) != 0) return;
  *integer = i;
  *fraction = f;
  *stored = parid;
}

void load_wr_sim_add_load_parid(ParIdWrRec* rec) {
  LoadSimRecord& r = ls();
  wr_source(rec, &r.add_load_int, &r.add_load_frac, &r.add_load_parid);
}
void wr_sim_loadpos_parid(ParIdWrRec* rec) {
  LoadSimRecord& r = ls();
  wr_source(rec, &r.load_pos_int, &r.load_pos_frac, &r.load_pos_parid);
}
void wr_sim_motorpos_parid(ParIdWrRec* rec) {
  LoadSimRecord& r = ls();
  wr_source(rec, &r.motor_pos_int, &r.motor_pos_frac, &r.motor_pos_parid);
}
// The backlash sources swap sides when the speed encoder counts backwards.
void wr_backlash(ParIdWrRec* rec, bool positive, uint16_t* stored) {
  LoadSimRecord& r = ls();
  // The stored ParID stays with the side that was written; just the bound addresses swap. With dir
  // = -1, a write to the positive side binds the negative source. The direction is taken at the
  // time of the write.
  if (positive == (speed_enc().dir > 0)) {
    wr_source(rec, &r.backlash_pos_int, &r.backlash_pos_frac, stored);
  } else {
    wr_source(rec, &r.backlash_neg_int, &r.backlash_neg_frac, stored);
  }
}
void load_wr_sim_backlash_pos_parid(ParIdWrRec* rec) { wr_backlash(rec, true, &ls().backlash_pos_parid); }
void load_wr_sim_backlash_neg_parid(ParIdWrRec* rec) { wr_backlash(rec, false, &ls().backlash_neg_parid); }

template <uint32_t LoadSimRecord::*Field>
void wr_gear_rev(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 1, UINT32_MAX) != 0) return;
  // The ratios derived from the gear revolutions are computed in motor_load_init, not here.
  ls().*Field = v;
}

void wr_load_sim_gear_dir(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (v != 0 && v != kGearReverse) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  ls().gear_dir = v;
}

// Changes the simulated load encoder, and with the simulation running also hands the simulation
// over from the old encoder to the new one. Refused when check_wr_move_active reports nonzero.
void wr_load_sim_loadenc_s_act_parid(ParIdWrRec* rec) {
  if (check_wr_move_active() != 0) return;
  const uint16_t parid = rec_u16(rec);
  LoadSimRecord& r = ls();
  const bool sim_on = glax->ctrl.simulated != 0;
  EncoderInterface* old = r.load_enc;
  if (parid == kNoLoadEncoder) {
    // The speed encoder is left simulated even if it served as load encoder, because the motor
    // side still runs on it.
    if (sim_on && old != nullptr && old != glax->enc.speed_enc) enc_simu_off(old, 0);
    r.load_enc_parid = parid;
    r.load_enc = nullptr;
    r.load_enc_configured = r.load_enc_simulated = 0;
    return;
  }
  // The two virtual positions are turned into null before the lookup, so they end in the same
  // error answer as a ParID without an encoder.
  EncoderInterface* enc = parid == kVirtualEncPos || parid == kVirtualEncFiltPos ? nullptr : encoder_of_pos_parid(parid);
  if (enc == nullptr || enc_index(enc) < 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  r.load_enc_parid = parid;
  // With the simulation off the encoder is just noted; load_enc_simu_on switches it over later.
  if (!sim_on) {
    r.load_enc = enc;
    r.load_enc_configured = 1;
    return;
  }
  if (enc == old) return;
  if (old != nullptr && old != glax->enc.speed_enc) enc_simu_off(old, 0);
  r.load_enc = enc;
  r.load_enc_configured = 1;
  // A load encoder that is also the speed encoder must not be marked as simulated on its own, or
  // load_sim_increments would overwrite the motor's pos_diff with the load-gear result.
  if (enc == glax->enc.speed_enc) {
    r.load_enc_simulated = 0;
  } else {
    enc_simu_on(enc);
    r.load_enc_simulated = 1;
  }
}

#define AX(member) offsetof(DrvAxisRecord, load_sim.member)
namespace id = parid::id;
// The entries hold offsets into the axis record rather than addresses, so the table is not tied to
// one axis. Torsion, second-mass speed, state and friction torque have no write handler.
const ParIdBinding kBindings[] = {
    {id::sim_mode_model, AX(model), &load_wr_sim_mode},
    {id::sim_mode_inertia1, AX(inertia1), &load_wr_sim_inertia1},
    {id::sim_mode_static_friction1, AX(static_friction1), &wr_non_negative<&LoadSimRecord::static_friction1>},
    {id::sim_mode_viscous_friction1, AX(viscous_friction1), &wr_non_negative<&LoadSimRecord::viscous_friction1>},
    {id::sim_mode_par_additive_load, AX(add_load_parid), &load_wr_sim_add_load_parid},
    {id::sim_mode_inertia2, AX(inertia2), &wr_positive<&LoadSimRecord::inertia2>},
    {id::sim_mode_static_friction2, AX(static_friction2), &wr_non_negative<&LoadSimRecord::static_friction2>},
    {id::sim_mode_viscous_friction2, AX(viscous_friction2), &wr_non_negative<&LoadSimRecord::viscous_friction2>},
    {id::sim_mode_stiffness_coupling, AX(stiffness), &wr_positive<&LoadSimRecord::stiffness>},
    {id::sim_mode_damping_coupling, AX(damping), &wr_positive<&LoadSimRecord::damping>},
    {id::sim_mode_torsion_coupling, AX(torsion), nullptr},
    {id::sim_mode_speed_mass2, AX(speed2), nullptr},
    {id::sim_mode_state, AX(state), nullptr},
    {id::sim_mode_parid_pos_backlash, AX(backlash_pos_parid), &load_wr_sim_backlash_pos_parid},
    {id::sim_mode_parid_neg_backlash, AX(backlash_neg_parid), &load_wr_sim_backlash_neg_parid},
    {id::sim_mode_friction_torque, AX(friction_torque), nullptr},
    {id::sim_mode_static_friction_neg, AX(static_friction_neg), &wr_non_negative<&LoadSimRecord::static_friction_neg>},
    {id::sim_mode_static_friction_pos, AX(static_friction_pos), &wr_non_negative<&LoadSimRecord::static_friction_pos>},
    {id::sim_mode_friction_gradient, AX(friction_gradient), &load_wr_sim_friction_gradient},
    {id::sim_mode_friction_overshoot, AX(friction_overshoot), &wr_non_negative<&LoadSimRecord::friction_overshoot>},
    {id::sim_mode_friction_filter_time, AX(friction_filter_time), &load_wr_sim_friction_t_filt},
    {id::sim_mode_gearbox_input_rev, AX(gear_in), &wr_gear_rev<&LoadSimRecord::gear_in>},
    {id::sim_mode_gearbox_output_rev, AX(gear_out), &wr_gear_rev<&LoadSimRecord::gear_out>},
    {id::sim_mode_gearbox_dir, AX(gear_dir), &wr_load_sim_gear_dir},
    {id::sim_mode_parid_load_enc, AX(load_enc_parid), &wr_load_sim_loadenc_s_act_parid},
    {id::sim_mode_parid_load_pos, AX(load_pos_parid), &wr_sim_loadpos_parid},
    {id::sim_mode_parid_motor_pos, AX(motor_pos_parid), &wr_sim_motorpos_parid},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> load_sim_bindings() { return kBindings; }

// ---- model selection ----

void load_sim_increments(float n, float n_load) {
  get_inc_d_pos_mgear(n);
  if (ls().load_enc_simulated != 0 && ls().load_enc != nullptr) get_inc_d_pos_lgear(n_load);
}

// Sets the load gear to 1:1 for models without one. This also replaces the gear revolutions
// written through the ParIDs, so a later change to a geared model needs them written again.
void load_sim_gear_reset() {
  LoadSimRecord& r = ls();
  r.gear_in = r.gear_out = 1;
  r.gear_dir = 0;
  r.gear_ratio = 1.0f;
  r.lgear_int_ratio = 1;
  r.lgear_rem_ratio = 0;
  r.lgear_rem = 0;
}

// Exact solution of J dω/dt = τ - β ω for a torque held over one sample: a = exp(-T β / J) and b =
// (1 - a) / β. With T β / J = 0.1 and β = 0.8, b is about 0.119 and a about 0.905. Without viscous
// friction b becomes T / J and a is 1. Needs t, inertia1 and eff_viscous to be set beforehand.
void load_sim_sm_initialize() {
  LoadSimRecord& r = ls();
  const float beta = r.eff_viscous;
  const float j = r.inertia1;
  if (beta > 0.0f) {
    r.b = std::fmax((1.0f - std::exp(-r.t * beta / j)) / beta, 0.0f);
    r.a = 1.0f - beta * r.b;
  } else {
    r.a = 1.0f;
    r.b = j > 0.0f ? r.t / j : 0.0f;
  }
  r.y = r.t / kTwoPi;
  r.e = 0.0f;
}

// Restarts the simulation: clears the motion state, derives the gear ratios and sample time, then
// prepares and installs the selected model. The gear and sample time come before the switch
// because the model cases use or replace them.
void motor_load_init() {
  LoadSimRecord& r = ls();
  EncoderInterface& enc = speed_enc();
  // A two-mass construction still pending is not taken over by this model.
  load_sim_twomass_drop();
  r.omega = 0.0f;
  r.revs_per_sample = 0.0f;
  r.theta = r.omega1 = r.omega2 = 0.0f;
  r.backlash_offset = 0.0f;
  // Values of 2^31 and above count as 1, as below 1.
  if (r.gear_in == 0 || r.gear_in > INT32_MAX) r.gear_in = 1;
  if (r.gear_out == 0 || r.gear_out > INT32_MAX) r.gear_out = 1;
  // Load revolutions per motor revolution, negative when reversed, used to refer the load torque
  // to the motor. The integer pair below serves the increments: in = 10 and out = 1 give 0.1 here,
  // and 0 with remainder 1 there.
  r.gear_ratio = static_cast<float>(r.gear_out) / static_cast<float>(r.gear_in);
  if (r.gear_dir != 0) r.gear_ratio = -r.gear_ratio;
  r.lgear_int_ratio = static_cast<int32_t>(r.gear_out / r.gear_in);
  r.lgear_rem_ratio = static_cast<int32_t>(r.gear_out % r.gear_in);
  r.lgear_rem = 0;
  const auto enc_revs = static_cast<int32_t>(parid_row_u32(parid::id::sctrl_enc_gear_enc_rev));
  const auto motor_revs = static_cast<int32_t>(parid_row_u32(parid::id::sctrl_enc_gear_motor_rev));
  r.egear_int_ratio = div0(enc_revs, motor_revs);
  r.egear_rem_ratio = mod0(enc_revs, motor_revs);
  r.egear_motor_revs = motor_revs;
  r.egear_rem_speed = r.egear_rem_load = 0;
  r.t = enc.sample_time;
  r.inv_t = r.t > 0.0f ? 1.0f / r.t : 0.0f;
  // No model runs until one is installed; the encoders then stand still
  // rather than repeat their last difference.
  r.model_fct = nullptr;
  enc.pos_diff = 0;
  if (r.load_enc != nullptr) r.load_enc->pos_diff = 0;
  switch (r.model) {
    case kLoadSimDefault:
      default_parameters();
      load_sim_gear_reset();
      break;
    case kLoadSimSingleMass:
      load_sim_gear_reset();
      set_effective_friction();
      break;
    // Unlike its neighbours this case skips the gear reset and so keeps the ratios computed above.
    case kLoadSimSingleMassGear:
      set_effective_friction();
      break;
    case kLoadSimTwoMass:
    case kLoadSimTwoMassBacklash:
      load_sim_gear_reset();
      // Returns straight after the start call, since the code after the switch would install the
      // single-mass step instead.
      load_sim_twomass_start();
      return;
    case kLoadSimTwoMassGear:
      load_sim_twomass_start();
      return;
    case kLoadSimSingleMassOld:
      load_sim_gear_reset();
      r.old_coef = r.inertia1 > 0.0f ? r.t * r.t / (kTwoPi * r.inertia1) : 0.0f;
      r.state = kLoadSimStateOld;
      r.model_fct = &sim_load_cyc_singlemass_old;
      return;
    case kLoadSimMaxwell:
      set_effective_friction();
      load_sim_gear_reset();
      r.fric_ref_int = 0;
      r.fric_ref_frac = 0.0f;
      r.last_defl = 0.0f;
      r.defl_rate = 0.0f;
      if (r.friction_gradient <= kSmallFloat) r.friction_limit = kFrictionLimitMax;
      // Recomputed here because the weights depend on the sample time, which may have changed
      // since the filter time was written.
      friction_filter_coefficients();
      load_sim_sm_initialize();
      r.state = kLoadSimStateMaxwell;
      r.model_fct = &sim_load_cyc_singlemass_maxwell;
      return;
    case kLoadSimExternal: {
      load_sim_gear_reset();
      r.ext_motor_diff = r.ext_load_diff = 0;
      r.ext_phase = 0;
      r.state = kLoadSimStateExternal;
      const float ratio = r.t > 0.0f ? tc_cycle_time / r.t : 0.0f;
      // Power of two by which external_step divides a source difference. Adding 0.5 tolerates a
      // ratio slightly below a power of two: 1.9 gives log2(2.4) = 1.26, hence 1. A ratio of 1
      // gives 0, and negative results are raised to 0.
      r.ext_shift = static_cast<int16_t>(std::fmax(std::floor(std::log2(0.5f + ratio)), 0.0f));
      // The sources' present positions are the start: no jump at the first read.
      r.speed_sim.acc = r.motor_pos_int != nullptr ? *r.motor_pos_int : 0;
      r.load_sim.acc = r.load_pos_int != nullptr ? *r.load_pos_int : 0;
      r.model_fct = &sim_load_cyc_extenc;
      return;
    }
    default:
      return;
  }
  // Shared end of the default and the two single-mass cases, which have set the effective friction
  // by now.
  load_sim_sm_initialize();
  r.state = kLoadSimStateSingleMass;
  r.model_fct = &sim_load_cyc_singlemass;
}

// ---- models ----

void sim_load_cyc_singlemass() {
  // Advances the speed by one sample with static and brake friction opposing the motion. When at
  // rest, the mass starts to move once the torque exceeds that friction; otherwise w1 keeps its
  // initial 0.
  LoadSimRecord& r = ls();
  const float n_old = r.y * r.omega;
  r.revs_per_sample = n_old;
  const float tau = glax->ireg.torque - additive_load() * r.gear_ratio;
  const float f = r.eff_static + r.brake_torque;
  const float w = r.omega;
  float w1 = 0.0f;
  if (w > kSmallFloat) {
    w1 = r.a * w + r.b * (tau - f);
    // Friction can stop the mass but not drive it backwards. With a = 1, b = 0.125, ω = 0.1, f = 2
    // and no torque, w1 would be -0.15 and is set to 0. At τ = -5 the torque overcomes the
    // friction, so the reversal to -0.775 stands.
    if (w1 < 0.0f && tau + f >= 0.0f) w1 = 0.0f;
  } else if (w < -kSmallFloat) {
    w1 = r.a * w + r.b * (tau + f);
    if (w1 > 0.0f && tau - f <= 0.0f) w1 = 0.0f;
  } else if (tau - f > 0.0f) {
    w1 = r.b * (tau - f);
  } else if (tau + f < 0.0f) {
    w1 = r.b * (tau + f);
  }
  r.omega = w1;
  const float n = output_revs(n_old, w1);
  r.revs_per_sample = n;
  increments(n);
}

void sim_load_cyc_singlemass_old() {
  // Integrates revolutions per sample directly instead of ω, with torques scaled by old_coef.
  // Viscous friction uses the speed controller's actual speed rather than the model's own. The
  // additive load needs no gear factor, as motor_load_init has set the gear to 1:1.
  LoadSimRecord& r = ls();
  const float k = r.old_coef;
  const float delta = k * (glax->ireg.torque - r.viscous_friction1 * parid_row_f32(parid::id::sctrl_act_speed) -
                           additive_load());
  const float f = k * (r.static_friction1 + r.brake_torque);
  const float n = r.revs_per_sample;
  float n1 = 0.0f;
  if (n > kSmallFloat) {
    n1 = n + delta - f;
    // Same stopping rule as in the single-mass model: a sign change counts only if the drive
    // exceeds the friction in the new direction.
    if (n1 < 0.0f && delta + f >= 0.0f) n1 = 0.0f;
  } else if (n < -kSmallFloat) {
    n1 = n + delta + f;
    if (n1 > 0.0f && delta - f <= 0.0f) n1 = 0.0f;
  } else if (delta - f > 0.0f) {
    n1 = delta - f;
  } else if (delta + f < 0.0f) {
    n1 = delta + f;
  }
  r.revs_per_sample = n1;
  increments(n1);
}

void sim_load_cyc_singlemass_maxwell() {
  // Friction acts as a spring between the position and a reference point that is dragged along
  // once the spring is fully deflected. This holds the mass at rest without the separate
  // standstill branches of the other models.
  LoadSimRecord& r = ls();
  const EncoderInterface& enc = speed_enc();
  const float n_old = r.y * r.omega;
  // The actual position in units, split into whole units and fraction in
  // double so that a long travel keeps the fraction.
  const double p = (static_cast<double>(r.speed_sim.acc) + r.speed_sim.carry) * enc.units_per_incr;
  const double whole = std::floor(p);
  const auto u = static_cast<int32_t>(whole);
  const auto t = static_cast<float>(p - whole);
  // Whole units and fractions are subtracted separately, so the small deflection keeps its
  // precision far from zero.
  float delta = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(u) - static_cast<uint32_t>(r.fric_ref_int))) +
                (t - r.fric_ref_frac);
  float z = 0.0f;
  if (std::fabs(delta) < r.friction_limit) {
    z = delta * r.friction_gradient;
  } else {
    // The element slides: the reference follows at the deflection limit.
    delta = delta < 0.0f ? -r.friction_limit : r.friction_limit;
    // With a limit of 100 and the reference at 0, position 130 gives z = 1 and moves the reference
    // to 30. Turning back to 80 then leaves a deflection of 50 and z = 0.5, which produces the
    // hysteresis.
    z = delta < 0.0f ? -1.0f : 1.0f;
    const double ref = p - delta;
    const double ref_whole = std::floor(ref);
    r.fric_ref_int = static_cast<int32_t>(ref_whole);
    r.fric_ref_frac = static_cast<float>(ref - ref_whole);
  }
  r.defl_rate = (delta - r.last_defl) * r.fric_k_filt * r.inv_t + r.defl_rate * r.fric_k_keep;
  r.last_defl = delta;
  // The band spans from full negative to full positive friction, and z maps onto it. With 2
  // positive, 1 negative and no brake torque it is 3: z = 1 gives 2, z = -1 gives -1. The filtered
  // deflection rate adds the overshoot, and dir turns the result from the encoder's counting
  // direction into the motor's.
  const float band = r.static_friction_pos + r.static_friction_neg + 2.0f * r.brake_torque;
  const float ff = (band * (0.5f + 0.5f * (z + std::fmin(5.0f * band, r.friction_overshoot * r.defl_rate))) -
                    (r.static_friction_neg + r.brake_torque)) *
                   static_cast<float>(enc.dir);
  r.friction_torque = ff;
  float w1 = r.a * r.omega + r.b * (glax->ireg.torque - additive_load() - ff);
  // Clears residual speeds so that the mass comes to a true standstill instead of creeping.
  if (std::fabs(w1) < kSmallFloat) w1 = 0.0f;
  r.omega = w1;
  const float n = output_revs(n_old, w1);
  r.revs_per_sample = n;
  increments(n);
}

namespace {

// One encoder of the external model: reads its source in phase 0, spreads
// the difference over the samples of the source update.
void external_step(EncoderInterface& enc, LoadSimEncSim& s, int32_t& diff, const int32_t* source, int16_t phase,
                   int16_t shift) {
  if (phase == 0) {
    const int32_t src = source != nullptr ? *source : 0;
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(src) - static_cast<uint32_t>(s.acc));
    // Takes the shorter way round when the source wraps within a revolution: with 4096 increments,
    // 4000 to 100 is -3900 and becomes +196.
    if (d > enc.half_incr) d -= enc.incr;
    if (d < -enc.half_incr) d += enc.incr;
    diff = d;
    // The two phases add up to the full difference whatever the rounding: d = 5 with shift 1 gives
    // 2 now and 3 in the next sample, -5 gives -3 and -2. With shift 0 everything moves now and
    // the next sample stands still.
    enc.pos_diff = d >> shift;
    s.acc = src;
    // Set back by this sample's share because advance_raw adds pos_diff afterwards, which brings
    // the raw position onto the source value.
    resync_raw(enc, src - enc.pos_diff);
  } else {
    enc.pos_diff = diff - (diff >> shift);
  }
}

}  // namespace

void sim_load_cyc_extenc() {
  LoadSimRecord& r = ls();
  external_step(speed_enc(), r.speed_sim, r.ext_motor_diff, r.motor_pos_int, r.ext_phase, r.ext_shift);
  if (r.load_enc_simulated != 0 && r.load_enc != nullptr)
    external_step(*r.load_enc, r.load_sim, r.ext_load_diff, r.load_pos_int, r.ext_phase, r.ext_shift);
  // Toggled after both encoders have stepped, so that they read their sources in the same sample.
  r.ext_phase = static_cast<int16_t>(1 - r.ext_phase);
}

// ---- the simulated encoder ----

void get_sim_pos(EncoderInterface* enc) {
  LoadSimRecord& r = ls();
  // The model has to run first, as it writes the pos_diff values that advance_raw consumes.
  // Without a model they remain at the 0 set by motor_load_init.
  if (r.model_fct != nullptr) r.model_fct();
  advance_raw(*enc);
  // The load encoder is moved along in the same call; the comparison with enc keeps one encoder
  // from advancing twice.
  if (r.load_enc_simulated != 0 && r.load_enc != nullptr && r.load_enc != enc) advance_raw(*r.load_enc);
}

void load_enc_simu_on() {
  LoadSimRecord& r = ls();
  if (r.load_enc_configured == 0 || r.load_enc == nullptr) return;
  // The speed encoder is not switched on here and stays unmarked, so load_enc_simu_off will not
  // switch it off either.
  if (r.load_enc == glax->enc.speed_enc) {
    r.load_enc_simulated = 0;
    return;
  }
  enc_simu_on(r.load_enc);
  r.load_enc_simulated = 1;
}

void load_enc_simu_off() {
  LoadSimRecord& r = ls();
  if (r.load_enc_simulated != 0 && r.load_enc != nullptr) enc_simu_off(r.load_enc, 0);
  // load_enc and load_enc_configured are kept, so a later load_enc_simu_on finds the same encoder
  // again.
  r.load_enc_simulated = 0;
}

}  // namespace drv
