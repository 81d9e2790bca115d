// The cyclic set-value moves: an application gives an axis a new position
// or speed set value every cycle and the drive follows it in its own
// cyclic-set-value mode while Enable is TRUE.
//
// This file holds the arithmetic the moves share: the set position in
// drive units (whole part and fraction), its unwrapping against the axis's
// actual position within the period, and the choice of the receive channel
// the drive reads the block's own set values on. A channel that a cyclic
// move configured stays the axis's and serves every later cyclic move of
// that axis (of any of the four kinds) without a new datapoint.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"
#include "mc_move_list.h"

// The engine's working record (zeroed at every call before the wrapper
// fills it from the instance). Set positions are axis units in, drive units
// inside; speeds units/s and ramps units/s^2 in, drive units inside.
struct CyclicMoveRecord {
  MOVIQAXIS_typ* Axis;         // 0
  int32_t CyclicPositionInt;   // 4: whole part of the set position, units
  float CyclicPositionReal;    // 8: real part added to it, units
  uint8_t Direction;           // 12: velocity moves: 0 positive, 1 negative, 2 current
  uint8_t InterpolationMode;   // 13: the Ext variants: 0..4
  uint8_t reserved14[2];
  float Velocity;              // 16: speed limit (position) or set speed (velocity)
  float Acceleration;          // 20
  float Deceleration;          // 24
  uint16_t SetValueParID;      // 28: 0 = the block sends the set values
  uint16_t AddParID;           // 30: the Ext variants: added by the drive's arithmetic block
  uint16_t ErrorID;            // 32: output
  uint16_t CyclicParID;        // 34: output
  MOVIQAXIS_typ* latched;      // 36
  uint8_t list_token;          // 40: ParList lock token
  uint8_t reserved41;
  uint8_t receive_token;       // 42: master-position receive lock token
  uint8_t counter;             // 43: the axis's command counter of this block's claim
  float velocity;              // 44: scaled speed limit, or the signed set speed
  float acceleration;          // 48: scaled
  float deceleration;          // 52: scaled
  int32_t whole;               // 56: set position in drive units, whole part
  float fraction;              // 60: and its fraction
  uint8_t direction;           // 64: effective direction, 0 positive, 1 negative
  uint8_t ipl_mode;            // 65: latched interpolation mode
  uint8_t step;                // 66
  uint8_t reserved67;
  uint16_t set_value_par_id;   // 68: latched SetValueParID
  uint16_t add_par_id;         // 70: latched AddParID
  uint16_t error_id;           // 72: error number
  uint16_t cyclic_par_id;      // 74: CyclicParID kept between calls
  uint16_t channel;            // 76: receive channel 0..4
  uint16_t slot;               // 78: drive-block resource slot
  uint8_t Enable;              // 80
  uint8_t StartMode;           // 81
  uint8_t IgnoreOverride;      // 82
  uint8_t StopMode;            // 83: 1 = movement stop instead of halt
  uint8_t Active;              // 84: outputs
  uint8_t Busy;                // 85
  uint8_t CommandAborted;      // 86
  uint8_t Error;               // 87
  uint8_t active;              // 88: the outputs kept between calls
  uint8_t busy;                // 89
  uint8_t aborted;             // 90
  uint8_t error;               // 91
  uint8_t start_mode;          // 92: latched StartMode, IgnoreOverride, StopMode
  uint8_t ignore_override;     // 93
  uint8_t stop_mode;           // 94
  uint8_t retries;             // 95: reads of the receive channel's error status
};
static_assert(sizeof(CyclicMoveRecord) == 96);
static_assert(offsetof(CyclicMoveRecord, Velocity) == 16);
static_assert(offsetof(CyclicMoveRecord, latched) == 36);
static_assert(offsetof(CyclicMoveRecord, velocity) == 44);
static_assert(offsetof(CyclicMoveRecord, whole) == 56);
static_assert(offsetof(CyclicMoveRecord, step) == 66);
static_assert(offsetof(CyclicMoveRecord, Enable) == 80);
static_assert(offsetof(CyclicMoveRecord, retries) == 95);

// The instances as the application declares them.

struct MC_ZK_MoveCyclicPosition_typ {  // FB 84, 85 bytes used
  MOVIQAXIS_typ* Axis;         // 0
  int32_t CyclicPositionInt;   // 4: units
  float CyclicPositionReal;    // 8: units
  float Velocity;              // 12: units/s, both directions; at most 0.5 after scaling = the axis's
  float Acceleration;          // 16: units/s^2; at most 0.1 after scaling = the axis's
  float Deceleration;          // 20: units/s^2; likewise
  uint16_t SetValueParID;      // 24
  uint16_t ErrorID;            // 26
  uint16_t CyclicParID;        // 28
  uint8_t reserved30[2];
  MOVIQAXIS_typ* latched;      // 32
  uint8_t reserved36[4];
  int32_t whole;               // 40: drive units
  float fraction;              // 44
  float velocity;              // 48: drive units
  float acceleration;          // 52
  float deceleration;          // 56
  uint16_t set_value_par_id;   // 60
  uint8_t active;              // 62: outputs kept between calls
  uint8_t busy;                // 63
  uint8_t aborted;             // 64
  uint8_t error;               // 65
  uint16_t error_id;           // 66
  uint16_t cyclic_par_id;      // 68
  uint16_t channel;            // 70
  uint8_t retries;             // 72
  uint8_t reserved73[2];
  uint8_t receive_token;       // 75
  uint8_t list_token;          // 76
  uint8_t counter;             // 77
  uint8_t step;                // 78
  uint8_t reserved79;
  uint8_t Enable;              // 80
  uint8_t Active;              // 81
  uint8_t Busy;                // 82
  uint8_t CommandAborted;      // 83
  uint8_t Error;               // 84
  uint8_t reserved85[3];
};
static_assert(sizeof(MC_ZK_MoveCyclicPosition_typ) == 88);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, SetValueParID) == 24);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, CyclicParID) == 28);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, latched) == 32);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, whole) == 40);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, set_value_par_id) == 60);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, active) == 62);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, error_id) == 66);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, channel) == 70);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, retries) == 72);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, receive_token) == 75);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, step) == 78);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, Enable) == 80);
static_assert(offsetof(MC_ZK_MoveCyclicPosition_typ, Error) == 84);

struct MC_ZK_MoveCyclicPositionExt_typ {  // FB 124, 97 bytes used
  MOVIQAXIS_typ* Axis;         // 0
  int32_t CyclicPositionInt;   // 4
  float CyclicPositionReal;    // 8
  uint8_t InterpolationMode;   // 12: 0..4
  uint8_t reserved13[3];
  float Velocity;              // 16
  float Acceleration;          // 20
  float Deceleration;          // 24
  uint16_t SetValueParID;      // 28
  uint16_t AddParID;           // 30
  uint8_t StartMode;           // 32
  uint8_t IgnoreOverride;      // 33
  uint8_t StopMode;            // 34
  uint8_t reserved35;
  uint16_t ErrorID;            // 36
  uint16_t CyclicParID;        // 38
  MOVIQAXIS_typ* latched;      // 40
  int32_t whole;               // 44
  float fraction;              // 48
  float velocity;              // 52
  float acceleration;          // 56
  float deceleration;          // 60
  uint16_t set_value_par_id;   // 64
  uint16_t add_par_id;         // 66
  uint8_t start_mode;          // 68
  uint8_t ignore_override;     // 69
  uint8_t stop_mode;           // 70
  uint8_t reserved71;
  uint8_t ipl_mode;            // 72
  uint8_t active;              // 73
  uint8_t busy;                // 74
  uint8_t aborted;             // 75
  uint8_t error;               // 76
  uint8_t counter;             // 77
  uint16_t error_id;           // 78
  uint16_t cyclic_par_id;      // 80
  uint16_t channel;            // 82
  uint8_t reserved84;
  uint8_t receive_token;       // 85
  uint16_t slot;               // 86
  uint8_t list_token;          // 88
  uint8_t step;                // 89
  uint8_t retries;             // 90
  uint8_t reserved91;
  uint8_t Enable;              // 92
  uint8_t Active;              // 93
  uint8_t Busy;                // 94
  uint8_t CommandAborted;      // 95
  uint8_t Error;               // 96
  uint8_t reserved97[3];
};
static_assert(sizeof(MC_ZK_MoveCyclicPositionExt_typ) == 100);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, Velocity) == 16);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, AddParID) == 30);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, StopMode) == 34);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, ErrorID) == 36);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, latched) == 40);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, set_value_par_id) == 64);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, ipl_mode) == 72);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, counter) == 77);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, error_id) == 78);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, channel) == 82);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, receive_token) == 85);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, slot) == 86);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, retries) == 90);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, Enable) == 92);
static_assert(offsetof(MC_ZK_MoveCyclicPositionExt_typ, Error) == 96);

struct MC_ZK_MoveCyclicVelocity_typ {  // FB 92, 81 bytes used
  MOVIQAXIS_typ* Axis;         // 0
  float CyclicVelocity;        // 4: units/s
  uint8_t Direction;           // 8: 0 positive, 1 negative, 2 current direction
  uint8_t reserved9[3];
  float Acceleration;          // 12
  float Deceleration;          // 16
  uint16_t SetValueParID;      // 20
  uint16_t ErrorID;            // 22
  uint16_t CyclicParID;        // 24
  uint8_t reserved26[2];
  MOVIQAXIS_typ* latched;      // 28
  float velocity;              // 32: set speed, drive units/s
  uint8_t direction;           // 36
  uint8_t reserved37[3];
  float acceleration;          // 40
  float deceleration;          // 44
  uint16_t set_value_par_id;   // 48
  uint8_t active;              // 50
  uint8_t busy;                // 51
  uint8_t aborted;             // 52
  uint8_t error;               // 53
  uint16_t error_id;           // 54
  uint16_t cyclic_par_id;      // 56
  uint8_t list_token;          // 58
  uint8_t counter;             // 59
  uint8_t reserved60[4];
  uint16_t channel;            // 64
  uint8_t retries;             // 66
  uint8_t reserved67[2];
  uint8_t receive_token;       // 69
  uint16_t slot;               // 70
  uint8_t step;                // 72
  uint8_t reserved73[3];
  uint8_t Enable;              // 76
  uint8_t Active;              // 77
  uint8_t Busy;                // 78
  uint8_t CommandAborted;      // 79
  uint8_t Error;               // 80
  uint8_t reserved81[3];
};
static_assert(sizeof(MC_ZK_MoveCyclicVelocity_typ) == 84);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, Acceleration) == 12);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, SetValueParID) == 20);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, latched) == 28);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, direction) == 36);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, set_value_par_id) == 48);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, error_id) == 54);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, list_token) == 58);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, channel) == 64);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, receive_token) == 69);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, slot) == 70);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, step) == 72);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, Enable) == 76);
static_assert(offsetof(MC_ZK_MoveCyclicVelocity_typ, Error) == 80);

struct MC_ZK_MoveCyclicVelocityExt_typ {  // FB 125, 89 bytes used
  MOVIQAXIS_typ* Axis;         // 0
  float CyclicVelocity;        // 4
  uint8_t Direction;           // 8
  uint8_t InterpolationMode;   // 9
  uint8_t reserved10[6];       // (12..15 not read)
  float Acceleration;          // 16
  float Deceleration;          // 20
  uint16_t SetValueParID;      // 24
  uint16_t AddParID;           // 26: second input of the arithmetic block, 0 = constant zero
  uint8_t StartMode;           // 28
  uint8_t reserved29;
  uint8_t StopMode;            // 30
  uint8_t reserved31;
  uint16_t ErrorID;            // 32
  uint16_t CyclicParID;        // 34
  MOVIQAXIS_typ* latched;      // 36
  float velocity;              // 40
  uint8_t reserved44[4];
  float acceleration;          // 48
  float deceleration;          // 52
  uint16_t set_value_par_id;   // 56
  uint16_t add_par_id;         // 58
  uint8_t start_mode;          // 60
  uint8_t reserved61;
  uint8_t stop_mode;           // 62
  uint8_t reserved63;
  uint8_t direction;           // 64
  uint8_t ipl_mode;            // 65
  uint8_t active;              // 66
  uint8_t busy;                // 67
  uint8_t aborted;             // 68
  uint8_t error;               // 69
  uint16_t error_id;           // 70
  uint16_t cyclic_par_id;      // 72
  uint8_t list_token;          // 74
  uint8_t counter;             // 75
  uint16_t channel;            // 76
  uint8_t reserved78;
  uint8_t receive_token;       // 79
  uint16_t slot;               // 80
  uint8_t step;                // 82
  uint8_t retries;             // 83
  uint8_t Enable;              // 84
  uint8_t Active;              // 85
  uint8_t Busy;                // 86
  uint8_t CommandAborted;      // 87
  uint8_t Error;               // 88
  uint8_t reserved89[3];
};
static_assert(sizeof(MC_ZK_MoveCyclicVelocityExt_typ) == 92);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, Acceleration) == 16);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, AddParID) == 26);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, StopMode) == 30);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, ErrorID) == 32);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, latched) == 36);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, acceleration) == 48);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, set_value_par_id) == 56);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, direction) == 64);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, error_id) == 70);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, list_token) == 74);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, channel) == 76);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, receive_token) == 79);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, slot) == 80);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, retries) == 83);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, Enable) == 84);
static_assert(offsetof(MC_ZK_MoveCyclicVelocityExt_typ, Error) == 88);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_MoveCyclicPosition(
    MC_ZK_MoveCyclicPosition_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveCyclicPositionExt(
    MC_ZK_MoveCyclicPositionExt_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveCyclicVelocity(
    MC_ZK_MoveCyclicVelocity_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_MoveCyclicVelocityExt(
    MC_ZK_MoveCyclicVelocityExt_typ* instance);
}

namespace mc {

// FB numbers of the cyclic moves; they also tag the receive channel that a
// cyclic move configured.
enum : uint16_t {
  mcFB_MOVE_CYCLIC_POSITION = 84,
  mcFB_MOVE_CYCLIC_VELOCITY = 92,
  mcFB_MOVE_CYCLIC_POSITION_EXT = 124,
  mcFB_MOVE_CYCLIC_VELOCITY_EXT = 125,
};

// The speed, acceleration and deceleration pairs (drive units) that the
// configuration list of a cyclic move sends for its scaled inputs. The
// axis's own values replace small ones (speed at most 0.5, ramps at most
// 0.1, and values that are no number): its limit values in limit
// substitution mode 1, its basis-move parameters in mode 2, and otherwise
// (255 as set at start-up) the limit values on a real axis and the
// basis-move parameters on a virtual one. A position move sends its speed
// for both directions; a velocity move always sends the axis's maximum
// speeds (limit values on a real axis, basis-move speeds on a virtual one).
MoveRates cyclic_move_rates(const McObj* obj, const MOVIQAXIS_typ* axis, float v, float acc,
                            float dec, bool position_move);

// The deceleration of the stop that ends a cyclic move: on a real axis the
// scaled deceleration, replaced by the axis's maximum deceleration in
// positive direction when it is at most 0.1 or above that limit; on a
// virtual axis replaced by its basis-move deceleration in positive
// direction when it is at most 0.1.
float cyclic_stop_deceleration(const MOVIQAXIS_typ* axis, float dec);

// Receive channels per drive channel.
inline constexpr uint8_t kCyclicReceiveChannels = 5;

// The ParIDs of the receive channels 0..4 on the drive.
inline constexpr uint16_t kCyclicPositionParIDs[kCyclicReceiveChannels] = {542, 543, 548, 902, 903};
inline constexpr uint16_t kCyclicStationParIDs[kCyclicReceiveChannels] = {593, 594, 595, 904, 905};
inline constexpr uint16_t kCyclicInterpolationParIDs[kCyclicReceiveChannels] = {602, 603, 604, 906,
                                                                               907};
inline constexpr uint16_t kCyclicErrorStatusParIDs[kCyclicReceiveChannels] = {714, 715, 716, 948,
                                                                             949};

// A set position in drive units: whole part and the fraction left over.
struct CyclicDrivePosition {
  int32_t whole;
  float fraction;
};

// The set position CyclicPositionInt + CyclicPositionReal (user units) in
// drive units with the units factor f: whole = trunc(Real x f) + Int x f in
// wrapping 32-bit arithmetic, fraction = Real x f - trunc(Real x f).
// False (nothing written) when Real is NaN or infinite or Real x f lies
// beyond the i32 range: such a value has no drive-unit position.
bool cyclic_position_to_drive(int32_t whole_units, float real_units, uint32_t factor,
                              CyclicDrivePosition* out);

// The effective direction of a velocity move (0 positive, 1 negative) for
// its Direction input: 0 and 1 as given, 2 the direction of the axis's last
// non-zero actual velocity (negative when it is below 0), taken at the
// start and kept for the whole move. False for a Direction above 2 (29217).
bool cyclic_direction(const McObj* obj, uint8_t direction, uint8_t* out);

// The set speed in drive units/s: CyclicVelocity x f, negated for the
// negative direction. False (nothing written) when it is NaN or infinite or
// overflows.
bool cyclic_speed_to_drive(float velocity, uint32_t factor, uint8_t direction, float* out);

// The whole part as sent to the drive: unwrapped onto the actual position
// (ActPeriodOffset + ActModPos) when the axis has a period and its
// modulo-overflow flag is clear. A whole part below -1 or at or above
// period + 1 is no position within the period: it sets the flag, which
// switches the unwrapping off for good (also for later cyclic moves), and
// is sent unchanged.
int32_t cyclic_unwrap(McModuloData& m, int32_t whole);

// The receive channel a cyclic move of the axis uses.
struct CyclicReceiveChoice {
  uint8_t index;  // 0..4
  bool reuse;     // configured by an earlier cyclic move of the axis
};

// Searches the drive channel's receive channels: one that an earlier
// cyclic move of this axis configured is reused; else the first without
// owner is taken. False when all five belong to others (29228). The caller
// holds the master-position receive lock.
bool find_cyclic_receive_channel(const McMod& mod, const MOVIQAXIS_typ* axis,
                                 CyclicReceiveChoice* out);

// Registers a receive channel as configured by a cyclic move of the axis
// with the given FB number (after the drive took the configuration).
void register_cyclic_receive_channel(McMod& mod, uint8_t index, MOVIQAXIS_typ* axis,
                                     uint16_t fb_number);

// The FB number of the cyclic move that configured a receive channel, 0
// when none did.
uint16_t cyclic_receive_owner_fb(const MasterReceiveChannel& c);

// The broadcast datapoint request of an axis (24 bytes) that the manager
// fills for subject 568 action 354: the datapoint of 64 bits in the send
// frame of the axis's interface. The manager keeps the station, the offset
// and the bit offset of a datapoint it reserved earlier and answers that one
// again.
struct BrcDpRequest {
  uint8_t done;         // 0: 1 when the manager has finished
  uint8_t error;        // 1: 1 when the manager refused
  uint8_t reserved2;
  uint8_t station;      // 3: station number of the datapoint
  uint32_t offset;      // 4: byte offset of the datapoint in the frame
  uint16_t bit_offset;  // 8: bit offset of the datapoint in the frame's data
  uint16_t bits;        // 10: 64
  uint8_t task_class;   // 12: 0 before each request (the manager chooses)
  uint8_t reserved13;
  uint16_t data_type;   // 14: data type of the interface's datapoints
  uint32_t frame;       // 16: address of the interface's send frame
  uint32_t cycle_us;    // 20: cycle time of the datapoint
};
static_assert(sizeof(BrcDpRequest) == 24);
static_assert(offsetof(BrcDpRequest, offset) == 4);
static_assert(offsetof(BrcDpRequest, bit_offset) == 8);
static_assert(offsetof(BrcDpRequest, task_class) == 12);
static_assert(offsetof(BrcDpRequest, data_type) == 14);
static_assert(offsetof(BrcDpRequest, frame) == 16);
static_assert(offsetof(BrcDpRequest, cycle_us) == 20);

// The axis object's datapoint request: the 24 bytes in front of its
// network-coupling request (McObj 4904..4927).
inline constexpr uint32_t mcOBJ_BRC_DP = 4904;
BrcDpRequest* brc_dp_request(McObj* obj);

// The subject and action of the broadcast datapoint request.
inline constexpr uint16_t mcACTION_BRC_DP = 354;

// Steps of the engine.
enum McCyclicStep : uint8_t {
  mcCYM_IDLE = 0,
  mcCYM_ADMIT = 1,
  mcCYM_CONFIGURE = 2,
  mcCYM_WAIT_CONFIGURE = 3,
  mcCYM_READ_STATUS = 4,
  mcCYM_WAIT_STATUS = 5,
  mcCYM_START = 6,
  mcCYM_WAIT_START = 7,
  mcCYM_STOP = 8,
  mcCYM_WAIT_STOP = 9,
  mcCYM_STANDSTILL = 10,
  mcCYM_ACTIVE = 11,
  mcCYM_TAKEN_OVER = 12,
  mcCYM_DATAPOINT = 13,
  mcCYM_END = 14,
  mcCYM_ERROR = 255,
};

// Reads of the receive channel's error status after the first one before
// the move gives up with 29244.
inline constexpr uint8_t mcCYM_STATUS_RETRIES = 10;

// The engine of the four blocks; the FB number selects the variant.
void CyclicMove(CyclicMoveRecord* record, uint16_t fb_number);

}  // namespace mc
