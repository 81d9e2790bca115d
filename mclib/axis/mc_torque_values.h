// What the two torque control blocks share: the axis checks, the values in
// motor units, the torque ParIDs and their shadows, the list entries both
// send, the cyclic status channel and the InTorque gate.
#pragma once

#include <cstdint>

#include "mc_frame.h"
#include "mc_list.h"
#include "mc_move_list.h"

namespace mc {

// The drive's torque control ParIDs.
enum McTorqueParID : uint16_t {
  mcPAR_TQ_DEC_POS = 1180,    // deceleration in positive direction when the controller takes over
  mcPAR_TQ_DEC_NEG = 1181,
  mcPAR_TQ_COMMAND = 1380,    // 258 on, 259 off
  mcPAR_TQ_SET_PARID = 1381,  // where the drive takes the torque set value from
  mcPAR_TQ_SET_VALUE = 1382,
  mcPAR_TQ_RAMP = 1383,
  mcPAR_TQ_LOWER = 1384,
  mcPAR_TQ_UPPER = 1385,
  mcPAR_TQ_LIMIT_RAMP = 1386,
  mcPAR_TQ_STATUS = 1387,     // bit 0 active, bit 1 torque reached, bit 2 speed limit active
  mcPAR_TORQUE_CONSTANT = 55,
};
inline constexpr uint16_t mcTQ_CMD_ON = 258;
inline constexpr uint16_t mcTQ_CMD_OFF = 259;
inline constexpr uint16_t mcTQ_STATUS_ACTIVE = 0x1;
inline constexpr uint16_t mcTQ_STATUS_REACHED = 0x2;
inline constexpr uint16_t mcTQ_STATUS_LIMIT = 0x4;
// A ramp of 0 means none: the drive gets a ramp it never runs into.
inline constexpr float mcTQ_NO_RAMP = 1e37f;

// Event start roles of the McParIDTable: mode, event ParID, command ParID.
inline constexpr uint8_t mcROLE_EVENT_MODE = 37;
inline constexpr uint8_t mcROLE_EVENT_PARID = 38;
inline constexpr uint8_t mcROLE_EVENT_COMMAND = 41;

// Fields of the axis structure the torque blocks read.
inline constexpr uint32_t mcAX_COUNT_DIR = 360;        // u8, ParID 672: 255 inverse
inline constexpr uint32_t mcAX_UNITS_PER_REV = 364;    // u32, ParID 673: Ru
inline constexpr uint32_t mcAX_MOTOR_REVS = 368;       // u32, ParID 674: Rm
inline constexpr uint32_t mcAX_SPEED_CTRL_GAIN = 468;  // f32, ParID 253: Kv, A per rev/s
inline constexpr uint8_t mcCOUNT_DIR_INVERSE = 255;

// The axis may run in torque control: a real axis whose drive hardware is
// a real drive (1), or a drive on the controller (129) in complete
// simulation (2).
bool torque_axis_admitted(const MOVIQAXIS_typ* axis);
// The PLCopenAxisState from which torque control may start.
bool torque_state_admitted(uint16_t state);
// Every torque shadow (1180, 1181, 1381..1386) set to a value no set value
// has, so that the next list sends them all.
void invalidate_torque_shadows(McObj* obj);
// Shadow invalidation at a start: after a drive restart on a network that
// is up again.
void invalidate_after_restart(McObj* obj, const MOVIQAXIS_typ* axis);

// The axis counts in the inverse direction: torques and windows are
// negated.
bool inverse_count_direction(const MOVIQAXIS_typ* axis);
// The trace of a block event: the event with the block's FB number, the
// ErrorID with the FB number of the axis object's last command.
void trace_torque_event(uint16_t event, uint16_t fb_number, const MOVIQAXIS_typ* axis,
                        uint16_t error_id);

// The factor from drive units to motor units, F x Rm / Ru, and the one for
// the axis's own limits, Rm / Ru; false when Ru or Rm is 0.
struct MotorScale {
  float user;   // axis units -> motor units
  float drive;  // drive units -> motor units
};
bool motor_scale(const McObj* obj, const MOVIQAXIS_typ* axis, MotorScale* out);
// A value in axis units as motor units; false when it is NaN, infinite or
// its motor value overflows.
bool to_motor(float value, float factor, float* out);
// The acceleration at the speed limit (motor units): the axis's maximum
// acceleration (positive direction) for an input <= 0 or above it.
float limit_acceleration(const McObj* obj, const MOVIQAXIS_typ* axis, const MotorScale& s,
                         float acceleration);
// A motor value back in drive units (x Ru / Rm).
float motor_to_drive(float value, const MotorScale& s);

// The shadow of a torque ParID (1180, 1181, 1381..1386) or an event role
// of the torque blocks.
ParShadow* torque_shadow(McObj* obj, uint16_t par_id);
// An f32 or u16 value with its torque shadow; true when it was added.
bool torque_f32(ListBuild& l, uint16_t par_id, float v, uint8_t force = 0);
bool torque_u16(ListBuild& l, uint16_t par_id, uint16_t v);
// 1180 and 1181 := the axis's maximum decelerations (drive units).
void decelerations_back(ListBuild& l, const MOVIQAXIS_typ* axis, uint8_t force = 0);
// 1180 and 1181 := one deceleration (drive units).
void decelerations(ListBuild& l, float d);
// The torque control command (258 or 259), without shadow.
void torque_command(ListBuild& l, uint16_t command);

// The status word at the image offset of the drive channel's read image
// (0 when it lies outside the image).
uint16_t status_word(const McObj* obj, uint16_t image_offset);

// The drive channel's cyclic-data counter (the telegram counter the drive
// echoed last) and its response delay (the records in use: a value sent
// shows in the status after one rotation through them).
uint8_t cyclic_counter(const McObj* obj);
// The InTorque gate of the running state: the torque sent at `sent` has
// had the response delay to reach the status.
bool torque_response_due(const McObj* obj, uint8_t sent);

// The block's hold of the status channel (steps 6..8): the fields the
// set-up works on, and one call of CyclicReadInit.
struct TorqueChannel {
  MOVIQAXIS_typ* axis;
  uint16_t par_id;
  uint8_t size;
  uint8_t* state;
  uint16_t* error_id;
  uint8_t* busy;
  uint8_t* error;
  uint8_t* aborted;
  uint8_t* cyclic_token;
  uint8_t* par_list_token;
  uint16_t* image_offset;
  uint8_t* slot_info;
  uint8_t owner_count;
  uint8_t command;          // Execute (Execute-type) or 0
  uint8_t latched_command;  // ExecuteSeen (Execute-type) or 1
  uint8_t enable;           // Enable (Enable-type) or 1
};
uint16_t torque_channel_setup(const TorqueChannel& c, uint16_t fb_number);
// The locks a block holds (the parameter list and the channel) given back.
void release_torque_locks(MOVIQAXIS_typ* axis, uint8_t* par_list_token, uint8_t* cyclic_token);
// Takes the ParList lock (once the list is free) and the object lock;
// false with neither held.
bool take_list_locks(McObj* obj, uint8_t* par_list_token);
// Hands the list built under both locks to the manager (subject 567 with
// the library's action 2560): the McNcaction result.
uint16_t send_torque_list(MOVIQAXIS_typ* axis, const ListBuild& l, uint16_t format, uint16_t flags,
                          uint16_t fb_number);
// After a list was handed over with `result`: the object lock given back;
// a list the manager took has the block wait in `list_state` for its end
// (it came from `from` and goes on in `next`), one it did not take gives
// the list lock back and the step tries again next call. True when taken.
template <class Instance>
bool list_handed_over(Instance* p, McObj* obj, uint16_t result, uint16_t from, uint16_t next,
                      uint8_t list_state) {
  unlockMcObj(obj);
  if (result != 0) {
    release_torque_locks(p->LatchedAxis, &p->ParListToken, &p->CyclicToken);
    return false;
  }
  p->ListFromState = from;
  p->ListNextState = next;
  p->State = list_state;
  return true;
}

}  // namespace mc
