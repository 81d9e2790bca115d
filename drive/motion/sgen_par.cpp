// The parameters of the set value generator: overrides, axis limits, basis
// movement parameters, move configurations and the position period. Speeds
// and accelerations are kept as given (units/s, units/s²) and per cycle in
// the parameter records; the range checks answer 1002.
#include <cstring>

#include "drive/motion/sgen.h"
#include "drive/motion/sgen_internal.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

// Handles writes to the set value generator's parameters and keeps its overrides, limits,
// parameter records and modulo period consistent. A handler takes the raw value from the request,
// checks it and stores it, for speeds and accelerations usually twice: as given and scaled to
// cycles for the profile. The axis limits can change only at rest, while overrides and the basis
// record index also act on a running basis movement, which is checked first and changed second.
// kBindings ties ParIDs to axis record fields and handlers. The period functions at the end keep
// the modulo offset in step with the watched position.
constexpr uint16_t kOverrideMax = 20000;  // 200 %
// One override count is 0.01 %: 5000 becomes the factor 0.5, and the maximum of 20000 becomes 2.0.
constexpr float kOverrideUnit = 1e-4f;
constexpr int32_t kPeriodMax = 0x40000000;
constexpr int32_t kStopEventTimeMax = 200000;  // µs

// A speed of 0 is valid, unlike an acceleration of 0. Both directions are given as positive
// magnitudes.
uint16_t check_speed(float value) { return check_range_fl_err(kErrOutsideRange, value, 0.0f, speed_max()); }
// The lower bound keeps 0 out because accelerations end up as divisors in the braking formulas. It
// applies to units/s², before the scaling to cycles, so those formulas guard their divisor again.
uint16_t check_acc(float value) { return check_range_fl_err(kErrOutsideRange, value, kSpfEps, kSpfFltMax); }

// The value of another module's row, through the ParID table.
float row_f32(uint16_t parid) {
  float value = 0.0f;
  // A row with attribute 0 or without a variable reads as 0.0, so a caller cannot tell it from a
  // stored zero.
  const uint8_t* p = parid_tab[parid].attr != 0 ? parid_var_ptr(parid) : nullptr;
  if (p != nullptr) std::memcpy(&value, p, sizeof value);
  return value;
}
void set_row_f32(uint16_t parid, float value) {
  uint8_t* p = parid_tab[parid].attr != 0 ? parid_var_ptr(parid) : nullptr;
  // Without a variable behind the row the value is dropped and the caller gets no sign of it.
  if (p != nullptr) std::memcpy(p, &value, sizeof value);
}

// A running movement whose parameters the overrides and records change.
bool basis_move_running(const SgenRecord& g) { return g.state == kSgenActive && !is_special_move(g.move_type); }

// ---- overrides ----

void sgen_wr_override(ParIdWrRec* rec) {
  // Word 0 is the speed override, word 1 the acceleration override. A refused speed ends the
  // request, so the acceleration is not tried; a refused acceleration leaves the new speed
  // override in force.
  if (set_v_override_f(rec_u16(rec, 0)) != 0) return;
  set_a_override_f(rec_u16(rec, 1));
}
void sgen_wr_v_override(ParIdWrRec* rec) { set_v_override_f(rec_u16(rec)); }
void sgen_wr_a_override(ParIdWrRec* rec) { set_a_override_f(rec_u16(rec)); }

// ---- axis limits: refused while a movement is active ----

// The checks of every axis limit: not while moving, then the range.
bool limit_ok(uint16_t (*range)(float), float value) {
  // The order matters: during a movement the range check is not reached, so a request fails for
  // one reason at a time.
  return check_wr_move_active() == 0 && range(value) == 0;
}

// Serves both directions and picks the fields by ParID. The value goes in as units/s and as units
// per cycle: 1000 units/s at a cycle time of 0.001 s is stored as 1 unit per cycle.
void sgen_wr_lim_speed(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float v = rec_f32(rec);
  if (!limit_ok(check_speed, v)) return;
  const bool positive = rec->parid == parid::id::lim_max_speed_pos_dir;
  (positive ? g.v_max_pos : g.v_max_neg) = v;
  (positive ? g.par[kSgenParLimits].v_pos : g.par[kSgenParLimits].v_neg) = v * tc_cycle_time;
  // The cam automat is set up from the positive direction's speed and acceleration together, so a
  // change of either has to pass both on again. The negative limits do not enter here.
  if (positive) init_camaut_axlim(&glax->camaut[kCamAutReal], g.v_max_pos, g.a_max_pos);
}

// Serves the four acceleration and deceleration limits. The per-cycle copy scales with the square
// of the cycle time: 1000000 units/s² at 0.001 s becomes 1 unit per cycle².
void sgen_wr_lim_acc(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float a = rec_f32(rec);
  if (!limit_ok(check_acc, a)) return;
  SgenParRecord& lim = g.par[kSgenParLimits];
  switch (rec->parid) {
    case parid::id::lim_max_acc_pos_dir:
      g.a_max_pos = a;
      lim.acc_pos = a * tc2();
      init_camaut_axlim(&glax->camaut[kCamAutReal], g.v_max_pos, g.a_max_pos);
      break;
    case parid::id::lim_max_dec_pos_dir:
      g.d_max_pos = a;
      lim.dec_pos = a * tc2();
      // The deceleration limit is also copied to a row of another module, reached through the
      // ParID table. Writing the limit therefore overwrites a value set there before.
      set_row_f32(parid::id::pctrl_dec_pos_dir_enable_input, a);
      break;
    case parid::id::lim_max_acc_neg_dir:
      g.a_max_neg = a;
      lim.acc_neg = a * tc2();
      break;
    // Of the ParIDs bound to this handler only lim_max_dec_neg_dir is left here. Binding a further
    // one needs its own case, or it would change the negative deceleration.
    default:
      g.d_max_neg = a;
      lim.dec_neg = a * tc2();
      set_row_f32(parid::id::pctrl_dec_neg_dir_enable_input, a);
      break;
  }
}

void sgen_wr_jolt_time(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  if (check_wr_move_active() != 0) return;
  // This has to precede the comparison below: a NaN makes any comparison false and would slip past
  // the quickstop rule.
  if (!valid_float(t)) {
    refuse(kErrInvalidFloat);
    return;
  }
  // The quickstop ramp's jolt time may be at most half of this one.
  const uint32_t info = parid::id::din_jolt_time_quickstop_dec_ramp;
  // With a quickstop jolt time of 0.02 s, a new value below 0.04 s is refused. To go lower, the
  // quickstop time has to be reduced first.
  if (row_f32(parid::id::din_jolt_time_quickstop_dec_ramp) > 0.5f * t) {
    // The extra information carries the ParID of the quickstop jolt time, so the requester learns
    // which other parameter stands in the way.
    pmod_write_error_resp(kErrNeededTooHigh, &info);
    return;
  }
  // Does the range check, answers its own errors and stores the time. It can replace the filter
  // buffer and restart the filter, which is why the movement check comes first.
  init_axlim_t_jolt(&gen().spf, t);
}

void sgen_wr_sw_end(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  // In mode 2 the ends may be shifted during a movement; in the other modes the axis has to be at
  // rest.
  if (g.sw_end_mode != 2 && check_wr_move_active() != 0) return;
  (rec->parid == parid::id::lim_pos_sw_end_pos ? g.sw_ends.positive : g.sw_ends.negative) = rec_i32(rec);
}

void sgen_wr_sw_end_mode(ParIdWrRec* rec) {
  const uint8_t mode = rec_u8(rec);
  // The mode also steers other code here: 0 makes set_a_override_f check the braking distance to
  // the SW ends, and 2 lets sgen_wr_sw_end accept new ends during a movement.
  if (check_wr_move_active() != 0 || check_range_ui4_err(kErrOutsideRange, mode, 0, 3) != 0) return;
  gen().sw_end_mode = mode;
}

void sgen_wr_inpos_wait(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float t = rec_f32(rec);
  // The upper bound is 2^31 cycles expressed in seconds, so the cycle count below fits, with the
  // conversion saturating at the very edge.
  if (check_wr_move_active() != 0 ||
      check_range_fl_err(kErrOutsideRange, t, 0.0f, 2147483648.0f * tc_cycle_time) != 0) {
    return;
  }
  g.inpos_wait = t;
  // The count is truncated to whole cycles: 0.0105 s at a cycle time of 0.001 s waits 10 cycles.
  g.inpos_delay = static_cast<uint32_t>(f32_to_i32_sat(t * inv_tc_cycle_time));
}

void sgen_wr_stop_jolt_time(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float t = rec_f32(rec);
  // The stop jolt time may be at most half of the axis jolt time, the same ratio as for the
  // quickstop ramp: 0.1 s allows up to 0.05 s.
  if (check_wr_move_active() != 0 ||
      check_range_fl_err(kErrOutsideRange, t, 0.0f, 0.5f * g.spf.jolt_time) != 0) {
    return;
  }
  g.stop_jolt_time = t;
}

void sgen_wr_stop_event_time(ParIdWrRec* rec) {
  const int32_t t = rec_i32(rec);
  // There is no movement check, so a new time is also accepted while the axis moves.
  if (check_range_i4_err(kErrOutsideRange, t, 0, kStopEventTimeMax) != 0) return;
  gen().stop_ev_min_time = t;
}

void sgen_wr_ignore_limit_switch(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4_err(kErrOutsideRange, v, 0, 1) != 0) return;
  gen().ignore_limit_switch = v;
}

void sgen_wr_sw_end_dec(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float a = rec_f32(rec);
  const bool positive = rec->parid == parid::id::dec_pos_sw_end_pos;
  // The ceiling is the axis deceleration limit of the same direction, so that limit has to be
  // raised before a stronger SW-end deceleration is accepted.
  if (check_wr_move_active() != 0 ||
      check_range_fl_err(kErrOutsideRange, a, kSpfEps, positive ? g.d_max_pos : g.d_max_neg) != 0) {
    return;
  }
  (positive ? g.sw_end_dec_pos : g.sw_end_dec_neg) = a;
}

void sgen_wr_stop_acc_max(ParIdWrRec* rec) {
  const float a = rec_f32(rec);
  if (!limit_ok(check_acc, a)) return;
  // Kept in units/s² alone; no per-cycle copy is made here.
  gen().a_stop_max = a;
}

// ---- basis movement parameters (record 1), no movement check ----

// Value `i` (speed +, speed -, acceleration +, deceleration +,
// acceleration -, deceleration -) of a parameter record, per cycle: 0, or 1
// after the range error.
uint16_t set_record_value(SgenParRecord& r, unsigned i, float value) {
  const bool speed = i < 2;
  // The check comes before the store, so a refused value leaves the record as it was.
  if ((speed ? check_speed(value) : check_acc(value)) != 0) return 1;
  // This order must match the ParID numbering, because callers form the index by subtracting the
  // first ParID. ParID 163 gives index 2 and lands in acc_pos.
  float* const per_cycle[6] = {&r.v_pos, &r.v_neg, &r.acc_pos, &r.dec_pos, &r.acc_neg, &r.dec_neg};
  *per_cycle[i] = value * (speed ? tc_cycle_time : tc2());
  return 0;
}

void sgen_wr_basis(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const unsigned i = rec->parid - parid::id::basis_speed_pos_dir;  // 0..5 for ParIDs 161..166
  const float value = rec_f32(rec);
  // The per-cycle record goes first since it contains the range check; the value as given is kept
  // only when that passed. A running movement is not reloaded here.
  if (set_record_value(g.par[kSgenParBasis], i, value) != 0) return;
  g.basis[i] = value;
  // A basis deceleration also replaces the SW-end deceleration of its direction. A separate SW-end
  // value therefore has to be written after the basis value to last.
  if (rec->parid == parid::id::basis_dec_pos_dir) g.sw_end_dec_pos = value;
  if (rec->parid == parid::id::basis_dec_neg_dir) g.sw_end_dec_neg = value;
}

// ---- move configurations ----

void sgen_wr_conf_write_index(ParIdWrRec* rec) {
  const uint8_t index = rec_u8(rec);
  // The range starts at 2, which keeps the configuration writes away from the basis parameters in
  // record 1.
  if (check_range_ui4_err(kErrOutsideRange, index, 2, 4) != 0) return;
  gen().conf_write_index = index;
}

void sgen_wr_conf_value(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const unsigned i = rec->parid - parid::id::move_config_max_speed_pos_dir;  // 0..5 for 911..916
  // The target record is the one chosen by the last write index, so the index has to be written
  // before the values. Only the per-cycle form is kept.
  set_record_value(g.par[g.conf_write_index], i, rec_f32(rec));
}

void sgen_wr_conf_basis_index(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const uint8_t index = rec_u8(rec);
  if (check_range_ui4_err(kErrOutsideRange, index, 0, 4) != 0) return;
  // Without a running basis movement the index is just stored, and the record behind it is not
  // checked here.
  if (!basis_move_running(g)) {
    g.conf_basis_index = index;
    return;
  }
  // A running movement takes the new record at once, when it passes.
  if (check_move_para(index, g.limit_check != 0) != 0) return;
  // The index is stored between check and reload: a refused record must leave the old index, and
  // set_move_para_basis has no argument through which it could receive the new one.
  g.conf_basis_index = index;
  set_move_para_basis();
}

void sgen_wr_conf_cam_index(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const uint8_t index = rec_u8(rec);
  if (check_range_ui4_err(kErrOutsideRange, index, 0, 4) != 0) return;
  g.conf_cam_index = index;
  // While the cam automat drives the axis, the new record is applied at once; otherwise only the
  // index changes.
  if ((glax->camaut[kCamAutReal].status & kCamAutDrives) != 0) set_move_para_cam();
}

// ---- position period ----

void sgen_wr_period(ParIdWrRec* rec) { init_modulo_fct(&gen().common, rec_i32(rec)); }
// Taken without a check. If the position then lies outside the period, cyclic_modulo_offset_fct
// shifts the offset by one period per call until it fits.
void sgen_wr_period_offset(ParIdWrRec* rec) { gen().common.period_offset = rec_i32(rec); }
void sgen_wr_period_direction(ParIdWrRec* rec) { set_modulo_direction(&gen().common, rec_u8(rec)); }

#define AX(member) offsetof(DrvAxisRecord, member)

// Rows with offset 0 name no field of their own: the combined override is split into two, and the
// configuration values go to a record chosen at run time. The basis rows must keep the index order
// used in sgen_wr_basis.
const ParIdBinding kBindings[] = {
    {parid::id::basis_override, 0, &sgen_wr_override},
    {parid::id::basis_speed_override, AX(sgen.v_override), &sgen_wr_v_override},
    {parid::id::basis_acc_override, AX(sgen.a_override), &sgen_wr_a_override},
    {parid::id::lim_max_speed_pos_dir, AX(sgen.v_max_pos), &sgen_wr_lim_speed},
    {parid::id::lim_max_speed_neg_dir, AX(sgen.v_max_neg), &sgen_wr_lim_speed},
    {parid::id::lim_max_acc_pos_dir, AX(sgen.a_max_pos), &sgen_wr_lim_acc},
    {parid::id::lim_max_dec_pos_dir, AX(sgen.d_max_pos), &sgen_wr_lim_acc},
    {parid::id::lim_max_acc_neg_dir, AX(sgen.a_max_neg), &sgen_wr_lim_acc},
    {parid::id::lim_max_dec_neg_dir, AX(sgen.d_max_neg), &sgen_wr_lim_acc},
    {parid::id::lim_jolt_time, AX(sgen.spf.jolt_time), &sgen_wr_jolt_time},
    {parid::id::lim_pos_sw_end_pos, AX(sgen.sw_ends.positive), &sgen_wr_sw_end},
    {parid::id::lim_neg_sw_end_pos, AX(sgen.sw_ends.negative), &sgen_wr_sw_end},
    {parid::id::lim_ignore_sw_end_pos, AX(sgen.sw_end_mode), &sgen_wr_sw_end_mode},
    {parid::id::lim_wait_time_target_pos_reached, AX(sgen.inpos_wait), &sgen_wr_inpos_wait},
    {parid::id::stop_jolt_time, AX(sgen.stop_jolt_time), &sgen_wr_stop_jolt_time},
    {parid::id::stop_min_time_stop_event_bit, AX(sgen.stop_ev_min_time), &sgen_wr_stop_event_time},
    {parid::id::din_ignore_limit_switch, AX(sgen.ignore_limit_switch), &sgen_wr_ignore_limit_switch},
    {parid::id::dec_pos_sw_end_pos, AX(sgen.sw_end_dec_pos), &sgen_wr_sw_end_dec},
    {parid::id::dec_neg_sw_end_pos, AX(sgen.sw_end_dec_neg), &sgen_wr_sw_end_dec},
    {parid::id::lim_max_acc_stop_move, AX(sgen.a_stop_max), &sgen_wr_stop_acc_max},
    {parid::id::basis_speed_pos_dir, AX(sgen.basis[0]), &sgen_wr_basis},
    {parid::id::basis_speed_neg_dir, AX(sgen.basis[1]), &sgen_wr_basis},
    {parid::id::basis_acc_pos_dir, AX(sgen.basis[2]), &sgen_wr_basis},
    {parid::id::basis_dec_pos_dir, AX(sgen.basis[3]), &sgen_wr_basis},
    {parid::id::basis_acc_neg_dir, AX(sgen.basis[4]), &sgen_wr_basis},
    {parid::id::basis_dec_neg_dir, AX(sgen.basis[5]), &sgen_wr_basis},
    {parid::id::move_config_idx_par_rec, AX(sgen.conf_write_index), &sgen_wr_conf_write_index},
    {parid::id::move_config_max_speed_pos_dir, 0, &sgen_wr_conf_value},
    {parid::id::move_config_max_speed_neg_dir, 0, &sgen_wr_conf_value},
    {parid::id::move_config_max_acc_pos_dir, 0, &sgen_wr_conf_value},
    {parid::id::move_config_max_dec_pos_dir, 0, &sgen_wr_conf_value},
    {parid::id::move_config_max_acc_neg_dir, 0, &sgen_wr_conf_value},
    {parid::id::move_config_max_dec_neg_dir, 0, &sgen_wr_conf_value},
    {parid::id::basis_idx_move_config, AX(sgen.conf_basis_index), &sgen_wr_conf_basis_index},
    {parid::id::camaut_idx_move_config, AX(sgen.conf_cam_index), &sgen_wr_conf_cam_index},
    {parid::id::basis_pos_period, AX(sgen.common.period), &sgen_wr_period},
    {parid::id::basis_offset_act_period, AX(sgen.common.period_offset), &sgen_wr_period_offset},
    {parid::id::basis_dir_pos_period, AX(sgen.common.direction_mode), &sgen_wr_period_direction},
    // The profile's set position (the jerk filter's input, its fraction
    // behind it) and its change per cycle: read-only.
    {parid::id::basis_profile_pos, AX(sgen.spf.prof_pos), nullptr},
    {parid::id::basis_profile_speed, AX(sgen.spf.prof_speed), nullptr},
};

// The profile position is offered with its fraction directly behind it, so moving either member in
// SpfProfile would break that pair.
static_assert(offsetof(SpfProfile, prof_frac) == offsetof(SpfProfile, prof_pos) + sizeof(int32_t));

#undef AX

}  // namespace

std::span<const ParIdBinding> sgen_par_bindings() { return kBindings; }

// Tests the new factor on a running basis movement before touching anything, so a refusal leaves
// profile and stored override unchanged. The factor is applied to the move's own parameters, not
// to the previous result, so successive overrides do not multiply.
uint16_t set_v_override_f(uint16_t value) {
  SgenRecord& g = gen();
  if (check_range_ui4_err(kErrOutsideRange, value, 0, kOverrideMax) != 0) return 1;
  const float f = static_cast<float>(value) * kOverrideUnit;
  if (basis_move_running(g)) {
    const SgenParRecord& lim = g.par[kSgenParLimits];
    // The move's negative speed carries a minus sign while the limit is a magnitude, hence the
    // negation. With a move speed of -8 and a limit of 10, an override of 15000 gives 12 and is
    // refused. Records other than the basis record are not compared here.
    if (g.conf_basis_index == kSgenParBasis && g.limit_check != 0 &&
        (f * g.move.v_pos > lim.v_pos || -f * g.move.v_neg > lim.v_neg)) {
      return refuse(kErrSpeedLimit);
    }
    override_profile_speeds(g.spf, g.move, f);
  }
  g.v_override = value;
  g.v_override_factor = f;
  return 0;
}

uint16_t set_a_override_f(uint16_t value) {
  SgenRecord& g = gen();
  // The minimum is 1, not 0 as for the speed: a factor of 0 would leave the movement without any
  // deceleration to stop with.
  if (check_range_ui4_err(kErrOutsideRange, value, 1, kOverrideMax) != 0) return 1;
  const float f = static_cast<float>(value) * kOverrideUnit;
  if (basis_move_running(g)) {
    const SgenParRecord& lim = g.par[kSgenParLimits];
    const SgenMoveParams& m = g.move;
    if (g.conf_basis_index == kSgenParBasis && g.limit_check != 0 &&
        (f * m.acc_pos > lim.acc_pos || f * m.dec_pos > lim.dec_pos || f * m.acc_neg > lim.acc_neg ||
         f * m.dec_neg > lim.dec_neg)) {
      return refuse(kErrAccLimit);
    }
    // A lower factor lengthens the braking distance, so the scaled SW-end decelerations are
    // checked against the ends before the profile is changed.
    if (g.sw_end_mode == 0 && check_b_sw_end(f * m.sw_dec_pos, f * m.sw_dec_neg) != 0) return 1;
    override_profile_accelerations(g.spf, m, f);
  }
  g.a_override = value;
  g.a_override_factor = f;
  return 0;
}

// The period is stored before the cyclic function is entered and the offset computed, as both work
// with it. The lower bound of 1 also keeps the division in sgen_reset_modulo_offset away from
// zero.
uint16_t init_modulo_fct(SgenCommonRecord* period, int32_t value) {
  if (check_range_i4_err(kErrOutsideRange, value, 1, kPeriodMax) != 0) return 1;
  period->period = value;
  enter_cycsysfct(&period->period_el, cyclic_modulo_offset_fct, period);
  sgen_reset_modulo_offset(period);
  return 0;
}

uint16_t set_modulo_direction(SgenCommonRecord* period, uint8_t mode) {
  // Valid modes are 0 to 3 and 8; the gap is why no plain range check is used.
  if (mode > 3 && mode != 8) return refuse(kErrOutsideRange);
  period->direction_mode = mode;
  return 0;
}

// The offset is the start of the period that holds the watched position:
// position - offset lies in [0, P), also for negative positions.
void sgen_reset_modulo_offset(SgenCommonRecord* period) {
  const int64_t p = period->period;
  const int32_t integer = period->watched_pos[0];
  float fraction = 0.0f;
  // The second word of the watched position holds the bits of a float, so they are copied rather
  // than converted.
  std::memcpy(&fraction, period->watched_pos + 1, sizeof fraction);
  int64_t k = integer / p;
  // Integer division rounds toward zero, which is one period too high for negative positions. With
  // P = 360 and position -10, k goes from 0 to -1, the offset is -360 and the position lies 350
  // inside.
  if (integer - k * p < 0) --k;
  // A negative fraction on a period boundary still belongs to the period before: 720 with -0.25
  // and P = 360 gives k = 1 and 359.75 inside.
  if (static_cast<float>(integer - k * p) + fraction < 0.0f) --k;
  period->period_offset = static_cast<int32_t>(static_cast<uint32_t>(k * p));
}

// Moves the offset by at most one period per call: with P = 360 and offset 0, position 365 sets it
// to 360. A jump over several periods takes as many calls, whereas sgen_reset_modulo_offset finds
// the offset directly.
void cyclic_modulo_offset_fct(void* argument) {
  auto* period = static_cast<SgenCommonRecord*>(argument);
  float fraction = 0.0f;
  std::memcpy(&fraction, period->watched_pos + 1, sizeof fraction);
  const float inside =
      static_cast<float>(int64_t{period->watched_pos[0]} - period->period_offset) + fraction;
  const auto step = static_cast<uint32_t>(period->period);
  if (inside >= static_cast<float>(period->period)) {
    // The sum is formed unsigned so that it wraps at the end of the 32-bit range; signed overflow
    // would be undefined.
    period->period_offset = static_cast<int32_t>(static_cast<uint32_t>(period->period_offset) + step);
  } else if (inside < 0.0f) {
    period->period_offset = static_cast<int32_t>(static_cast<uint32_t>(period->period_offset) - step);
  }
}

}  // namespace drv
