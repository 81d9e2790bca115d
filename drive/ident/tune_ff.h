// The autotuning's feed-forward identification from recorded test moves:
// the least-squares fit of inertia, speed torque factor, Coulomb torques
// and offset torque to the set speed and the motor torque of one move, the
// friction model after a reversal (feed-forward mode 2), and the end step
// that puts the results into the working copy. Background steps.
#pragma once

#include <cstdint>

namespace drv {

// Information of an identified inertia that is not positive (10100); also
// a recording with fewer rows than the fit has regressors.
inline constexpr uint16_t kTuneInfoFfInertia = 5;
// Information of a friction model without C0 (feed-forward mode 2).
inline constexpr uint16_t kTuneInfoFfFriction = 17;

// The feed-forward results of a run.
struct TuneFfResult {
  float t0;     // Nm, offset (load) torque, ParID 746
  float f_pos;  // Nm, Coulomb torque positive, ParID 87
  float f_neg;  // Nm, Coulomb torque negative, ParID 89
  float b;      // Nm per rev/s, speed torque factor, ParID 24
  float j;      // kg m^2, inertia, ParID 301
  float c0;     // friction model, ParIDs 1595..1597
  float c1;
  float c2;
};
static_assert(sizeof(TuneFfResult) == 32);

// The current axis' feed-forward results (null when all 64 places are
// taken by other axes).
TuneFfResult* tune_ff_result();

// Background step: the fit of the current axis' recording (channel 1 the
// set speed in units/s, channel 2 the motor torque in Nm, at the
// recording's sample time) by its mode word; the friction model as well
// when the feed-forward mode (ParID 1393) is 2 and the word is 0x8000.
// Fewer samples than regressors, or a fit that cannot be solved: quality 0
// with information 5.
void tune_calc_ff();
// Background step: working copy := saved copy, then the feed-forward
// results and controller mode 33 in the working copy; quality 0 with
// information 5 unless the inertia is positive, with information 17 when
// feed-forward mode 2 lacks C0.
void tune_end_ff();

}  // namespace drv
