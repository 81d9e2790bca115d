// The virtual axis: its common start, state functions, movement stop, cam
// automat abort, error FIFO and ParID handlers.
//
// A start is refused only while a movement stop runs; there are no position
// controller, reference, limit-switch, SW-end or limit checks. A refused
// command leaves the values it wrote before its start as the caller sees
// them (402/403 keep their speed, as the command's rule says).
#include "drive/motion/vax.h"

#include <bit>

#include "drive/motion/sgen.h"
#include "drive/motion/sgen_internal.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_standin.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

// Both overrides count in steps of 0.01 %: 10000 times kOverrideUnit gives the factor 1.0, and
// this limit gives 2.0.
constexpr uint16_t kOverrideMax = 20000;  // 200 %
constexpr float kOverrideUnit = 1e-4f;
constexpr uint8_t kRampBasisDec = 10;      // jerk filter off
constexpr uint8_t kRampBasisDecJolt = 11;  // jerk filter on
constexpr int32_t kCamStateIdle = 255;
// The cyclic start commands take this value like 2, with the same filter and extrapolation
// settings.
constexpr uint16_t kCycFilterCheck = 260;
constexpr uint16_t kErrByCommand = 4015;    // "Error triggered by command"
constexpr uint16_t kWarnByCommand = 36005;  // "Warning triggered by command"

// Indices of the basis values (ParIDs 404-409).
constexpr unsigned kVPos = 0;
constexpr unsigned kVNeg = 1;
constexpr unsigned kAccPos = 2;
constexpr unsigned kDecPos = 3;
constexpr unsigned kAccNeg = 4;
constexpr unsigned kDecNeg = 5;

// glax is read again at each call, so a handler works on the axis that is current when it runs.
VaxRecord& vx() { return glax->vax; }
// The word is shared with the real axis' generator, so writes here have to set or clear single
// kVax bits and leave the others as they are.
uint32_t& status() { return glax->sgen.status; }

// Both parts are needed: set_stopped leaves move_type as it was, so after a finished stop the type
// is still kVaxMoveStop and the state alone tells that a new start is allowed.
bool stop_running(const VaxRecord& v) { return v.state == kSgenActive && v.move_type == kVaxMoveStop; }

CamAutomat& vaut() { return glax->camaut[kCamAutVirtual]; }

// Marks the automat idle in its own record. The virtual axis' state and output are left to the
// caller, so this serves a new movement as well as a dropped one.
void cam_stopped(VaxRecord& /*v*/) {
  vaut().status = 0;
  vaut().act_state = kCamStateIdle;
}

// A movement is running: 'movement active', the status bits, event start
// disarmed, the profile state function; the cam automat stops.
void set_moving(VaxRecord& v) {
  v.common.move_active = kVaxMoveActiveWord;
  v.common.ev.armed = 0;
  // A new movement invalidates the previous 'target reached', so that bit goes in the same step
  // that reports the movement.
  status() = (status() & ~kVaxStatusTargetReached) | kVaxStatusMoveActive;
  v.state = kSgenActive;
  // From the next sub-cycle the profile drives the output, even if the cam automat's state
  // function was installed before.
  glax->vax_state_fct = vax::state_active_spf_fct;
  cam_stopped(v);
}

// Standstill: the movement has ended or is dropped at once.
void set_stopped(VaxRecord& v) {
  // move_type is kept on purpose of its readers: state_active_spf_fct still needs it after this
  // call to decide on 'target reached'.
  v.common.move_active = 0;
  glax->vax_state_fct = vax::state_stopped_fct;
  status() &= ~kVaxStatusMoveActive;
  v.state = kSgenStopped;
}

// The profile counts in units per cycle while ParID 413 shows units/s, so the inverse cycle time
// converts back.
void set_speed_parid(VaxRecord& v) { v.speed = v.spf.out_speed * inv_tc_cycle_time; }

// The basis decelerations per cycle² without override (ramp of a stop).
void load_basis_decelerations(VaxRecord& v, float dec) {
  // Only the profile's working values change; v.move and the basis values stay, so the next start
  // loads the normal accelerations again.
  SpfProfile& p = v.spf;
  if (dec == 0.0f) {
    const float t2 = tc2();
    p.acc_pos = v.basis[kAccPos] * t2;
    p.acc_neg = v.basis[kAccNeg] * t2;
    p.dec_pos = v.basis[kDecPos] * t2;
    p.dec_neg = v.basis[kDecNeg] * t2;
  } else {
    // One deceleration serves both directions, and the acceleration limits get it too. It is given
    // in units/s², hence the square of the cycle time.
    p.acc_pos = p.acc_neg = p.dec_pos = p.dec_neg = dec * tc2();
  }
}

// A deceleration of 1027/1066: outside eps..FLT_MAX (or invalid) it is the
// basis deceleration in the direction of the output speed, and the written
// value is replaced by it.
float halt_deceleration(ParIdWrRec* rec) {
  // The result is in units/s², and the record is changed as a side effect. With an output speed of
  // -10 and a written 0, the caller gets the value of ParID 409, and the record then holds that
  // value too.
  const VaxRecord& v = vx();
  float a = rec_f32(rec, 0);
  if (!valid_float(a) || a < kSpfEps || a > kSpfFltMax) {
    a = v.basis[v.spf.out_speed >= 0.0f ? kDecPos : kDecNeg];
    rec_put_u32(rec, 0, std::bit_cast<uint32_t>(a));
  }
  return a;
}

// ---- movement commands ----

uint16_t start_target(int32_t target) {
  // The start reads its target from abs_target, so the target has to be stored before the call.
  // When the start is refused, integer and fraction go back together and ParID 1418 still shows
  // the target of the last accepted start.
  VaxRecord& v = vx();
  const int32_t old = v.abs_target;
  const float old_frac = v.abs_target_frac;
  v.abs_target = target;
  v.abs_target_frac = 0.0f;
  if (vax::init_nachlauffunktion_f(kMoveAbsolute, true) == 0) return 0;
  v.abs_target = old;
  v.abs_target_frac = old_frac;
  return 1;
}

void vax_wr_cmd_abs_move(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const int32_t old = v.target_pos;
  v.target_pos = rec_i32(rec, 0);
  // target_pos holds the value as written and abs_target the one in use; a refusal undoes both,
  // this one here and the other in start_target.
  if (start_target(v.target_pos) != 0) v.target_pos = old;
}

void vax_wr_cmd_rel_move(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const int32_t distance = rec_i32(rec, 0);
  // During a position movement the distance counts from the running target, otherwise from the
  // output position. With the output at 400 on the way to 1000, a distance of 200 leads to 1200;
  // standing at 400, it leads to 600. Repeated commands thus add up without losing the part not
  // yet travelled.
  const bool position_move =
      v.state == kSgenActive && (v.move_type == kMoveAbsolute || v.move_type == kMoveRelative);
  const int32_t from = position_move ? v.spf.target_pos : v.spf.out_pos;
  const int32_t old_distance = v.rel_distance;
  const int32_t old = v.abs_target;
  const float old_frac = v.abs_target_frac;
  // The distance and the sum are written ahead of the start, which takes its target from
  // abs_target. The three saved values are put back below if it is refused.
  v.rel_distance = distance;
  // Positions wrap as the drive's i32 arithmetic does.
  v.abs_target = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(distance));
  v.abs_target_frac = 0.0f;
  if (vax::init_nachlauffunktion_f(kMoveRelative, true) == 0) return;
  v.rel_distance = old_distance;
  v.abs_target = old;
  v.abs_target_frac = old_frac;
}

// 402 and 403: the speed (in the range of 404/405) is kept even when the
// start is refused.
void direction_move(ParIdWrRec* rec, bool positive) {
  VaxRecord& v = vx();
  const float speed = rec_f32(rec, 0);
  // An out-of-range speed ends the command before the basis value is touched; what is kept on a
  // refused start is therefore a value that passed this check.
  if (check_range_fl_err(kErrOutsideRange, speed, 0.0f, speed_max()) != 0) return;
  v.basis[positive ? kVPos : kVNeg] = speed;
  vax::init_nachlauffunktion_f(positive ? kMovePositive : kMoveNegative, true);
}

void vax_wr_cmd_pos_move(ParIdWrRec* rec) { direction_move(rec, true); }
void vax_wr_cmd_neg_move(ParIdWrRec* rec) { direction_move(rec, false); }

// 1029: on at the current speed; 404/405 are restored afterwards.
void vax_wr_cmd_current_speed(ParIdWrRec* /*rec*/) {
  VaxRecord& v = vx();
  const bool positive = v.speed >= 0.0f;
  // The start takes its speed from the basis values, so the current speed is lent to the one for
  // its direction. Basis values are magnitudes: at -50 units/s, basis[kVNeg] becomes 50 and the
  // start turns it into a command of -50 units/s again.
  float& basis = v.basis[positive ? kVPos : kVNeg];
  const float saved = basis;
  basis = positive ? v.speed : -v.speed;
  vax::init_nachlauffunktion_f(positive ? kMovePositive : kMoveNegative, true);
  // Restoring is possible right after the call because the start has already converted the speed
  // into v.move and the profile, which the running movement uses.
  basis = saved;
}

// 1027: halt with a deceleration that 407 and 409 take for the start.
void vax_wr_cmd_halt(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const float a = halt_deceleration(rec);
  const float saved_pos = v.basis[kDecPos];
  const float saved_neg = v.basis[kDecNeg];
  // Both directions get the value since the start converts both. The per-cycle copies in v.move
  // keep it for this halt, so an acceleration override written during the halt still scales the
  // lent deceleration and not the restored one.
  v.basis[kDecPos] = v.basis[kDecNeg] = a;
  vax::init_nachlauffunktion_f(kMoveHaltDec, true);
  v.basis[kDecPos] = saved_pos;
  v.basis[kDecNeg] = saved_neg;
}

// 935: the target in the period that the direction mode chooses, from where
// the profile would stop.
void vax_wr_cmd_period_target(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const SpfProfile& p = v.spf;
  const int32_t old = v.target_pos;
  v.target_pos = rec_i32(rec, 0);
  int32_t x = 0;
  float x_frac = 0.0f;
  float speed = 0.0f;
  // A running profile movement knows its unfiltered position and speed, and these are used
  // directly. At standstill or under the cam automat the output is what counts, and the profile
  // position behind it is worked out back through the jerk filter.
  if (v.state == kSgenActive && v.move_type != kMoveCamAutomat) {
    x = p.prof_pos;
    x_frac = p.prof_frac;
    speed = p.prof_speed;
  } else {
    speed = p.out_speed;
    inv_ruck_filter_x(p.out_pos, p.out_frac, p.out_speed, p.n, &x, &x_frac);
  }
  // The deceleration is the one for the direction of travel, per cycle² and with the override, as
  // a start would load it.
  const float b = v.basis[speed >= 0.0f ? kDecPos : kDecNeg] * tc2() * v.a_override_factor;
  // target_pos keeps the written position within the period; the absolute target worked out from
  // it goes into abs_target.
  if (start_target(init_cmd_modulo_move(&v.common, v.target_pos, x, x_frac, speed, b)) != 0) {
    v.target_pos = old;
  }
}

// ---- cyclic set values ----

void vax_wr_cmd_cyc_pos(ParIdWrRec* rec) {
  // extrapolate_req only hands the choice to the start, which copies it into the profile. 1
  // filters without extrapolation, 2 and 260 do both, and 3 extrapolates without the filter.
  VaxRecord& v = vx();
  bool filter = true;
  switch (rec_u16(rec)) {
    case 1: v.extrapolate_req = 0; break;
    case 2:
    case kCycFilterCheck: v.extrapolate_req = 1; break;
    case 3:
      v.extrapolate_req = 1;
      filter = false;
      break;
    default: refuse(kErrOutsideRange); return;
  }
  vax::init_nachlauffunktion_f(kMoveCycPos, filter);
  // Cleared whether the start was accepted or not, so that the request cannot carry over; the
  // running profile has its own flag.
  v.extrapolate_req = 0;
}

void vax_wr_parid_cyc_pos(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // The new sources are fetched into local pointers first, so a ParID that is refused leaves the
  // present sources in use.
  if (get_intflo_ptr(&integer, &fraction, rec_u16(rec)) != 0) return;
  v.cyc_target_int = integer;
  v.cyc_target_frac = fraction;
  // The profile holds its own copies of the pointers. A running cyclic movement has to be switched
  // over here, or it would follow the old source until its next start.
  if (v.state == kSgenActive && v.move_type == kMoveCycPos) {
    v.spf.target_int = integer;
    v.spf.target_frac = fraction;
  }
}

void vax_wr_cmd_cyc_speed(ParIdWrRec* rec) {
  // Unlike the cyclic position start, 1 is not accepted: 2 and 260 run with the jerk filter, 3
  // without.
  switch (rec_u16(rec)) {
    case 2:
    case kCycFilterCheck: vax::init_nachlauffunktion_f(kMoveCycSpeed, true); return;
    case 3: vax::init_nachlauffunktion_f(kMoveCycSpeed, false); return;
    default: refuse(kErrOutsideRange); return;
  }
}

void vax_wr_parid_cyc_speed(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, rec_u16(rec)) != 0) return;
  v.cyc_speed = source;
  // As with the cyclic position, the running profile reads through its own pointer and is given
  // the new source at once.
  if (v.state == kSgenActive && v.move_type == kMoveCycSpeed) v.spf.speed_source = source;
}

// ---- stops ----

void vax_wr_cmd_stop_dec(ParIdWrRec* rec) {
  // The deceleration is checked before it is known whether anything moves, so the written value is
  // replaced by the basis deceleration even when there is nothing to stop.
  vax::init_movement_stop(false, kRampBasisDec, halt_deceleration(rec));
}

void vax_wr_cmd_stop(ParIdWrRec* rec) {
  const uint8_t index = rec_u8(rec);
  if (check_range_ui4_err(kErrOutsideRange, index, 0, kVaxStopConfigs - 1) != 0) return;
  // The index in the command picks the configuration directly; stop_index plays no part here. The
  // 0 selects the basis decelerations, so the configurations differ just in the jerk filter.
  vax::init_movement_stop(false, vx().stop_ramp[index], 0.0f);
}

void vax_wr_stop_index(ParIdWrRec* rec) {
  const uint8_t index = rec_u8(rec);
  if (check_range_ui4_err(kErrOutsideRange, index, 0, kVaxStopConfigs - 1) != 0) return;
  // This chooses which entry the next write of the stop ramp changes, not which one a stop uses.
  vx().stop_index = index;
}

void vax_wr_stop_ramp(ParIdWrRec* rec) {
  const uint8_t ramp = rec_u8(rec);
  if (ramp != kRampBasisDec && ramp != kRampBasisDecJolt) {
    refuse(kErrOutsideRange);
    return;
  }
  VaxRecord& v = vx();
  // To give configuration 2 the ramp 10, write 2 as the index first and then 10 here.
  v.stop_ramp[v.stop_index] = ramp;
}

// ---- overrides ----

uint16_t set_v_override(uint16_t value) {
  VaxRecord& v = vx();
  // 0 is a valid speed override and brings the commanded speed to 0, whereas set_a_override starts
  // at 1, since an acceleration of 0 could never change the speed.
  if (check_range_ui4_err(kErrOutsideRange, value, 0, kOverrideMax) != 0) return 1;
  const float f = static_cast<float>(value) * kOverrideUnit;
  // A running profile is rescaled from the values in v.move, which are kept without override.
  // Going from 50 % to 80 % thus gives 0.8 of the basis speed and not 0.8 of the half. Under the
  // cam automat only the factor is stored, for the next start.
  if (v.state == kSgenActive && v.move_type != kMoveCamAutomat) {
    override_profile_speeds(v.spf, v.move, f);
  }
  v.v_override = value;
  v.v_override_factor = f;
  return 0;
}

uint16_t set_a_override(uint16_t value) {
  VaxRecord& v = vx();
  if (check_range_ui4_err(kErrOutsideRange, value, 1, kOverrideMax) != 0) return 1;
  const float f = static_cast<float>(value) * kOverrideUnit;
  // A stop is left out because it runs on decelerations without override, loaded straight into the
  // profile. v.move still belongs to the movement before it, and rescaling from there would
  // replace the deceleration of the stop.
  if (v.state == kSgenActive && v.move_type != kMoveCamAutomat && v.move_type != kVaxMoveStop) {
    override_profile_accelerations(v.spf, v.move, f);
  }
  v.a_override = value;
  v.a_override_factor = f;
  return 0;
}

void vax_wr_override(ParIdWrRec* rec) {
  // The words are handled in order: a refused speed override ends the write, while an accepted one
  // is already in effect when the second word is checked.
  if (set_v_override(rec_u16(rec, 0)) != 0) return;
  set_a_override(rec_u16(rec, 1));
}
void vax_wr_v_override(ParIdWrRec* rec) { set_v_override(rec_u16(rec)); }
void vax_wr_a_override(ParIdWrRec* rec) { set_a_override(rec_u16(rec)); }

// ---- parameters ----

// 404-409: speeds as the real axis takes them (at most 2^31 units per
// cycle, so that a position pair can take one cycle's step), accelerations
// eps..FLT_MAX; a running movement keeps its values until the next start.
void vax_wr_basis(ParIdWrRec* rec) {
  // The six ParIDs follow each other in the order of the basis indices, so the distance from the
  // first is the index: 407 - 404 = 3, which is kDecPos.
  const unsigned i = rec->parid - parid::id::vax_basis_speed_pos_dir;
  const float value = rec_f32(rec);
  const bool speed = i < kAccPos;
  // A speed may be 0 but an acceleration has to be at least kSpfEps, the same lower limit that
  // halt_deceleration uses.
  if (check_range_fl_err(kErrOutsideRange, value, speed ? 0.0f : kSpfEps, speed ? speed_max() : kSpfFltMax) != 0)
    return;
  vx().basis[i] = value;
  // The cam automat has limits of its own, derived from the speed and acceleration in positive
  // direction, so they have to follow a change of either.
  if (i == kVPos || i == kAccPos) init_camaut_axlim(&vaut(), vx().basis[kVPos], vx().basis[kAccPos]);
}

// Returns non-zero after answering the command with an error, so the caller just has to leave.
uint16_t check_vax_move_active() { return vx().state != kSgenStopped ? refuse(kErrMoveActive) : 0; }

void vax_wr_jolt_time(ParIdWrRec* rec) {
  const float t = rec_f32(rec);
  // The movement check comes first: while the axis moves, an invalid time is answered with
  // 'movement active' too. The jolt time must not change under a running profile.
  if (check_vax_move_active() != 0) return;
  if (!valid_float(t)) {
    refuse(kErrInvalidFloat);
    return;
  }
  init_axlim_t_jolt(&vx().spf, t);
}

void vax_wr_sw_end_mode(ParIdWrRec* rec) {
  const uint8_t mode = rec_u8(rec);
  // state_active_aut_fct reads the mode in each cycle. Changing it during a movement would switch
  // between direct output and output through the profile halfway.
  if (check_vax_move_active() != 0) return;
  if (mode != 1 && mode != 3) {
    refuse(kErrOutsideRange);
    return;
  }
  vx().sw_end_mode = mode;
}

// 577: sets the output position while the virtual axis stands.
void vax_wr_cmd_homing(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  if (v.state != kSgenStopped) {
    refuse(kErrVaxHomingMoveActive);
    return;
  }
  // An event start armed earlier was meant for the old position, and a 'target reached' no longer
  // holds once the position is set to another value.
  v.common.ev.armed = 0;
  status() &= ~kVaxStatusTargetReached;
  v.spf.out_pos = rec_i32(rec);
  v.spf.out_frac = 0.0f;
  // The output position has just jumped, so the period calculation must start afresh and not take
  // the jump for travel.
  sgen_reset_modulo_offset(&v.common);
}

void vax_wr_period(ParIdWrRec* rec) { init_modulo_fct(&vx().common, rec_i32(rec)); }
void vax_wr_period_offset(ParIdWrRec* rec) { vx().common.period_offset = rec_i32(rec); }
void vax_wr_period_direction(ParIdWrRec* rec) { set_modulo_direction(&vx().common, rec_u8(rec)); }

// ---- event start ----

void vax_wr_evmove_mode(ParIdWrRec* rec) { set_evmove_mode(&vx().common, rec_u16(rec)); }

void vax_wr_evmove_i4_source(ParIdWrRec* rec) {
  // One handler serves two ParIDs; the comparison tells whether the source of the event or that of
  // the target position is written.
  set_evmove_i4_source(&vx().common.ev, rec->parid == parid::id::vax_basis_event_start_parid_event,
                       rec_u16(rec));
}

void vax_wr_evmove_speed(ParIdWrRec* rec) { set_evmove_speed_source(&vx().common.ev, rec_u16(rec)); }

// The commands an event start may call run the virtual axis' handlers.
void vax_wr_evmove_cmd(ParIdWrRec* rec) {
  // The record is written after the choice has succeeded, so a refused command leaves the previous
  // one complete. The accepted numbers are those of the real axis' commands.
  EvMoveRecord& ev = vx().common.ev;
  const uint16_t parid = rec_u16(rec);
  uint16_t handler_parid = 0;
  uint8_t kind = kEvKindPosition;
  switch (parid) {
    case kMoveAbsolute: handler_parid = parid::id::vax_basis_start_absolute; break;
    case kMoveRelative: handler_parid = parid::id::vax_basis_start_rel; break;
    case kCmdPeriodTarget: handler_parid = parid::id::vax_basis_start_period_target; break;
    case kMovePositive:
      handler_parid = parid::id::vax_basis_start_pos_dir;
      kind = kEvKindSpeed;
      break;
    case kMoveNegative:
      handler_parid = parid::id::vax_basis_start_neg_dir;
      kind = kEvKindSpeed;
      break;
    default: refuse(kErrOutsideRange); return;
  }
  // The written number is kept for reading back, while the handler comes from the virtual axis'
  // own ParID. Writing kMoveAbsolute therefore reads back as kMoveAbsolute but starts the virtual
  // axis.
  ev.parid = parid;
  ev.kind = kind;
  ev.handler = parid_tab[handler_parid].handler;
}

// ---- messages ----

// 1502: an error response of the virtual axis on command; the information
// is the written value.
void vax_wr_cmd_error(ParIdWrRec* rec) {
  // Widened to 32 bits because its address is passed on as the additional information of the FIFO
  // entry.
  const uint32_t value = rec_u16(rec);
  switch (value) {
    case 0: pmod_write_error_fifo_vax1(kWarnByCommand, &value); return;
    case 1: pmod_write_error_fifo_vax1(kErrByCommand, &value); return;
    case 2:
      // The stop is started before the entry is written. Value 1 reports the same error without
      // stopping anything.
      abort_movement_vax1();
      pmod_write_error_fifo_vax1(kErrByCommand, &value);
      return;
    default: refuse(kErrOutsideRange); return;
  }
}

// 551: the virtual cam automat's start (260) and stop (261).
void vax_wr_cmd_camaut(ParIdWrRec* rec) {
  VaxRecord& v = vx();
  SpfProfile& p = v.spf;
  CamAutomat& a = vaut();
  const uint16_t cmd = rec_u16(rec);
  if (cmd == kCamCmdStop) {
    // A stop while another movement runs is accepted and does nothing. If the automat ran earlier
    // and move_type still names it, init_movement_stop finds the axis standing and leaves it so.
    if (v.move_type == kMoveCamAutomat) vax::init_movement_stop(false, kRampBasisDec, 0.0f);
    return;
  }
  if (cmd != kCamCmdStart) {
    refuse(kErrOutsideRange);
    return;
  }
  if (stop_running(v)) {
    refuse(kErrStopRampActive);
    return;
  }
  const CamPos before = a.set;
  // The automat starts from the present output position, so it has to be in its set value before
  // the start; that way the output does not jump. A refused start gets the old set value back.
  a.set = {p.out_pos, p.out_frac};
  if (init_camaut_start(&a, &p) != 0) {
    a.set = before;
    return;
  }
  if (v.sw_end_mode == 3) {
    const float t2 = tc2();
    // In this mode the cam position is a target that the profile follows within the basis limits.
    // The limits are loaded here, without the overrides, because the common start is not used.
    spf_follow_cam_output(p, a.set);
    p.v_lim_pos = v.basis[kVPos] * tc_cycle_time;
    p.v_lim_neg = -v.basis[kVNeg] * tc_cycle_time;
    p.acc_pos = v.basis[kAccPos] * t2;
    p.dec_pos = p.sw_dec_pos = v.basis[kDecPos] * t2;
    p.acc_neg = v.basis[kAccNeg] * t2;
    p.dec_neg = p.sw_dec_neg = v.basis[kDecNeg] * t2;
  }
  // The lines from here stand in for set_moving, which cannot be used: it would install the
  // profile's state function and mark the automat idle again.
  p.filter_active = 0;
  glax->vax_state_fct = vax::state_active_aut_fct;
  // The profile continues from the output position, so a later stop ramp begins where the axis
  // really is.
  p.prof_pos = p.out_pos;
  p.prof_frac = p.out_frac;
  v.common.move_active = kVaxMoveActiveWord;
  v.common.ev.armed = 0;
  status() = (status() & ~kVaxStatusTargetReached) | kVaxStatusMoveActive;
  v.move_type = kMoveCamAutomat;
  v.state = kSgenActive;
  a.status = kCamAutRunning | kCamAutDrives;
}

#define AX(member) offsetof(DrvAxisRecord, member)

namespace id = parid::id;

// Each entry names the ParID, the offset of its value in the axis record and its handler. The
// offset is 0 where no single field holds the value: for commands, for combined values such as the
// override pair, and for the stop ramp, whose place depends on stop_index. The entries of basis[0]
// to basis[5] must keep the order that vax_wr_basis relies on.
const ParIdBinding kBindings[] = {
    {id::vax_basis_start_absolute, 0, &vax_wr_cmd_abs_move},
    {id::vax_basis_start_rel, 0, &vax_wr_cmd_rel_move},
    {id::vax_basis_start_pos_dir, 0, &vax_wr_cmd_pos_move},
    {id::vax_basis_start_neg_dir, 0, &vax_wr_cmd_neg_move},
    {id::vax_basis_speed_pos_dir, AX(vax.basis[0]), &vax_wr_basis},
    {id::vax_basis_speed_neg_dir, AX(vax.basis[1]), &vax_wr_basis},
    {id::vax_basis_acc_pos_dir, AX(vax.basis[2]), &vax_wr_basis},
    {id::vax_basis_dec_pos_dir, AX(vax.basis[3]), &vax_wr_basis},
    {id::vax_basis_acc_neg_dir, AX(vax.basis[4]), &vax_wr_basis},
    {id::vax_basis_dec_neg_dir, AX(vax.basis[5]), &vax_wr_basis},
    {id::vax_basis_target_pos, AX(vax.target_pos), nullptr},
    {id::vax_basis_rel_move_distance, AX(vax.rel_distance), nullptr},
    {id::vax_pos, AX(vax.spf.out_pos), nullptr},
    {id::vax_speed, AX(vax.speed), nullptr},
    {id::vax_lim_jolt_time, AX(vax.spf.jolt_time), &vax_wr_jolt_time},
    {id::vax_stop_cmd_stop_move, 0, &vax_wr_cmd_stop},
    {id::vax_cmd_start_homing, 0, &vax_wr_cmd_homing},
    {id::vax_stop_idx_stop_config, AX(vax.stop_index), &vax_wr_stop_index},
    {id::vax_stop_dec_ramp, 0, &vax_wr_stop_ramp},
    {id::vax_msg_error_number, AX(vax.error_fifo.cur_number), nullptr},
    {id::vax_msg_additional_error_info, AX(vax.error_fifo.cur_info), nullptr},
    {id::vax_msg_error_record, 0, &pmod_rd_error_rec_vax1},
    {id::vax_basis_start_cyclic_speed, 0, &vax_wr_cmd_cyc_speed},
    {id::vax_basis_parid_cyclic_set_speed, 0, &vax_wr_parid_cyc_speed},
    {id::vax_basis_start_cyclic_pos, 0, &vax_wr_cmd_cyc_pos},
    {id::vax_basis_parid_cyclic_set_pos, 0, &vax_wr_parid_cyc_pos},
    {id::vax_basis_override, 0, &vax_wr_override},
    {id::vax_basis_speed_override, AX(vax.v_override), &vax_wr_v_override},
    {id::vax_basis_acc_override, AX(vax.a_override), &vax_wr_a_override},
    {id::vax_lim_ignore_sw_end_pos, AX(vax.sw_end_mode), &vax_wr_sw_end_mode},
    {id::vax_basis_pos_period, AX(vax.common.period), &vax_wr_period},
    {id::vax_basis_offset_act_period, AX(vax.common.period_offset), &vax_wr_period_offset},
    {id::vax_basis_dir_pos_period, AX(vax.common.direction_mode), &vax_wr_period_direction},
    {id::vax_basis_start_period_target, 0, &vax_wr_cmd_period_target},
    {id::vax_basis_event_start_mode, AX(vax.common.ev.mode), &vax_wr_evmove_mode},
    {id::vax_basis_event_start_parid_event, AX(vax.common.ev.event_parid), &vax_wr_evmove_i4_source},
    {id::vax_basis_event_start_parid_target_pos, AX(vax.common.ev.target_parid), &vax_wr_evmove_i4_source},
    {id::vax_basis_event_start_parid_target_speed, AX(vax.common.ev.speed_parid), &vax_wr_evmove_speed},
    {id::vax_basis_event_start_cmd_parid, AX(vax.common.ev.parid), &vax_wr_evmove_cmd},
    {id::vax_basis_event_start_status, AX(vax.common.ev.armed), nullptr},
    {id::vax_basis_halt, 0, &vax_wr_cmd_halt},
    {id::vax_basis_start_current_speed, 0, &vax_wr_cmd_current_speed},
    {id::vax_stop_cmd_stop_move_deceleration, 0, &vax_wr_cmd_stop_dec},
    {id::vax_camaut_cmd, 0, &vax_wr_cmd_camaut},
    {id::vax_basis_absolute_target_pos, AX(vax.abs_target), nullptr},
    {id::vax_msg_cmd_execute_error_reaction, 0, &vax_wr_cmd_error},
};

#undef AX

}  // namespace

std::span<const ParIdBinding> vax_bindings() { return kBindings; }

namespace vax {

// Nothing is to be stepped at standstill; the output position keeps its last value and stays
// readable as a master.
void state_stopped_fct() {}

void state_active_spf_fct() {
  VaxRecord& v = vx();
  // A non-zero result means that the profile has ended in this cycle. The axis then stands, and
  // the next call goes to state_stopped_fct.
  if (spf_cycle(&v.spf) != 0) {
    v.spf.prof_speed = 0.0f;
    set_stopped(v);
    // Only movements with a fixed target report it as reached; a halt or a stop that ends here
    // does not. set_stopped has to come first, though the order of the two bits does not matter.
    if (v.move_type == kMoveAbsolute || v.move_type == kMoveRelative) status() |= kVaxStatusTargetReached;
  }
  set_speed_parid(v);
}

void state_active_aut_fct() {
  VaxRecord& v = vx();
  SpfProfile& p = v.spf;
  camaut_cycle(&vaut());
  // The automat's abort callback may have turned the movement into a stop during the cycle above.
  // The profile owns the output then, and writing the cam position over it would disturb the ramp.
  if (v.move_type != kMoveCamAutomat) return;
  if (v.sw_end_mode == 3) {
    if (v.state == kSgenActive) spf_cycle(&p);
    set_speed_parid(v);
    return;
  }
  const CamAutomat& a = vaut();
  // Speed and acceleration are worked out from the positions. With the output at 100, a set value
  // of 103 and a last speed of 2, the speed becomes 3 per cycle and the acceleration 1 per cycle².
  // The difference must be taken before the output is overwritten.
  const float speed = spf_pos_diff(a.set.integer, a.set.fraction, p.out_pos, p.out_frac);
  p.out_acc = speed - p.out_speed;
  p.out_speed = speed;
  p.out_pos = a.set.integer;
  p.out_frac = a.set.fraction;
  p.prof_pos = p.out_pos;
  p.prof_frac = p.out_frac;
  set_speed_parid(v);
  // The callback may have dropped the movement at once, with move_type still on the cam automat.
  // The last cam position is taken over, but the speed computed from it must not remain, as no
  // further cycle would clear it.
  if (v.state == kSgenStopped) {
    p.prof_speed = p.out_speed = p.out_acc = 0.0f;
    v.speed = 0.0f;
  }
}

uint16_t init_nachlauffunktion_f(uint16_t move_type, bool use_filter) {
  VaxRecord& v = vx();
  SpfProfile& p = v.spf;
  // Checked before anything is written, so a refused start leaves the profile of the running stop
  // untouched.
  if (stop_running(v)) return refuse(kErrStopRampActive);
  float cmd = 0.0f;
  p.extrapolate = 0;
  switch (move_type) {
    case kMoveAbsolute:
    case kMoveRelative:
      p.target_pos = v.abs_target;
      p.target_pos_frac = 0.0f;
      // For a fixed target the profile reads its own copy. A cyclic position movement uses the
      // same mode but points to the outside source, so the target can change while it runs.
      p.target_int = &p.target_pos;
      p.target_frac = &p.target_pos_frac;
      p.mode = kSpfModeTarget;
      break;
    case kMovePositive:
      // From units/s to units per cycle: 200000 units/s with a cycle of 1 ms would give 200. The
      // negative direction has its sign added here, since basis speeds are magnitudes.
      cmd = v.basis[kVPos] * tc_cycle_time;
      p.mode = kMovePositive;
      break;
    case kMoveNegative:
      cmd = -v.basis[kVNeg] * tc_cycle_time;
      p.mode = kMoveNegative;
      break;
    case kMoveCycSpeed:
      // There is no fixed speed to command; the cycle time takes its place as the scale, and the
      // value itself comes through speed_source.
      cmd = tc_cycle_time;
      p.speed_source = v.cyc_speed;
      p.mode = kSpfModeCycSpeed;
      break;
    case kMoveCycPos:
      // Besides the live pointers, the present source value is copied, so that ParID 1418 and the
      // profile have a defined target from the start.
      v.abs_target = *v.cyc_target_int;
      v.abs_target_frac = *v.cyc_target_frac;
      p.target_pos = v.abs_target;
      p.target_pos_frac = v.abs_target_frac;
      p.target_int = v.cyc_target_int;
      p.target_frac = v.cyc_target_frac;
      p.mode = kSpfModeTarget;
      p.extrapolate = static_cast<int8_t>(v.extrapolate_req != 0);
      p.hold = 2;
      break;
    case kMoveHaltDec:
      p.mode = kMoveHaltDec;
      break;
    default:
      return refuse(kErrOutsideRange);
  }
  // Must come before set_moving: the state passed here tells the filter whether it begins from
  // standstill or takes over from a running movement.
  start_jerk_filter(p, v.state == kSgenActive, use_filter);
  v.move_type = move_type;
  p.move_type = move_type;
  // target_speed keeps the command without the override and cmd_speed the one in use, so the
  // override can be changed later without rounding building up.
  p.target_speed = cmd;
  p.cmd_speed = cmd * v.v_override_factor;
  const float t2 = tc2();
  const float dec_pos = v.basis[kDecPos] * t2;
  const float dec_neg = v.basis[kDecNeg] * t2;
  // Filled by position, so the order of the members in SgenMoveParams matters. The values are per
  // cycle and without override; load_profile_limits applies the factors.
  v.move = {v.basis[kAccPos] * t2, v.basis[kAccNeg] * t2, dec_pos, dec_neg, dec_pos, dec_neg,
            v.basis[kVPos] * tc_cycle_time, -v.basis[kVNeg] * tc_cycle_time};
  load_profile_limits(p, v.move, v.v_override_factor, v.a_override_factor);
  p.brake_pos = 0;
  p.brake_neg = 0;
  set_moving(v);
  return 0;
}

void init_movement_stop(bool event, uint8_t ramp, float dec) {
  VaxRecord& v = vx();
  SpfProfile& p = v.spf;
  // Done even when nothing moves: a stop also cancels a start that is still waiting for its event.
  v.common.ev.armed = 0;
  // A second stop is ignored, so the first keeps its ramp and deceleration and the event bit is
  // not added afterwards.
  if (v.state != kSgenActive || v.move_type == kVaxMoveStop) return;
  start_jerk_filter(p, true, ramp == kRampBasisDecJolt);
  v.move_type = kVaxMoveStop;
  p.mode = kVaxMoveStop;
  p.move_type = kVaxMoveStop;
  p.target_speed = 0.0f;
  p.cmd_speed = 0.0f;
  load_basis_decelerations(v, dec);
  // This also ends the cam automat and installs the profile's state function, so a stop works the
  // same from any kind of movement.
  set_moving(v);
  if (event) init_abort_drive_event_bit(&v.common);
}

}  // namespace vax

void abort_movement_vax1() { vax::init_movement_stop(true, kRampBasisDec, 0.0f); }

void vax1_cam_abortfct(uint16_t reason) {
  VaxRecord& v = vx();
  // On an error, or when the output runs through the profile anyway, the axis is braked with a
  // ramp. Otherwise the cam movement is dropped in place, since the automat itself gave the
  // positions.
  if (reason == 1 || v.sw_end_mode == 3) {
    abort_movement_vax1();
    return;
  }
  // The output stops where it is: nothing keeps a speed.
  SpfProfile& p = v.spf;
  p.prof_speed = p.out_speed = p.out_acc = 0.0f;
  v.speed = 0.0f;
  set_stopped(v);
  cam_stopped(v);
}

void pmod_write_error_fifo_vax1(uint16_t number, const void* info) {
  write_error_fifo(&glax->vax.error_fifo, number, info);
}

void pmod_rd_error_rec_vax1(ParIdWrRec* /*rec*/) { read_error_fifo(&glax->vax.error_fifo); }

void init_vax1_first() {
  VaxRecord& v = vx();
  SpfProfile& p = v.spf;
  v.basis[kVPos] = v.basis[kVNeg] = 200000.0f;
  // The four accelerations and decelerations lie side by side from kAccPos to kDecNeg, which this
  // loop depends on.
  for (unsigned i = kAccPos; i <= kDecNeg; ++i) v.basis[i] = 500000.0f;
  glax->vax_state_fct = vax::state_stopped_fct;
  v.sw_end_mode = 1;
  v.state = kSgenStopped;
  // The cyclic starts read through these pointers without a check. Until a source is chosen they
  // point to a zero, so such a start follows 0.
  v.cyc_target_int = &dummy_zero;
  v.cyc_target_frac = &dummy_r4_zero;
  v.cyc_speed = &dummy_r4_zero;
  init_evmove_record(&v.common.ev);
  v.common.stop_ev_mask = kVaxStatusStopEvent;
  v.common.stop_ev_status = &glax->sgen.status;
  v.common.write_error = pmod_write_error_fifo_vax1;
  // The pending bits differ from those of other sources in the same status word, which lets the
  // virtual axis report its errors separately.
  init_error_fifo(&v.error_fifo, kVaxErrorPendingMask, kVaxWarningPendingMask, &glax->msgs.error_status_word);
  // The limits start at the smallest permitted value and not at 0, until the first start fills
  // them from the basis values.
  v.move.acc_pos = v.move.acc_neg = v.move.dec_pos = v.move.dec_neg = kSpfEps;
  v.move.sw_dec_pos = v.move.sw_dec_neg = kSpfEps;
  for (uint8_t& ramp : v.stop_ramp) ramp = kRampBasisDecJolt;
  v.common.period = 0x3FFFFFFF;
  v.common.watched_pos = &p.out_pos;
  p.common = &v.common;
  // This is the mode of the profile itself. ParID 799 writes the one in the axis record, which
  // governs the cam automat's output.
  p.sw_end_mode = 1;  // never braked at SW ends
  init_axlim_t_jolt(&p, 0.0f);
  v.v_override = v.a_override = 10000;
  v.v_override_factor = v.a_override_factor = 1.0f;
  CamAutomat& a = vaut();
  a.abort = vax1_cam_abortfct;
  init_camaut_first(&a);
  a.sec.message_mode = 1;
  // Needs the basis values set above; later changes reach the automat through vax_wr_basis.
  init_camaut_axlim(&a, v.basis[kVPos], v.basis[kAccPos]);
  cam_stopped(v);
  // Like the sources above, the profile's own pointers must be valid before any movement has set
  // them.
  p.target_int = &dummy_zero;
  p.target_frac = &dummy_r4_zero;
  p.speed_source = &dummy_r4_zero;
}

}  // namespace drv
