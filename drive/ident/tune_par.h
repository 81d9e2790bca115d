// The autotuning's configuration: its parameters (ParIDs 1101..1120), the
// sub-mode table that turns the sub-mode (ParID 1125) of mode 30 into the
// mode word the rest of the autotuning reads, and the start values of an
// axis.
//
// While a run is active (ParID 1126 bit 0) the parameters keep their values:
// a write to any of them except 1107 and 1108 is ignored without an answer,
// so that a run never sees its limits change under it.
#pragma once

#include <cstdint>
#include <span>

#include "drive/ident/matrix.h"
#include "drive/ident/tune_saved.h"
#include "parid/drive_table.h"

namespace drv {

// Bits of the mode word (`TuneModeWord`).
inline constexpr uint32_t kTuneWordKeepFilters = 0x20;    // set-current filters left as they are
inline constexpr uint32_t kTuneWordModelBased = 0x400;    // model-based speed control
inline constexpr uint32_t kTuneWordSpeedGroup = 0x1000;   // speed-controller runs
inline constexpr uint32_t kTuneWordPosition = 0x2000;     // position controller
inline constexpr uint32_t kTuneWordTest = 0x4000;         // loop tests 0x4000..0x4002
inline constexpr uint32_t kTuneWordTestCurrent = 0x4000;
inline constexpr uint32_t kTuneWordTestSpeed = 0x4001;
inline constexpr uint32_t kTuneWordTestPosition = 0x4002;
inline constexpr uint32_t kTuneWordFeedForward = 0x8000;  // feed forward 0x8000..0x800A
inline constexpr uint32_t kTuneWordTwoMass = 0x10000;     // two-mass identification

// Option control bits (ParID 1111).
inline constexpr uint32_t kTuneOptLoadFirst = 0x1;       // identify load and inertia first
inline constexpr uint32_t kTuneOptConstantSpeed = 0x2;   // measure during a constant-speed move

// What the signal-generator start of a run writes (ParIDs 811..814, 1117,
// 1118).
struct TuneExcitation {
  float amplitude;  // ParID 812
  float frequency;  // ParID 814, Hz: PRBS bits/s, chirp repetitions/s
  float offset;     // ParID 813
  float f_start;    // ParID 1117, Hz
  float f_stop;     // ParID 1118, Hz
  uint32_t type;    // ParID 811: `SigGenType` 3, 5 or 6
};
static_assert(sizeof(TuneExcitation) == 24);

// The result of one repetition of the speed evaluation.
struct SpeedTuneResult {
  float kv;                // speed gain
  float tn;                // s, integral action time
  float tf;                // s, speed filter time
  float isq_filter[3][7];  // per set-current filter: type, A0, A1, A2, B0, B1, B2
  float mix_ratio;         // model-based mixing ratio
  uint32_t fb_mode;        // model-based feedback mode
  float lowpass_freq;      // Hz, the low-pass the gain was tuned with
  float inertia;           // kg m^2, estimate
};
static_assert(sizeof(SpeedTuneResult) == 112);

// The result of the position evaluation.
struct PosTuneResult {
  float kv;  // position gain
  float reserved[4];
};
static_assert(sizeof(PosTuneResult) == 20);

struct TuneState {
  float max_percent_current;   // ParID 1101, % of the smaller rated current
  float max_percent_speed;     // ParID 1102, % of the speed limit
  float max_move_distance;     // ParID 1103, position units
  float max_lag_error;         // ParID 1104, position units
  uint32_t step;               // ParID 1105: step of the step machine
  uint32_t num_exc_periods;    // ParID 1106
  float internal_1107;         // ParIDs 1107, 1108: stored only
  float internal_1108;
  float estimated_inertia;     // ParID 1109, kg m^2
  uint32_t prbs_order;         // ParID 1110
  uint32_t options;            // ParID 1111: kTuneOpt*
  float kv_percent;            // ParID 1112, %
  float resonance_factor;      // ParID 1113
  float inertia_f_low;         // ParID 1114, Hz
  float inertia_f_high;        // ParID 1115, Hz
  float transient_delay;       // ParID 1116, s
  float kv_max;                // ParID 1119
  float acceleration;          // ParID 1120
  uint32_t sub_step;           // step inside a sequence
  uint32_t pos_monitor;        // the position monitor watches the run
  uint32_t mode_word;          // `TuneModeWord` of the run
  uint32_t variant;            // 1 or 2, from the sub-mode table
  void (*exc_hook)();          // excitation hook, twice per cycle
  void (*sv_hook)();           // set-value hook, twice per cycle
  TuneExcitation exc;          // the excitation of the next measurement
  TuneSavedParams* saved;      // the controller parameters before the run
  TuneSavedParams* working;    // the values the write-back writes
  uint32_t data_saved;         // the saved copy holds the values
  uint32_t restore;            // the write-back restores the saved values
  uint32_t seq_running;        // a preparation sequence has run
  // The recording: two channels of N = P x periods samples, one sample at
  // every D-th call of the sample hook.
  Matrix ch1;
  Matrix ch2;
  const float* src1;           // what the channels record
  const float* src2;
  void (*trace_fn)(uint32_t i);  // stores sample i
  uint32_t sample_index;
  uint32_t dec_counter;        // 1 at the start of a recording
  uint32_t decimation;         // D
  uint32_t samples;            // P, per period
  uint32_t n_samples;          // N
  uint32_t freq_points;        // F = P / 2 + 1
  float ts;                    // s, D x the speed-controller cycle time
  uint32_t settle_delay;       // cycles between excitation and recording
  // The stationarity test: calls left, calls of the window so far, the
  // window's sum and the previous window's.
  uint32_t stat_wait;
  uint32_t stat_count;
  float stat_sum;
  float stat_ref;
  // The run's movement, repetitions and load identification.
  float speed;                 // units/s, test speed v (sign = direction)
  float accel;                 // units/s^2, test acceleration a
  uint32_t repetitions;        // evaluations of the path
  uint32_t load_state;         // `LoadIdentState`
  float load_torque;           // Nm, found by the load identification
  float load_accel;            // rad/s^2, without drive torque (sign inverted)
  uint32_t samples_recorded;   // samples of a recording stopped early, 0 = full
  int32_t start_int;           // position where the monitored part began
  float start_frac;
  float jolt_result;           // s
  float watch_mean;            // the loop tests' online watch: running mean
  uint32_t watch_count;        // and its count
  SpeedTuneResult speed_results[3];  // per repetition of the speed path
  PosTuneResult pos_result;
};
static_assert(sizeof(TuneState) == 628);

// `LoadIdentState` values.
inline constexpr uint32_t kLoadDrift = 0;          // drift without drive torque
inline constexpr uint32_t kLoadSpeedPlant = 1;     // speed-loop plant
inline constexpr uint32_t kLoadPositionLoop = 3;   // position loop
inline constexpr uint32_t kLoadStandstill = 6;     // torque at standstill
inline constexpr uint32_t kLoadSpeedInertia = 7;   // speed-loop inertia estimate
inline constexpr uint32_t kLoadConstantTorque = 11;  // constant torque

// Start values of the current axis' autotuning.
void init_tune_first();

// Write handler of ParIDs 1101..1104, 1106..1108, 1110..1116, 1119, 1120.
struct ParIdWrRec;
void tune_para_wr(ParIdWrRec* rec);

// The sub-mode table of mode 30: 0 with the mode word, start step and
// variant of `sub_mode` stored, 1 (nothing stored) for a sub-mode it lacks.
int32_t get_tune_mode_config(uint32_t sub_mode, uint32_t* mode_word, uint32_t* start_step, uint32_t* variant);

std::span<const ParIdBinding> tune_bindings();

}  // namespace drv
