// Actual positions of the encoder interfaces: revolution counting with
// exact integer accumulators, the unit scaling, the tracking filter, encoder
// homing and their ParIDs.
//
// Whole units and remainders are summed in u32 arithmetic, so that the
// position wraps at 32 bits as a position pair does, forward and backward.
#include "drive/motion/act_pos.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "drive/control/encoder/venc.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/kpd_module.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_pv.h"
#include "kpd/kpd_resync.h"
#endif

namespace drv {

namespace {

// Turns raw encoder counts into positions in user units, held as an integer and a fraction so that
// resolution does not fade with distance. In each cyclic step read_act_position detects
// revolutions, updates the unit accumulators, adds the homing offsets and feeds the tracking
// filter. ink_einh_berechnung rebuilds the factors after a scaling change and discards the homing.
// Homing never touches the accumulators: it moves the offsets and restarts the filter. Shifts of
// the position encoder are also passed on to the position controller, which would otherwise see a
// jump.
constexpr float kEps = 1.1920929e-7f;
constexpr uint32_t kScaleMax = 2147483647;
constexpr float kT10Max = 1000.0f;  // s
constexpr float kTeMax = 1.0f;      // s
constexpr uint8_t kCountDirReverse = 255;
constexpr uint8_t kHomingAllowedBits = kEncHomingWaitRef;

int32_t wrap_add(int32_t a, int64_t b) {
  // Keeps the low 32 bits of the sum, which is well defined where signed overflow is not:
  // 2147483647 plus 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}

// A pair with its fraction truncated toward zero into the integer part.
PosPair normalised(int32_t integer, float fraction) {
  // {4, 1.75} becomes {5, 0.75} and {4, -1.25} becomes {3, -0.25}. The fraction keeps its own
  // sign, so it lies between -1 and 1 and may differ in sign from the integer.
  const int32_t carry = f32_to_i32_sat(fraction);
  return {wrap_add(integer, carry), fraction - static_cast<float>(carry)};
}

PosPair pair_add(PosPair a, PosPair b) { return normalised(wrap_add(a.integer, b.integer), a.fraction + b.fraction); }

// a - b as f32: the integers first (32-bit wrap), then the fractions.
float pair_diff(PosPair a, PosPair b) {
  // Subtracting the integers first keeps small distances exact at large positions and across the
  // wrap: from 2147483647 to -2147483648 is +1.
  const auto whole = static_cast<int32_t>(static_cast<uint32_t>(a.integer) - static_cast<uint32_t>(b.integer));
  return static_cast<float>(whole) + (a.fraction - b.fraction);
}

PosPair act_of(const EncoderInterface* enc) { return {enc->act_int, enc->act_frac}; }

void set_filtered(EncoderInterface* enc, PosPair p) {
  enc->filt_int = p.integer;
  enc->filt_frac = p.fraction;
}

// The filter starts over on the present position.
void restart_filter(EncoderInterface* enc) {
  // An inactive filter needs no new state, because the filtered position then simply follows the
  // actual one.
  if (enc->filter.active != 0) init_fremdachs_pll_32(act_of(enc), &enc->filter);
  set_filtered(enc, act_of(enc));
}

// New filter times: the filter is set up again, which also decides whether
// it is active.
void setup_filter(EncoderInterface* enc) {
  init_fremdachs_pll_32(act_of(enc), &enc->filter);
  set_filtered(enc, act_of(enc));
}

void home_valid(EncoderInterface* enc) {
  enc->home_valid = 1;
  enc->home_valid_status = kHomeValidStatus;
}

bool is_pos_enc(const EncoderInterface* enc) { return enc == glax->enc.pos_enc; }

void answer_error(uint16_t error) { pmod_write_error_resp(error, nullptr); }

EncoderInterface* itf(unsigned index) { return &glax->enc.itf[index]; }


}  // namespace

// ---- actual position ----

void read_act_position(EncoderInterface* enc) {
  const int32_t raw = *enc->raw_ptr;
  // Taken in 64 bits, as the difference of two 32-bit counts may not fit in 32.
  const int64_t step = int64_t{raw} - enc->raw_prev;
  enc->raw_prev = raw;
  const int32_t r = static_cast<int32_t>(enc->revs);
  // A large step backward means the count wrapped forward: with 4096 increments, 4090 to 5 is
  // -4085 and counts as one revolution ahead. The encoder must therefore move less than half a
  // revolution between two calls.
  if (step < -int64_t{enc->half_incr}) {
    enc->acc_rem += enc->units_mod;
    enc->acc_units = wrap_add(enc->acc_units, enc->units_div);
    // Collects the part of a revolution that is no whole unit, in units of 1/revs. With 10 units
    // per 3 revolutions, three turns add 3 + 3 + 3 and remainders 1 + 1 + 1, which carry one more
    // unit: exactly 10, with no drift over any number of turns.
    if (enc->acc_rem >= r) {
      enc->acc_units = wrap_add(enc->acc_units, 1);
      enc->acc_rem -= r;
    }
  } else if (step > int64_t{enc->half_incr}) {
    // Backward the remainder may go negative and borrows a unit at -r, so it stays between -r and
    // r in both directions.
    enc->acc_rem -= enc->units_mod;
    enc->acc_units = wrap_add(enc->acc_units, -int64_t{enc->units_div});
    if (enc->acc_rem <= -r) {
      enc->acc_units = wrap_add(enc->acc_units, -1);
      enc->acc_rem += r;
    }
  }
  const float l = static_cast<float>(raw) * enc->units_per_incr;
  const int32_t il = f32_to_i32_sat(l);
  // Gathers everything smaller than a unit: the rest of the angle, the accumulated remainder and
  // the fractional homing offset. Their sum can exceed one unit, hence the second carry.
  const float m = (l - static_cast<float>(il)) + static_cast<float>(enc->acc_rem) * enc->dir_per_rev +
                  enc->frac_offset;
  const int32_t im = f32_to_i32_sat(m);
  int32_t whole = wrap_add(il, im);
  // The accumulators count in encoder direction and get their sign here; the angle already has it
  // through units_per_incr.
  whole = wrap_add(whole, int64_t{enc->dir} * enc->acc_units);
  enc->act_int = wrap_add(whole, enc->homing_offset);
  enc->act_frac = m - static_cast<float>(im);

  // Needs the new act_int and act_frac, so it must follow their assignment.
  set_filtered(enc, enc->filter.active != 0 ? fremdachs_pll_32(act_of(enc), &enc->filter) : act_of(enc));
  // While compensation is off, the compensated position keeps its last value.
  if (*enc->comp_enable != 0) {
    const PosPair c = pair_add(act_of(enc), {*enc->comp_off_int, *enc->comp_off_frac});
    enc->comp_int = c.integer;
    enc->comp_frac = c.fraction;
  }
}

void ink_einh_berechnung(EncoderInterface* enc) {
  // Quotients are formed in double and rounded once to float. With 360 units, 1 revolution, 4096
  // increments and reversed direction, units_per_incr is -0.0879.
  const double u = enc->units;
  const double r = enc->revs;
  const double d = enc->dir;
  const double i = enc->incr;
  enc->inv_units = static_cast<float>(1.0 / u);
  enc->units_per_rev = enc->units_per_rev2 = static_cast<float>(u / r);
  enc->dir_per_rev = static_cast<float>(d / r);
  enc->revs_per_unit = enc->revs_per_unit_speed = static_cast<float>(d * r / u);
  enc->incr_per_unit = static_cast<float>(d * r * i / u);
  enc->units_per_incr = enc->units_per_incr2 = static_cast<float>(d * u / (r * i));
  // The exact integer split of units per revolution that the accumulators work with: 10 units on 3
  // revolutions give 3 and 1.
  enc->units_div = static_cast<int32_t>(enc->units / enc->revs);
  enc->units_mod = static_cast<int32_t>(enc->units % enc->revs);
  // Must follow the two lines above, since the accumulators are rebuilt from the new split.
  get_pos_revo_sum(enc);
  // Offsets in old units mean nothing after a change of scale, so the interface has to be homed
  // again.
  enc->homing_offset = 0;
  enc->frac_offset = 0.0f;
  enc->home_valid = 0;
  enc->home_valid_status = 0;
  // glax may still be null here, so the axis-wide part is skipped then.
  if (glax != nullptr && is_pos_enc(enc)) {
    uint8_t* offset = parid_var_ptr(parid::id::homing_offset);
    if (offset != nullptr) std::memset(offset, 0, sizeof(int32_t));
    SgenCommonRecord& period = glax->sgen.common;
    if (period.period != 0 && period.watched_pos != nullptr) sgen_reset_modulo_offset(&period);
  }
  encod0_wrap_correction(enc);
  if (enc->emu_parid != 0) enc_emu_init_pos(enc);
  if (enc->filter.active != 0) {
    // The filter has to start from a position in the new units; started from the old one, it would
    // take the rescaling for a movement.
    read_act_position(enc);
    init_fremdachs_pll_32(act_of(enc), &enc->filter);
  } else if (enc->emu_parid != 0) {
    read_act_position(enc);
  }
  if (glax != nullptr) ++glax->enc.change_count;
}

void get_pos_revo_sum(EncoderInterface* enc) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // A drive-over-I/O encoder counts its revolutions from its interface's
  // counter.
  kpd_calc_parameter_EncIf(enc);
#endif
  // 64-bit products: the revolution count may be large and of either sign.
  const int64_t n = enc->rev_count;
  const int64_t r = enc->revs;
  // Division truncates toward zero, so the remainder takes the sign of n and stays below r in
  // size, as read_act_position expects. With 10 units per 3 revolutions and n = -4, this gives -12
  // - 1 = -13 units and remainder -1, that is -13 1/3.
  const int64_t rem_units = n * enc->units_mod;
  const int64_t q = rem_units / r;
  enc->acc_units = static_cast<int32_t>(static_cast<uint64_t>(n * enc->units_div + q));
  enc->acc_rem = static_cast<int32_t>(rem_units - r * q);
  // Aligns the wrap detection with the present count; an old value could be taken for a further
  // revolution in the next read.
  enc->raw_prev = *enc->raw_ptr;
}

// Inverts read_act_position: the accumulators are set to what remains of the actual position plus
// `pos` once the present angle is taken out. A homing offset contained in the actual position is
// carried into them as well.
void set_pos_revo_sum(PosPair pos) {
  EncoderInterface* enc = glax->enc.pos_enc;
  PosPair s = pair_add(act_of(enc), pos);
  const float l = static_cast<float>(*enc->raw_ptr) * enc->units_per_incr;
  const int32_t il = f32_to_i32_sat(l);
  s = normalised(wrap_add(s.integer, -int64_t{il}), s.fraction - (l - static_cast<float>(il)));
  // Multiplying by dir, which is 1 or -1, cancels the factor that the next read applies.
  enc->acc_units = static_cast<int32_t>(static_cast<uint32_t>(enc->dir) * static_cast<uint32_t>(s.integer));
  // Stored in steps of 1/revs unit and truncated: with 3 revolutions a fraction of 0.5 becomes
  // remainder 1, or 1/3 unit.
  enc->acc_rem = f32_to_i32_sat(s.fraction * static_cast<float>(enc->revs) * static_cast<float>(enc->dir));
}

// Scales a count pair without changing the interface and without homing offsets. With 10 units per
// 3 revolutions, 4 revolutions and 0 increments give 13 whole units and a fraction of 1/3.
PosPair pos_inc2unit(const EncoderInterface* enc, int32_t revolutions, int32_t increments) {
  const int64_t n = revolutions;
  const int64_t r = enc->revs;
  const int64_t q = n * enc->units_mod / r;
  const int64_t rem = n * enc->units_mod - q * r;
  const float l = static_cast<float>(increments) * enc->units_per_incr;
  const int32_t il = f32_to_i32_sat(l);
  const float h = (l - static_cast<float>(il)) + static_cast<float>(rem) * enc->dir_per_rev;
  const int32_t ih = f32_to_i32_sat(h);
  const int64_t whole = int64_t{il} + ih + enc->dir * (q + n * enc->units_div);
  return {static_cast<int32_t>(static_cast<uint64_t>(whole)), h - static_cast<float>(ih)};
}

// ---- homing of an interface ----

void lreg23_delta_position(EncoderInterface* enc, PosPair distance) {
  // The distance is what was travelled since the reference point, so the present position is the
  // homing position plus that distance.
  const PosPair target = normalised(wrap_add(enc->homing.position, distance.integer), distance.fraction);
  const PosPair now = act_of(enc);
  const auto whole = static_cast<int32_t>(static_cast<uint32_t>(target.integer) - static_cast<uint32_t>(now.integer));
  const float fraction = enc->frac_offset + (target.fraction - now.fraction);
  const int32_t carry = f32_to_i32_sat(fraction);
  // Only the offsets absorb the jump. With a target of 1002.5 and a present position of 300.25,
  // homing_offset grows by 702 and frac_offset by 0.25.
  enc->homing_offset = wrap_add(enc->homing_offset, int64_t{whole} + carry);
  enc->frac_offset = fraction - static_cast<float>(carry);
  // Set at once, so that readers see the homed position before the next cyclic read; that read
  // arrives at the same value through the offsets.
  enc->act_int = target.integer;
  enc->act_frac = target.fraction;
  restart_filter(enc);
  home_valid(enc);
}

// Shifts the position encoder by `delta` without any movement. The offsets keep the shift for
// later reads, the actual position takes it immediately, and the filter restarts so that it does
// not track the step.
void lreg_delta_position(PosPair delta) {
  EncoderInterface* enc = glax->enc.pos_enc;
  const float fraction = enc->frac_offset + delta.fraction;
  const int32_t carry = f32_to_i32_sat(fraction);
  enc->frac_offset = fraction - static_cast<float>(carry);
  enc->homing_offset = wrap_add(enc->homing_offset, int64_t{delta.integer} + carry);
  const PosPair moved = pair_add(act_of(enc), delta);
  enc->act_int = moved.integer;
  enc->act_frac = moved.fraction;
  restart_filter(enc);
  // Hands the same shift to the position controller's side; without it the step would look like a
  // real change of position there.
  init_delta_pos(delta);
  lreg_motor_encod_delta();
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  lreg_delta_position_kpd(delta.integer, delta.fraction);
#endif
}

void lreg_init_abs_pos_offs(int32_t offset, bool fold) {
  EncoderInterface* enc = glax->enc.pos_enc;
  const PctrlRecord& pc = glax->pctrl;
  // Replaces the offset, where lreg_delta_position adds to it; the fraction of an earlier homing
  // is dropped.
  enc->homing_offset = offset;
  enc->frac_offset = 0.0f;
  read_act_position(enc);
  if (fold) {
    const int64_t range = pc.count_range;
    int64_t shift = 0;
    // Shifts by one range at most: with limits 0 and 3599 and a range of 3600, 3700 becomes 100. A
    // position further outside stays outside.
    if (enc->act_int < pc.count_low) shift = range;
    if (enc->act_int > pc.count_high) shift = -range;
    enc->homing_offset = wrap_add(enc->homing_offset, shift);
    enc->act_int = wrap_add(enc->act_int, shift);
  }
  restart_filter(enc);
  // As a pair: a float difference would round positions beyond 2^24.
  const PosPair delta = normalised(wrap_add(enc->act_int, -int64_t{pc.act_int}), enc->act_frac - pc.act_frac);
  init_delta_pos(delta);
  lreg_motor_encod_delta();
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  lreg_delta_position_kpd(delta.integer, delta.fraction);
#endif
}

PosPair encod_ref_delta_pos(const EncoderInterface* enc) {
  // Movement since the reference mark, taken the short way round: with 4096 increments, a mark at
  // 4000 and a count of 50 the difference is -3950, corrected to +146. This holds while less than
  // half a revolution has passed since the mark.
  int64_t d = int64_t{enc->raw_prev} - enc->mark_raw;
  if (d > enc->half_incr) {
    d -= enc->incr;
  } else if (d < -int64_t{enc->half_incr}) {
    d += enc->incr;
  }
  // units_per_incr contains the counting direction, so the result has the sign of the load's
  // movement.
  const float units = static_cast<float>(d) * enc->units_per_incr;
  const int32_t whole = f32_to_i32_sat(units);
  return {whole, units - static_cast<float>(whole)};
}

uint16_t cmd_encod_homing(int32_t position, uint8_t mode, uint8_t bits, EncoderInterface* enc,
                          CycFctEl* element) {
  // Stored, and the old homing made invalid, before any check: a refused command also leaves the
  // interface without a valid home position.
  enc->homing.position = position;
  enc->homing.bits = bits;
  enc->home_valid = 0;
  enc->home_valid_status = 0;
  if ((bits & ~kHomingAllowedBits) != 0) {
    answer_error(kErrOutsideRange);
    return kErrOutsideRange;
  }
  if (enc->warning_check(enc, 0, 0) != 0) {
    answer_error(kErrHomingEncoderError);
    return kErrHomingEncoderError;
  }
  if (mode == kEncHomingModeDirect) {
    // Rebuilds the accumulators from the revolution count, so `position` acts as a plain offset to
    // the encoder's own position, not as the new actual position.
    get_pos_revo_sum(enc);
    enc->frac_offset = 0.0f;
    enc->homing_offset = position;
    read_act_position(enc);
    restart_filter(enc);
    home_valid(enc);
    return 0;
  }
  if (mode != kEncHomingModeRef) {
    answer_error(kErrOutsideRange);
    return kErrOutsideRange;
  }
  if ((bits & kEncHomingWaitRef) == 0) {
    // Without waiting for a mark, the present position itself becomes the homing position.
    lreg23_delta_position(enc, {0, 0.0f});
  } else {
    // Returning 0 means just that the wait has begun; home_valid is set once
    // enc123_homing_cyclic_action has seen the mark.
    enter_cycsysfct_front(element, &enc123_homing_cyclic_action, enc);
  }
  return 0;
}

void enc123_homing_cyclic_action(void* argument) {
  auto* enc = static_cast<EncoderInterface*>(argument);
  // ref_state lasts for one pass of cyclic_low_prio_input. A mark that arrives during an encoder
  // error is passed over, and the wait goes on to the next one.
  if (enc->ref_state == 0 || enc->err_state != 0) return;
  lreg23_delta_position(enc, encod_ref_delta_pos(enc));
  // Takes out the interface's own element, the one homing_cmd entered, so that the homing happens
  // once per command.
  delete_cycsysfct(&enc->homing_el);
}

// ---- tracking filter ----

void init_fremdachs_pll_32(PosPair input, EncPosFilter* f) {
  const float tc = tc_cycle_time;
  // A time of practically 0 switches the extrapolation off and keeps the divisions by te away.
  if (f->te < kEps) {
    f->k1 = f->k2 = 0.0f;
  } else {
    // Coefficients of a double pole at k1. Its gain makes the filtered speed roughly the distance
    // covered in te: with te = 10 tc, k1 is 0.819 and k2 0.327, and 1 unit per call settles at
    // about 9.97 units.
    f->k1 = std::exp(-2.0f * tc / f->te);
    f->k2 = f->k1 * 4.0f * tc / f->te;
  }
  // Input and output start at the same position with zero speed, so the first call after a restart
  // produces no step of its own.
  f->last_int = input.integer;
  f->last_frac = input.fraction;
  f->speed = f->speed_prev = 0.0f;
  f->a = f->b = 0.0f;
  f->out_int = input.integer;
  f->out_frac = input.fraction;
  // Smoothing shorter than seven cycles is switched off. The stored time is set to 0, which
  // fremdachs_pll_32 tests for and which is also what its ParID then reads back.
  if (f->t10 < 7.0f * tc) {
    f->t10 = 0.0f;
    f->k3 = 0.0f;
    f->k4 = 1.0f;
    f->k5 = 0.0f;
    f->active = f->te >= kEps ? 1 : 0;
  } else {
    // Gains of the tracking loop from the ratio of cycle to filter time: t10 = 42.5 tc gives e =
    // 0.1, k3 = 0.005, k4 = 0.02 and k5 = 0.8.
    const float e = 4.25f * tc / f->t10;
    f->k3 = 0.5f * e * e;
    f->k4 = 2.0f * e * e;
    f->k5 = 1.0f - 2.0f * e;
    f->active = 1;
  }
}

PosPair fremdachs_pll_32(PosPair input, EncPosFilter* f) {
  const float v_old = f->speed;
  // speed is no rate per second but the lead in units that the output is to have over the input.
  // Both earlier values are needed, which is why v_old is kept before the assignment.
  f->speed = pair_diff(input, {f->last_int, f->last_frac}) * f->k2 + f->k1 * (2.0f * v_old - f->k1 * f->speed_prev);
  f->speed_prev = v_old;
  f->last_int = input.integer;
  f->last_frac = input.fraction;
  PosPair out{};
  if (f->t10 == 0.0f) {
    // Pure extrapolation uses the lead of the previous call, as the tracking branch does.
    out = normalised(input.integer, input.fraction + v_old);
  } else {
    // b settles at the movement per call and a at 0, so at constant speed the output follows the
    // input plus its lead without a lasting error.
    out = normalised(f->out_int, f->out_frac + (f->a + f->b));
    const float err = pair_diff(input, out) + v_old;
    f->b += err * f->k3;
    // a is a decaying correction, b a pure sum. Both take effect in the next call, since the
    // output of this one is already formed.
    f->a = f->a * f->k5 + err * f->k4;
  }
  f->out_int = out.integer;
  f->out_frac = out.fraction;
  return out;
}

// ---- scaling and filter operations ----

uint16_t check_encod_wr(const EncoderInterface* enc) {
  const DrvEncoders& e = glax->enc;
  // Rescaling an encoder that a closed loop is using would make its actual value jump. An
  // interface that serves neither loop may be changed at any time.
  if ((enc == e.speed_enc || enc == e.pos_enc) && loop_control_active()) {
    answer_error(kErrControllerOn);
    return kErrControllerOn;
  }
  return 0;
}

uint16_t encod_scale_units(EncoderInterface* enc, uint32_t units) {
  // The controller check comes first and ends the test, so an active loop is reported ahead of a
  // bad value. The lower limit of 1 keeps zero out of the divisors in ink_einh_berechnung.
  if (check_encod_wr(enc) != 0 || check_range_ui4(units, 1, kScaleMax) != 0) return 1;
  enc->units = units;
  ink_einh_berechnung(enc);
  return 0;
}

uint16_t encod_scale_rev(EncoderInterface* enc, uint32_t revs) {
  if (check_encod_wr(enc) != 0 || check_range_ui4(revs, 1, kScaleMax) != 0) return 1;
  enc->revs = revs;
  ink_einh_berechnung(enc);
  return 0;
}

uint16_t encod_count_dir(EncoderInterface* enc, uint8_t value) {
  if (check_encod_wr(enc) != 0) return 1;
  if (value != 0 && value != kCountDirReverse) {
    answer_error(kErrOutsideRange);
    return 1;
  }
  enc->count_dir = value;
  // count_dir keeps the written code, 0 or 255, for reading; dir is the sign that the calculations
  // multiply with.
  enc->dir = value == 0 ? 1 : -1;
  ink_einh_berechnung(enc);
  return 0;
}

uint16_t encod_s_filter_t10(EncoderInterface* enc, float t10) {
  if (check_encod_wr(enc) != 0 || check_range_fl(t10, 0.0f, kT10Max) != 0) return 1;
  enc->filter.t10 = t10;
  // Also decides whether the filter is active at all, so storing the time alone would have no
  // proper effect.
  setup_filter(enc);
  return 0;
}

uint16_t encod_s_filter_te(EncoderInterface* enc, float te) {
  if (check_encod_wr(enc) != 0 || check_range_fl(te, 0.0f, kTeMax) != 0) return 1;
  enc->filter.te = te;
  setup_filter(enc);
  return 0;
}

// ---- the cyclic input step ----

void cyclic_low_prio_input() {
  enc_check_cycle();
  // Interface 0 comes last, directly before encod0_position_step.
  for (const unsigned i : {1u, 2u, 0u}) {
    EncoderInterface* enc = itf(i);
    // A changed mark counter signals a reference mark since the last pass. It is evaluated even
    // during an error, so an old mark does not show up later as a new one.
    enc->ref_state = enc->mark_count != enc->mark_count_prev ? 1 : 0;
    enc->mark_count_prev = enc->mark_count;
    // During an error the position and raw_prev stay frozen at the last good reading.
    if (enc->err_state == 0) read_act_position(enc);
  }
  encod0_position_step();
}

// ---- ParID handlers ----

namespace {

void lreg_wr_scale_load_units(ParIdWrRec* rec) { encod_scale_units(itf(0), rec_u32(rec)); }
void lreg_wr_scale_load_motor_rev(ParIdWrRec* rec) { encod_scale_rev(itf(0), rec_u32(rec)); }
void lreg_wr_encod_count_dir(ParIdWrRec* rec) { encod_count_dir(itf(0), rec_u8(rec, 0)); }
void lreg_wr_encod1_s_filter_t10(ParIdWrRec* rec) { encod_s_filter_t10(itf(0), rec_f32(rec)); }
void lreg_wr_encod1_s_filter_te(ParIdWrRec* rec) { encod_s_filter_te(itf(0), rec_f32(rec)); }

void homing_cmd(ParIdWrRec* rec, EncoderInterface* enc) {
  cmd_encod_homing(rec_i32(rec, 0), rec_u8(rec, 1), rec_u8(rec, 2), enc, &enc->homing_el);
}

void lreg_wr_encod1_cmd_homing(ParIdWrRec* rec) {
  EncoderInterface* enc = itf(0);
  // The position encoder is not homed through this command; the refusal names the ParID that
  // selects it. The commands of the other two interfaces have no such test.
  if (is_pos_enc(enc)) {
    const uint32_t info = parid::id::pctrl_act_enc_pos_parid;
    pmod_write_error_resp(kErrIsPosEncoder, &info);
    return;
  }
  homing_cmd(rec, enc);
}

// The same parameters on whichever interface is the speed encoder; the
// values are also kept for reading.
void lreg_wr_vctrl_scale_load_units(ParIdWrRec* rec) {
  // The copy changes only when the interface accepted the value, so reading back never shows a
  // refused one.
  if (encod_scale_units(glax->enc.speed_enc, rec_u32(rec)) == 0) glax->enc.motor_units = rec_u32(rec);
}
void lreg_wr_vctrl_scale_load_motrev(ParIdWrRec* rec) {
  if (encod_scale_rev(glax->enc.speed_enc, rec_u32(rec)) == 0) glax->enc.motor_revs = rec_u32(rec);
}
void lreg_wr_vctrl_encod_count_dir(ParIdWrRec* rec) {
  if (encod_count_dir(glax->enc.speed_enc, rec_u8(rec, 0)) == 0) glax->enc.motor_count_dir = rec_u8(rec, 0);
}

// Each of the parameters of one further interface, by its ParID.
struct EncGroupIds {
  uint16_t units, revs, count_dir, t10, te, homing;
};

void encoder_group_wr(ParIdWrRec* rec, EncoderInterface* enc, const EncGroupIds& ids) {
  const uint16_t p = rec->parid;
  // Compared in a chain because the ParIDs come from a table at run time and cannot be case
  // labels.
  if (p == ids.units) {
    encod_scale_units(enc, rec_u32(rec));
  } else if (p == ids.revs) {
    encod_scale_rev(enc, rec_u32(rec));
  } else if (p == ids.count_dir) {
    encod_count_dir(enc, rec_u8(rec, 0));
  } else if (p == ids.t10) {
    encod_s_filter_t10(enc, rec_f32(rec));
  } else if (p == ids.te) {
    encod_s_filter_te(enc, rec_f32(rec));
  } else if (p == ids.homing) {
    homing_cmd(rec, enc);
  } else {
    answer_error(kErrInvalidParId);
  }
}

namespace id = parid::id;

// The initialisers must keep the member order of EncGroupIds: all are uint16_t, so a swapped pair
// would compile and route writes to the wrong parameter.
constexpr EncGroupIds kEnc2Ids = {id::enc2_load_scaling_units, id::enc2_load_scaling_enc_rev,
                                  id::enc2_load_scaling_count_dir, id::enc2_pos_filter_tc,
                                  id::enc2_pos_filter_extrapolation_time, id::enc2_cmd_start_homing};
constexpr EncGroupIds kEnc3Ids = {id::enc3_load_scaling_units, id::enc3_load_scaling_enc_rev,
                                  id::enc3_load_scaling_count_dir, id::enc3_pos_filter_tc,
                                  id::enc3_pos_filter_extrapolation_time, id::enc3_cmd_start_homing};

void lreg_encod2_wr(ParIdWrRec* rec) { encoder_group_wr(rec, itf(1), kEnc2Ids); }
void lreg2_para_wr(ParIdWrRec* rec) { encoder_group_wr(rec, itf(2), kEnc3Ids); }

// Offset of a field of interface `i` in the axis record.
constexpr uintptr_t enc_at(unsigned i, std::size_t field) {
  return offsetof(DrvAxisRecord, enc) + offsetof(DrvEncoders, itf) + i * sizeof(EncoderInterface) + field;
}
#define ENC(i, member) enc_at(i, offsetof(EncoderInterface, member))
#define AX(member) offsetof(DrvAxisRecord, member)

// Homing commands have offset 0 since their handlers do the work and no variable belongs to them.
// The motor encoder rows point at copies in the axis record, because a fixed offset cannot follow
// whichever interface is the speed encoder.
const ParIdBinding kBindings[] = {
    {id::enc1_act_pos, ENC(0, act_int), nullptr},
    {id::enc2_act_pos, ENC(1, act_int), nullptr},
    {id::enc3_act_pos, ENC(2, act_int), nullptr},
    {id::enc1_homing_offset, ENC(0, homing_offset), nullptr},
    {id::enc2_homing_offset, ENC(1, homing_offset), nullptr},
    {id::enc3_homing_offset, ENC(2, homing_offset), nullptr},
    {id::enc1_filtered_act_pos, ENC(0, filt_int), nullptr},
    {id::enc2_filtered_act_pos, ENC(1, filt_int), nullptr},
    {id::enc3_filtered_act_pos, ENC(2, filt_int), nullptr},
    {id::enc1_home_pos_valid, ENC(0, home_valid), nullptr},
    {id::enc2_home_pos_valid, ENC(1, home_valid), nullptr},
    {id::enc3_home_pos_valid, ENC(2, home_valid), nullptr},
    {id::enc1_home_pos_valid_status, ENC(0, home_valid_status), nullptr},
    {id::enc1_load_scaling_units, ENC(0, units), &lreg_wr_scale_load_units},
    {id::enc1_load_scaling_enc_rev, ENC(0, revs), &lreg_wr_scale_load_motor_rev},
    {id::enc1_load_scaling_count_dir, ENC(0, count_dir), &lreg_wr_encod_count_dir},
    {id::enc1_pos_filter_tc, ENC(0, filter.t10), &lreg_wr_encod1_s_filter_t10},
    {id::enc1_pos_filter_extrapolation_time, ENC(0, filter.te), &lreg_wr_encod1_s_filter_te},
    {id::enc1_cmd_start_homing, 0, &lreg_wr_encod1_cmd_homing},
    {id::enc2_load_scaling_units, ENC(1, units), &lreg_encod2_wr},
    {id::enc2_load_scaling_enc_rev, ENC(1, revs), &lreg_encod2_wr},
    {id::enc2_load_scaling_count_dir, ENC(1, count_dir), &lreg_encod2_wr},
    {id::enc2_pos_filter_tc, ENC(1, filter.t10), &lreg_encod2_wr},
    {id::enc2_pos_filter_extrapolation_time, ENC(1, filter.te), &lreg_encod2_wr},
    {id::enc2_cmd_start_homing, 0, &lreg_encod2_wr},
    {id::enc3_load_scaling_units, ENC(2, units), &lreg2_para_wr},
    {id::enc3_load_scaling_enc_rev, ENC(2, revs), &lreg2_para_wr},
    {id::enc3_load_scaling_count_dir, ENC(2, count_dir), &lreg2_para_wr},
    {id::enc3_pos_filter_tc, ENC(2, filter.t10), &lreg2_para_wr},
    {id::enc3_pos_filter_extrapolation_time, ENC(2, filter.te), &lreg2_para_wr},
    {id::enc3_cmd_start_homing, 0, &lreg2_para_wr},
    {id::motor_enc_load_scaling_units, AX(enc.motor_units), &lreg_wr_vctrl_scale_load_units},
    {id::motor_enc_load_scaling_enc_rev, AX(enc.motor_revs), &lreg_wr_vctrl_scale_load_motrev},
    {id::motor_enc_load_scaling_count_dir, AX(enc.motor_count_dir), &lreg_wr_vctrl_encod_count_dir},
};

#undef ENC
#undef AX

}  // namespace

std::span<const ParIdBinding> act_pos_bindings() { return kBindings; }

}  // namespace drv
