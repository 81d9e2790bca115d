// MC_ZK_InitMasterParIDTransfer (FB number 13): sets up a master value of
// one drive (the master axis's set position by default, or MasterParID) to
// be sent every cycle and received by the slave's drive: the send channel
// on the master's drive and a receive channel (SlaveChannel 1..5, or the
// first that fits) on the slave's. SlaveParID is the ParID under which the
// slave's drive sees the value; on the slave's own drive channel it is the
// value's ParID itself and nothing is configured.
//
// MC_ZK_InitReceiveParID (FB number 112): sets up only the receive side for
// a value that the master's drive sends already (SendChannel, or the send
// channel that carries ParID), with the receive channel's interpolation
// mode; the master may be an axis of another owner when SendChannel is
// given. ReceiveParID is the receive channel's cyclic-position ParID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (48 bytes).
struct MC_ZK_InitMasterParIDTransfer_typ {
  MOVIQAXIS_typ* Master;          // 0
  MOVIQAXIS_typ* Slave;           // 4
  uint16_t MasterParID;           // 8: input, 0 the master's set position
  uint8_t SlaveChannel;           // 10: input, 0 any, 1..5
  uint8_t edge;                   // 11: a rising Execute not yet taken
  uint16_t ErrorID;               // 12: output
  uint16_t SlaveParID;            // 14: output
  MOVIQAXIS_typ* LatchedMaster;   // 16
  MOVIQAXIS_typ* LatchedSlave;    // 20
  uint8_t reserved24[3];
  uint8_t ReceiveLockToken;       // 27
  uint16_t LatchedMasterParID;    // 28
  uint8_t reserved30;
  uint8_t SendLockToken;          // 31
  uint16_t ErrorNumber;           // 32
  uint16_t SlaveParIDKept;        // 34
  uint8_t SendIndex;              // 36
  uint8_t ReceiveIndex;           // 37
  uint8_t State;                  // 38
  uint8_t MasterParListToken;     // 39
  uint8_t SlaveParListToken;      // 40
  uint8_t Execute;                // 41
  uint8_t Done;                   // 42: output
  uint8_t Busy;                   // 43: output
  uint8_t Error;                  // 44: output
  uint8_t LatchedExecute;         // 45
  uint8_t DoneKept;               // 46
  uint8_t ErrorKept;              // 47
};
static_assert(sizeof(MC_ZK_InitMasterParIDTransfer_typ) == 48);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, MasterParID) == 8);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SlaveChannel) == 10);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, ErrorID) == 12);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SlaveParID) == 14);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, LatchedSlave) == 20);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, ReceiveLockToken) == 27);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, LatchedMasterParID) == 28);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SendLockToken) == 31);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, ErrorNumber) == 32);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SlaveParIDKept) == 34);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SendIndex) == 36);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, State) == 38);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, SlaveParListToken) == 40);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, Execute) == 41);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, Error) == 44);
static_assert(offsetof(MC_ZK_InitMasterParIDTransfer_typ, ErrorKept) == 47);

// The instance as the application declares it (52 bytes).
struct MC_ZK_InitReceiveParID_typ {
  MOVIQAXIS_typ* Master;          // 0
  MOVIQAXIS_typ* Axis;            // 4: the receiving axis
  uint16_t ParID;                 // 8: input, 0 the ParID of SendChannel
  uint8_t InterpolationMode;      // 10: input, 0..4
  uint8_t SendChannel;            // 11: input, 0 find it, 1..3
  uint8_t ReceiveChannel;         // 12: input, 0 any, 1..5
  uint8_t edge;                   // 13: a rising Execute not yet taken
  uint16_t ErrorID;               // 14: output
  uint16_t ReceiveParID;          // 16: output
  uint8_t reserved18[2];
  MOVIQAXIS_typ* LatchedMaster;   // 20
  MOVIQAXIS_typ* LatchedAxis;     // 24
  uint8_t LatchedExecute;         // 28
  uint8_t LatchedInterpolationMode;  // 29
  uint16_t LatchedParID;          // 30
  uint8_t SendChannelNumber;      // 32
  uint8_t ReceiveChannelNumber;   // 33
  uint8_t DoneKept;               // 34
  uint8_t BusyKept;               // 35
  uint8_t ErrorKept;              // 36
  uint8_t State;                  // 37
  uint16_t ErrorNumber;           // 38
  uint16_t ReceiveParIDKept;      // 40
  uint8_t SendIndex;              // 42
  uint8_t ReceiveIndex;           // 43
  uint8_t ParListToken;           // 44
  uint8_t ReceiveLockToken;       // 45
  uint8_t Execute;                // 46
  uint8_t Done;                   // 47: output
  uint8_t Busy;                   // 48: output
  uint8_t Error;                  // 49: output
  uint8_t reserved50[2];
};
static_assert(sizeof(MC_ZK_InitReceiveParID_typ) == 52);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ParID) == 8);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, InterpolationMode) == 10);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, SendChannel) == 11);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ReceiveChannel) == 12);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ErrorID) == 14);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ReceiveParID) == 16);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, LatchedMaster) == 20);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, LatchedExecute) == 28);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, LatchedParID) == 30);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, SendChannelNumber) == 32);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, DoneKept) == 34);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, State) == 37);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ErrorNumber) == 38);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ReceiveParIDKept) == 40);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, SendIndex) == 42);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, ParListToken) == 44);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, Execute) == 46);
static_assert(offsetof(MC_ZK_InitReceiveParID_typ, Error) == 49);

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitMasterParIDTransfer(
    MC_ZK_InitMasterParIDTransfer_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_InitReceiveParID(
    MC_ZK_InitReceiveParID_typ* instance);

namespace mc {

// The finished state of both blocks.
inline constexpr uint8_t mcIMT_DONE = 6;
// MC_ZK_InitReceiveParID's state that waits for the axis start-up and
// finds the master's send channel.
inline constexpr uint8_t mcIRP_MASTER = 7;

}  // namespace mc
