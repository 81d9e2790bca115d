// MC_Reset (FB number 47): acknowledges the errors of an axis and brings it
// out of Errorstop. On a rising Execute it acknowledges the manager's error
// list of the axis, one error per call, until its counters of errors,
// warnings and block errors all read 0, then leaves Errorstop for Disabled,
// Standstill, or Stopping when a stop is under way. It is also the way out
// of a failed axis start-up: once the axis has left Errorstop, the per-cycle
// work starts the start-up again. The block owns nothing and never takes
// the axis from a moving block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (20 bytes).
struct MC_Reset_typ {
  MOVIQAXIS_typ* Axis;     // 0
  uint16_t ErrorID;        // 4: output
  uint8_t reserved6[2];
  MOVIQAXIS_typ* latched;  // 8
  uint16_t error_id;       // 12: internal ErrorID
  uint8_t state;           // 14
  uint8_t Execute;         // 15
  uint8_t Done;            // 16: output
  uint8_t Busy;            // 17: output
  uint8_t Error;           // 18: output
  uint8_t error;           // 19: internal Error
};
static_assert(sizeof(MC_Reset_typ) == 20);
static_assert(offsetof(MC_Reset_typ, ErrorID) == 4);
static_assert(offsetof(MC_Reset_typ, latched) == 8);
static_assert(offsetof(MC_Reset_typ, error_id) == 12);
static_assert(offsetof(MC_Reset_typ, state) == 14);
static_assert(offsetof(MC_Reset_typ, Execute) == 15);
static_assert(offsetof(MC_Reset_typ, Done) == 16);
static_assert(offsetof(MC_Reset_typ, Busy) == 17);
static_assert(offsetof(MC_Reset_typ, Error) == 18);
static_assert(offsetof(MC_Reset_typ, error) == 19);

extern "C" __attribute__((visibility("default"))) void MC_Reset(MC_Reset_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_RESET = 47;

// Block states.
enum McResetState : uint8_t {
  mcRESET_IDLE = 0,
  mcRESET_ACKNOWLEDGE = 1,
  mcRESET_DONE = 2,
  mcRESET_ERROR = 255,
};

// The movement subject of a stop the drive is still braking for.
inline constexpr uint16_t mcMOVE_STOPPING = 261;

}  // namespace mc
