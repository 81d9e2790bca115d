// Maximum torque per current for a synchronous motor with saliency (Ld < Lq):
// tables of d- and q-current by requested torque (rows) and speed (columns,
// column 0 the maximum-torque-per-current points, the others the
// field-weakening points), and the largest torque per speed. The drive's
// background task computes them, one step machine per table set handing the
// axis' background slot over; the reference generator interpolates its set
// currents from them while the function is active.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/runtime/fb/cycfct_list.h"

namespace drv {

inline constexpr unsigned kMtpcGrid = 40;
// Bit of the axis' initialisation flag word while the tables are computed.
inline constexpr uint32_t kInitStepMtpc = 4;

// Step machine states.
inline constexpr uint32_t kMtpcIdle = 0;
inline constexpr uint32_t kMtpcRequested = 1;
inline constexpr uint32_t kMtpcComputing = 2;
inline constexpr uint32_t kMtpcDone = 3;
inline constexpr uint32_t kMtpcRestart = 4;

struct MtpcTables {
  float id_tab[kMtpcGrid][kMtpcGrid];  // A, by torque row and speed column
  float iq_tab[kMtpcGrid][kMtpcGrid];  // A, non-negative
  float trq_grid[kMtpcGrid];           // A, torque-proportional current
  float isq_in;                        // A, ParID 1235
  float isd_in;                        // A, ParID 1236
  float trq_max;                       // A
  float flux_eff;                      // Vs
  float row_inv_step;                  // 1/A
  float spd_grid[kMtpcGrid];           // rev/s
  float col_trq_max[kMtpcGrid];        // A
  float fw_a, fw_b, fw_c;
  float flux_min;                      // Vs
  float trq_limit;                     // A
  float col_inv_step;                  // s/rev
  CycFctEl fw_steps_el;
  CycFctEl mtpc_steps_el;
  uint32_t mtpc_state;
  uint32_t fw_state;
  uint32_t active;
  uint32_t fw_valid;                   // the field-weakening columns are computed
  float spd_max;                       // rev/s
  // Counted up each time a step machine hands its computation the slot: a
  // computation that a restart overtook does not mark the new one done.
  uint32_t mtpc_run, fw_run;
};
static_assert(offsetof(MtpcTables, iq_tab) == kMtpcGrid * kMtpcGrid * 4);
static_assert(offsetof(MtpcTables, trq_grid) == 2 * kMtpcGrid * kMtpcGrid * 4);
static_assert(sizeof(MtpcTables) % 4 == 0);

// After a motor data change: both table sets, for a salient motor.
void mtpc_init();
// After a DC-bus change: the field-weakening tables only.
void mtpc_fw_init();
void mtpc_fw_init_fct();
// The two step machines (cyclic list) and the two computations (background).
void mtpc_init_steps(void* argument);
void mtpc_fw_init_steps(void* argument);
void mtpc_init_background();
void mtpc_fw_init_background();
// The set-current transformation of the reference generator.
void mtpc_refset();
void mtpc_activate();
void mtpc_off();

}  // namespace drv
