// The parameter identification's common part: its ParIDs, the start
// dispatcher, the abort, the end of a run and the internal ParID writes.
#include "drive/ident/pident.h"

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "drive/control/isq_ripple.h"
#include "drive/control/motor/phasing.h"
#include "drive/ident/tune_par.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

namespace id = parid::id;

// Bits of the cyclic status word (ParID 179) a start and a run look at.
constexpr uint32_t kStatusControllerOn = 0x100;
constexpr uint32_t kStatusDriveError = 0x10000;

// Switching frequencies of ParID 973, in Hz.
constexpr float kSwitchFreqs[] = {5000.0f, 10000.0f, 20000.0f};
// Modes ParID 995 takes.
constexpr uint32_t kModes[] = {kPidentMotor,    kPidentTypePlate, kPidentInverter,   kPidentIsqRipple,
                               kPidentMotorSub, kPidentInverterSub, kPidentTune,     kPidentMode40,
                               kPidentTuneFf,   kPidentTuneTorque};
// The largest excitation type (ParID 1124): 0 PRBS, 1 chirp, 2 trapezoid chirp.
constexpr uint32_t kExcTypeMax = 2;
// The travel ParID 1306 allows: this many load revolutions.
constexpr int64_t kMoveDistanceRevs = 50;

// Sub-modes that select the run of modes 10 and 20.
constexpr uint32_t kSubMotor = 10;
constexpr uint32_t kSubTypePlate = 11;
constexpr uint32_t kSubDataCheck = 12;
constexpr uint32_t kSubIsqFirst = 20;
constexpr uint32_t kSubIsqLast = 24;
constexpr uint32_t kSubIsqUnused = 22;
constexpr uint32_t kSubPhasingFirst = 30;
constexpr uint32_t kSubPhasingLast = 34;
constexpr uint32_t kSubInverter = 10;
// Sub-modes of mode 40 that are answered as not available; 10 also starts
// with the controller on.
constexpr uint32_t kSub40On = 10;
constexpr uint32_t kSub40Last = 11;
// Sub-modes of mode 30 that start with the controller on.
constexpr uint32_t kSubTuneOnFirst = 36;
constexpr uint32_t kSubTuneOnLast = 38;

// Motor phase of the type-plate data (ParID 991) at start-up.
constexpr uint8_t kMotorPhaseStart = 1;

// The record of the internal writes, shared by all axes of the module.
ParIdWrRec mbuf{};
// The axis whose motor identification holds the module's working
// variables; null while none runs.
DrvAxisRecord* pimot_axis = nullptr;

PidentState& pi() { return glax->pident; }

bool in(uint32_t v, uint32_t first, uint32_t last) { return v >= first && v <= last; }

// ParID 179 as it stands now.
uint32_t status_bits() {
  update_status_cyclic_bits();
  return glax->sgen.status_cyclic;
}

void refuse(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// The starts allowed while the controller is on.
bool starts_with_controller_on(const PidentState& p) {
  switch (p.mode) {
    case kPidentTune: return in(p.sub_mode, kSubTuneOnFirst, kSubTuneOnLast);
    case kPidentMode40: return p.sub_mode == kSub40On;
    case kPidentTuneFf:
    case kPidentTuneTorque: return true;
    default: return false;
  }
}

// The initialiser of the current mode and sub-mode: its result, 0 after it
// (or the dispatch) refused the start.
int32_t dispatch(const PidentState& p) {
  const uint32_t sub = p.sub_mode;
  switch (p.mode) {
    case kPidentMotor: return pimot_init();
    case kPidentTypePlate: return pimot_calc_init();
    case kPidentInverter: return piinvcl_init();
    case kPidentIsqRipple: return picc_init();
    case kPidentMotorSub:
      if (sub == kSubMotor) return pimot_init();
      if (sub == kSubTypePlate) return pimot_calc_init();
      if (sub == kSubDataCheck) return pimot_data_check_init();
      if (in(sub, kSubIsqFirst, kSubIsqLast) && sub != kSubIsqUnused) return picc_init();
      if (in(sub, kSubPhasingFirst, kSubPhasingLast)) return piphasing_init();
      pmod_write_error_resp(kErrIdentSubMode, nullptr);
      return 0;
    case kPidentInverterSub:
      if (sub == kSubInverter) return piinvcl_init();
      pmod_write_error_resp(kErrIdentSubMode, nullptr);
      return 0;
    case kPidentTune:
    case kPidentTuneFf:
    case kPidentTuneTorque: return pitune(0);
    case kPidentMode40:
      if (in(sub, kSub40On, kSub40Last)) {
        pident_not_supported();
      } else {
        pmod_write_error_resp(kErrIdentSubMode, nullptr);
      }
      return 0;
    default:
      refuse(kErrOutsideRange, id::ident_mode);
      return 0;
  }
}

// The runs that use the module's motor-identification working variables.
bool motor_identification(const PidentState& p) {
  if (p.mode == kPidentMotor || p.mode == kPidentInverter) return true;
  if (p.mode == kPidentMotorSub) return p.sub_mode == kSubMotor || p.sub_mode == kSubDataCheck;
  return p.mode == kPidentInverterSub && p.sub_mode == kSubInverter;
}

void pi_start() {
  PidentState& p = pi();
  if ((p.flags & kPidentFlagActive) != 0) return;  // a run is active: ignored
  if ((status_bits() & kStatusControllerOn) != 0 && !starts_with_controller_on(p)) {
    refuse(kErrControllerOn, id::ident_cmd);
    return;
  }
  if (check_plc_simulation_mode() != 0) return;
  if (pimot_axis != nullptr && pimot_axis != glax) {
    // Another axis's motor identification holds the working variables.
    refuse(kErrIdentNotSupported, id::ident_cmd);
    return;
  }
  p.flags = kPidentFlagActive;
  p.state = 1;
  p.quality = 0.0f;
  p.quality_info = 0;
  p.error_bits = 0;
  p.continue_request = 0;
  if (dispatch(p) == 0) {
    p.flags |= kPidentFlagAbortError;
    pi_end_fct();
    return;
  }
  if ((p.flags & kPidentFlagActive) != 0 && motor_identification(p)) pimot_axis = glax;
}

void pi_abort() {
  PidentState& p = pi();
  p.flags |= kPidentFlagAbortCmd;
  if ((p.flags & kPidentFlagActive) == 0) p.flags &= ~kPidentFlagAbortError;
}

void wr_command(uint16_t command) {
  PidentState& p = pi();
  switch (command) {
    case kPidentCmdStart:
    case kPidentCmdStart2:
      p.command = command;
      pi_start();
      break;
    case kPidentCmdAbort:
    case kPidentCmdAbort2:
      p.command = command;
      pi_abort();
      break;
    case kPidentCmdContinue:
      p.command = command;
      p.continue_request = 1;
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

// A value that must be one of a list: stored, or refused with 1002.
template <typename T, size_t N>
void wr_one_of(T* field, T value, const T (&allowed)[N]) {
  for (const T a : allowed) {
    if (value == a) {
      *field = value;
      return;
    }
  }
  pmod_write_error_resp(kErrOutsideRange, nullptr);
}

void wr_sub_mode(uint32_t sub) {
  PidentState& p = pi();
  p.sub_mode = sub;
  if (p.mode != kPidentMotorSub) return;
  if (sub == 0) {
    pimot_typeplate_clear_given();
  } else if (in(sub, kSubPhasingFirst, kSubPhasingLast)) {
    piphasing_mode_config(sub - kSubPhasingFirst);
  }
}

void wr_move_distance(int32_t distance) {
  const int64_t limit = kMoveDistanceRevs * int64_t{parid_row_u32(id::enc1_load_scaling_units)};
  const int64_t magnitude = distance < 0 ? -int64_t{distance} : int64_t{distance};
  if (magnitude > limit) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  pi().move_distance = distance;
}

// A float any finite value of which is taken.
void wr_finite(float* field, float v) {
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) == 0) *field = v;
}

// The internal write of what the caller put into mbuf's slots.
uint16_t internal_write(uint16_t parid) {
  mbuf.parid = parid;
  return internal_parid_wr(parid, &mbuf);
}

void clear_mbuf() { std::memset(mbuf.slot, 0, sizeof mbuf.slot); }

}  // namespace

void init_pident_first() {
  DrvAxisRecord& ax = *glax;
  PidentState& p = ax.pident;
  ax.sched.ident_tune = &drv_empty_fct;
  ax.sched.tune_trace = &drv_empty_fct;
  ax.background_hook = &drv_empty_fct;
  p.f_switch = kPidentSwitchFreqStart;
  // The module starts without a run: a record of an earlier start of the
  // module holds no working variables.
  pimot_axis = nullptr;
  if (uint8_t* phase = parid_var_ptr(id::ident_motor_phase); phase != nullptr) *phase = kMotorPhaseStart;
  init_tune_first();
  p.exc_f_start = 0.0f;
  p.exc_f_stop = 0.0f;
  p.exc_duration = 0.0f;
  p.exc_type = 0;
  p.exc_f_actual = 0.0f;
}

void pide_para_wr(ParIdWrRec* rec) {
  PidentState& p = pi();
  switch (rec->parid) {
    case id::ident_switch_freq:
      wr_one_of(&p.f_switch, rec_f32(rec), kSwitchFreqs);
      break;
    case id::ident_mode:
      wr_one_of(&p.mode, uint32_t{rec_u8(rec)}, kModes);
      break;
    case id::ident_cmd:
      wr_command(rec_u16(rec));
      break;
    case id::ident_exc_start_freq:
      wr_finite(&p.exc_f_start, rec_f32(rec));
      break;
    case id::ident_exc_stop_freq:
      wr_finite(&p.exc_f_stop, rec_f32(rec));
      break;
    case id::ident_exc_duration:
      wr_finite(&p.exc_duration, rec_f32(rec));
      break;
    case id::ident_tune_torque_meas_duration:
      wr_finite(&p.tune_par[0], rec_f32(rec));
      break;
    case id::ident_exc_type: {
      const uint32_t type = rec_u16(rec);
      if (check_range_ui4(type, 0, kExcTypeMax) == 0) p.exc_type = type;
      break;
    }
    case id::ident_sub_mode:
      wr_sub_mode(rec_u32(rec));
      break;
    case id::ident_method_mask:
      p.method_mask = rec_u32(rec);
      break;
    case id::ident_move_distance:
      wr_move_distance(rec_i32(rec));
      break;
    default:  // also the results 1611..1616: read-only in effect
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      break;
  }
}

void pi_end_fct() {
  PidentState& p = pi();
  if ((p.flags & (kPidentFlagAbortError | kPidentFlagAbortCmd)) == 0 && p.quality == 0.0f) {
    const uint32_t info = p.quality_info;
    pmod_write_error_fifo(kErrIdentQuality, &info);
  }
  p.state = 0;
  p.flags &= ~kPidentFlagActive;
  if (glax->matrix_bytes != 0) p.error_bits |= kPidentErrMatrixHeld;
  if (pimot_axis == glax) pimot_axis = nullptr;
}

int32_t pi_check_abort() {
  PidentState& p = pi();
  if ((status_bits() & kStatusDriveError) != 0) {
    p.flags |= kPidentFlagAbortError;
    return 1;
  }
  return (p.flags & (kPidentFlagAbortError | kPidentFlagAbortCmd)) != 0 ? 1 : 0;
}

void pident_sub_mode_invalid() {
  pmod_write_error_resp(kErrIdentSubMode, nullptr);
  pi().flags |= kPidentFlagAbortError;
  pi_end_fct();
}

void pident_not_supported() { pmod_write_error_resp(kErrIdentNotSupported, nullptr); }

uint16_t prdwr_r4(uint16_t parid, float value) {
  clear_mbuf();
  moviq::put_u32le(mbuf.slot[0], std::bit_cast<uint32_t>(value));
  return internal_write(parid);
}

uint16_t prdwr_ui1(uint16_t parid, uint8_t value) {
  clear_mbuf();
  mbuf.slot[0][0] = value;
  return internal_write(parid);
}

uint16_t prdwr_ui2(uint16_t parid, uint16_t value) {
  clear_mbuf();
  moviq::put_u16le(mbuf.slot[0], value);
  return internal_write(parid);
}

uint16_t prdwr_ui4(uint16_t parid, uint32_t value) {
  clear_mbuf();
  moviq::put_u32le(mbuf.slot[0], value);
  return internal_write(parid);
}

uint16_t prdwr_i4ui1(uint16_t parid, int32_t value, uint8_t value2) {
  clear_mbuf();
  moviq::put_u32le(mbuf.slot[0], static_cast<uint32_t>(value));
  mbuf.slot[1][0] = value2;
  return internal_write(parid);
}

namespace {

#define AX(member) offsetof(DrvAxisRecord, pident.member)
const ParIdBinding kBindings[] = {
    {id::ident_optimisation_value, AX(opti_value), nullptr},
    {id::ident_step, AX(step), nullptr},
    {id::ident_error_bits, AX(error_bits), nullptr},
    {id::ident_switch_freq, AX(f_switch), &pide_para_wr},
    {id::ident_mode, AX(mode), &pide_para_wr},
    {id::ident_state, AX(state), nullptr},
    {id::ident_cmd, 0, &pide_para_wr},
    {id::ident_quality, AX(quality), nullptr},
    {id::ident_exc_start_freq, AX(exc_f_start), &pide_para_wr},
    {id::ident_exc_stop_freq, AX(exc_f_stop), &pide_para_wr},
    {id::ident_exc_duration, AX(exc_duration), &pide_para_wr},
    {id::ident_exc_type, AX(exc_type), &pide_para_wr},
    {id::ident_sub_mode, AX(sub_mode), &pide_para_wr},
    {id::ident_state_bits, AX(flags), nullptr},
    {id::ident_iteration_counter, AX(iteration), nullptr},
    {id::ident_method_mask, AX(method_mask), &pide_para_wr},
    {id::ident_move_distance, AX(move_distance), &pide_para_wr},
    {id::ident_exc_act_freq, AX(exc_f_actual), nullptr},
    {id::ident_trace_var1, AX(trace_var1), nullptr},
    {id::ident_trace_var2, AX(trace_var2), nullptr},
    {id::ident_tune_torque_meas_duration, AX(tune_par[0]), &pide_para_wr},
    {id::ident_tune_result1, AX(tune_par[1]), &pide_para_wr},
    {id::ident_tune_result2, AX(tune_par[2]), &pide_para_wr},
    {id::ident_tune_result3, AX(tune_par[3]), &pide_para_wr},
    {id::ident_tune_result4, AX(tune_par[4]), &pide_para_wr},
    {id::ident_tune_result5, AX(tune_par[5]), &pide_para_wr},
    {id::ident_tune_result6, AX(tune_par[6]), &pide_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> pident_bindings() { return kBindings; }

}  // namespace drv
