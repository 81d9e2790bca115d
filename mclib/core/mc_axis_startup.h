// The start-up of an axis object and its per-cycle upkeep, run by the
// cycle-begin work once per manager cycle: McInitState brings a freshly
// reachable drive channel to a known state (restart acknowledged, parameter
// groups initialised, three drive parameters written, shadows and modulo
// data set), then keeps the axis's actual velocity, its PLCopenAxisState on
// loss of network, controller or drive, and its modulo position.
//
// PLCopenAxisState: the PLCopen state in the high byte, a sub-state in the
// low byte.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// McInitState values.
enum McInitStep : uint16_t {
  mcINIT_NOT_STARTED = 0,
  mcINIT_WAIT_NETWORK = 1,
  mcINIT_ACK_RESTART = 2,
  mcINIT_WAIT_RESTART = 3,
  mcINIT_GLOBAL_START = 4,
  mcINIT_GLOBAL_WAIT = 5,
  mcINIT_MSG_MODE_WRITE = 6,
  mcINIT_MSG_MODE_WAIT = 7,
  mcINIT_PERIOD_WRITE = 8,
  mcINIT_PERIOD_WAIT = 9,
  mcINIT_SW_ENDS_WRITE = 15,
  mcINIT_SW_ENDS_WAIT = 16,
  mcINIT_DONE = 18,
  mcINIT_RUNNING = 19,
  mcINIT_ACK_FAILED = 255,
  mcINIT_FAILED_ABOVE = 29488,  // a state above it is a failure that the retry rule leaves
  mcINIT_ERR_AXIS_STRUCT = 29489,  // "Internal values in the axis structure are invalid"
  mcINIT_ERR_GLOBAL = 29490,       // "Internal initialization error (global init)"
  mcINIT_ERR_SW_LIMITS = 29491,    // "Internal initialization error (SW limits)"
};

// PLCopenAxisState values this work writes.
enum McAxisState : uint16_t {
  mcAXSTATE_NONE = 0,
  mcAXSTATE_DISABLED = 256,
  mcAXSTATE_STANDSTILL = 512,
  mcAXSTATE_HOMING = 768,
  mcAXSTATE_SETUP = 769,
  mcAXSTATE_ERRORSTOP = 1024,
  mcAXSTATE_STOPPING = 1280,
  mcAXSTATE_DISCRETE = 1536,
  mcAXSTATE_HALT = 1537,
  mcAXSTATE_EVENT_DISCRETE = 1538,
  mcAXSTATE_CONTINUOUS = 1792,
  mcAXSTATE_CAM = 2050,
  mcAXSTATE_DRIVE_MOVE = 2304,
};

// Fields of the axis structure this work reads by offset. The state-request
// word has no other place in the structure: it lies in the structure's
// unused range at 1184.
inline constexpr uint32_t mcAX_MAX_SPEED_POS = 376;   // f32, drive units/s
inline constexpr uint32_t mcAX_MAX_SPEED_NEG = 380;   // f32
inline constexpr uint32_t mcAX_MAX_ACC_POS = 384;     // f32, drive units/s^2
inline constexpr uint32_t mcAX_JOLT_TIME = 400;       // f32, s
inline constexpr uint32_t mcAX_BASIS_MOVE = 760;      // 6 x f32: speed +/-, acc +, dec +, acc -, dec -
// The ParID role of each of those six values. The McObj's basis-move
// shadows are in role order (14..19), where acceleration negative (17)
// comes before deceleration positive (18).
inline constexpr uint8_t mcAX_BASIS_MOVE_ROLES[6] = {14, 15, 16, 18, 17, 19};
inline constexpr uint32_t mcAX_MON_POSITION = 1104;   // i32 raw position, drive units
inline constexpr uint32_t mcAX_MON_VELOCITY = 1108;   // f32 actual velocity, drive units/s
inline constexpr uint32_t mcAX_SETUP_KIND_RUNNING = 806;  // u16
inline constexpr uint32_t mcAX_CTRL_SETUP_RESULT = 1016;  // u32, the controller setup's result
inline constexpr uint32_t mcAX_STATE_REQUEST = 1184;  // u16: 1 = derive the state from the drive

// The bytes of the manager's object data record of an axis that the
// start-up clears: the commanded-stop byte, the library's stop-configuration
// lock, the stop variant and the four-byte stop parameter.
inline constexpr uint32_t mcAXDATA_STOP_VARIANT_BYTE = 92;
inline constexpr uint32_t mcAXDATA_STOP_PARAM_WORD = 96;

// One start-up step of an axis object whose channel is available.
void axis_startup_step(McObj* obj, MOVIQAXIS_typ* axis);

// What the start-up takes from the axis structure once the drive is
// initialised, for the blocks that have a parameter group initialised again:
// the axis object's copies of the limit values (the PLCopen limits, the
// speed limits of a real axis and the maximum jerk), and the six basis-move
// shadows (roles 14..19) from the basis-move values at bytes 760..783.
void init_limit_copies(McObj* obj, const MOVIQAXIS_typ* axis);
void init_basis_shadows(McObj* obj, const MOVIQAXIS_typ* axis);
// The cam automat shadows as the drive's automat holds them after a
// parameter reset: the default image, and in every state the maximum
// compensation speed and the two compensation accelerations from the axis's
// limits (a virtual axis: its basis-move values).
void reset_cam_shadows(McObj* obj, const MOVIQAXIS_typ* axis);
// The axis limits the drive's automat fills its per-state compensation
// speed and accelerations from (drive units).
void cam_axis_limits(const McObj* obj, const MOVIQAXIS_typ* axis, float* speed, float* acc);

// Derives PLCopenAxisState from the drive's movement status.
void setAxisState(MOVIQAXIS_typ* axis);
// Settles PLCopenAxisState after the owning block failed.
void setAxisStateAfterUpdateError(MOVIQAXIS_typ* axis);

// The off state of an axis object: Disabled for an axis, Standstill for a
// virtual axis, which has no controller.
uint16_t off_state(const McObj* obj);

}  // namespace mc
