// Encoder interfaces: start values, increment scaling, the standard
// encoder, error checks, simulation on and off, reference-pulse supervision,
// distance-coded reference marks, encoder emulation and the commutation
// offset.
#include "drive/control/encoder/encoder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "drive/control/encoder/venc.h"
#include "drive/control/load_sim.h"
#include "drive/motion/act_pos.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_pv.h"
#endif

namespace drv {

namespace {

// The drive-over-I/O build's encoders: two, of 10,000 increments per
// revolution until their interfaces say otherwise.
[[maybe_unused]] constexpr unsigned kKpdEncInterfaces = 2;
[[maybe_unused]] constexpr uint32_t kKpdEncDefaultIncrements = 10000;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kDefaultUnits = 10000;
constexpr uint32_t kDefaultRefSysLen = 65536;
constexpr int32_t kDefaultSerialResolution = 0x4000;
constexpr float kDefaultTemperature = 1e6f;
// Two shifts make four increments per encoder line, so 10000 increments give 2500 lines.
constexpr uint8_t kLineShift = 2;
constexpr uint8_t kEncTypeDcm = 2;  // the interface type that has distance-coded marks
constexpr uint32_t kDcmDistanceMax = 0x1FFFFFFF;
constexpr int32_t kDcmDiffMax = 0x0FFFFFFF;
// Bit 29 of the signed latch difference in lines. In two's complement a small negative difference
// has it set (-1 does) and a small positive one has it clear (1000 does), so for ordinary
// distances it tells the two orders of the latches apart.
constexpr int32_t kDcmCodeBit = 0x20000000;
constexpr uint16_t kRefModeMax = 2;
constexpr uint16_t kRefModeCorrect = 2;
constexpr uint16_t kDcmModeMax = 3;
constexpr uint8_t kRotDirReversed = 255;

// ---- slot defaults: a slot without a module function does nothing ----

void enc_none(EncoderInterface*) {}
// Returns 0, the success answer, so a parameter write to a slot without a module function is
// accepted and has no effect.
uint16_t enc_par_none(EncoderInterface*, uint32_t) { return 0; }
void enc_hook_none(EncoderInterface*, uint32_t) {}

// Fills the slots so that callers can call through them without a null test. `module_read` and
// `read` are set alike because leaving simulation copies the first into the second.
void set_slot_defaults(EncoderInterface* enc) {
  for (unsigned k = 0; k < 3; ++k) {
    enc->module_read[k] = &enc_none;
    enc->read[k] = &enc_none;
  }
  enc->ref.check = &enc_none;
  enc->set_inc = &enc_set_inc;
  for (EncParFct* slot : {&enc->set_abs_range, &enc->set_type, &enc->set_ignore_check,
                          &enc->set_inc_mode, &enc->enc_command, &enc->set_err_mode,
                          &enc->set_adc1_offset, &enc->set_adc2_offset, &enc->set_adc1_gain,
                          &enc->set_phase_shift, &enc->set_lines, &enc->set_max_freq,
                          &enc->set_baud_rate, &enc->set_output_stage})
    *slot = &enc_par_none;
  enc->warning_check = &enc_chk_warning;
  enc->error_check = &encod_error_check;
  enc->error_report = &fct_err_enc_interface_id_invalid;
  enc->simu_on_hook = &enc_none;
  enc->simu_off_hook = &enc_hook_none;
  enc->after_simu_off_hook = &enc_none;
}

void home_invalid(EncoderInterface* enc) {
  enc->home_valid = 0;
  enc->home_valid_status = 0;
}

// The interface has an error: not usable, position not homed.
void set_error_state(EncoderInterface* enc) {
  enc->commut_valid = 0;
  enc->err_state = 1;
  home_invalid(enc);
}

// The warning is held back while `reported[0]` is set. The start values and `enc_simu_off` set it,
// and `enc_chk_warning` clears it once it finds the interface without an error.
void enter_warning_filter(EncoderInterface* enc) {
  if (enc->reported[0] == 0) pmod_write_error_fifo(kWarnEncErrorFilter, &enc->number);
}

// The speed path reads the speed encoder through its first read function
// (sub-cycle 1). The virtual encoder runs twice per drive cycle, here and
// with the position-loop read of sub-cycle 5: through these reads when it is
// the speed or position encoder, else on its own.
void speed_enc_read_fct(void* argument) {
  auto* enc = static_cast<EncoderInterface*>(argument);
  enc->read[0](enc);
  if (enc != &glax->enc.virt) encod0_run();
}

// Stores the speed encoder pointer as it is at this moment, so the call must be repeated whenever
// `speed_enc` has been changed; otherwise sub-cycle 1 goes on reading the former encoder.
void install_speed_read() {
  glax->sched.speed_enc_read = {glax->enc.speed_enc, &speed_enc_read_fct};
}

// The 16-bit signed step of a counter difference.
int32_t step16(int32_t a, int32_t b) {
  // The subtraction is unsigned so that it wraps without signed overflow, and the cut to 16 bits
  // bridges a counter wrap: from 65533 to 5 gives +8. The result is right as long as the counter
  // moves less than 32768 between two calls.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// Tests for inequality, so a wrap of the mark count does no harm; several marks since the last
// call are taken as one.
bool new_mark(const EncoderInterface* enc) { return enc->mark_count != enc->ref.last_mark_count; }

// The running position at the latest mark.
int32_t mark_position(const EncoderInterface* enc) {
  // `running` must already belong to `counter`, which is why `enc_check_cycle` advances it before
  // the check. With running 1000, counter 1000 and a mark latched at 990, the mark lies at 990.
  return enc->ref.running + step16(enc->mark_counter, enc->counter);
}

bool mark_overdue(const EncoderInterface* enc) {
  // Worked out in 64 bits because the difference of two 32-bit positions can exceed 32 bits.
  const int64_t moved = int64_t{enc->ref.running} - enc->ref.mark_pos;
  return (moved < 0 ? -moved : moved) > int64_t{enc->ref.interval} + enc->ref.window;
}

// A missing or misplaced mark: status bit, and the supervision starts over.
void ref_error(EncoderInterface* enc) {
  enc->status |= kEncStatusRefError;
  // Sets the same mode again, which takes the present position as the new start and waits for a
  // first mark. The status bit stays set for the error check to evaluate.
  ref_chk_mode_set(enc, enc->ref.mode);
}


float row_f32(uint16_t parid) {
  float value = 0.0f;
  // A ParID without a variable reads as 0. The copy by bytes avoids assumptions about the
  // alignment of the row.
  const uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) std::memcpy(&value, p, sizeof value);
  return value;
}
uint8_t row_u8(uint16_t parid) {
  const uint8_t* p = parid_var_ptr(parid);
  return p != nullptr ? *p : 0;
}

}  // namespace

// Compares addresses and gives a zero-based index, one less than `number`. A record outside the
// interface array, such as the virtual encoder, gives -1.
int enc_index(const EncoderInterface* enc) {
  const DrvEncoders& e = glax->enc;
  for (unsigned i = 0; i < kEncInterfaces; ++i)
    if (enc == &e.itf[i]) return static_cast<int>(i);
  return -1;
}

// ---- start-up ----

void enc_init_values(EncoderInterface* enc, int32_t number) {
  enc->units = kDefaultUnits;
  enc->ref_sys_len = kDefaultRefSysLen;
  enc->ref_sys_len_f = static_cast<float>(kDefaultRefSysLen);
  enc->line_shift = kLineShift;
  enc->number = number;
  enc->reported[0] = 1;
  enc->reported[1] = 1;
  enc->err_state = 1;
  enc->count_dir = 0;
  enc->dir = 1;
  enc->revs = 1;
  enc->lines = 1;
  enc->serial_resolution = kDefaultSerialResolution;
  enc->abs_range_revs = 1;
  enc->raw_ptr = &enc->raw_pos;
  // The emulation source points at constant zeros until `enc_out_parid` selects one, so
  // `enc_emu_init_pos` can dereference it at once.
  enc->emu_src_int = &dummy_zero;
  enc->emu_src_frac = &dummy_r4_zero;
  enc->emu_counter = &enc->emu_counter_word;
  // Not 0, because the distance-coded decoding divides by it.
  enc->dcm.distance_diff = 1;
  // Microseconds of eight drive cycles, added by `encod_error_check_delay` at each faulty call;
  // `err_delay_time` is compared in the same unit.
  enc->err_delay_step = static_cast<int32_t>(8 * tc_cycle_time_us);
  enc->sample_time = 0.5f * tc_cycle_time;
  enc->temperature = kDefaultTemperature;
  enc->comp_off_int = &dummy_zero;
  enc->comp_off_frac = &dummy_r4_zero;
  static const uint8_t kNoCompensation = 0;
  enc->comp_enable = &kNoCompensation;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  // Must come after `line_shift` and `abs_range_revs` are set, since the line count and the
  // absolute range are derived from them.
  enc_set_inc(enc, kEncDefaultIncrements);
#else
  // A drive-over-I/O encoder counts 10,000 increments per revolution
  // until its interface says otherwise.
  enc_set_inc(enc, kKpdEncDefaultIncrements);
#endif
  enc->abs_resolution = enc->incr;
}

// The drive-over-I/O build has encoders 1 and 2 only, with empty handlers,
// each faulty until its interface clears the flag, no virtual encoder and
// no speed encoder read; the position controller and both monitors work on
// encoder 1 in both builds.
void init_enc_first() {
  DrvEncoders& e = glax->enc;
  // Clears the function pointers too, so the slot defaults have to be filled in afterwards.
  std::memset(&e, 0, sizeof e);
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  for (unsigned i = 0; i < kEncInterfaces; ++i) {
    EncoderInterface* enc = &e.itf[i];
    set_slot_defaults(enc);
    enc_init_values(enc, static_cast<int32_t>(i + 1));
    // In this build the interfaces start without an error, unlike the value that `enc_init_values`
    // leaves.
    enc->err_state = 0;
  }
  set_slot_defaults(&e.virt);
  enc_init_values(&e.virt, 0);
  e.virt.err_state = 0;
  e.itf[0].sample_time = 0.5f * tc_cycle_time;
#else
  for (unsigned i = 0; i < kKpdEncInterfaces; ++i) {
    set_slot_defaults(&e.itf[i]);
    enc_init_values(&e.itf[i], static_cast<int32_t>(i + 1));
  }
#endif
  e.motor_enc = e.speed_enc = e.pos_enc = &e.itf[0];
  e.pctrl_act_parid = e.pctrl_act_parid_saved = parid::id::enc1_act_pos;
  e.vctrl_act_parid = e.vctrl_act_parid_saved = parid::id::enc1_act_pos;
  e.motor_units = kDefaultUnits;
  e.motor_revs = 1;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  // Needs `speed_enc`, so it follows the assignment of the encoder roles.
  install_speed_read();
#endif
}

// Changes the resolution and every factor derived from it; a refused value returns 1 with the
// record untouched. For 10000 increments the half is 5000, the quarter 2500 and, with a line shift
// of 2, `lines` is 2500.
uint16_t enc_set_inc(EncoderInterface* enc, uint32_t increments) {
  if (check_range_ui4(increments, 1, static_cast<uint32_t>(kEncMaxIncrements)) != 0) return 1;
  const auto n = static_cast<int32_t>(increments);
  const float nf = static_cast<float>(n);
  enc->incr_written = increments;
  enc->incr = n;
  enc->half_incr = n / 2;
  enc->quarter_incr = n / 4;
  enc->rad_per_incr = kTwoPi / nf;
  enc->lines1024_per_incr = 1024.0f / nf;
  enc->lines = increments >> enc->line_shift;
  enc->inv_incr = 1.0f / nf;
  // The product is formed in 64 bits and capped, as many increments times many revolutions can
  // exceed the 32-bit field.
  const int64_t range = int64_t{n} * enc->abs_range_revs;
  enc->abs_range_incr = range > kEncMaxIncrements ? kEncMaxIncrements : static_cast<int32_t>(range);
  // Counts taken at the old scale mean nothing at the new one, so the position restarts at 0 and
  // the commutation offset has to be set again.
  enc->rev_count = 0;
  enc->raw_pos = 0;
  enc->counter = 0;
  enc->raw_prev = 0;
  enc->commut_valid = 0;
  ink_einh_berechnung(enc);
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The position at the new scale, and the position controller's actual
  // position with it.
  if (glax != nullptr) {
    // The new scale must be in place first, because the copies below take over the position read
    // here.
    read_act_position(enc);
    if (enc == glax->enc.pos_enc) {
      glax->pctrl.act_int = enc->act_int;
      glax->pctrl.act_frac = enc->act_frac;
    }
  }
#endif
  return 0;
}

// Picks the encoder with the lowest number that has an interface type and gives it the motor,
// speed and position roles. The loop runs downwards, so the last hit wins: types 0, 2, 2 choose
// encoder 2. With no type set, encoder 1 is kept.
void enc_get_std() {
  DrvEncoders& e = glax->enc;
  static constexpr uint16_t kActParId[kEncInterfaces] = {
      parid::id::enc1_act_pos, parid::id::enc2_act_pos, parid::id::enc3_act_pos};
  unsigned chosen = 0;
  for (unsigned i = kEncInterfaces; i-- > 0;) {
    e.itf[i].sample_time = tc_cycle_time;
    if (e.itf[i].type != 0) chosen = i;
  }
  EncoderInterface* enc = &e.itf[chosen];
  e.motor_enc = e.speed_enc = e.pos_enc = enc;
  // The chosen encoder is read twice per drive cycle, by the speed path and by the position loop,
  // so its sample time is half a cycle while the others keep a full one.
  enc->sample_time = 0.5f * tc_cycle_time;
  e.pctrl_act_parid = e.pctrl_act_parid_saved = kActParId[chosen];
  e.vctrl_act_parid = e.vctrl_act_parid_saved = kActParId[chosen];
  install_speed_read();
}

// ---- error checks ----

void encod_error_check(EncoderInterface* enc) {
  // A simulated encoder keeps the error-free state that `enc_simu_on` gave it, whatever its status
  // bits say.
  if (enc->simulated != 0) return;
  enc->status_flags = enc->status;
  if ((enc->status & enc->err_mask) != 0) {
    // An error also drops homing and commutation. Clearing the error below does not bring them
    // back; they have to be established anew.
    set_error_state(enc);
  } else {
    enc_clear_error_state(enc);
  }
}

void encod_error_check_delay(EncoderInterface* enc) {
  if (enc->simulated != 0) return;
  enc->status_flags = enc->status;
  // The filter's own bit does not count as a module error.
  if ((enc->status & enc->err_mask & ~kEncStatusErrorFilter) == 0) {
    // One clean check empties the filter, so short disturbances do not add up to an error.
    enc->status &= ~kEncStatusErrorFilter;
    enc->err_delay_count = 0;
    enc_clear_error_state(enc);
    return;
  }
  // With a delay time of 4000 and a step of 2000, the first faulty call writes the warning and
  // counts to 2000, the second counts to 4000 and the third sets the error. A delay time of 0 sets
  // the error on the first faulty call.
  if (enc->err_delay_count < enc->err_delay_time) {
    if (enc->err_delay_count == 0) {
      enter_warning_filter(enc);
      enc->status |= kEncStatusErrorFilter;
    }
    enc->err_delay_count += enc->err_delay_step;
    return;
  }
  enc->status &= ~kEncStatusErrorFilter;
  set_error_state(enc);
}

// Returns 1 after reporting an error and 0 when there is none. The warning is tried before
// `reported[0]` is cleared, so after a start or a return from simulation one error-free call must
// pass before a filter warning is written.
uint16_t enc_chk_warning(EncoderInterface* enc, uint32_t a, uint32_t b) {
  if (enc->err_delay_count > 0) enter_warning_filter(enc);
  if (enc->err_state == 0) {
    enc->reported[0] = 0;
    return 0;
  }
  enc->error_report(enc, a, b);
  return 1;
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// An encoder without an interface: "not configured", with its number (-1 for
// a record that is not encoder 1 or 2).
void fct_err_enc_interface_id_invalid(EncoderInterface* enc, uint32_t, uint32_t) {
  const int index = enc_index(enc);
  const int32_t number = index == 0 || index == 1 ? index + 1 : -1;
  pmod_write_error_fifo(kErrEncNotConfigured, &number);
}
#else
void fct_err_enc_interface_id_invalid(EncoderInterface* enc, uint32_t, uint32_t) {
  pmod_write_error_fifo(kErrEncIfIdInvalid, &enc->number);
}
#endif

// ---- simulation ----

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// A drive-over-I/O encoder simulated: its position starts from 0 without
// an error; back on its interface, it counts on from the interface's
// counter.
void enc_simu_on(EncoderInterface* enc) {
  enc->simu_on_hook(enc);
  enc->raw_pos = 0;
  enc->pos_diff = 0;
  enc->rev_count = 0;
  *enc->raw_ptr = 0;
  // Together with `simulated`, this keeps the interface usable: the error checks return early and
  // leave the cleared state alone.
  enc->err_state = 0;
  enc->simulated = 1;
  ink_einh_berechnung(enc);
}

void enc_simu_off(EncoderInterface* enc, uint32_t value) {
  enc->simulated = 0;
  // The encoder counts as faulty until its interface or an error check clears the state; both
  // `reported` flags are set with it.
  enc->err_state = 1;
  enc->reported[0] = 1;
  enc->reported[1] = 1;
  enc->simu_off_hook(enc, value);
  ink_einh_berechnung(enc);
  enc->after_simu_off_hook(enc);
}
#else
void enc_simu_on(EncoderInterface* enc) {
  enc->simu_on_hook(enc);
  // The speed encoder takes its position from the simulation; another encoder gets an empty read
  // and stays at 0. `module_read` is left alone so that `enc_simu_off` can restore the real
  // functions.
  const EncFct read = enc == glax->enc.speed_enc ? &get_sim_pos : &enc_none;
  for (EncFct& r : enc->read) r = read;
  enc->raw_pos = 0;
  enc->pos_diff = 0;
  enc->rev_count = 0;
  *enc->raw_ptr = 0;
  enc->simulated = 1;
  // A homing or commutation found on the real encoder does not fit the simulated position, which
  // starts from 0.
  enc->commut_valid = 0;
  home_invalid(enc);
  enc->err_state = 0;
  ink_einh_berechnung(enc);
}

void enc_simu_off(EncoderInterface* enc, uint32_t value) {
  enc->counter = 0;
  enc->err_state = 1;
  // Drops the simulated count and goes back to the stored raw position.
  enc->raw_pos = enc->saved_raw;
  enc->commut_valid = 0;
  home_invalid(enc);
  enc->reported[0] = 1;
  enc->reported[1] = 1;
  enc->simu_off_hook(enc, value);
  // Copied after the hook has run, so a change that the hook makes to `module_read` takes effect
  // here.
  for (unsigned k = 0; k < 3; ++k) enc->read[k] = enc->module_read[k];
  // Cleared once the real read functions are back in place. From then on the error check evaluates
  // the status again and can lift the error set above.
  enc->simulated = 0;
  enc->after_simu_off_hook(enc);
}
#endif

// Call it after `speed_enc` has been changed, with the former encoder as `previous`. A null or
// unchanged `previous` is not switched off, but the simulation of the speed encoder starts anew in
// either case.
void simulation_enc_mot_switch(EncoderInterface* previous, uint32_t value) {
  if (previous != nullptr && previous != glax->enc.speed_enc) enc_simu_off(previous, value);
  enc_simu_on(glax->enc.speed_enc);
  install_speed_read();
}

// ---- reference-pulse supervision ----

uint16_t ref_chk_mode_set(EncoderInterface* enc, uint32_t mode) {
  if (check_range_ui4(mode, 0, kRefModeMax) != 0) return 1;
  EncRefCheck& r = enc->ref;
  r.mode = static_cast<uint16_t>(mode);
  r.deviation = 0;
  r.error = 0;
  r.pending = 0;
  r.correction_step = 0;
  // Marks counted before this point are taken as seen, so an old mark cannot pass for the first
  // new one.
  r.last_mark_count = enc->mark_count;
  // The positions share one start value, so the next step is measured from here and the search for
  // the first mark begins at the present position.
  r.running = r.mark_pos = r.prev_mark_pos = r.prev_counter = enc->counter;
  // The first mark has no predecessor to measure from, so a separate function waits for it and
  // then hands over to `enc_inc_ref_chk`.
  r.check = mode == 0 ? &enc_none : &enc_inc_ref_chk_start;
  return 0;
}

// Sets the expected distance between marks in increments. Half of it is the limit at which a
// measured distance is folded back by one interval.
uint16_t ref_chk_interval_set(EncoderInterface* enc, uint32_t interval) {
  if (check_range_ui4(interval, 1, static_cast<uint32_t>(kEncMaxIncrements)) != 0) return 1;
  enc->ref.interval = interval;
  enc->ref.half_interval = interval / 2;
  return 0;
}

void enc_inc_ref_chk_start(EncoderInterface* enc) {
  EncRefCheck& r = enc->ref;
  if (new_mark(enc)) {
    r.mark_pos = mark_position(enc);
    r.last_mark_count = enc->mark_count;
    r.check = &enc_inc_ref_chk;
    return;
  }
  // Before the first mark `mark_pos` is the start position, so the drive may travel one interval
  // plus the window without seeing a mark.
  if (mark_overdue(enc)) ref_error(enc);
}

// Measures the distance between successive marks and keeps the accumulated deviation from the
// grid. A new mark is judged at once; without one, the travel since the last mark is watched.
void enc_inc_ref_chk(EncoderInterface* enc) {
  EncRefCheck& r = enc->ref;
  if (new_mark(enc)) {
    const int32_t pos = mark_position(enc);
    const int32_t distance = pos - r.mark_pos;
    r.prev_mark_pos = r.mark_pos;
    r.mark_pos = pos;
    r.last_mark_count = enc->mark_count;
    // The earlier deviation is carried along. With an interval of 10000, a distance of 10003 gives
    // 3 and a following 9998 gives 3 + 9998 - 10000 = 1. Reverse travel folds the other way, and
    // the same mark met again after a reversal gives a distance near 0 that needs no folding.
    int64_t dev = int64_t{r.deviation} + distance;
    if (dev > int64_t{r.half_interval}) {
      dev -= r.interval;
    } else if (dev < -int64_t{r.half_interval}) {
      dev += r.interval;
    }
    // A mark seen on its other edge lies one pulse width off.
    const int64_t width = r.width;
    // The pulse width is taken off when that brings the deviation nearer to 0. With width 20, a
    // deviation of 18 becomes -2, while 3 stays 3 because 17 would be larger.
    if (dev > 0 && (dev - width < 0 ? width - dev : dev - width) < dev) {
      dev -= width;
    } else if (dev < 0 && (dev + width > 0 ? dev + width : -(dev + width)) < -dev) {
      dev += width;
    }
    r.deviation = static_cast<int32_t>(dev);
    r.interval_err = r.deviation;
    if ((dev < 0 ? -dev : dev) > int64_t{r.window}) {
      r.deviation = 0;
      r.pending = 0;
      r.error = 1;
      ref_error(enc);
      return;
    }
    // Hands the remaining deviation to the correction below, replacing what was left from the
    // previous mark.
    r.pending = r.deviation;
    return;
  }
  if (mark_overdue(enc)) {
    ref_error(enc);
    return;
  }
  // Spreads the correction over the calls at one increment per call, so the position does not
  // jump: a pending 3 gives three steps of 1 and then 0.
  if (r.mode == kRefModeCorrect) {
    r.correction_step = r.pending > 0 ? 1 : (r.pending < 0 ? -1 : 0);
    r.pending -= r.correction_step;
  }
}

// ---- distance-coded reference marks ----

uint16_t encod_ref_dcm_mode(EncoderInterface* enc, uint32_t mode) {
  if (check_range_ui4(mode, 0, kDcmModeMax) != 0) return 1;
  // The range is tested first, so an impossible mode is refused as such even on an interface
  // without distance-coded marks.
  if (enc->type != kEncTypeDcm) {
    pmod_write_error_resp(kErrEncNotSupported, nullptr);
    return 1;
  }
  enc->dcm.mode = static_cast<uint16_t>(mode);
  return 0;
}

uint16_t encod_dcm_distance_set(EncoderInterface* enc, uint32_t distance) {
  if (check_range_ui4(distance, 1, kDcmDistanceMax) != 0) return 1;
  // Mode 0 needs an even distance because `decode_abs_pos` works with half of it.
  if (enc->dcm.mode == 0 && (distance & 1u) != 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 1;
  }
  enc->dcm.basic_distance = distance;
  return 0;
}

uint16_t encod_dcm_diff_set(EncoderInterface* enc, int32_t difference) {
  if (check_range_i4(difference, -kDcmDiffMax, kDcmDiffMax) != 0) return 1;
  // Zero passes the range test but is refused separately, as the decoding divides by this value.
  // Negative differences are allowed.
  if (difference == 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 1;
  }
  enc->dcm.distance_diff = difference;
  return 0;
}

// Compares the distance of the two latched marks, in lines, with the basic distance: latches 40000
// and 38000 give 500. Modes 1 to 3 want an exact match and return 1 without an error entry. Mode 0
// accepts values strictly between 0 and the basic distance, otherwise it writes the error and
// returns 2.
uint16_t encod_dcm_check(EncoderInterface* enc) {
  const int64_t diff = int64_t{enc->dcm_latch[0]} - enc->dcm_latch[1];
  const auto distance = static_cast<uint32_t>((diff < 0 ? -diff : diff) >> 2);
  const uint32_t basic = enc->dcm.basic_distance;
  if (enc->dcm.mode != 0) return distance == basic ? 0 : 1;
  if (distance > 0 && distance < basic) return 0;
  pmod_write_error_fifo(kErrEncDcmDistance, &distance);
  return 2;
}

// Finds the absolute position of a mark from the signed distance `a`, in lines. With b = 1000 and
// d = 1, a = 503 gives r = 6 and 500 * 4 + 503 = 2503, and a = -503 gives 2000. For a = 497, r is
// -6 and f is 1, so the result is 500 * 6 = 3000.
int32_t decode_abs_pos(const EncoderInterface* enc, int32_t a) {
  const int64_t b = enc->dcm.basic_distance;
  const int64_t d = enc->dcm.distance_diff != 0 ? enc->dcm.distance_diff : 1;
  const int64_t m = a < 0 ? -int64_t{a} : a;
  const int64_t r = (2 * m - b) / d;
  const int64_t f = r < 0 ? 1 : 0;
  // The last term contributes +m, 0 or -m, depending on how many of `a` and `r` are negative:
  // none, one or both.
  const int64_t pos = (b / 2) * ((r < 0 ? -r : r) + 2 * f - 2) + (2 - 2 * ((a < 0 ? 1 : 0) + f)) * m / 2;
  return static_cast<int32_t>(pos);
}

EncRevInc encod_dcm_abs_pos(const EncoderInterface* enc) {
  const int32_t c = static_cast<int32_t>((int64_t{enc->dcm_latch[0]} - enc->dcm_latch[1]) / 4);
  const int64_t b = enc->dcm.basic_distance;
  const int64_t d = enc->dcm.distance_diff;
  const bool coded = (c & kDcmCodeBit) != 0;
  int64_t e = 0;
  // Mode 0 computes the position from the distance. The other modes know two possible positions,
  // and the order of the two latches selects one of them.
  switch (enc->dcm.mode) {
    case 0: e = decode_abs_pos(enc, c); break;
    case 1: e = coded ? 0 : b; break;
    case 2: e = b + (coded ? d : 0); break;
    default: e = coded ? 0 : d + 2 * b; break;
  }
  // Fewer than four increments per revolution leave no whole line.
  const int64_t lines = enc->lines != 0 ? enc->lines : 1;
  // Splits lines into revolutions and increments: 2503 lines at 2500 per revolution give 1
  // revolution and 3 << 2 = 12 increments.
  return {static_cast<int32_t>(e / lines), static_cast<int32_t>((e % lines) << enc->line_shift)};
}

float encod_dcm_distance_units(const EncoderInterface* enc) {
  // The other modes set no limit here, so the largest float stands for an unlimited distance.
  if (enc->dcm.mode != 0) return FLT_MAX;
  return static_cast<float>(int64_t{enc->dcm.basic_distance} << enc->line_shift) * enc->units_per_incr;
}

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// A drive-over-I/O encoder has no mark counter and no absolute range: its
// position from the reference, in whole revolutions (rounded down) and the
// increments within the revolution.
EncRevInc encod_abs_pos2(const EncoderInterface* enc) {
  const int64_t incr = enc->incr > 0 ? enc->incr : 1;
  const int64_t x = int64_t{enc->raw_pos} - enc->dcm.ref_raw;
  int64_t revs = x / incr;
  int64_t rest = x % incr;
  // Division truncates towards zero, so a negative rest is moved into the revolution below: x = -3
  // with 10000 increments gives revolution -1 and 9997 increments.
  if (rest < 0) {
    rest += incr;
    --revs;
  }
  // With very few increments per revolution the 64-bit quotient can exceed the 32-bit result.
  revs = std::clamp<int64_t>(revs, INT32_MIN, INT32_MAX);
  return {static_cast<int32_t>(revs), static_cast<int32_t>(rest)};
}
#else
EncRevInc encod_abs_pos2(const EncoderInterface* enc) {
  const int64_t incr = enc->incr;
  // Each mark counted since the reference stands for one full revolution.
  int64_t x = int64_t{enc->raw_pos} + incr * (int64_t{enc->mark_count} - enc->dcm.ref_mark_count) -
              enc->dcm.ref_raw;
  // The position is folded into the absolute range, or into one revolution if no range is set.
  // With 10000 increments and a range of 40000, x = -3 becomes 39997, that is revolution 3 and
  // 9997 increments.
  const int64_t range = enc->abs_range_incr > 0 ? enc->abs_range_incr : incr;
  x %= range;
  if (x < 0) x += range;
  return {static_cast<int32_t>(x / incr), static_cast<int32_t>(x % incr)};
}
#endif

// ---- encoder emulation ----

EncUnitsInRev enc_units_in_rev(const EncoderInterface* enc, float units) {
  const int32_t d = enc->dir;
  int32_t g = f32_to_i32_sat(units * enc->revs_per_unit * static_cast<float>(d));
  float h = (units - static_cast<float>(g) * enc->units_per_rev) * enc->incr_per_unit;
  const float incr = static_cast<float>(enc->incr);
  // Truncation and float rounding can leave the rest just outside one revolution, so it is moved
  // by one. With 10000 units and 4000 increments per revolution and direction 1, -100 units first
  // give 0 and -40, then -1 and 3960.
  if (h < 0.0f) {
    h += incr;
    g -= d;
  } else if (h >= incr) {
    h -= incr;
    g += d;
  }
  return {g, h};
}

uint16_t enc_out_parid(EncoderInterface* enc, uint16_t parid) {
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  // An unsuitable ParID returns before the source pointers change, so the former emulation source
  // stays in use.
  if (get_intflo_ptr(&integer, &fraction, parid) != 0) return 1;
  enc->emu_src_int = integer;
  enc->emu_src_frac = fraction;
  enc_emu_init_pos(enc);
  // Follows the new start values so that the actual position is formed from them.
  read_act_position(enc);
  enc->emu_parid = parid;
  return 0;
}

uint16_t enc_out_offset(EncoderInterface* enc, int32_t offset) {
  enc->emu_offset = offset;
  // With a source selected, the emulation is set up again to apply the offset at once; otherwise
  // the offset waits for the next `enc_out_parid`.
  if (enc->emu_parid != 0) return enc_out_parid(enc, enc->emu_parid);
  return 0;
}

void enc_emu_init_pos(EncoderInterface* enc) {
  const int64_t u = enc->units;
  const int64_t r = enc->revs;
  const int32_t d = enc->dir;
  const int64_t b = int64_t{enc->emu_offset} + *enc->emu_src_int;
  // Whole multiples of `units` are split off as integers so that the float carries just the rest
  // and keeps its precision: with 10000 units, 123456 gives 12 and 3456. `units` and `revs` are
  // divisors here and must not be 0.
  const int64_t c = b / u;
  const float f = static_cast<float>(b - u * c) + *enc->emu_src_frac;
  const EncUnitsInRev at = enc_units_in_rev(enc, f);
  const int32_t g = at.revs;
  enc->raw_pos = enc->raw_prev = f32_to_i32_sat(at.incr);
  *enc->emu_counter = (*enc->emu_counter & ~0xFu) | (static_cast<uint32_t>(enc->raw_pos) & 0xFu);
  // The accumulators take the source's whole revolutions, so that the
  // interface's actual position becomes the source position.
  enc->acc_rem = static_cast<int32_t>(int64_t{g} * (u % r) * d);
  // The low four bits of the counter were just matched to the raw position, so this difference is
  // a multiple of 16. The unsigned subtraction lets the counter wrap.
  enc->dcm.ref_raw = static_cast<int32_t>(*enc->emu_counter - static_cast<uint32_t>(enc->raw_pos));
  enc->acc_units = static_cast<int32_t>(static_cast<uint64_t>(d * (u * c + int64_t{g} * (u / r))));
}

// ---- commutation offset ----

uint16_t enc_set_commut_offset(EncoderInterface* enc, float offset) {
  // A NaN motor offset counts as not given: the call succeeds, but neither the offset nor its
  // valid flag changes.
  if (std::isnan(row_f32(parid::id::motor_commutation_offset))) return 0;
  if (check_range_fl(offset, -kTwoPi, kTwoPi) != 0) return 1;
  // A reversed motor direction shifts the offset by half a turn. `fmod` keeps the sign and brings
  // the result back within one turn: 0 gives -pi, and -1.5 pi gives -2.5 pi and then -0.5 pi.
  enc->commut_offset = row_u8(parid::id::motor_rot_dir_current) == kRotDirReversed
                           ? std::fmod(offset - kPi, kTwoPi)
                           : offset;
  enc->commut_valid = 1;
  return 0;
}

void enc_clear_error_state(EncoderInterface* enc) {
  // Acts on the change from faulty to usable, so the recalculation below does not run again at
  // each clean check.
  if (enc->err_state == 0) return;
  enc->err_state = 0;
  ink_einh_berechnung(enc);
}

// ---- cyclic steps ----

void enc_check_cycle() {
  for (EncoderInterface& enc : glax->enc.itf) {
    // Runs before the mark supervision, so a reference error found below reaches the error state
    // at the next call.
    enc.error_check(&enc);
    if (enc.ref.mode == 0) continue;
    // Extends the wrapping counter to a running position. This must precede the check, which
    // places marks relative to it.
    enc.ref.running += step16(enc.counter, enc.ref.prev_counter);
    enc.ref.prev_counter = enc.counter;
    enc.ref.check(&enc);
  }
}

void enc_pos_loop_read() {
  DrvEncoders& e = glax->enc;
  // The position encoder uses its second read function here. If it is also the speed encoder, this
  // is its second read of the cycle; a separate speed encoder gets its second read on the next
  // line through the function the speed path uses.
  e.pos_enc->read[1](e.pos_enc);
  if (e.speed_enc != e.pos_enc) e.speed_enc->read[0](e.speed_enc);
  if (e.pos_enc != &e.virt && e.speed_enc != &e.virt) encod0_run();
}

}  // namespace drv
