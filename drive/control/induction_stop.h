// Induction stop: braking the motor electrically (DC braking, short-circuit
// braking, braking at the current limit) when a movement has to end without
// position or speed control.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

// "Induction stop was terminated".
inline constexpr uint16_t kErrInductionStopTerminated = 10500;

// Short-circuit states.
inline constexpr int32_t kScModulated = 0;
inline constexpr int32_t kScAfterOvervoltage = 1;
inline constexpr int32_t kScFull = 2;

// The working values of the induction stop (currents in A amplitude).
struct InductionStopData {
  // The stop detection of `induction_stop_finished`.
  int32_t counter;
  float last_x;
  float filt_change;
  int32_t counter_start;
  // DC braking.
  float dc_ramp_step;
  float dc_current;       // the DC-braking current (limit of the set value)
  float dc_set;           // the ramped set value
  // Short-circuit braking.
  float torque_lim;       // Nm, ParID 651
  float sc_current;       // ParID 950: the measured short-circuit current
  float ref;              // reference current in use
  float ref_peak;         // reference from the peak current
  float ref_rated;        // reference from the rated current
  float thr_lo, thr_up;   // thresholds in use
  float thr_lo_peak, thr_up_peak;
  float thr_lo_rated, thr_up_rated;
  float ref_min;          // the minimum usable reference current
  float g, h;             // cubic and linear coefficients in use
  float g_peak, h_peak;
  float g_rated, h_rated;
  float last_dev;         // the last control deviation
  int32_t restarts;
  int32_t sc_state;       // kSc*
  int32_t release_count;  // samples of the initial release pattern
  int32_t spare_arg;
  float torque_factor;    // Nm: K_M = 2 p psi^2 / L
  float current_factor;   // A: K_I = (4/3) psi / L
  uint32_t error_word_prev;  // the controller error word of the previous drive cycle
  float start_speed;      // rev/s: start of the braking at the current limit
};
static_assert(sizeof(InductionStopData) % 4 == 0);

// Chooses and starts the braking method of `type` (0 standard, 1 braking
// at the current limit, 3 short-circuit braking for every motor, 4 full
// short circuit).
void init_emergency_end(uint32_t type);
// Starts short-circuit braking (mode 102).
void shortcut_init();
// The current-loop step of short-circuit braking (mode 102).
void short_circuit_brake();
// The DC-braking step (mode 101), in the speed controller's slot.
void dcctrl();
// 1 once the motor has come to rest and the holding brake has engaged.
int32_t induction_stop_finished(float x);
// After motor data changes: the short-circuit constants and references.
void ksctrl_init();
// Limits `reference` and derives the thresholds and coefficients from it.
void ksctrl_init_ref(float reference);
// The reset of a switch-on.
void ksctrl_init_start();
// Resets the working values of the induction stop (at switch-on).
void induction_stop_reset();
// The DC-braking preset of a motor-data change (induction motor).
void induction_stop_dc_preset();
// The DC braking set value (A amplitude) of braking mode 101.
float induction_stop_dc_current();
// Called once per drive cycle: keeps the error word of the previous cycle.
void induction_stop_cycle();

std::span<const ParIdBinding> induction_stop_bindings();

}  // namespace drv
