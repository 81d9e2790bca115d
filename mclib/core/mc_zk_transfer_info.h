// MC_ZK_GetParIDTransferInfo (FB number 121): lists the master position
// send channels and the receive channels of an axis's drive channel (on
// CAN the send channels of its network), with the number of free ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// One send channel of the listing (6 bytes).
struct McTransferSendInfo {
  uint8_t used;      // 0
  uint8_t reserved1;
  uint16_t ParID;    // 2
  uint8_t chosen;    // 4
  uint8_t reserved5;
};
static_assert(sizeof(McTransferSendInfo) == 6);

// One receive channel of the listing (72 bytes).
struct McTransferReceiveInfo {
  uint8_t used;               // 0: configured
  uint8_t reserved1;
  uint16_t ParID;             // 2: 0 for network data
  uint8_t chosen;             // 4
  uint8_t station;            // 5: master values: the master's node number
  uint8_t reserved6[2];
  MOVIQAXIS_typ* Master;      // 8
  char MasterName[48];        // 12
  uint8_t reserved60;
  uint8_t MasterChannel;      // 61: the master's drive channel + 1
  uint16_t NetworkType;       // 62
  uint16_t NetworkIndex;      // 64
  uint8_t mode;               // 66
  uint8_t reserved67;
  uint16_t BitOffset;         // 68: network data
  uint16_t DataType;          // 70: network data
};
static_assert(sizeof(McTransferReceiveInfo) == 72);
static_assert(offsetof(McTransferReceiveInfo, Master) == 8);
static_assert(offsetof(McTransferReceiveInfo, MasterName) == 12);
static_assert(offsetof(McTransferReceiveInfo, MasterChannel) == 61);
static_assert(offsetof(McTransferReceiveInfo, NetworkType) == 62);
static_assert(offsetof(McTransferReceiveInfo, mode) == 66);
static_assert(offsetof(McTransferReceiveInfo, BitOffset) == 68);
static_assert(offsetof(McTransferReceiveInfo, DataType) == 70);

// The instance as the application declares it (484 bytes).
struct MC_ZK_GetParIDTransferInfo_typ {
  MOVIQAXIS_typ* Axis;                     // 0
  uint16_t ErrorID;                        // 4: output
  uint8_t FreeSendChannels;                // 6: output
  uint8_t FreeReceiveChannels;             // 7: output
  uint8_t reserved8[6];
  McTransferSendInfo SendChannels[3];      // 14: output
  uint8_t reserved32[72];
  McTransferReceiveInfo ReceiveChannels[5];  // 104: output
  MOVIQAXIS_typ* LatchedAxis;              // 464
  uint8_t LatchedExecute;                  // 468
  uint8_t DoneKept;                        // 469
  uint8_t BusyKept;                        // 470
  uint8_t ErrorKept;                       // 471
  uint16_t ErrorNumber;                    // 472
  uint8_t State;                           // 474
  uint8_t SendLockToken;                   // 475
  uint8_t ReceiveLockToken;                // 476
  uint8_t edge;                            // 477: a rising Execute not yet taken
  uint8_t Execute;                         // 478
  uint8_t Done;                            // 479: output
  uint8_t Busy;                            // 480: output
  uint8_t Error;                           // 481: output
};
static_assert(sizeof(MC_ZK_GetParIDTransferInfo_typ) == 484);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, FreeReceiveChannels) == 7);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, SendChannels) == 14);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, ReceiveChannels) == 104);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, LatchedAxis) == 464);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, ErrorNumber) == 472);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, State) == 474);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, ReceiveLockToken) == 476);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, Execute) == 478);
static_assert(offsetof(MC_ZK_GetParIDTransferInfo_typ, Error) == 481);

extern "C" __attribute__((visibility("default"))) void MC_ZK_GetParIDTransferInfo(
    MC_ZK_GetParIDTransferInfo_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_TRANSFER_INFO = 121;
inline constexpr uint8_t mcGTI_LIST = 10;
inline constexpr uint8_t mcGTI_DONE = 20;

}  // namespace mc
