// MC_GearInPos (FB 28): the gear coupling with position synchronisation.
// The slave is coupled to the master with the ratio RatioNumerator /
// RatioDenominator so that it stands at SlaveSyncPosition exactly when the
// master reaches MasterSyncPosition; it catches up over the master distance
// MasterStartDistance before that point. The block loads a three-state
// program into the slave drive's cam automat (0 wait for the master start
// position, 1 compensation, 2 gear), starts it and follows the automat's
// actual state through a cyclic read: StartSync while it compensates,
// InSync from the gear state on. A master already past the start of the
// compensation when the program is accepted gives 29247 and a stop of the
// slave. The coupling runs on in the drive when Execute falls.
//
// A master given as MasterParID (on the master's drive, or with Master
// empty on the slave's own) is read once at the start: its value is the
// master start position, in drive units, without a period.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_GEAR_IN_POS = 28;
// "Master synchronous position cannot be reached"
inline constexpr uint16_t mcERR_SYNC_UNREACHABLE = 29247;

struct MC_GearInPos_typ {             // 144 bytes
  MOVIQAXIS_typ* Master;              // 0: input; may be null with a MasterParID
  MOVIQAXIS_typ* Slave;               // 4: input
  int16_t RatioNumerator;             // 8: input, slave side
  uint16_t RatioDenominator;          // 10: input, master side; 0 is refused
  float MasterSyncPosition;           // 12: input, master user units
  float SlaveSyncPosition;            // 16: input, slave user units
  uint8_t SyncMode;                   // 20: input, modulo slave: 3 shortest, 4 +, 5 -, 6 direct
  uint8_t reserved21[3];
  float MasterStartDistance;          // 24: input, master user units, >= 0
  float Velocity;                     // 28: input: slave units/s in the compensation
  float Acceleration;                 // 32: input: slave units/s^2, also the stop's
  uint16_t MasterParID;               // 36: input
  uint8_t reserved38[2];
  float MasterMaxVelocity;            // 40: input, master units/s
  uint16_t ErrorID;                   // 44: output
  uint8_t reserved46[2];
  MOVIQAXIS_typ* LatchedMaster;       // 48
  MOVIQAXIS_typ* LatchedSlave;        // 52
  int32_t SlaveFactor;                // 56
  int32_t MasterFactor;               // 60
  uint8_t LatchedSyncMode;            // 64
  uint8_t CyclicLockToken;            // 65
  uint8_t SlaveParListToken;          // 66
  uint8_t reserved67;
  int32_t MasterStartDistanceUnits;   // 68: master drive units
  int32_t MasterSyncUnits;            // 72: master drive units
  int32_t SlaveSyncUnits;             // 76: slave drive units
  float SlaveVelocityLimit;           // 80: drive units/s
  float SlaveAccelerationLimit;       // 84: drive units/s^2
  uint16_t LatchedMasterParID;        // 88
  uint8_t reserved90[2];
  float MasterVelocityLimit;          // 92: master drive units/s
  uint16_t InternalErrorID;           // 96
  uint8_t reserved98[2];
  int32_t MasterStartPosition;        // 100: the master's position at the start
  uint16_t ParIDDataType;             // 104
  uint8_t reserved106[2];
  int32_t MasterSyncTarget;           // 108: absolute drive positions of synchrony
  int32_t SlaveSyncTarget;            // 112
  uint8_t SendLockToken;              // 116
  uint8_t ReceiveLockToken;           // 117
  uint8_t StateSlotIndex;             // 118
  uint8_t reserved119;
  uint16_t StateSlotOffset;           // 120: the automat's actual state in the read image
  uint8_t MasterParListToken;         // 122
  uint8_t SendChannelIndex;           // 123
  uint8_t ReceiveChannelIndex;        // 124
  uint8_t State;                      // 125
  uint8_t CommandCounter;             // 126
  uint8_t reserved127;
  uint16_t PendingErrorID;            // 128: reported once the coupling is stopped
  uint8_t Execute;                    // 130: input
  uint8_t StartSync;                  // 131: output
  uint8_t InSync;                     // 132: output
  uint8_t Busy;                       // 133: output
  uint8_t CommandAborted;             // 134: output
  uint8_t Error;                      // 135: output
  uint8_t ExecuteLatch;               // 136
  uint8_t StartSyncInternal;          // 137
  uint8_t InSyncInternal;             // 138
  uint8_t AbortedInternal;            // 139
  uint8_t ErrorInternal;              // 140
  uint8_t MasterPassed;               // 141
  uint8_t reserved142[2];
};
static_assert(sizeof(MC_GearInPos_typ) == 144);
static_assert(offsetof(MC_GearInPos_typ, MasterSyncPosition) == 12);
static_assert(offsetof(MC_GearInPos_typ, SyncMode) == 20);
static_assert(offsetof(MC_GearInPos_typ, MasterStartDistance) == 24);
static_assert(offsetof(MC_GearInPos_typ, MasterParID) == 36);
static_assert(offsetof(MC_GearInPos_typ, ErrorID) == 44);
static_assert(offsetof(MC_GearInPos_typ, LatchedMaster) == 48);
static_assert(offsetof(MC_GearInPos_typ, MasterStartDistanceUnits) == 68);
static_assert(offsetof(MC_GearInPos_typ, MasterVelocityLimit) == 92);
static_assert(offsetof(MC_GearInPos_typ, MasterStartPosition) == 100);
static_assert(offsetof(MC_GearInPos_typ, MasterSyncTarget) == 108);
static_assert(offsetof(MC_GearInPos_typ, StateSlotOffset) == 120);
static_assert(offsetof(MC_GearInPos_typ, State) == 125);
static_assert(offsetof(MC_GearInPos_typ, PendingErrorID) == 128);
static_assert(offsetof(MC_GearInPos_typ, Execute) == 130);
static_assert(offsetof(MC_GearInPos_typ, Error) == 135);
static_assert(offsetof(MC_GearInPos_typ, MasterPassed) == 141);

extern "C" __attribute__((visibility("default"))) void MC_GearInPos(MC_GearInPos_typ* instance);
