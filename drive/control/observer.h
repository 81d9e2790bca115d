// Position and flux observers for encoderless control: the parameters of
// the transition between encoder-based and observer-based operation, and
// the fields of the slip compensation that share the observers' area of the
// axis record. The observer slots, the voltage observer and the stall
// detection are stand-ins until "Drive firmware: position observers for
// encoderless control, and U/f control" builds them: no observer runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

// Slip compensation of U/f control (induction motor).
struct SlipCompensation {
  float slip_factor;  // ParID 957: 0 = off
  float slip_out;     // rev/s, ParID 958 (also the filter state)
  float id_flt;       // A, ParID 956: filtered flux-producing current
  float iq_rot;       // A: torque-producing current
  float id_rot;       // A: flux-producing current before filtering
  float slip_angle;   // rad
  float slip_gain;    // Rr / (2 pi p Lr)
  float slip_max;     // 0.9 slip_gain / sigma
  float slip_a;       // current-loop sample time Rr / Lr
  float slip_1ma;     // 1 - slip_a
  float slip_nmin;    // rev/s
};
static_assert(sizeof(SlipCompensation) == 44);

// The encoderless control's transition between encoder and observer (its
// state, ParID 1334, is the virtual encoder's blend factor).
struct ElcTransition {
  float level;        // ParID 805
  float zone;         // ParID 806
  float zone_inv;     // 1 / zone (8388608 for a zone of 0)
  float time;         // s, ParID 1335
  float rate;         // per half drive cycle
  float weight[2];    // the two transition weights
  float stop_time;    // s, ParID 1333: whole drive cycles
  uint32_t stop_cycles;
  uint32_t stop_count;
};
static_assert(sizeof(ElcTransition) == 40);

// The observer area of the axis record.
struct ObserverArea {
  SlipCompensation slip;
  ElcTransition elc;
};

// Start values of the observers (axis start-up): the transition parameters
// at rest, the slip compensation off.
void init_slfoc_first();

std::span<const ParIdBinding> observer_bindings();

}  // namespace drv
