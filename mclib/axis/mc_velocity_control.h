// MC_ZK_VelocityControl: a real servo axis in speed control. The drive's
// position controller is made passive and its speed controller follows a
// set speed the application gives every cycle, with an additive speed and
// an additive torque (current feed-forward) that also come every cycle, and
// optionally its own speed-controller gain and integral action time.
//
// The block reads the drive parameters it will change when it starts
// (ParIDs 230, 253, 255 and 102), sets up a drive variable block that
// receives the three cyclic values through three cyclic write channels and
// an arithmetic block that shows the actual speed in axis units as monitor
// value 1, configures the speed controller and starts the movement with
// cyclic set speeds. When Enable goes FALSE, another block takes the axis or
// an error occurs, it stops the axis with the drive's movement stop and
// writes the values it read back; an error is shown after that. One
// instance per drive channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

struct MC_ZK_VelocityControl_typ {  // FB 95, 139 bytes used
  MOVIQAXIS_typ* Axis;        // 0
  float CyclicVelocity;       // 4: set speed, units/s
  float AdditiveVelocity;     // 8: units/s, added to the speed controller's set value
  float AdditiveTorque;       // 12: torque feed-forward (see TorqueMode)
  uint8_t TorqueMode;         // 16: 32 or 40
  uint8_t reserved17[3];
  float Acceleration;         // 20: units/s^2
  float Deceleration;         // 24: units/s^2, also the stop's
  float SpeedGain;            // 28: written with SetGains
  float SpeedIntegralTime;    // 32: s, written with SetGains
  uint16_t ErrorID;           // 36
  uint8_t reserved38[2];
  MOVIQAXIS_typ* latched;     // 40
  uint8_t enable;             // 44: Enable latched at the start
  uint8_t reserved45[3];
  float value1;               // 48: set speed, drive units/s (cyclic value 1)
  float additive;             // 52: additive speed, drive units/s, signed for the count direction
  float value2;               // 56: additive speed for the speed controller (cyclic value 2)
  float value3;               // 60: additive torque, signed for the count direction (cyclic value 3)
  uint8_t torque_mode;        // 64
  uint8_t reserved65[3];
  float acceleration;         // 68: drive units/s^2
  float deceleration;         // 72: drive units/s^2
  float gain;                 // 76: to write
  float integral_time;        // 80: to write
  uint8_t set_gains;          // 84: SetGains latched
  uint8_t active;             // 85: outputs kept between calls
  uint8_t busy;               // 86
  uint8_t aborted;            // 87
  uint8_t error;              // 88
  uint8_t reserved89;
  uint16_t error_id;          // 90
  uint8_t gains_set;          // 92
  uint8_t stop_started;       // 93
  uint16_t step;              // 94
  uint16_t list_step;         // 96: the step that sent the pending list
  uint16_t next_step;         // 98: the step after the list
  uint16_t var_slot;          // 100
  uint8_t reserved102;
  uint8_t cycl_token;         // 103
  uint8_t list_token;         // 104
  uint8_t owner_counter;      // 105
  uint8_t sem_token;          // 106
  uint8_t slot[3];            // 107: cyclic write slots of values 1, 2, 3
  uint16_t arith_slot;        // 110
  uint32_t read_253;          // 112: drive values read at the start
  uint32_t read_255;          // 116
  uint32_t read_102;          // 120
  uint16_t read_230;          // 124: 0 = nothing read yet
  uint8_t reserved126[2];
  uint16_t stop_error;        // 128: error to report after the stop
  uint8_t reserved130[2];
  uint8_t Enable;             // 132
  uint8_t SetGains;           // 133
  uint8_t Active;             // 134
  uint8_t Busy;               // 135
  uint8_t CommandAborted;     // 136
  uint8_t Error;              // 137
  uint8_t GainsSet;           // 138
  uint8_t reserved139;
};
static_assert(sizeof(MC_ZK_VelocityControl_typ) == 140);
static_assert(offsetof(MC_ZK_VelocityControl_typ, TorqueMode) == 16);
static_assert(offsetof(MC_ZK_VelocityControl_typ, Acceleration) == 20);
static_assert(offsetof(MC_ZK_VelocityControl_typ, SpeedIntegralTime) == 32);
static_assert(offsetof(MC_ZK_VelocityControl_typ, ErrorID) == 36);
static_assert(offsetof(MC_ZK_VelocityControl_typ, latched) == 40);
static_assert(offsetof(MC_ZK_VelocityControl_typ, enable) == 44);
static_assert(offsetof(MC_ZK_VelocityControl_typ, value1) == 48);
static_assert(offsetof(MC_ZK_VelocityControl_typ, value3) == 60);
static_assert(offsetof(MC_ZK_VelocityControl_typ, torque_mode) == 64);
static_assert(offsetof(MC_ZK_VelocityControl_typ, acceleration) == 68);
static_assert(offsetof(MC_ZK_VelocityControl_typ, gain) == 76);
static_assert(offsetof(MC_ZK_VelocityControl_typ, set_gains) == 84);
static_assert(offsetof(MC_ZK_VelocityControl_typ, active) == 85);
static_assert(offsetof(MC_ZK_VelocityControl_typ, error_id) == 90);
static_assert(offsetof(MC_ZK_VelocityControl_typ, gains_set) == 92);
static_assert(offsetof(MC_ZK_VelocityControl_typ, step) == 94);
static_assert(offsetof(MC_ZK_VelocityControl_typ, next_step) == 98);
static_assert(offsetof(MC_ZK_VelocityControl_typ, var_slot) == 100);
static_assert(offsetof(MC_ZK_VelocityControl_typ, cycl_token) == 103);
static_assert(offsetof(MC_ZK_VelocityControl_typ, sem_token) == 106);
static_assert(offsetof(MC_ZK_VelocityControl_typ, slot) == 107);
static_assert(offsetof(MC_ZK_VelocityControl_typ, arith_slot) == 110);
static_assert(offsetof(MC_ZK_VelocityControl_typ, read_253) == 112);
static_assert(offsetof(MC_ZK_VelocityControl_typ, read_230) == 124);
static_assert(offsetof(MC_ZK_VelocityControl_typ, stop_error) == 128);
static_assert(offsetof(MC_ZK_VelocityControl_typ, Enable) == 132);
static_assert(offsetof(MC_ZK_VelocityControl_typ, GainsSet) == 138);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_VelocityControl(
    MC_ZK_VelocityControl_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_VELOCITY_CONTROL = 95;

// ErrorIDs of the block besides the frame's.
inline constexpr uint16_t mcERR_INSTANCE_ACTIVE = 29302;   // "Instance of function block already active on this axis"

// Steps.
enum McVelCtrlStep : uint16_t {
  mcVC_IDLE = 0,
  mcVC_DRIVE_BLOCKS = 5,
  mcVC_CHANNELS = 9,       // 9, 10: the cyclic write channels' set-up
  mcVC_CHANNELS_WAIT = 10,
  mcVC_CONFIGURE = 30,
  mcVC_START = 31,
  mcVC_READ = 50,
  mcVC_RUNNING = 100,
  mcVC_GAINS = 110,
  mcVC_WAIT_LIST = 290,
  mcVC_TAKEN_OVER = 300,   // 300..302: stop and write-back after a takeover
  mcVC_STOP = 310,         // 310..312: stop and write-back
  mcVC_ERROR = 255,
};

// TorqueMode: the additive torque as filter 3's coefficient C0 scaled by
// the motor's peak torque (32), or as coefficient C1 (40).
inline constexpr uint8_t mcVC_TORQUE_PEAK_SCALED = 32;
inline constexpr uint8_t mcVC_TORQUE_DIRECT = 40;

}  // namespace mc
