// Controller states and the controller error word: switch-on, switch-off and
// the error state, the stop response to each error, the periodic controller
// tasks, the controller mode and its structure, the simulation switch and
// the controller's ParIDs.
#include "drive/control/ctrl_state.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "drive/control/brake.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/flux.h"
#include "drive/control/hwt_refgen.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/induction_stop.h"
#include "drive/control/ireg.h"
#include "drive/control/isq_filter.h"
#include "drive/control/load_sim.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/pwm.h"
#include "drive/control/rc_ctrl.h"
#include "drive/control/sctrl.h"
#include "drive/control/temp_model.h"
#include "drive/control/torque.h"
#include "drive/control/uf_ctrl.h"
#include "drive/motion/pbc.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

constexpr uint32_t kMainsFailResponseMax = 1;
// Controller boards from this identification on have the wider hardware
// error mask and the other PWM codes.
constexpr uint32_t kCtlIdWideMask = 1041000;
// The wide mask adds bit 0x40 to the narrow one (0xB0 | 0x40 = 0xF0). ctrl_task_middle takes just
// the masked bits of the hardware error register into the error word, at the same bit positions.
constexpr uint32_t kHwMaskNarrow = 0xB0;
constexpr uint32_t kHwMaskWide = 0xF0;
constexpr uint32_t kPwmOffNarrow = 0x2E;
constexpr uint32_t kPwmOnNarrow = 0x2F;
constexpr uint32_t kPwmOffWide = 0x3E;
constexpr uint32_t kPwmOnWide = 0x3F;
// Bits whose response is the induction stop, the speed ramp and PWM off.
constexpr uint32_t kCtrlErrHardStop = kCtrlErrUdcOvervoltage | kCtrlErrOvercurrent | kCtrlErrIregOvercurrent;
// Bits whose response is the speed ramp.
constexpr uint32_t kCtrlErrRampStop = kCtrlErrSpeedEncoder | kCtrlErrTempSwitchOff;
// Bits that never start the error response of ParID 197.
constexpr uint32_t kCtrlErrNoReaction = kCtrlErrQuickstop | kCtrlErrNoResponse;
// Induction-stop type of the hard stop.
constexpr uint32_t kInductionStopHard = 3;
// Bits the LED function shows as a plain error.
constexpr uint32_t kLedErrorBits = kCtrlErrOvercurrent | kCtrlErrSupply | kCtrlErrDriveType | kCtrlErrIregOvercurrent;
constexpr uint32_t kLedBlinkBit = 0x20;
// The power-stage limit speed check: every eighth low-task call; the error
// after 19 consecutive checks at or above the limit.
constexpr int32_t kLowTaskLedSlot = 7;
constexpr int32_t kLowTaskLimitSlot = 0;
constexpr int32_t kLimitSpeedCountError = 19;
// The configuration word of the power stage (when valid) switches the
// limit speed check off with bit 0.
constexpr uint32_t kPsConfigMax = 0xFFFE;
constexpr unsigned kPsConfigWord = 0;
// The speed-loop cycle time of the advance at start: 4 x tc / 8.
constexpr float kAdvanceCycleFactor = 0.5f;
constexpr float kSmallFloat = 1.1920929e-7f;
constexpr uint16_t kCycleTimeModeParId = 145;
constexpr uint16_t kMotorTypeInduction = 1;

// Whether the source a ParID-valued input names is non-zero (ParID 0: the
// constant zero).
bool source_set(uint16_t input_parid) {
  // The source's raw bytes are tested, not its numeric value, so a float of -0.0 counts as set
  // because of its sign bit. A source of 0, a function-block ParID or a ParID without a variable
  // counts as not set. Of types wider than four bytes the first four decide.
  const uint16_t source = parid_row_u16(input_parid);
  if (source == 0 || source >= kFirstFctBlkParId) return false;
  const uint8_t* p = parid_var_ptr(source);
  if (p == nullptr) return false;
  unsigned width = parid::scalar_width(ParIdAttr::type(parid_tab[source].attr));
  if (width > 4) width = 4;
  for (unsigned i = 0; i < width; ++i)
    if (p[i] != 0) return true;
  return false;
}

CtrlRecord& ctrl() { return glax->ctrl; }

void set_drive_ready(int32_t value) { glax->sgen.drive_ready = value; }

// Callers name every output they own in `clear` and the wanted ones in `set`; the LED function
// passes both LEDs in `clear` and one or none in `set`.
void set_output_bits(uint32_t clear, uint32_t set) { fpga_write_outputs(clear, set); }

// ---- error reports ----

void report(uint16_t number, const void* info = nullptr) { pmod_write_error_fifo(number, info); }

// One bit (or pair of bits) of the reporting order and its report.
struct ErrorReport {
  // With a pair of bits, either one or both together give a single report.
  uint32_t bits;
  void (*report)();
};

// The table's order, not the bit number, decides the order of the entries when several errors are
// reported at once. A bit missing here would stop the drive without a message; the network bit has
// an empty report on purpose of the table's form, so it adds no entry. The info pointers refer to
// live variables, so a report carries the value at the time of reporting.
const ErrorReport kReportOrder[] = {
    {kCtrlErrDriveType, [] { report(kErrDriveTypeUnsupported, &dcd_eprom_error); }},
    {kCtrlErrEnableSag, [] { report(kErrEnableSag); }},
    {kCtrlErrWatchdog, [] { report(kErrWatchdog); }},
    {kCtrlErrSupply, [] { report(kErrSupply); }},
    {kCtrlErrTempAlarm, &temp_alarm_info},
    {kCtrlErrTempSwitchOff, &temp_gau_info},
    {kCtrlErrOvercurrent, [] { report(kErrOvercurrent); }},
    {kCtrlErrIregOvercurrent, [] { report(kErrIregOvercurrent, &glax->ctrl.isq); }},
    {kCtrlErrUdcOvervoltage, [] { report(kErrUdcOvervoltage); }},
    {kCtrlErrLoadEncoder, [] { report(kErrLoadEncoder); }},
    {kCtrlErrQuickstop, [] { report(kErrQuickstop); }},
    {kCtrlErrDriveInit, [] { report(kErrDriveInit); }},
    {kCtrlErrSetSpeedsMissing, [] { report(kErrSetSpeedsMissing); }},
    {kCtrlErrBrake, &brake_error_info},
    {kCtrlErrUdcOvercurrent, [] { report(kErrUdcOvercurrent); }},
    {kCtrlErrBackPlane24V, [] { report(kErrBackPlane24V); }},
    {kCtrlErrLimitSpeed, [] { report(kErrLimitSpeed, &glax->ctrl.speed_limit); }},
    {kCtrlErrInitActive, [] { report(kErrInitActive, &glax->ctrl.init_step_word); }},
    {kCtrlErrUdc | kCtrlErrUdcPowerFail, &udc_error_info},
    {kCtrlErrEnableLow, [] { report(kErrEnableLow); }},
    {kCtrlErrUndervoltage24V, [] { report(kErrUndervoltage24V); }},
    {kCtrlErrNetwork, [] {}},
    {kCtrlErrUdcSite2, [] { report(kErrUdcSite2); }},
};

// ---- structures ----

void struct_switch_vctrl() {
  // Selecting a structure does not exchange the running speed function: speed_fct_selected is
  // copied to the active pointer and the scheduler in ctrl_state_on. The flux and torque pointers
  // change here at once.
  CtrlRecord& c = ctrl();
  // The angle function follows the motor type in the speed controller; the
  // flux and torque functions follow it here. A synchronous motor takes its
  // flux function and q-voltage limits from its field-weakening
  // configuration.
  c.speed_fct_selected = &ctrl_speed;
  vctrl_init();
  if (parid_row_u16(parid::id::motor_type) == kMotorTypeInduction) {
    c.flux_fct = &get_flux_im;
    c.torque_fct = &t_ctrl_im;
    glax->sched.flux = c.flux_fct;
  } else {
    // The empty function is put in before struct_fweak runs, so that a choice made there is not
    // overwritten. The pointer also serves as a flag: ref_gen compares it with get_flux_sm to
    // decide whether the q-current amplitude limit applies.
    c.flux_fct = &drv_empty_fct;
    c.torque_fct = &t_ctrl_sm;
    struct_fweak();
  }
}

void struct_switch_ufctrl() {
  CtrlRecord& c = ctrl();
  c.flux_fct = parid_row_u16(parid::id::motor_type) == kMotorTypeInduction ? &get_flux_ufctrl : &drv_empty_fct;
  c.torque_fct = &t_ctrl_ufctrl;
  c.speed_fct_selected = &calc_speed_ufctrl;
  glax->sched.flux = c.flux_fct;
  // Both limits are pointers to the same variable, so they follow later changes of umax without
  // another call.
  glax->ireg.uq_lim_pos = glax->ireg.uq_lim_neg = &glax->ireg.umax;
}

void clear_report_flags(EncoderInterface* enc) {
  if (enc != nullptr) enc->reported[0] = 0;
}

// The speed (bit 0x400) or load (bit 0x10000) encoder's error follows the
// interface's error state through its latch.
void follow_encoder_error(const EncoderInterface* enc, int32_t& latch, uint32_t bit) {
  // The latch turns the encoder's error level into one set and one clear call per change. Without
  // it a lasting encoder error would start the stop response again on every middle-task call. The
  // latch is taken even when the ignore mask drops the bit.
  if (enc == nullptr) return;
  if (enc->err_state != 0 && latch == 0) {
    latch = 1;
    ctrl_error_set(bit);
  } else if (enc->err_state == 0 && latch != 0) {
    latch = 0;
    ctrl_error_clr(bit);
  }
}

void limit_speed_check() {
  CtrlRecord& c = ctrl();
  if (c.limit_speed_check == 0) return;
  const float speed = std::fabs(parid_row_f32(parid::id::sctrl_act_speed));
  // The negated comparison makes a speed that is not a number count as too fast. A check below the
  // limit takes one count back instead of restarting the count: after 18 checks above and one
  // below the counter is 17, and two more above reach 19 and set the error.
  if (!(speed < c.speed_limit)) {
    // The counter stops at the error count, so that as many checks below
    // the limit clear the error again.
    if (c.limit_speed_count < kLimitSpeedCountError) {
      ++c.limit_speed_count;
      if (c.limit_speed_count == kLimitSpeedCountError) ctrl_error_set(kCtrlErrLimitSpeed);
    }
  } else if (c.limit_speed_count > 0) {
    --c.limit_speed_count;
    if (c.limit_speed_count == 0) ctrl_error_clr(kCtrlErrLimitSpeed);
  }
}

// ---- ParID handlers ----

void ctrl_wr_mode(ParIdWrRec* rec) { set_controller_mode(rec_u8(rec)); }

void ctrl_wr_mains_fail_response(ParIdWrRec* rec) {
  const uint32_t value = rec_u32(rec);
  if (check_range_ui4(value, 0, kMainsFailResponseMax) != 0) return;
  CtrlRecord& c = ctrl();
  c.mains_fail_response = value;
  // Response 0 puts the power-fail bit into the ignore mask, where ctrl_error_set drops it before
  // any stop or report. A bit already in the error word stays there, since the mask acts on new
  // errors and not on the word. The start values, response 1 and an empty mask, agree with this
  // rule.
  if (value == 0) {
    c.ignore_mask |= kCtrlErrUdcPowerFail;
  } else {
    c.ignore_mask &= ~kCtrlErrUdcPowerFail;
  }
}

void ctrl_wr_chk_error(ParIdWrRec*) { ctrl_chk_error(); }
void ctrl_wr_power_off(ParIdWrRec*) { ctrl_state_off(); }

// The selection is stored as well, so that set_controller_mode can bring it back after U/f
// operation has put the virtual encoder in its place.
void ctrl_wr_vctrl_act_parid(ParIdWrRec* rec) { set_vctrl_s_act_parid(rec_u16(rec), true); }

void ctrl_wr_test_value1(ParIdWrRec* rec) {
  const float value = rec_f32(rec);
  if (check_range_fl(value, -FLT_MAX, FLT_MAX) != 0) return;
  CtrlRecord& c = ctrl();
  c.test_value1 = value;
  // The integer copy saturates, because converting a float outside the int32 range directly is
  // undefined in C++. It has to be renewed together with the float.
  c.test_value1_int = f32_to_i32_sat(value);
}

void ctrl_wr_test_value2(ParIdWrRec* rec) {
  const float value = rec_f32(rec);
  if (check_range_fl(value, -FLT_MAX, FLT_MAX) != 0) return;
  ctrl().test_value2 = value;
}

void ctrl_wr_current_ff_time(ParIdWrRec* rec) {
  const float value = rec_f32(rec);
  if (check_range_fl(value, -FLT_MAX, FLT_MAX) != 0) return;
  ctrl().current_ff_time = value;
  // The advance is pole pairs x 2 pi x (cycle time + feed-forward time). With 4 pole pairs, 0.0002
  // s and 0.00005 s it is 25.13 x 0.00025 = 0.00628 rad per rev/s of speed. It is a stored value,
  // so a new time has no effect until it is recalculated.
  commut_fftime_calc(glax->enc.speed_enc);
}

// Before a read of ParID 1307: the speed encoder's commutation advance.
void ctrl_rd_commut_advance(ParIdWrRec* rec) {
  // A null record marks the call before a read; a call with a record changes nothing.
  if (rec == nullptr) commut_fftime_calc(glax->enc.speed_enc);
}

void ctrl_wr_enable_config(ParIdWrRec* rec) { ctrl().enable_config = rec_u32(rec); }

#define AX(member) offsetof(DrvAxisRecord, member)
// Each entry ties a ParID to an offset in the axis record and, where a write needs a check or a
// follow-up, to a handler. The mode ParID shows requested_mode, which can differ from the mode the
// controller is running in, see controller_switch.
const ParIdBinding kBindings[] = {
    {parid::id::ctrl_mode, AX(ctrl.requested_mode), &ctrl_wr_mode},
    {parid::id::power_mains_err_response, AX(ctrl.mains_fail_response), &ctrl_wr_mains_fail_response},
    {parid::id::msg_cmd_write_error_state, 0, &ctrl_wr_chk_error},
    {parid::id::ctrl_power_off, 0, &ctrl_wr_power_off},
    {parid::id::vctrl_act_pos_parid, AX(enc.vctrl_act_parid), &ctrl_wr_vctrl_act_parid},
    {parid::id::ctrl_test_value1, AX(ctrl.test_value1), &ctrl_wr_test_value1},
    {parid::id::ctrl_test_value2, AX(ctrl.test_value2), &ctrl_wr_test_value2},
    {parid::id::vctrl_current_ff_time, AX(ctrl.current_ff_time), &ctrl_wr_current_ff_time},
    {parid::id::vctrl_commutation_advance, AX(ctrl.commut_advance), &ctrl_rd_commut_advance},
    {parid::id::enable_config, AX(ctrl.enable_config), &ctrl_wr_enable_config},
    {parid::id::cctrl_set_isq, AX(ctrl.isq), nullptr},
    {parid::id::cctrl_set_stator_current_direct, AX(ctrl.isd), nullptr},
    {parid::id::ctrl_error_word, AX(ctrl.error_word), nullptr},
    {parid::id::cctrl_q_current_amplitude_limit, AX(ctrl.q_current_limit), nullptr},
    {parid::id::sctrl_monitoring_speed_limit, AX(ctrl.speed_limit), nullptr},
    {parid::id::status_drive_ready, AX(sgen.drive_ready), nullptr},
    {parid::id::din_status_enable, AX(sgen.enable_input), nullptr},
    {parid::id::motor_torque, AX(ctrl.torque), nullptr},
    {parid::id::motor_power, AX(ctrl.motor_power), nullptr},
    {parid::id::inverter_output_power, AX(ctrl.inverter_power), nullptr},
    {parid::id::sctrl_cycle_time, AX(ctrl.sctrl_cycle_time), nullptr},
    {parid::id::ctrl_state, AX(ctrl.state), nullptr},
    {parid::id::ctrl_rotor_flux_angle, AX(ctrl.rotor_flux_angle), nullptr},
    {parid::id::flux_manipulated_var, AX(ctrl.flux_output), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> ctrl_bindings() { return kBindings; }

// The position ParIDs stand in the order of the interfaces, as the index found in one selects the
// other. The virtual encoder counts as present while its work record exists; otherwise the result
// is null, as for an unknown ParID, and callers have to test for it.
EncoderInterface* encoder_of_pos_parid(uint16_t parid) {
  static constexpr uint16_t kPosParIds[kEncInterfaces] = {
      parid::id::enc1_act_pos, parid::id::enc2_act_pos, parid::id::enc3_act_pos};
  DrvEncoders& e = glax->enc;
  for (unsigned i = 0; i < kEncInterfaces; ++i)
    if (parid == kPosParIds[i]) return &e.itf[i];
  if (parid == parid::id::venc_act_pos) return encod0_work() != nullptr ? &e.virt : nullptr;
  return nullptr;
}

// ---- start-up ----

void init_ctrl_var() {
  CtrlRecord& c = ctrl();
  // Errors entered before this point (the power-stage identity) are kept.
  const uint32_t word = c.error_word;
  // All pointers of the record are null after this. The function and source pointers must be set
  // below before any task runs: ref_gen reads the current sources without a null test, which is
  // why they point to constant zeros when nothing is connected.
  std::memset(&c, 0, sizeof c);
  c.error_word = word;
  c.active_mode = kCtrlModeVector;
  c.requested_mode = static_cast<uint8_t>(kCtrlModeVector);
  c.mains_fail_response = 1;
  c.speed_fct_selected = c.speed_fct_active = &ctrl_speed;
  glax->sched.speed_ctrl = &ctrl_speed;
  c.flux_fct = c.torque_fct = &drv_empty_fct;
  c.flux_factor = 1.0f;
  c.structure = &struct_switch_vctrl;
  c.isq_src_int = c.isd_src_int = &dummy_zero;
  c.isq_src_frac = c.isd_src_frac = &dummy_r4_zero;
  init_isq_filter_var();
  hwt_refgen_init_first();
  phasing_ax_init();
  init_rc_var();
  init_pbc_var();
  init_flux_var();
  // Half of the base cycle: a tc of 0.0004 s gives 0.0002 s. set_sctrl_cycle_time replaces these
  // values later. The inverse falls back to 0 so that a zero cycle time causes no division by
  // zero.
  c.sctrl_cycle_time = kAdvanceCycleFactor * tc_cycle_time;
  c.inv_sctrl_cycle_time = c.sctrl_cycle_time > 0.0f ? 1.0f / c.sctrl_cycle_time : 0.0f;
  c.advance_cycle_time = kAdvanceCycleFactor * tc_cycle_time;
  c.error_state_mask = kCtrlErrorStateMask;
  c.led_fct = &drive_led_bsl;
  // Without motor data no speed limit applies.
  c.speed_limit = FLT_MAX;
  if (vantor_ctl_id < kCtlIdWideMask) {
    c.pwm_off_code = kPwmOffNarrow;
    c.pwm_on_code = kPwmOnNarrow;
    c.hw_error_mask = kHwMaskNarrow;
  } else {
    c.pwm_off_code = kPwmOffWide;
    c.pwm_on_code = kPwmOnWide;
    c.hw_error_mask = kHwMaskWide;
  }
  pwm_off();
  const uint32_t ps_config = glax->power_stage.word[kPsConfigWord];
  const bool config_valid = ps_config >= 1 && ps_config <= kPsConfigMax;
  // The check stays on unless a valid word turns it off: 3 is valid with bit 0 set and disables
  // it, 2 keeps it, and 0 or 0xFFFF are invalid and keep it too. ctrl_motor_init also uses this
  // flag to choose between a real speed limit and FLT_MAX.
  c.limit_speed_check = config_valid && (ps_config & 1u) != 0 ? 0 : 1;
  // The state follows the error word: an error entered at start leaves the
  // drive in its error state, not ready.
  if (c.error_word != 0) {
    ctrl_state_error();
  } else {
    c.state = kCtrlStateOff;
    set_drive_ready(kDriveReady);
  }
}

// ---- states ----

void ctrl_state_on() {
  // The selected speed function and the requested mode are taken over here, so changes made while
  // the controller is on wait for the next switch-on.
  CtrlRecord& c = ctrl();
  c.speed_fct_active = c.speed_fct_selected;
  glax->sched.speed_ctrl = c.speed_fct_active;
  c.active_mode = c.requested_mode;
  ufctrl_init_char();
  // The filters start from rest; the torque limiter's q-current limits
  // start at the q-current amplitude limit.
  isq_filter_init_all();
  // Both limits are positive amounts; ref_gen clamps the q current between -neg_limit and
  // pos_limit.
  glax->tlim.pos_limit = glax->tlim.neg_limit = c.q_current_limit;
  hwt_refgen_on();
  c.flux_factor = 1.0f;
  c.flux_output = 0.0f;
  c.isq = 0.0f;
  c.current_limit = c.max_current;
  c.braking_only = 0;
  sctrl_on();
  freg_init_state();
  induction_stop_reset();
  ireg_ctrl_init();
  udc_ident_reset();
  // The state comes last, after limits, filters and controllers have their start values, because
  // ref_gen and the error handling choose their path by it.
  c.state = kCtrlStateOnRequested;
}

void ctrl_state_off() {
  CtrlRecord& c = ctrl();
  // Switching off does not acknowledge errors: while the word holds a bit the drive ends in its
  // error state. A caller that wants this result must therefore enter its bits before the
  // switch-off.
  if (c.error_word != 0) {
    c.state = kCtrlStateError;
  } else {
    set_drive_ready(kDriveReady);
    c.state = kCtrlStateOff;
  }
  brake_on();
  pwm_off();
  sctrl_off();
}

void ctrl_state_error() {
  // The error word is left alone here; callers enter the bits before or after. With an empty word
  // the next ctrl_error_clr call would return the drive to its off state.
  ctrl().state = kCtrlStateError;
  set_drive_ready(0);
  brake_on();
  pwm_off();
  sctrl_off();
}

// ---- the error word ----

void ctrl_error_set(uint32_t bits) {
  CtrlRecord& c = ctrl();
  // Masked bits vanish before anything else, so they neither stop the axis nor appear in the word.
  // In the off and error states the bits are merely collected without a report; ctrl_chk_error
  // reports them at the next attempt to switch on. The responses below are for a controller that
  // is on.
  bits &= ~c.ignore_mask;
  if (bits == 0) return;
  if (c.state == kCtrlStateError) {
    c.error_word |= bits;
    return;
  }
  if (c.state == kCtrlStateOff) {
    c.error_word |= bits;
    ctrl_state_error();
    return;
  }
  // This must be worked out before the hard-stop bits enter the word below. Otherwise those bits
  // would no longer look new, and their report and the withdrawal of the ready signal would be
  // skipped.
  const uint32_t fresh = bits & ~c.error_word;
  if (c.state < kCtrlStateRunning) ctrl_state_error();
  if ((bits & c.error_state_mask) != 0) ctrl_state_error();
  if ((bits & kCtrlErrHardStop) != 0) {
    // The induction stop may switch off at once (in simulation): the word
    // holds its bits first, so that the switch-off ends in the error state.
    c.error_word |= bits & kCtrlErrHardStop;
    init_emergency_end(kInductionStopHard);
    init_emergency_ramp(error_response_code());
    pwm_off();
  }
  if ((bits & kCtrlErrRampStop) != 0) init_emergency_ramp(error_response_code());
  if ((bits & ~kCtrlErrNoReaction) != 0) init_emergency_reaction(error_ramp_code());
  // New bits decide about the report, the word and the ready signal, but not about the responses
  // above, which run again when a bit is set repeatedly. Once at least one bit is new, all the
  // bits passed in are reported.
  if (fresh != 0) {
    ctrl_error_info(bits);
    c.error_word |= bits;
    set_drive_ready(0);
  }
}

void ctrl_error_clr(uint32_t bits) {
  CtrlRecord& c = ctrl();
  // The error state is left only when the last bit is gone, and then to off, never back to
  // running. If the controller is still on, the ready signal is not restored here; ctrl_state_off
  // does that when the word is empty.
  c.error_word &= ~bits;
  if (c.state == kCtrlStateError && c.error_word == 0) {
    c.state = kCtrlStateOff;
    set_drive_ready(kDriveReady);
  }
}

void ctrl_error_info(uint32_t bits) {
  for (const ErrorReport& r : kReportOrder)
    if ((bits & r.bits) != 0) r.report();
}

uint16_t ctrl_chk_error() {
  CtrlRecord& c = ctrl();
  // Clearing the flags makes the check report encoder errors that are still present a second time.
  // The return value depends on the error state alone, so a reported encoder error does not by
  // itself make it 1.
  if (c.enc_monitoring_off == 0) {
    clear_report_flags(glax->enc.speed_enc);
    clear_report_flags(glax->enc.pos_enc);
    ctrl_enc_error_check();
  }
  if (c.state != kCtrlStateError) return 0;
  ctrl_error_info(c.error_word);
  return 1;
}

void init_emergency_reaction(uint32_t ramp_code) {
  CtrlRecord& c = ctrl();
  switch (c.active_mode) {
    case kCtrlModeVector:
    case kCtrlModeUf:
    case kCtrlModeVectorFf: {
      // The enable inputs show which loops can carry out the stop. Without the speed loop the ramp
      // uses the error response code, with the speed loop alone the given ramp code, and with the
      // position loop as well the stop can be run by the motion side.
      const bool s = source_set(parid::id::sctrl_parid_enable_input);
      const bool p = source_set(parid::id::pctrl_parid_enable_input);
      if (!s) {
        init_emergency_ramp(error_response_code());
      } else if (!p) {
        init_emergency_ramp(ramp_code);
      } else if ((c.error_word & kCtrlErrLoadEncoder) != 0) {
        init_emergency_ramp(ramp_code);
      } else {
        init_emergency_stop(ramp_code, 1);
      }
      break;
    }
    case kCtrlModeTestTorque:
      init_emergency_ramp(error_response_code());
      break;
    case kCtrlModeDcBraking:
    case kCtrlModeShortCircuit:
    case kCtrlModeCurrentLimitBraking:
      // These modes are already braking, so the stop under way is left undisturbed.
      break;
    default:
      // The remaining modes, such as test current and test voltage, have no speed loop to ramp
      // down with, so the controller goes straight to the error state.
      ctrl_state_error();
      break;
  }
}

void ctrl_enc_error_check() {
  DrvEncoders& e = glax->enc;
  for (EncoderInterface* enc : {&e.itf[0], &e.itf[1], &e.itf[2], &e.virt}) {
    // The flag limits each error to one report although the check runs on every middle-task call.
    // It is not reset here when the error goes away; clear_report_flags does that for the speed
    // and position encoders.
    if (enc->err_state != 0 && enc->reported[0] == 0) {
      enc->reported[0] = 1;
      enc->error_report(enc, 0, 0);
    }
  }
}

void ctrl_enc_chk() {
  CtrlRecord& c = ctrl();
  // The decision rests on requested_mode and the simulation flag, so callers must update these
  // first. Resetting the latches lets an encoder error that is still present set its bit again
  // once monitoring resumes.
  const uint8_t mode = c.requested_mode;
  if (c.simulated != 0 || mode == kCtrlModeTestCurrent || mode == kCtrlModeTestVoltage) {
    c.enc_monitoring_off = 1;
    c.speed_enc_latch = 0;
    c.load_enc_latch = 0;
    ctrl_error_clr(kCtrlErrSpeedEncoder | kCtrlErrLoadEncoder);
  } else {
    // The speed encoder's check state belongs to the speed controller.
    c.enc_monitoring_off = 0;
  }
}

uint16_t controller_switch(uint32_t mode, uint32_t command) {
  CtrlRecord& c = ctrl();
  constexpr uint32_t kCmdOn = 258;
  constexpr uint32_t kCmdOff = 259;
  // Off is accepted before any check, so it also works in the error state.
  if (command == kCmdOff) {
    ctrl_state_off();
    return 0;
  }
  if (command != kCmdOn) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 1;
  }
  if (ctrl_chk_error() != 0) {
    pmod_write_error_resp(kErrCtrlInErrorState, nullptr);
    return 1;
  }
  if (motor_check_initpara() != 0) return 1;
  const auto low = static_cast<uint8_t>(mode);
  if (c.state < kCtrlStateOnRequested) {
    const uint8_t previous = c.requested_mode;
    // ctrl_state_on copies requested_mode to active_mode, so the commanded mode is lent to it for
    // this call. With vector mode configured and a test-torque command, the controller runs in
    // test torque while the configured mode stays vector for the next switch-on.
    c.requested_mode = low;
    ctrl_state_on();
    c.requested_mode = previous;
    return 0;
  }
  if (low != c.active_mode) {
    const auto active = static_cast<uint32_t>(c.active_mode);
    pmod_write_error_resp(kErrCtrlAlreadyActive, &active);
    return 1;
  }
  return 0;
}

// ---- periodic tasks ----

void ctrl_task_middle() {
  CtrlRecord& c = ctrl();
  const uint32_t r = simu_fpga[kFpgaErrorReg];
  // One sample of the register serves both calls, so a bit is either set or cleared. With mask
  // 0xB0 and r = 0x90, bits 0x90 are set and 0x20 is cleared. The acknowledge depends on the
  // unmasked value, so bits outside the mask are acknowledged too.
  ctrl_error_set(c.hw_error_mask & r);
  ctrl_error_clr(c.hw_error_mask & ~r);
  if (r != 0) simu_fpga[kFpgaErrorAckReg] = 1;
  if ((simu_fpga[kFpgaInputReg] & kFpgaCtrlEnableInput) != 0) {
    ctrl_error_clr(kCtrlErrEnableLow);
    glax->sgen.enable_input = kEnableActive;
    c.status |= kCtrlStatusEnable;
  } else {
    // A missing enable puts even a switched-off drive into its error state. When the input
    // returns, the clear above brings it back to off, provided no other bit is set.
    ctrl_error_set(kCtrlErrEnableLow);
    glax->sgen.enable_input = 0;
    c.status &= ~kCtrlStatusEnable;
  }
  brake_output_refresh();
  ctrl_enc_error_check();
  if (c.enc_monitoring_off == 0) {
    follow_encoder_error(glax->enc.speed_enc, c.speed_enc_latch, kCtrlErrSpeedEncoder);
    follow_encoder_error(glax->enc.pos_enc, c.load_enc_latch, kCtrlErrLoadEncoder);
  }
}

void ctrl_task_low() {
  CtrlRecord& c = ctrl();
  // The count modulo 8 spreads the slower jobs: the limit check runs in slot 0 and the LED
  // function in slot 7, never in the same call.
  const int32_t slot = c.low_task_count & 7;
  speed_lim_observer();
  if (brake_monitor_scheduled()) brake_test_stop_monitor();
  if (slot == kLowTaskLedSlot) c.led_fct();
  if (slot == kLowTaskLimitSlot) limit_speed_check();
  ++c.low_task_count;
}

void ctrl_cycle_low() {
  CtrlRecord& c = ctrl();
  ictrl_swirq();
  induction_stop_cycle();
  if (c.set_speeds_missing != 0) {
    c.set_speeds_missing = 0;
    // The bit is set and cleared at once: the stop response and the report take place, but the
    // word keeps nothing that would block the next switch-on.
    ctrl_error_set(kCtrlErrSetSpeedsMissing);
    ctrl_error_clr(kCtrlErrSetSpeedsMissing);
  }
}

void drive_led_bsl() {
  CtrlRecord& c = ctrl();
  if (glax->sgen.drive_ready != 0) {
    set_output_bits(kFpgaErrorLed | kFpgaReadyLed, kFpgaReadyLed);
    return;
  }
  // Steady error light needs a word made up of plain error bits alone; one other bit, such as a
  // missing enable, makes the ready light blink instead. An empty word without readiness leaves
  // the lights as they are.
  if ((c.error_word & ~kLedErrorBits) == 0) {
    if ((c.error_word & kLedErrorBits) != 0) set_output_bits(kFpgaErrorLed | kFpgaReadyLed, kFpgaErrorLed);
    return;
  }
  ++c.led_blink;
  // The bit changes every 32 calls, and with one call per eight low-task runs each light or dark
  // phase lasts 256 runs.
  if ((c.led_blink & kLedBlinkBit) != 0) {
    set_output_bits(kFpgaErrorLed | kFpgaReadyLed, 0);
  } else {
    set_output_bits(kFpgaErrorLed | kFpgaReadyLed, kFpgaReadyLed);
  }
}

// ---- controller mode and structure ----

uint16_t set_controller_mode(uint32_t mode) {
  CtrlRecord& c = ctrl();
  DrvEncoders& e = glax->enc;
  const auto low = static_cast<uint8_t>(mode);
  if ((low & kCtrlModeFfBit) == 0 && parid_row_u16(parid::id::ff_mode) != 0) {
    const uint32_t info = parid::id::ff_mode;
    pmod_write_error_resp(kErrParMissing, &info);
    return kErrParMissing;
  }
  // The structure is chosen before anything is changed, so a refused mode leaves the record and
  // the encoder selection untouched.
  CtrlFct structure = nullptr;
  switch (low) {
    case kCtrlModeVector:
    case kCtrlModeVectorFf:
    case kCtrlModeTestTorque:
    case kCtrlModeTestCurrent:
    case kCtrlModeTestVoltage:
      structure = &struct_switch_vctrl;
      break;
    case kCtrlModeUf:
      structure = &struct_switch_ufctrl;
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return kErrOutsideRange;
  }
  if (c.requested_mode == kCtrlModeUf && low != kCtrlModeUf) {
    // Leaving U/f brings back the actual-position sources used before it. The flags are set to
    // "already reported" so that errors the encoders hold at this moment do not appear as new
    // ones.
    e.pctrl_act_parid = e.pctrl_act_parid_saved;
    e.vctrl_act_parid = e.vctrl_act_parid_saved;
    e.speed_enc->reported[0] = 1;
    e.pos_enc->reported[0] = 1;
    if (VencWork* w = encod0_work()) encod0_switch_mode(w, kVencModeOff);
  }
  if (low == kCtrlModeVector || low == kCtrlModeVectorFf) {
    const uint16_t pctrl = parid_row_u16(parid::id::pctrl_act_enc_pos_parid);
    if (encoder_of_pos_parid(pctrl) != nullptr) e.pctrl_act_parid = pctrl;
  } else if (low == kCtrlModeUf) {
    if (VencWork* w = encod0_work()) encod0_switch_mode(w, kVencModeRefPlain | kVencOptKeepHome);
    // Both loops take the virtual encoder's position in U/f mode. The saved selections are not
    // touched, as the way back depends on them.
    e.pctrl_act_parid = parid::id::venc_act_pos;
    e.vctrl_act_parid = parid::id::venc_act_pos;
  }
  // The pointer is kept because ctrl_motor_init calls the structure again after a change of the
  // motor data.
  c.structure = structure;
  c.structure();
  c.requested_mode = low;
  c.torque_ff = low & kCtrlModeFfBit;
  ctrl_enc_chk();
  set_ictrl_measure();
  return 0;
}

uint16_t set_vctrl_s_act_parid(uint16_t parid, bool store) {
  const uint32_t cycle_mode = glax->sched.cycle_time_mode;
  if (cycle_mode == kCycleTimeModeFast4 || cycle_mode == kCycleTimeModeFast8) {
    const uint32_t info = kCycleTimeModeParId;
    pmod_write_error_resp(kErrParMissing, &info);
    return kErrParMissing;
  }
  EncoderInterface* enc = encoder_of_pos_parid(parid);
  if (enc == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return kErrOutsideRange;
  }
  DrvEncoders& e = glax->enc;
  // Without `store` the selection lasts until the saved one is restored on leaving U/f mode.
  if (store) e.vctrl_act_parid_saved = parid;
  e.vctrl_act_parid = parid;
  EncoderInterface* previous = e.speed_enc;
  if (enc != previous) {
    e.speed_enc = enc;
    e.motor_enc = enc;
    // In simulation the simulated motor encoder moves with the speed encoder.
    if (ctrl().simulated != 0) simulation_enc_mot_switch(previous, 0);
  }
  commut_fftime_calc(enc);
  check_two_encoder_monitor();
  return 0;
}

void check_two_encoder_monitor() {
  const DrvEncoders& e = glax->enc;
  // Monitoring makes sense only when the two loops use different encoders, and a difference limit
  // of 0 turns it off.
  ctrl().two_encoders = e.vctrl_act_parid != parid_row_u16(parid::id::pctrl_act_enc_pos_parid) &&
                                parid_row_f32(parid::id::two_enc_pos_difference_limit) > kSmallFloat
                            ? 1
                            : 0;
}

void set_ictrl_measure() {
  CtrlRecord& c = ctrl();
  constexpr uint32_t kCurrModeSimulatedBit = 0x4;
  const bool measured = c.simulated == 0 && (parid_row_u32(parid::id::curr_mode) & kCurrModeSimulatedBit) == 0 &&
                        parid_row_f32(parid::id::motor_stator_ind) != kSmallFloat;
  c.measured_current = measured ? 1 : 0;
}

// ---- simulation switch ----

void ctrl_init_sim_on() {
  CtrlRecord& c = ctrl();
  set_output_bits(kFpgaBrake | kFpgaMainRelay, 0);
  enc_simu_on(glax->enc.speed_enc);
  load_enc_simu_on();
  sim_data_enable();
  // The flag must be set before ctrl_enc_chk and set_ictrl_measure, which read it to stop encoder
  // monitoring and current measurement. ctrl_init_sim_off clears it ahead of the same two calls
  // for the same reason.
  c.simulated = 1;
  brake_simu_on();
  udc_simu_on();
  temp_motor_simu_onoff(1);
  ctrl_enc_chk();
  set_ictrl_measure();
}

void ctrl_init_sim_off() {
  CtrlRecord& c = ctrl();
  enc_simu_off(glax->enc.speed_enc, 0);
  load_enc_simu_off();
  sim_data_disable();
  c.simulated = 0;
  udc_simu_off();
  temp_motor_simu_onoff(0);
  ctrl_enc_chk();
  set_ictrl_measure();
}

}  // namespace drv
