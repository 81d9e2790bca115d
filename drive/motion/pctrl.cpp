// The position controller: its states, the set-position ring, the control
// law, the lag-error monitoring, the take-over at switch-on, switching on and
// off, the actual-position source and the PLC simulation mode.
#include "drive/motion/pctrl.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/induction_stop.h"
#include "drive/control/ireg.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/service_par.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_ctrl_state.h"
#include "kpd/kpd_resync.h"
#include "kpd/kpd_sim_switch.h"
#endif

namespace drv {

namespace {

// Serves both as the shortest delay time that counts as non-zero and as the start value of the
// lag-error stop limit.
constexpr float kEps = 1.1920929e-7f;
// Controller states the loop waits for: from 13 the speed controller runs,
// from 16 the switch-on has finished; at 8 and below nothing is controlled.
constexpr uint16_t kCtrlStateSpeedCtrl = 13;
constexpr uint16_t kCtrlStateControlled = 8;
constexpr int32_t kCtrlModeBrakingFirst = 101;
constexpr uint32_t kModeBitStartFromZero = 0x1;
constexpr uint16_t kParIdCycleTimeMode = 145;
constexpr float kLimitDefault = 1.0e30f;
constexpr float kKvDefault = 50.0f;
constexpr float kEnableDecDefault = 500000.0f;  // units/s²

PctrlRecord& pc() { return glax->pctrl; }
SgenRecord& gen() { return glax->sgen; }

float pair_diff(PosPair a, PosPair b) { return spf_pos_diff(a.integer, a.fraction, b.integer, b.fraction); }
PosPair pair_plus(PosPair a, float delta) {
  spf_pos_add(&a.integer, &a.fraction, delta);
  return a;
}

PosPair act_pair() { return {pc().act_int, pc().act_frac}; }
PosPair set_pair() { return {pc().set_int, pc().set_frac}; }
void put_set(PosPair p) {
  pc().set_int = p.integer;
  pc().set_frac = p.fraction;
}
PosPair gen_pair() { return {gen().spf.out_pos, gen().spf.out_frac}; }
// The set value generator's set position (input and output of its profile).
void put_gen(PosPair p) {
  // The profile's input and output are written together, so the generator goes on from the new
  // position instead of jumping back to its old one.
  SpfProfile& s = gen().spf;
  s.out_pos = s.prof_pos = p.integer;
  s.out_frac = s.prof_frac = p.fraction;
}

// In these two modes control_law only prepares steps for the cycle, and pos_ctrl_timint writes the
// speed controller's set speed.
bool fast_mode() {
  const uint32_t m = glax->sched.cycle_time_mode;
  return m == kCycleTimeModeFast4 || m == kCycleTimeModeFast8;
}

bool torque_ff_enabled() { return glax->ctrl.torque_ff != 0; }

float speed_ctrl_set_speed() { return parid_row_f32(parid::id::sctrl_set_speed); }  // rev/s
void put_speed_ctrl_set_speed(float rev_s) { parid_put_row_f32(parid::id::sctrl_set_speed, rev_s); }
float speed_enc_revs_per_unit() { return glax->enc.speed_enc->revs_per_unit; }

void zero_torque_ff() { parid_put_row_f32(parid::id::ff_set_stator_current, 0.0f); }

void zero_gen_speed() {
  gen().spf.out_speed = 0.0f;
  gen().spf.out_acc = 0.0f;
}

// The controller status (ParID 465) that the status word carries.
void set_ctrl_status(int32_t value) { gen().ctrl_status = value; }

void or_row_u32(uint16_t parid, uint32_t set, uint32_t clear) {
  uint8_t* p = parid_var_ptr(parid);
  // A ParID without a variable is skipped silently. The value is read and written with memcpy
  // because the row is a plain byte pointer that need not be aligned for a uint32_t.
  if (p == nullptr) return;
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  v = (v & ~clear) | set;
  std::memcpy(p, &v, sizeof v);
}

// ---- the set-position ring ----

PosPair ring_read(PctrlReader& r) {
  PctrlRecord& c = pc();
  // The index moves on before the read, while ring_write stores first and moves on afterwards. A
  // reader that starts at index 0 therefore lags the writer by ring_len - 1 cycles. With n_total =
  // 2 the ring has 3 slots: the reader passes slots 1 and 2 and reads slot 0 in the third cycle,
  // two cycles after it was written.
  r.index = r.index + 1 < c.ring_len ? r.index + 1 : 0;
  // Slot 0 is the first one written after a reset, so from the wrap on the reader finds real
  // entries. Until then it delivers its extrapolation, which advances by one increment per cycle.
  if (r.index == 0) r.filling = 0;
  if (r.filling == 0) return c.ring[r.index];
  const PosPair out = r.extrapolation;
  r.extrapolation = pair_plus(r.extrapolation, c.increment);
  return out;
}

void ring_write(PosPair p) {
  PctrlRecord& c = pc();
  c.ring[c.writer] = p;
  c.writer = c.writer + 1 < c.ring_len ? c.writer + 1 : 0;
}

}  // namespace

// Takes the present distance between the loop's actual position and the speed encoder as the
// offset, so the two-encoder error that monitor() forms starts at zero. It has to run again
// whenever either position gets a new reference. A distance of 12.25 is kept as 12 and 0.25, and
// with a single encoder the offset is zero.
void lreg_motor_encod_delta() {
  PctrlRecord& c = pc();
  const DrvEncoders& e = glax->enc;
  c.homing_offset = e.pos_enc->homing_offset;
  if (glax->ctrl.two_encoders != 0) {
    const float d = spf_pos_diff(c.act_int, c.act_frac, e.speed_enc->act_int, e.speed_enc->act_frac);
    const int32_t whole = f32_to_i32_sat(d);
    c.enc_offset_int = whole;
    c.enc_offset_frac = d - static_cast<float>(whole);
  } else {
    c.enc_offset_int = 0;
    c.enc_offset_frac = 0.0f;
  }
}

namespace {

// The source pointers follow the actual-position ParID, which the
// controller mode may also change.
void follow_act_source() {
  PctrlRecord& c = pc();
  const uint16_t parid = glax->enc.pctrl_act_parid;
  // Does nothing while the ParID is unchanged. rebind_act_source relies on this: it records the
  // ParID but points to other variables, and those pointers stay until the ParID changes.
  if (parid == c.bound_parid) return;
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // If the ParID does not resolve, the old source stays in use and bound_parid stays old, so the
  // next cycle tries again.
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return;
  c.act_src_int = integer;
  c.act_src_frac = fraction;
  c.bound_parid = parid;
}

// ---- monitoring ----

void lag_error_stop(uint16_t error, const float* info) {
  pmod_write_error_fifo(error, info);
  init_emergency_ramp(error_ramp_code());
}

// Runs after the control law, on the lag error it has just stored. The warning bit follows the
// error in both directions, whereas exceeding the stop limit writes an error and starts the
// emergency ramp.
void monitor() {
  PctrlRecord& c = pc();
  // Releases pos_ctrl_timint for this cycle. pctrl_cycle clears the flag at its start, so a cycle
  // that returns before the control law leaves the speed-loop samples idle.
  c.loop_ran = 1;
  const float e = std::fabs(c.lag_error);
  if (e > c.lag_warning) {
    gen().status |= kStatusLagWarning;
  } else {
    gen().status &= ~kStatusLagWarning;
  }
  if (e > c.lag_stop) lag_error_stop(kErrLagStop, &c.lag_error);
  if (glax->ctrl.two_encoders != 0) {
    const EncoderInterface* s = glax->enc.speed_enc;
    PosPair p = pair_plus({s->act_int, s->act_frac}, c.enc_offset_frac);
    // Added as unsigned so that the integer position wraps around at its range limit instead of
    // overflowing a signed value, which would be undefined.
    p.integer = static_cast<int32_t>(static_cast<uint32_t>(p.integer) + static_cast<uint32_t>(c.enc_offset_int));
    c.lag2_error = pair_diff(p, act_pair());
    // The difference is computed in every state that reaches this point, but it causes a stop only
    // once the take-over has finished.
    if (std::fabs(c.lag2_error) > c.lag2_limit && c.state == kPctrlActive)
      lag_error_stop(kErrTwoEncoderStop, &c.lag2_error);
  }
}

// ---- the control law ----

void control_law_timint(PosPair p3, float v_ff);

// A virtual encoder with a mode follows the second reader's reference; as
// the position encoder, its lag offset (taken at its transitions) is taken
// out of the lag error.
void publish_venc_reference(PosPair p2, float* e) {
  const DrvEncoders& enc = glax->enc;
  const VencRecord& v = enc.venc;
  if (v.work == nullptr || v.mode == 0) return;
  PctrlRecord& c = pc();
  // With torque feed forward the reference is taken half a cycle back, using the feed-forward
  // speed of the previous cycle: at 1000 units/s and a 1 ms cycle it is shifted by 0.5 units.
  const PosPair ref = torque_ff_enabled() ? pair_plus(p2, -0.5f * tc_cycle_time * c.v_ff_prev) : p2;
  encod0_publish_reference(ref.integer, ref.fraction);
  if (enc.pos_enc == &enc.virt) *e -= static_cast<float>(v.lag_off_int) + v.lag_off_frac;
}

void control_law() {
  PctrlRecord& c = pc();
  // Written before the reads, so that with n_total = 0 the single slot already holds this cycle's
  // position when the readers reach it.
  ring_write(gen_pair());
  PosPair p1 = ring_read(c.reader1);
  PosPair p2 = ring_read(c.reader2);
  const PosPair p3 = ring_read(c.reader3);
  // With two prediction cycles of 1 ms and reader 2 being 4 units ahead, the feed-forward speed is
  // 4 / 0.002 = 2000 units/s. Without prediction both readers deliver the same position, so the
  // speed is set to zero and no division takes place.
  float v_ff = c.n_predict != 0 ? pair_diff(p2, p1) * c.inv_t_predict : 0.0f;
  if (torque_ff_enabled()) {
    const float v_raw = v_ff;
    // The speed function gets pointers and may change the speed and both positions, so all later
    // steps have to use the values it leaves. The torque function gets the speed from before that
    // change.
    c.ff_speed(&v_ff, &p2, &p1);
    c.ff_torque(v_raw);
  }
  // Saved before the new value replaces it, because publish_venc_reference needs last cycle's
  // speed.
  c.v_ff_prev = c.v_ff;
  c.v_ff = v_ff;
  if (fast_mode()) {
    control_law_timint(p3, v_ff);
    return;
  }
  // Formed before put_set overwrites the previous set position, which is the other end of the
  // difference.
  c.set_speed = pair_diff(p1, set_pair()) * inv_tc_cycle_time;
  put_set(p1);
  // With the loop's own set position as its actual position (ParID 230 =
  // 113) the actual position follows the set position: it is this cycle's,
  // not the one taken at the start of the cycle, which lags by one cycle and
  // would add kv x tc x speed to the set speed.
  if (c.act_src_int == &c.set_int) {
    c.act_int = c.set_int;
    c.act_frac = c.set_frac;
  }
  float e = pair_diff(p1, act_pair());
  publish_venc_reference(p2, &e);
  uint32_t bits = 0;
  // The mask is either all ones or zero. Zero turns the error into 0.0, so the P part vanishes,
  // the integrator gets no input and the monitoring sees no lag error; the axis then runs on feed
  // forward alone. force_lag_error and release_lag_error switch it.
  std::memcpy(&bits, &e, sizeof bits);
  bits &= c.lag_mask;
  std::memcpy(&e, &bits, sizeof e);
  c.lag_error = e;
  float out = c.kv * e;
  if (out > c.p_max) out = c.p_max;
  if (out < -c.p_max) out = -c.p_max;
  if (c.tn != 0.0f) {
    // The integrator gets only what the P part leaves of i_max. With i_max = 100 and a P part of
    // 80 it may reach 20; with a P part of 120 the limit is 0 and the integrator is emptied. This
    // keeps it from winding up while the P part is large.
    float limit = c.i_max - std::fabs(out);
    if (limit < 0.0f) limit = 0.0f;
    float i = c.integrator + c.kv * c.tc_tn * e;
    if (i > limit) i = limit;
    if (i < -limit) i = -limit;
    c.integrator = i;
    out += i;
  }
  // The feed forward and the controller output are in units/s and are converted with the speed
  // encoder's factor. The additional input is added after the conversion, so it has to be in
  // rev/s.
  put_speed_ctrl_set_speed(*c.add_speed + (v_ff + out) * speed_enc_revs_per_unit());
}

// The interpolating law of cycle-time modes 1 and 2: the steps that each
// speed-loop call of this cycle adds (pos_ctrl_timint).
void control_law_timint(PosPair p3, float v_ff) {
  PctrlRecord& c = pc();
  const PosPair raw = p3;
  // Moves the position back by the distance covered in k2 seconds: with k2 = 0.00035 s and 1000
  // units/s that is 0.35 units. The unshifted value is kept for the next cycle's difference.
  p3 = pair_plus(p3, -pair_diff(p3, c.p3_prev) * inv_tc_cycle_time * c.k2);
  c.p3_prev = raw;
  const float g = pair_diff(p3, c.base) * inv_tc_cycle_time;
  // The speed changes linearly over the cycle and reaches g after tc/ts samples.
  c.speed_step = (g - c.target_speed) * c.ts_tc;
  // This offset makes the set position continuous from cycle to cycle. Ramping from v0 to v1, the
  // samples end at base + v1 x (tc + ts) / 2, and the next cycle starts at base + v1 x tc - v1 x
  // (tc - ts) / 2, which is the same point.
  put_set(pair_plus(c.base, -c.target_speed * c.half_tc_ts));
  // Starts the ramp from the exact target of the last cycle, so rounding errors of the samples do
  // not build up.
  c.set_speed = c.target_speed;
  c.base = p3;
  c.target_speed = g;
  c.ff_step = c.ts_tc * (v_ff - c.ff_running);
}

void reset_ring() {
  PctrlRecord& c = pc();
  // One slot more than the total delay, because the slot being written is counted too. The start
  // indices set the delays: n_total cycles for reader 1 and n_total - n_predict for reader 2. They
  // stay inside the ring as long as n_predict does not exceed n_total.
  c.ring_len = static_cast<uint32_t>(c.n_total) + 1;
  c.writer = 0;
  c.reader1.index = 0;
  c.reader1.filling = 1;
  c.reader2.index = static_cast<uint32_t>(c.n_predict);
  c.reader2.filling = 1;
  c.reader3.index = static_cast<uint32_t>(c.n_predict < 2 ? c.n_predict : 2);
  c.reader3.filling = 1;
}

// The chain restarts from the loop set position `set` with `speed`
// (units/s): the readers extrapolate from it, the set value generator runs
// n_t cycles ahead.
void restart_chain(PosPair set, float speed) {
  PctrlRecord& c = pc();
  // The generator and the readers count in units per cycle, so the speed is converted once here:
  // 1000 units/s at 1 ms is 1 unit. The start positions are spaced by the delays, so the
  // extrapolated values run into the ring's first entry without a step.
  const float step = speed * tc_cycle_time;
  put_set(set);
  c.set_speed = speed;
  c.increment = step;
  c.reader1.extrapolation = set;
  c.reader2.extrapolation = pair_plus(set, step * static_cast<float>(c.n_predict));
  put_gen(pair_plus(set, step * static_cast<float>(c.n_total)));
  gen().spf.out_speed = step;
  gen().spf.out_acc = 0.0f;
  reset_ring();
}

#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
// Every position of the chain at `p`, at rest (the drive-over-I/O build
// resynchronises in kpd/kpd_resync.cpp).
void chain_at_rest(PosPair p) {
  // Besides the ring this clears the state of the interpolating law, so that neither law carries
  // on with an old speed.
  PctrlRecord& c = pc();
  put_set(p);
  put_gen(p);
  c.reader1.extrapolation = c.reader2.extrapolation = c.reader3.extrapolation = p;
  c.p3_prev = c.base = p;
  c.target_speed = c.speed_step = c.ff_running = c.ff_step = 0.0f;
  c.increment = 0.0f;
  c.set_speed = 0.0f;
  zero_gen_speed();
  reset_ring();
}
#endif

// ---- ParID 110 and the simulation mode ----

void sim_status(bool on) {
  if (on) {
    or_row_u32(parid::id::status_general_bits, kGeneralBitSimulation, 0);
    gen().status |= kStatusSimulation;
  } else {
    or_row_u32(parid::id::status_general_bits, 0, kGeneralBitSimulation);
    gen().status &= ~kStatusSimulation;
  }
}

}  // namespace

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// Resets indices and filling flags but not the extrapolated positions, which the readers deliver
// until the ring has filled. They have to be set to match.
void kpd_reset_delay_line() { reset_ring(); }
#endif

// ---- start-up ----

void init_lreg_first() {
  PctrlRecord& c = pc();
  // Clears the pointers as well. The loop uses its inputs and feed-forward functions without a
  // null check, so each needs a valid default below before the first cycle.
  std::memset(&c, 0, sizeof c);
  // With this start value practically any lag error stops the axis until a real limit is set,
  // while the warning limit is so high that it does not respond.
  c.lag_stop = kEps;
  c.lag_warning = kLimitDefault;
  c.kv = kKvDefault;
  c.inv_kv = 1.0f / kKvDefault;
  c.p_max = kLimitDefault;
  c.motor_revs = 1;
  c.enable_parid = parid::id::fb_constant_one;
  c.enable_input = i4_word_source(&dummy_one);
  c.add_speed = &dummy_r4_zero;
  c.ff_speed = &lreg_ffctrl_standard;
  c.ff_torque = &lreg_ffctrl_fric_standard;
  init_ffctrl_first();
  c.dec_enable_pos = c.dec_enable_neg = kEnableDecDefault;
  init_stop_ramp_first();
  // Forces follow_act_source to resolve the configured ParID. The position encoder's own position
  // is set first, as the source to use if that fails.
  c.bound_parid = 0;
  c.act_src_int = &glax->enc.pos_enc->act_int;
  c.act_src_frac = &glax->enc.pos_enc->act_frac;
  follow_act_source();
  c.act_int = *c.act_src_int;
  c.act_frac = *c.act_src_frac;
  c.lag_mask = ~0u;
  c.add_lag = &dummy_r4_zero;
  reset_ring();
  c.state = kPctrlOff;
}

// A null source selects a constant zero, so the control laws can read the input without a check.
void pctrl_set_add_input(const float* src) { pc().add_speed = src != nullptr ? src : &dummy_r4_zero; }
// Added to the lag error before the gain in pos_ctrl_timint; the once-per-cycle law does not use
// it.
void pctrl_set_fast_add_input(const float* src) { pc().add_lag = src != nullptr ? src : &dummy_r4_zero; }

void pctrl_set_timint_mode(uint32_t mode, float ts) {
  PctrlRecord& c = pc();
  constexpr float kK1[2] = {0.00015f, 0.000075f};  // s
  constexpr float kK2[2] = {0.00035f, 0.000275f};  // s
  // Other modes leave the stored factors as they are. The factors hold the cycle time as it is
  // now, so they have to be computed again when it changes, and ts must not be zero.
  if (mode != kCycleTimeModeFast4 && mode != kCycleTimeModeFast8) return;
  const unsigned i = mode == kCycleTimeModeFast4 ? 0 : 1;
  c.ts = ts;
  c.inv_ts = 1.0f / ts;
  c.ts_tc = ts * inv_tc_cycle_time;
  c.half_tc_ts = 0.5f * (tc_cycle_time - ts);
  c.k1 = kK1[i];
  c.k2 = kK2[i];
}

// One speed-loop sample of the interpolating law. It advances speed, position and feed forward by
// the steps control_law_timint prepared and computes the speed controller's set speed from them.
void pos_ctrl_timint() {
  PctrlRecord& c = pc();
  if (c.loop_ran == 0) return;
  // The speed is stepped before it is integrated; the start offset chosen in control_law_timint is
  // matched to this order.
  c.set_speed += c.speed_step;
  put_set(pair_plus(set_pair(), c.set_speed * c.ts));
  c.ff_running += c.ff_step;
  const EncoderInterface* pos = glax->enc.pos_enc;
  // Between two cycles the actual position is carried on by the encoder increments of each sample.
  // pctrl_cycle then reads it from the source again, so rounding does not accumulate.
  const float moved = static_cast<float>(pos->pos_diff) * pos->units_per_incr;
  const PosPair act = pair_plus(act_pair(), moved);
  c.act_int = act.integer;
  c.act_frac = act.fraction;
  c.lag_error = pair_diff(set_pair(), act);
  put_speed_ctrl_set_speed((c.ff_running + (c.lag_error + *c.add_lag) * c.kv) * speed_enc_revs_per_unit() +
                           *c.add_speed);
  c.act_speed = moved * c.inv_ts;
}

// ---- the cycle ----

void init_delta_pos(PosPair delta) {
  PctrlRecord& c = pc();
  PosPair p = set_pair();
  // Unsigned addition lets the integer part wrap around without signed overflow.
  p.integer = static_cast<int32_t>(static_cast<uint32_t>(p.integer) + static_cast<uint32_t>(delta.integer));
  p = pair_plus(p, delta.fraction);
  put_set(p);
  sgen_shift_position(delta.integer, delta.fraction);
  // All readers start from the shifted position with a zero increment, since the old ring entries
  // still refer to the former zero point.
  c.reader1.extrapolation = c.reader2.extrapolation = c.reader3.extrapolation = p;
  c.p3_prev = c.base = p;
  encod0_publish_reference(p.integer, p.fraction);
  // The actual position is read from its source again, not shifted here. A shift made there shows
  // up at once and does not appear as a speed or a lag error.
  c.act_int = *c.act_src_int;
  c.act_frac = *c.act_src_frac;
  c.increment = 0.0f;
  reset_ring();
  SgenCommonRecord& period = gen().common;
  if (period.period != 0 && period.watched_pos != nullptr) sgen_reset_modulo_offset(&period);
}

// Used while the loop does not control: the generator and the set position follow the actual
// position, so a later switch-on starts from where the axis stands.
void copy_act2set() {
  PctrlRecord& c = pc();
  c.set_speed = c.act_speed;
  put_gen(act_pair());
  put_set(act_pair());
  c.lag_error = 0.0f;
  c.integrator = 0.0f;
  gen().status &= ~kStatusLagWarning;
  const PosPair act = act_pair();
  encod0_loop_stopped(act.integer, act.fraction);
}

// The state machine of the loop. A case that leaves the switch with break runs the control law and
// the monitoring; one that returns leaves the speed controller's set speed to others in this
// cycle.
void pctrl_cycle() {
  PctrlRecord& c = pc();
  follow_act_source();
  const PosPair now{*c.act_src_int, *c.act_src_frac};
  // Has to come before the new position is stored. In the fast modes pos_ctrl_timint has already
  // moved the stored position and computed the speed itself, so that speed is kept if the loop
  // ran.
  if (!(fast_mode() && c.loop_ran != 0)) c.act_speed = pair_diff(now, act_pair()) * inv_tc_cycle_time;
  c.act_int = now.integer;
  c.act_frac = now.fraction;
  c.loop_ran = 0;
  const uint16_t cs = glax->ctrl.state;
  switch (c.state) {
    case kPctrlOff:
      copy_act2set();
      return;
    case kPctrlWaitSpeedCtrl:
      if (cs == kCtrlStateError) c.state = kPctrlOff;
      if (cs < kCtrlStateSpeedCtrl || c.enable_input.value() == 0) {
        copy_act2set();
        return;
      }
      // The first cycle with a running speed controller restarts the chain, using the recorded
      // reason for switching on. The following cycles run the take-over until it is done.
      if (c.switch_on != kSwitchOnNone) {
        init_lreg_ctrl_on();
        c.switch_on = kSwitchOnNone;
        c.takeover_done = 0;
      } else if (c.takeover_done == 0) {
        stop_ctrl_on();
      }
      // The loop already controls in states 13 to 15; from 16 on the switch-on counts as finished
      // and the next state follows.
      if (cs > 15) c.state = kPctrlStart;
      break;
    case kPctrlStart:
    case kPctrlActive:
    case kPctrlSwitchingOff:
      if (c.state == kPctrlStart) {
        // The take-over goes on until it is done or the generator starts a movement, which then
        // ends it.
        if (c.takeover_done == 0 && gen().state != kSgenActive) {
          stop_ctrl_on();
        } else {
          c.takeover_done = 1;
          c.state = kPctrlActive;
        }
      }
      // Below this state, or in a mode from 101 on, the loop may no longer act and goes straight
      // to off.
      if (cs > kCtrlStateControlled && glax->ctrl.active_mode < kCtrlModeBrakingFirst) {
        if (c.enable_input.value() == 0) {
          if (c.state == kPctrlSwitchingOff) {
            c.state = kPctrlOff;
            c.lag_error = 0.0f;
          } else {
            c.state = kPctrlWaitSpeedCtrl;
            // Once the enable input returns, init_lreg_ctrl_on finds this reason and uses the
            // enable decelerations instead of the generator's limits.
            c.switch_on = kSwitchOnEnableBack;
          }
          zero_torque_ff();
          stop_sgen_movement();
          return;
        }
        break;
      }
      c.lag_error = 0.0f;
      if (c.state != kPctrlSwitchingOff) {
        zero_gen_speed();
        stop_sgen_movement();
      }
      c.state = kPctrlOff;
      return;
    case kPctrlStopRamp:
      if (cs < kCtrlStateRefGen) {
        c.lag_error = 0.0f;
        zero_gen_speed();
        gen().common.move_active = 0;
        gen().status &= ~kStatusMoveActive;
        c.state = kPctrlOff;
        return;
      }
      // A set-position ramp drives the set value generator's set position,
      // which the loop follows; the speed ramp replaces the loop.
      if (glax->stop_ramp.kind == kStopKindSpeedRamp) {
        copy_act2set();
        emergency_ramp_cycle();
        return;
      }
      if (glax->stop_ramp.kind == kStopKindSetPosition) {
        emergency_stop();
      } else if (glax->stop_ramp.kind == kStopKindSpeedCtrlRamp) {
        // The stop of a torque control mode that is switching off: until
        // the enable input is back the loop waits as when off; then it
        // restarts on the actual position and the stop takes over.
        if (c.enable_input.value() == 0) {
          copy_act2set();
          return;
        }
        init_lreg_ctrl_on();
        // Both fields are settled here because the pending stop brings the axis to rest, and no
        // take-over may run against it.
        c.switch_on = kSwitchOnNone;
        c.takeover_done = 1;
        start_pending_stop();
      }
      break;
    default:
      return;
  }
  control_law();
  monitor();
}

// Restarts the loop without a jump in the speed controller's set speed. It needs a current actual
// position and the reason in switch_on; the caller clears the reason afterwards.
void init_lreg_ctrl_on() {
  PctrlRecord& c = pc();
  const float tc = tc_cycle_time;
  float start = c.act_speed;
  if (c.switch_on == kSwitchOnNone ||
      (c.switch_on == kSwitchOnCommand && (c.mode_bits & kModeBitStartFromZero) != 0))
    start = 0.0f;
  c.integrator = 0.0f;
  c.v_ff = c.n_predict != 0 ? start : 0.0f;
  const EncoderInterface* s = glax->enc.speed_enc;
  // The lag error for which the loop reproduces the present set speed. With a set speed of 600
  // units/s, a feed forward of 500 and kv = 50 it is 2 units, and 500 + 50 x 2 gives 600 again.
  float d = (speed_ctrl_set_speed() * s->units_per_rev * static_cast<float>(s->dir) - c.v_ff) * c.inv_kv;
  if (torque_ff_enabled()) {
    ffctrl_clear_states();
    d += 0.5f * tc * c.v_ff;
  }
  restart_chain(pair_plus(act_pair(), d), start);
  ffctrl_set_reference(set_pair());
  const float v = gen().spf.out_speed;
  float dec = 0.0f;
  if (c.switch_on == kSwitchOnCommand) {
    dec = v >= 0.0f ? gen().d_max_pos : gen().d_max_neg;
  } else {
    dec = v >= 0.0f ? c.dec_enable_pos : c.dec_enable_neg;
  }
  // Converts units/s² into units per cycle²: 500000 at a cycle of 1 ms becomes 0.5.
  c.takeover_dec = tc * tc * dec;
  // Taken last, with the actual position the loop now uses, so the two-encoder error starts at
  // zero.
  lreg_motor_encod_delta();
}

// ---- switching ----

uint16_t check_controller_cmd_on() {
  const SgenRecord& g = gen();
  if (glax->svc.boot_state < kBootStateOperational) {
    const uint32_t info = 1051;
    pmod_write_error_resp(kErrSwitchOnInit, &info);
    return 1;
  }
  // Both limit switches active at once leave no direction to move in, so switching on is refused
  // unless they are ignored.
  if (g.ignore_limit_switch == 0 && g.pos_limit_switch != 0 && g.neg_limit_switch != 0) {
    pmod_write_error_resp(kErrSwitchOnLimits, nullptr);
    return 1;
  }
  if (ctrl_chk_error() != 0) {
    pmod_write_error_resp(kErrCtrlInErrorState, nullptr);
    return 1;
  }
  return sgen_check_controller_cmd_on();
}

// A non-zero result means refused, with the error already written. The axis has to have finished
// its movement or stop ramp first.
uint16_t check_controller_cmd_off() {
  const uint16_t s = gen().state;
  if (s == kSgenActive || s == kSgenWaitInPos || pc().state == kPctrlStopRamp) {
    pmod_write_error_resp(kErrSwitchOffMoving, nullptr);
    return 1;
  }
  return 0;
}

void lreg_controller_on() {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The drive-over-I/O controller switches on from off only; its states
  // step in the node's position-loop hook.
  if (pc().state == kPctrlOff) ctrl_state_on();
#else
  PctrlRecord& c = pc();
  CtrlRecord& ctrl = glax->ctrl;
  if (ctrl.state > kCtrlStateError) return;
  // In PLC simulation the controller itself is not switched, but the loop's states still advance.
  if (glax->sched.plc_simulation == 0 && controller_switch(ctrl.requested_mode, kCtrlCmdOn) != 0) return;
  const int32_t mode = ctrl.active_mode;
  // In the other controller modes the position loop stays in its state.
  if (mode != kCtrlModeVector && mode != kCtrlModeUf && mode != kCtrlModeVectorFf) return;
  lreg_motor_encod_delta();
  // Starts from the actual speed when the input is set, so a turning motor is not braked.
  // init_lreg_ctrl_on later derives its starting lag error from this value.
  put_speed_ctrl_set_speed(c.enable_input.value() != 0 ? parid_row_f32(parid::id::sctrl_act_speed) : 0.0f);
  gen().spf.out_acc = 0.0f;
  zero_torque_ff();
  c.state = kPctrlWaitSpeedCtrl;
  c.switch_on = kSwitchOnCommand;
#endif
}

void lreg_controller_off() {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  kpd_lreg_controller_off();
#else
  PctrlRecord& c = pc();
  if (uint8_t* p = parid_var_ptr(parid::id::basis_event_start_status)) std::memset(p, 0, sizeof(int32_t));
  if (glax->ctrl.active_mode == kCtrlModeUf) init_emergency_end(0);
  if (glax->sched.plc_simulation == 0) ctrl_state_delay_off();
  // A loop that is still waiting goes off at once. Otherwise it keeps controlling in the
  // switching-off state until the controller state or the enable input ends it in pctrl_cycle.
  if (c.state == kPctrlWaitSpeedCtrl) {
    c.state = kPctrlOff;
  } else if (c.state != kPctrlOff) {
    c.state = kPctrlSwitchingOff;
  }
#endif
}

uint16_t pctrl_take_act_pos() {
  PctrlRecord& c = pc();
  if (check_wr_move_active() != 0) return 1;
  if (c.state != kPctrlStart && c.state != kPctrlActive) {
    // The error tells a running stop ramp from a loop that is not active.
    pmod_write_error_resp(c.state == kPctrlStopRamp ? kErrStopRampActiveWr : kErrPctrlInactive, nullptr);
    return 1;
  }
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  s_act_to_s_set_kpd();
  return 0;
#else
  // The chain is put at rest on the actual position below, so there is nothing left for a
  // take-over to brake.
  c.takeover_done = 1;
  c.v_ff = 0.0f;
  c.integrator = 0.0f;
  chain_at_rest(act_pair());
  put_speed_ctrl_set_speed(0.0f);
  return 0;
#endif
}

// ---- parameters the loop derives ----

uint16_t check_ctrl_cycle_time_mode() {
  // A drive-over-I/O axis has no cascade: every loop setting is allowed.
  if (MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD || !fast_mode()) return 0;
  const uint32_t info = kParIdCycleTimeMode;
  pmod_write_error_resp(kErrParMissing, &info);
  return 1;
}

// Sets the total delay or, for any other ParID, the prediction time, and keeps n_predict at or
// below n_total, which the ring indices rely on.
void set_t_total_t_predict(uint16_t parid, float time) {
  PctrlRecord& c = pc();
  const float tc = tc_cycle_time;
  const float t = time > 0.0f ? time : 0.0f;
  // Rounded to the nearest cycle, halves up; the quotient is saturated, so
  // a huge time counts as above the maximum.
  int32_t n = f32_to_i32_sat(t / tc + 0.5f);
  // A time above zero gives at least one cycle: at a 1 ms cycle 0.0003 s would round to 0 and
  // becomes 1.
  if (n == 0 && t > kEps) n = 1;
  const bool limited = time < 0.0f || n > kPctrlDelayMax;
  if (n > kPctrlDelayMax) n = kPctrlDelayMax;
  bool raised = false;
  if (parid == parid::id::pctrl_total_delay_time) {
    c.n_total = n;
    // A total time that is too short is raised to the prediction time and reported. In the other
    // branch a longer prediction raises the total time without a warning.
    if (c.n_total < c.n_predict) {
      c.n_total = c.n_predict;
      raised = true;
    }
  } else {
    // The drive-over-I/O axis has no torque feed forward to refuse it for.
    if (MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD && n > 1 && torque_ff_enabled()) {
      const uint32_t info = parid::id::ctrl_mode;
      pmod_write_error_resp(kErrParMissing, &info);
      // Leaves before anything has changed, so the old delays remain in force.
      return;
    }
    c.n_predict = n;
    if (c.n_total < c.n_predict) c.n_total = c.n_predict;
  }
  c.t_total = static_cast<float>(c.n_total) * tc;
  c.t_predict = static_cast<float>(c.n_predict) * tc;
  c.inv_t_predict = c.n_predict != 0 ? 1.0f / c.t_predict : 0.0f;
  const float step = c.set_speed * tc;
  c.increment = step;
  // Places the readers so that they run into the ring's next entry. With n_total = 3, n_predict =
  // 1, a step of 2 and the generator at 100, reader 1 delivers 96, 98, 100 and reader 2 delivers
  // 98, 100; the generator's next position, 102, follows in both.
  c.reader1.extrapolation = pair_plus(gen_pair(), step * static_cast<float>(1 - c.n_total));
  c.reader2.extrapolation = pair_plus(gen_pair(), step * static_cast<float>(c.n_predict - c.n_total + 1));
  reset_ring();
  // The warnings come after the values have been taken over; the call has still taken effect.
  if (raised) pmod_write_error_resp(kWarnTotalTimeLimited, nullptr);
  if (limited) pmod_write_error_resp(kWarnLimited, nullptr);
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// A drive-over-I/O axis has no cyclic speed movement with forced lag error.
uint16_t force_lag_error() {
  pmod_write_error_resp(kErrOutsideRange, nullptr);
  return 1;
}

// Never forced, so nothing to release.
void release_lag_error() {}
#else
// Takes the lag error out of the loop so that feed forward alone moves the axis. It therefore
// needs a prediction time and the once-per-cycle law, which is the one that applies the mask.
uint16_t force_lag_error() {
  PctrlRecord& c = pc();
  if (check_ctrl_cycle_time_mode() != 0) return 1;
  if (c.n_predict == 0) {
    const uint32_t info = parid::id::pctrl_prediction_time;
    pmod_write_error_resp(kErrParMissing, &info);
    return 1;
  }
  // Already forced: a second call must not restart the chain during the movement.
  if (c.lag_mask == 0) return 0;
  c.integrator = 0.0f;
  const EncoderInterface* s = glax->enc.speed_enc;
  // The chain continues at the speed the speed controller is following now, so its set speed does
  // not jump when the controller output drops out.
  const float v = speed_ctrl_set_speed() * s->units_per_rev * static_cast<float>(s->dir);
  c.v_ff = v;
  PosPair set = set_pair();
  if (torque_ff_enabled()) set = pair_plus(set, 0.5f * tc_cycle_time * v);
  restart_chain(set, v);
  c.lag_mask = 0;
  return 0;
}

void release_lag_error() {
  PctrlRecord& c = pc();
  if (c.lag_mask != 0) return;
  // The first set position applies to the next cycle, by which time the axis has moved on: 1 unit
  // at 1000 units/s and 1 ms. Starting that far ahead makes the returning lag error begin near
  // zero.
  float ahead = c.act_speed * tc_cycle_time;
  if (torque_ff_enabled()) ahead += 0.5f * tc_cycle_time * c.v_ff;
  restart_chain(pair_plus(act_pair(), ahead), c.act_speed);
  c.lag_mask = ~0u;
}
#endif

namespace {

// A new actual-position source under the ParID the encoders keep; the loop
// restarts on it.
void rebind_act_source(const int32_t* integer, const float* fraction) {
  PctrlRecord& c = pc();
  c.act_src_int = integer;
  c.act_src_frac = fraction;
  // Records the configured ParID although the pointers may lead elsewhere, so follow_act_source
  // does not replace them in the next cycle.
  c.bound_parid = glax->enc.pctrl_act_parid;
  c.act_int = *integer;
  c.act_frac = *fraction;
  // Makes init_lreg_ctrl_on start the chain with speed zero.
  c.switch_on = kSwitchOnNone;
  init_lreg_ctrl_on();
}

}  // namespace

// Lets the loop control the encoder's compensated position. The configured ParID is not changed,
// so reset_pctrl_s_act_comp can find the way back.
void set_pctrl_s_act_comp() {
  EncoderInterface* enc = glax->enc.pos_enc;
  rebind_act_source(&enc->comp_int, &enc->comp_frac);
}

void reset_pctrl_s_act_comp() {
  EncoderInterface* enc = glax->enc.pos_enc;
  // Nothing to undo if another source has been chosen in the meantime; that choice stays.
  if (pc().act_src_int != &enc->comp_int) return;
  const int32_t* integer = &enc->act_int;
  const float* fraction = &enc->act_frac;
  // The ParID was accepted when it was chosen; should it no longer
  // resolve, the encoder's own actual position serves.
  if (get_intflo_ptr(&integer, &fraction, glax->enc.pctrl_act_parid) != 0) {
    integer = &enc->act_int;
    fraction = &enc->act_frac;
  }
  rebind_act_source(integer, fraction);
}

uint16_t set_pctrl_s_act_parid(uint16_t parid, bool from_parid_write) {
  // The interpolating law carries the actual position on with encoder increments, so in its modes
  // only the two encoder positions are accepted as source.
  if (parid != parid::id::enc2_act_pos && parid != parid::id::enc1_act_pos && check_ctrl_cycle_time_mode() != 0)
    return 1;
  EncoderInterface* enc = encoder_of_pos_parid(parid);
  // The loop's own set position is the one source without an encoder; pos_enc then keeps the
  // encoder it had.
  if (enc == nullptr && parid != parid::id::pctrl_set_pos) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 1;
  }
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // Checked before the first assignment, so a refused ParID leaves the old source complete.
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return 1;
  DrvEncoders& e = glax->enc;
  PctrlRecord& c = pc();
  e.pctrl_act_parid = parid;
  // Only a parameter write changes the saved choice; a change made internally leaves it for a
  // later return.
  if (from_parid_write) e.pctrl_act_parid_saved = parid;
  if (enc != nullptr) e.pos_enc = enc;
  c.act_src_int = integer;
  c.act_src_frac = fraction;
  c.bound_parid = parid;
  c.act_int = *integer;
  c.act_frac = *fraction;
  c.switch_on = kSwitchOnNone;
  init_lreg_ctrl_on();
  check_two_encoder_monitor();
  return 0;
}

// ---- PLC simulation mode ----

void init_plc_simulation_mode(uint32_t mode) {
  glax->sched.plc_simulation = mode == kSimModePlc ? 1 : 0;
  trace_init_plc_simulation(mode);
  pc().simulation = 1;
  ctrl_init_sim_on();
}

uint16_t check_plc_simulation_mode() {
  if (glax->sched.plc_simulation == 0) return 0;
  pmod_write_error_resp(kErrPlcSimulation, nullptr);
  return 1;
}

// Stands in for the loop in PLC simulation: the generator's position becomes both set and actual
// position, so no lag error arises and no control law runs.
void pctrl_simulation_cycle() {
  PctrlRecord& c = pc();
  SgenRecord& g = gen();
  switch (c.state) {
    case kPctrlWaitSpeedCtrl:
      glax->ctrl.state = kCtrlStateRunning;
      set_ctrl_status(kCtrlStatusPlcSimOn);
      g.spf.out_speed = 0.0f;
      c.state = kPctrlActive;
      break;
    case kPctrlActive:
      // A status of zero while active is the request to switch off. The standstill flag is cleared
      // so that the next state runs its ramp instead of ending at once.
      if (g.ctrl_status == 0) {
        stop_sgen_movement();
        glax->stop_ramp.standstill = 0;
        c.state = kPctrlSwitchingOff;
      }
      break;
    case kPctrlSwitchingOff:
      if (glax->stop_ramp.standstill != 0) {
        ctrl_state_off();
        set_ctrl_status(0);
        c.state = kPctrlOff;
      } else {
        simulation_emergency_ramp();
        // The ramp may itself switch the loop off, in which case the status has to follow in the
        // same cycle.
        if (c.state == kPctrlOff) set_ctrl_status(0);
      }
      break;
    case kPctrlStopRamp:
      // A speed ramp ends with the controller off; a set-position ramp
      // runs as without simulation and keeps the controller on unless its
      // stop switches it off.
      if (glax->stop_ramp.kind == kStopKindSpeedRamp) {
        simulation_emergency_ramp();
        if (c.state == kPctrlOff) set_ctrl_status(0);
      } else {
        emergency_stop();
      }
      break;
    default:
      break;
  }
  // The generator's speed is in units per cycle and is converted to units/s here.
  c.set_speed = c.act_speed = g.spf.out_speed * inv_tc_cycle_time;
  const PosPair p = gen_pair();
  put_set(p);
  c.act_int = p.integer;
  c.act_frac = p.fraction;
  // The first encoder receives the simulated position too, so whatever reads it sees the movement.
  EncoderInterface& enc1 = glax->enc.itf[0];
  enc1.act_int = p.integer;
  enc1.act_frac = p.fraction;
}

uint16_t pctrl_sim_command(uint16_t command) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The drive-over-I/O axis switches its plant; the status bits follow the
  // simulation flag.
  if (command != kSimModePlc && command != kSimModeComplete && command != kSimModeStatusOn &&
      command != kSimModeStatusOff) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 1;
  }
  kpd_sim_command(command);
  sim_status(pc().simulation != 0);
  return 0;
#else
  switch (command) {
    case kSimModePlc:
    case kSimModeComplete:
      // Turns the simulation on, whereas the two status commands below change only the displayed
      // bits.
      init_plc_simulation_mode(command);
      return 0;
    case kSimModeStatusOn:
      sim_status(true);
      return 0;
    case kSimModeStatusOff:
      sim_status(false);
      return 0;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return 1;
  }
#endif
}

}  // namespace drv
