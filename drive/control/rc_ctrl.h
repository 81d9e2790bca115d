// Repetitive speed control.
//
// A periodic disturbance (cogging, an eccentric load, cam-driven mechanics)
// repeats with the position of a shaft or with time. The repetitive
// controller learns, over one period, the correction current that the speed
// controller needed at each point of the period and feeds it forward on the
// following passes, ahead by the delay of its filter and a prediction time.
// It keeps a table of 2^7..2^11 cells indexed by the phase within the
// period, low-pass filters what it stores with a third-order Bessel filter
// and fades its output in over one period. The speed controller calls
// rc_cyc once per speed-loop sample while it runs and adds the result to
// its proportional output. The start command sets the filter and the
// period up over five drive cycles from the cyclic function list.
//
// Phases are 32-bit fractions of the period: a cell is 2^(32 - res) of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Drive errors of the repetitive control.
inline constexpr uint16_t kErrRcActive = 6064;  // "Parameter cannot be written: Repetitive Control active"

// States (ParID 1242).
inline constexpr uint32_t kRcStateOff = 0;
inline constexpr uint32_t kRcStateStart = 1;
inline constexpr uint32_t kRcStateFirstPeriod = 2;
inline constexpr uint32_t kRcStateFadeIn = 3;
inline constexpr uint32_t kRcStateRunning = 4;
inline constexpr uint32_t kRcStatePaused = 5;

// Table resolutions (ParID 1244): 0 (no table) or 7..11.
inline constexpr uint16_t kRcResolutionMin = 7;
inline constexpr uint16_t kRcResolutionMax = 11;

// Mode word (ParID 1248): the period source in the low nibble, the
// position-error input in bit 4.
inline constexpr uint32_t kRcSourceMotorEnc = 0;
inline constexpr uint32_t kRcSourcePosEnc = 1;
inline constexpr uint32_t kRcSourceEnc3 = 2;
inline constexpr uint32_t kRcSourceTime = 3;
inline constexpr uint32_t kRcModePosition = 0x10;

// The speed controller's add-on flags of the repetitive control: bit 0 on
// the speed controller's proportional output, bit 1 on the position error.
inline constexpr uint32_t kSctrlAddonRc = 0x1;
inline constexpr uint32_t kSctrlAddonRcPos = 0x2;
inline constexpr uint32_t kSctrlAddonRcAny = kSctrlAddonRc | kSctrlAddonRcPos;

// The repetitive controller of an axis.
struct RepetitiveControl {
  float t_predict;      // s, ParID 1238
  float speed_min;      // rev/s, ParID 1239: below it the controller pauses
  float f_cutoff;       // Hz, ParID 1240
  float output;         // A, ParID 1245
  uint32_t par1;        // ParID 1246: period denominator (revolutions) or ms
  uint32_t par2;        // ParID 1247: period numerator (revolutions)
  uint32_t mode;        // ParID 1248
  uint32_t state;       // ParID 1242 (read as one byte)
  uint16_t res;         // ParID 1244: 2^res cells, 0 no table
  uint8_t filt_order;   // ParID 1241
  uint8_t filt_type;    // ParID 1243
  float scale16;        // 65535 / period
  float* table;         // A per cell, from the drive heap
  float f_in;           // A: filter input
  float fx1, fx2, fx3;  // A: the last three filter inputs, newest first
  float fy1, fy2, fy3;  // A: the last three filter outputs, oldest first
  float fb0, fb1, fb2, fb3;  // filter numerator
  float fa3, fa2, fa1;       // filter denominator
  float coef_tmp;       // the set-up's common factor
  float delay;          // filter delay: 2^32 period per (increment per sample)
  float lead;           // filter delay plus prediction time, the same unit
  int32_t pos_acc;      // increments: phase accumulator within the period
  const int32_t* src;   // increments per sample (an encoder's), or a constant 1
  int32_t period;       // increments (or samples in time mode)
  uint32_t state_prev;  // state before a pause
  uint32_t pos_last;    // 1/2^32 period: phase of the last step
  uint32_t hyst_hi, hyst_lo;  // 1/2^32 period: direction hysteresis
  uint32_t hyst_width;  // 1/2^32 period: a quarter period
  uint32_t rd_out, rd_learn;  // cells read for the output and for learning
  int32_t amp;          // 1/65536 period: fade-in accumulator
  uint32_t idx_last;    // cell written last
  uint32_t cell;        // 1/2^32 period: 2^(32 - res)
  uint32_t min_adv;     // 1/2^32 period: least advance of a learning step
  uint8_t shift;        // 32 - res
  uint8_t init_stage;   // set-up stage 0..4
  uint8_t pos_mode;     // 1 with mode bit 4
  uint8_t unused171;
  CycFctEl init_el;     // the set-up's list element
};
static_assert(offsetof(RepetitiveControl, state) == 28);
static_assert(offsetof(RepetitiveControl, res) == 32);
static_assert(offsetof(RepetitiveControl, table) == 40);
static_assert(offsetof(RepetitiveControl, init_el) == 172);
static_assert(sizeof(RepetitiveControl) == 188);

// Axis start-up defaults: cut-off 100 Hz, prediction 0.8 ms, period 1/1.
void init_rc_var();
// The set-up after the start command, one stage per drive cycle.
void rc_init(void* argument);
// One step with the speed controller's input `x` (A): the correction (A).
float rc_cyc(float x);

std::span<const ParIdBinding> rc_bindings();

}  // namespace drv
