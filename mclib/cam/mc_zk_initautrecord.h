// The single-record loaders of a cam automat: each programs one part of a
// slave axis's automat from its own inputs with one parameter list, and
// sends every value each time (no comparison with CamAutParShadow):
//   MC_ZK_InitAutEvent (FB 8): one event of one state;
//   MC_ZK_InitAutPar (FB 9): the global parameters with the master source;
//   MC_ZK_InitAutState (FB 10): the parameters of one state.
// The drive checks the values' ranges: a value it refuses ends the block
// with 29217 after the transfer. REAL inputs that are NaN or infinite are
// refused with 29217 before anything is sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_INIT_AUT_EVENT = 8;
inline constexpr uint16_t mcFB_INIT_AUT_PAR = 9;
inline constexpr uint16_t mcFB_INIT_AUT_STATE = 10;

// MC_ZK_InitAutEvent (44 bytes).
struct MC_ZK_InitAutEvent_typ {
  MOVIQAXIS_typ* Slave;        // 0: input
  uint8_t StateIndex;          // 4: input: 0..14 (role 63)
  uint8_t EventIndex;          // 5: input: 0..4 (role 64)
  uint8_t Type;                // 6: input (role 65)
  uint8_t Attribute;           // 7: input (role 66)
  uint32_t Action;             // 8: input (role 67)
  uint8_t NextState;           // 12: input (role 68)
  uint8_t reserved13;
  uint16_t ErrorID;            // 14: output
  MOVIQAXIS_typ* LatchedSlave;  // 16
  uint8_t LatchedStateIndex;   // 20
  uint8_t LatchedEventIndex;   // 21
  uint8_t LatchedType;         // 22
  uint8_t LatchedAttribute;    // 23
  uint32_t LatchedAction;      // 24
  uint8_t LatchedNextState;    // 28
  uint8_t ParListToken;        // 29
  uint16_t ErrorNumber;        // 30
  uint8_t Step;                  // 32
  uint8_t Execute;               // 33: input
  uint8_t Done;                  // 34: output
  uint8_t Busy;                  // 35: output
  uint8_t Error;                 // 36: output
  uint8_t LatchedExecute;        // 37: Execute as the block took it
  uint8_t DoneInternal;          // 38
  uint8_t ErrorInternal;         // 39
  uint8_t edge;                  // 40 (placed here): a rising Execute not yet taken
  uint8_t reserved41[3];
};
static_assert(sizeof(MC_ZK_InitAutEvent_typ) == 44);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, Action) == 8);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, NextState) == 12);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, ErrorID) == 14);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, LatchedSlave) == 16);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, LatchedAction) == 24);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, ErrorNumber) == 30);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, Step) == 32);
static_assert(offsetof(MC_ZK_InitAutEvent_typ, Error) == 36);

// MC_ZK_InitAutPar (100 bytes). Master quantities in master user units, or
// in the master drive's units under a MasterParID.
struct MC_ZK_InitAutPar_typ {
  MOVIQAXIS_typ* Master;        // 0: input; may be 0 with a MasterParID
  MOVIQAXIS_typ* Slave;         // 4: input
  float StartPosition;          // 8: input (role 47)
  float StartInterval;          // 12: input (role 49)
  uint8_t StartState;           // 16: input (role 52)
  uint8_t reserved17[3];
  float RelStartDistance;       // 20: input (role 53)
  float MaxMasterVelocity;      // 24: input, user units/s (role 54)
  uint16_t MasterParID;         // 28: input: 0 = the master axis's position (role 43)
  uint16_t AddMasterParID;      // 30: input (role 44)
  uint16_t AddSlaveParID;       // 32: input (role 45)
  uint16_t FactorParID;         // 34: input (role 55)
  uint16_t EventParID;          // 36: input: event input 1 (role 57)
  uint16_t LatchParID;          // 38: input (role 56)
  uint16_t ErrorID;             // 40: output
  uint8_t reserved42[2];
  MOVIQAXIS_typ* LatchedMaster;  // 44
  MOVIQAXIS_typ* LatchedSlave;   // 48
  uint16_t LatchedMasterParID;   // 52
  uint16_t LatchedAddMasterParID;  // 54
  uint16_t LatchedAddSlaveParID;   // 56
  uint16_t LatchedFactorParID;   // 58
  uint16_t LatchedEventParID;    // 60
  uint16_t LatchedLatchParID;    // 62
  int32_t StartPositionDrive;    // 64: converted, master drive units
  uint32_t StartIntervalDrive;   // 68
  uint8_t LatchedStartState;     // 72
  uint8_t ReceiveChannel;        // 73: of the master channel, 0..4
  uint8_t MsiStep;               // 74: step of the master channel set-up
  uint8_t SendIndex;             // 75 (placed here): of the master channel, 0..2
  int32_t RelStartDistanceDrive;  // 76
  float MaxMasterVelocityDrive;  // 80
  uint8_t MasterParListToken;    // 84
  uint8_t ParListToken;          // 85: the slave's
  uint16_t ErrorNumber;          // 86
  uint8_t Step;                  // 88
  uint8_t Execute;               // 89: input
  uint8_t Done;                  // 90: output
  uint8_t Busy;                  // 91: output
  uint8_t Error;                 // 92: output
  uint8_t LatchedExecute;        // 93: Execute as the block took it
  uint8_t DoneInternal;          // 94
  uint8_t ErrorInternal;         // 95
  uint8_t edge;                  // 96 (placed here): a rising Execute not yet taken
  uint8_t SendLockToken;         // 97 (placed here)
  uint8_t ReceiveLockToken;      // 98 (placed here)
  uint8_t reserved99;
};
static_assert(sizeof(MC_ZK_InitAutPar_typ) == 100);
static_assert(offsetof(MC_ZK_InitAutPar_typ, StartState) == 16);
static_assert(offsetof(MC_ZK_InitAutPar_typ, MasterParID) == 28);
static_assert(offsetof(MC_ZK_InitAutPar_typ, LatchParID) == 38);
static_assert(offsetof(MC_ZK_InitAutPar_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_InitAutPar_typ, LatchedMaster) == 44);
static_assert(offsetof(MC_ZK_InitAutPar_typ, StartPositionDrive) == 64);
static_assert(offsetof(MC_ZK_InitAutPar_typ, RelStartDistanceDrive) == 76);
static_assert(offsetof(MC_ZK_InitAutPar_typ, ErrorNumber) == 86);
static_assert(offsetof(MC_ZK_InitAutPar_typ, Step) == 88);
static_assert(offsetof(MC_ZK_InitAutPar_typ, Error) == 92);

// MC_ZK_InitAutState (160 bytes). Distances in user units of the master (M)
// or the slave (S); speeds and accelerations in slave user units.
struct MC_ZK_InitAutState_typ {
  MOVIQAXIS_typ* Master;         // 0: input; may be 0 with a MasterParID
  MOVIQAXIS_typ* Slave;          // 4: input
  uint8_t StateIndex;            // 8: input: 0..14 (role 63)
  uint8_t reserved9;
  uint16_t CamDataIndex;         // 10: input (role 69)
  int32_t MasterFactor;          // 12: input (role 70)
  int32_t SlaveFactor;           // 16: input (role 71)
  uint16_t RepeatCountInit;      // 20: input, sent when non-zero (role 91)
  uint16_t RepeatCount;          // 22: input (role 92)
  uint8_t CompMode;              // 24: input (role 74)
  uint8_t reserved25[3];
  float MasterCompDistance;      // 28: input, M (role 72)
  float SlaveCompDistance;       // 32: input, S (role 73)
  uint8_t CompLimitsUsed;        // 36: input: 1 send the eight limits, 0 not
  uint8_t reserved37[3];
  float MinMasterCompDistance;   // 40: input, M (role 88)
  float MinSlaveCompDistance;    // 44: input, S (role 89)
  float MaxSlaveCompDistance;    // 48: input, S (role 90)
  float MinSlaveCompVelocity;    // 52: input (role 86)
  float MaxSlaveCompVelocity;    // 56: input (role 87)
  float MaxSlaveCompAccel1;      // 60: input (role 84)
  float MaxSlaveCompAccel2;      // 64: input (role 85)
  float CompJoltTime;            // 68: input, s, unconverted (role 83)
  uint16_t MasterParID;          // 72: input: the state's master ParID (role 46)
  uint16_t ErrorID;              // 74: output
  MOVIQAXIS_typ* LatchedMaster;  // 76
  MOVIQAXIS_typ* LatchedSlave;   // 80
  uint8_t LatchedStateIndex;     // 84
  uint8_t LatchedCompMode;       // 85
  uint16_t LatchedCamDataIndex;  // 86
  int32_t LatchedMasterFactor;   // 88
  int32_t LatchedSlaveFactor;    // 92
  uint16_t LatchedRepeatCountInit;  // 96
  uint16_t LatchedRepeatCount;   // 98
  uint16_t LatchedMasterParID;   // 100
  uint8_t LatchedCompLimitsUsed;  // 102
  uint8_t reserved103;
  // The REAL inputs converted: distances in drive units, speeds and
  // accelerations in slave drive units, the jolt time in s.
  int32_t MasterComp;            // 104
  int32_t SlaveComp;             // 108
  int32_t MinMasterComp;         // 112
  int32_t MinSlaveComp;          // 116
  int32_t MaxSlaveComp;          // 120
  float MinSlaveVel;             // 124
  float MaxSlaveVel;             // 128
  float MaxSlaveAcc1;            // 132
  float MaxSlaveAcc2;            // 136
  float JoltTime;                // 140
  uint8_t ParListToken;          // 144
  uint8_t reserved145;
  uint16_t ErrorNumber;          // 146
  uint8_t Step;                  // 148
  uint8_t Execute;               // 149: input
  uint8_t Done;                  // 150: output
  uint8_t Busy;                  // 151: output
  uint8_t Error;                 // 152: output
  uint8_t LatchedExecute;        // 153: Execute as the block took it
  uint8_t DoneInternal;          // 154
  uint8_t ErrorInternal;         // 155
  uint8_t edge;                  // 156 (placed here): a rising Execute not yet taken
  uint8_t reserved157[3];
};
static_assert(sizeof(MC_ZK_InitAutState_typ) == 160);
static_assert(offsetof(MC_ZK_InitAutState_typ, CamDataIndex) == 10);
static_assert(offsetof(MC_ZK_InitAutState_typ, CompLimitsUsed) == 36);
static_assert(offsetof(MC_ZK_InitAutState_typ, CompJoltTime) == 68);
static_assert(offsetof(MC_ZK_InitAutState_typ, MasterParID) == 72);
static_assert(offsetof(MC_ZK_InitAutState_typ, ErrorID) == 74);
static_assert(offsetof(MC_ZK_InitAutState_typ, LatchedMaster) == 76);
static_assert(offsetof(MC_ZK_InitAutState_typ, MasterComp) == 104);
static_assert(offsetof(MC_ZK_InitAutState_typ, JoltTime) == 140);
static_assert(offsetof(MC_ZK_InitAutState_typ, ErrorNumber) == 146);
static_assert(offsetof(MC_ZK_InitAutState_typ, Step) == 148);
static_assert(offsetof(MC_ZK_InitAutState_typ, Error) == 152);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitAutEvent(MC_ZK_InitAutEvent_typ* b);
__attribute__((visibility("default"))) void MC_ZK_InitAutPar(MC_ZK_InitAutPar_typ* b);
__attribute__((visibility("default"))) void MC_ZK_InitAutState(MC_ZK_InitAutState_typ* b);
}
