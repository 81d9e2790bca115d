// The jerk-limited discrete position profile. It works in per-cycle units
// (speed = position change per cycle, acceleration = speed change per
// cycle), so it is exact in the cycle grid: braking speeds follow from the
// discrete sum of a speed that falls by the deceleration each cycle. A
// moving average over the last N profile positions limits the jerk.
//
// Positions are pairs of an i32 count of units and an f32 fraction in
// (-1, 1), the fraction directly behind the integer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/runtime/parid_msg.h"

namespace drv {

struct SgenCommonRecord;

// "eps": the smallest value that counts as non-zero.
inline constexpr float kSpfEps = 1.1920929e-7f;
inline constexpr float kSpfFltMax = 3.4028235e38f;

// Profile modes: 115 moves to the target, 641 follows the speed source,
// every other value moves towards the commanded speed.
inline constexpr uint16_t kSpfModeTarget = 115;
inline constexpr uint16_t kSpfModeCycSpeed = 641;
// The move type whose end rule is that of cyclic position targets.
inline constexpr uint16_t kSpfMoveCycPos = 778;

inline constexpr int16_t kSpfMaxFilterLength = 1001;

// Errors of the profile.
inline constexpr uint16_t kErrPosSwLimitReached = 5003;  // "Positive SW limit reached"
inline constexpr uint16_t kErrNegSwLimitReached = 5004;  // "Negative SW limit reached"
inline constexpr uint16_t kErrParOutOfRange = kErrOutsideRange;
inline constexpr uint16_t kErrMemAlloc = 1009;           // "Error during memory allocation"

// One sample of the jerk filter.
struct SpfSample {
  int32_t integer;
  float fraction;
};
static_assert(sizeof(SpfSample) == 8);

struct SpfProfile {
  const int32_t* target_int;  // target position (the fraction follows at target_frac)
  const float* target_frac;
  const float* speed_source;  // units/s, mode 641
  int32_t out_pos;            // output set position
  float out_frac;
  uint16_t mode;
  uint16_t move_type;
  float jolt_time;  // s
  int16_t n;        // filter length
  int16_t settle;   // settle counter
  uint16_t hold;    // extrapolation hold counter
  int8_t extrapolate;
  int8_t filter_active;
  uint8_t sw_end_mode;  // bit 0: SW ends ignored
  int8_t brake_pos;     // limited by the positive SW end's braking curve
  int8_t brake_neg;
  uint8_t unused39;
  int32_t target_pos;  // internal target
  float target_pos_frac;
  int32_t prof_pos;  // profile position: the filter's input
  float prof_frac;
  float prof_speed;
  float acc_pos;
  float acc_neg;
  float dec_pos;
  float dec_neg;
  float sw_dec_pos;
  float sw_dec_neg;
  float target_speed;  // extrapolation: the target's last change; speed modes: before override
  float cmd_speed;     // with override; mode 641: the factor applied to the source
  float out_speed;
  float out_acc;
  float v_lim_pos;  // >= 0
  float v_lim_neg;  // <= 0
  // Jerk filter.
  int8_t f_warmup;
  uint8_t unused109;
  int16_t f_n;
  SpfSample* f_cur;
  SpfSample* f_end;
  int32_t f_out_pos;
  float f_out_frac;
  float f_warm_speed;
  SpfSample f_virtual;
  SpfSample* f_buf;
  alignas(8) double f_residual;  // the output's fractional part, kept in double precision
  double f_inv_n;
  SgenCommonRecord* common;  // owner of the stop-event bit
  uint32_t unused164;
};
static_assert(offsetof(SpfProfile, out_pos) == 12);
static_assert(offsetof(SpfProfile, target_pos) == 40);
static_assert(offsetof(SpfProfile, f_residual) == 144);
static_assert(sizeof(SpfProfile) == 168);

// Position pair arithmetic: the integer part of fraction + delta moves into
// the integer (truncated toward zero), the rest stays as the fraction.
void spf_pos_add(int32_t* integer, float* fraction, float delta);
// (a_int + a_frac) - (b_int + b_frac) as f32: integers first.
float spf_pos_diff(int32_t a_int, float a_frac, int32_t b_int, float b_frac);

// The discrete braking speed of distance d with deceleration a per cycle².
float spf_vta(float d, float a);
float spf_a_ta2_jolt(float d, float a);
// The signed braking distance of speed v with deceleration a.
float invspf_delta_x(float v, float a);
// The deceleration that stops speed v exactly within distance d.
float invspf_b_ta(float d, float v);
// The profile position that belongs to output x at constant speed v.
void inv_ruck_filter_x(int32_t x, float x_frac, float v, int16_t n, int32_t* out, float* out_frac);

// Restarts the jerk filter from output position x and speed v; the profile
// position becomes the matching filter input, the profile speed v.
void init_ruck_filter(SpfProfile* p, int32_t x, float x_frac, float v);
// Sets the jolt time (s) and the filter length: 0, or 1 after 1002 (answered)
// or 1009 (into the error FIFO; the previous filter stays).
uint16_t init_axlim_t_jolt(SpfProfile* p, float jolt_time);

// One profile step: 0 running, 1 ended.
uint16_t spf_cycle(SpfProfile* p);
// Brakes an externally given output at the SW ends: 1 when it stopped there.
uint16_t spf_sw_end(SpfProfile* p);

// The SW end positions the profiles brake at (the real axis' limits).
struct SpfSwEnds {
  int32_t positive;
  int32_t negative;
};
// Those of the current axis.
const SpfSwEnds& spf_sw_ends();

}  // namespace drv
