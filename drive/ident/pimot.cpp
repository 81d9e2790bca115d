// The motor identification's initialisers and step machine: the test
// set-up, the methods in mask order, and the restore and end.
//
// Stand-in (Motor identification (1 of 2): the measurement sequence, stator
// resistance and time constant, voltage limit and inverter characteristic):
// the measurements of bits 0x4, 0x8 and 0x10 are not built yet; a mask that
// selects one of them is answered with 7100 at the start.
// Stand-in (Motor identification (2 of 2)): a mask that selects a
// motor-model method (0x20..0x200) is answered with 7100 at the start.
#include "drive/ident/pimot.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "drive/control/ctrl_state.h"
#include "drive/control/motor/motor_data.h"
#include "drive/ident/pident.h"
#include "drive/ident/typeplate.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/service_par.h"

namespace drv {

PimotWork pimot_work{};

namespace {

namespace id = parid::id;

constexpr uint32_t kStatusMoving = 0x800;       // ParID 179: a movement is active

// Default masks of the runs.
constexpr uint32_t kMaskMotorIm = 0x7E;
constexpr uint32_t kMaskMotorSm = 0x31E;
constexpr uint32_t kMaskCheckIm = 0x7C;
constexpr uint32_t kMaskCheckSm = 0x318;
constexpr uint32_t kMaskInverter = 0x18;
// The methods this build has no measurement for yet.
constexpr uint32_t kMaskNotBuilt = kPimotMethodTau | kPimotMethodUmax | kPimotMethodInverter | kPimotMethodModels;

// Steps of the sequence.
constexpr uint32_t kStepSetupFirst = 1;
constexpr uint32_t kStepSettle = 8;
constexpr uint32_t kStepTypePlate = 10;
constexpr uint32_t kStepPostInit = 11;
constexpr uint32_t kStepMethodsFirst = 12;
constexpr uint32_t kStepMethodsLast = 39;
constexpr uint32_t kStepRestoreFirst = 101;
constexpr uint32_t kStepEnd = 115;
constexpr uint32_t kStepLast = 116;

constexpr int32_t kSettleCycles = 100;

// Set values the voltage controller takes at the end (ParIDs 846, 845).
constexpr uint16_t kUsqSetParid = 216;
constexpr uint16_t kUsdSetParid = 221;
constexpr uint32_t kObsModeTest = 1;

// Settling time: five electrical time constants, at least this many cycles.
constexpr double kTauFactor = 5.0;
constexpr uint32_t kTauMinCycles = 75;
constexpr uint32_t kTauMaxCycles = 0x7FFFFFFF;
constexpr float kTcMin = 0.006f;          // s, the least electrical time constant
constexpr float kStallFactor = 0.7071068f;

// Phase angles of ParID 991 = 1, 2, 3.
constexpr float kRhoPhase[] = {-1.0471976f, 1.0471976f, 3.1415927f};

// The excitation and recording slots of the sub-cycle hook.
StepFct excitation_slot = &drv_empty_fct;
StepFct recording_slot = &drv_empty_fct;

PidentState& pi() { return glax->pident; }
PimotTypePlate& tp() { return glax->pimot; }
MotorData& active() { return glax->motor.active; }

uint32_t status_bits() {
  update_status_cyclic_bits();
  return glax->sgen.status_cyclic;
}

float drive_cycle_s() { return tc_cycle_time > 0.0f ? tc_cycle_time : 0.0004f; }

bool synchronous() { return active().kind == kMotorKindSynchronous; }

// The background calculations of the sequence.
constexpr StepFct kCalculations[] = {&pimot_calc, &pimot_post_init, &pi_motor_end};
bool own_calculation(StepFct f) { return std::find(std::begin(kCalculations), std::end(kCalculations), f) != std::end(kCalculations); }

// Stores the calculation unless it is already there; the calculation sets
// the next step when it has finished.
void background(StepFct f) {
  if (glax->background_hook != f) glax->background_hook = f;
}

void restore_r4(uint16_t parid, float saved) {
  if (parid_row_f32(parid) != saved) prdwr_r4(parid, saved);
}

// The default method mask of the run.
void default_mask(uint32_t mode_kind, bool check) {
  PidentState& p = pi();
  if ((p.method_mask & kPimotMaskUser) != 0) return;
  if (mode_kind == static_cast<uint32_t>(kMotorKindInduction)) {
    p.method_mask = check ? kMaskCheckIm : kMaskMotorIm;
  } else if (mode_kind == static_cast<uint32_t>(kMotorKindSynchronous)) {
    p.method_mask = check ? kMaskCheckSm : kMaskMotorSm;
  }
}

// A refused start: the run is not active, and the method failed.
int32_t refuse() {
  tp().status = (tp().status & ~kPimotActive) | kPimotMethodFailed;
  return 0;
}

// The common rest of the three initialisers.
int32_t begin(float f_switch, bool hook) {
  PidentState& p = pi();
  if ((p.method_mask & kMaskNotBuilt) != 0) {
    pident_not_supported();
    return refuse();
  }
  // No run of the module holds the working variables now (the start
  // refuses a second axis and ignores a start while a run is active), so
  // the element is not listed: an element of an earlier start of the module
  // would only point into a list that no longer exists.
  PimotWork& w = pimot_work;
  w = PimotWork{};
  excitation_slot = &drv_empty_fct;
  recording_slot = &drv_empty_fct;
  w.f_switch = f_switch;
  pimot_old_states();
  pimot_phase_dir();
  if (hook) glax->sched.ident_tune = &pi_fct_irq;
  enter_cycfct_el(&w.el, &pi_motor_cycle, nullptr);
  p.step = kStepSetupFirst;
  return 1;
}

// The start checks of the data check and the inverter characteristic:
// true when they passed.
bool check_start() {
  if (motor_check_initpara() == 0 && pi_check_controller() == 0) return true;
  pi().error_bits |= kPidentErrStartCheck;
  refuse();
  return false;
}

// Steps 12..39: every method whose measurement is built would run here;
// the start refused the others, so the run goes on with the restore.
void method_step() { pi().step = kStepRestoreFirst; }

void restore_step(uint32_t step) {
  PidentState& p = pi();
  const PimotSaved& s = pimot_work.saved;
  switch (step) {
    case 101:
      if ((status_bits() & kStatusMoving) != 0) return;
      prdwr_ui2(id::ctrl_cmd, kCtrlCmdOff);
      break;
    case 102: prdwr_r4(id::hwt_set_usq, 0.0f); break;
    case 103: restore_r4(id::inverter_switch_freq, s.switch_freq); break;
    case 104:
      if (parid_row_u8(id::ctrl_mode) != s.ctrl_mode) prdwr_ui1(id::ctrl_mode, s.ctrl_mode);
      break;
    case 105:
      prdwr_ui2(id::vltctrl_parid_set_val_usq, kUsqSetParid);
      if (parid_row_u16(id::cctrl_parid_set_val_isd) != s.isd_set_parid)
        prdwr_ui2(id::cctrl_parid_set_val_isd, s.isd_set_parid);
      break;
    case 106:
      prdwr_ui2(id::vltctrl_parid_set_val_usd, kUsdSetParid);
      restore_r4(id::inverter_adjustment_exponent, s.inv_exp);
      break;
    case 107: restore_r4(id::inverter_adjustment_amp_factor, s.inv_amp); break;
    case 108: restore_r4(id::vobs_inverter_adjustment_amp_factor, s.vobs_inv_amp); break;
    case 109: restore_r4(id::vobs_inverter_adjustment_exponent, s.vobs_inv_exp); break;
    case 110:
      if (parid_row_u32(id::obs_mode_bits) != s.obs_mode_bits) prdwr_ui4(id::obs_mode_bits, s.obs_mode_bits);
      break;
    case 111: prdwr_r4(id::siggen_offset, 0.0f); break;
    case 112: prdwr_r4(id::siggen_amplitude, 0.0f); break;
    case 113: prdwr_r4(id::siggen_freq, 0.0f); break;
    case 114: prdwr_ui1(id::siggen_type, 0); break;
    case kStepEnd:
      excitation_slot = &drv_empty_fct;
      recording_slot = &drv_empty_fct;
      background(&pi_motor_end);
      return;
    case kStepLast:
      p.method_mask &= ~kPimotMaskUser;
      delete_cycfct_el(&pimot_work.el);
      pimot_work.el.function = nullptr;
      glax->sched.ident_tune = &drv_empty_fct;
      p.step = 0;
      tp().status &= ~kPimotActive;
      pi_end_fct();
      return;
    default: return;
  }
  p.step = step + 1;
}

void run_step(uint32_t step) {
  PidentState& p = pi();
  switch (step) {
    case 1: prdwr_r4(id::inverter_adjustment_amp_factor, 0.0f); break;
    case 2: prdwr_r4(id::inverter_adjustment_exponent, 0.0f); break;
    case 3: prdwr_r4(id::vobs_inverter_adjustment_amp_factor, 0.0f); break;
    case 4: prdwr_r4(id::vobs_inverter_adjustment_exponent, 0.0f); break;
    case 5: prdwr_ui4(id::obs_mode_bits, kObsModeTest); break;
    case 6: restore_r4(id::inverter_switch_freq, pimot_work.f_switch); break;
    case 7:
      p.iteration = 0;
      pimot_work.wait_cnt_init = kSettleCycles;
      p.step = kStepSettle;
      return;
    case kStepSettle:
      if (pimot_work.wait_cnt_init-- <= 0) p.step = kStepTypePlate;
      return;
    case kStepTypePlate:
      if ((p.method_mask & kPimotMethodTypePlate) != 0) {
        background(&pimot_calc);
      } else {
        p.step = kStepPostInit;
      }
      return;
    case kStepPostInit: background(&pimot_post_init); return;
    default:
      if (step >= kStepMethodsFirst && step <= kStepMethodsLast) {
        method_step();
      } else if (step >= kStepRestoreFirst && step <= kStepLast) {
        restore_step(step);
      }
      return;  // step 9 and any other number do nothing
  }
  p.step = step + 1;
}

}  // namespace

void pi_fct_irq() {
  excitation_slot();
  recording_slot();
}

void pimot_old_states() {
  PimotSaved& s = pimot_work.saved;
  tp().saved = active();
  s.switch_freq = parid_row_f32(id::inverter_switch_freq);
  s.ctrl_mode = parid_row_u8(id::ctrl_mode);
  s.isd_set_parid = parid_row_u16(id::cctrl_parid_set_val_isd);
  s.inv_amp = parid_row_f32(id::inverter_adjustment_amp_factor);
  s.inv_exp = parid_row_f32(id::inverter_adjustment_exponent);
  s.vobs_inv_amp = parid_row_f32(id::vobs_inverter_adjustment_amp_factor);
  s.vobs_inv_exp = parid_row_f32(id::vobs_inverter_adjustment_exponent);
  s.obs_mode_bits = parid_row_u32(id::obs_mode_bits);
}

void pimot_phase_dir() {
  PimotWork& w = pimot_work;
  switch (tp().phase) {
    case 2:
      w.current_parid = id::cctrl_phase2_current;
      w.voltage_parid = id::vobs_phase_volt_v;
      w.rho = kRhoPhase[1];
      break;
    case 3:
      w.current_parid = id::cctrl_phase3_current;
      w.voltage_parid = id::vobs_phase_volt_w;
      w.rho = kRhoPhase[2];
      break;
    default:
      w.current_parid = id::cctrl_phase1_current;
      w.voltage_parid = id::vobs_phase_volt_u;
      w.rho = kRhoPhase[0];
      break;
  }
}

int32_t pi_check_controller() {
  if (parid_row_u32(id::din_status_pos_end_switch) != 0 && parid_row_u32(id::din_status_neg_end_switch) != 0 &&
      parid_row_u8(id::din_ignore_limit_switch) == 0) {
    const uint32_t info = 0;
    pmod_write_error_fifo(kErrBothLimitSwitches, &info);
    return 1;
  }
  if (pi().mode != kPidentMotor && ctrl_chk_error() != 0) {
    const uint32_t info = 0;
    pmod_write_error_fifo(kErrCtrlInErrorState, &info);
    return 1;
  }
  return 0;
}

int32_t pimot_init() {
  tp().status = kPimotActive;
  const uint32_t missing = pi_check_motor_para();
  if (missing != 0) {
    pmod_write_error_resp(kErrIdentParMissing, &missing);
    return refuse();
  }
  default_mask(tp().motor_type, false);
  return begin(pi().f_switch, true);
}

int32_t pimot_data_check_init() {
  tp().status = kPimotActive;
  if (!check_start()) return 0;
  default_mask(static_cast<uint32_t>(active().kind), true);
  return begin(parid_row_f32(id::inverter_switch_freq), true);
}

int32_t piinvcl_init() {
  tp().status = kPimotActive;
  if (!check_start()) return 0;
  pi().method_mask = kMaskInverter;
  return begin(parid_row_f32(id::inverter_switch_freq), false);
}

void pi_motor_cycle(void*) {
  PidentState& p = pi();
  resp_error_no = 0;
  execute_memory_cycle();
  if ((pi_check_abort() != 0 || (tp().status & kPimotMeasureFailed) != 0) && p.step <= 100) {
    p.error_bits |= kPidentErrAborted;
    tp().status |= kPimotMethodFailed;
    p.step = kStepRestoreFirst;
    // A calculation not yet run would set its own next step later and
    // start the methods again: it is taken back.
    if (own_calculation(glax->background_hook) && glax->background_hook != &pi_motor_end)
      glax->background_hook = &drv_empty_fct;
  }
  run_step(p.step);
  if (resp_error_no != 0) {
    const uint32_t info = resp_error_add_info;
    pmod_write_error_fifo(resp_error_no, &info);
  }
}

void pimot_post_init() {
  PidentState& p = pi();
  PimotTypePlate& t = tp();
  const MotorData& m = active();
  const bool given = (t.given & kTpElectricalTc) != 0;
  if (!given) {
    float tc = synchronous() || m.kind != kMotorKindInduction
                   ? m.stator_ind / m.stator_res
                   : (m.mutual_ind + m.stator_ind) / m.stator_res + (m.mutual_ind + m.rotor_ind) / m.rotor_res;
    if (!(tc >= kTcMin)) tc = std::isnan(tc) ? kTcMin : std::max(tc, kTcMin);
    t.electrical_tc = tc;
  }
  // Five time constants in drive cycles; a given 0 (or a value without a
  // number) would leave no settling at all, a huge one would overflow.
  const double cycles = static_cast<double>(t.electrical_tc) * kTauFactor / static_cast<double>(drive_cycle_s());
  uint32_t tau = kTauMinCycles;
  if (cycles >= static_cast<double>(kTauMaxCycles)) {
    tau = kTauMaxCycles;
  } else if (cycles > static_cast<double>(kTauMinCycles)) {
    tau = static_cast<uint32_t>(cycles);
  }
  pimot_work.tau = tau;
  p.iteration = 0;
  float stall = m.stator_res * m.stall_current * kStallFactor;
  if (synchronous()) stall *= 0.5f;
  pimot_work.us_stall = stall;
  pimot_work.us_max = 2.0f * stall;
  p.step = kStepMethodsFirst;
  if (given) p.method_mask &= ~kPimotMethodTau;
  glax->background_hook = &drv_empty_fct;
}

void pi_motor_end() {
  PidentState& p = pi();
  if ((tp().status & kPimotMethodFailed) != 0) {
    p.quality = 0.0f;
    if (p.mode == kPidentMotor || p.mode == kPidentMotorSub) {
      active() = tp().saved;
      motor_init();
    }
  }
  p.step = kStepLast;
  glax->background_hook = &drv_empty_fct;
}

}  // namespace drv
