// MC_ZK_InitModPos (FB number 14): gives an axis a new position period and
// units factor. With a period the drive gets the period and is told to
// ignore its software end positions; without one a real axis gets its
// software end positions back. Then the axis object takes the period (the
// position within the period is rebuilt from the actual position), the
// factor with its inverse and rounding offset, and its limits in user units
// for the new factor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_command.h"
#include "mc_list.h"

// The instance as the application declares it (40 bytes).
struct MC_ZK_InitModPos_typ {
  MOVIQAXIS_typ* Axis;       // 0
  int32_t Period;            // 4: input, drive units; 0 = no period
  uint32_t Factor;           // 8: input, drive units per user unit; 0 is taken as 1
  uint16_t ErrorID;          // 12: output
  uint8_t reserved14[2];
  MOVIQAXIS_typ* LatchedAxis;  // 16
  int32_t LatchedPeriod;     // 20
  uint32_t LatchedFactor;    // 24
  uint16_t InternalErrorID;  // 28
  uint8_t State;             // 30
  uint8_t ParListToken;      // 31
  uint8_t Execute;           // 32
  uint8_t Done;              // 33: output
  uint8_t Busy;              // 34: output
  uint8_t Error;             // 35: output
  uint8_t ErrorFlag;         // 36
  uint8_t ExecuteSeen;       // 37
  uint8_t edge;              // 38: a rising Execute not yet taken
  uint8_t done_flag;         // 39: Done while Execute stays TRUE
};
static_assert(sizeof(MC_ZK_InitModPos_typ) == 40);
static_assert(offsetof(MC_ZK_InitModPos_typ, Period) == 4);
static_assert(offsetof(MC_ZK_InitModPos_typ, Factor) == 8);
static_assert(offsetof(MC_ZK_InitModPos_typ, ErrorID) == 12);
static_assert(offsetof(MC_ZK_InitModPos_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_InitModPos_typ, LatchedPeriod) == 20);
static_assert(offsetof(MC_ZK_InitModPos_typ, LatchedFactor) == 24);
static_assert(offsetof(MC_ZK_InitModPos_typ, InternalErrorID) == 28);
static_assert(offsetof(MC_ZK_InitModPos_typ, State) == 30);
static_assert(offsetof(MC_ZK_InitModPos_typ, ParListToken) == 31);
static_assert(offsetof(MC_ZK_InitModPos_typ, Execute) == 32);
static_assert(offsetof(MC_ZK_InitModPos_typ, Done) == 33);
static_assert(offsetof(MC_ZK_InitModPos_typ, Busy) == 34);
static_assert(offsetof(MC_ZK_InitModPos_typ, Error) == 35);
static_assert(offsetof(MC_ZK_InitModPos_typ, ErrorFlag) == 36);
static_assert(offsetof(MC_ZK_InitModPos_typ, ExecuteSeen) == 37);

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitModPos(
    MC_ZK_InitModPos_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_INIT_MOD_POS = 14;

// McParIDTable roles the block sends.
inline constexpr uint8_t mcROLE_IGNORE_SW_ENDS = 1;
inline constexpr uint8_t mcROLE_PERIOD = 28;

// States of the block.
enum McInitModPosState : uint8_t {
  mcIMP_IDLE = 0,
  mcIMP_SEND = 1,
  mcIMP_WAIT_LIST = 2,
  mcIMP_APPLY = 3,
  mcIMP_DONE = 4,
  mcIMP_ERROR = 255,
};

}  // namespace mc
