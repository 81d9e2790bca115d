// MC_ZK_CamDwell (FB 64): a slave coupled to a master through the slave
// drive's cam automat in a cam-dwell pattern: a lead-in compensation into
// the cam, the cam, a dwell in which the slave stands while the master
// travels DwellDistance, the cam again, and so on, until an exit request
// leads out through a compensation into standstill; the automat then waits
// for the next entry. Entry and exit come from rising edges of EnterCam and
// ExitCam or from slave-drive ParIDs turning non-zero. An exit leaves at
// once when the master has passed ExitPosition in the current pass, else at
// the end of the pass; a network of drive blocks on the slave's drive
// decides this.
//
// Enable registers the command, sets up the master position on the
// slave's drive and the cyclic read of the automat's state, creates the
// drive blocks once (later starts find them again), loads the five-state
// program with the start and, once the drive took it, shows Active; the
// automat then waits in its state 0 for the entry. An Update edge changes
// the running program online; Enable FALSE halts the slave.
//
// CamTableID 1..14 a drive cam slot, 253 the built-in linear profile.
// MasterFactor is rounded to a whole number of at least 1, SlaveFactor to
// a whole number with its sign; distances are not negative.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_ZK_CAM_DWELL = 64;

struct MC_ZK_CamDwell_typ {           // 188 bytes
  MOVIQAXIS_typ* Master;              // 0: input; null with a MasterParID: the slave's drive
  MOVIQAXIS_typ* Slave;               // 4: input
  float LeadInMasterDistance;         // 8: input: master units
  float LeadInSlaveDistance;          // 12: input: slave units, signed
  float LeadInEntryDistance;          // 16: input: master units into the cam
  float LeadOutMasterDistance;        // 20: input: master units
  float LeadOutSlaveDistance;         // 24: input: slave units, signed
  float ExitPosition;                 // 28: input: master units from the start of the pass
  float MasterStartPosition;          // 32: input: master units
  float DwellDistance;                // 36: input: master units; 0 no dwell
  float MasterFactor;                 // 40: input: rounded
  float SlaveFactor;                  // 44: input: rounded, sign kept
  uint8_t CamTableID;                 // 48: input
  uint8_t reserved49;
  uint16_t MasterParID;               // 50: input: 0 the master axis's position
  float MasterMaxVelocity;            // 52: input: master units/s
  uint16_t EnterCamParID;             // 56: input: 0 none
  uint16_t ExitCamParID;              // 58: input: 0 none
  uint16_t ErrorID;                   // 60: output
  uint8_t reserved62[2];
  MOVIQAXIS_typ* LatchedMaster;       // 64: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;        // 68
  // The inputs in drive units as the last accepted check converted them.
  int32_t LeadInMasterDrive;          // 72
  int32_t LeadInSlaveDrive;           // 76
  int32_t LeadInEntryDrive;           // 80
  int32_t LeadOutMasterDrive;         // 84
  int32_t LeadOutSlaveDrive;          // 88
  int32_t ExitPositionDrive;          // 92
  int32_t MasterStartDrive;           // 96
  int32_t DwellDrive;                 // 100
  int32_t LatchedMasterFactor;        // 104
  int32_t LatchedSlaveFactor;         // 108
  uint16_t CamDataIndex;              // 112: CamTableID, or 0xFFFF for 253
  uint16_t LatchedMasterParID;        // 114
  float MasterVelocityLimit;          // 116: master drive units/s (the input under a MasterParID)
  uint16_t LatchedEnterCamParID;      // 120
  uint16_t LatchedExitCamParID;       // 122
  uint16_t InternalErrorID;           // 124: copied to ErrorID at the end of every call
  uint16_t PendingErrorID;            // 126: kept while the coupling is stopped
  int32_t StartDwell;                 // 128: DwellDrive when the program was accepted
  int32_t SentExitPosition;           // 132: the exit threshold as this coupling last sent it
  // The first slot of each drive block reserved on the slave's drive.
  uint16_t ArithSlot;                 // 136
  uint16_t CmpSlot;                   // 138: three slots
  uint16_t MuxSlot;                   // 140
  uint16_t EvwrSlot;                  // 142: four slots
  uint16_t VarSlot;                   // 144
  uint16_t LogicSlot;                 // 146: three slots
  uint16_t StateSlotOffset;           // 148: the actual state in the read image
  uint8_t StateSlotIndex;             // 150
  uint8_t MasterParListToken;         // 151
  uint16_t CamTypeSlotOffset;         // 152: the actual state's cam type in the read image
  uint8_t CamTypeSlotIndex;           // 154
  uint8_t SendLockToken;              // 155
  uint8_t SendChannelIndex;           // 156: 0..2
  uint8_t ReceiveChannelIndex;        // 157: 0..4
  uint8_t State;                      // 158
  uint8_t CyclicLockToken;            // 159
  uint8_t SlaveParListToken;          // 160
  uint8_t ReceiveLockToken;           // 161
  uint8_t CommandCounter;             // 162: the slave's command counter as this block raised it
  uint8_t Enable;                     // 163: input
  uint8_t Update;                     // 164: input, rising edge
  uint8_t EnterCam;                   // 165: input, rising edge
  uint8_t ExitCam;                    // 166: input, rising edge
  uint8_t Active;                     // 167: output
  uint8_t Busy;                       // 168: output
  uint8_t CommandAborted;             // 169: output
  uint8_t Error;                      // 170: output
  uint8_t UpdateDone;                 // 171: output
  uint8_t InSync;                     // 172: output: InCam or InDwell
  uint8_t InCam;                      // 173: output
  uint8_t InDwell;                    // 174: output
  uint8_t UpdateLatch;                // 175
  uint8_t EnterCamLatch;              // 176
  uint8_t ExitCamLatch;               // 177
  uint8_t EnterCamSent;               // 178
  uint8_t ExitCamSent;                // 179
  // Working copies of the outputs, copied to them at the end of each call.
  uint8_t ActiveInternal;             // 180
  uint8_t BusyInternal;               // 181
  uint8_t AbortedInternal;            // 182
  uint8_t ErrorInternal;              // 183
  uint8_t InSyncInternal;             // 184
  uint8_t InCamInternal;              // 185
  uint8_t InDwellInternal;            // 186
  uint8_t ChannelsReady;              // 187: the read channels are set up
};
static_assert(sizeof(MC_ZK_CamDwell_typ) == 188);
static_assert(offsetof(MC_ZK_CamDwell_typ, LeadInMasterDistance) == 8);
static_assert(offsetof(MC_ZK_CamDwell_typ, SlaveFactor) == 44);
static_assert(offsetof(MC_ZK_CamDwell_typ, CamTableID) == 48);
static_assert(offsetof(MC_ZK_CamDwell_typ, MasterParID) == 50);
static_assert(offsetof(MC_ZK_CamDwell_typ, MasterMaxVelocity) == 52);
static_assert(offsetof(MC_ZK_CamDwell_typ, ExitCamParID) == 58);
static_assert(offsetof(MC_ZK_CamDwell_typ, ErrorID) == 60);
static_assert(offsetof(MC_ZK_CamDwell_typ, LatchedMaster) == 64);
static_assert(offsetof(MC_ZK_CamDwell_typ, LeadInMasterDrive) == 72);
static_assert(offsetof(MC_ZK_CamDwell_typ, LatchedSlaveFactor) == 108);
static_assert(offsetof(MC_ZK_CamDwell_typ, CamDataIndex) == 112);
static_assert(offsetof(MC_ZK_CamDwell_typ, MasterVelocityLimit) == 116);
static_assert(offsetof(MC_ZK_CamDwell_typ, InternalErrorID) == 124);
static_assert(offsetof(MC_ZK_CamDwell_typ, StartDwell) == 128);
static_assert(offsetof(MC_ZK_CamDwell_typ, SentExitPosition) == 132);
static_assert(offsetof(MC_ZK_CamDwell_typ, ArithSlot) == 136);
static_assert(offsetof(MC_ZK_CamDwell_typ, LogicSlot) == 146);
static_assert(offsetof(MC_ZK_CamDwell_typ, StateSlotOffset) == 148);
static_assert(offsetof(MC_ZK_CamDwell_typ, State) == 158);
static_assert(offsetof(MC_ZK_CamDwell_typ, CommandCounter) == 162);
static_assert(offsetof(MC_ZK_CamDwell_typ, Enable) == 163);
static_assert(offsetof(MC_ZK_CamDwell_typ, Active) == 167);
static_assert(offsetof(MC_ZK_CamDwell_typ, InDwell) == 174);
static_assert(offsetof(MC_ZK_CamDwell_typ, ActiveInternal) == 180);
static_assert(offsetof(MC_ZK_CamDwell_typ, ChannelsReady) == 187);

extern "C" __attribute__((visibility("default"))) void MC_ZK_CamDwell(MC_ZK_CamDwell_typ* instance);
