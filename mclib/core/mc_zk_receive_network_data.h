// MC_ZK_InitReceiveNetworkData (FB number 115): sets up a receive channel of
// the axis's drive for data that another station of the network sends (not
// a master axis): the station, the data's bit offset in its frame, its data
// type and the channel's interpolation mode. The channel is the one named
// (1..5), or one that already receives the same data, or the first free
// one. ReceiveParID is the channel's cyclic-position ParID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (44 bytes).
struct MC_ZK_InitReceiveNetworkData_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint8_t Station;              // 4: input, the sender's station number
  uint8_t reserved5;
  uint16_t BitOffset;           // 6: input, the data's place in the frame
  uint16_t DataType;            // 8: input
  uint8_t InterpolationMode;    // 10: input, 0..4
  uint8_t ReceiveChannel;       // 11: input, 0 any, 1..5
  uint16_t ErrorID;             // 12: output
  uint16_t ReceiveParID;        // 14: output
  MOVIQAXIS_typ* LatchedAxis;   // 16
  uint8_t LatchedExecute;       // 20
  uint8_t LatchedStation;       // 21
  uint16_t LatchedBitOffset;    // 22
  uint16_t LatchedDataType;     // 24
  uint8_t LatchedMode;          // 26
  uint8_t ReceiveChannelNumber;  // 27
  uint8_t DoneKept;             // 28
  uint8_t BusyKept;             // 29
  uint8_t ErrorKept;            // 30
  uint8_t State;                // 31
  uint16_t ErrorNumber;         // 32
  uint16_t ReceiveParIDKept;    // 34
  uint8_t ParListToken;         // 36
  uint8_t ReceiveLockToken;     // 37
  uint8_t ReceiveIndex;         // 38: 0..4
  uint8_t edge;                 // 39: a rising Execute not yet taken
  uint8_t Execute;              // 40
  uint8_t Done;                 // 41: output
  uint8_t Busy;                 // 42: output
  uint8_t Error;                // 43: output
};
static_assert(sizeof(MC_ZK_InitReceiveNetworkData_typ) == 44);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, Station) == 4);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, BitOffset) == 6);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, DataType) == 8);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, InterpolationMode) == 10);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveChannel) == 11);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ErrorID) == 12);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveParID) == 14);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedExecute) == 20);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedStation) == 21);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedBitOffset) == 22);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedDataType) == 24);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, LatchedMode) == 26);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveChannelNumber) == 27);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, DoneKept) == 28);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, State) == 31);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ErrorNumber) == 32);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveParIDKept) == 34);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ParListToken) == 36);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveLockToken) == 37);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, ReceiveIndex) == 38);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, Execute) == 40);
static_assert(offsetof(MC_ZK_InitReceiveNetworkData_typ, Error) == 43);

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitReceiveNetworkData(
    MC_ZK_InitReceiveNetworkData_typ* instance);

namespace mc {

// The block's finished state; 3 configures the channel, 5 waits for the
// drive.
inline constexpr uint8_t mcIRND_DONE = 6;

}  // namespace mc
