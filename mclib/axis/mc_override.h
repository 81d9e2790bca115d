// The override: scales the speed and the acceleration of the drive's basis
// movements without a new command. It lives in the axis structure as two
// words in 1/10000 (10000 = 100 %), which the manager sends to the drive
// whenever they change, and in the axis object as two factors (1.0 = 100 %)
// for blocks that compute movements themselves. SetOverride writes the
// axis-structure side; MC_SetOverride (FB number 48) is the Enable-type
// block that applies its inputs in every call while it is enabled. The
// override set last stays in force when Enable falls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (40 bytes).
struct MC_SetOverride_typ {
  MOVIQAXIS_typ* Axis;     // 0
  float VelFactor;         // 4: velocity override factor, 1.0 = 100 %
  float AccFactor;         // 8: acceleration override factor
  uint16_t ErrorID;        // 12: output
  uint8_t reserved14[2];
  MOVIQAXIS_typ* latched;  // 16
  float applied_vel;       // 20: velocity factor applied to the drive in the last call
  float applied_acc;       // 24: acceleration factor applied to the drive in the last call
  uint8_t reserved28[4];
  uint16_t error_id;       // 32: internal ErrorID
  uint8_t state;           // 34
  uint8_t Enable;          // 35
  uint8_t Enabled;         // 36: output
  uint8_t Busy;            // 37: output
  uint8_t Error;           // 38: output
  uint8_t error;           // 39: internal Error
};
static_assert(sizeof(MC_SetOverride_typ) == 40);
static_assert(offsetof(MC_SetOverride_typ, VelFactor) == 4);
static_assert(offsetof(MC_SetOverride_typ, AccFactor) == 8);
static_assert(offsetof(MC_SetOverride_typ, ErrorID) == 12);
static_assert(offsetof(MC_SetOverride_typ, latched) == 16);
static_assert(offsetof(MC_SetOverride_typ, applied_vel) == 20);
static_assert(offsetof(MC_SetOverride_typ, applied_acc) == 24);
static_assert(offsetof(MC_SetOverride_typ, error_id) == 32);
static_assert(offsetof(MC_SetOverride_typ, state) == 34);
static_assert(offsetof(MC_SetOverride_typ, Enable) == 35);
static_assert(offsetof(MC_SetOverride_typ, Enabled) == 36);
static_assert(offsetof(MC_SetOverride_typ, Busy) == 37);
static_assert(offsetof(MC_SetOverride_typ, Error) == 38);
static_assert(offsetof(MC_SetOverride_typ, error) == 39);

extern "C" __attribute__((visibility("default"))) void MC_SetOverride(
    MC_SetOverride_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_SET_OVERRIDE = 48;

// Block states.
enum McOverrideState : uint8_t {
  mcOVR_IDLE = 0,
  mcOVR_ENABLED = 2,
  mcOVR_ERROR = 255,
};

// The factors MC_SetOverride accepts.
inline constexpr double mcOVR_VEL_MIN = 0.0;
inline constexpr double mcOVR_MAX = 2.0;
inline constexpr double mcOVR_ACC_MIN = 0.00005;

// A cyclic position movement that keeps the drive at 100 %.
inline constexpr uint16_t mcSTATE_CYCLIC_NO_OVERRIDE = 2053;

// Writes the override into the axis structure: each word := factor x 10000
// rounded (in double precision, saturated to the word), and the axis
// object's velocity override := velocity factor x 10000. The factors are
// not checked here.
void SetOverride(MOVIQAXIS_typ* axis, float vel_factor, float acc_factor);

// The override word of a factor: factor x 10000 + 0.5 as an unsigned
// 16-bit value; NaN gives 0, values beyond the word saturate.
uint16_t override_word(float factor);

}  // namespace mc
