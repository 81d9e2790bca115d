// Reading on the controller the value a drive sends to the other drives of
// the network: the 8 bytes {i32 whole part, f32 fraction, drive units} of
// one of its three send channels, as the drive channel's drive-to-drive send
// data hold them every cycle.
//
// MC_ZK_ReceiveParIDOnPLC (FB number 113) reads a channel that already
// sends: the one it names (1..3) or the one that sends its ParID; mode 0
// gives the raw value, mode 1 a position within the axis's period in axis
// units. MC_ZK_ReadCyclicPosition (FB number 83) first has the drive send
// the value (the axis's set position by default) and then reads it as a
// position; Valid stays cleared while the axis's position is not yet known.
//
// A position keeps its own period offset: it follows the raw value across
// the period by one period per call, and is taken anew from the axis's
// actual period offset whenever the axis's modulo record has been
// initialised again (its counter differs from the block's copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (52 bytes).
struct MC_ZK_ReceiveParIDOnPLC_typ {
  MOVIQAXIS_typ* Axis;         // 0: the sending axis
  uint16_t ParID;              // 4: input
  uint8_t SendChannel;         // 6: input, 0 = the channel that sends ParID, 1..3
  uint8_t Mode;                // 7: input, 0 raw value, 1 position
  uint16_t ErrorID;            // 8: output
  uint8_t LatchedEnable;       // 10: Enable as the block took it
  uint8_t edge;                // 11: a rising Enable not yet taken
  int32_t Value;               // 12: output
  float ValueFraction;         // 16: output
  MOVIQAXIS_typ* LatchedAxis;  // 20
  uint16_t LatchedParID;       // 24
  uint8_t SendIndex;           // 26: 0..2
  uint8_t LatchedMode;         // 27
  uint8_t ValidKept;           // 28
  uint8_t BusyKept;            // 29
  uint8_t ErrorKept;           // 30
  uint8_t State;               // 31
  uint16_t ErrorNumber;        // 32
  uint16_t ReinitCount;        // 34: copy of the axis's modulo re-initialisation counter
  int32_t RawWhole;            // 36: drive units
  float RawFraction;           // 40: drive units
  int32_t PeriodOffset;        // 44: drive units
  uint8_t Enable;              // 48
  uint8_t Valid;               // 49: output
  uint8_t Busy;                // 50: output
  uint8_t Error;               // 51: output
};
static_assert(sizeof(MC_ZK_ReceiveParIDOnPLC_typ) == 52);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ParID) == 4);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, SendChannel) == 6);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, Mode) == 7);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, Value) == 12);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ValueFraction) == 16);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, LatchedParID) == 24);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, SendIndex) == 26);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, LatchedMode) == 27);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ValidKept) == 28);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, State) == 31);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ErrorNumber) == 32);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, ReinitCount) == 34);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, RawWhole) == 36);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, RawFraction) == 40);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, PeriodOffset) == 44);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, Enable) == 48);
static_assert(offsetof(MC_ZK_ReceiveParIDOnPLC_typ, Error) == 51);

// The instance as the application declares it (52 bytes).
struct MC_ZK_ReadCyclicPosition_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ParID;              // 4: input, 0 = the axis's set position
  uint16_t ErrorID;            // 6: output
  int32_t Position;            // 8: output, whole part, axis units
  float PositionFraction;      // 12: output, axis units
  MOVIQAXIS_typ* LatchedAxis;  // 16
  uint16_t LatchedParID;       // 20
  uint8_t BusyKept;            // 22
  uint8_t ErrorKept;           // 23
  uint16_t ErrorNumber;        // 24
  uint8_t ValidKept;           // 26
  uint8_t SendLockToken;       // 27
  int32_t RawWhole;            // 28: drive units
  float RawFraction;           // 32: drive units
  int32_t PeriodOffset;        // 36: drive units
  uint16_t SendIndex;          // 40: 0..2
  uint8_t LatchedEnable;       // 42: Enable as the block took it
  uint8_t edge;                // 43: a rising Enable not yet taken
  uint8_t ParListToken;        // 44
  uint8_t State;               // 45
  uint16_t ReinitCount;        // 46: copy of the axis's modulo re-initialisation counter
  uint8_t Enable;              // 48
  uint8_t Valid;               // 49: output
  uint8_t Busy;                // 50: output
  uint8_t Error;               // 51: output
};
static_assert(sizeof(MC_ZK_ReadCyclicPosition_typ) == 52);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ParID) == 4);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, Position) == 8);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, PositionFraction) == 12);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, LatchedParID) == 20);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ErrorNumber) == 24);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ValidKept) == 26);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, SendLockToken) == 27);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, RawWhole) == 28);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, RawFraction) == 32);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, PeriodOffset) == 36);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, SendIndex) == 40);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ParListToken) == 44);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, State) == 45);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, ReinitCount) == 46);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, Enable) == 48);
static_assert(offsetof(MC_ZK_ReadCyclicPosition_typ, Error) == 51);

extern "C" __attribute__((visibility("default"))) void MC_ZK_ReceiveParIDOnPLC(
    MC_ZK_ReceiveParIDOnPLC_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_ReadCyclicPosition(
    MC_ZK_ReadCyclicPosition_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_READ_CYCLIC_POSITION = 83;
inline constexpr uint16_t mcFB_RECEIVE_PARID_ON_PLC = 113;

// The state in which both blocks read the send channel.
inline constexpr uint8_t mcSENT_READING = 9;

// A sent value {whole, fraction} in drive units as a position in axis
// units: within the axis's period when it has one, the block's period
// offset (*offset, with its copy *count of the modulo record's counter)
// following it; the whole part truncated, the rest as the fraction.
void sent_position(const McModuloData& m, int32_t whole, float fraction, int32_t* offset,
                   uint16_t* count, int32_t* value, float* value_fraction);

}  // namespace mc
