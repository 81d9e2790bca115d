// The autotuning's two-mass identification: from the recorded frequency
// response from the current to the motor speed, the total inertia, the
// resonance and antiresonance, and a simplex fit of a two-mass model
// (inertia, frequency ratio, resonance, damping ratio) that gives the
// inertias of motor and load, the stiffness and the damping of the
// coupling, all referred to the motor; and the jolt time from the lag
// error's oscillation after short moves. Background steps.
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"
#include "drive/ident/tune_synth.h"

namespace drv {

// Information of a failed two-mass identification (10100).
inline constexpr uint16_t kTuneInfoTwoMassInertia = 13;    // total inertia below 2^-23
inline constexpr uint16_t kTuneInfoTwoMassResonance = 14;  // no resonance or antiresonance, both equal, or one at 200 Hz
inline constexpr uint16_t kTuneInfoTwoMassFit = 15;        // fitted parameters not physical

// The two-mass results of a run (kg m^2, Nm/rad, Nm s/rad), referred to
// the motor.
struct TuneTwoMassResult {
  float j_total;
  float j1;         // motor side, ParID 1600
  float j2;         // load side, ParID 1601
  float stiffness;  // ParID 1602
  float damping;    // ParID 1603
  float viscous1;   // ParID 1626, always 0
  float viscous2;   // ParID 1627, always 0
  float f_res;      // Hz, resonance of the response
  float f_anti;     // Hz, antiresonance of the response
};
static_assert(sizeof(TuneTwoMassResult) == 36);

// The current axis' two-mass results (null when all 64 places are taken).
TuneTwoMassResult* tune_two_mass_result();

// The identification on a recording (channel 1 the current, channel 2 the
// speed): 0 with the result, the fit's quality (100 x (1 - rms error of
// ln gain / rms ln gain)) and information 0, or 0 with quality 0 and
// information 13, 14 or 15; 1 without work memory or frequency response.
int32_t calc_phys_para(const TuneEvalInputs& in, TuneTwoMassResult& r, float* quality, uint16_t* info);

// The cost of the fit: the squared differences of ln gain against the
// model's over every s-th bin of the evaluated range (s from the first
// constant, 100 points); `data` the measured gain (1 x F), `constants`
// (points, torque constant).
float pi_2ms_4par(Matrix* x, Matrix* constants, Matrix* data);

// Background step: calc_phys_para on the run's recording; the results,
// quality and information kept, the total inertia into ParID 1109 (an
// evaluation without memory: quality 0 with information 13).
void tune_calc_mech_sys_par();
// Background step: working copy := saved copy, then (unless the
// identification failed) ParIDs 1600, 1601, 1602, 1603, 1626, 1627 :=
// the inertias, stiffness, damping and viscous frictions.
void pi_end_mech_sys_par();

// Information of a jolt time not found below 0.4 s (10100).
inline constexpr uint16_t kTuneInfoJolt = 8;

// Background step after each jolt move: the lag error's amplitude
// spectrum (channel 1, transformed in place: the recording is used up),
// and the jolt result := the smaller of itself and one period of its
// strongest frequency (bins 1 .. N/2) in whole drive cycles.
void tune_calc_jolt();
// Background step: working copy := saved copy; a jolt result in (0, 0.4)
// s into ParID 125 with quality 100, else quality 0 with information 8.
void tune_end_jolt();

}  // namespace drv
