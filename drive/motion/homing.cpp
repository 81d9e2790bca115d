// The homing procedure: start checks, the step machine driven by the
// inputs, the reference pulse and distance-coded marks, block homing, and
// the parameter ParIDs.
#include "drive/motion/homing.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/sgen_internal.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"

namespace drv {

namespace {

// Smallest speed, acceleration, lag limit or torque limit that the start checks accept, and the
// speed tolerance for standstill in watch_block.
constexpr float kEps = 1.1920929e-7f;
[[maybe_unused]] constexpr uint32_t kInfoCompensation = 230;
constexpr uint32_t kInfoMarkDistance = 739;
// Travel allowed in a distance-coded search, as a multiple of mark_distance: with 20 units, the
// search fails once the axis is more than 30 units from its start.
constexpr float kMarkSearchFactor = 1.5f;
constexpr double kCountRangeMax = 2147483648.0;  // 2^31 units

namespace id = parid::id;

HomingRecord& rp() { return glax->refp; }
EncoderInterface* pos_enc() { return glax->enc.pos_enc; }

// The status bit is the one sign that a procedure runs. refp_start sets it last, so it is still
// clear during the start checks, and terminate_cycle clears it.
bool active() { return (gen().gen_status & kStatusHomingActive) != 0; }

// 1 after error `error` with `info` as information.
uint16_t refuse_info(uint16_t error, uint32_t info) {
  pmod_write_error_resp(error, &info);
  return 1;
}
uint16_t refuse_par(uint32_t parid) { return refuse_info(kErrRefpParameter, parid); }

bool is_block_mode(uint8_t mode) { return mode == kHomingBlockTorque || mode == kHomingBlockLagError; }
bool is_dcm_mode(uint8_t mode) { return mode == kHomingDcm || mode == kHomingDcmCorr; }
bool is_abs_mode(uint8_t mode) { return mode == kHomingAbsolute || mode == kHomingAbsoluteCorr; }
bool valid_mode(uint8_t mode) {
  switch (mode) {
    case kHomingDirect: case kHomingRefSwitchGate: case kHomingRefSwitch: case kHomingLimitSwitch:
    case kHomingAbsolute: case kHomingDcm: case kHomingBlockTorque: case kHomingBlockLagError:
    case kHomingAbsoluteCorr: case kHomingDcmCorr:
      return true;
    default:
      return false;
  }
}

// The actual position serves the switches, the marks and the block; the set position serves direct
// homing without a pulse and the check of the way back from a block.
PosPair act_pos() { return {glax->pctrl.act_int, glax->pctrl.act_frac}; }
PosPair set_pos() { return {gen().spf.out_pos, gen().spf.out_frac}; }

// a - b as a normalised pair (integers first, 32-bit wrap).
PosPair pair_sub(PosPair a, PosPair b) {
  // Unsigned arithmetic, because overflow of a signed subtraction is undefined; here INT32_MIN - 1
  // has to wrap to INT32_MAX.
  int32_t whole = static_cast<int32_t>(static_cast<uint32_t>(a.integer) - static_cast<uint32_t>(b.integer));
  float fraction = a.fraction - b.fraction;
  // Moves the whole units of the fraction difference into the integer part, so that the pair as a
  // sum keeps its value.
  const int32_t carry = f32_to_i32_sat(fraction);
  whole = static_cast<int32_t>(static_cast<uint32_t>(whole) + static_cast<uint32_t>(carry));
  return {whole, fraction - static_cast<float>(carry)};
}
float pair_diff(PosPair a, PosPair b) { return spf_pos_diff(a.integer, a.fraction, b.integer, b.fraction); }

// The shift that gives the point `at` the reference position.
PosPair offset_to(PosPair at) { return pair_sub({rp().ref_pos, 0.0f}, at); }

// The limit switches considered, and the input bits now.
bool limits_considered() { return gen().ignore_limit_switch != 1 || rp().mode == kHomingLimitSwitch; }
uint32_t input_bits() {
  const SgenRecord& g = gen();
  return (g.ref_switch != 0 ? kRefpEventRefSwitch : 0u) | (g.pos_limit_switch != 0 ? kRefpEventPosLimit : 0u) |
         (g.neg_limit_switch != 0 ? kRefpEventNegLimit : 0u);
}
// False whenever the limit switches are ignored, so that a start neither turns round nor is
// refused because of them.
bool limit_closed(int32_t direction) {
  if (!limits_considered()) return false;
  return direction > 0 ? gen().pos_limit_switch != 0 : gen().neg_limit_switch != 0;
}
// With a limit switch as reference switch (mode 4) the reference switch
// itself is not watched: its edges must not count as reference edges.
void events_on() {
  // The mask filters edges only: watch_inputs keeps following the masked inputs in prev_inputs, so
  // enabling one later raises no stale edge.
  const uint32_t ref = rp().mode == kHomingLimitSwitch ? 0u : kRefpEventRefSwitch;
  rp().events = ref | (limits_considered() ? kRefpEventPosLimit | kRefpEventNegLimit : 0u);
}

// Direction of the set speed (the commanded one while the axis rests).
int32_t set_direction() {
  const SpfProfile& p = gen().spf;
  // At zero set speed the sign of the target speed decides; if both are zero the direction counts
  // as positive.
  const float v = p.out_speed != 0.0f ? p.out_speed : p.target_speed;
  return v < 0.0f ? -1 : 1;
}

// The axis deceleration of a direction (ParIDs 122, 124).
float axis_dec(int32_t direction) { return direction > 0 ? gen().d_max_pos : gen().d_max_neg; }

void move(int32_t direction, float speed, float acc) { refp_v_move_rqst(direction, speed, acc); }
// A stop is a move to speed 0. What follows it is decided by r.step in exec_v_move_ack, so the
// callers set the step before they request the stop.
void stop_move(float dec) { refp_v_move_rqst(1, 0.0f, dec); }

// The reference pulse search starts here.
void start_pulse_search() {
  HomingRecord& r = rp();
  r.step = kRefpPulseSearch;
  // The blocking distance of a plain pulse and the travel limit of a distance-coded search are
  // both measured from here.
  r.search_start = act_pos();
  r.pulse_enabled = 1;
  r.marks_seen = 0;
  // Marks latched before this moment must not count, so the search compares against the present
  // counter.
  r.mark_snapshot = pos_enc()->mark_count;
}

// ---- block homing: the limits it replaces ----

uint16_t write_f32(uint16_t parid, float value) {
  // The float travels as its bit pattern in the record's 32-bit word, not as a converted number.
  ParIdWrRec rec{};
  rec_put_u32(&rec, 0, std::bit_cast<uint32_t>(value));
  return internal_parid_wr(parid, &rec);
}
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
uint16_t write_u16(uint16_t parid, uint16_t value) {
  ParIdWrRec rec{};
  rec_put_u32(&rec, 0, value);
  return internal_parid_wr(parid, &rec);
}

// All four receive the same torque limit, so their order need not match the index of tlim.limits,
// which saving and restoring use.
constexpr uint16_t kTorqueLimitParIds[kTlimEntries] = {id::tlim_max_acc_torque_pos_dir, id::tlim_max_acc_torque_neg_dir,
                                                       id::tlim_max_dec_torque_pos_dir, id::tlim_max_dec_torque_neg_dir};

bool speed_error_monitored() { return glax->sctrl.monitor_mode != 0; }

void reset_limits() {
  HomingRecord& r = rp();
  // The flag makes a repeated call harmless: without it, terminate_cycle could write old saved
  // values over limits that were never replaced or were already restored.
  if (r.limits_saved == 0) return;
  r.limits_saved = 0;
  for (unsigned i = 0; i < kTlimEntries; ++i) glax->tlim.limits[i] = r.saved_limits[i];
  // The mode goes through its parameter write, and only when it differs, while the limits are put
  // back directly in their fields.
  if (glax->tlim.mode != r.saved_tlim_mode) write_u16(id::tlim_mode, static_cast<uint16_t>(r.saved_tlim_mode));
  glax->pctrl.lag_stop = r.saved_lag_stop;
  if (speed_error_monitored()) glax->sctrl.stop_limit = r.saved_speed_err;
}

// Saves and replaces the limits: 0, or the error of the first write that
// failed (answered), with everything restored.
uint16_t set_block_limits() {
  HomingRecord& r = rp();
  // Everything is saved before the first write, because reset_limits restores the whole set
  // however far the writes got.
  for (unsigned i = 0; i < kTlimEntries; ++i) r.saved_limits[i] = glax->tlim.limits[i];
  r.saved_tlim_mode = glax->tlim.mode;
  r.saved_lag_stop = glax->pctrl.lag_stop;
  r.saved_speed_err = glax->sctrl.stop_limit;
  // Set before the first write, so that a write that fails halfway is still undone by
  // reset_limits.
  r.limits_saved = 1;
  // From here each write runs only while error is 0, so the first failure is the one answered.
  uint16_t error = write_u16(id::tlim_mode, kTlimFixed);
  for (unsigned i = 0; i < kTlimEntries && error == 0; ++i) error = write_f32(kTorqueLimitParIds[i], r.torque_limit);
  if (error == 0) error = write_f32(id::lim_lag_err_stop_move, r.lag_stop);
  if (error == 0 && speed_error_monitored()) {
    const float kv = glax->pctrl.kv;
    // Turns the permitted lag into the speed the position loop asks for at that lag, in
    // revolutions: lag 2, kv 50 and 0.1 revolutions per unit give 10. The magnitude keeps the
    // limit positive when the axis counts against the encoder.
    error = write_f32(id::lim_speed_err_stop_move, r.lag_stop * kv * std::fabs(pos_enc()->revs_per_unit));
  }
  if (error != 0) {
    // Read before reset_limits, whose own parameter write may replace this information.
    const uint32_t info = resp_error_add_info;
    reset_limits();
    pmod_write_error_resp(error, &info);
  }
  return error;
}
#else
// The drive-over-I/O build has no torque limits and no speed controller:
// a block homing keeps only its lag-error limit.
void reset_limits() {
  HomingRecord& r = rp();
  if (r.limits_saved == 0) return;
  r.limits_saved = 0;
  glax->pctrl.lag_stop = r.saved_lag_stop;
}

uint16_t set_block_limits() {
  HomingRecord& r = rp();
  r.saved_lag_stop = glax->pctrl.lag_stop;
  // Set before the write, so that reset_limits also restores the lag limit after a failed write.
  r.limits_saved = 1;
  const uint16_t error = write_f32(id::lim_lag_err_stop_move, r.lag_stop);
  if (error != 0) {
    const uint32_t info = resp_error_add_info;
    reset_limits();
    pmod_write_error_resp(error, &info);
  }
  return error;
}
#endif

// ---- the end of the procedure ----

void terminate_cycle() {
  // The common end of success, error and abort. It may be called with the axis still moving, as it
  // requests no stop itself.
  HomingRecord& r = rp();
  // The limits come back here whichever way a block homing ends; r.mode must therefore still be
  // the mode it was started with.
  if (is_block_mode(r.mode)) reset_limits();
  delete_cycsysfct(&r.el);
  r.step = kRefpIdle;
  r.set_pending = 0;
  r.events = 0;
  r.pulse_enabled = 0;
  // The clear bit makes the remaining watch calls of the same cycle skip their work.
  gen().gen_status &= ~kStatusHomingActive;
}

// Ends the procedure with an error, without setting a position. Error 0 means that no entry is
// made here, either because one exists already or because none is wanted.
void error_halt(float dec, uint16_t error) {
  HomingRecord& r = rp();
  // Must be read before r.speed is cleared below; r.speed holds the speed last requested, not a
  // measured one.
  const bool at_rest = r.speed == 0.0f;
  r.set_pending = 0;
  r.events = 0;
  r.pulse_enabled = 0;
  r.speed = 0.0f;
  r.step = kRefpIdle;
  if (error != 0) pmod_write_error_fifo(error, nullptr);
  if (at_rest) {
    // No stop is requested here, so nothing would be acknowledged later and the procedure ends at
    // once. On the other branch the idle step makes exec_v_move_ack end it after the ramp.
    terminate_cycle();
  } else {
    stop_move(dec);
  }
}

// The reference point is found: stop there, or set the position at once.
void finish_search(const PosPair& offset) {
  HomingRecord& r = rp();
  // A shift, not a position, so it stays right while the axis runs on: with the mark at 120 and
  // reference position 0 the shift is -120, and an axis that stops at 125 then stands at 5.
  r.offset = offset;
  r.pulse_enabled = 0;
  if (r.moving != 0) {
    r.speed = 0.0f;
    r.step = kRefpFinalStop;
    stop_move(r.acc);
  } else {
    r.events = 0;
    // Without motion there is no stop to wait for; the next cyclic call sets the position.
    r.set_pending = 1;
  }
}

// ---- inputs ----

void ref_switch_action(bool level) {
  // Handles one edge of the switch that serves as reference, which may be a limit switch. The last
  // pass over the edge always runs in the trigger direction: phase 1 turns into phase 2, phase 2
  // into phase 3, and phase 3 takes the point.
  HomingRecord& r = rp();
  bool reduced = false;
  // The first edge keeps the search speed; from the second on the axis slows to the trigger speed.
  if (r.speed > r.speed_trigger && r.switch_seen != 0) {
    r.speed = r.speed_trigger;
    reduced = true;
  }
  r.switch_seen = 1;
  const int32_t a = set_direction();
  bool counts = r.mode == kHomingRefSwitch || r.mode == kHomingLimitSwitch;
  // Picks one side of the switch, whatever the travel direction. With edge_dir 1, closing while
  // moving positive and opening while moving negative both count, and both happen at the lower
  // end. The first edge after a start on the switch counts in any case.
  if (r.mode == kHomingRefSwitchGate) counts = r.edge_dir == (level ? a : -a) || r.active_at_start != 0;
  r.active_at_start = 0;
  bool reversed = false;
  if (counts) {
    switch (r.step) {
      case kRefpPhase1:
      case kRefpPhase2:
        // The phase advances with each reversal, so a start in the trigger direction needs two
        // reversals and a start against it needs one.
        r.step = r.step == kRefpPhase1 ? kRefpPhase2 : kRefpPhase3;
        move(-a, r.speed, r.acc);
        reversed = true;
        break;
      case kRefpPhase3:
        if ((r.bits & kHomingBitPulse) != 0) {
          start_pulse_search();
        } else {
          // The reference is the actual position in the cycle that sees the edge; the stopping
          // distance after it does not matter.
          r.offset = offset_to(act_pos());
          r.speed = 0.0f;
          r.step = kRefpFinalStop;
          stop_move(r.acc);
          return;
        }
        break;
      default:
        break;
    }
  }
  // A reversal already carries the reduced speed; without one, the move in progress has to be
  // slowed separately.
  if (reduced && !reversed) move(a, r.speed_trigger, r.acc);
}

// Reaction to a limit switch that closes and is not the reference: ignore it, turn round once, or
// halt with an error.
void end_sw_action(int32_t dir) {
  HomingRecord& r = rp();
  const float dec = axis_dec(dir);
  if (is_block_mode(r.mode)) {
    // The way to the block runs against trig_dir and a limit closing there is ignored; on the way
    // back from the block it is an error.
    if (dir == r.trig_dir) error_halt(dec, kErrRefpLimitNoReversal);
    return;
  }
  const bool reversing_mode = r.mode != kHomingRefSwitch && r.mode != kHomingLimitSwitch;
  if (reversing_mode && r.moving != 0 && (r.bits & kHomingBitNoReversal) == 0) {
    const int32_t a = set_direction();
    // One reversal per procedure. refp_start sets the flag too when a limit switch is closed at
    // the start, so that start has already used it up.
    if (r.reversal_done != 0) {
      error_halt(dec, kErrRefpSecondLimit);
      return;
    }
    // A closing limit on the side the axis is moving away from does not fit the direction of
    // travel.
    if (dir != a) {
      error_halt(dec, kErrRefpWrongLimit);
      return;
    }
    // Phase 1 runs in the trigger direction and phase 2 against it, so turning round swaps the
    // two.
    switch (r.step) {
      case kRefpPhase1: r.step = kRefpPhase2; break;
      case kRefpPhase2: r.step = kRefpPhase1; break;
      case kRefpPhase3:
      case kRefpPulseSearch:
      case kRefpFinalStop:
        break;
      default:
        error_halt(dec, kErrRefpWrongLimit);
        return;
    }
    r.mark_snapshot = pos_enc()->mark_count;
    move(-a, r.speed, dec);
    r.reversal_done = 1;
    return;
  }
  error_halt(dec, kErrRefpLimitNoReversal);
}

// Turns the change of the inputs since the last cycle into actions. Inputs already closed at the
// start give no edge, as refp_start loads prev_inputs with the state at that time.
void watch_inputs() {
  HomingRecord& r = rp();
  const uint32_t now = input_bits();
  const uint32_t edges = r.events & (r.prev_inputs ^ now);
  r.prev_inputs = now;
  if ((edges & kRefpEventRefSwitch) != 0) ref_switch_action((now & kRefpEventRefSwitch) != 0);
  if ((edges & kRefpEventPosLimit) != 0 && active()) {
    const bool closed = (now & kRefpEventPosLimit) != 0;
    // As a reference both edges matter, closing and opening; as a limit only the closing one does.
    if (r.pos_is_ref != 0) {
      ref_switch_action(closed);
    } else if (closed) {
      end_sw_action(1);
    }
  }
  // The positive limit may just have ended the procedure through error_halt, so the state is asked
  // again before the next action.
  if ((edges & kRefpEventNegLimit) != 0 && active()) {
    const bool closed = (now & kRefpEventNegLimit) != 0;
    if (r.neg_is_ref != 0) {
      ref_switch_action(closed);
    } else if (closed) {
      end_sw_action(-1);
    }
  }
}

// ---- reference pulse and distance-coded marks ----

// Where the mark latched last lies, from the actual position.
PosPair mark_position() {
  // The way travelled since the latch is taken off the actual position: at 100.5 with 0.5
  // travelled, the mark lies at 100. This keeps the cycle time out of the result.
  const PosPair back = encod_ref_delta_pos(pos_enc());
  return pair_sub(act_pos(), back);
}

void plain_pulse(const PosPair& mark) {
  HomingRecord& r = rp();
  const float travelled = std::fabs(pair_diff(mark, r.search_start));
  if (travelled < r.block_distance) return;  // inside the blocking distance: ignored
  const EncoderInterface* enc = pos_enc();
  const float lines_per_unit = static_cast<float>(enc->lines) * std::fabs(enc->revs_per_unit);
  // The way from the end of the blocking distance to the pulse, in encoder lines: with 1000 lines,
  // 0.01 revolutions per unit, 15 units travelled and 5 blocked, 10 units times 10 lines give 100.
  r.ref_pulse_distance = (travelled - r.block_distance) * lines_per_unit;
  finish_search(offset_to(mark));
}

// Collects marks until two neighbours give an absolute position. The first is only remembered, and
// each later one is checked against its predecessor.
void dcm_mark(const PosPair& mark) {
  HomingRecord& r = rp();
  EncoderInterface* enc = pos_enc();
  if (r.marks_seen == 0) {
    enc->dcm_latch[0] = enc->mark_counter;
    r.first_mark = mark;
    r.marks_seen = 1;
    return;
  }
  enc->dcm_latch[1] = enc->mark_counter;
  switch (encod_dcm_check(enc)) {
    case 0: {
      // The two marks give the first one's absolute position.
      const EncRevInc abs = encod_dcm_abs_pos(enc);
      const PosPair a = pos_inc2unit(enc, abs.revs, abs.incr);
      // The reference position is added to the position coded by the marks. With the first mark
      // seen at 12, coded position 250 and reference position 1000, the target is 1250 and the
      // shift 1238.
      const PosPair target{static_cast<int32_t>(static_cast<uint32_t>(r.ref_pos) + static_cast<uint32_t>(a.integer)),
                     a.fraction};
      finish_search(pair_sub(target, r.first_mark));
      break;
    }
    case 1:  // the second mark starts a new pair
      // marks_seen stays 1, so the next mark is checked against this one.
      enc->dcm_latch[0] = enc->dcm_latch[1];
      r.first_mark = mark;
      break;
    default:  // error 7047 entered by the encoder
      error_halt(r.acc, 0);
      break;
  }
}

// Evaluates a new mark first and the travel limit second, so a mark found in the same cycle as the
// limit still counts.
void watch_pulse() {
  HomingRecord& r = rp();
  if (r.pulse_enabled == 0 || r.step != kRefpPulseSearch) return;
  const EncoderInterface* enc = pos_enc();
  if (enc->mark_count != r.mark_snapshot) {
    r.mark_snapshot = enc->mark_count;
    const PosPair mark = mark_position();
    if (is_dcm_mode(r.mode)) {
      dcm_mark(mark);
    } else {
      plain_pulse(mark);
    }
    // The mark has completed or failed the search; the travel check below must not add a second
    // error.
    if (r.pulse_enabled == 0) return;
  }
  if (is_dcm_mode(r.mode) && std::fabs(pair_diff(act_pos(), r.search_start)) > kMarkSearchFactor * r.mark_distance) {
    error_halt(r.acc, kErrRefpMarks);
  }
}

// ---- block homing ----

void watch_block() {
  HomingRecord& r = rp();
  const PctrlRecord& pc = glax->pctrl;
  if (r.step == kRefpPhase2) {
    const float measure = r.mode == kHomingBlockTorque ? std::fabs(parid_row_f32(id::motor_torque))
                                                      : std::fabs(pc.lag_error);
    const float limit = r.mode == kHomingBlockTorque ? r.torque_limit : r.lag_block;
    // The search runs against trig_dir, so with trig_dir -1 the block lies on the positive side
    // and this holds once the axis no longer advances positively. High torque or lag error while
    // it still advances is not taken for the block.
    const bool not_away = r.trig_dir < 0 ? pc.act_speed < kEps : pc.act_speed > -kEps;
    if (measure >= limit && not_away) {
      r.step = kRefpAtBlock;
      r.speed = 0.0f;
      stop_move(axis_dec(set_direction()));
    }
  } else if (r.step == kRefpPhase1) {
    // Travel away from the block, positive in either direction: with trig_dir -1, start 200 and
    // actual position 195 it is 5. The reference stays at the block; this distance only decides
    // where the axis stops.
    const float moved = pair_diff(act_pos(), r.search_start) * static_cast<float>(r.trig_dir);
    const float set_side = pair_diff(set_pos(), r.search_start) * static_cast<float>(r.trig_dir);
    if (moved >= r.block_distance && set_side > 0.0f) {
      r.step = kRefpFinalStop;
      r.speed = 0.0f;
      stop_move(r.acc);
    }
  }
}

// ---- the position ----

// Mode 135: the position the marks give is folded once into the counting
// range window, as mode 133 folds the absolute position.
PosPair fold_into_count_range(PosPair offset) {
  const PctrlRecord& pc = glax->pctrl;
  // The position as it will read after the shift decides. With a window from -500 to 499 and a
  // range of 1000, a result of 700 becomes -300.
  const auto at = static_cast<int32_t>(static_cast<uint32_t>(pos_enc()->act_int) +
                                       static_cast<uint32_t>(offset.integer));
  if (at < pc.count_low) {
    offset.integer = static_cast<int32_t>(static_cast<uint32_t>(offset.integer) + pc.count_range);
  } else if (at > pc.count_high) {
    offset.integer = static_cast<int32_t>(static_cast<uint32_t>(offset.integer) - pc.count_range);
  }
  return offset;
}

// The only step that changes the position. It runs from the cyclic call after set_pending, once
// the axis has stopped or if it never moved.
void set_position() {
  HomingRecord& r = rp();
  if (is_abs_mode(r.mode)) {
    // The absolute modes take the position from the encoder, so r.offset plays no part here.
    lreg_init_abs_pos_offs(r.ref_pos, r.mode == kHomingAbsoluteCorr);
  } else if (r.mode == kHomingDcmCorr) {
    lreg_delta_position(fold_into_count_range(r.offset));
  } else {
    lreg_delta_position(r.offset);
  }
  EncoderInterface* enc = pos_enc();
  // refp_start cleared this, so a procedure that ends any other way leaves the axis without a
  // valid home position.
  enc->home_valid = 1;
  enc->home_valid_status = kHomeValidStatus;
  terminate_cycle();
}

// ---- the start ----

uint16_t check_speeds() {
  const HomingRecord& r = rp();
  const SgenRecord& g = gen();
  float vp = g.v_max_pos;
  float vn = g.v_max_neg;
  // Without reversal a single direction is travelled and its limit applies to both. With limits 50
  // positive and 30 negative, a positive start may then use 50; otherwise the smaller 30 holds.
  if ((r.bits & kHomingBitNoReversal) != 0) vp = vn = (r.bits & kHomingBitStartNeg) != 0 ? g.v_max_neg : g.v_max_pos;
  const float vmax = vp < vn ? vp : vn;
  const uint8_t m = r.mode;
  const bool pulse0 = m == kHomingDirect && (r.bits & kHomingBitPulse) != 0;
  const bool search = m == kHomingRefSwitchGate || m == kHomingRefSwitch || m == kHomingLimitSwitch || is_block_mode(m);
  // Written as a negated range, so that a NaN, which fails every comparison, is refused as well.
  if (search && !(r.speed_search >= kEps && r.speed_search <= vmax)) return refuse_par(id::homing_speed_search_ref_switch);
  if (search || pulse0 || is_dcm_mode(m)) {
    if (!(r.speed_trigger >= kEps && r.speed_trigger <= vmax)) return refuse_par(id::homing_trigger_speed);
    // Ramps may occur in both directions, up and down, so the smallest of the four limits applies.
    const float amax = std::fmin(std::fmin(g.a_max_pos, g.d_max_pos), std::fmin(g.a_max_neg, g.d_max_neg));
    if (!(r.acc >= kEps && r.acc <= amax)) return refuse_par(id::homing_acc);
  }
  return 0;
}

// Checks run in a fixed order and the first violation is the one answered, with the parameter at
// fault as information where one can be named.
uint16_t check_mode_parameters() {
  const HomingRecord& r = rp();
  const uint8_t b = r.bits;
  if (!valid_mode(r.mode)) return refuse_par(id::homing_mode);
  if (b >= kHomingBitsLimit) return refuse_par(id::homing_mode_control_bits);
  const bool start_neg = (b & kHomingBitStartNeg) != 0;
  const bool trig_neg = (b & kHomingBitTriggerNeg) != 0;
  // An axis that may not turn round can only trigger in the direction in which it starts.
  if (r.mode == kHomingRefSwitchGate && (b & kHomingBitNoReversal) != 0 && start_neg != trig_neg) {
    return refuse_info(kErrRefpDirection, 0);
  }
  // The edge bit selects the limit switch, and the pulse has to be searched on the way off it: the
  // positive switch needs a negative trigger direction, and the reverse.
  if (r.mode == kHomingLimitSwitch && (b & kHomingBitPulse) != 0 &&
      ((b & kHomingBitEdgeNeg) != 0) == ((b & kHomingBitTriggerNeg) != 0)) {
    return refuse_par(id::homing_mode_control_bits);
  }
  if (is_dcm_mode(r.mode)) {
    if ((b & kHomingBitPulse) == 0) return refuse_par(id::homing_mode_control_bits);
    if (r.block_distance != 0.0f) return refuse_par(id::homing_distance_blocking_ref_pulse);
    if (pos_enc()->dcm.basic_distance == 0) return refuse_par(kInfoMarkDistance);
  }
  if (is_block_mode(r.mode)) {
    // The axis must turn round to leave the block, so reversal has to be allowed and the start and
    // trigger directions must be opposite.
    if ((b & kHomingBitNoReversal) != 0) return refuse_info(kErrRefpDirection, 0);
    if (start_neg == trig_neg) return refuse_par(id::homing_mode_control_bits);
    if (r.lag_stop < kEps) return refuse_par(id::homing_lag_err_stop_move);
    if (r.torque_limit < kEps) return refuse_par(id::homing_torque_limit);
    if (r.mode == kHomingBlockLagError && r.lag_block < kEps) return refuse_par(id::homing_lag_err_block_detection);
  }
  return check_speeds();
}

// Modes with range correction: the position controller's counting-range
// window around the SW ends.
uint16_t set_count_range() {
  const EncoderInterface* enc = pos_enc();
  const SgenRecord& g = gen();
  PctrlRecord& pc = glax->pctrl;
  const double m = static_cast<double>(enc->abs_range_incr) * std::fabs(static_cast<double>(enc->units_per_incr));
  const double span = static_cast<double>(g.sw_ends.positive) - static_cast<double>(g.sw_ends.negative);
  // The part of the encoder's range beyond the software limits is split evenly on both sides. A
  // range of 1000 with ends -100 and 500 leaves 200 each, so the window runs from -300 to 700.
  const double u = (m - span) / 2.0;
  const double low = static_cast<double>(g.sw_ends.negative) - u;
  const double high = static_cast<double>(g.sw_ends.positive) + u;
  const bool simulated = pc.simulation != 0 || enc->simulated != 0;
  // The range must exceed the travel between the ends, and the window must fit into 32-bit
  // positions. In simulation the check is skipped, and the clamping below keeps the values
  // representable.
  if (!simulated && (m <= span || m >= kCountRangeMax || low < -kCountRangeMax || high >= kCountRangeMax)) {
    return refuse_info(kErrRefpCountRange, 0);
  }
  const auto clamp_i32 = [](double v) {
    // Converting a double outside the integer's range is undefined, so the ends saturate first.
    return v <= -kCountRangeMax ? INT32_MIN : (v >= kCountRangeMax ? INT32_MAX : static_cast<int32_t>(v));
  };
  pc.count_low = clamp_i32(low);
  pc.count_high = clamp_i32(high);
  pc.count_range = m >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(m);
  return 0;
}

// Whether the procedure moves the axis: 0, or 1 after the refusal.
uint16_t check_pctrl_state() {
  // Sets r.moving, on which the start and the end of the search depend; it must run before
  // start_by_mode.
  HomingRecord& r = rp();
  const uint16_t ps = glax->pctrl.state;
  const bool on = ps == kPctrlStart || ps == kPctrlActive;
  const bool pulse0 = r.mode == kHomingDirect && (r.bits & kHomingBitPulse) != 0;
  if ((r.mode == kHomingDirect && !pulse0) || is_abs_mode(r.mode)) {
    if (ps == kPctrlStopRamp) return refuse_info(kErrRefpMoveActive, 0);
    r.moving = 0;
  } else if (pulse0 || is_dcm_mode(r.mode)) {
    if (!on && ps != kPctrlOff) return refuse_info(kErrRefpPctrlInactive, 0);
    // With the controller off the procedure only waits for marks while the axis is moved by other
    // means.
    r.moving = on ? 1 : 0;
  } else {
    if (!on) return refuse_info(kErrRefpPctrlInactive, 0);
    r.moving = 1;
  }
  return 0;
}

// The first move of a switch mode: its step by direction.
uint16_t first_step(int32_t v, bool no_reversal_error_5021) {
  HomingRecord& r = rp();
  // In the trigger direction two reversals are ahead, against it one. Without reversal the first
  // valid edge is already the reference, hence phase 3 below.
  r.step = v == r.trig_dir ? kRefpPhase1 : kRefpPhase2;
  if ((r.bits & kHomingBitNoReversal) != 0) {
    if (v != r.trig_dir) return refuse_info(no_reversal_error_5021 ? kErrRefpLimitNoReversal : kErrRefpDirection, 0);
    r.step = kRefpPhase3;
  }
  return 0;
}

uint16_t start_by_mode() {
  HomingRecord& r = rp();
  const SgenRecord& g = gen();
  const bool no_reversal = (r.bits & kHomingBitNoReversal) != 0;
  switch (r.mode) {
    case kHomingRefSwitchGate: {
      events_on();
      int32_t v = (r.bits & kHomingBitStartNeg) != 0 ? -1 : 1;
      // Starting on the limit in the way, the axis sets off in the other direction instead.
      if (limit_closed(v)) {
        if (no_reversal) {
          r.events = 0;
          return refuse_info(kErrRefpLimitNoReversal, 0);
        }
        v = -v;
      }
      r.step = v == r.trig_dir ? kRefpPhase1 : kRefpPhase2;
      const bool switch_active = g.ref_switch != 0;
      r.speed = switch_active ? r.speed_trigger : r.speed_search;
      // Lets the first edge count although it may be the other side of the switch.
      r.active_at_start = switch_active ? 1 : 0;
      if (no_reversal) {
        r.step = kRefpPhase3;
        // Leaving the switch against edge_dir crosses the wanted edge next, so it is approached at
        // trigger speed and needs no exemption from the direction check.
        if (switch_active && v != r.edge_dir) {
          r.speed = r.speed_trigger;
          r.active_at_start = 0;
        } else {
          r.speed = r.speed_search;
        }
      }
      move(v, r.speed, r.acc);
      return 0;
    }
    case kHomingRefSwitch: {
      events_on();
      int32_t v = r.edge_dir;
      // The switch state tells on which side of the edge the axis stands: open means move in
      // edge_dir, closed means move back.
      if (g.ref_switch != 0) v = -v;
      if (limit_closed(v)) return refuse_info(kErrRefpLimitNoReversal, 0);
      if (first_step(v, false) != 0) return 1;
      r.speed = r.speed_search;
      move(v, r.speed, r.acc);
      return 0;
    }
    case kHomingLimitSwitch: {
      events_on();
      int32_t v = 0;
      if ((r.bits & kHomingBitEdgeNeg) != 0) {
        r.neg_is_ref = 1;
        // Already on the switch the axis moves off it, otherwise towards it.
        v = g.neg_limit_switch != 0 ? 1 : -1;
      } else {
        r.pos_is_ref = 1;
        v = g.pos_limit_switch != 0 ? -1 : 1;
      }
      if (first_step(v, true) != 0) return 1;
      r.speed = r.speed_search;
      move(v, r.speed, r.acc);
      return 0;
    }
    case kHomingDcm:
    case kHomingDcmCorr:
    case kHomingDirect:
      if (r.mode == kHomingDirect && (r.bits & kHomingBitPulse) == 0) {
        r.offset = offset_to(set_pos());
        // Nothing to search: the next cyclic call applies the shift, and the axis does not move.
        r.set_pending = 1;
        return 0;
      } else {
        events_on();
        int32_t v = r.trig_dir;
        if (limit_closed(v)) {
          if (no_reversal) return refuse_info(kErrRefpLimitNoReversal, 0);
          v = -v;
        }
        // Needed by the travel limit in watch_pulse, so it is fetched before the search begins.
        r.mark_distance = encod_dcm_distance_units(pos_enc());
        start_pulse_search();
        if (r.moving != 0) {
          r.speed = r.speed_trigger;
          move(v, r.speed, r.acc);
        }
        return 0;
      }
    case kHomingAbsolute:
    case kHomingAbsoluteCorr:
      r.set_pending = 1;
      return 0;
    default: {  // block homing
      // The last step that can fail; after it the block homing is sure to start, so refp_start has
      // no limits to restore on a refusal.
      if (set_block_limits() != 0) return 1;
      events_on();
      r.step = kRefpPhase2;
      r.speed = r.speed_search;
      move((r.bits & kHomingBitStartNeg) != 0 ? -1 : 1, r.speed, r.acc);
      return 0;
    }
  }
}

// Takes the command, checks it and starts the first move. The cyclic function and the active bit
// follow only after success, so a refused start leaves no procedure running.
void refp_start(ParIdWrRec* rec) {
  HomingRecord& r = rp();
  SgenRecord& g = gen();
  r.ref_pos = rec_i32(rec, 0);
  r.mode = rec_u8(rec, 1);
  r.bits = rec_u8(rec, 2);
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The distance-coded modes and homing on a block by torque need a drive
  // with a torque loop and its own encoder interface.
  constexpr uint16_t kErrModeNotWithHw = 31240;  // "Homing procedure mode not allowed with current HW Type"
  if (r.mode == kHomingDcm || r.mode == kHomingDcmCorr || r.mode == kHomingBlockTorque) {
    refuse_info(kErrModeNotWithHw, 0);
    return;
  }
#endif
  EncoderInterface* enc = pos_enc();
  // From here on the axis counts as not homed, even if one of the following checks refuses the
  // start.
  enc->home_valid = 0;
  enc->home_valid_status = 0;
  g.target_reached = 0;
  g.status &= ~kStatusTargetReached;
  r.ref_pulse_distance = 0.0f;
#if MOVIQ_DRIVE_VARIANT != MOVIQ_DRIVE_KPD
  if (*enc->comp_enable != 0) {
    refuse_info(kErrRefpCompensation, kInfoCompensation);
    return;
  }
#endif
  if (enc->warning_check(enc, 0, 0) != 0) {
    refuse_info(kErrHomingEncoderError, 0);
    return;
  }
  if (check_mode_parameters() != 0) return;
  if ((r.mode == kHomingAbsoluteCorr || r.mode == kHomingDcmCorr) && set_count_range() != 0) return;
  if (g.state != kSgenStopped) {
    refuse_info(kErrRefpMoveActive, 0);
    return;
  }
  if (check_pctrl_state() != 0) return;
  // Both directions are derived before start_by_mode, which chooses the first move from them.
  r.edge_dir = (r.bits & kHomingBitEdgeNeg) != 0 ? -1 : 1;
  r.trig_dir = (r.bits & kHomingBitTriggerNeg) != 0 ? -1 : 1;
  if (limits_considered()) {
    if (g.pos_limit_switch != 0 && g.neg_limit_switch != 0) {
      refuse_info(kErrRefpBothLimits, 0);
      return;
    }
    r.reversal_done = (g.pos_limit_switch != 0 || g.neg_limit_switch != 0) ? 1 : 0;
  } else {
    r.reversal_done = 0;
  }
  r.events = 0;
  r.speed = 0.0f;
  r.step = kRefpIdle;
  r.set_pending = 0;
  r.switch_seen = 0;
  r.pulse_enabled = 0;
  r.active_at_start = 0;
  r.pos_is_ref = r.neg_is_ref = 0;
  r.offset = {0, 0.0f};
  // A switch that is already closed must not look like an edge in the first cycle.
  r.prev_inputs = input_bits();
  if (start_by_mode() != 0) {
    r.step = kRefpIdle;
    r.events = 0;
    return;
  }
  enter_cycsysfct(&r.el, &refp_cyclic_action, nullptr);
  g.common.ev.armed = 0;
  g.gen_status |= kStatusHomingActive;
}

// ---- parameter handlers ----

bool writable() { return !active() || refuse(kErrHomingActiveWr) == 0; }

// 153, 154, 155, 158: not negative.
void refp_wr_non_negative(ParIdWrRec* rec) {
  if (!writable()) return;
  const float v = rec_f32(rec);
  // Tested first, because a NaN would pass the comparison with 0 below.
  if (!valid_float(v)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  if (v < 0.0f) {
    refuse_par(rec->parid);
    return;
  }
  HomingRecord& r = rp();
  switch (rec->parid) {
    case id::homing_speed_search_ref_switch: r.speed_search = v; break;
    case id::homing_trigger_speed: r.speed_trigger = v; break;
    case id::homing_acc: r.acc = v; break;
    default: r.block_distance = v; break;
  }
}

void refp_wr_lag_block(ParIdWrRec* rec) {
  if (!writable()) return;
  const float v = rec_f32(rec);
  // The bound is the lag limit in force in the position controller at the time of the write.
  if (check_range_fl_err(kErrOutsideRange, v, 0.0f, glax->pctrl.lag_stop) != 0) return;
  rp().lag_block = v;
}

void refp_wr_positive_limit(ParIdWrRec* rec) {
  if (!writable()) return;
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  (rec->parid == id::homing_lag_err_stop_move ? rp().lag_stop : rp().torque_limit) = v;
}

// Offsets within the axis record rather than addresses, so the table is not tied to one axis.
#define AX(member) offsetof(DrvAxisRecord, refp.member)

const ParIdBinding kBindings[] = {
    {id::homing_ref_pulse_distance, AX(ref_pulse_distance), nullptr},
    {id::homing_ref_pos, AX(ref_pos), nullptr},
    {id::homing_speed_search_ref_switch, AX(speed_search), &refp_wr_non_negative},
    {id::homing_trigger_speed, AX(speed_trigger), &refp_wr_non_negative},
    {id::homing_acc, AX(acc), &refp_wr_non_negative},
    {id::homing_mode, AX(mode), nullptr},
    {id::homing_mode_control_bits, AX(bits), nullptr},
    {id::homing_distance_blocking_ref_pulse, AX(block_distance), &refp_wr_non_negative},
    {id::homing_cmd_start, 0, &refp_wr_cmd_homing},
    {id::homing_lag_err_block_detection, AX(lag_block), &refp_wr_lag_block},
    {id::homing_lag_err_stop_move, AX(lag_stop), &refp_wr_positive_limit},
    {id::homing_torque_limit, AX(torque_limit), &refp_wr_positive_limit},
};

#undef AX

}  // namespace

std::span<const ParIdBinding> homing_bindings() { return kBindings; }

void refp_wr_cmd_homing(ParIdWrRec* rec) {
  // A second start would overwrite the mode and the state that terminate_cycle needs to end the
  // running procedure.
  if (active()) {
    refuse(kErrHomingActiveWr);
    return;
  }
  refp_start(rec);
}

// One cycle of the procedure. A pending position is set before anything else; otherwise the inputs
// come first, and the state is asked again before each further step because any of them may have
// ended the procedure.
void refp_cyclic_action(void* /*argument*/) {
  HomingRecord& r = rp();
  if (r.set_pending != 0) {
    set_position();
    return;
  }
  watch_inputs();
  if (active()) watch_pulse();
  if (active() && is_block_mode(r.mode)) watch_block();
  // With the controller off there is no move to halt, so an encoder report simply ends the wait.
  if (active() && r.moving == 0 && pos_enc()->reported[0] != 0) terminate_cycle();
}

// Continues after a requested move has come to its end; the step left by the requester tells what
// comes next.
void exec_v_move_ack() {
  HomingRecord& r = rp();
  switch (r.step) {
    case kRefpIdle:
      terminate_cycle();
      break;
    case kRefpFinalStop:
      r.events = 0;
      // The axis rests now, so the next cyclic call may apply the stored shift.
      r.set_pending = 1;
      break;
    case kRefpAtBlock:
      if ((r.bits & kHomingBitPulse) != 0) {
        start_pulse_search();
      } else {
        // Taken at rest against the block, before the axis moves away, so the block itself gets
        // the reference position.
        r.offset = offset_to(act_pos());
        r.step = kRefpPhase1;
        r.search_start = act_pos();
      }
      r.speed = r.speed_trigger;
      move(r.trig_dir, r.speed, r.acc);
      break;
    default:
      // In the other steps no end of motion is expected, so the procedure is given up without an
      // error entry of its own.
      error_halt(r.acc, 0);
      break;
  }
}

void stop_refp() {
  // Without a running procedure there is no cyclic entry to remove.
  if (active()) terminate_cycle();
}

}  // namespace drv
