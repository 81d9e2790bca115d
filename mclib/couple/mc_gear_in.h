// MC_GearIn (FB 27): the gear coupling of a slave axis to a master with the
// ratio RatioNumerator / RatioDenominator. The coupling runs in the slave
// drive's cam automat: the block programs three automat states (start,
// compensation on the built-in zero profile, gear on the built-in linear
// profile) through the slave's parameter list, starts the automat and then
// watches ownership, errors and the automat's actual state, which it reads
// cyclically. A master on another drive reaches the slave's drive through a
// master position channel. A new Execute edge while this block kind couples
// the moving slave to the same master changes the ratio on the fly.
//
// The coupling runs until another command takes the slave (the block shows
// CommandAborted) or until the block stops it after an error while coupled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_GEAR_IN = 27;

struct MC_GearIn_typ {                // 88 bytes
  MOVIQAXIS_typ* Master;              // 0: input; may be null with a MasterParID
  MOVIQAXIS_typ* Slave;               // 4: input
  int16_t RatioNumerator;             // 8: input, slave side; negative reverses the slave
  uint16_t RatioDenominator;          // 10: input, master side; 0 is refused
  float Acceleration;                 // 12: input: slave units/s^2 in the compensation
  float Deceleration;                 // 16: input: slave units/s^2, the torque-mode hand-over
  uint16_t MasterParID;               // 20: input: 0 the master's set position, else this ParID
  uint8_t reserved22[2];
  float MasterMaxVelocity;            // 24: input: expected maximum master speed
  uint16_t ErrorID;                   // 28: output
  uint8_t CyclicLockToken;            // 30
  uint8_t reserved31;
  MOVIQAXIS_typ* LatchedMaster;       // 32
  MOVIQAXIS_typ* LatchedSlave;        // 36
  int32_t SlaveFactor;                // 40: RatioNumerator x e
  int32_t MasterFactor;               // 44: RatioDenominator x e
  float CompAcceleration;             // 48: drive units/s^2
  float CompDeceleration;             // 52: drive units/s^2
  uint16_t LatchedMasterParID;        // 56
  uint16_t PendingErrorID;            // 58: reported once the coupling is stopped
  float MasterVelocityLimit;          // 60: MasterMaxVelocity as used
  uint16_t InternalErrorID;           // 64
  uint16_t StateSlotOffset;           // 66: the automat's actual state in the read image
  uint8_t StateSlotIndex;             // 68
  uint8_t MasterParListToken;         // 69
  uint8_t SendChannelIndex;           // 70: 0..2
  uint8_t ReceiveChannelIndex;        // 71: 0..4
  uint8_t State;                      // 72
  uint8_t SlaveParListToken;          // 73
  uint8_t CommandCounter;             // 74
  uint8_t SendLockToken;              // 75
  uint8_t ReceiveLockToken;           // 76
  uint8_t FrameCounterSnapshot;       // 77: the slave drive's cyclic counter at the list's end
  uint8_t Execute;                    // 78: input
  uint8_t InGear;                     // 79: output
  uint8_t Busy;                       // 80: output
  uint8_t CommandAborted;             // 81: output
  uint8_t Error;                      // 82: output
  uint8_t ExecuteLatch;               // 83
  uint8_t InGearInternal;             // 84
  uint8_t AbortedInternal;            // 85
  uint8_t ErrorInternal;              // 86
  uint8_t WaitFreshData;              // 87
};
static_assert(sizeof(MC_GearIn_typ) == 88);
static_assert(offsetof(MC_GearIn_typ, RatioNumerator) == 8);
static_assert(offsetof(MC_GearIn_typ, MasterParID) == 20);
static_assert(offsetof(MC_GearIn_typ, MasterMaxVelocity) == 24);
static_assert(offsetof(MC_GearIn_typ, ErrorID) == 28);
static_assert(offsetof(MC_GearIn_typ, LatchedMaster) == 32);
static_assert(offsetof(MC_GearIn_typ, SlaveFactor) == 40);
static_assert(offsetof(MC_GearIn_typ, LatchedMasterParID) == 56);
static_assert(offsetof(MC_GearIn_typ, MasterVelocityLimit) == 60);
static_assert(offsetof(MC_GearIn_typ, StateSlotOffset) == 66);
static_assert(offsetof(MC_GearIn_typ, State) == 72);
static_assert(offsetof(MC_GearIn_typ, FrameCounterSnapshot) == 77);
static_assert(offsetof(MC_GearIn_typ, Execute) == 78);
static_assert(offsetof(MC_GearIn_typ, Error) == 82);
static_assert(offsetof(MC_GearIn_typ, WaitFreshData) == 87);

extern "C" __attribute__((visibility("default"))) void MC_GearIn(MC_GearIn_typ* instance);
