// MC_ZK_InitSendParID (FB number 111): sets up a drive to send one of its
// ParIDs to the other drives of the network every cycle, on a send channel
// the block names (1..3) or on the first that carries the ParID or is free.
// Channel is the send channel used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (36 bytes).
struct MC_ZK_InitSendParID_typ {
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ParID;               // 4: input, not 0
  uint8_t SendChannel;          // 6: input, 0 any, 1..3
  uint8_t edge;                 // 7: a rising Execute not yet taken
  uint16_t ErrorID;             // 8: output
  uint8_t Channel;              // 10: output, 1..3
  uint8_t reserved11;
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint8_t LatchedExecute;       // 16
  uint8_t LatchedSendChannel;   // 17
  uint16_t LatchedParID;        // 18
  uint8_t DoneKept;             // 20
  uint8_t BusyKept;             // 21
  uint8_t ErrorKept;            // 22
  uint8_t ChannelKept;          // 23
  uint16_t ErrorNumber;         // 24
  uint8_t State;                // 26
  uint8_t SendIndex;            // 27
  uint8_t ParListToken;         // 28
  uint8_t SendLockToken;        // 29
  uint8_t Execute;              // 30
  uint8_t Done;                 // 31: output
  uint8_t Busy;                 // 32: output
  uint8_t Error;                // 33: output
};
static_assert(sizeof(MC_ZK_InitSendParID_typ) == 36);
static_assert(offsetof(MC_ZK_InitSendParID_typ, ParID) == 4);
static_assert(offsetof(MC_ZK_InitSendParID_typ, SendChannel) == 6);
static_assert(offsetof(MC_ZK_InitSendParID_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_InitSendParID_typ, Channel) == 10);
static_assert(offsetof(MC_ZK_InitSendParID_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_InitSendParID_typ, LatchedExecute) == 16);
static_assert(offsetof(MC_ZK_InitSendParID_typ, LatchedParID) == 18);
static_assert(offsetof(MC_ZK_InitSendParID_typ, DoneKept) == 20);
static_assert(offsetof(MC_ZK_InitSendParID_typ, ChannelKept) == 23);
static_assert(offsetof(MC_ZK_InitSendParID_typ, ErrorNumber) == 24);
static_assert(offsetof(MC_ZK_InitSendParID_typ, State) == 26);
static_assert(offsetof(MC_ZK_InitSendParID_typ, SendLockToken) == 29);
static_assert(offsetof(MC_ZK_InitSendParID_typ, Execute) == 30);
static_assert(offsetof(MC_ZK_InitSendParID_typ, Error) == 33);

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitSendParID(
    MC_ZK_InitSendParID_typ* instance);

namespace mc {

// States of the block: 2 waits for the axis start-up and sets up the send
// channel, 4 waits for the drive's configuration.
inline constexpr uint8_t mcISP_DONE = 6;

}  // namespace mc
