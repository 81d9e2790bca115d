// Position and flux observers for encoderless control, and the fields of
// the slip compensation that share their area of the axis record.
#pragma once

#include <cstddef>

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

// The observer area of the axis record.
struct ObserverArea {
  SlipCompensation slip;
};

// Start values of the observers; their step stays the empty hook.
void init_slfoc_first();

}  // namespace drv
