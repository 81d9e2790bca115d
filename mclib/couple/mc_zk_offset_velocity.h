// MC_ZK_OffsetVelocity (FB 127): moves the offset of a coupled slave at a
// commanded speed. The offset runs in the slave's offset profile block (held
// under FB 58, as for MC_ZK_Offset) in the block's velocity mode, on the
// automat's additive slave input. The target speed is Velocity (written
// every cycle through a cyclic write channel into a drive variable), a drive
// value named by VelocityParID, or, with a trigger ParID, the speed, its
// negation or 0 as a small network of drive blocks selects from the
// positive and negative triggers.
//
// The block holds the slave's offset record (FB 58), so it excludes
// MC_ZK_Offset and MC_ZK_OffsetZone (29277). Its record's mode word is 0: a
// coupling start always resets the offset it made.
//
// States: 0 idle (checks, claim, speeds), 1 the drive blocks created (the
// network only once: its slots stay with the axis), 6..8 the cyclic read of
// the profile block's status and output, 9 and 10 the cyclic write of the
// speed (without VelocityParID), 20 running, 30 a new acceleration or the
// start at the coupling's return, 40 the stop (mode 0, the offset stays),
// 50 the coupling ended: the block's status back at 0, 150 the list's
// answer, 255 error. Errors once the drive blocks exist stop the offset
// first and show when the stop is accepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_ZK_OFFSET_VELOCITY = 127;

struct MC_ZK_OffsetVelocity_typ {    // 100 bytes
  MOVIQAXIS_typ* Slave;              // 0: input
  float Velocity;                    // 4: input: slave units/s, signed
  float Acceleration;                // 8: input: slave units/s^2
  uint16_t VelocityParID;            // 12: input: 0 or the ParID of the target speed
  uint16_t PositiveParID;            // 14: input: 0 or the ParID of the positive trigger
  uint16_t NegativeParID;            // 16: input: 0 or the ParID of the negative trigger
  uint16_t ErrorID;                  // 18: output
  float ActualOffset;                // 20: output: the block's output in slave units
  MOVIQAXIS_typ* LatchedAxis;        // 24
  float SpeedUnits;                  // 28: Velocity in slave drive units/s
  float AccelerationUnits;           // 32: Acceleration in slave drive units/s^2
  uint16_t LatchedVelocityParID;     // 36
  uint16_t LatchedPositiveParID;     // 38
  uint16_t LatchedNegativeParID;     // 40
  uint8_t ValidInternal;             // 42
  uint8_t BusyInternal;              // 43
  uint8_t ErrorInternal;             // 44
  uint8_t reserved45;
  uint16_t ErrorNumber;              // 46
  uint16_t PendingError;             // 48: shown once the stop list is accepted
  uint8_t ParListToken;              // 50
  uint8_t CyclicToken;               // 51
  uint16_t VarSlot;                  // 52: the speed and the factor -1
  uint16_t ProfileSlot;              // 54: held under FB 58
  uint16_t MuxSlot;                  // 56
  uint16_t BitSlot;                  // 58
  uint16_t CmpSlot;                  // 60: comparators c and c + 1
  uint16_t ArithSlot;                // 62
  uint8_t State;                     // 64
  uint8_t NextState;                 // 65
  uint16_t LatchedAxisState;         // 66: the PLCopenAxisState last seen while coupled
  uint8_t BlockStarted;              // 68: the profile block put into the velocity mode
  uint8_t ShiftToken;                // 69
  uint8_t AtSpeedInternal;           // 70
  uint8_t reserved71;
  uint16_t StatusOffset;             // 72: block status in the cyclic read image
  uint8_t CyclicRecords[2];          // 74: the two read channels' bookkeeping
  uint16_t OutputOffset;             // 76: block output in the cyclic read image
  uint8_t ExpectedCounter;           // 78: the image counter that shows the last speed
  uint8_t reserved79;
  uint16_t WriteSlot;                // 80: the speed's slot in the cyclic write image
  uint8_t reserved82[2];
  float LastSpeed;                   // 84: drive units/s, the speed last written
  uint32_t UnitsFactor;              // 88: the slave's drive units per user unit
  uint8_t Enable;                    // 92: input
  uint8_t Valid;                     // 93: output
  uint8_t Busy;                      // 94: output
  uint8_t Error;                     // 95: output
  uint8_t AtVelocity;                // 96: output
  uint8_t Stale;                     // 97: a speed change not yet in the cyclic image
  uint8_t reserved98[2];
};
static_assert(sizeof(MC_ZK_OffsetVelocity_typ) == 100);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, VelocityParID) == 12);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, ErrorID) == 18);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, ActualOffset) == 20);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, LatchedAxis) == 24);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, LatchedVelocityParID) == 36);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, ErrorNumber) == 46);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, VarSlot) == 52);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, ArithSlot) == 62);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, State) == 64);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, StatusOffset) == 72);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, OutputOffset) == 76);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, WriteSlot) == 80);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, LastSpeed) == 84);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, Enable) == 92);
static_assert(offsetof(MC_ZK_OffsetVelocity_typ, Stale) == 97);

namespace mc {

// One step of the block; returns the error number (0 none).
uint16_t OffsetVelocityFunction(MC_ZK_OffsetVelocity_typ* b);

}  // namespace mc

// The block: nothing while Enable, Busy and Error are all FALSE, else one
// step of OffsetVelocityFunction.
extern "C" __attribute__((visibility("default"))) void MC_ZK_OffsetVelocity(
    MC_ZK_OffsetVelocity_typ* instance);
