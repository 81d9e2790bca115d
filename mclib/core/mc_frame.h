// The frame every function block is built from: the axis check, the
// admission checks by axis state and kind, the network check, the byte
// try-locks on the shared library objects and a few small shared helpers.
//
// The locks are plain read-increment-write byte sequences: the blocks run
// under priority pre-emption on one core, and a block that finds a lock
// busy leaves it as it was and tries again in its next cycle. An unlock
// never takes a byte below 0, and tokens skip 0 when they wrap, so that a
// zero-filled instance never owns a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

namespace mc {

// ErrorIDs of the frame.
enum McFrameError : uint16_t {
  mcERR_AXIS_INVALID = 29200,
  mcERR_NOT_HOMED = 29205,
  mcERR_CONTROLLER_OFF = 29206,
  mcERR_AXIS_CHANGED = 29208,
  mcERR_DISCRETE_MOVE = 29215,
  mcERR_CONTINUOUS_MOVE = 29216,
  mcERR_INVALID_INPUT = 29217,
  mcERR_SYNC_MOVE = 29229,
  mcERR_DATA_ADDRESS = 29257,  // "The specified data address is invalid"
  mcERR_AXIS_TYPE = 29235,
  mcERR_AXIS_STATE = 29238,
  mcERR_NOT_ON_CAN = 29239,  // "This functionality is not available on CAN-Bus"
  mcERR_NETWORK_LOST = 29265,
  mcERR_MASTER_PARID_CHANGED = 29266,
  mcERR_INPUT_CHANGED = 29275,
  mcERR_SEND_CHANNEL_LOST = 29315,
  mcERR_AXIS_STRUCT = 29489,
  mcERR_GLOBAL_INIT = 29490,
  mcERR_FB_FIRST = 29200,
};

// PLCopenAxisState values the checks compare with.
inline constexpr uint16_t mcSTATE_DISABLED = 256;
inline constexpr uint16_t mcSTATE_STANDSTILL = 512;
inline constexpr uint16_t mcSTATE_ERRORSTOP = 1024;
inline constexpr uint16_t mcMOVE_HOMING = 106;

// Flags of CheckFunctSingle, in the order the checks run.
enum McCheckFlag : uint32_t {
  mcCHK_AXIS_CHANGED = 0x1,
  mcCHK_STARTUP = 0x2,
  mcCHK_CONTROLLER_ON = 0x4,
  mcCHK_HOMED = 0x8,
  mcCHK_INPUT1 = 0x20,
  mcCHK_INPUT2 = 0x40,
  mcCHK_INPUT3 = 0x80,
  mcCHK_SEND_CHANNEL = 0x100,
  mcCHK_DISABLED_OR_STANDSTILL = 0x800000,
  mcCHK_CONTROLLER_OFF = 0x1000000,
  mcCHK_NO_MOVEMENT = 0x2000000,
  mcCHK_REAL_AXIS = 0x4000000,
  mcCHK_NOT_HOMING = 0x8000000,
  // CheckFunctMulti
  mcCHK_MASTER = 0x10000,
  mcCHK_SLAVE = 0x20000,
  mcCHK_MASTER_STARTUP = 0x40000,
  mcCHK_SLAVE_STARTUP = 0x80000,
  mcCHK_SLAVE_CONTROLLER_ON = 0x100000,
  mcCHK_SLAVE_HOMED = 0x200000,
};

struct McCheckSingle {
  MOVIQAXIS_typ* latched;  // 0
  MOVIQAXIS_typ* axis;     // 4
  uint16_t input[3][2];    // 8: {input, latched copy} x 3
  uint32_t flags;          // 20
  uint16_t result;         // 24
  uint8_t slot;            // 26
  uint8_t reserved27;
};
static_assert(sizeof(McCheckSingle) == 28);
static_assert(offsetof(McCheckSingle, input) == 8);
static_assert(offsetof(McCheckSingle, flags) == 20);
static_assert(offsetof(McCheckSingle, result) == 24);
static_assert(offsetof(McCheckSingle, slot) == 26);

struct McCheckMulti {
  MOVIQAXIS_typ* latched_slave;   // 0
  MOVIQAXIS_typ* slave;           // 4
  MOVIQAXIS_typ* latched_master;  // 8
  MOVIQAXIS_typ* master;          // 12: 0 = no master input
  uint16_t master_par_id;         // 16
  uint16_t latched_master_par_id;  // 18
  uint32_t flags;                 // 20
  uint16_t result;                // 24
  uint8_t slot;                   // 26
  uint8_t reserved27;
};
static_assert(sizeof(McCheckMulti) == 28);
static_assert(offsetof(McCheckMulti, master) == 12);
static_assert(offsetof(McCheckMulti, master_par_id) == 16);
static_assert(offsetof(McCheckMulti, flags) == 20);
static_assert(offsetof(McCheckMulti, result) == 24);

// The axis object linked to an axis structure, or null.
McObj* mc_obj_of(const MOVIQAXIS_typ* axis);

uint8_t axisValid(MOVIQAXIS_typ* axis, MOVIQAXIS_typ* latched, uint16_t* error_id);
uint8_t axesLinkable(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b);
uint16_t initDone(const MOVIQAXIS_typ* axis);
uint8_t CheckFunctSingle(McCheckSingle* request);
uint8_t CheckFunctMulti(McCheckMulti* request);
uint8_t checkNWStatus(const MOVIQAXIS_typ* axis1, const MOVIQAXIS_typ* axis2, uint8_t* busy,
                      uint8_t* error, uint16_t* error_id, uint8_t* state, uint8_t* active);
// The ErrorID of a command state that finds the axis in Errorstop.
uint16_t errorstop_error(uint16_t fb_number);

// Byte try-locks: 1 taken, 0 busy.
uint8_t try_lock(uint8_t* lock);
// Decrements a held lock; 1 released, 0 it was free.
uint8_t unlock(uint8_t* lock);
// Token locks: the new token goes to *token; the unlock needs the holder's.
uint8_t try_lock_token(uint8_t* lock, uint8_t* token_byte, uint8_t* token);
uint8_t unlock_token(uint8_t* lock, const uint8_t* token_byte, uint8_t token);
// Position locks: the holder presenting its current token renews the lock.
uint8_t try_lock_renewable(uint8_t* lock, uint8_t* token_byte, uint8_t* token);

uint8_t lockMcObj(McObj* obj);
uint8_t unlockMcObj(McObj* obj);
uint8_t lockMcObjParArray(McObj* obj, uint8_t* token);
uint8_t unlockMcObjParArray(McObj* obj, uint8_t token);
uint8_t lockMcModVkl(McMod* mod);
uint8_t unlockMcModVkl(McMod* mod);
uint8_t lockTrcObj(uint8_t* lock);
uint8_t unlockTrcObj(uint8_t* lock);
uint8_t lockCamInSync(uint8_t* lock);
uint8_t unlockCamInSync(uint8_t* lock);
uint8_t LockSemaphore(uint8_t* semaphore, uint8_t* token);
uint8_t UnlockSemaphore(uint8_t* semaphore, uint8_t token);
uint8_t lockMcEquSys(McList* list, uint8_t* token);
uint8_t unlockMcEquSys(McList* list, uint8_t token);
uint8_t lockPowerMeter(McMod* mod, uint8_t* token);
uint8_t unlockPowerMeter(McMod* mod, uint8_t token);
uint8_t lockCyclData(McMod* mod, uint8_t* token);
uint8_t unlockCyclData(McMod* mod, uint8_t token);
uint8_t lockMcObjMsgRecord(McList* list, uint8_t* token);
uint8_t unlockMcObjMsgRecord(McList* list, uint8_t token);
// Phase shift (FB numbers 36 and 59) or offset shift (all others).
uint8_t lockShiftFB(McObj* obj, uint16_t fb_number, uint8_t* token);
uint8_t unlockShiftFB(McObj* obj, uint16_t fb_number, uint8_t token);

// The stop configuration of an axis (its deceleration ramps), guarded by the
// library's lock byte in the manager's object data record of the axis: byte
// 10. Byte 9 beside it is the manager's commanded-stop byte, set while the
// manager works a stop command of the axis; the lock cannot be taken then.
// An accepted stop keeps the lock until the manager's stop command ends and
// clears it.
inline constexpr uint32_t mcAXDATA_STOP_BUSY = 9;
inline constexpr uint32_t mcAXDATA_STOP_LOCK = 10;
uint8_t LockStopConfig(const MOVIQAXIS_typ* axis);
uint8_t UnlockStopConfig(const MOVIQAXIS_typ* axis);

// Master position send and receive channels: the McMod's locks for axes on
// POWERLINK and drive over I/O, the CAN network record's for CAN axes.
// Renewable by the holder's current token.
uint8_t lockPositionSend(const MOVIQAXIS_typ* axis, uint8_t* token);
uint8_t unlockPositionSend(const MOVIQAXIS_typ* axis, uint8_t token);
uint8_t lockPositionReceive(const MOVIQAXIS_typ* axis, uint8_t* token);
uint8_t unlockPositionReceive(const MOVIQAXIS_typ* axis, uint8_t token);

// An error record as the blocks see it: {ParID, error number, information,
// type}; GetErrorType writes the type: 2 function-block error, 1 warning,
// 0 error.
struct McErrorView {
  uint16_t par_id;  // 0
  uint16_t error;   // 2
  uint32_t info;    // 4
  uint8_t type;     // 8
  uint8_t reserved9[3];
};
static_assert(sizeof(McErrorView) == 12);
static_assert(offsetof(McErrorView, error) == 2);
static_assert(offsetof(McErrorView, type) == 8);
void GetErrorType(McErrorView* record);

// Replaces a deceleration (drive units/s^2) of 0.1 or less by the axis's
// default and clamps one above the axis's limit, as the axis object's limit
// substitution mode says (255: limit values on a real axis, basis-move
// deceleration on a virtual axis; 1: limit values; 2: basis-move
// deceleration, clamped to the limit values on a real axis; the direction
// by the sign of the axis's last non-zero actual velocity). Returns 1.
inline constexpr float mcDECEL_THRESHOLD = 0.1f;
uint8_t CopyDecelLimit(const MOVIQAXIS_typ* axis, float* deceleration);

// The smaller of a and b (b when equal).
double min(double a, double b);

// The decimal digits of n as hexadecimal digits (1234 gives 0x1234).
uint32_t dec2hex(uint16_t n);
uint8_t IsGlobalPointerAvailable(uint16_t kind);

}  // namespace mc
