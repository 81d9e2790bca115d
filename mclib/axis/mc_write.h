// The write blocks of one axis: Execute-type blocks that change a setting.
// MC_WriteParameter (FB number 53) writes the PLCopen numeric parameters and
// the library settings 1000..1014 that MC_ReadParameter reads back: values
// that live in the drive go out as one parameter list, and only once the
// drive has accepted it are the axis object's copies (units) and the axis
// structure's limits (drive units) brought up to date; the library's own
// settings are stored at once. MC_WriteDigitalOutput (FB number 52) sets or
// clears one digital output of the drive's digital-I/O block.
// MC_WriteBoolParameter (FB number 51) accepts no parameter: every command
// ends with 29204 once the axis has started up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"
#include "mc_read.h"

// MC_WriteParameter (39 bytes used).
struct MC_WriteParameter_typ {
  MOVIQAXIS_typ* Axis;             // 0
  int16_t ParameterNumber;         // 4
  uint8_t reserved6[2];
  float Value;                     // 8: units
  uint16_t ErrorID;                // 12: output
  uint8_t reserved14[2];
  MOVIQAXIS_typ* LatchedAxis;      // 16
  int16_t LatchedParameterNumber;  // 20: taken at the rising edge
  uint8_t reserved22[2];
  float LatchedValue;              // 24: taken at the rising edge
  uint16_t InternalErrorID;        // 28
  uint8_t State;                   // 30
  uint8_t ParListToken;            // 31
  uint8_t Execute;                 // 32
  uint8_t Done;                    // 33: output
  uint8_t Busy;                    // 34: output
  uint8_t Error;                   // 35: output
  uint8_t ExecuteSeen;             // 36: set at the start, cleared in each call with Execute FALSE
  uint8_t DoneFlag;                // 37: Done held until Execute falls
  uint8_t ErrorFlag;               // 38
  uint8_t reserved39;
};
static_assert(sizeof(MC_WriteParameter_typ) == 40);
static_assert(offsetof(MC_WriteParameter_typ, ParameterNumber) == 4);
static_assert(offsetof(MC_WriteParameter_typ, Value) == 8);
static_assert(offsetof(MC_WriteParameter_typ, ErrorID) == 12);
static_assert(offsetof(MC_WriteParameter_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_WriteParameter_typ, LatchedParameterNumber) == 20);
static_assert(offsetof(MC_WriteParameter_typ, LatchedValue) == 24);
static_assert(offsetof(MC_WriteParameter_typ, InternalErrorID) == 28);
static_assert(offsetof(MC_WriteParameter_typ, State) == 30);
static_assert(offsetof(MC_WriteParameter_typ, ParListToken) == 31);
static_assert(offsetof(MC_WriteParameter_typ, Execute) == 32);
static_assert(offsetof(MC_WriteParameter_typ, Done) == 33);
static_assert(offsetof(MC_WriteParameter_typ, ExecuteSeen) == 36);
static_assert(offsetof(MC_WriteParameter_typ, DoneFlag) == 37);
static_assert(offsetof(MC_WriteParameter_typ, ErrorFlag) == 38);

// MC_WriteDigitalOutput (39 bytes used).
struct MC_WriteDigitalOutput_typ {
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
  uint16_t BitMask;             // 26
  uint8_t State;                // 28
  uint8_t ParListToken;         // 29
  uint8_t Execute;              // 30
  uint8_t Value;                // 31: TRUE sets, FALSE clears the output
  uint8_t Done;                 // 32: output
  uint8_t Busy;                 // 33: output
  uint8_t Error;                // 34: output
  uint8_t ExecuteSeen;          // 35
  uint8_t LatchedValue;         // 36
  uint8_t DoneFlag;             // 37
  uint8_t ErrorFlag;            // 38
  uint8_t reserved39;
};
static_assert(sizeof(MC_WriteDigitalOutput_typ) == 40);
static_assert(offsetof(MC_WriteDigitalOutput_typ, IO) == 4);
static_assert(offsetof(MC_WriteDigitalOutput_typ, ErrorID) == 8);
static_assert(offsetof(MC_WriteDigitalOutput_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_WriteDigitalOutput_typ, LatchedSlot) == 20);
static_assert(offsetof(MC_WriteDigitalOutput_typ, LatchedNumber) == 21);
static_assert(offsetof(MC_WriteDigitalOutput_typ, InternalErrorID) == 24);
static_assert(offsetof(MC_WriteDigitalOutput_typ, BitMask) == 26);
static_assert(offsetof(MC_WriteDigitalOutput_typ, State) == 28);
static_assert(offsetof(MC_WriteDigitalOutput_typ, ParListToken) == 29);
static_assert(offsetof(MC_WriteDigitalOutput_typ, Execute) == 30);
static_assert(offsetof(MC_WriteDigitalOutput_typ, Value) == 31);
static_assert(offsetof(MC_WriteDigitalOutput_typ, Done) == 32);
static_assert(offsetof(MC_WriteDigitalOutput_typ, ExecuteSeen) == 35);
static_assert(offsetof(MC_WriteDigitalOutput_typ, LatchedValue) == 36);
static_assert(offsetof(MC_WriteDigitalOutput_typ, ErrorFlag) == 38);

// MC_WriteBoolParameter (22 bytes used).
struct MC_WriteBoolParameter_typ {
  MOVIQAXIS_typ* Axis;             // 0
  int16_t ParameterNumber;         // 4
  uint16_t ErrorID;                // 6: output
  MOVIQAXIS_typ* LatchedAxis;      // 8
  int16_t LatchedParameterNumber;  // 12
  uint8_t reserved14[2];
  uint8_t State;                   // 16
  uint8_t Execute;                 // 17
  uint8_t Value;                   // 18: not read
  uint8_t Done;                    // 19: output, never set
  uint8_t Busy;                    // 20: output
  uint8_t Error;                   // 21: output
  uint8_t reserved22[2];
};
static_assert(sizeof(MC_WriteBoolParameter_typ) == 24);
static_assert(offsetof(MC_WriteBoolParameter_typ, ErrorID) == 6);
static_assert(offsetof(MC_WriteBoolParameter_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_WriteBoolParameter_typ, LatchedParameterNumber) == 12);
static_assert(offsetof(MC_WriteBoolParameter_typ, State) == 16);
static_assert(offsetof(MC_WriteBoolParameter_typ, Execute) == 17);
static_assert(offsetof(MC_WriteBoolParameter_typ, Done) == 19);
static_assert(offsetof(MC_WriteBoolParameter_typ, Error) == 21);

extern "C" __attribute__((visibility("default"))) void MC_WriteParameter(
    MC_WriteParameter_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_WriteDigitalOutput(
    MC_WriteDigitalOutput_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_WriteBoolParameter(
    MC_WriteBoolParameter_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_WRITE_BOOL_PARAMETER = 51;
inline constexpr uint16_t mcFB_WRITE_DIGITAL_OUTPUT = 52;
inline constexpr uint16_t mcFB_WRITE_PARAMETER = 53;

// Block states.
enum McWriteState : uint8_t {
  mcWR_IDLE = 0,
  mcWR_SEND = 1,
  mcWR_WAIT_DRIVE = 2,
  mcWR_PARAMETER_DONE = 7,
  mcWR_OUTPUT_DONE = 200,
  mcWR_ERROR = 255,
};

// The largest override MC_WriteParameter 1000 accepts (1/10000).
inline constexpr float mcOVERRIDE_MAX = 20000.0f;

}  // namespace mc
