// MC_ZK_CamTransition (FB 94): a slave on a repeating cam in the slave
// drive's cam automat. The cam repeats every MasterInterval of master
// travel while the slave advances by SlaveInterval; between the cycles a
// gap compensation can make up the difference (option bit 0). The slave
// enters from standstill, optionally through a lead-in compensation
// (option bit 1), and leaves into standstill, optionally through a
// lead-out compensation from an exit position (option bit 2); it enters
// again on the next request. The master factor can follow the master
// speed (AdaptMasterFactor), and a rising Update changes the cam online.
//
// The drive does the transitions itself: an enter logic, an exit
// comparator and an exit trigger in the slave drive's function blocks turn
// the requests (and EnterParID, ExitParID) into automat events; the block
// writes the requests and reads the automat's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/par_list.h"

inline constexpr uint16_t mcFB_ZK_CAM_TRANSITION = 94;

struct MC_ZK_CamTransition_typ {        // 280 bytes
  MOVIQAXIS_typ* Master;                // 0: input; null with a MasterParID: the slave's drive
  MOVIQAXIS_typ* Slave;                 // 4: input
  float LeadInMasterDistance;           // 8: input: master units (option bit 1)
  float LeadInSlaveDistance;            // 12: input: slave units
  float LeadInEntryDistance;            // 16: input: master units inside the cam
  float LeadOutMasterDistance;          // 20: input: master units (option bit 2)
  float LeadOutSlaveDistance;           // 24: input: slave units
  float ExitPosition;                   // 28: input: master units from the cam start
  float SlaveTailDistance;              // 32: input: slave units
  float MasterInterval;                 // 36: input: master units, at least one drive unit
  float SlaveInterval;                  // 40: input: slave units per cam cycle
  float MasterStartPosition;            // 44: input: master units
  float MasterFactor;                   // 48: input: rounded, at least 1
  float SlaveFactor;                    // 52: input: rounded half away from zero
  uint8_t CamTableID;                   // 56: input: 1..14, 253 the built-in linear profile
  uint8_t reserved57;
  uint16_t MasterParID;                 // 58: input: 0 the master axis's position
  float MasterMaxVelocity;              // 60: input: master units/s; <= 0.5 the master's own
  uint16_t EnterParID;                  // 64: input: 0 the drive variable V.2
  uint16_t ExitParID;                   // 66: input: 0 the drive variable V.2
  uint16_t TransitionOptions;           // 68: input: 0..7
  uint16_t AdaptMasterFactor;           // 70: input: 0 or 1
  float AdaptTime;                      // 72: input: s
  uint16_t ErrorID;                     // 76: output
  uint8_t reserved78[2];
  MOVIQAXIS_typ* LatchedMaster;         // 80: the slave itself when only a MasterParID is given
  MOVIQAXIS_typ* LatchedSlave;          // 84
  // The inputs as the last accepted check latched them; distances in
  // master or slave drive units.
  int32_t LeadInMasterDrive;            // 88
  int32_t LeadInSlaveDrive;             // 92
  int32_t LeadInEntryDrive;             // 96
  int32_t LeadOutMasterDrive;           // 100
  int32_t LeadOutSlaveDrive;            // 104: 0 without option bit 2
  int32_t ExitPositionDrive;            // 108: the cam's master length without option bit 2
  int32_t TailDrive;                    // 112
  int32_t MasterIntervalDrive;          // 116
  int32_t SlaveIntervalDrive;           // 120
  int32_t MasterStartDrive;             // 124
  int32_t LatchedMasterFactor;          // 128
  int32_t LatchedSlaveFactor;           // 132
  uint16_t CamDataIndex;                // 136: CamTableID, or 0xFFFF for 253
  uint16_t LatchedMasterParID;          // 138
  float MasterVelocityLimit;            // 140: MasterMaxVelocity as latched
  uint16_t LatchedEnterParID;           // 144
  uint16_t LatchedExitParID;            // 146
  uint16_t LatchedOptions;              // 148
  uint16_t LatchedAdapt;                // 150
  float LatchedAdaptTime;               // 152
  uint16_t InternalErrorID;             // 156
  uint16_t PendingErrorID;              // 158: reported once the slave stands
  // The gaps between two cams (interval less the cam's length) and their
  // values at the last list the drive took.
  int32_t MasterGap;                    // 160: master drive units
  int32_t SlaveGap;                     // 164: slave drive units
  int32_t SentMasterGap;                // 168
  int32_t SentSlaveGap;                 // 172
  int32_t CamMasterPeriod;              // 176
  int32_t CamSlavePeriod;               // 180
  // The first slot of each drive block reserved on the slave's drive.
  uint16_t ArithSlot;                   // 184: one slot
  uint16_t CmpSlot;                     // 186: three
  uint16_t MuxSlot;                     // 188: one
  uint16_t EvwrSlot;                    // 190: four
  uint16_t VarSlot;                     // 192: one
  uint16_t LogicSlot;                   // 194: four
  uint16_t PidSlot;                     // 196: one, with AdaptMasterFactor and a MasterParID
  // The automat's state index, its cam type and the pid block's output in
  // the slave drive's cyclic read image.
  uint16_t StateSlotOffset;             // 198
  uint16_t CamTypeSlotOffset;           // 200
  uint16_t PidSlotOffset;               // 202
  uint8_t StateSlotIndex;               // 204
  uint8_t CamTypeSlotIndex;             // 205
  uint8_t PidSlotIndex;                 // 206
  uint8_t SendType;                     // 207
  uint8_t SendChannelIndex;             // 208: 0..2
  uint8_t ReceiveChannelIndex;          // 209: 0..4
  uint8_t SendLockToken;                // 210
  uint8_t ReceiveLockToken;             // 211
  uint8_t MasterParListToken;           // 212
  uint8_t SlaveParListToken;            // 213
  uint8_t CyclicLockToken;              // 214
  uint8_t State;                        // 215
  uint16_t MasterSourceParID;           // 216: the ParID of the master position on the slave's drive
  uint8_t CommandCounter;               // 218: the slave's command counter as this block raised it
  uint8_t TargetState;                  // 219: the state after a list
  uint8_t Enable;                       // 220: input
  uint8_t Update;                       // 221: input, rising edge
  uint8_t EnterCam;                     // 222: input, rising edge
  uint8_t ExitCam;                      // 223: input, rising edge
  uint8_t Active;                       // 224: output
  uint8_t Busy;                         // 225: output
  uint8_t CommandAborted;               // 226: output
  uint8_t Error;                        // 227: output
  uint8_t UpdateDone;                   // 228: output, written directly
  uint8_t InSync;                       // 229: output
  uint8_t InLeadIn;                     // 230: output
  uint8_t InCam;                        // 231: output
  uint8_t InCompensation;               // 232: output
  uint8_t SpareOutput;                  // 233: output, always FALSE
  uint8_t InLeadOut;                    // 234: output
  // Working copies of the outputs, copied to them at the end of each call.
  uint8_t ActiveInternal;               // 235
  uint8_t BusyInternal;                 // 236
  uint8_t AbortedInternal;              // 237
  uint8_t ErrorInternal;                // 238
  uint8_t InSyncInternal;               // 239
  uint8_t InLeadInInternal;             // 240
  uint8_t InCamInternal;                // 241
  uint8_t InCompensationInternal;       // 242
  uint8_t InLeadOutInternal;            // 243
  // Edge memories, requests and flags.
  uint8_t UpdateLatch;                  // 244
  uint8_t EnterCamLatch;                // 245
  uint8_t ExitCamLatch;                 // 246
  uint8_t UpdateRequest;                // 247: an Update to check and send
  uint8_t EnterCamRequest;              // 248
  uint8_t ExitCamRequest;               // 249
  uint8_t ReadsReady;                   // 250: the cyclic reads are set up
  uint8_t UpdateSent;                   // 251
  uint8_t TransitionPending;            // 252: signal 1 still to send
  uint8_t reserved253[3];
  // The values the drive took for the exit comparator's threshold and the
  // inputs of the exit trigger and the enter logic (sent again only when
  // they change).
  ParShadow ExitThresholdShadow;        // 256
  ParShadow ExitInputShadow;            // 264
  ParShadow EnterInputShadow;           // 272
};
static_assert(sizeof(MC_ZK_CamTransition_typ) == 280);
static_assert(offsetof(MC_ZK_CamTransition_typ, LeadInMasterDistance) == 8);
static_assert(offsetof(MC_ZK_CamTransition_typ, SlaveTailDistance) == 32);
static_assert(offsetof(MC_ZK_CamTransition_typ, MasterFactor) == 48);
static_assert(offsetof(MC_ZK_CamTransition_typ, CamTableID) == 56);
static_assert(offsetof(MC_ZK_CamTransition_typ, MasterParID) == 58);
static_assert(offsetof(MC_ZK_CamTransition_typ, EnterParID) == 64);
static_assert(offsetof(MC_ZK_CamTransition_typ, AdaptTime) == 72);
static_assert(offsetof(MC_ZK_CamTransition_typ, ErrorID) == 76);
static_assert(offsetof(MC_ZK_CamTransition_typ, LatchedMaster) == 80);
static_assert(offsetof(MC_ZK_CamTransition_typ, LeadInMasterDrive) == 88);
static_assert(offsetof(MC_ZK_CamTransition_typ, CamDataIndex) == 136);
static_assert(offsetof(MC_ZK_CamTransition_typ, InternalErrorID) == 156);
static_assert(offsetof(MC_ZK_CamTransition_typ, MasterGap) == 160);
static_assert(offsetof(MC_ZK_CamTransition_typ, ArithSlot) == 184);
static_assert(offsetof(MC_ZK_CamTransition_typ, StateSlotOffset) == 198);
static_assert(offsetof(MC_ZK_CamTransition_typ, State) == 215);
static_assert(offsetof(MC_ZK_CamTransition_typ, MasterSourceParID) == 216);
static_assert(offsetof(MC_ZK_CamTransition_typ, Enable) == 220);
static_assert(offsetof(MC_ZK_CamTransition_typ, Active) == 224);
static_assert(offsetof(MC_ZK_CamTransition_typ, InLeadOut) == 234);
static_assert(offsetof(MC_ZK_CamTransition_typ, ActiveInternal) == 235);
static_assert(offsetof(MC_ZK_CamTransition_typ, TransitionPending) == 252);
static_assert(offsetof(MC_ZK_CamTransition_typ, ExitThresholdShadow) == 256);

extern "C" __attribute__((visibility("default"))) void MC_ZK_CamTransition(
    MC_ZK_CamTransition_typ* instance);
