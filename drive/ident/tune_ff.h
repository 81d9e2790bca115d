// The autotuning's feed-forward identification from recorded test moves:
// the set-up of the trial moves, the recording of a move, the
// least-squares fit of inertia, speed torque factor, Coulomb torques and
// offset torque to the set speed and the motor torque of one move, the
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

// What a feed-forward run keeps between its trial moves.
struct TuneFfTrial {
  float torque_limit;    // Nm, the torque the trials aim at
  float saved_accel;     // units/s^2, acceleration of the previous trial
  float wait;            // s, pause before and after each move
  float distance;        // units, relative distance of a move
  float peak_torque;     // Nm, largest |motor torque| of the present move
  uint8_t peak_reached;  // the peak exceeded 0.95 x the torque limit
  uint8_t recording;     // moves are recorded and evaluated
};
// The current axis' trial state, beside its results (null as they are).
TuneFfTrial* tune_ff_trial();

// The recursive least squares of the passive identification (while the
// application moves the axis): covariance P (n x n of 5 x 5, row by row),
// parameters theta, the last regressor phi, the set speed of the previous
// cycle and the regressor function of the mode word and option bit 0.
struct TuneFfRls {
  float p[25];
  float theta[5];
  float phi[5];
  uint32_t n;
  float v_prev;  // units/s
  void (*regressor)(float v, float v_prev, float* phi);
};
// The current axis' passive state, beside its results (null as they are).
TuneFfRls* tune_ff_rls();

// The regressors of the passive identification, per cycle from the set
// speed v and its previous value (units/s): the acceleration (rad/s^2),
// the speed (rev/s), the Coulomb signs and, with option bit 0, a constant.
void ff_passive_calc_in1(float v, float v_prev, float* phi);  // option bit 0, both ways: 5
void ff_passive_calc_in2(float v, float v_prev, float* phi);  // option bit 0, one way: 4
void ff_passive_calc_in3(float v, float v_prev, float* phi);  // both ways: 4
void ff_passive_calc_in4(float v, float v_prev, float* phi);  // one way: 3

// The start of a passive run: regressor and parameter count by the mode
// word (0x8008 both ways, 0x8009 positive, 0x800A negative) and option bit
// 0, theta 0, P 1000 x identity, ParID 1343 := -1. False when no place is
// free.
bool tune_ff_passive_start();
// One recursive update from the set speed (ParID 114) and the motor torque
// (ParID 277); a cycle with a value that is not finite is left out.
void tune_ff_passive_update();
// The end (command 282): the feed-forward parameters stored directly, without
// their write handlers, and quality 100; an inertia that is not positive
// (or parameters that are not finite) stores nothing: quality 0 with
// information 5.
void tune_ff_passive_end();

// Whether the current axis' run has both controllers on the virtual
// encoder in an encoderless mode (kept by the step machine at the start).
bool tune_run_encoderless();

// Background step before the trials: the inertia in use (ParID 1109, at
// least the motor's), the torque limit of ParID 1101's share of the
// smaller rated current, the first acceleration (ParID 1120; encoderless
// the smallest acceleration limit; else a thousandth of what the torque
// limit gives on that inertia), the trial distance ParID 1103, recording
// from the first move only with a given acceleration; quality 100.
void tune_init_ff();
// Background step before a recorded move: the recording of the run's
// move (speed, acceleration and distance kept within ParID 1103, the
// pause around the moves) allocated; a move too short for one sample
// gives information 7, no memory information 5 (quality 0 either way).
void tune_trace_ff();

// Background step: the fit of the current axis' recording (channel 1 the
// set speed in units/s, channel 2 the motor torque in Nm, at the
// recording's sample time) by its mode word; the friction model as well
// when the feed-forward mode (ParID 1393) is 2 and the word is 0x8000.
// Fewer samples than regressors, or a fit that cannot be solved: quality 0
// with information 5.
void tune_calc_ff();
// The friction model after the move's reversal, from the recording (set
// speed in units/s, motor torque in Nm, n samples at sample time h) and the
// fitted J, b, T0, F+ and F- in r: C0, C1, C2 into r, left 0 when the
// recording shows no usable reversal or the rows cannot be solved.
void tune_ff_friction_model(const float* speed, const float* torque, int32_t n, float h, TuneFfResult& r);
// Background step: working copy := saved copy, then the feed-forward
// results and controller mode 33 in the working copy; quality 0 with
// information 5 unless the inertia is positive (an earlier failure keeps
// its information), with information 17 when feed-forward mode 2 lacks
// C0.
void tune_end_ff();

}  // namespace drv
