// Phasing: the commutation offset of a synchronous motor.
//
// Before a synchronous motor runs the drive needs the angle between its
// speed encoder's zero and the rotor's magnetic axis. The phasing mode
// (ParID 276) selects how it gets it: 0 voltage pulses (saturation), 1 a
// rotating current vector (movement; it also finds the pole pairs), 2
// current pulses with speed evaluation, 3 from the encoder, 4 from the
// motor data. Phasing runs in the current loop's switch-on sequence (state
// 11) or on command (ParID 334): the drive then switches itself on in
// test-current mode and a monitor in the cyclic system functions ends the
// procedure. In simulation no phasing is done: the sequence passes at once
// and the command is accepted without effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Errors of the phasing.
inline constexpr uint16_t kErrPhasingMode = 6043;        // "PHASING_MODE is not valid"
inline constexpr uint16_t kErrPhasingDirection = 6044;   // "Phasing: Rotational direction or position not valid"
inline constexpr uint16_t kErrPhasingNoMovement = 6046;  // "Phasing: No rotor movement"
inline constexpr uint16_t kErrPhasingSpeed = 6051;       // "Phasing: Speed to high"
inline constexpr uint16_t kErrPhasingActive = 6070;      // "Parameter cannot be written: Phasing procedure active"
inline constexpr uint16_t kErrPhasingPolePairs = 6071;   // "Phasing: Number of polepairs MOTOR_POLEPAIRS not valid"
inline constexpr uint16_t kErrEncoderGear = 1034;        // "Value of parameter in connection with motor encoder gear not allowed"
inline constexpr uint16_t kErrPhasingOffsetMissing = 67; // "Necessary parameter is missing or is invalid"

// Phasing modes (ParID 276).
inline constexpr uint32_t kPhasingSaturation = 0;
inline constexpr uint32_t kPhasingMovement = 1;
inline constexpr uint32_t kPhasingCurrentPulses = 2;
inline constexpr uint32_t kPhasingFromEncoder = 3;
inline constexpr uint32_t kPhasingFromMotorData = 4;

// Steps of the phasing in the current loop.
inline constexpr int32_t kPhasingStepStart = 0;
inline constexpr int32_t kPhasingStepBrake = 1;
inline constexpr int32_t kPhasingStepRun = 2;
inline constexpr int32_t kPhasingStepEvaluate = 3;
inline constexpr int32_t kPhasingStepFinish = 4;
// After an error: holds the switch-on sequence until the error state ends it.
inline constexpr int32_t kPhasingStepFailed = 5;

// Monitor states of a commanded phasing.
inline constexpr uint8_t kPhasingMonIdle = 0;
inline constexpr uint8_t kPhasingMonRunning = 1;
inline constexpr uint8_t kPhasingMonDone = 2;
inline constexpr uint8_t kPhasingMonFailed = 3;

// Sequence tables of the pulse methods: bits 0-1 the output level (0 off,
// 1 +amplitude, 2 -amplitude), bit 2 an evaluation point, bits 3-4 the
// measurement slot (0 base, 8 first difference, 16 second difference).
inline constexpr unsigned kPhasingSeqLength = 12;
extern const uint32_t rph_ctrl_seq_rm[kPhasingSeqLength];  // mode 0
extern const uint32_t rph_ctrl_seq_fr[kPhasingSeqLength];  // mode 2

// The evaluations of the pulse methods, one per 2 pi / 50 of angle.
inline constexpr uint16_t kPhasingEvaluations = 50;
// Whole cycles the movement method accumulates for its regression.
inline constexpr int32_t kPhasingRegressionCycles = 8;

struct PhasingData {
  uint32_t mode;   // ParID 276
  float current;   // A amplitude, ParID 275
  float time;      // s, ParID 874
  uint8_t ident;   // 1: the identification started the phasing
  uint8_t half;    // mode 1: 1 in the second half of a cycle
  uint8_t monitor; // kPhasingMon*
  uint8_t unused15;
  // Mode 1.
  int32_t sample;        // sample in the half cycle
  int32_t direction;     // +1 or -1
  int32_t cycle;         // completed cycles
  int32_t revolutions;   // mechanical revolutions counted from the angle jumps
  float mech_unwrapped;  // rad
  float mech_start;      // rad
  float sum_x, sum_xx, sum_c, sum_xc;
  float commanded;       // rad: commanded electrical angle of the cycles
  float mech_prev;       // rad
  float mech_diff;       // rad
  int32_t dir_cycles;    // cycles since the last direction reversal
  float ramp;            // A: the q-current ramp
  int32_t step;          // kPhasingStep*
  float* output;         // q voltage (mode 0) or q-current set value (mode 2)
  int32_t saved_mode;    // the controller mode before the phasing
  float base, diff1, diff2;  // measured values of the pulse methods
  const uint32_t* seq;
  float level[3];        // output levels: 0, +amplitude, -amplitude
  uint32_t length[3];    // samples of each level
  uint16_t out_idx;
  uint16_t seq_idx;
  uint16_t count;        // samples in the present step
  uint16_t slot;         // measurement slot of the present step
  uint16_t first;        // 1 after the step's first sample
  uint16_t evaluations;
  float rho;             // rad: the commutation angle during phasing
  float rho_start;       // rad: electrical angle at the start
  float s_aa, s_ab, s_bb, s_ay, s_by;
  float ratio;
  int16_t pole_pairs;    // detected
  uint8_t unused174[2];
  CycFctEl mon_el;       // the monitor's element of the cyclic system functions
};
static_assert(offsetof(PhasingData, sample) == 16);
static_assert(offsetof(PhasingData, step) == 76);
static_assert(offsetof(PhasingData, rho) == 140);
static_assert(offsetof(PhasingData, pole_pairs) == 172);
static_assert(offsetof(PhasingData, mon_el) == 176);
static_assert(sizeof(PhasingData) == 192);

// Axis start: mode 3 with its defaults.
void phasing_ax_init();
// ParID 276 (and the identification's phasing sub-modes): 0, or the error
// answered. A changed mode brings the mode's current and time defaults.
uint16_t set_phasing_mode(uint32_t mode);
// The default current and time of the present mode.
void init_phasing_curr();
void init_phasing_time();

// 1 while phasing runs; the current references then follow its angle.
uint32_t phasing_active();
// The commutation angle the reference generation uses during phasing.
float phasing_rho();
// Start phasing at switch-on, and wait for it: 1 while it runs, then 0.
void phasing_init();
uint16_t phasing_wait_ok();
// The commutation-offset check before a switch-on: 0 when it passes, else
// 67 (information 63) has been answered and the result is 1.
uint16_t phasing_commut_offset_ok();
// The speed encoder's angle offset from the motor's commutation offset, and
// back into the active data and the selected motor table.
void phasing_read_motor_commut_offset_ok();
void phasing_write_motor_commut_offset(float encoder_offset);
// x - trunc(x / 2 pi) 2 pi.
float phasing_reduce(float x);

// The command (ParID 334, and the identification's start): 0 accepted,
// else the error has been answered.
uint16_t phasing_cmd_ok(uint16_t command);
// The monitor of a commanded phasing, once per drive cycle.
void phasing_mon(void* argument);

// The identification's phasing run (mode 10, sub-modes 30..34): 1 when it
// is under way, 0 when refused after the error answer.
int32_t piphasing_init();
// The phasing mode (0..4) of the next phasing run.
void piphasing_mode_config(uint32_t mode);

std::span<const ParIdBinding> phasing_bindings();

}  // namespace drv
