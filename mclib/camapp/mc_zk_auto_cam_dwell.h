// MC_ZK_AutoCamDwell (FB 65): the dwell coupling of MC_ZK_CamDwell without
// a cam table. Each move of the slave between two dwells is a compensation
// gear of the slave drive's cam automat that moves the slave SlaveDistance
// while the master travels MasterDistance, shaped by the drive's
// compensation limits: the first move (lengthened by the lead-in distances
// on both axes), a dwell over DwellDistance of master travel, a move, a
// dwell, and so on. An exit request takes the slave out of a move at once
// into a lead-out compensation to standstill; the automat then waits for
// the next entry. Entry, exit, Update and Enable act as on MC_ZK_CamDwell.
//
// MasterDistance is at least 2 master drive units; distances of the master
// are not negative, those of the slave are signed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_ZK_AUTO_CAM_DWELL = 65;

struct MC_ZK_AutoCamDwell_typ {       // 168 bytes
  MOVIQAXIS_typ* Master;              // 0: input; null with a MasterParID: the slave's drive
  MOVIQAXIS_typ* Slave;               // 4: input
  float LeadInMasterDistance;         // 8: input: master units added to the first move
  float LeadInSlaveDistance;          // 12: input: slave units added to the first move, signed
  float LeadOutMasterDistance;        // 16: input: master units
  float LeadOutSlaveDistance;         // 20: input: slave units, signed
  float MasterStartPosition;          // 24: input: the first move begins the lead-in before it
  float DwellDistance;                // 28: input: master units; 0 no dwell
  float MasterDistance;               // 32: input: master units of each move
  float SlaveDistance;                // 36: input: slave units of each move, signed
  uint16_t MasterParID;               // 40: input: 0 the master axis's position
  uint8_t reserved42[2];
  float MasterMaxVelocity;            // 44: input: master units/s
  uint16_t EnterCamParID;             // 48: input: 0 none
  uint16_t ExitCamParID;              // 50: input: 0 none
  uint16_t ErrorID;                   // 52: output
  uint8_t reserved54[2];
  MOVIQAXIS_typ* LatchedMaster;       // 56: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;        // 60
  // The inputs in drive units as the last accepted check converted them.
  int32_t LeadInMasterDrive;          // 64
  int32_t LeadInSlaveDrive;           // 68
  int32_t LeadOutMasterDrive;         // 72
  int32_t LeadOutSlaveDrive;          // 76
  int32_t MasterStartDrive;           // 80
  int32_t DwellDrive;                 // 84
  int32_t MasterDistanceDrive;        // 88
  int32_t SlaveDistanceDrive;         // 92
  uint16_t LatchedMasterParID;        // 96
  uint8_t reserved98[2];
  float MasterVelocityLimit;          // 100: master drive units/s (the input under a MasterParID)
  uint16_t LatchedEnterCamParID;      // 104
  uint16_t LatchedExitCamParID;       // 106
  uint16_t InternalErrorID;           // 108: copied to ErrorID at the end of every call
  uint16_t PendingErrorID;            // 110: kept while the coupling is stopped
  int32_t StartDwell;                 // 112: DwellDrive when the program was accepted
  uint16_t reserved116;               // (no arith block in this network)
  // The first slot of each drive block reserved on the slave's drive.
  uint16_t CmpSlot;                   // 118: two slots
  uint16_t MuxSlot;                   // 120
  uint16_t EvwrSlot;                  // 122: four slots
  uint16_t VarSlot;                   // 124
  uint16_t LogicSlot;                 // 126: two slots
  uint16_t StateSlotOffset;           // 128: the actual state in the read image
  uint8_t StateSlotIndex;             // 130
  uint8_t MasterParListToken;         // 131
  uint8_t SendChannelIndex;           // 132: 0..2
  uint8_t ReceiveChannelIndex;        // 133: 0..4
  uint8_t State;                      // 134
  uint8_t CyclicLockToken;            // 135
  uint8_t SlaveParListToken;          // 136
  uint8_t SendLockToken;              // 137
  uint8_t CommandCounter;             // 138: the slave's command counter as this block raised it
  uint8_t ReceiveLockToken;           // 139
  uint8_t Enable;                     // 140: input
  uint8_t Update;                     // 141: input, rising edge
  uint8_t EnterCam;                   // 142: input, rising edge
  uint8_t ExitCam;                    // 143: input, rising edge
  uint8_t Active;                     // 144: output
  uint8_t Busy;                       // 145: output
  uint8_t CommandAborted;             // 146: output
  uint8_t Error;                      // 147: output
  uint8_t UpdateDone;                 // 148: output
  uint8_t InSync;                     // 149: output: InCompensation or InDwell
  uint8_t InCompensation;             // 150: output: the automat in a move (state 1, 3 or 4)
  uint8_t InDwell;                    // 151: output
  uint8_t UpdateLatch;                // 152
  uint8_t EnterCamLatch;              // 153
  uint8_t ExitCamLatch;               // 154
  uint8_t EnterCamSent;               // 155
  uint8_t ExitCamSent;                // 156
  // Working copies of the outputs, copied to them at the end of each call.
  uint8_t ActiveInternal;             // 157
  uint8_t BusyInternal;               // 158
  uint8_t AbortedInternal;            // 159
  uint8_t ErrorInternal;              // 160
  uint8_t InSyncInternal;             // 161
  uint8_t InCompensationInternal;     // 162
  uint8_t InDwellInternal;            // 163
  uint8_t ChannelsReady;              // 164: the read channel is set up
  uint8_t reserved165[3];
};
static_assert(sizeof(MC_ZK_AutoCamDwell_typ) == 168);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, LeadInMasterDistance) == 8);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, SlaveDistance) == 36);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, MasterParID) == 40);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, MasterMaxVelocity) == 44);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, ExitCamParID) == 50);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, ErrorID) == 52);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, LatchedMaster) == 56);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, LeadInMasterDrive) == 64);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, SlaveDistanceDrive) == 92);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, LatchedMasterParID) == 96);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, MasterVelocityLimit) == 100);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, InternalErrorID) == 108);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, StartDwell) == 112);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, CmpSlot) == 118);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, LogicSlot) == 126);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, StateSlotOffset) == 128);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, State) == 134);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, ReceiveLockToken) == 139);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, Enable) == 140);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, Active) == 144);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, InDwell) == 151);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, ActiveInternal) == 157);
static_assert(offsetof(MC_ZK_AutoCamDwell_typ, ChannelsReady) == 164);

extern "C" __attribute__((visibility("default"))) void MC_ZK_AutoCamDwell(
    MC_ZK_AutoCamDwell_typ* instance);
