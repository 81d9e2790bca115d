// MC_CamIn (FB 23): the cam coupling of a slave axis to a master through a
// cam profile, either one MC_CamTableSelect put into a drive cam slot
// (CamTableID 1..14) or the drive's built-in linear profile (254 single,
// 255 periodic). Like the gear couplings it runs in the slave drive's cam
// automat; the block sets up the master position channel and the cyclic
// reads of the automat's actual state, cam data index and cam offset.
//
// A start with StartMode 0 or 1 first moves the slave to its start
// position; a new Execute edge on a coupling this block kind runs to the
// same master changes the profile online.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_CAM_IN = 23;

struct MC_CamIn_typ {                 // 112 bytes
  MOVIQAXIS_typ* Master;              // 0: input; may be null with a MasterParID
  MOVIQAXIS_typ* Slave;               // 4: input
  float MasterOffset;                 // 8: input: master units, or units of the MasterParID
  float SlaveOffset;                  // 12: input: slave units
  float MasterScaling;                // 16: input: the cam states' master factor
  float SlaveScaling;                 // 20: input: the cam states' slave factor
  uint8_t StartMode;                  // 24: input: 0 absolute, 1 relative, 7 direct
  uint8_t CamTableID;                 // 25: input: 1..14 a cam slot; 254, 255 built-in linear
  uint16_t MasterParID;               // 26: input: 0 the master axis, else this ParID
  uint16_t ErrorID;                   // 28: output
  uint8_t CyclicLockToken;            // 30
  uint8_t SlaveParListToken;          // 31
  uint8_t SyncLock;                   // 32
  uint8_t reserved33[3];
  MOVIQAXIS_typ* LatchedMaster;       // 36: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;        // 40
  int32_t MasterOffsetDrive;          // 44
  int32_t SlaveOffsetDrive;           // 48: slave drive units
  int32_t MasterFactor;               // 52
  int32_t SlaveFactor;                // 56
  uint16_t CamDataIndex;              // 60: CamTableID, or 0xFFFF for the built-in profile
  uint8_t LatchedStartMode;           // 62
  uint8_t reserved63;
  uint16_t LatchedMasterParID;        // 64
  uint16_t InternalErrorID;           // 66
  int32_t LastCamOffset;              // 68
  int32_t MasterParIDValue;           // 72
  uint16_t MasterParIDType;           // 76: the ParID's data type code
  uint16_t StateSlotOffset;           // 78: the automat's actual state in the read image
  uint8_t StateSlotIndex;             // 80
  uint8_t ReceiveLockToken;           // 81
  uint16_t CamDataSlotOffset;         // 82: the actual cam data index in the read image
  uint8_t CamDataSlotIndex;           // 84
  uint8_t SendLockToken;              // 85
  uint16_t CamOffsetSlotOffset;       // 86: the master's cam offset in the read image
  uint8_t CamOffsetSlotIndex;         // 88
  uint8_t MasterParListToken;         // 89
  uint8_t SendChannelIndex;           // 90: 0..2
  uint8_t ReceiveChannelIndex;        // 91: 0..4
  uint8_t State;                      // 92
  uint8_t CommandCounter;             // 93
  uint16_t PendingErrorID;            // 94: reported once the coupling is stopped
  uint8_t OnlineChangeCounter;        // 96
  uint8_t Execute;                    // 97: input
  uint8_t InSync;                     // 98: output
  uint8_t Busy;                       // 99: output
  uint8_t CommandAborted;             // 100: output
  uint8_t Error;                      // 101: output
  uint8_t EndOfProfile;               // 102: output
  uint8_t ExecuteLatch;               // 103
  uint8_t PeriodicProfile;            // 104
  uint8_t InSyncInternal;             // 105
  uint8_t AbortedInternal;            // 106
  uint8_t ErrorInternal;              // 107
  uint8_t EndOfProfileInternal;       // 108
  uint8_t reserved109[3];
};
static_assert(sizeof(MC_CamIn_typ) == 112);
static_assert(offsetof(MC_CamIn_typ, MasterOffset) == 8);
static_assert(offsetof(MC_CamIn_typ, StartMode) == 24);
static_assert(offsetof(MC_CamIn_typ, MasterParID) == 26);
static_assert(offsetof(MC_CamIn_typ, ErrorID) == 28);
static_assert(offsetof(MC_CamIn_typ, SyncLock) == 32);
static_assert(offsetof(MC_CamIn_typ, LatchedMaster) == 36);
static_assert(offsetof(MC_CamIn_typ, MasterOffsetDrive) == 44);
static_assert(offsetof(MC_CamIn_typ, CamDataIndex) == 60);
static_assert(offsetof(MC_CamIn_typ, LatchedMasterParID) == 64);
static_assert(offsetof(MC_CamIn_typ, LastCamOffset) == 68);
static_assert(offsetof(MC_CamIn_typ, StateSlotOffset) == 78);
static_assert(offsetof(MC_CamIn_typ, CamOffsetSlotOffset) == 86);
static_assert(offsetof(MC_CamIn_typ, State) == 92);
static_assert(offsetof(MC_CamIn_typ, PendingErrorID) == 94);
static_assert(offsetof(MC_CamIn_typ, Execute) == 97);
static_assert(offsetof(MC_CamIn_typ, EndOfProfile) == 102);
static_assert(offsetof(MC_CamIn_typ, EndOfProfileInternal) == 108);

extern "C" __attribute__((visibility("default"))) void MC_CamIn(MC_CamIn_typ* instance);
