// The basis move engine: the one engine behind the single-axis
// point-to-point and velocity blocks (MC_MoveAbsolute, MC_MoveAdditive,
// MC_MoveVelocity, MC_Halt and the three trigger-stop moves), and the end of
// a gear or cam coupling (FB numbers 29 and 24).
//
// Each block is a thin wrapper: it returns at once while its Execute and all
// its outputs are FALSE, otherwise it fills a zeroed BasisMoveRecord from its
// instance, runs the engine with its FB number and copies the record back.
// The engine checks the axis and its PLCopenAxisState, converts the inputs
// into drive units, sends the movement as a parameter list that carries only
// the values the drive does not have yet, follows the manager's answer and
// the drive's movement status, and keeps the axis object's ownership and
// PLCopenAxisState.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_command.h"
#include "mc_list.h"

// The working record of one call (100 bytes; zero at each call before the
// wrapper fills it). Drive units = user units x the axis's units factor.
struct BasisMoveRecord {
  // Capitalised names are the block's inputs and outputs; lower-case ones are the engine's working
  // values, so pairs such as Velocity and velocity differ only in case and easily get mixed up.
  // The lower-case one is in drive units where the quantity has a unit. A pointer takes four bytes
  // here, which is why Velocity starts at 4.
  MOVIQAXIS_typ* Axis;       // 0
  float Velocity;            // 4: units/s
  float Acceleration;        // 8: units/s^2
  float Deceleration;        // 12: units/s^2
  // Converted by the axis's units factor into target. With a factor of 4096, for instance, 12.5
  // units become 51200 drive units. The result needs an integer type, because a float holds
  // consecutive whole numbers only up to 2^24: 16777217 would turn into 16777216.
  float Position;            // 16: absolute target, units
  float Distance;            // 20: additive, units
  uint8_t TriggerInput[4];   // 24: trigger source, edge, two bytes passed on
  float RestDistance;        // 28: distance after the trigger, units
  uint8_t Direction;         // 32
  // Keeps ErrorID on an even offset: Direction ends at 33 and a uint16_t must start at 34. The
  // compiler would leave the same gap, but a named byte makes the layout readable.
  uint8_t reserved33;
  uint16_t ErrorID;          // 34: output
  // The application can rewrite the input Direction between two calls; this one holds the value
  // the engine is working with. Code that follows a running command has to read the lower-case
  // field.
  uint8_t direction;         // 36: direction in use
  uint8_t reserved37[3];
  // Has the type of Axis but is carried from call to call in each of the seven instance types, so
  // it can name the axis taken at an earlier call even when the Axis input has changed since.
  MOVIQAXIS_typ* latched;    // 40
  float velocity;            // 44: drive units/s
  float acceleration;        // 48: drive units/s^2
  float deceleration;        // 52: drive units/s^2
  // The range of int32_t also limits the input: with a units factor of 4096, 2147483647 drive
  // units are reached just below 524288 user units.
  int32_t target;            // 56: drive units
  int32_t distance;          // 60: drive units
  int32_t rest_distance;     // 64: drive units
  uint8_t trigger[4];        // 68: copy of TriggerInput
  int32_t target_in_period;  // 72: drive units
  int32_t period_offset;     // 76: drive units
  uint16_t error_id;         // 80: internal ErrorID
  uint8_t state;             // 82
  // Eight bits wide, so a running count goes from 255 back to 0. Test such values for equality or
  // by their difference modulo 256; a plain greater-than gives the wrong answer across the wrap.
  uint8_t counter;           // 83: command counter value of this block's command
  // Belongs to a parameter list whose answer may come in a later call, so each instance type
  // stores it. A wrapper that failed to copy it back would leave the next call with token 0 from
  // the zeroed record.
  uint8_t token;             // 84: ParList token
  // MC_MoveVelocity and MC_Halt have no such field, so for FB 35 and FB 30 it is 0 at the start of
  // each call and can't carry anything over from the call before.
  uint8_t counter_before;    // 85: counter value before this command
  uint8_t Execute;           // 86
  // Only the instances of FB 18 and FB 19 have this input and its lower-case partner. For the
  // other blocks both start each call at 0, the trigger-stop velocity block FB 20 included.
  uint8_t TriggStopMode;     // 87: input
  uint8_t Done;              // 88
  // Of the instance types only MC_MoveVelocity has this output and in_velocity, and it has no Done
  // or done. The other six have Done instead.
  uint8_t InVelocity;        // 89
  uint8_t Busy;              // 90
  uint8_t CommandAborted;    // 91
  uint8_t Error;             // 92
  uint8_t done;              // 93: internal Done
  uint8_t in_velocity;       // 94: internal InVelocity
  uint8_t aborted;           // 95: internal CommandAborted
  uint8_t error;             // 96: internal Error
  // Must survive the call. Execute values of 0, 1, 1 in successive calls contain one rising edge,
  // at the second call; if this byte were back at 0 in the third, the held Execute would look like
  // a new command.
  uint8_t prev_execute;      // 97: remembered Execute
  uint8_t trigg_stop_mode;   // 98: TriggStopMode in use
  uint8_t edge;              // 99: edge latch
};
// Holds only where pointers have four bytes: eight-byte pointers would move Velocity to 8 and stop
// the build at these checks. The last field, edge, lies at 99, so the record ends at 100 without
// tail padding. Adding a field means moving the offsets after it and the checks together.
static_assert(sizeof(BasisMoveRecord) == 100);
static_assert(offsetof(BasisMoveRecord, Velocity) == 4);
static_assert(offsetof(BasisMoveRecord, Acceleration) == 8);
static_assert(offsetof(BasisMoveRecord, Deceleration) == 12);
static_assert(offsetof(BasisMoveRecord, Position) == 16);
static_assert(offsetof(BasisMoveRecord, Distance) == 20);
static_assert(offsetof(BasisMoveRecord, TriggerInput) == 24);
static_assert(offsetof(BasisMoveRecord, RestDistance) == 28);
static_assert(offsetof(BasisMoveRecord, Direction) == 32);
static_assert(offsetof(BasisMoveRecord, ErrorID) == 34);
static_assert(offsetof(BasisMoveRecord, direction) == 36);
static_assert(offsetof(BasisMoveRecord, latched) == 40);
static_assert(offsetof(BasisMoveRecord, velocity) == 44);
static_assert(offsetof(BasisMoveRecord, acceleration) == 48);
static_assert(offsetof(BasisMoveRecord, deceleration) == 52);
static_assert(offsetof(BasisMoveRecord, target) == 56);
static_assert(offsetof(BasisMoveRecord, distance) == 60);
static_assert(offsetof(BasisMoveRecord, rest_distance) == 64);
static_assert(offsetof(BasisMoveRecord, trigger) == 68);
static_assert(offsetof(BasisMoveRecord, target_in_period) == 72);
static_assert(offsetof(BasisMoveRecord, period_offset) == 76);
static_assert(offsetof(BasisMoveRecord, error_id) == 80);
static_assert(offsetof(BasisMoveRecord, state) == 82);
static_assert(offsetof(BasisMoveRecord, counter) == 83);
static_assert(offsetof(BasisMoveRecord, token) == 84);
static_assert(offsetof(BasisMoveRecord, counter_before) == 85);
static_assert(offsetof(BasisMoveRecord, Execute) == 86);
static_assert(offsetof(BasisMoveRecord, TriggStopMode) == 87);
static_assert(offsetof(BasisMoveRecord, Done) == 88);
static_assert(offsetof(BasisMoveRecord, InVelocity) == 89);
static_assert(offsetof(BasisMoveRecord, Busy) == 90);
static_assert(offsetof(BasisMoveRecord, CommandAborted) == 91);
static_assert(offsetof(BasisMoveRecord, Error) == 92);
static_assert(offsetof(BasisMoveRecord, done) == 93);
static_assert(offsetof(BasisMoveRecord, in_velocity) == 94);
static_assert(offsetof(BasisMoveRecord, aborted) == 95);
static_assert(offsetof(BasisMoveRecord, error) == 96);
static_assert(offsetof(BasisMoveRecord, prev_execute) == 97);
static_assert(offsetof(BasisMoveRecord, trigg_stop_mode) == 98);
static_assert(offsetof(BasisMoveRecord, edge) == 99);

// The instances as the application declares them. Each keeps only some of
// the record's fields between calls; the wrappers copy them by the tables
// in mc_basis_move.cpp.

struct MC_MoveAbsolute_typ {  // FB 32, 70 bytes used
  // The instance isn't a prefix of the record. Here Position lies at 4 and Velocity at 8, while
  // the record has Velocity at 4 and Position at 16. Copying the bytes as a block would make the
  // target position a velocity, so fields have to be copied one by one.
  MOVIQAXIS_typ* Axis;       // 0
  float Position;            // 4
  float Velocity;            // 8
  float Acceleration;        // 12
  float Deceleration;        // 16
  uint8_t Direction;         // 20
  uint8_t reserved21;
  uint16_t ErrorID;          // 22
  MOVIQAXIS_typ* latched;    // 24
  uint8_t direction;         // 28
  uint8_t token;             // 29
  uint8_t reserved30[2];
  int32_t target;            // 32
  float velocity;            // 36
  float acceleration;        // 40
  float deceleration;        // 44
  uint8_t state;             // 48
  // Fills 49 to 51 so that the int32_t after it starts at 52, a multiple of four.
  uint8_t reserved49[3];
  int32_t period_offset;     // 52
  uint16_t error_id;         // 56
  uint8_t counter;           // 58
  uint8_t counter_before;    // 59
  uint8_t Execute;           // 60
  uint8_t Done;              // 61
  uint8_t Busy;              // 62
  uint8_t CommandAborted;    // 63
  uint8_t Error;             // 64
  uint8_t prev_execute;      // 65
  uint8_t edge;              // 66
  uint8_t done;              // 67
  uint8_t aborted;           // 68
  uint8_t error;             // 69
  // The fields end at 70, but the struct contains four-byte members and its size must be a
  // multiple of four. These two bytes bring it to 72, which is also the step between elements of
  // an array of instances.
  uint8_t reserved70[2];
};
static_assert(sizeof(MC_MoveAbsolute_typ) == 72);
static_assert(offsetof(MC_MoveAbsolute_typ, Direction) == 20);
static_assert(offsetof(MC_MoveAbsolute_typ, ErrorID) == 22);
static_assert(offsetof(MC_MoveAbsolute_typ, latched) == 24);
static_assert(offsetof(MC_MoveAbsolute_typ, token) == 29);
static_assert(offsetof(MC_MoveAbsolute_typ, target) == 32);
static_assert(offsetof(MC_MoveAbsolute_typ, state) == 48);
static_assert(offsetof(MC_MoveAbsolute_typ, period_offset) == 52);
static_assert(offsetof(MC_MoveAbsolute_typ, error_id) == 56);
static_assert(offsetof(MC_MoveAbsolute_typ, counter_before) == 59);
static_assert(offsetof(MC_MoveAbsolute_typ, Execute) == 60);
static_assert(offsetof(MC_MoveAbsolute_typ, Error) == 64);
static_assert(offsetof(MC_MoveAbsolute_typ, error) == 69);

struct MC_MoveAdditive_typ {  // FB 33, 69 bytes used
  MOVIQAXIS_typ* Axis;       // 0
  float Distance;            // 4
  float Velocity;            // 8
  float Acceleration;        // 12
  float Deceleration;        // 16
  uint16_t ErrorID;          // 20
  uint8_t reserved22[2];
  MOVIQAXIS_typ* latched;    // 24
  int32_t distance;          // 28
  float velocity;            // 32
  float acceleration;        // 36
  float deceleration;        // 40
  // In this block the value within the period comes before period_offset; in the trigger-stop
  // variant, FB 19, the two are the other way round. Both are int32_t, so exchanging them would
  // still compile.
  int32_t target_in_period;  // 44
  int32_t period_offset;     // 48
  uint16_t error_id;         // 52
  uint8_t state;             // 54
  uint8_t token;             // 55
  uint8_t counter;           // 56
  uint8_t counter_before;    // 57
  // Not needed for alignment, since Execute is a single byte and could start at 58. This byte
  // alone keeps Execute at 59; removing it would shift each flag after it down by one.
  uint8_t reserved58;
  uint8_t Execute;           // 59
  uint8_t Done;              // 60
  uint8_t Busy;              // 61
  uint8_t CommandAborted;    // 62
  uint8_t Error;             // 63
  uint8_t prev_execute;      // 64
  uint8_t edge;              // 65
  uint8_t done;              // 66
  uint8_t aborted;           // 67
  uint8_t error;             // 68
  uint8_t reserved69[3];
};
static_assert(sizeof(MC_MoveAdditive_typ) == 72);
static_assert(offsetof(MC_MoveAdditive_typ, ErrorID) == 20);
static_assert(offsetof(MC_MoveAdditive_typ, latched) == 24);
static_assert(offsetof(MC_MoveAdditive_typ, distance) == 28);
// Fixes the order of the two period values as well: with target_in_period at 44 and error_id at
// 52, only 48 is left for period_offset.
static_assert(offsetof(MC_MoveAdditive_typ, target_in_period) == 44);
static_assert(offsetof(MC_MoveAdditive_typ, error_id) == 52);
static_assert(offsetof(MC_MoveAdditive_typ, state) == 54);
static_assert(offsetof(MC_MoveAdditive_typ, counter_before) == 57);
static_assert(offsetof(MC_MoveAdditive_typ, Execute) == 59);
static_assert(offsetof(MC_MoveAdditive_typ, Error) == 63);
static_assert(offsetof(MC_MoveAdditive_typ, error) == 68);

struct MC_MoveVelocity_typ {  // FB 35, 52 bytes used
  MOVIQAXIS_typ* Axis;       // 0
  // A velocity movement has no target, so this instance has neither Position nor Distance and
  // stores no period values. Those record fields are zero at the start of each FB 35 call.
  float Velocity;            // 4
  float Acceleration;        // 8
  float Deceleration;        // 12
  uint8_t Direction;         // 16
  uint8_t reserved17;
  uint16_t ErrorID;          // 18
  MOVIQAXIS_typ* latched;    // 20
  float velocity;            // 24
  float acceleration;        // 28
  float deceleration;        // 32
  uint8_t direction;         // 36
  uint8_t token;             // 37
  uint16_t error_id;         // 38
  uint8_t state;             // 40
  uint8_t counter;           // 41
  uint8_t Execute;           // 42
  uint8_t InVelocity;        // 43
  uint8_t Busy;              // 44
  uint8_t CommandAborted;    // 45
  uint8_t Error;             // 46
  uint8_t prev_execute;      // 47
  uint8_t edge;              // 48
  uint8_t in_velocity;       // 49
  uint8_t aborted;           // 50
  uint8_t error;             // 51
};
static_assert(sizeof(MC_MoveVelocity_typ) == 52);
static_assert(offsetof(MC_MoveVelocity_typ, Direction) == 16);
static_assert(offsetof(MC_MoveVelocity_typ, ErrorID) == 18);
static_assert(offsetof(MC_MoveVelocity_typ, latched) == 20);
static_assert(offsetof(MC_MoveVelocity_typ, direction) == 36);
static_assert(offsetof(MC_MoveVelocity_typ, error_id) == 38);
static_assert(offsetof(MC_MoveVelocity_typ, state) == 40);
static_assert(offsetof(MC_MoveVelocity_typ, Execute) == 42);
static_assert(offsetof(MC_MoveVelocity_typ, Error) == 46);
static_assert(offsetof(MC_MoveVelocity_typ, error) == 51);

struct MC_Halt_typ {  // FB 30, 38 bytes used
  MOVIQAXIS_typ* Axis;     // 0
  // The only motion value a halt takes. Velocity, Acceleration and Direction have no counterpart
  // in this instance, so in the record they start at 0; for FB 30 that means not supplied, rather
  // than a request for zero.
  float Deceleration;      // 4
  uint16_t ErrorID;        // 8
  uint8_t reserved10[2];
  MOVIQAXIS_typ* latched;  // 12
  float deceleration;      // 16
  uint16_t error_id;       // 20
  uint8_t state;           // 22
  uint8_t counter;         // 23
  uint8_t token;           // 24
  // As token ends at 25 and the next field is a single byte, alignment asks for nothing here. The
  // three bytes exist to hold Execute at 28.
  uint8_t reserved25[3];
  uint8_t Execute;         // 28
  uint8_t Done;            // 29
  uint8_t Busy;            // 30
  uint8_t CommandAborted;  // 31
  uint8_t Error;           // 32
  uint8_t prev_execute;    // 33
  uint8_t edge;            // 34
  uint8_t done;            // 35
  uint8_t aborted;         // 36
  uint8_t error;           // 37
  uint8_t reserved38[2];
};
static_assert(sizeof(MC_Halt_typ) == 40);
static_assert(offsetof(MC_Halt_typ, ErrorID) == 8);
static_assert(offsetof(MC_Halt_typ, latched) == 12);
static_assert(offsetof(MC_Halt_typ, deceleration) == 16);
static_assert(offsetof(MC_Halt_typ, state) == 22);
static_assert(offsetof(MC_Halt_typ, token) == 24);
static_assert(offsetof(MC_Halt_typ, Execute) == 28);
static_assert(offsetof(MC_Halt_typ, error) == 37);

struct MC_ZK_MoveAbsoluteTriggStop_typ {  // FB 18, 88 bytes used
  MOVIQAXIS_typ* Axis;      // 0
  // Four separate bytes with no alignment of their own, at 4 here and at 24 in the record. Copy
  // all four, since the last two are handed on as well.
  uint8_t TriggerInput[4];  // 4
  float Position;           // 8
  float Velocity;           // 12
  float Acceleration;       // 16
  float Deceleration;       // 20
  uint8_t Direction;        // 24
  uint8_t reserved25[3];
  float RestDistance;       // 28
  uint16_t ErrorID;         // 32
  uint8_t reserved34[2];
  MOVIQAXIS_typ* latched;   // 36
  int32_t target;           // 40
  float velocity;           // 44
  float acceleration;       // 48
  float deceleration;       // 52
  int32_t rest_distance;    // 56
  uint8_t trigger[4];       // 60
  uint8_t direction;        // 64
  uint8_t reserved65;
  uint16_t error_id;        // 66
  // Unlike the additive blocks, the absolute ones keep period_offset but no target_in_period, so
  // the latter can't be relied on from one call to the next for FB 18 or FB 32.
  int32_t period_offset;    // 68
  uint8_t state;            // 72
  uint8_t token;            // 73
  uint8_t counter;          // 74
  uint8_t counter_before;   // 75
  uint8_t Execute;          // 76
  uint8_t TriggStopMode;    // 77
  uint8_t Done;             // 78
  uint8_t Busy;             // 79
  uint8_t CommandAborted;   // 80
  uint8_t Error;            // 81
  uint8_t trigg_stop_mode;  // 82
  uint8_t prev_execute;     // 83
  uint8_t edge;             // 84
  uint8_t done;             // 85
  uint8_t aborted;          // 86
  uint8_t error;            // 87
};
static_assert(sizeof(MC_ZK_MoveAbsoluteTriggStop_typ) == 88);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, Direction) == 24);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, RestDistance) == 28);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, ErrorID) == 32);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, latched) == 36);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, rest_distance) == 56);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, direction) == 64);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, error_id) == 66);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, period_offset) == 68);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, state) == 72);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, Execute) == 76);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, Error) == 81);
static_assert(offsetof(MC_ZK_MoveAbsoluteTriggStop_typ, error) == 87);

struct MC_ZK_MoveAdditiveTriggStop_typ {  // FB 19, 88 bytes used
  MOVIQAXIS_typ* Axis;       // 0
  uint8_t TriggerInput[4];   // 4
  float Distance;            // 8
  float Velocity;            // 12
  float Acceleration;        // 16
  float Deceleration;        // 20
  // At 24 here but at 28 in FB 18, where Direction and its padding come first. The two instance
  // types are both 88 bytes long, so their size doesn't tell them apart and a cast between them
  // would misread the inputs.
  float RestDistance;        // 24
  uint16_t ErrorID;          // 28
  uint8_t reserved30[2];
  MOVIQAXIS_typ* latched;    // 32
  int32_t distance;          // 36
  float velocity;            // 40
  float acceleration;        // 44
  float deceleration;        // 48
  int32_t rest_distance;     // 52
  uint8_t trigger[4];        // 56
  uint16_t error_id;         // 60
  uint8_t state;             // 62
  uint8_t reserved63;
  int32_t period_offset;     // 64
  // Kept as the i32 it is: an f32 would lose drive units above 2^24.
  int32_t target_in_period;  // 68
  uint8_t token;             // 72
  uint8_t counter;           // 73
  uint8_t counter_before;    // 74
  // Holds Execute at 76, the same offset as in FB 18. Single-byte fields need no padding, so the
  // compiler wouldn't insert this byte by itself.
  uint8_t reserved75;
  uint8_t Execute;           // 76
  uint8_t TriggStopMode;     // 77
  uint8_t Done;              // 78
  uint8_t Busy;              // 79
  uint8_t CommandAborted;    // 80
  uint8_t Error;             // 81
  uint8_t trigg_stop_mode;   // 82
  uint8_t prev_execute;      // 83
  uint8_t edge;              // 84
  uint8_t done;              // 85
  uint8_t aborted;           // 86
  uint8_t error;             // 87
};
static_assert(sizeof(MC_ZK_MoveAdditiveTriggStop_typ) == 88);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, RestDistance) == 24);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, ErrorID) == 28);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, latched) == 32);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, trigger) == 56);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, error_id) == 60);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, state) == 62);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, period_offset) == 64);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, target_in_period) == 68);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, token) == 72);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, Execute) == 76);
static_assert(offsetof(MC_ZK_MoveAdditiveTriggStop_typ, error) == 87);

struct MC_ZK_MoveVelocityTriggStop_typ {  // FB 20, 78 bytes used
  MOVIQAXIS_typ* Axis;      // 0
  uint8_t TriggerInput[4];  // 4
  float Velocity;           // 8
  float Acceleration;       // 12
  float Deceleration;       // 16
  uint8_t Direction;        // 20
  uint8_t reserved21[3];
  float RestDistance;       // 24
  uint16_t ErrorID;         // 28
  uint8_t reserved30[2];
  MOVIQAXIS_typ* latched;   // 32
  float velocity;           // 36
  float acceleration;       // 40
  float deceleration;       // 44
  uint8_t direction;        // 48
  uint8_t reserved49;
  uint16_t error_id;        // 50
  uint8_t trigger[4];       // 52
  uint8_t state;            // 56
  uint8_t reserved57[3];
  int32_t rest_distance;    // 60
  uint8_t token;            // 64
  uint8_t counter;          // 65
  // Present here although the plain velocity block lacks it, so FB 20 can compare with the count
  // from before its command across several calls while FB 35 can't.
  uint8_t counter_before;   // 66
  uint8_t reserved67;
  uint8_t Execute;          // 68
  // Done rather than InVelocity, although this is a velocity movement: with a trigger and a
  // RestDistance to run after it, the movement has an end to report.
  uint8_t Done;             // 69
  uint8_t Busy;             // 70
  uint8_t CommandAborted;   // 71
  uint8_t Error;            // 72
  uint8_t prev_execute;     // 73
  uint8_t edge;             // 74
  uint8_t done;             // 75
  uint8_t aborted;          // 76
  uint8_t error;            // 77
  uint8_t reserved78[2];
};
static_assert(sizeof(MC_ZK_MoveVelocityTriggStop_typ) == 80);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, Direction) == 20);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, RestDistance) == 24);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, latched) == 32);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, direction) == 48);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, error_id) == 50);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, trigger) == 52);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, state) == 56);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, rest_distance) == 60);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, token) == 64);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, Execute) == 68);
static_assert(offsetof(MC_ZK_MoveVelocityTriggStop_typ, error) == 77);

extern "C" {
// C linkage keeps the plain block name as the symbol, without C++ mangling, and default visibility
// keeps it exported even when the library is built with hidden symbols. Renaming one of these
// functions or changing its instance layout therefore breaks callers that are already built.
__attribute__((visibility("default"))) void MC_MoveAbsolute(MC_MoveAbsolute_typ* instance);
__attribute__((visibility("default"))) void MC_MoveAdditive(MC_MoveAdditive_typ* instance);
__attribute__((visibility("default"))) void MC_MoveVelocity(MC_MoveVelocity_typ* instance);
__attribute__((visibility("default"))) void MC_Halt(MC_Halt_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveAbsoluteTriggStop(
    MC_ZK_MoveAbsoluteTriggStop_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveAdditiveTriggStop(
    MC_ZK_MoveAdditiveTriggStop_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveVelocityTriggStop(
    MC_ZK_MoveVelocityTriggStop_typ* instance);
}

namespace mc {

// FB numbers the engine serves.
enum McBasisFb : uint16_t {
  // The number tells the engine which block a record belongs to, as the record itself has no field
  // for it. Passing the wrong one would have the engine treat, say, an additive Distance as
  // belonging to an absolute move. The underlying type matches the fb_number parameter, so an
  // enumerator converts without a cast.
  mcFB_MOVE_ABS_TRIGG = 18,
  mcFB_MOVE_ADD_TRIGG = 19,
  mcFB_MOVE_VEL_TRIGG = 20,
  // This number and mcFB_GEAR_OUT have no instance struct above. They reach the engine through
  // BasisMove with a BasisMoveRecord filled by the caller.
  mcFB_CAM_OUT = 24,
  mcFB_GEAR_OUT = 29,
  mcFB_HALT = 30,
  mcFB_MOVE_ABSOLUTE = 32,
  mcFB_MOVE_ADDITIVE = 33,
  mcFB_MOVE_VELOCITY = 35,
};

// ErrorIDs of the engine besides the frame's.
inline constexpr uint16_t mcERR_MOVE_NOT_ALLOWED = 29207;  // "This movement type is currently not allowed"
inline constexpr uint16_t mcERR_OUTSIDE_PERIOD = 29225;    // "The target position is outside the axis period"
inline constexpr uint16_t mcERR_TRIGGER_INPUT = 29237;     // "Error in TriggerInput parameters"

// PLCopenAxisState values of movements.
inline constexpr uint16_t mcSTATE_DISCRETE = 1536;
inline constexpr uint16_t mcSTATE_HALT = 1537;
inline constexpr uint16_t mcSTATE_DISCRETE_2 = 1538;
inline constexpr uint16_t mcSTATE_CONTINUOUS = 1792;
inline constexpr uint16_t mcSTATE_CONTINUOUS_2 = 1793;
inline constexpr uint16_t mcSTATE_VELOCITY_CONTROL = 1794;
inline constexpr uint16_t mcSTATE_TORQUE_CONTROL = 1795;

// Engine states.
enum McBasisState : uint8_t {
  // Zero on purpose of the layout: an instance whose memory starts zeroed is idle without any
  // initialisation call.
  mcBM_IDLE = 0,
  mcBM_COMMAND = 1,
  // The state is stored in the instance's one-byte state field, so waiting for an answer doesn't
  // block: the call returns and the next one resumes from the stored value.
  mcBM_LIST_RESULT = 2,
  mcBM_READ_TARGET = 3,
  mcBM_WAIT_READ = 4,
  mcBM_MONITOR = 5,
  // Separate from mcBM_FINISHED because a velocity movement goes on after reaching its speed,
  // whereas a move to a target is over when it arrives.
  mcBM_AT_VELOCITY = 6,
  mcBM_FINISHED = 7,
  // The largest value a uint8_t can hold, well away from the steps 0 to 7, so further steps can be
  // added after 7 without renumbering it.
  mcBM_ERROR = 255,
};

// Runs one call of the engine for the block with the FB number.
void BasisMove(BasisMoveRecord* record, uint16_t fb_number);

}  // namespace mc
