// The torque path of an axis: the transformation between torque and
// q current, the torque limiter and the torque control mode.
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
// limit follows the actual speed. In the torque control mode the drive
// follows a ramped torque set value instead of a speed or a position: its
// q current replaces the speed controller's output as the reference
// generator's set current, the speed and position controllers are held, and
// a proportional correction keeps the speed inside a ramped window. Torques
// are in Nm, currents in A amplitude, speeds in motor revolutions per
// second.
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

// ---- the torque control mode ----

// Commands of ParID 1380.
inline constexpr uint16_t kTctrlCmdStart = 258;
inline constexpr uint16_t kTctrlCmdStop = 259;

// States of the mode: off, active, and the two cycles of switching off
// (the speed controller's enable input back, then the set current and the
// position controller's enable input).
inline constexpr uint16_t kTctrlOff = 0;
inline constexpr uint16_t kTctrlActive = 1;
inline constexpr uint16_t kTctrlRestoreSpeedCtrl = 2;
inline constexpr uint16_t kTctrlRestoreCurrent = 3;

// Bits of the status (ParID 1387).
inline constexpr uint32_t kTctrlFlagActive = 0x1;
inline constexpr uint32_t kTctrlFlagTorqueReached = 0x2;
inline constexpr uint32_t kTctrlFlagSpeedLimit = 0x4;

struct TorqueControl {
  uint32_t set_parid;     // ParID 1381 (u16 value): source of the torque set value
  float set_value;        // Nm, ParID 1382: the default source
  float trq_ramp;         // Nm/s, ParID 1383
  float vlim_max;         // rev/s, ParID 1385
  float vlim_min;         // rev/s, ParID 1384
  float vlim_ramp;        // rev/s², ParID 1386: ramp of both speed limits
  uint16_t state;         // kTctrl*
  uint8_t unused26[2];
  uint32_t flags;         // ParID 1387, kTctrlFlag*
  const float* set_src;   // Nm: the variable of the source ParID
  float trq_ramped;       // Nm
  float isq_out;          // A: the q-current set value of the mode
  float vmax_ramped;      // rev/s
  float vmin_ramped;      // rev/s
  CycFctEl cyc_el;        // listed while the mode runs or switches off
};
static_assert(sizeof(TorqueControl) == 68);

// Start values of the torque control mode.
void init_tctrl_first();
// The mode's cyclic function, once per drive cycle at the front of the
// cyclic function list.
void tctrl_cycle(void* argument);
// Ends the mode (used by the movement stops): an active mode starts
// switching off; any other state stays.
void tctrl_off();
// Whether the mode is on (bit 0 of ParID 1387): from its start until it has
// switched off.
bool tctrl_active();

std::span<const ParIdBinding> tctrans_bindings();
std::span<const ParIdBinding> tlim_bindings();
std::span<const ParIdBinding> tctrl_bindings();

}  // namespace drv
