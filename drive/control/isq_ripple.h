// The torque-current ripple identification and compensation.
//
// A permanent-magnet motor's torque ripple repeats with the electrical
// angle. The measurement (identification mode 5, or mode 10 with sub-modes
// 20, 21, 23, 24) samples the q-current set value (ParID 213) over one
// electrical revolution of a slow relative move, takes its spectrum and keeps
// up to ten harmonics in the harmonic table. The compensation then produces
// a current (ParID 881) from the electrical angle: from a look-up table
// (mode 1) or from the harmonics with a current-dependent amplitude and
// angle (modes 33 and 34). No drive function reads ParID 881 on its own: an
// input bound to it, such as the speed controller's additive current (ParID
// 1488), takes it into the current.
//
// The measurement's step machine runs in the axis' cyclic function list and
// works on at most one sample, table point or spectral line per cycle; the
// matrices are made, transformed, evaluated and freed only in the axis'
// background slot.
#pragma once

#include <cstdint>
#include <span>

#include "drive/ident/matrix.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "parid/drive_table.h"

namespace drv {

inline constexpr int32_t kRippleEntries = 10;
inline constexpr int32_t kRipplePairs = 3;
inline constexpr int32_t kRippleSamples = 4096;
inline constexpr int32_t kRippleLines = 513;  // columns of the spectrum
inline constexpr int32_t kRippleLut = 1024;

// Status bits (ParID 879).
inline constexpr uint32_t kRippleLutReady = 0x2;
inline constexpr uint32_t kRippleDataValid = 0x4;
inline constexpr uint32_t kRipplePrepared = 0x8;
inline constexpr uint32_t kRippleMeasuring = 0x10;
inline constexpr uint32_t kRippleError = 0x20;
inline constexpr uint32_t kRippleAllocFailed = 0x40;
inline constexpr uint32_t kRippleActive = 0x80;

// Error bits of the measurement (ParID 965).
inline constexpr uint32_t kRippleErrFft = 0x1;
inline constexpr uint32_t kRippleErrAborted = 0x10;
inline constexpr uint32_t kRippleErrSpeed = 0x20;
inline constexpr uint32_t kRippleErrCtrlOn = 0x40;
inline constexpr uint32_t kRippleErrHoming = 0x80;
inline constexpr uint32_t kRippleErrMove = 0x100;
inline constexpr uint32_t kRippleErrMoveBack = 0x200;

// Compensation modes (ParID 877).
inline constexpr uint32_t kRippleModeOff = 0;
inline constexpr uint32_t kRippleModeLut = 1;
inline constexpr uint32_t kRippleModeAmpAngle = 33;
inline constexpr uint32_t kRippleModeCosSin = 34;

// An entry of the harmonic table: the order, then three (A, B) pairs: 0 the
// plain values (amplitude and angle, or cosine and sine part), 1 quadrant I,
// 2 quadrant III. For the current-dependent compensation entry 0 holds the
// measurement currents instead: pair 0's A the reference current, pair 1's A
// the positive and pair 2's A the negative current.
struct RippleEntry {
  float order;
  float pair[kRipplePairs][2];
};
static_assert(sizeof(RippleEntry) == 28);

// An entry of the evaluated table the current-dependent compensation uses:
// amplitude and angle at zero current and their slopes over the current.
struct RippleCoef {
  float order;
  float a0;
  float phi0;
  float da_pos;
  float dphi_pos;
  float da_neg;
  float dphi_neg;
};
static_assert(sizeof(RippleCoef) == 28);

struct IsqRipple {
  uint32_t mode;        // ParID 877
  uint8_t ref_system;   // ParID 1131
  uint8_t auto_inc;     // the data index advances after each B access
  uint8_t unused6[2];
  int32_t pair_index;   // ParID 886: 0..2
  int32_t data_index;   // ParID 882
  float rw_order;       // ParID 883
  float rw_a;           // ParID 884
  float rw_b;           // ParIDs 885, 1132
  float rw_q1_a;        // ParIDs 1127..1130
  float rw_q1_b;
  float rw_q3_a;
  float rw_q3_b;
  CycFctEl gen_el;      // the table generator
  CycFctEl comp_el;     // the compensation
  CycFctEl meas_el;     // the measurement
  RippleEntry* harm;    // the harmonic table (both tables are one block)
  RippleCoef* coef;     // the evaluated table behind it
  int16_t given;        // entries given with an order
  int16_t prepared;     // entries of the evaluated table
  uint32_t gen_step;
  uint32_t gen_index;
  uint32_t status;      // ParID 879
  float step_angle[kRippleEntries];
  float current;        // A, ParID 881
  float* lut;           // kRippleLut points and their slopes
  float* slope;
  float pos_offset;     // rad, ParID 1134
  int32_t start_pos;    // units: where the measurement's move started
  float saved_speed[2]; // ParIDs 161, 162 before the measurement
  float angle;          // rad, ParID 1133
  uint32_t sample_index;
  uint32_t work_index;  // the sample or line the present step works on
  uint32_t lines;       // spectral lines evaluated
  float mean;           // A
  float speed;          // units/s, ParID 878
  float start_angle;    // rad
  uint32_t pair_sel;    // 0: real and imaginary part, 2: magnitude and angle
  Matrix samples;       // 1 x kRippleSamples
  Matrix spectrum;      // 4 x kRippleLines: real, imaginary, magnitude, angle
};

// The identification's ripple measurement: 1 when it is under way, 0 when
// refused after the error answer.
int32_t picc_init();

// Start values of the axis' ripple record.
void init_isq_ripple_first();

std::span<const ParIdBinding> isq_ripple_bindings();

}  // namespace drv
