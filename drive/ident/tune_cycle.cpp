// The autotuning's start (`pitune`) and its step machine `tune_cycle`, one
// step per drive cycle in the axis' cyclic function list: the service steps
// (controller on and off, waits, the constant-speed move and its halt,
// saving and writing back the parameters, freeing the recording, the end),
// the abort and restore, the speed and the position controller's tuning
// runs, the loop tests, the load and inertia identification and the torque
// statistics of mode 70.
//
// The feed-forward identification by test moves: trial moves raise the
// acceleration until the torque reaches 95 % of its limit, then one move
// is recorded and fitted.
//
// The passive feed forward (sub-modes 36..38): a recursive least-squares
// fit while the application moves the axis, ended by command 282. The
// two-mass identification (32768) measures as the speed controller's run
// and fits its model instead of tuning the gains.
//
// Mode 60 finds the jolt time from the lag error after short moves.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "drive/ident/pident.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_seq.h"
#include "drive/ident/tune_synth.h"
#include "drive/ident/tune_trace.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_load.h"
#include "drive/ident/tune_ff.h"
#include "drive/ident/tune_mech.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/mbctrl.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

namespace id = parid::id;


constexpr uint16_t kErrTuneLagError = 10103;  // "Autotuning: Maximum lag error exceeded"
constexpr uint16_t kTuneInfoSpeedMismatch = 4;  // the set speed at the halt was not the test speed

constexpr uint32_t kStatusCtrlOn = 0x100;
constexpr uint32_t kStatusReferenced = 0x200;
constexpr uint32_t kTuneWordPassive = 0x8008;  // feed forward while the user moves the axis
constexpr uint32_t kJoltWordBothBack = 0x205;  // mode 60: both directions, moving back after each step (0x206 negative)
constexpr uint32_t kJoltWordPositive = 0x201;  // mode 60: positive steps (0x202 negative)
constexpr uint32_t kJoltBitPositive = 0x1;
constexpr uint32_t kJoltBitBack = 0x4;
constexpr int32_t kJoltDistanceMax = 0x7FFFFF80;
constexpr float kJoltStepBase = 0.7420193f;   // the jolt step's distance: (c / (2.5 + 2.5 k))^2 x a x 0.25
constexpr float kPeakShare = 0.95f;       // of the torque limit: the trials' aim
constexpr uint32_t kFfTrialsMax = 9;      // trials after the first before the recorded move
constexpr float kFfHomeSpeedShare = 0.2f;  // the basis speed back to the start: v / 5
constexpr float kEps = 1.1920929e-07f;  // 2^-23

// Steps.
enum : uint32_t {
  kStepSpeedStart = 1,
  kStepSpeedInit = 2,
  kStepSpeedInitWait = 3,
  kStepSpeedPrep = 4,
  kStepSpeedRepeat = 5,
  kStepSpeedRunUp = 6,
  kStepSpeedStationary = 7,
  kStepSpeedStationaryWait = 8,
  kStepSpeedExcite = 9,
  kStepSpeedTrace = 11,
  kStepSpeedRecorded = 12,
  kStepSpeedCalc = 13,
  kStepSpeedCalcWait = 14,
  kStepSpeedNext = 15,
  kStepSpeedEnd = 16,
  kStepSpeedEndWait = 17,
  kStepSpeedWriteBack = 18,
  kStepSpeedDone = 19,
  kStepPosStart = 20,
  kStepPosInit = 21,
  kStepPosInitWait = 22,
  kStepPosPrep = 23,
  kStepPosNoMove = 24,
  kStepPosRunUp = 25,
  kStepPosStationary = 26,
  kStepPosStationaryWait = 27,
  kStepPosExcite = 28,
  kStepPosTrace = 30,
  kStepPosRecorded = 31,
  kStepPosCtrlOff = 32,
  kStepPosCalc = 33,
  kStepPosCalcWait = 34,
  kStepPosEnd = 35,
  kStepPosEndWait = 36,
  kStepPosWriteBack = 37,
  kStepPosDone = 38,
  kStepTestStart = 39,
  kStepTestInit = 40,
  kStepTestInitWait = 41,
  kStepTestPrep = 42,
  kStepTestExcite = 43,
  kStepTestQuiet = 44,
  kStepTestTrace = 45,
  kStepTestRecord = 46,
  kStepTestCalc = 47,
  kStepTestCalcWait = 48,
  kStepTestWriteBack = 49,
  kStepTestDone = 50,
  kStepFfStart = 51,
  kStepFfInit = 52,
  kStepFfInitWait = 53,
  kStepFfPrep = 54,
  kStepFfToStart = 55,
  kStepFfAtStart = 56,
  kStepFfTrace = 57,
  kStepFfTraceWait = 58,
  kStepFfArm = 59,
  kStepFfMove = 60,
  kStepFfMoving = 61,
  kStepFfMoved = 62,
  kStepFfMoveBack = 63,
  kStepFfPause = 64,
  kStepFfRecorded = 65,
  kStepFfCalc = 66,
  kStepFfCalcWait = 67,
  kStepFfNext = 68,
  kStepFfHome = 69,
  kStepFfHomeWait = 70,
  kStepFfCtrlOff = 71,
  kStepFfEnd = 72,
  kStepFfEndWait = 73,
  kStepFfWriteBack = 74,
  kStepFfDone = 75,
  kStepPassiveStart = 76,
  kStepPassive = 77,
  kStepAbort = 78,
  kStepAbortStopped = 79,
  kStepAbortCtrl = 80,
  kStepAbortRestore = 81,
  kStepAbortDone = 82,
  kStepCtrlOn = 83,
  kStepCtrlOnWait = 84,
  kStepCtrlOff = 85,
  kStepCtrlOffWait = 86,
  kStepWait = 87,
  kStepSave = 88,
  kStepSaveWait = 89,
  kStepRestore = 90,
  kStepRestoreWait = 91,
  kStepRestoreWrite = 92,
  kStepMove = 93,
  kStepHalt = 94,
  kStepHalted = 95,
  kStepFree = 96,
  kStepFreeWait = 97,
  kStepEnd = 98,
  kStepLoadStart = 99,
  kStepLoadInit = 100,
  kStepLoadInitWait = 101,
  kStepLoadPrep = 102,
  kStepLoadExcite = 103,
  kStepLoadRecord = 104,
  kStepLoadTrace = 105,
  kStepLoadRecorded = 106,
  kStepLoadCalc = 107,
  kStepLoadCalcWait = 108,
  kStepLoadFree = 109,
  kStepLoadFreeWait = 110,
  kStepLoadNext = 111,
  kStepLoadEnd = 112,
  kStepLoadEndWait = 113,
  kStepLoadWriteBack = 114,
  kStepLoadDone = 115,
  kStepJoltInit = 116,
  kStepJoltInitWait = 117,
  kStepJoltPrep = 118,
  kStepJoltMove = 119,
  kStepJoltPause = 120,
  kStepJoltBack = 121,
  kStepJoltArm = 122,
  kStepJoltRecord = 123,
  kStepJoltCalcWait = 124,
  kStepJoltDone = 125,
  kStepJoltEnd = 126,
  kStepJoltEndWait = 127,
  kStepJoltFree = 128,
  kStepTorqueStart = 129,
  kStepTorque = 130,
};

// What a run keeps beside the axis' tuning state: its return step, the
// wait counter, the mode 70 sample count, its element in the axis' cyclic
// list, and the flags of its start and its measurements. Runs of different
// axes of the module hold different slots.
struct TuneRun {
  DrvAxisRecord* axis;
  CycFctEl el;
  uint32_t return_step;
  int32_t wait;
  uint32_t n;        // mode 70: the next sample, from 1
  uint32_t n_total;  // mode 70: the samples to take
  uint16_t tripped;  // loop tests: the online watch's information, 0 = not tripped
  uint8_t encoderless;   // both controllers on the virtual encoder in an encoderless mode
  uint8_t load_present;  // the drift measurement saw a load
  uint8_t mismatch;      // the constant-speed move missed the test speed
  uint8_t ctrl_was_on;   // mode 60: the controller was on at the start
  int32_t jolt_distance;  // mode 60: units of the present jolt move
};
constexpr int kRunSlots = 64;
TuneRun runs[kRunSlots]{};

TuneRun* run_of(DrvAxisRecord* ax) {
  for (TuneRun& r : runs)
    if (r.axis == ax) return &r;
  return nullptr;
}
TuneRun* claim_run(DrvAxisRecord* ax) {
  if (TuneRun* r = run_of(ax)) return r;
  for (TuneRun& r : runs) {
    if (r.axis == nullptr) {
      r = TuneRun{};
      r.axis = ax;
      return &r;
    }
  }
  return nullptr;
}

TuneState& tune() { return glax->tune; }
PidentState& pi() { return glax->pident; }

uint32_t status_bits() {
  update_status_cyclic_bits();
  return glax->sgen.status_cyclic;
}
bool background_idle() { return glax->background_hook == &drv_empty_fct; }
bool trace_idle() { return glax->sched.tune_trace == &drv_empty_fct; }
void to_background(StepFct f) { glax->background_hook = f; }

void refuse(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

int32_t cycles_of(float seconds) {
  const float c = seconds * inv_tc_cycle_time;
  return c >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(c);
}

// Into a service step that returns to `back`.
void service(TuneRun& r, uint32_t step, uint32_t back) {
  r.return_step = back;
  tune().step = step;
}
void wait_then(TuneRun& r, float seconds, uint32_t back) {
  r.wait = cycles_of(seconds);
  service(r, kStepWait, back);
}

// The speed controller's gain ParID in use.
uint16_t speed_gain_parid() {
  return parid_row_u8(id::mb_feedback_mode) == 3 ? id::mb_prop_amp_speed : id::sctrl_prop_amp;
}

// 71 with the ParID when `v` is below 2^-23.
bool below_eps(uint16_t parid, float v) {
  if (v >= kEps) return false;
  refuse(kErrNeededTooLow, parid);
  return true;
}

// The test speed of a run (check 3.4): ParID 1102's percent of the speed
// limit of its direction; false after 71 when that limit is 0.
bool test_speed(uint32_t word, bool constant_speed, float* v) {
  *v = 0.0f;
  uint16_t limit = 0;
  const float pos = parid_row_f32(id::lim_max_speed_pos_dir);
  const float neg = parid_row_f32(id::lim_max_speed_neg_dir);
  const float percent = tune().max_percent_speed;
  if ((word & kTuneWordFeedForward) == 0) {
    if (!constant_speed) return true;
    limit = percent > 0.0f ? id::lim_max_speed_pos_dir : id::lim_max_speed_neg_dir;
  } else if (word == kTuneWordFeedForward + 1) {
    limit = id::lim_max_speed_pos_dir;
  } else if (word == kTuneWordFeedForward + 2) {
    limit = id::lim_max_speed_neg_dir;
  } else {
    limit = pos <= neg ? id::lim_max_speed_pos_dir : id::lim_max_speed_neg_dir;
  }
  const float lim = parid_row_f32(limit);
  if (below_eps(limit, lim)) return false;
  *v = percent * 0.01f * lim;
  return true;
}

// 1 when the speed and the position controller both take their actual
// position from the virtual encoder in an encoderless mode.
uint8_t encoderless() {
  return encod0_elc_mode(&glax->enc.virt) != 0 && parid_row_u16(id::vctrl_act_pos_parid) == id::venc_act_pos &&
                 parid_row_u16(id::pctrl_act_enc_pos_parid) == id::venc_act_pos
             ? 1
             : 0;
}

// The excitation's frequencies (with a chirp or the two-mass word): each
// within its bounds, the band of the inertia estimate inside them, and a
// given duration sampled often enough for the stop frequency.
int32_t check_excitation(uint32_t word, uint32_t variant) {
  const TuneState& t = tune();
  const PidentState& p = pi();
  const float f2 = init_pident_signal_f_stop(word, p.exc_f_stop);
  if (check_pident_signal_f(word, f2, id::ident_exc_stop_freq) != 0) return 0;
  if (check_pident_signal_f(word, p.exc_f_start, id::ident_exc_start_freq) != 0) return 0;
  if (f2 < p.exc_f_start) {
    refuse(kErrNeededTooHigh, id::ident_exc_start_freq);
    return 0;
  }
  if ((word & kTuneWordTwoMass) == 0) {
    if (p.exc_f_start > t.inertia_f_low) {
      refuse(kErrNeededTooLow, id::tune_lower_freq_inertia);
      return 0;
    }
    if (f2 < t.inertia_f_high) {
      refuse(kErrNeededTooHigh, id::tune_upper_freq_inertia);
      return 0;
    }
  }
  if (!(p.exc_duration >= 0.0f) || !std::isfinite(p.exc_duration)) {
    refuse(kErrNeededTooLow, id::ident_exc_duration);
    return 0;
  }
  if (p.exc_duration != 0.0f) {
    if (p.exc_f_start == 0.0f) {
      refuse(kErrNeededTooLow, id::ident_exc_start_freq);
      return 0;
    }
    TraceConfig cfg{};
    init_config_trace(variant, cfg);
    cfg.f_stop = f2;
    if (set_tune_mult_ta_signal_time_not_zero(cfg) != 0) {
      refuse(kErrNeededTooHigh, id::ident_exc_duration);
      return 0;
    }
  }
  return 1;
}

// The checks of mode 30: 1 when they pass with the mode word, variant and
// test speed stored and the start step as return step.
int32_t start_checks_tune(TuneRun& r) {
  TuneState& t = tune();
  uint32_t word = 0, start = 0, variant = 0;
  if (get_tune_mode_config(pi().sub_mode, &word, &start, &variant) != 0) {
    refuse(kErrParMissing, id::ident_sub_mode);
    return 0;
  }
  if ((word & kTuneWordPassive) == kTuneWordPassive) {
    // The user moves the axis: nothing is saved, the run starts at step 76.
    const float cycles = parid_row_f32(id::pctrl_prediction_time) * inv_tc_cycle_time + 0.5f;
    if (!(cycles < 2.0f)) {
      refuse(kErrParMissing, id::pctrl_prediction_time);
      return 0;
    }
    if ((status_bits() & kStatusCtrlOn) == 0) {
      refuse(kErrPctrlInactive, 0);
      return 0;
    }
    if (parid_row_u16(id::ff_mode) != 0) {
      refuse(kErrParMissing, id::ff_mode);
      return 0;
    }
    t.mode_word = word;
    t.variant = variant;
    r.return_step = 0;
    t.step = kStepPassiveStart;
    return 1;
  }
  const uint32_t opt = t.options;
  const bool load_first = (opt & kTuneOptLoadFirst) != 0;
  const bool constant_speed = (opt & kTuneOptConstantSpeed) != 0;
  const auto cctrl_gain = [] { return below_eps(id::cctrl_prop_amp_factor, parid_row_f32(id::cctrl_prop_amp_factor)); };
  const auto speed_gain = [] { return below_eps(speed_gain_parid(), parid_row_f32(speed_gain_parid())); };
  const auto pos_gain = [] { return below_eps(id::pctrl_prop_amp, parid_row_f32(id::pctrl_prop_amp)); };
  if ((word & kTuneWordSpeedGroup) != 0 && cctrl_gain()) return 0;
  r.encoderless = encoderless();
  if (load_first && constant_speed) {
    refuse(kErrParMissing, id::tune_option_control_bits);
    return 0;
  }
  if (load_first && r.encoderless != 0) {
    refuse(kErrParMissing, id::venc_mode);
    return 0;
  }
  if (!load_first && !constant_speed && r.encoderless != 0) {
    refuse(kErrParMissing, id::tune_option_control_bits);
    return 0;
  }
  if (constant_speed) {
    if (parid_row_f32(id::motor_inertia) == 0.0f) {
      refuse(kErrParMissing, id::motor_inertia);
      return 0;
    }
    if (word >= kTuneWordTestCurrent && word <= kTuneWordTestPosition) {
      refuse(kErrParMissing, id::tune_option_control_bits);
      return 0;
    }
    if (t.max_percent_speed == 0.0f) {
      refuse(kErrNeededTooLow, id::tune_max_percent_speed_limit);
      return 0;
    }
    if (t.max_move_distance == 0.0f) {
      refuse(kErrNeededTooLow, id::tune_max_move_distance);
      return 0;
    }
    if ((word & kTuneWordPosition) != 0 && pos_gain()) return 0;
    if ((status_bits() & kStatusReferenced) == 0) {
      refuse(kErrNotReferenced, 0);
      return 0;
    }
  }
  float v = 0.0f;
  if (!test_speed(word, constant_speed, &v)) return 0;
  if (t.acceleration != 0.0f) {
    float a_max = FLT_MAX;
    uint16_t lims[4] = {id::lim_max_acc_pos_dir, id::lim_max_dec_pos_dir, id::lim_max_acc_neg_dir,
                        id::lim_max_dec_neg_dir};
    size_t first = 0, last = 4;
    if (word == kTuneWordFeedForward + 1) last = 2;
    if (word == kTuneWordFeedForward + 2) first = 2;
    const bool checked = word == kTuneWordSpeedGroup || word == kTuneWordPosition || word == kTuneWordFeedForward ||
                         word == kTuneWordFeedForward + 1 || word == kTuneWordFeedForward + 2;
    for (size_t i = first; i < last; ++i) a_max = std::fmin(a_max, parid_row_f32(lims[i]));
    if (checked && t.acceleration > a_max) {
      refuse(kErrNeededTooHigh, id::tune_acc);
      return 0;
    }
  }
  if (r.encoderless != 0) {
    const float elc_speed = (parid_row_f32(id::elc_transition_level) + parid_row_f32(id::elc_transition_zone)) *
                            (glax->enc.pos_enc != nullptr ? glax->enc.pos_enc->units_per_rev : 0.0f);
    if (!(std::fabs(v) >= elc_speed)) {
      refuse(kErrNeededTooLow, id::tune_max_percent_speed_limit);
      return 0;
    }
  }
  if (word == kTuneWordTestCurrent && speed_gain()) return 0;
  if (((word & kTuneWordPosition) != 0 || word == kTuneWordTestSpeed) && (cctrl_gain() || speed_gain())) return 0;
  if (word == kTuneWordTestPosition && (cctrl_gain() || speed_gain() || pos_gain())) return 0;
  if ((word & kTuneWordFeedForward) != 0) {
    if (cctrl_gain() || speed_gain() || pos_gain()) return 0;
    if ((status_bits() & kStatusReferenced) == 0) {
      refuse(kErrNotReferenced, 0);
      return 0;
    }
    const float units_per_rev = glax->enc.pos_enc != nullptr ? glax->enc.pos_enc->units_per_rev : 0.0f;
    if (!(t.max_move_distance >= 0.5f * units_per_rev)) {
      refuse(kErrNeededTooLow, id::tune_max_move_distance);
      return 0;
    }
    if (!(t.max_percent_speed >= 25.0f)) {
      refuse(kErrNeededTooLow, id::tune_max_percent_speed_limit);
      return 0;
    }
    const uint16_t ff_mode = parid_row_u16(id::ff_mode);
    if (ff_mode == kFfModeExtTorque || (ff_mode == kFfModeMaxwell && word != kTuneWordFeedForward)) {
      refuse(kErrParMissing, id::ff_mode);
      return 0;
    }
  }
  if ((word & kTuneWordTwoMass) != 0 && pi().exc_type == 0) {
    refuse(kErrParMissing, id::ident_exc_type);
    return 0;
  }
  if (((word & kTuneWordTwoMass) != 0 || pi().exc_type != 0) && check_excitation(word, variant) == 0) return 0;
  if ((word & kTuneWordModelBased) != 0 && check_mbctrl_par() != 0) return 0;
  t.mode_word = word;
  t.variant = variant;
  t.speed = v;
  r.return_step = start;
  t.step = kStepSave;
  return 1;
}

// The checks of mode 60: the mode word of the sub-mode, a referenced
// axis, a move distance (ParID 1306) in 1..0x7FFFFF80, and the speed and
// acceleration limits of the direction(s) the jolt moves take.
int32_t start_checks_jolt(TuneRun& r) {
  TuneState& t = tune();
  uint32_t word = 0;
  switch (pi().sub_mode) {
    case 0:
    case 16: word = kJoltWordBothBack; break;
    case 1:
    case 17: word = kJoltWordBothBack + 1; break;
    case 2:
    case 18: word = kJoltWordPositive; break;
    case 3:
    case 19: word = kJoltWordPositive + 1; break;
    default: refuse(kErrParMissing, id::ident_sub_mode); return 0;
  }
  const uint32_t status = status_bits();
  r.ctrl_was_on = (status & kStatusCtrlOn) != 0 ? 1 : 0;
  if ((status & kStatusReferenced) == 0) {
    refuse(kErrNotReferenced, 0);
    return 0;
  }
  const int32_t d = pi().move_distance;
  if (d < 1) {
    refuse(kErrNeededTooLow, id::ident_move_distance);
    return 0;
  }
  if (d > kJoltDistanceMax) {
    refuse(kErrNeededTooHigh, id::ident_move_distance);
    return 0;
  }
  const auto limit = [](uint16_t parid, float* v) {
    *v = parid_row_f32(parid);
    return !below_eps(parid, *v);
  };
  float v = 0.0f, v2 = 0.0f;
  const auto acc = [](uint16_t a, uint16_t b) { return std::fmin(parid_row_f32(a), parid_row_f32(b)); };
  float a = 0.0f;
  if (word == kJoltWordPositive) {
    if (!limit(id::lim_max_speed_pos_dir, &v)) return 0;
    a = acc(id::lim_max_acc_pos_dir, id::lim_max_dec_pos_dir);
  } else if (word == kJoltWordPositive + 1) {
    if (!limit(id::lim_max_speed_neg_dir, &v)) return 0;
    a = acc(id::lim_max_acc_neg_dir, id::lim_max_dec_neg_dir);
  } else {
    if (!limit(id::lim_max_speed_pos_dir, &v) || !limit(id::lim_max_speed_neg_dir, &v2)) return 0;
    v = std::fmin(v, v2);
    a = std::fmin(acc(id::lim_max_acc_pos_dir, id::lim_max_dec_pos_dir),
                  acc(id::lim_max_acc_neg_dir, id::lim_max_dec_neg_dir));
  }
  t.mode_word = word;
  t.variant = 1;
  t.speed = v;
  t.accel = a;
  r.return_step = kStepJoltInit;
  t.step = kStepSave;
  return 1;
}

void after_set_up(uint32_t next);
void excite(TuneRun& r, uint32_t trace_step, uint32_t recorded);

// The speed controller's measurement during a constant-speed move.
bool constant_speed_move() {
  return (tune().options & kTuneOptConstantSpeed) != 0 && (tune().mode_word & kTuneWordFeedForward) == 0;
}

// The time the move of the test speed needs to reach its speed: basis
// speed over basis acceleration of its direction, plus the jolt time.
float run_up_time() {
  const float v = tune().speed;
  if (v == 0.0f) return 0.0f;
  const bool pos = v > 0.0f;
  const float speed = parid_row_f32(pos ? id::basis_speed_pos_dir : id::basis_speed_neg_dir);
  const float acc = parid_row_f32(pos ? id::basis_acc_pos_dir : id::basis_acc_neg_dir);
  const float time = (acc > 0.0f ? speed / acc : 0.0f) + parid_row_f32(id::lim_jolt_time);
  return std::isfinite(time) && time > 0.0f ? time : 0.0f;
}

// The speed controller's tuning run.
void speed_step(TuneRun& r) {
  TuneState& t = tune();
  switch (t.step) {
    case kStepSpeedStart:
      t.step = (t.options & kTuneOptLoadFirst) != 0 ? kStepLoadStart : kStepSpeedInit;
      return;
    case kStepSpeedInit:
      pi().iteration = 0;
      to_background(&tune_init_speed);
      t.step = kStepSpeedInitWait;
      return;
    case kStepSpeedInitWait:
      if (background_idle()) after_set_up(kStepSpeedPrep);
      return;
    case kStepSpeedPrep:
      if (tune_prep_speed() != 0) {
        t.sub_step = 0;
        service(r, kStepCtrlOn, kStepSpeedRepeat);
      }
      return;
    case kStepSpeedRepeat:
      t.sub_step = 0;
      if (constant_speed_move()) {
        service(r, kStepMove, kStepSpeedRunUp);
      } else {
        t.step = kStepSpeedExcite;
      }
      return;
    case kStepSpeedRunUp:
      wait_then(r, run_up_time(), kStepSpeedStationary);
      return;
    case kStepSpeedStationary:
      tune_stationary_start();
      t.step = kStepSpeedStationaryWait;
      return;
    case kStepSpeedStationaryWait:
      if (t.exc_hook == &drv_empty_fct) t.step = kStepSpeedExcite;
      return;
    case kStepSpeedExcite:
      excite(r, kStepSpeedTrace, kStepSpeedRecorded);
      return;
    case kStepSpeedTrace:
      glax->sched.tune_trace = &tune_trace;
      t.step = kStepSpeedRecorded;
      return;
    case kStepSpeedRecorded:
      if (!trace_idle()) return;
      tune_report_refusal(prdwr_r4(id::siggen_amplitude, 0.0f));
      if (constant_speed_move()) {
        service(r, kStepHalt, kStepSpeedCalc);
      } else {
        t.step = kStepSpeedCalc;
      }
      return;
    case kStepSpeedCalc:
      to_background((t.mode_word & kTuneWordTwoMass) != 0 ? &tune_calc_mech_sys_par : &tune_calc_speed);
      t.step = kStepSpeedCalcWait;
      return;
    case kStepSpeedCalcWait:
      if (background_idle()) t.step = kStepSpeedNext;
      return;
    case kStepSpeedNext:
      if ((t.mode_word & kTuneWordFeedForward) == 0 && ++pi().iteration < t.repetitions) {
        t.step = kStepSpeedRepeat;
      } else {
        service(r, kStepCtrlOff, kStepSpeedEnd);
      }
      return;
    case kStepSpeedEnd:
      t.exc_hook = &drv_empty_fct;
      to_background((t.mode_word & kTuneWordTwoMass) != 0 ? &pi_end_mech_sys_par : &tune_end_speed);
      t.step = kStepSpeedEndWait;
      return;
    case kStepSpeedEndWait:
      if (background_idle()) t.step = kStepSpeedWriteBack;
      return;
    case kStepSpeedWriteBack:
      service(r, kStepRestore, kStepSpeedDone);
      return;
    case kStepSpeedDone:
      // The inertia estimate before the feed forward: on to its trials.
      t.step = (t.mode_word & kTuneWordFeedForward) != 0 ? kStepFfInit : kStepFree;
      return;
    default:
      return;
  }
}

// A set-up's end: on to `next`, or without a recording the run cannot
// measure and ends failed, with the parameters as they were.
void after_set_up(uint32_t next) {
  TuneState& t = tune();
  if (pi().quality != 100.0f || t.ch1.row == nullptr) {
    pi().quality = 0.0f;
    t.step = kStepFree;
    return;
  }
  pi().quality = 0.0f;
  t.sub_step = 0;
  t.step = next;
}

// The generator started one write per cycle, then the recording after the
// settle delay (through `trace_step`) or at once (on to `recorded`).
void excite(TuneRun& r, uint32_t trace_step, uint32_t recorded) {
  TuneState& t = tune();
  if (init_signal_generator() == 0) return;
  t.exc_hook = &signalgen;
  if (t.settle_delay == 0) {
    glax->sched.tune_trace = &tune_trace;
    t.step = recorded;
  } else {
    r.wait = static_cast<int32_t>(t.settle_delay);
    service(r, kStepWait, trace_step);
  }
}

// The position controller's tuning run.
void pos_step(TuneRun& r) {
  TuneState& t = tune();
  switch (t.step) {
    case kStepPosStart:
      t.step = (t.options & kTuneOptLoadFirst) != 0 ? kStepLoadStart : kStepPosInit;
      return;
    case kStepPosInit:
      to_background(&tune_init_pos);
      t.step = kStepPosInitWait;
      return;
    case kStepPosInitWait:
      if (background_idle()) after_set_up(kStepPosPrep);
      return;
    case kStepPosPrep:
      if (tune_prep_pos() != 0) service(r, kStepCtrlOn, kStepPosNoMove);
      return;
    case kStepPosNoMove:
      t.sub_step = 0;
      if ((t.options & kTuneOptConstantSpeed) != 0) {
        service(r, kStepMove, kStepPosRunUp);
      } else {
        t.step = kStepPosExcite;
      }
      return;
    case kStepPosRunUp:
      wait_then(r, run_up_time(), kStepPosStationary);
      return;
    case kStepPosStationary:
      tune_stationary_start();
      t.step = kStepPosStationaryWait;
      return;
    case kStepPosStationaryWait:
      if (t.exc_hook == &drv_empty_fct) t.step = kStepPosExcite;
      return;
    case kStepPosExcite:
      excite(r, kStepPosTrace, kStepPosRecorded);
      return;
    case kStepPosTrace:
      glax->sched.tune_trace = &tune_trace;
      t.step = kStepPosRecorded;
      return;
    case kStepPosRecorded:
      if (!trace_idle()) return;
      tune_report_refusal(prdwr_r4(id::siggen_amplitude, 0.0f));
      if ((t.options & kTuneOptConstantSpeed) != 0) {
        service(r, kStepHalt, kStepPosCtrlOff);
      } else {
        t.step = kStepPosCtrlOff;
      }
      return;
    case kStepPosCtrlOff:
      service(r, kStepCtrlOff, kStepPosCalc);
      return;
    case kStepPosCalc:
      t.exc_hook = &drv_empty_fct;
      pctrl_set_add_input(nullptr);
      to_background(&tune_calc_pos);
      t.step = kStepPosCalcWait;
      return;
    case kStepPosCalcWait:
      if (background_idle()) t.step = kStepPosEnd;
      return;
    case kStepPosEnd:
      to_background(&tune_end_pos);
      t.step = kStepPosEndWait;
      return;
    case kStepPosEndWait:
      if (background_idle()) t.step = kStepPosWriteBack;
      return;
    case kStepPosWriteBack:
      service(r, kStepRestore, kStepPosDone);
      return;
    case kStepPosDone:
      t.step = kStepFree;
      return;
    default:
      return;
  }
}

// The loop tests' online watch, once per cycle of the recording: a signal
// that leaves its running mean by more than twice the excitation amplitude
// means the loop oscillates; the gain is taken away at once.
void test_watch(TuneRun& r) {
  TuneState& t = tune();
  const bool speed = t.mode_word == kTuneWordTestSpeed;
  if (!speed && t.mode_word != kTuneWordTestPosition) return;
  if (r.tripped != 0) return;
  const float x = speed ? glax->sctrl.raw_speed : pi().trace_var2;
  ++t.watch_count;
  t.watch_mean += (x - t.watch_mean) / static_cast<float>(t.watch_count);
  if (!(std::fabs(x - t.watch_mean) <= 2.0f * std::fabs(t.exc.amplitude))) {
    if (speed) {
      tune_report_refusal(prdwr_r4(id::sctrl_prop_amp, 0.0f));
      tune_report_refusal(prdwr_r4(id::mb_prop_amp_speed, 0.0f));
      r.tripped = kTuneInfoSpeedLoop;
    } else {
      tune_report_refusal(prdwr_r4(id::pctrl_prop_amp, 0.0f));
      r.tripped = kTuneInfoPositionLoop;
    }
  }
}

// The loop tests of the current, speed and position loops.
void test_step(TuneRun& r) {
  TuneState& t = tune();
  switch (t.step) {
    case kStepTestStart:
      r.tripped = 0;
      t.step = kStepTestInit;
      return;
    case kStepTestInit:
      to_background(&tune_init_test);
      t.step = kStepTestInitWait;
      return;
    case kStepTestInitWait:
      if (background_idle()) after_set_up(kStepTestPrep);
      return;
    case kStepTestPrep:
      if (tune_prep_test() != 0) {
        t.sub_step = 0;
        service(r, kStepCtrlOn, kStepTestExcite);
      }
      return;
    case kStepTestExcite:
      if (init_signal_generator() == 0) return;
      t.exc_hook = &signalgen;
      t.watch_mean = 0.0f;
      t.watch_count = 0;
      if (t.mode_word == kTuneWordTestCurrent) {
        r.wait = static_cast<int32_t>(t.settle_delay);
        service(r, kStepWait, kStepTestQuiet);
        return;
      }
      if (t.mode_word == kTuneWordTestPosition && parid_row_u8(id::ctrl_cascade_cycle_time_mode) == 0)
        t.sv_hook = &copy_sigen_sgen;
      if (t.settle_delay != 0) {
        r.wait = static_cast<int32_t>(t.settle_delay);
        service(r, kStepWait, kStepTestTrace);
      } else {
        glax->sched.tune_trace = &tune_trace;
        t.step = kStepTestRecord;
      }
      return;
    case kStepTestQuiet:
      // The current loop is recorded without excitation after the settling.
      glax->sched.tune_trace = &tune_trace;
      tune_report_refusal(prdwr_r4(id::siggen_amplitude, 0.0f));
      t.step = kStepTestRecord;
      return;
    case kStepTestTrace:
      glax->sched.tune_trace = &tune_trace;
      t.step = kStepTestRecord;
      return;
    case kStepTestRecord:
      test_watch(r);
      if (!trace_idle()) return;
      tune_report_refusal(prdwr_r4(id::siggen_amplitude, 0.0f));
      pctrl_set_add_input(nullptr);
      pctrl_set_fast_add_input(nullptr);
      service(r, kStepCtrlOff, kStepTestCalc);
      return;
    case kStepTestCalc:
      t.sv_hook = &drv_empty_fct;
      t.exc_hook = &drv_empty_fct;
      to_background(&tune_calc_test);
      t.step = kStepTestCalcWait;
      return;
    case kStepTestCalcWait:
      if (!background_idle()) return;
      if (r.tripped != 0) {
        pi().quality = 0.0f;
        pi().quality_info = r.tripped;
      }
      t.step = kStepTestWriteBack;
      return;
    case kStepTestWriteBack:
      service(r, kStepRestore, kStepTestDone);
      return;
    case kStepTestDone:
      t.step = kStepFree;
      return;
    default:
      return;
  }
}

// Mode 70: the statistics of the motor torque over ParID 1610's duration.
void torque_step(TuneRun& r) {
  PidentState& p = pi();
  float* s = p.tune_par;  // [0] duration, [1] mean, [2] mean square / RMS, [3] variance, [4] max, [5] min, [6] range
  if (tune().step == kStepTorqueStart) {
    p.quality = 0.0f;
    s[1] = s[2] = s[3] = 0.0f;
    s[4] = -FLT_MAX;
    s[5] = FLT_MAX;
    s[6] = 0.0f;
    const float n = s[0] * inv_tc_cycle_time;
    r.n_total = n >= 4294967040.0f ? UINT32_MAX : static_cast<uint32_t>(n);
    r.n = 1;
    tune().step = kStepTorque;
    return;
  }
  if (r.n > r.n_total) {
    s[2] = std::sqrt(s[2]);
    p.quality = 100.0f;
    tune().step = kStepEnd;
    return;
  }
  const float x = parid_row_f32(id::motor_torque);
  const float n = static_cast<float>(r.n);
  const float delta = (x - s[1]) / n;
  s[1] += delta;
  s[2] += (x * x - s[2]) / n;
  if (r.n > 1) s[3] = n * delta * delta + (1.0f - 1.0f / (n - 1.0f)) * s[3];
  s[4] = std::fmax(s[4], x);
  s[5] = std::fmin(s[5], x);
  s[6] = s[4] - s[5];
  ++r.n;
}

// A relative move of `distance` units (truncated) through ParID 168.
void move_by(float distance) {
  const float d = std::trunc(distance);
  const int32_t i = d >= 2147483520.0f ? INT32_MAX : d <= -2147483520.0f ? -INT32_MAX : static_cast<int32_t>(d);
  tune_report_refusal(prdwr_i4ui1(id::basis_start_rel, i, 0));
}

// The next trial's acceleration: raised by what the last move's peak left
// of the torque limit.
float raised_accel(const TuneFfTrial& tr) {
  return tune().accel * tr.torque_limit / std::fmax(tr.peak_torque, kEps);
}

// The feed forward by test moves: trials without recording until the
// torque peak reaches 95 % of the limit (at most ten), then one recorded
// move (there and back with word 0x8000, centred on the start position)
// for the fit; the axis back at the start, the controller off, the
// results written back.
void ff_step(TuneRun& r) {
  TuneState& t = tune();
  TuneFfTrial* trial = tune_ff_trial();
  if (trial == nullptr) {
    pi().quality = 0.0f;
    t.step = t.seq_running != 0 ? kStepAbort : kStepFree;
    return;
  }
  TuneFfTrial& tr = *trial;
  const bool both = t.mode_word == kTuneWordFeedForward;
  switch (t.step) {
    case kStepFfStart:
      t.start_int = glax->pctrl.act_int;
      t.start_frac = glax->pctrl.act_frac;
      if (r.encoderless != 0 || t.acceleration != 0.0f) {
        t.step = kStepFfInit;
      } else {
        // The inertia first: through the load identification or the speed
        // controller's measurement.
        t.step = (t.options & kTuneOptLoadFirst) != 0 ? kStepLoadStart : kStepSpeedInit;
      }
      return;
    case kStepFfInit:
      to_background(&tune_init_ff);
      t.step = kStepFfInitWait;
      return;
    case kStepFfInitWait:
      if (!background_idle()) return;
      if (pi().quality != 100.0f) {
        t.step = t.seq_running != 0 ? kStepAbort : kStepFree;
        return;
      }
      t.sub_step = 0;
      t.step = kStepFfPrep;
      return;
    case kStepFfPrep:
      if (tune_prep_ff() != 0) service(r, kStepCtrlOn, kStepFfToStart);
      return;
    case kStepFfToStart:
      if (both) {
        const float half = std::trunc(0.5f * t.max_move_distance);
        const int32_t h = half >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(half);
        tune_report_refusal(prdwr_i4ui1(id::basis_start_absolute,
                                        static_cast<int32_t>(static_cast<uint32_t>(t.start_int) - static_cast<uint32_t>(h)),
                                        0));
        t.step = kStepFfAtStart;
      } else {
        t.step = kStepFfTrace;
      }
      return;
    case kStepFfAtStart:
      if ((status_bits() & kStatusTargetReached) != 0) t.step = kStepFfTrace;
      return;
    case kStepFfTrace:
      if (tr.recording != 0) to_background(&tune_trace_ff);
      t.step = kStepFfTraceWait;
      return;
    case kStepFfTraceWait:
      if (background_idle()) t.step = pi().quality == 100.0f ? kStepFfArm : kStepFfNext;
      return;
    case kStepFfArm:
      tr.peak_reached = 0;
      tr.peak_torque = 0.0f;
      if (tr.recording != 0) glax->sched.tune_trace = &tune_trace;
      wait_then(r, tr.wait, kStepFfMove);
      return;
    case kStepFfMove:
      if (ff_move1() == 0) return;
      move_by(t.mode_word == kTuneWordFeedForward + 2 ? -tr.distance : tr.distance);
      r.return_step = kStepFfMoved;
      t.step = kStepFfMoving;
      return;
    case kStepFfMoving:
      tr.peak_torque = std::fmax(tr.peak_torque, std::fabs(parid_row_f32(id::motor_torque)));
      if (tr.peak_torque > kPeakShare * tr.torque_limit) tr.peak_reached = 1;
      if ((status_bits() & kStatusTargetReached) != 0) t.step = r.return_step;
      return;
    case kStepFfMoved:
      if (!both) {
        t.step = kStepFfPause;
        return;
      }
      if (tr.peak_reached == 0 && tr.recording == 0) {
        tr.saved_accel = t.accel;
        t.accel = raised_accel(tr);
      }
      wait_then(r, tr.wait, kStepFfMoveBack);
      return;
    case kStepFfMoveBack:
      if (ff_move1() == 0) return;
      move_by(-static_cast<float>(static_cast<int32_t>(parid_row_u32(id::basis_rel_move_distance))));
      r.return_step = kStepFfPause;
      t.step = kStepFfMoving;
      return;
    case kStepFfPause:
      wait_then(r, tr.wait, kStepFfRecorded);
      return;
    case kStepFfRecorded:
      if (trace_idle()) t.step = kStepFfCalc;
      return;
    case kStepFfCalc:
      if (tr.recording != 0) to_background(&tune_calc_ff);
      t.step = kStepFfCalcWait;
      return;
    case kStepFfCalcWait:
      if (background_idle()) t.step = kStepFfNext;
      return;
    case kStepFfNext:
      if (tr.recording != 0) {
        t.sub_step = 0;
        t.step = kStepFfHome;
        return;
      }
      if (++pi().iteration > kFfTrialsMax || tr.peak_reached != 0) {
        tr.recording = 1;
        t.accel = tr.saved_accel;
      } else {
        tr.saved_accel = t.accel;
        t.accel = raised_accel(tr);
      }
      wait_then(r, 1.0f, kStepFfTrace);
      return;
    case kStepFfHome:
      if (!both) {
        t.step = kStepFfHomeWait;
        return;
      }
      // The basis speeds of the preparation again, then back to the start.
      if (t.sub_step == 0) {
        tune_write_r4(id::basis_speed_pos_dir, t.speed * kFfHomeSpeedShare);
      } else if (t.sub_step == 1) {
        tune_write_r4(id::basis_speed_neg_dir, t.speed * kFfHomeSpeedShare);
      } else {
        tune_report_refusal(prdwr_i4ui1(id::basis_start_absolute, t.start_int, 0));
        t.sub_step = 0;
        t.step = kStepFfHomeWait;
        return;
      }
      ++t.sub_step;
      return;
    case kStepFfHomeWait:
      if ((status_bits() & kStatusTargetReached) != 0) wait_then(r, 0.5f, kStepFfCtrlOff);
      return;
    case kStepFfCtrlOff:
      service(r, kStepCtrlOff, kStepFfEnd);
      return;
    case kStepFfEnd:
      to_background(&tune_end_ff);
      t.step = kStepFfEndWait;
      return;
    case kStepFfEndWait:
      if (background_idle()) t.step = kStepFfWriteBack;
      return;
    case kStepFfWriteBack:
      service(r, kStepRestore, kStepFfDone);
      return;
    case kStepFfDone:
      t.step = kStepFree;
      return;
    default:
      return;
  }
}

// The jolt time: eight short moves of falling distance, after each the
// lag error recorded and its strongest frequency taken; ParID 125 the
// shortest period found.
void jolt_step(TuneRun& r) {
  TuneState& t = tune();
  const bool positive = (t.mode_word & kJoltBitPositive) != 0;
  switch (t.step) {
    case kStepJoltInit:
      to_background(&tune_init_jolt);
      t.step = kStepJoltInitWait;
      return;
    case kStepJoltInitWait:
      if (!background_idle()) return;
      t.sub_step = 0;
      t.step = kStepJoltPrep;
      return;
    case kStepJoltPrep:
      if (tune_prep_jolt() != 0) service(r, kStepCtrlOn, kStepJoltMove);
      return;
    case kStepJoltMove: {
      const float k = static_cast<float>(pi().iteration);
      const float q = kJoltStepBase / (2.5f + 2.5f * k);
      float u = std::fmin(q * q * t.accel * 0.25f, 2147483520.0f);
      u = std::trunc(u + 0.5f);
      if (!(u >= 0.0f)) u = 0.0f;
      u = std::fmin(u, static_cast<float>(pi().move_distance));
      r.jolt_distance = static_cast<int32_t>(u);
      tune_report_refusal(prdwr_i4ui1(id::basis_start_rel, positive ? r.jolt_distance : -r.jolt_distance, 0));
      if ((t.mode_word & kJoltBitBack) != 0) {
        wait_then(r, 1.0f, kStepJoltBack);
      } else {
        t.step = kStepJoltArm;
      }
      return;
    }
    case kStepJoltBack:
      if ((status_bits() & kStatusTargetReached) == 0) return;
      tune_report_refusal(prdwr_i4ui1(id::basis_start_rel, positive ? -r.jolt_distance : r.jolt_distance, 0));
      t.step = kStepJoltArm;
      return;
    case kStepJoltArm:
      if ((status_bits() & kStatusTargetReached) == 0) return;
      glax->sched.tune_trace = &tune_trace;
      t.step = kStepJoltRecord;
      return;
    case kStepJoltRecord:
      if (!trace_idle()) return;
      pi().trace_var1 = 0.0f;
      to_background(&tune_calc_jolt);
      t.step = kStepJoltCalcWait;
      return;
    case kStepJoltCalcWait:
      if (!background_idle()) return;
      t.step = ++pi().iteration < t.repetitions ? kStepJoltMove : kStepJoltDone;
      return;
    case kStepJoltDone:
      if (r.ctrl_was_on != 0) {
        t.step = kStepJoltEnd;
      } else {
        service(r, kStepCtrlOff, kStepJoltEnd);
      }
      return;
    case kStepJoltEnd:
      to_background(&tune_end_jolt);
      t.step = kStepJoltEndWait;
      return;
    case kStepJoltEndWait:
      if (background_idle()) service(r, kStepRestore, kStepJoltFree);
      return;
    case kStepJoltFree:
      t.step = kStepFree;
      return;
    default:
      return;
  }
}

// A measurement of the load path could not be set up: the run ends with
// quality 0, with the saved parameters back when a sequence had run.
void load_failed() {
  pi().quality = 0.0f;
  tune().step = tune().seq_running != 0 ? kStepAbort : kStepFree;
}

// The load identification: the drift without drive torque, a run-up with a
// constant torque when the drift showed a load, then the plant of the
// speed loop with the load compensated (or the position loop, or the
// torque at standstill and the closed speed loop), while the position
// monitor watches the axis.
void load_step(TuneRun& r) {
  TuneState& t = tune();
  const bool open_loop = t.load_state == kLoadDrift || t.load_state == kLoadConstantTorque;
  switch (t.step) {
    case kStepLoadStart:
      if (t.mode_word == kTuneWordPosition) {
        t.load_state = kLoadPositionLoop;
      } else if (t.mode_word >= kTuneWordFeedForward && t.mode_word <= kTuneWordFeedForward + 2) {
        t.load_state = kLoadStandstill;
      } else {
        t.load_state = kLoadDrift;
      }
      t.start_int = glax->pctrl.act_int;
      t.start_frac = glax->pctrl.act_frac;
      t.pos_monitor = 1;
      t.load_torque = 0.0f;
      t.load_accel = 0.0f;
      t.repetitions = 1;
      pi().iteration = 0;
      r.load_present = 0;
      t.step = kStepLoadInit;
      return;
    case kStepLoadInit:
      to_background(&tune_init_ident_load);
      t.step = kStepLoadInitWait;
      return;
    case kStepLoadInitWait:
      if (!background_idle()) return;
      if (pi().quality != 100.0f || t.ch1.row == nullptr) {
        load_failed();
        return;
      }
      pi().quality = 0.0f;
      t.sub_step = 0;
      t.step = kStepLoadPrep;
      return;
    case kStepLoadPrep:
      if (ident_load_init_par2() != 0) t.step = kStepLoadExcite;
      return;
    case kStepLoadExcite:
      if (init_signal_generator() != 0) service(r, kStepCtrlOn, kStepLoadRecord);
      return;
    case kStepLoadRecord:
      t.exc_hook = &signalgen;
      if (open_loop || t.settle_delay == 0) {
        glax->sched.tune_trace = &tune_trace;
        t.step = kStepLoadRecorded;
      } else {
        r.wait = static_cast<int32_t>(t.settle_delay);
        service(r, kStepWait, kStepLoadTrace);
      }
      return;
    case kStepLoadTrace:
      glax->sched.tune_trace = &tune_trace;
      t.step = kStepLoadRecorded;
      return;
    case kStepLoadRecorded:
      // Without a closed speed loop the axis runs away: the recording ends
      // early once the lag error takes a tenth of the allowed.
      if (open_loop && !trace_idle() && std::fabs(glax->pctrl.lag_error) > 0.1f * t.max_lag_error) {
        t.samples_recorded = t.sample_index;
        glax->sched.tune_trace = &drv_empty_fct;
      }
      if (!trace_idle()) return;
      tune_report_refusal(prdwr_r4(id::siggen_amplitude, 0.0f));
      t.exc_hook = &drv_empty_fct;
      pctrl_set_add_input(nullptr);
      service(r, kStepCtrlOff, kStepLoadCalc);
      return;
    case kStepLoadCalc:
      if (t.load_state == kLoadSpeedPlant) {
        to_background(&tune_calc_speed);
      } else if (t.load_state == kLoadPositionLoop) {
        to_background(&tune_calc_pos);
      } else {
        to_background(&tune_calc_ident_load);
      }
      t.step = kStepLoadCalcWait;
      return;
    case kStepLoadCalcWait:
      if (background_idle()) t.step = kStepLoadFree;
      return;
    case kStepLoadFree:
      to_background(&tune_free_ident_load);
      t.step = kStepLoadFreeWait;
      return;
    case kStepLoadFreeWait:
      if (background_idle()) wait_then(r, 0.5f, kStepLoadNext);
      return;
    case kStepLoadNext:
      switch (t.load_state) {
        case kLoadStandstill:
          if (pi().quality != 100.0f) {
            t.step = kStepAbort;
            return;
          }
          t.load_state = kLoadSpeedInertia;
          break;
        case kLoadConstantTorque: t.load_state = kLoadSpeedPlant; break;
        case kLoadDrift: t.load_state = r.load_present != 0 ? kLoadConstantTorque : kLoadSpeedPlant; break;
        default: t.step = kStepLoadEnd; return;
      }
      t.step = kStepLoadInit;
      return;
    case kStepLoadEnd:
      if (t.load_state == kLoadSpeedPlant) {
        to_background(&tune_end_speed);
      } else if (t.load_state == kLoadPositionLoop) {
        to_background(&tune_end_pos);
      } else {
        to_background(&tune_end_inertia);
      }
      t.step = kStepLoadEndWait;
      return;
    case kStepLoadEndWait:
      if (background_idle()) t.step = kStepLoadWriteBack;
      return;
    case kStepLoadWriteBack:
      service(r, kStepRestore, kStepLoadDone);
      return;
    case kStepLoadDone:
      if ((t.mode_word & kTuneWordFeedForward) != 0) {
        t.pos_monitor = 0;
        t.step = kStepFfInit;
      } else {
        t.step = kStepFree;
      }
      return;
    default:
      return;
  }
}

// The end of a run: everything the run installed taken away, then the
// identification's end.
void end_run(TuneRun& r) {
  TuneState& t = tune();
  t.pos_monitor = 0;
  r.return_step = 0;
  t.step = 0;
  delete_cycfct_el(&r.el);
  r.el.function = nullptr;
  t.sv_hook = &drv_empty_fct;
  t.exc_hook = &drv_empty_fct;
  glax->sched.tune_trace = &drv_empty_fct;
  glax->sched.ident_tune = &drv_empty_fct;
  glax->background_hook = &drv_empty_fct;
  pctrl_set_add_input(nullptr);
  pctrl_set_fast_add_input(nullptr);
  r.axis = nullptr;
  pi_end_fct();
}

// The passive feed forward: nothing saved, nothing to restore.
bool passive() { return (tune().mode_word & kTuneWordPassive) == kTuneWordPassive; }

// The passive feed forward while the application moves the axis: one
// recursive update per cycle until command 282, then the results.
void passive_step() {
  TuneState& t = tune();
  if (t.step == kStepPassiveStart) {
    if (!tune_ff_passive_start()) {
      pi().quality = 0.0f;
      pi().quality_info = kTuneInfoFfInertia;
      t.step = kStepEnd;
      return;
    }
    t.step = kStepPassive;
    return;
  }
  if (pi().continue_request == 0) {
    tune_ff_passive_update();
    return;
  }
  tune_ff_passive_end();
  t.step = kStepEnd;
}

// Service, abort and restore steps: true when `step` is one of them.
bool service_step(TuneRun& r) {
  TuneState& t = tune();
  switch (t.step) {
    case kStepAbort:
      t.restore = 1;
      if (pi().mode == kPidentTuneTorque || passive()) {
        t.step = kStepEnd;
        return false;  // the end runs in this cycle too
      }
      t.exc_hook = &drv_empty_fct;
      tune_report_refusal(prdwr_ui1(id::siggen_type, 0));
      t.sv_hook = &drv_empty_fct;
      if ((status_bits() & (kStatusMoveActive | kStatusStopEvent)) == kStatusMoveActive)
        tune_report_refusal(prdwr_ui1(id::stop_cmd_stop_move, 0));
      t.step = kStepAbortStopped;
      return true;
    case kStepAbortStopped:
      if ((status_bits() & kStatusMoveActive) != 0) return true;
      wait_then(r, 0.5f, kStepAbortCtrl);
      return true;
    case kStepAbortCtrl:
      if ((status_bits() & kStatusCtrlOn) != 0) {
        service(r, kStepCtrlOff, kStepAbortRestore);
      } else {
        t.step = kStepAbortRestore;
      }
      return true;
    case kStepAbortRestore:
      service(r, kStepRestore, kStepAbortDone);
      return true;
    case kStepAbortDone:
      t.step = kStepFree;
      return true;
    case kStepCtrlOn:
      tune_report_refusal(prdwr_ui2(id::ctrl_cmd, kCtrlCmdOn));
      t.step = kStepCtrlOnWait;
      return true;
    case kStepCtrlOnWait:
      if ((status_bits() & kStatusCtrlOn) != 0) t.step = r.return_step;
      return true;
    case kStepCtrlOff:
      tune_report_refusal(prdwr_ui2(id::ctrl_cmd, kCtrlCmdOff));
      t.step = kStepCtrlOffWait;
      return true;
    case kStepCtrlOffWait:
      if ((status_bits() & kStatusCtrlOn) == 0) t.step = r.return_step;
      return true;
    case kStepWait:
      if (--r.wait < 1) t.step = r.return_step;
      return true;
    case kStepSave:
      to_background(&tune_save_data);
      t.step = kStepSaveWait;
      return true;
    case kStepSaveWait:
      if (!background_idle()) return true;
      if (t.data_saved == 0) {
        // Without the saved record nothing could be written back: the run
        // ends here, failed, before it changes anything.
        pi().quality = 0.0f;
        t.step = kStepFree;
      } else {
        t.step = r.return_step;
      }
      return true;
    case kStepRestore:
      if (!background_idle() || !trace_idle()) return true;
      if (t.seq_running == 0) {
        // Nothing was written: nothing to write back.
        t.step = r.return_step;
        return true;
      }
      to_background(&tune_restore_data);
      t.step = kStepRestoreWait;
      return true;
    case kStepRestoreWait:
      if (!background_idle()) return true;
      t.sub_step = 0;
      t.step = kStepRestoreWrite;
      return true;
    case kStepRestoreWrite:
      if (tune_restore_data2() != 0) t.step = r.return_step;
      return true;
    case kStepMove: {
      const float d = std::trunc(t.max_move_distance);
      const int32_t dist = d >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(d);
      tune_report_refusal(prdwr_i4ui1(id::basis_start_rel, t.speed > 0.0f ? dist : -dist, 0));
      t.step = r.return_step;
      return true;
    }
    case kStepHalt:
      r.mismatch = 0;
      if (std::fabs(std::fabs(parid_row_f32(id::pctrl_set_speed)) - std::fabs(t.speed)) > 1.0f) {
        pi().quality = 0.0f;
        pi().quality_info = kTuneInfoSpeedMismatch;
        r.mismatch = 1;
      }
      if ((status_bits() & kStatusMoveActive) != 0) tune_report_refusal(prdwr_ui1(id::basis_halt, 0));
      t.step = kStepHalted;
      return true;
    case kStepHalted:
      if ((status_bits() & kStatusMoveActive) != 0) return true;
      t.step = r.mismatch != 0 ? kStepAbort : r.return_step;
      return true;
    case kStepFree:
      to_background(&tune_free);
      t.step = kStepFreeWait;
      return true;
    case kStepFreeWait:
      if (background_idle()) t.step = kStepEnd;
      return true;
    default:
      return false;
  }
}

void tune_cycle(void*) {
  execute_memory_cycle();
  TuneRun* r = run_of(glax);
  if (r == nullptr) return;
  TuneState& t = tune();
  if (t.restore == 0) {
    if (t.pos_monitor != 0) {
      const PctrlRecord& c = glax->pctrl;
      const float d = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(t.start_int) -
                                                              static_cast<uint32_t>(c.act_int))) +
                      (t.start_frac - c.act_frac);
      if (std::fabs(d) > t.max_lag_error) {
        pmod_write_error_fifo(kErrTuneLagError, &d);
        init_emergency_ramp(40);
        t.pos_monitor = 0;
      }
    }
    if (t.step != kStepAbort && pi_check_abort() != 0) t.step = kStepAbort;
  }
  if (service_step(*r)) return;
  if (t.step == kStepEnd) {
    end_run(*r);
    return;
  }
  if (t.step == kStepTorqueStart || t.step == kStepTorque) {
    torque_step(*r);
    if (t.step == kStepEnd) end_run(*r);
    return;
  }
  if (t.step == kStepPassiveStart || t.step == kStepPassive) {
    passive_step();
    if (t.step == kStepEnd) end_run(*r);
    return;
  }
  if (t.step >= kStepLoadStart && t.step <= kStepLoadDone) {
    load_step(*r);
  } else if (t.step >= kStepPosStart && t.step <= kStepPosDone) {
    pos_step(*r);
  } else if (t.step >= kStepTestStart && t.step <= kStepTestDone) {
    test_step(*r);
  } else if (t.step >= kStepFfStart && t.step <= kStepFfDone) {
    ff_step(*r);
  } else if (t.step >= kStepJoltInit && t.step <= kStepJoltFree) {
    jolt_step(*r);
  } else {
    speed_step(*r);
  }
}

}  // namespace

bool tune_run_encoderless() {
  const TuneRun* r = run_of(glax);
  return r != nullptr && r->encoderless != 0;
}

uint8_t* tune_load_present() {
  TuneRun* r = run_of(glax);
  return r != nullptr ? &r->load_present : nullptr;
}

int32_t pitune(uint32_t) {
  if (check_controller_cmd_on() != 0) return 0;
  PidentState& p = pi();
  TuneState& t = tune();
  TuneRun* r = claim_run(glax);
  if (r == nullptr) {
    pident_not_supported();
    return 0;
  }
  int32_t ok = 0;
  if (p.mode == kPidentTune) {
    ok = start_checks_tune(*r);
  } else if (p.mode == kPidentTuneFf) {
    ok = start_checks_jolt(*r);
  } else if (p.mode == kPidentTuneTorque) {
    if (p.sub_mode != 0) {
      refuse(kErrParMissing, id::ident_sub_mode);
    } else if (!(p.tune_par[0] >= 0.0f) || !std::isfinite(p.tune_par[0])) {
      refuse(kErrParMissing, id::ident_tune_torque_meas_duration);
    } else {
      t.step = kStepTorqueStart;
      ok = 1;
    }
  } else {
    pident_not_supported();
  }
  if (ok == 0) {
    r->axis = nullptr;
    return 0;
  }
  t.sub_step = 0;
  t.restore = 0;
  t.data_saved = 0;
  t.seq_running = 0;
  t.trace_fn = &trace;
  glax->sched.ident_tune = &tune_fct_200us;
  enter_cycfct_el(&r->el, &tune_cycle, nullptr);
  return 1;
}

}  // namespace drv
