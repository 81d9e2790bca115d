// MC_Phasing (FB 36): the edge-triggered phase shift of a coupled slave.
// A rising Execute moves the master position the slave's automat sees to
// the absolute target PhaseShift (master units) through the block's own
// drive profile block in the time-based mode; Done follows once the drive
// reports the target reached. The block shares the slave's phase record
// with MC_ZK_Phasing and holds it until Execute falls after Done; the
// profile block keeps its output, so the shift stays applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_PHASING = 36;

struct MC_Phasing_typ {              // 68 bytes
  MOVIQAXIS_typ* Master;             // 0: input
  MOVIQAXIS_typ* Slave;              // 4: input
  float PhaseShift;                  // 8: input: master units, the absolute target
  float Velocity;                    // 12: input: master units/s
  float Acceleration;                // 16: input: master units/s^2
  uint16_t ErrorID;                  // 20: output
  uint8_t reserved22[2];
  MOVIQAXIS_typ* LatchedMaster;      // 24
  MOVIQAXIS_typ* LatchedSlave;       // 28
  int32_t ShiftTarget;               // 32: master drive units
  float SpeedLimit;                  // 36: master drive units/s
  float AccelerationLimit;           // 40: master drive units/s^2
  uint16_t ErrorNumber;              // 44
  uint16_t ProfileSlot;              // 46
  uint16_t StatusOffset;             // 48: block status in the cyclic read image
  uint8_t CyclicRecord;              // 50
  uint8_t ParListToken;              // 51
  uint8_t ImageCounter;              // 52: the cyclic image's counter when the list was accepted
  uint8_t State;                     // 53
  uint8_t ShiftToken;                // 54
  uint8_t Execute;                   // 55: input
  uint8_t Done;                      // 56: output
  uint8_t Busy;                      // 57: output
  uint8_t CommandAborted;            // 58: output, never set by this block
  uint8_t Error;                     // 59: output
  uint8_t ExecuteLatch;              // 60
  uint8_t DoneInternal;              // 61
  uint8_t AbortedInternal;           // 62
  uint8_t ErrorInternal;             // 63
  uint8_t StatusStale;               // 64: the status image predates the accepted list
  uint8_t reserved65[3];
};
static_assert(sizeof(MC_Phasing_typ) == 68);
static_assert(offsetof(MC_Phasing_typ, ErrorID) == 20);
static_assert(offsetof(MC_Phasing_typ, LatchedMaster) == 24);
static_assert(offsetof(MC_Phasing_typ, ErrorNumber) == 44);
static_assert(offsetof(MC_Phasing_typ, StatusOffset) == 48);
static_assert(offsetof(MC_Phasing_typ, State) == 53);
static_assert(offsetof(MC_Phasing_typ, Execute) == 55);
static_assert(offsetof(MC_Phasing_typ, Done) == 56);
static_assert(offsetof(MC_Phasing_typ, StatusStale) == 64);

// Nothing while Execute, Done, Busy, CommandAborted and Error are all FALSE,
// else one step of the block. NaN or infinite PhaseShift, Velocity and
// Acceleration, or a target beyond 32 bits, are refused with 29217.
extern "C" __attribute__((visibility("default"))) void MC_Phasing(MC_Phasing_typ* instance);
