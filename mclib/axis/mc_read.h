// The read blocks of one axis: Enable-type blocks that present a value or
// state of the axis as their outputs for as long as Enable stays TRUE.
// Positions, velocities, the boolean and most numeric parameters and the
// PLCopen state come from the axis object, which the library keeps up to
// date every cycle; the motor torque and the drive's digital inputs and
// outputs come through a cyclic read channel of the drive's telegram; one
// numeric parameter (1015) is read from the drive once. MC_ReadAxisError
// (mc_read_axis_error.cpp) shows the axis error list with its texts.
//
// FB numbers: MC_ReadActualTorque 38, MC_ReadActualPosition 39,
// MC_ReadActualVelocity 40, MC_ReadAxisError 41, MC_ReadBoolParameter 42,
// MC_ReadDigitalInput 43, MC_ReadDigitalOutput 44, MC_ReadParameter 45,
// MC_ReadStatus 46.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"
#include "mc_zk_axis_error.h"

// MC_ReadActualPosition and MC_ReadActualVelocity (24 bytes).
struct MC_ReadActualPosition_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  float Position;               // 8: output, units
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint16_t InternalErrorID;     // 16
  uint8_t State;                // 18
  uint8_t Enable;               // 19
  uint8_t Valid;                // 20: output
  uint8_t Busy;                 // 21: output
  uint8_t Error;                // 22: output
  uint8_t ErrorFlag;            // 23: error held until Enable falls
};
static_assert(sizeof(MC_ReadActualPosition_typ) == 24);
static_assert(offsetof(MC_ReadActualPosition_typ, ErrorID) == 4);
static_assert(offsetof(MC_ReadActualPosition_typ, Position) == 8);
static_assert(offsetof(MC_ReadActualPosition_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ReadActualPosition_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ReadActualPosition_typ, State) == 18);
static_assert(offsetof(MC_ReadActualPosition_typ, Enable) == 19);
static_assert(offsetof(MC_ReadActualPosition_typ, Valid) == 20);
static_assert(offsetof(MC_ReadActualPosition_typ, ErrorFlag) == 23);

struct MC_ReadActualVelocity_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  float Velocity;               // 8: output, units/s
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint16_t InternalErrorID;     // 16
  uint8_t State;                // 18
  uint8_t Enable;               // 19
  uint8_t Valid;                // 20: output
  uint8_t Busy;                 // 21: output
  uint8_t Error;                // 22: output
  uint8_t ErrorFlag;            // 23
};
static_assert(sizeof(MC_ReadActualVelocity_typ) == 24);
static_assert(offsetof(MC_ReadActualVelocity_typ, Velocity) == 8);
static_assert(offsetof(MC_ReadActualVelocity_typ, ErrorFlag) == 23);

// The work record of both: the shared body works on it (the other value
// field is 0).
struct ReadValueRecord {
  MOVIQAXIS_typ* Axis;
  uint16_t ErrorID;
  float Position;
  float Velocity;
  MOVIQAXIS_typ* LatchedAxis;
  uint8_t State;
  uint16_t InternalErrorID;
  uint8_t Enable;
  uint8_t Valid;
  uint8_t Busy;
  uint8_t Error;
  uint8_t ErrorFlag;
};

// MC_ReadActualTorque (29 bytes used).
struct MC_ReadActualTorque_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  float Torque;                 // 8: output, the drive's motor torque
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint16_t ImageOffset;         // 16: the value's place in the channel's read image
  uint8_t SlotInfo;             // 18: second result of the channel set-up
  uint8_t CyclicToken;          // 19
  uint16_t InternalErrorID;     // 20
  uint8_t State;                // 22
  uint8_t ParListToken;         // 23
  uint8_t Enable;               // 24
  uint8_t Valid;                // 25: output
  uint8_t Busy;                 // 26: output
  uint8_t Error;                // 27: output
  uint8_t ErrorFlag;            // 28
  uint8_t reserved29[3];
};
static_assert(sizeof(MC_ReadActualTorque_typ) == 32);
static_assert(offsetof(MC_ReadActualTorque_typ, Torque) == 8);
static_assert(offsetof(MC_ReadActualTorque_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ReadActualTorque_typ, ImageOffset) == 16);
static_assert(offsetof(MC_ReadActualTorque_typ, SlotInfo) == 18);
static_assert(offsetof(MC_ReadActualTorque_typ, CyclicToken) == 19);
static_assert(offsetof(MC_ReadActualTorque_typ, InternalErrorID) == 20);
static_assert(offsetof(MC_ReadActualTorque_typ, State) == 22);
static_assert(offsetof(MC_ReadActualTorque_typ, ParListToken) == 23);
static_assert(offsetof(MC_ReadActualTorque_typ, Enable) == 24);
static_assert(offsetof(MC_ReadActualTorque_typ, ErrorFlag) == 28);

// The I/O reference of the digital I/O blocks: the drive's digital-I/O block
// instance (slot) and the input or output number, both counted from 1.
struct McIORef {
  uint8_t IOSlot;    // 0
  uint8_t IONumber;  // 1
};
static_assert(sizeof(McIORef) == 2);

// MC_ReadDigitalInput and MC_ReadDigitalOutput (42 bytes used).
struct MC_ReadDigitalInput_typ {
  MOVIQAXIS_typ* Axis;          // 0
  McIORef IO;                   // 4
  uint8_t reserved6[2];
  uint16_t ErrorID;             // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint8_t reserved16[4];
  uint8_t LatchedSlot;          // 20
  uint8_t LatchedNumber;        // 21
  uint8_t reserved22[2];
  uint16_t InternalErrorID;     // 24
  uint16_t ImageOffset;         // 26
  uint8_t SlotInfo;             // 28
  uint8_t CyclicToken;          // 29
  uint16_t RawValue;            // 30: the I/O word last read
  uint16_t BitMask;             // 32
  uint8_t State;                // 34
  uint8_t ParListToken;         // 35
  uint8_t Enable;               // 36
  uint8_t Valid;                // 37: output
  uint8_t Busy;                 // 38: output
  uint8_t Error;                // 39: output
  uint8_t Value;                // 40: output
  uint8_t ErrorFlag;            // 41
  uint8_t reserved42[2];
};
static_assert(sizeof(MC_ReadDigitalInput_typ) == 44);
static_assert(offsetof(MC_ReadDigitalInput_typ, IO) == 4);
static_assert(offsetof(MC_ReadDigitalInput_typ, ErrorID) == 8);
static_assert(offsetof(MC_ReadDigitalInput_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ReadDigitalInput_typ, LatchedSlot) == 20);
static_assert(offsetof(MC_ReadDigitalInput_typ, LatchedNumber) == 21);
static_assert(offsetof(MC_ReadDigitalInput_typ, InternalErrorID) == 24);
static_assert(offsetof(MC_ReadDigitalInput_typ, ImageOffset) == 26);
static_assert(offsetof(MC_ReadDigitalInput_typ, SlotInfo) == 28);
static_assert(offsetof(MC_ReadDigitalInput_typ, CyclicToken) == 29);
static_assert(offsetof(MC_ReadDigitalInput_typ, RawValue) == 30);
static_assert(offsetof(MC_ReadDigitalInput_typ, BitMask) == 32);
static_assert(offsetof(MC_ReadDigitalInput_typ, State) == 34);
static_assert(offsetof(MC_ReadDigitalInput_typ, ParListToken) == 35);
static_assert(offsetof(MC_ReadDigitalInput_typ, Enable) == 36);
static_assert(offsetof(MC_ReadDigitalInput_typ, Value) == 40);
static_assert(offsetof(MC_ReadDigitalInput_typ, ErrorFlag) == 41);
using MC_ReadDigitalOutput_typ = MC_ReadDigitalInput_typ;

// MC_ReadBoolParameter (21 bytes used).
struct MC_ReadBoolParameter_typ {
  MOVIQAXIS_typ* Axis;          // 0
  int16_t ParameterNumber;      // 4
  uint16_t ErrorID;             // 6: output
  MOVIQAXIS_typ* LatchedAxis;   // 8
  uint16_t InternalErrorID;     // 12
  uint8_t State;                // 14
  uint8_t Enable;               // 15
  uint8_t Valid;                // 16: output
  uint8_t Busy;                 // 17: output
  uint8_t Error;                // 18: output
  uint8_t Value;                // 19: output
  uint8_t ErrorFlag;            // 20
  uint8_t reserved21[3];
};
static_assert(sizeof(MC_ReadBoolParameter_typ) == 24);
static_assert(offsetof(MC_ReadBoolParameter_typ, ParameterNumber) == 4);
static_assert(offsetof(MC_ReadBoolParameter_typ, ErrorID) == 6);
static_assert(offsetof(MC_ReadBoolParameter_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ReadBoolParameter_typ, InternalErrorID) == 12);
static_assert(offsetof(MC_ReadBoolParameter_typ, State) == 14);
static_assert(offsetof(MC_ReadBoolParameter_typ, Enable) == 15);
static_assert(offsetof(MC_ReadBoolParameter_typ, Value) == 19);
static_assert(offsetof(MC_ReadBoolParameter_typ, ErrorFlag) == 20);

// MC_ReadParameter (25 bytes used).
struct MC_ReadParameter_typ {
  MOVIQAXIS_typ* Axis;          // 0
  int16_t ParameterNumber;      // 4
  uint16_t ErrorID;             // 6: output
  float Value;                  // 8: output
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint16_t InternalErrorID;     // 16
  uint8_t State;                // 18
  uint8_t ParListToken;         // 19
  uint8_t Enable;               // 20
  uint8_t Valid;                // 21: output
  uint8_t Busy;                 // 22: output
  uint8_t Error;                // 23: output
  uint8_t ErrorFlag;            // 24
  uint8_t reserved25[3];
};
static_assert(sizeof(MC_ReadParameter_typ) == 28);
static_assert(offsetof(MC_ReadParameter_typ, ParameterNumber) == 4);
static_assert(offsetof(MC_ReadParameter_typ, ErrorID) == 6);
static_assert(offsetof(MC_ReadParameter_typ, Value) == 8);
static_assert(offsetof(MC_ReadParameter_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ReadParameter_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ReadParameter_typ, State) == 18);
static_assert(offsetof(MC_ReadParameter_typ, ParListToken) == 19);
static_assert(offsetof(MC_ReadParameter_typ, Enable) == 20);
static_assert(offsetof(MC_ReadParameter_typ, ErrorFlag) == 24);

// MC_ReadStatus (28 bytes).
struct MC_ReadStatus_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  MOVIQAXIS_typ* LatchedAxis;   // 8
  uint16_t InternalErrorID;     // 12
  uint8_t State;                // 14
  uint8_t Enable;               // 15
  uint8_t Valid;                // 16: output
  uint8_t Busy;                 // 17: output
  uint8_t Error;                // 18: output
  uint8_t ErrorStop;            // 19: outputs, one per PLCopen state
  uint8_t Disabled;             // 20
  uint8_t Stopping;             // 21
  uint8_t StandStill;           // 22
  uint8_t DiscreteMotion;       // 23
  uint8_t ContinuousMotion;     // 24
  uint8_t SynchronizedMotion;   // 25
  uint8_t Homing;               // 26
  uint8_t ErrorFlag;            // 27
};
static_assert(sizeof(MC_ReadStatus_typ) == 28);
static_assert(offsetof(MC_ReadStatus_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ReadStatus_typ, InternalErrorID) == 12);
static_assert(offsetof(MC_ReadStatus_typ, State) == 14);
static_assert(offsetof(MC_ReadStatus_typ, Enable) == 15);
static_assert(offsetof(MC_ReadStatus_typ, Error) == 18);
static_assert(offsetof(MC_ReadStatus_typ, ErrorStop) == 19);
static_assert(offsetof(MC_ReadStatus_typ, Homing) == 26);
static_assert(offsetof(MC_ReadStatus_typ, ErrorFlag) == 27);

// MC_ReadAxisError (64 bytes).
struct MC_ReadAxisError_typ {
  MOVIQAXIS_typ* Axis;          // 0
  char* DataAddress;            // 4: the application's text buffer, 0 = no text
  uint16_t DataLength;          // 8: its size in bytes
  char DataObjectName[14];      // 10: the error-text module, zero-terminated
  uint16_t ErrorID;             // 24: output: the block's own error
  uint16_t AxisErrorID;         // 26: output: error number of the displayed record
  uint16_t AxisErrorCount;      // 28: output: records pending in the list
  uint8_t reserved30[2];
  MOVIQAXIS_typ* LatchedAxis;   // 32
  char LatchedName[16];         // 36
  uint16_t InternalErrorID;     // 52
  uint8_t State;                // 54
  uint8_t Enable;               // 55
  uint8_t Acknowledge;          // 56: a rising edge acknowledges the displayed error
  uint8_t Valid;                // 57: output
  uint8_t Busy;                 // 58: output
  uint8_t Error;                // 59: output
  uint8_t AckRequest;           // 60: a rising edge seen and not yet served
  uint8_t AckSeen;              // 61: Acknowledge of the previous call
  uint8_t TextMode;             // 62: 1 = a text is requested for each error
  uint8_t ErrorFlag;            // 63
};
static_assert(sizeof(MC_ReadAxisError_typ) == 64);
static_assert(offsetof(MC_ReadAxisError_typ, DataAddress) == 4);
static_assert(offsetof(MC_ReadAxisError_typ, DataLength) == 8);
static_assert(offsetof(MC_ReadAxisError_typ, DataObjectName) == 10);
static_assert(offsetof(MC_ReadAxisError_typ, ErrorID) == 24);
static_assert(offsetof(MC_ReadAxisError_typ, AxisErrorID) == 26);
static_assert(offsetof(MC_ReadAxisError_typ, AxisErrorCount) == 28);
static_assert(offsetof(MC_ReadAxisError_typ, LatchedAxis) == 32);
static_assert(offsetof(MC_ReadAxisError_typ, LatchedName) == 36);
static_assert(offsetof(MC_ReadAxisError_typ, InternalErrorID) == 52);
static_assert(offsetof(MC_ReadAxisError_typ, State) == 54);
static_assert(offsetof(MC_ReadAxisError_typ, Enable) == 55);
static_assert(offsetof(MC_ReadAxisError_typ, Acknowledge) == 56);
static_assert(offsetof(MC_ReadAxisError_typ, Valid) == 57);
static_assert(offsetof(MC_ReadAxisError_typ, AckRequest) == 60);
static_assert(offsetof(MC_ReadAxisError_typ, TextMode) == 62);
static_assert(offsetof(MC_ReadAxisError_typ, ErrorFlag) == 63);

extern "C" __attribute__((visibility("default"))) void MC_ReadActualPosition(MC_ReadActualPosition_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadActualVelocity(MC_ReadActualVelocity_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadActualTorque(MC_ReadActualTorque_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadDigitalInput(MC_ReadDigitalInput_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadDigitalOutput(MC_ReadDigitalOutput_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadBoolParameter(MC_ReadBoolParameter_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadParameter(MC_ReadParameter_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadStatus(MC_ReadStatus_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ReadAxisError(MC_ReadAxisError_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_READ_TORQUE = 38;
inline constexpr uint16_t mcFB_READ_POSITION = 39;
inline constexpr uint16_t mcFB_READ_VELOCITY = 40;
inline constexpr uint16_t mcFB_READ_AXIS_ERROR = 41;
inline constexpr uint16_t mcFB_READ_BOOL_PARAMETER = 42;
inline constexpr uint16_t mcFB_READ_DIGITAL_INPUT = 43;
inline constexpr uint16_t mcFB_READ_DIGITAL_OUTPUT = 44;
inline constexpr uint16_t mcFB_READ_PARAMETER = 45;
inline constexpr uint16_t mcFB_READ_STATUS = 46;

// ErrorIDs of the read and write blocks.
enum McParameterError : uint16_t {
  mcERR_PARAMETER_NUMBER = 29204,   // "Invalid parameter number"
  mcERR_UNKNOWN_STATE = 29218,      // "Unknown PLCopen axis state"
  mcERR_PARAMETER_VALUE = 29219,    // "Invalid value for PLCopen parameter "
};

// McParIDTable roles the reads and writes use.
enum McParameterRole : uint8_t {
  mcROLE_SW_END_POS = 2,
  mcROLE_SW_END_NEG = 3,
  mcROLE_LAG_LIMIT = 4,
  mcROLE_SPEED_POS = 5,
  mcROLE_SPEED_NEG = 6,
  mcROLE_ACC_POS = 7,
  mcROLE_ACC_NEG = 8,
  mcROLE_DEC_POS = 9,
  mcROLE_DEC_NEG = 10,
  mcROLE_JOLT_TIME = 11,
  mcROLE_TORQUE_LIMIT_ACC = 12,
  mcROLE_OVERRIDE = 13,
  mcROLE_TOLERANCE = 27,
  mcROLE_MOTOR_TORQUE = 111,
};

// Axis-structure limit fields (drive units) besides those of the start-up
// (mc_axis_startup.h), as the limits group lays them out.
inline constexpr uint32_t mcAX_MAX_DEC_POS = 388;     // f32, ParID 122
inline constexpr uint32_t mcAX_MAX_ACC_NEG = 392;     // f32, ParID 123
inline constexpr uint32_t mcAX_MAX_DEC_NEG = 396;     // f32, ParID 124
inline constexpr uint32_t mcAX_SW_END_POS = 408;      // i32, ParID 126
inline constexpr uint32_t mcAX_SW_END_NEG = 412;      // i32, ParID 127
inline constexpr uint32_t mcAX_LAG_STOP = 424;        // f32, ParID 98

// The parameter numbers of MC_ReadParameter and MC_WriteParameter that the
// library keeps as settings of its own.
inline constexpr int16_t mcPAR_OVERRIDE = 1000;
inline constexpr int16_t mcPAR_BASIS_FIRST = 1001;  // ..1006
inline constexpr int16_t mcPAR_BASIS_LAST = 1006;
inline constexpr int16_t mcPAR_TOLERANCE = 1009;
inline constexpr int16_t mcPAR_INTERPOLATION_ZK = 1010;
inline constexpr int16_t mcPAR_INTERPOLATION = 1011;
inline constexpr int16_t mcPAR_MOVEMENT_MODE = 1012;
inline constexpr int16_t mcPAR_STOP_CONFIG = 1013;
inline constexpr int16_t mcPAR_IGNORE_SW_ENDS = 1014;
inline constexpr int16_t mcPAR_TORQUE_LIMIT_ACC = 1015;

// The drive's digital-I/O block ParIDs (instance `slot`).
inline constexpr uint16_t mcPARID_DIO_INPUTS = 5632;          // + slot: input word
inline constexpr uint16_t mcPARID_DIO_OUTPUTS = 5640;         // + slot: output word
inline constexpr uint16_t mcPARID_DIO_SET_OUTPUTS = 5904;     // + slot
inline constexpr uint16_t mcPARID_DIO_CLEAR_OUTPUTS = 5912;   // + slot
inline constexpr uint16_t mcPARID_DIO_SET_OUT_CONFIG = 6008;  // + slot
inline constexpr uint16_t mcPARID_ENCODER1_TYPE = 97;

// Whether the drive of `hw_kind` has the digital input (`output` false) or
// output of the reference (hardware kinds 5, 6 and 9 have inputs 7 and 8
// and outputs 1..8 on slot 1, kind 12 ten of each on slot 1, the others the
// slots 2..4 with eight inputs and ten outputs).
bool io_reference_valid(uint8_t hw_kind, McIORef ref, bool output);

// The shared body of MC_ReadActualPosition (FB number 39) and
// MC_ReadActualVelocity (40).
void ReadValueStruct(ReadValueRecord* record, uint16_t fb_number);

}  // namespace mc
