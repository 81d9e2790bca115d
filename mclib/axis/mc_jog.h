// The jog moves: an axis moved by hand from two buttons, jog positive and
// jog negative. MC_ZK_JogVelocity moves at a speed while a button is held,
// MC_ZK_JogLimitPosition moves towards an upper or lower position limit
// while a button is held and stops there, MC_ZK_JogTargetPosition jogs like
// MC_ZK_JogVelocity or, with MoveToTarget, moves to a target within the
// axis period in the direction of the pressed button.
//
// All three are Enable-type blocks and thin wrappers around one engine,
// JogMove: each fills a zeroed JogMoveRecord from its instance, runs the
// engine with its FB number and copies the record back. While Enable is
// TRUE the engine watches the buttons every cycle: exactly one pressed
// starts (or changes) a movement, releasing it or pressing both halts the
// axis; a changed speed, acceleration or deceleration while a button is
// held sends the movement again. Enable FALSE halts a running jog and
// returns the block to idle. An error found while a jog runs is reported
// once the halt it causes has ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The engine's working record (zero at each call before the wrapper fills
// it). Speeds are units/s, accelerations units/s^2, positions units; the
// internal copies are drive units (user units x the axis's units factor).
struct JogMoveRecord {
  MOVIQAXIS_typ* Axis;       // 0
  float Velocity;            // 4
  float Acceleration;        // 8
  float Deceleration;        // 12
  float FirstPosition;       // 16: MC_ZK_JogLimitPosition: lower limit
  float LastPosition;        // 20: MC_ZK_JogLimitPosition: upper limit
  float TargetPosition;      // 24: MC_ZK_JogTargetPosition, within the period
  uint16_t ErrorID;          // 28: output
  uint16_t error_id;         // 30: error number
  MOVIQAXIS_typ* latched;    // 32
  float velocity;            // 36: drive units/s
  float acceleration;        // 40: drive units/s^2
  float deceleration;        // 44: drive units/s^2
  int32_t lower;             // 48: lower limit, drive units
  int32_t upper;             // 52: upper limit, drive units
  int32_t target_input;      // 56: TargetPosition in drive units
  int32_t target;            // 60: target of the command, drive units
  int32_t enable_offset;     // 64: the axis's period offset when enabled
  int32_t target_offset;     // 68: the period offset used for the target
  float last_velocity;       // 72: inputs of the last command
  float last_acceleration;   // 76
  float last_deceleration;   // 80
  uint16_t halt_error;       // 84: error to report after the halt
  uint8_t latched_pos;       // 86: buttons of the last command
  uint8_t latched_neg;       // 87
  uint8_t latched_to_target;  // 88: MoveToTarget of the last command
  uint8_t ready;             // 89: outputs kept between calls
  uint8_t busy;              // 90
  uint8_t aborted;           // 91
  uint8_t error;             // 92
  uint8_t jogging;           // 93
  uint8_t limit_reached;     // 94
  uint8_t moving_to_target;  // 95
  uint8_t target_reached;    // 96
  uint8_t direction;         // 97: direction code of the command
  uint8_t step;              // 98
  uint8_t list_kind;         // 99: 1 movement, 7 halt
  uint8_t counter;           // 100: command counter of this block's command
  uint8_t token;             // 101: ParList token
  uint8_t commanded;         // 102: a movement was commanded
  uint8_t Enable;            // 103
  uint8_t JogPositive;       // 104
  uint8_t JogNegative;       // 105
  uint8_t MoveToTarget;      // 106
  uint8_t Ready;             // 107: outputs
  uint8_t Busy;              // 108
  uint8_t CommandAborted;    // 109
  uint8_t Error;             // 110
  uint8_t Jogging;           // 111
  uint8_t LimitReached;      // 112
  uint8_t MovingToTarget;    // 113
  uint8_t TargetReached;     // 114
  uint8_t reserved115;
};
static_assert(sizeof(JogMoveRecord) == 116);
static_assert(offsetof(JogMoveRecord, ErrorID) == 28);
static_assert(offsetof(JogMoveRecord, latched) == 32);
static_assert(offsetof(JogMoveRecord, halt_error) == 84);
static_assert(offsetof(JogMoveRecord, commanded) == 102);
static_assert(offsetof(JogMoveRecord, TargetReached) == 114);

// The instances as the application declares them (offsets as the blocks
// document them).

struct MC_ZK_JogVelocity_typ {  // FB 118, 76 bytes
  MOVIQAXIS_typ* Axis;       // 0
  float Velocity;            // 4: units/s
  float Acceleration;        // 8: units/s^2
  float Deceleration;        // 12: units/s^2
  uint16_t ErrorID;          // 16: output
  uint8_t reserved18[2];
  MOVIQAXIS_typ* latched;    // 20
  float velocity;            // 24: drive units/s
  float acceleration;        // 28
  float deceleration;        // 32
  uint8_t reserved36;
  uint8_t latched_pos;       // 37
  uint8_t latched_neg;       // 38
  uint8_t ready;             // 39
  uint8_t busy;              // 40
  uint8_t aborted;           // 41
  uint8_t error;             // 42
  uint8_t jogging;           // 43
  uint16_t error_id;         // 44
  uint8_t direction;         // 46
  uint8_t step;              // 47
  uint8_t list_kind;         // 48
  uint8_t commanded;         // 49
  uint8_t counter;           // 50
  uint8_t token;             // 51
  uint16_t halt_error;       // 52
  uint8_t reserved54[2];
  float last_velocity;       // 56
  float last_acceleration;   // 60
  float last_deceleration;   // 64
  uint8_t Enable;            // 68
  uint8_t JogPositive;       // 69
  uint8_t JogNegative;       // 70
  uint8_t Ready;             // 71
  uint8_t Busy;              // 72
  uint8_t CommandAborted;    // 73
  uint8_t Error;             // 74
  uint8_t Jogging;           // 75
};
static_assert(sizeof(MC_ZK_JogVelocity_typ) == 76);
static_assert(offsetof(MC_ZK_JogVelocity_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_JogVelocity_typ, latched) == 20);
static_assert(offsetof(MC_ZK_JogVelocity_typ, latched_pos) == 37);
static_assert(offsetof(MC_ZK_JogVelocity_typ, ready) == 39);
static_assert(offsetof(MC_ZK_JogVelocity_typ, jogging) == 43);
static_assert(offsetof(MC_ZK_JogVelocity_typ, error_id) == 44);
static_assert(offsetof(MC_ZK_JogVelocity_typ, direction) == 46);
static_assert(offsetof(MC_ZK_JogVelocity_typ, token) == 51);
static_assert(offsetof(MC_ZK_JogVelocity_typ, halt_error) == 52);
static_assert(offsetof(MC_ZK_JogVelocity_typ, last_velocity) == 56);
static_assert(offsetof(MC_ZK_JogVelocity_typ, Enable) == 68);
static_assert(offsetof(MC_ZK_JogVelocity_typ, Jogging) == 75);

struct MC_ZK_JogLimitPosition_typ {  // FB 119, 105 bytes used
  MOVIQAXIS_typ* Axis;       // 0
  float Velocity;            // 4: units/s
  float Acceleration;        // 8: units/s^2
  float Deceleration;        // 12: units/s^2
  float FirstPosition;       // 16: lower limit, units
  float LastPosition;        // 20: upper limit, units; above FirstPosition
  uint16_t ErrorID;          // 24: output
  uint8_t reserved26[2];
  MOVIQAXIS_typ* latched;    // 28
  float velocity;            // 32: drive units/s
  float acceleration;        // 36
  float deceleration;        // 40
  int32_t lower;             // 44: drive units
  int32_t upper;             // 48: drive units
  uint8_t reserved52;
  uint8_t latched_pos;       // 53
  uint8_t latched_neg;       // 54
  uint8_t ready;             // 55
  uint8_t busy;              // 56
  uint8_t aborted;           // 57
  uint8_t error;             // 58
  uint8_t jogging;           // 59
  uint16_t error_id;         // 60
  uint8_t limit_reached;     // 62
  uint8_t direction;         // 63: 8 with a period
  uint8_t step;              // 64
  uint8_t list_kind;         // 65
  uint8_t counter;           // 66
  uint8_t token;             // 67
  float last_velocity;       // 68
  float last_acceleration;   // 72
  float last_deceleration;   // 76
  int32_t target;            // 80: drive units
  int32_t enable_offset;     // 84
  int32_t target_offset;     // 88
  uint16_t halt_error;       // 92
  uint8_t commanded;         // 94
  uint8_t reserved95;
  uint8_t Enable;            // 96
  uint8_t JogPositive;       // 97
  uint8_t JogNegative;       // 98
  uint8_t Ready;             // 99
  uint8_t Busy;              // 100
  uint8_t CommandAborted;    // 101
  uint8_t Error;             // 102
  uint8_t Jogging;           // 103
  uint8_t LimitReached;      // 104
  uint8_t reserved105[3];
};
static_assert(sizeof(MC_ZK_JogLimitPosition_typ) == 108);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, FirstPosition) == 16);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, ErrorID) == 24);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, latched) == 28);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, lower) == 44);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, latched_pos) == 53);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, jogging) == 59);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, error_id) == 60);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, limit_reached) == 62);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, token) == 67);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, last_velocity) == 68);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, target) == 80);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, halt_error) == 92);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, commanded) == 94);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, Enable) == 96);
static_assert(offsetof(MC_ZK_JogLimitPosition_typ, LimitReached) == 104);

struct MC_ZK_JogTargetPosition_typ {  // FB 120, 103 bytes used
  MOVIQAXIS_typ* Axis;       // 0
  float Velocity;            // 4: units/s
  float Acceleration;        // 8: units/s^2
  float Deceleration;        // 12: units/s^2
  float TargetPosition;      // 16: units, within the period
  uint16_t ErrorID;          // 20: output
  uint8_t reserved22[2];
  MOVIQAXIS_typ* latched;    // 24
  float velocity;            // 28: drive units/s
  float acceleration;        // 32
  float deceleration;        // 36
  int32_t target_input;      // 40: drive units
  uint8_t reserved44;
  uint8_t latched_to_target;  // 45
  uint8_t latched_pos;       // 46
  uint8_t latched_neg;       // 47
  uint8_t ready;             // 48
  uint8_t busy;              // 49
  uint8_t aborted;           // 50
  uint8_t error;             // 51
  uint16_t error_id;         // 52
  uint8_t jogging;           // 54
  uint8_t moving_to_target;  // 55
  uint8_t target_reached;    // 56
  uint8_t step;              // 57
  uint8_t list_kind;         // 58
  uint8_t direction;         // 59
  uint8_t counter;           // 60
  uint8_t token;             // 61
  uint8_t commanded;         // 62
  uint8_t reserved63;
  float last_velocity;       // 64
  float last_acceleration;   // 68
  float last_deceleration;   // 72
  int32_t enable_offset;     // 76
  int32_t target_offset;     // 80
  int32_t target;            // 84: drive units
  uint16_t halt_error;       // 88
  uint8_t reserved90[2];
  uint8_t Enable;            // 92
  uint8_t MoveToTarget;      // 93
  uint8_t JogPositive;       // 94
  uint8_t JogNegative;       // 95
  uint8_t Ready;             // 96
  uint8_t Busy;              // 97
  uint8_t CommandAborted;    // 98
  uint8_t Error;             // 99
  uint8_t Jogging;           // 100
  uint8_t MovingToTarget;    // 101
  uint8_t TargetReached;     // 102
  uint8_t reserved103;
};
static_assert(sizeof(MC_ZK_JogTargetPosition_typ) == 104);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, TargetPosition) == 16);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, ErrorID) == 20);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, latched) == 24);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, target_input) == 40);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, latched_to_target) == 45);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, ready) == 48);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, error_id) == 52);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, jogging) == 54);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, step) == 57);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, commanded) == 62);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, last_velocity) == 64);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, enable_offset) == 76);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, target) == 84);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, halt_error) == 88);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, Enable) == 92);
static_assert(offsetof(MC_ZK_JogTargetPosition_typ, TargetReached) == 102);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_JogVelocity(MC_ZK_JogVelocity_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_JogLimitPosition(
    MC_ZK_JogLimitPosition_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_JogTargetPosition(
    MC_ZK_JogTargetPosition_typ* instance);
}

namespace mc {

enum McJogFb : uint16_t {
  mcFB_JOG_VELOCITY = 118,
  mcFB_JOG_LIMIT_POSITION = 119,
  mcFB_JOG_TARGET_POSITION = 120,
};

// ErrorIDs of the jog moves besides the frame's and the basis moves'.
inline constexpr uint16_t mcERR_NO_PERIOD = 29278;  // "No period for Axis, Master, Slave or function block input defined"

// Engine steps.
enum McJogStep : uint8_t {
  mcJOG_IDLE = 0,
  mcJOG_READY = 1,          // enabled; watching the buttons
  mcJOG_MOVE = 2,           // sending the movement list
  mcJOG_HALT = 3,           // sending the halt list
  mcJOG_WAIT_LIST = 4,
  mcJOG_READ_TARGET = 5,    // a position jog with a period: the drive's absolute target
  mcJOG_WAIT_READ = 6,
  mcJOG_AFTER_HALT = 7,
  mcJOG_TAKEN_OVER = 200,
  mcJOG_ERROR = 255,
};

// The kind of the last list.
inline constexpr uint8_t mcJOG_LIST_MOVE = 1;
inline constexpr uint8_t mcJOG_LIST_HALT = 7;

// Runs one call of the engine for the block with the FB number.
void JogMove(JogMoveRecord* record, uint16_t fb_number);

}  // namespace mc
