// The power meter: mean, minimum and maximum active power, mean reactive
// power and the energy taken and returned by the axis over an observation
// period, measured once per drive cycle from the current loop's d/q values
// and the inverter output power.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// The states of the meter's step.
inline constexpr int32_t kPmetCollecting = 1;
inline constexpr int32_t kPmetEndOfPeriod = 7;
inline constexpr int32_t kPmetReset = 8;

struct PowerMeterData {
  // Results of the last period.
  float mean_power;       // W, ParID 1144
  float min_power;        // W, ParID 1145
  float max_power;        // W, ParID 1146
  float mean_reactive;    // var, ParID 1147
  float spare[2];
  float consumed_energy;  // Ws, ParID 1148
  float produced_energy;  // Ws, ParID 1149
  uint8_t mode;           // ParID 1139
  uint8_t unused33;
  uint16_t trigger_parid;  // ParID 1141
  int32_t period;          // µs, ParID 1140
  int32_t act_cycle_time;  // µs, ParID 1142: length of the last period
  uint16_t cycle_counter;  // ParID 1143: completed periods
  uint8_t active;          // the step is listed
  uint8_t unused47;
  // The last sub-interval and the sums of the period.
  float sub_power, sub_reactive;
  float power_sum, reactive_sum;
  // Sample sums of the running sub-interval.
  float isd_sum, isq_sum, out_power_sum, usd_sum, usq_sum;
  int32_t samples;
  int32_t elapsed;         // µs
  int32_t sub_count;       // sub-intervals of the period
  float inv_sub_count;
  float isd_mean, isq_mean, usd_mean, usq_mean;
  int32_t state;           // kPmet*, 2..6 the evaluation steps
  int32_t sub_len;         // µs
  float sub_len_s;         // s
  int32_t grid;            // 50 or 60 (Hz of the sub-interval)
  int32_t next_sub_end;    // µs
  int32_t last_sub_end;    // µs
  float min_so_far, max_so_far;
  float consumed_so_far, produced_so_far;
  int32_t trigger_prev;
  I4Source trigger;
  int32_t stop;
  CycFctEl el;
};
static_assert(sizeof(PowerMeterData) % 4 == 0);

// Axis start: the trigger is the constant 0.
void init_pmet_first();
// The step of the cyclic list, once per drive cycle.
void pmet_cycle(void* argument);

std::span<const ParIdBinding> pmet_bindings();

}  // namespace drv
