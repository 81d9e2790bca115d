// The drive output of a drive-over-I/O axis: what lies between the position
// loop and the drive variable. A servo drive gets an analogue speed value of
// ±32767 counts; a stepper drive gets an absolute step count with a boost
// and a standstill output, optionally re-based on encoder 1. Both kinds have
// an emergency ramp that stops the drive without position control, and in
// simulation mode the output moves encoder 1 instead of the drive.
//
// The state lives in the node's record (KpdNodeCom::out); the functions work
// on the node given and on its axis `glax`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drv {

struct KpdNodeCom;
struct KpdDrvIf;

// Output, emergency-ramp and position-law functions of a node.
using KpdComFct = void (*)(KpdNodeCom* com);

// A position {i32 whole units, f32 fraction}.
struct KpdPos {
  int32_t integer;
  float fraction;
};
static_assert(sizeof(KpdPos) == 8);

// The saved stepper state while simulation mode is on.
struct KpdStepSave {
  KpdPos out_pos;
  KpdPos ref_pos;
  int32_t step_base;
  int32_t ref_remainder;
};
static_assert(sizeof(KpdStepSave) == 24);

// The drive-output and position-loop state of a node, in the order the
// node record keeps them.
struct KpdDriveOut {
  float OutScale;         // 32767 / velocity at maximum output (ParID 64201)
  uint32_t SwitchOnWait;  // cycles left to wait for the drive's ready signals
  int32_t RampStep;       // servo ramp step, counts per cycle
  int32_t ServoOut;       // servo output, -32767..32767
  uint8_t RampInit;       // 1: the next emergency-ramp call starts a new ramp
  uint8_t DriveRamp;      // 1: the running stop (state 2) is a drive ramp without position control
  uint8_t RampFinished;   // 1: the simulated drive's ramp has ended
  uint8_t SimCommand;     // ParID 110 = 1 or 2 stored: simulation mode is fixed on
  KpdPos OutPos;          // stepper set position handed to the step output
  KpdPos SimSave;         // OutPos while simulation mode is on
  float RampDecel;        // units/s per cycle, signed
  float RampSpeed;        // units/s
  float SpeedOut;         // speed set value of the position law, units/s
  float FeedFwdFactor;    // 1.0, or 0.0 for drive types 112 and 113
  KpdPos PosOffset;       // set minus actual position at the last resynchronisation
  // Stepper scaling state.
  KpdPos RefPos;          // the output reference
  int32_t RefRemainder;   // in 1/64234 units
  float UnitsPerRev;      // 64233 / 64234
  int32_t UnitsPerRevInt;  // quotient of 64233 / 64234
  int32_t UnitsPerRevRem;  // remainder of 64233 / 64234
  int32_t StepBase;        // steps of all whole motor revolutions passed (a counter: wraps)
  float StepsPerUnit;      // 64232 x 64234 / 64233
  int32_t OutDir;          // +1, or -1 with ParID 872 = 255
  KpdStepSave SimStepSave;
  KpdPos LoopCorr;         // integrated position-law correction
  KpdPos PredPrev;         // predicted set position of the previous cycle
  float StepThisCycle;     // set-position change of this cycle, units
  float StepPrev;
  float StepChange;        // this minus previous
  float SpeedThreshold;    // 0.05 x cycle time, s
  float AccelThreshold;    // 0.5 x (cycle time, s)^2
  uint16_t SwitchOnStep;
  uint16_t EncChangeSeen;       // encoder 1's scaling change count last seen
  uint16_t ScalingChangeCount;  // +1 for every write of 64232..64234 and the switch to mode 1
  uint16_t ScalingChangeSeen;
  // The {integer, fraction} pair subtracted from the output position:
  // PosOffset, or encoder 1's offset in drive mode 1 (two pointers, as the
  // encoder's pair is two members of its record).
  const int32_t* PosOffsetInt;
  const float* PosOffsetFrac;
  KpdComFct OutputFn;
  KpdComFct EmergencyRampFn;
  KpdComFct PositionLawFn;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(KpdDriveOut) == 184);
static_assert(offsetof(KpdDriveOut, SimCommand) == 19);
static_assert(offsetof(KpdDriveOut, OutPos) == 20);
static_assert(offsetof(KpdDriveOut, RefPos) == 60);
static_assert(offsetof(KpdDriveOut, SimStepSave) == 96);
static_assert(offsetof(KpdDriveOut, PosOffsetInt) == 164);
#endif

// Stepper output states (boost A, standstill B).
inline constexpr int16_t kStepStandstill = 0;      // A 0, B 1
inline constexpr int16_t kStepConstant = 4;        // A 0, B 0
inline constexpr int16_t kStepAccelerating = 8;    // A 1, B 0
inline constexpr int16_t kStepAccelEnding = 10;    // A 1, B 0

// The largest servo output value.
inline constexpr int32_t kServoOutMax = 32767;

// Start values of the drive output (with the ParIDs of the output scaling)
// for the node's drive type.
void kpd_init_drive_out(KpdNodeCom* com);
// The output, emergency-ramp and position-law functions of a drive type
// (110..113, 120; anything else: none).
void kpd_set_drive_functions(KpdNodeCom* com, uint16_t type);

// The input step of a node: digital inputs, encoder positions and latches,
// the actual speed. Skipped for a simulated drive.
void ReadInput(KpdNodeCom* com);

// Output functions.
void WriteOutputServo(KpdNodeCom* com);
void WriteOutputSm(KpdNodeCom* com);
void WriteOutputSmOhneOffset(KpdNodeCom* com);
// Emergency ramps without position control.
void EmergencyRampServo(KpdNodeCom* com);
void EmergencyRampSm(KpdNodeCom* com);
// The position law of drive types 112, 113 and 120.
void LRegFunctionServo(KpdNodeCom* com);
// The function of a node without one.
void kpd_com_none(KpdNodeCom* com);

// Moves encoder 1 of the current axis by `units` (simulation mode).
void simulate_pos(float units);

// The drive output's time-stamp delay at start and for a negative ParID
// 64238: five cycles, µs.
int32_t kpd_out_delay_default_us();

// The stepper's scaling from ParIDs 64232..64234 (each 1..2147483647).
void kpd_set_step_scaling(KpdDriveOut* out, uint32_t steps, uint32_t units, uint32_t revs);

}  // namespace drv
