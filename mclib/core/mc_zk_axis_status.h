// The status and command blocks of an axis's drive:
//
// - MC_ZK_ReadDriveStatus (FB 72), Enable: copies a fixed set of status
//   bytes of the axis into a 15-byte record of the application, every call.
// - MC_ZK_GetHardwareInfo (FB 109), Execute: copies the hardware
//   information the manager read from the axis's drive (404 bytes), once
//   the manager has it.
// - MC_ZK_CommandError (FB 140), Execute: has the drive execute a commanded
//   error response (a warning, or an error with the drive's stop).
// - MC_ZK_NetworkInit (FB 139), Execute: starts the network initialisation
//   of an axis's drive (260) or stops it (261), or with Axis 0xFFFFFFFF
//   initialises all drives again (260) or starts their basis initialisation
//   (2), and waits for its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

// MC_ZK_ReadDriveStatus (32 bytes).
struct MC_ZK_ReadDriveStatus_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint8_t* DataAddress;        // 4: the application's 15-byte status record
  uint16_t ErrorID;            // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;  // 12
  uint8_t State;               // 16
  uint8_t reserved17;
  uint16_t InternalErrorID;    // 18
  uint8_t* LatchedAddress;     // 20
  uint8_t Enable;              // 24
  uint8_t ParametersInitialized;  // 25: output
  uint8_t Valid;               // 26: output
  uint8_t Error;               // 27: output
  uint8_t ErrorFlag;           // 28
  uint8_t reserved29[3];
};
static_assert(sizeof(MC_ZK_ReadDriveStatus_typ) == 32);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, State) == 16);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, InternalErrorID) == 18);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, LatchedAddress) == 20);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, Enable) == 24);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, ParametersInitialized) == 25);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, Valid) == 26);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, Error) == 27);
static_assert(offsetof(MC_ZK_ReadDriveStatus_typ, ErrorFlag) == 28);

// The drive status record of MC_ZK_ReadDriveStatus (15 bytes).
enum McDriveStatusByte : uint8_t {
  mcDS_SIMULATION = 0,       // axis byte 94
  mcDS_NET_INITIALISED = 1,  // axis byte 172
  mcDS_STATUS_BITS = 2,      // 2..7: axis bytes 328..333 (drive status bits 0..5)
  mcDS_DRIVE_READY = 8,      // axis byte 441
  mcDS_CONTROLLER_ON = 9,    // axis byte 442
  mcDS_HOMED = 10,           // axis byte 692, 0 while the axis is homing
  mcDS_ERRORS = 11,          // 1 while the error list holds errors or warnings
  mcDS_STATUS_BIT18 = 12,    // axis byte 1114
  mcDS_NET_RESTART = 13,     // the restart byte as the axis start-up saw it
  mcDS_STATUS_BIT26 = 14,    // bit 0x4000000 of the drive's status word
  mcDS_SIZE = 15,
};

// The hardware information of a drive (404 bytes): 12 words, 4 records of
// 44 bytes and 3 of 60 bytes, as the manager has them.
inline constexpr uint32_t mcHW_INFO_SIZE = 404;

// MC_ZK_GetHardwareInfo (428 bytes).
struct MC_ZK_GetHardwareInfo_typ {
  MOVIQAXIS_typ* Axis;                    // 0
  uint16_t ErrorID;                       // 4: output
  uint8_t reserved6[2];
  uint8_t HardwareInfo[mcHW_INFO_SIZE];   // 8: output
  MOVIQAXIS_typ* LatchedAxis;             // 412
  uint8_t edge;                           // 416: a rising Execute not yet taken
  uint8_t DoneFlag;                       // 417
  uint8_t BusyFlag;                       // 418: not used
  uint8_t ErrorFlag;                      // 419
  uint16_t InternalErrorID;               // 420
  uint8_t State;                          // 422 (placed here)
  uint8_t ExecuteSeen;                    // 423 (placed here)
  uint8_t Execute;                        // 424
  uint8_t Done;                           // 425: output
  uint8_t Busy;                           // 426: output
  uint8_t Error;                          // 427: output
};
static_assert(sizeof(MC_ZK_GetHardwareInfo_typ) == 428);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, ErrorID) == 4);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, HardwareInfo) == 8);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, LatchedAxis) == 412);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, edge) == 416);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, DoneFlag) == 417);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, InternalErrorID) == 420);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, Execute) == 424);
static_assert(offsetof(MC_ZK_GetHardwareInfo_typ, Error) == 427);

// MC_ZK_CommandError and MC_ZK_NetworkInit (28 bytes each, one layout).
struct MC_ZK_CommandError_typ {
  MOVIQAXIS_typ* Axis;         // 0: MC_ZK_NetworkInit: 0xFFFFFFFF all drives
  // 4: MC_ZK_CommandError: the drive's error response; MC_ZK_NetworkInit:
  // 260 initialise, 261 stop (an axis), 2 basis initialisation (all drives)
  uint16_t Command;
  uint16_t ErrorID;            // 6: output
  MOVIQAXIS_typ* LatchedAxis;  // 8
  uint8_t edge;                // 12: a rising Execute not yet taken
  uint8_t DoneFlag;            // 13
  uint8_t BusyFlag;            // 14
  uint8_t ErrorFlag;           // 15
  uint16_t InternalErrorID;    // 16
  uint16_t LatchedCommand;     // 18
  uint8_t State;               // 20
  uint8_t ExecuteSeen;         // 21 (placed here)
  uint8_t Execute;             // 22
  uint8_t Done;                // 23: output
  uint8_t Busy;                // 24: output
  uint8_t Error;               // 25: output
  uint8_t reserved26[2];
};
using MC_ZK_NetworkInit_typ = MC_ZK_CommandError_typ;
static_assert(sizeof(MC_ZK_CommandError_typ) == 28);
static_assert(offsetof(MC_ZK_CommandError_typ, Command) == 4);
static_assert(offsetof(MC_ZK_CommandError_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_CommandError_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_CommandError_typ, edge) == 12);
static_assert(offsetof(MC_ZK_CommandError_typ, DoneFlag) == 13);
static_assert(offsetof(MC_ZK_CommandError_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ZK_CommandError_typ, LatchedCommand) == 18);
static_assert(offsetof(MC_ZK_CommandError_typ, State) == 20);
static_assert(offsetof(MC_ZK_CommandError_typ, Execute) == 22);
static_assert(offsetof(MC_ZK_CommandError_typ, Error) == 25);

extern "C" __attribute__((visibility("default"))) void MC_ZK_ReadDriveStatus(
    MC_ZK_ReadDriveStatus_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_GetHardwareInfo(
    MC_ZK_GetHardwareInfo_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_CommandError(
    MC_ZK_CommandError_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_NetworkInit(
    MC_ZK_NetworkInit_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_READ_DRIVE_STATUS = 72;
inline constexpr uint16_t mcFB_GET_HARDWARE_INFO = 109;
inline constexpr uint16_t mcFB_NETWORK_INIT = 139;
inline constexpr uint16_t mcFB_COMMAND_ERROR = 140;

// "Command can't currently be executed"
inline constexpr uint16_t mcERR_COMMAND_NOT_NOW = 29282;

// Commands of MC_ZK_NetworkInit.
inline constexpr uint16_t mcNETINIT_START = 260;
inline constexpr uint16_t mcNETINIT_STOP = 261;
inline constexpr uint16_t mcNETINIT_BASIS = 2;

// Subject 1, action 281: the drive executes the error response at axis
// byte 1160.
inline constexpr uint16_t mcACTION_COMMAND_ERROR = 281;
// Subject 403: the network; its actions for the commands above.
inline constexpr uint16_t mcSUBJECT_NETWORK = 403;
inline constexpr uint16_t mcACTION_NET_INIT = 512;
inline constexpr uint16_t mcACTION_NET_INIT_STOP = 773;
inline constexpr uint16_t mcACTION_NET_BASIS_INIT = 682;

// States of MC_ZK_CommandError.
enum McCommandErrorState : uint8_t {
  mcCE_IDLE = 0,
  mcCE_INIT_WAIT = 1,
  mcCE_SEND = 2,
  mcCE_WAIT = 3,
  mcCE_DONE = 200,
  mcCE_ERROR = 255,
};

}  // namespace mc
