// The autotuning's load and inertia identification: what its open-loop
// measurements (the drift without drive torque, the run-up with a constant
// torque, the torque at standstill) and the closed speed loop's response
// give for the load torque and the inertia (ParID 1109). Background steps.
#pragma once

#include <cstdint>

namespace drv {

// Information of a standstill torque not below the rated torque (10100).
inline constexpr uint16_t kTuneInfoStandstillTorque = 6;

// The evaluation of the current axis' load state from its recording (the
// first `samples_recorded` samples when the recording stopped early).
void tune_calc_ident_load();
// The end of an inertia estimate: nothing of the controller changes
// (working copy := saved copy), quality 100.
void tune_end_inertia();

// The load-present flag of the current axis' run (null without a run):
// set by the drift measurement when the drift exceeds the noise.
uint8_t* tune_load_present();

}  // namespace drv
