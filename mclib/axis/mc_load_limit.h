// The load-limit blocks: an application limits the torque that the drive
// of a real axis may deliver. None of them computes a limit: each points
// the drive's torque limiter at sources that it feeds, and gives the
// limiter its default sources back when it ends.
//
// MC_LimitLoad (FB 133) feeds one limit per direction through a cyclic
// write channel into an R4 variable of the axis's shared variable block, so
// that a new Load acts from the next network cycle without parameter
// traffic. Two instances with different directions may run on one axis.
//
// MC_ZK_LimitLoad (FB 134) sets the four acceleration and deceleration
// limits from values (variables of the same variable block) or from drive
// ParIDs; MC_ZK_LimitLoadCam (FB 135) takes position-dependent limits from
// two drive curve blocks that map the actual position through cam data.
// An Update edge takes changed inputs over while they are active.
//
// Limits go to the drive in its torque-limit unit, unchanged, also for an
// inverse count direction (which only swaps the limiter's ParIDs). An error
// found while limits may be in force is shown once the switch-off list is
// done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_command.h"
#include "mc_data_object_index.h"
#include "mc_frame.h"
#include "mc_list.h"

// The instances as the application declares them (BOOL one byte).

struct MC_LimitLoad_typ {  // FB 133, 41 bytes used
  MOVIQAXIS_typ* Axis;          // 0
  float Load;                   // 4: torque-limit unit of the drive, >= 0
  uint8_t Direction;            // 8: 0 positive, 1 negative, 2 both
  uint8_t reserved9;
  uint16_t ErrorID;             // 10: output
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint8_t LatchedDirection;     // 16
  uint8_t BusyFlag;             // 17
  uint8_t ActiveFlag;           // 18
  uint8_t LimitFlag;            // 19
  uint16_t InternalErrorID;     // 20
  uint8_t ErrorFlag;            // 22
  uint8_t State;                // 23
  uint8_t ParListToken;         // 24
  uint8_t CyclicToken;          // 25
  uint8_t VariableHeld;         // 26 (placed here): the block holds its variable bit of LoadLimitUse
  uint8_t SlotInfo;             // 27: read record of the status channel
  uint16_t ImageOffset;         // 28: ParID 1481 in the cyclic read image
  uint16_t VarSlot;             // 30: slot of the variable block
  uint16_t PendingErrorID;      // 32: shown once the limits are switched off
  uint8_t WriteSlot;            // 34: the cyclic write slot that carries Load
  uint8_t VariableOffset;       // 35: 0 variable 0, 8 variable 1
  uint8_t Enable;               // 36: input
  uint8_t Busy;                 // 37
  uint8_t Active;               // 38: the limit is in force
  uint8_t TorqueLimited;        // 39: the drive limits the torque in the block's direction
  uint8_t Error;                // 40
  uint8_t reserved41[3];
};
static_assert(sizeof(MC_LimitLoad_typ) == 44);
static_assert(offsetof(MC_LimitLoad_typ, Load) == 4);
static_assert(offsetof(MC_LimitLoad_typ, Direction) == 8);
static_assert(offsetof(MC_LimitLoad_typ, ErrorID) == 10);
static_assert(offsetof(MC_LimitLoad_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_LimitLoad_typ, LatchedDirection) == 16);
static_assert(offsetof(MC_LimitLoad_typ, LimitFlag) == 19);
static_assert(offsetof(MC_LimitLoad_typ, InternalErrorID) == 20);
static_assert(offsetof(MC_LimitLoad_typ, ErrorFlag) == 22);
static_assert(offsetof(MC_LimitLoad_typ, State) == 23);
static_assert(offsetof(MC_LimitLoad_typ, ParListToken) == 24);
static_assert(offsetof(MC_LimitLoad_typ, CyclicToken) == 25);
static_assert(offsetof(MC_LimitLoad_typ, SlotInfo) == 27);
static_assert(offsetof(MC_LimitLoad_typ, ImageOffset) == 28);
static_assert(offsetof(MC_LimitLoad_typ, VarSlot) == 30);
static_assert(offsetof(MC_LimitLoad_typ, PendingErrorID) == 32);
static_assert(offsetof(MC_LimitLoad_typ, WriteSlot) == 34);
static_assert(offsetof(MC_LimitLoad_typ, VariableOffset) == 35);
static_assert(offsetof(MC_LimitLoad_typ, Enable) == 36);
static_assert(offsetof(MC_LimitLoad_typ, Error) == 40);

struct MC_ZK_LimitLoad_typ {  // FB 134, 91 bytes used
  MOVIQAXIS_typ* Axis;          // 0
  float LoadPosAccel;           // 4: acceleration limit, positive direction, >= 0
  float LoadPosDecel;           // 8
  float LoadNegAccel;           // 12
  float LoadNegDecel;           // 16
  uint8_t Mode;                 // 20: 0, or 1 = the feed-forward current through the limiter
  uint8_t reserved21;
  uint16_t LoadPosAccelParID;   // 22: the ParID that supplies the limit instead; 0 = the value
  uint16_t LoadPosDecelParID;   // 24
  uint16_t LoadNegAccelParID;   // 26
  uint16_t LoadNegDecelParID;   // 28
  uint16_t ErrorID;             // 30: output
  MOVIQAXIS_typ* LatchedAxis;   // 32
  uint8_t LatchedMode;          // 36
  uint8_t UpdateSeen;           // 37
  uint8_t BusyFlag;             // 38
  uint8_t ActiveFlag;           // 39
  uint8_t LimitFlag;            // 40
  uint8_t ErrorFlag;            // 41
  uint16_t InternalErrorID;     // 42
  uint8_t UpdateDoneFlag;       // 44
  uint8_t State;                // 45
  uint8_t ListNextState;        // 46: taken when the pending list is done
  uint8_t ParListToken;         // 47
  uint8_t CyclicToken;          // 48
  uint8_t reserved49;
  uint8_t SlotInfo;             // 50
  uint8_t reserved51;
  uint16_t ImageOffset;         // 52
  uint16_t VarSlot;             // 54
  uint16_t PendingErrorID;      // 56
  uint8_t reserved58;
  uint8_t ChangeMask;           // 59: bits 0..3 values, 4..7 limiter sources of the next list
  float LatchedLoads[4];        // 60: as last sent, in input order
  uint16_t LatchedParIDs[4];    // 76: as last sent
  uint8_t Enable;               // 84: input
  uint8_t Update;               // 85: input
  uint8_t Busy;                 // 86
  uint8_t Active;               // 87
  uint8_t TorqueLimited;        // 88: any limit of the limiter is active
  uint8_t Error;                // 89
  uint8_t UpdateDone;           // 90
  uint8_t reserved91;
};
static_assert(sizeof(MC_ZK_LimitLoad_typ) == 92);
static_assert(offsetof(MC_ZK_LimitLoad_typ, Mode) == 20);
static_assert(offsetof(MC_ZK_LimitLoad_typ, LoadPosAccelParID) == 22);
static_assert(offsetof(MC_ZK_LimitLoad_typ, LoadNegDecelParID) == 28);
static_assert(offsetof(MC_ZK_LimitLoad_typ, ErrorID) == 30);
static_assert(offsetof(MC_ZK_LimitLoad_typ, LatchedAxis) == 32);
static_assert(offsetof(MC_ZK_LimitLoad_typ, InternalErrorID) == 42);
static_assert(offsetof(MC_ZK_LimitLoad_typ, State) == 45);
static_assert(offsetof(MC_ZK_LimitLoad_typ, CyclicToken) == 48);
static_assert(offsetof(MC_ZK_LimitLoad_typ, SlotInfo) == 50);
static_assert(offsetof(MC_ZK_LimitLoad_typ, ImageOffset) == 52);
static_assert(offsetof(MC_ZK_LimitLoad_typ, PendingErrorID) == 56);
static_assert(offsetof(MC_ZK_LimitLoad_typ, ChangeMask) == 59);
static_assert(offsetof(MC_ZK_LimitLoad_typ, LatchedLoads) == 60);
static_assert(offsetof(MC_ZK_LimitLoad_typ, LatchedParIDs) == 76);
static_assert(offsetof(MC_ZK_LimitLoad_typ, Enable) == 84);
static_assert(offsetof(MC_ZK_LimitLoad_typ, UpdateDone) == 90);

struct MC_ZK_LimitLoadCam_typ {  // FB 135, 87 bytes used
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t PosCamDataIndex;     // 4: 1..20, 0 = no positive curve
  uint8_t reserved6[2];
  int32_t PosInputFactor;       // 8: >= 0
  int32_t PosOutputFactor;      // 12
  uint16_t NegCamDataIndex;     // 16
  uint8_t reserved18[2];
  int32_t NegInputFactor;       // 20: >= 0
  int32_t NegOutputFactor;      // 24
  uint8_t Mode;                 // 28
  uint8_t reserved29;
  uint16_t ErrorID;             // 30
  MOVIQAXIS_typ* LatchedAxis;   // 32
  uint8_t LatchedMode;          // 36
  uint8_t UpdateSeen;           // 37
  uint8_t UpdateDoneFlag;       // 38
  uint8_t State;                // 39
  uint16_t LatchedPosIndex;     // 40: as last sent
  uint16_t LatchedNegIndex;     // 42
  int32_t LatchedPosInput;      // 44
  int32_t LatchedPosOutput;     // 48
  int32_t LatchedNegInput;      // 52
  int32_t LatchedNegOutput;     // 56
  uint8_t BusyFlag;             // 60
  uint8_t ActiveFlag;           // 61
  uint8_t LimitFlag;            // 62
  uint8_t ErrorFlag;            // 63
  uint16_t InternalErrorID;     // 64
  uint8_t ListNextState;        // 66
  uint8_t ParListToken;         // 67
  uint8_t CyclicToken;          // 68
  uint8_t reserved69;
  uint8_t SlotInfo;             // 70
  uint8_t reserved71;
  uint16_t ImageOffset;         // 72
  uint16_t CurveSlot;           // 74: positive curve; the negative one is the next slot
  uint16_t PendingErrorID;      // 76
  uint8_t ChangeMask;           // 78: 0x30 positive, 0xC0 negative limiter source in the next list
  uint8_t reserved79;
  uint8_t Enable;               // 80
  uint8_t Update;               // 81
  uint8_t Busy;                 // 82
  uint8_t Active;               // 83
  uint8_t TorqueLimited;        // 84
  uint8_t Error;                // 85
  uint8_t UpdateDone;           // 86
  uint8_t reserved87;
};
static_assert(sizeof(MC_ZK_LimitLoadCam_typ) == 88);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, PosInputFactor) == 8);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, NegCamDataIndex) == 16);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, NegOutputFactor) == 24);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, Mode) == 28);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, ErrorID) == 30);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, State) == 39);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, LatchedPosIndex) == 40);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, LatchedNegOutput) == 56);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, BusyFlag) == 60);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, InternalErrorID) == 64);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, ListNextState) == 66);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, SlotInfo) == 70);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, ImageOffset) == 72);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, CurveSlot) == 74);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, PendingErrorID) == 76);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, ChangeMask) == 78);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, Enable) == 80);
static_assert(offsetof(MC_ZK_LimitLoadCam_typ, UpdateDone) == 86);

extern "C" {
__attribute__((visibility("default"))) void MC_LimitLoad(MC_LimitLoad_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_LimitLoad(MC_ZK_LimitLoad_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_LimitLoadCam(MC_ZK_LimitLoadCam_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_LIMIT_LOAD = 133;
inline constexpr uint16_t mcFB_ZK_LIMIT_LOAD = 134;
inline constexpr uint16_t mcFB_ZK_LIMIT_LOAD_CAM = 135;

// The drive's torque limiter.
enum McTorqueLimiterParID : uint16_t {
  mcPAR_TL_MODE = 1480,        // 2 limits on, 1 off
  mcPAR_TL_STATUS = 1481,      // low byte: bits 0, 2 positive, 1, 3 negative direction
  mcPAR_TL_ADD_CURRENT = 1483,  // ParID of an additive current through the limiter, 0 none
  mcPAR_TL_T1_POS = 1484,      // source of the acceleration limit, positive direction
  mcPAR_TL_T1_NEG = 1485,
  mcPAR_TL_T2_POS = 1486,      // source of the deceleration limit, positive direction
  mcPAR_TL_T2_NEG = 1487,
  mcPAR_TL_INTERNAL = 1488,
};
// The limiter's default sources and the feed-forward current.
enum McTorqueLimiterDefault : uint16_t {
  mcTL_DEFAULT_T1_POS = 248,
  mcTL_DEFAULT_T1_NEG = 249,
  mcTL_DEFAULT_T2_POS = 348,
  mcTL_DEFAULT_T2_NEG = 349,
  mcTL_FEED_FORWARD_CURRENT = 281,
};
inline constexpr uint16_t mcTL_MODE_ON = 2;
inline constexpr uint16_t mcTL_MODE_OFF = 1;

// Bits of the axis object's LoadLimitUse.
enum McLoadLimitUse : uint8_t {
  mcLLU_POS = 0x3,       // the positive direction's limits are taken
  mcLLU_NEG = 0xC,
  mcLLU_BOTH = 0xF,
  mcLLU_VARIABLE0 = 0x10,  // variable 0 of the shared variable block feeds an MC_LimitLoad
  mcLLU_VARIABLE1 = 0x20,
};

// States of MC_LimitLoad.
enum McLimitLoadState : uint8_t {
  mcLL_IDLE = 0,
  mcLL_VARIABLE_BLOCK = 1,  // the shared variable block is found or created
  mcLL_CREATE_WAIT = 2,
  mcLL_STATUS_CHANNEL = 6,  // 6..8: the cyclic read of the limiter status
  mcLL_WRITE_CHANNEL = 9,   // 9..10: the cyclic write of Load
  mcLL_SWITCH_ON = 13,      // the limiter pointed at the variable
  mcLL_SWITCH_ON_WAIT = 14,
  mcLL_ACTIVE = 15,
  mcLL_SWITCH_OFF = 16,
  mcLL_SWITCH_OFF_WAIT = 17,
  mcLL_ERROR = 255,
};

// The start checks of every load-limit block on its Axis input: the axis
// is valid (then latched, and the block busy), its start-up has ended and
// it is a real axis whose drive has the torque limiter. 0 admitted,
// mcLL_ADMIT_STAY while the start-up runs, else the ErrorID.
inline constexpr uint16_t mcLL_ADMIT_STAY = 1;
uint16_t load_limit_admit(MOVIQAXIS_typ* axis, MOVIQAXIS_typ** latched, uint8_t* busy);
// A block found the communication with the drive lost: the channel's next
// start-up gives the limiter its defaults back and clears LoadLimitUse.
void request_limiter_reset(const MOVIQAXIS_typ* axis);

// One call of a load-limit block around its state loop: the early return
// while it is quiet, the network check (a lost communication ends the block
// with 29265, traced once, after `lost` gave back what the block holds, and
// asks for the limiter reset), the state loop `steps` (it gets the event so
// far and returns the event to trace, 0 none) and the outputs from the
// internal copies.
template <class I>
void run_load_limit(I* p, uint16_t fb, uint16_t (*steps)(I*, uint16_t), void (*lost)(I*)) {
  if (p == nullptr) return;
  if (p->Enable == 0 && p->Busy == 0 && p->Error == 0) return;
  constexpr bool kUpdate = requires { p->UpdateDone; };
  uint16_t event = 0;
  const bool lost_before = p->State == 255 && p->InternalErrorID == mcERR_NETWORK_LOST;
  if (checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->BusyFlag, &p->ErrorFlag, &p->InternalErrorID, &p->State,
                    &p->ActiveFlag) == 0) {
    lost(p);
    request_limiter_reset(p->LatchedAxis);
    if (!lost_before) event = McTraceFbError;
  }
  p->Busy = p->Active = p->TorqueLimited = p->Error = 0;
  if constexpr (kUpdate) p->UpdateDone = 0;
  p->ErrorID = 0;
  event = steps(p, event);
  if (event != 0) writeNetTraceInfo(event | (uint32_t{fb} << 16), p->LatchedAxis, p->InternalErrorID);
  if (p->InternalErrorID != 0) {
    p->ErrorFlag = 1;
    p->BusyFlag = p->ActiveFlag = p->LimitFlag = 0;
    if constexpr (kUpdate) p->UpdateDoneFlag = 0;
    p->Error = 1;
    p->ErrorID = p->InternalErrorID;
    return;
  }
  p->Busy = p->BusyFlag;
  p->Active = p->ActiveFlag;
  p->TorqueLimited = p->LimitFlag;
  p->Error = p->ErrorFlag;
  if constexpr (kUpdate) p->UpdateDone = p->UpdateDoneFlag;
}

}  // namespace mc
