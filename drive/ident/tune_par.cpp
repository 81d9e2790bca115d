// The autotuning's parameters, its sub-mode table and its start values.
#include "drive/ident/tune_par.h"

#include <cfloat>
#include <cstddef>

#include "drive/ident/pident.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

namespace id = parid::id;

// Keeps the autotuning's parameters in the tune record of the current axis. init_tune_first gives
// the record its start values, and tune_bindings ties the ParIDs to its fields, with tune_para_wr
// as the handler that checks a write before storing it. The sub-mode table stands apart from
// these: get_tune_mode_config looks a sub-mode up in it and touches no axis state.
constexpr float kEps = 1.1920929e-7f;  // 2^-23, the smallest lag error and gain
constexpr float kMoveDistanceMax = 2147483520.0f;  // the largest f32 below 2^31
constexpr float kInertiaFreqMax = 2500.0f;         // Hz

// Start values.
constexpr float kStartPercentCurrent = 25.0f;
constexpr float kStartPercentSpeed = 50.0f;
constexpr float kStartLagError = 2000.0f;
constexpr uint32_t kStartPeriods = 1;
constexpr uint32_t kStartPrbsOrder = 9;
constexpr float kStartKvPercent = 100.0f;
constexpr float kStartResonanceFactor = 2.0f;
constexpr float kStartInertiaFLow = 10.0f;
constexpr float kStartInertiaFHigh = 40.0f;
constexpr float kStartKvMax = 2000.0f;

// One sub-mode and the run it selects. The mode word combines the kTuneWord bits: 0x1421 of
// sub-mode 8198 holds the speed group 0x1000, model-based control 0x400 and kept filters 0x20,
// with 1 left over.
struct SubModeRow {
  uint32_t sub_mode;
  uint32_t mode_word;
  uint32_t start_step;
  uint32_t variant;
};
// The search takes the first match, so a sub-mode may appear once; the order of the rows has no
// effect.
constexpr SubModeRow kSubModes[] = {
    {1, 0x2000, 20, 2},      {2, 0x1001, 1, 1},       {6, 0x1021, 1, 1},     {14, 0x10A1, 1, 1},
    {18, 0x1201, 1, 1},      {22, 0x1221, 1, 1},      {31, 0x4000, 39, 1},   {32, 0x8000, 51, 1},
    {33, 0x8001, 51, 1},     {34, 0x8002, 51, 1},     {36, 0x8008, 51, 1},   {37, 0x8009, 51, 1},
    {38, 0x800A, 51, 1},     {66, 0x1003, 1, 1},      {67, 0x1101, 1, 1},    {128, 0x1004, 1, 1},
    {130, 0x1005, 1, 1},     {146, 0x1205, 1, 1},     {194, 0x1007, 1, 1},   {195, 0x1105, 1, 1},
    {384, 0x100C, 1, 1},     {896, 0x101C, 1, 1},     {1026, 0x1041, 99, 1}, {8194, 0x1401, 1, 1},
    {8198, 0x1421, 1, 1},    {16385, 0x4001, 39, 1},  {16386, 0x4002, 39, 2}, {32768, 0x11000, 1, 1},
};

// A write of 0 stores the start value.
uint32_t init_par_signal_order(uint32_t v) { return v == 0 ? kStartPrbsOrder : v; }
// The value 0 lies outside the accepted 50 to 150 and is therefore free to mean the start value;
// -0 compares equal and does the same.
float init_par_kv_percent(float v) { return v == 0.0f ? kStartKvPercent : v; }
float init_par_kv_max(float v) { return v == 0.0f ? kStartKvMax : v; }

// A value that fails the check leaves the field untouched, so the earlier setting stays in force.
void wr_fl(float* field, float v, float min, float max) {
  if (check_range_fl(v, min, max) == 0) *field = v;
}
void wr_ui4(uint32_t* field, uint32_t v, uint32_t min, uint32_t max) {
  if (check_range_ui4(v, min, max) == 0) *field = v;
}

bool run_active() { return (glax->pident.flags & kPidentFlagActive) != 0; }

}  // namespace

// The whole record is overwritten, pointers included. A block still held in saved or a recording
// still held in the channels would lose its owner, so both have to be released before this is
// called.
void init_tune_first() {
  TuneState& t = glax->tune;
  t = TuneState{};
  t.max_percent_current = kStartPercentCurrent;
  t.max_percent_speed = kStartPercentSpeed;
  t.max_move_distance = 0.0f;
  t.max_lag_error = kStartLagError;
  t.num_exc_periods = kStartPeriods;
  t.prbs_order = kStartPrbsOrder;
  t.kv_percent = kStartKvPercent;
  t.resonance_factor = kStartResonanceFactor;
  t.inertia_f_low = kStartInertiaFLow;
  t.inertia_f_high = kStartInertiaFHigh;
  t.kv_max = kStartKvMax;
  // The cleared record holds null hooks; the empty function makes them callable before a run
  // installs its own.
  t.exc_hook = &drv_empty_fct;
  t.sv_hook = &drv_empty_fct;
}

// Two switches work in turn: the first decides whether the ParID may be written now, the second
// stores it with its range. A new parameter needs a case in both: missing from the first it is
// answered as an invalid ParID, missing from the second it is dropped silently.
void tune_para_wr(ParIdWrRec* rec) {
  TuneState& t = glax->tune;
  const uint16_t parid = rec->parid;
  // 1107 and 1108 are no limits of a run: they are taken at any time (a
  // valid float, like every f32 value of the drive).
  if (parid == id::tune_internal_1107) {
    wr_fl(&t.internal_1107, rec_f32(rec), -FLT_MAX, FLT_MAX);
    return;
  }
  if (parid == id::tune_internal_1108) {
    wr_fl(&t.internal_1108, rec_f32(rec), -FLT_MAX, FLT_MAX);
    return;
  }
  switch (parid) {
    case id::tune_max_percent_rated_current:
    case id::tune_max_percent_speed_limit:
    case id::tune_max_move_distance:
    case id::tune_max_lag_err:
    case id::tune_num_exc_periods:
    case id::tune_order_exc_signal:
    case id::tune_option_control_bits:
    case id::tune_percent_prop_amp:
    case id::tune_factor_resonance_detection:
    case id::tune_lower_freq_inertia:
    case id::tune_upper_freq_inertia:
    case id::tune_delay_time_transients:
    case id::tune_max_prop_amp:
    case id::tune_acc:
      if (run_active()) return;  // the run's limits stay: ignored, no answer
      break;
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
  switch (parid) {
    case id::tune_max_percent_rated_current: wr_fl(&t.max_percent_current, rec_f32(rec), 10.0f, 100.0f); break;
    case id::tune_max_percent_speed_limit: wr_fl(&t.max_percent_speed, rec_f32(rec), -100.0f, 100.0f); break;
    case id::tune_max_move_distance: wr_fl(&t.max_move_distance, rec_f32(rec), 0.0f, kMoveDistanceMax); break;
    case id::tune_max_lag_err: wr_fl(&t.max_lag_error, rec_f32(rec), kEps, FLT_MAX); break;
    case id::tune_num_exc_periods: wr_ui4(&t.num_exc_periods, rec_u32(rec), 1, 5); break;
    case id::tune_order_exc_signal: {
      const uint32_t v = rec_u32(rec);
      // Tested before the range, because 0 would fail the check against 7 to 11. A write of 0
      // stores 9, a write of 8 stores 8, and 12 changes nothing.
      if (v == 0) {
        t.prbs_order = init_par_signal_order(v);
      } else {
        wr_ui4(&t.prbs_order, v, 7, 11);
      }
      break;
    }
    case id::tune_option_control_bits: wr_ui4(&t.options, rec_u32(rec), 0, 3); break;
    case id::tune_percent_prop_amp: {
      const float v = rec_f32(rec);
      if (v == 0.0f) {
        t.kv_percent = init_par_kv_percent(v);
      } else {
        wr_fl(&t.kv_percent, v, 50.0f, 150.0f);
      }
      break;
    }
    case id::tune_factor_resonance_detection: wr_fl(&t.resonance_factor, rec_f32(rec), 0.0f, FLT_MAX); break;
    // The two inertia frequencies bound each other, so the order of writes matters. To go from 10
    // and 40 Hz to 50 and 100 Hz the upper one has to come first, since 50 is refused while the
    // upper is 40.
    case id::tune_lower_freq_inertia: wr_fl(&t.inertia_f_low, rec_f32(rec), 0.0f, t.inertia_f_high); break;
    case id::tune_upper_freq_inertia:
      wr_fl(&t.inertia_f_high, rec_f32(rec), t.inertia_f_low, kInertiaFreqMax);
      break;
    case id::tune_delay_time_transients: wr_fl(&t.transient_delay, rec_f32(rec), 0.0f, FLT_MAX); break;
    case id::tune_max_prop_amp: {
      const float v = rec_f32(rec);
      if (v == 0.0f) {
        t.kv_max = init_par_kv_max(v);
      } else {
        // The lower bound refuses negative gains; 0 has been handled above as the request for the
        // start value.
        wr_fl(&t.kv_max, v, kEps, FLT_MAX);
      }
      break;
    }
    case id::tune_acc: wr_fl(&t.acceleration, rec_f32(rec), 0.0f, FLT_MAX); break;
    default: break;
  }
}

// Sub-mode 16386, for example, yields mode word 0x4002, start step 39 and variant 2. The outputs
// stay unset for an unknown sub-mode, so the return value has to be tested first.
int32_t get_tune_mode_config(uint32_t sub_mode, uint32_t* mode_word, uint32_t* start_step, uint32_t* variant) {
  for (const SubModeRow& r : kSubModes) {
    if (r.sub_mode != sub_mode) continue;
    *mode_word = r.mode_word;
    *start_step = r.start_step;
    *variant = r.variant;
    return 0;
  }
  return 1;
}

namespace {

// Offsets count from the start of the axis record, not from its tune part, so one table serves the
// records of all axes.
#define AX(member) offsetof(DrvAxisRecord, tune.member)
// The two rows without a handler, step and estimated inertia, are values the autotuning itself
// produces; the others go through tune_para_wr.
const ParIdBinding kBindings[] = {
    {id::tune_max_percent_rated_current, AX(max_percent_current), &tune_para_wr},
    {id::tune_max_percent_speed_limit, AX(max_percent_speed), &tune_para_wr},
    {id::tune_max_move_distance, AX(max_move_distance), &tune_para_wr},
    {id::tune_max_lag_err, AX(max_lag_error), &tune_para_wr},
    {id::tune_step, AX(step), nullptr},
    {id::tune_num_exc_periods, AX(num_exc_periods), &tune_para_wr},
    {id::tune_internal_1107, AX(internal_1107), &tune_para_wr},
    {id::tune_internal_1108, AX(internal_1108), &tune_para_wr},
    {id::tune_estimated_inertia, AX(estimated_inertia), nullptr},
    {id::tune_order_exc_signal, AX(prbs_order), &tune_para_wr},
    {id::tune_option_control_bits, AX(options), &tune_para_wr},
    {id::tune_percent_prop_amp, AX(kv_percent), &tune_para_wr},
    {id::tune_factor_resonance_detection, AX(resonance_factor), &tune_para_wr},
    {id::tune_lower_freq_inertia, AX(inertia_f_low), &tune_para_wr},
    {id::tune_upper_freq_inertia, AX(inertia_f_high), &tune_para_wr},
    {id::tune_delay_time_transients, AX(transient_delay), &tune_para_wr},
    {id::tune_max_prop_amp, AX(kv_max), &tune_para_wr},
    {id::tune_acc, AX(acceleration), &tune_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> tune_bindings() { return kBindings; }

}  // namespace drv
