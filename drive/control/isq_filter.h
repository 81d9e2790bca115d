// The set-current filters of an axis: three configurable stages between the
// torque limiter and the current limits of the reference generator.
//
// Each stage is one of ten types (ParIDs 1030..1032): off, second-order
// low-pass, notch, free second-order coefficients, overload limiter,
// two-sided limiter, multiply-add, speed-dependent limiter, torque-additive
// limiter and pole-zero biquad. The designed filters map continuous poles
// and zeros to z = exp(s Ts), Ts the speed-loop sample time. An older
// interface (ParIDs 226, 227) configures stage 1 as a notch; once one
// interface has enabled a stage, the other is refused for the rest of the
// run. Currents are in A amplitude, frequencies in Hz.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr uint16_t kErrFilterIfActive = 6050;  // "Write parameter not allowed: Set current filter or notch filter active"

inline constexpr unsigned kIsqFilterStages = 3;

// Filter types (ParIDs 1030..1032).
inline constexpr uint32_t kIsqFilterOff = 0;
inline constexpr uint32_t kIsqFilterLowpass = 1;
inline constexpr uint32_t kIsqFilterNotch = 2;
inline constexpr uint32_t kIsqFilterFree = 3;
inline constexpr uint32_t kIsqFilterOverload = 4;
inline constexpr uint32_t kIsqFilterLimiter = 5;
inline constexpr uint32_t kIsqFilterMultAdd = 6;
inline constexpr uint32_t kIsqFilterSpeedLimiter = 7;
inline constexpr uint32_t kIsqFilterTorqueAdd = 8;
inline constexpr uint32_t kIsqFilterBiquad = 9;

// Which interface configured the stages.
inline constexpr uint32_t kFilterIfNone = 0;
inline constexpr uint32_t kFilterIfTypes = 1;  // the type ParIDs
inline constexpr uint32_t kFilterIfNotch = 2;  // stage 1 as notch through 226/227

// A live source: integer variable + float variable.
struct IsqFilterSource {
  const int32_t* integer;
  const float* fraction;
};

struct IsqFilterStage;
using IsqFilterFct = float (*)(IsqFilterStage* stage, float x);

struct IsqFilterStage {
  uint32_t enabled;  // 1: the stage runs
  uint32_t type;     // ParIDs 1030..1032 (u16 value)
  float a0, a1, b0, b1, b2;  // coefficients (ParIDs 1033..1047)
  // Working coefficients; the limiter types keep their parameters here.
  float den2;  // on y[k-2]; type 7: A0
  float den1;  // on y[k-1]; type 7: A1
  float num2;  // on x[k-2]; type 4: the immediate limit L (A)
  float num1;  // on x[k-1]; type 4: the rate R per sample (A)
  float num0;  // on x[k]
  // State: the last two inputs and outputs. Type 4 keeps its passed excess
  // in y1; types 7 and 8 leave their limit in y1 (and type 8 its additive
  // current in y2) for reading.
  float x1, x2, y1, y2;
  IsqFilterSource c0_src;
  IsqFilterSource c1_src;
  uint16_t c0_parid;  // ParIDs 824..826
  uint16_t c1_parid;  // ParIDs 827..829
  IsqFilterFct fn;
};
static_assert(sizeof(IsqFilterStage) == 88);

struct IsqFilters {
  IsqFilterStage stage[kIsqFilterStages];
  float notch_freq;    // Hz, ParID 226
  float notch_bw;      // Hz, ParID 227
  uint32_t filter_if;  // kFilterIf*
};
static_assert(sizeof(IsqFilters) == 3 * 88 + 12);

// Step functions of the stage types.
float isq_filter_fct_disable(IsqFilterStage* stage, float x);
float isq_filter_fct_std(IsqFilterStage* stage, float x);
float isq_filter_fct_lim3(IsqFilterStage* stage, float x);
float isq_filter_fct_lim(IsqFilterStage* stage, float x);
float isq_filter_fct_mult_add(IsqFilterStage* stage, float x);
float isq_filter_fct_lim2(IsqFilterStage* stage, float x);
float isq_filter_fct_torqaddlim(IsqFilterStage* stage, float x);

// Axis start-up: every stage off with unconnected sources, no interface.
void init_isq_filter_var();
// Clears the state of one stage (all three at controller switch-on).
void isq_filter_init(IsqFilterStage* stage);
void isq_filter_init_all();
// Coefficient designers for the speed-loop sample time ts (s).
void isq_filter_lowpass_init(IsqFilterStage* stage, float ts);
void isq_filter_bandstop_init(IsqFilterStage* stage, float f0, float bw, bool unity_numerator, float ts);
void isq_filter_biquad_init(IsqFilterStage* stage, float ts);
// Configures stage `index` (0..2) as `type`: 0, or the error answered (the
// stage then stays as it was).
uint16_t isq_filter_type_set(unsigned index, uint32_t type);
// A new speed-loop sample time: every enabled stage is configured again.
void isq_filter_cycle_time_changed();
// The three stages in series on the set current (A).
float isq_filters_run(float isq);

std::span<const ParIdBinding> isq_filter_bindings();

}  // namespace drv
