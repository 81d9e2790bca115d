// MC_ZK_GearIn (FB 126): the gear coupling with its own end and online
// update. Like MC_GearIn it couples a slave to a master through the slave
// drive's cam automat with the factors of CalculateGearFactors; its program
// has a fourth automat state that brings the slave to a standstill and ends
// the automat. Execute FALSE ends the coupling: a halt with Deceleration, or
// with bit 2 of CouplingOptions signal 3 into that stop state. A rising
// edge of Update while coupled takes ratio, speeds, acceleration,
// deceleration and jolt time over (UpdateDone).
//
// CouplingOptions: bit 0 couples at once without compensation, bit 1
// changes the ratio at once without re-synchronisation, bit 2 stops inside
// the automat; values above 7 are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_ZK_GEAR_IN = 126;

struct MC_ZK_GearIn_typ {             // 120 bytes
  MOVIQAXIS_typ* Master;              // 0: input; may be null with a MasterParID
  MOVIQAXIS_typ* Slave;               // 4: input
  int32_t RatioNumerator;             // 8: input, slave side
  int32_t RatioDenominator;           // 12: input, master side, >= 1
  float Acceleration;                 // 16: input: slave units/s^2 in the compensation
  float Deceleration;                 // 20: input: slave units/s^2 of the stop
  float JoltTime;                     // 24: input: s, 0..10; 0 the slave's jolt-time limit
  uint8_t CouplingOptions;            // 28: input: bits 0..2
  uint8_t reserved29;
  uint16_t MasterParID;               // 30: input: 0 the master's set position, else this ParID
  float MasterMaxVelocity;            // 32: input: 0 the master's speed limit
  uint16_t ErrorID;                   // 36: output
  uint8_t reserved38[2];
  MOVIQAXIS_typ* LatchedMaster;       // 40
  MOVIQAXIS_typ* LatchedSlave;        // 44
  int32_t SlaveFactor;                // 48
  int32_t MasterFactor;               // 52
  float ScaledAcceleration;           // 56: drive units/s^2
  float CompDeceleration;             // 60: drive units/s^2
  float CompJoltTime;                 // 64: s
  uint8_t LatchedOptions;             // 68
  uint8_t reserved69;
  uint16_t LatchedMasterParID;        // 70
  float MasterVelocityLimit;          // 72: MasterMaxVelocity, unscaled
  uint8_t UpdateLatch;                // 76
  uint8_t State;                      // 77
  uint8_t ActiveInternal;             // 78
  uint8_t InGearInternal;             // 79
  uint8_t BusyInternal;               // 80
  uint8_t AbortedInternal;            // 81
  uint8_t ErrorInternal;              // 82
  uint8_t UpdateDoneInternal;         // 83
  uint16_t InternalErrorID;           // 84
  uint8_t SendLockToken;              // 86
  uint8_t ReceiveLockToken;           // 87
  uint8_t SendChannelIndex;           // 88: 0..2
  uint8_t ReceiveChannelIndex;        // 89: 0..4
  uint8_t CommandCounter;             // 90
  uint8_t MasterParListToken;         // 91
  uint8_t SlaveParListToken;          // 92
  uint8_t StateSlotIndex;             // 93
  uint16_t StateSlotOffset;           // 94: the automat's actual state in the read image
  uint8_t CyclicLockToken;            // 96
  uint8_t reserved97;
  uint16_t MasterSourceParID;         // 98: the ParID of the master position
  uint16_t PendingErrorID;            // 100: reported once the coupling is stopped
  uint8_t RatioChanged;               // 102
  uint8_t reserved103;
  float CompAcceleration;             // 104: drive units/s^2
  uint8_t FrameCounterSnapshot;       // 108: the slave drive's cyclic counter at the list's end
  uint8_t WaitFreshData;              // 109
  uint8_t Execute;                    // 110: input
  uint8_t Update;                     // 111: input
  uint8_t Active;                     // 112: output
  uint8_t Busy;                       // 113: output
  uint8_t CommandAborted;             // 114: output
  uint8_t Error;                      // 115: output
  uint8_t UpdateDone;                 // 116: output
  uint8_t InGear;                     // 117: output
  uint8_t reserved118[2];
};
static_assert(sizeof(MC_ZK_GearIn_typ) == 120);
static_assert(offsetof(MC_ZK_GearIn_typ, RatioDenominator) == 12);
static_assert(offsetof(MC_ZK_GearIn_typ, CouplingOptions) == 28);
static_assert(offsetof(MC_ZK_GearIn_typ, MasterParID) == 30);
static_assert(offsetof(MC_ZK_GearIn_typ, ErrorID) == 36);
static_assert(offsetof(MC_ZK_GearIn_typ, LatchedMaster) == 40);
static_assert(offsetof(MC_ZK_GearIn_typ, LatchedMasterParID) == 70);
static_assert(offsetof(MC_ZK_GearIn_typ, State) == 77);
static_assert(offsetof(MC_ZK_GearIn_typ, InternalErrorID) == 84);
static_assert(offsetof(MC_ZK_GearIn_typ, StateSlotOffset) == 94);
static_assert(offsetof(MC_ZK_GearIn_typ, PendingErrorID) == 100);
static_assert(offsetof(MC_ZK_GearIn_typ, CompAcceleration) == 104);
static_assert(offsetof(MC_ZK_GearIn_typ, Execute) == 110);
static_assert(offsetof(MC_ZK_GearIn_typ, InGear) == 117);

extern "C" __attribute__((visibility("default"))) void MC_ZK_GearIn(MC_ZK_GearIn_typ* instance);
