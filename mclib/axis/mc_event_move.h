// The event moves: a movement that the drive starts by itself when an event
// occurs, without waiting for the next application cycle.
// MC_ZK_EventMoveAbsolute moves to a target position, MC_ZK_EventMoveAdditive
// by a distance, MC_ZK_EventMoveVelocity at a speed.
//
// The event is a drive ParID the application names (a digital input, a
// latch status, a variable...). The block sets up in the drive, in one
// parameter list, a comparator block that watches the event ParID against
// 0, a variable block that holds the target (unless the application names a
// drive ParID that holds it) and the drive's event start: its event is the
// comparator's output, its target the variable block, its command the basis
// movement to run and its mode the block's Mode (1 once, 2 once with Done
// and Active kept, 3 re-armed for every event). The comparator and the
// variable block stay in the drive and serve every later event move of the
// axis.
//
// All three are Execute-type blocks and thin wrappers around one engine,
// EventMove. The engine reads the event start's status through a cyclic
// read channel and reports Active while the start is armed, Done (or
// InVelocity) once the drive ran the movement, CommandAborted when another
// block took the axis and Error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The engine's working record (zero at each call before the wrapper fills
// it). Positions and distances are user units in, drive units inside;
// speeds units/s, ramps units/s^2 in, drive units inside.
struct EventMoveRecord {
  MOVIQAXIS_typ* Axis;      // 0
  uint16_t EventParID;      // 4
  uint8_t EventCompare;     // 6: 0 comparator mode 12, 1 mode 10
  uint8_t Direction;        // 7: 61 with a period 0..3 or 8; 63 0, 1 or 2
  float Target;             // 8: 61 Position, 62 Distance (units)
  float Velocity;           // 12: units/s
  float Acceleration;       // 16: units/s^2
  float Deceleration;       // 20: units/s^2
  uint16_t Mode;            // 24: event-start mode 1, 2 or 3
  uint16_t TargetParID;     // 26: PositionParID, DistanceParID or VelocityParID
  uint16_t ErrorID;         // 28: output
  uint16_t error_id;        // 30: error number
  MOVIQAXIS_typ* latched;   // 32
  uint32_t event_word;      // 36: EventParID and EventCompare as one word
  int32_t target;           // 40: target or distance, drive units
  float velocity;           // 44: drive units/s
  float acceleration;       // 48: drive units/s^2
  float deceleration;       // 52: drive units/s^2
  uint16_t mode;            // 56: latched Mode
  uint16_t target_par_id;   // 58: latched target ParID
  int32_t target_offset;    // 60: period offset of the target
  int32_t target_pos;       // 64: 62 mode 1: target within the period
  uint16_t cmp_slot;        // 68: comparator resource slot
  uint16_t var_slot;        // 70: variable-block resource slot
  uint16_t status_offset;   // 72: read-image offset of the event-start status
  uint16_t speed_offset;    // 74: read-image offset of the speed (63 with a ParID)
  uint8_t status_flag;      // 76: read record of the status
  uint8_t speed_flag;       // 77: read record of the speed
  uint8_t echo_counter;     // 78: the channel's echoed counter when the list was done
  uint8_t step;             // 79
  uint8_t cycl_token;       // 80
  uint8_t list_token;       // 81
  uint8_t counter;          // 82: command counter of this block's command
  uint8_t prev_counter;     // 83: the command counter before it
  uint8_t direction;        // 84: latched Direction
  uint8_t Execute;          // 85
  uint8_t Done;             // 86: outputs (Done, or InVelocity of 63)
  uint8_t Busy;             // 87
  uint8_t CommandAborted;   // 88
  uint8_t Error;            // 89
  uint8_t Active;           // 90
  uint8_t latched_execute;  // 91
  uint8_t done;             // 92: outputs kept between calls
  uint8_t active;           // 93
  uint8_t busy;             // 94
  uint8_t aborted;          // 95
  uint8_t error;            // 96
  uint8_t armed_at_start;   // 97: Active shown until the status is fresh
  uint8_t movement_seen;    // 98: the drive ran (or runs) the event's movement
  uint8_t not_fresh;        // 99: the status read is older than the list
};
static_assert(sizeof(EventMoveRecord) == 100);
static_assert(offsetof(EventMoveRecord, Target) == 8);
static_assert(offsetof(EventMoveRecord, latched) == 32);
static_assert(offsetof(EventMoveRecord, cmp_slot) == 68);
static_assert(offsetof(EventMoveRecord, Execute) == 85);
static_assert(offsetof(EventMoveRecord, not_fresh) == 99);

// The instances as the application declares them.

struct MC_ZK_EventMoveAbsolute_typ {  // FB 61, 96 bytes
  MOVIQAXIS_typ* Axis;      // 0
  uint16_t EventParID;      // 4
  uint8_t EventCompare;     // 6
  uint8_t reserved7;
  float Position;           // 8: units
  float Velocity;           // 12: units/s
  float Acceleration;       // 16: units/s^2
  float Deceleration;       // 20: units/s^2
  uint8_t Direction;        // 24: with a period 0..3, or 8
  uint8_t reserved25;
  uint16_t Mode;            // 26
  uint16_t PositionParID;   // 28
  uint16_t ErrorID;         // 30
  MOVIQAXIS_typ* latched;   // 32
  uint32_t event_word;      // 36
  int32_t target;           // 40: drive units
  float velocity;           // 44
  float acceleration;       // 48
  float deceleration;       // 52
  uint16_t mode;            // 56
  uint16_t target_par_id;   // 58
  uint16_t error_id;        // 60
  uint8_t direction;        // 62
  uint8_t reserved63;
  int32_t target_offset;    // 64
  uint16_t cmp_slot;        // 68
  uint16_t var_slot;        // 70
  uint16_t status_offset;   // 72
  uint8_t status_flag;      // 74
  uint8_t echo_counter;     // 75
  uint8_t step;             // 76
  uint8_t cycl_token;       // 77
  uint8_t list_token;       // 78
  uint8_t counter;          // 79
  uint8_t prev_counter;     // 80
  uint8_t Execute;          // 81
  uint8_t Done;             // 82
  uint8_t Busy;             // 83
  uint8_t CommandAborted;   // 84
  uint8_t Error;            // 85
  uint8_t Active;           // 86
  uint8_t latched_execute;  // 87
  uint8_t done;             // 88
  uint8_t active;           // 89
  uint8_t busy;             // 90
  uint8_t aborted;          // 91
  uint8_t error;            // 92
  uint8_t armed_at_start;   // 93
  uint8_t movement_seen;    // 94
  uint8_t not_fresh;        // 95
};
static_assert(sizeof(MC_ZK_EventMoveAbsolute_typ) == 96);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, Position) == 8);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, Direction) == 24);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, Mode) == 26);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, PositionParID) == 28);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, ErrorID) == 30);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, latched) == 32);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, target) == 40);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, mode) == 56);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, error_id) == 60);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, direction) == 62);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, target_offset) == 64);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, cmp_slot) == 68);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, status_offset) == 72);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, step) == 76);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, prev_counter) == 80);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, Execute) == 81);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, Active) == 86);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, latched_execute) == 87);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, done) == 88);
static_assert(offsetof(MC_ZK_EventMoveAbsolute_typ, not_fresh) == 95);

struct MC_ZK_EventMoveAdditive_typ {  // FB 62, 100 bytes
  MOVIQAXIS_typ* Axis;      // 0
  uint16_t EventParID;      // 4
  uint8_t EventCompare;     // 6
  uint8_t reserved7;
  float Distance;           // 8: units
  float Velocity;           // 12: units/s
  float Acceleration;       // 16: units/s^2
  float Deceleration;       // 20: units/s^2
  uint16_t Mode;            // 24
  uint16_t DistanceParID;   // 26
  uint16_t ErrorID;         // 28
  uint8_t reserved30[2];
  MOVIQAXIS_typ* latched;   // 32
  uint32_t event_word;      // 36
  int32_t target;           // 40: distance, drive units
  float velocity;           // 44
  float acceleration;       // 48
  float deceleration;       // 52
  uint16_t mode;            // 56
  uint16_t target_par_id;   // 58
  uint16_t error_id;        // 60
  uint8_t reserved62[2];
  int32_t target_offset;    // 64
  int32_t target_pos;       // 68
  uint16_t cmp_slot;        // 72
  uint16_t var_slot;        // 74
  uint16_t status_offset;   // 76
  uint8_t status_flag;      // 78
  uint8_t echo_counter;     // 79
  uint8_t step;             // 80
  uint8_t cycl_token;       // 81
  uint8_t list_token;       // 82
  uint8_t counter;          // 83
  uint8_t prev_counter;     // 84
  uint8_t Execute;          // 85
  uint8_t Done;             // 86
  uint8_t Busy;             // 87
  uint8_t CommandAborted;   // 88
  uint8_t Error;            // 89
  uint8_t Active;           // 90
  uint8_t latched_execute;  // 91
  uint8_t done;             // 92
  uint8_t active;           // 93
  uint8_t busy;             // 94
  uint8_t aborted;          // 95
  uint8_t error;            // 96
  uint8_t armed_at_start;   // 97
  uint8_t movement_seen;    // 98
  uint8_t not_fresh;        // 99
};
static_assert(sizeof(MC_ZK_EventMoveAdditive_typ) == 100);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, Mode) == 24);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, DistanceParID) == 26);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, ErrorID) == 28);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, target) == 40);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, error_id) == 60);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, target_pos) == 68);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, cmp_slot) == 72);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, status_offset) == 76);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, step) == 80);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, prev_counter) == 84);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, Execute) == 85);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, Active) == 90);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, done) == 92);
static_assert(offsetof(MC_ZK_EventMoveAdditive_typ, not_fresh) == 99);

struct MC_ZK_EventMoveVelocity_typ {  // FB 63, 87 bytes used
  MOVIQAXIS_typ* Axis;      // 0
  uint16_t EventParID;      // 4
  uint8_t EventCompare;     // 6
  uint8_t reserved7;
  float Velocity;           // 8: units/s, not negative
  float Acceleration;       // 12: units/s^2
  float Deceleration;       // 16: units/s^2
  uint8_t Direction;        // 20: 0 positive, 1 negative, 2 current direction
  uint8_t reserved21;
  uint16_t Mode;            // 22: 1 or 3
  uint16_t VelocityParID;   // 24
  uint16_t ErrorID;         // 26
  MOVIQAXIS_typ* latched;   // 28
  uint32_t event_word;      // 32
  float velocity;           // 36
  float acceleration;       // 40
  float deceleration;       // 44
  uint8_t direction;        // 48
  uint8_t cycl_token;       // 49
  uint8_t list_token;       // 50
  uint8_t reserved51;
  uint16_t mode;            // 52
  uint16_t target_par_id;   // 54
  uint16_t error_id;        // 56
  uint16_t cmp_slot;        // 58
  uint16_t var_slot;        // 60
  uint16_t status_offset;   // 62
  uint8_t status_flag;      // 64
  uint8_t reserved65;
  uint16_t speed_offset;    // 66
  uint8_t speed_flag;       // 68
  uint8_t echo_counter;     // 69
  uint8_t step;             // 70
  uint8_t counter;          // 71
  uint8_t Execute;          // 72
  uint8_t InVelocity;       // 73
  uint8_t Busy;             // 74
  uint8_t CommandAborted;   // 75
  uint8_t Error;            // 76
  uint8_t Active;           // 77
  uint8_t latched_execute;  // 78
  uint8_t done;             // 79: InVelocity kept
  uint8_t active;           // 80
  uint8_t busy;             // 81
  uint8_t aborted;          // 82
  uint8_t error;            // 83
  uint8_t armed_at_start;   // 84
  uint8_t movement_seen;    // 85
  uint8_t not_fresh;        // 86
  uint8_t reserved87;
};
static_assert(sizeof(MC_ZK_EventMoveVelocity_typ) == 88);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, Velocity) == 8);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, Direction) == 20);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, Mode) == 22);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, VelocityParID) == 24);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, ErrorID) == 26);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, latched) == 28);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, velocity) == 36);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, direction) == 48);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, mode) == 52);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, error_id) == 56);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, cmp_slot) == 58);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, status_offset) == 62);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, speed_offset) == 66);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, step) == 70);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, Execute) == 72);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, Active) == 77);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, done) == 79);
static_assert(offsetof(MC_ZK_EventMoveVelocity_typ, not_fresh) == 86);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_EventMoveAbsolute(
    MC_ZK_EventMoveAbsolute_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_EventMoveAdditive(
    MC_ZK_EventMoveAdditive_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_EventMoveVelocity(
    MC_ZK_EventMoveVelocity_typ* instance);
}

namespace mc {

enum McEventFb : uint16_t {
  mcFB_EVENT_MOVE_ABSOLUTE = 61,
  mcFB_EVENT_MOVE_ADDITIVE = 62,
  mcFB_EVENT_MOVE_VELOCITY = 63,
};

// Roles of the McParIDTable of the drive's event start.
enum McEventRole : uint8_t {
  mcROLE_EVENT_MODE = 37,
  mcROLE_EVENT_PARID = 38,
  mcROLE_EVENT_TARGET_PARID = 39,
  mcROLE_EVENT_SPEED_PARID = 40,
  mcROLE_EVENT_COMMAND = 41,
  mcROLE_EVENT_STATUS = 42,  // read cyclically; 1 = armed
};

// Engine steps.
enum McEventStep : uint8_t {
  mcEV_START = 0,
  mcEV_CHANNEL = 6,       // 6, 7, 8: the status channel's set-up
  mcEV_CHANNEL_WAIT = 7,
  mcEV_CHANNEL_TELEGRAM = 8,
  mcEV_LIST = 10,         // the configuration and command list
  mcEV_WAIT_LIST = 20,
  mcEV_ARMED = 30,        // armed and moving
  mcEV_FINISHED = 50,     // done or taken over: waits for Execute FALSE
  mcEV_ERROR = 255,
};

// The event-start modes.
inline constexpr uint16_t mcEV_MODE_ONCE = 1;
inline constexpr uint16_t mcEV_MODE_ONCE_KEPT = 2;
inline constexpr uint16_t mcEV_MODE_REARMED = 3;

// Runs one call of the engine for the block with the FB number.
void EventMove(EventMoveRecord* record, uint16_t fb_number);

}  // namespace mc
