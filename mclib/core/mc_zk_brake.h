// The holding-brake and power-stage check blocks of a real axis; each
// writes drive ParIDs as a parameter list of the axis:
//
// - MC_ZK_BrakeOperation (FB 4) engages (Command 0) or releases (1) the
//   motor holding brake while the controller is off.
// - MC_ZK_BrakeControl (FB 110) switches the brake too (0, 1), writes the
//   brake test's parameters (bit 1), runs the drive's brake test (bit 2),
//   writes the brake's monitoring configuration (bit 3: mode word and
//   filter time) or reads the brake status (16). While the test runs the
//   axis shows PLCopenAxisState 770; the block reads the drive's brake
//   status every 50 ms until the test has ended.
// - MC_ZK_ConfigPowerStageCheck (FB 137) sets the drive's test mode mask of
//   the power-stage check from ten inputs (input i is bit i).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

// MC_ZK_BrakeOperation (24 bytes).
struct MC_ZK_BrakeOperation_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint8_t Command;             // 4: 0 engage, 1 release
  uint8_t edge;                // 5 (placed here): a rising Execute not yet taken
  uint16_t ErrorID;            // 6: output
  MOVIQAXIS_typ* LatchedAxis;  // 8
  uint8_t LatchedCommand;      // 12
  uint8_t ParListToken;        // 13
  uint16_t InternalErrorID;    // 14
  uint8_t State;               // 16
  uint8_t Execute;             // 17
  uint8_t Done;                // 18: output
  uint8_t Busy;                // 19: output
  uint8_t Error;               // 20: output
  uint8_t ExecuteSeen;         // 21
  uint8_t DoneFlag;            // 22
  uint8_t ErrorFlag;           // 23
};
static_assert(sizeof(MC_ZK_BrakeOperation_typ) == 24);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, Command) == 4);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, LatchedCommand) == 12);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, ParListToken) == 13);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, InternalErrorID) == 14);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, State) == 16);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, Execute) == 17);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, Done) == 18);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, Error) == 20);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, ExecuteSeen) == 21);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, DoneFlag) == 22);
static_assert(offsetof(MC_ZK_BrakeOperation_typ, ErrorFlag) == 23);

// The inputs of MC_ZK_BrakeControl behind its Command (32 bytes), as the
// block latches them.
struct McBrakeInputs {
  float TestTorque;          // 0: >= 0
  float TestDuration;        // 4: s; 0 (the drive's 0.1 s) or at least 0.0008
  float PositionErrorLimit;  // 8: axis units, >= 0
  uint8_t TestModeBit9;      // 12: bit 9 of the mode word with the test parameters
  uint8_t reserved13[3];
  // 16: the mode word's bits 0..7 (bytes 0..7 here: bit 0, NOT bit 1,
  // NOT bit 2, NOT bit 3, NOT bit 6, bit 7, bit 4, bit 5)
  uint8_t ModeInput[8];
  uint32_t FilterTime;       // 24: control monitoring filter time
  uint8_t ModeHighByte;      // 28: the mode word's bits 8..15
  uint8_t reserved29[3];
};
static_assert(sizeof(McBrakeInputs) == 32);
static_assert(offsetof(McBrakeInputs, ModeInput) == 16);
static_assert(offsetof(McBrakeInputs, FilterTime) == 24);
static_assert(offsetof(McBrakeInputs, ModeHighByte) == 28);

// MC_ZK_BrakeControl (116 bytes).
struct MC_ZK_BrakeControl_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint8_t Command;              // 4: 0, 1, 2, 4, 6, 8, 10 or 16
  uint8_t edge;                 // 5 (placed here): a rising Execute not yet taken
  uint8_t reserved6[2];
  float TestTorque;             // 8
  float TestDuration;           // 12
  float PositionErrorLimit;     // 16
  uint8_t TestModeBit9;         // 20
  uint8_t reserved21[3];
  uint8_t ModeInput[8];         // 24..31
  uint32_t FilterTime;          // 32
  uint8_t ModeHighByte;         // 36
  uint8_t reserved37[3];
  uint16_t ErrorID;             // 40: output
  uint8_t reserved42[2];
  float MaxPositionError;       // 44: output, axis units
  MOVIQAXIS_typ* LatchedAxis;   // 48
  uint8_t ExecuteSeen;          // 52
  uint8_t LatchedCommand;       // 53
  uint8_t DoneFlag;             // 54
  uint8_t BusyFlag;             // 55: not used
  McBrakeInputs Latched;        // 56
  uint8_t ErrorFlag;            // 88
  uint8_t ParListToken;         // 89
  uint16_t InternalErrorID;     // 90
  float MaxPosErrorRead;        // 92: ParID 323, drive units
  uint16_t ModeWord;            // 96: ParID 90 as read from the drive
  uint8_t BrakeStatusRead[4];   // 98: ParID 8
  uint8_t StatusBit;            // 102
  uint8_t State;                // 103
  uint32_t WaitStart;           // 104: manager cycle at which the 50 ms wait began
  uint8_t Execute;              // 108
  uint8_t Done;                 // 109: output
  uint8_t Busy;                 // 110: output
  uint8_t Error;                // 111: output
  uint8_t BrakeStatus;          // 112: output
  uint8_t reserved113;
  uint16_t ReturnState;         // 114 (placed here): the state the axis gets back after the test
};
static_assert(sizeof(MC_ZK_BrakeControl_typ) == 116);
static_assert(offsetof(MC_ZK_BrakeControl_typ, Command) == 4);
static_assert(offsetof(MC_ZK_BrakeControl_typ, TestTorque) == 8);
static_assert(offsetof(MC_ZK_BrakeControl_typ, TestDuration) == 12);
static_assert(offsetof(MC_ZK_BrakeControl_typ, PositionErrorLimit) == 16);
static_assert(offsetof(MC_ZK_BrakeControl_typ, TestModeBit9) == 20);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ModeInput) == 24);
static_assert(offsetof(MC_ZK_BrakeControl_typ, FilterTime) == 32);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ModeHighByte) == 36);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_BrakeControl_typ, MaxPositionError) == 44);
static_assert(offsetof(MC_ZK_BrakeControl_typ, LatchedAxis) == 48);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ExecuteSeen) == 52);
static_assert(offsetof(MC_ZK_BrakeControl_typ, LatchedCommand) == 53);
static_assert(offsetof(MC_ZK_BrakeControl_typ, DoneFlag) == 54);
static_assert(offsetof(MC_ZK_BrakeControl_typ, Latched) == 56);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ErrorFlag) == 88);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ParListToken) == 89);
static_assert(offsetof(MC_ZK_BrakeControl_typ, InternalErrorID) == 90);
static_assert(offsetof(MC_ZK_BrakeControl_typ, MaxPosErrorRead) == 92);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ModeWord) == 96);
static_assert(offsetof(MC_ZK_BrakeControl_typ, BrakeStatusRead) == 98);
static_assert(offsetof(MC_ZK_BrakeControl_typ, StatusBit) == 102);
static_assert(offsetof(MC_ZK_BrakeControl_typ, State) == 103);
static_assert(offsetof(MC_ZK_BrakeControl_typ, WaitStart) == 104);
static_assert(offsetof(MC_ZK_BrakeControl_typ, Execute) == 108);
static_assert(offsetof(MC_ZK_BrakeControl_typ, Done) == 109);
static_assert(offsetof(MC_ZK_BrakeControl_typ, Error) == 111);
static_assert(offsetof(MC_ZK_BrakeControl_typ, BrakeStatus) == 112);
static_assert(offsetof(MC_ZK_BrakeControl_typ, ReturnState) == 114);

// MC_ZK_ConfigPowerStageCheck (48 bytes).
struct MC_ZK_ConfigPowerStageCheck_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint8_t Input[10];           // 4..13: input i is bit i of the test mode mask
  uint16_t ErrorID;            // 14: output
  MOVIQAXIS_typ* LatchedAxis;  // 16
  uint8_t ExecuteSeen;         // 20
  uint8_t LatchedInput[10];    // 21..30
  uint8_t DoneFlag;            // 31
  uint8_t BusyFlag;            // 32: not used
  uint8_t ErrorFlag;           // 33
  uint16_t InternalErrorID;    // 34
  uint32_t Mask;               // 36
  uint8_t State;               // 40
  uint8_t ParListToken;        // 41
  uint8_t edge;                // 42 (placed here): a rising Execute not yet taken
  uint8_t reserved43;
  uint8_t Execute;             // 44
  uint8_t Done;                // 45: output
  uint8_t Busy;                // 46: output
  uint8_t Error;               // 47: output
};
static_assert(sizeof(MC_ZK_ConfigPowerStageCheck_typ) == 48);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, Input) == 4);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, ErrorID) == 14);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, ExecuteSeen) == 20);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, LatchedInput) == 21);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, DoneFlag) == 31);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, InternalErrorID) == 34);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, Mask) == 36);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, State) == 40);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, ParListToken) == 41);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, Execute) == 44);
static_assert(offsetof(MC_ZK_ConfigPowerStageCheck_typ, Error) == 47);

extern "C" __attribute__((visibility("default"))) void MC_ZK_BrakeOperation(
    MC_ZK_BrakeOperation_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_BrakeControl(
    MC_ZK_BrakeControl_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_ConfigPowerStageCheck(
    MC_ZK_ConfigPowerStageCheck_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_BRAKE_OPERATION = 4;
inline constexpr uint16_t mcFB_BRAKE_CONTROL = 110;
inline constexpr uint16_t mcFB_CONFIG_POWER_STAGE_CHECK = 137;

// ErrorIDs of the brake blocks.
enum McBrakeError : uint16_t {
  mcERR_BRAKE_CONTROLLER_ON = 29211,  // "Holding brake cannot be switched. The controller is on"
  mcERR_ABORTED = 29268,              // "Function block aborted by another function block"
  mcERR_BRAKE_TEST = 29312,           // "Error occurred during the holding brake test"
};

// Drive ParIDs of the brake and the power stage.
enum McBrakeParId : uint16_t {
  mcPAR_BRAKE_STATUS = 8,
  mcPAR_BRAKE_TEST_TORQUE = 14,
  mcPAR_BRAKE_POS_ERR_LIMIT = 15,
  mcPAR_BRAKE_COMMAND = 86,
  mcPAR_BRAKE_MODE = 90,
  mcPAR_BRAKE_FILTER_TIME = 211,
  mcPAR_BRAKE_MAX_POS_ERR = 323,
  mcPAR_MOTOR_TEST_MODE = 866,
  mcPAR_BRAKE_TEST_DURATION = 1266,
};

// Values of ParID 86 and bits of ParID 8.
inline constexpr uint16_t mcBRAKE_ENGAGE = 258;
inline constexpr uint16_t mcBRAKE_RELEASE = 259;
inline constexpr uint16_t mcBRAKE_TEST = 1;
inline constexpr uint32_t mcBRAKE_STATUS_SHOWN = 0x4;
inline constexpr uint32_t mcBRAKE_STATUS_TESTING = 0x8;
inline constexpr uint32_t mcBRAKE_STATUS_TEST_FAILED = 0x10;

// Commands of MC_ZK_BrakeControl.
inline constexpr uint8_t mcBRAKE_CMD_PARAMETERS = 0x2;
inline constexpr uint8_t mcBRAKE_CMD_TEST = 0x4;
inline constexpr uint8_t mcBRAKE_CMD_MONITORING = 0x8;
inline constexpr uint8_t mcBRAKE_CMD_STATUS = 16;

// The PLCopenAxisState of an axis whose brake test runs.
inline constexpr uint16_t mcSTATE_BRAKE_TEST = 770;
// The shortest test duration a drive takes, s (0 stands for its default).
inline constexpr double mcBRAKE_TEST_MIN_S = 0.0008;
// The pause between two status reads of a running test.
inline constexpr uint32_t mcBRAKE_POLL_US = 50000;

// States of MC_ZK_BrakeControl.
enum McBrakeControlState : uint8_t {
  mcBC_IDLE = 0,
  mcBC_WRITE = 1,
  mcBC_WRITE_WAIT = 2,
  mcBC_STATUS_READ = 3,
  mcBC_STATUS_WAIT = 4,
  mcBC_TEST_PAUSE = 5,
  mcBC_DONE = 6,
  mcBC_START = 7,
  mcBC_MODE_READ = 8,
  mcBC_MODE_WAIT = 9,
  mcBC_ERROR = 255,
};

}  // namespace mc
