// The drive setup blocks: they start, stop and save the drive's setup
// procedures of an axis, which the manager runs in the drive under its setup
// command (subject 0x4000 plus the setup kind):
//
// - MC_ZK_SetupInductionMotor (FB 87, kind 141) and MC_ZK_SetupSynchronMotor
//   (FB 129, kind 142): motor identification;
// - MC_ZK_SetupMotorPhasing (FB 97, kind 143): phasing of a synchronous
//   motor, with the commutation offset and its quality as two further
//   outputs;
// - MC_ZK_SetupIsqRipple (FB 101, kind 144): torque-ripple identification;
// - MC_ZK_SetupController (FB 88, kind 105): the controller setup
//   (autotuning);
// - MC_ZK_SetupFromParTabObj (FB 145, kind 0, shown running as kind 1): the
//   setup from the parameter tables of a data object.
//
// `Command` 260 starts the procedure, 261 stops whatever setup runs on the
// axis, 341 saves the result into the data object named by the record, and
// 282 (the controller setup only) asks for the next step of a controller
// setup; any other command gives 29217. A start needs the axis Disabled
// (29238 otherwise), except a controller setup in mode 36, 37 or 38, which
// runs beside the application's moves, leaves PLCopenAxisState alone and is
// done as soon as the manager has sent its parameters to the drive.
//
// Each block's record (its parameters, unchanged for the drive) is copied
// into the setup area of the axis structure when it starts or saves; the
// record begins with the data object's name (at most 19 characters; a
// longer name is refused with 29217, never cut). A NaN or infinite value
// of the controller record's float at 84 is refused with 29217; any other
// goes to the drive as an integer, cut toward zero and saturated.
//
// From the accepted start or save to the end the block holds the axis's
// setup semaphore: the blocks that change drive parameters of the axis wait
// while its count is not 0. While the procedure runs the axis shows
// PLCopenAxisState 769 with the block's FB number as owner. A procedure
// that was stopped (by a second block's 261) or that ended without a result
// is reported as CommandAborted (event 65471); a failure the drive reported
// gives 29299.
//
// SetupFun is the engine of the six blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_power.h"
#include "moviq/moviq_axis.h"

// The engine's internal fields in every instance (24 bytes).
struct McSetupInternals {
  MOVIQAXIS_typ* LatchedAxis;    // 0
  uint16_t LatchedCommand;       // 4
  uint16_t ErrorNumber;          // 6
  uint32_t SetupResult;          // 8
  uint32_t SaveResult;           // 12
  uint8_t ExecuteLatch;          // 16
  uint8_t DoneInternal;          // 17
  uint8_t BusyInternal;          // 18
  uint8_t AbortedInternal;       // 19
  uint8_t ErrorInternal;         // 20
  uint8_t SemaphoreToken;        // 21: 0 while the block holds no semaphore
  uint8_t Step;                  // 22
  uint8_t PhasingResultByte;     // 23
};
static_assert(sizeof(McSetupInternals) == 24);
static_assert(offsetof(McSetupInternals, ErrorNumber) == 6);
static_assert(offsetof(McSetupInternals, SaveResult) == 12);
static_assert(offsetof(McSetupInternals, ExecuteLatch) == 16);
static_assert(offsetof(McSetupInternals, SemaphoreToken) == 21);
static_assert(offsetof(McSetupInternals, Step) == 22);

inline constexpr uint32_t mcSETUP_NAME_AREA = 72;  // the record's name text area

// The records: the name, then the procedure's parameters as the drive
// takes them. Each begins with its mode word at 72.
struct McSetupInductionPar {
  char DataObjectName[mcSETUP_NAME_AREA];  // 0
  uint16_t Mode;                           // 72
  uint8_t Parameters[78];                  // 74..151
};
static_assert(sizeof(McSetupInductionPar) == 152);

struct McSetupSynchronPar {
  char DataObjectName[mcSETUP_NAME_AREA];
  uint16_t Mode;
  uint8_t Parameters[70];  // 74..143
};
static_assert(sizeof(McSetupSynchronPar) == 144);

// The phasing and the torque-ripple identification (84 bytes).
struct McSetupMotorPar {
  char DataObjectName[mcSETUP_NAME_AREA];
  uint16_t Mode;
  uint8_t Parameters[10];  // 74..83
};
static_assert(sizeof(McSetupMotorPar) == 84);

struct McSetupControllerPar {
  char DataObjectName[mcSETUP_NAME_AREA];
  uint16_t Mode;           // 72: 36..38 run beside the application's moves
  uint8_t Option1;         // 74: 0 or 1
  uint8_t Option2;         // 75: 0 or 1
  uint8_t Parameters[48];  // 76..123; a float at 84
};
static_assert(sizeof(McSetupControllerPar) == 124);
static_assert(offsetof(McSetupControllerPar, Option1) == 74);
static_assert(offsetof(McSetupControllerPar, Parameters) == 76);

// MC_ZK_SetupInductionMotor (360 bytes).
struct MC_ZK_SetupInductionMotor_typ {
  MOVIQAXIS_typ* Axis;                 // 0: input
  uint16_t Command;                    // 4: input
  uint8_t reserved6[2];
  McSetupInductionPar Parameters;      // 8: input
  uint16_t ErrorID;                    // 160: output
  uint8_t reserved162[2];
  uint32_t SetupResult;                // 164: output
  uint32_t SaveResult;                 // 168: output
  McSetupInternals Internal;           // 172
  McSetupInductionPar LatchedParameters;  // 196
  uint8_t reserved348[4];
  uint8_t Execute;                     // 352: input
  uint8_t Done;                        // 353: output
  uint8_t Busy;                        // 354: output
  uint8_t CommandAborted;              // 355: output
  uint8_t Error;                       // 356: output
  uint8_t reserved357[3];
};
static_assert(sizeof(MC_ZK_SetupInductionMotor_typ) == 360);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, Parameters) == 8);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, ErrorID) == 160);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, SetupResult) == 164);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, SaveResult) == 168);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, Internal) == 172);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, Execute) == 352);
static_assert(offsetof(MC_ZK_SetupInductionMotor_typ, Error) == 356);

// MC_ZK_SetupSynchronMotor (344 bytes).
struct MC_ZK_SetupSynchronMotor_typ {
  MOVIQAXIS_typ* Axis;                 // 0
  uint16_t Command;                    // 4
  uint8_t reserved6[2];
  McSetupSynchronPar Parameters;       // 8
  uint16_t ErrorID;                    // 152
  uint8_t reserved154[2];
  uint32_t SetupResult;                // 156
  uint32_t SaveResult;                 // 160
  McSetupInternals Internal;           // 164
  McSetupSynchronPar LatchedParameters;  // 188
  uint8_t reserved332[4];
  uint8_t Execute;                     // 336
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;                       // 340
  uint8_t reserved341[3];
};
static_assert(sizeof(MC_ZK_SetupSynchronMotor_typ) == 344);
static_assert(offsetof(MC_ZK_SetupSynchronMotor_typ, ErrorID) == 152);
static_assert(offsetof(MC_ZK_SetupSynchronMotor_typ, SetupResult) == 156);
static_assert(offsetof(MC_ZK_SetupSynchronMotor_typ, SaveResult) == 160);
static_assert(offsetof(MC_ZK_SetupSynchronMotor_typ, Execute) == 336);

// MC_ZK_SetupMotorPhasing (252 bytes).
struct MC_ZK_SetupMotorPhasing_typ {
  MOVIQAXIS_typ* Axis;                 // 0
  uint16_t Command;                    // 4
  uint8_t reserved6[2];
  McSetupMotorPar Parameters;          // 8
  uint16_t ErrorID;                    // 92
  uint8_t reserved94[2];
  uint32_t SetupResult;                // 96
  uint32_t SaveResult;                 // 100
  uint8_t PhasingResultByte;           // 104: output
  uint8_t reserved105[3];
  uint32_t PhasingResultWord;          // 108: output
  McSetupInternals Internal;           // 112
  McSetupMotorPar LatchedParameters;   // 136
  uint32_t PhasingResultWordInternal;  // 220
  uint8_t reserved224[20];
  uint8_t Execute;                     // 244
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;                       // 248
  uint8_t reserved249[3];
};
static_assert(sizeof(MC_ZK_SetupMotorPhasing_typ) == 252);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, ErrorID) == 92);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, SaveResult) == 100);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, PhasingResultByte) == 104);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, PhasingResultWord) == 108);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, Internal) == 112);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, PhasingResultWordInternal) == 220);
static_assert(offsetof(MC_ZK_SetupMotorPhasing_typ, Execute) == 244);

// MC_ZK_SetupIsqRipple (220 bytes).
struct MC_ZK_SetupIsqRipple_typ {
  MOVIQAXIS_typ* Axis;                 // 0
  uint16_t Command;                    // 4
  uint8_t reserved6[2];
  McSetupMotorPar Parameters;          // 8
  uint16_t ErrorID;                    // 92
  uint8_t reserved94[2];
  uint32_t SetupResult;                // 96
  uint32_t SaveResult;                 // 100
  McSetupInternals Internal;           // 104
  McSetupMotorPar LatchedParameters;   // 128
  uint8_t Execute;                     // 212
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;                       // 216
  uint8_t reserved217[3];
};
static_assert(sizeof(MC_ZK_SetupIsqRipple_typ) == 220);
static_assert(offsetof(MC_ZK_SetupIsqRipple_typ, ErrorID) == 92);
static_assert(offsetof(MC_ZK_SetupIsqRipple_typ, SetupResult) == 96);
static_assert(offsetof(MC_ZK_SetupIsqRipple_typ, Execute) == 212);

// MC_ZK_SetupController (304 bytes).
struct MC_ZK_SetupController_typ {
  MOVIQAXIS_typ* Axis;                 // 0
  uint16_t Command;                    // 4
  uint8_t reserved6[2];
  McSetupControllerPar Parameters;     // 8
  uint16_t ErrorID;                    // 132
  uint8_t reserved134[2];
  uint32_t SetupResult;                // 136: output, stays 0
  uint32_t SaveResult;                 // 140
  McSetupInternals Internal;           // 144
  McSetupControllerPar LatchedParameters;  // 168
  uint8_t reserved292[4];
  uint8_t Execute;                     // 296
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;                       // 300
  uint8_t reserved301[3];
};
static_assert(sizeof(MC_ZK_SetupController_typ) == 304);
static_assert(offsetof(MC_ZK_SetupController_typ, ErrorID) == 132);
static_assert(offsetof(MC_ZK_SetupController_typ, SetupResult) == 136);
static_assert(offsetof(MC_ZK_SetupController_typ, SaveResult) == 140);
static_assert(offsetof(MC_ZK_SetupController_typ, Execute) == 296);

inline constexpr uint32_t mcSETUP_TABLE_NAME_FIELD = 14;

// MC_ZK_SetupFromParTabObj (80 bytes).
struct MC_ZK_SetupFromParTabObj_typ {
  MOVIQAXIS_typ* Axis;                            // 0
  uint16_t Command;                               // 4
  char DataObjectName[mcSETUP_TABLE_NAME_FIELD];  // 6: input
  uint16_t ErrorID;                               // 20
  uint8_t reserved22[2];
  uint32_t SetupResult;                           // 24: output, stays 0
  uint32_t SaveResult;                            // 28
  McSetupInternals Internal;                      // 32
  char LatchedName[mcSETUP_TABLE_NAME_FIELD];     // 56
  uint8_t reserved70[2];
  uint8_t Execute;                                // 72
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;                                  // 76
  uint8_t reserved77[3];
};
static_assert(sizeof(MC_ZK_SetupFromParTabObj_typ) == 80);
static_assert(offsetof(MC_ZK_SetupFromParTabObj_typ, DataObjectName) == 6);
static_assert(offsetof(MC_ZK_SetupFromParTabObj_typ, ErrorID) == 20);
static_assert(offsetof(MC_ZK_SetupFromParTabObj_typ, SetupResult) == 24);
static_assert(offsetof(MC_ZK_SetupFromParTabObj_typ, SaveResult) == 28);
static_assert(offsetof(MC_ZK_SetupFromParTabObj_typ, Execute) == 72);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_SetupInductionMotor(
    MC_ZK_SetupInductionMotor_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_SetupSynchronMotor(
    MC_ZK_SetupSynchronMotor_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_SetupMotorPhasing(
    MC_ZK_SetupMotorPhasing_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_SetupIsqRipple(MC_ZK_SetupIsqRipple_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_SetupController(
    MC_ZK_SetupController_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_SetupFromParTabObj(
    MC_ZK_SetupFromParTabObj_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_SETUP_INDUCTION = 87;
inline constexpr uint16_t mcFB_SETUP_CONTROLLER = 88;
inline constexpr uint16_t mcFB_SETUP_PHASING = 97;
inline constexpr uint16_t mcFB_SETUP_ISQ_RIPPLE = 101;
inline constexpr uint16_t mcFB_SETUP_SYNCHRON = 129;
inline constexpr uint16_t mcFB_SETUP_FROM_TABLES = 145;

inline constexpr uint16_t mcSETUP_START = 260;
inline constexpr uint16_t mcSETUP_STOP = 261;
inline constexpr uint16_t mcSETUP_NEXT_STEP = 282;
inline constexpr uint16_t mcSETUP_SAVE = 341;
// The subject of the setup command; plus the kind for each procedure.
inline constexpr uint16_t mcSUBJECT_SETUP = 0x4000;
// The manager's answer to 282 when the last setup was no controller setup.
inline constexpr uint16_t mcERR_NO_CTRL_SETUP = 10737;
// "Error occurred during the setup operation"
inline constexpr uint16_t mcERR_SETUP_FAILED = 29299;

// The setup area of the axis structure.
// (mcAX_SETUP_ACTIVE at 804 and the running kind mcAX_SETUP_KIND at 806,
// 261 after a stop, with MC_Power's view of the area.)
inline constexpr uint32_t mcAX_SETUP_LIST_SENT = 805;  // u8
inline constexpr uint32_t mcAX_SETUP_SAVE_RESULT = 808;  // u32
inline constexpr uint32_t mcAX_SETUP_SAVE_DONE = 812;  // u8, also the setup from tables
inline constexpr uint32_t mcAX_SETUP_SAVE_ERROR = 813;
inline constexpr uint32_t mcAX_SETUP_NAME = 816;       // text, at most 19 characters
inline constexpr uint32_t mcSETUP_NAME_MAX = 19;

// The engine's steps.
enum McSetupStep : uint8_t {
  mcSETUP_IDLE = 0,
  mcSETUP_SEND = 1,      // send the start or the save
  mcSETUP_SEND_STOP = 2,
  mcSETUP_RUNNING = 3,
  mcSETUP_SAVING = 4,
  mcSETUP_STOPPING = 5,
  mcSETUP_SEND_NEXT = 6,  // send command 282
  mcSETUP_WAIT_NEXT = 7,
  mcSETUP_ENDED = 200,
  mcSETUP_ERROR = 255,
};

inline constexpr uint32_t mcSETUP_RECORD_MAX = sizeof(McSetupInductionPar);

// The engine's working record: each block copies its instance in, calls
// SetupFun and copies it back. The records sit at the start of the two
// record fields (the setup from tables: its name).
struct SetupWork {
  MOVIQAXIS_typ* Axis;
  uint16_t Command;
  uint8_t Record[mcSETUP_RECORD_MAX];
  uint8_t LatchedRecord[mcSETUP_RECORD_MAX];
  McSetupInternals In;
  uint32_t PhasingWordInternal;
  uint16_t ErrorID;
  uint32_t SetupResult;
  uint32_t SaveResult;
  uint8_t PhasingResultByte;
  uint32_t PhasingResultWord;
  uint8_t Execute;
  uint8_t Done;
  uint8_t Busy;
  uint8_t CommandAborted;
  uint8_t Error;
};

// One call of the engine for the block with the FB number.
void SetupFun(SetupWork* work, uint16_t fb_number);

}  // namespace mc
