// The torque control blocks: a real axis held in the drive's torque
// control mode, the drive following a ramped torque set value while it
// keeps the motor speed inside a window.
//
// MC_TorqueControl (Execute type) sends the torque, its ramp, a speed limit
// in the direction of the torque and the acceleration at that limit, and
// holds the axis until another block takes it over; it never switches the
// drive's torque control off itself (the block that takes the axis does).
//
// MC_ZK_TorqueControl (Enable type) prepares its values while Enable is
// TRUE and starts torque control on a rising Start or, with an EventParID,
// on the drive's event; its speed window is given by two limits (or the
// axis's own speed limits), may be narrowed by the speed correction the
// torque causes, and running at a speed limit may be limited in time.
// InitData takes changed inputs over while it runs. Enable FALSE switches
// torque control off and gives the axis back in Standstill (or Disabled).
// An error found while the drive's torque control is in force is shown
// once torque control has been switched off.
//
// Speeds and accelerations go to the drive in motor units: a value v in
// axis units is sent as v x F x Rm / Ru (F the axis's units factor, Rm its
// motor revolutions per load revolution, Ru its units per load revolution).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instances as the application declares them (BOOL one byte).

struct MC_TorqueControl_typ {  // FB 96, 83 bytes used
  MOVIQAXIS_typ* Axis;        // 0
  float Torque;               // 4: Nm; its sign gives the direction
  float TorqueRamp;           // 8: Nm/s, >= 0; 0 = no ramp
  float Velocity;             // 12: units/s, >= 0: speed limit in the direction of the torque
  float Acceleration;         // 16: units/s^2 at the speed limit; <= 0 = the axis maximum
  uint16_t ErrorID;           // 20: output
  uint8_t reserved22[2];
  MOVIQAXIS_typ* LatchedAxis;  // 24
  uint8_t ExecuteSeen;        // 28
  uint8_t reserved29[3];
  float LatchedTorque;        // 32: Nm, as sent
  float LatchedRamp;          // 36: Nm/s, as sent
  float LatchedSpeedLimit;    // 40: motor rev/s, as sent
  float LatchedAcceleration;  // 44: motor rev/s^2, as sent
  uint8_t InTorqueFlag;       // 48
  uint8_t ActiveFlag;         // 49: bit 0 of the status word
  uint8_t BusyFlag;           // 50
  uint8_t AbortedFlag;        // 51
  uint8_t ErrorFlag;          // 52
  uint8_t reserved53;
  uint16_t InternalErrorID;   // 54
  uint8_t SpeedLimitFlag;     // 56: bit 2 of the status word
  uint8_t State;              // 57
  uint8_t reserved58[2];
  uint16_t ListFromState;     // 60: step that sent the list now pending
  uint16_t ListNextState;     // 62: step taken when the list is done
  uint8_t OwnerCount;         // 64: command counter of the axis object at the start
  uint8_t CyclicToken;        // 65
  uint8_t ParListToken;       // 66
  uint8_t reserved67;
  uint16_t ImageOffset;       // 68: ParID 1387 in the cyclic read image
  uint16_t StatusWord;        // 70: last status word read
  uint8_t SlotInfo;           // 72
  uint8_t InTorqueHold;       // 73: InTorque held FALSE
  uint8_t SentCount;          // 74: cyclic-data counter when the torque was sent
  uint8_t TorqueChanged;      // 75: a new torque set value was sent
  uint8_t Execute;            // 76: input
  uint8_t InTorque;           // 77: output: the torque set value is reached
  uint8_t Busy;               // 78
  uint8_t Active;             // 79: the drive's torque control is active
  uint8_t CommandAborted;     // 80
  uint8_t Error;              // 81
  uint8_t InVelocityLimit;    // 82: the drive limits the speed
  uint8_t reserved83;
};
static_assert(sizeof(MC_TorqueControl_typ) == 84);
static_assert(offsetof(MC_TorqueControl_typ, ErrorID) == 20);
static_assert(offsetof(MC_TorqueControl_typ, LatchedAxis) == 24);
static_assert(offsetof(MC_TorqueControl_typ, ExecuteSeen) == 28);
static_assert(offsetof(MC_TorqueControl_typ, LatchedTorque) == 32);
static_assert(offsetof(MC_TorqueControl_typ, LatchedAcceleration) == 44);
static_assert(offsetof(MC_TorqueControl_typ, InTorqueFlag) == 48);
static_assert(offsetof(MC_TorqueControl_typ, ErrorFlag) == 52);
static_assert(offsetof(MC_TorqueControl_typ, InternalErrorID) == 54);
static_assert(offsetof(MC_TorqueControl_typ, SpeedLimitFlag) == 56);
static_assert(offsetof(MC_TorqueControl_typ, State) == 57);
static_assert(offsetof(MC_TorqueControl_typ, ListFromState) == 60);
static_assert(offsetof(MC_TorqueControl_typ, ListNextState) == 62);
static_assert(offsetof(MC_TorqueControl_typ, OwnerCount) == 64);
static_assert(offsetof(MC_TorqueControl_typ, ParListToken) == 66);
static_assert(offsetof(MC_TorqueControl_typ, ImageOffset) == 68);
static_assert(offsetof(MC_TorqueControl_typ, StatusWord) == 70);
static_assert(offsetof(MC_TorqueControl_typ, SlotInfo) == 72);
static_assert(offsetof(MC_TorqueControl_typ, TorqueChanged) == 75);
static_assert(offsetof(MC_TorqueControl_typ, Execute) == 76);
static_assert(offsetof(MC_TorqueControl_typ, InVelocityLimit) == 82);

struct MC_ZK_TorqueControl_typ {  // FB 100, 131 bytes used
  MOVIQAXIS_typ* Axis;        // 0
  float Torque;               // 4: Nm
  float TorqueRamp;           // 8: Nm/s, >= 0; 0 = no ramp
  float SpeedLimitMax;        // 12: units/s, upper speed limit
  float SpeedLimitMin;        // 16: units/s, lower speed limit
  float Acceleration;         // 20: units/s^2; <= 0 = the axis maximum
  uint16_t Mode;              // 24: McZkTorqueMode bits
  uint8_t reserved26[2];
  float TimeLimit;            // 28: s, 0..3600 (Mode bit 3)
  uint16_t EventParID;        // 32: 0 = start by Start; else the drive starts on this ParID's event
  uint16_t TorqueParID;       // 34: 0 = Torque; else the drive takes its set value from this ParID
  uint16_t ErrorID;           // 36: output
  uint8_t reserved38[2];
  MOVIQAXIS_typ* LatchedAxis;  // 40
  uint8_t EnableSeen;         // 44
  uint8_t InitDataSeen;       // 45
  uint8_t StartSeen;          // 46
  uint8_t Narrowed;           // 47 (placed here): the latched window is narrowed by the torque
  float LatchedTorque;        // 48: Nm
  float LatchedRamp;          // 52: Nm/s
  float LatchedSpeedMax;      // 56: motor rev/s
  float LatchedSpeedMin;      // 60: motor rev/s
  float LatchedAcceleration;  // 64: motor rev/s^2
  uint16_t LatchedMode;       // 68
  uint8_t reserved70[2];
  uint32_t TimeLimitUs;       // 72: µs
  uint16_t LatchedEventParID;   // 76
  uint16_t LatchedTorqueParID;  // 78
  uint8_t InTorqueFlag;       // 80
  uint8_t BusyFlag;           // 81
  uint8_t ActiveFlag;         // 82
  uint8_t AbortedFlag;        // 83
  uint8_t ErrorFlag;          // 84
  uint8_t StatusHigh;         // 85: high byte of the status word (bit 0 = event start armed)
  uint16_t InternalErrorID;   // 86
  uint16_t PendingErrorID;    // 88: shown once torque control has been switched off
  uint8_t InitDoneFlag;       // 90
  uint8_t ReadyFlag;          // 91
  uint8_t SpeedLimitFlag;     // 92
  uint8_t reserved93;
  uint8_t State;              // 94
  uint8_t reserved95;
  uint16_t ListFromState;     // 96
  uint16_t ListNextState;     // 98
  uint8_t OwnerCount;         // 100
  uint8_t CyclicToken;        // 101
  uint8_t ParListToken;       // 102
  uint8_t SlotInfo;           // 103
  uint16_t ImageOffset;       // 104
  uint16_t StatusWord;        // 106
  uint16_t BitBlockSlot;      // 108: slot 0..7 of the drive's BIT block held for the axis
  uint8_t SentCount;          // 110
  uint8_t TorqueChanged;      // 111
  uint32_t LimitStart;        // 112: time-base count when the speed limit became active, 0 none
  float TorqueConstant;       // 116: drive ParID 55 (Mode bit 2), Nm/A
  uint8_t Enable;             // 120: input
  uint8_t InitData;           // 121: input: TRUE takes changed inputs over
  uint8_t Start;              // 122: input: a rising edge switches torque control on
  uint8_t InTorque;           // 123: output
  uint8_t Busy;               // 124
  uint8_t Active;             // 125
  uint8_t CommandAborted;     // 126
  uint8_t Error;              // 127
  uint8_t DataInitialized;    // 128: the inputs taken with InitData are in the drive
  uint8_t ReadyForStart;      // 129
  uint8_t InVelocityLimit;    // 130
  uint8_t reserved131;
};
static_assert(sizeof(MC_ZK_TorqueControl_typ) == 132);
static_assert(offsetof(MC_ZK_TorqueControl_typ, Mode) == 24);
static_assert(offsetof(MC_ZK_TorqueControl_typ, TimeLimit) == 28);
static_assert(offsetof(MC_ZK_TorqueControl_typ, TorqueParID) == 34);
static_assert(offsetof(MC_ZK_TorqueControl_typ, ErrorID) == 36);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LatchedAxis) == 40);
static_assert(offsetof(MC_ZK_TorqueControl_typ, StartSeen) == 46);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LatchedTorque) == 48);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LatchedAcceleration) == 64);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LatchedMode) == 68);
static_assert(offsetof(MC_ZK_TorqueControl_typ, TimeLimitUs) == 72);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LatchedTorqueParID) == 78);
static_assert(offsetof(MC_ZK_TorqueControl_typ, InTorqueFlag) == 80);
static_assert(offsetof(MC_ZK_TorqueControl_typ, StatusHigh) == 85);
static_assert(offsetof(MC_ZK_TorqueControl_typ, InternalErrorID) == 86);
static_assert(offsetof(MC_ZK_TorqueControl_typ, PendingErrorID) == 88);
static_assert(offsetof(MC_ZK_TorqueControl_typ, SpeedLimitFlag) == 92);
static_assert(offsetof(MC_ZK_TorqueControl_typ, State) == 94);
static_assert(offsetof(MC_ZK_TorqueControl_typ, ListFromState) == 96);
static_assert(offsetof(MC_ZK_TorqueControl_typ, OwnerCount) == 100);
static_assert(offsetof(MC_ZK_TorqueControl_typ, SlotInfo) == 103);
static_assert(offsetof(MC_ZK_TorqueControl_typ, ImageOffset) == 104);
static_assert(offsetof(MC_ZK_TorqueControl_typ, BitBlockSlot) == 108);
static_assert(offsetof(MC_ZK_TorqueControl_typ, SentCount) == 110);
static_assert(offsetof(MC_ZK_TorqueControl_typ, LimitStart) == 112);
static_assert(offsetof(MC_ZK_TorqueControl_typ, TorqueConstant) == 116);
static_assert(offsetof(MC_ZK_TorqueControl_typ, Enable) == 120);
static_assert(offsetof(MC_ZK_TorqueControl_typ, InVelocityLimit) == 130);

extern "C" {
__attribute__((visibility("default"))) void MC_TorqueControl(MC_TorqueControl_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_TorqueControl(MC_ZK_TorqueControl_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_TORQUE_CONTROL = 96;
inline constexpr uint16_t mcFB_ZK_TORQUE_CONTROL = 100;

// Bits of MC_ZK_TorqueControl's Mode.
enum McZkTorqueMode : uint16_t {
  mcTQ_MODE_NO_HOMING = 0x1,     // the axis need not be homed
  mcTQ_MODE_AXIS_LIMITS = 0x2,   // the window is the axis's own speed limits
  mcTQ_MODE_NARROW = 0x4,        // the window is narrowed by the torque's speed correction
  mcTQ_MODE_TIME_LIMIT = 0x8,    // running at a speed limit ends after TimeLimit
  mcTQ_MODE_ALL = 0xF,
};

// ErrorIDs of the torque blocks besides the frame's.
inline constexpr uint16_t mcERR_GENERAL_INTERNAL = 29309;  // "General internal error"
inline constexpr uint16_t mcERR_TIME_EXCEEDED = 29311;     // "The maximum time was exceeded "

// States of MC_TorqueControl.
enum McTorqueState : uint8_t {
  mcTQ_IDLE = 0,
  mcTQ_LATCHED = 1,      // waiting for the axis; the values are converted
  mcTQ_CHANNEL = 6,      // 6..8: the cyclic channel of the status word
  mcTQ_PARAMETERS = 30,  // the parameter list
  mcTQ_RUNNING = 100,
  mcTQ_LIST = 200,       // a list is pending
  mcTQ_ERROR = 255,
};

// States of MC_ZK_TorqueControl.
enum McZkTorqueState : uint8_t {
  mcZTQ_IDLE = 0,
  mcZTQ_TORQUE_CONSTANT = 10,  // the drive's torque constant is read (Mode bit 2)
  mcZTQ_BIT_BLOCK = 20,        // the drive's BIT block packs the status words
  mcZTQ_CHANNEL = 6,           // 6..8: the cyclic channel of the packed word
  mcZTQ_PARAMETERS = 30,
  mcZTQ_START = 90,
  mcZTQ_PREPARED = 100,        // prepared, or running once started
  mcZTQ_SWITCH_OFF = 110,
  mcZTQ_HAND_BACK = 111,       // the axis state goes back to Standstill or Disabled
  mcZTQ_ABORTED = 120,
  mcZTQ_LIST = 200,
  mcZTQ_ERROR = 255,
};

// The input checks of MC_ZK_TorqueControl: 0 acceptable, 1 refused (the
// error is parked while torque control is in force, else set with state
// 255).
uint8_t ErrorInputsValid(MC_ZK_TorqueControl_typ* p);
// The window narrowed by the torque (Mode bit 2, once per latch): 0, or 1
// when it is empty or cannot be computed (error stored as above).
uint8_t SpeedLimitCalculation(MC_ZK_TorqueControl_typ* p);

}  // namespace mc
