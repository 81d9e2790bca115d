// MC_ZK_Offset (FB 58) and MC_ZK_Phasing (FB 59): a smooth offset of a
// coupled slave's set position, or a phase shift of the master position its
// automat sees, made by a drive profile block (see mc_shift_engine.h). Both
// blocks share one instance layout and one state machine, ShiftFunction;
// the FB number selects the kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_ZK_OFFSET = 58;
inline constexpr uint16_t mcFB_ZK_PHASING = 59;

struct MC_ZK_Shift_typ {             // 124 bytes
  MOVIQAXIS_typ* Slave;              // 0: input
  float Shift;                       // 4: input: master units (phase) or slave units (offset)
  float Velocity;                    // 8: input: units/s; in mode 4 the signed shift speed
  float Acceleration;                // 12: input: units/s^2
  float MasterDistance;              // 16: input: master units, mode 3
  uint16_t Mode;                     // 20: input: profile mode (+256 master source, offset)
  uint16_t ShiftMode;                // 22: input: bit 0 relative, bit 1 kept across couplings
  uint16_t SetValueParID;            // 24: input: 0 or the ParID of the target (speed)
  uint8_t reserved26[2];
  float MasterMaxVelocity;           // 28: input: master units/s; 0.5 or less a default
  uint16_t ErrorID;                  // 32: output
  uint8_t reserved34[2];
  float ActualShift;                 // 36: output: the block's output in user units
  MOVIQAXIS_typ* LatchedAxis;        // 40
  int32_t Target;                    // 44: drive units
  float LatchedVelocity;             // 48
  float LatchedAcceleration;         // 52
  int32_t LatchedMasterDistance;     // 56: master drive units
  uint16_t ProfileMode;              // 60: 1..4
  uint16_t MasterSource;             // 62: 0 or 256
  uint16_t LatchedShiftMode;         // 64
  uint16_t LatchedSetValueParID;     // 66
  float MasterSpeed;                 // 68: master drive units/s
  uint16_t ErrorNumber;              // 72
  uint16_t PendingError;             // 74: shown once the stop list is accepted
  uint16_t LatchedAxisState;         // 76: the PLCopenAxisState last seen while coupled
  uint8_t NextState;                 // 78
  uint8_t State;                     // 79
  uint8_t CyclicToken;               // 80
  uint8_t ParListToken;              // 81
  uint8_t reserved82[2];
  uint32_t UnitsFactor;              // 84: drive units per user unit
  float RoundingTerm;                // 88: half a drive unit in user units
  uint16_t VarSlot;                  // 92
  uint16_t ProfileSlot;              // 94
  uint8_t BlockStarted;              // 96: 0 none, 1 initialised, 2 a target or speed written
  uint8_t reserved97;
  uint16_t StatusOffset;             // 98: block status in the cyclic read image
  uint8_t CyclicRecords[2];          // 100: the two read channels' bookkeeping
  uint16_t OutputOffset;             // 102: block output in the cyclic read image
  uint8_t ShiftToken;                // 104
  uint8_t Enable;                    // 105: input
  uint8_t StartShift;                // 106: input: a rising edge starts a shift (modes 1..3)
  uint8_t RunVelocity;               // 107: input: mode 4, high runs and low stops
  uint8_t Valid;                     // 108: output
  uint8_t Busy;                      // 109: output
  uint8_t Error;                     // 110: output
  uint8_t ShiftDone;                 // 111: output
  uint8_t ShiftStarted;              // 112: output
  uint8_t StartLatch;                // 113
  uint8_t VelocityLatch;             // 114
  uint8_t ValidInternal;             // 115
  uint8_t BusyInternal;              // 116
  uint8_t ErrorInternal;             // 117
  uint8_t DoneInternal;              // 118
  uint8_t StartedInternal;           // 119
  uint8_t StartPending;              // 120
  uint8_t reserved121[3];
};
static_assert(sizeof(MC_ZK_Shift_typ) == 124);
static_assert(offsetof(MC_ZK_Shift_typ, Mode) == 20);
static_assert(offsetof(MC_ZK_Shift_typ, SetValueParID) == 24);
static_assert(offsetof(MC_ZK_Shift_typ, MasterMaxVelocity) == 28);
static_assert(offsetof(MC_ZK_Shift_typ, ActualShift) == 36);
static_assert(offsetof(MC_ZK_Shift_typ, LatchedAxis) == 40);
static_assert(offsetof(MC_ZK_Shift_typ, MasterSpeed) == 68);
static_assert(offsetof(MC_ZK_Shift_typ, NextState) == 78);
static_assert(offsetof(MC_ZK_Shift_typ, UnitsFactor) == 84);
static_assert(offsetof(MC_ZK_Shift_typ, BlockStarted) == 96);
static_assert(offsetof(MC_ZK_Shift_typ, OutputOffset) == 102);
static_assert(offsetof(MC_ZK_Shift_typ, Enable) == 105);
static_assert(offsetof(MC_ZK_Shift_typ, Valid) == 108);
static_assert(offsetof(MC_ZK_Shift_typ, StartPending) == 120);

using MC_ZK_Offset_typ = MC_ZK_Shift_typ;
using MC_ZK_Phasing_typ = MC_ZK_Shift_typ;

namespace mc {

// The states of ShiftFunction.
enum ShiftState : uint8_t {
  mcSHIFT_IDLE = 0,
  mcSHIFT_CREATE = 1,
  mcSHIFT_ERROR = 255,
};

// One step of a shift block of FB number 58 (offset) or 59 (phase); returns
// the error number (0 none). NaN or infinite speeds, accelerations and
// distances are refused with 29217 where they are latched.
uint16_t ShiftFunction(MC_ZK_Shift_typ* b, uint16_t fb_number);

}  // namespace mc

// The blocks: nothing while Enable, Busy and Error are all FALSE, else one
// step of ShiftFunction.
extern "C" __attribute__((visibility("default"))) void MC_ZK_Offset(MC_ZK_Offset_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_Phasing(MC_ZK_Phasing_typ* instance);
