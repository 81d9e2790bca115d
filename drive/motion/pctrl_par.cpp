// The ParIDs of the position controller: its command, its gains, limits and
// times, the cascade cycle-time mode, the simulation mode, the actual-position
// source and the enable input, and the values the loop shows.
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/control/mbctrl.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

constexpr float kEps = 1.1920929e-7f;
// A proportional action limit from this value on counts as no limit.
constexpr float kNoPLimit = 1.0e20f;
// The drive cycle the fast cycle-time modes need.
constexpr uint32_t kFastModeCycleUs = 400;
// The switching frequency up to which the slow cycle-time mode is allowed.
constexpr float kSlowModeMaxSwitchingFreq = 1250.0f;  // Hz
constexpr unsigned kPsSwitchingFreqWord = 5;
// ParID 1219: 0 the loop's encoder, then encoders 1..3 (1..2 on a
// drive-over-I/O axis).
constexpr uint32_t kPosDataIndexMax = MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD ? 2 : 3;
constexpr uint32_t kModeBitsMax = 1;
constexpr uint16_t kParIdVencMode = 1320;

PctrlRecord& pc() { return glax->pctrl; }

// An f32 of the request: 0, or 1 after error 73.
uint16_t check_float(float value) {
  if (valid_float(value)) return 0;
  pmod_write_error_resp(kErrInvalidFloat, nullptr);
  return 1;
}

void answer(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// The checks and the take-over give their own error answers, so a refusal needs nothing more here.
void lreg_wr_cmd_controller(ParIdWrRec* rec) {
  switch (rec_u16(rec)) {
    case kCtrlCmdOn:
      if (check_controller_cmd_on() == 0) lreg_controller_on();
      break;
    case kCtrlCmdOff:
      if (check_controller_cmd_off() == 0) lreg_controller_off();
      break;
    case kCtrlCmdTakeActPos:
      pctrl_take_act_pos();
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

void lreg_wr_axlim_ds_stop(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // The lower bound is kEps, so a limit of 0 is refused and cannot serve to switch the monitoring
  // off.
  if (check_range_fl(v, kEps, FLT_MAX) == 0) pc().lag_stop = v;
}

void lreg_wr_axlim_ds_warning(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) == 0) pc().lag_warning = v;
}

void lreg_wr_pos_ctrl_kv(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_float(v) != 0) return;
  PctrlRecord& c = pc();
  // Kv and its reciprocal change together. Values up to kEps store 0 in both, which avoids a huge
  // reciprocal; a negative value does the same but also gives a warning. A Kv of 200 stores 0.005
  // as reciprocal.
  if (v <= kEps) {
    c.kv = c.inv_kv = 0.0f;
    if (v < 0.0f) pmod_write_error_resp(kWarnLimited, nullptr);
    return;
  }
  c.kv = v;
  c.inv_kv = 1.0f / v;
}

void lreg_wr_pos_ctrl_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_float(v) != 0) return;
  PctrlRecord& c = pc();
  if (v <= kEps) {
    // Switching the integral action off also clears the integrator, since its last value would
    // otherwise remain as a constant speed share.
    c.tn = c.integrator = c.tc_tn = 0.0f;
    if (v < 0.0f) pmod_write_error_resp(kWarnLimited, nullptr);
    return;
  }
  // Only an integral action that is really switched on meets this check, so writing 0 works in
  // every cycle-time mode.
  if (check_ctrl_cycle_time_mode() != 0) return;
  c.tn = v;
  // The share of the integral time that one cycle covers: 0.4 ms against a Tn of 20 ms gives 0.02.
  c.tc_tn = tc_cycle_time / v;
}

void lreg_wr_pos_ctrl_time(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // Total delay and prediction time share this handler; the ParID of the request tells the callee
  // which one is meant.
  if (check_float(v) == 0) set_t_total_t_predict(rec->parid, v);
}

// A stored limit; a negative value stores 0 with warning 36001.
void store_limit(float v, float& limit) {
  // A negative limit is not refused: -5 is stored as 0, and the requester gets the warning.
  if (v < 0.0f) {
    limit = 0.0f;
    pmod_write_error_resp(kWarnLimited, nullptr);
    return;
  }
  limit = v;
}

void lreg_wr_pos_ctrl_p_max(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_float(v) != 0) return;
  // Cycle-time modes 1 and 2 work without a proportional limit. Values from 1e20 on mean no limit
  // and pass; a real limit is refused there. fast_mode_missing keeps the same rule from the other
  // side, when the mode is chosen.
  if (v < kNoPLimit && check_ctrl_cycle_time_mode() != 0) return;
  store_limit(v, pc().p_max);
}

void lreg_wr_pos_ctrl_i_max(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_float(v) == 0) store_limit(v, pc().i_max);
}

void lreg_wr_cmd_simulation(ParIdWrRec* rec) { pctrl_sim_command(rec_u16(rec)); }

// The preconditions of the fast modes: the information ParID of the last
// one that fails, 0 when all hold.
uint32_t fast_mode_missing() {
  const PctrlRecord& c = pc();
  const uint16_t vctrl = glax->enc.vctrl_act_parid;
  // Each test overwrites the one before. With both an integral time and a proportional limit set,
  // the answer names the limit; once that is lifted, the next attempt names the integral time.
  uint32_t info = 0;
  // The fast modes need both loops on one position source, and the next line narrows it to encoder
  // 1 or 2.
  if (vctrl != glax->enc.pctrl_act_parid) info = parid::id::pctrl_act_enc_pos_parid;
  if (vctrl != parid::id::enc2_act_pos && vctrl != parid::id::enc1_act_pos) info = parid::id::vctrl_act_pos_parid;
  if (c.tn != 0.0f) info = parid::id::pctrl_int_action_time;
  if (c.p_max < kNoPLimit) info = parid::id::pctrl_max_prop_action;
  if (parid_row_u16(kParIdVencMode) != 0) info = kParIdVencMode;
  if (parid_row_f32(parid::id::sctrl_filter_tc) != 0.0f) info = parid::id::sctrl_filter_tc;
  return info;
}

// All checks come before the first change, so a refused mode leaves the speed-loop time, the
// interpolation constants and the stored mode as they were.
void lreg_wr_ctrl_cycle_time_mode(ParIdWrRec* rec) {
  const uint32_t mode = rec_u8(rec);
  DrvSchedule& s = glax->sched;
  const bool fast = mode == kCycleTimeModeFast4 || mode == kCycleTimeModeFast8;
  if (fast) {
    if (tc_cycle_time_us != kFastModeCycleUs) {
      pmod_write_error_resp(kErrCycleTimeInvalid, nullptr);
      return;
    }
    const uint32_t info = fast_mode_missing();
    if (info != 0) {
      answer(kErrParMissing, info);
      return;
    }
  }
  // Writing the mode that is already set passes; a real change needs the feedback mode at 0.
  if (mode != s.cycle_time_mode && parid_row_u16(parid::id::mb_feedback_mode) != 0) {
    answer(kErrParMissing, parid::id::mb_feedback_mode);
    return;
  }
  float ts = 0.0f;
  // The speed-loop cycle as a share of the position cycle. At 400 us, which the two fast modes
  // require, they run at 100 and 50 us; the standard mode would give 200 us and the slow one the
  // full 400 us.
  switch (mode) {
    case kCycleTimeModeStandard: ts = 0.5f * tc_cycle_time; break;
    case kCycleTimeModeFast4: ts = 0.25f * tc_cycle_time; break;
    case kCycleTimeModeFast8: ts = 0.125f * tc_cycle_time; break;
    case kCycleTimeModeSlow:
      // The power stage data are raw words, so the bits are read as a float. Above the frequency
      // limit the slow mode falls through and is answered like an unknown mode.
      if (std::bit_cast<float>(glax->power_stage.word[kPsSwitchingFreqWord]) <= kSlowModeMaxSwitchingFreq) {
        ts = tc_cycle_time;
        break;
      }
      [[fallthrough]];
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
  set_sctrl_cycle_time(ts);
  // The mode is passed as an argument because the schedule still holds the old one at this point.
  pctrl_set_timint_mode(mode, ts);
  s.cycle_time_mode = mode;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  set_delay_ffctrl_mbctrl(mode);
#endif
}

void lreg_wr_pctrl_lag2_error(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // Zero is the only value accepted. NaN compares unequal to 0 and is refused as well.
  if (v != 0.0f || !valid_float(v)) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  pc().lag2_error = 0.0f;
  // Takes the offset between the encoders anew, so that the difference counts from the present
  // positions; clearing lag2_error alone would not move that reference.
  lreg_motor_encod_delta();
}

void lreg_wr_pctrl_lag2_limit(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  // Stored before the monitor check is called, so that the check can work with the new limit.
  // Unlike the lag limits, 0 is accepted here.
  pc().lag2_limit = v;
  check_two_encoder_monitor();
}

void lreg_wr_pctrl_s_act_parid(ParIdWrRec* rec) {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // A drive-over-I/O axis closes its loop on encoder 1 or on its own set
  // position, chosen while its controller is off.
  const uint16_t parid = rec_u16(rec);
  // The state must be fully off: the switching-off and stop ramp states are refused too.
  if (pc().state != kPctrlOff) {
    pmod_write_error_resp(kErrControllerOn, nullptr);
    return;
  }
  if (parid != parid::id::enc1_act_pos && parid != parid::id::pctrl_set_pos) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  set_pctrl_s_act_parid(parid, true);
#else
  // On the other variants the controller may stay on; only an active movement blocks the change.
  if (check_wr_move_active() != 0) return;
  set_pctrl_s_act_parid(rec_u16(rec), true);
#endif
}

void lreg_wr_pctrl_enable_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  // The lookup fills a local copy, so a ParID that cannot be used leaves the old enable input and
  // its number in place.
  I4Source input{};
  if (get_i4_ptr_rd(&input, parid) != 0) return;
  pc().enable_input = input;
  pc().enable_parid = parid;
}

void lreg_wr_pctrl_enable_a2(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) != 0) return;
  // One handler serves both directions. Each deceleration must be at least kEps, so neither can
  // become zero.
  if (rec->parid == parid::id::pctrl_dec_pos_dir_enable_input) {
    pc().dec_enable_pos = v;
  } else {
    pc().dec_enable_neg = v;
  }
}

void lreg_wr_pctrl_mode_bits(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, kModeBitsMax) == 0) pc().mode_bits = v;
}

void lreg_wr_encod_pos_data_idx(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  // The upper limit also keeps the index inside the interface array that lreg_wr_encod_pos_data
  // addresses with it.
  if (check_range_ui4(v, 0, kPosDataIndexMax) == 0) pc().pos_data_index = static_cast<uint16_t>(v);
}

// The length of the position data block (the variable of ParID 999).
uint32_t pos_data_length = sizeof(PctrlRecord::pos_data);

// Before a read of ParID 999: the position data of the interface that
// ParID 1219 selects (0 the position controller's encoder), in eight words.
void lreg_wr_encod_pos_data(ParIdWrRec* rec) {
  // A null record marks the call before a read; a write request carries a record and is ignored
  // here.
  if (rec != nullptr) return;
  PctrlRecord& c = pc();
  DrvEncoders& e = glax->enc;
  EncoderInterface* enc = e.pos_enc;
  if (c.pos_data_index == 0) {
    // When the loop runs on its own set position, index 0 has no encoder to show, and the answer
    // names the source ParID.
    if (e.pctrl_act_parid == parid::id::pctrl_set_pos) {
      answer(kErrParMissing, parid::id::pctrl_act_enc_pos_parid);
      return;
    }
  } else {
    // Index 1 is the first interface, itf[0].
    enc = &e.itf[c.pos_data_index - 1];
  }
  if (enc->warning_check(enc, 0, 0) != 0) {
    pmod_write_error_resp(kErrEncoderFunction, nullptr);
    return;
  }
  // Signed values keep their bit pattern: a position of -1 appears as 0xFFFFFFFF. The order of the
  // eight words is the layout the reader gets.
  const uint32_t words[8] = {static_cast<uint32_t>(enc->raw_pos), static_cast<uint32_t>(enc->rev_count),
                             static_cast<uint32_t>(enc->act_int), enc->abs_range_revs,
                             enc->revs,  enc->units, enc->incr_written, enc->count_dir};
  static_assert(sizeof words == sizeof c.pos_data);
  std::memcpy(c.pos_data, words, sizeof words);
  // The upload gets the copy in the axis record, since the local array ends with this function.
  init_upload_parid(nullptr, sizeof c.pos_data, c.pos_data);
}

namespace id = parid::id;
#define AX(member) offsetof(DrvAxisRecord, member)

// The second column is mostly an offset into the axis record, so one table fits whichever axis is
// addressed. Commands have 0 because they store no value, and the position data block gives the
// address of its length variable instead. Rows with a null handler show values that the loop or
// other code computes.
const ParIdBinding kBindings[] = {
    {id::ctrl_cmd, 0, &lreg_wr_cmd_controller},
    {id::lim_lag_err_stop_move, AX(pctrl.lag_stop), &lreg_wr_axlim_ds_stop},
    {id::lim_lag_err_warning, AX(pctrl.lag_warning), &lreg_wr_axlim_ds_warning},
    {id::pctrl_prop_amp, AX(pctrl.kv), &lreg_wr_pos_ctrl_kv},
    {id::pctrl_int_action_time, AX(pctrl.tn), &lreg_wr_pos_ctrl_tn},
    {id::pctrl_prediction_time, AX(pctrl.t_predict), &lreg_wr_pos_ctrl_time},
    {id::pctrl_total_delay_time, AX(pctrl.t_total), &lreg_wr_pos_ctrl_time},
    {id::pctrl_max_prop_action, AX(pctrl.p_max), &lreg_wr_pos_ctrl_p_max},
    {id::pctrl_max_int_action, AX(pctrl.i_max), &lreg_wr_pos_ctrl_i_max},
    {id::sim_mode_cmd, 0, &lreg_wr_cmd_simulation},
    {id::ctrl_cascade_cycle_time_mode, AX(sched.cycle_time_mode), &lreg_wr_ctrl_cycle_time_mode},
    {id::two_enc_pos_difference, AX(pctrl.lag2_error), &lreg_wr_pctrl_lag2_error},
    {id::two_enc_pos_difference_limit, AX(pctrl.lag2_limit), &lreg_wr_pctrl_lag2_limit},
    {id::pctrl_act_enc_pos_parid, AX(enc.pctrl_act_parid), &lreg_wr_pctrl_s_act_parid},
    {id::pctrl_parid_enable_input, AX(pctrl.enable_parid), &lreg_wr_pctrl_enable_parid},
    {id::pctrl_dec_pos_dir_enable_input, AX(pctrl.dec_enable_pos), &lreg_wr_pctrl_enable_a2},
    {id::pctrl_dec_neg_dir_enable_input, AX(pctrl.dec_enable_neg), &lreg_wr_pctrl_enable_a2},
    {id::pctrl_mode_bits, AX(pctrl.mode_bits), &lreg_wr_pctrl_mode_bits},
    {id::enc_idx_pos_data_block, AX(pctrl.pos_data_index), &lreg_wr_encod_pos_data_idx},
    {id::enc_pos_data_block, reinterpret_cast<uintptr_t>(&pos_data_length), &lreg_wr_encod_pos_data},
    {id::pctrl_act_speed, AX(pctrl.act_speed), nullptr},
    {id::pctrl_act_pos, AX(pctrl.act_int), nullptr},
    {id::pctrl_act_pos_fraction, AX(pctrl.act_frac), nullptr},
    {id::pctrl_lag_err, AX(pctrl.lag_error), nullptr},
    {id::pctrl_set_pos, AX(pctrl.set_int), nullptr},
    {id::pctrl_set_speed, AX(pctrl.set_speed), nullptr},
    {id::pctrl_integrator_output, AX(pctrl.integrator), nullptr},
    {id::pctrl_state, AX(pctrl.state), nullptr},
    {id::enc1_scaling_motor_rev, AX(pctrl.motor_revs), nullptr},
    {id::homing_offset, AX(pctrl.homing_offset), nullptr},
    // The position controller's input is the set value generator's output.
    {id::pctrl_input_set_pos, AX(sgen.spf.out_pos), nullptr},
    {id::pctrl_input_set_pos_fraction, AX(sgen.spf.out_frac), nullptr},
    {id::status_controller, AX(sgen.ctrl_status), nullptr},
};

#undef AX

}  // namespace

// The span refers to a table with static lifetime, so the caller may keep it.
std::span<const ParIdBinding> pctrl_bindings() { return kBindings; }

}  // namespace drv
