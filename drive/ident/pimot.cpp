// The motor identification's initialisers and step machine: the test
// set-up, the methods in mask order with their measurements, and the
// restore and end.
#include "drive/ident/pimot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

#include "drive/control/ctrl_state.h"
#include "drive/control/motor/motor_data.h"
#include "drive/ident/estim.h"
#include "drive/ident/linalg.h"
#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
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

// The measurement.
constexpr float kVoltScale = 1.1547005f;      // ParID 321 = U x 2/sqrt 3 of the phase voltage U
constexpr float kUdcShare = 0.4330127f;       // the test voltage limit: nominal DC bus voltage x sqrt 3/4
constexpr float kSqrt2 = 1.4142135f;
constexpr float kTauStartIm = 0.3535534f;     // the ramp's first level, of Is x Rs
constexpr float kTauStartSm = 0.1767767f;
constexpr float kTwoTau = 0.8647f;            // 1 - e^-2: two time constants reached
constexpr float kTauCountIm = 7.5f;           // settling time from the counted cycles
constexpr float kTauCountSm = 5.0f;
constexpr double kTauTimeoutS = 5.0;          // s, the time-constant step's limit
constexpr float kUmaxEnd = 2.12132f;          // of Is: the voltage limit reached
constexpr float kTripJct = 120.0f;            // degC
constexpr float kTripLoad = 80.0f;            // %
constexpr float kCoolJctShare = 0.1f;
constexpr float kCoolMin = 50.0f;             // degC, %
constexpr uint32_t kCoolTimeout = 500;        // cycles
constexpr int32_t kUmaxTrips = 3;             // more trips end the measurement
constexpr float kInvGainScale = 1.3333333e-7f;  // ParID 992 x f x Udc x this = a1
constexpr float kInvWriteScale = 7500000.0f;
constexpr float kInvGridScale = 0.0008f * 0.125f;
constexpr float kQualityDone = 100.0f;
constexpr uint32_t kPidentErrOptim = 0x2;
constexpr uint32_t kPidentErrOptimAgain = 0x200;  // the fit's second pass was needed
constexpr float kInvRatedShare = 0.35355338f;     // of the rated current: the exponent's point
constexpr float kInvExpMin = -10.0f, kInvExpMax = -0.1f;
constexpr float kFitQualityMin = 75.0f;
constexpr float kFitTol = 0.0001f;
constexpr double kTiny = 1e-15;
// The output-error step: samples over two settling times, at most 1000.
constexpr double kOeSampleShare = 0.002;
constexpr int32_t kOeParamsIm = 4, kOeParamsSm = 2;  // [b0 .. b_nb, a1 .. a_na]
constexpr int32_t kOePasses = 3;                     // passed runs averaged
constexpr float kOeSmLow = 1.06066f, kOeSmHigh = 1.767767f;  // of Is
// The q-axis measurement: a 500 Hz sine on both voltage axes.
constexpr float kQFreq = 500.0f;                  // Hz
constexpr float kQSamplesPerHz = 25.0f / 500.0f;  // samples per Hz of the switching frequency
constexpr float kQRefFactor = 2.2214415f;         // us_ref = Is x this x Ls x 500
constexpr uint32_t kQRampCycles = 100;            // cycles of the amplitude ramp
constexpr uint8_t kSiggenSine = 1;
// The mutual inductance: a sine current on the d axis, 1000 samples.
constexpr int32_t kLmSamples = 1000;
constexpr int32_t kLmPasses = 3;                 // good results averaged
constexpr float kLmAmpScale = 1.1547005f;        // ParID 812 = the current amplitude x 2/sqrt 3
constexpr float kReducedShareDefault = 50.0f;    // ParID 972, %, when not given
constexpr float kLmFreqMin = 0.1f, kLmFreqMax = 5.0f;  // Hz
constexpr int32_t kLmMultAtMin = 120;            // hook calls per sample at the least frequency
constexpr float kLmSpanCalls = 12.0f;            // mult_ta = this / f
constexpr float kHalfPi = 1.5707963f;

// Sub-steps of the measurement.
enum : uint32_t {
  kSubSwitchOn = 1,
  kSubRunning = 2,
  kSubWait = 3,
  kSubRecording = 4,
  kSubTauOn = 5,
  kSubRamp = 6,
  kSubTauStep = 7,
  kSubTauTimer = 9,
  kSubUmaxSettle = 10,
  kSubUmaxOn = 11,
  kSubUmaxRaise = 12,
  kSubUmaxHold = 13,
  kSubCool = 14,
  kSubInvSettle = 15,
  kSubInvOn = 16,
  kSubInvPoints = 17,
  kSubOeSettle = 18,
  kSubOeOn = 19,
  kSubOeStep = 20,
  kSubLmSettle = 21,
  kSubLmOn = 22,
  kSubQSettle = 24,
  kSubQOn = 25,
  kSubQRamp = 26,
  kSubFailed = 27,
  kSubOff = 28,
};

// The method groups of steps 12..39 by mask bit: initialisation,
// measurement, (replay,) evaluation.
struct MethodGroup {
  uint32_t bit;
  uint32_t first;  // its first step; the next group starts after its last
};
constexpr MethodGroup kGroups[] = {{0x4, 12},  {0x8, 15},  {0x10, 18},  {0x20, 22},
                                   {0x40, 26}, {0x80, 29}, {0x100, 32}, {0x200, 36}};
constexpr uint32_t kStepTauMeasure = 13, kStepTauCheck = 14;
constexpr uint32_t kStepUmaxInit = 15, kStepUmaxMeasure = 16, kStepUmaxCheck = 17;
constexpr uint32_t kStepInvInit = 18, kStepInvMeasure = 19, kStepInvReplay = 20, kStepInvCheck = 21;
constexpr uint32_t kStepImOeInit = 22, kStepImOeMeasure = 23, kStepImOeReplay = 24, kStepImOeCheck = 25;
constexpr uint32_t kStepImLmInit = 26, kStepImLmMeasure = 27, kStepImLmCheck = 28;
constexpr uint32_t kStepImLmuInit = 29, kStepImLmuMeasure = 30, kStepImLmuCheck = 31;
constexpr uint32_t kStepSmOeInit = 32, kStepSmOeMeasure = 33, kStepSmOeReplay = 34, kStepSmOeCheck = 35;
constexpr uint32_t kStepSmQInit = 36, kStepSmQMeasure = 37, kStepSmQReplay = 38, kStepSmQCheck = 39;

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

// The current axis' variable of a phase ParID (a float).
const float* phase_var(uint16_t parid) {
  static const float kNone = 0.0f;
  const uint8_t* v = parid_var_ptr(parid);
  return v != nullptr ? reinterpret_cast<const float*>(v) : &kNone;
}

// The background calculations of the sequence.
constexpr StepFct kCalculations[] = {&pimot_calc,      &pimot_post_init,  &pimot_tau_init,    &pimot_tau_check,
                                     &pimot_umax_init, &pimot_umax_check, &pimot_invcl_init, &pimot_invcl_check,
                                     &pimot_im_oe_init, &pimot_sm_d_oe_init, &pimot_im_oe_check,
                                     &pimot_sm_d_oe_check, &pimot_im_lm_init, &pimot_im_lmu_init,
                                     &pimot_im_lm_check, &pimot_im_lmu_check, &pimot_sm_q_init, &pimot_sm_q_check,
                                     &pi_motor_end};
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

// A failed evaluation: the method again from `retry` twice, then the end.
void method_failed(uint32_t retry) {
  PidentState& p = pi();
  p.step = p.iteration++ < 2 ? retry : kStepRestoreFirst;
}

// A method that succeeded: its bit cleared, so the next cycle moves on.
void method_done(uint32_t bit) {
  PidentState& p = pi();
  p.iteration = 0;
  p.quality = kQualityDone;
  p.method_mask &= ~bit;
}

// Steps 12..39: a step whose method is not selected goes on at once with
// the first step of the next selected method (the restore after the last).
void method_step(uint32_t step) {
  PidentState& p = pi();
  for (size_t g = 0; g < std::size(kGroups); ++g) {
    const uint32_t end = g + 1 < std::size(kGroups) ? kGroups[g + 1].first : kStepMethodsLast + 1;
    if (step >= end) continue;
    if ((p.method_mask & kGroups[g].bit) != 0) break;
    step = end;
  }
  if (step > kStepMethodsLast) {
    p.step = kStepRestoreFirst;
    return;
  }
  p.step = step;
  switch (step) {
    case kStepMethodsFirst: background(&pimot_tau_init); return;
    case kStepTauMeasure:
      if (pi_motor_getdat() != 0) p.step = kStepTauCheck;
      return;
    case kStepTauCheck: background(&pimot_tau_check); return;
    case kStepUmaxInit: background(&pimot_umax_init); return;
    case kStepUmaxMeasure:
      if (pi_motor_getdat() != 0) p.step = kStepUmaxCheck;
      return;
    case kStepUmaxCheck: background(&pimot_umax_check); return;
    case kStepInvInit: background(&pimot_invcl_init); return;
    case kStepInvMeasure:
      if (pi_motor_getdat() != 0) {
        pimot_work.cnt_getdata = 1;
        p.step = kStepInvReplay;
      }
      return;
    case kStepInvReplay: {
      // One recorded pair per cycle for the drive trace (ParIDs 1343, 1344).
      PimotWork& w = pimot_work;
      if (w.cnt_getdata <= w.points) {
        p.trace_var1 = w.yk[w.cnt_getdata - 1];
        p.trace_var2 = w.uk[w.cnt_getdata - 1];
        ++w.cnt_getdata;
      } else {
        p.step = kStepInvCheck;
      }
      return;
    }
    case kStepInvCheck: background(&pimot_invcl_check); return;
    case kStepImOeInit: background(&pimot_im_oe_init); return;
    case kStepSmOeInit: background(&pimot_sm_d_oe_init); return;
    case kStepImOeMeasure:
    case kStepSmOeMeasure:
      if (pi_motor_getdat() != 0) {
        pimot_work.cnt_getdata = 1;
        p.step = step + 1;
      }
      return;
    case kStepImLmInit: background(&pimot_im_lm_init); return;
    case kStepImLmuInit: background(&pimot_im_lmu_init); return;
    case kStepImLmMeasure:
    case kStepImLmuMeasure:
      if (pi_motor_getdat() != 0) {
        excitation_slot = &drv_empty_fct;
        prdwr_ui1(id::siggen_type, 0);
        p.step = step + 1;
      }
      return;
    case kStepImLmCheck: background(&pimot_im_lm_check); return;
    case kStepImLmuCheck: background(&pimot_im_lmu_check); return;
    case kStepSmQInit: background(&pimot_sm_q_init); return;
    case kStepSmQMeasure:
      if (pi_motor_getdat() != 0) {
        excitation_slot = &drv_empty_fct;
        prdwr_ui1(id::siggen_type, 0);
        pimot_work.cnt_getdata = 1;
        p.step = kStepSmQReplay;
      }
      return;
    case kStepImOeReplay:
    case kStepSmOeReplay:
    case kStepSmQReplay: {
      const PimotMatrices& m = pimot_work.mat;
      int32_t& k = pimot_work.cnt_getdata;
      if (m.uk.row != nullptr && m.yk.row != nullptr && k <= m.uk.cols) {
        p.trace_var1 = m.yk.row[0][k - 1];
        p.trace_var2 = m.uk.row[0][k - 1];
        ++k;
      } else {
        p.step = step + 1;
      }
      return;
    }
    case kStepImOeCheck: background(&pimot_im_oe_check); return;
    case kStepSmOeCheck: background(&pimot_sm_d_oe_check); return;
    case kStepSmQCheck: background(&pimot_sm_q_check); return;
    default: p.step = kStepRestoreFirst; return;  // the start refused the other methods
  }
}

// ---- the measurement ----

float phase_current() { return *pimot_work.current; }
float phase_voltage() { return *pimot_work.voltage; }

// One PWM count of the current loop, in V.
float pwm_count() {
  const float g = std::fabs(glax->ireg.pwm.gain);
  return g > 0.0f ? 1.0f / g : 0.0f;
}

float test_voltage_limit() { return parid_row_f32(id::dcbus_nominal_volt) * kUdcShare; }

void apply_voltage(float u) { prdwr_r4(id::hwt_set_usq, u * kVoltScale); }

void go(uint32_t next, uint32_t self) {
  pimot_work.sub_step[1] = self;
  pimot_work.sub_step[0] = next;
}

// The wait of `pimot_tau` cycles, then back to `self`.
void wait(uint32_t self) {
  pimot_work.dtime = pimot_work.tau;
  go(kSubWait, self);
}

bool after(uint32_t sub) { return pimot_work.sub_step[1] == sub; }

// Switch-on in the voltage test mode, then `next`.
void switch_on_then(uint32_t next, uint32_t self) {
  if (after(kSubRunning)) {
    prdwr_r4(id::hwt_electrical_angle, pimot_work.rho);
    go(next, self);
    return;
  }
  prdwr_r4(id::hwt_set_usq, 0.0f);
  prdwr_ui1(id::ctrl_mode, static_cast<uint8_t>(kCtrlModeTestVoltage));
  go(kSubSwitchOn, self);
}

// A level that makes the measurement fail.
void measure_failed(uint32_t error_bit) {
  pi().error_bits |= error_bit;
  pimot_work.sub_step[0] = kSubFailed;
}

// Voltage off and the cool-down, then on from `from`.
void cool_down(uint32_t from) {
  apply_voltage(0.0f);
  pimot_work.timeout = kCoolTimeout;
  go(kSubCool, from);
}

// The q-axis measurement's switch-on: the signal generator's sine at
// amplitude 0 as the excitation, the vector control; once running, both
// voltage axes follow the generator, and after the settling time the ramp.
void q_switch_on() {
  PimotWork& w = pimot_work;
  if (after(kSubRunning)) {
    prdwr_ui2(id::vltctrl_parid_set_val_usd, id::siggen_output);
    prdwr_ui2(id::vltctrl_parid_set_val_usq, id::siggen_output);
    w.timer = 0;
    w.dtime = w.tau;
    go(kSubWait, kSubQRamp);
    return;
  }
  prdwr_r4(id::siggen_amplitude, 0.0f);
  prdwr_r4(id::siggen_freq, kQFreq);
  prdwr_ui1(id::siggen_type, kSiggenSine);
  excitation_slot = &signalgen;
  prdwr_ui1(id::ctrl_mode, static_cast<uint8_t>(kCtrlModeVector));
  go(kSubSwitchOn, kSubQOn);
}

// The recording of the samples from the first, every `mult_ta`-th hook
// call, into the working matrices (sub-step 4, then `self`); without them
// the measurement fails.
void record_from(uint32_t self) {
  PimotWork& w = pimot_work;
  if (w.mat.uk.row == nullptr || w.mat.yk.row == nullptr) {
    measure_failed(0);
    return;
  }
  w.cnt_getdata = 0;
  w.fctcall = 1;
  recording_slot = &pi_trace;
  go(kSubRecording, self);
}

// The mutual inductance's excitation: the signal generator's sine as the
// d current of the test current mode; once running, the d current set value
// follows the generator at the measured phase's angle plus pi/2, and after
// the settling time the recording of every `mult_ta`-th hook call.
void lm_switch_on() {
  PimotWork& w = pimot_work;
  if (after(kSubWait)) {
    record_from(kSubLmOn);
    return;
  }
  if (after(kSubRunning)) {
    prdwr_ui2(id::cctrl_parid_set_val_isd, id::siggen_output);
    prdwr_r4(id::hwt_electrical_angle, w.rho + kHalfPi);
    wait(kSubLmOn);
    return;
  }
  prdwr_r4(id::siggen_offset, 0.0f);
  prdwr_r4(id::siggen_amplitude, w.i_ident * kLmAmpScale);
  prdwr_r4(id::siggen_freq, w.freq);
  prdwr_ui1(id::siggen_type, kSiggenSine);
  excitation_slot = &signalgen;
  prdwr_ui1(id::ctrl_mode, static_cast<uint8_t>(kCtrlModeTestCurrent));
  go(kSubSwitchOn, kSubLmOn);
}

// The amplitude raised to `us_ref` in equal parts over 100 cycles, then the
// recording of every hook call.
void q_ramp_step() {
  PimotWork& w = pimot_work;
  if (w.timer < kQRampCycles) {
    ++w.timer;
    prdwr_r4(id::siggen_amplitude, static_cast<float>(w.timer) * 0.01f * w.us_ref);
    return;
  }
  record_from(kSubQRamp);
}

float junction_temp() { return parid_row_f32(id::junction_temp); }
float motor_load() { return parid_row_f32(id::motor_temp_model_load); }

// Sub-step 6: the voltage ramp to sqrt 2 x Is, each level held for the
// settling time; the last three levels give the resistance.
void ramp_step() {
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  if (!w.level_on) {
    w.level_on = true;
    apply_voltage(w.us_ref);
    wait(kSubRamp);
    return;
  }
  const float i = phase_current();
  const float target = kSqrt2 * m.stall_current;
  if (i >= target) {
    w.us_stall = w.us_ref - w.delta_us_ref;
    w.level_on = false;
    apply_voltage(0.0f);
    go(kSubTauStep, kSubRamp);
    return;
  }
  for (int32_t k = 0; k + 1 < kPimotRampPoints; ++k) {
    w.uk[k] = w.uk[k + 1];
    w.yk[k] = w.yk[k + 1];
  }
  w.uk[kPimotRampPoints - 1] = w.us_ref;
  w.yk[kPimotRampPoints - 1] = i;
  const float count = pwm_count();
  w.delta_us_ref = m.kind == kMotorKindInduction ? std::max(count, 0.25f * m.stator_res * (target - i)) : 2.0f * count;
  w.us_ref += w.delta_us_ref;
  if (!(w.us_ref <= test_voltage_limit())) {
    measure_failed(kPidentErrVoltageLimit);
    return;
  }
  apply_voltage(w.us_ref);
  wait(kSubRamp);
}

// Sub-step 9: cycles until the current of the stall voltage step has
// reached two time constants.
void tau_timer_step() {
  PimotWork& w = pimot_work;
  ++w.timer;
  if (static_cast<double>(w.timer) > kTauTimeoutS / static_cast<double>(drive_cycle_s())) {
    measure_failed(kPidentErrTauTimeout);
    return;
  }
  if (!(phase_current() > kTwoTau * w.yk[kPimotRampPoints - 1])) return;
  const float k = active().kind == kMotorKindInduction ? kTauCountIm : kTauCountSm;
  w.tau = std::max(kTauMinCycles, static_cast<uint32_t>(static_cast<float>(w.timer) * k * 0.5f));
  apply_voltage(0.0f);
  w.sub_step[0] = kSubOff;
}

// Sub-step 13: a level of the voltage limit, held for the settling time;
// a trip takes it back and halves the increment.
void umax_hold_step() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const float i = phase_current();
  p.trace_var1 = i;
  p.trace_var2 = phase_voltage();
  if (i > w.is_max || junction_temp() > kTripJct || motor_load() > kTripLoad) {
    const float old = w.delta_us_ref;
    w.delta_us_ref *= 0.5f;
    w.us_ref -= old;
    if (++w.cnt_getdata > kUmaxTrips) {
      apply_voltage(0.0f);
      w.us_max = w.us_ref;
      w.sub_step[0] = kSubOff;
      return;
    }
    cool_down(kSubUmaxHold);
    return;
  }
  if (w.hold > 1) {
    --w.hold;
    return;
  }
  w.is_act = i;
  if (w.is_act > kUmaxEnd * active().stall_current) {
    apply_voltage(0.0f);
    w.us_max = w.us_ref;
    w.sub_step[0] = kSubOff;
    return;
  }
  cool_down(kSubUmaxHold);
}

// Sub-step 17: the inverter points, each applied for the settling time.
void inverter_point_step() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const int32_t k = w.cnt_getdata - 1;
  if (!w.level_on) {
    w.level_on = true;
    apply_voltage(w.uk[k]);
    wait(kSubInvPoints);
    return;
  }
  w.level_on = false;
  w.uk[k] = phase_voltage();
  w.yk[k] = phase_current();
  p.trace_var1 = w.yk[k];
  p.trace_var2 = w.uk[k];
  w.udc_filt += parid_row_f32(id::dcbus_filtered_volt);
  if (++w.cnt_getdata > w.points) {
    apply_voltage(0.0f);
    p.trace_var1 = p.trace_var2 = 0.0f;
    w.sub_step[0] = kSubOff;
    return;
  }
  cool_down(kSubInvPoints);
}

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
        method_step(step);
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

void pi_trace() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const PimotMatrices& m = w.mat;
  if (m.uk.row == nullptr || m.yk.row == nullptr) {
    recording_slot = &drv_empty_fct;
    return;
  }
  if (w.fctcall < w.mult_ta) {
    ++w.fctcall;
    return;
  }
  w.fctcall = 1;
  const int32_t k = w.cnt_getdata;
  if (k >= 0 && k < m.uk.cols) {
    p.trace_var1 = m.yk.row[0][k] = phase_current();
    p.trace_var2 = m.uk.row[0][k] = phase_voltage();
    w.cnt_getdata = k + 1;
  }
  if (w.cnt_getdata >= m.uk.cols) {
    w.sub_step[0] = kSubOff;
    recording_slot = &drv_empty_fct;
  }
}

int32_t pi_motor_getdat() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  uint32_t& sub = w.sub_step[0];
  if (sub != kSubOff && pi_check_abort() != 0) {
    p.error_bits |= kPidentErrAborted;
    sub = kSubOff;
  }
  if (w.ctrl_on && sub != kSubFailed && sub != kSubOff && glax->ctrl.state < kCtrlStateRunning) {
    p.error_bits |= kPidentErrCtrlLost;
    sub = kSubFailed;
  }
  switch (sub) {
    case kSubSwitchOn:
      if (glax->ctrl.state < kCtrlStateOnRequested) {
        active().simulation = 0;
        prdwr_ui2(id::ctrl_cmd, kCtrlCmdOn);
        sub = kSubRunning;
      }
      break;
    case kSubRunning:
      if (glax->ctrl.state >= kCtrlStateRunning) {
        w.ctrl_on = true;
        go(w.sub_step[1], kSubRunning);
      }
      break;
    case kSubWait:
      if (w.dtime <= 1) {
        w.dtime = 0;
        go(w.sub_step[1], kSubWait);
      } else {
        --w.dtime;
      }
      break;
    case kSubTauOn: switch_on_then(kSubRamp, kSubTauOn); break;
    case kSubRamp: ramp_step(); break;
    case kSubTauStep:
      if (after(kSubWait)) {
        w.timer = 0;
        apply_voltage(w.us_stall);
        go(kSubTauTimer, kSubTauStep);
      } else {
        wait(kSubTauStep);
      }
      break;
    case kSubTauTimer: tau_timer_step(); break;
    case kSubUmaxSettle:
    case kSubInvSettle:
      if (after(kSubWait)) {
        go(sub + 1, sub);
      } else {
        wait(sub);
      }
      break;
    case kSubUmaxOn: switch_on_then(kSubUmaxRaise, kSubUmaxOn); break;
    case kSubUmaxRaise:
      w.us_ref += w.delta_us_ref;
      if (!(w.us_ref <= test_voltage_limit())) {
        measure_failed(kPidentErrVoltageLimit);
        break;
      }
      apply_voltage(w.us_ref);
      w.hold = w.tau;
      go(kSubUmaxHold, kSubUmaxRaise);
      break;
    case kSubUmaxHold: umax_hold_step(); break;
    case kSubCool:
      if (w.timeout > 0) --w.timeout;
      if ((junction_temp() < w.tmp_jct_min && motor_load() < w.load_mot_min) || w.timeout == 0)
        go(after(kSubUmaxHold) ? kSubUmaxRaise : kSubInvPoints, kSubCool);
      break;
    case kSubInvOn: switch_on_then(kSubInvPoints, kSubInvOn); break;
    case kSubOeSettle:
      if (after(kSubWait)) {
        go(kSubOeOn, kSubOeSettle);
      } else {
        wait(kSubOeSettle);
      }
      break;
    case kSubOeOn: switch_on_then(kSubOeStep, kSubOeOn); break;
    case kSubOeStep:
      if (!after(kSubWait)) {
        // The first level, held for the settling time.
        apply_voltage(w.oe_us_01);
        w.level_on = true;
        wait(kSubOeStep);
      } else if (w.mat.uk.row != nullptr && w.mat.yk.row != nullptr) {
        // Its sample, then the step and its recording.
        w.mat.yk.row[0][0] = phase_current();
        w.mat.uk.row[0][0] = phase_voltage();
        w.cnt_getdata = 1;
        w.fctcall = 1;
        apply_voltage(w.oe_us_02);
        recording_slot = &pi_trace;
        go(kSubRecording, kSubOeStep);
      } else {
        measure_failed(0);
      }
      break;
    case kSubLmSettle:
      if (after(kSubWait)) {
        go(kSubLmOn, kSubLmSettle);
      } else {
        wait(kSubLmSettle);
      }
      break;
    case kSubLmOn: lm_switch_on(); break;
    case kSubQSettle:
      if (after(kSubWait)) {
        go(kSubQOn, kSubQSettle);
      } else {
        w.cnt_getdata = 0;
        wait(kSubQSettle);
      }
      break;
    case kSubQOn: q_switch_on(); break;
    case kSubQRamp: q_ramp_step(); break;
    case kSubRecording: break;
    case kSubInvPoints: inverter_point_step(); break;
    case kSubFailed:
      glax->pimot.status |= kPimotMeasureFailed;
      sub = kSubOff;
      [[fallthrough]];
    case kSubOff:
      // An ended or aborted recording writes no more samples.
      recording_slot = &drv_empty_fct;
      if ((status_bits() & kStatusMoving) != 0) break;
      w.us_ref = 0.0f;
      prdwr_r4(id::hwt_set_usq, 0.0f);
      prdwr_ui2(id::ctrl_cmd, kCtrlCmdOff);
      w.sub_step[1] = kSubOff;
      w.ctrl_on = false;
      w.level_on = false;
      return 1;
    default: break;  // the motor-model methods' sub-steps
  }
  return 0;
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
      w.current = phase_var(id::cctrl_phase2_current);
      w.voltage = phase_var(id::vobs_phase_volt_v);
      w.rho = kRhoPhase[1];
      break;
    case 3:
      w.current = phase_var(id::cctrl_phase3_current);
      w.voltage = phase_var(id::vobs_phase_volt_w);
      w.rho = kRhoPhase[2];
      break;
    default:
      w.current = phase_var(id::cctrl_phase1_current);
      w.voltage = phase_var(id::vobs_phase_volt_u);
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
  pimot_free_matrices();
  if ((tp().status & kPimotMethodFailed) != 0) {
    p.quality = 0.0f;
    if (p.mode == kPidentMotor || p.mode == kPidentMotorSub) {
      active() = tp().saved;
      motor_init();
    }
  }
  // The inverter characteristic leaves the motor data as they were; its
  // measurements' switch-on cleared their simulation word.
  if (p.mode == kPidentInverter || p.mode == kPidentInverterSub) active().simulation = tp().saved.simulation;
  p.step = kStepLast;
  glax->background_hook = &drv_empty_fct;
}


// ---- the methods ----

namespace {

void calc_done() { glax->background_hook = &drv_empty_fct; }

void start_method() { tp().status &= ~kPimotMethodFailed; }

void method_fails(uint32_t error_bit) {
  tp().status |= kPimotMethodFailed;
  pi().error_bits |= error_bit;
}

void measure_from(uint32_t sub) {
  pimot_work.sub_step[0] = pimot_work.sub_step[1] = sub;
  pimot_work.level_on = false;
}

// Both inverter values given: the model from them, no measurement.
bool inverter_given() {
  PimotTypePlate& t = tp();
  if ((t.given & (kTpInverterAmp | kTpInverterExp)) != (kTpInverterAmp | kTpInverterExp)) return false;
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  w.pk_inv[0] = synchronous() ? 0.5f * m.stator_res : m.stator_res;
  w.pk_inv[1] = t.inverter_amp * w.f_switch * parid_row_f32(id::dcbus_filtered_volt) * kInvGainScale;
  w.pk_inv[2] = -t.inverter_exp;
  return true;
}

// A matrix view of an array of rows x cols floats.
Matrix view(float* data, float** rows, int32_t r, int32_t c) {
  for (int32_t i = 0; i < r; ++i) rows[i] = data + i * c;
  return Matrix{r, c, rows};
}

// The cost of the inverter model u(i) = R i + a1 (1 - exp(a2 i)) over the
// measured points, theta = [R, a1, a2]; with the gradient flag also the
// step: the inverse-curvature estimate B, updated from the change of the
// gradient since the last call (Davidon-Fletcher-Powell), shifted to be
// positive and scaled to a trace of 1, as h = B^-1 and g = -gradient, so
// that the first direction g (h^-1)T is -gradient B.
void pi_invcl_gns(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  PimotWork& w = pimot_work;
  const int32_t n = w.points;
  const double r = theta.row[0][0], a1 = theta.row[0][1], a2 = theta.row[0][2];
  double sum = 0.0, sum_i = 0.0, sum_x = 0.0, sum_ix = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double i = w.yk[k];
    const double x = std::exp(a2 * i);
    const double e = w.uk[k] - (a1 * (1.0 - x) + r * i);
    w.ek[k] = static_cast<float>(e);
    sum += e * e;
    sum_i += e * i;
    sum_x += e * (1.0 - x);
    sum_ix += e * i * x;
  }
  *q = static_cast<float>(sum / n);
  *ok = 1;
  if (flag == 0) return;
  const double grad[3] = {-2.0 * sum_i, -2.0 * sum_x, 2.0 * a1 * sum_ix};
  double y[3], s[3], b[3][3], by[3];
  for (int j = 0; j < 3; ++j) {
    y[j] = grad[j] - w.g0[j];
    s[j] = theta.row[0][j] - w.p0[j];
    for (int c = 0; c < 3; ++c) b[j][c] = w.h0[j][c];
  }
  double yby = 0.0, sy = 0.0;
  for (int j = 0; j < 3; ++j) {
    by[j] = b[j][0] * y[0] + b[j][1] * y[1] + b[j][2] * y[2];
    yby += y[j] * by[j];
    sy += s[j] * y[j];
  }
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) b[j][c] += -by[j] * by[c] / std::max(yby, kTiny) + s[j] * s[c] / std::max(sy, kTiny);
  // The smallest eigenvalue of B; a negative one shifts B.
  float hb[9], eb[6];
  float* hrows[3];
  float* erows[2];
  float bf[9];
  float* brows[3];
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) bf[j * 3 + c] = static_cast<float>(b[j][c]);
  const Matrix bm = view(bf, brows, 3, 3);
  const Matrix hm = view(hb, hrows, 3, 3);
  const Matrix em = view(eb, erows, 2, 3);
  hesformM(hm, bm);
  MathStatus status = 0;
  if (eigM(em, hm, &status) != kMatrixDone) {
    *ok = 0;
    return;
  }
  const double smallest = std::min({em.row[0][0], em.row[0][1], em.row[0][2]});
  if (smallest < 0.0)
    for (int j = 0; j < 3; ++j) b[j][j] -= std::floor(smallest);
  const double trace = b[0][0] + b[1][1] + b[2][2];
  if (!(trace > 0.0) || !std::isfinite(trace)) {
    *ok = 0;
    return;
  }
  for (int j = 0; j < 3; ++j) {
    for (int c = 0; c < 3; ++c) {
      b[j][c] /= trace;
      w.h0[j][c] = static_cast<float>(b[j][c]);
      bf[j * 3 + c] = w.h0[j][c];
    }
    w.g0[j] = static_cast<float>(grad[j]);
    w.p0[j] = theta.row[0][j];
    g.row[0][j] = static_cast<float>(-grad[j]);
  }
  if (pinvM(h, bm, &status) != kMatrixDone) *ok = 0;
}

void reset_fit_memory() {
  PimotWork& w = pimot_work;
  std::fill(std::begin(w.p0), std::end(w.p0), 0.0f);
  std::fill(std::begin(w.g0), std::end(w.g0), 0.0f);
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) w.h0[j][c] = j == c ? 1.0f : 0.0f;
}

// The fit of the inverter model from the start values of the last points:
// false when the optimisation failed.
bool fit_inverter(float r0) {
  PimotWork& w = pimot_work;
  const int32_t n = w.points;
  const float* u = w.uk;
  const float* i = w.yk;
  const float a1 = u[n - 1] - r0 * i[n - 1];
  int32_t k = n - 1;
  const float knee = active().rated_current * kInvRatedShare;
  for (int32_t j = 0; j < n; ++j) {
    if (i[j] > knee) {
      k = j;
      break;
    }
  }
  const float m = 1.0f - (u[k] - r0 * i[k]) / a1;
  const float at = std::max(std::fabs(i[k]), static_cast<float>(kTiny));
  float a2 = std::log(std::max(m, static_cast<float>(kTiny))) / at;
  a2 = std::isnan(a2) ? kInvExpMin : std::clamp(a2, kInvExpMin, kInvExpMax);
  w.pk[0] = r0;
  w.pk[1] = a1;
  w.pk[2] = a2;
  float* rows[1];
  const Matrix theta = view(w.pk, rows, 1, 3);
  reset_fit_memory();
  fct_get_QgH = &pi_invcl_gns;
  bool done = pi_optim(theta, n, kFitTol, 0) == kMatrixDone;
  if (done && pident_opti_eval == kOptiGaveUp) {
    pi().error_bits |= kPidentErrOptimAgain;
    reset_fit_memory();
    done = pi_optim(theta, n, kFitTol, 1) == kMatrixDone;
  }
  // The residuals of the result (the last cost may have been a trial).
  float q = 0.0f;
  int32_t ok = 0;
  pi_invcl_gns(&q, Matrix{}, Matrix{}, theta, 0, &ok);
  return done && ok != 0 && std::isfinite(w.pk[0] + w.pk[1] + w.pk[2]);
}

// (1 - |e| / N) x 100 of the residuals, at least 0.
float fit_quality() {
  const PimotWork& w = pimot_work;
  double sum = 0.0;
  for (int32_t k = 0; k < w.points; ++k) sum += double{w.ek[k]} * w.ek[k];
  const double q = (1.0 - std::sqrt(sum) / w.points) * 100.0;
  return std::isfinite(q) ? static_cast<float>(std::max(q, 0.0)) : 0.0f;
}

// The inverter model's voltage drop at the current i > 0 plus the
// resistive drop: the voltage that drives i through the motor.
float inverter_voltage(float i) {
  const float* k = pimot_work.pk_inv;
  return k[1] * (1.0f - std::exp(k[2] * i)) + k[0] * i;
}

// Allocates the working matrices (1 x the given columns); on a failure frees
// the ones it already holds and aborts the run (the allocation entered
// 1009 into the error FIFO): false.
bool allocate(std::initializer_list<std::pair<Matrix*, int32_t>> cols) {
  for (const auto& [m, n] : cols) {
    *m = _matrix(1, n);
    if (m->row == nullptr) {
      pimot_free_matrices();
      tp().status |= kPimotMeasureFailed;
      return false;
    }
  }
  return true;
}

// The common part of the output-error initialisations: the step of the
// voltage from the current i1 to i2, recorded over two settling times.
void oe_init(int32_t params, float i1, float i2, uint32_t measure_step) {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  start_method();
  pimot_free_matrices();
  const double tau = static_cast<double>(w.tau);
  w.mult_ta = static_cast<int32_t>(tau * kOeSampleShare) + 1;
  const int32_t n = static_cast<int32_t>(2.0 * tau / w.mult_ta);
  if (!allocate({{&w.mat.uk, n}, {&w.mat.yk, n}, {&w.mat.ek, n}, {&w.mat.pk, params}})) {
    calc_done();
    return;
  }
  const bool im = params == kOeParamsIm;
  const float count = pwm_count();
  w.oe_us_01 = inverter_voltage(i1);
  w.oe_us_02 = inverter_voltage(i2);
  if (im) {
    w.oe_us_01 = std::max(w.oe_us_01, count);
    w.oe_us_02 = std::max(w.oe_us_02, count);
  }
  if (w.oe_us_02 - w.oe_us_01 < count) {
    w.oe_us_02 += count;
    p.error_bits |= kPidentErrSmallStep;
  }
  // A step without a number, or one above the test voltage limit, is not
  // applied.
  if (!std::isfinite(w.oe_us_01) || !std::isfinite(w.oe_us_02) || w.oe_us_02 > test_voltage_limit() ||
      w.oe_us_01 > test_voltage_limit()) {
    pimot_free_matrices();
    method_fails(kPidentErrVoltageLimit);
    p.step = kStepRestoreFirst;
    calc_done();
    return;
  }
  w.cnt_getdata = 0;
  measure_from(kSubOeSettle);
  p.step = measure_step;
  calc_done();
}

// The model's denominator [1, a1 .. a_na] and numerator [b0 .. b_nb] of
// theta, into the caller's arrays (at most 2 x kPimotModelOrder + 1).
constexpr int32_t kOrderMax = 2;
struct OeParts {
  float a[kOrderMax + 1];
  float b[kOrderMax + 1];
  float* arow[1];
  float* brow[1];
  Matrix am, bm;
};
void split(OeParts& o, Matrix theta, int32_t nb, int32_t na) {
  o.a[0] = 1.0f;
  for (int32_t j = 0; j < na; ++j) o.a[j + 1] = theta.row[0][nb + 1 + j];
  for (int32_t j = 0; j <= nb; ++j) o.b[j] = theta.row[0][j];
  o.am = view(o.a, o.arow, 1, na + 1);
  o.bm = view(o.b, o.brow, 1, nb + 1);
}

// Frees the listed temporaries.
void release(std::initializer_list<Matrix*> list) {
  for (Matrix* m : list) mfree(m);
}

bool have(std::initializer_list<const Matrix*> list) {
  for (const Matrix* m : list)
    if (m->row == nullptr) return false;
  return true;
}

// The present motor values, the output-error model's start.
void oe_from_motor() {
  const MotorData& m = active();
  pimot_work.oe = {m.stator_res, m.rotor_res, m.stator_ind, m.rotor_ind, m.mutual_ind};
}

// The motor values of the fitted model on an axis without the simulation
// flag: false when its poles give none.
bool oe_motor_values(Matrix theta, double dt) {
  PimotWork& w = pimot_work;
  const float* t = theta.row[0];
  if (w.rank_denum == 2) {
    const double b0 = t[0], b1 = t[1], a1 = t[2], a2 = t[3];
    const double d = a1 * a1 / 4.0 - a2;
    if (!(d >= 0.0)) return false;
    const double p1 = -a1 / 2.0 + std::sqrt(d), p2 = -a1 / 2.0 - std::sqrt(d);
    if (!(p1 >= 0.0) || !(p2 >= 0.0)) return false;
    const double l1 = std::log(p1) / dt, l2 = std::log(p2) / dt;
    const double rs = (1.0 + a1 + a2) / (b0 + b1);
    // c = [b0, b1] (pinv M)T.
    float mf[4] = {static_cast<float>(p1 - 1.0), static_cast<float>(p2 - 1.0), static_cast<float>(p2 * (1.0 - p1)),
                   static_cast<float>(p1 * (1.0 - p2))};
    float pf[4];
    float* mrows[2];
    float* prows[2];
    const Matrix mm = view(mf, mrows, 2, 2);
    const Matrix pm = view(pf, prows, 2, 2);
    MathStatus status = 0;
    if (pinvM(pm, mm, &status) != kMatrixDone) return false;
    // (pinv M)T row 0 times [b0, b1]: c0 = b0 P[0][0] + b1 P[0][1].
    const double c0 = b0 * pm.row[0][0] + b1 * pm.row[0][1];
    const double ap = -(1.0 - (l1 - l2) * rs * c0 / l2) / l1;
    const double bp = -(1.0 - rs * (l2 - l1) * c0 / l1) / l2;
    const double k = std::sqrt(1.0 - 1.0 / (ap * bp * l1 * l2));
    const double rr = rs * bp / ap, lm = rs * bp * k, ls = rs * bp * (1.0 - k);
    if (!std::isfinite(rs) || !std::isfinite(rr) || !std::isfinite(lm) || !std::isfinite(ls)) return false;
    w.oe = {static_cast<float>(rs), static_cast<float>(rr), static_cast<float>(ls), static_cast<float>(ls),
            static_cast<float>(lm)};
    return true;
  }
  const double b0 = t[0], a1 = t[1];
  if (!(a1 <= 0.0)) return false;
  const double rs = (a1 + 1.0) / b0;
  const double ls = -(a1 + 1.0) * dt / (std::log(-a1) * b0);
  if (!std::isfinite(rs) || !std::isfinite(ls)) return false;
  w.oe.rs = static_cast<float>(rs);
  w.oe.ls = static_cast<float>(ls);
  return true;
}

}  // namespace

void pimot_oe_gns(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok) {
  PimotWork& w = pimot_work;
  const int32_t na = w.rank_denum, nb = w.rank_num;
  const Matrix u = w.mat.uk, y = w.mat.yk, e = w.mat.ek;
  const int32_t n = u.cols;
  *ok = 0;
  OeParts o{};
  split(o, theta, nb, na);
  // A model with a root outside the unit circle (with a margin) gets the
  // largest cost.
  float ef[2 * kOrderMax];
  float* erows[2];
  float ac[kOrderMax + 1];
  float* acrow[1];
  std::copy(o.a, o.a + na + 1, ac);
  const Matrix em = view(ef, erows, 2, na);
  MathStatus status = 0;
  if (rootsP(em, view(ac, acrow, 1, na + 1), &status) != kMatrixDone) return;
  for (int32_t j = 0; j < na; ++j) {
    const float re = em.row[0][j], im = em.row[1][j];
    if (!(re * re + im * im <= 1.02f)) {
      *q = std::numeric_limits<float>::max();
      *ok = 1;
      return;
    }
  }
  // The observer form: F with -a in its first column and ones above the
  // diagonal, the input vector the numerator, the output the first state.
  float ff[kOrderMax * kOrderMax] = {}, bf[kOrderMax] = {}, cf[kOrderMax] = {}, xf[kOrderMax] = {};
  float* frows[kOrderMax];
  float* brows[kOrderMax];
  float* crow[1];
  float* xrows[kOrderMax];
  const Matrix fm = view(ff, frows, na, na);
  for (int32_t i = 0; i < na; ++i) {
    fm.row[i][0] = -o.a[i + 1];
    if (i + 1 < na) fm.row[i][i + 1] = 1.0f;
  }
  for (int32_t j = 0; j <= nb && j < na; ++j) bf[j] = o.b[j];
  cf[0] = 1.0f;
  const Matrix bm = view(bf, brows, na, 1);
  const Matrix cm = view(cf, crow, 1, na);
  const Matrix xm = view(xf, xrows, na, 1);
  Matrix sim = _matrix(1, n);
  if (!have({&sim})) return;
  pilti(sim, fm, bm, cm, u, xm);
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    e.row[0][k] = y.row[0][k] - sim.row[0][k];
    sum += double{e.row[0][k]} * e.row[0][k];
  }
  *q = static_cast<float>(sum / (n - 2 * na - 1));
  if (flag == 0) {
    release({&sim});
    *ok = 1;
    return;
  }
  // The regressor of the filtered input and output and the error.
  float one[1] = {1.0f}, minus[1] = {-1.0f};
  float* onerow[1];
  float* minusrow[1];
  const int32_t cols = 2 * na + 1, rows = n - na;
  Matrix uf = _matrix(1, n), vf = _matrix(1, n), psi = _matrix(rows, cols), qm = _matrix(rows, cols),
         rm = _matrix(cols, cols);
  if (have({&uf, &vf, &psi, &qm, &rm})) {
    dfilter(uf, view(one, onerow, 1, 1), o.am, u);
    dfilter(vf, view(minus, minusrow, 1, 1), o.am, sim);
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t k = j + na;
      for (int32_t i = 0; i < na; ++i) {
        psi.row[j][i] = uf.row[0][k - 1 - i];
        psi.row[j][na + i] = vf.row[0][k - 1 - i];
      }
      psi.row[j][2 * na] = e.row[0][k];
    }
    if (qrM(qm, rm, psi, &status) == kMatrixDone) {
      for (int32_t i = 0; i < 2 * na; ++i) {
        for (int32_t j = 0; j < 2 * na; ++j) h.row[i][j] = rm.row[i][j];
        g.row[0][i] = rm.row[i][2 * na];
      }
      *ok = 1;
    }
  }
  release({&sim, &uf, &vf, &psi, &qm, &rm});
}

void pimot_oe_meth() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const int32_t na = w.rank_denum, nb = w.rank_num;
  const Matrix u = w.mat.uk, y = w.mat.yk, e = w.mat.ek, theta = w.mat.pk;
  const int32_t n = u.cols;
  oe_from_motor();
  float* uv = u.row[0];
  float* yv = y.row[0];
  float* sm = e.row[0];
  // Zero-phase smoothing of the current (forward, then backward, in ek).
  sm[0] = yv[0];
  for (int32_t k = 1; k < n; ++k) sm[k] = 0.293f * sm[k - 1] + 0.707f * yv[k];
  for (int32_t k = n - 2; k >= 0; --k) sm[k] = 0.293f * sm[k + 1] + 0.707f * sm[k];
  // The inverter's drop at the smoothed current off the voltage.
  const float a1 = w.pk_inv[1], a2 = w.pk_inv[2];
  for (int32_t k = 0; k < n; ++k) {
    if (sm[k] > 0.0f) {
      uv[k] -= a1 * (1.0f - std::exp(a2 * sm[k]));
    } else {
      uv[k] += a1 * (1.0f - std::exp(-a2 * sm[k]));
    }
  }
  // The step from the first sample.
  for (int32_t k = 1; k < n; ++k) {
    uv[k] -= uv[0];
    yv[k] -= yv[0];
  }
  uv[0] = yv[0] = 0.0f;
  if (pi_rls(theta, y, u, nb, na) != kMatrixDone) {
    method_fails(kPidentErrModelFit);
    return;
  }
  OeParts o{};
  split(o, theta, nb, na);
  if (pi_stab(o.am) != kMatrixDone) {
    tp().status |= kPimotMeasureFailed;
    p.error_bits |= kPidentErrModelFit;
    return;
  }
  for (int32_t j = 0; j < na; ++j) theta.row[0][nb + 1 + j] = o.a[j + 1];
  dfilter(e, o.bm, o.am, u);
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    e.row[0][k] -= yv[k];
    sum += double{e.row[0][k]} * e.row[0][k];
  }
  p.opti_value = static_cast<float>(sum / (n - na));
  fct_get_QgH = &pimot_oe_gns;
  bool done = pi_optim(theta, n, kFitTol, 0) == kMatrixDone;
  if (done && pident_opti_eval != kOptiConverged) {
    p.error_bits |= kPidentErrOptimSecond;
    done = pi_optim(theta, n, kFitTol, 1) == kMatrixDone && pident_opti_eval != kOptiGaveUp;
  }
  if (!done) {
    method_fails(kPidentErrOptim);
    return;
  }
  const double dt = static_cast<double>(drive_cycle_s()) * 0.5 * w.mult_ta;
  if (glax->pctrl.simulation != 0) {
    // The simulated drive takes the model of its own motor data: an
    // induction motor's rotor resistance = Rs and both leakage inductances
    // half the mutual one; a synchronous motor keeps its values.
    if (w.rank_denum == 2) {
      w.oe.rr = w.oe.rs;
      w.oe.ls = w.oe.lr = 0.5f * w.oe.lm;
    }
    return;
  }
  if (!oe_motor_values(theta, dt)) method_fails(kPidentErrPoles);
}

void pimot_free_matrices() {
  PimotMatrices& m = pimot_work.mat;
  for (Matrix* k : {&m.ek, &m.yk, &m.uk, &m.pk}) mfree(k);
}

namespace {

// The quality of the residuals in ek: (1 - |e| / N) x 100, at least 0.
float oe_quality() {
  const Matrix e = pimot_work.mat.ek;
  if (e.row == nullptr || e.cols < 1) return 0.0f;
  double sum = 0.0;
  for (int32_t k = 0; k < e.cols; ++k) sum += double{e.row[0][k]} * e.row[0][k];
  const double q = (1.0 - std::sqrt(sum) / e.cols) * 100.0;
  return std::isfinite(q) ? static_cast<float>(std::max(q, 0.0)) : 0.0f;
}

// The common part of the output-error evaluations: `plausible` judges the
// pass's values; three passes give the motor data their means.
template <class F>
void oe_check(bool im, uint32_t bit, uint32_t init_step, F plausible) {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const bool recorded = have({&w.mat.uk, &w.mat.yk, &w.mat.ek, &w.mat.pk});
  if (recorded) {
    pimot_oe_meth();
  } else {
    method_fails(kPidentErrModelFit);
  }
  // The synchronous motor's model is of two phases in series; the
  // simulated drive's values are the motor data's own and stay as they are.
  if (!im && glax->pctrl.simulation == 0) {
    w.oe.rs *= 2.0f;
    w.oe.ls *= 2.0f;
  }
  const float q = oe_quality();
  p.quality = q;
  pimot_free_matrices();
  const uint32_t failed_bits = kPimotMethodFailed | kPimotMeasureFailed;
  if ((tp().status & failed_bits) == 0 && !(q >= kFitQualityMin && plausible(w.oe))) method_fails(kPidentErrImplausible);
  if ((tp().status & failed_bits) != 0) {
    method_failed(init_step);
    calc_done();
    return;
  }
  const float values[] = {w.oe.rs, w.oe.rr, w.oe.ls, w.oe.lm, q};
  for (size_t j = 0; j < std::size(values); ++j) w.sums[j] += values[j];
  if (++w.passes < kOePasses) {
    p.step = init_step;
    calc_done();
    return;
  }
  MotorData& m = active();
  const float n = static_cast<float>(w.passes);
  m.stator_res = w.sums[0] / n;
  m.stator_ind = w.sums[2] / n;
  if (im) {
    m.rotor_res = w.sums[1] / n;
    m.rotor_ind = m.stator_ind;
    m.mutual_ind = w.sums[3] / n;
  } else {
    tp().d_axis_ind = m.stator_ind;
  }
  motor_init();
  method_done(bit);
  p.quality = w.sums[4] / n;
  w.passes = 0;
  std::fill(std::begin(w.sums), std::end(w.sums), 0.0f);
  calc_done();
}

}  // namespace

void pimot_im_oe_check() {
  const float r = pimot_work.pk_inv[0];
  oe_check(true, kPimotMethodImModel, kStepImOeInit, [r](const auto& v) {
    return v.ls >= kMathEps && v.rs >= 0.5f * r && v.rs <= 2.0f * r && v.rr >= kMathEps && v.ls <= v.lm &&
           v.ls == v.lr;
  });
}

void pimot_sm_d_oe_check() {
  const float r = pimot_work.pk_inv[0];
  oe_check(false, kPimotMethodSmModel, kStepSmOeInit,
           [r](const auto& v) { return v.ls >= kMathEps && v.rs >= r && v.rs <= 4.0f * r; });
}

void pimot_im_oe_init() {
  PimotWork& w = pimot_work;
  w.rank_num = 1;
  w.rank_denum = 2;
  const float im = glax->ctrl.magnetizing_current;
  oe_init(kOeParamsIm, 0.5f * im, im, kStepImOeMeasure);
}

void pimot_sm_d_oe_init() {
  PimotWork& w = pimot_work;
  w.rank_num = 0;
  w.rank_denum = 1;
  const float is = active().stall_current;
  oe_init(kOeParamsSm, kOeSmLow * is, kOeSmHigh * is, kStepSmOeMeasure);
}

namespace {

// The least-squares sine of angular frequency `omega` through the samples
// of `x` (one every `dt` s) after their mid-range value (of the extremes
// with 0 included) is removed: x ~ s sin(omega t) + c cos(omega t). False
// when the fit has no solution or no number.
bool fit_sine(const Matrix& x, double omega, double dt, double* s, double* c) {
  if (x.row == nullptr || x.cols < 3) return false;
  const float* v = x.row[0];
  float lo = 0.0f, hi = 0.0f;
  for (int32_t k = 0; k < x.cols; ++k) {
    lo = std::min(lo, v[k]);
    hi = std::max(hi, v[k]);
  }
  const double mid = 0.5 * (double{hi} + double{lo});
  double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
  for (int32_t k = 0; k < x.cols; ++k) {
    const double a = omega * dt * k;
    const double sn = std::sin(a), cs = std::cos(a), y = double{v[k]} - mid;
    ss += sn * sn;
    sc += sn * cs;
    cc += cs * cs;
    ys += y * sn;
    yc += y * cs;
  }
  const double det = ss * cc - sc * sc;
  if (!(std::fabs(det) > kTiny * std::max(ss * cc, 1.0))) return false;
  *s = (ys * cc - yc * sc) / det;
  *c = (yc * ss - ys * sc) / det;
  return std::isfinite(*s) && std::isfinite(*c);
}

}  // namespace

void pimot_sm_q_init() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  start_method();
  pimot_free_matrices();
  const float f = parid_row_f32(id::inverter_switch_freq) * kQSamplesPerHz;
  const int32_t n = std::isfinite(f) && f >= 3.0f && f < 1e6f ? static_cast<int32_t>(f) : 0;
  const MotorData& m = active();
  w.us_ref = m.stall_current * kQRefFactor * m.stator_ind * kQFreq;
  // No samples to fit, or a sine without a number or above the test
  // voltage limit: nothing is applied.
  if (n == 0 || !std::isfinite(w.us_ref) || w.us_ref < 0.0f || w.us_ref > test_voltage_limit()) {
    w.us_ref = 0.0f;
    method_fails(n == 0 ? kPidentErrQFit : kPidentErrVoltageLimit);
    p.step = kStepRestoreFirst;
    calc_done();
    return;
  }
  if (!allocate({{&w.mat.uk, n}, {&w.mat.yk, n}})) {
    calc_done();
    return;
  }
  w.mult_ta = 1;
  w.current = phase_var(id::cctrl_act_isd);
  w.voltage = phase_var(id::cctrl_act_isq);
  w.cnt_getdata = 0;
  measure_from(kSubQSettle);
  p.step = kStepSmQMeasure;
  calc_done();
}

void pimot_sm_q_check() {
  PimotWork& w = pimot_work;
  const double omega = 2.0 * 3.14159265358979 * kQFreq;
  const double dt = w.mult_ta * double{drive_cycle_s()} / 2.0;
  double ds = 0.0, dc = 0.0, qs = 0.0, qc = 0.0;
  float ls = 0.0f;
  if (!fit_sine(w.mat.yk, omega, dt, &ds, &dc) || !fit_sine(w.mat.uk, omega, dt, &qs, &qc) ||
      !(std::hypot(qs, qc) > kTiny)) {
    method_fails(kPidentErrQFit);
  } else {
    ls = static_cast<float>(tp().d_axis_ind * (std::hypot(ds, dc) / std::hypot(qs, qc)));
    if (!(ls >= kMathEps) || !std::isfinite(ls)) method_fails(kPidentErrImplausible);
  }
  pimot_free_matrices();
  if ((tp().status & (kPimotMethodFailed | kPimotMeasureFailed)) != 0) {
    method_failed(kStepSmQInit);
    calc_done();
    return;
  }
  active().stator_ind = ls;
  motor_init();
  // The run's quality stays the d-axis model's.
  const float quality = pi().quality;
  method_done(kPimotMethodSmQ);
  pi().quality = quality;
  calc_done();
}

void pimot_lm_frequency() {
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  const double ls = m.stator_ind, l1 = double{m.stator_ind} + m.mutual_ind, rr = m.rotor_res;
  const double h = 3.0 * l1 * l1 - 6.0 * ls * l1 + ls * ls;
  const double x = 0.5 * rr * std::sqrt(h) / (8.885766 * ls * l1) *
                   std::sqrt(1.0 - std::sqrt(1.0 + (3.0 * ls * ls * ls * ls - 4.0 * ls * ls * l1 * l1) / (h * h)));
  // Truncated to 0.01 Hz; at most 5 Hz, and 0.1 Hz when there is no number.
  const double f = x >= static_cast<double>(kLmFreqMax) ? kLmFreqMax : std::floor(x * 100.0) * 0.01;
  if (!(f > static_cast<double>(kLmFreqMin))) {
    w.freq = kLmFreqMin;
    w.mult_ta = kLmMultAtMin;
    return;
  }
  w.freq = static_cast<float>(f);
  w.mult_ta = static_cast<int32_t>(kLmSpanCalls / w.freq);
}

namespace {

// The common part of the mutual inductance's initialisations: the sine
// current of amplitude `current`, recorded in 1000 samples.
void lm_init(float current, uint32_t measure_step) {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  start_method();
  pimot_free_matrices();
  // A current without a number, or above the drive's peak current, is
  // not applied.
  if (!(current > 0.0f) || !(current <= glax->ctrl.max_current)) {
    method_fails(kPidentErrSineFit);
    p.step = kStepRestoreFirst;
    calc_done();
    return;
  }
  if (!allocate({{&w.mat.uk, kLmSamples}, {&w.mat.yk, kLmSamples}})) {
    calc_done();
    return;
  }
  w.i_ident = current;
  // The voltage observer corrects the measured voltage by the inverter
  // characteristic of the type plate.
  parid_put_row_f32(id::vobs_inverter_adjustment_amp_factor, tp().inverter_amp);
  parid_put_row_f32(id::vobs_inverter_adjustment_exponent, tp().inverter_exp);
  pimot_phase_dir();
  pimot_lm_frequency();
  w.cnt_getdata = 0;
  measure_from(kSubLmSettle);
  p.step = measure_step;
  calc_done();
}

// The phase of s sin + c cos, in rad.
double sine_phase(double s, double c) {
  if (std::fabs(s) < kTiny) return c < 0.0 ? -kHalfPi : kHalfPi;
  return std::atan(c / s) + (s < 0.0 ? 3.14159265358979 : 0.0);
}

// The common part of the evaluations: the result of the measurement, or
// NaN after a failed one (its bits are set).
float lm_result() {
  PimotWork& w = pimot_work;
  const bool recorded = have({&w.mat.uk, &w.mat.yk});
  const float lm = recorded ? pimot_lm_meth() : std::numeric_limits<float>::quiet_NaN();
  if (!recorded) method_fails(kPidentErrSineFit);
  pimot_free_matrices();
  return (tp().status & (kPimotMethodFailed | kPimotMeasureFailed)) != 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                         : lm;
}

// A good result of a pass into the sums; after the third the mean is
// `*target` and the method is done, else the next pass from `init_step`.
void lm_pass(float value, float* target, uint32_t bit, uint32_t init_step) {
  PimotWork& w = pimot_work;
  w.sums[0] += value;
  if (++w.passes < kLmPasses) {
    pi().step = init_step;
    calc_done();
    return;
  }
  *target = w.sums[0] / static_cast<float>(w.passes);
  w.passes = 0;
  std::fill(std::begin(w.sums), std::end(w.sums), 0.0f);
  motor_init();
  method_done(bit);
  calc_done();
}

void lm_failed(uint32_t init_step) {
  method_fails(kPidentErrInductance);
  method_failed(init_step);
  calc_done();
}

}  // namespace

float pimot_lm_meth() {
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  const double omega = 2.0 * 3.14159265358979 * w.freq;
  const double dt = w.mult_ta * double{drive_cycle_s()} / 2.0;
  double is = 0.0, ic = 0.0, us = 0.0, uc = 0.0;
  if (!fit_sine(w.mat.yk, omega, dt, &is, &ic) || !fit_sine(w.mat.uk, omega, dt, &us, &uc) ||
      !(std::hypot(is, ic) > kTiny)) {
    method_fails(kPidentErrSineFit);
    return m.mutual_ind;
  }
  double phase_u = sine_phase(us, uc);
  const double phase_i = sine_phase(is, ic);
  if (phase_i > phase_u) phase_u += 2.0 * 3.14159265358979;
  const double z = std::hypot(us, uc) / std::hypot(is, ic);
  // The impedance of the equivalent circuit at standstill: Rs + j w Ls in
  // series with j w Lm parallel to Rr + j w Lr. Without the stator part the
  // parallel branch has the reactance xp and the resistance rp.
  const double xp = z * std::sin(phase_u - phase_i) - omega * m.stator_ind;
  const double rp = z * std::cos(phase_u - phase_i) - m.stator_res;
  const double rr = m.rotor_res, b = omega * m.rotor_ind;
  // Its reactance is xp for a = w Lm on the roots of
  // (xp - b) a^2 + (2 xp b - rr^2 - b^2) a + xp (rr^2 + b^2) = 0; of two
  // positive roots the one whose resistance is nearer rp.
  const double qa = xp - b, qb = 2.0 * xp * b - rr * rr - b * b, qc = xp * (rr * rr + b * b);
  double roots[2] = {-1.0, -1.0};
  if (std::fabs(qa) < kTiny) {
    if (std::fabs(qb) >= kTiny) roots[0] = -qc / qb;
  } else if (const double disc = qb * qb - 4.0 * qa * qc; disc >= 0.0) {
    roots[0] = (-qb + std::sqrt(disc)) / (2.0 * qa);
    roots[1] = (-qb - std::sqrt(disc)) / (2.0 * qa);
  }
  double lm = std::numeric_limits<double>::quiet_NaN(), best = std::numeric_limits<double>::infinity();
  for (const double a : roots) {
    if (!(a > 0.0) || !std::isfinite(a)) continue;
    const double miss = std::fabs(a * a * rr / (rr * rr + (a + b) * (a + b)) - rp);
    if (miss < best) {
      best = miss;
      lm = a / omega;
    }
  }
  return static_cast<float>(lm);
}

void pimot_im_lm_init() { lm_init(glax->ctrl.magnetizing_current, kStepImLmMeasure); }

void pimot_im_lmu_init() {
  PimotTypePlate& t = tp();
  if ((t.given & kTpReducedCurrent) == 0) t.reduced_current = kReducedShareDefault;
  lm_init(t.reduced_current / 100.0f * glax->ctrl.magnetizing_current, kStepImLmuMeasure);
}

void pimot_im_lm_check() {
  MotorData& m = active();
  const float lm = lm_result();
  if ((tp().status & (kPimotMethodFailed | kPimotMeasureFailed)) != 0) {
    method_failed(kStepImLmInit);
    calc_done();
    return;
  }
  if (!(lm >= kMathEps) || !std::isfinite(lm) || !(lm >= m.stator_ind) || !(lm >= m.rotor_ind)) {
    lm_failed(kStepImLmInit);
    return;
  }
  // The next pass's excitation frequency follows from the new value.
  m.mutual_ind = lm;
  lm_pass(lm, &m.mutual_ind, kPimotMethodImLm, kStepImLmInit);
}

void pimot_im_lmu_check() {
  PimotTypePlate& t = tp();
  const float lm = lm_result();
  if ((t.status & (kPimotMethodFailed | kPimotMeasureFailed)) != 0) {
    method_failed(kStepImLmuInit);
    calc_done();
    return;
  }
  const float share = lm / active().mutual_ind * 100.0f;
  if (!(lm >= kMathEps) || !std::isfinite(share)) {
    lm_failed(kStepImLmuInit);
    return;
  }
  t.mutual_ind_reduced = share;
  lm_pass(share, &t.mutual_ind_reduced, kPimotMethodImLmu, kStepImLmuInit);
}

void pimot_tau_init() {
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  start_method();
  const float share = m.kind == kMotorKindInduction ? kTauStartIm : kTauStartSm;
  const float lower = std::max(0.0f, 2.0f - static_cast<float>(pi().iteration));
  w.us_ref = m.stall_current * m.stator_res * share * lower;
  w.delta_us_ref = 0.0f;
  std::fill(std::begin(w.uk), std::end(w.uk), 0.0f);
  std::fill(std::begin(w.yk), std::end(w.yk), 0.0f);
  w.points = kPimotRampPoints;
  measure_from(kSubTauOn);
  pi().step = kStepTauMeasure;
  calc_done();
}

void pimot_tau_check() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const float d = w.yk[2] - w.yk[0];
  // Two levels with no current difference, or a result without a number,
  // give no resistance.
  const float rs = (w.uk[2] - w.uk[0]) / d * (synchronous() ? 2.0f : 1.0f);
  if (!(d >= kMathEps) || !(w.uk[0] >= kMathEps) || !std::isfinite(rs) || !(rs > 0.0f)) {
    method_fails(kPidentErrNoResistance);
    method_failed(kStepMethodsFirst);
    calc_done();
    return;
  }
  if (p.mode != kPidentInverter && p.mode != kPidentInverterSub) {
    active().stator_res = rs;
    motor_init();
  }
  // The settling time was five time constants in drive cycles.
  tp().electrical_tc = static_cast<float>(static_cast<double>(w.tau) * drive_cycle_s() / kTauFactor);
  method_done(kPimotMethodTau);
  calc_done();
}

void pimot_umax_init() {
  PimotWork& w = pimot_work;
  const MotorData& m = active();
  start_method();
  if (inverter_given()) {
    method_done(kPimotMethodUmax);
    calc_done();
    return;
  }
  const float tj = junction_temp();
  const float load = motor_load();
  w.tmp_jct_min = std::max(kCoolMin, tj + (kTripJct - tj) * kCoolJctShare);
  w.load_mot_min = std::max(kCoolMin, load + (kTripLoad - load) * kCoolJctShare);
  w.is_act = m.stall_current * kSqrt2;
  w.is_max = std::min(3.0f * m.stall_current, 0.75f * glax->ctrl.max_current);
  w.us_ref = w.us_max = w.us_stall;
  w.delta_us_ref = 0.25f * w.us_stall;
  w.cnt_getdata = 0;
  measure_from(kSubUmaxSettle);
  pi().step = kStepUmaxMeasure;
  calc_done();
}

void pimot_umax_check() {
  if ((tp().status & kPimotMethodFailed) != 0) {
    method_failed(kStepUmaxInit);
  } else {
    method_done(kPimotMethodUmax);
  }
  calc_done();
}

void pimot_invcl_init() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  start_method();
  if (inverter_given()) {
    method_done(kPimotMethodInverter);
    calc_done();
    return;
  }
  w.udc_filt = 0.0f;
  w.cnt_getdata = 1;
  const float g = std::fabs(glax->ireg.pwm.gain);
  const float span = g * w.us_max;
  const int32_t n = span >= static_cast<float>(kPimotInverterPoints) ? kPimotInverterPoints
                    : span > 0.0f                                 ? static_cast<int32_t>(span)
                                                                   : 0;
  // The resistance needs the last three points.
  if (n < 3) {
    method_fails(kPidentErrInverterFit);
    p.step = kStepRestoreFirst;
    calc_done();
    return;
  }
  w.points = n;
  std::fill(std::begin(w.yk), std::end(w.yk), 0.0f);
  if (n < kPimotInverterPoints) {
    for (int32_t i = 0; i < n; ++i) w.uk[i] = static_cast<float>(i + 1) / g;
  } else {
    const float counts = std::floor(g * parid_row_f32(id::inverter_switch_freq) * kInvGridScale);
    const float d = std::max(1.0f, counts) / g;
    for (int32_t i = 0; i < 8; ++i) w.uk[i] = d * static_cast<float>(i + 1);
    const float d2 = (w.us_max - w.uk[7]) * 0.125f;
    for (int32_t i = 8; i < kPimotInverterPoints; ++i) w.uk[i] = w.uk[7] + d2 * static_cast<float>(i - 7);
    w.delta_us_ref = d2;
  }
  measure_from(kSubInvSettle);
  p.step = kStepInvMeasure;
  calc_done();
}

void pimot_invcl_check() {
  PimotWork& w = pimot_work;
  PidentState& p = pi();
  const int32_t n = std::clamp(w.points, 0, kPimotInverterPoints);
  const float* u = w.uk;
  const float* i = w.yk;
  // A zero current difference would give an infinite resistance.
  const float r0 = n >= 3 ? (u[n - 1] - u[n - 3]) / (i[n - 1] - i[n - 3]) : std::numeric_limits<float>::quiet_NaN();
  if (!std::isfinite(r0)) {
    method_fails(kPidentErrInverterFit);
    std::fill(std::begin(w.pk_inv), std::end(w.pk_inv), 0.0f);
    method_failed(kStepInvInit);
    calc_done();
    return;
  }
  bool optim_failed = false;
  float quality = kQualityDone;
  if (glax->pctrl.simulation != 0) {
    // The simulated inverter: the line through the last points.
    w.pk[0] = r0;
    w.pk[1] = w.pk[2] = 0.0f;
    std::fill(std::begin(w.ek), std::end(w.ek), 0.0f);
  } else {
    optim_failed = !fit_inverter(r0);
    quality = fit_quality();
  }
  p.quality = quality;
  if (!(quality >= kFitQualityMin)) {
    method_fails(kPidentErrInverterFit);
    std::fill(std::begin(w.pk_inv), std::end(w.pk_inv), 0.0f);
    method_failed(kStepInvInit);
    calc_done();
    return;
  }
  const float a1 = w.pk[1], a2 = w.pk[2];
  w.pk_inv[0] = w.pk[0];
  w.pk_inv[1] = std::max(a1, 0.0f);
  w.pk_inv[2] = std::min(a2, 0.0f);
  PimotTypePlate& t = tp();
  t.inverter_exp = w.pk_inv[2] == 0.0f ? 0.0f : -w.pk_inv[2];
  const double amp = static_cast<double>(w.pk_inv[1]) * kInvWriteScale * n /
                     (static_cast<double>(w.f_switch) * static_cast<double>(w.udc_filt));
  t.inverter_amp = w.pk_inv[1] == 0.0f || !std::isfinite(amp) ? 0.0f : static_cast<float>(amp);
  if (optim_failed) {
    method_fails(kPidentErrOptim);
    method_failed(kStepInvInit);
  } else {
    p.iteration = 0;
    p.method_mask &= ~kPimotMethodInverter;
  }
  calc_done();
}

}  // namespace drv
