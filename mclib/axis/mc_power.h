// MC_Power (FB number 37): switches the drive controller of an axis on and
// off and decides the axis's PLCopenAxisState around that: Disabled when off
// (256 for a real axis, 512 for a virtual axis), Standstill when on,
// Stopping while it stops a moving axis before switching off, Errorstop when
// the drive does not become ready. It also enables the axis object for
// movements; the move engine refuses every movement of a real axis that
// MC_Power has not enabled.
//
// A level-controlled block with Enable that runs its whole frame on every
// call (no early return): an instance with Enable FALSE that finds the
// controller on switches it off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (27 bytes used).
struct MC_Power_typ {
  MOVIQAXIS_typ* Axis;     // 0
  uint16_t ErrorID;        // 4: output
  uint8_t state;           // 6
  uint8_t reserved7;
  uint16_t error_id;       // 8: internal ErrorID
  uint8_t reserved10[2];
  MOVIQAXIS_typ* latched;  // 12
  uint32_t start_time;     // 16: NcList time word at the start of the running time-out
  uint16_t off_state;      // 20: 256 real axis, 512 virtual axis
  uint8_t Enable;          // 22
  uint8_t Status;          // 23: output: the controller is on
  uint8_t Busy;            // 24: output
  uint8_t Error;           // 25: output
  uint8_t error;           // 26: internal Error
  uint8_t reserved27;
};
static_assert(sizeof(MC_Power_typ) == 28);
static_assert(offsetof(MC_Power_typ, ErrorID) == 4);
static_assert(offsetof(MC_Power_typ, state) == 6);
static_assert(offsetof(MC_Power_typ, error_id) == 8);
static_assert(offsetof(MC_Power_typ, latched) == 12);
static_assert(offsetof(MC_Power_typ, start_time) == 16);
static_assert(offsetof(MC_Power_typ, off_state) == 20);
static_assert(offsetof(MC_Power_typ, Enable) == 22);
static_assert(offsetof(MC_Power_typ, Status) == 23);
static_assert(offsetof(MC_Power_typ, Busy) == 24);
static_assert(offsetof(MC_Power_typ, Error) == 25);
static_assert(offsetof(MC_Power_typ, error) == 26);

extern "C" __attribute__((visibility("default"))) void MC_Power(MC_Power_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_POWER = 37;

// ErrorIDs of MC_Power.
inline constexpr uint16_t mcERR_DRIVE_NOT_READY = 29203;  // "Drive is not ready"
inline constexpr uint16_t mcERR_DRIVE_ERROR = 29209;      // "The drive is in error state"
inline constexpr uint16_t mcERR_AXIS_LOST = 29268;

// PLCopenAxisState Stopping.
inline constexpr uint16_t mcSTATE_STOPPING = 1280;

// NC actions: controller on, movement stop with the object's stop configuration.
inline constexpr uint16_t mcSUBJECT_CONTROLLER = 105;
inline constexpr uint16_t mcACTION_CONTROLLER_ON = 258;
inline constexpr uint16_t mcSUBJECT_MOVE_STOP = 3;
inline constexpr uint16_t mcACTION_MOVE_STOP = 261;

// Time-outs in µs, counted on the NcList time word.
inline constexpr uint32_t mcPOWER_READY_TIMEOUT_US = 7000000;
inline constexpr uint32_t mcPOWER_CONTROLLER_TIMEOUT_US = 60000000;

// Where the manager keeps, in the object data record of an axis, the stop
// variant of the next stop command (0 the axis's stop configuration, 1
// quickstop, others the stop parameter; a virtual axis stops with the stop
// parameter whenever the variant is not 0) and the stop parameter (f32
// deceleration, drive units/s^2).
inline constexpr uint32_t mcAXDATA_STOP_VARIANT = 92;
inline constexpr uint32_t mcAXDATA_STOP_PARAM = 96;

// Bytes of the axis structure that MC_Power reads besides the named fields:
// the setup-active byte and the running setup kind (a drive setup or
// identification holds the axis while either is not 0).
inline constexpr uint32_t mcAX_SETUP_ACTIVE = 804;
inline constexpr uint32_t mcAX_SETUP_KIND = 806;

}  // namespace mc
