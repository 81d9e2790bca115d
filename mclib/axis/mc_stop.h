// MC_Stop (FB number 49): stops an axis and holds it stopped. On a rising
// Execute it takes the axis from whatever block owns it, puts it into
// Stopping, has the manager stop the drive with the block's deceleration or
// with one of the axis's stop configurations, reports Done once the axis
// stands and keeps it in Stopping, where the move engine refuses every
// movement, for as long as Execute stays TRUE. When Execute falls it gives
// the axis back in Standstill (Disabled when the controller is off).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (34 bytes used).
struct MC_Stop_typ {
  MOVIQAXIS_typ* Axis;     // 0
  float Deceleration;      // 4: units/s^2
  uint16_t ErrorID;        // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* latched;  // 12
  uint16_t error_id;       // 16: internal ErrorID
  uint8_t reserved18[2];
  float deceleration;      // 20: drive units/s^2
  uint8_t state;           // 24
  uint8_t counter;         // 25: the owner counter this block set when it took the axis
  uint8_t Execute;         // 26
  uint8_t Done;            // 27: output
  uint8_t Busy;            // 28: output
  uint8_t CommandAborted;  // 29: output
  uint8_t Error;           // 30: output
  uint8_t execute_seen;    // 31: Execute as latched at the start; cleared while Execute is FALSE
  uint8_t error;           // 32: internal Error
  uint8_t aborted;         // 33: internal CommandAborted
  uint8_t reserved34[2];
};
static_assert(sizeof(MC_Stop_typ) == 36);
static_assert(offsetof(MC_Stop_typ, Deceleration) == 4);
static_assert(offsetof(MC_Stop_typ, ErrorID) == 8);
static_assert(offsetof(MC_Stop_typ, latched) == 12);
static_assert(offsetof(MC_Stop_typ, error_id) == 16);
static_assert(offsetof(MC_Stop_typ, deceleration) == 20);
static_assert(offsetof(MC_Stop_typ, state) == 24);
static_assert(offsetof(MC_Stop_typ, counter) == 25);
static_assert(offsetof(MC_Stop_typ, Execute) == 26);
static_assert(offsetof(MC_Stop_typ, Done) == 27);
static_assert(offsetof(MC_Stop_typ, Busy) == 28);
static_assert(offsetof(MC_Stop_typ, CommandAborted) == 29);
static_assert(offsetof(MC_Stop_typ, Error) == 30);
static_assert(offsetof(MC_Stop_typ, execute_seen) == 31);
static_assert(offsetof(MC_Stop_typ, error) == 32);
static_assert(offsetof(MC_Stop_typ, aborted) == 33);

extern "C" __attribute__((visibility("default"))) void MC_Stop(MC_Stop_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_STOP = 49;

// Block states.
enum McStopState : uint8_t {
  mcSTOP_IDLE = 0,
  mcSTOP_TAKE_AXIS = 1,
  mcSTOP_COMMAND = 2,
  mcSTOP_WAIT_STANDSTILL = 3,
  mcSTOP_HOLDING = 10,
  mcSTOP_ERROR = 255,
};

// The axis object's stop-configuration index that stops with the block's
// deceleration instead of one of the axis's four stop configurations.
inline constexpr uint8_t mcSTOP_CONFIG_BLOCK_DECEL = 255;
inline constexpr uint8_t mcSTOP_CONFIG_COUNT = 4;
// The stop variant of a stop with the stop parameter as its deceleration.
inline constexpr uint8_t mcSTOP_VARIANT_PARAM = 2;
// The byte of the axis structure that tells the manager's stop command
// which stop configuration to use.
inline constexpr uint32_t mcAX_STOP_CONFIG_INDEX = 656;

}  // namespace mc
