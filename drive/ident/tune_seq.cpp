// The autotuning's preparation sequences, each a table of sub-steps.
#include "drive/ident/tune_seq.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

#include "drive/control/ireg.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;  // 2^-23
constexpr float kPi = 3.14159265f;
constexpr float kSqrtHalf = 0.70710677f;
// The speed loop's delays beside the speed filter, s.
constexpr float kSpeedLoopDelay = 0.000325f;
constexpr float kSpeedLoopDelayMin = 0.001525f;
// The smallest speed filter time of a measurement, s.
constexpr float kSpeedFilterMin = 0.0012f;
constexpr float kPosGainMax = 50.0f;           // 1/s, the position gain of a measurement at most
constexpr float kMixRatio = 0.7f;
constexpr uint16_t kCtrlModeVector = 1;
constexpr uint16_t kCtrlModeFeedForward = 33;
constexpr uint16_t kMbFeedbackObserver = 3;
constexpr uint32_t kBrakeModeKeepOpen = 0x8;   // ParID 90 bit 3
constexpr float kFfTime = 0.0004f;             // s, prediction and total delay of a feed-forward run
constexpr float kFfSpeedShare = 0.2f;          // the basis speed of a feed-forward run: v / 5

enum class Op : uint8_t {
  kR4,
  kU8,
  kU16,
  kFilterTime,    // ParID 283 through the speed controller's own service
  kAddInput,      // the position cycle's additive input := the generator output (no write)
  kFastAddInput,  // the fast position loop's additive input := the generator output (no write)
  kWaitModelInit  // stays until the model-based controller has initialised
};

struct SeqItem {
  Op op;
  uint16_t parid;
  float (*value)();
  bool (*when)();  // null: always
};

constexpr SeqItem r4(uint16_t parid, float (*value)(), bool (*when)() = nullptr) { return {Op::kR4, parid, value, when}; }
constexpr SeqItem u8(uint16_t parid, float (*value)()) { return {Op::kU8, parid, value, nullptr}; }
constexpr SeqItem u16(uint16_t parid, float (*value)(), bool (*when)() = nullptr) {
  return {Op::kU16, parid, value, when};
}
constexpr SeqItem filter_time(float (*value)()) { return {Op::kFilterTime, id::sctrl_filter_tc, value, nullptr}; }
constexpr SeqItem add_input() { return {Op::kAddInput, 0, nullptr, nullptr}; }
constexpr SeqItem fast_add_input(bool (*when)()) { return {Op::kFastAddInput, 0, nullptr, when}; }
constexpr SeqItem wait_model_init() { return {Op::kWaitModelInit, 0, nullptr, nullptr}; }

TuneState& tune() { return glax->tune; }

// Saved X: the value before the run (the present one when nothing was
// saved).
float saved(uint16_t parid) {
  const TuneState& t = tune();
  return t.saved != nullptr && t.data_saved != 0 ? tune_saved_f32(*t.saved, parid) : parid_row_f32(parid);
}

float zero() { return 0.0f; }
float vector_mode() { return static_cast<float>(kCtrlModeVector); }
float unlimited() { return FLT_MAX; }
float lag() { return tune().max_lag_error; }
float lag2() { return 2.0f * tune().max_lag_error; }
float v() { return tune().speed; }
float abs_v() { return std::fabs(tune().speed); }
float a() { return tune().accel; }
float pos_gain() { return std::min(saved(id::pctrl_prop_amp), kPosGainMax); }
float generator_output() { return static_cast<float>(id::siggen_output); }
float additive_torque_source() { return static_cast<float>(id::cctrl_additive_torque); }
float load_torque() { return tune().load_torque; }
float brake_kept_open() { return static_cast<float>(parid_row_u16(id::brake_mode) | kBrakeModeKeepOpen); }
float present_speed_gain() { return parid_row_f32(id::sctrl_prop_amp); }
float speed_gain_preset() { return tune_speed_gain_preset(saved(id::sctrl_filter_tc)); }
float speed_filter_preset() {
  if (parid_row_f32(id::motor_inertia) == 0.0f) return 0.0f;
  return std::max(saved(id::sctrl_filter_tc), kSpeedFilterMin);
}
float mix_ratio() { return tune_speed_mix(); }
float feedback_mode() {
  return (tune().mode_word & kTuneWordModelBased) != 0 ? static_cast<float>(kMbFeedbackObserver) : 0.0f;
}
float ff_ctrl_mode() { return static_cast<float>(kCtrlModeFeedForward); }
float ff_time() { return kFfTime; }
float ff_basis_speed() { return tune().speed * kFfSpeedShare; }
float smallest_c0() { return kEps; }
// The basis acceleration of a measurement: ParID 1120, or the limit of
// the same direction and kind when it is 0.
template <uint16_t Limit>
float acc_or_limit() {
  const float acc = tune().acceleration;
  return acc != 0.0f ? acc : parid_row_f32(Limit);
}
// A limit of a trial: the run's acceleration, at least the saved limit.
template <uint16_t Limit>
float acc_at_least_saved() {
  return std::max(tune().accel, saved(Limit));
}

bool filters_off() { return (tune().mode_word & kTuneWordKeepFilters) == 0; }
bool model_based() { return (tune().mode_word & kTuneWordModelBased) != 0; }
bool positive_speed() { return tune().speed > 0.0f; }
bool negative_speed() { return tune().speed < 0.0f; }
bool fast_position_loop() { return glax->sched.cycle_time_mode != kCycleTimeModeStandard; }

void apply(const SeqItem& it) {
  switch (it.op) {
    case Op::kR4: tune_write_r4(it.parid, it.value()); break;
    case Op::kU8: tune_write_ui1(it.parid, static_cast<uint8_t>(it.value())); break;
    case Op::kU16: tune_write_ui2(it.parid, static_cast<uint16_t>(it.value())); break;
    case Op::kFilterTime: tune_write_filter_time(it.value()); break;
    case Op::kAddInput: pctrl_set_add_input(&glax->siggen.sg_output); break;
    case Op::kFastAddInput: pctrl_set_fast_add_input(&glax->siggen.sg_output); break;
    case Op::kWaitModelInit: break;
  }
}

// A sequence: its segments, one after the other.
using Segment = std::span<const SeqItem>;

int32_t run_sequence(std::span<const Segment> segments) {
  TuneState& t = tune();
  t.seq_running = 1;
  const SeqItem* it = nullptr;
  uint32_t k = t.sub_step;
  for (const Segment& s : segments) {
    if (k < s.size()) {
      it = &s[k];
      break;
    }
    k -= static_cast<uint32_t>(s.size());
  }
  if (it == nullptr) {
    t.sub_step = 0;
    return 1;
  }
  if (it->op == Op::kWaitModelInit) {
    if ((parid_row_u32(id::status_general_bits) & kGeneralBitMbInit) != 0) return 0;
  } else if (it->when == nullptr || it->when()) {
    apply(*it);
  }
  ++t.sub_step;
  return 0;
}

// Shared parts.
constexpr SeqItem kLagLimits[] = {r4(id::lim_lag_err_stop_move, lag), r4(id::lim_lag_err_warning, lag)};
constexpr SeqItem kLagLimits2[] = {r4(id::lim_lag_err_stop_move, lag2), r4(id::lim_lag_err_warning, lag2)};
// The basis movement of the test speed: the speed of its direction, 0 for
// the other.
constexpr SeqItem kBasisSpeeds[] = {
    r4(id::basis_speed_pos_dir, abs_v, positive_speed),
    r4(id::basis_speed_neg_dir, zero, positive_speed),
    r4(id::basis_speed_neg_dir, abs_v, negative_speed),
    r4(id::basis_speed_pos_dir, zero, negative_speed),
};
constexpr SeqItem kBasisAccs[] = {
    r4(id::basis_acc_pos_dir, acc_or_limit<id::lim_max_acc_pos_dir>),
    r4(id::basis_dec_pos_dir, acc_or_limit<id::lim_max_dec_pos_dir>),
    r4(id::basis_acc_neg_dir, acc_or_limit<id::lim_max_acc_neg_dir>),
    r4(id::basis_dec_neg_dir, acc_or_limit<id::lim_max_dec_neg_dir>),
};
constexpr SeqItem kBasisRunAccs[] = {
    r4(id::basis_acc_pos_dir, a),
    r4(id::basis_dec_pos_dir, a),
    r4(id::basis_acc_neg_dir, a),
    r4(id::basis_dec_neg_dir, a),
};
// The limits of a trial, at least the saved ones, in the order the trial
// needs them.
constexpr SeqItem kTrialLimits[] = {
    r4(id::lim_max_acc_pos_dir, acc_at_least_saved<id::lim_max_acc_pos_dir>),
    r4(id::lim_max_acc_neg_dir, acc_at_least_saved<id::lim_max_acc_neg_dir>),
    r4(id::lim_max_dec_pos_dir, acc_at_least_saved<id::lim_max_dec_pos_dir>),
    r4(id::lim_max_dec_neg_dir, acc_at_least_saved<id::lim_max_dec_neg_dir>),
};
constexpr SeqItem kRunSpeeds[] = {r4(id::basis_speed_pos_dir, v), r4(id::basis_speed_neg_dir, v)};
constexpr SeqItem kRunSpeedLimits[] = {r4(id::lim_max_speed_pos_dir, v), r4(id::lim_max_speed_neg_dir, v)};
// The generator into the current loop, the set-current filters off unless
// the mode word keeps them.
constexpr SeqItem kCurrentExcitation[] = {
    u16(id::cctrl_additive_set_val_parid, generator_output),
    u16(id::isq_filter1_type, zero, filters_off),
    u16(id::isq_filter2_type, zero, filters_off),
    u16(id::isq_filter3_type, zero, filters_off),
};
// Vector control without feed forward.
constexpr SeqItem kVectorControl[] = {u16(id::ff_mode, zero), u8(id::ctrl_mode, vector_mode)};
// The position controller as a plain P controller of at most 50/s without
// limit.
constexpr SeqItem kPosGains[] = {
    r4(id::pctrl_prop_amp, pos_gain),
    r4(id::pctrl_int_action_time, zero),
    r4(id::pctrl_max_prop_action, unlimited),
    r4(id::pctrl_max_int_action, zero),
};
// The model-based speed control's gain, mixing and feedback, then the wait
// for its initialisation.
constexpr SeqItem kModelBased[] = {
    r4(id::mb_prop_amp_speed, present_speed_gain, model_based),
    r4(id::mb_mixing_ratio_speed, mix_ratio),
    u16(id::mb_feedback_mode, feedback_mode),
    wait_model_init(),
};
// The current loop carries the load torque (ParID 247).
constexpr SeqItem kLoadTorqueIn[] = {
    u16(id::cctrl_additive_set_val_parid, additive_torque_source),
    r4(id::cctrl_additive_torque, load_torque),
};
// The generator into the speed loop, the brake kept open, the position
// gain at most 50/s.
constexpr SeqItem kSpeedLoopExcitation[] = {
    u16(id::sctrl_parid_additive_set_val, generator_output),
    u16(id::brake_mode, brake_kept_open),
    r4(id::pctrl_prop_amp, pos_gain),
};
constexpr SeqItem kAddInput[] = {add_input()};
constexpr SeqItem kBrakeOpen[] = {u16(id::brake_mode, brake_kept_open)};

// Speed preparation.
constexpr SeqItem kSpeedGains[] = {
    r4(id::sctrl_prop_amp, speed_gain_preset),
    r4(id::sctrl_int_action_time, zero),
    filter_time(speed_filter_preset),
};
constexpr Segment kSpeedPrep[] = {kLagLimits,  kCurrentExcitation, kVectorControl, kPosGains,
                                  kSpeedGains, kBasisSpeeds,       kBasisAccs,     kModelBased};

// Position preparation.
constexpr Segment kPosPrep[] = {kLagLimits, kAddInput, kVectorControl, kPosGains, kBasisSpeeds, kBasisAccs};

// Loop tests.
constexpr SeqItem kTestCurrent[] = {u16(id::cctrl_additive_set_val_parid, generator_output)};
constexpr SeqItem kTestPosition[] = {
    u16(id::sctrl_parid_additive_set_val, zero),
    r4(id::cctrl_additive_torque, zero),
};
constexpr SeqItem kTestPositionTail[] = {
    r4(id::pctrl_prediction_time, zero),
    r4(id::pctrl_total_delay_time, zero),
    u16(id::brake_mode, brake_kept_open),
    fast_add_input(fast_position_loop),
};
constexpr Segment kTestCurrentPrep[] = {kTestCurrent};
constexpr Segment kTestSpeedPrep[] = {kLagLimits, kLoadTorqueIn, kSpeedLoopExcitation};
constexpr Segment kTestPositionPrep[] = {kLagLimits, kTestPosition, kVectorControl, kTestPositionTail};

// Feed-forward preparation.
constexpr SeqItem kFfHead[] = {
    u8(id::ctrl_mode, ff_ctrl_mode),
    r4(id::pctrl_max_prop_action, unlimited),
    r4(id::pctrl_prediction_time, ff_time),
    r4(id::pctrl_total_delay_time, ff_time),
    r4(id::ff_load_torque, zero),
    r4(id::ff_torque_pos_dir, zero),
    r4(id::ff_torque_neg_dir, zero),
    r4(id::ff_speed_torque_factor, zero),
    r4(id::ff_inertia, zero),
    r4(id::ff_acc_filter_tc, zero),
    r4(id::lim_jolt_time, zero),
    r4(id::lim_wait_time_target_pos_reached, zero),
};
constexpr SeqItem kFfBasisSpeeds[] = {r4(id::basis_speed_pos_dir, ff_basis_speed),
                                      r4(id::basis_speed_neg_dir, ff_basis_speed)};
constexpr SeqItem kFfFriction[] = {
    r4(id::ff_friction_c0, smallest_c0),
    r4(id::ff_friction_c1, zero),
    r4(id::ff_friction_c2, zero),
};
constexpr Segment kFfPrep[] = {kLagLimits,     kFfHead,       kRunSpeedLimits, kTrialLimits,
                               kFfBasisSpeeds, kBasisRunAccs, kBrakeOpen,      kFfFriction};
constexpr Segment kFfMove[] = {kTrialLimits, kRunSpeeds, kBasisRunAccs};

// Jolt preparation.
constexpr SeqItem kJoltHead[] = {r4(id::lim_jolt_time, zero)};
constexpr SeqItem kRunLimits[] = {
    r4(id::lim_max_acc_pos_dir, a),
    r4(id::lim_max_dec_pos_dir, a),
    r4(id::lim_max_acc_neg_dir, a),
    r4(id::lim_max_dec_neg_dir, a),
};
constexpr SeqItem kJoltTail[] = {r4(id::lim_wait_time_target_pos_reached, zero)};
constexpr Segment kJoltPrep[] = {kJoltHead, kRunSpeedLimits, kRunLimits, kRunSpeeds, kBasisRunAccs, kJoltTail};

// Load identification, by load state.
constexpr SeqItem kLoadSpeedLoopOpen[] = {
    r4(id::sctrl_prop_amp, zero),
    filter_time(zero),
    u16(id::sctrl_parid_additive_set_val, zero),
    r4(id::cctrl_additive_torque, zero),
    u16(id::brake_mode, brake_kept_open),
};
constexpr Segment kLoadPlantPrep[] = {kLagLimits2, kCurrentExcitation, kVectorControl, kLoadSpeedLoopOpen, kModelBased};
constexpr Segment kLoadInertiaPrep[] = {kLagLimits2, kLoadTorqueIn, kSpeedLoopExcitation};
constexpr SeqItem kLoadPosition[] = {r4(id::pctrl_prop_amp, zero), u16(id::brake_mode, brake_kept_open)};
constexpr Segment kLoadPositionPrep[] = {kLagLimits2, kAddInput, kLoadTorqueIn, kVectorControl, kLoadPosition};
constexpr Segment kLoadStandstillPrep[] = {kBrakeOpen};

}  // namespace

float tune_speed_gain_preset(float tf) {
  const float j = parid_row_f32(id::motor_inertia);
  const float kt = parid_row_f32(id::motor_torque_constant);
  const float ti = ireg_isq_filter_tc();
  const float delay = std::max(tf + kSpeedLoopDelay + ti, ti + kSpeedLoopDelayMin);
  return j * kPi * (1.0f / (kt * kSqrtHalf)) / delay;
}

float tune_speed_mix() {
  if (!model_based()) return 0.0f;
  const float j1 = parid_row_f32(id::mb_inertia1);
  const float j2 = parid_row_f32(id::mb_inertia2);
  return std::fabs(j1 + j2) > kEps ? j2 * kMixRatio / (j1 + j2) : 0.0f;
}

int32_t tune_prep_speed() { return run_sequence(kSpeedPrep); }
int32_t tune_prep_pos() { return run_sequence(kPosPrep); }

int32_t tune_prep_test() {
  switch (tune().mode_word) {
    case kTuneWordTestCurrent: return run_sequence(kTestCurrentPrep);
    case kTuneWordTestSpeed: return run_sequence(kTestSpeedPrep);
    case kTuneWordTestPosition: return run_sequence(kTestPositionPrep);
    default: return run_sequence({});
  }
}

int32_t tune_prep_ff() { return run_sequence(kFfPrep); }
int32_t ff_move1() { return run_sequence(kFfMove); }
int32_t tune_prep_jolt() { return run_sequence(kJoltPrep); }

int32_t ident_load_init_par2() {
  switch (tune().load_state) {
    case kLoadDrift:
    case kLoadSpeedPlant:
    case kLoadConstantTorque: return run_sequence(kLoadPlantPrep);
    case kLoadSpeedInertia: return run_sequence(kLoadInertiaPrep);
    case kLoadPositionLoop: return run_sequence(kLoadPositionPrep);
    case kLoadStandstill: return run_sequence(kLoadStandstillPrep);
    default: return run_sequence({});
  }
}

}  // namespace drv
