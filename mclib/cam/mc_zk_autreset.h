// Two small blocks around the cam automat of one axis:
//   MC_ZK_ResetAutPar (FB 136) resets the automat's global parameters and/or
//   one or all states to the drive's defaults with one parameter list, and
//   sets the same parts of the axis's CamAutParShadow to the library's
//   default image (without the axis limits the drive puts into each state);
//   MC_ZK_ReadAutPosition (FB 75) reads the automat's set position (role
//   94) once through the ParID engine and gives it in user units, reduced
//   to the period on a modulo axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_RESET_AUT_PAR = 136;

// MC_ZK_ResetAutPar (28 bytes).
struct MC_ZK_ResetAutPar_typ {
  MOVIQAXIS_typ* Axis;         // 0: input
  uint8_t GlobalIndex;         // 4: input: 0 reset the global parameters, 253 not
  uint8_t StateIndex;          // 5: input: 0..14 that state, 255 all states, 253 none
  uint16_t ErrorID;            // 6: output
  MOVIQAXIS_typ* LatchedAxis;  // 8
  uint8_t LatchedExecute;      // 12: Execute as the block took it
  uint8_t DoneInternal;        // 13
  uint8_t BusyInternal;        // 14
  uint8_t ErrorInternal;       // 15
  uint16_t ErrorNumber;        // 16
  uint8_t LatchedGlobalIndex;  // 18
  uint8_t LatchedStateIndex;   // 19
  uint8_t Step;                // 20
  uint8_t ParListToken;        // 21
  uint8_t Execute;             // 22: input
  uint8_t Done;                // 23: output
  uint8_t Busy;                // 24: output
  uint8_t Error;               // 25: output
  uint8_t edge;                // 26 (placed here): a rising Execute not yet taken
  uint8_t reserved27;
};
static_assert(sizeof(MC_ZK_ResetAutPar_typ) == 28);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, ErrorNumber) == 16);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, Step) == 20);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, Execute) == 22);
static_assert(offsetof(MC_ZK_ResetAutPar_typ, Error) == 25);

// MC_ZK_ReadAutPosition (36 bytes). The fields from Axis to ErrorInternal
// are those the ParID engine works on.
struct MC_ZK_ReadAutPosition_typ {
  MOVIQAXIS_typ* Axis;         // 0: input
  uint16_t ErrorID;            // 4: output
  uint8_t reserved6[2];
  float Position;              // 8: output: user units; 0.0 while Done is FALSE
  MOVIQAXIS_typ* LatchedAxis;  // 12
  uint16_t ErrorNumber;        // 16
  uint8_t ParListToken;        // 18
  uint8_t reserved19;
  int32_t RawValue;            // 20: the value read, drive units
  int32_t* DataAddress;        // 24: the address of RawValue
  uint8_t Step;                // 28
  uint8_t Execute;             // 29: input
  uint8_t Done;                // 30: output
  uint8_t Busy;                // 31: output
  uint8_t Error;               // 32: output
  uint8_t LatchedExecute;      // 33
  uint8_t LockWork;            // 34
  uint8_t ErrorInternal;       // 35
};
static_assert(sizeof(MC_ZK_ReadAutPosition_typ) == 36);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, Position) == 8);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, ErrorNumber) == 16);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, RawValue) == 20);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, DataAddress) == 24);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, Step) == 28);
static_assert(offsetof(MC_ZK_ReadAutPosition_typ, ErrorInternal) == 35);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_ResetAutPar(MC_ZK_ResetAutPar_typ* b);
__attribute__((visibility("default"))) void MC_ZK_ReadAutPosition(MC_ZK_ReadAutPosition_typ* b);
}
