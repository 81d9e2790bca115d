// MC_ZK_CamIn (FB 146): the cam coupling of a slave to a master through the
// slave drive's cam automat, with an optional lead-in (a compensation gear
// or a lead-in cam) before the main cam and an optional lead-out (a
// compensation into standstill or a lead-out cam) after it. The exit can
// happen at a master position that the drive itself detects. Enable loads
// the program; the rising edges of EnterCam, ExitCam and Restart command
// the automat, a rising edge of Update changes the cam data online.
//
// CouplingMode: 0, 2, 4, 6, 7 or 11. CamTableID 1..14 a drive cam slot, 253
// the built-in linear profile over an interval of MasterFactor; the lead-in
// and lead-out cams are 0 (none), 1..14 or 253 the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/par_list.h"

inline constexpr uint16_t mcFB_ZK_CAM_IN = 146;

struct MC_ZK_CamIn_typ {              // 288 bytes
  MOVIQAXIS_typ* Master;              // 0: input; null with a MasterParID: the slave's drive
  MOVIQAXIS_typ* Slave;               // 4: input
  uint8_t CamTableID;                 // 8: input
  uint8_t reserved9[3];
  float MasterStartPosition;          // 12: input: master units
  int32_t MasterFactor;               // 16: input: >= 1
  int32_t SlaveFactor;                // 20: input
  uint16_t CouplingMode;              // 24: input
  uint8_t reserved26[2];
  float LeadInEntryDistance;          // 28: input: master units
  float ExitPosition;                 // 32: input: master units; <= 0 none
  float LeadInMasterDistance;         // 36: input: master units
  float LeadInSlaveDistance;          // 40: input: slave units
  float LeadOutMasterDistance;        // 44: input: master units
  float LeadOutSlaveDistance;         // 48: input: slave units
  uint8_t LeadInCamTableID;           // 52: input: 0 none
  uint8_t reserved53[3];
  int32_t LeadInMasterFactor;         // 56: input
  int32_t LeadInSlaveFactor;          // 60: input
  uint8_t LeadOutCamTableID;          // 64: input: 0 none
  uint8_t reserved65[3];
  int32_t LeadOutMasterFactor;        // 68: input
  int32_t LeadOutSlaveFactor;         // 72: input
  uint16_t MasterParID;               // 76: input: 0 the master axis's position
  uint8_t reserved78[2];
  float MasterMaxVelocity;            // 80: input: master units/s; <= 0.5 the master's own
  uint16_t ErrorID;                   // 84: output
  uint8_t reserved86[2];
  MOVIQAXIS_typ* LatchedMaster;       // 88: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;        // 92
  // Working copies of the outputs, copied to them at the end of each call.
  uint8_t ActiveInternal;             // 96
  uint8_t BusyInternal;               // 97
  uint8_t AbortedInternal;            // 98
  uint8_t ErrorInternal;              // 99
  uint16_t InternalErrorID;           // 100
  uint8_t UpdateDoneInternal;         // 102
  uint8_t UpdateLatch;                // 103
  uint8_t InSyncInternal;             // 104
  uint8_t SlaveLimitedInternal;       // 105
  uint8_t InLeadInInternal;           // 106
  uint8_t InCamInternal;              // 107
  uint8_t InLeadOutInternal;          // 108
  uint8_t EndOfProfileInternal;       // 109
  uint16_t CamDataIndex;              // 110: CamTableID, or 0xFFFF for 253
  int32_t MasterStartDrive;           // 112: master drive units
  // The inputs as the last accepted check latched them; distances in
  // master or slave drive units.
  int32_t LatchedMasterFactor;        // 116
  int32_t LatchedSlaveFactor;         // 120
  uint8_t EnterCamLatch;              // 124
  uint8_t ExitCamLatch;               // 125
  uint8_t RestartLatch;               // 126
  uint8_t reserved127;
  uint16_t LatchedCouplingMode;       // 128
  uint8_t reserved130[2];
  int32_t LeadInEntryDrive;           // 132
  int32_t ExitPositionDrive;          // 136
  int32_t LeadInMasterDrive;          // 140
  int32_t LeadInSlaveDrive;           // 144
  int32_t LeadOutMasterDrive;         // 148
  int32_t LeadOutSlaveDrive;          // 152
  uint16_t LeadInCamIndex;            // 156: 0 none, 1..14, 0xFFFF for 253
  uint16_t LeadOutCamIndex;           // 158: the same
  int32_t LatchedLeadInMasterFactor;  // 160
  int32_t LatchedLeadInSlaveFactor;   // 164
  int32_t LatchedLeadOutMasterFactor; // 168
  int32_t LatchedLeadOutSlaveFactor;  // 172
  float MasterVelocityLimit;          // 176: MasterMaxVelocity as latched
  uint16_t LatchedMasterParID;        // 180
  uint16_t PendingErrorID;            // 182: kept while the coupling is stopped
  uint8_t SlaveParListToken;          // 184
  uint8_t SendLockToken;              // 185
  uint8_t ReceiveLockToken;           // 186
  uint8_t SendType;                   // 187
  uint8_t SendChannelIndex;           // 188: 0..2
  uint8_t ReceiveChannelIndex;        // 189: 0..4
  uint16_t MasterSourceParID;         // 190: the ParID of the master position on the slave's drive
  uint8_t State;                      // 192
  uint8_t CommandCounter;             // 193: the slave's owner counter as this block raised it
  uint16_t StatusSlotOffset;          // 194: the status word in the read image
  uint16_t CamOffsetSlotOffset;       // 196: the master's cam offset in the read image
  uint16_t CamDataSlotOffset;         // 198: the actual cam data index in the read image
  uint8_t StatusSlotIndex;            // 200
  uint8_t CamOffsetSlotIndex;         // 201
  uint8_t CamDataSlotIndex;           // 202
  uint8_t CyclicLockToken;            // 203
  uint8_t CamTypeBit;                 // 204: decoded from the status word
  uint8_t AutomatStatus;              // 205
  uint8_t ActualState;                // 206
  uint8_t MasterParListToken;         // 207
  int32_t LastCamOffset;              // 208
  uint8_t EnterCamRequest;            // 212
  uint8_t ExitCamRequest;             // 213
  uint8_t RestartRequest;             // 214
  uint8_t UpdateRequest;              // 215
  uint8_t EnterCamRunning;            // 216
  uint8_t ExitCamRunning;             // 217
  uint8_t RestartRunning;             // 218
  uint8_t reserved219;
  int32_t MasterInterval;             // 220: master drive units
  int32_t IntervalRest;               // 224: the interval less the start position
  // The first slot of each drive block reserved on the slave's drive.
  uint16_t ArithSlot;                 // 228: two slots
  uint16_t CmpSlot;                   // 230
  uint16_t MuxSlot;                   // 232
  uint16_t EvwrSlot;                  // 234: two slots
  uint16_t VarSlot;                   // 236
  uint16_t LogicSlot;                 // 238
  uint16_t BitSlot;                   // 240
  uint16_t MasterParIDType;           // 242
  int32_t MasterPosition;             // 244: read from the MasterParID or the master axis
  uint16_t LastCamDataIndex;          // 248
  uint8_t LastCamType;                // 250
  uint8_t InSyncMemory;               // 251
  uint8_t CamOffsetRecorded;          // 252
  uint8_t Enable;                     // 253: input
  uint8_t Update;                     // 254: input, rising edge
  uint8_t EnterCam;                   // 255: input, rising edge
  uint8_t ExitCam;                    // 256: input, rising edge
  uint8_t Restart;                    // 257: input, rising edge
  uint8_t Active;                     // 258: output
  uint8_t Busy;                       // 259: output
  uint8_t CommandAborted;             // 260: output
  uint8_t Error;                      // 261: output
  uint8_t UpdateDone;                 // 262: output
  uint8_t InSync;                     // 263: output
  uint8_t SlaveLimited;               // 264: output
  uint8_t InLeadIn;                   // 265: output
  uint8_t InCam;                      // 266: output
  uint8_t InLeadOut;                  // 267: output
  uint8_t EndOfProfile;               // 268: output
  uint8_t reserved269[3];
  // The values the drive took for the exit detector's comparator threshold
  // and its lead-in term (sent again only when they change).
  ParShadow ExitThresholdShadow;      // 272
  ParShadow LeadInTermShadow;         // 280
};
static_assert(sizeof(MC_ZK_CamIn_typ) == 288);
static_assert(offsetof(MC_ZK_CamIn_typ, MasterStartPosition) == 12);
static_assert(offsetof(MC_ZK_CamIn_typ, CouplingMode) == 24);
static_assert(offsetof(MC_ZK_CamIn_typ, LeadInEntryDistance) == 28);
static_assert(offsetof(MC_ZK_CamIn_typ, LeadInCamTableID) == 52);
static_assert(offsetof(MC_ZK_CamIn_typ, LeadOutCamTableID) == 64);
static_assert(offsetof(MC_ZK_CamIn_typ, MasterParID) == 76);
static_assert(offsetof(MC_ZK_CamIn_typ, ErrorID) == 84);
static_assert(offsetof(MC_ZK_CamIn_typ, LatchedMaster) == 88);
static_assert(offsetof(MC_ZK_CamIn_typ, InternalErrorID) == 100);
static_assert(offsetof(MC_ZK_CamIn_typ, CamDataIndex) == 110);
static_assert(offsetof(MC_ZK_CamIn_typ, LatchedCouplingMode) == 128);
static_assert(offsetof(MC_ZK_CamIn_typ, LeadInCamIndex) == 156);
static_assert(offsetof(MC_ZK_CamIn_typ, MasterVelocityLimit) == 176);
static_assert(offsetof(MC_ZK_CamIn_typ, PendingErrorID) == 182);
static_assert(offsetof(MC_ZK_CamIn_typ, State) == 192);
static_assert(offsetof(MC_ZK_CamIn_typ, LastCamOffset) == 208);
static_assert(offsetof(MC_ZK_CamIn_typ, MasterInterval) == 220);
static_assert(offsetof(MC_ZK_CamIn_typ, BitSlot) == 240);
static_assert(offsetof(MC_ZK_CamIn_typ, MasterPosition) == 244);
static_assert(offsetof(MC_ZK_CamIn_typ, Enable) == 253);
static_assert(offsetof(MC_ZK_CamIn_typ, Active) == 258);
static_assert(offsetof(MC_ZK_CamIn_typ, EndOfProfile) == 268);
static_assert(offsetof(MC_ZK_CamIn_typ, ExitThresholdShadow) == 272);

extern "C" __attribute__((visibility("default"))) void MC_ZK_CamIn(MC_ZK_CamIn_typ* instance);
