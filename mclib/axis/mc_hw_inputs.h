// MC_ZK_SetHardwareInputs: the drive's digital inputs (reference switch,
// limit switches, trigger inputs) forced to states the application gives.
// While Enable is TRUE the block writes the drive's force value (ParID 185
// 'Digital inputs: Force function') whenever an input changes; Written is
// TRUE for one call after the drive accepted a new value. The drive forces
// only the inputs whose bit is set in its force enable bits (ParID 184),
// which the application writes itself. Enable FALSE stops the watching; the
// inputs stay forced as last written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

struct MC_ZK_SetHardwareInputs_typ {  // FB 108, 40 bytes
  MOVIQAXIS_typ* Axis;          // 0
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  MOVIQAXIS_typ* LatchedAxis;   // 8
  uint8_t EnableSeen;           // 12
  uint8_t ValidFlag;            // 13
  uint8_t ErrorFlag;            // 14
  uint8_t BusyFlag;             // 15
  uint16_t InternalErrorID;     // 16
  uint8_t WrittenFlag;          // 18: a write has just been confirmed
  uint8_t ForceValue;           // 19: value written to ParID 185; 255 nothing written yet
  uint8_t State;                // 20
  uint8_t ParListToken;         // 21
  uint8_t LastInputs[5];        // 22: the five input states last written
  uint8_t reserved27;
  uint8_t Enable;               // 28
  uint8_t ReferenceSwitch;      // 29: bit 0 of the force value
  uint8_t PositiveLimitSwitch;  // 30: bit 1
  uint8_t NegativeLimitSwitch;  // 31: bit 2
  uint8_t Trigger1;             // 32: bit 3
  uint8_t Trigger2;             // 33: bit 4
  uint8_t Valid;                // 34: output
  uint8_t Busy;                 // 35: output
  uint8_t Error;                // 36: output
  uint8_t Written;              // 37: output
  uint8_t reserved38[2];
};
static_assert(sizeof(MC_ZK_SetHardwareInputs_typ) == 40);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, ErrorID) == 4);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, ForceValue) == 19);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, LastInputs) == 22);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, Enable) == 28);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, Trigger2) == 33);
static_assert(offsetof(MC_ZK_SetHardwareInputs_typ, Written) == 37);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_SetHardwareInputs(
    MC_ZK_SetHardwareInputs_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_SET_HARDWARE_INPUTS = 108;
inline constexpr uint16_t mcPARID_DIN_FORCE_ENABLE = 184;    // 'Digital inputs: Force enable bits'
inline constexpr uint16_t mcPARID_DIN_FORCE_FUNCTION = 185;  // 'Digital inputs: Force function'
inline constexpr uint8_t mcFORCE_NOTHING_WRITTEN = 255;

enum McHwInputsState : uint8_t {
  mcHWI_IDLE = 0,
  mcHWI_WATCH = 1,  // watching the inputs
  mcHWI_SEND = 2,
  mcHWI_WAIT = 3,   // waiting for the drive's answer
  mcHWI_ERROR = 255,
};

}  // namespace mc
