// The movement commands of the set value generator: the ParID handlers that
// start, change and halt movements, the period target and the event start.
//
// A command stores its values, calls the common start and, when the start
// is refused, puts back every value it changed, so that a refused command
// leaves the record as it was (the running movement included).
#include <bit>
#include <cmath>
#include <span>

#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/sgen_internal.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

// Values of ParID 778 and 641.
constexpr uint16_t kCycModeFilterCheck = 260;
// The one value of ParID 147.
constexpr uint16_t kPctrlCycStart = 260;

// What a command writes before its start.
struct CmdSnapshot {
  // The fields are the ones the command handlers below overwrite before a start. Values outside
  // this set, such as a parameter record's speed or deceleration, must be saved and put back by
  // the handler itself.
  int32_t target_pos;    // ParID 159
  int32_t rel_distance;  // ParID 160
  int32_t trig_mode;     // ParID 419
  int32_t abs_target;    // ParID 1417
  float abs_target_frac;
};

// Must be called before the handler writes its first value, otherwise a refused command would
// restore its own new values.
CmdSnapshot snapshot(const SgenRecord& g) {
  return {g.target_pos, g.rel_distance, g.trig_mode, g.abs_target, g.abs_target_frac};
}

void restore(SgenRecord& g, const CmdSnapshot& s) {
  g.target_pos = s.target_pos;
  g.rel_distance = s.rel_distance;
  g.trig_mode = s.trig_mode;
  g.abs_target = s.abs_target;
  g.abs_target_frac = s.abs_target_frac;
}

// The common start; a refusal puts back what the command wrote: 0 started.
uint16_t start(uint16_t type, bool filter, bool check, const CmdSnapshot& before) {
  // A refusal has already been answered by the common start, so callers need not report it and
  // mostly ignore the result.
  if (init_nachlauffunktion_f(type, filter, check) == 0) return 0;
  restore(gen(), before);
  return 1;
}

void set_abs_target(SgenRecord& g, int32_t integer, float fraction) {
  g.abs_target = integer;
  g.abs_target_frac = fraction;
}

// Positions wrap as the drive's i32 arithmetic does.
int32_t pos_add(int32_t a, int64_t b) {
  // Unsigned addition makes the wrap well defined, where signed overflow would not be: 2147483647
  // + 1 gives -2147483648. The 64-bit second operand lets callers pass a negated offset or an
  // unreduced target; only its low 32 bits count.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The position and speed a new movement starts from, as the profile sees
// them: its own (filter input) while a filtered movement runs, else the set
// position advanced to the filter input and the set speed.
void start_pos_speed(const SgenRecord& g, int32_t* x, float* x_frac, float* v) {
  const SpfProfile& p = g.spf;
  // Both conditions are needed: outside a filtered, active movement the profile's own position is
  // not the reference, and the start point is derived from the output instead.
  if (g.state == kSgenActive && p.filter_active != 0) {
    *x = p.prof_pos;
    *x_frac = p.prof_frac;
    *v = p.prof_speed;
    return;
  }
  *v = p.out_speed;
  // The set position lies behind the filter input while the axis moves, so the output is projected
  // forward using the set speed and the filter length n.
  inv_ruck_filter_x(p.out_pos, p.out_frac, p.out_speed, p.n, x, x_frac);
}

// ---- absolute, relative and direction moves ----

void sgen_wr_cmd_abs_move(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const CmdSnapshot before = snapshot(g);
  // ParID 159 and the absolute target ParID 1417 receive the same number here; the period target
  // command below is where they differ.
  g.target_pos = rec_i32(rec, 0);
  g.trig_mode = rec_u16(rec, 1);
  set_abs_target(g, g.target_pos, 0.0f);
  start(kMoveAbsolute, true, true, before);
}

void sgen_wr_cmd_rel_move(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const CmdSnapshot before = snapshot(g);
  const SpfProfile& p = g.spf;
  const int32_t distance = rec_i32(rec, 0);
  g.rel_distance = distance;
  g.trig_mode = rec_u16(rec, 1);
  // The period target, ParID 623 and ParID 1185 commands also start as kMoveAbsolute, so a
  // relative move given during one of them also counts as following a position move.
  const bool position_move =
      g.state == kSgenActive && (g.move_type == kMoveAbsolute || g.move_type == kMoveRelative);
  if (position_move) {
    // Distances add up on the running target and not on the present position: with a target of
    // 1000, two commands of +500 end at 2000 wherever the axis is when they arrive. The target's
    // fraction is kept so that chained moves do not drift.
    set_abs_target(g, pos_add(p.target_pos, distance), p.target_pos_frac);
  } else {
    // Without a running position move there is no target to extend, so the distance counts from
    // the present set position, and the target gets fraction 0.
    set_abs_target(g, pos_add(p.out_pos, distance), 0.0f);
  }
  start(kMoveRelative, true, true, before);
}

// 502: the cam automat's start (260), restart (273) and stop (261).
void sgen_wr_cmd_camaut(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  SpfProfile& p = g.spf;
  CamAutomat& a = glax->camaut[kCamAutReal];
  const uint16_t cmd = rec_u16(rec);
  // Stop is handled before the start check, so it is accepted even in states where a start would
  // be refused. The axis itself is stopped only if the cam movement is what drives it.
  if (cmd == kCamCmdStop) {
    g.cam_hook = camaut_dummy_fct;
    a.status = 0;
    a.act_state = kCamAutIdle;
    if (g.state == kSgenActive && g.move_type == kMoveCamAutomat) camaut_movement_stop();
    return;
  }
  if (cmd != kCamCmdStart && cmd != kCamCmdRestart) {
    refuse(kErrOutsideRange);
    return;
  }
  if (check_start_state() != 0) return;
  // A restart continues an automat that is already running, so a status of 0 leaves it nothing to
  // resume.
  if (cmd == kCamCmdRestart && a.status == 0) {
    refuse(kErrRestartInactive);
    return;
  }
  // Taken before the start branch overwrites a.set, after which the difference would be 0. With
  // the set position at 5000 and the automat's last output at 1200 the shift is 3800; the unsigned
  // subtraction wraps like the positions do.
  const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(p.out_pos) - static_cast<uint32_t>(a.set.integer));
  if (cmd == kCamCmdStart) {
    // The automat starts from the axis' present set position. If its start is refused, the former
    // output is put back and nothing else has been changed yet.
    const CamPos before = a.set;
    a.set = {p.out_pos, p.out_frac};
    if (init_camaut_start(&a, &p) != 0) {
      a.set = before;
      return;
    }
  } else {
    init_camaut_restart(&a, p.out_pos, p.out_frac);
  }
  a.pos_shift = shift;
  g.cam_hook = camaut_cycle;
  // Modes 2 and 3 also put the profile onto the cam output and hand it the SW end mode, mode 0
  // loads only the limits, and any other mode leaves the profile's limits as they are.
  if (g.sw_end_mode == 2 || g.sw_end_mode == 3) {
    spf_follow_cam_output(p, a.set);
    p.sw_end_mode = static_cast<uint8_t>(g.sw_end_mode);
    p.brake_pos = p.brake_neg = 0;
    set_move_para_cam();
  } else if (g.sw_end_mode == 0) {
    set_move_para_cam();
    p.brake_pos = p.brake_neg = 0;
  }
  // Forced following is ended here because this start does not go through the common start of the
  // profile movements.
  if (g.forced_following != 0) {
    release_lag_error();
    g.forced_following = 0;
  }
  // With the filter off, the filter input is set equal to the output, so that both describe the
  // same point when the cam movement takes over.
  p.filter_active = 0;
  p.prof_pos = p.out_pos;
  p.prof_frac = p.out_frac;
  sgen_set_status_moving(g);
  g.move_type = kMoveCamAutomat;
  a.status = kCamAutRunning | kCamAutDrives;
  g.state = kSgenActive;
  // From the next call of the state function on, the set position comes from the cam automat.
  // Status, move type and state are set before it, so they already fit the new function.
  g.state_fct = state_active_cam_fct;
}

// 623: an absolute target that keeps the cam automat's output fraction.
void sgen_wr_cmd_cam_abs_move(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const CmdSnapshot before = snapshot(g);
  // ParID 159 is not written by this command; only the absolute target changes, with the fraction
  // taken from the automat.
  set_abs_target(g, rec_i32(rec), glax->camaut[kCamAutReal].set.fraction);
  g.trig_mode = 0;
  start(kMoveAbsolute, true, true, before);
}

// 169 and 170: the record speed changes only when the movement starts.
void direction_move(ParIdWrRec* rec, bool positive) {
  SgenRecord& g = gen();
  const float speed = rec_f32(rec, 0);
  // The range test comes before any write, so a value outside 0 to speed_max() leaves the record
  // untouched. Speeds are magnitudes; the direction comes from the command.
  if (check_range_fl_err(kErrOutsideRange, speed, 0.0f, speed_max()) != 0) return;
  const CmdSnapshot before = snapshot(g);
  float& record_speed = positive ? g.par[kSgenParBasis].v_pos : g.par[kSgenParBasis].v_neg;
  const float old = record_speed;
  // Converts to the per-cycle form of the records: at a cycle time of 0.001 s, 5000 units/s become
  // 5 units/cycle. The start reads the record, so the value must be in place before the call.
  record_speed = speed * tc_cycle_time;
  g.trig_mode = rec_u16(rec, 1);
  if (start(positive ? kMovePositive : kMoveNegative, true, true, before) != 0) {
    record_speed = old;
    return;
  }
  // The parameter in units/s follows only after a successful start, which keeps it in step with
  // the per-cycle record.
  g.basis[positive ? 0 : 1] = speed;
}

void sgen_wr_cmd_pos_move(ParIdWrRec* rec) { direction_move(rec, true); }
void sgen_wr_cmd_neg_move(ParIdWrRec* rec) { direction_move(rec, false); }

// 1028: on at the current set speed; record 1 is restored in any case.
void sgen_wr_cmd_current_speed(ParIdWrRec* /*rec*/) {
  SgenRecord& g = gen();
  SgenParRecord& r = g.par[kSgenParBasis];
  const SgenParRecord saved = r;
  // The sign of the set speed picks the direction, and a standing axis counts as positive with
  // speed 0. The negative branch stores -v because the records hold speeds as magnitudes.
  const float v = g.spf.out_speed;
  if (v >= 0.0f) {
    r.v_pos = v;
    init_nachlauffunktion_f(kMovePositive, true, true);
  } else {
    r.v_neg = -v;
    init_nachlauffunktion_f(kMoveNegative, true, true);
  }
  // The changed speed is lent to this one start only. No snapshot is needed, since no target or
  // trigger value is written.
  r = saved;
}

// ---- halts ----

void sgen_wr_cmd_halt(ParIdWrRec* /*rec*/) {
  SgenRecord& g = gen();
  if (check_start_state() != 0) return;
  // A halt without an active movement is not an error: the command ends with no answer of its own
  // and no change.
  if (g.state != kSgenActive) return;
  if (is_special_move(g.move_type)) {
    refuse(kErrNotBasisMove);
    return;
  }
  SpfProfile& p = g.spf;
  // The running profile is redirected in place instead of being started anew, so its deceleration
  // limits and filter stay in force while the speed goes to zero.
  p.target_speed = 0.0f;
  p.cmd_speed = 0.0f;
  g.target_reached = 0;
  g.move_type = kMoveHalt;
  p.mode = kMoveHalt;
  p.move_type = kMoveHalt;
  g.status &= ~kStatusTargetReached;
}

// 1009: halt with a given deceleration through the halt record; an invalid
// or too high deceleration is replaced by the axis limit.
void sgen_wr_cmd_halt_dec(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  // The override factor is applied to the record values later, so the limit is divided by it here:
  // with a limit of 10000 and a factor of 0.5, up to 20000 may be given, which takes effect as
  // 10000.
  const float limit_dec = (g.spf.out_speed >= 0.0f ? g.d_max_pos : g.d_max_neg) / g.a_override_factor;
  float a = rec_f32(rec, 0);
  // The validity test must stand beside the comparisons, because a NaN would pass both of them.
  // The replacement is written back, so the command record shows the deceleration really used.
  if (!valid_float(a) || a < kSpfEps || a > limit_dec) {
    a = limit_dec;
    rec_put_u32(rec, 0, std::bit_cast<uint32_t>(a));
  }
  const CmdSnapshot before = snapshot(g);
  SgenParRecord& halt = g.par[kSgenParHalt];
  // Both directions get the value, so the halt works whichever way the axis moves.
  halt.dec_pos = a * tc2();
  halt.dec_neg = a * tc2();
  g.trig_mode = 0;
  const uint8_t index = g.conf_basis_index;
  // Points the common start at the halt record for this one call; the former index returns whether
  // or not the halt was accepted.
  g.conf_basis_index = static_cast<uint8_t>(kSgenParHalt);
  start(kMoveHaltDec, true, true, before);
  g.conf_basis_index = index;
}

// ---- period targets ----

void sgen_wr_cmd_period_target(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const CmdSnapshot before = snapshot(g);
  // ParID 159 keeps the target as given, inside the period; the absolute position worked out from
  // it goes to ParID 1417.
  g.target_pos = rec_i32(rec, 0);
  g.trig_mode = rec_u16(rec, 1);
  int32_t x = 0;
  float x_frac = 0.0f;
  float v = 0.0f;
  start_pos_speed(g, &x, &x_frac, &v);
  // An index beyond the last record falls back to the basis record instead of reading past the
  // array.
  const SgenParRecord& r = g.par[g.conf_basis_index < kSgenParRecords ? g.conf_basis_index : kSgenParBasis];
  // The choice of period depends on where the axis could stop, so this must be the deceleration
  // the movement will really use, override included.
  const float b = (v >= 0.0f ? r.dec_pos : r.dec_neg) * g.a_override_factor;
  set_abs_target(g, init_cmd_modulo_move(&g.common, g.target_pos, x, x_frac, v, b), 0.0f);
  start(kMoveAbsolute, true, true, before);
}

// 1185: a target that the movement may reach with a raised deceleration.
void sgen_wr_cmd_adjusted_dec(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  // The deceleration found below is compared with the axis limit without any override, so only the
  // neutral setting 10000 is accepted; the answer names the override parameter as the cause.
  if (g.a_override != 10000) {
    const uint32_t info = parid::id::basis_acc_override;
    pmod_write_error_resp(kErrParMissing, &info);
    return;
  }
  const CmdSnapshot before = snapshot(g);
  const int32_t target = rec_i32(rec, 0);
  g.target_pos = target;
  set_abs_target(g, target, 0.0f);
  g.trig_mode = 0;
  int32_t x = 0;
  float x_frac = 0.0f;
  float v = 0.0f;
  start_pos_speed(g, &x, &x_frac, &v);
  // A standing axis has no braking distance, so an ordinary absolute move is enough.
  if (v == 0.0f) {
    start(kMoveAbsolute, true, true, before);
    return;
  }
  const unsigned index = g.conf_basis_index < kSgenParRecords ? g.conf_basis_index : kSgenParBasis;
  SgenParRecord& r = g.par[index];
  const bool positive = v > 0.0f;
  float& dec = positive ? r.dec_pos : r.dec_neg;
  const float speed_limit = positive ? r.v_pos : r.v_neg;
  const float axis_dec = positive ? g.par[kSgenParLimits].dec_pos : g.par[kSgenParLimits].dec_neg;
  // Counted along the direction of travel: moving negative from 1000 to a target of 400 gives
  // +600. A target already behind the axis gives a negative value.
  const float to_go = spf_pos_diff(target, 0.0f, x, x_frac) * (positive ? 1.0f : -1.0f);
  // A record speed of practically zero cannot carry the axis to a target, so the movement starts
  // as a halt.
  const uint16_t type = speed_limit < kSpfEps ? kMoveHaltDec : kMoveAbsolute;
  if (to_go >= std::fabs(invspf_delta_x(v, dec))) {
    start(type, true, true, before);
    return;
  }
  const float saved = dec;
  // Taking the braking distance as v²/2b, v = 10 and b = 0.05 need 1000 units. With 500 to go, b =
  // 0.1 fits exactly and is used if the axis limit allows it; otherwise the limit applies. A
  // target behind the axis also ends at the limit.
  dec = to_go >= std::fabs(invspf_delta_x(v, axis_dec)) ? invspf_b_ta(to_go, v) : axis_dec;
  start(type, true, true, before);
  // dec refers into the parameter record, so the raised value must not outlive this start.
  dec = saved;
}

// ---- cyclic set values ----

// What a value of ParID 778 or 641 starts with; `request` sets the
// module-wide flag of the common start (extrapolation, following mode).
struct CycStartMode {
  uint16_t value;
  bool filter;
  bool check;
  bool request;
};

// Value 3, for example, starts without filter and limit check but with extrapolation.
constexpr CycStartMode kCycPosModes[] = {
    {1, true, true, false}, {2, true, false, true}, {3, false, false, true}, {kCycModeFilterCheck, true, true, true}};
constexpr CycStartMode kCycSpeedModes[] = {
    {2, true, false, false}, {3, false, false, false}, {4, true, true, true}, {5, false, false, true},
    {kCycModeFilterCheck, true, true, false}};

// A value missing from the table is refused before anything changes. The request flag is raised
// only around the start and cleared even after a refusal, so that it cannot affect a later
// movement.
void start_cyclic(ParIdWrRec* rec, std::span<const CycStartMode> modes, uint16_t type, uint8_t* request) {
  const uint16_t value = rec_u16(rec);
  for (const CycStartMode& m : modes) {
    if (m.value != value) continue;
    SgenRecord& g = gen();
    const CmdSnapshot before = snapshot(g);
    g.trig_mode = 0;
    *request = m.request ? 1 : 0;
    start(type, m.filter, m.check, before);
    *request = 0;
    return;
  }
  refuse(kErrOutsideRange);
}

void sgen_wr_cmd_cyc_pos(ParIdWrRec* rec) { start_cyclic(rec, kCycPosModes, kMoveCycPos, &v_z_mode_req); }
void sgen_wr_cmd_cyc_speed(ParIdWrRec* rec) {
  start_cyclic(rec, kCycSpeedModes, kMoveCycSpeed, &cyc_v_move_vctrl_req);
}

void sgen_wr_parid_cyc_pos(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // Looked up into locals first, so that a failed lookup leaves the integer and fraction sources
  // in use as a matching pair.
  if (get_intflo_ptr(&integer, &fraction, rec_u16(rec)) != 0) return;
  g.cyc_target_int = integer;
  g.cyc_target_frac = fraction;
  // A running cyclic position movement switches to the new source at once; otherwise it is picked
  // up by a later start.
  if (g.state == kSgenActive && g.move_type == kMoveCycPos) {
    g.spf.target_int = integer;
    g.spf.target_frac = fraction;
  }
}

void sgen_wr_parid_cyc_speed(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, rec_u16(rec)) != 0) return;
  g.cyc_speed = source;
  if (g.state == kSgenActive && g.move_type == kMoveCycSpeed) g.spf.speed_source = source;
}

// 147: set positions straight to the position controller, without limits.
void sgen_wr_cmd_pctrl_cyc_pos(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  if (rec_u16(rec) != kPctrlCycStart) {
    refuse(kErrOutsideRange);
    return;
  }
  // This start sets state and state function directly, so the axis must not be moving when it
  // takes over.
  if (check_wr_move_active() != 0) return;
  // Every prerequisite is tested; the last one missing is reported.
  uint32_t missing = 0;
  if (g.sw_end_mode != 1) missing = parid::id::lim_ignore_sw_end_pos;
  if (glax->camaut[kCamAutReal].status != 0) missing = parid::id::camaut_status;
  if (g.ignore_limit_switch != 1) missing = parid::id::din_ignore_limit_switch;
  if (missing != 0) {
    pmod_write_error_resp(kErrParMissing, &missing);
    return;
  }
  if (check_start_state() != 0) return;
  g.spf.filter_active = 0;
  sgen_set_status_moving(g);
  g.move_type = kMovePctrlCycPos;
  g.spf.move_type = kMovePctrlCycPos;
  g.state = kSgenActive;
  g.state_fct = state_pctrl_cyc_set_fct;
}

void sgen_wr_parid_pctrl_cyc_pos(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  // Unlike ParID 780, this source cannot be exchanged during a movement.
  if (check_wr_move_active() != 0) return;
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, rec_u16(rec)) != 0) return;
  g.cyc_pctrl_int = integer;
  g.cyc_pctrl_frac = fraction;
}

// 416: 'stop after trigger' remaining distance and trigger event.
void sgen_wr_stop_after_trigger(ParIdWrRec* rec) {
  SgenRecord& g = gen();
  const uint16_t event = rec_u16(rec, 1);
  static constexpr uint16_t kEvents[] = {0, 20, 21, 22, 23, 106, 107};
  bool valid = false;
  for (const uint16_t e : kEvents) valid = valid || e == event;
  // Tested before either value is stored, so a refused command keeps the former distance and event
  // together.
  if (!valid) {
    refuse(kErrTriggerEvent);
    return;
  }
  g.trig_rest = rec_i32(rec, 0);
  g.trig_event = event;
}

// ---- event start ----

void sgen_wr_evmove_mode(ParIdWrRec* rec) { set_evmove_mode(&gen().common, rec_u16(rec)); }

// 1016 and 1017: the integer sources of the event and of the target.
void sgen_wr_evmove_i4_source(ParIdWrRec* rec) {
  set_evmove_i4_source(&gen().common.ev, rec->parid == parid::id::basis_event_start_parid_event, rec_u16(rec));
}

void sgen_wr_evmove_speed(ParIdWrRec* rec) { set_evmove_speed_source(&gen().common.ev, rec_u16(rec)); }

void sgen_wr_evmove_cmd(ParIdWrRec* rec) {
  EvMoveRecord& ev = gen().common.ev;
  const uint16_t parid = rec_u16(rec);
  uint8_t kind = kEvKindPosition;
  // The command decides which source the event start reads: a position, a speed or the fixed
  // switch-on value. An unlisted command leaves the record unchanged.
  switch (parid) {
    case kMoveAbsolute:
    case kMoveRelative:
    case kCmdPeriodTarget: break;
    case kMovePositive:
    case kMoveNegative: kind = kEvKindSpeed; break;
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
    // A drive-over-I/O axis has no torque controller to switch on.
    case kCmdTorqueControl: kind = kEvKindTorqueOn; break;
#endif
    default: refuse(kErrOutsideRange); return;
  }
  ev.parid = parid;
  ev.kind = kind;
  // Looked up once here, so the cyclic function needs no table search. The switch has limited the
  // index to known commands.
  ev.handler = parid_tab[parid].handler;
}

#define AX(member) offsetof(DrvAxisRecord, member)

// Entries with a field offset tie a ParID to its place in the axis record; entries with a handler
// run code on a write. The event start parameters have both.
const ParIdBinding kBindings[] = {
    {parid::id::basis_start_absolute, 0, &sgen_wr_cmd_abs_move},
    {parid::id::basis_start_rel, 0, &sgen_wr_cmd_rel_move},
    {parid::id::camaut_start_absolute, 0, &sgen_wr_cmd_cam_abs_move},
    {parid::id::camaut_cmd, 0, &sgen_wr_cmd_camaut},
    {parid::id::basis_start_pos_dir, 0, &sgen_wr_cmd_pos_move},
    {parid::id::basis_start_neg_dir, 0, &sgen_wr_cmd_neg_move},
    {parid::id::basis_start_current_speed, 0, &sgen_wr_cmd_current_speed},
    {parid::id::basis_halt, 0, &sgen_wr_cmd_halt},
    {parid::id::basis_halt_deceleration, 0, &sgen_wr_cmd_halt_dec},
    {parid::id::basis_start_period_target, 0, &sgen_wr_cmd_period_target},
    {parid::id::basis_start_adjusted_deceleration, 0, &sgen_wr_cmd_adjusted_dec},
    {parid::id::basis_start_cyclic_pos, 0, &sgen_wr_cmd_cyc_pos},
    {parid::id::basis_parid_cyclic_set_pos, 0, &sgen_wr_parid_cyc_pos},
    {parid::id::basis_start_cyclic_speed, 0, &sgen_wr_cmd_cyc_speed},
    {parid::id::basis_parid_cyclic_set_speed, 0, &sgen_wr_parid_cyc_speed},
    {parid::id::pctrl_start_cyclic_pos, 0, &sgen_wr_cmd_pctrl_cyc_pos},
    {parid::id::pctrl_parid_cyclic_set_pos, 0, &sgen_wr_parid_pctrl_cyc_pos},
    {parid::id::basis_mode_stop_after_trigger, 0, &sgen_wr_stop_after_trigger},
    {parid::id::basis_target_pos, AX(sgen.target_pos), nullptr},
    {parid::id::basis_rel_move_distance, AX(sgen.rel_distance), nullptr},
    {parid::id::basis_trigger_stop_remaining_distance, AX(sgen.trig_rest), nullptr},
    {parid::id::basis_trigger_stop_event, AX(sgen.trig_event), nullptr},
    {parid::id::basis_move_mode, AX(sgen.trig_mode), nullptr},
    {parid::id::basis_trigger_stop_target_difference, AX(sgen.trig_diff), nullptr},
    {parid::id::basis_absolute_target_pos, AX(sgen.abs_target), nullptr},
    {parid::id::status_target_pos_reached, AX(sgen.target_reached), nullptr},
    {parid::id::status_general_bits, AX(sgen.gen_status), nullptr},
    {parid::id::status_cyclic_bits, AX(sgen.status_cyclic), nullptr},
    {parid::id::status_move_active, AX(sgen.common.move_active), nullptr},
    {parid::id::basis_event_start_mode, AX(sgen.common.ev.mode), &sgen_wr_evmove_mode},
    {parid::id::basis_event_start_parid_event, AX(sgen.common.ev.event_parid), &sgen_wr_evmove_i4_source},
    {parid::id::basis_event_start_parid_target_pos, AX(sgen.common.ev.target_parid), &sgen_wr_evmove_i4_source},
    {parid::id::basis_event_start_parid_target_speed, AX(sgen.common.ev.speed_parid), &sgen_wr_evmove_speed},
    {parid::id::basis_event_start_cmd_parid, AX(sgen.common.ev.parid), &sgen_wr_evmove_cmd},
    // 1 while the event start is armed (a drive block may take it as an input).
    {parid::id::basis_event_start_status, AX(sgen.common.ev.armed), nullptr},
};

#undef AX

}  // namespace

std::span<const ParIdBinding> sgen_cmd_bindings() { return kBindings; }

// ---- period target ----

int32_t init_cmd_modulo_move(const SgenCommonRecord* period, int32_t t, int32_t x, float x_frac, float v,
                             float b) {
  // 64-bit values keep k * p and the sums from overflowing. The period must be at least 1, since
  // it is a divisor.
  const int64_t p = period->period;
  const int64_t offset = period->period_offset;
  // The stop position relative to the period offset.
  int32_t s = pos_add(x, -offset);
  float s_frac = x_frac;
  // Adds the braking distance, so the period is chosen from where the axis can stop and not from
  // where it is now.
  spf_pos_add(&s, &s_frac, invspf_delta_x(v, b));
  int64_t k = s / p;
  // Division truncates toward zero, so a negative remainder needs one period less: with p = 360
  // and s = -10, k goes from 0 to -1 and r becomes 350.
  if (static_cast<float>(s - k * p) + s_frac < 0.0f) --k;
  const float r = static_cast<float>(s - k * p) + s_frac;  // the stop position inside its period
  int64_t h = offset + k * p;
  int64_t target = t;
  uint8_t mode = period->direction_mode;
  // Mode 2 keeps the present direction of travel; a standing axis counts as positive.
  if (mode == 2) mode = v >= 0.0f ? 0 : 1;
  switch (mode) {
    case 0:
      if (target < 0) target -= p * (target / p - 1);
      // Positive direction: with p = 360, offset 0, a stop position of 370 and target 5, r is 10,
      // so the result moves on to 725. The margin of 0.1 keeps an axis already at its target from
      // making a full extra period.
      if (r > static_cast<float>(target) + 0.1f) h += p;
      break;
    case 1:
      // Negative direction, the mirror of mode 0: a target of one period or more is reduced, while
      // a negative one keeps its additional periods.
      if (target >= p) target -= p * (target / p);
      if (r < static_cast<float>(target) - 0.1f) h -= p;
      break;
    case 3: {
      target -= p * (target < 0 ? target / p - 1 : target / p);
      // Shortest way: with p = 360, r = 350 and target 10, ahead is -340, so one period is added
      // and the axis travels +20. A distance of exactly half a period goes in the positive
      // direction.
      const float ahead = static_cast<float>(target) - r;
      if (ahead > static_cast<float>(p / 2)) {
        h -= p;
      } else if (ahead <= static_cast<float>(-(p / 2))) {
        h += p;
      }
      break;
    }
    default:  // 8: the stop position's period
      break;
  }
  return pos_add(static_cast<int32_t>(static_cast<uint32_t>(h)), target);
}

// ---- event start ----

uint16_t set_evmove_mode(SgenCommonRecord* c, uint16_t mode) {
  if (mode > kEvMoveEvery) return refuse(kErrOutsideRange);
  EvMoveRecord& ev = c->ev;
  ev.mode = mode;
  if (mode == kEvMoveOff) {
    ev.armed = 0;
    delete_cycsysfct(&ev.el);
    return 0;
  }
  enter_cycsysfct(&ev.el, evmove_cyc_fct, c);
  ev.armed = 1;
  ev.fired = 0;
  // Takes the present value as the starting point, so an event source that is already nonzero does
  // not trigger; it must first return to 0. Writing the mode again also rearms an event start that
  // has fired or failed.
  ev.previous = ev.event_value.value();
  return 0;
}

void init_evmove_record(EvMoveRecord* ev) {
  // The sources point at zero words, so the cyclic function can read them without a null test
  // before any ParID is assigned.
  ev->event_value = kI4SourceZero;
  ev->target_source = kI4SourceZero;
  ev->speed_source = &dummy_r4_zero;
  ev->handler = nullptr;
}

uint16_t set_evmove_i4_source(EvMoveRecord* ev, bool event, uint16_t parid) {
  if (get_i4_ptr_rd(event ? &ev->event_value : &ev->target_source, parid) != 0) return 1;
  (event ? ev->event_parid : ev->target_parid) = parid;
  return 0;
}

uint16_t set_evmove_speed_source(EvMoveRecord* ev, uint16_t parid) {
  if (get_r4_ptr_rd(&ev->speed_source, parid) != 0) return 1;
  ev->speed_parid = parid;
  return 0;
}

void evmove_cyc_fct(void* argument) {
  auto* c = static_cast<SgenCommonRecord*>(argument);
  EvMoveRecord& ev = c->ev;
  const int32_t current = ev.event_value.value();
  // Only a change from 0 to nonzero counts; 5 to 7 does not.
  const bool edge = current != ev.previous && ev.previous == 0;
  // Updated before every exit, so an edge that arrives while disarmed or suppressed is used up and
  // not made good later.
  ev.previous = current;
  if (ev.armed == 0 || !edge) return;
  // 'Movement active' is 2048 on the real axis, 0x800000 on the virtual one.
  if (ev.mode == kEvMoveOnceWhileMoving && ev.fired != 0 && c->move_active != 0) return;
  // Zero-initialised, so handlers that read a trigger mode as second value get 0.
  ParIdWrRec rec{};
  switch (ev.kind) {
    case kEvKindPosition: rec_put_u32(&rec, 0, static_cast<uint32_t>(ev.target_source.value())); break;
    case kEvKindSpeed: rec_put_u32(&rec, 0, std::bit_cast<uint32_t>(*ev.speed_source)); break;
    default: rec_put_u32(&rec, 0, kTorqueControlOn); break;
  }
  rec.parid = ev.parid;
  ev.value = rec_i32(&rec, 0);
  ev.value2 = 0;
  // Cleared first, so that a nonzero number afterwards can only come from this handler call.
  resp_error_no = 0;
  if (ev.handler != nullptr) ev.handler(&rec);
  if (resp_error_no != 0) {
    // Nobody asked: the error goes into the owning axis' FIFO.
    const uint32_t info = resp_error_add_info;
    (c->write_error != nullptr ? c->write_error : pmod_write_error_fifo)(resp_error_no, &info);
    resp_error_no = 0;
    // After an error the event start stays disarmed until its mode is written again, which keeps a
    // failing command from filling the FIFO on each edge.
    ev.armed = 0;
    return;
  }
  ev.armed = ev.mode == kEvMoveOnce ? 0 : 1;
  // Remembers the first start, so that further edges are ignored for as long as a movement is
  // active.
  if (ev.mode == kEvMoveOnceWhileMoving) ev.fired = 1;
}

}  // namespace drv
