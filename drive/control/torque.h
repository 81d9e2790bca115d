// The torque path of an axis: the transformation between torque and
// q current, and the torque limiter.
//
// Every place of the drive that turns a torque into a q-current set value,
// or a q current into a torque, goes through tctrans_isq / tctrans_trq. For a
// synchronous motor the characteristic is linear (the torque constant) up to
// a knee and continues above it with the saturation slope through the peak
// point; in mode 2 the rotor flux is estimated on line and the linear branch
// follows it. The torque limiter turns four torque limits (acceleration and
// deceleration, each direction) with their overrides into the positive and
// negative q-current limits (ParIDs 1270, 1271) that the reference generator
// applies; the transition between the acceleration and the deceleration
// limit follows the actual speed. Torques are in Nm, currents in A
// amplitude.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Drive errors and warnings of the torque path.
inline constexpr uint16_t kErrNotForMotorType = 75;      // "Parameter is not allowed for selected motor type"
inline constexpr uint16_t kErrTorqueAbovePeak = 6038;    // "Torque limit higher than peak motor torque"
inline constexpr uint16_t kWarnTlimAboveMax = 38001;     // "Torque limiter: Limit value higher than maximum value"

// Transformation modes (ParID 1637).
inline constexpr uint32_t kTctransIntersection = 0;
inline constexpr uint32_t kTctransStallPoint = 1;
inline constexpr uint32_t kTctransFluxEstimation = 2;

// The torque-current transformation of an axis.
struct TorqueCurrentTransform {
  uint32_t mode;          // ParID 1637 (u16 value)
  float knee_current;     // A: q current at the knee
  float knee_torque;      // Nm: torque at the knee
  float sat_slope_trq;    // Nm/A above the knee
  float sat_slope_cur;    // A/Nm above the knee
  float kt_factor;        // factor on the torque constant below the knee (mode 2)
  float kt_factor_inv;
  float reluct_factor;    // Nm/A²: 1.5 p (Ld - Lq)
  float blend_speed;      // rev/s: 10 / pole pairs
  float blend_gain;       // s/rev: pole pairs / 5
  float flux_est;         // Vs, ParID 1639
  float isq_est;          // A: q current of the observer model
  uint32_t res_temp_parid;    // ParID 1638 (u16 value)
  const float* res_temp_ptr;  // degrees Celsius
};
static_assert(sizeof(TorqueCurrentTransform) == 56);

// The limit entries, in their order in the limiter.
inline constexpr unsigned kTlimT1Pos = 0;
inline constexpr unsigned kTlimT1Neg = 1;
inline constexpr unsigned kTlimT2Pos = 2;
inline constexpr unsigned kTlimT2Neg = 3;
inline constexpr unsigned kTlimEntries = 4;

// Torque limiter modes (ParID 1480).
inline constexpr uint32_t kTlimOff = 0;
inline constexpr uint32_t kTlimFixed = 1;
inline constexpr uint32_t kTlimSources = 2;

struct TorqueLimitEntry {
  uint32_t override_pct;  // %, 0..200 (ParIDs 344, 346, 374, 375; u8 value)
  float torque;           // Nm (ParIDs 248, 249, 348, 349)
  float eff_torque;       // Nm: override x torque x 0.01
  float isq_limit;        // A
};
static_assert(sizeof(TorqueLimitEntry) == 16);

struct TorqueLimiter {
  uint32_t mode;                           // ParID 1480 (u16 value)
  TorqueLimitEntry limits[kTlimEntries];   // T1_POS, T1_NEG, T2_POS, T2_NEG
  uint32_t status;                         // ParID 1481 (u16 value)
  uint32_t add_parid;                      // ParID 1483 (u16 value)
  uint32_t src_parid[kTlimEntries];        // ParIDs 1484..1487 (u16 values)
  float pos_limit;                         // A, ParID 1270
  float neg_limit;                         // A, ParID 1271 (a magnitude)
  float out_current;                       // A, ParID 1482
  const float* add_src;                    // A: additive output current
  CycFctEl cyc_el;
  const float* src_ptr[kTlimEntries];      // Nm: the limit sources of mode 2
  float max_isq;                           // A: 1.001 x the peak current amplitude
  float max_torque;                        // Nm: torque of the peak current amplitude
};
static_assert(sizeof(TorqueLimiter) == 148);

// ---- torque and current ----

// The record's constants from the motor data (after every motor-data change
// and mode write).
void tctrans_init();
// The q current (A) of a torque (Nm), and the torque of a q current.
float tctrans_isq(float torque);
float tctrans_trq(float isq);
// The torque hook of the synchronous motor's vector control: motor torque
// (ParID 277), flux estimate and powers, once per drive cycle.
void t_ctrl_sm();

// ---- the torque limiter ----

// Start values of the torque limiter.
void init_tlim_first();
// The four limits from the motor data.
void ctrl_init_tlim();
// The cyclic functions of modes 1 and 2.
void tlim_cycle_1();
void tlim_cycle_2();
// The check and update of one entry: 0 accepted (38001 reported when the
// current had to be reduced), 1 refused after the error answer.
uint16_t para_wr_tlim_ovr_trq(TorqueLimitEntry* entry, uint32_t override_pct, float torque);
// The additive output current that the reference generator adds after the
// limit (A).
float tlim_add_current();

// ---- torque control (stand-in) ----

// Start values of torque control.
void init_tctrl_first();

std::span<const ParIdBinding> tctrans_bindings();
std::span<const ParIdBinding> tlim_bindings();

}  // namespace drv
