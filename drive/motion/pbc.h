// Pitch error and backlash compensation of an axis.
//
// The compensation corrects the actual position for the pitch error of a
// spindle or the backlash of a gear between motor and load. Its value (in
// units of the position encoder) is added to the position encoder's actual
// position through the encoder's compensation offset, and the position
// controller then controls that compensated position. In the backlash modes
// it also produces a speed (ParID 1517, rev/s) that the speed controller
// adds to its speed error. The two mechanical stops of the backlash (the
// arresters) are read from two configurable position ParIDs (1514, 1515);
// bit 0x80 of the mode picks the one that serves as the reference.
//
// A step machine runs once per drive cycle: it applies the compensation,
// lets the position settle with it, switches the position controller over
// to the compensated position and then runs the mode. The compensation
// function of a backlash mode runs in every speed-loop sample, inside the
// speed controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/motion/act_pos.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

struct PbcRecord;

// Methods (bits 0-5 of ParID 1510).
inline constexpr uint16_t kPbcOff = 0;
inline constexpr uint16_t kPbcObserver = 1;      // backlash observer on the encoder increments
inline constexpr uint16_t kPbcObserverFf = 2;    // with speed feed-forward through the backlash
inline constexpr uint16_t kPbcPitch = 3;         // the reference arrester is the compensation
inline constexpr uint16_t kPbcPitchFiltered = 4; // as 3 with a filtered speed output
inline constexpr uint16_t kPbcSetPosition = 5;   // backlash from the set position's reversals
inline constexpr uint16_t kPbcMethodMask = 0x3F;
inline constexpr uint16_t kPbcNegReference = 0x80;  // the negative arrester (1515) is the reference

// Status values (ParID 1542).
inline constexpr uint16_t kPbcStatusOff = 0;
inline constexpr uint16_t kPbcStatusStart = 1;
inline constexpr uint16_t kPbcStatusSettle = 2;
inline constexpr uint16_t kPbcStatusSettleCheck = 3;
inline constexpr uint16_t kPbcStatusSelect = 4;
inline constexpr uint16_t kPbcStatusPitch = 6;
inline constexpr uint16_t kPbcStatusBacklash = 7;
inline constexpr uint16_t kPbcStatusError = 9;

// Information of error 6073.
inline constexpr uint32_t kPbcInfoNotSettled = 0;
inline constexpr uint32_t kPbcInfoNotReferenced = 1;
inline constexpr uint32_t kPbcInfoParameters = 2;

inline constexpr uint16_t kErrAddFunctionError = 6073;  // "Additional control function in error state"

// The compensation function of a mode, called in the speed-loop sample.
using PbcFct = void (*)(PbcRecord& b);

struct PbcRecord {
  float gain1;             // observer gains of mode 2
  float gain2;
  float comp_value;        // units: added to the actual position
  float output;            // rev/s, ParID 1517
  float noise_limit;       // ParID 1513, 0..1
  float comp_time;         // s, ParID 1511
  float inertia;           // kg m², ParID 1512
  float settle_acc;        // units
  float lower;             // units: position of the arrester of ParID 1514
  float upper;             // units: and of ParID 1515
  float flange_speed;      // units/s, ParID 1541
  float motor_incr;        // units per speed-loop sample (per cycle with the controller off)
  float observer;          // units: the position inside the backlash
  const float* aimed;      // mode 5: the arrester aimed at (lower or upper)
  float k;                 // filter e^(-tc/T)
  float one_minus_k;
  float deriv_gain;        // rev/s per unit: -(1 - k) x units factor / tc
  float filt_pos;          // units: the filtered reference arrester
  float incr_per_sample;   // rev/s: the output's step per speed-loop sample (mode 4)
  float deriv;             // rev/s: the previous derivative value (mode 4)
  float m5_state;          // units
  float m5_step;           // units: +-0.05
  const int32_t* pos_int;  // the arrester of ParID 1514
  const float* pos_frac;
  const int32_t* neg_int;  // the arrester of ParID 1515
  const float* neg_frac;
  const int32_t* ref_int;  // the reference arrester
  const float* ref_frac;
  PosPair prev_pos;        // the position encoder's position the increments start from
  PosPair prev_set;        // the position controller's set position (mode 5)
  PosPair load_pos;        // ParID 1516: the position encoder's position
  PbcFct function;         // the mode's compensation function, the empty one when off
  uint16_t status;         // ParID 1542, kPbcStatus*
  uint8_t unused142[2];
  uint32_t error_info;     // information of 6073, kPbcInfo*
  uint16_t mode;           // ParID 1510
  uint16_t neg_parid;      // ParID 1515
  uint16_t pos_parid;      // ParID 1514
  uint16_t settle_count;
  uint16_t ff_limit;       // 5 x the speed-loop samples of the compensation time
  uint16_t ff_count;
  uint8_t enc_comp_active; // the encoder's 'compensation active' byte
  uint8_t unused161[3];
  EncoderInterface* enc;   // the encoder the compensation is applied to
  CycFctEl cyc_el;         // the step machine, listed while the compensation runs
};
static_assert(sizeof(PbcRecord) == 184);
static_assert(offsetof(PbcRecord, load_pos) % 4 == 0);

// Start values (the controller initialisation calls it).
void init_pbc_var();
// One speed-loop sample of the running compensation: its output (rev/s),
// which the speed controller multiplies by its gain and adds.
float pbc_speed_ctrl_step();

std::span<const ParIdBinding> pbc_bindings();

}  // namespace drv
