// The homing procedure of the real axis: it gives the axis its position
// reference.
//
// Started by ParID 167 (reference position, mode, control bits), it moves
// the axis with homing speed moves of the set value generator, watches the
// reference switch, the limit switches, the encoder's reference pulse or
// distance-coded marks, or a mechanical block, and finally shifts the axis
// position so that the reference point gets the reference position (ParID
// 152). While it runs, bit 0x80 of ParID 178 is set and its step runs once
// per cycle in the system segment of the cyclic function list.
//
// Speeds are in units/s and accelerations in units/s², as their ParIDs
// give them; the generator converts them per cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/control/torque.h"
#include "drive/motion/act_pos.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

// `HomingMode` (ParID 156).
inline constexpr uint8_t kHomingDirect = 0;
inline constexpr uint8_t kHomingRefSwitchGate = 1;
inline constexpr uint8_t kHomingRefSwitch = 2;
inline constexpr uint8_t kHomingLimitSwitch = 4;
inline constexpr uint8_t kHomingAbsolute = 5;
inline constexpr uint8_t kHomingDcm = 7;
inline constexpr uint8_t kHomingBlockTorque = 9;
inline constexpr uint8_t kHomingBlockLagError = 10;
inline constexpr uint8_t kHomingAbsoluteCorr = 133;
inline constexpr uint8_t kHomingDcmCorr = 135;

// Control bits (ParID 157).
inline constexpr uint8_t kHomingBitEdgeNeg = 0x01;     // reference edge direction negative
inline constexpr uint8_t kHomingBitStartNeg = 0x02;    // start direction negative
inline constexpr uint8_t kHomingBitTriggerNeg = 0x04;  // trigger and pulse movement negative
inline constexpr uint8_t kHomingBitPulse = 0x08;       // search the reference pulse after the switch
inline constexpr uint8_t kHomingBitNoReversal = 0x10;  // no direction reversal at limit switches
inline constexpr uint8_t kHomingBitsLimit = 32;

// Steps of the procedure.
inline constexpr uint16_t kRefpIdle = 0;
inline constexpr uint16_t kRefpPhase1 = 1;
inline constexpr uint16_t kRefpPhase2 = 2;
inline constexpr uint16_t kRefpPhase3 = 3;
inline constexpr uint16_t kRefpPulseSearch = 4;
inline constexpr uint16_t kRefpFinalStop = 5;
inline constexpr uint16_t kRefpAtBlock = 6;

// Input events watched (the input status bits).
inline constexpr uint32_t kRefpEventRefSwitch = 1;
inline constexpr uint32_t kRefpEventPosLimit = 2;
inline constexpr uint32_t kRefpEventNegLimit = 4;

// Errors of the homing procedure.
inline constexpr uint16_t kErrRefpPctrlInactive = 5017;   // "Homing procedure mode not possible: Position controller inactive"
inline constexpr uint16_t kErrRefpMoveActive = 5018;      // "Homing procedure not possible: Movement active"
inline constexpr uint16_t kErrRefpParameter = 5019;       // "Homing parameter outside the valid range"
inline constexpr uint16_t kErrRefpBothLimits = 5020;      // "Homing procedure not possible: Both limit switches are closed"
inline constexpr uint16_t kErrRefpLimitNoReversal = 5021; // "Limit switch closed: No direction change for this homing mode"
inline constexpr uint16_t kErrRefpSecondLimit = 5022;     // "Second limit switch signal received: Reference switch not found"
inline constexpr uint16_t kErrRefpWrongLimit = 5023;      // "Incorrect limit switch signal received for current movement direction"
inline constexpr uint16_t kErrRefpCountRange = 5025;      // "Homing offset with counting range correction cannot be set"
inline constexpr uint16_t kErrRefpMarks = 5035;           // "Reference marks not detected"
inline constexpr uint16_t kErrRefpCompensation = 5043;    // "Homing procedure mode not possible: Compensation active"
inline constexpr uint16_t kErrRefpDirection = 5044;       // "Homing procedure mode not possible: Change of direction required"

// The homing parameters and the procedure's state.
struct HomingRecord {
  float ref_pulse_distance;  // lines, ParID 151 (result)
  int32_t ref_pos;           // units, ParID 152
  float speed_search;        // units/s, ParID 153
  float speed_trigger;       // units/s, ParID 154
  float acc;                 // units/s², ParID 155
  uint8_t mode;              // ParID 156
  uint8_t bits;              // ParID 157
  uint8_t unused22[2];
  float block_distance;      // units, ParID 158
  float lag_block;           // units, ParID 1188
  float lag_stop;            // units, ParID 1182
  float torque_limit;        // Nm, ParID 1189
  // The procedure.
  uint16_t step;             // kRefp*
  uint8_t reversal_done;     // a limit switch has reversed the move (or was closed at the start)
  uint8_t moving;            // the procedure moves the axis
  float speed;               // units/s: the current homing speed
  uint32_t prev_inputs;      // input bits of the previous cycle
  uint32_t events;           // kRefpEvent*: the inputs watched
  uint8_t switch_seen;
  uint8_t pulse_enabled;     // the reference pulse (or mark) search runs
  uint8_t marks_seen;        // distance-coded marks latched in this search: 0..1
  uint8_t unused55;
  int8_t edge_dir;           // ±1
  int8_t trig_dir;           // ±1
  uint8_t set_pending;       // the position is set in the next step
  uint8_t active_at_start;   // the reference switch was active at the start
  uint8_t pos_is_ref;        // the positive limit switch acts as reference switch
  uint8_t neg_is_ref;        // the negative one
  uint8_t unused62[2];
  PosPair search_start;      // actual position at the start of the search
  PosPair offset;            // the shift that gives the reference point its position
  PosPair first_mark;        // position of the first distance-coded mark
  float mark_distance;       // units: 1.5 of it without two marks ends the search
  int32_t mark_snapshot;     // the encoder's mark counter at the last look
  CycFctEl el;
  // The limits that block homing replaces, restored at its end.
  TorqueLimitEntry saved_limits[kTlimEntries];
  uint32_t saved_tlim_mode;  // ParID 1480
  float saved_lag_stop;      // ParID 98
  float saved_speed_err;     // ParID 1150
  uint8_t limits_saved;
  uint8_t unused_saved[3];
};
static_assert(offsetof(HomingRecord, step) == 40);

// ParID 167: starts the homing procedure (group {152, 156, 157}).
void refp_wr_cmd_homing(ParIdWrRec* rec);
// The procedure's step (system cyclic list).
void refp_cyclic_action(void* argument);
// A homing speed move has ended (called by the generator).
void exec_v_move_ack();
// Ends a running procedure (called when the generator's movement stops).
void stop_refp();

// The ParID rows of the homing procedure.
std::span<const ParIdBinding> homing_bindings();

}  // namespace drv
