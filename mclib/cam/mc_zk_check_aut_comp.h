// MC_ZK_CheckAutCompensation (FB 103): the execute-type block that lets an
// application test a compensation gear of the cam automat before it
// programs it. The slave's drive calculates, in a drive curve block that
// the block creates and parameterises: whether a compensation with the
// given master and slave distances keeps the slave's speed and acceleration
// limits (mode 1), the smallest master distance for the slave distance
// (mode 2), or the largest slave distance in positive (3) or negative (4)
// direction for the master distance. One check at a time runs per drive
// channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_CHECK_AUT_COMP = 103;

// The instance (136 bytes).
struct MC_ZK_CheckAutCompensation_typ {
  MOVIQAXIS_typ* Master;         // 0: input: null takes the master values in drive units
  MOVIQAXIS_typ* Slave;          // 4: input
  uint16_t Mode;                 // 8: input: 1..4
  uint8_t reserved10[2];
  float MasterMaxVelocity;       // 12: input: master user units/s
  float MasterCompDistance;      // 16: input: master user units
  float SlaveCompDistance;       // 20: input: slave user units
  float StartSlope;              // 24: input: slave/master speed ratio at the start
  float EndSlope;                // 28: input: and at the end
  float SlaveMaxVelocity;        // 32: input: below 0.5 once scaled: the axis's limit
  float SlaveMinVelocity;        // 36: input
  float SlaveMaxAccel1;          // 40: input: below 0.1 once scaled: the axis's limit
  float SlaveMaxAccel2;          // 44: input: likewise
  uint16_t ErrorID;              // 48: output
  uint8_t reserved50[2];
  float ResultDistance;          // 52: output
  MOVIQAXIS_typ* LatchedMaster;  // 56
  MOVIQAXIS_typ* LatchedSlave;   // 60
  uint8_t ExecuteLatch;          // 64: set when started, cleared in a call with Execute FALSE
  uint8_t InternalDone;          // 65
  uint8_t InternalBusy;          // 66
  uint8_t InternalError;         // 67
  float Scaled[9];               // 68: MasterMaxVelocity .. SlaveMaxAccel2 in drive units
  uint16_t LatchedMode;          // 104
  uint16_t ErrorNumber;          // 106
  float Result;                  // 108
  uint8_t ListToken;             // 112
  uint8_t SemaphoreToken;        // 113
  uint16_t CurveSlot;            // 114: slot 0..7 of the curve-block resource
  float ReadValue;               // 116: the drive's result, drive units
  int32_t MasterDistance;        // 120: drive units
  int32_t SlaveDistance;         // 124: drive units
  uint8_t Step;                  // 128
  uint8_t ReadStatus;            // 129: the drive's status: 1 calculating, 0 result valid
  uint8_t Execute;               // 130: input
  uint8_t Done;                  // 131: output
  uint8_t Busy;                  // 132: output
  uint8_t Error;                 // 133: output
  uint8_t reserved134[2];
};
static_assert(sizeof(MC_ZK_CheckAutCompensation_typ) == 136);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, Mode) == 8);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, MasterMaxVelocity) == 12);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, SlaveMaxAccel2) == 44);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, ErrorID) == 48);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, ResultDistance) == 52);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, Scaled) == 68);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, MasterDistance) == 120);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, Step) == 128);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, Execute) == 130);
static_assert(offsetof(MC_ZK_CheckAutCompensation_typ, Error) == 133);

extern "C" __attribute__((visibility("default"))) void MC_ZK_CheckAutCompensation(
    MC_ZK_CheckAutCompensation_typ* b);
