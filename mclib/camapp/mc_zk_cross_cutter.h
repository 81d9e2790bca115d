// MC_ZK_CrossCutterControl (FB 114): a rotating knife (the slave) against a
// moving web (the master). Each ProductLength of master travel the knife
// makes one synchronous cut with the cut cam, and a compensation gear
// brings it round to the next cut. The block builds the cutter in the
// slave's drive (a seven-state automat program, thirteen drive function
// blocks that pass the product length into the running automat and latch
// the master position of each cut, and cyclic channels), then watches it:
// it counts cuts, changes lengths and the cut position online on Update,
// parks the knife with CutEnable FALSE and brings it back.
//
// Bad inputs (NaN, infinite, out of range, values the drive could not
// take) are refused with 29217 before anything is sent; on Update while
// the cutter runs the knife is halted first.
//
// CutterMode: 0 (start at once), 0x100 (start at MasterStartPosition) or
// 0x111, each optionally with bit 15 (an AdditionalLength is a gap without
// a cut instead of one longer cycle). CamTableID 1..14 a drive cam slot,
// 253 (or 0) the built-in profile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_ZK_CROSS_CUTTER = 114;

struct MC_ZK_CrossCutterControl_typ {  // 260 bytes
  MOVIQAXIS_typ* Master;               // 0: input; null with a MasterParID: the slave's drive
  MOVIQAXIS_typ* Slave;                // 4: input: the knife
  float CamMasterLength;               // 8: input: master units; 0 from the knife
  float CamSlaveLength;                // 12: input: slave units, 0 < x < period
  float ProductLength;                 // 16: input: master units, > CamMasterLength
  float AdditionalLength;              // 20: input: master units, once
  int16_t CutVelocityOffset;           // 24: input: percent, >= -50
  uint8_t reserved26[2];
  float KnifeRadius;                   // 28: input: master units
  uint8_t KnifeCount;                  // 32: input
  uint8_t reserved33;
  uint16_t CutterMode;                 // 34: input
  float CutPosition;                   // 36: input: slave units, -period..+period
  float MasterStartPosition;           // 40: input: master units (CutterMode 0x100)
  float MasterInterval;                // 44: input: master units
  float LeadInMasterDistance;          // 48: input: master units
  uint8_t CamTableID;                  // 52: input
  uint8_t reserved53;
  uint16_t MasterParID;                // 54: input: 0 the master axis's position
  float MasterMaxVelocity;             // 56: input: master units/s; <= 0.5 the default
  uint16_t ErrorID;                    // 60: output
  uint8_t reserved62[2];
  uint32_t CutCount;                   // 64: output
  int32_t CutMasterPosition;           // 68: output: master drive units
  MOVIQAXIS_typ* LatchedMaster;        // 72: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;         // 76
  uint8_t UpdateLatch;                 // 80: edge memory of Update
  uint8_t TakenCutEnable;              // 81: the CutEnable last acted on
  uint8_t SignalState;                 // 82: state index at which signal 4 was set, 222 none
  uint8_t reserved83;
  // Working values in drive units.
  int32_t CamMasterFactor;             // 84: after CutVelocityOffset
  int32_t CamMasterDrive;              // 88: CamMasterLength
  int32_t CamSlaveDrive;               // 92: CamSlaveLength, the cam's slave factor
  int32_t ProductDrive;                // 96
  int32_t AdditionalDrive;             // 100: pending
  int32_t CycleLength;                 // 104
  int32_t FirstSlaveDistance;          // 108: state 1's slave compensation
  int32_t HalfPeriod;                  // 112
  int32_t Period;                      // 116
  int32_t StartPosition;               // 120: sent in CutterMode 0x100
  // Working copies of the outputs, copied to them at the end of each call.
  uint8_t ActiveInternal;              // 124
  uint8_t BusyInternal;                // 125
  uint8_t AbortedInternal;             // 126
  uint8_t ErrorInternal;               // 127
  uint16_t PendingErrorID;             // 128: kept while a running cutter is stopped
  uint16_t InternalErrorID;            // 130
  uint8_t UpdateDoneInternal;          // 132
  uint8_t InterruptedInternal;         // 133
  uint8_t Running;                     // 134: the slave's automat runs this block's program
  uint8_t InCompensationInternal;      // 135
  uint8_t InCamInternal;               // 136
  uint8_t PreviousInCam;               // 137
  uint8_t OneShotCount;                // 138: cuts before the additional length goes back
  uint8_t reserved139;
  uint32_t CutCountInternal;           // 140
  int32_t CutMasterPositionInternal;   // 144
  int16_t LatchedVelocityOffset;       // 148
  uint16_t LatchedMode;                // 150: CutterMode without bit 15
  int32_t CutPositionDrive;            // 152
  int32_t StartPositionRaw;            // 156: MasterStartPosition
  int32_t StartInterval;               // 160
  int32_t FirstMasterDistance;         // 164: state 1's master compensation
  uint8_t CamIndex;                    // 168: CamTableID, 0 as 253
  uint8_t reserved169;
  uint16_t LatchedMasterParID;         // 170
  float MasterVelocityLimit;           // 172: master drive units/s
  uint8_t State;                       // 176
  uint8_t ReturnState;                 // 177: the state a list transfer returns to
  uint8_t NextState;                   // 178: the state that follows it
  uint8_t CommandCounter;              // 179: the slave's owner counter as this block raised it
  uint8_t CyclicLockToken;             // 180
  uint8_t SlaveParListToken;           // 181
  uint8_t SendChannelIndex;            // 182: 0..2
  uint8_t ReceiveChannelIndex;         // 183: 0..4
  uint8_t MasterParListToken;          // 184
  uint8_t SendLockToken;               // 185
  uint8_t ReceiveLockToken;            // 186
  uint8_t LatchSlotIndex;              // 187: read records of the two read channels
  uint8_t StatusSlotIndex;             // 188
  uint8_t StatusBit;                   // 189: decoded from the status word
  uint8_t AutomatStatus;               // 190
  uint8_t reserved191;
  uint16_t LatchOffset;                // 192: the latched value in the read image
  uint16_t StatusOffset;               // 194: the status word in the read image
  int32_t LastLatchValue;              // 196
  // The first slot of each drive block reserved on the slave's drive.
  uint16_t ArithSlot;                  // 200
  uint16_t BitSlot;                    // 202
  uint8_t ActualState;                 // 204: decoded from the status word
  uint8_t reserved205;
  uint16_t LatchSlot;                  // 206
  int32_t CutPositionChange;           // 208: pending
  int32_t CutPositionReference;        // 212: sent last
  int32_t CutPositionInEffect;         // 216: since the last cut
  uint16_t VarSlot;                    // 220
  uint16_t WriteOffset;                // 222: the product length in the write image
  uint16_t DelaySlot;                  // 224
  uint16_t CountSlot;                  // 226
  uint16_t EvwrSlot;                   // 228: four slots
  uint16_t MuxSlot;                    // 230: two slots
  uint16_t LogicSlot;                  // 232
  uint16_t MasterSourceParID;          // 234: the ParID of the master position on the slave's drive
  float LatchedKnifeRadius;            // 236
  uint8_t LatchedKnifeCount;           // 240
  uint8_t GapMode;                     // 241: bit 15 of CutterMode
  uint8_t WriteSlotIndex;              // 242
  uint8_t reserved243;
  uint32_t VariableShadow;             // 244: the var block's i32 variable 1 as sent
  uint8_t Enable;                      // 248: input
  uint8_t Update;                      // 249: input, TRUE after FALSE
  uint8_t CutEnable;                   // 250: input: FALSE parks the knife
  uint8_t Active;                      // 251: output
  uint8_t Busy;                        // 252: output
  uint8_t CommandAborted;              // 253: output
  uint8_t Error;                       // 254: output
  uint8_t UpdateDone;                  // 255: output
  uint8_t AutomatInterrupted;          // 256: output
  uint8_t InCompensation;              // 257: output
  uint8_t InCam;                       // 258: output
  uint8_t reserved259;
};
static_assert(sizeof(MC_ZK_CrossCutterControl_typ) == 260);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CamMasterLength) == 8);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutVelocityOffset) == 24);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, KnifeRadius) == 28);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, KnifeCount) == 32);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutterMode) == 34);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutPosition) == 36);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CamTableID) == 52);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, MasterParID) == 54);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, MasterMaxVelocity) == 56);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, ErrorID) == 60);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutCount) == 64);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, LatchedMaster) == 72);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, UpdateLatch) == 80);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CamMasterFactor) == 84);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, StartPosition) == 120);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, ActiveInternal) == 124);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, PendingErrorID) == 128);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutCountInternal) == 140);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, LatchedVelocityOffset) == 148);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CamIndex) == 168);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, MasterVelocityLimit) == 172);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, State) == 176);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CyclicLockToken) == 180);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, LatchOffset) == 192);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, ArithSlot) == 200);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, CutPositionChange) == 208);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, VarSlot) == 220);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, LogicSlot) == 232);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, LatchedKnifeRadius) == 236);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, VariableShadow) == 244);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, Enable) == 248);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, Active) == 251);
static_assert(offsetof(MC_ZK_CrossCutterControl_typ, InCam) == 258);

extern "C" __attribute__((visibility("default"))) void MC_ZK_CrossCutterControl(
    MC_ZK_CrossCutterControl_typ* instance);

namespace mc {

// The input check: 0 when the inputs are valid; 1 when not, with 29217 set
// as the block's pending error (state 110, the running cutter is stopped
// first) while it is Active, else as its ErrorID (state 255). The slave
// must be latched and have a period.
uint8_t ErrorInputsValid114(MC_ZK_CrossCutterControl_typ* b);

}  // namespace mc
