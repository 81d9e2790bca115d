// The preparation sequences of the autotuning's measurements: the internal
// ParID writes that set the drive up for a run of the speed or position
// controller, a loop test, a feed-forward, load or jolt measurement.
//
// Each call makes at most one write and advances to the next sub-step; a
// sub-step whose condition does not hold writes nothing but still takes
// its call. A write the ParID's handler refuses goes into the error FIFO
// and the sequence goes on. Every sequence sets the sequence-running flag
// (so that the write-back writes the saved values back) and returns 0 while
// it runs, 1 in the call after its last sub-step, with the sub-step 0
// again.
#pragma once

#include <cstdint>

namespace drv {

// The speed controller's measurements (lag limits, the generator into the
// current loop, filters off, vector control, the gain preset, the basis
// movement of the test speed, the model-based mixing).
int32_t tune_prep_speed();
// The position controller's measurement: the generator into the position
// cycle's additive input.
int32_t tune_prep_pos();
// The loop test of the mode word (0x4000, 0x4001, 0x4002; any other word
// has nothing to write).
int32_t tune_prep_test();
// The feed-forward measurement's limits and basis movement.
int32_t tune_prep_ff();
// The limits and basis movement of each feed-forward trial move.
int32_t ff_move1();
// The jolt measurement's limits and basis movement.
int32_t tune_prep_jolt();
// The load identification's set-up for its load state (0, 1 and 11; 3;
// 6; 7; any other state has nothing to write).
int32_t ident_load_init_par2();

// The speed-controller gain preset the speed preparation writes (ParID
// 253), from the motor inertia and torque constant and the loop's delays;
// `tf` the speed filter time, s.
float tune_speed_gain_preset(float tf);
// The model-based mixing ratio (ParID 1628): J2 x 0.7 / (J1 + J2) with
// model-based control, else 0.
float tune_speed_mix();

}  // namespace drv
